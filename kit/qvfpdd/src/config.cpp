// The reader configuration: built-in readers, and the text format of a QVFPDD_CONFIG file
// or of qvfpdd_ctl_configure (docs/kit-qvfpdd.md):
//
//   # comment                     global keys first: finger, scribble_parameters
//   [reader]                      starts a reader; its keys follow
//   name = Quenvora FS-500 (1)
//   vendor_id = 0x2E1A
//   resolutions = 500, 1000
//   [script]                      lines "function = status [size [when [count]]]"
//   qvfpdd_init = 0x05BA2002
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sim.h"

namespace qvfpdd {

namespace {

// Clears the whole field first, then copies at most capacity - 1 bytes, so the text always ends in
// a zero and no old bytes stay behind it. A longer value is cut without an error. The capacity
// must be at least 1.
void SetText(char* field, size_t capacity, const std::string& value) {
  memset(field, 0, capacity);
  memcpy(field, value.data(), value.size() < capacity - 1 ? value.size() : capacity - 1);
}

// Fills only the device record and the finger seed. Flags, resolutions and vendor data are left
// for DefaultConfig to add.
ReaderConfig MakeReader(const char* name, const char* product, const char* serial, uint16_t product_id,
                        uint32_t finger_seed) {
  ReaderConfig r;
  SetText(r.info.name, sizeof r.info.name, name);
  SetText(r.info.vendor_name, sizeof r.info.vendor_name, "Quenvora");
  SetText(r.info.product_name, sizeof r.info.product_name, product);
  SetText(r.info.serial_number, sizeof r.info.serial_number, serial);
  r.info.vendor_id = 0x2E1A;
  r.info.product_id = product_id;
  r.info.hw_major = 1;
  r.info.hw_minor = 2;
  r.info.hw_maintenance = 0;
  r.info.fw_major = 3;
  r.info.fw_minor = 1;
  r.info.fw_maintenance = 4;
  r.info.bcd_revision = 0x0102;
  r.info.code_1444 = 1;  // USB
  r.info.code_1448 = 0;  // reader technology: optical
  r.finger_seed = finger_seed;
  return r;
}

// Dropping '\r' as well lets files with CRLF line ends parse the same way. A blank string has to
// return early, because substr would throw if given npos as its start.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Base 0 lets the text choose its base: "0x10" is 16, "16" is 16 and "010" is octal 8. The whole
// string must be used up, and *out is written only on success.
bool Number(const std::string& s, uint64_t limit, uint64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  // strtoull reports overflow through errno and never clears it, so an old error would otherwise
  // refuse a good number.
  errno = 0;
  unsigned long long v = strtoull(s.c_str(), &end, 0);
  // The sign needs its own test because strtoull accepts a minus and wraps:
  // "-18446744073709551615" would come back as 1 and pass the limit.
  if (errno != 0 || end == s.c_str() || *end != '\0' || v > limit || s[0] == '-') return false;
  *out = v;
  return true;
}

// Reads a number within lo..hi. Passing INT32_MIN as lo also turns on the folding of unsigned
// 32-bit words into negative values, which ScriptLine uses for the status word.
bool SignedNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(s.c_str(), &end, 0);
  if (errno != 0 || end == s.c_str() || *end != '\0') {
    // Status codes are often written as unsigned hex words (0x80090001).
    uint64_t u;
    if (!Number(s, 0xFFFFFFFFull, &u)) return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(u));
  } else if (v > 0x7FFFFFFFll && v <= 0xFFFFFFFFll && lo == INT32_MIN) {
    // 0x80090001 is read as 2148073473 and becomes -2146893823 here. The size word is read with lo
    // = -1, so 0xFFFFFFFF stays 4294967295 there.
    v = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool Version(const std::string& s, uint32_t* major, uint32_t* minor, uint32_t* maintenance) {
  uint32_t parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t dot = s.find('.', start);
    std::string p = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    uint64_t v;
    if (!Number(Trim(p), 0xFFFFFFFFull, &v)) return false;
    parts[i] = static_cast<uint32_t>(v);
    if (dot == std::string::npos) {
      if (i != 2) return false;
      break;
    }
    if (i == 2) return false;
    start = dot + 1;
  }
  *major = parts[0];
  *minor = parts[1];
  *maintenance = parts[2];
  return true;
}

// Spaces and colons may stand anywhere, so "51:56 05" gives the bytes 0x51, 0x56, 0x05. An odd
// digit count fails before *out is touched, but a bad pair later on leaves it partly filled;
// ParseConfig then drops the whole configuration.
bool Hex(const std::string& s, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : s)
    if (c != ' ' && c != ':') digits += c;
  if (digits.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    char pair[3] = {digits[i], digits[i + 1], 0};
    char* end = nullptr;
    long v = strtol(pair, &end, 16);
    if (*end != '\0') return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool Finger(const std::string& v, bool* present) {
  if (v == "present") *present = true;
  else if (v == "wait") *present = false;
  else return false;
  return true;
}

// Capabilities words by their Java field names, at offsets 4..40.
const char* const kFlagNames[11] = {"can_capture", "can_stream", "can_extract_features", "can_match",
                                    "can_identify", "has_fingerprint_storage", "indicator_type",
                                    "has_power_management", "has_calibration", "piv_compliant", nullptr};

// Most branches test the key and its value together. A known key with a bad value, such as
// vendor_id = 0x10000, therefore falls through to the flag names, matches none and returns false
// just like an unknown key.
bool ReaderKey(ReaderConfig* r, const std::string& key, const std::string& v) {
  uint64_t n;
  qvfpdd_device_info& d = r->info;
  if (key == "name") SetText(d.name, sizeof d.name, v);
  else if (key == "vendor") SetText(d.vendor_name, sizeof d.vendor_name, v);
  else if (key == "product") SetText(d.product_name, sizeof d.product_name, v);
  else if (key == "serial") SetText(d.serial_number, sizeof d.serial_number, v);
  else if (key == "vendor_id" && Number(v, 0xFFFF, &n)) d.vendor_id = static_cast<uint16_t>(n);
  else if (key == "product_id" && Number(v, 0xFFFF, &n)) d.product_id = static_cast<uint16_t>(n);
  else if (key == "hardware") return Version(v, &d.hw_major, &d.hw_minor, &d.hw_maintenance);
  else if (key == "firmware") return Version(v, &d.fw_major, &d.fw_minor, &d.fw_maintenance);
  else if (key == "revision" && Number(v, 0xFFFF, &n)) d.bcd_revision = static_cast<uint16_t>(n);
  else if (key == "code_1444" && Number(v, 0xFFFFFFFFull, &n)) d.code_1444 = static_cast<uint32_t>(n);
  else if (key == "code_1448" && Number(v, 0xFFFFFFFFull, &n)) d.code_1448 = static_cast<uint32_t>(n);
  else if (key == "resolutions") {
    // The key replaces the list, including the 500 that ParseConfig puts in. Order matters,
    // because Capture takes the first entry as the native resolution.
    r->resolutions.clear();
    size_t start = 0;
    // The <= admits the empty piece after a trailing comma, where start equals the length; substr
    // still allows that position.
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      std::string p = Trim(v.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!p.empty()) {
        // Zero is refused because Capture divides by the first resolution and uses 0 to mean that
        // no match was found.
        if (!Number(p, 0xFFFF, &n) || n == 0) return false;
        r->resolutions.push_back(static_cast<uint32_t>(n));
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (key == "vendor_data") return Hex(v, &r->vendor_data);
  else if (key == "width" && Number(v, 2000, &n) && n >= 16) r->width = static_cast<uint32_t>(n);
  else if (key == "height" && Number(v, 2000, &n) && n >= 16) r->height = static_cast<uint32_t>(n);
  else if (key == "finger_seed" && Number(v, 0xFFFFFFFFull, &n)) r->finger_seed = static_cast<uint32_t>(n);
  else if (key == "finger") return Finger(v, &r->finger_present);
  else {
    // The position of a name is also its index in flags, so reordering the names would change what
    // the simulator reads: can_capture is flags[0], has_calibration flags[8]. The closing nullptr
    // ends the loop.
    for (int i = 0; kFlagNames[i]; ++i) {
      if (key == kFlagNames[i]) {
        if (!Number(v, 0xFFFFFFFFull, &n)) return false;
        r->flags[i] = static_cast<uint32_t>(n);
        return true;
      }
    }
    return false;
  }
  return true;
}

// Splits the value at blanks into one to four words. "0x80090001 64 1 3" gives status -2146893823,
// size 64, when 1 and count 3. The function name is not checked against any list.
bool ScriptLine(const std::string& key, const std::string& v, Config::ScriptLine* s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < v.size()) {
    size_t b = v.find_first_not_of(" \t", i);
    if (b == std::string::npos) break;
    size_t e = v.find_first_of(" \t", b);
    words.push_back(v.substr(b, e == std::string::npos ? std::string::npos : e - b));
    i = e == std::string::npos ? v.size() : e;
  }
  if (key.empty() || words.empty() || words.size() > 4) return false;
  // These values stand when the optional words are left out, so a line with only a status gets
  // size -1, when 0 and count 1.
  int64_t status, size = -1, when = 0, count = 1;
  if (!SignedNumber(words[0], INT32_MIN, INT32_MAX, &status)) return false;
  if (words.size() > 1 && !SignedNumber(words[1], -1, 0xFFFFFFFFll, &size)) return false;
  if (words.size() > 2 && !SignedNumber(words[2], 0, 1, &when)) return false;
  if (words.size() > 3 && !SignedNumber(words[3], 0, 1000000, &count)) return false;
  *s = Config::ScriptLine{key, static_cast<int32_t>(status), size, static_cast<int>(when), static_cast<int>(count)};
  return true;
}

}  // namespace

// StartupConfig falls back on these two readers, and no script lines come with them. Both list 500
// first, so a 1000 capture on the second one doubles the width and height.
Config DefaultConfig() {
  Config c;
  ReaderConfig a = MakeReader("Quenvora FS-500 USB (1)", "FS-500", "FS5-000123", 0x0500, 11);
  a.flags[0] = 1;  // capture
  a.flags[1] = 1;  // stream
  a.flags[6] = 1;  // indicator: one LED
  a.resolutions = {500};
  a.vendor_data = {0x51, 0x56, 0x05, 0x00};
  ReaderConfig b = MakeReader("Quenvora FS-1000 USB (2)", "FS-1000", "FSK-004711", 0x1000, 12);
  b.flags[0] = 1;
  b.flags[1] = 1;
  b.flags[2] = 1;  // extract features
  b.flags[6] = 2;  // indicator: two-colour LED
  b.flags[7] = 1;  // power management
  b.flags[8] = 1;  // calibration
  b.resolutions = {500, 1000};
  b.vendor_data = {0x51, 0x56, 0x10, 0x00, 0x02, 0x00, 0x00, 0x01};
  c.readers.push_back(a);
  c.readers.push_back(b);
  return c;
}

// Builds the result in a local Config and copies it out only after the last line, so a failure
// leaves *out unchanged. Parsing stops at the first bad line, and *bad_line counts from 1.
bool ParseConfig(const std::string& text, Config* out, int* bad_line) {
  Config c;
  bool global_finger_set = false;
  bool global_finger = true;
  // No header leads back to the global section, so global keys are refused once a [reader] or
  // [script] line has been seen. Those two may repeat and alternate.
  enum { kGlobal, kReader, kScript } section = kGlobal;
  int line_no = 0;
  size_t pos = 0;
  // The <= makes an empty text count as one blank line, which parses to a configuration without
  // readers. After the last line pos becomes size + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = Trim(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    // Comments are recognised only at the start of a line. In "width = 300 # wide" the remark
    // belongs to the value and makes the number fail.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    bool ok = true;
    if (line == "[reader]") {
      section = kReader;
      c.readers.push_back(ReaderConfig());
      c.readers.back().resolutions = {500};
      // The global value is copied when the reader starts, so a finger key inside the section
      // still overrides it. Without a global key the default of ReaderConfig stays.
      if (global_finger_set) c.readers.back().finger_present = global_finger;
    } else if (line == "[script]") {
      section = kScript;
    } else {
      // Only the first '=' splits the line, so a value may contain more of them.
      size_t eq = line.find('=');
      if (eq == std::string::npos) {
        ok = false;
      } else {
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (section == kReader) {
          ok = ReaderKey(&c.readers.back(), key, value);
        } else if (section == kScript) {
          Config::ScriptLine s;
          ok = ScriptLine(key, value, &s);
          if (ok) c.scripts.push_back(s);
        } else if (key == "finger") {
          ok = Finger(value, &global_finger);
          global_finger_set = true;
        } else if (key == "scribble_parameters") {
          ok = value == "0" || value == "1";
          c.scribble_parameters = value == "1";
        } else {
          ok = false;
        }
      }
    }
    if (!ok) {
      *bad_line = line_no;
      return false;
    }
  }
  *out = c;
  return true;
}

}  // namespace qvfpdd
