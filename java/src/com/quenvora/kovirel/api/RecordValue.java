package com.quenvora.kovirel.api;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.function.Function;

/**
 * What an image and a template have alike: a standard record's bytes, its format, its CBEFF
 * product id and its views, as the processing library read them; value equality over format
 * and bytes.
 *
 * @param <F> the format type
 * @param <V> the view type
 */
abstract class RecordValue<F extends Enum<F>, V extends RecordValue.View> {
    /** Where a view lies in the record. */
    interface View {
        /**
         * Where the view starts.
         *
         * @return the offset from the record's first byte
         */
        int offset();

        /**
         * The view's length.
         *
         * @return bytes
         */
        int length();
    }

    private final F format;
    private final byte[] data;
    private final int cbeffId;
    private final List<V> views;

    /** Takes over {@code data} (fresh from a native); {@code views} is copied. */
    RecordValue(F format, byte[] data, int cbeffId, V[] views) {
        this.format = format;
        this.data = data;
        this.cbeffId = cbeffId;
        this.views = views.length == 1 ? Collections.singletonList(views[0])
                : Collections.unmodifiableList(Arrays.asList(views.clone()));
    }

    /**
     * The record's format.
     *
     * @return the format
     */
    public F format() {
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
     * The views the record holds, in record order; index 0 is the first, as every method of
     * this package that takes a view counts them.
     *
     * @return an unmodifiable list, never empty
     */
    public List<V> views() {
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
     * Writes the record to a file.
     *
     * @param file the file, replaced if it exists
     */
    public void write(Path file) {
        Records.writeFile(file, data);
    }

    /** The record bytes as they are, for the natives (never handed out). */
    byte[] data() {
        return data;
    }

    /** The view at an index, or IllegalArgumentException naming what there is. */
    V view(int index) {
        if (index < 0 || index >= views.size()) {
            throw new IllegalArgumentException("no view " + index + ": the record has " + views.size()
                    + (views.size() == 1 ? " view (index 0)" : " views (0.." + (views.size() - 1) + ")"));
        }
        return views.get(index);
    }

    /** Whether the views end exactly where the record does (what tells a record's format when it is not known). */
    boolean tilesRecord() {
        V last = views.get(views.size() - 1);
        return (long) last.offset() + last.length() == data.length;
    }

    /**
     * Reads bytes of an unknown format: the first format whose reading has views that fill the
     * record exactly, else the first format's refusal.
     */
    static <F extends Enum<F>, R extends RecordValue<F, ?>> R readAnyFormat(F[] formats, Function<F, R> read,
            String nativeName, int badStatus) {
        KovirelException first = null;
        for (F f : formats) {
            try {
                R r = read.apply(f);
                if (r.tilesRecord()) {
                    return r;
                }
            } catch (KovirelException e) {
                if (first == null) {
                    first = e;
                }
            }
        }
        throw first != null ? first : new KovirelException(nativeName, badStatus);
    }

    @Override
    public boolean equals(Object o) {
        return o != null && o.getClass() == getClass() && ((RecordValue<?, ?>) o).format == format
                && Arrays.equals(((RecordValue<?, ?>) o).data, data);
    }

    @Override
    public int hashCode() {
        return 31 * format.hashCode() + Arrays.hashCode(data);
    }
}
