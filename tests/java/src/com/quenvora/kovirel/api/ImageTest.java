package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

class ImageTest {
    @ParameterizedTest
    @EnumSource(ImageFormat.class)
    void aRecordFromPixelsHoldsThemAndItsHeader(ImageFormat format) {
        byte[] pixels = Fingers.pixels(2, 0);
        Image image = Image.fromPixels(format, pixels, Fingers.W, Fingers.H, Fingers.PPI, 3, 0);
        assertEquals(format, image.format());
        assertEquals(1, image.views().size());
        ImageView v = image.views().get(0);
        assertEquals(Fingers.W, v.width());
        assertEquals(Fingers.H, v.height());
        assertEquals(3, v.fingerPosition());
        assertEquals(Fingers.PPI, image.ppi());
        assertEquals(8, image.bitsPerPixel());
        assertEquals(0, image.compression());
        assertEquals(image.length(), v.offset() + v.length());
        assertArrayEquals(pixels, image.pixels(0));
        assertTrue(image.toString().contains(Fingers.W + "x" + Fingers.H), image.toString());
    }

    @Test
    void bytesAreACopyAndEqualityIsByValue() {
        Image a = Fingers.image(ImageFormat.ANSI_381, 2, 0);
        assertNotSame(a.bytes(), a.bytes());
        a.bytes()[40] ^= 1;
        Image same = Image.of(ImageFormat.ANSI_381, a.bytes());
        assertEquals(a, same);
        assertEquals(a.hashCode(), same.hashCode());
        assertNotEquals(a, Fingers.image(ImageFormat.ANSI_381, 2, 1));
        assertNotEquals(a, a.toIso());
    }

    @Test
    void conversionBetweenFormatsKeepsPixelsAndPosition() {
        Image ansi = Fingers.image(ImageFormat.ANSI_381, 2, 0);
        Image iso = ansi.toIso();
        assertEquals(ImageFormat.ISO_19794_4, iso.format());
        assertSame(iso, iso.toIso());
        assertArrayEquals(ansi.pixels(0), iso.pixels(0));
        assertEquals(ansi.views().get(0).fingerPosition(), iso.views().get(0).fingerPosition());
        assertEquals(ansi, iso.toAnsi());
    }

    @ParameterizedTest
    @EnumSource(ImageFormat.class)
    void recordFilesReadBackInTheirOwnFormat(ImageFormat format, @TempDir Path dir) {
        Image image = Fingers.image(format, 2, 0);
        Path file = dir.resolve("finger.fir");
        image.write(file);
        assertEquals(image, Image.read(file));
        assertEquals(image, Image.read(file, format));
    }

    @Test
    void wsqFilesAreReadAndWrittenByName(@TempDir Path dir) throws Exception {
        Image image = Fingers.image(ImageFormat.ANSI_381, 2, 0);
        Path file = dir.resolve("finger.wsq");
        image.write(file);
        assertNotEquals(image.length(), Files.size(file));
        Image back = Image.read(file);
        assertEquals(ImageFormat.ANSI_381, back.format());
        assertEquals(image.views().get(0).width(), back.views().get(0).width());
        assertEquals(image.views().get(0).height(), back.views().get(0).height());
        assertTrue(WsqTest.meanAbsoluteDifference(image.pixels(0), back.pixels(0)) < WsqTest.MAX_MEAN_ERROR);
    }

    @Test
    void aTruncatedRecordIsRefused() {
        byte[] record = Fingers.image(ImageFormat.ISO_19794_4, 2, 0).bytes();
        KovirelException e = assertThrows(KovirelException.class,
                () -> Image.of(ImageFormat.ISO_19794_4, java.util.Arrays.copyOf(record, 100)));
        assertEquals(StatusCode.BAD_IMAGE_RECORD, e.statusCode());
    }

    // Bytes that are no image record, or whose one view declares pixels the record does not
    // hold (65535 x 65535 with none present: width times height overflows an int), are refused
    // by of() with the documented status; nothing of the layer meets them later.
    @ParameterizedTest
    @EnumSource(ImageFormat.class)
    void recordsThatAreNotRecordsAreRefused(ImageFormat format) {
        Image good = Fingers.image(format, 2, 0);
        ImageView v = good.views().get(0);
        byte[] headerOnly = java.util.Arrays.copyOf(good.bytes(), v.imageOffset());
        put(headerOnly, 8, headerOnly.length, 6);           // the record's length
        put(headerOnly, v.offset(), v.imageOffset() - v.offset(), 4);  // the view's: its header alone
        byte[] huge = headerOnly.clone();
        put(huge, v.offset() + 9, 0xFFFF, 2);
        put(huge, v.offset() + 11, 0xFFFF, 2);
        for (byte[] bad : new byte[][] {new byte[100], new byte[64], headerOnly, huge}) {
            KovirelException e = assertThrows(KovirelException.class, () -> Image.of(format, bad),
                    bad.length + " bytes");
            assertEquals(StatusCode.BAD_IMAGE_RECORD, e.statusCode(), e.getMessage());
        }
    }

    @Test
    void aViewIndexOutOfRangeIsAnIllegalArgument() {
        Image image = Fingers.image(ImageFormat.ANSI_381, 2, 0);
        for (int view : new int[] {-1, 1, Integer.MAX_VALUE}) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> image.pixels(view));
            assertTrue(e.getMessage().contains("no view " + view), e.getMessage());
        }
        assertThrows(NullPointerException.class, () -> Image.of(null, image.bytes()));
        assertThrows(NullPointerException.class, () -> Image.of(ImageFormat.ANSI_381, null));
    }

    // The conventions named in the methods: indexes from 0 (toString too), ppi, quality 0 to 100 in the record.
    @Test
    void toStringCountsViewsAsTheMethodsDo() {
        Image image = Fingers.image(ImageFormat.ISO_19794_4, 2, 0);
        assertTrue(image.toString().contains("view 0: finger 1"), image.toString());
        assertTrue(image.toString().contains(Fingers.PPI + " ppi"), image.toString());
        assertTrue(image.toString().contains("quality0to100 " + image.views().get(0).quality0to100()), image.toString());
    }

    static void put(byte[] b, int at, long value, int bytes) {
        for (int i = bytes - 1; i >= 0; i--, value >>>= 8) {
            b[at + i] = (byte) value;
        }
    }

    @Test
    void badPixelsAreRefusedByTheLibrary() {
        KovirelException e = assertThrows(KovirelException.class,
                () -> Image.fromPixels(ImageFormat.ANSI_381, new byte[10], Fingers.W, Fingers.H, Fingers.PPI, 0, 0));
        assertEquals("QvmxImportRaw", e.nativeName());
        assertEquals(StatusCode.INVALID_PARAMETER, e.statusCode());
    }
}
