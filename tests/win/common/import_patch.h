// Replaces an entry of a loaded module's import address table, so a test sees the module's
// calls of a system function (in order, with their arguments) while the module runs as built.
#ifndef QV_TESTS_WIN_IMPORT_PATCH_H
#define QV_TESTS_WIN_IMPORT_PATCH_H

#include <windows.h>

namespace wintest {

// Points module's import of dll!function at replacement; returns the address it held
// (the real function), or null when the module does not import it by name.
void* PatchImport(HMODULE module, const char* dll, const char* function, void* replacement);

}  // namespace wintest

#endif
