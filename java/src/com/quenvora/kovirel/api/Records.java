package com.quenvora.kovirel.api;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/** What the layer reads of a record itself: the view count of the standard headers, to size the view arrays. */
final class Records {
    private Records() {}

    /** The number of views a record's header declares (0..255); 1 when the record is too short to say. */
    static int viewCount(int format, byte[] record) {
        int at;
        switch (format) {
            case 0x001B0401: at = 22; break;   // ANSI 381: magic, version, length(6), CBEFF(4), device, level
            case 0x01010007: at = 18; break;   // ISO 19794-4: the same without the CBEFF product id
            case 0x01010001: at = 22; break;   // ISO 19794-2: magic, version, length(4), equipment, sizes, resolutions
            case 0x001B0001:                   // ANSI 378: length in 2 bytes, or 0 there and 4 more
                at = record.length > 10 && record[8] == 0 && record[9] == 0 ? 28 : 24;
                break;
            default: return 1;
        }
        return record.length > at ? record[at] & 0xFF : 1;
    }

    static byte[] readFile(Path file) {
        try {
            return Files.readAllBytes(file);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static void writeFile(Path file, byte[] bytes) {
        try {
            Files.write(file, bytes);
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static boolean hasExtension(Path file, String extension) {
        Path name = file.getFileName();
        return name != null && name.toString().toLowerCase(java.util.Locale.ROOT).endsWith(extension);
    }
}
