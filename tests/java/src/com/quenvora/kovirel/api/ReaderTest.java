package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CancellationException;
import java.util.concurrent.CompletableFuture;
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
        Reader kept;
        try (Reader r = Reader.open(PRESENT); Reader w = Reader.open(Readers.list().get(1))) {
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
        assertThrows(IllegalStateException.class, () -> kept.getByte(Parameter.LED_BRIGHTNESS));
    }

    @Test
    void anUnknownReaderThrowsAndHoldsNothing() {
        KovirelException e = assertThrows(KovirelException.class, () -> Reader.open("No Such Reader"));
        assertEquals("QvfpddOpen", e.nativeName());
        assertEquals(StatusCode.NO_DEVICE, e.statusCode());
    }

    @Test
    void capabilitiesAndStateAreRecords() {
        try (Reader r = Reader.open(PRESENT)) {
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
        try (Reader r = Reader.open(PRESENT)) {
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
        try (Reader w = Reader.open(WAITING)) {
            NoImageException e = assertThrows(NoImageException.class,
                    () -> w.capture(ImageFormat.ANSI_381, Duration.ZERO));
            assertEquals(2, e.result());
            assertEquals("QvfpddCapture", e.nativeName());
            assertThrows(IllegalArgumentException.class, () -> w.capture(ImageFormat.ANSI_381, Duration.ofMillis(-1)));
        }
    }

    @Test
    void asyncCaptureCompletesWithTheImage() throws Exception {
        try (Reader r = Reader.open(PRESENT)) {
            Image image = r.captureAsync(ImageFormat.ISO_19794_4, TEN_SECONDS).get(20, TimeUnit.SECONDS);
            assertEquals(ImageFormat.ISO_19794_4, image.format());
        }
    }

    // Cancelling the future reaches the library: the capture thread returns, however soon after
    // the start the cancel comes (before or while the library waits).
    @Test
    void cancellingTheFutureEndsTheWaitingCapture() throws Exception {
        try (Reader w = Reader.open(WAITING)) {
            for (int i = 0; i < 20; i++) {
                CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, Reader.FOREVER);
                if (i % 2 == 1) {
                    awaitWaitingCapture(w);
                }
                assertTrue(f.cancel(true));
                assertTrue(f.isCancelled());
                assertThrows(CancellationException.class, f::join);
                assertTrue(((Reader.AsyncCapture) f).awaitReturn(10, TimeUnit.SECONDS), "the capture never returned");
            }
            assertNotEquals(1, w.state().status(), "no capture waits any more");
        }
    }

    /** Until the reader says a capture waits (the stand-in's status word 1); ten seconds at most. */
    static void awaitWaitingCapture(Reader w) {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(10);
        while (w.state().status() != 1) {
            assertTrue(System.nanoTime() < deadline, "the capture never started waiting");
            Thread.onSpinWait();
        }
    }

    @Test
    void closeEndsACaptureWaitingOnAnotherThread() throws Exception {
        Reader w = Reader.open(WAITING);
        CompletableFuture<Image> f = w.captureAsync(ImageFormat.ANSI_381, Reader.FOREVER);
        awaitWaitingCapture(w);
        CompletableFuture.runAsync(w::close).get(10, TimeUnit.SECONDS);
        ExecutionException e = assertThrows(ExecutionException.class, () -> f.get(10, TimeUnit.SECONDS));
        assertTrue(e.getCause() instanceof KovirelException, e.toString());
    }

    @Test
    void closingTheStreamStopsTheReaderStreaming() {
        try (Reader r = Reader.open(PRESENT)) {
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
        Reader r = Reader.open(PRESENT);
        Stream<Image> frames = r.stream(ImageFormat.ANSI_381);
        r.close();
        frames.close();  // after the reader's close: nothing left to stop, and no error
        try (Reader again = Reader.open(PRESENT); Stream<Image> s = again.stream(ImageFormat.ANSI_381)) {
            assertEquals(ImageFormat.ANSI_381, s.findFirst().get().format());
        }
    }

    @ParameterizedTest
    @EnumSource(value = Parameter.class, names = {"SENSITIVITY", "LED_BRIGHTNESS", "LIVENESS_CHECK", "TEST_MODE"})
    void oneByteParameters(Parameter p) {
        try (Reader r = Reader.open(PRESENT)) {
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
        try (Reader r = Reader.open(PRESENT)) {
            r.setByte(Parameter.LED_BRIGHTNESS, 200);
            assertEquals(200, r.getByte(Parameter.LED_BRIGHTNESS));
            assertEquals(16, r.get(Parameter.UNIQUE_ID).length);
            assertThrows(IllegalArgumentException.class, () -> r.getByte(Parameter.UNIQUE_ID));
            assertThrows(IllegalArgumentException.class, () -> r.set(Parameter.UNIQUE_ID, new byte[15]));
            KovirelException e = assertThrows(KovirelException.class, () -> r.setByte(Parameter.SENSITIVITY, 42));
            assertEquals("QvfpddSetParameter", e.nativeName());
            assertEquals(Parameter.UNIQUE_ID, Parameter.of(0x0302));
            assertThrows(IllegalArgumentException.class, () -> Parameter.of(0x0101));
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
                        try (Reader r = Reader.open(me % 2 == 0 ? PRESENT : WAITING)) {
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
