package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvmx.FmdImpl;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * A template: a finger minutiae record (ANSI INCITS 378 or ISO/IEC 19794-2) with its header
 * values and views, as the processing library reads them. Immutable: {@link #bytes()} hands out
 * a copy, and two templates are equal when their formats and bytes are.
 *
 * <p>Thread safety: instances are immutable and safe to share between threads.
 */
public final class Template {
    private final TemplateFormat format;
    private final byte[] data;
    private final int cbeffId;
    private final int captureEquipmentCompliance;
    private final int captureEquipmentId;
    private final int width;
    private final int height;
    private final int resolution;
    private final List<TemplateView> views;

    private Template(TemplateFormat format, FmdImpl fmd, String nativeName) {
        this.format = format;
        this.data = fmd.m_data;
        this.cbeffId = fmd.cbeff_id;
        this.captureEquipmentCompliance = fmd.capture_equipment_comp;
        this.captureEquipmentId = fmd.capture_equipment_id;
        this.width = fmd.width;
        this.height = fmd.height;
        this.resolution = fmd.resolution;
        TemplateView[] v = new TemplateView[fmd.m_views.length];
        for (int i = 0; i < v.length; i++) {
            FmdImpl.FmvImpl f = fmd.m_views[i];
            if (f.m_length == 0) {
                throw new KovirelException(nativeName, StatusCode.BAD_TEMPLATE_RECORD.code());
            }
            v[i] = new TemplateView(f.m_offset, f.m_length, f.finger_position, f.view_number, f.impression_type,
                    f.quality, f.minutia_cnt, f.ext_block_length);
        }
        this.views = v.length == 1 ? Collections.singletonList(v[0]) : Collections.unmodifiableList(Arrays.asList(v));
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
     * @throws KovirelException when the processing library cannot read it
     */
    public static Template of(TemplateFormat format, byte[] record) {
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
     * reads with views that fill the record exactly.
     *
     * @param file the file
     * @return the template
     * @throws KovirelException when it is neither format
     * @throws java.io.UncheckedIOException when it cannot be read
     */
    public static Template read(Path file) {
        byte[] bytes = Records.readFile(file);
        KovirelException first = null;
        for (TemplateFormat f : TemplateFormat.values()) {
            try {
                Template t = importRecord(f, bytes, f);
                if (t.tilesRecord()) {
                    return t;
                }
            } catch (KovirelException e) {
                if (first == null) {
                    first = e;
                }
            }
        }
        throw first != null ? first : new KovirelException("QvmxImportFmd", StatusCode.BAD_TEMPLATE_RECORD.code());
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
     * Writes the record to a file.
     *
     * @param file the file, replaced if it exists
     */
    public void write(Path file) {
        Records.writeFile(file, data);
    }

    private boolean tilesRecord() {
        if (views.isEmpty()) {
            return false;
        }
        TemplateView last = views.get(views.size() - 1);
        return (long) last.offset() + last.length() == data.length;
    }

    /**
     * This template in another format (all minutiae kept; the CBEFF product id is lost going to ISO).
     *
     * @param target the format wanted
     * @return the template in that format ({@code this} when it already is)
     */
    public Template convert(TemplateFormat target) {
        return target == format ? this : importRecord(format, data, target);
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
     * The record's format.
     *
     * @return the format
     */
    public TemplateFormat format() {
        return format;
    }

    /**
     * The record bytes.
     *
     * @return a copy of them
     */
    public byte[] bytes() {
        return data.clone();
    }

    /**
     * The record's length.
     *
     * @return the number of bytes
     */
    public int length() {
        return data.length;
    }

    /**
     * The views, in record order.
     *
     * @return an unmodifiable list
     */
    public List<TemplateView> views() {
        return views;
    }

    /**
     * The CBEFF product id (0 for ISO records).
     *
     * @return the header value
     */
    public int cbeffId() {
        return cbeffId;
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
     * The resolution, as the record holds it (pixels per centimetre).
     *
     * @return the header value
     */
    public int resolution() {
        return resolution;
    }

    /** The record bytes as they are, for the natives (never handed out). */
    byte[] data() {
        return data;
    }

    @Override
    public boolean equals(Object o) {
        return o instanceof Template && ((Template) o).format == format && Arrays.equals(((Template) o).data, data);
    }

    @Override
    public int hashCode() {
        return 31 * format.hashCode() + Arrays.hashCode(data);
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder("Template{").append(format).append(", ").append(data.length)
                .append(" bytes, ").append(width).append('x').append(height);
        for (TemplateView v : views) {
            s.append(", view ").append(v.viewNumber()).append(": finger ").append(v.fingerPosition()).append(", ")
                    .append(v.minutiaCount()).append(" minutiae, quality ").append(v.quality());
        }
        return s.append('}').toString();
    }
}
