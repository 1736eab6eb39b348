// The loop the grid kernels of the motion search share (motion_block_diff_sse.cpp and its AVX2 tier): every
// offset of the grid in turn, a copy wholly inside the picture summed by the kernel's own code, any other
// cut and charged by BZ_MvGetBlockDiffSqAcc. Only those kernel files include it. Its functions are static: each
// file keeps its own copy, built with that file's instructions, so the linker can never hand an AVX2 build of
// them to the SSE kernel.
#pragma once

#include "outliers/motion_block_diff.h"
#include "platform/core/mac_types.h"

#include <cstddef>
#include <emmintrin.h>

// Eight pixels of a copy as the block's pixels are compared with them (BZ_MvPixelDiffSq): as they are, or,
// under an odd horizontal offset (oddH), with each chroma byte replaced by the mean of its two neighbours'
// (the component the block's pixel carries), read one pixel either side.
static inline __m128i BZ_MvLoadCopy(const UInt8 *c, bool oddH) {
  const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
  if (!oddH) return y;
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c - 2));
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 2));
  const __m128i lumaBytes = _mm_set1_epi16(SInt16(0xFF00));
  return _mm_or_si128(_mm_and_si128(y, lumaBytes), _mm_andnot_si128(lumaBytes, _mm_avg_epu8(before, after)));
}

// The top-left byte of the 8 x 8 block (v, h) in frame, whose rows the kernel loads once.
static inline const UInt8 *BZ_MvGridBlock(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h,
                                          const UInt8 *frame) {
  const SInt32 posV = BZ_MvBlockPos(frameBounds->top, frameBounds->bottom, 8, v);
  const SInt32 posH = BZ_MvBlockPos(frameBounds->left, frameBounds->right, 8, h);
  return frame + 2 * (ptrdiff_t(posV) * width + posH);
}

// diffs[n i + j] for the 8 x 8 block (v, h) at offset (offsetV0 + i step, offsetH0 + j step); sumCopy(copy,
// oddH) gives the block's squared difference to the copy starting at that byte of nextFrame, oddH telling an
// odd horizontal offset (BZ_MvLoadCopy).
template <typename SumCopy>
static inline void BZ_MvForEachGridCopy(SInt32 width, const Rect *frameBounds, SInt32 v, SInt32 h, SInt32 offsetV0,
                                 SInt32 offsetH0, SInt32 step, SInt32 n, const UInt8 *frame, const UInt8 *nextFrame,
                                 SInt32 *diffs, SumCopy sumCopy) {
  const Rect &b = *frameBounds;
  const SInt32 posV = BZ_MvBlockPos(b.top, b.bottom, 8, v), posH = BZ_MvBlockPos(b.left, b.right, 8, h);
  // The grid's columns [first, end) whose copies lie within the picture's columns, found once rather than
  // asked copy by copy.
  SInt32 first = n, end = n;
  if (step > 0) {
    const SInt32 lo = b.left - posH - offsetH0, hi = b.right - 8 - posH - offsetH0;
    first = lo <= 0 ? 0 : (lo + step - 1) / step;
    end = hi < 0 ? 0 : hi / step + 1;
    first = first < n ? first : n;
    end = end < n ? end : n;
    end = end > first ? end : first;
  }
  for (SInt32 i = 0; i < n; ++i) {
    const SInt32 offsetV = offsetV0 + i * step, nextPosV = posV + offsetV;
    const bool insideV = nextPosV >= b.top && nextPosV + 8 <= b.bottom;
    SInt32 *row = diffs + n * i;
    auto cut = [&](SInt32 from, SInt32 to) {
      for (SInt32 j = from; j < to; ++j)
        row[j] = BZ_MvGetBlockDiffSqAcc(width, frameBounds, 8, v, h, offsetV, offsetH0 + j * step, frame, nextFrame);
    };
    if (!insideV) {
      cut(0, n);
      continue;
    }
    cut(0, first);
    const UInt8 *copy = nextFrame + 2 * (ptrdiff_t(nextPosV) * width + posH + offsetH0 + first * step);
    for (SInt32 j = first; j < end; ++j, copy += 2 * step) row[j] = sumCopy(copy, ((offsetH0 + j * step) & 1) != 0);
    cut(end, n);
  }
}
