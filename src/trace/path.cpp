/*
 * Measures, copies and splits wide strings for the component and trace file names. Each length
 * comes from WideLength, which takes null as empty, and copying is bounded by the room in the
 * destination.
 */
#include "trace/path.h"

#include <string.h>

namespace QVTraceNS {

size_t WideLength(const WCHAR* s) {
  size_t n = 0;
  if (s != nullptr)
    while (s[n] != 0) ++n;
  return n;
}

bool CopyWide(WCHAR* dst, size_t capacity, const WCHAR* src) {
  if (capacity == 0) return false;
  size_t n = WideLength(src);
  bool fits = n < capacity;
  // One unit is kept for the NUL: "abcdef" into a capacity of 4 gives "abc" and false.
  if (!fits) n = capacity - 1;
  if (n) memcpy(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
  return fits;
}

namespace {

bool Put(WCHAR* out, const WCHAR* from, size_t n) {
  if (n >= kPathPart) return false;
  if (n) memcpy(out, from, n * sizeof(WCHAR));
  out[n] = 0;
  return true;
}

}  // namespace

bool SplitPath(const WCHAR* path, WCHAR* drive, WCHAR* dir, WCHAR* fname, WCHAR* ext) {
  drive[0] = dir[0] = fname[0] = ext[0] = 0;
  size_t n = WideLength(path);
  size_t start = 0;
  if (n >= 2 && path[1] == W(':') &&
      ((path[0] >= W('A') && path[0] <= W('Z')) || (path[0] >= W('a') && path[0] <= W('z')))) {
    start = 2;
  }
  size_t name_start = start;
  for (size_t i = start; i < n; ++i)
    if (IsPathSeparator(path[i])) name_start = i + 1;
  // Without a dot in the file name the extension stays empty. C:\a\b.tar.gz has start 2,
  // name_start 5 and dot 10, giving "C:", "\a\", "b.tar" and ".gz".
  size_t dot = n;
  for (size_t i = n; i > name_start; --i) {
    if (path[i - 1] == W('.')) {
      dot = i - 1;
      break;
    }
  }
  bool ok = Put(drive, path, start) && Put(dir, path + start, name_start - start) &&
            Put(fname, path + name_start, dot - name_start) && Put(ext, path + dot, n - dot);
  // Put may have filled earlier parts before a later one proved too long.
  if (!ok) drive[0] = dir[0] = fname[0] = ext[0] = 0;
  return ok;
}

}  // namespace QVTraceNS
