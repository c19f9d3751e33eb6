package com.quenvora.kovirel.bench;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.LongHolder;
import com.quenvora.kovirel.Parameter;
import com.quenvora.kovirel.ReaderStatus;
import com.quenvora.kovirel.jni.Formats;
import com.quenvora.kovirel.jni.Qvfpdd;
import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import com.quenvora.kovirel.qvmx.FmdImpl;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * The module's natives against their baselines, side by side in one JVM. Each case runs its
 * variants in rounds (the order turned every round), after a warm-up that lets the JIT compile
 * every loop; each round times one batch of every variant, and the ratio of two variants is
 * taken per round. Printed: the median ratio over the rounds with its spread (lowest and
 * highest), against the goal where there is one. Times per call are shown only to explain a
 * floor; the goals are ratios.
 *
 * <p>System properties: {@code bench.rounds} (default 15), {@code bench.scale} (batch sizes
 * times this, default 1; the smoke run uses a small one), {@code bench.only} (comma-separated
 * case names), {@code bench.jna} (false to leave JNA out).
 *
 * <p>Runs over the lean reader library (lib/bench/libqvfpdd.so), with tracing off.
 */
public final class Bench {
    static final int PARAM_UNIQUE_ID = 0x0302;
    static final int GALLERY = 256;

    /** One way of making the call: {@code run(n)} makes it n times and returns a checksum of statuses. */
    abstract static class Variant {
        final String name;

        Variant(String name) {
            this.name = name;
        }

        abstract long run(int n);
    }

    /**
     * A ratio to report: numerator / denominator, with an optional goal: at most {@code goal},
     * or at least it when {@code atLeast}; 0 for none.
     */
    record Compare(String numerator, String denominator, double goal, boolean atLeast, String note) {}

    static final class Case {
        final String name;
        final int batch;
        final List<Variant> variants = new ArrayList<>();
        final List<Compare> compares = new ArrayList<>();
        /** Calls of each variant per warm-up round; -1: the batch, and at least 200. */
        int warmup = -1;

        Case(String name, int batch) {
            this.name = name;
            this.batch = batch;
        }

        Case add(Variant v) {
            variants.add(v);
            return this;
        }

        Case ratio(String num, String den, double goal, String note) {
            compares.add(new Compare(num, den, goal, false, note));
            return this;
        }

        Case ratioAtLeast(String num, String den, double goal, String note) {
            compares.add(new Compare(num, den, goal, true, note));
            return this;
        }
    }

    static final List<String> report = new ArrayList<>();
    static int missed = 0;

    public static void main(String[] args) {
        int rounds = Integer.getInteger("bench.rounds", 15);
        double scale = Double.parseDouble(System.getProperty("bench.scale", "1"));
        String only = System.getProperty("bench.only", "");
        boolean jna = Boolean.parseBoolean(System.getProperty("bench.jna", "true"));

        Fixture f = new Fixture(jna);
        List<Case> cases = f.cases(scale);
        System.out.printf("%-34s %-28s %8s %17s %7s  %s%n", "case", "compared with", "ratio", "spread (min-max)",
                "goal", "");
        for (Case c : cases) {
            if (!only.isEmpty() && !Arrays.asList(only.split(",")).contains(c.name)) {
                continue;
            }
            run(c, rounds);
        }
        f.close();
        System.out.println();
        System.out.println(missed == 0 ? "every goal met" : missed + " goal(s) missed");
    }

    static void run(Case c, int rounds) {
        int n = c.variants.size();
        // Warm-up: enough calls of every loop for the JIT's top tier (a case whose calls take
        // milliseconds gets there with fewer).
        int warm = c.warmup >= 0 ? c.warmup : Math.max(c.batch, 200);
        for (int w = 0; w < 4; w++) {
            for (Variant v : c.variants) {
                v.run(warm);
            }
        }
        double[][] ns = new double[n][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < n; k++) {
                int i = (k + r) % n;
                long t0 = System.nanoTime();
                c.variants.get(i).run(c.batch);
                ns[i][r] = (System.nanoTime() - t0) / (double) c.batch;
            }
        }
        StringBuilder times = new StringBuilder();
        for (int i = 0; i < n; i++) {
            times.append(String.format("%s %.0f ns%s", c.variants.get(i).name, median(ns[i]), i + 1 < n ? ", " : ""));
        }
        System.out.printf("%-34s (per call, medians: %s)%n", c.name, times);
        for (Compare cmp : c.compares) {
            int a = index(c, cmp.numerator), b = index(c, cmp.denominator);
            double[] ratios = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                ratios[r] = ns[a][r] / ns[b][r];
            }
            double med = median(ratios);
            double lo = Arrays.stream(ratios).min().getAsDouble();
            double hi = Arrays.stream(ratios).max().getAsDouble();
            String verdict = "";
            if (cmp.goal > 0) {
                boolean met = cmp.atLeast ? med > cmp.goal : med <= cmp.goal;
                verdict = met ? "met" : "MISSED";
                if (!met) {
                    missed++;
                }
            }
            System.out.printf("%-34s %-28s %8.2f %8.2f-%-8.2f %7s  %s%s%n", "  " + c.name, cmp.numerator + " / " + cmp.denominator,
                    med, lo, hi, cmp.goal > 0 ? String.format("%s%.2f", cmp.atLeast ? ">" : "<=", cmp.goal) : "", verdict,
                    cmp.note.isEmpty() ? "" : "  " + cmp.note);
        }
    }

    static int index(Case c, String name) {
        for (int i = 0; i < c.variants.size(); i++) {
            if (c.variants.get(i).name.equals(name)) {
                return i;
            }
        }
        throw new IllegalArgumentException(c.name + ": no variant " + name);
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        int m = s.length / 2;
        return s.length % 2 == 1 ? s[m] : (s[m - 1] + s[m]) / 2;
    }

    static void check(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException("benchmark set-up: " + what);
        }
    }

    /** The reader opened, the image record and templates made, the objects every variant fills. */
    static final class Fixture {
        final long handle;
        final boolean jna;
        final Jna.Session direct;
        final Jna.Session proxy;
        final byte[] record;
        final byte[] fmd1;
        final byte[] fmd2;

        final com.quenvora.kovirel.api.FingerprintReader api;
        final com.quenvora.kovirel.api.Template apiFmd1;
        final com.quenvora.kovirel.api.Template apiFmd2;

        Fixture(boolean jna) {
            this.jna = jna;
            // The Java API's reader first: it initialises the reader library (counted), and the
            // natives' own handle below shares that initialisation.
            api = com.quenvora.kovirel.api.FingerprintReader.open("bench-reader-0");
            LongHolder h = new LongHolder();
            check(Qvfpdd.QvfpddOpen("bench-reader-0", 0, h) == 0, "QvfpddOpen");
            handle = h.value;
            check(Bare.bind() == 0, "the bare baseline could not find the lean reader library");
            Bare.configureReader(16);
            record = imageRecord(500, 500);
            check(Bare.setReaderImage(record) == 0, "reader image");
            fmd1 = template(1);
            fmd2 = template(2);
            apiFmd1 = com.quenvora.kovirel.api.Template.of(com.quenvora.kovirel.api.TemplateFormat.ANSI_378, fmd1);
            apiFmd2 = com.quenvora.kovirel.api.Template.of(com.quenvora.kovirel.api.TemplateFormat.ANSI_378, fmd2);
            direct = jna ? new Jna.Session(Jna.directMapping()) : null;
            proxy = jna ? new Jna.Session(Jna.interfaceMapping()) : null;
            crossCheck();
        }

        void close() {
            Qvfpdd.QvfpddClose(handle);
            api.close();  // the last user: the reader library's exit
        }

        static byte[] imageRecord(int w, int h) {
            FidImpl fid = new FidImpl();
            int st = Qvmx.QvmxImportRaw(Bare.synthFinger(1000, 0, w, h), w, h, 500, 1, 0, Formats.FID_ANSI_381, 0, 0, fid);
            check(st == 0 && fid.m_data != null, "QvmxImportRaw of a " + w + "x" + h + " image: 0x" + Integer.toHexString(st));
            return fid.m_data;
        }

        static byte[] template(int seed) {
            return template(1000 + seed, seed);
        }

        static byte[] template(long finger, long impression) {
            FmdImpl fmd = new FmdImpl();
            int st = Qvmx.QvmxCreateFmdFromRaw(Bare.synthFinger(finger, impression, 320, 400), 320, 400, 500, 1, 0,
                    Formats.FMD_ANSI_378, fmd);
            check(st == 0 && fmd.m_data != null, "QvmxCreateFmdFromRaw: 0x" + Integer.toHexString(st));
            return fmd.m_data;
        }

        // Every variant fills what the module fills, with the same values.
        void crossCheck() {
            ReaderStatus s1 = new ReaderStatus(), s2 = new ReaderStatus();
            IntHolder h1 = new IntHolder(-1), h2 = new IntHolder(-2);
            check(Qvfpdd.QvfpddGetStatus(handle, s1, h1) == 0 && Bare.statusLookups(handle, s2, h2) == 0, "status");
            check(h1.value == h2.value && s1.finger_detected == s2.finger_detected, "status values differ");
            Parameter p1 = new Parameter(), p2 = new Parameter();
            check(Qvfpdd.QvfpddGetParameter(handle, PARAM_UNIQUE_ID, p1) == 0
                    && Bare.parameterLookups(handle, PARAM_UNIQUE_ID, p2) == 0
                    && Arrays.equals(p1.data, p2.data) && p1.data.length == 16, "parameter values differ");
            FidImpl f1 = new FidImpl(), f2 = new FidImpl();
            IntHolder a1 = new IntHolder(), b1 = new IntHolder(), a2 = new IntHolder(), b2 = new IntHolder();
            check(Qvfpdd.QvfpddCapture(handle, record.length, Formats.FID_ANSI_381, 500, 1, 0, a1, b1, f1) == 0
                    && Bare.captureLookups(handle, record.length, Formats.FID_ANSI_381, 500, 1, 0, a2, b2, f2) == 0,
                    "capture");
            check(Arrays.equals(f1.m_data, record) && Arrays.equals(f2.m_data, record), "captured image differs");
            check(Arrays.equals(api.capture(com.quenvora.kovirel.api.ImageFormat.ANSI_381, java.time.Duration.ZERO,
                    500, 1).bytes(), record), "the API's captured image differs");
            check(f1.toString().equals(f2.toString()) && a1.value == a2.value && b1.value == b2.value,
                    "image objects differ: " + f1 + " / " + f2);
            IntHolder c1 = new IntHolder(-1), c2 = new IntHolder(-2);
            check(Qvmx.QvmxCompare(fmd1, Formats.FMD_ANSI_378, 0, fmd2, Formats.FMD_ANSI_378, 0, c1) == 0
                    && Bare.compareLookups(fmd1, Formats.FMD_ANSI_378, 0, fmd2, Formats.FMD_ANSI_378, 0, c2) == 0
                    && c1.value == c2.value, "compare");
            check(com.quenvora.kovirel.api.Matcher.compare(apiFmd1, apiFmd2) == c1.value, "the API's score differs");
            if (jna) {
                for (Jna.Session s : new Jna.Session[] {direct, proxy}) {
                    ReaderStatus s3 = new ReaderStatus();
                    IntHolder h3 = new IntHolder(-3);
                    check(s.getStatus(handle, s3, h3) == 0 && h3.value == h1.value
                            && s3.finger_detected == s1.finger_detected, "JNA status");
                    FidImpl f3 = new FidImpl();
                    IntHolder a3 = new IntHolder(), b3 = new IntHolder();
                    check(s.capture(handle, 1, Formats.FID_ANSI_381, 500, 1, 0, a3, b3, f3, false) == 0
                            && f3.toString().equals(f1.toString()) && Arrays.equals(f3.m_data, record),
                            "JNA image object differs: " + f3);
                }
            }
            Bare.resetProcessingRecords();
        }

        List<Case> cases(double scale) {
            List<Case> cases = new ArrayList<>();
            final long h = handle;
            final ReaderStatus st = new ReaderStatus();
            final IntHolder holder = new IntHolder();
            final Parameter param = new Parameter();

            Case status = new Case("QvfpddGetStatus", batch(20000, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Qvfpdd.QvfpddGetStatus(h, st, holder);
                            return s;
                        }
                    })
                    .add(new Variant("bare+lookups") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.statusLookups(h, st, holder);
                            return s;
                        }
                    })
                    .add(new Variant("bare call") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.statusCall(h);
                            return s;
                        }
                    })
                    .add(new Variant("bare+checked") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.statusChecked(h, st, holder);
                            return s;
                        }
                    })
                    .ratio("module", "bare+lookups", 1.10, "")
                    .ratio("module", "bare+checked", 0, "with the look-up the argument check adds")
                    .ratio("bare+lookups", "bare call", 0, "the look-ups the design keeps per call");
            cases.add(status);

            Case parameter = new Case("QvfpddGetParameter", batch(20000, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Qvfpdd.QvfpddGetParameter(h, PARAM_UNIQUE_ID, param);
                            return s;
                        }
                    })
                    .add(new Variant("bare+lookups") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.parameterLookups(h, PARAM_UNIQUE_ID, param);
                            return s;
                        }
                    })
                    .add(new Variant("bare call") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.parameterCall(h, PARAM_UNIQUE_ID);
                            return s;
                        }
                    })
                    .ratio("module", "bare+lookups", 1.10, "")
                    .ratio("bare+lookups", "bare call", 0, "the look-ups and the new array, per call");
            cases.add(parameter);

            Case reset = new Case("QvfpddReset", batch(50000, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Qvfpdd.QvfpddReset(h);
                            return s;
                        }
                    })
                    .add(new Variant("bare call") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.resetCall(h);
                            return s;
                        }
                    })
                    .add(new Variant("bare call+tick") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += Bare.resetTickCall(h);
                            return s;
                        }
                    })
                    .ratio("module", "bare call", 1.10, "no look-ups: the call alone is the baseline")
                    .ratio("module", "bare call+tick", 0, "the floor with the scope's tick read");
            cases.add(reset);

            final byte[] a = fmd1, b = fmd2;
            final IntHolder score = new IntHolder();
            Case compare = new Case("QvmxCompare", batch(2000, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Qvmx.QvmxCompare(a, Formats.FMD_ANSI_378, 0, b, Formats.FMD_ANSI_378, 0, score);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("bare+lookups") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Bare.compareLookups(a, Formats.FMD_ANSI_378, 0, b, Formats.FMD_ANSI_378, 0, score);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("api") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += com.quenvora.kovirel.api.Matcher.compare(apiFmd1, apiFmd2);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .ratio("module", "bare+lookups", 1.10, "")
                    .ratio("api", "module", 1.05, "Matcher.compare over the native");
            cases.add(compare);

            // A gallery of strangers and one mate: the same search made one comparison at a
            // time through Matcher.compare, and as one identification (what a prepared probe would
            // have to beat; the library keeps no prepared probe between calls).
            final List<com.quenvora.kovirel.api.Template> gallery = new ArrayList<>();
            int strangerBest = 0;
            for (int i = 0; i < GALLERY; i++) {
                gallery.add(com.quenvora.kovirel.api.Template.of(com.quenvora.kovirel.api.TemplateFormat.ANSI_378,
                        i == GALLERY / 2 ? template(1001, 5) : template(2000 + i, 0)));
                if (i != GALLERY / 2) {
                    strangerBest = Math.max(strangerBest, com.quenvora.kovirel.api.Matcher.compare(apiFmd1, gallery.get(i)));
                }
            }
            final int threshold = strangerBest + 1;  // above every stranger: the mate alone is a candidate
            check(com.quenvora.kovirel.api.Matcher.identify(apiFmd1, gallery, threshold).size() == 1
                    && com.quenvora.kovirel.api.Matcher.identify(apiFmd1, gallery, threshold).get(0).templateIndex()
                    == GALLERY / 2, "the mate is not the one candidate");
            Case search = new Case("Matcher gallery of " + GALLERY, batch(20, scale))
                    .add(new Variant("compare each") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                for (com.quenvora.kovirel.api.Template t : gallery)
                                    s += com.quenvora.kovirel.api.Matcher.compare(apiFmd1, t) >= threshold ? 1 : 0;
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("identify") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += com.quenvora.kovirel.api.Matcher.identify(apiFmd1, gallery, threshold).size();
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .ratio("identify", "compare each", 0, "one library call for the gallery, against a compare per template");
            search.warmup = batch(20, scale);
            cases.add(search);

            final int size = record.length;
            final FidImpl fid = new FidImpl();
            final IntHolder r1 = new IntHolder(), r2 = new IntHolder();
            Case capture = new Case("QvfpddCapture 500x500", batch(300, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Qvfpdd.QvfpddCapture(h, size, Formats.FID_ANSI_381, 500, 1, 0, r1, r2, fid);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("bare+lookups") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Bare.captureLookups(h, size, Formats.FID_ANSI_381, 500, 1, 0, r1, r2, fid);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("api") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += api.capture(com.quenvora.kovirel.api.ImageFormat.ANSI_381, java.time.Duration.ZERO,
                                        500, 1).length();
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .ratio("module", "bare+lookups", 1.20, "")
                    .ratio("api", "module", 1.05, "FingerprintReader.capture to an Image over the native");
            Case stream = new Case("QvfpddGetStreamImage 500x500", batch(300, scale))
                    .add(new Variant("module") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Qvfpdd.QvfpddGetStreamImage(h, size, Formats.FID_ANSI_381, 500, 1, r1, r2, fid);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .add(new Variant("bare+lookups") {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += Bare.streamImageLookups(h, size, Formats.FID_ANSI_381, 500, 1, r1, r2, fid);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    })
                    .ratio("module", "bare+lookups", 1.20, "");

            if (jna) {
                for (Object[] binding : new Object[][] {{"JNA direct", direct}, {"JNA interface", proxy}}) {
                    final String name = (String) binding[0];
                    final Jna.Session js = (Jna.Session) binding[1];
                    status.add(new Variant(name) {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += js.getStatus(h, st, holder);
                            return s;
                        }
                    });
                    parameter.add(new Variant(name) {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += js.getParameter(h, PARAM_UNIQUE_ID, 16, param);
                            return s;
                        }
                    });
                    reset.add(new Variant(name) {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++) s += js.reset(h);
                            return s;
                        }
                    });
                    capture.add(new Variant(name) {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += js.capture(h, size, Formats.FID_ANSI_381, 500, 1, 0, r1, r2, fid, false);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    });
                    stream.add(new Variant(name) {
                        long run(int n) {
                            long s = 0;
                            for (int i = 0; i < n; i++)
                                s += js.capture(h, size, Formats.FID_ANSI_381, 500, 1, 0, r1, r2, fid, true);
                            Bare.resetProcessingRecords();
                            return s;
                        }
                    });
                }
                for (Case c : new Case[] {status, parameter, reset}) {
                    c.ratio("module", "JNA direct", 0, "below 1: the module is faster");
                    c.ratio("module", "JNA interface", 0, "");
                }
                for (Case c : new Case[] {capture, stream}) {
                    c.ratioAtLeast("JNA direct", "module", 1.0, "how many times slower JNA is");
                    c.ratio("JNA interface", "module", 0, "");
                }
            }
            cases.add(capture);
            cases.add(stream);
            return cases;
        }

        static int batch(int n, double scale) {
            return Math.max(1, (int) (n * scale));
        }
    }

    private Bench() {}
}
