// The luma differences of a core at eight places of a row, AVX2 tier, on processors that have it: two core
// pixels at a time, each in one half of a register holding its luma at the eight places.
#include "outliers/core_place_sums.h"
#include "outliers/core_place_sums_sse.h"

#include <cassert>
#include <cstdlib>
#include <immintrin.h>

SInt32 BZ_OuCorePlaceSumsAvx2(const UInt8 *moved, const SInt64 *offsets, const SInt32 *lumas, SInt32 numPixels,
                              SInt32 bound, UInt32 lanes, SInt32 *runs, SInt32 *totals) {
  assert(moved != nullptr && numPixels >= 0 && numPixels <= kBZ_OuMaxPlaceCorePixels);
  assert(numPixels == 0 || (offsets != nullptr && lumas != nullptr));
  const SInt32 numBlocks = numPixels / kBZ_OuPlaceBlock;
  // As in the SSE version the loads start at the first place's chroma byte and end with the last place's luma.
  const UInt8 *first = moved - 1;
  auto load = [&](SInt32 i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + offsets[i])); };
  // Pixels i and i + 1: their differences at the eight places in the low and the high half.
  const __m256i pairOrder = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  auto pairDiffs = [&](SInt32 i) {
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(load(i)), load(i + 1), 1);
    const __m256i luma = _mm256_srli_epi16(bytes, 8);
    // Each luma (at most 255) in the low 16 bits of its 32-bit lanes, then in the high 16 bits too.
    const __m256i own32 = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lumas + i))), pairOrder);
    const __m256i own = _mm256_or_si256(own32, _mm256_slli_epi32(own32, 16));
    return _mm256_abs_epi16(_mm256_sub_epi16(luma, own));
  };
  auto oneDiffs = [&](SInt32 i) {
    const __m128i luma = _mm_srli_epi16(load(i), 8);
    return _mm_abs_epi16(_mm_sub_epi16(luma, _mm_set1_epi16(SInt16(lumas[i]))));
  };
  auto halves = [](__m256i v) { return _mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)); };
  const __m128i zero = _mm_setzero_si128(), boundV = _mm_set1_epi32(bound);
  const SInt32 wanted = SInt32(lanes & 0xFF);
  PlaceSums sums;
  for (SInt32 b = 0; b < numBlocks; ++b) {
    const SInt32 i = b * kBZ_OuPlaceBlock;
    const __m256i pairs = _mm256_add_epi16(_mm256_add_epi16(pairDiffs(i), pairDiffs(i + 2)),
                                           _mm256_add_epi16(pairDiffs(i + 4), pairDiffs(i + 6)));
    const __m128i block = halves(pairs);
    if (AddPlaceBlock(&sums, block, runs + kBZ_OuPlaceLanes * b, boundV, wanted) && b + 1 < numBlocks) return b + 1;
  }
  __m128i tail = zero;
  for (SInt32 i = numBlocks * kBZ_OuPlaceBlock; i < numPixels; ++i) tail = _mm_add_epi16(tail, oneDiffs(i));
  StorePlaceTotals(sums, tail, totals);
  return numBlocks;
}
