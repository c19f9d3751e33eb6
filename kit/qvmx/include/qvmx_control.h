// Test control of the stand-in processing library: qvmx_ctl_reset, qvmx_ctl_script,
// qvmx_ctl_record, qvmx_ctl_call_count, qvmx_ctl_call_arg, qvmx_ctl_call_digest, qvmx_ctl_call_blob,
// qvmx_ctl_checksum (see kit_control_api.h; inputs are recorded by size and checksum only), and
// qvmx_ctl_identify_threads, the identification search's thread count.
#ifndef QVMX_CONTROL_H
#define QVMX_CONTROL_H
#include "kit/qvmx_api.h"
#define KIT_CTL(n) qvmx_ctl_##n
#define KIT_CTL_API QVMX_API
#include "kit_control_api.h"
#undef KIT_CTL
#undef KIT_CTL_API

#ifdef __cplusplus
extern "C" {
#endif
// Every later qvmx_identify searches its gallery on exactly `threads` threads (one per gallery
// entry at most); 0 gives the choice back to the library (the machine's cores, fewer for a
// small gallery). Returns the previous setting.
QVMX_API uint32_t qvmx_ctl_identify_threads(uint32_t threads);
#ifdef __cplusplus
}
#endif
#endif
