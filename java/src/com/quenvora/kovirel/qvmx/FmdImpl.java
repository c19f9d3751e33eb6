package com.quenvora.kovirel.qvmx;

/**
 * A template (finger minutiae record): a copy of the record bytes, its header values and its
 * views. The natives fill the views that {@link #m_views} already holds; make the object
 * with as many views as you expect.
 */
public class FmdImpl {
    public byte[] m_data;
    public int cbeff_id;
    public int capture_equipment_comp;
    public int capture_equipment_id;
    public int width;
    public int height;
    public int resolution;
    public FmvImpl[] m_views;

    /** A template object with room for one view. */
    public FmdImpl() {
        this(1);
    }

    public FmdImpl(int views) {
        m_views = new FmvImpl[views];
        for (int i = 0; i < views; i++) {
            m_views[i] = new FmvImpl();
        }
    }

    /** One finger view of a template. */
    public static class FmvImpl {
        public int m_offset;
        public int m_length;
        public int finger_position;
        public int view_number;
        public int impression_type;
        public int quality;
        public int minutia_cnt;
        public int ext_block_length;

        @Override
        public String toString() {
            return "FmvImpl{offset=" + m_offset + ", length=" + m_length + ", finger=" + finger_position
                    + ", view=" + view_number + ", impression=" + impression_type + ", quality=" + quality
                    + ", minutiae=" + minutia_cnt + ", ext=" + ext_block_length + "}";
        }
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder("FmdImpl{");
        s.append(m_data == null ? "no data" : m_data.length + " bytes")
                .append(", cbeff=0x").append(Integer.toHexString(cbeff_id))
                .append(", equipment=").append(capture_equipment_comp).append('/').append(capture_equipment_id)
                .append(", ").append(width).append('x').append(height).append('@').append(resolution);
        if (m_views != null) {
            for (FmvImpl v : m_views) {
                s.append(", ").append(v);
            }
        }
        return s.append('}').toString();
    }
}
