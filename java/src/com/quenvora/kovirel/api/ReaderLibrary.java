package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvfpdd;

/**
 * The reader library's initialisation, counted: the first user initialises it, the last one
 * ends it, and the two never run at once or while a reader call of this layer runs (every such
 * call is made by a user holding a count).
 */
final class ReaderLibrary {
    private static final Object LOCK = new Object();
    private static int users;

    private ReaderLibrary() {}

    static void acquire() {
        synchronized (LOCK) {
            if (users == 0) {
                int st = Qvfpdd.QvfpddInit();
                if (st != 0) {
                    // A library that loaded but refused to start is left loaded by the module: release it.
                    if (st != StatusCode.NOT_LOADED.code()) {
                        Qvfpdd.QvfpddExit();
                    }
                    throw new KovirelException("QvfpddInit", st);
                }
            }
            users++;
        }
    }

    static void release() {
        synchronized (LOCK) {
            if (users > 0 && --users == 0) {
                // The library is released whatever its exit answers; there is nothing a caller could do about it.
                Qvfpdd.QvfpddExit();
            }
        }
    }

    /** How many users hold the library now (for tests). */
    static int users() {
        synchronized (LOCK) {
            return users;
        }
    }
}
