// The standard record formats the fillers know by code, and the one check the module makes of
// their bytes: a record shorter than its format's header, or than the length its header
// declares, is cut short. The processing library's record readers get no length, so such a
// record is refused as empty before they run.
#ifndef QV_RECORDS_RECORD_FORMATS_H
#define QV_RECORDS_RECORD_FORMATS_H

#include <jni.h>
#include <stdint.h>

namespace qv {

// Template formats (CBEFF: owner in the high 16 bits, type in the low 16 bits).
constexpr jint kFmdAnsi378 = 0x001B0001;
constexpr jint kFmdIso19794_2 = 0x01010001;
// Image formats.
constexpr jint kFidAnsi381 = 0x001B0401;
constexpr jint kFidIso19794_4 = 0x01010007;

// True for the two minutiae-record formats whose header and views FillFmdObject fills.
inline bool IsStandardFmdFormat(jint format) { return format == kFmdAnsi378 || format == kFmdIso19794_2; }
inline bool IsStandardFidFormat(jint format) { return format == kFidAnsi381 || format == kFidIso19794_4; }

// A template record of a standard template format / an image record of a standard image
// format that is cut short. Any other code is never cut short: its record goes to the
// library unchanged.
bool TemplateRecordCutShort(jint format, const uint8_t* record, uint32_t len);
bool ImageRecordCutShort(jint format, const uint8_t* record, uint32_t len);

}  // namespace qv

#endif
