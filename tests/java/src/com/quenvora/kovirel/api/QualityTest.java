package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

class QualityTest {
    @Test
    void aCleanFingerScoresWellAndAFlatImageWorst() {
        Image finger = Fingers.image(ImageFormat.ANSI_381, 4, 0);
        int score = Quality.score1to5(finger);
        assertTrue(score >= 1 && score <= 2, "score " + score);
        assertEquals(score, Quality.score1to5(finger.pixels(0), Fingers.W, Fingers.H, Fingers.PPI));
        assertEquals(score, Quality.score1to5(finger.toIso()));
        byte[] flat = new byte[Fingers.W * Fingers.H];
        java.util.Arrays.fill(flat, (byte) 128);
        assertEquals(5, Quality.score1to5(flat, Fingers.W, Fingers.H, Fingers.PPI));
        assertEquals(5, Quality.score1to5(Image.fromPixels(ImageFormat.ANSI_381, flat, Fingers.W, Fingers.H, 500, 0, 0)));
    }

    @Test
    void noSuchView() {
        Image finger = Fingers.image(ImageFormat.ANSI_381, 4, 0);
        assertEquals(StatusCode.NO_VIEW, assertThrows(KovirelException.class, () -> Quality.score1to5(finger, 1)).statusCode());
    }
}
