// The lost vectors of a frame pair: matched again on a patch with capped differences, and reviewed.
#include "outliers/motion_rematch.h"

#include "engine/runtime/project_types.h"
#include "outliers/motion_block_diff.h"
#include "outliers/motion_cells.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using mv_detail::Grid;
using mv_detail::IsFound;
using mv_detail::kFinestBlockWidth;
using mv_detail::LevelGrid;
using mv_detail::RoundOffset;
using mv_detail::TypicalDiff;
using mv_detail::GrainOf;

namespace {

constexpr UInt32 kTypicalSign = 0x80000000u;

UInt32 TypicalKey(float f) {
  UInt32 bits;
  std::memcpy(&bits, &f, sizeof bits);
  return (bits & kTypicalSign) != 0 ? ~bits : bits | kTypicalSign;
}

// The first pass of TypicalDiff over parts of the vectors: each part takes its own vectors' bits and counts
// them, then keeps those in the median's bin.
struct TypicalParts {
  static constexpr SInt32 kParts = 16, kFirstShift = 21, kFirstBins = 2048;
  const BZ_OuMotionVec *vectors;
  size_t count, stride;
  std::vector<UInt32> counts;             // part p's counts of the first bits at p x kFirstBins
  std::vector<std::vector<UInt32>> keys;  // part p's values' bits, then those in the median's bin
  UInt32 bin = 0;
  bool gather = false;                    // false: count; true: keep

  static void Run(const void *job, SInt32 firstPart, SInt32 endPart) {
    auto &t = *const_cast<TypicalParts *>(static_cast<const TypicalParts *>(job));
    for (SInt32 p = firstPart; p < endPart; ++p) {
      std::vector<UInt32> &keys = t.keys[size_t(p)];
      if (t.gather) {
        size_t kept = 0;
        for (const UInt32 key : keys) {
          keys[kept] = key;
          kept += (key >> kFirstShift) == t.bin;
        }
        keys.resize(kept);
        continue;
      }
      const size_t from = t.count * size_t(p) / kParts, to = t.count * size_t(p + 1) / kParts;
      UInt32 *counts = &t.counts[size_t(p) * kFirstBins];
      keys.reserve(to - from);
      for (size_t e = from; e < to; ++e)
        if (const float d = t.vectors[e * t.stride].minDiff; std::isfinite(d)) {
          keys.push_back(TypicalKey(d));
          ++counts[keys.back() >> kFirstShift];
        }
    }
  }
};

}  // namespace

// The median is taken by the bits of the differences: a finite float's bits, the sign bit flipped (all bits
// for a negative one), order as the floats do, so the value of rank n / 2 is found from counts of 11, 11 and
// then 10 of those bits, each pass over the values that share the bits found so far. It is the value
// std::nth_element would place there, without its comparisons, which real pictures make unpredictable: over a
// pair's tens of thousands of vectors, twice a pair, that was a visible share of the search. The first pass,
// over every vector, runs in parts through the runner (their counts added, the values sharing the bits found
// gathered part by part); the passes over those values alone run here. Counts and gathered values do not
// depend on the parts, so neither does the median.
float mv_detail::TypicalDiff(const BZ_OuMotionVec *vectors, size_t count, size_t stride,
                             const BZ_MvRowRunner *runner) {
  using Parts = TypicalParts;
  Parts parts{vectors, count, stride, std::vector<UInt32>(size_t(Parts::kParts) * Parts::kFirstBins),
              std::vector<std::vector<UInt32>>(size_t(Parts::kParts))};
  BZ_MvRunRows(runner, Parts::kParts, Parts::Run, &parts);
  size_t counts[Parts::kFirstBins] = {}, numKeys = 0;
  for (SInt32 p = 0; p < Parts::kParts; ++p)
    for (SInt32 b = 0; b < Parts::kFirstBins; ++b) counts[b] += parts.counts[size_t(p) * Parts::kFirstBins + b];
  for (const size_t c : counts) numKeys += c;
  if (numKeys == 0) return 0;
  size_t rank = numKeys / 2;  // within the values that share the bits found so far
  UInt32 bin = 0;
  while (rank >= counts[bin]) rank -= counts[bin++];
  parts.bin = bin;
  parts.gather = true;
  BZ_MvRunRows(runner, Parts::kParts, Parts::Run, &parts);
  std::vector<UInt32> keys;
  keys.reserve(counts[bin]);
  for (const std::vector<UInt32> &k : parts.keys) keys.insert(keys.end(), k.begin(), k.end());
  numKeys = keys.size();
  UInt32 found = bin << Parts::kFirstShift;
  struct Pass {
    SInt32 shift;
    UInt32 bins;
  };
  for (const Pass pass : {Pass{10, 2048}, Pass{0, 1024}}) {
    size_t passCounts[2048] = {};
    for (size_t k = 0; k < numKeys; ++k) ++passCounts[(keys[k] >> pass.shift) & (pass.bins - 1)];
    bin = 0;
    while (rank >= passCounts[bin]) rank -= passCounts[bin++];
    found |= bin << pass.shift;
    // The values in that bin go on to the next pass (kept without a branch: which ones they are is as
    // unpredictable as the comparisons were).
    size_t kept = 0;
    for (size_t k = 0; k < numKeys; ++k) {
      const UInt32 key = keys[k];
      keys[kept] = key;
      kept += ((key >> pass.shift) & (pass.bins - 1)) == bin;
    }
    numKeys = kept;
  }
  const UInt32 bits = (found & kTypicalSign) != 0 ? found & ~kTypicalSign : ~found;
  float median;
  std::memcpy(&median, &bits, sizeof median);
  return median;
}

namespace {

// The whole offsets RoundOffset gives lie within +-kOffsetReach.
constexpr SInt32 kOffsetReach = 2 * kBZ_MvMaxOffset;

// Under grain, how many of a lost vector's surroundings must agree on a whole offset for it to be tried, and
// the share of the best cost so far a less voted offset must beat.
constexpr SInt32 kMinGrainVotes = 3;
constexpr float kGrainBetterShare = 0.95f;

// The median of *values (reordered); at least one.
float Median(std::vector<float> *values) {
  std::nth_element(values->begin(), values->begin() + long(values->size() / 2), values->end());
  return (*values)[values->size() / 2];
}

// fn(e) for each entry e of the same direction (entry) as cell (r, c)'s that the search found
// (found[e]) within kBZ_MvFillReach cells of it: the surroundings a lost vector is judged by.
template <class Fn>
void ForEachFoundAround(const Grid &grid, const UInt8 *found, SInt32 r, SInt32 c, SInt32 entry, Fn fn) {
  for (SInt32 dr = -kBZ_MvFillReach; dr <= kBZ_MvFillReach; ++dr)
    for (SInt32 dc = -kBZ_MvFillReach; dc <= kBZ_MvFillReach; ++dc) {
      if (!grid.Contains(c + dc, r + dr)) continue;
      const size_t e = 2 * (size_t(r + dr) * size_t(grid.numH) + size_t(c + dc)) + size_t(entry);
      if (found[e]) fn(e);
    }
}

// A lost vector's candidates judged on a wide patch around its block with a cost that a speck cannot sway:
// each pixel's squared difference counts at most `cap`, and a candidate matches when most of the patch
// (kInlierShare) lies under the cap with a mean difference a found vector would have.
struct PatchMatch {
  static constexpr SInt32 kMargin = kFinestBlockWidth;  // the patch: the block and 8 pixels around it
  static constexpr float kInlierShare = 0.6f;
  Rect bounds;
  SInt32 width;
  Boolean hasSSE3;
  const UInt8 *frame, *nextFrame;
  SInt32 cap;

  struct Cost {
    float capped = std::numeric_limits<float>::infinity(), inlierMean = 0;
    bool matches = false;
  };

  Cost At(SInt32 v, SInt32 h, SInt32 offsetV, SInt32 offsetH, float grain) const {
    const SInt32 posH = BZ_MvBlockPos(bounds.left, bounds.right, kFinestBlockWidth, h);
    const SInt32 posV = BZ_MvBlockPos(bounds.top, bounds.bottom, kFinestBlockWidth, v);
    // The patch rows and columns whose pixel and displaced pixel both lie in the picture.
    const SInt32 top = std::max({posV - kMargin, SInt32(bounds.top), bounds.top - offsetV});
    const SInt32 bottom =
        std::min({posV + kFinestBlockWidth + kMargin, SInt32(bounds.bottom), bounds.bottom - offsetV});
    const SInt32 left = std::max({posH - kMargin, SInt32(bounds.left), bounds.left - offsetH});
    const SInt32 right =
        std::min({posH + kFinestBlockWidth + kMargin, SInt32(bounds.right), bounds.right - offsetH});
    Cost cost;
    if (bottom - top < kFinestBlockWidth || right - left < kFinestBlockWidth) return cost;
    // sums: the capped differences, the inliers' differences and their count (at most 24 x 24 x cap).
    SInt32 sums[3] = {};
    BZ_MvCappedPatchDiffSqUni(hasSSE3, frame + 2 * (size_t(top) * size_t(width) + size_t(left)),
                              nextFrame + 2 * (size_t(top + offsetV) * size_t(width) + size_t(left + offsetH)),
                              2 * ptrdiff_t(width), bottom - top, right - left, (offsetH & 1) != 0, cap, sums);
    const SInt32 n = (bottom - top) * (right - left);
    cost.capped = float(sums[0]) / float(n);
    cost.inlierMean = sums[2] > 0 ? float(sums[1]) / float(sums[2]) : 0;
    cost.matches = float(sums[2]) >= kInlierShare * float(n) && cost.inlierMean - grain < kBZ_MvMaxFoundDiff;
    return cost;
  }
};

// Marks the vectors (both directions) of rows [firstRow, endRow) that count as found with the grain taken
// off; the review first takes it off the vectors themselves.
struct FoundRows {
  const Grid *grid;
  BZ_OuMotionVec *vectors;
  float grain;
  bool takeOffGrain;
  UInt8 *found;  // one byte per entry: std::vector<bool> packs entries of two bands into one byte

  static void Rows(const void *job, SInt32 firstRow, SInt32 endRow) {
    const FoundRows &f = *static_cast<const FoundRows *>(job);
    const size_t first = 2 * size_t(firstRow) * size_t(f.grid->numH), end = 2 * size_t(endRow) * size_t(f.grid->numH);
    for (size_t e = first; e < end; ++e) {
      BZ_OuMotionVec &vec = f.vectors[e];
      if (f.takeOffGrain && f.grain > 0 && std::isfinite(vec.minDiff))
        vec.minDiff = std::max(0.0f, vec.minDiff - f.grain);
      f.found[e] = f.takeOffGrain ? IsFound(vec) : vec.minDiff - f.grain < kBZ_MvMaxFoundDiff;
    }
  }
};

// The lost vectors of rows [firstRow, endRow) matched again. Each reads only vectors marked found, which it
// never changes, so any split of the rows gives the same vectors.
struct RematchRows {
  const Grid *grid;
  BZ_OuMotionVec *vectors;
  const UInt8 *found;
  float grain;
  PatchMatch match;  // frame and nextFrame set per direction
  const UInt8 *frame, *nextFrame;

  static void Rows(const void *job, SInt32 firstRow, SInt32 endRow) {
    const RematchRows &m = *static_cast<const RematchRows *>(job);
    const Grid &grid = *m.grid;
    BZ_OuMotionVec *vectors = m.vectors;
    const UInt8 *found = m.found;
    const float grain = m.grain;
    PatchMatch match = m.match;
    struct Candidate {
      SInt32 h, v, votes, order;  // order: its place among the offsets as the surroundings are met
    };
    std::vector<Candidate> candidates;
    std::vector<float> partsH, partsV;
    // Each whole offset's candidate: seen[key] tells whether the current lost vector met it (the stamp of that
    // vector) and slot[key] where it went. Under grain the surroundings scatter over many offsets, and
    // looking each up in the list cost as much as all the rest of the rematch.
    constexpr SInt32 kSide = 2 * kOffsetReach + 1;
    std::vector<UInt32> seen(size_t(kSide) * size_t(kSide), 0);
    std::vector<SInt32> slot(seen.size());
    UInt32 stamp = 0;
    for (SInt32 entry = 0; entry < 2; ++entry) {
      // Entry 0: the block of frame found in nextFrame; entry 1 the other way.
      match.frame = entry == 0 ? m.frame : m.nextFrame;
      match.nextFrame = entry == 0 ? m.nextFrame : m.frame;
      for (SInt32 r = firstRow; r < endRow; ++r)
        for (SInt32 c = 0; c < grid.numH; ++c) {
          const size_t at = 2 * (size_t(r) * size_t(grid.numH) + size_t(c)) + size_t(entry);
          BZ_OuMotionVec &lost = vectors[at];
          // Grain alone loses vectors that the review finds again by taking the grain off.
          if (found[at] || lost.minDiff == std::numeric_limits<float>::infinity() ||
              lost.minDiff - grain < kBZ_MvMaxFoundDiff)
            continue;
          // The whole offsets its surroundings found, the most common first, and no motion.
          candidates.clear();
          ++stamp;
          ForEachFoundAround(grid, found, r, c, entry, [&](size_t e) {
            const SInt32 h = RoundOffset(vectors[e].dx), v = RoundOffset(vectors[e].dy);
            const size_t key = size_t(v + kOffsetReach) * kSide + size_t(h + kOffsetReach);
            if (seen[key] == stamp) {
              ++candidates[size_t(slot[key])].votes;
              return;
            }
            seen[key] = stamp;
            slot[key] = SInt32(candidates.size());
            candidates.push_back({h, v, 1, SInt32(candidates.size())});
          });
          // The most voted first, equal votes in the order they were met.
          std::sort(candidates.begin(), candidates.end(), [](const Candidate &x, const Candidate &y) {
            return x.votes != y.votes ? x.votes > y.votes : x.order < y.order;
          });
          // Where grain is taken off, a difference that large is found anywhere (also where the two frames show
          // different pictures): an offset is a candidate only when several of the surroundings agree on it.
          if (grain > 0)
            candidates.erase(std::find_if(candidates.begin(), candidates.end(),
                                          [](const Candidate &x) { return x.votes < kMinGrainVotes; }),
                             candidates.end());
          if (std::none_of(candidates.begin(), candidates.end(),
                           [](const Candidate &x) { return x.h == 0 && x.v == 0; }))
            candidates.push_back({0, 0, 0, SInt32(candidates.size())});
          PatchMatch::Cost best;
          SInt32 bestH = 0, bestV = 0;
          auto tryOffset = [&](SInt32 h, SInt32 v) {
            if (std::abs(h) >= kBZ_MvMaxOffset || std::abs(v) >= kBZ_MvMaxOffset) return;
            const PatchMatch::Cost cost = match.At(r, c, v, h, grain);
            // Candidates come most voted first; under grain a less voted one must match clearly better, since
            // the grain alone makes the costs of nearby offsets differ.
            if (cost.capped < (grain > 0 ? kGrainBetterShare : 1.0f) * best.capped) {
              best = cost;
              bestH = h;
              bestV = v;
            }
          };
          for (const Candidate &x : candidates) tryOffset(x.h, x.v);
          if (!best.matches) continue;
          // The part of a pixel of the surroundings that found this offset: the median of their vectors.
          partsH.clear();
          partsV.clear();
          ForEachFoundAround(grid, found, r, c, entry, [&](size_t e) {
            if (RoundOffset(vectors[e].dx) != bestH || RoundOffset(vectors[e].dy) != bestV) return;
            partsH.push_back(vectors[e].dx);
            partsV.push_back(vectors[e].dy);
          });
          lost.dx = partsH.empty() ? float(bestH) : Median(&partsH);
          lost.dy = partsV.empty() ? float(bestV) : Median(&partsV);
          lost.minDiff = best.inlierMean;
          lost.interpolated = true;
        }
    }
  }
};

// The vectors of rows [firstRow, endRow) not found given the motion of their surroundings. Each reads only
// vectors marked found, which it never changes, so any split of the rows gives the same vectors.
struct ReviewRows {
  const Grid *grid;
  BZ_OuMotionVec *vectors;
  const UInt8 *found;

  static void Rows(const void *job, SInt32 firstRow, SInt32 endRow) {
    const ReviewRows &w = *static_cast<const ReviewRows *>(job);
    const Grid &grid = *w.grid;
    BZ_OuMotionVec *vectors = w.vectors;
    std::vector<float> dxs, dys, diffs, work;  // work: the copy a median reorders
    for (SInt32 entry = 0; entry < 2; ++entry)
      for (SInt32 r = firstRow; r < endRow; ++r)
        for (SInt32 c = 0; c < grid.numH; ++c) {
          const size_t at = 2 * (size_t(r) * size_t(grid.numH) + size_t(c)) + size_t(entry);
          BZ_OuMotionVec &lost = vectors[at];
          if (w.found[at] || lost.minDiff == std::numeric_limits<float>::infinity()) continue;
          dxs.clear();
          dys.clear();
          diffs.clear();
          ForEachFoundAround(grid, w.found, r, c, entry, [&](size_t e) {
            dxs.push_back(vectors[e].dx);
            dys.push_back(vectors[e].dy);
            diffs.push_back(vectors[e].minDiff);
          });
          if (dxs.size() < 6) continue;
          // dxs and dys stay paired for the count below, so each median reorders a copy.
          auto median = [&work](const std::vector<float> &v) {
            work.assign(v.begin(), v.end());
            return Median(&work);
          };
          const float mx = median(dxs), my = median(dys);
          size_t agreeing = 0;
          for (size_t i = 0; i < dxs.size(); ++i)
            agreeing += std::fabs(dxs[i] - mx) <= 1.0f && std::fabs(dys[i] - my) <= 1.0f;
          if (4 * agreeing < 3 * dxs.size()) continue;  // the surroundings move in more than one way
          lost.dx = mx;
          lost.dy = my;
          lost.minDiff = median(diffs);
          lost.interpolated = true;
        }
  }
};

}  // namespace

void BZ_MvRematchLostVectors(const BZ_OuParams *ouParams, const UInt8 *frame, const UInt8 *nextFrame,
                             void *pairMv, const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || frame == nullptr || nextFrame == nullptr || pairMv == nullptr) return;
  const Grid grid = LevelGrid(ouParams, kFinestBlockWidth);
  if (grid.numH == 0) return;
  auto *vectors = static_cast<BZ_OuMotionVec *>(pairMv);
  const size_t cells = size_t(grid.numH) * size_t(grid.numV);
  const float typical = TypicalDiff(vectors, 2 * cells, 1, runner);
  const float grain = GrainOf(typical);
  // The cap keeps the patch's sums far below 2^31 (24 x 24 pixels of at most 2 x 255^2).
  PatchMatch match{Rect{}, ouParams->width, gBZ.procInfo.hasSSE3, nullptr, nullptr,
                   std::clamp(SInt32(4 * typical), kBZ_MvSpeckDiffCap, 2 * 255 * 255 + 1)};
  BZ_OuParamsToRealFrameBounds(ouParams, &match.bounds);
  // Judged on the search's own results, so that a vector matched here suggests no other, and with the grain
  // taken off as the review takes it off: under grain no block matches below the found level, and the lost
  // vectors' candidates would be no motion alone, which matches the pair's grain about as well as its true
  // motion does wherever the picture is soft.
  std::vector<UInt8> found(2 * cells);
  const FoundRows marking{&grid, vectors, grain, false, found.data()};
  BZ_MvRunRows(runner, grid.numV, FoundRows::Rows, &marking);
  const RematchRows rematch{&grid, vectors, found.data(), grain, match, frame, nextFrame};
  BZ_MvRunRows(runner, grid.numV, RematchRows::Rows, &rematch);
}

void BZ_MvReviewPairVectors(const BZ_OuParams *ouParams, void *pairMv, const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || pairMv == nullptr) return;
  const Grid grid = LevelGrid(ouParams, kFinestBlockWidth);
  if (grid.numH == 0) return;
  auto *vectors = static_cast<BZ_OuMotionVec *>(pairMv);
  const size_t cells = size_t(grid.numH) * size_t(grid.numV);
  // Grain adds its own mean squared difference to every block's: the pair's typical difference, beyond what
  // clean footage leaves, is taken off every vector's, so that grain alone loses no vector. Then the vectors
  // are judged on the search's own results, so that a filled vector fills no other.
  const float grain = GrainOf(TypicalDiff(vectors, 2 * cells, 1, runner));
  std::vector<UInt8> found(2 * cells);
  const FoundRows marking{&grid, vectors, grain, true, found.data()};
  BZ_MvRunRows(runner, grid.numV, FoundRows::Rows, &marking);
  const ReviewRows review{&grid, vectors, found.data()};
  BZ_MvRunRows(runner, grid.numV, ReviewRows::Rows, &review);
}
