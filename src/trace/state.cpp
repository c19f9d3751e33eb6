/*
 * Keeps the module's one tracing state object and carries out its load, unload, reset and settings
 * changes. Records reach the trace file through Write, which chooses a sink from the settings word
 * at the first record and keeps it until Unload or Reset destroys it. ApplySettings, Write and
 * SessionId take no lock themselves, so their callers must already hold it.
 */
#include "trace/state.h"

#include "trace/output.h"
#include "trace/wide_format.h"

namespace QVTraceNS {

namespace {

// Constant-initialised, so it is there (and all zero but for its load values) before the
// module's static constructor runs.
CTraceState g_state;

}  // namespace

CTraceState& TraceState() { return g_state; }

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

void CTraceState::Unload() {
#if defined(_WIN32)
  delete sink_;
  sink_ = nullptr;
  sink_closed_ = true;
#else
  {
    CTraceLock lock;
    sink_closed_ = true;
    delete sink_;
    sink_ = nullptr;
  }
#endif
  if (process_mutex_ != nullptr) CloseHandle(process_mutex_);
  process_mutex_ = nullptr;
#if defined(_WIN32)
  DeleteCriticalSection(&lock_);
#endif
}

void CTraceState::Reset() {
  CTraceLock lock;
  delete sink_;
  sink_ = nullptr;
  sink_closed_ = false;
  settings_word_.store(kLoadSettingsWord);
  verbosity_ = 0;
  component_enabled_ = true;
  last_settings_read_.store(0);
  last_written_time_ = SYSTEMTIME{};
  session_id_ = 0;
  session_id_known_ = false;
}

void CTraceState::ApplySettings(DWORD word, const LONG* verbosity, bool component_enabled) {
  settings_word_.store(word, std::memory_order_relaxed);
  if (verbosity != nullptr) verbosity_ = *verbosity;
  component_enabled_ = component_enabled;
}

// The cast drops the mark in bit 32, which keeps a read at tick 0 distinct from "never read".
// Unsigned subtraction survives the wrap: last 0xFFFFFF00 and now 0x100 give 0x200, so 512 ms.
bool CTraceState::RefreshDue(DWORD now, DWORD interval) const {
  const uint64_t last = last_settings_read_.load(std::memory_order_acquire);
  return last == 0 || static_cast<DWORD>(now - static_cast<DWORD>(last)) > interval;
}

void CTraceState::Write(uint8_t* record, size_t size) {
  if (record == nullptr || sink_closed_) return;
  if (sink_ == nullptr) sink_ = ChooseSink(SettingsWord());
  if (sink_ != nullptr) sink_->Write(record, size);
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
