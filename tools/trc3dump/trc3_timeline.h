// The trace as time: every record placed on the writer's local clock, the scopes rebuilt
// from each thread's enter and leave records (with their nesting, their errors and how long
// they took), and one lane per thread. Built from a parsed trace (trc3_reader.h) and
// pointing into it, so the Trace must outlive the Timeline.
//
// Time comes only from the date ("t", MM/DD/YY) and time ("T", hh:mm:ss.mmm) records: a
// record's time is that of the latest time record before it in the file, on the date of the
// latest date record. A trace point writes a time record just before its own record whenever
// the millisecond moved on, so within one process every record is placed to the millisecond.
#ifndef QV_TOOLS_TRC3_TIMELINE_H
#define QV_TOOLS_TRC3_TIMELINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "trc3_reader.h"

namespace trc3 {

// Milliseconds on the writer's local clock since 1 January 2000 00:00:00.000.
using Millis = int64_t;
constexpr Millis kNoTime = INT64_MIN;
constexpr size_t kNone = static_cast<size_t>(-1);

// Day number since 1 January 2000 of a date record's payload "MM/DD/YY" (years 2000-2099);
// false for anything else.
bool ParseDate(std::string_view text, int64_t* day);
// Milliseconds since midnight of a time record's payload "hh:mm:ss.mmm"; false otherwise.
bool ParseTime(std::string_view text, int64_t* ms);
// "MM/DD/YY hh:mm:ss.mmm" (or "--:--:--.---" for kNoTime).
std::string FormatClock(Millis at);
// "hh:mm:ss.mmm" only.
std::string FormatTimeOfDay(Millis at);

struct Scope {
  uint32_t thread = 0;
  std::string_view name;      // the enter record's payload
  size_t enter = 0;           // index of the enter record in Trace::records
  size_t leave = kNone;       // index of its leave record; kNone while still open at the end
  Millis start = kNoTime;     // time of the enter record
  Millis end = kNoTime;       // time of the leave record; kNoTime while open
  int depth = 0;              // 0 for a scope opened with no other open on its thread
  size_t parent = kNone;      // index of the enclosing scope in Timeline::scopes
  size_t lane = 0;            // index in Timeline::lanes
  size_t lane_first = 0;      // positions of its enter and leave records in the lane's records
  size_t lane_last = 0;       // (the last record of the lane while open)
  uint32_t errors = 0;        // error records written while it was the innermost open scope

  bool open() const { return leave == kNone; }
  // From enter to leave in ms (0 when the clock went back); -1 when open or untimed.
  Millis Duration() const;
};

struct ErrorMark {
  size_t record = 0;       // index in Trace::records
  size_t scope = kNone;    // the innermost scope open on its thread, if any
  size_t lane_pos = 0;     // its position in its lane's records
  bool has_code = false;   // the payload starts with a decimal number ("%d %s")
  int32_t code = 0;
};

struct Lane {
  uint32_t thread = 0;
  std::vector<size_t> scopes;   // indices in Timeline::scopes, in order of entering
  std::vector<size_t> records;  // its records other than date and time records, in order
  std::vector<size_t> errors;   // indices in Timeline::errors
  int max_depth = 0;            // deepest nesting (1 for scopes that never nest)
  size_t unmatched_leaves = 0;  // leave records with no open scope (their enter was not traced)
};

struct Timeline {
  std::vector<Scope> scopes;     // in order of their enter records
  std::vector<Lane> lanes;       // in order of each thread's first record
  std::vector<ErrorMark> errors; // in file order
  std::vector<Millis> at;        // the time of each record of Trace::records (kNoTime before any)
  Millis first = kNoTime;        // the first and last time the file tells
  Millis last = kNoTime;
  size_t open_scopes = 0;        // scopes still open at the end of the file
  size_t clock_went_back = 0;    // time records earlier than the one before them
};

Timeline BuildTimeline(const Trace& trace);

}  // namespace trc3

#endif
