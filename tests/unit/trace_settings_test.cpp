// The trace settings: the settings word from the five switches, the verbosity and the
// component filter, and when the registry is read again.
#include <gtest/gtest.h>

#include "trace/settings.h"
#include "trace/state.h"
#include "trace_test_support.h"

namespace {

using qvtest::TraceTest;

// Checks how registry values turn into the settings word, the verbosity and the component flag,
// and when a refresh looks at the registry again. A test writes registry text, calls
// RefreshTraceSettings and reads the result from the shared trace state through these three
// helpers. Writing the registry alone changes nothing: the first refresh reads at once, and later
// ones read after more than 30000 ms on the test's tick counter. Verbosity and filter are taken up
// when a read finds a different word, so tests that change them later also change a switch or
// remove the key.
DWORD Word() { return QVTraceNS::TraceState().SettingsWord(); }
LONG Verbosity() { return QVTraceNS::TraceState().Verbosity(); }
bool ComponentEnabled() { return QVTraceNS::TraceState().ComponentEnabled(); }

// Registry text is built by appending value lines to this header. Lines end in CRLF, and another
// key header may follow the values.
const char kTracing[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n";

// The registry text is held as a bare pointer. The rows point into namespace-scope strings, which
// outlive the tests; a temporary string's c_str() would dangle.
struct WordCase {
  const char* name;
  const char* registry;  // file content after the regedit header
  DWORD word;
};

class SettingsWordTest : public TraceTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(SettingsWordTest, FirstRefreshAppliesTheWordOfTheSwitches) {
  registry_.Set(GetParam().registry);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Word(), GetParam().word);
}

std::string Key(const std::string& values) { return std::string(kTracing) + values; }

// The switch sits under a neighbouring key, so a lookup that ignored the key path would wrongly
// find it.
const std::string kNoKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Other]\r\n\"DoTrace\"=dword:00000001\r\n";
const std::string kEmptyKey = Key("");
const std::string kDoTrace = Key("\"DoTrace\"=dword:00000001\r\n");
const std::string kAllOn = Key(
    "\"DoTrace\"=dword:00000001\r\n\"DoLog\"=dword:00000001\r\n\"DoProfiling\"=dword:00000001\r\n");
const std::string kToFile0 = Key("\"DoTrace\"=dword:00000001\r\n\"TraceToFile\"=dword:00000000\r\n");
const std::string kToFile2 = Key("\"DoTrace\"=dword:00000001\r\n\"TraceToFile\"=dword:00000002\r\n");
// A string is no DWORD, so this counts as no value at all and the default, on, applies, although
// the text reads "0".
const std::string kToFileString = Key("\"DoTrace\"=dword:00000001\r\n\"TraceToFile\"=\"0\"\r\n");
const std::string kNewFile0 = Key("\"DoTrace\"=dword:00000001\r\n\"NewFileAlways\"=dword:00000000\r\n");
const std::string kNewFile7 = Key("\"DoTrace\"=dword:00000001\r\n\"NewFileAlways\"=dword:00000007\r\n");
const std::string kDoTraceString = Key("\"DoTrace\"=\"1\"\r\n");
const std::string kDoTraceAllBits = Key("\"DoTrace\"=dword:ffffffff\r\n");
// DoLog is 2 here, which shows that this switch counts as on for a value other than 1.
const std::string kDoTraceZero = Key("\"DoTrace\"=dword:00000000\r\n\"DoLog\"=dword:00000002\r\n");
// A REG_DWORD of five bytes and a REG_QWORD are no 4-byte DWORDs.
const std::string kDoTraceTooLong = Key("\"DoTrace\"=hex(4):01,00,00,00,00\r\n");
const std::string kDoTraceQword = Key("\"DoTrace\"=hex(b):01,00,00,00,00,00,00,00\r\n");
const std::string kDoTraceBinary = Key("\"DoTrace\"=hex:01,00,00,00\r\n");
const std::string kWow32Only =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Quenvora\\Tracing]\r\n\"DoTrace\"=dword:00000001\r\n";
// The two views disagree about DoTrace, so the resulting word tells which one was read.
const std::string kBothViews = Key("\"DoTrace\"=dword:00000000\r\n") +
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Quenvora\\Tracing]\r\n\"DoTrace\"=dword:00000001\r\n";

// The rows fix the bits: DoLog 0x80, DoProfiling 0x40, DoTrace 0x20, NewFileAlways 0x08,
// TraceToFile 0x04. The last two are on by default, so an existing empty key gives 0x0C and
// DoTrace alone gives 0x2C. TraceToFile is cleared by 2 as well as by 0, whereas NewFileAlways
// stays set for 7. Without any key the word is 0, not the defaults.
INSTANTIATE_TEST_SUITE_P(
    Switches, SettingsWordTest,
    ::testing::Values(
        WordCase{"NoTracingKey", kNoKey.c_str(), 0x00},
        WordCase{"EmptyKeyKeepsTheTwoDefaultsThatAreSet", kEmptyKey.c_str(), 0x0C},
        WordCase{"DoTraceOnlyGives0x2C", kDoTrace.c_str(), 0x2C},
        WordCase{"AllSwitchesOn", kAllOn.c_str(), 0xEC},
        WordCase{"TraceToFile0ClearsItsBit", kToFile0.c_str(), 0x28},
        WordCase{"TraceToFile2ClearsItsBit", kToFile2.c_str(), 0x28},
        WordCase{"TraceToFileAsStringSetsItsBit", kToFileString.c_str(), 0x2C},
        WordCase{"NewFileAlways0ClearsItsBit", kNewFile0.c_str(), 0x24},
        WordCase{"NewFileAlwaysNonzeroSetsItsBit", kNewFile7.c_str(), 0x2C},
        WordCase{"DoTraceAsStringDoesNotCount", kDoTraceString.c_str(), 0x0C},
        WordCase{"DoTraceAllBitsCountsAsOn", kDoTraceAllBits.c_str(), 0x2C},
        WordCase{"DoTraceZeroIsOff", kDoTraceZero.c_str(), 0x8C},
        WordCase{"FiveByteDwordDoesNotCount", kDoTraceTooLong.c_str(), 0x0C},
        WordCase{"QwordDoesNotCount", kDoTraceQword.c_str(), 0x0C},
        WordCase{"BinaryDoesNotCount", kDoTraceBinary.c_str(), 0x0C},
        WordCase{"KeyOnlyInThe32BitViewIsUsed", kWow32Only.c_str(), 0x2C},
        WordCase{"The64BitViewWinsWhenBothExist", kBothViews.c_str(), 0x0C}),
    [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.name); });

TEST_F(TraceTest, MissingRegistryFileReadsAsNoKey) {
  // Names a file that was not created. The object lives to the end of the test, so it is in place
  // during the refresh.
  qvtest::RegistryEnv env(registry_.dir().File("does-not-exist.reg"));
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Word(), 0u);
  EXPECT_TRUE(ComponentEnabled());
}

// "-" leaves the subkey out, while an empty string writes the subkey without values. The two are
// separate cases of the filter.
struct FilterCase {
  const char* name;
  std::string components;      // value lines of "Components", or "-" for no subkey
  std::string components_not;  // value lines of "ComponentsNOT", or "-"
  bool enabled;
};

class ComponentFilterTest : public TraceTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ComponentFilterTest, EnabledFlagFollowsTheTable) {
  const FilterCase& c = GetParam();
  std::string text = Key("\"DoTrace\"=dword:00000001\r\n");
  if (c.components != "-") text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n" + c.components;
  if (c.components_not != "-") text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\ComponentsNOT]\r\n" + c.components_not;
  registry_.Set(text);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(ComponentEnabled(), c.enabled);
}

// The default data is zero on purpose: an entry counts by its name, even when its value is 0.
std::string Named(const std::string& name, const std::string& data = "dword:00000000") {
  return "\"" + name + "\"=" + data + "\r\n";
}

std::string Upper(std::string s) {
  // Handles ASCII letters only, where lower and upper case lie 32 apart; digits, dots and
  // underscores stay as they are.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

const std::string kSelf = qvtest::ProgramName();

// A Components key with values decides alone: the program is enabled if listed, ignoring case, and
// disabled otherwise, whatever ComponentsNOT says. ComponentsNOT decides when Components is
// missing. Names must match whole, so a name one character short counts as some other component.
INSTANTIATE_TEST_SUITE_P(
    Filter, ComponentFilterTest,
    ::testing::Values(
        FilterCase{"NoSubkeys", "-", "-", true},
        FilterCase{"EmptySubkeysRestrictNothing", "", "", true},
        FilterCase{"ExcludedByComponentsNOT", "-", Named("other") + Named(kSelf), false},
        FilterCase{"ComponentsNOTListingOthers", "-", Named("other"), true},
        FilterCase{"ListedInComponentsInOtherCaseWinsOverComponentsNOT", Named(Upper(kSelf)), Named(kSelf), true},
        FilterCase{"ComponentsListingOnlyOthers", Named("other"), "-", false},
        FilterCase{"ComponentsListingOthersWhateverComponentsNOTHolds", Named("other"), Named(kSelf), false},
        FilterCase{"ValueDataAndTypeDoNotMatter", Named(kSelf, "\"ignored\"") + Named("x", "hex:01"), "-", true},
        FilterCase{"PrefixOfTheNameIsNoMatch", Named(kSelf.substr(0, kSelf.size() - 1)), "-", false}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// All 32 bits set must come out as -1 and not as 4294967295, because negative values switch off
// scope and message records.
TEST_F(TraceTest, VerbosityIsTakenAsSigned) {
  registry_.Set(Key("\"DoTrace\"=dword:00000001\r\n\"Verbosity\"=dword:ffffffff\r\n"));
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Verbosity(), -1);
}

TEST_F(TraceTest, VerbosityNotCountingIsZero) {
  registry_.Set(Key("\"DoTrace\"=dword:00000001\r\n\"Verbosity\"=dword:00000007\r\n"));
  QVTraceNS::RefreshTraceSettings();
  ASSERT_EQ(Verbosity(), 7);
  qvtest::AdvanceTick(31000);
  // DoLog is added to change the word from 0x2C to 0xAC; with the same word the verbosity would
  // not be read again and would stay 7. The string "9" is then not a DWORD, so the result is 0,
  // neither 9 nor the old 7.
  registry_.Set(Key("\"DoTrace\"=dword:00000001\r\n\"DoLog\"=dword:00000001\r\n\"Verbosity\"=\"9\"\r\n"));
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Verbosity(), 0);
}

// The tracing key switches from on to off between the reads; the word shows which read
// happened.
class RefreshTimingTest : public TraceTest {
 protected:
  // On and Off rewrite just the registry text. Until a refresh really reads it, Traced() keeps
  // giving the earlier answer.
  void On() { registry_.Set(Key("\"DoTrace\"=dword:00000001\r\n")); }
  void Off() { registry_.Set(Key("\"DoTrace\"=dword:00000000\r\n")); }
  bool Traced() { return (Word() & QVTraceNS::kDoTraceBit) != 0; }
};

// The interval must be exceeded, not just reached: refreshes at 10000 and 30000 ms after the read
// keep the old word, and the one at 31000 ms takes the new one.
TEST_F(RefreshTimingTest, ReadsAtMostOnceIn30Seconds) {
  On();
  QVTraceNS::RefreshTraceSettings();
  ASSERT_TRUE(Traced());
  Off();
  qvtest::AdvanceTick(10000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_TRUE(Traced()) << "a scope opened 10 s later reads nothing";
  qvtest::AdvanceTick(20000);  // 30 s after the read: not more than 30000 ms yet
  QVTraceNS::RefreshTraceSettings();
  EXPECT_TRUE(Traced());
  qvtest::AdvanceTick(1000);  // 31 s after the first read
  QVTraceNS::RefreshTraceSettings();
  EXPECT_FALSE(Traced());
}

// Reads happen at 0 and 31000 ms. The refresh at 60000 comes 29000 after the second read and is
// skipped; the one at 62000 comes 31000 after it and reads. Counting from the last change of the
// word, at 0, would already read at 60000.
TEST_F(RefreshTimingTest, IntervalCountsFromTheLastReadNotTheLastApply) {
  On();
  QVTraceNS::RefreshTraceSettings();
  qvtest::AdvanceTick(31000);
  QVTraceNS::RefreshTraceSettings();  // reads, nothing changed
  Off();
  qvtest::AdvanceTick(29000);  // 60 s after the apply, 29 s after the last read
  QVTraceNS::RefreshTraceSettings();
  EXPECT_TRUE(Traced());
  qvtest::AdvanceTick(2000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_FALSE(Traced());
}

struct WrapCase {
  const char* name;
  DWORD first;   // tick of the first read
  DWORD second;  // tick of the next scope open
  bool reads;
};

class RefreshWrapTest : public RefreshTimingTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RefreshWrapTest, ElapsedTimeDecidesAcrossTheWrap) {
  // The tick is set before the first refresh, so that this value is the one remembered as the time
  // of the last read.
  qvtest::SetTick(GetParam().first);
  On();
  QVTraceNS::RefreshTraceSettings();
  ASSERT_TRUE(Traced());
  Off();
  qvtest::SetTick(GetParam().second);
  QVTraceNS::RefreshTraceSettings();
  // The registry says off by now, so tracing is seen as off exactly when the second refresh read
  // it.
  EXPECT_EQ(!Traced(), GetParam().reads);
}

// Unsigned 32-bit subtraction gives the right elapsed time across the wrap. 0x00001000 -
// 0xFFFFF000 is 0x2000, or 8192 ms, so nothing is read; 0x00003930 - 0xFFFFC000 is 0x7930, or
// 31024 ms, so a read is due. The last two rows set the boundary at 30000 against 30001.
INSTANTIATE_TEST_SUITE_P(
    Wrap, RefreshWrapTest,
    ::testing::Values(
        // Read late in the cycle, next scope after the wrap, 131 s later: must read (a
        // "now <= last + 30000" test would wait 49.7 days here).
        WrapCase{"LateReadThenAfterTheWrap", 0xFFFF0000u, 0x00010000u, true},
        WrapCase{"WrapWithin30Seconds", 0xFFFFF000u, 0x00001000u, false},
        WrapCase{"WrapThen31Seconds", 0xFFFFC000u, 0x00003930u, true},
        WrapCase{"TickZeroAtTheFirstRead", 0u, 30001u, true},
        WrapCase{"TickZeroThenWithin30Seconds", 0u, 30000u, false}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

TEST_F(RefreshTimingTest, FirstScopeOpenReadsEvenAtTickZero) {
  // With a last-read tick that starts at 0, the elapsed time would be 0 and the read would be
  // skipped. The first read therefore cannot depend on elapsed time alone.
  qvtest::SetTick(0);
  On();
  QVTraceNS::RefreshTraceSettings();
  EXPECT_TRUE(Traced());
}

TEST_F(TraceTest, VerbosityAndFilterAreReadOnlyWhenTheWordChanges) {
  std::string base = "\"DoTrace\"=dword:00000001\r\n";
  registry_.Set(Key(base + "\"Verbosity\"=dword:00000005\r\n"));
  QVTraceNS::RefreshTraceSettings();
  ASSERT_EQ(Verbosity(), 5);

  // Verbosity and filter change, the switches do not: nothing is re-read.
  registry_.Set(Key(base + "\"Verbosity\"=dword:ffffffff\r\n") +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n\"other\"=dword:0\r\n");
  // The interval has passed, so this refresh does read the switches. The word is still 0x2C, so
  // verbosity 5 and the enabled flag stay, although the registry now says otherwise.
  qvtest::AdvanceTick(31000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Verbosity(), 5);
  EXPECT_TRUE(ComponentEnabled());

  // DoLog changes its effect: now both are read, but only at the next read 30 s on.
  registry_.Set(Key(base + "\"DoLog\"=dword:00000001\r\n\"Verbosity\"=dword:ffffffff\r\n") +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\Components]\r\n\"other\"=dword:0\r\n");
  // The previous refresh restarted the interval even though it changed nothing. 10000 ms is too
  // early; with 21000 more it is 31000, and the word becomes 0xAC.
  qvtest::AdvanceTick(10000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Verbosity(), 5);
  qvtest::AdvanceTick(21000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Verbosity(), -1);
  EXPECT_FALSE(ComponentEnabled());
}

TEST_F(TraceTest, LosingTheKeyTurnsTracingOffKeepsVerbosityAndEnablesTheComponent) {
  registry_.Set(Key("\"DoTrace\"=dword:00000001\r\n\"Verbosity\"=dword:00000003\r\n") +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing\\ComponentsNOT]\r\n" + Named(kSelf));
  QVTraceNS::RefreshTraceSettings();
  ASSERT_FALSE(ComponentEnabled());
  // Leaves no tracing key at all. The word drops to 0 and the filter is lifted, but the verbosity
  // keeps 3; contrast a key whose Verbosity does not count, which resets it to 0.
  registry_.Set("");
  qvtest::AdvanceTick(31000);
  QVTraceNS::RefreshTraceSettings();
  EXPECT_EQ(Word(), 0u);
  EXPECT_EQ(Verbosity(), 3);
  EXPECT_TRUE(ComponentEnabled());
}

TEST(ComponentNameTest, IsTheModuleFileNameWithoutDirectoryAndLastExtension) {
  // Without a module handle the tracing code names the executable, as the module would
  // name libqvkovirel_jni.so.
  WCHAR name[256];
  QVTraceNS::GetComponentName(name);
  EXPECT_EQ(qvtest::Narrow(name), kSelf);
}

}  // namespace
