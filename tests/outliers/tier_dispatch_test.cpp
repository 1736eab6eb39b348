// Every dispatcher of the outlier stage follows the processor tier record: the motion search's block
// differences (whole and sub-pixel), quad rows, capped patches and surface coefficients (of one grid and of
// several) run their SSE version at the SSE tier on a processor with AVX2 (and their AVX2 tier only at the AVX2
// tier), the others their SSE version from the SSE tier up.
#include "analysis_frame.h"
#include "engine/runtime/project_types.h"
#include "outliers/gradient_objects.h"
#include "outliers/motion_block_diff.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_search.h"
#include "outliers/motion_test_support.h"
#include "outliers/scene_values.h"
#include "outliers/speck_detector.h"
#include "support/kernel_check.h"
#include "support/padded_frames.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bz_test;

TEST(OutliersTierDispatch, MotionSearchKernelsFollowTheRecord) {
  const TestParams p(64, 48, 1);
  PaddedFrame f0(64, 48), f1(64, 48);
  FillTexture(&f0, 0, 0);
  FillTexture(&f1, 3, 1);
  const Rect bounds = p.Bounds();
  const SInt32 width = p.params.width;
  const UInt8 *a = f0.data(), *b = f1.data();
  std::vector<SInt32> diffs(25), sums(16), blocks(8);
  std::vector<SInt32> upper(9, 3), lower(9, 5);
  std::vector<float> c(6);
  std::vector<SInt32> samples(25, 1000);
  const float(*coeffs)[6] = BaseCoeffs();
  // Two bytes to a pixel, as the offsets show: at width 64 a row is 128 bytes.
  const ptrdiff_t rowBytes = 2 * ptrdiff_t(width);
  // Points 4 rows below and 8 pixels right of the bounds' corner, in each frame.
  const UInt8 *rowA = a + 2 * (ptrdiff_t(bounds.top + 4) * width + bounds.left + 8);
  const UInt8 *rowB = b + 2 * (ptrdiff_t(bounds.top + 4) * width + bounds.left + 8);
  for (const Boolean sse : {Boolean(true), Boolean(false)}) {
    // Without SSE every kernel must take its scalar path, so best() maps any expected tier to
    // kPL_ScalarTier.
    auto best = [sse](PL_ProcessorTier t) { return sse ? t : kPL_ScalarTier; };
    // BZ_MvGetBlockDiffSqUni appears twice because 8-pixel blocks are expected to reach the AVX2
    // tier and 16-pixel blocks only the SSE one.
    const std::vector<TierDispatchCase> cases = {
        {"BZ_MvGetBlockDiffSqUni, finest blocks", best(kPL_AVX2Tier),
         [&] { BZ_MvGetBlockDiffSqUni(sse, width, &bounds, 8, 1, 1, 2, -1, a, b); }},
        {"BZ_MvGetBlockDiffSqUni, blocks of 16", best(kPL_SSETier),
         [&] { BZ_MvGetBlockDiffSqUni(sse, width, &bounds, 16, 1, 1, 2, -1, a, b); }},
        {"BZ_MvGetSubBlockDiffSqUni", best(kPL_AVX2Tier),
         [&] { BZ_MvGetSubBlockDiffSqUni(sse, width, &bounds, 1, 1, 2, -1, 8, 4, a, b); }},
        {"BZ_MvGetGridDiffSqUni", best(kPL_AVX2Tier),
         [&] { BZ_MvGetGridDiffSqUni(sse, width, &bounds, 8, 1, 1, -2, -2, 1, 5, a, b, diffs.data()); }},
        {"BZ_MvGetQuadRowDiffSqUni", best(kPL_AVX2Tier),
         [&] { BZ_MvGetQuadRowDiffSqUni(sse, rowA, rowB, rowBytes, 8, true, sums.data()); }},
        {"BZ_MvAddQuadsToBlocksUni", best(kPL_SSETier),
         [&] { BZ_MvAddQuadsToBlocksUni(sse, upper.data(), lower.data(), 8, blocks.data()); }},
        {"BZ_MvCappedPatchDiffSqUni", best(kPL_AVX2Tier),
         [&] { BZ_MvCappedPatchDiffSqUni(sse, rowA, rowB, rowBytes, 2, 16, false, 10000, sums.data()); }},
        {"BZ_MvSurfaceCoeffsUni", best(kPL_AVX2Tier),
         [&] { BZ_MvSurfaceCoeffsUni(sse, coeffs, samples.data(), c.data()); }},
        {"BZ_MvSurfaceCoeffsOfGridsUni", best(kPL_AVX2Tier),
         [&] { BZ_MvSurfaceCoeffsOfGridsUni(sse, coeffs, 1, samples.data(), c.data()); }},
    };
    // Each case is checked against the highest tier listed for it.
    for (const TierDispatchCase &tc : cases) ExpectFollowsTierRecord(tc);
  }
}

TEST(OutliersTierDispatch, DetectorAndSceneKernelsFollowTheRecord) {
  constexpr SInt32 kCols = 48;
  std::vector<UInt8> rows[3];
  for (std::vector<UInt8> &row : rows) {
    // Two bytes to a pixel, matching the other rows here.
    row.resize(2 * kCols);
    FillRandomBytes(row.data(), row.size(), Rng());
  }
  // The first two rows are the neighbours of the third, which is the row flagged.
  const UInt8 *neighbours[2] = {rows[0].data(), rows[1].data()};
  std::vector<UInt8> lowest(kCols, 40), highest(kCols, 200);
  std::vector<UInt16> out(kCols);
  for (const Boolean sse : {Boolean(true), Boolean(false)}) {
    // These kernels reach no higher than SSE.
    const PL_ProcessorTier best = sse ? kPL_SSETier : kPL_ScalarTier;
    ExpectFollowsTierRecord({"BZ_OuFlagOutlierRowUni", best, [&] {
                               BZ_OuFlagOutlierRowUni(sse, neighbours, 2, rows[2].data(), kCols, 20, 0, out.data());
                             }});
    // The range kernel has an AVX2 tier.
    ExpectFollowsTierRecord({"BZ_OuFlagRangeRowUni", sse ? kPL_AVX2Tier : kPL_ScalarTier, [&] {
                               BZ_OuFlagRangeRowUni(sse, rows[2].data(), lowest.data(), highest.data(), kCols, 20, 0,
                                                    0, out.data());
                             }});
    // Rebuilt on each pass, so both passes start from the same values.
    std::vector<UInt8> ends(kCols, 1), starts(kCols, 0);
    ExpectFollowsTierRecord({"BZ_OuMarkWholeChainsRowUni", best, [&] {
                               BZ_OuMarkWholeChainsRowUni(sse, starts.data(), ends.data(), 1, kCols, 0x2000, 0x4000,
                                                          lowest.data(), highest.data(), out.data());
                             }});
    ExpectFollowsTierRecord({"BZ_OuSumLumaAbsDiffUni", best,
                             [&] { BZ_OuSumLumaAbsDiffUni(sse, kCols, rows[0].data(), rows[1].data()); }});
  }
}

// The row walks have an AVX2 tier and no SSE one: at the SSE tier the scalar walk runs.
TEST(OutliersTierDispatch, ChainWalksFollowTheRecord) {
  constexpr SInt32 kWidth = 24, kHeight = 2;
  // Every pixel and row falls in cell 0, the only cell.
  std::vector<SInt32> cellOfH(kWidth, 0), cellOfV(kHeight, 0);
  std::vector<SInt16> still(2, 0);
  std::vector<UInt8> frame(2 * (kWidth + 2) * kHeight + 8, 100);
  BZ_MvRowWalk walk{};
  walk.cellOfH = cellOfH.data();
  walk.cellOfV = cellOfV.data();
  walk.numH = walk.numV = 1;
  // One forward and one backward table of zero vectors.
  walk.forward[0] = walk.backward[0] = still.data();
  walk.numForward = walk.numBackward = 1;
  walk.centre = walk.numSteps = 2;
  walk.pictureWidth = kWidth;
  walk.pictureHeight = kHeight;
  // Each row holds the 24 pixels and one more on each side, two bytes apiece: 52 bytes.
  walk.rowBytes = 2 * (kWidth + 2);
  // Both slots read the same flat frame, one byte in.
  walk.luma[1] = walk.luma[3] = frame.data() + 1;
  std::vector<UInt8> lo(kWidth), hi(kWidth), lowest(kWidth), highest(kWidth);
  for (const Boolean sse : {Boolean(true), Boolean(false)})
    ExpectFollowsTierRecord({"BZ_MvWalkRowUni", sse ? kPL_AVX2Tier : kPL_ScalarTier, [&] {
                               BZ_MvWalkRowUni(sse, &walk, 1, 0, kWidth, lo.data(), hi.data(), lowest.data(),
                                               highest.data(), nullptr, nullptr);
                             }});
}

// The gradient dispatcher reads the application's processor record for its flag.
TEST(OutliersTierDispatch, GradientFollowsTheRecord) {
  // The test writes the application's processor record, so the flag is kept here and put back at
  // the end.
  const Boolean saved = gBZ.procInfo.hasSSE3;
  AnalysisFrame f(33, 9);
  FillRandomBytes(f.frame.data(), f.frame.size(), Rng());
  for (const Boolean sse : {Boolean(true), Boolean(false)}) {
    // The dispatcher takes no flag argument, so the record is set instead.
    gBZ.procInfo.hasSSE3 = sse;
    ExpectFollowsTierRecord({"BZ_OuCalcGradSqUni", sse ? kPL_SSETier : kPL_ScalarTier, [&] {
                               BZ_OuCalcGradSqUni(&f.params, f.frame.data(), nullptr, f.gradSq.data(),
                                                  f.pixelList.data());
                             }});
  }
  // Later tests see the processor's own flag again.
  gBZ.procInfo.hasSSE3 = saved;
}

}  // namespace
