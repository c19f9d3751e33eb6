package com.quenvora.kovirel.api;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** A capture on a pool thread whose cancellation reaches the library, for that capture alone. */
final class AsyncCapture extends CompletableFuture<Image> {
    private final FingerprintReader reader;
    private final ImageFormat format;
    private final int wait;
    // The pool thread is the layer's: no interrupt of it means anything, so none cancels.
    private final CaptureSlot.Call call = new CaptureSlot.Call(null);
    private final CountDownLatch returned = new CountDownLatch(1);

    AsyncCapture(FingerprintReader reader, ImageFormat format, int wait) {
        this.reader = reader;
        this.format = format;
        this.wait = wait;
    }

    /** Waits until the capture thread is out of the library (or never went in). */
    boolean awaitReturn(long timeout, TimeUnit unit) throws InterruptedException {
        return returned.await(timeout, unit);
    }

    void run() {
        try {
            if (!isDone()) {
                complete(reader.capture(format, wait, 0, 0, call));
            }
        } catch (Throwable e) {
            completeExceptionally(e);
        } finally {
            returned.countDown();
        }
    }

    @Override
    public boolean cancel(boolean mayInterruptIfRunning) {
        boolean cancelled = super.cancel(mayInterruptIfRunning);
        if (cancelled) {
            reader.slot().cancel(call);
        }
        return cancelled;
    }
}
