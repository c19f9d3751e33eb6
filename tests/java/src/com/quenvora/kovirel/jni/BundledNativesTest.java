package com.quenvora.kovirel.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.Set;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.Test;

class BundledNativesTest {
    static final String SHA = "ab".repeat(32);

    @Test
    void aListLineNamesDigestSizeRoleAndFile() {
        BundledNatives.Entry e = new BundledNatives.Entry(SHA + " 1234 kit libqvfpdd.so");
        assertEquals(SHA, e.sha256);
        assertEquals(1234, e.size);
        assertEquals("kit", e.role);
        assertEquals("qvfpdd", e.kitName());
    }

    // A list that could write outside the private directory, or says nothing checkable, is refused.
    @ParameterizedTest
    @ValueSource(strings = {"../libqvmx.so", "..", ".hidden.so", "/tmp/libqvmx.so", "a/b.so", ""})
    void fileNamesStayInsideTheDirectory(String name) {
        assertThrows(UnsatisfiedLinkError.class, () -> new BundledNatives.Entry(SHA + " 10 kit " + name));
    }

    @ParameterizedTest
    @ValueSource(strings = {"xyz 10 kit libqvmx.so", "10 kit libqvmx.so"})
    void malformedLinesAreRefused(String line) {
        assertThrows(UnsatisfiedLinkError.class, () -> new BundledNatives.Entry(line));
    }

    @Test
    void theKitChoice() {
        String before = System.getProperty("qvkovirel.kit");
        try {
            System.setProperty("qvkovirel.kit", "QVMX, qvfpdd");
            assertEquals(Set.of("qvmx", "qvfpdd"), BundledNatives.chosenKit());
            System.setProperty("qvkovirel.kit", "none");
            assertEquals(Set.of(), BundledNatives.chosenKit());
            System.setProperty("qvkovirel.kit", "all");
            assertNull(BundledNatives.chosenKit());
        } finally {
            if (before == null) {
                System.clearProperty("qvkovirel.kit");
            } else {
                System.setProperty("qvkovirel.kit", before);
            }
        }
    }

    @Test
    void theDirectoryIsTheOwnersAlone() throws Exception {
        java.nio.file.Path dir = BundledNatives.createPrivateDirectory();
        try {
            assertEquals("rwx------", java.nio.file.attribute.PosixFilePermissions.toString(
                    java.nio.file.Files.getPosixFilePermissions(dir)));
        } finally {
            java.nio.file.Files.delete(dir);
        }
    }

    @Test
    void digests() {
        assertEquals("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", BundledNatives.sha256(new byte[0]));
    }
}
