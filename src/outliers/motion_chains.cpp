// Pixels followed through the window along the vectors: chain walks, aligned pixel indexes, the chains around
// a pixel, the in-chain flag, and the steps (in sixteenths of a pixel) of a window or a pair with the row ranges read by
// them.
#include "outliers/motion_chains.h"

#include "engine/runtime/project_types.h"
#include "outliers/motion_cells.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>

using mv_detail::GeometryOf;
using mv_detail::Grid;
using mv_detail::IsFound;
using mv_detail::kCellStep;
using mv_detail::kFinestBlockWidth;
using mv_detail::NumConstPix;
using mv_detail::PictureGeometry;
using mv_detail::RoundOffset;

namespace {

// The finest grid's cell of the picture position (h, v), clamped to the grid: the last block ends at the
// picture's edge, so the cells past the grid's last column (row) are its.
SInt32 CellOf(const Grid &grid, const Rect &bounds, SInt32 h, SInt32 v) {
  const SInt32 col = std::min(std::max(0, (h - bounds.left - 2) / kCellStep), grid.numH - 1);
  const SInt32 row = std::min(std::max(0, (v - bounds.top - 2) / kCellStep), grid.numV - 1);
  return row * grid.numH + col;
}

// Chains are followed in sixteenths of a pixel (kBZ_MvPlaceSteps): a pan of 2.5 pixels a frame, rounded to
// whole pixels step by step, would lead one pixel astray after two steps, and the places half way between
// pixels are read as such (BZ_MvGetRowRangesAndNearby).
constexpr SInt32 kSteps = kBZ_MvPlaceSteps;
inline SInt32 PixelOf(SInt32 place) { return BZ_MvPixelOfPlace(place); }

// A vector's component as a step in sixteenths of a pixel, kNoStep where it is none (NaN, or far beyond the
// picture).
constexpr SInt16 kNoStep = std::numeric_limits<SInt16>::min();

SInt16 PlaceStep(float d) {
  const double r = std::floor(double(d) * kSteps + 0.5);
  return r > -32768.0 && r < 32768.0 ? SInt16(r) : kNoStep;  // NaN fails both tests
}

// Moves the position (*h, *v) (padded-frame sixteenths of a pixel) one step along the vector (entry 0 forward, 1
// backward) of the cell under it (cell >= 0: of that cell instead); false (position unchanged) when the
// position or the step's end lies outside the picture or the vector was not found.
bool StepAlong(const Grid &grid, const Rect &bounds, const void *mv, SInt32 entry, SInt32 *h, SInt32 *v,
               SInt32 cell = -1) {
  // Only the offset and the difference of the cell are read, not its whole 40-byte record.
  const auto *vectors = static_cast<const BZ_OuMotionVec *>(mv);
  const SInt32 ph = PixelOf(*h), pv = PixelOf(*v);
  if (vectors == nullptr || grid.numH == 0 || ph < bounds.left || ph >= bounds.right || pv < bounds.top ||
      pv >= bounds.bottom)
    return false;
  const BZ_OuMotionVec &vec = vectors[2 * (cell >= 0 ? cell : CellOf(grid, bounds, ph, pv)) + entry];
  if (!IsFound(vec)) return false;
  const SInt16 sh = PlaceStep(vec.dx), sv = PlaceStep(vec.dy);
  if (sh == kNoStep || sv == kNoStep) return false;
  const SInt32 nh = *h + sh, nv = *v + sv;
  if (PixelOf(nh) < bounds.left || PixelOf(nh) >= bounds.right || PixelOf(nv) < bounds.top ||
      PixelOf(nv) >= bounds.bottom)
    return false;
  *h = nh;
  *v = nv;
  return true;
}

// What every pixel's walk through one window shares: the picture, the finest grid and the usable slots.
struct ChainWalk {
  Grid grid;
  Rect bounds{};
  SInt32 width = 0, centre = 0, lo = 0, hi = 0, numSteps = 0;
};

bool MakeChainWalk(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex, ChainWalk *w) {
  const SInt32 k = NumConstPix(ouParams);
  if (k == 0 || ouParams->width <= 0) return false;
  const PictureGeometry &last = GeometryOf(ouParams);
  w->grid = last.grid;
  w->bounds = last.bounds;
  w->width = ouParams->width;
  w->centre = 2 * k;
  w->numSteps = 2 * k;
  w->lo = std::max(minInBufferIndex, SInt32(0));
  w->hi = std::min(maxInBufferIndex, 4 * k + 1);
  return true;
}

// The walk of pixel (h, v): forward and backward steps in turn until the two together took 2k or both ended.
// step(slot, entry, &h, &v) moves a position (sixteenths of a pixel) along the vectors of mv[slot];
// visit(slot, h, v) sees where the pixel lies in each slot reached, in sixteenths. Returns the slots reached as
// [*minIndex, *maxIndex).
template <class Step, class Visit>
[[gnu::always_inline]] inline void WalkChain(const ChainWalk &w, SInt32 h, SInt32 v, Step step, Visit visit,
                                             SInt32 *minIndex, SInt32 *maxIndex) {
  SInt32 fh = kSteps * h, fv = kSteps * v, bh = fh, bv = fv;
  SInt32 n = 0, p = 0;
  bool forwardOn = true, backwardOn = true;
  visit(w.centre, fh, fv);
  while (n + p < w.numSteps && (forwardOn || backwardOn)) {
    // A forward step lands in slot centre + n + 1, which must be usable.
    if (forwardOn) {
      if (w.centre + n + 1 < w.hi && step(w.centre + n, 0, &fh, &fv)) {
        ++n;
        visit(w.centre + n, fh, fv);
      } else {
        forwardOn = false;
      }
    }
    if (backwardOn && n + p < w.numSteps) {
      if (w.centre - p > w.lo && step(w.centre - p - 1, 1, &bh, &bv)) {
        ++p;
        visit(w.centre - p, bh, bv);
      } else {
        backwardOn = false;
      }
    }
  }
  *minIndex = w.centre - p;
  *maxIndex = w.centre + n + 1;
}

// The finest grid cell under a picture position, clamped to the grid as StepAlong clamps it.
inline SInt32 CellOf(const ChainWalk &w, SInt32 h, SInt32 v) { return CellOf(w.grid, w.bounds, h, v); }

// One direction of one pair's vectors as steps in sixteenths of a pixel, two SInt16 (h, v) per cell, kNoStep where
// the vector is not found or could only leave the picture: the steps StepAlong takes.
// Cells [firstCell, endCell) of the table (all of them when endCell < 0).
void MakeStepTable(const Grid &grid, const BZ_OuMotionVec *mv, SInt32 entry, SInt16 *table, SInt32 firstCell = 0,
                   SInt32 endCell = -1) {
  const SInt32 cells = endCell >= 0 ? endCell : grid.numH * grid.numV;
  for (SInt32 c = firstCell; c < cells; ++c) {
    const BZ_OuMotionVec &vec = mv[2 * c + entry];
    SInt16 dh = kNoStep, dv = kNoStep;
    if (IsFound(vec)) {
      dh = PlaceStep(vec.dx);
      dv = PlaceStep(vec.dy);
      if (dh == kNoStep || dv == kNoStep) dh = dv = kNoStep;
    }
    table[2 * c] = dh;
    table[2 * c + 1] = dv;
  }
}

static_assert(sizeof(BZ_MvChainSteps::mv) / sizeof(void *) == kBZ_OuNumWindowSlots);

thread_local const BZ_MvChainSteps *tActiveSteps = nullptr;

// The steps in use on this thread when they were made from this window, else NULL.
const BZ_MvChainSteps *StepsFor(const BZ_OuParams *ouParams, void *const *mv) {
  const BZ_MvChainSteps *steps = tActiveSteps;
  if (steps == nullptr || steps->cellOfH == nullptr || ouParams == nullptr || ouParams->sett == nullptr ||
      steps->numConstPix != ouParams->sett->numConstPix || steps->inWidth != ouParams->inWidth ||
      steps->inHeight != ouParams->inHeight || steps->interlaced != ouParams->interlaced)
    return nullptr;
  for (SInt32 b = 0; b < 4 * steps->numConstPix; ++b)
    if (steps->mv[b] != mv[b]) return nullptr;
  return steps;
}

// A window's steps as one walk reads them: per direction the tables of the slots a step may read, in the
// order of the steps, up to the first slot that is not usable or has no array (a step there fails).
// The walk's tables (cellOfH and cellOfV the steps' own, kept here where no store to a row can reach them),
// with where the picture lies in the padded frames.
struct StepTables : BZ_MvRowWalk {
  const BZ_MvChainSteps *steps;
  SInt32 width, left, top;
};

StepTables TablesOf(const BZ_MvChainSteps &steps, SInt32 width, SInt32 minInBufferIndex, SInt32 maxInBufferIndex) {
  StepTables t{};
  t.steps = &steps;
  t.cellOfH = steps.cellOfH;
  t.cellOfV = steps.cellOfV;
  t.numH = steps.numH;
  t.numV = steps.numV;
  t.width = width;
  t.centre = 2 * steps.numConstPix;
  t.numSteps = t.centre;
  t.left = steps.bounds.left;
  t.top = steps.bounds.top;
  t.pictureWidth = steps.bounds.right - steps.bounds.left;
  t.pictureHeight = steps.bounds.bottom - steps.bounds.top;
  const SInt32 lo = std::max(minInBufferIndex, SInt32(0)), hi = std::min(maxInBufferIndex, 2 * t.centre + 1);
  // Forward step i reads slot centre + i and lands in the next one; backward step i reads and lands in
  // slot centre - i - 1.
  while (t.numForward < t.numSteps && t.centre + t.numForward + 1 < hi &&
         steps.slotSteps[t.centre + t.numForward] != nullptr) {
    t.forward[t.numForward] = steps.slotSteps[t.centre + t.numForward];
    ++t.numForward;
  }
  while (t.numBackward < t.numSteps && t.centre - t.numBackward - 1 >= lo &&
         steps.slotSteps[t.centre - t.numBackward - 1] != nullptr) {
    t.backward[t.numBackward] = steps.slotSteps[t.centre - t.numBackward - 1];
    ++t.numBackward;
  }
  return t;
}

// The tables of the last single-pixel walk on this thread. The detector and the speck judging follow one
// pixel at a time, hundreds of thousands a window, and making the tables anew for each cost a third of the
// walk. Valid while the steps in use stay put: putting steps in use, making or disposing steps on this thread
// drops it (a set made elsewhere reaches this thread only through BZ_MvUseChainSteps).
struct CachedTables {
  const BZ_MvChainSteps *steps = nullptr;
  SInt32 width = 0, minInBufferIndex = 0, maxInBufferIndex = 0;
  StepTables tables{};
};
thread_local CachedTables tCachedTables;

void DropCachedTables() { tCachedTables.steps = nullptr; }

const StepTables &CachedTablesOf(const BZ_MvChainSteps &steps, SInt32 width, SInt32 minInBufferIndex,
                                 SInt32 maxInBufferIndex) {
  CachedTables &c = tCachedTables;
  if (c.steps != &steps || c.width != width || c.minInBufferIndex != minInBufferIndex ||
      c.maxInBufferIndex != maxInBufferIndex) {
    c.tables = TablesOf(steps, width, minInBufferIndex, maxInBufferIndex);
    c.steps = &steps;
    c.width = width;
    c.minInBufferIndex = minInBufferIndex;
    c.maxInBufferIndex = maxInBufferIndex;
  }
  return c.tables;
}

// Steps the picture position (*x, *y) (sixteenths of a pixel) on by tables[n], tables[n + 1] ... while n < limit,
// visit(n + 1, x, y) seeing each landing; returns the steps taken in all. A step fails where the vector was not
// found or would leave the picture, as StepAlong's does, and the walk ends there (asked to go on, it fails
// the same way).
template <class Visit>
[[gnu::always_inline]] inline SInt32 StepOn(const StepTables &t, const SInt16 *const *tables, SInt32 n, SInt32 limit,
                                            SInt32 *px, SInt32 *py, Visit visit) {
  const SInt32 *cellOfH = t.cellOfH, *cellOfV = t.cellOfV;
  SInt32 x = *px, y = *py;
  for (; n < limit; ++n) {
    const SInt16 *d = tables[n] + 2 * (cellOfH[PixelOf(x)] + cellOfV[PixelOf(y)]);
    // kNoStep is tested as such: from beyond 2048 pixels on both axes it would land inside a large picture.
    if (d[0] == kNoStep) break;
    const SInt32 nx = x + d[0], ny = y + d[1];
    if (UInt32(PixelOf(nx)) >= UInt32(t.pictureWidth) || UInt32(PixelOf(ny)) >= UInt32(t.pictureHeight)) break;
    x = nx;
    y = ny;
    visit(n + 1, x, y);
  }
  *px = x;
  *py = y;
  return n;
}

// The chain of padded-frame position (h, v) by the tables: forward and backward k steps each, the longer one
// going on when the other ended early, 2k in all, which is where WalkChain's alternating steps end too.
// visit(slot, x, y) sees the pixel's picture position (sixteenths of a pixel) in every slot reached but the centre;
// returns [*minIndex, *maxIndex).
template <class Visit>
[[gnu::always_inline]] inline void WalkByTables(const StepTables &t, SInt32 h, SInt32 v, Visit visit,
                                                SInt32 *minIndex, SInt32 *maxIndex) {
  // A position outside the picture (a padding pixel asked for) has no cell and no chain.
  if (UInt32(h - t.left) >= UInt32(t.pictureWidth) || UInt32(v - t.top) >= UInt32(t.pictureHeight)) {
    *minIndex = t.centre;
    *maxIndex = t.centre + 1;
    return;
  }
  SInt32 fx = kSteps * (h - t.left), fy = kSteps * (v - t.top), bx = fx, by = fy;
  auto forward = [&](SInt32 n, SInt32 x, SInt32 y) { visit(t.centre + n, x, y); };
  auto backward = [&](SInt32 n, SInt32 x, SInt32 y) { visit(t.centre - n, x, y); };
  const SInt32 half = t.numSteps / 2;
  SInt32 n = StepOn(t, t.forward, 0, std::min(half, t.numForward), &fx, &fy, forward);
  SInt32 p = StepOn(t, t.backward, 0, std::min(half, t.numBackward), &bx, &by, backward);
  if (n < half)
    p = StepOn(t, t.backward, p, std::min(t.numSteps - n, t.numBackward), &bx, &by, backward);
  else if (p < half)
    n = StepOn(t, t.forward, n, std::min(t.numSteps - p, t.numForward), &fx, &fy, forward);
  *minIndex = t.centre - p;
  *maxIndex = t.centre + n + 1;
}

// The detector's and the marking's steps: those in use for this window, else NULL.
const BZ_MvChainSteps *StepsWithGrid(const BZ_OuParams *ouParams, void *const *mv) {
  const BZ_MvChainSteps *steps = StepsFor(ouParams, mv);
  return steps != nullptr && ouParams->width > 0 ? steps : nullptr;
}

}  // namespace

namespace {

// The walk of pixel pixelIndex of the centre frame through the window, by the window's steps in use or by its
// vectors: visit(slot, h, v) sees its place in every slot reached (padded-frame sixteenths of a pixel), the
// centre's too; [*minIndex, *maxIndex) the slots reached. Nothing when there is no walk to make.
template <class Visit>
void FollowPixel(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                 SInt32 pixelIndex, SInt32 *minIndex, SInt32 *maxIndex, Visit visit) {
  if (const BZ_MvChainSteps *steps = StepsWithGrid(ouParams, mv); steps != nullptr) {
    const StepTables &t = CachedTablesOf(*steps, ouParams->width, minInBufferIndex, maxInBufferIndex);
    const SInt32 h = pixelIndex % t.width, v = pixelIndex / t.width;
    visit(t.centre, kSteps * h, kSteps * v);
    WalkByTables(
        t, h, v, [&](SInt32 slot, SInt32 x, SInt32 y) { visit(slot, kSteps * t.left + x, kSteps * t.top + y); },
        minIndex, maxIndex);
    return;
  }
  ChainWalk w;
  if (!MakeChainWalk(ouParams, minInBufferIndex, maxInBufferIndex, &w)) return;
  WalkChain(
      w, pixelIndex % w.width, pixelIndex / w.width,
      [&](SInt32 slot, SInt32 entry, SInt32 *h, SInt32 *v) { return StepAlong(w.grid, w.bounds, mv[slot], entry, h, v); },
      visit, minIndex, maxIndex);
}

}  // namespace

void BZ_GetAlignedPixelIndexes(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                               SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                               SInt32 *indexes) {
  if (mv == nullptr || minIndex == nullptr || maxIndex == nullptr || indexes == nullptr || ouParams == nullptr)
    return;
  const SInt32 width = ouParams->width;
  FollowPixel(ouParams, mv, minInBufferIndex, maxInBufferIndex, pixelIndex, minIndex, maxIndex,
              [&](SInt32 slot, SInt32 h, SInt32 v) { indexes[slot] = width * PixelOf(v) + PixelOf(h); });
}

void BZ_MvGetAlignedPlaces(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                           SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                           SInt32 *placesH, SInt32 *placesV) {
  if (mv == nullptr || minIndex == nullptr || maxIndex == nullptr || placesH == nullptr || placesV == nullptr ||
      ouParams == nullptr)
    return;
  FollowPixel(ouParams, mv, minInBufferIndex, maxInBufferIndex, pixelIndex, minIndex, maxIndex,
              [&](SInt32 slot, SInt32 h, SInt32 v) {
                placesH[slot] = h;
                placesV[slot] = v;
              });
}

const BZ_MvChainSteps *BZ_MvChainStepsOf(const BZ_OuParams *ouParams, void *const *mv) {
  return mv != nullptr ? StepsWithGrid(ouParams, mv) : nullptr;
}

void BZ_MvGetRowRangesAndNearby(const BZ_MvChainSteps *steps, SInt32 width, SInt32 minInBufferIndex,
                                SInt32 maxInBufferIndex, UInt8 *const *frames, SInt32 v, SInt32 firstH, SInt32 endH,
                                UInt8 *minIndex, UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest,
                                UInt8 *nearHighest) {
  if (steps == nullptr || steps->cellOfH == nullptr || width <= 0 || frames == nullptr || minIndex == nullptr ||
      maxIndex == nullptr || (lowest == nullptr) != (highest == nullptr) ||
      (nearLowest == nullptr) != (nearHighest == nullptr) || endH <= firstH)
    return;
  const StepTables t = TablesOf(*steps, width, minInBufferIndex, maxInBufferIndex);
  BZ_MvRowWalk walk = t;
  walk.rowBytes = 2 * width;
  const size_t origin = size_t(steps->bounds.top) * size_t(width) + size_t(steps->bounds.left);
  for (SInt32 s = t.centre - t.numBackward; s <= t.centre + t.numForward; ++s)
    if (s != t.centre && frames[s] != nullptr) walk.luma[s] = frames[s] + 2 * origin + 1;
  // Pixels outside the picture have no chain and meet nothing.
  const bool rowInPicture = UInt32(v - t.top) < UInt32(t.pictureHeight);
  SInt32 first = std::max(firstH, t.left), end = std::min(endH, t.left + t.pictureWidth);
  if (!rowInPicture || first >= end) first = end = endH;
  auto none = [&](SInt32 from, SInt32 to) {
    for (SInt32 h = from; h < to; ++h) {
      const size_t i = size_t(h - firstH);
      minIndex[i] = UInt8(t.centre);
      maxIndex[i] = UInt8(t.centre + 1);
      if (lowest != nullptr) {
        lowest[i] = 255;
        highest[i] = 0;
      }
      if (nearLowest != nullptr) {
        nearLowest[i] = 255;
        nearHighest[i] = 0;
      }
    }
  };
  none(firstH, first);
  none(end, endH);
  if (first >= end) return;
  const size_t skip = size_t(first - firstH);
  auto at = [skip](UInt8 *out) { return out != nullptr ? out + skip : nullptr; };
  BZ_MvWalkRowUni(gBZ.procInfo.hasSSE3 && steps->bounds.right + 2 <= width, &walk, v - t.top, first - t.left,
                  end - first, at(minIndex), at(maxIndex), at(lowest), at(highest), at(nearLowest), at(nearHighest));
}

void BZ_MvWalkRow(const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count, UInt8 *__restrict minIndex,
                  UInt8 *__restrict maxIndex, UInt8 *__restrict lowest, UInt8 *__restrict highest,
                  UInt8 *__restrict nearLowest, UInt8 *__restrict nearHighest) {
  // The walk by the same tables in picture coordinates (left and top 0).
  StepTables t{};
  static_cast<BZ_MvRowWalk &>(t) = *walk;
  const UInt8 *const *luma = walk->luma;
  bool everyFrame = true;
  for (SInt32 s = t.centre - t.numBackward; s <= t.centre + t.numForward; ++s)
    everyFrame = everyFrame && (s == t.centre || luma[s] != nullptr);
  const SInt32 lastX = t.pictureWidth - 1, lastY = t.pictureHeight - 1;
  const ptrdiff_t rowBytes = walk->rowBytes;
  auto row = [&](auto hasFrame, auto plain, auto near) {
    for (SInt32 i = 0; i < count; ++i) {
      const SInt32 h = firstX + i;
      // Each slot's place, then the pixels met there: walking and reading apart keep both loops short.
      SInt32 placeX[kBZ_OuNumWindowSlots], placeY[kBZ_OuNumWindowSlots];
      SInt32 lo = 0, hi = 0;
      WalkByTables(
          t, h, y,
          [&](SInt32 slot, SInt32 px, SInt32 py) {
            placeX[slot] = px;
            placeY[slot] = py;
          },
          &lo, &hi);
      const SInt32 ownX = kSteps * h, ownY = kSteps * y;
      UInt8 small = 255, large = 0, nearSmall = 255, nearLarge = 0;
      for (SInt32 s = lo; s < hi; ++s) {
        if (s == t.centre || !hasFrame(s)) continue;
        const SInt32 x = placeX[s], py = placeY[s];
        // Half way between two pixels the content lies within their range: both are met (and the four around
        // a place half way both ways). Nearer a pixel, that pixel stands for it; it is then met four times,
        // which changes no range.
        const bool halfX = BZ_MvPlaceIsHalfWay(x), halfY = BZ_MvPlaceIsHalfWay(py);
        const SInt32 x0 = halfX ? std::max(x >> 4, SInt32(0)) : PixelOf(x);
        const SInt32 y0 = halfY ? std::max(py >> 4, SInt32(0)) : PixelOf(py);
        const SInt32 x1 = halfX ? std::min((x >> 4) + 1, lastX) : x0;
        const SInt32 y1 = halfY ? std::min((py >> 4) + 1, lastY) : y0;
        const UInt8 *p = luma[s] + ptrdiff_t(y0) * rowBytes + 2 * ptrdiff_t(x0);
        const ptrdiff_t right = 2 * ptrdiff_t(x1 - x0), down = ptrdiff_t(y1 - y0) * rowBytes;
        const UInt8 a = p[0], b = p[right], c = p[down], d = p[down + right];
        const UInt8 placeSmall = std::min(std::min(a, b), std::min(c, d));
        const UInt8 placeLarge = std::max(std::max(a, b), std::max(c, d));
        if (plain) {
          small = std::min(small, placeSmall);
          large = std::max(large, placeLarge);
        }
        if (!near) continue;
        if (x == ownX && py == ownY) {
          // A still place is exact.
          nearSmall = std::min(nearSmall, placeSmall);
          nearLarge = std::max(nearLarge, placeLarge);
          continue;
        }
        // Moved off the pixel's own place: the 3x3 pixels around the place's pixel.
        const SInt32 cx = PixelOf(x), cy = PixelOf(py);
        const ptrdiff_t cols[3] = {2 * ptrdiff_t(std::max(cx - 1, SInt32(0))), 2 * ptrdiff_t(cx),
                                   2 * ptrdiff_t(std::min(cx + 1, lastX))};
        const ptrdiff_t rows[3] = {ptrdiff_t(std::max(cy - 1, SInt32(0))) * rowBytes, ptrdiff_t(cy) * rowBytes,
                                   ptrdiff_t(std::min(cy + 1, lastY)) * rowBytes};
        for (const ptrdiff_t r : rows)
          for (const ptrdiff_t q : cols) {
            const UInt8 l = luma[s][r + q];
            nearSmall = std::min(nearSmall, l);
            nearLarge = std::max(nearLarge, l);
          }
      }
      minIndex[i] = UInt8(lo);
      maxIndex[i] = UInt8(hi);
      if (plain) {
        lowest[i] = small;
        highest[i] = large;
      }
      if (near) {
        nearLowest[i] = nearSmall;
        nearHighest[i] = nearLarge;
      }
    }
  };
  // Every slot a chain can reach normally has its frame: the test is left out then. The ranges asked for are
  // chosen once per row.
  auto withRanges = [&](auto hasFrame) {
    constexpr std::true_type yes;
    constexpr std::false_type no;
    if (lowest != nullptr && nearLowest != nullptr)
      row(hasFrame, yes, yes);
    else if (lowest != nullptr)
      row(hasFrame, yes, no);
    else if (nearLowest != nullptr)
      row(hasFrame, no, yes);
    else
      row(hasFrame, no, no);
  };
  if (everyFrame)
    withRanges([](SInt32) { return true; });
  else
    withRanges([&](SInt32 slot) { return luma[slot] != nullptr; });
}

void BZ_MvWalkRowUni(Boolean hasSSE3, const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count,
                     UInt8 *minIndex, UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest,
                     UInt8 *nearHighest) {
  if (PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier) == kPL_AVX2Tier)
    BZ_MvWalkRowAvx2(walk, y, firstX, count, minIndex, maxIndex, lowest, highest, nearLowest, nearHighest);
  else
    BZ_MvWalkRow(walk, y, firstX, count, minIndex, maxIndex, lowest, highest, nearLowest, nearHighest);
}

SInt32 BZ_MvGetChainsAround(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                            SInt32 maxInBufferIndex, SInt32 pixelIndex, BZ_MvChain *chains, SInt32 maxCount) {
  ChainWalk w;
  if (mv == nullptr || chains == nullptr || maxCount <= 0 ||
      !MakeChainWalk(ouParams, minInBufferIndex, maxInBufferIndex, &w))
    return 0;
  const Grid &grid = w.grid;
  const Rect &bounds = w.bounds;
  const SInt32 h = pixelIndex % ouParams->width, v = pixelIndex / ouParams->width;
  if (grid.numH == 0 || h < bounds.left || h >= bounds.right || v < bounds.top || v >= bounds.bottom) return 0;
  const SInt32 own = CellOf(grid, bounds, h, v), row = own / grid.numH, col = own % grid.numH;
  const SInt32 centre = w.centre;
  const auto *forward = static_cast<const BZ_OuMotionVec *>(mv[centre]);
  const auto *backward = static_cast<const BZ_OuMotionVec *>(mv[centre - 1]);
  auto near = [](float a, float b) { return std::fabs(a - b) <= kBZ_MvChainTolerance; };
  // A vector one frame further on in the same direction, around where this one leads, agrees with it.
  auto goesOn = [&](const BZ_OuMotionVec &vec, bool isForward) {
    const auto *further = static_cast<const BZ_OuMotionVec *>(isForward ? mv[centre + 1] : mv[centre - 2]);
    const SInt32 nh = SInt32(double(h) + double(vec.dx) + 0.5), nv = SInt32(double(v) + double(vec.dy) + 0.5);
    if (further == nullptr || nh < bounds.left || nh >= bounds.right || nv < bounds.top || nv >= bounds.bottom)
      return false;
    // Near where it leads: that cell may lie on the edge too.
    const SInt32 at = CellOf(grid, bounds, nh, nv);
    for (SInt32 dr = -1; dr <= 1; ++dr)
      for (SInt32 dc = -1; dc <= 1; ++dc) {
        const SInt32 r = at / grid.numH + dr, c = at % grid.numH + dc;
        if (!grid.Contains(c, r)) continue;
        const BZ_OuMotionVec &next = further[2 * (r * grid.numH + c) + (isForward ? 0 : 1)];
        if (IsFound(next) && near(vec.dx, next.dx) && near(vec.dy, next.dy)) return true;
      }
    return false;
  };
  SInt32 count = 0;
  SInt32 seen[9][4];
  // The pixel's own cell first, then its neighbours in raster order.
  constexpr SInt32 kAround[9][2] = {{0, 0}, {-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (const auto &d : kAround) {
    if (count >= maxCount) break;
    const SInt32 r = row + d[0], c = col + d[1];
    if (!grid.Contains(c, r)) continue;
    const SInt32 cell = r * grid.numH + c;
    const bool fFound = forward != nullptr && IsFound(forward[2 * cell]);
    const bool bFound = backward != nullptr && IsFound(backward[2 * cell + 1]);
    bool useF = false, useB = false;
    if (fFound && bFound && near(forward[2 * cell].dx, -backward[2 * cell + 1].dx) &&
        near(forward[2 * cell].dy, -backward[2 * cell + 1].dy)) {
      useF = useB = true;
    } else {
      useF = fFound && goesOn(forward[2 * cell], true);
      useB = bFound && goesOn(backward[2 * cell + 1], false);
    }
    if (!useF && !useB) continue;
    const SInt32 key[4] = {useF ? RoundOffset(forward[2 * cell].dx) : 99, useF ? RoundOffset(forward[2 * cell].dy) : 99,
                           useB ? RoundOffset(backward[2 * cell + 1].dx) : 99,
                           useB ? RoundOffset(backward[2 * cell + 1].dy) : 99};
    bool repeated = false;
    for (SInt32 i = 0; i < count && !repeated; ++i) repeated = std::equal(key, key + 4, seen[i]);
    if (repeated) continue;
    std::copy(key, key + 4, seen[count]);
    BZ_MvChain &chain = chains[count++];
    // The first step in each direction takes this cell's vector; a direction not used takes none.
    auto step = [&](SInt32 slot, SInt32 entry, SInt32 *sh, SInt32 *sv) {
      const bool first = slot == (entry == 0 ? centre : centre - 1);
      if (first && !(entry == 0 ? useF : useB)) return false;
      return StepAlong(grid, bounds, mv[slot], entry, sh, sv, first ? cell : -1);
    };
    WalkChain(
        w, h, v, step,
        [&](SInt32 slot, SInt32 ph, SInt32 pv) { chain.indexes[slot] = w.width * PixelOf(pv) + PixelOf(ph); },
        &chain.minIndex, &chain.maxIndex);
  }
  return count;
}

void BZ_SetPixelInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                          void *const *mv, UInt16 *data, SInt32 pixelIndex) {
  const SInt32 k = NumConstPix(ouParams);
  if (k == 0 || data == nullptr) return;
  SInt32 indexes[kBZ_OuNumWindowSlots];
  SInt32 minIndex = 2 * k, maxIndex = 2 * k + 1;
  BZ_GetAlignedPixelIndexes(ouParams, mv, minInBufferIndex, maxInBufferIndex, &minIndex, &maxIndex, pixelIndex,
                            indexes);
  if (maxIndex - 1 - minIndex == 2 * k) data[pixelIndex] |= kBZ_OuInMvChainFlag;
}

void BZ_SetInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                     void *const *mv, UInt16 *data) {
  ChainWalk w;
  if (mv == nullptr || data == nullptr || !MakeChainWalk(ouParams, minInBufferIndex, maxInBufferIndex, &w)) return;
  // Every pixel reads the same cells of the same 4k arrays: their steps are made once, into tables of
  // 4 bytes a cell that stay in the cache, instead of reading the 80-byte cells pixel by pixel.
  BZ_MvChainSteps own{};
  const BZ_MvChainSteps *steps = StepsFor(ouParams, mv);
  if (steps == nullptr && BZ_MvMakeChainSteps(ouParams, mv, &own) == noErr && own.cellOfH != nullptr) steps = &own;
  const Rect &b = w.bounds;
  if (steps == nullptr) {
    // No grid (a tiny picture: no pixel has a chain) or no memory: pixel by pixel.
    for (SInt32 v = b.top; v < b.bottom; ++v)
      for (SInt32 h = b.left; h < b.right; ++h)
        BZ_SetPixelInMvChain(ouParams, minInBufferIndex, maxInBufferIndex, mv, data, v * w.width + h);
    return;
  }
  // Pixels of the padding have no cell and so no chain: only the picture is walked.
  const StepTables t = TablesOf(*steps, w.width, minInBufferIndex, maxInBufferIndex);
  for (SInt32 v = b.top; v < b.bottom; ++v)
    for (SInt32 h = b.left; h < b.right; ++h) {
      SInt32 lo = 0, hi = 0;
      WalkByTables(t, h, v, [](SInt32, SInt32, SInt32) {}, &lo, &hi);
      if (hi - 1 - lo == w.numSteps) data[v * w.width + h] |= kBZ_OuInMvChainFlag;
    }
  BZ_MvDisposeChainSteps(&own);
}

size_t BZ_MvPairStepsSize(SInt32 inWidth, SInt32 inHeight) {
  const size_t numH = size_t(BZ_MvNumVectors(inWidth, kFinestBlockWidth));
  const size_t numV = size_t(BZ_MvNumVectors(inHeight, kFinestBlockWidth));
  return numH * numV * 2 * 2 * sizeof(SInt16);
}

void BZ_MvMakePairSteps(const BZ_OuParams *ouParams, const void *pairMv, SInt16 *pairSteps,
                        const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || pairMv == nullptr || pairSteps == nullptr) return;
  // Each cell's step is its own vector's: rows of cells may be made anywhere, in any order.
  // The grid is copied: the geometry is the calling thread's own.
  struct Job {
    Grid grid;
    const BZ_OuMotionVec *vectors;
    SInt16 *pairSteps;
  } job{GeometryOf(ouParams).grid, static_cast<const BZ_OuMotionVec *>(pairMv), pairSteps};
  BZ_MvRunRows(runner, job.grid.numV, [](const void *j, SInt32 firstRow, SInt32 endRow) {
    const Job &job = *static_cast<const Job *>(j);
    const Grid &grid = job.grid;
    const size_t cells = size_t(grid.numH) * size_t(grid.numV);
    const SInt32 first = firstRow * grid.numH, end = endRow * grid.numH;
    MakeStepTable(grid, job.vectors, 0, job.pairSteps, first, end);
    MakeStepTable(grid, job.vectors, 1, job.pairSteps + 2 * cells, first, end);
  }, &job);
}

OSStatus BZ_MvMakeChainStepsFromPairs(const BZ_OuParams *ouParams, void *const *mv, const SInt16 *const *pairSteps,
                                      BZ_MvChainSteps *steps) {
  if (steps == nullptr) return paramErr;
  DropCachedTables();
  *steps = BZ_MvChainSteps{};
  ChainWalk w;
  if (mv == nullptr || !MakeChainWalk(ouParams, 0, kBZ_OuNumWindowSlots, &w)) return noErr;
  const SInt32 cells = w.grid.numH * w.grid.numV, numSlots = 2 * w.centre;
  if (cells <= 0) return noErr;
  auto shared = [&](SInt32 b) { return pairSteps != nullptr && pairSteps[b] != nullptr; };
  SInt32 numOwn = 0;
  for (SInt32 b = 0; b < numSlots; ++b) numOwn += mv[b] != nullptr && !shared(b);
  const SInt32 pictureWidth = w.bounds.right - w.bounds.left, pictureHeight = w.bounds.bottom - w.bounds.top;
  if (numOwn > 0) steps->steps = new (std::nothrow) SInt16[size_t(numOwn) * size_t(cells) * 2];
  steps->cellOfH = new (std::nothrow) SInt32[size_t(pictureWidth) + size_t(pictureHeight)];
  if ((numOwn > 0 && steps->steps == nullptr) || steps->cellOfH == nullptr) {
    BZ_MvDisposeChainSteps(steps);
    return memFullErr;
  }
  steps->cellOfV = steps->cellOfH + pictureWidth;
  for (SInt32 x = 0; x < pictureWidth; ++x) steps->cellOfH[x] = CellOf(w.grid, w.bounds, w.bounds.left + x, w.bounds.top);
  for (SInt32 y = 0; y < pictureHeight; ++y)
    steps->cellOfV[y] = CellOf(w.grid, w.bounds, w.bounds.left, w.bounds.top + y);
  steps->numConstPix = w.centre / 2;
  steps->inWidth = ouParams->inWidth;
  steps->inHeight = ouParams->inHeight;
  steps->interlaced = ouParams->interlaced;
  steps->numH = w.grid.numH;
  steps->numV = w.grid.numV;
  steps->bounds = w.bounds;
  SInt16 *own = steps->steps;
  for (SInt32 b = 0; b < numSlots; ++b) {
    steps->mv[b] = mv[b];
    if (mv[b] == nullptr) continue;
    // Slots after the centre step forward, those before it backward.
    const SInt32 entry = b >= w.centre ? 0 : 1;
    if (shared(b)) {
      steps->slotSteps[b] = pairSteps[b] + size_t(entry) * size_t(cells) * 2;
      continue;
    }
    MakeStepTable(w.grid, static_cast<const BZ_OuMotionVec *>(mv[b]), entry, own);
    steps->slotSteps[b] = own;
    own += size_t(cells) * 2;
  }
  return noErr;
}

OSStatus BZ_MvMakeChainSteps(const BZ_OuParams *ouParams, void *const *mv, BZ_MvChainSteps *steps) {
  return BZ_MvMakeChainStepsFromPairs(ouParams, mv, nullptr, steps);
}

Boolean BZ_MvChainStepsInUse(const BZ_OuParams *ouParams, void *const *mv) {
  return mv != nullptr && StepsFor(ouParams, mv) != nullptr;
}

void BZ_MvDisposeChainSteps(BZ_MvChainSteps *steps) {
  if (steps == nullptr) return;
  DropCachedTables();
  if (tActiveSteps == steps) tActiveSteps = nullptr;
  delete[] steps->steps;
  delete[] steps->cellOfH;
  *steps = BZ_MvChainSteps{};
}

const BZ_MvChainSteps *BZ_MvUseChainSteps(const BZ_MvChainSteps *steps) {
  const BZ_MvChainSteps *before = tActiveSteps;
  DropCachedTables();
  tActiveSteps = steps;
  return before;
}
