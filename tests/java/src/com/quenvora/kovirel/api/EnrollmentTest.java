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
            e.add(impressions.get(0)).add(impressions.get(1));
            KovirelException early = assertThrows(KovirelException.class, e::template);
            assertEquals(StatusCode.MORE_TEMPLATES, early.statusCode());
            assertEquals("QvmxCreateEnrollmentFmd", early.nativeName());
            e.add(impressions.get(2));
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

    @Test
    void theEnrollmentTemplateHasTheFormatOfTheFirstAdded() {
        try (Enrollment e = Enrollment.start()) {
            for (Template t : impressions.subList(0, 3)) {
                e.add(t.toIso());
            }
            Template enrolled = e.template();
            assertEquals(TemplateFormat.ISO_19794_2, enrolled.format());
            assertEquals(enrolled, e.template(TemplateFormat.ISO_19794_2));
        }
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
            first.add(impressions.get(1)).add(impressions.get(2));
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
            e.add(impressions.get(0)).add(impressions.get(1));
            assertEquals(StatusCode.MORE_TEMPLATES, assertThrows(KovirelException.class, e::template).statusCode());
        }
    }
}
