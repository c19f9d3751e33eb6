package com.quenvora.kovirel.api;

import java.time.Duration;

/**
 * Run in a fresh JVM by {@link SelfLoadingJarTest}: captures from the first reader, matches the
 * capture against a second one and prints one line, so the parent sees the natives loaded.
 */
public final class SelfLoadProbe {
    private SelfLoadProbe() {}

    public static void main(String[] args) {
        if (args.length > 0 && args[0].equals("processing")) {
            byte[] flat = new byte[320 * 400];
            System.out.println("quality " + Quality.score1to5(flat, 320, 400, 500));
            return;
        }
        String name = Readers.list().get(0).name();
        try (FingerprintReader reader = FingerprintReader.open(name)) {
            Template a = Template.extract(reader.capture(ImageFormat.ANSI_381, Duration.ofSeconds(10)));
            Template b = Template.extract(reader.capture(ImageFormat.ANSI_381, Duration.ofSeconds(10)));
            System.out.println("score " + Matcher.compare(a, b));
        }
    }
}
