// Logo removal's SSE kernels: the diminishing of one logo line and the collector's anti-shimmer median. Both
// give the scalar versions' bytes exactly: the median is byte minima and maxima, and the chroma scaling
// divides and multiplies in single precision, in the scalar order, and truncates as the scalar code does. Line
// ends shorter than a vector go through a small scratch vector, so no load or store leaves the line.
#include "methods/logo_removal.h"

#include <emmintrin.h>

#include <cassert>
#include <cstring>

namespace {

// The limits of one line's range spread over the eight 16-bit lanes of a vector of pixels.
struct DiminishLimits {
  __m128i maxY, minY, halfMinY, chromaLo, chromaHi;
};

// Lane j of every vector of a line holds the pixel firstCol + j modulo 8, so the Cb and Cr lanes stay put.
DiminishLimits MakeLimits(SInt32 firstCol, const BZ_RlEdgeRange *range) {
  const SInt16 cbLo = SInt16(range->minCb), cbHi = SInt16(range->maxCb > range->minCb ? range->maxCb : range->minCb);
  const SInt16 crLo = SInt16(range->minCr), crHi = SInt16(range->maxCr > range->minCr ? range->maxCr : range->minCr);
  const bool crFirst = (firstCol & 1) != 0;
  const SInt16 lo0 = crFirst ? crLo : cbLo, lo1 = crFirst ? cbLo : crLo;
  const SInt16 hi0 = crFirst ? crHi : cbHi, hi1 = crFirst ? cbHi : crHi;
  DiminishLimits k;
  k.maxY = _mm_set1_epi16(SInt16(range->maxY));
  k.minY = _mm_set1_epi16(SInt16(range->minY));
  k.halfMinY = _mm_set1_epi16(SInt16(range->minY / 2));
  k.chromaLo = _mm_setr_epi16(lo0, lo1, lo0, lo1, lo0, lo1, lo0, lo1);
  k.chromaHi = _mm_setr_epi16(hi0, hi1, hi0, hi1, hi0, hi1, hi0, hi1);
  return k;
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// trunc(float(limit) / float(y) x float(d)) on four 32-bit lanes, as the scalar expression computes it.
inline __m128i ScaleFour(__m128i limit, __m128i y, __m128i d) {
  const __m128 q = _mm_div_ps(_mm_cvtepi32_ps(limit), _mm_cvtepi32_ps(y));
  return _mm_cvttps_epi32(_mm_mul_ps(q, _mm_cvtepi32_ps(d)));
}

// Eight pixels, Cb Y Cr Y ... bytes.
inline __m128i DiminishEight(__m128i v, const DiminishLimits &k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_srli_epi16(v, 8);
  const __m128i c = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
  const __m128i above = _mm_cmpgt_epi16(y, k.maxY);
  const __m128i below = _mm_andnot_si128(above, _mm_cmpgt_epi16(k.minY, y));
  const __m128i bright = _mm_cmpgt_epi16(y, _mm_set1_epi16(40));
  const __m128i scaled =
      _mm_and_si128(bright, _mm_or_si128(above, _mm_and_si128(below, _mm_cmpgt_epi16(y, k.halfMinY))));
  const __m128i newY = Select(above, k.maxY, Select(below, k.minY, y));
  __m128i ch = c;
  // Most logo pixels need no scaling; the divisions are taken only for vectors that hold one.
  if (_mm_movemask_epi8(scaled) != 0) {
    const __m128i limit = Select(above, k.maxY, k.minY);
    const __m128i d = _mm_sub_epi16(c, _mm_set1_epi16(128));
    // Lanes that are not scaled divide by at least 1; their results are dropped.
    const __m128i divisor = _mm_max_epi16(y, _mm_set1_epi16(1));
    const __m128i lo = ScaleFour(_mm_unpacklo_epi16(limit, zero), _mm_unpacklo_epi16(divisor, zero),
                                 _mm_srai_epi32(_mm_unpacklo_epi16(zero, d), 16));
    const __m128i hi = ScaleFour(_mm_unpackhi_epi16(limit, zero), _mm_unpackhi_epi16(divisor, zero),
                                 _mm_srai_epi32(_mm_unpackhi_epi16(zero, d), 16));
    // Scaled values stay within +-800 (limit <= 255, y > 40, |d| <= 128): the 16-bit pack keeps them.
    ch = Select(scaled, _mm_add_epi16(_mm_packs_epi32(lo, hi), _mm_set1_epi16(128)), c);
  }
  ch = _mm_min_epi16(_mm_max_epi16(ch, k.chromaLo), k.chromaHi);
  return _mm_or_si128(ch, _mm_slli_epi16(newY, 8));
}

inline __m128i Median(__m128i a, __m128i b, __m128i c) {
  return _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(_mm_max_epu8(a, b), c));
}

}  // namespace

void BZ_RlDiminishLineAcc(UInt8 *line, SInt32 numPixels, SInt32 firstCol, const BZ_RlEdgeRange *range) {
  assert(line != nullptr && numPixels >= 0 && range != nullptr);
  assert(range->minY >= 0 && range->minY <= 255 && range->maxY >= 0 && range->maxY <= 255);
  assert(range->minCb >= 0 && range->minCb <= 255 && range->maxCb >= 0 && range->maxCb <= 255);
  assert(range->minCr >= 0 && range->minCr <= 255 && range->maxCr >= 0 && range->maxCr <= 255);
  const DiminishLimits k = MakeLimits(firstCol, range);
  const SInt32 bytes = 2 * numPixels;
  SInt32 i = 0;
  for (; i + 16 <= bytes; i += 16) {
    auto *p = reinterpret_cast<__m128i *>(line + i);
    _mm_storeu_si128(p, DiminishEight(_mm_loadu_si128(p), k));
  }
  if (i < bytes) {
    alignas(16) UInt8 tail[16] = {};
    std::memcpy(tail, line + i, size_t(bytes - i));
    auto *p = reinterpret_cast<__m128i *>(tail);
    _mm_store_si128(p, DiminishEight(_mm_load_si128(p), k));
    std::memcpy(line + i, tail, size_t(bytes - i));
  }
}

void BZ_LogoAntiShimmerFilterAcc(UInt8 *prev, SInt32 frameNum, const BZ_RlProcParams *rlProcParams) {
  const BZ_RlParams *rlParams = rlProcParams->rlParams;
  if (rlParams->savedLogos == nullptr || frameNum < 0) return;
  const Rect &r = rlParams->logoRect;
  const SInt32 rowBytes = 2 * BZ_RlLogoWidth(r), height = BZ_RlLogoHeight(r);
  UInt8 *current = BZ_RlSavedLogo(rlParams, frameNum);
  const UInt8 *before = BZ_RlSavedLogo(rlParams, frameNum + 1);
  const bool filter = frameNum > 1 && prev != nullptr;
  for (SInt32 row = 0; row < height; ++row) {
    const UInt8 *src = BZ_RlPixel(rlParams, rlProcParams->outBuffer, r.top + row, r.left);
    UInt8 *saved = current + size_t(row) * size_t(rowBytes);
    if (!filter) {
      std::memcpy(saved, src, size_t(rowBytes));
      continue;
    }
    // Frame n's line is saved and used for frame n - 1's median in one pass.
    UInt8 *p = BZ_RlPixel(rlParams, prev, r.top + row, r.left);
    const UInt8 *a = before + size_t(row) * size_t(rowBytes);
    SInt32 i = 0;
    for (; i + 16 <= rowBytes; i += 16) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(saved + i), c);
      const __m128i m = Median(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), c);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i), m);
    }
    if (i < rowBytes) {
      const size_t n = size_t(rowBytes - i);
      alignas(16) UInt8 ta[16] = {}, tb[16] = {}, tc[16] = {};
      std::memcpy(ta, a + i, n);
      std::memcpy(tb, p + i, n);
      std::memcpy(tc, src + i, n);
      std::memcpy(saved + i, tc, n);
      const __m128i m = Median(_mm_load_si128(reinterpret_cast<const __m128i *>(ta)),
                               _mm_load_si128(reinterpret_cast<const __m128i *>(tb)),
                               _mm_load_si128(reinterpret_cast<const __m128i *>(tc)));
      _mm_store_si128(reinterpret_cast<__m128i *>(tb), m);
      std::memcpy(p + i, tb, n);
    }
  }
}
