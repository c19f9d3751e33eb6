package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

// Round-trip properties only: the library's coder may be lossless or WSQ proper.
class WsqTest {
    /** The mean grey-level error a round trip at 0.75 bits per pixel stays under. */
    static final double MAX_MEAN_ERROR = 12;

    static double meanAbsoluteDifference(byte[] a, byte[] b) {
        assertEquals(a.length, b.length);
        long sum = 0;
        for (int i = 0; i < a.length; i++) {
            sum += Math.abs((a[i] & 0xFF) - (b[i] & 0xFF));
        }
        return sum / (double) a.length;
    }

    @Test
    void encodeThenDecodeGivesTheImageBack() {
        Image image = Fingers.image(ImageFormat.ISO_19794_4, 3, 0);
        byte[] wsq = Wsq.encode(image, Wsq.DEFAULT_BITRATE);
        assertTrue(wsq.length < image.views().get(0).width() * image.views().get(0).height(), "it compresses");
        Image back = Wsq.decode(wsq, ImageFormat.ISO_19794_4);
        assertEquals(ImageFormat.ISO_19794_4, back.format());
        assertEquals(image.views().get(0).width(), back.views().get(0).width());
        assertEquals(image.views().get(0).height(), back.views().get(0).height());
        assertEquals(image.ppi(), back.ppi());
        assertTrue(meanAbsoluteDifference(image.pixels(0), back.pixels(0)) < MAX_MEAN_ERROR);
        assertTrue(Wsq.encode(image, 2.25).length >= wsq.length, "a higher rate never makes a smaller file");
    }

    @Test
    void compressedRecordsExpandToTheirPixels() {
        Image image = Fingers.image(ImageFormat.ANSI_381, 3, 0);
        Image compressed = Wsq.compress(image, Wsq.DEFAULT_BITRATE);
        assertTrue(compressed.compression() != 0 && compressed.length() < image.length(), compressed.toString());
        Image expanded = Wsq.expand(compressed);
        assertEquals(0, expanded.compression());
        assertTrue(meanAbsoluteDifference(image.pixels(0), expanded.pixels(0)) < MAX_MEAN_ERROR);
        assertThrows(IllegalStateException.class, () -> compressed.pixels(0));
        // A compressed record converts and encodes through its pixels.
        assertEquals(ImageFormat.ISO_19794_4, compressed.toIso().format());
        assertTrue(Wsq.encode(compressed, 1).length > 0);
    }

    @ParameterizedTest
    @ValueSource(doubles = {0, -1, 8.01, Double.NaN})
    void bitRatesOutOfRangeAreRefused(double rate) {
        Image image = Fingers.image(ImageFormat.ANSI_381, 3, 0);
        assertThrows(IllegalArgumentException.class, () -> Wsq.encode(image, rate));
    }

    @Test
    void garbageDoesNotDecode() {
        KovirelException e = assertThrows(KovirelException.class, () -> Wsq.decode(new byte[] {1, 2, 3, 4, 5}));
        assertEquals("QvmxC_ExpandRaw", e.nativeName());
    }

    // The library keeps one output per process: six threads coding images of six sizes at once
    // each get their own image back.
    @Test
    void concurrentSessionsEachGetTheirOwnOutput() throws Exception {
        int threads = 6;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            CyclicBarrier go = new CyclicBarrier(threads);
            List<Future<?>> runs = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                int w = 256 + 16 * t, h = 300 + 8 * t;
                Image image = Image.fromPixels(ImageFormat.ANSI_381, Fingers.pixels(20 + t, 0, w, h), w, h, 500, 1, 0);
                runs.add(pool.submit(() -> {
                    go.await(10, TimeUnit.SECONDS);
                    for (int i = 0; i < 5; i++) {
                        Image back = Wsq.decode(Wsq.encode(image, Wsq.DEFAULT_BITRATE));
                        assertEquals(w, back.views().get(0).width());
                        assertEquals(h, back.views().get(0).height());
                        assertTrue(meanAbsoluteDifference(image.pixels(0), back.pixels(0)) < MAX_MEAN_ERROR);
                        Image expanded = Wsq.expand(Wsq.compress(image, Wsq.DEFAULT_BITRATE));
                        assertEquals(w, expanded.views().get(0).width());
                    }
                    return null;
                }));
            }
            for (Future<?> f : runs) {
                f.get(60, TimeUnit.SECONDS);
            }
        } finally {
            pool.shutdownNow();
        }
    }
}
