// The table the hardening suites share: every native that takes arguments, with a call
// with good arguments (which must work) and rows that replace one argument by something bad,
// each with the status the Java classes document. The bad-input suite runs the rows and fails
// each allocation of the good calls in turn; the leak suite repeats the good calls.
#ifndef QV_TEST_JNI_BADINPUT_TABLE_H
#define QV_TEST_JNI_BADINPUT_TABLE_H

#include <jni.h>

#include <functional>
#include <string>
#include <vector>

#include "badinput_support.h"

namespace hardening {


// One Java argument: what it is for decides what the table checks about it afterwards.
enum class Role {
  kValue,   // int, long, boolean: nothing to check
  kInput,   // read by the native: must never change
  kOutput,  // may be written, only when the status is 0
};

struct Arg {
  Role role;
  jvalue v;
};
using Args = std::vector<Arg>;

inline Arg I(jint v) { return {Role::kValue, qvtest::J(v)}; }
inline Arg L(jlong v) { return {Role::kValue, qvtest::J(v)}; }
inline Arg Z(bool v) { return {Role::kValue, qvtest::J(static_cast<jboolean>(v ? JNI_TRUE : JNI_FALSE))}; }
inline Arg In(jobject o) { return {Role::kInput, qvtest::J(o)}; }
inline Arg Out(jobject o) { return {Role::kOutput, qvtest::J(o)}; }
inline Arg In(const Bytes& b) { return In(static_cast<jobject>(qvtest::NewBytes(b))); }

enum class Want {
  kRefused,  // no library function called, nothing written
  kStatus,   // exactly `status`; outputs untouched unless it is 0
  kFailure,  // a status of the library's own (not 0, not a module code); library called; untouched
  // A size the native takes as unsigned 32-bit by its rules, so -1 asks for 4 GiB: the
  // allocation succeeds (the call then works) or gives 14 with nothing written, as the
  // machine's memory decides.
  kOkOrNoMemory,
};

struct Row {
  std::string name;
  std::function<void(Args&)> change;  // applied to the good arguments
  Want want = Want::kRefused;
  jint status = 0;
  // Further checks of what a user would see (arguments after the call, status).
  std::function<void(const Args&, jint)> then;
  // The native's rules let it write outputs on this failure (QvfpddOpen stores the handle
  // whatever the library answered): `then` checks what was written.
  bool writes_on_failure = false;
};

struct Native {
  const char* cls;
  const char* method;
  const char* sig;
  bool reader;                   // runs in the reader frame (0x05BA044D while not loaded)
  std::function<Args()> good;    // good arguments
  jint good_status = kOk;
  std::vector<Row> rows;
  std::function<void()> prepare;  // before each call (library state the good call needs)
  // After a good call, what undoes its lasting effect (a reader it opened), for loops.
  std::function<void(const Args&)> cleanup;
};

// The natives with a table: all but QvfpddInit and QvfpddExit, which read no argument.
extern const char* const kProcessingMethods[23];
extern const char* const kReaderMethods[15];

const std::vector<Native>& AllNatives();

// The reader natives' arguments: a reader opened by the test (handle), or the library not
// loaded (the handle is then any value).
void UseReader(bool loaded, jlong handle);
bool ReaderInUse();

std::vector<jvalue> Values(const Args& args);
// A picture of each object argument (empty for values): see Snapshot.
std::vector<std::string> Pictures(const Args& args);
// Forgets the stand-ins' scripts and call records.
void ResetKits();
// Calls recorded by the native's library since the last ResetKits.
int LibraryCalls(const Native& n);

}  // namespace hardening

#endif
