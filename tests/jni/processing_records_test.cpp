// Template and image objects as the natives fill them: m_data a copy of the record, header
// fields, views in order and only as many as both the record and m_views hold, and views
// the module cannot bound treated as not located.
#include <stdlib.h>

#include <functional>
#include <string>

#include "mini_json.h"
#include "processing_support.h"
#include "test_files.h"

namespace qvtest {
namespace {

using KC = KitControl;

class Records : public ProcessingTest {
 protected:
  // Fills a fresh object with n views from the record through the native that does
  // nothing but fill (ImportFmd with equal formats, ImportFid).
  jint Fill(bool image, jint format, const Bytes& record, jobject target) {
    return image ? natives::ImportFid(NewBytes(record), format, target)
                 : natives::ImportFmd(format, NewBytes(record), format, target);
  }
  jobject Target(bool image, int views) {
    jobject t = image ? NewFid(views) : NewFmd(views);
    FillSentinels(t, image);
    return t;
  }
  jobject View(bool image, jobject t, int i) { return image ? FidView(t, i) : FmdView(t, i); }
  const char* OffsetFn(bool image) { return image ? "qvmx_get_fid_view_offset" : "qvmx_get_fmd_view_offset"; }
  jint Bad(bool image) { return image ? kBadImageRecord : kBadTemplateRecord; }
};

struct Kind {
  bool image;
  jint format;
};
const Kind kKinds[] = {{false, kAnsi378}, {false, kIso19794_2}, {true, kAnsi381}, {true, kIso19794_4}};


// The public template samples of ../shared/realdata/records, imported and converted through the
// natives: a 378 record whose length field (340) counts 2 bytes short of its views (342) and the
// 19794-2 record of the same views. Each object shows the fields of the samples' .json, views
// located by their structure; each converts into the other format and shows them again.
TEST_F(Records, PublicTemplateSamplesImportAndConvertWithTheirFields) {
  const char* root = getenv("QV_REALDATA");
  const std::string dir = std::string(root ? root : "") + "/records";
  const Bytes ansi = ReadWholeFile(dir + "/ansi378v2004-sample.dat");
  const Bytes iso = ReadWholeFile(dir + "/iso19794p2v2005-sample.dat");
  const Bytes text = ReadWholeFile(dir + "/iso19794p2v2005-sample.json");
  if (ansi.empty() || iso.empty() || text.empty()) GTEST_SKIP() << dir << " is absent";
  Json json;
  size_t error_at = 0;
  ASSERT_TRUE(JsonReader::Read(std::string(text.begin(), text.end()), &json, &error_at)) << error_at;
  const Json& prints = *json.Get("fingerprints");
  ASSERT_EQ(prints.items.size(), 2u);
  struct Case {
    const char* name;
    jint source;
    const Bytes* bytes;
    jint requested;
    jint header;
  };
  const Case cases[] = {
      {"378 as it is", kAnsi378, &ansi, kAnsi378, 26},
      {"19794-2 as it is", kIso19794_2, &iso, kIso19794_2, 24},
      {"378 to 19794-2", kAnsi378, &ansi, kIso19794_2, 24},
      {"19794-2 to 378", kIso19794_2, &iso, kAnsi378, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jobject fmd = NewFmd(2);
    ASSERT_EQ(natives::ImportFmd(c.source, NewBytes(*c.bytes), c.requested, fmd), kOk);
    const Bytes stored = GetBytes(fmd);
    if (c.source == c.requested) EXPECT_EQ(stored, *c.bytes);  // the record whole, to its last view
    EXPECT_EQ(GetInt(fmd, "width"), static_cast<jint>(json.Get("width")->number));
    EXPECT_EQ(GetInt(fmd, "height"), static_cast<jint>(json.Get("height")->number));
    EXPECT_EQ(GetInt(fmd, "resolution"), static_cast<jint>(json.Get("resolutionX")->number));
    EXPECT_EQ(GetInt(fmd, "capture_equipment_id"), static_cast<jint>(json.Get("sensorId")->number));
    jint at = c.header;
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const Json& f = prints.items[static_cast<size_t>(i)];
      jobject v = FmdView(fmd, i);
      EXPECT_EQ(GetInt(v, "m_offset"), at);
      EXPECT_EQ(GetInt(v, "finger_position"), i == 0 ? 7 : 2) << f.Get("position")->text;  // left, right index
      EXPECT_EQ(GetInt(v, "view_number"), static_cast<jint>(f.Get("view")->number));
      EXPECT_EQ(GetInt(v, "quality"), static_cast<jint>(f.Get("quality")->number));
      EXPECT_EQ(GetInt(v, "minutia_cnt"), static_cast<jint>(f.Get("minutiae")->items.size()));
      at += GetInt(v, "m_length");
    }
    EXPECT_EQ(at, static_cast<jint>(stored.size()));  // the views end where the record does
  }
}

TEST_F(Records, TemplateFromJavaBytesIsACopyWithHeaderAndView) {
  const Bytes& t = FingerTemplate(4, 0);
  jbyteArray input = NewBytes(t);
  jobject fmd = Target(false, 1);
  ASSERT_EQ(natives::ImportFmd(kAnsi378, input, kAnsi378, fmd), kOk);
  EXPECT_EQ(Calls("qvmx_fmd_convert"), 0);
  jbyteArray stored = GetByteArray(fmd);
  EXPECT_FALSE(Env()->IsSameObject(stored, input));
  EXPECT_EQ(ToBytes(stored), t);
  Env()->SetByteArrayRegion(input, 0, 1, reinterpret_cast<const jbyte*>("X"));
  EXPECT_EQ(ToBytes(stored), t);  // the object never shares the caller's array

  EXPECT_EQ(GetInt(fmd, "width"), static_cast<jint>(kW));
  EXPECT_EQ(GetInt(fmd, "height"), static_cast<jint>(kH));
  EXPECT_EQ(GetInt(fmd, "resolution"), 197);  // pixels per centimetre at 500 ppi
  jobject v = FmdView(fmd, 0);
  EXPECT_EQ(GetInt(v, "m_offset"), 26);
  // The view runs to the end of its extended data block: here the end of the record.
  EXPECT_EQ(GetInt(v, "m_offset") + GetInt(v, "m_length"), static_cast<jint>(t.size()));
  EXPECT_EQ(GetInt(v, "minutia_cnt"), t[26 + 3]);
  EXPECT_EQ(GetInt(v, "finger_position"), 1);
  EXPECT_EQ(GetInt(v, "ext_block_length"), static_cast<jint>(t.size()) - 26 - 4 - 6 * t[26 + 3]);
}

TEST_F(Records, ImageViewOffsetsCountFromTheRecordStart) {
  const Bytes r = ManyViewRecord(kAnsi381, 2);
  jobject fid = Target(true, 2);
  ASSERT_EQ(natives::ImportFid(NewBytes(r), kAnsi381, fid), kOk);
  EXPECT_EQ(GetBytes(fid), r);
  EXPECT_EQ(GetInt(fid, "bpp"), 8);
  EXPECT_EQ(GetInt(fid, "compression"), 0);
  jint next = 36;
  for (int i = 0; i < 2; ++i) {
    jobject v = FidView(fid, i);
    EXPECT_EQ(GetInt(v, "m_offset"), next) << i;
    // The image data begins after the 14-byte view header.
    EXPECT_EQ(GetInt(v, "m_image_offset"), GetInt(v, "m_offset") + 14) << i;
    EXPECT_EQ(GetInt(v, "m_length"), static_cast<jint>(14 + kW * kH)) << i;
    EXPECT_EQ(GetInt(v, "width"), static_cast<jint>(kW));
    EXPECT_EQ(GetInt(v, "height"), static_cast<jint>(kH));
    next += GetInt(v, "m_length");
    const Bytes pixels(r.begin() + GetInt(v, "m_image_offset"), r.begin() + GetInt(v, "m_image_offset") + kW * kH);
    EXPECT_EQ(pixels, FingerImage(7, static_cast<uint64_t>(i))) << i;
  }
}

// View i lands in element i; only as many views as both the record and m_views hold are
// filled; extra view objects stay as they were; an empty array looks up no view.
TEST_F(Records, ViewsFilledUpToTheShorterOfRecordAndArray) {
  for (const Kind& k : kKinds) {
    const Bytes r = k.image ? ManyViewRecord(k.format, 2) : ManyViewTemplate(k.format, 2);
    for (int slots : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::to_string(k.format) + " with " + std::to_string(slots) + " view objects");
      LocalFrame frame;
      ctl.Reset();
      jobject t = Target(k.image, slots);
      ASSERT_EQ(Fill(k.image, k.format, r, t), kOk);
      EXPECT_FALSE(HeaderUntouched(t, k.image));
      EXPECT_EQ(Calls(OffsetFn(k.image)), std::min(slots, 2));
      for (int i = 0; i < slots; ++i) EXPECT_EQ(ViewUntouched(View(k.image, t, i), k.image), i >= 2) << i;
      if (slots >= 2) {
        EXPECT_GT(GetInt(View(k.image, t, 1), "m_offset"), GetInt(View(k.image, t, 0), "m_offset"));
        EXPECT_EQ(GetInt(View(k.image, t, 1), "view_number"), 1);
      }
    }
  }
}

TEST_F(Records, OtherTemplateFormatsStoreOnlyTheBytes) {
  const Bytes bytes{9, 8, 7, 6};
  jobject fmd = Target(false, 1);
  ASSERT_EQ(natives::ImportFmd(kOtherFormat, NewBytes(bytes), kOtherFormat, fmd), kOk);
  EXPECT_EQ(GetBytes(fmd), bytes);
  EXPECT_TRUE(HeaderUntouched(fmd, false));
  EXPECT_TRUE(ViewUntouched(FmdView(fmd, 0), false));
  EXPECT_EQ(Calls("qvmx_get_fmd_view_offset"), 0);
}

// Header fields the library leaves alone read 0: the parameter blocks are zeroed first. A
// record whose view count reads 0 touches no view.
TEST_F(Records, UnsetParametersReadZeroAndNoViewIsTouched) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.format);
    LocalFrame frame;
    ctl.Reset();
    ctl.Script(k.image ? "qvmx_get_fid_record_params" : "qvmx_get_fmd_record_params", kLibraryError);
    const Bytes r = k.image ? FingerRecord(7, 0, k.format) : FingerTemplate(7, 0, k.format);
    jobject t = Target(k.image, 1);
    ASSERT_EQ(Fill(k.image, k.format, r, t), kOk);
    EXPECT_EQ(GetInt(t, "cbeff_id"), 0);
    EXPECT_EQ(GetInt(t, k.image ? "compression" : "resolution"), 0);
    EXPECT_TRUE(ViewUntouched(View(k.image, t, 0), k.image));
    EXPECT_EQ(GetBytes(t), r);
  }
}

TEST_F(Records, EmptyOrTruncatedRecordsLeaveTheObjectUntouched) {
  for (const Kind& k : kKinds) {
    const Bytes full = k.image ? FingerRecord(7, 0, k.format) : FingerTemplate(7, 0, k.format);
    const size_t header = HeaderSize(k.format);
    // The record readers get no length: a record shorter than its format's fixed header
    // would have them read past it.
    for (size_t length : {size_t{0}, size_t{1}, header - 1}) {
      SCOPED_TRACE(std::to_string(k.format) + ", " + std::to_string(length) + " bytes");
      LocalFrame frame;
      ctl.Reset();
      jobject t = Target(k.image, 1);
      EXPECT_EQ(Fill(k.image, k.format, Bytes(full.begin(), full.begin() + length), t), Bad(k.image));
      bool is_null = false;
      GetBytes(t, "m_data", &is_null);
      EXPECT_TRUE(is_null);
      EXPECT_TRUE(HeaderUntouched(t, k.image));
      EXPECT_EQ(Calls(k.image ? "qvmx_get_fid_record_params" : "qvmx_get_fmd_record_params"), 0);
    }
    // Exactly the header, declaring itself that long and holding no view: well-formed.
    SCOPED_TRACE(std::to_string(k.format) + ", header only");
    LocalFrame frame;
    Bytes head(full.begin(), full.begin() + header);
    // Record length field at byte 8: 6 bytes in image records, 2 in 378, 4 in 19794-2.
    const int width = k.image ? 6 : k.format == kAnsi378 ? 2 : 4;
    for (int i = 0; i < width; ++i) head[8 + i] = static_cast<uint8_t>(i == width - 1 ? header : 0);
    const size_t count_at = k.image ? (k.format == kAnsi381 ? 22 : 18) : (k.format == kAnsi378 ? 24 : 22);
    head[count_at] = 0;
    jobject t = Target(k.image, 1);
    EXPECT_EQ(Fill(k.image, k.format, head, t), kOk);
    EXPECT_EQ(GetBytes(t), head);
    EXPECT_FALSE(HeaderUntouched(t, k.image));
    EXPECT_TRUE(ViewUntouched(View(k.image, t, 0), k.image));
  }
}

// Each filler knows the header lengths of its own kind's codes only: an image object asked
// to take a record under a template code (or a template object under an image code) hands it
// to the library unchanged, however short, as it does any other code.
TEST_F(Records, ACodeOfTheOtherKindIsNoStandardRecordToTheFiller) {
  for (const Kind& k : kKinds) {
    const jint other_kind = k.image ? (k.format == kAnsi381 ? kAnsi378 : kIso19794_2)
                                    : (k.format == kAnsi378 ? kAnsi381 : kIso19794_4);
    SCOPED_TRACE(std::to_string(other_kind) + (k.image ? " into an image object" : " into a template object"));
    LocalFrame frame;
    ctl.Reset();
    const Bytes short_record{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    jobject t = Target(k.image, 1);
    EXPECT_EQ(Fill(k.image, other_kind, short_record, t), kOk);
    EXPECT_EQ(GetBytes(t), short_record);
    if (k.image) {
      EXPECT_EQ(Calls("qvmx_get_fid_record_params"), 1);
      EXPECT_EQ(Arg("qvmx_get_fid_record_params", 0, 0), static_cast<uint64_t>(other_kind));
    } else {
      // Any code but the two minutiae formats fills m_data alone.
      EXPECT_TRUE(HeaderUntouched(t, false));
    }
  }
}

// A view offset of 0, or one at or past the record's end, is a view not located: the
// filling stops before asking the library to read there. What was stored before stays.
TEST_F(Records, ViewOffsetsOutsideTheRecordAreNotLocated) {
  for (const Kind& k : kKinds) {
    const Bytes r = k.image ? ManyViewRecord(k.format, 2) : ManyViewTemplate(k.format, 2);
    const jint len = static_cast<jint>(r.size());
    for (jint offset : {0, len, len + 1, static_cast<jint>(0xFFFFFFF0u)}) {
      SCOPED_TRACE(std::to_string(k.format) + ", view 0 at " + std::to_string(offset));
      LocalFrame frame;
      ctl.Reset();
      ctl.Script(OffsetFn(k.image), offset);
      jobject t = Target(k.image, 2);
      EXPECT_EQ(Fill(k.image, k.format, r, t), Bad(k.image));
      EXPECT_EQ(GetBytes(t), r);
      EXPECT_FALSE(HeaderUntouched(t, k.image));
      EXPECT_TRUE(ViewUntouched(View(k.image, t, 0), k.image));
      EXPECT_EQ(Calls(k.image ? "qvmx_get_fid_view_params" : "qvmx_get_fmd_view_params"), 0);
    }
  }
}

// A view block whose data pointer the library did not set (or set outside the record)
// gives no offset or length to report: the view counts as not located.
TEST_F(Records, ViewDataOutsideTheRecordIsNotLocated) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.format);
    LocalFrame frame;
    ctl.Reset();
    ctl.Script(k.image ? "qvmx_get_fid_view_params" : "qvmx_get_fmd_view_params", 0);
    const Bytes r = k.image ? FingerRecord(7, 0, k.format) : FingerTemplate(7, 0, k.format);
    jobject t = Target(k.image, 1);
    EXPECT_EQ(Fill(k.image, k.format, r, t), Bad(k.image));
    EXPECT_TRUE(ViewUntouched(View(k.image, t, 0), k.image));
  }
}

// Views that each declare 65535 x 65535 uncompressed pixels and hold none: their pixels lie
// outside the record, so they are not located, by the library (its offset of 0) and by the
// module on its own (the library scripted to give the view's real offset). One view or the
// most a record holds, both formats; never a success.
Bytes ViewsWithoutTheirPixels(jint format, int n) {
  const size_t header = HeaderSize(format);
  Bytes r(FingerRecord(7, 0, format).begin(), FingerRecord(7, 0, format).begin() + header);
  for (int i = 0; i < n; ++i) {
    Bytes v(14, 0);
    PutBE(&v, 0, v.size(), 4);
    v[4] = 1;
    v[5] = static_cast<uint8_t>(n);
    v[6] = static_cast<uint8_t>(i + 1);
    PutBE(&v, 9, 65535, 2);
    PutBE(&v, 11, 65535, 2);
    r.insert(r.end(), v.begin(), v.end());
  }
  PutBE(&r, 8, r.size(), 6);
  r[format == kAnsi381 ? 22 : 18] = static_cast<uint8_t>(n);
  return r;
}

TEST_F(Records, UncompressedPixelsOutsideTheRecordAreNotLocated) {
  for (jint format : {kAnsi381, kIso19794_4}) {
    for (int views : {1, 255}) {
      for (bool library_locates : {false, true}) {
        SCOPED_TRACE(std::to_string(format) + ", " + std::to_string(views) + " views" +
                     (library_locates ? ", located by the library" : ""));
        LocalFrame frame;
        ctl.Reset();
        const Bytes r = ViewsWithoutTheirPixels(format, views);
        if (library_locates) ctl.Script("qvmx_get_fid_view_offset", static_cast<int32_t>(HeaderSize(format)));
        jobject t = Target(true, views);
        EXPECT_EQ(Fill(true, format, r, t), kBadImageRecord);
        EXPECT_TRUE(ViewUntouched(View(true, t, 0), true));
      }
    }
  }
}

// Natives that produced a record return the library's status even when the filling stops.
TEST_F(Records, FillingThatStopsEarlyStillGivesTheLibrarysStatus) {
  struct Case {
    const char* what;
    bool image;
    std::function<jint(jobject)> invoke;
  } cases[] = {
      {"QvmxCreateFmdFromRaw", false,
       [](jobject t) {
         return natives::CreateFmdFromRaw(NewBytes(FingerImage(7, 0)), kW, kH, kPpi, 1, 0, kAnsi378, t);
       }},
      {"QvmxImportFmd converting", false,
       [](jobject t) { return natives::ImportFmd(kAnsi378, NewBytes(FingerTemplate(7, 0)), kIso19794_2, t); }},
      {"QvmxImportRaw", true,
       [](jobject t) {
         return natives::ImportRaw(NewBytes(FingerImage(7, 0)), kW, kH, kPpi, 1, 0, kIso19794_4, 0, 0, t);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFrame frame;
    ctl.Reset();
    ctl.Script(OffsetFn(c.image), 0);
    jobject t = Target(c.image, 1);
    EXPECT_EQ(c.invoke(t), kOk);
    EXPECT_FALSE(GetBytes(t).empty());
    EXPECT_FALSE(HeaderUntouched(t, c.image));
    EXPECT_TRUE(ViewUntouched(View(c.image, t, 0), c.image));
  }
}

// A record the library delivers cut short (its last call says it wrote 10 bytes) is refused
// whole by the filling, which stores nothing: the native does not answer 0 for it.
TEST_F(Records, ARecordRefusedWholeAfterTheLibrarySucceededIsNoSuccess) {
  struct Case {
    const char* what;
    const char* fn;  // the two-call function whose second call is cut to 10 bytes
    bool image;
    std::function<jint(jobject)> invoke;
  } cases[] = {
      {"QvmxC_ExpandFid", "qvmx_get_processed_data", true,
       [](jobject t) { return natives::ExpandFid(NewBytes(FingerRecord(7, 0, kAnsi381)), kAnsi381, 0, t); }},
      {"QvmxImportFmd converting", "qvmx_fmd_convert", false,
       [](jobject t) { return natives::ImportFmd(kAnsi378, NewBytes(FingerTemplate(7, 0)), kIso19794_2, t); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalFrame frame;
    ctl.Reset();
    ctl.Script(c.fn, kMoreData, -1, KC::kAfter);  // the size query as it was
    ctl.Script(c.fn, kOk, 10, KC::kAfter);
    jobject t = Target(c.image, 1);
    EXPECT_EQ(c.invoke(t), Bad(c.image));
    EXPECT_EQ(Calls(c.fn), 2);
    bool is_null = false;
    GetBytes(t, "m_data", &is_null);
    EXPECT_TRUE(is_null) << "nothing stored";
    EXPECT_TRUE(HeaderUntouched(t, c.image));
  }
}

TEST_F(Records, EmptyInputOfTheFillingNatives) {
  jobject fmd = Target(false, 1);
  EXPECT_EQ(natives::ImportFmd(kAnsi378, NewBytes({}), kAnsi378, fmd), kBadTemplateRecord);
  EXPECT_TRUE(HeaderUntouched(fmd, false));
  jobject fid = Target(true, 1);
  EXPECT_EQ(natives::ImportFid(NewBytes({}), kAnsi381, fid), kBadImageRecord);
  EXPECT_TRUE(HeaderUntouched(fid, true));
  bool is_null = false;
  GetBytes(fid, "m_data", &is_null);
  EXPECT_TRUE(is_null);
}

// Compressed and expanded records are read back as records of the input's format.
TEST_F(Records, CompressionFillsWithTheInputFormat) {
  for (jint format : {kAnsi381, kIso19794_4}) {
    SCOPED_TRACE(format);
    LocalFrame frame;
    ctl.Reset();
    jobject t = Target(true, 1);
    ASSERT_EQ(natives::CompressFid(NewBytes(FingerRecord(7, 0, format)), format, 0, t), kOk);
    EXPECT_EQ(Arg("qvmx_get_fid_record_params", 0, 0), static_cast<uint64_t>(static_cast<uint32_t>(format)));
    EXPECT_EQ(Arg("qvmx_get_fid_view_offset", 0, 0), static_cast<uint64_t>(static_cast<uint32_t>(format)));
  }
}

// Many views: more view objects than the 32 local references -Xcheck:jni allows a native;
// each view object and its class must be let go once filled.
TEST_F(Records, ManyViewsStayWithinLocalReferences) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.format);
    LocalFrame frame;
    const Bytes r = k.image ? ManyViewRecord(k.format, 40) : ManyViewTemplate(k.format, 40);
    jobject t = Target(k.image, 40);
    ASSERT_EQ(Fill(k.image, k.format, r, t), kOk);
    for (int i : {0, 39}) EXPECT_FALSE(ViewUntouched(View(k.image, t, i), k.image)) << i;
  }
}

// View counts about the 32 local references a native may hold unasked: the room the
// filler asks for its view objects must count the references it holds besides, or
// -Xcheck:jni warns (the harness fails the test on that). Every kind, each count.
class RecordViewCounts : public Records, public ::testing::WithParamInterface<int> {};

TEST_P(RecordViewCounts, StayWithinTheLocalReferencesTheFillerAskedFor) {
  const int n = GetParam();
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.format);
    LocalFrame frame;
    const Bytes r = k.image ? ManyViewRecord(k.format, n) : ManyViewTemplate(k.format, n);
    jobject t = Target(k.image, n);
    ASSERT_EQ(Fill(k.image, k.format, r, t), kOk);
    for (int i : {0, n - 1}) EXPECT_FALSE(ViewUntouched(View(k.image, t, i), k.image)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, RecordViewCounts, ::testing::Values(1, 9, 15, 16, 17, 24, 31, 32, 33, 255),
                         [](const ::testing::TestParamInfo<int>& info) { return "Of" + std::to_string(info.param); });

}  // namespace
}  // namespace qvtest
