#include "trace/trace.h"

#include <string.h>

namespace QVTraceNS {

CTraceScope::CTraceScope(const char* name) : level_(0) {
  memset(name_, 0, sizeof name_);
  if (name != nullptr) strncpy(name_, name, sizeof name_ - 1);
}

CTraceScope::~CTraceScope() {}

void CTraceScope::Message(const char*, ...) {}

void CTraceScope::Error(const char*, int32_t) {}

}  // namespace QVTraceNS
