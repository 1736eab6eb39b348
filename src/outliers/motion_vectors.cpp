// Gradient-object lists (sorting by size and disposal) and motion vectors: the surface coefficients, the
// hierarchical block search and the following of pixels through the window.
#include "outliers/motion_vectors.h"

#include "engine/runtime/project_types.h"
#include "general/least_squares.h"
#include "general/memory_lists.h"
#include "general/processor_info.h"
#include "general/sort_search.h"
#include "outliers/outlier_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

SInt32 BZ_MvObjComparatorBySize(const void *x, const void *y) {
  const float a = static_cast<const BZ_MvObjectLE *>(x)->mvObj.rgn.size;
  const float b = static_cast<const BZ_MvObjectLE *>(y)->mvObj.rgn.size;
  return a > b ? 1 : a < b ? -1 : 0;
}

void BZ_SortObjectsBySize(const UInt16 *data, BZ_MvObjectLE **objList, SInt32 *numLargeObjects) {
  if (numLargeObjects != nullptr) *numLargeObjects = 0;
  if (data == nullptr || objList == nullptr) return;
  for (BZ_MvObjectLE *e = *objList; e != nullptr; e = e->next) RG_CalcRgnSize(data, &e->mvObj.rgn);
  SS_SelectSortDescending(BZ_MvObjComparatorBySize, false, false, objList);
  SInt32 count = 0;
  for (const BZ_MvObjectLE *e = *objList; e != nullptr && count < kBZ_MaxNumLargeObjects; e = e->next) {
    if (e->mvObj.rgn.size < float(kBZ_MinLargeObjectSize)) break;
    ++count;
  }
  if (numLargeObjects != nullptr) *numLargeObjects = count;
}

void BZ_MvDisposeMvObjList(BZ_MvObjectLE **objList) {
  if (objList == nullptr) return;
  for (BZ_MvObjectLE *e = *objList; e != nullptr; e = e->next) {
    RG_DisposeRgn(&e->mvObj.rgn);
    SK_DisposeSkeleton(&e->mvObj.skeleton);
    // The closures belong to the object too; leaving them would leak one array per object and frame.
    GL_DisposePtr(&e->mvObj.closures);
    e->mvObj.numClosures = 0;
  }
  LL_DisposeLinkedList(objList);
}

// ---- Motion vectors ----

namespace {

constexpr SInt32 kFinestBlockWidth = 8;
constexpr SInt32 kCellStep = 4;  // the finest grid's step: kFinestBlockWidth / 2

struct Grid {
  SInt32 numH = 0, numV = 0;
  bool Contains(SInt32 col, SInt32 row) const { return col >= 0 && row >= 0 && col < numH && row < numV; }
};

// A level's grid; empty when the picture is narrower or lower than the block, since the block's origin would
// then lie outside the picture.
Grid LevelGrid(const BZ_OuParams *ouParams, SInt32 blockWidth) {
  Grid g{BZ_MvNumVectors(ouParams->inWidth, blockWidth), BZ_MvNumVectors(ouParams->inHeight, blockWidth)};
  if (g.numH == 0 || g.numV == 0) g = Grid{};
  return g;
}

// The picture in the padded frame and the finest grid of a geometry. The search and the chain walks ask for
// them block after block and pixel after pixel: the last geometry's are kept per thread.
struct PictureGeometry {
  Boolean interlaced = false;
  SInt32 inWidth = -1, inHeight = -1;
  Grid grid;
  Rect bounds{};
};

const PictureGeometry &GeometryOf(const BZ_OuParams *ouParams) {
  thread_local PictureGeometry last;
  if (last.interlaced != ouParams->interlaced || last.inWidth != ouParams->inWidth ||
      last.inHeight != ouParams->inHeight) {
    last.grid = LevelGrid(ouParams, kFinestBlockWidth);
    BZ_OuParamsToRealFrameBounds(ouParams, &last.bounds);
    last.interlaced = ouParams->interlaced;
    last.inWidth = ouParams->inWidth;
    last.inHeight = ouParams->inHeight;
  }
  return last;
}

bool IsFound(const BZ_OuMotionVec &vec) { return vec.minDiff < kBZ_MvMaxFoundDiff; }

// Round half away from zero; anything not a usable offset (stale or damaged vectors) counts as 0.
SInt32 RoundOffset(float d) {
  if (!(std::fabs(d) <= float(2 * kBZ_MvMaxOffset))) return 0;
  // lround's result without its call: in double, d +- 0.5 cannot round across a whole number, and the
  // conversion truncates.
  const double x = double(d);
  return SInt32(x < 0.0 ? x - 0.5 : x + 0.5);
}

SInt32 NumConstPix(const BZ_OuParams *ouParams) {
  if (ouParams == nullptr || ouParams->sett == nullptr) return 0;
  const SInt32 k = ouParams->sett->numConstPix;
  return k >= 1 && k <= (kBZ_OuNumWindowSlots - 1) / 4 ? k : 0;
}

// The finest grid's cell of the picture position (h, v), clamped to the grid: the last block ends at the
// picture's edge, so the cells past the grid's last column (row) are its.
SInt32 CellOf(const Grid &grid, const Rect &bounds, SInt32 h, SInt32 v) {
  const SInt32 col = std::min(std::max(0, (h - bounds.left - 2) / kCellStep), grid.numH - 1);
  const SInt32 row = std::min(std::max(0, (v - bounds.top - 2) / kCellStep), grid.numV - 1);
  return row * grid.numH + col;
}

// Moves (h, v) one step along the vector (entry 0 forward, 1 backward) of the cell under it (cell >= 0: of
// that cell instead); false (position unchanged) when the position or the step's end lies outside the picture
// or the vector was not found.
bool StepAlong(const Grid &grid, const Rect &bounds, const void *mv, SInt32 entry, SInt32 *h, SInt32 *v,
               SInt32 cell = -1) {
  // Only the offset and the difference of the cell are read, not its whole 40-byte record.
  const auto *vectors = static_cast<const BZ_OuMotionVec *>(mv);
  if (vectors == nullptr || grid.numH == 0 || *h < bounds.left || *h >= bounds.right || *v < bounds.top ||
      *v >= bounds.bottom)
    return false;
  const BZ_OuMotionVec &vec = vectors[2 * (cell >= 0 ? cell : CellOf(grid, bounds, *h, *v)) + entry];
  if (!IsFound(vec)) return false;
  const SInt32 nh = SInt32(double(*h) + double(vec.dx) + 0.5);
  const SInt32 nv = SInt32(double(*v) + double(vec.dy) + 0.5);
  if (nh < bounds.left || nh >= bounds.right || nv < bounds.top || nv >= bounds.bottom) return false;
  *h = nh;
  *v = nv;
  return true;
}

// The centre of a scale's 5 x 5 grid nearest to offset that keeps the grid within +-16 pixels.
SInt32 GridCentre(SInt32 offset, SInt32 scale) {
  if (offset - 2 * scale < -kBZ_MvMaxOffset) return 2 * scale - kBZ_MvMaxOffset;
  if (offset + 2 * scale > kBZ_MvMaxOffset) return kBZ_MvMaxOffset - 2 * scale;
  return offset;
}

// The block's rows (columns) [*first, *last) whose displaced copy, starting at nextPos, lies in [lo, hi); a
// copy wholly outside leaves an empty range.
void CutToPicture(SInt32 nextPos, SInt32 lo, SInt32 hi, SInt32 blockWidth, SInt32 *first, SInt32 *last) {
  *first = 0;
  *last = blockWidth;
  if (nextPos < lo)
    *first = lo - nextPos;
  else if (nextPos > hi - blockWidth)
    *last = hi - nextPos;
  if (*first > *last) *first = *last;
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

}  // namespace

SInt32 BZ_MvNumVectors(SInt32 inSize, SInt32 blockWidth) {
  if (blockWidth < 2 || inSize < blockWidth) return 0;
  const SInt32 step = blockWidth / 2;
  return inSize / step - (inSize % step == 0 ? 1 : 0);
}

size_t BZ_MvArraySize(SInt32 inWidth, SInt32 inHeight) {
  if (inWidth < kCellStep || inHeight < kCellStep) return 0;
  return size_t(inWidth / kCellStep) * size_t(inHeight / kCellStep) * 2 * sizeof(BZ_OuMotionVec);
}

size_t BZ_MvScratchSize(SInt32 inWidth, SInt32 inHeight) {
  if (inWidth < 2 * kCellStep || inHeight < 2 * kCellStep) return 0;
  return size_t(inWidth / (2 * kCellStep)) * size_t(inHeight / (2 * kCellStep)) * sizeof(BZ_OuMotionVec);
}

void BZ_MvMatchObjects(const BZ_OuParams *, UInt8 *const *, BZ_MvObjectLE *const *, void *const *) {}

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

void BZ_SetMvNotFound(const BZ_OuParams *ouParams, void *mv) {
  if (ouParams == nullptr || mv == nullptr) return;
  const size_t count = BZ_MvArraySize(ouParams->inWidth, ouParams->inHeight) / sizeof(BZ_OuMotionVec);
  BZ_OuMotionVec *vectors = static_cast<BZ_OuMotionVec *>(mv);
  for (size_t e = 0; e < count; ++e) vectors[e].minDiff = std::numeric_limits<float>::infinity();
}

void BZ_MvGetBlockCut(const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h, SInt32 offsetV,
                      SInt32 offsetH, BZ_MvBlockCut *cut) {
  const Rect &b = *frameBounds;
  BZ_MvBlockCut c;
  c.posH = BZ_MvBlockPos(b.left, b.right, blockWidth, h);
  c.posV = BZ_MvBlockPos(b.top, b.bottom, blockWidth, v);
  c.nextPosH = c.posH + offsetH;
  c.nextPosV = c.posV + offsetV;
  CutToPicture(c.nextPosV, b.top, b.bottom, blockWidth, &c.minI, &c.maxI);
  CutToPicture(c.nextPosH, b.left, b.right, blockWidth, &c.minJ, &c.maxJ);
  c.missingCost = (blockWidth * blockWidth - (c.maxI - c.minI) * (c.maxJ - c.minJ)) * kBZ_MvMissingPixelCost;
  *cut = c;
}

SInt32 BZ_MvGetBlockDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                           SInt32 offsetV, SInt32 offsetH, const UInt8 *frame, const UInt8 *nextFrame) {
  BZ_MvBlockCut cut;
  BZ_MvGetBlockCut(frameBounds, blockWidth, v, h, offsetV, offsetH, &cut);
  SInt32 sum = 0;
  const bool oddH = (offsetH & 1) != 0;
  for (SInt32 i = cut.minI; i < cut.maxI; ++i) {
    const UInt8 *a = frame + 2 * (ptrdiff_t(cut.posV + i) * width + cut.posH);
    const UInt8 *b = nextFrame + 2 * (ptrdiff_t(cut.nextPosV + i) * width + cut.nextPosH);
    for (SInt32 j = cut.minJ; j < cut.maxJ; ++j) sum += BZ_MvPixelDiffSq(a, b, j, oddH);
  }
  return sum + cut.missingCost;
}

SInt32 BZ_MvGetBlockDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                              SInt32 h, SInt32 offsetV, SInt32 offsetH, const UInt8 *frame,
                              const UInt8 *nextFrame) {
  static const bool hasAVX2 = GL_IsAVX2Present() != 0;
  if (hasSSE3 && hasAVX2 && blockWidth == kFinestBlockWidth) {
    // The finest blocks, which the search asks for one at a time too, as a grid of one offset.
    SInt32 diff;
    BZ_MvGetGridDiffSqAvx2(width, frameBounds, blockWidth, v, h, offsetV, offsetH, 1, 1, frame, nextFrame, &diff);
    return diff;
  }
  if (hasSSE3)
    return BZ_MvGetBlockDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV, offsetH, frame, nextFrame);
  return BZ_MvGetBlockDiffSq(width, frameBounds, blockWidth, v, h, offsetV, offsetH, frame, nextFrame);
}

void BZ_MvGetGridDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                        SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                        const UInt8 *nextFrame, SInt32 *diffs) {
  for (SInt32 i = 0; i < n; ++i)
    for (SInt32 j = 0; j < n; ++j)
      diffs[n * i + j] = BZ_MvGetBlockDiffSq(width, frameBounds, blockWidth, v, h, offsetV0 + i * step,
                                             offsetH0 + j * step, frame, nextFrame);
}

void BZ_MvGetGridDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                           SInt32 h, SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                           const UInt8 *nextFrame, SInt32 *diffs) {
  // The processor does not change while the program runs: asked once.
  static const bool hasAVX2 = GL_IsAVX2Present() != 0;
  if (hasSSE3 && hasAVX2)
    BZ_MvGetGridDiffSqAvx2(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame,
                           diffs);
  else if (hasSSE3)
    BZ_MvGetGridDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame,
                          diffs);
  else
    BZ_MvGetGridDiffSq(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame, diffs);
}

void BZ_MvGetQuadRowDiffSq(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                           SInt32 *sums) {
  for (SInt32 q = 0; q < numQuads; ++q) {
    SInt32 sum = 0;
    for (SInt32 r = 0; r < 4; ++r)
      for (SInt32 j = 4 * q; j < 4 * q + 4; ++j) sum += BZ_MvPixelDiffSq(a + r * rowBytes, b + r * rowBytes, j, oddH);
    sums[q] = sum;
  }
}

void BZ_MvGetQuadRowDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes,
                              SInt32 numQuads, bool oddH, SInt32 *sums) {
  static const bool hasAVX2 = GL_IsAVX2Present() != 0;
  if (hasSSE3 && hasAVX2)
    BZ_MvGetQuadRowDiffSqAvx2(a, b, rowBytes, numQuads, oddH, sums);
  else if (hasSSE3)
    BZ_MvGetQuadRowDiffSqAcc(a, b, rowBytes, numQuads, oddH, sums);
  else
    BZ_MvGetQuadRowDiffSq(a, b, rowBytes, numQuads, oddH, sums);
}

void BZ_MvAddQuadsToBlocks(const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks, SInt32 *blocks) {
  for (SInt32 j = 0; j < numBlocks; ++j) blocks[j] = upper[j] + upper[j + 1] + lower[j] + lower[j + 1];
}

void BZ_MvAddQuadsToBlocksUni(Boolean hasSSE3, const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks,
                              SInt32 *blocks) {
  if (hasSSE3)
    BZ_MvAddQuadsToBlocksAcc(upper, lower, numBlocks, blocks);
  else
    BZ_MvAddQuadsToBlocks(upper, lower, numBlocks, blocks);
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
  static const bool hasAVX2 = GL_IsAVX2Present() != 0;
  if (hasSSE3 && hasAVX2)
    BZ_MvSurfaceCoeffsAvx2(baseCoeffs, samples, c);
  else if (hasSSE3)
    BZ_MvSurfaceCoeffsAcc(baseCoeffs, samples, c);
  else
    BZ_MvSurfaceCoeffs(baseCoeffs, samples, c);
}

void BZ_FindBestMv(SInt32 offsetH, SInt32 offsetV, SInt32 scale, const float (*baseCoeffs)[6],
                   const SInt32 *blockDiffs, BZ_OuMotionVec *vector) {
  if (baseCoeffs == nullptr || blockDiffs == nullptr || vector == nullptr) return;
  float *c = vector->coeffs;
  BZ_MvSurfaceCoeffsUni(gBZ.procInfo.hasSSE3, baseCoeffs, blockDiffs, c);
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
    const BZ_OuMotionVec coarser = vector;
    const SInt32 offsetH = CentreH(), offsetV = CentreV();
    SInt32 diffs[kBZ_MvNumGridSamples];
    if (summed.diffs != nullptr && summed.scale == scale && summed.centreV == offsetV && summed.centreH == offsetH)
      for (SInt32 g = 0; g < kBZ_MvNumGridSamples; ++g) diffs[g] = summed.diffs[g * summed.stride];
    else
      BZ_MvGetGridDiffSqUni(ctx.hasSSE3, ctx.width, &ctx.bounds, ctx.blockWidth, v, h, offsetV - 2 * scale,
                            offsetH - 2 * scale, scale, 5, ctx.frame, ctx.nextFrame, diffs);
    BZ_FindBestMv(offsetH, offsetV, scale, ctx.baseCoeffs, diffs, &vector);
    auto diffAt = [&](SInt32 oV, SInt32 oH) {
      return BZ_MvGetBlockDiffSqUni(ctx.hasSSE3, ctx.width, &ctx.bounds, ctx.blockWidth, v, h, oV, oH, ctx.frame,
                                    ctx.nextFrame);
    };
    vector.minDiff = float(GridOrBlockDiff(diffs, offsetV, offsetH, scale, RoundOffset(vector.dy),
                                           RoundOffset(vector.dx), diffAt)) /
                     float(ctx.blockWidth * ctx.blockWidth);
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
constexpr SInt32 kWholeSearchRange = kBZ_MvMaxOffset - 1;  // a result of 16 or more would be dropped

struct LostVectorSearch {
  const float (*baseCoeffs)[6];
  Rect bounds;
  SInt32 width;
  Boolean hasSSE3;
  const UInt8 *frame, *nextFrame;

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
    BZ_FindBestMv(centreH, centreV, 1, baseCoeffs, diffs, &found);
    found.minDiff = float(GridOrBlockDiff(diffs, centreV, centreH, 1, RoundOffset(found.dy), RoundOffset(found.dx),
                                          [&](SInt32 oV, SInt32 oH) { return Diff(v, h, oV, oH); })) /
                    kBlockPixels;
    // The surface can mislead on texture too: the best whole offset of the grid is kept then.
    const SInt32 best = SInt32(std::min_element(diffs, diffs + kBZ_MvNumGridSamples) - diffs);
    if (float(diffs[best]) / kBlockPixels < found.minDiff) {
      found.dx = float(centreH + best % 5 - 2);
      found.dy = float(centreV + best / 5 - 2);
      found.minDiff = float(diffs[best]) / kBlockPixels;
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
    bool Matches() const { return float(diff) < kBZ_MvMaxFoundDiff * float(kFinestBlockWidth * kFinestBlockWidth); }
  };

  // Every whole offset within the search range.
  void Exhaustive(SInt32 v, SInt32 h, BZ_OuMotionVec *vec) const {
    constexpr SInt32 n = 2 * kWholeSearchRange + 1;
    SInt32 diffs[n * n];
    BZ_MvGetGridDiffSqUni(hasSSE3, width, &bounds, kFinestBlockWidth, v, h, -kWholeSearchRange, -kWholeSearchRange,
                          1, n, frame, nextFrame, diffs);
    BestOffset best;
    for (SInt32 i = 0; i < n; ++i)
      for (SInt32 j = 0; j < n; ++j) best.Take(diffs[n * i + j], j - kWholeSearchRange, i - kWholeSearchRange);
    if (best.Matches()) Refine(v, h, best.h, best.v, vec);
  }

  // The whole offsets of the found vectors among the 8 neighbours of cell (i, j), each tried once; the one
  // that matches best is refined.
  void FromNeighbours(const Grid &grid, BZ_OuMotionVec *vecs, SInt32 entry, SInt32 i, SInt32 j) const {
    SInt32 tried[8][2], numTried = 0;
    BestOffset best;
    for (SInt32 di = -1; di <= 1; ++di)
      for (SInt32 dj = -1; dj <= 1; ++dj) {
        if ((di == 0 && dj == 0) || !grid.Contains(j + dj, i + di)) continue;
        const BZ_OuMotionVec &n = vecs[2 * ((i + di) * grid.numH + j + dj) + entry];
        if (!IsFound(n)) continue;
        const SInt32 offsetH = RoundOffset(n.dx), offsetV = RoundOffset(n.dy);
        bool seen = false;
        for (SInt32 t = 0; t < numTried && !seen; ++t) seen = tried[t][0] == offsetH && tried[t][1] == offsetV;
        if (seen) continue;
        tried[numTried][0] = offsetH;
        tried[numTried][1] = offsetV;
        ++numTried;
        best.Take(Diff(i, j, offsetV, offsetH), offsetH, offsetV);
      }
    if (best.Matches()) Refine(i, j, best.h, best.v, &vecs[2 * (i * grid.numH + j) + entry]);
  }
};

// The finest level's vectors of one direction (entry 0 forward, 1 backward of the pair's array vecs), the
// block of frame searched in nextFrame.
void FindLostVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], const Grid &grid,
                     const UInt8 *frame, const UInt8 *nextFrame, BZ_OuMotionVec *vecs, SInt32 entry) {
  LostVectorSearch search{baseCoeffs, Rect{}, ouParams->width, gBZ.procInfo.hasSSE3, frame, nextFrame};
  BZ_OuParamsToRealFrameBounds(ouParams, &search.bounds);
  auto at = [&](SInt32 i, SInt32 j) -> BZ_OuMotionVec & { return vecs[2 * (i * grid.numH + j) + entry]; };
  for (SInt32 i = 0; i < grid.numV; i += kSeedSpacing)
    for (SInt32 j = 0; j < grid.numH; j += kSeedSpacing)
      if (!IsFound(at(i, j))) search.Exhaustive(i, j, &at(i, j));
  for (SInt32 i = 0; i < grid.numV; ++i)
    for (SInt32 j = 0; j < grid.numH; ++j)
      if (!IsFound(at(i, j))) search.FromNeighbours(grid, vecs, entry, i, j);
  for (SInt32 i = grid.numV - 1; i >= 0; --i)
    for (SInt32 j = grid.numH - 1; j >= 0; --j)
      if (!IsFound(at(i, j))) search.FromNeighbours(grid, vecs, entry, i, j);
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
    if (!IsFound(back)) return false;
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
    if (byRows) {
      firstRows.emplace(ctx, kFirstScale, 0, 0);
      secondRows.emplace(ctx, kFirstScale / 2, 0, 0);
      secondRows->ShareFrom(&*firstRows);
      firstGrids.resize(size_t(kBZ_MvNumGridSamples) * size_t(numH));
      secondGrids.resize(firstGrids.size());
      shares.resize(size_t(numH));
    }
    SInt32 centreV = kNoCentre, centreH = kNoCentre;
    auto ownGrid = [](SummedGrid summed, SInt32 j) {
      if (summed.diffs != nullptr) summed.diffs += j;
      return summed;
    };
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
      for (SInt32 j = 0; j < numH; ++j)
        if (full[size_t(j)]) searches[size_t(j)].Next(ctx, i, j, ownGrid(first, j));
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
      for (SInt32 j = 0; j < numH; ++j) {
        BlockSearch &search = searches[size_t(j)];
        while (search.more) search.Next(ctx, i, j, ownGrid(second, j));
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
  static bool IsTrusted(const BZ_OuMotionVec &guess) { return IsFound(guess) && guess.minDiff < kTrustedGuessDiff; }
  static constexpr float kTrustedGuessDiff = 50.0f;

  // Whether the match found around the guess stands: a good one, or not much worse than the guess's own
  // match (the same content seen from the other frame). A much worse one means the motion changed there.
  static bool KeepsGuided(float minDiff, float guessDiff) {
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
// level only); runner, when not NULL, runs each level's rows.
void SearchPair(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                void *const *mv, void *scratchMv, Boolean forward, SInt32 firstLevel, const BZ_MvRowRunner *runner) {
  const SInt32 k = NumConstPix(ouParams);
  if (k == 0 || baseCoeffs == nullptr || inBuffers == nullptr || mv == nullptr) return;
  const SInt32 newest = 4 * k;
  const UInt8 *older = inBuffers[newest - 1], *newer = inBuffers[newest];
  BZ_OuMotionVec *pair = static_cast<BZ_OuMotionVec *>(mv[newest - 1]);
  BZ_OuMotionVec *scratch = static_cast<BZ_OuMotionVec *>(scratchMv);
  if (older == nullptr || newer == nullptr || pair == nullptr) return;
  const BZ_OuMotionVec *prevMv =
      inBuffers[newest - 2] != nullptr ? static_cast<const BZ_OuMotionVec *>(mv[newest - 2]) : nullptr;
  const Grid finest = LevelGrid(ouParams, kFinestBlockWidth);
  if (finest.numH == 0) {
    BZ_SetMvNotFound(ouParams, pair);  // no block fits: whatever cells there are have no vector
    return;
  }
  if (scratch == nullptr) return;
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
  search.finest = finest;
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
    if (runner != nullptr)
      runner->run(runner->refCon, search.grid.numV, LevelSearch::RunRows, &search);
    else
      search.Rows(0, search.grid.numV);
    if (level == kBZ_MvNumLevels - 1)
      FindLostVectors(ouParams, baseCoeffs, search.grid, search.frame, search.nextFrame, search.dst, search.entry);
    search.coarse = search.dst;
    search.coarseGrid = search.grid;
  }
}

}  // namespace

void BZ_FindMotionVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                          BZ_MvObjectLE *const *, UInt16 *const *, void *const *mv, void *scratchMv,
                          Boolean forward) {
  SearchPair(ouParams, baseCoeffs, inBuffers, mv, scratchMv, forward, 0, nullptr);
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
  // search starts at the finest level, which saves most of the pair's work.
  SearchPair(ouParams, baseCoeffs, window, windowMv, scratchMv, false, kBZ_MvNumLevels - 1, runner);
  SearchPair(ouParams, baseCoeffs, window, windowMv, scratchMv, true, kBZ_MvNumLevels - 1, runner);
}

void BZ_MvCappedRowDiffSq(const UInt8 *a, const UInt8 *b, SInt32 cols, bool oddH, SInt32 cap, SInt32 *sums) {
  for (SInt32 j = 0; j < cols; ++j) {
    const SInt32 d = BZ_MvPixelDiffSq(a, b, j, oddH);
    sums[0] += std::min(d, cap);
    if (d < cap) {
      sums[1] += d;
      ++sums[2];
    }
  }
}

void BZ_MvCappedRowDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, SInt32 cols, bool oddH, SInt32 cap,
                             SInt32 *sums) {
  if (hasSSE3)
    BZ_MvCappedRowDiffSqAcc(a, b, cols, oddH, cap, sums);
  else
    BZ_MvCappedRowDiffSq(a, b, cols, oddH, cap, sums);
}

namespace {

// The median of a pair's mean block differences (vectors marked not found left out); 0 without any.
float PairTypicalDiff(const BZ_OuMotionVec *vectors, size_t entries) {
  std::vector<float> measured;
  for (size_t e = 0; e < entries; ++e)
    if (std::isfinite(vectors[e].minDiff)) measured.push_back(vectors[e].minDiff);
  if (measured.empty()) return 0;
  std::nth_element(measured.begin(), measured.begin() + long(measured.size() / 2), measured.end());
  return measured[measured.size() / 2];
}

// fn(e) for each entry e of the same direction (entry) as cell (r, c)'s that the search found
// (found[e]) within kBZ_MvFillReach cells of it: the surroundings a lost vector is judged by.
template <class Fn>
void ForEachFoundAround(const Grid &grid, const std::vector<bool> &found, SInt32 r, SInt32 c, SInt32 entry, Fn fn) {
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
    for (SInt32 y = top; y < bottom; ++y)
      BZ_MvCappedRowDiffSqUni(hasSSE3, frame + 2 * (size_t(y) * size_t(width) + size_t(left)),
                              nextFrame + 2 * (size_t(y + offsetV) * size_t(width) + size_t(left + offsetH)),
                              right - left, (offsetH & 1) != 0, cap, sums);
    const SInt32 n = (bottom - top) * (right - left);
    cost.capped = float(sums[0]) / float(n);
    cost.inlierMean = sums[2] > 0 ? float(sums[1]) / float(sums[2]) : 0;
    cost.matches = float(sums[2]) >= kInlierShare * float(n) && cost.inlierMean - grain < kBZ_MvMaxFoundDiff;
    return cost;
  }
};

}  // namespace

void BZ_MvRematchLostVectors(const BZ_OuParams *ouParams, const UInt8 *frame, const UInt8 *nextFrame,
                             void *pairMv) {
  if (ouParams == nullptr || frame == nullptr || nextFrame == nullptr || pairMv == nullptr) return;
  const Grid grid = LevelGrid(ouParams, kFinestBlockWidth);
  if (grid.numH == 0) return;
  auto *vectors = static_cast<BZ_OuMotionVec *>(pairMv);
  const size_t cells = size_t(grid.numH) * size_t(grid.numV);
  const float typical = PairTypicalDiff(vectors, 2 * cells);
  const float grain = std::max(0.0f, typical - kBZ_MvCleanTypicalDiff);
  // The cap keeps the patch's sums far below 2^31 (24 x 24 pixels of at most 2 x 255^2).
  PatchMatch match{Rect{}, ouParams->width, gBZ.procInfo.hasSSE3, nullptr, nullptr,
                   std::clamp(SInt32(4 * typical), kBZ_MvSpeckDiffCap, 2 * 255 * 255 + 1)};
  BZ_OuParamsToRealFrameBounds(ouParams, &match.bounds);
  // Judged on the search's own results, so that a vector matched here suggests no other.
  std::vector<bool> found(2 * cells);
  for (size_t e = 0; e < 2 * cells; ++e) found[e] = IsFound(vectors[e]);
  struct Candidate {
    SInt32 h, v, votes;
  };
  std::vector<Candidate> candidates;
  for (SInt32 entry = 0; entry < 2; ++entry) {
    // Entry 0: the block of frame found in nextFrame; entry 1 the other way.
    match.frame = entry == 0 ? frame : nextFrame;
    match.nextFrame = entry == 0 ? nextFrame : frame;
    for (SInt32 r = 0; r < grid.numV; ++r)
      for (SInt32 c = 0; c < grid.numH; ++c) {
        const size_t at = 2 * (size_t(r) * size_t(grid.numH) + size_t(c)) + size_t(entry);
        BZ_OuMotionVec &lost = vectors[at];
        // Grain alone loses vectors that the review finds again by taking the grain off.
        if (found[at] || lost.minDiff == std::numeric_limits<float>::infinity() ||
            lost.minDiff - grain < kBZ_MvMaxFoundDiff)
          continue;
        // The whole offsets its surroundings found, the most common first, and no motion.
        candidates.clear();
        ForEachFoundAround(grid, found, r, c, entry, [&](size_t e) {
          const SInt32 h = RoundOffset(vectors[e].dx), v = RoundOffset(vectors[e].dy);
          auto same = std::find_if(candidates.begin(), candidates.end(),
                                   [&](const Candidate &x) { return x.h == h && x.v == v; });
          if (same != candidates.end())
            ++same->votes;
          else
            candidates.push_back({h, v, 1});
        });
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate &x, const Candidate &y) { return x.votes > y.votes; });
        if (std::none_of(candidates.begin(), candidates.end(),
                         [](const Candidate &x) { return x.h == 0 && x.v == 0; }))
          candidates.push_back({0, 0, 0});
        PatchMatch::Cost best;
        SInt32 bestH = 0, bestV = 0;
        auto tryOffset = [&](SInt32 h, SInt32 v) {
          if (std::abs(h) >= kBZ_MvMaxOffset || std::abs(v) >= kBZ_MvMaxOffset) return;
          const PatchMatch::Cost cost = match.At(r, c, v, h, grain);
          if (cost.capped < best.capped) {
            best = cost;
            bestH = h;
            bestV = v;
          }
        };
        for (const Candidate &x : candidates) tryOffset(x.h, x.v);
        if (!best.matches) continue;
        lost.dx = float(bestH);
        lost.dy = float(bestV);
        lost.minDiff = best.inlierMean;
        lost.interpolated = true;
      }
  }
}

void BZ_MvReviewPairVectors(const BZ_OuParams *ouParams, void *pairMv) {
  if (ouParams == nullptr || pairMv == nullptr) return;
  const Grid grid = LevelGrid(ouParams, kFinestBlockWidth);
  if (grid.numH == 0) return;
  auto *vectors = static_cast<BZ_OuMotionVec *>(pairMv);
  const size_t cells = size_t(grid.numH) * size_t(grid.numV);
  // Grain adds its own mean squared difference to every block's: the pair's typical difference, beyond what
  // clean footage leaves, is taken off every vector's, so that grain alone loses no vector.
  const float grain = PairTypicalDiff(vectors, 2 * cells) - kBZ_MvCleanTypicalDiff;
  if (grain > 0)
    for (size_t e = 0; e < 2 * cells; ++e)
      if (std::isfinite(vectors[e].minDiff)) vectors[e].minDiff = std::max(0.0f, vectors[e].minDiff - grain);
  // Judged on the search's own results, so that a filled vector fills no other.
  std::vector<bool> found(2 * cells);
  for (size_t e = 0; e < 2 * cells; ++e) found[e] = IsFound(vectors[e]);
  std::vector<float> dxs, dys, diffs;
  for (SInt32 entry = 0; entry < 2; ++entry)
    for (SInt32 r = 0; r < grid.numV; ++r)
      for (SInt32 c = 0; c < grid.numH; ++c) {
        BZ_OuMotionVec &lost = vectors[2 * (size_t(r) * size_t(grid.numH) + size_t(c)) + size_t(entry)];
        if (found[2 * (size_t(r) * size_t(grid.numH) + size_t(c)) + size_t(entry)] ||
            lost.minDiff == std::numeric_limits<float>::infinity())
          continue;
        dxs.clear();
        dys.clear();
        diffs.clear();
        ForEachFoundAround(grid, found, r, c, entry, [&](size_t e) {
          dxs.push_back(vectors[e].dx);
          dys.push_back(vectors[e].dy);
          diffs.push_back(vectors[e].minDiff);
        });
        if (dxs.size() < 6) continue;
        auto median = [](std::vector<float> v) {
          std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
          return v[v.size() / 2];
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

namespace {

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

// The walk of one pixel: forward and backward steps in turn until the two together took 2k or both ended.
// step(slot, entry, &h, &v) moves a position along the vectors of mv[slot]; visit(slot, h, v) sees where the
// pixel lies in each slot reached. Returns the slots reached as [*minIndex, *maxIndex).
template <class Step, class Visit>
[[gnu::always_inline]] inline void WalkChain(const ChainWalk &w, SInt32 h, SInt32 v, Step step, Visit visit,
                                             SInt32 *minIndex, SInt32 *maxIndex) {
  SInt32 fh = h, fv = v, bh = h, bv = v;
  SInt32 n = 0, p = 0;
  bool forwardOn = true, backwardOn = true;
  visit(w.centre, h, v);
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

// One direction of one pair's vectors as whole-pixel steps, two SInt16 (h, v) per cell, kNoStep where the
// vector is not found or could only leave the picture. A position h moves to trunc(h + d + 0.5) in StepAlong;
// for every landing place inside the picture (h + d + 0.5 >= left > 0) that is h + floor(d + 0.5), exactly
// (h + d is exact in double wherever d + 0.5 lies near a whole number), so the steps land where StepAlong's do.
constexpr SInt16 kNoStep = std::numeric_limits<SInt16>::min();

SInt16 WholeStep(float d) {
  const double r = std::floor(double(d) + 0.5);
  return r > -32768.0 && r < 32768.0 ? SInt16(r) : kNoStep;  // NaN fails both tests
}

void MakeStepTable(const Grid &grid, const BZ_OuMotionVec *mv, SInt32 entry, SInt16 *table) {
  const SInt32 cells = grid.numH * grid.numV;
  for (SInt32 c = 0; c < cells; ++c) {
    const BZ_OuMotionVec &vec = mv[2 * c + entry];
    SInt16 dh = kNoStep, dv = kNoStep;
    if (IsFound(vec)) {
      dh = WholeStep(vec.dx);
      dv = WholeStep(vec.dy);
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
struct StepTables {
  const BZ_MvChainSteps *steps;
  const SInt32 *cellOfH, *cellOfV;  // the steps' own, kept here where no store to a row can reach them
  SInt32 width, centre, numSteps, left, top, pictureWidth, pictureHeight;
  const SInt16 *forward[kBZ_OuNumWindowSlots], *backward[kBZ_OuNumWindowSlots];
  SInt32 numForward, numBackward;
};

StepTables TablesOf(const BZ_MvChainSteps &steps, SInt32 width, SInt32 minInBufferIndex, SInt32 maxInBufferIndex) {
  StepTables t{};
  t.steps = &steps;
  t.cellOfH = steps.cellOfH;
  t.cellOfV = steps.cellOfV;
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

// Steps the picture position (*x, *y) on by tables[n], tables[n + 1] ... while n < limit, visit(n + 1, x, y)
// seeing each landing; returns the steps taken in all. A step fails where the vector was not found or would
// leave the picture, as StepAlong's does, and the walk ends there (asked to go on, it fails the same way).
template <class Visit>
[[gnu::always_inline]] inline SInt32 StepOn(const StepTables &t, const SInt16 *const *tables, SInt32 n, SInt32 limit,
                                            SInt32 *px, SInt32 *py, Visit visit) {
  const SInt32 *cellOfH = t.cellOfH, *cellOfV = t.cellOfV;
  SInt32 x = *px, y = *py;
  for (; n < limit; ++n) {
    const SInt16 *d = tables[n] + 2 * (cellOfH[x] + cellOfV[y]);
    const SInt32 nx = x + d[0], ny = y + d[1];
    // kNoStep lands far outside any picture.
    if (UInt32(nx) >= UInt32(t.pictureWidth) || UInt32(ny) >= UInt32(t.pictureHeight)) break;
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
// visit(slot, x, y) sees the pixel's picture position in every slot reached but the centre; returns
// [*minIndex, *maxIndex).
template <class Visit>
[[gnu::always_inline]] inline void WalkByTables(const StepTables &t, SInt32 h, SInt32 v, Visit visit,
                                                SInt32 *minIndex, SInt32 *maxIndex) {
  SInt32 fx = h - t.left, fy = v - t.top, bx = fx, by = fy;
  // A position outside the picture (a padding pixel asked for) has no cell and no chain.
  if (UInt32(fx) >= UInt32(t.pictureWidth) || UInt32(fy) >= UInt32(t.pictureHeight)) {
    *minIndex = t.centre;
    *maxIndex = t.centre + 1;
    return;
  }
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

void BZ_GetAlignedPixelIndexes(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                               SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                               SInt32 *indexes) {
  if (mv == nullptr || minIndex == nullptr || maxIndex == nullptr || indexes == nullptr) return;
  if (const BZ_MvChainSteps *steps = StepsWithGrid(ouParams, mv); steps != nullptr) {
    const StepTables t = TablesOf(*steps, ouParams->width, minInBufferIndex, maxInBufferIndex);
    const SInt32 origin = steps->bounds.top * t.width + steps->bounds.left;
    indexes[t.centre] = pixelIndex;
    WalkByTables(
        t, pixelIndex % t.width, pixelIndex / t.width,
        [&](SInt32 slot, SInt32 x, SInt32 y) { indexes[slot] = origin + y * t.width + x; }, minIndex, maxIndex);
    return;
  }
  ChainWalk w;
  if (!MakeChainWalk(ouParams, minInBufferIndex, maxInBufferIndex, &w)) return;
  const SInt32 width = w.width;
  auto visit = [&](SInt32 slot, SInt32 h, SInt32 v) { indexes[slot] = width * v + h; };
  WalkChain(
      w, pixelIndex % width, pixelIndex / width,
      [&](SInt32 slot, SInt32 entry, SInt32 *h, SInt32 *v) { return StepAlong(w.grid, w.bounds, mv[slot], entry, h, v); },
      visit, minIndex, maxIndex);
}

const BZ_MvChainSteps *BZ_MvChainStepsOf(const BZ_OuParams *ouParams, void *const *mv) {
  return mv != nullptr ? StepsWithGrid(ouParams, mv) : nullptr;
}

void BZ_MvGetRowRanges(const BZ_MvChainSteps *steps, SInt32 width, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                       UInt8 *const *frames, SInt32 v, SInt32 firstH, SInt32 endH, UInt8 *__restrict minIndex,
                       UInt8 *__restrict maxIndex, UInt8 *__restrict lowest, UInt8 *__restrict highest) {
  if (steps == nullptr || steps->cellOfH == nullptr || width <= 0 || frames == nullptr) return;
  const StepTables t = TablesOf(*steps, width, minInBufferIndex, maxInBufferIndex);
  // The luminance byte of each slot's picture position (0, 0) (NULL: nothing read there).
  const size_t origin = size_t(steps->bounds.top) * size_t(width) + size_t(steps->bounds.left);
  const UInt8 *luma[kBZ_OuNumWindowSlots] = {};
  bool everyFrame = true;
  for (SInt32 s = t.centre - t.numBackward; s <= t.centre + t.numForward; ++s) {
    if (s == t.centre) continue;
    if (frames[s] != nullptr)
      luma[s] = frames[s] + 2 * origin + 1;
    else
      everyFrame = false;
  }
  auto row = [&](auto hasFrame) {
    for (SInt32 h = firstH; h < endH; ++h) {
      UInt8 small = 255, large = 0;
      SInt32 lo = 0, hi = 0;
      WalkByTables(
          t, h, v,
          [&](SInt32 slot, SInt32 x, SInt32 y) {
            if (hasFrame(slot)) {
              const UInt8 l = luma[slot][2 * (size_t(y) * size_t(width) + size_t(x))];
              small = std::min(small, l);
              large = std::max(large, l);
            }
          },
          &lo, &hi);
      const size_t i = size_t(h - firstH);
      minIndex[i] = UInt8(lo);
      maxIndex[i] = UInt8(hi);
      lowest[i] = small;
      highest[i] = large;
    }
  };
  // Every slot a chain can reach normally has its frame: the test is left out then.
  if (everyFrame)
    row([](SInt32) { return true; });
  else
    row([&](SInt32 slot) { return luma[slot] != nullptr; });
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
    WalkChain(w, h, v, step, [&](SInt32 slot, SInt32 ph, SInt32 pv) { chain.indexes[slot] = w.width * pv + ph; },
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
  // Every pixel reads the same cells of the same 4k arrays: their steps are made whole once, into tables of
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

void BZ_MvMakePairSteps(const BZ_OuParams *ouParams, const void *pairMv, SInt16 *pairSteps) {
  if (ouParams == nullptr || pairMv == nullptr || pairSteps == nullptr) return;
  const Grid &grid = GeometryOf(ouParams).grid;
  const size_t cells = size_t(grid.numH) * size_t(grid.numV);
  const auto *vectors = static_cast<const BZ_OuMotionVec *>(pairMv);
  MakeStepTable(grid, vectors, 0, pairSteps);
  MakeStepTable(grid, vectors, 1, pairSteps + 2 * cells);
}

OSStatus BZ_MvMakeChainStepsFromPairs(const BZ_OuParams *ouParams, void *const *mv, const SInt16 *const *pairSteps,
                                      BZ_MvChainSteps *steps) {
  if (steps == nullptr) return paramErr;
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
  if (tActiveSteps == steps) tActiveSteps = nullptr;
  delete[] steps->steps;
  delete[] steps->cellOfH;
  *steps = BZ_MvChainSteps{};
}

const BZ_MvChainSteps *BZ_MvUseChainSteps(const BZ_MvChainSteps *steps) {
  const BZ_MvChainSteps *before = tActiveSteps;
  tActiveSteps = steps;
  return before;
}
