// Reader texts on any bytes: whatever a reader library leaves in a name field, the text made
// from it is valid modified UTF-8 (what NewStringUTF requires), text that already is valid
// arrives unchanged, and making it again changes nothing.
#include <string>

#include "fuzz_check.h"
#include "reader/modified_utf8.h"

namespace {

bool Cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict modified UTF-8 without a NUL byte: one-byte 01..7F, two-byte C0 80 or C2..DF,
// three-byte forms from U+0800 up (surrogates included); nothing longer.
bool ValidModifiedUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t i = 0, n = s.size();
  while (i < n) {
    const unsigned char b = p[i];
    if (b == 0) return false;
    if (b < 0x80) {
      i += 1;
    } else if ((b & 0xE0) == 0xC0) {
      if (i + 1 >= n || !Cont(p[i + 1]) || (b < 0xC2 && !(b == 0xC0 && p[i + 1] == 0x80))) return false;
      i += 2;
    } else if ((b & 0xF0) == 0xE0) {
      if (i + 2 >= n || !Cont(p[i + 1]) || !Cont(p[i + 2]) || (b == 0xE0 && p[i + 1] < 0xA0)) return false;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* field = reinterpret_cast<const char*>(data);
  const std::string text = qv::reader::ModifiedUtf8(field, size);
  QV_FUZZ_CHECK(ValidModifiedUtf8(text));
  std::string prefix(field, size);
  prefix = prefix.substr(0, prefix.find('\0'));
  if (ValidModifiedUtf8(prefix)) QV_FUZZ_CHECK(text == prefix);
  QV_FUZZ_CHECK(qv::reader::ModifiedUtf8(text.data(), text.size()) == text);
  return 0;
}
