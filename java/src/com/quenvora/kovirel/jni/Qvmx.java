package com.quenvora.kovirel.jni;

/**
 * Template extraction, comparison, identification, import and conversion, and enrollment.
 *
 * <p>Every method returns a {@link Status}. Outputs are written only on success. Holder
 * arguments are any objects whose class declares {@code int value}; template objects are
 * {@link com.quenvora.kovirel.qvmx.FmdImpl} or any class with the same fields; image objects
 * are {@link com.quenvora.kovirel.qvfpdd.FidImpl} or alike. A null or ill-typed argument that
 * the native needs gives {@link Status#REFUSED} without calling the library; the JVM could not
 * allocate an array: {@link Status#NO_MEMORY}.
 */
public final class Qvmx {
    static {
        NativeLibrary.load();
    }

    private Qvmx() {}

    public static native int QvmxSelectEngine(int engine);

    /** Extracts a template (one view, at most 1562 bytes) from an 8-bit grayscale raw image. */
    public static native int QvmxCreateFmdFromRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, int fmdFormat, Object fmd);

    /** Extracts a template from an image record; the template may hold up to {@code viewCapacity} views. */
    public static native int QvmxCreateFmdFromFid(byte[] fid, int fidFormat, int viewCapacity, int fmdFormat,
            Object fmd);

    public static native int QvmxCompare(byte[] fmd1, int format1, int view1, byte[] fmd2, int format2,
            int view2, Object result);

    /**
     * Compares the probe against every gallery template. {@code count.value} receives the number
     * of candidates; the first {@code min(count, candidates.length)} candidates are filled.
     */
    public static native int QvmxIdentify(byte[] probe, int probeFormat, int probeView, byte[][] gallery,
            int galleryFormat, int parameter, Object count, Object[] candidates);

    public static native int QvmxImportFmd(int sourceFormat, byte[] fmd, int requestedFormat, Object target);

    public static native int QvmxImportQvFid(byte[] image, int requestedFormat, int conversion1, int conversion2,
            Object target);

    public static native int QvmxImportFid(byte[] fid, int format, Object target);

    public static native int QvmxImportRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, int requestedFormat, int conversion1, int conversion2,
            Object target);

    public static native int QvmxStartEnrollment(int argument);

    public static native int QvmxAddToEnrollment(byte[] fmd, int format, int view);

    public static native int QvmxCreateEnrollmentFmd(int format, Object target);

    public static native int QvmxFinishEnrollment();
}
