// Built with -mavx2: one 256-bit integer addition, n + n in every lane.
#include <immintrin.h>

int AddWithAvx2(int n) {
  const __m256i v = _mm256_set1_epi32(n);
  return _mm256_extract_epi32(_mm256_add_epi32(v, v), 7);
}
