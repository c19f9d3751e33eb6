// The values every test suite compares against, taken from the headers that define them:
// the module's statuses (src/bridge/status.h), the kit's record format codes and reader
// statuses (include/kit), the stand-ins' own statuses (kit/qvmx/include/qvmx_kit.h,
// kit/fprint/include/qvfprint_kit.h). A suite
// brings them into its namespace with `using namespace qvconst;`; none spells them again.
#ifndef QV_TESTS_COMMON_QV_CONSTANTS_H
#define QV_TESTS_COMMON_QV_CONSTANTS_H

#include <stdint.h>

#include "bridge/status.h"
#include "kit/qvmx_api.h"
#include "qvfpdd_kit.h"
#include "qvfprint_kit.h"
#include "qvmx_kit.h"

namespace qvconst {

// What every native answers.
constexpr int32_t kOk = qv::kOk;
constexpr int32_t kNoMemory = qv::kNoMemory;
constexpr int32_t kMoreData = qv::kMoreData;
constexpr int32_t kRefused = qv::kRefused;
constexpr int32_t kBadImageRecord = qv::kBadImageRecord;
constexpr int32_t kBadTemplateRecord = qv::kBadTemplateRecord;
constexpr int32_t kNotLoaded = qv::kNotLoaded;
static_assert(kMoreData == QVMX_MORE_DATA && kMoreData == QVFPDD_MORE_DATA,
              "the module passes the libraries' more-data status on as its own");

// Record formats, as a Java caller passes them.
constexpr int32_t kAnsi378 = static_cast<int32_t>(QVMX_FMD_ANSI_378);
constexpr int32_t kIso19794_2 = static_cast<int32_t>(QVMX_FMD_ISO_19794_2);
constexpr int32_t kAnsi381 = static_cast<int32_t>(QVMX_FID_ANSI_381);
constexpr int32_t kIso19794_4 = static_cast<int32_t>(QVMX_FID_ISO_19794_4);

// The processing stand-in's own statuses, passed through by the natives.
constexpr int32_t kMxInvalid = QVMX_E_INVALID_PARAMETER;
constexpr int32_t kMxNotSupported = QVMX_E_NOT_SUPPORTED;
constexpr int32_t kMxBadRecord = QVMX_E_BAD_RECORD;
constexpr int32_t kMxNoView = QVMX_E_NO_VIEW;
constexpr int32_t kMxState = QVMX_E_STATE;
constexpr int32_t kMxNoMinutiae = QVMX_E_NO_MINUTIAE;
constexpr int32_t kMxMoreTemplates = QVMX_E_MORE_TEMPLATES;

// The reader stand-in's own statuses, passed through by the natives.
constexpr int32_t kFpNotInitialized = QVFPDD_E_NOT_INITIALIZED;
constexpr int32_t kFpInvalid = QVFPDD_E_INVALID_PARAMETER;
constexpr int32_t kFpNoDevice = QVFPDD_E_NO_DEVICE;
constexpr int32_t kFpInvalidHandle = QVFPDD_E_INVALID_HANDLE;
constexpr int32_t kFpBusy = QVFPDD_E_BUSY;
constexpr int32_t kFpNotSupported = QVFPDD_E_NOT_SUPPORTED;
constexpr int32_t kFpNotStreaming = QVFPDD_E_NOT_STREAMING;

// The libfprint reader library's own statuses (kit/fprint/include/qvfprint_kit.h).
constexpr int32_t kFprintRetry = QVFPRINT_E_RETRY;
constexpr int32_t kFprintRetryTooShort = QVFPRINT_E_RETRY_TOO_SHORT;
constexpr int32_t kFprintRetryCenter = QVFPRINT_E_RETRY_CENTER;
constexpr int32_t kFprintRetryRemove = QVFPRINT_E_RETRY_REMOVE;
constexpr int32_t kFprintRemoved = QVFPRINT_E_REMOVED;
constexpr int32_t kFprintDevice = QVFPRINT_E_DEVICE;
constexpr int32_t kFprintTimeout = QVFPRINT_E_TIMEOUT;

// Capture result words (the first int holder).
constexpr int32_t kResultGood = QVFPDD_RESULT_GOOD;
constexpr int32_t kResultCanceled = QVFPDD_RESULT_CANCELED;
constexpr int32_t kResultNoFinger = QVFPDD_RESULT_NO_FINGER;

// The capture wait that never times out, as the Java int it is passed as.
constexpr int32_t kWaitForever = static_cast<int32_t>(QVFPDD_WAIT_FOREVER);

}  // namespace qvconst

#endif
