package com.quenvora.kovirel.bench;

/**
 * The baselines the module is measured against (libqvbench_bare.so). Each {@code ...Call}
 * makes the library call alone; each {@code ...Lookups} makes it with the look-ups and
 * writes the module must make on every call, and nothing more.
 */
public final class Bare {
    static {
        System.loadLibrary("qvbench_bare");
    }

    private Bare() {}

    /** Resolves the reader library the module loaded; 0 when every entry point was found. */
    public static native int bind();

    /** The status record size the lean reader library asks for (16: no vendor data). */
    public static native void configureReader(int statusSize);

    /** The image record the lean reader library delivers on every capture. */
    public static native int setReaderImage(byte[] record);

    /** Forgets the processing stand-in's call records, which grow with every call. */
    public static native void resetProcessingRecords();

    public static native int statusCall(long handle);

    public static native int statusLookups(long handle, Object status, Object holder);

    /** {@link #statusLookups} plus the look-up of vendor_data that refusing an unfit status object takes. */
    public static native int statusChecked(long handle, Object status, Object holder);

    public static native int resetCall(long handle);

    /** {@link #resetCall} after one GetTickCount, as the trace scope of every reader native reads it. */
    public static native int resetTickCall(long handle);

    public static native int parameterCall(long handle, int id);

    public static native int parameterLookups(long handle, int id, Object target);

    public static native int captureLookups(long handle, int bufferSize, int format, int resolution, int fingerPosition,
            int option, Object result1, Object result2, Object image);

    public static native int streamImageLookups(long handle, int bufferSize, int format, int resolution,
            int fingerPosition, Object result1, Object result2, Object image);

    public static native int compareLookups(byte[] fmd1, int format1, int view1, byte[] fmd2, int format2, int view2,
            Object result);

    /** A synthetic finger image from the kit's generator (8-bit pixels, width x height). */
    public static native byte[] synthFinger(long finger, long impression, int width, int height);

    /** Bytes in use on the native heap (mallinfo2: arenas and mmap'ed blocks). */
    public static native long heapInUse();

    /** Installs a JNI function table that counts the calls {@link #jniCounts()} reports; 0 on success. */
    public static native int countJniCalls();

    /**
     * Calls counted since {@link #countJniCalls()}: NewGlobalRef, DeleteGlobalRef, NewWeakGlobalRef,
     * DeleteWeakGlobalRef, GetObjectClass, GetFieldID.
     */
    public static native long[] jniCounts();

    /** The JNI global references the JVM holds, counted as heap roots; -1 when JVMTI is not at hand. */
    public static native long jniGlobalRoots();
}
