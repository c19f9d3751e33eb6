package com.quenvora.kovirel.jni;

import java.io.File;

/**
 * Loads the native module once per class loader. Every native class calls {@link #load()}
 * from its static initialiser, so whichever class is used first brings the module in.
 *
 * <p>Where the module comes from, first match wins:
 * <ol>
 * <li>the system property {@code qvkovirel.library}, the module file by absolute path;
 * <li>{@code java.library.path}, when a directory on it holds the module
 *     ({@code System.loadLibrary("qvkovirel_jni")}); on Windows always this way;
 * <li>the jar itself, when it carries the Linux module: the module (and the kit libraries the
 *     jar carries, processing library first) is extracted to a private temporary directory,
 *     checked against the jar's list of sizes and SHA-256 digests, loaded, and deleted again
 *     (see {@link BundledNatives});
 * <li>otherwise {@code System.loadLibrary}, whose error says what is missing.
 * </ol>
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
        } else if (onLibraryPath() || !BundledNatives.load()) {
            System.loadLibrary(NAME);
        }
        loaded = true;
    }

    /** Whether a directory of {@code java.library.path} holds the module file. */
    private static boolean onLibraryPath() {
        String path = System.getProperty("java.library.path", "");
        String name = System.mapLibraryName(NAME);
        for (String dir : path.split(File.pathSeparator)) {
            if (!dir.isEmpty() && new File(dir, name).isFile()) {
                return true;
            }
        }
        return false;
    }
}
