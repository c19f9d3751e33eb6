package com.quenvora.kovirel.bench;

import com.quenvora.kovirel.Candidate;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.jni.Formats;
import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvmx.FmdImpl;

import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.geom.Line2D;
import java.awt.geom.Path2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.GZIPInputStream;

import javax.imageio.ImageIO;

/**
 * The FVC protocol through the natives, on sets of 8-bit raw images ({@code NNN_I.raw.gz}: finger
 * NNN, impression I; {@code set.txt} gives width, height and dpi). Every image is extracted
 * with {@code QvmxCreateFmdFromRaw}; every two templates are compared once with
 * {@code QvmxCompare}: genuine when they are two impressions of one finger, impostor otherwise. A
 * template that could not be extracted takes part with score 0 (a failure to extract counts
 * against the matcher, as FVC counts it). Per set it prints EER (interpolated where FNMR
 * crosses FMR), FMR100, FMR1000, ZeroFMR, FNMR and FMR at the documented threshold, the score
 * quantiles, failures to extract, extraction time per image, comparisons per second on this
 * one thread, and {@code QvmxIdentify} over a gallery of the set's templates repeated, on the
 * library's threads and (when JNA can reach the library's test control) on one thread. It
 * draws a DET curve per set as a PNG.
 *
 * <pre>
 * Accuracy [--threshold N] [--out DIR] [--gallery N] [--rounds N] [--max-eer PERCENT]
 *          [--skip-absent] SETDIR...
 * </pre>
 *
 * {@code --gallery 0} leaves identification out. {@code --max-eer} makes the exit status 1 when
 * a set's EER is above the ceiling; {@code --skip-absent} exits 77 when a set folder is
 * missing (the public data is not part of the tree). Timings are reported, never judged.
 */
public final class Accuracy {
    private static final int FORMAT = Formats.FMD_ANSI_378;
    private static final Pattern IMAGE = Pattern.compile("(\\d+)_(\\d+)\\.raw\\.gz");
    private static final int SKIPPED = 77;

    private Accuracy() {}

    /** One set's images, templates and scores. */
    static final class SetRun {
        String name;
        String note = "";
        int width, height, dpi;
        final List<Integer> fingers = new ArrayList<>();
        final List<String> files = new ArrayList<>();
        final List<byte[]> templates = new ArrayList<>();  // null where extraction failed
        final List<String> failures = new ArrayList<>();
        double[] extractMs;
        double[] genuine, impostor;  // sorted
        double comparisonsPerSecond;
    }

    /** The error rates of one set's scores; accepted means score >= threshold. */
    static final class Rates {
        final double[] genuine, impostor;
        final double[] thresholds;  // every score once, ascending, then one above them all
        double eer, fmr100, fmr1000, zeroFmr;

        Rates(double[] genuine, double[] impostor) {
            this.genuine = genuine;
            this.impostor = impostor;
            double[] all = new double[genuine.length + impostor.length + 1];
            System.arraycopy(genuine, 0, all, 0, genuine.length);
            System.arraycopy(impostor, 0, all, genuine.length, impostor.length);
            all[all.length - 1] = 1e9;
            thresholds = Arrays.stream(all).sorted().distinct().toArray();
            fmr100 = fmr1000 = zeroFmr = 1;
            for (double t : thresholds) {
                double a = fmr(t), r = fnmr(t);
                if (a <= 0.01) fmr100 = Math.min(fmr100, r);
                if (a <= 0.001) fmr1000 = Math.min(fmr1000, r);
                if (a == 0) zeroFmr = Math.min(zeroFmr, r);
            }
            // From the lowest threshold up, FMR falls and FNMR rises: the EER is where the two
            // meet, interpolated linearly between the last threshold before they cross and the
            // first after.
            double prevA = 1, prevR = 0;
            eer = 1;
            for (double t : thresholds) {
                double a = fmr(t), r = fnmr(t);
                if (r >= a) {
                    double d0 = prevA - prevR, d1 = a - r;
                    double k = d0 / (d0 - d1 + 1e-12);
                    eer = ((prevA + k * (a - prevA)) + (prevR + k * (r - prevR))) / 2;
                    break;
                }
                prevA = a;
                prevR = r;
            }
        }

        /** Share of impostor scores at or above t. */
        double fmr(double t) {
            return (double) (impostor.length - lowerBound(impostor, t)) / impostor.length;
        }

        /** Share of genuine scores below t. */
        double fnmr(double t) {
            return (double) lowerBound(genuine, t) / genuine.length;
        }
    }

    static int lowerBound(double[] sorted, double t) {
        int lo = 0, hi = sorted.length;
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            if (sorted[mid] < t) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    }

    static double quantile(double[] sorted, double q) {
        if (sorted.length == 0) return Double.NaN;
        double at = q * (sorted.length - 1);
        int i = (int) Math.floor(at);
        int j = Math.min(i + 1, sorted.length - 1);
        return sorted[i] + (at - i) * (sorted[j] - sorted[i]);
    }

    static double median(double[] values) {
        double[] s = values.clone();
        Arrays.sort(s);
        return quantile(s, 0.5);
    }

    static byte[] readGz(Path file, int size) throws IOException {
        try (InputStream in = new GZIPInputStream(Files.newInputStream(file))) {
            byte[] b = in.readNBytes(size + 1);
            if (b.length != size) throw new IOException(file + ": " + b.length + " bytes, not " + size);
            return b;
        }
    }

    static SetRun load(Path dir) throws IOException {
        SetRun s = new SetRun();
        s.name = dir.getFileName().toString();
        for (String line : Files.readAllLines(dir.resolve("set.txt"))) {
            String[] kv = line.trim().split("\\s+", 2);
            if (kv.length < 2) continue;
            switch (kv[0]) {
                case "width": s.width = Integer.parseInt(kv[1]); break;
                case "height": s.height = Integer.parseInt(kv[1]); break;
                case "dpi": s.dpi = Integer.parseInt(kv[1]); break;
                case "note": s.note = kv[1]; break;
                default: break;
            }
        }
        if (s.width <= 0 || s.height <= 0 || s.dpi <= 0) throw new IOException(dir + "/set.txt: no width, height or dpi");
        // Finger, then impression, in numeric order.
        TreeMap<Long, String> images = new TreeMap<>();
        try (var list = Files.list(dir)) {
            list.forEach(p -> {
                Matcher m = IMAGE.matcher(p.getFileName().toString());
                if (m.matches()) images.put(Long.parseLong(m.group(1)) * 1000 + Long.parseLong(m.group(2)),
                        p.getFileName().toString());
            });
        }
        if (images.isEmpty()) throw new IOException(dir + ": no NNN_I.raw.gz images");
        s.extractMs = new double[images.size()];
        int k = 0;
        for (var e : images.entrySet()) {
            byte[] pixels = readGz(dir.resolve(e.getValue()), s.width * s.height);
            FmdImpl fmd = new FmdImpl(1);
            long t0 = System.nanoTime();
            int st = Qvmx.QvmxCreateFmdFromRaw(pixels, s.width, s.height, s.dpi, 0, 0, FORMAT, fmd);
            s.extractMs[k++] = (System.nanoTime() - t0) / 1e6;
            s.fingers.add((int) (e.getKey() / 1000));
            s.files.add(e.getValue());
            if (st != 0) {
                s.failures.add(String.format("%s (status 0x%08X)", e.getValue(), st));
                s.templates.add(null);
            } else {
                s.templates.add(fmd.m_data);
            }
        }
        return s;
    }

    static void compareAll(SetRun s) {
        int n = s.templates.size();
        double[] gen = new double[n * n], imp = new double[n * n];
        int ng = 0, ni = 0, compared = 0;
        IntHolder score = new IntHolder();
        long spent = 0;
        for (int a = 0; a < n; a++) {
            for (int b = a + 1; b < n; b++) {
                byte[] ta = s.templates.get(a), tb = s.templates.get(b);
                int value = 0;
                if (ta != null && tb != null) {
                    long t0 = System.nanoTime();
                    int st = Qvmx.QvmxCompare(ta, FORMAT, 0, tb, FORMAT, 0, score);
                    spent += System.nanoTime() - t0;
                    if (st != 0) throw new IllegalStateException(String.format("QvmxCompare %s %s: 0x%08X",
                            s.files.get(a), s.files.get(b), st));
                    value = score.value;
                    compared++;
                }
                if (s.fingers.get(a).equals(s.fingers.get(b))) gen[ng++] = value;
                else imp[ni++] = value;
            }
        }
        s.genuine = Arrays.copyOf(gen, ng);
        s.impostor = Arrays.copyOf(imp, ni);
        Arrays.sort(s.genuine);
        Arrays.sort(s.impostor);
        s.comparisonsPerSecond = spent > 0 ? compared / (spent / 1e9) : 0;
    }

    /** qvmx_ctl_identify_threads of the library the module loaded, through JNA when it is there. */
    interface ThreadControl {
        int set(int threads) throws Exception;
    }

    static ThreadControl threadControl() {
        try {
            Class<?> nl = Class.forName("com.sun.jna.NativeLibrary");
            Object lib = nl.getMethod("getInstance", String.class).invoke(null, "qvmx");
            Object fn = nl.getMethod("getFunction", String.class).invoke(lib, "qvmx_ctl_identify_threads");
            Method invokeInt = fn.getClass().getMethod("invokeInt", Object[].class);
            return n -> (Integer) invokeInt.invoke(fn, (Object) new Object[] {n});
        } catch (ReflectiveOperationException | LinkageError e) {
            return null;
        }
    }

    /**
     * One QvmxIdentify, timed; its best candidate must be the gallery entry that QvmxCompare
     * ranks first (the first of the best scores, as identification breaks ties), or none when
     * no score reaches the parameter.
     */
    static double identifyMs(byte[] probe, byte[][] gallery, int parameter, int expected) {
        IntHolder count = new IntHolder();
        Candidate[] candidates = Candidate.array(10);
        long t0 = System.nanoTime();
        int st = Qvmx.QvmxIdentify(probe, FORMAT, 0, gallery, FORMAT, parameter, count, candidates);
        double ms = (System.nanoTime() - t0) / 1e6;
        if (st != 0) throw new IllegalStateException(String.format("QvmxIdentify: 0x%08X", st));
        int got = count.value > 0 ? candidates[0].fmd_index : -1;
        if (got != expected) throw new IllegalStateException("QvmxIdentify put entry " + got + " first, where the"
                + " comparisons one by one put " + expected);
        return ms;
    }

    /** Identification throughput over the set's templates repeated to about `size` entries. */
    static void identify(SetRun s, int size, int rounds, int parameter, ThreadControl control) throws Exception {
        List<byte[]> valid = new ArrayList<>();
        for (byte[] t : s.templates) if (t != null) valid.add(t);
        if (valid.isEmpty()) return;
        byte[][] gallery = new byte[size][];
        for (int i = 0; i < size; i++) gallery[i] = valid.get(i % valid.size()).clone();
        byte[] probe = valid.get(0);
        int expected = -1, best = -1;
        IntHolder score = new IntHolder();
        for (int j = 0; j < valid.size(); j++) {
            if (Qvmx.QvmxCompare(probe, FORMAT, 0, valid.get(j), FORMAT, 0, score) != 0) continue;
            if (score.value >= parameter && score.value > best) {
                best = score.value;
                expected = j;
            }
        }
        identifyMs(probe, gallery, parameter, expected);  // warm-up
        double[] all = new double[rounds], one = new double[rounds];
        for (int r = 0; r < rounds; r++) {
            all[r] = identifyMs(probe, gallery, parameter, expected);
            if (control != null) {
                int before = control.set(1);
                try {
                    one[r] = identifyMs(probe, gallery, parameter, expected);
                } finally {
                    control.set(before);
                }
            }
        }
        double allMs = median(all);
        System.out.printf(Locale.ROOT, "  identification, %,d templates, all %d cores: %.0f ms, %,.0f comparisons/s%n", size,
                Runtime.getRuntime().availableProcessors(), allMs, size / (allMs / 1000));
        if (control != null) {
            double oneMs = median(one);
            System.out.printf(Locale.ROOT, "  identification, one thread: %.0f ms, %,.0f comparisons/s; all cores / one: %.2f x%n",
                    oneMs, size / (oneMs / 1000), oneMs / allMs);
        } else {
            System.out.println("  identification, one thread: not measured (no JNA on the class path to set the"
                    + " library's thread count)");
        }
    }

    static String pct(double v) {
        return String.format(Locale.ROOT, "%.2f %%", v * 100);
    }

    static String quantiles(double[] sorted) {
        double[] qs = {0, 0.05, 0.25, 0.5, 0.75, 0.95, 1};
        StringBuilder b = new StringBuilder();
        for (double q : qs) b.append(String.format(Locale.ROOT, " %6.0f", quantile(sorted, q)));
        return b.toString();
    }

    // ---- The DET curve.

    private static final double X_MIN = -4, Y_MIN = -3;  // log10 of the axes' lower ends

    static void plot(SetRun s, Rates r, Integer threshold, File out) throws IOException {
        final int w = 760, h = 600, left = 90, right = 30, top = 60, bottom = 70;
        final int pw = w - left - right, ph = h - top - bottom;
        BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
        Graphics2D g = img.createGraphics();
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
        g.setColor(Color.WHITE);
        g.fillRect(0, 0, w, h);
        // A rate of 0 has no logarithm: it is drawn on the axis.
        java.util.function.DoubleUnaryOperator px = v -> left + pw * (Math.max(Math.log10(Math.max(v, 1e-12)), X_MIN) - X_MIN) / -X_MIN;
        java.util.function.DoubleUnaryOperator py = v -> top + ph * (1 - (Math.max(Math.log10(Math.max(v, 1e-12)), Y_MIN) - Y_MIN) / -Y_MIN);
        Font small = new Font(Font.SANS_SERIF, Font.PLAIN, 12), label = new Font(Font.SANS_SERIF, Font.PLAIN, 14);
        g.setFont(small);
        FontMetrics fm = g.getFontMetrics();
        // Grid: decades and their 2..9 steps.
        for (int d = (int) X_MIN; d <= 0; d++) {
            for (int m = 1; m <= 9 && (d < 0 || m == 1); m++) {
                double x = px.applyAsDouble(m * Math.pow(10, d));
                g.setColor(m == 1 ? new Color(200, 200, 200) : new Color(235, 235, 235));
                g.draw(new Line2D.Double(x, top, x, top + ph));
            }
            String t = decade(d);
            double x = px.applyAsDouble(Math.pow(10, d));
            g.setColor(Color.DARK_GRAY);
            g.drawString(t, (float) (x - fm.stringWidth(t) / 2.0), top + ph + 18);
        }
        for (int d = (int) Y_MIN; d <= 0; d++) {
            for (int m = 1; m <= 9 && (d < 0 || m == 1); m++) {
                double y = py.applyAsDouble(m * Math.pow(10, d));
                g.setColor(m == 1 ? new Color(200, 200, 200) : new Color(235, 235, 235));
                g.draw(new Line2D.Double(left, y, left + pw, y));
            }
            String t = decade(d);
            double y = py.applyAsDouble(Math.pow(10, d));
            g.setColor(Color.DARK_GRAY);
            g.drawString(t, left - 8 - fm.stringWidth(t), (float) (y + 4));
        }
        g.setColor(Color.BLACK);
        g.drawRect(left, top, pw, ph);
        // FMR = FNMR, and FMR = 1 %.
        g.setStroke(new BasicStroke(1f, BasicStroke.CAP_BUTT, BasicStroke.JOIN_MITER, 10f, new float[] {4f, 4f}, 0f));
        g.setColor(Color.GRAY);
        g.draw(new Line2D.Double(px.applyAsDouble(1e-3), py.applyAsDouble(1e-3), px.applyAsDouble(1), py.applyAsDouble(1)));
        g.setColor(new Color(0, 130, 0));
        g.draw(new Line2D.Double(px.applyAsDouble(0.01), top, px.applyAsDouble(0.01), top + ph));
        // The curve: one point per threshold.
        Path2D.Double curve = new Path2D.Double();
        boolean first = true;
        for (double t : r.thresholds) {
            double x = px.applyAsDouble(r.fmr(t)), y = py.applyAsDouble(r.fnmr(t));
            if (first) curve.moveTo(x, y);
            else curve.lineTo(x, y);
            first = false;
        }
        g.setStroke(new BasicStroke(2f));
        g.setColor(new Color(20, 70, 170));
        g.draw(curve);
        // EER, FMR100 and the documented threshold.
        g.setFont(label);
        mark(g, px.applyAsDouble(r.eer), py.applyAsDouble(r.eer), new Color(200, 30, 30), "EER " + pct(r.eer), left, top + ph);
        mark(g, px.applyAsDouble(0.01), py.applyAsDouble(r.fmr100), new Color(0, 130, 0), "FMR100 " + pct(r.fmr100), left, top + ph);
        if (threshold != null) {
            double a = r.fmr(threshold), f = r.fnmr(threshold);
            mark(g, px.applyAsDouble(a), py.applyAsDouble(f), new Color(150, 60, 160),
                    "threshold " + threshold + ": FMR " + pct(a) + ", FNMR " + pct(f), left, top + ph);
        }
        g.setColor(Color.BLACK);
        String title = "DET: " + s.name + (s.note.isEmpty() ? "" : " (" + s.note + ")");
        g.drawString(title, left, 24);
        g.setFont(small);
        g.drawString(String.format(Locale.ROOT, "%d genuine, %d impostor comparisons; failures to extract: %d; "
                + "a rate of 0 is drawn on the axis", r.genuine.length, r.impostor.length, s.failures.size()), left, 44);
        g.setFont(label);
        String xl = "FMR (false match rate)";
        g.drawString(xl, left + (pw - g.getFontMetrics().stringWidth(xl)) / 2, h - 24);
        var old = g.getTransform();
        g.rotate(-Math.PI / 2);
        String yl = "FNMR (false non-match rate)";
        g.drawString(yl, -(top + (ph + g.getFontMetrics().stringWidth(yl)) / 2), 24);
        g.setTransform(old);
        g.dispose();
        if (!ImageIO.write(img, "png", out)) throw new IOException("no PNG writer");
    }

    static String decade(int d) {
        return d >= -2 ? String.format(Locale.ROOT, "%.0f %%", 100 * Math.pow(10, d))
                : String.format(Locale.ROOT, "%s %%", new java.math.BigDecimal(100 * Math.pow(10, d)).round(
                        new java.math.MathContext(1)).toPlainString());
    }

    /**
     * A ring at (x, y) and its label below and to the left, where a DET curve leaves room (it
     * runs from the upper left to the lower right); to the right or above where the plot's edge
     * is near.
     */
    static void mark(Graphics2D g, double x, double y, Color c, String text, int plotLeft, int plotBottom) {
        g.setColor(c);
        g.setStroke(new BasicStroke(2f));
        g.draw(new java.awt.geom.Ellipse2D.Double(x - 5, y - 5, 10, 10));
        FontMetrics fm = g.getFontMetrics();
        double tx = x - 9 - fm.stringWidth(text), ty = y + 20;
        if (tx < plotLeft + 4) tx = x + 9;
        if (ty > plotBottom - 6) ty = y - 10;
        g.setColor(new Color(255, 255, 255, 225));
        g.fill(new java.awt.geom.Rectangle2D.Double(tx - 3, ty - fm.getAscent(), fm.stringWidth(text) + 6, fm.getHeight()));
        g.setColor(c);
        g.drawString(text, (float) tx, (float) ty);
    }

    // ----

    public static void main(String[] args) throws Exception {
        System.setProperty("java.awt.headless", "true");
        Integer threshold = null;
        File out = null;
        int gallery = 100_000, rounds = 3;
        Double maxEer = null;
        boolean skipAbsent = false;
        List<Path> sets = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--threshold": threshold = Integer.parseInt(args[++i]); break;
                case "--out": out = new File(args[++i]); break;
                case "--gallery": gallery = Integer.parseInt(args[++i]); break;
                case "--rounds": rounds = Math.max(1, Integer.parseInt(args[++i])); break;
                case "--max-eer": maxEer = Double.parseDouble(args[++i]) / 100; break;
                case "--skip-absent": skipAbsent = true; break;
                default:
                    if (args[i].startsWith("--")) {
                        System.err.println("Accuracy: unknown option " + args[i]);
                        System.exit(2);
                    }
                    sets.add(Paths.get(args[i]));
            }
        }
        if (sets.isEmpty()) {
            System.err.println("usage: Accuracy [--threshold N] [--out DIR] [--gallery N] [--rounds N] [--max-eer PERCENT]"
                    + " [--skip-absent] SETDIR...");
            System.exit(2);
        }
        for (Path p : sets) {
            if (!Files.isRegularFile(p.resolve("set.txt"))) {
                String why = p + " is absent (no set.txt): the public FVC sets sit beside the checkout, in"
                        + " ../shared/realdata/fvc";
                if (skipAbsent) {
                    System.out.println("skipped: " + why);
                    System.exit(SKIPPED);
                }
                System.err.println("Accuracy: " + why);
                System.exit(1);
            }
        }
        if (out != null && !out.isDirectory() && !out.mkdirs()) throw new IOException("cannot make " + out);
        ThreadControl control = gallery > 0 ? threadControl() : null;
        List<String> rows = new ArrayList<>();
        boolean over = false;
        for (Path dir : sets) {
            SetRun s = load(dir);
            compareAll(s);
            Rates r = new Rates(s.genuine, s.impostor);
            System.out.printf(Locale.ROOT, "=== %s: %s, %d x %d, %d ppi; %d images of %d fingers%n", s.name, s.note, s.width,
                    s.height, s.dpi, s.files.size(), s.fingers.stream().distinct().count());
            System.out.printf(Locale.ROOT, "  comparisons: %d genuine, %d impostor%n", r.genuine.length, r.impostor.length);
            System.out.printf(Locale.ROOT, "  EER %s   FMR100 %s   FMR1000 %s   ZeroFMR %s%n", pct(r.eer), pct(r.fmr100),
                    pct(r.fmr1000), pct(r.zeroFmr));
            String atThreshold = "";
            if (threshold != null) {
                atThreshold = String.format(Locale.ROOT, "FNMR %s, FMR %s (%d of %d)", pct(r.fnmr(threshold)),
                        pct(r.fmr(threshold)), Math.round(r.fmr(threshold) * r.impostor.length), r.impostor.length);
                System.out.printf(Locale.ROOT, "  at the documented threshold %d: %s%n", threshold, atThreshold);
            }
            System.out.println("  scores            min     5%    25%    50%    75%    95%    max");
            System.out.println("    genuine      " + quantiles(r.genuine));
            System.out.println("    impostor     " + quantiles(r.impostor));
            System.out.printf(Locale.ROOT, "  failures to extract: %d%s%n", s.failures.size(),
                    s.failures.isEmpty() ? "" : " (" + String.join(", ", s.failures) + ")");
            double[] ext = s.extractMs.clone();
            Arrays.sort(ext);
            System.out.printf(Locale.ROOT, "  extraction: %.2f ms per image (median %.2f, max %.2f)%n",
                    Arrays.stream(ext).average().orElse(0), quantile(ext, 0.5), ext[ext.length - 1]);
            System.out.printf(Locale.ROOT, "  comparisons on one core (QvmxCompare): %,.0f per second%n", s.comparisonsPerSecond);
            if (gallery > 0) identify(s, gallery, rounds, threshold != null ? threshold : 0, control);
            if (out != null) {
                File png = new File(out, "det-" + s.name + ".png");
                plot(s, r, threshold, png);
                System.out.println("  DET curve: " + png.getPath());
            }
            rows.add(String.format(Locale.ROOT, "| %s | %s | %s | %s | %s | %s | %d |", s.name, pct(r.eer), pct(r.fmr100),
                    pct(r.fmr1000), pct(r.zeroFmr), threshold != null ? atThreshold : "-", s.failures.size()));
            if (maxEer != null && r.eer > maxEer) {
                System.out.printf(Locale.ROOT, "  EER %s is above the ceiling %s%n", pct(r.eer), pct(maxEer));
                over = true;
            }
        }
        System.out.println("=== summary");
        System.out.println("| set | EER | FMR100 | FMR1000 | ZeroFMR | at the threshold" + (threshold != null ? " " + threshold : "")
                + " | failures to extract |");
        System.out.println("|---|---|---|---|---|---|---|");
        rows.forEach(System.out::println);
        if (maxEer != null) System.out.println(over ? "EER ceiling: exceeded" : "EER ceiling " + pct(maxEer) + ": held");
        System.exit(over ? 1 : 0);
    }
}
