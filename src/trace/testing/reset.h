// For test programs only (library qv_trace_testing, never linked into the module).
#ifndef QV_TRACE_TESTING_RESET_H
#define QV_TRACE_TESTING_RESET_H

namespace QVTraceNS {
namespace testing {

// Plays an unload followed by a fresh load: the current sink is destroyed (its file
// closed), and the settings, the last written time, the session id and the sink slot go
// back to their values at load. The trace lock and the process-id mutex stay as they are.
// No trace point may run meanwhile.
void ResetForTest();

}  // namespace testing
}  // namespace QVTraceNS

#endif
