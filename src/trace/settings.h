// Trace settings from the tracing key, refreshed at most every 30 seconds.
//
// The settings word: 0x04 "TraceToFile" (a DWORD of exactly 1, or no DWORD at all),
// 0x08 "NewFileAlways" (not 0, or no DWORD), 0x20 "DoTrace" (not 0), 0x40 "DoProfiling"
// (not 0: no message records), 0x80 "DoLog" (not 0). Without a tracing key the word is 0.
// "Verbosity" (a DWORD taken as signed, default 0) and the component filter (the value
// names of the subkeys "Components" and "ComponentsNOT") are read again only when the word
// changes: the enter, leave and message records need the verbosity to be at least 0 and
// this component to be enabled.
#ifndef QV_TRACE_SETTINGS_H
#define QV_TRACE_SETTINGS_H

#include "pal/pal.h"
#include "trace/clock.h"
#include "trace/state.h"

namespace QVTraceNS {

// The least time between two registry reads, in milliseconds.
constexpr DWORD kRefreshInterval = 30000;

// With tick count now: reads the five switches and applies a changed word under the lock.
void ReadTraceSettings(DWORD now);

// Run first by every scope open, without the trace lock. Reads the five switches when more
// than kRefreshInterval ms have passed since the last read (measured as the difference of
// two tick counts, so the 49.7-day wrap of the counter changes nothing) or when nothing
// was read yet. Inline: with tracing off, this is all a scope does.
inline void RefreshTraceSettings() {
  const DWORD now = TraceTickCount();
  if (TraceState().RefreshDue(now, kRefreshInterval)) ReadTraceSettings(now);
}

// With the trace lock held: stores word and reads the verbosity and the component filter.
void ApplyTraceSettings(DWORD word);

// This module's file name without directory and extension (at most 255 characters), the
// name the component filter matches: "qvkovirel_jni" for qvkovirel_jni.dll,
// "libqvkovirel_jni" for libqvkovirel_jni.so. out has room for 256 characters.
void GetComponentName(WCHAR* out);

}  // namespace QVTraceNS

#endif
