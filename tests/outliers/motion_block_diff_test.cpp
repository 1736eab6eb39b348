// Block differences: hand-computed costs, every tier against the scalar version at every edge, grids and quad
// rows against single blocks, capped rows, and chroma compared with its own component.
#include "outliers/motion_block_diff.h"

#include "outliers/motion_test_support.h"
#include "outliers/motion_vectors.h"
#include "platform/core/processor_tier.h"
#include "support/kernel_check.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

namespace {

using bz_test::FillColouredTexture;
using bz_test::FillTexture;
using bz_test::PaddedFrame;
using bz_test::TestParams;

// ---- Block differences ----

TEST(MotionVectorBlockDiff, HandComputedAndCutCosts) {
  const TestParams p(96, 80, 1);
  const Rect b = p.Bounds();
  PaddedFrame a(96, 80), c(96, 80);
  FillTexture(&a, 0, 0);
  c.CopyFrom(a);
  // One pixel of the block (0, 0) of width 8 differs by 5 in luma and 3 in chroma.
  c.Luma(3, 2) = uint8_t(c.Luma(3, 2) + 5);
  c.Chroma(3, 2) = uint8_t(c.Chroma(3, 2) - 3);
  EXPECT_EQ(BZ_MvGetBlockDiffSq(p.params.width, &b, 8, 0, 0, 0, 0, a.data(), c.data()), 34);
  // Identical flat frames: only the cut counts, 800 per pixel.
  a.Fill(128, 90);
  c.Fill(128, 90);
  struct CutCase {
    SInt32 blockWidth, v, h, offsetV, offsetH, missingPixels;
  };
  const SInt32 lastRow = BZ_MvNumVectors(80, 8) - 1, lastCol = BZ_MvNumVectors(96, 8) - 1;
  const CutCase cases[] = {
      {8, 0, 0, -3, 0, 3 * 8},          // three rows above the picture
      {8, 0, 0, 0, -5, 5 * 8},          // five columns left of it
      {8, 0, 0, -3, -5, 64 - 5 * 3},    // both
      {8, lastRow, lastCol, 2, 1, 64 - 6 * 7},
      {16, 0, 0, 4, 4, 0},              // inside
      {8, 0, 0, -9, 0, 64},             // fully out, every side
      {8, lastRow, 0, 9, 0, 64},
      {16, 0, 0, 0, -17, 256},
      {32, 0, 1000, 0, 40, 1024},       // a column beyond the grid is the last block
      {64, 0, 0, -64, -64, 4096},
      {64, 0, 0, 90, 0, 4096},
  };
  for (const CutCase &k : cases) {
    SCOPED_TRACE(::testing::Message() << "blockWidth " << k.blockWidth << " offset (" << k.offsetH << ", "
                                      << k.offsetV << ")");
    for (Boolean sse : {Boolean(false), Boolean(true)})
      EXPECT_EQ(BZ_MvGetBlockDiffSqUni(sse, p.params.width, &b, k.blockWidth, k.v, k.h, k.offsetV, k.offsetH,
                                       a.data(), c.data()),
                k.missingPixels * 800)
          << "hasSSE3 " << int(sse);
  }
  EXPECT_TRUE(a.CheckGuards());
}

// Picture sizes whose blocks reach every edge: one a multiple of 8 wide, one odd both ways.
const std::pair<SInt32, SInt32> kEdgeSizes[] = {{72, 40}, {65, 67}};

// Two frames of random content and the parameters of their picture.
struct RandomPair {
  TestParams p;
  PaddedFrame f0, f1;
  RandomPair(SInt32 w, SInt32 h, std::mt19937 &rng) : p(w, h, 1), f0(w, h), f1(w, h) {
    f0.FillRandom(0, 255, 0, 255, rng);
    f1.FillRandom(0, 255, 0, 255, rng);
  }
};

// The SSE version equals the scalar one on random content for every block of every level and every offset
// that reaches past the picture's edges, with the buffers guarded.
TEST(MotionVectorBlockDiff, SseEqualsScalarAtEveryEdge) {
  BZ_KERNEL_SEED_TRACE();
  std::mt19937 rng(bz_test::TestSeed());
  for (const auto &size : kEdgeSizes) {
    RandomPair pair(size.first, size.second, rng);
    const TestParams &p = pair.p;
    const Rect b = p.Bounds();
    PaddedFrame &f0 = pair.f0, &f1 = pair.f1;
    for (SInt32 bw : {8, 16, 32, 64}) {
      const SInt32 numH = BZ_MvNumVectors(size.first, bw), numV = BZ_MvNumVectors(size.second, bw);
      for (SInt32 v = 0; v < numV; ++v)
        for (SInt32 h = 0; h < numH; ++h)
          for (SInt32 oy = -20; oy <= 20; oy += (bw >= 32 ? 3 : 1))
            for (SInt32 ox = -20; ox <= 20; ox += (bw >= 32 ? 3 : 1)) {
              const SInt32 scalar = BZ_MvGetBlockDiffSq(p.params.width, &b, bw, v, h, oy, ox, f0.data(), f1.data());
              const SInt32 acc = BZ_MvGetBlockDiffSqAcc(p.params.width, &b, bw, v, h, oy, ox, f0.data(), f1.data());
              if (scalar != acc) {
                ADD_FAILURE() << "BZ_MvGetBlockDiffSqAcc at bw " << bw << " block (" << h << ", " << v
                              << ") offset (" << ox << ", " << oy << "): " << acc << " != " << scalar;
                return;
              }
            }
    }
    EXPECT_TRUE(f0.CheckGuards());
    EXPECT_TRUE(f1.CheckGuards());
  }
}

// The capped patch difference of the lost-vector matching: every tier equals the scalar one on random
// patches of every width up to two AVX2 groups, an SSE group and a tail, over several rows, at even and odd
// offsets, caps around the squares' range, added to sums already there; and a hand-made row shows what the
// three sums count.
TEST(MotionVectorBlockDiff, CappedPatchEqualsScalarOnEveryTier) {
  BZ_KERNEL_SEED_TRACE();
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  if (!avx2) std::printf("no AVX2 here: its patches are not checked\n");
  std::mt19937 rng(bz_test::TestSeed());
  constexpr ptrdiff_t kRowBytes = 2 * 48;
  // The copy reads a pixel either side: it starts two pixels into its rows, which end two pixels late.
  std::vector<UInt8> a(3 * kRowBytes), b(3 * kRowBytes + 8);
  for (int round = 0; round < 30; ++round) {
    bz_test::FillRandomBytes(a.data(), a.size(), rng);
    bz_test::FillRandomBytes(b.data(), b.size(), rng);
    for (SInt32 rows = 0; rows <= 3; ++rows)
      for (SInt32 cols = 0; cols <= 44; ++cols)
        for (bool oddH : {false, true})
          for (SInt32 cap : {1, 900, 20000, 2 * 255 * 255 + 1}) {
            SInt32 scalar[3] = {1, 2, 3}, acc[3] = {1, 2, 3}, wide[3] = {1, 2, 3};
            BZ_MvCappedPatchDiffSq(a.data(), b.data() + 4, kRowBytes, rows, cols, oddH, cap, scalar);
            BZ_MvCappedPatchDiffSqAcc(a.data(), b.data() + 4, kRowBytes, rows, cols, oddH, cap, acc);
            if (avx2) BZ_MvCappedPatchDiffSqAvx2(a.data(), b.data() + 4, kRowBytes, rows, cols, oddH, cap, wide);
            const bool same = std::equal(scalar, scalar + 3, acc) && (!avx2 || std::equal(scalar, scalar + 3, wide));
            if (!same) {
              ADD_FAILURE() << rows << " x " << cols << (oddH ? " odd" : " even") << " cap " << cap << ": sums "
                            << acc[0] << ", " << acc[1] << ", " << acc[2] << " (SSE), " << wide[0] << ", " << wide[1]
                            << ", " << wide[2] << " (AVX2) != " << scalar[0] << ", " << scalar[1] << ", "
                            << scalar[2];
              return;
            }
          }
  }
  // Luma differences 0, 10, 40 and 29 (chroma equal): 0, 100 and 841 under a cap of 900, 1600 capped.
  const UInt8 row[8] = {128, 50, 128, 60, 128, 90, 128, 79}, copy[8] = {128, 50, 128, 50, 128, 50, 128, 50};
  for (Boolean sse : {false, true}) {
    SInt32 sums[3] = {};
    BZ_MvCappedPatchDiffSqUni(sse, row, copy, 8, 1, 4, false, 900, sums);
    EXPECT_EQ(sums[0], 0 + 100 + 900 + 841);
    EXPECT_EQ(sums[1], 0 + 100 + 841);
    EXPECT_EQ(sums[2], 3);
  }
}

// The quad sums that the search adds up for whole rows of blocks: every tier equals the scalar one on
// random rows of coloured content, for every count of quads up to three AVX2 groups and a tail, at even and
// odd offsets, and so does the adding of quads into blocks; four quads make the block difference of the
// block they tile.
TEST(MotionVectorBlockDiff, QuadRowsEqualScalarOnEveryTier) {
  BZ_KERNEL_SEED_TRACE();
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  if (!avx2) std::printf("no AVX2 here: its quads are not checked\n");
  std::mt19937 rng(bz_test::TestSeed());
  constexpr ptrdiff_t kRowBytes = 2 * 64;
  std::vector<UInt8> a(4 * kRowBytes), b(4 * kRowBytes + 8);
  for (int round = 0; round < 30; ++round) {
    bz_test::FillRandomBytes(a.data(), a.size(), rng);
    bz_test::FillRandomBytes(b.data(), b.size(), rng);
    for (SInt32 numQuads = 0; numQuads <= 14; ++numQuads)
      for (bool oddH : {false, true}) {
        SInt32 scalar[14], acc[14], wide[14];
        BZ_MvGetQuadRowDiffSq(a.data(), b.data() + 4, kRowBytes, numQuads, oddH, scalar);
        BZ_MvGetQuadRowDiffSqAcc(a.data(), b.data() + 4, kRowBytes, numQuads, oddH, acc);
        if (avx2) BZ_MvGetQuadRowDiffSqAvx2(a.data(), b.data() + 4, kRowBytes, numQuads, oddH, wide);
        for (SInt32 q = 0; q < numQuads; ++q) {
          ASSERT_EQ(acc[q], scalar[q]) << numQuads << " quads, quad " << q << (oddH ? " odd" : " even");
          if (avx2) {
            ASSERT_EQ(wide[q], scalar[q]) << numQuads << " quads, quad " << q << (oddH ? " odd" : " even");
          }
        }
      }
  }
  // Blocks from two rows of quads, every count of blocks up to three groups and a tail.
  std::vector<SInt32> upper(14), lower(14);
  for (SInt32 &q : upper) q = SInt32(rng() % 2000000);
  for (SInt32 &q : lower) q = SInt32(rng() % 2000000);
  for (SInt32 numBlocks = 0; numBlocks <= 13; ++numBlocks) {
    std::vector<SInt32> scalar(13, -1), acc(13, -1);
    BZ_MvAddQuadsToBlocks(upper.data(), lower.data(), numBlocks, scalar.data());
    BZ_MvAddQuadsToBlocksAcc(upper.data(), lower.data(), numBlocks, acc.data());
    EXPECT_EQ(acc, scalar) << numBlocks << " blocks";
    if (numBlocks > 0) {
      EXPECT_EQ(scalar[0], upper[0] + upper[1] + lower[0] + lower[1]);
    }
  }
  RandomPair pair(72, 40, rng);
  const Rect bounds = pair.p.Bounds();
  const SInt32 width = pair.p.params.width;
  for (SInt32 offsetH : {-3, 0, 5})
    for (Boolean sse : {false, true}) {
      // Block (2, 3) at (12, 8) of the picture and its copy 2 rows up.
      const UInt8 *a0 = pair.f0.data() + 2 * ((bounds.top + 8) * width + bounds.left + 12);
      const UInt8 *b0 = pair.f1.data() + 2 * ((bounds.top + 6) * width + bounds.left + 12 + offsetH);
      SInt32 upper[2], lower[2];
      BZ_MvGetQuadRowDiffSqUni(sse, a0, b0, 2 * width, 2, (offsetH & 1) != 0, upper);
      BZ_MvGetQuadRowDiffSqUni(sse, a0 + 8 * width, b0 + 8 * width, 2 * width, 2, (offsetH & 1) != 0, lower);
      EXPECT_EQ(upper[0] + upper[1] + lower[0] + lower[1],
                BZ_MvGetBlockDiffSq(width, &bounds, 8, 2, 3, -2, offsetH, pair.f0.data(), pair.f1.data()))
          << "offset " << offsetH << (sse ? ", SSE" : ", scalar");
    }
}

// Whole grids of offsets, as the search asks for them, give each offset's block difference: grids wholly in
// the picture, reaching past every edge and lying wholly outside, at the steps of every scale (at even and
// odd offsets) and the wide grid of the whole-offset search, on every version; the extreme contents (0
// against 255) keep their sums.
TEST(MotionVectorBlockDiff, GridsEqualSingleBlocks) {
  BZ_KERNEL_SEED_TRACE();
  // The AVX2 tier where this processor has it (the machines we build on do).
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  if (!avx2) std::printf("no AVX2 here: its grid is not checked\n");
  std::mt19937 rng(bz_test::TestSeed());
  for (const auto &size : kEdgeSizes) {
    RandomPair pair(size.first, size.second, rng);
    const TestParams &p = pair.p;
    const Rect b = p.Bounds();
    PaddedFrame &f0 = pair.f0, &f1 = pair.f1;
    PaddedFrame black(size.first, size.second), white(size.first, size.second);
    black.Fill(0, 0);
    white.Fill(255, 255);
    struct Grid {
      SInt32 step, n, centreV, centreH;
    };
    // Odd centres put every column of a grid of even step at odd offsets; a grid of 7 rows ends in a part
    // band of offset rows where the AVX2 tier sums the rows of offsets five at a time; a grid of one offset
    // is a single block, which that tier sums on its own where the copy lies inside.
    const Grid grids[] = {{8, 5, 0, 0},   {4, 5, -3, 5},   {2, 5, 6, -6}, {2, 5, -1, 3},   {8, 5, 1, -1},
                          {1, 5, 0, 0},   {1, 5, 14, -14}, {1, 7, -2, 3}, {1, 31, 0, 0}, {8, 5, 40, 0},
                          {1, 5, -70, 0}, {1, 1, 0, 0},    {1, 1, 3, -5}, {1, 1, -2, 7}};
    for (const auto &frames : {std::pair<PaddedFrame *, PaddedFrame *>{&f0, &f1}, {&black, &white}})
      for (SInt32 bw : {8, 16}) {
        const SInt32 numH = BZ_MvNumVectors(size.first, bw), numV = BZ_MvNumVectors(size.second, bw);
        for (const Grid &g : grids)
          for (SInt32 v = 0; v < numV; ++v)
            for (SInt32 h = 0; h < numH; ++h) {
              const SInt32 half = g.n / 2;
              const SInt32 oV0 = g.centreV - half * g.step, oH0 = g.centreH - half * g.step;
              std::vector<SInt32> grid(size_t(g.n * g.n)), gridAcc(grid.size());
              BZ_MvGetGridDiffSqUni(false, p.params.width, &b, bw, v, h, oV0, oH0, g.step, g.n,
                                    frames.first->data(), frames.second->data(), grid.data());
              BZ_MvGetGridDiffSqAcc(p.params.width, &b, bw, v, h, oV0, oH0, g.step, g.n, frames.first->data(),
                                    frames.second->data(), gridAcc.data());
              std::vector<SInt32> gridAvx2(grid.size(), -1);
              if (avx2)
                BZ_MvGetGridDiffSqAvx2(p.params.width, &b, bw, v, h, oV0, oH0, g.step, g.n, frames.first->data(),
                                       frames.second->data(), gridAvx2.data());
              for (SInt32 i = 0; i < g.n * g.n; ++i) {
                const SInt32 oV = oV0 + (i / g.n) * g.step, oH = oH0 + (i % g.n) * g.step;
                const SInt32 single = BZ_MvGetBlockDiffSq(p.params.width, &b, bw, v, h, oV, oH,
                                                          frames.first->data(), frames.second->data());
                if (grid[size_t(i)] != single || gridAcc[size_t(i)] != single ||
                    (avx2 && gridAvx2[size_t(i)] != single)) {
                  ADD_FAILURE() << "bw " << bw << " block (" << h << ", " << v << ") offset (" << oH << ", " << oV
                                << "): grid " << grid[size_t(i)] << ", SSE grid " << gridAcc[size_t(i)]
                                << ", AVX2 grid " << gridAvx2[size_t(i)] << ", single " << single;
                  return;
                }
              }
            }
      }
    for (const PaddedFrame *f : {&f0, &f1, &black, &white}) EXPECT_TRUE(f->CheckGuards());
  }
}

// The block difference of every tier at every offset of a 13 x 13 grid around zero: the single-block scalar and
// SSE versions and the grid kernels (scalar, SSE and, where the processor has it, AVX2).
std::vector<std::vector<SInt32>> AllTierDiffs(const TestParams &p, SInt32 bw, SInt32 v, SInt32 h,
                                              const PaddedFrame &f0, const PaddedFrame &f1, bool avx2) {
  const Rect b = p.Bounds();
  constexpr SInt32 n = 13, half = n / 2;
  std::vector<std::vector<SInt32>> tiers(5, std::vector<SInt32>(size_t(n * n)));
  for (SInt32 i = 0; i < n * n; ++i) {
    const SInt32 oV = i / n - half, oH = i % n - half;
    tiers[0][size_t(i)] = BZ_MvGetBlockDiffSq(p.params.width, &b, bw, v, h, oV, oH, f0.data(), f1.data());
    tiers[1][size_t(i)] = BZ_MvGetBlockDiffSqAcc(p.params.width, &b, bw, v, h, oV, oH, f0.data(), f1.data());
  }
  BZ_MvGetGridDiffSq(p.params.width, &b, bw, v, h, -half, -half, 1, n, f0.data(), f1.data(), tiers[2].data());
  BZ_MvGetGridDiffSqAcc(p.params.width, &b, bw, v, h, -half, -half, 1, n, f0.data(), f1.data(), tiers[3].data());
  if (avx2)
    BZ_MvGetGridDiffSqAvx2(p.params.width, &b, bw, v, h, -half, -half, 1, n, f0.data(), f1.data(),
                           tiers[4].data());
  else
    tiers.pop_back();
  return tiers;
}

// Chroma is compared Cb with Cb and Cr with Cr under odd horizontal offsets as under even ones, on every tier:
// a flat colour differs from itself at no offset (only the cut is charged), and coloured content moved by odd
// and even amounts is matched best at its move on every interior block.
TEST(MotionVectorBlockDiff, ChromaComparedWithItsOwnComponent) {
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  const char *const tierNames[] = {"scalar", "SSE", "scalar grid", "SSE grid", "AVX2 grid"};
  for (const auto &size : kEdgeSizes) {
    const TestParams p(size.first, size.second, 1);
    const Rect b = p.Bounds();
    PaddedFrame flat(size.first, size.second);
    for (int32_t y = -8; y < size.second + 8; ++y)
      for (int32_t x = -8; x < size.first + 8; ++x) {
        flat.Chroma(x, y) = (x & 1) == 0 ? 60 : 200;
        flat.Luma(x, y) = 120;
      }
    for (SInt32 bw : {8, 16}) {
      const SInt32 numH = BZ_MvNumVectors(size.first, bw), numV = BZ_MvNumVectors(size.second, bw);
      for (SInt32 v = 0; v < numV; ++v)
        for (SInt32 h = 0; h < numH; ++h) {
          const auto tiers = AllTierDiffs(p, bw, v, h, flat, flat, avx2);
          for (size_t t = 0; t < tiers.size(); ++t)
            for (SInt32 i = 0; i < 13 * 13; ++i) {
              BZ_MvBlockCut cut;
              BZ_MvGetBlockCut(&b, bw, v, h, i / 13 - 6, i % 13 - 6, &cut);
              if (tiers[t][size_t(i)] != cut.missingCost) {
                ADD_FAILURE() << size.first << " x " << size.second << " flat colour, " << tierNames[t] << " bw "
                              << bw << " block (" << h << ", " << v << ") offset (" << i % 13 - 6 << ", "
                              << i / 13 - 6 << "): " << tiers[t][size_t(i)] << ", cut cost " << cut.missingCost;
                return;
              }
            }
        }
    }
  }
  const TestParams p(96, 80, 1);
  const std::pair<SInt32, SInt32> moves[] = {{3, 1}, {-5, 0}, {1, -2}, {2, 1}, {-4, 3}};
  for (const auto &move : moves) {
    PaddedFrame f0(96, 80), f1(96, 80);
    FillColouredTexture(&f0, 0, 0);
    FillColouredTexture(&f1, move.first, move.second);
    for (SInt32 bw : {8, 16}) {
      // Blocks whose copies at every offset of the grid lie in the picture.
      const SInt32 numH = BZ_MvNumVectors(96, bw), numV = BZ_MvNumVectors(80, bw);
      for (SInt32 v = 2; v < numV - 2; ++v)
        for (SInt32 h = 2; h < numH - 2; ++h) {
          const auto tiers = AllTierDiffs(p, bw, v, h, f0, f1, avx2);
          for (size_t t = 0; t < tiers.size(); ++t) {
            EXPECT_EQ(tiers[t], tiers[0]) << tierNames[t] << " differs from scalar";
            const SInt32 best = SInt32(std::min_element(tiers[t].begin(), tiers[t].end()) - tiers[t].begin());
            if (best % 13 - 6 != move.first || best / 13 - 6 != move.second) {
              ADD_FAILURE() << "move (" << move.first << ", " << move.second << ") " << tierNames[t] << " bw "
                            << bw << " block (" << h << ", " << v << ") matched best at (" << best % 13 - 6 << ", "
                            << best / 13 - 6 << ")";
              return;
            }
          }
        }
    }
  }
}

// The block difference at a part of a pixel: the SSE and AVX2 versions equal the scalar one on random content
// for every block, whole offset whose copy fits and sixteenth, with the buffers guarded; at no part it is the
// whole block difference; and a luma ramp moved by a part of a pixel matches its copy there exactly (the
// chroma, taken at the nearest whole offset, is flat).
TEST(MotionVectorBlockDiff, SubPixelDifferenceOnEveryTier) {
  BZ_KERNEL_SEED_TRACE();
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  if (!avx2) std::printf("no AVX2 here: its sub-pixel difference is not checked\n");
  std::mt19937 rng(bz_test::TestSeed());
  for (const auto &size : kEdgeSizes) {
    RandomPair pair(size.first, size.second, rng);
    const TestParams &p = pair.p;
    const Rect b = p.Bounds();
    const SInt32 numH = BZ_MvNumVectors(size.first, 8), numV = BZ_MvNumVectors(size.second, 8);
    for (SInt32 v = 0; v < numV; ++v)
      for (SInt32 h = 0; h < numH; ++h)
        for (SInt32 oy = -12; oy <= 12; ++oy)
          for (SInt32 ox = -12; ox <= 12; ++ox) {
            if (!BZ_MvSubBlockFits(&b, v, h, oy, ox)) continue;
            EXPECT_EQ(BZ_MvGetSubBlockDiffSq(p.params.width, &b, v, h, oy, ox, 0, 0, pair.f0.data(), pair.f1.data()),
                      BZ_MvGetBlockDiffSq(p.params.width, &b, 8, v, h, oy, ox, pair.f0.data(), pair.f1.data()));
            for (SInt32 fy = 0; fy < kBZ_MvSubPixelSteps; fy += 3)
              for (SInt32 fx = 0; fx < kBZ_MvSubPixelSteps; fx += (fy == 0 ? 1 : 5)) {
                const SInt32 scalar =
                    BZ_MvGetSubBlockDiffSq(p.params.width, &b, v, h, oy, ox, fy, fx, pair.f0.data(), pair.f1.data());
                const SInt32 acc =
                    BZ_MvGetSubBlockDiffSqAcc(p.params.width, &b, v, h, oy, ox, fy, fx, pair.f0.data(), pair.f1.data());
                const SInt32 wide = avx2 ? BZ_MvGetSubBlockDiffSqAvx2(p.params.width, &b, v, h, oy, ox, fy, fx,
                                                                      pair.f0.data(), pair.f1.data())
                                         : scalar;
                if (scalar != acc || scalar != wide) {
                  ADD_FAILURE() << "BZ_MvGetSubBlockDiffSq block (" << h << ", " << v << ") offset (" << ox << "+"
                                << fx << "/16, " << oy << "+" << fy << "/16): SSE " << acc << ", AVX2 " << wide
                                << ", scalar " << scalar;
                  return;
                }
              }
          }
    EXPECT_TRUE(pair.f0.CheckGuards());
    EXPECT_TRUE(pair.f1.CheckGuards());
  }
  // Luma that rises by 1 level a pixel to the right and 2 a pixel down (no byte clipped), in the next frame 5
  // levels lower: the same content lies (2.5, 1.25) pixels further on, between the copy's pixels.
  const TestParams p(64, 48, 1);
  const Rect b = p.Bounds();
  PaddedFrame f0(64, 48), f1(64, 48);
  for (int32_t y = -8; y < 48 + 8; ++y)
    for (int32_t x = -8; x < 64 + 8; ++x) {
      f0.Luma(x, y) = uint8_t(40 + x + 2 * y);
      f1.Luma(x, y) = uint8_t(40 + x + 2 * y - 5);
      f0.Chroma(x, y) = f1.Chroma(x, y) = 128;
    }
  for (SInt32 v = 2; v < 8; ++v)
    for (SInt32 h = 2; h < 12; ++h) {
      EXPECT_EQ(BZ_MvGetSubBlockDiffSqUni(true, p.params.width, &b, v, h, 1, 2, 4, 8, f0.data(), f1.data()), 0);
      EXPECT_EQ(BZ_MvGetSubBlockDiffSqUni(false, p.params.width, &b, v, h, 1, 2, 4, 8, f0.data(), f1.data()), 0);
      EXPECT_GT(BZ_MvGetSubBlockDiffSq(p.params.width, &b, v, h, 1, 2, 0, 0, f0.data(), f1.data()), 0);
    }
}

}  // namespace
