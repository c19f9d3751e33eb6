// The registry file reader on any bytes: it never fails, and what it reads is a fixed
// point: the tree written back as a registry file (every value as hex(type) data) reads
// back as the same tree. The parser's case-blind merging of key and value names, its
// skipping of damaged lines and its text decoding all have to agree with themselves for
// that to hold.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "pal/posix/registry_parse.h"

using namespace pal::reg;

namespace {

const char* const kRootNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE",
                                            "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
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

std::string Quoted(const std::u16string& name) {
  std::string out = "\"";
  for (char c : Utf8(name)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Key names the reader limits by their UTF-8 length: a name that grows past the limit when
// its undecodable bytes come back as U+FFFD cannot be written back as it was read.
bool Writable(const Key& key) {
  for (const auto& k : key.subkeys)
    if (Utf8(k->name).size() > 255 || !Writable(*k)) return false;
  return true;
}

void Write(const Key& key, const std::string& path, std::string* out) {
  *out += "[" + path + "]\r\n";
  static const char kHex[] = "0123456789abcdef";
  for (const Value& v : key.values) {
    *out += v.name.empty() ? std::string("@") : Quoted(v.name);
    char type[16];
    snprintf(type, sizeof type, "=hex(%x):", v.type);
    *out += type;
    for (size_t i = 0; i < v.data.size(); ++i) {
      if (i) *out += i % 16 == 0 ? ",\\\r\n  " : ",";
      *out += kHex[v.data[i] >> 4];
      *out += kHex[v.data[i] & 15];
    }
    *out += "\r\n";
  }
  for (const auto& k : key.subkeys) Write(*k, path + "\\" + Utf8(k->name), out);
}

void CheckSame(const Key& a, const Key& b) {
  QV_FUZZ_CHECK(a.values.size() == b.values.size());
  for (size_t i = 0; i < a.values.size(); ++i) {
    QV_FUZZ_CHECK(a.values[i].name == b.values[i].name);
    QV_FUZZ_CHECK(a.values[i].type == b.values[i].type && a.values[i].data == b.values[i].data);
  }
  QV_FUZZ_CHECK(a.subkeys.size() == b.subkeys.size());
  for (size_t i = 0; i < a.subkeys.size(); ++i) {
    QV_FUZZ_CHECK(a.subkeys[i]->name == b.subkeys[i]->name);
    // Looked up in any letter case, a subkey is found where it is listed.
    QV_FUZZ_CHECK(a.Child(a.subkeys[i]->name) == a.subkeys[i].get());
    CheckSame(*a.subkeys[i], *b.subkeys[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Tree> tree = Parse(data, size);
  QV_FUZZ_CHECK(tree != nullptr);
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (int r = 0; r < kRootCount; ++r) {
    const Key& root = tree->roots[r];
    if (!Writable(root)) return 0;
    // Values of a "[HKEY_LOCAL_MACHINE\\]" section sit on the root, where no query finds
    // them; they are written back all the same.
    Write(root, kRootNames[r], &text);
  }
  std::unique_ptr<Tree> again = Parse(text.data(), text.size());
  for (int r = 0; r < kRootCount; ++r) CheckSame(tree->roots[r], again->roots[r]);
  return 0;
}
