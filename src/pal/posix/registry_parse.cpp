/*
 * Turns the bytes of a regedit-format file into a tree of keys and values, and looks names up in
 * it. Parse brings the text to UTF-8, joins continued lines, and hands each logical line to
 * OpenSection, which picks the current key, or to ParseValueLine, which changes that key's values.
 * While reading, a ParseIndex beside the tree finds names by hash and subkeys stand in arrival
 * order. Finish must run before the tree is used, because Key::Child does a binary search and
 * needs them sorted. Malformed lines are skipped without failing the parse.
 */
#include "pal/posix/registry_parse.h"

#include <string.h>

#include <algorithm>
#include <unordered_map>

namespace pal {
namespace reg {

namespace {

// Folds ASCII letters only; other letters match only in the same case.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The order that sorting and binary search both rely on, so a change here must serve both. A name
// that is a prefix of another comes first: "App" before "Apple".
int CompareNames(const std::u16string& a, const std::u16string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// What the reader keeps while it reads, so that a file of many keys or values reads in
// time linear in its size: each key's subkeys and values by their names folded to capitals.
// Subkeys are appended as they come and sorted once at the end; deleted values are marked
// and dropped at the end.
struct KeyIndex {
  Key* key = nullptr;
  // Points to keys owned by the parent's subkeys through unique_ptr, so the pointers hold while
  // that vector grows or is sorted.
  std::unordered_map<std::u16string, Key*> children;
  // Positions in key->values, for names not deleted. Positions must not shift during reading.
  std::unordered_map<std::u16string, size_t> values;
  std::vector<bool> deleted;  // beside key->values
  bool unsorted = false;
};

// Key addresses can serve as map keys because the roots lie in the Tree and other keys have their
// own allocations; neither moves during the parse.
struct ParseIndex {
  std::unordered_map<const Key*, KeyIndex> keys;
  KeyIndex& Of(Key* key) {
    KeyIndex& k = keys[key];
    k.key = key;
    return k;
  }
};

std::u16string Folded(const std::u16string& s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Fold(c);
  return out;
}

Key* ChildOf(ParseIndex* index, Key* parent, const std::u16string& name) {
  KeyIndex& k = index->Of(parent);
  // A new name yields a null slot, filled below. The first spelling is kept: a later FOO finds the
  // key created as Foo.
  Key*& slot = k.children[Folded(name)];
  if (slot == nullptr) {
    auto child = std::make_unique<Key>();
    child->name = name;
    slot = child.get();
    parent->subkeys.push_back(std::move(child));
    k.unsorted = true;
  }
  return slot;
}

// Puts the tree in the form its users expect: subkeys sorted by name, no deleted values.
void Finish(ParseIndex* index) {
  for (auto& entry : index->keys) {
    KeyIndex& k = entry.second;
    if (k.unsorted) {
      std::sort(k.key->subkeys.begin(), k.key->subkeys.end(),
                [](const std::unique_ptr<Key>& a, const std::unique_ptr<Key>& b) { return CompareNames(a->name, b->name) < 0; });
    }
    // Compacting only now keeps the positions stored in the value map true for the whole read.
    // Order among the remaining values is unchanged.
    if (std::find(k.deleted.begin(), k.deleted.end(), true) != k.deleted.end()) {
      std::vector<Value> kept;
      for (size_t i = 0; i < k.key->values.size(); ++i)
        if (!k.deleted[i]) kept.push_back(std::move(k.key->values[i]));
      k.key->values.swap(kept);
    }
  }
}

// UTF-8 to UTF-16; a malformed byte becomes U+FFFD.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    char32_t c;
    size_t len;
    // The smallest code point this length may encode. It catches overlong forms: E0 80 80 decodes
    // to 0, below 0x800, and is refused.
    char32_t min;
    if (b < 0x80) { c = b; len = 1; min = 0; }
    else if (b >= 0xC2 && b <= 0xDF) { c = b & 0x1F; len = 2; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { c = b & 0x0F; len = 3; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { c = b & 0x07; len = 4; min = 0x10000; }
    else { out += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text is malformed and its tail is not read.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      // Steps over one byte only, so decoding resumes at the next: C3 41 gives U+FFFD and then
      // "A".
      ++i;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D give
      // D83D and low bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// UTF-16LE bytes (after the mark) to UTF-8; a lone surrogate becomes U+FFFD.
std::string FromUtf16(const uint8_t* p, size_t n) {
  std::string out;
  out.reserve(n / 2);
  // An odd last byte is ignored.
  size_t units = n / 2;
  for (size_t i = 0; i < units;) {
    char32_t c = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
    ++i;
    // i has already moved on, so this looks at the following unit. A high surrogate in last place
    // fails the bound and is replaced by the branch below.
    if (c >= 0xD800 && c <= 0xDBFF && i < units) {
      char32_t d = static_cast<char32_t>(p[2 * i] | (p[2 * i + 1] << 8));
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        // i stays on the unit after the lone surrogate, so that unit is decoded in its own right.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three-byte form: U+20AC gives E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Removing '\r' too lets files with CRLF line ends parse like those with LF.
void TrimRight(std::string* s) {
  while (!s->empty() && (IsSpace(s->back()) || s->back() == '\r')) s->pop_back();
}

// Returns s.size() when only blanks are left, which callers use as their end-of-line test.
size_t SkipSpaces(const std::string& s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// True when the line ends outside a quoted string (so a final '\' continues it).
bool EndsOutsideQuotes(const std::string& s) {
  bool in = false;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escaped character inside quotes is stepped over, so the \" in "a\"b" does not close the
    // string.
    if (in && s[i] == '\\' && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == '"') {
      in = !in;
    }
  }
  return !in;
}

// Reads a quoted string starting at s[i] == '"'; sets *end past the closing quote.
bool ReadQuoted(const std::string& s, size_t i, std::string* out, size_t* end) {
  out->clear();
  for (++i; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *out += s[++i];
    } else if (c == '"') {
      *end = i + 1;
      return true;
    } else {
      *out += c;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// i must not exceed s.size(), or the unsigned subtraction below wraps. Case is ignored for ASCII
// only.
bool StartsWithNoCase(const std::string& s, size_t i, const char* prefix) {
  size_t n = strlen(prefix);
  if (s.size() - i < n) return false;
  for (size_t k = 0; k < n; ++k) {
    char a = s[i + k], b = prefix[k];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Reads comma-separated bytes of one or two digits: "1,a0," gives 01 A0. An empty list is valid
// and gives no bytes; an empty item, as in "01,,02", or a third digit fails. After a failure *out
// may hold the bytes read so far.
bool ParseHexList(const std::string& s, size_t i, std::vector<uint8_t>* out) {
  out->clear();
  i = SkipSpaces(s, i);
  if (i == s.size()) return true;
  for (;;) {
    i = SkipSpaces(s, i);
    int hi = i < s.size() ? HexDigit(s[i]) : -1;
    if (hi < 0) return false;
    ++i;
    int lo = i < s.size() ? HexDigit(s[i]) : -1;
    int byte = hi;
    if (lo >= 0) {
      byte = hi * 16 + lo;
      ++i;
    }
    out->push_back(static_cast<uint8_t>(byte));
    i = SkipSpaces(s, i);
    if (i == s.size()) return true;
    if (s[i] != ',') return false;
    ++i;
    if (SkipSpaces(s, i) == s.size()) return true;  // a trailing comma
  }
}

// The length test turns the prefix comparison into a whole-name match, in either the long or the
// short form.
bool ParseRoot(const std::string& name, Root* root) {
  struct {
    const char* long_name;
    const char* short_name;
    Root root;
  } static const kRoots[] = {
      {"HKEY_CLASSES_ROOT", "HKCR", kClassesRoot}, {"HKEY_CURRENT_USER", "HKCU", kCurrentUser},
      {"HKEY_LOCAL_MACHINE", "HKLM", kLocalMachine}, {"HKEY_USERS", "HKU", kUsers},
      {"HKEY_CURRENT_CONFIG", "HKCC", kCurrentConfig},
  };
  for (const auto& r : kRoots) {
    if ((name.size() == strlen(r.long_name) && StartsWithNoCase(name, 0, r.long_name)) ||
        (name.size() == strlen(r.short_name) && StartsWithNoCase(name, 0, r.short_name))) {
      *root = r.root;
      return true;
    }
  }
  return false;
}

// The key of a section line "[...]", created with its parents; null to skip the section.
Key* OpenSection(Tree* tree, ParseIndex* index, const std::string& line) {
  // The last bracket ends the path, so a key name may itself contain ']'.
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < 1) return nullptr;
  std::string path = line.substr(1, close - 1);
  // "[-...]" sections are not applied; the null result makes the caller skip the value lines that
  // follow.
  if (!path.empty() && path[0] == '-') return nullptr;
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('\\', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Windows keeps keys at most 512 levels deep; deeper sections are skipped, which also
  // bounds the recursion that frees the tree (a file of nested keys must not exhaust a
  // thread's stack).
  if (parts.size() > kMaxKeyDepth + 1) return nullptr;
  Root root;
  if (!ParseRoot(parts[0], &root)) return nullptr;
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();  // a trailing backslash
  // All parts are checked before the first key is created, so a refused section leaves no
  // half-built path. The length counts UTF-8 bytes, as widening comes later.
  for (size_t i = 1; i < parts.size(); ++i)
    if (parts[i].empty() || parts[i].size() > 255) return nullptr;
  Key* key = &tree->roots[root];
  for (size_t i = 1; i < parts.size(); ++i) key = ChildOf(index, key, Widen(parts[i]));
  return key;
}

// A value of a name already there takes its place; a new one goes last.
void PutValue(ParseIndex* index, Key* key, Value value) {
  KeyIndex& k = index->Of(key);
  // The position offered is where a new value will land; if the name exists, emplace leaves the
  // stored position alone. A deleted name is no longer in the map, so setting it again appends it
  // at the end.
  auto found = k.values.emplace(Folded(value.name), key->values.size());
  if (!found.second) {
    key->values[found.first->second] = std::move(value);
    return;
  }
  key->values.push_back(std::move(value));
  // Must grow together with key->values, as Finish reads both by the same position.
  k.deleted.push_back(false);
}

void DeleteValue(ParseIndex* index, Key* key, const std::u16string& name) {
  KeyIndex& k = index->Of(key);
  auto found = k.values.find(Folded(name));
  if (found == k.values.end()) return;
  // Marked, not erased: erasing would shift the values behind it and falsify their stored
  // positions.
  k.deleted[found->second] = true;
  k.values.erase(found);
}

// Stores or deletes one value. A malformed line returns before either step, so an earlier value of
// the same name survives it.
void ParseValueLine(ParseIndex* index, Key* key, const std::string& line) {
  std::string name;
  size_t i;
  if (line[0] == '@') {
    // The name stays empty, which marks the key's default value.
    i = 1;
  } else if (!ReadQuoted(line, 0, &name, &i)) {
    return;
  }
  if (name.size() > 16383) return;
  i = SkipSpaces(line, i);
  if (i >= line.size() || line[i] != '=') return;
  i = SkipSpaces(line, i + 1);
  if (i >= line.size()) return;
  Value v;
  v.name = Widen(name);
  if (line[i] == '"') {
    std::string text;
    size_t end;
    if (!ReadQuoted(line, i, &text, &end)) return;
    std::u16string wide = Widen(text);
    v.type = 1;  // REG_SZ
    // The extra unit is zero-filled by resize and is the stored NUL: "ab" becomes 61 00 62 00 00
    // 00.
    v.data.resize((wide.size() + 1) * 2);
    for (size_t k = 0; k < wide.size(); ++k) {
      v.data[2 * k] = static_cast<uint8_t>(wide[k] & 0xFF);
      v.data[2 * k + 1] = static_cast<uint8_t>(wide[k] >> 8);
    }
  } else if (line[i] == '-') {
    // Only blanks may follow the '-'; otherwise nothing is deleted.
    if (SkipSpaces(line, i + 1) != line.size()) return;
    DeleteValue(index, key, v.name);
    return;
  } else if (StartsWithNoCase(line, i, "dword:")) {
    i += 6;
    uint32_t n = 0;
    int digits = 0;
    for (; i < line.size() && HexDigit(line[i]) >= 0; ++i, ++digits) n = (n << 4) | static_cast<uint32_t>(HexDigit(line[i]));
    // The digits are counted because a ninth would have shifted the first out of n.
    if (digits < 1 || digits > 8 || SkipSpaces(line, i) != line.size()) return;
    v.type = 4;  // REG_DWORD
    // Stored little-endian: dword:1f gives 1F 00 00 00.
    v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  } else if (StartsWithNoCase(line, i, "hex")) {
    i += 3;
    uint32_t type = 3;  // REG_BINARY
    // "hex(2):" names the type in hexadecimal; plain "hex:" keeps REG_BINARY. The listed bytes are
    // stored as they stand, with no NUL added and no check against the type.
    if (i < line.size() && line[i] == '(') {
      ++i;
      type = 0;
      int digits = 0;
      for (; i < line.size() && HexDigit(line[i]) >= 0; ++i, ++digits) type = (type << 4) | static_cast<uint32_t>(HexDigit(line[i]));
      if (digits < 1 || digits > 8 || i >= line.size() || line[i] != ')') return;
      ++i;
    }
    if (i >= line.size() || line[i] != ':') return;
    if (!ParseHexList(line, i + 1, &v.data)) return;
    v.type = type;
  } else {
    return;
  }
  PutValue(index, key, std::move(v));
}

}  // namespace

bool NamesEqual(const std::u16string& a, const std::u16string& b) { return a.size() == b.size() && CompareNames(a, b) == 0; }

// Binary search, valid only on subkeys sorted by CompareNames, so not before Finish has run.
const Key* Key::Child(const std::u16string& child) const {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), child,
                             [](const std::unique_ptr<Key>& k, const std::u16string& n) { return CompareNames(k->name, n) < 0; });
  if (it != subkeys.end() && CompareNames((*it)->name, child) == 0) return it->get();
  return nullptr;
}

// Inserting at the lower bound keeps the subkeys sorted. With create false, a missing child gives
// null.
Key* Key::Child(const std::u16string& child, bool create) {
  auto it = std::lower_bound(subkeys.begin(), subkeys.end(), child,
                             [](const std::unique_ptr<Key>& k, const std::u16string& n) { return CompareNames(k->name, n) < 0; });
  if (it != subkeys.end() && CompareNames((*it)->name, child) == 0) return it->get();
  if (!create) return nullptr;
  auto key = std::make_unique<Key>();
  key->name = child;
  return subkeys.insert(it, std::move(key))->get();
}

// Searches in file order. The parser keeps one value per folded name, so the first match is the
// only one.
const Value* Key::Find(const std::u16string& value_name) const {
  for (const Value& v : values)
    if (NamesEqual(v.name, value_name)) return &v;
  return nullptr;
}

// Never returns null: null or empty input gives a tree with empty roots. Input beyond kMaxFileSize
// is cut off, not refused.
std::unique_ptr<Tree> Parse(const void* data, size_t size) {
  auto tree = std::make_unique<Tree>();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (p == nullptr) size = 0;
  if (size > kMaxFileSize) size = kMaxFileSize;
  std::string text;
  // FF FE marks UTF-16LE and EF BB BF marks UTF-8. Text without a mark is taken as UTF-8, and
  // Widen later replaces its malformed bytes.
  if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    text = FromUtf16(p + 2, size - 2);
  } else if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    text.assign(reinterpret_cast<const char*>(p + 3), size - 3);
  } else {
    text.assign(reinterpret_cast<const char*>(p), size);
  }

  ParseIndex index;
  Key* current = nullptr;
  // The joined line so far; non-empty at the top of the loop means the next physical line
  // continues it.
  std::string logical;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    TrimRight(&line);
    if (!logical.empty()) {
      line.erase(0, SkipSpaces(line, 0));
      logical += line;
    } else {
      logical = line;
    }
    if (!logical.empty() && logical.back() == '\\' && EndsOutsideQuotes(logical) && pos < text.size()) {
      logical.pop_back();
      // Keep the joined line non-empty so the next physical line is taken as its tail.
      if (logical.empty()) logical = " ";
      continue;
    }
    std::string l;
    // Takes the finished line and leaves logical empty, so the next physical line starts afresh.
    l.swap(logical);
    size_t start = SkipSpaces(l, 0);
    if (start == l.size() || l[start] == ';') continue;
    l.erase(0, start);
    if (l[0] == '[') {
      // A refused section sets current to null, so its values are not added to the section before
      // it.
      current = OpenSection(tree.get(), &index, l);
    } else if ((l[0] == '"' || l[0] == '@') && current != nullptr) {
      ParseValueLine(&index, current, l);
    }
    // Header lines and anything else are skipped.
  }
  // Must come after the last line, since it sorts subkeys and moves values that the index refers
  // to.
  Finish(&index);
  return tree;
}

}  // namespace reg
}  // namespace pal
