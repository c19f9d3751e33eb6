// The page of trc3dump --html read back: one self-contained file (nothing fetched from
// outside), the header's machine and module lines on top, the trace data as strict JSON with
// one lane per thread and one bar per scope, texts that cannot break out of their element,
// and the latency table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mini_json.h"
#include "trc3_file_builder.h"
#include "trc3_html.h"
#include "trc3_summary.h"
#include "trc3_timeline.h"

namespace {

using qvtest::FileBuilder;
using qvtest::Json;

const std::string kHeader =
    "trace3\r\nCompiled: Mar  7 2024 10:00:00\r\nOS: Windows7\r\nServicePack: Service Pack 1\r\nMachine name: READER01\r\n"
    "Trace Ver: 3.0.1\r\nFileVersion: 1.0.0.1\r\nNo Kovirel products found\r\ninstallation: NETWORK\r\n03/07/2024 14:05:09.045\r\n.\r\n";
// A scope name no page should take as markup, with a byte that is not UTF-8.
const std::string kNastyName = "Qv</script><b onclick=\"x\">&amp;\\\xE9";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

class TraceHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three threads: nested calls, errors, a call open at the end, a message with control bytes.
    file_.Header(kHeader).Record(10, 't', "03/07/24").Record(10, 'T', "14:05:09.045").Record(10, '>', "QvfpddInit")
        .Record(10, 'T', "14:05:09.050").Record(10, '>', "LoadQVFPDD").Record(10, 'U', "line\r\nbreak\x01").Record(10, '<', "")
        .Record(10, '<', "").Record(20, 'T', "14:05:09.100").Record(20, '>', "QvfpddCapture").Record(30, '>', kNastyName)
        .Record(30, 'E', "-5 bad </script> \xFF").Record(30, 'T', "14:05:09.180").Record(30, '<', "").Record(20, 'T', "14:05:10.000")
        .Record(20, '<', "").Record(20, '>', "QvfpddCapture").Record(20, 'T', "14:05:12.000").Record(10, '>', "QvfpddGetStatus");
    trace_ = file_.Parse();
    tl_ = trc3::BuildTimeline(trace_);
    sum_ = trc3::Summarise(tl_);
    page_ = trc3::HtmlPage(trace_, tl_, sum_, "java.qvkovirel_jni.dll.x64.1.trc3");
  }

  // The trace data: the content of the one JSON script element, parsed.
  Json Data() {
    const std::string open = "<script type=\"application/json\" id=\"trace-data\">";
    EXPECT_EQ(Count(page_, open), 1u);
    const size_t start = page_.find(open) + open.size();
    const size_t end = page_.find("</script>", start);
    Json data;
    size_t error_at = 0;
    EXPECT_TRUE(qvtest::JsonReader::Read(page_.substr(start, end - start), &data, &error_at)) << "JSON error at " << error_at;
    return data;
  }

  FileBuilder file_;
  trc3::Trace trace_;
  trc3::Timeline tl_;
  trc3::Summary sum_;
  std::string page_;
};

TEST_F(TraceHtmlTest, OneLanePerThreadAndOneBarPerScope) {
  const Json data = Data();
  const Json* lanes = data.Get("lanes");
  ASSERT_NE(lanes, nullptr);
  ASSERT_EQ(lanes->items.size(), 3u);
  const double threads[] = {10, 20, 30};
  size_t bars = 0, open = 0, errors = 0, recs = 0;
  for (size_t i = 0; i < 3; ++i) {
    const Json& lane = lanes->items[i];
    EXPECT_EQ(lane.Get("thread")->number, threads[i]);
    const auto& b = lane.Get("bars")->items;
    const size_t lane_recs = lane.Get("recs")->items.size() / 4;
    ASSERT_EQ(b.size() % 7, 0u);
    EXPECT_EQ(b.size() / 7, tl_.lanes[i].scopes.size());
    for (size_t k = 0; k < b.size(); k += 7) {
      const double start = b[k].number, end = b[k + 1].number;
      if (end < 0) ++open;
      else EXPECT_LE(start, end);
      EXPECT_LE(b[k + 5].number, b[k + 6].number);
      EXPECT_LT(b[k + 6].number, lane_recs) << "a bar's records are in its lane";
      // The first record of a bar is its enter record, with the scope's name.
      const Json& first = lane.Get("recs")->items[static_cast<size_t>(b[k + 5].number) * 4 + 1];
      EXPECT_EQ(first.text, ">");
    }
    bars += b.size() / 7;
    errors += lane.Get("errors")->items.size() / 3;
    recs += lane_recs;
  }
  EXPECT_EQ(bars, 6u);
  EXPECT_EQ(bars, tl_.scopes.size());
  EXPECT_EQ(open, 2u);
  EXPECT_EQ(errors, 1u);
  EXPECT_EQ(recs, 12u) << "every record but the date and time records";
  EXPECT_EQ(data.Get("t1")->number, 2955) << "14:05:09.045 to 14:05:12.000";
  // Bars 14:05:09.100 to 14:05:10.000 on thread 20: 55 to 955 ms after the first time.
  const auto& b20 = lanes->items[1].Get("bars")->items;
  EXPECT_EQ(b20[0].number, 55);
  EXPECT_EQ(b20[1].number, 955);
  EXPECT_EQ(b20[7 + 1].number, -1) << "open at the end";
  // The page says the same in the element the script checks itself against.
  EXPECT_NE(page_.find("data-lanes=\"3\" data-bars=\"6\""), std::string::npos);
}

TEST_F(TraceHtmlTest, TextsStayTextAndNothingComesFromOutside) {
  const Json data = Data();
  // The hostile name comes back as it was, its stray byte as Latin-1 (U+00E9).
  const std::string expected = "Qv</script><b onclick=\"x\">&amp;\\\xC3\xA9";
  bool found = false;
  for (const Json& n : data.Get("names")->items) found = found || n.text == expected;
  EXPECT_TRUE(found);
  EXPECT_EQ(Count(page_, "</script>"), 2u) << "the data's and the script's own ends only";
  EXPECT_EQ(Count(page_, "<b onclick"), 0u);
  // Control bytes of a message reach the page escaped, as the JSON string they were.
  const auto& recs = data.Get("lanes")->items[0].Get("recs")->items;
  EXPECT_EQ(recs[2 * 4 + 3].text, "line\r\nbreak\x01");
  // Nothing to fetch: no scripts, styles, fonts or images by address.
  const std::string lower = Lower(page_);
  for (const char* outside : {"http:", "https:", "<link", " src=", "@import", "url(", "@font-face", "<iframe", "<img"})
    EXPECT_EQ(Count(lower, outside), 0u) << outside;
  EXPECT_EQ(page_.compare(0, 15, "<!DOCTYPE html>"), 0);
  EXPECT_NE(page_.find("<meta charset=\"utf-8\">"), std::string::npos);
}

TEST_F(TraceHtmlTest, MachineAndModuleLinesOnTopAndTheLatencyTable) {
  const size_t timeline = page_.find("id=\"timeline-section\"");
  ASSERT_NE(timeline, std::string::npos);
  for (const char* line : {"Machine name: READER01", "Compiled: Mar  7 2024 10:00:00", "FileVersion: 1.0.0.1", "OS: Windows7"}) {
    const size_t at = page_.find(std::string("<div class=\"hl key\">") + line + "</div>");
    EXPECT_LT(at, timeline) << line;
  }
  EXPECT_LT(page_.find("<div class=\"hl\">Trace Ver: 3.0.1</div>"), timeline);
  // One row per native, in the order of the summary; figures as the summary has them.
  const size_t table = page_.find("<table class=\"latency\" id=\"by-native\">");
  ASSERT_NE(table, std::string::npos);
  const std::string body = page_.substr(table, page_.find("</table>", table) - table);
  EXPECT_EQ(Count(body, "<tr>"), 1 + sum_.by_native.size());
  EXPECT_NE(body.find("<tr><td>QvfpddCapture</td><td class=\"n\">2</td><td class=\"n\">1</td><td class=\"n\">1</td>"
                      "<td class=\"n\">900</td>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<td>Qv&lt;/script&gt;&lt;b onclick=&quot;x&quot;&gt;&amp;amp;\\\xC3\xA9</td>"), std::string::npos) << body;
  EXPECT_NE(body.find("-5 \xC3\x97" "1"), std::string::npos);
  EXPECT_NE(page_.find("<table id=\"open-calls\">"), std::string::npos);
}

// A file that two processes wrote: the second started it afresh (a header further on), a
// third continued it. Every header is shown with its offset; the continuation is a record of
// its thread's lane.
TEST(TraceHtmlFileTest, SeveralHeadersAndAContinuation) {
  FileBuilder f;
  f.Header("trace3\r\nMachine name: FIRST\r\n.\r\n").Record(1, 'T', "14:05:09.000").Record(1, '>', "QvfpddOpen");
  const size_t second = f.size();
  f.Header("trace3\r\nMachine name: SECOND\r\n.\r\n").Record(2, 'T', "14:05:09.010").Record(2, '>', "QvfpddInit")
      .Record(1, '<', "").Record(3, 'N', "03-07-2024").Record(3, 'T', "14:05:09.020").Record(3, '>', "QvfpddExit").Record(3, '<', "");
  const trc3::Trace trace = f.Parse();
  const trc3::Timeline tl = trc3::BuildTimeline(trace);
  const std::string page = trc3::HtmlPage(trace, tl, trc3::Summarise(tl), "shared.trc3");
  EXPECT_EQ(Count(page, "<div class=\"hdr\" data-offset="), 2u);
  EXPECT_NE(page.find("<div class=\"hdr-at\">header at offset " + std::to_string(second) + "</div>"), std::string::npos);
  EXPECT_LT(page.find("Machine name: FIRST"), page.find("Machine name: SECOND"));
  EXPECT_NE(page.find("data-lanes=\"3\" data-bars=\"3\""), std::string::npos);
  EXPECT_NE(page.find("\"N\"," + std::to_string(trace.records[5].offset) + ",\"03-07-2024\""), std::string::npos);
}

TEST(TraceHtmlTextTest, Escapes) {
  struct Case {
    std::string in, utf8, html, json;
  };
  const Case cases[] = {
      {"plain", "plain", "plain", "\"plain\""},
      {"a<b>&\"'", "a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;", "\"a\\u003cb\\u003e\\u0026\\\"'\""},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\""},
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\"\xC3\xA9\""},                    // already UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},  // a surrogate
      {"\xC0\xAF", "\xC3\x80\xC2\xAF", "\xC3\x80\xC2\xAF", "\"\xC3\x80\xC2\xAF\""},  // overlong
      {std::string("a\0b\\\n", 5), std::string("a\0b\\\n", 5), "a\xEF\xBF\xBD" "b\\\xEF\xBF\xBD", "\"a\\u0000b\\\\\\u000a\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trc3::ToUtf8(c.in), c.utf8) << c.in;
    EXPECT_EQ(trc3::HtmlEscape(c.in), c.html) << c.in;
    EXPECT_EQ(trc3::JsonString(c.in), c.json) << c.in;
  }
}

}  // namespace
