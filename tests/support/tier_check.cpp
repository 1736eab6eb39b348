// The processor tier record in tests.
#include "support/tier_check.h"

#include "platform/core/mac_errors.h"

namespace {

// Before main, so that every dispatch of the test program is counted, on every thread.
[[maybe_unused]] const bool kCounting = [] {
  pl_detail::gCountTierRuns.store(true, std::memory_order_relaxed);
  return true;
}();

}  // namespace

OSStatus PL_SetProcessorTier(PL_ProcessorTier tier) {
  // A tier below scalar or above what the machine supports is refused with paramErr, and the
  // current tier is left unchanged.
  if (tier < kPL_ScalarTier || tier > PL_GetMachineTier()) return paramErr;
  pl_detail::ReadProcessorTier();  // the start-up reading is done, so it cannot overwrite this later
  pl_detail::gProcessorTier.store(tier, std::memory_order_relaxed);
  return noErr;
}

PL_TierRuns PL_GetTierRuns() {
  using pl_detail::tTierRuns;
  // Takes a snapshot of the counts; callers compare two snapshots to see which versions ran in
  // between.
  return PL_TierRuns{tTierRuns[kPL_ScalarTier], tTierRuns[kPL_SSETier], tTierRuns[kPL_AVX2Tier]};
}

namespace bz_test {

// Tiers in ascending order, up to and including the machine's best.
std::vector<PL_ProcessorTier> MachineTiers() {
  std::vector<PL_ProcessorTier> tiers;
  for (const PL_ProcessorTier tier : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier})
    if (tier <= PL_GetMachineTier()) tiers.push_back(tier);
  return tiers;
}

// Keeps the current tier so that the destructor restores it, even when setting the new tier failed
// and only a test failure was recorded.
ScopedProcessorTier::ScopedProcessorTier(PL_ProcessorTier tier) : saved_(PL_GetProcessorTier()) {
  EXPECT_EQ(noErr, PL_SetProcessorTier(tier)) << PL_ProcessorTierName(tier);
}

ScopedProcessorTier::~ScopedProcessorTier() { PL_SetProcessorTier(saved_); }

void ExpectFollowsTierRecord(const TierDispatchCase &c) {
  for (const PL_ProcessorTier tier : MachineTiers()) {
    // The lower of the forced tier and the routine's best version: forced AVX2 with best SSE
    // expects SSE, while forced scalar expects scalar.
    const PL_ProcessorTier expected = tier < c.best ? tier : c.best;
    ScopedProcessorTier scoped(tier);
    const PL_TierRuns before = PL_GetTierRuns();
    c.call();
    const PL_TierRuns after = PL_GetTierRuns();
    // Laid out so that runs[t] picks the difference for tier t, with the first slot left at zero.
    const UInt64 runs[4] = {0, after.scalar - before.scalar, after.sse - before.sse, after.avx2 - before.avx2};
    for (const PL_ProcessorTier t : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier}) {
      // Exactly the expected version must have run at least once, and every other version must not
      // have run at all.
      if (t == expected)
        EXPECT_GT(runs[t], 0u) << c.name << " at the " << PL_ProcessorTierName(tier) << " tier ran no "
                               << PL_ProcessorTierName(t) << " version";
      else
        EXPECT_EQ(runs[t], 0u) << c.name << " at the " << PL_ProcessorTierName(tier) << " tier ran the "
                               << PL_ProcessorTierName(t) << " version (expected " << PL_ProcessorTierName(expected)
                               << ")";
    }
  }
}

}  // namespace bz_test
