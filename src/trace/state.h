// The tracing state of one loaded module, held by one object: the module handle, the trace
// lock, the process-id mutex, the current sink, the settings and the time of the last time
// record. The object is constant-initialised (no start-up code), so it exists before any
// static constructor runs; the module's load and unload (src/module) call Load,
// SetModuleHandle and Unload, in this order:
//   load:   Load() (the trace lock, then the process-id mutex), then SetModuleHandle()
//           (DllMain's step)
//   unload: Unload() (the sink, then the mutex, then the lock)
//
// The state only holds: the records are built by record.h and written by output.h, which
// also owns the sink's life (Unload and Reset destroy it, so they are defined there).
//
// Everything that changes while the module is loaded is read and written under the trace
// lock, except the settings word and the refresh time, which the trace points read without
// it (settings.h).
#ifndef QV_TRACE_STATE_H
#define QV_TRACE_STATE_H

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include "pal/pal.h"

namespace QVTraceNS {

class COutput;

// Settings word bits (settings.h tells where each comes from).
constexpr DWORD kTraceToFileBit = 0x04;
constexpr DWORD kNewFileAlwaysBit = 0x08;
constexpr DWORD kDoTraceBit = 0x20;
constexpr DWORD kDoProfilingBit = 0x40;
constexpr DWORD kDoLogBit = 0x80;
// The word at load: bit 31 is never read from the registry, so the first refresh applies.
constexpr DWORD kLoadSettingsWord = 0x80000020;

class CTraceState {
 public:
  constexpr CTraceState() = default;
  CTraceState(const CTraceState&) = delete;
  CTraceState& operator=(const CTraceState&) = delete;

  // The module's load: initialises the trace lock and creates the process-id mutex (its
  // handle stays null when that fails). The sink's teardown is Unload's first step; there is
  // no sink yet.
  void Load();
  // DllMain's step. Null in a test program that links the tracing library, where the
  // executable stands for the module.
  void SetModuleHandle(HMODULE module) { module_ = module; }
  // Defined with the sinks (output.cpp). Destroys the current sink (closing the trace file), closes the process-id mutex and
  // deletes the trace lock. On Linux other threads may still be tracing while the process
  // exits and the shared object's destructors run: there the sink is destroyed under the
  // trace lock and marked closed, so a thread inside a trace point finishes its record
  // first and every later record is dropped; and the lock itself is left in place (not
  // destroyed) because a thread may be about to take it. On Windows the loader has stopped
  // every other thread by then, and the steps run as they stand.
  void Unload();
  // Defined with the sinks (output.cpp). For test programs: plays an unload followed by a fresh load. The current sink is
  // destroyed (its file closed), and the settings, the last written time, the session id
  // and the sink slot go back to their values at load; the trace lock and the process-id
  // mutex stay as they are. No trace point may run meanwhile.
  void Reset();

  HMODULE ModuleHandle() const { return module_; }

  void Lock() { EnterCriticalSection(&lock_); }
  void Unlock() { LeaveCriticalSection(&lock_); }

  // Settings (settings.h). The word is read without the lock.
  DWORD SettingsWord() const { return settings_word_.load(std::memory_order_relaxed); }
  bool TraceOn() const { return (SettingsWord() & kDoTraceBit) != 0; }
  // Under the lock.
  LONG Verbosity() const { return verbosity_; }
  bool ComponentEnabled() const { return component_enabled_; }
  // Enter, leave and message records need the component enabled and the verbosity at least
  // the scope level, which is 0 for every scope. Under the lock.
  bool ScopeRecordsPass() const { return component_enabled_ && verbosity_ >= 0; }
  // Under the lock: stores the word; the verbosity is replaced unless null is given.
  void ApplySettings(DWORD word, const LONG* verbosity, bool component_enabled);
  // Whether a scope open reads the registry at tick now: nothing was read yet (or an apply
  // is in progress), or more than interval ms passed since the last read, measured as the
  // difference of two tick counts, so the 49.7-day wrap of the counter changes nothing.
  bool RefreshDue(DWORD now, DWORD interval) const {
    const uint64_t last = last_settings_read_.load(std::memory_order_acquire);
    return last == 0 || static_cast<DWORD>(now - static_cast<DWORD>(last)) > interval;
  }
  void MarkRefreshPending() { last_settings_read_.store(0, std::memory_order_relaxed); }
  void MarkRefreshed(DWORD now) { last_settings_read_.exchange(kReadMark | now, std::memory_order_acq_rel); }

  // The local time of the last time record (record.h); all zero at load. Under the lock.
  SYSTEMTIME& LastWrittenTime() { return last_written_time_; }

  // The current sink, null until the first record; closed once the unload began, when no
  // record is written any more. Under the lock.
  COutput* Sink() const { return sink_; }
  void SetSink(COutput* sink) { sink_ = sink; }
  bool SinkClosed() const { return sink_closed_; }

  // The Terminal Services session of this process, looked up once per load (naming.h).
  DWORD SessionId();

 private:
  friend struct TraceStateTestPeer;  // test programs only: reach the parts no call sets
  static constexpr uint64_t kReadMark = uint64_t{1} << 32;

  HMODULE module_ = nullptr;
  CRITICAL_SECTION lock_{};
  HANDLE process_mutex_ = nullptr;
  COutput* sink_ = nullptr;
  bool sink_closed_ = false;

  std::atomic<DWORD> settings_word_{kLoadSettingsWord};
  LONG verbosity_ = 0;
  bool component_enabled_ = true;
  // Tick count of the last registry read, with bit 32 set; 0 means "read at the next scope
  // open" (never read yet, or an apply in progress).
  std::atomic<uint64_t> last_settings_read_{0};

  SYSTEMTIME last_written_time_{};

  DWORD session_id_ = 0;
  bool session_id_known_ = false;
};

// The one state object of this loaded module. Constant-initialised, so it is there (and all
// zero but for its load values) before the module's static constructor runs; reached inline,
// since every trace scope reads it.
extern CTraceState g_trace_state;
inline CTraceState& TraceState() { return g_trace_state; }

// Holds the trace lock for a scope; released on every way out.
class CTraceLock {
 public:
  CTraceLock() { TraceState().Lock(); }
  ~CTraceLock() { TraceState().Unlock(); }
  CTraceLock(const CTraceLock&) = delete;
  CTraceLock& operator=(const CTraceLock&) = delete;
};

// The process-id mutex's name: the decimal process id (16 characters of room).
void FormatProcessMutexName(WCHAR* name, size_t capacity);

}  // namespace QVTraceNS

#endif
