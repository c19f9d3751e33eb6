/*
 * Destroys the current sink and puts the tracing values back to their load state, all within one
 * hold of the trace lock.
 */
#include "trace/testing/reset.h"

#include "trace/output.h"
#include "trace/state.h"

namespace QVTraceNS {
namespace testing {

void ResetForTest() {
  CTraceLock lock;
  delete g_pOutput;
  g_pOutput = nullptr;
  g_outputClosed = false;
  g_settingsWord.store(kLoadSettingsWord);
  g_verbosity = 0;
  g_componentEnabled = true;
  g_lastSettingsRead.store(0);
  g_lastWrittenTime = SYSTEMTIME{};
  g_sessionId = 0;
  g_sessionIdKnown = false;
}

}  // namespace testing
}  // namespace QVTraceNS
