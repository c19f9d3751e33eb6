package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;

// Over the stand-in reader library with the readers of tests/java/readers.conf (QVFPDD_CONFIG).
class ReaderTest {
    static final String PRESENT = "Present Reader";
    static final String WAITING = "Waiting Reader";
    static final Duration TEN_SECONDS = Duration.ofSeconds(10);
    static final int STATUS_STREAMING = 2;

    @AfterEach
    void everyReaderWasLetGo() {
        assertEquals(0, ReaderLibrary.users(), "the reader library is still held");
    }

    @Test
    void listDescribesTheConfiguredReaders() {
        List<ReaderInfo> readers = Readers.list();
        assertEquals(List.of(PRESENT, WAITING), readers.stream().map(ReaderInfo::name).collect(Collectors.toList()));
        ReaderInfo p = readers.get(0);
        assertEquals("SER-P", p.serialNumber());
        assertEquals("Quenvora", p.vendorName());
        assertEquals("FS-500", p.productName());
        assertEquals(0x2E1A, p.vendorId());
        assertEquals(0x0500, p.productId());
        assertEquals(new ReaderInfo.Version(1, 2, 3), p.hardware());
        assertEquals("3.1.4", p.firmware().toString());
        assertEquals(7, p.code1448());
        assertEquals(1, p.code1444());
        assertThrows(UnsupportedOperationException.class, () -> readers.remove(0));
    }

    @Test
    void tryWithResourcesClosesAndUseAfterCloseThrows() {
        FingerprintReader kept;
        try (FingerprintReader r = FingerprintReader.open(PRESENT); FingerprintReader w = FingerprintReader.open(Readers.list().get(1))) {
            kept = r;
            assertTrue(r.isOpen() && w.isOpen());
            assertEquals(2, ReaderLibrary.users());
        }
        assertFalse(kept.isOpen());
        kept.close();  // a second close is harmless
        assertThrows(IllegalStateException.class, kept::capabilities);
        assertThrows(IllegalStateException.class, () -> kept.capture(ImageFormat.ANSI_381, TEN_SECONDS));
        assertThrows(IllegalStateException.class, () -> kept.captureAsync(ImageFormat.ANSI_381, TEN_SECONDS));
        assertThrows(IllegalStateException.class, () -> kept.stream(ImageFormat.ANSI_381));
        assertThrows(IllegalStateException.class, () -> kept.getByte(ReaderParameter.LED_BRIGHTNESS));
        // What still answers after close: a cancel (nothing to cancel) and the reader's own name.
        kept.cancelCapture();
        assertEquals(PRESENT, kept.name());
        assertTrue(kept.toString().contains("closed"), kept.toString());
    }

    // Null arguments throw before anything starts: a refused stream(null) leaves the reader not
    // streaming, so the next stream() starts.
    @Test
    void nullArgumentsThrowBeforeAnythingStarts() {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            List<org.junit.jupiter.api.function.Executable> calls = List.of(
                    () -> r.stream(null),
                    () -> r.capture(null, TEN_SECONDS),
                    () -> r.capture(ImageFormat.ANSI_381, null),
                    () -> r.captureAsync(null, TEN_SECONDS),
                    () -> r.captureAsync(ImageFormat.ANSI_381, null),
                    () -> r.get(null),
                    () -> r.getByte(null),
                    () -> r.set(ReaderParameter.LED_BRIGHTNESS, null),
                    () -> r.set(null, new byte[1]),
                    () -> r.setByte(null, 1),
                    () -> FingerprintReader.open((String) null),
                    () -> FingerprintReader.open((ReaderInfo) null));
            for (int i = 0; i < calls.size(); i++) {
                assertThrows(NullPointerException.class, calls.get(i), "call " + i);
            }
            assertNotEquals(STATUS_STREAMING, r.state().status());
            try (Stream<Image> frames = r.stream(ImageFormat.ANSI_381)) {
                assertEquals(ImageFormat.ANSI_381, frames.findFirst().get().format());
            }
        }
    }

    @Test
    void anUnknownReaderThrowsAndHoldsNothing() {
        KovirelException e = assertThrows(KovirelException.class, () -> FingerprintReader.open("No Such Reader"));
        assertEquals("QvfpddOpen", e.nativeName());
        assertEquals(StatusCode.NO_DEVICE, e.statusCode());
    }

    @Test
    void capabilitiesAndStateAreRecords() {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            ReaderCapabilities c = r.capabilities();
            assertTrue(c.canCapture() && c.canStream() && c.hasCalibration());
            assertFalse(c.canMatch());
            assertEquals(List.of(500, 1000), c.resolutions());
            assertEquals(c, r.capabilities());
            ReaderState s = r.state();
            assertTrue(s.fingerDetected());
            assertArrayEquals(new byte[] {0x51, 0x56, 0x05, 0x00}, s.vendorData());
            assertEquals(s, r.state());
            r.calibrate();
            r.reset();
        }
    }

    @ParameterizedTest
    @EnumSource(ImageFormat.class)
    void captureGivesAnImageOfTheFingerOnTheReader(ImageFormat format) {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            Image first = r.capture(format, TEN_SECONDS);
            assertEquals(format, first.format());
            assertEquals(300, first.views().get(0).width());
            assertEquals(400, first.views().get(0).height());
            Image second = r.capture(format, TEN_SECONDS, 1000, 2);
            assertEquals(600, second.views().get(0).width(), "twice the resolution, twice the size");
            assertEquals(2, second.views().get(0).fingerPosition());
            Image third = r.capture(format, TEN_SECONDS);
            assertNotEquals(first, third, "a new impression each time");
            assertTrue(Matcher.compare(Template.extract(first), Template.extract(third)) >= MatcherTest.THRESHOLD);
        }
    }

    @Test
    void aCaptureWithNoFingerInTimeHasNoImage() {
        try (FingerprintReader w = FingerprintReader.open(WAITING)) {
            NoImageException e = assertThrows(NoImageException.class,
                    () -> w.capture(ImageFormat.ANSI_381, Duration.ZERO));
            assertEquals(2, e.result());
            assertEquals("QvfpddCapture", e.nativeName());
            assertThrows(IllegalArgumentException.class, () -> w.capture(ImageFormat.ANSI_381, Duration.ofMillis(-1)));
        }
    }

    @Test
    void asyncCaptureCompletesWithTheImage() throws Exception {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            Image image = r.captureAsync(ImageFormat.ISO_19794_4, TEN_SECONDS).get(20, TimeUnit.SECONDS);
            assertEquals(ImageFormat.ISO_19794_4, image.format());
        }
    }

    // Cancelling the future reaches the library: the capture thread returns, however soon after
    // the start the cancel comes (before or while the library waits).
    @Test
    void cancellingTheFutureEndsTheWaitingCapture() throws Exception {
        try (FingerprintReader w = FingerprintReader.open(WAITING)) {
            for (int i = 0; i < 20; i++) {
                CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
                if (i % 2 == 1) {
                    awaitWaitingCapture(w);
                }
                assertTrue(f.cancel(true));
                assertTrue(f.isCancelled());
                assertThrows(CancellationException.class, f::join);
                assertTrue(((AsyncCapture) f).awaitReturn(10, TimeUnit.SECONDS), "the capture never returned");
            }
            assertNotEquals(1, w.state().status(), "no capture waits any more");
        }
    }

    // A cancel belongs to its capture: the next capture, started right after the cancel (before
    // or after the cancelled one began waiting), runs its own course and times out with no
    // finger (result 2) instead of ending cancelled (result 1) by a cancel meant for the first.
    @Test
    void aCancelNeverEndsTheNextCapture() throws Exception {
        try (FingerprintReader w = FingerprintReader.open(WAITING)) {
            for (int i = 0; i < 12; i++) {
                CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
                if (i % 2 == 1) {
                    awaitWaitingCapture(w);
                }
                assertFalse(f.isDone(), "ended before its own cancel");
                assertTrue(f.cancel(true));
                CompletableFuture<Image> g = w.captureAsync(ImageFormat.ANSI_381, Duration.ofMillis(150));
                ExecutionException e = assertThrows(ExecutionException.class, () -> g.get(20, TimeUnit.SECONDS));
                NoImageException none = assertInstanceOf(NoImageException.class, e.getCause());
                assertEquals(2, none.result(), "round " + i + ": " + none.getMessage());
                assertTrue(((AsyncCapture) f).awaitReturn(10, TimeUnit.SECONDS), "the cancelled capture never returned");
            }
            // The same with cancelCapture: it ends the capture in the library, and that one only.
            CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
            awaitWaitingCapture(w);
            w.cancelCapture();
            ExecutionException e = assertThrows(ExecutionException.class, () -> f.get(20, TimeUnit.SECONDS));
            assertEquals(1, assertInstanceOf(NoImageException.class, e.getCause()).result());
            NoImageException next = assertThrows(NoImageException.class,
                    () -> w.capture(ImageFormat.ANSI_381, Duration.ofMillis(50)));
            assertEquals(2, next.result());
        }
    }

    // One capture of a reader is in the library at a time: a second one while the first waits
    // is refused (BUSY), and starts normally once the first has been cancelled.
    @Test
    void aSecondCaptureWhileOneWaitsIsBusy() throws Exception {
        try (FingerprintReader w = FingerprintReader.open(WAITING)) {
            CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
            awaitWaitingCapture(w);
            KovirelException busy = assertThrows(KovirelException.class,
                    () -> w.capture(ImageFormat.ANSI_381, Duration.ofMillis(50)));
            assertEquals(StatusCode.BUSY, busy.statusCode());
            assertFalse(f.isDone());
            f.cancel(false);
            assertEquals(2, assertThrows(NoImageException.class,
                    () -> w.capture(ImageFormat.ANSI_381, Duration.ofMillis(50))).result());
        }
    }

    // An interrupt is answered as the JDK's interruptible calls answer it: the waiting capture is
    // cancelled in the library, CaptureInterruptedException is thrown, the flag stays set; a
    // thread interrupted before it calls gets the exception at once, with no capture made.
    @Test
    void anInterruptCancelsTheCaptureAndKeepsTheFlag() throws Exception {
        try (FingerprintReader w = FingerprintReader.open(WAITING); FingerprintReader r = FingerprintReader.open(PRESENT)) {
            CompletableFuture<Object[]> outcome = new CompletableFuture<>();
            Thread t = new Thread(() -> {
                try {
                    w.capture(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
                    outcome.complete(new Object[] {null, Thread.currentThread().isInterrupted()});
                } catch (Throwable e) {
                    outcome.complete(new Object[] {e, Thread.currentThread().isInterrupted()});
                }
            });
            t.start();
            awaitWaitingCapture(w);
            t.interrupt();
            Object[] o = outcome.get(20, TimeUnit.SECONDS);
            CaptureInterruptedException e = assertInstanceOf(CaptureInterruptedException.class, o[0]);
            assertTrue(e.started());
            assertEquals(1, e.result(), "cancelled in the library");
            assertEquals(true, o[1], "the interrupt flag is kept");
            t.join(TimeUnit.SECONDS.toMillis(20));
            assertNotEquals(1, w.state().status(), "no capture waits any more");

            // Already interrupted: at once, on a reader with a finger present too, for a stream frame as well.
            try (Stream<Image> frames = r.stream(ImageFormat.ANSI_381)) {
                java.util.Iterator<Image> it = frames.iterator();
                for (org.junit.jupiter.api.function.Executable call : List.<org.junit.jupiter.api.function.Executable>of(
                        () -> w.capture(ImageFormat.ANSI_381, FingerprintReader.FOREVER), it::next)) {
                    Thread.currentThread().interrupt();
                    try {
                        assertFalse(assertThrows(CaptureInterruptedException.class, call).started());
                    } finally {
                        assertTrue(Thread.interrupted(), "the flag is kept");
                    }
                }
                assertEquals(ImageFormat.ANSI_381, it.next().format(), "the stream goes on once the flag is cleared");
            }
        }
    }

    /** Until the reader says a capture waits (the stand-in's status word 1); ten seconds at most. */
    static void awaitWaitingCapture(FingerprintReader w) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (w.state().status() != 1) {
            assertTrue(System.nanoTime() < deadline, "the capture never started waiting");
            Thread.onSpinWait();
        }
    }

    @Test
    void closeEndsACaptureWaitingOnAnotherThread() throws Exception {
        FingerprintReader w = FingerprintReader.open(WAITING);
        CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
        awaitWaitingCapture(w);
        CompletableFuture.runAsync(w::close).get(10, TimeUnit.SECONDS);
        ExecutionException e = assertThrows(ExecutionException.class, () -> f.get(10, TimeUnit.SECONDS));
        assertTrue(e.getCause() instanceof KovirelException, e.toString());
    }

    // Close completes on a thread whose interrupt flag is set, while another thread's capture
    // is starting, and keeps the flag; a cancel from a third thread meanwhile returns too.
    @Test
    void closeOnAnInterruptedThreadCompletesAndKeepsTheFlag() throws Exception {
        ExecutorService pool = Executors.newFixedThreadPool(3);
        try {
            for (int i = 0; i < 30; i++) {
                FingerprintReader w = FingerprintReader.open(WAITING);
                CountDownLatch go = new CountDownLatch(1);
                Future<Throwable> capture = pool.submit(() -> {
                    go.countDown();
                    try {
                        w.capture(ImageFormat.ANSI_381, FingerprintReader.FOREVER);
                        return null;
                    } catch (RuntimeException e) {
                        return e;
                    }
                });
                assertTrue(go.await(20, TimeUnit.SECONDS));
                if (i % 2 == 1) {
                    awaitWaitingCapture(w);
                }
                Future<Boolean> close = pool.submit(() -> {
                    Thread.currentThread().interrupt();
                    w.close();
                    return Thread.interrupted();
                });
                Future<?> cancel = pool.submit(w::cancelCapture);
                assertTrue(close.get(20, TimeUnit.SECONDS), "round " + i + ": the interrupt flag was lost");
                cancel.get(20, TimeUnit.SECONDS);
                Throwable ended = capture.get(20, TimeUnit.SECONDS);
                assertTrue(ended instanceof NoImageException || ended instanceof IllegalStateException,
                        "round " + i + ": " + ended);
                assertFalse(w.isOpen());
            }
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void closingTheStreamStopsTheReaderStreaming() {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            try (Stream<Image> frames = r.stream(ImageFormat.ISO_19794_4)) {
                assertEquals(STATUS_STREAMING, r.state().status());
                List<Image> three = frames.limit(3).collect(Collectors.toList());
                assertEquals(3, three.size());
                three.forEach(i -> assertEquals(ImageFormat.ISO_19794_4, i.format()));
                KovirelException busy = assertThrows(KovirelException.class, () -> r.stream(ImageFormat.ANSI_381));
                assertEquals(StatusCode.BUSY, busy.statusCode());
            }
            assertNotEquals(STATUS_STREAMING, r.state().status());
            Stream<Image> again = r.stream(ImageFormat.ANSI_381);
            java.util.Iterator<Image> it = again.iterator();
            assertEquals(ImageFormat.ANSI_381, it.next().format());
            again.close();
            again.close();  // a second close is harmless
            assertFalse(it.hasNext());
            assertThrows(java.util.NoSuchElementException.class, it::next);
        }
    }

    @Test
    void closingTheReaderStopsItsStream() {
        FingerprintReader r = FingerprintReader.open(PRESENT);
        Stream<Image> frames = r.stream(ImageFormat.ANSI_381);
        r.close();
        frames.close();  // after the reader's close: nothing left to stop, and no error
        try (FingerprintReader again = FingerprintReader.open(PRESENT); Stream<Image> s = again.stream(ImageFormat.ANSI_381)) {
            assertEquals(ImageFormat.ANSI_381, s.findFirst().get().format());
        }
    }

    @ParameterizedTest
    @EnumSource(value = ReaderParameter.class, names = {"SENSITIVITY", "LED_BRIGHTNESS", "LIVENESS_CHECK", "TEST_MODE"})
    void oneByteParameters(ReaderParameter p) {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            r.setByte(p, 1);
            assertEquals(1, r.getByte(p));
            assertArrayEquals(new byte[] {1}, r.get(p));
            assertThrows(IllegalArgumentException.class, () -> r.set(p, new byte[2]));
            assertThrows(IllegalArgumentException.class, () -> r.setByte(p, 256));
            r.reset();
        }
    }

    @Test
    void parametersAreTypedBySize() {
        try (FingerprintReader r = FingerprintReader.open(PRESENT)) {
            r.setByte(ReaderParameter.LED_BRIGHTNESS, 200);
            assertEquals(200, r.getByte(ReaderParameter.LED_BRIGHTNESS));
            assertEquals(16, r.get(ReaderParameter.UNIQUE_ID).length);
            assertThrows(IllegalArgumentException.class, () -> r.getByte(ReaderParameter.UNIQUE_ID));
            assertThrows(IllegalArgumentException.class, () -> r.set(ReaderParameter.UNIQUE_ID, new byte[15]));
            KovirelException e = assertThrows(KovirelException.class, () -> r.setByte(ReaderParameter.SENSITIVITY, 42));
            assertEquals("QvfpddSetParameter", e.nativeName());
            assertEquals(ReaderParameter.UNIQUE_ID, ReaderParameter.of(0x0302));
            assertThrows(IllegalArgumentException.class, () -> ReaderParameter.of(0x0101));
            r.reset();
        }
    }

    // Init and exit are counted behind open and close: eight threads opening, listing, capturing
    // and closing at once never see the library half started or ended under them.
    @Test
    void concurrentOpenListAndCloseShareOneInitialisation() throws Exception {
        int threads = 8;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            CyclicBarrier go = new CyclicBarrier(threads);
            List<Future<?>> runs = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                int me = t;
                runs.add(pool.submit(() -> {
                    go.await(10, TimeUnit.SECONDS);
                    for (int i = 0; i < 15; i++) {
                        assertEquals(2, Readers.list().size());
                        try (FingerprintReader r = FingerprintReader.open(me % 2 == 0 ? PRESENT : WAITING)) {
                            r.state();
                            if (me % 2 == 0 && i % 5 == 0) {
                                r.capture(ImageFormat.ANSI_381, TEN_SECONDS);
                            }
                        }
                    }
                    return null;
                }));
            }
            for (Future<?> f : runs) {
                f.get(60, TimeUnit.SECONDS);
            }
        } finally {
            pool.shutdownNow();
        }
    }
}
