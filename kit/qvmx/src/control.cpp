/*
 * Gives the shared control API the qvmx_ctl_ prefix and QVMX_API export.
 */
#include "kit/qvmx_api.h"
#define KIT_CTL(n) qvmx_ctl_##n
#define KIT_CTL_API QVMX_API
#include "kit_control_api.h"
#include "kit_control_api.inc"
