// The sanity check's AVX2 tier, the frame walks from bytes to bytes: the SSE kernel's arithmetic on 8 pixel
// pairs a vector, one pair a lane, which the dispatchers take at the AVX2 processor tier. The same bits as
// the SSE walk through the float line: every lane does the same operations, no fused multiply-add is built,
// and the byte conversions are those of the float line's.
#include "color/legalising.h"

#include "color/legalising_lanes.h"
#include "color/yuv422_formats.h"

#include <immintrin.h>

#include <cassert>
#include <cstddef>

namespace {

struct Avx {
  using Vec = __m256;
  static Vec Set1(float x) { return _mm256_set1_ps(x); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
  static Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
  static Vec Mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
  static Vec Div(Vec a, Vec b) { return _mm256_div_ps(a, b); }
  static Vec Min(Vec a, Vec b) { return _mm256_min_ps(a, b); }
  static Vec Max(Vec a, Vec b) { return _mm256_max_ps(a, b); }
  static Vec Greater(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  static Vec Less(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
  static Vec Equal(Vec a, Vec b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_ps(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_ps(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_ps(a, b); }
  // mask ? a : b in one instruction; the mask is a comparison's, so its sign bits decide as all its bits would
  static Vec Select(Vec mask, Vec a, Vec b) { return _mm256_blendv_ps(b, a, mask); }
  static int MoveMask(Vec a) { return _mm256_movemask_ps(a); }
};

struct AvxI {
  using Vec = __m256i;
  static Vec Set1(SInt32 x) { return _mm256_set1_epi32(x); }
  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static Vec Madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  static Vec Greater32(Vec a, Vec b) { return _mm256_cmpgt_epi32(a, b); }
  static Vec Select(Vec mask, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, mask); }
  static Vec Min32(Vec a, Vec b) { return _mm256_min_epi32(a, b); }
  static Vec Max32(Vec a, Vec b) { return _mm256_max_epi32(a, b); }
  static Vec Srli32(Vec a, int n) { return _mm256_srli_epi32(a, n); }
  static Vec Slli32(Vec a, int n) { return _mm256_slli_epi32(a, n); }
  static Vec MinU8(Vec a, Vec b) { return _mm256_min_epu8(a, b); }
  static Vec MaxU8(Vec a, Vec b) { return _mm256_max_epu8(a, b); }
  static bool AllZero(Vec a) { return _mm256_testz_si256(a, a) != 0; }
};

// The byte conversions of the float line (yuv422_formats_sse.cpp), one component at a time: a vector's lanes
// are pixel pairs, so the packed bytes of a pair (Cb, Y0, Cr, Y1) are the bytes of one 32-bit lane.
struct Range {
  __m256 lumaOffset, chromaOffset;  // 16 (video) or 0, and 128
  __m256 lumaToFull, chromaToFull;  // applied to video range only
  __m256 lumaToVideo, chromaToVideo;
  bool full;
};

inline __m256 ByteToFloat(__m256i bytes, __m256 offset, __m256 toFull, bool full) {
  // byte - offset is exact, as the line conversion's magic-number difference is.
  const __m256 f = _mm256_sub_ps(_mm256_cvtepi32_ps(bytes), offset);
  return full ? f : _mm256_mul_ps(f, toFull);
}

// The line packer's rounding: value x scale + offset + 0.5, kept within +-4096 (NaN to the low end),
// truncated, then saturated to a byte as its packs saturate.
inline __m256i FloatToByte(__m256 v, __m256 toVideo, __m256 offset) {
  __m256 x = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v, toVideo), offset), _mm256_set1_ps(0.5f));
  x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-4096.0f)), _mm256_set1_ps(4096.0f));
  const __m256i i = _mm256_cvttps_epi32(x);
  return _mm256_min_epi32(_mm256_max_epi32(i, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// One pass of the check over N vectors of 8 pairs in place, with the rounding to bytes after it: the bytes
// the line walk leaves.
template <int N>
inline void CheckVectors(__m256i *v, const Range &r) {
  const __m256i lowByte = _mm256_set1_epi32(0xFF);
  Lanes<Avx, N> y0, cb, y1, cr;
  for (int k = 0; k < N; ++k) {
    y0.v[k] = ByteToFloat(_mm256_and_si256(_mm256_srli_epi32(v[k], 8), lowByte), r.lumaOffset, r.lumaToFull, r.full);
    cb.v[k] = ByteToFloat(_mm256_and_si256(v[k], lowByte), r.chromaOffset, r.chromaToFull, r.full);
    y1.v[k] = ByteToFloat(_mm256_srli_epi32(v[k], 24), r.lumaOffset, r.lumaToFull, r.full);
    cr.v[k] = ByteToFloat(_mm256_and_si256(_mm256_srli_epi32(v[k], 16), lowByte), r.chromaOffset, r.chromaToFull,
                          r.full);
  }
  SanityCheckLanes(y0, cb, y1, cr, false);
  for (int k = 0; k < N; ++k) {
    const __m256i y0I = FloatToByte(y0.v[k], r.lumaToVideo, r.lumaOffset);
    const __m256i cbI = FloatToByte(cb.v[k], r.chromaToVideo, r.chromaOffset);
    const __m256i y1I = FloatToByte(y1.v[k], r.lumaToVideo, r.lumaOffset);
    const __m256i crI = FloatToByte(cr.v[k], r.chromaToVideo, r.chromaOffset);
    v[k] = _mm256_or_si256(_mm256_or_si256(cbI, _mm256_slli_epi32(y0I, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(crI, 16), _mm256_slli_epi32(y1I, 24)));
  }
}

// N (1 or 2) vectors of 8 pairs at `bytes` checked `passes` times. A vector equal to the last one takes its
// result; before each pass, a vector whose pairs all need only the luma clamp is clamped and done; the others
// take the pass in floats, side by side.
template <int N>
inline void SanityCheckBytes(UInt8 *bytes, const Range &r, const LumaClampOnly<AvxI> &clampOnly, int passes,
                             LastVectors<AvxI, 1> &last) {
  __m256i v[N];
  for (int k = 0; k < N; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes + 32 * k));
  const __m256i lastIn = v[N - 1];
  bool done[N];
  for (int k = 0; k < N; ++k) done[k] = last.Take(&v[k]);
  for (int pass = 0; pass < passes; ++pass) {
    int open = 0, openOne = 0;
    for (int k = 0; k < N; ++k) {
      if (!done[k]) done[k] = clampOnly.ClampAll(&v[k], 1);
      if (!done[k]) ++open, openOne = k;
    }
    if (open == 0) break;
    if (open == N)
      CheckVectors<N>(v, r);
    else
      CheckVectors<1>(&v[openOne], r);
  }
  last.Keep(&lastIn, &v[N - 1]);
  for (int k = 0; k < N; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i *>(bytes + 32 * k), v[k]);
}

}  // namespace

void CO_FrameSanityCheckAvx2(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                             int passes) {
  assert(height <= 0 || width < 8 || (buffer != nullptr && linePtrF != nullptr));
  const bool full = inputIsFullRange;
  const Range r{_mm256_set1_ps(full ? 0.0f : 16.0f),
                _mm256_set1_ps(128.0f),
                _mm256_set1_ps(kCO_LumaVideoToFullScale),
                _mm256_set1_ps(kCO_ChromaVideoToFullScale),
                _mm256_set1_ps(full ? 1.0f : kCO_LumaFullToVideoScale),
                _mm256_set1_ps(full ? 1.0f : kCO_ChromaFullToVideoScale),
                full};
  const LumaClampOnly<AvxI> clampOnly(full ? kCO_LumaClampOnlyFull : kCO_LumaClampOnlyVideo);
  const SInt32 steps = width / 8;  // of 4 pairs, 16 bytes
  LastVectors<AvxI, 1> last;
  auto *frame = static_cast<UInt8 *>(buffer);
  for (SInt32 row = 0; row < height; ++row) {
    UInt8 *line = frame + ptrdiff_t(row) * width * 2;
    SInt32 i = 0;
    for (; i + 4 <= steps; i += 4) SanityCheckBytes<2>(line + 16 * ptrdiff_t(i), r, clampOnly, passes, last);
    if (i + 2 <= steps) {
      SanityCheckBytes<1>(line + 16 * ptrdiff_t(i), r, clampOnly, passes, last);
      i += 2;
    }
    // A last single step through the float line, as the SSE walk does it.
    if (i < steps) CO_FrameSanityCheckLinesAcc(1, 8, line + 16 * ptrdiff_t(i), linePtrF, inputIsFullRange, passes);
  }
}
