// SSE versions of the 4:2:0 conversions, SSE2 only. Chroma means round upward (to 4:2:0: the rounding byte
// average; to '2vuy': the biases of WeightedChroma), so chroma may exceed the scalar results by one; luma is
// copied exactly.
#include "color/planar420.h"

#include <emmintrin.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Pixels per wide step: 32 '2vuy' pixels are 64 bytes, four 16-byte loads, giving 16 Cb and 16 Cr
// bytes. It is also the unit the temporary rows are rounded to.
const SInt32 kStep = 32;

// Rounds a positive value up to a multiple of unit, e.g. RoundUp(40, 16) = 55 / 16 * 16 = 48.
inline SInt32 RoundUp(SInt32 v, SInt32 unit) { return (v + unit - 1) / unit * unit; }

// 32 pixels of a line pair: luma of both lines to their Y rows, averaged chroma to 16 Cb and 16 Cr bytes.
inline void PairToY420Step32(const UInt8 *a, const UInt8 *b, UInt8 *yA, UInt8 *yB, UInt8 *cb, UInt8 *cr) {
  // In '2vuy' each 16-bit lane holds a chroma byte (low) and a luma byte (high), so this mask
  // keeps chroma and a shift right by 8 keeps luma.
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  __m128i va[4], vb[4], chroma[4];
  for (int i = 0; i < 4; ++i) {
    va[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a) + i);
    vb[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b) + i);
    // The byte average is (a + b + 1) >> 1, so halves round up, e.g. Cb 10 and 13 give 12. Masking
    // then leaves only the averaged Cb and Cr, one per 16-bit lane.
    chroma[i] = _mm_and_si128(_mm_avg_epu8(va[i], vb[i]), lowBytes);  // Cb Cr Cb Cr as 16-bit lanes
  }
  // Each store packs two registers' luma (values already 0..255, so no saturation) into 16 bytes.
  // i = 0 fills pixels 0..15 and i = 2 fills pixels 16..31.
  for (int i = 0; i < 4; i += 2) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(yA + 8 * i),
                     _mm_packus_epi16(_mm_srli_epi16(va[i], 8), _mm_srli_epi16(va[i + 1], 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(yB + 8 * i),
                     _mm_packus_epi16(_mm_srli_epi16(vb[i], 8), _mm_srli_epi16(vb[i + 1], 8)));
  }
  // Packing the chroma lanes gives bytes Cb Cr Cb Cr for 8 pixel pairs. Seen again as 16-bit
  // lanes, each pair has Cb in the low byte and Cr in the high byte, which the next two packs
  // separate.
  __m128i pairs0 = _mm_packus_epi16(chroma[0], chroma[1]);  // 8 pairs Cb Cr
  __m128i pairs1 = _mm_packus_epi16(chroma[2], chroma[3]);
  __m128i cbBytes = _mm_packus_epi16(_mm_and_si128(pairs0, lowBytes), _mm_and_si128(pairs1, lowBytes));
  __m128i crBytes = _mm_packus_epi16(_mm_srli_epi16(pairs0, 8), _mm_srli_epi16(pairs1, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(cb), cbBytes);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(cr), crBytes);
}

// 16 pixels of a line pair: 16 luma bytes per line, 8 Cb and 8 Cr bytes.
inline void PairToY420Step16(const UInt8 *a, const UInt8 *b, UInt8 *yA, UInt8 *yB, UInt8 *cb, UInt8 *cr) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a) + 1);
  __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
  __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b) + 1);
  // Only 16 pixels (32 bytes per line) are read here. Luma is split off as in the 32-pixel step.
  _mm_storeu_si128(reinterpret_cast<__m128i *>(yA), _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(yB), _mm_packus_epi16(_mm_srli_epi16(b0, 8), _mm_srli_epi16(b1, 8)));
  __m128i pairs = _mm_packus_epi16(_mm_and_si128(_mm_avg_epu8(a0, b0), lowBytes),
                                   _mm_and_si128(_mm_avg_epu8(a1, b1), lowBytes));
  // Packing against zero leaves the 8 Cb (and 8 Cr) bytes in the low half, so only 8 bytes are
  // stored for each.
  __m128i cbBytes = _mm_packus_epi16(_mm_and_si128(pairs, lowBytes), _mm_setzero_si128());
  __m128i crBytes = _mm_packus_epi16(_mm_srli_epi16(pairs, 8), _mm_setzero_si128());
  _mm_storel_epi64(reinterpret_cast<__m128i *>(cb), cbBytes);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(cr), crBytes);
}

// (3 x own + other + bias) >> 2 over 16 bytes, within one of the scalar (other + 3 x own) >> 2. The first line
// of a pair takes bias 1 and the second bias 2: the two biases add up to 3, which makes the interpolation
// invertible (no two chroma columns give the same lines), so that the 4:2:0 encoders' thinning
// (chroma_thinning.h) gets every sample back; any other pair of biases loses about one sample in sixteen.
template <int kBias>
inline __m128i WeightedChroma(__m128i own, __m128i other) {
  // Bytes are widened to 16 bits first. The largest sum, 3 x 255 + 255 + 2 = 1022, still shifts
  // down to 255, so the final pack never saturates. Example: own 10, other 12 gives (30 + 12 + 1)
  // >> 2 = 10 with bias 1, and 44 >> 2 = 11 with bias 2.
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(kBias);
  auto half = [&](__m128i o, __m128i t) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(o, o), o), _mm_add_epi16(t, bias)), 2);
  };
  return _mm_packus_epi16(half(_mm_unpacklo_epi8(own, zero), _mm_unpacklo_epi8(other, zero)),
                          half(_mm_unpackhi_epi8(own, zero), _mm_unpackhi_epi8(other, zero)));
}

// 8 pixels of 4:2:0 into 16 '2vuy' bytes: 8 luma, 4 Cb and 4 Cr bytes.
inline __m128i Build8(const UInt8 *y, __m128i cb, __m128i cr) {
  __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(y));
  // Interleaving Cb with Cr, then the low 8 of those bytes with luma, yields Cb Y0 Cr Y1 Cb Y2 Cr
  // Y3 and so on for 4 pixel pairs, which is the '2vuy' byte order.
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(cb, cr), luma);
}

// Reads 4 chroma bytes through memcpy, so p needs no alignment. The upper lanes are zero, and the
// lanes computed from them are never stored.
inline __m128i Load4(const UInt8 *p) {
  SInt32 v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// One output line: groups of 8 pixels (32 at a time where possible) over `pixels` pixels.
template <int kBias>
void Y420LineTo2vuy(SInt32 pixels, const UInt8 *y, const UInt8 *otherCb, const UInt8 *otherCr, const UInt8 *cb,
                    const UInt8 *cr, UInt8 *out) {
  SInt32 x = 0;
  for (; x + kStep <= pixels; x += kStep) {
    // k is the chroma column of pixel x, one chroma byte per pixel pair.
    const SInt32 k = x / 2;
    __m128i vcb = WeightedChroma<kBias>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cb + k)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(otherCb + k)));
    __m128i vcr = WeightedChroma<kBias>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(cr + k)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(otherCr + k)));
    // pairsLo holds Cb Cr for pixels 0..15 and pairsHi for pixels 16..31. Each is then interleaved
    // with 16 luma bytes into two 16-byte output blocks, 64 bytes in all.
    __m128i pairsLo = _mm_unpacklo_epi8(vcb, vcr);
    __m128i pairsHi = _mm_unpackhi_epi8(vcb, vcr);
    __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x));
    __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x + 16));
    auto *o = reinterpret_cast<__m128i *>(out + 2 * x);
    _mm_storeu_si128(o + 0, _mm_unpacklo_epi8(pairsLo, y0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(pairsLo, y0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(pairsHi, y1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(pairsHi, y1));
  }
  // Any pixels past the last whole group of 8 are not written; the callers pass a multiple of 8.
  for (; x + 8 <= pixels; x += 8) {
    const SInt32 k = x / 2;
    __m128i vcb = WeightedChroma<kBias>(Load4(cb + k), Load4(otherCb + k));
    __m128i vcr = WeightedChroma<kBias>(Load4(cr + k), Load4(otherCr + k));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * x), Build8(y + x, vcb, vcr));
  }
}

}  // namespace

// --- '2vuy' to 4:2:0 ---------------------------------------------------------------------------------------

void CO_2vuyLinePairToY420_Acc(SInt32 width, SInt32 inRowBytes, const void *inLine, UInt8 *outLineY,
                               SInt32 rowBytesY, UInt8 *outLineCb, UInt8 *outLineCr, Boolean interlaced) {
  // Whole 16-pixel steps: the luma rows hold the width rounded up to 16.
  assert(width <= 0 || (inLine != nullptr && outLineY != nullptr && outLineCb != nullptr && outLineCr != nullptr));
  // Writes come in whole 16-pixel steps, so both luma rows and the chroma rows receive the rounded
  // width.
  assert(width <= 0 || rowBytesY >= RoundUp(width, 16));
  if (width <= 0) return;
  // The partner line is the next line, or two lines down when interlaced so that both lines stay
  // in the same field. Its luma goes the same distance down in the Y plane.
  const ptrdiff_t partnerRows = interlaced ? 2 : 1;
  const UInt8 *a = static_cast<const UInt8 *>(inLine);
  // With inRowBytes 0 the partner is inLine itself, which is how a line converts on its own.
  const UInt8 *b = a + partnerRows * inRowBytes;
  UInt8 *yB = outLineY + partnerRows * rowBytesY;
  // Example: width 40 rounds to 48. That is one 32-pixel step, then a 16-pixel step at x = 32,
  // writing 24 Cb and 24 Cr bytes.
  const SInt32 pixels = RoundUp(width, 16);
  SInt32 x = 0;
  for (; x + kStep <= pixels; x += kStep)
    PairToY420Step32(a + 2 * x, b + 2 * x, outLineY + x, yB + x, outLineCb + x / 2, outLineCr + x / 2);
  if (x < pixels) PairToY420Step16(a + 2 * x, b + 2 * x, outLineY + x, yB + x, outLineCb + x / 2, outLineCr + x / 2);
}

void CO_2vuyLinePairToY420_UsingLineBufferAcc(SInt32 width, SInt32 inRowBytes, const void *inLine, void *tempBuffer,
                                              UInt8 *outLineY, SInt32 rowBytesY, UInt8 *outLineCb,
                                              UInt8 *outLineCr, Boolean interlaced, Boolean lastLine) {
  assert(width <= 0 || (inLine != nullptr && tempBuffer != nullptr && outLineY != nullptr &&
                       outLineCb != nullptr && outLineCr != nullptr));
  assert(width <= 0 || rowBytesY >= RoundUp(width, 16));
  if (width <= 0) return;
  // Example: width 40 gives 128-byte rows, so the 48-pixel read of the accelerated pair stays
  // inside one row. An interlaced pair uses rows 0 and 2.
  const SInt32 tempRowBytes = RoundUp(width, kStep) * 2;
  auto *temp = static_cast<UInt8 *>(tempBuffer);
  CO_Copy2vuyLinePairToY420_Size(width, inLine, temp, interlaced, lastLine);
  // With lastLine the copy above has already filled the partner row from the same line. Otherwise
  // the real partner line is copied into its row.
  if (!lastLine) {
    const ptrdiff_t partnerRows = interlaced ? 2 : 1;
    CO_Copy2vuyLinePairToY420_Size(width, static_cast<const UInt8 *>(inLine) + partnerRows * inRowBytes,
                                   temp + partnerRows * tempRowBytes, interlaced, false);
  }
  // Converts from the rounded copies, with the temporary row spacing as the input stride.
  CO_2vuyLinePairToY420_Acc(width, tempRowBytes, temp, outLineY, rowBytesY, outLineCb, outLineCr, interlaced);
}

void CO_2vuyFrameToY420_Acc(SInt32 height, SInt32 width, SInt32 inPaddedHeight, SInt32 inRowBytes,
                            const void *inBuffer, void *outBuffer, void *tempBuffer, Boolean interlaced) {
  assert(height <= 0 || width <= 0 || (inBuffer != nullptr && outBuffer != nullptr));
  assert(height <= 1 || std::abs(inRowBytes) >= 2 * width);
  if (height <= 0 || width <= 0) return;
  CO_Y420Planes pl;
  // The frame is left unwritten when the header cannot describe planes for it or holds fewer
  // chroma rows than this height needs.
  if (!CO_GetY420Planes(outBuffer, width, &pl) || pl.chromaRows < CO_Y420ChromaRowsForHeight(height, interlaced))
    return;
  // Tests whether a line read at the rounded width stays within one input row. Example: width 40
  // with inRowBytes 80 needs 96 bytes, so it does not fit and tempBuffer is required. The 64-bit
  // product avoids overflow.
  const bool fits = SInt64(RoundUp(width, 16)) * 2 <= SInt64(inRowBytes);
  assert(fits || tempBuffer != nullptr);
  if (!fits && tempBuffer == nullptr) return;
  // With enough padding below the picture, the rounded height is converted from the input itself.
  const SInt32 roundedHeight = CO_Y420LumaRowsForHeight(height, interlaced);
  const SInt32 lines = roundedHeight <= inPaddedHeight ? roundedHeight : height;
  const ptrdiff_t partnerRows = interlaced ? 2 : 1;
  auto *in = static_cast<const UInt8 *>(inBuffer);
  CO_Y420LinePairStep s;
  for (SInt32 i = 0; CO_GetY420LinePairStep(lines, interlaced, i, &s); ++i) {
    const UInt8 *line = in + ptrdiff_t(s.firstLine) * inRowBytes;
    UInt8 *y = pl.y + ptrdiff_t(s.yRow) * pl.rowBytesY;
    UInt8 *cb = pl.cb + ptrdiff_t(s.chromaRow) * pl.rowBytesCb;
    UInt8 *cr = pl.cr + ptrdiff_t(s.chromaRow) * pl.rowBytesCr;
    // The rounded read of the last line may reach past the buffer: that one goes through tempBuffer.
    const bool readsLastLine = (s.lastLine ? s.firstLine : s.firstLine + partnerRows) == lines - 1;
    if (fits && (tempBuffer == nullptr || !readsLastLine)) {
      // In place; a line that is its own partner is read twice (row bytes 0).
      CO_2vuyLinePairToY420_Acc(width, s.lastLine ? 0 : inRowBytes, line, y, pl.rowBytesY, cb, cr, interlaced);
    } else {
      CO_2vuyLinePairToY420_UsingLineBufferAcc(width, inRowBytes, line, tempBuffer, y, pl.rowBytesY, cb, cr,
                                               interlaced, s.lastLine);
    }
  }
}

// --- 4:2:0 to '2vuy' ---------------------------------------------------------------------------------------

void CO_Y420_LinePairTo2vuyAcc(SInt32 width, SInt32 numInY, const UInt8 *inLineY, const UInt8 *nextInLineY,
                               const UInt8 *prevInLineCb, const UInt8 *prevInLineCr, const UInt8 *inLineCb,
                               const UInt8 *inLineCr, const UInt8 *nextInLineCb, const UInt8 *nextInLineCr,
                               void *outLine, void *nextOutLine) {
  assert(width < 8 || numInY < 8 ||
         (inLineY != nullptr && inLineCb != nullptr && inLineCr != nullptr && outLine != nullptr));
  assert(nextOutLine == nullptr || nextInLineY != nullptr);
  const SInt32 pixels = std::min(width, numInY) / 8 * 8;
  if (pixels <= 0) return;
  // The first line weights its own chroma row against the previous row with bias 1. The second
  // line weights the same own row against the next row with bias 2.
  Y420LineTo2vuy<1>(pixels, inLineY, prevInLineCb, prevInLineCr, inLineCb, inLineCr, static_cast<UInt8 *>(outLine));
  if (nextOutLine)
    Y420LineTo2vuy<2>(pixels, nextInLineY, nextInLineCb, nextInLineCr, inLineCb, inLineCr,
                   static_cast<UInt8 *>(nextOutLine));
}

void CO_Y420_LinePairTo2vuyUsingLineBufferAcc(SInt32 width, SInt32 numInY, const UInt8 *inLineY,
                                              const UInt8 *nextInLineY, const UInt8 *prevInLineCb,
                                              const UInt8 *prevInLineCr, const UInt8 *inLineCb,
                                              const UInt8 *inLineCr, const UInt8 *nextInLineCb,
                                              const UInt8 *nextInLineCr, void *tempBuffer, void *outLine,
                                              void *nextOutLine) {
  assert(width <= 0 || (inLineY != nullptr && inLineCb != nullptr && inLineCr != nullptr &&
                       tempBuffer != nullptr && outLine != nullptr));
  assert(nextOutLine == nullptr || nextInLineY != nullptr);
  if (width <= 0) return;
  const SInt32 tempRowBytes = RoundUp(width, kStep) * 2;
  auto *temp = static_cast<UInt8 *>(tempBuffer);
  // Whole groups of 8 cover the width where the Y rows hold them; only width x 2 bytes leave the buffer.
  const SInt32 pixels = std::min(RoundUp(width, 8), numInY);
  CO_Y420_LinePairTo2vuyAcc(pixels, numInY, inLineY, nextInLineY, prevInLineCb, prevInLineCr, inLineCb, inLineCr,
                            nextInLineCb, nextInLineCr, temp, nextOutLine ? temp + tempRowBytes : nullptr);
  std::memcpy(outLine, temp, size_t(width) * 2);
  if (nextOutLine) std::memcpy(nextOutLine, temp + tempRowBytes, size_t(width) * 2);
}

void CO_Y420_FrameTo2vuyAcc(SInt32 height, SInt32 width, const void *inBuffer, void *outBuffer, void *tempBuffer,
                            Boolean interlaced) {
  assert(height <= 0 || width <= 0 || (inBuffer != nullptr && outBuffer != nullptr));
  if (height <= 0 || width <= 0) return;
  CO_Y420Planes pl;
  if (!CO_GetY420Planes(inBuffer, width, &pl)) return;
  // Chroma neighbours are chosen among at most n rows, the smaller of what the header holds and
  // what this height uses.
  const SInt32 n = std::min(pl.chromaRows, CO_Y420ChromaRowsForHeight(height, interlaced));
  // The temporary buffer is used only when the width is not a multiple of 32 and a buffer is
  // given.
  const bool direct = (width % kStep) == 0 || tempBuffer == nullptr;
  auto *out = static_cast<UInt8 *>(outBuffer);
  // Output rows are packed, each exactly width x 2 bytes.
  const ptrdiff_t outRowBytes = ptrdiff_t(width) * 2;
  auto yRow = [&](SInt32 r) { return pl.y + ptrdiff_t(r) * pl.rowBytesY; };
  auto outRow = [&](SInt32 r) { return out + ptrdiff_t(r) * outRowBytes; };
  // first is the output line, pair tells whether its partner line is written too, and index
  // selects the chroma row.
  auto convert = [&](SInt32 first, bool pair, SInt32 index) {
    const UInt8 *pcb, *cb, *ncb, *pcr, *cr, *ncr;
    if (interlaced)
      CO_GetChromaInLinesInterlaced(pl.cb, pl.rowBytesCb, pl.cr, pl.rowBytesCr, n, index, &pcb, &cb, &ncb, &pcr, &cr,
                                    &ncr);
    else
      CO_GetChromaInLines(pl.cb, pl.rowBytesCb, pl.cr, pl.rowBytesCr, n, index, &pcb, &cb, &ncb, &pcr, &cr, &ncr);
    const SInt32 partner = first + (interlaced ? 2 : 1);
    const UInt8 *nextY = pair ? yRow(partner) : nullptr;
    UInt8 *nextOut = pair ? outRow(partner) : nullptr;
    if (direct)
      CO_Y420_LinePairTo2vuyAcc(width, pl.rowBytesY, yRow(first), nextY, pcb, pcr, cb, cr, ncb, ncr, outRow(first),
                                nextOut);
    else
      CO_Y420_LinePairTo2vuyUsingLineBufferAcc(width, pl.rowBytesY, yRow(first), nextY, pcb, pcr, cb, cr, ncb, ncr,
                                               tempBuffer, outRow(first), nextOut);
  };
  if (!interlaced) {
    for (SInt32 p = 0; p < height / 2; ++p) convert(2 * p, true, p);
    if (height & 1) convert(height - 1, false, height / 2);
    return;
  }
  const SInt32 groups = height / 4;
  for (SInt32 q = 0; q < groups; ++q) {
    convert(4 * q, true, 2 * q);
    convert(4 * q + 1, true, 2 * q + 1);
  }
  const SInt32 q = groups, rest = height % 4;
  if (rest == 3) {
    convert(4 * q, true, 2 * q);
    convert(4 * q + 1, false, 2 * q + 1);
  } else if (rest == 2) {
    convert(4 * q, false, 2 * q);
    convert(4 * q + 1, false, 2 * q + 1);
  } else if (rest == 1) {
    convert(4 * q, false, 2 * q);
  }
}
