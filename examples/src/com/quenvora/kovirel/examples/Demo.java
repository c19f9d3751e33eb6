package com.quenvora.kovirel.examples;

import com.quenvora.kovirel.Candidate;
import com.quenvora.kovirel.Capabilities;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.LongHolder;
import com.quenvora.kovirel.Parameter;
import com.quenvora.kovirel.RawOutput;
import com.quenvora.kovirel.Reader;
import com.quenvora.kovirel.ReaderStatus;
import com.quenvora.kovirel.jni.Formats;
import com.quenvora.kovirel.jni.Qvfpdd;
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
 * <p>Usage: {@code Demo --fingersynth <tool> [--work <dir>] [--gallery <n>] [--trace-dir <dir>]
 * [--reader simulator|fprint]}. The images come from the kit's synthetic finger generator, run
 * as a separate tool. The last part uses the reader library: it lists the readers, opens the
 * first, captures a finger and finds it in a small gallery; {@code --trace-dir} names the
 * directory the trace file of the reader calls goes to (as the registry settings say), so it
 * can be shown. {@code --reader fprint} says that the reader library is the one over libfprint
 * (the script that starts the demo puts it on the library path): real readers, which wait for
 * a finger and may have no image for it, and none of the simulator's parameters.
 */
public final class Demo {
    private static final int W = 320;
    private static final int H = 400;
    private static final int PPI = 500;
    private static final int THRESHOLD = 320;  // of 0..1000: the stand-in's threshold, FMR 0.01 % (docs/kit-qvmx.md)

    private final String fingersynth;
    private final File work;
    private File traceDir;
    private boolean fprint;

    private Demo(String fingersynth, File work) {
        this.fingersynth = fingersynth;
        this.work = work;
    }

    public static void main(String[] args) throws Exception {
        String tool = null;
        File work = null;
        int gallerySize = 300;
        File traceDir = null;
        String reader = "simulator";
        for (int i = 0; i + 1 < args.length; i += 2) {
            switch (args[i]) {
                case "--fingersynth": tool = args[i + 1]; break;
                case "--work": work = new File(args[i + 1]); break;
                case "--gallery": gallerySize = Integer.parseInt(args[i + 1]); break;
                case "--trace-dir": traceDir = new File(args[i + 1]); break;
                case "--reader": reader = args[i + 1]; break;
                default: usage();
            }
        }
        if (tool == null || !(reader.equals("simulator") || reader.equals("fprint"))) {
            usage();
        }
        boolean temporary = work == null;
        if (temporary) {
            work = Files.createTempDirectory("qvkovirel-demo").toFile();
        }
        try {
            Demo demo = new Demo(tool, work);
            demo.traceDir = traceDir;
            demo.fprint = reader.equals("fprint");
            demo.run(gallerySize);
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
        System.err.println("usage: Demo --fingersynth <tool> [--work <dir>] [--gallery <n>] [--trace-dir <dir>]"
                + " [--reader simulator|fprint]");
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
        System.out.println("  " + ta0 + "  (@" + ta0.resolution + ": pixels per cm, as the record holds them)");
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
        System.out.printf("record %d bytes -> compressed %d bytes (compression code 0x%X%s) -> expanded %d bytes, %s%n",
                record.m_data.length, compressed.m_data.length, compressed.compression,
                compressed.compression == 0xF1 ? ": the library's lossless coder" : "", expanded.m_data.length,
                Arrays.equals(pixels(expanded), a0) ? "the same pixels" : "DIFFERENT pixels");
        RawOutput small = new RawOutput();
        check("QvmxC_CompressRaw", QvmxCompression.QvmxC_CompressRaw(a0, W, H, PPI, 1, 0, small));
        IntHolder w = new IntHolder(), h = new IntHolder(), res = new IntHolder(), bpp = new IntHolder();
        RawOutput big = new RawOutput();
        check("QvmxC_ExpandRaw", QvmxCompression.QvmxC_ExpandRaw(small.data, 0, w, h, res, bpp, big));
        // Raw compression is WSQ, which is lossy: what comes back is close to the pixels, not them.
        System.out.printf("raw %d bytes -> WSQ %d bytes (%.2f bits per pixel) -> %dx%d, %d ppi, %d bits, %s%n",
                a0.length, small.data.length, small.data.length * 8.0 / a0.length, w.value, h.value, res.value,
                bpp.value, big.data.length == a0.length
                        ? String.format("PSNR %.1f dB against the original", psnr(big.data, a0))
                        : "DIFFERENT size");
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

        readers();
    }

    // Peak signal-to-noise ratio of b against a (same length), in dB.
    private static double psnr(byte[] a, byte[] b) {
        double sum = 0;
        for (int i = 0; i < a.length; i++) {
            double d = (a[i] & 0xFF) - (b[i] & 0xFF);
            sum += d * d;
        }
        return sum == 0 ? Double.POSITIVE_INFINITY : 10 * Math.log10(255.0 * 255.0 * a.length / sum);
    }

    // ---- the reader library ------------------------------------------------------------

    private static final int READER_GALLERY = 20;
    private static final int NOT_STREAMING = 0x05BA2007;  // both reader libraries' status
    private static final int WAIT_MS = 10000;  // the stand-in's readers have a finger on them

    private void readers() throws Exception {
        section(fprint ? "Readers (libfprint)" : "Readers");
        check("QvfpddInit", Qvfpdd.QvfpddInit());
        // Ask with no room first: the answer is the number of readers.
        IntHolder count = new IntHolder(0);
        int st = Qvfpdd.QvfpddQueryDevices(count, new Object[0], new Object[0], new Object[0]);
        if (st != Status.OK && st != Status.MORE_DATA) {
            check("QvfpddQueryDevices", st);
        }
        int n = count.value;
        Reader.Description[] readers = Reader.Description.array(n);
        IntHolder[] technology = holders(n);
        IntHolder[] bus = holders(n);
        check("QvfpddQueryDevices", Qvfpdd.QvfpddQueryDevices(count, readers, technology, bus));
        for (int i = 0; i < count.value; i++) {
            System.out.printf("%d: %s (codes %d, %d)%n", i, readers[i], technology[i].value, bus[i].value);
        }
        if (count.value == 0) {
            System.out.println(fprint ? "no reader attached (libfprint sees no fingerprint reader on this machine)"
                    : "no reader attached");
            check("QvfpddExit", Qvfpdd.QvfpddExit());
            return;
        }

        LongHolder handle = new LongHolder();
        check("QvfpddOpen", Qvfpdd.QvfpddOpen(readers[0].name, 0, handle));
        long h = handle.value;
        System.out.printf("opened \"%s\"%n", readers[0].name);
        Capabilities caps = new Capabilities();
        check("QvfpddGetCapabilities", Qvfpdd.QvfpddGetCapabilities(h, caps));
        System.out.println("  " + caps);
        ReaderStatus status = new ReaderStatus();
        IntHolder readerStatus = new IntHolder();
        check("QvfpddGetStatus", Qvfpdd.QvfpddGetStatus(h, status, readerStatus));
        System.out.println("  status " + readerStatus.value + ", " + status);

        // A buffer of 0 bytes: the library says how much the image needs, and gets it.
        IntHolder result = new IntHolder(), quality = new IntHolder();
        FidImpl captured = new FidImpl();
        if (fprint) {
            System.out.printf("place a finger on the reader (waiting up to %d s)%n", WAIT_MS / 1000);
        }
        long t0 = System.nanoTime();
        st = Qvfpdd.QvfpddCapture(h, 0, Formats.FID_ANSI_381, 0, 0, WAIT_MS, result, quality, captured);
        if (st != Status.OK) {
            // A real reader may not take the scan (place the finger again) or go away.
            System.out.println("capture: " + Status.name(st));
        } else if (captured.m_data == null) {
            System.out.println("no image (" + (result.value == 2 ? "no finger on the reader in time" : "cancelled")
                    + ")");
        } else {
            System.out.printf(
                    "captured in %.0f ms: result %d, quality %d of 100, %d-byte ANSI 381 record, %dx%d at %d ppi%n",
                    ms(System.nanoTime() - t0), result.value, quality.value, captured.m_data.length,
                    captured.m_views[0].width, captured.m_views[0].height, captured.scan_resolution);
            identifyCaptured(captured);
        }

        stream(h, result, quality);

        Parameter brightness = new Parameter();
        st = Qvfpdd.QvfpddGetParameter(h, 0x0104, brightness);
        if (st == Status.OK) {
            int before = brightness.data[0] & 0xFF;
            check("QvfpddSetParameter", Qvfpdd.QvfpddSetParameter(h, 0x0104, new byte[] {(byte) 200}));
            check("QvfpddGetParameter", Qvfpdd.QvfpddGetParameter(h, 0x0104, brightness));
            System.out.printf("LED brightness (parameter 0x0104): %d, set to %d%n", before, brightness.data[0] & 0xFF);
        } else {
            System.out.println("LED brightness (parameter 0x0104): " + Status.name(st));
        }
        System.out.println("a 2-byte value for it: " + Status.name(Qvfpdd.QvfpddSetParameter(h, 0x0104, new byte[2])));

        check("QvfpddClose", Qvfpdd.QvfpddClose(h));
        check("QvfpddExit", Qvfpdd.QvfpddExit());
        showTrace();
    }

    // One stream frame. A frame waits for the image the reader delivers next; a real reader
    // waits for a finger, so another thread stops the stream if none comes in time, which
    // ends the waiting frame.
    private void stream(long h, IntHolder result, IntHolder quality) throws Exception {
        int st = Qvfpdd.QvfpddStartStream(h);
        if (st != Status.OK) {
            System.out.println("stream: " + Status.name(st));
            return;
        }
        Thread stopper = new Thread(() -> {
            try {
                Thread.sleep(WAIT_MS);
                Qvfpdd.QvfpddStopStream(h);
            } catch (InterruptedException e) {
                // the frame came in time
            }
        });
        stopper.setDaemon(true);
        stopper.start();
        FidImpl frame = new FidImpl();
        st = Qvfpdd.QvfpddGetStreamImage(h, 0, Formats.FID_ISO_19794_4, 0, 0, result, quality, frame);
        stopper.interrupt();
        stopper.join();
        int stop = Qvfpdd.QvfpddStopStream(h);
        if (stop != Status.OK && stop != NOT_STREAMING) {  // already stopped by the other thread
            check("QvfpddStopStream", stop);
        }
        if (st != Status.OK) {
            System.out.println("stream frame: " + Status.name(st));
        } else {
            System.out.printf("one stream frame: %d-byte ISO 19794-4 record, quality %d of 100%n",
                    frame.m_data == null ? 0 : frame.m_data.length, quality.value);
        }
    }

    // Finds the captured finger among others: the stand-in's first reader holds finger 11
    // (a real reader's finger is found only when it is the mate by chance).
    private void identifyCaptured(FidImpl captured) throws Exception {
        FmdImpl probe = new FmdImpl();
        check("QvmxCreateFmdFromFid", Qvmx.QvmxCreateFmdFromFid(captured.m_data, Formats.FID_ANSI_381, 1,
                Formats.FMD_ANSI_378, probe));
        int w = captured.m_views[0].width, h = captured.m_views[0].height;
        List<byte[]> gallery = new ArrayList<>();
        int mate = READER_GALLERY / 3;
        for (int i = 0; i < READER_GALLERY; i++) {
            int finger = i == mate ? 11 : 500 + i;
            File out = new File(work, "reader_gallery_" + i + ".raw");
            run(fingersynth, "--finger", Integer.toString(finger), "--impression", "0", "--width",
                    Integer.toString(w), "--height", Integer.toString(h), "--out", out.getPath());
            byte[] img = Files.readAllBytes(out.toPath());
            FmdImpl t = new FmdImpl();
            check("QvmxCreateFmdFromRaw", Qvmx.QvmxCreateFmdFromRaw(img, w, h, PPI, 1, 0, Formats.FMD_ANSI_378, t));
            gallery.add(t.m_data);
        }
        IntHolder count = new IntHolder();
        Candidate[] candidates = Candidate.array(3);
        check("QvmxIdentify", Qvmx.QvmxIdentify(probe.m_data, Formats.FMD_ANSI_378, 0,
                gallery.toArray(new byte[0][]), Formats.FMD_ANSI_378, THRESHOLD, count, candidates));
        System.out.printf("the captured finger (%d minutiae) against a gallery of %d: %d candidate(s)%n",
                probe.m_views[0].minutia_cnt, READER_GALLERY, count.value);
        for (int j = 0; j < Math.min(count.value, candidates.length); j++) {
            System.out.printf("  template %d%s%n", candidates[j].fmd_index,
                    candidates[j].fmd_index == mate ? "  <- the reader's finger" : "");
        }
    }

    private void showTrace() {
        if (traceDir == null) {
            return;
        }
        File[] files = traceDir.listFiles((dir, name) -> name.endsWith(".trc3"));
        if (files == null || files.length == 0) {
            System.out.println("no trace file in " + traceDir + " (tracing is off in the registry settings)");
            return;
        }
        for (File f : files) {
            System.out.printf("trace of the reader calls: %s (%d bytes)%n", f, f.length());
        }
    }

    private static IntHolder[] holders(int n) {
        IntHolder[] h = new IntHolder[n];
        for (int i = 0; i < n; i++) {
            h[i] = new IntHolder();
        }
        return h;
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
        System.out.printf("identified in %.1f ms: %d candidate(s) scoring %d or more%n", ms(t4 - t3), count.value,
                THRESHOLD);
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
