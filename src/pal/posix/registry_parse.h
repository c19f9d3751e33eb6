// The registry file reader: a regedit export ("Windows Registry Editor Version 5.00" or
// "REGEDIT4") in UTF-8 (with or without a byte-order mark) or UTF-16LE with its mark, CR LF
// or LF line ends. Understood:
//   [HKEY_LOCAL_MACHINE\Path\To\Key]      a section (HKLM, HKCU, HKCR, HKU, HKCC too)
//   [-HKEY_...]                           a deleted key: its section is skipped
//   "name"="text"  @="text"               REG_SZ, with \\ and \" escapes
//   "name"=dword:0000002a                 REG_DWORD (1 to 8 hex digits)
//   "name"=hex:01,02  "name"=hex(2):...   binary data of type REG_BINARY or the type in
//                                         parentheses (2 REG_EXPAND_SZ as UTF-16LE bytes,
//                                         7 REG_MULTI_SZ, b REG_QWORD, ...)
//   "name"=-                              a deleted value
//   ; comment
// A line ending in '\' outside a quoted string continues on the next line, as regedit
// wraps long hex lists. Anything else, and any line that does not parse, is skipped: a
// damaged file gives what can be read of it, never a failure. Key and value names compare
// without regard to the case of ASCII letters.
#ifndef QV_PAL_POSIX_REGISTRY_PARSE_H
#define QV_PAL_POSIX_REGISTRY_PARSE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace pal {
namespace reg {

struct Value {
  std::u16string name;  // empty for the default value "@"
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::u16string name;
  std::vector<std::unique_ptr<Key>> subkeys;  // kept sorted by name, as Windows lists them
  std::vector<Value> values;                  // in the order the file gives them

  const Key* Child(const std::u16string& name) const;
  Key* Child(const std::u16string& name, bool create);
  const Value* Find(const std::u16string& name) const;
};

enum Root { kClassesRoot, kCurrentUser, kLocalMachine, kUsers, kCurrentConfig, kRootCount };

struct Tree {
  Key roots[kRootCount];
};

// Parses size bytes of registry file text; never fails (unreadable parts are skipped).
std::unique_ptr<Tree> Parse(const void* data, size_t size);

// True when a and b are equal ignoring the case of A-Z.
bool NamesEqual(const std::u16string& a, const std::u16string& b);

// The largest file read; a longer one is read up to this size.
constexpr size_t kMaxFileSize = 16u << 20;
// The deepest key kept below a root; a section naming a deeper key is skipped.
constexpr size_t kMaxKeyDepth = 512;

}  // namespace reg
}  // namespace pal

#endif
