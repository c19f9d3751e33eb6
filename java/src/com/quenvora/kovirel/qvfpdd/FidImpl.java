package com.quenvora.kovirel.qvfpdd;

/**
 * A finger image record: a copy of the record bytes, its header values and its views. The
 * natives fill the views that {@link #m_views} already holds; make the object with as many
 * views as you expect.
 */
public class FidImpl {
    public byte[] m_data;
    public int cbeff_id;
    public int capture_device_id;
    public int acquisition_level;
    public int scale_units;
    public int scan_resolution;
    public int image_resolution;
    public int bpp;
    public int compression;
    public FivImpl[] m_views;

    /** An image object with room for one view. */
    public FidImpl() {
        this(1);
    }

    public FidImpl(int views) {
        m_views = new FivImpl[views];
        for (int i = 0; i < views; i++) {
            m_views[i] = new FivImpl();
        }
    }

    /** One finger image view; its pixels start at {@code m_image_offset} of {@code m_data}. */
    public static class FivImpl {
        public int m_offset;
        public int m_length;
        public int m_image_offset;
        public int finger_position;
        public int view_cnt;
        public int view_number;
        public int quality;
        public int impression_type;
        public int height;
        public int width;

        @Override
        public String toString() {
            return "FivImpl{offset=" + m_offset + ", length=" + m_length + ", image_offset=" + m_image_offset
                    + ", finger=" + finger_position + ", views=" + view_cnt + ", view=" + view_number
                    + ", quality=" + quality + ", impression=" + impression_type + ", " + width + "x" + height + "}";
        }
    }

    @Override
    public String toString() {
        StringBuilder s = new StringBuilder("FidImpl{");
        s.append(m_data == null ? "no data" : m_data.length + " bytes")
                .append(", cbeff=0x").append(Integer.toHexString(cbeff_id))
                .append(", device=").append(capture_device_id).append(", level=").append(acquisition_level)
                .append(", units=").append(scale_units).append(", scan=").append(scan_resolution)
                .append(", image=").append(image_resolution).append(", bpp=").append(bpp)
                .append(", compression=").append(compression);
        if (m_views != null) {
            for (FivImpl v : m_views) {
                s.append(", ").append(v);
            }
        }
        return s.append('}').toString();
    }
}
