package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class EnrollmentTest {
    static List<Template> impressions;
    static Template other;

    @BeforeAll
    static void templates() {
        impressions = new ArrayList<>();
        for (int k = 2; k <= 5; k++) {
            impressions.add(Fingers.template(1, k));
        }
        other = Fingers.template(2, 0);
    }

    @Test
    void aSessionEnrollsAndClosesOnce() {
        Template enrolled;
        Enrollment session;
        try (Enrollment e = Enrollment.start()) {
            session = e;
            assertFalse(e.add(impressions.get(0)));
            assertFalse(e.add(impressions.get(1)), "two of the three the library needs");
            assertEquals(2, e.added());
            KovirelException early = assertThrows(KovirelException.class, e::template);
            assertEquals(StatusCode.MORE_TEMPLATES, early.statusCode());
            assertEquals("QvmxCreateEnrollmentFmd", early.nativeName());
            assertTrue(e.add(impressions.get(2)), "the third is enough");
            enrolled = e.template();
        }
        assertFalse(session.isOpen());
        session.close();  // a second close is harmless
        assertThrows(IllegalStateException.class, () -> session.add(impressions.get(3)));
        assertThrows(IllegalStateException.class, session::template);
        assertEquals(TemplateFormat.ANSI_378, enrolled.format());
        assertTrue(Matcher.compare(enrolled, Fingers.template(1, 0)) >= MatcherTest.THRESHOLD);
        assertTrue(Matcher.compare(enrolled, other) < MatcherTest.THRESHOLD);
        // The library forgot the session: a new one starts.
        Enrollment.start().close();
    }

    // The library makes the template in the format of the first added; template(format) gives
    // either format, the same minutiae in both.
    @Test
    void theEnrollmentTemplateComesInEitherFormat() {
        for (TemplateFormat added : TemplateFormat.values()) {
            try (Enrollment e = Enrollment.start()) {
                for (Template t : impressions.subList(0, 3)) {
                    e.add(t.convert(added));
                }
                Template enrolled = e.template();
                assertEquals(added, enrolled.format());
                assertEquals(enrolled, e.template(added));
                for (TemplateFormat wanted : TemplateFormat.values()) {
                    Template t = e.template(wanted);
                    assertEquals(wanted, t.format());
                    assertEquals(enrolled.convert(wanted), t);
                    assertEquals(enrolled.views().get(0).minutiaCount(), t.views().get(0).minutiaCount());
                }
            }
        }
    }

    // A session nobody closed is ended once its object is unreachable: a later start succeeds
    // (a bounded number of collections, no sleep).
    @Test
    void anUnreachableSessionIsReleased() {
        startAndForget();
        boolean started = false;
        for (int i = 0; i < 500 && !started; i++) {
            System.gc();
            try {
                Enrollment.start().close();
                started = true;
            } catch (IllegalStateException stillOpen) {
                Thread.yield();  // the cleaner thread runs the release
            }
        }
        assertTrue(started, "the forgotten session still blocks start()");
    }

    private static void startAndForget() {
        Enrollment.start().add(impressions.get(0));
    }

    @Test
    void aSecondSessionThrowsAndTheFirstGoesOn() throws Exception {
        try (Enrollment first = Enrollment.start()) {
            first.add(impressions.get(0));
            ExecutorService pool = Executors.newSingleThreadExecutor();
            try {
                Future<?> second = pool.submit(() -> Enrollment.start());
                Exception e = assertThrows(Exception.class, () -> second.get(10, TimeUnit.SECONDS));
                assertTrue(e.getCause() instanceof IllegalStateException, e.toString());
            } finally {
                pool.shutdownNow();
            }
            first.add(impressions.get(1));
            first.add(impressions.get(2));
            assertTrue(Matcher.compare(first.template(), impressions.get(3)) >= MatcherTest.THRESHOLD);
        }
    }

    // One session fed from several threads at once: every add is taken, the result sound.
    @Test
    void concurrentAddsToOneSession() throws Exception {
        int threads = 4;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try (Enrollment e = Enrollment.start(threads)) {
            CyclicBarrier go = new CyclicBarrier(threads);
            List<Future<?>> adds = new ArrayList<>();
            for (int i = 0; i < threads; i++) {
                Template t = impressions.get(i);
                adds.add(pool.submit(() -> {
                    go.await(10, TimeUnit.SECONDS);
                    e.add(t);
                    return null;
                }));
            }
            for (Future<?> f : adds) {
                f.get(20, TimeUnit.SECONDS);
            }
            assertTrue(Matcher.compare(e.template(), Fingers.template(1, 0)) >= MatcherTest.THRESHOLD);
        } finally {
            pool.shutdownNow();
        }
    }

    @Test
    void refusedTemplatesDoNotCount() {
        try (Enrollment e = Enrollment.start()) {
            KovirelException bad = assertThrows(KovirelException.class, () -> e.add(impressions.get(0), 3));
            assertEquals(StatusCode.NO_VIEW, bad.statusCode());
            e.add(impressions.get(0));
            e.add(impressions.get(1));
            assertEquals(2, e.added(), "the refused one does not count");
            assertEquals(StatusCode.MORE_TEMPLATES, assertThrows(KovirelException.class, e::template).statusCode());
        }
    }
}
