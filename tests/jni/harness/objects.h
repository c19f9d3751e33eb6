// Java objects for the JNI suites: make them, read and write their fields, and call the
// natives through their Java methods (which proves the export names bind). Every helper
// reports a JNI failure as a gtest failure and leaves no exception pending. References are
// local to the test's frame (the listener pops it after each test).
#ifndef QV_TEST_JNI_HARNESS_OBJECTS_H
#define QV_TEST_JNI_HARNESS_OBJECTS_H

#include <jni.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "harness/jvm.h"

namespace qvtest {

using Bytes = std::vector<uint8_t>;

// Class names used by the suites.
extern const char kQvmx[];             // com/quenvora/kovirel/jni/Qvmx
extern const char kQvmxCompression[];  // com/quenvora/kovirel/jni/QvmxCompression
extern const char kQvmxQuality[];      // com/quenvora/kovirel/jni/QvmxQuality
extern const char kQvfpdd[];           // com/quenvora/kovirel/jni/Qvfpdd
extern const char kFmdViewsSig[];
extern const char kFidViewsSig[];

// Pushes a local frame and pops it at scope end (for loops that make many objects).
class LocalFrame {
 public:
  explicit LocalFrame(int capacity = 256);
  ~LocalFrame();
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  bool pushed_;
};

// Reports (as a test failure, with the exception's text) and clears a pending exception.
// True when there was one.
bool CheckNoException(const char* what);

jclass FindClass(const char* name);

// A jvalue from a Java argument.
inline jvalue J(jint v) { jvalue x; x.i = v; return x; }
inline jvalue J(jlong v) { jvalue x; x.j = v; return x; }
inline jvalue J(jboolean v) { jvalue x; x.z = v; return x; }
inline jvalue J(jobject v) { jvalue x; x.l = v; return x; }
inline jvalue J(std::nullptr_t) { jvalue x; x.l = nullptr; return x; }

// Calls static int method `method` with JNI signature `sig` of class `cls`.
jint CallStaticIntA(const char* cls, const char* method, const char* sig, const jvalue* args);
template <typename... A>
jint CallStaticInt(const char* cls, const char* method, const char* sig, A... args) {
  const jvalue values[] = {J(args)..., J(nullptr)};
  return CallStaticIntA(cls, method, sig, values);
}

// new cls(args) with constructor signature sig.
jobject NewObjectA(const char* cls, const char* sig, const jvalue* args);
template <typename... A>
jobject NewObject(const char* cls, const char* sig, A... args) {
  const jvalue values[] = {J(args)..., J(nullptr)};
  return NewObjectA(cls, sig, values);
}

jobject NewFmd(int views);        // FmdImpl(views)
jobject NewFid(int views);        // FidImpl(views)
jobject NewIntHolder(jint value = 0);
jobject NewLongHolder(jlong value = 0);
jobject NewRawOutput();
jobject NewPlainObject();          // java.lang.Object: a class with no field at all
jobjectArray NewCandidates(int n);  // Candidate.array(n)
jobjectArray NewObjectArray(const char* element_class, int n);  // all elements null

jbyteArray NewBytes(const Bytes& bytes);
Bytes ToBytes(jbyteArray array);  // empty for null
// A byte[][] of the given elements.
jobjectArray NewByteArrays(const std::vector<Bytes>& elements);

// Fields, looked up through the object's class.
jint GetInt(jobject obj, const char* field);
void SetInt(jobject obj, const char* field, jint value);
jlong GetLong(jobject obj, const char* field);
jobject GetObject(jobject obj, const char* field, const char* sig);
void SetObject(jobject obj, const char* field, const char* sig, jobject value);
// The byte[] in field (default m_data); *is_null tells a null field from an empty array.
Bytes GetBytes(jobject obj, const char* field = "m_data", bool* is_null = nullptr);
jbyteArray GetByteArray(jobject obj, const char* field = "m_data");

jobject Element(jobjectArray array, int i);
void SetElement(jobjectArray array, int i, jobject value);
jint Length(jarray array);
// m_views[i] of a template or image object.
jobject FmdView(jobject fmd, int i);
jobject FidView(jobject fid, int i);

}  // namespace qvtest

#endif
