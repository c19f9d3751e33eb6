package com.quenvora.kovirel.api;

import com.quenvora.kovirel.Candidate;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.jni.Qvmx;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * Comparison and identification of templates.
 *
 * <p>Thread safety: every method may be called from any number of threads at once; the
 * processing library compares concurrently. The feature-extraction engine chosen with
 * {@link #selectEngine(int)} is one per process.
 *
 * <p>There is no prepared-probe form: the processing library keeps no parsed probe between
 * calls, so one could only repeat {@link #compare(Template, Template)}. To search many
 * templates, {@link #identify(Template, List, int)} hands them to the library in one call.
 */
public final class Matcher {
    private Matcher() {}

    /**
     * Compares the first views of two templates (their formats may differ).
     *
     * @param a one template
     * @param b the other
     * @return the similarity score (0..1000 with the stand-in, higher is more alike)
     * @throws KovirelException when the library cannot compare them
     */
    public static int compare(Template a, Template b) {
        return compare(a, 0, b, 0);
    }

    /**
     * Compares one view of a template with one view of another.
     *
     * @param a one template
     * @param viewA the index of the view of {@code a}, from 0
     * @param b the other template
     * @param viewB the index of the view of {@code b}, from 0
     * @return the similarity score
     * @throws KovirelException when the library cannot compare them (for example no such view)
     */
    public static int compare(Template a, int viewA, Template b, int viewB) {
        Objects.requireNonNull(a, "a");
        Objects.requireNonNull(b, "b");
        IntHolder score = new IntHolder();
        int st = Qvmx.QvmxCompare(a.data(), a.format().code(), viewA, b.data(), b.format().code(), viewB, score);
        if (st != 0) {
            throw new KovirelException("QvmxCompare", st);
        }
        return score.value;
    }

    /**
     * Finds the probe's first view among every view of a gallery: the views scoring at least
     * the threshold, best first (ties in gallery order).
     *
     * @param probe the probe template
     * @param gallery the templates to search; those in another format than the first are converted
     * @param threshold the least score a candidate needs (the stand-in suggests 320: a false match in 10,000 on public data)
     * @return the candidates, best first; empty when none reaches the threshold
     * @throws KovirelException when the library cannot search
     * @throws IllegalArgumentException when the threshold is negative
     */
    public static List<Match> identify(Template probe, List<Template> gallery, int threshold) {
        return identify(probe, gallery, threshold, Integer.MAX_VALUE);
    }

    /**
     * As {@link #identify(Template, List, int)}, keeping at most {@code limit} candidates.
     *
     * @param probe the probe template
     * @param gallery the templates to search
     * @param threshold the least score a candidate needs, 0 or more
     * @param limit the most candidates wanted, 0 or more (any size: there are never more
     *     candidates than gallery views, and room is made for those only)
     * @return the candidates, best first
     * @throws IllegalArgumentException when the threshold or the limit is negative
     */
    public static List<Match> identify(Template probe, List<Template> gallery, int threshold, int limit) {
        Objects.requireNonNull(probe, "probe");
        Objects.requireNonNull(gallery, "gallery");
        if (threshold < 0) {
            // The library reads the threshold unsigned: -1 would ask for more than any score.
            throw new IllegalArgumentException("negative threshold " + threshold);
        }
        if (limit < 0) {
            throw new IllegalArgumentException("limit " + limit);
        }
        if (gallery.isEmpty() || limit == 0) {
            return Collections.emptyList();
        }
        TemplateFormat format = gallery.get(0).format();
        Template[] kept = new Template[gallery.size()];
        byte[][] records = new byte[kept.length][];
        long views = 0;
        for (int i = 0; i < kept.length; i++) {
            kept[i] = Objects.requireNonNull(gallery.get(i), "gallery template").convert(format);
            records[i] = kept[i].data();
            views += kept[i].views().size();
        }
        IntHolder count = new IntHolder();
        Candidate[] candidates = Candidate.array((int) Math.min(limit, views));
        int st = Qvmx.QvmxIdentify(probe.data(), probe.format().code(), 0, records, format.code(), threshold, count,
                candidates);
        if (st != 0) {
            throw new KovirelException("QvmxIdentify", st);
        }
        int n = Math.min(count.value, candidates.length);
        List<Match> matches = new ArrayList<>(n);
        for (int j = 0; j < n; j++) {
            Candidate c = candidates[j];
            matches.add(new Match(c.fmd_index, c.view_index, compare(probe, 0, kept[c.fmd_index], c.view_index)));
        }
        return Collections.unmodifiableList(matches);
    }

    /**
     * Chooses the processing library's feature-extraction engine, for the whole process.
     *
     * @param engine the engine code (the stand-in: 0 default, 1 stricter pruning)
     * @throws KovirelException when the library does not know the code
     */
    public static void selectEngine(int engine) {
        KovirelException.check("QvmxSelectEngine", Qvmx.QvmxSelectEngine(engine));
    }
}
