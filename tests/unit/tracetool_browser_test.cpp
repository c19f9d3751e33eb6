// The page of trc3dump --html in a real browser: a trace of 100,000 records written to a
// file, turned into a page by the trc3dump program, opened in headless Chromium from the
// file alone (no network), its script run (it reports the lanes and bars it read and how
// many shapes it drew), and a screenshot taken and decoded to see that something was drawn:
// many colours, the timeline's bars and the error marks' red. Opened again at an address that
// names a time range and a call, it shows that range and that call's records.
//
// Chromium is the one on PATH (chromium, chromium-browser) or the program named by
// QV_CHROMIUM; without one the test is skipped with a note.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "trace_test_support.h"
#include "trc3_file_builder.h"

namespace {

using qvtest::FileBuilder;

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

std::string FindChromium() {
  if (const char* set = getenv("QV_CHROMIUM"); set != nullptr && *set) return Executable(set) ? set : "";
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string candidate = dirs.substr(start, end - start) + "/" + name;
      if (end > start && Executable(candidate)) return candidate;
      start = end + 1;
    }
  }
  return "";
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command, its output into `out_file`; the exit status.
int RunCommand(const std::string& command, const std::string& out_file) {
  const int rc = system((command + " >" + Quote(out_file) + " 2>" + Quote(out_file + ".err")).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A headless Chromium command for a local page: no network of its own, a fresh profile, and
// the sandbox only left out for root (it will not start as root with it).
std::string ChromiumCommand(const std::string& chromium, const std::string& profile, const std::string& what,
                            const std::string& page, const std::string& fragment = "") {
  std::string cmd = "timeout 120 " + Quote(chromium) +
                    " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-dev-shm-usage --hide-scrollbars"
                    " --window-size=1280,900"
                    " --virtual-time-budget=5000 --user-data-dir=" +
                    Quote(profile);
  if (geteuid() == 0) cmd += " --no-sandbox";
  return cmd + " " + what + " " + Quote("file://" + page + fragment);
}

// The status element the page's script fills in, as the serialised document has it.
std::string StatusTag(const std::string& dom) {
  const size_t status = dom.find("<output id=\"status\"");
  if (status == std::string::npos) {
    ADD_FAILURE() << "no status element in " << dom.substr(0, 2000);
    return "";
  }
  return dom.substr(status, dom.find('>', status) - status);
}

std::string Attribute(const std::string& tag, const std::string& name) {
  const size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
};

uint32_t Be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }

// An 8-bit RGB or RGBA, non-interlaced PNG, as Chromium writes screenshots.
bool DecodePng(const std::vector<uint8_t>& png, Image* img, std::string* why) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8 || memcmp(png.data(), kSignature, 8) != 0) return *why = "not a PNG", false;
  std::vector<uint8_t> idat;
  int channels = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = Be32(&png[at]);
    if (len > png.size() - at - 12) return *why = "chunk past the end", false;
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const uint8_t* body = &png[at + 8];
    if (type == "IHDR") {
      img->width = Be32(body);
      img->height = Be32(body + 4);
      if (body[8] != 8 || body[12] != 0 || (body[9] != 2 && body[9] != 6)) return *why = "not 8-bit RGB(A), non-interlaced", false;
      channels = body[9] == 2 ? 3 : 4;
    } else if (type == "IDAT") {
      idat.insert(idat.end(), body, body + len);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  if (channels == 0 || img->width == 0 || img->height == 0) return *why = "no image header", false;
  const size_t stride = size_t{img->width} * channels;
  std::vector<uint8_t> raw((stride + 1) * img->height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, idat.data(), idat.size()) != Z_OK || raw_size != raw.size())
    return *why = "image data does not inflate to its size", false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  img->pixels.resize(size_t{img->width} * img->height);
  for (uint32_t y = 0; y < img->height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    const uint8_t filter = line[0];
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= static_cast<size_t>(channels) ? cur[x - channels] : 0, b = prev[x];
      const int c = x >= static_cast<size_t>(channels) ? prev[x - channels] : 0;
      int v = line[1 + x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
          v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return *why = "unknown filter", false;
      }
      cur[x] = static_cast<uint8_t>(v);
    }
    for (uint32_t x = 0; x < img->width; ++x) {
      const uint8_t* p = &cur[size_t{x} * channels];
      img->pixels[size_t{y} * img->width + x] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    prev.swap(cur);
  }
  return true;
}

// 100,000 records: 64 threads of calls (more lanes than the page shows at once), some
// nested, some with an error, the last ones open.
FileBuilder LargeTrace() {
  FileBuilder f;
  f.Header("trace3\r\nCompiled: Mar  7 2024 10:00:00\r\nOS: UNKNOWN OS(Major:6 Minor:1)\r\nServicePack: Linux\r\n"
           "Machine name: READER01\r\nTrace Ver: 3.0.1\r\nFileVersion: UNKNOWN\r\nNo Kovirel products found\r\n"
           "installation: NETWORK\r\n03/07/2024 14:05:09.045\r\n.\r\n");
  f.Record(100, 't', "03/07/24");
  const char* natives[] = {"QvfpddCapture", "QvfpddGetStatus", "QvfpddGetParameter", "QvfpddOpen"};
  size_t records = 1;
  for (int i = 0; records < 100000; ++i) {
    const uint32_t thread = 100 + static_cast<uint32_t>(i % 64);
    const int ms = i * 3;
    char time[16];
    snprintf(time, sizeof time, "14:%02d:%02d.%03d", 5 + ms / 60000, ms / 1000 % 60, ms % 1000);
    f.Record(thread, 'T', time).Record(thread, '>', natives[i % 4]);
    records += 2;
    if (i % 5 == 0) {
      f.Record(thread, '>', "LoadQVFPDD").Record(thread, '<', "");
      records += 2;
    }
    if (i % 7 == 0) {
      f.Record(thread, 'E', "-5 the reader did not answer");
      ++records;
    }
    if (records < 99990) {
      f.Record(thread, '<', "");
      ++records;
    }
  }
  return f;
}

TEST(TraceBrowserTest, PageOfALargeTraceRendersInChromium) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH and no QV_CHROMIUM: install Debian's chromium (scripts/setup.sh)";
  qvtest::TempDir dir;
  const std::string trace = dir.File("large.trc3"), page = dir.File("large.html");
  const FileBuilder f = LargeTrace();
  ASSERT_TRUE(f.Write(trace));
  const trc3::Trace parsed = f.Parse();
  ASSERT_GE(parsed.records.size(), 100000u);
  size_t scopes = 0;
  std::set<uint32_t> threads;
  for (const trc3::Record& r : parsed.records) {
    scopes += r.type == '>';
    threads.insert(r.thread);
  }

  ASSERT_EQ(RunCommand(Quote(QV_TRC3DUMP) + " --html " + Quote(page) + " " + Quote(trace), dir.File("dump.txt")), 0);
  EXPECT_NE(qvtest::ReadText(dir.File("dump.txt")).find("wrote " + page + ": " + std::to_string(threads.size()) + " lanes, " +
                                                         std::to_string(scopes) + " bars"),
            std::string::npos);

  // The script ran: it read every lane and bar, drew the lanes in view and some shapes.
  ASSERT_EQ(RunCommand(ChromiumCommand(chromium, dir.File("profile-dom"), "--dump-dom", page), dir.File("dom.html")), 0)
      << qvtest::ReadText(dir.File("dom.html.err"));
  const std::string dom = qvtest::ReadText(dir.File("dom.html"));
  const std::string tag = StatusTag(dom);
  auto attribute = [&](const std::string& name) { return Attribute(tag, name); };
  EXPECT_EQ(attribute("data-ready"), "1") << tag;
  EXPECT_EQ(attribute("data-js-lanes"), std::to_string(threads.size())) << tag;
  EXPECT_EQ(attribute("data-js-bars"), std::to_string(scopes)) << tag;
  const long lanes_drawn = atol(attribute("data-lanes-drawn").c_str());
  EXPECT_GT(lanes_drawn, 5) << tag;
  EXPECT_LT(static_cast<size_t>(lanes_drawn), threads.size()) << "lanes scrolled out of view are not drawn";
  const long drawn = atol(attribute("data-drawn").c_str());
  EXPECT_GT(drawn, 100) << tag;
  EXPECT_LT(static_cast<size_t>(drawn), scopes) << "zoomed out, bars narrower than a pixel are drawn together";

  // A link to a range and a call: the view is that range, the records panel that call's.
  ASSERT_EQ(RunCommand(ChromiumCommand(chromium, dir.File("profile-link"), "--dump-dom", page, "#view=370,430&bar=0,3"),
                       dir.File("link.html")),
            0)
      << qvtest::ReadText(dir.File("link.html.err"));
  const std::string link = qvtest::ReadText(dir.File("link.html"));
  const std::string link_tag = StatusTag(link);
  EXPECT_EQ(Attribute(link_tag, "data-view"), "370,430") << link_tag;
  const long link_drawn = atol(Attribute(link_tag, "data-drawn").c_str());
  EXPECT_GT(link_drawn, 8) << link_tag;
  EXPECT_LT(link_drawn, drawn) << "only the bars of those 60 ms";
  // Lane 0 is thread 100's: its calls are captures, the fourth the one entered at 384 ms.
  EXPECT_NE(link.find("<h2 id=\"detail-title\">QvfpddCapture on thread 100</h2>"), std::string::npos);
  EXPECT_NE(link.find("entered 14:05:00.384"), std::string::npos);
  EXPECT_NE(link.find("enter  QvfpddCapture"), std::string::npos);

  const std::string shot = dir.File("shot.png");
  ASSERT_EQ(RunCommand(ChromiumCommand(chromium, dir.File("profile-shot"), "--screenshot=" + Quote(shot), page), dir.File("shot.txt")), 0)
      << qvtest::ReadText(dir.File("shot.txt.err"));
  Image img;
  std::string why;
  ASSERT_TRUE(DecodePng(qvtest::ReadBytes(shot), &img, &why)) << why;
  EXPECT_EQ(img.width, 1280u);
  std::map<uint32_t, size_t> colours;
  for (uint32_t p : img.pixels) ++colours[p];
  size_t background = 0, red = 0;
  for (const auto& [c, n] : colours) {
    background = std::max(background, n);
    const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    if (r > 180 && g < 90 && b < 90) red += n;  // the error marks' #d62728
  }
  EXPECT_GT(colours.size(), 50u) << "text, bars of several colours, marks";
  EXPECT_LT(background, img.pixels.size() * 9 / 10) << "at least a tenth of the page is not background";
  EXPECT_GT(red, 50u) << "error marks are drawn";
}

}  // namespace
