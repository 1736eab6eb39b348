// Block differences of the motion search, AVX2 tier, on processors that have it: the grid's 8 x 8 blocks
// with each row widened to sixteen bits in one register (grids inside the picture in bands of offsets that
// share the copy's rows), the quad rows and the rematch's capped patches sixteen pixels at a time, and the
// sub-pixel difference two rows at a time.
#include "outliers/motion_block_diff.h"
#include "outliers/motion_block_diff_grid.h"

#include <cassert>
#include <cstddef>
#include <immintrin.h>

namespace {

// Eight pixels (sixteen bytes) widened to sixteen bits: even lanes chroma, odd lanes luma.
inline __m256i LoadWidened(const UInt8 *p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// Eight pixels of a copy under an odd horizontal offset, widened, as the block's pixels are compared with
// them (BZ_MvLoadCopy): luma as it is, each chroma the rounded mean of its two neighbours' (one pixel either
// side), which carry the component the block's pixel does.
inline __m256i LoadOddCopy(const UInt8 *c) {
  const __m256i mean = _mm256_avg_epu16(LoadWidened(c - 2), LoadWidened(c + 2));
  return _mm256_blend_epi16(mean, LoadWidened(c), 0xAA);
}

// The four vectors' lane sums, in order.
inline __m128i SumLanes4(__m256i s0, __m256i s1, __m256i s2, __m256i s3) {
  const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
  return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

inline SInt32 SumLanes(__m256i s) {
  __m128i t = _mm_add_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
  t = _mm_add_epi32(t, _mm_srli_si128(t, 8));
  t = _mm_add_epi32(t, _mm_srli_si128(t, 4));
  return _mm_cvtsi128_si32(t);
}

// A band of up to five rows of a grid's offsets (kRows of them, kStep apart both ways) whose copies all lie
// inside the picture: the band's copies share kStep x (kRows - 1) + 8 rows of nextFrame for each column of
// offsets, so each of those rows is widened once instead of once for every offset whose copy holds it, and
// the column's sums are gathered together. The copy's rows are taken one at a time, each added to the offsets
// whose copy holds it: the five sums, the copy's row and a difference stay in registers, where holding the
// copy's rows did not, and the block's rows are read by the subtractions. copy: the band's first offset's
// copy; diffs: its first offset's entry, the band's rows n entries apart, as its numCols columns.
template <SInt32 kStep, SInt32 kRows>
void GridBand(const __m256i *blockRows, const UInt8 *copy, ptrdiff_t rowBytes, SInt32 numCols, SInt32 n,
              bool firstOdd, SInt32 *diffs) {
  static_assert(kRows >= 1 && kRows <= 5);
  constexpr SInt32 numCopyRows = kStep * (kRows - 1) + 8;
  for (SInt32 j = 0; j < numCols; ++j, copy += 2 * kStep) {
    // An even step keeps every column's parity.
    const bool odd = (kStep & 1) != 0 ? ((j & 1) != 0) != firstOdd : firstOdd;
    __m256i sums[kRows];
    for (SInt32 i = 0; i < kRows; ++i) sums[i] = _mm256_setzero_si256();
#pragma GCC unroll 40
    for (SInt32 r = 0; r < numCopyRows; ++r) {
      const __m256i c = odd ? LoadOddCopy(copy + r * rowBytes) : LoadWidened(copy + r * rowBytes);
      // Offset row i holds copy row r as the block's row r - kStep i.
#pragma GCC unroll 5
      for (SInt32 i = 0; i < kRows; ++i)
        if (r - kStep * i >= 0 && r - kStep * i < 8) {
          // The copy's row less the block's (the square is the same), so that the block's row is read from
          // memory by the subtraction itself: the sums then keep their registers.
          const __m256i d = _mm256_sub_epi16(c, blockRows[r - kStep * i]);
          sums[i] = _mm256_add_epi32(sums[i], _mm256_madd_epi16(d, d));
        }
    }
    SInt32 i = 0;
    if constexpr (kRows >= 4) {
      // Each lane straight to its place (VPEXTRD to memory): a loop over a stored copy of the four was not
      // unrolled and cost eight instructions a sum.
      const __m128i four = SumLanes4(sums[0], sums[1], sums[2], sums[3]);
      diffs[j] = _mm_cvtsi128_si32(four);
      diffs[n + j] = _mm_extract_epi32(four, 1);
      diffs[2 * n + j] = _mm_extract_epi32(four, 2);
      diffs[3 * n + j] = _mm_extract_epi32(four, 3);
      i = 4;
    }
    for (; i < kRows; ++i) diffs[n * i + j] = SumLanes(sums[i]);
  }
}

// The grid of n x n offsets kStep apart, from (offsetV0, offsetH0)'s copy on, in bands of five rows of
// offsets (GridBand); every copy lies inside the picture.
template <SInt32 kStep>
void GridInBands(const __m256i *blockRows, const UInt8 *copy, ptrdiff_t rowBytes, SInt32 n, bool firstOdd,
                 SInt32 *diffs) {
  for (SInt32 i = 0; i < n; i += 5) {
    const UInt8 *band = copy + ptrdiff_t(kStep) * i * rowBytes;
    SInt32 *out = diffs + n * i;
    switch (n - i < 5 ? n - i : 5) {
      case 1: GridBand<kStep, 1>(blockRows, band, rowBytes, n, n, firstOdd, out); break;
      case 2: GridBand<kStep, 2>(blockRows, band, rowBytes, n, n, firstOdd, out); break;
      case 3: GridBand<kStep, 3>(blockRows, band, rowBytes, n, n, firstOdd, out); break;
      case 4: GridBand<kStep, 4>(blockRows, band, rowBytes, n, n, firstOdd, out); break;
      default: GridBand<kStep, 5>(blockRows, band, rowBytes, n, n, firstOdd, out); break;
    }
  }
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
  // The block's eight rows widened to 16 bits once, one register each; each row of a copy is widened as it
  // is loaded (VPMOVZXBW), so that a row costs a subtraction and a PMADDWD.
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  const UInt8 *a = BZ_MvGridBlock(width, frameBounds, v, h, frame);
  __m256i rows[8];
  for (SInt32 r = 0; r < 8; ++r) rows[r] = LoadWidened(a + r * rowBytes);
  // The copy's rows loaded by load (LoadWidened or LoadOddCopy), two sums so that a row's squares need not
  // wait for the previous row's.
  auto sumRows = [&](const UInt8 *c, auto load) {
    __m256i sums = _mm256_setzero_si256(), sums2 = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (SInt32 r = 0; r < 8; r += 2) {
      const __m256i d0 = _mm256_sub_epi16(rows[r], load(c + r * rowBytes));
      const __m256i d1 = _mm256_sub_epi16(rows[r + 1], load(c + (r + 1) * rowBytes));
      sums = _mm256_add_epi32(sums, _mm256_madd_epi16(d0, d0));
      sums2 = _mm256_add_epi32(sums2, _mm256_madd_epi16(d1, d1));
    }
    return SumLanes(_mm256_add_epi32(sums, sums2));
  };
  auto sumCopy = [&](const UInt8 *c, bool oddH) {
    return oddH ? sumRows(c, LoadOddCopy) : sumRows(c, LoadWidened);
  };
  // A grid whose copies all lie inside the picture (the search's grids of every scale but near the edges, and
  // the wide grid of the whole-offset search) goes in bands that share the copy's rows.
  if ((step == 1 || step == 2 || step == 4 || step == 8) && n >= 1) {
    const Rect &b = *frameBounds;
    const SInt32 posV = BZ_MvBlockPos(b.top, b.bottom, 8, v), posH = BZ_MvBlockPos(b.left, b.right, 8, h);
    const SInt32 topV = posV + offsetV0, leftH = posH + offsetH0, span = (n - 1) * step + 8;
    if (topV >= b.top && topV + span <= b.bottom && leftH >= b.left && leftH + span <= b.right) {
      const UInt8 *copy = nextFrame + 2 * (ptrdiff_t(topV) * width + leftH);
      const bool firstOdd = (offsetH0 & 1) != 0;
      // A single offset (the search asks for blocks one at a time too) has no rows to share.
      if (n == 1) {
        diffs[0] = sumCopy(copy, firstOdd);
        return;
      }
      switch (step) {
        case 1: GridInBands<1>(rows, copy, rowBytes, n, firstOdd, diffs); break;
        case 2: GridInBands<2>(rows, copy, rowBytes, n, firstOdd, diffs); break;
        case 4: GridInBands<4>(rows, copy, rowBytes, n, firstOdd, diffs); break;
        default: GridInBands<8>(rows, copy, rowBytes, n, firstOdd, diffs); break;
      }
      return;
    }
  }
  BZ_MvForEachGridCopy(width, frameBounds, v, h, offsetV0, offsetH0, step, n, frame, nextFrame, diffs, sumCopy);
}

void BZ_MvGetQuadRowDiffSqAvx2(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 numQuads, bool oddH,
                               SInt32 *sums) {
  const __m256i zero = _mm256_setzero_si256();
  // Both halves of a register hold what the SSE version's one does: quads q, q + 1 and q + 2, q + 3. The
  // four sums end in lanes 0, 2, 4 and 6.
  const __m256i pick = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  auto load = [](const UInt8 *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); };
  // Sixteen pixels of a copy under an odd offset as BZ_MvLoadCopy gives eight.
  auto loadOdd = [&](const UInt8 *c) {
    const __m256i lumaBytes = _mm256_set1_epi16(SInt16(0xFF00));
    return _mm256_or_si256(_mm256_and_si256(load(c), lumaBytes),
                           _mm256_andnot_si256(lumaBytes, _mm256_avg_epu8(load(c - 2), load(c + 2))));
  };
  auto quads = [&](auto loadCopy) {
    SInt32 q = 0;
    for (; q + 4 <= numQuads; q += 4) {
      __m256i first = zero, second = zero;
#pragma GCC unroll 4
      for (SInt32 r = 0; r < 4; ++r) {
        const __m256i x = load(a + r * rowBytes + 8 * q), y = loadCopy(b + r * rowBytes + 8 * q);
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
    return q;
  };
  const SInt32 q = oddH ? quads(loadOdd) : quads(load);
  if (q < numQuads) BZ_MvGetQuadRowDiffSqAcc(a + 8 * q, b + 8 * q, rowBytes, numQuads - q, oddH, sums + q);
}

SInt32 BZ_MvGetSubBlockDiffSqAvx2(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV,
                                  SInt32 offsetH, SInt32 fracV, SInt32 fracH, const UInt8 *frame,
                                  const UInt8 *nextFrame) {
  assert(fracV >= 0 && fracV < kBZ_MvSubPixelSteps && fracH >= 0 && fracH < kBZ_MvSubPixelSteps);
  assert(BZ_MvSubBlockFits(frameBounds, v, h, offsetV, offsetH));
  const BZ_MvSubBlockStart start =
      BZ_MvGetSubBlockStart(width, frameBounds, v, h, offsetV, offsetH, fracH, frame, nextFrame);
  const UInt8 *a = start.a, *c = start.c;
  const ptrdiff_t rowBytes = start.rowBytes, chromaFrom = start.chromaFrom, chromaTo = start.chromaTo;
  const SInt32 w = start.w;
  // As the SSE version, two rows at a time: each register holds a row in its low half and the next row in its
  // high half. The chroma samples of each block pixel's own component, the weights and the roundings are its.
  const __m256i left = _mm256_set1_epi16(SInt16(16 - fracH)), right = _mm256_set1_epi16(SInt16(fracH));
  const __m256i first = _mm256_set1_epi16(SInt16(32 - w)), second = _mm256_set1_epi16(SInt16(w));
  const __m256i up = _mm256_set1_epi16(SInt16(16 - fracV)), down = _mm256_set1_epi16(SInt16(fracV));
  const __m256i half = _mm256_set1_epi16(128), one = _mm256_set1_epi16(1), chromaBytes = _mm256_set1_epi16(0x00FF);
  // Rows row and row + 1 from byte offset at; only row (in both halves) where the next row is not the copy's.
  auto load2 = [&](const UInt8 *row, ptrdiff_t at, bool both) {
    const __m128i *p = reinterpret_cast<const __m128i *>(row + at);
    if (!both) return _mm256_broadcastsi128_si256(_mm_loadu_si128(p));
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(row + rowBytes + at), p);
  };
  auto lumaRows = [&](const UInt8 *row, bool both) {
    return _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(load2(row, 0, both), 8), left),
                            _mm256_mullo_epi16(_mm256_srli_epi16(load2(row, 2, both), 8), right));
  };
  auto chromaRows = [&](const UInt8 *row, bool both) {
    const __m256i sum =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(load2(row, chromaFrom, both), chromaBytes), first),
                         _mm256_mullo_epi16(_mm256_and_si256(load2(row, chromaTo, both), chromaBytes), second));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, one), 1);
  };
  auto down2 = [&](__m256i upper, __m256i lower) {
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(upper, up), _mm256_mullo_epi16(lower, down)), half), 8);
  };
  __m256i sums = _mm256_setzero_si256();
  // Copy rows i and i + 1 across, then i + 2 and i + 3: the rows below rows i and i + 1 are i + 1 and i + 2.
  // The copy's ninth row is the last one read, as in the SSE version.
  __m256i upperY = lumaRows(c, true), upperC = chromaRows(c, true);
  for (SInt32 i = 0; i < 8; i += 2) {
    const UInt8 *next = c + (i + 2) * rowBytes;
    const bool both = i + 3 <= 8;
    const __m256i nextY = lumaRows(next, both), nextC = chromaRows(next, both);
    const __m256i lowerY = _mm256_permute2x128_si256(upperY, nextY, 0x21);
    const __m256i lowerC = _mm256_permute2x128_si256(upperC, nextC, 0x21);
    const __m256i x = load2(a + i * rowBytes, 0, true);
    const __m256i dY = _mm256_sub_epi16(_mm256_srli_epi16(x, 8), down2(upperY, lowerY));
    const __m256i dC = _mm256_sub_epi16(_mm256_and_si256(x, chromaBytes), down2(upperC, lowerC));
    sums = _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_madd_epi16(dY, dY), _mm256_madd_epi16(dC, dC)));
    upperY = nextY;
    upperC = nextC;
  }
  return SumLanes(sums);
}

void BZ_MvCappedPatchDiffSqAvx2(const UInt8 *a, const UInt8 *b, ptrdiff_t rowBytes, SInt32 rows, SInt32 cols,
                                bool oddH, SInt32 cap, SInt32 *sums) {
  assert(rows >= 0 && cols >= 0 && sums != nullptr);
  const __m256i zero = _mm256_setzero_si256(), caps = _mm256_set1_epi32(cap);
  const __m256i lumaBytes = _mm256_set1_epi16(SInt16(0xFF00));
  __m256i capped = zero, inlierSum = zero, inlierCount = zero;
  // Eight pixels' differences (each below 2^17, so min and the signed compare are exact).
  auto addEight = [&](__m256i d) {
    const __m256i inlier = _mm256_cmpgt_epi32(caps, d);
    capped = _mm256_add_epi32(capped, _mm256_min_epi32(d, caps));
    inlierSum = _mm256_add_epi32(inlierSum, _mm256_and_si256(inlier, d));
    inlierCount = _mm256_sub_epi32(inlierCount, inlier);
  };
  auto load = [](const UInt8 *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); };
  // Sixteen pixels of a copy as BZ_MvLoadCopy gives eight.
  auto loadCopy = [&](const UInt8 *c) {
    if (!oddH) return load(c);
    return _mm256_or_si256(_mm256_and_si256(load(c), lumaBytes),
                           _mm256_andnot_si256(lumaBytes, _mm256_avg_epu8(load(c - 2), load(c + 2))));
  };
  const SInt32 wide = cols / 16 * 16, groups = cols / 8 * 8;
  for (SInt32 i = 0; i < rows; ++i) {
    const UInt8 *x = a + i * rowBytes, *y = b + i * rowBytes;
    for (SInt32 j = 0; j < wide; j += 16) {
      // |x - y| as bytes, then widened: the order of the pixels within the sums does not matter.
      const __m256i p = load(x + 2 * j), q = loadCopy(y + 2 * j);
      const __m256i d = _mm256_sub_epi8(_mm256_max_epu8(p, q), _mm256_min_epu8(p, q));
      const __m256i dLo = _mm256_unpacklo_epi8(d, zero), dHi = _mm256_unpackhi_epi8(d, zero);
      addEight(_mm256_madd_epi16(dLo, dLo));
      addEight(_mm256_madd_epi16(dHi, dHi));
    }
    if (wide < groups) {
      const __m256i p = LoadWidened(x + 2 * wide);
      const __m256i q = oddH ? LoadOddCopy(y + 2 * wide) : LoadWidened(y + 2 * wide);
      const __m256i d = _mm256_sub_epi16(p, q);
      addEight(_mm256_madd_epi16(d, d));
    }
  }
  sums[0] += SumLanes(capped);
  sums[1] += SumLanes(inlierSum);
  sums[2] += SumLanes(inlierCount);
  if (groups < cols)
    BZ_MvCappedPatchDiffSq(a + 2 * groups, b + 2 * groups, rowBytes, rows, cols - groups, oddH, cap, sums);
}
