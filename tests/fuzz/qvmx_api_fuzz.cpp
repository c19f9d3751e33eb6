// The processing stand-in through its library calls that take records with their length,
// as a user's files reach it: comparison, identification, conversion, extraction from
// image records, compression and expansion, quality, enrollment. The first byte picks the
// call, the second its formats, view and option, the third where the bytes split into two
// records. Whatever a call delivers must be a record of the kind it promises, and
// compression must give back the pixels it was given.
#include <string.h>

#include <vector>

#include "kit/qvmx_api.h"
#include "fid_record.h"
#include "fmd_record.h"
#include "fuzz_check.h"
#include "kit_control.h"
#include "qvmx_kit.h"

using namespace qvmx;

namespace {

uint32_t FmdFormat(bool iso) { return iso ? QVMX_FMD_ISO_19794_2 : QVMX_FMD_ANSI_378; }
uint32_t FidFormat(bool iso) { return iso ? QVMX_FID_ISO_19794_4 : QVMX_FID_ANSI_381; }

struct Bytes {
  const uint8_t* p;
  uint32_t n;
};

// The two-call protocol: ask for the size, then fetch. Returns the status of the fetch.
template <typename Call>
int32_t TwoCall(Call call, std::vector<uint8_t>* out) {
  uint32_t size = 0;
  int32_t st = call(nullptr, &size);
  if (st != QVMX_MORE_DATA) return st;
  out->assign(size, 0);
  uint32_t got = size;
  st = call(out->data(), &got);
  if (st == 0) {
    QV_FUZZ_CHECK(got <= size);
    out->resize(got);
  }
  return st;
}

void CheckFmd(uint32_t format, const std::vector<uint8_t>& bytes) {
  FmdRecord r;
  QV_FUZZ_CHECK(ParseFmd(format, bytes.data(), bytes.size(), &r) == 0);
}

void CheckFid(uint32_t format, const std::vector<uint8_t>& bytes, FidRecord* out = nullptr) {
  FidRecord r;
  QV_FUZZ_CHECK(ParseFid(format, bytes.data(), bytes.size(), &r) == 0);
  if (out) *out = r;
}

std::vector<uint8_t> Processed() {
  std::vector<uint8_t> out;
  QV_FUZZ_CHECK(TwoCall([](uint8_t* b, uint32_t* s) { return qvmx_get_processed_data(b, s); }, &out) == 0);
  return out;
}

void Compare(uint8_t flags, Bytes a, Bytes b) {
  uint32_t score = 0xFFFFFFFFu;
  const uint32_t view = (flags >> 2) & 3;
  if (qvmx_compare(FmdFormat(flags & 1), a.p, a.n, view, FmdFormat(flags & 2), b.p, b.n, 0, &score) == 0)
    QV_FUZZ_CHECK(score <= 1000);
}

void Identify(uint8_t flags, Bytes probe, Bytes rest) {
  // The rest is a gallery of up to three entries cut at equal lengths.
  const uint8_t* gallery[3];
  uint32_t lengths[3];
  const uint32_t count = 1 + (flags >> 4) % 3;
  const uint32_t part = rest.n / count;
  for (uint32_t i = 0; i < count; ++i) {
    gallery[i] = rest.p + i * part;
    lengths[i] = i + 1 == count ? rest.n - i * part : part;
  }
  qvmx_candidate found[4];
  uint32_t capacity = 1 + ((flags >> 2) & 3);
  uint32_t n = capacity;
  if (qvmx_identify(FmdFormat(flags & 1), probe.p, probe.n, 0, FmdFormat(flags & 2), count, gallery, lengths, 0, &n,
                    found) == 0) {
    QV_FUZZ_CHECK(n <= capacity);
    for (uint32_t i = 0; i < n; ++i) QV_FUZZ_CHECK(found[i].fmd_index < count);
  }
}

void Convert(uint8_t flags, Bytes a) {
  const uint32_t to = FmdFormat(flags & 2);
  std::vector<uint8_t> out;
  if (TwoCall([&](uint8_t* b, uint32_t* s) { return qvmx_fmd_convert(FmdFormat(flags & 1), a.p, a.n, to, b, s); },
              &out) == 0)
    CheckFmd(to, out);
}

void Extract(uint8_t flags, Bytes a) {
  const uint32_t to = FmdFormat(flags & 2);
  std::vector<uint8_t> out;
  if (TwoCall([&](uint8_t* b, uint32_t* s) { return qvmx_create_fmd_from_fid(FidFormat(flags & 1), a.p, a.n, to, b, s); },
              &out) == 0)
    CheckFmd(to, out);
}

// The lossless coder gives back the pixels a record had; WSQ gives back a record of as many
// views of the same sides.
void CompressExpand(uint8_t flags, Bytes a) {
  const uint32_t format = FidFormat(flags & 1);
  const uint32_t option = (flags & 4) ? QVMX_FID_COMPRESSION_QVZ : (flags & 8) ? 2 : 0;
  if (qvmx_start_compression() != 0) return;
  if (qvmx_compress_fid(format, a.p, a.n, option) == 0) {
    const std::vector<uint8_t> packed = Processed();
    FidRecord packed_record;
    CheckFid(format, packed, &packed_record);
    if (qvmx_expand_fid(format, packed.data(), static_cast<uint32_t>(packed.size()), 0) == 0) {
      const std::vector<uint8_t> plain = Processed();
      FidRecord before, after;
      CheckFid(format, plain, &after);
      QV_FUZZ_CHECK(ParseFid(format, a.p, a.n, &before) == 0);
      QV_FUZZ_CHECK(after.views.size() == before.views.size());
      for (size_t i = 0; i < before.views.size(); ++i) QV_FUZZ_CHECK(after.views[i].width == before.views[i].width);
      if (before.compression == kFidUncompressed && option != 2) {
        for (size_t i = 0; i < before.views.size(); ++i) {
          QV_FUZZ_CHECK(after.views[i].data_length == before.views[i].data_length);
          QV_FUZZ_CHECK(memcmp(after.views[i].data, before.views[i].data, before.views[i].data_length) == 0);
        }
      }
    }
  }
  // Expanding whatever came in.
  if (qvmx_expand_fid(format, a.p, a.n, 0) == 0) CheckFid(format, Processed());
  uint32_t w = 0, h = 0, res = 0, bpp = 0;
  if (qvmx_expand_raw(a.p, a.n, 0, &w, &h, &res, &bpp) == 0)
    QV_FUZZ_CHECK(Processed().size() == static_cast<size_t>(w) * h * ((bpp + 7) / 8));
  qvmx_finish_compression();
}

void QvFidConvert(uint8_t flags, Bytes a) {
  const uint32_t to = FidFormat(flags & 2);
  const uint32_t c1 = (flags & 4) ? QVMX_FID_COMPRESSION_QVZ : 0;
  std::vector<uint8_t> out;
  if (TwoCall([&](uint8_t* b, uint32_t* s) { return qvmx_qv_fid_convert(a.p, a.n, to, c1, flags >> 4, b, s); },
              &out) == 0)
    CheckFid(to, out);
}

void Quality(uint8_t flags, Bytes a) {
  uint32_t score = 0;
  if (qvmx_quality_nfiq_from_fid(FidFormat(flags & 1), a.p, a.n, (flags >> 2) & 3, 0, &score) == 0)
    QV_FUZZ_CHECK(score >= 1 && score <= 5);
}

void Enroll(uint8_t flags, Bytes a, Bytes b) {
  const uint32_t format = FmdFormat(flags & 1);
  if (qvmx_start_enrollment(0) != 0) return;
  for (int i = 0; i < 4; ++i) {
    const Bytes& t = (i & 1) ? b : a;
    qvmx_add_to_enrollment(format, t.p, t.n, 0);
  }
  std::vector<uint8_t> out;
  if (TwoCall([](uint8_t* buf, uint32_t* s) { return qvmx_create_enrollment_fmd(buf, s); }, &out) == 0)
    CheckFmd(format, out);  // the format of the templates enrolled
  qvmx_finish_enrollment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 0xFFFFFF) return 0;
  const uint8_t op = data[0], flags = data[1];
  const uint8_t* body = data + 3;
  const uint32_t n = static_cast<uint32_t>(size - 3);
  const uint32_t cut = static_cast<uint32_t>(static_cast<uint64_t>(n) * data[2] / 255);
  const Bytes whole{body, n}, first{body, cut}, second{body + cut, n - cut};
  switch (op % 9) {
    case 0: Compare(flags, first, second); break;
    case 1: Identify(flags, first, second); break;
    case 2: Convert(flags, whole); break;
    case 3: Extract(flags, whole); break;
    case 4: CompressExpand(flags, whole); break;
    case 5: QvFidConvert(flags, whole); break;
    case 6: Quality(flags, whole); break;
    case 7: Enroll(flags, first, second); break;
    default: Compare(flags, whole, whole); break;
  }
  // The test control keeps a log of every call; start each input afresh.
  kit::Control::Instance().Reset();
  return 0;
}
