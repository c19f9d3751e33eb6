package com.quenvora.kovirel.bench;

import java.lang.management.ManagementFactory;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.management.ObjectName;

/**
 * The JVM's own native memory tracking (run with -XX:NativeMemoryTracking=summary), read
 * through its diagnostic command: a baseline, then the change of the memory the JVM took with
 * malloc since. Without tracking, {@link #mallocChange()} answers {@code Long.MIN_VALUE}.
 */
final class Nmt {
    private static boolean on;

    private Nmt() {}

    private static String command(String arg) throws Exception {
        ObjectName name = new ObjectName("com.sun.management:type=DiagnosticCommand");
        Object out = ManagementFactory.getPlatformMBeanServer().invoke(name, "vmNativeMemory",
                new Object[] {new String[] {arg, "scale=1"}}, new String[] {String[].class.getName()});
        return String.valueOf(out);
    }

    static void baseline() {
        try {
            on = command("baseline").contains("Baseline");
        } catch (Exception e) {
            on = false;
        }
    }

    static long mallocChange() {
        if (!on) {
            return Long.MIN_VALUE;
        }
        try {
            // Each category of the summary diff shows "(malloc=147247 +160 #2029 +6)", the
            // change after the current size (none when it did not change).
            String diff = command("summary.diff");
            Matcher m = Pattern.compile("\\(malloc=\\d+ ([+-]\\d+)").matcher(diff);
            long sum = 0;
            while (m.find()) {
                sum += Long.parseLong(m.group(1));
            }
            return sum;
        } catch (Exception e) {
            return Long.MIN_VALUE;
        }
    }
}
