// The engine's own dispatchers (the noise movie's difference lines, the frame-difference analysis) follow the
// processor tier record: their SSE version from the SSE tier up, the scalar one at the scalar tier, without
// the processor flag or (difference lines) for a width that is no multiple of 8.
#include "engine/runtime/diff_lines.h"
#include "engine/runtime/frame_analysis.h"
#include "engine/runtime/project_types.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bz_test;

TEST(EngineTierDispatch, EveryDispatcherFollowsTheRecord) {
  const Boolean saved = gBZ.procInfo.hasSSE3;
  constexpr SInt32 kWidth = 96, kRows = 48, kLineSize = 2 * kWidth;
  std::vector<UInt8> a(size_t(kLineSize) * kRows), b(a.size()), out(a.size());
  FillRandomBytes(a.data(), a.size(), Rng());
  FillRandomBytes(b.data(), b.size(), Rng());
  float lineDiff[20];
  SInt32 numDiff = 0;
  float scaleY = 0, scaleC = 0;
  for (const Boolean sse : {Boolean(true), Boolean(false)}) {
    gBZ.procInfo.hasSSE3 = sse;
    const PL_ProcessorTier best = sse ? kPL_SSETier : kPL_ScalarTier;
    ExpectFollowsTierRecord({"BZ_MakeDiffLinesUni", best, [&] {
                               BZ_MakeDiffLinesUni(4, 64, a.data(), b.data(), out.data(), 1, 1, 0, 125);
                             }});
    ExpectFollowsTierRecord({"BZ_MakeDiffLinesUni, width 60", kPL_ScalarTier, [&] {
                               BZ_MakeDiffLinesUni(4, 60, a.data(), b.data(), out.data(), 1, 1, 0, 125);
                             }});
    ExpectFollowsTierRecord({"BZ_Calc20LineDiffUni", best, [&] {
                               BZ_Calc20LineDiffUni(a.data(), b.data(), 64, kLineSize, 1, lineDiff, &numDiff, true,
                                                    &scaleY, &scaleC);
                             }});
  }
  gBZ.procInfo.hasSSE3 = saved;
}

}  // namespace
