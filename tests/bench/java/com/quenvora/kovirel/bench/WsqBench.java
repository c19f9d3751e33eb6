package com.quenvora.kovirel.bench;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.RawOutput;
import com.quenvora.kovirel.jni.QvmxCompression;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * WSQ through the natives against the JVM's own PNG decoder on the same pixels, side by side
 * in one JVM (rounds and ratios as in {@link Bench}): {@code QvmxC_ExpandRaw} of a WSQ file
 * against {@code ImageIO.read} of a PNG of its decoded pixels, and {@code QvmxC_CompressRaw}
 * of those pixels at the default 0.75 bits per pixel against the same PNG read.
 *
 * <p>System properties: {@code bench.wsq} (the WSQ file, required), {@code bench.rounds}
 * (default 15), {@code bench.scale} (batch sizes times this, default 1).
 */
public final class WsqBench {
    private WsqBench() {}

    public static void main(String[] args) throws Exception {
        int rounds = Integer.getInteger("bench.rounds", 15);
        double scale = Double.parseDouble(System.getProperty("bench.scale", "1"));
        final byte[] wsq = Files.readAllBytes(Path.of(System.getProperty("bench.wsq")));
        ImageIO.setUseCache(false);  // the stream in memory, not in a temporary file

        final IntHolder w = new IntHolder(), h = new IntHolder(), res = new IntHolder(), bpp = new IntHolder();
        final RawOutput raw = new RawOutput();
        Bench.check(QvmxCompression.QvmxC_ExpandRaw(wsq, 0, w, h, res, bpp, raw) == 0, "QvmxC_ExpandRaw");
        final byte[] pixels = raw.data;
        final int width = w.value, height = h.value;

        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_BYTE_GRAY);
        image.getRaster().setDataElements(0, 0, width, height, pixels);
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        Bench.check(ImageIO.write(image, "png", bytes), "PNG writer");
        final byte[] png = bytes.toByteArray();
        BufferedImage back = ImageIO.read(new ByteArrayInputStream(png));
        Bench.check(Arrays.equals(((DataBufferByte) back.getRaster().getDataBuffer()).getData(), pixels),
                "the PNG does not hold the same pixels");

        final RawOutput coded = new RawOutput();
        Bench.check(QvmxCompression.QvmxC_CompressRaw(pixels, width, height, res.value, 0, 0, coded) == 0,
                "QvmxC_CompressRaw");
        System.out.printf("%dx%d pixels: WSQ file %d bytes, PNG %d bytes, WSQ at 0.75 bits per pixel %d bytes "
                + "(%.3f bits per pixel)%n", width, height, wsq.length, png.length, coded.data.length,
                8.0 * coded.data.length / (width * height));

        Bench.Case c = new Bench.Case("WSQ " + width + "x" + height, Math.max(1, (int) (20 * scale)));
        // Each call takes milliseconds: 4 rounds of a batch warm the PNG reader's Java loops.
        c.warmup = c.batch;
        c.add(new Bench.Variant("QvmxC_ExpandRaw") {
                    long run(int n) {
                        long s = 0;
                        for (int i = 0; i < n; i++) s += QvmxCompression.QvmxC_ExpandRaw(wsq, 0, w, h, res, bpp, raw);
                        Bare.resetProcessingRecords();
                        return s;
                    }
                })
                .add(new Bench.Variant("ImageIO PNG read") {
                    long run(int n) {
                        long s = 0;
                        try {
                            for (int i = 0; i < n; i++) s += ImageIO.read(new ByteArrayInputStream(png)).getWidth();
                        } catch (java.io.IOException e) {
                            throw new IllegalStateException(e);
                        }
                        return s;
                    }
                })
                .add(new Bench.Variant("QvmxC_CompressRaw 0.75") {
                    long run(int n) {
                        long s = 0;
                        for (int i = 0; i < n; i++)
                            s += QvmxCompression.QvmxC_CompressRaw(pixels, width, height, 500, 0, 0, coded);
                        Bare.resetProcessingRecords();
                        return s;
                    }
                })
                .ratio("QvmxC_ExpandRaw", "ImageIO PNG read", 1.0, "decode at least as fast as the JVM's PNG")
                .ratio("QvmxC_CompressRaw 0.75", "ImageIO PNG read", 2.0, "encode within twice that");
        System.out.printf("%-34s %-28s %8s %17s %7s  %s%n", "case", "compared with", "ratio", "spread (min-max)",
                "goal", "");
        Bench.run(c, rounds);
        System.out.println();
        System.out.println(Bench.missed == 0 ? "every goal met" : Bench.missed + " goal(s) missed");
    }
}
