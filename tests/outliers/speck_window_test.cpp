// The window as the speck judgements read it: the picture's motion over the whole frame.
#include "outliers/speck_window.h"

#include "motion_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr SInt32 kK = 2, kCentre = 2 * kK;

// The median of the found vectors' components (the first `cells` cells' entry), sorted, then rounded: what
// the frame's motion is.
speck_window::Shift SortedMedian(const std::vector<BZ_OuMotionVec> &pair, SInt32 entry, SInt32 cells) {
  std::vector<float> dh, dv;
  for (size_t i = size_t(entry); i < 2 * size_t(cells); i += 2) {
    if (!std::isfinite(pair[i].minDiff)) continue;
    dh.push_back(pair[i].dx);
    dv.push_back(pair[i].dy);
  }
  if (dh.empty()) return {};
  std::sort(dh.begin(), dh.end());
  std::sort(dv.begin(), dv.end());
  return {SInt32(std::lround(dh[dh.size() / 2])), SInt32(std::lround(dv[dv.size() / 2]))};
}

// FrameShift into the frame after the centre reads the forward vectors of the pair (centre, next), into the
// frame before it the backward ones of (previous, centre), and gives their median rounded to whole pixels,
// found or not, near or far, with halves rounding away from zero as the sorted median does.
TEST(OutliersSpeckWindow, FrameShiftIsTheRoundedMedianOfTheFoundVectors) {
  // 23 x 16 cells of vectors: an even count.
  bz_test::TestParams p(96, 68, kK);
  p.params.numInBuffers = 4 * kK + 1;
  const SInt32 cells = BZ_MvNumVectors(96, 8) * BZ_MvNumVectors(68, 8);
  ASSERT_EQ(cells, 368);
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *name;
    std::vector<float> dx, dy;     // repeated over the cells in turn
    std::vector<bool> found;       // the same, in turn
    SInt32 h, v;                   // the median, rounded
  };
  const Case cases[] = {
      {"a pan by halves rounds away from zero", {1.5f}, {-2.5f}, {true}, 2, -3},
      {"just below a half stays", {std::nextafter(0.5f, 0.0f)}, {std::nextafter(-0.5f, 0.0f)}, {true}, 0, 0},
      {"the middle of an even count is the upper one", {0.0f, 3.0f}, {-4.0f, 1.0f}, {true}, 3, 1},
      {"vectors not found do not count", {9.0f, 1.0f, 1.0f}, {9.0f, -1.0f, -1.0f}, {true, false, false}, 9, 9},
      {"a median far beyond any pan", {40000.0f, 600.0f, 700.0f}, {-1e9f, -600.5f, -700.5f}, {true}, 700, -701},
      {"a few far vectors leave the median near", {1e9f, 2.0f, 2.0f}, {-1e9f, 3.0f, 3.0f}, {true}, 2, 3},
      {"nothing found", {5.0f}, {5.0f}, {false}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<BZ_OuMotionVec>> arrays(4 * kK, bz_test::PairArray(p));
    void *mv[kBZ_OuNumWindowSlots] = {};
    for (size_t b = 0; b < arrays.size(); ++b) {
      for (size_t i = 0; i < arrays[b].size(); ++i) {
        // Forward vectors of (centre, next) and backward ones of (previous, centre) carry the case, negated
        // backward; every other entry something else, which must not count.
        const size_t n = i / 2;
        const bool wanted = (b == kCentre && i % 2 == 0) || (b == kCentre - 1 && i % 2 == 1);
        const float sign = b == kCentre ? 1.0f : -1.0f;
        arrays[b][i].dx = wanted ? sign * c.dx[n % c.dx.size()] : 77.0f;
        arrays[b][i].dy = wanted ? sign * c.dy[n % c.dy.size()] : -77.0f;
        arrays[b][i].minDiff = !wanted || c.found[n % c.found.size()] ? 1.0f : inf;
      }
      mv[b] = arrays[b].data();
    }
    speck_window::WindowView w{};
    w.p = &p.params;
    w.mv = mv;
    const speck_window::Shift next = speck_window::FrameShift(w, kCentre + 1);
    EXPECT_EQ(next.h, c.h);
    EXPECT_EQ(next.v, c.v);
    EXPECT_EQ(next.h, SortedMedian(arrays[kCentre], 0, cells).h);
    EXPECT_EQ(next.v, SortedMedian(arrays[kCentre], 0, cells).v);
    const speck_window::Shift prev = speck_window::FrameShift(w, kCentre - 1);
    const speck_window::Shift negated = SortedMedian(arrays[kCentre - 1], 1, cells);
    EXPECT_EQ(prev.h, negated.h);
    EXPECT_EQ(prev.v, negated.v);
    const speck_window::Shift further = speck_window::FrameShift(w, kCentre + 2);
    EXPECT_EQ(further.h, 0) << "only the frames beside the centre";
    EXPECT_EQ(further.v, 0);
  }
  // Vectors as a search leaves them: mostly one motion, found or not, with stray ones everywhere.
  std::mt19937 random(109);
  std::vector<BZ_OuMotionVec> pair = bz_test::PairArray(p);
  void *mv[kBZ_OuNumWindowSlots] = {};
  for (SInt32 b = 0; b < 4 * kK; ++b) mv[b] = pair.data();
  speck_window::WindowView w{};
  w.p = &p.params;
  w.mv = mv;
  for (SInt32 round = 0; round < 200; ++round) {
    const float centreH = float(SInt32(random() % 81) - 40) / 4.0f, centreV = float(SInt32(random() % 41) - 20) / 2.0f;
    for (BZ_OuMotionVec &vec : pair) {
      const UInt32 r = random() % 100;
      vec.dx = r < 60 ? centreH : float(SInt32(random() % 4001) - 2000) / 8.0f;
      vec.dy = r < 60 ? centreV : float(SInt32(random() % 4001) - 2000) / 8.0f;
      vec.minDiff = random() % 5 == 0 ? inf : 1.0f;
    }
    for (const SInt32 slot : {kCentre - 1, kCentre + 1}) {
      const speck_window::Shift got = speck_window::FrameShift(w, slot);
      const speck_window::Shift want = SortedMedian(pair, slot == kCentre + 1 ? 0 : 1, cells);
      ASSERT_EQ(got.h, want.h) << "round " << round << ", slot " << slot;
      ASSERT_EQ(got.v, want.v) << "round " << round << ", slot " << slot;
    }
  }
}

}  // namespace
