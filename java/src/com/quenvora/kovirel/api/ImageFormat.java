package com.quenvora.kovirel.api;

/** The finger image record formats, by their CBEFF format codes. */
public enum ImageFormat {
    /** ANSI INCITS 381-2004 finger image record. */
    ANSI_381(0x001B0401, "ANSI 381"),
    /** ISO/IEC 19794-4:2005 finger image record. */
    ISO_19794_4(0x01010007, "ISO 19794-4");

    private final int code;
    private final String label;

    ImageFormat(int code, String label) {
        this.code = code;
        this.label = label;
    }

    /**
     * The format code the natives take.
     *
     * @return the CBEFF code (owner in the high 16 bits, type in the low)
     */
    public int code() {
        return code;
    }

    /**
     * The format of a code.
     *
     * @param code a CBEFF format code
     * @return the format
     * @throws IllegalArgumentException when the code is not an image record format
     */
    public static ImageFormat of(int code) {
        for (ImageFormat f : values()) {
            if (f.code == code) {
                return f;
            }
        }
        throw new IllegalArgumentException(String.format("not an image record format: 0x%08X", code));
    }

    @Override
    public String toString() {
        return label;
    }
}
