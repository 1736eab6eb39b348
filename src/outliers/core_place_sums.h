// The luma differences of a speck's core laid at eight neighbouring places of one row of a frame, summed a
// block of pixels at a time so that a caller can replay where each place would have been left by a bound that
// tightens from place to place. Plain functions; any thread. The SSE version is in core_place_sums_sse.cpp, the
// AVX2 tier in core_place_sums_avx2.cpp.
#pragma once

#include "platform/core/mac_types.h"

// Places side by side in one call (consecutive places of a row), and core pixels between two running sums.
inline constexpr SInt32 kBZ_OuPlaceLanes = 8;
inline constexpr SInt32 kBZ_OuPlaceBlock = 8;
// Core pixels one call takes at most, so that every sum fits in 32 bits with room.
inline constexpr SInt32 kBZ_OuMaxPlaceCorePixels = SInt32(1) << 23;

// For the places k = 0..7 whose first luma byte is moved + 2 k ('2vuy', so the places are consecutive pixels of
// one row), with d_k(i) = |moved[offsets[i] + 2 k] - lumas[i]|:
// runs[8 b + k] = the sum of d_k(i) over i < 8 (b + 1), for every block b of 8 pixels summed, and
// totals[k] = the sum over all numPixels. Summing stops after the first block before the last at which every
// lane set in `lanes` (bit k for place k) has a running sum above bound. Returns the number of blocks summed;
// when it is numPixels / 8 every block was summed and totals are written, otherwise totals are not.
// The caller guarantees that moved[offsets[i] + 2 k - 1] and moved[offsets[i] + 2 k] are readable for every i
// and k (every place lies in the picture), numPixels <= kBZ_OuMaxPlaceCorePixels, and runs holds
// 8 (numPixels / 8).
SInt32 BZ_OuCorePlaceSums(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                          SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals);
// The same eight places side by side in one register (SSE); the same sums, so the same return and outputs.
SInt32 BZ_OuCorePlaceSumsAcc(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                             SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals);
// The same two core pixels at a time (AVX2 tier); the same sums, so the same return and outputs.
SInt32 BZ_OuCorePlaceSumsAvx2(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                              SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals);
// The AVX2 tier or the SSE version when hasSSE3 (as the tier record allows), else the scalar one.
SInt32 BZ_OuCorePlaceSumsUni(Boolean hasSSE3, const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas,
                             SInt32 numPixels, SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals);

// Where a frame's row stands out from the centre's: for x < n, with the luma bytes frameLumas[2 x] and
// centreLumas[2 x] ('2vuy' rows from a luma byte) and sign +1 or -1, standing[x] = sign (frame - centre) and
// mask[x] = 1 where that is at least standOut, else 0: the planes a speck's core is searched in. Scalar, SSE
// and the choice by hasSSE3.
void BZ_OuStandingRow(const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign, SInt32 standOut,
                      UInt8 *mask, SInt32 *standing);
void BZ_OuStandingRowAcc(const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign,
                         SInt32 standOut, UInt8 *mask, SInt32 *standing);
void BZ_OuStandingRowUni(Boolean hasSSE3, const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign,
                         SInt32 standOut, UInt8 *mask, SInt32 *standing);
