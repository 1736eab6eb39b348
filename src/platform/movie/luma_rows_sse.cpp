// The luma plane of '2vuy' lines, SSE kernel: sixteen pixels a step (the luma bytes shifted down in their 16-bit
// lanes and packed), the pixels after the last whole step by the scalar kernel.
#include "platform/movie/luma_rows.h"

#include <emmintrin.h>

void PL_Take2vuyLumaRowAcc(const UInt8 *line, SInt32 width, UInt8 *y) {
  SInt32 x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 2 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 2 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
  PL_Take2vuyLumaRow(line + 2 * x, width - x, y + x);
}
