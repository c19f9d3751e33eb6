/*
 * Answers registry calls from a parsed text file. An open turns the caller's root and subkey into
 * a list of names, parses the file into a new tree, walks the list down it and links a handle into
 * g_keys under g_keys_mu. Value queries and enumerations on that handle then read the tree it
 * holds, with no further file access. The predefined roots have no such handle, so each entry
 * point tests for them before it looks the key up in the list. The narrow forms convert text to
 * and from UTF-8 around the same lookups.
 */
#include "pal/pal.h"
#include "pal/posix/registry_parse.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>
#include <new>
#include <vector>

using pal::reg::Key;
using pal::reg::Tree;
using pal::reg::Value;

// One open key. The path is kept beside the node because an open relative to this key parses the
// file again and has to find its place in the new tree by name.
struct pal_hkey {
  pal::reg::Root root;
  std::vector<std::u16string> path;  // components below the root, the view already applied
  // Keeps node alive: node points into this tree, which is freed with its last holder.
  std::shared_ptr<const Tree> tree;
  const Key* node;
  // Link of the g_keys list, guarded by g_keys_mu.
  pal_hkey* next = nullptr;
};

namespace {

// Open keys, so a stale or foreign HKEY is refused. Constant-initialised and trivially
// destructible (the links are in the keys): keys may still be closed while the process exits,
// and nothing is left behind when the module is unloaded.
std::mutex g_keys_mu;
pal_hkey* g_keys = nullptr;

// Matches the handle's numeric value, zero-extended as the HKEY_ macros define it; nothing is
// dereferenced. False means the key has to be looked up in g_keys.
bool Predefined(HKEY key, pal::reg::Root* root) {
  switch (reinterpret_cast<ULONG_PTR>(key)) {
    case 0x80000000u: *root = pal::reg::kClassesRoot; return true;
    case 0x80000001u: *root = pal::reg::kCurrentUser; return true;
    case 0x80000002u: *root = pal::reg::kLocalMachine; return true;
    case 0x80000003u: *root = pal::reg::kUsers; return true;
    case 0x80000005u: *root = pal::reg::kCurrentConfig; return true;
    default: return false;
  }
}

// Compares addresses only, so a key that is not in the list is refused without being read.
bool Live(HKEY key) {
  std::lock_guard<std::mutex> lock(g_keys_mu);
  for (pal_hkey* k = g_keys; k != nullptr; k = k->next)
    if (k == key) return true;
  return false;
}

// Parses the file anew on each call. A file that cannot be opened leaves bytes empty, which parses
// to a tree without keys. The read loop may overshoot kMaxFileSize by part of a buffer; Parse cuts
// the excess.
std::shared_ptr<const Tree> ReadRegistry() {
  const char* path = getenv("QV_REGISTRY");
  if (path == nullptr || *path == '\0') path = "/etc/quenvora/registry.reg";
  std::vector<char> bytes;
  if (FILE* f = fopen(path, "rbe")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < pal::reg::kMaxFileSize) bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
  }
  return std::shared_ptr<const Tree>(pal::reg::Parse(bytes.data(), bytes.size()));
}

// Empty components are dropped, so "\A\\B\" gives A and B. A null or empty subkey gives no
// components and so names the starting key itself.
std::vector<std::u16string> Split(LPCWSTR subkey) {
  std::vector<std::u16string> parts;
  if (subkey == nullptr) return parts;
  std::u16string cur;
  for (const WCHAR* p = subkey;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
      if (*p == 0) break;
    } else {
      cur += *p;
    }
  }
  return parts;
}

// Null as soon as one component is absent. The result points into tree, so the caller must hold
// the tree for as long as it uses the key.
const Key* Resolve(const Tree& tree, pal::reg::Root root, const std::vector<std::u16string>& path) {
  const Key* k = &tree.roots[root];
  for (const auto& part : path) {
    k = k->Child(part);
    if (k == nullptr) return nullptr;
  }
  return k;
}

// On null, *status tells why. The value returned belongs to the key's tree and lasts only while
// the key stays open.
const Value* FindValue(HKEY key, LPCWSTR name, LSTATUS* status) {
  pal::reg::Root root;
  if (Predefined(key, &root)) {
    // Values straight under a root key are not kept.
    *status = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (!Live(key)) {
    *status = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // A null name means the empty name, under which the parser stores the "@" value.
  const Value* v = key->node->Find(name ? std::u16string(name) : std::u16string());
  *status = v ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  return v;
}

// The size protocol shared by the query and enumeration calls. With data null, size may be null
// too; with data given, callers must have checked that size is not. A short buffer is left
// untouched: 6 bytes into a buffer of 4 sets *size to 6 and returns ERROR_MORE_DATA.
LSTATUS CopyData(const uint8_t* bytes, size_t n, LPBYTE data, LPDWORD size) {
  if (data == nullptr) {
    if (size) *size = static_cast<DWORD>(n);
    return ERROR_SUCCESS;
  }
  if (*size < n) {
    *size = static_cast<DWORD>(n);
    return ERROR_MORE_DATA;
  }
  if (n) memcpy(data, bytes, n);
  *size = static_cast<DWORD>(n);
  return ERROR_SUCCESS;
}

std::u16string WidenName(LPCSTR text) {
  std::u16string out;
  if (text == nullptr || *text == '\0') return out;
  // Length -1 makes the count include the NUL: "abc" gives 4, and the last unit is removed below.
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &out[0], n);
  out.pop_back();  // the NUL
  return out;
}

std::string NarrowText(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  // Three bytes per UTF-16 unit is enough: a single unit needs at most 3, and a surrogate pair
  // needs 4 of its 6.
  out.resize(text.size() * 3);
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subkey, DWORD, DWORD access, PHKEY result) try {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  // Refused before anything is looked up. KEY_READ (0x20019) has none of these bits; KEY_WRITE
  // (0x20006) has two.
  if (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK)) return ERROR_ACCESS_DENIED;
  pal::reg::Root root;
  std::vector<std::u16string> path;
  std::vector<std::u16string> rel = Split(subkey);
  if (Predefined(key, &root)) {
    path = rel;
    // The 32-bit view of the machine's software hive.
    if ((access & KEY_WOW64_32KEY) && root == pal::reg::kLocalMachine && !path.empty() &&
        pal::reg::NamesEqual(path[0], u"SOFTWARE") &&
        !(path.size() > 1 && pal::reg::NamesEqual(path[1], u"WOW6432Node"))) {
      // SOFTWARE\X becomes SOFTWARE\WOW6432Node\X. The changed path is stored in the handle, so
      // keys opened below it stay in the 32-bit view.
      path.insert(path.begin() + 1, u"WOW6432Node");
    }
  } else {
    if (!Live(key)) return ERROR_INVALID_HANDLE;
    root = key->root;
    path = key->path;
    // The new key is found by its full path in a fresh tree, not from key->node, so a relative
    // open sees edits made since the parent was opened.
    path.insert(path.end(), rel.begin(), rel.end());
  }
  std::shared_ptr<const Tree> tree = ReadRegistry();
  const Key* node = Resolve(*tree, root, path);
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  // Moving the shared pointer does not move the tree, so node stays valid.
  pal_hkey* opened = new pal_hkey{root, std::move(path), std::move(tree), node};
  {
    std::lock_guard<std::mutex> lock(g_keys_mu);
    opened->next = g_keys;
    g_keys = opened;
  }
  *result = opened;
  return ERROR_SUCCESS;
} catch (const std::bad_alloc&) {
  return ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options, DWORD access, PHKEY result) try {
  std::u16string wide = WidenName(subkey);
  return RegOpenKeyExW(key, subkey ? wide.c_str() : nullptr, options, access, result);
} catch (const std::bad_alloc&) {
  return ERROR_NOT_ENOUGH_MEMORY;
}

// The type is stored before the data is copied, so it is set even when ERROR_MORE_DATA is
// returned.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) try {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  LSTATUS status;
  const Value* v = FindValue(key, name, &status);
  if (v == nullptr) return status;
  if (type) *type = v->type;
  return CopyData(v->data.data(), v->data.size(), data, size);
} catch (const std::bad_alloc&) {
  return ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) try {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  std::u16string wide = WidenName(name);
  LSTATUS status;
  const Value* v = FindValue(key, name ? wide.c_str() : nullptr, &status);
  if (v == nullptr) return status;
  if (type) *type = v->type;
  if (v->type == REG_SZ || v->type == REG_EXPAND_SZ || v->type == REG_MULTI_SZ) {
    std::u16string units;
    // Joins little-endian byte pairs; an odd last byte is dropped. A stored NUL is converted with
    // the text, so "ab" goes from 6 bytes to 3, and *size counts the UTF-8 bytes.
    for (size_t i = 0; i + 1 < v->data.size(); i += 2) units += static_cast<char16_t>(v->data[i] | (v->data[i + 1] << 8));
    std::string text = NarrowText(units);
    return CopyData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), data, size);
  }
  return CopyData(v->data.data(), v->data.size(), data, size);
} catch (const std::bad_alloc&) {
  return ERROR_NOT_ENOUGH_MEMORY;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD data_size) {
  if (name == nullptr || name_size == nullptr || (data != nullptr && data_size == nullptr)) return ERROR_INVALID_PARAMETER;
  pal::reg::Root root;
  if (Predefined(key, &root)) return ERROR_NO_MORE_ITEMS;
  if (!Live(key)) return ERROR_INVALID_HANDLE;
  const auto& values = key->node->values;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = values[index];
  // The name is checked before anything is written: a name of 4 characters needs *name_size of at
  // least 5 and sets it to 4. If the data then does not fit, name and type have already been
  // filled in.
  if (v.name.size() + 1 > *name_size) return ERROR_MORE_DATA;
  memcpy(name, v.name.data(), v.name.size() * sizeof(WCHAR));
  name[v.name.size()] = 0;
  *name_size = static_cast<DWORD>(v.name.size());
  if (type) *type = v.type;
  if (data_size) return CopyData(v.data.data(), v.data.size(), data, data_size);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD name_size) try {
  if (name == nullptr) return ERROR_INVALID_PARAMETER;
  pal::reg::Root root;
  const Key* node;
  // Holds the tree read for a predefined root until the name is copied out. Such a call reads the
  // file each time, so an index may mean another subkey after an edit; an open key enumerates its
  // own unchanging tree.
  std::shared_ptr<const Tree> tree;
  if (Predefined(key, &root)) {
    tree = ReadRegistry();
    node = &tree->roots[root];
  } else {
    if (!Live(key)) return ERROR_INVALID_HANDLE;
    node = key->node;
  }
  if (index >= node->subkeys.size()) return ERROR_NO_MORE_ITEMS;
  std::string text = NarrowText(node->subkeys[index]->name);
  if (text.size() + 1 > name_size) return ERROR_MORE_DATA;
  memcpy(name, text.data(), text.size());
  name[text.size()] = '\0';
  return ERROR_SUCCESS;
} catch (const std::bad_alloc&) {
  return ERROR_NOT_ENOUGH_MEMORY;
}

// Closing a predefined root does nothing and succeeds. Another key is read only once it has been
// found in the list, so closing it a second time finds no entry and returns ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key) {
  pal::reg::Root root;
  if (Predefined(key, &root)) return ERROR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(g_keys_mu);
    pal_hkey** p = &g_keys;
    while (*p != nullptr && *p != key) p = &(*p)->next;
    if (*p == nullptr) return ERROR_INVALID_HANDLE;
    *p = key->next;
  }
  // Already unlinked, so the lock is not needed; this also gives up the key's share of its tree.
  delete key;
  return ERROR_SUCCESS;
}
