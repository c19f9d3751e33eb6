/*
 * Turns a parsed trace into a timeline in one pass over its records. Date and time records move
 * one clock shared by all threads; every record is stamped with it, and those of other types are
 * filed in their thread's lane. Each lane has a stack of open scopes: enter records push, leave
 * records pop, and error records count against the top. Whatever remains on the stacks after the
 * last record is the calls still open.
 */
#include "trc3_timeline.h"

#include <stdio.h>

#include <unordered_map>

namespace trc3 {

namespace {

constexpr int64_t kDay = 86400000;

// Reads exactly `digits` decimal digits at text[pos].
bool Digits(std::string_view text, size_t pos, size_t digits, int* out) {
  if (pos > text.size() || digits > text.size() - pos) return false;
  int v = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// Days from 1 January 2000 to the given date of the proleptic Gregorian calendar.
int64_t DaysFrom2000(int year, int month, int day) {
  // Years are counted from March, so the leap day comes last and month lengths follow one formula.
  // 1 January 2000 gives y = 1999, era 4, yoe 399, doy 306 and doe 146037; 4 * 146097 + 146037 -
  // 730425 = 0.
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = y / 400;  // years here are never negative
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + doe - 730425;  // 730425: 0000-03-01 to 2000-01-01
}

// The inverse of DaysFrom2000, also for days before 2000.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
  const int64_t z = days + 730425;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// The status code at the start of an error record's payload ("%d %s").
bool ParseCode(std::string_view text, int32_t* code) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t v = 0;
  size_t digits = 0;
  // Eleven digits cannot overflow v. A longer number stops the loop at its twelfth digit, which is
  // not a space, and so is refused below.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 11) {
    v = v * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  if (digits == 0 || (i < text.size() && text[i] != ' ')) return false;
  // The sign is applied before the range check so that -2147483648 is accepted.
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *code = static_cast<int32_t>(v);
  return true;
}

}  // namespace

bool ParseDate(std::string_view text, int64_t* day) {
  int mm, dd, yy;
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  if (!Digits(text, 0, 2, &mm) || !Digits(text, 3, 2, &dd) || !Digits(text, 6, 2, &yy)) return false;
  if (mm < 1 || mm > 12 || dd < 1 || dd > 31) return false;
  *day = DaysFrom2000(2000 + yy, mm, dd);
  return true;
}

bool ParseTime(std::string_view text, int64_t* ms) {
  int h, m, s, f;
  if (text.size() != 12 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
  if (!Digits(text, 0, 2, &h) || !Digits(text, 3, 2, &m) || !Digits(text, 6, 2, &s) || !Digits(text, 9, 3, &f)) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  *ms = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 1000 + f;
  return true;
}

std::string FormatTimeOfDay(Millis at) {
  if (at == kNoTime) return "--:--:--.---";
  int64_t tod = at % kDay;
  // The remainder of a negative time is negative: -1 becomes 86399999, printed as 23:59:59.999.
  if (tod < 0) tod += kDay;
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", static_cast<int>(tod / 3600000), static_cast<int>(tod / 60000 % 60),
           static_cast<int>(tod / 1000 % 60), static_cast<int>(tod % 1000));
  return buf;
}

std::string FormatClock(Millis at) {
  if (at == kNoTime) return "--/--/-- --:--:--.---";
  int64_t days = at / kDay;
  // Division rounds toward zero, but the day must round down to agree with FormatTimeOfDay: -1
  // belongs to day -1, 12/31/99.
  if (at % kDay < 0) --days;
  int y, m, d;
  CivilFromDays(days, &y, &m, &d);
  char buf[32];
  snprintf(buf, sizeof buf, "%02d/%02d/%02d ", m, d, ((y % 100) + 100) % 100);
  return buf + FormatTimeOfDay(at);
}

Millis Scope::Duration() const {
  if (open() || start == kNoTime || end == kNoTime) return -1;
  return end > start ? end - start : 0;
}

Timeline BuildTimeline(const Trace& trace) {
  Timeline tl;
  const size_t count = trace.records.size();
  tl.at.resize(count, kNoTime);
  std::unordered_map<uint32_t, size_t> lane_of;
  std::vector<std::vector<size_t>> open;  // per lane: the open scopes, innermost last
  // Until a date record is read, times fall on 1 January 2000.
  int64_t day = 0;
  Millis now = kNoTime;
  // Most records follow one of the same thread: remember the last look-up.
  uint32_t last_thread = 0;
  size_t last_lane = kNone;
  for (size_t i = 0; i < count; ++i) {
    const Record& r = trace.records[i];
    if (r.type == kDate) {
      int64_t d;
      // A time record always follows (the writer writes both when the date moved on).
      if (ParseDate(r.payload, &d)) day = d;
    } else if (r.type == kTime) {
      int64_t tod;
      if (ParseTime(r.payload, &tod)) {
        Millis t = day * kDay + tod;
        // A step back is counted but still followed, so later records get the earlier time and
        // tl.last is the latest read, not the largest.
        if (now != kNoTime && t < now) ++tl.clock_went_back;
        now = t;
        if (tl.first == kNoTime) tl.first = now;
        tl.last = now;
      }
    }
    // A time record gets its own time; a date record gets the time before it, since a new day
    // takes effect only with the next time record.
    tl.at[i] = now;

    size_t li = last_lane;
    // The kNone test is needed for the first record: last_thread starts at 0, which could also be
    // a real thread number.
    if (li == kNone || r.thread != last_thread) {
      auto it = lane_of.find(r.thread);
      if (it == lane_of.end()) {
        // Lanes and stacks grow together, so one index serves both.
        it = lane_of.emplace(r.thread, tl.lanes.size()).first;
        tl.lanes.emplace_back();
        tl.lanes.back().thread = r.thread;
        open.emplace_back();
      }
      li = it->second;
      last_thread = r.thread;
      last_lane = li;
    }
    // Skipped only after the lane look-up, so a thread with nothing but date and time records
    // still has a lane, an empty one.
    if (r.type == kDate || r.type == kTime) continue;
    Lane& lane = tl.lanes[li];
    std::vector<size_t>& stack = open[li];
    const size_t pos = lane.records.size();
    lane.records.push_back(i);
    switch (r.type) {
      case kEnter: {
        Scope s;
        s.thread = r.thread;
        s.name = r.payload;
        s.enter = i;
        s.start = now;
        s.depth = static_cast<int>(stack.size());
        // Parent and depth are read before the push. For A entered and then B inside it, B gets
        // depth 1 and parent A, and max_depth becomes 2.
        s.parent = stack.empty() ? kNone : stack.back();
        s.lane = li;
        s.lane_first = pos;
        const size_t si = tl.scopes.size();
        tl.scopes.push_back(s);
        lane.scopes.push_back(si);
        stack.push_back(si);
        if (static_cast<int>(stack.size()) > lane.max_depth) lane.max_depth = static_cast<int>(stack.size());
        break;
      }
      case kLeave:
        if (stack.empty()) {
          ++lane.unmatched_leaves;
        } else {
          // A leave record closes the innermost open scope of its thread; its payload is not
          // compared with the scope's name.
          Scope& s = tl.scopes[stack.back()];
          stack.pop_back();
          s.leave = i;
          s.end = now;
          s.lane_last = pos;
        }
        break;
      case kError: {
        ErrorMark e;
        e.record = i;
        e.scope = stack.empty() ? kNone : stack.back();
        e.lane_pos = pos;
        e.has_code = ParseCode(r.payload, &e.code);
        // Only the innermost scope is charged; its parents' counts do not include the error.
        if (e.scope != kNone) ++tl.scopes[e.scope].errors;
        lane.errors.push_back(tl.errors.size());
        tl.errors.push_back(e);
        break;
      }
      default: break;
    }
  }
  for (size_t li = 0; li < tl.lanes.size(); ++li) {
    // Open scopes extend to the lane's last record, while leave and end stay unset. The 0 is for
    // lanes without records, whose stacks are empty too.
    const size_t end = tl.lanes[li].records.empty() ? 0 : tl.lanes[li].records.size() - 1;
    for (size_t si : open[li]) tl.scopes[si].lane_last = end;
    tl.open_scopes += open[li].size();
  }
  return tl;
}

}  // namespace trc3
