// The library API of the template half: minutiae record readers, engine choice,
// extraction from raw images, comparison, identification and template conversion.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "identify.h"
#include "kit_control.h"
#include "templates.h"

using kit::A;

namespace qvmx {
namespace {

// The CBEFF product identifier this library writes into 378 records: owner 0x5156, type 1.
constexpr uint32_t kProductId = 0x51560001u;

int32_t Deliver(const std::vector<uint8_t>& bytes, uint8_t* buffer, uint32_t* size) {
  if (bytes.size() > 0xFFFFFFFFu) return QVMX_E_INVALID_PARAMETER;
  uint32_t need = static_cast<uint32_t>(bytes.size());
  if (!buffer || *size < need) {
    *size = need;
    return QVMX_MORE_DATA;
  }
  memcpy(buffer, bytes.data(), need);
  *size = need;
  return QVMX_OK;
}

// Parses one view of a template for matching.
int32_t LoadView(uint32_t format, const uint8_t* fmd, uint32_t length, uint32_t view, FmdRecord* record,
                 MatchView* out) {
  if (!IsFmdFormat(format)) return QVMX_E_NOT_SUPPORTED;
  if (!fmd) return QVMX_E_INVALID_PARAMETER;
  int32_t st = ParseFmd(format, fmd, length, record);
  if (st) return st;
  if (view >= record->views.size()) return QVMX_E_NO_VIEW;
  PrepareView(*record, view, out);
  return QVMX_OK;
}

}  // namespace

int32_t ExtractTemplate(const GrayView* views, size_t count, uint32_t fmd_format, uint8_t* buffer, uint32_t* size) {
  if (!size || (count && !views)) return QVMX_E_INVALID_PARAMETER;
  if (!IsFmdFormat(fmd_format)) return QVMX_E_NOT_SUPPORTED;
  if (count == 0) return QVMX_E_NO_VIEW;
  if (count > 255) return QVMX_E_INVALID_PARAMETER;
  FmdRecord r;
  r.format = fmd_format;
  r.cbeff_id = fmd_format == QVMX_FMD_ANSI_378 ? kProductId : 0;
  const uint32_t engine = CurrentEngine();
  for (size_t i = 0; i < count; ++i) {
    const GrayView& g = views[i];
    if (g.finger_position > 15 || g.view_number > 15 || g.impression_type > 15) return QVMX_E_INVALID_PARAMETER;
    if (g.resolution < 250 || g.resolution > 1000) return QVMX_E_INVALID_PARAMETER;
    FmdView v;
    int32_t st = ExtractMinutiae(g, engine, &v.minutiae, &v.quality);
    if (st) return st;
    if (v.minutiae.size() < kMinMinutiae) return QVMX_E_NO_MINUTIAE;
    // Image records also name plain multi-finger images (11..15); a minutiae view has one
    // finger, so those become "unknown finger".
    v.finger_position = static_cast<uint8_t>(g.finger_position <= 10 ? g.finger_position : 0);
    v.view_number = static_cast<uint8_t>(g.view_number);
    v.impression_type = static_cast<uint8_t>(g.impression_type);
    r.width = std::max<uint16_t>(r.width, static_cast<uint16_t>(g.width));
    r.height = std::max<uint16_t>(r.height, static_cast<uint16_t>(g.height));
    if (i == 0) r.x_resolution = r.y_resolution = static_cast<uint16_t>(lround(g.resolution / 2.54));
    r.views.push_back(std::move(v));
  }
  std::vector<uint8_t> bytes;
  int32_t st = WriteFmd(r, &bytes);
  return st ? st : Deliver(bytes, buffer, size);
}

}  // namespace qvmx

using namespace qvmx;

extern "C" {

QVMX_API int32_t QVMX_CALL qvmx_get_fmd_record_params(uint32_t format, const uint8_t* record,
                                                      qvmx_fmd_record_params* params) {
  kit::Call call("qvmx_get_fmd_record_params", {A(format), A(record), A(params)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  FmdHeader h;
  if (!IsFmdFormat(format)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else if (!record || !params) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (!ReadFmdHeader(format, record, &h)) {
    st = QVMX_E_BAD_RECORD;
  } else {
    params->reserved = h.record_length;
    params->cbeff_id = h.cbeff_id;
    params->capture_equipment_comp = h.equipment_compliance;
    params->capture_equipment_id = h.equipment_id;
    params->width = h.width;
    params->height = h.height;
    params->resolution = h.x_resolution;
    params->view_count = h.view_count;
    st = QVMX_OK;
  }
  return call.After(st);
}

QVMX_API uint32_t QVMX_CALL qvmx_get_fmd_view_offset(uint32_t format, const uint8_t* record, uint32_t view) {
  kit::Call call("qvmx_get_fmd_view_offset", {A(format), A(record), A(view)});
  int32_t st;
  if (call.Scripted(&st)) return static_cast<uint32_t>(st);
  uint32_t offset = FmdViewOffset(format, record, view);
  return static_cast<uint32_t>(call.After(static_cast<int32_t>(offset)));
}

QVMX_API int32_t QVMX_CALL qvmx_get_fmd_view_params(const uint8_t* view, qvmx_fmd_view_params* params) {
  kit::Call call("qvmx_get_fmd_view_params", {A(view), A(params)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  if (!view || !params) {
    st = QVMX_E_INVALID_PARAMETER;
  } else {
    // The view's layout is the same in both formats; only its own header is read.
    uint32_t count = view[3];
    const uint8_t* ext = view + kViewHeaderBytes + kMinutiaBytes * count;
    params->finger_position = view[0];
    params->view_number = view[1] >> 4;
    params->impression_type = view[1] & 0x0F;
    params->quality = view[2];
    params->minutia_cnt = count;
    params->ext_block_length = 2 + (static_cast<uint32_t>(ext[0]) << 8 | ext[1]);
    params->ext_block = ext;
    st = QVMX_OK;
  }
  return call.After(st);
}

QVMX_API int32_t QVMX_CALL qvmx_select_engine(void* reserved, uint32_t engine) {
  kit::Call call("qvmx_select_engine", {A(reserved), A(engine)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  if (engine == kEngineDefault || engine == kEngineStrict) {
    SetEngine(engine);
    st = QVMX_OK;
  } else {
    st = QVMX_E_NOT_SUPPORTED;
  }
  return call.After(st);
}

QVMX_API int32_t QVMX_CALL qvmx_create_fmd_from_raw(uint8_t* image, uint32_t length, uint32_t width, uint32_t height,
                                                    uint32_t resolution, uint32_t finger_position,
                                                    uint32_t impression_type, uint32_t fmd_format, uint8_t* buffer,
                                                    uint32_t* size) {
  kit::Call call("qvmx_create_fmd_from_raw",
                 {A(image), A(length), A(width), A(height), A(resolution), A(finger_position), A(impression_type),
                  A(fmd_format), A(buffer), A(size), A(size ? *size : 0)});
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  if (!size) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (!IsFmdFormat(fmd_format)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else if (!image || width < kMinExtractSide || height < kMinExtractSide || width > kMaxExtractSide || height > kMaxExtractSide ||
             static_cast<uint64_t>(width) * height != length || finger_position > 10) {
    st = QVMX_E_INVALID_PARAMETER;
  } else {
    GrayView v;
    v.pixels = image;
    v.width = width;
    v.height = height;
    v.resolution = resolution;
    v.finger_position = finger_position;
    v.impression_type = impression_type;
    st = ExtractTemplate(&v, 1, fmd_format, buffer, size);
  }
  return call.After(st, size);
}

QVMX_API int32_t QVMX_CALL qvmx_compare(uint32_t format1, const uint8_t* fmd1, uint32_t length1, uint32_t view1,
                                        uint32_t format2, const uint8_t* fmd2, uint32_t length2, uint32_t view2,
                                        uint32_t* result) {
  kit::Call call("qvmx_compare", {A(format1), A(fmd1), A(length1), A(view1), A(format2), A(fmd2), A(length2),
                                  A(view2), A(result)});
  call.Digest(fmd1, fmd1 ? length1 : 0);
  call.Digest(fmd2, fmd2 ? length2 : 0);
  int32_t st;
  if (call.Scripted(&st)) return st;
  if (!result) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (!IsFmdFormat(format1) || !IsFmdFormat(format2)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else {
    CompareLease lease;
    CompareWork& w = lease.get();
    if ((st = LoadView(format1, fmd1, length1, view1, &w.records[0], &w.views[0])) == QVMX_OK &&
        (st = LoadView(format2, fmd2, length2, view2, &w.records[1], &w.views[1])) == QVMX_OK)
      *result = Score(w.views[0], w.views[1], nullptr, &w.match);
  }
  return call.After(st);
}

QVMX_API int32_t QVMX_CALL qvmx_identify(uint32_t probe_format, const uint8_t* probe, uint32_t probe_length,
                                         uint32_t probe_view, uint32_t gallery_format, uint32_t gallery_count,
                                         const uint8_t* const* gallery, const uint32_t* gallery_lengths,
                                         uint32_t parameter, uint32_t* count, qvmx_candidate* candidates) {
  kit::Call call("qvmx_identify", {A(probe_format), A(probe), A(probe_length), A(probe_view), A(gallery_format),
                                   A(gallery_count), A(gallery), A(gallery_lengths), A(parameter), A(count),
                                   A(count ? *count : 0), A(candidates)});
  call.Digest(probe, probe ? probe_length : 0);
  int32_t st;
  if (call.Scripted(&st, count)) return st;
  FmdRecord pr;
  MatchView pm;
  if (!count || (gallery_count && (!gallery || !gallery_lengths)) || (*count && !candidates)) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (!IsFmdFormat(probe_format) || !IsFmdFormat(gallery_format)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else if ((st = LoadView(probe_format, probe, probe_length, probe_view, &pr, &pm)) == QVMX_OK) {
    std::vector<Candidate> best;
    SearchGallery(pm, gallery_format, gallery_count, gallery, gallery_lengths, parameter, *count, &best);
    const uint32_t n = static_cast<uint32_t>(best.size());
    for (uint32_t k = 0; k < n; ++k) {
      candidates[k].reserved = best[k].score;
      candidates[k].fmd_index = best[k].fmd;
      candidates[k].view_index = best[k].view;
    }
    *count = n;
  }
  return call.After(st, count);
}

QVMX_API int32_t QVMX_CALL qvmx_fmd_convert(uint32_t source_format, const uint8_t* fmd, uint32_t length,
                                            uint32_t requested_format, uint8_t* buffer, uint32_t* size) {
  kit::Call call("qvmx_fmd_convert", {A(source_format), A(fmd), A(length), A(requested_format), A(buffer), A(size),
                                      A(size ? *size : 0)});
  call.Digest(fmd, fmd ? length : 0);
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  FmdRecord r;
  size_t end = 0;
  if (!size) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if (!IsFmdFormat(source_format) || !IsFmdFormat(requested_format)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else if (!fmd) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if ((st = ParseFmd(source_format, fmd, length, &r, &end)) == QVMX_OK) {
    std::vector<uint8_t> out;
    if (source_format == requested_format) {
      out.assign(fmd, fmd + end);  // the record as it is, to the end of its views
    } else {
      // 19794-2 has no product identifier: it is dropped, and 378 gets none (0).
      r.format = requested_format;
      r.cbeff_id = 0;
      st = WriteFmd(r, &out);
    }
    if (st == QVMX_OK) st = Deliver(out, buffer, size);
  }
  return call.After(st, size);
}

}  // extern "C"
