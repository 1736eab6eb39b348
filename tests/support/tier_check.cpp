// The processor tier record in tests.
#include "support/tier_check.h"

#include "platform/core/mac_errors.h"

namespace bz_test {

std::vector<PL_ProcessorTier> MachineTiers() {
  std::vector<PL_ProcessorTier> tiers;
  for (const PL_ProcessorTier tier : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier})
    if (tier <= PL_GetMachineTier()) tiers.push_back(tier);
  return tiers;
}

ScopedProcessorTier::ScopedProcessorTier(PL_ProcessorTier tier) : saved_(PL_GetProcessorTier()) {
  EXPECT_EQ(noErr, PL_SetProcessorTier(tier)) << PL_ProcessorTierName(tier);
}

ScopedProcessorTier::~ScopedProcessorTier() { PL_SetProcessorTier(saved_); }

void ExpectFollowsTierRecord(const TierDispatchCase &c) {
  for (const PL_ProcessorTier tier : MachineTiers()) {
    const PL_ProcessorTier expected = tier < c.best ? tier : c.best;
    ScopedProcessorTier scoped(tier);
    const PL_TierRuns before = PL_GetTierRuns();
    c.call();
    const PL_TierRuns after = PL_GetTierRuns();
    const UInt64 runs[4] = {0, after.scalar - before.scalar, after.sse - before.sse, after.avx2 - before.avx2};
    for (const PL_ProcessorTier t : {kPL_ScalarTier, kPL_SSETier, kPL_AVX2Tier}) {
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
