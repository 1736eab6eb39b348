// The surface coefficients of the motion search, AVX2 tier, on processors that have it: the six sums in one
// register.
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"

#include <immintrin.h>

void BZ_MvSurfaceCoeffsAvx2(const float (*baseCoeffs)[6], const SInt32 *samples, float *c) {
  // The six sums in six lanes of one register, each product and sum rounded as the scalar version's (the
  // build keeps multiplies and adds apart); the rows are read six floats at a time.
  const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  __m256 sums = _mm256_setzero_ps();
  for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
    const __m256 sample = _mm256_set1_ps(float(samples[i]));
    sums = _mm256_add_ps(sums, _mm256_mul_ps(sample, _mm256_maskload_ps(baseCoeffs[i], six)));
  }
  _mm256_maskstore_ps(c, six, sums);
}
