// Outlier flags of a row from folded ranges, AVX2 tier, on processors that have it: sixteen pixels in the
// 16-bit lanes of one register, in order, so that neither the lumas nor the flags are packed or reordered.
#include "outliers/outlier_flags.h"
#include "outliers/outlier_flags_sse.h"

#include <immintrin.h>

SInt32 BZ_OuFlagRangeRowAvx2(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                            SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out) {
  const FlagRule r = MakeFlagRule(minDiff);
  const __m256i dMinus1 = _mm256_set1_epi16(SInt16(r.dMinus1)), halfD = _mm256_set1_epi16(SInt16(r.halfD));
  const __m256i t = _mm256_set1_epi16(SInt16(r.t)), ten = _mm256_set1_epi16(10), zero = _mm256_setzero_si256();
  const __m256i bright = _mm256_set1_epi16(0x800), secondDegree = _mm256_set1_epi16(0x20);
  const __m256i firstDegree = _mm256_set1_epi16(0x10 | 10), quietBit = _mm256_set1_epi16(0x1000);
  const __m256i cutV = _mm256_set1_epi16(SInt16(cut)), keepV = _mm256_set1_epi16(SInt16(keep));
  const __m256i multiplier = _mm256_set1_epi16(SInt16(UInt16(r.multiplier)));
  const __m128i shift = _mm_cvtsi32_si128(r.shift);
  SInt32 numFirst = 0;
  SInt32 x = 0;
  for (; x + 16 <= cols; x += 16) {
    const __m256i c = _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(centreRow + 2 * x)), 8);
    const __m256i smallest =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lowest + x)));
    const __m256i largest =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(highest + x)));
    auto *at = reinterpret_cast<__m256i *>(out + x);
    const __m256i above = _mm256_sub_epi16(c, largest), below = _mm256_sub_epi16(smallest, c);
    const __m256i dist = _mm256_max_epi16(above, below);
    const __m256i first = _mm256_cmpgt_epi16(dist, dMinus1);
    const __m256i outside = _mm256_cmpgt_epi16(dist, zero);
    const __m256i firstBright = _mm256_and_si256(_mm256_cmpgt_epi16(above, dMinus1), bright);
    const __m256i secondBright = _mm256_and_si256(_mm256_cmpgt_epi16(above, zero), bright);
    // Used only where 0 < dist < d, where the numerator is below 2^14 (outlier_flags_sse.h).
    const __m256i n = _mm256_add_epi16(_mm256_mullo_epi16(dist, ten), halfD);
    const __m256i weight = _mm256_srl_epi16(_mm256_mulhi_epu16(n, multiplier), shift);
    const __m256i firstFlag = _mm256_or_si256(firstDegree, firstBright);
    const __m256i secondFlag = _mm256_or_si256(_mm256_or_si256(secondDegree, secondBright), weight);
    __m256i flag = _mm256_or_si256(_mm256_and_si256(first, firstFlag),
                                   _mm256_and_si256(_mm256_andnot_si256(first, outside), secondFlag));
    // Quiet: largest - smallest < t, c >= largest - t and c <= smallest + t.
    const __m256i narrow = _mm256_cmpgt_epi16(t, _mm256_sub_epi16(largest, smallest));
    const __m256i tooLow = _mm256_cmpgt_epi16(_mm256_sub_epi16(largest, t), c);
    const __m256i tooHigh = _mm256_cmpgt_epi16(c, _mm256_add_epi16(smallest, t));
    const __m256i quiet = _mm256_andnot_si256(_mm256_or_si256(tooLow, tooHigh), narrow);
    flag = _mm256_or_si256(_mm256_or_si256(flag, _mm256_and_si256(quiet, quietBit)), cutV);
    flag = _mm256_or_si256(flag, _mm256_and_si256(_mm256_loadu_si256(at), keepV));
    _mm256_storeu_si256(at, flag);
    // Two mask bits a lane.
    numFirst += __builtin_popcount(unsigned(_mm256_movemask_epi8(first))) / 2;
  }
  if (x < cols)
    numFirst += BZ_OuFlagRangeRow(centreRow + 2 * x, lowest + x, highest + x, cols - x, minDiff, cut, keep, out + x);
  return numFirst;
}
