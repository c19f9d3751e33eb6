// The record format codes of the kit, declared once for both sides of its interfaces: the
// processing library reads and writes records of these formats, a capture of the reader
// library delivers one of the two image formats, and the module fills its Java objects from
// records of them (the Java constants are held against these by a test). They are CBEFF
// format identifiers: the format owner in the high 16 bits, the format type in the low 16.
// They carry the processing library's prefix because its entry points are where they
// appear as arguments; the reader interface borrows them for its capture settings.
#ifndef QV_KIT_FORMATS_H
#define QV_KIT_FORMATS_H

// Template (minutiae record) formats.
#define QVMX_FMD_ANSI_378 0x001B0001u      // ANSI INCITS 378-2004 finger minutiae record
#define QVMX_FMD_ISO_19794_2 0x01010001u   // ISO/IEC 19794-2:2005 finger minutiae record
// Image record formats.
#define QVMX_FID_ANSI_381 0x001B0401u      // ANSI INCITS 381-2004 finger image record
#define QVMX_FID_ISO_19794_4 0x01010007u   // ISO/IEC 19794-4:2005 finger image record

#endif
