/*
 * Turns the scopes and errors of a timeline into latency and error tables and prints them as text.
 * Summarise fills one table over the whole file and one with a group of rows per lane, using Rows
 * to find or create a row and to gather durations until Finish turns them into percentiles; it
 * then lists the calls still open. PrintSummary relies on the order Summarise leaves: the rows of
 * a thread lie together, in the order of the lanes.
 */
#include "trc3_summary.h"

#include <algorithm>
#include <unordered_map>

namespace trc3 {

namespace {

// Index of the nearest-rank p-th percentile among n values.
size_t Rank(size_t n, size_t p) { return (p * n + 99) / 100 - 1; }

// Rows of one table, found by native; Begin starts a group (one thread's rows) whose rows
// are sorted by name when it finishes.
class Rows {
 public:
  // The vector belongs to the caller, who may also change rows through the positions Of returns,
  // but must not add or remove any during a group.
  explicit Rows(std::vector<SummaryRow>* rows) : rows_(rows) {}

  // Earlier groups stay in the table untouched; clearing the index makes a name seen in the last
  // group get a new row in this one.
  void Begin() {
    first_ = rows_->size();
    index_.clear();
    durations_.clear();
  }

  // Returns a position in the whole table, not in the group, and it holds only until Finish sorts.
  // The index keeps a view of native, so the text behind it must live until the next Begin.
  size_t Of(std::string_view native, uint32_t thread) {
    auto it = index_.find(native);
    if (it != index_.end()) return it->second;
    index_.emplace(native, rows_->size());
    durations_.emplace_back();
    rows_->emplace_back();
    rows_->back().native = native;
    rows_->back().thread = thread;
    return rows_->size() - 1;
  }

  void Add(size_t row, const Scope& s) {
    SummaryRow& r = (*rows_)[row];
    ++r.calls;
    if (s.open()) ++r.open;
    const Millis d = s.Duration();
    // A negative duration is no measurement and is left out, so the timed count can be lower than
    // calls. durations_ counts from the start of the group, hence the subtraction.
    if (d >= 0) durations_[row - first_].push_back(d);
  }

  void Finish() {
    // Latencies come before the sort, because durations_ is in order of creation and would no
    // longer match the sorted rows.
    for (size_t i = first_; i < rows_->size(); ++i) (*rows_)[i].latency = LatencyOf(&durations_[i - first_]);
    std::sort(rows_->begin() + static_cast<std::ptrdiff_t>(first_), rows_->end(),
              [](const SummaryRow& a, const SummaryRow& b) { return a.native < b.native; });
  }

 private:
  std::vector<SummaryRow>* rows_;
  size_t first_ = 0;
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<std::vector<Millis>> durations_;
};

// Errors without a code are kept apart, so they cannot be mistaken for a status of 0.
void CountError(SummaryRow* row, const ErrorMark& e) {
  if (e.has_code) ++row->errors[e.code];
  else ++row->errors_without_code;
}

// Gives for example "5 x2, (no code) x1", or "-" for a row without errors, so the last column is
// not blank.
std::string ErrorsText(const SummaryRow& r) {
  std::string out;
  for (const auto& [code, n] : r.errors) {
    if (!out.empty()) out += ", ";
    out += FormatStatus(code) + " x" + std::to_string(n);
  }
  if (r.errors_without_code) {
    if (!out.empty()) out += ", ";
    out += "(no code) x" + std::to_string(r.errors_without_code);
  }
  return out.empty() ? "-" : out;
}

std::string Ms(Millis v) { return std::to_string(v); }

void PrintRows(FILE* out, const std::vector<SummaryRow>& rows, size_t first, size_t last, int width, const char* indent) {
  for (size_t i = first; i < last; ++i) {
    const SummaryRow& r = rows[i];
    const Latency& l = r.latency;
    // Escaped before padding, so the column width applies to the characters really printed.
    const std::string name = Printable(r.native);
    if (l.count) {
      fprintf(out, "%s%-*s %7zu %5zu %7zu %8s %8s %8s %8s  %s\n", indent, width, name.c_str(), r.calls, r.open, l.count,
              Ms(l.median).c_str(), Ms(l.p90).c_str(), Ms(l.p99).c_str(), Ms(l.max).c_str(), ErrorsText(r).c_str());
    } else {
      fprintf(out, "%s%-*s %7zu %5zu %7zu %8s %8s %8s %8s  %s\n", indent, width, name.c_str(), r.calls, r.open, l.count, "-", "-",
              "-", "-", ErrorsText(r).c_str());
    }
  }
}

// The field widths here must stay equal to those in PrintRows, or headings and numbers drift
// apart.
void PrintColumns(FILE* out, int width, const char* indent, const char* what) {
  fprintf(out, "%s%-*s %7s %5s %7s %8s %8s %8s %8s  %s\n", indent, width, what, "calls", "open", "timed", "median", "p90", "p99",
          "max", "errors by status");
}

}  // namespace

// Reorders the vector it is given. An empty one returns early, because Rank(0, p) would wrap below
// zero.
Latency LatencyOf(std::vector<Millis>* d) {
  Latency l;
  l.count = d->size();
  if (d->empty()) return l;
  const size_t n = d->size();
  auto at = [&](size_t k, size_t end) {
    std::nth_element(d->begin(), d->begin() + static_cast<std::ptrdiff_t>(k), d->begin() + static_cast<std::ptrdiff_t>(end));
    return (*d)[k];
  };
  // Each nth_element leaves the smaller values before k, so the next, lower rank looks only there.
  l.max = *std::max_element(d->begin(), d->end());
  // Rank rounds up and then counts from 0: for 10 values (990 + 99) / 100 - 1 = 9, (900 + 99) /
  // 100 - 1 = 8 and (500 + 99) / 100 - 1 = 4, the tenth, ninth and fifth smallest.
  const size_t k99 = Rank(n, 99), k90 = Rank(n, 90), k50 = Rank(n, 50);
  // The order from high to low rank is needed, as each search is confined to the part the one
  // before left in front. The + 1 keeps the previous rank in range, since ranks can be equal: with
  // one value all three are 0.
  l.p99 = at(k99, n);
  l.p90 = at(k90, k99 + 1);
  l.median = at(k50, k90 + 1);
  return l;
}

std::string FormatStatus(int32_t code) {
  char buf[24];
  // Small codes read best as decimal, larger ones as the 32-bit pattern: -5 stays "-5", while
  // -2147024891 becomes "0x80070005".
  if (code > -65536 && code < 65536) snprintf(buf, sizeof buf, "%d", code);
  else snprintf(buf, sizeof buf, "0x%08X", static_cast<uint32_t>(code));
  return buf;
}

Summary Summarise(const Timeline& tl) {
  Summary sum;
  {
    Rows rows(&sum.by_native);
    rows.Begin();
    // Thread 0 is only a filler here, since these rows cover all threads.
    for (const Scope& s : tl.scopes) rows.Add(rows.Of(s.name, 0), s);
    for (const ErrorMark& e : tl.errors) {
      if (e.scope == kNone) ++sum.errors_outside_scopes;
      else CountError(&sum.by_native[rows.Of(tl.scopes[e.scope].name, 0)], e);
    }
    rows.Finish();
  }
  {
    Rows rows(&sum.by_thread);
    for (const Lane& lane : tl.lanes) {
      // One group per lane, so a native called on two threads gets a row in each.
      rows.Begin();
      for (size_t si : lane.scopes) rows.Add(rows.Of(tl.scopes[si].name, lane.thread), tl.scopes[si]);
      for (size_t ei : lane.errors) {
        const ErrorMark& e = tl.errors[ei];
        // Errors outside a call were already counted in the first pass, so they are just skipped
        // here.
        if (e.scope != kNone) CountError(&sum.by_thread[rows.Of(tl.scopes[e.scope].name, lane.thread)], e);
      }
      rows.Finish();
    }
  }
  for (size_t i = 0; i < tl.scopes.size(); ++i) {
    const Scope& s = tl.scopes[i];
    if (!s.open()) continue;
    OpenCall c;
    c.scope = i;
    // Clamped to 0 for a call that starts after the last time, as can happen when the clock went
    // back. With either time unknown open_for keeps its initial value.
    if (s.start != kNoTime && tl.last != kNoTime) c.open_for = std::max<Millis>(0, tl.last - s.start);
    sum.open.push_back(c);
  }
  // Longest open first; the stable sort keeps calls open equally long in the order of the scopes.
  std::stable_sort(sum.open.begin(), sum.open.end(), [](const OpenCall& a, const OpenCall& b) { return a.open_for > b.open_for; });
  return sum;
}

void PrintSummary(FILE* out, const Trace& trace, const Timeline& tl, const Summary& sum, size_t last_errors) {
  fprintf(out, "==== from %s to %s", FormatClock(tl.first).c_str(), FormatClock(tl.last).c_str());
  if (tl.first != kNoTime) fprintf(out, " (%lld ms)", static_cast<long long>(tl.last - tl.first));
  fprintf(out, ": %zu records, %zu threads, %zu calls, %zu errors ====\n", trace.records.size(), tl.lanes.size(),
          tl.scopes.size(), tl.errors.size());
  if (trace.truncated)
    fprintf(out, "the file ends inside a record or header at offset %zu: the %zu records before it are read "
                 "(a process may still be writing it)\n",
            trace.truncated_at, trace.records.size());
  if (trace.damaged) fprintf(out, "unreadable bytes at offset %zu: reading stopped there\n", trace.damaged_at);
  if (tl.clock_went_back)
    fprintf(out, "the local clock went back %zu times (clock set, or processes' records interleaved): such calls count 0 ms\n",
            tl.clock_went_back);

  int width = 6;
  // Fits the longest printed name, from 6 (the length of "native") up to 40. A longer name is not
  // cut; it only pushes its own row to the right.
  for (const SummaryRow& r : sum.by_native) width = std::max(width, static_cast<int>(std::min<size_t>(Printable(r.native).size(), 40)));
  fprintf(out, "\n==== latency from enter to leave, ms (1 ms resolution) by native ====\n");
  PrintColumns(out, width, "", "native");
  PrintRows(out, sum.by_native, 0, sum.by_native.size(), width, "");
  if (sum.errors_outside_scopes) fprintf(out, "(%zu error records outside any call)\n", sum.errors_outside_scopes);

  fprintf(out, "\n==== by thread ====\n");
  size_t i = 0;
  for (const Lane& lane : tl.lanes) {
    // Takes the run of rows of this lane, starting where the last lane ended. A lane without rows
    // leaves end at i and prints only its heading line.
    size_t end = i;
    while (end < sum.by_thread.size() && sum.by_thread[end].thread == lane.thread) ++end;
    fprintf(out, "thread %u: %zu calls, %zu error records, deepest nesting %d", lane.thread, lane.scopes.size(),
            lane.errors.size(), lane.max_depth);
    if (lane.unmatched_leaves) fprintf(out, ", %zu leave records without an enter", lane.unmatched_leaves);
    fprintf(out, "\n");
    if (end > i) {
      PrintColumns(out, width, "  ", "native");
      PrintRows(out, sum.by_thread, i, end, width, "  ");
    }
    i = end;
  }

  fprintf(out, "\n==== open at the end of the file: %zu (hung, or still running while the file is written) ====\n",
          sum.open.size());
  for (const OpenCall& c : sum.open) {
    const Scope& s = tl.scopes[c.scope];
    // The offset leads back to the enter record in the file; a negative open_for prints as "?".
    fprintf(out, "thread %u  %s  entered %s  open for %s ms  (record at offset %zu", s.thread, Printable(s.name).c_str(),
            FormatClock(s.start).c_str(), c.open_for < 0 ? "?" : Ms(c.open_for).c_str(), trace.records[s.enter].offset);
    if (s.parent != kNone) fprintf(out, ", inside %s", Printable(tl.scopes[s.parent].name).c_str());
    fprintf(out, ")\n");
  }

  // Limited to the errors there are, so the start of the loop cannot wrap. With last_errors 20 and
  // 50 errors it prints 30 to 49.
  const size_t shown = std::min(last_errors, tl.errors.size());
  fprintf(out, "\n==== last %zu of %zu errors ====\n", shown, tl.errors.size());
  for (size_t k = tl.errors.size() - shown; k < tl.errors.size(); ++k) {
    const ErrorMark& e = tl.errors[k];
    const Record& r = trace.records[e.record];
    fprintf(out, "%s thread %u  in %s  %s\n", FormatClock(tl.at[e.record]).c_str(), r.thread,
            e.scope == kNone ? "(no call)" : Printable(tl.scopes[e.scope].name).c_str(), Printable(r.payload).c_str());
  }
}

}  // namespace trc3
