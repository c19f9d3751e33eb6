// Reading the tracing key HKEY_LOCAL_MACHINE\SOFTWARE\Quenvora\Tracing and its values.
#ifndef QV_TRACE_REGISTRY_VALUES_H
#define QV_TRACE_REGISTRY_VALUES_H

#include "pal/pal.h"

namespace QVTraceNS {

// Opens the tracing key for reading, in the 64-bit view and, failing that, in the 32-bit
// view (KEY_READ | KEY_WOW64_32KEY). Null when neither opens.
HKEY OpenTracingKey();
void CloseKey(HKEY key);

// A number counts only as a 4-byte REG_DWORD.
bool ReadDword(HKEY key, const WCHAR* name, DWORD* value);

// A string counts only as REG_SZ or REG_EXPAND_SZ (never expanded) of at most 260 wide
// characters including the NUL, with an even byte count ending in a NUL; an empty value
// (no bytes at all) counts as the empty string. out has room for 260 characters.
bool ReadString(HKEY key, const WCHAR* name, WCHAR* out);

}  // namespace QVTraceNS

#endif
