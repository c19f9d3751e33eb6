// A strict JSON reader for tests that read back what a tool wrote (RFC 8259: no trailing
// commas, no comments, no raw control characters in strings, nothing after the value).
#ifndef QV_TESTS_UNIT_MINI_JSON_H
#define QV_TESTS_UNIT_MINI_JSON_H

#include <stdlib.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

// Parses a whole text into a tree of Json nodes by recursive descent. Read starts Value at depth
// 0; Value picks a rule from the next character, and Array and Object call it again one level
// deeper. The methods share one cursor, pos_, which only moves forward, and a false return goes
// straight up to Read, so the cursor then shows where scanning stopped. Nodes are filled in place:
// the caller passes a fresh Json, and a failed read can leave it partly filled.
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  // Object keeps repeated keys in text order, so the first one wins here. A node that is not an
  // object has no members and gives null too. The pointer leads into members and is good only
  // while that vector stays unchanged.
  const Json* Get(std::string_view key) const {
    for (const auto& m : members)
      if (m.first == key) return &m.second;
    return nullptr;
  }
};

class JsonReader {
 public:
  // False, with the offset in error_at, for anything that is not one JSON value.
  static bool Read(std::string_view text, Json* out, size_t* error_at) {
    JsonReader r(text);
    r.Space();
    bool ok = r.Value(out, 0);
    r.Space();
    // Text left over after a good value fails here: for 01, Number stops after the 0, so pos_ is 1
    // while the size is 2.
    if (ok && r.pos_ == text.size()) return true;
    *error_at = r.pos_;
    return false;
  }

 private:
  explicit JsonReader(std::string_view t) : t_(t) {}

  void Space() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r')) ++pos_;
  }
  bool Eat(char c) {
    if (pos_ < t_.size() && t_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (t_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  bool Value(Json* v, int depth) {
    // The limit bounds the recursion. The outermost value has depth 0, so 65 nested empty arrays
    // pass and a 66th level is refused.
    if (depth > 64 || pos_ >= t_.size()) return false;
    const char c = t_[pos_];
    if (c == '{') return Object(v, depth);
    if (c == '[') return Array(v, depth);
    if (c == '"') {
      v->kind = Json::kString;
      return String(&v->text);
    }
    if (Word("true")) { v->kind = Json::kBool; v->boolean = true; return true; }
    // The flag is not written, so false relies on the node's default.
    if (Word("false")) { v->kind = Json::kBool; return true; }
    if (Word("null")) { v->kind = Json::kNull; return true; }
    return Number(v);
  }

  bool Number(Json* v) {
    const size_t start = pos_;
    Eat('-');
    if (Eat('0')) {
    } else if (pos_ < t_.size() && t_[pos_] >= '1' && t_[pos_] <= '9') {
      while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    } else {
      return false;
    }
    if (Eat('.')) {
      if (!Digits()) return false;
    }
    if (Eat('e') || Eat('E')) {
      // At most one sign is taken: after a plus the minus is not tried, so 1e+-2 fails in Digits.
      if (!Eat('+')) Eat('-');
      if (!Digits()) return false;
    }
    v->kind = Json::kNumber;
    // strtod needs a terminating zero, which a view into the text lacks, hence the copy.
    v->number = strtod(std::string(t_.substr(start, pos_ - start)).c_str(), nullptr);
    return true;
  }
  bool Digits() {
    const size_t start = pos_;
    while (pos_ < t_.size() && t_[pos_] >= '0' && t_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool Hex4(unsigned* out) {
    // The subtraction cannot wrap because pos_ never passes the end.
    if (t_.size() - pos_ < 4) return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = t_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    *out = v;
    return true;
  }
  static void Utf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool String(std::string* out) {
    if (!Eat('"')) return false;
    while (pos_ < t_.size()) {
      const char c = t_[pos_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (pos_ >= t_.size()) return false;
      const char e = t_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          unsigned cp;
          if (!Hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned lo;
            if (!Word("\\u") || !Hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries ten bits. D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // which Utf8 writes as F0 9F 98 80.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          Utf8(cp, out);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Array(Json* v, int depth) {
    v->kind = Json::kArray;
    Eat('[');
    Space();
    if (Eat(']')) return true;
    for (;;) {
      v->items.emplace_back();
      Space();
      // The slot is added before its value is read, so in [1,] the closing bracket reaches Value
      // and is refused. The pointer stays good during the call, as deeper levels grow only their
      // own vectors.
      if (!Value(&v->items.back(), depth + 1)) return false;
      Space();
      if (Eat(']')) return true;
      if (!Eat(',')) return false;
    }
  }

  bool Object(Json* v, int depth) {
    v->kind = Json::kObject;
    Eat('{');
    Space();
    if (Eat('}')) return true;
    for (;;) {
      Space();
      std::string key;
      if (!String(&key)) return false;
      Space();
      if (!Eat(':')) return false;
      Space();
      v->members.emplace_back(std::move(key), Json());
      if (!Value(&v->members.back().second, depth + 1)) return false;
      Space();
      if (Eat('}')) return true;
      if (!Eat(',')) return false;
    }
  }

  std::string_view t_;
  // Never exceeds t_.size(); Word depends on this too, since substr throws for a start beyond the
  // end.
  size_t pos_ = 0;
};

}  // namespace qvtest

#endif
