// The colour library's dispatch rule (yuv422_formats.h): the Acc version runs when the width is a multiple
// of 8 and hasAltivec or hasSSE3 is set, capped by the processor tier record. Only dispatchers include this
// header; the kernel files (*_sse.cpp, *_avx2.cpp) never see it, so none of them can choose a tier.
#pragma once

#include "platform/core/mac_types.h"
#include "platform/core/processor_tier.h"

// The version a colour-library dispatcher runs for this width: up to `best` (its highest tier) where the
// dispatch rule allows the Acc version, else scalar, capped by the processor tier record.
inline PL_ProcessorTier CO_DispatchTierForWidth(Boolean hasAltivec, Boolean hasSSE3, SInt32 width,
                                                PL_ProcessorTier best = kPL_SSETier) {
  return PL_DispatchTier((width & 7) == 0 && (hasAltivec || hasSSE3) ? best : kPL_ScalarTier);
}
// True when a colour-library dispatcher without an AVX2 tier takes the Acc version for this width.
inline bool CO_UseAccForWidth(Boolean hasAltivec, Boolean hasSSE3, SInt32 width) {
  return PL_DispatchSSE((width & 7) == 0 && (hasAltivec || hasSSE3));
}
