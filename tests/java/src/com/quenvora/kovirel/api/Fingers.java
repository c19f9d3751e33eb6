package com.quenvora.kovirel.api;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;

/** Synthetic finger images from the kit's generator (the fingersynth tool named by -Dqv.fingersynth). */
final class Fingers {
    static final int W = 320;
    static final int H = 400;
    static final int PPI = 500;

    private static final Map<String, byte[]> CACHE = new ConcurrentHashMap<>();

    private Fingers() {}

    /** The pixels of one impression of a finger, W x H at 500 ppi. */
    static byte[] pixels(int finger, int impression) {
        return pixels(finger, impression, W, H);
    }

    static byte[] pixels(int finger, int impression, int width, int height) {
        return CACHE.computeIfAbsent(finger + "/" + impression + "/" + width + "x" + height,
                k -> generate(finger, impression, width, height)).clone();
    }

    static Image image(ImageFormat format, int finger, int impression) {
        return Image.fromPixels(format, pixels(finger, impression), W, H, PPI, 1, 0);
    }

    static Template template(int finger, int impression) {
        return Template.extract(TemplateFormat.ANSI_378, pixels(finger, impression), W, H, PPI, 1, 0);
    }

    private static byte[] generate(int finger, int impression, int width, int height) {
        String tool = System.getProperty("qv.fingersynth");
        if (tool == null) {
            throw new IllegalStateException("-Dqv.fingersynth names the generator tool");
        }
        try {
            Path out = Files.createTempFile("finger", ".raw");
            try {
                Process p = new ProcessBuilder(tool, "--finger", Integer.toString(finger), "--impression",
                        Integer.toString(impression), "--width", Integer.toString(width), "--height",
                        Integer.toString(height), "--out", out.toString()).inheritIO().start();
                if (p.waitFor() != 0) {
                    throw new IllegalStateException(tool + " failed");
                }
                return Files.readAllBytes(out);
            } finally {
                Files.deleteIfExists(out);
            }
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException(e);
        }
    }
}
