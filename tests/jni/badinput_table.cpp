/*
 * Describes, as data, how each native must answer when an argument is wrong. Small builders make a
 * Row that overwrites a slot of a good argument list and names the expected outcome; Processing
 * and Reader attach such rows to natives, with a lambda that sets up the session where state
 * matters. Java objects and samples are made inside lambdas, so building the table creates none of
 * them. The reader entries look at g_loaded and g_handle when their lambdas run, so UseReader must
 * be called before arguments are made. The functions at the end let a runner turn arguments into
 * values, picture their objects and count library calls.
 */
#include "badinput_table.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "harness/objects.h"

using namespace qvtest;

namespace hardening {
namespace {

// ---- the things put in place of an argument --------------------------------------------

using Make = std::function<jobject()>;

// Functions rather than ready objects: a row calls them when it is applied, so each run gets a
// fresh object and a local reference that is still valid.
jobject Null() { return nullptr; }
jobject Plain() { return NewPlainObject(); }
jobject Mis() { return NewMistyped(); }

// The object has the right class and only its m_views is replaced, so a check of the class or of
// the field's presence is not enough to catch it.
jobject FmdWithViews(jobject views) {
  jobject fmd = NewFmd(1);
  SetObject(fmd, "m_views", kFmdViewsSig, views);
  return fmd;
}
jobject FidWithViews(jobject views) {
  jobject fid = NewFid(1);
  SetObject(fid, "m_views", kFidViewsSig, views);
  return fid;
}
jobject FmdViewsNull() { return FmdWithViews(nullptr); }
jobject FidViewsNull() { return FidWithViews(nullptr); }
// The null is the second of two views. A native that looks only at the first would go on and fail
// halfway through storing its result.
jobject FmdViewHoldingNull() {
  jobject fmd = NewFmd(2);
  SetElement(static_cast<jobjectArray>(GetObject(fmd, "m_views", kFmdViewsSig)), 1, nullptr);
  return fmd;
}
jobject FidViewHoldingNull() {
  jobject fid = NewFid(2);
  SetElement(static_cast<jobjectArray>(GetObject(fid, "m_views", kFidViewsSig)), 1, nullptr);
  return fid;
}

// Replaces one argument with whatever make returns. Only the value is overwritten, the slot keeps
// its role, so Pictures still treats it as an object. Without further arguments the row expects a
// refusal.
Row Replace(const std::string& name, int slot, Make make, Want want = Want::kRefused, jint status = 0) {
  Row r;
  r.name = name;
  // slot and make are captured by value because the row lives on in the table long after this
  // function has returned.
  r.change = [slot, make](Args& a) { a[slot].v = J(make()); };
  r.want = want;
  r.status = status;
  return r;
}

// The value is fixed when the table is built, so unlike Replace this needs no maker.
Row IntRow(const std::string& name, int slot, jint value, Want want, jint status = 0) {
  Row r;
  r.name = name;
  r.change = [slot, value](Args& a) { a[slot].v = J(value); };
  r.want = want;
  r.status = status;
  return r;
}

// Separate from IntRow because a handle is 64 bits wide: LLONG_MIN passed through a jint would
// become 0.
Row LongRow(const std::string& name, int slot, jlong value, Want want, jint status = 0) {
  Row r;
  r.name = name;
  r.change = [slot, value](Args& a) { a[slot].v = J(value); };
  r.want = want;
  r.status = status;
  return r;
}

// The bytes are copied into the lambda, as callers pass temporaries. An empty list makes a Java
// array of length 0, which many entries expect to be answered differently from null.
Row BytesRow(const std::string& name, int slot, const Bytes& bytes, Want want, jint status = 0) {
  return Replace(name, slot, [bytes] { return static_cast<jobject>(NewBytes(bytes)); }, want, status);
}

using Rows = std::vector<Row>;

// Lets an entry chain its own rows with the shared groups. The left side is taken by value, so the
// rows keep their order and neither operand is changed.
Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An int holder where one is expected.
Rows HolderRows(int slot, const std::string& what) {
  // The long holder is the closest miss: it too has a field called value, but of type long, so
  // only a lookup by name and type tells it from an int holder.
  return {Replace(what + " null", slot, Null), Replace(what + " java.lang.Object", slot, Plain),
          Replace(what + " mistyped", slot, Mis),
          Replace(what + " long holder", slot, [] { return NewLongHolder(0); })};
}

Rows FmdTargetRows(int slot) {
  // Runs from no object at all to one that is wrong only in its second view. An image object has
  // an m_views field as well, but of another array type.
  return {Replace("template object null", slot, Null),
          Replace("template object java.lang.Object", slot, Plain),
          Replace("template object mistyped", slot, Mis),
          Replace("template object an image object", slot, [] { return NewFid(1); }),
          Replace("template m_views null", slot, FmdViewsNull),
          Replace("template m_views holding null", slot, FmdViewHoldingNull)};
}

Rows FidTargetRows(int slot) {
  // The mirror of FmdTargetRows: here a template object is the near miss whose m_views has the
  // wrong type.
  return {Replace("image object null", slot, Null),
          Replace("image object java.lang.Object", slot, Plain),
          Replace("image object mistyped", slot, Mis),
          Replace("image object a template object", slot, [] { return NewFmd(1); }),
          Replace("image m_views null", slot, FidViewsNull),
          Replace("image m_views holding null", slot, FidViewHoldingNull)};
}

Rows RawOutputRows(int slot) {
  return {Replace("raw output null", slot, Null), Replace("raw output java.lang.Object", slot, Plain),
          Replace("raw output mistyped", slot, Mis),
          Replace("raw output an int holder", slot, [] { return NewIntHolder(0); })};
}

// Records cut short: inside the fixed header, right after it, inside the first view, one
// byte short. The library gets no chance to read past what was given. The sample is taken
// when the row runs, so a program that runs no such row makes none.
Rows TruncatedRows(int slot, Bytes Samples::*record, size_t header, Want want, jint status = 0) {
  struct Cut {
    std::string name;
    std::function<size_t(size_t)> at;  // from the whole record's size
  };
  // With a header of 36 bytes the cuts keep 1, 35, 36 and 39 bytes, then half the record and all
  // but one byte. The record must be at least header + 3 bytes long, or the fourth cut would reach
  // past its end.
  const Cut cuts[] = {
      {"1 byte", [](size_t) { return size_t{1}; }},
      {"its header but 1 byte", [header](size_t) { return header - 1; }},
      {"its header", [header](size_t) { return header; }},
      {"its header and 3 bytes", [header](size_t) { return header + 3; }},
      {"half", [](size_t n) { return n / 2; }},
      {"all but its last byte", [](size_t n) { return n - 1; }},
  };
  Rows rows;
  for (const Cut& c : cuts) {
    Row r;
    r.name = "record cut to " + c.name;
    // Copied out of the loop because c refers to the local array cuts, which is gone by the time
    // the row runs.
    auto at = c.at;
    r.change = [slot, record, at](Args& a) {
      // The member pointer is resolved here, at run time; resolving it while building the row
      // would make the samples for every program that builds the table.
      const Bytes& whole = GetSamples().*record;
      a[slot].v = J(static_cast<jobject>(NewBytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(at(whole.size())))))); 
    };
    r.want = want;
    r.status = status;
    rows.push_back(r);
  }
  return rows;
}

// Ints the module passes on unchanged: the library must see exactly these bits.
Rows PassedIntRows(int slot, const std::string& what, const char* fn, int fn_arg, Want want, jint status = 0,
                   std::vector<jint> values = {-1, INT_MIN, INT_MAX}) {
  // fn_arg counts the C function's parameters, not the Java slots. The C side takes a length after
  // each byte array, so the width is slot 1 in Java but argument 2 of qvmx_create_fmd_from_raw. A
  // null fn leaves out the check of the passed value.
  Rows rows;
  for (jint v : values) {
    Row r = IntRow(what + " = " + std::to_string(v), slot, v, want, status);
    if (fn) {
      r.then = [fn, fn_arg, v](const Args&, jint) {
        uint64_t seen = 0;
        EXPECT_TRUE(KitControl::Qvmx().HasArg(fn, -1, fn_arg, &seen)) << fn << " was not called";
        // Compared as 32 bits, so it does not matter whether -1 was recorded as 0xFFFFFFFF or
        // sign-extended to 64 bits.
        EXPECT_EQ(static_cast<uint32_t>(seen), static_cast<uint32_t>(v)) << fn << " argument " << fn_arg;
      };
    }
    rows.push_back(r);
  }
  return rows;
}

// Handles the reader library does not know.
Rows HandleRows(int slot) {
  // The module has no say over handles: each of these must come back with the library's own status
  // for an unknown handle, which is why the rows expect a status and not a refusal.
  Rows rows;
  for (jlong h : {jlong{0}, jlong{-1}, jlong{LLONG_MIN}, jlong{LLONG_MAX}})
    rows.push_back(LongRow("handle " + std::to_string(h), slot, h, Want::kStatus, kFpInvalidHandle));
  return rows;
}

// ---- the table ---------------------------------------------------------------------------

const Samples& S() { return GetSamples(); }
jint W() { return static_cast<jint>(S().width); }
jint H() { return static_cast<jint>(S().height); }

// Gives TruncatedRows the place of its cuts: 26 puts them at 25, 26 and 29 bytes. Any code other
// than kAnsi378 falls to 24.
size_t FmdHeader(jint format) { return format == kAnsi378 ? 26 : 24; }
// Likewise 36 for kAnsi381 and 32 for any other code, so the two image formats are cut at
// different places.
size_t FidHeader(jint format) { return format == kAnsi381 ? 36 : 32; }

// The reader handle the reader rows use; opened once per test.
jlong g_handle = 0;
// While this is false the reader entries use a handle of 1 and call no native to prepare a stream.
bool g_loaded = false;

// The status of the open is not checked here. A failed open leaves 0 in the holder, and the close
// that uses it then answers with an error.
jlong OpenReader2() {
  jobject holder = NewLongHolder(0);
  CallNative(kQvfpdd, "QvfpddOpen", "(Ljava/lang/String;ILjava/lang/Object;)I",
             {J(static_cast<jobject>(NewString("Reader 2"))), J(jint(0)), J(holder)});
  return GetLong(holder, "value");
}

// The entries for the processing natives. Each gives the class, method and signature, whether it
// belongs to the reader library, a maker of good arguments, the status those must give, the bad
// rows and, where needed, a lambda that prepares the session.
std::vector<Native> Processing() {
  std::vector<Native> t;

  t.push_back({kQvmx, "QvmxSelectEngine", "(I)I", false, [] { return Args{I(0)}; }, kOk,
               PassedIntRows(0, "engine", "qvmx_select_engine", 1, Want::kStatus, kMxNotSupported)});

  // A null image is refused, while an empty or short one is passed on with its true length and the
  // library answers kMxInvalid. The short image has 30719 bytes where 160 x 192 asks for 30720.
  t.push_back({kQvmx, "QvmxCreateFmdFromRaw", "([BIIIIIILjava/lang/Object;)I", false,
               [] {
                 return Args{In(S().raw), I(W()), I(H()), I(500), I(1), I(0), I(kAnsi378), Out(NewFmd(1))};
               },
               kOk,
               Rows{Replace("image null", 0, Null),
                    BytesRow("image empty", 0, {}, Want::kStatus, kMxInvalid),
                    Replace("image shorter than width x height", 0,
                            [] { return static_cast<jobject>(NewBytes(Bytes(S().raw.begin(), S().raw.end() - 1))); },
                            Want::kStatus, kMxInvalid),
                    IntRow("height 0", 2, 0, Want::kStatus, kMxInvalid),
                    IntRow("resolution 0", 3, 0, Want::kStatus, kMxInvalid),
                    IntRow("template format unknown", 6, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   PassedIntRows(1, "width", "qvmx_create_fmd_from_raw", 2, Want::kStatus, kMxInvalid) +
                   PassedIntRows(4, "finger position", "qvmx_create_fmd_from_raw", 5, Want::kStatus, kMxInvalid) +
                   FmdTargetRows(7)});

  {
    // Width and height whose 32-bit product wraps to the length of the (empty) image.
    Row wrap;
    // Built by hand because three arguments change together, which Replace cannot do.
    wrap.name = "width x height wrapping to the image length";
    wrap.change = [](Args& a) {
      a[0].v = J(static_cast<jobject>(NewBytes({})));
      // 0x10000 x 0x10000 is 4294967296, which is 0 in 32 bits and so equals the length of the
      // empty array. Only a product taken in 64 bits shows the mismatch.
      a[1].v = J(jint(0x10000));
      a[2].v = J(jint(0x10000));
    };
    wrap.want = Want::kStatus;
    wrap.status = kMxInvalid;
    // Goes to the entry pushed last, so this block must stay directly behind the one for
    // QvmxCreateFmdFromRaw.
    t.back().rows.push_back(wrap);
  }

  // The capacity decides how much room is made for the template. 0 is passed on and answered with
  // kMoreData, 255 works, 256 and everything negative are refused. At 1562 bytes a view, 2749683
  // views need 4295004846 bytes, which is 2^32 + 37550: in 32 bits that would pass for a modest
  // block of about 24 views.
  t.push_back({kQvmx, "QvmxCreateFmdFromFid", "([BIIILjava/lang/Object;)I", false,
               [] { return Args{In(S().fid381), I(kAnsi381), I(1), I(kAnsi378), Out(NewFmd(1))}; }, kOk,
               Rows{Replace("record null", 0, Null), BytesRow("record empty", 0, {}, Want::kFailure),
                    IntRow("record format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported),
                    IntRow("view capacity 0", 2, 0, Want::kStatus, kMoreData),
                    IntRow("view capacity 255, the most", 2, 255, Want::kStatus, kOk),
                    IntRow("view capacity 256", 2, 256, Want::kRefused),
                    IntRow("view capacity -1", 2, -1, Want::kRefused),
                    IntRow("view capacity INT_MIN", 2, INT_MIN, Want::kRefused),
                    IntRow("view capacity INT_MAX", 2, INT_MAX, Want::kRefused),
                    IntRow("view capacity whose room would wrap to 37550 bytes", 2, 2749683, Want::kRefused),
                    IntRow("template format unknown", 3, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(0, &Samples::fid381, FidHeader(kAnsi381), Want::kStatus, kMxBadRecord) +
                   FmdTargetRows(4)});

  // The result holder starts at -7, so a value stored by a call that should have failed shows up
  // in its picture. Views are counted from 0, so view 1 of a one-view template is the first that
  // does not exist.
  t.push_back(
      {kQvmx, "QvmxCompare", "([BII[BIILjava/lang/Object;)I", false,
       [] {
         return Args{In(S().fmd378), I(kAnsi378), I(0), In(S().fmd378_other), I(kAnsi378), I(0), Out(NewIntHolder(-7))};
       },
       kOk,
       Rows{Replace("first template null", 0, Null), Replace("second template null", 3, Null),
            BytesRow("first template empty", 0, {}, Want::kStatus, kMxBadRecord),
            BytesRow("second template empty", 3, {}, Want::kStatus, kMxBadRecord),
            IntRow("first format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported),
            IntRow("second view 1 of a one-view template", 5, 1, Want::kStatus, kMxNoView)} +
           PassedIntRows(2, "first view", "qvmx_compare", 3, Want::kStatus, kMxNoView) +
           TruncatedRows(3, &Samples::fmd378_other, FmdHeader(kAnsi378), Want::kStatus, kMxBadRecord) +
           HolderRows(6, "result holder")});

  {
    // Turns a list of byte arrays into a maker for Replace. The list is captured by value and the
    // Java array is created only when the row runs.
    auto gallery = [](std::vector<Bytes> g) {
      return [g] { return static_cast<jobject>(NewByteArrays(g)); };
    };
    // The good gallery holds another finger's template and then the probe's own, so the probe is
    // present at index 1. Gallery and candidates are arrays of objects, and their elements can be
    // wrong one by one, which the rows below go through.
    Native n{kQvmx, "QvmxIdentify", "([BII[[BIILjava/lang/Object;[Ljava/lang/Object;)I", false,
             [] {
               return Args{In(S().fmd378), I(kAnsi378), I(0),
                           In(static_cast<jobject>(NewByteArrays({S().fmd378_other, S().fmd378}))), I(kAnsi378),
                           I(0), Out(NewIntHolder(-7)), Out(static_cast<jobject>(NewCandidates(2)))};
             },
             kOk,
             Rows{Replace("probe null", 0, Null), BytesRow("probe empty", 0, {}, Want::kStatus, kMxBadRecord),
                  IntRow("probe view 1 of a one-view template", 2, 1, Want::kStatus, kMxNoView),
                  Replace("gallery null", 3, Null),
                  Replace("gallery holding null", 3,
                          [] {
                            jobjectArray g = NewByteArrays({S().fmd378, S().fmd378});
                            // The first entry stays valid, so the null is met only by a native
                            // that examines the whole gallery.
                            SetElement(g, 1, nullptr);
                            return static_cast<jobject>(g);
                          }),
                  IntRow("gallery format unknown", 4, 0x00770042, Want::kStatus, kMxNotSupported),
                  Replace("candidates null", 7, Null),
                  Replace("candidates holding null", 7,
                          [] {
                            jobjectArray c = NewCandidates(2);
                            SetElement(c, 1, nullptr);
                            return static_cast<jobject>(c);
                          }),
                  Replace("candidates of java.lang.Object", 7,
                          [] {
                            // The signature takes Object[], so Java accepts an array of any class
                            // and it is left to the native to notice what the elements are.
                            jobjectArray c = NewObjectArray("java/lang/Object", 2);
                            SetElement(c, 0, NewPlainObject());
                            SetElement(c, 1, NewPlainObject());
                            return static_cast<jobject>(c);
                          }),
                  Replace("candidates mistyped", 7,
                          [] {
                            jobjectArray c = NewObjectArray("java/lang/Object", 1);
                            SetElement(c, 0, NewMistyped());
                            return static_cast<jobject>(c);
                          })} +
                 PassedIntRows(2, "probe view", "qvmx_identify", 3, Want::kStatus, kMxNoView) +
                 HolderRows(6, "count holder")};
    // An empty gallery and an empty or truncated gallery entry are the library's to judge:
    // here it finds nobody, and the holder says so.
    auto finds_none = [](const Args& a, jint st) {
      // The count is looked at only after a success; any other status already contradicts the kOk
      // the row expects.
      if (st == kOk) EXPECT_EQ(GetInt(a[6].v.l, "value"), 0);
    };
    Row empty = Replace("gallery empty", 3, gallery({}), Want::kStatus, kOk);
    // Replace sets no follow-up check, so it is added here, before the row is copied into the
    // list.
    empty.then = finds_none;
    n.rows.push_back(empty);
    // One entry has length 0, the other keeps 30 bytes: the 26 of its header and 4 more. Neither
    // may cause an error for the whole call.
    Row entry = Replace("gallery entries empty and cut short", 3,
                        [] {
                          return static_cast<jobject>(
                              NewByteArrays({{}, Bytes(S().fmd378.begin(), S().fmd378.begin() + 30)}));
                        },
                        Want::kStatus, kOk);
    entry.then = finds_none;
    n.rows.push_back(entry);
    // An array of length 0 is a valid capacity of none: the call succeeds with a count of 0,
    // whereas a null array is refused above.
    Row no_room = Replace("candidates empty", 7, [] { return static_cast<jobject>(NewCandidates(0)); },
                          Want::kStatus, kOk);
    no_room.then = [](const Args& a, jint) { EXPECT_EQ(GetInt(a[6].v.l, "value"), 0); };
    n.rows.push_back(no_room);
    t.push_back(n);
  }

  // Source and requested format are the same here, and a cut record gives kBadTemplateRecord.
  // Changing the source to an unknown code makes the two differ, so that row takes the converting
  // path and gets the library's kMxNotSupported.
  t.push_back({kQvmx, "QvmxImportFmd", "(I[BILjava/lang/Object;)I", false,
               [] { return Args{I(kAnsi378), In(S().fmd378), I(kAnsi378), Out(NewFmd(1))}; }, kOk,
               Rows{Replace("template null", 1, Null),
                    BytesRow("template empty", 1, {}, Want::kStatus, kBadTemplateRecord),
                    IntRow("source format unknown, converting", 0, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(1, &Samples::fmd378, FmdHeader(kAnsi378), Want::kStatus, kBadTemplateRecord) +
                   FmdTargetRows(3)});
  {
    // Converting: the library reads the record with its length and refuses what is cut.
    Native n{kQvmx, "QvmxImportFmd", "(I[BILjava/lang/Object;)I", false,
             [] { return Args{I(kAnsi378), In(S().fmd378), I(kIso19794_2), Out(NewFmd(1))}; }, kOk,
             TruncatedRows(1, &Samples::fmd378, FmdHeader(kAnsi378), Want::kStatus, kMxBadRecord) + FmdTargetRows(3)};
    t.push_back(n);
  }

  // The image is always converted, so the library judges it and each status expected here is one
  // of its own. The cuts around a header of 14 bytes fall at 13, 14 and 17.
  t.push_back({kQvmx, "QvmxImportQvFid", "([BIIILjava/lang/Object;)I", false,
               [] { return Args{In(S().qvfid), I(kAnsi381), I(0), I(0), Out(NewFid(1))}; }, kOk,
               Rows{Replace("image null", 0, Null), BytesRow("image empty", 0, {}, Want::kStatus, kMxBadRecord),
                    IntRow("image format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(0, &Samples::qvfid, 14, Want::kStatus, kMxBadRecord) +
                   PassedIntRows(2, "compression", "qvmx_qv_fid_convert", 3, Want::kStatus, kMxNotSupported) +
                   PassedIntRows(3, "device id", "qvmx_qv_fid_convert", 4, Want::kStatus, kMxInvalid) +
                   FidTargetRows(4)});

  // Nothing is converted here, so a cut or empty record gives kBadImageRecord and not the
  // library's kMxBadRecord.
  t.push_back({kQvmx, "QvmxImportFid", "([BILjava/lang/Object;)I", false,
               [] { return Args{In(S().fid381), I(kAnsi381), Out(NewFid(1))}; }, kOk,
               Rows{Replace("record null", 0, Null),
                    BytesRow("record empty", 0, {}, Want::kStatus, kBadImageRecord)} +
                   TruncatedRows(0, &Samples::fid381, FidHeader(kAnsi381), Want::kStatus, kBadImageRecord) +
                   FidTargetRows(2)});
  {
    // Only the cuts are repeated for the ISO record, as its header of 32 bytes moves them to 31,
    // 32 and 35. Null records and bad targets are covered by the entry above.
    Native n{kQvmx, "QvmxImportFid", "([BILjava/lang/Object;)I", false,
             [] { return Args{In(S().fid_iso), I(kIso19794_4), Out(NewFid(1))}; }, kOk,
             TruncatedRows(0, &Samples::fid_iso, FidHeader(kIso19794_4), Want::kStatus, kBadImageRecord)};
    t.push_back(n);
  }

  // The Java slots run one behind the C arguments, since the C call has the image length as
  // argument 1: width 1 and 2, resolution 3 and 4, device id 8 and 9.
  t.push_back({kQvmx, "QvmxImportRaw", "([BIIIIIIIILjava/lang/Object;)I", false,
               [] {
                 return Args{In(S().raw), I(W()), I(H()), I(500), I(1), I(0), I(kAnsi381), I(0), I(0), Out(NewFid(1))};
               },
               kOk,
               Rows{Replace("image null", 0, Null), BytesRow("image empty", 0, {}, Want::kStatus, kMxInvalid),
                    IntRow("requested format unknown", 6, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   PassedIntRows(1, "width", "qvmx_raw_convert", 2, Want::kStatus, kMxInvalid) +
                   PassedIntRows(3, "resolution", "qvmx_raw_convert", 4, Want::kStatus, kMxInvalid) +
                   PassedIntRows(8, "device id", "qvmx_raw_convert", 9, Want::kStatus, kMxInvalid) +
                   FidTargetRows(9)});

  // Ends an enrollment that an earlier call may have left open, so the start under test begins
  // with none. The status is ignored because there may be nothing to end.
  auto restart_enrollment = [] {
    CallNative(kQvmx, "QvmxFinishEnrollment", "()I", {});
  };
  // No byte array comes first, so here the Java slot and the C argument have the same index.
  t.push_back({kQvmx, "QvmxStartEnrollment", "(I)I", false, [] { return Args{I(0)}; }, kOk,
               PassedIntRows(0, "templates asked for", "qvmx_start_enrollment", 0, Want::kStatus, kMxInvalid),
               restart_enrollment});
  // A template can be added only to an open enrollment. The lambda at the end ends the old one and
  // starts a new one, so templates added by earlier rows do not pile up.
  t.push_back({kQvmx, "QvmxAddToEnrollment", "([BII)I", false,
               [] { return Args{In(S().fmd378), I(kAnsi378), I(0)}; }, kOk,
               Rows{Replace("template null", 0, Null), BytesRow("template empty", 0, {}, Want::kStatus, kMxBadRecord),
                    IntRow("format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(0, &Samples::fmd378, FmdHeader(kAnsi378), Want::kStatus, kMxBadRecord) +
                   PassedIntRows(2, "view", "qvmx_add_to_enrollment", 3, Want::kStatus, kMxNoView),
               [] {
                 CallNative(kQvmx, "QvmxFinishEnrollment", "()I", {});
                 CallNative(kQvmx, "QvmxStartEnrollment", "(I)I", {J(jint(0))});
               }});
  // The most demanding setup: a template comes out only after one was put in. The lambda starts an
  // enrollment that asks for 1 template and adds a sample to it before the native under test runs.
  t.push_back({kQvmx, "QvmxCreateEnrollmentFmd", "(ILjava/lang/Object;)I", false,
               [] { return Args{I(kAnsi378), Out(NewFmd(1))}; }, kOk, FmdTargetRows(1),
               [] {
                 CallNative(kQvmx, "QvmxFinishEnrollment", "()I", {});
                 CallNative(kQvmx, "QvmxStartEnrollment", "(I)I", {J(jint(1))});
                 jobject t = NewBytes(GetSamples().fmd378);
                 CallNative(kQvmx, "QvmxAddToEnrollment", "([BII)I", {J(t), J(kAnsi378), J(jint(0))});
               }});
  // Takes no argument, so there is nothing to spoil. No enrollment is started for it either, and
  // kOk is still expected.
  t.push_back({kQvmx, "QvmxFinishEnrollment", "()I", false, [] { return Args{}; }, kOk, {}});

  // This entry and the next set up opposite states: the start needs a session that is closed, the
  // finish one that is open.
  t.push_back({kQvmxCompression, "QvmxC_StartCompression", "()I", false, [] { return Args{}; }, kOk, {},
               [] { CallNative(kQvmxCompression, "QvmxC_FinishCompression", "()I", {}); }});
  t.push_back({kQvmxCompression, "QvmxC_FinishCompression", "()I", false, [] { return Args{}; }, kOk, {},
               [] { CallNative(kQvmxCompression, "QvmxC_StartCompression", "()I", {}); }});
  // Finishing first matters, as a session may still be open from the row before and the start
  // should not meet it.
  auto in_session = [] {
    CallNative(kQvmxCompression, "QvmxC_FinishCompression", "()I", {});
    CallNative(kQvmxCompression, "QvmxC_StartCompression", "()I", {});
  };
  // The stand-in takes a bitrate as a fraction (numerator at most 8 times the denominator)
  // and a size with a tolerance of at most 100 percent: the bits reach it unchanged, and it
  // alone decides.
  t.push_back({kQvmxCompression, "QvmxC_SetWsqBitrate", "(II)I", false, [] { return Args{I(75), I(100)}; }, kOk,
               PassedIntRows(0, "numerator", "qvmx_set_wsq_bitrate", 0, Want::kStatus, kMxInvalid) +
                   PassedIntRows(1, "denominator", "qvmx_set_wsq_bitrate", 1, Want::kStatus, kOk),
               in_session});
  // Read as unsigned, -1 is 4294967295: far above the limit of 100 for a tolerance, but accepted
  // as a size. For the bitrate entry above, the same value as numerator exceeds 8 x 100 = 800,
  // while as denominator it leaves 75 well within the limit.
  t.push_back({kQvmxCompression, "QvmxC_SetWsqSize", "(II)I", false, [] { return Args{I(8000), I(10)}; }, kOk,
               PassedIntRows(0, "size", "qvmx_set_wsq_size", 0, Want::kStatus, kOk) +
                   PassedIntRows(1, "tolerance", "qvmx_set_wsq_size", 1, Want::kStatus, kMxInvalid),
               in_session});
  // Unlike the two setters, the compress and expand entries prepare no session; MakeSamples also
  // calls qvmx_compress_raw without one. An empty record gives kMxInvalid, one cut short
  // kMxBadRecord.
  t.push_back({kQvmxCompression, "QvmxC_CompressFid", "([BIILjava/lang/Object;)I", false,
               [] { return Args{In(S().fid381), I(kAnsi381), I(0), Out(NewFid(1))}; }, kOk,
               Rows{Replace("record null", 0, Null), BytesRow("record empty", 0, {}, Want::kStatus, kMxInvalid),
                    IntRow("format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(0, &Samples::fid381, FidHeader(kAnsi381), Want::kStatus, kMxBadRecord) +
                   PassedIntRows(2, "option", "qvmx_compress_fid", 3, Want::kStatus, kMxNotSupported) +
                   FidTargetRows(3)});
  // Raw pixels have no header to cut into, so wrong lengths are represented by the empty image
  // alone, and the remaining rows spoil the dimensions and the output object.
  t.push_back({kQvmxCompression, "QvmxC_CompressRaw", "([BIIIIILjava/lang/Object;)I", false,
               [] { return Args{In(S().raw), I(W()), I(H()), I(500), I(1), I(0), Out(NewRawOutput())}; }, kOk,
               Rows{Replace("image null", 0, Null), BytesRow("image empty", 0, {}, Want::kStatus, kMxInvalid)} +
                   PassedIntRows(2, "height", "qvmx_compress_raw", 3, Want::kStatus, kMxInvalid) +
                   PassedIntRows(5, "impression type", "qvmx_compress_raw", 6, Want::kStatus, kMxInvalid) +
                   RawOutputRows(6)});
  // The coded view sits in an ordinary image record, so the cuts are placed by the same header
  // length as for the plain one.
  t.push_back({kQvmxCompression, "QvmxC_ExpandFid", "([BIILjava/lang/Object;)I", false,
               [] { return Args{In(S().fid381_coded), I(kAnsi381), I(0), Out(NewFid(1))}; }, kOk,
               Rows{Replace("record null", 0, Null), BytesRow("record empty", 0, {}, Want::kStatus, kMxInvalid)} +
                   TruncatedRows(0, &Samples::fid381_coded, FidHeader(kAnsi381), Want::kStatus, kMxBadRecord) +
                   PassedIntRows(2, "option", "qvmx_expand_fid", 3, Want::kStatus, kMxInvalid) +
                   FidTargetRows(3)});
  // Five output objects, each spoiled in turn while the other four stay good. A native that
  // checked only the first would store some results before it found the bad one. The cuts use a
  // header of 16 bytes, so they fall at 15, 16 and 19.
  t.push_back({kQvmxCompression, "QvmxC_ExpandRaw",
               "([BILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I",
               false,
               [] {
                 return Args{In(S().raw_coded),    I(0),
                             Out(NewIntHolder(-7)), Out(NewIntHolder(-7)),
                             Out(NewIntHolder(-7)), Out(NewIntHolder(-7)),
                             Out(NewRawOutput())};
               },
               kOk,
               Rows{Replace("image null", 0, Null), BytesRow("image empty", 0, {}, Want::kStatus, kMxInvalid)} +
                   TruncatedRows(0, &Samples::raw_coded, 16, Want::kStatus, kMxBadRecord) +
                   PassedIntRows(1, "option", "qvmx_expand_raw", 2, Want::kStatus, kMxInvalid) +
                   HolderRows(2, "width holder") + HolderRows(3, "height holder") +
                   HolderRows(4, "resolution holder") + HolderRows(5, "bits holder") + RawOutputRows(6)});
  // The score holder is the only output. In the rows where the library returns an error it must
  // still show -7 afterwards.
  t.push_back({kQvmxQuality, "QvmxQ_NfiqFid", "([BIIILjava/lang/Object;)I", false,
               [] { return Args{In(S().fid381), I(kAnsi381), I(0), I(0), Out(NewIntHolder(-7))}; }, kOk,
               Rows{Replace("record null", 0, Null), BytesRow("record empty", 0, {}, Want::kStatus, kMxBadRecord),
                    IntRow("format unknown", 1, 0x00770042, Want::kStatus, kMxNotSupported)} +
                   TruncatedRows(0, &Samples::fid381, FidHeader(kAnsi381), Want::kStatus, kMxBadRecord) +
                   PassedIntRows(2, "view", "qvmx_quality_nfiq_from_fid", 3, Want::kStatus, kMxNoView) +
                   HolderRows(4, "score holder")});
  // The Java slots again run one behind the C arguments because of the image length: width is 1
  // and 2, resolution 3 and 4.
  t.push_back({kQvmxQuality, "QvmxQ_NfiqRaw", "([BIIIIILjava/lang/Object;)I", false,
               [] { return Args{In(S().raw), I(W()), I(H()), I(500), I(1), I(0), Out(NewIntHolder(-7))}; }, kOk,
               Rows{Replace("image null", 0, Null), BytesRow("image empty", 0, {}, Want::kStatus, kMxInvalid)} +
                   PassedIntRows(1, "width", "qvmx_quality_nfiq_from_raw", 2, Want::kStatus, kMxInvalid) +
                   PassedIntRows(3, "resolution", "qvmx_quality_nfiq_from_raw", 4, Want::kStatus, kMxInvalid) +
                   HolderRows(6, "score holder")});
  return t;
}

// The reader natives (all but QvfpddInit and QvfpddExit, which take no argument: their
// table is the loading suite's).
std::vector<Native> Reader() {
  std::vector<Native> t;
  // AllNatives builds the table once, so a handle copied here would stay what it was at that
  // moment. The lambda reads it each time arguments are made, and gives 1 when no library is
  // loaded.
  auto h = [] { return g_loaded ? g_handle : jlong{1}; };

  // SetTracing runs in no frame: 0 whether or not the library is loaded.
  t.push_back({kQvfpdd, "SetTracing", "(Z)I", false, [] { return Args{Z(true)}; }, kOk,
               {Row{"false", [](Args& a) { a[0] = Z(false); }, Want::kStatus, kOk, nullptr}}});

  {
    // The holder carries the capacity in and the count out. The good call asks for 2 with arrays
    // of length 2, matching the two readers in kReaders, and the code holders start at -7 so that
    // untouched ones can be told apart.
    Native n{kQvfpdd, "QvfpddQueryDevices", "(Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;[Ljava/lang/Object;)I",
             true,
             [] {
               return Args{Out(NewIntHolder(2)), Out(static_cast<jobject>(NewDescriptions(2))),
                           Out(static_cast<jobject>(NewIntHolders(2, -7))),
                           Out(static_cast<jobject>(NewIntHolders(2, -7)))};
             },
             kOk, HolderRows(0, "count holder")};
    // A negative capacity is a huge unsigned one: no block is made, the library not called.
    for (jint capacity : {-1, INT_MIN, INT_MAX}) {
      Row r;
      r.name = "capacity " + std::to_string(capacity);
      // Changes the number inside the good holder instead of replacing the holder, so the refusal
      // of a wrong object plays no part. As unsigned, the three capacities are 4294967295,
      // 2147483648 and 2147483647.
      r.change = [capacity](Args& a) { SetInt(a[0].v.l, "value", capacity); };
      r.want = Want::kStatus;
      r.status = kNoMemory;
      r.then = [](const Args&, jint) {
        // The call count shows that the request ended before the library was reached, which the
        // status alone would not prove.
        EXPECT_EQ(TotalCalls(ReaderKit::Find().base, kQvfpddFunctions, 21), 0);
      };
      n.rows.push_back(r);
    }
    const char* const arrays[] = {"descriptions", "codes", "other codes"};
    // The three arrays get the same treatment. Slot 0 is the count holder, so the name of a slot
    // is at index slot - 1.
    for (int slot = 1; slot <= 3; ++slot) {
      const std::string what = arrays[slot - 1];
      n.rows.push_back(Replace(what + " holding null", slot, [slot] {
        jobjectArray a = slot == 1 ? NewDescriptions(2) : NewIntHolders(2);
        // The first element stays valid, so the native has to look at every element before it
        // stores anything.
        SetElement(a, 1, nullptr);
        return static_cast<jobject>(a);
      }));
      n.rows.push_back(Replace(what + " of java.lang.Object", slot, [] {
        // The parameter is declared Object[], so Java lets this array through and the elements
        // must be examined by the native.
        jobjectArray a = NewObjectArray("java/lang/Object", 2);
        SetElement(a, 0, NewPlainObject());
        SetElement(a, 1, NewPlainObject());
        return static_cast<jobject>(a);
      }));
      n.rows.push_back(Replace(what + " mistyped", slot, [] {
        jobjectArray a = NewObjectArray("java/lang/Object", 2);
        SetElement(a, 0, NewMistyped());
        SetElement(a, 1, NewMistyped());
        return static_cast<jobject>(a);
      }));
      // Null, or shorter than the capacity in the holder: the readers that fit are filled,
      // the holder gets the full count, and nothing is read past any array's end.
      for (int length : {-1, 0, 1}) {
        Row r;
        // A length of -1 stands for a null array; 0 and 1 are real lengths below the capacity of
        // 2.
        r.name = what + (length < 0 ? " null" : " of length " + std::to_string(length));
        r.change = [slot, length](Args& a) {
          jobject shorter = nullptr;
          if (length >= 0)
            shorter = slot == 1 ? static_cast<jobject>(NewDescriptions(length))
                                : static_cast<jobject>(NewIntHolders(length, -7));
          a[slot].v = J(shorter);
        };
        r.want = Want::kStatus;
        r.status = kOk;
        r.then = [length](const Args& a, jint) {
          // The count is that of the readers present, not of those that fitted, so it is 2 even
          // when an array had no room.
          EXPECT_EQ(GetInt(a[0].v.l, "value"), 2);
          // The shortest array limits all three. With length 1 in one slot, element 0 is filled
          // everywhere and element 1 of the two longer arrays keeps its starting value; with null
          // or length 0 nothing is filled.
          const int filled = length < 0 ? 0 : length;
          for (int slot2 = 1; slot2 <= 3; ++slot2) {
            auto arr = static_cast<jobjectArray>(a[slot2].v.l);
            if (!arr) continue;
            for (int i = 0; i < Length(arr); ++i) {
              jobject e = Element(arr, i);
              // A description shows that it was filled by its name, which is null in a new one; a
              // holder by no longer being -7.
              if (slot2 == 1)
                EXPECT_EQ(StringField(e, "name") != u"<null>", i < filled) << "description " << i;
              else
                EXPECT_EQ(GetInt(e, "value") != -7, i < filled) << "holder " << slot2 << "/" << i;
            }
          }
        };
        n.rows.push_back(r);
      }
    }
    // The array and its elements are right, only an object nested in the second description is
    // missing. It must be found before the first description is filled.
    n.rows.push_back(Replace("description whose id is null", 1, [] {
      jobjectArray d = NewDescriptions(2);
      SetObject(Element(d, 1), "id", "Lcom/quenvora/kovirel/Reader$Id;", nullptr);
      return static_cast<jobject>(d);
    }));
    // The same one level deeper: the description has its version object, but that object has lost
    // its firmware version.
    n.rows.push_back(Replace("description whose firmware version is null", 1, [] {
      jobjectArray d = NewDescriptions(2);
      jobject version = GetObject(Element(d, 0), "version", "Lcom/quenvora/kovirel/Reader$Version;");
      SetObject(version, "firmware_version", "Lcom/quenvora/kovirel/Reader$VersionInfo;", nullptr);
      return static_cast<jobject>(d);
    }));
    t.push_back(n);
  }

  {
    // The handle holder starts at -7 so that three outcomes can be told apart: untouched, the 0
    // stored by a failed open, and a real handle.
    Native n{kQvfpdd, "QvfpddOpen", "(Ljava/lang/String;ILjava/lang/Object;)I", true,
             [] { return Args{In(static_cast<jobject>(NewString("Reader 2"))), I(0), Out(NewLongHolder(-7))}; },
             kOk,
             Rows{Replace("name null", 0, Null), Replace("handle holder null", 2, Null),
                  Replace("handle holder java.lang.Object", 2, Plain), Replace("handle holder mistyped", 2, Mis),
                  Replace("handle holder an int holder", 2, [] { return NewIntHolder(0); })}};
    // A failed open still stores the handle variable (0: the library wrote none).
    auto stores_zero = [](const Args& a, jint) { EXPECT_EQ(GetLong(a[2].v.l, "value"), 0); };
    Row empty = Replace("name empty", 0, [] { return static_cast<jobject>(NewString("")); }, Want::kStatus,
                        kFpNoDevice);
    empty.then = stores_zero;
    // The holder goes from -7 to 0 although the status is an error, so the rule that a failed call
    // stores nothing must be lifted for this row.
    empty.writes_on_failure = true;
    n.rows.push_back(empty);
    // U+1F600 and an unpaired surrogate: the library gets the modified UTF-8 the JVM gives.
    Row odd = Replace("name with a supplementary character and a lone surrogate", 0,
                      [] {
                        // Four UTF-16 units: a letter, a surrogate pair and a low surrogate
                        // standing alone. In modified UTF-8 each surrogate takes 3 bytes by
                        // itself, so the name becomes 1 + 9 = 10 bytes.
                        const jchar units[] = {'R', 0xD83D, 0xDE00, 0xDC00};
                        jstring s = Env()->NewString(units, 4);
                        CheckNoException("NewString");
                        return static_cast<jobject>(s);
                      },
                      Want::kStatus, kFpNoDevice);
    odd.then = stores_zero;
    odd.writes_on_failure = true;
    n.rows.push_back(odd);
    // A good call leaves a reader open. Its handle is known only from the holder in slot 2, so the
    // close reads it from there.
    n.cleanup = [](const Args& a) {
      CallNative(kQvfpdd, "QvfpddClose", "(J)I", {J(GetLong(a[2].v.l, "value"))});
    };
    t.push_back(n);
  }

  // Opens a handle of its own for each call. Closing g_handle instead would take the reader away
  // from every entry that follows.
  t.push_back({kQvfpdd, "QvfpddClose", "(J)I", true, [] { return Args{L(g_loaded ? OpenReader2() : 1)}; }, kOk,
               HandleRows(0)});
  // A reader status object is the near miss here: a real class of the kit, but not the one this
  // native fills.
  t.push_back({kQvfpdd, "QvfpddGetCapabilities", "(JLjava/lang/Object;)I", true,
               [h] { return Args{L(h()), Out(NewCapabilities())}; }, kOk,
               HandleRows(0) + Rows{Replace("capabilities null", 1, Null),
                                    Replace("capabilities java.lang.Object", 1, Plain),
                                    Replace("capabilities mistyped", 1, Mis),
                                    Replace("capabilities a status object", 1, NewReaderStatus)}});
  t.push_back({kQvfpdd, "QvfpddGetStatus", "(JLjava/lang/Object;Ljava/lang/Object;)I", true,
               [h] { return Args{L(h()), Out(NewReaderStatus()), Out(NewIntHolder(-7))}; }, kOk,
               HandleRows(0) +
                   Rows{Replace("status null", 1, Null), Replace("status java.lang.Object", 1, Plain),
                        Replace("status mistyped", 1, Mis),
                        Replace("status a capabilities object", 1, NewCapabilities),
                        // The reader sends vendor data: found missing once the library answered.
                        Row{"status without vendor_data",
                            [](Args& a) {
                              // Only the object is exchanged and the role stays. The row expects
                              // kRefused as a status, not Want::kRefused, because the library has
                              // been called by the time the field is missed.
                              a[1].v.l = NewObject("com/quenvora/kovirel/hardening/StatusWithoutVendorData", "()V");
                            },
                            Want::kStatus, kRefused}} +
                   HolderRows(2, "reader status holder")});
  t.push_back({kQvfpdd, "QvfpddReset", "(J)I", true, [h] { return Args{L(h())}; }, kOk, HandleRows(0)});
  t.push_back({kQvfpdd, "QvfpddCalibrate", "(J)I", true, [h] { return Args{L(h())}; }, kOk, HandleRows(0)});

  // Shared by capture and stream image, which have buffer size and format in the same slots 1 and
  // 2. holders is the slot of the first result holder; the second follows it, then the image
  // object. That gives 6, 7, 8 for the capture and 5, 6, 7 for the stream image.
  auto capture_rows = [](int holders) {
    return Rows{IntRow("image format unknown", 2, 0x00770042, Want::kStatus, kFpNotSupported),
                IntRow("buffer size -1", 1, -1, Want::kRefused), IntRow("buffer size INT_MIN", 1, INT_MIN, Want::kRefused),
                IntRow("buffer size INT_MAX", 1, INT_MAX, Want::kRefused)} +
           HolderRows(holders, "first result holder") + HolderRows(holders + 1, "second result holder") +
           FidTargetRows(holders + 2);
  };
  {
    // The good call passes a buffer size of 0 and still expects kOk, so 0 is not among the bad
    // sizes; the negative ones and INT_MAX are refused.
    Native n{kQvfpdd, "QvfpddCapture", "(JIIIIILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I", true,
             [h] {
               return Args{L(h()), I(0), I(kAnsi381), I(0), I(0), I(0), Out(NewIntHolder(-7)),
                           Out(NewIntHolder(-7)), Out(NewFid(1))};
             },
             kOk, HandleRows(0) + capture_rows(6)};
    t.push_back(n);
  }
  // No capture is running when this is called, and kOk is expected all the same.
  t.push_back({kQvfpdd, "QvfpddCaptureCancel", "(J)I", true, [h] { return Args{L(h())}; }, kOk, HandleRows(0)});
  // The lambda stops a stream left over from an earlier row, so the start begins with the reader
  // idle. Without the library there is no handle to stop.
  t.push_back({kQvfpdd, "QvfpddStartStream", "(J)I", true, [h] { return Args{L(h())}; }, kOk, HandleRows(0),
               [] {
                 if (g_loaded) CallNative(kQvfpdd, "QvfpddStopStream", "(J)I", {J(g_handle)});
               }});
  // Stops before it starts, so the reader is streaming afterwards whatever state the row before
  // left it in.
  auto streaming = [] {
    if (!g_loaded) return;
    CallNative(kQvfpdd, "QvfpddStopStream", "(J)I", {J(g_handle)});
    CallNative(kQvfpdd, "QvfpddStartStream", "(J)I", {J(g_handle)});
  };
  t.push_back({kQvfpdd, "QvfpddStopStream", "(J)I", true, [h] { return Args{L(h())}; }, kOk, HandleRows(0),
               streaming});
  // An image can be fetched only while the reader streams, hence the same preparation as for the
  // stop. There is one int fewer than in the capture, which moves the holders to slot 5.
  t.push_back({kQvfpdd, "QvfpddGetStreamImage", "(JIIIILjava/lang/Object;Ljava/lang/Object;Ljava/lang/Object;)I",
               true,
               [h] {
                 return Args{L(h()), I(0), I(kAnsi381), I(0), I(0), Out(NewIntHolder(-7)), Out(NewIntHolder(-7)),
                             Out(NewFid(1))};
               },
               kOk, HandleRows(0) + capture_rows(5), streaming});

  {
    // The good value for this id is a single byte, so both 0 and 2 bytes are refused: the length
    // must match exactly, not merely suffice.
    Rows rows = HandleRows(0) + Rows{Replace("value null", 2, Null), BytesRow("value empty", 2, {}, Want::kRefused),
                                     BytesRow("value of 2 bytes", 2, {1, 2}, Want::kRefused)};
    // 0x10100 has the accepted id 0x100 in its low 16 bits, so a check made after cutting the id
    // to 16 bits would let it through.
    for (jint id : {-1, INT_MIN, INT_MAX, 0x10100, 0x302}) {
      rows.push_back(IntRow("id " + std::to_string(id), 1, id, Want::kRefused));
    }
    t.push_back({kQvfpdd, "QvfpddSetParameter", "(JI[B)I", true,
                 [h] { return Args{L(h()), I(0x100), In(Bytes{5})}; }, kOk, rows});
  }
  {
    // The result goes into a parameter object, so the wrong targets include an int holder, a class
    // of the kit that other natives do accept.
    Rows rows = HandleRows(0) + Rows{Replace("target null", 2, Null), Replace("target java.lang.Object", 2, Plain),
                                     Replace("target mistyped", 2, Mis),
                                     Replace("target an int holder", 2, [] { return NewIntHolder(0); })};
    // Not quite the list used for setting: 0 takes the place of 0x302, so the two loops cannot
    // simply share one.
    for (jint id : {-1, INT_MIN, INT_MAX, 0x10100, 0}) {
      rows.push_back(IntRow("id " + std::to_string(id), 1, id, Want::kRefused));
    }
    t.push_back({kQvfpdd, "QvfpddGetParameter", "(JILjava/lang/Object;)I", true,
                 [h] { return Args{L(h()), I(0x100), Out(NewParameter())}; }, kOk, rows});
  }
  return t;
}

}  // namespace

// Built on the first call and kept for the life of the program, so references into it stay valid.
// The processing entries come first, then those of the reader.
const std::vector<Native>& AllNatives() {
  static const std::vector<Native> all = [] {
    std::vector<Native> t = Processing();
    for (Native& n : Reader()) t.push_back(std::move(n));
    return t;
  }();
  return all;
}

// Decides what the reader entries do from now on. With loaded false the handle is not used, as
// their lambdas then pass 1.
void UseReader(bool loaded, jlong handle) {
  g_loaded = loaded;
  g_handle = handle;
}

bool ReaderInUse() { return g_loaded; }

// One value for each argument, in order. The object references are shared, not cloned, so pictures
// of args taken after the call show what the native stored.
std::vector<jvalue> Values(const Args& args) {
  std::vector<jvalue> values;
  for (const Arg& a : args) values.push_back(a.v);
  return values;
}

std::vector<std::string> Pictures(const Args& args) {
  std::vector<std::string> out;
  // A plain value gets an empty string, so that index i in the result is still argument i and two
  // results can be compared slot by slot. Reading an int as an object reference here would hand
  // the JVM a bogus pointer.
  for (const Arg& a : args) out.push_back(a.role == Role::kValue ? std::string() : Snapshot(a.v.l));
  return out;
}

// Has to come after the lambdas that prepare a session or make arguments, because those call
// natives too and their calls would be counted. The reader part is skipped while that library is
// not loaded.
void ResetKits() {
  KitControl::Qvmx().Reset();
  ReaderKit reader = ReaderKit::Find();
  if (reader.base.ok()) reader.base.Reset();
}

// Counts in the library the entry belongs to. A reader library that is not loaded cannot have been
// called, so the answer is 0. The counts 29 and 21 are the lengths of the two name lists.
int LibraryCalls(const Native& n) {
  if (!n.reader) return TotalCalls(KitControl::Qvmx(), kQvmxFunctions, 29);
  ReaderKit reader = ReaderKit::Find();
  return reader.base.ok() ? TotalCalls(reader.base, kQvfpddFunctions, 21) : 0;
}

// Names, not entries: QvmxImportFmd and QvmxImportFid each have two entries in Processing, so its
// 25 entries cover these 23 methods. A new native must be added here as well as in the table.
const char* const kProcessingMethods[23] = {
    "QvmxSelectEngine", "QvmxCreateFmdFromRaw", "QvmxCreateFmdFromFid", "QvmxCompare", "QvmxIdentify",
    "QvmxImportFmd", "QvmxImportQvFid", "QvmxImportFid", "QvmxImportRaw", "QvmxStartEnrollment",
    "QvmxAddToEnrollment", "QvmxCreateEnrollmentFmd", "QvmxFinishEnrollment", "QvmxC_StartCompression",
    "QvmxC_FinishCompression", "QvmxC_SetWsqBitrate", "QvmxC_SetWsqSize", "QvmxC_CompressFid",
    "QvmxC_CompressRaw", "QvmxC_ExpandFid", "QvmxC_ExpandRaw", "QvmxQ_NfiqFid", "QvmxQ_NfiqRaw",
};
// One name for each entry of Reader. QvfpddInit and QvfpddExit are left out here as they are
// there.
const char* const kReaderMethods[15] = {
    "SetTracing", "QvfpddQueryDevices", "QvfpddOpen", "QvfpddClose", "QvfpddGetCapabilities",
    "QvfpddGetStatus", "QvfpddReset", "QvfpddCalibrate", "QvfpddCapture", "QvfpddCaptureCancel",
    "QvfpddStartStream", "QvfpddStopStream", "QvfpddGetStreamImage", "QvfpddSetParameter",
    "QvfpddGetParameter",
};

}  // namespace hardening
