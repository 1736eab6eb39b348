// Chain walks of a row, AVX2 tier, on processors that have it: pixels walk eight lanes at a time, each lane's
// step and luminance fetched with gathers (its cell computed). In every part of the walk the lanes still
// stepping have taken the same number of steps (a lane whose step fails stops for good in that direction), so
// all of them read the same slot's table; lanes differ only in where they stand and whether they go on. The
// ranges are those of BZ_MvWalkRow, byte for byte.
#include "outliers/motion_chains.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <immintrin.h>

namespace {

constexpr SInt32 kLanes = 8;

// Where the lanes stand, in sixteenths of a pixel from the picture's origin.
struct Lanes {
  __m256i x, y;
};

inline __m256i PixelOf(__m256i place) { return _mm256_srai_epi32(_mm256_add_epi32(place, _mm256_set1_epi32(8)), 4); }

// Whether a place's pixel lies in [0, pixels), per lane, tested on the place itself: PixelOf(place) >= 0
// when place > -9, and < pixels when place < 16 * pixels - 8.
inline __m256i PixelWithin(__m256i place, SInt32 pixels) {
  return _mm256_and_si256(_mm256_cmpgt_epi32(place, _mm256_set1_epi32(-9)),
                          _mm256_cmpgt_epi32(_mm256_set1_epi32(16 * pixels - 8), place));
}

// v clamped to [0, last].
inline __m256i Clamp(__m256i v, SInt32 last) {
  return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(last));
}

// One step of the lanes in on along table: the lanes whose step is found and stays in the picture move and
// stay on; the others stand and are off from then on.
inline __m256i Step(const BZ_MvRowWalk &w, const SInt16 *table, Lanes *at, __m256i on) {
  const __m256i zero = _mm256_setzero_si256();
  // The cell as cellOfH and cellOfV hold it, computed: a gather less on the path each step waits on.
  // (PixelOf(place) - 2) >> 2, the pixel's cell, is (place - 24) >> 6: both shifts round down.
  const __m256i offset = _mm256_set1_epi32(24);
  const __m256i col = Clamp(_mm256_srai_epi32(_mm256_sub_epi32(at->x, offset), 6), w.numH - 1);
  const __m256i row = Clamp(_mm256_srai_epi32(_mm256_sub_epi32(at->y, offset), 6), w.numV - 1);
  const __m256i cell = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(w.numH)), col);
  // A cell's step is two SInt16 (h, v): one 32-bit element.
  const __m256i d = _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int *>(table), cell, on, 4);
  const __m256i dx = _mm256_srai_epi32(_mm256_slli_epi32(d, 16), 16), dy = _mm256_srai_epi32(d, 16);
  const __m256i nx = _mm256_add_epi32(at->x, dx), ny = _mm256_add_epi32(at->y, dy);
  __m256i ok = _mm256_andnot_si256(_mm256_cmpeq_epi32(dx, _mm256_set1_epi32(-32768)), on);
  ok = _mm256_and_si256(ok, PixelWithin(nx, w.pictureWidth));
  ok = _mm256_and_si256(ok, PixelWithin(ny, w.pictureHeight));
  at->x = _mm256_blendv_epi8(at->x, nx, ok);
  at->y = _mm256_blendv_epi8(at->y, ny, ok);
  return ok;
}

inline bool Any(__m256i mask) { return !_mm256_testz_si256(mask, mask); }

// The luminance bytes at byte offsets of base, in the lanes of on (others 0).
inline __m256i Luma(const UInt8 *base, __m256i offsets, __m256i on) {
  const __m256i l =
      _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(base), offsets, on, 1);
  return _mm256_and_si256(l, _mm256_set1_epi32(0xFF));
}

// A place's first and last pixel along one axis: both pixels around a place half way between them (clamped to
// the picture), the place's pixel otherwise.
inline void Span(__m256i place, SInt32 last, __m256i *first, __m256i *second) {
  const __m256i part = _mm256_and_si256(place, _mm256_set1_epi32(15));
  const __m256i half = _mm256_and_si256(_mm256_cmpgt_epi32(part, _mm256_set1_epi32(5)),
                                        _mm256_cmpgt_epi32(_mm256_set1_epi32(11), part));
  const __m256i below = _mm256_srai_epi32(place, 4), nearest = PixelOf(place);
  *first = _mm256_blendv_epi8(nearest, _mm256_max_epi32(below, _mm256_setzero_si256()), half);
  *second = _mm256_blendv_epi8(nearest, _mm256_min_epi32(_mm256_add_epi32(below, _mm256_set1_epi32(1)),
                                                         _mm256_set1_epi32(last)),
                               half);
}

// A step's gathers wait on the one before, so kGroups groups of eight lanes, forward and backward, walk side
// by side to keep the gathers in flight.
constexpr SInt32 kGroups = 8;

template <class F>
[[gnu::always_inline]] inline void ForGroups(F f) {
#pragma GCC unroll 8
  for (SInt32 g = 0; g < kGroups; ++g) f(g);
}

// The first count lanes of the groups, in order, as bytes (every lane holds 0 to 255): packed by whole
// registers, since storing lane by lane cost a tenth of the walk.
inline void StoreBytes(const __m256i *v, SInt32 count, UInt8 *to) {
  static_assert(kGroups % 4 == 0);
  // The packs interleave four registers' halves by 32-bit groups: this puts each register's two back together.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  alignas(32) UInt8 bytes[kGroups * kLanes];
  UInt8 *out = count == kGroups * kLanes ? to : bytes;
  for (SInt32 g = 0; g < kGroups; g += 4) {
    const __m256i b =
        _mm256_packus_epi16(_mm256_packus_epi32(v[g], v[g + 1]), _mm256_packus_epi32(v[g + 2], v[g + 3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + kLanes * g), _mm256_permutevar8x32_epi32(b, order));
  }
  if (out == bytes) std::memcpy(to, bytes, size_t(count));
}

// kGroups x 8 pixels (count of them real) from picture column firstX of row y.
void WalkGroups(const BZ_MvRowWalk &w, SInt32 y, SInt32 firstX, SInt32 count, UInt8 *minIndex, UInt8 *maxIndex,
                UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest, UInt8 *nearHighest) {
  const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i ownY = _mm256_set1_epi32(16 * y);
  const SInt32 centre = w.centre, half = w.numSteps / 2;
  __m256i real[kGroups], ownX[kGroups], n[kGroups], p[kGroups], forwardOn[kGroups], backwardOn[kGroups];
  Lanes forward[kGroups], backward[kGroups];
  Lanes places[kBZ_OuNumWindowSlots][kGroups];
  ForGroups([&](SInt32 g) {
    real[g] = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - kLanes * g), laneIndex);
    ownX[g] = _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(firstX + kLanes * g), laneIndex), 4);
    forward[g] = backward[g] = Lanes{ownX[g], ownY};
    n[g] = p[g] = _mm256_setzero_si256();  // steps taken per lane
    forwardOn[g] = backwardOn[g] = real[g];
  });
  auto any = [](const __m256i *masks) {
    __m256i all = masks[0];
    for (SInt32 g = 1; g < kGroups; ++g) all = _mm256_or_si256(all, masks[g]);
    return Any(all);
  };
  auto stepForward = [&](SInt32 step) {
    ForGroups([&](SInt32 g) {
      forwardOn[g] = Step(w, w.forward[step], &forward[g], forwardOn[g]);
      n[g] = _mm256_sub_epi32(n[g], forwardOn[g]);
      places[centre + step + 1][g] = forward[g];
    });
  };
  auto stepBackward = [&](SInt32 step) {
    ForGroups([&](SInt32 g) {
      backwardOn[g] = Step(w, w.backward[step], &backward[g], backwardOn[g]);
      p[g] = _mm256_sub_epi32(p[g], backwardOn[g]);
      places[centre - step - 1][g] = backward[g];
    });
  };
  // Forward and backward k steps each, as far as the tables go (the two directions do not wait on each other).
  SInt32 numF = 0, numB = 0;  // steps tried by the lanes still on
  for (;;) {
    const bool goF = numF < std::min(half, w.numForward) && any(forwardOn);
    const bool goB = numB < std::min(half, w.numBackward) && any(backwardOn);
    if (!goF && !goB) break;
    if (goF) stepForward(numF++);
    if (goB) stepBackward(numB++);
  }
  // Where one direction ended before k steps the other goes on, to 2k steps in all: backward where the forward
  // steps fell short, forward where they did not and the backward ones did. Lanes still on in a direction took
  // all its steps so far, so they share the step count.
  const __m256i halfV = _mm256_set1_epi32(half), stepsV = _mm256_set1_epi32(w.numSteps);
  ForGroups([&](SInt32 g) {
    backwardOn[g] = _mm256_and_si256(backwardOn[g], _mm256_cmpgt_epi32(halfV, n[g]));
    forwardOn[g] = _mm256_and_si256(forwardOn[g],
                                    _mm256_and_si256(_mm256_cmpeq_epi32(n[g], halfV), _mm256_cmpgt_epi32(halfV, p[g])));
  });
  for (;;) {
    ForGroups([&](SInt32 g) {
      backwardOn[g] = _mm256_and_si256(
          backwardOn[g], _mm256_cmpgt_epi32(_mm256_sub_epi32(stepsV, n[g]), _mm256_set1_epi32(numB)));
      forwardOn[g] = _mm256_and_si256(
          forwardOn[g], _mm256_cmpgt_epi32(_mm256_sub_epi32(stepsV, p[g]), _mm256_set1_epi32(numF)));
    });
    const bool goF = numF < w.numForward && any(forwardOn);
    const bool goB = numB < w.numBackward && any(backwardOn);
    if (!goF && !goB) break;
    if (goF) stepForward(numF++);
    if (goB) stepBackward(numB++);
  }
  // The luminance met in every slot a lane reached.
  const SInt32 lastX = w.pictureWidth - 1, lastY = w.pictureHeight - 1;
  const __m256i rowBytes = _mm256_set1_epi32(w.rowBytes);
  const __m256i white = _mm256_set1_epi32(255), black = _mm256_setzero_si256(), byte = _mm256_set1_epi32(0xFF);
  const __m256i lastXV = _mm256_set1_epi32(lastX);
  __m256i small[kGroups], large[kGroups], nearSmall[kGroups], nearLarge[kGroups];
  ForGroups([&](SInt32 g) {
    small[g] = nearSmall[g] = white;
    large[g] = nearLarge[g] = black;
  });
  for (SInt32 s = centre - numB; s <= centre + numF; ++s) {
    if (s == centre || w.luma[s] == nullptr) continue;
    const UInt8 *luma = w.luma[s];
    // Lane reached slot s when -p <= s - centre <= n.
    const __m256i slot = _mm256_set1_epi32(s - centre), before = _mm256_set1_epi32(centre - s);
    ForGroups([&](SInt32 g) {
      const __m256i reached = _mm256_andnot_si256(
          _mm256_or_si256(_mm256_cmpgt_epi32(slot, n[g]), _mm256_cmpgt_epi32(before, p[g])), real[g]);
      if (!Any(reached)) return;
      const Lanes &at = places[s][g];
      __m256i x0, x1, y0, y1;
      Span(at.x, lastX, &x0, &x1);
      Span(at.y, lastY, &y0, &y1);
      const __m256i col0 = _mm256_add_epi32(x0, x0), second = _mm256_sub_epi32(_mm256_add_epi32(x1, x1), col0);
      // Four bytes from a pixel's luminance hold the next pixel's too (byte 2): one gather a row serves both
      // pixels of a place half way across, and the second row is read only where a lane needs it.
      const __m256i bits = _mm256_slli_epi32(second, 3);
      auto rowOf = [&](__m256i rows, __m256i *left, __m256i *right) {
        const __m256i g = _mm256_mask_i32gather_epi32(black, reinterpret_cast<const int *>(luma),
                                                      _mm256_add_epi32(_mm256_mullo_epi32(rows, rowBytes), col0),
                                                      reached, 1);
        *left = _mm256_and_si256(g, byte);
        *right = _mm256_and_si256(_mm256_srlv_epi32(g, bits), byte);
      };
      __m256i a, b, c, d;
      rowOf(y0, &a, &b);
      c = a;
      d = b;
      if (Any(_mm256_andnot_si256(_mm256_cmpeq_epi32(y0, y1), reached))) rowOf(y1, &c, &d);
      // Lanes that did not reach the slot meet nothing there (their bytes are 0).
      const __m256i placeSmall =
          _mm256_blendv_epi8(white, _mm256_min_epi32(_mm256_min_epi32(a, b), _mm256_min_epi32(c, d)), reached);
      const __m256i placeLarge = _mm256_max_epi32(_mm256_max_epi32(a, b), _mm256_max_epi32(c, d));
      small[g] = _mm256_min_epi32(small[g], placeSmall);
      large[g] = _mm256_max_epi32(large[g], placeLarge);
      if (nearLowest == nullptr) return;
      // Moved off the pixel's own place: the 3x3 pixels around the place's pixel; a still place is exact.
      const __m256i moved = _mm256_andnot_si256(
          _mm256_and_si256(_mm256_cmpeq_epi32(at.x, ownX[g]), _mm256_cmpeq_epi32(at.y, ownY)), reached);
      __m256i aroundSmall = placeSmall, aroundLarge = placeLarge;
      if (Any(moved)) {
        const __m256i cx = PixelOf(at.x), cy = PixelOf(at.y);
        const __m256i rows[3] = {_mm256_mullo_epi32(Clamp(_mm256_sub_epi32(cy, one), lastY), rowBytes),
                                 _mm256_mullo_epi32(cy, rowBytes),
                                 _mm256_mullo_epi32(Clamp(_mm256_add_epi32(cy, one), lastY), rowBytes)};
        __m256i m = white, M = black;
        auto take = [&](__m256i l) {
          m = _mm256_min_epi32(m, l);
          M = _mm256_max_epi32(M, l);
        };
        if (lastX >= 1) {
          // A row's three pixels from two gathers: the four bytes from the left one's luminance hold the
          // middle one's too (byte 2). At the left edge they hold the right one's, which is among the three.
          const __m256i pair = _mm256_slli_epi32(_mm256_max_epi32(_mm256_sub_epi32(cx, one), black), 1);
          const __m256i right = _mm256_slli_epi32(_mm256_min_epi32(_mm256_add_epi32(cx, one), lastXV), 1);
          for (const __m256i &r : rows) {
            const __m256i two = _mm256_mask_i32gather_epi32(black, reinterpret_cast<const int *>(luma),
                                                            _mm256_add_epi32(r, pair), moved, 1);
            take(_mm256_and_si256(two, byte));
            take(_mm256_and_si256(_mm256_srli_epi32(two, 16), byte));
            take(Luma(luma, _mm256_add_epi32(r, right), moved));
          }
        } else {
          for (const __m256i &r : rows) take(Luma(luma, r, moved));
        }
        aroundSmall = _mm256_blendv_epi8(placeSmall, m, moved);
        aroundLarge = _mm256_blendv_epi8(placeLarge, M, moved);
      }
      nearSmall[g] = _mm256_min_epi32(nearSmall[g], aroundSmall);
      nearLarge[g] = _mm256_max_epi32(nearLarge[g], aroundLarge);
    });
  }
  __m256i lo[kGroups], hi[kGroups];
  ForGroups([&](SInt32 g) {
    lo[g] = _mm256_sub_epi32(_mm256_set1_epi32(centre), p[g]);
    hi[g] = _mm256_add_epi32(_mm256_set1_epi32(centre + 1), n[g]);
  });
  StoreBytes(lo, count, minIndex);
  StoreBytes(hi, count, maxIndex);
  if (lowest != nullptr) {
    StoreBytes(small, count, lowest);
    StoreBytes(large, count, highest);
  }
  if (nearLowest != nullptr) {
    StoreBytes(nearSmall, count, nearLowest);
    StoreBytes(nearLarge, count, nearHighest);
  }
}

}  // namespace

void BZ_MvWalkRowAvx2(const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count, UInt8 *minIndex,
                      UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest, UInt8 *nearHighest) {
  assert(walk != nullptr && count >= 0 && firstX >= 0 && firstX + count <= walk->pictureWidth);
  assert(y >= 0 && y < walk->pictureHeight);
  for (SInt32 i = 0; i < count; i += kGroups * kLanes) {
    auto at = [i](UInt8 *out) { return out != nullptr ? out + i : nullptr; };
    WalkGroups(*walk, y, firstX + i, std::min(kGroups * kLanes, count - i), at(minIndex), at(maxIndex), at(lowest),
               at(highest), at(nearLowest), at(nearHighest));
  }
}
