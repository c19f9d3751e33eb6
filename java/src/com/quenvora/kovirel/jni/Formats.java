package com.quenvora.kovirel.jni;

/** Record format codes (CBEFF identifiers: format owner in the high 16 bits, type in the low). */
public final class Formats {
    /** ANSI INCITS 378-2004 finger minutiae record. */
    public static final int FMD_ANSI_378 = 0x001B0001;
    /** ISO/IEC 19794-2:2005 finger minutiae record. */
    public static final int FMD_ISO_19794_2 = 0x01010001;
    /** ANSI INCITS 381-2004 finger image record. */
    public static final int FID_ANSI_381 = 0x001B0401;
    /** ISO/IEC 19794-4:2005 finger image record. */
    public static final int FID_ISO_19794_4 = 0x01010007;

    private Formats() {}
}
