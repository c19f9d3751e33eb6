package com.quenvora.kovirel;

/** Receives compressed or expanded raw image bytes. */
public class RawOutput {
    public byte[] data;

    @Override
    public String toString() {
        return "RawOutput{" + (data == null ? "null" : data.length + " bytes") + "}";
    }
}
