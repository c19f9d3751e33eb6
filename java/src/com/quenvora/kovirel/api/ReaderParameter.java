package com.quenvora.kovirel.api;

/**
 * The reader parameters the module knows, each with its id and the exact size of its value.
 * What a value means and which values a reader takes are its library's (the descriptions here
 * are the stand-in's).
 */
public enum ReaderParameter {
    /** Finger detection sensitivity (the stand-in: 0..9, default 5); one byte. */
    SENSITIVITY(0x0100, 1),
    /** LED brightness (0..255); one byte. */
    LED_BRIGHTNESS(0x0104, 1),
    /** Liveness check (0 off, 1 on); one byte. */
    LIVENESS_CHECK(0x0105, 1),
    /** The reader's unique id; sixteen bytes. */
    UNIQUE_ID(0x0302, 16),
    /** Vendor test mode (0 off, 1 on); one byte. */
    TEST_MODE(0xF003, 1);

    private final int id;
    private final int size;

    ReaderParameter(int id, int size) {
        this.id = id;
        this.size = size;
    }

    /**
     * The id the natives take.
     *
     * @return the parameter id
     */
    public int id() {
        return id;
    }

    /**
     * The size of the parameter's value.
     *
     * @return bytes
     */
    public int size() {
        return size;
    }

    /**
     * The parameter of an id.
     *
     * @param id a parameter id
     * @return the parameter
     * @throws IllegalArgumentException when the module does not know the id
     */
    public static ReaderParameter of(int id) {
        for (ReaderParameter p : values()) {
            if (p.id == id) {
                return p;
            }
        }
        throw new IllegalArgumentException(String.format("unknown reader parameter 0x%04X", id));
    }
}
