// The fields an image or template object is filled through, looked up once per call: on the
// target's class, and on the class of its first view (a view of another class is looked up
// on its own). Made before the library call, a RecordFields is the argument check (ok() false:
// the native answers kRefused and calls nothing); handed to the filler after the call, the
// fill looks up nothing again.
//
// The view array is taken from the target once, and its elements once, into a snapshot only
// the module holds: the views checked are the views filled, whatever another Java thread
// does to the target's array meanwhile. A target that no longer holds the checked array when
// the fill begins is left as it was.
#ifndef QV_RECORDS_RECORD_FIELDS_H
#define QV_RECORDS_RECORD_FIELDS_H

#include <jni.h>
#include <stddef.h>
#include <stdint.h>

#include "bridge/element_snapshot.h"
#include "bridge/jni_guards.h"
#include "bridge/status.h"

namespace qv {

// Signatures of the record objects' view arrays.
extern const char kFmdViewsSig[];  // "[Lcom/quenvora/kovirel/qvmx/FmdImpl$FmvImpl;"
extern const char kFidViewsSig[];  // "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;"

// What one kind of record object holds: the header int fields and the view int fields, each
// list in the order the filler stores them. The same lists serve the check and the fill.
struct RecordLayout {
  const char* views_sig;
  const char* const* header;
  size_t header_count;
  const char* const* view;
  size_t view_count;
};

// What the filler asks about one record of one kind (image or template): the processing
// library's answers, never the filler's own parsing. A reader is made over the record's bytes
// and the length the module knows; the filler hands it only offsets inside the record.
class RecordReader {
 public:
  // bad_record: the status for a record that cannot be filled (empty, cut short, a view not
  // located); whole: the header and the views are filled too, not only m_data.
  RecordReader(jint format, jint length, const uint8_t* record, jint bad_record, bool whole)
      : format_(format),
        record_(length > 0 ? record : nullptr),
        length_(record_ ? static_cast<uint32_t>(length) : 0),
        bad_record_(bad_record),
        whole_(whole) {}
  virtual ~RecordReader() = default;

  jint format() const { return format_; }
  const uint8_t* record() const { return record_; }
  uint32_t length() const { return length_; }
  jint bad_record() const { return bad_record_; }
  bool whole() const { return whole_; }

  // Shorter than its format's header, or than the length its header declares.
  virtual bool CutShort() const = 0;
  // The header values in the layout's order; returns the number of views the header counts.
  virtual uint32_t ReadHeader(uint32_t* values) const = 0;
  // Where view i starts (0 when the library cannot say).
  virtual uint32_t ViewOffset(uint32_t i) const = 0;
  // The values of the view at offset (inside the record) in the layout's order; false for a
  // view the record does not hold whole.
  virtual bool ReadView(uint32_t offset, uint32_t* values) const = 0;

 private:
  const jint format_;
  const uint8_t* const record_;
  const uint32_t length_;
  const jint bad_record_;
  const bool whole_;
};

class RecordFields {
 public:
  static constexpr size_t kMaxHeader = 8;
  static constexpr size_t kMaxView = 10;

  // whole: the header and the views are filled too (otherwise only m_data).
  RecordFields(JNIEnv* env, jobject target, const RecordLayout& layout, bool whole);
  RecordFields(const RecordFields&) = delete;
  RecordFields& operator=(const RecordFields&) = delete;

  bool ok() const { return status_ == kOk; }
  // kOk, kRefused (a target that cannot take the record), or kNoMemory (the JVM had no room
  // to take the views).
  jint status() const { return status_; }
  bool whole() const { return whole_; }

  // Fills target, the object these fields were made for, from the record reader reads.
  // Returns kOk; the reader's bad_record() for an empty record, one cut short, or a view not
  // located (what was stored before stays: m_data, the header, the views before it); the
  // fields' status when they are not ok(); kRefused when fields made for m_data alone meet a
  // whole record, or the target no longer holds the view array that was checked; kNoMemory
  // when the JVM has no room for m_data. Every status but kOk and a view not located leaves
  // the target as it was.
  jint Fill(jobject target, const RecordReader& reader) const;
  // True when the last Fill stored m_data (and so changed the target).
  bool Stored() const { return stored_; }

 private:
  bool CheckViews();
  // Before the first store: the target still holds the view array that was checked.
  bool StillHoldsViews(jobject target) const;
  // The stores; values in the layout's order. StoreData makes m_data a new array holding
  // the record's bytes (kOk, or kNoMemory with nothing stored).
  jint StoreData(jobject target, uint32_t length, const uint8_t* record) const;
  void StoreHeader(jobject target, const uint32_t* values) const;
  // View i of the snapshot (i below views_.length()); false for a view that turned out not
  // to have the fields (only possible for a view of a class other than the first one's).
  bool StoreView(jsize i, const uint32_t* values) const;

  JNIEnv* env_;
  const RecordLayout& layout_;
  bool whole_;
  jint status_ = kRefused;
  jfieldID data_ = nullptr;
  jfieldID header_[kMaxHeader] = {};
  jfieldID views_field_ = nullptr;
  LocalRef<jobjectArray> views_array_;
  ElementSnapshot views_;
  LocalRef<jclass> view_class_;
  jfieldID view_[kMaxView] = {};
  mutable bool stored_ = false;
};

// p lies within [begin, end].
inline bool Within(const uint8_t* p, const uint8_t* begin, const uint8_t* end) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return v >= reinterpret_cast<uintptr_t>(begin) && v <= reinterpret_cast<uintptr_t>(end);
}

}  // namespace qv

#endif
