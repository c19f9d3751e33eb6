package com.quenvora.kovirel.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A real java launcher whose shutdown hook calls QvfpddExit while another thread's capture
 * waits for a finger and nobody cancels it: Exit ends the capture through the reader
 * library's cancel, so the hook returns and the JVM ends. Properties: qv.test.jar (the
 * classes), qv.test.probe (the jar of the probe); the reader configuration and the library
 * path come from this JVM's environment and java.library.path.
 */
class ExitInShutdownHookTest {
    @Test
    void theJvmEndsAndTheCaptureReportsCancelled(@TempDir Path tmp) throws Exception {
        String jar = System.getProperty("qv.test.jar");
        assertTrue(jar != null && !jar.isEmpty(), "-Dqv.test.jar is needed");
        Path output = tmp.resolve("output.txt");
        ProcessBuilder pb = new ProcessBuilder(Paths.get(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", jar + ":" + System.getProperty("qv.test.probe"), ExitHookProbe.class.getName(),
                "Waiting Reader")
                .redirectErrorStream(true).redirectOutput(output.toFile());
        Process p = pb.start();
        boolean ended = p.waitFor(60, TimeUnit.SECONDS);
        if (!ended) {
            p.destroyForcibly().waitFor();
        }
        String out = Files.readString(output, StandardCharsets.UTF_8);
        assertTrue(ended, "the JVM did not end: " + out);
        assertEquals(0, p.exitValue(), out);
        assertEquals(List.of("waiting", "exit 0", "capture 0 result 1"), out.lines().toList(),
                "Exit succeeded, and the capture returned with the library's cancelled result");
    }
}
