// The processor tier record in tests: setting it, the tiers this machine can run, a scoped setting of the
// record, and the check that a dispatcher follows it (by the calling thread's dispatch counts,
// PL_GetTierRuns). The program itself has none of these: its record is read once at start-up and its
// dispatchers count nothing; a test program that links this file turns the counting on before main.
#pragma once

#include "platform/core/processor_tier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Sets the tier the dispatchers follow from now on. paramErr, and nothing changes, for a value that is no
// tier or a tier above the machine's. While no kernel runs.
OSStatus PL_SetProcessorTier(PL_ProcessorTier tier);

// How many dispatches the calling thread has made at each tier since the program started.
struct PL_TierRuns {
  UInt64 scalar;
  UInt64 sse;
  UInt64 avx2;
};
PL_TierRuns PL_GetTierRuns();

namespace bz_test {

// The tiers this machine can run, lowest first (scalar, then SSE and AVX2 where the processor has them).
std::vector<PL_ProcessorTier> MachineTiers();

// Sets the record for its lifetime and puts back the tier it found.
class ScopedProcessorTier {
 public:
  explicit ScopedProcessorTier(PL_ProcessorTier tier);
  ~ScopedProcessorTier();
  ScopedProcessorTier(const ScopedProcessorTier &) = delete;
  ScopedProcessorTier &operator=(const ScopedProcessorTier &) = delete;

 private:
  PL_ProcessorTier saved_;
};

// One dispatcher call for the tier tables: `call` runs the dispatcher once on the calling thread with inputs
// for which its own rule allows versions up to `best` (kPL_AVX2Tier for an operation with an AVX2 tier,
// kPL_SSETier for one without, kPL_ScalarTier where the flags or sizes rule out the Acc version).
struct TierDispatchCase {
  std::string name;
  PL_ProcessorTier best;
  std::function<void()> call;
};

// At every tier the machine has: sets the record, runs the call and checks that every dispatch it made ran at
// the lower of that tier and `best`, and that there was at least one. So at the SSE tier on a processor with
// AVX2 the SSE version runs.
void ExpectFollowsTierRecord(const TierDispatchCase &c);

}  // namespace bz_test
