// The trace file reader (trc3_reader, used by trc3dump and the tests) on any bytes. What it
// reads must be what a file holds: records inside the bytes, in order, each deciphered so
// that enciphering it again and writing the parsed headers and records back gives a file
// that reads the same. A file cut short reads as the records that end before the cut, and
// the per-thread view accounts for every record. The timeline rebuilt from it has one scope per
// enter record, nesting as the per-thread view counts it, and the summary accounts for every
// scope and error; every payload survives the page's JSON escape.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "mini_json.h"
#include "trc3_reader.h"
#include "trc3_summary.h"
#include "trc3_text.h"
#include "trc3_timeline.h"

namespace {

void CheckSameRecords(const std::vector<trc3::Record>& a, const std::vector<trc3::Record>& b, size_t count) {
  QV_FUZZ_CHECK(a.size() >= count && b.size() >= count);
  for (size_t i = 0; i < count; ++i) {
    QV_FUZZ_CHECK(a[i].thread == b[i].thread && a[i].type == b[i].type && a[i].payload == b[i].payload);
    QV_FUZZ_CHECK(a[i].date == b[i].date && a[i].time == b[i].time);
  }
}

void CheckThreads(const trc3::Trace& t) {
  size_t total = 0;
  for (const trc3::ThreadView& v : trc3::ByThread(t)) {
    const size_t counted = v.enters + v.leaves + v.messages + v.errors + v.stamps + v.continuations;
    QV_FUZZ_CHECK(counted == v.events.size());
    total += counted;
    QV_FUZZ_CHECK(v.open_at_end >= 0 && v.open_at_end <= v.max_depth);
    QV_FUZZ_CHECK(static_cast<size_t>(v.open_at_end) == v.enters - (v.leaves - v.unmatched_leaves));
    for (const trc3::Event& e : v.events) QV_FUZZ_CHECK(e.depth >= 0 && e.record->thread == v.thread);
  }
  QV_FUZZ_CHECK(total == t.records.size());
}

void CheckTimeline(const trc3::Trace& t) {
  const trc3::Timeline tl = trc3::BuildTimeline(t);
  const std::vector<trc3::ThreadView> views = trc3::ByThread(t);
  QV_FUZZ_CHECK(tl.lanes.size() == views.size() && tl.at.size() == t.records.size());
  size_t enters = 0, errors = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const trc3::Lane& lane = tl.lanes[i];
    QV_FUZZ_CHECK(lane.thread == views[i].thread && lane.scopes.size() == views[i].enters);
    QV_FUZZ_CHECK(lane.max_depth == views[i].max_depth && lane.unmatched_leaves == views[i].unmatched_leaves);
    QV_FUZZ_CHECK(lane.errors.size() == views[i].errors);
    enters += views[i].enters;
    errors += views[i].errors;
  }
  QV_FUZZ_CHECK(tl.scopes.size() == enters && tl.errors.size() == errors);
  size_t open = 0;
  for (const trc3::Scope& s : tl.scopes) {
    QV_FUZZ_CHECK(t.records[s.enter].type == trc3::kEnter && s.name == t.records[s.enter].payload);
    QV_FUZZ_CHECK(s.open() || (s.leave > s.enter && t.records[s.leave].type == trc3::kLeave));
    QV_FUZZ_CHECK(s.parent == trc3::kNone ? s.depth == 0 : tl.scopes[s.parent].depth == s.depth - 1);
    QV_FUZZ_CHECK(s.lane_first <= s.lane_last && s.lane_last < tl.lanes[s.lane].records.size());
    QV_FUZZ_CHECK(s.Duration() >= -1);
    open += s.open();
  }
  QV_FUZZ_CHECK(open == tl.open_scopes);
  const trc3::Summary sum = trc3::Summarise(tl);
  size_t calls = 0, thread_calls = 0, counted_errors = sum.errors_outside_scopes;
  for (const trc3::SummaryRow& r : sum.by_native) {
    calls += r.calls;
    counted_errors += r.errors_without_code;
    for (const auto& e : r.errors) counted_errors += e.second;
    QV_FUZZ_CHECK(r.latency.count <= r.calls - r.open);
    QV_FUZZ_CHECK(r.latency.count == 0 || (r.latency.median <= r.latency.p90 && r.latency.p90 <= r.latency.p99 &&
                                           r.latency.p99 <= r.latency.max));
  }
  for (const trc3::SummaryRow& r : sum.by_thread) thread_calls += r.calls;
  QV_FUZZ_CHECK(calls == tl.scopes.size() && thread_calls == calls && counted_errors == tl.errors.size());
  QV_FUZZ_CHECK(sum.open.size() == tl.open_scopes);
}

// The page's JSON escape of every payload reads back, strictly, as the payload in UTF-8.
void CheckEscapes(const trc3::Trace& t) {
  for (const trc3::Record& r : t.records) {
    const std::string json = trc3::JsonString(r.payload);
    QV_FUZZ_CHECK(json.find('<') == std::string::npos);
    qvtest::Json back;
    size_t at = 0;
    QV_FUZZ_CHECK(qvtest::JsonReader::Read(json, &back, &at) && back.kind == qvtest::Json::kString);
    QV_FUZZ_CHECK(back.text == trc3::ToUtf8(r.payload));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const trc3::Key key = QVTraceNS::DefaultTraceKey();
  const trc3::Trace t = trc3::Parse(data, size, key);

  size_t last_end = 0;
  for (const trc3::Record& r : t.records) {
    QV_FUZZ_CHECK(r.offset >= last_end && r.offset + 7 + r.payload.size() <= size);
    last_end = r.offset + 7 + r.payload.size();
    // The 7 bytes before the payload are the record's own head.
    QV_FUZZ_CHECK(static_cast<char>(data[r.offset + 4]) == r.type);
    std::string again = r.payload;
    if (!again.empty()) QVTraceNS::EncipherPayload(key, reinterpret_cast<uint8_t*>(&again[0]), again.size());
    QV_FUZZ_CHECK(memcmp(again.data(), data + r.offset + 7, again.size()) == 0);
  }
  QV_FUZZ_CHECK(!t.truncated || t.truncated_at <= size);
  QV_FUZZ_CHECK(!t.damaged || t.damaged_at < size);
  CheckThreads(t);
  CheckTimeline(t);
  CheckEscapes(t);

  // Written back: each header and record where it stood, with CR LF line ends.
  std::vector<std::pair<size_t, std::string>> pieces;
  for (const trc3::Header& h : t.headers) {
    // Every line with its line end, except the last line of a header cut short when it is
    // "." (cut before its newline, it closes nothing).
    std::string text;
    for (size_t i = 0; i < h.lines.size(); ++i) {
      const bool cut_close = !h.complete && i + 1 == h.lines.size() && h.lines[i] == ".";
      text += h.lines[i] + (cut_close ? "" : "\r\n");
    }
    if (h.complete) text += ".\r\n";
    pieces.emplace_back(h.offset, text);
  }
  for (const trc3::Record& r : t.records)
    pieces.emplace_back(r.offset, std::string(reinterpret_cast<const char*>(data + r.offset), 7 + r.payload.size()));
  std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string file;
  for (const auto& p : pieces) file += p.second;
  const trc3::Trace back = trc3::Parse(reinterpret_cast<const uint8_t*>(file.data()), file.size(), key);
  QV_FUZZ_CHECK(back.records.size() == t.records.size() && back.headers.size() == t.headers.size());
  CheckSameRecords(t.records, back.records, t.records.size());
  for (size_t i = 0; i < t.headers.size(); ++i) {
    QV_FUZZ_CHECK(back.headers[i].lines == t.headers[i].lines && back.headers[i].complete == t.headers[i].complete);
  }

  // Cut short: the records that end before the cut, and no others.
  if (size > 1) {
    const size_t cut = size * data[size - 1] / 256;
    const trc3::Trace prefix = trc3::Parse(data, cut, key);
    size_t whole = 0;
    while (whole < t.records.size() && t.records[whole].offset + 7 + t.records[whole].payload.size() <= cut) ++whole;
    QV_FUZZ_CHECK(prefix.records.size() == whole);
    CheckSameRecords(t.records, prefix.records, whole);
  }
  return 0;
}
