package com.quenvora.kovirel.jni;

/**
 * Compression and expansion of image records and raw images. See {@link Qvmx} for the
 * conventions, the refused arguments and the record objects. The output of a compression or
 * expansion is fetched from the library right after it; when the library then has no output
 * to give (it answers 0 to the size query) the method returns 0 and writes nothing.
 *
 * <p>Threads: the library keeps one output, and the module runs each compression or
 * expansion together with the fetch of its output before another one starts, so every caller
 * gets its own image; calls from several threads take turns. What remains one per process
 * is the library's: the session of {@link #QvmxC_StartCompression} and
 * {@link #QvmxC_FinishCompression}, and the WSQ settings, which a thread changes for all.
 */
public final class QvmxCompression {
    static {
        NativeLibrary.load();
    }

    private QvmxCompression() {}

    public static native int QvmxC_StartCompression();

    public static native int QvmxC_FinishCompression();

    public static native int QvmxC_SetWsqBitrate(int value1, int value2);

    public static native int QvmxC_SetWsqSize(int value1, int value2);

    /** Compresses an image record; {@code target} is filled as a record of the input's format. */
    public static native int QvmxC_CompressFid(byte[] fid, int format, int option, Object target);

    public static native int QvmxC_CompressRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, Object rawOutput);

    /** Expands an image record; {@code target} is filled as a record of the input's format. */
    public static native int QvmxC_ExpandFid(byte[] fid, int format, int option, Object target);

    /**
     * On success writes all four holders (width, height, resolution, bits per pixel) and
     * {@code data}; otherwise none of them, also when the JVM cannot make the output array
     * ({@link Status#NO_MEMORY}).
     */
    public static native int QvmxC_ExpandRaw(byte[] image, int option, Object width, Object height,
            Object resolution, Object bitsPerPixel, Object rawOutput);
}
