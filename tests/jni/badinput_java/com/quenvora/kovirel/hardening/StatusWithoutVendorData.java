package com.quenvora.kovirel.hardening;

/**
 * A reader status object without {@code vendor_data}: enough for a reader that sends no
 * vendor data, refused (and left as it was) when the reader sends some.
 */
public class StatusWithoutVendorData {
    public boolean finger_detected;
}
