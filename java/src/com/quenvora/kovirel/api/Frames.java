package com.quenvora.kovirel.api;

import com.quenvora.kovirel.IntHolder;
import java.util.Iterator;
import java.util.NoSuchElementException;

/** The frames of a running stream. */
final class Frames implements Iterator<Image> {
    private final FingerprintReader reader;
    private final ImageFormat format;
    private final IntHolder result = new IntHolder();
    private final IntHolder quality = new IntHolder();
    private volatile boolean stopped;

    Frames(FingerprintReader reader, ImageFormat format) {
        this.reader = reader;
        this.format = format;
    }

    @Override
    public boolean hasNext() {
        return !stopped && !reader.isClosed();
    }

    @Override
    public Image next() {
        if (!hasNext()) {
            throw new NoSuchElementException("the stream is stopped");
        }
        reader.enter();
        try {
            while (true) {
                Image frame = reader.frame(format, new CaptureSlot.Call(Thread.currentThread()), result, quality);
                if (frame != null) {
                    return frame;
                }
                // No frame this time: ask again, unless the stream or the reader is closing.
                if (stopped || reader.isClosed()) {
                    throw new NoSuchElementException("the stream is stopped");
                }
            }
        } catch (IllegalStateException e) {
            // The reader's close began while this frame was asked for.
            throw new NoSuchElementException("the stream is stopped: " + e.getMessage());
        } finally {
            reader.leave();
        }
    }

    void stop() {
        if (stopped) {
            return;
        }
        stopped = true;
        reader.stopStream();
    }
}
