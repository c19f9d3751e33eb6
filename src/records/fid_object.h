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

// The check made before a library call that fills target: FidFields' status.
jint CheckFidTarget(JNIEnv* env, jobject target);

// Fills target from a native record of length bytes, with fields made for target before the
// library call. Returns kOk; kBadImageRecord for an empty record, a standard image record cut
// short, or a view not located (what was stored before stays: m_data, the header, the views
// before it); the fields' status when they are not ok(); kRefused when the target no longer
// holds the view array that was checked; kNoMemory when the JVM has no room for m_data.
// Every status but kOk and a view not located leaves the target as it was.
jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target,
                   const FidFields* fields);
// The same with the fields looked up here.
jint FillFidObject(jint format, jint length, const uint8_t* record, JNIEnv* env, jobject target);

}  // namespace qv

#endif
