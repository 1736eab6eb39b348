// Varying brightness's luma correction, SSE version: eight luma bytes at a time converted to float,
// multiplied by the factor in single precision as the scalar table does, held to 255 and truncated; chroma
// bytes pass unchanged. Line ends shorter than a vector go through a small scratch vector.
#include "methods/varbr.h"

#include <emmintrin.h>

#include <cstring>

namespace {

// Sixteen bytes (eight Cb Y Cr Y pixels) with their luma corrected.
inline __m128i CorrectEight(__m128i v, __m128 factor) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i chroma = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
  const __m128i y = _mm_srli_epi16(v, 8);
  // min(255, p) keeps a product that is not a number (the minimum returns its second operand then), and the
  // truncation turns it, like anything below -2^31 or above, into -2^31: the clamp below makes that 0, as
  // the scalar table does. Negative products truncate to 0 or below, which the clamp makes 0 too.
  const __m128 limit = _mm_set1_ps(255.0f);
  const __m128 productLo = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(y, zero)), factor);
  const __m128 productHi = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(y, zero)), factor);
  const __m128i lo = _mm_cvttps_epi32(_mm_min_ps(limit, productLo));
  const __m128i hi = _mm_cvttps_epi32(_mm_min_ps(limit, productHi));
  const __m128i luma = _mm_max_epi16(_mm_packs_epi32(lo, hi), zero);
  return _mm_or_si128(chroma, _mm_slli_epi16(luma, 8));
}

// bytes (even) from in to out. Plain stores: streaming ones measured no faster at eight workers, and they
// would push the frame out of the cache the next stage reads it from.
void CorrectRun(const UInt8 *in, UInt8 *out, size_t bytes, __m128 factor) {
  size_t i = 0;
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                     CorrectEight(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)), factor));
  if (i < bytes) {
    alignas(16) UInt8 tail[16] = {};
    std::memcpy(tail, in + i, bytes - i);
    auto *t = reinterpret_cast<__m128i *>(tail);
    _mm_store_si128(t, CorrectEight(_mm_load_si128(t), factor));
    std::memcpy(out + i, tail, bytes - i);
  }
}

}  // namespace

void BZ_CorrRelBrAcc(const BZ_VbParams *vbParams, const UInt8 *inBuffer, UInt8 *outBuffer, SInt32 frameNum,
                     Boolean topfield) {
  if (vbParams == nullptr || inBuffer == nullptr || outBuffer == nullptr) return;
  const SInt32 width = vbParams->width, height = vbParams->height;
  if (width <= 0 || height <= 0) return;
  const size_t lineSize = size_t(2) * size_t(width);
  const __m128 factor = _mm_set1_ps(BZ_VbGetFactor(vbParams, frameNum, topfield));
  if (!vbParams->interlaced) {
    // Every line of a progressive frame: one run.
    CorrectRun(inBuffer, outBuffer, size_t(height) * lineSize, factor);
    return;
  }
  if (!topfield) {
    inBuffer += lineSize;
    outBuffer += lineSize;
  }
  for (SInt32 r = 0; r < height / 2; ++r)
    CorrectRun(inBuffer + size_t(r) * 2 * lineSize, outBuffer + size_t(r) * 2 * lineSize, lineSize, factor);
}
