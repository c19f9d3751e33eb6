// What the stand-in reader library adds to the reader interface: its control interface for
// tests (documented in docs/kit-qvfpdd.md). The entry points, records, statuses and
// parameters are the interface's (kit/qvfpdd_api.h), declared for direct linking in
// reader_entry_points.h.
#ifndef QVFPDD_KIT_H
#define QVFPDD_KIT_H

#include <stdint.h>

#include "kit/qvfpdd_api.h"
#include "reader_entry_points.h"

#if defined(_WIN32)
#  define QVFPDD_CTL_API __declspec(dllexport)
#else
#  define QVFPDD_CTL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Generic control (scripts and call records): qvfpdd_ctl_reset, qvfpdd_ctl_script,
// qvfpdd_ctl_call_count, qvfpdd_ctl_call_arg, qvfpdd_ctl_call_blob.
#define KIT_CTL(n) qvfpdd_ctl_##n
#define KIT_CTL_API QVFPDD_CTL_API
#include "kit_control_api.h"
#undef KIT_CTL
#undef KIT_CTL_API

// Replaces the simulated readers (and global settings) with a configuration in the text
// format of a QVFPDD_CONFIG file. Open handles are dropped. 0, or the number of the first
// line that does not parse (nothing is changed then).
QVFPDD_CTL_API int qvfpdd_ctl_configure(const char* text);
// The number of simulated readers.
QVFPDD_CTL_API int qvfpdd_ctl_reader_count(void);
// Overrides the bytes of reader i's device-information record from offset 4 on (length up
// to 1452, counted from the record's start; the size field is the caller's). 0 or -1.
QVFPDD_CTL_API int qvfpdd_ctl_set_device_record(int reader, const void* record, uint32_t length);
// Overrides reader i's capabilities record: the library then asks for `length` bytes and
// answers with these bytes from offset 4 on, whatever they claim. 0 or -1.
QVFPDD_CTL_API int qvfpdd_ctl_set_capabilities_record(int reader, const void* record, uint32_t length);
// Places a finger (impression number `impression`) on reader i; a waiting capture takes it.
QVFPDD_CTL_API int qvfpdd_ctl_place_finger(int reader, uint32_t impression);
// Blocks until at least `count` captures wait for a finger on reader i; returns how many do.
QVFPDD_CTL_API int qvfpdd_ctl_wait_for_captures(int reader, int count);

#ifdef __cplusplus
}
#endif

#endif
