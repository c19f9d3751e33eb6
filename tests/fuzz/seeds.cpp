// Writes the seed corpora of the record fuzz targets, each made by the library's own
// writer (and checked to parse), into <dir>/<target>/. Run by hand when a format grows:
//   fuzz_seeds tests/fuzz/corpus
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <string>
#include <vector>

#include "kit/qvmx_api.h"
#include "fid_record.h"
#include "fingersynth.h"
#include "fmd_record.h"
#include "qvfid.h"
#include "qvmx_kit.h"
#include "qvz_codec.h"
#include "wsq_codec.h"
#include "trace/cipher.h"

using namespace qvmx;

namespace {

// Set once by main before any seed function runs. Save builds each path from it.
std::filesystem::path g_root;

// Creates the target's directory when needed and replaces a file of the same name, so a rerun
// refreshes the corpus. A stream that failed to open stays failed through the write, so the one
// test after it catches both errors. Failure ends the run, leaving the seeds saved earlier in
// place.
void Save(const char* target, const char* name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(g_root / target);
  std::ofstream out(g_root / target / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    fprintf(stderr, "cannot write %s/%s\n", target, name);
    exit(1);
  }
}

// Unlike assert, this evaluates its argument in every build, which matters because callers put the
// writing and parsing calls themselves inside it. It exits on failure, so a Save placed after it
// is not reached with a refused seed.
void Must(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "seed not accepted: %s\n", what);
    exit(1);
  }
}

// The angle scale suits both formats: 64 * 180 and 45 * 256 are both 11520, a full turn. Callers
// therefore pass multiples of 64 for the 180 steps of ANSI 378 and multiples of 45 for the 256
// steps of ISO 19794-2.
Minutia M(uint16_t x, uint16_t y, uint8_t type, uint16_t angle, uint8_t quality) {
  Minutia m;
  m.x = x;
  m.y = y;
  m.type = type;
  m.angle = angle;
  m.quality = quality;
  return m;
}

// Parses the bytes back under the record's own format before returning them. Only acceptance is
// checked; the parsed copy is dropped without being compared with r.
std::vector<uint8_t> Fmd(const FmdRecord& r) {
  std::vector<uint8_t> out;
  Must(WriteFmd(r, &out) == 0, "fmd write");
  FmdRecord back;
  Must(ParseFmd(r.format, out.data(), out.size(), &back) == 0, "fmd parse");
  return out;
}

void FmdSeeds() {
  FmdRecord a;
  a.format = QVMX_FMD_ANSI_378;
  a.cbeff_id = 0x51560001u;
  a.width = 256;
  a.height = 360;
  FmdView v;
  v.finger_position = 1;
  v.quality = 80;
  // The last minutia sits on the far corner pixel of the 256 x 360 image and has the highest angle
  // step, 179.
  v.minutiae = {M(10, 20, kRidgeEnding, 0, 60), M(100, 200, kBifurcation, 64 * 90, 70),
                M(255, 359, kOther, 64 * 179, 100)};
  a.views.push_back(v);
  const std::vector<uint8_t> ansi = Fmd(a);
  Save("fmd_record", "ansi378_one_view", ansi);

  // The 378 long form: a zero 2-byte length followed by a 4-byte one.
  std::vector<uint8_t> long_form(ansi.begin(), ansi.begin() + 8);
  // Six length bytes replace two, so the total grows by four. A 50-byte record would state 54,
  // stored as 0, 0 and then 0, 0, 0, 54, high byte first.
  const uint32_t n = static_cast<uint32_t>(ansi.size() + 4);
  long_form.insert(long_form.end(), {0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  // Copying resumes at byte 10, past the old two-byte length at bytes 8 and 9.
  long_form.insert(long_form.end(), ansi.begin() + 10, ansi.end());
  FmdRecord check;
  Must(ParseFmd(QVMX_FMD_ANSI_378, long_form.data(), long_form.size(), &check) == 0, "378 long form");
  Save("fmd_record", "ansi378_long_form", long_form);
  // The version as other encoders spell it, with a leading zero.
  std::vector<uint8_t> zero_lead = long_form;
  // One character is replaced and none inserted, so the stated length still matches the file.
  zero_lead[4] = '0';
  Must(ParseFmd(QVMX_FMD_ANSI_378, zero_lead.data(), zero_lead.size(), &check) == 0, "378 version 020");
  Save("fmd_record", "ansi378_version_020_long_form", zero_lead);

  FmdRecord i;
  i.format = QVMX_FMD_ISO_19794_2;
  i.width = 400;
  i.height = 500;
  i.x_resolution = i.y_resolution = 98;
  FmdView w1;
  w1.finger_position = 2;
  w1.view_number = 1;
  w1.impression_type = 8;
  w1.quality = 55;
  // Again the extremes: the far corner of 400 x 500, the highest angle step, 255, and the
  // qualities 0 and 1.
  w1.minutiae = {M(5, 6, kRidgeEnding, 45 * 255, 0), M(399, 499, kBifurcation, 45 * 128, 1)};
  // The length 7 counts its own header: two bytes of type, two of length and three of data.
  w1.ext = {0x00, 0x01, 0x00, 0x07, 'a', 'b', 'c'};  // one data area of 7 bytes
  FmdView w2;
  w2.finger_position = 10;
  // This view is given no minutiae, so the record also covers a view whose list is empty.
  w2.quality = 100;
  i.views = {w1, w2};
  Save("fmd_record", "iso19794_two_views_ext", Fmd(i));

  FmdRecord empty;
  empty.format = QVMX_FMD_ISO_19794_2;
  Save("fmd_record", "iso19794_no_views", Fmd(empty));
}

// The same write-and-parse check as Fmd. The pixels that r's views point to must still be alive
// here.
std::vector<uint8_t> Fid(const FidRecord& r) {
  std::vector<uint8_t> out;
  Must(WriteFid(r, &out) == 0, "fid write");
  FidRecord back;
  Must(ParseFid(r.format, out.data(), out.size(), &back) == 0, "fid parse");
  return out;
}

// The view borrows px and does not copy it, so callers keep the pixels in a named vector until the
// record is written. The length comes from px, not from w * h, which lets the same helper describe
// 12-bit and bit-packed data.
FidView Fv(uint16_t w, uint16_t h, const std::vector<uint8_t>& px, uint8_t position) {
  FidView v;
  v.width = w;
  v.height = h;
  v.data = px.data();
  v.data_length = px.size();
  v.finger_position = position;
  return v;
}

// Values wrap at 256: with step 40, byte 6 is 240 and byte 7 is 280 - 256 = 24.
std::vector<uint8_t> Ramp(size_t n, unsigned step) {
  std::vector<uint8_t> px(n);
  for (size_t k = 0; k < n; ++k) px[k] = static_cast<uint8_t>(k * step);
  return px;
}

void FidSeeds() {
  const std::vector<uint8_t> px8 = Ramp(8 * 6, 5);
  FidRecord a;
  a.format = QVMX_FID_ANSI_381;
  a.cbeff_id = 0x51560002u;
  a.views = {Fv(8, 6, px8, 1)};
  std::vector<uint8_t> ansi = Fid(a);
  Save("fid_record", "ansi381_8x6", ansi);
  // The version as some encoders spell it, with a leading space.
  ansi[4] = ' ';
  FidRecord check;
  Must(ParseFid(QVMX_FID_ANSI_381, ansi.data(), ansi.size(), &check) == 0, "381 version \" 10\"");
  Save("fid_record", "ansi381_version_space_10", ansi);

  const std::vector<uint8_t> p1 = Ramp(4 * 4, 17), p2 = Ramp(3 * 5, 9);
  FidRecord i;
  i.format = QVMX_FID_ISO_19794_4;
  i.scale_units = 2;
  i.scan_resolution_h = i.scan_resolution_v = i.image_resolution_h = i.image_resolution_v = 197;
  FidView v1 = Fv(4, 4, p1, 2), v2 = Fv(3, 5, p2, 3);
  v1.view_count = v2.view_count = 2;
  v2.view_number = 2;
  i.views = {v1, v2};
  Save("fid_record", "iso19794_4_two_views", Fid(i));

  // Each 12-bit pixel takes two bytes here, so 3 x 2 pixels need 12 bytes.
  const std::vector<uint8_t> p16 = Ramp(3 * 2 * 2, 31);
  FidRecord deep;
  deep.format = QVMX_FID_ISO_19794_4;
  deep.bpp = 12;
  deep.views = {Fv(3, 2, p16, 0)};
  Save("fid_record", "iso19794_4_12bit", Fid(deep));

  // At one bit per pixel a row of 8 fills one byte, so the five bytes are five rows.
  const std::vector<uint8_t> packed = {0xA5, 0x5A, 0xFF, 0x00, 0x81};
  FidRecord bits;
  bits.format = QVMX_FID_ANSI_381;
  bits.bpp = 1;
  bits.compression = kFidBitPacked;
  bits.views = {Fv(8, 5, packed, 4)};
  Save("fid_record", "ansi381_bit_packed", Fid(bits));
}

void QvFidSeeds() {
  const std::vector<uint8_t> px = Ramp(8 * 8, 3);
  QvFid q;
  q.width = 8;
  q.height = 8;
  q.finger_position = 1;
  q.pixels = px.data();
  std::vector<uint8_t> out;
  Must(WriteQvFid(q, &out) == 0, "qvfid write");
  Save("qvfid", "plain_8x8", out);

  const std::vector<uint8_t> px2 = Ramp(5 * 3, 40);
  QvFid f;
  f.width = 5;
  f.height = 3;
  f.resolution = 1000;
  f.impression_type = 2;
  f.flags = kQvFidBottomUp | kQvFidRidgesLight;
  f.pixels = px2.data();
  Must(WriteQvFid(f, &out) == 0, "qvfid write");
  Save("qvfid", "flipped_inverted_5x3", out);
}

// The decoded pixels must equal the input exactly, since this codec is expected to be lossless.
// The decoder fills the same info that described the input.
void QvzSeed(const char* name, uint32_t w, uint32_t h, const std::vector<uint8_t>& px) {
  QvzInfo info;
  info.width = w;
  info.height = h;
  info.finger_position = 3;
  std::vector<uint8_t> out;
  Must(QvzEncode(info, px.data(), &out) == 0, "qvz encode");
  std::vector<uint8_t> back;
  Must(QvzDecode(out.data(), out.size(), &info, &back) == 0 && back == px, "qvz decode");
  Save("qvz", name, out);
}

void WsqSeed(const char* name, uint32_t w, uint32_t h, const std::vector<uint8_t>& px, double bpp) {
  WsqRate rate;
  rate.bits_per_pixel = bpp;
  std::vector<uint8_t> out;
  Must(WsqEncode(px.data(), w, h, 500, rate, &out) == 0, "wsq encode");
  WsqInfo info;
  std::vector<uint8_t> back;
  // WSQ is lossy, so the pixels are not compared as they are in QvzSeed.
  Must(WsqDecode(out.data(), out.size(), &info, &back) == 0 && info.width == w, "wsq decode");
  Save("wsq", name, out);
}

// The real sample and its cuts are copied from tests/data/wsq by hand (see docs/hardening.md).
void WsqSeeds() {
  WsqSeed("finger_96x64_1bpp", 96, 64, fingersynth::Generate(7, 0, 96, 64), 1.0);
  std::vector<uint8_t> ramp(33 * 17);
  // The column adds 7 a step and the row 3. The last pixel is 32 * 7 + 16 * 3 = 272, which wraps
  // to 16.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % 33 * 7 + i / 33 * 3);
  WsqSeed("ramp_33x17_4bpp", 33, 17, ramp, 4.0);
}

void QvzSeeds() {
  std::vector<uint8_t> ramp(16 * 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) ramp[y * 16 + x] = static_cast<uint8_t>(x * 8 + y * 4);
  QvzSeed("ramp_16x16", 16, 16, ramp);
  QvzSeed("one_pixel", 1, 1, {200});
  // Noise reaches the escape code and every context.
  std::vector<uint8_t> noise(32 * 8);
  uint32_t s = 12345;
  // The generator relies on unsigned 32-bit wraparound and starts from a fixed state, so each run
  // writes the same noise. The top byte is taken because the low bits of such a generator repeat
  // after short periods.
  for (uint8_t& p : noise) p = static_cast<uint8_t>((s = s * 1103515245u + 12345u) >> 24);
  QvzSeed("noise_32x8", 32, 8, noise);
}

// The parts are joined with no lengths or separators between them; the split byte is the only hint
// of where one ends. The same vector may be listed more than once.
std::vector<uint8_t> Prefixed(uint8_t op, uint8_t flags, uint8_t split, std::initializer_list<const std::vector<uint8_t>*> parts) {
  std::vector<uint8_t> out = {op, flags, split};
  for (const std::vector<uint8_t>* p : parts) out.insert(out.end(), p->begin(), p->end());
  return out;
}

// Calls the library twice: a null buffer with size 0 must report QVMX_MORE_DATA and the size
// needed, then a buffer of that size is filled. The final resize keeps just the bytes the second
// call reports.
std::vector<uint8_t> Template(const std::vector<uint8_t>& pixels, uint32_t side) {
  std::vector<uint8_t> image = pixels;
  uint32_t size = 0;
  Must(qvmx_create_fmd_from_raw(image.data(), side * side, side, side, 500, 1, 0, QVMX_FMD_ANSI_378, nullptr, &size) ==
           QVMX_MORE_DATA, "template size");
  std::vector<uint8_t> out(size);
  Must(qvmx_create_fmd_from_raw(image.data(), side * side, side, side, 500, 1, 0, QVMX_FMD_ANSI_378, out.data(),
                                &size) == 0, "template");
  out.resize(size);
  return out;
}

// Inputs of the library-call target: an operation byte, a flags byte, a split byte, then
// the records (see qvmx_api_fuzz.cpp), made from synthetic fingers.
void ApiSeeds() {
  const uint32_t side = 160;  // the smallest synthetic finger with enough minutiae
  const std::vector<uint8_t> im1 = fingersynth::Generate(7, 1, side, side);
  const std::vector<uint8_t> im2 = fingersynth::Generate(7, 2, side, side);
  const std::vector<uint8_t> t1 = Template(im1, side), t2 = Template(im2, side);
  // The first template's share of the joined bytes, scaled to 0..255 and rounded down. Lengths of
  // 200 and 300 would give 255 * 200 / 500 = 102.
  const uint8_t half = static_cast<uint8_t>(255 * t1.size() / (t1.size() + t2.size()));
  Save("qvmx_api", "compare_two_impressions", Prefixed(0, 0, half, {&t1, &t2}));
  // Probe t1, then a gallery of two equal entries.
  const uint8_t third = static_cast<uint8_t>(255 * t1.size() / (3 * t1.size()) + 1);
  Save("qvmx_api", "identify_gallery_of_two", Prefixed(1, 0x10, third, {&t1, &t1, &t1}));
  Save("qvmx_api", "convert_378_to_19794_2", Prefixed(2, 0x02, 0, {&t1}));
  Save("qvmx_api", "enroll_two_impressions", Prefixed(7, 0, half, {&t1, &t2}));

  FidRecord r;
  r.format = QVMX_FID_ANSI_381;
  r.views = {Fv(side, side, im1, 1)};
  const std::vector<uint8_t> fid = Fid(r);
  Save("qvmx_api", "extract_from_381", Prefixed(3, 0x00, 0, {&fid}));
  Save("qvmx_api", "quality_of_381", Prefixed(6, 0x00, 0, {&fid}));

  // Both the 19794-4 record and the QvFid below borrow these pixels.
  const std::vector<uint8_t> small = fingersynth::Generate(9, 1, 32, 32);
  FidRecord s;
  s.format = QVMX_FID_ISO_19794_4;
  s.views = {Fv(32, 32, small, 2)};
  const std::vector<uint8_t> small_fid = Fid(s);
  Save("qvmx_api", "compress_expand_19794_4", Prefixed(4, 0x05, 0, {&small_fid}));
  QvFid q;
  q.width = q.height = 32;
  q.pixels = small.data();
  std::vector<uint8_t> qv;
  Must(WriteQvFid(q, &qv) == 0, "qvfid write");
  Save("qvmx_api", "qvfid_to_381", Prefixed(5, 0x00, 0, {&qv}));
}

// Trace files as the file sink lays them out: a text header, then records (thread id, type,
// payload length, enciphered payload).
void Record(std::vector<uint8_t>* file, uint32_t thread, char type, const std::string& text) {
  std::vector<uint8_t> payload(text.begin(), text.end());
  // Enciphers the local copy in place, so the caller's text is untouched. Leave records have no
  // payload and skip this.
  if (!payload.empty()) QVTraceNS::EncipherPayload(payload.data(), payload.size());
  const size_t n = payload.size();
  // A 7-byte head, low bytes first: thread 300 is stored as 2C 01 00 00. The length has 16 bits,
  // so a payload may not exceed 65535 bytes.
  file->insert(file->end(), {uint8_t(thread), uint8_t(thread >> 8), uint8_t(thread >> 16), uint8_t(thread >> 24),
                             uint8_t(type), uint8_t(n), uint8_t(n >> 8)});
  file->insert(file->end(), payload.begin(), payload.end());
}

// Appends plain, unenciphered lines, closed by a line holding only ".". It does not clear the
// file, so it can also add a header after existing records.
void Header(std::vector<uint8_t>* file) {
  const char* lines[] = {"trace3", "Compiled: Dec 22 2025 19:40:00", "OS: UNKNOWN OS(Major:6 Minor:1)",
                         "ServicePack: ", "Machine name: BUILD", "Trace Ver: 3.0.1", "FileVersion: UNKNOWN",
                         "No Kovirel products found", "installation: NETWORK", "12/22/2025 19:40:00.125", "."};
  for (const char* l : lines) {
    file->insert(file->end(), l, l + strlen(l));
    file->insert(file->end(), {'\r', '\n'});
  }
}

// The time record goes before the enter record it belongs to, and the message and error lie
// between enter and leave, inside the scope.
void Scope(std::vector<uint8_t>* file, uint32_t thread, const char* name, const char* time) {
  Record(file, thread, 'T', time);
  Record(file, thread, '>', name);
  Record(file, thread, 'U', "Cannot load libqvfpdd.so");
  Record(file, thread, 'E', "-1 wrong state");
  Record(file, thread, '<', "");
}

void TraceSeeds() {
  std::vector<uint8_t> one;
  Header(&one);
  Record(&one, 300, 't', "12/22/25");
  Scope(&one, 300, "QvfpddInit", "19:40:00.126");
  Save("trc3", "one_process", one);

  // A second process continues the file: a continuation record, then its records
  // interleaved with the first's.
  std::vector<uint8_t> two = one;
  Record(&two, 4242, 'N', "12-22-2025");
  Record(&two, 4242, 't', "12/22/25");
  Scope(&two, 4242, "QvfpddOpen", "19:40:01.000");
  // The two scopes overlap in file order, so only the thread id tells which leave closes which
  // enter.
  Record(&two, 300, '>', "QvfpddCapture");
  Record(&two, 4242, '>', "QvfpddGetStatus");
  Record(&two, 300, '<', "");
  Record(&two, 4242, '<', "");
  Save("trc3", "continued_two_processes", two);

  // A process that emptied the shared file wrote a new header after the other's records.
  std::vector<uint8_t> renewed = one;
  Header(&renewed);
  Record(&renewed, 77, 't', "12/23/25");
  Scope(&renewed, 77, "QvfpddExit", "00:00:00.000");
  Save("trc3", "second_header", renewed);

  // The last record cut short.
  std::vector<uint8_t> cut = one;
  // Nine bytes remove the whole 7-byte leave record and the last two of the error's 14 payload
  // bytes. The file thus ends inside the error record, with its scope still open.
  cut.resize(cut.size() - 9);
  Save("trc3", "truncated_last_record", cut);
}

}  // namespace

// Wrong usage returns 2, while a seed that is refused or cannot be written exits with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds <corpus dir>\n");
    return 2;
  }
  g_root = argv[1];
  FmdSeeds();
  FidSeeds();
  QvFidSeeds();
  QvzSeeds();
  WsqSeeds();
  ApiSeeds();
  TraceSeeds();
  return 0;
}
