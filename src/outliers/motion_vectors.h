// The motion vectors of the outlier window: the vector record, the constants the motion modules share, the
// sizes of the vector arrays and the record through which a search or a detection runs its rows on threads.
//
// Vectors: a hierarchical block search (blocks of 64, 32, 16 and 8 pixels on '2vuy' luma and chroma) gives
// one vector per 4-pixel cell of the picture for each frame pair, refined to sub-pixel precision by a
// quadratic surface fitted over a 5 x 5 grid of block differences. A pixel is then followed from the
// centre frame through the window along those vectors (aligned pixel indexes, motion chains).
// The vectors of the pair (b, b + 1) live in the window's array mv[b]: entry 2c the forward vector of cell c
// (the block of frame b found in frame b + 1), entry 2c + 1 the backward vector (the block of frame b + 1
// found in frame b).
//
// The modules: motion_objects (the gradient objects the worker keeps with each frame), motion_block_diff
// (block differences: the kernels and their dispatchers), motion_search (the surface fit and the block search
// of a frame pair), motion_rematch (lost vectors matched again and reviewed) and motion_chains (pixels followed
// through the window).
//
// Plain functions on the caller's thread. The base coefficients are written once (BZ_MvGetCoeffs) before any
// worker runs and only read afterwards; a vector array is written by one job at a time.
#pragma once

#include "platform/core/mac_types.h"

#include <cstddef>

struct BZ_OuParams;

struct BZ_OuMotionVec {
  float coeffs[6];  // the fitted surface a0 + a1 x + a2 y + a3 x^2 + a4 x y + a5 y^2 of the last search scale
  float dx, dy;     // where the block's content lies in the other frame, relative to the block, in pixels
  float minDiff;    // mean squared difference per block pixel at (dx, dy); not found unless below 100
  Boolean assigned, interpolated, accepted;
};

// A vector counts as found only below this mean squared difference per pixel (+infinity: marked not found).
inline constexpr float kBZ_MvMaxFoundDiff = 100.0f;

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

// Marks every entry of one frame pair's array (the whole allocation of BZ_MvArraySize) not found.
void BZ_SetMvNotFound(const BZ_OuParams *ouParams, void *mv);

// Runs rows(job, first, end) over every row of [0, numRows), in bands on as many threads as it has, and
// returns once all are done. The bands may run in any order and at once.
struct BZ_MvRowRunner {
  void *refCon;
  void (*run)(void *refCon, SInt32 numRows, void (*rows)(const void *job, SInt32 firstRow, SInt32 endRow),
              const void *job);
};
// rows over [0, numRows) through runner, or all on this thread when there is no runner.
void BZ_MvRunRows(const BZ_MvRowRunner *runner, SInt32 numRows,
                  void (*rows)(const void *job, SInt32 firstRow, SInt32 endRow), const void *job);
