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
