package com.quenvora.kovirel;

import java.util.Arrays;

/** What a reader can do. */
public class Capabilities {
    public boolean can_capture;
    public boolean can_stream;
    public boolean can_extract_features;
    public boolean can_match;
    public boolean can_identify;
    public boolean has_fingerprint_storage;
    public int indicator_type;
    public boolean has_power_management;
    public boolean has_calibration;
    public boolean piv_compliant;
    public int[] resolutions;

    @Override
    public String toString() {
        return "Capabilities{capture=" + can_capture + ", stream=" + can_stream
                + ", extract=" + can_extract_features + ", match=" + can_match
                + ", identify=" + can_identify + ", storage=" + has_fingerprint_storage
                + ", indicator=" + indicator_type + ", power=" + has_power_management
                + ", calibration=" + has_calibration + ", piv=" + piv_compliant
                + ", resolutions=" + Arrays.toString(resolutions) + "}";
    }
}
