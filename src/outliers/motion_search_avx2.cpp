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

void BZ_MvSurfaceCoeffsOfGridsAvx2(const float (*baseCoeffs)[6], SInt32 count, const SInt32 *samples, float *c) {
  // Four grids at a time, each in its own register as the one-grid version has it, so that four chains of
  // adds run side by side; every lane's products and sums are that version's.
  const __m256i six = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0);
  SInt32 k = 0;
  for (; k + 4 <= count; k += 4) {
    const SInt32 *s = samples + kBZ_MvNumGridSamples * k;
    __m256 sums0 = _mm256_setzero_ps(), sums1 = _mm256_setzero_ps(), sums2 = _mm256_setzero_ps();
    __m256 sums3 = _mm256_setzero_ps();
    for (SInt32 i = 0; i < kBZ_MvNumGridSamples; ++i) {
      const __m256 row = _mm256_maskload_ps(baseCoeffs[i], six);
      sums0 = _mm256_add_ps(sums0, _mm256_mul_ps(_mm256_set1_ps(float(s[i])), row));
      sums1 = _mm256_add_ps(sums1, _mm256_mul_ps(_mm256_set1_ps(float(s[kBZ_MvNumGridSamples + i])), row));
      sums2 = _mm256_add_ps(sums2, _mm256_mul_ps(_mm256_set1_ps(float(s[2 * kBZ_MvNumGridSamples + i])), row));
      sums3 = _mm256_add_ps(sums3, _mm256_mul_ps(_mm256_set1_ps(float(s[3 * kBZ_MvNumGridSamples + i])), row));
    }
    float *out = c + kBZ_MvNumCoeffs * k;
    _mm256_maskstore_ps(out, six, sums0);
    _mm256_maskstore_ps(out + kBZ_MvNumCoeffs, six, sums1);
    _mm256_maskstore_ps(out + 2 * kBZ_MvNumCoeffs, six, sums2);
    _mm256_maskstore_ps(out + 3 * kBZ_MvNumCoeffs, six, sums3);
  }
  for (; k < count; ++k)
    BZ_MvSurfaceCoeffsAvx2(baseCoeffs, samples + kBZ_MvNumGridSamples * k, c + kBZ_MvNumCoeffs * k);
}
