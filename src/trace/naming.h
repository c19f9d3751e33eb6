// The trace file's name: the registry value "FileName" when it is set, otherwise
// <directory><executable>.<module file name><module extension>.x64.<session>.trc3, where the
// directory is "TracePath" (created when missing) or this module's own directory. So each
// executable writes one trace file per login session: java.qvkovirel_jni.dll.x64.1.trc3 on
// Windows, java.libqvkovirel_jni.so.x64.<session>.trc3 on Linux.
#ifndef QV_TRACE_NAMING_H
#define QV_TRACE_NAMING_H

#include <stddef.h>

#include "pal/pal.h"

namespace QVTraceNS {

// Forms the full path into name (MAX_PATH characters). key: the open tracing key, or null.
// False when the name cannot be formed within MAX_PATH - 1 characters.
bool BuildTraceFileName(HKEY key, WCHAR* name);

// Creates every missing directory of path (separators '\' and '/'). 0 when all exist
// afterwards, E_INVALIDARG for a null or empty path, E_OUTOFMEMORY, or the
// HRESULT_FROM_WIN32 of the first creation that failed. A directory that appears between the
// check and the creation (another process making it at the same moment) counts as made.
HRESULT CreateDirectoryPath(const WCHAR* path);

// True when path names a directory that can be searched.
bool DirectoryExists(const WCHAR* path);

// Appends the separator to a non-empty path that does not end in one, within capacity
// characters (the last of which is always set to NUL). The name is the trace design's own;
// on Linux the separator it appends is '/'.
void AppendBackslash(WCHAR* path, size_t capacity);

}  // namespace QVTraceNS

#endif
