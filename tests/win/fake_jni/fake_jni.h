// A JNIEnv of our own for test programs that run where no JVM is (the Windows form under
// Wine). Its function table holds the JNI functions the natives use, working over plain C++
// objects: a registry of classes by name with their fields, instances with field values,
// arrays, strings, local references and pending exceptions. Every other slot of the table
// records "unexpected JNI call N (Name)".
//
// It also reports, as problems, the misuse a JVM with -Xcheck:jni would catch or that would
// corrupt a real one: a JNI call (other than the few allowed) with an exception pending, a
// deleted, foreign or null reference, a field ID used on an object of another class, a field
// accessed with the wrong type, an object of the wrong class stored in a field, a pinned array
// written past its end or released twice, a string that is not modified UTF-8, a boolean
// other than 0 or 1, and more local references alive at once than the capacity (32, where
// the JVM warns). A test fails when Vm::Problems() is not empty.
//
// Handles made by the test (Vm::New and the like) are never counted as the native's local
// references. Calls through Env::Call run as one native frame: the local references the
// native made are counted, and released when it returns, as the JVM does.
#ifndef QV_TESTS_WIN_FAKE_JNI_H
#define QV_TESTS_WIN_FAKE_JNI_H

#include <jni.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fakejni {

struct FieldSpec {
  std::string name;
  std::string sig;
};

class Vm;
struct State;
class Entry;

// One thread's JNIEnv over a Vm. Make one per thread that calls natives.
class Env {
 public:
  explicit Env(Vm& vm);
  ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  JNIEnv* get();
  Vm& vm() { return vm_; }

  // What one native call left behind.
  struct Frame {
    int local_refs_left = 0;     // made by the native and not deleted (the JVM frees them)
    int peak_local_refs = 0;     // most alive at once during the call
    int open_pins = 0;           // arrays and UTF chars of this thread got and not released
    std::string exception;       // class of the exception pending at return, or ""
  };

  // Runs fn(env, receiver, args...) as one native frame and keeps its Frame in last().
  // Object arguments reach the native as fresh local references of the frame, as the JVM
  // passes them (the native may delete them; the test's handles stay valid).
  template <typename R, typename... P, typename... A>
  R Call(R(JNICALL* fn)(JNIEnv*, jclass, P...), A&&... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one argument per parameter of the native");
    Begin();
    struct End {
      Env* e;
      ~End() { e->Finish(); }
    } end{this};
    return fn(get(), receiver(), Pass<P>(std::forward<A>(args))...);
  }
  const Frame& last() const { return last_; }

  // The pending exception's class name, or "" when none is pending.
  std::string PendingException() const;
  void ClearException();

  struct Block;  // the JNIEnv and this thread's frames (fake_jni.cpp)

 private:
  template <typename P, typename A>
  P Pass(A&& a) {
    if constexpr (std::is_pointer_v<P> && std::is_base_of_v<_jobject, std::remove_pointer_t<P>>) {
      return static_cast<P>(Arg(static_cast<jobject>(a)));
    } else {
      return static_cast<P>(std::forward<A>(a));
    }
  }
  void Begin();
  void Finish();
  jclass receiver();
  jobject Arg(jobject test_ref);

  Vm& vm_;
  std::unique_ptr<Block> block_;
  Frame last_;
};

// The heap shared by every Env: classes, objects and what went wrong.
class Vm {
 public:
  // Registers the classes of the Java side (com/quenvora/kovirel/...), java/lang/Object and
  // java/lang/String. New() of a registered class gives the object its Java constructor
  // without arguments would (FidImpl with one view, Description with its id and version).
  Vm();
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  // Adds a class (for instance one that lacks a field, to show a refusal). init, when given,
  // runs on every New() of the class.
  void DefineClass(const std::string& name, const std::vector<FieldSpec>& fields,
                   std::function<void(Vm&, jobject)> init = {}, const std::string& super = "java/lang/Object");

  // Test handles (never local references of a native).
  jobject New(const std::string& class_name);
  jbyteArray NewBytes(const std::vector<uint8_t>& bytes);
  jintArray NewInts(const std::vector<int32_t>& ints);
  jobjectArray NewArray(const std::string& element_class, const std::vector<jobject>& elements);
  // An array of n fresh objects of the class (Candidate.array(n), Description.array(n)).
  jobjectArray NewFilledArray(const std::string& element_class, int n);
  jstring NewString(const std::string& modified_utf8);
  jclass Class(const std::string& name);

  // Fields by path: "value", "id.product_name", "m_views[1].width".
  int32_t Int(jobject obj, const std::string& path);
  int64_t Long(jobject obj, const std::string& path);
  bool Bool(jobject obj, const std::string& path);
  jobject Ref(jobject obj, const std::string& path);  // null when the field holds null
  void SetInt(jobject obj, const std::string& path, int32_t value);
  void SetLong(jobject obj, const std::string& path, int64_t value);
  void SetRef(jobject obj, const std::string& path, jobject value);
  // The raw byte a boolean field holds (a native may have stored something other than 1).
  int BoolByte(jobject obj, const std::string& path);

  bool IsNull(jobject ref);
  std::string ClassName(jobject ref);  // "" for null
  int Length(jobject array);            // -1 when not an array
  jobject Element(jobject array, int index);
  std::vector<uint8_t> Bytes(jobject byte_array);
  std::vector<int32_t> Ints(jobject int_array);
  std::string Str(jobject string);
  // Java's String.length(): UTF-16 units.
  int StrLength(jobject string);

  // How the native released the pins of an array, in order (0, JNI_COMMIT, JNI_ABORT).
  std::vector<int> ReleaseModes(jobject array);
  // Arrays and UTF chars got by any thread and not released.
  int OpenPins();

  // Makes allocations fail with OutOfMemoryError pending (NewByteArray, NewIntArray,
  // NewStringUTF, NewObjectArray and the Get...Elements pins): after `skip` that succeed,
  // the next `count` fail.
  void FailAllocations(int skip, int count);

  // Local references a frame may hold at once before it is a problem (the JVM warns above 32).
  void SetLocalCapacity(int capacity);

  std::vector<std::string> Problems();
  void ClearProblems();

 private:
  friend class Env;
  friend class Entry;
  std::unique_ptr<State> state_;
};

}  // namespace fakejni

#endif
