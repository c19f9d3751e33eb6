// The processing library's 29 functions as the module calls them. The library is imported
// by name (qvmx.dll on Windows, libqvmx.so on Linux); the stand-in in kit/qvmx implements
// exactly these declarations. Seed-given names: the functions and parameter blocks are fixed
// by the module's contract and keep its lower-case C names (see kit/qvfpdd_api.h).
#ifndef QV_KIT_QVMX_API_H
#define QV_KIT_QVMX_API_H

#include <stdint.h>

#include "kit/formats.h"

#if defined(_WIN32)
#  if defined(QVMX_BUILDING_LIBRARY)
#    define QVMX_API __declspec(dllexport)
#  else
#    define QVMX_API __declspec(dllimport)
#  endif
#  define QVMX_CALL __cdecl
#else
#  define QVMX_API __attribute__((visibility("default")))
#  define QVMX_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Statuses the module reacts to; every other value is the library's own. The format
// arguments take the codes of kit/formats.h.
#define QVMX_OK 0
#define QVMX_MORE_DATA 0x05BA000D  // buffer missing or too small; the size needed is written back

// Template-record parameter block (8 x u32), filled by qvmx_get_fmd_record_params.
typedef struct qvmx_fmd_record_params {
  uint32_t reserved;                // not read by the module
  uint32_t cbeff_id;
  uint32_t capture_equipment_comp;
  uint32_t capture_equipment_id;
  uint32_t width;
  uint32_t height;
  uint32_t resolution;
  uint32_t view_count;
} qvmx_fmd_record_params;

// Template-view parameter block (6 x u32 and a pointer), filled by qvmx_get_fmd_view_params.
typedef struct qvmx_fmd_view_params {
  uint32_t finger_position;
  uint32_t view_number;
  uint32_t impression_type;
  uint32_t quality;
  uint32_t minutia_cnt;
  uint32_t ext_block_length;
  const uint8_t* ext_block;         // the view's extended data block, inside the record
} qvmx_fmd_view_params;

// Image-record parameter block (10 x u32), filled by qvmx_get_fid_record_params.
typedef struct qvmx_fid_record_params {
  uint32_t reserved;                // not read by the module
  uint32_t cbeff_id;
  uint32_t capture_device_id;
  uint32_t acquisition_level;
  uint32_t view_count;
  uint32_t scale_units;
  uint32_t scan_resolution;
  uint32_t image_resolution;
  uint32_t bpp;
  uint32_t compression;
} qvmx_fid_record_params;

// Image-view parameter block (8 x u32 and a pointer), filled by qvmx_get_fid_view_params.
typedef struct qvmx_fid_view_params {
  uint32_t length;                  // the view's length in bytes
  uint32_t finger_position;
  uint32_t view_cnt;
  uint32_t view_number;
  uint32_t quality;
  uint32_t impression_type;
  uint32_t width;
  uint32_t height;
  const uint8_t* image;             // the view's image data, inside the record
} qvmx_fid_view_params;

// One identification candidate.
typedef struct qvmx_candidate {
  uint32_t reserved;                // neither set nor read by the module
  uint32_t fmd_index;               // gallery index, from 0
  uint32_t view_index;              // view within that template
} qvmx_candidate;

// Record readers. None is given the record length.
QVMX_API int32_t QVMX_CALL qvmx_get_fid_record_params(uint32_t format, const uint8_t* record,
                                                      qvmx_fid_record_params* params);
QVMX_API int32_t QVMX_CALL qvmx_get_fmd_record_params(uint32_t format, const uint8_t* record,
                                                      qvmx_fmd_record_params* params);
// Byte offset of a view from the record's first byte; 0 means the view cannot be located.
QVMX_API uint32_t QVMX_CALL qvmx_get_fid_view_offset(uint32_t format, const uint8_t* record, uint32_t view);
QVMX_API uint32_t QVMX_CALL qvmx_get_fmd_view_offset(uint32_t format, const uint8_t* record, uint32_t view);
QVMX_API int32_t QVMX_CALL qvmx_get_fid_view_params(const uint8_t* view, qvmx_fid_view_params* params);
QVMX_API int32_t QVMX_CALL qvmx_get_fmd_view_params(const uint8_t* view, qvmx_fmd_view_params* params);

// Extraction, comparison, identification. The five raw-image values are width, height,
// resolution (pixels per inch), finger position and impression type.
QVMX_API int32_t QVMX_CALL qvmx_select_engine(void* reserved, uint32_t engine);
QVMX_API int32_t QVMX_CALL qvmx_create_fmd_from_raw(uint8_t* image, uint32_t length, uint32_t width,
                                                    uint32_t height, uint32_t resolution,
                                                    uint32_t finger_position, uint32_t impression_type,
                                                    uint32_t fmd_format, uint8_t* buffer, uint32_t* size);
QVMX_API int32_t QVMX_CALL qvmx_create_fmd_from_fid(uint32_t fid_format, const uint8_t* fid, uint32_t length,
                                                    uint32_t fmd_format, uint8_t* buffer, uint32_t* size);
QVMX_API int32_t QVMX_CALL qvmx_compare(uint32_t format1, const uint8_t* fmd1, uint32_t length1, uint32_t view1,
                                        uint32_t format2, const uint8_t* fmd2, uint32_t length2, uint32_t view2,
                                        uint32_t* result);
// count: in, the capacity of candidates; out, the number of candidates found.
QVMX_API int32_t QVMX_CALL qvmx_identify(uint32_t probe_format, const uint8_t* probe, uint32_t probe_length,
                                         uint32_t probe_view, uint32_t gallery_format, uint32_t gallery_count,
                                         const uint8_t* const* gallery, const uint32_t* gallery_lengths,
                                         uint32_t parameter, uint32_t* count, qvmx_candidate* candidates);

// Import and conversion (two-call buffer protocol: null buffer and size 0 ask for the size).
QVMX_API int32_t QVMX_CALL qvmx_fmd_convert(uint32_t source_format, const uint8_t* fmd, uint32_t length,
                                            uint32_t requested_format, uint8_t* buffer, uint32_t* size);
QVMX_API int32_t QVMX_CALL qvmx_qv_fid_convert(const uint8_t* image, uint32_t length, uint32_t requested_format,
                                               uint32_t conversion1, uint32_t conversion2, uint8_t* buffer,
                                               uint32_t* size);
QVMX_API int32_t QVMX_CALL qvmx_raw_convert(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height,
                                            uint32_t resolution, uint32_t finger_position,
                                            uint32_t impression_type, uint32_t requested_format,
                                            uint32_t conversion1, uint32_t conversion2, uint8_t* buffer,
                                            uint32_t* size);

// Enrollment.
QVMX_API int32_t QVMX_CALL qvmx_start_enrollment(uint32_t argument);
QVMX_API int32_t QVMX_CALL qvmx_add_to_enrollment(uint32_t format, const uint8_t* fmd, uint32_t length,
                                                  uint32_t view);
QVMX_API int32_t QVMX_CALL qvmx_create_enrollment_fmd(uint8_t* buffer, uint32_t* size);
QVMX_API int32_t QVMX_CALL qvmx_finish_enrollment(void);

// Compression; the output of the last compress or expand call is fetched with
// qvmx_get_processed_data.
QVMX_API int32_t QVMX_CALL qvmx_start_compression(void);
QVMX_API int32_t QVMX_CALL qvmx_finish_compression(void);
QVMX_API int32_t QVMX_CALL qvmx_set_wsq_bitrate(uint32_t value1, uint32_t value2);
QVMX_API int32_t QVMX_CALL qvmx_set_wsq_size(uint32_t value1, uint32_t value2);
QVMX_API int32_t QVMX_CALL qvmx_compress_fid(uint32_t format, const uint8_t* fid, uint32_t length, uint32_t option);
QVMX_API int32_t QVMX_CALL qvmx_expand_fid(uint32_t format, const uint8_t* fid, uint32_t length, uint32_t option);
QVMX_API int32_t QVMX_CALL qvmx_compress_raw(const uint8_t* image, uint32_t length, uint32_t width, uint32_t height,
                                             uint32_t resolution, uint32_t finger_position,
                                             uint32_t impression_type);
QVMX_API int32_t QVMX_CALL qvmx_expand_raw(const uint8_t* image, uint32_t length, uint32_t option, uint32_t* width,
                                           uint32_t* height, uint32_t* resolution, uint32_t* bpp);
QVMX_API int32_t QVMX_CALL qvmx_get_processed_data(uint8_t* buffer, uint32_t* size);

// Quality, 1 (best) to 5.
QVMX_API int32_t QVMX_CALL qvmx_quality_nfiq_from_fid(uint32_t format, const uint8_t* fid, uint32_t length,
                                                      uint32_t view, uint32_t reserved, uint32_t* score);
QVMX_API int32_t QVMX_CALL qvmx_quality_nfiq_from_raw(const uint8_t* image, uint32_t length, uint32_t width,
                                                      uint32_t height, uint32_t resolution,
                                                      uint32_t finger_position, uint32_t impression_type,
                                                      uint32_t* score);

#ifdef __cplusplus
}
#endif

#endif
