// The image half of the library's exported functions: image record readers, extraction from
// image records, conversions into image records, compression and quality. Each records its
// call (arguments in order, pointers as addresses; after the last argument, a size pointer's
// capacity as passed in; input images and records as byte copies) and honours the test
// scripts.
#include <string.h>

#include <algorithm>

#include "images.h"
#include "kit_control.h"
#include "qvfid.h"

using kit::A;

namespace {

// A null size pointer counts as 0, so the argument list can be built before the worker function
// gets to reject the null.
uint64_t SizeIn(const uint32_t* size) { return size ? *size : 0; }

// The two-call buffer protocol for a finished output.
int32_t Deliver(const std::vector<uint8_t>& out, uint8_t* buffer, uint32_t* size) {
  // The size is reported through a 32-bit field, so a longer output is refused instead of being
  // reported modulo 2^32.
  if (out.size() > 0xFFFFFFFFull) return QVMX_E_NOT_SUPPORTED;
  const uint32_t n = static_cast<uint32_t>(out.size());
  // Size is dereferenced without a check, so callers must reject a null one first. With a null
  // buffer the incoming *size is ignored. For a 1000-byte output, a capacity of 600 writes no
  // bytes, sets *size to 1000 and asks for more room; a capacity of exactly 1000 is enough.
  if (!buffer || *size < n) {
    *size = n;
    return QVMX_MORE_DATA;
  }
  memcpy(buffer, out.data(), n);
  *size = n;
  return 0;
}

// Bundles the loose arguments without checking them. Only the pixel pointer is stored, so the
// image must stay alive for as long as the returned value is in use.
qvmx::RawImage Raw(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height, uint32_t resolution,
                   uint32_t finger_position, uint32_t impression_type) {
  qvmx::RawImage raw;
  raw.pixels = image;
  raw.length = length;
  raw.width = width;
  raw.height = height;
  raw.resolution = resolution;
  raw.finger_position = finger_position;
  raw.impression_type = impression_type;
  return raw;
}

// No record length is passed in, so the caller must supply at least a complete header.
int32_t RecordParams(uint32_t format, const uint8_t* record, qvmx_fid_record_params* params) {
  if (!params) return QVMX_E_INVALID_PARAMETER;
  // Clearing comes before the other checks, so after any later failure the caller finds zeros
  // instead of values from an earlier call.
  memset(params, 0, sizeof *params);
  if (!qvmx::IsFidFormat(format)) return QVMX_E_NOT_SUPPORTED;
  if (!record) return QVMX_E_INVALID_PARAMETER;
  uint64_t length = 0;
  qvmx::FidRecord h;
  if (!qvmx::ReadFidHeader(format, record, &length, &h)) return QVMX_E_BAD_RECORD;
  // The record length is held in 64 bits but reported in 32. It saturates: 0x100000010 comes out
  // as 0xFFFFFFFF, where a plain cast would give a believable 0x10.
  params->reserved = static_cast<uint32_t>(std::min<uint64_t>(length, 0xFFFFFFFFu));
  params->cbeff_id = h.cbeff_id;
  params->capture_device_id = h.capture_device_id;
  params->acquisition_level = h.acquisition_level;
  // The view count is taken straight from the record, because its one-byte field sits at a
  // different offset in the two formats: 22 in the 381 header, 18 in the 19794-4 one.
  params->view_count = record[format == QVMX_FID_ANSI_381 ? 22 : 18];
  params->scale_units = h.scale_units;
  // The answer has one field for each kind of resolution, so the horizontal values stand for both
  // directions.
  params->scan_resolution = h.scan_resolution_h;
  params->image_resolution = h.image_resolution_h;
  params->bpp = h.bpp;
  params->compression = h.compression;
  return 0;
}

// Works on a pointer to the view itself, such as the record address plus the result of
// qvmx_get_fid_view_offset, and therefore needs no format argument.
int32_t ViewParams(const uint8_t* view, qvmx_fid_view_params* params) {
  if (!params) return QVMX_E_INVALID_PARAMETER;
  memset(params, 0, sizeof *params);
  if (!view) return QVMX_E_INVALID_PARAMETER;
  uint32_t length = 0;
  qvmx::FidView v;
  if (!qvmx::ReadFidViewHeader(view, &length, &v)) return QVMX_E_BAD_RECORD;
  params->length = length;
  params->finger_position = v.finger_position;
  params->view_cnt = v.view_count;
  params->view_number = v.view_number;
  params->quality = v.quality;
  params->impression_type = v.impression_type;
  params->width = v.width;
  params->height = v.height;
  // Only a pointer is handed out, no pixels are copied, so the memory behind it must outlive the
  // caller's use of params.
  params->image = v.data;
  return 0;
}

int32_t FmdFromFid(uint32_t fid_format, const uint8_t* fid, uint32_t length, uint32_t fmd_format, uint8_t* buffer,
                   uint32_t* size) {
  if (!size) return QVMX_E_INVALID_PARAMETER;
  qvmx::FidRecord r;
  int32_t st = qvmx::ParseFid(fid_format, fid, length, &r);
  if (st) return st;
  if (r.views.empty()) return QVMX_E_NO_VIEW;
  // The caller's buffer holds kFmdBytesPerView per view it can take: extract no more views
  // than that, and at least one (a size query then reports the size of one view). Only
  // those are decoded.
  const size_t capacity = std::max<size_t>(1, *size / qvmx::kFmdBytesPerView);
  if (r.views.size() > capacity) r.views.resize(capacity);
  std::vector<qvmx::GrayView> views;
  std::vector<std::vector<uint8_t>> storage;
  st = qvmx::DecodeViews(r, &views, &storage);
  if (st) return st;
  return qvmx::ExtractTemplate(views.data(), views.size(), fmd_format, buffer, size);
}

// Parses the device image, turns its pixels upright and wraps them in a record of the requested
// format. Size is tested up front because Deliver relies on it.
int32_t QvFidConvert(const uint8_t* image, uint32_t length, uint32_t format, uint32_t conversion1,
                     uint32_t conversion2, uint8_t* buffer, uint32_t* size) {
  if (!size) return QVMX_E_INVALID_PARAMETER;
  if (!qvmx::IsFidFormat(format)) return QVMX_E_NOT_SUPPORTED;
  qvmx::QvFid q;
  int32_t st = qvmx::ParseQvFid(image, length, &q);
  if (st) return st;
  // This needs to be a named local: Raw keeps only the address of the pixels, and BuildImageRecord
  // still reads them through it.
  const std::vector<uint8_t> pixels = qvmx::QvFidUprightPixels(q);
  std::vector<uint8_t> out;
  st = qvmx::BuildImageRecord(format,
                              Raw(pixels.data(), static_cast<uint32_t>(pixels.size()), q.width, q.height,
                                  q.resolution, q.finger_position, q.impression_type),
                              conversion1, conversion2, &out);
  // When building fails, Deliver is not reached and both *size and the buffer keep what the caller
  // put there.
  return st ? st : Deliver(out, buffer, size);
}

int32_t RawConvert(const qvmx::RawImage& raw, uint32_t format, uint32_t conversion1, uint32_t conversion2,
                   uint8_t* buffer, uint32_t* size) {
  if (!size) return QVMX_E_INVALID_PARAMETER;
  std::vector<uint8_t> out;
  // The complete record is built even when the caller only asks for the size, so a size query
  // followed by the real call does the conversion twice.
  const int32_t st = qvmx::BuildImageRecord(format, raw, conversion1, conversion2, &out);
  return st ? st : Deliver(out, buffer, size);
}

int32_t QualityFromFid(uint32_t format, const uint8_t* fid, uint32_t length, uint32_t view, uint32_t* score) {
  if (!score) return QVMX_E_INVALID_PARAMETER;
  qvmx::FidRecord r;
  int32_t st = qvmx::ParseFid(format, fid, length, &r);
  if (st) return st;
  // The view argument is a zero-based position in the parsed list, not the view number stored in
  // the record. With three views, 0 to 2 are accepted.
  if (view >= r.views.size()) return QVMX_E_NO_VIEW;
  // The braces copy the chosen view before the assignment replaces the vector it came from. From
  // here on the wanted view is at index 0, whatever number was asked for.
  r.views = {r.views[view]};  // decode only the view asked for
  std::vector<qvmx::GrayView> views;
  std::vector<std::vector<uint8_t>> storage;
  st = qvmx::DecodeViews(r, &views, &storage);
  if (st) return st;
  *score = qvmx::MeasureQuality(views[0]).score;
  return 0;
}

int32_t QualityFromRaw(const qvmx::RawImage& raw, uint32_t* score) {
  if (!score) return QVMX_E_INVALID_PARAMETER;
  // The GrayView below is given no byte length, so the image has to pass this check while its
  // length is still at hand.
  const int32_t st = qvmx::CheckRawImage(raw);
  if (st) return st;
  qvmx::GrayView v;
  v.pixels = raw.pixels;
  v.width = raw.width;
  v.height = raw.height;
  v.resolution = raw.resolution;
  *score = qvmx::MeasureQuality(v).score;
  return 0;
}

}  // namespace

extern "C" {

// Shows the pattern shared by the exported functions. The Call object is created first, so a call
// is recorded even if its arguments turn out bad. If a script applies, its status is returned and
// the real work is skipped; otherwise the real status goes through After, whose return value is
// what the caller gets.
QVMX_API int32_t QVMX_CALL qvmx_get_fid_record_params(uint32_t format, const uint8_t* record,
                                                      qvmx_fid_record_params* params) {
  kit::Call call("qvmx_get_fid_record_params", {format, A(record), A(params)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(RecordParams(format, record, params));
}

QVMX_API uint32_t QVMX_CALL qvmx_get_fid_view_offset(uint32_t format, const uint8_t* record, uint32_t view) {
  kit::Call call("qvmx_get_fid_view_offset", {format, A(record), view});
  int32_t st;
  // This function returns an offset, not a status, so a scripted status reaches the caller as the
  // bits of an unsigned number.
  if (call.Scripted(&st)) return static_cast<uint32_t>(st);
  const uint64_t offset = qvmx::FidViewOffset(format, record, view);
  // An offset that does not fit 32 bits becomes 0. The casts to signed and back are there because
  // After deals in int32_t; they keep the bits, so 0x90000000 turns negative on the way in and is
  // restored on the way out.
  return static_cast<uint32_t>(call.After(static_cast<int32_t>(offset <= 0xFFFFFFFFu ? offset : 0)));
}

QVMX_API int32_t QVMX_CALL qvmx_get_fid_view_params(const uint8_t* view, qvmx_fid_view_params* params) {
  kit::Call call("qvmx_get_fid_view_params", {A(view), A(params)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(ViewParams(view, params));
}

QVMX_API int32_t QVMX_CALL qvmx_create_fmd_from_fid(uint32_t fid_format, const uint8_t* fid, uint32_t length,
                                                    uint32_t fmd_format, uint8_t* buffer, uint32_t* size) {
  kit::Call call("qvmx_create_fmd_from_fid",
                 {fid_format, A(fid), length, fmd_format, A(buffer), A(size), SizeIn(size)});
  if (fid) call.Digest(fid, length);
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  return call.After(FmdFromFid(fid_format, fid, length, fmd_format, buffer, size), size);
}

QVMX_API int32_t QVMX_CALL qvmx_qv_fid_convert(const uint8_t* image, uint32_t length, uint32_t requested_format,
                                               uint32_t conversion1, uint32_t conversion2, uint8_t* buffer,
                                               uint32_t* size) {
  kit::Call call("qvmx_qv_fid_convert",
                 {A(image), length, requested_format, conversion1, conversion2, A(buffer), A(size),
                  SizeIn(size)});
  if (image) call.Digest(image, length);
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  return call.After(QvFidConvert(image, length, requested_format, conversion1, conversion2, buffer, size), size);
}

QVMX_API int32_t QVMX_CALL qvmx_raw_convert(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height,
                                            uint32_t resolution, uint32_t finger_position,
                                            uint32_t impression_type, uint32_t requested_format,
                                            uint32_t conversion1, uint32_t conversion2, uint8_t* buffer,
                                            uint32_t* size) {
  kit::Call call("qvmx_raw_convert", {A(image), length, width, height, resolution, finger_position, impression_type,
                                      requested_format, conversion1, conversion2, A(buffer), A(size), SizeIn(size)});
  if (image) call.Digest(image, length);
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  const qvmx::RawImage raw = Raw(image, length, width, height, resolution, finger_position, impression_type);
  return call.After(RawConvert(raw, requested_format, conversion1, conversion2, buffer, size), size);
}

// No handle is returned, so the compression state lives inside the library between calls. The
// settings, compress, expand and fetch functions below are used between this call and
// qvmx_finish_compression.
QVMX_API int32_t QVMX_CALL qvmx_start_compression(void) {
  kit::Call call("qvmx_start_compression", {});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::StartCompression());
}

QVMX_API int32_t QVMX_CALL qvmx_finish_compression(void) {
  kit::Call call("qvmx_finish_compression", {});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::FinishCompression());
}

// Both values are forwarded as given; any range check is up to SetWsqBitrate.
QVMX_API int32_t QVMX_CALL qvmx_set_wsq_bitrate(uint32_t value1, uint32_t value2) {
  kit::Call call("qvmx_set_wsq_bitrate", {value1, value2});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::SetWsqBitrate(value1, value2));
}

QVMX_API int32_t QVMX_CALL qvmx_set_wsq_size(uint32_t value1, uint32_t value2) {
  kit::Call call("qvmx_set_wsq_size", {value1, value2});
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::SetWsqSize(value1, value2));
}

QVMX_API int32_t QVMX_CALL qvmx_compress_fid(uint32_t format, const uint8_t* fid, uint32_t length, uint32_t option) {
  kit::Call call("qvmx_compress_fid", {format, A(fid), length, option});
  if (fid) call.Digest(fid, length);
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::CompressRecord(format, fid, length, option));
}

QVMX_API int32_t QVMX_CALL qvmx_expand_fid(uint32_t format, const uint8_t* fid, uint32_t length, uint32_t option) {
  kit::Call call("qvmx_expand_fid", {format, A(fid), length, option});
  if (fid) call.Digest(fid, length);
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(qvmx::ExpandRecord(format, fid, length, option));
}

QVMX_API int32_t QVMX_CALL qvmx_compress_raw(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height,
                                             uint32_t resolution, uint32_t finger_position,
                                             uint32_t impression_type) {
  kit::Call call("qvmx_compress_raw",
                 {A(image), length, width, height, resolution, finger_position, impression_type});
  if (image) call.Digest(image, length);
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(
      qvmx::CompressRawImage(Raw(image, length, width, height, resolution, finger_position, impression_type)));
}

QVMX_API int32_t QVMX_CALL qvmx_expand_raw(const uint8_t* image, uint32_t length, uint32_t option, uint32_t* width,
                                           uint32_t* height, uint32_t* resolution, uint32_t* bpp) {
  kit::Call call("qvmx_expand_raw", {A(image), length, option, A(width), A(height), A(resolution), A(bpp)});
  if (image) call.Digest(image, length);
  int32_t st;
  if (call.Scripted(&st, nullptr)) return st;
  return call.After(qvmx::ExpandRawImage(image, length, option, width, height, resolution, bpp), nullptr);
}

// The fetching half of the compress and expand calls. It takes no input image, hence no blob, and
// its size pointer carries the capacity in and the length out.
QVMX_API int32_t QVMX_CALL qvmx_get_processed_data(uint8_t* buffer, uint32_t* size) {
  kit::Call call("qvmx_get_processed_data", {A(buffer), A(size), SizeIn(size)});
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  return call.After(qvmx::GetProcessedData(buffer, size), size);
}

QVMX_API int32_t QVMX_CALL qvmx_quality_nfiq_from_fid(uint32_t format, const uint8_t* fid, uint32_t length,
                                                      uint32_t view, uint32_t reserved, uint32_t* score) {
  kit::Call call("qvmx_quality_nfiq_from_fid", {format, A(fid), length, view, reserved, A(score)});
  if (fid) call.Digest(fid, length);
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(QualityFromFid(format, fid, length, view, score));
}

QVMX_API int32_t QVMX_CALL qvmx_quality_nfiq_from_raw(const uint8_t* image, uint32_t length, uint32_t width,
                                                      uint32_t height, uint32_t resolution,
                                                      uint32_t finger_position, uint32_t impression_type,
                                                      uint32_t* score) {
  kit::Call call("qvmx_quality_nfiq_from_raw",
                 {A(image), length, width, height, resolution, finger_position, impression_type, A(score)});
  if (image) call.Digest(image, length);
  int32_t st;
  if (call.Scripted(&st)) return st;
  return call.After(
      QualityFromRaw(Raw(image, length, width, height, resolution, finger_position, impression_type), score));
}

}  // extern "C"
