package com.quenvora.kovirel.jni;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/**
 * The native libraries the jar carries, and their loading.
 *
 * <p>The jar holds, under {@value #DIR}, the Linux x86-64 module and, when the build put them
 * in, the kit's two stand-in libraries, with a list {@value #LIST} of one line per file in load
 * order: {@code <sha256 hex> <size> <role> <file name>}, role {@code module} or {@code kit}.
 *
 * <p>Loading: a new directory is made with {@code Files.createTempDirectory} under
 * {@code java.io.tmpdir} (or the property {@code qvkovirel.tmpdir}), readable and writable by the
 * owner alone; each file is written there (created new, owner-only), read back and checked
 * against its size and digest, and loaded with {@code System.load} by absolute path, in the
 * list's order. The processing library comes before the module, so the module's import of
 * {@code libqvmx.so} is met by the library already loaded under that name; a carried reader
 * library is loaded too, and the module's later {@code dlopen("libqvfpdd.so")} by plain name
 * finds it loaded. The files and the directory are deleted as soon as they are loaded (a loaded
 * library needs its file no more); what a failure left is deleted at once too.
 *
 * <p>Which carried kit libraries are loaded: the property {@code qvkovirel.kit} (or the
 * environment variable {@code QVKOVIREL_KIT}), a comma-separated list of {@code qvmx} and
 * {@code qvfpdd}, or {@code none}; default all that the jar carries. A kit library not loaded
 * from the jar is found by the dynamic linker as usual ({@code LD_LIBRARY_PATH}, the system's
 * library directories), which is how the real kit's libraries, or another reader library, are
 * used with this jar.
 */
final class BundledNatives {
    static final String DIR = "/com/quenvora/kovirel/jni/native/linux-x86_64/";
    static final String LIST = "natives.list";

    private BundledNatives() {}

    /** One carried file. */
    static final class Entry {
        final String sha256;
        final long size;
        final String role;
        final String file;

        Entry(String line) {
            String[] f = line.trim().split("\\s+");
            if (f.length != 4 || !f[0].matches("[0-9a-f]{64}") || !f[3].matches("[A-Za-z0-9_+-][A-Za-z0-9_.+-]*")) {
                throw new UnsatisfiedLinkError("malformed line in the jar's " + LIST + ": " + line);
            }
            sha256 = f[0];
            size = Long.parseLong(f[1]);
            role = f[2];
            file = f[3];
        }

        /** The kit library's short name: libqvmx.so gives qvmx. */
        String kitName() {
            String n = file.startsWith("lib") ? file.substring(3) : file;
            int dot = n.indexOf('.');
            return dot < 0 ? n : n.substring(0, dot);
        }
    }

    /**
     * Loads what the jar carries for this platform.
     *
     * @return false when it carries nothing for this platform (the caller loads by library path)
     * @throws UnsatisfiedLinkError when extraction, the check or a load fails
     */
    static boolean load() {
        if (!isLinuxX64()) {
            return false;
        }
        List<Entry> entries = entries();
        if (entries == null) {
            return false;
        }
        Set<String> kit = chosenKit();
        Path dir = null;
        List<Path> written = new ArrayList<>();
        try {
            dir = createPrivateDirectory();
            for (Entry e : entries) {
                if (e.role.equals("kit") && kit != null && !kit.contains(e.kitName())) {
                    continue;
                }
                Path p = dir.resolve(e.file);
                written.add(p);
                extract(e, p);
                System.load(p.toAbsolutePath().toString());
            }
            return true;
        } catch (IOException e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot extract the jar's native libraries: " + e);
            error.initCause(e);
            throw error;
        } finally {
            for (Path p : written) {
                deleteQuietly(p);
            }
            if (dir != null) {
                deleteQuietly(dir);
            }
        }
    }

    static boolean isLinuxX64() {
        String os = System.getProperty("os.name", "").toLowerCase(Locale.ROOT);
        String arch = System.getProperty("os.arch", "").toLowerCase(Locale.ROOT);
        return os.startsWith("linux") && (arch.equals("amd64") || arch.equals("x86_64"));
    }

    /** The list of carried files, or null when the jar carries none. */
    static List<Entry> entries() {
        try (InputStream in = BundledNatives.class.getResourceAsStream(DIR + LIST)) {
            if (in == null) {
                return null;
            }
            List<Entry> list = new ArrayList<>();
            for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
                if (!line.isBlank() && !line.startsWith("#")) {
                    list.add(new Entry(line));
                }
            }
            return list;
        } catch (IOException e) {
            throw new UnsatisfiedLinkError("cannot read the jar's " + LIST + ": " + e);
        }
    }

    /** The kit libraries chosen by property or environment; null for all that are carried. */
    static Set<String> chosenKit() {
        String choice = System.getProperty("qvkovirel.kit");
        if (choice == null) {
            choice = System.getenv("QVKOVIREL_KIT");
        }
        if (choice == null || choice.isBlank() || choice.trim().equals("all")) {
            return null;
        }
        Set<String> set = new HashSet<>();
        for (String s : choice.split(",")) {
            String name = s.trim().toLowerCase(Locale.ROOT);
            if (!name.isEmpty() && !name.equals("none")) {
                set.add(name);
            }
        }
        return set;
    }

    static Path createPrivateDirectory() throws IOException {
        String base = System.getProperty("qvkovirel.tmpdir");
        Path parent = Paths.get(base != null && !base.isEmpty() ? base : System.getProperty("java.io.tmpdir"));
        return Files.createTempDirectory(parent, "qvkovirel-",
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
    }

    /** Writes one carried file into a new owner-only file, then checks what is on disk. */
    private static void extract(Entry e, Path target) throws IOException {
        try (InputStream in = BundledNatives.class.getResourceAsStream(DIR + e.file)) {
            if (in == null) {
                throw new UnsatisfiedLinkError("the jar lists " + e.file + " but does not carry it");
            }
            Files.createFile(target, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
            try (OutputStream out = Files.newOutputStream(target, StandardOpenOption.WRITE,
                    StandardOpenOption.TRUNCATE_EXISTING)) {
                in.transferTo(out);
            }
        }
        byte[] onDisk = Files.readAllBytes(target);
        String digest = sha256(onDisk);
        if (onDisk.length != e.size || !digest.equals(e.sha256)) {
            throw new UnsatisfiedLinkError(String.format("%s from the jar is %d bytes with SHA-256 %s; the jar's list says %d bytes, %s",
                    e.file, onDisk.length, digest, e.size, e.sha256));
        }
    }

    static String sha256(byte[] data) {
        try {
            byte[] d = MessageDigest.getInstance("SHA-256").digest(data);
            StringBuilder s = new StringBuilder(64);
            for (byte b : d) {
                s.append(Character.forDigit((b >> 4) & 0xF, 16)).append(Character.forDigit(b & 0xF, 16));
            }
            return s.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("SHA-256 is missing from this JVM", e);
        }
    }

    private static void deleteQuietly(Path p) {
        try {
            Files.deleteIfExists(p);
        } catch (IOException ignored) {
            p.toFile().deleteOnExit();
        }
    }
}
