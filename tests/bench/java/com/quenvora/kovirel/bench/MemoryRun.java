package com.quenvora.kovirel.bench;

import com.quenvora.kovirel.Candidate;
import com.quenvora.kovirel.Capabilities;
import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.Parameter;
import com.quenvora.kovirel.Reader;
import com.quenvora.kovirel.ReaderStatus;
import com.quenvora.kovirel.jni.Formats;
import com.quenvora.kovirel.jni.Qvfpdd;
import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.jni.Status;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import com.quenvora.kovirel.qvmx.FmdImpl;

/**
 * A million mixed calls (reader and processing natives, successes and refusals), then the
 * native heap (mallinfo2) compared with where it stood before them, and the JNI references:
 * the JVM's count of JNI global references before and after, and the global and weak
 * references anyone created or deleted meanwhile (a counting JNI function table). Every
 * call's status is checked against what it must answer.
 *
 * <p>The JVM mallocs for itself meanwhile (its compilers' arenas grow and are given back), by
 * far more than 64 KiB either way; run with {@code -XX:NativeMemoryTracking=summary} and its
 * part is read from the JVM and taken out of the change, and with {@code -Xint} there is
 * little of it (no compilers; the natives run the same).
 *
 * <p>System properties: {@code memory.calls} (default 1,000,000), {@code memory.limit} (bytes
 * the heap may move, default 65536).
 */
public final class MemoryRun {
    interface Call {
        int run();
    }

    public static void main(String[] args) {
        final long calls = Long.getLong("memory.calls", 1_000_000L);
        final long limit = Long.getLong("memory.limit", 65536L);
        Bench.Fixture f = new Bench.Fixture(false);
        final long h = f.handle;
        final ReaderStatus status = new ReaderStatus();
        final IntHolder holder = new IntHolder();
        final Parameter param = new Parameter();
        final Capabilities caps = new Capabilities();
        final IntHolder count = new IntHolder();
        final Reader.Description[] descriptions = Reader.Description.array(1);
        final IntHolder[] codes = {new IntHolder()};
        final IntHolder[] otherCodes = {new IntHolder()};
        final FidImpl fid = new FidImpl();
        final IntHolder r1 = new IntHolder(), r2 = new IntHolder();
        final FmdImpl fmd = new FmdImpl();
        final byte[][] gallery = {f.fmd1, f.fmd2, f.fmd1, f.fmd2};
        final Candidate[] candidates = Candidate.array(4);
        final int size = f.record.length;

        // {call, the status it must answer}
        final Object[][] cheap = {
            {(Call) () -> Qvfpdd.QvfpddGetStatus(h, status, holder), Status.OK},
            {(Call) () -> Qvfpdd.QvfpddGetParameter(h, 0x0302, param), Status.OK},
            {(Call) () -> Qvfpdd.QvfpddGetParameter(h, 0x7777, param), Status.REFUSED},
            {(Call) () -> Qvfpdd.QvfpddSetParameter(h, 0x0100, new byte[] {3}), Status.OK},
            {(Call) () -> Qvfpdd.QvfpddSetParameter(h, 0x0302, new byte[] {1, 2}), Status.REFUSED},
            {(Call) () -> Qvfpdd.QvfpddReset(h), Status.OK},
            {(Call) () -> Qvfpdd.QvfpddCalibrate(h), Status.OK},
            {(Call) () -> Qvfpdd.QvfpddGetCapabilities(h, caps), Status.OK},
            {(Call) () -> {
                count.value = 1;
                return Qvfpdd.QvfpddQueryDevices(count, descriptions, codes, otherCodes);
            }, Status.OK},
            {(Call) () -> Qvfpdd.QvfpddGetStatus(h, status, null), Status.REFUSED},
            {(Call) () -> Qvmx.QvmxImportFmd(Formats.FMD_ANSI_378, f.fmd1, Formats.FMD_ANSI_378, fmd), Status.OK},
            {(Call) () -> Qvmx.QvmxCompare(f.fmd1, Formats.FMD_ANSI_378, 0, null, Formats.FMD_ANSI_378, 0, holder),
                Status.REFUSED},
        };
        final Call capture = () -> Qvfpdd.QvfpddCapture(h, size, Formats.FID_ANSI_381, 500, 1, 0, r1, r2, fid);
        final Call stream = () -> Qvfpdd.QvfpddGetStreamImage(h, 1, Formats.FID_ANSI_381, 500, 1, r1, r2, fid);
        final Call compare = () -> Qvmx.QvmxCompare(f.fmd1, Formats.FMD_ANSI_378, 0, f.fmd2, Formats.FMD_ANSI_378, 0,
                holder);
        final Call identify = () -> Qvmx.QvmxIdentify(f.fmd1, Formats.FMD_ANSI_378, 0, gallery, Formats.FMD_ANSI_378,
                0, count, candidates);

        boolean counting = Bare.countJniCalls() == 0;
        long[] wrong = new long[1];
        java.util.function.LongConsumer run = (n) -> {
            for (long i = 0; i < n; i++) {
                int got, want;
                if (i % 4096 == 0) {
                    got = identify.run();
                    want = Status.OK;
                    Bare.resetProcessingRecords();  // the stand-in keeps a record of every call
                } else if (i % 1024 == 0) {
                    got = compare.run();
                    want = Status.OK;
                } else if (i % 64 == 0) {
                    got = capture.run();
                    want = Status.OK;
                } else if (i % 64 == 1) {
                    got = stream.run();
                    want = Status.OK;
                } else {
                    Object[] c = cheap[(int) (i % cheap.length)];
                    got = ((Call) c[0]).run();
                    want = (Integer) c[1];
                }
                if (got != want) {
                    wrong[0]++;
                }
            }
        };

        run.accept(Math.max(calls / 10, 10_000));  // warm-up: the JIT and the JVM's own native memory settle
        Bare.resetProcessingRecords();
        System.gc();
        Nmt.baseline();
        long heap0 = Bare.heapInUse();
        long roots0 = Bare.jniGlobalRoots();
        long[] counts0 = counting ? Bare.jniCounts() : new long[6];

        run.accept(calls);

        Bare.resetProcessingRecords();
        System.gc();
        long heap1 = Bare.heapInUse();
        long jvmMoved = Nmt.mallocChange();

        // As many calls again: a leak grows with the calls, the allocators' own noise does not.
        Nmt.baseline();
        run.accept(calls);
        Bare.resetProcessingRecords();
        System.gc();
        long heap2 = Bare.heapInUse();
        long jvmMoved2 = Nmt.mallocChange();
        long roots1 = Bare.jniGlobalRoots();
        long[] counts1 = counting ? Bare.jniCounts() : new long[6];
        f.close();

        long moved = heap1 - heap0;
        if (jvmMoved == Long.MIN_VALUE) {
            System.out.println("native heap: the JVM's own malloc'ed memory (compiler arenas, symbols) is part of the"
                    + " change; run with -XX:NativeMemoryTracking=summary to take it out");
        } else {
            // With native memory tracking on, the JVM's own malloc'ed memory is known: what is
            // left of the change is everybody else's (the module, the libraries, the baselines).
            System.out.printf("native heap: %+d bytes of the change are the JVM's own (native memory tracking)%n",
                    jvmMoved);
            moved -= jvmMoved;
        }
        long moved2 = heap2 - heap1 - (jvmMoved2 == Long.MIN_VALUE ? 0 : jvmMoved2);
        boolean heapOk = Math.abs(moved) <= limit;
        System.out.printf("calls: %d mixed (reader and processing natives, successes and refusals), twice; %d with a"
                + " wrong status%n", calls, wrong[0]);
        System.out.printf("native heap in use: %d bytes before, %d after: %+d bytes%s (limit %d) %s%n", heap0, heap1,
                moved, jvmMoved != Long.MIN_VALUE ? " not the JVM's" : "", limit, heapOk ? "met" : "MISSED");
        System.out.printf("native heap, %d calls more: %+d bytes%s%n", calls, moved2,
                jvmMoved2 != Long.MIN_VALUE ? " not the JVM's" : "");
        boolean refsOk = roots0 >= 0 && roots0 == roots1;
        System.out.printf("JNI global references held by the JVM: %d before, %d after %s%n", roots0, roots1,
                refsOk ? "met" : "MISSED");
        if (counting) {
            long newGlobal = counts1[0] - counts0[0], delGlobal = counts1[1] - counts0[1];
            long newWeak = counts1[2] - counts0[2], delWeak = counts1[3] - counts0[3];
            refsOk &= newGlobal == delGlobal && newWeak == delWeak;
            System.out.printf("JNI calls meanwhile: NewGlobalRef %d, DeleteGlobalRef %d, NewWeakGlobalRef %d, "
                    + "DeleteWeakGlobalRef %d; per call GetObjectClass %.2f, GetFieldID %.2f%n", newGlobal, delGlobal,
                    newWeak, delWeak, (counts1[4] - counts0[4]) / (2.0 * calls),
                    (counts1[5] - counts0[5]) / (2.0 * calls));
        }
        boolean ok = heapOk && refsOk && wrong[0] == 0;
        System.out.println(ok ? "memory: every goal met" : "memory: goal MISSED");
        System.exit(ok ? 0 : 1);
    }

    private MemoryRun() {}
}
