package com.quenvora.kovirel.api;

/**
 * One finger view of a template, as the processing library reads it. Offsets count from the
 * record's first byte ({@link Template#bytes()}). Views are known by their index in
 * {@link Template#views()}, from 0; {@code viewNumber} is the record's own field.
 *
 * @param offset where the view starts
 * @param length the view's length in bytes, up to the end of its extended data block
 * @param fingerPosition the finger position code (0 unknown, 1..10 right thumb to left little)
 * @param viewNumber this view's number
 * @param impressionType the impression type code
 * @param quality0to100 the view's quality as the record holds it, 0 (worst) to 100 (best); not the
 *     1-to-5 score of {@link Quality}
 * @param minutiaCount the number of minutiae
 * @param extBlockLength the length of the view's extended data block
 */
public record TemplateView(int offset, int length, int fingerPosition, int viewNumber, int impressionType,
        int quality0to100, int minutiaCount, int extBlockLength) implements RecordValue.View {}
