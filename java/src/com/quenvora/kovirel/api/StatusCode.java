package com.quenvora.kovirel.api;

import java.util.HashMap;
import java.util.Map;

/**
 * The statuses the natives and the kit libraries document, each with a name. A
 * {@link KovirelException} carries the raw status; {@link #of(int)} names it when it is one of
 * these.
 *
 * <p>The module's own statuses come first; then those of the processing library and the reader
 * library as the stand-ins in this tree define them (a kit library of another make may use other
 * values, which then reach the caller unnamed).
 */
public enum StatusCode {
    /**
     * A temporary native buffer could not be allocated, or the JVM could not create an array
     * (also an output of the processing library past 2^31 - 1 bytes, which no Java array holds).
     */
    NO_MEMORY(14, "no memory"),
    /** A buffer or record was missing or too small; the layer sizes buffers itself, so this is a real error. */
    MORE_DATA(0x05BA000D, "buffer too small"),
    /** An argument was refused by the module before any library call. */
    REFUSED(0x05BA0014, "argument refused"),
    /** An image record is empty, too short for its format, or a view of it cannot be located. */
    BAD_IMAGE_RECORD(0x05BA0065, "bad image record"),
    /** A template record is empty, too short for its format, or a view of it cannot be located. */
    BAD_TEMPLATE_RECORD(0x05BA00C9, "bad template record"),
    /** The reader library is not loaded (not found by the dynamic linker, or an entry point missing). */
    NOT_LOADED(0x05BA044D, "reader library not loaded"),

    /** Processing library: a null pointer, zero size or value out of range. */
    INVALID_PARAMETER(0x05BA1001, "invalid parameter"),
    /** Processing library: a format or option it does not handle. */
    NOT_SUPPORTED(0x05BA1002, "not supported"),
    /** Processing library: a record that does not parse, or is truncated. */
    BAD_RECORD(0x05BA1003, "bad record"),
    /** Processing library: the requested view is not in the record. */
    NO_VIEW(0x05BA1004, "no such view"),
    /** Processing library: a call out of order (enrollment, compression session). */
    STATE(0x05BA1005, "call out of order"),
    /** Processing library: the image gave too few minutiae for a template. */
    NO_MINUTIAE(0x05BA1006, "too few minutiae"),
    /** Processing library: enrollment needs more templates before it can create one. */
    MORE_TEMPLATES(0x05BA1007, "more templates needed"),
    /** Processing library: a view or record would decode past its ceiling (see docs/kit-qvmx.md). */
    TOO_LARGE(0x05BA1008, "record too large to decode"),

    /** Reader library: not initialised. */
    READER_NOT_INITIALIZED(0x05BA2001, "reader library not initialised"),
    /** Reader library: a null pointer, wrong record size or bad value. */
    READER_INVALID_PARAMETER(0x05BA2002, "invalid reader parameter"),
    /** Reader library: no reader of that name. */
    NO_DEVICE(0x05BA2003, "no such reader"),
    /** Reader library: the handle is not open. */
    INVALID_HANDLE(0x05BA2004, "reader handle not open"),
    /** Reader library: the reader is opened exclusively elsewhere, or a stream or capture clashes. */
    BUSY(0x05BA2005, "reader busy"),
    /** Reader library: a format, resolution, parameter or function the reader does not offer. */
    READER_NOT_SUPPORTED(0x05BA2006, "not supported by the reader"),
    /** Reader library: no stream is running. */
    NOT_STREAMING(0x05BA2007, "reader not streaming"),

    /**
     * Not a status of its own: a capture the library ended without an image, with success
     * ({@link NoImageException}; its {@code status()} is 0).
     */
    NO_IMAGE(0, "no image"),
    /**
     * Not a status of its own: any value that none of the others names (a kit library of
     * another make, or a new status); {@link KovirelException#status()} has the value.
     */
    UNKNOWN(-1, "unknown status");

    private static final Map<Integer, StatusCode> BY_CODE = new HashMap<>();

    static {
        for (StatusCode s : values()) {
            if (s != NO_IMAGE && s != UNKNOWN) {
                BY_CODE.put(s.code, s);
            }
        }
    }

    private final int code;
    private final String description;

    StatusCode(int code, String description) {
        this.code = code;
        this.description = description;
    }

    /**
     * The raw status value.
     *
     * @return the 32-bit status as a Java int ({@link #NO_IMAGE}: 0, {@link #UNKNOWN}: -1, standing
     *     for no value of their own)
     */
    public int code() {
        return code;
    }

    /**
     * A short description in words.
     *
     * @return the description, in lower case
     */
    public String description() {
        return description;
    }

    /**
     * The named status of a raw value.
     *
     * @param status a status as a native returned it
     * @return the named status, or {@link #UNKNOWN} when the value is none of these (never null)
     */
    public static StatusCode of(int status) {
        return BY_CODE.getOrDefault(status, UNKNOWN);
    }

    /**
     * The name of a raw status for messages: the constant's name, or the value in hexadecimal.
     *
     * @param status a status as a native returned it
     * @return for example {@code "MORE_DATA"} or {@code "0x05BA3001"}
     */
    public static String nameOf(int status) {
        StatusCode s = of(status);
        return s != UNKNOWN ? s.name() : String.format("0x%08X", status);
    }
}
