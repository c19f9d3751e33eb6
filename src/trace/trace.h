// Diagnostic tracing: settings from the registry, trace scopes and their records, and the
// sink that writes them (enciphered) to the trace file.
#ifndef QV_TRACE_TRACE_H
#define QV_TRACE_TRACE_H

#include <stdint.h>

// QVTraceNS, CTraceScope and the sinks' COutput, CNoOutput and CFileOutput are given names;
// the layer's own follow their form: classes with a C prefix, every method CamelCase.
namespace QVTraceNS {

// A scope opened by each reader native under its Java method's name. Opening refreshes the
// settings (at most every 30 s) and writes an enter record when tracing is on; destruction
// writes the leave record. No lock is held between trace points, so the native libraries
// never run under the trace lock.
//
// A scope whose open wrote no enter record writes no leave record either, so the records of
// a thread always nest, even when a refresh in another thread switches tracing on while
// the scope is open.
class CTraceScope {
 public:
  explicit CTraceScope(const char* name);
  // Inline: with tracing off a scope is a tick-count read and a few loads, no more.
  ~CTraceScope() {
    if (entered_) Leave();
  }
  CTraceScope(const CTraceScope&) = delete;
  CTraceScope& operator=(const CTraceScope&) = delete;

  // printf-style; "%s" takes an 8-bit string and "%c" an 8-bit character. Stored as UTF-8,
  // at most 399 bytes; a format of 400 or more characters is dropped.
  void Message(const char* format, ...);
  // Writes "<code> <text>" when code counts as an error: negative, or with the number 9 in
  // bits 16 to 28. Written whatever the verbosity and the component filter say.
  void Error(const char* text, int32_t code);

 private:
  void Enter(const char* name);
  void Leave();

  char name_[100];
  // The scope level of the trace format is 0 for every scope, so it is not kept: the gates
  // compare the verbosity with 0.
  bool entered_;
};

}  // namespace QVTraceNS

#endif
