// Reader texts (names, serial numbers) come from the reader library as bytes in fixed-size
// fields; Java strings are made from modified UTF-8. This turns such a field into text the
// JVM accepts whatever the library put there.
#ifndef QV_READER_MODIFIED_UTF8_H
#define QV_READER_MODIFIED_UTF8_H

#include <stddef.h>

#include <string>

namespace qv {
namespace reader {

// The text of field (capacity bytes): up to its first NUL byte, never past its end, as valid
// modified UTF-8. Valid text arrives unchanged (one, two and three byte forms, C0 80, and
// surrogates written as three-byte forms); a four-byte UTF-8 character becomes its surrogate
// pair of two three-byte forms; a byte that starts no valid character (a character cut at
// the field's end, a stray continuation byte, an overlong form, a value above U+10FFFF)
// becomes U+FFFD.
std::string ModifiedUtf8(const char* field, size_t capacity);

}  // namespace reader
}  // namespace qv

#endif
