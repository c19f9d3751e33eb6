#include "texts.h"

#include <string.h>

namespace qvfprint {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 character at p (n bytes left) and its value; 0 when invalid.
size_t DecodeOne(const unsigned char* p, size_t n, unsigned long* cp) {
  const unsigned char b = p[0];
  size_t len;
  unsigned long v, min;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, v = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, v = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, v = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

}  // namespace

std::string RecordText(const std::string& text, size_t capacity) {
  std::string out;
  if (capacity == 0) return out;
  const size_t room = capacity - 1;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    unsigned long cp = 0;
    size_t len = DecodeOne(p + i, text.size() - i, &cp);
    std::string piece;
    if (len == 0) {
      piece = kReplacement;  // one invalid byte
      len = 1;
    } else if (cp < 0x20 || cp == 0x7F) {
      piece = " ";  // NUL and controls: a record text is one line
    } else if (cp > 0xFFFF) {
      piece = kReplacement;  // Java's modified UTF-8 would need a surrogate pair
    } else {
      piece.assign(text, i, len);
    }
    if (piece.size() > room - out.size()) break;
    out += piece;
    i += len;
  }
  return out;
}

void PutRecordText(char* field, size_t capacity, const std::string& text) {
  const std::string t = RecordText(text, capacity);
  memcpy(field, t.c_str(), t.size() + 1);
}

}  // namespace qvfprint
