package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

class TemplateTest {
    static Template ansi;

    @BeforeAll
    static void extract() {
        ansi = Fingers.template(1, 0);
    }

    @Test
    void extractionGivesAReadableValue() {
        assertEquals(TemplateFormat.ANSI_378, ansi.format());
        assertEquals(1, ansi.views().size());
        TemplateView v = ansi.views().get(0);
        assertTrue(v.minutiaCount() >= 8, ansi.toString());
        assertEquals(1, v.fingerPosition());
        assertEquals(ansi.length(), v.offset() + v.length(), "the one view runs to the record's end");
        assertEquals(Fingers.W, ansi.width());
        assertTrue(ansi.toString().contains(v.minutiaCount() + " minutiae"), ansi.toString());
    }

    @Test
    void bytesAreACopyAndEqualityIsByValue() {
        byte[] b = ansi.bytes();
        assertNotSame(b, ansi.bytes());
        b[26 + 4 + 4] ^= 1;  // the first minutia's angle
        assertNotEquals(ansi, Template.of(TemplateFormat.ANSI_378, b), "the changed copy is another template");
        assertArrayEquals(ansi.bytes(), Template.of(TemplateFormat.ANSI_378, ansi.bytes()).bytes());
        Template again = Template.of(TemplateFormat.ANSI_378, ansi.bytes());
        assertEquals(ansi, again);
        assertEquals(ansi.hashCode(), again.hashCode());
        assertNotEquals(ansi, ansi.toIso());
        assertThrows(UnsupportedOperationException.class, () -> ansi.views().clear());
    }

    @Test
    void conversionKeepsEveryMinutia() {
        Template iso = ansi.toIso();
        assertEquals(TemplateFormat.ISO_19794_2, iso.format());
        assertSame(iso, iso.toIso());
        assertEquals(ansi.views().get(0).minutiaCount(), iso.views().get(0).minutiaCount());
        Template back = iso.toAnsi();
        // The CBEFF product id does not survive ISO; everything after the header does.
        assertArrayEquals(java.util.Arrays.copyOfRange(ansi.bytes(), 26, ansi.length()),
                java.util.Arrays.copyOfRange(back.bytes(), 26, back.length()));
        assertEquals(1000, Matcher.compare(ansi, iso));
    }

    @ParameterizedTest
    @EnumSource(TemplateFormat.class)
    void filesReadBackInTheirOwnFormat(TemplateFormat format, @TempDir Path dir) {
        Template t = ansi.convert(format);
        Path file = dir.resolve("finger.fmr");
        t.write(file);
        assertEquals(t, Template.read(file));
        assertEquals(t, Template.read(file, format));
    }

    @Test
    void extractionFromAnImageRecordMatchesExtractionFromItsPixels() {
        Image image = Fingers.image(ImageFormat.ANSI_381, 1, 0);
        Template fromRecord = Template.extract(image, TemplateFormat.ISO_19794_2);
        assertEquals(TemplateFormat.ISO_19794_2, fromRecord.format());
        assertTrue(Matcher.compare(fromRecord, ansi) > 900, "same pixels, same minutiae");
    }

    @Test
    void extractionLeavesTheCallersPixelsAlone() {
        byte[] pixels = Fingers.pixels(1, 0);
        byte[] copy = pixels.clone();
        Template.extract(TemplateFormat.ANSI_378, pixels, Fingers.W, Fingers.H, Fingers.PPI, 1, 0);
        assertArrayEquals(copy, pixels);
    }

    // Bytes that are no template (the library reads no finger view in them) are refused by of().
    @ParameterizedTest
    @EnumSource(TemplateFormat.class)
    void bytesWithoutViewsAreNoTemplate(TemplateFormat format) {
        for (byte[] bad : new byte[][] {new byte[100], new byte[40]}) {
            KovirelException e = assertThrows(KovirelException.class, () -> Template.of(format, bad));
            assertEquals(StatusCode.BAD_TEMPLATE_RECORD, e.statusCode(), e.getMessage());
        }
        assertThrows(NullPointerException.class, () -> Template.of(format, null));
    }

    // One resolution convention, named: the record's pixels per centimetre and ppi as images
    // give it; views counted from 0 in toString as in views().
    @Test
    void resolutionAndViewIndexesAreNamed() {
        assertEquals(Math.round(Fingers.PPI / 2.54), ansi.pixelsPerCm());
        assertEquals(Fingers.PPI, ansi.ppi(), 1, "the record keeps whole pixels per cm");
        assertTrue(ansi.toString().contains("view 0: finger 1"), ansi.toString());
    }

    @Test
    void aFlatImageHasNoTemplate() {
        byte[] flat = new byte[Fingers.W * Fingers.H];
        java.util.Arrays.fill(flat, (byte) 128);
        KovirelException e = assertThrows(KovirelException.class,
                () -> Template.extract(TemplateFormat.ANSI_378, flat, Fingers.W, Fingers.H, Fingers.PPI, 1, 0));
        assertEquals("QvmxCreateFmdFromRaw", e.nativeName());
        assertEquals(StatusCode.NO_MINUTIAE, e.statusCode());
    }
}
