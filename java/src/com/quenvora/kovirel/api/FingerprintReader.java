package com.quenvora.kovirel.api;

import com.quenvora.kovirel.Capabilities;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.LongHolder;
import com.quenvora.kovirel.jni.Qvfpdd;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.Spliterator;
import java.util.Spliterators;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import java.util.stream.Stream;
import java.util.stream.StreamSupport;

/**
 * An open fingerprint reader. Open it with try-with-resources:
 *
 * <pre>{@code
 * try (FingerprintReader reader = FingerprintReader.open(Readers.list().get(0).name())) {
 *     Image image = reader.capture(ImageFormat.ANSI_381, Duration.ofSeconds(10));
 * }
 * }</pre>
 *
 * <p>The reader library is initialised with the first reader opened (or the first
 * {@link Readers#list()}) and ended when the last is closed; callers never do either.
 *
 * <p>Thread safety: all methods may be called from any thread. Calls may overlap; in particular
 * {@link #cancelCapture()} (and cancelling a {@link #captureAsync} future) ends a capture that
 * another thread is waiting in. One capture (or stream frame) of a reader is in the library at
 * a time: a second one while the first waits there throws {@link StatusCode#BUSY}, unless the
 * first was cancelled, when the second starts once the first has returned. A cancel reaches
 * only the capture it was meant for. {@link #close()} cancels a waiting capture, stops a
 * running stream, waits for the calls in flight to return, then closes the reader; afterwards
 * every method throws {@link IllegalStateException} but {@code close}, {@code cancelCapture}
 * (both do nothing then), {@code name}, {@code isOpen} and {@code toString}.
 *
 * <p>Interrupts: a thread waiting in {@code capture} (or in a stream's {@code next()}) that is
 * interrupted has its capture cancelled in the library and gets
 * {@link CaptureInterruptedException}, its interrupt flag kept set. {@code close} is not
 * interruptible: it completes, and leaves the flag as it was.
 *
 * <p>On Windows, close a reader on the thread that opened it: the module pairs COM
 * initialisation per open and close on the calling thread.
 */
public final class FingerprintReader implements AutoCloseable {
    /** A capture timeout that waits for as long as it takes (until cancelled). */
    public static final Duration FOREVER = Duration.ofMillis(0xFFFFFFFFL);

    private static final int WAIT_FOREVER = 0xFFFFFFFF;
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
    private final CaptureSlot slot;
    private volatile boolean closed;
    private volatile int imageSize;  // the last image's size: the next capture's first buffer

    private FingerprintReader(String name, long handle) {
        this.name = name;
        this.handle = handle;
        this.slot = new CaptureSlot(handle, name);
    }

    /**
     * Opens a reader by name.
     *
     * @param name the reader's name, as {@link ReaderInfo#name()} gives it
     * @return the open reader
     * @throws KovirelException when the library cannot be loaded or cannot open the reader
     */
    public static FingerprintReader open(String name) {
        return open(name, 0);
    }

    /**
     * Opens a reader that {@link Readers#list()} described.
     *
     * @param reader the reader's description
     * @return the open reader
     * @throws KovirelException when the library cannot be loaded or cannot open the reader
     */
    public static FingerprintReader open(ReaderInfo reader) {
        Objects.requireNonNull(reader, "reader");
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
    public static FingerprintReader open(String name, int flags) {
        if (name == null) {
            throw new NullPointerException("name");
        }
        ReaderLibrary.acquire();
        try {
            LongHolder h = new LongHolder();
            KovirelException.check("QvfpddOpen", Qvfpdd.QvfpddOpen(name, flags, h));
            return new FingerprintReader(name, h.value);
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
     * @throws CaptureInterruptedException when the calling thread is interrupted (the flag stays set)
     * @throws KovirelException when the library fails, or {@link StatusCode#BUSY} when another
     *     capture of this reader is in the library
     */
    public Image capture(ImageFormat format, Duration timeout) {
        return capture(format, timeout, 0, 0);
    }

    /**
     * Captures one image. The call waits in the reader library; an interrupt of the calling
     * thread cancels the capture there (within about 10 ms) and throws
     * {@link CaptureInterruptedException} with the thread's interrupt flag kept set, as the
     * JDK's interruptible channels do. A thread already interrupted gets it at once.
     *
     * @param format the image record format wanted
     * @param timeout how long to wait for a finger
     * @param ppi the resolution in pixels per inch (0: the reader's native one)
     * @param fingerPosition the finger position code to write into the record (0 unknown)
     * @return the image
     * @throws NoImageException when no finger came in time or the capture was cancelled
     * @throws CaptureInterruptedException when the calling thread is interrupted (the flag stays set)
     * @throws KovirelException when the library fails, or {@link StatusCode#BUSY} when another
     *     capture of this reader is in the library
     */
    public Image capture(ImageFormat format, Duration timeout, int ppi, int fingerPosition) {
        Objects.requireNonNull(format, "format");
        return capture(format, waitMillis(timeout), ppi, fingerPosition, new CaptureSlot.Call(Thread.currentThread()));
    }

    /** One capture as {@code call}: a cancel of that call ends this capture and no other. */
    Image capture(ImageFormat format, int wait, int ppi, int fingerPosition, CaptureSlot.Call call) {
        enter();
        try {
            if (!slot.enter(call, "QvfpddCapture")) {
                throw new NoImageException("QvfpddCapture", 0, "QvfpddCapture: cancelled before the capture started");
            }
            IntHolder result = new IntHolder(), quality = new IntHolder();
            FidImpl fid = new FidImpl(1);
            int st;
            try {
                st = Qvfpdd.QvfpddCapture(handle, imageSize, format.code(), ppi, fingerPosition, wait, result, quality,
                        fid);
            } finally {
                slot.leave(call);
            }
            KovirelException.check("QvfpddCapture", st);
            if (fid.m_data == null) {
                if (call.caller != null && call.caller.isInterrupted()) {
                    throw new CaptureInterruptedException("QvfpddCapture", true, result.value);
                }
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
     * ({@code cancel(true)} or {@code cancel(false)}) cancels this capture in the reader library
     * (and no other: a capture started after it is never ended by that cancel) and completes the
     * future at once; the capture thread returns as soon as the library lets it.
     *
     * @param format the image record format wanted
     * @param timeout how long to wait for a finger
     * @return the future image; it completes exceptionally with {@link NoImageException} or
     *     {@link KovirelException} as {@link #capture(ImageFormat, Duration)} would throw
     */
    public CompletableFuture<Image> captureAsync(ImageFormat format, Duration timeout) {
        Objects.requireNonNull(format, "format");
        int wait = waitMillis(timeout);
        ensureOpen();
        AsyncCapture f = new AsyncCapture(this, format, wait);
        CAPTURES.execute(f::run);
        return f;
    }

    /**
     * Ends the capture (or stream frame) of this reader that is in the reader library, whichever
     * thread waits in it; it throws {@link NoImageException} there. Harmless when none is, and
     * after close (it does nothing then).
     */
    public void cancelCapture() {
        slot.cancelHolder();
    }

    /** The slot of the capture in the library, for the layer's futures and frames. */
    CaptureSlot slot() {
        return slot;
    }

    /**
     * Starts the reader's stream and gives its frames, one image each. Close the stream (use
     * try-with-resources) to stop the reader streaming; closing the reader stops it too.
     *
     * <pre>{@code
     * try (Stream<Image> frames = reader.stream(ImageFormat.ISO_19794_4)) {
     *     Image best = frames.limit(10).max(Comparator.comparingInt(i -> i.views().get(0).quality0to100())).get();
     * }
     * }</pre>
     *
     * @param format the image record format of the frames
     * @return an endless, ordered stream; its iterator's {@code next()} waits for the next frame
     *     (an interrupt of the waiting thread ends that wait with {@link CaptureInterruptedException})
     * @throws KovirelException when the reader cannot stream (for example one is running already)
     */
    public Stream<Image> stream(ImageFormat format) {
        Objects.requireNonNull(format, "format");
        enter();
        try {
            KovirelException.check("QvfpddStartStream", Qvfpdd.QvfpddStartStream(handle));
            streaming.set(true);
        } finally {
            leave();
        }
        Frames frames = new Frames(this, format);
        return StreamSupport.stream(Spliterators.spliteratorUnknownSize(frames, Spliterator.ORDERED | Spliterator.NONNULL),
                false).onClose(frames::stop);
    }

    /** The next stream frame: null when the library had none this time (the caller asks again). */
    Image frame(ImageFormat format, CaptureSlot.Call call, IntHolder result, IntHolder quality) {
        if (!slot.enter(call, "QvfpddGetStreamImage")) {
            return null;
        }
        FidImpl fid = new FidImpl(1);
        int st;
        try {
            st = Qvfpdd.QvfpddGetStreamImage(handle, imageSize, format.code(), 0, 0, result, quality, fid);
        } finally {
            slot.leave(call);
        }
        KovirelException.check("QvfpddGetStreamImage", st);
        if (fid.m_data == null) {
            if (call.caller != null && call.caller.isInterrupted()) {
                throw new CaptureInterruptedException("QvfpddGetStreamImage", true, result.value);
            }
            return null;
        }
        imageSize = fid.m_data.length;
        return Image.filled(format, fid, "QvfpddGetStreamImage");
    }

    /** Stops the stream the frames came from, unless the reader's close did. */
    void stopStream() {
        gate.readLock().lock();
        try {
            if (!closed && streaming.getAndSet(false)) {
                KovirelException.check("QvfpddStopStream", Qvfpdd.QvfpddStopStream(handle));
            }
        } finally {
            gate.readLock().unlock();
        }
    }

    /**
     * The value of a parameter.
     *
     * @param parameter the parameter
     * @return a new array of {@link ReaderParameter#size()} bytes
     */
    public byte[] get(ReaderParameter parameter) {
        Objects.requireNonNull(parameter, "parameter");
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
    public int getByte(ReaderParameter parameter) {
        requireByte(parameter);
        return get(parameter)[0] & 0xFF;
    }

    /**
     * Sets a parameter.
     *
     * @param parameter the parameter
     * @param value exactly {@link ReaderParameter#size()} bytes (copied)
     * @throws IllegalArgumentException when the value's size is wrong
     */
    public void set(ReaderParameter parameter, byte[] value) {
        Objects.requireNonNull(parameter, "parameter");
        Objects.requireNonNull(value, "value");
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
    public void setByte(ReaderParameter parameter, int value) {
        requireByte(parameter);
        if (value < 0 || value > 255) {
            throw new IllegalArgumentException(parameter + " takes 0..255, not " + value);
        }
        set(parameter, new byte[] {(byte) value});
    }

    /**
     * Closes the reader: cancels the capture in the library (until it has returned), stops a
     * running stream, waits for the calls in flight, closes it in the library and lets the
     * library go when this was the last user. It completes whatever the calling thread's
     * interrupt state, and leaves that state as it found it. A second close does nothing.
     */
    @Override
    public void close() {
        synchronized (this) {
            if (closed) {
                return;
            }
            closed = true;
        }
        // No call enters the library from now on; the one there is cancelled until it returns.
        slot.close();
        gate.writeLock().lock();  // not interruptible: the calls in flight return, cancelled
        try {
            if (streaming.getAndSet(false)) {
                Qvfpdd.QvfpddStopStream(handle);
            }
            Qvfpdd.QvfpddClose(handle);
        } finally {
            slot.closed();
            gate.writeLock().unlock();
            ReaderLibrary.release();
        }
    }

    @Override
    public String toString() {
        return "FingerprintReader{" + name + (closed ? ", closed}" : "}");
    }

    void enter() {
        gate.readLock().lock();
        if (closed) {
            gate.readLock().unlock();
            throw new IllegalStateException("reader " + name + " is closed");
        }
    }

    void leave() {
        gate.readLock().unlock();
    }

    boolean isClosed() {
        return closed;
    }

    void ensureOpen() {
        if (closed) {
            throw new IllegalStateException("reader " + name + " is closed");
        }
    }

    private static void requireByte(ReaderParameter parameter) {
        Objects.requireNonNull(parameter, "parameter");
        if (parameter.size() != 1) {
            throw new IllegalArgumentException(parameter + " is " + parameter.size() + " bytes, not one");
        }
    }

    private static int waitMillis(Duration timeout) {
        Objects.requireNonNull(timeout, "timeout");
        if (timeout.isNegative()) {
            throw new IllegalArgumentException("negative timeout " + timeout);
        }
        if (timeout.compareTo(FOREVER) >= 0) {
            return WAIT_FOREVER;
        }
        return (int) timeout.toMillis();  // below 2^32 ms: the library reads the bits unsigned
    }
}
