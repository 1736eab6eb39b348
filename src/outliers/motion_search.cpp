// The motion search: the surface coefficients and the best vector of a grid of block differences, and the
// hierarchical block search of a frame pair, with its search for the vectors it loses on fine texture.
#include "outliers/motion_search.h"

#include "engine/runtime/project_types.h"
#include "general/least_squares.h"
#include "outliers/motion_block_diff.h"
#include "outliers/motion_cells.h"
#include "outliers/motion_rematch.h"
#include "outliers/outlier_params.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

using mv_detail::GeometryOf;
using mv_detail::GrainOf;
using mv_detail::Grid;
using mv_detail::IsFound;
using mv_detail::kCellStep;
using mv_detail::kFinestBlockWidth;
using mv_detail::LevelGrid;
using mv_detail::NumConstPix;
using mv_detail::RoundOffset;

namespace {

// The centre of a scale's 5 x 5 grid nearest to offset that keeps the grid within +-16 pixels.
SInt32 GridCentre(SInt32 offset, SInt32 scale) {
  if (offset - 2 * scale < -kBZ_MvMaxOffset) return 2 * scale - kBZ_MvMaxOffset;
  if (offset + 2 * scale > kBZ_MvMaxOffset) return kBZ_MvMaxOffset - 2 * scale;
  return offset;
}

// The block difference at the whole offset (offsetV, offsetH), taken from the 5 x 5 grid of diffs around
// (centreV, centreH) at the given scale when it is one of its samples, else from diffAt.
template <typename DiffAt>
SInt32 GridOrBlockDiff(const SInt32 *diffs, SInt32 centreV, SInt32 centreH, SInt32 scale, SInt32 offsetV,
                       SInt32 offsetH, DiffAt diffAt) {
  const SInt32 i = offsetV - (centreV - 2 * scale), j = offsetH - (centreH - 2 * scale);
  if (i >= 0 && j >= 0 && i % scale == 0 && j % scale == 0 && i / scale < 5 && j / scale < 5)
    return diffs[5 * (i / scale) + j / scale];
  return diffAt(offsetV, offsetH);
}

// The first of the smallest samples of a 5 x 5 grid. Which sample that is cannot be foreseen, so the choice
// is made without branching on it.
SInt32 SmallestSample(const SInt32 *diffs) {
  SInt32 best = 0, bestDiff = diffs[0];
#pragma GCC unroll 24
  for (SInt32 g = 1; g < kBZ_MvNumGridSamples; ++g) {
    const bool less = diffs[g] < bestDiff;
    best = less ? g : best;
    bestDiff = less ? diffs[g] : bestDiff;
  }
  return best;
}

// Where the block difference is lowest between the smallest sample of a 5 x 5 grid of step 1 (diffs[best]) and
// its 8 neighbours: the stationary point of the least-squares quadratic surface through those 9 samples, as the
// smallest sample's grid position plus a part of a pixel (within a half) in *x and *y, and that surface in the
// grid's units (a0 + a1 x + a2 y + a3 x^2 + a4 x y + a5 y^2) in coeffs. False, nothing written, when the
// smallest sample lies on the grid's border or the surface does not curve upwards. Near its minimum the block
// difference is close to a quadratic; the 5 x 5 surface of the search spans 4 pixels, where on fine detail it is
// not, and leans towards whole offsets.
bool SubPixelMinimum(const SInt32 *diffs, SInt32 best, float *x, float *y, float *coeffs) {
  const SInt32 row = best / 5, col = best % 5;
  if (row == 0 || row == 4 || col == 0 || col == 4) return false;
  // Sums over the 3 x 3 samples f(u, w), u and w from -1 to 1: the normal equations of f = a0 + a1 u + a2 w +
  // a3 u^2 + a4 u w + a5 w^2 decouple into a1, a2, a4 alone and a 3 x 3 system for a0, a3, a5. The sums are
  // whole numbers far below 2^31 (9 blocks of at most 64 x 2 x 255^2), so summing them as integers gives the
  // very doubles a sum in doubles would.
  const SInt32 *up = diffs + best - 5, *mid = diffs + best, *down = diffs + best + 5;
  const SInt32 left = up[-1] + mid[-1] + down[-1], centre = up[0] + mid[0] + down[0];
  const SInt32 right = up[1] + mid[1] + down[1];
  const SInt32 top = up[-1] + up[0] + up[1], bottom = down[-1] + down[0] + down[1];
  const double s = double(left + centre + right), su = double(right - left), sw = double(bottom - top);
  const double suu = double(left + right), sww = double(top + bottom);
  const double suw = double(up[-1] - up[1] - down[-1] + down[1]);
  const double a1 = su / 6, a2 = sw / 6, a4 = suw / 4;
  const double sum35 = (suu + sww - 4.0 / 3.0 * s) / 2;  // a3 + a5
  const double a3 = (sum35 + (suu - sww) / 2) / 2, a5 = (sum35 - (suu - sww) / 2) / 2;
  const double det = 4 * a3 * a5 - a4 * a4;
  if (!(a3 > 0) || !(det > 0)) return false;
  const double u = (a4 * a2 - 2 * a5 * a1) / det, w = (a4 * a1 - 2 * a3 * a2) / det;
  *x = float(col) + float(std::clamp(u, -0.5, 0.5));
  *y = float(row) + float(std::clamp(w, -0.5, 0.5));
  // The same surface about the grid's origin: u = x - col, w = y - row.
  const double a0 = (s - 6 * sum35) / 9, c = col, r = row;
  coeffs[0] = float(a0 - a1 * c - a2 * r + a3 * c * c + a4 * c * r + a5 * r * r);
  coeffs[1] = float(a1 - 2 * a3 * c - a4 * r);
  coeffs[2] = float(a2 - a4 * c - 2 * a5 * r);
  coeffs[3] = float(a3);
  coeffs[4] = float(a4);
  coeffs[5] = float(a5);
  return true;
}

// A place in sixteenths of a pixel as the whole offset at or left of (above) it, by floor division, and the
// sixteenths beyond it.
void SplitSteps(SInt32 at, SInt32 *whole, SInt32 *frac) {
  constexpr SInt32 kSteps = kBZ_MvSubPixelSteps;
  *whole = at >= 0 ? at / kSteps : -((-at + kSteps - 1) / kSteps);
  *frac = at - *whole * kSteps;
}

// The lowest point between a 5 x 5 grid's smallest sample and its neighbours (SubPixelMinimum), when there is
// one.
struct SubPixelPoint {
  SInt32 best;  // the grid's smallest sample
  float x, y;   // in grid units
  float coeffs[kBZ_MvNumCoeffs];
};
bool FindSubPixelPoint(const SInt32 *diffs, SubPixelPoint *point) {
  point->best = SmallestSample(diffs);
  return SubPixelMinimum(diffs, point->best, &point->x, &point->y, point->coeffs);
}

// The finest scale's vector of block (v, h) from its 5 x 5 grid of step 1 centred on (centreV, centreH) and the
// lowest point between the grid's smallest sample and its neighbours (FindSubPixelPoint): at the smallest
// sample, or, where that leaves any difference, at the point (in sixteenths of a pixel) when the copy fits and
// matches better there than grain alone would make it, measured between its pixels (BZ_MvGetSubBlockDiffSq).
// The point's surface becomes the vector's.
void TakeSubPixelMinimum(Boolean hasSSE3, SInt32 width, const Rect &bounds, SInt32 v, SInt32 h, SInt32 centreV,
                         SInt32 centreH, const SInt32 *diffs, const SubPixelPoint &point, const UInt8 *frame,
                         const UInt8 *nextFrame, BZ_OuMotionVec *vec) {
  constexpr SInt32 kSteps = kBZ_MvSubPixelSteps, kPixels = kFinestBlockWidth * kFinestBlockWidth;
  const SInt32 best = point.best;
  std::copy(point.coeffs, point.coeffs + kBZ_MvNumCoeffs, vec->coeffs);
  vec->dx = float(centreH + best % 5 - 2);
  vec->dy = float(centreV + best / 5 - 2);
  vec->minDiff = float(diffs[best]) / float(kPixels);
  if (diffs[best] == 0) return;
  // std::lround's result without its call (in double, +-0.5 cannot round across a whole number).
  auto roundToSteps = [](float at) {
    const double x = double(at * kSteps);
    return SInt32(x < 0.0 ? x - 0.5 : x + 0.5);
  };
  const SInt32 atH = roundToSteps(float(centreH - 2) + point.x);
  const SInt32 atV = roundToSteps(float(centreV - 2) + point.y);
  SInt32 wholeH = 0, fracH = 0, wholeV = 0, fracV = 0;
  SplitSteps(atH, &wholeH, &fracH);
  SplitSteps(atV, &wholeV, &fracV);
  if ((fracH == 0 && fracV == 0) || !BZ_MvSubBlockFits(&bounds, v, h, wholeV, wholeH)) return;
  const SInt32 diff =
      BZ_MvGetSubBlockDiffSqUni(hasSSE3, width, &bounds, v, h, wholeV, wholeH, fracV, fracH, frame, nextFrame);
  // Taking the copy between its pixels averages their noise: where the whole offset's difference is all
  // grain, the copy's share of it (half) shrinks to the sum of the squared weights, g. Only a match better
  // than that tells a part of a pixel.
  const double g = double((kSteps - fracH) * (kSteps - fracH) + fracH * fracH) *
                   double((kSteps - fracV) * (kSteps - fracV) + fracV * fracV) / double(kSteps * kSteps * kSteps * kSteps);
  if (2.0 * double(diff) < (1.0 + g) * double(diffs[best])) {
    vec->dx = float(atH) / kSteps;
    vec->dy = float(atV) / kSteps;
    vec->minDiff = float(diff) / float(kPixels);
  }
}

}  // namespace

OSStatus BZ_MvFitPolyLS(const float *values, float *a) {
  if (values == nullptr || a == nullptr) return paramErr;
  constexpr SInt32 m = kBZ_MvNumGridSamples, n = kBZ_MvNumCoeffs;
  float u[m][n], v[n][n], w[n];
  float *uRows[m], *vRows[n];
  for (SInt32 i = 0; i < m; ++i) {
    const float x = float(i % 5), y = float(i / 5);
    const float row[n] = {1.0f, x, y, x * x, x * y, y * y};
    std::copy(row, row + n, u[i]);
    uRows[i] = u[i];
  }
  for (SInt32 i = 0; i < n; ++i) vRows[i] = v[i];
  const OSStatus err = NR_svdcmpSPLnew(uRows, m, n, w, vRows);
  if (err != noErr) return err;
  const float wMax = *std::max_element(w, w + n);
  for (float &wi : w)
    if (wi < 1e-5f * wMax) wi = 0.0f;
  float tmp[n];
  NR_svbksbSPLnew(uRows, w, vRows, tmp, m, n, values, a);
  return noErr;
}

OSStatus BZ_MvGetCoeffs(float (*baseCoeffs)[6]) {
  if (baseCoeffs == nullptr) return paramErr;
  for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
    float unit[kBZ_MvNumGridSamples] = {};
    unit[i] = 1.0f;
    const OSStatus err = BZ_MvFitPolyLS(unit, baseCoeffs[i]);
    if (err != noErr) return err;
  }
  return noErr;
}

void BZ_MvFindTrueMin(const float *c, float *xMin, float *yMin) {
  if (c == nullptr || xMin == nullptr || yMin == nullptr) return;
  const float d = 4.0f * c[3] * c[5] - c[4] * c[4];
  if (c[3] > 0.0001f) {
    *yMin = (c[4] * c[1] - 2.0f * c[2] * c[3]) / d;
    *xMin = (-c[4] * *yMin - c[1]) / (2.0f * c[3]);
  } else if (c[5] > 0.0001f) {
    *xMin = (c[4] * c[2] - 2.0f * c[1] * c[5]) / d;
    *yMin = (-c[4] * *xMin - c[2]) / (2.0f * c[5]);
  }
}

SInt32 BZ_MvFind1DMin(const float *, float *) { return 0; }

void BZ_MvSurfaceCoeffs(const float (*baseCoeffs)[6], const SInt32 *samples, float *c) {
  // The six sums run side by side in locals rather than one after another through the vector record.
  static_assert(kBZ_MvNumCoeffs == 6);
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f, s5 = 0.0f;
  for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
    const float sample = float(samples[i]);
    const float *row = baseCoeffs[i];
    s0 += sample * row[0];
    s1 += sample * row[1];
    s2 += sample * row[2];
    s3 += sample * row[3];
    s4 += sample * row[4];
    s5 += sample * row[5];
  }
  c[0] = s0;
  c[1] = s1;
  c[2] = s2;
  c[3] = s3;
  c[4] = s4;
  c[5] = s5;
}

void BZ_MvSurfaceCoeffsUni(Boolean hasSSE3, const float (*baseCoeffs)[6], const SInt32 *samples, float *c) {
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    BZ_MvSurfaceCoeffsAvx2(baseCoeffs, samples, c);
  else if (tier == kPL_SSETier)
    BZ_MvSurfaceCoeffsAcc(baseCoeffs, samples, c);
  else
    BZ_MvSurfaceCoeffs(baseCoeffs, samples, c);
}

void BZ_MvSurfaceCoeffsOfGrids(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c) {
  for (SInt32 k = 0; k < count; ++k)
    BZ_MvSurfaceCoeffs(baseCoeffs, samples + kBZ_MvNumGridSamples * k, c + kBZ_MvNumCoeffs * k);
}

void BZ_MvSurfaceCoeffsOfGridsUni(Boolean hasSSE3, const float (*baseCoeffs)[6], SInt32 count,
                                  const SInt32 *samples, float *c) {
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    BZ_MvSurfaceCoeffsOfGridsAvx2(baseCoeffs, count, samples, c);
  else if (tier == kPL_SSETier)
    BZ_MvSurfaceCoeffsOfGridsAcc(baseCoeffs, count, samples, c);
  else
    BZ_MvSurfaceCoeffsOfGrids(baseCoeffs, count, samples, c);
}

namespace {

// BZ_FindBestMv once the surface is in vector->coeffs.
void BestMvOfSurface(SInt32 offsetH, SInt32 offsetV, SInt32 scale, const SInt32 *blockDiffs,
                     BZ_OuMotionVec *vector) {
  const float *c = vector->coeffs;
  const float d = 4.0f * c[3] * c[5] - c[4] * c[4];
  float x = 0.0f, y = 0.0f;
  if (d > 0.0001f) {
    if (c[3] > 0.0001f) {
      y = (c[4] * c[1] - 2.0f * c[2] * c[3]) / d;
      x = (-c[4] * y - c[1]) / (2.0f * c[3]);
    } else if (c[5] > 0.0001f) {
      x = (c[4] * c[2] - 2.0f * c[1] * c[5]) / d;
      y = (-c[4] * x - c[2]) / (2.0f * c[5]);
    }
  } else if (d > -0.0001f && (c[3] > 1.0f || c[5] > 1.0f)) {
    // A valley or ridge along one axis has no single stationary point: take the grid sample that matched best.
    const SInt32 best = SInt32(std::min_element(blockDiffs, blockDiffs + kBZ_MvNumGridSamples) - blockDiffs);
    x = float(best % 5);
    y = float(best / 5);
  }
  const double dx = (double(x) - 2.0) * scale + offsetH;
  const double dy = (double(y) - 2.0) * scale + offsetV;
  if (std::fabs(dx) < double(kBZ_MvMaxOffset) && std::fabs(dy) < double(kBZ_MvMaxOffset)) {
    vector->dx = float(dx);
    vector->dy = float(dy);
  } else {
    vector->dx = 0.0f;
    vector->dy = 0.0f;
  }
}

}  // namespace

void BZ_FindBestMv(SInt32 offsetH, SInt32 offsetV, SInt32 scale, const float (*baseCoeffs)[6],
                   const SInt32 *blockDiffs, BZ_OuMotionVec *vector) {
  if (baseCoeffs == nullptr || blockDiffs == nullptr || vector == nullptr) return;
  BZ_MvSurfaceCoeffsUni(gBZ.procInfo.hasSSE3, baseCoeffs, blockDiffs, vector->coeffs);
  BestMvOfSurface(offsetH, offsetV, scale, blockDiffs, vector);
}

namespace {

// The first scale's grid is centred on no motion whatever the guess: the +-16 pixel bound moves any other
// centre back to it.
constexpr SInt32 kFirstScale = 8;
static_assert(kBZ_MvMaxOffset == 2 * kFirstScale, "the first grid spans the whole range");

// What a block search needs besides the block: the pair's frames and geometry.
struct SearchContext {
  const float (*baseCoeffs)[6];
  Rect bounds;
  SInt32 width, blockWidth;
  Boolean hasSSE3;
  const UInt8 *frame, *nextFrame;
  SearchContext(const BZ_OuParams *ouParams, const float (*coeffs)[6], SInt32 bw, const UInt8 *f, const UInt8 *n)
      : baseCoeffs(coeffs), bounds(GeometryOf(ouParams).bounds), width(ouParams->width), blockWidth(bw),
        hasSSE3(gBZ.procInfo.hasSSE3), frame(f), nextFrame(n) {}
};

// A 5 x 5 grid of block differences that was summed for many blocks at once: sample g of a block at
// diffs[g x stride], for the grid of the given scale centred on (centreV, centreH).
struct SummedGrid {
  const SInt32 *diffs = nullptr;
  SInt32 stride = 0, scale = 0, centreV = 0, centreH = 0;
};

// BZ_FindMotionVector's search of one block, one scale at a time, so that a row of blocks can go through a
// scale together.
struct BlockSearch {
  BZ_OuMotionVec vector;  // the guess, then the result
  float previous = std::numeric_limits<float>::infinity();
  SInt32 scale = kFirstScale;
  bool more = true;

  SInt32 CentreH() const { return GridCentre(RoundOffset(vector.dx), scale); }
  SInt32 CentreV() const { return GridCentre(RoundOffset(vector.dy), scale); }

  // The next scale of block (v, h), its grid taken from summed when that is this scale's grid.
  void Next(const SearchContext &ctx, SInt32 v, SInt32 h, const SummedGrid &summed) {
    SInt32 diffs[kBZ_MvNumGridSamples];
    GridOf(ctx, v, h, summed, diffs);
    Step(ctx, v, h, diffs, nullptr);
  }

  // This scale's grid of block (v, h) into diffs, taken from summed when that is this scale's grid.
  void GridOf(const SearchContext &ctx, SInt32 v, SInt32 h, const SummedGrid &summed, SInt32 *diffs) const {
    const SInt32 offsetH = CentreH(), offsetV = CentreV();
    if (summed.diffs != nullptr && summed.scale == scale && summed.centreV == offsetV && summed.centreH == offsetH) {
      // Most grids of a row come this way: unrolled, a sample costs a load, a store and a step of the pointer
      // rather than also the loop's count and test.
      const SInt32 *from = summed.diffs;
#pragma GCC unroll 25
      for (SInt32 g = 0; g < kBZ_MvNumGridSamples; ++g, from += summed.stride) diffs[g] = *from;
    } else {
      BZ_MvGetGridDiffSqUni(ctx.hasSSE3, ctx.width, &ctx.bounds, ctx.blockWidth, v, h, offsetV - 2 * scale,
                            offsetH - 2 * scale, scale, 5, ctx.frame, ctx.nextFrame, diffs);
    }
  }

  // Whether this scale's step takes the surface of the whole grid whatever its samples: all but the finest
  // blocks' last scale, which looks for the part of a pixel first.
  bool FitsWholeGrid(const SearchContext &ctx) const { return scale != 1 || ctx.blockWidth != kFinestBlockWidth; }

  // This scale's step from its grid (GridOf); surface: the grid's surface coefficients when they were made
  // with other grids' (FitsWholeGrid), else NULL.
  void Step(const SearchContext &ctx, SInt32 v, SInt32 h, const SInt32 *diffs, const float *surface) {
    const BZ_OuMotionVec coarser = vector;
    const SInt32 offsetH = CentreH(), offsetV = CentreV();
    // The finest blocks' last scale finds the part of a pixel: pans rarely move by whole pixels. Where it
    // does, the surface of the whole grid has nothing to add.
    SubPixelPoint point;
    if (!FitsWholeGrid(ctx) && FindSubPixelPoint(diffs, &point)) {
      TakeSubPixelMinimum(ctx.hasSSE3, ctx.width, ctx.bounds, v, h, offsetV, offsetH, diffs, point, ctx.frame,
                          ctx.nextFrame, &vector);
    } else {
      if (surface != nullptr) {
        std::copy(surface, surface + kBZ_MvNumCoeffs, vector.coeffs);
        BestMvOfSurface(offsetH, offsetV, scale, diffs, &vector);
      } else {
        BZ_FindBestMv(offsetH, offsetV, scale, ctx.baseCoeffs, diffs, &vector);
      }
      auto diffAt = [&](SInt32 oV, SInt32 oH) {
        return BZ_MvGetBlockDiffSqUni(ctx.hasSSE3, ctx.width, &ctx.bounds, ctx.blockWidth, v, h, oV, oH, ctx.frame,
                                      ctx.nextFrame);
      };
      vector.minDiff = float(GridOrBlockDiff(diffs, offsetV, offsetH, scale, RoundOffset(vector.dy),
                                             RoundOffset(vector.dx), diffAt)) /
                       float(ctx.blockWidth * ctx.blockWidth);
    }
    const bool good = vector.minDiff < 10.0f;
    const bool better = vector.minDiff < previous - 2.0f;
    // A finer scale whose surface misleads it (a saddle sends it to a grid corner) ends the search; the
    // closer match of the coarser scale is kept rather than replaced by a worse one.
    if (vector.minDiff > previous) vector = coarser;
    previous = vector.minDiff;
    scale /= 2;
    more = !good && better && scale > 0;
  }
};

// The next scale of the blocks js[0..count) of row v (searches[j] each, all at one scale and searching on),
// their grids taken from summed (offset by the block) where it serves. Their surfaces are made a few blocks
// at a time (BZ_MvSurfaceCoeffsOfGridsUni): one block's adds wait on each other, several blocks' need not.
// Each block's step reads and writes only its own search, so the vectors are those of stepping the blocks
// one by one.
void StepBlocks(const SearchContext &ctx, SInt32 v, const SInt32 *js, SInt32 count, const SummedGrid &summed,
                BlockSearch *searches) {
  constexpr SInt32 kBatch = 16;  // the grids of a batch stay in the first-level cache
  SInt32 diffs[kBatch * kBZ_MvNumGridSamples];
  float surfaces[kBatch * kBZ_MvNumCoeffs];
  for (SInt32 at = 0; at < count; at += kBatch) {
    const SInt32 n = std::min(kBatch, count - at);
    for (SInt32 k = 0; k < n; ++k) {
      const SInt32 j = js[at + k];
      assert(searches[j].more && searches[j].scale == searches[js[at]].scale);
      SummedGrid own = summed;
      if (own.diffs != nullptr) own.diffs += j;
      searches[j].GridOf(ctx, v, j, own, diffs + kBZ_MvNumGridSamples * k);
    }
    const bool whole = searches[js[at]].FitsWholeGrid(ctx);
    if (whole) BZ_MvSurfaceCoeffsOfGridsUni(ctx.hasSSE3, ctx.baseCoeffs, n, diffs, surfaces);
    for (SInt32 k = 0; k < n; ++k)
      searches[js[at + k]].Step(ctx, v, js[at + k], diffs + kBZ_MvNumGridSamples * k,
                                whole ? surfaces + kBZ_MvNumCoeffs * k : nullptr);
  }
}

// One 5 x 5 grid of every block of a row of the finest level at once. Blocks overlap their neighbours by
// half, and rows of blocks overlap by half, so each offset of the grid is summed once per 4 x 4 quad of the
// picture (each serving four blocks), two rows of quads at a time, the lower one kept for the next row of
// blocks while the grid stays. A quad whose copy lies wholly outside the picture costs what its 16 pixels
// cut off would; a block is the sum of its four quads, unless the copy of one of them straddles the
// picture's edge, and then it is summed block by block, as the grid kernels do.
class GridRows {
 public:
  GridRows(const SearchContext &ctx, SInt32 scale, SInt32 centreV, SInt32 centreH)
      : ctx_(ctx), pictureW_(ctx.bounds.right - ctx.bounds.left), pictureH_(ctx.bounds.bottom - ctx.bounds.top),
        numQuads_(pictureW_ / kCellStep) {
    for (QuadRowSums &q : quads_) q.sums.assign(size_t(kBZ_MvNumGridSamples) * size_t(numQuads_), 0);
    Centre(scale, centreV, centreH);
  }

  // The grid of the given scale around (centreV, centreH) from now on.
  void Centre(SInt32 scale, SInt32 centreV, SInt32 centreH) {
    if (scale == grid_.scale && centreV == grid_.centreV && centreH == grid_.centreH) return;
    grid_.scale = scale;
    grid_.centreV = centreV;
    grid_.centreH = centreH;
    quads_[0].row = quads_[1].row = -1;
  }

  // Quads that other (whose rows are summed before this one's) holds at one of this grid's offsets are copied
  // from it rather than summed again: the second grid around no motion shares 9 offsets with the first.
  void ShareFrom(const GridRows *other) { shareFrom_ = other; }

  // Whether row i of blocks lies on the quad grid (not a last row pushed up to end at the picture's edge).
  bool OnGrid(SInt32 i) const { return kCellStep * i + kFinestBlockWidth <= pictureH_; }

  // The grid of every block of row i (numH blocks; OnGrid(i)) into diffs, offset g of block j at
  // g x numH + j; the blocks summed block by block only where needed (NULL: all).
  SummedGrid Row(SInt32 i, SInt32 numH, SInt32 *diffs, const std::vector<bool> *needed) {
    const QuadRowSums &upper = QuadRow(i), &lower = QuadRow(i + 1);
    // Blocks on the quad grid: all but a last column pushed left to end at the picture's edge.
    const SInt32 numOnGrid = std::min(numH, (pictureW_ - kFinestBlockWidth) / kCellStep + 1);
    for (SInt32 g = 0; g < kBZ_MvNumGridSamples; ++g) {
      SInt32 *d = diffs + g * numH;
      auto blockByBlock = [&](SInt32 from, SInt32 to) {
        for (SInt32 j = std::max(from, 0); j < std::min(to, numH); ++j)
          if (needed == nullptr || (*needed)[size_t(j)])
            d[j] = BZ_MvGetBlockDiffSqUni(ctx_.hasSSE3, ctx_.width, &ctx_.bounds, kFinestBlockWidth, i, j,
                                          OffsetV(g), OffsetH(g), ctx_.frame, ctx_.nextFrame);
      };
      if (upper.straddles[g] || lower.straddles[g]) {
        blockByBlock(0, numH);
        continue;
      }
      BZ_MvAddQuadsToBlocksUni(ctx_.hasSSE3, &upper.sums[size_t(g * numQuads_)], &lower.sums[size_t(g * numQuads_)],
                               numOnGrid, d);
      // The blocks over a quad column whose copies straddle the picture's left or right edge.
      const Columns c = ColumnsOf(OffsetH(g));
      if (c.first > 0 && c.straddleLeft) blockByBlock(c.first - 2, c.first);
      if (c.end < numQuads_ && c.straddleRight) blockByBlock(c.end - 1, c.end + 1);
      blockByBlock(numOnGrid, numH);
    }
    SummedGrid summed = grid_;
    summed.diffs = diffs;
    summed.stride = numH;
    return summed;
  }

 private:
  // What 16 pixels cut off cost.
  static constexpr SInt32 kOutsideQuad = kCellStep * kCellStep * kBZ_MvMissingPixelCost;

  // One row of quads at the grid's offsets: offset g's sums at g x numQuads_, and whether its copies straddle
  // the picture's top or bottom edge (its sums then unset).
  struct QuadRowSums {
    SInt32 row = -1;
    std::vector<SInt32> sums;
    bool straddles[kBZ_MvNumGridSamples] = {};
  };

  // The quad columns [first, end) whose copy, offsetH to the right, lies in the picture; left of them the
  // copies lie outside but for the one before first when straddleLeft, right of them but for end when
  // straddleRight.
  struct Columns {
    SInt32 first, end;
    bool straddleLeft, straddleRight;
  };
  Columns ColumnsOf(SInt32 offsetH) const {
    Columns c;
    c.first = std::min(numQuads_, offsetH >= 0 ? 0 : (kCellStep - 1 - offsetH) / kCellStep);
    c.end = pictureW_ - offsetH < kCellStep ? c.first
                                            : std::max(c.first, std::min(numQuads_, (pictureW_ - offsetH) / kCellStep));
    c.straddleLeft = c.first > 0 && kCellStep * (c.first - 1) + offsetH + kCellStep > 0;
    c.straddleRight = c.end < numQuads_ && kCellStep * c.end + offsetH < pictureW_;
    return c;
  }

  SInt32 OffsetV(SInt32 g) const { return grid_.centreV + (g / 5 - 2) * grid_.scale; }
  SInt32 OffsetH(SInt32 g) const { return grid_.centreH + (g % 5 - 2) * grid_.scale; }
  // The grid index of an offset, or -1 when it is not one of the grid's.
  SInt32 IndexOf(SInt32 offsetV, SInt32 offsetH) const {
    const SInt32 dv = offsetV - grid_.centreV, dh = offsetH - grid_.centreH;
    if (dv % grid_.scale != 0 || dh % grid_.scale != 0) return -1;
    const SInt32 i = dv / grid_.scale + 2, j = dh / grid_.scale + 2;
    return i >= 0 && i < 5 && j >= 0 && j < 5 ? 5 * i + j : -1;
  }

  // The quads of quad row r (picture rows 4r to 4r + 3) at the grid's offsets.
  const QuadRowSums &QuadRow(SInt32 r) {
    QuadRowSums &q = quads_[r & 1];
    if (q.row == r) return q;
    q.row = r;
    const ptrdiff_t rowBytes = 2 * ptrdiff_t(ctx_.width);
    const QuadRowSums *shared =
        shareFrom_ != nullptr && shareFrom_->quads_[r & 1].row == r ? &shareFrom_->quads_[r & 1] : nullptr;
    for (SInt32 g = 0; g < kBZ_MvNumGridSamples; ++g) {
      const SInt32 offsetV = OffsetV(g), offsetH = OffsetH(g);
      SInt32 *sums = &q.sums[size_t(g * numQuads_)];
      if (const SInt32 from = shared != nullptr ? shareFrom_->IndexOf(offsetV, offsetH) : -1; from >= 0) {
        const SInt32 *source = &shared->sums[size_t(from * numQuads_)];
        std::copy(source, source + numQuads_, sums);
        q.straddles[g] = shared->straddles[from];
        continue;
      }
      const SInt32 copyTop = kCellStep * r + offsetV;
      q.straddles[g] = false;
      if (copyTop + kCellStep <= 0 || copyTop >= pictureH_) {
        std::fill(sums, sums + numQuads_, kOutsideQuad);
        continue;
      }
      if (copyTop < 0 || copyTop + kCellStep > pictureH_) {
        q.straddles[g] = true;
        continue;
      }
      // Straddling columns are left as they are: their blocks are summed block by block.
      const Columns c = ColumnsOf(offsetH);
      std::fill(sums, sums + c.first, kOutsideQuad);
      std::fill(sums + c.end, sums + numQuads_, kOutsideQuad);
      if (c.end == c.first) continue;
      const SInt32 h = ctx_.bounds.left + kCellStep * c.first, v = ctx_.bounds.top + kCellStep * r;
      BZ_MvGetQuadRowDiffSqUni(ctx_.hasSSE3, ctx_.frame + 2 * (ptrdiff_t(v) * ctx_.width + h),
                               ctx_.nextFrame + 2 * (ptrdiff_t(v + offsetV) * ctx_.width + h + offsetH), rowBytes,
                               c.end - c.first, (offsetH & 1) != 0, sums + c.first);
    }
    return q;
  }

  const SearchContext &ctx_;
  SInt32 pictureW_, pictureH_, numQuads_;
  SummedGrid grid_;
  QuadRowSums quads_[2];
  const GridRows *shareFrom_ = nullptr;
};

}  // namespace

void BZ_FindMotionVector(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], SInt32 blockWidth, SInt32 v,
                         SInt32 h, const UInt8 *frame, const UInt8 *nextFrame, BZ_OuMotionVec *vector) {
  if (ouParams == nullptr || baseCoeffs == nullptr || frame == nullptr || nextFrame == nullptr ||
      vector == nullptr || blockWidth <= 0)
    return;
  const SearchContext ctx(ouParams, baseCoeffs, blockWidth, frame, nextFrame);
  BlockSearch search;
  search.vector = *vector;
  while (search.more) search.Next(ctx, v, h, SummedGrid{});
  *vector = search.vector;
}

void BZ_GetAvgPrevMv(SInt32 numVectorsH3, SInt32 numVectorsV3, SInt32 i, SInt32 j, SInt32 scale,
                     const BZ_OuMotionVec *prevMv, BZ_OuMotionVec *guess) {
  if (guess == nullptr) return;
  *guess = BZ_OuMotionVec{};
  if (prevMv == nullptr || scale < 1 || scale > 8) return;
  const Grid grid{numVectorsH3, numVectorsV3};
  struct Sample {
    bool valid;
    float dx, dy;
  };
  Sample samples[64];
  const SInt32 numSamples = scale * scale;
  float sumX = 0.0f, sumY = 0.0f;
  for (SInt32 m = 0; m < scale; ++m)
    for (SInt32 l = 0; l < scale; ++l) {
      Sample &s = samples[m * scale + l];
      s = Sample{false, 0.0f, 0.0f};
      // Starting cells beyond the finest grid (the coarse levels reach past it) add nothing.
      const SInt32 col = scale * j + l, row = scale * i + m;
      if (!grid.Contains(col, row)) continue;
      const BZ_OuMotionVec &start = prevMv[2 * (row * grid.numH + col)];
      if (!IsFound(start)) continue;
      const SInt32 toCol = col + SInt32(start.dx / kCellStep), toRow = row + SInt32(start.dy / kCellStep);
      if (!grid.Contains(toCol, toRow)) continue;
      const BZ_OuMotionVec &back = prevMv[2 * (toRow * grid.numH + toCol) + 1];
      s = Sample{true, back.dx, back.dy};
      sumX += back.dx;
      sumY += back.dy;
    }
  const float gx = sumX / float(numSamples), gy = sumY / float(numSamples);
  float spreadX = 0.0f, spreadY = 0.0f;
  for (SInt32 s = 0; s < numSamples; ++s) {
    spreadX += samples[s].valid ? std::fabs(samples[s].dx - gx) : std::fabs(gx);
    spreadY += samples[s].valid ? std::fabs(samples[s].dy - gy) : std::fabs(gy);
  }
  spreadX /= float(numSamples);
  spreadY /= float(numSamples);
  if (spreadX > 4.0f || spreadY > 4.0f) return;
  guess->dx = gx;
  guess->dy = gy;
}

namespace {

// Finding again the vectors that the search leaves not found on fine texture. The search's widest grid
// samples the block difference 8 pixels apart, and a texture that changes within a few pixels gives it a
// surface with no sign of the match, however close that match is: the vectors of a sharply textured object
// moving over a pan are then lost, the object's pixels have no motion chain and are compared with other
// content at their own place. Here every kSeedSpacing-th cell of every kSeedSpacing-th row whose vector was
// not found tries every whole offset of the search range, and then every cell still not found tries the
// vectors its 8 neighbours found, in a sweep down the grid and one back up, so that a match found at one
// cell spreads over the region moving with it. A whole offset that matches is refined on the finest scale's
// grid around it, and the result replaces the vector only when it matches better. Found vectors are never
// changed, and everything depends on the pair's two frames only. Seeds 8 cells (32 pixels) apart find an
// object of a few dozen pixels and keep the whole-offset search to about a fifth of the search's own cost
// where nothing matches at all (heavy grain).
constexpr SInt32 kSeedSpacing = 8;
constexpr SInt32 kMinSeedsForGrain = 8;  // lost seeds that tell the grain (a 720 x 576 picture has 414 seeds)
constexpr SInt32 kWholeSearchRange = kBZ_MvMaxOffset - 1;  // a result of 16 or more would be dropped

struct LostVectorSearch {
  const float (*baseCoeffs)[6];
  Rect bounds;
  SInt32 width;
  Boolean hasSSE3;
  const UInt8 *frame, *nextFrame;
  float grain = 0;  // what the pair's grain adds to every block's mean difference

  // Whether the search lost a vector: not found once the grain is taken off (marked not found stays lost).
  bool Lost(const BZ_OuMotionVec &vec) const { return !(vec.minDiff - grain < kBZ_MvMaxFoundDiff); }

  SInt32 Diff(SInt32 v, SInt32 h, SInt32 offsetV, SInt32 offsetH) const {
    return BZ_MvGetBlockDiffSqUni(hasSSE3, width, &bounds, kFinestBlockWidth, v, h, offsetV, offsetH, frame,
                                  nextFrame);
  }

  // The vector of block (v, h) refined around the whole offset (offsetH, offsetV), into *vec when it
  // matches better than *vec does.
  void Refine(SInt32 v, SInt32 h, SInt32 offsetH, SInt32 offsetV, BZ_OuMotionVec *vec) const {
    constexpr float kBlockPixels = float(kFinestBlockWidth * kFinestBlockWidth);
    const SInt32 centreH = GridCentre(offsetH, 1), centreV = GridCentre(offsetV, 1);
    SInt32 diffs[kBZ_MvNumGridSamples];
    BZ_MvGetGridDiffSqUni(hasSSE3, width, &bounds, kFinestBlockWidth, v, h, centreV - 2, centreH - 2, 1, 5, frame,
                          nextFrame, diffs);
    BZ_OuMotionVec found = *vec;
    // The part of a pixel where the grid's smallest sample has its neighbours; else the surface of the whole
    // grid, unless, on the grid's border, where that can mislead on texture too, the best whole offset of the
    // grid matches better.
    SubPixelPoint point;
    if (FindSubPixelPoint(diffs, &point)) {
      TakeSubPixelMinimum(hasSSE3, width, bounds, v, h, centreV, centreH, diffs, point, frame, nextFrame, &found);
    } else {
      BZ_FindBestMv(centreH, centreV, 1, baseCoeffs, diffs, &found);
      found.minDiff = float(GridOrBlockDiff(diffs, centreV, centreH, 1, RoundOffset(found.dy),
                                            RoundOffset(found.dx),
                                            [&](SInt32 oV, SInt32 oH) { return Diff(v, h, oV, oH); })) /
                      kBlockPixels;
      const SInt32 best = point.best;
      if (float(diffs[best]) / kBlockPixels < found.minDiff) {
        found.dx = float(centreH + best % 5 - 2);
        found.dy = float(centreV + best / 5 - 2);
        found.minDiff = float(diffs[best]) / kBlockPixels;
      }
    }
    if (found.minDiff < vec->minDiff) *vec = found;
  }

  // The first of the smallest block differences among the whole offsets tried.
  struct BestOffset {
    SInt32 diff = std::numeric_limits<SInt32>::max(), h = 0, v = 0;
    void Take(SInt32 d, SInt32 offsetH, SInt32 offsetV) {
      if (d >= diff) return;
      diff = d;
      h = offsetH;
      v = offsetV;
    }
    // Whether the offset is worth refining: a block of fine detail between two whole offsets matches either
    // of them worse than the found level, so twice that is allowed here, and the refine decides.
    bool Matches(float grain) const {
      return float(diff) < (2 * kBZ_MvMaxFoundDiff + grain) * float(kFinestBlockWidth * kFinestBlockWidth);
    }
  };

  // The best of every whole offset within the search range.
  BestOffset Exhaustive(SInt32 v, SInt32 h) const {
    constexpr SInt32 n = 2 * kWholeSearchRange + 1;
    SInt32 diffs[n * n];
    BZ_MvGetGridDiffSqUni(hasSSE3, width, &bounds, kFinestBlockWidth, v, h, -kWholeSearchRange, -kWholeSearchRange,
                          1, n, frame, nextFrame, diffs);
    BestOffset best;
    for (SInt32 i = 0; i < n; ++i)
      for (SInt32 j = 0; j < n; ++j) best.Take(diffs[n * i + j], j - kWholeSearchRange, i - kWholeSearchRange);
    return best;
  }

  // The block difference of block (v, h) at the vector (dx, dy), taken between pixels where it has a part of a
  // pixel (vectors hold sixteenths); the largest difference when that copy does not fit.
  SInt32 DiffAt(SInt32 v, SInt32 h, float dx, float dy) const {
    constexpr SInt32 kSteps = kBZ_MvSubPixelSteps;
    const SInt32 atH = SInt32(std::lround(dx * kSteps)), atV = SInt32(std::lround(dy * kSteps));
    SInt32 wholeH = 0, fracH = 0, wholeV = 0, fracV = 0;
    SplitSteps(atH, &wholeH, &fracH);
    SplitSteps(atV, &wholeV, &fracV);
    if (fracH == 0 && fracV == 0) return Diff(v, h, wholeV, wholeH);
    if (!BZ_MvSubBlockFits(&bounds, v, h, wholeV, wholeH)) return std::numeric_limits<SInt32>::max();
    return BZ_MvGetSubBlockDiffSqUni(hasSSE3, width, &bounds, v, h, wholeV, wholeH, fracV, fracH, frame, nextFrame);
  }

  // A block that matches its own vector poorly while a neighbour matches its own much more closely may lie on
  // the neighbour's motion: on fine detail between two whole offsets the search's grids see no sign of the
  // match and settle on some other offset that matches about as poorly as the true one would at a whole
  // offset. The vectors of such neighbours are tried as they stand, parts of a pixel included, and the one
  // that matches best replaces the block's own when it matches better. Under grain every block matches alike
  // poorly, and nothing is tried.
  void FromCloserNeighbours(const Grid &grid, BZ_OuMotionVec *vecs, SInt32 entry, SInt32 i, SInt32 j) const {
    constexpr float kBlockPixels = float(kFinestBlockWidth * kFinestBlockWidth);
    BZ_OuMotionVec &own = vecs[2 * (i * grid.numH + j) + entry];
    if (!(own.minDiff >= kPoorMatchDiff)) return;
    const SInt32 firstRow = std::max(i - 1, SInt32(0)), endRow = std::min(i + 2, grid.numV);
    const SInt32 firstCol = std::max(j - 1, SInt32(0)), endCol = std::min(j + 2, grid.numH);
    // Most such blocks have no neighbour that matches much more closely: that is told first, at little cost.
    const float closer = own.minDiff / kCloserMatch;
    bool any = false;
    for (SInt32 r = firstRow; r < endRow; ++r)
      for (SInt32 c = firstCol; c < endCol; ++c) any |= vecs[2 * (r * grid.numH + c) + entry].minDiff <= closer;
    if (!any) return;
    float tried[8][2];
    SInt32 numTried = 0;
    const BZ_OuMotionVec *best = nullptr;
    SInt32 bestDiff = std::numeric_limits<SInt32>::max();
    for (SInt32 r = firstRow; r < endRow; ++r)
      for (SInt32 c = firstCol; c < endCol; ++c) {
        const BZ_OuMotionVec &n = vecs[2 * (r * grid.numH + c) + entry];
        if (!(n.minDiff <= closer) || Lost(n) || (n.dx == own.dx && n.dy == own.dy)) continue;
        bool seen = false;
        for (SInt32 t = 0; t < numTried && !seen; ++t) seen = tried[t][0] == n.dx && tried[t][1] == n.dy;
        if (seen) continue;
        tried[numTried][0] = n.dx;
        tried[numTried][1] = n.dy;
        ++numTried;
        const SInt32 d = DiffAt(i, j, n.dx, n.dy);
        if (d < bestDiff) {
          bestDiff = d;
          best = &n;
        }
      }
    if (best == nullptr || !(float(bestDiff) / kBlockPixels < own.minDiff)) return;
    own.dx = best->dx;
    own.dy = best->dy;
    own.minDiff = float(bestDiff) / kBlockPixels;
  }
  // A block's own match is poor from kBZ_MvPoorMatchDiff on, and a neighbour's match is much closer when it
  // is kCloserMatch times closer.
  static constexpr float kPoorMatchDiff = kBZ_MvPoorMatchDiff;
  static constexpr float kCloserMatch = 2.0f;

  // The whole offsets of the found vectors among the 8 neighbours of cell (i, j), each tried once; the one
  // that matches best is refined.
  void FromNeighbours(const Grid &grid, BZ_OuMotionVec *vecs, SInt32 entry, SInt32 i, SInt32 j) const {
    SInt32 tried[8][2], numTried = 0;
    BestOffset best;
    for (SInt32 di = -1; di <= 1; ++di)
      for (SInt32 dj = -1; dj <= 1; ++dj) {
        if ((di == 0 && dj == 0) || !grid.Contains(j + dj, i + di)) continue;
        const BZ_OuMotionVec &n = vecs[2 * ((i + di) * grid.numH + j + dj) + entry];
        if (Lost(n)) continue;
        const SInt32 offsetH = RoundOffset(n.dx), offsetV = RoundOffset(n.dy);
        bool seen = false;
        for (SInt32 t = 0; t < numTried && !seen; ++t) seen = tried[t][0] == offsetH && tried[t][1] == offsetV;
        if (seen) continue;
        tried[numTried][0] = offsetH;
        tried[numTried][1] = offsetV;
        ++numTried;
        best.Take(Diff(i, j, offsetV, offsetH), offsetH, offsetV);
      }
    if (best.Matches(grain)) Refine(i, j, best.h, best.v, &vecs[2 * (i * grid.numH + j) + entry]);
  }
};

// The cells of one direction that the sweeps of FindLostVectors can change, marked by rows: those lost
// (kOpen), and those matched poorly with a neighbour that matches much more closely (kCloser;
// FromCloserNeighbours). A sweep's visit changes only its own cell's vector, and only for one that matches
// better, so no cell ever becomes lost: the sweeps visit the marked cells alone, in the same order, and leave
// the same vectors, without reading the whole array twice on one thread. A cell can only gain a neighbour
// that matches much more closely when a neighbour's vector changes, and the sweeps mark it then. Under grain
// nearly every cell matches poorly, but few are lost or have such a neighbour: the sweeps, which run on one
// thread, visited all of them.
struct SweepCells {
  const LostVectorSearch *search;
  const Grid *grid;
  const BZ_OuMotionVec *vecs;
  SInt32 entry;
  UInt8 *open;  // one byte per cell, row by row

  static constexpr UInt8 kOpen = 1, kCloser = 2;

  static void RunRows(const void *job, SInt32 firstRow, SInt32 endRow) {
    const SweepCells &c = *static_cast<const SweepCells *>(job);
    const Grid &grid = *c.grid;
    const SInt32 numH = grid.numH;
    for (SInt32 cell = firstRow * numH; cell < endRow * numH; ++cell) {
      const BZ_OuMotionVec &vec = c.vecs[2 * cell + c.entry];
      const bool poor = vec.minDiff >= LostVectorSearch::kPoorMatchDiff;
      UInt8 mark = c.search->Lost(vec) ? kOpen : 0;
      if (poor) {
        const SInt32 i = cell / numH, j = cell % numH;
        const float closer = vec.minDiff / LostVectorSearch::kCloserMatch;
        for (SInt32 r = std::max(i - 1, SInt32(0)); r < std::min(i + 2, grid.numV) && !(mark & kCloser); ++r)
          for (SInt32 col = std::max(j - 1, SInt32(0)); col < std::min(j + 2, numH); ++col)
            if (c.vecs[2 * (r * numH + col) + c.entry].minDiff <= closer) mark |= kCloser;
      }
      c.open[cell] = mark;
    }
  }
};

// The finest level's vectors of one direction (entry 0 forward, 1 backward of the pair's array vecs), the
// block of frame searched in nextFrame; runner, when not NULL, spreads the finding of the cells to sweep.
// The result: what the pair's grain adds to every block's mean difference (0 when too few seeds were lost to
// tell).
float FindLostVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], const Grid &grid,
                      const UInt8 *frame, const UInt8 *nextFrame, BZ_OuMotionVec *vecs, SInt32 entry,
                      const BZ_MvRowRunner *runner) {
  LostVectorSearch search{baseCoeffs, Rect{}, ouParams->width, gBZ.procInfo.hasSSE3, frame, nextFrame};
  BZ_OuParamsToRealFrameBounds(ouParams, &search.bounds);
  auto at = [&](SInt32 i, SInt32 j) -> BZ_OuMotionVec & { return vecs[2 * (i * grid.numH + j) + entry]; };
  struct Seed {
    SInt32 i, j;
    LostVectorSearch::BestOffset best;
  };
  std::vector<Seed> seeds;
  for (SInt32 i = 0; i < grid.numV; i += kSeedSpacing)
    for (SInt32 j = 0; j < grid.numH; j += kSeedSpacing)
      if (!IsFound(at(i, j))) seeds.push_back({i, j, {}});
  // A seed's search and its refine read the two frames and write only its own entry, so the seeds are
  // spread over the workers as rows are: under grain most of them are lost, and one after another they
  // held up the pair's other work.
  struct SeedJob {
    const LostVectorSearch *search;
    Seed *seeds;
    BZ_OuMotionVec *vecs;
    SInt32 entry, numH;
    bool refine;  // false: each seed's whole-offset search; true: the refine of those that match
    static void Run(const void *job, SInt32 first, SInt32 end) {
      const SeedJob &s = *static_cast<const SeedJob *>(job);
      for (SInt32 k = first; k < end; ++k) {
        Seed &seed = s.seeds[k];
        BZ_OuMotionVec &vec = s.vecs[2 * (seed.i * s.numH + seed.j) + s.entry];
        if (!s.refine)
          seed.best = s.search->Exhaustive(seed.i, seed.j);
        else if (seed.best.Matches(s.search->grain))
          s.search->Refine(seed.i, seed.j, seed.best.h, seed.best.v, &vec);
      }
    }
  };
  SeedJob seedJob{&search, seeds.data(), vecs, entry, grid.numH, false};
  BZ_MvRunRows(runner, SInt32(seeds.size()), SeedJob::Run, &seedJob);
  // Grain adds to every block's difference alike, even at its best offset, and loses vectors the search found
  // at their true motion: when many seeds were lost, their typical best difference beyond what clean footage
  // leaves is the grain, and a vector counts as lost, and an offset as worth refining, with it taken off.
  // (The vectors' own typical difference cannot tell it: where the search failed on fine texture it is large
  // too, and there the seeds match closely.)
  if (SInt32(seeds.size()) >= kMinSeedsForGrain) {
    std::vector<float> bestDiffs;
    for (const Seed &seed : seeds) bestDiffs.push_back(float(seed.best.diff) / float(kFinestBlockWidth * kFinestBlockWidth));
    std::nth_element(bestDiffs.begin(), bestDiffs.begin() + long(bestDiffs.size() / 2), bestDiffs.end());
    search.grain = GrainOf(bestDiffs[bestDiffs.size() / 2]);
  }
  seedJob.refine = true;
  BZ_MvRunRows(runner, SInt32(seeds.size()), SeedJob::Run, &seedJob);
  const SInt32 cells = grid.numH * grid.numV;
  std::vector<UInt8> open(static_cast<size_t>(cells));
  auto visit = [&](SInt32 cell) {
    const SInt32 i = cell / grid.numH, j = cell % grid.numH;
    const float before = at(i, j).minDiff;
    if (search.Lost(at(i, j))) search.FromNeighbours(grid, vecs, entry, i, j);
    if (open[size_t(cell)] & SweepCells::kCloser) search.FromCloserNeighbours(grid, vecs, entry, i, j);
    // A vector only changes for a closer match: its neighbours may now have one much closer than theirs.
    if (at(i, j).minDiff < before)
      for (SInt32 r = std::max(i - 1, SInt32(0)); r < std::min(i + 2, grid.numV); ++r)
        for (SInt32 c = std::max(j - 1, SInt32(0)); c < std::min(j + 2, grid.numH); ++c)
          open[size_t(r * grid.numH + c)] |= SweepCells::kCloser;
  };
  SweepCells sweep{&search, &grid, vecs, entry, open.data()};
  BZ_MvRunRows(runner, grid.numV, SweepCells::RunRows, &sweep);
  for (SInt32 cell = 0; cell < cells; ++cell)
    if (open[size_t(cell)] != 0) visit(cell);
  for (SInt32 cell = cells - 1; cell >= 0; --cell)
    if (open[size_t(cell)] != 0) visit(cell);
  return search.grain;
}

// One level of SearchPair's search. Each block reads only its guess (the coarser level, the pair's backward
// vectors or the earlier pair) and writes only its own entry, so that any split of the rows gives the same
// vectors.
struct LevelSearch {
  const BZ_OuParams *ouParams;
  const float (*baseCoeffs)[6];
  const UInt8 *frame, *nextFrame;
  const BZ_OuMotionVec *pair, *prevMv;
  Boolean forward;
  float grain;  // what the pair's grain adds to the backward vectors' differences (the forward search's guides)
  Grid finest, grid, coarseGrid;
  SInt32 blockWidth, scale, stride, entry;
  BZ_OuMotionVec *dst;
  const BZ_OuMotionVec *coarse;

  // The guess of block (i, j): the coarser level's vector, the pair's backward vectors or the earlier pair's.
  BZ_OuMotionVec Guess(SInt32 i, SInt32 j) const {
    if (coarse != nullptr && coarseGrid.Contains(j / 2, i / 2)) {
      const BZ_OuMotionVec &c = coarse[(i / 2) * coarseGrid.numH + j / 2];
      if (IsFound(c)) return c;
    }
    BZ_OuMotionVec guess{};
    if (forward) {
      BackwardGuess(i, j, &guess);
    } else if (prevMv != nullptr && scale > 1) {
      BZ_GetAvgPrevMv(finest.numH, finest.numV, i, j, scale, prevMv, &guess);
    } else if (prevMv != nullptr && finest.Contains(j, i)) {
      // The earlier pair's own backward vectors: this pair's array holds nothing of this search yet.
      const BZ_OuMotionVec &fwd = prevMv[2 * (i * finest.numH + j)];
      if (IsFound(fwd)) {
        const SInt32 col = SInt32(float(j) + fwd.dx / kCellStep);
        const SInt32 row = SInt32(float(i) + fwd.dy / kCellStep);
        if (finest.Contains(col, row)) guess = prevMv[2 * (row * finest.numH + col) + 1];
      }
    }
    return guess;
  }

  // The forward guess of block (i, j): the pair's backward vector of the cell whose block moves here; false
  // when there is none.
  bool BackwardGuess(SInt32 i, SInt32 j, BZ_OuMotionVec *guess) const {
    const BZ_OuMotionVec &back = pair[2 * (i * finest.numH + j) + 1];
    if (!FoundUnderGrain(back)) return false;
    const SInt32 col = SInt32(float(j) - back.dx / kCellStep);
    const SInt32 row = SInt32(float(i) - back.dy / kCellStep);
    if (!finest.Contains(col, row)) return false;
    *guess = pair[2 * (row * finest.numH + col) + 1];
    return true;
  }

  void Rows(SInt32 firstRow, SInt32 endRow) const {
    const SearchContext ctx(ouParams, baseCoeffs, blockWidth, frame, nextFrame);
    const SInt32 numH = grid.numH;
    std::vector<BlockSearch> searches(static_cast<size_t>(numH));
    // The finest level takes the unguided blocks of a row through their first two scales together: every first
    // grid is the same, and on moving pictures most blocks of a row centre their second grid alike, so
    // those grids are summed for the row at once (GridRows). The coarser levels' blocks are few.
    const bool byRows = blockWidth == kFinestBlockWidth;
    std::optional<GridRows> firstRows, secondRows;
    std::vector<SInt32> firstGrids, secondGrids;
    const LostVectorSearch near{baseCoeffs, ctx.bounds, ctx.width, ctx.hasSSE3, frame, nextFrame};
    std::vector<bool> shares, full(size_t(numH), true);
    std::vector<BZ_OuMotionVec> guided(static_cast<size_t>(numH));
    std::vector<SInt32> stepping(static_cast<size_t>(numH));  // the blocks of a row that step a scale together
    if (byRows) {
      firstRows.emplace(ctx, kFirstScale, 0, 0);
      secondRows.emplace(ctx, kFirstScale / 2, 0, 0);
      secondRows->ShareFrom(&*firstRows);
      firstGrids.resize(size_t(kBZ_MvNumGridSamples) * size_t(numH));
      secondGrids.resize(firstGrids.size());
      shares.resize(size_t(numH));
    }
    SInt32 centreV = kNoCentre, centreH = kNoCentre;
    for (SInt32 i = firstRow; i < endRow; ++i) {
      // Blocks with a trusted guess search only the finest scale's grid around it (as a lost vector's refine
      // does); the rest, and those whose match there is much worse than the guess's own, search every scale
      // and keep the closer of the two matches.
      SInt32 numFull = 0;
      bool rowTrusts = false;  // whether any block of the row so far has a trusted vector
      for (SInt32 j = 0; j < numH; ++j) {
        BlockSearch &search = searches[size_t(j)];
        search = BlockSearch{};
        search.vector = Guess(i, j);
        guided[size_t(j)] = BZ_OuMotionVec{};
        guided[size_t(j)].minDiff = std::numeric_limits<float>::infinity();
        // The backward vector points the other way: the block moves by minus it. Failing that, the block to
        // the left, when its own guess held, most likely moves alike.
        BZ_OuMotionVec trusted;
        bool hasTrusted = forward && BackwardGuess(i, j, &trusted) && IsTrusted(trusted);
        if (hasTrusted) {
          trusted.dx = -trusted.dx;
          trusted.dy = -trusted.dy;
        } else if (byRows && j > 0 && !full[size_t(j - 1)] && IsTrusted(searches[size_t(j - 1)].vector)) {
          trusted = searches[size_t(j - 1)].vector;
          hasTrusted = true;
        }
        if (hasTrusted) {
          search.vector.minDiff = std::numeric_limits<float>::infinity();
          search.more = false;
          near.Refine(i, j, RoundOffset(trusted.dx), RoundOffset(trusted.dy), &search.vector);
          if (KeepsGuided(search.vector.minDiff, trusted.minDiff)) {
            rowTrusts = rowTrusts || IsTrusted(search.vector);
            full[size_t(j)] = false;
            continue;
          }
          guided[size_t(j)] = search.vector;
          search = BlockSearch{};
          search.vector = Guess(i, j);
        }
        // Where the next block can take this one's vector as its guess (a guess that failed here, or the
        // start of a run), it is searched now, block by block; the rest wait for the row's summed grids.
        const bool chainStart = j % kChainStartSpacing == 0 && (rowTrusts || j < 2 * kChainStartSpacing);
        if (byRows && (hasTrusted || chainStart)) {
          while (search.more) search.Next(ctx, i, j, SummedGrid{});
          rowTrusts = rowTrusts || IsTrusted(search.vector);
          if (guided[size_t(j)].minDiff < search.vector.minDiff) search.vector = guided[size_t(j)];
          full[size_t(j)] = false;
          continue;
        }
        full[size_t(j)] = true;
        ++numFull;
      }
      const bool onGrid = byRows && firstRows->OnGrid(i) && numFull >= std::max(numH / kSharedGridShare, 1);
      const SummedGrid first = onGrid ? firstRows->Row(i, numH, firstGrids.data(), &full) : SummedGrid{};
      SInt32 numStepping = 0;
      for (SInt32 j = 0; j < numH; ++j)
        if (full[size_t(j)]) stepping[size_t(numStepping++)] = j;
      StepBlocks(ctx, i, stepping.data(), numStepping, first, searches.data());
      SummedGrid second;
      // The row above's centre while enough blocks share it: its lower quads serve this row too.
      if (onGrid && SecondCentre(searches, numH / kSharedGridShare, &centreV, &centreH)) {
        for (SInt32 j = 0; j < numH; ++j) {
          const BlockSearch &search = searches[size_t(j)];
          shares[size_t(j)] = search.more && search.CentreV() == centreV && search.CentreH() == centreH;
        }
        secondRows->Centre(kFirstScale / 2, centreV, centreH);
        second = secondRows->Row(i, numH, secondGrids.data(), &shares);
      }
      // The blocks still searching go through the remaining scales together, one scale at a time; every one
      // of them is at the second scale now.
      for (SInt32 scale = kFirstScale / 2; scale > 0; scale /= 2) {
        numStepping = 0;
        for (SInt32 j = 0; j < numH; ++j)
          if (searches[size_t(j)].more) stepping[size_t(numStepping++)] = j;
        StepBlocks(ctx, i, stepping.data(), numStepping, scale == kFirstScale / 2 ? second : SummedGrid{},
                   searches.data());
      }
      for (SInt32 j = 0; j < numH; ++j) {
        BlockSearch &search = searches[size_t(j)];
        if (guided[size_t(j)].minDiff < search.vector.minDiff) search.vector = guided[size_t(j)];
        dst[stride * (i * numH + j) + entry] = search.vector;
      }
    }
  }

  // Blocks this far apart start a run of guesses from the left neighbour: a run ends where a block has no
  // trusted vector, and summed grids serve the blocks that follow. Past the row's first two starts, only a
  // row where some block was trusted starts more: on heavy grain none is, and the starts' own grids, summed
  // block by block, would cost more than the row's summed ones.
  static constexpr SInt32 kChainStartSpacing = 16;

  // A guess found with a close match (the other direction's vector of the same content).
  // Grain adds to every match alike, the backward vectors' and those found around them: under heavy grain no
  // match would be close, and every forward block searched all its scales though the backward vector told
  // where its content went. So it is taken off (the backward search's grain; none for the backward search).
  bool IsTrusted(const BZ_OuMotionVec &guess) const {
    return FoundUnderGrain(guess) && guess.minDiff - grain < kTrustedGuessDiff;
  }
  bool FoundUnderGrain(const BZ_OuMotionVec &vec) const { return vec.minDiff - grain < kBZ_MvMaxFoundDiff; }
  static constexpr float kTrustedGuessDiff = 50.0f;

  // Whether the match found around the guess stands: a good one, or not much worse than the guess's own
  // match (the same content seen from the other frame). A much worse one means the motion changed there.
  bool KeepsGuided(float minDiff, float guessDiff) const {
    minDiff -= grain;
    guessDiff -= grain;
    return minDiff < 10.0f || minDiff <= 2.0f * guessDiff + 10.0f;
  }

  // The share of a row's blocks (1 / kSharedGridShare) that must centre their second grid alike for it to be
  // summed for the whole row: below it, summing the row's quads costs more than the blocks' own grids.
  static constexpr SInt32 kSharedGridShare = 4;

  static constexpr SInt32 kNoCentre = std::numeric_limits<SInt32>::min();

  // The centre of the second grid to sum for a row whose blocks are searches: (*centreV, *centreH) on entry
  // (the row above's, or kNoCentre) when at least minShare of the blocks about to search the second scale
  // centre their grid there, else the centre most of them share; false when none has minShare.
  static bool SecondCentre(const std::vector<BlockSearch> &searches, SInt32 minShare, SInt32 *centreV,
                           SInt32 *centreH) {
    constexpr SInt32 kSpan = kBZ_MvMaxOffset / 2;  // the second grid's centre lies within +-8 pixels
    constexpr SInt32 kSide = 2 * kSpan + 1;
    SInt32 counts[kSide * kSide] = {};
    SInt32 best = -1, bestCount = 0;
    for (const BlockSearch &search : searches) {
      if (!search.more || search.scale != kFirstScale / 2) continue;
      const SInt32 at = (search.CentreV() + kSpan) * kSide + search.CentreH() + kSpan;
      if (++counts[at] > bestCount) {
        bestCount = counts[at];
        best = at;
      }
    }
    if (*centreV != kNoCentre && counts[(*centreV + kSpan) * kSide + *centreH + kSpan] >= std::max(minShare, 1))
      return true;
    if (bestCount < std::max(minShare, 1)) return false;
    *centreV = best / kSide - kSpan;
    *centreH = best % kSide - kSpan;
    return true;
  }

  static void RunRows(const void *job, SInt32 firstRow, SInt32 endRow) {
    static_cast<const LevelSearch *>(job)->Rows(firstRow, endRow);
  }
};

// The search of BZ_FindMotionVectors from level firstLevel on (the forward search always runs the finest
// level only); runner, when not NULL, runs each level's rows. grain: what the pair's grain adds to the
// backward vectors' differences, which guide a forward search. The result: the grain the search of the lost
// vectors found (0 when it did not run).
float SearchPair(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                 void *const *mv, void *scratchMv, Boolean forward, SInt32 firstLevel, float grain,
                 const BZ_MvRowRunner *runner) {
  const SInt32 k = NumConstPix(ouParams);
  if (k == 0 || baseCoeffs == nullptr || inBuffers == nullptr || mv == nullptr) return 0;
  const SInt32 newest = 4 * k;
  const UInt8 *older = inBuffers[newest - 1], *newer = inBuffers[newest];
  BZ_OuMotionVec *pair = static_cast<BZ_OuMotionVec *>(mv[newest - 1]);
  BZ_OuMotionVec *scratch = static_cast<BZ_OuMotionVec *>(scratchMv);
  if (older == nullptr || newer == nullptr || pair == nullptr) return 0;
  const BZ_OuMotionVec *prevMv =
      inBuffers[newest - 2] != nullptr ? static_cast<const BZ_OuMotionVec *>(mv[newest - 2]) : nullptr;
  const Grid finest = LevelGrid(ouParams, kFinestBlockWidth);
  if (finest.numH == 0) {
    BZ_SetMvNotFound(ouParams, pair);  // no block fits: whatever cells there are have no vector
    return 0;
  }
  if (scratch == nullptr) return 0;
  if (BZ_OuMotionVec *newestMv = static_cast<BZ_OuMotionVec *>(mv[newest]))
    for (SInt32 c = 0; c < finest.numH * finest.numV; ++c) newestMv[c].assigned = false;

  LevelSearch search{};
  search.ouParams = ouParams;
  search.baseCoeffs = baseCoeffs;
  search.frame = forward ? older : newer;
  search.nextFrame = forward ? newer : older;
  search.pair = pair;
  search.prevMv = prevMv;
  search.forward = forward;
  search.grain = forward ? grain : 0;
  search.finest = finest;
  float found = 0;
  for (SInt32 level = forward ? kBZ_MvNumLevels - 1 : firstLevel; level < kBZ_MvNumLevels; ++level) {
    search.blockWidth = 64 >> level;
    search.scale = 64 / search.blockWidth;
    search.grid = LevelGrid(ouParams, search.blockWidth);
    // Where this level's vectors go: the finest level into the pair's own entries, the coarser ones into the
    // two scratch areas in turn (the pair's array, one vector per cell, serves as the second).
    search.dst = level == 1 ? pair : scratch;
    search.stride = 1;
    search.entry = 0;
    if (level == kBZ_MvNumLevels - 1) {
      search.dst = pair;
      search.stride = 2;
      search.entry = forward ? 0 : 1;
    }
    BZ_MvRunRows(runner, search.grid.numV, LevelSearch::RunRows, &search);
    if (level == kBZ_MvNumLevels - 1)
      found = FindLostVectors(ouParams, baseCoeffs, search.grid, search.frame, search.nextFrame, search.dst,
                              search.entry, runner);
    search.coarse = search.dst;
    search.coarseGrid = search.grid;
  }
  return found;
}

}  // namespace

void BZ_FindMotionVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                          BZ_MvObjectLE *const *, UInt16 *const *, void *const *mv, void *scratchMv,
                          Boolean forward) {
  SearchPair(ouParams, baseCoeffs, inBuffers, mv, scratchMv, forward, 0, 0, nullptr);
}

void BZ_MvFindPairVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                          UInt8 *nextFrame, void *pairMv, void *scratchMv) {
  BZ_MvFindPairVectorsInRows(ouParams, baseCoeffs, frame, nextFrame, pairMv, scratchMv, nullptr);
}

void BZ_MvFindPairVectorsInRows(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                                UInt8 *nextFrame, void *pairMv, void *scratchMv, const BZ_MvRowRunner *runner) {
  const SInt32 k = NumConstPix(ouParams);
  if (k == 0) return;
  UInt8 *window[kBZ_OuNumWindowSlots] = {};
  void *windowMv[kBZ_OuNumWindowSlots] = {};
  window[4 * k - 1] = frame;
  window[4 * k] = nextFrame;
  windowMv[4 * k - 1] = pairMv;
  // The coarse levels only supply guesses, and a guess only places the first scale's grid, which the +-16
  // pixel bound always centres on zero: without an earlier pair they change no vector, so the backward
  // search starts at the finest level, which saves most of the pair's work. The forward search takes the
  // backward one's grain off the matches of the backward vectors that guide it.
  const float grain =
      SearchPair(ouParams, baseCoeffs, window, windowMv, scratchMv, false, kBZ_MvNumLevels - 1, 0, runner);
  SearchPair(ouParams, baseCoeffs, window, windowMv, scratchMv, true, kBZ_MvNumLevels - 1, grain, runner);
}
