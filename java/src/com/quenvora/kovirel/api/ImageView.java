package com.quenvora.kovirel.api;

/**
 * One finger view of an image record, as the processing library reads it. Offsets count from
 * the record's first byte ({@link Image#bytes()}).
 *
 * @param offset where the view starts
 * @param length the view's length in bytes, header and image data
 * @param imageOffset where the view's image data starts
 * @param fingerPosition the finger position code (0 unknown, 1..10 right thumb to left little)
 * @param viewCount the number of views of this finger
 * @param viewNumber this view's number
 * @param quality the view's image quality as the record holds it
 * @param impressionType the impression type code
 * @param width the image width in pixels
 * @param height the image height in pixels
 */
public record ImageView(int offset, int length, int imageOffset, int fingerPosition, int viewCount, int viewNumber,
        int quality, int impressionType, int width, int height) {}
