/*
 * Builds the HTML report of a trace by joining strings and sets the pieces into a page template.
 * HtmlPage collects one string per template mark from the builders for header, notes, tables and
 * timeline data, then Fill puts them in place in a single pass. The builders follow indexes from
 * the summary to scopes and from scopes and errors to records, so trace, timeline and summary must
 * belong together. Text for the page body is escaped as it goes into a cell or line, while text
 * for the timeline data goes through JsonString.
 */
#include "trc3_html.h"

#include <stdio.h>

#include <initializer_list>
#include <unordered_map>

#include "trc3_page.h"

namespace trc3 {

namespace {

void AppendInt(std::string* out, int64_t v) {
  // The longest int64_t, -9223372036854775808, has 20 characters, so it fits with its terminator
  // and n is the full length.
  char buf[24];
  int n = snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  out->append(buf, static_cast<size_t>(n));
}

// Numbers as the next items of a JSON array that the caller opened: a comma before each but
// the array's first.
void AppendInts(std::string* out, std::initializer_list<int64_t> values) {
  for (int64_t v : values) {
    // The last character written tells whether the array is still empty, so out must already hold
    // the opening bracket. After "[" the values 5 and 7 give "[5,7", and a later call with 9 gives
    // "[5,7,9".
    if (out->back() != '[') *out += ',';
    AppendInt(out, v);
  }
}

// Milliseconds after the first time of the file (0 for records before any time record).
int64_t Rel(const Timeline& tl, Millis t) { return t == kNoTime || tl.first == kNoTime ? 0 : t - tl.first; }

// Escapes its argument, so callers pass plain text and not markup.
std::string Cell(std::string_view text) { return "<td>" + HtmlEscape(text) + "</td>"; }
std::string Num(int64_t v) { return "<td class=\"n\">" + std::to_string(v) + "</td>"; }

// Joins plain text such as "5 ×2, (no code) ×1" and escapes it once as a whole; a row without
// errors gets a dash. The byte escapes are the UTF-8 forms of the multiplication sign and the en
// dash.
std::string ErrorsCell(const SummaryRow& r) {
  std::string out;
  for (const auto& [code, n] : r.errors) {
    if (!out.empty()) out += ", ";
    out += FormatStatus(code) + " \xC3\x97" + std::to_string(n);
  }
  if (r.errors_without_code) out += (out.empty() ? "" : ", ") + std::string("(no code) \xC3\x97") + std::to_string(r.errors_without_code);
  return "<td>" + HtmlEscape(out.empty() ? "\xE2\x80\x93" : out) + "</td>";
}

void LatencyRow(std::string* out, const SummaryRow& r, bool with_thread) {
  *out += "<tr>";
  // The thread cell must appear exactly when LatencyTable writes its thread heading, or the
  // columns shift.
  if (with_thread) *out += Num(r.thread);
  *out += Cell(r.native) + Num(static_cast<int64_t>(r.calls)) + Num(static_cast<int64_t>(r.open)) +
          Num(static_cast<int64_t>(r.latency.count));
  // Without a timed call the percentiles have no meaning, so four dashes fill their columns and
  // the error cell stays under its heading.
  if (r.latency.count) {
    *out += Num(r.latency.median) + Num(r.latency.p90) + Num(r.latency.p99) + Num(r.latency.max);
  } else {
    *out += "<td class=\"n\">\xE2\x80\x93</td><td class=\"n\">\xE2\x80\x93</td><td class=\"n\">\xE2\x80\x93</td><td class=\"n\">\xE2\x80\x93</td>";
  }
  *out += ErrorsCell(r) + "</tr>\n";
}

std::string LatencyTable(const std::vector<SummaryRow>& rows, bool with_thread, const char* id) {
  // The id goes into the attribute unescaped, so it has to be a plain literal like those Tables
  // passes.
  std::string out = std::string("<table class=\"latency\" id=\"") + id + "\"><thead><tr>";
  if (with_thread) out += "<th>thread</th>";
  out += "<th>native</th><th>calls</th><th>open</th><th>timed</th><th>median ms</th><th>p90 ms</th><th>p99 ms</th>"
         "<th>max ms</th><th>errors by status</th></tr></thead><tbody>\n";
  for (const SummaryRow& r : rows) LatencyRow(&out, r, with_thread);
  return out + "</tbody></table>\n";
}

std::string Tables(const Trace& trace, const Timeline& tl, const Summary& sum) {
  std::string out = "<h2>Latency from enter to leave</h2>\n<p class=\"note\">Milliseconds on the writer's clock, "
                    "1 ms resolution; percentiles are nearest-rank; open calls are not timed.</p>\n";
  out += LatencyTable(sum.by_native, false, "by-native");
  out += "<details><summary>By thread</summary>\n" + LatencyTable(sum.by_thread, true, "by-thread") + "</details>\n";
  out += "<h2>Open at the end of the file</h2>\n";
  if (sum.open.empty()) {
    out += "<p>None: every call was left.</p>\n";
  } else {
    out += "<table id=\"open-calls\"><thead><tr><th>thread</th><th>native</th><th>entered</th><th>open for ms</th>"
           "<th>inside</th><th>offset</th></tr></thead><tbody>\n";
    for (const OpenCall& c : sum.open) {
      // c.scope is an index into tl.scopes, and s.enter below is an index into trace.records,
      // which gives the file offset of the enter record.
      const Scope& s = tl.scopes[c.scope];
      // A negative open_for means the time is not known and shows as "?"; a call with no parent
      // gets an empty "inside" cell.
      out += "<tr>" + Num(s.thread) + Cell(s.name) + Cell(FormatClock(s.start)) +
             (c.open_for < 0 ? Cell("?") : Num(c.open_for)) + Cell(s.parent == kNone ? "" : tl.scopes[s.parent].name) +
             Num(static_cast<int64_t>(trace.records[s.enter].offset)) + "</tr>\n";
    }
    out += "</tbody></table>\n";
  }
  // Capping at the number of errors keeps the subtraction in the loop below from wrapping. With 50
  // errors the loop runs over 30 to 49, in list order; with 3 it shows those 3.
  const size_t shown = tl.errors.size() < 20 ? tl.errors.size() : 20;
  out += "<h2>Last " + std::to_string(shown) + " of " + std::to_string(tl.errors.size()) + " errors</h2>\n";
  if (shown) {
    out += "<table id=\"last-errors\"><thead><tr><th>time</th><th>thread</th><th>in</th><th>record</th></tr></thead><tbody>\n";
    for (size_t k = tl.errors.size() - shown; k < tl.errors.size(); ++k) {
      const ErrorMark& e = tl.errors[k];
      const Record& r = trace.records[e.record];
      out += "<tr>" + Cell(FormatClock(tl.at[e.record])) + Num(r.thread) +
             Cell(e.scope == kNone ? "(no call)" : tl.scopes[e.scope].name) + Cell(r.payload) + "</tr>\n";
    }
    out += "</tbody></table>\n";
  }
  return out;
}

// The conditions are independent, so several paragraphs can appear together; with none of them the
// result is empty and the mark vanishes from the page.
std::string Notes(const Trace& trace, const Timeline& tl) {
  std::string out;
  if (trace.truncated)
    out += "<p class=\"warn\">The file ends inside a record or header at offset " + std::to_string(trace.truncated_at) +
           ": the " + std::to_string(trace.records.size()) + " records before it are shown (a process may still be writing it).</p>\n";
  if (trace.damaged)
    out += "<p class=\"warn\">Unreadable bytes at offset " + std::to_string(trace.damaged_at) + ": reading stopped there.</p>\n";
  if (tl.clock_went_back)
    out += "<p class=\"warn\">The local clock went back " + std::to_string(tl.clock_went_back) +
           " times (clock set, or records of several processes interleaved).</p>\n";
  return out;
}

// The header lines, the machine and module lines first.
std::string HeaderBlock(const Trace& trace) {
  if (trace.headers.empty()) return "<p class=\"note\">No header in this file (it was continued, or cut at the front).</p>\n";
  std::string out;
  for (size_t h = 0; h < trace.headers.size(); ++h) {
    const Header& hd = trace.headers[h];
    out += "<div class=\"hdr\" data-offset=\"" + std::to_string(hd.offset) + "\">";
    // The offset is shown as text only when there are several headers to tell apart; the
    // data-offset attribute is there in either case.
    if (trace.headers.size() > 1) out += "<div class=\"hdr-at\">header at offset " + std::to_string(hd.offset) + "</div>";
    for (const std::string& line : hd.lines) {
      std::string_view l = line;
      // rfind with position 0 tests the start of the line only, so the same words further along do
      // not count. Lines keep their file order; a match just adds the class "key".
      const bool key = l.rfind("Machine name:", 0) == 0 || l.rfind("Compiled:", 0) == 0 || l.rfind("FileVersion:", 0) == 0 ||
                       l.rfind("OS:", 0) == 0;
      out += std::string("<div class=\"") + (key ? "hl key" : "hl") + "\">" + HtmlEscape(line) + "</div>";
    }
    out += "</div>\n";
  }
  return out;
}

// Writes the timeline as one JSON object. Bars, records and errors are flat arrays without keys,
// with 7, 4 and 3 items per entry, so a change to the number or order of items changes the format
// for whatever reads it.
std::string Data(const Trace& trace, const Timeline& tl) {
  std::string j;
  j.reserve(trace.records.size() * 24 + 1024);
  std::unordered_map<std::string_view, size_t> name_index;
  std::vector<std::string_view> names;
  // Each distinct name is stored once and bars refer to it by position. emplace does nothing for a
  // known name, so scopes Open, Read, Open give names [Open, Read] and indexes 0, 1, 0. The views
  // point at the names in tl, which must stay unchanged meanwhile.
  for (const Scope& s : tl.scopes)
    if (name_index.emplace(s.name, names.size()).second) names.push_back(s.name);
  j += "{\"t0\":";
  // t0 is the one absolute time; the others go through Rel. With a first time of 1000, a scope
  // that starts at 1250 is written as 250.
  AppendInt(&j, tl.first == kNoTime ? 0 : tl.first);
  j += ",\"t1\":";
  AppendInt(&j, Rel(tl, tl.last));
  j += ",\"names\":[";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) j += ',';
    j += JsonString(names[i]);
  }
  j += "],\"lanes\":[";
  for (size_t li = 0; li < tl.lanes.size(); ++li) {
    const Lane& lane = tl.lanes[li];
    if (li) j += ',';
    j += "{\"thread\":";
    AppendInt(&j, lane.thread);
    j += ",\"depth\":";
    AppendInt(&j, lane.max_depth);
    // Bars: start, end (-1 while open), depth, name, errors, first and last record (in recs).
    j += ",\"bars\":[";
    for (size_t si : lane.scopes) {
      const Scope& s = tl.scopes[si];
      // An open scope has no end to convert, so -1 marks it. A call still open that began 250 ms
      // in at depth 1 starts with 250,-1,1.
      AppendInts(&j, {Rel(tl, s.start), s.open() ? -1 : Rel(tl, s.end), s.depth, static_cast<int64_t>(name_index[s.name]),
                      s.errors, static_cast<int64_t>(s.lane_first), static_cast<int64_t>(s.lane_last)});
    }
    j += ']';
    // Records: time, type, file offset, text.
    j += ",\"recs\":[";
    for (size_t ri : lane.records) {
      const Record& r = trace.records[ri];
      // The type is written between quotes without JsonString, so a quote, backslash or control
      // byte that would break the JSON string becomes "?".
      const char type = r.type == '"' || r.type == '\\' || static_cast<unsigned char>(r.type) < 0x20 ? '?' : r.type;
      // Passing the time alone through AppendInts gets the comma between records; the other three
      // items add their own.
      AppendInts(&j, {Rel(tl, tl.at[ri])});
      j += ",\"";
      j += type;
      j += "\",";
      AppendInt(&j, static_cast<int64_t>(r.offset));
      j += ',';
      j += JsonString(r.payload);
    }
    j += ']';
    // Errors: time, depth (that of the scope they are in), position in recs.
    j += ",\"errors\":[";
    for (size_t ei : lane.errors) {
      const ErrorMark& e = tl.errors[ei];
      // An error outside any call has no scope to look up and is placed at depth 0.
      AppendInts(&j, {Rel(tl, tl.at[e.record]), e.scope == kNone ? 0 : tl.scopes[e.scope].depth,
                      static_cast<int64_t>(e.lane_pos)});
    }
    j += ']';
    j += "}";
  }
  j += "]}";
  return j;
}

// The page template with each mark "@NAME@" replaced; the replacements are not searched.
std::string Fill(std::string_view page, const std::unordered_map<std::string_view, std::string>& values) {
  std::string out;
  out.reserve(page.size() + 4096);
  size_t i = 0;
  while (i < page.size()) {
    const size_t at = page.find('@', i);
    if (at == std::string_view::npos) break;
    size_t end = at + 1;
    while (end < page.size() && page[end] >= 'A' && page[end] <= 'Z') ++end;
    // A mark is capital letters between two "@" signs. In "a@TITLE@b" at is 1 and end is 7, so the
    // name is the 5 characters from 2. The bounds test comes first because the letters may run to
    // the end of the page.
    auto it = end < page.size() && page[end] == '@' ? values.find(page.substr(at + 1, end - at - 1)) : values.end();
    if (it == values.end()) {
      // Not a known mark: copy up to and including this "@" and search on right after it, so the
      // next "@" can still open a real mark.
      out.append(page.data() + i, at + 1 - i);
      i = at + 1;
    } else {
      out.append(page.data() + i, at - i);
      out += it->second;
      // Continues behind the closing "@" in the page, not in the inserted text, so a payload that
      // contains "@DATA@" stays as it is.
      i = end + 1;
    }
  }
  // The rest after the last "@", or the whole page if it has none.
  out.append(page.data() + i, page.size() - i);
  return out;
}

}  // namespace

// The keys of values must match the names between the "@" signs in the template; a mark without a
// key here stays in the page as text.
std::string HtmlPage(const Trace& trace, const Timeline& tl, const Summary& sum, std::string_view title) {
  std::unordered_map<std::string_view, std::string> values;
  values["STYLE"] = kPageCss;
  values["SCRIPT"] = kPageJs;
  values["TITLE"] = HtmlEscape(title);
  values["EXTENT"] = HtmlEscape(FormatClock(tl.first) + " to " + FormatClock(tl.last) + ", " +
                                std::to_string(trace.records.size()) + " records, " + std::to_string(tl.lanes.size()) +
                                " threads, " + std::to_string(tl.scopes.size()) + " calls, " + std::to_string(tl.errors.size()) +
                                " errors");
  values["HEADER"] = HeaderBlock(trace);
  values["NOTES"] = Notes(trace, tl);
  values["TABLES"] = Tables(trace, tl, sum);
  values["LANES"] = std::to_string(tl.lanes.size());
  values["BARS"] = std::to_string(tl.scopes.size());
  // Not passed through HtmlEscape, since this is JSON and not body text.
  values["DATA"] = Data(trace, tl);
  return Fill(kPageHtml, values);
}

}  // namespace trc3
