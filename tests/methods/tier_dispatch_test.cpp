// Every dispatcher of the cleaning methods follows the processor tier record: the noise filter runs its AVX2
// tier only at the AVX2 tier and only where the two-dimensional filter applies (its SSE version at the SSE
// tier also on a processor with AVX2); the others their SSE version from the SSE tier up; all of them their
// scalar version at the scalar tier or without the processor flag. (The logo's anti-shimmer filter is checked
// beside its own tests.)
#include "engine/runtime/project_types.h"
#include "methods/line_filters.h"
#include "methods/logo_removal.h"
#include "methods/noise_reduction_stage.h"
#include "methods/varbr.h"
#include "rn_test_params.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bz_test;

// The application's processor flag, which these dispatchers read, set for each test and put back.
class MethodsTierDispatch : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = gBZ.procInfo.hasSSE3; }
  void TearDown() override { gBZ.procInfo.hasSSE3 = saved_; }
  Boolean saved_ = false;
};

TEST_F(MethodsTierDispatch, EveryDispatcherFollowsTheRecord) {
  RnTestParams t(64, 48);
  t.SetLineModel(3181, 1686, 1405);
  BZ_Rn_Sett sett{};
  t.params.sett = &sett;
  const size_t frameBytes = size_t(t.params.width) * size_t(t.params.height) * 2;
  std::vector<UInt8> in(frameBytes), out(frameBytes);
  FillRandomBytes(in.data(), in.size(), 60, 200, Rng());
  std::vector<UInt8> line(2 * 64);
  FillRandomBytes(line.data(), line.size(), Rng());
  const BZ_RlEdgeRange range{60, 180, 100, 150, 110, 140};
  const float factor = 1.1f;
  BZ_VbParams vb{};
  vb.inWidth = vb.width = t.params.width;
  vb.inHeight = vb.height = t.params.height;
  vb.numFrames = 1;
  vb.factors = &factor;
  vb.numFactors = 1;
  for (const Boolean sse : {Boolean(true), Boolean(false)}) {
    gBZ.procInfo.hasSSE3 = sse;
    auto best = [sse](PL_ProcessorTier t) { return sse ? t : kPL_ScalarTier; };
    const std::vector<TierDispatchCase> cases = {
        {"BZ_RnFilterHorizLineUni", best(kPL_SSETier),
         [&] { BZ_RnFilterHorizLineUni(&t.params, in.data(), out.data()); }},
        {"BZ_RlDiminishLineUni", best(kPL_SSETier), [&] { BZ_RlDiminishLineUni(line.data(), 64, 1, &range); }},
        {"BZ_CorrRelBrUni", best(kPL_SSETier), [&] { BZ_CorrRelBrUni(&vb, in.data(), out.data(), 0, false); }},
    };
    for (const TierDispatchCase &c : cases) ExpectFollowsTierRecord(c);
    // The noise filter's three settings: only the two-dimensional filter has an AVX2 tier.
    struct Filter {
      const char *name;
      Boolean horizontal, vertical;
      PL_ProcessorTier best;
    };
    for (const Filter &f : {Filter{"BZ_RnFilterSpatialUni, 2-D", true, true, kPL_AVX2Tier},
                            Filter{"BZ_RnFilterSpatialUni, horizontal", true, false, kPL_SSETier},
                            Filter{"BZ_RnFilterSpatialUni, vertical", false, true, kPL_SSETier}}) {
      sett.horizontal = f.horizontal;
      sett.vertical = f.vertical;
      auto filter = [&] { BZ_RnFilterSpatialUni(&t.params, in.data(), out.data()); };
      if (sse || !(f.horizontal && f.vertical)) {
        ExpectFollowsTierRecord({f.name, best(f.best), filter});
        continue;
      }
      // Without the flag the scalar 2-D filter runs, whose matrix products dispatch on their own (the same
      // bits at every tier): the counts cannot tell, its bytes do (the SSE versions round differently).
      std::vector<UInt8> scalar = out;  // the filter writes the picture only
      BZ_RnFilterSpatial(&t.params, in.data(), scalar.data());
      for (const PL_ProcessorTier tier : MachineTiers()) {
        ScopedProcessorTier scoped(tier);
        const UInt64 scalarRuns = PL_GetTierRuns().scalar;
        filter();
        EXPECT_LT(scalarRuns, PL_GetTierRuns().scalar) << f.name << " without SSE3 made no scalar dispatch";
        EXPECT_EQ(scalar, out) << f.name << " without SSE3 at the " << PL_ProcessorTierName(tier) << " tier";
      }
    }
  }
}

}  // namespace
