#include "trace/state.h"

namespace QVTraceNS {

HMODULE g_hModule = nullptr;
CRITICAL_SECTION g_traceLock;
COutput* g_pOutput = nullptr;
bool g_outputClosed = false;
HANDLE g_hProcessMutex = nullptr;

std::atomic<DWORD> g_settingsWord{kLoadSettingsWord};
LONG g_verbosity = 0;
bool g_componentEnabled = true;
std::atomic<uint64_t> g_lastSettingsRead{0};

SYSTEMTIME g_lastWrittenTime = {};

DWORD g_sessionId = 0;
bool g_sessionIdKnown = false;

}  // namespace QVTraceNS
