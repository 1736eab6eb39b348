// Settling a pair's vectors after the search: lost vectors reviewed and matched again.
#include "outliers/motion_rematch.h"

#include "outliers/motion_cells.h"
#include "outliers/motion_search.h"
#include "outliers/motion_test_support.h"
#include "outliers/motion_vectors.h"
#include "outliers/row_splits.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using bz_test::BaseCoeffs;
using bz_test::FillColouredTexture;
using bz_test::FillTexture;
using bz_test::PaddedFrame;
using bz_test::PairArray;
using bz_test::ScratchArray;
using bz_test::TestParams;

// ---- The pair's typical difference ----

// The median by bits must be the value std::nth_element finds, whatever the values: ties, zeros, a single
// value, both signs of zero, values one bit apart, and vectors marked not found (+infinity) left out.
TEST(MotionVectorReview, TypicalDiffIsTheMedianOfTheFoundVectors) {
  std::mt19937 rng(85);
  auto reference = [](std::vector<float> values) {
    values.erase(std::remove_if(values.begin(), values.end(), [](float f) { return !std::isfinite(f); }),
                 values.end());
    if (values.empty()) return 0.0f;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> cases = {
      {}, {inf, inf}, {7.5f}, {3.0f, 1.0f}, {0.0f, -0.0f, 0.0f}, {2.0f, 2.0f, 2.0f, inf, 1.0f},
      {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(1.0f, 0.0f), 1.0f}, {-4.0f, 3.0f, -1.0f, 0.0f}};
  std::uniform_real_distribution<float> wide(0.0f, 5000.0f);
  std::uniform_int_distribution<int> few(0, 40);
  for (size_t n : {101u, 5000u, 51480u}) {
    std::vector<float> spread(n), ties(n);
    for (size_t i = 0; i < n; ++i) {
      spread[i] = i % 97 == 0 ? inf : wide(rng);
      ties[i] = float(few(rng)) * 0.5f;  // most values shared by many vectors, as whole-pixel pans leave them
    }
    cases.push_back(spread);
    cases.push_back(ties);
  }
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    std::vector<BZ_OuMotionVec> vectors(cases[c].size());
    for (size_t i = 0; i < vectors.size(); ++i) vectors[i].minDiff = cases[c][i];
    EXPECT_EQ(mv_detail::TypicalDiff(vectors.data(), vectors.size(), 1), reference(cases[c]));
    // Every second vector, as one direction of a pair's array.
    std::vector<float> even;
    for (size_t i = 0; i < cases[c].size(); i += 2) even.push_back(cases[c][i]);
    EXPECT_EQ(mv_detail::TypicalDiff(vectors.data(), (vectors.size() + 1) / 2, 2), reference(even));
    // The pass over every vector spread over threads, its parts in any order.
    for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
      SCOPED_TRACE(split.name);
      EXPECT_EQ(mv_detail::TypicalDiff(vectors.data(), vectors.size(), 1, &split.runner), reference(cases[c]));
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

// A coloured texture and, in the second frame, the same moved by (dx, dy) (or another picture), with a
// bright blob 11 pixels across and a dark one 7 across; grain of +-12 levels on luma when asked.
void MakeSpeckedPair(PaddedFrame *f0, PaddedFrame *f1, SInt32 dx, SInt32 dy, bool grain, bool otherPicture) {
  const SInt32 w = f0->inWidth(), h = f0->inHeight();
  FillColouredTexture(f0, 0, 0);
  if (otherPicture)
    FillTexture(f1, 0, 0, 1.0, 2.0);
  else
    FillColouredTexture(f1, dx, dy);
  std::mt19937 random(7);
  if (grain)
    for (PaddedFrame *f : {f0, f1})
      for (SInt32 y = -8; y < h + 8; ++y)
        for (SInt32 x = -8; x < w + 8; ++x)
          f->Luma(x, y) = UInt8(std::clamp(int(f->Luma(x, y)) + int(random() % 25) - 12, 0, 255));
  for (SInt32 y = 0; y < h; ++y)
    for (SInt32 x = 0; x < w; ++x) {
      if (std::hypot(x - 40.5, y - 50.5) < 5.5) f1->Luma(x, y) = 250;
      if (std::hypot(x - 76.5, y - 30.5) < 3.5) f1->Luma(x, y) = 5;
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
    MakeSpeckedPair(&f0, &f1, c.dx, c.dy, c.grain, c.otherPicture);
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
        // Within a pixel and a quarter under grain: the search's own sub-pixel vectors of blocks the speck
        // spoils stray that far.
        const float tolerance = c.grain ? 1.25f : 0.5f;
        EXPECT_NEAR(pair[e].dx, sign * float(c.dx), tolerance) << "entry " << e;
        EXPECT_NEAR(pair[e].dy, sign * float(c.dy), tolerance) << "entry " << e;
      }
    EXPECT_GT(lost.size(), 4u) << "the specks spoil blocks around them";
    EXPECT_EQ(pair[at(4, 4, 0)].minDiff, inf) << "marked not found";
  }
}

// Under grain no block matches below the found level, not even at its true motion: the vectors the search lost
// take the motion their surroundings found once the grain is taken off (it raises every block's difference
// alike), not no motion, which matches soft picture about as well. Where fewer than three of the surroundings
// agree on a motion, or the two frames show different pictures (a difference far beyond any grain), nothing
// is tried but no motion.
TEST(MotionVectorRematch, UnderGrainLostVectorsTakeTheSurroundingsMotion) {
  const SInt32 w = 112, h = 96;
  const TestParams p(w, h, 1);
  const SInt32 numH = BZ_MvNumVectors(w, 8), numV = BZ_MvNumVectors(h, 8);
  auto at = [&](SInt32 row, SInt32 col, SInt32 entry) { return size_t(2 * (row * numH + col) + entry); };
  PaddedFrame f0(w, h), f1(w, h);
  // Soft picture, moved by 3 pixels, with grain of about 7 levels in luma and chroma.
  FillTexture(&f0, 0, 0, 0.6, 0.5);
  FillTexture(&f1, 3, 0, 0.6, 0.5);
  std::mt19937 random(5);
  std::normal_distribution<double> grain(0.0, 7.0);
  for (PaddedFrame *f : {&f0, &f1})
    for (SInt32 y = -8; y < h + 8; ++y)
      for (SInt32 x = -8; x < w + 8; ++x) {
        f->Luma(x, y) = UInt8(std::clamp(int(std::lround(f->Luma(x, y) + grain(random))), 0, 255));
        f->Chroma(x, y) = UInt8(std::clamp(int(std::lround(f->Chroma(x, y) + grain(random))), 0, 255));
      }
  struct Case {
    const char *name;
    float typical;  // every vector's mean difference but the lost ones'
    bool fewFound;  // around the lost ones only two cells found the pan, the rest lost theirs too
    bool pan;       // the lost vectors take the pan
  };
  for (const Case c : {Case{"grain", 190.0f, false, true}, Case{"two surroundings agree", 190.0f, true, false},
                       Case{"another picture", 5000.0f, false, false}}) {
    SCOPED_TRACE(c.name);
    // The search's result: the pan found with the grain's difference, but three cells of row 10 lost.
    std::vector<BZ_OuMotionVec> pair = UniformPair(p, 3.0f, 0.0f, c.typical);
    for (SInt32 r = 0; r < numV && c.fewFound; ++r)
      for (SInt32 col = 0; col < numH; ++col) {
        const bool kept = r == 10 && (col == 8 || col == 12);
        if (!kept && std::abs(r - 10) <= 2 * kBZ_MvFillReach && std::abs(col - 10) <= 2 * kBZ_MvFillReach)
          for (SInt32 entry = 0; entry < 2; ++entry) pair[at(r, col, entry)].minDiff = c.typical + 5 * kBZ_MvMaxFoundDiff;
      }
    for (SInt32 col = 9; col < 12; ++col)
      for (SInt32 entry = 0; entry < 2; ++entry) {
        pair[at(10, col, entry)].dx = pair[at(10, col, entry)].dy = 0.0f;
        pair[at(10, col, entry)].minDiff = c.typical + 3 * kBZ_MvMaxFoundDiff;
      }
    BZ_MvRematchLostVectors(&p.params, f0.data(), f1.data(), pair.data());
    for (SInt32 col = 9; col < 12; ++col)
      for (SInt32 entry = 0; entry < 2; ++entry) {
        const BZ_OuMotionVec &v = pair[at(10, col, entry)];
        if (c.pan) {
          EXPECT_TRUE(v.interpolated) << "cell (" << col << ", 10)";
          EXPECT_EQ(v.dx, entry == 0 ? 3.0f : -3.0f) << "cell (" << col << ", 10)";
          EXPECT_EQ(v.dy, 0.0f) << "cell (" << col << ", 10)";
        } else {
          EXPECT_FALSE(v.interpolated && (v.dx != 0.0f || v.dy != 0.0f)) << "cell (" << col << ", 10)";
        }
      }
  }
}

// Where the surroundings split between two motions and the picture cannot tell them apart (flat, the same in
// both frames: every offset matches alike), the offset more of them found is taken, and of two found by as
// many, the one met first (the surroundings are read row by row from the top left), with grain taken off or
// without.
TEST(MotionVectorRematch, MostVotedOffsetThenFirstMetWins) {
  const SInt32 w = 112, h = 96;
  const TestParams p(w, h, 1);
  const SInt32 numH = BZ_MvNumVectors(w, 8);
  auto at = [&](SInt32 row, SInt32 col, SInt32 entry) { return size_t(2 * (row * numH + col) + entry); };
  PaddedFrame f0(w, h), f1(w, h);
  f0.Fill(120, 128);
  f1.Fill(120, 128);
  struct Case {
    const char *name;
    bool firstIsLeft;   // the first cell met found (-2, 0), the next (2, 0), and so on by turns
    bool oneMoreRight;  // one cell more found (2, 0)
    float wantDx;
  };
  for (const float typical : {6.0f, 190.0f})
    for (const Case c : {Case{"tie, left met first", true, false, -2.0f},
                         Case{"tie, right met first", false, false, 2.0f},
                         Case{"right has one vote more", true, true, 2.0f}}) {
      SCOPED_TRACE(std::string(c.name) + (typical > kBZ_MvCleanTypicalDiff ? ", under grain" : ""));
      std::vector<BZ_OuMotionVec> pair = UniformPair(p, 0.0f, 0.0f, typical);
      SInt32 met = 0;
      for (SInt32 r = 10 - kBZ_MvFillReach; r <= 10 + kBZ_MvFillReach; ++r)
        for (SInt32 col = 10 - kBZ_MvFillReach; col <= 10 + kBZ_MvFillReach; ++col) {
          if (r == 10 && col == 10) continue;
          // Of the 80 cells, the 79th (a left one) turns right for one vote more.
          const bool left = ((met % 2 == 0) == c.firstIsLeft) && !(c.oneMoreRight && met == 78);
          pair[at(r, col, 0)].dx = left ? -2.0f : 2.0f;
          ++met;
        }
      pair[at(10, 10, 0)].minDiff = typical + 3 * kBZ_MvMaxFoundDiff;
      BZ_MvRematchLostVectors(&p.params, f0.data(), f1.data(), pair.data());
      const BZ_OuMotionVec &v = pair[at(10, 10, 0)];
      EXPECT_TRUE(v.interpolated);
      EXPECT_EQ(v.dx, c.wantDx);
      EXPECT_EQ(v.dy, 0.0f);
    }
}

// The stage spreads the rematch and the review over its workers by rows: any split, run in any order and on
// several threads at once, settles the pair as one piece does. The bright speck spoils blocks on both sides
// of the middle cuts, so lost vectors read found neighbours across them; under grain the review takes the
// grain off first.
TEST(MotionVectorRematch, RowsSplitAnyWaySettleThePairAlike) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 w = 112, h = 96;
  const TestParams p(w, h, 1);
  for (const bool grain : {false, true}) {
    SCOPED_TRACE(grain ? "grain" : "clean");
    PaddedFrame f0(w, h), f1(w, h);
    MakeSpeckedPair(&f0, &f1, 3, -1, grain, false);
    std::vector<BZ_OuMotionVec> searched = PairArray(p), scratch = ScratchArray(p);
    BZ_MvFindPairVectors(&p.params, coeffs, f0.data(), f1.data(), searched.data(), scratch.data());
    std::vector<BZ_OuMotionVec> whole = searched;
    BZ_MvRematchLostVectors(&p.params, f0.data(), f1.data(), whole.data());
    BZ_MvReviewPairVectors(&p.params, whole.data());
    EXPECT_TRUE(std::any_of(whole.begin(), whole.end(), [](const BZ_OuMotionVec &v) { return v.interpolated; }))
        << "the specks should leave vectors to settle";
    for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
      SCOPED_TRACE(split.name);
      std::vector<BZ_OuMotionVec> banded = searched;
      BZ_MvRematchLostVectors(&p.params, f0.data(), f1.data(), banded.data(), &split.runner);
      BZ_MvReviewPairVectors(&p.params, banded.data(), &split.runner);
      for (size_t e = 0; e < whole.size(); ++e)
        ASSERT_EQ(std::memcmp(&banded[e], &whole[e], sizeof(BZ_OuMotionVec)), 0) << "entry " << e;
    }
  }
}

}  // namespace
