package com.quenvora.kovirel.examples;

import com.quenvora.kovirel.Candidate;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.RawOutput;
import com.quenvora.kovirel.jni.Formats;
import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.jni.QvmxCompression;
import com.quenvora.kovirel.jni.QvmxQuality;
import com.quenvora.kovirel.jni.Status;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import com.quenvora.kovirel.qvmx.FmdImpl;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A tour of the kit from Java: synthetic fingers, extraction, comparison, identification
 * against a gallery, image records, template conversion, enrollment, compression and quality.
 *
 * <p>Usage: {@code Demo --fingersynth <tool> [--work <dir>] [--gallery <n>]}. The images come
 * from the kit's synthetic finger generator, run as a separate tool.
 */
public final class Demo {
    private static final int W = 320;
    private static final int H = 400;
    private static final int PPI = 500;
    private static final int THRESHOLD = 300;  // scores run 0..1000; mates score well above this

    private final String fingersynth;
    private final File work;

    private Demo(String fingersynth, File work) {
        this.fingersynth = fingersynth;
        this.work = work;
    }

    public static void main(String[] args) throws Exception {
        String tool = null;
        File work = null;
        int gallerySize = 300;
        for (int i = 0; i + 1 < args.length; i += 2) {
            switch (args[i]) {
                case "--fingersynth": tool = args[i + 1]; break;
                case "--work": work = new File(args[i + 1]); break;
                case "--gallery": gallerySize = Integer.parseInt(args[i + 1]); break;
                default: usage();
            }
        }
        if (tool == null) {
            usage();
        }
        boolean temporary = work == null;
        if (temporary) {
            work = Files.createTempDirectory("qvkovirel-demo").toFile();
        }
        try {
            new Demo(tool, work).run(gallerySize);
        } finally {
            if (temporary) {
                File[] files = work.listFiles();
                for (File f : files == null ? new File[0] : files) {
                    f.delete();
                }
                work.delete();
            }
        }
    }

    private static void usage() {
        System.err.println("usage: Demo --fingersynth <tool> [--work <dir>] [--gallery <n>]");
        System.exit(2);
    }

    private void run(int gallerySize) throws Exception {
        section("Synthetic fingers");
        byte[] a0 = image(1, 0);
        byte[] a1 = image(1, 1);
        byte[] b0 = image(2, 0);
        System.out.printf("finger 1 (two impressions) and finger 2, %dx%d at %d ppi%n", W, H, PPI);

        section("Extraction and comparison");
        FmdImpl ta0 = extract(a0, "finger 1, impression 0");
        FmdImpl ta1 = extract(a1, "finger 1, impression 1");
        FmdImpl tb0 = extract(b0, "finger 2, impression 0");
        System.out.println("  " + ta0);
        int same = compare(ta0, ta1);
        int other = compare(ta0, tb0);
        System.out.printf("same finger:      score %4d%n", same);
        System.out.printf("different finger: score %4d%n", other);

        section("Identification");
        identify(ta1, gallerySize);

        section("Image records and template conversion");
        FidImpl record = new FidImpl();
        check("QvmxImportRaw", Qvmx.QvmxImportRaw(a0, W, H, PPI, 1, 0, Formats.FID_ANSI_381, 0, 0, record));
        System.out.println("ANSI 381 record: " + record.m_data.length + " bytes, view " + record.m_views[0].width + "x"
                + record.m_views[0].height + ", pixels at byte " + record.m_views[0].m_image_offset);
        FidImpl imported = new FidImpl();
        check("QvmxImportFid", Qvmx.QvmxImportFid(record.m_data, Formats.FID_ANSI_381, imported));
        FmdImpl fromRecord = new FmdImpl();
        check("QvmxCreateFmdFromFid",
                Qvmx.QvmxCreateFmdFromFid(record.m_data, Formats.FID_ANSI_381, 1, Formats.FMD_ANSI_378, fromRecord));
        System.out.printf("template from the record against the one from the raw image: score %d%n",
                compare(fromRecord, ta0));
        FmdImpl iso = new FmdImpl();
        check("QvmxImportFmd 378 -> 19794-2",
                Qvmx.QvmxImportFmd(Formats.FMD_ANSI_378, ta0.m_data, Formats.FMD_ISO_19794_2, iso));
        FmdImpl back = new FmdImpl();
        check("QvmxImportFmd 19794-2 -> 378",
                Qvmx.QvmxImportFmd(Formats.FMD_ISO_19794_2, iso.m_data, Formats.FMD_ANSI_378, back));
        boolean sameMinutiae = Arrays.equals(Arrays.copyOfRange(ta0.m_data, 26, ta0.m_data.length),
                Arrays.copyOfRange(back.m_data, 26, back.m_data.length));
        System.out.printf("ANSI 378 (%d bytes) -> ISO 19794-2 (%d bytes) -> ANSI 378: %s minutiae%n",
                ta0.m_data.length, iso.m_data.length, sameMinutiae ? "the same" : "DIFFERENT");

        section("Enrollment");
        check("QvmxStartEnrollment", Qvmx.QvmxStartEnrollment(3));
        for (int k = 2; k <= 4; k++) {
            FmdImpl t = extract(image(1, k), "finger 1, impression " + k);
            check("QvmxAddToEnrollment", Qvmx.QvmxAddToEnrollment(t.m_data, Formats.FMD_ANSI_378, 0));
        }
        FmdImpl enrolled = new FmdImpl();
        check("QvmxCreateEnrollmentFmd", Qvmx.QvmxCreateEnrollmentFmd(Formats.FMD_ANSI_378, enrolled));
        check("QvmxFinishEnrollment", Qvmx.QvmxFinishEnrollment());
        System.out.printf("enrollment template (%d minutiae) against impression 1: score %d; against finger 2: %d%n",
                enrolled.m_views[0].minutia_cnt, compare(enrolled, ta1), compare(enrolled, tb0));

        section("Compression");
        check("QvmxC_StartCompression", QvmxCompression.QvmxC_StartCompression());
        FidImpl compressed = new FidImpl();
        check("QvmxC_CompressFid", QvmxCompression.QvmxC_CompressFid(record.m_data, Formats.FID_ANSI_381, 0,
                compressed));
        FidImpl expanded = new FidImpl();
        check("QvmxC_ExpandFid", QvmxCompression.QvmxC_ExpandFid(compressed.m_data, Formats.FID_ANSI_381, 0,
                expanded));
        System.out.printf("record %d bytes -> compressed %d bytes (compression code 0x%X) -> expanded %d bytes, %s%n",
                record.m_data.length, compressed.m_data.length, compressed.compression, expanded.m_data.length,
                Arrays.equals(pixels(expanded), a0) ? "the same pixels" : "DIFFERENT pixels");
        RawOutput small = new RawOutput();
        check("QvmxC_CompressRaw", QvmxCompression.QvmxC_CompressRaw(a0, W, H, PPI, 1, 0, small));
        IntHolder w = new IntHolder(), h = new IntHolder(), res = new IntHolder(), bpp = new IntHolder();
        RawOutput big = new RawOutput();
        check("QvmxC_ExpandRaw", QvmxCompression.QvmxC_ExpandRaw(small.data, 0, w, h, res, bpp, big));
        System.out.printf("raw %d bytes -> %d bytes -> %dx%d, %d ppi, %d bits: %s%n", a0.length, small.data.length,
                w.value, h.value, res.value, bpp.value, Arrays.equals(big.data, a0) ? "the same pixels" : "DIFFERENT");
        check("QvmxC_FinishCompression", QvmxCompression.QvmxC_FinishCompression());

        section("Quality (1 best .. 5 worst)");
        IntHolder score = new IntHolder();
        check("QvmxQ_NfiqRaw", QvmxQuality.QvmxQ_NfiqRaw(a0, W, H, PPI, 1, 0, score));
        System.out.println("finger 1, impression 0: " + score.value);
        check("QvmxQ_NfiqFid", QvmxQuality.QvmxQ_NfiqFid(record.m_data, Formats.FID_ANSI_381, 0, 0, score));
        System.out.println("the same as an ANSI 381 record: " + score.value);
        byte[] flat = new byte[W * H];
        Arrays.fill(flat, (byte) 128);
        check("QvmxQ_NfiqRaw", QvmxQuality.QvmxQ_NfiqRaw(flat, W, H, PPI, 1, 0, score));
        System.out.println("a flat grey image: " + score.value);
    }

    private void identify(FmdImpl probe, int size) throws Exception {
        long t0 = System.nanoTime();
        run(fingersynth, "--gallery", work.getPath(), "--fingers", Integer.toString(size), "--first", "100",
                "--width", Integer.toString(W), "--height", Integer.toString(H));
        long t1 = System.nanoTime();
        List<byte[]> gallery = new ArrayList<>();
        for (int f = 100; f < 100 + size; f++) {
            FmdImpl t = new FmdImpl();
            byte[] img = Files.readAllBytes(new File(work, String.format("finger_%05d_00.raw", f)).toPath());
            check("QvmxCreateFmdFromRaw", Qvmx.QvmxCreateFmdFromRaw(img, W, H, PPI, 1, 0, Formats.FMD_ANSI_378, t));
            gallery.add(t.m_data);
        }
        long t2 = System.nanoTime();
        int mate = size / 2;
        gallery.set(mate, extract(image(1, 0), null).m_data);  // finger 1 hides in the middle
        IntHolder count = new IntHolder();
        Candidate[] candidates = Candidate.array(5);
        long t3 = System.nanoTime();
        check("QvmxIdentify", Qvmx.QvmxIdentify(probe.m_data, Formats.FMD_ANSI_378, 0,
                gallery.toArray(new byte[0][]), Formats.FMD_ANSI_378, THRESHOLD, count, candidates));
        long t4 = System.nanoTime();
        System.out.printf("gallery of %d: synthesised in %.0f ms, extracted in %.0f ms (%.1f ms each)%n", size,
                ms(t1 - t0), ms(t2 - t1), ms(t2 - t1) / size);
        System.out.printf("identified in %.1f ms: %d candidate(s) above %d%n", ms(t4 - t3), count.value, THRESHOLD);
        for (int j = 0; j < Math.min(count.value, candidates.length); j++) {
            System.out.printf("  template %d, view %d%s%n", candidates[j].fmd_index, candidates[j].view_index,
                    candidates[j].fmd_index == mate ? "  <- finger 1" : "");
        }
    }

    private byte[] image(int finger, int impression) throws IOException, InterruptedException {
        File out = new File(work, "f" + finger + "_" + impression + ".raw");
        run(fingersynth, "--finger", Integer.toString(finger), "--impression", Integer.toString(impression),
                "--width", Integer.toString(W), "--height", Integer.toString(H), "--out", out.getPath());
        return Files.readAllBytes(out.toPath());
    }

    private static FmdImpl extract(byte[] image, String what) {
        FmdImpl t = new FmdImpl();
        long t0 = System.nanoTime();
        check("QvmxCreateFmdFromRaw", Qvmx.QvmxCreateFmdFromRaw(image, W, H, PPI, 1, 0, Formats.FMD_ANSI_378, t));
        if (what != null) {
            System.out.printf("%-24s %3d minutiae, %4d bytes, %5.1f ms%n", what + ":", t.m_views[0].minutia_cnt,
                    t.m_data.length, ms(System.nanoTime() - t0));
        }
        return t;
    }

    private static int compare(FmdImpl a, FmdImpl b) {
        IntHolder score = new IntHolder();
        check("QvmxCompare", Qvmx.QvmxCompare(a.m_data, Formats.FMD_ANSI_378, 0, b.m_data, Formats.FMD_ANSI_378, 0,
                score));
        return score.value;
    }

    private static byte[] pixels(FidImpl fid) {
        FidImpl.FivImpl v = fid.m_views[0];
        return Arrays.copyOfRange(fid.m_data, v.m_image_offset, v.m_image_offset + v.width * v.height);
    }

    private static void check(String what, int status) {
        if (status != Status.OK) {
            System.err.println(what + " failed: " + Status.name(status));
            System.exit(1);
        }
    }

    private static void run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).inheritIO().start();
        if (p.waitFor() != 0) {
            throw new IOException(String.join(" ", command) + " failed");
        }
    }

    private static void section(String title) {
        System.out.println();
        System.out.println("== " + title);
    }

    private static double ms(long nanos) {
        return nanos / 1e6;
    }
}
