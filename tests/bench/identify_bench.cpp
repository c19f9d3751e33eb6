// QvmxIdentify over a 10,000-template gallery (--gallery=N for another size) against its floor: a native of this program
// that makes the same JNI calls on the same arrays (lengths, the three native lists,
// pinning the probe and every gallery template, releasing them) and no library work. Both
// are called from Java through the same kind of static native method, in one JVM without
// -Xcheck:jni (it copies arrays). A third benchmark times the library alone on arrays
// pinned once, to show what the bridge adds. The stand-in's matching takes seconds over such
// a gallery and would hide the bridge, so a fourth runs QvmxIdentify with the library
// answering at once (its test control): that is the one measured against the floor, where
// the module's own work shows. The library alone runs twice: on the threads the library
// chooses (the machine's cores) and held to one thread (its test control), for the speed-up
// of splitting the gallery. The closing lines give the ratios measured in this run.
#include <benchmark/benchmark.h>

#include "ratio_reporter.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kit/qvmx_api.h"
#include "qvmx_control.h"
#include "fingersynth.h"
#include "harness/jvm.h"
#include "harness/objects.h"
#include "qv_constants.h"

namespace {

using qvtest::Bytes;
using namespace qvconst;

constexpr uint32_t kW = 320, kH = 400;
int g_gallery = 10000;  // --gallery=N makes a smaller one (the ctest smoke run)
constexpr int kDistinct = 40;     // distinct fingers; the gallery repeats them
constexpr int kCandidates = 10;
constexpr jint kThreshold = 320;  // the documented identification threshold

// The floor: QvmxIdentify's JNI work without the library call.
jint JNICALL PinAndRelease(JNIEnv* env, jclass, jbyteArray probe, jobjectArray gallery, jobjectArray candidates) {
  const jsize plen = env->GetArrayLength(probe);
  const jsize n = env->GetArrayLength(gallery);
  const jsize cap = env->GetArrayLength(candidates);
  auto* pointers = static_cast<jbyte**>(malloc(sizeof(jbyte*) * (n ? n : 1)));
  auto* lengths = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * (n ? n : 1)));
  auto* entries = static_cast<qvmx_candidate*>(malloc(sizeof(qvmx_candidate) * (cap ? cap : 1)));
  jbyte* p = env->GetByteArrayElements(probe, nullptr);
  for (jsize i = 0; i < n; ++i) {
    jbyteArray e = static_cast<jbyteArray>(env->GetObjectArrayElement(gallery, i));
    lengths[i] = static_cast<uint32_t>(env->GetArrayLength(e));
    pointers[i] = env->GetByteArrayElements(e, nullptr);
    env->DeleteLocalRef(e);
  }
  benchmark::DoNotOptimize(pointers);
  benchmark::DoNotOptimize(lengths);
  for (jsize i = 0; i < n; ++i) {
    jbyteArray e = static_cast<jbyteArray>(env->GetObjectArrayElement(gallery, i));
    env->ReleaseByteArrayElements(e, pointers[i], JNI_ABORT);
    env->DeleteLocalRef(e);
  }
  env->ReleaseByteArrayElements(probe, p, JNI_ABORT);
  free(entries);
  free(lengths);
  free(pointers);
  return plen;
}

Bytes Template(uint64_t finger, uint64_t impression) {
  Bytes image = fingersynth::Generate(finger, impression, kW, kH);
  Bytes out(1562);
  uint32_t size = static_cast<uint32_t>(out.size());
  if (qvmx_create_fmd_from_raw(image.data(), static_cast<uint32_t>(image.size()), kW, kH, 500, 1, 0, kAnsi378,
                               out.data(), &size) != 0)
    return {};
  out.resize(size);
  return out;
}

struct Fixture {
  std::vector<Bytes> templates;  // the gallery's natively, for the library-alone run
  Bytes probe;
  jobject probe_array = nullptr;    // global references
  jobject gallery_array = nullptr;
  jobject candidates = nullptr;
  jobject count = nullptr;
  jclass qvmx = nullptr;
  jmethodID identify = nullptr;
  jclass floor_class = nullptr;
  jmethodID floor = nullptr;
};
Fixture* g;

bool Setup(std::string* error) {
  qvtest::JvmConfig config;
  config.check_jni = false;
  config.max_heap = "-Xmx512m";
  config.class_path.push_back(QV_BENCH_JAR);
  if (!qvtest::StartJvm(config, error)) return false;
  JNIEnv* env = qvtest::Env();
  g = new Fixture;
  std::vector<Bytes> distinct;
  for (int f = 0; f < kDistinct; ++f) {
    distinct.push_back(Template(1000 + f, 0));
    if (distinct.back().empty()) {
      *error = "extraction failed";
      return false;
    }
  }
  g->probe = Template(1000 + 7, 1);  // a mate of every 40th gallery template
  for (int i = 0; i < g_gallery; ++i) g->templates.push_back(distinct[i % kDistinct]);

  env->PushLocalFrame(64);
  jclass bytes_class = env->FindClass("[B");
  jobjectArray gallery = env->NewObjectArray(g_gallery, bytes_class, nullptr);
  for (int i = 0; i < g_gallery; ++i) {
    jbyteArray e = env->NewByteArray(static_cast<jsize>(g->templates[i].size()));
    env->SetByteArrayRegion(e, 0, static_cast<jsize>(g->templates[i].size()),
                            reinterpret_cast<const jbyte*>(g->templates[i].data()));
    env->SetObjectArrayElement(gallery, i, e);
    env->DeleteLocalRef(e);
  }
  g->gallery_array = env->NewGlobalRef(gallery);
  g->probe_array = env->NewGlobalRef(qvtest::NewBytes(g->probe));
  g->candidates = env->NewGlobalRef(qvtest::NewCandidates(kCandidates));
  g->count = env->NewGlobalRef(qvtest::NewIntHolder());
  g->qvmx = static_cast<jclass>(env->NewGlobalRef(env->FindClass(qvtest::kQvmx)));
  g->floor_class = static_cast<jclass>(env->NewGlobalRef(env->FindClass("com/quenvora/kovirel/bench/IdentifyFloor")));
  env->PopLocalFrame(nullptr);
  if (!g->qvmx || !g->floor_class || env->ExceptionCheck()) {
    env->ExceptionDescribe();
    *error = "classes not found";
    return false;
  }
  g->identify = env->GetStaticMethodID(g->qvmx, "QvmxIdentify",
                                       "([BII[[BIILjava/lang/Object;[Ljava/lang/Object;)I");
  g->floor = env->GetStaticMethodID(g->floor_class, "pinAndRelease", "([B[[B[Ljava/lang/Object;)I");
  JNINativeMethod m = {const_cast<char*>("pinAndRelease"), const_cast<char*>("([B[[B[Ljava/lang/Object;)I"),
                       reinterpret_cast<void*>(&PinAndRelease)};
  if (!g->identify || !g->floor || env->RegisterNatives(g->floor_class, &m, 1) != JNI_OK) {
    env->ExceptionDescribe();
    *error = "methods not found";
    return false;
  }
  return true;
}

void BM_QvmxIdentify(benchmark::State& state) {
  JNIEnv* env = qvtest::Env();
  for (auto _ : state) {
    jint st = env->CallStaticIntMethod(g->qvmx, g->identify, g->probe_array, kAnsi378, 0, g->gallery_array, kAnsi378,
                                       kThreshold, g->count, g->candidates);
    if (st != 0) state.SkipWithError("QvmxIdentify failed");
  }
  state.counters["candidates"] = qvtest::GetInt(g->count, "value");
}

// The same call with the library answering 0 and no candidate at once, instead of matching.
void BM_QvmxIdentifyNoWork(benchmark::State& state) {
  JNIEnv* env = qvtest::Env();
  qvmx_ctl_reset();
  qvmx_ctl_script("qvmx_identify", 0, 0, 0, 0);
  long calls = 0;
  for (auto _ : state) {
    jint st = env->CallStaticIntMethod(g->qvmx, g->identify, g->probe_array, kAnsi378, 0, g->gallery_array, kAnsi378,
                                       kThreshold, g->count, g->candidates);
    if (st != 0) state.SkipWithError("QvmxIdentify failed");
    // The stand-in keeps a record of every call: forget them now and then.
    if (++calls % 256 == 0) {
      qvmx_ctl_reset();
      qvmx_ctl_script("qvmx_identify", 0, 0, 0, 0);
    }
  }
  qvmx_ctl_reset();
}

void BM_PinFloor(benchmark::State& state) {
  JNIEnv* env = qvtest::Env();
  for (auto _ : state)
    benchmark::DoNotOptimize(env->CallStaticIntMethod(g->floor_class, g->floor, g->probe_array, g->gallery_array,
                                                      g->candidates));
}

void BM_LibraryAlone(benchmark::State& state) {
  std::vector<const uint8_t*> pointers;
  std::vector<uint32_t> lengths;
  for (const Bytes& t : g->templates) {
    pointers.push_back(t.data());
    lengths.push_back(static_cast<uint32_t>(t.size()));
  }
  std::vector<qvmx_candidate> entries(kCandidates);
  for (auto _ : state) {
    uint32_t count = kCandidates;
    if (qvmx_identify(kAnsi378, g->probe.data(), static_cast<uint32_t>(g->probe.size()), 0, kAnsi378, g_gallery,
                      pointers.data(), lengths.data(), kThreshold, &count, entries.data()) != 0)
      state.SkipWithError("qvmx_identify failed");
  }
}

// The same, the library held to one thread.
void BM_LibraryAloneOneThread(benchmark::State& state) {
  const uint32_t before = qvmx_ctl_identify_threads(1);
  BM_LibraryAlone(state);
  qvmx_ctl_identify_threads(before);
}

using qvbench::RatioReporter;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--gallery=", 10) == 0) g_gallery = atoi(argv[i] + 10);
  if (g_gallery < 1) g_gallery = 1;
  std::string error;
  if (!Setup(&error)) {
    fprintf(stderr, "identify benchmark: %s\n%s\n", error.c_str(), qvtest::JvmOutputSince(0).c_str());
    return 1;
  }
  const std::string n = "/" + std::to_string(g_gallery);
  // Real time: the library's threads do the work while the calling thread waits for them.
  benchmark::RegisterBenchmark(("QvmxIdentify" + n).c_str(), BM_QvmxIdentify)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("QvmxIdentifyNoWork" + n).c_str(), BM_QvmxIdentifyNoWork)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("PinFloor" + n).c_str(), BM_PinFloor)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("LibraryAlone" + n).c_str(), BM_LibraryAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark(("LibraryAloneOneThread" + n).c_str(), BM_LibraryAloneOneThread)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Benchmarks timed in real time carry that in their names.
  const std::string rt = n + "/real_time";
  const double identify = reporter.times["QvmxIdentify" + rt];
  const double floor = reporter.times["PinFloor" + n];
  const double alone = reporter.times["LibraryAlone" + rt];
  const double no_work = reporter.times["QvmxIdentifyNoWork" + n];
  const double one_thread = reporter.times["LibraryAloneOneThread" + rt];
  if (no_work > 0 && floor > 0)
    printf("ratio QvmxIdentify, library answering at once / pin-and-release floor: %.2f   <=1.30 %s\n",
           no_work / floor, no_work / floor <= 1.3 ? "met" : "MISSED");
  if (identify > 0 && floor > 0) printf("QvmxIdentify / pin-and-release floor: %.1f\n", identify / floor);
  if (identify > 0 && alone > 0)
    printf("QvmxIdentify / library alone: %.3f (the bridge's share: %.1f%%)\n", identify / alone,
           100.0 * (identify - alone) / identify);
  if (alone > 0 && one_thread > 0) {
    // The goal is for 15 cores; a machine with fewer can only show what it has.
    const unsigned cores = std::thread::hardware_concurrency();
    const double speedup = one_thread / alone;
    printf("ratio identification, one thread / the library's threads (%u cores, %d templates): %.2f   >=10.00 %s\n",
           cores, g_gallery, speedup, speedup >= 10 ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
