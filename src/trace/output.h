// Trace sinks, and the one place trace records are written: every trace point builds its
// records (record.h) and hands them to WriteTraceRecord. The current sink is chosen once per
// loaded module, when the first record arrives, from the settings word of that moment
// (settings.h): a file sink when its DoTrace and TraceToFile bits are set ("DoTrace" a
// nonzero DWORD, "TraceToFile" 1 or not a DWORD), otherwise a discarding sink. The sink is
// held by the tracing state (state.h) and destroyed here, by its Unload and Reset.
#ifndef QV_TRACE_OUTPUT_H
#define QV_TRACE_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#include "pal/pal.h"
#include "trace/cipher.h"

namespace QVTraceNS {

class COutput {
 public:
  // Takes one record (n + 7 bytes); may encipher its payload in place.
  virtual void Write(uint8_t* record, size_t size) = 0;
  virtual ~COutput() = default;
};

class CNoOutput : public COutput {
 public:
  void Write(uint8_t*, size_t) override {}
};

// Appends records to the trace file (naming.h), opened for atomic append so that each
// record lands whole at the end even with other processes appending. A new file (or an
// empty one) gets the text header first, one that is continued gets a continuation record.
// The file is opened once, at construction; without it every record is dropped.
class CFileOutput : public COutput {
 public:
  // settings: the settings word; without its NewFileAlways bit an existing file is
  // continued, with it the file is started afresh.
  explicit CFileOutput(DWORD settings);
  ~CFileOutput() override;
  CFileOutput(const CFileOutput&) = delete;
  CFileOutput& operator=(const CFileOutput&) = delete;

  void Write(uint8_t* record, size_t size) override;

  bool HasFile() const { return file_ != INVALID_HANDLE_VALUE; }

 private:
  // Writes bytes of records; a record that a full disk cut short keeps its unwritten tail,
  // written before the next record so that the records after it stay readable.
  void Append(const uint8_t* bytes, size_t size);

  HANDLE file_;
  WCHAR name_[MAX_PATH];
  // From the registry value "TraceKey" when it holds a valid key, else the built-in key.
  CTraceKey key_;
  // The unwritten tail of the last record, when a write got only part of it out.
  uint8_t tail_[512];
  size_t tail_size_;
};

// Hands a record to the current sink, choosing the sink first when there is none. Called by
// every trace point with the trace lock held. A null record is ignored, and so is every
// record after the module's unload began.
void WriteTraceRecord(uint8_t* record, size_t size);

// With the trace lock held, just before a trace point hands over its own record: writes a
// date record when the local date differs from the last written time's, and a time record
// when the date or the time (to the millisecond) differs; then remembers the time.
void WriteTimeStamp();

// Creates the sink the settings word asks for (null only when no memory can be had).
COutput* ChooseSink(DWORD settings);

}  // namespace QVTraceNS

#endif
