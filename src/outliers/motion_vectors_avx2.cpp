// Grid block differences of the motion search, AVX2 tier: the SSE version's sums two rows at a time (each
// 256-bit register holds two rows of the 8 x 8 block), on processors that have AVX2.
#include "outliers/motion_vectors.h"
#include "outliers/motion_vectors_grid.h"

#include <cstddef>
#include <immintrin.h>

namespace {

// Rows r and r + 1 of sixteen bytes each, rowBytes apart, in one register.
inline __m256i LoadTwoRows(const UInt8 *row, ptrdiff_t rowBytes) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + rowBytes));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Two rows of a copy as the block's are compared with them (BZ_MvLoadCopy): under an odd horizontal offset
// each chroma byte is the mean of its two neighbours', read one pixel either side.
inline __m256i LoadCopyRows(const UInt8 *row, ptrdiff_t rowBytes, bool oddH) {
  const __m256i y = LoadTwoRows(row, rowBytes);
  if (!oddH) return y;
  const __m256i mean = _mm256_avg_epu8(LoadTwoRows(row - 2, rowBytes), LoadTwoRows(row + 2, rowBytes));
  const __m256i lumaBytes = _mm256_set1_epi16(SInt16(0xFF00));
  return _mm256_or_si256(_mm256_and_si256(y, lumaBytes), _mm256_andnot_si256(lumaBytes, mean));
}

// The squares of |x - y| of 32 bytes, summed in pairs into eight 32-bit lanes.
inline __m256i SquaredDiffs(__m256i x, __m256i y) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
  const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
  return _mm256_add_epi32(_mm256_madd_epi16(dLo, dLo), _mm256_madd_epi16(dHi, dHi));
}

}  // namespace

void BZ_MvGetGridDiffSqAvx2(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                            SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                            const UInt8 *nextFrame, SInt32 *diffs) {
  if (blockWidth != 8) {
    BZ_MvGetGridDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV0, offsetH0, step, n, frame, nextFrame,
                          diffs);
    return;
  }
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  const UInt8 *a = BZ_MvGridBlock(width, frameBounds, v, h, frame);
  __m256i rows[4];
  for (SInt32 r = 0; r < 4; ++r) rows[r] = LoadTwoRows(a + 2 * r * rowBytes, rowBytes);
  auto sumCopy = [&](const UInt8 *c, bool oddH) {
    const __m256i s01 = _mm256_add_epi32(SquaredDiffs(rows[0], LoadCopyRows(c, rowBytes, oddH)),
                                         SquaredDiffs(rows[1], LoadCopyRows(c + 2 * rowBytes, rowBytes, oddH)));
    const __m256i s23 = _mm256_add_epi32(SquaredDiffs(rows[2], LoadCopyRows(c + 4 * rowBytes, rowBytes, oddH)),
                                         SquaredDiffs(rows[3], LoadCopyRows(c + 6 * rowBytes, rowBytes, oddH)));
    const __m256i sums = _mm256_add_epi32(s01, s23);
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return _mm_cvtsi128_si32(s);
  };
  BZ_MvForEachGridCopy(width, frameBounds, v, h, offsetV0, offsetH0, step, n, frame, nextFrame, diffs, sumCopy);
}

void BZ_MvGetQuadRowDiffSqAvx2(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                               SInt32 *sums) {
  const __m256i zero = _mm256_setzero_si256();
  // Both halves of a register hold what the SSE version's one does: quads q, q + 1 and q + 2, q + 3. The
  // four sums end in lanes 0, 2, 4 and 6.
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  SInt32 q = 0;
  for (; q + 4 <= numQuads; q += 4) {
    __m256i first = zero, second = zero;
    for (SInt32 r = 0; r < 4; ++r) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + r * rowBytes + 8 * q));
      const UInt8 *c = b + r * rowBytes + 8 * q;
      __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c));
      if (oddH) {
        const __m256i mean = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(c - 2)),
                                             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + 2)));
        const __m256i lumaBytes = _mm256_set1_epi16(SInt16(0xFF00));
        y = _mm256_or_si256(_mm256_and_si256(y, lumaBytes), _mm256_andnot_si256(lumaBytes, mean));
      }
      const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(x, y), _mm256_min_epu8(x, y));
      const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
      first = _mm256_add_epi32(first, _mm256_madd_epi16(dLo, dLo));
      second = _mm256_add_epi32(second, _mm256_madd_epi16(dHi, dHi));
    }
    __m256i t = _mm256_add_epi32(_mm256_unpacklo_epi64(first, second), _mm256_unpackhi_epi64(first, second));
    t = _mm256_add_epi32(t, _mm256_srli_epi64(t, 32));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + q),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(t, pick)));
  }
  if (q < numQuads) BZ_MvGetQuadRowDiffSqAcc(a + 8 * q, b + 8 * q, rowBytes, numQuads - q, oddH, sums + q);
}
