// The processing natives of the Windows form, end to end: the real DLL and the stand-in
// qvmx.dll under Wine, called through the JNIEnv stand-in with objects shaped like the Java
// classes. Synthetic fingers make the scores mean something.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <utility>

#include "com_quenvora_kovirel_jni_Qvmx.h"
#include "com_quenvora_kovirel_jni_QvmxCompression.h"
#include "com_quenvora_kovirel_jni_QvmxQuality.h"
#include "fingersynth.h"
#include "module_fixture.h"

// The allocation seam: the module looks this hook up in the program that loaded it. Each
// call counts down; the allocation at zero fails.
static int g_allocations_until_failure = -1;
extern "C" __declspec(dllexport) int qv_test_alloc_fail(size_t) {
  if (g_allocations_until_failure < 0) return 0;
  return g_allocations_until_failure-- == 0;
}

namespace wintest {
namespace {

constexpr uint32_t kW = 320, kH = 400, kPpi = 500;

const Bytes& Finger(uint64_t finger, uint64_t impression) {
  static std::map<std::pair<uint64_t, uint64_t>, Bytes> cache;
  auto& image = cache[{finger, impression}];
  if (image.empty()) image = fingersynth::Generate(finger, impression, kW, kH);
  return image;
}

class Processing : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    g_allocations_until_failure = -1;
  }

  jobject Extract(uint64_t finger, uint64_t impression, jint format = kAnsi378) {
    jobject fmd = vm.New(kFmd);
    EXPECT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromRaw, vm.NewBytes(Finger(finger, impression)), kW, kH, kPpi, 1, 0,
                      format, fmd),
              kOk)
        << "finger " << finger << "/" << impression;
    return fmd;
  }

  jint Score(jobject a, jobject b, jint fa = kAnsi378, jint fb = kAnsi378) {
    jobject result = IntHolder();
    EXPECT_EQ(QV_CALL(Qvmx_QvmxCompare, vm.Ref(a, "m_data"), fa, 0, vm.Ref(b, "m_data"), fb, 0, result), kOk);
    return vm.Int(result, "value");
  }
};

TEST_F(Processing, SameFingerScoresWellAboveOtherFingers) {
  std::vector<jint> genuine, impostor;
  for (uint64_t f = 20; f < 23; ++f) {
    jobject a = Extract(f, 0);
    genuine.push_back(Score(a, Extract(f, 1)));
    impostor.push_back(Score(a, Extract(f + 10, 0)));
  }
  const jint worst_genuine = *std::min_element(genuine.begin(), genuine.end());
  const jint best_impostor = *std::max_element(impostor.begin(), impostor.end());
  EXPECT_GT(worst_genuine, best_impostor + 100);
  jobject t = Extract(20, 0);
  EXPECT_EQ(Score(t, t), 1000);
}

// The template object against the record it holds: a minutiae record's finger view header
// (finger position, view and impression, quality, minutiae count) stands at the view's offset.
TEST_F(Processing, TemplateObjectDescribesTheRecordItHolds) {
  struct Case {
    jint format;
    jint view_offset;  // after the record header of the format
  };
  for (const Case& c : {Case{kAnsi378, 26}, Case{kIso19794_2, 24}}) {
    SCOPED_TRACE(c.format);
    jobject fmd = Extract(3, 0, c.format);
    const Bytes data = vm.Bytes(vm.Ref(fmd, "m_data"));
    ASSERT_GT(data.size(), 30u);
    EXPECT_EQ(memcmp(data.data(), "FMR\0", 4), 0);
    EXPECT_EQ(vm.Int(fmd, "width"), static_cast<jint>(kW));
    EXPECT_EQ(vm.Int(fmd, "height"), static_cast<jint>(kH));
    const jint offset = vm.Int(fmd, "m_views[0].m_offset");
    const jint length = vm.Int(fmd, "m_views[0].m_length");
    EXPECT_EQ(offset, c.view_offset);
    ASSERT_GT(length, 4);
    ASSERT_LE(static_cast<size_t>(offset + length), data.size());
    EXPECT_EQ(vm.Int(fmd, "m_views[0].finger_position"), 1);
    EXPECT_EQ(data[offset], 1);
    EXPECT_EQ(vm.Int(fmd, "m_views[0].minutia_cnt"), data[offset + 3]);
    EXPECT_GE(vm.Int(fmd, "m_views[0].minutia_cnt"), 8);
  }
}

// More templates than a native may hold local references at once without asking: the
// native keeps each template's reference from the check to the release, so it must ask for
// the room first (EnsureLocalCapacity), or the stand-in env reports the misuse; and it holds
// no more than the gallery's and the candidates' references and a few of its own.
TEST_F(Processing, IdentifyFindsTheMateInAGalleryOfForty) {
  std::vector<jobject> gallery;
  const int mate = 33;
  for (int i = 0; i < 40; ++i) gallery.push_back(vm.Ref(Extract(i == mate ? 1 : 100 + i, 0), "m_data"));
  jobject probe = Extract(1, 1);
  jobject count = IntHolder();
  jobjectArray candidates = vm.NewFilledArray("com/quenvora/kovirel/Candidate", 5);
  ASSERT_EQ(QV_CALL(Qvmx_QvmxIdentify, vm.Ref(probe, "m_data"), kAnsi378, 0, vm.NewArray("[B", gallery), kAnsi378,
                    300, count, candidates),
            kOk);
  EXPECT_LE(env.last().peak_local_refs, 40 + 5 + 8);
  EXPECT_EQ(env.last().local_refs_left, 0);
  ASSERT_GE(vm.Int(count, "value"), 1);
  EXPECT_EQ(vm.Int(vm.Element(candidates, 0), "fmd_index"), mate);
  EXPECT_EQ(vm.Int(vm.Element(candidates, 0), "view_index"), 0);
}

// The library splits a gallery across threads (std::thread over the mingw posix threads
// here); the candidates are the same in the same order on one thread and on several: a
// gallery of repeated templates ties scores across the threads' blocks, and one entry that
// does not parse is skipped alike.
TEST_F(Processing, IdentifyGivesTheSameCandidatesOnOneThreadAndOnMany) {
  auto threads = Function<uint32_t (*)(uint32_t)>(L"qvmx.dll", "qvmx_ctl_identify_threads");
  ASSERT_NE(threads, nullptr);
  std::vector<jobject> distinct;
  for (int i = 0; i < 12; ++i) distinct.push_back(vm.Ref(Extract(i == 5 ? 1 : 100 + i, 0), "m_data"));
  std::vector<jobject> gallery;
  for (int i = 0; i < 96; ++i) gallery.push_back(i == 30 ? vm.NewBytes(Bytes{'F', 'M', 'R', 0}) : distinct[i % 12]);
  jobject probe = Extract(1, 1);
  auto identify = [&](uint32_t n) {
    threads(n);
    jobject count = IntHolder();
    jobjectArray candidates = vm.NewFilledArray("com/quenvora/kovirel/Candidate", 120);
    EXPECT_EQ(QV_CALL(Qvmx_QvmxIdentify, vm.Ref(probe, "m_data"), kAnsi378, 0, vm.NewArray("[B", gallery), kAnsi378,
                      0, count, candidates),
              kOk);
    std::vector<std::pair<jint, jint>> found;
    for (jint k = 0; k < vm.Int(count, "value"); ++k)
      found.emplace_back(vm.Int(vm.Element(candidates, k), "fmd_index"), vm.Int(vm.Element(candidates, k), "view_index"));
    return found;
  };
  const auto one = identify(1);
  const auto several = identify(6);
  const auto chosen = identify(0);
  ASSERT_EQ(one.size(), 95u);  // every entry but the one that does not parse
  EXPECT_EQ(one[0].first, 5);  // the mate, then its copies: equal scores in gallery order
  EXPECT_EQ(one[1].first, 17);
  EXPECT_EQ(several, one);
  EXPECT_EQ(chosen, one);
}

// An image record made from a raw image keeps its pixels where its view says, and a template
// extracted from the record is the one extracted from the raw image.
TEST_F(Processing, ImageRecordFromRawImageKeepsItsPixelsAndTemplate) {
  jobject fid = vm.New(kFid);
  ASSERT_EQ(QV_CALL(Qvmx_QvmxImportRaw, vm.NewBytes(Finger(2, 0)), kW, kH, kPpi, 1, 0, kAnsi381, 0, 0, fid), kOk);
  const Bytes data = vm.Bytes(vm.Ref(fid, "m_data"));
  ASSERT_GT(data.size(), kW * kH);
  EXPECT_EQ(memcmp(data.data(), "FIR\0", 4), 0);
  EXPECT_EQ(vm.Int(fid, "m_views[0].width"), static_cast<jint>(kW));
  EXPECT_EQ(vm.Int(fid, "m_views[0].height"), static_cast<jint>(kH));
  EXPECT_EQ(vm.Int(fid, "m_views[0].finger_position"), 1);
  const size_t at = static_cast<size_t>(vm.Int(fid, "m_views[0].m_image_offset"));
  ASSERT_LE(at, data.size() - kW * kH);
  EXPECT_TRUE(std::equal(Finger(2, 0).begin(), Finger(2, 0).end(), data.begin() + at));

  // The same minutiae (from the view's quality byte on); only the view number differs, as
  // the image record numbers its view 1.
  jobject from_record = vm.New(kFmd);
  ASSERT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromFid, vm.Ref(fid, "m_data"), kAnsi381, 1, kAnsi378, from_record), kOk);
  const Bytes a = vm.Bytes(vm.Ref(from_record, "m_data"));
  const Bytes b = vm.Bytes(vm.Ref(Extract(2, 0), "m_data"));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 28u);
  EXPECT_TRUE(std::equal(a.begin() + 28, a.end(), b.begin() + 28));
  EXPECT_EQ(vm.Int(from_record, "m_views[0].view_number"), 1);
}

TEST_F(Processing, CompressedRawImageIsAWsqFileThatExpandsCloseToThePixels) {
  jobject compressed = vm.New("com/quenvora/kovirel/RawOutput");
  ASSERT_EQ(QV_CALL(QvmxCompression_QvmxC_1CompressRaw, vm.NewBytes(Finger(6, 0)), kW, kH, kPpi, 1, 0, compressed),
            kOk);
  const Bytes wsq = vm.Bytes(vm.Ref(compressed, "data"));
  ASSERT_GE(wsq.size(), 2u);
  EXPECT_EQ(wsq[0], 0xFF);  // the SOI marker
  EXPECT_EQ(wsq[1], 0xA0);
  EXPECT_NEAR(static_cast<double>(wsq.size()), 0.75 * kW * kH / 8, 0.05 * 0.75 * kW * kH / 8);
  jobject w = IntHolder(), h = IntHolder(), res = IntHolder(), bpp = IntHolder();
  jobject expanded = vm.New("com/quenvora/kovirel/RawOutput");
  ASSERT_EQ(QV_CALL(QvmxCompression_QvmxC_1ExpandRaw, vm.Ref(compressed, "data"), 0, w, h, res, bpp, expanded), kOk);
  const Bytes back = vm.Bytes(vm.Ref(expanded, "data")), original = Finger(6, 0);
  ASSERT_EQ(back.size(), original.size());
  double squares = 0;
  for (size_t i = 0; i < back.size(); ++i) squares += (back[i] - original[i]) * (back[i] - original[i]);
  EXPECT_GT(10 * log10(255.0 * 255.0 * back.size() / squares), 25.0);  // PSNR in dB, a noisy finger
  EXPECT_EQ(vm.Int(w, "value"), static_cast<jint>(kW));
  EXPECT_EQ(vm.Int(h, "value"), static_cast<jint>(kH));
  EXPECT_EQ(vm.Int(res, "value"), static_cast<jint>(kPpi));
  EXPECT_EQ(vm.Int(bpp, "value"), 8);
}

TEST_F(Processing, QualityScoresAFingerAboveAFlatImage) {
  jobject finger = IntHolder(), flat = IntHolder();
  ASSERT_EQ(QV_CALL(QvmxQuality_QvmxQ_1NfiqRaw, vm.NewBytes(Finger(8, 0)), kW, kH, kPpi, 1, 0, finger), kOk);
  ASSERT_EQ(QV_CALL(QvmxQuality_QvmxQ_1NfiqRaw, vm.NewBytes(Bytes(kW * kH, 128)), kW, kH, kPpi, 1, 0, flat), kOk);
  EXPECT_LT(vm.Int(finger, "value"), vm.Int(flat, "value"));  // 1 is the best score, 5 the worst
}

TEST_F(Processing, LibraryStatusPassesThroughAndLeavesTheResultAlone) {
  auto script = Function<void (*)(const char*, int32_t, int64_t, int, int)>(L"qvmx.dll", "qvmx_ctl_script");
  ASSERT_NE(script, nullptr);
  jobject t = Extract(4, 0);
  script("qvmx_compare", 0x05BA1234, 0, 0, 1);
  jobject result = IntHolder(-7);
  EXPECT_EQ(QV_CALL(Qvmx_QvmxCompare, vm.Ref(t, "m_data"), kAnsi378, 0, vm.Ref(t, "m_data"), kAnsi378, 0, result),
            0x05BA1234);
  EXPECT_EQ(vm.Int(result, "value"), -7);
}

// What a caller sees when an argument is refused or memory runs out: a status, the outputs
// untouched, no exception pending (checked for every call), and for a refusal no library call.
TEST_F(Processing, RefusedHolderLeavesTheLibraryUncalled) {
  auto calls = Function<int (*)(const char*)>(L"qvmx.dll", "qvmx_ctl_call_count");
  ASSERT_NE(calls, nullptr);
  vm.DefineClass("test/NoValue", {{"other", "I"}});
  jobject t = Extract(5, 0);
  jobject holder = vm.New("test/NoValue");
  EXPECT_EQ(QV_CALL(Qvmx_QvmxCompare, vm.Ref(t, "m_data"), kAnsi378, 0, vm.Ref(t, "m_data"), kAnsi378, 0, holder),
            kRefused);
  EXPECT_EQ(calls("qvmx_compare"), 0);
  EXPECT_EQ(vm.Int(holder, "other"), 0);
}

TEST_F(Processing, AllocationFailuresReturnStatus14AndLeaveTheTemplateObject) {
  auto calls = Function<int (*)(const char*)>(L"qvmx.dll", "qvmx_ctl_call_count");
  ASSERT_NE(calls, nullptr);
  struct Case {
    const char* name;
    int native_failure;  // which temporary buffer fails (from 0), or -1
    int java_failure;    // which Java-side allocation fails: 0 pinning the image, 1 m_data; or -1
    bool library_called;
  };
  const Case cases[] = {
      {"image not pinned", -1, 0, false},
      {"template buffer not allocated", 0, -1, false},
      {"m_data array not allocated", -1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject fmd = vm.New(kFmd);
    jbyteArray image = vm.NewBytes(Finger(5, 0));
    const int before = calls("qvmx_create_fmd_from_raw");
    g_allocations_until_failure = c.native_failure;
    vm.FailAllocations(c.java_failure < 0 ? 0 : c.java_failure, c.java_failure < 0 ? 0 : 1);
    EXPECT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromRaw, image, kW, kH, kPpi, 1, 0, kAnsi378, fmd), kNoMemory);
    g_allocations_until_failure = -1;
    vm.FailAllocations(0, 0);
    EXPECT_EQ(calls("qvmx_create_fmd_from_raw") > before, c.library_called);
    EXPECT_TRUE(vm.IsNull(vm.Ref(fmd, "m_data")));
    EXPECT_EQ(vm.Int(fmd, "width"), 0);
  }
}

// A template object with more views than every native frame is given has them held in a
// native list of references: when that list cannot be had, the extraction answers 14 before
// the library runs, with nothing written.
TEST_F(Processing, ManyViewsTakenWithNoRoomGiveStatus14BeforeTheLibrary) {
  auto calls = Function<int (*)(const char*)>(L"qvmx.dll", "qvmx_ctl_call_count");
  ASSERT_NE(calls, nullptr);
  jobject fmd = vm.New(kFmd);
  std::vector<jobject> views;
  for (int i = 0; i < 12; ++i) views.push_back(vm.New("com/quenvora/kovirel/qvmx/FmdImpl$FmvImpl"));
  vm.SetRef(fmd, "m_views", vm.NewArray("com/quenvora/kovirel/qvmx/FmdImpl$FmvImpl", views));
  jbyteArray image = vm.NewBytes(Finger(5, 0));
  const int before = calls("qvmx_create_fmd_from_raw");
  g_allocations_until_failure = 0;
  EXPECT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromRaw, image, kW, kH, kPpi, 1, 0, kAnsi378, fmd), kNoMemory);
  g_allocations_until_failure = -1;
  EXPECT_EQ(calls("qvmx_create_fmd_from_raw"), before);
  EXPECT_TRUE(vm.IsNull(vm.Ref(fmd, "m_data")));
  // With room, the same object takes the template.
  EXPECT_EQ(QV_CALL(Qvmx_QvmxCreateFmdFromRaw, image, kW, kH, kPpi, 1, 0, kAnsi378, fmd), kOk);
  EXPECT_FALSE(vm.IsNull(vm.Ref(fmd, "m_data")));
  EXPECT_GT(vm.Int(fmd, "m_views[0].m_length"), 0);
}

}  // namespace
}  // namespace wintest
