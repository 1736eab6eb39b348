// Outlier flags of a row, SSE version: sixteen pixels at a time, the luminance bytes taken out of the '2vuy'
// pairs, the neighbours' range with unsigned byte minima and maxima, the flags in 16-bit lanes.
#include "outliers/outlier_flags.h"
#include "outliers/outlier_flags_sse.h"

#include <emmintrin.h>
#include <pmmintrin.h>

namespace {

// The sixteen luminance bytes of the pixels at p ('2vuy': each luma follows its chroma byte).
inline __m128i Lumas(const UInt8 *p) {
  const __m128i a = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), 8);
  const __m128i b = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), 8);
  return _mm_packus_epi16(a, b);
}

struct Constants {
  __m128i dMinus1, halfD, t, ten, zero, bright, secondDegree, firstDegree, quiet, cut, keep, multiplier, shift;
};

// The flags of eight pixels (16-bit lanes: centre, smallest and largest of the neighbours) with the kept bits
// of old; firstMask receives all ones in the lanes of first-degree outliers.
inline __m128i Flags8(const Constants &k, __m128i c, __m128i smallest, __m128i largest, __m128i old,
                      __m128i *firstMask) {
  const __m128i above = _mm_sub_epi16(c, largest), below = _mm_sub_epi16(smallest, c);
  const __m128i dist = _mm_max_epi16(above, below);
  const __m128i first = _mm_cmpgt_epi16(dist, k.dMinus1);
  const __m128i outside = _mm_cmpgt_epi16(dist, k.zero);
  const __m128i firstBright = _mm_and_si128(_mm_cmpgt_epi16(above, k.dMinus1), k.bright);
  const __m128i secondBright = _mm_and_si128(_mm_cmpgt_epi16(above, k.zero), k.bright);
  // Used only where 0 < dist < d, where the numerator is below 2^14 (outlier_flags_sse.h).
  const __m128i n = _mm_add_epi16(_mm_mullo_epi16(dist, k.ten), k.halfD);
  const __m128i weight = _mm_srl_epi16(_mm_mulhi_epu16(n, k.multiplier), k.shift);
  const __m128i firstFlag = _mm_or_si128(k.firstDegree, firstBright);
  const __m128i secondFlag = _mm_or_si128(_mm_or_si128(k.secondDegree, secondBright), weight);
  __m128i flag = _mm_or_si128(_mm_and_si128(first, firstFlag),
                              _mm_and_si128(_mm_andnot_si128(first, outside), secondFlag));
  // Quiet: largest - smallest < t, c >= largest - t and c <= smallest + t.
  const __m128i narrow = _mm_cmplt_epi16(_mm_sub_epi16(largest, smallest), k.t);
  const __m128i tooLow = _mm_cmplt_epi16(c, _mm_sub_epi16(largest, k.t));
  const __m128i tooHigh = _mm_cmpgt_epi16(c, _mm_add_epi16(smallest, k.t));
  const __m128i quiet = _mm_andnot_si128(_mm_or_si128(tooLow, tooHigh), narrow);
  flag = _mm_or_si128(_mm_or_si128(flag, _mm_and_si128(quiet, k.quiet)), k.cut);
  *firstMask = first;
  return _mm_or_si128(flag, _mm_and_si128(old, k.keep));
}

Constants MakeConstants(SInt32 minDiff, UInt16 cut, UInt16 keep) {
  // Distances up to 1000 stay exact in 16-bit lanes: 10 x 255 + d / 2 is far below 32767.
  const FlagRule r = MakeFlagRule(minDiff);
  Constants k{};
  k.dMinus1 = _mm_set1_epi16(SInt16(r.dMinus1));
  k.halfD = _mm_set1_epi16(SInt16(r.halfD));
  k.t = _mm_set1_epi16(SInt16(r.t));
  k.ten = _mm_set1_epi16(10);
  k.zero = _mm_setzero_si128();
  k.bright = _mm_set1_epi16(0x800);
  k.secondDegree = _mm_set1_epi16(0x20);
  k.firstDegree = _mm_set1_epi16(0x10 | 10);
  k.quiet = _mm_set1_epi16(0x1000);
  k.cut = _mm_set1_epi16(SInt16(cut));
  k.keep = _mm_set1_epi16(SInt16(keep));
  k.multiplier = _mm_set1_epi16(SInt16(UInt16(r.multiplier)));
  k.shift = _mm_cvtsi32_si128(r.shift);
  return k;
}

// The flags of sixteen pixels from their centre lumas and the neighbours' byte ranges, stored to out (its kept
// bits read first); the count of first-degree outliers among them.
inline SInt32 Flags16(const Constants &k, __m128i c, __m128i smallest, __m128i largest, UInt16 *out) {
  const __m128i z = _mm_setzero_si128();
  __m128i firstLo, firstHi;
  auto *at = reinterpret_cast<__m128i *>(out);
  const __m128i lo = Flags8(k, _mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(smallest, z),
                            _mm_unpacklo_epi8(largest, z), _mm_loadu_si128(at), &firstLo);
  const __m128i hi = Flags8(k, _mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(smallest, z),
                            _mm_unpackhi_epi8(largest, z), _mm_loadu_si128(at + 1), &firstHi);
  _mm_storeu_si128(at, lo);
  _mm_storeu_si128(at + 1, hi);
  return __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_packs_epi16(firstLo, firstHi))));
}

}  // namespace

SInt32 BZ_OuFlagOutlierRowAcc(const UInt8 *const *neighbourRows, SInt32 numNeighbours, const UInt8 *centreRow,
                             SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out) {
  const Constants k = MakeConstants(minDiff, cut, 0);
  SInt32 numFirst = 0;
  SInt32 x = 0;
  for (; x + 16 <= cols; x += 16) {
    __m128i smallest = _mm_set1_epi8(char(0xFF)), largest = _mm_setzero_si128();
    for (SInt32 i = 0; i < numNeighbours; ++i) {
      const __m128i y = Lumas(neighbourRows[i] + 2 * x);
      smallest = _mm_min_epu8(smallest, y);
      largest = _mm_max_epu8(largest, y);
    }
    numFirst += Flags16(k, Lumas(centreRow + 2 * x), smallest, largest, out + x);
  }
  // The last pixels, fewer than sixteen: their ranges here, their flags by the scalar rules.
  if (x < cols) {
    UInt8 lowest[16], highest[16];
    const SInt32 n = cols - x;
    for (SInt32 j = 0; j < n; ++j) {
      lowest[j] = 255;
      highest[j] = 0;
      for (SInt32 i = 0; i < numNeighbours; ++i) {
        const UInt8 y = neighbourRows[i][2 * (x + j) + 1];
        lowest[j] = std::min(lowest[j], y);
        highest[j] = std::max(highest[j], y);
      }
    }
    numFirst += BZ_OuFlagRangeRow(centreRow + 2 * x, lowest, highest, n, minDiff, cut, 0, out + x);
  }
  return numFirst;
}

SInt32 BZ_OuFlagRangeRowAcc(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                           SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out) {
  const Constants k = MakeConstants(minDiff, cut, keep);
  SInt32 numFirst = 0;
  SInt32 x = 0;
  for (; x + 16 <= cols; x += 16)
    numFirst += Flags16(k, Lumas(centreRow + 2 * x), _mm_loadu_si128(reinterpret_cast<const __m128i *>(lowest + x)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(highest + x)), out + x);
  if (x < cols)
    numFirst += BZ_OuFlagRangeRow(centreRow + 2 * x, lowest + x, highest + x, cols - x, minDiff, cut, keep, out + x);
  return numFirst;
}

// Sixteen pixels at a time in bytes: a chain spanning 2k + 1 slots covers slots k to 3k exactly when it
// starts at slot k, and a byte difference of indexes below the window's size cannot wrap onto 2k + 1.
SInt32 BZ_OuMarkWholeChainsRowAcc(const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k, SInt32 cols,
                                  UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest, UInt16 *out) {
  const __m128i span = _mm_set1_epi8(char(2 * k + 1)), slotK = _mm_set1_epi8(char(k));
  const __m128i zero = _mm_setzero_si128(), alignedV = _mm_set1_epi16(SInt16(aligned));
  const __m128i cutV = _mm_set1_epi16(SInt16(cutFlag));
  SInt32 numLeft = 0;
  SInt32 x = 0;
  for (; x + 16 <= cols; x += 16) {
    const __m128i plo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(minIndex + x));
    const __m128i phi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(maxIndex + x));
    const __m128i followed = _mm_cmpeq_epi8(_mm_sub_epi8(phi, plo), span);
    const UInt32 bits = UInt32(_mm_movemask_epi8(followed));
    numLeft += 16 - __builtin_popcount(bits);
    const __m128i covers = _mm_cmpeq_epi8(plo, slotK);
    if (bits != 0) {
      __m128i *lo = reinterpret_cast<__m128i *>(lowest + x), *hi = reinterpret_cast<__m128i *>(highest + x);
      const __m128i l = _mm_loadu_si128(lo), h = _mm_loadu_si128(hi);
      const __m128i empty = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_subs_epu8(l, h), zero), followed);
      _mm_storeu_si128(lo, _mm_andnot_si128(empty, l));
      _mm_storeu_si128(hi, _mm_or_si128(h, empty));
    }
    const __m128i marksLo = _mm_or_si128(alignedV, _mm_andnot_si128(_mm_unpacklo_epi8(covers, covers), cutV));
    const __m128i marksHi = _mm_or_si128(alignedV, _mm_andnot_si128(_mm_unpackhi_epi8(covers, covers), cutV));
    const __m128i flagLo = _mm_and_si128(_mm_unpacklo_epi8(followed, followed), marksLo);
    const __m128i flagHi = _mm_and_si128(_mm_unpackhi_epi8(followed, followed), marksHi);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), flagLo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + 8), flagHi);
  }
  return numLeft + BZ_OuMarkWholeChainsRow(minIndex + x, maxIndex + x, k, cols - x, aligned, cutFlag, lowest + x,
                                           highest + x, out + x);
}
