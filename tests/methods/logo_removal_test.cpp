// Logo removal's kernels: the counting quarter means against a sort in the comparator's order.
#include "methods/logo_removal.h"

#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace bz_test;

// The quarter means the way they were taken before counting: a sort in BZ_RlCompareYvalues's order.
void SortedQuarterMeans(std::vector<UInt8> values, SInt32 *min, SInt32 *max) {
  const SInt32 n = SInt32(values.size());
  std::sort(values.begin(), values.end(), [](UInt8 a, UInt8 b) { return BZ_RlCompareYvalues(&a, &b) > 0; });
  const SInt32 q = n / 4;
  if (q == 0) {
    *max = n > 0 ? values[0] : 255;
    *min = n > 0 ? values[size_t(n - 1)] : 0;
    return;
  }
  SInt32 top = 0, bottom = 0;
  for (SInt32 i = 0; i < q; ++i) {
    top += values[size_t(i)];
    bottom += values[size_t(3 * n / 4 + i)];
  }
  *max = top / q;
  *min = bottom / q;
}

TEST(LogoQuarterMeans, RanksOfTheDescendingOrder) {
  struct Case {
    std::vector<UInt8> values;
    SInt32 min, max;
  };
  const Case cases[] = {
      {{}, 0, 255},                                      // nothing: the widest range
      {{77}, 77, 77},                                    // fewer than four: largest and smallest
      {{5, 9, 1}, 1, 9},
      {{10, 20, 30, 40, 50, 60, 70, 80}, 15, 75},        // (80 + 70) / 2 and (20 + 10) / 2
      {{1, 2, 3, 4, 5, 6, 7}, 2, 7},                     // n / 4 = 1: rank 5 (2), not the last (1)
      {{200, 200, 200, 200, 200}, 200, 200},
      {{0, 255, 0, 255}, 0, 255},
      {{3, 3, 3, 250, 250, 250, 251, 4, 4}, 3, 250},     // (251 + 250) / 2 truncated, (4 + 3) / 2 truncated
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.values.size() << " values");
    std::vector<UInt8> values = c.values;
    SInt32 min = -1, max = -1;
    BZ_RlQuarterMeans(values.data(), SInt32(values.size()), &min, &max);
    EXPECT_EQ(c.min, min);
    EXPECT_EQ(c.max, max);
    EXPECT_EQ(c.values, values) << "the samples are left as they were";
  }
}

TEST(LogoQuarterMeans, CountingMatchesTheSort) {
  BZ_KERNEL_SEED_TRACE();
  std::mt19937 &rng = Rng();
  // Sizes around the quarter boundaries and that of a 300 x 100 logo's luma samples; value spreads from one
  // value to all of them.
  const SInt32 sizes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 63, 64, 65, 402, 804, 1601, 4000};
  const std::pair<int, int> spreads[] = {{0, 0}, {255, 255}, {0, 1}, {254, 255}, {100, 110}, {0, 255}};
  for (SInt32 n : sizes)
    for (const auto &[lo, hi] : spreads)
      for (int round = 0; round < 4; ++round) {
        std::vector<UInt8> values(static_cast<size_t>(n));
        FillRandomBytes(values.data(), values.size(), UInt8(lo), UInt8(hi), rng);
        SInt32 min = -1, max = -1, sortedMin = -1, sortedMax = -1;
        BZ_RlQuarterMeans(values.data(), n, &min, &max);
        SortedQuarterMeans(values, &sortedMin, &sortedMax);
        ASSERT_EQ(sortedMin, min) << n << " values in " << lo << " .. " << hi;
        ASSERT_EQ(sortedMax, max) << n << " values in " << lo << " .. " << hi;
      }
}

}  // namespace
