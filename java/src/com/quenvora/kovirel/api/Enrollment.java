package com.quenvora.kovirel.api;

import com.quenvora.kovirel.jni.Qvmx;
import com.quenvora.kovirel.qvmx.FmdImpl;
import java.lang.ref.Cleaner;
import java.util.Objects;

/**
 * An enrollment session: templates of one finger go in, one enrollment template comes out.
 *
 * <pre>{@code
 * try (Enrollment e = Enrollment.start()) {
 *     boolean enough = false;
 *     for (Template t : impressions) enough = e.add(t);
 *     if (enough) enrolled = e.template();
 * }
 * }</pre>
 *
 * <p>Thread safety: the processing library keeps one enrollment per process, so there is at most
 * one open session: {@link #start()} while another session is open throws
 * {@link IllegalStateException} and leaves that session as it was. The methods of one session
 * may be called from several threads; they run one at a time.
 *
 * <p>A session that is never closed is ended when its object becomes unreachable (a
 * {@link Cleaner}, as the JDK releases its native resources), so it does not block later
 * sessions for ever; close it all the same (try-with-resources), since the garbage collector
 * comes when it pleases.
 */
public final class Enrollment implements AutoCloseable {
    private static final Object LOCK = new Object();
    private static final Cleaner CLEANER = Cleaner.create();
    private static Session open;  // guarded by LOCK; the state, never the Enrollment object itself

    /** What the library holds for one session; the cleaner's action, so it refers to no Enrollment. */
    private static final class Session implements Runnable {
        boolean closed;
        TemplateFormat first;
        int added;
        Template made;  // the enrollment template, once the library made it (until the next add)

        @Override
        public void run() {
            synchronized (LOCK) {
                if (closed) {
                    return;
                }
                closed = true;
                if (open == this) {
                    open = null;
                }
                KovirelException.check("QvmxFinishEnrollment", Qvmx.QvmxFinishEnrollment());
            }
        }
    }

    private final Session session;
    private final Cleaner.Cleanable cleanable;

    private Enrollment(Session session) {
        this.session = session;
        this.cleanable = CLEANER.register(this, session);
    }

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
            open = new Session();
            return new Enrollment(open);
        }
    }

    /**
     * Adds the first view of a template.
     *
     * @param template a template of the finger being enrolled
     * @return true once the library has the templates it needs ({@link #template()} then makes
     *     the enrollment template), false while it needs more
     * @throws KovirelException when the library refuses it (for example too few minutiae); the
     *     session goes on without it
     * @throws IllegalStateException when the session is closed
     */
    public boolean add(Template template) {
        return add(template, 0);
    }

    /**
     * Adds one view of a template.
     *
     * @param template a template of the finger being enrolled
     * @param view the view's index, from 0
     * @return true once the library has the templates it needs, false while it needs more
     * @throws KovirelException when the library refuses it
     * @throws IllegalStateException when the session is closed
     */
    public boolean add(Template template, int view) {
        Objects.requireNonNull(template, "template");
        synchronized (LOCK) {
            ensureOpen();
            KovirelException.check("QvmxAddToEnrollment",
                    Qvmx.QvmxAddToEnrollment(template.data(), template.format().code(), view));
            if (session.first == null) {
                session.first = template.format();
            }
            session.added++;
            session.made = null;
            // The library says whether it has enough only by making the template: ask it now, and
            // keep what it made for template(). Any answer but MORE_TEMPLATES means no more are needed.
            FmdImpl fmd = new FmdImpl(1);
            int st = Qvmx.QvmxCreateEnrollmentFmd(session.first.code(), fmd);
            if (st == 0) {
                session.made = Template.filled(session.first, fmd, "QvmxCreateEnrollmentFmd");
            }
            return st != StatusCode.MORE_TEMPLATES.code();
        }
    }

    /**
     * How many templates the library has taken in this session.
     *
     * @return the count of {@code add} calls that returned
     */
    public int added() {
        synchronized (LOCK) {
            return session.added;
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
        synchronized (LOCK) {
            ensureOpen();
            if (session.made != null) {
                return session.made;
            }
            TemplateFormat f = session.first != null ? session.first : TemplateFormat.ANSI_378;
            FmdImpl fmd = new FmdImpl(1);
            KovirelException.check("QvmxCreateEnrollmentFmd", Qvmx.QvmxCreateEnrollmentFmd(f.code(), fmd));
            session.made = Template.filled(f, fmd, "QvmxCreateEnrollmentFmd");
            return session.made;
        }
    }

    /**
     * The enrollment template in the given format: the library makes it in the format of the
     * first template added, and it is converted when another is asked for.
     *
     * @param format the format wanted
     * @return the template in that format
     * @throws KovirelException as {@link #template()}, or when the conversion fails
     * @throws IllegalStateException when the session is closed
     */
    public Template template(TemplateFormat format) {
        Objects.requireNonNull(format, "format");
        return template().convert(format);
    }

    /**
     * Whether the session is still open.
     *
     * @return false once closed
     */
    public boolean isOpen() {
        synchronized (LOCK) {
            return !session.closed;
        }
    }

    /** Ends the session (the library forgets the templates); a second close does nothing. */
    @Override
    public void close() {
        cleanable.clean();
    }

    private void ensureOpen() {
        if (session.closed) {
            throw new IllegalStateException("the enrollment session is closed");
        }
    }
}
