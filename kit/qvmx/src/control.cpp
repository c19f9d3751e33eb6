#include "qvmx_control.h"

#include "identify.h"

#define KIT_CTL(n) qvmx_ctl_##n
#define KIT_CTL_API QVMX_API
#include "kit_control_api.inc"

extern "C" QVMX_API uint32_t qvmx_ctl_identify_threads(uint32_t threads) { return qvmx::SetSearchThreads(threads); }
