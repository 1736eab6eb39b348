// Chroma thinning for the 4:2:0 encoders: the scalar kernel and the dispatcher (the SSE kernel is in
// chroma_thinning_sse.cpp).
#include "platform/movie/chroma_thinning.h"

#include "platform/core/gestalt.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cassert>

void PL_ThinChroma420Row(const UInt8 *above, const UInt8 *a, const UInt8 *b, const UInt8 *below,
                         const UInt8 *prevCb, const UInt8 *prevCr, SInt32 pairs, UInt8 *cb, UInt8 *cr) {
  assert(above != nullptr && a != nullptr && b != nullptr && below != nullptr && cb != nullptr && cr != nullptr);
  assert((prevCb == nullptr) == (prevCr == nullptr));
  auto thin = [](int up, int x, int y, int down, const UInt8 *prev) {
    // Example: a = b = 100 and above = below = 100 give (600 - 200 + 1) >> 2 = 100, while a = b =
    // 200 with above = below = 0 give 1201 >> 2 = 300, clamped to 255.
    const int e = std::clamp((3 * (x + y) - (up + down) + 1) >> 2, 0, 255);
    if (prev == nullptr) return UInt8(e);
    const int u = *prev;
    // Candidates are tried in the order e, e - 1, e + 1, and any outside 0..255 is skipped. The
    // first one that rebuilds both line a and line above from the previous row's sample u is
    // taken; if none does, the filter's value stays.
    for (int c : {e, e - 1, e + 1})
      if (c >= 0 && c <= 255 && (3 * c + u + 1) >> 2 == x && (3 * u + c + 2) >> 2 == up) return UInt8(c);
    return UInt8(e);
  };
  for (SInt32 k = 0; k < pairs; ++k) {
    const size_t i = 4 * size_t(k);
    cb[k] = thin(above[i], a[i], b[i], below[i], prevCb != nullptr ? prevCb + k : nullptr);
    cr[k] = thin(above[i + 2], a[i + 2], b[i + 2], below[i + 2], prevCr != nullptr ? prevCr + k : nullptr);
  }
}

void PL_ThinChroma420RowUni(bool hasSSE3, const UInt8 *above, const UInt8 *a, const UInt8 *b, const UInt8 *below,
                            const UInt8 *prevCb, const UInt8 *prevCr, SInt32 pairs, UInt8 *cb, UInt8 *cr) {
  // The accelerated 4:2:0 kernel asserts at least 8 pairs, because its last eight-pair step is
  // moved back to end at the row's end. Shorter rows always take the scalar path.
  if (PL_DispatchSSE(hasSSE3 && pairs >= 8))
    PL_ThinChroma420RowAcc(above, a, b, below, prevCb, prevCr, pairs, cb, cr);
  else
    PL_ThinChroma420Row(above, a, b, below, prevCb, prevCr, pairs, cb, cr);
}

void PL_ThinChroma411Row(const UInt8 *line, SInt32 pairs, SInt32 samples, UInt8 *cb, UInt8 *cr) {
  assert(line != nullptr && cb != nullptr && cr != nullptr && pairs > 0 && samples <= (pairs + 1) / 2);
  // The index is clamped to 0..pairs - 1, so the edge pair repeats beyond either end; byte 0 is Cb
  // and byte 2 is Cr.
  auto pair = [&](SInt32 i, int byte) { return int(line[4 * size_t(std::clamp(i, SInt32(0), pairs - 1)) + byte]); };
  auto thin = [&](SInt32 k, int byte) {
    const SInt32 c = 2 * k;
    // Example: a flat line of 50 gives (300 + 200 - 100 + 4) >> 3 = 50, so flat colour passes
    // through unchanged.
    const int v = 6 * pair(c, byte) + 2 * (pair(c - 1, byte) + pair(c + 1, byte)) -
                  (pair(c - 2, byte) + pair(c + 2, byte)) + 4;
    return UInt8(std::clamp(v >> 3, 0, 255));
  };
  for (SInt32 k = 0; k < samples; ++k) {
    cb[k] = thin(k, 0);
    cr[k] = thin(k, 2);
  }
}

void PL_ThinChroma411RowUni(bool hasSSE3, const UInt8 *line, SInt32 pairs, SInt32 samples, UInt8 *cb, UInt8 *cr) {
  if (PL_DispatchSSE(hasSSE3))
    PL_ThinChroma411RowAcc(line, pairs, samples, cb, cr);
  else
    PL_ThinChroma411Row(line, pairs, samples, cb, cr);
}

bool PL_ChromaThinningHasSSE3() {
  // The function-local static makes the query run once, with C++11 thread-safe initialization. A
  // failing sysctl counts as no SSE3.
  static const bool present = [] {
    int value = 0;
    size_t size = sizeof value;
    return sysctlbyname("hw.optional.sse3", &value, &size, nullptr, 0) == 0 && value != 0;
  }();
  return present;
}
