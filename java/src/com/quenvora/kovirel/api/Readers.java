package com.quenvora.kovirel.api;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.jni.Qvfpdd;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The readers attached, as the reader library lists them.
 *
 * <p>Thread safety: may be called from any thread, also while readers are open; the reader
 * library is initialised for the call when no reader holds it already.
 */
public final class Readers {
    private static final int FIRST_ROOM = 4;
    private static final int TRIES = 8;

    private Readers() {}

    /**
     * Lists the readers.
     *
     * @return an unmodifiable list, in the library's order
     * @throws KovirelException when the reader library cannot be loaded or cannot list them
     */
    public static List<ReaderInfo> list() {
        ReaderLibrary.acquire();
        try {
            int room = FIRST_ROOM;
            for (int attempt = 0; attempt < TRIES; attempt++) {
                IntHolder count = new IntHolder(room);
                com.quenvora.kovirel.Reader.Description[] d = com.quenvora.kovirel.Reader.Description.array(room);
                IntHolder[] codes = holders(room);
                IntHolder[] others = holders(room);
                int st = Qvfpdd.QvfpddQueryDevices(count, d, codes, others);
                if (st == 0) {
                    int n = Math.min(count.value, room);
                    List<ReaderInfo> list = new ArrayList<>(n);
                    for (int i = 0; i < n; i++) {
                        list.add(info(d[i], codes[i].value, others[i].value));
                    }
                    return Collections.unmodifiableList(list);
                }
                if (st != StatusCode.MORE_DATA.code() || count.value <= room) {
                    throw new KovirelException("QvfpddQueryDevices", st);
                }
                room = count.value;  // more readers than room: ask again with room for all of them
            }
            throw new KovirelException("QvfpddQueryDevices", StatusCode.MORE_DATA.code());
        } finally {
            ReaderLibrary.release();
        }
    }

    private static ReaderInfo info(com.quenvora.kovirel.Reader.Description d, int code1448, int code1444) {
        return new ReaderInfo(d.name, d.serial_number, d.id.vendor_name, d.id.product_name, d.id.vendor_id,
                d.id.product_id, version(d.version.hardware_version), version(d.version.firmware_version),
                d.version.bcd_revision, code1448, code1444);
    }

    private static ReaderInfo.Version version(com.quenvora.kovirel.Reader.VersionInfo v) {
        return new ReaderInfo.Version(v.major, v.minor, v.maintenance);
    }

    private static IntHolder[] holders(int n) {
        IntHolder[] h = new IntHolder[n];
        for (int i = 0; i < n; i++) {
            h[i] = new IntHolder();
        }
        return h;
    }
}
