// Speck and scratch replacement.
#include "outliers/speck_replacement.h"

#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_stage.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// One byte pair a fill writes: pixel p's chroma and luma.
struct PixelWrite {
  SInt32 p;
  UInt8 chroma, luma;
};

// Where a fill's bytes go: straight into the output, or, when writes is set, into a list to be written later.
// Fills read the window only, never the output, so a fill made aside and written later gives the same bytes.
struct FillSink {
  UInt8 *out = nullptr;
  std::vector<PixelWrite> *writes = nullptr;
  void Put(SInt32 p, UInt8 chroma, UInt8 luma) const {
    if (writes != nullptr) {
      writes->push_back(PixelWrite{p, chroma, luma});
    } else {
      out[2 * p] = chroma;
      out[2 * p + 1] = luma;
    }
  }
};

void FillSpatially(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt8 *inBuffer,
                   const FillSink &sink);
void FillTemporally(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                    const UInt16 *data, void *const *mv, const BZ_OuSpeck *speck, const FillSink &sink);

void ReplaceSpeck(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                  const UInt16 *data, void *const *mv, const BZ_OuSpeck &speck, const FillSink &sink) {
  if (speck.interpolateSpatially)
    FillSpatially(ouParams, &speck, inBuffers[2 * ouParams->sett->numConstPix], sink);
  else
    FillTemporally(ouParams, avPixelDiff, inBuffers, data, mv, &speck, sink);
}

// The detector can cut a speck short of the dust: under heavy grain it sees a soft rim no better than the
// grain, and beside moving content (a walker's leg over the ground) the frames either side explain the pixels
// the content covers there. The fill then takes in, up to a number of rings out, the pixels beside the speck
// that depart from the fill in the speck's own direction by more than a bar (DustRim). Under heavy grain: one
// ring, at kGrainRimBar times the grain's deviation (grain alone passes that one pixel in six, the rim of the
// faintest dust, half of 40 levels, most of the time). Beside moving content: kMovingRimRings rings, at
// kMovingRimBar levels above the grain (half the faintest dust's contrast), and no pixel departing by more than
// kMovingRimCoreShare of the speck's own mean departure: a soft rim is fainter than the dust's core, where a
// limb's piece that the detector took for a speck goes on beside it as strong as it is. A speck departing from
// its fill by less than the bar takes in nothing.
constexpr SInt32 kGrainRimRings = 1;
constexpr double kGrainRimBar = 1.0;
constexpr SInt32 kMovingRimRings = 2;
constexpr double kMovingRimBar = 20.0;
constexpr double kMovingRimCoreShare = 0.6;

// What the passes of one replacement share. Each pass takes the next speck nobody has taken, the largest
// first (a large speck's search costs the most; taken last it kept one thread busy while the others waited),
// and makes its fill aside, into the speck's own list of writes.
struct ReplaceJob {
  const BZ_OuParams *p;
  const SInt32 *avPixelDiff;
  UInt8 *const *inBuffers;
  const UInt16 *data;
  void *const *mv;
  const BZ_MvChainSteps *steps;
  std::vector<const BZ_OuSpeck *> specks;  // the specks removed, in list order
  std::vector<size_t> order;               // indexes into specks, largest first
  mutable std::vector<std::vector<PixelWrite>> writes;  // each made by the pass that took its speck
  mutable std::atomic<size_t> next{0};
};

void ReplaceBand(const void *j, SInt32, SInt32) {
  const ReplaceJob &job = *static_cast<const ReplaceJob *>(j);
  // The chains of the window followed through the steps in use on the calling thread: the same places.
  const BZ_MvChainSteps *before = BZ_MvUseChainSteps(job.steps);
  for (size_t n = job.next++; n < job.order.size(); n = job.next++) {
    const size_t i = job.order[n];
    ReplaceSpeck(job.p, job.avPixelDiff, job.inBuffers, job.data, job.mv, *job.specks[i],
                 FillSink{nullptr, &job.writes[i]});
  }
  BZ_MvUseChainSteps(before);
}

}  // namespace

void BZ_OuReplaceSpeckPixels(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                             UInt8 *outBuffer, const UInt16 *data, void *const *mv, BZ_OuSpeckLE *speckList,
                             const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || ouParams->sett == nullptr || inBuffers == nullptr || outBuffer == nullptr) return;
  long removedCount = 0, nonRemovedCount = 0;
  ReplaceJob job;
  for (BZ_OuSpeckLE *s = speckList; s != nullptr; s = s->next) {
    if (!s->speck.remove) {
      ++nonRemovedCount;
      continue;
    }
    job.specks.push_back(&s->speck);
    ++removedCount;
  }
  const FillSink direct{outBuffer, nullptr};
  if (runner == nullptr || job.specks.size() < 2 || ouParams->width <= 0) {
    for (const BZ_OuSpeck *speck : job.specks) ReplaceSpeck(ouParams, avPixelDiff, inBuffers, data, mv, *speck, direct);
  } else {
    // Each speck's fill reads the window only, so all may be made at once, on any thread, the large ones
    // first. Where specks overlap (a speck in another's hole, pieces side by side, rims) the fills write the
    // same pixels and the last in list order wins: the fills are written in list order, so the bytes are
    // those of one thread filling in list order, and no large speck's fill holds up the others.
    job.p = ouParams;
    job.avPixelDiff = avPixelDiff;
    job.inBuffers = inBuffers;
    job.data = data;
    job.mv = mv;
    job.steps = BZ_MvChainStepsOf(ouParams, mv);
    const size_t n = job.specks.size();
    job.order.resize(n);
    for (size_t i = 0; i < n; ++i) job.order[i] = i;
    std::stable_sort(job.order.begin(), job.order.end(), [&](size_t a, size_t b) {
      return job.specks[a]->rgn.numPixels > job.specks[b]->rgn.numPixels;
    });
    job.writes.resize(n);
    BZ_MvRunRows(runner, SInt32(n), ReplaceBand, &job);
    for (const std::vector<PixelWrite> &writes : job.writes)
      for (const PixelWrite &w : writes) direct.Put(w.p, w.chroma, w.luma);
  }
  std::printf("BZ_OuReplaceSpeckPixels: removedCount = %ld, nonRemovedCount = %ld\n", removedCount, nonRemovedCount);
}

void BZ_OuInterpolateSpeckSpatially(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt8 *inBuffer,
                                    UInt8 *outBuffer) {
  if (outBuffer == nullptr) return;
  FillSpatially(ouParams, speck, inBuffer, FillSink{outBuffer, nullptr});
}

void BZ_OuInterpolateSpeckTemporally(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff,
                                     UInt8 *const *inBuffers, UInt8 *outBuffer, const UInt16 *data,
                                     void *const *mv, const BZ_OuSpeck *speck) {
  if (outBuffer == nullptr) return;
  FillTemporally(ouParams, avPixelDiff, inBuffers, data, mv, speck, FillSink{outBuffer, nullptr});
}

namespace {

void FillSpatially(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt8 *inBuffer,
                   const FillSink &sink) {
  if (ouParams == nullptr || speck == nullptr || inBuffer == nullptr) return;
  const RG_Region &rgn = speck->rgn;
  if (rgn.pixels == nullptr || ouParams->width <= 0) return;
  const float c1 = float(0.1 * std::exp(-1.875));
  const float c2 = float(0.1 * double(c1) * std::exp(-1.25));
  const SInt32 width = ouParams->width;
  const SInt32 *ring = rgn.pixels + rgn.numPixels;
  // A weight depends on the squared distance alone: each is found once, on first use, and read after (a large
  // speck meets the same distances millions of times). The table reaches the largest squared distance within
  // the bounds of the speck and its ring, which the pixel-by-ring loop below outweighs.
  SInt32 top = INT32_MAX, left = INT32_MAX, bottom = INT32_MIN, right = INT32_MIN;
  for (SInt32 i = 0; i < rgn.numPixels + rgn.edgeSize1; ++i) {
    top = std::min(top, rgn.pixels[i] / width);
    left = std::min(left, rgn.pixels[i] % width);
    bottom = std::max(bottom, rgn.pixels[i] / width);
    right = std::max(right, rgn.pixels[i] % width);
  }
  if (top > bottom) return;
  const SInt64 reach = SInt64(bottom - top) * (bottom - top) + SInt64(right - left) * (right - left);
  std::vector<float> weights(size_t(reach) + 1, -1.0f);  // -1: not found yet; every weight is positive
  auto weight = [&](SInt32 d2i) {
    float &w = weights[size_t(d2i)];
    if (w < 0) {
      const float d2 = float(d2i);
      const float d = std::sqrt(d2);
      w = 25.0f * std::exp(-d2 / 2.25f) + std::exp(-d / 2.0f) + c1 * std::exp(-d / 8.0f) + c2 / d;
    }
    return w;
  };
  for (SInt32 i = 0; i < rgn.numPixels; ++i) {
    const SInt32 p = rgn.pixels[i];
    const SInt32 x0 = p % width, y0 = p / width;
    float wY = 0, wC = 0, sY = 0, sC = 0;
    for (SInt32 r = 0; r < rgn.edgeSize1; ++r) {
      const SInt32 q = ring[r];
      const SInt32 dx = std::abs(q % width - x0), dy = std::abs(q / width - y0);
      const float w = weight(dx * dx + dy * dy);
      wY += w;
      sY += w * float(inBuffer[2 * q + 1]);
      if (((q - p) & 1) == 0) {
        wC += w;
        sC += w * float(inBuffer[2 * q]);
      }
    }
    if (wY <= 0.0f) continue;  // no ring: nothing to fill from
    sink.Put(p, wC > 0.0f ? UInt8(0.5f + sC / wC) : inBuffer[2 * p], UInt8(0.5f + sY / wY));
  }
}

// How far around a speck its surroundings are matched in a neighbouring frame, and the largest mean squared
// luma difference per surrounding pixel at which that frame still shows the same content there (light grain
// stays far below it; a place the neighbour covers or uncovers does not).
constexpr SInt32 kMatchMargin = 6;
constexpr SInt32 kMaxMatchDiff = 900;

// A match of the surroundings worse than this (far above what light grain leaves) tells of things moving apart
// in them; then a side whose match right around the speck is more than kMaxSideRatio times the other's (and
// kSideNoise more) shows other content at the speck. Under heavy grain two frames' grain alone differs by more
// than that, so there the bar is that much above what the grain measured around the speck leaves (LayeredDiff).
constexpr SInt32 kMinLayeredDiff = 100;
constexpr SInt32 kMaxSideRatio = 2;
constexpr SInt32 kSideNoise = 50;

// Where a speck's content lies in one neighbouring frame: a displacement (dx, dy) in pixels and how well the
// speck's surroundings match there (mean squared luma difference, or kMaxMatchDiff + 1 for no match); and
// the part of a pixel (fx, fy, each within a half) by which the content lies beyond it, 0 when the match
// tells none.
struct SpeckMotion {
  SInt32 dx = 0, dy = 0, diff = kMaxMatchDiff + 1;
  float fx = 0, fy = 0;
};

// A displacement's part of a pixel is used from an eighth of a pixel on: below that it lies within what the
// estimate itself may be off by, and the whole displacement's pixels are taken as they are.
constexpr float kSubPixelFromPart = 0.125f;
// Levels of luma by which two frames may differ at the same content (noise, rounding).
constexpr double kSubPixelNoise = 6.0;

// The surroundings of one speck in the centre frame: the pixels of its bounds grown by kMatchMargin that lie
// in the picture and in no speck.
struct Surroundings {
  std::vector<SInt32> pixels;
  Rect reach{};  // the pixels' bounds
};

Rect PictureOf(const BZ_OuParams *p) {
  Rect picture{};
  BZ_OuParamsToPictureInBuffer(p, &picture);
  return picture;
}

// The pixels a speck's fill covers: its own and the holes it encloses that are smaller than it. Dust is
// solid: a pixel inside it that a neighbouring frame happened to explain (a chain that followed a walker's
// vector beside it) is dust too, and left alone it stays a dot of the speck's colour in the fill. A larger
// hole is picture the speck goes round.
std::vector<SInt32> FilledPixels(const RG_Region &rgn) {
  std::vector<SInt32> pixels(rgn.pixels, rgn.pixels + rgn.numPixels);
  for (const RG_RgnLE *hole = rgn.holes; hole != nullptr; hole = hole->next)
    if (hole->rgn.pixels != nullptr && hole->rgn.numPixels < rgn.numPixels)
      pixels.insert(pixels.end(), hole->rgn.pixels, hole->rgn.pixels + hole->rgn.numPixels);
  return pixels;
}

// filled: the pixels the speck's fill covers (FilledPixels), which are no surroundings either.
Surroundings SurroundingsOf(const BZ_OuParams *p, const BZ_OuSpeck &speck, const std::vector<SInt32> &filled,
                            const UInt16 *data) {
  Surroundings s;
  const Rect picture = PictureOf(p);
  const RG_Region &rgn = speck.rgn;
  const SInt32 width = p->width;
  Rect bounds = rgn.bounds;
  if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) {
    // A speck made without its bounds: they come from its pixels.
    bounds = Rect{SInt16(32767), SInt16(32767), SInt16(-32768), SInt16(-32768)};
    for (SInt32 i = 0; i < rgn.numPixels; ++i) {
      const SInt32 q = rgn.pixels[i];
      bounds.top = std::min<SInt16>(bounds.top, SInt16(q / width));
      bounds.left = std::min<SInt16>(bounds.left, SInt16(q % width));
      bounds.bottom = std::max<SInt16>(bounds.bottom, SInt16(q / width + 1));
      bounds.right = std::max<SInt16>(bounds.right, SInt16(q % width + 1));
    }
  }
  s.reach = Rect{SInt16(std::max<SInt32>(picture.top, bounds.top - kMatchMargin)),
                 SInt16(std::max<SInt32>(picture.left, bounds.left - kMatchMargin)),
                 SInt16(std::min<SInt32>(picture.bottom, bounds.bottom + kMatchMargin)),
                 SInt16(std::min<SInt32>(picture.right, bounds.right + kMatchMargin))};
  const SInt32 rw = s.reach.right - s.reach.left, rh = s.reach.bottom - s.reach.top;
  if (rw <= 0 || rh <= 0) return s;
  // The speck's own pixels and its filled holes, whether or not the flag plane tells them.
  std::vector<bool> inSpeck(size_t(rw) * size_t(rh), false);
  for (SInt32 q : filled) {
    const SInt32 y = q / width - s.reach.top, x = q % width - s.reach.left;
    if (x >= 0 && x < rw && y >= 0 && y < rh) inSpeck[size_t(y) * size_t(rw) + size_t(x)] = true;
  }
  for (SInt32 y = 0; y < rh; ++y)
    for (SInt32 x = 0; x < rw; ++x) {
      const SInt32 q = (s.reach.top + y) * width + s.reach.left + x;
      if (inSpeck[size_t(y) * size_t(rw) + size_t(x)] || (data != nullptr && (data[q] & kRG_InRegion) != 0))
        continue;
      s.pixels.push_back(q);
    }
  return s;
}

// The pixels within kNearMargin of the speck's filled pixels (in the picture and in no speck): the picture
// right around the speck. Where the surroundings hold two things that move apart (a walker over the ground),
// no one displacement matches them all, and what lies right around the speck tells which of them it lies on.
constexpr SInt32 kNearMargin = 2;

Surroundings NearSurroundingsOf(const BZ_OuParams *p, const Surroundings &around, const std::vector<SInt32> &filled,
                                const UInt16 *data) {
  Surroundings s;
  const SInt32 width = p->width;
  const Rect &r = around.reach;
  const SInt32 rw = r.right - r.left, rh = r.bottom - r.top;
  if (rw <= 0 || rh <= 0) return s;
  // 0: beyond the margin; 1: near; 2: the speck's own.
  std::vector<UInt8> mark(size_t(rw) * size_t(rh), 0);
  auto at = [&](SInt32 x, SInt32 y) -> UInt8 * {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom
               ? &mark[size_t(y - r.top) * size_t(rw) + size_t(x - r.left)]
               : nullptr;
  };
  for (SInt32 q : filled)
    for (SInt32 dy = -kNearMargin; dy <= kNearMargin; ++dy)
      for (SInt32 dx = -kNearMargin; dx <= kNearMargin; ++dx)
        if (UInt8 *m = at(q % width + dx, q / width + dy); m != nullptr && *m == 0) *m = 1;
  for (SInt32 q : filled)
    if (UInt8 *m = at(q % width, q / width); m != nullptr) *m = 2;
  Rect reach{SInt16(32767), SInt16(32767), SInt16(-32768), SInt16(-32768)};
  for (SInt32 q : around.pixels) {
    const SInt32 x = q % width, y = q / width;
    const UInt8 *m = at(x, y);
    if (m == nullptr || *m != 1 || (data != nullptr && (data[q] & kRG_InRegion) != 0)) continue;
    s.pixels.push_back(q);
    reach = Rect{SInt16(std::min<SInt32>(reach.top, y)), SInt16(std::min<SInt32>(reach.left, x)),
                 SInt16(std::max<SInt32>(reach.bottom, y + 1)), SInt16(std::max<SInt32>(reach.right, x + 1))};
  }
  s.reach = s.pixels.empty() ? around.reach : reach;
  return s;
}

// The deviation of the grain in the centre's surroundings, 0 when they hold no pixel to measure it by. It is
// measured by each pixel's departure from the mean of its left and right neighbours: for grain of deviation s
// that spreads by s * sqrt(1.5), and its median size is 0.6745 of that; the median leaves out the picture's
// edges.
double GrainDeviation(const BZ_OuParams *p, const Surroundings &s, const UInt8 *centre) {
  const Rect picture = PictureOf(p);
  const SInt32 width = p->width;
  std::vector<SInt32> departures;
  departures.reserve(s.pixels.size());
  for (SInt32 q : s.pixels) {
    const SInt32 x = q % width;
    if (x - 1 < picture.left || x + 1 >= picture.right) continue;
    departures.push_back(std::abs(2 * SInt32(centre[2 * q + 1]) - SInt32(centre[2 * q - 1]) -
                                  SInt32(centre[2 * q + 3])));
  }
  if (departures.empty()) return 0;
  const size_t middle = departures.size() / 2;
  std::nth_element(departures.begin(), departures.begin() + long(middle), departures.end());
  return double(departures[middle]) / 2.0 / (0.6745 * std::sqrt(1.5));
}

// The match of the surroundings (mean squared luma difference) above which they hold things moving apart:
// kMinLayeredDiff, under heavy grain above what two frames' grain leaves between them (GrainDeviation s: two
// frames' independent grain differ by 2 s^2).
SInt32 LayeredDiff(const BZ_OuSpeck &speck, double deviation) {
  if (!speck.underHeavyGrain || deviation <= 0) return kMinLayeredDiff;
  return kMinLayeredDiff + SInt32(2.0 * deviation * deviation);
}

// Mean squared luma difference of the surroundings between the centre frame and the neighbour displaced by
// (dx, dy); no match when the displaced surroundings leave the picture for more than half of them.
// most: the worst match the caller still takes; a displacement whose sum already tells a worse one gives most + 1
// without its other pixels (a large speck's surroundings meet hundreds of cells' vectors, most of them far off).
constexpr size_t kPixelsBetweenChecks = 256;
SInt32 MatchDiff(const BZ_OuParams *p, const Rect &picture, const Surroundings &s, const UInt8 *centre,
                 const UInt8 *neighbour, SInt32 dx, SInt32 dy, SInt32 most) {
  const SInt32 width = p->width;
  SInt64 sum = 0;
  SInt32 count = 0;
  const Rect &r = s.reach;
  if (r.left + dx >= picture.left && r.right + dx <= picture.right && r.top + dy >= picture.top &&
      r.bottom + dy <= picture.bottom) {
    // Every pixel lies within the reach, so every displaced one lies in the picture: no place to test, and no
    // division for it (a speck's search tries a dozen displacements or more over hundreds of pixels).
    const SInt32 step = dy * width + dx;
    count = SInt32(s.pixels.size());
    if (count == 0) return kMaxMatchDiff + 1;
    // sum / count > most once sum reaches (most + 1) * count, and the sum only grows.
    const SInt64 past = (SInt64(most) + 1) * count;
    for (size_t i = 0; i < s.pixels.size();) {
      const size_t end = std::min(s.pixels.size(), i + kPixelsBetweenChecks);
      for (; i < end; ++i) {
        const SInt32 q = s.pixels[i];
        const SInt32 d = SInt32(centre[2 * q + 1]) - SInt32(neighbour[2 * (q + step) + 1]);
        sum += d * d;
      }
      if (sum >= past) return most + 1;
    }
    return SInt32(sum / count);
  }
  // Fewer pixels than all may lie in the picture: a sum that reaches (most + 1) times all of them tells a worse
  // match whatever the count. Too few pixels give kMaxMatchDiff + 1, which may tie most: then no early end.
  const SInt64 past = most <= kMaxMatchDiff ? (SInt64(most) + 1) * SInt64(s.pixels.size()) : INT64_MAX;
  for (size_t i = 0; i < s.pixels.size();) {
    const size_t end = std::min(s.pixels.size(), i + kPixelsBetweenChecks);
    for (; i < end; ++i) {
      const SInt32 q = s.pixels[i];
      const SInt32 x = q % width + dx, y = q / width + dy;
      if (x < picture.left || x >= picture.right || y < picture.top || y >= picture.bottom) continue;
      const SInt32 d = SInt32(centre[2 * q + 1]) - SInt32(neighbour[2 * (q + dy * width + dx) + 1]);
      sum += d * d;
      ++count;
    }
    if (sum >= past) return most + 1;
  }
  if (count == 0 || 2 * count < SInt32(s.pixels.size())) return kMaxMatchDiff + 1;
  return SInt32(sum / count);
}

// The part of a pixel (*fx, *fy, each within a half) by which the surroundings' content lies beyond the whole
// displacement m in the neighbour, by one least-squares step on the neighbour's gradient there: the centre's
// luma against the neighbour's at m plus that part, the neighbour's luma taken as linear between pixels. It is
// exactly 0 where the whole displacement matches, and 0 where the surroundings are too flat to tell (or a
// displaced place lies on the picture's edge).
void SubPixelPart(const BZ_OuParams *p, const Rect &picture, const Surroundings &s, const UInt8 *centre,
                  const UInt8 *neighbour, const SpeckMotion &m, float *fx, float *fy) {
  *fx = *fy = 0;
  const SInt32 width = p->width;
  double gxx = 0, gxy = 0, gyy = 0, ex = 0, ey = 0;
  auto luma = [&](SInt32 x, SInt32 y) { return double(neighbour[2 * (size_t(y) * size_t(width) + size_t(x)) + 1]); };
  for (SInt32 q : s.pixels) {
    const SInt32 x = q % width + m.dx, y = q / width + m.dy;
    if (x <= picture.left || x >= picture.right - 1 || y <= picture.top || y >= picture.bottom - 1) return;
    const double gx = 0.5 * (luma(x + 1, y) - luma(x - 1, y)), gy = 0.5 * (luma(x, y + 1) - luma(x, y - 1));
    const double e = double(centre[2 * q + 1]) - luma(x, y);
    // A difference that no shift within a pixel explains (the soft rim of the speck itself, which the speck's
    // pixels leave out, or other dust) tells nothing of the part.
    if (std::fabs(e) > 0.75 * (std::fabs(gx) + std::fabs(gy)) + kSubPixelNoise) continue;
    gxx += gx * gx;
    gxy += gx * gy;
    gyy += gy * gy;
    ex += e * gx;
    ey += e * gy;
  }
  // Too little gradient, or all of it along one line (its part across cannot be told): no part.
  const double det = gxx * gyy - gxy * gxy;
  if (!(det > 1e-3 * (gxx + gyy) * (gxx + gyy)) || gxx + gyy < double(s.pixels.size())) return;
  const float partX = float(std::clamp((gyy * ex - gxy * ey) / det, -0.5, 0.5));
  const float partY = float(std::clamp((gxx * ey - gxy * ex) / det, -0.5, 0.5));
  if (std::fabs(partX) >= kSubPixelFromPart || std::fabs(partY) >= kSubPixelFromPart) {
    *fx = partX;
    *fy = partY;
  }
}

// The speck's displacement into the neighbour: the best match of its surroundings among no motion, the
// vectors of the cells around it (entry of each cell of the pair's array vectors) and the places its
// chained pixels lead to, then refined by a pixel either way. The speck itself spoils the vector of its own
// block; its surroundings, matched without it, tell where its content went.
SpeckMotion FindSpeckMotion(const BZ_OuParams *p, const Surroundings &s, const UInt8 *centre,
                            const UInt8 *neighbour, const BZ_OuMotionVec *vectors, SInt32 entry,
                            const std::vector<std::pair<SInt32, SInt32>> &chained) {
  SpeckMotion best;
  if (s.pixels.empty()) return SpeckMotion{0, 0, 0};  // nothing to tell by: the same place
  const Rect picture = PictureOf(p);
  std::vector<std::pair<SInt32, SInt32>> candidates{{0, 0}};
  candidates.insert(candidates.end(), chained.begin(), chained.end());
  const SInt32 numH = BZ_MvNumVectors(p->inWidth, 8), numV = BZ_MvNumVectors(p->inHeight, 8);
  if (vectors != nullptr && numH > 0 && numV > 0) {
    auto cellOf = [](SInt32 pos, SInt32 start, SInt32 num) { return std::clamp((pos - start - 2) / 4, 0, num - 1); };
    const SInt32 c0 = cellOf(s.reach.left, picture.left, numH), c1 = cellOf(s.reach.right - 1, picture.left, numH);
    const SInt32 r0 = cellOf(s.reach.top, picture.top, numV), r1 = cellOf(s.reach.bottom - 1, picture.top, numV);
    for (SInt32 r = r0; r <= r1; ++r)
      for (SInt32 c = c0; c <= c1; ++c) {
        const BZ_OuMotionVec &vec = vectors[2 * (r * numH + c) + entry];
        if (vec.minDiff < kBZ_MvMaxFoundDiff)
          candidates.emplace_back(SInt32(std::lround(vec.dx)), SInt32(std::lround(vec.dy)));
      }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  auto consider = [&](SInt32 dx, SInt32 dy) {
    if (std::abs(dx) > kBZ_MvMaxOffset || std::abs(dy) > kBZ_MvMaxOffset) return;
    const SInt32 diff = MatchDiff(p, picture, s, centre, neighbour, dx, dy, best.diff);
    // Ties keep the smaller move.
    if (diff < best.diff || (diff == best.diff && std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy)))
      best = SpeckMotion{dx, dy, diff};
  };
  for (const auto &c : candidates) consider(c.first, c.second);
  const SpeckMotion found = best;
  for (SInt32 dy = -1; dy <= 1; ++dy)
    for (SInt32 dx = -1; dx <= 1; ++dx)
      if (dx != 0 || dy != 0) consider(found.dx + dx, found.dy + dy);
  // Cameras do not move by whole pixels: where the surroundings tell that the content lies between two pixels,
  // it is taken from there.
  if (best.diff <= kMaxMatchDiff) SubPixelPart(p, picture, s, centre, neighbour, best, &best.fx, &best.fy);
  return best;
}

// The two bytes of the pixel that lies at index in a neighbouring frame, as pixel p of the centre carries
// them: luma as it is, chroma of p's own kind (Cb at even, Cr at odd indexes), between the two neighbours of
// that kind when the pixel at index carries the other one.
void SameKindPixel(const UInt8 *frame, SInt32 index, SInt32 p, SInt32 *chroma, SInt32 *luma) {
  *luma = frame[2 * index + 1];
  if (((index - p) & 1) == 0)
    *chroma = frame[2 * index];
  else
    *chroma = (SInt32(frame[2 * (index - 1)]) + SInt32(frame[2 * (index + 1)]) + 1) / 2;
}

// Pixel p's luma and chroma of its own kind as they lie in frame at the picture position (x, y) (padded-frame
// pixels, not whole): between the four pixels around it for luma, and for chroma between the four nearest
// pixels of p's kind (two pixels apart along a row). Places outside the picture take its edge.
void InterpolatedPixel(const UInt8 *frame, SInt32 width, const Rect &picture, SInt32 p, float x, float y,
                       float *chroma, float *luma) {
  x = std::clamp(x, float(picture.left), float(picture.right - 1));
  y = std::clamp(y, float(picture.top), float(picture.bottom - 1));
  const SInt32 y0 = SInt32(std::floor(y)), y1 = std::min<SInt32>(y0 + 1, picture.bottom - 1);
  const float wy = y - float(y0);
  const SInt32 x0 = SInt32(std::floor(x)), x1 = std::min<SInt32>(x0 + 1, picture.right - 1);
  const float wx = x - float(x0);
  auto byteAt = [&](SInt32 row, SInt32 col, SInt32 b) { return float(frame[2 * (size_t(row) * size_t(width) + size_t(col)) + b]); };
  auto lumaRow = [&](SInt32 row) { return byteAt(row, x0, 1) * (1 - wx) + byteAt(row, x1, 1) * wx; };
  *luma = lumaRow(y0) * (1 - wy) + lumaRow(y1) * wy;
  // The columns of p's chroma kind (the parity of p's column: the padded width is even) around x.
  const SInt32 kind = (p % width) & 1;
  SInt32 c0 = x0 - (((x0 - kind) % 2 + 2) % 2);
  const float wc = (x - float(c0)) / 2;
  SInt32 c1 = c0 + 2;
  if (c0 < picture.left) c0 += 2;
  if (c1 >= picture.right) c1 -= 2;
  auto chromaRow = [&](SInt32 row) { return byteAt(row, c0, 0) * (1 - wc) + byteAt(row, c1, 0) * wc; };
  *chroma = chromaRow(y0) * (1 - wy) + chromaRow(y1) * wy;
}

// InterpolatedPixel smoothed over the places a pixel around (x, y), weighted 1 2 1 each way: it keeps what
// the picture holds at the scale of a speck and takes off most of the frame's own grain.
void SmoothedPixel(const UInt8 *frame, SInt32 width, const Rect &picture, SInt32 p, float x, float y, float *chroma,
                   float *luma) {
  *chroma = *luma = 0;
  for (SInt32 dy = -1; dy <= 1; ++dy)
    for (SInt32 dx = -1; dx <= 1; ++dx) {
      const float weight = float((2 - std::abs(dx)) * (2 - std::abs(dy))) / 16.0f;
      float c = 0, l = 0;
      InterpolatedPixel(frame, width, picture, p, x + float(dx), y + float(dy), &c, &l);
      *chroma += weight * c;
      *luma += weight * l;
    }
}

// How far out and by how much a speck's fill takes in its rim (no rings: none): pixels departing by more than
// bar and, where coreShare is not 0, by no more than that share of the speck's mean departure.
struct RimReach {
  SInt32 rings = 0;
  double bar = 0, coreShare = 0;
};

// The rim the speck's fill takes in: under heavy grain by the grain's deviation around it; beside moving
// content (a neighbour used for the fill matches the speck's surroundings worse than layered, the bar of
// things moving apart in them) by kMovingRimBar above that deviation; elsewhere none, the speck as found.
RimReach RimReachOf(const BZ_OuSpeck &speck, double deviation, bool besideMoving) {
  if (speck.underHeavyGrain) return deviation > 0 ? RimReach{kGrainRimRings, kGrainRimBar * deviation} : RimReach{};
  if (besideMoving) return RimReach{kMovingRimRings, kMovingRimBar + deviation, kMovingRimCoreShare};
  return RimReach{};
}

// A pixel's fill: its index, chroma and luma as the neighbours give them.
struct FilledPixel {
  SInt32 p;
  float chroma, luma;
};

// The pixels beside the speck, up to reach.rings out, that its fill takes in, with their fills: those that
// depart from the fill in the speck's direction (that of its pixels' mean departure from the fill) by more than
// reach.bar (and no more than reach.coreShare of that mean, where it is set), each ring grown from the pixels
// the last one took. fills: the fill of each pixel of filled, found once by the caller; fill(p, &chroma,
// &luma) gives that of a pixel beside. A speck whose mean departure is within the bar takes in nothing. The
// cost is bounded by the area of the speck's bounds grown by the rings.
template <class Fill>
std::vector<FilledPixel> DustRim(const BZ_OuParams *p, const std::vector<SInt32> &filled,
                                 const std::vector<FilledPixel> &fills, const UInt8 *centre, const UInt16 *data,
                                 const RimReach &reach, const Fill &fill) {
  std::vector<FilledPixel> rim;
  if (filled.empty() || reach.rings <= 0) return rim;
  double sum = 0;
  for (const FilledPixel &f : fills) sum += double(centre[2 * f.p + 1]) - double(f.luma);
  const double mean = sum / double(filled.size());
  if (std::fabs(mean) <= reach.bar) return rim;
  const double sign = mean > 0 ? 1.0 : -1.0;
  const double most = reach.coreShare > 0 ? reach.coreShare * std::fabs(mean) : INFINITY;
  const Rect picture = PictureOf(p);
  const SInt32 width = p->width;
  SInt32 top = INT32_MAX, left = INT32_MAX, bottom = INT32_MIN, right = INT32_MIN;
  for (const SInt32 q : filled) {
    top = std::min(top, q / width);
    left = std::min(left, q % width);
    bottom = std::max(bottom, q / width + 1);
    right = std::max(right, q % width + 1);
  }
  top = std::max<SInt32>(picture.top, top - reach.rings);
  left = std::max<SInt32>(picture.left, left - reach.rings);
  bottom = std::min<SInt32>(picture.bottom, bottom + reach.rings);
  right = std::min<SInt32>(picture.right, right + reach.rings);
  if (top >= bottom || left >= right) return rim;
  const SInt32 bw = right - left;
  // 1: filled or taken in, 2: looked at and left.
  std::vector<UInt8> seen(size_t(bw) * size_t(bottom - top), 0);
  auto at = [&](SInt32 x, SInt32 y) -> UInt8 & { return seen[size_t(y - top) * size_t(bw) + size_t(x - left)]; };
  for (const SInt32 q : filled)
    if (q / width >= top && q / width < bottom && q % width >= left && q % width < right) at(q % width, q / width) = 1;
  std::vector<SInt32> frontier = filled, taken;
  for (SInt32 ring = 0; ring < reach.rings && !frontier.empty(); ++ring) {
    taken.clear();
    for (const SInt32 q : frontier)
      for (SInt32 dy = -1; dy <= 1; ++dy)
        for (SInt32 dx = -1; dx <= 1; ++dx) {
          const SInt32 x = q % width + dx, y = q / width + dy;
          if (x < left || x >= right || y < top || y >= bottom || at(x, y) != 0) continue;
          const SInt32 r = y * width + x;
          // Another speck's pixels are its own to fill or keep: a rim never takes them.
          if (data != nullptr && (data[r] & kRG_InRegion) != 0) {
            at(x, y) = 2;
            continue;
          }
          float c = 0, l = 0;
          fill(r, &c, &l);
          const double departure = sign * (double(centre[2 * r + 1]) - double(l));
          const bool dust = departure > reach.bar && departure <= most;
          at(x, y) = dust ? 1 : 2;
          if (!dust) continue;
          taken.push_back(r);
          rim.push_back(FilledPixel{r, c, l});
        }
    frontier.swap(taken);
  }
  return rim;
}

void FillTemporally(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                    const UInt16 *data, void *const *mv, const BZ_OuSpeck *speck, const FillSink &sink) {
  if (ouParams == nullptr || ouParams->sett == nullptr || avPixelDiff == nullptr || inBuffers == nullptr ||
      speck == nullptr || speck->rgn.pixels == nullptr)
    return;
  const SInt32 k = ouParams->sett->numConstPix;
  if (k < 1 || k > (kBZ_OuNumWindowSlots - 1) / 4) return;  // no overflow for any k
  const std::vector<SInt32> filled = FilledPixels(speck->rgn);
  SInt32 min = 0, max = 0;
  BZ_OuGetInBufferIndexBounds(ouParams->sett->maxAvPixelDiff, inBuffers, 4 * k + 1, avPixelDiff, &min, &max);
  const SInt32 lo = std::max(min, k), hi = std::min(max, 3 * k + 1);
  const UInt8 *centre = inBuffers[2 * k];
  const UInt8 *prev = inBuffers[2 * k - 1], *next = inBuffers[2 * k + 1];
  bool besideMoving = false;
  double deviation = 0;
  bool usePrev = 2 * k > lo && prev != nullptr;
  bool useNext = 2 * k + 1 < hi && next != nullptr;
  SpeckMotion toPrev, toNext;
  if ((usePrev || useNext) && centre != nullptr && ouParams->width > 0) {
    // The whole speck moves with its surroundings: one displacement into each neighbour, found by matching
    // them. The places the chained pixels lead to are among the candidates.
    std::vector<std::pair<SInt32, SInt32>> chainedPrev, chainedNext;
    if (data != nullptr && mv != nullptr) {
      SInt32 indexes[kBZ_OuNumWindowSlots];
      const SInt32 width = ouParams->width;
      for (SInt32 i = 0; i < speck->rgn.numPixels; ++i) {
        const SInt32 p = speck->rgn.pixels[i];
        if ((data[p] & kBZ_OuInMvChainFlag) == 0) continue;
        SInt32 alignedLo = 2 * k, alignedHi = 2 * k + 1;
        BZ_GetAlignedPixelIndexes(ouParams, mv, min, max, &alignedLo, &alignedHi, p, indexes);
        auto offset = [&](SInt32 q) { return std::pair<SInt32, SInt32>{q % width - p % width, q / width - p / width}; };
        if (2 * k > alignedLo) chainedPrev.push_back(offset(indexes[2 * k - 1]));
        if (2 * k + 1 < alignedHi) chainedNext.push_back(offset(indexes[2 * k + 1]));
      }
    }
    const Surroundings around = SurroundingsOf(ouParams, *speck, filled, data);
    // The backward vectors of the pair (previous, centre) lead from the centre into the previous frame, the
    // forward ones of (centre, next) into the next.
    const auto *back = mv != nullptr ? static_cast<const BZ_OuMotionVec *>(mv[2 * k - 1]) : nullptr;
    const auto *forth = mv != nullptr ? static_cast<const BZ_OuMotionVec *>(mv[2 * k]) : nullptr;
    if (usePrev) toPrev = FindSpeckMotion(ouParams, around, centre, prev, back, 1, chainedPrev);
    if (useNext) toNext = FindSpeckMotion(ouParams, around, centre, next, forth, 0, chainedNext);
    // A neighbour that shows other content around the speck (it covers or uncovers the place) fills nothing.
    usePrev = usePrev && toPrev.diff <= kMaxMatchDiff;
    useNext = useNext && toNext.diff <= kMaxMatchDiff;
    // Where the surroundings match poorly in a neighbour, they hold things that move apart: the picture right
    // around the speck decides each side's displacement instead, and a side that matches it much worse than
    // the other (a walker covers the place there) fills nothing. With one side only, nothing is there to
    // choose between, and the wider surroundings tell its displacement the more surely.
    // The grain's deviation sets the bar under heavy grain, and the rim's bar beside moving content: it is
    // measured only for those.
    if (speck->underHeavyGrain) deviation = GrainDeviation(ouParams, around, centre);
    const SInt32 layered = LayeredDiff(*speck, deviation);
    // Moving content is told by the wide surroundings: the match right around the speck (below) is good where
    // the speck lies on the ground beside a walker, which is where the detector cut it short.
    besideMoving = (usePrev && toPrev.diff > layered) || (useNext && toNext.diff > layered);
    if (besideMoving && !speck->underHeavyGrain) deviation = GrainDeviation(ouParams, around, centre);
    if (usePrev && useNext && (toPrev.diff > layered || toNext.diff > layered)) {
      const Surroundings near = NearSurroundingsOf(ouParams, around, filled, data);
      if (!near.pixels.empty()) {
        toPrev = FindSpeckMotion(ouParams, near, centre, prev, back, 1, chainedPrev);
        toNext = FindSpeckMotion(ouParams, near, centre, next, forth, 0, chainedNext);
        usePrev = usePrev && toPrev.diff <= kMaxMatchDiff;
        useNext = useNext && toNext.diff <= kMaxMatchDiff;
        if (usePrev && useNext) {
          if (toNext.diff > kMaxSideRatio * toPrev.diff + kSideNoise)
            useNext = false;
          else if (toPrev.diff > kMaxSideRatio * toNext.diff + kSideNoise)
            usePrev = false;
        }
      }
    }
  }
  if (!usePrev && !useNext) {
    // Both neighbours lie beyond a scene change or outside the movie, or show other content around the
    // speck: the speck is filled from its own frame instead.
    if (centre != nullptr) FillSpatially(ouParams, speck, centre, sink);
    return;
  }
  const SInt32 width = ouParams->width;
  const Rect picture = PictureOf(ouParams);
  // Where pixel p's content lies in a neighbour, kept inside the picture.
  auto moved = [&](SInt32 p, const SpeckMotion &m) {
    if (m.dx == 0 && m.dy == 0) return p;
    const SInt32 x = std::clamp<SInt32>(p % width + m.dx, picture.left, picture.right - 1);
    const SInt32 y = std::clamp<SInt32>(p / width + m.dy, picture.top, picture.bottom - 1);
    return y * width + x;
  };
  const bool subPixel = (usePrev && (toPrev.fx != 0 || toPrev.fy != 0)) || (useNext && (toNext.fx != 0 || toNext.fy != 0));
  // Under heavy grain a neighbour's pixels carry grain of their own as strong as the centre's: the speck is
  // filled from them smoothed.
  const bool grainy = speck->underHeavyGrain;
  // Between pixels: each neighbour's pixel where the content lies, the two averaged.
  auto between = [&](SInt32 p, float *chroma, float *luma) {
    float c = 0, y = 0;
    SInt32 used = 0;
    auto add = [&](const UInt8 *frame, const SpeckMotion &m) {
      float fc = 0, fy = 0;
      const float x = float(p % width + m.dx) + m.fx, v = float(p / width + m.dy) + m.fy;
      if (grainy)
        SmoothedPixel(frame, width, picture, p, x, v, &fc, &fy);
      else
        InterpolatedPixel(frame, width, picture, p, x, v, &fc, &fy);
      c += fc;
      y += fy;
      ++used;
    };
    if (usePrev) add(prev, toPrev);
    if (useNext) add(next, toNext);
    *chroma = c / float(used);
    *luma = y / float(used);
  };
  const RimReach reach = centre != nullptr ? RimReachOf(*speck, deviation, besideMoving) : RimReach{};
  // The fill between pixels, found once for each pixel: the rim's judgement reads it, and it is what is
  // written where the content lies between pixels or under heavy grain.
  std::vector<FilledPixel> fills;
  if (subPixel || grainy || reach.rings > 0) {
    fills.reserve(filled.size());
    for (const SInt32 p : filled) {
      FilledPixel f{p, 0, 0};
      between(p, &f.chroma, &f.luma);
      fills.push_back(f);
    }
  }
  const std::vector<FilledPixel> rim = DustRim(ouParams, filled, fills, centre, data, reach, between);
  auto write = [&](const FilledPixel &f) {
    sink.Put(f.p, UInt8(std::clamp(f.chroma + 0.5f, 0.0f, 255.0f)), UInt8(std::clamp(f.luma + 0.5f, 0.0f, 255.0f)));
  };
  if (subPixel || grainy) {
    for (const FilledPixel &f : fills) write(f);
  } else {
    for (const SInt32 p : filled) {
      SInt32 cP = 0, yP = 0, cN = 0, yN = 0;
      if (usePrev) SameKindPixel(prev, moved(p, toPrev), p, &cP, &yP);
      if (useNext) SameKindPixel(next, moved(p, toNext), p, &cN, &yN);
      if (usePrev && useNext)
        sink.Put(p, UInt8((cP + cN) / 2), UInt8((yP + yN) / 2));
      else
        sink.Put(p, UInt8(usePrev ? cP : cN), UInt8(usePrev ? yP : yN));
    }
  }
  for (const FilledPixel &f : rim) write(f);
}

}  // namespace
