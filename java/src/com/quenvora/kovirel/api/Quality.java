package com.quenvora.kovirel.api;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.jni.QvmxQuality;

/**
 * Image quality, as the processing library scores it: 1 (best) to 5 (worst), as the methods' name
 * says (the quality a record's view holds, {@link ImageView#quality0to100()}, is another scale). The stand-in's score
 * is its own estimate of ridge clarity, contrast and finger area, ordered as NFIQ orders its
 * classes, not NFIQ itself.
 *
 * <p>Thread safety: every method may be called from any number of threads at once.
 */
public final class Quality {
    private Quality() {}

    /**
     * The score of an image's first view.
     *
     * @param image the image
     * @return 1 (best) to 5 (worst)
     * @throws KovirelException when the library cannot score it
     */
    public static int score1to5(Image image) {
        return score1to5(image, 0);
    }

    /**
     * The score of one view of an image.
     *
     * @param image the image
     * @param view the view's index, from 0
     * @return 1 (best) to 5 (worst)
     * @throws KovirelException when the library cannot score it (for example no such view)
     */
    public static int score1to5(Image image, int view) {
        IntHolder score = new IntHolder();
        KovirelException.check("QvmxQ_NfiqFid",
                QvmxQuality.QvmxQ_NfiqFid(image.data(), image.format().code(), view, 0, score));
        return score.value;
    }

    /**
     * The score of 8-bit grey pixels.
     *
     * @param pixels width times height bytes, row by row from the top left
     * @param width the width in pixels
     * @param height the height in pixels
     * @param ppi the resolution in pixels per inch
     * @return 1 (best) to 5 (worst)
     * @throws KovirelException when the library cannot score them
     */
    public static int score1to5(byte[] pixels, int width, int height, int ppi) {
        IntHolder score = new IntHolder();
        KovirelException.check("QvmxQ_NfiqRaw", QvmxQuality.QvmxQ_NfiqRaw(pixels, width, height, ppi, 0, 0, score));
        return score.value;
    }
}
