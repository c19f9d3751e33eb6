// Allocation failure inside tracing: it only drops the record it was for, silently, and the
// native's status never changes. The natives' own allocation sites are failed in turn by the
// bad-input suite; here a traced native whose trace points allocate runs with each of its
// allocations failing in turn: QvfpddInit with no reader library to find, whose loader
// writes the message "Cannot load %s" (the format's UTF-16 copy is an allocation).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "badinput_support.h"
#include "test_environment.h"
#include "trace/cipher.h"
#include "trc3_reader.h"

using namespace qvtest;

namespace hardening {
namespace {

struct Counts {
  size_t enters = 0, leaves = 0, messages = 0;
  std::string last_message;
};

Counts Count(const std::string& path) {
  Counts c;
  trc3::Trace t;
  EXPECT_TRUE(trc3::ReadFile(path, QVTraceNS::DefaultTraceKey(), &t)) << path;
  EXPECT_FALSE(t.damaged) << "at " << t.damaged_at;
  EXPECT_FALSE(t.truncated) << "at " << t.truncated_at;
  for (const trc3::Record& r : t.records) {
    c.enters += r.type == trc3::kEnter;
    c.leaves += r.type == trc3::kLeave;
    if (r.type == trc3::kMessage) {
      ++c.messages;
      c.last_message = r.payload;
    }
  }
  return c;
}

TEST(TraceAllocation, FailureDropsOnlyItsRecord) {
  // The traced call is a QvfpddInit that finds no reader library: the registration puts an
  // empty directory first on LD_LIBRARY_PATH.
  ASSERT_TRUE(qvenv::ReaderLibraryDirectory("allocfail_no_reader_library", false, "tests/jni/allocfail.cmake"));
  // Tracing on, every scope level, to a file of this test's own.
  char dir_template[] = "/tmp/qv_allocfail_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string trace = dir + "/allocfail.trc3";
  const std::string registry = dir + "/registry.reg";
  {
    std::ofstream reg(registry);
    reg << "Windows Registry Editor Version 5.00\r\n\r\n"
        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quenvora\\Tracing]\r\n"
        << "\"DoTrace\"=dword:00000001\r\n"
        << "\"Verbosity\"=dword:0000000a\r\n"
        << "\"FileName\"=\"" << trace << "\"\r\n";
  }
  ASSERT_EQ(setenv("QV_REGISTRY", registry.c_str(), 1), 0);

  auto init = [] { return CallNative(kQvfpdd, "QvfpddInit", "()I", {}); };
  // The first traced call opens the trace file; the sweep is about the calls after it.
  ASSERT_EQ(init(), kNotLoaded) << "no reader library on the search path";
  const Counts first = Count(trace);
  ASSERT_EQ(first.messages, 1u);
  EXPECT_EQ(first.last_message, "Cannot load qvfpdd.dll");
  ASSERT_GT(first.enters, 0u);

  Counts before = first;
  long failed = 0;
  int dropped = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    const size_t printed = JvmOutputSize();
    ResetAllocationSeam();
    FailAllocation(static_cast<int>(k), 1);
    const jint status = init();
    const long seen = AllocationsSeen();
    ResetAllocationSeam();
    EXPECT_EQ(status, kNotLoaded) << "tracing changed the native's status";
    EXPECT_EQ(JvmOutputSince(printed), "");
    const Counts after = Count(trace);
    // Scopes are written whole whatever failed; only the message may be missing.
    EXPECT_EQ(after.enters - before.enters, first.enters);
    EXPECT_EQ(after.leaves - before.leaves, first.leaves);
    const size_t messages = after.messages - before.messages;
    EXPECT_LE(messages, 1u);
    if (seen < k) {
      EXPECT_EQ(messages, 1u) << "the call with nothing failing";
      break;
    }
    ++failed;
    if (messages == 0) ++dropped;
    before = after;
    ASSERT_LT(k, 32) << "still allocating after 32 failures";
  }
  RecordProperty("allocations_failed", static_cast<int>(failed));
  EXPECT_GT(failed, 0) << "the traced call made no allocation to fail";
  EXPECT_EQ(dropped, 1) << "the message's own allocation, and only it, drops the message";

  unlink(trace.c_str());
  unlink(registry.c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace hardening
