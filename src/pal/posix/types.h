// Win32 types with explicit widths. Windows is LLP64: long is 32 bits there, so LONG and
// DWORD are fixed-width here rather than long.
#ifndef QV_PAL_POSIX_TYPES_H
#define QV_PAL_POSIX_TYPES_H

#include <stddef.h>
#include <stdint.h>

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef LONG LSTATUS;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
// 16 bits as on Windows; wchar_t is 32 bits on Linux and would not match.
typedef char16_t WCHAR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* BSTR;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef uintptr_t ULONG_PTR;
typedef intptr_t LONG_PTR;

typedef void* HANDLE;
// Pointers to distinct incomplete structs, so the compiler rejects an HKEY passed as an HMODULE,
// which plain void* would allow.
typedef struct pal_module* HMODULE;
typedef HMODULE HINSTANCE;
typedef struct pal_hkey* HKEY;
typedef HKEY* PHKEY;
typedef intptr_t (*FARPROC)(void);

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// Makes W("a") a char16_t literal that fits LPCWSTR.
#define W(s) u##s

#define WINAPI
#define APIENTRY

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_INVALIDARG ((HRESULT)0x80070057)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define E_FAIL ((HRESULT)0x80004005)
#define FACILITY_WIN32 7
// The sign bit marks failure, so S_FALSE (1) counts as success.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
static inline HRESULT HRESULT_FROM_WIN32(DWORD x) {
  // Zero and values with the top bit set pass unchanged, so an HRESULT is not wrapped twice. Error
  // 5 becomes 0x80070005.
  return (HRESULT)x <= 0 ? (HRESULT)x : (HRESULT)((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

#define LOWORD(l) ((WORD)(((DWORD)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD)(l)) >> 16) & 0xffff))

#endif
