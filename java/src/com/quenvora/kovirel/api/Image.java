package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Objects;

/**
 * A finger image record (ANSI INCITS 381 or ISO/IEC 19794-4): its bytes, header values and
 * views, as the processing library reads them. Immutable: {@link #bytes()} hands out a copy, and
 * two images are equal when their formats and bytes are.
 *
 * <p>Thread safety: instances are immutable and safe to share between threads.
 */
public final class Image extends RecordValue<ImageFormat, ImageView> {
    private final int captureDeviceId;
    private final int acquisitionLevel;
    private final int scaleUnits;
    private final int scanResolution;
    private final int imageResolution;
    private final int bitsPerPixel;
    private final int compression;

    /** Takes over a filled image object; its m_data is fresh from the native and owned from now on. */
    private Image(ImageFormat format, FidImpl fid, String nativeName) {
        super(format, fid.m_data, fid.cbeff_id, views(fid, nativeName));
        this.captureDeviceId = fid.capture_device_id;
        this.acquisitionLevel = fid.acquisition_level;
        this.scaleUnits = fid.scale_units;
        this.scanResolution = fid.scan_resolution;
        this.imageResolution = fid.image_resolution;
        this.bitsPerPixel = fid.bpp;
        this.compression = fid.compression;
        if (compression == 0) {
            // An uncompressed view holds width x height pixels of the record's depth, inside the record.
            for (ImageView v : views()) {
                long bytes = ((long) v.width() * v.height() * Math.max(bitsPerPixel, 1) + 7) / 8;
                if (v.imageOffset() < v.offset() || bytes > (long) v.offset() + v.length() - v.imageOffset()) {
                    throw new KovirelException(nativeName, StatusCode.BAD_IMAGE_RECORD.code(), nativeName
                            + ": BAD_IMAGE_RECORD (a view of " + v.width() + "x" + v.height()
                            + " pixels does not hold them)");
                }
            }
        }
    }

    /** The views the native filled; a record without any, or one the filling stopped at, is refused. */
    private static ImageView[] views(FidImpl fid, String nativeName) {
        if (fid.m_views.length == 0) {
            throw new KovirelException(nativeName, StatusCode.BAD_IMAGE_RECORD.code(), nativeName
                    + ": BAD_IMAGE_RECORD (no finger view)");
        }
        ImageView[] v = new ImageView[fid.m_views.length];
        for (int i = 0; i < v.length; i++) {
            FidImpl.FivImpl f = fid.m_views[i];
            if (f.m_length == 0) {
                // The filling stopped at this view: the library could not locate it.
                throw new KovirelException(nativeName, StatusCode.BAD_IMAGE_RECORD.code());
            }
            v[i] = new ImageView(f.m_offset, f.m_length, f.m_image_offset, f.finger_position, f.view_cnt,
                    f.view_number, f.quality, f.impression_type, f.width, f.height);
        }
        return v;
    }

    /** An image object with room for every view the record declares. */
    static FidImpl target(int format, byte[] record) {
        return new FidImpl(Records.viewCount(format, record));
    }

    /**
     * Wraps an image object that a native filled with status 0, re-reading the record when it
     * declares more views than the object had room for.
     */
    static Image filled(ImageFormat format, FidImpl fid, String nativeName) {
        if (fid.m_data == null) {
            throw new KovirelException(nativeName, StatusCode.BAD_IMAGE_RECORD.code());
        }
        if (Records.viewCount(format.code(), fid.m_data) != fid.m_views.length) {
            return importRecord(format, fid.m_data);
        }
        return new Image(format, fid, nativeName);
    }

    private static Image importRecord(ImageFormat format, byte[] record) {
        FidImpl fid = target(format.code(), record);
        KovirelException.check("QvmxImportFid", Qvmx.QvmxImportFid(record, format.code(), fid));
        return new Image(format, fid, "QvmxImportFid");
    }

    /**
     * Reads an image record from bytes (copied).
     *
     * @param format the record's format
     * @param record the record bytes
     * @return the image
     * @throws KovirelException with {@link StatusCode#BAD_IMAGE_RECORD} (or the library's
     *     status) when the processing library cannot read the record, reads no finger view in it,
     *     or a view whose pixels do not lie inside it
     */
    public static Image of(ImageFormat format, byte[] record) {
        Objects.requireNonNull(format, "format");
        return importRecord(format, record.clone());
    }

    /**
     * Makes a one-view image record from 8-bit grey pixels, row by row from the top left.
     *
     * @param format the record format to make
     * @param pixels width times height bytes
     * @param width the width in pixels
     * @param height the height in pixels
     * @param ppi the resolution in pixels per inch
     * @param fingerPosition the finger position code (0 unknown)
     * @param impressionType the impression type code (0 live-scan plain)
     * @return the image
     * @throws KovirelException when the processing library refuses the pixels or sizes
     */
    public static Image fromPixels(ImageFormat format, byte[] pixels, int width, int height, int ppi,
            int fingerPosition, int impressionType) {
        FidImpl fid = new FidImpl(1);
        KovirelException.check("QvmxImportRaw", Qvmx.QvmxImportRaw(pixels, width, height, ppi, fingerPosition,
                impressionType, format.code(), 0, 0, fid));
        return filled(format, fid, "QvmxImportRaw");
    }

    /**
     * Reads an image file: a WSQ file when the name ends in {@code .wsq} (made into an ANSI 381
     * record), otherwise a standard image record whose format is recognised by which of the two
     * the processing library reads with views that fill the record exactly (a file with bytes
     * after its last view is refused: {@link #read(Path, ImageFormat)} reads it).
     *
     * @param file the file
     * @return the image
     * @throws KovirelException when the file is neither
     * @throws java.io.UncheckedIOException when it cannot be read
     */
    public static Image read(Path file) {
        byte[] bytes = Records.readFile(file);
        if (Records.hasExtension(file, ".wsq")) {
            return Wsq.decode(bytes);
        }
        return readAnyFormat(ImageFormat.values(), f -> importRecord(f, bytes), "QvmxImportFid",
                StatusCode.BAD_IMAGE_RECORD.code());
    }

    /**
     * Reads an image record file of a known format.
     *
     * @param file the file
     * @param format the record's format
     * @return the image
     */
    public static Image read(Path file, ImageFormat format) {
        return importRecord(format, Records.readFile(file));
    }

    /**
     * Writes the record to a file (a {@code .wsq} name writes the first view as WSQ at 0.75
     * bits per pixel).
     *
     * @param file the file, replaced if it exists
     */
    @Override
    public void write(Path file) {
        if (Records.hasExtension(file, ".wsq")) {
            Records.writeFile(file, Wsq.encode(this, Wsq.DEFAULT_BITRATE));
        } else {
            super.write(file);
        }
    }

    /**
     * The capture device id.
     *
     * @return the header value
     */
    public int captureDeviceId() {
        return captureDeviceId;
    }

    /**
     * The image acquisition level.
     *
     * @return the header value
     */
    public int acquisitionLevel() {
        return acquisitionLevel;
    }

    /**
     * The scale units: 1 pixels per inch, 2 pixels per centimetre.
     *
     * @return the header value
     */
    public int scaleUnits() {
        return scaleUnits;
    }

    /**
     * The horizontal scan resolution, in the record's scale units.
     *
     * @return the header value
     */
    public int scanResolution() {
        return scanResolution;
    }

    /**
     * The horizontal image resolution, in the record's scale units.
     *
     * @return the header value
     */
    public int imageResolution() {
        return imageResolution;
    }

    /**
     * The image resolution in pixels per inch, whatever the scale units.
     *
     * @return pixels per inch
     */
    public int ppi() {
        return scaleUnits == 2 ? (int) Math.round(imageResolution * 2.54) : imageResolution;
    }

    /**
     * The pixel depth.
     *
     * @return bits per pixel
     */
    public int bitsPerPixel() {
        return bitsPerPixel;
    }

    /**
     * The image compression code: 0 none, 2 WSQ, others as the standards and the library assign.
     *
     * @return the header value
     */
    public int compression() {
        return compression;
    }

    /**
     * The pixels of one view of an uncompressed 8-bit record, row by row from the top left.
     *
     * @param view the view's index, from 0
     * @return a new array of width times height bytes
     * @throws IllegalStateException when the record is compressed or not 8 bits per pixel
     * @throws IllegalArgumentException when there is no view of that index
     */
    public byte[] pixels(int view) {
        if (compression() != 0 || bitsPerPixel != 8) {
            throw new IllegalStateException("pixels of a compressed or non-8-bit record: " + this);
        }
        ImageView v = view(view);
        // Checked when the image was made: the pixels lie inside the record, so this cannot overflow.
        int n = v.width() * v.height();
        return Arrays.copyOfRange(data(), v.imageOffset(), v.imageOffset() + n);
    }

    /**
     * This image as an ISO/IEC 19794-4 record ({@code this} when it is one already).
     *
     * @return the image
     * @see #convert(ImageFormat)
     */
    public Image toIso() {
        return convert(ImageFormat.ISO_19794_4);
    }

    /**
     * This image as an ANSI INCITS 381 record ({@code this} when it is one already).
     *
     * @return the image
     * @see #convert(ImageFormat)
     */
    public Image toAnsi() {
        return convert(ImageFormat.ANSI_381);
    }

    /**
     * This image in another record format: the first view's pixels (expanded first when the
     * record is compressed), resolution, finger position and impression type in a new one-view
     * record. Header values the other format has no room for, and further views, are not carried.
     *
     * @param target the format wanted
     * @return the image in that format ({@code this} when it already is)
     */
    public Image convert(ImageFormat target) {
        Objects.requireNonNull(target, "target");
        if (target == format()) {
            return this;
        }
        Image plain = compression == 0 ? this : Wsq.expand(this);
        ImageView v = plain.views().get(0);
        return fromPixels(target, plain.pixels(0), v.width(), v.height(), plain.ppi(), v.fingerPosition(),
                v.impressionType());
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder("Image{").append(format()).append(", ").append(length()).append(" bytes, ")
                .append(ppi()).append(" ppi, ").append(bitsPerPixel).append(" bpp");
        if (compression != 0) {
            s.append(", compression ").append(compression);
        }
        // Views by their index, as views() and pixels(view) count them.
        for (int i = 0; i < views().size(); i++) {
            ImageView v = views().get(i);
            s.append(", view ").append(i).append(": finger ").append(v.fingerPosition()).append(' ')
                    .append(v.width()).append('x').append(v.height()).append(" quality0to100 ").append(v.quality0to100());
        }
        return s.append('}').toString();
    }
}
