package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class KovirelExceptionTest {
    @ParameterizedTest
    @CsvSource({
        "14, NO_MEMORY", "0x05BA000D, MORE_DATA", "0x05BA0014, REFUSED", "0x05BA0065, BAD_IMAGE_RECORD",
        "0x05BA00C9, BAD_TEMPLATE_RECORD", "0x05BA044D, NOT_LOADED", "0x05BA1003, BAD_RECORD",
        "0x05BA1007, MORE_TEMPLATES", "0x05BA2003, NO_DEVICE", "0x05BA2005, BUSY", "0x05BA3001, 0x05BA3001"})
    void namesTheDocumentedStatusesAndShowsOthersInHex(String code, String name) {
        int status = Integer.decode(code);
        KovirelException e = new KovirelException("QvmxCompare", status);
        assertEquals(status, e.status());
        assertEquals(name, e.statusName());
        assertEquals("QvmxCompare", e.nativeName());
        assertTrue(e.getMessage().startsWith("QvmxCompare: "), e.getMessage());
        assertTrue(e.getMessage().contains(String.format("%08X", status)), e.getMessage());
        if (name.startsWith("0x")) {
            assertSame(StatusCode.UNKNOWN, e.statusCode(), "never null: a switch over it works");
        } else {
            assertSame(StatusCode.valueOf(name), e.statusCode());
        }
    }

    // A capture ended without an image names NO_IMAGE, so a switch on statusCode() reaches it.
    @Test
    void aSwitchOnTheStatusCodeNeverMeetsNull() {
        for (KovirelException e : new KovirelException[] {new NoImageException("QvfpddCapture", 1),
                new CaptureInterruptedException("QvfpddCapture", false), new KovirelException("QvmxCompare", 0x05BA3001)}) {
            String what;
            switch (e.statusCode()) {
                case NO_IMAGE: what = "no image"; break;
                case UNKNOWN: what = "unknown"; break;
                default: what = "named";
            }
            assertEquals(e instanceof NoImageException ? "no image" : "unknown", what, e.getMessage());
        }
        assertSame(StatusCode.UNKNOWN, StatusCode.of(0), "success is no failure status");
    }

    @Test
    void statusCodesAreDistinct() {
        assertEquals(StatusCode.values().length,
                java.util.Arrays.stream(StatusCode.values()).mapToInt(StatusCode::code).distinct().count());
    }

    // What a failing native looks like to a caller: the native's name and the library's status.
    @Test
    void aRefusedRecordThrowsWithTheNativeAndItsStatus(@TempDir Path dir) throws Exception {
        KovirelException e = assertThrows(KovirelException.class,
                () -> Template.of(TemplateFormat.ANSI_378, new byte[] {'F', 'M', 'R', 0, 1, 2, 3}));
        assertEquals("QvmxImportFmd", e.nativeName());
        assertEquals(StatusCode.BAD_TEMPLATE_RECORD, e.statusCode());

        Path junk = Files.write(dir.resolve("junk.rec"), new byte[64]);
        KovirelException i = assertThrows(KovirelException.class, () -> Image.read(junk));
        assertEquals("QvmxImportFid", i.nativeName());
        assertEquals(StatusCode.BAD_IMAGE_RECORD, i.statusCode());
    }
}
