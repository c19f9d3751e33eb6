// Test seams. A test program may export hooks (by these C names, from the executable) that
// the module finds at run time: allocation failure, a moved clock, file faults. A host that
// exports none (every real JVM) pays one pointer test per use.
#ifndef QV_PAL_SEAM_H
#define QV_PAL_SEAM_H

#include <stddef.h>

namespace pal {

// The host's exported function of that name, or null. Looked up once per name and cached;
// names must be string literals.
void* TestHook(const char* name);

// Every temporary native buffer of the module comes from here. The hook
// `int qv_test_alloc_fail(size_t size)` returning nonzero makes one allocation fail.
void* Alloc(size_t size);
void Free(void* p);

}  // namespace pal

#endif
