// Motion between consecutive frames of the outlier window, and the gradient objects the worker keeps with
// each frame.
//
// Vectors: a hierarchical block search (blocks of 64, 32, 16 and 8 pixels on '2vuy' luma and chroma) gives
// one vector per 4-pixel cell of the picture for each frame pair, refined to sub-pixel precision by a
// quadratic surface fitted over a 5 x 5 grid of block differences. A pixel is then followed from the
// centre frame through the window along those vectors (aligned pixel indexes, motion chains).
// The vectors of the pair (b, b + 1) live in the window's array mv[b]: entry 2c the forward vector of cell c
// (the block of frame b found in frame b + 1), entry 2c + 1 the backward vector (the block of frame b + 1
// found in frame b).
//
// Plain functions on the caller's thread. The base coefficients are written once (BZ_MvGetCoeffs) before any
// worker runs and only read afterwards; a vector array is written by one job at a time.
#pragma once

#include "outliers/outlier_params.h"
#include "outliers/regions.h"
#include "outliers/skeletons.h"
#include "platform/core/mac_types.h"

#include <cstddef>

struct BZ_OuParams;

enum : SInt32 {
  kBZ_MinLargeObjectSize = 100,  // objects smaller than this get no skeleton
  kBZ_MaxNumLargeObjects = 50,   // at most this many per frame do
};

struct BZ_MvObject {
  RG_Region rgn;
  SK_Skeleton skeleton;
  SInt32 numClosures;
  SK_Closure *closures;  // owned: numClosures entries (GL_DisposePtr)
};

struct BZ_MvObjectLE {
  BZ_MvObjectLE *next;
  SInt32 number;
  BZ_MvObject mvObj;
};

// 1 when the first element's region size is larger, -1 when smaller, 0 when equal.
SInt32 BZ_MvObjComparatorBySize(const void *x, const void *y);
// Computes every object's region size from the flag plane, sorts the list largest first (equal sizes keep their
// order) and counts the leading objects of size 100 or more, at most 50, into *numLargeObjects.
void BZ_SortObjectsBySize(const UInt16 *data, BZ_MvObjectLE **objList, SInt32 *numLargeObjects);
// Frees every object's region, skeleton and closures, and the list; *objList ends NULL.
void BZ_MvDisposeMvObjList(BZ_MvObjectLE **objList);

// ---- Motion vectors ----

struct BZ_OuMotionVec {
  float coeffs[6];  // the fitted surface a0 + a1 x + a2 y + a3 x^2 + a4 x y + a5 y^2 of the last search scale
  float dx, dy;     // where the block's content lies in the other frame, relative to the block, in pixels
  float minDiff;    // mean squared difference per block pixel at (dx, dy); not found unless below 100
  Boolean assigned, interpolated, accepted;
};

// A vector counts as found only below this mean squared difference per pixel (+infinity: marked not found).
inline constexpr float kBZ_MvMaxFoundDiff = 100.0f;

enum : UInt16 {
  kBZ_OuInMvChainFlag = 0x2000,  // flag-plane bit: the pixel's motion chain reaches 2 x numConstPix steps
};

enum : SInt32 {
  kBZ_MvNumGridSamples = 25,  // the 5 x 5 grid of block differences around a search centre
  kBZ_MvNumCoeffs = 6,
  kBZ_MvMaxOffset = 16,      // the search grid stays within +-16 pixels; results of 16 or more are dropped
  kBZ_MvMissingPixelCost = 800,  // squared difference charged per block pixel outside the picture
  kBZ_MvNumLevels = 4,       // block widths 64, 32, 16 and 8
};

// Columns (rows) of a level's vector grid over inSize picture pixels: blocks of blockWidth at a step of
// blockWidth / 2, one fewer when inSize is a multiple of the step. 0 when the picture is narrower than the
// block (such a level is not searched) or for a blockWidth below 2.
SInt32 BZ_MvNumVectors(SInt32 inSize, SInt32 blockWidth);
// Bytes of one frame pair's vector array (two vectors per cell of the finest grid, as allocated for
// (inWidth / 4) x (inHeight / 4) cells) and of a worker's scratch array (one vector per cell of the
// 8-pixel grid). 0 when there is no cell.
size_t BZ_MvArraySize(SInt32 inWidth, SInt32 inHeight);
size_t BZ_MvScratchSize(SInt32 inWidth, SInt32 inHeight);

// Matching gradient objects across frames: does nothing.
void BZ_MvMatchObjects(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, BZ_MvObjectLE *const *gradObjList,
                       void *const *mv);

// Least-squares quadratic surface through 25 values on the 5 x 5 grid (sample i at x = i mod 5, y = i / 5),
// by SVD with singular values below 1e-5 of the largest dropped. The decomposition's error, a unset.
OSStatus BZ_MvFitPolyLS(const float *values, float *a);
// Row i = the surface of the unit sample e_i, so that any 25 values v give c_j = sum_i v_i x coeffs[i][j].
// The first error of the fits.
OSStatus BZ_MvGetCoeffs(float (*baseCoeffs)[6]);

// Marks every entry of one frame pair's array (the whole allocation of BZ_MvArraySize) not found.
void BZ_SetMvNotFound(const BZ_OuParams *ouParams, void *mv);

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
inline SInt32 BZ_MvBlockPos(SInt32 start, SInt32 end, SInt32 blockWidth, SInt32 index) {
  const SInt32 pos = start + (blockWidth / 2) * index;
  return pos < end - blockWidth ? pos : end - blockWidth;
}

// The squared luma and chroma difference of block pixel j of a row (a: the block's row, b: its copy's row,
// both at column 0 of the block). Chroma is compared component with component: in '2vuy' a pixel carries Cb
// at even and Cr at odd columns, so under an odd horizontal offset (oddH) the copy's own pixel holds the
// other component, and the block's chroma is compared with the mean of the copy's two neighbours, which
// carry its own (rounded up, as PAVGB does). That reads one pixel either side of the copy: at the picture's
// edges its padding.
inline SInt32 BZ_MvPixelDiffSq(const UInt8 *a, const UInt8 *b, SInt32 j, bool oddH) {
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
// The AVX2 tier of the SSE version, taken by the dispatcher where GL_IsAVX2Present.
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

// One row of cols pixels of a patch against its copy (a: the row, b: the copy's row; BZ_MvPixelDiffSq, which
// reads one pixel either side of the copy under an odd offset) with each pixel's difference d capped:
// sums[0] += min(d, cap), and for the pixels with d < cap (the inliers) sums[1] += d and sums[2] += 1.
// cap at most 2 x 255^2 + 1 and a patch's sums below 2^31 (the caller's rows times cols times cap).
void BZ_MvCappedRowDiffSq(const UInt8 *a, const UInt8 *b, SInt32 cols, bool oddH, SInt32 cap, SInt32 *sums);
void BZ_MvCappedRowDiffSqAcc(const UInt8 *a, const UInt8 *b, SInt32 cols, bool oddH, SInt32 cap, SInt32 *sums);
void BZ_MvCappedRowDiffSqUni(Boolean hasSSE3, const UInt8 *a, const UInt8 *b, SInt32 cols, bool oddH, SInt32 cap,
                             SInt32 *sums);

// The stationary point of the surface c (xMin, yMin in grid units); nothing written when neither c3 nor c5
// exceeds 0.0001.
void BZ_MvFindTrueMin(const float *c, float *xMin, float *yMin);
// One-dimensional minimum: writes nothing and returns 0.
SInt32 BZ_MvFind1DMin(const float *c, float *xMin);
// The surface's six coefficients of the 25 grid samples: c[j] = sum over i of samples[i] x baseCoeffs[i][j],
// each sum taken in sample order. The SSE and AVX2 versions run the six sums side by side, with the same
// roundings.
void BZ_MvSurfaceCoeffs(const float (*baseCoeffs)[6], const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsAcc(const float (*baseCoeffs)[6], const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsAvx2(const float (*baseCoeffs)[6], const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsUni(Boolean hasSSE3, const float (*baseCoeffs)[6], const SInt32 *samples, float *c);
// Sets the vector's coeffs, dx and dy from the 25 block differences of a grid centred on (offsetH, offsetV)
// with the given scale. A flat surface whose curvature exceeds 1 in x or y (no single stationary point)
// takes the grid sample of smallest difference; other degenerate surfaces take grid position (0, 0). A
// result of 16 pixels or more in either axis becomes the zero vector.
void BZ_FindBestMv(SInt32 offsetH, SInt32 offsetV, SInt32 scale, const float (*baseCoeffs)[6],
                   const SInt32 *blockDiffs, BZ_OuMotionVec *vector);
// One block's vector from frame to nextFrame at scales 8, 4, 2 and 1 (fewer when a scale finds no
// improvement or the match is already good); *vector holds the guess on entry and the result on exit.
void BZ_FindMotionVector(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], SInt32 blockWidth, SInt32 v,
                         SInt32 h, const UInt8 *frame, const UInt8 *nextFrame, BZ_OuMotionVec *vector);
// The guess for block (i, j) of a coarse level from the earlier pair's array: the mean of the backward
// vectors at the cells that its forward vectors point to, or the zero vector when they spread by more than 4
// pixels. Cells outside the finest grid add nothing.
void BZ_GetAvgPrevMv(SInt32 numVectorsH3, SInt32 numVectorsV3, SInt32 i, SInt32 j, SInt32 scale,
                     const BZ_OuMotionVec *prevMv, BZ_OuMotionVec *guess);
// The vectors between the two newest window frames 4k - 1 and 4k (k = numConstPix) into mv[4k - 1]: a
// backward search (all four levels, the coarser ones in scratchMv and in mv[4k - 1] itself) or a forward one
// (finest level only, guided by the backward vectors, so it runs after them). mv[4k - 2], when not NULL,
// supplies guesses from the earlier pair; the stage passes NULL there so that each pair depends on its two
// frames only. mv[4k], when not NULL, has its assigned flags cleared. gradObjList and objData are not read.
// scratchMv: BZ_MvScratchSize bytes, the caller's (one per worker). A picture smaller than 8 x 8 gets no
// vectors; its cells, if any, are marked not found. The finest level's vectors that the search leaves not
// found (fine texture hides a match from its widest grid) are looked for again by block matching at whole
// offsets: every whole offset of the range at every 8th cell of every 8th row, then the vectors the 8
// neighbouring cells found, sweeping down and back up; only a better match replaces a vector.
void BZ_FindMotionVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                          BZ_MvObjectLE *const *gradObjList, UInt16 *const *objData, void *const *mv,
                          void *scratchMv, Boolean forward);
// The vectors of one frame pair alone (backward, then forward) into pairMv: what the stage's per-frame job
// runs for each arriving frame with a frame before it. The same vectors as BZ_FindMotionVectors without an
// earlier pair; the coarse levels, which could only guide it, are not searched.
void BZ_MvFindPairVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                          UInt8 *nextFrame, void *pairMv, void *scratchMv);
// Runs rows(job, first, end) over every row of [0, numRows), in bands on as many threads as it has, and
// returns once all are done. The bands may run in any order and at once.
struct BZ_MvRowRunner {
  void *refCon;
  void (*run)(void *refCon, SInt32 numRows, void (*rows)(const void *job, SInt32 firstRow, SInt32 endRow),
              const void *job);
};
// BZ_MvFindPairVectors with each direction's block search spread over rows of blocks by runner (NULL: all
// here); the vectors are the same whatever the split. The lost vectors' sweeps run here, in order.
void BZ_MvFindPairVectorsInRows(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                                UInt8 *nextFrame, void *pairMv, void *scratchMv, const BZ_MvRowRunner *runner);

// How many cells around a lost vector BZ_MvReviewPairVectors looks at in each direction, and the typical
// mean squared difference of a frame pair of clean footage (the median over its vectors).
inline constexpr SInt32 kBZ_MvFillReach = 4;
inline constexpr float kBZ_MvCleanTypicalDiff = 20.0f;
// Settles one frame pair's vectors after the search. First, when the median of the pair's mean differences
// exceeds kBZ_MvCleanTypicalDiff (grain: every block of the pair differs by it even at its true motion),
// the excess is taken off every vector's mean difference (not below 0; +infinity stays). Then it gives each
// vector of one frame pair's array that the search did not find (but that is not marked not
// found, +infinity) the motion of its surroundings: the median of the found vectors of the same direction
// within kBZ_MvFillReach cells, when at least six are found and three quarters of them lie within a pixel
// of it; the median of their mean differences, and interpolated set. A speck or a scratch in one frame
// spoils the blocks around it, whose vectors would otherwise break the motion chains through it and have
// it compared, and filled, at the same place on a moving picture.
void BZ_MvReviewPairVectors(const BZ_OuParams *ouParams, void *pairMv);
// A per-pixel squared difference of this much or more is taken for a speck rather than a mismatch when lost
// vectors are matched again (30 levels of luma: the default outlier distance).
inline constexpr SInt32 kBZ_MvSpeckDiffCap = 900;
// Matches again the vectors of one frame pair (frame, nextFrame; pairMv its array) that the search left not
// found (+infinity, marked not found, stays). A speck or a scratch in one of the two frames spoils every
// block around it at its true motion, so the search loses those vectors, the motion chains through the
// speck break and it is compared, and filled, at its own place on a moving picture. Here each lost vector
// tries the whole offsets its surroundings found (within kBZ_MvFillReach cells) and no motion, on the block
// with 8 pixels around it, each pixel's squared difference counting at most kBZ_MvSpeckDiffCap (or 4 x the
// pair's typical difference, with grain): the speck's pixels cost every offset alike and the surroundings
// decide. The best offset is taken when 60 % of the patch's pixels lie under that cap with a mean
// difference a found vector would have (the pair's grain aside); its mean over them becomes the vector's
// difference (in the search's terms, grain included), and interpolated is set. Vectors that grain alone
// lost are left to BZ_MvReviewPairVectors, which runs after it and takes the grain off.
void BZ_MvRematchLostVectors(const BZ_OuParams *ouParams, const UInt8 *frame, const UInt8 *nextFrame,
                             void *pairMv);

// Follows the pixel pixelIndex of the centre frame (slot 2k) through the window: forward step s reads the
// forward vectors of mv[2k + s], backward step s the backward vectors of mv[2k - s - 1]. Each direction ends
// at a vector not found, at a step that would leave the picture or the usable slots [minInBufferIndex,
// maxInBufferIndex), and the two together take at most 2k steps. indexes (4k + 1 entries) receives the
// pixel's index in every slot of [*minIndex, *maxIndex).
void BZ_GetAlignedPixelIndexes(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                               SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                               SInt32 *indexes);
// How far two vectors may differ (per axis, pixels) and still tell of the same motion: jerky motion
// alternates between steps of different size.
inline constexpr float kBZ_MvChainTolerance = 3.0f;

// One of the chains a pixel could follow: its index in the slots [minIndex, maxIndex) (indexes, 4k + 1
// entries, as BZ_GetAlignedPixelIndexes fills them).
struct BZ_MvChain {
  SInt32 minIndex, maxIndex;
  SInt32 indexes[kBZ_OuNumWindowSlots];
};
// The chains the centre frame's pixel pixelIndex would follow if it moved with its own cell or one of its 8
// neighbours (in that order): on the edge of a moving object a cell's vectors are those of one side, or of
// neither, and the pixel may belong to the other. A cell counts when its forward vector (mv[2k]) and its
// backward vector (mv[2k - 1]) tell of the same motion, the chain then taking its first step on each side
// along them; or else for each direction alone whose vector the next pair in that direction (mv[2k + 1],
// mv[2k - 2]) continues where it leads, the other direction then taking no step. Vectors of flat or damaged
// places, where a block can match anywhere, agree with nothing and count not. Cells of the same whole
// vectors give one chain. At most maxCount chains into chains, their count returned.
SInt32 BZ_MvGetChainsAround(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                            SInt32 maxInBufferIndex, SInt32 pixelIndex, BZ_MvChain *chains, SInt32 maxCount);
// Sets kBZ_OuInMvChainFlag in data[pixelIndex] when the pixel's chain takes all 2k steps (it clears nothing).
void BZ_SetPixelInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                          void *const *mv, UInt16 *data, SInt32 pixelIndex);
// BZ_SetPixelInMvChain for every pixel of the padded frame (pixels outside the picture have no chain).
void BZ_SetInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                     void *const *mv, UInt16 *data);

// A window's vectors as whole-pixel steps, made once so that many pixels can be followed cheaply: per finest
// grid cell and slot b < 4k, the step of mv[b] (forward after the centre, backward before it). While a set
// is in use on a thread (BZ_MvUseChainSteps), BZ_GetAlignedPixelIndexes and BZ_SetInMvChain called there with
// the same window (the same ouParams geometry and mv pointers) follow its steps, with the same results; other
// calls read the vectors as ever. The vectors, and the arrays of window pointers passed with them, must not
// change while it is in use.
struct BZ_MvChainSteps {
  void *mv[13];  // the window's arrays it was made from (kBZ_OuNumWindowSlots of them)
  SInt32 numConstPix, inWidth, inHeight;
  Boolean interlaced;
  SInt32 numH, numV;          // the finest grid
  Rect bounds;                 // the picture in the padded frame
  SInt16 *steps;               // the slots' steps made here, numH x numV x (h, v) each; owned (or NULL)
  // The cell under a picture position is cellOfH[h - bounds.left] + cellOfV[v - bounds.top]; one owned
  // allocation holding the two.
  SInt32 *cellOfH, *cellOfV;
  const SInt16 *slotSteps[13];  // slot b's part of steps, NULL where mv[b] is
};
// Makes the steps of the window mv (all NULL, nothing made, for a picture without a vector grid or k out of
// range); memFullErr without memory. Dispose with BZ_MvDisposeChainSteps.
OSStatus BZ_MvMakeChainSteps(const BZ_OuParams *ouParams, void *const *mv, BZ_MvChainSteps *steps);
void BZ_MvDisposeChainSteps(BZ_MvChainSteps *steps);
// One pair's vectors (an array of BZ_MvArraySize bytes) as whole-pixel steps, forward then backward, made once
// per pair for all the windows that read it: BZ_MvPairStepsSize bytes (0 for a picture without a vector grid).
size_t BZ_MvPairStepsSize(SInt32 inWidth, SInt32 inHeight);
void BZ_MvMakePairSteps(const BZ_OuParams *ouParams, const void *pairMv, SInt16 *pairSteps);
// BZ_MvMakeChainSteps with slot b's steps taken from pairSteps[b], made by BZ_MvMakePairSteps from mv[b] and
// left in place while the set is (NULL entries, or pairSteps NULL: made here).
OSStatus BZ_MvMakeChainStepsFromPairs(const BZ_OuParams *ouParams, void *const *mv, const SInt16 *const *pairSteps,
                                      BZ_MvChainSteps *steps);
// Whether steps made from the window mv are in use on this thread.
Boolean BZ_MvChainStepsInUse(const BZ_OuParams *ouParams, void *const *mv);
// Puts steps in use on the calling thread (NULL: none); returns the set in use before, for the caller to
// put back.
const BZ_MvChainSteps *BZ_MvUseChainSteps(const BZ_MvChainSteps *steps);
// The steps in use on this thread for the window mv (made for this ouParams geometry), else NULL: handed to
// BZ_MvGetRowRanges, they serve rows followed on other threads too.
const BZ_MvChainSteps *BZ_MvChainStepsOf(const BZ_OuParams *ouParams, void *const *mv);
// The chains of the pixels [firstH, endH) of row v of the centre frame (padded-frame coordinates, width the
// padded width) as BZ_GetAlignedPixelIndexes follows them with these steps, and the luminance they meet:
// pixel h's slots [minIndex[i], maxIndex[i]) (i = h - firstH), and the smallest and largest luminance byte
// ('2vuy') of frames[slot] at its index there, over those slots but the centre (2k) and NULL frames, in
// lowest[i] and highest[i] (255 and 0 when none is read). Pixels outside the picture have no chain. Reads
// only its arguments, so rows may be followed on several threads at once.
void BZ_MvGetRowRanges(const BZ_MvChainSteps *steps, SInt32 width, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                       UInt8 *const *frames, SInt32 v, SInt32 firstH, SInt32 endH, UInt8 *minIndex, UInt8 *maxIndex,
                       UInt8 *lowest, UInt8 *highest);
