package com.quenvora.kovirel.api;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.RawOutput;
import com.quenvora.kovirel.jni.QvmxCompression;
import com.quenvora.kovirel.qvfpdd.FidImpl;

/**
 * WSQ compression of finger images, by the processing library.
 *
 * <p>Thread safety: the library keeps one set of compression settings and one output per
 * process, so the methods of this class run one at a time (a lock in this class); call them
 * from any thread. Code that also calls the {@code QvmxCompression} natives directly shares that
 * state and is not covered by the lock.
 */
public final class Wsq {
    /** The bit rate the library uses unless told otherwise: 0.75 bits per pixel. */
    public static final double DEFAULT_BITRATE = 0.75;

    private static final Object LOCK = new Object();
    private static final int RATE_SCALE = 1000;

    private Wsq() {}

    /**
     * Encodes the first view of an image as a WSQ file.
     *
     * @param image an 8-bit image (a compressed record is expanded first)
     * @param bitrate bits per pixel, above 0 and at most 8
     * @return the bytes of the WSQ file
     * @throws IllegalArgumentException for a bit rate out of range
     * @throws KovirelException when the library cannot encode it
     */
    public static byte[] encode(Image image, double bitrate) {
        java.util.Objects.requireNonNull(image, "image");
        int rate = rate(bitrate);
        Image plain = image.compression() == 0 ? image : expand(image);
        ImageView v = plain.views().get(0);
        byte[] pixels = plain.pixels(0);
        RawOutput out = new RawOutput();
        synchronized (LOCK) {
            session(rate, () -> QvmxCompression.QvmxC_CompressRaw(pixels, v.width(), v.height(), plain.ppi(),
                    v.fingerPosition(), v.impressionType(), out), "QvmxC_CompressRaw");
        }
        if (out.data == null) {
            throw new KovirelException("QvmxC_CompressRaw", StatusCode.STATE.code());
        }
        return out.data;
    }

    /**
     * Decodes a WSQ file into an ANSI 381 image record.
     *
     * @param wsq the bytes of the file
     * @return the image
     * @throws KovirelException when the library cannot decode it
     */
    public static Image decode(byte[] wsq) {
        return decode(wsq, ImageFormat.ANSI_381);
    }

    /**
     * Decodes a WSQ file into an image record of the given format.
     *
     * @param wsq the bytes of the file
     * @param format the record format to make
     * @return the image
     * @throws KovirelException when the library cannot decode it
     */
    public static Image decode(byte[] wsq, ImageFormat format) {
        IntHolder w = new IntHolder(), h = new IntHolder(), ppi = new IntHolder(), bpp = new IntHolder();
        RawOutput out = new RawOutput();
        synchronized (LOCK) {
            KovirelException.check("QvmxC_ExpandRaw", QvmxCompression.QvmxC_ExpandRaw(wsq, 0, w, h, ppi, bpp, out));
        }
        if (out.data == null) {
            throw new KovirelException("QvmxC_ExpandRaw", StatusCode.STATE.code());
        }
        if (bpp.value != 8) {
            throw new KovirelException("QvmxC_ExpandRaw", StatusCode.NOT_SUPPORTED.code(),
                    "QvmxC_ExpandRaw: " + bpp.value + " bits per pixel, only 8 make an image record here");
        }
        return Image.fromPixels(format, out.data, w.value, h.value, ppi.value, 0, 0);
    }

    /**
     * An image record whose views are WSQ-coded (compression code 2, where the library codes WSQ).
     *
     * @param image the image
     * @param bitrate bits per pixel, above 0 and at most 8
     * @return the compressed record, in the same format
     * @throws KovirelException when the library cannot compress it
     */
    public static Image compress(Image image, double bitrate) {
        int rate = rate(bitrate);
        FidImpl fid = Image.target(image.format().code(), image.data());
        synchronized (LOCK) {
            session(rate, () -> QvmxCompression.QvmxC_CompressFid(image.data(), image.format().code(), 2, fid),
                    "QvmxC_CompressFid");
        }
        return Image.filled(image.format(), fid, "QvmxC_CompressFid");
    }

    /**
     * An image record with every view uncompressed.
     *
     * @param image the image, compressed or not
     * @return the uncompressed record, in the same format
     * @throws KovirelException when the library cannot expand it
     */
    public static Image expand(Image image) {
        FidImpl fid = Image.target(image.format().code(), image.data());
        synchronized (LOCK) {
            KovirelException.check("QvmxC_ExpandFid",
                    QvmxCompression.QvmxC_ExpandFid(image.data(), image.format().code(), 0, fid));
        }
        return Image.filled(image.format(), fid, "QvmxC_ExpandFid");
    }

    private static int rate(double bitrate) {
        if (!(bitrate > 0 && bitrate <= 8)) {
            throw new IllegalArgumentException("bit rate " + bitrate + " (0 < rate <= 8 bits per pixel)");
        }
        return Math.max(1, (int) Math.round(bitrate * RATE_SCALE));
    }

    /** One compression in a session of its own, at the given rate (caller holds the lock). */
    private static void session(int rate, java.util.function.IntSupplier call, String nativeName) {
        KovirelException.check("QvmxC_StartCompression", QvmxCompression.QvmxC_StartCompression());
        try {
            KovirelException.check("QvmxC_SetWsqBitrate", QvmxCompression.QvmxC_SetWsqBitrate(rate, RATE_SCALE));
            KovirelException.check(nativeName, call.getAsInt());
        } finally {
            QvmxCompression.QvmxC_FinishCompression();
        }
    }
}
