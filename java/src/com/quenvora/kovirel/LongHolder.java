package com.quenvora.kovirel;

/** Receives a long result of a native ({@code value}, signature "J"), such as a reader handle. */
public class LongHolder {
    public long value;

    public LongHolder() {}

    public LongHolder(long value) {
        this.value = value;
    }

    @Override
    public String toString() {
        return Long.toString(value);
    }
}
