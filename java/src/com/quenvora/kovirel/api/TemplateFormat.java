package com.quenvora.kovirel.api;

/** The finger minutiae record (template) formats, by their CBEFF format codes. */
public enum TemplateFormat {
    /** ANSI INCITS 378-2004 finger minutiae record. */
    ANSI_378(0x001B0001, "ANSI 378"),
    /** ISO/IEC 19794-2:2005 finger minutiae record. */
    ISO_19794_2(0x01010001, "ISO 19794-2");

    private final int code;
    private final String label;

    TemplateFormat(int code, String label) {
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
     * @throws IllegalArgumentException when the code is not a minutiae record format
     */
    public static TemplateFormat of(int code) {
        for (TemplateFormat f : values()) {
            if (f.code == code) {
                return f;
            }
        }
        throw new IllegalArgumentException(String.format("not a template format: 0x%08X", code));
    }

    @Override
    public String toString() {
        return label;
    }
}
