// Block differences of the motion search: a block of one frame against its displaced copy in the other, and
// a patch's capped differences for the rematch. Kernels come as a scalar version, an SSE one (...Acc,
// motion_block_diff_sse.cpp) and a dispatcher (...Uni); the grid, quad-row, sub-pixel and patch kernels have an
// AVX2 tier (motion_block_diff_avx2.cpp).
#pragma once

#include "platform/core/mac_types.h"

#include <cstddef>

// Where a block and its displaced copy lie: the block's origin (posH, posV) in the first frame, the copy's
// (nextPosH, nextPosV), the rows [minI, maxI) and columns [minJ, maxJ) of the block whose copy lies in the
// picture, and the cost of the rest (800 per pixel). Shared by both versions of the block difference.
struct BZ_MvBlockCut {
  SInt32 posH, posV, nextPosH, nextPosV;
  SInt32 minI, maxI, minJ, maxJ;
  SInt32 missingCost;
};
void BZ_MvGetBlockCut(const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h, SInt32 offsetV,
                      SInt32 offsetH, BZ_MvBlockCut *cut);
// The block's origin along one axis of the picture [start, end) (posH or posV of BZ_MvGetBlockCut): blocks
// lie half a block apart, the last ones against the far edge.
static inline SInt32 BZ_MvBlockPos(SInt32 start, SInt32 end, SInt32 blockWidth, SInt32 index) {
  const SInt32 pos = start + (blockWidth / 2) * index;
  return pos < end - blockWidth ? pos : end - blockWidth;
}

// The squared luma and chroma difference of block pixel j of a row (a: the block's row, b: its copy's row,
// both at column 0 of the block). Chroma is compared component with component: in '2vuy' a pixel carries Cb
// at even and Cr at odd columns, so under an odd horizontal offset (oddH) the copy's own pixel holds the
// other component, and the block's chroma is compared with the mean of the copy's two neighbours, which
// carry its own (rounded up, as PAVGB does). That reads one pixel either side of the copy: at the picture's
// edges its padding.
static inline SInt32 BZ_MvPixelDiffSq(const UInt8 *a, const UInt8 *b, SInt32 j, bool oddH) {
  const SInt32 diffY = SInt32(a[2 * j + 1]) - SInt32(b[2 * j + 1]);
  const SInt32 other = oddH ? (SInt32(b[2 * j - 2]) + SInt32(b[2 * j + 2]) + 1) >> 1 : SInt32(b[2 * j]);
  const SInt32 diffC = SInt32(a[2 * j]) - other;
  return diffY * diffY + diffC * diffC;
}

// Sum of squared luma and chroma differences (BZ_MvPixelDiffSq) between the block (v, h) of blockWidth
// pixels in frame and the block displaced by (offsetV, offsetH) in nextFrame; the displaced block is cut to
// frameBounds and every pixel cut off costs 800. width: the padded buffer's width in pixels. The block
// itself must lie in the picture (a picture at least blockWidth wide and high).
SInt32 BZ_MvGetBlockDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                           SInt32 offsetV, SInt32 offsetH, const UInt8 *frame, const UInt8 *nextFrame);
// The same eight pixels at a time (SSE, 16-bit differences); a row's tail is summed in its own loop.
SInt32 BZ_MvGetBlockDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                              SInt32 offsetV, SInt32 offsetH, const UInt8 *frame, const UInt8 *nextFrame);
// The SSE version when hasSSE3, else the scalar one.
SInt32 BZ_MvGetBlockDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                              SInt32 h, SInt32 offsetV, SInt32 offsetH, const UInt8 *frame,
                              const UInt8 *nextFrame);

// Sub-pixel offsets are counted in sixteenths of a pixel.
inline constexpr SInt32 kBZ_MvSubPixelSteps = 16;
// Whether the 8 x 8 block (v, h) displaced by (offsetV, offsetH) whole pixels, with one row more below and a
// pixel more to its left and two to its right, lies in frameBounds: where BZ_MvGetSubBlockDiffSq may read.
// The block itself must lie in the picture (one at least 8 pixels wide and high).
bool BZ_MvSubBlockFits(const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV, SInt32 offsetH);
// The squared luma and chroma difference of the 8 x 8 block (v, h) of frame against its copy in nextFrame
// displaced by (offsetV + fracV / 16, offsetH + fracH / 16) pixels (fracV and fracH from 0 to 15): a pan moves
// the picture by parts of a pixel, and a block of fine detail matches no whole displacement. The copy is taken
// between the pixels around each place: luma as ((a (16 - fracH) + b fracH) (16 - fracV) + (c (16 - fracH) +
// d fracH) fracV + 128) >> 8 (a, b of the upper row, c, d of the lower); chroma of the block pixel's own
// component between the two nearest samples of it along the row (two pixels apart in '2vuy'), ((e (32 - w) +
// f w + 1) >> 1) on each row with w = fracH under an even whole offset and 16 + fracH under an odd one, and then
// down as luma is. At no part it is BZ_MvGetBlockDiffSq at (offsetV, offsetH). The copy must fit
// (BZ_MvSubBlockFits). width: the padded buffer's width in pixels.
SInt32 BZ_MvGetSubBlockDiffSq(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                              SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame, const UInt8 *nextFrame);
// Where the SIMD tiers of BZ_MvGetSubBlockDiffSq start: the block's first row in frame (a) and its whole-pixel
// copy's in nextFrame (c), and the chroma weight w with the samples around each pixel's own component, from
// chromaFrom to chromaTo bytes off its place (two pixels apart, one either side under an odd offset).
struct BZ_MvSubBlockStart {
  const UInt8 *a, *c;
  ptrdiff_t rowBytes, chromaFrom, chromaTo;
  bool oddH;
  SInt32 w;
};
static inline BZ_MvSubBlockStart BZ_MvGetSubBlockStart(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h,
                                                       SInt32 offsetV, SInt32 offsetH, SInt32 fracH, const UInt8 *frame,
                                                       const UInt8 *nextFrame) {
  const Rect &b = *frameBounds;
  const SInt32 posH = BZ_MvBlockPos(b.left, b.right, 8, h), posV = BZ_MvBlockPos(b.top, b.bottom, 8, v);
  const bool oddH = (offsetH & 1) != 0;
  return {frame + 2 * (ptrdiff_t(posV) * width + posH),
          nextFrame + 2 * (ptrdiff_t(posV + offsetV) * width + posH + offsetH),
          2 * ptrdiff_t(width),
          oddH ? -2 : 0,
          oddH ? 2 : 4,
          oddH,
          oddH ? 16 + fracH : fracH};
}
// The same a row (eight pixels) at a time, with the same roundings.
SInt32 BZ_MvGetSubBlockDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                                 SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                 const UInt8 *nextFrame);
// The AVX2 tier: two rows at a time.
SInt32 BZ_MvGetSubBlockDiffSqAvx2(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                                  SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                  const UInt8 *nextFrame);
SInt32 BZ_MvGetSubBlockDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h,
                                 SInt32 offsetV, SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                 const UInt8 *nextFrame);

// The block differences of the block (v, h) displaced by every offset of an n x n grid: (offsetV0 + i step,
// offsetH0 + j step) into diffs[n i + j], each what BZ_MvGetBlockDiffSq gives. The search asks for whole grids
// of one block, so the SSE version reads the block's own pixels once and skips the cutting for copies that
// lie wholly in the picture.
void BZ_MvGetGridDiffSq(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                        SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                        const UInt8 *nextFrame, SInt32 *diffs);
void BZ_MvGetGridDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                           SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                           const UInt8 *nextFrame, SInt32 *diffs);
// The AVX2 tier of the SSE version, taken by the dispatcher at the AVX2 processor tier.
void BZ_MvGetGridDiffSqAvx2(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                            SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                            const UInt8 *nextFrame, SInt32 *diffs);
void BZ_MvGetGridDiffSqUni(Boolean hasSSE3, SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v,
                           SInt32 h, SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                           const UInt8 *nextFrame, SInt32 *diffs);

// The block differences of 4 x 4 pixel quads along a row: sums[q] = BZ_MvPixelDiffSq summed over pixels
// 4q..4q + 3 of the four rows starting at a (the block's frame) and b (the copy in the next frame), rows
// rowBytes apart, for q < numQuads; oddH as for BZ_MvPixelDiffSq. An 8 x 8 block on the quad grid is the sum
// of its four quads, and each quad serves four blocks: the search sums a whole row of blocks this way.
void BZ_MvGetQuadRowDiffSq(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                           SInt32 *sums);
void BZ_MvGetQuadRowDiffSqAcc(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                              SInt32 *sums);
void BZ_MvGetQuadRowDiffSqAvx2(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                               SInt32 *sums);
void BZ_MvGetQuadRowDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes,
                              SInt32 numQuads, bool oddH, SInt32 *sums);

// The blocks of a row from its two rows of quads: blocks[j] = upper[j] + upper[j + 1] + lower[j] +
// lower[j + 1] for j < numBlocks (the quad rows hold numBlocks + 1 quads).
void BZ_MvAddQuadsToBlocks(const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks, SInt32 *blocks);
void BZ_MvAddQuadsToBlocksAcc(const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks, SInt32 *blocks);
void BZ_MvAddQuadsToBlocksUni(Boolean hasSSE3, const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks,
                              SInt32 *blocks);

// A patch of rows x cols pixels against its copy (a: the patch's first row, b: its copy's, rows rowBytes apart
// in both; BZ_MvPixelDiffSq, which reads one pixel either side of the copy under an odd offset) with each
// pixel's difference d capped: sums[0] += min(d, cap), and for the pixels with d < cap (the inliers)
// sums[1] += d and sums[2] += 1. cap at most 2 x 255^2 + 1 and the patch's sums below 2^31 (rows times cols
// times cap). The rematch asks for whole patches of a few dozen pixels a side: one call a patch keeps the
// dispatch and the sums' gathering out of its rows.
void BZ_MvCappedPatchDiffSq(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols, bool oddH,
                            SInt32 cap, SInt32 *sums);
void BZ_MvCappedPatchDiffSqAcc(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols,
                               bool oddH, SInt32 cap, SInt32 *sums);
// The AVX2 tier: sixteen pixels at a time as bytes, a group of eight and the tail as the SSE version does.
void BZ_MvCappedPatchDiffSqAvx2(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols,
                                bool oddH, SInt32 cap, SInt32 *sums);
void BZ_MvCappedPatchDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows,
                               SInt32 cols, bool oddH, SInt32 cap, SInt32 *sums);
