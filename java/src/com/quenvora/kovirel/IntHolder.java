package com.quenvora.kovirel;

/** Receives an int result of a native ({@code value}, signature "I"). */
public class IntHolder {
    public int value;

    public IntHolder() {}

    public IntHolder(int value) {
        this.value = value;
    }

    @Override
    public String toString() {
        return Integer.toString(value);
    }
}
