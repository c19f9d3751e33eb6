// The registry on POSIX: the .reg file reader, and the registry functions over it.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "pal/pal.h"
#include "pal/posix/registry_parse.h"
#include "trace_test_support.h"

namespace {

using pal::reg::Key;
using pal::reg::Tree;
using qvtest::Wide;

// The tests give .reg text to the parser and inspect the tree it returns, then call the Windows
// registry functions over text installed by a fixture. Path looks keys up for the parser tests: it
// starts at the local machine root, takes one Child step per component and yields null once a step
// finds nothing. The API tests get their data through registry_, whose text SetUp installs before
// each test and a test may replace. Handles from the open calls stay with the test, which must
// close them.
const Key* Path(const Tree& t, const std::vector<std::u16string>& parts) {
  const Key* k = &t.roots[pal::reg::kLocalMachine];
  for (const auto& p : parts) {
    if (k == nullptr) return nullptr;
    k = k->Child(p);
  }
  return k;
}

std::unique_ptr<Tree> Parse(const std::string& text) { return pal::reg::Parse(text.data(), text.size()); }

// Writes each unit low byte first, so U+20AC becomes AC 20. The two zero bytes of the terminator
// belong to the stored data of a string value; text that stands for a whole file passes false,
// because a file has no terminator.
std::vector<uint8_t> Utf16(const std::u16string& s, bool nul = true) {
  std::vector<uint8_t> b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  if (nul) b.insert(b.end(), {0, 0});
  return b;
}

TEST(RegistryParseTest, ValueKinds) {
  auto t = Parse(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Q]\r\n"
      "\"Str\"=\"C:\\\\dir\\\\\"\r\n"
      "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
      "@=\"default\"\r\n"
      "\"Num\"=dword:0000002A\r\n"
      "\"Short\"=dword:ff\r\n"
      "\"Bin\"=hex:01,ab,\\\r\n"
      "  ff\r\n"
      "\"Exp\"=hex(2):25,00,54,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
      "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Gone\"=\"x\"\r\n"
      "\"Gone\"=-\r\n"
      "\"Utf8\"=\"\xC3\xA9\"\r\n");
  // The file spells the key SOFTWARE\Q, so this lookup also shows that Child ignores case.
  const Key* k = Path(*t, {u"software", u"q"});
  ASSERT_NE(k, nullptr);
  // The types are the registry's own numbers: 1 string, 2 expandable string, 3 binary, 4 dword, 7
  // multi-string, 11 qword. The digits in hex(b) are hexadecimal, hence 11. A dword is stored low
  // byte first, so 0000002A becomes 2A 00 00 00.
  struct Expect {
    std::u16string name;
    uint32_t type;
    std::vector<uint8_t> data;
  } const expected[] = {
      {u"Str", 1, Utf16(u"C:\\dir\\")},
      {u"Quote", 1, Utf16(u"say \"hi\"")},
      {u"", 1, Utf16(u"default")},
      {u"Num", 4, {0x2A, 0, 0, 0}},
      {u"Short", 4, {0xFF, 0, 0, 0}},
      {u"Bin", 3, {0x01, 0xAB, 0xFF}},
      {u"Exp", 2, {0x25, 0, 0x54, 0, 0, 0}},
      {u"Multi", 7, {0x61, 0, 0, 0, 0, 0}},
      {u"Q", 11, {1, 0, 0, 0, 0, 0, 0, 0}},
      {u"Empty", 3, {}},
      {u"Utf8", 1, Utf16(u"\u00e9")},
  };
  // "Gone" is set and then removed by its "=-" line, so eleven values remain, in file order. The
  // assertion must stop the test on a mismatch, because the loop indexes both lists with the same
  // i.
  ASSERT_EQ(k->values.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < k->values.size(); ++i) {
    EXPECT_TRUE(k->values[i].name == expected[i].name) << i;
    EXPECT_EQ(k->values[i].type, expected[i].type) << i;
    EXPECT_EQ(k->values[i].data, expected[i].data) << i;
  }
}

TEST(RegistryParseTest, MalformedLinesAreSkipped) {
  // Values that follow a header the parser refuses must not fall into the key opened before it. If
  // they did, "InUnknownRoot" or "InEmptyComponent" would turn up in A and the count of one below
  // would fail. The same goes for the value after the [-...] line.
  auto t = Parse(
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Good\"=dword:1\n"
      "\"TooLong\"=dword:123456789\n"
      "\"NotHex\"=dword:12g4\n"
      "\"Unterminated\"=\"abc\n"
      "\"BadHex\"=hex:1,zz\n"
      "\"NoEquals\" dword:1\n"
      "\"Odd\"=something\n"
      "junk line\n"
      "[HKEY_NOWHERE\\B]\n"
      "\"InUnknownRoot\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\C\\\\D]\n"
      "\"InEmptyComponent\"=dword:1\n"
      "[-HKEY_LOCAL_MACHINE\\A]\n"
      "\"InDeletedKey\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Good\"=dword:2\n");
  const Key* a = Path(*t, {u"A"});
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->values.size(), 1u);
  EXPECT_EQ(a->values[0].data, (std::vector<uint8_t>{2, 0, 0, 0})) << "a later value replaces an earlier one";
  // C itself is absent, so a path with an empty component is refused as a whole and leaves no key
  // for its valid first part.
  EXPECT_EQ(Path(*t, {u"C"}), nullptr);
}

TEST(RegistryParseTest, Utf16FileWithByteOrderMark) {
  std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K\u00e9y]\r\n\"V\"=\"\u20ac\"\r\n";
  // FF FE is the UTF-16 little-endian byte order mark and agrees with the byte order that Utf16
  // writes for the body.
  std::vector<uint8_t> bytes = {0xFF, 0xFE};
  std::vector<uint8_t> body = Utf16(text, false);
  bytes.insert(bytes.end(), body.begin(), body.end());
  auto t = pal::reg::Parse(bytes.data(), bytes.size());
  const Key* k = Path(*t, {u"K\u00e9y"});
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->values.size(), 1u);
  EXPECT_EQ(k->values[0].data, Utf16(u"\u20ac"));
}

TEST(RegistryParseTest, HostileInputNeverFails) {
  // The first input holds NUL bytes, so its length is given; a plain literal would end at the
  // first of them.
  const std::string inputs[] = {
      std::string("\0\0\0\xff\xfe[", 6),
      "\\\n\\\n\\\n\\",
      "[HKEY_LOCAL_MACHINE\\" + std::string(300, 'k') + "]\n\"v\"=dword:1\n",
      "[HKEY_LOCAL_MACHINE]\n@=dword:1\n\"\"=hex(ffffffff):00\n\"x\"=hex(123456789):00\n",
      "[",
      std::string(10000, '['),
      "\xFF\xFE\x00",
  };
  for (const std::string& in : inputs) {
    // The only demand is that a tree comes back. Which keys or values survive from these inputs is
    // left open.
    auto t = pal::reg::Parse(in.data(), in.size());
    EXPECT_NE(t, nullptr);
  }
  // A null pointer gives a tree too, even with a length that is not zero.
  EXPECT_NE(pal::reg::Parse(nullptr, 10), nullptr);
}

// SetUp stores the Tracing key in both the 64-bit and the 32-bit view with different numbers, 1
// and 2, so a DoTrace value tells which view a handle reads. Beta is written before alpha so that
// a sorted enumeration differs from file order.
class RegistryApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_.Set(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
        "\"DoTrace\"=dword:00000001\r\n"
        "\"FileName\"=\"/tmp/x.trc3\"\r\n"
        "\"Zeta\"=hex:00\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Products\\Beta]\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Products\\alpha]\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Quenvora\\Tracing]\r\n"
        "\"DoTrace\"=dword:00000002\r\n");
  }
  // A failed open is recorded without ending the test, so the caller may get null back. The caller
  // closes the key.
  HKEY Open(const char16_t* path, DWORD access = KEY_READ) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key), ERROR_SUCCESS);
    return key;
  }
  // The size goes in as the capacity of v, four bytes. A missing value or another type is recorded
  // as a failure, and v is still returned.
  DWORD Dword(HKEY key, const char16_t* name) {
    DWORD v = 0, type = 0, size = 4;
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    return v;
  }
  qvtest::Registry registry_;
};

TEST_F(RegistryApiTest, OpenIsCaseInsensitiveAndHasTwoViews) {
  HKEY k64 = Open(u"software\\QUENVORA\\tracing");
  // The 32-bit flag sends this path to SOFTWARE\WOW6432Node\Quenvora\Tracing, where DoTrace is 2.
  HKEY k32 = Open(u"SOFTWARE\\Quenvora\\Tracing", KEY_READ | KEY_WOW64_32KEY);
  EXPECT_EQ(Dword(k64, u"dotrace"), 1u);
  EXPECT_EQ(Dword(k32, u"DoTrace"), 2u);
  RegCloseKey(k64);
  RegCloseKey(k32);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // This key exists as the parent of the fixture's keys, so the refusal comes from the access
  // asked for and not from the path.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quenvora", 0, KEY_SET_VALUE, &key), ERROR_ACCESS_DENIED)
      << "the registry here is read only";
}

TEST_F(RegistryApiTest, QueryReportsSizesTypesAndTooSmallBuffers) {
  HKEY key = Open(u"SOFTWARE\\Quenvora\\Tracing");
  DWORD type = 0, size = 0;
  // A null buffer asks for the type and size alone. Sizes are in bytes, so the wide form of the
  // file name needs 12 * 2 = 24.
  EXPECT_EQ(RegQueryValueExW(key, u"FileName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 24u);  // 11 characters and the NUL
  WCHAR small[4];
  size = sizeof small;
  // Four wide characters are 8 bytes, too few for 24. The size still comes back as the full need,
  // so a caller can allocate and try again.
  EXPECT_EQ(RegQueryValueExW(key, u"FileName", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 24u);
  char narrow[32] = {};
  size = sizeof narrow;
  // The narrow form reports the size after conversion: 11 characters and the NUL, 12 bytes.
  EXPECT_EQ(RegQueryValueExA(key, "FileName", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size), ERROR_SUCCESS);
  EXPECT_STREQ(narrow, "/tmp/x.trc3");
  EXPECT_EQ(size, 12u);
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size pointer is refused, because its capacity would be unknown.
  EXPECT_EQ(RegQueryValueExW(key, u"DoTrace", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(RegistryApiTest, EnumerationOfValuesAndSubkeys) {
  HKEY key = Open(u"SOFTWARE\\Quenvora\\Tracing");
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[260];
    // The size is capacity on the way in and name length, without the NUL, on the way out. It has
    // to be set anew for each index, or a long name after a short one would not fit.
    DWORD size = 260;
    LSTATUS rc = RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, qvtest::Wide(qvtest::Narrow(name)).size());
    names.push_back(qvtest::Narrow(name));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DoTrace", "FileName", "Zeta"}));
  WCHAR tiny[3];
  DWORD size = 3;
  // Index 1 is FileName, eight characters, which cannot fit in three.
  EXPECT_EQ(RegEnumValueW(key, 1, tiny, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  HKEY sub = nullptr;
  ASSERT_EQ(RegOpenKeyExW(key, u"Components", 0, KEY_READ, &sub), ERROR_SUCCESS);
  WCHAR name[260];
  size = 260;
  EXPECT_EQ(RegEnumValueW(sub, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(sub);
  RegCloseKey(key);

  HKEY products = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quenvora\\Products", 0, KEY_READ, &products), ERROR_SUCCESS);
  char sk[260];
  // The file lists Beta first, and byte order would also put "B" before "a", so getting alpha at
  // index 0 shows a sort that ignores case.
  ASSERT_EQ(RegEnumKeyA(products, 0, sk, sizeof sk), ERROR_SUCCESS);
  EXPECT_STREQ(sk, "alpha");  // sorted without regard to case
  ASSERT_EQ(RegEnumKeyA(products, 1, sk, sizeof sk), ERROR_SUCCESS);
  EXPECT_STREQ(sk, "Beta");
  EXPECT_EQ(RegEnumKeyA(products, 2, sk, sizeof sk), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyA(products, 0, sk, 3), ERROR_MORE_DATA);
  RegCloseKey(products);
}

TEST_F(RegistryApiTest, EachOpenReadsTheFileAgainAndStaleKeysAreRefused) {
  HKEY before = Open(u"SOFTWARE\\Quenvora\\Tracing");
  // Replaces the text while one key is still open, so the two handles must answer from different
  // contents.
  registry_.Set("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n\"DoTrace\"=dword:00000007\r\n");
  HKEY after = Open(u"SOFTWARE\\Quenvora\\Tracing");
  EXPECT_EQ(Dword(before, u"DoTrace"), 1u) << "an open key keeps what the file said at its open";
  EXPECT_EQ(Dword(after, u"DoTrace"), 7u);
  EXPECT_EQ(RegCloseKey(before), ERROR_SUCCESS);
  // A second close must be recognised as stale and return an error, as must the query below.
  EXPECT_EQ(RegCloseKey(before), ERROR_INVALID_HANDLE);
  DWORD v, size = 4;
  EXPECT_EQ(RegQueryValueExW(before, u"DoTrace", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_INVALID_HANDLE);
  RegCloseKey(after);
  // A predefined root can be closed with success although no open call produced it.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST(RegistryFileTest, MissingFileIsAnEmptyRegistry) {
  qvtest::TempDir dir;
  // The named file is never created. Opening a key then reports it as not found and enumerating
  // the root ends at once, so callers need no special case for a missing file.
  qvtest::RegistryEnv env(dir.File("none.reg"));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  char sk[16];
  EXPECT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 0, sk, sizeof sk), ERROR_NO_MORE_ITEMS);
}

}  // namespace
