package com.quenvora.kovirel.api;

/**
 * One finger view of an image record, as the processing library reads it. Offsets count from
 * the record's first byte ({@link Image#bytes()}). Views are known by their index in
 * {@link Image#views()}, from 0; {@code viewNumber} is the record's own field.
 *
 * @param offset where the view starts
 * @param length the view's length in bytes, header and image data
 * @param imageOffset where the view's image data starts
 * @param fingerPosition the finger position code (0 unknown, 1..10 right thumb to left little)
 * @param viewCount the number of views of this finger
 * @param viewNumber this view's number
 * @param quality0to100 the view's image quality as the record holds it, 0 (worst) to 100 (best);
 *     not the 1-to-5 score of {@link Quality}
 * @param impressionType the impression type code
 * @param width the image width in pixels
 * @param height the image height in pixels
 */
public record ImageView(int offset, int length, int imageOffset, int fingerPosition, int viewCount, int viewNumber,
        int quality0to100, int impressionType, int width, int height) implements RecordValue.View {}
