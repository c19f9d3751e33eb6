// Text conversion and OLE automation strings. The 8-bit code pages (CP_ACP, CP_THREAD_ACP)
// are UTF-8 here, as a Linux locale normally is.
#ifndef QV_PAL_POSIX_TEXT_H
#define QV_PAL_POSIX_TEXT_H

#include "types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

// As on Windows: a length of -1 means NUL-terminated (the NUL is converted and counted);
// an output size of 0 asks for the size needed; an output too small gives 0 with
// ERROR_INSUFFICIENT_BUFFER. Malformed input becomes U+FFFD (or, with the ERR flag, 0 with
// ERROR_NO_UNICODE_TRANSLATION). Code pages other than the three above fail with
// ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR text, int length, LPWSTR out, int out_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR text, int length, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default);

// A length-prefixed string of length code units plus a NUL; text (if not null) is copied.
// Allocated through pal::Alloc, so the allocation-failure seam reaches it.
// Null when no memory can be had.
BSTR SysAllocStringLen(const WCHAR* text, UINT length);
void SysFreeString(BSTR text);

#endif
