// Texts for the device-information record. libfprint's names are UTF-8 from drivers and
// the system; the record's fields are fixed and the module makes Java strings from them as
// modified UTF-8, repairing what is not. Written here so that the repair finds nothing to do.
#ifndef QVFPRINT_TEXTS_H
#define QVFPRINT_TEXTS_H

#include <stddef.h>

#include <string>

namespace qvfprint {

// `text` as UTF-8 of one- to three-byte characters only, with no NUL and no control
// characters: invalid bytes, characters beyond U+FFFF and controls become U+FFFD (or a
// space for a control), and the result is cut at a character boundary to capacity - 1 bytes.
std::string RecordText(const std::string& text, size_t capacity);

// Copies RecordText(text, capacity) into field with its terminating NUL.
void PutRecordText(char* field, size_t capacity, const std::string& text);

}  // namespace qvfprint

#endif
