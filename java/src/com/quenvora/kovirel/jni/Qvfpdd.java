package com.quenvora.kovirel.jni;

/**
 * Fingerprint reader access. {@link #QvfpddInit()} loads the reader library; until then, and
 * after {@link #QvfpddExit()}, every other method but {@link #SetTracing} returns
 * {@link Status#NOT_LOADED} and touches none of its arguments.
 *
 * <p>Any thread may call {@code QvfpddInit} or {@code QvfpddExit} at any time; they run one at a
 * time. Once one of them has started, new reader calls return {@link Status#NOT_LOADED} (but for
 * {@link #QvfpddCaptureCancel}), and it waits until the calls already inside the reader library
 * have returned before it releases or replaces the library. A capture (or stream image) that
 * waits for a finger is ended through the library's own cancel, which they call for it: the
 * capture returns with the library's cancelled result, and neither waits for a finger, so a
 * shutdown hook may call {@code QvfpddExit} while another thread's capture waits.
 * A null reader name, parameter target or other needed object gives {@link Status#REFUSED}.
 */
public final class Qvfpdd {
    static {
        NativeLibrary.load();
    }

    private Qvfpdd() {}

    /** Kept for callers of older kits: tracing is switched by the registry settings alone. Returns 0. */
    public static native int SetTracing(boolean enable);

    public static native int QvfpddInit();

    public static native int QvfpddExit();

    /**
     * Lists readers. {@code count.value} carries the capacity in (the length of the three
     * arrays) and the number of readers out; with {@link Status#MORE_DATA} the readers that
     * fitted are filled and {@code count.value} holds the full number. No more readers are
     * filled than every one of the three arrays has room for; every element that could be filled
     * must exist (else {@link Status#REFUSED}). A capacity above 4096, or a negative one, gives
     * {@link Status#NO_MEMORY}.
     */
    public static native int QvfpddQueryDevices(Object count, Object[] descriptions, Object[] codes,
            Object[] otherCodes);

    public static native int QvfpddOpen(String name, int flags, Object handle);

    public static native int QvfpddClose(long handle);

    public static native int QvfpddGetCapabilities(long handle, Object capabilities);

    /**
     * Reads a reader's status into {@code readerStatus.value} and {@code status}'s
     * {@code finger_detected} and, when the reader sends vendor data, {@code vendor_data}. A
     * status object without {@code vendor_data} does for a reader that sends none; for one that
     * sends some it gives {@link Status#REFUSED} after the reader was asked, with nothing written.
     */
    public static native int QvfpddGetStatus(long handle, Object status, Object readerStatus);

    public static native int QvfpddReset(long handle);

    public static native int QvfpddCalibrate(long handle);

    /**
     * Captures one image. {@code result1.value} receives the library's result word at offset 12 of
     * its capture result, {@code result2.value} the word at offset 8. When the library keeps
     * asking for a buffer without asking for more than it was given (or more than 16 times), the
     * capture ends with {@link Status#MORE_DATA}; the same holds for capabilities, status and
     * stream images. A negative {@code bufferSize}, or one above 64 MiB, gives
     * {@link Status#REFUSED}; a library that asks for more than 64 MiB gets no buffer and the
     * capture gives {@link Status#NO_MEMORY} (a capabilities or status record: above 1 MiB).
     */
    public static native int QvfpddCapture(long handle, int bufferSize, int format, int resolution, int fingerPosition,
            int option, Object result1, Object result2, Object image);

    public static native int QvfpddCaptureCancel(long handle);

    public static native int QvfpddStartStream(long handle);

    public static native int QvfpddStopStream(long handle);

    public static native int QvfpddGetStreamImage(long handle, int bufferSize, int format, int resolution,
            int fingerPosition, Object result1, Object result2, Object image);

    public static native int QvfpddSetParameter(long handle, int id, byte[] value);

    public static native int QvfpddGetParameter(long handle, int id, Object target);
}
