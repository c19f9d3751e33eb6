package com.quenvora.kovirel.jni;

/** Compression and expansion of image records and raw images. See {@link Qvmx} for the conventions. */
public final class QvmxCompression {
    static {
        NativeLibrary.load();
    }

    private QvmxCompression() {}

    public static native int QvmxC_StartCompression();

    public static native int QvmxC_FinishCompression();

    public static native int QvmxC_SetWsqBitrate(int value1, int value2);

    public static native int QvmxC_SetWsqSize(int value1, int value2);

    public static native int QvmxC_CompressFid(byte[] fid, int format, int option, Object target);

    public static native int QvmxC_CompressRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, Object rawOutput);

    public static native int QvmxC_ExpandFid(byte[] fid, int format, int option, Object target);

    /** On success writes all four holders (width, height, resolution, bits per pixel) and {@code data}; otherwise none. */
    public static native int QvmxC_ExpandRaw(byte[] image, int option, Object width, Object height,
            Object resolution, Object bitsPerPixel, Object rawOutput);
}
