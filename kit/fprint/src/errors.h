// libfprint's and GLib's errors as the library's documented statuses, and the calling
// thread's last one (qvfpdd_last_error).
#ifndef QVFPRINT_ERRORS_H
#define QVFPRINT_ERRORS_H

#include <stdint.h>

#include <string>

namespace qvfprint {

// The status for an error of `domain` (a GQuark) and `code`; a cancelled operation is not
// mapped here (the callers turn it into a result word).
int32_t StatusForError(uint32_t domain, int code);

// Maps the error, remembers it as this thread's last one and returns the status.
int32_t Fail(uint32_t domain, int code, const std::string& message);

// This thread's last error: its status (0: none) and text.
int32_t LastError(std::string* text);

// Forgets this thread's last error: each entry point starts so, so that the last error
// always belongs to the thread's last call.
void ClearLastError();

}  // namespace qvfprint

#endif
