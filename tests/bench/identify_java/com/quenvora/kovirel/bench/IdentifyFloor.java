package com.quenvora.kovirel.bench;

/**
 * The floor under QvmxIdentify: a native (registered by the benchmark program) that pins and
 * releases the same arrays the same way and does no library work.
 */
public final class IdentifyFloor {
    private IdentifyFloor() {}

    public static native int pinAndRelease(byte[] probe, byte[][] gallery, Object[] candidates);
}
