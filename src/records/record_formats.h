// The standard record formats the fillers know by code, and the one check the module makes of
// their bytes: a record shorter than its format's header, or than the length its header
// declares, is cut short. The processing library's record readers get no length, so such a
// record is refused as empty before they run.
#ifndef QV_RECORDS_RECORD_FORMATS_H
#define QV_RECORDS_RECORD_FORMATS_H

#include <jni.h>
#include <stdint.h>

#include "kit/formats.h"

namespace qv {

// The kit's template and image formats, as the Java int a caller passes.
constexpr jint kFmdAnsi378 = static_cast<jint>(QVMX_FMD_ANSI_378);
constexpr jint kFmdIso19794_2 = static_cast<jint>(QVMX_FMD_ISO_19794_2);
constexpr jint kFidAnsi381 = static_cast<jint>(QVMX_FID_ANSI_381);
constexpr jint kFidIso19794_4 = static_cast<jint>(QVMX_FID_ISO_19794_4);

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
