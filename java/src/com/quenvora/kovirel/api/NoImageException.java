package com.quenvora.kovirel.api;

/**
 * A capture ended without an image although the reader library reported success: the capture
 * was cancelled, or no finger came in time. {@link #result()} is the library's result word (for
 * the stand-in reader: 1 cancelled, 2 no finger in time).
 */
public class NoImageException extends KovirelException {
    private static final long serialVersionUID = 1L;

    /** The result word of the capture. */
    private final int result;

    NoImageException(String nativeName, int result) {
        this(nativeName, result, nativeName + ": no image (result " + result + ")");
    }

    NoImageException(String nativeName, int result, String message) {
        super(nativeName, 0, message);
        this.result = result;
    }

    /**
     * {@link StatusCode#NO_IMAGE}: the library reported success, without an image.
     *
     * @return {@link StatusCode#NO_IMAGE}
     */
    @Override
    public StatusCode statusCode() {
        return StatusCode.NO_IMAGE;
    }

    /**
     * The reader library's result word of the capture.
     *
     * @return the word, as the library gave it
     */
    public int result() {
        return result;
    }
}
