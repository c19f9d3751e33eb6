package com.quenvora.kovirel.jni;

/**
 * Status codes returned by every native as its {@code int} result. Any value not listed here
 * is the processing or reader library's own status, passed through unchanged.
 */
public final class Status {
    /** Success. */
    public static final int OK = 0;
    /**
     * A temporary native buffer could not be allocated, or the JVM could not create an array
     * (also an output of the processing library past 2^31 - 1 bytes, which no Java array holds).
     */
    public static final int NO_MEMORY = 14;
    /** A buffer or record was missing or too small; the size needed has been reported. */
    public static final int MORE_DATA = 0x05BA000D;
    /** A parameter buffer or id, or a Java argument the native needs, was refused before any library call. */
    public static final int REFUSED = 0x05BA0014;
    /** An image record is empty or one of its views cannot be located. */
    public static final int BAD_IMAGE_RECORD = 0x05BA0065;
    /** A template record is empty or one of its views cannot be located. */
    public static final int BAD_TEMPLATE_RECORD = 0x05BA00C9;
    /** The reader library is not loaded ({@code Qvfpdd.QvfpddInit} not called or failed). */
    public static final int NOT_LOADED = 0x05BA044D;

    private Status() {}

    /** A short name for a status, for logs and {@code toString()}. */
    public static String name(int status) {
        switch (status) {
            case OK: return "OK";
            case NO_MEMORY: return "NO_MEMORY";
            case MORE_DATA: return "MORE_DATA";
            case REFUSED: return "REFUSED";
            case BAD_IMAGE_RECORD: return "BAD_IMAGE_RECORD";
            case BAD_TEMPLATE_RECORD: return "BAD_TEMPLATE_RECORD";
            case NOT_LOADED: return "NOT_LOADED";
            default: return String.format("0x%08X", status);
        }
    }
}
