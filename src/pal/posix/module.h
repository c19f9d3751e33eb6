// Modules: LoadLibraryW maps the kit's own library names to their Linux files
// ("qvfpdd.dll" -> "libqvfpdd.so", loaded by plain name so the dynamic linker's search order
// decides); any other name is absent, as a library missing on Windows would be.
#ifndef QV_PAL_POSIX_MODULE_H
#define QV_PAL_POSIX_MODULE_H

#include "types.h"

HMODULE LoadLibraryW(LPCWSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
// module null: the process's executable. Returns the characters written, without the NUL;
// a path that does not fit is cut, NUL-terminated, with ERROR_INSUFFICIENT_BUFFER set.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR name, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size);

// The handle of the module that contains address (the shared object's own handle, for the
// constructor that plays DllMain's part). Holds no reference.
HMODULE PalModuleFromAddress(const void* address);

#endif
