package com.quenvora.kovirel.api;

/**
 * A capture (or a stream's next frame) ended because its thread was interrupted, as the JDK's
 * interruptible channels end: the capture is cancelled in the reader library, this is thrown,
 * and the thread's interrupt flag stays set. A thread interrupted before it calls gets this at
 * once, without a capture. An image that came before the cancel took effect is returned as
 * usual (the flag still set).
 */
public class CaptureInterruptedException extends NoImageException {
    private static final long serialVersionUID = 1L;

    /** Whether the capture had reached the library when it was cancelled. */
    private final boolean started;

    CaptureInterruptedException(String nativeName, boolean started) {
        this(nativeName, started, 0);
    }

    CaptureInterruptedException(String nativeName, boolean started, int result) {
        super(nativeName, result, nativeName + (started ? ": interrupted, the capture was cancelled (result " + result + ")"
                : ": interrupted before the capture started"));
        this.started = started;
    }

    /**
     * Whether the capture had reached the reader library.
     *
     * @return false when the interrupt came before the library was called; {@link #result()} is 0 then
     */
    public boolean started() {
        return started;
    }
}
