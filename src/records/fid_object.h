// Image objects (FidImpl-like): filled from a native image record by FillFidObject, which
// asks the processing library to decode the header and to locate and decode each view.
#ifndef QV_RECORDS_FID_OBJECT_H
#define QV_RECORDS_FID_OBJECT_H

#include <jni.h>
#include <stdint.h>

#include "records/record_fields.h"

namespace qv {

// The fields of an image object: m_data, the header ints, m_views and the view ints.
class FidFields : public RecordFields {
 public:
  FidFields(JNIEnv* env, jobject target);
};

// Fills target from a native image record of length bytes, with fields made for target
// before the library call: RecordFields::Fill's statuses, kBadImageRecord for the record.
jint FillFidObject(const FidFields& fields, jobject target, jint format, jint length, const uint8_t* record);

}  // namespace qv

#endif
