// The two-dimensional spectral noise filter, SSE version: four neighbouring groups of one line pair at once,
// one per lane. Every lane sums in the scalar order and divides as the scalar does; only the final rounding
// differs (nearest, ties to even).
#include "methods/filter_2d.h"

#include "color/sse_primitives_sse.h"
#include "methods/filter_2d_lanes_sse.h"
#include "methods/line_filters.h"

#include <cassert>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

void Splat(const float *from, int count, vFloat *to) {
  for (int i = 0; i < count; ++i) to[i] = _mm_set1_ps(from[i]);
}

template <int N>
bool HasSkippableZeros(const float *M, const float *Minv) {
  for (int r = 0; r < N; ++r)
    if (StartsWithZero<N>(r) && M[r * N] != 0.0f) return false;
  for (int u = 3; u < N; u += 2)
    if (Minv[N + u] != 0.0f) return false;
  return true;
}

void FillBases(const BZ_RnParams *p, BZ_Rn2DAccBases *b) {
  b->skipZeros16 = HasSkippableZeros<16>(p->M16, p->M16inv);
  b->skipZeros8 = HasSkippableZeros<8>(p->M8, p->M8inv);
  Splat(p->M16, 256, b->m16);
  Splat(p->M16inv, 32, b->m16inv);
  Splat(p->M8, 64, b->m8);
  Splat(p->M8inv, 16, b->m8inv);
  Splat(p->nn2D[0], 64, b->nnY);
  Splat(p->nn2D[1], 16, b->nnC[0]);
  Splat(p->nn2D[2], 16, b->nnC[1]);
  Splat(p->nn2Dadd[0], 16, b->addY);
  Splat(p->nn2Dadd[1], 8, b->addC[0]);
  Splat(p->nn2Dadd[2], 8, b->addC[1]);
}

// Four lanes: SSE.
struct SseLanes {
  using Vec = vFloat;
  static Vec Add(Vec a, Vec b) { return _mm_add_ps(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
  static Vec Mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
  static Vec Div(Vec a, Vec b) { return _mm_div_ps(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm_max_ps(a, b); }
  static Vec Zero() { return _mm_setzero_ps(); }
  static Vec Set1(float x) { return _mm_set1_ps(x); }
  static Vec Splat(const vFloat *p) { return *p; }
};

// Subtracts from four N x N blocks (lane j: block j) their means, which it returns.
template <int N>
vFloat CentreLanes(vFloat *block) {
  // Whole numbers below 2^24: exact in any order, so eight partial sums instead of one long chain.
  vFloat part[8];
  for (int j = 0; j < 8; ++j) part[j] = block[j];
  for (int i = 8; i < N * N; i += 8)
    for (int j = 0; j < 8; ++j) part[j] = _mm_add_ps(part[j], block[i + j]);
  const vFloat sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(part[0], part[1]), _mm_add_ps(part[2], part[3])),
                                _mm_add_ps(_mm_add_ps(part[4], part[5]), _mm_add_ps(part[6], part[7])));
  const vFloat m = _mm_div_ps(sum, _mm_set1_ps(float(N * N)));
  for (int i = 0; i < N * N; ++i) block[i] = _mm_sub_ps(block[i], m);
  return m;
}

// Converts the line's bytes into the band's planes at band line bandLine; the columns past the line stay 0.
void ConvertLine(const UInt8 *in, SInt32 width, const BZ_Rn2DAccBand *band, SInt32 bandLine) {
  float *ye = band->lumaEven + ptrdiff_t(bandLine) * band->lumaStride;
  float *yo = band->lumaOdd + ptrdiff_t(bandLine) * band->lumaStride;
  const ptrdiff_t c = ptrdiff_t(bandLine) * band->chromaStride;
  float *cbe = band->cbEven + c, *cbo = band->cbOdd + c, *cre = band->crEven + c, *cro = band->crOdd + c;
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  // Four pixel pairs (16 bytes) at a time: Cb, Y0, Cr, Y1 in each 32-bit lane.
  for (SInt32 t = 0; t < width / 2; t += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 4 * t));
    const vFloat cb = _mm_cvtepi32_ps(_mm_and_si128(bytes, lowByte));
    const vFloat y0 = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(bytes, 8), lowByte));
    const vFloat cr = _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(bytes, 16), lowByte));
    const vFloat y1 = _mm_cvtepi32_ps(_mm_srli_epi32(bytes, 24));
    _mm_storeu_ps(ye + t, y0);
    _mm_storeu_ps(yo + t, y1);
    // Pairs t, t + 2 are even, t + 1, t + 3 odd.
    alignas(16) float cbv[4], crv[4];
    _mm_store_ps(cbv, cb);
    _mm_store_ps(crv, cr);
    cbe[t / 2] = cbv[0];
    cbe[t / 2 + 1] = cbv[2];
    cbo[t / 2] = cbv[1];
    cbo[t / 2 + 1] = cbv[3];
    cre[t / 2] = crv[0];
    cre[t / 2 + 1] = crv[2];
    cro[t / 2] = crv[1];
    cro[t / 2 + 1] = crv[3];
  }
}

// sums[t] = the sum over `lines` band lines from `first` of a[t] + b[t], t < count (rounded up to 4).
void ColumnSums(const float *a, const float *b, SInt32 stride, SInt32 first, SInt32 lines, SInt32 count,
                float *sums) {
  for (SInt32 t = 0; t < count; t += 4) {
    vFloat sum = _mm_setzero_ps();
    for (SInt32 l = first; l < first + lines; ++l) {
      const ptrdiff_t at = ptrdiff_t(l) * stride + t;
      sum = _mm_add_ps(sum, _mm_add_ps(_mm_loadu_ps(a + at), _mm_loadu_ps(b + at)));
    }
    _mm_storeu_ps(sums + t, sum);
  }
}

// means[g] = the sum of sums[g .. g + span - 1] / area for the groups g < groups, then four zeros for the
// lanes past the last group.
void SlidingMeans(const float *sums, SInt32 span, SInt32 groups, float area, float *means) {
  float sum = 0.0f;
  for (SInt32 t = 0; t < span; ++t) sum += sums[t];
  means[0] = sum / area;
  for (SInt32 g = 1; g < groups; ++g) {
    sum += sums[g + span - 1] - sums[g - 1];
    means[g] = sum / area;
  }
  for (SInt32 g = groups; g < groups + 4; ++g) means[g] = 0.0f;
}

// The means of all blocks of the block row's first `pairs` line pairs. Every sum is of whole numbers below
// 2^24, so it is exact in any order and equals the scalar filter's sum over the block; the division is the
// scalar one. Luma group x (odd) has the pixels x - 7 .. x + 8, i.e. the even/odd planes' columns
// (x - 7) / 2 .. + 7; chroma pair q (odd) the pairs q - 3 .. q + 4, i.e. columns (q - 3) / 2 .. + 3.
void BlockMeans(const BZ_Rn2DAccBand *band, SInt32 W, int pairs) {
  const SInt32 lumaGroups = (W - 16) / 2 + 1, chromaGroups = (W / 2 - 8) / 2 + 1;
  for (int i = 0; i < pairs; ++i) {
    float *row = band->meanY + i * band->meanStride;
    ColumnSums(band->lumaEven, band->lumaOdd, band->lumaStride, 2 * i, 16, W / 2, band->columnSums);
    SlidingMeans(band->columnSums, 8, lumaGroups, 256.0f, row);
    ColumnSums(band->cbEven, band->cbOdd, band->chromaStride, 2 * i + 4, 8, W / 4, band->columnSums);
    SlidingMeans(band->columnSums, 4, chromaGroups, 64.0f, band->meanCb + i * band->meanStride);
    ColumnSums(band->crEven, band->crOdd, band->chromaStride, 2 * i + 4, 8, W / 4, band->columnSums);
    SlidingMeans(band->columnSums, 4, chromaGroups, 64.0f, band->meanCr + i * band->meanStride);
  }
}

}  // namespace

OSStatus BZ_RnCreate2DAccBases(const BZ_RnParams *rnParams, BZ_Rn2DAccBases **bases) {
  *bases = static_cast<BZ_Rn2DAccBases *>(std::aligned_alloc(16, sizeof(BZ_Rn2DAccBases)));
  if (*bases == nullptr) return memFullErr;
  FillBases(rnParams, *bases);
  return noErr;
}

void BZ_RnDispose2DAccBases(BZ_Rn2DAccBases *bases) { std::free(bases); }

void BZ_RnFillArray256Y_Acc(SInt32 vertOffset, SInt32 horizOffset, const BZ_Rn2DAccBand *band, const float *mean,
                            float *block) {
  vFloat *b = reinterpret_cast<vFloat *>(block);
  const vFloat m = _mm_loadu_ps(mean);
  for (SInt32 i = 0; i < 16; ++i) {
    const ptrdiff_t line = ptrdiff_t(vertOffset + i) * band->lumaStride + horizOffset / 2;
    const float *even = band->lumaEven + line, *odd = band->lumaOdd + line;
    BZ_UNROLL for (SInt32 s = 0; s < 16; s += 2) {
      b[16 * i + s] = _mm_sub_ps(_mm_loadu_ps(even + s / 2), m);
      b[16 * i + s + 1] = _mm_sub_ps(_mm_loadu_ps(odd + s / 2), m);
    }
  }
}

void BZ_RnFillArray64C_Acc(SInt32 vertOffset, SInt32 horizPair, const BZ_Rn2DAccBand *band, const float *cbMean,
                           const float *crMean, float *cbBlock, float *crBlock) {
  vFloat *cb = reinterpret_cast<vFloat *>(cbBlock), *cr = reinterpret_cast<vFloat *>(crBlock);
  const vFloat mb = _mm_loadu_ps(cbMean), mr = _mm_loadu_ps(crMean);
  for (SInt32 i = 0; i < 8; ++i) {
    const ptrdiff_t line = ptrdiff_t(vertOffset + i) * band->chromaStride + horizPair / 2;
    BZ_UNROLL for (SInt32 s = 0; s < 8; s += 2) {
      cb[8 * i + s] = _mm_sub_ps(_mm_loadu_ps(band->cbEven + line + s / 2), mb);
      cb[8 * i + s + 1] = _mm_sub_ps(_mm_loadu_ps(band->cbOdd + line + s / 2), mb);
      cr[8 * i + s] = _mm_sub_ps(_mm_loadu_ps(band->crEven + line + s / 2), mr);
      cr[8 * i + s + 1] = _mm_sub_ps(_mm_loadu_ps(band->crOdd + line + s / 2), mr);
    }
  }
}

void BZ_RnFilter256Y_Acc(const BZ_Rn2DAccBases *bases, float *noisyY256, const float *mean, float *cleanYF) {
  vFloat *block = reinterpret_cast<vFloat *>(noisyY256);
  const vFloat m = mean != nullptr ? _mm_loadu_ps(mean) : CentreLanes<16>(block);
  (bases->skipZeros16 ? FilterLanes<SseLanes, 16, true> : FilterLanes<SseLanes, 16, false>)(
      {bases->m16}, {bases->m16inv}, {bases->nnY}, {bases->addY}, block, m, reinterpret_cast<vFloat *>(cleanYF));
}

void BZ_RnFilter64C_Acc(const BZ_Rn2DAccBases *bases, float *noisy64, SInt32 cIndex, const float *mean,
                        float *cleanF) {
  const int c = cIndex == 2 ? 1 : 0;
  vFloat *block = reinterpret_cast<vFloat *>(noisy64);
  const vFloat m = mean != nullptr ? _mm_loadu_ps(mean) : CentreLanes<8>(block);
  (bases->skipZeros8 ? FilterLanes<SseLanes, 8, true> : FilterLanes<SseLanes, 8, false>)(
      {bases->m8}, {bases->m8inv}, {bases->nnC[c]}, {bases->addC[c]}, block, m, reinterpret_cast<vFloat *>(cleanF));
}

void BZ_RnDoBlock2D_Acc(const BZ_RnParams *rnParams, const BZ_Rn2DAccBases *bases, SInt32 rowNum, SInt32 blockNum,
                        const BZ_Rn2DAccBand *band, UInt8 *outBuffer) {
  const Rect pic = PictureOf(rnParams);
  const SInt32 W = rnParams->width, rowBytes = 2 * W, r = rowNum;
  const int pairs = r == rnParams->height / 8 - 3 ? 5 : 4;
  alignas(16) vFloat block[256], cr[64], clean[4];
  for (int i = 0; i < pairs; ++i) {
    const SInt32 y = 8 * r + 7 + 2 * i;
    if (y + 1 < pic.top || y >= pic.bottom) continue;
    for (const SInt32 x : {16 * blockNum + 7, 16 * blockNum + 15}) {
      if (x > W - 9 || x + 7 < pic.left || x >= pic.right) continue;
      const float *mean = band->meanY + i * band->meanStride + (x - 7) / 2;
      BZ_RnFillArray256Y_Acc(2 * i, x - 7, band, mean, reinterpret_cast<float *>(block));
      BZ_RnFilter256Y_Acc(bases, reinterpret_cast<float *>(block), mean, reinterpret_cast<float *>(clean));
      StoreLanes(pic, rowBytes, y, x, W - 9, false, 0, clean, outBuffer);
    }
    const SInt32 q0 = 8 * blockNum + 3;
    if (q0 > W / 2 - 5 || 2 * q0 + 15 < pic.left || 2 * q0 >= pic.right) continue;
    const float *cbMean = band->meanCb + i * band->meanStride + (q0 - 3) / 2;
    const float *crMean = band->meanCr + i * band->meanStride + (q0 - 3) / 2;
    BZ_RnFillArray64C_Acc(2 * i + 4, q0 - 3, band, cbMean, crMean, reinterpret_cast<float *>(block),
                          reinterpret_cast<float *>(cr));
    BZ_RnFilter64C_Acc(bases, reinterpret_cast<float *>(block), 1, cbMean, reinterpret_cast<float *>(clean));
    StoreLanes(pic, rowBytes, y, q0, W / 2 - 5, true, 0, clean, outBuffer);
    BZ_RnFilter64C_Acc(bases, reinterpret_cast<float *>(cr), 2, crMean, reinterpret_cast<float *>(clean));
    StoreLanes(pic, rowBytes, y, q0, W / 2 - 5, true, 2, clean, outBuffer);
  }
}

namespace {

void DoBlockRow(const BZ_RnParams *rnParams, const BZ_Rn2DAccBases *bases, SInt32 rowNum, const BZ_Rn2DAccBand *band,
                const UInt8 *inBuffer, UInt8 *outBuffer, BZ_Rn2DWindowProc window) {
  const SInt32 W = rnParams->width, rowBytes = 2 * W;
  for (SInt32 l = 0; l < 24; ++l) ConvertLine(inBuffer + ptrdiff_t(8 * rowNum + l) * rowBytes, W, band, l);
  BlockMeans(band, W, rowNum == rnParams->height / 8 - 3 ? 5 : 4);
  // Windows of 16 pixels; the last may reach past the frame's last group, whose lanes are not stored.
  for (SInt32 j = 0; 16 * j + 7 <= W - 9; ++j) window(rnParams, bases, rowNum, j, band, outBuffer);
}

}  // namespace

void BZ_RnDoBlockRowAcc(const BZ_RnParams *rnParams, const BZ_Rn2DAccBases *bases, SInt32 rowNum,
                        const BZ_Rn2DAccBand *band, const UInt8 *inBuffer, UInt8 *outBuffer) {
  DoBlockRow(rnParams, bases, rowNum, band, inBuffer, outBuffer, BZ_RnDoBlock2D_Acc);
}

void BZ_Rn2DFilterWalkAcc(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer,
                          BZ_Rn2DWindowProc window) {
  assert((rnParams->width & 7) == 0 && (rnParams->height & 7) == 0);
  const SInt32 n = rnParams->height / 8, W = rnParams->width;
  if (n < 3 || W < 24) return;
  const Rect pic = PictureOf(rnParams);
  BZ_Rn2DAccBases *bases = nullptr;
  if (BZ_RnCreate2DAccBases(rnParams, &bases) != noErr) return;
  // The last vector of a line reads up to three groups past the frame's last one: room of 8 floats, zeroed.
  BZ_Rn2DAccBand band{};
  band.lumaStride = W / 2 + 8;
  band.chromaStride = W / 4 + 8;
  band.meanStride = W / 2 + 8;
  std::vector<float> store(size_t(24) * (2 * band.lumaStride + 4 * band.chromaStride) + 16 * size_t(band.meanStride),
                           0.0f);
  float *f = store.data();
  band.lumaEven = f;
  band.lumaOdd = band.lumaEven + 24 * band.lumaStride;
  band.cbEven = band.lumaOdd + 24 * band.lumaStride;
  band.cbOdd = band.cbEven + 24 * band.chromaStride;
  band.crEven = band.cbOdd + 24 * band.chromaStride;
  band.crOdd = band.crEven + 24 * band.chromaStride;
  band.meanY = band.crOdd + 24 * band.chromaStride;
  band.meanCb = band.meanY + 5 * band.meanStride;
  band.meanCr = band.meanCb + 5 * band.meanStride;
  band.columnSums = band.meanCr + 5 * band.meanStride;
  for (SInt32 r = 0; r <= n - 3; ++r) {
    const SInt32 lastLine = 8 * r + (r == n - 3 ? 16 : 14);
    if (lastLine < pic.top || 8 * r + 7 >= pic.bottom) continue;
    DoBlockRow(rnParams, bases, r, &band, inBuffer, outBuffer, window);
  }
  BZ_RnDispose2DAccBases(bases);
}

void BZ_Rn2DFilterAcc(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  BZ_Rn2DFilterWalkAcc(rnParams, inBuffer, outBuffer, BZ_RnDoBlock2D_Acc);
}
