// The AVX2 tier of Z = A B (vector_matrix.cpp chooses it at the AVX2 processor tier): a row of eight
// elements side by side, each still summing over k in index order, so the results are those of the plain
// loops bit for bit.
#include "platform/core/vector_matrix.h"

#include <cstring>

namespace {

typedef float Eight __attribute__((vector_size(32)));

Eight Load(const float *at) {
  Eight v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

void PL_MultMatMat8x8AVX2(const float *A, const float *B, float *Z) {
  for (int i = 0; i < 8; ++i) {
    Eight row = {};
    for (int k = 0; k < 8; ++k) {
      const float a = A[i * 8 + k];
      row += Eight{a, a, a, a, a, a, a, a} * Load(B + k * 8);
    }
    std::memcpy(Z + i * 8, &row, sizeof row);
  }
}

void PL_MultMatMat16x16AVX2(const float *A, const float *B, float *Z) {
  for (int i = 0; i < 16; ++i) {
    Eight low = {}, high = {};
    for (int k = 0; k < 16; ++k) {
      const float a = A[i * 16 + k];
      const Eight as = {a, a, a, a, a, a, a, a};
      low += as * Load(B + k * 16);
      high += as * Load(B + k * 16 + 8);
    }
    std::memcpy(Z + i * 16, &low, sizeof low);
    std::memcpy(Z + i * 16 + 8, &high, sizeof high);
  }
}
