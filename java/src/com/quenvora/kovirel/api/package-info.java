/**
 * The fingerprint kit for Java developers: readers, images, templates, matching, enrollment,
 * WSQ and quality as plain Java types over the natives of {@code com.quenvora.kovirel.jni}.
 *
 * <p>Nothing here returns a status: a native that fails throws {@link
 * com.quenvora.kovirel.api.KovirelException}, which names the status and the native. Buffer
 * sizes are negotiated inside the layer. {@link com.quenvora.kovirel.api.Image} and {@link
 * com.quenvora.kovirel.api.Template} are immutable values over the record bytes; readers,
 * enrollment sessions and streams are {@link java.lang.AutoCloseable}. The reader library is
 * initialised and ended behind the first open and the last close.
 *
 * <pre>{@code
 * try (FingerprintReader reader = FingerprintReader.open(Readers.list().get(0).name())) {
 *     Template probe = Template.extract(reader.capture(ImageFormat.ANSI_381, Duration.ofSeconds(10)));
 *     List<Match> hits = Matcher.identify(probe, gallery, 320);
 * }
 * }</pre>
 *
 * <p>Each class says how it may be used from several threads. Where the libraries keep state
 * for the whole process (the compression settings and output, the enrollment in progress), the
 * classes over it ({@link com.quenvora.kovirel.api.Wsq}, {@link
 * com.quenvora.kovirel.api.Enrollment}) serialise their calls themselves.
 */
package com.quenvora.kovirel.api;
