// The luma differences of a core at eight places of a row, block by block.
#include "outliers/core_place_sums.h"

#include "platform/core/processor_tier.h"

#include <cassert>
#include <cstdlib>

SInt32 BZ_OuCorePlaceSums(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                          SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals) {
  // The pixel cap keeps every 32-bit sum in range: 2^23 pixels times the largest difference, 255,
  // is 2139095040, just under 2^31.
  assert(moved != nullptr && numPixels >= 0 && numPixels <= kBZ_OuMaxPlaceCorePixels);
  assert(numPixels == 0 || (offsets != nullptr && lumas != nullptr));
  // Only whole blocks of eight take part in runs and the early stop; for 20 pixels there are 2
  // blocks, and the last 4 pixels go only into totals.
  const SInt32 numBlocks = numPixels / kBZ_OuPlaceBlock;
  SInt32 sums[kBZ_OuPlaceLanes] = {};
  for (SInt32 b = 0; b < numBlocks; ++b) {
    UInt32 above = 0;
    for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k) {
      // Each pixel of a '2vuy' row is two bytes, so place k's luma lies 2 k bytes past the first
      // place's luma.
      const UInt8 *place = moved + 2 * k;
      for (SInt32 i = b * kBZ_OuPlaceBlock; i < (b + 1) * kBZ_OuPlaceBlock; ++i)
        sums[k] += std::abs(SInt32(place[offsets[i]]) - lumas[i]);
      // runs holds cumulative sums, so runs[8 b + k] covers blocks 0 to b of place k and not block
      // b alone.
      runs[kBZ_OuPlaceLanes * b + k] = sums[k];
      if (sums[k] > bound) above |= UInt32(1) << k;
    }
    // This stops only before the last block, and only when every requested lane is above bound.
    // With lanes 0x05 and above 0x07, lanes & ~above is 0 and the call stops. A lanes of 0 stops
    // after the first block whenever there are two or more.
    if (b + 1 < numBlocks && (lanes & ~above) == 0) return b + 1;
  }
  // Totals start from the running sums and add the tail past the last whole block; this is reached
  // only when no early stop happened.
  for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k) {
    const UInt8 *place = moved + 2 * k;
    SInt32 sum = sums[k];
    for (SInt32 i = numBlocks * kBZ_OuPlaceBlock; i < numPixels; ++i)
      sum += std::abs(SInt32(place[offsets[i]]) - lumas[i]);
    totals[k] = sum;
  }
  return numBlocks;
}

SInt32 BZ_OuCorePlaceSumsUni(Boolean hasSSE3, const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas,
                             SInt32 numPixels, SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals) {
  // hasSSE3 asks for the AVX2 tier; the tier PL_DispatchTier returns picks the kernel, and any
  // value other than AVX2 or SSE falls to the scalar loop.
  switch (PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier)) {
    case kPL_AVX2Tier:
      return BZ_OuCorePlaceSumsAvx2(moved, offsets, lumas, numPixels, bound, lanes, runs, totals);
    case kPL_SSETier:
      return BZ_OuCorePlaceSumsAcc(moved, offsets, lumas, numPixels, bound, lanes, runs, totals);
    default:
      break;
  }
  return BZ_OuCorePlaceSums(moved, offsets, lumas, numPixels, bound, lanes, runs, totals);
}

void BZ_OuStandingRow(const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign, SInt32 standOut,
                      UInt8 *mask, SInt32 *standing) {
  for (SInt32 x = 0; x < n; ++x) {
    // Multiplying by sign lets one test serve brighter and darker specks: frame 120, centre 100
    // and sign -1 give -20, which fails a standOut of 10.
    const SInt32 d = sign * (SInt32(frameLumas[2 * x]) - SInt32(centreLumas[2 * x]));
    mask[x] = d >= standOut ? 1 : 0;
    standing[x] = d;
  }
}

void BZ_OuStandingRowUni(Boolean hasSSE3, const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign,
                         SInt32 standOut, UInt8 *mask, SInt32 *standing) {
  if (PL_DispatchSSE(hasSSE3)) return BZ_OuStandingRowAcc(frameLumas, centreLumas, n, sign, standOut, mask, standing);
  BZ_OuStandingRow(frameLumas, centreLumas, n, sign, standOut, mask, standing);
}
