package com.quenvora.kovirel.api;

import com.quenvora.kovirel.Capabilities;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.LongHolder;
import com.quenvora.kovirel.jni.Qvfpdd;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.NoSuchElementException;
import java.util.Spliterator;
import java.util.Spliterators;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.LockSupport;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import java.util.stream.Stream;
import java.util.stream.StreamSupport;

/**
 * An open fingerprint reader. Open it with try-with-resources:
 *
 * <pre>{@code
 * try (Reader reader = Reader.open(Readers.list().get(0).name())) {
 *     Image image = reader.capture(ImageFormat.ANSI_381, Duration.ofSeconds(10));
 * }
 * }</pre>
 *
 * <p>The reader library is initialised with the first reader opened (or the first
 * {@link Readers#list()}) and ended when the last is closed; callers never do either.
 *
 * <p>Thread safety: all methods may be called from any thread. Calls may overlap; in particular
 * {@link #cancelCapture()} (and cancelling a {@link #captureAsync} future) ends a capture that
 * another thread is waiting in. {@link #close()} cancels a waiting capture, stops a running
 * stream, waits for the calls in flight to return, then closes the reader; afterwards every
 * method but {@code close} throws {@link IllegalStateException}. On Windows, close a reader on
 * the thread that opened it: the module pairs COM initialisation per open and close on the
 * calling thread.
 */
public final class Reader implements AutoCloseable {
    /** A capture timeout that waits for as long as it takes (until cancelled). */
    public static final Duration FOREVER = Duration.ofMillis(0xFFFFFFFFL);

    private static final int WAIT_FOREVER = 0xFFFFFFFF;
    private static final long CANCEL_RETRY_NANOS = TimeUnit.MILLISECONDS.toNanos(2);
    private static final ExecutorService CAPTURES = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r, "qvkovirel-capture");
        t.setDaemon(true);
        return t;
    });

    private final String name;
    private final long handle;
    // Reader calls hold the read side; close takes the write side, so it waits for calls in flight.
    private final ReentrantReadWriteLock gate = new ReentrantReadWriteLock();
    private final AtomicBoolean streaming = new AtomicBoolean();
    private volatile boolean closed;
    private volatile int imageSize;  // the last image's size: the next capture's first buffer

    private Reader(String name, long handle) {
        this.name = name;
        this.handle = handle;
    }

    /**
     * Opens a reader by name.
     *
     * @param name the reader's name, as {@link ReaderInfo#name()} gives it
     * @return the open reader
     * @throws KovirelException when the library cannot be loaded or cannot open the reader
     */
    public static Reader open(String name) {
        return open(name, 0);
    }

    /**
     * Opens a reader that {@link Readers#list()} described.
     *
     * @param reader the reader's description
     * @return the open reader
     * @throws KovirelException when the library cannot be loaded or cannot open the reader
     */
    public static Reader open(ReaderInfo reader) {
        return open(reader.name(), 0);
    }

    /**
     * Opens a reader by name with flags for its library.
     *
     * @param name the reader's name
     * @param flags passed to the library as they are (the stand-in: 1 opens exclusively)
     * @return the open reader
     * @throws KovirelException when the library cannot be loaded or cannot open the reader
     */
    public static Reader open(String name, int flags) {
        if (name == null) {
            throw new NullPointerException("name");
        }
        ReaderLibrary.acquire();
        try {
            LongHolder h = new LongHolder();
            KovirelException.check("QvfpddOpen", Qvfpdd.QvfpddOpen(name, flags, h));
            return new Reader(name, h.value);
        } catch (RuntimeException e) {
            ReaderLibrary.release();
            throw e;
        }
    }

    /**
     * The name it was opened by.
     *
     * @return the name
     */
    public String name() {
        return name;
    }

    /**
     * Whether the reader is still open.
     *
     * @return false once {@link #close()} began
     */
    public boolean isOpen() {
        return !closed;
    }

    /**
     * What the reader can do.
     *
     * @return the capabilities
     */
    public ReaderCapabilities capabilities() {
        enter();
        try {
            Capabilities c = new Capabilities();
            KovirelException.check("QvfpddGetCapabilities", Qvfpdd.QvfpddGetCapabilities(handle, c));
            List<Integer> res = new ArrayList<>(c.resolutions == null ? 0 : c.resolutions.length);
            if (c.resolutions != null) {
                for (int r : c.resolutions) {
                    res.add(r);
                }
            }
            return new ReaderCapabilities(c.can_capture, c.can_stream, c.can_extract_features, c.can_match,
                    c.can_identify, c.has_fingerprint_storage, c.indicator_type, c.has_power_management,
                    c.has_calibration, c.piv_compliant, res);
        } finally {
            leave();
        }
    }

    /**
     * The reader's state now.
     *
     * @return the state
     */
    public ReaderState state() {
        enter();
        try {
            com.quenvora.kovirel.ReaderStatus s = new com.quenvora.kovirel.ReaderStatus();
            IntHolder word = new IntHolder();
            KovirelException.check("QvfpddGetStatus", Qvfpdd.QvfpddGetStatus(handle, s, word));
            return new ReaderState(word.value, s.finger_detected, s.vendor_data);
        } finally {
            leave();
        }
    }

    /** Resets the reader (the stand-in: stops a stream, ends a waiting capture, restores parameters). */
    public void reset() {
        enter();
        try {
            KovirelException.check("QvfpddReset", Qvfpdd.QvfpddReset(handle));
            streaming.set(false);
        } finally {
            leave();
        }
    }

    /** Calibrates the reader. */
    public void calibrate() {
        enter();
        try {
            KovirelException.check("QvfpddCalibrate", Qvfpdd.QvfpddCalibrate(handle));
        } finally {
            leave();
        }
    }

    /**
     * Captures one image at the reader's native resolution.
     *
     * @param format the image record format wanted
     * @param timeout how long to wait for a finger: {@link Duration#ZERO} not at all, {@link #FOREVER}
     *     until cancelled
     * @return the image
     * @throws NoImageException when no finger came in time or the capture was cancelled
     * @throws KovirelException when the library fails
     */
    public Image capture(ImageFormat format, Duration timeout) {
        return capture(format, timeout, 0, 0);
    }

    /**
     * Captures one image.
     *
     * @param format the image record format wanted
     * @param timeout how long to wait for a finger
     * @param resolution the resolution in pixels per inch (0: the reader's native one)
     * @param fingerPosition the finger position code to write into the record (0 unknown)
     * @return the image
     * @throws NoImageException when no finger came in time or the capture was cancelled
     * @throws KovirelException when the library fails
     */
    public Image capture(ImageFormat format, Duration timeout, int resolution, int fingerPosition) {
        int wait = waitMillis(timeout);
        enter();
        try {
            IntHolder result = new IntHolder(), quality = new IntHolder();
            FidImpl fid = new FidImpl(1);
            KovirelException.check("QvfpddCapture", Qvfpdd.QvfpddCapture(handle, imageSize, format.code(), resolution,
                    fingerPosition, wait, result, quality, fid));
            if (fid.m_data == null) {
                throw new NoImageException("QvfpddCapture", result.value);
            }
            imageSize = fid.m_data.length;
            return Image.filled(format, fid, "QvfpddCapture");
        } finally {
            leave();
        }
    }

    /**
     * Captures one image on a thread of the layer's own. Cancelling the future
     * ({@code cancel(true)} or {@code cancel(false)}) cancels the capture in the reader library
     * and completes the future at once; the capture thread returns as soon as the library lets it.
     *
     * @param format the image record format wanted
     * @param timeout how long to wait for a finger
     * @return the future image; it completes exceptionally with {@link NoImageException} or
     *     {@link KovirelException} as {@link #capture(ImageFormat, Duration)} would throw
     */
    public CompletableFuture<Image> captureAsync(ImageFormat format, Duration timeout) {
        int wait = waitMillis(timeout);
        ensureOpen();
        AsyncCapture f = new AsyncCapture();
        CAPTURES.execute(() -> f.run(format, wait));
        return f;
    }

    /** Ends a capture waiting on this reader (whichever thread waits in it); harmless when none waits. */
    public void cancelCapture() {
        enter();
        try {
            KovirelException.check("QvfpddCaptureCancel", Qvfpdd.QvfpddCaptureCancel(handle));
        } finally {
            leave();
        }
    }

    /**
     * Starts the reader's stream and gives its frames, one image each. Close the stream (use
     * try-with-resources) to stop the reader streaming; closing the reader stops it too.
     *
     * <pre>{@code
     * try (Stream<Image> frames = reader.stream(ImageFormat.ISO_19794_4)) {
     *     Image best = frames.limit(10).max(Comparator.comparingInt(i -> i.views().get(0).quality())).get();
     * }
     * }</pre>
     *
     * @param format the image record format of the frames
     * @return an endless, ordered stream; its iterator's {@code next()} waits for the next frame
     * @throws KovirelException when the reader cannot stream (for example one is running already)
     */
    public Stream<Image> stream(ImageFormat format) {
        enter();
        try {
            KovirelException.check("QvfpddStartStream", Qvfpdd.QvfpddStartStream(handle));
            streaming.set(true);
        } finally {
            leave();
        }
        Frames frames = new Frames(format);
        return StreamSupport.stream(Spliterators.spliteratorUnknownSize(frames, Spliterator.ORDERED | Spliterator.NONNULL),
                false).onClose(frames::stop);
    }

    /**
     * The value of a parameter.
     *
     * @param parameter the parameter
     * @return a new array of {@link Parameter#size()} bytes
     */
    public byte[] get(Parameter parameter) {
        enter();
        try {
            com.quenvora.kovirel.Parameter p = new com.quenvora.kovirel.Parameter();
            KovirelException.check("QvfpddGetParameter", Qvfpdd.QvfpddGetParameter(handle, parameter.id(), p));
            return p.data;
        } finally {
            leave();
        }
    }

    /**
     * The value of a one-byte parameter, unsigned.
     *
     * @param parameter a parameter of size 1
     * @return 0..255
     * @throws IllegalArgumentException when the parameter is larger
     */
    public int getByte(Parameter parameter) {
        requireByte(parameter);
        return get(parameter)[0] & 0xFF;
    }

    /**
     * Sets a parameter.
     *
     * @param parameter the parameter
     * @param value exactly {@link Parameter#size()} bytes (copied)
     * @throws IllegalArgumentException when the value's size is wrong
     */
    public void set(Parameter parameter, byte[] value) {
        if (value.length != parameter.size()) {
            throw new IllegalArgumentException(parameter + " takes " + parameter.size() + " byte(s), not " + value.length);
        }
        byte[] copy = value.clone();
        enter();
        try {
            KovirelException.check("QvfpddSetParameter", Qvfpdd.QvfpddSetParameter(handle, parameter.id(), copy));
        } finally {
            leave();
        }
    }

    /**
     * Sets a one-byte parameter.
     *
     * @param parameter a parameter of size 1
     * @param value 0..255
     * @throws IllegalArgumentException when the parameter is larger or the value out of range
     */
    public void setByte(Parameter parameter, int value) {
        requireByte(parameter);
        if (value < 0 || value > 255) {
            throw new IllegalArgumentException(parameter + " takes 0..255, not " + value);
        }
        set(parameter, new byte[] {(byte) value});
    }

    /**
     * Closes the reader: cancels a waiting capture, stops a running stream, waits for the calls in
     * flight, closes it in the library and lets the library go when this was the last user. A
     * second close does nothing.
     */
    @Override
    public void close() {
        synchronized (this) {
            if (closed) {
                return;
            }
            closed = true;
        }
        // Calls in flight still hold the read side: cancel until the last one has left, since a
        // cancel that comes before a capture starts waiting is lost on the library.
        boolean locked = false;
        while (!locked) {
            Qvfpdd.QvfpddCaptureCancel(handle);
            try {
                locked = gate.writeLock().tryLock(5, TimeUnit.MILLISECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                gate.writeLock().lock();
                locked = true;
            }
        }
        try {
            if (streaming.getAndSet(false)) {
                Qvfpdd.QvfpddStopStream(handle);
            }
            Qvfpdd.QvfpddClose(handle);
        } finally {
            gate.writeLock().unlock();
            ReaderLibrary.release();
        }
    }

    @Override
    public String toString() {
        return "Reader{" + name + (closed ? ", closed}" : "}");
    }

    private void enter() {
        gate.readLock().lock();
        if (closed) {
            gate.readLock().unlock();
            throw new IllegalStateException("reader " + name + " is closed");
        }
    }

    private void leave() {
        gate.readLock().unlock();
    }

    private void ensureOpen() {
        if (closed) {
            throw new IllegalStateException("reader " + name + " is closed");
        }
    }

    private static void requireByte(Parameter parameter) {
        if (parameter.size() != 1) {
            throw new IllegalArgumentException(parameter + " is " + parameter.size() + " bytes, not one");
        }
    }

    private static int waitMillis(Duration timeout) {
        if (timeout.isNegative()) {
            throw new IllegalArgumentException("negative timeout " + timeout);
        }
        if (timeout.compareTo(FOREVER) >= 0) {
            return WAIT_FOREVER;
        }
        return (int) timeout.toMillis();  // below 2^32 ms: the library reads the bits unsigned
    }

    /** A capture on a pool thread whose cancellation reaches the library. */
    final class AsyncCapture extends CompletableFuture<Image> {
        private static final int PENDING = 0, RUNNING = 1, DONE = 2;
        private final AtomicInteger state = new AtomicInteger(PENDING);
        private final CountDownLatch returned = new CountDownLatch(1);

        /** Waits until the capture thread is out of the library (or never went in). */
        boolean awaitReturn(long timeout, TimeUnit unit) throws InterruptedException {
            return returned.await(timeout, unit);
        }

        void run(ImageFormat format, int wait) {
            if (!state.compareAndSet(PENDING, RUNNING)) {
                returned.countDown();
                return;  // cancelled before it started
            }
            try {
                Image image = capture(format, Duration.ofMillis(wait & 0xFFFFFFFFL));
                complete(image);
            } catch (Throwable e) {
                completeExceptionally(e);
            } finally {
                state.set(DONE);
                returned.countDown();
            }
        }

        @Override
        public boolean cancel(boolean mayInterruptIfRunning) {
            boolean cancelled = super.cancel(mayInterruptIfRunning);
            if (cancelled && !state.compareAndSet(PENDING, DONE) && state.get() == RUNNING) {
                cancelNative();
                if (state.get() == RUNNING) {
                    // The capture may not be waiting yet; cancel again until it has returned.
                    CAPTURES.execute(() -> {
                        while (state.get() == RUNNING) {
                            cancelNative();
                            LockSupport.parkNanos(CANCEL_RETRY_NANOS);
                        }
                    });
                }
            }
            return cancelled;
        }

        private void cancelNative() {
            if (gate.readLock().tryLock()) {
                try {
                    if (!closed) {
                        Qvfpdd.QvfpddCaptureCancel(handle);
                    }
                } finally {
                    gate.readLock().unlock();
                }
            }
        }
    }

    /** The frames of a running stream. */
    private final class Frames implements Iterator<Image> {
        private final ImageFormat format;
        private final IntHolder result = new IntHolder();
        private final IntHolder quality = new IntHolder();
        private volatile boolean stopped;

        Frames(ImageFormat format) {
            this.format = format;
        }

        @Override
        public boolean hasNext() {
            return !stopped && !closed;
        }

        @Override
        public Image next() {
            if (!hasNext()) {
                throw new NoSuchElementException("the stream is stopped");
            }
            enter();
            try {
                while (true) {
                    FidImpl fid = new FidImpl(1);
                    KovirelException.check("QvfpddGetStreamImage", Qvfpdd.QvfpddGetStreamImage(handle, imageSize,
                            format.code(), 0, 0, result, quality, fid));
                    if (fid.m_data != null) {
                        imageSize = fid.m_data.length;
                        return Image.filled(format, fid, "QvfpddGetStreamImage");
                    }
                    // No frame this time: ask again, unless the stream or the reader is closing.
                    if (stopped || closed) {
                        throw new NoSuchElementException("the stream is stopped");
                    }
                }
            } finally {
                leave();
            }
        }

        void stop() {
            if (stopped) {
                return;
            }
            stopped = true;
            gate.readLock().lock();
            try {
                // A closed reader stopped its stream in close().
                if (!closed && streaming.getAndSet(false)) {
                    KovirelException.check("QvfpddStopStream", Qvfpdd.QvfpddStopStream(handle));
                }
            } finally {
                gate.readLock().unlock();
            }
        }
    }
}
