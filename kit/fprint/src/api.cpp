// The libfprint library's exports beyond the 21 entry points of the shared reader front
// (reader_front.cpp): the optional qvfpdd_last_error the module writes into its trace, and
// qvfpdd_fprint_wait_ready. The library itself is the front's backend.
#include <string.h>

#include <string>
#include <type_traits>

#include "errors.h"
#include "library.h"
#include "qvfprint_kit.h"

using qvfprint::Library;

static_assert(std::is_same<decltype(&qvfpdd_last_error), qvfpdd_last_error_fn>::value, "qvfpdd_last_error");

kit::ReaderBackend& kit::TheReaderBackend() { return Library::Instance(); }

extern "C" {

// Does not go through Lib(), which would clear the very error it has to report.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_last_error(char* text, uint32_t capacity) {
  std::string t;
  const int32_t status = qvfprint::LastError(&t);
  // The zero test also protects the subtraction below, since capacity is unsigned and 0 - 1 would
  // wrap to a huge length. With capacity 8 and a text of 10 characters, 7 are copied and text[7]
  // takes the NUL.
  if (text != nullptr && capacity != 0) {
    const size_t n = t.size() < capacity - 1 ? t.size() : capacity - 1;
    memcpy(text, t.data(), n);
    text[n] = '\0';
  }
  return status;
}

// Meant for a second thread, as the thread that captures is blocked inside its own call.
QVFPDD_EXPORT int32_t QVFPDD_CALL qvfpdd_fprint_wait_ready(qvfpdd_handle handle, uint32_t timeout_ms) {
  return Library::Instance().WaitReady(handle, timeout_ms);
}

}  // extern "C"
