// The dispatchers of the encoders' planar pictures (luma rows, 4:2:0 and 4:1:1 chroma thinning) follow the
// processor tier record: their SSE version from the SSE tier up, the scalar one at the scalar tier, without
// the flag or (4:2:0) for rows of fewer than 8 pairs.
#include "platform/movie/chroma_thinning.h"
#include "platform/movie/luma_rows.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bz_test;

TEST(PlatformMovieTierDispatch, EveryDispatcherFollowsTheRecord) {
  constexpr SInt32 kPairs = 32;
  std::vector<UInt8> lines[4];
  for (std::vector<UInt8> &line : lines) {
    line.resize(4 * kPairs);
    FillRandomBytes(line.data(), line.size(), Rng());
  }
  std::vector<UInt8> y(2 * kPairs), cb(kPairs), cr(kPairs);
  for (const bool sse : {true, false}) {
    const PL_ProcessorTier best = sse ? kPL_SSETier : kPL_ScalarTier;
    const std::vector<TierDispatchCase> cases = {
        {"PL_Take2vuyLumaRowUni", best, [&] { PL_Take2vuyLumaRowUni(sse, lines[0].data(), 2 * kPairs, y.data()); }},
        {"PL_ThinChroma420RowUni", best,
         [&] {
           PL_ThinChroma420RowUni(sse, lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(), nullptr,
                                  nullptr, kPairs, cb.data(), cr.data());
         }},
        {"PL_ThinChroma420RowUni, 7 pairs", kPL_ScalarTier,
         [&] {
           PL_ThinChroma420RowUni(sse, lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(), nullptr,
                                  nullptr, 7, cb.data(), cr.data());
         }},
        {"PL_ThinChroma411RowUni", best,
         [&] { PL_ThinChroma411RowUni(sse, lines[0].data(), kPairs, kPairs / 2, cb.data(), cr.data()); }},
    };
    for (const TierDispatchCase &c : cases) ExpectFollowsTierRecord(c);
  }
}

}  // namespace
