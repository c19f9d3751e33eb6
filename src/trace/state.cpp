#include "trace/state.h"

#include "trace/wide_format.h"

namespace QVTraceNS {

// The constexpr constructor makes this a constant initialisation: no start-up code runs.
CTraceState g_trace_state;

void FormatProcessMutexName(WCHAR* name, size_t capacity) {
  FormatWide(name, capacity, nullptr, W("%u"), static_cast<unsigned>(GetCurrentProcessId()));
}

void CTraceState::Load() {
  InitializeCriticalSection(&lock_);
  WCHAR name[16];
  // Sixteen units are enough: a 32-bit id has at most ten digits, plus the NUL.
  FormatProcessMutexName(name, 16);
  process_mutex_ = CreateMutexW(nullptr, FALSE, name);
}

void CTraceState::ApplySettings(DWORD word, const LONG* verbosity, bool component_enabled) {
  settings_word_.store(word, std::memory_order_relaxed);
  if (verbosity != nullptr) verbosity_ = *verbosity;
  component_enabled_ = component_enabled;
}

DWORD CTraceState::SessionId() {
  if (!session_id_known_) {
    DWORD id = 0;
    // A failed lookup counts as session 0 and is remembered too, so it is not tried again.
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &id)) id = 0;
    session_id_ = id;
    session_id_known_ = true;
  }
  return session_id_;
}

}  // namespace QVTraceNS
