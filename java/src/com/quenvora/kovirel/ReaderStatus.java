package com.quenvora.kovirel;

/** The state of a reader; the reader status word itself comes back through an int holder. */
public class ReaderStatus {
    public boolean finger_detected;
    public byte[] vendor_data;

    @Override
    public String toString() {
        return "ReaderStatus{finger_detected=" + finger_detected + ", vendor_data="
                + (vendor_data == null ? "null" : vendor_data.length + " bytes") + "}";
    }
}
