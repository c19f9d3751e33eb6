/*
 * Translates GLib error domains and codes into the library's status values and remembers the
 * latest failure per thread. Fail stores status and text together, LastError reads them and
 * ClearLastError empties them; thread-local storage makes a lock unnecessary.
 */
#include "errors.h"

#include <fprint.h>
#include <gio/gio.h>
#include <stdio.h>

#include "qvfprint_kit.h"

namespace qvfprint {

namespace {

struct LastFailure {
  int32_t status = 0;
  std::string text;
};

thread_local LastFailure t_last;

}  // namespace

int32_t StatusForError(uint32_t domain, int code) {
  if (domain == FP_DEVICE_RETRY) {
    switch (code) {
      case FP_DEVICE_RETRY_TOO_SHORT: return QVFPRINT_E_RETRY_TOO_SHORT;
      case FP_DEVICE_RETRY_CENTER_FINGER: return QVFPRINT_E_RETRY_CENTER;
      case FP_DEVICE_RETRY_REMOVE_FINGER: return QVFPRINT_E_RETRY_REMOVE;
      default: return QVFPRINT_E_RETRY;
    }
  }
  if (domain == FP_DEVICE_ERROR) {
    switch (code) {
      case FP_DEVICE_ERROR_NOT_SUPPORTED: return QVFPDD_E_NOT_SUPPORTED;
      case FP_DEVICE_ERROR_NOT_OPEN: return QVFPDD_E_INVALID_HANDLE;
      case FP_DEVICE_ERROR_ALREADY_OPEN:
      case FP_DEVICE_ERROR_BUSY: return QVFPDD_E_BUSY;
      case FP_DEVICE_ERROR_REMOVED: return QVFPRINT_E_REMOVED;
      default: return QVFPRINT_E_DEVICE;
    }
  }
  // From GIO only the unsupported case has a status of its own; other domains and codes count as a
  // device error.
  if (domain == G_IO_ERROR && code == G_IO_ERROR_NOT_SUPPORTED) return QVFPDD_E_NOT_SUPPORTED;
  return QVFPRINT_E_DEVICE;
}

int32_t Fail(uint32_t domain, int code, const std::string& message) {
  t_last.status = StatusForError(domain, code);
  // GLib returns null for a number that is no registered quark. Only the prefix is limited to the
  // 160 bytes; the message is appended as a string and is not cut.
  const char* name = g_quark_to_string(domain);
  char head[160];
  snprintf(head, sizeof head, "%s %d: ", name ? name : "?", code);
  t_last.text = head + message;
  return t_last.status;
}

void ClearLastError() {
  t_last.status = 0;
  t_last.text.clear();
}

int32_t LastError(std::string* text) {
  *text = t_last.text;
  return t_last.status;
}

}  // namespace qvfprint
