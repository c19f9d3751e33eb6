package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvmx.FmdImpl;
import java.nio.file.Path;
import java.util.Objects;

/**
 * A template: a finger minutiae record (ANSI INCITS 378 or ISO/IEC 19794-2) with its header
 * values and views, as the processing library reads them. Immutable: {@link #bytes()} hands out
 * a copy, and two templates are equal when their formats and bytes are.
 *
 * <p>Thread safety: instances are immutable and safe to share between threads.
 */
public final class Template extends RecordValue<TemplateFormat, TemplateView> {
    private final int captureEquipmentCompliance;
    private final int captureEquipmentId;
    private final int width;
    private final int height;
    private final int pixelsPerCm;

    private Template(TemplateFormat format, FmdImpl fmd, String nativeName) {
        super(format, fmd.m_data, fmd.cbeff_id, views(fmd, nativeName));
        this.captureEquipmentCompliance = fmd.capture_equipment_comp;
        this.captureEquipmentId = fmd.capture_equipment_id;
        this.width = fmd.width;
        this.height = fmd.height;
        this.pixelsPerCm = fmd.resolution;
    }

    /** The views the native filled; a record without any, or one the filling stopped at, is refused. */
    private static TemplateView[] views(FmdImpl fmd, String nativeName) {
        if (fmd.m_views.length == 0) {
            throw new KovirelException(nativeName, StatusCode.BAD_TEMPLATE_RECORD.code(), nativeName
                    + ": BAD_TEMPLATE_RECORD (no finger view)");
        }
        TemplateView[] v = new TemplateView[fmd.m_views.length];
        for (int i = 0; i < v.length; i++) {
            FmdImpl.FmvImpl f = fmd.m_views[i];
            if (f.m_length == 0) {
                throw new KovirelException(nativeName, StatusCode.BAD_TEMPLATE_RECORD.code());
            }
            v[i] = new TemplateView(f.m_offset, f.m_length, f.finger_position, f.view_number, f.impression_type,
                    f.quality, f.minutia_cnt, f.ext_block_length);
        }
        return v;
    }

    /** Wraps a template object that a native filled with status 0, re-reading it when it declares more views. */
    static Template filled(TemplateFormat format, FmdImpl fmd, String nativeName) {
        if (fmd.m_data == null) {
            throw new KovirelException(nativeName, StatusCode.BAD_TEMPLATE_RECORD.code());
        }
        if (Records.viewCount(format.code(), fmd.m_data) != fmd.m_views.length) {
            return importRecord(format, fmd.m_data, format);
        }
        return new Template(format, fmd, nativeName);
    }

    private static Template importRecord(TemplateFormat from, byte[] record, TemplateFormat to) {
        FmdImpl fmd = new FmdImpl(Records.viewCount(from.code(), record));
        KovirelException.check("QvmxImportFmd", Qvmx.QvmxImportFmd(from.code(), record, to.code(), fmd));
        if (from != to) {
            return filled(to, fmd, "QvmxImportFmd");
        }
        return new Template(to, fmd, "QvmxImportFmd");
    }

    /**
     * Reads a template from bytes (copied).
     *
     * @param format the record's format
     * @param record the record bytes
     * @return the template
     * @throws KovirelException with {@link StatusCode#BAD_TEMPLATE_RECORD} (or the library's
     *     status) when the processing library cannot read it or reads no finger view in it
     */
    public static Template of(TemplateFormat format, byte[] record) {
        Objects.requireNonNull(format, "format");
        return importRecord(format, record, format);
    }

    /**
     * Extracts an ANSI 378 template from every view of an image.
     *
     * @param image the image
     * @return the template, one view per image view
     * @throws KovirelException when extraction fails (for example too few minutiae)
     */
    public static Template extract(Image image) {
        return extract(image, TemplateFormat.ANSI_378);
    }

    /**
     * Extracts a template from every view of an image.
     *
     * @param image the image
     * @param format the template format to make
     * @return the template, one view per image view
     * @throws KovirelException when extraction fails (for example too few minutiae)
     */
    public static Template extract(Image image, TemplateFormat format) {
        int n = Math.max(1, image.views().size());
        FmdImpl fmd = new FmdImpl(n);
        KovirelException.check("QvmxCreateFmdFromFid",
                Qvmx.QvmxCreateFmdFromFid(image.data(), image.format().code(), n, format.code(), fmd));
        return filled(format, fmd, "QvmxCreateFmdFromFid");
    }

    /**
     * Extracts a one-view template from 8-bit grey pixels, row by row from the top left (the
     * caller's array is not changed).
     *
     * @param format the template format to make
     * @param pixels width times height bytes
     * @param width the width in pixels
     * @param height the height in pixels
     * @param ppi the resolution in pixels per inch
     * @param fingerPosition the finger position code (0 unknown)
     * @param impressionType the impression type code
     * @return the template
     * @throws KovirelException when extraction fails
     */
    public static Template extract(TemplateFormat format, byte[] pixels, int width, int height, int ppi,
            int fingerPosition, int impressionType) {
        FmdImpl fmd = new FmdImpl(1);
        // The native writes the library's view of the pixels back into the array: give it a copy.
        KovirelException.check("QvmxCreateFmdFromRaw", Qvmx.QvmxCreateFmdFromRaw(pixels.clone(), width, height, ppi,
                fingerPosition, impressionType, format.code(), fmd));
        return filled(format, fmd, "QvmxCreateFmdFromRaw");
    }

    /**
     * Reads a template file; the format is recognised by which of the two the processing library
     * reads with views that fill the record exactly (a file with bytes after its last view is
     * refused: {@link #read(Path, TemplateFormat)} reads it).
     *
     * @param file the file
     * @return the template
     * @throws KovirelException when it is neither format
     * @throws java.io.UncheckedIOException when it cannot be read
     */
    public static Template read(Path file) {
        byte[] bytes = Records.readFile(file);
        return readAnyFormat(TemplateFormat.values(), f -> importRecord(f, bytes, f), "QvmxImportFmd",
                StatusCode.BAD_TEMPLATE_RECORD.code());
    }

    /**
     * Reads a template file of a known format.
     *
     * @param file the file
     * @param format the record's format
     * @return the template
     */
    public static Template read(Path file, TemplateFormat format) {
        return of(format, Records.readFile(file));
    }

    /**
     * This template in another format (all minutiae kept; the CBEFF product id is lost going to ISO).
     *
     * @param target the format wanted
     * @return the template in that format ({@code this} when it already is)
     */
    public Template convert(TemplateFormat target) {
        Objects.requireNonNull(target, "target");
        return target == format() ? this : importRecord(format(), data(), target);
    }

    /**
     * This template as ISO/IEC 19794-2.
     *
     * @return the template
     */
    public Template toIso() {
        return convert(TemplateFormat.ISO_19794_2);
    }

    /**
     * This template as ANSI INCITS 378.
     *
     * @return the template
     */
    public Template toAnsi() {
        return convert(TemplateFormat.ANSI_378);
    }

    /**
     * The capture equipment compliance bits.
     *
     * @return the header value
     */
    public int captureEquipmentCompliance() {
        return captureEquipmentCompliance;
    }

    /**
     * The capture equipment id.
     *
     * @return the header value
     */
    public int captureEquipmentId() {
        return captureEquipmentId;
    }

    /**
     * The image width the minutiae refer to.
     *
     * @return pixels
     */
    public int width() {
        return width;
    }

    /**
     * The image height the minutiae refer to.
     *
     * @return pixels
     */
    public int height() {
        return height;
    }

    /**
     * The resolution as the record holds it: both minutiae formats count pixels per centimetre.
     *
     * @return pixels per centimetre
     * @see #ppi()
     */
    public int pixelsPerCm() {
        return pixelsPerCm;
    }

    /**
     * The resolution in pixels per inch, as {@link Image#ppi()} gives it.
     *
     * @return pixels per inch, rounded
     */
    public int ppi() {
        return (int) Math.round(pixelsPerCm * 2.54);
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder("Template{").append(format()).append(", ").append(length())
                .append(" bytes, ").append(width).append('x').append(height).append(", ").append(ppi()).append(" ppi");
        // Views by their index, as views() and Matcher's view arguments count them.
        for (int i = 0; i < views().size(); i++) {
            TemplateView v = views().get(i);
            s.append(", view ").append(i).append(": finger ").append(v.fingerPosition()).append(", ")
                    .append(v.minutiaCount()).append(" minutiae, quality0to100 ").append(v.quality0to100());
        }
        return s.append('}').toString();
    }
}
