// The block sums of a core at eight places of a row: every version against sums taken directly, where they
// stop, what they read, and that the dispatcher follows the tier record.
#include "outliers/core_place_sums.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using namespace bz_test;

constexpr SInt32 kWidth = 40, kHeight = 24;  // pixels of the '2vuy' test frame

using PlaceSums = std::function<SInt32(const UInt8 *, const SInt64 *, const SInt32 *, SInt32, SInt32, UInt32,
                                       SInt32 *, SInt32 *)>;

struct PlaceCase {
  const char *name;
  SInt32 numPixels;
  SInt32 bound;  // INT_MIN: half of what the first lane sums in all
  UInt32 lanes;
};

// The core's pixels scattered over the frame's top left 24 x 16 (so that all eight places stay in the frame),
// with luma of their own.
struct Core {
  std::vector<SInt64> offsets;
  std::vector<SInt32> lumas;
};

Core RandomCore(SInt32 numPixels) {
  Core core;
  for (SInt32 i = 0; i < numPixels; ++i) {
    const SInt32 x = SInt32(Rng()() % 24), y = SInt32(Rng()() % 16);
    core.offsets.push_back(2 * SInt64(y * kWidth + x));
    core.lumas.push_back(SInt32(Rng()() % 256));
  }
  return core;
}

SInt64 DirectSum(const UInt8 *moved, const Core &core, SInt32 lane, SInt32 count) {
  SInt64 sum = 0;
  for (SInt32 i = 0; i < count; ++i) sum += std::abs(SInt32(moved[core.offsets[i] + 2 * lane]) - core.lumas[i]);
  return sum;
}

const PlaceCase kCases[] = {
    {"no pixels", 0, INT_MAX, 0xFF},
    {"fewer than a block", 5, INT_MAX, 0xFF},
    {"one block", 8, INT_MAX, 0xFF},
    {"blocks and a tail", 61, INT_MAX, 0xFF},
    {"every lane passes a low bound", 61, 0, 0xFF},
    {"a bound passed half way", 200, INT_MIN, 0xFF},
    {"only the last lanes asked", 200, INT_MIN, 0xF0},
    {"two blocks, passed at the first", 16, 0, 0xFF},
    {"one block passed: no stop at the last", 8, 0, 0xFF},
};

// Runs every version the machine has on one frame and core and checks them against the direct sums.
TEST(OutliersCorePlaceSums, VersionsGiveTheDirectSumsAndStopAlike) {
  BZ_KERNEL_SEED_TRACE();
  std::vector<std::pair<const char *, PlaceSums>> versions = {{"BZ_OuCorePlaceSums", BZ_OuCorePlaceSums},
                                                                   {"BZ_OuCorePlaceSumsAcc", BZ_OuCorePlaceSumsAcc}};
  if (PL_GetMachineTier() >= kPL_AVX2Tier) versions.push_back({"BZ_OuCorePlaceSumsAvx2", BZ_OuCorePlaceSumsAvx2});
  for (const PlaceCase &c : kCases) {
    SCOPED_TRACE(c.name);
    // Guarded: a write into the frame shows.
    GuardedBuffer frame(2 * kWidth * kHeight);
    FillRandomBytes(frame.data(), frame.size(), Rng());
    const Core core = RandomCore(c.numPixels);
    const UInt8 *moved = frame.data() + 1;
    const SInt32 bound = c.bound == INT_MIN ? SInt32(DirectSum(moved, core, 0, c.numPixels) / 2) : c.bound;
    const SInt32 numBlocks = c.numPixels / kBZ_OuPlaceBlock;
    SInt32 expectedBlocks = numBlocks;
    for (SInt32 b = 0; b + 1 < numBlocks; ++b) {
      bool all = true;
      for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k)
        if ((c.lanes >> k & 1) && DirectSum(moved, core, k, kBZ_OuPlaceBlock * (b + 1)) <= bound) all = false;
      if (all) {
        expectedBlocks = b + 1;
        break;
      }
    }
    if (c.bound == INT_MIN) {
      EXPECT_LT(expectedBlocks, numBlocks) << "the case should stop early";
    }
    for (const auto &[name, run] : versions) {
      SCOPED_TRACE(name);
      std::vector<SInt32> runs(size_t(kBZ_OuPlaceLanes) * size_t(numBlocks) + 1, -7);
      SInt32 totals[kBZ_OuPlaceLanes + 1];
      std::fill(std::begin(totals), std::end(totals), -7);
      const SInt32 blocks = run(moved, core.offsets.data(), core.lumas.data(), c.numPixels, bound, c.lanes,
                                runs.data(), totals);
      ASSERT_EQ(blocks, expectedBlocks);
      for (SInt32 b = 0; b < blocks; ++b)
        for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k)
          ASSERT_EQ(runs[size_t(kBZ_OuPlaceLanes * b + k)], DirectSum(moved, core, k, kBZ_OuPlaceBlock * (b + 1)))
              << "block " << b << " lane " << k;
      EXPECT_EQ(runs.back(), -7) << "a block sum past the last written";
      for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k)
        EXPECT_EQ(totals[k], blocks == numBlocks ? DirectSum(moved, core, k, c.numPixels) : -7) << "lane " << k;
      EXPECT_EQ(totals[kBZ_OuPlaceLanes], -7);
    }
    EXPECT_TRUE(frame.CheckGuards());
  }
}

// The largest differences (255 at every pixel) over many blocks sum without wrapping in either version.
TEST(OutliersCorePlaceSums, FullContrastSumsDoNotWrap) {
  constexpr SInt32 kPixels = 4099;
  std::vector<UInt8> frame(2 * kWidth * kHeight, 255);
  const std::vector<SInt64> offsets(kPixels, 2 * kWidth);
  const std::vector<SInt32> lumas(kPixels, 0);
  std::vector<PlaceSums> versions = {BZ_OuCorePlaceSums, BZ_OuCorePlaceSumsAcc};
  if (PL_GetMachineTier() >= kPL_AVX2Tier) versions.push_back(BZ_OuCorePlaceSumsAvx2);
  for (const PlaceSums &run : versions) {
    std::vector<SInt32> runs(size_t(kBZ_OuPlaceLanes) * (kPixels / kBZ_OuPlaceBlock));
    SInt32 totals[kBZ_OuPlaceLanes];
    ASSERT_EQ(run(frame.data() + 1, offsets.data(), lumas.data(), kPixels, INT_MAX, 0xFF, runs.data(), totals),
              kPixels / kBZ_OuPlaceBlock);
    for (SInt32 k = 0; k < kBZ_OuPlaceLanes; ++k) EXPECT_EQ(totals[k], 255 * kPixels);
    EXPECT_EQ(runs.back(), 255 * kBZ_OuPlaceBlock * (kPixels / kBZ_OuPlaceBlock));
  }
}

TEST(OutliersCorePlaceSums, DispatcherFollowsTheRecord) {
  std::vector<UInt8> frame(2 * kWidth * kHeight, 100);
  const std::vector<SInt64> offsets(16, 0);
  const std::vector<SInt32> lumas(16, 90);
  std::vector<SInt32> runs(16);
  SInt32 totals[kBZ_OuPlaceLanes];
  for (const Boolean sse : {Boolean(true), Boolean(false)})
    ExpectFollowsTierRecord({"BZ_OuCorePlaceSumsUni", sse ? kPL_AVX2Tier : kPL_ScalarTier, [&] {
                               BZ_OuCorePlaceSumsUni(sse, frame.data() + 1, offsets.data(), lumas.data(), 16,
                                                     INT_MAX, 0xFF, runs.data(), totals);
                             }});
}

// Where a row stands out from the centre's: every luma pair's difference (each frame luma 0-255 against
// centre lumas at both ends and the middle), both signs, bounds inside and beyond the differences' range, in
// rows of 16 x n + 5 pixels so that the SSE tail runs; every version writes the plain formula.
TEST(OutliersCorePlaceSums, StandingRowsAreTheDifferencesInEveryVersion) {
  using StandingRow = void (*)(const UInt8 *, const UInt8 *, SInt32, SInt32, SInt32, UInt8 *, SInt32 *);
  const std::pair<const char *, StandingRow> versions[] = {{"BZ_OuStandingRow", BZ_OuStandingRow},
                                                           {"BZ_OuStandingRowAcc", BZ_OuStandingRowAcc}};
  constexpr SInt32 kCols = 256 + 5;
  for (const UInt8 centreLuma : {UInt8(0), UInt8(128), UInt8(255)}) {
    std::vector<UInt8> frame(2 * kCols), centre(2 * kCols);
    for (SInt32 x = 0; x < kCols; ++x) {
      frame[size_t(2 * x)] = 0x80;
      frame[size_t(2 * x + 1)] = UInt8(x % 256);
      centre[size_t(2 * x)] = 0x80;
      centre[size_t(2 * x + 1)] = UInt8(x % 7 == 0 ? 255 - centreLuma : centreLuma);
    }
    for (const SInt32 sign : {1, -1})
      for (const SInt32 standOut : {-300, -256, -1, 0, 1, 12, 255, 256, 1000}) {
        SCOPED_TRACE(::testing::Message() << "centre " << int(centreLuma) << ", sign " << sign << ", standOut "
                                          << standOut);
        for (const auto &[name, run] : versions) {
          std::vector<UInt8> mask(kCols, 7);
          std::vector<SInt32> standing(kCols, -999);
          run(frame.data() + 1, centre.data() + 1, kCols, sign, standOut, mask.data(), standing.data());
          for (SInt32 x = 0; x < kCols; ++x) {
            const SInt32 d = sign * (SInt32(frame[size_t(2 * x + 1)]) - SInt32(centre[size_t(2 * x + 1)]));
            ASSERT_EQ(standing[size_t(x)], d) << name << " column " << x;
            ASSERT_EQ(mask[size_t(x)], d >= standOut ? 1 : 0) << name << " column " << x;
          }
        }
      }
  }
  std::vector<UInt8> frame(2 * 20, 200), centre(2 * 20, 100);
  std::vector<UInt8> mask(20);
  std::vector<SInt32> standing(20);
  for (const Boolean sse : {Boolean(true), Boolean(false)})
    ExpectFollowsTierRecord({"BZ_OuStandingRowUni", sse ? kPL_SSETier : kPL_ScalarTier, [&] {
                               BZ_OuStandingRowUni(sse, frame.data() + 1, centre.data() + 1, 20, 1, 50, mask.data(),
                                                   standing.data());
                             }});
}

}  // namespace
