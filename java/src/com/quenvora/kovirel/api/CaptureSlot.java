package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvfpdd;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.locks.LockSupport;

/**
 * The one capture (or stream frame) of a reader that is in the reader library, and the cancels
 * meant for it.
 *
 * <p>The library's cancel ends whatever waits on the reader when it comes, and is lost when
 * nothing waits yet. So a cancel names its call: it reaches the library only while that call
 * holds the slot, and is repeated until that call has left. A call arriving while a cancelled
 * one still holds the slot waits for it to leave, so no repeat meant for one call ends the next;
 * a call arriving while a live one holds it is refused as the library refuses a clashing capture.
 *
 * <p>One watcher thread for the process repeats cancels and cancels the call of a thread that
 * was interrupted while it waits in the library (a thread in a native does not see its
 * interrupt). It polls only while a slot is held by a cancelled call or by one that an
 * interrupt cancels, and sleeps otherwise.
 */
final class CaptureSlot {
    /** One capture or stream frame. */
    static final class Call {
        /** The thread whose interrupt cancels the call; null when none does (the layer's own threads). */
        final Thread caller;
        private boolean cancelled;  // guarded by the slot

        Call(Thread caller) {
            this.caller = caller;
        }
    }

    private static final long REPEAT_NANOS = TimeUnit.MILLISECONDS.toNanos(2);
    private static final long POLL_NANOS = TimeUnit.MILLISECONDS.toNanos(10);
    private static final Set<CaptureSlot> OPEN = ConcurrentHashMap.newKeySet();
    private static volatile boolean watcherIdle = true;
    private static final Thread WATCHER = new Thread(CaptureSlot::watch, "qvkovirel-capture-watcher");

    static {
        WATCHER.setDaemon(true);
        WATCHER.start();
    }

    private final long handle;
    private final String reader;
    private volatile Call holder;  // written under the slot's monitor
    private volatile boolean closing;

    CaptureSlot(long handle, String reader) {
        this.handle = handle;
        this.reader = reader;
        OPEN.add(this);
    }

    /**
     * Takes the slot for a call about to enter the library.
     *
     * @return false when the call was cancelled before it got there
     * @throws IllegalStateException when the reader is closing
     * @throws KovirelException BUSY when another live call holds the slot
     * @throws CaptureInterruptedException when the caller is interrupted before the library is called
     */
    boolean enter(Call call, String nativeName) {
        synchronized (this) {
            while (true) {
                if (closing) {
                    throw new IllegalStateException("reader " + reader + " is closed");
                }
                if (call.caller != null && call.caller.isInterrupted()) {
                    throw new CaptureInterruptedException(nativeName, false);
                }
                if (call.cancelled) {
                    return false;
                }
                Call h = holder;
                if (h == null) {
                    break;
                }
                if (!h.cancelled) {
                    throw new KovirelException(nativeName, StatusCode.BUSY.code());
                }
                try {
                    wait();  // the cancelled call leaves soon: its cancel is repeated until it does
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                    throw new CaptureInterruptedException(nativeName, false);
                }
            }
            holder = call;
        }
        // A call that no interrupt cancels needs the watcher only once cancelled, and cancel wakes it then.
        if (call.caller != null && watcherIdle) {
            wakeWatcher();
        }
        return true;
    }

    /** Gives the slot back once the call has returned from the library. */
    void leave(Call call) {
        synchronized (this) {
            if (holder == call) {
                holder = null;
                notifyAll();
            }
        }
    }

    /** Cancels one call: in the library now if it holds the slot, and again until it has left; otherwise before it gets there. */
    void cancel(Call call) {
        synchronized (this) {
            call.cancelled = true;
            if (holder == call) {
                Qvfpdd.QvfpddCaptureCancel(handle);
                wakeWatcher();
            }
        }
    }

    /** Cancels the call that holds the slot, if any. */
    void cancelHolder() {
        synchronized (this) {
            Call h = holder;
            if (h != null) {
                cancel(h);
            }
        }
    }

    /**
     * The reader closes: no call enters any more, and the one in the library is cancelled until it
     * leaves. The handle stays valid until every call in flight has returned.
     */
    void close() {
        synchronized (this) {
            closing = true;
            notifyAll();
            cancelHolder();
        }
    }

    /** The reader is closed in the library: the watcher forgets it. */
    void closed() {
        OPEN.remove(this);
    }

    // While a call holds the slot its handle is open: the caller holds the reader's gate.
    private synchronized int poll() {
        Call h = holder;
        if (h == null) {
            return 0;
        }
        if (!h.cancelled && h.caller != null && h.caller.isInterrupted()) {
            h.cancelled = true;
        }
        if (h.cancelled) {
            Qvfpdd.QvfpddCaptureCancel(handle);
            return 2;
        }
        return h.caller != null ? 1 : 0;
    }

    /** Whether the watcher has work for this slot: a call that is cancelled, or that an interrupt cancels. */
    private synchronized boolean watched() {
        Call h = holder;
        return h != null && (h.cancelled || h.caller != null);
    }

    private static void wakeWatcher() {
        watcherIdle = false;
        LockSupport.unpark(WATCHER);
    }

    private static void watch() {
        while (true) {
            int most = 0;
            for (CaptureSlot s : OPEN) {
                most = Math.max(most, s.poll());
            }
            if (most == 0) {
                // Idle, then look once more: a call that took its slot before the flag was set woke nobody.
                watcherIdle = true;
                for (CaptureSlot s : OPEN) {
                    if (s.watched()) {
                        watcherIdle = false;
                        break;
                    }
                }
                if (watcherIdle) {
                    LockSupport.park(CaptureSlot.class);
                }
                continue;
            }
            LockSupport.parkNanos(CaptureSlot.class, most == 2 ? REPEAT_NANOS : POLL_NANOS);
        }
    }
}
