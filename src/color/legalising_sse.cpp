// SSE versions of the sanity check and the IRE limit: 4 pixel pairs (8 pixels, 16 floats) a step, width / 8
// steps, no branches inside a step. Every lane computes every quotient; the comparison masks select the
// corrected or the unchanged value before any minimum is taken, so a quotient of a lane that needs no
// correction (0/0, x/0) never reaches the result. True division and square root, no estimates, so results
// do not depend on the processor's maker.
#include "color/legalising.h"

#include "color/yuv422_formats.h"

#include <emmintrin.h>

#include <cassert>
#include <cstddef>

namespace {

const float kKr = 0.299f;
const float kKg = 0.587f;
const float kKb = 0.114f;
const float kCrToR = 1.402f;
const float kCbToB = 1.772f;

// N vectors treated as one, so that the long dependent chain of the sanity check runs for N independent
// groups of pairs side by side in the instruction stream.
template <int N>
struct Lanes {
  __m128 v[N];
};

template <int N>
inline Lanes<N> Splat(float x) {
  Lanes<N> r;
  for (int k = 0; k < N; ++k) r.v[k] = _mm_set1_ps(x);
  return r;
}

#define BZ_LANES_OP(name, intrinsic)                          \
  template <int N>                                            \
  inline Lanes<N> name(const Lanes<N> &a, const Lanes<N> &b) { \
    Lanes<N> r;                                               \
    for (int k = 0; k < N; ++k) r.v[k] = intrinsic(a.v[k], b.v[k]); \
    return r;                                                 \
  }
BZ_LANES_OP(Add, _mm_add_ps)
BZ_LANES_OP(Sub, _mm_sub_ps)
BZ_LANES_OP(Mul, _mm_mul_ps)
BZ_LANES_OP(Div, _mm_div_ps)
BZ_LANES_OP(Min, _mm_min_ps)
BZ_LANES_OP(Max, _mm_max_ps)
BZ_LANES_OP(Greater, _mm_cmpgt_ps)
BZ_LANES_OP(Less, _mm_cmplt_ps)
BZ_LANES_OP(Equal, _mm_cmpeq_ps)
BZ_LANES_OP(Or, _mm_or_ps)
BZ_LANES_OP(AndNot, _mm_andnot_ps)
#undef BZ_LANES_OP

// mask ? a : b
template <int N>
inline Lanes<N> Select(const Lanes<N> &mask, const Lanes<N> &a, const Lanes<N> &b) {
  Lanes<N> r;
  for (int k = 0; k < N; ++k) r.v[k] = _mm_or_ps(_mm_and_ps(mask.v[k], a.v[k]), _mm_andnot_ps(mask.v[k], b.v[k]));
  return r;
}

template <int N>
inline Lanes<N> ClampLuma(const Lanes<N> &y) {
  Lanes<N> r = Select(Greater(y, Splat<N>(kCO_SanityHighThreshold)), Splat<N>(kCO_SanityHighTarget), y);
  return Select(Less(y, Splat<N>(kCO_SanityLowThreshold)), Splat<N>(kCO_SanityLowTarget), r);
}

template <int N>
inline bool AnyLane(const Lanes<N> &mask) {
  int any = 0;
  for (int k = 0; k < N; ++k) any |= _mm_movemask_ps(mask.v[k]);
  return any != 0;
}

// The scalar steps for one pixel of each pair; every factor kept at 0 or above, as in the scalar code.
// Divisions by constants are products with their reciprocals (within an ulp of the quotient); the divisions
// that remain are the five whose divisor depends on the pixel. A step that no lane needs is skipped: its
// factors would all be exactly 1, and a product with 1 changes nothing.
template <int N>
inline void LimitPixelChroma(const Lanes<N> &y, Lanes<N> &cb, Lanes<N> &cr) {
  const Lanes<N> one = Splat<N>(1.0f);
  const Lanes<N> zero = Splat<N>(0.0f);
  const Lanes<N> crToR = Splat<N>(kCrToR);
  const Lanes<N> cbToB = Splat<N>(kCbToB);

  Lanes<N> red = Add(y, Mul(crToR, cr));
  Lanes<N> blue = Add(y, Mul(cbToB, cb));
  // Where R or B crosses a limit, the chroma is scaled so that the worse of the two lands on the target.
  auto limit = [&](Lanes<N> redOut, Lanes<N> blueOut, float target) {
    if (!AnyLane(Or(redOut, blueOut))) return;
    Lanes<N> room = Sub(Splat<N>(target), y);
    Lanes<N> sR = Select(redOut, Div(Mul(room, Splat<N>(1.0f / kCrToR)), cr), one);
    Lanes<N> sB = Select(blueOut, Div(Mul(room, Splat<N>(1.0f / kCbToB)), cb), one);
    Lanes<N> s = Max(Min(sR, sB), zero);
    cb = Mul(cb, s);
    cr = Mul(cr, s);
    red = Add(y, Mul(crToR, cr));
    blue = Add(y, Mul(cbToB, cb));
  };
  limit(Greater(red, Splat<N>(kCO_SanityHighThreshold)), Greater(blue, Splat<N>(kCO_SanityHighThreshold)),
        kCO_SanityHighTarget);
  limit(Less(red, Splat<N>(kCO_SanityLowThreshold)), Less(blue, Splat<N>(kCO_SanityLowThreshold)),
        kCO_SanityLowTarget);

  // G, with the chroma left by the steps above.
  Lanes<N> green = Mul(Sub(Sub(y, Mul(Splat<N>(kKr), red)), Mul(Splat<N>(kKb), blue)), Splat<N>(1.0f / kKg));
  Lanes<N> low = Less(green, Splat<N>(kCO_SanityLowThreshold));
  Lanes<N> high = Greater(green, Splat<N>(kCO_SanityHighThreshold));
  if (!AnyLane(Or(low, high))) return;
  Lanes<N> target = Select(low, Splat<N>(kCO_SanityLowTarget), Splat<N>(kCO_SanityHighTarget));
  Lanes<N> d = Mul(Add(Mul(Splat<N>(kKb * (1.0f - kKb)), cb), Mul(Splat<N>(kKr * (1.0f - kKr)), cr)),
                   Splat<N>(2.0f / kKg));
  Lanes<N> f = Max(Add(one, Div(Sub(green, target), d)), zero);
  Lanes<N> apply = AndNot(Equal(d, zero), Or(low, high));
  f = Select(apply, f, one);
  cb = Mul(cb, f);
  cr = Mul(cr, f);
}

// True when some lane's pixel of (clamped) luma y would have its chroma scaled: R or B above or below its
// threshold, or G outside. R, B and G are formed exactly as LimitPixelChroma forms them, so where this is
// false every factor there is exactly 1 and the chroma comes out bit for bit unchanged.
template <int N>
inline bool ChromaNeedsLimit(const Lanes<N> &y, const Lanes<N> &cb, const Lanes<N> &cr) {
  Lanes<N> red = Add(y, Mul(Splat<N>(kCrToR), cr));
  Lanes<N> blue = Add(y, Mul(Splat<N>(kCbToB), cb));
  Lanes<N> green = Mul(Sub(Sub(y, Mul(Splat<N>(kKr), red)), Mul(Splat<N>(kKb), blue)), Splat<N>(1.0f / kKg));
  const Lanes<N> high = Splat<N>(kCO_SanityHighThreshold);
  const Lanes<N> low = Splat<N>(kCO_SanityLowThreshold);
  Lanes<N> out = Or(Or(Greater(red, high), Greater(blue, high)), Or(Less(red, low), Less(blue, low)));
  return AnyLane(Or(out, Or(Less(green, low), Greater(green, high))));
}

// The check of N groups of 4 pairs, as Y0, Cb, Y1, Cr vectors. Most pixels of a picture are legal: when no
// lane of either pixel needs its chroma limited, only the luma clamp applies (the second pixel then sees the
// first one's chroma unchanged, so testing both against the incoming chroma decides the pair).
template <int N>
inline void SanityCheckLanes(Lanes<N> &y0, Lanes<N> &cb, Lanes<N> &y1, Lanes<N> &cr) {
  y0 = ClampLuma(y0);
  y1 = ClampLuma(y1);
  if (!ChromaNeedsLimit(y0, cb, cr) && !ChromaNeedsLimit(y1, cb, cr)) return;
  LimitPixelChroma(y0, cb, cr);
  LimitPixelChroma(y1, cb, cr);
}

// N groups of 4 pairs from `line`: transposed to Y0, Cb, Y1, Cr vectors, checked, transposed back.
template <int N>
inline void SanityCheckGroups(float *line) {
  Lanes<N> y0, cb, y1, cr;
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

void CO_FrameSanityCheckAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange) {
  assert(height <= 0 || width < 8 || (buffer != nullptr && linePtrF != nullptr));
  auto *frame = static_cast<UInt8 *>(buffer);
  for (SInt32 row = 0; row < height; ++row) {
    UInt8 *line = frame + ptrdiff_t(row) * width * 2;
    CO_2vuyLineToFloatAcc(width, line, linePtrF, inputIsFullRange);
    CO_FloatLineSanityCheckAcc(width, linePtrF);
    CO_FloatLineTo2vuyAcc(width, line, linePtrF, inputIsFullRange);
  }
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
  assert(height <= 0 || width < 8 || (buffer != nullptr && linePtrF != nullptr));
  auto *frame = static_cast<UInt8 *>(buffer);
  for (SInt32 row = 0; row < height; ++row) {
    UInt8 *line = frame + ptrdiff_t(row) * width * 2;
    for (int pass = 0; pass < 2; ++pass) {
      CO_2vuyLineToFloatAcc(width, line, linePtrF, inputIsFullRange);
      CO_FloatLineSanityCheckAcc(width, linePtrF);
      CO_FloatLineTo2vuyAcc(width, line, linePtrF, inputIsFullRange);
    }
  }
}
