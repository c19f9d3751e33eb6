package com.quenvora.kovirel.hardening;

/**
 * Carries every field name the natives read or write, each with a type the natives do not
 * expect: a holder, record, view, candidate, capabilities, status, parameter or reader
 * object that is none of them.
 */
public class Mistyped {
    public String value;
    public int m_data;
    public int[] m_views;
    public long cbeff_id;
    public long capture_equipment_comp;
    public long capture_equipment_id;
    public long capture_device_id;
    public long acquisition_level;
    public long width;
    public long height;
    public long resolution;
    public long scale_units;
    public long scan_resolution;
    public long image_resolution;
    public long bpp;
    public long compression;
    public long fmd_index;
    public long view_index;
    public int data;
    public int vendor_data;
    public int finger_detected;
    public int can_capture;
    public int can_stream;
    public int can_extract_features;
    public int can_match;
    public int can_identify;
    public int has_fingerprint_storage;
    public boolean indicator_type;
    public int has_power_management;
    public int has_calibration;
    public int piv_compliant;
    public byte[] resolutions;
    public int name;
    public int serial_number;
    public int id;
    public int version;
}
