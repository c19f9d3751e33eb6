// Other Java threads change what a processing native was handed while it runs: elements of
// the gallery and of the candidate array, the views of a record object, the library's one
// kept compression output. The natives must not crash, warn, leak or mix callers up. The
// same tests run in a JVM with -Xcheck:jni and in one without it (processing_races_main.cpp),
// where a wrong release is not caught by the checks but shows as a crash or a leak.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "fingersynth.h"
#include "processing_support.h"

// Native memory is measured in the program without the checks (its collector's own memory
// holds still), and not under a sanitizer, whose allocator mallinfo2 does not see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SANITIZED 1
#elif defined(__has_feature)
#define QV_SANITIZED (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
#else
#define QV_SANITIZED 0
#endif
#if defined(QV_RACES_UNCHECKED) && !QV_SANITIZED
#define QV_HEAP_COUNTED 1
#else
#define QV_HEAP_COUNTED 0
#endif

namespace qvtest {
namespace {

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// A thread attached to the JVM that runs step(i) for i = 0, 1, ... until stopped: what
// another Java thread of the caller's program would do to the arrays it shares. Steps use
// global references only, so the loop makes no local ones.
class Meddler {
 public:
  explicit Meddler(std::function<void(long)> step)
      : thread_([this, step] {
          Env();
          for (long i = 0; !stop_.load(); ++i) {
            step(i);
            steps_.store(i + 1);
          }
          DetachCurrentThread();
        }) {
    while (steps_.load() == 0) std::this_thread::yield();
  }
  ~Meddler() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  long steps() const { return steps_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> steps_{0};
  std::thread thread_;
};

// Whether a race loop makes another call: at least min_calls, then more until the meddler has
// taken more than min_steps (a busy machine may hold its thread back while the calls run; the
// loop waits for it rather than the check after it failing by luck), up to a cap that only a
// meddler that never runs would reach.
bool MoreCalls(int made, int min_calls, const Meddler& meddler, long min_steps) {
  constexpr int kCallCap = 200000;
  return made < min_calls || (meddler.steps() <= min_steps && made < kCallCap);
}

jobject Global(jobject local) { return local ? Env()->NewGlobalRef(local) : nullptr; }

// The suite's name tells the two programs' tests apart (processing_races_main.cpp).
#ifndef QV_RACES
#define QV_RACES Races
#endif

class RacesFixture : public ProcessingTest {
 protected:
  void TearDown() override {
    for (jobject g : globals_) Env()->DeleteGlobalRef(g);
    ProcessingTest::TearDown();
  }
  jobject Keep(jobject local) {
    jobject g = Global(local);
    globals_.push_back(g);
    return g;
  }
  static constexpr int kGallery = 16;
  static constexpr int kMate = 11;
  // kGallery templates with the probe's mate at kMate.
  jobjectArray Gallery() {
    std::vector<Bytes> templates;
    for (int f = 0; f < kGallery; ++f) templates.push_back(FingerTemplate(100 + f, 0));
    templates[kMate] = FingerTemplate(1, 0);
    return static_cast<jobjectArray>(Keep(NewByteArrays(templates)));
  }
  std::vector<jobject> globals_;
};
using QV_RACES = RacesFixture;

// Identify while another thread puts into the gallery another template, a shorter array, an
// empty one or null. Each pinned template is released through the reference it was pinned
// by: no warning, no crash, no pinned copy left behind (native memory stays where it was),
// and every answer is one the natives document.
TEST_F(QV_RACES, GalleryElementsSwappedDuringIdentify) {
  jobjectArray gallery = Gallery();
  jobject probe = Keep(NewBytes(FingerTemplate(1, 1)));
  const Bytes& other = FingerTemplate(200, 0);
  const jobject replacements[] = {Keep(NewBytes(other)), Keep(NewBytes(Bytes(other.begin(), other.begin() + 12))),
                                  Keep(NewBytes({})), nullptr};
  std::vector<jobject> originals;
  for (int i = 0; i < kGallery; ++i) originals.push_back(Keep(Element(gallery, i)));

  const std::set<jint> documented = {kOk, kRefused, kMxBadRecord, kMxInvalid, kMxNoView, kMxNoMinutiae};
  auto run = [&](int calls, int* ok) {
    for (int k = 0; k < calls; ++k) {
      LocalFrame frame;
      ctl.Reset();  // the stand-in's record of calls would grow the heap
      jobject count = NewIntHolder(-1);
      jobjectArray candidates = NewCandidates(4);
      const jint status = natives::Identify(probe, kAnsi378, 0, gallery, kAnsi378, 300, count, candidates);
      EXPECT_TRUE(documented.count(status)) << std::hex << status;
      if (status != kOk) continue;
      ++*ok;
      const jint found = GetInt(count, "value");
      EXPECT_GE(found, 0);
      for (int j = 0; j < std::min(found, 4); ++j) {
        EXPECT_GE(GetInt(Element(candidates, j), "fmd_index"), 0);
        EXPECT_LT(GetInt(Element(candidates, j), "fmd_index"), kGallery);
        EXPECT_EQ(GetInt(Element(candidates, j), "view_index"), 0);
      }
    }
  };

  int ok = 0;
  Meddler meddler([&](long i) {
    const jsize at = static_cast<jsize>(i % kGallery);
    Env()->SetObjectArrayElement(gallery, at, (i / kGallery) % 2 ? originals[at] : replacements[i % 4]);
  });
  run(10, &ok);  // warm-up: what the first calls allocate for good
  // A pinned copy of a template left behind costs malloc about 170 bytes; one per call would
  // add some 40 KiB to every window of 240 calls. The JVM allocates for itself now and then
  // (its compiler threads, measured up to 19 KiB at once, not again in ten times the calls),
  // so a window that grew is followed by another: a leak grows in each, the JVM's one-off in
  // one at most.
  size_t grown = 0;
  for (int window = 0; window < 3; ++window) {
    const size_t before = HeapInUse();
    run(240, &ok);
    const size_t after = HeapInUse();
    grown = after > before ? after - before : 0;
    if (grown <= 16384u) break;
  }
  for (int k = 0; MoreCalls(k, 0, meddler, 250); ++k) run(1, &ok);
  meddler.Stop();
  EXPECT_GT(meddler.steps(), 250) << "the gallery hardly changed during the calls";
  RecordProperty("succeeded", ok);
#if QV_HEAP_COUNTED
  EXPECT_LE(grown, 16384u) << "the heap grew in each of three windows of 240 calls";
#else
  (void)grown;
#endif
}

// Candidate objects replaced during identify (by null or another candidate): the ones
// checked are the ones filled, so a call either is refused before the library runs or
// succeeds with its count written.
TEST_F(QV_RACES, CandidatesSwappedDuringIdentify) {
  jobjectArray gallery = Gallery();
  jobject probe = Keep(NewBytes(FingerTemplate(1, 1)));
  jobjectArray candidates = static_cast<jobjectArray>(Keep(NewCandidates(4)));
  const jobject replacements[] = {nullptr, Keep(Element(NewCandidates(1), 0))};
  std::vector<jobject> originals;
  for (int i = 0; i < 4; ++i) originals.push_back(Keep(Element(candidates, i)));

  Meddler meddler([&](long i) {
    const jsize at = static_cast<jsize>(i % 4);
    Env()->SetObjectArrayElement(candidates, at, (i / 4) % 2 ? originals[at] : replacements[i % 2]);
  });
  int refused = 0, ok = 0;
  for (int k = 0; MoreCalls(k, 150, meddler, 150); ++k) {
    LocalFrame frame;
    jobject count = NewIntHolder(-1);
    const int calls_before = Calls("qvmx_identify");
    const jint status = natives::Identify(probe, kAnsi378, 0, gallery, kAnsi378, 300, count, candidates);
    const bool library_ran = Calls("qvmx_identify") != calls_before;
    if (status == kRefused) {
      ++refused;
      EXPECT_FALSE(library_ran) << "refused after the library had answered";
      EXPECT_EQ(GetInt(count, "value"), -1);
    } else {
      ASSERT_EQ(status, kOk);
      ++ok;
      EXPECT_GE(GetInt(count, "value"), 1) << "the mate is in the gallery";
    }
  }
  meddler.Stop();
  EXPECT_GT(meddler.steps(), 150) << "the candidates hardly changed during the calls";
  RecordProperty("refused", refused);
  RecordProperty("filled", ok);
}

// The views of a template object replaced, nulled or taken away while it is filled: the fill
// writes everything or, refused, nothing (m_data stays as it was).
TEST_F(QV_RACES, TemplateViewsSwappedDuringImport) {
  const int n = 40;
  const Bytes record = ManyViewTemplate(kAnsi378, n);
  jobject bytes = Keep(NewBytes(record));
  jobject target = Keep(NewFmd(n));
  jobject views = Keep(GetObject(target, "m_views", kFmdViewsSig));
  jobject other_views = Keep(GetObject(NewFmd(n), "m_views", kFmdViewsSig));
  const jobject view = Keep(Element(static_cast<jobjectArray>(views), 0));
  jfieldID views_field = nullptr;
  {
    jclass cls = Env()->GetObjectClass(target);
    views_field = Env()->GetFieldID(cls, "m_views", kFmdViewsSig);
    Env()->DeleteLocalRef(cls);
  }
  ASSERT_NE(views_field, nullptr);

  Meddler meddler([&](long i) {
    JNIEnv* env = Env();
    const jsize at = static_cast<jsize>(i % n);
    switch ((i / n) % 4) {
      case 0: env->SetObjectArrayElement(static_cast<jobjectArray>(views), at, i % 2 ? nullptr : view); break;
      case 1: env->SetObjectArrayElement(static_cast<jobjectArray>(views), at, view); break;
      case 2: env->SetObjectField(target, views_field, at % 2 ? other_views : nullptr); break;
      default: env->SetObjectField(target, views_field, views); break;
    }
  });
  int refused = 0, ok = 0;
  for (int k = 0; MoreCalls(k, 300, meddler, 100); ++k) {
    LocalFrame frame;
    SetObject(target, "m_data", "[B", nullptr);
    const jint status = natives::ImportFmd(kAnsi378, bytes, kAnsi378, target);
    bool is_null = false;
    const Bytes data = GetBytes(target, "m_data", &is_null);
    if (status == kRefused) {
      ++refused;
      EXPECT_TRUE(is_null) << "refused with m_data written";
    } else {
      ASSERT_EQ(status, kOk);
      ++ok;
      EXPECT_EQ(data, record);
    }
  }
  meddler.Stop();
  EXPECT_GT(meddler.steps(), 100) << "the views hardly changed during the calls";
  RecordProperty("refused", refused);
  RecordProperty("filled", ok);
}

// A small image of its own for each thread: finger t, side 40 + 8 t.
struct OwnImage {
  uint32_t w = 0, h = 0;
  Bytes pixels;
  Bytes record;  // the same pixels as a 381 record
  // What one thread alone gets back after compressing and expanding each.
  Bytes raw_round_trip, record_round_trip;
};

OwnImage MakeImage(int t) {
  OwnImage im;
  im.w = 40 + 8 * static_cast<uint32_t>(t);
  im.h = 48;
  im.pixels = fingersynth::Generate(300 + t, 0, im.w, im.h, fingersynth::Options::Reference());
  jobject fid = NewFid(1);
  EXPECT_EQ(natives::ImportRaw(NewBytes(im.pixels), im.w, im.h, kPpi, 1, 0, kAnsi381, 0, 0, fid), kOk);
  im.record = GetBytes(fid);
  jobject coded = NewRawOutput(), plain = NewRawOutput();
  jobject w = NewIntHolder(), h = NewIntHolder(), res = NewIntHolder(), bpp = NewIntHolder();
  EXPECT_EQ(natives::CompressRaw(NewBytes(im.pixels), im.w, im.h, kPpi, 1, 0, coded), kOk);
  EXPECT_EQ(natives::ExpandRaw(GetByteArray(coded, "data"), 0, w, h, res, bpp, plain), kOk);
  im.raw_round_trip = GetBytes(plain, "data");
  jobject coded_fid = NewFid(1), plain_fid = NewFid(1);
  EXPECT_EQ(natives::CompressFid(NewBytes(im.record), kAnsi381, 0, coded_fid), kOk);
  EXPECT_EQ(natives::ExpandFid(GetByteArray(coded_fid), kAnsi381, 0, plain_fid), kOk);
  im.record_round_trip = GetBytes(plain_fid);
  // Raw images are coded with WSQ: lossy, but the same every time, and each thread's own.
  EXPECT_EQ(im.raw_round_trip.size(), im.pixels.size());
  EXPECT_NE(im.raw_round_trip, Bytes(im.pixels.size(), 0));
  EXPECT_EQ(im.record_round_trip, im.record) << "records: the lossless coder";
  return im;
}

// Six threads compress and expand images of their own at once, raw images and image records
// in turn: the library keeps one output, and each caller still gets its own.
TEST_F(QV_RACES, SixThreadsCompressAndExpandEachTheirOwnImage) {
  constexpr int kThreads = 6, kRounds = 40;
  std::vector<OwnImage> images;
  for (int t = 0; t < kThreads; ++t) images.push_back(MakeImage(t));
  std::atomic<int> mixed{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Env();
      const OwnImage& im = images[t];
      for (int r = 0; r < kRounds; ++r) {
        LocalFrame frame;
        if ((r + t) % 2 == 0) {
          jobject coded = NewRawOutput();
          jobject w = NewIntHolder(), h = NewIntHolder(), res = NewIntHolder(), bpp = NewIntHolder();
          jobject plain = NewRawOutput();
          if (natives::CompressRaw(NewBytes(im.pixels), im.w, im.h, kPpi, 1, 0, coded) != kOk ||
              natives::ExpandRaw(GetByteArray(coded, "data"), 0, w, h, res, bpp, plain) != kOk) {
            ++failed;
            continue;
          }
          if (GetBytes(plain, "data") != im.raw_round_trip || GetInt(w, "value") != static_cast<jint>(im.w)) ++mixed;
        } else {
          jobject coded = NewFid(1), plain = NewFid(1);
          if (natives::CompressFid(NewBytes(im.record), kAnsi381, 0, coded) != kOk ||
              natives::ExpandFid(GetByteArray(coded), kAnsi381, 0, plain) != kOk) {
            ++failed;
            continue;
          }
          if (GetBytes(plain) != im.record_round_trip) ++mixed;
        }
      }
      DetachCurrentThread();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(mixed.load(), 0) << "a caller got another's output";
}

// One thread adds templates to the process's one enrollment (starting and finishing it over
// and over) while another asks for the enrollment template: each request's size query and
// fetch see the same enrollment, so the answer is never "buffer too small", only one of the
// statuses whole calls in some order give.
TEST_F(QV_RACES, EnrollmentTemplateFetchedWhileAnotherThreadAdds) {
  std::vector<jobject> templates;
  for (uint64_t k = 0; k < 10; ++k) templates.push_back(Keep(NewBytes(FingerTemplate(11, k))));
  std::atomic<int> added{0};
  Meddler adder([&](long i) {
    const int k = static_cast<int>(i % 12);
    if (k == 0) {
      natives::StartEnrollment(3);
    } else if (k == 11) {
      natives::FinishEnrollment();
    } else if (natives::AddToEnrollment(templates[static_cast<size_t>(k - 1)], kAnsi378, 0) == kOk) {
      ++added;
    }
  });
  const std::set<jint> documented = {kOk, kMxState, kMxMoreTemplates};
  int built = 0;
  for (int k = 0; MoreCalls(k, 1500, adder, 12); ++k) {
    LocalFrame frame;
    jobject target = NewFmd(1);
    const jint status = natives::CreateEnrollmentFmd(kAnsi378, target);
    EXPECT_TRUE(documented.count(status)) << std::hex << status;
    if (status == kOk) {
      ++built;
      EXPECT_GT(GetBytes(target).size(), 26u);
    }
  }
  adder.Stop();
  natives::FinishEnrollment();
  EXPECT_GT(added.load(), 0);
  RecordProperty("built", built);
}

}  // namespace
}  // namespace qvtest
