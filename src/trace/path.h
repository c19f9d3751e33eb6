// Path pieces for component and trace file names. Both '\' and '/' separate directories on
// both forms; AppendBackslash adds the form's own separator ('\' on Windows, '/' on Linux).
#ifndef QV_TRACE_PATH_H
#define QV_TRACE_PATH_H

#include <stddef.h>

#include "pal/pal.h"

namespace QVTraceNS {

constexpr size_t kPathPart = 256;  // each part at most 255 characters and its NUL

#if defined(_WIN32)
constexpr WCHAR kPathSeparator = W('\\');
#else
constexpr WCHAR kPathSeparator = W('/');
#endif

inline bool IsPathSeparator(WCHAR c) { return c == W('\\') || c == W('/'); }

size_t WideLength(const WCHAR* s);

// Splits path into drive ("C:" or empty), directory (with its final separator), file name
// and extension (from the last dot of the file name, with the dot). False, with all parts
// empty, when a part would exceed 255 characters.
bool SplitPath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext);

// Copies src into dst of capacity units (NUL included); false when it had to be cut.
bool CopyWide(WCHAR* dst, size_t capacity, const WCHAR* src);

}  // namespace QVTraceNS

#endif
