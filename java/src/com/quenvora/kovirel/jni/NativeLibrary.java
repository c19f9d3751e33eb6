package com.quenvora.kovirel.jni;

/**
 * Loads the native module once per class loader. Every native class calls {@link #load()}
 * from its static initialiser, so whichever class is used first brings the module in.
 *
 * <p>By default the module is found by {@code System.loadLibrary("qvkovirel_jni")}, that is
 * through {@code java.library.path}. The system property {@code qvkovirel.library} may name
 * the module file by absolute path instead.
 */
public final class NativeLibrary {
    public static final String NAME = "qvkovirel_jni";
    private static boolean loaded;

    private NativeLibrary() {}

    public static synchronized void load() {
        if (loaded) {
            return;
        }
        String file = System.getProperty("qvkovirel.library");
        if (file != null && !file.isEmpty()) {
            System.load(file);
        } else {
            System.loadLibrary(NAME);
        }
        loaded = true;
    }
}
