// Block differences of the motion search, SSE version: eight pixels (sixteen bytes) of both frames widened to
// 16 bits, subtracted, and squared and summed in pairs with PMADDWD.
#include "outliers/motion_block_diff.h"
#include "outliers/motion_block_diff_grid.h"

#include <cassert>
#include <cstddef>
#include <emmintrin.h>
#include <pmmintrin.h>

SInt32 BZ_MvGetBlockDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                              SInt32 offsetV, SInt32 offsetH, const UInt8 *frame, const UInt8 *nextFrame) {
  BZ_MvBlockCut cut;
  BZ_MvGetBlockCut(frameBounds, blockWidth, v, h, offsetV, offsetH, &cut);
  const __m128i zero = _mm_setzero_si128();
  // Each 32-bit lane gathers at most 64 x 64 / 4 pixels of 2 x 255^2: far below 2^31.
  __m128i sums = _mm_setzero_si128();
  SInt32 tail = 0;
  if (cut.maxI <= cut.minI || cut.maxJ <= cut.minJ) return cut.missingCost;  // the copy lies wholly outside
  const bool oddH = (offsetH & 1) != 0;
  const SInt32 numWhole = (cut.maxJ - cut.minJ) / 8;  // whole groups of eight pixels in a row
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  const UInt8 *a = frame + 2 * (ptrdiff_t(cut.posV + cut.minI) * width + cut.posH + cut.minJ);
  const UInt8 *b = nextFrame + 2 * (ptrdiff_t(cut.nextPosV + cut.minI) * width + cut.nextPosH + cut.minJ);
  auto addGroup = [&](const UInt8 *x8, const UInt8 *y8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(x8));
    const __m128i y = BZ_MvLoadCopy(y8, oddH);
    const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi)));
  };
  if (numWhole == 1 && cut.maxJ - cut.minJ == 8) {
    // The finest level's whole blocks, where most of the search's time goes: one group per row.
    for (SInt32 i = cut.minI; i < cut.maxI; ++i, a += rowBytes, b += rowBytes) addGroup(a, b);
  } else {
    for (SInt32 i = cut.minI; i < cut.maxI; ++i, a += rowBytes, b += rowBytes) {
      for (SInt32 g = 0; g < numWhole; ++g) addGroup(a + 16 * g, b + 16 * g);
      for (SInt32 j = 8 * numWhole; j < cut.maxJ - cut.minJ; ++j) tail += BZ_MvPixelDiffSq(a, b, j, oddH);
    }
  }
  sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
  sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
  return _mm_cvtsi128_si32(sums) + tail + cut.missingCost;
}

void BZ_MvGetGridDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 blockWidth, SInt32 v, SInt32 h,
                           SInt32 offsetV0, SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame,
                           const UInt8 *nextFrame, SInt32 *diffs) {
  if (blockWidth != 8) {
    for (SInt32 i = 0; i < n; ++i)
      for (SInt32 j = 0; j < n; ++j)
        diffs[n * i + j] = BZ_MvGetBlockDiffSqAcc(width, frameBounds, blockWidth, v, h, offsetV0 + i * step,
                                                  offsetH0 + j * step, frame, nextFrame);
    return;
  }
  // The finest level's 8 x 8 blocks, where most of the search's time goes: the block's eight rows of sixteen
  // bytes stay in registers. The squares of the byte differences come from |x - y| (max - min), widened once.
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  const UInt8 *a = BZ_MvGridBlock(width, frameBounds, v, h, frame);
  __m128i rows[8];
  for (SInt32 r = 0; r < 8; ++r) rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + r * rowBytes));
  const __m128i zero = _mm_setzero_si128();
  auto sumCopy = [&](const UInt8 *c, bool oddH) {
    // Two sums, so that a row's squares need not wait for the previous row's.
    __m128i sums = zero, sums2 = zero;
#pragma GCC unroll 8
    for (SInt32 r = 0; r < 8; r += 2) {
      const __m128i y0 = BZ_MvLoadCopy(c + r * rowBytes, oddH);
      const __m128i y1 = BZ_MvLoadCopy(c + (r + 1) * rowBytes, oddH);
      const __m128i d0 = _mm_sub_epi8(_mm_max_epu8(rows[r], y0), _mm_min_epu8(rows[r], y0));
      const __m128i d1 = _mm_sub_epi8(_mm_max_epu8(rows[r + 1], y1), _mm_min_epu8(rows[r + 1], y1));
      const __m128i d0Lo = _mm_unpacklo_epi8(d0, zero), d0Hi = _mm_unpackhi_epi8(d0, zero);
      const __m128i d1Lo = _mm_unpacklo_epi8(d1, zero), d1Hi = _mm_unpackhi_epi8(d1, zero);
      sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(d0Lo, d0Lo), _mm_madd_epi16(d0Hi, d0Hi)));
      sums2 = _mm_add_epi32(sums2, _mm_add_epi32(_mm_madd_epi16(d1Lo, d1Lo), _mm_madd_epi16(d1Hi, d1Hi)));
    }
    sums = _mm_add_epi32(sums, sums2);
    sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
    sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
    return _mm_cvtsi128_si32(sums);
  };
  BZ_MvForEachGridCopy(width, frameBounds, v, h, offsetV0, offsetH0, step, n, frame, nextFrame, diffs, sumCopy);
}

void BZ_MvGetQuadRowDiffSqAcc(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                              SInt32 *sums) {
  const __m128i zero = _mm_setzero_si128();
  SInt32 q = 0;
  // Sixteen bytes of a row are two quads' eight pixels: PMADDWD leaves one pixel's luma and chroma squares
  // per lane, the low half's four pixels the first quad's, the high half's the second's.
  for (; q + 2 <= numQuads; q += 2) {
    __m128i first = zero, second = zero;
    for (SInt32 r = 0; r < 4; ++r) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + r * rowBytes + 8 * q));
      const __m128i y = BZ_MvLoadCopy(b + r * rowBytes + 8 * q, oddH);
      const __m128i d = _mm_sub_epi8(_mm_max_epu8(x, y), _mm_min_epu8(x, y));
      const __m128i dLo = _mm_unpacklo_epi8(d, zero), dHi = _mm_unpackhi_epi8(d, zero);
      first = _mm_add_epi32(first, _mm_madd_epi16(dLo, dLo));
      second = _mm_add_epi32(second, _mm_madd_epi16(dHi, dHi));
    }
    __m128i t = _mm_add_epi32(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second));
    t = _mm_add_epi32(t, _mm_srli_epi64(t, 32));  // lane 0: the first quad, lane 2: the second
    sums[q] = _mm_cvtsi128_si32(t);
    sums[q + 1] = _mm_cvtsi128_si32(_mm_unpackhi_epi64(t, t));
  }
  if (q < numQuads) BZ_MvGetQuadRowDiffSq(a + 8 * q, b + 8 * q, rowBytes, numQuads - q, oddH, sums + q);
}

void BZ_MvAddQuadsToBlocksAcc(const SInt32 *upper, const SInt32 *lower, SInt32 numBlocks, SInt32 *blocks) {
  auto load = [](const SInt32 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
  SInt32 j = 0;
  for (; j + 4 <= numBlocks; j += 4) {
    const __m128i u = _mm_add_epi32(load(upper + j), load(upper + j + 1));
    const __m128i l = _mm_add_epi32(load(lower + j), load(lower + j + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(blocks + j), _mm_add_epi32(u, l));
  }
  BZ_MvAddQuadsToBlocks(upper + j, lower + j, numBlocks - j, blocks + j);
}

void BZ_MvCappedPatchDiffSqAcc(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols,
                               bool oddH, SInt32 cap, SInt32 *sums) {
  assert(rows >= 0 && cols >= 0 && sums != nullptr);
  const __m128i zero = _mm_setzero_si128(), caps = _mm_set1_epi32(cap);
  __m128i capped = zero, inlierSum = zero, inlierCount = zero;
  auto addFour = [&](__m128i d) {
    const __m128i inlier = _mm_cmplt_epi32(d, caps);
    capped = _mm_add_epi32(capped, _mm_or_si128(_mm_and_si128(inlier, d), _mm_andnot_si128(inlier, caps)));
    inlierSum = _mm_add_epi32(inlierSum, _mm_and_si128(inlier, d));
    inlierCount = _mm_sub_epi32(inlierCount, inlier);
  };
  const SInt32 groups = cols / 8 * 8;
  for (SInt32 i = 0; i < rows; ++i)
    for (SInt32 j = 0; j < groups; j += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i * rowBytes + 2 * j));
      const __m128i y = BZ_MvLoadCopy(b + i * rowBytes + 2 * j, oddH);
      const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
      const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
      addFour(_mm_madd_epi16(dLo, dLo));
      addFour(_mm_madd_epi16(dHi, dHi));
    }
  alignas(16) SInt32 lanes[3][4];
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), capped);
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), inlierSum);
  _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), inlierCount);
  for (SInt32 s = 0; s < 3; ++s) sums[s] += lanes[s][0] + lanes[s][1] + lanes[s][2] + lanes[s][3];
  if (groups < cols)
    BZ_MvCappedPatchDiffSq(a + 2 * groups, b + 2 * groups, rowBytes, rows, cols - groups, oddH, cap, sums);
}

SInt32 BZ_MvGetSubBlockDiffSqAcc(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                                 SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                 const UInt8 *nextFrame) {
  assert(fracV >= 0 && fracV < kBZ_MvSubPixelSteps && fracH >= 0 && fracH < kBZ_MvSubPixelSteps);
  assert(BZ_MvSubBlockFits(frameBounds, v, h, offsetV, offsetH));
  const BZ_MvSubBlockStart start =
      BZ_MvGetSubBlockStart(width, frameBounds, v, h, offsetV, offsetH, fracH, frame, nextFrame);
  const UInt8 *a = start.a, *c = start.c;
  const ptrdiff_t rowBytes = start.rowBytes, chromaFrom = start.chromaFrom, chromaTo = start.chromaTo;
  const SInt32 w = start.w;
  // The weights in 16-bit lanes; every sum stays below 2^16 (255 x 16 x 16 + 128), so the lanes are read as
  // unsigned and the products' low halves are exact.
  const __m128i left = _mm_set1_epi16(SInt16(16 - fracH)), right = _mm_set1_epi16(SInt16(fracH));
  const __m128i first = _mm_set1_epi16(SInt16(32 - w)), second = _mm_set1_epi16(SInt16(w));
  const __m128i up = _mm_set1_epi16(SInt16(16 - fracV)), down = _mm_set1_epi16(SInt16(fracV));
  const __m128i half = _mm_set1_epi16(128), one = _mm_set1_epi16(1), chromaBytes = _mm_set1_epi16(0x00FF);
  auto load = [](const UInt8 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
  // A copy row's luma between its pixels (the pixel and the one to its right), and its chroma between the two
  // samples of each pixel's component.
  auto lumaRow = [&](const UInt8 *row) {
    return _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(load(row), 8), left),
                         _mm_mullo_epi16(_mm_srli_epi16(load(row + 2), 8), right));
  };
  auto chromaRow = [&](const UInt8 *row) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(load(row + chromaFrom), chromaBytes), first),
                                      _mm_mullo_epi16(_mm_and_si128(load(row + chromaTo), chromaBytes), second));
    return _mm_srli_epi16(_mm_add_epi16(sum, one), 1);
  };
  auto down2 = [&](__m128i upper, __m128i lower) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(upper, up), _mm_mullo_epi16(lower, down)), half), 8);
  };
  __m128i sums = _mm_setzero_si128();
  __m128i upperY = lumaRow(c), upperC = chromaRow(c);
  for (SInt32 i = 0; i < 8; ++i) {
    const UInt8 *next = c + (i + 1) * rowBytes;
    const __m128i lowerY = lumaRow(next), lowerC = chromaRow(next);
    const __m128i x = load(a + i * rowBytes);
    const __m128i dY = _mm_sub_epi16(_mm_srli_epi16(x, 8), down2(upperY, lowerY));
    const __m128i dC = _mm_sub_epi16(_mm_and_si128(x, chromaBytes), down2(upperC, lowerC));
    sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(dY, dY), _mm_madd_epi16(dC, dC)));
    upperY = lowerY;
    upperC = lowerC;
  }
  sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 8));
  sums = _mm_add_epi32(sums, _mm_srli_si128(sums, 4));
  return _mm_cvtsi128_si32(sums);
}
