// The two-dimensional spectral noise filter, AVX2 tier: the eight luma groups of a window's line pair (both
// halves of the SSE version's two calls, one group per lane), and its four Cb and four Cr pairs, filled and
// filtered at once, and the frame walk that takes them. The lanes are the SSE version's, so the two tiers
// agree bit for bit; the noise stage's dispatcher takes this tier at the AVX2 processor tier.
#include "methods/filter_2d.h"

#include "methods/filter_2d_lanes_sse.h"

#include <cstddef>
#include <immintrin.h>

namespace {

// Eight lanes: AVX. Built without FMA, so a product and its sum round as the SSE version's.
struct Avx2Lanes {
  using Vec = __m256;
  static Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
  static Vec Mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
  static Vec Div(Vec a, Vec b) { return _mm256_div_ps(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_ps(a, b); }
  static Vec Zero() { return _mm256_setzero_ps(); }
  static Vec Set1(float x) { return _mm256_set1_ps(x); }
  static Vec Splat(const vFloat *p) { return _mm256_broadcast_ps(p); }
};

// The chroma model: Cb's on lanes 0-3, Cr's on lanes 4-7.
struct CbCrModel {
  const vFloat *cb, *cr;
  __attribute__((always_inline)) __m256 operator[](int i) const { return _mm256_set_m128(cr[i], cb[i]); }
  CbCrModel operator+(int n) const { return CbCrModel{cb + n, cr + n}; }
};

}  // namespace

void BZ_RnFilterLumaPairAVX2(const BZ_Rn2DAccBases *bases, SInt32 vertOffset, SInt32 horizOffset,
                             const BZ_Rn2DAccBand *band, const float *mean, float *clean0, float *clean1) {
  alignas(32) __m256 block[256], clean[4];
  const __m256 m = _mm256_loadu_ps(mean);
  for (SInt32 i = 0; i < 16; ++i) {
    const ptrdiff_t line = ptrdiff_t(vertOffset + i) * band->lumaStride + horizOffset / 2;
    const float *even = band->lumaEven + line, *odd = band->lumaOdd + line;
    BZ_UNROLL for (SInt32 s = 0; s < 16; s += 2) {
      block[16 * i + s] = _mm256_sub_ps(_mm256_loadu_ps(even + s / 2), m);
      block[16 * i + s + 1] = _mm256_sub_ps(_mm256_loadu_ps(odd + s / 2), m);
    }
  }
  (bases->skipZeros16 ? FilterLanes<Avx2Lanes, 16, true> : FilterLanes<Avx2Lanes, 16, false>)(
      {bases->m16}, {bases->m16inv}, {bases->nnY}, {bases->addY}, block, m, clean);
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_ps(clean0 + 4 * k, _mm256_castps256_ps128(clean[k]));
    _mm_storeu_ps(clean1 + 4 * k, _mm256_extractf128_ps(clean[k], 1));
  }
}

void BZ_RnFilterChromaPairAVX2(const BZ_Rn2DAccBases *bases, SInt32 vertOffset, SInt32 horizPair,
                               const BZ_Rn2DAccBand *band, const float *cbMean, const float *crMean, float *cleanCb,
                               float *cleanCr) {
  alignas(32) __m256 block[64], clean[4];
  const __m256 m = _mm256_set_m128(_mm_loadu_ps(crMean), _mm_loadu_ps(cbMean));
  const auto load = [](const float *cb, const float *cr) {
    return _mm256_set_m128(_mm_loadu_ps(cr), _mm_loadu_ps(cb));
  };
  for (SInt32 i = 0; i < 8; ++i) {
    const ptrdiff_t line = ptrdiff_t(vertOffset + i) * band->chromaStride + horizPair / 2;
    BZ_UNROLL for (SInt32 s = 0; s < 8; s += 2) {
      block[8 * i + s] = _mm256_sub_ps(load(band->cbEven + line + s / 2, band->crEven + line + s / 2), m);
      block[8 * i + s + 1] = _mm256_sub_ps(load(band->cbOdd + line + s / 2, band->crOdd + line + s / 2), m);
    }
  }
  const CbCrModel nn{bases->nnC[0], bases->nnC[1]}, add{bases->addC[0], bases->addC[1]};
  (bases->skipZeros8 ? FilterLanes<Avx2Lanes, 8, true, CbCrModel> : FilterLanes<Avx2Lanes, 8, false, CbCrModel>)(
      {bases->m8}, {bases->m8inv}, nn, add, block, m, clean);
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_ps(cleanCb + 4 * k, _mm256_castps256_ps128(clean[k]));
    _mm_storeu_ps(cleanCr + 4 * k, _mm256_extractf128_ps(clean[k], 1));
  }
}

void BZ_RnDoBlock2D_Avx2(const BZ_RnParams *rnParams, const BZ_Rn2DAccBases *bases, SInt32 rowNum, SInt32 blockNum,
                         const BZ_Rn2DAccBand *band, UInt8 *outBuffer) {
  const Rect pic = PictureOf(rnParams);
  const SInt32 W = rnParams->width, rowBytes = 2 * W, r = rowNum;
  const int pairs = r == rnParams->height / 8 - 3 ? 5 : 4;
  alignas(32) vFloat block[256], clean[4], clean2[4];
  for (int i = 0; i < pairs; ++i) {
    const SInt32 y = 8 * r + 7 + 2 * i;
    if (y + 1 < pic.top || y >= pic.bottom) continue;
    const SInt32 x[2] = {16 * blockNum + 7, 16 * blockNum + 15};
    bool luma[2];
    for (int v = 0; v < 2; ++v) luma[v] = !(x[v] > W - 9 || x[v] + 7 < pic.left || x[v] >= pic.right);
    if (luma[0] && luma[1]) {
      const float *mean = band->meanY + i * band->meanStride + (x[0] - 7) / 2;
      BZ_RnFilterLumaPairAVX2(bases, 2 * i, x[0] - 7, band, mean, reinterpret_cast<float *>(clean),
                              reinterpret_cast<float *>(clean2));
      StoreLanes(pic, rowBytes, y, x[0], W - 9, false, 0, clean, outBuffer);
      StoreLanes(pic, rowBytes, y, x[1], W - 9, false, 0, clean2, outBuffer);
    } else {
      // A window at the picture's edge with one half outside: that half is the SSE version's alone.
      for (int v = 0; v < 2; ++v) {
        if (!luma[v]) continue;
        const float *mean = band->meanY + i * band->meanStride + (x[v] - 7) / 2;
        BZ_RnFillArray256Y_Acc(2 * i, x[v] - 7, band, mean, reinterpret_cast<float *>(block));
        BZ_RnFilter256Y_Acc(bases, reinterpret_cast<float *>(block), mean, reinterpret_cast<float *>(clean));
        StoreLanes(pic, rowBytes, y, x[v], W - 9, false, 0, clean, outBuffer);
      }
    }
    const SInt32 q0 = 8 * blockNum + 3;
    if (q0 > W / 2 - 5 || 2 * q0 + 15 < pic.left || 2 * q0 >= pic.right) continue;
    const float *cbMean = band->meanCb + i * band->meanStride + (q0 - 3) / 2;
    const float *crMean = band->meanCr + i * band->meanStride + (q0 - 3) / 2;
    BZ_RnFilterChromaPairAVX2(bases, 2 * i + 4, q0 - 3, band, cbMean, crMean, reinterpret_cast<float *>(clean),
                              reinterpret_cast<float *>(clean2));
    StoreLanes(pic, rowBytes, y, q0, W / 2 - 5, true, 0, clean, outBuffer);
    StoreLanes(pic, rowBytes, y, q0, W / 2 - 5, true, 2, clean2, outBuffer);
  }
}

void BZ_Rn2DFilterAvx2(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  BZ_Rn2DFilterWalkAcc(rnParams, inBuffer, outBuffer, BZ_RnDoBlock2D_Avx2);
}
