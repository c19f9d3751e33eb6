package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvmx.FmdImpl;

/**
 * An enrollment session: templates of one finger go in, one enrollment template comes out.
 *
 * <pre>{@code
 * try (Enrollment e = Enrollment.start()) {
 *     for (Template t : impressions) e.add(t);
 *     Template enrolled = e.template();
 * }
 * }</pre>
 *
 * <p>Thread safety: the processing library keeps one enrollment per process, so there is at most
 * one open session: {@link #start()} while another session is open throws
 * {@link IllegalStateException} and leaves that session as it was. The methods of one session
 * may be called from several threads; they run one at a time.
 */
public final class Enrollment implements AutoCloseable {
    private static final Object LOCK = new Object();
    private static Enrollment open;

    private boolean closed;
    private TemplateFormat first;

    private Enrollment() {}

    /**
     * Starts a session with the library's default number of templates (3 with the stand-in).
     *
     * @return the session
     * @throws IllegalStateException when another session is open
     * @throws KovirelException when the library refuses to start
     */
    public static Enrollment start() {
        return start(0);
    }

    /**
     * Starts a session needing {@code templates} templates (0: the library's default).
     *
     * @param templates how many templates the enrollment needs
     * @return the session
     * @throws IllegalStateException when another session is open
     * @throws KovirelException when the library refuses to start (for example a count it does not take)
     */
    public static Enrollment start(int templates) {
        synchronized (LOCK) {
            if (open != null) {
                throw new IllegalStateException("an enrollment session is already open");
            }
            KovirelException.check("QvmxStartEnrollment", Qvmx.QvmxStartEnrollment(templates));
            open = new Enrollment();
            return open;
        }
    }

    /**
     * Adds the first view of a template.
     *
     * @param template a template of the finger being enrolled
     * @return this session
     * @throws KovirelException when the library refuses it (for example too few minutiae); the
     *     session goes on without it
     * @throws IllegalStateException when the session is closed
     */
    public Enrollment add(Template template) {
        return add(template, 0);
    }

    /**
     * Adds one view of a template.
     *
     * @param template a template of the finger being enrolled
     * @param view the view's index
     * @return this session
     * @throws KovirelException when the library refuses it
     * @throws IllegalStateException when the session is closed
     */
    public Enrollment add(Template template, int view) {
        synchronized (LOCK) {
            ensureOpen();
            KovirelException.check("QvmxAddToEnrollment",
                    Qvmx.QvmxAddToEnrollment(template.data(), template.format().code(), view));
            if (first == null) {
                first = template.format();
            }
            return this;
        }
    }

    /**
     * The enrollment template, in the format of the first template the library took.
     *
     * @return the template
     * @throws KovirelException with {@link StatusCode#MORE_TEMPLATES} when more templates are
     *     needed, or another status when the library cannot make one
     * @throws IllegalStateException when the session is closed
     */
    public Template template() {
        return template(null);
    }

    /**
     * The enrollment template, read as a template of the given format.
     *
     * @param format the format to read it as (null: that of the first template added)
     * @return the template
     */
    public Template template(TemplateFormat format) {
        synchronized (LOCK) {
            ensureOpen();
            TemplateFormat f = format != null ? format : first != null ? first : TemplateFormat.ANSI_378;
            FmdImpl fmd = new FmdImpl(1);
            KovirelException.check("QvmxCreateEnrollmentFmd", Qvmx.QvmxCreateEnrollmentFmd(f.code(), fmd));
            return Template.filled(f, fmd, "QvmxCreateEnrollmentFmd");
        }
    }

    /**
     * Whether the session is still open.
     *
     * @return false once closed
     */
    public boolean isOpen() {
        synchronized (LOCK) {
            return !closed;
        }
    }

    /** Ends the session (the library forgets the templates); a second close does nothing. */
    @Override
    public void close() {
        synchronized (LOCK) {
            if (closed) {
                return;
            }
            closed = true;
            open = null;
            KovirelException.check("QvmxFinishEnrollment", Qvmx.QvmxFinishEnrollment());
        }
    }

    private void ensureOpen() {
        if (closed) {
            throw new IllegalStateException("the enrollment session is closed");
        }
    }
}
