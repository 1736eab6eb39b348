// Block differences of the motion search: the scalar kernels and the dispatchers.
#include "outliers/motion_block_diff.h"

#include "outliers/motion_cells.h"
#include "outliers/motion_vectors.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cstddef>

using mv_detail::kFinestBlockWidth;

namespace {

// The block's rows (columns) [*first, *last) whose displaced copy, starting at nextPos, lies in [lo, hi); a
// copy wholly outside leaves an empty range.
void CutToPicture(SInt32 nextPos, SInt32 lo, SInt32 hi, SInt32 blockWidth, SInt32 *first, SInt32 *last) {
  *first = 0;
  *last = blockWidth;
  // A copy starting above or left of the picture loses its first lo - nextPos rows or columns (lo
  // 0, nextPos -3, width 8: [3, 8)). One running past the far edge keeps only hi - nextPos of them
  // (hi 100, nextPos 97: [0, 3)).
  if (nextPos < lo)
    *first = lo - nextPos;
  else if (nextPos > hi - blockWidth)
    *last = hi - nextPos;
  // A copy wholly outside leaves first above last (nextPos -10, width 8: first 10, last 8).
  // Pulling first down to last makes the range empty, so the kept area in missingCost is 0 and
  // never a negative width times another negative width.
  if (*first > *last) *first = *last;
}

}  // namespace

// Places block (v, h) and its copy, then cuts the copy's rows against top and bottom and its
// columns against left and right.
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
  // Every block pixel whose copy falls outside costs kBZ_MvMissingPixelCost. With width 8 and the
  // copy three rows above the top, rows [3, 8) and columns [0, 8) keep 40 pixels, and the other 24
  // are charged.
  c.missingCost = (blockWidth * blockWidth - (c.maxI - c.minI) * (c.maxJ - c.minJ)) * kBZ_MvMissingPixelCost;
  *cut = c;
}

SInt32 BZ_MvGetBlockDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                           SInt32 offsetV, SInt32 offsetH, const UInt8 *frame, const UInt8 *nextFrame) {
  BZ_MvBlockCut cut;
  BZ_MvGetBlockCut(frameBounds, blockWidth, v, h, offsetV, offsetH, &cut);
  SInt32 sum = 0;
  // In '2vuy' a pixel's chroma component follows its column's parity, so only an odd horizontal
  // offset puts the other component under the copy's pixel; & 1 gives 1 for negative odd offsets
  // too.
  const bool oddH = (offsetH & 1) != 0;
  for (SInt32 i = cut.minI; i < cut.maxI; ++i) {
    // Both row pointers start at column 0 of the block and its copy, not at minJ, since
    // BZ_MvPixelDiffSq indexes pixel j from there.
    const UInt8 *a = frame + 2 * (ptrdiff_t(cut.posV + i) * width + cut.posH);
    const UInt8 *b = nextFrame + 2 * (ptrdiff_t(cut.nextPosV + i) * width + cut.nextPosH);
    for (SInt32 j = cut.minJ; j < cut.maxJ; ++j) sum += BZ_MvPixelDiffSq(a, b, j, oddH);
  }
  // Without the missing cost, a copy partly outside would sum fewer pixels and score lower than
  // one wholly inside.
  return sum + cut.missingCost;
}

SInt32 BZ_MvGetBlockDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                              SInt32 h, SInt32 offsetV, SInt32 offsetH, const UInt8 *frame,
                              const UInt8 *nextFrame) {
  // Without SSE3 the scalar tier is asked for; otherwise the finest blocks ask for AVX2 and other
  // widths for SSE. PL_DispatchTier may return another tier, and the branches below follow what it
  // returns.
  const PL_ProcessorTier tier = PL_DispatchTier(
      !hasSSE3 ? kPL_ScalarTier : blockWidth == kFinestBlockWidth ? kPL_AVX2Tier : kPL_SSETier);
  if (tier == kPL_AVX2Tier) {
    // The finest blocks, which the search asks for one at a time too, as a grid of one offset.
    SInt32 diff;
    // The grid kernel with n = 1 and step 1 writes the single difference into diff.
    BZ_MvGetGridDiffSqAvx2(width, frameBounds, blockWidth, v, h, offsetV, offsetH, 1, 1, frame, nextFrame, &diff);
    return diff;
  }
  if (tier == kPL_SSETier)
    return BZ_MvGetBlockDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV, offsetH, frame, nextFrame);
  return BZ_MvGetBlockDiffSq(width, frameBounds, blockWidth, v, h, offsetV, offsetH, frame, nextFrame);
}

// The copy's box as BZ_MvGetSubBlockDiffSq reads it. Luma reads pixel j + 1 and row i + 1.
// Even-offset chroma reads pixel j + 2, up to pixel 9 of the copy. Odd-offset chroma starts at
// pixel j - 1.
bool BZ_MvSubBlockFits(const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV, SInt32 offsetH) {
  const Rect &b = *frameBounds;
  const SInt32 nextPosH = BZ_MvBlockPos(b.left, b.right, kFinestBlockWidth, h) + offsetH;
  const SInt32 nextPosV = BZ_MvBlockPos(b.top, b.bottom, kFinestBlockWidth, v) + offsetV;
  return nextPosH - 1 >= b.left && nextPosH + kFinestBlockWidth + 2 <= b.right && nextPosV >= b.top &&
         nextPosV + kFinestBlockWidth + 1 <= b.bottom;
}

SInt32 BZ_MvGetSubBlockDiffSq(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                              SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame, const UInt8 *nextFrame) {
  const Rect &b = *frameBounds;
  const SInt32 posH = BZ_MvBlockPos(b.left, b.right, kFinestBlockWidth, h);
  const SInt32 posV = BZ_MvBlockPos(b.top, b.bottom, kFinestBlockWidth, v);
  // The block pixel's own chroma component lies at the copy's even columns under an even offset, else one
  // pixel either side; the place is w thirty-seconds of the way from the first such sample to the next.
  const bool oddH = (offsetH & 1) != 0;
  // Under an odd offset, the samples of the block pixel's own component lie at j - 1 and j + 1,
  // and the place is 16 + fracH thirty-seconds past j - 1. Under an even offset they lie at j and
  // j + 2, at fracH thirty-seconds.
  const SInt32 firstC = oddH ? -1 : 0, w = oddH ? 16 + fracH : fracH;
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  SInt32 sum = 0;
  for (SInt32 i = 0; i < kFinestBlockWidth; ++i) {
    const UInt8 *a = frame + 2 * (ptrdiff_t(posV + i) * width + posH);
    const UInt8 *c = nextFrame + 2 * (ptrdiff_t(posV + offsetV + i) * width + posH + offsetH);
    for (SInt32 j = 0; j < kFinestBlockWidth; ++j) {
      auto luma = [&](ptrdiff_t row) { return c[row + 2 * j + 1] * (16 - fracH) + c[row + 2 * j + 3] * fracH; };
      auto chroma = [&](ptrdiff_t row) {
        // Weights summing to 32, halved with rounding, leave chroma at sixteen times scale like
        // the luma row. So one vertical step serves both: with fracH 0, even offset and fracV 0, a
        // sample e gives 16e, then (256e + 128) >> 8 = e.
        return (c[row + 2 * (j + firstC)] * (32 - w) + c[row + 2 * (j + firstC + 2)] * w + 1) >> 1;
      };
      // c[row + 2j + 1] and c[row + 2j + 3] are the luma of copy pixels j and j + 1.
      const SInt32 diffY = SInt32(a[2 * j + 1]) - ((luma(0) * (16 - fracV) + luma(rowBytes) * fracV + 128) >> 8);
      const SInt32 diffC = SInt32(a[2 * j]) - ((chroma(0) * (16 - fracV) + chroma(rowBytes) * fracV + 128) >> 8);
      sum += diffY * diffY + diffC * diffC;
    }
  }
  // No missing cost is added: BZ_MvSubBlockFits must already hold, so every read lies in the
  // picture.
  return sum;
}

// AVX2 is asked for when SSE3 is present, and the returned tier is followed, down to SSE or
// scalar.
SInt32 BZ_MvGetSubBlockDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h,
                                 SInt32 offsetV, SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                 const UInt8 *nextFrame) {
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    return BZ_MvGetSubBlockDiffSqAvx2(width, frameBounds, v, h, offsetV, offsetH, fracV, fracH, frame, nextFrame);
  if (tier == kPL_SSETier)
    return BZ_MvGetSubBlockDiffSqAcc(width, frameBounds, v, h, offsetV, offsetH, fracV, fracH, frame, nextFrame);
  return BZ_MvGetSubBlockDiffSq(width, frameBounds, v, h, offsetV, offsetH, fracV, fracH, frame, nextFrame);
}

void BZ_MvGetGridDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                        SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                        const UInt8 *nextFrame, SInt32 *diffs) {
  // Row i of diffs holds vertical offset offsetV0 + i step (n 3, step 2: +0, +2, +4); n 0 writes
  // nothing.
  for (SInt32 i = 0; i < n; ++i)
    for (SInt32 j = 0; j < n; ++j)
      diffs[n * i + j] = BZ_MvGetBlockDiffSq(width, frameBounds, blockWidth, v, h, offsetV0 + i * step,
                                             offsetH0 + j * step, frame, nextFrame);
}

void BZ_MvGetGridDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                           SInt32 h, SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                           const UInt8 *nextFrame, SInt32 *diffs) {
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    BZ_MvGetGridDiffSqAvx2(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame,
                           diffs);
  else if (tier == kPL_SSETier)
    BZ_MvGetGridDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame,
                          diffs);
  else
    BZ_MvGetGridDiffSq(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame, diffs);
}

// a and b point at column 0 of quad 0, so quad q covers pixels 4q to 4q + 3 of the four rows
// (sums[1]: pixels 4 to 7).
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
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    BZ_MvGetQuadRowDiffSqAvx2(a, b, rowBytes, numQuads, oddH, sums);
  else if (tier == kPL_SSETier)
    BZ_MvGetQuadRowDiffSqAcc(a, b, rowBytes, numQuads, oddH, sums);
  else
    BZ_MvGetQuadRowDiffSq(a, b, rowBytes, numQuads, oddH, sums);
}

// Block j takes quads j and j + 1 of both quad rows, so each quad row needs numBlocks + 1 entries.
void BZ_MvAddQuadsToBlocks(const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks, SInt32 *blocks) {
  for (SInt32 j = 0; j < numBlocks; ++j) blocks[j] = upper[j] + upper[j + 1] + lower[j] + lower[j + 1];
}

void BZ_MvAddQuadsToBlocksUni(Boolean hasSSE3, const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks,
                              SInt32 *blocks) {
  // This kernel has only the SSE and scalar tiers.
  if (PL_DispatchSSE(hasSSE3))
    BZ_MvAddQuadsToBlocksAcc(upper, lower, numBlocks, blocks);
  else
    BZ_MvAddQuadsToBlocks(upper, lower, numBlocks, blocks);
}

// The sums are added to, never cleared, so the caller starts sums[0..2] at zero or carries them
// over from other patches.
void BZ_MvCappedPatchDiffSq(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols, bool oddH,
                            SInt32 cap, SInt32 *sums) {
  for (SInt32 i = 0; i < rows; ++i, a += rowBytes, b += rowBytes)
    for (SInt32 j = 0; j < cols; ++j) {
      const SInt32 d = BZ_MvPixelDiffSq(a, b, j, oddH);
      sums[0] += std::min(d, cap);
      // A pixel with d equal to cap adds cap to sums[0] but counts as no inlier. With cap 100, d
      // 150 adds 100 to sums[0] only, and d 40 adds 40 to sums[0] and sums[1] and 1 to sums[2].
      if (d < cap) {
        sums[1] += d;
        ++sums[2];
      }
    }
}

void BZ_MvCappedPatchDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows,
                               SInt32 cols, bool oddH, SInt32 cap, SInt32 *sums) {
  // Same dispatch as the other kernels: AVX2 asked for under SSE3, with the tier that comes back
  // deciding.
  const PL_ProcessorTier tier = PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier);
  if (tier == kPL_AVX2Tier)
    BZ_MvCappedPatchDiffSqAvx2(a, b, rowBytes, rows, cols, oddH, cap, sums);
  else if (tier == kPL_SSETier)
    BZ_MvCappedPatchDiffSqAcc(a, b, rowBytes, rows, cols, oddH, cap, sums);
  else
    BZ_MvCappedPatchDiffSq(a, b, rowBytes, rows, cols, oddH, cap, sums);
}
