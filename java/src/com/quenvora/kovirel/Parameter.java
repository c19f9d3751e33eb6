package com.quenvora.kovirel;

/** Receives the bytes of a reader parameter. */
public class Parameter {
    public byte[] data;

    @Override
    public String toString() {
        return "Parameter" + java.util.Arrays.toString(data);
    }
}
