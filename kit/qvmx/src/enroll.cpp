// Enrollment: one process-wide enrollment in progress, guarded by a mutex.
//
// qvmx_start_enrollment(n) asks for n templates (0: 3; at most kMaxTemplates); starting
// again before qvmx_finish_enrollment is QVMX_E_STATE. qvmx_add_to_enrollment takes one view
// of a template (at most kMaxTemplates in all; it needs kMinMinutiae minutiae).
// qvmx_create_enrollment_fmd answers QVMX_E_MORE_TEMPLATES until n were added, then builds
// the enrollment template (two-call protocol):
//  - the base is the added view most like all the others (highest sum of scores);
//  - every other view that aligns with the base (score at least kAlignScore) is moved into
//    the base's pixel frame by the matcher's motion;
//  - minutiae of all aligned views are clustered (12 px, 30 degrees, one per view per
//    cluster); clusters seen in at least two views are kept, averaged, the best supported
//    first, at most kMaxMinutiaePerView;
//  - with fewer than kMinMinutiae such clusters the base view's minutiae are used as they are.
// The record has the format of the first added template, the base's header values and one
// view (the base view's position, number, impression type and quality); extended data is
// not carried over. qvmx_finish_enrollment forgets everything (also when nothing was started).
#include <math.h>
#include <string.h>

#include <algorithm>
#include <mutex>

#include "kit_control.h"
#include "templates.h"

using kit::A;

namespace qvmx {
namespace {

constexpr uint32_t kDefaultTemplates = 3;
constexpr uint32_t kMaxTemplates = 10;
constexpr uint32_t kAlignScore = 250;  // about 1 impostor in 1,250 scores this much (FVC2002 sets)
constexpr float kPi = 3.14159265358979f;

struct Added {
  FmdRecord record;  // header values and the one view added
  MatchView match;
};

struct Enrollment {
  std::mutex mu;
  bool started = false;
  uint32_t required = 0;
  std::vector<Added> added;
  std::vector<uint8_t> result;  // built once per set of added views
};

Enrollment& State() {
  static Enrollment* e = new Enrollment();  // never destroyed: calls may come during exit
  return *e;
}

struct Cluster {
  double x = 0, y = 0, c = 0, s = 0, quality = 0;
  int support = 0;
  uint8_t type = kOther;
  size_t last_view = SIZE_MAX;
};

int32_t Combine(const std::vector<Added>& added, std::vector<uint8_t>* out) {
  const size_t n = added.size();
  MatchScratch scratch;
  size_t base = 0;
  uint64_t best = 0;
  for (size_t i = 0; i < n; ++i) {
    uint64_t sum = 0;
    for (size_t j = 0; j < n; ++j)
      if (i != j) sum += Score(added[i].match, added[j].match, nullptr, &scratch);
    if (sum > best) best = sum, base = i;
  }
  const FmdRecord& br = added[base].record;
  const MatchView& bm = added[base].match;
  std::vector<Cluster> clusters;
  for (const Minutia& m : br.views[0].minutiae) {
    Cluster c;
    double a = static_cast<double>(m.angle) * 2 * kPi / kAngleUnits;
    c.x = m.x, c.y = m.y, c.c = cos(a), c.s = sin(a), c.quality = m.quality, c.support = 1, c.type = m.type;
    c.last_view = base;
    clusters.push_back(c);
  }
  for (size_t j = 0; j < n; ++j) {
    if (j == base) continue;
    Alignment al;
    if (Score(bm, added[j].match, &al, &scratch) < kAlignScore) continue;
    const float ca = cosf(al.angle), sa = sinf(al.angle);
    const FmdRecord& jr = added[j].record;
    const MatchView& jm = added[j].match;
    for (const Minutia& m : jr.views[0].minutiae) {
      // Into the base frame: j's centred 500-ppi point, moved, then the base's pixels.
      float qx = m.x * jm.sx - jm.cx, qy = m.y * jm.sy - jm.cy;
      float mx = ca * qx - sa * qy + al.tx, my = sa * qx + ca * qy + al.ty;
      double x = (mx + bm.cx) / bm.sx, y = (my + bm.cy) / bm.sy;
      // Record angles turn the other way from image angles, so the motion subtracts.
      double a = static_cast<double>(m.angle) * 2 * kPi / kAngleUnits - al.angle;
      if (x < 0 || y < 0 || (br.width && x > br.width - 1) || (br.height && y > br.height - 1)) continue;
      Cluster* hit = nullptr;
      double hit_d = 12 * 12;
      for (Cluster& c : clusters) {
        if (c.last_view == j) continue;
        double dx = c.x / c.support - x, dy = c.y / c.support - y, d = dx * dx + dy * dy;
        double da = fabs(remainder(atan2(c.s, c.c) - a, 2 * kPi));
        if (d < hit_d && da < 30 * kPi / 180) hit = &c, hit_d = d;
      }
      if (!hit) {
        clusters.emplace_back();
        hit = &clusters.back();
      }
      hit->x += x, hit->y += y, hit->c += cos(a), hit->s += sin(a), hit->quality += m.quality;
      if (hit->support++ == 0) hit->type = m.type;
      hit->last_view = j;
    }
  }
  std::vector<Cluster> kept;
  for (const Cluster& c : clusters)
    if (c.support >= 2) kept.push_back(c);
  std::stable_sort(kept.begin(), kept.end(), [](const Cluster& a, const Cluster& b) { return a.support > b.support; });
  if (kept.size() > kMaxMinutiaePerView) kept.resize(kMaxMinutiaePerView);

  FmdRecord r = br;
  r.format = added[0].record.format;
  if (r.format != QVMX_FMD_ANSI_378) r.cbeff_id = 0;
  FmdView& v = r.views[0];
  v.ext.clear();
  if (kept.size() >= kMinMinutiae) {
    v.minutiae.clear();
    for (const Cluster& c : kept) {
      Minutia m;
      double x = c.x / c.support, y = c.y / c.support;
      m.x = static_cast<uint16_t>(std::max(0L, lround(x)));
      m.y = static_cast<uint16_t>(std::max(0L, lround(y)));
      if (r.width && m.x >= r.width) m.x = r.width - 1;
      if (r.height && m.y >= r.height) m.y = r.height - 1;
      double a = atan2(c.s, c.c);
      if (a < 0) a += 2 * kPi;
      m.angle = static_cast<uint16_t>(static_cast<uint32_t>(lround(a / (2 * kPi) * kAngleUnits)) % kAngleUnits);
      m.type = c.type;
      m.quality = static_cast<uint8_t>(std::min(100L, lround(c.quality / c.support)));
      v.minutiae.push_back(m);
    }
    std::sort(v.minutiae.begin(), v.minutiae.end(),
              [](const Minutia& a, const Minutia& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  }
  return WriteFmd(r, out);
}

}  // namespace
}  // namespace qvmx

using namespace qvmx;

extern "C" {

QVMX_API int32_t QVMX_CALL qvmx_start_enrollment(uint32_t argument) {
  kit::Call call("qvmx_start_enrollment", {A(argument)});
  int32_t st;
  if (call.Scripted(&st)) return st;
  Enrollment& e = State();
  {
    std::lock_guard<std::mutex> lock(e.mu);
    if (e.started) {
      st = QVMX_E_STATE;
    } else if (argument > kMaxTemplates) {
      st = QVMX_E_INVALID_PARAMETER;
    } else {
      e.started = true;
      e.required = argument ? argument : kDefaultTemplates;
      e.added.clear();
      e.result.clear();
      st = QVMX_OK;
    }
  }
  return call.After(st);
}

QVMX_API int32_t QVMX_CALL qvmx_add_to_enrollment(uint32_t format, const uint8_t* fmd, uint32_t length, uint32_t view) {
  kit::Call call("qvmx_add_to_enrollment", {A(format), A(fmd), A(length), A(view)});
  call.Digest(fmd, fmd ? length : 0);
  int32_t st;
  if (call.Scripted(&st)) return st;
  Enrollment& e = State();
  std::lock_guard<std::mutex> lock(e.mu);
  Added a;
  if (!e.started) {
    st = QVMX_E_STATE;
  } else if (!IsFmdFormat(format)) {
    st = QVMX_E_NOT_SUPPORTED;
  } else if (!fmd) {
    st = QVMX_E_INVALID_PARAMETER;
  } else if ((st = ParseFmd(format, fmd, length, &a.record)) != QVMX_OK) {
    // st says why
  } else if (view >= a.record.views.size()) {
    st = QVMX_E_NO_VIEW;
  } else if (a.record.views[view].minutiae.size() < kMinMinutiae) {
    st = QVMX_E_NO_MINUTIAE;
  } else if (e.added.size() >= kMaxTemplates) {
    st = QVMX_E_STATE;
  } else {
    FmdView keep = std::move(a.record.views[view]);
    a.record.views.assign(1, std::move(keep));
    PrepareView(a.record, 0, &a.match);
    e.added.push_back(std::move(a));
    e.result.clear();
    st = QVMX_OK;
  }
  return call.After(st);
}

QVMX_API int32_t QVMX_CALL qvmx_create_enrollment_fmd(uint8_t* buffer, uint32_t* size) {
  kit::Call call("qvmx_create_enrollment_fmd", {A(buffer), A(size), A(size ? *size : 0)});
  int32_t st;
  if (call.Scripted(&st, size)) return st;
  Enrollment& e = State();
  {
    std::lock_guard<std::mutex> lock(e.mu);
    if (!e.started) {
      st = QVMX_E_STATE;
    } else if (!size) {
      st = QVMX_E_INVALID_PARAMETER;
    } else if (e.added.size() < e.required) {
      st = QVMX_E_MORE_TEMPLATES;
    } else if (e.result.empty() && (st = Combine(e.added, &e.result)) != QVMX_OK) {
      e.result.clear();
    } else {
      uint32_t need = static_cast<uint32_t>(e.result.size());
      if (!buffer || *size < need) {
        *size = need;
        st = QVMX_MORE_DATA;
      } else {
        memcpy(buffer, e.result.data(), need);
        *size = need;
        st = QVMX_OK;
      }
    }
  }
  return call.After(st, size);
}

QVMX_API int32_t QVMX_CALL qvmx_finish_enrollment(void) {
  kit::Call call("qvmx_finish_enrollment", {});
  int32_t st;
  if (call.Scripted(&st)) return st;
  Enrollment& e = State();
  {
    std::lock_guard<std::mutex> lock(e.mu);
    e.started = false;
    e.required = 0;
    e.added.clear();
    e.result.clear();
  }
  return call.After(QVMX_OK);
}

}  // extern "C"
