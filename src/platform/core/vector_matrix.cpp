// Square matrix products in a fixed summation order.
#include "platform/core/vector_matrix.h"

#include "platform/core/processor_tier.h"

#include <cstring>

namespace {

template <int N>
void MatVec(const float *A, const float *x, float *y) {
  for (int i = 0; i < N; ++i) {
    float sum = 0.0f;
    for (int j = 0; j < N; ++j) sum += A[i * N + j] * x[j];
    y[i] = sum;
  }
}

// Eight elements of a row of Z side by side, each summing over k in order as a plain dot product does (the
// noise analysis makes thousands of these a frame).
typedef float Four __attribute__((vector_size(16)));

template <int N>
void MatMat(const float *A, const float *B, float *Z) {
  static_assert(N % 8 == 0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; j += 8) {
      Four low = {}, high = {};
      for (int k = 0; k < N; ++k) {
        const float a = A[i * N + k];
        const Four as = {a, a, a, a};
        Four b0, b1;
        std::memcpy(&b0, B + k * N + j, sizeof b0);
        std::memcpy(&b1, B + k * N + j + 4, sizeof b1);
        low += as * b0;
        high += as * b1;
      }
      std::memcpy(Z + i * N + j, &low, sizeof low);
      std::memcpy(Z + i * N + j + 4, &high, sizeof high);
    }
}

template <int N>
void VecMat(const float *x, const float *A, float *y) {
  for (int j = 0; j < N; ++j) {
    float sum = 0.0f;
    for (int i = 0; i < N; ++i) sum += x[i] * A[i * N + j];
    y[j] = sum;
  }
}

}  // namespace

void sMultMatVec_8x8(const float *A, const float *x, float *y) { MatVec<8>(A, x, y); }
void sMultMatVec_16x16(const float *A, const float *x, float *y) { MatVec<16>(A, x, y); }
void sMultMatMat_8x8(const float *A, const float *B, float *Z) {
  if (PL_DispatchTier(kPL_AVX2Tier) == kPL_AVX2Tier)
    PL_MultMatMat8x8AVX2(A, B, Z);
  else
    MatMat<8>(A, B, Z);
}
void sMultMatMat_16x16(const float *A, const float *B, float *Z) {
  if (PL_DispatchTier(kPL_AVX2Tier) == kPL_AVX2Tier)
    PL_MultMatMat16x16AVX2(A, B, Z);
  else
    MatMat<16>(A, B, Z);
}
void sMultVecMat_8x8(const float *x, const float *A, float *y) { VecMat<8>(x, A, y); }
void sMultVecMat_16x16(const float *x, const float *A, float *y) { VecMat<16>(x, A, y); }
