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
 *
 * <p>Refused ({@link Status#REFUSED}, checked before the library is called, so its state is
 * untouched): a null byte array, holder, record object or candidate array; a holder whose
 * class has no {@code int value}; a record object whose class lacks a field the native writes
 * (for templates of the two standard minutiae formats also the header fields and views); a
 * null {@code m_views} or a null view in it; a null gallery template or candidate. Also
 * {@link Status#NO_MEMORY} when a temporary native buffer cannot be had.
 *
 * <p>Record objects: {@code m_data} always receives a new array holding a copy of the record.
 * Views are filled in order, as many as both the record and {@code m_views} hold; the others
 * keep their values. A record shorter than its standard format's fixed header counts as empty;
 * a view whose offset the library reports at or past the end of the record, or whose data lies
 * outside it, counts as not located: the filling stops there ({@link Status#BAD_TEMPLATE_RECORD},
 * {@link Status#BAD_IMAGE_RECORD}). Only {@link #QvmxImportFid} and {@link #QvmxImportFmd}
 * without conversion return that status; natives whose library call produced the record return
 * the library's status.
 *
 * <p>Threads: arguments may be changed by other threads during a call without harm. The
 * native takes the gallery's templates, the candidates and a record object's views once, at
 * the start, and works on exactly those: a template put into the gallery meanwhile is not
 * compared, a candidate or view put in meanwhile is not written. A record object whose
 * {@code m_views} was replaced during the call is left as it was ({@link Status#REFUSED}).
 *
 * <p>One per process: the selected engine and the enrollment in progress belong to the
 * library, not to a thread or an object, so two threads enrolling at once share one
 * enrollment. Each enrollment call runs whole before another one starts (the size query and
 * the fetch of {@link #QvmxCreateEnrollmentFmd} see the same enrollment), but the order of
 * the calls is the callers' to keep.
 */
public final class Qvmx {
    static {
        NativeLibrary.load();
    }

    private Qvmx() {}

    public static native int QvmxSelectEngine(int engine);

    /**
     * Extracts a template (one view, at most 1562 bytes) from an 8-bit grayscale raw image. The
     * image array is written back after the call, so what the library changes in it is seen.
     * A library answer of {@link Status#MORE_DATA} is returned as it is (no retry).
     */
    public static native int QvmxCreateFmdFromRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, int fmdFormat, Object fmd);

    /**
     * Extracts a template from an image record; the template may hold up to {@code viewCapacity}
     * views (1562 bytes each). A library answer of {@link Status#MORE_DATA} is returned as it is.
     * A capacity below 0 or above 255 (the most views a standard record counts) is
     * {@link Status#REFUSED}.
     */
    public static native int QvmxCreateFmdFromFid(byte[] fid, int fidFormat, int viewCapacity, int fmdFormat,
            Object fmd);

    /** Compares two template views; {@code result.value} receives the score only on success. */
    public static native int QvmxCompare(byte[] fmd1, int format1, int view1, byte[] fmd2, int format2,
            int view2, Object result);

    /**
     * Compares the probe against every gallery template. {@code count.value} receives the number
     * of candidates the library reports; the first {@code min(count, candidates.length)}
     * candidates are filled, the others keep their values. On failure neither is written.
     */
    public static native int QvmxIdentify(byte[] probe, int probeFormat, int probeView, byte[][] gallery,
            int galleryFormat, int parameter, Object count, Object[] candidates);

    /**
     * Fills {@code target} from a template, converted first when the formats differ. Without
     * conversion the filling's status is returned; an empty template gives
     * {@link Status#BAD_TEMPLATE_RECORD}.
     */
    public static native int QvmxImportFmd(int sourceFormat, byte[] fmd, int requestedFormat, Object target);

    public static native int QvmxImportQvFid(byte[] image, int requestedFormat, int conversion1, int conversion2,
            Object target);

    /** Fills {@code target} from an image record; the filling's status is returned. */
    public static native int QvmxImportFid(byte[] fid, int format, Object target);

    public static native int QvmxImportRaw(byte[] image, int width, int height, int resolution,
            int fingerPosition, int impressionType, int requestedFormat, int conversion1, int conversion2,
            Object target);

    public static native int QvmxStartEnrollment(int argument);

    public static native int QvmxAddToEnrollment(byte[] fmd, int format, int view);

    /** Fills {@code target} with the enrollment template, read as a template of {@code format}. */
    public static native int QvmxCreateEnrollmentFmd(int format, Object target);

    public static native int QvmxFinishEnrollment();
}
