// The platform layer. The module is written in Win32 terms: on Windows this header brings in
// the real Win32 headers and nothing else; on POSIX it declares the subset the module uses,
// implemented in src/pal/posix.
#ifndef QV_PAL_PAL_H
#define QV_PAL_PAL_H

#if defined(_WIN32)
#  include <windows.h>
#  include <objbase.h>
#  include <oleauto.h>
// Wide literals: WCHAR is wchar_t (16 bits) here and char16_t on POSIX.
#  define W(s) L##s
#else
#  include "posix/types.h"
#  include "posix/error.h"
#  include "posix/module.h"
#  include "posix/com.h"
#  include "posix/process.h"
#  if __has_include("posix/sync.h")
#    include "posix/sync.h"
#  endif
#  if __has_include("posix/text.h")
#    include "posix/text.h"
#  endif
#  if __has_include("posix/time.h")
#    include "posix/time.h"
#  endif
#  if __has_include("posix/file.h")
#    include "posix/file.h"
#  endif
#  if __has_include("posix/registry.h")
#    include "posix/registry.h"
#  endif
#  if __has_include("posix/sysinfo.h")
#    include "posix/sysinfo.h"
#  endif
#  if __has_include("posix/handle.h")
#    include "posix/handle.h"
#  endif
#  if __has_include("posix/mutex.h")
#    include "posix/mutex.h"
#  endif
#endif

#endif
