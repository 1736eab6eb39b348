// SSE versions of the sanity check and the IRE limit: 4 pixel pairs (8 pixels, 16 floats) a step, width / 8
// steps, no branches inside a step. Every lane computes every quotient; the comparison masks select the
// corrected or the unchanged value before any minimum is taken, so a quotient of a lane that needs no
// correction (0/0, x/0) never reaches the result. True division and square root, no estimates, so results
// do not depend on the processor's maker.
#include "color/legalising.h"

#include "color/legalising_lanes.h"
#include "color/yuv422_formats.h"

#include <emmintrin.h>

#include <cassert>
#include <cstddef>

namespace {

// SSE: 4 lanes.
struct Sse {
  using Vec = __m128;
  static Vec Set1(float x) { return _mm_set1_ps(x); }
  static Vec Add(Vec a, Vec b) { return _mm_add_ps(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
  static Vec Mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
  static Vec Div(Vec a, Vec b) { return _mm_div_ps(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm_min_ps(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_ps(a, b); }
  static Vec Greater(Vec a, Vec b) { return _mm_cmpgt_ps(a, b); }
  static Vec Less(Vec a, Vec b) { return _mm_cmplt_ps(a, b); }
  static Vec Equal(Vec a, Vec b) { return _mm_cmpeq_ps(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_ps(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_ps(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm_andnot_ps(a, b); }
  // mask ? a : b, the mask a comparison's (every bit of a lane alike)
  static Vec Select(Vec mask, Vec a, Vec b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  static int MoveMask(Vec a) { return _mm_movemask_ps(a); }
};

// SSE2 integers, 4 pairs a vector; the 32-bit minimum, maximum and select built from comparisons.
struct SseI {
  using Vec = __m128i;
  static Vec Set1(SInt32 x) { return _mm_set1_epi32(x); }
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec Madd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec Greater32(Vec a, Vec b) { return _mm_cmpgt_epi32(a, b); }
  static Vec Select(Vec mask, Vec a, Vec b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
  static Vec Min32(Vec a, Vec b) { return Select(_mm_cmpgt_epi32(a, b), b, a); }
  static Vec Max32(Vec a, Vec b) { return Select(_mm_cmpgt_epi32(a, b), a, b); }
  static Vec Srli32(Vec a, int n) { return _mm_srli_epi32(a, n); }
  static Vec Slli32(Vec a, int n) { return _mm_slli_epi32(a, n); }
  static Vec MinU8(Vec a, Vec b) { return _mm_min_epu8(a, b); }
  static Vec MaxU8(Vec a, Vec b) { return _mm_max_epu8(a, b); }
  static bool AllZero(Vec a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
};

// N groups of 4 pairs from `line`: transposed to Y0, Cb, Y1, Cr vectors, checked, transposed back.
template <int N>
inline void SanityCheckGroups(float *line) {
  Lanes<Sse, N> y0, cb, y1, cr;
  for (int k = 0; k < N; ++k) {
    float *p = line + 16 * k;
    y0.v[k] = _mm_loadu_ps(p + 0);
    cb.v[k] = _mm_loadu_ps(p + 4);
    y1.v[k] = _mm_loadu_ps(p + 8);
    cr.v[k] = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(y0.v[k], cb.v[k], y1.v[k], cr.v[k]);
  }
  SanityCheckLanes(y0, cb, y1, cr);
  for (int k = 0; k < N; ++k) {
    float *p = line + 16 * k;
    _MM_TRANSPOSE4_PS(y0.v[k], cb.v[k], y1.v[k], cr.v[k]);
    _mm_storeu_ps(p + 0, y0.v[k]);
    _mm_storeu_ps(p + 4, cb.v[k]);
    _mm_storeu_ps(p + 8, y1.v[k]);
    _mm_storeu_ps(p + 12, cr.v[k]);
  }
}

inline void LimitPixelIRE(__m128 y, __m128 lumaLimit, __m128 &cb, __m128 &cr) {
  __m128 a = _mm_max_ps(_mm_sub_ps(lumaLimit, y), _mm_set1_ps(0.1f));
  __m128 u = _mm_mul_ps(_mm_set1_ps(kCO_CompositeUFactor), cb);
  __m128 v = _mm_mul_ps(_mm_set1_ps(kCO_CompositeVFactor), cr);
  __m128 a2 = _mm_mul_ps(a, a);
  // At least A^2 (and 0.01), so the factor is exactly 1 where the amplitude is within the limit.
  __m128 amplitude2 = _mm_max_ps(_mm_add_ps(_mm_mul_ps(u, u), _mm_mul_ps(v, v)), _mm_max_ps(a2, _mm_set1_ps(0.01f)));
  __m128 f = _mm_sqrt_ps(_mm_div_ps(a2, amplitude2));
  cb = _mm_mul_ps(cb, f);
  cr = _mm_mul_ps(cr, f);
}

}  // namespace

void CO_FloatLineSanityCheckAcc(SInt32 width, float *linePtr) {
  assert(width < 8 || linePtr != nullptr);
  const SInt32 steps = width / 8;
  SInt32 i = 0;
  for (; i + 2 <= steps; i += 2) SanityCheckGroups<2>(linePtr + 16 * ptrdiff_t(i));
  if (i < steps) SanityCheckGroups<1>(linePtr + 16 * ptrdiff_t(i));
}

void CO_FloatLineLimitIRE_Acc(SInt32 width, float *linePtr, float ireLimit) {
  assert(width < 8 || linePtr != nullptr);
  const __m128 lumaLimit = _mm_set1_ps(float(double(ireLimit) * 255.0));
  const SInt32 steps = width / 8;
  for (SInt32 i = 0; i < steps; ++i, linePtr += 16) {
    __m128 y0 = _mm_loadu_ps(linePtr + 0);
    __m128 cb = _mm_loadu_ps(linePtr + 4);
    __m128 y1 = _mm_loadu_ps(linePtr + 8);
    __m128 cr = _mm_loadu_ps(linePtr + 12);
    _MM_TRANSPOSE4_PS(y0, cb, y1, cr);
    LimitPixelIRE(y0, lumaLimit, cb, cr);
    LimitPixelIRE(y1, lumaLimit, cb, cr);
    _MM_TRANSPOSE4_PS(y0, cb, y1, cr);
    _mm_storeu_ps(linePtr + 0, y0);
    _mm_storeu_ps(linePtr + 4, cb);
    _mm_storeu_ps(linePtr + 8, y1);
    _mm_storeu_ps(linePtr + 12, cr);
  }
}

void CO_FrameSanityCheckLinesAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                                 int passes) {
  assert(height <= 0 || width < 8 || (buffer != nullptr && linePtrF != nullptr));
  const LumaClampOnly<SseI> clampOnly(inputIsFullRange ? kCO_LumaClampOnlyFull : kCO_LumaClampOnlyVideo);
  LastVectors<SseI, 4> last;
  // Runs of up to 4 steps of 4 pairs. A whole run equal to the last one takes its result; one whose pairs
  // all need only the luma clamp is clamped in place; the others go through the float line, pass by pass.
  auto throughFloats = [&](UInt8 *bytes, float *floats, SInt32 steps) {
    CO_2vuyLineToFloatAcc(8 * steps, bytes, floats, inputIsFullRange);
    CO_FloatLineSanityCheckAcc(8 * steps, floats);
    CO_FloatLineTo2vuyAcc(8 * steps, bytes, floats, inputIsFullRange);
  };
  // A short run (the line's end) always goes through the float line; whole runs take the shortcuts. Kept
  // as two paths so that the input kept for the next run is plainly loaded on the one path that keeps it.
  auto run = [&](UInt8 *bytes, float *floats, SInt32 steps) {
    if (steps < 4) {
      for (int pass = 0; pass < passes; ++pass) throughFloats(bytes, floats, steps);
      return;
    }
    auto *vectors = reinterpret_cast<__m128i *>(bytes);
    __m128i in[4], v[4];
    for (int k = 0; k < 4; ++k) in[k] = v[k] = _mm_loadu_si128(vectors + k);
    if (last.Take(v) || clampOnly.ClampAll(v, 4)) {
      for (int k = 0; k < 4; ++k) _mm_storeu_si128(vectors + k, v[k]);
      return;
    }
    for (int pass = 0; pass < passes; ++pass) {
      if (pass > 0) {
        for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(vectors + k);
        if (clampOnly.ClampAll(v, 4)) {
          for (int k = 0; k < 4; ++k) _mm_storeu_si128(vectors + k, v[k]);
          break;
        }
      }
      throughFloats(bytes, floats, 4);
    }
    for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_si128(vectors + k);
    last.Keep(in, v);
  };
  auto *frame = static_cast<UInt8 *>(buffer);
  const SInt32 steps = width / 8;
  for (SInt32 row = 0; row < height; ++row) {
    UInt8 *line = frame + ptrdiff_t(row) * width * 2;
    for (SInt32 i = 0; i < steps; i += 4)
      run(line + 16 * ptrdiff_t(i), linePtrF + 16 * ptrdiff_t(i), steps - i < 4 ? steps - i : 4);
  }
}

void CO_FrameSanityCheckAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange) {
  CO_FrameSanityCheckLinesAcc(height, width, buffer, linePtrF, inputIsFullRange, 1);
}

void CO_FrameLimitIRE_Acc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                          float ireLimit) {
  assert(height <= 0 || width < 8 || (buffer != nullptr && linePtrF != nullptr));
  auto *frame = static_cast<UInt8 *>(buffer);
  for (SInt32 row = 0; row < height; ++row) {
    UInt8 *line = frame + ptrdiff_t(row) * width * 2;
    CO_2vuyLineToFloatAcc(width, line, linePtrF, inputIsFullRange);
    CO_FloatLineLimitIRE_Acc(width, linePtrF, ireLimit);
    CO_FloatLineTo2vuyAcc(width, line, linePtrF, inputIsFullRange);
  }
}

void CO_FrameSanityCheckTwiceAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange) {
  CO_FrameSanityCheckLinesAcc(height, width, buffer, linePtrF, inputIsFullRange, 2);
}
