// The running sums of the core place kernels, shared by the SSE version and the AVX2 tier: a block's eight
// sums added to the running sums and stored, the look at the bound, and the totals with the tail. Internal
// linkage: the linker can never hand an AVX2 build of it to the SSE version.
#pragma once

#include "outliers/core_place_sums.h"

#include <emmintrin.h>

namespace {

// Running sums of places 0-3 and 4-7 in 32 bits.
struct PlaceSums {
  __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
};

// Adds a block's eight sums (16 bits each: eight differences of at most 255), stores the running sums at
// runsAt, and tells whether every place set in wanted (bit k for place k) has passed bound.
inline bool AddPlaceBlock(PlaceSums *sums, __m128i block, SInt32 *runsAt, __m128i bound, SInt32 wanted) {
  const __m128i zero = _mm_setzero_si128();
  sums->low = _mm_add_epi32(sums->low, _mm_unpacklo_epi16(block, zero));
  sums->high = _mm_add_epi32(sums->high, _mm_unpackhi_epi16(block, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(runsAt), sums->low);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(runsAt + 4), sums->high);
  const __m128i above = _mm_packs_epi32(_mm_cmpgt_epi32(sums->low, bound), _mm_cmpgt_epi32(sums->high, bound));
  return (wanted & ~_mm_movemask_epi8(_mm_packs_epi16(above, zero))) == 0;
}

// The running sums with a tail of fewer than eight pixels' sums (16 bits each) into totals.
inline void StorePlaceTotals(const PlaceSums &sums, __m128i tail, SInt32 *totals) {
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i *>(totals), _mm_add_epi32(sums.low, _mm_unpacklo_epi16(tail, zero)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(totals + 4), _mm_add_epi32(sums.high, _mm_unpackhi_epi16(tail, zero)));
}

}  // namespace
