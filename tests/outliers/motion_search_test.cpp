// The motion search: surface coefficients and the sub-pixel fit, one block's vector over the scales, and the
// block search of a frame pair on shifted pictures, however its rows are split.
#include "outliers/motion_search.h"

#include "engine/runtime/project_types.h"
#include "outliers/motion_block_diff.h"
#include "outliers/motion_test_support.h"
#include "outliers/motion_vectors.h"
#include "outliers/row_splits.h"
#include "platform/core/processor_tier.h"
#include "support/kernel_check.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using bz_test::BaseCoeffs;
using bz_test::FillColouredTexture;
using bz_test::FillTexture;
using bz_test::PaddedFrame;
using bz_test::PairArray;
using bz_test::ScratchArray;
using bz_test::TestParams;

// Keeps gBZ.procInfo.hasSSE3 as it was.
class ProcessorFlag {
 public:
  explicit ProcessorFlag(Boolean hasSSE3) : saved_(gBZ.procInfo.hasSSE3) { gBZ.procInfo.hasSSE3 = hasSSE3; }
  ~ProcessorFlag() { gBZ.procInfo.hasSSE3 = saved_; }

 private:
  Boolean saved_;
};

// Luma rising by 2 a pixel to the right, chroma by 2 a pixel downwards, content moved by (sx, sy): the block
// difference is then an exact quadratic of the displacement with its minimum at the move.
void FillRamps(PaddedFrame *f, double sx, double sy) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, 20 + 2 * (x - sx)))));
      f->Chroma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, 20 + 2 * (y - sy)))));
    }
}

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
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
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

// Surfaces made several grids at a time are bit for bit those made one grid at a time, on every tier and for
// every count (the tiers take two or four grids together and the rest one by one), and nothing is written
// past the last grid's coefficients.
TEST(MotionVectorFit, SurfacesOfGridsEqualOneGridAtATime) {
  BZ_KERNEL_SEED_TRACE();
  const bool avx2 = PL_GetMachineTier() == kPL_AVX2Tier;
  const float (*coeffs)[6] = BaseCoeffs();
  std::mt19937 rng(bz_test::TestSeed());
  constexpr SInt32 kMaxGrids = 11;
  std::vector<SInt32> samples(size_t(kMaxGrids) * 25);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = i < 25 ? 0 : SInt32(rng() % UInt32(i % 3 == 0 ? 800001 : 20001));
  float one[kMaxGrids][6];
  for (SInt32 k = 0; k < kMaxGrids; ++k) BZ_MvSurfaceCoeffs(coeffs, samples.data() + 25 * k, one[k]);
  using Tier = void (*)(const float (*)[6], SInt32, const SInt32 *, float *);
  const std::pair<const char *, Tier> tiers[] = {{"scalar", BZ_MvSurfaceCoeffsOfGrids},
                                                 {"SSE", BZ_MvSurfaceCoeffsOfGridsAcc},
                                                 {"AVX2", avx2 ? BZ_MvSurfaceCoeffsOfGridsAvx2 : nullptr}};
  for (const auto &[name, tier] : tiers) {
    if (tier == nullptr) continue;
    for (SInt32 count = 0; count <= kMaxGrids - 1; ++count) {
      std::vector<float> c(size_t(kMaxGrids) * 6, -7.0f);
      tier(coeffs, count, samples.data(), c.data());
      for (SInt32 k = 0; k < kMaxGrids; ++k)
        for (SInt32 j = 0; j < 6; ++j) {
          const float got = c[size_t(6 * k + j)], want = k < count ? one[k][j] : -7.0f;
          ASSERT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
              << name << ", " << count << " grids: grid " << k << ", c" << j << " is " << got << ", not " << want;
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

// Uniform grain of +-strength levels on luma and chroma: at 9 a match costs about 100 a pixel.
void AddGrain(PaddedFrame *f, unsigned seed, int strength = 9) {
  std::mt19937 random(seed);
  const unsigned span = unsigned(2 * strength + 1);
  auto grain = [&](uint8_t &b) { b = uint8_t(std::clamp(int(b) + int(random() % span) - strength, 0, 255)); };
  for (int32_t y = 0; y < f->inHeight(); ++y)
    for (int32_t x = 0; x < f->inWidth(); ++x) {
      grain(f->Luma(x, y));
      grain(f->Chroma(x, y));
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

// The stage spreads a pair's block search over its workers by rows: any split, run in any order and on
// several threads at once, gives the vectors of the search in one piece. The pan has odd offsets over
// coloured detail, and a patch of other content in the second frame leaves vectors for the lost-vector
// sweeps, which read neighbours across band edges. Under grain most vectors are lost to the search, and the
// lost vectors' seeds, many then, are searched and refined on several threads too. Fine texture moved far
// loses most vectors to the search: the seeds find them and the sweeps carry them from row to row, each visit
// reading what the one before it in its sweep left, so rows swept at once wait on each other cell by cell;
// a band of other content keeps some lost. Besides the stage's splits, a thread for every row, started last
// row first.
TEST(MotionVectorSearch, RowsSplitAnyWayGiveTheSameVectors) {
  const float (*coeffs)[6] = BaseCoeffs();
  struct Scene {
    const char *name;
    SInt32 w, h;
    bool fine, grainy;
    SInt32 sx, sy;
    Rect patch;  // of other content in the second frame
  };
  const Scene scenes[] = {
      {"coloured pan", 160, 120, false, false, 3, -1, Rect{30, 60, 70, 110}},
      {"coloured pan under grain", 160, 120, false, true, 3, -1, Rect{30, 60, 70, 110}},
      {"fine texture moved far", 200, 136, true, false, 9, -6, Rect{50, 0, 80, 200}},
  };
  using Rows = void (*)(const void *, SInt32, SInt32);
  std::vector<bz_test::RowSplit> splits = bz_test::RowSplits();
  splits.push_back({"a thread for every row, the last started first",
                    {nullptr, [](void *, SInt32 numRows, Rows rows, const void *job) {
                       std::vector<std::thread> threads;
                       for (SInt32 r = numRows - 1; r >= 0; --r) threads.emplace_back([=] { rows(job, r, r + 1); });
                       for (std::thread &t : threads) t.join();
                     }}});
  for (const Scene &scene : scenes) {
    SCOPED_TRACE(scene.name);
    const SInt32 w = scene.w, h = scene.h;
    const TestParams p(w, h, 1);
    PaddedFrame f0(w, h), f1(w, h), other(w, h);
    if (scene.fine) {
      FillFineTexture(&f0, 0, 0);
      FillFineTexture(&f1, scene.sx, scene.sy);
    } else {
      FillColouredTexture(&f0, 0, 0);
      FillColouredTexture(&f1, scene.sx, scene.sy);
    }
    FillTexture(&other, 0, 0);
    for (SInt32 y = scene.patch.top; y < scene.patch.bottom; ++y)
      for (SInt32 x = scene.patch.left; x < scene.patch.right; ++x) f1.Luma(x, y) = other.Luma(x, y);
    if (scene.grainy) {
      AddGrain(&f0, 3);
      AddGrain(&f1, 4);
    }
    std::vector<BZ_OuMotionVec> whole = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), whole.data(), scratch.data());
    const SInt32 entries = 2 * BZ_MvNumVectors(w, 8) * BZ_MvNumVectors(h, 8);
    SInt32 lost = 0;
    for (SInt32 e = 0; e < entries; ++e) lost += whole[size_t(e)].minDiff >= kBZ_MvMaxFoundDiff;
    EXPECT_GT(lost, scene.grainy ? entries / 4 : 0) << "the patch, and grain, should leave vectors not found";
    if (scene.fine) {
      EXPECT_LT(lost, entries * 3 / 4) << "the sweeps should carry the seeds' motion over the picture";
    }

    for (const bz_test::RowSplit &split : splits) {
      SCOPED_TRACE(split.name);
      std::vector<BZ_OuMotionVec> banded = PairArray(p), bandScratch = ScratchArray(p);
      BZ_MvFindPairVectorsInRows(&p.params, coeffs, f0.data(), f1.data(), banded.data(), bandScratch.data(),
                                 &split.runner);
      ExpectSameVectors(banded, whole, entries);
    }
  }
}

// The search sums grids for a whole row of blocks at once: where no block has a close match to guide its
// neighbours (grain on both frames), every vector it finds is the one BZ_FindMotionVector finds for that
// block alone (its first grid is centred on no motion whatever the guess), at picture sizes whose last row
// and column of blocks are pushed back to the edge, whose blocks' copies reach past every edge, on both
// tiers. An odd pan over a texture of luma and chroma has most second grids centred on no motion, as natural
// pans do; ramps, whose block difference is a quadratic of the motion, centre them on the pan itself, so
// that their copies straddle the picture's edges.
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
              // A vector the block search lost, or matched poorly, may be found again afterwards, by a better
              // match.
              if (alone.minDiff >= kBZ_MvPoorMatchDiff && got.minDiff < alone.minDiff) {
                ++refound;
                continue;
              }
              ExpectSameVectors({got}, {alone}, 1);
              ++compared;
            }
        EXPECT_GT(compared, numH * numV / 2) << refound << " found again";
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

// Fine detail moved by parts of a pixel, as pans move it: a block matches no whole offset closely, so its
// vector is found between the offsets (to a sixteenth), and its difference measured there; a block that a whole
// offset matches exactly keeps that offset. Texture of periods of 5 to 12 pixels, moved by halves and quarters,
// along one axis or both: between four whole offsets on diagonal detail every grid of the search misses the
// match, and the blocks that lose it take the motion of the neighbours that found it.
TEST(MotionVectorSearch, FineDetailBetweenPixelsIsFoundThere) {
  const float (*coeffs)[6] = BaseCoeffs();
  const TestParams p(112, 96, 1);
  const SInt32 numH = BZ_MvNumVectors(112, 8), numV = BZ_MvNumVectors(96, 8);
  struct Shift {
    double sx, sy;
  };
  for (const Shift s : {Shift{2.5, 0}, Shift{-1.5, 0.5}, Shift{3.25, -2.0}, Shift{3, 1}, Shift{0.5, 1.5},
                        Shift{0.5, 2.5}, Shift{-2.5, -0.5}, Shift{1.5, 1.5}}) {
    SCOPED_TRACE(::testing::Message() << "shift (" << s.sx << ", " << s.sy << ")");
    PaddedFrame f0(112, 96), f1(112, 96);
    FillTexture(&f0, 0, 0, 1.0, 2.5);
    FillTexture(&f1, s.sx, s.sy, 1.0, 2.5);
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    int checked = 0, off = 0;
    for (SInt32 i = 4; i < numV - 4; ++i)
      for (SInt32 j = 4; j < numH - 4; ++j) {
        const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))], &bwd = pair[size_t(2 * (i * numH + j) + 1)];
        const auto near = [](const BZ_OuMotionVec &v, double x, double y) {
          return v.minDiff < kBZ_MvMaxFoundDiff && std::abs(v.dx - x) <= 0.2 && std::abs(v.dy - y) <= 0.2;
        };
        off += (near(fwd, s.sx, s.sy) ? 0 : 1) + (near(bwd, -s.sx, -s.sy) ? 0 : 1);
        checked += 2;
        if (s.sx == 3 && s.sy == 1) {
          EXPECT_EQ(fwd.dx, 3.0f) << "cell (" << j << ", " << i << ")";
          EXPECT_EQ(fwd.dy, 1.0f) << "cell (" << j << ", " << i << ")";
        }
      }
    EXPECT_LE(off, checked / 20) << off << " of " << checked;
    EXPECT_GT(checked, 300);
  }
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

// Under grain that leaves no match close, the forward search still follows the backward vectors where they
// tell the motion, and still stops following them where the motion changes: two halves of a texture move
// apart, and the blocks inside either half, with their copies, are found within a pixel of its motion in
// both directions, beside the boundary too.
TEST(MotionVectorSearch, UnderGrainGuidesStopWhereTheMotionChanges) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 w = 192, h = 128;
  const TestParams p(w, h, 1);
  const SInt32 numH = BZ_MvNumVectors(w, 8), numV = BZ_MvNumVectors(h, 8);
  constexpr int kSplit = 100;
  struct Motions {
    double lx, ly, rx, ry;
  };
  for (const Motions m : {Motions{3, 1, -4, 2}, Motions{0, 0, 6, -3}, Motions{-5, 0, -5, 4}}) {
    SCOPED_TRACE(::testing::Message() << "left (" << m.lx << ", " << m.ly << "), right (" << m.rx << ", " << m.ry
                                      << ")");
    PaddedFrame f0(w, h), left(w, h), right(w, h), f1(w, h);
    FillTexture(&f0, 0, 0, 1.0, 1.0);
    FillTexture(&left, m.lx, m.ly, 1.0, 1.0);
    FillTexture(&right, m.rx, m.ry, 1.0, 1.0);
    for (int32_t y = -8; y < h + 8; ++y)
      for (int32_t x = -8; x < w + 8; ++x) {
        PaddedFrame &from = x < kSplit ? left : right;
        f1.Luma(x, y) = from.Luma(x, y);
        f1.Chroma(x, y) = from.Chroma(x, y);
      }
    AddGrain(&f0, 5, 15);
    AddGrain(&f1, 6, 15);
    std::vector<BZ_OuMotionVec> pair = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), pair.data(), scratch.data());
    int checked = 0, offForward = 0, offBackward = 0, close = 0;
    for (SInt32 i = 3; i < numV - 3; ++i)
      for (SInt32 j = 3; j < numH - 3; ++j) {
        const int x0 = 4 * j;
        const double sx = x0 < kSplit ? m.lx : m.rx, sy = x0 < kSplit ? m.ly : m.ry;
        const auto inHalf = [&](double at) { return x0 < kSplit ? at + 8 <= kSplit : at >= kSplit; };
        if (!inHalf(x0) || !inHalf(x0 + sx)) continue;
        const BZ_OuMotionVec &fwd = pair[size_t(2 * (i * numH + j))], &bwd = pair[size_t(2 * (i * numH + j) + 1)];
        const auto near = [](const BZ_OuMotionVec &v, double x, double y) {
          return std::abs(v.dx - x) <= 1.0 && std::abs(v.dy - y) <= 1.0;
        };
        offForward += near(fwd, sx, sy) ? 0 : 1;
        offBackward += near(bwd, -sx, -sy) ? 0 : 1;
        close += fwd.minDiff < kBZ_MvMaxFoundDiff;
        ++checked;
      }
    EXPECT_GT(checked, 300);
    EXPECT_LT(close, checked / 10) << "the grain should leave no match close";
    EXPECT_LE(offBackward, checked / 20);
    EXPECT_LE(offForward, checked / 20);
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

}  // namespace
