package com.quenvora.kovirel;

/** Descriptions of fingerprint readers, filled by {@code Qvfpdd.QvfpddQueryDevices}. */
public final class Reader {
    private Reader() {}

    public static class VersionInfo {
        public int major;
        public int minor;
        public int maintenance;

        @Override
        public String toString() {
            return major + "." + minor + "." + maintenance;
        }
    }

    public static class Version {
        public int bcd_revision;
        public VersionInfo hardware_version = new VersionInfo();
        public VersionInfo firmware_version = new VersionInfo();

        @Override
        public String toString() {
            return "hw " + hardware_version + ", fw " + firmware_version
                    + ", rev " + Integer.toHexString(bcd_revision);
        }
    }

    public static class Id {
        public int product_id;
        public int vendor_id;
        public String product_name;
        public String vendor_name;

        @Override
        public String toString() {
            return String.format("%s %s (%04x:%04x)", vendor_name, product_name, vendor_id, product_id);
        }
    }

    /** One reader. A new description already holds its id and version objects. */
    public static class Description {
        public String name;
        public String serial_number;
        public Id id = new Id();
        public Version version = new Version();

        /** Makes an array of {@code n} fresh descriptions, ready to pass to {@code QvfpddQueryDevices}. */
        public static Description[] array(int n) {
            Description[] d = new Description[n];
            for (int i = 0; i < n; i++) {
                d[i] = new Description();
            }
            return d;
        }

        @Override
        public String toString() {
            return "Reader{" + name + ", serial " + serial_number + ", " + id + ", " + version + "}";
        }
    }
}
