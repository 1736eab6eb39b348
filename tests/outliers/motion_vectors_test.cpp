// Motion vectors: surface coefficients, sub-pixel fit, block differences (both versions), the block search on
// shifted pictures, following pixels through the window, and the temporal replacement along the vectors.
#include "outliers/motion_block_diff.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_rematch.h"
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"

#include "engine/runtime/project_types.h"
#include "general/processor_info.h"
#include "outliers/outlier_params.h"
#include "outliers/row_splits.h"
#include "outliers/speck_replacement.h"
#include "support/kernel_check.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using bz_test::PaddedFrame;

const float (*BaseCoeffs())[6] {
  static float coeffs[25][6];
  static const OSStatus err = BZ_MvGetCoeffs(coeffs);
  EXPECT_EQ(err, noErr);
  return coeffs;
}

// Parameters of a non-interlaced picture of inWidth x inHeight in a PaddedFrame's buffer.
struct TestParams {
  BZ_OuSett sett{};
  BZ_OuParams params{};
  TestParams(SInt32 inWidth, SInt32 inHeight, SInt32 k) {
    sett.numConstPix = k;
    sett.maxAvPixelDiff = 30;
    params.sett = &sett;
    params.inWidth = inWidth;
    params.inHeight = inHeight;
    params.width = (inWidth + 16 + 7) / 8 * 8;
    params.height = (inHeight + 32 + 15) / 16 * 16;
  }
  TestParams(const TestParams &) = delete;
  Rect Bounds() const {
    Rect r;
    BZ_OuParamsToRealFrameBounds(&params, &r);
    return r;
  }
};

// A smooth texture (periods of 13 to 31 pixels) sampled with its content moved by (sx, sy).
// Luma rising by 2 a pixel to the right, chroma by 2 a pixel downwards, content moved by (sx, sy): the block
// difference is then an exact quadratic of the displacement with its minimum at the move.
void FillRamps(PaddedFrame *f, double sx, double sy) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, 20 + 2 * (x - sx)))));
      f->Chroma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, 20 + 2 * (y - sy)))));
    }
}

// detail scales the frequencies (0.5: periods of 26 to 62 pixels).
void FillTexture(PaddedFrame *f, double sx, double sy, double contrast = 1.0, double detail = 1.0) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      const double u = (x - sx) * detail, v = (y - sy) * detail;
      const double luma = 128 + contrast * (45 * std::sin(u * 0.27 + 0.4 * v * 0.3) + 30 * std::cos(v * 0.33) +
                                            20 * std::sin((u + v) * 0.2 + 1.0));
      const double chroma = 128 + contrast * (25 * std::cos(u * 0.21) + 15 * std::sin(v * 0.48 - u * 0.1));
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, luma))));
      f->Chroma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, chroma))));
    }
}

std::vector<BZ_OuMotionVec> PairArray(const TestParams &p) {
  return std::vector<BZ_OuMotionVec>(BZ_MvArraySize(p.params.inWidth, p.params.inHeight) / sizeof(BZ_OuMotionVec));
}
std::vector<BZ_OuMotionVec> ScratchArray(const TestParams &p) {
  return std::vector<BZ_OuMotionVec>(BZ_MvScratchSize(p.params.inWidth, p.params.inHeight) /
                                     sizeof(BZ_OuMotionVec));
}

// Keeps gBZ.procInfo.hasSSE3 as it was.
class ProcessorFlag {
 public:
  explicit ProcessorFlag(Boolean hasSSE3) : saved_(gBZ.procInfo.hasSSE3) { gBZ.procInfo.hasSSE3 = hasSSE3; }
  ~ProcessorFlag() { gBZ.procInfo.hasSSE3 = saved_; }

 private:
  Boolean saved_;
};

// ---- Coefficients and the sub-pixel fit ----

TEST(MotionVectorCoefficients, ReproduceAnyExactQuadratic) {
  const float (*coeffs)[6] = BaseCoeffs();
  std::mt19937 rng(bz_test::TestSeed());
  std::uniform_real_distribution<float> coef(-50.0f, 50.0f);
  std::vector<std::vector<float>> surfaces = {
      {1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 1, 0}, {300, -40, 25, 8, -3, 6}};
  for (int r = 0; r < 5; ++r) surfaces.push_back({coef(rng), coef(rng), coef(rng), coef(rng), coef(rng), coef(rng)});
  for (const std::vector<float> &a : surfaces) {
    float values[25], fitted[6];
    for (int i = 0; i < 25; ++i) {
      const float x = float(i % 5), y = float(i / 5);
      values[i] = a[0] + a[1] * x + a[2] * y + a[3] * x * x + a[4] * x * y + a[5] * y * y;
    }
    ASSERT_EQ(BZ_MvFitPolyLS(values, fitted), noErr);
    for (int j = 0; j < 6; ++j) {
      float c = 0.0f;
      for (int i = 0; i < 25; ++i) c += values[i] * coeffs[i][j];
      const float tolerance = 1e-3f * (1.0f + std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]));
      EXPECT_NEAR(c, a[size_t(j)], tolerance) << "BZ_MvGetCoeffs, coefficient " << j;
      EXPECT_NEAR(fitted[j], a[size_t(j)], tolerance) << "BZ_MvFitPolyLS, coefficient " << j;
    }
  }
}

struct BestMvCase {
  const char *name;
  SInt32 (*surface)(SInt32 x, SInt32 y);
  SInt32 offsetH, offsetV, scale;
  float dx, dy;
};

const BestMvCase kBestMvCases[] = {
    // Flat: no curvature at all, grid position (0, 0).
    {"flat", [](SInt32, SInt32) { return SInt32(500); }, 3, -2, 2, -1.0f, -6.0f},
    {"bowl at (2.5, 1.5)", [](SInt32 x, SInt32 y) { return (2 * x - 5) * (2 * x - 5) + (2 * y - 3) * (2 * y - 3); },
     0, 0, 4, 2.0f, -2.0f},
    {"tilted bowl at (1, 3)", [](SInt32 x, SInt32 y) { return 3 * (x - 1) * (x - 1) + (x - 1) * (y - 3) + 2 * (y - 3) * (y - 3); },
     1, 1, 1, 0.0f, 2.0f},
    // Saddle: no minimum, grid position (0, 0).
    {"saddle", [](SInt32 x, SInt32 y) { return 1000 + 10 * (x - 2) * (x - 2) - 10 * (y - 2) * (y - 2); }, 3, -2, 2,
     -1.0f, -6.0f},
    // A valley along y: no single stationary point; the best grid sample (column 3, first row) is taken.
    {"valley along y", [](SInt32 x, SInt32) { return 2 * (x - 3) * (x - 3); }, 2, 4, 2, 4.0f, 0.0f},
    // Results of 16 pixels or more in either axis become the zero vector; 15 stays.
    {"bowl at 15", [](SInt32 x, SInt32 y) { return (x - 2) * (x - 2) + (y - 2) * (y - 2); }, 15, -3, 1, 15.0f, -3.0f},
    {"bowl at 16", [](SInt32 x, SInt32 y) { return (x - 2) * (x - 2) + (y - 2) * (y - 2); }, 16, -3, 1, 0.0f, 0.0f},
    {"bowl at -16", [](SInt32 x, SInt32 y) { return (x - 2) * (x - 2) + (y - 2) * (y - 2); }, 4, -16, 1, 0.0f, 0.0f},
};

TEST(MotionVectorFit, FindBestMvTable) {
  const float (*coeffs)[6] = BaseCoeffs();
  for (const BestMvCase &c : kBestMvCases) {
    SCOPED_TRACE(c.name);
    SInt32 diffs[25];
    for (SInt32 i = 0; i < 25; ++i) diffs[i] = c.surface(i % 5, i / 5);
    BZ_OuMotionVec vec{};
    vec.dx = vec.dy = 99.0f;
    BZ_FindBestMv(c.offsetH, c.offsetV, c.scale, coeffs, diffs, &vec);
    EXPECT_NEAR(vec.dx, c.dx, 1e-3f) << "BZ_FindBestMv";
    EXPECT_NEAR(vec.dy, c.dy, 1e-3f) << "BZ_FindBestMv";
  }
}

// The surface's coefficients come out bit for bit the same on every tier, for block differences of every
// size the search meets (flat, a pit, random up to a block wholly outside the picture).
TEST(MotionVectorFit, SurfaceCoeffsEqualOnEveryTier) {
  BZ_KERNEL_SEED_TRACE();
  const bool avx2 = GL_IsAVX2Present() != 0;
  const float (*coeffs)[6] = BaseCoeffs();
  std::mt19937 rng(bz_test::TestSeed());
  for (int round = 0; round < 200; ++round) {
    SInt32 samples[25];
    const SInt32 range = round < 2 ? 0 : std::array<SInt32, 4>{300, 20000, 800000, 64 * 800}[size_t(round % 4)];
    for (SInt32 &x : samples) x = range == 0 ? 1000 * round : SInt32(rng() % UInt32(range + 1));
    if (round == 1) samples[12] = 0;
    float scalar[6], sse[6], wide[6];
    BZ_MvSurfaceCoeffs(coeffs, samples, scalar);
    BZ_MvSurfaceCoeffsAcc(coeffs, samples, sse);
    if (avx2) BZ_MvSurfaceCoeffsAvx2(coeffs, samples, wide);
    for (int c = 0; c < 6; ++c) {
      ASSERT_EQ(std::memcmp(&scalar[c], &sse[c], sizeof(float)), 0) << "round " << round << ", c" << c;
      if (avx2) {
        ASSERT_EQ(std::memcmp(&scalar[c], &wide[c], sizeof(float)), 0) << "AVX2, round " << round << ", c" << c;
      }
    }
  }
}

TEST(MotionVectorFit, TrueMinAndOneDimensionalPlaceholder) {
  // f = 2 (x - 1)^2 + (y - 3)^2: a0 = 11, a1 = -4, a2 = -6, a3 = 2, a4 = 0, a5 = 1.
  const float c[6] = {11, -4, -6, 2, 0, 1};
  float x = -1, y = -1;
  BZ_MvFindTrueMin(c, &x, &y);
  EXPECT_NEAR(x, 1.0f, 1e-5f);
  EXPECT_NEAR(y, 3.0f, 1e-5f);
  const float flat[6] = {5, 1, 1, 0, 0, 0};
  x = y = -1;
  BZ_MvFindTrueMin(flat, &x, &y);
  EXPECT_EQ(x, -1.0f);  // nothing written
  EXPECT_EQ(y, -1.0f);
  EXPECT_EQ(BZ_MvFind1DMin(c, &x), 0);
  EXPECT_EQ(x, -1.0f);
}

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

// The capped row difference of the lost-vector matching: the SSE version equals the scalar one on random rows
// of every length up to three groups and a tail, even and odd offsets, caps around the squares' range; and a
// hand-made row shows what the three sums count.
TEST(MotionVectorBlockDiff, CappedRowSseEqualsScalar) {
  BZ_KERNEL_SEED_TRACE();
  std::mt19937 rng(bz_test::TestSeed());
  std::vector<UInt8> a(2 * 40), b(2 * 44);
  for (int round = 0; round < 50; ++round) {
    bz_test::FillRandomBytes(a.data(), a.size(), rng);
    bz_test::FillRandomBytes(b.data(), b.size(), rng);
    for (SInt32 cols = 0; cols <= 30; ++cols)
      for (bool oddH : {false, true})
        for (SInt32 cap : {1, 900, 20000, 2 * 255 * 255 + 1}) {
          SInt32 scalar[3] = {1, 2, 3}, acc[3] = {1, 2, 3};
          BZ_MvCappedRowDiffSq(a.data(), b.data() + 4, cols, oddH, cap, scalar);
          BZ_MvCappedRowDiffSqAcc(a.data(), b.data() + 4, cols, oddH, cap, acc);
          if (!std::equal(scalar, scalar + 3, acc)) {
            ADD_FAILURE() << "cols " << cols << (oddH ? " odd" : " even") << " cap " << cap << ": sums " << acc[0]
                          << ", " << acc[1] << ", " << acc[2] << " != " << scalar[0] << ", " << scalar[1] << ", "
                          << scalar[2];
            return;
          }
        }
  }
  // Luma differences 0, 10, 40 and 29 (chroma equal): 0, 100 and 841 under a cap of 900, 1600 capped.
  const UInt8 row[8] = {128, 50, 128, 60, 128, 90, 128, 79}, copy[8] = {128, 50, 128, 50, 128, 50, 128, 50};
  for (Boolean sse : {false, true}) {
    SInt32 sums[3] = {};
    BZ_MvCappedRowDiffSqUni(sse, row, copy, 4, false, 900, sums);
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
  const bool avx2 = GL_IsAVX2Present() != 0;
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
// the picture, reaching past every edge and lying wholly outside, at the steps of every scale and the wide
// grid of the whole-offset search, on every version; the extreme contents (0 against 255) keep their sums.
TEST(MotionVectorBlockDiff, GridsEqualSingleBlocks) {
  BZ_KERNEL_SEED_TRACE();
  // The AVX2 tier where this processor has it (the machines we build on do).
  const bool avx2 = GL_IsAVX2Present() != 0;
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
    const Grid grids[] = {{8, 5, 0, 0}, {4, 5, -3, 5}, {2, 5, 6, -6}, {1, 5, 0, 0}, {1, 5, 14, -14},
                          {1, 31, 0, 0}, {8, 5, 40, 0}, {1, 5, -70, 0}};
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

// Coloured content in '2vuy' as a camera gives it: Cb at even and Cr at odd columns, each sampled from its own
// picture, the content moved by (sx, sy). Cb and Cr lie far apart, so comparing one with the other shows.
void FillColouredTexture(PaddedFrame *f, SInt32 sx, SInt32 sy) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      const double u = x - sx, v = y - sy;
      const double luma = 128 + 45 * std::sin(u * 0.37 + v * 0.11) + 30 * std::cos(v * 0.33 - u * 0.05) +
                          20 * std::sin((u + v) * 0.2 + 1.0);
      const double cb = 70 + 25 * std::cos(u * 0.21) + 10 * std::sin(v * 0.3);
      const double cr = 190 - 25 * std::sin(u * 0.17 + v * 0.1);
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, luma))));
      f->Chroma(x, y) = uint8_t(std::lround((x & 1) == 0 ? cb : cr));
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
  const bool avx2 = GL_IsAVX2Present() != 0;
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

// ---- Settling a pair's vectors ----

// A pair's array with every vector of one direction found at (dx, dy) with mean difference diff.
std::vector<BZ_OuMotionVec> UniformPair(const TestParams &p, float dx, float dy, float diff) {
  std::vector<BZ_OuMotionVec> pair = PairArray(p);
  for (size_t e = 0; e < pair.size(); ++e)
    pair[e] = BZ_OuMotionVec{{}, e % 2 == 0 ? dx : -dx, e % 2 == 0 ? dy : -dy, diff, false, false, false};
  return pair;
}

// A speck spoils the blocks around it: their lost vectors take the motion of the found ones around them when
// those agree, and stay lost where the surroundings move two ways, where too few are found, or where they are
// marked not found. Grain that raises every block's difference loses no vector; a few bad blocks stay bad.
TEST(MotionVectorReview, LostVectorsTakeTheirSurroundingsMotion) {
  const TestParams p(96, 80, 1);
  const SInt32 numH = BZ_MvNumVectors(96, 8), numV = BZ_MvNumVectors(80, 8);
  auto at = [&](SInt32 row, SInt32 col, SInt32 entry) { return size_t(2 * (row * numH + col) + entry); };
  const float inf = std::numeric_limits<float>::infinity();
  {
    SCOPED_TRACE("a 3 x 3 patch lost in a pan of 3");
    std::vector<BZ_OuMotionVec> pair = UniformPair(p, 3.1f, 0.0f, 6.0f);
    for (SInt32 r = 8; r < 11; ++r)
      for (SInt32 c = 8; c < 11; ++c) pair[at(r, c, 0)].minDiff = pair[at(r, c, 1)].minDiff = 900.0f;
    pair[at(9, 9, 0)].dx = -12.0f;
    pair[at(2, 2, 1)].minDiff = inf;
    BZ_MvReviewPairVectors(&p.params, pair.data());
    for (SInt32 entry = 0; entry < 2; ++entry) {
      const BZ_OuMotionVec &v = pair[at(9, 9, entry)];
      EXPECT_LT(v.minDiff, kBZ_MvMaxFoundDiff);
      EXPECT_FLOAT_EQ(v.dx, entry == 0 ? 3.1f : -3.1f);
      EXPECT_TRUE(v.interpolated);
    }
    EXPECT_EQ(pair[at(2, 2, 1)].minDiff, inf) << "marked not found";
    EXPECT_FALSE(pair[at(3, 3, 0)].interpolated) << "found by the search";
  }
  {
    SCOPED_TRACE("two motions meet");
    std::vector<BZ_OuMotionVec> pair = UniformPair(p, 3.0f, 0.0f, 6.0f);
    for (SInt32 r = 0; r < numV; ++r)
      for (SInt32 c = 0; c < numH; ++c)
        if ((r + c) % 2 == 0) pair[at(r, c, 0)].dx = -4.0f;
    pair[at(9, 9, 0)].minDiff = 900.0f;
    BZ_MvReviewPairVectors(&p.params, pair.data());
    EXPECT_GE(pair[at(9, 9, 0)].minDiff, kBZ_MvMaxFoundDiff);
  }
  {
    SCOPED_TRACE("grain raises every difference");
    std::vector<BZ_OuMotionVec> pair = UniformPair(p, 3.0f, 0.0f, 190.0f);
    pair[at(5, 5, 0)].minDiff = 2000.0f;  // another picture there
    pair[at(6, 6, 0)].minDiff = inf;
    BZ_MvReviewPairVectors(&p.params, pair.data());
    EXPECT_FLOAT_EQ(pair[at(7, 7, 0)].minDiff, kBZ_MvCleanTypicalDiff);
    EXPECT_FALSE(pair[at(7, 7, 0)].interpolated);
    EXPECT_TRUE(pair[at(5, 5, 0)].interpolated) << "lost alone among found ones";
    EXPECT_EQ(pair[at(6, 6, 0)].minDiff, inf);
  }
  {
    SCOPED_TRACE("clean footage keeps its differences");
    std::vector<BZ_OuMotionVec> pair = UniformPair(p, 1.0f, 1.0f, 8.0f);
    const std::vector<BZ_OuMotionVec> before = pair;
    BZ_MvReviewPairVectors(&p.params, pair.data());
    EXPECT_EQ(std::memcmp(pair.data(), before.data(), pair.size() * sizeof(BZ_OuMotionVec)), 0);
  }
}

// Dust in one frame of a pair loses the vectors of the blocks around it: matched again, they take the pan
// (forward the move, backward its opposite) whatever the speck covers; vectors the search found are left as
// they were, and so are vectors marked not found. Where the other frame shows another picture nothing
// matches, and nothing is made up.
TEST(MotionVectorRematch, SpeckSpoiledVectorsTakeThePan) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 w = 112, h = 96;
  const TestParams p(w, h, 1);
  const SInt32 numH = BZ_MvNumVectors(w, 8), numV = BZ_MvNumVectors(h, 8);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    SInt32 dx, dy;
    bool grain, otherPicture;
  };
  for (const Case c : {Case{3, 0, false, false}, Case{-5, 1, false, false}, Case{3, 3, false, false},
                       Case{0, 0, false, false}, Case{7, -2, false, false}, Case{3, 0, true, false},
                       Case{3, 0, false, true}}) {
    SCOPED_TRACE(::testing::Message() << "pan (" << c.dx << ", " << c.dy << ")" << (c.grain ? ", grain" : "")
                                      << (c.otherPicture ? ", another picture" : ""));
    PaddedFrame f0(w, h), f1(w, h);
    FillColouredTexture(&f0, 0, 0);
    if (c.otherPicture)
      FillTexture(&f1, 0, 0, 1.0, 2.0);
    else
      FillColouredTexture(&f1, c.dx, c.dy);
    std::mt19937 random(7);
    if (c.grain)
      for (PaddedFrame *f : {&f0, &f1})
        for (SInt32 y = -8; y < h + 8; ++y)
          for (SInt32 x = -8; x < w + 8; ++x)
            f->Luma(x, y) = UInt8(std::clamp(int(f->Luma(x, y)) + int(random() % 25) - 12, 0, 255));
    // A bright blob 11 pixels across and a dark one 7 across in the second frame.
    for (SInt32 y = 0; y < h; ++y)
      for (SInt32 x = 0; x < w; ++x) {
        if (std::hypot(x - 40.5, y - 50.5) < 5.5) f1.Luma(x, y) = 250;
        if (std::hypot(x - 76.5, y - 30.5) < 3.5) f1.Luma(x, y) = 5;
      }
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    auto at = [&](SInt32 row, SInt32 col, SInt32 entry) { return size_t(2 * (row * numH + col) + entry); };
    // Cells away from the picture's edges, where the copy at the pan lies in the picture.
    auto inner = [&](SInt32 row, SInt32 col) { return row >= 3 && col >= 3 && row < numV - 3 && col < numH - 3; };
    pair[at(4, 4, 0)].minDiff = inf;
    const std::vector<BZ_OuMotionVec> searched = pair;
    BZ_MvRematchLostVectors(&p.params, f0.data(), f1.data(), pair.data());
    // What the job does next: the review takes the pair's grain off every vector's difference alike (the
    // rematched ones' stay in the search's terms) and fills what grain alone lost.
    std::vector<size_t> lost;
    for (SInt32 r = 0; r < numV; ++r)
      for (SInt32 col = 0; col < numH; ++col)
        for (SInt32 entry = 0; entry < 2; ++entry) {
          const BZ_OuMotionVec &before = searched[at(r, col, entry)], &after = pair[at(r, col, entry)];
          if (before.minDiff < kBZ_MvMaxFoundDiff || before.minDiff == inf)
            EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "cell (" << col << ", " << r << ")";
          else if (inner(r, col))
            lost.push_back(at(r, col, entry));
          if (c.otherPicture) {
            EXPECT_FALSE(after.interpolated) << "cell (" << col << ", " << r << ")";
          }
        }
    const std::vector<BZ_OuMotionVec> rematched = pair;
    BZ_MvReviewPairVectors(&p.params, pair.data());
    // Under grain the review fills the vectors grain alone lost from its sub-pixel neighbours: the specks'
    // are looked at.
    auto nearSpeck = [&](size_t e) {
      const double x = 4.0 * double(e / 2 % size_t(numH)) + 4, y = 4.0 * double(e / 2 / size_t(numH)) + 4;
      return std::hypot(x - 40.5, y - 50.5) < 14 || std::hypot(x - 76.5, y - 30.5) < 12;
    };
    if (!c.otherPicture)
      for (size_t e : lost) {
        if (c.grain && !nearSpeck(e)) continue;
        const float sign = e % 2 == 0 ? 1.0f : -1.0f;
        if (!c.grain && nearSpeck(e)) {
          // Matched here, not left to the review's guess.
          EXPECT_TRUE(rematched[e].interpolated) << "entry " << e;
          EXPECT_LT(rematched[e].minDiff, kBZ_MvMaxFoundDiff) << "entry " << e;
          EXPECT_EQ(rematched[e].dx, sign * float(c.dx)) << "entry " << e;
          EXPECT_EQ(rematched[e].dy, sign * float(c.dy)) << "entry " << e;
        }
        EXPECT_LT(pair[e].minDiff, kBZ_MvMaxFoundDiff) << "entry " << e;
        // Within a pixel under grain: the search's own sub-pixel vectors there stray that far.
        const float tolerance = c.grain ? 1.0f : 0.5f;
        EXPECT_NEAR(pair[e].dx, sign * float(c.dx), tolerance) << "entry " << e;
        EXPECT_NEAR(pair[e].dy, sign * float(c.dy), tolerance) << "entry " << e;
      }
    EXPECT_GT(lost.size(), 4u) << "the specks spoil blocks around them";
    EXPECT_EQ(pair[at(4, 4, 0)].minDiff, inf) << "marked not found";
  }
}

// ---- One block's vector ----

// What the widest scale alone finds for a block: its grid of differences around zero, the fitted vector and
// the mean difference at the vector rounded.
BZ_OuMotionVec FirstScaleVector(const TestParams &p, SInt32 blockWidth, SInt32 v, SInt32 h, const PaddedFrame &f0,
                                const PaddedFrame &f1) {
  const Rect b = p.Bounds();
  SInt32 diffs[25];
  for (SInt32 i = 0; i < 25; ++i)
    diffs[i] = BZ_MvGetBlockDiffSq(p.params.width, &b, blockWidth, v, h, (i / 5 - 2) * 8, (i % 5 - 2) * 8,
                                   f0.data(), f1.data());
  BZ_OuMotionVec vec{};
  BZ_FindBestMv(0, 0, 8, BaseCoeffs(), diffs, &vec);
  vec.minDiff = float(BZ_MvGetBlockDiffSq(p.params.width, &b, blockWidth, v, h, SInt32(std::lround(vec.dy)),
                                          SInt32(std::lround(vec.dx)), f0.data(), f1.data())) /
                float(blockWidth * blockWidth);
  return vec;
}

// A search whose first mean difference is below 10 keeps the scale-8 result; a worse one goes on.
TEST(MotionVectorSearch, GoodFirstMatchStopsAfterScaleEight) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(96, 80, 1);
  struct Case {
    double contrast;
    bool stops;
  };
  for (const Case c : {Case{0.04, true}, Case{1.0, false}}) {
    SCOPED_TRACE(::testing::Message() << "contrast " << c.contrast);
    PaddedFrame f0(96, 80), f1(96, 80);
    FillTexture(&f0, 0, 0, c.contrast);
    FillTexture(&f1, 1.0, 0, c.contrast);
    const SInt32 v = 5, h = 6, bw = 16;
    const BZ_OuMotionVec scaleEight = FirstScaleVector(p, bw, v, h, f0, f1);
    BZ_OuMotionVec vec{};
    BZ_FindMotionVector(&p.params, coeffs, bw, v, h, f0.data(), f1.data(), &vec);
    if (c.stops) {
      EXPECT_EQ(vec.dx, scaleEight.dx);
      EXPECT_EQ(vec.dy, scaleEight.dy);
      EXPECT_LT(vec.minDiff, 10.0f);
    } else {
      EXPECT_TRUE(vec.dx != scaleEight.dx || vec.dy != scaleEight.dy) << "the search went on";
      EXPECT_LT(vec.minDiff, 10.0f);
    }
  }
}

// On texture the finer scales' surfaces can mislead (a saddle sends the fit to a grid corner): the search
// never ends with a worse match than its first scale found.
TEST(MotionVectorSearch, NeverEndsWorseThanItsFirstScale) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(96, 80, 1);
  PaddedFrame f0(96, 80), f1(96, 80);
  FillTexture(&f0, 0, 0);
  FillTexture(&f1, 1.5, -1.0);
  int blocks = 0;
  for (SInt32 bw : {8, 16}) {
    for (SInt32 v = 0; v < BZ_MvNumVectors(80, bw); ++v)
      for (SInt32 h = 0; h < BZ_MvNumVectors(96, bw); ++h) {
        const float firstDiff = FirstScaleVector(p, bw, v, h, f0, f1).minDiff;
        BZ_OuMotionVec vec{};
        BZ_FindMotionVector(&p.params, coeffs, bw, v, h, f0.data(), f1.data(), &vec);
        ASSERT_LE(vec.minDiff, firstDiff) << "block width " << bw << ", block (" << h << ", " << v << ")";
        ++blocks;
      }
  }
  EXPECT_GT(blocks, 300);
}

// A picture moved by a known whole or half pixel gives vectors within 0.25 pixel of the move, forward and
// backward, on the inner blocks (whose grids stay inside the picture); a guess far off changes nothing in a
// block's own search, since the widest scale's grid is always centred on zero.
TEST(MotionVectorSearch, ShiftedPicturesGiveTheShift) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(96, 64, 1);
  struct Shift {
    double sx, sy;
  };
  for (const Shift s : {Shift{1, 0}, Shift{0, -2}, Shift{0.5, 0}, Shift{-3, 1.5}, Shift{2.5, -0.5}, Shift{6, 4}}) {
    SCOPED_TRACE(::testing::Message() << "shift (" << s.sx << ", " << s.sy << ")");
    PaddedFrame f0(96, 64), f1(96, 64);
    FillRamps(&f0, 0, 0);
    FillRamps(&f1, s.sx, s.sy);
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    const SInt32 numH = BZ_MvNumVectors(96, 8), numV = BZ_MvNumVectors(64, 8);
    int checked = 0;
    for (SInt32 i = 5; i < numV - 5; ++i)
      for (SInt32 j = 5; j < numH - 5; ++j) {
        const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))], &bwd = pair[size_t(2 * (i * numH + j) + 1)];
        ASSERT_LT(fwd.minDiff, kBZ_MvMaxFoundDiff) << "cell (" << j << ", " << i << ")";
        ASSERT_LT(bwd.minDiff, kBZ_MvMaxFoundDiff) << "cell (" << j << ", " << i << ")";
        EXPECT_NEAR(fwd.dx, s.sx, 0.25) << "forward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(fwd.dy, s.sy, 0.25) << "forward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(bwd.dx, -s.sx, 0.25) << "backward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(bwd.dy, -s.sy, 0.25) << "backward, cell (" << j << ", " << i << ")";
        ++checked;
      }
    EXPECT_GT(checked, 60);
    BZ_OuMotionVec guessed{};
    guessed.dx = -11.0f;
    guessed.dy = 9.0f;
    BZ_FindMotionVector(&p.params, coeffs, 8, 10, 12, f0.data(), f1.data(), &guessed);
    BZ_OuMotionVec same{};
    BZ_FindMotionVector(&p.params, coeffs, 8, 10, 12, f0.data(), f1.data(), &same);
    EXPECT_EQ(guessed.dx, same.dx);
    EXPECT_EQ(guessed.dy, same.dy);
  }
}

void ExpectSameVectors(const std::vector<BZ_OuMotionVec> &got, const std::vector<BZ_OuMotionVec> &expected,
                       SInt32 numEntries) {
  for (SInt32 e = 0; e < numEntries; ++e) {
    const BZ_OuMotionVec &g = got[size_t(e)], &x = expected[size_t(e)];
    bool same = g.dx == x.dx && g.dy == x.dy && g.minDiff == x.minDiff && g.assigned == x.assigned &&
                g.interpolated == x.interpolated && g.accepted == x.accepted;
    for (int c = 0; c < 6; ++c) same = same && g.coeffs[c] == x.coeffs[c];
    if (!same) {
      ADD_FAILURE() << "entry " << e << ": (" << g.dx << ", " << g.dy << ", " << g.minDiff << ") against (" << x.dx
                    << ", " << x.dy << ", " << x.minDiff << ")";
      return;
    }
  }
}

// The stage spreads a pair's block search over its workers by rows: any split, run in any order and on
// several threads at once, gives the vectors of the search in one piece. The pan has odd offsets over
// coloured detail, and a patch of other content in the second frame leaves vectors for the lost-vector
// sweeps, which read neighbours across band edges.
TEST(MotionVectorSearch, RowsSplitAnyWayGiveTheSameVectors) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 w = 160, h = 120;
  const TestParams p(w, h, 1);
  PaddedFrame f0(w, h), f1(w, h), other(w, h);
  FillColouredTexture(&f0, 0, 0);
  FillColouredTexture(&f1, 3, -1);
  FillTexture(&other, 0, 0);
  for (SInt32 y = 30; y < 70; ++y)
    for (SInt32 x = 60; x < 110; ++x) f1.Luma(x, y) = other.Luma(x, y);
  std::vector<BZ_OuMotionVec> whole = PairArray(p), scratch = ScratchArray(p);
  BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), whole.data(), scratch.data());
  const SInt32 entries = 2 * BZ_MvNumVectors(w, 8) * BZ_MvNumVectors(h, 8);
  SInt32 lost = 0;
  for (SInt32 e = 0; e < entries; ++e) lost += whole[size_t(e)].minDiff >= kBZ_MvMaxFoundDiff;
  EXPECT_GT(lost, 0) << "the patch should leave vectors not found";

  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    SCOPED_TRACE(split.name);
    std::vector<BZ_OuMotionVec> banded = PairArray(p), bandScratch = ScratchArray(p);
    BZ_MvFindPairVectorsInRows(&p.params, coeffs, f0.data(), f1.data(), banded.data(), bandScratch.data(),
                               &split.runner);
    ExpectSameVectors(banded, whole, entries);
  }
}

// The search sums grids for a whole row of blocks at once: where no block has a close match to guide its
// neighbours (grain on both frames), every vector it finds is the one BZ_FindMotionVector finds for that
// block alone (its first grid is centred on no motion whatever the guess), at picture sizes whose last row
// and column of blocks are pushed back to the edge, whose blocks' copies reach past every edge, on both
// tiers. An odd pan over a texture of luma and chroma has most second grids centred on no motion, as natural
// pans do; ramps, whose block difference is a quadratic of the motion, centre them on the pan itself, so
// that their copies straddle the picture's edges.
// Uniform grain of +-9 levels on luma and chroma: a match costs about 100 a pixel.
void AddGrain(PaddedFrame *f, unsigned seed) {
  std::mt19937 random(seed);
  auto grain = [&](uint8_t &b) { b = uint8_t(std::clamp(int(b) + int(random() % 19) - 9, 0, 255)); };
  for (int32_t y = 0; y < f->inHeight(); ++y)
    for (int32_t x = 0; x < f->inWidth(); ++x) {
      grain(f->Luma(x, y));
      grain(f->Chroma(x, y));
    }
}

TEST(MotionVectorSearch, RowSummedGridsGiveEachBlocksOwnVector) {
  const float (*coeffs)[6] = BaseCoeffs();
  struct Content {
    const char *name;
    void (*fill)(PaddedFrame *, double, double);
    double sx, sy;
  };
  const Content contents[] = {
      {"texture", [](PaddedFrame *f, double sx, double sy) { FillTexture(f, sx, sy, 1.0, 0.5); }, 5, -3},
      {"ramps", [](PaddedFrame *f, double sx, double sy) { FillRamps(f, sx, sy); }, -5, 3},
      {"ramps", [](PaddedFrame *f, double sx, double sy) { FillRamps(f, sx, sy); }, 7, -6},
  };
  for (const Content &content : contents)
    for (const auto &size : {std::pair<SInt32, SInt32>{72, 40}, {65, 67}, {98, 53}})
      for (Boolean sse : {false, true}) {
        SCOPED_TRACE(::testing::Message() << content.name << " moved (" << content.sx << ", " << content.sy << "), "
                                          << size.first << " x " << size.second << (sse ? ", SSE" : ", scalar"));
        const ProcessorFlag flag(sse);
        const TestParams p(size.first, size.second, 1);
        PaddedFrame f0(size.first, size.second), f1(size.first, size.second);
        content.fill(&f0, 0, 0);
        content.fill(&f1, content.sx, content.sy);
        AddGrain(&f0, 1);
        AddGrain(&f1, 2);
        std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
        BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
        const SInt32 numH = BZ_MvNumVectors(size.first, 8), numV = BZ_MvNumVectors(size.second, 8);
        int compared = 0, refound = 0;
        for (SInt32 i = 0; i < numV; ++i)
          for (SInt32 j = 0; j < numH; ++j)
            for (SInt32 entry : {0, 1}) {
              BZ_OuMotionVec alone{};
              BZ_FindMotionVector(&p.params, coeffs, 8, i, j, entry == 0 ? f0.data() : f1.data(),
                                  entry == 0 ? f1.data() : f0.data(), &alone);
              const BZ_OuMotionVec &got = pair[size_t(2 * (i * numH + j) + entry)];
              SCOPED_TRACE(::testing::Message() << "cell (" << j << ", " << i << ") entry " << entry);
              // A vector the block search lost may be found again afterwards, by a better match.
              if (alone.minDiff >= kBZ_MvMaxFoundDiff && got.minDiff < alone.minDiff) {
                ++refound;
                continue;
              }
              ExpectSameVectors({got}, {alone}, 1);
              ++compared;
            }
        EXPECT_GT(compared, numH * numV / 2) << refound << " found again";
      }
}

// Fine random luma texture (it changes from one pixel to the next) with its content moved by whole pixels
// (sx, sy): the widest scale's grid sees no trace of the match, which only block matching at whole offsets
// finds. Chroma, which '2vuy' holds at half the resolution, is flat (Cb and Cr apart).
void FillFineTexture(PaddedFrame *f, int sx, int sy) {
  constexpr int kMargin = 24;
  const int w = f->inWidth() + 2 * kMargin + 16, h = f->inHeight() + 2 * kMargin + 16;
  std::mt19937 random(7);
  std::vector<uint8_t> luma(size_t(w * h));
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = uint8_t(40 + random() % 176);
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      const size_t at = size_t((y - sy + kMargin + 8) * w + x - sx + kMargin + 8);
      f->Luma(x, y) = luma[at];
      f->Chroma(x, y) = (x & 1) == 0 ? 110 : 150;
    }
}

// Content that the widest scale cannot see, moved by up to 15 pixels: every inner block's vector is found at
// the move, forward and backward, and a vector that a block's own search finds is found as closely.
TEST(MotionVectorSearch, FineTextureMovedFarIsFound) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(112, 96, 1);
  const SInt32 numH = BZ_MvNumVectors(112, 8), numV = BZ_MvNumVectors(96, 8);
  struct Shift {
    int sx, sy;
  };
  for (const Shift s : {Shift{3, 1}, Shift{-5, 2}, Shift{0, -7}, Shift{15, -15}, Shift{-1, 0}}) {
    SCOPED_TRACE(::testing::Message() << "shift (" << s.sx << ", " << s.sy << ")");
    PaddedFrame f0(112, 96), f1(112, 96);
    FillFineTexture(&f0, 0, 0);
    FillFineTexture(&f1, s.sx, s.sy);
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    int checked = 0;
    // Blocks whose displaced copy lies in the picture in both directions.
    for (SInt32 i = 0; i < numV; ++i)
      for (SInt32 j = 0; j < numH; ++j) {
        const int left = 4 * j, top = 4 * i;
        if (left - std::abs(s.sx) < 0 || left + 8 + std::abs(s.sx) > 112 || top - std::abs(s.sy) < 0 ||
            top + 8 + std::abs(s.sy) > 96)
          continue;
        const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))], &bwd = pair[size_t(2 * (i * numH + j) + 1)];
        ASSERT_LT(fwd.minDiff, kBZ_MvMaxFoundDiff) << "forward, cell (" << j << ", " << i << ")";
        ASSERT_LT(bwd.minDiff, kBZ_MvMaxFoundDiff) << "backward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(fwd.dx, s.sx, 0.5) << "forward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(fwd.dy, s.sy, 0.5) << "forward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(bwd.dx, -s.sx, 0.5) << "backward, cell (" << j << ", " << i << ")";
        EXPECT_NEAR(bwd.dy, -s.sy, 0.5) << "backward, cell (" << j << ", " << i << ")";
        ++checked;
      }
    EXPECT_GT(checked, 20);
  }
  // Smooth content the search finds by itself: the vectors are found, as near the move as the search alone.
  PaddedFrame f0(112, 96), f1(112, 96);
  FillRamps(&f0, 0, 0);
  FillRamps(&f1, 2.5, -1.0);
  std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
  BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
  int checked = 0;
  for (SInt32 i = 0; i < numV; ++i)
    for (SInt32 j = 0; j < numH; ++j) {
      BZ_OuMotionVec alone{};
      BZ_FindMotionVector(&p.params, coeffs, 8, i, j, f0.data(), f1.data(), &alone);
      if (!(alone.minDiff < kBZ_MvMaxFoundDiff) || std::abs(alone.dx - 2.5f) > 0.5f ||
          std::abs(alone.dy + 1.0f) > 0.5f)
        continue;
      const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))];
      ASSERT_LT(fwd.minDiff, kBZ_MvMaxFoundDiff) << "cell (" << j << ", " << i << ")";
      EXPECT_NEAR(fwd.dx, 2.5f, 0.5f) << "cell (" << j << ", " << i << ")";
      EXPECT_NEAR(fwd.dy, -1.0f, 0.5f) << "cell (" << j << ", " << i << ")";
      ++checked;
    }
  EXPECT_GT(checked, numH * numV / 2);
}

// Two halves of the picture moving apart: the blocks of each half get their own half's motion, forward and
// backward, though the guesses handed along a row (and the backward vectors the forward search starts from)
// cross into the other half's motion at the boundary.
TEST(MotionVectorSearch, GuessesStopWhereTheMotionChanges) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(128, 64, 1);
  const SInt32 numH = BZ_MvNumVectors(128, 8), numV = BZ_MvNumVectors(64, 8);
  constexpr int kSplit = 84;  // off the 16-block steps at which runs of guesses restart
  struct Motions {
    double lx, ly, rx, ry;
  };
  for (const Motions m : {Motions{3, 1, -4, 2}, Motions{0, 0, 6, -3}, Motions{-5, 0, -5, 4}}) {
    SCOPED_TRACE(::testing::Message() << "left (" << m.lx << ", " << m.ly << "), right (" << m.rx << ", " << m.ry
                                      << ")");
    PaddedFrame f0(128, 64), left(128, 64), right(128, 64), f1(128, 64);
    FillTexture(&f0, 0, 0, 1.0, 1.0);
    FillTexture(&left, m.lx, m.ly, 1.0, 1.0);
    FillTexture(&right, m.rx, m.ry, 1.0, 1.0);
    for (int32_t y = -8; y < 64 + 8; ++y)
      for (int32_t x = -8; x < 128 + 8; ++x) {
        PaddedFrame &from = x < kSplit ? left : right;
        f1.Luma(x, y) = from.Luma(x, y);
        f1.Chroma(x, y) = from.Chroma(x, y);
      }
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    int checked = 0, off = 0;
    // Blocks that lie, with their copy in the second frame, inside one half: within a pixel of their half's
    // motion (the halves' motions lie 4 pixels or more apart), including those next to the boundary.
    for (SInt32 i = 3; i < numV - 3; ++i)
      for (SInt32 j = 3; j < numH - 3; ++j) {
        const int x0 = 4 * j;
        const double sx = x0 < kSplit ? m.lx : m.rx, sy = x0 < kSplit ? m.ly : m.ry;
        const auto inHalf = [&](double left) { return x0 < kSplit ? left + 8 <= kSplit : left >= kSplit; };
        if (!inHalf(x0) || !inHalf(x0 + sx)) continue;
        const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))], &bwd = pair[size_t(2 * (i * numH + j) + 1)];
        const auto near = [](const BZ_OuMotionVec &v, double x, double y) {
          return v.minDiff < kBZ_MvMaxFoundDiff && std::abs(v.dx - x) <= 1.0 && std::abs(v.dy - y) <= 1.0;
        };
        off += (near(fwd, sx, sy) ? 0 : 1) + (near(bwd, -sx, -sy) ? 0 : 1);
        ++checked;
      }
    // The texture repeats: a vector here and there matches a copy elsewhere, in the search alone too.
    EXPECT_LE(off, checked / 20);
    EXPECT_GT(checked, 60);
  }
}

// The pair's vectors are the same whether the four levels are searched (BZ_FindMotionVectors), with or without
// the earlier pair's vectors as guides (three frames), or the finest level alone (BZ_MvFindPairVectors): a
// guess only places the first scale's grid, which stays centred on zero.
TEST(MotionVectorSearch, GuidesAndCoarseLevelsChangeNoVector) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(96, 64, 1);
  for (int content = 0; content < 2; ++content) {
    SCOPED_TRACE(content == 0 ? "texture" : "ramps");
    PaddedFrame f0(96, 64), f1(96, 64), f2(96, 64);
    for (int f = 0; f < 3; ++f) {
      PaddedFrame *frame = f == 0 ? &f0 : f == 1 ? &f1 : &f2;
      if (content == 0)
        FillTexture(frame, 2.0 * f, 1.0 * f);
      else
        FillRamps(frame, 1.5 * f, -0.5 * f);
    }
    std::vector<BZ_OuMotionVec> earlier = PairArray(p), alone = PairArray(p), literal = PairArray(p);
    std::vector<BZ_OuMotionVec> guided = PairArray(p), newest = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), earlier.data(), scratch.data());
    BZ_MvFindPairVectors(&p.params, coeffs, f1.data(), f2.data(), alone.data(), scratch.data());
    for (BZ_OuMotionVec &v : newest) v.assigned = true;
    UInt8 *window[5] = {nullptr, nullptr, f0.data(), f1.data(), f2.data()};
    void *mv[5] = {nullptr, nullptr, earlier.data(), guided.data(), newest.data()};
    BZ_FindMotionVectors(&p.params, coeffs, window, nullptr, nullptr, mv, scratch.data(), false);
    BZ_FindMotionVectors(&p.params, coeffs, window, nullptr, nullptr, mv, scratch.data(), true);
    UInt8 *pairOnly[5] = {nullptr, nullptr, nullptr, f1.data(), f2.data()};
    void *literalMv[5] = {nullptr, nullptr, nullptr, literal.data(), nullptr};
    BZ_FindMotionVectors(&p.params, coeffs, pairOnly, nullptr, nullptr, literalMv, scratch.data(), false);
    BZ_FindMotionVectors(&p.params, coeffs, pairOnly, nullptr, nullptr, literalMv, scratch.data(), true);
    const SInt32 numCells = BZ_MvNumVectors(96, 8) * BZ_MvNumVectors(64, 8);
    ExpectSameVectors(guided, alone, 2 * numCells);
    ExpectSameVectors(literal, alone, 2 * numCells);
    // The newest frame's assigned flags are cleared one vector at a time over as many vectors as cells.
    for (SInt32 e = 0; e < SInt32(newest.size()); ++e) EXPECT_EQ(newest[size_t(e)].assigned, e >= numCells) << e;
  }
}

// The search gives the same vectors on the scalar and the SSE block differences.
TEST(MotionVectorSearch, SameVectorsOnBothPaths) {
  const TestParams p(80, 56, 2);
  PaddedFrame f0(80, 56), f1(80, 56);
  FillTexture(&f0, 0, 0);
  FillTexture(&f1, -2.5, 1.0);
  std::vector<BZ_OuMotionVec> scalar = PairArray(p), sse = PairArray(p), scratch = ScratchArray(p);
  {
    ProcessorFlag flag(false);
    BZ_MvFindPairVectors(&p.params, BaseCoeffs(), f0.data(), f1.data(), scalar.data(), scratch.data());
  }
  {
    ProcessorFlag flag(true);
    BZ_MvFindPairVectors(&p.params, BaseCoeffs(), f0.data(), f1.data(), sse.data(), scratch.data());
  }
  ExpectSameVectors(sse, scalar, SInt32(scalar.size()));
}

TEST(MotionVectorSearch, AveragedGuessFromEarlierPair) {
  const SInt32 numH = 10, numV = 6;
  std::vector<BZ_OuMotionVec> prev(size_t(2 * numH * numV));
  auto setAll = [&](float fdx, float fdy, float bdx, float bdy) {
    for (SInt32 c = 0; c < numH * numV; ++c) {
      prev[size_t(2 * c)] = BZ_OuMotionVec{{}, fdx, fdy, 5.0f, false, false, false};
      prev[size_t(2 * c + 1)] = BZ_OuMotionVec{{}, bdx, bdy, 5.0f, false, false, false};
    }
  };
  BZ_OuMotionVec guess{};
  // Uniform motion: the backward vectors' mean.
  setAll(4, 0, -4, 1);
  BZ_GetAvgPrevMv(numH, numV, 1, 1, 2, prev.data(), &guess);
  EXPECT_FLOAT_EQ(guess.dx, -4.0f);
  EXPECT_FLOAT_EQ(guess.dy, 1.0f);
  // Backward vectors spreading by more than 4 pixels: the zero vector.
  for (SInt32 c = 0; c < numH * numV; ++c) prev[size_t(2 * c + 1)].dx = (c % 2) ? 6.0f : -6.0f;
  BZ_GetAvgPrevMv(numH, numV, 0, 0, 2, prev.data(), &guess);
  EXPECT_EQ(guess.dx, 0.0f);
  EXPECT_EQ(guess.dy, 0.0f);
  // Forward vectors not found, or starting cells beyond the grid (coarse levels reach past it): nothing adds.
  setAll(0, 0, -4, 1);
  for (SInt32 c = 0; c < numH * numV; ++c) prev[size_t(2 * c)].minDiff = std::numeric_limits<float>::infinity();
  BZ_GetAvgPrevMv(numH, numV, 0, 0, 2, prev.data(), &guess);
  EXPECT_EQ(guess.dx, 0.0f);
  setAll(0, 0, -1, 1);
  BZ_GetAvgPrevMv(numH, numV, 3, 4, 8, prev.data(), &guess);
  EXPECT_EQ(guess.dx, 0.0f);
  EXPECT_EQ(guess.dy, 0.0f);
}

// Pictures too small for some levels or for any block: reads and writes stay inside arrays of exactly the
// sizes the stage allocates (an AddressSanitizer build checks them), and a picture below 8 x 8 has no vector.
TEST(MotionVectorSearch, TinyAndNarrowPictures) {
  const float (*coeffs)[6] = BaseCoeffs();
  struct Size {
    SInt32 w, h;
  };
  for (const Size s : {Size{7, 7}, Size{6, 40}, Size{40, 5}, Size{8, 8}, Size{9, 12}, Size{20, 40}, Size{40, 24},
                       Size{33, 70}, Size{70, 33}}) {
    SCOPED_TRACE(::testing::Message() << s.w << " x " << s.h);
    const TestParams p(s.w, s.h, 1);
    PaddedFrame f0(s.w, s.h), f1(s.w, s.h);
    FillTexture(&f0, 0, 0);
    FillTexture(&f1, 1, 0);
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    for (BZ_OuMotionVec &v : pair) v.minDiff = -1.0f;  // stale content that would look found
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    const SInt32 cells = BZ_MvNumVectors(s.w, 8) * BZ_MvNumVectors(s.h, 8);
    if (s.w < 8 || s.h < 8) {
      for (const BZ_OuMotionVec &v : pair) EXPECT_FALSE(v.minDiff < kBZ_MvMaxFoundDiff);
    } else {
      ASSERT_GT(cells, 0);
      for (SInt32 e = 0; e < 2 * cells; ++e) EXPECT_GE(pair[size_t(e)].minDiff, 0.0f) << "entry " << e;
    }
    EXPECT_TRUE(f0.CheckGuards());
  }
  EXPECT_EQ(BZ_MvArraySize(3, 100), 0u);
  EXPECT_EQ(BZ_MvScratchSize(7, 100), 0u);
}

TEST(MotionVectorSearch, NotFoundCoversTheWholeArray) {
  const TestParams p(41, 23, 1);
  std::vector<BZ_OuMotionVec> pair = PairArray(p);
  ASSERT_EQ(pair.size(), size_t(2 * 10 * 5));
  BZ_SetMvNotFound(&p.params, pair.data());
  for (const BZ_OuMotionVec &v : pair) EXPECT_EQ(v.minDiff, std::numeric_limits<float>::infinity());
}

// ---- Following pixels ----

// A window of 4k + 1 slots whose pair arrays hold one forward and one backward vector everywhere.
struct ChainWindow {
  std::vector<std::vector<BZ_OuMotionVec>> arrays;
  void *mv[kBZ_OuNumWindowSlots] = {};
  ChainWindow(const TestParams &p, float fdx, float fdy, float bdx, float bdy) {
    const SInt32 slots = 4 * p.sett.numConstPix + 1;
    for (SInt32 s = 0; s < slots; ++s) {
      arrays.push_back(PairArray(p));
      for (size_t c = 0; c < arrays.back().size(); c += 2) {
        arrays.back()[c] = BZ_OuMotionVec{{}, fdx, fdy, 3.0f, false, false, false};
        arrays.back()[c + 1] = BZ_OuMotionVec{{}, bdx, bdy, 3.0f, false, false, false};
      }
    }
    for (SInt32 s = 0; s < slots; ++s) mv[s] = arrays[size_t(s)].data();
  }
  void Lose(SInt32 slot, SInt32 entry) {
    for (size_t c = size_t(entry); c < arrays[size_t(slot)].size(); c += 2)
      arrays[size_t(slot)][c].minDiff = std::numeric_limits<float>::infinity();
  }
};

TEST(MotionVectorChains, AlignedIndexesTable) {
  struct Case {
    const char *name;
    SInt32 k;
    float fdx, fdy, bdx, bdy;
    std::vector<std::pair<SInt32, SInt32>> lost;  // (slot, entry) arrays whose vectors are not found
    SInt32 minIn, maxIn;
    SInt32 x, y;  // picture position of the pixel
    SInt32 expMin, expMax;
    std::vector<std::pair<SInt32, SInt32>> expOffsets;  // per slot from expMin: (dx, dy) from the pixel
    bool chained;
  };
  const std::vector<Case> cases = {
      {"both ways", 1, 2, 0, -2, 1, {}, 0, 5, 20, 10, 1, 4, {{-2, 1}, {0, 0}, {2, 0}}, true},
      {"k 2 both ways", 2, 1, 1, -1, -1, {}, 0, 9, 20, 10, 2, 7, {{-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}}, true},
      {"backward lost, forward goes on", 1, 2, 0, -2, 0, {{1, 1}}, 0, 5, 20, 10, 2, 5, {{0, 0}, {2, 0}, {4, 0}}, true},
      {"forward lost at its second step", 2, 1, 0, -1, 0, {{5, 0}}, 0, 9, 20, 10, 1, 6,
       {{-3, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}}, true},
      {"both lost", 1, 2, 0, -2, 0, {{1, 1}, {2, 0}}, 0, 5, 20, 10, 2, 3, {{0, 0}}, false},
      // The next slot is unusable (a scene change after the centre): no forward step reaches it.
      {"usable slots end after the centre", 1, 2, 0, -2, 0, {}, 0, 3, 20, 10, 0, 3, {{-4, 0}, {-2, 0}, {0, 0}}, true},
      {"usable slots on neither side", 1, 2, 0, -2, 0, {}, 2, 3, 20, 10, 2, 3, {{0, 0}}, false},
      // Steps that would leave the picture end their direction.
      {"left edge", 1, -1, 0, -1, 0, {}, 0, 5, 0, 10, 2, 3, {{0, 0}}, false},
      {"right edge forward", 1, 3, 0, -3, 0, {}, 0, 5, 38, 10, 0, 3, {{-6, 0}, {-3, 0}, {0, 0}}, true},
      {"bottom edge", 1, 0, 10.6f, 0, -10.6f, {}, 0, 5, 20, 22, 0, 3, {{0, -22}, {0, -11}, {0, 0}}, true},
      {"top edge both ways", 1, 0, -10.6f, 0, -10.6f, {}, 0, 5, 20, 1, 2, 3, {{0, 0}}, false},
      // Positions round as (position + d + 0.5) truncated.
      {"half pixel", 1, 0.5f, -0.5f, -0.5f, 0.49f, {}, 0, 5, 20, 10, 1, 4, {{0, 0}, {0, 0}, {1, 0}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TestParams p(40, 24, c.k);
    ChainWindow w(p, c.fdx, c.fdy, c.bdx, c.bdy);
    for (const auto &l : c.lost) w.Lose(l.first, l.second);
    const Rect b = p.Bounds();
    const SInt32 index = (b.top + c.y) * p.params.width + b.left + c.x;
    SInt32 indexes[kBZ_OuNumWindowSlots], minIndex = -1, maxIndex = -1;
    BZ_GetAlignedPixelIndexes(&p.params, w.mv, c.minIn, c.maxIn, &minIndex, &maxIndex, index, indexes);
    EXPECT_EQ(minIndex, c.expMin);
    EXPECT_EQ(maxIndex, c.expMax);
    if (minIndex == c.expMin && maxIndex == c.expMax)
      for (SInt32 s = minIndex; s < maxIndex; ++s) {
        const auto &o = c.expOffsets[size_t(s - minIndex)];
        EXPECT_EQ(indexes[s], index + o.second * p.params.width + o.first) << "slot " << s;
      }
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 7);
    BZ_SetPixelInMvChain(&p.params, c.minIn, c.maxIn, w.mv, data.data(), index);
    EXPECT_EQ(data[size_t(index)], c.chained ? (7 | kBZ_OuInMvChainFlag) : 7);
  }
}

// The chains a pixel could follow with its own or a neighbouring cell's motion: which cells count, what the
// chains reach, and that cells of the same vectors give one chain. k = 1: mv[2] holds the forward vectors of
// the centre's pair, mv[1] the backward ones, mv[3] and mv[0] the pairs one frame further on.
TEST(MotionVectorChains, ChainsAroundAPixel) {
  const TestParams p(40, 24, 1);
  const SInt32 numH = BZ_MvNumVectors(40, 8);
  const Rect b = p.Bounds();
  const SInt32 x = 20, y = 10, index = (b.top + y) * p.params.width + b.left + x;
  const SInt32 col = (x - 2) / 4, row = (y - 2) / 4;
  auto set = [&](ChainWindow *w, SInt32 slot, SInt32 entry, SInt32 c, SInt32 r, float dx, float dy) {
    w->arrays[size_t(slot)][size_t(2 * (r * numH + c) + entry)] = BZ_OuMotionVec{{}, dx, dy, 3.0f, false, false, false};
  };
  struct Case {
    const char *name;
    std::function<void(ChainWindow *)> vectors;
    SInt32 minIn;
    // Per chain: the slots it reaches and the pixel's offset in the first and last of them.
    std::vector<std::array<SInt32, 6>> expected;  // minIndex, maxIndex, dx first, dy first, dx last, dy last
  };
  const std::vector<Case> cases = {
      {"one motion everywhere: one chain both ways", [](ChainWindow *) {}, 0, {{1, 4, -2, -1, 2, 1}}},
      {"an object's edge: the right-hand neighbours move the other way",
       [&](ChainWindow *w) {
         for (SInt32 s = 0; s < 4; ++s)
           for (SInt32 r = 0; r < 5; ++r) {
             set(w, s, 0, col + 1, r, -1, 0);
             set(w, s, 1, col + 1, r, 1, 0);
           }
       },
       0, {{1, 4, -2, -1, 2, 1}, {1, 4, 1, 0, -1, 0}}},
      {"jerky motion within 3 pixels still counts",
       [&](ChainWindow *w) {
         for (SInt32 s = 0; s < 4; ++s)
           for (SInt32 r = 0; r < 5; ++r)
             for (SInt32 c = 0; c < numH; ++c) set(w, s, 1, c, r, -4.5f, -2.5f);
       },
       0, {{1, 4, -4, -2, 2, 1}}},
      {"chance matches pointing the same way both ways count not",
       [&](ChainWindow *w) {
         for (SInt32 r = row - 1; r <= row + 1; ++r)
           for (SInt32 c = col - 1; c <= col + 1; ++c) {
             set(w, 2, 0, c, r, 6, 5);
             set(w, 1, 1, c, r, 6, 5);
           }
       },
       0, {}},
      {"a cut before the centre: forward alone, going on one frame further",
       [&](ChainWindow *w) { w->Lose(1, 1); w->Lose(0, 1); }, 2, {{2, 5, 2, 1, 4, 2}}},
      {"forward alone that does not go on counts not",
       [&](ChainWindow *w) {
         w->Lose(1, 1);
         for (SInt32 r = 0; r < 5; ++r)
           for (SInt32 c = 0; c < numH; ++c) set(w, 3, 0, c, r, -6, 0);
       },
       2, {}},
      {"nothing found", [](ChainWindow *w) { w->Lose(2, 0); w->Lose(1, 1); }, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChainWindow w(p, 2, 1, -2, -1);
    c.vectors(&w);
    BZ_MvChain chains[9];
    const SInt32 count = BZ_MvGetChainsAround(&p.params, w.mv, c.minIn, 5, index, chains, 9);
    ASSERT_EQ(count, SInt32(c.expected.size()));
    for (SInt32 i = 0; i < count; ++i) {
      const auto &e = c.expected[size_t(i)];
      const BZ_MvChain &chain = chains[i];
      EXPECT_EQ(chain.minIndex, e[0]) << "chain " << i;
      EXPECT_EQ(chain.maxIndex, e[1]) << "chain " << i;
      if (chain.minIndex != e[0] || chain.maxIndex != e[1]) continue;
      EXPECT_EQ(chain.indexes[2], index) << "chain " << i;
      const SInt32 first = e[0] == 2 ? 3 : e[0], last = e[1] - 1;
      EXPECT_EQ(chain.indexes[first], index + e[3] * p.params.width + e[2]) << "chain " << i;
      EXPECT_EQ(chain.indexes[last], index + e[5] * p.params.width + e[4]) << "chain " << i;
    }
  }
  // No room, or no vectors: no chain and nothing written.
  ChainWindow w(p, 2, 1, -2, -1);
  BZ_MvChain chain{};
  EXPECT_EQ(BZ_MvGetChainsAround(&p.params, w.mv, 0, 5, index, &chain, 0), 0);
  EXPECT_EQ(BZ_MvGetChainsAround(&p.params, nullptr, 0, 5, index, &chain, 1), 0);
}

// Every picture pixel of a frame whose width and height are multiples of 4 (so its last pixels lie past the
// vector grid) gets a chain, no padding pixel does, and the arrays are read only within their allocation.
TEST(MotionVectorChains, WholeFrameStaysInsideTheArrays) {
  for (const auto &size : {std::pair<SInt32, SInt32>{40, 24}, {37, 29}}) {
    const TestParams p(size.first, size.second, 2);
    ChainWindow w(p, 0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
    BZ_SetInMvChain(&p.params, 0, 9, w.mv, data.data());
    const Rect b = p.Bounds();
    for (SInt32 y = 0; y < p.params.height; ++y)
      for (SInt32 x = 0; x < p.params.width; ++x) {
        const bool inPicture = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        ASSERT_EQ(data[size_t(y * p.params.width + x)], inPicture ? kBZ_OuInMvChainFlag : 0)
            << "pixel (" << x << ", " << y << ")";
      }
  }
}

// The whole-frame marking walks every pixel with whole-pixel steps made once per cell; it must mark exactly
// the pixels that the pixel-by-pixel walk marks, whatever the vectors: half-pixel values and their float
// neighbours (where rounding decides), negative ones, vectors not found, steps far out of the picture, missing
// arrays, usable ranges cut on either side, interlaced pictures and every k.
TEST(MotionVectorChains, WholeFrameMarksWhatEachPixelWalkMarks) {
  struct Case {
    const char *name;
    SInt32 w, h, k;
    Boolean interlaced;
    SInt32 minIn, maxIn;  // in slots of the window, clamped to it
    SInt32 noArraySlot;   // a slot without a pair array, or -1
  };
  const std::vector<Case> cases = {
      {"k 1", 40, 24, 1, false, 0, 5, -1},          {"k 2", 67, 45, 2, false, 0, 9, -1},
      {"k 3", 52, 36, 3, false, 0, 13, -1},         {"interlaced", 48, 40, 2, true, 0, 9, -1},
      {"cut before", 48, 32, 2, false, 3, 9, -1},   {"cut after", 48, 32, 2, false, 0, 6, -1},
      {"one array missing", 48, 32, 2, false, 0, 9, 5},
      {"range past the window", 33, 21, 1, false, -3, 20, -1},
  };
  std::mt19937 random(11);
  const float picks[] = {0.5f, -0.5f, 1.5f, -1.5f, 2.5f, 0.0f, 3.0f, -7.0f, 15.5f,
                         std::nextafter(0.5f, 0.0f), std::nextafter(-0.5f, 0.0f), std::nextafter(1.5f, 2.0f),
                         std::nextafter(-2.5f, -3.0f), 40000.0f, -1e9f};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestParams p(c.w, c.h, c.k);
    p.params.interlaced = c.interlaced;
    if (c.interlaced) p.params.height += 16;
    ChainWindow win(p, 0, 0, 0, 0);
    // Rounds 3 and 4 are mostly still pictures, where neighbouring pixels take the same steps.
    const float still[] = {0.0f, 0.0f, 0.0f, 0.3f, -0.4f, 1.0f, 4.0f};
    for (SInt32 round = 0; round < 5; ++round) {
      for (auto &array : win.arrays)
        for (BZ_OuMotionVec &vec : array) {
          const UInt32 r = random() % 100;
          if (round >= 3) {
            vec.dx = still[random() % std::size(still)];
            vec.dy = r < 80 ? 0.0f : still[random() % std::size(still)];
          } else if (r < 40) {
            vec.dx = picks[random() % std::size(picks)];
            vec.dy = picks[random() % std::size(picks)];
          } else {
            vec.dx = float(SInt32(random() % 2001) - 1000) / 160.0f;
            vec.dy = float(SInt32(random() % 2001) - 1000) / 160.0f;
          }
          vec.minDiff = r % 9 == 0 ? std::numeric_limits<float>::infinity() : float(random() % 100);
        }
      void *mv[kBZ_OuNumWindowSlots] = {};
      std::copy(std::begin(win.mv), std::end(win.mv), mv);
      if (c.noArraySlot >= 0) mv[c.noArraySlot] = nullptr;
      const size_t pixels = size_t(p.params.width) * size_t(p.params.height);
      std::vector<UInt16> whole(pixels, 5), each(pixels, 5);
      BZ_SetInMvChain(&p.params, c.minIn, c.maxIn, mv, whole.data());
      for (size_t i = 0; i < pixels; ++i)
        BZ_SetPixelInMvChain(&p.params, c.minIn, c.maxIn, mv, each.data(), SInt32(i));
      const Rect b = p.Bounds();
      size_t marked = 0;
      for (size_t i = 0; i < pixels; ++i) {
        const SInt32 x = SInt32(i) % p.params.width, y = SInt32(i) / p.params.width;
        const bool inPicture = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        const UInt16 expected = inPicture ? each[i] : UInt16(5);
        ASSERT_EQ(whole[i], expected) << "round " << round << ", pixel (" << x << ", " << y << ")";
        marked += (whole[i] & kBZ_OuInMvChainFlag) != 0;
      }
      // The same with the window's steps made once and in use, for the marking and for single pixels; steps
      // of another window in use change nothing.
      BZ_MvChainSteps steps{};
      ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, mv, &steps), noErr);
      ChainWindow other(p, 1.0f, 0.0f, -1.0f, 0.0f);
      BZ_MvChainSteps otherSteps{};
      ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, other.mv, &otherSteps), noErr);
      // The same window's steps taken from each pair's own, as the stage makes them once per pair; some pairs
      // left for the set to make.
      std::vector<std::vector<SInt16>> pairTables(kBZ_OuNumWindowSlots);
      const SInt16 *pairSteps[kBZ_OuNumWindowSlots] = {};
      for (SInt32 b = 0; b < 4 * c.k; ++b) {
        if (mv[b] == nullptr || b % 3 == 1) continue;
        pairTables[size_t(b)].assign(BZ_MvPairStepsSize(p.params.inWidth, p.params.inHeight) / sizeof(SInt16), 0);
        BZ_MvMakePairSteps(&p.params, mv[b], pairTables[size_t(b)].data());
        pairSteps[b] = pairTables[size_t(b)].data();
      }
      BZ_MvChainSteps fromPairs{};
      ASSERT_EQ(BZ_MvMakeChainStepsFromPairs(&p.params, mv, pairSteps, &fromPairs), noErr);
      for (const BZ_MvChainSteps *use : {&steps, &otherSteps, &fromPairs}) {
        EXPECT_EQ(BZ_MvChainStepsInUse(&p.params, mv), false);
        EXPECT_EQ(BZ_MvUseChainSteps(use), nullptr);
        EXPECT_EQ(BZ_MvChainStepsInUse(&p.params, mv), use != &otherSteps);
        std::vector<UInt16> withSteps(pixels, 5);
        BZ_SetInMvChain(&p.params, c.minIn, c.maxIn, mv, withSteps.data());
        EXPECT_EQ(withSteps, whole) << "round " << round;
        for (size_t i = 0; i < pixels; i += 7) {
          SInt32 fast[kBZ_OuNumWindowSlots] = {}, plain[kBZ_OuNumWindowSlots] = {};
          SInt32 fastMin = -1, fastMax = -1, plainMin = -1, plainMax = -1;
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &fastMin, &fastMax, SInt32(i), fast);
          const BZ_MvChainSteps *was = BZ_MvUseChainSteps(nullptr);
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &plainMin, &plainMax, SInt32(i), plain);
          BZ_MvUseChainSteps(was);
          ASSERT_EQ(fastMin, plainMin) << "pixel " << i;
          ASSERT_EQ(fastMax, plainMax) << "pixel " << i;
          for (SInt32 slot = plainMin; slot < plainMax; ++slot) ASSERT_EQ(fast[slot], plain[slot]) << "pixel " << i;
        }
        // Pixels asked for one after another, some skipped, as the replacement asks for a speck's: each walk
        // stands alone.
        BZ_MvUseChainSteps(nullptr);
        struct Walk {
          SInt32 min = -1, max = -1, indexes[kBZ_OuNumWindowSlots] = {};
        };
        std::vector<Walk> plainWalks(pixels);
        for (size_t i = 0; i < pixels; ++i)
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &plainWalks[i].min, &plainWalks[i].max,
                                    SInt32(i), plainWalks[i].indexes);
        BZ_MvUseChainSteps(use);
        for (size_t i = 0; i < pixels; i += 1 + (i % 5 == 0)) {
          Walk fast;
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &fast.min, &fast.max, SInt32(i), fast.indexes);
          ASSERT_EQ(fast.min, plainWalks[i].min) << "pixel " << i << " in order";
          ASSERT_EQ(fast.max, plainWalks[i].max) << "pixel " << i << " in order";
          for (SInt32 slot = fast.min; slot < fast.max; ++slot)
            ASSERT_EQ(fast.indexes[slot], plainWalks[i].indexes[slot]) << "pixel " << i << " in order";
        }
        // Whole rows at once, from any column, as the detector follows them (with the steps given, not in use
        // on the thread): each pixel's slots as its own walk's, and the luminance range of the frames there
        // (one slot without a frame).
        std::vector<std::vector<UInt8>> frames(kBZ_OuNumWindowSlots, std::vector<UInt8>(2 * pixels));
        UInt8 *frameOf[kBZ_OuNumWindowSlots] = {};
        for (SInt32 slot = 0; slot <= 4 * c.k; ++slot) {
          for (UInt8 &byte : frames[size_t(slot)]) byte = UInt8(random());
          if (slot != 1) frameOf[slot] = frames[size_t(slot)].data();
        }
        BZ_MvUseChainSteps(nullptr);
        const SInt32 width = p.params.width;
        const size_t rowSize = static_cast<size_t>(width);
        std::vector<UInt8> lo(rowSize), hi(rowSize), lowest(rowSize), highest(rowSize);
        for (SInt32 y = 0; use != &otherSteps && y < p.params.height; ++y) {
          const SInt32 first = y % 3;
          BZ_MvGetRowRanges(use, width, c.minIn, c.maxIn, frameOf, y, first, width, lo.data(), hi.data(),
                            lowest.data(), highest.data());
          for (SInt32 x = first; x < width; ++x) {
            const size_t i = size_t(y * width + x), at = size_t(x - first);
            const Walk &plain = plainWalks[i];
            ASSERT_EQ(lo[at], plain.min) << "pixel " << i << " in its row";
            ASSERT_EQ(hi[at], plain.max) << "pixel " << i << " in its row";
            UInt8 small = 255, large = 0;
            for (SInt32 slot = plain.min; slot < plain.max; ++slot)
              if (slot != 2 * c.k && frameOf[slot] != nullptr) {
                small = std::min(small, frameOf[slot][2 * size_t(plain.indexes[slot]) + 1]);
                large = std::max(large, frameOf[slot][2 * size_t(plain.indexes[slot]) + 1]);
              }
            ASSERT_EQ(lowest[at], small) << "pixel " << i << " in its row";
            ASSERT_EQ(highest[at], large) << "pixel " << i << " in its row";
          }
        }
        BZ_MvUseChainSteps(nullptr);
      }
      BZ_MvDisposeChainSteps(&steps);
      BZ_MvDisposeChainSteps(&otherSteps);
      BZ_MvDisposeChainSteps(&fromPairs);
      // Some pixels chained and some not, or the case shows nothing.
      if (c.minIn <= 0 && c.maxIn >= 4 * c.k + 1 && c.noArraySlot < 0) {
        EXPECT_GT(marked, 0u) << "round " << round;
        EXPECT_LT(marked, size_t(c.w) * size_t(c.h)) << "round " << round;
      }
    }
  }
}

// ---- Temporal replacement along the vectors ----

// A picture panning by 4 pixels a frame with a speck in the centre frame: with the window's vectors the speck
// is filled from where the pan carries it, whether or not its pixels are flagged as chained, and so gets the
// picture back; without vectors it takes the same place in the neighbours, which shows other detail.
TEST(MotionVectorReplacement, ChainedSpeckPixelsFollowThePan) {
  const SInt32 k = 1, w = 96, h = 64;
  const TestParams p(w, h, k);
  std::vector<std::unique_ptr<PaddedFrame>> frames;
  for (SInt32 s = 0; s < 5; ++s) {
    frames.push_back(std::make_unique<PaddedFrame>(w, h));
    FillTexture(frames.back().get(), 4.0 * s, 0);
  }
  PaddedFrame clean(w, h);
  clean.CopyFrom(*frames[2]);
  frames[2]->FillRect(40, 30, 44, 33, 128, 250);  // the speck
  ChainWindow vectors(p, 4.0f, 0.0f, -4.0f, 0.0f);
  void *const *mv = vectors.mv;
  UInt8 *window[kBZ_OuNumWindowSlots] = {};
  for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();

  const Rect b = p.Bounds();
  std::vector<SInt32> pixels;
  for (SInt32 y = 30; y < 33; ++y)
    for (SInt32 x = 40; x < 44; ++x) pixels.push_back((b.top + y) * p.params.width + b.left + x);
  BZ_OuSpeck speck{};
  speck.rgn.pixels = pixels.data();
  speck.rgn.numPixels = SInt32(pixels.size());
  SInt32 av[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
  BZ_SetInMvChain(&p.params, 0, 5, mv, data.data());
  for (SInt32 px : pixels) ASSERT_NE(data[size_t(px)] & kBZ_OuInMvChainFlag, 0);

  auto worstError = [&](const UInt16 *flags, void *const *vecs) {
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), flags, vecs, &speck);
    int worst = 0;
    for (SInt32 px : pixels)
      for (int byte = 0; byte < 2; ++byte)
        worst = std::max(worst, std::abs(int(out[size_t(2 * px + byte)]) - int(clean.data()[2 * px + byte])));
    return worst;
  };
  EXPECT_EQ(worstError(data.data(), mv), 0) << "along the vectors";
  EXPECT_EQ(worstError(nullptr, mv), 0) << "along the vectors, no pixel flagged";
  EXPECT_GT(worstError(nullptr, nullptr), 4) << "same place";
  // A scene change after the centre: the speck comes from the previous frame alone.
  av[2] = 31;
  EXPECT_EQ(worstError(data.data(), mv), 0) << "previous frame only";
  EXPECT_GT(worstError(nullptr, nullptr), 10) << "previous frame only, same place";
}

// Dust on coloured content panning by odd and even amounts, with the window's vectors found by the search on
// the dusty frames (the dust spoils the vectors of its own blocks, so its pixels' chains break): the dust is
// filled from where its surroundings went in each neighbour, luma and each chroma component of its own kind,
// close to the clean picture; vertical moves too. A neighbour that shows other content around the speck (a
// scene change the scene values miss) gives way to the one that matches.
TEST(MotionVectorReplacement, DustOnAPanIsFilledFromWhereItsSurroundingsWent) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 k = 1, w = 112, h = 96;
  const TestParams p(w, h, k);
  const Rect b = p.Bounds();
  struct Pan {
    SInt32 dx, dy;
    bool otherNext;  // the next frame shows another picture
  };
  for (const Pan pan : {Pan{3, 0, false}, Pan{-5, 0, false}, Pan{2, 0, false}, Pan{0, 3, false},
                        Pan{3, -1, false}, Pan{7, 0, false}, Pan{3, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "pan (" << pan.dx << ", " << pan.dy << ")"
                                      << (pan.otherNext ? ", other next frame" : ""));
    std::vector<std::unique_ptr<PaddedFrame>> frames;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillColouredTexture(frames.back().get(), pan.dx * s, pan.dy * s);
    }
    if (pan.otherNext) {
      FillTexture(frames[3].get(), 0, 0);
      FillTexture(frames[4].get(), 0, 0);
    }
    PaddedFrame clean(w, h);
    clean.CopyFrom(*frames[2]);
    // A bright blob of 7 x 6 pixels, as dust is.
    std::vector<SInt32> pixels;
    for (SInt32 y = 40; y < 46; ++y)
      for (SInt32 x = 50; x < 57; ++x) {
        frames[2]->Luma(x, y) = 250;
        pixels.push_back((b.top + y) * p.params.width + b.left + x);
      }
    UInt8 *window[kBZ_OuNumWindowSlots] = {};
    for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();
    std::vector<std::vector<BZ_OuMotionVec>> pairs;
    std::vector<BZ_OuMotionVec> scratch = ScratchArray(p);
    void *mv[kBZ_OuNumWindowSlots] = {};
    for (SInt32 s = 0; s < 4; ++s) {
      pairs.push_back(PairArray(p));
      BZ_MvFindPairVectors(&p.params, coeffs, window[s], window[s + 1], pairs.back().data(), scratch.data());
    }
    for (SInt32 s = 0; s < 4; ++s) mv[s] = pairs[size_t(s)].data();
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
    BZ_SetInMvChain(&p.params, 0, 5, mv, data.data());
    BZ_OuSpeck speck{};
    speck.rgn.pixels = pixels.data();
    speck.rgn.numPixels = SInt32(pixels.size());
    SInt32 av[kBZ_OuNumWindowSlots] = {};
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), data.data(), mv, &speck);
    int worstLuma = 0, worstChroma = 0;
    for (SInt32 px : pixels) {
      worstChroma = std::max(worstChroma, std::abs(int(out[size_t(2 * px)]) - int(clean.data()[2 * px])));
      worstLuma = std::max(worstLuma, std::abs(int(out[size_t(2 * px + 1)]) - int(clean.data()[2 * px + 1])));
    }
    EXPECT_LE(worstLuma, 8);
    EXPECT_LE(worstChroma, 6);
  }
}

}  // namespace
