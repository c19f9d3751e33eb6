/*
 * Plays the part of a JVM for natives under test: a table of JNI functions works on a small object
 * model and records misuse as text problems. A JNIEnv* is also a pointer to its Env::Block; each
 * function in the table opens an Entry, which locks the shared State, makes the common checks and
 * turns references into objects. Env::Begin must come before the native and Env::Finish after it,
 * since they open the first local frame, count what was left over and end the references. Vm is
 * the tests' way into the same State, through references that outlive the calls.
 */
#include "fake_jni.h"

#include <stdio.h>
#include <string.h>

#include <array>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

namespace fakejni {

namespace {

// The names follow the order of the table's slots, because Unexpected looks its name up by slot
// number.
const char* const kSlotNames[] = {
#include "jni_slot_names.inc"
};
// The JNI table consists of pointers only, so its size divided by a pointer's size is the number
// of slots. The assertion after it catches a name list of another length.
constexpr size_t kSlots = sizeof(JNINativeInterface_) / sizeof(void*);
static_assert(sizeof(kSlotNames) / sizeof(kSlotNames[0]) == kSlots, "one name per slot of the table");

// Bytes after every pinned copy that the native must not touch.
constexpr size_t kGuard = 16;
// An overrun is noticed when one of the guard bytes has changed; writing this same value there
// would not show.
constexpr unsigned char kGuardByte = 0xA5;

// Tells which members of an Obj carry its data. Entry::ResolveKind compares it before a function
// touches them.
enum class Kind { Instance, ByteArray, IntArray, ObjectArray, String, ClassObject, Throwable };

struct ClassRec;

// Its address is what a native holds as a jfieldID. The index counts from the root class down and
// addresses both prim and refs of an Obj, so one ID works for objects of the class and of its
// subclasses.
struct FieldRec {
  ClassRec* owner;
  std::string name;
  std::string sig;
  size_t index;
};

// One struct serves every kind of object, with the unused members left empty. State owns the
// objects until it goes, and nothing is collected before then, so plain Obj pointers stay valid
// throughout.
struct Obj {
  Kind kind = Kind::Instance;
  ClassRec* cls = nullptr;
  // Each value sits in its own 64-bit cell, starting at the cell's first byte. A field has a cell
  // here and one in refs whatever its type, which keeps a single index enough.
  std::vector<int64_t> prim;  // instance fields, by index (primitives)
  std::vector<Obj*> refs;     // instance fields, by index (references)
  std::vector<jbyte> bytes;
  std::vector<jint> ints;
  std::vector<Obj*> elems;
  std::string utf;             // String: modified UTF-8; Throwable: message
  ClassRec* denotes = nullptr; // ClassObject: the class it stands for
  // One entry for each accepted release, in order, JNI_COMMIT included; Vm::ReleaseModes hands
  // them to the tests.
  std::vector<int> release_modes;
};

// Fields are held by pointer so that their addresses, which natives keep as field IDs, do not move
// when the vectors do.
struct ClassRec {
  std::string name;
  ClassRec* super = nullptr;
  std::vector<std::unique_ptr<FieldRec>> fields;  // declared here
  size_t total_fields = 0;                         // with the super classes'
  std::function<void(Vm&, jobject)> init;
  Obj* object = nullptr;                           // its java.lang.Class object
  bool throwable = false;
};

// Test references come from the Vm and are accepted on any Env. Arg and Local ones belong to one
// Env and end when Finish runs, or earlier when deleted.
enum class RefKind { Test, Arg, Local };

// Its address is the jobject that a native or test holds. Records are kept after the reference has
// ended, with live false, so a stale reference is recognised as deleted and its address is not
// handed out again.
struct RefRec {
  Obj* obj;
  RefKind kind;
  const void* env;  // owning Env::Block for Arg and Local
  bool live = true;
};

// A pin has to be released by the function that matches the one that made it; Unpin compares the
// kinds.
enum class PinKind { Bytes, Ints, Utf, Critical };

// A copy of an array's or string's data that a native holds. The data block has payload bytes
// first and the guard bytes straight after.
struct Pin {
  Obj* target;
  PinKind kind;
  size_t payload;  // bytes the native may use
  const void* env;
  std::unique_ptr<unsigned char[]> data;
};

// Ended references stay in the list, so the number alive has to be counted from their live flags.
// warned limits the capacity problem to one per frame.
struct LocalFrame {
  std::vector<RefRec*> refs;
  int capacity;
  bool warned = false;
};

}  // namespace

// The state of one Env. Outside a call the frames may be empty; Local and EnsureLocalCapacity then
// add one.
struct Env::Block {
  JNIEnv_ env;  // first: a JNIEnv* is a pointer to the Block
  Env* owner;
  std::vector<LocalFrame> frames;
  std::vector<RefRec*> args;
  Obj* exception = nullptr;
  // The highest number of local references alive at once since Begin, over all frames together.
  int peak = 0;
  std::thread::id thread;
  bool in_native = false;
};

// What the Vm and all its Envs share, guarded by mu. The mutex is recursive because calls nest
// under it: Vm::New runs class initialisers, which call New and SetRef again on the same thread.
struct State {
  explicit State(Vm& vm) : vm(vm) {}
  Vm& vm;
  std::recursive_mutex mu;
  std::map<std::string, std::unique_ptr<ClassRec>> classes;
  std::deque<std::unique_ptr<Obj>> objects;
  std::deque<std::unique_ptr<RefRec>> refs;
  // Pointers from a native are looked up here before they are followed, so a wild value becomes a
  // recorded problem and not a crash.
  std::unordered_set<const RefRec*> known_refs;
  std::unordered_set<const FieldRec*> known_fields;
  // Keyed by the address the native was given, which is all it passes back on release.
  std::map<const void*, Pin> pins;
  std::vector<std::string> problems;
  int local_capacity = 32;
  // Allocations still to let through before alloc_fail of them are made to fail.
  int alloc_skip = 0;
  int alloc_fail = 0;

  void Problem(const std::string& text) { problems.push_back(text); }

  // An unknown array name is defined on the spot as a subclass of Object. Any other unknown name
  // gives null, which the JNI function FindClass turns into NoClassDefFoundError.
  ClassRec* FindClass(const std::string& name) {
    auto it = classes.find(name);
    if (it != classes.end()) return it->second.get();
    // Array classes and throwables come into being when first named.
    if (!name.empty() && name[0] == '[') return DefineClass(name, {}, {}, "java/lang/Object");
    return nullptr;
  }

  // Adds a class whose fields come after those of its super class, then makes its java.lang.Class
  // object. The super class has to be defined already; an empty super name means java/lang/Object.
  ClassRec* DefineClass(const std::string& name, const std::vector<FieldSpec>& fields,
                        std::function<void(Vm&, jobject)> init, const std::string& super) {
    auto rec = std::make_unique<ClassRec>();
    rec->name = name;
    if (name != "java/lang/Object") {
      rec->super = FindClass(super.empty() ? "java/lang/Object" : super);
      if (!rec->super) Problem("test: super class " + super + " of " + name + " is not defined");
    }
    // With a super class of two fields, base is 2: the first field declared here gets index 2, the
    // next one 3, and total_fields becomes 4.
    size_t base = rec->super ? rec->super->total_fields : 0;
    rec->throwable = rec->super && rec->super->throwable;
    for (size_t i = 0; i < fields.size(); ++i) {
      auto f = std::make_unique<FieldRec>();
      f->owner = rec.get();
      f->name = fields[i].name;
      f->sig = fields[i].sig;
      f->index = base + i;
      known_fields.insert(f.get());
      rec->fields.push_back(std::move(f));
    }
    rec->total_fields = base + fields.size();
    rec->init = std::move(init);
    ClassRec* raw = rec.get();
    // The record goes into the map before its class object is made. Otherwise java/lang/Class
    // would not find itself when it is the class being defined.
    classes[name] = std::move(rec);
    Obj* co = NewObj(Kind::ClassObject, FindClass("java/lang/Class"));
    co->denotes = raw;
    raw->object = co;
    return raw;
  }

  // Lets a function throw an exception class that nobody has defined: it is created under
  // java/lang/Throwable on first use, and FindClass knows it from then on.
  ClassRec* Throwable(const std::string& name) {
    ClassRec* c = FindClass(name);
    if (!c) {
      c = DefineClass(name, {}, {}, "java/lang/Throwable");
      c->throwable = true;
    }
    return c;
  }

  // An instance gets its field cells here, all zero or null as in Java. Class initialisers are not
  // run; Vm::New does that. The other kinds have their contents filled in by the caller.
  Obj* NewObj(Kind kind, ClassRec* cls) {
    auto o = std::make_unique<Obj>();
    o->kind = kind;
    o->cls = cls;
    if (kind == Kind::Instance && cls) {
      o->prim.assign(cls->total_fields, 0);
      o->refs.assign(cls->total_fields, nullptr);
    }
    Obj* raw = o.get();
    objects.push_back(std::move(o));
    return raw;
  }

  // Makes a new record each time, even for an object that already has references. Two references
  // to one object therefore differ as pointers, and IsSameObject has to compare what they resolve
  // to.
  RefRec* NewRef(Obj* obj, RefKind kind, const void* env) {
    auto r = std::make_unique<RefRec>();
    r->obj = obj;
    r->kind = kind;
    r->env = env;
    RefRec* raw = r.get();
    known_refs.insert(raw);
    refs.push_back(std::move(r));
    return raw;
  }

  // A null object gives a null reference, so tests see Java's null as nullptr.
  jobject TestRef(Obj* obj) { return obj ? reinterpret_cast<jobject>(NewRef(obj, RefKind::Test, nullptr)) : nullptr; }

  // The object behind a reference handed to the test API.
  Obj* TestResolve(jobject ref, const char* what) {
    if (!ref) return nullptr;
    auto r = reinterpret_cast<RefRec*>(ref);
    // Only membership is checked, not live, so a test can still look at an object through a
    // reference that has ended for the native.
    if (!known_refs.count(r)) {
      Problem(std::string("test: ") + what + ": not a reference of this Vm");
      return nullptr;
    }
    return r->obj;
  }

  // A class counts as its own subclass; a null c gives false.
  bool IsSubclass(const ClassRec* c, const ClassRec* of) const {
    for (; c; c = c->super)
      if (c == of) return true;
    return false;
  }

  // Searches the class itself first and then upwards, so a field of a subclass hides one of the
  // same name above it. With sig null the name alone decides, as for the paths of the test API;
  // GetFieldID passes the signature too.
  FieldRec* FindField(ClassRec* c, const std::string& name, const std::string* sig) {
    for (; c; c = c->super)
      for (auto& f : c->fields)
        if (f->name == name && (!sig || f->sig == *sig)) return f.get();
    return nullptr;
  }

  // Whether obj may be stored where sig is declared.
  bool Assignable(const Obj* obj, const std::string& sig) {
    // Null fits every reference field. The callers rely on this: they read the object's class for
    // their message only after a refusal, when it cannot be null.
    if (!obj) return true;
    if (sig == "Ljava/lang/Object;") return true;
    // An array must have exactly the declared type; a String[] is not accepted for an Object[]
    // field.
    if (sig[0] == '[') return obj->cls && obj->cls->name == sig;
    if (sig[0] != 'L' || sig.back() != ';') return false;
    // "Ljava/lang/String;" has 18 characters; dropping the first and the last leaves the 16 of
    // "java/lang/String".
    ClassRec* want = FindClass(sig.substr(1, sig.size() - 2));
    return want && IsSubclass(obj->cls, want);
  }

  // Decides whether this allocation is to fail. With skip 2 and fail 1 the first two calls return
  // false, the third true and later ones false. Strings, arrays and pins made through JNI use up
  // the counts; objects made through the Vm do not.
  bool FailAllocation() {
    if (alloc_skip > 0) {
      --alloc_skip;
      return false;
    }
    if (alloc_fail > 0) {
      --alloc_fail;
      return true;
    }
    return false;
  }

  // Walks "a.b[2].c" from obj to the object holding the last field; returns that field.
  FieldRec* Walk(jobject start, const std::string& path, Obj** holder) {
    // For "version.hardware_version.major" the loop runs three times: the first two rounds move o
    // to the object each field refers to, and the third returns the field major with that last
    // object as holder. A null on the way is reported at the top of the next round.
    Obj* o = TestResolve(start, path.c_str());
    size_t pos = 0;
    while (true) {
      if (!o || o->kind != Kind::Instance) {
        Problem("test: " + path + ": no object to read a field from");
        return nullptr;
      }
      size_t end = path.find('.', pos);
      std::string seg = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      int index = -1;
      size_t br = seg.find('[');
      if (br != std::string::npos) {
        // "m_views[0]" gives index 0 and the name "m_views"; atoi stops at the closing bracket.
        // Without a bracket the index stays -1.
        index = atoi(seg.c_str() + br + 1);
        seg = seg.substr(0, br);
      }
      FieldRec* f = FindField(o->cls, seg, nullptr);
      if (!f) {
        Problem("test: " + path + ": class " + o->cls->name + " has no field " + seg);
        return nullptr;
      }
      // The end of the path has to be a plain field, since the callers read or write a field's
      // cell. A final segment with an index goes on below and is refused there.
      if (end == std::string::npos && index < 0) {
        *holder = o;
        return f;
      }
      Obj* next = o->refs[f->index];
      if (index >= 0) {
        if (!next || next->kind != Kind::ObjectArray || index >= static_cast<int>(next->elems.size())) {
          Problem("test: " + path + ": no element " + std::to_string(index));
          return nullptr;
        }
        next = next->elems[index];
        if (end == std::string::npos) {
          Problem("test: " + path + ": ends in an array element, not a field");
          return nullptr;
        }
      }
      o = next;
      pos = end + 1;
    }
  }
};

namespace {

// Checks text up to its terminator and names the first fault in *why. A continuation byte is
// tested before the one after it, and the terminator fails that test, so a sequence cut short at
// the end does not lead the reads past the string.
bool ValidModifiedUtf8(const char* s, std::string* why) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
    } else if ((c & 0xE0) == 0xC0) {
      if ((p[1] & 0xC0) != 0x80) {
        *why = "cut two-byte sequence";
        return false;
      }
      // C1 81 gives 0x41, which fits one byte and is therefore overlong. C0 80 gives 0 and is
      // accepted, being the way modified UTF-8 writes the character zero.
      unsigned v = ((c & 0x1F) << 6) | (p[1] & 0x3F);
      if (v < 0x80 && v != 0) {
        *why = "overlong two-byte sequence";
        return false;
      }
      p += 2;
    } else if ((c & 0xF0) == 0xE0) {
      if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
        *why = "cut three-byte sequence";
        return false;
      }
      // E0 9F BF gives 0x7FF, which would fit two bytes and is refused; 0x800 is the lowest value
      // accepted here.
      unsigned v = ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (v < 0x800) {
        *why = "overlong three-byte sequence";
        return false;
      }
      p += 3;
    } else {
      // Continuation bytes out of place, and four-byte UTF-8, which modified UTF-8 writes
      // as a surrogate pair of three-byte sequences.
      char b[40];
      snprintf(b, sizeof b, "byte 0x%02X starts no sequence", c);
      *why = b;
      return false;
    }
  }
  return true;
}

// Counts one UTF-16 unit per sequence. "a" followed by C3 A9 takes three bytes and counts 2. A
// character outside the basic plane is two three-byte sequences here and so counts 2, as in Java.
// A byte that starts no sequence counts as one.
int Utf16Length(const std::string& s) {
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 1;
    ++n;
  }
  return n;
}

// Holds only because env is the first member of Block; a member placed before it would break every
// JNI function.
Env::Block* BlockOf(JNIEnv* env) { return reinterpret_cast<Env::Block*>(env); }

// JNI functions that may be called with an exception pending.
bool AllowedWithException(const char* fn) {
  // Compared as text with the name each function gives its Entry, so the spellings must agree.
  static const std::set<std::string> kAllowed = {
      "ExceptionOccurred", "ExceptionDescribe", "ExceptionClear", "ExceptionCheck",
      "ReleaseStringUTFChars", "ReleaseByteArrayElements", "ReleaseIntArrayElements",
      "ReleasePrimitiveArrayCritical", "DeleteLocalRef", "PushLocalFrame", "PopLocalFrame"};
  return kAllowed.count(fn) != 0;
}

}  // namespace

// The prologue of every JNI function: the state locked, and the checks that hold for all.
class Entry {
 public:
  // The lock is taken once the state is known and held until the Entry goes, so each JNI function
  // runs as a whole against other threads. The checks below only record problems; the function
  // carries on after them.
  Entry(JNIEnv* env, const char* fn) : b_(BlockOf(env)), s_(*b_->owner->vm().state_), lock_(s_.mu), fn_(fn) {
    if (b_->in_native && std::this_thread::get_id() != b_->thread)
      Problem("the JNIEnv of another thread was used");
    if (b_->exception && !AllowedWithException(fn)) Problem("called with an exception pending");
    bool critical = false;
    // Only pins of this Env count, so a critical region on one thread does not restrict another.
    // Getting a further critical array, or releasing one, stays allowed inside the region.
    for (auto& [p, pin] : s_.pins)
      if (pin.env == b_ && pin.kind == PinKind::Critical) critical = true;
    if (critical && strcmp(fn, "ReleasePrimitiveArrayCritical") != 0 && strcmp(fn, "GetPrimitiveArrayCritical") != 0)
      Problem("called inside a critical region");
  }

  State& s() { return s_; }
  Env::Block& b() { return *b_; }

  void Problem(const std::string& text) { s_.Problem(std::string(fn_) + ": " + text); }

  // Leaves an exception pending for the native, as a JVM would, and records no problem: failing
  // this way is legal. An exception already pending is replaced.
  void Throw(const std::string& cls, const std::string& message) {
    Obj* e = s_.NewObj(Kind::Throwable, s_.Throwable(cls));
    e->utf = message;
    b_->exception = e;
  }

  // The object behind a reference the native passes; null (with a problem unless allowed)
  // for null, unknown, deleted or foreign references.
  Obj* Resolve(jobject ref, bool allow_null = false) {
    if (!ref) {
      if (!allow_null) Problem("null reference");
      return nullptr;
    }
    auto r = reinterpret_cast<RefRec*>(ref);
    // Has to come before the checks below, which read the record: r may be any pointer until it is
    // found in known_refs.
    if (!s_.known_refs.count(r)) {
      Problem("not a reference");
      return nullptr;
    }
    if (!r->live) {
      Problem("deleted local reference");
      return nullptr;
    }
    // References from the Vm work on every Env, much as global references do; the others only on
    // the Env they were made for.
    if (r->kind != RefKind::Test && r->env != b_) {
      Problem("local reference of another thread");
      return nullptr;
    }
    return r->obj;
  }

  // The kind is checked only for an object that was found, so a bad reference is reported once, by
  // Resolve.
  Obj* ResolveKind(jobject ref, Kind kind, const char* what, bool allow_null = false) {
    Obj* o = Resolve(ref, allow_null);
    if (o && o->kind != kind) {
      Problem(std::string("not ") + what + " (" + (o->cls ? o->cls->name : "?") + ")");
      return nullptr;
    }
    return o;
  }

  // Gives the native a new local reference in its innermost frame. A null object gives null and
  // takes up no place.
  jobject Local(Obj* obj) {
    if (!obj) return nullptr;
    if (b_->frames.empty()) b_->frames.push_back({{}, s_.local_capacity});
    LocalFrame& f = b_->frames.back();
    RefRec* r = s_.NewRef(obj, RefKind::Local, b_);
    f.refs.push_back(r);
    int live = 0;
    // The limit applies to the innermost frame alone. With capacity 32 the 33rd live reference is
    // reported, and further ones in that frame are not.
    for (RefRec* x : f.refs) live += x->live;
    if (live > f.capacity && !f.warned) {
      f.warned = true;
      Problem("more than " + std::to_string(f.capacity) + " local references alive at once");
    }
    // The peak, unlike the limit, takes in the outer frames as well.
    int all = 0;
    for (auto& fr : b_->frames)
      for (RefRec* x : fr.refs) all += x->live;
    if (all > b_->peak) b_->peak = all;
    return reinterpret_cast<jobject>(r);
  }

  FieldRec* Field(jfieldID id) {
    auto f = reinterpret_cast<FieldRec*>(id);
    // An ID is looked up before it is followed, as references are, so a jfieldID that was never
    // handed out is reported.
    if (!f || !s_.known_fields.count(f)) {
      Problem("not a field ID");
      return nullptr;
    }
    return f;
  }

  // The instance and field for a field access; null when either is unusable.
  Obj* Instance(jobject obj, jfieldID id, char type, FieldRec** field) {
    Obj* o = ResolveKind(obj, Kind::Instance, "an object with fields");
    FieldRec* f = Field(id);
    if (!o || !f) return nullptr;
    // A field ID taken from a super class also works on objects of its subclasses, because they
    // keep that field at the same index.
    if (!s_.IsSubclass(o->cls, f->owner)) {
      Problem("field " + f->owner->name + "." + f->name + " used on an object of class " + o->cls->name);
      return nullptr;
    }
    // Arrays are read and written as references, so a signature such as "[B" counts as 'L'.
    char have = f->sig[0] == '[' ? 'L' : f->sig[0];
    if (have != type) {
      Problem("field " + f->name + " has signature " + f->sig + ", accessed as " + std::string(1, type));
      return nullptr;
    }
    *field = f;
    return o;
  }

  // Hands out a copy of the data, never the data itself, so what a native writes reaches the array
  // only through a release that copies back. Three jints take 12 bytes, then 16 guard bytes and
  // one spare element, 32 in all. An empty array still gets a non-null pointer of its own.
  template <typename T>
  T* PinArray(Obj* o, PinKind kind, const std::vector<T>& from, jboolean* is_copy) {
    if (s_.FailAllocation()) {
      Throw("java/lang/OutOfMemoryError", "pinning failed (injected)");
      return nullptr;
    }
    size_t n = from.size() * sizeof(T);
    Pin pin{o, kind, n, b_, std::make_unique<unsigned char[]>(n + kGuard + sizeof(T))};
    memcpy(pin.data.get(), from.data(), n);
    memset(pin.data.get() + n, kGuardByte, kGuard);
    if (is_copy) *is_copy = JNI_TRUE;
    // Taken before the pin is moved into the map; the move passes on ownership of the block but
    // leaves its address as it is.
    void* p = pin.data.get();
    s_.pins.emplace(p, std::move(pin));
    return static_cast<T*>(p);
  }

  // Checks and removes the pin of p on o; copies back per mode. False when p is not a pin.
  template <typename T>
  bool Unpin(Obj* o, const void* p, jint mode, std::vector<T>* to, PinKind kind) {
    auto it = s_.pins.find(p);
    // The address, the array and the kind must all match. This catches a second release, a release
    // on another array, and a critical pin given to an ordinary release function.
    if (it == s_.pins.end() || it->second.target != o || it->second.kind != kind) {
      Problem(p ? "released a pointer that is not a pin of this array (released twice?)" : "released a null pointer");
      return false;
    }
    Pin& pin = it->second;
    // The guard is checked on every accepted release, JNI_COMMIT and JNI_ABORT included, and one
    // problem is enough for an overrun.
    for (size_t i = 0; i < kGuard; ++i)
      if (pin.data[pin.payload + i] != kGuardByte) {
        Problem("wrote past the end of a pinned array of " + std::to_string(pin.payload) + " bytes");
        break;
      }
    if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) Problem("unknown release mode " + std::to_string(mode));
    // Mode 0 copies back and ends the pin, JNI_COMMIT copies back and keeps it, JNI_ABORT ends it
    // without copying. The sizes agree because an array keeps its length for life.
    if (to && (mode == 0 || mode == JNI_COMMIT)) memcpy(to->data(), pin.data.get(), pin.payload);
    if (o) o->release_modes.push_back(mode);
    // After JNI_COMMIT the pin still counts as open, so the native has to release it once more.
    if (mode != JNI_COMMIT) s_.pins.erase(it);
    return true;
  }

 private:
  Env::Block* b_;
  State& s_;
  std::lock_guard<std::recursive_mutex> lock_;
  const char* fn_;
};

namespace {

// --- Every slot that is not implemented: a recorded failure. ---------------------------

template <size_t N>
intptr_t JNICALL Unexpected(JNIEnv* env) {
  // Each slot has its own instance of this function, so the problem can give the number and name
  // of what was called. The result is zero, which is null where the caller expects a pointer.
  Entry e(env, kSlotNames[N]);
  e.s().Problem("unexpected JNI call " + std::to_string(N) + " (" + kSlotNames[N] + ")");
  return 0;
}

// Expands to one pointer per slot, in slot order, ready to be copied over the table.
template <size_t... I>
std::array<void*, sizeof...(I)> UnexpectedTable(std::index_sequence<I...>) {
  return {reinterpret_cast<void*>(&Unexpected<I>)...};
}

// --- Version, classes, objects. ----------------------------------------------------------

jint JNICALL GetVersion(JNIEnv* env) {
  Entry e(env, "GetVersion");
  return JNI_VERSION_10;
}

jclass JNICALL FindClass(JNIEnv* env, const char* name) {
  Entry e(env, "FindClass");
  if (!name) {
    e.Problem("null name");
    return nullptr;
  }
  ClassRec* c = e.s().FindClass(name);
  if (!c) {
    e.Throw("java/lang/NoClassDefFoundError", name);
    return nullptr;
  }
  return static_cast<jclass>(e.Local(c->object));
}

jclass JNICALL GetSuperclass(JNIEnv* env, jclass clazz) {
  Entry e(env, "GetSuperclass");
  // java/lang/Object has no super class, so it gives null without an exception or a problem.
  Obj* c = e.ResolveKind(clazz, Kind::ClassObject, "a class");
  if (!c || !c->denotes->super) return nullptr;
  return static_cast<jclass>(e.Local(c->denotes->super->object));
}

jboolean JNICALL IsAssignableFrom(JNIEnv* env, jclass sub, jclass sup) {
  Entry e(env, "IsAssignableFrom");
  Obj* a = e.ResolveKind(sub, Kind::ClassObject, "a class");
  Obj* b = e.ResolveKind(sup, Kind::ClassObject, "a class");
  // Asks whether the first class can be cast to the second, so a class and its super class, in
  // that order, give JNI_TRUE.
  return a && b && e.s().IsSubclass(a->denotes, b->denotes) ? JNI_TRUE : JNI_FALSE;
}

jclass JNICALL GetObjectClass(JNIEnv* env, jobject obj) {
  Entry e(env, "GetObjectClass");
  Obj* o = e.Resolve(obj);
  if (!o) return nullptr;
  return static_cast<jclass>(e.Local(o->cls->object));
}

jboolean JNICALL IsInstanceOf(JNIEnv* env, jobject obj, jclass clazz) {
  Entry e(env, "IsInstanceOf");
  Obj* c = e.ResolveKind(clazz, Kind::ClassObject, "a class");
  Obj* o = e.Resolve(obj, true);
  if (!c) return JNI_FALSE;
  if (!o) return JNI_TRUE;  // null is an instance of every class, as in Java
  return e.s().IsSubclass(o->cls, c->denotes) ? JNI_TRUE : JNI_FALSE;
}

jboolean JNICALL IsSameObject(JNIEnv* env, jobject a, jobject b) {
  Entry e(env, "IsSameObject");
  // Compares the objects and not the pointers. Two nulls are the same. A bad reference is recorded
  // as a problem and then compares like null.
  return e.Resolve(a, true) == e.Resolve(b, true) ? JNI_TRUE : JNI_FALSE;
}

// --- Exceptions. ---------------------------------------------------------------------------

jthrowable JNICALL ExceptionOccurred(JNIEnv* env) {
  Entry e(env, "ExceptionOccurred");
  // Each call makes another local reference, which counts towards the frame's capacity. The
  // exception stays pending until it is cleared.
  return static_cast<jthrowable>(e.Local(e.b().exception));
}

void JNICALL ExceptionDescribe(JNIEnv* env) {
  Entry e(env, "ExceptionDescribe");
  // Describing an exception also clears it, as in JNI, so a native cannot check for it afterwards.
  e.b().exception = nullptr;
}

void JNICALL ExceptionClear(JNIEnv* env) {
  Entry e(env, "ExceptionClear");
  e.b().exception = nullptr;
}

jboolean JNICALL ExceptionCheck(JNIEnv* env) {
  Entry e(env, "ExceptionCheck");
  return e.b().exception ? JNI_TRUE : JNI_FALSE;
}

// --- References and frames. --------------------------------------------------------------

jint JNICALL PushLocalFrame(JNIEnv* env, jint capacity) {
  Entry e(env, "PushLocalFrame");
  if (capacity < 0) {
    e.Problem("negative capacity");
    return JNI_ERR;
  }
  // A pushed frame gets at least the default capacity: with the default of 32, asking for 8 gives
  // 32 and asking for 100 gives 100.
  e.b().frames.push_back({{}, capacity > e.s().local_capacity ? capacity : e.s().local_capacity});
  return JNI_OK;
}

jobject JNICALL PopLocalFrame(JNIEnv* env, jobject result) {
  Entry e(env, "PopLocalFrame");
  // The result usually lives in the frame about to go, so it is resolved first; after the loop
  // below it would be reported as a deleted reference. It then gets a new reference in the outer
  // frame.
  Obj* keep = e.Resolve(result, true);
  // The first frame belongs to the call itself, opened by Begin, and is not the native's to pop.
  if (e.b().frames.size() <= 1) {
    e.Problem("no frame pushed by PushLocalFrame");
    return nullptr;
  }
  for (RefRec* r : e.b().frames.back().refs) r->live = false;
  e.b().frames.pop_back();
  return e.Local(keep);
}

jobject JNICALL NewLocalRef(JNIEnv* env, jobject ref) {
  Entry e(env, "NewLocalRef");
  return e.Local(e.Resolve(ref, true));
}

void JNICALL DeleteLocalRef(JNIEnv* env, jobject ref) {
  Entry e(env, "DeleteLocalRef");
  if (!ref) return;
  auto r = reinterpret_cast<RefRec*>(ref);
  // The checks run from unknown to ended to wrong owner, so each misuse gets its own message. An
  // argument's reference may be deleted like a local one.
  if (!e.s().known_refs.count(r)) return e.Problem("not a reference");
  if (!r->live) return e.Problem("deleted twice");
  if (r->kind == RefKind::Test) return e.Problem("not a local reference of this native");
  if (r->env != &e.b()) return e.Problem("local reference of another thread");
  // The record stays in known_refs, which is how a second deletion can be told from a wild
  // pointer.
  r->live = false;
}

jint JNICALL EnsureLocalCapacity(JNIEnv* env, jint capacity) {
  Entry e(env, "EnsureLocalCapacity");
  if (capacity < 0) return JNI_ERR;
  if (e.b().frames.empty()) e.b().frames.push_back({{}, e.s().local_capacity});
  LocalFrame& f = e.b().frames.back();
  int live = 0;
  for (RefRec* r : f.refs) live += r->live;
  // The request is for that many more references than are alive now. With 5 alive and a capacity
  // of 32, asking for 30 raises it to 35, while asking for 20 leaves it at 32.
  if (live + capacity > f.capacity) f.capacity = live + capacity;
  return JNI_OK;
}

jobjectRefType JNICALL GetObjectRefType(JNIEnv* env, jobject ref) {
  Entry e(env, "GetObjectRefType");
  auto r = reinterpret_cast<RefRec*>(ref);
  if (!ref || !e.s().known_refs.count(r) || !r->live) return JNIInvalidRefType;
  // The Vm's references are reported as global, since they do not end with the native.
  return r->kind == RefKind::Test ? JNIGlobalRefType : JNILocalRefType;
}

// --- Fields. -------------------------------------------------------------------------------

jfieldID JNICALL GetFieldID(JNIEnv* env, jclass clazz, const char* name, const char* sig) {
  Entry e(env, "GetFieldID");
  Obj* c = e.ResolveKind(clazz, Kind::ClassObject, "a class");
  if (!c) return nullptr;
  if (!name || !sig) {
    e.Problem("null name or signature");
    return nullptr;
  }
  std::string s(sig);
  // Name and signature must both match. A field that exists with another type gives
  // NoSuchFieldError, just as a missing one does.
  FieldRec* f = e.s().FindField(c->denotes, name, &s);
  if (!f) {
    e.Throw("java/lang/NoSuchFieldError", name);
    return nullptr;
  }
  return reinterpret_cast<jfieldID>(f);
}

// C is the signature letter of the type: it picks the name used in problems, and Entry::Instance
// compares it with the field's declared type. T and C have to fit each other.
template <typename T, char C>
T JNICALL GetField(JNIEnv* env, jobject obj, jfieldID id) {
  Entry e(env, C == 'I' ? "GetIntField" : C == 'J' ? "GetLongField" : C == 'Z' ? "GetBooleanField"
                        : C == 'B' ? "GetByteField" : C == 'S' ? "GetShortField" : C == 'C' ? "GetCharField"
                        : C == 'F' ? "GetFloatField" : "GetDoubleField");
  FieldRec* f = nullptr;
  Obj* o = e.Instance(obj, id, C, &f);
  if (!o) return T();
  T v;
  int64_t raw = o->prim[f->index];
  // Copies the first bytes of the cell, which on little-endian Windows are its low ones. A float
  // or double keeps its exact bits this way.
  memcpy(&v, &raw, sizeof v);
  return v;
}

template <typename T, char C>
void JNICALL SetField(JNIEnv* env, jobject obj, jfieldID id, T value) {
  Entry e(env, C == 'I' ? "SetIntField" : C == 'J' ? "SetLongField" : C == 'Z' ? "SetBooleanField"
                        : C == 'B' ? "SetByteField" : C == 'S' ? "SetShortField" : C == 'C' ? "SetCharField"
                        : C == 'F' ? "SetFloatField" : "SetDoubleField");
  FieldRec* f = nullptr;
  Obj* o = e.Instance(obj, id, C, &f);
  if (!o) return;
  // A jboolean can carry any byte. A value such as 2 is reported but still stored, and
  // Vm::BoolByte shows it.
  if (C == 'Z' && static_cast<unsigned>(value) > 1)
    e.Problem("boolean " + f->name + " set to " + std::to_string(static_cast<unsigned>(value)) +
              ", not JNI_TRUE or JNI_FALSE");
  // Clearing the cell first leaves no bytes of a wider value behind. A jint of -1 is stored as
  // 0x00000000FFFFFFFF, which Vm::Int narrows to -1 again.
  int64_t raw = 0;
  memcpy(&raw, &value, sizeof value);
  o->prim[f->index] = raw;
}

jobject JNICALL GetObjectField(JNIEnv* env, jobject obj, jfieldID id) {
  Entry e(env, "GetObjectField");
  FieldRec* f = nullptr;
  Obj* o = e.Instance(obj, id, 'L', &f);
  // Each read makes a new local reference, so a native that reads fields in a loop without
  // deleting them can exceed its frame's capacity.
  return o ? e.Local(o->refs[f->index]) : nullptr;
}

void JNICALL SetObjectField(JNIEnv* env, jobject obj, jfieldID id, jobject value) {
  Entry e(env, "SetObjectField");
  FieldRec* f = nullptr;
  Obj* o = e.Instance(obj, id, 'L', &f);
  // Resolved before the check of o, so a bad value is reported even when the target is unusable
  // too.
  Obj* v = e.Resolve(value, true);
  if (!o) return;
  if (!e.s().Assignable(v, f->sig)) {
    e.Problem("stored an object of class " + v->cls->name + " in field " + f->name + " (" + f->sig + ")");
    return;
  }
  o->refs[f->index] = v;
}

// --- Strings. ------------------------------------------------------------------------------

jstring JNICALL NewStringUTF(JNIEnv* env, const char* utf) {
  Entry e(env, "NewStringUTF");
  // Null text gives a null string, with neither a problem nor an exception.
  if (!utf) return nullptr;
  std::string why;
  // Malformed text is only recorded as a problem; the string is made all the same and keeps the
  // bytes as they came.
  if (!ValidModifiedUtf8(utf, &why)) e.Problem("not modified UTF-8 (" + why + ")");
  if (e.s().FailAllocation()) {
    e.Throw("java/lang/OutOfMemoryError", "string (injected)");
    return nullptr;
  }
  Obj* o = e.s().NewObj(Kind::String, e.s().FindClass("java/lang/String"));
  o->utf = utf;
  return static_cast<jstring>(e.Local(o));
}

jsize JNICALL GetStringLength(JNIEnv* env, jstring str) {
  Entry e(env, "GetStringLength");
  Obj* o = e.ResolveKind(str, Kind::String, "a string");
  return o ? Utf16Length(o->utf) : 0;
}

jsize JNICALL GetStringUTFLength(JNIEnv* env, jstring str) {
  Entry e(env, "GetStringUTFLength");
  Obj* o = e.ResolveKind(str, Kind::String, "a string");
  return o ? static_cast<jsize>(o->utf.size()) : 0;
}

const char* JNICALL GetStringUTFChars(JNIEnv* env, jstring str, jboolean* is_copy) {
  Entry e(env, "GetStringUTFChars");
  Obj* o = e.ResolveKind(str, Kind::String, "a string");
  if (!o) return nullptr;
  // The terminator is part of the pinned data, so the guard starts right after it. The two-byte
  // text C3 A9 is pinned as 3 bytes.
  std::vector<char> chars(o->utf.begin(), o->utf.end());
  chars.push_back('\0');
  char* p = e.PinArray(o, PinKind::Utf, chars, is_copy);
  return p;
}

void JNICALL ReleaseStringUTFChars(JNIEnv* env, jstring str, const char* chars) {
  Entry e(env, "ReleaseStringUTFChars");
  Obj* o = e.ResolveKind(str, Kind::String, "a string");
  // Strings cannot change, so nothing is copied back; the guard is still checked, and JNI_ABORT
  // goes into the release modes.
  e.Unpin<char>(o, chars, JNI_ABORT, nullptr, PinKind::Utf);
}

// --- Arrays. -------------------------------------------------------------------------------

jsize JNICALL GetArrayLength(JNIEnv* env, jarray array) {
  Entry e(env, "GetArrayLength");
  Obj* o = e.Resolve(array);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::ByteArray: return static_cast<jsize>(o->bytes.size());
    case Kind::IntArray: return static_cast<jsize>(o->ints.size());
    case Kind::ObjectArray: return static_cast<jsize>(o->elems.size());
    default: e.Problem("not an array (" + o->cls->name + ")"); return 0;
  }
}

// The caller passes the result through Entry::Local, which turns null into a null reference, so
// the pending exception is all the native sees.
template <Kind K>
Obj* NewPrimitiveArray(Entry& e, jsize length) {
  // Checked before the injected failures, so a negative length does not use one up.
  if (length < 0) {
    e.Throw("java/lang/NegativeArraySizeException", std::to_string(length));
    return nullptr;
  }
  if (e.s().FailAllocation()) {
    e.Throw("java/lang/OutOfMemoryError", "array (injected)");
    return nullptr;
  }
  Obj* o = e.s().NewObj(K, e.s().FindClass(K == Kind::ByteArray ? "[B" : "[I"));
  if (K == Kind::ByteArray) o->bytes.assign(length, 0);
  else o->ints.assign(length, 0);
  return o;
}

jbyteArray JNICALL NewByteArray(JNIEnv* env, jsize length) {
  Entry e(env, "NewByteArray");
  return static_cast<jbyteArray>(e.Local(NewPrimitiveArray<Kind::ByteArray>(e, length)));
}

jintArray JNICALL NewIntArray(JNIEnv* env, jsize length) {
  Entry e(env, "NewIntArray");
  return static_cast<jintArray>(e.Local(NewPrimitiveArray<Kind::IntArray>(e, length)));
}

jobjectArray JNICALL NewObjectArray(JNIEnv* env, jsize length, jclass element, jobject initial) {
  Entry e(env, "NewObjectArray");
  Obj* c = e.ResolveKind(element, Kind::ClassObject, "a class");
  Obj* init = e.Resolve(initial, true);
  if (!c) return nullptr;
  if (length < 0) {
    e.Throw("java/lang/NegativeArraySizeException", std::to_string(length));
    return nullptr;
  }
  if (e.s().FailAllocation()) {
    e.Throw("java/lang/OutOfMemoryError", "array (injected)");
    return nullptr;
  }
  const std::string& n = c->denotes->name;
  // "java/lang/String" gives "[Ljava/lang/String;" and "[B" gives "[[B". FindClass defines such an
  // array class if it is new.
  Obj* o = e.s().NewObj(Kind::ObjectArray, e.s().FindClass(n[0] == '[' ? "[" + n : "[L" + n + ";"));
  // Every element refers to the same initial object, or is null.
  o->elems.assign(length, init);
  return static_cast<jobjectArray>(e.Local(o));
}

jobject JNICALL GetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
  Entry e(env, "GetObjectArrayElement");
  Obj* o = e.ResolveKind(array, Kind::ObjectArray, "an object array");
  if (!o) return nullptr;
  // A bad index is a Java exception the native may handle, not a misuse, so it is thrown and not
  // recorded.
  if (index < 0 || index >= static_cast<jsize>(o->elems.size())) {
    e.Throw("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return nullptr;
  }
  return e.Local(o->elems[index]);
}

void JNICALL SetObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
  Entry e(env, "SetObjectArrayElement");
  Obj* o = e.ResolveKind(array, Kind::ObjectArray, "an object array");
  Obj* v = e.Resolve(value, true);
  if (!o) return;
  if (index < 0 || index >= static_cast<jsize>(o->elems.size())) {
    e.Throw("java/lang/ArrayIndexOutOfBoundsException", std::to_string(index));
    return;
  }
  // Dropping the leading bracket of the array's class name leaves the element's signature:
  // "[Ljava/lang/String;" becomes "Ljava/lang/String;".
  if (!e.s().Assignable(v, o->cls->name.substr(1))) {
    e.Throw("java/lang/ArrayStoreException", v->cls->name);
    return;
  }
  o->elems[index] = v;
}

// Picks the vector of an Obj that belongs to an element type. Only the two specialisations below
// have a body, so another pairing of T and K does not link.
template <typename T, Kind K>
std::vector<T>& Elements(Obj* o);
template <>
std::vector<jbyte>& Elements<jbyte, Kind::ByteArray>(Obj* o) { return o->bytes; }
template <>
std::vector<jint>& Elements<jint, Kind::IntArray>(Obj* o) { return o->ints; }

template <typename T, Kind K>
T* JNICALL GetArrayElements(JNIEnv* env, jarray array, jboolean* is_copy) {
  Entry e(env, K == Kind::ByteArray ? "GetByteArrayElements" : "GetIntArrayElements");
  Obj* o = e.ResolveKind(array, K, K == Kind::ByteArray ? "a byte[]" : "an int[]");
  if (!o) return nullptr;
  return e.PinArray(o, K == Kind::ByteArray ? PinKind::Bytes : PinKind::Ints, Elements<T, K>(o), is_copy);
}

template <typename T, Kind K>
void JNICALL ReleaseArrayElements(JNIEnv* env, jarray array, T* elems, jint mode) {
  Entry e(env, K == Kind::ByteArray ? "ReleaseByteArrayElements" : "ReleaseIntArrayElements");
  Obj* o = e.ResolveKind(array, K, K == Kind::ByteArray ? "a byte[]" : "an int[]");
  // When the array could not be resolved, o is null and matches no pin. Unpin then reports the
  // release, and the pin stays open.
  e.Unpin(o, elems, mode, o ? &Elements<T, K>(o) : nullptr, K == Kind::ByteArray ? PinKind::Bytes : PinKind::Ints);
}

template <typename T, Kind K>
void JNICALL GetArrayRegion(JNIEnv* env, jarray array, jsize start, jsize length, T* buf) {
  Entry e(env, K == Kind::ByteArray ? "GetByteArrayRegion" : "GetIntArrayRegion");
  Obj* o = e.ResolveKind(array, K, K == Kind::ByteArray ? "a byte[]" : "an int[]");
  if (!o) return;
  auto& v = Elements<T, K>(o);
  // The length is compared with what remains after start, because start + length could overflow.
  // With 8 elements, start 4 and length 5 fail as 5 > 4, while start 8 with length 0 is allowed.
  if (start < 0 || length < 0 || static_cast<size_t>(start) > v.size() ||
      static_cast<size_t>(length) > v.size() - static_cast<size_t>(start)) {
    e.Throw("java/lang/ArrayIndexOutOfBoundsException", std::to_string(start));
    return;
  }
  if (length) memcpy(buf, v.data() + start, length * sizeof(T));
}

template <typename T, Kind K>
void JNICALL SetArrayRegion(JNIEnv* env, jarray array, jsize start, jsize length, const T* buf) {
  Entry e(env, K == Kind::ByteArray ? "SetByteArrayRegion" : "SetIntArrayRegion");
  Obj* o = e.ResolveKind(array, K, K == Kind::ByteArray ? "a byte[]" : "an int[]");
  if (!o) return;
  auto& v = Elements<T, K>(o);
  // The same range check as when reading. It comes before the copy, so a refused call leaves the
  // array unchanged.
  if (start < 0 || length < 0 || static_cast<size_t>(start) > v.size() ||
      static_cast<size_t>(length) > v.size() - static_cast<size_t>(start)) {
    e.Throw("java/lang/ArrayIndexOutOfBoundsException", std::to_string(start));
    return;
  }
  if (length) memcpy(v.data() + start, buf, length * sizeof(T));
}

void* JNICALL GetPrimitiveArrayCritical(JNIEnv* env, jarray array, jboolean* is_copy) {
  Entry e(env, "GetPrimitiveArrayCritical");
  Obj* o = e.Resolve(array);
  if (!o) return nullptr;
  // From here until the release, Entry reports other JNI calls made on this Env.
  if (o->kind == Kind::ByteArray) return e.PinArray(o, PinKind::Critical, o->bytes, is_copy);
  if (o->kind == Kind::IntArray) return e.PinArray(o, PinKind::Critical, o->ints, is_copy);
  e.Problem("not a primitive array");
  return nullptr;
}

void JNICALL ReleasePrimitiveArrayCritical(JNIEnv* env, jarray array, void* data, jint mode) {
  Entry e(env, "ReleasePrimitiveArrayCritical");
  Obj* o = e.Resolve(array);
  if (!o) return;
  // With JNI_COMMIT the pin stays, and with it the critical region.
  if (o->kind == Kind::ByteArray) e.Unpin(o, data, mode, &o->bytes, PinKind::Critical);
  else if (o->kind == Kind::IntArray) e.Unpin(o, data, mode, &o->ints, PinKind::Critical);
  else e.Problem("not a primitive array");
}

// Fills every slot with its Unexpected function first and then puts the implemented ones over
// them. A function added to this program has to be entered here too, or calls to it are recorded
// as unexpected.
JNINativeInterface_ MakeTable() {
  JNINativeInterface_ t;
  static_assert(sizeof(t) == kSlots * sizeof(void*), "the table is an array of pointers");
  auto unexpected = UnexpectedTable(std::make_index_sequence<kSlots>());
  // The first four slots of the JNI table are reserved and hold null.
  for (size_t i = 0; i < 4; ++i) unexpected[i] = nullptr;
  memcpy(static_cast<void*>(&t), unexpected.data(), sizeof t);
  t.GetVersion = &GetVersion;
  t.FindClass = &FindClass;
  t.GetSuperclass = &GetSuperclass;
  t.IsAssignableFrom = &IsAssignableFrom;
  t.ExceptionOccurred = &ExceptionOccurred;
  t.ExceptionDescribe = &ExceptionDescribe;
  t.ExceptionClear = &ExceptionClear;
  t.ExceptionCheck = &ExceptionCheck;
  t.PushLocalFrame = &PushLocalFrame;
  t.PopLocalFrame = &PopLocalFrame;
  t.DeleteLocalRef = &DeleteLocalRef;
  t.IsSameObject = &IsSameObject;
  t.NewLocalRef = &NewLocalRef;
  t.EnsureLocalCapacity = &EnsureLocalCapacity;
  t.GetObjectRefType = &GetObjectRefType;
  t.GetObjectClass = &GetObjectClass;
  t.IsInstanceOf = &IsInstanceOf;
  t.GetFieldID = &GetFieldID;
  t.GetObjectField = &GetObjectField;
  t.GetBooleanField = &GetField<jboolean, 'Z'>;
  t.GetByteField = &GetField<jbyte, 'B'>;
  t.GetCharField = &GetField<jchar, 'C'>;
  t.GetShortField = &GetField<jshort, 'S'>;
  t.GetIntField = &GetField<jint, 'I'>;
  t.GetLongField = &GetField<jlong, 'J'>;
  t.GetFloatField = &GetField<jfloat, 'F'>;
  t.GetDoubleField = &GetField<jdouble, 'D'>;
  t.SetObjectField = &SetObjectField;
  t.SetBooleanField = &SetField<jboolean, 'Z'>;
  t.SetByteField = &SetField<jbyte, 'B'>;
  t.SetCharField = &SetField<jchar, 'C'>;
  t.SetShortField = &SetField<jshort, 'S'>;
  t.SetIntField = &SetField<jint, 'I'>;
  t.SetLongField = &SetField<jlong, 'J'>;
  t.SetFloatField = &SetField<jfloat, 'F'>;
  t.SetDoubleField = &SetField<jdouble, 'D'>;
  t.GetStringLength = &GetStringLength;
  t.NewStringUTF = &NewStringUTF;
  t.GetStringUTFLength = &GetStringUTFLength;
  t.GetStringUTFChars = &GetStringUTFChars;
  t.ReleaseStringUTFChars = &ReleaseStringUTFChars;
  t.GetArrayLength = &GetArrayLength;
  t.NewObjectArray = &NewObjectArray;
  t.GetObjectArrayElement = &GetObjectArrayElement;
  t.SetObjectArrayElement = &SetObjectArrayElement;
  t.NewByteArray = &NewByteArray;
  t.NewIntArray = &NewIntArray;
  // The templates take a jarray where the table's types name jbyteArray or jintArray. All of these
  // are object pointers, so the casts below change the type and not what is passed.
  t.GetByteArrayElements = reinterpret_cast<jbyte*(JNICALL*)(JNIEnv*, jbyteArray, jboolean*)>(
      &GetArrayElements<jbyte, Kind::ByteArray>);
  t.GetIntArrayElements = reinterpret_cast<jint*(JNICALL*)(JNIEnv*, jintArray, jboolean*)>(
      &GetArrayElements<jint, Kind::IntArray>);
  t.ReleaseByteArrayElements = reinterpret_cast<void(JNICALL*)(JNIEnv*, jbyteArray, jbyte*, jint)>(
      &ReleaseArrayElements<jbyte, Kind::ByteArray>);
  t.ReleaseIntArrayElements = reinterpret_cast<void(JNICALL*)(JNIEnv*, jintArray, jint*, jint)>(
      &ReleaseArrayElements<jint, Kind::IntArray>);
  t.GetByteArrayRegion = reinterpret_cast<void(JNICALL*)(JNIEnv*, jbyteArray, jsize, jsize, jbyte*)>(
      &GetArrayRegion<jbyte, Kind::ByteArray>);
  t.GetIntArrayRegion = reinterpret_cast<void(JNICALL*)(JNIEnv*, jintArray, jsize, jsize, jint*)>(
      &GetArrayRegion<jint, Kind::IntArray>);
  t.SetByteArrayRegion = reinterpret_cast<void(JNICALL*)(JNIEnv*, jbyteArray, jsize, jsize, const jbyte*)>(
      &SetArrayRegion<jbyte, Kind::ByteArray>);
  t.SetIntArrayRegion = reinterpret_cast<void(JNICALL*)(JNIEnv*, jintArray, jsize, jsize, const jint*)>(
      &SetArrayRegion<jint, Kind::IntArray>);
  t.GetPrimitiveArrayCritical = &GetPrimitiveArrayCritical;
  t.ReleasePrimitiveArrayCritical = &ReleasePrimitiveArrayCritical;
  return t;
}

// One constant table serves every Env; what differs between them is in their Blocks.
const JNINativeInterface_ kTable = MakeTable();

}  // namespace

// --- Env. ------------------------------------------------------------------------------------

Env::Env(Vm& vm) : vm_(vm), block_(std::make_unique<Block>()) {
  block_->env.functions = &kTable;
  block_->owner = this;
  // Begin sets the thread again, so an Env may be made on one thread and used for calls on
  // another.
  block_->thread = std::this_thread::get_id();
}

// Defined here because destroying the Block needs its full type, which the header cannot see.
Env::~Env() = default;

JNIEnv* Env::get() { return &block_->env; }

void Env::Begin() {
  State& s = *vm_.state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  // Starts from a single frame with the current default capacity. The argument references are left
  // alone, so those made before Begin stay usable in the native.
  block_->frames.clear();
  block_->frames.push_back({{}, s.local_capacity});
  block_->peak = 0;
  block_->thread = std::this_thread::get_id();
  block_->in_native = true;
}

void Env::Finish() {
  State& s = *vm_.state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Frame f;
  // One frame is Begin's own; any more were pushed and not popped.
  if (block_->frames.size() > 1) s.Problem("native returned with a frame of PushLocalFrame not popped");
  for (auto& fr : block_->frames)
    for (RefRec* r : fr.refs) {
      // Counted before it is ended, so local_refs_left is the number the native did not delete.
      // Arguments are not part of it.
      f.local_refs_left += r->live;
      r->live = false;  // the JVM frees them when the native returns
    }
  for (RefRec* r : block_->args) r->live = false;
  block_->args.clear();
  block_->frames.clear();
  f.peak_local_refs = block_->peak;
  // Open pins are counted but not removed, so the native's leak also shows in Vm::OpenPins at the
  // end of the test.
  for (auto& [p, pin] : s.pins)
    if (pin.env == block_.get()) ++f.open_pins;
  if (block_->exception) f.exception = block_->exception->cls->name;
  block_->exception = nullptr;  // Java would have thrown it
  block_->in_native = false;
  last_ = f;
}

jclass Env::receiver() { return static_cast<jclass>(Arg(vm_.Class("java/lang/Object"))); }

// Turns a test's reference into one that belongs to this Env and ends with the call. A native that
// keeps it and uses it in a later call is then reported for a deleted reference. Null stays null.
jobject Env::Arg(jobject test_ref) {
  State& s = *vm_.state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Obj* o = s.TestResolve(test_ref, "argument");
  if (!o) return nullptr;
  RefRec* r = s.NewRef(o, RefKind::Arg, block_.get());
  block_->args.push_back(r);
  return reinterpret_cast<jobject>(r);
}

std::string Env::PendingException() const {
  std::lock_guard<std::recursive_mutex> lock(vm_.state_->mu);
  return block_->exception ? block_->exception->cls->name : "";
}

void Env::ClearException() {
  std::lock_guard<std::recursive_mutex> lock(vm_.state_->mu);
  block_->exception = nullptr;
}

// --- Vm. -------------------------------------------------------------------------------------

namespace {
const char kKovirel[] = "com/quenvora/kovirel/";
std::string K(const char* name) { return std::string(kKovirel) + name; }
// Turns a class name into a field signature: "java/lang/String" becomes "Ljava/lang/String;".
std::string L(const std::string& cls) { return "L" + cls + ";"; }
}  // namespace

Vm::Vm() : state_(std::make_unique<State>(*this)) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  // java/lang/Object before java/lang/Class, whose instance its class object becomes after.
  s.DefineClass("java/lang/Object", {}, {}, "");
  s.DefineClass("java/lang/Class", {}, {}, "java/lang/Object");
  s.FindClass("java/lang/Object")->object->cls = s.FindClass("java/lang/Class");
  s.DefineClass("java/lang/String", {}, {}, "java/lang/Object");
  s.DefineClass("java/lang/Throwable", {}, {}, "java/lang/Object")->throwable = true;
  // These classes have no fields.
  for (const char* n : {"jni/Qvmx", "jni/QvmxCompression", "jni/QvmxQuality", "jni/Qvfpdd"}) s.DefineClass(K(n), {}, {}, "");

  const std::string fiv = K("qvfpdd/FidImpl$FivImpl");
  const std::string fmv = K("qvmx/FmdImpl$FmvImpl");
  // From here on the classes of the Java side are described. A native asks GetFieldID for these
  // names and signatures, so a difference in either shows up as NoSuchFieldError.
  DefineClass(K("IntHolder"), {{"value", "I"}});
  DefineClass(K("LongHolder"), {{"value", "J"}});
  DefineClass(K("Candidate"), {{"fmd_index", "I"}, {"view_index", "I"}});
  DefineClass(K("Parameter"), {{"data", "[B"}});
  DefineClass(K("RawOutput"), {{"data", "[B"}});
  DefineClass(K("ReaderStatus"), {{"finger_detected", "Z"}, {"vendor_data", "[B"}});
  DefineClass(K("Capabilities"),
              {{"can_capture", "Z"}, {"can_stream", "Z"}, {"can_extract_features", "Z"}, {"can_match", "Z"},
               {"can_identify", "Z"}, {"has_fingerprint_storage", "Z"}, {"indicator_type", "I"},
               {"has_power_management", "Z"}, {"has_calibration", "Z"}, {"piv_compliant", "Z"},
               {"resolutions", "[I"}});
  const std::string info = K("Reader$VersionInfo");
  DefineClass(info, {{"major", "I"}, {"minor", "I"}, {"maintenance", "I"}});
  DefineClass(K("Reader$Version"),
              {{"bcd_revision", "I"}, {"hardware_version", L(info)}, {"firmware_version", L(info)}},
              [info](Vm& vm, jobject o) {
                // Runs for each new object, so no two Versions share a VersionInfo. The name is
                // captured by copy because it has to outlive this constructor.
                vm.SetRef(o, "hardware_version", vm.New(info));
                vm.SetRef(o, "firmware_version", vm.New(info));
              });
  DefineClass(K("Reader$Id"), {{"product_id", "I"},
                               {"vendor_id", "I"},
                               {"product_name", "Ljava/lang/String;"},
                               {"vendor_name", "Ljava/lang/String;"}});
  DefineClass(K("Reader$Description"),
              {{"name", "Ljava/lang/String;"},
               {"serial_number", "Ljava/lang/String;"},
               {"id", L(K("Reader$Id"))},
               {"version", L(K("Reader$Version"))}},
              [](Vm& vm, jobject o) {
                // Each New runs the initialiser of its own class, so a new Description is filled
                // several levels deep, and a path such as "version.firmware_version.minor" can be
                // read at once.
                vm.SetRef(o, "id", vm.New(K("Reader$Id")));
                vm.SetRef(o, "version", vm.New(K("Reader$Version")));
              });
  // The view class. A new FidImpl starts with an array of one such view, so "m_views[0].width" can
  // be read and set straight away.
  DefineClass(fiv, {{"m_offset", "I"}, {"m_length", "I"}, {"m_image_offset", "I"}, {"finger_position", "I"},
                    {"view_cnt", "I"}, {"view_number", "I"}, {"quality", "I"}, {"impression_type", "I"},
                    {"height", "I"}, {"width", "I"}});
  DefineClass(K("qvfpdd/FidImpl"),
              {{"m_data", "[B"}, {"cbeff_id", "I"}, {"capture_device_id", "I"}, {"acquisition_level", "I"},
               {"scale_units", "I"}, {"scan_resolution", "I"}, {"image_resolution", "I"}, {"bpp", "I"},
               {"compression", "I"}, {"m_views", "[" + L(fiv)}},
              [fiv](Vm& vm, jobject o) { vm.SetRef(o, "m_views", vm.NewFilledArray(fiv, 1)); });
  // The view class of FmdImpl, which likewise starts with one view.
  DefineClass(fmv, {{"m_offset", "I"}, {"m_length", "I"}, {"finger_position", "I"}, {"view_number", "I"},
                    {"impression_type", "I"}, {"quality", "I"}, {"minutia_cnt", "I"}, {"ext_block_length", "I"}});
  DefineClass(K("qvmx/FmdImpl"),
              {{"m_data", "[B"}, {"cbeff_id", "I"}, {"capture_equipment_comp", "I"}, {"capture_equipment_id", "I"},
               {"width", "I"}, {"height", "I"}, {"resolution", "I"}, {"m_views", "[" + L(fmv)}},
              [fmv](Vm& vm, jobject o) { vm.SetRef(o, "m_views", vm.NewFilledArray(fmv, 1)); });
}

Vm::~Vm() = default;

void Vm::DefineClass(const std::string& name, const std::vector<FieldSpec>& fields,
                     std::function<void(Vm&, jobject)> init, const std::string& super) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  state_->DefineClass(name, fields, std::move(init), super);
}

jobject Vm::New(const std::string& class_name) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  ClassRec* c = s.FindClass(class_name);
  if (!c) {
    s.Problem("test: New of undefined class " + class_name);
    return nullptr;
  }
  jobject ref = s.TestRef(s.NewObj(Kind::Instance, c));
  // The initialisers run from the root class down, so that of a subclass finds the fields its
  // super class has set and can replace them.
  std::vector<ClassRec*> chain;
  for (ClassRec* k = c; k; k = k->super) chain.push_back(k);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->init) (*it)->init(*this, ref);
  return ref;
}

jbyteArray Vm::NewBytes(const std::vector<uint8_t>& bytes) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Obj* o = s.NewObj(Kind::ByteArray, s.FindClass("[B"));
  o->bytes.assign(bytes.begin(), bytes.end());
  return static_cast<jbyteArray>(s.TestRef(o));
}

jintArray Vm::NewInts(const std::vector<int32_t>& ints) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Obj* o = s.NewObj(Kind::IntArray, s.FindClass("[I"));
  o->ints.assign(ints.begin(), ints.end());
  return static_cast<jintArray>(s.TestRef(o));
}

jobjectArray Vm::NewArray(const std::string& element_class, const std::vector<jobject>& elements) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  const std::string name = element_class[0] == '[' ? "[" + element_class : "[L" + element_class + ";";
  Obj* o = s.NewObj(Kind::ObjectArray, s.FindClass(name));
  // A null element stays null. An unknown reference is reported and also leaves null in its place,
  // so the length equals that of the list.
  for (jobject e : elements) o->elems.push_back(s.TestResolve(e, "array element"));
  return static_cast<jobjectArray>(s.TestRef(o));
}

// Makes n separate objects, each with its own initialiser run, so changing one element leaves the
// others alone.
jobjectArray Vm::NewFilledArray(const std::string& element_class, int n) {
  std::vector<jobject> elements;
  for (int i = 0; i < n; ++i) elements.push_back(New(element_class));
  return NewArray(element_class, elements);
}

// The text is taken as it is, without the check NewStringUTF makes, so a test can also give a
// native malformed text.
jstring Vm::NewString(const std::string& modified_utf8) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  Obj* o = s.NewObj(Kind::String, s.FindClass("java/lang/String"));
  o->utf = modified_utf8;
  return static_cast<jstring>(s.TestRef(o));
}

jclass Vm::Class(const std::string& name) {
  State& s = *state_;
  std::lock_guard<std::recursive_mutex> lock(s.mu);
  ClassRec* c = s.FindClass(name);
  if (!c) {
    s.Problem("test: Class of undefined class " + name);
    return nullptr;
  }
  return static_cast<jclass>(s.TestRef(c->object));
}

namespace {
// Treats arrays as references, the same rule Entry::Instance applies to natives.
char Type(const FieldRec* f) { return f->sig[0] == '[' ? 'L' : f->sig[0]; }
}  // namespace

// A bad path is reported by Walk and gives 0. A field of another type is reported too, but its
// cell is still read.
int32_t Vm::Int(jobject obj, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  FieldRec* f = state_->Walk(obj, path, &h);
  if (!f) return 0;
  if (Type(f) != 'I') state_->Problem("test: " + path + " is not an int");
  return static_cast<int32_t>(h->prim[f->index]);
}

int64_t Vm::Long(jobject obj, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  FieldRec* f = state_->Walk(obj, path, &h);
  if (!f) return 0;
  if (Type(f) != 'J') state_->Problem("test: " + path + " is not a long");
  return h->prim[f->index];
}

// Returns the whole byte, so a test can tell a proper JNI_TRUE from another non-zero value; Bool
// folds the two together.
int Vm::BoolByte(jobject obj, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  FieldRec* f = state_->Walk(obj, path, &h);
  if (!f) return 0;
  if (Type(f) != 'Z') state_->Problem("test: " + path + " is not a boolean");
  return static_cast<int>(h->prim[f->index] & 0xFF);
}

bool Vm::Bool(jobject obj, const std::string& path) { return BoolByte(obj, path) != 0; }

jobject Vm::Ref(jobject obj, const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  FieldRec* f = state_->Walk(obj, path, &h);
  if (!f) return nullptr;
  if (Type(f) != 'L') state_->Problem("test: " + path + " is not a reference");
  // A new reference each time. To see whether two paths lead to one object, compare through
  // IsSameObject and not by pointer.
  return state_->TestRef(h->refs[f->index]);
}

void Vm::SetInt(jobject obj, const std::string& path, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  // A path that leads nowhere is reported by Walk and nothing is stored.
  if (FieldRec* f = state_->Walk(obj, path, &h)) h->prim[f->index] = value;
}

void Vm::SetLong(jobject obj, const std::string& path, int64_t value) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  if (FieldRec* f = state_->Walk(obj, path, &h)) h->prim[f->index] = value;
}

void Vm::SetRef(jobject obj, const std::string& path, jobject value) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* h = nullptr;
  if (FieldRec* f = state_->Walk(obj, path, &h)) {
    Obj* v = state_->TestResolve(value, path.c_str());
    // A value of the wrong class is reported but stored nevertheless.
    if (!state_->Assignable(v, f->sig)) state_->Problem("test: " + path + ": value of the wrong class");
    h->refs[f->index] = v;
  }
}

// An unknown reference also counts as null, besides being reported.
bool Vm::IsNull(jobject ref) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  return state_->TestResolve(ref, "IsNull") == nullptr;
}

std::string Vm::ClassName(jobject ref) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(ref, "ClassName");
  return o ? o->cls->name : "";
}

// Gives -1 for null and for anything that is not an array, so these can be told from an empty
// array, which gives 0.
int Vm::Length(jobject array) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(array, "Length");
  if (!o) return -1;
  switch (o->kind) {
    case Kind::ByteArray: return static_cast<int>(o->bytes.size());
    case Kind::IntArray: return static_cast<int>(o->ints.size());
    case Kind::ObjectArray: return static_cast<int>(o->elems.size());
    default: return -1;
  }
}

jobject Vm::Element(jobject array, int index) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(array, "Element");
  if (!o || o->kind != Kind::ObjectArray || index < 0 || index >= static_cast<int>(o->elems.size())) {
    state_->Problem("test: Element " + std::to_string(index) + " of something that has none");
    return nullptr;
  }
  return state_->TestRef(o->elems[index]);
}

std::vector<uint8_t> Vm::Bytes(jobject byte_array) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(byte_array, "Bytes");
  // Null and other kinds give an empty result as well; Length tells them from an empty array.
  if (!o || o->kind != Kind::ByteArray) return {};
  return std::vector<uint8_t>(o->bytes.begin(), o->bytes.end());
}

std::vector<int32_t> Vm::Ints(jobject int_array) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(int_array, "Ints");
  if (!o || o->kind != Kind::IntArray) return {};
  return std::vector<int32_t>(o->ints.begin(), o->ints.end());
}

std::string Vm::Str(jobject string) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(string, "Str");
  // Null gives an empty text too; StrLength tells them apart with -1.
  return o && o->kind == Kind::String ? o->utf : "";
}

int Vm::StrLength(jobject string) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(string, "StrLength");
  return o && o->kind == Kind::String ? Utf16Length(o->utf) : -1;
}

// A release with JNI_COMMIT followed by one with JNI_ABORT gives {1, 2}. A refused release adds
// nothing.
std::vector<int> Vm::ReleaseModes(jobject array) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  Obj* o = state_->TestResolve(array, "ReleaseModes");
  return o ? o->release_modes : std::vector<int>();
}

// Counts the pins of all Envs of this Vm, those left by finished calls included.
int Vm::OpenPins() {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  return static_cast<int>(state_->pins.size());
}

// Replaces both counts, so (0, 0) ends the injection. The next skip allocations succeed and the
// count after them fail.
void Vm::FailAllocations(int skip, int count) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  state_->alloc_skip = skip;
  state_->alloc_fail = count;
}

// Applies to frames opened from now on; one that is already open keeps its capacity.
void Vm::SetLocalCapacity(int capacity) {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  state_->local_capacity = capacity;
}

// Returns a copy and leaves the list as it is; ClearProblems empties it, for a test that expects a
// problem.
std::vector<std::string> Vm::Problems() {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  return state_->problems;
}

void Vm::ClearProblems() {
  std::lock_guard<std::recursive_mutex> lock(state_->mu);
  state_->problems.clear();
}

}  // namespace fakejni
