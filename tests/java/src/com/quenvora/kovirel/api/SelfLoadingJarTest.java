package com.quenvora.kovirel.api;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The jar that carries its natives, each case in a fresh JVM with nothing on java.library.path
 * and no LD_LIBRARY_PATH unless the case sets one. Properties: qv.test.standinsJar (module and
 * stand-ins), qv.test.moduleJar (the module alone), qv.test.probe (the jar of the probe),
 * qv.test.lib (the build's library directory).
 */
class SelfLoadingJarTest {
    static final String LIST = "com/quenvora/kovirel/jni/native/linux-x86_64/natives.list";

    record Run(int exit, String output) {}

    static Path property(String name) {
        String v = System.getProperty(name);
        assertTrue(v != null && !v.isEmpty(), "-D" + name + " is needed");
        return Paths.get(v);
    }

    static Run run(Path jar, Path tmp, Map<String, String> env, List<String> jvm, String... args) throws Exception {
        List<String> cmd = new ArrayList<>();
        cmd.add(Paths.get(System.getProperty("java.home"), "bin", "java").toString());
        cmd.add("-Djava.library.path=" + tmp.resolve("empty"));
        cmd.add("-Dqvkovirel.tmpdir=" + tmp.resolve("extract"));
        cmd.addAll(jvm);
        cmd.add("-cp");
        cmd.add(jar + ":" + property("qv.test.probe"));
        cmd.add(SelfLoadProbe.class.getName());
        cmd.addAll(Arrays.asList(args));
        Files.createDirectories(tmp.resolve("empty"));
        Files.createDirectories(tmp.resolve("extract"));
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true);
        pb.environment().remove("LD_LIBRARY_PATH");
        pb.environment().remove("QVKOVIREL_KIT");
        pb.environment().put("QV_REGISTRY", tmp.resolve("no-registry.reg").toString());
        pb.environment().putAll(env);
        Process p = pb.start();
        byte[] out = p.getInputStream().readAllBytes();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS), "the JVM did not end");
        return new Run(p.exitValue(), new String(out, StandardCharsets.UTF_8));
    }

    static void assertNothingLeft(Path tmp) throws IOException {
        try (Stream<Path> left = Files.list(tmp.resolve("extract"))) {
            assertEquals(List.of(), left.toList(), "extracted files left behind");
        }
    }

    static void assertScored(Run r) {
        assertEquals(0, r.exit(), r.output());
        String line = r.output().lines().filter(l -> l.startsWith("score ")).findFirst().orElse("");
        assertTrue(!line.isEmpty() && Integer.parseInt(line.substring(6).trim()) >= MatcherTest.THRESHOLD, r.output());
    }

    @Test
    void theJarWithTheStandInsRunsOnItsOwn(@TempDir Path tmp) throws Exception {
        assertScored(run(property("qv.test.standinsJar"), tmp, Map.of(), List.of()));
        assertNothingLeft(tmp);
    }

    @Test
    void theModuleOnlyJarFindsTheKitThroughTheDynamicLinker(@TempDir Path tmp) throws Exception {
        assertScored(run(property("qv.test.moduleJar"), tmp,
                Map.of("LD_LIBRARY_PATH", property("qv.test.lib").toString()), List.of()));
        assertNothingLeft(tmp);
    }

    // With the carried reader library left out, the module's dlopen goes to the dynamic linker,
    // which finds none here: the processing library still works, the readers are not loaded.
    @Test
    void theCarriedKitLibrariesAreChosenByPropertyOrEnvironment(@TempDir Path tmp) throws Exception {
        Path jar = property("qv.test.standinsJar");
        Run processing = run(jar, tmp, Map.of("QVKOVIREL_KIT", "qvmx"), List.of(), "processing");
        assertEquals(0, processing.exit(), processing.output());
        assertTrue(processing.output().contains("quality 5"), processing.output());
        Run readers = run(jar, tmp, Map.of(), List.of("-Dqvkovirel.kit=qvmx"));
        assertNotEquals(0, readers.exit());
        assertTrue(readers.output().contains("NOT_LOADED"), readers.output());
        Run none = run(jar, tmp, Map.of(), List.of("-Dqvkovirel.kit=none"), "processing");
        assertNotEquals(0, none.exit());
        assertTrue(none.output().contains("libqvmx.so"), none.output());
        assertNothingLeft(tmp);
    }

    @Test
    void theLibraryPropertyAndTheLibraryPathWin(@TempDir Path tmp) throws Exception {
        Path jar = property("qv.test.standinsJar");
        Run named = run(jar, tmp, Map.of(), List.of("-Dqvkovirel.library=" + tmp.resolve("nowhere.so")));
        assertNotEquals(0, named.exit());
        assertTrue(named.output().contains("nowhere.so"), named.output());
        // The module on java.library.path is taken from there, so its import is not met by the jar.
        Run path = run(jar, tmp, Map.of(), List.of("-Djava.library.path=" + property("qv.test.lib")), "processing");
        assertNotEquals(0, path.exit());
        assertTrue(path.output().contains("libqvmx.so"), path.output());
    }

    @Test
    void aFileThatDoesNotMatchTheListIsNotLoaded(@TempDir Path tmp) throws Exception {
        Path jar = tmp.resolve("tampered.jar");
        try (ZipFile in = new ZipFile(property("qv.test.standinsJar").toFile());
                OutputStream file = Files.newOutputStream(jar);
                ZipOutputStream out = new ZipOutputStream(file)) {
            for (ZipEntry e : java.util.Collections.list(in.entries())) {
                out.putNextEntry(new ZipEntry(e.getName()));
                try (InputStream data = in.getInputStream(e)) {
                    byte[] bytes = data.readAllBytes();
                    if (e.getName().equals(LIST)) {
                        // The module's line claims another digest.
                        String list = new String(bytes, StandardCharsets.UTF_8).replaceAll(
                                "(?m)^[0-9a-f]{64}( \\d+ module )", "0".repeat(64) + "$1");
                        bytes = list.getBytes(StandardCharsets.UTF_8);
                    }
                    out.write(bytes);
                }
                out.closeEntry();
            }
        }
        Run r = run(jar, tmp, Map.of(), List.of(), "processing");
        assertNotEquals(0, r.exit());
        assertTrue(r.output().contains("SHA-256") && r.output().contains("libqvkovirel_jni.so"), r.output());
        assertNothingLeft(tmp);
    }
}
