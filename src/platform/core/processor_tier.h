// The processor tier the vector kernels run at: one record for the whole process, read once from the
// processor (SSE3 for the SSE tier, AVX2 with its registers kept by the system for the AVX2 tier) and capped
// by the environment variable BZ_CPU_TIER (scalar, sse or avx2), for users and benches that want a lower
// tier. Tests set it, and see which versions ran, through tests/support/tier_check.h; the program has no
// call that changes it after start-up.
//
// Every dispatcher (the ...Uni functions, and the few operations that choose an AVX2 tier) asks
// PL_DispatchTier which version to run; no kernel reads the record or the processor. So setting the record
// to SSE on a processor with AVX2 runs every operation's SSE version, as on a processor without AVX2.
//
// Any thread reads the record; it changes only when a test sets it while no kernel runs.
#pragma once

#include "platform/core/mac_types.h"

#include <atomic>
#include <cassert>

// Ordered: a higher tier includes the instructions of the lower ones.
enum PL_ProcessorTier : SInt32 {
  kPL_ScalarTier = 1,  // plain C++: the reference versions
  kPL_SSETier = 2,     // the Acc versions (*_sse.cpp, built with -msse3)
  kPL_AVX2Tier = 3,    // the AVX2 tier of the few kernels that have one (*_avx2.cpp, built with -mavx2)
};

// The highest tier this processor can run.
PL_ProcessorTier PL_GetMachineTier();
// The tier the dispatchers follow now: at start-up the machine's, capped by BZ_CPU_TIER.
PL_ProcessorTier PL_GetProcessorTier();
// "scalar", "sse" or "avx2" (any case) as a tier; paramErr for anything else (NULL included).
OSStatus PL_ProcessorTierFromName(const char *name, PL_ProcessorTier *tier);
// The lower-case name of a tier; "unknown" for a value that is no tier.
const char *PL_ProcessorTierName(PL_ProcessorTier tier);

namespace pl_detail {
extern std::atomic<SInt32> gProcessorTier;  // 0 until first read
// Off in the program: only a test program turns it on, to see which versions its thread ran.
extern std::atomic<bool> gCountTierRuns;
extern constinit thread_local UInt64 tTierRuns[4];
SInt32 ReadProcessorTier();
}  // namespace pl_detail

// The version a dispatcher runs: `offered` is the highest its own rule allows for this call (kPL_ScalarTier
// when the caller's flags or the sizes rule out the Acc version, kPL_SSETier for an operation without an
// AVX2 tier or where its AVX2 tier does not apply), capped by the record. Counted for the calling thread in a
// test program only.
static inline PL_ProcessorTier PL_DispatchTier(PL_ProcessorTier offered) {
  assert(offered >= kPL_ScalarTier && offered <= kPL_AVX2Tier);
  SInt32 tier = pl_detail::gProcessorTier.load(std::memory_order_relaxed);
  if (tier == 0) tier = pl_detail::ReadProcessorTier();
  if (offered < tier) tier = offered;
  if (pl_detail::gCountTierRuns.load(std::memory_order_relaxed)) ++pl_detail::tTierRuns[tier];
  return PL_ProcessorTier(tier);
}

// For a dispatcher without an AVX2 tier: true when its Acc version runs, i.e. when its rule allows it (the
// caller's hasSSE3 and its sizes) and the record is at SSE or above.
static inline bool PL_DispatchSSE(bool ruleAllows) {
  return PL_DispatchTier(ruleAllows ? kPL_SSETier : kPL_ScalarTier) == kPL_SSETier;
}
