// What the processing natives share beyond the bridge: the library's unsigned arguments, the
// fixed template room of extraction, the rule for a record filling that follows a successful
// library call, the two shapes of native most of them have (an int answered through a holder,
// a Java byte array turned into an image object), and the lock over the library's kept state.
#ifndef QV_PROCESSING_COMMON_H
#define QV_PROCESSING_COMMON_H

#include <jni.h>
#include <stdint.h>

#include <mutex>

#include "bridge/fields.h"
#include "bridge/jni_guards.h"
#include "bridge/native_buffer.h"
#include "bridge/status.h"
#include "bridge/two_call.h"
#include "records/fid_object.h"

namespace qv {

// A Java int as the library's unsigned 32-bit argument (the bits as they are).
inline uint32_t Unsigned(jint v) { return static_cast<uint32_t>(v); }

// Room the module gives one template view when extracting.
constexpr uint32_t kTemplateViewCapacity = 1562;
// The most views an extraction from an image record makes room for: a standard record counts
// its views in one byte. A larger (or negative) capacity is refused before anything is
// allocated, so the room stays below 400 KB.
constexpr jint kMaxViewCapacity = 255;

// After the library produced a record, a filling that stops at a record it cannot fill
// completely does not change the native's status. A filling that could not be done at all
// because the JVM had no memory for the array is reported: returning 0 then would claim an
// output that was never written; so is a record the filling refused whole (empty, or cut
// short: nothing of it was stored), which must not be answered 0 either.
inline jint AfterFill(jint library_status, jint fill_status, const RecordFields& fields) {
  if (fill_status == kNoMemory || fill_status == kRefused) return fill_status;
  return fill_status != kOk && !fields.Stored() ? fill_status : library_status;
}

// The natives that answer one int through a holder (any object with int "value"): the
// holder's field is looked up once, for the check before anything is pinned or called and
// for the store. call(uint32_t* value) pins what it needs and calls the library; its guards
// are released when it returns, before the store.
template <typename Call>
jint AnswerThroughHolder(JNIEnv* env, jobject holder, Call&& call) {
  jfieldID field = FieldOf(env, holder, "value", "I");
  if (!field) return kRefused;
  uint32_t value = 0;
  const jint status = call(&value);
  if (status != kOk) return status;
  env->SetIntField(holder, field, static_cast<jint>(value));
  return kOk;
}

// The natives that turn one Java byte array (a record or raw pixels) into an image object:
// the target is checked before anything is pinned or called, the input stays pinned
// (read-only) until produce(const ByteArrayRO&, NativeBuffer* out) -> TwoCallResult has
// fetched the library's output into out, and a delivered output fills the target as a
// record of format.
template <typename Produce>
jint ProduceFidObject(JNIEnv* env, jbyteArray input, jint format, jobject target, Produce&& produce) {
  if (!input) return kRefused;
  FidFields fields(env, target);  // the check before the library call, and the fill's look-ups
  if (!fields.ok()) return fields.status();
  ByteArrayRO bytes(env, input);
  if (!bytes.ok()) return bytes.status();
  NativeBuffer out;
  const TwoCallResult fetched = produce(bytes, &out);
  if (!fetched.delivered) return fetched.status;
  return AfterFill(fetched.status,
                   FillFidObject(fields, target, format, static_cast<jint>(fetched.size), out.data()), fields);
}

// The processing library keeps one compression output (handed out by the fetch after a
// compress or expand call), one set of compression settings and one enrollment per process.
// The natives whose library calls read or change that state hold this lock across the calls
// that form one operation (a compress and its fetch, the enrollment's size query and fetch),
// so each caller gets its own output. Nothing else runs under it: arrays are pinned before it
// is taken, and objects filled after it is let go.
std::mutex& ProcessingStateLock();

}  // namespace qv

#endif
