package com.quenvora.kovirel.jni;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.LongHolder;
import com.quenvora.kovirel.ReaderStatus;
import com.quenvora.kovirel.qvfpdd.FidImpl;

/**
 * Run by {@link ExitInShutdownHookTest} in a JVM of its own: a capture waits for a finger on
 * the reader named by the first argument (forever, on a thread of its own), a shutdown hook
 * calls {@code QvfpddExit}, and the program exits without cancelling anything. The hook prints
 * what Exit and the capture returned; the JVM can end only once the hook has.
 */
public final class ExitHookProbe {
    private static final int WAIT_FOREVER = 0xFFFFFFFF;
    private static final int READER_CAPTURING = 1;

    private ExitHookProbe() {}

    public static void main(String[] args) throws Exception {
        require("QvfpddInit", Qvfpdd.QvfpddInit());
        LongHolder handle = new LongHolder();
        require("QvfpddOpen", Qvfpdd.QvfpddOpen(args[0], 0, handle));
        IntHolder result = new IntHolder(-1);
        IntHolder quality = new IntHolder(-1);
        int[] status = {-1};
        Thread capture = new Thread(() -> status[0] = Qvfpdd.QvfpddCapture(handle.value, 0, Formats.FID_ANSI_381, 0, 0,
                WAIT_FOREVER, result, quality, new FidImpl(1)), "capture");
        capture.setDaemon(true);
        capture.start();
        // The reader says so once the capture waits in the library.
        IntHolder state = new IntHolder(-1);
        ReaderStatus readerStatus = new ReaderStatus();
        do {
            Thread.onSpinWait();
            require("QvfpddGetStatus", Qvfpdd.QvfpddGetStatus(handle.value, readerStatus, state));
        } while (state.value != READER_CAPTURING);
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            int exit = Qvfpdd.QvfpddExit();
            try {
                capture.join();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            System.out.println("exit " + exit);
            System.out.println("capture " + status[0] + " result " + result.value);
            System.out.flush();
        }, "exit hook"));
        System.out.println("waiting");
        System.exit(0);
    }

    private static void require(String call, int status) {
        if (status != 0) {
            System.out.println(call + " " + status);
            System.exit(2);
        }
    }
}
