// fingersynth: synthetic fingerprint images from the kit's generator.
//
//   fingersynth --finger N --impression K [--width W] [--height H] [--format raw|pgm]
//               [--reference] --out FILE
//   fingersynth --gallery DIR --fingers N [--impressions K] [--first F] [--width W]
//               [--height H] [--format raw|pgm] [--reference]
//
// One image: FILE gets width * height grey bytes (raw) or a binary PGM. Gallery: DIR (which
// must exist) gets finger_<f>_<k>.raw (or .pgm) for fingers F .. F+N-1 and impressions
// 0 .. K-1. --reference renders without pose change, noise or pressure change.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fingersynth.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: fingersynth --finger N --impression K [--width W] [--height H] [--format raw|pgm]\n"
          "                   [--reference] --out FILE\n"
          "       fingersynth --gallery DIR --fingers N [--impressions K] [--first F] [--width W]\n"
          "                   [--height H] [--format raw|pgm] [--reference]\n");
  return 2;
}

bool ParseU64(const char* s, unsigned long long max, unsigned long long* out) {
  if (!s || !*s || *s == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(s, &end, 0);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

bool Write(const std::string& path, const std::vector<uint8_t>& pixels, unsigned w, unsigned h, bool pgm) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "fingersynth: cannot create %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  bool ok = true;
  if (pgm) ok = fprintf(f, "P5\n%u %u\n255\n", w, h) > 0;
  ok = ok && fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
  ok = (fclose(f) == 0) && ok;
  if (!ok) fprintf(stderr, "fingersynth: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long finger = 0, impression = 0, width = 320, height = 400, fingers = 0, impressions = 1,
                     first = 0;
  bool have_finger = false, pgm = false, reference = false;
  std::string out, gallery;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (a == "--reference") {
      reference = true;
      continue;
    }
    if (!v) return Usage();
    if (a == "--finger") ok = ParseU64(v, ~0ull, &finger), have_finger = true;
    else if (a == "--impression") ok = ParseU64(v, ~0ull, &impression);
    else if (a == "--width") ok = ParseU64(v, fingersynth::kMaxSide, &width) && width > 0;
    else if (a == "--height") ok = ParseU64(v, fingersynth::kMaxSide, &height) && height > 0;
    else if (a == "--fingers") ok = ParseU64(v, 1000000, &fingers);
    else if (a == "--impressions") ok = ParseU64(v, 1000, &impressions);
    else if (a == "--first") ok = ParseU64(v, ~0ull >> 1, &first);
    else if (a == "--out") out = v;
    else if (a == "--gallery") gallery = v;
    else if (a == "--format") {
      ok = !strcmp(v, "raw") || !strcmp(v, "pgm");
      pgm = !strcmp(v, "pgm");
    } else return Usage();
    if (!ok) {
      fprintf(stderr, "fingersynth: bad value for %s: %s\n", a.c_str(), v);
      return 2;
    }
    ++i;
  }
  fingersynth::Options opt = reference ? fingersynth::Options::Reference() : fingersynth::Options();
  unsigned w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
  if (!gallery.empty()) {
    if (!out.empty() || have_finger || fingers == 0) return Usage();
    for (unsigned long long f = first; f < first + fingers; ++f) {
      for (unsigned long long k = 0; k < impressions; ++k) {
        char name[96];
        snprintf(name, sizeof name, "/finger_%05llu_%02llu.%s", f, k, pgm ? "pgm" : "raw");
        if (!Write(gallery + name, fingersynth::Generate(f, k, w, h, opt), w, h, pgm)) return 1;
      }
    }
    return 0;
  }
  if (out.empty() || !have_finger) return Usage();
  return Write(out, fingersynth::Generate(finger, impression, w, h, opt), w, h, pgm) ? 0 : 1;
}
