// The luma differences of a core at eight places of a row, SSE version: one load of sixteen bytes holds a
// core pixel's luma at all eight places, in eight 16-bit lanes.
#include "outliers/core_place_sums.h"
#include "outliers/core_place_sums_sse.h"

#include <cassert>
#include <cstdlib>
#include <emmintrin.h>
#include <pmmintrin.h>

SInt32 BZ_OuCorePlaceSumsAcc(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                             SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals) {
  assert(moved != nullptr && numPixels >= 0 && numPixels <= kBZ_OuMaxPlaceCorePixels);
  assert(numPixels == 0 || (offsets != nullptr && lumas != nullptr));
  const SInt32 numBlocks = numPixels / kBZ_OuPlaceBlock;
  // The load starts one byte early, at the chroma byte of the first place, so that it ends with the last
  // place's luma and reads nothing beyond the places.
  const UInt8 *first = moved - 1;
  auto pixelDiffs = [&](SInt32 i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + offsets[i]));
    const __m128i luma = _mm_srli_epi16(bytes, 8);
    const __m128i own = _mm_set1_epi16(SInt16(lumas[i]));
    return _mm_or_si128(_mm_subs_epu16(luma, own), _mm_subs_epu16(own, luma));
  };
  const __m128i zero = _mm_setzero_si128(), boundV = _mm_set1_epi32(bound);
  const SInt32 wanted = SInt32(lanes & 0xFF);
  PlaceSums sums;
  for (SInt32 b = 0; b < numBlocks; ++b) {
    __m128i block = zero;
    for (SInt32 i = b * kBZ_OuPlaceBlock; i < (b + 1) * kBZ_OuPlaceBlock; ++i)
      block = _mm_add_epi16(block, pixelDiffs(i));
    if (AddPlaceBlock(&sums, block, runs + kBZ_OuPlaceLanes * b, boundV, wanted) && b + 1 < numBlocks) return b + 1;
  }
  __m128i tail = zero;
  for (SInt32 i = numBlocks * kBZ_OuPlaceBlock; i < numPixels; ++i) tail = _mm_add_epi16(tail, pixelDiffs(i));
  StorePlaceTotals(sums, tail, totals);
  return numBlocks;
}
