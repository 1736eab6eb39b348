// The surface coefficients of the motion search, SSE version: the six sums of a grid's 25 samples side by
// side.
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"

#include <emmintrin.h>
#include <xmmintrin.h>

void BZ_MvSurfaceCoeffsAcc(const float (*baseCoeffs)[6], const SInt32 *samples, float *c) {
  // Lanes 0-3 and 4-5 of each row; products and sums in single precision, each rounded as the scalar
  // version's are.
  __m128 first = _mm_setzero_ps(), last = _mm_setzero_ps();
  for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
    const __m128 sample = _mm_set1_ps(float(samples[i]));
    const float *row = baseCoeffs[i];
    first = _mm_add_ps(first, _mm_mul_ps(sample, _mm_loadu_ps(row)));
    const __m128 tail = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4)));
    last = _mm_add_ps(last, _mm_mul_ps(sample, tail));
  }
  _mm_storeu_ps(c, first);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(c + 4), _mm_castps_si128(last));
}

void BZ_MvSurfaceCoeffsOfGridsAcc(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c) {
  SInt32 k = 0;
  // Two grids at a time: four sums, none waiting on another. Each lane's products and sums are those of the
  // one-grid version.
  for (; k + 2 <= count; k += 2) {
    const SInt32 *s0 = samples + kBZ_MvNumGridSamples * k, *s1 = s0 + kBZ_MvNumGridSamples;
    __m128 first0 = _mm_setzero_ps(), last0 = _mm_setzero_ps(), first1 = _mm_setzero_ps(), last1 = _mm_setzero_ps();
    for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
      const float *row = baseCoeffs[i];
      const __m128 head = _mm_loadu_ps(row);
      const __m128 tail = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 4)));
      const __m128 sample0 = _mm_set1_ps(float(s0[i])), sample1 = _mm_set1_ps(float(s1[i]));
      first0 = _mm_add_ps(first0, _mm_mul_ps(sample0, head));
      last0 = _mm_add_ps(last0, _mm_mul_ps(sample0, tail));
      first1 = _mm_add_ps(first1, _mm_mul_ps(sample1, head));
      last1 = _mm_add_ps(last1, _mm_mul_ps(sample1, tail));
    }
    float *c0 = c + kBZ_MvNumCoeffs * k, *c1 = c0 + kBZ_MvNumCoeffs;
    _mm_storeu_ps(c0, first0);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(c0 + 4), _mm_castps_si128(last0));
    _mm_storeu_ps(c1, first1);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(c1 + 4), _mm_castps_si128(last1));
  }
  if (k < count) BZ_MvSurfaceCoeffsAcc(baseCoeffs, samples + kBZ_MvNumGridSamples * k, c + kBZ_MvNumCoeffs * k);
}
