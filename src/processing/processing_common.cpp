#include "processing/processing_common.h"

namespace qv {

namespace {
// Constant-initialised, with nothing to destroy: safe to take from any native at any time
// the module is loaded.
std::mutex g_processing_state;
}  // namespace

std::mutex& ProcessingStateLock() { return g_processing_state; }

}  // namespace qv
