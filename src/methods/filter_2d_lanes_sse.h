// The lanes of the two-dimensional spectral noise filter: the transforms, gains and inverse of several
// blocks at once, one block per lane, written once over a vector type V and built by each kernel file with
// its own instructions (filter_2d_sse.cpp four lanes, filter_2d_avx2.cpp eight), and the store of a window's
// results into the frame, which both tiers' windows use. Every lane sums in the scalar order and divides as
// the scalar does, whatever the width, so the tiers agree bit for bit. Everything here has internal linkage:
// the linker can never hand an AVX2 build of it to the SSE kernel.
//
// V gives Vec (the lane vector), Add, Sub, Mul, Div, Max, Zero, Set1, and Splat (one basis or model value,
// stored spread over four lanes, spread over all of Vec's). The noise model may come as another type with
// Splats' [] and +, for lanes whose blocks have models of their own.
#pragma once

#include "color/sse_primitives_sse.h"
#include "engine/runtime/working_format.h"
#include "methods/line_filters.h"
#include "platform/core/mac_types.h"

#include <cstddef>
#include <utility>

// Every basis, inverse and model value spread over the four lanes, so the inner loops load instead of
// shuffling.
struct BZ_Rn2DAccBases {
  vFloat m16[256];
  vFloat m16inv[32];
  vFloat m8[64];
  vFloat m8inv[16];
  vFloat nnY[64];
  vFloat nnC[2][16];  // Cb, Cr
  vFloat addY[16];      // nn2Dadd: the first row's pairs, then the first column's
  vFloat addC[2][8];
  bool skipZeros16, skipZeros8;  // the bases have the zeros the kernels may leave out (StartsWithZero)
};

#define BZ_UNROLL _Pragma("GCC unroll 16")
// The transforms' inner loops (14 steps): fewer loop instructions without a bloated body.
#define BZ_UNROLL_PART _Pragma("GCC unroll 7")

namespace {

// Values of the bases and the model as lane vectors of V: m[i] is value i on every lane.
template <typename V>
struct Splats {
  const vFloat *p;
  __attribute__((always_inline)) typename V::Vec operator[](int i) const { return V::Splat(p + i); }
  Splats operator+(int n) const { return Splats{p + n}; }
};

// Rows of the bases whose first element is exactly 0 (the sine rows 3, 5, ..: sin 0 = 0), and the odd
// elements from 3 on of the second inverse row. A sum that leaves out such a product is the scalar sum
// (0 x y adds nothing), so the kernels skip them where the bases have them (checked in FillBases).
template <int N>
constexpr bool StartsWithZero(int row) {
  return row >= 3 && (row & 1);
}

// The order in which the transforms take the rows of M, four (resp. two) at a time, so that the rows that
// start with a zero come together.
template <int N>
struct RowOrder;
template <>
struct RowOrder<16> {
  static constexpr int rows[16] = {3, 5, 7, 9, 11, 13, 15, 1, 0, 2, 4, 6, 8, 10, 12, 14};
};
template <>
struct RowOrder<8> {
  static constexpr int rows[8] = {3, 5, 7, 1, 0, 2, 4, 6};
};

// acc = a0 x0 + a1 x1 (the first two steps of a sum from index 0), or a1 x1 alone when a0 is a skipped zero.
template <typename V, bool SkipFirst>
__attribute__((always_inline)) inline typename V::Vec FirstTwo(typename V::Vec a0, typename V::Vec x0,
                                                               typename V::Vec a1, typename V::Vec x1) {
  if (SkipFirst) return V::Mul(a1, x1);
  return V::Add(V::Mul(a0, x0), V::Mul(a1, x1));
}

// S = M x T over N x N lane vectors with M splatted: S[u][v] = sum over i of M[u][i] T[i][v], i upward.
// Each pass runs eight independent sums side by side (columns v0 .. v0 + 3 of two rows of M), so that
// the adds are throughput- and not latency-bound.
template <typename V, int N, bool Skip, int P>
__attribute__((always_inline)) inline void ColumnPass(Splats<V> M, const typename V::Vec *T, typename V::Vec *S) {
  using Vec = typename V::Vec;
  constexpr int u0 = RowOrder<N>::rows[2 * P], u1 = RowOrder<N>::rows[2 * P + 1];
  constexpr bool z0 = Skip && StartsWithZero<N>(u0), z1 = Skip && StartsWithZero<N>(u1);
  const Splats<V> A0 = M + u0 * N, A1 = M + u1 * N;
  for (int v0 = 0; v0 < N; v0 += 4) {
    const Vec *t0 = T + v0, *t1 = T + N + v0;
    Vec p0 = FirstTwo<V, z0>(A0[0], t0[0], A0[1], t1[0]), p1 = FirstTwo<V, z0>(A0[0], t0[1], A0[1], t1[1]);
    Vec p2 = FirstTwo<V, z0>(A0[0], t0[2], A0[1], t1[2]), p3 = FirstTwo<V, z0>(A0[0], t0[3], A0[1], t1[3]);
    Vec q0 = FirstTwo<V, z1>(A1[0], t0[0], A1[1], t1[0]), q1 = FirstTwo<V, z1>(A1[0], t0[1], A1[1], t1[1]);
    Vec q2 = FirstTwo<V, z1>(A1[0], t0[2], A1[1], t1[2]), q3 = FirstTwo<V, z1>(A1[0], t0[3], A1[1], t1[3]);
    BZ_UNROLL_PART for (int i = 2; i < N; ++i) {
      const Vec a0 = A0[i], a1 = A1[i];
      const Vec *row = T + i * N + v0;
      const Vec b0 = row[0], b1 = row[1], b2 = row[2], b3 = row[3];
      p0 = V::Add(p0, V::Mul(a0, b0));
      p1 = V::Add(p1, V::Mul(a0, b1));
      p2 = V::Add(p2, V::Mul(a0, b2));
      p3 = V::Add(p3, V::Mul(a0, b3));
      q0 = V::Add(q0, V::Mul(a1, b0));
      q1 = V::Add(q1, V::Mul(a1, b1));
      q2 = V::Add(q2, V::Mul(a1, b2));
      q3 = V::Add(q3, V::Mul(a1, b3));
    }
    Vec *s0 = S + u0 * N + v0, *s1 = S + u1 * N + v0;
    s0[0] = p0;
    s0[1] = p1;
    s0[2] = p2;
    s0[3] = p3;
    s1[0] = q0;
    s1[1] = q1;
    s1[2] = q2;
    s1[3] = q3;
  }
}

template <typename V, int N, bool Skip, int... P>
__attribute__((always_inline)) inline void ColumnTransformLanes(Splats<V> M, const typename V::Vec *T,
                                                                typename V::Vec *S, std::integer_sequence<int, P...>) {
  (ColumnPass<V, N, Skip, P>(M, T, S), ...);
}

// T row i = M x block row i: T[i][k] = sum over s of M[k][s] d[i][s], s upward; two block rows and four
// rows of M side by side, as above.
template <typename V, int N, bool Skip, int Q>
__attribute__((always_inline)) inline void RowPass(Splats<V> M, const typename V::Vec *d, typename V::Vec *T) {
  using Vec = typename V::Vec;
  constexpr const int *k = RowOrder<N>::rows + 4 * Q;
  constexpr bool z0 = Skip && StartsWithZero<N>(k[0]), z1 = Skip && StartsWithZero<N>(k[1]);
  constexpr bool z2 = Skip && StartsWithZero<N>(k[2]), z3 = Skip && StartsWithZero<N>(k[3]);
  const Splats<V> m0 = M + k[0] * N, m1 = M + k[1] * N, m2 = M + k[2] * N, m3 = M + k[3] * N;
  for (int i = 0; i < N; i += 2) {
    const Vec *r0 = d + i * N, *r1 = r0 + N;
    Vec p0 = FirstTwo<V, z0>(m0[0], r0[0], m0[1], r0[1]), p1 = FirstTwo<V, z1>(m1[0], r0[0], m1[1], r0[1]);
    Vec p2 = FirstTwo<V, z2>(m2[0], r0[0], m2[1], r0[1]), p3 = FirstTwo<V, z3>(m3[0], r0[0], m3[1], r0[1]);
    Vec q0 = FirstTwo<V, z0>(m0[0], r1[0], m0[1], r1[1]), q1 = FirstTwo<V, z1>(m1[0], r1[0], m1[1], r1[1]);
    Vec q2 = FirstTwo<V, z2>(m2[0], r1[0], m2[1], r1[1]), q3 = FirstTwo<V, z3>(m3[0], r1[0], m3[1], r1[1]);
    BZ_UNROLL_PART for (int s = 2; s < N; ++s) {
      const Vec x0 = r0[s], x1 = r1[s];
      const Vec c0 = m0[s], c1 = m1[s], c2 = m2[s], c3 = m3[s];
      p0 = V::Add(p0, V::Mul(c0, x0));
      p1 = V::Add(p1, V::Mul(c1, x0));
      p2 = V::Add(p2, V::Mul(c2, x0));
      p3 = V::Add(p3, V::Mul(c3, x0));
      q0 = V::Add(q0, V::Mul(c0, x1));
      q1 = V::Add(q1, V::Mul(c1, x1));
      q2 = V::Add(q2, V::Mul(c2, x1));
      q3 = V::Add(q3, V::Mul(c3, x1));
    }
    Vec *t0 = T + i * N, *t1 = t0 + N;
    t0[k[0]] = p0;
    t0[k[1]] = p1;
    t0[k[2]] = p2;
    t0[k[3]] = p3;
    t1[k[0]] = q0;
    t1[k[1]] = q1;
    t1[k[2]] = q2;
    t1[k[3]] = q3;
  }
}

template <typename V, int N, bool Skip, int... Q>
__attribute__((always_inline)) inline void RowTransformLanes(Splats<V> M, const typename V::Vec *d, typename V::Vec *T,
                                                             std::integer_sequence<int, Q...>) {
  (RowPass<V, N, Skip, Q>(M, d, T), ...);
}

// The two inverse rows: R[k][v] = sum over u of Minv[k][u] S[u][v], u upward, eight columns per pass; the
// second row's zeros (odd u from 3) are left out when Skip.
template <typename V, int N, bool Skip>
__attribute__((always_inline)) inline void InverseRowsLanes(Splats<V> Minv, const typename V::Vec *S,
                                                            typename V::Vec *R) {
  using Vec = typename V::Vec;
  for (int k = 0; k < 2; ++k) {
    const Splats<V> L = Minv + k * N;
    const int step = Skip && k == 1 ? 2 : 1;
    for (int v0 = 0; v0 < N; v0 += 8) {
      Vec acc[8];
      BZ_UNROLL for (int j = 0; j < 8; ++j) acc[j] = FirstTwo<V, false>(L[0], S[v0 + j], L[1], S[N + v0 + j]);
      for (int u = 2; u < N; u += step) {
        const Vec l = L[u];
        BZ_UNROLL for (int j = 0; j < 8; ++j) acc[j] = V::Add(acc[j], V::Mul(l, S[u * N + v0 + j]));
      }
      BZ_UNROLL for (int j = 0; j < 8; ++j) R[k * N + v0 + j] = acc[j];
    }
  }
}

// g = max(P - nn, 0) / max(P, 2^-16), with true division as in the scalar filter.
template <typename V>
inline typename V::Vec Gain(typename V::Vec power, typename V::Vec nn) {
  return V::Div(V::Max(V::Sub(power, nn), V::Zero()), V::Max(power, V::Set1(kBZ_RnMinPower)));
}

template <typename V>
inline typename V::Vec Square(typename V::Vec x) {
  return V::Mul(x, x);
}

// The gains of the spectrum S (N x N lane vectors), in place. The scalar zeroes the first row and column for
// the group gains and applies nn2Dadd to copies of them; here they stay where they are and each power
// leaves out its zero terms, which changes no sum (0 + x is x), so every power and gain is the scalar one.
// S[0], the mean's bin, is left alone.
template <typename V, int N, typename Model>
__attribute__((always_inline)) inline void GainsLanes(Model nn, Model add, typename V::Vec *S) {
  using Vec = typename V::Vec;
  constexpr int H = N / 2;
  // First row and column: pairs (2j, 2j + 1) against nn2Dadd (row first, then column). Pair 0 starts with
  // S[0], zero for this step: its power is the square of its second element.
  S[1] = V::Mul(S[1], Gain<V>(Square<V>(S[1]), add[0]));
  S[N] = V::Mul(S[N], Gain<V>(Square<V>(S[N]), add[H]));
  BZ_UNROLL for (int j = 1; j < H; ++j) {
    Vec &re = S[2 * j], &im = S[2 * j + 1];
    const Vec g = Gain<V>(V::Add(Square<V>(re), Square<V>(im)), add[j]);
    re = V::Mul(re, g);
    im = V::Mul(im, g);
    Vec &cre = S[2 * j * N], &cim = S[(2 * j + 1) * N];
    const Vec h = Gain<V>(V::Add(Square<V>(cre), Square<V>(cim)), add[H + j]);
    cre = V::Mul(cre, h);
    cim = V::Mul(cim, h);
  }
  // Groups of rows 0 and 1 against nn2D: row 0 left out; group (0, 0) is (1, 1) alone.
  S[N + 1] = V::Mul(S[N + 1], Gain<V>(Square<V>(S[N + 1]), nn[0]));
  BZ_UNROLL for (int b = 1; b < H; ++b) {
    Vec &b0 = S[N + 2 * b], &b1 = S[N + 2 * b + 1];
    const Vec g = Gain<V>(V::Add(Square<V>(b0), Square<V>(b1)), nn[b]);
    b0 = V::Mul(b0, g);
    b1 = V::Mul(b1, g);
  }
  // The other row pairs: their group 0 leaves out column 0.
  for (int a = 1; a < H; ++a) {
    Vec *r0 = S + 2 * a * N, *r1 = r0 + N;
    const Model nnRow = nn + H * a;
    const Vec g0 = Gain<V>(V::Add(Square<V>(r0[1]), Square<V>(r1[1])), nnRow[0]);
    r0[1] = V::Mul(r0[1], g0);
    r1[1] = V::Mul(r1[1], g0);
    BZ_UNROLL for (int b = 1; b < H; ++b) {
      Vec &a0 = r0[2 * b], &a1 = r0[2 * b + 1], &b0 = r1[2 * b], &b1 = r1[2 * b + 1];
      Vec power = V::Add(Square<V>(a0), Square<V>(a1));
      power = V::Add(power, Square<V>(b0));
      power = V::Add(power, Square<V>(b1));
      const Vec g = Gain<V>(power, nnRow[b]);
      a0 = V::Mul(a0, g);
      a1 = V::Mul(a1, g);
      b0 = V::Mul(b0, g);
      b1 = V::Mul(b1, g);
    }
  }
}

// The filter of one N x N block per lane (lane j: block j) whose means m are already subtracted, as the
// scalar FilterArray does it per block.
template <typename V, int N, bool Skip, typename Model = Splats<V>>
void FilterLanes(Splats<V> M, Splats<V> Minv, Model nn, Model add, const typename V::Vec *block, typename V::Vec m,
                 typename V::Vec *clean) {
  using Vec = typename V::Vec;
  alignas(sizeof(Vec)) Vec T[N * N], S[N * N];
  RowTransformLanes<V, N, Skip>(M, block, T, std::make_integer_sequence<int, N / 4>());
  ColumnTransformLanes<V, N, Skip>(M, T, S, std::make_integer_sequence<int, N / 2>());
  GainsLanes<V, N>(nn, add, S);

  // R_k = Minv row k x S (the two rows side by side, as the transform above), then the dot product of Minv
  // row l with R_k, plus m: the four sums interleaved, each still from v = 0 upward.
  alignas(sizeof(Vec)) Vec R[2 * N];
  InverseRowsLanes<V, N, Skip>(Minv, S, R);
  const Vec *R0 = R, *R1 = R + N;
  const Splats<V> L0 = Minv, L1 = Minv + N;
  Vec c00 = V::Mul(L0[0], R0[0]), c01 = V::Mul(L1[0], R0[0]);
  Vec c10 = V::Mul(L0[0], R1[0]), c11 = V::Mul(L1[0], R1[0]);
  BZ_UNROLL for (int v = 1; v < N; ++v) {
    c00 = V::Add(c00, V::Mul(L0[v], R0[v]));
    c10 = V::Add(c10, V::Mul(L0[v], R1[v]));
    if (Skip && v >= 3 && (v & 1)) continue;
    c01 = V::Add(c01, V::Mul(L1[v], R0[v]));
    c11 = V::Add(c11, V::Mul(L1[v], R1[v]));
  }
  clean[0] = V::Add(c00, m);
  clean[1] = V::Add(c01, m);
  clean[2] = V::Add(c10, m);
  clean[3] = V::Add(c11, m);
}

// The picture area, the only part of the output the filter writes.
inline Rect PictureOf(const BZ_RnParams *p) {
  Rect r;
  BZ_GetRealFrameBounds(p->interlaced, p->inWidth, p->inHeight, &r);
  return r;
}

// Clamp to 1 .. 254, round to nearest (ties to even), as 32-bit integers.
inline __m128i RoundNearest(vFloat y) {
  return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(y, _mm_set1_ps(1.0f)), _mm_set1_ps(254.0f)));
}

// Writes the four groups of a vector: lane j covers pixels (luma) or pixel pairs (chroma) first + 2j and
// first + 2j + 1 on lines y, y + 1; lanes from lastFirst on lie past the frame's last group. Only bytes of
// the picture are written: luma at 2 pixel + 1, chroma at 4 pair + offset.
inline void StoreLanes(const Rect &pic, SInt32 rowBytes, SInt32 y, SInt32 first, SInt32 lastFirst, bool chroma,
                       SInt32 offset, const vFloat *clean, UInt8 *out) {
  alignas(16) SInt32 v[4][4];
  for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i *>(v[i]), RoundNearest(clean[i]));
  const bool whole = y >= pic.top && y + 1 < pic.bottom && first + 6 <= lastFirst &&
                     (chroma ? 2 * first >= pic.left && 2 * (first + 7) + 1 < pic.right
                             : first >= pic.left && first + 7 < pic.right);
  if (whole) {
    // All 16 samples inside: per line, the eight pixels (pairs) first .. first + 7 in order, merged into
    // their 16 (32) bytes, whose other bytes are written back as they are.
    for (int k = 0; k < 2; ++k) {
      const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i *>(v[2 * k]));
      const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i *>(v[2 * k + 1]));
      const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
      UInt8 *line = out + ptrdiff_t(y + k) * rowBytes;
      if (!chroma) {
        __m128i *at = reinterpret_cast<__m128i *>(line + 2 * first);
        const __m128i luma = _mm_slli_epi16(_mm_packs_epi32(lo, hi), 8);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), _mm_set1_epi16(0x00FF)), luma));
      } else {
        const __m128i shift = _mm_cvtsi32_si128(8 * offset);
        const __m128i keep = _mm_xor_si128(_mm_sll_epi32(_mm_set1_epi32(0xFF), shift), _mm_set1_epi32(-1));
        for (int h = 0; h < 2; ++h) {
          __m128i *at = reinterpret_cast<__m128i *>(line + 4 * first + 16 * h);
          const __m128i c = _mm_sll_epi32(h ? hi : lo, shift);
          _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keep), c));
        }
      }
    }
    return;
  }
  for (int k = 0; k < 2; ++k) {
    if (y + k < pic.top || y + k >= pic.bottom) continue;
    UInt8 *line = out + ptrdiff_t(y + k) * rowBytes;
    for (int j = 0; j < 4; ++j) {
      const SInt32 at = first + 2 * j;
      if (at > lastFirst) break;
      for (int l = 0; l < 2; ++l) {
        const SInt32 u = at + l;
        const bool inside = chroma ? (2 * u + 1 >= pic.left && 2 * u < pic.right) : (u >= pic.left && u < pic.right);
        if (inside) line[chroma ? 4 * u + offset : 2 * u + 1] = UInt8(v[2 * k + l][j]);
      }
    }
  }
}

}  // namespace
