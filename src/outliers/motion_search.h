// The motion search: the quadratic surface fitted to a 5 x 5 grid of block differences and the vector it
// gives, one block's search over the scales, and the hierarchical block search of a frame pair with its lost
// vectors' search at whole offsets. The surface kernels' SSE version is in motion_search_sse.cpp, their AVX2
// tier in motion_search_avx2.cpp.
#pragma once

#include "outliers/motion_vectors.h"
#include "platform/core/mac_types.h"

struct BZ_MvObjectLE;
struct BZ_OuParams;

// Least-squares quadratic surface through 25 values on the 5 x 5 grid (sample i at x = i mod 5, y = i / 5),
// by SVD with singular values below 1e-5 of the largest dropped. The decomposition's error, a unset.
OSStatus BZ_MvFitPolyLS(const float *values, float *a);
// Row i = the surface of the unit sample e_i, so that any 25 values v give c_j = sum_i v_i x coeffs[i][j].
// The first error of the fits.
OSStatus BZ_MvGetCoeffs(float (*baseCoeffs)[6]);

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
// The surfaces of count grids (grid k's 25 samples at samples + 25 k, its six coefficients to c + 6 k), each
// bit for bit what BZ_MvSurfaceCoeffs gives it. A grid's sums wait on each other, one add after another; the
// SSE version runs two grids' sums side by side and the AVX2 one four, so that they need not wait.
void BZ_MvSurfaceCoeffsOfGrids(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsOfGridsAcc(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsOfGridsAvx2(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c);
void BZ_MvSurfaceCoeffsOfGridsUni(Boolean hasSSE3, const float (*baseCoeffs)[6], SInt32 count,
                                  const SInt32 *samples, float *c);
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
// neighbouring cells found, sweeping down and back up; only a better match replaces a vector. In the same
// sweeps a vector that matches with a mean difference of kBZ_MvPoorMatchDiff or more tries the vectors, parts
// of a pixel included, of those neighbours that match at least twice as closely (on fine detail between whole
// offsets the grids can settle on another offset that matches about as poorly); the best replaces it when it
// matches better.
inline constexpr float kBZ_MvPoorMatchDiff = 20.0f;
void BZ_FindMotionVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *const *inBuffers,
                          BZ_MvObjectLE *const *gradObjList, UInt16 *const *objData, void *const *mv,
                          void *scratchMv, Boolean forward);
// The vectors of one frame pair alone (backward, then forward) into pairMv: what the stage's per-frame job
// runs for each arriving frame with a frame before it. The same vectors as BZ_FindMotionVectors without an
// earlier pair; the coarse levels, which could only guide it, are not searched. Under heavy grain (the lost
// vectors' search measures it) the forward search, which follows the backward vectors, takes the grain off
// their matches and its own: a guided block then matches closely enough to stand without searching every
// scale, where BZ_FindMotionVectors, which knows no grain, searches them all.
void BZ_MvFindPairVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                          UInt8 *nextFrame, void *pairMv, void *scratchMv);
// BZ_MvFindPairVectors with each direction's block search spread over rows of blocks by runner (NULL: all
// here); the vectors are the same whatever the split. The lost vectors' sweeps run here, in order.
void BZ_MvFindPairVectorsInRows(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], UInt8 *frame,
                                UInt8 *nextFrame, void *pairMv, void *scratchMv, const BZ_MvRowRunner *runner);
