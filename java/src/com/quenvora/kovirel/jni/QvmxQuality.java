package com.quenvora.kovirel.jni;

/**
 * Image quality scores, 1 (best) to 5 (worst). See {@link Qvmx} for the conventions; the score
 * holder is written only on success, and a null input or a holder without {@code int value}
 * is {@link Status#REFUSED}.
 */
public final class QvmxQuality {
    static {
        NativeLibrary.load();
    }

    private QvmxQuality() {}

    public static native int QvmxQ_NfiqFid(byte[] fid, int format, int view, int reserved, Object score);

    public static native int QvmxQ_NfiqRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, Object score);
}
