package com.quenvora.kovirel.api;

import java.util.List;

/**
 * What a reader can do, as its library reports it.
 *
 * @param canCapture it captures images
 * @param canStream it streams images
 * @param canExtractFeatures it extracts templates itself
 * @param canMatch it compares on the device
 * @param canIdentify it identifies on the device
 * @param hasFingerprintStorage it stores fingerprints
 * @param indicatorType its indicator (LED) type
 * @param hasPowerManagement it manages its power
 * @param hasCalibration it can be calibrated
 * @param pivCompliant it is PIV compliant
 * @param resolutions the resolutions it captures at, pixels per inch, the native one first
 */
public record ReaderCapabilities(boolean canCapture, boolean canStream, boolean canExtractFeatures, boolean canMatch,
        boolean canIdentify, boolean hasFingerprintStorage, int indicatorType, boolean hasPowerManagement,
        boolean hasCalibration, boolean pivCompliant, List<Integer> resolutions) {

    /**
     * Makes the record; the resolutions are copied into an unmodifiable list.
     *
     * @param canCapture it captures images
     * @param canStream it streams images
     * @param canExtractFeatures it extracts templates itself
     * @param canMatch it compares on the device
     * @param canIdentify it identifies on the device
     * @param hasFingerprintStorage it stores fingerprints
     * @param indicatorType its indicator (LED) type
     * @param hasPowerManagement it manages its power
     * @param hasCalibration it can be calibrated
     * @param pivCompliant it is PIV compliant
     * @param resolutions the resolutions
     */
    public ReaderCapabilities {
        resolutions = List.copyOf(resolutions);
    }
}
