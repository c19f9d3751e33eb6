// The trace file header: every line in order with CR LF, the product, installation and OS
// lines, and the line limits.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "trace/header.h"
#include "trace_test_support.h"

namespace {

using QVTraceNS::CHeaderText;
using qvtest::TraceTest;

// The tests install registry text, let the library build its header in a CHeaderText and compare
// the result line by line. Lines splits that text at CR LF and drops the line ends; a last piece
// without one is kept with a mark, so that it cannot match an expected line. Whole headers are
// checked for order, while the product, installation and OS lines have tables of cases. Those
// tables rely on fixed positions in the header: index 7 for the first product line and, with no
// products, index 8 for the installation line.
std::vector<std::string> Lines(const CHeaderText& text) {
  std::string s(text.data(), text.size());
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t end = s.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF>" + s.substr(pos));
      break;
    }
    lines.push_back(s.substr(pos, end - pos));
    // Steps over both characters of the line end, so a final CR LF adds no empty entry.
    pos = end + 2;
  }
  return lines;
}

std::vector<std::string> Header() {
  CHeaderText text;
  QVTraceNS::BuildTraceHeader(text);
  return Lines(text);
}

TEST_F(TraceTest, HeaderHasEveryLineInOrder) {
  // With no keys at all, the header falls back to its lines for no products and a network
  // installation.
  registry_.Set("");
  struct utsname uts;
  ASSERT_EQ(uname(&uts), 0);
  unsigned major = 0, minor = 0;
  sscanf(uts.release, "%u.%u", &major, &minor);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string machine(host, strcspn(host, "."));

  // The date line is a constant, so it can match only while the tests run with a fixed clock. The
  // OS lines are built from uname, because the kernel is reported as a platform with no Windows
  // name and its release takes the place of the service pack.
  std::vector<std::string> expected = {
      "trace3",
      std::string("Compiled: ") + __DATE__ + " " + __TIME__,
      "OS: UNKNOWN OS(Major:" + std::to_string(major) + " Minor:" + std::to_string(minor) + ")",
      std::string("ServicePack: ") + uts.sysname + " " + uts.release,
      "Machine name: " + machine,
      "Trace Ver: 3.0.1",
      "FileVersion: UNKNOWN",  // Version.dll does not exist on Linux
      "No Kovirel products found",
      "installation: NETWORK",
      "03/07/2024 14:05:09.045",
      ".",
  };
  std::vector<std::string> lines = Header();
  // Must end the test on a mismatch, since the loop reads both lists at the same index.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The compiler's date and time have fixed widths, 11 and 8, so the line has 10 + 11 + 1 + 8 =
    // 30 characters whenever the library was built.
    if (i == 1) {
      // This file and the tracing library may be built at other seconds: check the form.
      EXPECT_EQ(lines[i].size(), expected[i].size()) << lines[i];
      EXPECT_EQ(lines[i].substr(0, 10), "Compiled: ");
      continue;
    }
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST_F(TraceTest, HeaderHasNoNulAndEndsWithTheDotLine) {
  registry_.Set("");
  CHeaderText text;
  QVTraceNS::BuildTraceHeader(text);
  std::string s(text.data(), text.size());
  // The parts are formatted as C strings, and none of their terminators may end up in the file.
  EXPECT_EQ(s.find('\0'), std::string::npos);
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s.substr(s.size() - 5), "\r\n.\r\n");
  EXPECT_EQ(s.substr(0, 8), "trace3\r\n");
}

// The name becomes part of the test's name, the registry text is installed before the call, and
// the lines are expected without their CR LF.
struct ProductCase {
  const char* name;
  std::string registry;
  std::vector<std::string> lines;
};

class ProductLinesTest : public TraceTest, public ::testing::WithParamInterface<ProductCase> {};

// The bare key, for the cases where it exists but has no subkeys.
const std::string kProducts = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Products]\r\n";
// Each product is a subkey of its own. The parent needs no section, because a path in a header
// brings its parents with it.
std::string Product(const std::string& name, const std::string& values) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Products\\" + name + "]\r\n" + values;
}

TEST_P(ProductLinesTest, OneLinePerProduct) {
  registry_.Set(GetParam().registry);
  CHeaderText text;
  // The count must equal the lines written, so it is 0 when there are none. The line that says no
  // products were found is not written here but by BuildTraceHeader.
  DWORD count = QVTraceNS::WriteProductLines(text);
  EXPECT_EQ(Lines(text), GetParam().lines);
  EXPECT_EQ(count, GetParam().lines.size());
}

const std::string kLongName(250, 'p');

// The errors are Windows codes: 0x2 is a value not found, 0xEA is more data than the buffer holds.
// A product whose version cannot be read still gets its line. The hex value 33,2e,31 carries no
// NUL, so the text "3.1" has to end at the size of the data.
INSTANTIATE_TEST_SUITE_P(
    Products, ProductLinesTest,
    ::testing::Values(
        ProductCase{"NoKey", "", {}},
        ProductCase{"KeyWithoutSubkeys", kProducts, {}},
        ProductCase{"SortedByName",
                    Product("Reader", "\"Version\"=\"2.4.0.15\"\r\n") + Product("Kit", "\"Version\"=\"1.0\"\r\n"),
                    {"Product: Kit; Version: 1.0", "Product: Reader; Version: 2.4.0.15"}},
        ProductCase{"MissingVersion", Product("Reader", "\"Other\"=\"x\"\r\n"), {"Product: Reader; Version: ERROR(0x2)"}},
        ProductCase{"VersionLongerThan260Bytes", Product("Reader", "\"Version\"=\"" + std::string(300, 'v') + "\"\r\n"),
                    {"Product: Reader; Version: ERROR(0xEA)"}},
        ProductCase{"VersionOfOtherTypeTakenAsBytes", Product("Reader", "\"Version\"=hex:33,2e,31\r\n"), {"Product: Reader; Version: 3.1"}},
        // 9 + 250 + 11 + 3 + 2 = 275 characters: cut to 258 and CR LF.
        ProductCase{"LongLineIsCut", Product(kLongName, "\"Version\"=\"1.2\"\r\n"),
                    {("Product: " + kLongName + "; Version: 1.2").substr(0, 258)}}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

// An existing key without subkeys must read like a missing one.
TEST_F(TraceTest, HeaderNamesNoProductsWhenTheKeyHasNone) {
  registry_.Set(kProducts);
  std::vector<std::string> lines = Header();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[7], "No Kovirel products found");
}

// The line is the one expected at index 8, without its CR LF.
struct InstallationCase {
  const char* name;
  std::string registry;
  const char* line;
};

class InstallationLineTest : public TraceTest, public ::testing::WithParamInterface<InstallationCase> {};

TEST_P(InstallationLineTest, LocalOnlyForADwordOfZero) {
  registry_.Set(GetParam().registry);
  std::vector<std::string> lines = Header();
  // Guards the index below: a shorter header would otherwise be read past its end.
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8], GetParam().line);
}

const std::string kPolicy = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Quenvora]\r\n";

// LOCAL takes a dword of 0 in the 64-bit view. A missing key or value, a 1, the string "0" and a
// zero found only under WOW6432Node all give NETWORK.
INSTANTIATE_TEST_SUITE_P(
    Installation, InstallationLineTest,
    ::testing::Values(
        InstallationCase{"NoPolicyKey", "", "installation: NETWORK"},
        InstallationCase{"NoValue", kPolicy, "installation: NETWORK"},
        InstallationCase{"Zero", kPolicy + "\"NetworkSupport\"=dword:00000000\r\n", "installation: LOCAL"},
        InstallationCase{"One", kPolicy + "\"NetworkSupport\"=dword:00000001\r\n", "installation: NETWORK"},
        InstallationCase{"StringZero", kPolicy + "\"NetworkSupport\"=\"0\"\r\n", "installation: NETWORK"},
        InstallationCase{"Only32BitView",
                         "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Policies\\Quenvora]\r\n\"NetworkSupport\"=dword:0\r\n",
                         "installation: NETWORK"}),
    [](const ::testing::TestParamInfo<InstallationCase>& info) { return std::string(info.param.name); });

TEST(OsLineTest, WindowsVersionsAndOthers) {
  // Platform 2 is Windows NT, product 1 a workstation and 3 a server. In these rows the product
  // decides only for 6.0, Vista or Server2008. A known version number on another platform, such as
  // 6.1 on platform 1, still gives the unknown line, as do 6.2, 6.3 and 10.0.
  struct Case {
    DWORD platform, major, minor;
    BYTE product;
    const char* line;
  } const cases[] = {
      {2, 6, 1, 1, "OS: Windows7\r\n"},
      {2, 6, 1, 3, "OS: Windows7\r\n"},  // a server that reports 6.1
      {2, 6, 0, 3, "OS: Server2008\r\n"},
      {2, 6, 0, 1, "OS: WindowsVista\r\n"},
      {2, 5, 1, 1, "OS: WindowsXP\r\n"},
      {2, 5, 2, 1, "OS: Server2003\r\n"},
      {2, 5, 0, 1, "OS: Windows2000\r\n"},
      {2, 6, 2, 1, "OS: UNKNOWN OS(Major:6 Minor:2)\r\n"},
      {2, 6, 3, 1, "OS: UNKNOWN OS(Major:6 Minor:3)\r\n"},
      {2, 10, 0, 1, "OS: UNKNOWN OS(Major:10 Minor:0)\r\n"},
      {1, 6, 1, 1, "OS: UNKNOWN OS(Major:6 Minor:1)\r\n"},
      {0, 0, 0, 0, "OS: UNKNOWN OS(Major:0 Minor:0)\r\n"},
  };
  for (const Case& c : cases) {
    char line[261];
    QVTraceNS::FormatOsLine(c.platform, c.major, c.minor, c.product, line, sizeof line);
    EXPECT_STREQ(line, c.line) << c.platform << " " << c.major << "." << c.minor;
  }
}

TEST(HeaderLineTest, LinesThatDoNotFitKeep258CharactersAndCrLf) {
  // The limit counts the NUL, so 261 takes a line of 260. A line that is cut comes out as 258 + 2
  // = 260 characters for both limits, which with 260 is one more than the longest line that fits
  // uncut.
  struct Case {
    size_t limit;
    size_t body;  // characters before the CR LF
    size_t out;   // characters of the written line, CR LF included
  } const cases[] = {
      {261, 258, 260},  // fits: 260
      {261, 259, 260},  // 261 needed: cut
      {261, 400, 260},
      {260, 257, 259},  // fits: 259
      {260, 258, 260},  // 260 needed with room for 259: cut to 258 and CR LF
  };
  for (const Case& c : cases) {
    CHeaderText text;
    std::string body(c.body, 'x');
    // A different first character shows that a cut keeps the start of the line and drops its end.
    body[0] = 'A';
    text.Line(c.limit, "%s\r\n", body.c_str());
    std::string s(text.data(), text.size());
    // Has to stop the test on a wrong size, because the substr calls below count back from the
    // end.
    ASSERT_EQ(s.size(), c.out) << c.limit << "/" << c.body;
    EXPECT_EQ(s.substr(s.size() - 2), "\r\n");
    EXPECT_EQ(s.substr(0, s.size() - 2), body.substr(0, s.size() - 2));
  }
}

}  // namespace
