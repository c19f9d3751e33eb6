// The registry, read only, from a regedit-format file (see registry_parse.h) named by the
// environment variable QV_REGISTRY (default /etc/quenvora/registry.reg; a missing or
// unreadable file is an empty registry). The file is read afresh at each key open, so
// editing it changes settings as editing the registry does; an open key keeps the values
// the file had when it was opened. The 32-bit view (KEY_WOW64_32KEY) of
// HKEY_LOCAL_MACHINE\SOFTWARE\... is the subtree SOFTWARE\WOW6432Node\..., as on 64-bit
// Windows. Asking for write access fails with ERROR_ACCESS_DENIED.
#ifndef QV_PAL_POSIX_REGISTRY_H
#define QV_PAL_POSIX_REGISTRY_H

#include "types.h"

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define READ_CONTROL 0x00020000u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_DWORD_BIG_ENDIAN 5u
#define REG_LINK 6u
#define REG_MULTI_SZ 7u
#define REG_QWORD 11u

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD options, DWORD access, PHKEY result);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, DWORD access, PHKEY result);
// data null: only *size (and *type) are reported. *size too small: ERROR_MORE_DATA with the
// size needed. The A form gives string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) in UTF-8.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// Values in the order of the file; *name_size in characters, with the NUL going in, without
// it coming out. ERROR_MORE_DATA when the name does not fit; ERROR_NO_MORE_ITEMS past the end.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD data_size);
// Subkeys sorted by name; name_size in bytes with room for the NUL.
LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size);
LSTATUS RegCloseKey(HKEY key);

#endif
