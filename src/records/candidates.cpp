#include "records/candidates.h"

#include "bridge/fields.h"

namespace qv {

namespace {
const char* const kCandidateFields[] = {"fmd_index", "view_index"};
}  // namespace

bool CandidateTargets::FieldsOf(jobject candidate, jfieldID* ids) const {
  // Also true for subclasses, whose instances accept the field IDs of the class that was looked
  // up.
  if (class_ && env_->IsInstanceOf(candidate, class_.get())) {
    ids[0] = ids_[0];
    ids[1] = ids_[1];
    return true;
  }
  LocalRef<jclass> cls(env_, env_->GetObjectClass(candidate));
  return cls && FieldsIn(env_, cls.get(), kCandidateFields, kFields, "I", ids);
}

jint CandidateTargets::Take(jobjectArray candidates, jsize reserve) {
  const jint taken = candidates_.Take(candidates, reserve);
  if (taken != kOk) return taken;
  for (jsize i = 0; i < candidates_.length(); ++i) {
    ElementSnapshot::Element c(candidates_, i);
    if (!c) return kRefused;
    // The first element's lookup is also its check. An empty array never gets here: class_ stays
    // null and the result is kOk.
    if (!class_) {
      class_.reset(env_->GetObjectClass(c.get()));
      if (!class_ || !FieldsIn(env_, class_.get(), kCandidateFields, kFields, "I", ids_)) return kRefused;
      continue;
    }
    jfieldID own[kFields];
    if (!FieldsOf(c.get(), own)) return kRefused;
  }
  return kOk;
}

void CandidateTargets::Store(jsize j, const qvmx_candidate& entry) const {
  ElementSnapshot::Element c(candidates_, j);
  jfieldID ids[kFields];
  // Every candidate was checked to have both fields, and a class keeps its fields.
  if (!c || !FieldsOf(c.get(), ids)) return;
  env_->SetIntField(c.get(), ids[0], static_cast<jint>(entry.fmd_index));
  env_->SetIntField(c.get(), ids[1], static_cast<jint>(entry.view_index));
}

}  // namespace qv
