package com.quenvora.kovirel.examples;

import com.quenvora.kovirel.api.Enrollment;
import com.quenvora.kovirel.api.Image;
import com.quenvora.kovirel.api.ImageFormat;
import com.quenvora.kovirel.api.KovirelException;
import com.quenvora.kovirel.api.Match;
import com.quenvora.kovirel.api.Matcher;
import com.quenvora.kovirel.api.ReaderParameter;
import com.quenvora.kovirel.api.Quality;
import com.quenvora.kovirel.api.FingerprintReader;
import com.quenvora.kovirel.api.ReaderInfo;
import com.quenvora.kovirel.api.Readers;
import com.quenvora.kovirel.api.Template;
import com.quenvora.kovirel.api.TemplateFormat;
import com.quenvora.kovirel.api.Wsq;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * The tour of the kit again, written on the Java API: readers, capture, identification,
 * streaming, enrollment, WSQ, quality and files, with no status codes, holders or library
 * start-up in sight. Run from the self-loading jar with nothing on java.library.path.
 *
 * <p>Usage: {@code ApiDemo --fingersynth <tool>} (the generator makes the strangers of the gallery).
 */
public final class ApiDemo {
    private static final Duration WAIT = Duration.ofSeconds(10);
    private static final int THRESHOLD = 320;

    private ApiDemo() {}

    public static void main(String[] args) throws Exception {
        if (args.length != 2 || !args[0].equals("--fingersynth")) {
            System.err.println("usage: ApiDemo --fingersynth <tool>");
            System.exit(2);
        }
        Path work = Files.createTempDirectory("qvkovirel-api-demo");
        try {
            run(args[1], work);
        } catch (KovirelException e) {
            System.err.println("failed: " + e.getMessage());
            System.exit(1);
        } finally {
            try (Stream<Path> files = Files.list(work)) {
                for (Path f : (Iterable<Path>) files::iterator) {
                    Files.delete(f);
                }
            }
            Files.delete(work);
        }
    }

    private static void run(String fingersynth, Path work) throws Exception {
        List<ReaderInfo> readers = Readers.list();
        readers.forEach(r -> System.out.println("reader: " + r));
        if (readers.isEmpty()) {
            // The libfprint reader library on a machine without a fingerprint reader.
            System.out.println("no reader attached: the rest of this tour captures from one, so it ends here");
            return;
        }
        try (FingerprintReader reader = FingerprintReader.open(readers.get(0))) {
            System.out.println("capabilities: " + reader.capabilities());
            Image image = reader.capture(ImageFormat.ANSI_381, WAIT);
            System.out.println("captured: " + image + ", quality " + Quality.score1to5(image) + " (1 best .. 5 worst)");
            Template probe = Template.extract(image);
            System.out.println("template: " + probe);

            List<Template> gallery = new ArrayList<>();
            for (int finger = 600; finger < 615; finger++) {
                gallery.add(stranger(fingersynth, work, finger, image));
            }
            int mate = gallery.size() / 2;
            gallery.add(mate, Template.extract(reader.captureAsync(ImageFormat.ANSI_381, WAIT).get()));
            for (Match m : Matcher.identify(probe, gallery, THRESHOLD)) {
                System.out.printf("identified: template %d, view %d, score %d%s%n", m.templateIndex(), m.viewIndex(),
                        m.score(), m.templateIndex() == mate ? "  <- the reader's finger" : "");
            }

            try (Stream<Image> frames = reader.stream(ImageFormat.ISO_19794_4)) {
                Image best = frames.limit(5).max(Comparator.comparingInt(f -> f.views().get(0).quality0to100())).get();
                System.out.println("best of 5 stream frames: " + best);
            }

            try (Enrollment enrollment = Enrollment.start()) {
                // add() says when the library has the templates it needs.
                while (!enrollment.add(Template.extract(reader.capture(ImageFormat.ANSI_381, WAIT)))) {
                    System.out.println("enrollment: " + enrollment.added() + " template(s), more needed");
                }
                Template enrolled = enrollment.template();
                System.out.printf("enrolled: %s; against the probe %d, against a stranger %d%n", enrolled,
                        Matcher.compare(enrolled, probe), Matcher.compare(enrolled, gallery.get(0)));
            }

            Path wsq = work.resolve("capture.wsq");
            image.write(wsq);
            Image decoded = Image.read(wsq);
            System.out.printf("WSQ: %d-byte record -> %d-byte file -> %s, score against the original %d%n",
                    image.length(), Files.size(wsq), decoded, Matcher.compare(Template.extract(decoded), probe));
            Path fmr = work.resolve("probe.fmr");
            probe.toIso().write(fmr);
            System.out.println("ISO template file read back as " + Template.read(fmr).format());

            int brightness = reader.getByte(ReaderParameter.LED_BRIGHTNESS);
            reader.setByte(ReaderParameter.LED_BRIGHTNESS, 200);
            System.out.printf("LED brightness %d, set to %d%n", brightness, reader.getByte(ReaderParameter.LED_BRIGHTNESS));
        }
    }

    // Another finger from the generator, as large as the reader's images.
    private static Template stranger(String tool, Path work, int finger, Image like) throws IOException,
            InterruptedException {
        int w = like.views().get(0).width(), h = like.views().get(0).height();
        Path out = work.resolve("finger_" + finger + ".raw");
        Process p = new ProcessBuilder(tool, "--finger", Integer.toString(finger), "--impression", "0", "--width",
                Integer.toString(w), "--height", Integer.toString(h), "--out", out.toString()).inheritIO().start();
        if (p.waitFor() != 0) {
            throw new IOException(tool + " failed");
        }
        return Template.extract(TemplateFormat.ANSI_378, Files.readAllBytes(out), w, h, like.ppi(), 1, 0);
    }
}
