import com.quenvora.kovirel.jni.Qvfpdd;
import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.jni.Status;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * Run from an installed prefix (the jar from share/java, the module and the kit libraries
 * from lib): calls a processing native and loads the reader library, then reads the
 * process's own map to see that the module, the processing library and the reader library
 * mapped are the prefix's, not a build tree's. Argument: the prefix's lib directory.
 */
public final class InstalledModule {
    public static void main(String[] args) throws Exception {
        Path lib = Paths.get(args[0]).toRealPath();
        int engine = Qvmx.QvmxSelectEngine(0);
        int init = Qvfpdd.QvfpddInit();
        Map<String, String> mapped = new TreeMap<>();
        List<String> maps = Files.readAllLines(Paths.get("/proc/self/maps"));
        for (String line : maps) {
            int slash = line.indexOf('/');
            if (slash < 0) continue;
            Path file = Paths.get(line.substring(slash));
            String name = file.getFileName().toString();
            if (name.equals("libqvkovirel_jni.so") || name.equals("libqvmx.so") || name.equals("libqvfpdd.so")) {
                mapped.put(name, file.getParent().toRealPath().equals(lib) ? "prefix" : file.toString());
            }
        }
        int exit = Qvfpdd.QvfpddExit();
        System.out.println("select engine " + Status.name(engine) + ", reader init " + Status.name(init)
                + ", exit " + Status.name(exit) + ", mapped " + mapped);
        boolean ok = engine == Status.OK && init == Status.OK && exit == Status.OK && mapped.size() == 3
                && mapped.values().stream().allMatch("prefix"::equals);
        System.exit(ok ? 0 : 1);
    }
}
