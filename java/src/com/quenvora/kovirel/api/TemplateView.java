package com.quenvora.kovirel.api;

/**
 * One finger view of a template, as the processing library reads it. Offsets count from the
 * record's first byte ({@link Template#bytes()}).
 *
 * @param offset where the view starts
 * @param length the view's length in bytes, up to the end of its extended data block
 * @param fingerPosition the finger position code (0 unknown, 1..10 right thumb to left little)
 * @param viewNumber this view's number
 * @param impressionType the impression type code
 * @param quality the view's quality, 0..100
 * @param minutiaCount the number of minutiae
 * @param extBlockLength the length of the view's extended data block
 */
public record TemplateView(int offset, int length, int fingerPosition, int viewNumber, int impressionType,
        int quality, int minutiaCount, int extBlockLength) {}
