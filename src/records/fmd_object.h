// Template objects (FmdImpl-like): filled from a native template record by FillFmdObject,
// which asks the processing library to decode the header and to locate and decode each view.
// Only the two standard minutiae formats have their header and views filled; a record of any
// other format fills m_data alone.
#ifndef QV_RECORDS_FMD_OBJECT_H
#define QV_RECORDS_FMD_OBJECT_H

#include <jni.h>
#include <stdint.h>

#include "records/record_fields.h"
#include "records/record_formats.h"

namespace qv {

// The fields FillFmdObject stores for format: m_data, and for the standard formats the
// header ints, m_views and the view ints.
class FmdFields : public RecordFields {
 public:
  FmdFields(JNIEnv* env, jobject target, jint format);
};

// Fills target as FillFidObject does (RecordFields::Fill's statuses, kBadTemplateRecord for
// the record), with fields made for target and a format before the library call.
jint FillFmdObject(const FmdFields& fields, jobject target, jint format, jint length, const uint8_t* record);

}  // namespace qv

#endif
