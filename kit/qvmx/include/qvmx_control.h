// Test control of the stand-in processing library: qvmx_ctl_reset, qvmx_ctl_script,
// qvmx_ctl_call_count, qvmx_ctl_call_arg, qvmx_ctl_call_blob (see kit_control_api.h).
#ifndef QVMX_CONTROL_H
#define QVMX_CONTROL_H
#include "kit/qvmx_api.h"
#define KIT_CTL(n) qvmx_ctl_##n
#define KIT_CTL_API QVMX_API
#include "kit_control_api.h"
#undef KIT_CTL
#undef KIT_CTL_API
#endif
