// The matrix products sum every element in index order, bit for bit as a plain dot product: the noise tables,
// the measured spectra and the golden outputs of noise reduction rest on that order.
#include "platform/core/vector_matrix.h"

#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every tier of the products the machine has (the AVX2 one and the plain loops below it).
TEST(PlatformVectorMatrix, ProductsEqualDotProductsInIndexOrderExactly) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> value(-300.0f, 300.0f);
  for (const PL_ProcessorTier tier : bz_test::MachineTiers()) {
    bz_test::ScopedProcessorTier scoped(tier);
    for (int n : {8, 16}) {
      const size_t size = size_t(n), square = size * size;
      std::vector<float> A(square), B(square), x(size), Z(square), y(size);
      for (float &v : A) v = value(rng);
      for (float &v : B) v = value(rng);
      for (float &v : x) v = value(rng);
      (n == 8 ? sMultMatMat_8x8 : sMultMatMat_16x16)(A.data(), B.data(), Z.data());
      (n == 8 ? sMultMatVec_8x8 : sMultMatVec_16x16)(A.data(), x.data(), y.data());
      for (int i = 0; i < n; ++i) {
        float dot = 0.0f;
        for (int k = 0; k < n; ++k) dot += A[size_t(i * n + k)] * x[size_t(k)];
        EXPECT_EQ(dot, y[size_t(i)]) << n << " x " << n << ", row " << i;
        for (int j = 0; j < n; ++j) {
          float sum = 0.0f;
          for (int k = 0; k < n; ++k) sum += A[size_t(i * n + k)] * B[size_t(k * n + j)];
          EXPECT_EQ(sum, Z[size_t(i * n + j)]) << n << " x " << n << ", element " << i << ", " << j << ", "
                                               << PL_ProcessorTierName(tier);
        }
      }
    }
  }
}

}  // namespace
