// The sanity check's arithmetic over N vectors of any width, shared by the SSE kernel (legalising_sse.cpp)
// and its AVX2 tier: V names the vector type and its operations, I the integer vector type and its own
// (the byte test of the pairs that need only the luma clamp). Every lane computes exactly what the scalar
// steps compute for its pixel, so both widths give the same bits. Only those kernel files include it; its
// templates live in an unnamed namespace, so each file keeps its own build, with its own instructions.
#pragma once

#include "color/legalising.h"

namespace {

// N vectors treated as one, so that the long dependent chain of the sanity check runs for N independent
// groups of pairs side by side in the instruction stream.
template <class V, int N>
struct Lanes {
  typename V::Vec v[N];
};

template <class V, int N>
inline Lanes<V, N> Splat(float x) {
  Lanes<V, N> r;
  for (int k = 0; k < N; ++k) r.v[k] = V::Set1(x);
  return r;
}

#define BZ_LANES_OP(name)                                           \
  template <class V, int N>                                         \
  inline Lanes<V, N> name(const Lanes<V, N> &a, const Lanes<V, N> &b) { \
    Lanes<V, N> r;                                                  \
    for (int k = 0; k < N; ++k) r.v[k] = V::name(a.v[k], b.v[k]);   \
    return r;                                                       \
  }
BZ_LANES_OP(Add)
BZ_LANES_OP(Sub)
BZ_LANES_OP(Mul)
BZ_LANES_OP(Div)
BZ_LANES_OP(Min)
BZ_LANES_OP(Max)
BZ_LANES_OP(Greater)
BZ_LANES_OP(Less)
BZ_LANES_OP(Equal)
BZ_LANES_OP(Or)
BZ_LANES_OP(AndNot)
#undef BZ_LANES_OP

// mask ? a : b
template <class V, int N>
inline Lanes<V, N> Select(const Lanes<V, N> &mask, const Lanes<V, N> &a, const Lanes<V, N> &b) {
  Lanes<V, N> r;
  for (int k = 0; k < N; ++k) r.v[k] = V::Select(mask.v[k], a.v[k], b.v[k]);
  return r;
}

template <class V, int N>
inline Lanes<V, N> ClampLuma(const Lanes<V, N> &y) {
  Lanes<V, N> r = Select(Greater(y, Splat<V, N>(kCO_SanityHighThreshold)), Splat<V, N>(kCO_SanityHighTarget), y);
  return Select(Less(y, Splat<V, N>(kCO_SanityLowThreshold)), Splat<V, N>(kCO_SanityLowTarget), r);
}

template <class V, int N>
inline bool AnyLane(const Lanes<V, N> &mask) {
  int any = 0;
  for (int k = 0; k < N; ++k) any |= V::MoveMask(mask.v[k]);
  return any != 0;
}

// The scalar steps for one pixel of each pair; every factor kept at 0 or above, as in the scalar code.
// Divisions by constants are products with their reciprocals (within an ulp of the quotient); the divisions
// that remain are the five whose divisor depends on the pixel. A step that no lane needs is skipped: its
// factors would all be exactly 1, and a product with 1 changes nothing.
template <class V, int N>
inline void LimitPixelChroma(const Lanes<V, N> &y, Lanes<V, N> &cb, Lanes<V, N> &cr) {
  const Lanes<V, N> one = Splat<V, N>(1.0f);
  const Lanes<V, N> zero = Splat<V, N>(0.0f);
  const Lanes<V, N> crToR = Splat<V, N>(kCO_SanityCrToR);
  const Lanes<V, N> cbToB = Splat<V, N>(kCO_SanityCbToB);

  Lanes<V, N> red = Add(y, Mul(crToR, cr));
  Lanes<V, N> blue = Add(y, Mul(cbToB, cb));
  // Where R or B crosses a limit, the chroma is scaled so that the worse of the two lands on the target.
  // Inlined: a call would pass the lanes through memory, which costs more than the arithmetic.
  auto limit = [&](const Lanes<V, N> &redOut, const Lanes<V, N> &blueOut,
                   float target) __attribute__((always_inline)) {
    if (!AnyLane(Or(redOut, blueOut))) return;
    Lanes<V, N> room = Sub(Splat<V, N>(target), y);
    Lanes<V, N> sR = Select(redOut, Div(Mul(room, Splat<V, N>(1.0f / kCO_SanityCrToR)), cr), one);
    Lanes<V, N> sB = Select(blueOut, Div(Mul(room, Splat<V, N>(1.0f / kCO_SanityCbToB)), cb), one);
    Lanes<V, N> s = Max(Min(sR, sB), zero);
    cb = Mul(cb, s);
    cr = Mul(cr, s);
    red = Add(y, Mul(crToR, cr));
    blue = Add(y, Mul(cbToB, cb));
  };
  limit(Greater(red, Splat<V, N>(kCO_SanityHighThreshold)), Greater(blue, Splat<V, N>(kCO_SanityHighThreshold)),
        kCO_SanityHighTarget);
  limit(Less(red, Splat<V, N>(kCO_SanityLowThreshold)), Less(blue, Splat<V, N>(kCO_SanityLowThreshold)),
        kCO_SanityLowTarget);

  // G, with the chroma left by the steps above.
  Lanes<V, N> green = Mul(Sub(Sub(y, Mul(Splat<V, N>(kCO_SanityKr), red)), Mul(Splat<V, N>(kCO_SanityKb), blue)),
                          Splat<V, N>(1.0f / kCO_SanityKg));
  Lanes<V, N> low = Less(green, Splat<V, N>(kCO_SanityLowThreshold));
  Lanes<V, N> high = Greater(green, Splat<V, N>(kCO_SanityHighThreshold));
  if (!AnyLane(Or(low, high))) return;
  Lanes<V, N> target = Select(low, Splat<V, N>(kCO_SanityLowTarget), Splat<V, N>(kCO_SanityHighTarget));
  Lanes<V, N> d = Mul(Add(Mul(Splat<V, N>(kCO_SanityKb * (1.0f - kCO_SanityKb)), cb),
                          Mul(Splat<V, N>(kCO_SanityKr * (1.0f - kCO_SanityKr)), cr)),
                      Splat<V, N>(2.0f / kCO_SanityKg));
  Lanes<V, N> f = Max(Add(one, Div(Sub(green, target), d)), zero);
  Lanes<V, N> apply = AndNot(Equal(d, zero), Or(low, high));
  f = Select(apply, f, one);
  cb = Mul(cb, f);
  cr = Mul(cr, f);
}

// True when some lane's pixel of (clamped) luma y would have its chroma scaled: R or B above or below its
// threshold, or G outside. R, B and G are formed exactly as LimitPixelChroma forms them, so where this is
// false every factor there is exactly 1 and the chroma comes out bit for bit unchanged.
template <class V, int N>
inline bool ChromaNeedsLimit(const Lanes<V, N> &y, const Lanes<V, N> &cb, const Lanes<V, N> &cr) {
  Lanes<V, N> red = Add(y, Mul(Splat<V, N>(kCO_SanityCrToR), cr));
  Lanes<V, N> blue = Add(y, Mul(Splat<V, N>(kCO_SanityCbToB), cb));
  Lanes<V, N> green = Mul(Sub(Sub(y, Mul(Splat<V, N>(kCO_SanityKr), red)), Mul(Splat<V, N>(kCO_SanityKb), blue)),
                          Splat<V, N>(1.0f / kCO_SanityKg));
  const Lanes<V, N> high = Splat<V, N>(kCO_SanityHighThreshold);
  const Lanes<V, N> low = Splat<V, N>(kCO_SanityLowThreshold);
  Lanes<V, N> out = Or(Or(Greater(red, high), Greater(blue, high)), Or(Less(red, low), Less(blue, low)));
  return AnyLane(Or(out, Or(Less(green, low), Greater(green, high))));
}

// The check of N groups of 4 pairs, as Y0, Cb, Y1, Cr vectors. Most pixels of a picture are legal: when no
// lane of either pixel needs its chroma limited, only the luma clamp applies (the second pixel then sees the
// first one's chroma unchanged, so testing both against the incoming chroma decides the pair). Callers that
// have told those groups from their bytes already pass testLegal false: the test would seldom pass.
template <class V, int N>
inline void SanityCheckLanes(Lanes<V, N> &y0, Lanes<V, N> &cb, Lanes<V, N> &y1, Lanes<V, N> &cr,
                             bool testLegal = true) {
  y0 = ClampLuma(y0);
  y1 = ClampLuma(y1);
  if (testLegal && !ChromaNeedsLimit(y0, cb, cr) && !ChromaNeedsLimit(y1, cb, cr)) return;
  LimitPixelChroma(y0, cb, cr);
  LimitPixelChroma(y1, cb, cr);
}

// The byte test of CO_2vuyPairNeedsOnlyLumaClamp on packed pairs, one pair (Cb, Y0, Cr, Y1) a 32-bit lane,
// and the clamp that is all such pairs need.
template <class I>
struct LumaClampOnly {
  using Vec = typename I::Vec;
  Vec chromaMask, chromaBias, toR, toB, toG, low, high, lowTarget, highTarget, minLuma, maxLuma, lumaMask;
  Vec lowBytes, highBytes;  // per pair: chroma 0 and 255, luma the clamp's bounds

  explicit LumaClampOnly(const CO_LumaClampOnlyBounds &b)
      : chromaMask(I::Set1(0x00FF00FF)),
        chromaBias(I::Set1(0x00800080)),
        // Madd pairs the low word (Cb - 128) with the low coefficient and the high word (Cr - 128) with the
        // high one.
        toR(I::Set1(SInt32(UInt32(b.crToR) << 16))),
        toB(I::Set1(b.cbToB & 0xFFFF)),
        toG(I::Set1(SInt32((UInt32(b.crToG) << 16) | (UInt32(b.cbToG) & 0xFFFF)))),
        low(I::Set1(b.low)),
        high(I::Set1(b.high)),
        lowTarget(I::Set1(b.lowTarget)),
        highTarget(I::Set1(b.highTarget)),
        minLuma(I::Set1(b.minLuma)),
        maxLuma(I::Set1(b.maxLuma)),
        lumaMask(I::Set1(0xFF)),
        lowBytes(I::Set1(SInt32((UInt32(b.minLuma) << 24) | (UInt32(b.minLuma) << 8)))),
        highBytes(I::Set1(SInt32((UInt32(b.maxLuma) << 24) | (UInt32(b.maxLuma) << 8) | 0x00FF00FFu))) {}

  // Lanes whose pair needs more than the luma clamp: all bits set.
  Vec Rejects(Vec pairs) const {
    const Vec chroma = I::Sub16(I::And(pairs, chromaMask), chromaBias);
    const Vec r = I::Madd16(chroma, toR), b = I::Madd16(chroma, toB), g = I::Madd16(chroma, toG);
    const Vec zero = I::Zero();
    const Vec lowest = I::Min32(I::Min32(r, b), I::Min32(g, zero));
    const Vec highest = I::Max32(I::Max32(r, b), I::Max32(g, zero));
    const Vec y0 = I::And(I::Srli32(pairs, 8), lumaMask), y1 = I::Srli32(pairs, 24);
    const Vec darker = I::Min32(y0, y1), brighter = I::Max32(y0, y1);
    const Vec lumaLow = I::Select(I::Greater32(minLuma, darker), lowTarget, I::Slli32(I::Min32(darker, maxLuma), 14));
    const Vec lumaHigh =
        I::Select(I::Greater32(brighter, maxLuma), highTarget, I::Slli32(I::Max32(brighter, minLuma), 14));
    return I::Or(I::Greater32(low, I::Add32(lumaLow, lowest)), I::Greater32(I::Add32(lumaHigh, highest), high));
  }

  Vec Clamp(Vec pairs) const { return I::MinU8(I::MaxU8(pairs, lowBytes), highBytes); }

  // True when every pair of the n vectors needs only the luma clamp; they are clamped then. The clamped
  // bytes pass a second check unchanged, so one clamp serves any number of passes.
  bool ClampAll(Vec *v, int n) const {
    for (int k = 0; k < n; ++k)
      if (!I::AllZero(Rejects(v[k]))) return false;
    for (int k = 0; k < n; ++k) v[k] = Clamp(v[k]);
    return true;
  }
};

// The last N vectors of pairs a walk checked and what they became. The check is a function of each pair's
// bytes, so vectors equal to them become the same: a flat area (a border, a title, colour bars, a cartoon's
// paint) is worked out once per run rather than once per vector.
template <class I, int N>
struct LastVectors {
  using Vec = typename I::Vec;
  Vec in[N] = {}, out[N] = {};
  bool valid = false;

  // True when v holds the last input; it is given the last result then.
  bool Take(Vec *v) const {
    if (!valid) return false;
    Vec diff = I::Xor(v[0], in[0]);
    for (int k = 1; k < N; ++k) diff = I::Or(diff, I::Xor(v[k], in[k]));
    if (!I::AllZero(diff)) return false;
    for (int k = 0; k < N; ++k) v[k] = out[k];
    return true;
  }
  void Keep(const Vec *input, const Vec *result) {
    for (int k = 0; k < N; ++k) in[k] = input[k], out[k] = result[k];
    valid = true;
  }
};

}  // namespace
