#include "records/record_formats.h"

namespace qv {

namespace {

uint64_t BigEndian(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// The record length declared big-endian from offset 8: 378 two bytes, or four at offset 10
// when those are 0 (the long-length form, 30 bytes of header); 19794-2 four; 381 and
// 19794-4 six. The library walks a record's views by that length, so a record that claims
// more than the bytes at hand would be read past its end. Fixed headers: 378 26 bytes,
// 19794-2 24, 381 36, 19794-4 32; a well-formed record is never shorter.
bool CutShort(jint format, const uint8_t* record, uint32_t len) {
  uint64_t declared;
  switch (format) {
    case kFmdAnsi378:
      if (len < 26) return true;
      declared = BigEndian(record + 8, 2);
      if (declared == 0) {
        if (len < 30) return true;
        declared = BigEndian(record + 10, 4);
      }
      break;
    case kFmdIso19794_2:
      if (len < 24) return true;
      declared = BigEndian(record + 8, 4);
      break;
    case kFidAnsi381:
      if (len < 36) return true;
      declared = BigEndian(record + 8, 6);
      break;
    case kFidIso19794_4:
      if (len < 32) return true;
      declared = BigEndian(record + 8, 6);
      break;
    default: return false;
  }
  return declared > len;
}

}  // namespace

bool TemplateRecordCutShort(jint format, const uint8_t* record, uint32_t len) {
  return IsStandardFmdFormat(format) && CutShort(format, record, len);
}

bool ImageRecordCutShort(jint format, const uint8_t* record, uint32_t len) {
  return IsStandardFidFormat(format) && CutShort(format, record, len);
}

}  // namespace qv
