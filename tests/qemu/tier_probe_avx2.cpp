// Built with -mavx2: one 256-bit integer addition (VPADDD on ymm registers, an AVX2 instruction), n + n in
// every lane. Written as an asm statement, since the compiler folds the intrinsics into a scalar addition.
#include <immintrin.h>

int AddWithAvx2(int n) {
  __m256i v = _mm256_set1_epi32(n);
  asm volatile("vpaddd %0, %0, %0" : "+x"(v));
  alignas(32) int lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), v);
  return lanes[7];
}
