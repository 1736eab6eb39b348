// The luma differences of a core at eight places of a row, SSE version: one load of sixteen bytes holds a
// core pixel's luma at all eight places, in eight 16-bit lanes.
#include "outliers/core_place_sums.h"
#include "outliers/core_place_sums_sse.h"

#include <algorithm>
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

// Sixteen pixels at a time in 16-bit lanes. The loads start at the chroma byte before each first luma, so they
// read the sixteen pixels' own bytes and nothing beyond; a bound beyond the differences' range is clamped to
// a value as far out, which leaves every comparison as it was.
void BZ_OuStandingRowAcc(const UInt8 *frameLumas, const UInt8 *centreLumas, SInt32 n, SInt32 sign,
                         SInt32 standOut, UInt8 *mask, SInt32 *standing) {
  const __m128i below = _mm_set1_epi16(SInt16(std::clamp<SInt32>(standOut, -256, 256) - 1));
  const __m128i negate = _mm_set1_epi16(sign < 0 ? -1 : 0), one = _mm_set1_epi8(1);
  auto lumas = [](const UInt8 *p) {
    return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1)), 8);
  };
  SInt32 x = 0;
  for (; x + 16 <= n; x += 16) {
    __m128i d[2];
    for (SInt32 half = 0; half < 2; ++half) {
      const __m128i diff = _mm_sub_epi16(lumas(frameLumas + 2 * x + 16 * half), lumas(centreLumas + 2 * x + 16 * half));
      d[half] = _mm_sub_epi16(_mm_xor_si128(diff, negate), negate);  // times sign
      const __m128i high = _mm_srai_epi16(d[half], 15);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(standing + x + 8 * half), _mm_unpacklo_epi16(d[half], high));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(standing + x + 8 * half + 4), _mm_unpackhi_epi16(d[half], high));
    }
    const __m128i marks = _mm_packs_epi16(_mm_cmpgt_epi16(d[0], below), _mm_cmpgt_epi16(d[1], below));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mask + x), _mm_and_si128(marks, one));
  }
  BZ_OuStandingRow(frameLumas + 2 * x, centreLumas + 2 * x, n - x, sign, standOut, mask + x, standing + x);
}
