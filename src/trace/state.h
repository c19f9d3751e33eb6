// The process-wide objects of tracing, one set per loaded module. All are constant-
// initialised (no start-up code), so they exist before any static constructor runs; the
// module's load and unload (lifecycle.h) set up and tear down the ones that need it.
#ifndef QV_TRACE_STATE_H
#define QV_TRACE_STATE_H

#include <atomic>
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

// This module's handle: set at load (DllMain, or the shared object's constructor). Null in a
// test program that links the tracing library, where the executable stands for the module.
extern HMODULE g_hModule;
// Taken by every trace point that writes and by the settings apply; the sink is used only
// under it.
extern CRITICAL_SECTION g_traceLock;
// The current sink, null until the first record.
extern COutput* g_pOutput;
// Set at unload: records arriving afterwards (threads still tracing while the process
// exits) are dropped and no new sink is made. Read and written under the trace lock.
extern bool g_outputClosed;
// The mutex named after the process id, null when it could not be created.
extern HANDLE g_hProcessMutex;

// Settings (settings.h).
extern std::atomic<DWORD> g_settingsWord;
extern LONG g_verbosity;             // under the trace lock
extern bool g_componentEnabled;      // under the trace lock
// Tick count of the last registry read, with bit 32 set; 0 means "read at the next scope
// open" (never read yet, or an apply in progress).
extern std::atomic<uint64_t> g_lastSettingsRead;

// The local time of the last time record (records.h); all zero at load. Under the lock.
extern SYSTEMTIME g_lastWrittenTime;

// The Terminal Services session of this process, looked up once (naming.h).
extern DWORD g_sessionId;
extern bool g_sessionIdKnown;

// Holds the trace lock for a scope; released on every way out.
class CTraceLock {
 public:
  CTraceLock() { EnterCriticalSection(&g_traceLock); }
  ~CTraceLock() { LeaveCriticalSection(&g_traceLock); }
  CTraceLock(const CTraceLock&) = delete;
  CTraceLock& operator=(const CTraceLock&) = delete;
};

}  // namespace QVTraceNS

#endif
