// End to end through the real processing stand-in, from Java objects: extraction,
// comparison and identification of synthetic fingers, template conversion there and back,
// image import, compression and expansion, enrollment and quality.
#include <math.h>

#include <algorithm>

#include "processing_support.h"
#include "qvfid_image.h"

namespace qvtest {
namespace {

// The helpers report a failed native with EXPECT and still return, so a test goes on with an
// unfilled object or a score of -1 and its later checks fail as well.
class EndToEnd : public ProcessingTest {
 protected:
  // A template object extracted by the native from a synthetic impression.
  jobject Extract(uint64_t finger, uint64_t impression, jint format = kAnsi378) {
    jobject fmd = NewFmd(1);
    EXPECT_EQ(natives::CreateFmdFromRaw(NewBytes(FingerImage(finger, impression)), kW, kH, kPpi, 1, 0, format, fmd),
              kOk)
        << finger << "/" << impression;
    return fmd;
  }
  // Each side carries its own format code, so a 378 template can be scored against a 19794-2 one
  // without converting either. The holder starts at -1, so a score that was never written misses
  // every lower bound the tests set.
  jint Score(jobject a, jobject b, jint fa = kAnsi378, jint fb = kAnsi378) {
    jobject result = NewIntHolder(-1);
    EXPECT_EQ(natives::Compare(GetByteArray(a), fa, 0, GetByteArray(b), fb, 0, result), kOk);
    return GetInt(result, "value");
  }
  // Pixels of view 0 of an image object.
  Bytes Pixels(jobject fid) {
    // Takes one byte per pixel, so the record has to be uncompressed; the tests expand coded
    // records first.
    const Bytes data = GetBytes(fid);
    jobject v = FidView(fid, 0);
    const size_t at = static_cast<size_t>(GetInt(v, "m_image_offset"));
    const size_t n = static_cast<size_t>(GetInt(v, "width")) * static_cast<size_t>(GetInt(v, "height"));
    // The order matters: once at is known to be within the data, data.size() - at cannot wrap. A
    // negative offset becomes a huge size_t and is caught by the first test. The empty result then
    // differs from the expected pixels, so bad fields fail the comparison instead of reading out
    // of bounds.
    if (at > data.size() || n > data.size() - at) return {};
    return Bytes(data.begin() + at, data.begin() + at + n);
  }
};

TEST_F(EndToEnd, SameFingerScoresWellAboveOtherFingers) {
  std::vector<jint> genuine, impostor;
  for (uint64_t f = 20; f < 24; ++f) {
    LocalFrame frame;
    // Fingers 20 to 23 are each paired with 30 to 33, so no impostor is also a genuine finger of
    // another pass. Only the scores outlive the frame.
    jobject a = Extract(f, 0), b = Extract(f, 1), other = Extract(f + 10, 0);
    genuine.push_back(Score(a, b));
    impostor.push_back(Score(a, other));
  }
  // The weakest genuine score and the strongest impostor are compared, so one bad pair is enough
  // to fail; an average would hide it.
  const jint min_genuine = *std::min_element(genuine.begin(), genuine.end());
  const jint max_impostor = *std::max_element(impostor.begin(), impostor.end());
  EXPECT_GE(min_genuine, 350);
  EXPECT_LT(max_impostor, 250);
  // At the limits of the two bounds above this just holds: 350 > 249 + 100. When one of them
  // fails, this line still runs and tells whether the gap itself was lost, as with 340 against
  // 245.
  EXPECT_GT(min_genuine, max_impostor + 100);
  jobject t = Extract(20, 0);
  EXPECT_EQ(Score(t, t), 1000);
  EXPECT_GE(GetInt(FmdView(t, 0), "minutia_cnt"), 8);
}

TEST_F(EndToEnd, IdentifyFindsTheMateInAGallery) {
  std::vector<Bytes> gallery;
  for (uint64_t f = 100; f < 116; ++f) gallery.push_back(FingerTemplate(f, 0));
  const int mate = 11;
  // Replaces finger 111 at index 11. The probe is impression 1 of the same finger, so the match
  // cannot come from identical bytes.
  gallery[mate] = FingerTemplate(1, 0);
  jobject probe = Extract(1, 1);
  jobject count = NewIntHolder(-1);
  jobjectArray candidates = NewCandidates(5);
  ASSERT_EQ(natives::Identify(GetByteArray(probe), kAnsi378, 0, NewByteArrays(gallery), kAnsi378, 300, count,
                              candidates),
            kOk);
  // Further candidates are allowed; only the first entry has to be the mate. Stopping here when
  // there are none keeps the checks below from reading an entry that was not filled.
  ASSERT_GE(GetInt(count, "value"), 1);
  EXPECT_EQ(GetInt(Element(candidates, 0), "fmd_index"), mate);
  EXPECT_EQ(GetInt(Element(candidates, 0), "view_index"), 0);
}

TEST_F(EndToEnd, ImageRecordImportedFromRawGivesTheSameTemplate) {
  jobject fid = NewFid(1);
  ASSERT_EQ(natives::ImportRaw(NewBytes(FingerImage(2, 0)), kW, kH, kPpi, 1, 0, kAnsi381, 0, 0, fid), kOk);
  EXPECT_EQ(Pixels(fid), FingerImage(2, 0));
  EXPECT_EQ(GetInt(FidView(fid, 0), "finger_position"), 1);
  jobject from_record = NewFmd(1);
  ASSERT_EQ(natives::CreateFmdFromFid(GetByteArray(fid), kAnsi381, 1, kAnsi378, from_record), kOk);
  // Both templates come from the same pixels, one through the record and one directly, so the bar
  // is far above the 350 asked of a different impression below.
  EXPECT_GE(Score(from_record, Extract(2, 0)), 900);
  EXPECT_GE(Score(from_record, Extract(2, 1)), 350);
}

TEST_F(EndToEnd, TemplateConvertedTo19794AndBackKeepsItsMinutiae) {
  const Bytes& original = FingerTemplate(9, 0, kAnsi378);
  jobject iso = NewFmd(1);
  // Differing source and requested formats make this native convert; with equal ones it only fills
  // the object.
  ASSERT_EQ(natives::ImportFmd(kAnsi378, NewBytes(original), kIso19794_2, iso), kOk);
  // The first view follows the header directly, which takes 24 bytes in 19794-2 and 26 in 378.
  EXPECT_EQ(GetInt(FmdView(iso, 0), "m_offset"), 24);
  jobject back = NewFmd(1);
  ASSERT_EQ(natives::ImportFmd(kIso19794_2, GetByteArray(iso), kAnsi378, back), kOk);
  const Bytes round = GetBytes(back);
  jobject v = FmdView(back, 0);
  // Has to stop the test on failure, because the comparison below cuts both records at byte 26.
  // The headers before that point are left out of it.
  ASSERT_EQ(GetInt(v, "m_offset"), 26);
  EXPECT_EQ(GetInt(v, "minutia_cnt"), GetInt(FmdView(iso, 0), "minutia_cnt"));
  // The view (minutiae, angles, qualities, extended data) comes back byte for byte.
  EXPECT_EQ(Bytes(round.begin() + 26, round.end()), Bytes(original.begin() + 26, original.end()));
  EXPECT_EQ(Score(back, iso, kAnsi378, kIso19794_2), 1000);
}

TEST_F(EndToEnd, QvFidImportGivesAnImageRecordOfItsPixels) {
  const Bytes& pixels = FingerImage(5, 0);
  // The position 3 travels inside the file, as the import takes no such argument. The raw images
  // here use 1, so a fixed 1 would be noticed.
  const Bytes q = QvFidImage(kW, kH, kPpi, 3, pixels);
  jobject fid = NewFid(1);
  ASSERT_EQ(natives::ImportQvFid(NewBytes(q), kIso19794_4, 0, 0, fid), kOk);
  EXPECT_EQ(GetInt(FidView(fid, 0), "width"), static_cast<jint>(kW));
  EXPECT_EQ(GetInt(FidView(fid, 0), "finger_position"), 3);
  EXPECT_EQ(Pixels(fid), pixels);
}

TEST_F(EndToEnd, CompressedRecordExpandsToTheSamePixels) {
  ASSERT_EQ(natives::StartCompression(), kOk);
  for (jint format : {kAnsi381, kIso19794_4}) {
    SCOPED_TRACE(format);
    const Bytes& record = FingerRecord(6, 0, format);
    jobject compressed = NewFid(1);
    ASSERT_EQ(natives::CompressFid(NewBytes(record), format, 0, compressed), kOk);
    EXPECT_EQ(GetInt(compressed, "compression"), 0xF1);  // the library's lossless coder, never called WSQ
    EXPECT_LT(GetBytes(compressed).size(), record.size());
    jobject expanded = NewFid(1);
    // Expansion works from the compressed object's own bytes, so the record stored in m_data must
    // be complete and not just its header fields.
    ASSERT_EQ(natives::ExpandFid(GetByteArray(compressed), format, 0, expanded), kOk);
    EXPECT_EQ(GetInt(expanded, "compression"), 0);
    EXPECT_EQ(Pixels(expanded), FingerImage(6, 0));
  }
  EXPECT_EQ(natives::FinishCompression(), kOk);
}

TEST_F(EndToEnd, CompressedRawImageIsAWsqFileThatExpandsCloseToThePixels) {
  const Bytes& image = FingerImage(6, 1);
  jobject compressed = NewRawOutput();
  ASSERT_EQ(natives::CompressRaw(NewBytes(image), kW, kH, kPpi, 1, 0, compressed), kOk);
  // The size check below works in bytes: an image of 320 x 400, for example, would be expected at
  // 0.75 * 128000 / 8 = 12000 bytes, give or take 600.
  const Bytes wsq = GetBytes(compressed, "data");
  ASSERT_GE(wsq.size(), 2u);
  EXPECT_EQ(wsq[0], 0xFF);  // the SOI marker
  EXPECT_EQ(wsq[1], 0xA0);
  // The default rate, 0.75 bits per pixel, within 5%.
  EXPECT_NEAR(static_cast<double>(wsq.size()), 0.75 * kW * kH / 8, 0.05 * 0.75 * kW * kH / 8);
  jobject w = NewIntHolder(), h = NewIntHolder(), res = NewIntHolder(), bpp = NewIntHolder();
  jobject expanded = NewRawOutput();
  // Only the coded bytes go in, so the width, height, resolution and depth checked at the end must
  // come out of the file itself.
  ASSERT_EQ(natives::ExpandRaw(NewBytes(wsq), 0, w, h, res, bpp, expanded), kOk);
  const Bytes back = GetBytes(expanded, "data");
  // The loop below indexes both buffers by the same i, so unequal sizes must end the test here.
  ASSERT_EQ(back.size(), image.size());
  double squares = 0;
  for (size_t i = 0; i < back.size(); ++i) squares += (back[i] - image[i]) * (back[i] - image[i]);
  // 25 dB allows a mean squared error of about 205, or roughly 14 grey levels per pixel. Identical
  // images would divide by zero, giving infinity, which passes.
  EXPECT_GT(10 * log10(255.0 * 255.0 * back.size() / squares), 25.0);  // PSNR in dB, a noisy finger at 0.75
  EXPECT_EQ(GetInt(w, "value"), static_cast<jint>(kW));
  EXPECT_EQ(GetInt(h, "value"), static_cast<jint>(kH));
  EXPECT_EQ(GetInt(res, "value"), static_cast<jint>(kPpi));
  EXPECT_EQ(GetInt(bpp, "value"), 8);
}

// A blank frame (every pixel 0xF0) coded with WSQ codes no subband: the raw file, a record
// whose view the import codes with WSQ and one compressed from plain all expand to the blank
// pixels, and the quality score reads the coded record.
TEST_F(EndToEnd, BlankImageCodedWithWsqExpandsAndScores) {
  const Bytes blank(kW * kH, 0xF0);
  jobject compressed = NewRawOutput();
  ASSERT_EQ(natives::CompressRaw(NewBytes(blank), kW, kH, kPpi, 1, 0, compressed), kOk);
  jobject w = NewIntHolder(), h = NewIntHolder(), res = NewIntHolder(), bpp = NewIntHolder();
  jobject expanded = NewRawOutput();
  ASSERT_EQ(natives::ExpandRaw(NewBytes(GetBytes(compressed, "data")), 0, w, h, res, bpp, expanded), kOk);
  // Exact equality is asked although the coder is lossy, since a uniform image has no detail to
  // lose.
  EXPECT_EQ(GetBytes(expanded, "data"), blank);
  EXPECT_EQ(GetInt(w, "value"), static_cast<jint>(kW));

  ASSERT_EQ(natives::StartCompression(), kOk);
  jobject plain = NewFid(1), imported = NewFid(1), packed = NewFid(1);
  ASSERT_EQ(natives::ImportRaw(NewBytes(blank), kW, kH, kPpi, 1, 0, kAnsi381, 0, 0, plain), kOk);
  // The 2 asks the import itself to code the view, while plain is stored uncompressed and coded
  // afterwards by CompressFid. Both paths must report compression 2.
  ASSERT_EQ(natives::ImportRaw(NewBytes(blank), kW, kH, kPpi, 1, 0, kAnsi381, 2, 0, imported), kOk);
  ASSERT_EQ(natives::CompressFid(GetByteArray(plain), kAnsi381, 2, packed), kOk);
  for (jobject coded : {imported, packed}) {
    EXPECT_EQ(GetInt(coded, "compression"), 2);
    jobject back = NewFid(1);
    ASSERT_EQ(natives::ExpandFid(GetByteArray(coded), kAnsi381, 0, back), kOk);
    EXPECT_EQ(Pixels(back), blank);
    jobject score = NewIntHolder(-1);
    // Scores the coded record, not the expanded one, so the native has to decode the view on its
    // own.
    ASSERT_EQ(natives::NfiqFid(GetByteArray(coded), kAnsi381, 0, 0, score), kOk);
    EXPECT_EQ(GetInt(score, "value"), 5);  // lower is better: a blank frame is the worst
  }
  EXPECT_EQ(natives::FinishCompression(), kOk);
}

TEST_F(EndToEnd, EnrollmentOfSeveralImpressionsMatchesAFreshOne) {
  ASSERT_EQ(natives::StartEnrollment(3), kOk);
  jobject enrolled = NewFmd(1);
  // Creation is tried with 0, 1 and 2 templates in, and each try must ask for more; the third add
  // then makes the call after the loop succeed.
  for (uint64_t k = 0; k < 3; ++k) {
    // Until enough templates are in, creating asks for more (the library's status).
    EXPECT_EQ(natives::CreateEnrollmentFmd(kAnsi378, enrolled), kMxMoreTemplates) << k;
    ASSERT_EQ(natives::AddToEnrollment(GetByteArray(Extract(11, k)), kAnsi378, 0), kOk) << k;
  }
  ASSERT_EQ(natives::CreateEnrollmentFmd(kAnsi378, enrolled), kOk);
  EXPECT_EQ(natives::FinishEnrollment(), kOk);
  // Impression 3 was not among the enrolled 0 to 2, so the score shows that the template
  // generalises to the finger.
  EXPECT_GE(Score(enrolled, Extract(11, 3)), 350);
  EXPECT_LT(Score(enrolled, Extract(12, 0)), 250);
  EXPECT_GE(GetInt(FmdView(enrolled, 0), "minutia_cnt"), 8);
}

TEST_F(EndToEnd, QualityOfAFingerAgainstAFlatImage) {
  jobject finger = NewIntHolder(), flat = NewIntHolder(), record = NewIntHolder();
  ASSERT_EQ(natives::NfiqRaw(NewBytes(FingerImage(8, 0)), kW, kH, kPpi, 1, 0, finger), kOk);
  ASSERT_EQ(natives::NfiqRaw(NewBytes(Bytes(kW * kH, 128)), kW, kH, kPpi, 1, 0, flat), kOk);
  // Holds the same impression as the raw call above, so the two scores must be equal, whatever
  // their value.
  ASSERT_EQ(natives::NfiqFid(NewBytes(FingerRecord(8, 0)), kAnsi381, 0, 0, record), kOk);
  EXPECT_LE(GetInt(finger, "value"), 3);
  EXPECT_EQ(GetInt(flat, "value"), 5);  // lower is better: a flat image is the worst
  EXPECT_EQ(GetInt(record, "value"), GetInt(finger, "value"));
}

TEST_F(EndToEnd, EngineSelection) {
  // Whatever engine was selected before, the second call is a real change, from 1 to 0.
  EXPECT_EQ(natives::SelectEngine(1), kOk);
  EXPECT_EQ(natives::SelectEngine(0), kOk);
  EXPECT_EQ(natives::SelectEngine(77), kMxNotSupported);  // passed through
}

}  // namespace
}  // namespace qvtest
