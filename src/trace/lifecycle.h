// The module's load and unload of the tracing objects. The module (src/module) calls these
// from its one static object, in this order:
//   load:   LoadTraceObjects() (the trace lock, then the process-id mutex), then
//           SetTraceModuleHandle() (DllMain's step)
//   unload: UnloadTraceObjects() (the sink, then the mutex, then the lock)
#ifndef QV_TRACE_LIFECYCLE_H
#define QV_TRACE_LIFECYCLE_H

#include "pal/pal.h"

namespace QVTraceNS {

void LoadTraceObjects();
void SetTraceModuleHandle(HMODULE module);

// Destroys the current sink (closing the trace file), closes the process-id mutex and
// deletes the trace lock. On Linux other threads may still be tracing while the process
// exits and the shared object's destructors run: there the sink is destroyed under the trace
// lock and marked closed, so a thread inside a trace point finishes its record first and
// every later record is dropped; and the lock itself is left in place (not destroyed)
// because a thread may be about to take it. On Windows the loader has stopped every other
// thread by then, and the steps run as they stand.
void UnloadTraceObjects();

// The process-id mutex's name: the decimal process id (16 characters of room).
void FormatProcessMutexName(WCHAR* name, size_t capacity);

}  // namespace QVTraceNS

#endif
