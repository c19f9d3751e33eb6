// The candidate objects of an identification (int fields fmd_index and view_index): taken
// from the caller's array once and checked before the library call, and filled after it
// through the same references, whatever another Java thread puts into that array meanwhile.
#ifndef QV_RECORDS_CANDIDATES_H
#define QV_RECORDS_CANDIDATES_H

#include <jni.h>

#include "bridge/element_snapshot.h"
#include "bridge/jni_guards.h"
#include "kit/qvmx_api.h"

namespace qv {

class CandidateTargets {
 public:
  explicit CandidateTargets(JNIEnv* env) : env_(env), candidates_(env), class_(env, nullptr) {}
  CandidateTargets(const CandidateTargets&) = delete;
  CandidateTargets& operator=(const CandidateTargets&) = delete;

  // kOk when candidates is a non-null array whose every element is non-null with both
  // fields; kRefused otherwise; kNoMemory when the JVM has no room for the snapshot. reserve
  // as for ElementSnapshot::Take.
  jint Take(jobjectArray candidates, jsize reserve = 0);
  jsize capacity() const { return candidates_.length(); }
  // Stores entry into candidate j (below capacity()).
  void Store(jsize j, const qvmx_candidate& entry) const;

 private:
  static constexpr int kFields = 2;
  bool FieldsOf(jobject candidate, jfieldID* ids) const;

  JNIEnv* env_;
  ElementSnapshot candidates_;
  LocalRef<jclass> class_;  // of the first candidate, with its field IDs
  jfieldID ids_[kFields] = {};
};

}  // namespace qv

#endif
