// The sanity check's AVX2 tier: the SSE kernel's arithmetic on 8 pixel pairs a vector (the 4 pairs of two
// neighbouring steps, one in each 128-bit half), on processors that have AVX2. The same bits as the SSE
// kernel: every lane does the same operations, and no fused multiply-add is built.
#include "color/legalising.h"

#include "color/legalising_lanes.h"

#include <immintrin.h>

#include <cassert>
#include <cstddef>

namespace {

struct Avx {
  using Vec = __m256;
  static Vec Set1(float x) { return _mm256_set1_ps(x); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
  static Vec Mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
  static Vec Div(Vec a, Vec b) { return _mm256_div_ps(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_ps(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_ps(a, b); }
  static Vec Greater(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  static Vec Less(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static Vec Equal(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_ps(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_ps(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_ps(a, b); }
  static int MoveMask(Vec a) { return _mm256_movemask_ps(a); }
};

// The 4 x 4 transpose of _MM_TRANSPOSE4_PS in each 128-bit half.
inline void TransposeHalves(__m256 &r0, __m256 &r1, __m256 &r2, __m256 &r3) {
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  r0 = _mm256_shuffle_ps(t0, t2, 0x44);
  r1 = _mm256_shuffle_ps(t0, t2, 0xEE);
  r2 = _mm256_shuffle_ps(t1, t3, 0x44);
  r3 = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// N vectors of two steps each (2N steps of 4 pairs, 32N floats) from `line`.
template <int N>
inline void SanityCheckSteps(float *line) {
  Lanes<Avx, N> y0, cb, y1, cr;
  for (int k = 0; k < N; ++k) {
    const float *p = line + 32 * k;
    y0.v[k] = _mm256_set_m128(_mm_loadu_ps(p + 16), _mm_loadu_ps(p + 0));
    cb.v[k] = _mm256_set_m128(_mm_loadu_ps(p + 20), _mm_loadu_ps(p + 4));
    y1.v[k] = _mm256_set_m128(_mm_loadu_ps(p + 24), _mm_loadu_ps(p + 8));
    cr.v[k] = _mm256_set_m128(_mm_loadu_ps(p + 28), _mm_loadu_ps(p + 12));
    TransposeHalves(y0.v[k], cb.v[k], y1.v[k], cr.v[k]);
  }
  SanityCheckLanes(y0, cb, y1, cr);
  for (int k = 0; k < N; ++k) {
    float *p = line + 32 * k;
    TransposeHalves(y0.v[k], cb.v[k], y1.v[k], cr.v[k]);
    const __m256 rows[4] = {y0.v[k], cb.v[k], y1.v[k], cr.v[k]};
    for (int r = 0; r < 4; ++r) {
      _mm_storeu_ps(p + 4 * r, _mm256_castps256_ps128(rows[r]));
      _mm_storeu_ps(p + 16 + 4 * r, _mm256_extractf128_ps(rows[r], 1));
    }
  }
}

}  // namespace

void CO_FloatLineSanityCheckAvx2(SInt32 width, float *linePtr) {
  assert(width < 8 || linePtr != nullptr);
  const SInt32 steps = width / 8;
  SInt32 i = 0;
  for (; i + 4 <= steps; i += 4) SanityCheckSteps<2>(linePtr + 16 * ptrdiff_t(i));
  if (i + 2 <= steps) {
    SanityCheckSteps<1>(linePtr + 16 * ptrdiff_t(i));
    i += 2;
  }
  // A last single step as the SSE kernel does it.
  if (i < steps) CO_FloatLineSanityCheckAcc(8, linePtr + 16 * ptrdiff_t(i));
}
