// Moving objects: each speck the detector would remove judged against the neighbouring frames, and kept
// where they show it as picture that moves or changes.
#include "outliers/moving_objects.h"

#include "engine/runtime/project_types.h"
#include "general/memory_lists.h"
#include "outliers/core_place_sums.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "outliers/speck_detector.h"
#include "outliers/speck_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

using speck_window::Box;
using speck_window::Departure;
using speck_window::DepartureFromBeside;
using speck_window::GatherSpeckPixels;
using speck_window::GrainLevels;
using speck_window::HeavyGrain;
using speck_window::InPicture;
using speck_window::InSpeck;
using speck_window::InnerPlaces;
using speck_window::JudgeSpeck;
using speck_window::KeepInChain;
using speck_window::KnowFrameShifts;
using speck_window::LocalShift;
using speck_window::Luma;
using speck_window::LumaBetween;
using speck_window::LumaRangeDeparture;
using speck_window::MinStandOutLevels;
using speck_window::OpenWindow;
using speck_window::Shift;
using speck_window::StepFromBeside;
using speck_window::StepFromBesideByFrame;
using speck_window::Usable;
using speck_window::WindowK;
using speck_window::WindowView;

namespace {

// How far (pixels) an object may move between two frames beyond the picture's own motion, and how far a
// second step may stray from twice the first (an object speeds up, turns, or its place is rounded).
constexpr SInt32 kObjectReach = 96;
constexpr SInt32 kObjectSecondStepReach = 12;
// The parts of a neighbouring frame tried as the speck's new place: at most this many, the best matches first.
constexpr size_t kMaxObjectCandidates = 6;
// The least luma difference an object's match may have whatever its contrast (grain moves every pixel).
constexpr SInt32 kMinMatchLevels = 10;
// Cores of at most this many pixels, and streaks, are matched by what they stand out by as well: its sum, and
// its profile scaled to its peak, within kMaxProfileDiff of the peak at every pixel on average.
constexpr SInt32 kSmallCore = 24;
constexpr double kMaxProfileDiff = 0.2;

// The speck's pixels that stand out by at least minLevels from the place the picture's motion carries them
// to in frame, the sign of that (1 brighter) and its mean.
struct Core {
  std::vector<SInt32> pixels;
  SInt32 sign = 1;
  double contrast = 0, cmH = 0, cmV = 0;
  double weightedH = 0, weightedV = 0;  // the centre of its contrast
  Box box;
};

bool MakeCore(const WindowView &w, const UInt8 *frame, Shift s, SInt32 minLevels, Core *core) {
  const SInt32 width = w.p->width;
  auto difference = [&](SInt32 q) {
    return Luma(w.centre, width, q % width, q / width) - Luma(frame, width, q % width + s.h, q / width + s.v);
  };
  auto usable = [&](SInt32 q) {
    return InPicture(w.picture, q % width, q / width) && InPicture(w.picture, q % width + s.h, q / width + s.v);
  };
  SInt64 sum = 0;
  for (SInt32 q : w.speckPixels)
    if (usable(q)) sum += difference(q);
  core->sign = sum >= 0 ? 1 : -1;
  core->box = Box{32767, 32767, -1, -1};
  SInt64 contrast = 0;
  for (SInt32 q : w.speckPixels) {
    if (!usable(q)) continue;
    const SInt32 d = core->sign * difference(q);
    if (d < minLevels) continue;
    const SInt32 h = q % width, v = q / width;
    core->pixels.push_back(q);
    contrast += d;
    core->cmH += h;
    core->cmV += v;
    core->weightedH += double(d) * h;
    core->weightedV += double(d) * v;
    core->box = Box{std::min(core->box.top, v), std::min(core->box.left, h), std::max(core->box.bottom, v),
                    std::max(core->box.right, h)};
  }
  if (core->pixels.empty()) return false;
  const double n = double(core->pixels.size());
  core->weightedH /= double(contrast);
  core->weightedV /= double(contrast);
  core->contrast = double(contrast) / n;
  core->cmH /= n;
  core->cmV /= n;
  return true;
}

// A connected part of a frame that stands out from the centre: its size and bounds.
struct Part {
  SInt32 size = 0;
  Box box;
  double weightedH = 0, weightedV = 0;  // the centre of what it stands out by
  double mass = 0;                      // what it stands out by, summed
};

// The 8-connected parts of the set pixels of mask (row-major over box), each pixel weighing what it stands
// out by (weights, the same layout).
std::vector<Part> PartsOf(std::vector<UInt8> &mask, const std::vector<SInt32> &weights, const Box &box) {
  const SInt32 areaW = box.right - box.left + 1, areaH = box.bottom - box.top + 1;
  const SInt32 numPlaces = areaW * areaH;
  std::vector<Part> parts;
  // Places queued with their column and row: a division per place cost as much as the rest of the walk.
  struct Place {
    SInt32 index, x, y;
  };
  thread_local std::vector<Place> queue;
  UInt8 *const marks = mask.data();
  for (SInt32 start = 0; start < numPlaces; ++start) {
    const void *next = std::memchr(marks + start, 1, size_t(numPlaces - start));
    if (next == nullptr) break;
    start = SInt32(static_cast<const UInt8 *>(next) - marks);
    Part part;
    part.box = Box{start / areaW, start % areaW, start / areaW, start % areaW};
    marks[start] = 2;
    queue.assign(1, Place{start, start % areaW, start / areaW});
    double weight = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
      const Place at = queue[i];
      const SInt32 x = at.x, y = at.y;
      ++part.size;
      const double wq = double(weights[size_t(at.index)]);
      weight += wq;
      part.weightedH += wq * (x + box.left);
      part.weightedV += wq * (y + box.top);
      part.box = Box{std::min(part.box.top, y), std::min(part.box.left, x), std::max(part.box.bottom, y),
                     std::max(part.box.right, x)};
      if (x > 0 && x < areaW - 1 && y > 0 && y < areaH - 1) {
        // Away from the area's border every neighbour exists: the same neighbours in the same order, without
        // a test of each against the border (most places of a large part lie inside it).
        for (SInt32 dy = -1; dy <= 1; ++dy)
          for (SInt32 dx = -1; dx <= 1; ++dx) {
            const SInt32 n = at.index + dy * areaW + dx;
            if (marks[n] != 1) continue;
            marks[n] = 2;
            queue.push_back(Place{n, x + dx, y + dy});
          }
        continue;
      }
      for (SInt32 dy = -1; dy <= 1; ++dy) {
        const SInt32 ny = y + dy;
        if (ny < 0 || ny >= areaH) continue;
        for (SInt32 dx = -1; dx <= 1; ++dx) {
          const SInt32 nx = x + dx, n = at.index + dy * areaW + dx;
          if (nx < 0 || nx >= areaW || marks[n] != 1) continue;
          marks[n] = 2;
          queue.push_back(Place{n, nx, ny});
        }
      }
    }
    part.box = part.box.Moved(box.left, box.top);
    if (weight > 0) {
      part.weightedH /= weight;
      part.weightedV /= weight;
    }
    part.mass = weight;
    parts.push_back(part);
  }
  return parts;
}

struct Candidate {
  Shift d;       // from the centre into the frame
  double match;  // mean luma difference of the core there
};


// How differently the core stands out in the centre (over frame, where the picture's motion s carries it) and
// moved by (fh, fv) in frame (over the centre where s brings that place from): the mean difference of the
// two profiles, each scaled to its peak; 2 when they cannot be compared. What a small object stands out by
// depends on the ground behind it as much as on the object, its profile on the object and the part of a
// pixel it lies at.
double ProfileDiff(const WindowView &w, const Core &core, const UInt8 *frame, Shift s, double fh, double fv) {
  const SInt32 width = w.p->width;
  // Kept on this thread from call to call: a speck's search compares a profile at every part it matches.
  thread_local std::vector<double> here, there;
  here.clear();
  there.clear();
  double peakHere = 0, peakThere = 0;
  for (SInt32 q : core.pixels) {
    const SInt32 x = q % width, y = q / width;
    const double h = x + fh, v = y + fv;
    if (!InPicture(w.picture, SInt32(std::floor(h)), SInt32(std::floor(v))) ||
        !InPicture(w.picture, SInt32(std::floor(h)) + 1, SInt32(std::floor(v)) + 1) ||
        !InPicture(w.picture, SInt32(std::floor(h)) - s.h, SInt32(std::floor(v)) - s.v) ||
        !InPicture(w.picture, SInt32(std::floor(h)) + 1 - s.h, SInt32(std::floor(v)) + 1 - s.v))
      return 2;
    const double a = core.sign * (Luma(w.centre, width, x, y) - Luma(frame, width, x + s.h, y + s.v));
    const double b = core.sign * (LumaBetween(frame, width, h, v) - LumaBetween(w.centre, width, h - s.h, v - s.v));
    here.push_back(a);
    there.push_back(b);
    peakHere = std::max(peakHere, a);
    peakThere = std::max(peakThere, b);
  }
  if (here.empty() || peakHere <= 0 || peakThere <= 0) return 2;
  double diff = 0;
  for (size_t i = 0; i < here.size(); ++i) diff += std::abs(here[i] / peakHere - there[i] / peakThere);
  return diff / double(here.size());
}

// The mean luma difference of the core moved by (fh, fv) pixels into frame, read between pixels (bilinear);
// -1 when most of it leaves the picture.
double MatchBetweenPixels(const WindowView &w, const Core &core, const UInt8 *frame, double fh, double fv) {
  const SInt32 width = w.p->width;
  const SInt32 ih = SInt32(std::floor(fh)), iv = SInt32(std::floor(fv));
  const double ah = fh - ih, av = fv - iv;
  double diff = 0;
  SInt32 count = 0;
  for (SInt32 q : core.pixels) {
    const SInt32 x = q % width + ih, y = q / width + iv;
    if (!InPicture(w.picture, x, y) || !InPicture(w.picture, x + 1, y + 1)) continue;
    const double top = (1 - ah) * Luma(frame, width, x, y) + ah * Luma(frame, width, x + 1, y);
    const double bottom = (1 - ah) * Luma(frame, width, x, y + 1) + ah * Luma(frame, width, x + 1, y + 1);
    diff += std::abs((1 - av) * top + av * bottom - Luma(w.centre, width, q % width, q / width));
    ++count;
  }
  if (5 * count < 4 * SInt32(core.pixels.size())) return -1;
  return diff / count;
}

// The mean luma difference a place beyond maxMismatch is given by BestPlaceIn: it is no candidate, only
// worse than any between-pixel match that is one.
constexpr double kBeyondMismatch = 1e9;

// The most luma comparisons one search for a speck in one frame makes (its parts' places, each a pass over
// the core at most, left early as BestPlaceIn leaves them), so that a speck's cost has a bound whatever the
// ground: on footage of a test card under grain the parts standing out like a large speck are many and large
// (up to 178 million comparisons in one search at 1920x1080), on natural footage, grain, figures and fast
// hand-held moves at most 4 million. When it is reached the search tries no more parts: the speck is judged
// by the candidates found in the parts tried, and the part under way counts for none.
// The bound on a speck's search work follows: KeepingRule searches the frame either side (kObjectReach
// around it) and SecondStep the frame beyond for each of at most kMaxObjectCandidates candidates a side, so at
// most 2 + 2 x kMaxObjectCandidates = 14 searches, each at most kMaxSearchComparisons comparisons (112 Mi in
// all) and one pass over the places of its area to find the parts (the speck's box grown by the reach on every
// side, the reach at most kObjectReach plus the picture's motion); the other rules' searches have budgets of
// their own (kMaxPieceComparisons, kMaxCoverComparisons, kMaxChangePlaces).
constexpr SInt64 kMaxSearchComparisons = SInt64(8) << 20;

// The displacement (of those putting the core's centre within the part, the core landing mostly in the
// picture) at which the core's pixels match frame best: the first of the least mean luma difference in row
// order, when that is within maxMismatch; else one beyond it (kBeyondMismatch) when some place lands in the
// picture, and -1 when none does. A place is left as soon as its sum so far already makes it worse than the best
// one or than maxMismatch, so that a search over busy ground (grain, a test card: many parts standing out)
// costs about one pass of the core per place rather than the whole core at each; the answer is the same as
// comparing every place in full. The comparisons made are taken from *budget; once it is spent the answer
// is -1.
// The core's places and luma, read once for every part and place tried.
struct CoreReads {
  std::vector<SInt32> xs, ys, lumas;
  std::vector<SInt64> offsets;  // of each pixel's luma byte from a place's first
};

CoreReads ReadsOf(const WindowView &w, const Core &core) {
  const SInt32 width = w.p->width;
  const size_t n = core.pixels.size();
  CoreReads reads{std::vector<SInt32>(n), std::vector<SInt32>(n), std::vector<SInt32>(n), std::vector<SInt64>(n)};
  for (size_t i = 0; i < n; ++i) {
    const SInt32 q = core.pixels[i];
    reads.xs[i] = q % width;
    reads.ys[i] = q / width;
    reads.lumas[i] = Luma(w.centre, width, reads.xs[i], reads.ys[i]);
    reads.offsets[i] = 2 * SInt64(q);
  }
  return reads;
}

Candidate BestPlaceIn(const WindowView &w, const Core &core, const CoreReads &reads, const UInt8 *frame,
                      const Part &part, SInt32 maxMismatch, SInt64 *budget) {
  const SInt32 width = w.p->width;
  const Rect &pic = w.picture;
  const SInt32 numCore = SInt32(core.pixels.size());
  const std::vector<SInt32> &xs = reads.xs, &ys = reads.ys, &lumas = reads.lumas;
  const std::vector<SInt64> &offsets = reads.offsets;
  Candidate best{Shift{}, -1};
  SInt64 bestDiff = 0;
  SInt32 bestCount = 0;
  bool anyLanded = false;  // a place beyond maxMismatch that lands in the picture
  // A place whose core box lies in the picture lands there whole, so it may be left early: in every row the
  // places from wholeLeft to wholeRight.
  const SInt32 wholeLeft = pic.left - core.box.left, wholeRight = pic.right - 1 - core.box.right;
  const bool vectorCore = numCore <= kBZ_OuMaxPlaceCorePixels;
  // Runs of whole places are summed kBZ_OuPlaceLanes at a time, their block sums kept so that each place is then
  // left exactly where a place taken alone is left, by the bound of the best found before it. A row's last group
  // ends with its last whole place and may begin among places already taken; a row of fewer whole places is
  // compared place by place.
  thread_local std::vector<SInt32> runs;
  if (vectorCore) runs.resize(size_t(kBZ_OuPlaceLanes) * size_t(numCore / kBZ_OuPlaceBlock));
  SInt32 totals[kBZ_OuPlaceLanes];
  const Boolean hasSSE3 = gBZ.procInfo.hasSSE3;
  thread_local std::vector<SInt32> inRows;
  // How many of this row's listed pixels lie in each column of the core's box and before it (columnsBefore[c]:
  // columns core.box.left .. core.box.left + c - 1), so that a place's count is known before its sum.
  thread_local std::vector<SInt32> columnsBefore;
  const SInt32 boxWidth = core.box.right - core.box.left + 1;
  const SInt32 hFirst = SInt32(std::floor(part.box.left - 1 - core.cmH));
  const SInt32 hLast = SInt32(std::ceil(part.box.right + 1 - core.cmH));
  const SInt32 vFirst = SInt32(std::floor(part.box.top - 1 - core.cmV));
  const SInt32 vLast = SInt32(std::ceil(part.box.bottom + 1 - core.cmV));
  for (SInt32 v = vFirst; v <= vLast; ++v) {
    const bool rowWhole = core.box.top + v >= pic.top && core.box.bottom + v < pic.bottom;
    // This row's whole places, [runLeft, runRight], and the group of places summed last (none yet).
    const SInt32 runLeft = std::max(hFirst, wholeLeft), runRight = std::min(hLast, wholeRight);
    const bool grouped = vectorCore && rowWhole && runRight - runLeft + 1 >= kBZ_OuPlaceLanes;
    SInt32 groupStart = 0, groupBlocks = -1;
    bool rowListed = false;  // inRows holds this row's core pixels on picture rows
    for (SInt32 h = hFirst; h <= hLast; ++h) {
      const bool whole = rowWhole && h >= wholeLeft && h <= wholeRight;
      // Left once diff / numCore, a bound below the place's mean, exceeds the best mean or maxMismatch.
      const SInt64 limitNum = best.match >= 0 ? bestDiff : SInt64(maxMismatch);
      const SInt64 limitDen = best.match >= 0 ? bestCount : 1;
      if (*budget <= 0) return Candidate{Shift{}, -1};
      SInt64 diff = 0;
      SInt32 count = 0;
      bool left = false;
      const SInt64 placeByte = 2 * (SInt64(v) * width + h) + 1;
      if (whole && grouped) {
        // The bound only tightens from place to place, so every place of a group is left by the block where
        // the first one's bound is passed, or earlier.
        if (groupBlocks < 0 || h >= groupStart + kBZ_OuPlaceLanes) {
          groupStart = std::min(h, runRight - kBZ_OuPlaceLanes + 1);
          const UInt32 lanes = (UInt32(1) << kBZ_OuPlaceLanes) - (UInt32(1) << (h - groupStart));
          const SInt64 bound = std::min<SInt64>(limitNum * numCore / limitDen, SInt64(INT32_MAX));
          groupBlocks = BZ_OuCorePlaceSumsUni(hasSSE3, frame + 2 * (SInt64(v) * width + groupStart) + 1,
                                              offsets.data(), lumas.data(), numCore, SInt32(bound), lanes,
                                              runs.data(), totals);
        }
        const SInt32 lane = h - groupStart;
        const SInt64 limit = limitNum * numCore;
        for (SInt32 b = 0; b < groupBlocks; ++b)
          if (SInt64(runs[size_t(kBZ_OuPlaceLanes * b + lane)]) * limitDen > limit) {
            left = true;
            *budget -= SInt64(b + 1) * kBZ_OuPlaceBlock;
            break;
          }
        if (!left) {
          diff = totals[lane];
          *budget -= numCore;
        }
        count = numCore;
      } else if (whole) {
        // Eight pixels between looks at the bound: the look costs as much as the comparisons.
        const UInt8 *moved = frame + 2 * (SInt64(v) * width + h) + 1;
        const SInt64 limit = limitNum * numCore;
        SInt32 i = 0;
        for (; i + 8 <= numCore; i += 8) {
          const SInt64 *at = offsets.data() + i;
          const SInt32 *l = lumas.data() + i;
          SInt32 block = 0;
          for (SInt32 k = 0; k < 8; ++k) block += std::abs(SInt32(moved[at[k]]) - l[k]);
          diff += block;
          if (diff * limitDen > limit) {
            left = true;
            *budget -= i + 8;
            break;
          }
        }
        if (!left) {
          for (; i < numCore; ++i) diff += std::abs(SInt32(moved[offsets[size_t(i)]]) - lumas[size_t(i)]);
          *budget -= numCore;
        }
        count = numCore;
      } else {
        // Only the pixels of this row's list lie on picture rows; of them those whose column does too are
        // compared, at their offset from the place.
        *budget -= numCore;
        if (!rowListed) {
          rowListed = true;
          inRows.clear();
          columnsBefore.assign(size_t(boxWidth) + 1, 0);
          for (SInt32 i = 0; i < numCore; ++i)
            if (ys[size_t(i)] + v >= pic.top && ys[size_t(i)] + v < pic.bottom) {
              inRows.push_back(i);
              ++columnsBefore[size_t(xs[size_t(i)] - core.box.left) + 1];
            }
          for (SInt32 c = 0; c < boxWidth; ++c) columnsBefore[size_t(c) + 1] += columnsBefore[size_t(c)];
        }
        const SInt32 xLo = pic.left - h, xHi = pic.right - h;
        auto before = [&](SInt32 x) {
          return columnsBefore[size_t(std::clamp(x - core.box.left, SInt32(0), boxWidth))];
        };
        count = before(xHi) - before(xLo);
        if (5 * count < 4 * numCore) continue;  // most of the core must land in the picture
        // Left as soon as its sum so far shows that it cannot be the best (sums only grow): it has landed.
        // The same test as the mean's below, in integers.
        auto cannotWin = [&](SInt64 sum) {
          return best.match >= 0 ? sum * bestCount >= bestDiff * count : sum > SInt64(maxMismatch) * count;
        };
        SInt32 summed = 0;
        for (const SInt32 i : inRows) {
          const SInt32 x = xs[size_t(i)];
          if (x < xLo || x >= xHi) continue;
          diff += std::abs(SInt32(frame[placeByte + offsets[size_t(i)]]) - lumas[size_t(i)]);
          if ((++summed & 7) == 0 && cannotWin(diff)) {
            left = true;
            break;
          }
        }
      }
      if (left) {
        anyLanded = true;
        continue;
      }
      if (5 * count < 4 * numCore) continue;  // most of the core must land in the picture
      // The mean's comparison in integers (the same answer: distinct quotients of such sums and counts lie
      // farther apart than the rounding of a double); the mean is taken for a new best only.
      if (best.match < 0 ? diff <= SInt64(maxMismatch) * count : diff * bestCount < bestDiff * count) {
        best = Candidate{Shift{h, v}, double(diff) / count};
        bestDiff = diff;
        bestCount = count;
      } else {
        anyLanded = true;
      }
    }
  }
  if (best.match < 0 && anyLanded) best.match = kBeyondMismatch;
  return best;
}

// A streak is at least this many times as long along its axis as it is wide across it.
constexpr double kMinStreakElongation = 2.0;

// The direction along which pixels (indexes into a picture width wide) spread most, a unit vector from their
// second moments, and how far they reach along it and across it, end pixels included.
struct StreakAxis {
  double h = 0, v = 1;
  double length = 0, width = 0;
};

StreakAxis StreakAxisOf(const std::vector<SInt32> &pixels, SInt32 width) {
  StreakAxis axis;
  const double n = double(pixels.size());
  if (n == 0) return axis;
  double mh = 0, mv = 0;
  for (SInt32 q : pixels) mh += q % width, mv += q / width;
  mh /= n;
  mv /= n;
  double chh = 0, cvv = 0, chv = 0;
  for (SInt32 q : pixels) {
    const double dh = q % width - mh, dv = q / width - mv;
    chh += dh * dh;
    cvv += dv * dv;
    chv += dh * dv;
  }
  // The larger eigenvector of the 2x2 covariance, by its angle.
  const double angle = 0.5 * std::atan2(2 * chv, chh - cvv);
  axis.h = std::cos(angle);
  axis.v = std::sin(angle);
  double loAlong = 1e9, hiAlong = -1e9, loAcross = 1e9, hiAcross = -1e9;
  for (SInt32 q : pixels) {
    const double dh = q % width - mh, dv = q / width - mv;
    const double along = dh * axis.h + dv * axis.v, across = dv * axis.h - dh * axis.v;
    loAlong = std::min(loAlong, along);
    hiAlong = std::max(hiAlong, along);
    loAcross = std::min(loAcross, across);
    hiAcross = std::max(hiAcross, across);
  }
  axis.length = hiAlong - loAlong + 1;
  axis.width = hiAcross - loAcross + 1;
  return axis;
}

bool IsStreak(const StreakAxis &axis) { return axis.length >= kMinStreakElongation * axis.width; }

// Where the core may have gone in frame: in the parts, at most `reach` from where s + predict puts it, that
// stand out from the centre as the core does (s carrying the picture), the displacement at which the core's
// pixels match best, when that match is within a third of the contrast; the best matches first.
std::vector<Candidate> CandidatesIn(const WindowView &w, const Core &core, const UInt8 *frame, Shift s,
                                    Shift predict, SInt32 reach, SInt32 minLevels, std::vector<Part> *allParts = nullptr) {
  const SInt32 width = w.p->width;
  const Rect &pic = w.picture;
  const Box around = core.box.Moved(s.h + predict.h, s.v + predict.v);
  // The whole picture within reach is searched, also where the picture's motion brings a place from beyond
  // the picture: there the centre's nearest place stands in. Over plain ground (film black) that motion is
  // anyone's guess, and leaving those places out hid whatever crossed the picture's edge beside the speck.
  const Box area{std::max<SInt32>(around.top - reach, pic.top), std::max<SInt32>(around.left - reach, pic.left),
                 std::min<SInt32>(around.bottom + reach, pic.bottom - 1),
                 std::min<SInt32>(around.right + reach, pic.right - 1)};
  if (area.bottom < area.top || area.right < area.left) return {};
  // Under heavy grain, what stands out from grain only.
  const SInt32 standOut =
      std::max<SInt32>({minLevels, SInt32(core.contrast / 4), HeavyGrain(w) ? 2 * w.grain : SInt32(0)});
  const SInt32 areaW = area.right - area.left + 1, areaH = area.bottom - area.top + 1;
  // Every place of the area is written below, so the planes are kept from search to search on this thread
  // rather than allocated and cleared each time (two to four searches a speck, up to 200 x 200 places each).
  thread_local std::vector<UInt8> mask;
  thread_local std::vector<SInt32> standing;
  mask.resize(size_t(areaW) * size_t(areaH));
  standing.resize(mask.size());
  const auto specksEnd = w.otherSpecks.end();
  // The places whose centre place lies in the picture along a row, [inLeft, inRight] (of the area's x); the
  // others read the centre's nearest place.
  const SInt32 inLeft = std::max<SInt32>(0, pic.left + s.h - area.left);
  const SInt32 inRight = std::min<SInt32>(areaW - 1, pic.right - 1 + s.h - area.left);
  for (SInt32 y = 0; y < areaH; ++y) {
    const SInt32 v = area.top + y;
    const bool rowInside = v - s.v >= pic.top && v - s.v < pic.bottom;
    const SInt32 cv = std::clamp<SInt32>(v - s.v, pic.top, pic.bottom - 1);
    const UInt8 *frameRow = frame + 2 * (size_t(v) * size_t(width) + size_t(area.left)) + 1;
    const UInt8 *centreRow = w.centre + 2 * size_t(cv) * size_t(width) + 1;
    UInt8 *maskRow = mask.data() + size_t(y) * size_t(areaW);
    SInt32 *standingRow = standing.data() + size_t(y) * size_t(areaW);
    auto place = [&](SInt32 x, SInt32 ch) {
      const SInt32 d = core.sign * (SInt32(frameRow[2 * x]) - SInt32(centreRow[2 * ch]));
      maskRow[x] = d >= standOut ? 1 : 0;
      standingRow[x] = d;
    };
    SInt32 x = 0;
    for (; x < std::min(inLeft, areaW); ++x) place(x, pic.left);
    if (x <= inRight) {
      BZ_OuStandingRowUni(gBZ.procInfo.hasSSE3, frameRow + 2 * x, centreRow + 2 * (area.left + x - s.h),
                          inRight - x + 1, core.sign, standOut, maskRow + x, standingRow + x);
      x = inRight + 1;
    }
    for (; x < areaW; ++x) place(x, pic.right - 1);
    // Where the centre holds a speck, the frame stands out from it for the speck's sake. The centre's places
    // along a row are consecutive indexes: the specks' sorted pixels there are walked once a row (a frame
    // under grain has tens of thousands of speck pixels, and the area holds up to 200 x 200 places).
    if (!rowInside || inLeft > inRight) continue;
    const SInt32 rowStart = cv * width;
    const SInt32 firstAt = rowStart + area.left + inLeft - s.h, lastAt = rowStart + area.left + inRight - s.h;
    for (auto speckAt = std::lower_bound(w.otherSpecks.begin(), specksEnd, firstAt);
         speckAt != specksEnd && *speckAt <= lastAt; ++speckAt)
      maskRow[*speckAt - rowStart + s.h - area.left] = 0;
  }
  const SInt32 numCore = SInt32(core.pixels.size());
  const SInt32 maxMismatch = std::max<SInt32>(kMinMatchLevels, SInt32(core.contrast / 3));
  std::vector<Candidate> candidates;
  SInt64 budget = kMaxSearchComparisons;
  const bool byProfile = numCore <= kSmallCore || IsStreak(StreakAxisOf(core.pixels, width));
  const std::vector<Part> parts = PartsOf(mask, standing, area);
  if (allParts != nullptr) *allParts = parts;
  const CoreReads reads = ReadsOf(w, core);
  for (const Part &part : parts) {
    // Much smaller or larger parts are something else (and a large one would cost many tries).
    if (part.size < std::max<SInt32>(2, numCore / 4) || part.size > 6 * numCore + 16) continue;
    // The displacements that put the core's centre within the part.
    const Candidate found = BestPlaceIn(w, core, reads, frame, part, maxMismatch, &budget);
    if (budget <= 0) break;
    // A small object moved by a part of a pixel shows other values at every pixel: matched too where the
    // centres of the two contrasts say, between pixels.
    const double fh = part.weightedH - core.weightedH, fv = part.weightedV - core.weightedV;
    const double between = MatchBetweenPixels(w, core, frame, fh, fv);
    Candidate best = found;
    if (between >= 0 && (best.match < 0 || between < best.match))
      best = Candidate{Shift{SInt32(std::lround(fh)), SInt32(std::lround(fv))}, between};
    // A speck of a few pixels is too small for its pixels to be compared once it has moved over other
    // ground by a part of a pixel, and a streak (a drop of rain blurred by its fall, a pixel or two wide) is
    // all edge, every pixel of it part ground, so that it takes the ground's levels wherever it goes: either
    // is matched by what it stands out by, summed, and by its size, which such a move keeps. What it stands
    // out by follows the ground: a small disc passing from a dark place to a light one stands out by two or
    // three times less or more, its profile the same. A blob of dust has levels of its own and is matched by
    // them alone. The comparison is one pass over the core, taken from the budget as the places are.
    const double mass = core.contrast * numCore;
    if (byProfile && !HeavyGrain(w) && best.match > maxMismatch && part.mass <= 3 * mass && 3 * part.mass >= mass) {
      budget -= numCore;
      if (ProfileDiff(w, core, frame, s, fh, fv) <= kMaxProfileDiff)
        best = Candidate{Shift{SInt32(std::lround(fh)), SInt32(std::lround(fv))}, double(maxMismatch)};
    }
    // A part reaching into the area from beyond it lies farther than an object is followed.
    const bool near =
        std::abs(best.d.h - s.h - predict.h) <= reach && std::abs(best.d.v - s.v - predict.v) <= reach;
    if (best.match >= 0 && best.match <= maxMismatch && near) candidates.push_back(best);
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate &a, const Candidate &b) { return a.match < b.match; });
  if (candidates.size() > kMaxObjectCandidates) candidates.resize(kMaxObjectCandidates);
  return candidates;
}

// Whether the core, moved by d into frame, stands out there from what the centre shows at the place the
// picture's own motion (local, around that place) brings there, on average over the pixels whose place in the
// centre is not the speck itself (a slow object overlaps its own place). The object's contrast changes with
// what lies behind it: a quarter of it is asked, enough to tell it from the picture, which matches there but
// for grain. Where local brings most of those places from beyond the picture (a speck by its edge, over
// ground so plain that its motion is anyone's guess), the frame's own motion (FrameShift) is asked instead:
// otherwise an object by the edge could never be shown to stand out. fallbackSlot: the frame's slot (-1: no
// fallback).
bool StandsOutAt(const WindowView &w, const Core &core, const UInt8 *frame, Shift d, Shift local, SInt32 minLevels,
                 SInt32 fallbackSlot = -1) {
  const SInt32 width = w.p->width;
  SInt64 sum = 0;
  SInt32 count = 0;
  for (SInt32 q : core.pixels) {
    const SInt32 x = q % width + d.h, y = q / width + d.v;
    const SInt32 sh = x - local.h, sv = y - local.v;
    if (!InPicture(w.picture, x, y) || !InPicture(w.picture, sh, sv) || InSpeck(w, sh, sv)) continue;
    sum += core.sign * (Luma(frame, width, x, y) - Luma(w.centre, width, sh, sv));
    ++count;
  }
  if (4 * count < SInt32(core.pixels.size())) {
    if (fallbackSlot < 0) return false;
    const Shift whole = FrameShift(w, fallbackSlot);
    return (whole.h != local.h || whole.v != local.v) && StandsOutAt(w, core, frame, d, whole, minLevels);
  }
  return double(sum) / count >= std::max<double>(minLevels, core.contrast / 4);
}

SInt32 Length(Shift a) { return std::max(std::abs(a.h), std::abs(a.v)); }

// Whether what the frame shows where the core went (moved by d) is the picture the centre shows right beside
// that place: within kNearbyReach of it (and less than half the step), away from the speck, the centre holds
// the same content, matched closely and better than the speck matches it. Then the frame's content there is
// a figure or a texture that moved a little (a walker a few pixels a frame, an edge by a part of a pixel),
// not the speck gone far: dust beside a walking figure has no counterpart there. A fast object leaves no such
// likeness behind: the centre shows the ground where it is going.
constexpr SInt32 kNearbyReach = 12;
constexpr SInt32 kMinFarStep = 12;

bool ExplainedNearby(const WindowView &w, const Core &core, const UInt8 *frame, const Candidate &c, Shift local) {
  const SInt32 length = Length(Shift{c.d.h - local.h, c.d.v - local.v});
  // Heavy grain puts a likeness of anything small beside every place.
  if (length <= kMinFarStep || HeavyGrain(w)) return false;
  const SInt32 width = w.p->width, reach = std::min(kNearbyReach, length / 2);
  const SInt32 n = SInt32(core.pixels.size());
  // A small object matched by its profile alone, its pixels far off, must not be explained by whatever
  // texture lies near: the likeness asked is close in levels too.
  const double limit = std::min(c.match, std::max<double>(kMinMatchLevels, core.contrast / 5)) * n;
  for (SInt32 ev = -reach; ev <= reach; ++ev)
    for (SInt32 eh = -reach; eh <= reach; ++eh) {
      // The centre's place: where the picture's own motion brings the frame's place from, moved by e.
      const SInt32 oh = c.d.h - local.h + eh, ov = c.d.v - local.v + ev;
      SInt64 diff = 0;
      SInt32 count = 0;
      bool usable = true;
      for (SInt32 q : core.pixels) {
        const SInt32 x = q % width + c.d.h, y = q / width + c.d.v;
        const SInt32 cx = q % width + oh, cy = q / width + ov;
        if (!InPicture(w.picture, x, y) || !InPicture(w.picture, cx, cy)) continue;
        if (InSpeck(w, cx, cy)) {  // the speck itself, or a slow object over its own place
          usable = false;
          break;
        }
        diff += std::abs(Luma(frame, width, x, y) - Luma(w.centre, width, cx, cy));
        ++count;
        if (double(diff) >= limit) break;
      }
      if (usable && 5 * count >= 4 * n && double(diff) < limit) return true;
    }
  return false;
}

// What a neighbouring frame tells of a speck: nothing (it shows the picture the speck covers, as it shows
// dust), the speck's content found displaced (an object that moves on its own), or picture around the speck
// that the motion does not carry there (a limb that changes shape, a highlight that slides over a surface):
// the speck lies in a change of the picture, not on it.
enum class Evidence { kNone, kFound, kMoving };


// Whether the picture around the speck moves otherwise than the window's motion carries it into slot: more
// than maxShare of the pixels 2 to kRingReach from the speck (those of no speck: other dust says nothing of
// the picture) depart from slot by more than levels (GrainLevels). Where the window reaches one way only, a
// limb's leading part differs from every frame there, as dust does, and only the limb it grows from tells
// them apart: a smaller share of its surroundings is enough (kMaxRingMismatchAtEnd).
constexpr SInt32 kRingReach = 6;
constexpr double kMaxRingMismatch = 0.15;
constexpr double kMaxRingMismatchAtEnd = 0.10;
// Between two frames the surroundings must also change on the other side by this share.
constexpr double kMinRingMismatchOtherSide = 0.05;
// A limb's end is joined to it by the colour of the speck's median luma, or of its darker or lighter quarter:
// a thin dark strip of a leg beside its light rim and the ground it uncovered holds more of the rim.
constexpr double kOwnColourQuantiles[] = {0.5, 0.25, 0.75};

// The pixels 2 to kRingReach from the speck (those of no speck: other dust says nothing of the picture) whose
// 3x3 pixels lie in the picture.
std::vector<SInt32> RingAround(const WindowView &w) {
  const SInt32 width = w.p->width, m = kRingReach;
  const Rect &b = w.speck->rgn.bounds;
  const SInt32 top = b.top - m, left = b.left - m;
  const SInt32 boxW = b.right - b.left + 2 * m, boxH = b.bottom - b.top + 2 * m;
  std::vector<SInt32> ring;
  if (boxW <= 0 || boxH <= 0) return ring;
  // Each pixel's distance (the larger of its two offsets) from the speck. A pixel outside the speck is nearest
  // to a speck pixel on the speck's border (from one inside, a step towards it meets a nearer one), so only
  // those spread their distances: the others' squares would cost the same again for a large speck.
  std::vector<UInt8> dist(size_t(boxW) * size_t(boxH), UInt8(m + 1));
  // The box holds m pixels around the speck's bounds, so the 8-neighbours of a pixel within them lie in it; a
  // pixel beyond them (none is) would make every pixel spread its distances.
  bool inBounds = true;
  for (SInt32 q : w.speckPixels) {
    const SInt32 x = q % width - left, y = q / width - top;
    inBounds = inBounds && x >= m && y >= m && x < boxW - m && y < boxH - m;
  }
  if (inBounds)
    for (SInt32 q : w.speckPixels) dist[size_t(q / width - top) * size_t(boxW) + size_t(q % width - left)] = 0;
  constexpr SInt32 kStepRow[8] = {-1, -1, -1, 0, 0, 1, 1, 1}, kStepCol[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  for (SInt32 q : w.speckPixels) {
    const SInt32 x = q % width - left, y = q / width - top;
    bool border = !inBounds;
    for (int n = 0; n < 8 && !border; ++n)
      border = dist[size_t(y + kStepRow[n]) * size_t(boxW) + size_t(x + kStepCol[n])] != 0;
    if (!border) continue;
    for (SInt32 dy = -m; dy <= m; ++dy)
      for (SInt32 dx = -m; dx <= m; ++dx) {
        const SInt32 xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= boxW || yy >= boxH) continue;
        UInt8 &d = dist[size_t(yy) * size_t(boxW) + size_t(xx)];
        d = std::min(d, UInt8(std::max(std::abs(dx), std::abs(dy))));
      }
  }
  const Rect inner = InnerPlaces(w);
  for (SInt32 y = 0; y < boxH; ++y)
    for (SInt32 x = 0; x < boxW; ++x) {
      const SInt32 d = dist[size_t(y) * size_t(boxW) + size_t(x)];
      const SInt32 h = left + x, v = top + y;
      if (d < 2 || d > m || !InPicture(inner, h, v)) continue;
      const SInt32 q = v * width + h;
      if (!std::binary_search(w.otherSpecks.begin(), w.otherSpecks.end(), q)) ring.push_back(q);
    }
  return ring;
}

// How many of pixels (those within the inner places) depart from slot by more than levels, of how many.
struct Departing {
  SInt32 departing = 0, count = 0;
  bool MoreThan(double share) const { return count > 0 && double(departing) > share * double(count); }
};

Departing DepartingOf(const WindowView &w, const std::vector<SInt32> &pixels, SInt32 slot, SInt32 levels) {
  const Rect inner = InnerPlaces(w);
  Departing d;
  for (SInt32 q : pixels) {
    if (!InPicture(inner, q % w.p->width, q / w.p->width)) continue;
    ++d.count;
    d.departing += Departure(w, inner, slot, q) > levels;
  }
  return d;
}

bool SurroundMoves(const WindowView &w, const std::vector<SInt32> &ring, SInt32 slot, SInt32 levels,
                   double maxShare) {
  return DepartingOf(w, ring, slot, levels).MoreThan(maxShare);
}

// Whether most of the speck's pixels (kMinSpeckDeparting of them) depart from slot by more than levels: not
// even the 3x3 pixels where the motion carries each show anything like it.
constexpr double kMinSpeckDeparting = 0.5;

bool SpeckDeparts(const WindowView &w, SInt32 slot, SInt32 levels) {
  const Departing d = DepartingOf(w, w.speckPixels, slot, levels);
  return d.count > 0 && double(d.departing) >= kMinSpeckDeparting * double(d.count);
}

// Specks kept by the detector's edge test are taken as dust from this many pixels on (smaller ones are grain
// and the picture's own sparkle as often), where at most kMaxRingMismatchTaken of their surroundings depart.
constexpr SInt32 kMinTakenPixels = 9;
constexpr double kMaxRingMismatchTaken = 0.05;

// Whether the frame shows the speck's structure where the motion carries it (within kStructureReach of the
// picture's own motion there, local): the block of the speck's bounds grown by kStructureMargin correlates
// with the frame's block by at least kMinStructureCorrelation (means taken off, so that a line or an edge
// blurred or lit otherwise still shows). Dust has no counterpart in another frame; a thin line whose blur
// changes with the camera's speed does. Where the window reaches one way only there is no frame on the other
// side to tell them apart. The frame must also show the speck standing out from the rest of the block the
// same way, by at least kMinStructureContrast of what it stands out by here: dust on strong texture leaves
// the block correlated by the texture alone, while the frame there shows only what the texture stands out by.
constexpr SInt32 kStructureMargin = 2;
constexpr SInt32 kStructureReach = 2;
constexpr double kMinStructureCorrelation = 0.8;
constexpr double kMinStructureContrast = 1.0 / 3.0;

// How much the speck's pixels (w's), moved by s in frame, stand out from the rest of the block [top, bottom) x
// [left, right) there: their mean luma less the rest's, given the block's luma sum.
double SpeckStandOut(const WindowView &w, const UInt8 *frame, Shift s, double blockSum, double blockCount) {
  const SInt32 width = w.p->width;
  double sum = 0;
  for (SInt32 q : w.speckPixels) sum += Luma(frame, width, q % width + s.h, q / width + s.v);
  const double n = double(w.speckPixels.size());
  if (n <= 0 || blockCount <= n) return 0;
  return sum / n - (blockSum - sum) / (blockCount - n);
}

bool StructureSeenIn(const WindowView &w, SInt32 slot, Shift local) {
  const SInt32 width = w.p->width;
  const Rect &b = w.speck->rgn.bounds;
  const SInt32 top = b.top - kStructureMargin, left = b.left - kStructureMargin;
  const SInt32 bottom = b.bottom + kStructureMargin, right = b.right + kStructureMargin;
  const UInt8 *frame = w.inBuffers[slot];
  // What the speck stands out by here, the same at every shift: found at the first that correlates.
  double here = 0;
  bool hereFound = false;
  for (SInt32 dv = -kStructureReach; dv <= kStructureReach; ++dv)
    for (SInt32 dh = -kStructureReach; dh <= kStructureReach; ++dh) {
      const SInt32 sh = local.h + dh, sv = local.v + dv;
      if (!InPicture(w.picture, left, top) || !InPicture(w.picture, right - 1, bottom - 1) ||
          !InPicture(w.picture, left + sh, top + sv) || !InPicture(w.picture, right - 1 + sh, bottom - 1 + sv))
        continue;
      double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      const double n = double(bottom - top) * double(right - left);
      for (SInt32 v = top; v < bottom; ++v)
        for (SInt32 h = left; h < right; ++h) {
          const double a = Luma(w.centre, width, h, v), c = Luma(frame, width, h + sh, v + sv);
          sa += a;
          sb += c;
          saa += a * a;
          sbb += c * c;
          sab += a * c;
        }
      const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
      if (va <= 0 || vb <= 0) continue;
      const double correlation = (sab - sa * sb / n) / std::sqrt(va * vb);
      if (correlation < kMinStructureCorrelation) continue;
      if (!hereFound) here = SpeckStandOut(w, w.centre, Shift{0, 0}, sa, n);
      hereFound = true;
      const double there = SpeckStandOut(w, frame, Shift{sh, sv}, sb, n);
      if (here * there > 0 && std::abs(there) >= kMinStructureContrast * std::abs(here)) return true;
    }
  return false;
}

// Whether the fill from slot (where the surroundings' motion local carries each pixel) would meet the picture
// around the speck with kMinFillSeam times the seam the speck meets it with (the luma steps across its border,
// to the pixels of no speck beside it): then the speck is picture that something which moved away in that
// frame had covered (a leg swung aside at a shot's end), and the fill would paint it back in beside where it
// went. Dust stands out at its border and its fill goes on with the picture around.
constexpr SInt64 kMinFillSeam = 2;

bool FillSeamsMore(const WindowView &w, SInt32 slot, Shift local) {
  const SInt32 width = w.p->width;
  const Rect inner = InnerPlaces(w);
  const UInt8 *frame = w.inBuffers[slot];
  SInt64 speckSeam = 0, fillSeam = 0;
  for (SInt32 q : w.speckPixels) {
    const SInt32 h = q % width, v = q / width;
    if (!InPicture(inner, h + local.h, v + local.v)) return false;
    const SInt32 here = Luma(w.centre, width, h, v), fill = Luma(frame, width, h + local.h, v + local.v);
    for (const Shift d : {Shift{1, 0}, Shift{-1, 0}, Shift{0, 1}, Shift{0, -1}}) {
      if (!InPicture(inner, h + d.h, v + d.v) ||
          std::binary_search(w.otherSpecks.begin(), w.otherSpecks.end(), q + d.v * width + d.h))
        continue;
      const SInt32 beside = Luma(w.centre, width, h + d.h, v + d.v);
      speckSeam += std::abs(here - beside);
      fillSeam += std::abs(fill - beside);
    }
  }
  return fillSeam > kMinFillSeam * speckSeam;
}

// A place where a neighbouring frame shows the speck's content, and how its profile differs there.
struct Sighting {
  Shift d;
  double profile;
  bool explained;  // ExplainedNearby: the centre shows that content beside it
};

// The speck's displacements from the centre into slot, searched `reach` around where predict (from the
// centre; NULL: the picture's own motion there) puts it: the candidates that stand out where they lie and
// that the centre does not show beside them (ExplainedNearby), the best matches first (in *found; kFound
// when there is one). The picture's own motion there in *shiftFound. In *sightings (when given) every
// candidate that stands out, with its profile: a limb that changes its shape has parts like it close by.
Evidence FindInSlot(const WindowView &w, SInt32 slot, const Shift *predict, SInt32 reach,
                    const std::vector<Shift> &guesses, Shift *shiftFound, std::vector<Shift> *found,
                    std::vector<Sighting> *sightings = nullptr, std::vector<Part> *parts = nullptr) {
  found->clear();
  if (sightings != nullptr) sightings->clear();
  if (parts != nullptr) parts->clear();
  if (!Usable(w, slot)) return Evidence::kNone;
  const UInt8 *frame = w.inBuffers[slot];
  const SInt32 minLevels = MinStandOutLevels(w);
  const Box speckBox{w.speck->rgn.bounds.top, w.speck->rgn.bounds.left, w.speck->rgn.bounds.bottom - 1,
                     w.speck->rgn.bounds.right - 1};
  Shift s;
  // Picture around the speck that the frame matches under no motion at all is picture that changes there.
  if (!LocalShift(w, speckBox, slot, guesses, &s)) return Evidence::kMoving;
  *shiftFound = s;
  Core core;
  if (!MakeCore(w, frame, s, minLevels, &core)) return Evidence::kNone;
  const Shift relative = predict != nullptr ? Shift{predict->h - s.h, predict->v - s.v} : Shift{};
  for (const Candidate &c : CandidatesIn(w, core, frame, s, relative, reach, minLevels, parts)) {
    // The picture's motion where the candidate lies: far from the speck it may differ.
    Shift local;
    const Box source = core.box.Moved(c.d.h - s.h, c.d.v - s.v);
    if (!LocalShift(w, source, slot, {s}, &local)) continue;
    if (!StandsOutAt(w, core, frame, c.d, local, minLevels, slot)) continue;
    const bool explained = ExplainedNearby(w, core, frame, c, local);
    if (sightings != nullptr)
      sightings->push_back(Sighting{c.d, ProfileDiff(w, core, frame, s, c.d.h, c.d.v), explained});
    if (!explained) found->push_back(c.d);
  }
  return found->empty() ? Evidence::kNone : Evidence::kFound;
}

// A speck found in one neighbouring frame only is kept when it has this many first-degree pixels and is found
// within kLoneReach pixels with a profile (ProfileDiff) within kLoneMaxProfileDiff.
constexpr SInt32 kLoneMinFirstDegree = 16;
constexpr SInt32 kLoneReach = 40;
constexpr double kLoneMaxProfileDiff = 0.4;

// How much an object's step may change from one frame to the next: by kMaxTurn of its length (a turn of
// half a radian a frame, round a tight circle; speeding up, slowing down) or by a few pixels (a small object
// placed at whole pixels, a limb that swings).
constexpr double kMaxTurn = 0.55;
constexpr SInt32 kMinTurnPixels = 6;

bool StepsAgree(Shift a, Shift b) {
  const SInt32 tolerance = std::max<SInt32>(kMinTurnPixels, SInt32(kMaxTurn * std::max(Length(a), Length(b))));
  return Length(Shift{a.h - b.h, a.v - b.v}) <= tolerance;
}

// Whether the displacements into the frames either side (next, prev from the centre) tell of one motion,
// straight or turning: the step in (-prev) and the step out (next) agree.
bool Continues(Shift next, Shift prev) { return StepsAgree(next, Shift{-prev.h, -prev.v}); }

// Whether a second step on one side (from the centre, further) continues the first (step).
bool ContinuesOn(Shift step, Shift further) { return StepsAgree(step, Shift{further.h - step.h, further.v - step.v}); }

// Whether the speck reaches an edge of the picture (or comes within margin of it): an object leaving or
// entering there is cut by it.
bool TouchesPictureEdge(const WindowView &w, SInt32 margin = 0) {
  const Rect &b = w.speck->rgn.bounds;
  return b.left - margin <= w.picture.left || b.top - margin <= w.picture.top ||
         b.right + margin >= w.picture.right || b.bottom + margin >= w.picture.bottom;
}

// Whether the speck moved by d leaves the picture in part and the frame in slot shows the part that stays:
// of the speck's pixels, at least a quarter land in the picture, and there they match the frame within a
// third of what they stand out by from the frame where the picture's motion s carries them. An object that
// enters or leaves across the edge is seen in part; dust is not seen at all.
bool SeenInPartAt(const WindowView &w, SInt32 slot, Shift d, Shift s) {
  const Rect &b = w.speck->rgn.bounds;
  if (b.left + d.h >= w.picture.left && b.top + d.v >= w.picture.top && b.right + d.h <= w.picture.right &&
      b.bottom + d.v <= w.picture.bottom)
    return false;
  const SInt32 width = w.p->width;
  const UInt8 *frame = w.inBuffers[slot];
  SInt64 match = 0, contrast = 0;
  SInt32 count = 0;
  for (SInt32 q : w.speckPixels) {
    const SInt32 h = q % width, v = q / width;
    if (!InPicture(w.picture, h + d.h, v + d.v) || !InPicture(w.picture, h + s.h, v + s.v)) continue;
    const SInt32 y = Luma(w.centre, width, h, v);
    match += std::abs(y - Luma(frame, width, h + d.h, v + d.v));
    contrast += std::abs(y - Luma(frame, width, h + s.h, v + s.v));
    ++count;
  }
  const SInt32 minLevels = MinStandOutLevels(w);
  return 4 * count >= SInt32(w.speckPixels.size()) && contrast >= SInt64(minLevels) * count && 3 * match <= contrast;
}

// Whether the speck moved by d lies wholly beyond the picture.
bool BeyondPicture(const WindowView &w, Shift d) {
  const Rect &b = w.speck->rgn.bounds;
  return b.right + d.h <= w.picture.left || b.left + d.h >= w.picture.right || b.bottom + d.v <= w.picture.top ||
         b.top + d.v >= w.picture.bottom;
}

// The steps of a speck kept as an object from the centre into the frames either side, where both are known.
struct ObjectSteps {
  bool known = false;
  Shift next, prev;
};

// A speck kept as an object: its pixels, sorted, its bounds, and its steps where known.
struct KeptObject {
  std::vector<SInt32> pixels;
  Rect bounds;
  ObjectSteps steps;
};

// Whether the speck's bounds are at least twice as long one way as the other.
bool Elongated(const BZ_OuSpeck &speck) {
  const SInt32 bw = speck.rgn.bounds.right - speck.rgn.bounds.left, bh = speck.rgn.bounds.bottom - speck.rgn.bounds.top;
  return std::max(bw, bh) >= 2 * std::min(bw, bh);
}

// Whether speck lies within the bounds of the object and shares a pixel's side or corner with it: a piece of
// it. Dust beside an object reaches out of its bounds.
bool PieceOf(const BZ_OuSpeck &speck, SInt32 width, const KeptObject &object) {
  const Rect &b = speck.rgn.bounds, &o = object.bounds;
  if (b.left < o.left || b.top < o.top || b.right > o.right || b.bottom > o.bottom) return false;
  for (SInt32 j = 0; j < speck.rgn.numPixels; ++j)
    for (SInt32 dv = -1; dv <= 1; ++dv)
      for (SInt32 dh = -1; dh <= 1; ++dh)
        if (std::binary_search(object.pixels.begin(), object.pixels.end(), speck.rgn.pixels[j] + dv * width + dh))
          return true;
  return false;
}

// Walks the centre's pixels joined to the speck (w's) by picture of its own colour: from its pixels, breadth
// first over the pixels within box each within the speck's stand-out levels of its mean luma (quantile from 0
// to 1: of that quantile of its lumas; the median is the core of a dark limb whose light rim the speck holds
// too). visit(q, own) is called on every pixel reached beside them (own: of that colour, the walk goes on
// from it) and ends the walk by returning true (then so does this). Dust stands out from all around it and
// reaches nothing of its colour; a piece of a plain object reaches the rest of it.
template <typename Visit>
bool WalkOwnColour(const WindowView &w, const Box &box, Visit visit, double quantile = -1) {
  const SInt32 width = w.p->width, boxW = box.right - box.left + 1, boxH = box.bottom - box.top + 1;
  if (boxW <= 0 || boxH <= 0 || w.speckPixels.empty()) return false;
  std::vector<SInt32> lumas;
  for (SInt32 q : w.speckPixels) lumas.push_back(Luma(w.centre, width, q % width, q / width));
  SInt32 mean = 0;
  if (quantile >= 0) {
    const auto at = lumas.begin() + long(double(lumas.size() - 1) * quantile);
    std::nth_element(lumas.begin(), at, lumas.end());
    mean = *at;
  } else {
    SInt64 sum = 0;
    for (SInt32 l : lumas) sum += l;
    mean = SInt32(sum / SInt64(lumas.size()));
  }
  const SInt32 tolerance = MinStandOutLevels(w);
  std::vector<UInt8> seen(size_t(boxW) * size_t(boxH), 0);
  std::vector<SInt32> queue;
  for (SInt32 q : w.speckPixels) {
    const SInt32 h = q % width - box.left, v = q / width - box.top;
    if (h < 0 || v < 0 || h >= boxW || v >= boxH) continue;
    seen[size_t(v) * size_t(boxW) + size_t(h)] = 1;
    queue.push_back(q);
  }
  for (size_t i = 0; i < queue.size(); ++i)
    for (SInt32 dv = -1; dv <= 1; ++dv)
      for (SInt32 dh = -1; dh <= 1; ++dh) {
        const SInt32 h = queue[i] % width + dh, v = queue[i] / width + dv;
        if (h < box.left || v < box.top || h > box.right || v > box.bottom) continue;
        UInt8 &mark = seen[size_t(v - box.top) * size_t(boxW) + size_t(h - box.left)];
        if (mark != 0) continue;
        mark = 1;
        const bool own = std::abs(Luma(w.centre, width, h, v) - mean) <= tolerance;
        if (visit(v * width + h, own)) return true;
        if (own) queue.push_back(v * width + h);
      }
  return false;
}

// Whether the speck (w's) is joined to the object by picture of its own colour (of its mean luma, or of one of
// kOwnColourQuantiles: a thin wing's speck holds as much of its soft rim as of the wing), within the box that
// holds both, no wider than the object's bounds and its larger side each way. The detector parts a plain
// object where its middle matches the frames around, leaving pieces apart joined by that middle. Where the
// window reaches one way only (atEnd), no frame on the other side can show a piece moving with the object,
// and a piece must be proved dust the more strictly: there the box may reach twice the object's larger side
// and is grown by kRingReach, so that pieces joined round the pair's corner count (a bird's two wings, held
// down in a shot's last frame, joined by its body above them).
constexpr SInt32 kJoinedReaches = 1;
constexpr SInt32 kJoinedReachesAtEnd = 2;

bool JoinedTo(const WindowView &w, const KeptObject &object, bool atEnd) {
  const Rect &b = w.speck->rgn.bounds, &o = object.bounds;
  const SInt32 reach =
      (atEnd ? kJoinedReachesAtEnd : kJoinedReaches) * std::max(o.right - o.left, o.bottom - o.top);
  const Rect both{std::min(b.top, o.top), std::min(b.left, o.left), std::max(b.bottom, o.bottom),
                  std::max(b.right, o.right)};
  if (both.top < o.top - reach || both.left < o.left - reach || both.bottom > o.bottom + reach ||
      both.right > o.right + reach)
    return false;
  const SInt32 grow = atEnd ? kRingReach : 0;
  const Box box{std::max<SInt32>(both.top - grow, w.picture.top), std::max<SInt32>(both.left - grow, w.picture.left),
                std::min<SInt32>(both.bottom + grow, w.picture.bottom) - 1,
                std::min<SInt32>(both.right + grow, w.picture.right) - 1};
  auto reaches = [&](double quantile) {
    return WalkOwnColour(
        w, box, [&](SInt32 q, bool) { return std::binary_search(object.pixels.begin(), object.pixels.end(), q); },
        quantile);
  };
  return reaches(-1) || std::any_of(kOwnColourQuantiles, std::end(kOwnColourQuantiles), reaches);
}

// Whether the speck (w's) is a piece of a larger plain object that moved on its own: of the picture joined
// to it by its own colour (of its median luma or of its darker or lighter quarter, kOwnColourQuantiles: a
// leg's dark strip beside a walker holds as much of the walker's colour and the ground's as of the leg)
// within its bounds grown by its larger side (kMinPieceReach to kMaxPieceReach) each way, as many pixels as
// the speck has at least depart (beyond the 3x3 range there, by more than the side's levels) from one side's
// frame where the speck's surroundings' motion carries them, and half as many from the other's (a foot at the
// bottom of its swing, a wing beating, moves little against one frame); where the window reaches one way
// only, half as many from the side that exists, which may be that other. Block vectors that follow part of an
// object leave the detector a piece of it apart, the rest not departing along its chains but departing where
// the picture around goes; a same-coloured place that stays (dust against a dark edge) departs nowhere. An
// object over ground of its own colour (a white square over a white patch) shows a part of it only: a count,
// not a share.
struct Side {
  SInt32 slot;
  Shift s;       // the speck's surroundings' motion into slot
  SInt32 levels;  // what the picture departs by there without anything moving
};
constexpr SInt32 kMinPieceReach = 8;
constexpr SInt32 kMaxPieceReach = 32;

// The picture joined to the speck (w's) by its own colour (WalkOwnColour, by its median luma, or another
// quantile of them: the speck holds a limb's light rim too) within its bounds grown by its larger side
// (kMinPieceReach to kMaxPieceReach) each way.
std::vector<SInt32> JoinedOwnColour(const WindowView &w, double quantile) {
  const Rect &b = w.speck->rgn.bounds;
  const SInt32 reach =
      std::clamp<SInt32>(std::max(b.right - b.left, b.bottom - b.top), kMinPieceReach, kMaxPieceReach);
  const Box box{std::max<SInt32>(b.top - reach, w.picture.top), std::max<SInt32>(b.left - reach, w.picture.left),
                std::min<SInt32>(b.bottom + reach, w.picture.bottom) - 1,
                std::min<SInt32>(b.right + reach, w.picture.right) - 1};
  std::vector<SInt32> rest;
  WalkOwnColour(
      w, box,
      [&](SInt32 q, bool own) {
        if (own) rest.push_back(q);
        return false;
      },
      quantile);
  return rest;
}

// PieceOfMovingPicture by the picture joined to the speck by the colour of that quantile of its lumas.
bool PieceOfMovingPictureFrom(const WindowView &w, const std::vector<Side> &sides, double quantile) {
  const SInt32 width = w.p->width;
  const std::vector<SInt32> rest = JoinedOwnColour(w, quantile);
  if (rest.size() < w.speckPixels.size()) return false;
  const Rect inner = InnerPlaces(w);
  size_t least = rest.size(), most = 0;
  for (const Side &side : sides) {
    const UInt8 *frame = w.inBuffers[side.slot];
    size_t departed = 0;
    for (SInt32 q : rest) {
      const SInt32 h = q % width + side.s.h, v = q / width + side.s.v;
      if (!InPicture(inner, h, v)) continue;
      departed += LumaRangeDeparture(frame, width, h, v, Luma(w.centre, width, q % width, q / width)) > side.levels;
    }
    least = std::min(least, departed);
    most = std::max(most, departed);
  }
  if (sides.size() == 1) return 2 * most >= w.speckPixels.size();
  return most >= w.speckPixels.size() && 2 * least >= w.speckPixels.size();
}

bool PieceOfMovingPicture(const WindowView &w, const std::vector<Side> &sides) {
  if (sides.empty()) return false;
  return std::any_of(kOwnColourQuantiles, std::end(kOwnColourQuantiles),
                     [&](double quantile) { return PieceOfMovingPictureFrom(w, sides, quantile); });
}

// Whether the frame in slot shows a large speck's parts moved by one step, though the whole of it does not
// match there: a bird that flaps its wings shows its body where it went, its wings changed. The speck's core
// (against the frame where the picture's motion s carries it) is cut into kTile-pixel squares, those with
// kMinTilePixels of the core kept; a square matches a step from s within kLoneReach (at least kMinTurnPixels
// long) where, within a pixel of it, its mean luma difference is within a third of its contrast
// (kMinMatchLevels at least) and it stands out from the centre (StandsOutAt). At least two squares, and a
// third of them, must match one step. Dust is nowhere in the other frame, and the picture that parts of it
// happen to look like does not move.
constexpr SInt32 kTile = 8;
constexpr SInt32 kMinTilePixels = 16;
// Only a speck of this many pixels is looked for by parts: more than a blob of dust 12 pixels across with its
// soft edge covers. Parts of dust match places in the other frame now and then, more often where the
// picture's motion there is uncertain, as it is next to a shot's ends.
constexpr SInt32 kPartsMinPixels = 160;

bool PartsFoundIn(const WindowView &w, SInt32 slot, Shift s) {
  const UInt8 *frame = w.inBuffers[slot];
  const SInt32 minLevels = MinStandOutLevels(w), width = w.p->width;
  Core core;
  if (!MakeCore(w, frame, s, minLevels, &core)) return false;
  std::vector<Core> tiles;
  for (SInt32 top = core.box.top; top <= core.box.bottom; top += kTile)
    for (SInt32 left = core.box.left; left <= core.box.right; left += kTile) {
      Core tile;
      tile.sign = core.sign;
      for (SInt32 q : core.pixels) {
        const SInt32 h = q % width, v = q / width;
        if (h < left || h >= left + kTile || v < top || v >= top + kTile) continue;
        tile.pixels.push_back(q);
        tile.contrast += core.sign * (Luma(w.centre, width, h, v) - Luma(frame, width, h + s.h, v + s.v));
      }
      if (SInt32(tile.pixels.size()) < kMinTilePixels) continue;
      tile.contrast /= double(tile.pixels.size());
      tiles.push_back(std::move(tile));
    }
  if (tiles.size() < 2) return false;
  // Where each square matches, at every step from s within reach.
  const SInt32 side = 2 * kLoneReach + 1;
  auto at = [&](SInt32 dh, SInt32 dv) { return size_t(dv + kLoneReach) * size_t(side) + size_t(dh + kLoneReach); };
  std::vector<std::vector<UInt8>> matched(tiles.size(), std::vector<UInt8>(size_t(side) * size_t(side), 0));
  for (size_t t = 0; t < tiles.size(); ++t) {
    const double maxMismatch = std::max<double>(kMinMatchLevels, tiles[t].contrast / 3);
    for (SInt32 dv = -kLoneReach; dv <= kLoneReach; ++dv)
      for (SInt32 dh = -kLoneReach; dh <= kLoneReach; ++dh) {
        SInt64 diff = 0;
        bool inside = true;
        for (SInt32 q : tiles[t].pixels) {
          const SInt32 h = q % width + s.h + dh, v = q / width + s.v + dv;
          if (!InPicture(w.picture, h, v)) {
            inside = false;
            break;
          }
          diff += std::abs(Luma(frame, width, h, v) - Luma(w.centre, width, q % width, q / width));
        }
        matched[t][at(dh, dv)] = inside && double(diff) <= maxMismatch * double(tiles[t].pixels.size()) &&
                                 StandsOutAt(w, tiles[t], frame, Shift{s.h + dh, s.v + dv}, s, minLevels);
      }
  }
  // Whether square t matches within a pixel of the step (dh, dv).
  auto votes = [&](size_t t, SInt32 dh, SInt32 dv) {
    for (SInt32 ev = std::max(-kLoneReach, dv - 1); ev <= std::min(kLoneReach, dv + 1); ++ev)
      for (SInt32 eh = std::max(-kLoneReach, dh - 1); eh <= std::min(kLoneReach, dh + 1); ++eh)
        if (matched[t][at(eh, ev)]) return true;
    return false;
  };
  // Steps of at least kMinTurnPixels only: a part that stayed is the picture around it.
  for (SInt32 dv = -kLoneReach; dv <= kLoneReach; ++dv)
    for (SInt32 dh = -kLoneReach; dh <= kLoneReach; ++dh) {
      if (Length(Shift{dh, dv}) < kMinTurnPixels) continue;
      size_t agree = 0;
      for (size_t t = 0; t < tiles.size(); ++t) agree += votes(t, dh, dv);
      if (agree >= 2 && 3 * agree >= tiles.size()) return true;
    }
  return false;
}

// What the judgement of one window's specks shares: the centre slot, whether the window reaches both ways,
// the frames judged by and their grain, and the specks taken on texture.
struct Judging {
  SInt32 c = 0;
  bool bothSides = false;
  std::vector<SInt32> judgedBy;
  std::vector<SInt32> levels;  // per slot, GrainLevels of the frames judged by
  std::vector<const BZ_OuSpeck *> taken;
};

// What the frames next to the centre show of the speck (FindInSlot's answers).
struct Seen {
  Evidence inNext = Evidence::kNone, inPrev = Evidence::kNone;
  Shift sNext, sPrev;  // the picture's motion around the speck
  std::vector<Shift> nexts, prevs;
  std::vector<Sighting> nextSightings, prevSightings;
  std::vector<Part> nextParts, prevParts;  // what stands out from the centre there, as the core does
};

// Dust on something that moves otherwise than the picture (a walker's coat) has surroundings that depart
// from the frames beside it where the picture's motion carries them, as a change of the picture does. It is
// told apart by its colour and by the frames two away: the speck's median luma lies more than
// kMinOnMovingContrast from that of its surroundings' moving pixels (those departing from a frame beside; dust
// on trousers is darker or lighter than they are, a piece of a swinging leg is of their colour), and at least
// kMinStillMoving of those pixels depart from both frames two away too (the thing around the speck moves on
// through the window; surroundings that change in the frames beside alone, around still picture, are a change
// beside the speck). The work is a pass over the ring a side.
constexpr SInt32 kMinOnMovingContrast = 24;
constexpr double kMinStillMoving = 0.25;

SInt32 MedianLuma(const WindowView &w, const std::vector<SInt32> &pixels) {
  const SInt32 width = w.p->width;
  std::vector<SInt32> lumas;
  lumas.reserve(pixels.size());
  for (SInt32 q : pixels) lumas.push_back(Luma(w.centre, width, q % width, q / width));
  std::nth_element(lumas.begin(), lumas.begin() + lumas.size() / 2, lumas.end());
  return lumas[lumas.size() / 2];
}

bool DustOnMovingThing(const WindowView &w, const Judging &j, const std::vector<SInt32> &ring) {
  if (!j.bothSides || w.speckPixels.empty() || !Usable(w, j.c - 2) || !Usable(w, j.c + 2)) return false;
  const SInt32 width = w.p->width;
  const Rect inner = InnerPlaces(w);
  std::vector<SInt32> moving;
  for (SInt32 q : ring) {
    if (!InPicture(inner, q % width, q / width)) continue;
    for (SInt32 slot : j.judgedBy)
      if (Departure(w, inner, slot, q) > std::max(j.levels[size_t(slot)], w.grain)) {
        moving.push_back(q);
        break;
      }
  }
  if (moving.empty() || std::abs(MedianLuma(w, w.speckPixels) - MedianLuma(w, moving)) <= kMinOnMovingContrast)
    return false;
  for (SInt32 slot : {j.c - 2, j.c + 2}) {
    // The levels of the frame beside on that side: those two away are not found for the judgement.
    const SInt32 levels = std::max(j.levels[size_t(slot < j.c ? j.c - 1 : j.c + 1)], w.grain);
    size_t departing = 0;
    for (SInt32 q : moving) departing += Departure(w, inner, slot, q) > levels;
    if (double(departing) < kMinStillMoving * double(moving.size())) return false;
  }
  return true;
}

// The picture around the speck is not carried by the motion into the frames it is judged by (more than
// kMaxRingMismatch of its surroundings depart, kMaxRingMismatchAtEnd where the window reaches one way only,
// where a speck must be proved the more strictly). Between two frames, surroundings that change on one side
// only are a walker passing by the speck, unless the speck is the end of a limb (joined to picture of its own
// colour) that swung on that side, or lies by the picture's edge, where a pan brings picture in on one side:
// there the other side must change by kMinRingMismatchOtherSide too. Next to a shot's ends (no frame two away
// on one side) the detector had fewer frames to find a limb's place in and takes more of it: there
// surroundings that change on one side are enough, as at the ends themselves. Between two frames,
// surroundings that move on through the window around a speck of another colour are dust on a moving thing
// (DustOnMovingThing).
bool SurroundingsChange(const WindowView &w, const Judging &j) {
  const double maxShare = j.bothSides ? kMaxRingMismatch : kMaxRingMismatchAtEnd;
  const std::vector<SInt32> ring = RingAround(w);
  std::vector<Departing> around;
  for (SInt32 slot : j.judgedBy) around.push_back(DepartingOf(w, ring, slot, j.levels[size_t(slot)]));
  if (std::none_of(around.begin(), around.end(), [&](const Departing &d) { return d.MoreThan(maxShare); }))
    return false;
  if (DustOnMovingThing(w, j, ring)) return false;
  if (!j.bothSides || !Usable(w, j.c - 2) || !Usable(w, j.c + 2) || TouchesPictureEdge(w, kRingReach)) return true;
  return std::all_of(around.begin(), around.end(),
                     [](const Departing &d) { return d.MoreThan(kMinRingMismatchOtherSide); }) ||
         std::any_of(kOwnColourQuantiles, std::end(kOwnColourQuantiles), [&](double quantile) {
           return JoinedOwnColour(w, quantile).size() >= w.speckPixels.size();
         });
}

// The frame beside the centre matches the picture around the speck under no motion at all: the picture
// changes there (FindInSlot's kMoving).
bool UnmatchedSurroundings(const Seen &seen) {
  return seen.inNext == Evidence::kMoving || seen.inPrev == Evidence::kMoving;
}

// A piece of a plain object the rest of which the block vectors followed (PieceOfMovingPicture).
bool PieceOfMovingObject(const WindowView &w, const Judging &j, const Seen &seen) {
  std::vector<Side> sides;
  if (Usable(w, j.c - 1)) sides.push_back(Side{j.c - 1, seen.sPrev, std::max(j.levels[size_t(j.c - 1)], w.grain)});
  if (Usable(w, j.c + 1)) sides.push_back(Side{j.c + 1, seen.sNext, std::max(j.levels[size_t(j.c + 1)], w.grain)});
  return PieceOfMovingPicture(w, sides);
}

// Where the window reaches one way only: the frame next to the centre there, and the picture's motion into it.
SInt32 EndSlot(const WindowView &w, const Judging &j) { return Usable(w, j.c - 1) ? j.c - 1 : j.c + 1; }
Shift EndShift(const WindowView &w, const Judging &j, const Seen &seen) {
  return EndSlot(w, j) == j.c - 1 ? seen.sPrev : seen.sNext;
}

// Next to a shot's end, the frame beside the speck shows its structure (StructureSeenIn).
bool StructureAtEnd(const WindowView &w, const Judging &j, const Seen &seen) {
  return !j.bothSides && Usable(w, EndSlot(w, j)) && StructureSeenIn(w, EndSlot(w, j), EndShift(w, j, seen));
}

// Next to a shot's end, picture a moving object uncovered: filling it would bring the object back where it
// was (FillSeamsMore).
bool UncoveredAtEnd(const WindowView &w, const Judging &j, const Seen &seen) {
  return !j.bothSides && Usable(w, EndSlot(w, j)) && FillSeamsMore(w, EndSlot(w, j), EndShift(w, j, seen));
}

// Next to a shot's end, a speck of kPartsMinPixels or more whose parts the frame beside it shows moved by one
// step is an object that changes its shape (PartsFoundIn).
bool PartsMovedAtEnd(const WindowView &w, const Judging &j, const Seen &seen, const BZ_OuSpeck &speck) {
  return !j.bothSides && Usable(w, EndSlot(w, j)) && speck.rgn.numPixels >= kPartsMinPixels &&
         PartsFoundIn(w, EndSlot(w, j), EndShift(w, j, seen));
}

// Seen in the frames either side, however far it went, with one motion (Continues); the first such pair of
// steps in *steps.
bool FoundBothSides(const Seen &seen, ObjectSteps *steps) {
  for (const Shift &next : seen.nexts)
    for (const Shift &prev : seen.prevs)
      if (Continues(next, prev)) {
        *steps = ObjectSteps{true, next, prev};
        return true;
      }
  return false;
}

// Where only one side exists, seen in the frame next to it: anywhere where the centre does not show that
// content beside the place (there the picture beside a sighting is no proof of dust), and within kLoneReach,
// or for a long speck, where it does (a walker's foot at the end of its swing is found only where the centre
// shows the walker beside it). Far off, a likeness the centre shows is a walker's head or coat, not dust gone
// there.
bool SightedAtEnd(const Judging &j, const Seen &seen, const BZ_OuSpeck &speck) {
  if (j.bothSides) return false;
  for (const std::vector<Sighting> *sightings : {&seen.nextSightings, &seen.prevSightings})
    for (const Sighting &s : *sightings)
      if (!s.explained || Length(s.d) <= kLoneReach || Elongated(speck)) return true;
  return false;
}

// A speck the edge test kept and DustOnTexture took, sighted in a frame beside it: a bird's wings that the
// edge test knew for picture.
bool TextureSpeckSighted(const Judging &j, const Seen &seen, const BZ_OuSpeck &speck) {
  return (!seen.nextSightings.empty() || !seen.prevSightings.empty()) &&
         std::find(j.taken.begin(), j.taken.end(), &speck) != j.taken.end();
}

// At a shot's first or last frame a speck cut by the picture's edge may be an object whose other frame shows
// it beyond the picture (leaving, or yet to enter): nothing there can prove it dust.
bool CutByEdgeAtEnd(const WindowView &w, const Judging &j) { return !j.bothSides && TouchesPictureEdge(w); }

// A step that carries the speck (or a piece of it) beyond the picture on the other side leaves one frame alone
// to show it, and any likeness in that frame makes such a step. It is believed where the thing found was a thing
// of its own that left its place: the frame on the other side shows there what the centre shows (within
// kLeftPlaceShare of what the found content departs by from the centre: a thing that passed leaves the ground
// behind it, where a figure goes on changing), and, where the ring around the speck is given, no more than
// kMaxRingMismatch of it departs from the centre around the place found (a head that goes behind a post moves
// with the body around it; a thing on its own moves alone). pixels: those found, moved by d into slot (the
// picture's motion s there); other: the slot on the other side (the picture's motion sOther there). The work
// is a pass over the pixels and the ring.
constexpr double kLeftPlaceShare = 1.0 / 3.0;

bool LeftItsPlace(const WindowView &w, const Judging &j, const std::vector<SInt32> &pixels,
                  const std::vector<SInt32> &ring, SInt32 slot, Shift d, Shift s, SInt32 other, Shift sOther) {
  const SInt32 width = w.p->width;
  const UInt8 *found = w.inBuffers[slot], *beyond = w.inBuffers[other];
  SInt64 settled = 0, departed = 0;
  SInt32 count = 0;
  for (SInt32 q : pixels) {
    const SInt32 fh = q % width + d.h, fv = q / width + d.v;  // the place found, in slot
    const SInt32 ch = fh - s.h, cv = fv - s.v;                   // the same place of the picture in the centre
    if (!InPicture(w.picture, fh, fv) || !InPicture(w.picture, ch, cv) ||
        !InPicture(w.picture, ch + sOther.h, cv + sOther.v))
      continue;
    const SInt32 here = Luma(w.centre, width, ch, cv);
    settled += std::abs(here - Luma(beyond, width, ch + sOther.h, cv + sOther.v));
    departed += std::abs(here - Luma(found, width, fh, fv));
    ++count;
  }
  if (count == 0 || double(settled) > kLeftPlaceShare * double(departed)) return false;
  if (ring.empty()) return true;
  const Rect inner = InnerPlaces(w);
  const SInt32 levels = std::max(j.levels[size_t(slot)], w.grain);
  Departing around;
  for (SInt32 q : ring) {
    const SInt32 fh = q % width + d.h, fv = q / width + d.v;
    if (!InPicture(inner, fh, fv) || !InPicture(inner, fh - s.h, fv - s.v)) continue;
    ++around.count;
    around.departing += LumaRangeDeparture(found, width, fh, fv, Luma(w.centre, width, fh - s.h, fv - s.v)) > levels;
  }
  return !around.MoreThan(kMaxRingMismatch);
}

// Next to an end, an object found on the side that goes on whose step carries it beyond the picture on the
// other (it leaves, or has yet to come in), where no frame is left to show a second step: partly, where that
// frame shows the part that stays (SeenInPartAt); wholly, where it is found with the profile it has here
// (within kMaxProfileDiff) and left its place there alone (LeftItsPlace).
bool LeavesPicture(const WindowView &w, const Judging &j, const Seen &seen) {
  const std::vector<SInt32> ring = RingAround(w);
  auto leaves = [&](const Sighting &s, SInt32 slot, Shift sFound, SInt32 other, Shift sOther) {
    const Shift back{-s.d.h, -s.d.v};
    return SeenInPartAt(w, other, back, sOther) ||
           (!s.explained && s.profile <= kMaxProfileDiff && BeyondPicture(w, back) &&
            LeftItsPlace(w, j, w.speckPixels, ring, slot, s.d, sFound, other, sOther));
  };
  for (const Sighting &next : seen.nextSightings)
    if (!Usable(w, j.c + 2) && Usable(w, j.c - 1) && leaves(next, j.c + 1, seen.sNext, j.c - 1, seen.sPrev))
      return true;
  for (const Sighting &prev : seen.prevSightings)
    if (!Usable(w, j.c - 2) && Usable(w, j.c + 1) && leaves(prev, j.c - 1, seen.sPrev, j.c + 1, seen.sNext))
      return true;
  return false;
}

// A speck of kLoneMinFirstDegree first-degree pixels or more (not scratch-shaped) found within kLoneReach in
// one of them with the profile it has here (within kLoneMaxProfileDiff): dust of its size has no such likeness
// nearby (a bird that flaps its wings shows itself whole in one frame next to it and changed in the other, a
// limb changes its shape). A scratch has: the one the next frame has nearby. A likeness the centre shows
// beside where it was found is no proof for a round speck (a walker's head or dark coat beside dust on or near
// the walker), but is for a long one (a leg, found where the other was).
bool LargeFoundClose(const Seen &seen, const BZ_OuSpeck &speck) {
  if (speck.rgn.numFirstDegreePixels < kLoneMinFirstDegree || BZ_OuIsScratchShaped(&speck)) return false;
  for (const std::vector<Sighting> *sightings : {&seen.nextSightings, &seen.prevSightings})
    for (const Sighting &s : *sightings)
      if (s.profile <= kLoneMaxProfileDiff && Length(s.d) <= kLoneReach && (!s.explained || Elongated(speck)))
        return true;
  return false;
}

// Whether the core moved by d into slot (the picture's motion s into it) shows there what the frame `other`
// (the picture's motion sOther into it) does not at the same place of the picture: on average over the core's
// pixels, what it stands out by there (core.sign) is at least a quarter of its contrast, as StandsOutAt asks.
// A candidate is found by how the frame departs from the centre; where that departure is the centre's own
// (a bright object the centre shows there and both frames beyond it do not), the two frames agree there and
// nothing of the speck is in either.
bool ShownOnlyIn(const WindowView &w, const Core &core, SInt32 slot, Shift d, SInt32 other, Shift s, Shift sOther,
                 SInt32 minLevels) {
  const SInt32 width = w.p->width;
  const UInt8 *frame = w.inBuffers[slot], *beside = w.inBuffers[other];
  SInt64 sum = 0;
  SInt32 count = 0;
  for (SInt32 q : core.pixels) {
    const SInt32 x = q % width + d.h, y = q / width + d.v;
    const SInt32 ox = x + sOther.h - s.h, oy = y + sOther.v - s.v;
    if (!InPicture(w.picture, x, y) || !InPicture(w.picture, ox, oy)) continue;
    sum += core.sign * (Luma(frame, width, x, y) - Luma(beside, width, ox, oy));
    ++count;
  }
  if (4 * count < SInt32(core.pixels.size())) return false;
  return double(sum) / count >= std::max<double>(minLevels, core.contrast / 4);
}

// A streak found in a frame beside it moved along its own length, by kMinStreakRun to kMaxStreakRun of it and
// across it by at most kMaxStreakDrift of that and a pixel for rounding, beyond the picture's own motion, with
// the profile it has here (within kLoneMaxProfileDiff) and where the centre does not show that content beside
// the place: a drop of rain, as long as it falls in a frame, is the blur of its own fall and starts about where
// it ended. Along and across are taken on the speck's own axis (StreakAxisOf), not the picture's rows and
// columns: rain driven by wind leans, and a drop leaning 35 degrees fills a box nearly square. A scratch stands
// in one frame only: what a frame beside it shows along its length is the picture the scratch runs over
// (explained), or another scratch, which lies aside as often as along. The other side may not show the streak
// at all: it leaves across the picture's edge, or meets another drop there and is joined to it.
constexpr double kMinStreakRun = 0.5;
constexpr double kMaxStreakRun = 2.0;
constexpr double kMaxStreakDrift = 0.125;

bool StreakAlongItself(const WindowView &w, const Seen &seen) {
  if (w.speckPixels.empty()) return false;
  const StreakAxis axis = StreakAxisOf(w.speckPixels, w.p->width);
  if (!IsStreak(axis)) return false;
  auto runsOn = [&](const std::vector<Sighting> &sightings, Shift s) {
    for (const Sighting &sighting : sightings) {
      if (sighting.explained || sighting.profile > kLoneMaxProfileDiff) continue;
      const double dh = sighting.d.h - s.h, dv = sighting.d.v - s.v;
      const double along = std::abs(dh * axis.h + dv * axis.v), across = std::abs(dv * axis.h - dh * axis.v);
      if (along >= kMinStreakRun * axis.length && along <= kMaxStreakRun * axis.length &&
          across <= kMaxStreakDrift * along + 1)
        return true;
    }
    return false;
  };
  return runsOn(seen.nextSightings, seen.sNext) || runsOn(seen.prevSightings, seen.sPrev);
}

// At a shot's first or last frame, content crossing the picture's edge with a motion of its own (a drop of
// rain falling in at the top) is shown by the frame beside it in part only, at the edge: the speck as a whole
// is found nowhere, and the picture's own motion does not carry it there (CrossesPictureEdge). The steps tried
// are those that lay the speck over a part of that frame touching the picture's edge and standing out as the
// speck does (FindInSlot's parts), within kLoneReach of the picture's motion; the speck is kept where such a
// step leaves it partly in the picture, the frame shows that part (SeenInPartAt) and the part stands out
// there from what the centre shows at that place of the picture (StandsOutAt). Between two frames the other
// side judges. At most kMaxEdgeSteps steps are tried for a speck.
constexpr SInt32 kMaxEdgeSteps = 4096;

bool SeenInPartByEdge(const WindowView &w, const Judging &j, const Seen &seen) {
  if (j.bothSides) return false;
  const Rect &b = w.speck->rgn.bounds, &pic = w.picture;
  const SInt32 slot = EndSlot(w, j), minLevels = MinStandOutLevels(w);
  if (!Usable(w, slot)) return false;
  const Shift s = EndShift(w, j, seen);
  Core core;
  if (!MakeCore(w, w.inBuffers[slot], s, minLevels, &core)) return false;
  SInt32 tried = 0;
  for (const Part &part : slot > j.c ? seen.nextParts : seen.prevParts) {
    const Box &p = part.box;
    if (p.top > pic.top && p.left > pic.left && p.bottom < pic.bottom - 1 && p.right < pic.right - 1) continue;
    for (SInt32 dv = p.top - (b.bottom - 1); dv <= p.bottom - b.top; ++dv)
      for (SInt32 dh = p.left - (b.right - 1); dh <= p.right - b.left; ++dh) {
        if (Length(Shift{dh - s.h, dv - s.v}) > kLoneReach) continue;
        if (++tried > kMaxEdgeSteps) return false;
        const Shift d{dh, dv};
        if (SeenInPartAt(w, slot, d, s) && StandsOutAt(w, core, w.inBuffers[slot], d, s, minLevels)) return true;
      }
  }
  return false;
}

// Found on one side twice, the second step continuing the first (ContinuesOn): an object that enters or
// leaves on the other side. Each of the two frames must show the speck's content where the other does not
// (ShownOnlyIn): an object moves on from where it was, while a small speck beside a slow bright object is
// "found" in both where that object's trailing part left the ground bare, which looks the same in both.
bool SecondStep(const WindowView &w, const Judging &j, const Seen &seen) {
  const SInt32 minLevels = MinStandOutLevels(w);
  Shift sFurther;
  std::vector<Shift> furthers;
  for (SInt32 side : {1, -1}) {
    const std::vector<Shift> &steps = side > 0 ? seen.nexts : seen.prevs;
    const Shift s = side > 0 ? seen.sNext : seen.sPrev;
    const SInt32 near = j.c + side, far = j.c + 2 * side;
    Core core;
    if (steps.empty() || !Usable(w, near) || !MakeCore(w, w.inBuffers[near], s, minLevels, &core)) continue;
    for (const Shift &step : steps) {
      const Shift twice{2 * step.h, 2 * step.v};
      if (FindInSlot(w, far, &twice, std::max(kObjectSecondStepReach, Length(step)), {Shift{2 * s.h, 2 * s.v}},
                     &sFurther, &furthers) != Evidence::kFound)
        continue;
      if (!ShownOnlyIn(w, core, near, step, far, s, sFurther, minLevels)) continue;
      for (const Shift &further : furthers)
        if (ContinuesOn(step, further) && ShownOnlyIn(w, core, far, further, near, sFurther, s, minLevels))
          return true;
    }
  }
  return false;
}

// Content entering or leaving across the picture's edge (credits rolling in at the bottom, rain falling out of
// the picture) is shown by the frames on one side only: on the other it lies beyond the picture, where
// nothing can show it. A speck is kept when a frame beside it shows its pixels where the picture carries
// them (within kEdgeMatchReach of the picture's motion around it or of the frame's) matching within
// kEdgeMatchShare of what the speck stands out by from its surroundings, and the opposite step carries it at
// least partly beyond the picture. Dust is nowhere in the other frames; a speck on the edge whose other side
// would show it there is judged by the other rules.
constexpr SInt32 kEdgeMatchReach = 2;
constexpr double kEdgeMatchShare = 0.25;

// What the speck (w's) stands out by from its surroundings in the centre: its mean luma against the median
// of the pixels 2 to kRingReach from it.
double StandOutFromRing(const WindowView &w) {
  const SInt32 width = w.p->width;
  std::vector<SInt32> ring;
  for (SInt32 q : RingAround(w)) ring.push_back(Luma(w.centre, width, q % width, q / width));
  if (ring.empty() || w.speckPixels.empty()) return 0;
  std::nth_element(ring.begin(), ring.begin() + long(ring.size() / 2), ring.end());
  double sum = 0;
  for (SInt32 q : w.speckPixels) sum += Luma(w.centre, width, q % width, q / width);
  return std::abs(sum / double(w.speckPixels.size()) - ring[ring.size() / 2]);
}

// Whether the speck's bounds moved by d reach beyond the picture.
bool PartlyBeyondPicture(const WindowView &w, Shift d) {
  const Rect &b = w.speck->rgn.bounds;
  return b.left + d.h < w.picture.left || b.top + d.v < w.picture.top || b.right + d.h > w.picture.right ||
         b.bottom + d.v > w.picture.bottom;
}

// The mean luma difference of the speck's pixels (w's) in frame `a` moved by da and in frame `b` moved by db;
// -1 when one leaves the picture.
double SpeckPixelsDiff(const WindowView &w, const UInt8 *a, Shift da, const UInt8 *b, Shift db) {
  const SInt32 width = w.p->width;
  double diff = 0;
  for (SInt32 q : w.speckPixels) {
    const SInt32 h = q % width, v = q / width;
    if (!InPicture(w.picture, h + da.h, v + da.v) || !InPicture(w.picture, h + db.h, v + db.v)) return -1;
    diff += std::abs(Luma(a, width, h + da.h, v + da.v) - Luma(b, width, h + db.h, v + db.v));
  }
  return w.speckPixels.empty() ? -1 : diff / double(w.speckPixels.size());
}

bool CrossesPictureEdge(const WindowView &w, const Judging &j, const Seen &seen) {
  // Sightings are left out: a likeness found far off says nothing of where the picture carries the speck.
  if (w.speckPixels.empty()) return false;
  double limit = -1;  // found once a step qualifies
  for (SInt32 side : {1, -1}) {
    const SInt32 slot = j.c + side;
    if (!Usable(w, slot)) continue;
    for (const Shift &base : {side > 0 ? seen.sNext : seen.sPrev, FrameShift(w, slot)})
      for (SInt32 dv = -kEdgeMatchReach; dv <= kEdgeMatchReach; ++dv)
        for (SInt32 dh = -kEdgeMatchReach; dh <= kEdgeMatchReach; ++dh) {
          const Shift d{base.h + dh, base.v + dv};
          if (!PartlyBeyondPicture(w, Shift{-d.h, -d.v})) continue;
          if (limit < 0) limit = std::max<double>(kMinMatchLevels, kEdgeMatchShare * StandOutFromRing(w));
          const double match = SpeckPixelsDiff(w, w.inBuffers[slot], d, w.centre, Shift{});
          if (match >= 0 && match <= limit) return true;
        }
  }
  return false;
}

// Content that changes from frame to frame often comes as several things in one speck: two raindrops falling
// at different speeds side by side or one behind the other, a limb and the ground it uncovers. The speck as a
// whole matches nowhere, but each of its pieces is found in the frames either side, near where it was, with
// one motion of its own. The core (against the next frame) is cut into bands of kPieceRows rows and each band
// into its 4-connected pieces; pieces of kMinPiecePixels or more are looked for in the parts that stand out in
// the frames either side (those FindInSlot met), matched within a third of their own contrast. A piece found
// on one side whose opposite step carries it out of the picture counts as found (a drop falling out of it)
// where the place it was found was left behind (LeftItsPlace). The
// speck is kept when the pieces found cover kMinPiecesShare of the core and there are two or more. Dust is one
// blob whose halves look like nothing that moves beside it in both frames. A search has kMaxPieceComparisons.
constexpr SInt32 kPieceRows = 8;
constexpr SInt32 kMinPiecePixels = 6;
constexpr double kMinPiecesShare = 0.75;
constexpr SInt64 kMaxPieceComparisons = SInt64(1) << 20;

// The 4-connected pieces of the core within bands of kPieceRows rows, each of kMinPiecePixels or more, as cores
// of their own (contrast against frame where s carries them).
std::vector<Core> PiecesOf(const WindowView &w, const Core &core, const UInt8 *frame, Shift s) {
  const SInt32 width = w.p->width;
  std::vector<Core> pieces;
  std::vector<SInt32> sorted = core.pixels;
  std::sort(sorted.begin(), sorted.end());
  std::vector<UInt8> taken(sorted.size(), 0);
  auto indexOf = [&](SInt32 q) {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), q);
    return it != sorted.end() && *it == q ? long(it - sorted.begin()) : -1L;
  };
  for (size_t start = 0; start < sorted.size(); ++start) {
    if (taken[start]) continue;
    const SInt32 band = (sorted[start] / width - core.box.top) / kPieceRows;
    Core piece;
    piece.sign = core.sign;
    std::vector<SInt32> queue{sorted[start]};
    taken[start] = 1;
    for (size_t i = 0; i < queue.size(); ++i) {
      const SInt32 q = queue[i];
      for (const SInt32 n : {q - 1, q + 1, q - width, q + width}) {
        if ((n / width - core.box.top) / kPieceRows != band || std::abs(n % width - q % width) > 1) continue;
        const long at = indexOf(n);
        if (at < 0 || taken[size_t(at)]) continue;
        taken[size_t(at)] = 1;
        queue.push_back(n);
      }
    }
    if (SInt32(queue.size()) < kMinPiecePixels) continue;
    piece.box = Box{32767, 32767, -1, -1};
    double contrast = 0;
    for (SInt32 q : queue) {
      const SInt32 h = q % width, v = q / width;
      piece.pixels.push_back(q);
      piece.cmH += h;
      piece.cmV += v;
      contrast += core.sign * (Luma(w.centre, width, h, v) - Luma(frame, width, h + s.h, v + s.v));
      piece.box = Box{std::min(piece.box.top, v), std::min(piece.box.left, h), std::max(piece.box.bottom, v),
                      std::max(piece.box.right, h)};
    }
    const double n = double(queue.size());
    piece.cmH /= n;
    piece.cmV /= n;
    piece.contrast = contrast / n;
    piece.weightedH = piece.cmH;
    piece.weightedV = piece.cmV;
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

// The steps at which piece is found in slot among parts (s: the picture's motion there).
std::vector<Shift> PieceStepsIn(const WindowView &w, const Core &piece, SInt32 slot, Shift s,
                                const std::vector<Part> &parts, SInt64 *budget) {
  const UInt8 *frame = w.inBuffers[slot];
  const SInt32 numPiece = SInt32(piece.pixels.size());
  const SInt32 maxMismatch = std::max<SInt32>(kMinMatchLevels, SInt32(piece.contrast / 3));
  std::vector<Shift> steps;
  const CoreReads reads = ReadsOf(w, piece);
  for (const Part &part : parts) {
    if (part.size < std::max<SInt32>(2, numPiece / 4) || part.size > 6 * numPiece + 16) continue;
    const Candidate found = BestPlaceIn(w, piece, reads, frame, part, maxMismatch, budget);
    if (*budget <= 0) break;
    if (found.match < 0 || found.match > maxMismatch) continue;
    if (!StandsOutAt(w, piece, frame, found.d, s, MinStandOutLevels(w), slot)) continue;
    steps.push_back(found.d);
  }
  return steps;
}

// Whether the piece's box moved by d reaches beyond the picture.
bool PieceLeavesPicture(const WindowView &w, const Core &piece, Shift d) {
  return piece.box.left + d.h < w.picture.left || piece.box.top + d.v < w.picture.top ||
         piece.box.right + d.h >= w.picture.right || piece.box.bottom + d.v >= w.picture.bottom;
}

bool PiecesFoundBothSides(const WindowView &w, const Judging &j, const Seen &seen) {
  if (!j.bothSides || HeavyGrain(w) || (seen.nextParts.empty() && seen.prevParts.empty())) return false;
  Core core;
  if (!MakeCore(w, w.inBuffers[j.c + 1], seen.sNext, MinStandOutLevels(w), &core)) return false;
  const std::vector<Core> pieces = PiecesOf(w, core, w.inBuffers[j.c + 1], seen.sNext);
  if (pieces.size() < 2) return false;
  SInt64 budget = kMaxPieceComparisons;
  size_t covered = 0, numFound = 0;
  for (const Core &piece : pieces) {
    const std::vector<Shift> nexts = PieceStepsIn(w, piece, j.c + 1, seen.sNext, seen.nextParts, &budget);
    const std::vector<Shift> prevs = PieceStepsIn(w, piece, j.c - 1, seen.sPrev, seen.prevParts, &budget);
    bool found = false;
    for (const Shift &next : nexts)
      for (const Shift &prev : prevs) found = found || Continues(next, prev);
    // A piece's own surroundings are not known apart from the rest of the speck's: its place alone is asked.
    for (const Shift &next : nexts)
      found = found || (prevs.empty() && PieceLeavesPicture(w, piece, Shift{-next.h, -next.v}) &&
                        LeftItsPlace(w, j, piece.pixels, {}, j.c + 1, next, seen.sNext, j.c - 1, seen.sPrev));
    for (const Shift &prev : prevs)
      found = found || (nexts.empty() && PieceLeavesPicture(w, piece, Shift{-prev.h, -prev.v}) &&
                        LeftItsPlace(w, j, piece.pixels, {}, j.c - 1, prev, seen.sPrev, j.c + 1, seen.sNext));
    if (!found) continue;
    covered += piece.pixels.size();
    ++numFound;
  }
  return numFound >= 2 && double(covered) >= kMinPiecesShare * double(core.pixels.size());
}

// Content passing behind something in front (a walker behind a sign post) is hidden in the frame beside the
// speck and shows again beyond it. Next to a shot's end, where no frame on the other side can show it and the
// frame beside shows nothing of it (no sighting there), the speck is kept when the two frames beyond that one
// show its pixels on one track against the picture: in the far frame moved by kMinCoverStep to kCoverReach,
// and in the farther frame a step on from there (StepsAgree), each within kCoverMatchShare of what the speck
// stands out by. Three more things tell such content from dust that happens to look like picture nearby:
// what the far frame shows there came with the track (the farther frame shows other picture at that place,
// where a likeness in the still picture stays), and the frame beside shows, half way along the track, neither
// the speck nor the ground the speck lies on but something in front. Between two frames the other side
// judges: searched there, a likeness on a track is found for dust too often. A slow figure overlaps its own
// place, so its likeness stands out from nothing: it is matched pixel by pixel, not by the parts that stand
// out (FindInSlot). The searches compare at most kMaxCoverComparisons pixels for a speck.
constexpr SInt32 kCoverReach = kLoneReach;
constexpr SInt32 kMinCoverStep = 2;
constexpr double kCoverMatchShare = 1.0 / 3.0;
constexpr SInt64 kMaxCoverComparisons = SInt64(4) << 20;

// The displacement within reach of around (each way) at which the speck's pixels match frame best, when that
// is within limit; *budget is spent by the pixels compared, and the search ends when it is.
bool BestSpeckMatch(const WindowView &w, const UInt8 *frame, Shift around, SInt32 reach, double limit,
                    SInt64 *budget, Shift *best) {
  double bestDiff = limit;
  bool found = false;
  for (SInt32 dv = -reach; dv <= reach; ++dv)
    for (SInt32 dh = -reach; dh <= reach; ++dh) {
      if ((*budget -= SInt64(w.speckPixels.size())) < 0) return found;
      const Shift d{around.h + dh, around.v + dv};
      const double diff = SpeckPixelsDiff(w, frame, d, w.centre, Shift{});
      if (diff >= 0 && diff <= bestDiff && (!found || diff < bestDiff)) {
        bestDiff = diff;
        *best = d;
        found = true;
      }
    }
  return found;
}

bool FoundBeyondCover(const WindowView &w, const Judging &j, const Seen &seen) {
  if (j.bothSides || w.speckPixels.empty()) return false;
  const SInt32 side = EndSlot(w, j) > j.c ? 1 : -1;
  const SInt32 near = j.c + side, far = j.c + 2 * side, farther = j.c + 3 * side;
  if (!Usable(w, near) || !Usable(w, far) || !Usable(w, farther)) return false;
  if (!(side > 0 ? seen.nextSightings : seen.prevSightings).empty()) return false;
  const Shift s = EndShift(w, j, seen);  // the picture's motion a frame
  const double limit = std::max<double>(kMinMatchLevels, kCoverMatchShare * StandOutFromRing(w));
  SInt64 budget = kMaxCoverComparisons;
  Shift dFar;
  if (!BestSpeckMatch(w, w.inBuffers[far], Shift{2 * s.h, 2 * s.v}, kCoverReach, limit, &budget, &dFar))
    return false;
  const Shift moved{dFar.h - 2 * s.h, dFar.v - 2 * s.v};
  if (Length(moved) < kMinCoverStep) return false;
  const Shift step{moved.h / 2, moved.v / 2};
  const UInt8 *farFrame = w.inBuffers[far], *fartherFrame = w.inBuffers[farther];
  const double cameThere = SpeckPixelsDiff(w, farFrame, dFar, fartherFrame, Shift{dFar.h + s.h, dFar.v + s.v});
  if (cameThere < 0 || cameThere <= limit) return false;
  const Shift half{s.h + step.h, s.v + step.v};
  const UInt8 *beside = w.inBuffers[near];
  const double atHalf = SpeckPixelsDiff(w, beside, half, w.centre, Shift{});
  const double againstGround = SpeckPixelsDiff(w, beside, half, beside, s);
  if (atHalf < 0 || atHalf <= limit || againstGround < 0 || againstGround <= limit) return false;
  Shift dFarther;
  const Shift next{dFar.h + step.h + s.h, dFar.v + step.v + s.v};
  return BestSpeckMatch(w, fartherFrame, next, kObjectSecondStepReach / 2, limit, &budget, &dFarther) &&
         StepsAgree(step, Shift{dFarther.h - dFar.h - s.h, dFarther.v - dFar.v - s.v});
}

// Content that slides by less than its own size (a glint gliding over a glossy surface, changing its size and
// brightness as it goes) overlaps its old place in the frames beside it: there each frame departs from the
// centre only where the content went beyond that place, so the speck as a whole matches nowhere. Yet both
// frames show such a part standing out as the speck does, on opposite sides of it, with one motion through it,
// and the speck lies between the two. The speck is kept when, among the parts FindInSlot met in the frames
// either side, one each lies with its centre at least a pixel and at most the speck's larger side from the
// speck's beyond the picture's motion, the two steps continue one another (Continues) from opposite sides,
// each part has kMinSlidePixels pixels (or an eighth of the core), stands out by kMinSlideStandOut of the
// core's contrast on average and holds kMinSlideMass of what the core stands out by in all, and
// kMinSlideBetween of the speck's pixels lie within the box holding both parts where the picture's motion
// brings them from (grown by a pixel). Dust is in one frame only: the frames beside it show nothing standing
// out where it lies; dust that fell beside a raindrop lies aside of the drop's path. Long thin specks are left
// to StreakAlongItself: along a scratch on a turning shot the frames beside show edges of the picture on
// either side, within its length.
constexpr SInt32 kMinSlidePixels = 6;
constexpr double kMinSlideStandOut = 0.4;
constexpr double kMinSlideMass = 1.0 / 6.0;
constexpr double kMinSlideBetween = 0.9;

bool SlidesOverItself(const WindowView &w, const Judging &j, const Seen &seen, const BZ_OuSpeck &speck) {
  if (!j.bothSides || HeavyGrain(w) || Elongated(speck) || seen.nextParts.empty() || seen.prevParts.empty())
    return false;
  Core core;
  if (!MakeCore(w, w.inBuffers[j.c + 1], seen.sNext, MinStandOutLevels(w), &core)) return false;
  const Rect &b = w.speck->rgn.bounds;
  const double side = std::max(b.right - b.left, b.bottom - b.top);
  const double numCore = double(core.pixels.size()), mass = core.contrast * numCore;
  struct Slid {
    double dh, dv;  // the step beyond the picture's motion
    Box box;        // the part's box in the centre, where the picture's motion brings it from
  };
  auto slid = [&](const std::vector<Part> &parts, Shift s) {
    std::vector<Slid> found;
    for (const Part &part : parts) {
      if (part.size < std::max<double>(kMinSlidePixels, numCore / 8) ||
          part.mass < kMinSlideStandOut * core.contrast * part.size || part.mass < kMinSlideMass * mass)
        continue;
      const double dh = part.weightedH - core.weightedH - s.h, dv = part.weightedV - core.weightedV - s.v;
      const double length = std::max(std::abs(dh), std::abs(dv));
      if (length >= 1 && length <= side) found.push_back(Slid{dh, dv, part.box.Moved(-s.h, -s.v)});
    }
    return found;
  };
  const SInt32 width = w.p->width;
  auto between = [&](const Box &a, const Box &c) {
    const Box both{std::min(a.top, c.top) - 1, std::min(a.left, c.left) - 1, std::max(a.bottom, c.bottom) + 1,
                   std::max(a.right, c.right) + 1};
    size_t inside = 0;
    for (SInt32 q : w.speckPixels) {
      const SInt32 h = q % width, v = q / width;
      inside += h >= both.left && h <= both.right && v >= both.top && v <= both.bottom;
    }
    return double(inside) >= kMinSlideBetween * double(w.speckPixels.size());
  };
  auto rounded = [](double dh, double dv) { return Shift{SInt32(std::lround(dh)), SInt32(std::lround(dv))}; };
  const std::vector<Slid> nexts = slid(seen.nextParts, seen.sNext), prevs = slid(seen.prevParts, seen.sPrev);
  for (const Slid &next : nexts)
    for (const Slid &prev : prevs)
      if (next.dh * prev.dh + next.dv * prev.dv < 0 &&
          Continues(rounded(next.dh, next.dv), rounded(prev.dh, prev.dv)) && between(next.box, prev.box))
        return true;
  return false;
}

// Content of the speck's own colour that changes frame after frame where it lies: in a frame beside the
// centre, within kChangeReach of the speck (about a walker's step), at least kMinChangeShare of the speck's
// size and kMinChangePixels in pixels within kChangeColourLevels (or that frame's grain levels) of the speck's median luma that
// depart from both of their own neighbours. Dust is in one frame; a leg that swings, a flame, a drop of rain
// depart in consecutive frames, each near where it was, and a part of them the detector takes alone (a strip
// of a leg coming out from behind a post) has no match of its own to be found by, nor does the other side
// show it where a post hid it. Under heavy grain anything departs. At most kMaxChangePlaces places are read
// a side, so that a speck's cost is bounded whatever its size; kMinChangePixels keeps grain that happens to
// depart near a small speck from counting.
constexpr SInt32 kChangeReach = 12;
constexpr double kMinChangeShare = 0.5;
constexpr SInt32 kMinChangePixels = 16;
constexpr SInt32 kChangeColourLevels = 10;
constexpr SInt32 kMaxChangePlaces = SInt32(1) << 16;

bool ChangesFrameAfterFrame(const WindowView &w, const Judging &j) {
  if (!j.bothSides || HeavyGrain(w) || w.speckPixels.empty()) return false;
  const SInt32 width = w.p->width;
  std::vector<SInt32> lumas;
  lumas.reserve(w.speckPixels.size());
  for (SInt32 q : w.speckPixels) lumas.push_back(Luma(w.centre, width, q % width, q / width));
  std::nth_element(lumas.begin(), lumas.begin() + lumas.size() / 2, lumas.end());
  const SInt32 colour = lumas[lumas.size() / 2];
  const Rect &b = w.speck->rgn.bounds;
  const Rect inner = InnerPlaces(w);
  const SInt32 top = std::max<SInt32>(b.top - kChangeReach, inner.top);
  const SInt32 bottom = std::min<SInt32>(b.bottom + kChangeReach, inner.bottom);
  const SInt32 left = std::max<SInt32>(b.left - kChangeReach, inner.left);
  const SInt32 right = std::min<SInt32>(b.right + kChangeReach, inner.right);
  const SInt32 wanted =
      std::max<SInt32>(kMinChangePixels, SInt32(std::ceil(kMinChangeShare * double(w.speckPixels.size()))));
  for (SInt32 slot : {j.c - 1, j.c + 1}) {
    const SInt32 levels = std::max(j.levels[size_t(slot)], w.grain);
    const SInt32 colourLevels = std::max(kChangeColourLevels, levels);
    SInt32 found = 0, read = 0;
    for (SInt32 v = top; v < bottom && found < wanted && read < kMaxChangePlaces; ++v)
      for (SInt32 h = left; h < right && found < wanted && read < kMaxChangePlaces; ++h) {
        ++read;
        SInt32 luma = 0;
        const SInt32 departure = DepartureFromBeside(w, v * width + h, slot, &luma);
        found += departure > levels && std::abs(luma - colour) <= colourLevels;
      }
    if (found >= wanted) return true;
  }
  return false;
}

// Rain over textured ground: the detector cuts a leaning drop into short pieces where the ground behind it is
// as bright as the drop, and no piece is long enough to be a streak or matches anywhere on its own. Yet the
// drop departs from its neighbours frame after frame, near where it was, along its own direction: each frame's
// drop is the blur of its fall and starts about where the last one ended. The stroke the speck lies on is
// grown from it over the centre's pixels that step away from every frame beside it the way the speck does
// (StepFromBeside, brighter or darker by more than the grain levels), across gaps of a pixel, within
// kStrokeReach of the speck; its axis and length come from all of it, its width from the kStrokeWidthShare of
// its pixels nearest the axis (dust touching a drop widens it at one place only). Where the stroke is a streak
// (IsStreak) at least kMinStrokeLength long and most of the speck lies on it (kMinOnStroke of its pixels within
// that width), each frame beside is read in a band of the stroke's width (kStrokeBandMargin more) beyond one
// of its ends, kMaxStreakRun of its length far: the next frame beyond one end and the frame before beyond the
// other must show content stepping away from its own neighbours the same way, one over kMinStrokeShare of the
// stroke's pixels, the other over kMinStrokeShareOther (the ground hides parts of a drop as it hid the pieces
// here). A band mostly beyond the picture tells nothing (a drop falling out of it), but one side must show it.
// A band's place counts when it steps away along its chain or by the frame's motion (StepFromBesideByFrame):
// over plain ground the block search finds the drop's own fall, and the chain then follows the drop and
// compares it with itself. Dust and scratches are in one frame only, and grain does not line up along a
// stroke in the frames beside. The work per speck: at most kMaxStrokePixels pixels grown (each with its 5x5
// places read) and kMaxStrokeBand places read a side, each three frames' lumas along its chain and three by
// the frame's motion.
constexpr SInt32 kStrokeReach = 24;
constexpr SInt32 kMinStrokeLength = 6;
constexpr double kStrokeWidthShare = 0.9;
constexpr double kMinOnStroke = 0.75;
constexpr double kStrokeBandMargin = 1.5;
constexpr double kMinStrokeShare = 0.5;
constexpr double kMinStrokeShareOther = 0.1;
constexpr size_t kMaxStrokePixels = 4096;
constexpr SInt32 kMaxStrokeBand = 8192;

bool DepartsAlongItself(const WindowView &w, const Judging &j) {
  if (HeavyGrain(w) || w.speckPixels.empty()) return false;
  const SInt32 width = w.p->width;
  const Rect inner = InnerPlaces(w);
  SInt32 levels = w.grain;
  for (SInt32 slot : {j.c - 1, j.c + 1})
    if (Usable(w, slot)) levels = std::max(levels, j.levels[size_t(slot)]);
  // The way the speck steps away from the frames beside it: by most of its pixels.
  SInt32 brighter = 0, darker = 0;
  for (SInt32 q : w.speckPixels) {
    const SInt32 step = StepFromBeside(w, q, j.c);
    brighter += step > levels;
    darker += step < -levels;
  }
  if (brighter == darker) return false;
  const SInt32 sign = brighter > darker ? 1 : -1;
  const Rect &b = w.speck->rgn.bounds;
  const SInt32 top = std::max<SInt32>(b.top - kStrokeReach, inner.top);
  const SInt32 bottom = std::min<SInt32>(b.bottom + kStrokeReach, inner.bottom);
  const SInt32 left = std::max<SInt32>(b.left - kStrokeReach, inner.left);
  const SInt32 right = std::min<SInt32>(b.right + kStrokeReach, inner.right);
  if (top >= bottom || left >= right) return false;
  const SInt32 boxWidth = right - left;
  // Each place of the box: 0 unread, 1 in the stroke, 2 read and not.
  std::vector<UInt8> state(size_t(boxWidth) * size_t(bottom - top), 0);
  auto at = [&](SInt32 h, SInt32 v) -> UInt8 & { return state[size_t(v - top) * size_t(boxWidth) + size_t(h - left)]; };
  std::vector<SInt32> stroke;
  for (SInt32 q : w.speckPixels) {
    const SInt32 h = q % width, v = q / width;
    if (h < left || h >= right || v < top || v >= bottom || at(h, v) != 0) continue;
    at(h, v) = 1;
    stroke.push_back(q);
  }
  for (size_t i = 0; i < stroke.size() && stroke.size() < kMaxStrokePixels; ++i) {
    const SInt32 qh = stroke[i] % width, qv = stroke[i] / width;
    for (SInt32 dv = -2; dv <= 2; ++dv)
      for (SInt32 dh = -2; dh <= 2; ++dh) {
        const SInt32 h = qh + dh, v = qv + dv;
        if (h < left || h >= right || v < top || v >= bottom || at(h, v) != 0) continue;
        const SInt32 n = v * width + h;
        at(h, v) = sign * StepFromBeside(w, n, j.c) > levels ? 1 : 2;
        if (at(h, v) == 1) stroke.push_back(n);
      }
  }
  if (stroke.empty() || stroke.size() >= kMaxStrokePixels) return false;
  const StreakAxis axis = StreakAxisOf(stroke, width);
  double mh = 0, mv = 0;
  for (SInt32 q : stroke) mh += q % width, mv += q / width;
  mh /= double(stroke.size());
  mv /= double(stroke.size());
  std::vector<double> across;
  double loAlong = 1e9, hiAlong = -1e9;
  for (SInt32 q : stroke) {
    const double dh = q % width - mh, dv = q / width - mv;
    across.push_back(std::abs(dv * axis.h - dh * axis.v));
    loAlong = std::min(loAlong, dh * axis.h + dv * axis.v);
    hiAlong = std::max(hiAlong, dh * axis.h + dv * axis.v);
  }
  const size_t k = std::min(across.size() - 1, size_t(kStrokeWidthShare * double(across.size())));
  std::nth_element(across.begin(), across.begin() + long(k), across.end());
  const double halfWidth = across[k] + 0.5, length = hiAlong - loAlong + 1;
  if (length < kMinStrokeLength || !IsStreak(StreakAxis{axis.h, axis.v, length, 2 * halfWidth})) return false;
  size_t onStroke = 0;
  for (SInt32 q : w.speckPixels)
    onStroke += std::abs((q / width - mv) * axis.h - (q % width - mh) * axis.v) <= halfWidth + 1;
  if (double(onStroke) < kMinOnStroke * double(w.speckPixels.size())) return false;
  // What slot shows in the band beyond the end (dir 1: hiAlong, -1: loAlong): 2 the stroke's content stepping
  // away there clearly, 1 some of it, 0 nothing, -1 nothing to tell (the band lies mostly beyond the picture).
  const double reachAcross = halfWidth + kStrokeBandMargin, farthest = kMaxStreakRun * length;
  auto beyondEnd = [&](SInt32 slot, int dir) {
    const double from = dir > 0 ? hiAlong : loAlong;
    // The band's bounds: those of the corners of its rectangle along the axis.
    double loH = 1e9, hiH = -1e9, loV = 1e9, hiV = -1e9;
    for (double t : {from, from + dir * farthest})
      for (double a : {-reachAcross, reachAcross}) {
        const double h = mh + t * axis.h - a * axis.v, v = mv + t * axis.v + a * axis.h;
        loH = std::min(loH, h), hiH = std::max(hiH, h), loV = std::min(loV, v), hiV = std::max(hiV, v);
      }
    SInt32 read = 0, inPicture = 0, outside = 0, shown = 0;
    for (SInt32 v = SInt32(std::floor(loV)); v <= SInt32(std::ceil(hiV)) && read < kMaxStrokeBand; ++v)
      for (SInt32 h = SInt32(std::floor(loH)); h <= SInt32(std::ceil(hiH)) && read < kMaxStrokeBand; ++h) {
        const double dh = h - mh, dv = v - mv;
        const double t = dir * (dh * axis.h + dv * axis.v - from), a = std::abs(dv * axis.h - dh * axis.v);
        if (t < -1 || t > farthest || a > reachAcross) continue;
        ++read;
        if (!InPicture(inner, h, v)) {
          ++outside;
          continue;
        }
        ++inPicture;
        const SInt32 q = v * width + h;
        shown += sign * StepFromBeside(w, q, slot) > levels || sign * StepFromBesideByFrame(w, q, slot) > levels;
      }
    if (shown >= kMinStrokeShare * double(stroke.size())) return 2;
    if (shown >= kMinStrokeShareOther * double(stroke.size())) return 1;
    return outside > inPicture ? -1 : 0;
  };
  // The next frame beyond one end and the frame before beyond the other, one of them clearly; at a shot's end,
  // the side there.
  for (int dir : {1, -1}) {
    const int next = Usable(w, j.c + 1) ? beyondEnd(j.c + 1, dir) : -1;
    const int prev = Usable(w, j.c - 1) ? beyondEnd(j.c - 1, -dir) : -1;
    if ((next == 2 || prev == 2) && next != 0 && prev != 0) return true;
  }
  return false;
}

// A speck kept because the picture around it changes (SurroundingsChange, UnmatchedSurroundings) may be dust
// on a walker as well as a piece of one. A limb, a coat, a face is of a colour the figure shows in the frames
// around too, near where it is now; dust is in one frame only. So where the window reaches both ways, or next
// to a shot's end reaches two frames the one way for a speck that is neither long nor small (there a limb
// coming into view, from behind a post or across the edge, shows nowhere before and is long; a bit of an edge
// whose blur the camera's speed changed shows nowhere as sharp and is small: fewer than kLoneMinFirstDegree
// first-degree pixels, the size LargeFoundClose also asks of a speck proved from one frame), and grain is not
// heavy, the frames next to the centre and those two away (where they exist) are read within
// kColourReach of the speck's bounds: where none holds kMinColourShare of the speck's size in pixels at least
// as far from its surroundings' median luma as its own median (within kChangeColourLevels, or the frame's
// grain levels), the speck is dust. A dark speck is looked for among darker pixels, a light one among lighter:
// dust is darker or lighter than anything near it. A speck of kPeakColourPixels or fewer goes by its peak
// instead of its median (the luma that kPeakColourQuantile of its pixels fall short of, in its direction): a
// small soft dot's median lies halfway down its slope, at the colour of whatever it fell on, where a piece of a
// limb is of one colour throughout. The work is a pass over the grown bounds a frame, at most kMaxChangePlaces
// places.
constexpr SInt32 kColourReach = 12;
constexpr double kMinColourShare = 0.5;
constexpr size_t kPeakColourPixels = 30;
constexpr double kPeakColourQuantile = 0.9;

// The luma the speck (w's) stands out by in its direction (sign): its median, or for a small speck its peak.
SInt32 SpeckColour(const WindowView &w, SInt32 sign) {
  if (w.speckPixels.size() > kPeakColourPixels) return MedianLuma(w, w.speckPixels);
  const SInt32 width = w.p->width;
  std::vector<SInt32> lumas;
  lumas.reserve(w.speckPixels.size());
  for (SInt32 q : w.speckPixels) lumas.push_back(sign * Luma(w.centre, width, q % width, q / width));
  const size_t k = std::min(lumas.size() - 1, size_t(kPeakColourQuantile * double(lumas.size())));
  std::nth_element(lumas.begin(), lumas.begin() + long(k), lumas.end());
  return sign * lumas[k];
}

bool NoneOfItsColourNear(const WindowView &w, const Judging &j) {
  const bool twoOnOneSide =
      (Usable(w, j.c - 1) && Usable(w, j.c - 2)) || (Usable(w, j.c + 1) && Usable(w, j.c + 2));
  // From one side, a speck that is long or small may be picture that no frame there shows (see above).
  const bool fromOneSide = twoOnOneSide && !Elongated(*w.speck) &&
                           w.speck->rgn.numFirstDegreePixels >= kLoneMinFirstDegree;
  if (!(j.bothSides || fromOneSide) || HeavyGrain(w) || w.speckPixels.empty())
    return false;
  const std::vector<SInt32> ring = RingAround(w);
  if (ring.empty()) return false;
  const SInt32 width = w.p->width;
  const SInt32 sign = MedianLuma(w, w.speckPixels) >= MedianLuma(w, ring) ? 1 : -1;
  const SInt32 colour = SpeckColour(w, sign);
  const Rect &b = w.speck->rgn.bounds;
  const Rect inner = InnerPlaces(w);
  const SInt32 top = std::max<SInt32>(b.top - kColourReach, inner.top);
  const SInt32 bottom = std::min<SInt32>(b.bottom + kColourReach, inner.bottom);
  const SInt32 left = std::max<SInt32>(b.left - kColourReach, inner.left);
  const SInt32 right = std::min<SInt32>(b.right + kColourReach, inner.right);
  const SInt32 wanted = SInt32(std::ceil(kMinColourShare * double(w.speckPixels.size())));
  for (SInt32 slot : {j.c - 1, j.c + 1, j.c - 2, j.c + 2}) {
    if (!Usable(w, slot)) continue;
    // Frames two away have no levels of their own: those of the frame beside on that side.
    const SInt32 levels = std::max(j.levels[size_t(slot < j.c ? j.c - 1 : j.c + 1)], w.grain);
    const SInt32 colourLevels = std::max(kChangeColourLevels, levels);
    const UInt8 *frame = w.inBuffers[slot];
    SInt32 found = 0, read = 0;
    for (SInt32 v = top; v < bottom && found < wanted && read < kMaxChangePlaces; ++v)
      for (SInt32 h = left; h < right && found < wanted && read < kMaxChangePlaces; ++h) {
        ++read;
        found += sign * (Luma(frame, width, h, v) - colour) >= -colourLevels;
      }
    if (found >= wanted) return false;
  }
  return true;
}

// The rule that keeps the speck (w's) as picture, or kBZ_OuRuleNone (or NoneOfItsColourNear, which removes
// what a rule kept for its surroundings); the first that holds in this order. The steps it moved by into the
// frames either side in *steps, where the rule found them.
BZ_OuSpeckRule KeepingRule(const WindowView &w, const Judging &j, const BZ_OuSpeck &speck, ObjectSteps *steps) {
  if (SurroundingsChange(w, j))
    return NoneOfItsColourNear(w, j) ? kBZ_OuRuleNoneOfItsColourNear : kBZ_OuRuleSurroundingsChange;
  Seen seen;
  seen.inNext = FindInSlot(w, j.c + 1, nullptr, kObjectReach, {}, &seen.sNext, &seen.nexts, &seen.nextSightings,
                           &seen.nextParts);
  seen.inPrev = FindInSlot(w, j.c - 1, nullptr, kObjectReach, {}, &seen.sPrev, &seen.prevs, &seen.prevSightings,
                           &seen.prevParts);
  if (UnmatchedSurroundings(seen))
    return NoneOfItsColourNear(w, j) ? kBZ_OuRuleNoneOfItsColourNear : kBZ_OuRuleUnmatchedSurroundings;
  if (PieceOfMovingObject(w, j, seen)) return kBZ_OuRulePieceOfMovingPicture;
  if (StructureAtEnd(w, j, seen)) return kBZ_OuRuleStructureAtEnd;
  if (UncoveredAtEnd(w, j, seen)) return kBZ_OuRuleUncoveredAtEnd;
  if (PartsMovedAtEnd(w, j, seen, speck)) return kBZ_OuRulePartsMovedAtEnd;
  if (FoundBothSides(seen, steps)) return kBZ_OuRuleFoundBothSides;
  if (SlidesOverItself(w, j, seen, speck)) return kBZ_OuRuleSlidesOverItself;
  if (SightedAtEnd(j, seen, speck)) return kBZ_OuRuleSightedAtEnd;
  if (TextureSpeckSighted(j, seen, speck)) return kBZ_OuRuleTextureSpeckSighted;
  if (CutByEdgeAtEnd(w, j)) return kBZ_OuRuleCutByEdgeAtEnd;
  if (LeavesPicture(w, j, seen)) return kBZ_OuRuleLeavesPicture;
  if (LargeFoundClose(seen, speck)) return kBZ_OuRuleLargeFoundClose;
  if (StreakAlongItself(w, seen)) return kBZ_OuRuleStreakAlongItself;
  if (SecondStep(w, j, seen)) return kBZ_OuRuleSecondStep;
  if (CrossesPictureEdge(w, j, seen)) return kBZ_OuRuleCrossesPictureEdge;
  if (SeenInPartByEdge(w, j, seen)) return kBZ_OuRuleSeenInPartByEdge;
  if (PiecesFoundBothSides(w, j, seen)) return kBZ_OuRulePiecesFoundBothSides;
  if (FoundBeyondCover(w, j, seen)) return kBZ_OuRuleFoundBeyondCover;
  if (ChangesFrameAfterFrame(w, j)) return kBZ_OuRuleChangesFrameAfterFrame;
  if (DepartsAlongItself(w, j)) return kBZ_OuRuleDepartsAlongItself;
  return kBZ_OuRuleNone;
}

// Whether the speck (w's), joined to the object, stays behind when it moves: where the object's steps into the
// frames either side are known, neither frame shows most of the speck's pixels (within the 3x3 range where the
// step carries each, by the side's grain levels) moved with it. A piece of an object goes where it goes; dust
// that fell on a raindrop or beside a thrown ball is in the centre alone. Where the steps are unknown (the
// object kept by a rule that follows no one motion) the speck is not judged so.
bool LeftBehindBy(const WindowView &w, const Judging &j, const KeptObject &object) {
  if (!object.steps.known || w.speckPixels.empty()) return false;
  const SInt32 width = w.p->width;
  const Rect inner = InnerPlaces(w);
  for (const auto &[slot, d] : {std::pair{j.c + 1, object.steps.next}, std::pair{j.c - 1, object.steps.prev}}) {
    if (!Usable(w, slot)) return false;
    const UInt8 *frame = w.inBuffers[slot];
    const SInt32 levels = std::max(j.levels[size_t(slot)], w.grain);
    size_t departing = 0, counted = 0;
    for (SInt32 q : w.speckPixels) {
      const SInt32 h = q % width + d.h, v = q / width + d.v;
      if (!InPicture(inner, h, v)) continue;
      ++counted;
      departing += LumaRangeDeparture(frame, width, h, v, Luma(w.centre, width, q % width, q / width)) > levels;
    }
    // Carried beyond the picture on one side: that side cannot tell.
    if (2 * counted < w.speckPixels.size() || 2 * departing < counted) return false;
  }
  return true;
}

// A drop of rain and dust that fell on it are one speck to the detector where they touch; kept whole as the
// drop, the dust would stay. Where a speck was kept with its steps into both frames known (FoundBothSides), the
// pixels its steps carry into either frame (those shown there within the 3x3 range, by the side's grain levels)
// are the moving part, and where that part is a streak (IsStreak), the rest is judged on its own: each
// 8-connected group of kMinSplitPixels or more lying beside the streak (most of its pixels farther across the
// streak's axis than half its width and kSplitMargin) that neither frame shows at its own place either (moved
// by the picture's motion) is dust in the centre alone, and is split off as a speck of its own. A streak's own
// ends lie along it, not beside it; a limb that swings away from its body is no streak. The work is a pass
// over the speck's pixels.
constexpr SInt32 kMinSplitPixels = 6;
constexpr double kSplitMargin = 1.0;

// The groups of the speck's (w's) pixels to split off, as above; the moving part in *moving (sorted).
std::vector<std::vector<SInt32>> DustOnStreak(const WindowView &w, const Judging &j, const ObjectSteps &steps,
                                              std::vector<SInt32> *moving) {
  *moving = w.speckPixels;
  if (!steps.known || w.speckPixels.empty()) return {};
  const SInt32 width = w.p->width;
  const Rect inner = InnerPlaces(w);
  // Whether the centre's pixel q departs from slot's pixels around q moved by d; false where that cannot be told.
  auto departs = [&](SInt32 q, SInt32 slot, Shift d) {
    const SInt32 h = q % width + d.h, v = q / width + d.v;
    if (!Usable(w, slot) || !InPicture(inner, h, v)) return false;
    const SInt32 levels = std::max(j.levels[size_t(slot)], w.grain);
    return LumaRangeDeparture(w.inBuffers[slot], width, h, v, Luma(w.centre, width, q % width, q / width)) > levels;
  };
  std::vector<SInt32> rest;
  moving->clear();
  for (SInt32 q : w.speckPixels)
    (departs(q, j.c + 1, steps.next) && departs(q, j.c - 1, steps.prev) ? rest : *moving).push_back(q);
  if (rest.size() < size_t(kMinSplitPixels) || moving->size() < size_t(kMinSplitPixels)) {
    *moving = w.speckPixels;
    return {};
  }
  const StreakAxis axis = StreakAxisOf(*moving, width);
  if (!IsStreak(axis)) {
    *moving = w.speckPixels;
    return {};
  }
  double mh = 0, mv = 0;
  for (SInt32 q : *moving) mh += q % width, mv += q / width;
  mh /= double(moving->size());
  mv /= double(moving->size());
  const Shift still[2] = {FrameShift(w, j.c + 1), FrameShift(w, j.c - 1)};
  std::vector<std::vector<SInt32>> groups;
  std::vector<UInt8> taken(rest.size(), 0);
  for (size_t start = 0; start < rest.size(); ++start) {
    if (taken[start]) continue;
    taken[start] = 1;
    std::vector<SInt32> group{rest[start]};
    for (size_t i = 0; i < group.size(); ++i)
      for (SInt32 dv = -1; dv <= 1; ++dv)
        for (SInt32 dh = -1; dh <= 1; ++dh) {
          const SInt32 n = group[i] + dv * width + dh;
          const auto it = std::lower_bound(rest.begin(), rest.end(), n);
          if (it == rest.end() || *it != n || taken[size_t(it - rest.begin())]) continue;
          taken[size_t(it - rest.begin())] = 1;
          group.push_back(n);
        }
    if (group.size() < size_t(kMinSplitPixels)) continue;
    size_t beside = 0, unseen = 0;
    for (SInt32 q : group) {
      const double across = std::abs((q / width - mv) * axis.h - (q % width - mh) * axis.v);
      beside += across > axis.width / 2 + kSplitMargin;
      unseen += departs(q, j.c + 1, still[0]) && departs(q, j.c - 1, still[1]);
    }
    if (2 * beside < group.size() || 2 * unseen < group.size()) continue;
    std::sort(group.begin(), group.end());
    groups.push_back(std::move(group));
  }
  if (groups.empty()) {
    *moving = w.speckPixels;
    return {};
  }
  // The groups not split off stay with the moving part.
  std::vector<SInt32> split;
  for (const std::vector<SInt32> &g : groups) split.insert(split.end(), g.begin(), g.end());
  std::sort(split.begin(), split.end());
  moving->clear();
  std::set_difference(w.speckPixels.begin(), w.speckPixels.end(), split.begin(), split.end(),
                      std::back_inserter(*moving));
  return groups;
}

// The bounds (right and bottom exclusive) and the centre of sorted pixels of a picture width wide.
void PlaceOf(const std::vector<SInt32> &pixels, SInt32 width, RG_Region *rgn) {
  Rect b{SInt16(32767), SInt16(32767), SInt16(-32768), SInt16(-32768)};
  double h = 0, v = 0;
  for (SInt32 q : pixels) {
    b.top = std::min<SInt16>(b.top, SInt16(q / width));
    b.left = std::min<SInt16>(b.left, SInt16(q % width));
    b.bottom = std::max<SInt16>(b.bottom, SInt16(q / width + 1));
    b.right = std::max<SInt16>(b.right, SInt16(q % width + 1));
    h += q % width + 0.5;
    v += q / width + 0.5;
  }
  rgn->bounds = b;
  rgn->cmX = float(h / double(pixels.size()));
  rgn->cmY = float(v / double(pixels.size()));
}

// Makes group (sorted pixels of e's speck) a speck of its own, removed, in a new element after e, and leaves e's
// speck the pixels moving (sorted) with its rings as they were. The new speck's ring is the picture around the
// group outside the old speck. memFullErr changes nothing.
OSStatus SplitOff(const WindowView &w, BZ_OuSpeckLE *e, const std::vector<SInt32> &group,
                  const std::vector<SInt32> &moving, BZ_OuSpeck **made) {
  const SInt32 width = w.p->width;
  std::vector<SInt32> ring;
  for (SInt32 q : group)
    for (SInt32 dv = -1; dv <= 1; ++dv)
      for (SInt32 dh = -1; dh <= 1; ++dh) {
        const SInt32 h = q % width + dh, v = q / width + dv, n = v * width + h;
        if (InPicture(w.picture, h, v) && !std::binary_search(w.speckPixels.begin(), w.speckPixels.end(), n))
          ring.push_back(n);
      }
  std::sort(ring.begin(), ring.end());
  ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
  BZ_OuSpeckLE *le = nullptr;
  if (OSStatus err = GL_NewPtrClear(sizeof(BZ_OuSpeckLE), &le); err != noErr) return err;
  SInt32 *pixels = nullptr;
  const size_t count = group.size() + ring.size();
  if (OSStatus err = GL_NewPtr(sizeof(SInt32) * count, &pixels); err != noErr) {
    GL_DisposePtr(&le);
    return err;
  }
  std::copy(group.begin(), group.end(), pixels);
  std::copy(ring.begin(), ring.end(), pixels + group.size());
  BZ_OuSpeck &old = e->speck;
  BZ_OuSpeck &speck = le->speck;
  speck = old;
  speck.rgn = RG_Region{};
  speck.rgn.pixels = pixels;
  speck.rgn.pixelsSize = SInt32(count);
  speck.rgn.numPixels = SInt32(group.size());
  speck.rgn.numFirstDegreePixels = SInt32(group.size());
  speck.rgn.edgeSize1 = SInt32(ring.size());
  speck.rgn.size = float(group.size());
  speck.rgn.avColor = old.rgn.avColor;
  speck.rgn.colorStddev = old.rgn.colorStddev;
  PlaceOf(group, width, &speck.rgn);
  speck.cmX = speck.rgn.cmX;
  speck.cmY = speck.rgn.cmY;
  speck.prevSpeck = speck.nextSpeck = nullptr;
  speck.inChain = false;
  speck.edgeRejected = false;
  speck.remove = speck.initiallyRemoved = true;
  le->next = e->next;
  e->next = le;
  // The old speck: the moving pixels, then its rings moved down beside them.
  RG_Region &rgn = old.rgn;
  const SInt32 rings = rgn.edgeSize1 + rgn.edgeSize2 + rgn.edgeSize3;
  const double share = double(moving.size()) / double(rgn.numPixels);
  std::copy(moving.begin(), moving.end(), rgn.pixels);
  std::copy(rgn.pixels + rgn.numPixels, rgn.pixels + rgn.numPixels + rings, rgn.pixels + moving.size());
  rgn.numPixels = SInt32(moving.size());
  rgn.numFirstDegreePixels = std::min(rgn.numFirstDegreePixels, rgn.numPixels);
  rgn.size = float(rgn.size * share);
  PlaceOf(moving, width, &rgn);
  *made = &speck;
  return noErr;
}

// The detector's edge test keeps a speck whose rings lie outside the band of what the frames around show at
// it: on texture (leaves, a figure's clothes) dust has such rings too. It is dust after all, from
// kMinTakenPixels on, where both frames beside it show its surroundings unchanged (no more than
// kMaxRingMismatchTaken depart) and most of its own pixels (kMinSpeckDeparting) depart from both.
bool DustOnTexture(const WindowView &w, const Judging &j) {
  const std::vector<SInt32> ring = RingAround(w);
  return std::all_of(j.judgedBy.begin(), j.judgedBy.end(), [&](SInt32 slot) {
    return !SurroundMoves(w, ring, slot, j.levels[size_t(slot)], kMaxRingMismatchTaken) &&
           SpeckDeparts(w, slot, j.levels[size_t(slot)]);
  });
}

// judge(view, i) for every speck tried[i], in bands through runner (NULL: all here), each band on its own
// copy of w and with the chain steps in use on this thread (the same places, found faster); (*rules)[i] is
// what judge gives for tried[i]. A band takes the next speck nobody has taken rather than a fixed share: one
// speck may cost a thousand times another (a large core over busy ground), and a fixed share left the other
// workers idle while one band ran its expensive specks. The largest specks are taken first: a speck's search
// grows with its size, and one of thousands of pixels taken last kept one worker busy while the others waited
// for the window. The order changes no verdict, each read on its own.
template <typename Judge>
void JudgeInBands(const WindowView &w, const std::vector<BZ_OuSpeck *> &tried, const Judge &judge,
                  const BZ_MvRowRunner *runner, std::vector<BZ_OuSpeckRule> *rules) {
  std::vector<size_t> order(tried.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return tried[a]->rgn.numPixels > tried[b]->rgn.numPixels; });
  struct Job {
    const WindowView *w;
    const std::vector<BZ_OuSpeck *> *tried;
    const std::vector<size_t> *order;
    const Judge *judge;
    const BZ_MvChainSteps *steps;
    std::vector<BZ_OuSpeckRule> *rules;
    mutable std::atomic<size_t> next;
  } job{&w, &tried, &order, &judge, BZ_MvChainStepsOf(w.p, w.mv), rules, {0}};
  BZ_MvRunRows(runner, SInt32(tried.size()), [](const void *j, SInt32, SInt32) {
    const Job &job = *static_cast<const Job *>(j);
    const BZ_MvChainSteps *before = BZ_MvUseChainSteps(job.steps);
    WindowView view = *job.w;
    view.runner = nullptr;
    for (size_t n = job.next++; n < job.tried->size(); n = job.next++) {
      const size_t i = (*job.order)[n];
      (*job.rules)[i] = (*job.judge)(view, i);
    }
    BZ_MvUseChainSteps(before);
  }, &job);
}

}  // namespace

OSStatus BZ_OuKeepMovingObjects(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                void *const *mv, BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner,
                                SInt32 *grainLevels) {
  static const char kRoutine[] = "BZ_OuKeepMovingObjects";
  WindowView w{};
  const OSStatus err = OpenWindow(ouParams, inBuffers, avPixelDiff, mv, &w);
  if (err != noErr || w.centre == nullptr) return err;
  w.runner = runner;
  Judging j;
  j.c = 2 * WindowK(ouParams);
  GatherSpeckPixels(&w, speckList);
  j.bothSides = Usable(w, j.c - 1) && Usable(w, j.c + 1);
  for (SInt32 slot : j.bothSides ? std::vector<SInt32>{j.c - 1, j.c + 1}
                                 : std::vector<SInt32>{j.c - 2, j.c - 1, j.c + 1, j.c + 2})
    if (Usable(w, slot)) j.judgedBy.push_back(slot);
  // The levels of each frame judged by, found once a speck needs them.
  j.levels.assign(kBZ_OuNumWindowSlots, 0);
  bool levelsFound = false;
  auto findLevels = [&] {
    if (levelsFound) return;
    levelsFound = true;
    // The judged slots and those beside the centre, in one pass (or none, when the grain judgement found them).
    std::vector<SInt32> slots = j.judgedBy;
    for (SInt32 slot : {j.c - 1, j.c + 1})
      if (Usable(w, slot) && std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
    std::vector<SInt32> levels(slots.size());
    KnownGrainLevels(w, slots.data(), SInt32(slots.size()), grainLevels, levels.data());
    for (size_t s = 0; s < slots.size(); ++s) {
      const SInt32 slot = slots[s];
      if (std::find(j.judgedBy.begin(), j.judgedBy.end(), slot) != j.judgedBy.end())
        j.levels[size_t(slot)] = levels[s];
      if (slot == j.c - 1 || slot == j.c + 1) w.grain = std::max(w.grain, levels[s]);
    }
  };
  for (BZ_OuSpeckLE *e = speckList; e != nullptr && j.bothSides; e = e->next) {
    BZ_OuSpeck &speck = e->speck;
    if (speck.remove || !speck.edgeRejected || speck.inChain || speck.createdByUser || speck.underHeavyGrain ||
        speck.rgn.pixels == nullptr || speck.rgn.numPixels < kMinTakenPixels)
      continue;
    findLevels();
    if (HeavyGrain(w)) break;
    JudgeSpeck(&w, speck);
    if (DustOnTexture(w, j)) {
      speck.remove = speck.initiallyRemoved = true;
      speck.edgeRejected = false;
      j.taken.push_back(&speck);
    }
  }
  const long numTaken = long(j.taken.size());
  // Each speck is judged on its own: the judgement reads the window, the pixels of every speck and those taken
  // above, never another speck's verdict. So the specks are judged in bands over the stage's workers (at 1920 x
  // 1080 and above one window at a time holds them all; a frame of grain or a busy test card has hundreds of
  // specks) and the verdicts applied after, in list order.
  std::vector<BZ_OuSpeck *> tried;
  for (BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next)
    if (e->speck.remove && e->speck.rgn.pixels != nullptr && e->speck.rgn.numPixels > 0) tried.push_back(&e->speck);
  const long numTried = long(tried.size());
  if (!tried.empty()) {
    findLevels();
    KnowFrameShifts(&w);
  }
  std::vector<ObjectSteps> steps(tried.size());
  auto judge = [&](WindowView &view, size_t i) {
    JudgeSpeck(&view, *tried[i]);
    return KeepingRule(view, j, *tried[i], &steps[i]);
  };
  std::vector<BZ_OuSpeckRule> rules(tried.size(), kBZ_OuRuleNone);
  JudgeInBands(w, tried, judge, runner, &rules);
  long numKept = 0;
  std::vector<KeptObject> kept;
  std::vector<BZ_OuSpeck *> splitOff;
  for (size_t i = 0; i < tried.size(); ++i) {
    if (!BZ_OuSpeckRuleKeeps(rules[i])) continue;
    JudgeSpeck(&w, *tried[i]);
    KeepInChain(tried[i], true);
    BZ_OuNoteSpeckRule(kRoutine, tried[i], rules[i]);
    ++numKept;
    std::vector<SInt32> moving;
    const std::vector<std::vector<SInt32>> groups = DustOnStreak(w, j, steps[i], &moving);
    if (!groups.empty()) {
      BZ_OuSpeckLE *e = speckList;
      while (e != nullptr && &e->speck != tried[i]) e = e->next;
      for (size_t g = 0; e != nullptr && g < groups.size(); ++g) {
        BZ_OuSpeck *made = nullptr;
        if (OSStatus err = SplitOff(w, e, groups[g], moving, &made); err != noErr) return err;
        BZ_OuNoteSpeckRule(kRoutine, made, kBZ_OuRuleSplitFromStreak);
        splitOff.push_back(made);
      }
      JudgeSpeck(&w, *tried[i]);
    }
    kept.push_back(KeptObject{w.speckPixels, tried[i]->rgn.bounds, steps[i]});
  }
  // The detector parts an object where the frames around it are brighter on one side and darker on the
  // other: a speck within the bounds of one kept as an object and touching it is a piece of it (PieceOf), and
  // so is one joined to it by picture of its own colour (JoinedTo), unless the object's steps carry it into
  // neither frame beside (LeftBehindBy: dust that fell on a raindrop).
  std::vector<const BZ_OuSpeck *> leftBehind;
  for (BZ_OuSpeckLE *e = speckList; e != nullptr && !kept.empty(); e = e->next) {
    BZ_OuSpeck &speck = e->speck;
    if (!speck.remove || speck.rgn.pixels == nullptr || speck.rgn.numPixels <= 0) continue;
    if (std::find(splitOff.begin(), splitOff.end(), &speck) != splitOff.end()) continue;
    JudgeSpeck(&w, speck);
    BZ_OuSpeckRule rule = kBZ_OuRuleNone;
    bool behind = false;
    for (const KeptObject &o : kept) {
      if (PieceOf(speck, ouParams->width, o)) {
        rule = kBZ_OuRulePieceOfObject;
        break;
      }
      if (JoinedTo(w, o, !j.bothSides)) {
        if (LeftBehindBy(w, j, o)) {
          behind = true;
          continue;
        }
        rule = kBZ_OuRuleJoinedToObject;
        break;
      }
    }
    if (rule == kBZ_OuRuleNone) {
      if (behind) leftBehind.push_back(&speck);
      continue;
    }
    KeepInChain(&speck, true);
    BZ_OuNoteSpeckRule(kRoutine, &speck, rule);
    ++numKept;
  }
  // What is still removed after all this was seen nowhere else.
  auto among = [](const std::vector<const BZ_OuSpeck *> &specks, const BZ_OuSpeck *speck) {
    return std::find(specks.begin(), specks.end(), speck) != specks.end();
  };
  for (size_t i = 0; i < tried.size(); ++i)
    if (tried[i]->remove)
      BZ_OuNoteSpeckRule(kRoutine, tried[i],
                         among(leftBehind, tried[i])                  ? kBZ_OuRuleLeftBehindByObject
                         : among(j.taken, tried[i])                   ? kBZ_OuRuleDustOnTexture
                         : rules[i] == kBZ_OuRuleNoneOfItsColourNear ? kBZ_OuRuleNoneOfItsColourNear
                                                                      : kBZ_OuRuleNotSeenElsewhere);
  std::printf("BZ_OuKeepMovingObjects: %ld of %ld specks kept as moving objects, %ld taken on texture\n", numKept,
              numTried, numTaken);
  return noErr;
}
