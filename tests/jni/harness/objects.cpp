/*
 * Wraps raw JNI calls so that tests can build Java objects, reach their fields and call static
 * natives without handling errors themselves. Lookups by name go through FindClass and Field, and
 * a failed lookup or a Java exception ends in CheckNoException, which turns it into a gtest
 * failure and clears it. Callers then get a neutral value such as null or -1 and the test carries
 * on, already marked as failed. Returned objects are local references, so they live until the
 * caller deletes them or the enclosing frame is popped.
 */
#include "harness/objects.h"

#include <gtest/gtest.h>

namespace qvtest {

const char kQvmx[] = "com/quenvora/kovirel/jni/Qvmx";
const char kQvmxCompression[] = "com/quenvora/kovirel/jni/QvmxCompression";
const char kQvmxQuality[] = "com/quenvora/kovirel/jni/QvmxQuality";
const char kQvfpdd[] = "com/quenvora/kovirel/jni/Qvfpdd";
// A field descriptor, not a class name: "[L...;" is an array of objects and "$" marks a nested
// class. GetFieldID matches it exactly, so an FmvImpl[] field is not found under the FivImpl[]
// descriptor.
const char kFmdViewsSig[] = "[Lcom/quenvora/kovirel/qvmx/FmdImpl$FmvImpl;";
const char kFidViewsSig[] = "[Lcom/quenvora/kovirel/qvfpdd/FidImpl$FivImpl;";

namespace {

// The text of a throwable: its toString().
std::string Describe(JNIEnv* env, jthrowable t) {
  // The method ID comes from Object, but CallObjectMethod dispatches virtually, so the throwable's
  // own toString() runs. The caller must have cleared the pending exception first, as these JNI
  // calls are not allowed while one is pending.
  jclass object = env->FindClass("java/lang/Object");
  jmethodID to_string = object ? env->GetMethodID(object, "toString", "()Ljava/lang/String;") : nullptr;
  std::string text = "(no description)";
  if (to_string) {
    jstring s = static_cast<jstring>(env->CallObjectMethod(t, to_string));
    // toString() can itself throw; that second exception is dropped and the placeholder text
    // stays.
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else if (s) {
      const char* c = env->GetStringUTFChars(s, nullptr);
      if (c) {
        // Copies the characters, since the buffer is given back on the next line.
        text = c;
        env->ReleaseStringUTFChars(s, c);
      }
      env->DeleteLocalRef(s);
    }
  }
  if (object) env->DeleteLocalRef(object);
  return text;
}

jfieldID Field(JNIEnv* env, jobject obj, const char* name, const char* sig) {
  // GetObjectClass must not be given null, so a null object is reported here under the field's
  // name.
  if (!obj) {
    ADD_FAILURE() << "field " << name << " of a null object";
    return nullptr;
  }
  jclass cls = env->GetObjectClass(obj);
  jfieldID fid = env->GetFieldID(cls, name, sig);
  // The field ID stays valid without this reference: the object keeps its class loaded.
  env->DeleteLocalRef(cls);
  if (!fid) CheckNoException(name);
  return fid;
}

}  // namespace

LocalFrame::LocalFrame(int capacity) : pushed_(Env()->PushLocalFrame(capacity) == JNI_OK) {
  if (!pushed_) CheckNoException("PushLocalFrame");
}

// Pops only what the constructor pushed; after a failed push it would remove an outer frame and
// the references in it. Passing nullptr means no reference survives the scope.
LocalFrame::~LocalFrame() {
  if (pushed_) Env()->PopLocalFrame(nullptr);
}

bool CheckNoException(const char* what) {
  JNIEnv* env = Env();
  if (!env->ExceptionCheck()) return false;
  jthrowable t = env->ExceptionOccurred();
  // Clearing comes before Describe, which makes JNI calls of its own.
  env->ExceptionClear();
  ADD_FAILURE() << what << ": Java exception " << Describe(env, t);
  env->DeleteLocalRef(t);
  return true;
}

jclass FindClass(const char* name) {
  jclass c = Env()->FindClass(name);
  if (!c) CheckNoException(name);
  return c;
}

// Returns -1 when the class or method is not found. A native could return -1 too, so the recorded
// failure is what tells them apart.
jint CallStaticIntA(const char* cls, const char* method, const char* sig, const jvalue* args) {
  JNIEnv* env = Env();
  jclass c = FindClass(cls);
  if (!c) return -1;
  jmethodID m = env->GetStaticMethodID(c, method, sig);
  if (!m) {
    CheckNoException(method);
    env->DeleteLocalRef(c);
    return -1;
  }
  jint r = env->CallStaticIntMethodA(c, m, args);
  CheckNoException(method);
  env->DeleteLocalRef(c);
  return r;
}

jobject NewObjectA(const char* cls, const char* sig, const jvalue* args) {
  JNIEnv* env = Env();
  jclass c = FindClass(cls);
  if (!c) return nullptr;
  jmethodID ctor = env->GetMethodID(c, "<init>", sig);
  // One check below covers both a missing constructor and a constructor that throws; o is null in
  // either case.
  jobject o = nullptr;
  if (ctor) o = env->NewObjectA(c, ctor, args);
  CheckNoException(cls);
  env->DeleteLocalRef(c);
  return o;
}

// The jint cast selects the J(jint) overload, which has to agree with the "(I)V" signature.
jobject NewFmd(int views) { return NewObject("com/quenvora/kovirel/qvmx/FmdImpl", "(I)V", jint(views)); }
jobject NewFid(int views) { return NewObject("com/quenvora/kovirel/qvfpdd/FidImpl", "(I)V", jint(views)); }
jobject NewIntHolder(jint value) { return NewObject("com/quenvora/kovirel/IntHolder", "(I)V", value); }
jobject NewLongHolder(jlong value) { return NewObject("com/quenvora/kovirel/LongHolder", "(J)V", value); }
jobject NewRawOutput() { return NewObject("com/quenvora/kovirel/RawOutput", "()V"); }
jobject NewPlainObject() { return NewObject("java/lang/Object", "()V"); }

jobjectArray NewCandidates(int n) {
  JNIEnv* env = Env();
  jclass c = FindClass("com/quenvora/kovirel/Candidate");
  if (!c) return nullptr;
  jmethodID m = env->GetStaticMethodID(c, "array", "(I)[Lcom/quenvora/kovirel/Candidate;");
  jobjectArray a = m ? static_cast<jobjectArray>(env->CallStaticObjectMethod(c, m, jint(n))) : nullptr;
  CheckNoException("Candidate.array");
  env->DeleteLocalRef(c);
  return a;
}

jobjectArray NewObjectArray(const char* element_class, int n) {
  JNIEnv* env = Env();
  jclass c = FindClass(element_class);
  if (!c) return nullptr;
  jobjectArray a = env->NewObjectArray(n, c, nullptr);
  CheckNoException("NewObjectArray");
  env->DeleteLocalRef(c);
  return a;
}

jbyteArray NewBytes(const Bytes& bytes) {
  JNIEnv* env = Env();
  jbyteArray a = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (!a) {
    CheckNoException("NewByteArray");
    return nullptr;
  }
  // An empty vector may have a null data(); the result is then a zero-length array, not null.
  if (!bytes.empty())
    env->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  return a;
}

// Null and zero-length arrays both give an empty vector; GetBytes has is_null for telling them
// apart.
Bytes ToBytes(jbyteArray array) {
  Bytes out;
  if (!array) return out;
  JNIEnv* env = Env();
  out.resize(static_cast<size_t>(env->GetArrayLength(array)));
  if (!out.empty())
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
  return out;
}

jobjectArray NewByteArrays(const std::vector<Bytes>& elements) {
  JNIEnv* env = Env();
  jobjectArray a = NewObjectArray("[B", static_cast<int>(elements.size()));
  if (!a) return nullptr;
  for (size_t i = 0; i < elements.size(); ++i) {
    jbyteArray e = NewBytes(elements[i]);
    env->SetObjectArrayElement(a, static_cast<jsize>(i), e);
    // The array now holds the element, so dropping the local reference keeps one reference in use
    // however many elements there are.
    env->DeleteLocalRef(e);
  }
  return a;
}

jint GetInt(jobject obj, const char* field) {
  jfieldID f = Field(Env(), obj, field, "I");
  return f ? Env()->GetIntField(obj, f) : -1;
}

void SetInt(jobject obj, const char* field, jint value) {
  jfieldID f = Field(Env(), obj, field, "I");
  if (f) Env()->SetIntField(obj, f, value);
}

jlong GetLong(jobject obj, const char* field) {
  jfieldID f = Field(Env(), obj, field, "J");
  return f ? Env()->GetLongField(obj, f) : -1;
}

// Null means either that the field holds null or that it was not found; only the second records a
// failure.
jobject GetObject(jobject obj, const char* field, const char* sig) {
  jfieldID f = Field(Env(), obj, field, sig);
  return f ? Env()->GetObjectField(obj, f) : nullptr;
}

void SetObject(jobject obj, const char* field, const char* sig, jobject value) {
  jfieldID f = Field(Env(), obj, field, sig);
  if (f) Env()->SetObjectField(obj, f, value);
}

jbyteArray GetByteArray(jobject obj, const char* field) {
  return static_cast<jbyteArray>(GetObject(obj, field, "[B"));
}

// is_null is also set to true when the field lookup fails, but that lookup has by then failed the
// test.
Bytes GetBytes(jobject obj, const char* field, bool* is_null) {
  jbyteArray a = GetByteArray(obj, field);
  if (is_null) *is_null = a == nullptr;
  Bytes b = ToBytes(a);
  if (a) Env()->DeleteLocalRef(a);
  return b;
}

jobject Element(jobjectArray array, int i) {
  jobject o = Env()->GetObjectArrayElement(array, i);
  CheckNoException("GetObjectArrayElement");
  return o;
}

// An index out of range or a value of the wrong element type raises a Java exception, reported
// here.
void SetElement(jobjectArray array, int i, jobject value) {
  Env()->SetObjectArrayElement(array, i, value);
  CheckNoException("SetObjectArrayElement");
}

// -1 for null keeps it distinct from an empty array, which gives 0.
jint Length(jarray array) { return array ? Env()->GetArrayLength(array) : -1; }

jobject FmdView(jobject fmd, int i) {
  jobjectArray views = static_cast<jobjectArray>(GetObject(fmd, "m_views", kFmdViewsSig));
  return views ? Element(views, i) : nullptr;
}

jobject FidView(jobject fid, int i) {
  jobjectArray views = static_cast<jobjectArray>(GetObject(fid, "m_views", kFidViewsSig));
  return views ? Element(views, i) : nullptr;
}

}  // namespace qvtest
