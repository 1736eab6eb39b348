// The flag rules of the outlier kernels in 16-bit lanes, shared by the SSE version and the AVX2 tier (each
// compiles them with its own instruction set). Internal linkage, so the linker can never hand an AVX2 build
// of them to the SSE version.
#pragma once

#include "outliers/outlier_flags.h"

#include <algorithm>

namespace {

// The second-degree weight (dist x 10 + d / 2) / d, an integer from 0 to 10 for 0 < dist < d, is taken as
// (n x multiplier) >> (16 + shift) with multiplier = ceil(2^(16 + shift) / d) and shift = floor(log2 d) - 1:
// exact for every numerator n below 2^14 (n x d < 2^(16 + shift) bounds the rounding of the multiplier below
// one step of the quotient), and n is at most 10.5 d <= 10500. A distance below 2 has no second degree.
struct FlagRule {
  SInt32 d, dMinus1, halfD, t, multiplier, shift;
};

inline FlagRule MakeFlagRule(SInt32 minDiff) {
  FlagRule r{};
  r.d = std::clamp<SInt32>(minDiff, 0, 1000);
  r.dMinus1 = r.d - 1;
  r.halfD = r.d / 2;
  r.t = BZ_OuQuietTolerance(minDiff);
  if (r.d >= 2) {
    r.shift = 30 - __builtin_clz(unsigned(r.d));  // floor(log2 d) - 1
    r.multiplier = SInt32(((SInt64(1) << (16 + r.shift)) + r.d - 1) / r.d);
  }
  return r;
}

}  // namespace
