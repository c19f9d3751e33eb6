package com.quenvora.kovirel.api;

/**
 * A native returned a status other than success. Carries the status, its name and the native
 * that returned it, so a log line says what failed without a look-up table:
 * {@code QvmxCompare: BAD_RECORD (0x05BA1003, bad record)}.
 *
 * <p>Unchecked: every method of this package that calls a native throws it instead of returning
 * a status.
 */
public class KovirelException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The status the native returned. */
    private final int status;
    /** The Java name of the native. */
    private final String nativeName;

    /**
     * Makes the exception for a failed native.
     *
     * @param nativeName the Java name of the native, for example {@code "QvfpddCapture"}
     * @param status the status it returned
     */
    public KovirelException(String nativeName, int status) {
        this(nativeName, status, describe(nativeName, status));
    }

    /**
     * Makes the exception with a message of the caller's own.
     *
     * @param nativeName the Java name of the native
     * @param status the status it returned (0 when the native succeeded but gave no usable result)
     * @param message the message
     */
    protected KovirelException(String nativeName, int status, String message) {
        super(message);
        this.status = status;
        this.nativeName = nativeName;
    }

    private static String describe(String nativeName, int status) {
        StatusCode s = StatusCode.of(status);
        return s == StatusCode.UNKNOWN ? String.format("%s: status 0x%08X", nativeName, status)
                : String.format("%s: %s (0x%08X, %s)", nativeName, s.name(), status, s.description());
    }

    /**
     * The raw status.
     *
     * @return the status the native returned
     */
    public int status() {
        return status;
    }

    /**
     * The status by name.
     *
     * @return the named status, {@link StatusCode#UNKNOWN} when it is none of the documented
     *     ones; never null, so it can be switched on
     */
    public StatusCode statusCode() {
        return StatusCode.of(status);
    }

    /**
     * The status's name, or its value in hexadecimal when it has none.
     *
     * @return for example {@code "NO_DEVICE"}
     */
    public String statusName() {
        return StatusCode.nameOf(status);
    }

    /**
     * The native that returned the status.
     *
     * @return its Java method name, for example {@code "QvfpddOpen"}
     */
    public String nativeName() {
        return nativeName;
    }

    /** Throws unless the status is success. */
    static void check(String nativeName, int status) {
        if (status != 0) {
            throw new KovirelException(nativeName, status);
        }
    }
}
