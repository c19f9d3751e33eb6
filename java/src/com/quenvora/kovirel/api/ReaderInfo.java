package com.quenvora.kovirel.api;

/**
 * A reader as the reader library lists it.
 *
 * @param name the name to open it by
 * @param serialNumber its serial number
 * @param vendorName the vendor's name
 * @param productName the product's name
 * @param vendorId the USB-style vendor id, 0..65535
 * @param productId the product id, 0..65535
 * @param hardware the hardware version
 * @param firmware the firmware version
 * @param bcdRevision the revision, binary-coded decimal
 * @param code1448 the reader code the library reports at offset 1448 of its device record
 * @param code1444 the reader code the library reports at offset 1444 of its device record
 */
public record ReaderInfo(String name, String serialNumber, String vendorName, String productName, int vendorId,
        int productId, Version hardware, Version firmware, int bcdRevision, int code1448, int code1444) {

    /**
     * A version number.
     *
     * @param major the major number
     * @param minor the minor number
     * @param maintenance the maintenance number
     */
    public record Version(int major, int minor, int maintenance) {
        @Override
        public String toString() {
            return major + "." + minor + "." + maintenance;
        }
    }

    @Override
    public String toString() {
        return String.format("%s (%s %s, %04x:%04x, serial %s, hw %s, fw %s)", name, vendorName, productName, vendorId,
                productId, serialNumber, hardware, firmware);
    }
}
