// The Qvfpdd natives in a real JVM over the stand-in reader library: what the library receives
// (records byte for byte), what Java gets back (crossed codes and holders, texts, sizes), the
// status paths of each native, argument refusals, size negotiation, COM pairing, and a
// capture ended by a cancel from a second thread. Each test runs in its own process.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <functional>
#include <thread>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "kit/qvfpdd_api.h"
#include "reader_support.h"

using namespace qvtest;
using namespace readertest;

namespace {

using When = KitControl::When;

// Every case here needs the full stand-in first on LD_LIBRARY_PATH (reader.cmake registers
// the program so): each fixture checks it first.
using FullStandIn = FullStandInTest;
using ReaderCapabilities = FullStandIn;
using ReaderCapture = FullStandIn;
using ReaderControl = FullStandIn;
using ReaderOpen = FullStandIn;
using ReaderParameters = FullStandIn;
using ReaderQuery = FullStandIn;
using ReaderRecords = FullStandIn;
using ReaderStatus = FullStandIn;

// ---- enumeration -------------------------------------------------------------------------

struct Enumeration {
  // Carries two values through one holder: the capacity goes in before the query, and the number
  // of readers present comes out after it.
  jobject count;
  // The suffixes are byte offsets in a reader's record: each holder takes the word found there.
  jobjectArray descriptions, codes_1448, codes_1444;
  // `arrays` sets the array lengths apart from the capacity, and its default of -1 makes them
  // equal. The code holders start at -1, so one the native never wrote can be told from one that
  // received a code.
  explicit Enumeration(int capacity, int arrays = -1)
      : count(NewIntHolder(capacity)),
        descriptions(NewDescriptions(arrays < 0 ? capacity : arrays)),
        codes_1448(NewIntHolders(arrays < 0 ? capacity : arrays, -1)),
        codes_1444(NewIntHolders(arrays < 0 ? capacity : arrays, -1)) {}
  // The argument order matters: the word at 1448 comes before the word at 1444. Swapping the two
  // here would make the crossed-code checks fail.
  jint Query() { return QueryDevices(count, descriptions, codes_1448, codes_1444); }
  jobject Description(int i) { return Element(descriptions, i); }
  // A null name reads as the text "<null>", which the tests use to recognise a description that
  // was left alone.
  std::u16string Name(int i) { return StringField(Description(i), "name"); }
};

// Checks both directions of one query: every value in the first description against the configured
// record, then the bytes the library was handed. The values differ from each other, so two swapped
// fields would show.
TEST_F(ReaderQuery, FillsEachDescriptionFromItsRecordWithTheCodesCrossed) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  Enumeration e(2);
  ASSERT_EQ(e.Query(), kOk);
  EXPECT_EQ(GetInt(e.count, "value"), 2);

  jobject a = e.Description(0);
  EXPECT_EQ(StringField(a, "name"), u"Reader A");
  EXPECT_EQ(StringField(a, "serial_number"), u"SER-A");
  jobject id = GetObject(a, "id", "Lcom/quenvora/kovirel/Reader$Id;");
  // 0xFFFE has its top bit set. Sign extension from 16 bits would give -2, while zero extension
  // gives 65534.
  EXPECT_EQ(GetInt(id, "vendor_id"), 0xFFFE) << "16-bit ids arrive zero-extended";
  EXPECT_EQ(GetInt(id, "product_id"), 0x8001);
  EXPECT_EQ(StringField(id, "vendor_name"), u"Vendor A");
  EXPECT_EQ(StringField(id, "product_name"), u"Product A");
  jobject version = GetObject(a, "version", "Lcom/quenvora/kovirel/Reader$Version;");
  EXPECT_EQ(GetInt(version, "bcd_revision"), 0x0789);
  const char kInfo[] = "Lcom/quenvora/kovirel/Reader$VersionInfo;";
  jobject hw = GetObject(version, "hardware_version", kInfo);
  jobject fw = GetObject(version, "firmware_version", kInfo);
  EXPECT_EQ(GetInt(hw, "major"), 1);
  EXPECT_EQ(GetInt(hw, "minor"), 2);
  EXPECT_EQ(GetInt(hw, "maintenance"), 3);
  EXPECT_EQ(GetInt(fw, "major"), 4);
  EXPECT_EQ(GetInt(fw, "minor"), 5);
  EXPECT_EQ(GetInt(fw, "maintenance"), 6);
  // The third argument takes the word at offset 1448, the fourth the word at 1444.
  EXPECT_EQ(GetInt(Element(e.codes_1448, 0), "value"), 1448);
  EXPECT_EQ(GetInt(Element(e.codes_1444, 0), "value"), 1444);
  EXPECT_EQ(GetInt(Element(e.codes_1448, 1), "value"), 7);
  // 0x80000000 does not fit a positive jint, so the cast turns it into INT_MIN; the holder must
  // show that same bit pattern, neither clamped nor widened.
  EXPECT_EQ(GetInt(Element(e.codes_1444, 1), "value"), static_cast<jint>(0x80000000u)) << "bit for bit";
  EXPECT_EQ(e.Name(1), u"Reader B");

  // The library got two zeroed records carrying only their size.
  const KitControl& k = kit->base();
  // Call index -1 picks the latest call; an index from 0 up counts from the first one recorded.
  EXPECT_EQ(k.Arg("qvfpdd_query_devices", -1, 0), 2u);
  // The 0xAA fill makes a byte that was not copied differ from the zero expected there.
  std::vector<uint8_t> got(2 * 1452, 0xAA);
  ASSERT_EQ(k.Blob("qvfpdd_query_devices", -1, 0, got.data(), got.size()), 2 * 1452);
  std::vector<uint8_t> expected(2 * 1452, 0);
  // 1452 is 0x05AC, so each record opens with the bytes AC 05 00 00, the little-endian size, and
  // the other 1448 bytes are zero. The second record starts at 1452.
  for (int i = 0; i < 2; ++i) {
    expected[i * 1452] = 1452 & 0xFF;
    expected[i * 1452 + 1] = 1452 >> 8;
  }
  EXPECT_EQ(got, expected);
}

// The count holder reports the total even when not everything fits. With five readers, capacity 2
// gives MORE_DATA, two filled descriptions and a count of 5, so a caller can size its arrays and
// ask again.
TEST_F(ReaderQuery, CapacityDecidesWhatIsFilledAndTheCountTellsTheWholeNumber) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  kit->Configure("[reader]\nname = r0\n[reader]\nname = r1\n[reader]\nname = r2\n[reader]\nname = r3\n"
                 "[reader]\nname = r4\n");
  struct Case {
    int capacity;
    jint status;
    int filled;
  };
  // The rows sit on both sides of the real count: nothing, too few, exactly five, and two to
  // spare. The capacity 0 row must stay first, because the check after the loop reads call 0.
  const Case cases[] = {{0, kMoreData, 0}, {2, kMoreData, 2}, {5, kOk, 5}, {7, kOk, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Releases the local references of each row, so they do not pile up across the loop.
    LocalFrame frame;
    Enumeration e(c.capacity);
    EXPECT_EQ(e.Query(), c.status);
    EXPECT_EQ(GetInt(e.count, "value"), 5);
    for (int i = 0; i < c.capacity; ++i) {
      if (i < c.filled) {
        // The expected name is built from a single digit, which holds as long as the reader
        // numbers stay below ten.
        EXPECT_EQ(e.Name(i), u"r" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
      } else {
        EXPECT_EQ(e.Name(i), u"<null>") << "a description beyond the count stays as it was";
        EXPECT_EQ(GetInt(Element(e.codes_1448, i), "value"), -1);
      }
    }
  }
  // Starts at 1, so the 0 checked below has to come from the recorded argument and not from the
  // initial value.
  uint64_t records = 1;
  ASSERT_TRUE(kit->base().HasArg("qvfpdd_query_devices", 0, 1, &records));
  EXPECT_EQ(records, 0u) << "capacity 0 passes no records";
}

// Reader counts about and past the 32 local references a native holds unasked: the frame
// the enumeration asks for holds every reference it makes (the harness fails on any
// -Xcheck:jni warning).
TEST_F(ReaderQuery, EveryReaderCountStaysWithinTheLocalFrameItAskedFor) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  // 16 readers already need more than 32 references if a few are held for each reader, 33 passes
  // the limit with one per reader, and 200 is far beyond it.
  for (int n : {1, 2, 3, 16, 33, 200}) {
    SCOPED_TRACE(n);
    std::string config;
    for (int i = 0; i < n; ++i) config += "[reader]\nname = r" + std::to_string(i) + "\nserial = S" + std::to_string(i) + "\n";
    kit->Configure(config);
    // The test's own objects need room as well: a description and two code holders per reader,
    // plus what the checks fetch. For 200 readers this reserves 864 references.
    LocalFrame frame(4 * n + 64);  // the harness holds a reference per holder it makes
    Enumeration e(n);
    ASSERT_EQ(e.Query(), kOk);
    EXPECT_EQ(GetInt(e.count, "value"), n);
    // The last reader is the one to check, since a frame that ran short would show at the end of
    // the filling.
    const std::string last = "r" + std::to_string(n - 1);
    EXPECT_EQ(e.Name(n - 1), std::u16string(last.begin(), last.end()));
  }
}

// The capacity says how many records the library may fill, while each Java array bounds only what
// is copied into it. Short arrays are therefore no error: the status stays OK and the count stays
// 2.
TEST_F(ReaderQuery, ArraysShorterThanTheCapacityAreFilledOnlyAsFarAsTheyReach) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  struct Case {
    int descriptions, codes_1448, codes_1444;
  };
  // Each of the three arrays is the short one in turn, and the last row has no elements at all.
  const Case cases[] = {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    LocalFrame frame;
    jobject count = NewIntHolder(2);
    jobjectArray d = NewDescriptions(c.descriptions);
    jobjectArray h1 = NewIntHolders(c.codes_1448, -1);
    jobjectArray h2 = NewIntHolders(c.codes_1444, -1);
    EXPECT_EQ(QueryDevices(count, d, h1, h2), kOk);
    EXPECT_EQ(GetInt(count, "value"), 2);
    // Element 0 exists only when the array is not empty, hence the guard for the last row.
    if (c.descriptions > 0) EXPECT_EQ(StringField(Element(d, 0), "name"), c.codes_1448 && c.codes_1444 ? u"Reader A" : u"<null>");
  }
}

// Follows text from the fixed-size fields of a record into Java strings. A field need not end in a
// NUL, and its bytes need not be valid UTF-8; bytes that cannot be decoded arrive as U+FFFD and
// the text around them is kept.
TEST_F(ReaderQuery, TextsAreCutAtTheirFieldsAndMadeValidForJava) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  struct Case {
    std::string bytes;  // written at the name field's start; the rest of the field stays 0
    std::u16string expected;
  };
  const Case cases[] = {
      {std::string(1023, 'n'), std::u16string(1023, u'n')},  // fills the field but its NUL
      {std::string(1024, 'x'), std::u16string(1024, u'x')},  // no NUL: cut at the field's end
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},       // valid text arrives unchanged
      {"smile \xF0\x9F\x98\x80", u"smile \U0001F600"},        // four-byte UTF-8: a surrogate pair
      {"bad \xFF end", u"bad \uFFFD end"},
      {"stray \x80", u"stray \uFFFD"},
      {"overlong \xC1\xBF", u"overlong \uFFFD\uFFFD"},
      {"nul \xC0\x80 kept", std::u16string(u"nul ") + u'\0' + u" kept"},  // modified UTF-8's own U+0000
      {"half \xED\xA0\xBD pair", u"half \xD83D pair"},  // a lone surrogate is a Java char
  };
  // The overlong row gives two replacements for two bytes: C1 can never start a valid sequence,
  // and the BF after it is then a stray continuation byte. C0 80 is the exception, being the
  // modified UTF-8 form of U+0000.
  for (const Case& c : cases) {
    LocalFrame frame;
    qvfpdd_device_info rec{};
    // Copies the bytes without a terminator. The 1023-byte row still ends in the zero left by the
    // initialiser, while the 1024-byte row fills the field to its last byte.
    memcpy(rec.name, c.bytes.data(), c.bytes.size());
    kit->SetDeviceRecord(0, &rec, sizeof rec);
    // Capacity 1 with two readers configured: the first record is filled and the status is
    // MORE_DATA, which is the expected answer here and not an error.
    Enumeration e(1);
    EXPECT_EQ(e.Query(), kMoreData);
    EXPECT_EQ(e.Name(0), c.expected) << c.bytes.size() << " bytes";
  }
  // A name cut at its field's end in the middle of a character.
  qvfpdd_device_info rec{};
  // The name ends in E2, the first byte of a three-byte character, and the serial number starts
  // with a complete euro sign. The name must give 1023 letters and one replacement, with nothing
  // borrowed from the serial number.
  memset(rec.name, 'a', sizeof rec.name);
  rec.name[1023] = '\xE2';
  memcpy(rec.serial_number, "\xE2\x82\xAC", 3);
  kit->SetDeviceRecord(0, &rec, sizeof rec);
  Enumeration e(1);
  EXPECT_EQ(e.Query(), kMoreData);
  EXPECT_EQ(e.Name(0), std::u16string(1023, u'a') + u"\uFFFD");
  EXPECT_EQ(StringField(e.Description(0), "serial_number"), u"\u20AC") << "the next field is not part of the name";
}

// Each row spoils one part of an otherwise valid set of arguments. A refusal has to come before
// the library call, so the call count must not move.
TEST_F(ReaderQuery, UnusableArgumentsAreRefusedBeforeTheLibraryIsCalled) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  struct Case {
    const char* what;
    // Takes a pointer because some rows replace a whole member of the Enumeration, while others
    // change an object it refers to.
    std::function<void(Enumeration*)> spoil;
  };
  const Case cases[] = {
      {"null count holder", [](Enumeration* e) { e->count = nullptr; }},
      {"count holder without value", [](Enumeration* e) { e->count = NewPlainObject(); }},
      {"count holder with a long value", [](Enumeration* e) { e->count = NewLongHolder(2); }},
      {"null description", [](Enumeration* e) { SetElement(e->descriptions, 1, nullptr); }},
      {"description of another class",
       [](Enumeration* e) {
         // An array of Object accepts elements of any class, where an array of the description
         // type would reject the IntHolder on storing. Element 1 is a proper description, so only
         // element 0 can cause the refusal.
         e->descriptions = NewObjectArray("java/lang/Object", 2);
         SetElement(e->descriptions, 0, NewIntHolder());
         SetElement(e->descriptions, 1, Element(NewDescriptions(1), 0));
       }},
      {"description without id",
       [](Enumeration* e) { SetObject(e->Description(0), "id", "Lcom/quenvora/kovirel/Reader$Id;", nullptr); }},
      {"version without hardware version",
       [](Enumeration* e) {
         // Spoils the second description, two objects deep, so a check that looked only at the
         // first element or only at the top level would miss it.
         jobject v = GetObject(e->Description(1), "version", "Lcom/quenvora/kovirel/Reader$Version;");
         SetObject(v, "hardware_version", "Lcom/quenvora/kovirel/Reader$VersionInfo;", nullptr);
       }},
      {"null code holder", [](Enumeration* e) { SetElement(e->codes_1444, 0, nullptr); }},
      {"code holder without value",
       [](Enumeration* e) {
         // Element 0 is a good holder and element 1 is not, so the check has to go through the
         // whole array.
         e->codes_1448 = NewObjectArray("java/lang/Object", 2);
         SetElement(e->codes_1448, 0, NewIntHolder());
         SetElement(e->codes_1448, 1, NewPlainObject());
       }},
  };
  for (const Case& c : cases) {
    LocalFrame frame;
    Enumeration e(2);
    c.spoil(&e);
    // Taken just before the query, so the comparison covers this row alone.
    const int calls = kit->base().CallCount("qvfpdd_query_devices");
    EXPECT_EQ(e.Query(), kRefused) << c.what;
    EXPECT_EQ(kit->base().CallCount("qvfpdd_query_devices"), calls) << c.what;
  }
}

// Goes through the failures in blocks that share one kit. The capacity is left in the count holder
// on each failing path, so a caller can tell that nothing was reported.
TEST_F(ReaderQuery, StatusPaths) {
  const ReaderKit* kit = nullptr;
  InitAndOpen(&kit);
  const KitControl& k = kit->base();
  {
    // A library error leaves everything as it was.
    k.Script("qvfpdd_query_devices", 0x05BA2999, 9);
    // The script pairs the error with a count of 9. The holder must still read 2, which shows that
    // a count is not taken over from a failed call.
    Enumeration e(2);
    EXPECT_EQ(e.Query(), 0x05BA2999);
    EXPECT_EQ(GetInt(e.count, "value"), 2);
    EXPECT_EQ(e.Name(0), u"<null>");
  }
  {
    // No memory for the records: the library is not called.
    FailAllocation(1);
    const int calls = k.CallCount("qvfpdd_query_devices");
    Enumeration e(2);
    EXPECT_EQ(e.Query(), kNoMemory);
    EXPECT_EQ(k.CallCount("qvfpdd_query_devices"), calls);
    EXPECT_EQ(GetInt(e.count, "value"), 2);
    // Disarms the failing allocation, so the blocks below run with normal memory.
    ResetAllocationSeam();
  }
  for (jint capacity : {-1, 4097}) {
    // A negative capacity is a huge unsigned one; past 4096 readers no block is tried.
    Enumeration e(0);
    // The value is set after construction because the constructor would otherwise use -1 as an
    // array length. As unsigned, -1 is 4294967295, far past the limit, and 4097 is the first
    // capacity past it.
    SetInt(e.count, "value", capacity);
    const int calls = k.CallCount("qvfpdd_query_devices");
    EXPECT_EQ(e.Query(), kNoMemory) << capacity;
    EXPECT_EQ(GetInt(e.count, "value"), capacity);
    EXPECT_EQ(k.CallCount("qvfpdd_query_devices"), calls);
  }
  {
    // One-element arrays are enough, since arrays may be shorter than the capacity; this reaches
    // the limit without making 4096 descriptions and their holders.
    Enumeration e(4096, 1);
    EXPECT_EQ(e.Query(), kOk) << "4096 is still a capacity";
    EXPECT_EQ(k.Arg("qvfpdd_query_devices", -1, 0), 4096u);
  }
}

// ---- open and close ----------------------------------------------------------------------

TEST_F(ReaderOpen, StoresTheHandleWhateverTheStatusAndPassesTheNameAsModifiedUtf8) {
  // Only initialises, with no reader opened, so the first open recorded is the one made by the
  // table.
  ASSERT_EQ(Init(), kOk);
  ReaderKit kit = ReaderKit::Find();
  kit.Configure(kTwoReaders);
  const KitControl& k = kit.base();
  struct Case {
    const char* what;
    const char* name;
    int32_t script_status;  // 0: none
    int64_t script_handle;
    jint status;
    bool handle_set;
    // Compared only when `handle_set` is false, because a real handle has no value known in
    // advance beyond not being 0.
    jlong handle;
  };
  const Case cases[] = {
      {"success", "Reader A", 0, -1, kOk, true, 0},
      {"no such reader: nothing written", "Nobody", 0, -1, kFpNoDevice, false, 0},
      {"failure that leaves a handle", "Reader B", -7, 0x77, -7, false, 0x77},
  };
  for (const Case& c : cases) {
    LocalFrame frame;
    if (c.script_status != 0) k.Script("qvfpdd_open_ext", c.script_status, c.script_handle, When::kAfter);
    // -5 is neither 0 nor a handle used here. For the unknown reader the holder must turn from -5
    // to 0: the native stores its handle variable even though the library wrote nothing to it.
    jobject holder = NewLongHolder(-5);
    EXPECT_EQ(Open(c.name, 1, holder), c.status) << c.what;
    if (c.handle_set) EXPECT_NE(GetLong(holder, "value"), 0) << c.what;
    else EXPECT_EQ(GetLong(holder, "value"), c.handle) << c.what;
    EXPECT_EQ(k.Arg("qvfpdd_open_ext", -1, 1), 1u) << "flags";
    EXPECT_EQ(k.Arg("qvfpdd_open_ext", -1, 3), 0u) << "the handle variable starts at 0";
  }
  // A supplementary character reaches the library in modified UTF-8 (a surrogate pair).
  jobject holder = NewLongHolder();
  JNIEnv* env = Env();
  // The last two units are the surrogate pair of U+1F600. Standard UTF-8 would make four bytes of
  // it, while modified UTF-8 encodes each half in three.
  const jchar chars[] = {u'L', 0xE9, u's', u'e', u'r', u' ', 0xD83D, 0xDE00};
  jstring name = env->NewString(chars, 8);
  // The open fails on its flags, but the name was already passed and recorded, which is all the
  // next checks need.
  EXPECT_EQ(Open(name, -1, holder), kFpInvalid) << "the stand-in knows no such flags";
  EXPECT_EQ(k.Arg("qvfpdd_open_ext", -1, 1), 0xFFFFFFFFu) << "an int reaches the library as its 32 bits";
  char got[64] = {};
  // One byte for L, two for the accented letter, four for "ser" and the space, six for the
  // surrogate pair and one for the NUL make 14.
  ASSERT_EQ(k.Blob("qvfpdd_open_ext", -1, 0, got, sizeof got), 14);
  EXPECT_STREQ(got, "L\xC3\xA9ser \xED\xA0\xBD\xED\xB8\x80");
}

// A refused open must leave no trace: COM is not initialised for it, because no close would follow
// to undo that.
TEST_F(ReaderOpen, NullNameOrUnusableHolderIsRefusedWithoutLibraryOrCom) {
  ASSERT_EQ(Init(), kOk);
  ReaderKit kit = ReaderKit::Find();
  // Read after the init, which initialises COM itself, so only the opens below could change it.
  const long inits = ComInits();
  struct Case {
    const char* what;
    jstring name;
    jobject holder;
  };
  const Case cases[] = {
      {"null name", nullptr, NewLongHolder()},
      {"null holder", NewString("Reader A"), nullptr},
      {"int holder", NewString("Reader A"), NewIntHolder()},
      {"plain object", NewString("Reader A"), NewPlainObject()},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(c.name, 0, c.holder), kRefused) << c.what;
  EXPECT_EQ(kit.base().CallCount("qvfpdd_open_ext"), 0);
  EXPECT_EQ(ComInits(), inits);
}

// Tracks this thread's COM balance step by step. Each open that gets as far as the library adds
// one and each such close takes one away, whatever status they return, so callers must pair them
// by calls made and not by successes.
TEST_F(ReaderOpen, ComIsInitialisedAtEveryOpenAndUndoneAtEveryClose) {
  const int before = ComThreadCount();
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  EXPECT_EQ(ComThreadCount(), before + 2) << "the first init, then the open";
  // One holder serves the failing opens that follow; its value is not looked at.
  jobject holder = NewLongHolder();
  EXPECT_EQ(Open("Nobody", 0, holder), kFpNoDevice);
  EXPECT_EQ(ComThreadCount(), before + 3) << "a failed open initialises COM all the same";
  kit->base().Script("qvfpdd_close", -3);
  EXPECT_EQ(Close(b), -3);
  EXPECT_EQ(ComThreadCount(), before + 2) << "a failed close undoes it all the same";
  // Even a handle that was never opened counts as a close: the balance drops from two above the
  // start to one. This offsets the failed open earlier, leaving the init's own.
  EXPECT_EQ(Close(0x1234), kFpInvalidHandle);
  EXPECT_EQ(ComThreadCount(), before + 1);
  EXPECT_EQ(Exit(), kOk);
  EXPECT_EQ(ComThreadCount(), before + 1) << "the init's COM stays";
  // After the exit neither native reaches the library or COM, so both sides of the pairing are
  // skipped together and the balance holds.
  EXPECT_EQ(Close(0x1234), kNotLoaded);
  EXPECT_EQ(Open("Reader A", 0, holder), kNotLoaded);
  EXPECT_EQ(ComThreadCount(), before + 1) << "no COM call while not loaded";
}

// ---- control, capabilities, status -------------------------------------------------------

TEST_F(ReaderControl, HandleOnlyNativesPassTheHandleAndReturnTheLibraryStatus) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  const KitControl& k = kit->base();
  struct Case {
    // The library function expected to be called, paired with the native that should lead to it.
    const char* fn;
    std::function<jint(jlong)> native;
  };
  const Case cases[] = {
      {"qvfpdd_reset", Reset},          {"qvfpdd_calibrate", Calibrate},    {"qvfpdd_cancel", Cancel},
      {"qvfpdd_start_stream", StartStream}, {"qvfpdd_stop_stream", StopStream}, {"qvfpdd_close", Close},
  };
  for (const Case& c : cases) {
    k.Script(c.fn, -42);
    EXPECT_EQ(c.native(a), -42) << c.fn;
    k.Script(c.fn, 0x05BA0777);
    // The two halves of this handle differ, so one cut to 32 bits would arrive as 0x55667788 and
    // fail the check below.
    EXPECT_EQ(c.native(0x1122334455667788), 0x05BA0777) << c.fn;
    EXPECT_EQ(k.Arg(c.fn, -1, 0), 0x1122334455667788u) << c.fn;
  }
  EXPECT_EQ(Calibrate(a), kFpNotSupported) << "reader A cannot calibrate";
  EXPECT_EQ(StartStream(a), kOk);
  EXPECT_EQ(Reset(a), kOk);
  EXPECT_EQ(StopStream(a), kFpNotStreaming) << "reset stopped the stream";
}

// The native first offers the fixed 52 bytes, is told MORE_DATA with 60, and repeats the call with
// a record of that size. 60 is 48 bytes before the resolutions plus three words of four bytes.
TEST_F(ReaderCapabilities, AskedForMoreTheyAreReadAgainWithTheRecordTheLibraryAskedFor) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  jobject caps = NewCapabilities();
  ASSERT_EQ(GetCapabilities(b, caps), kOk);
  ASSERT_EQ(k.CallCount("qvfpdd_get_device_capabilities"), 2);
  // First call: 52 bytes, zero but for the size; then the 60 the library asked for.
  uint8_t first[64];
  memset(first, 0xAA, sizeof first);
  ASSERT_EQ(k.Blob("qvfpdd_get_device_capabilities", 0, 0, first, sizeof first), 52);
  // Only the first byte is given, so the rest are zero: the little-endian size word 52 followed by
  // an empty record.
  uint8_t expected[52] = {52};
  EXPECT_EQ(memcmp(first, expected, 52), 0);
  EXPECT_EQ(k.Arg("qvfpdd_get_device_capabilities", 1, 2), 60u);
  EXPECT_EQ(k.Arg("qvfpdd_get_device_capabilities", 1, 0), static_cast<uint64_t>(b));

  // A flag counts as true when its word is not 0, not only when it is 1.
  EXPECT_TRUE(GetBoolean(caps, "can_capture")) << "a flag word of 2 is true";
  EXPECT_TRUE(GetBoolean(caps, "can_stream"));
  EXPECT_FALSE(GetBoolean(caps, "can_extract_features"));
  EXPECT_FALSE(GetBoolean(caps, "can_match"));
  EXPECT_FALSE(GetBoolean(caps, "can_identify"));
  EXPECT_FALSE(GetBoolean(caps, "has_fingerprint_storage"));
  EXPECT_EQ(GetInt(caps, "indicator_type"), -1) << "bit for bit";
  EXPECT_FALSE(GetBoolean(caps, "has_power_management"));
  EXPECT_TRUE(GetBoolean(caps, "has_calibration"));
  EXPECT_TRUE(GetBoolean(caps, "piv_compliant"));
  EXPECT_EQ(GetInts(caps, "resolutions"), (std::vector<jint>{500, 1000, 250}));
}

// Word 11 holds the number of resolutions and the list starts at word 12, offset 48. The native
// must take the smaller of that number and what the record has room for.
TEST_F(ReaderCapabilities, ResolutionsComeOnlyFromInsideTheRecord) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  struct Case {
    std::vector<uint32_t> record;  // words from offset 0; the library asks for this many bytes
    std::vector<jint> resolutions;
  };
  const Case cases[] = {
      {{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},                 // no resolution
      {{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 500}, {500}},      // a count beyond the record
      {{0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 500, 700}, {500, 700}},
  };
  // Traced through the rows: 13 words are 52 bytes, leaving room for one resolution although 1000
  // are claimed; 14 words are 56 bytes, so a claim of three yields two.
  for (const Case& c : cases) {
    LocalFrame frame;
    // Reader 1 is the one that InitAndOpen opened; the size is given in bytes, four for each word.
    kit->SetCapabilitiesRecord(1, c.record.data(), static_cast<uint32_t>(4 * c.record.size()));
    jobject caps = NewCapabilities();
    ASSERT_EQ(GetCapabilities(b, caps), kOk);
    // Starts as true, so the check passes only if the field really holds an array.
    bool is_null = true;
    EXPECT_EQ(GetInts(caps, "resolutions", &is_null), c.resolutions);
    EXPECT_FALSE(is_null) << "an empty array, not null";
  }
}

// The record is 24 bytes, so the vendor data is 24 - 16 = 8 bytes, read from offset 12 up to 20.
// The start and the subtracted size differ on purpose; deriving one from the other would shift or
// lengthen the result.
TEST_F(ReaderStatus, VendorDataIsTheRecordLessSixteenBytesFromOffset12) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  // Starts at -1, so the 0 expected for a ready reader must have been written by the native.
  jobject holder = NewObject("com/quenvora/kovirel/IntHolder", "(I)V", static_cast<jint>(-1));
  jobject status = NewReaderStatus();
  ASSERT_EQ(GetStatus(b, status, holder), kOk);
  EXPECT_EQ(GetInt(holder, "value"), 0) << "ready";
  EXPECT_TRUE(GetBoolean(status, "finger_detected"));
  EXPECT_EQ(GetBytes(status, "vendor_data"), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  const KitControl& k = kit->base();
  // The first call offers 16 bytes and the second the 24 asked for.
  ASSERT_EQ(k.CallCount("qvfpdd_get_device_status"), 2);
  uint8_t first[16];
  ASSERT_EQ(k.Blob("qvfpdd_get_device_status", 0, 0, first, sizeof first), 16);
  const uint8_t expected[16] = {16};
  EXPECT_EQ(memcmp(first, expected, 16), 0);
  EXPECT_EQ(k.Arg("qvfpdd_get_device_status", 1, 2), 24u);

  // Reader A fits in 16 bytes: vendor_data keeps what it held.
  jobject holder_a = NewIntHolder(-1);
  jobject status_a = NewReaderStatus();
  // Known bytes in the field tell "left alone" apart from "set to an empty array".
  SetObject(status_a, "vendor_data", "[B", NewBytes({9, 9}));
  ASSERT_EQ(Close(b), kOk);
  jobject handle = NewLongHolder();
  ASSERT_EQ(Open("Reader A", 0, handle), kOk);
  ASSERT_EQ(GetStatus(GetLong(handle, "value"), status_a, holder_a), kOk);
  EXPECT_EQ(GetBytes(status_a, "vendor_data"), (Bytes{9, 9}));
  EXPECT_FALSE(GetBoolean(status_a, "finger_detected"));
  EXPECT_EQ(GetInt(holder_a, "value"), 0);
}

// The record negotiation of capabilities and status: every row scripts the library's answers.
TEST_F(ReaderRecords, NegotiationStopsWhenTheLibraryDoesNotAskForMore) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  struct Case {
    const char* what;
    std::vector<int64_t> asked;  // sizes answered with MORE_DATA, one per call, then the real work
    int forever_size;            // > 0: every call answers MORE_DATA with this size
    jint status;
    int calls;
  };
  const Case cases[] = {
      {"asks once for more", {60}, 0, kOk, 2},
      {"asks for the size it was given", {}, 52, kMoreData, 1},
      {"asks for less than the fixed part", {}, 8, kMoreData, 1},
      {"asks for the same again", {60, 60}, 0, kMoreData, 2},
      {"keeps growing", {56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124}, 0,
       kMoreData, 16},
  };
  // The native retries only when the size asked for is larger than the one it just offered, so
  // each repeat makes progress. The growing row passes that test every time and is ended by the
  // limit of 16 calls; its 18 scripted sizes make sure the list does not run out first.
  for (const Case& c : cases) {
    LocalFrame frame;
    // Clears the call counts and any scripted answers left over, such as the two the growing row
    // never reaches.
    k.Reset();
    for (int64_t s : c.asked) k.Script("qvfpdd_get_device_capabilities", kMoreData, s);
    // A repeat count of 0 keeps the answer in force for every call.
    if (c.forever_size) k.Script("qvfpdd_get_device_capabilities", kMoreData, c.forever_size, When::kBefore, 0);
    jobject caps = NewCapabilities();
    EXPECT_EQ(GetCapabilities(b, caps), c.status) << c.what;
    EXPECT_EQ(k.CallCount("qvfpdd_get_device_capabilities"), c.calls) << c.what;
    if (c.status != kOk) EXPECT_EQ(GetInts(caps, "resolutions"), std::vector<jint>{}) << "untouched: " << c.what;
  }
  // The status record the same way, from 16 bytes.
  k.Reset();
  // 4 is below the 16 bytes already offered, so the native gives up after the first call.
  k.Script("qvfpdd_get_device_status", kMoreData, 4, When::kBefore, 0);
  jobject status = NewReaderStatus();
  EXPECT_EQ(GetStatus(b, status, NewIntHolder()), kMoreData);
  EXPECT_EQ(k.CallCount("qvfpdd_get_device_status"), 1);
}

// Runs both record natives through the same failures: a plain library error, then no memory at
// either of the two allocations. The Java objects must come out of each one unchanged.
TEST_F(ReaderRecords, StatusPathsOfCapabilitiesAndStatus) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  struct Case {
    const char* fn;
    std::function<jint()> call;
    // Tells whether the Java objects still hold their starting values.
    std::function<bool()> untouched;
  };
  // These objects are shared by all the steps, so a write made by an earlier failure would still
  // show in a later check.
  jobject caps = NewCapabilities();
  jobject status = NewReaderStatus();
  jobject holder = NewIntHolder(-9);
  const Case cases[] = {
      {"qvfpdd_get_device_capabilities", [&] { return GetCapabilities(b, caps); },
       [&] {
         bool is_null = false;
         GetInts(caps, "resolutions", &is_null);
         return is_null && !GetBoolean(caps, "can_capture");
       }},
      {"qvfpdd_get_device_status", [&] { return GetStatus(b, status, holder); },
       [&] { return GetInt(holder, "value") == -9 && !GetBoolean(status, "finger_detected"); }},
  };
  for (const Case& c : cases) {
    k.Script(c.fn, -11);
    EXPECT_EQ(c.call(), -11) << c.fn;
    EXPECT_TRUE(c.untouched()) << c.fn;
    // No memory for the first record, or for the second after a MORE_DATA.
    for (int n : {1, 2}) {
      k.Reset();
      // Asking for 200 bytes forces a second, larger record and with it the second allocation.
      k.Script(c.fn, kMoreData, 200);
      FailAllocation(n);
      EXPECT_EQ(c.call(), kNoMemory) << c.fn << " allocation " << n;
      // Failing allocation 1 stops the native before any library call; failing allocation 2 comes
      // after the one call that asked for more.
      EXPECT_EQ(k.CallCount(c.fn), n - 1) << c.fn;
      EXPECT_TRUE(c.untouched()) << c.fn;
      ResetAllocationSeam();
    }
  }
}

// Covers null and objects of the wrong class for each argument. Both counts are checked once at
// the end, since not one of these calls may reach the library.
TEST_F(ReaderRecords, ObjectsWithoutTheirFieldsAreRefusedBeforeTheLibraryIsCalled) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  EXPECT_EQ(GetCapabilities(b, nullptr), kRefused);
  EXPECT_EQ(GetCapabilities(b, NewReaderStatus()), kRefused);
  EXPECT_EQ(GetStatus(b, nullptr, NewIntHolder()), kRefused);
  EXPECT_EQ(GetStatus(b, NewReaderStatus(), nullptr), kRefused);
  EXPECT_EQ(GetStatus(b, NewCapabilities(), NewIntHolder()), kRefused);
  EXPECT_EQ(GetStatus(b, NewReaderStatus(), NewLongHolder()), kRefused);
  EXPECT_EQ(k.CallCount("qvfpdd_get_device_capabilities"), 0);
  EXPECT_EQ(k.CallCount("qvfpdd_get_device_status"), 0);
}

// ---- capture and streaming ---------------------------------------------------------------

struct CaptureOut {
  // Both number holders start at -1, a value that neither the result nor the quality takes in
  // these tests, so an untouched holder stands out.
  jobject r1 = NewIntHolder(-1);
  jobject r2 = NewIntHolder(-1);
  // Has a single view, and its data array is null until an image is delivered.
  jobject image = NewFid(1);
};

// Follows one capture through its retry: an offer of 100 bytes, the size the library asks for,
// then a second call with exactly that. Both input records must be built correctly on each
// attempt, and the image is then taken apart into the Java object.
TEST_F(ReaderCapture, TooSmallABufferIsFollowedByOneOfExactlyTheSizeAsked) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  CaptureOut out;
  ASSERT_EQ(Capture(b, 100, kAnsi381, 1000, 3, 12345, out.r1, out.r2, out.image), kOk);
  ASSERT_EQ(k.CallCount("qvfpdd_capture"), 2);
  // 36 bytes of record header, 14 of view header and one byte for each of 80 by 96 pixels: 7730 in
  // all.
  const uint64_t size = 36 + 14 + 80 * 96;
  EXPECT_EQ(k.Arg("qvfpdd_capture", 0, 4), 100u);
  EXPECT_EQ(k.Arg("qvfpdd_capture", 1, 4), size);
  EXPECT_EQ(k.Arg("qvfpdd_capture", 1, 2), 12345u) << "the by-value int is the third argument";
  // The settings record, and the result record zeroed but for its size, on both calls.
  for (int call = 0; call < 2; ++call) {
    uint32_t settings[4] = {};
    ASSERT_EQ(k.Blob("qvfpdd_capture", call, 0, settings, sizeof settings), 16);
    EXPECT_EQ(settings[0], 16u);
    EXPECT_EQ(settings[1], static_cast<uint32_t>(kAnsi381));
    EXPECT_EQ(settings[2], 1000u);
    EXPECT_EQ(settings[3], 3u);
  }
  uint32_t result[9];
  ASSERT_EQ(k.Blob("qvfpdd_capture", 0, 1, result, sizeof result), 36);
  // The size word 36 comes first and the other eight words are zero.
  const uint32_t zeroed[9] = {36};
  EXPECT_EQ(memcmp(result, zeroed, sizeof result), 0);

  // The first holder took the word at offset 12 (the result: good), the second the one at 8
  // (the quality).
  EXPECT_EQ(GetInt(out.r1, "value"), 0);
  // Kept for the comparison at the end, where the view must report the same quality as the holder.
  const jint quality = GetInt(out.r2, "value");
  EXPECT_GT(quality, 0);
  Bytes record = GetBytes(out.image);
  ASSERT_EQ(record.size(), size);
  // The literal is split in two because "\0010" would be read as the octal escape \001 followed by
  // a 0, not as a NUL followed by "010".
  EXPECT_EQ(memcmp(record.data(), "FIR\0" "010\0", 8), 0);
  EXPECT_EQ(GetInt(out.image, "scan_resolution"), 1000);
  EXPECT_EQ(GetInt(out.image, "bpp"), 8);
  jobject view = FidView(out.image, 0);
  EXPECT_EQ(GetInt(view, "width"), 80);
  EXPECT_EQ(GetInt(view, "height"), 96);
  EXPECT_EQ(GetInt(view, "finger_position"), 3);
  EXPECT_EQ(GetInt(view, "quality"), quality);
}

// The two natives treat a size of 0 differently: a capture still passes a usable pointer, a stream
// image passes null. Both then retry with the size the library asks for.
TEST_F(ReaderCapture, AZeroSizeGetsAValidBufferForACaptureAndNoneForAStreamImage) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  const KitControl& k = kit->base();
  CaptureOut out;
  kit->PlaceFinger(0, 1);
  ASSERT_EQ(Capture(a, 0, kIso19794_4, 0, 0, 0, out.r1, out.r2, out.image), kOk);
  EXPECT_EQ(k.Arg("qvfpdd_capture", 0, 4), 0u);
  EXPECT_NE(k.Arg("qvfpdd_capture", 0, 5), 0u) << "a valid pointer at size 0";
  // This format's record header is 32 bytes, against 36 for the ANSI one, so the 64 by 80 image
  // takes 5166 bytes here and 5170 in the stream frame below.
  EXPECT_EQ(GetBytes(out.image).size(), 32u + 14 + 64 * 80);

  ASSERT_EQ(StartStream(a), kOk);
  CaptureOut frame;
  ASSERT_EQ(StreamImage(a, 0, kAnsi381, 0, 0, frame.r1, frame.r2, frame.image), kOk);
  // Call 0 is the offer without a buffer and call 1 the retry with one.
  ASSERT_EQ(k.CallCount("qvfpdd_get_stream_image"), 2);
  EXPECT_EQ(k.Arg("qvfpdd_get_stream_image", 0, 3), 0u);
  EXPECT_EQ(k.Arg("qvfpdd_get_stream_image", 0, 4), 0u) << "no buffer at size 0";
  EXPECT_NE(k.Arg("qvfpdd_get_stream_image", 1, 4), 0u);
  EXPECT_EQ(GetInt(frame.r1, "value"), 2) << "no finger: a blank frame";
  EXPECT_EQ(GetBytes(frame.image).size(), 36u + 14 + 64 * 80);
  // A stream image whose size stays 0 through a retry gets no buffer either.
  k.Script("qvfpdd_get_stream_image", kMoreData, 0);
  CaptureOut empty;
  // Asked for 0 after offering 0, the native sees no growth and returns MORE_DATA without trying
  // again.
  EXPECT_EQ(StreamImage(a, 0, kAnsi381, 0, 0, empty.r1, empty.r2, empty.image), kMoreData)
      << "asked for no more than it had";
}

// A call can succeed without delivering an image. The holders then explain why, with a result of 2
// for no finger and a quality of 0, while the image object keeps its null data.
TEST_F(ReaderCapture, WithoutAnImageTheHoldersAreWrittenAndTheImageIsLeft) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  CaptureOut out;
  ASSERT_EQ(Capture(a, 10000, kAnsi381, 0, 0, 0, out.r1, out.r2, out.image), kOk) << "no finger, no wait";
  EXPECT_EQ(GetInt(out.r1, "value"), 2);
  EXPECT_EQ(GetInt(out.r2, "value"), 0);
  // Starts as false, so the check below needs the field to be really null.
  bool is_null = false;
  GetBytes(out.image, "m_data", &is_null);
  EXPECT_TRUE(is_null);
}

// The buffer's real size bounds the copy, not the size the library reports. Trusting the report
// would read far past the end of the buffer.
TEST_F(ReaderCapture, AnImageSaidToBeLargerThanItsBufferIsReadNoFurther) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  // 1970 bytes, just enough for this reader's 40 by 48 image, so the capture succeeds without a
  // retry.
  const uint32_t size = 36 + 14 + 40 * 48;
  kit->base().Script("qvfpdd_capture", 0, 1 << 20, When::kAfter);
  CaptureOut out;
  ASSERT_EQ(Capture(b, size, kAnsi381, 0, 0, 0, out.r1, out.r2, out.image), kOk);
  EXPECT_EQ(GetBytes(out.image).size(), size);
}

// Puts the capture and the stream image through the same failures: a library error, no memory at
// either allocation, and each Java argument unusable in turn.
TEST_F(ReaderCapture, StatusPaths) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  struct Case {
    const char* fn;
    std::function<jint(const CaptureOut&)> call;
  };
  const Case cases[] = {
      {"qvfpdd_capture",
       [&](const CaptureOut& o) { return Capture(b, 5000, kAnsi381, 0, 0, 0, o.r1, o.r2, o.image); }},
      {"qvfpdd_get_stream_image",
       [&](const CaptureOut& o) { return StreamImage(b, 5000, kAnsi381, 0, 0, o.r1, o.r2, o.image); }},
  };
  ASSERT_EQ(StartStream(b), kOk);
  for (const Case& c : cases) {
    LocalFrame frame;
    // Checks all three outputs at once: both holders still at -1 and the image without data.
    auto untouched = [](const CaptureOut& o) {
      bool is_null = false;
      GetBytes(o.image, "m_data", &is_null);
      return GetInt(o.r1, "value") == -1 && GetInt(o.r2, "value") == -1 && is_null;
    };
    CaptureOut err;
    k.Script(c.fn, 0x05BA2999);
    EXPECT_EQ(c.call(err), 0x05BA2999) << c.fn;
    EXPECT_TRUE(untouched(err)) << c.fn;
    for (int n : {1, 2}) {
      CaptureOut o;
      k.Reset();
      // 9000 is more than the 5000 offered, so the native has to allocate a second buffer.
      k.Script(c.fn, kMoreData, 9000);
      FailAllocation(n);
      EXPECT_EQ(c.call(o), kNoMemory) << c.fn << " allocation " << n;
      EXPECT_EQ(k.CallCount(c.fn), n - 1) << c.fn;
      EXPECT_TRUE(untouched(o)) << c.fn;
      ResetAllocationSeam();
    }
    CaptureOut bad;
    k.Reset();
    // Each call combines one bad argument with good ones from the same set, so the refusal can be
    // traced to that argument.
    EXPECT_EQ(c.call(CaptureOut{nullptr, bad.r2, bad.image}), kRefused) << c.fn;
    EXPECT_EQ(c.call(CaptureOut{bad.r1, NewPlainObject(), bad.image}), kRefused) << c.fn;
    EXPECT_EQ(c.call(CaptureOut{bad.r1, bad.r2, nullptr}), kRefused) << c.fn;
    EXPECT_EQ(c.call(CaptureOut{bad.r1, bad.r2, NewIntHolder()}), kRefused) << c.fn;
    // The image object has the right class but no view array to write the result into, which must
    // be noticed before the library is asked.
    jobject no_views = NewFid(1);
    SetObject(no_views, "m_views", kFidViewsSig, nullptr);
    EXPECT_EQ(c.call(CaptureOut{bad.r1, bad.r2, no_views}), kRefused) << c.fn;
    // The count was cleared before the first refusal, so 0 covers them all.
    EXPECT_EQ(k.CallCount(c.fn), 0) << c.fn;
  }
  EXPECT_EQ(StopStream(b), kOk);
}

// Sizes become allocations only within their bounds: a negative size or one past 64 MiB from
// Java is refused before the library is asked; a library asking for more than that (or for a
// record past 1 MiB) gets no buffer, and the native answers 14.
TEST_F(ReaderCapture, SizesFromJavaOrTheLibraryAreBoundedBeforeAnythingIsAllocated) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  // 67108864 bytes. The limit itself is still allowed, as the last row shows; one byte more is
  // not.
  constexpr jint kBound = 64 << 20;
  struct Native {
    const char* fn;
    std::function<jint(jint, const CaptureOut&)> call;
  };
  const Native natives[] = {
      {"qvfpdd_capture",
       [&](jint size, const CaptureOut& o) { return Capture(b, size, kAnsi381, 0, 0, 0, o.r1, o.r2, o.image); }},
      {"qvfpdd_get_stream_image",
       [&](jint size, const CaptureOut& o) { return StreamImage(b, size, kAnsi381, 0, 0, o.r1, o.r2, o.image); }},
  };
  struct Case {
    jint size;       // from Java
    int64_t asked;   // > 0: the library answers MORE_DATA with this size first
    jint status;
    int calls;
  };
  // The same size gives a different status depending on its source: one byte past the limit is
  // refused outright when Java sends it, but answers no memory when the library asks for it.
  // 0xFFFFFFFF must be read as unsigned, since as a signed int it would be -1.
  const Case cases[] = {
      {-1, 0, kRefused, 0},          {INT_MIN, 0, kRefused, 0},         {kBound + 1, 0, kRefused, 0},
      {INT_MAX, 0, kRefused, 0},     {100, kBound + 1LL, kNoMemory, 1}, {100, 0xFFFFFFFFLL, kNoMemory, 1},
      {kBound, 0, kOk, 1},
  };
  for (const Native& n : natives) {
    const bool stream = std::string(n.fn) == "qvfpdd_get_stream_image";
    // Only the stream native needs a running stream. It stays open across the rows, because the
    // kit's reset clears scripts and counts but not the state of the reader.
    if (stream) ASSERT_EQ(StartStream(b), kOk);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(n.fn) + " " + std::to_string(c.size) + " " + std::to_string(c.asked));
      LocalFrame frame;
      k.Reset();
      if (c.asked > 0) k.Script(n.fn, kMoreData, c.asked);
      CaptureOut o;
      EXPECT_EQ(n.call(c.size, o), c.status);
      EXPECT_EQ(k.CallCount(n.fn), c.calls);
      if (c.status != kOk) EXPECT_EQ(GetInt(o.r1, "value"), -1) << "holders untouched";
    }
    if (stream) EXPECT_EQ(StopStream(b), kOk);
  }
  // The records of capabilities and status the same way.
  for (const char* fn : {"qvfpdd_get_device_capabilities", "qvfpdd_get_device_status"}) {
    LocalFrame frame;
    k.Reset();
    // 1048580 bytes, one word past the limit for a record.
    k.Script(fn, kMoreData, (1 << 20) + 4);
    // The name is compared as a std::string, since comparing the two char pointers would compare
    // addresses and not text.
    const jint status = std::string(fn) == "qvfpdd_get_device_status" ? GetStatus(b, NewReaderStatus(), NewIntHolder())
                                                                       : GetCapabilities(b, NewCapabilities());
    EXPECT_EQ(status, kNoMemory) << fn;
    EXPECT_EQ(k.CallCount(fn), 1) << fn;
  }
}

// A capture waits inside the library on one Java thread; a cancel from another reaches it.
TEST_F(ReaderCapture, ACancelFromAnotherThreadEndsAWaitingCapture) {
  const ReaderKit* kit = nullptr;
  const jlong a = InitAndOpen(&kit, "Reader A");
  // Written by the capture thread and read here only after the join, which is what makes the plain
  // variables valid to share.
  jint status = -1, result = -1;
  bool image_left = false;
  std::thread capture([&] {
    // A JNIEnv belongs to one thread, so the new thread has to get its own and cannot use the one
    // of the main thread.
    JNIEnv* env = Env();
    // Holds the references made on this thread, so they are all released before it detaches.
    env->PushLocalFrame(16);
    CaptureOut out;
    status = Capture(a, 0, kAnsi381, 0, 0, kWaitForever, out.r1, out.r2, out.image);
    // The results are copied into plain variables while the frame is still open; its references
    // are no longer valid after the pop.
    result = GetInt(out.r1, "value");
    bool is_null = false;
    GetBytes(out.image, "m_data", &is_null);
    image_left = is_null;
    env->PopLocalFrame(nullptr);
    // A native thread attached to the JVM has to detach before it ends.
    DetachCurrentThread();
  });
  // Waits until the capture is really inside the library. A cancel sent earlier could find nothing
  // to cancel and leave the capture waiting forever.
  ASSERT_EQ(kit->WaitForCaptures(0, 1), 1);
  EXPECT_EQ(Cancel(a), kOk);
  capture.join();
  // A canceled capture is not a failure: the status is OK and the result word tells what happened.
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(result, 1) << "canceled";
  EXPECT_TRUE(image_left);

  // A finger placed while a capture waits is delivered to it.
  jint placed_status = -1;
  // Stays 0 unless the second thread receives image data.
  size_t bytes = 0;
  std::thread second([&] {
    JNIEnv* env = Env();
    env->PushLocalFrame(16);
    CaptureOut out;
    placed_status = Capture(a, 0, kAnsi381, 0, 0, kWaitForever, out.r1, out.r2, out.image);
    bytes = GetBytes(out.image).size();
    env->PopLocalFrame(nullptr);
    DetachCurrentThread();
  });
  // As before, the finger goes down only once the capture is waiting, so this covers the delivery
  // to a blocked call.
  ASSERT_EQ(kit->WaitForCaptures(0, 1), 1);
  kit->PlaceFinger(0, 4);
  second.join();
  EXPECT_EQ(placed_status, kOk);
  // The full 5170-byte image arrives although the capture began with a size of 0.
  EXPECT_EQ(bytes, 36u + 14 + 64 * 80);
}

// ---- parameters --------------------------------------------------------------------------

TEST_F(ReaderParameters, SetChecksTheSizeOfEachKnownIdBeforeTheLibrary) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  struct Case {
    // Each accepted id has one fixed length: 16 bytes for 0x0302 and one byte for the others in
    // the table. An id the native does not know is refused whatever its length.
    jint id;
    int length;  // -1: a null array
    jint status;
  };
  const Case cases[] = {
      {0x0100, 1, kOk},      {0x0104, 1, kOk},      {0x0105, 1, kOk},       {0xF003, 1, kOk},
      {0x0302, 16, kOk},     {0x0302, 15, kRefused}, {0x0100, 2, kRefused},  {0x0100, 0, kRefused},
      {0x0100, -1, kRefused}, {0x0101, 1, kRefused}, {0x0303, 16, kRefused}, {-1, 1, kRefused},
  };
  for (const Case& c : cases) {
    LocalFrame frame;
    // A negative length stands for a null array, so it must not be converted to an unsigned size
    // here.
    Bytes value(c.length < 0 ? 0 : static_cast<size_t>(c.length), 1);
    jbyteArray array = c.length < 0 ? nullptr : NewBytes(value);
    const int calls = k.CallCount("qvfpdd_set_parameter");
    EXPECT_EQ(SetParameter(b, c.id, array), c.status) << std::hex << c.id << " " << std::dec << c.length;
    // An accepted value makes exactly one library call and a refused one makes none.
    EXPECT_EQ(k.CallCount("qvfpdd_set_parameter"), calls + (c.status == kOk ? 1 : 0));
    if (c.status == kOk) {
      EXPECT_EQ(k.Arg("qvfpdd_set_parameter", -1, 1), static_cast<uint32_t>(c.id));
      EXPECT_EQ(k.Arg("qvfpdd_set_parameter", -1, 2), static_cast<uint64_t>(c.length));
      // Larger than the longest value, so a length beyond 16 would show in the returned size and
      // not be cut to fit; the buffer is then trimmed for the comparison.
      Bytes got(32);
      ASSERT_EQ(k.Blob("qvfpdd_set_parameter", -1, 0, got.data(), got.size()), c.length);
      got.resize(static_cast<size_t>(c.length));
      EXPECT_EQ(got, value);
    }
  }
  k.Script("qvfpdd_set_parameter", -8);
  EXPECT_EQ(SetParameter(b, 0x0100, NewBytes({1})), -8) << "the library's status";
}

TEST_F(ReaderParameters, WhatTheLibraryWritesIntoTheValueNeverReachesJava) {
  const ReaderKit* kit = nullptr;
  const jlong h = InitAndOpen(&kit);
  kit->Configure("scribble_parameters = 1\n[reader]\nname = S\n");
  jobject holder = NewLongHolder();
  ASSERT_EQ(Open("S", 0, holder), kOk);
  jbyteArray value = NewBytes({0x3C});
  EXPECT_EQ(SetParameter(GetLong(holder, "value"), 0x0104, value), kOk);
  EXPECT_EQ(ToBytes(value), (Bytes{0x3C}));
  (void)h;
}

// On success the native replaces the target's array with a new one of the parameter's size. On a
// failure the target keeps the very same array object.
TEST_F(ReaderParameters, GetFillsANewArrayOfTheParameterSizeOnlyOnSuccess) {
  const ReaderKit* kit = nullptr;
  const jlong b = InitAndOpen(&kit);
  const KitControl& k = kit->base();
  // Stores a value first, so the read further down can check the content and not just the length.
  ASSERT_EQ(SetParameter(b, 0x0104, NewBytes({200})), kOk);
  struct Case {
    jint id;
    size_t size;
  };
  for (const Case& c : {Case{0xF003, 1}, Case{0x0302, 16}, Case{0x0104, 1}}) {
    jobject p = NewParameter();
    ASSERT_EQ(GetParameter(b, c.id, p), kOk);
    EXPECT_EQ(GetBytes(p, "data").size(), c.size) << std::hex << c.id;
    EXPECT_EQ(k.Arg("qvfpdd_get_parameter", -1, 2), c.size);
  }
  jobject p = NewParameter();
  ASSERT_EQ(GetParameter(b, 0x0104, p), kOk);
  EXPECT_EQ(GetBytes(p, "data"), (Bytes{200}));

  jbyteArray before = NewBytes({5, 6});
  SetObject(p, "data", "[B", before);
  k.Script("qvfpdd_get_parameter", -4);
  EXPECT_EQ(GetParameter(b, 0x0100, p), -4);
  // Compares object identity through JNI, because two references to the same object need not be
  // equal as pointers; equal bytes would not prove that the array was left in place.
  EXPECT_TRUE(Env()->IsSameObject(GetByteArray(p, "data"), before)) << "a failed get leaves data";
  // Taken after the scripted failure, which did reach the library. The refusals and the failed
  // allocation below must not add to it.
  const int calls = k.CallCount("qvfpdd_get_parameter");
  EXPECT_EQ(GetParameter(b, 0x0200, p), kRefused) << "unknown id";
  EXPECT_EQ(GetParameter(b, 0x0100, nullptr), kRefused) << "no target";
  EXPECT_EQ(GetParameter(b, 0x0100, NewIntHolder()), kRefused) << "a target without data";
  FailAllocation(1);
  EXPECT_EQ(GetParameter(b, 0x0100, p), kNoMemory);
  ResetAllocationSeam();
  EXPECT_EQ(k.CallCount("qvfpdd_get_parameter"), calls);
  EXPECT_TRUE(Env()->IsSameObject(GetByteArray(p, "data"), before));
}

}  // namespace
