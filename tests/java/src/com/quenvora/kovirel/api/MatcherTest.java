package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

class MatcherTest {
    static final int THRESHOLD = 320;
    static Template probe;
    static List<Template> gallery;
    static final int MATE = 3;

    @BeforeAll
    static void gallery() {
        probe = Fingers.template(1, 1);
        gallery = new ArrayList<>();
        for (int i = 0; i < 6; i++) {
            gallery.add(i == MATE ? Fingers.template(1, 0) : Fingers.template(40 + i, 0));
        }
    }

    @Test
    void mateScoresAboveStrangers() {
        int mate = Matcher.compare(probe, gallery.get(MATE));
        int stranger = Matcher.compare(probe, gallery.get(0));
        assertTrue(mate >= THRESHOLD && stranger < THRESHOLD, mate + " / " + stranger);
        assertEquals(mate, Matcher.compare(gallery.get(MATE), 0, probe, 0));
    }

    @Test
    void identifyRanksTheMateFirstWithItsScore() {
        List<Match> matches = Matcher.identify(probe, gallery, THRESHOLD);
        assertEquals(1, matches.size(), matches.toString());
        Match m = matches.get(0);
        assertEquals(MATE, m.templateIndex());
        assertEquals(0, m.viewIndex());
        assertEquals(Matcher.compare(probe, gallery.get(MATE)), m.score());
        assertThrows(UnsupportedOperationException.class, () -> matches.add(m));
    }

    @Test
    void identifyListsEveryViewAtThresholdZeroBestFirst() {
        List<Match> all = Matcher.identify(probe, gallery, 0);
        assertEquals(gallery.size(), all.size());
        assertEquals(MATE, all.get(0).templateIndex());
        for (int i = 1; i < all.size(); i++) {
            assertTrue(all.get(i - 1).score() >= all.get(i).score(), all.toString());
        }
        assertEquals(2, Matcher.identify(probe, gallery, 0, 2).size());
    }

    @Test
    void aGalleryOfMixedFormatsIsSearchedAsOne() {
        List<Template> mixed = new ArrayList<>(gallery);
        mixed.set(MATE, gallery.get(MATE).toIso());
        List<Match> matches = Matcher.identify(probe.toIso(), mixed, THRESHOLD);
        assertEquals(1, matches.size());
        assertEquals(MATE, matches.get(0).templateIndex());
    }

    // The room for candidates comes from the gallery's views, never from the limit: a limit of
    // Integer.MAX_VALUE (or 10^8) returns every view at once. A negative threshold is refused.
    @Test
    void limitsAndThresholds() {
        for (int limit : new int[] {Integer.MAX_VALUE, 100_000_000, gallery.size(), gallery.size() + 1}) {
            assertEquals(gallery.size(), Matcher.identify(probe, gallery, 0, limit).size(), "limit " + limit);
        }
        for (int threshold : new int[] {-1, Integer.MIN_VALUE}) {
            assertThrows(IllegalArgumentException.class, () -> Matcher.identify(probe, gallery, threshold));
            assertThrows(IllegalArgumentException.class, () -> Matcher.identify(probe, gallery, threshold, 3));
        }
        assertThrows(NullPointerException.class, () -> Matcher.identify(probe, null, 0));
        assertThrows(NullPointerException.class, () -> Matcher.identify(null, gallery, 0));
        assertThrows(NullPointerException.class, () -> Matcher.identify(probe, java.util.Arrays.asList(probe, null), 0));
    }

    @Test
    void edges() {
        assertTrue(Matcher.identify(probe, List.of(), 0).isEmpty());
        assertTrue(Matcher.identify(probe, gallery, 1001).isEmpty());
        assertThrows(IllegalArgumentException.class, () -> Matcher.identify(probe, gallery, 0, -1));
        KovirelException e = assertThrows(KovirelException.class, () -> Matcher.compare(probe, 5, probe, 0));
        assertEquals("QvmxCompare", e.nativeName());
        assertEquals(StatusCode.NO_VIEW, e.statusCode());
        assertEquals(StatusCode.NOT_SUPPORTED,
                assertThrows(KovirelException.class, () -> Matcher.selectEngine(99)).statusCode());
    }
}
