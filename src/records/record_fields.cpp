#include "records/record_fields.h"

#include "bridge/fields.h"

namespace qv {

const char kFmdViewsSig[] = "[Lcom/quenvora/kovirel/qvmx/FmdImpl$FmvImpl;";
const char kFidViewsSig[] = "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;";

RecordFields::RecordFields(JNIEnv* env, jobject target, const RecordLayout& layout, bool whole)
    : env_(env), layout_(layout), whole_(whole), views_array_(env, nullptr), views_(env), view_class_(env, nullptr) {
  if (!target) return;
  {
    LocalRef<jclass> cls(env, env->GetObjectClass(target));
    if (!cls) {
      // A failed call may leave a Java exception pending, and most JNI calls are not allowed until
      // it is cleared.
      ClearPending(env);
      return;
    }
    data_ = FieldIn(env, cls.get(), "m_data", "[B");
    if (!data_) return;
    // With m_data alone to fill, the target's header fields and view array are not required to
    // exist.
    if (!whole) {
      status_ = kOk;
      return;
    }
    if (!FieldsIn(env, cls.get(), layout.header, layout.header_count, "I", header_)) return;
    views_field_ = FieldIn(env, cls.get(), "m_views", layout.views_sig);
    if (!views_field_) return;
  }
  views_array_.reset(static_cast<jobjectArray>(env->GetObjectField(target, views_field_)));
  if (!views_array_) return;
  const jint taken = views_.Take(views_array_.get());
  if (taken != kOk) {
    status_ = taken;
    return;
  }
  if (CheckViews()) status_ = kOk;
}

bool RecordFields::CheckViews() {
  // An empty array passes with view_class_ still null; StoreView then has no index to be called
  // with.
  for (jsize i = 0; i < views_.length(); ++i) {
    ElementSnapshot::Element view(views_, i);
    if (!view) return false;
    if (!view_class_) {
      view_class_.reset(env_->GetObjectClass(view.get()));
      if (!view_class_ || !FieldsIn(env_, view_class_.get(), layout_.view, layout_.view_count, "I", view_))
        return false;
    } else if (!env_->IsInstanceOf(view.get(), view_class_.get())) {
      // Field IDs belong to a class, so the first view's IDs cannot serve an unrelated class even
      // if its field names match. These are only proof that the fields exist; StoreView finds them
      // again.
      jfieldID own[kMaxView];
      LocalRef<jclass> cls(env_, env_->GetObjectClass(view.get()));
      if (!cls || !FieldsIn(env_, cls.get(), layout_.view, layout_.view_count, "I", own)) return false;
    }
  }
  return true;
}

bool RecordFields::StillHoldsViews(jobject target) const {
  if (!whole_) return true;
  // Read only to compare: nothing of what the target holds now is used.
  LocalRef<jobject> now(env_, env_->GetObjectField(target, views_field_));
  // Compares identity, not contents: a different array holding the same views counts as replaced.
  return env_->IsSameObject(now.get(), views_array_.get());
}

jint RecordFields::Fill(jobject target, const RecordReader& reader) const {
  stored_ = false;
  const uint8_t* const record = reader.record();
  const uint32_t len = reader.length();
  if (record == nullptr || reader.CutShort()) return reader.bad_record();
  if (!ok()) return status();
  // Fields made for a format that fills less than this one cannot take this record.
  if ((reader.whole() && !whole_) || !StillHoldsViews(target)) return kRefused;

  uint32_t header[kMaxHeader] = {};
  const uint32_t view_count = reader.whole() ? reader.ReadHeader(header) : 0;
  // m_data first: a JVM out of memory for it writes nothing.
  const jint stored = StoreData(target, len, record);
  if (stored != kOk) return stored;
  stored_ = true;
  if (!reader.whole()) return kOk;
  StoreHeader(target, header);

  const uint32_t slots = static_cast<uint32_t>(views_.length());
  for (uint32_t i = 0; i < slots && i < view_count; ++i) {
    const uint32_t offset = reader.ViewOffset(i);
    // An offset at or past the end would have the library read outside the record.
    if (offset == 0 || offset >= len) return reader.bad_record();
    uint32_t values[kMaxView] = {};
    if (!reader.ReadView(offset, values)) return reader.bad_record();
    if (!StoreView(static_cast<jsize>(i), values)) return kRefused;
  }
  return kOk;
}

jint RecordFields::StoreData(jobject target, uint32_t length, const uint8_t* record) const {
  jint status = kOk;
  LocalRef<jbyteArray> data(env_, NewByteArrayFrom(env_, static_cast<jint>(length), record, &status));
  if (data) env_->SetObjectField(target, data_, data.get());
  return status;
}

void RecordFields::StoreHeader(jobject target, const uint32_t* values) const {
  // Values above 0x7FFFFFFF turn negative in Java's signed int: 0xFFFFFFFF is stored as -1.
  for (size_t k = 0; k < layout_.header_count; ++k) env_->SetIntField(target, header_[k], static_cast<jint>(values[k]));
}

bool RecordFields::StoreView(jsize i, const uint32_t* values) const {
  ElementSnapshot::Element view(views_, i);
  if (!view) return false;
  if (env_->IsInstanceOf(view.get(), view_class_.get())) {
    for (size_t k = 0; k < layout_.view_count; ++k)
      env_->SetIntField(view.get(), view_[k], static_cast<jint>(values[k]));
    return true;
  }
  // A view of another class, checked to have the fields: its own look-ups.
  jfieldID own[kMaxView];
  LocalRef<jclass> cls(env_, env_->GetObjectClass(view.get()));
  if (!cls || !FieldsIn(env_, cls.get(), layout_.view, layout_.view_count, "I", own)) return false;
  for (size_t k = 0; k < layout_.view_count; ++k) env_->SetIntField(view.get(), own[k], static_cast<jint>(values[k]));
  return true;
}

}  // namespace qv
