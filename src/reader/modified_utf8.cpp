/*
 * Measures the field first, then walks it one character at a time, copying or rewriting each. A
 * branch checks that the whole character lies below n before it reads continuation bytes; when a
 * check fails, control drops to the replacement at the loop's foot, so every pass appends
 * something and moves i forward.
 */
#include "reader/modified_utf8.h"

#include <stdint.h>

namespace qv {
namespace reader {

namespace {

void PutThreeByte(std::string* out, uint32_t unit) {
  *out += static_cast<char>(0xE0 | (unit >> 12));
  *out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  *out += static_cast<char>(0x80 | (unit & 0x3F));
}

const char kReplacement[] = "\xEF\xBF\xBD";

bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string ModifiedUtf8(const char* field, size_t capacity) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(field);
  size_t n = 0;
  while (n < capacity && p[n] != 0) ++n;
  std::string out;
  // A floor for the output length: a replaced byte grows to three, a four-byte character to six.
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {
      // Two bytes: U+0080..U+07FF, and C0 80, modified UTF-8's own form of U+0000.
      if (i + 1 < n && Continuation(p[i + 1]) && (b >= 0xC2 || (b == 0xC0 && p[i + 1] == 0x80))) {
        out.append(reinterpret_cast<const char*>(p + i), 2);
        i += 2;
        continue;
      }
    } else if ((b & 0xF0) == 0xE0) {
      // Three bytes: U+0800..U+FFFF, surrogates included (a Java string may hold them).
      if (i + 2 < n && Continuation(p[i + 1]) && Continuation(p[i + 2]) && (b != 0xE0 || p[i + 1] >= 0xA0)) {
        out.append(reinterpret_cast<const char*>(p + i), 3);
        i += 3;
        continue;
      }
    } else if ((b & 0xF8) == 0xF0) {
      // Four bytes: U+10000..U+10FFFF, written as a surrogate pair.
      if (i + 3 < n && Continuation(p[i + 1]) && Continuation(p[i + 2]) && Continuation(p[i + 3])) {
        const uint32_t c = ((b & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) |
                           (p[i + 3] & 0x3Fu);
        if (c >= 0x10000 && c <= 0x10FFFF) {
          // U+1F600 (F0 9F 98 80): v is 0xF600, which gives D83D and DE00, stored as ED A0 BD ED
          // B8 80.
          const uint32_t v = c - 0x10000;
          PutThreeByte(&out, 0xD800 + (v >> 10));
          PutThreeByte(&out, 0xDC00 + (v & 0x3FF));
          i += 4;
          continue;
        }
      }
    }
    // Gives up one byte, not the whole sequence, so a valid character right after a bad byte
    // survives; E2 82 at the field's end yields two U+FFFD.
    out += kReplacement;
    ++i;
  }
  return out;
}

}  // namespace reader
}  // namespace qv
