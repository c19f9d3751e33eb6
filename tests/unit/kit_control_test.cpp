// The stand-ins' test control: scripts answer in order, records stay bounded over long runs.
#include "kit_control.h"

#include <gtest/gtest.h>

namespace {

// The control is one instance shared by the whole process, so scripts and call counts left by one
// test would reach the next without the reset here.
class KitControl : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Control::Instance().Reset();
    kit::Control::Instance().SetRecording(true);
  }
  kit::Control& c = kit::Control::Instance();
};

int32_t Answer(const char* fn, uint32_t* size) {
  kit::Call call(fn, {kit::A(*size)});
  int32_t status = 0;
  if (call.Scripted(&status, size)) return status;
  *size = 7;  // the "real work"
  return call.After(0, size);
}

TEST_F(KitControl, ScriptsAnswerBeforeOrAfterTheWorkInOrderAndThenLapse) {
  struct Row {
    int32_t status;
    int64_t size;
    int when;
  } rows[] = {{0x05BA000D, 100, kit::kBefore}, {0, 5000, kit::kAfter}, {-3, -1, kit::kBefore}};
  for (const Row& r : rows) {
    kit::Script s;
    s.status = r.status;
    s.size = r.size;
    s.when = r.when;
    c.AddScript("f", s);
  }
  uint32_t size = 1;
  EXPECT_EQ(Answer("f", &size), 0x05BA000D);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(Answer("f", &size), 0);
  EXPECT_EQ(size, 5000u);  // the work wrote 7, the script overrode it
  size = 9;
  EXPECT_EQ(Answer("f", &size), -3);
  EXPECT_EQ(size, 9u);  // size -1 leaves it
  EXPECT_EQ(Answer("f", &size), 0);
  EXPECT_EQ(size, 7u);  // no script left: the real work answers
}

TEST_F(KitControl, AStandingScriptServesEveryCall) {
  kit::Script s;
  s.status = 42;
  // Zero here means no limit, whereas the scripts of the test above, which leave the field alone,
  // each serve one call.
  s.remaining = 0;
  c.AddScript("g", s);
  uint32_t size = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Answer("g", &size), 42);
}

TEST_F(KitControl, RecordsKeepTheLatestCallsWhileTheCountGoesOn) {
  // Forty calls more than are kept, so records 0 to 39 drop out and 40 is the oldest one left.
  const int total = static_cast<int>(kit::Control::kKeptCalls) + 40;
  for (int i = 0; i < total; ++i) {
    kit::Call call("h", {static_cast<uint64_t>(i)});
    const uint8_t byte = static_cast<uint8_t>(i);
    call.Blob(&byte, 1);
  }
  EXPECT_EQ(c.CallCount("h"), total);
  uint64_t v = 0;
  EXPECT_FALSE(c.Arg("h", 0, 0, &v)) << "the oldest records are gone";
  ASSERT_TRUE(c.Arg("h", total - 1, 0, &v));
  EXPECT_EQ(v, static_cast<uint64_t>(total - 1));
  ASSERT_TRUE(c.Arg("h", -1, 0, &v));
  EXPECT_EQ(v, static_cast<uint64_t>(total - 1));
  // Negative indexes count back from the newest call: -1 is total - 1, and -kKeptCalls is the
  // oldest kept, whose argument is 40. One step further back finds nothing.
  ASSERT_TRUE(c.Arg("h", -static_cast<int>(kit::Control::kKeptCalls), 0, &v));
  EXPECT_EQ(v, static_cast<uint64_t>(total - static_cast<int>(kit::Control::kKeptCalls)));
  EXPECT_FALSE(c.Arg("h", -static_cast<int>(kit::Control::kKeptCalls) - 1, 0, &v));
  uint8_t byte = 0;
  EXPECT_EQ(c.Blob("h", total - 2, 0, &byte, 1), 1);
  EXPECT_EQ(byte, static_cast<uint8_t>(total - 2));
  EXPECT_EQ(c.Blob("h", 3, 0, &byte, 1), -1);
}

// Off, calls are counted and scripted but nothing of them is kept; on, an input recorded by
// digest keeps its size and checksum and no bytes, a structure its bytes too.
TEST_F(KitControl, RecordingKeepsNothingWhenOffAndNoBytesOfADigestedInput) {
  // SetRecording returns the previous setting: true from SetUp here, false when it is switched on
  // again below.
  EXPECT_TRUE(c.SetRecording(false));
  const uint8_t image[5] = {1, 2, 3, 4, 5};
  {
    kit::Call call("d", {7});
    call.Digest(image, sizeof image);
  }
  EXPECT_EQ(c.CallCount("d"), 1);
  uint64_t v = 0, checksum = 0;
  EXPECT_FALSE(c.Arg("d", 0, 0, &v));
  EXPECT_EQ(c.Digest("d", 0, 0, &checksum), -1);
  EXPECT_FALSE(c.SetRecording(true));
  {
    kit::Call call("d", {8});
    call.Digest(image, sizeof image);
    // Digests and blobs of a call share one numbering, so the image is input 0 and this two-byte
    // blob is input 1.
    call.Blob(image, 2);
  }
  ASSERT_TRUE(c.Arg("d", 1, 0, &v)) << "indexes count the unrecorded calls too";
  EXPECT_EQ(v, 8u);
  EXPECT_FALSE(c.Arg("d", 0, 0, &v));
  EXPECT_EQ(c.Digest("d", -1, 0, &checksum), 5);
  EXPECT_EQ(checksum, kit::Checksum(image, sizeof image));
  // Leaving out the last byte must change the checksum, so a digest really covers the whole input.
  EXPECT_NE(checksum, kit::Checksum(image, 4));
  uint8_t out[5] = {};
  EXPECT_EQ(c.Blob("d", -1, 0, out, sizeof out), -1) << "no bytes of a digested input";
  EXPECT_EQ(c.Blob("d", -1, 1, out, sizeof out), 2);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(c.Digest("d", -1, 1, &checksum), 2);
}

}  // namespace
