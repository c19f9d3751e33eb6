package com.quenvora.kovirel.api;

import java.util.Arrays;

/**
 * A reader's state, as its library reports it.
 *
 * @param status the library's status word (the stand-in: 0 ready, 1 a capture waits, 2 streaming)
 * @param fingerDetected a finger lies on the reader
 * @param vendorData the vendor's own bytes (empty when there are none); copied in and out
 */
public record ReaderState(int status, boolean fingerDetected, byte[] vendorData) {

    /**
     * Makes the record with a copy of the vendor bytes.
     *
     * @param status the status word
     * @param fingerDetected a finger lies on the reader
     * @param vendorData the vendor's bytes, null for none
     */
    public ReaderState {
        vendorData = vendorData == null ? new byte[0] : vendorData.clone();
    }

    /**
     * The vendor's bytes.
     *
     * @return a copy
     */
    @Override
    public byte[] vendorData() {
        return vendorData.clone();
    }

    @Override
    public boolean equals(Object o) {
        return o instanceof ReaderState && ((ReaderState) o).status == status
                && ((ReaderState) o).fingerDetected == fingerDetected
                && Arrays.equals(((ReaderState) o).vendorData, vendorData);
    }

    @Override
    public int hashCode() {
        return (31 * status + Boolean.hashCode(fingerDetected)) * 31 + Arrays.hashCode(vendorData);
    }

    @Override
    public String toString() {
        StringBuilder hex = new StringBuilder();
        for (byte b : vendorData) {
            hex.append(String.format("%02x", b & 0xFF));
        }
        return "ReaderState{status=" + status + ", fingerDetected=" + fingerDetected + ", vendorData=" + hex + "}";
    }
}
