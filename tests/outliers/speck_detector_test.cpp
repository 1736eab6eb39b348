// The automatic speck detector: the outlier flags against the range of the neighbouring frames, which
// pixels grow into one speck, the retries at larger distances (with the too-many-outliers event only while
// not executing), the edge judgement around 90 %, and whole windows: a dust spot found and marked, frames
// without usable neighbours left alone, the settings untouched.
#include "outliers/speck_detector.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/stage_access.h"
#include "tasks/pipeline_types.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_motion.h"
#include "outliers/outlier_stage.h"
#include "outliers/row_splits.h"
#include "platform/core/processor_tier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace {

// The events the detector posts, counted by kind.
std::vector<UInt32> gPosted;

class OutliersDetector : public ::testing::Test {
 protected:
  void SetUp() override { Make(32, 24, 1); }
  void TearDown() override { BZ_SetEngineHost(nullptr); }

  // A window of 4k + 1 frames of inWidth x inHeight, every luma 100, chroma 128.
  void Make(SInt32 inWidth, SInt32 inHeight, SInt32 k) {
    BZ_MakeDefaultOuSett(&sett_);
    sett_.numConstPix = k;
    params_ = BZ_OuParams{};
    params_.sett = &sett_;
    params_.numInBuffers = 4 * k + 1;
    params_.inWidth = inWidth;
    params_.inHeight = inHeight;
    SInt64 size = 0;
    ASSERT_EQ(BZ_GetBufferSize(inHeight, inWidth, false, &params_.height, &params_.width, &size), noErr);
    frames_.assign(size_t(4 * k + 1), std::vector<UInt8>(size_t(size), 0));
    for (auto &f : frames_)
      for (size_t b = 0; b < f.size(); b += 2) f[b] = 128, f[b + 1] = 100;
    for (SInt32 i = 0; i < kBZ_OuNumWindowSlots; ++i) window_[i] = i < 4 * k + 1 ? frames_[size_t(i)].data() : nullptr;
    const size_t plane = size_t(params_.width) * size_t(params_.height);
    data_.assign(plane, 0);
    pixelList_.assign(plane, 0);
    for (SInt32 &v : av_) v = 0;
    gPosted.clear();
    BZ_EngineHost host{};
    host.postCustomEvent = [](void *, UInt32 kind, const BZ_EventParam *, ItemCount) {
      gPosted.push_back(kind);
      return OSStatus(noErr);
    };
    BZ_SetEngineHost(&host);
  }
  SInt32 K() const { return sett_.numConstPix; }
  std::vector<UInt8> &Centre() { return frames_[size_t(2 * K())]; }
  SInt32 Index(SInt32 x, SInt32 y) const { return (y + 8) * params_.width + x + 8; }
  UInt8 &Luma(std::vector<UInt8> &f, SInt32 x, SInt32 y) { return f[2 * size_t(Index(x, y)) + 1]; }
  UInt16 &Flag(SInt32 x, SInt32 y) { return data_[size_t(Index(x, y))]; }
  void SetAll(std::vector<UInt8> &f, UInt8 y) {
    for (SInt32 r = 0; r < params_.inHeight; ++r)
      for (SInt32 c = 0; c < params_.inWidth; ++c) Luma(f, c, r) = y;
  }
  // A fine texture that every frame shares: the picture a dust spot sits on.
  void Texture() {
    for (auto &f : frames_)
      for (SInt32 r = 0; r < params_.inHeight; ++r)
        for (SInt32 c = 0; c < params_.inWidth; ++c) Luma(f, c, r) = UInt8(100 + (r * 7 + c * 3) % 9);
  }
  void Disc(std::vector<UInt8> &f, SInt32 cx, SInt32 cy, double radius, int delta) {
    for (SInt32 r = 0; r < params_.inHeight; ++r)
      for (SInt32 c = 0; c < params_.inWidth; ++c)
        if (std::hypot(c - cx, r - cy) <= radius) Luma(f, c, r) = UInt8(Luma(f, c, r) + delta);
  }
  OSStatus Outliers(SInt32 *numFirst) {
    SInt32 min = 0, max = 0;
    BZ_OuGetInBufferIndexBounds(sett_.maxAvPixelDiff, window_, params_.numInBuffers, av_, &min, &max);
    return BZ_OuFindOutliers(&params_, window_, min, max, data_.data(), nullptr, numFirst);
  }
  OSStatus Detect(BZ_OuSpeckLE **specks) {
    return BZ_OuCalcSpeckList(&params_, window_, av_, nullptr, data_.data(), pixelList_.data(), specks);
  }
  // The detector's trace while it runs, and the distances its outlier passes used.
  std::vector<long> DetectTraced(BZ_OuSpeckLE **specks, std::vector<long> *speckCounts) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Detect(specks), noErr);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<long> distances;
    const std::regex pass("minDiff = (\\d+),"), count("Speck count [=>] (\\d+)");
    for (std::sregex_iterator i(out.begin(), out.end(), pass), e; i != e; ++i) distances.push_back(std::stol((*i)[1]));
    for (std::sregex_iterator i(out.begin(), out.end(), count), e; i != e; ++i)
      speckCounts->push_back(std::stol((*i)[1]));
    return distances;
  }

  BZ_OuSett sett_{};
  BZ_OuParams params_{};
  std::vector<std::vector<UInt8>> frames_;
  UInt8 *window_[kBZ_OuNumWindowSlots] = {};
  SInt32 av_[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt16> data_;
  std::vector<SInt32> pixelList_;
};

TEST_F(OutliersDetector, FlagsAgainstTheNeighboursRange) {
  // Neighbours 100 (slot k) and 120 (slot 3k), so the range is [100, 120]; d = 30, t = 20. In the narrow
  // window [100, 110] the quiet test applies too (t = 20 > 10).
  struct Case {
    int low, high, centre;
    UInt16 flag;
    const char *what;
  } cases[] = {
      {100, 120, 150, 2074, "exactly d above the largest: first degree, brighter"},
      {100, 120, 70, 26, "exactly d below the smallest: first degree"},
      {100, 120, 120, 0, "at the range's top edge"},
      {100, 120, 100, 0, "at the range's bottom edge"},
      {100, 120, 149, 2080 + 10, "29 above: weight (290 + 15) / 30 = 10"},
      {100, 120, 121, 2080 + 0, "1 above: weight (10 + 15) / 30 = 0"},
      {100, 120, 125, 2080 + 2, "5 above: weight (50 + 15) / 30 = 2"},
      {100, 120, 99, 32 + 0, "1 below"},
      {100, 120, 86, 32 + 5, "14 below: weight (140 + 15) / 30 = 5"},
      {100, 110, 105, 0x1000, "inside a narrow range: quiet"},
      {100, 110, 119, 2080 + 3 + 0x1000, "9 above a narrow range, within smallest + t: quiet"},
      {100, 110, 121, 2080 + 4, "11 above, past smallest + t = 120: not quiet"},
      {100, 110, 90, 32 + 3 + 0x1000, "10 below, at largest - t = 90: quiet"},
      {100, 110, 89, 32 + 4, "11 below, past largest - t"},
      {100, 125, 112, 0, "range 25 is not below t: never quiet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetAll(frames_[size_t(K())], UInt8(c.low));
    SetAll(frames_[size_t(3 * K())], UInt8(c.high));
    SetAll(Centre(), UInt8((c.low + c.high) / 2));
    Luma(Centre(), 5, 4) = UInt8(c.centre);
    SInt32 numFirst = -1;
    ASSERT_EQ(Outliers(&numFirst), noErr);
    EXPECT_EQ(Flag(5, 4), c.flag);
    EXPECT_EQ(numFirst, (c.flag & 0x10) ? 1 : 0);
  }
  // The padding around the picture is not visited.
  EXPECT_EQ(data_[0], 0);
}

// Dust on a dark or a bright place is stored at the end of the code range and shows less than it departed:
// such a pixel is first-degree at half the distance (and no longer quiet) where the other frames agree and a
// neighbour is clipped too; a lone clipped pixel, one short of the end, or one whose range is not narrow is
// judged as ever.
TEST_F(OutliersDetector, DustCutShortByTheEndOfTheCodeRangeIsFirstDegree) {
  struct Case {
    int low, high, patch;
    bool lone;
    UInt16 flag;
    const char *what;
  } cases[] = {
      {20, 20, 0, false, 26, "20 below a dark place, clipped at 0 with its neighbours"},
      {15, 18, 0, false, 26, "exactly half the distance below"},
      {14, 18, 0, false, 32 + 5 + 0x1000, "14 below: less than half the distance (and quiet)"},
      {20, 20, 0, true, 32 + 7 + 0x1000, "a lone pixel at 0"},
      {20, 20, 1, false, 32 + 6 + 0x1000, "one above the end"},
      {20, 40, 0, false, 32 + 7, "the other frames' range is 20 wide: not narrow"},
      {230, 235, 255, false, 2074, "above a bright place, clipped at 255"},
      {230, 235, 254, false, 2080 + 6, "one short of 255"},
      {20, 20, 255, false, 2074, "at 255 far above: first degree by the distance alone"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetAll(frames_[size_t(K())], UInt8(c.low));
    SetAll(frames_[size_t(3 * K())], UInt8(c.high));
    SetAll(Centre(), UInt8((c.low + c.high) / 2));
    Luma(Centre(), 5, 4) = UInt8(c.patch);
    if (!c.lone) Luma(Centre(), 6, 5) = UInt8(c.patch);
    SInt32 numFirst = -1;
    ASSERT_EQ(Outliers(&numFirst), noErr);
    EXPECT_EQ(Flag(5, 4), c.flag);
    EXPECT_EQ(numFirst, (c.flag & 0x10) ? (c.lone ? 1 : 2) : 0);
  }
}

// The clipped pixels are found wherever they lie along a row: at every column of a picture whose width is no
// multiple of four (the row is scanned four pixels at a time, then the rest one by one).
TEST_F(OutliersDetector, DustCutShortIsFoundAtEveryColumn) {
  Make(31, 12, 1);
  for (SInt32 x = 0; x < params_.inWidth; ++x) {
    SCOPED_TRACE(::testing::Message() << "column " << x);
    for (auto &f : frames_) SetAll(f, 20);
    std::fill(data_.begin(), data_.end(), UInt16(0));
    Luma(Centre(), x, 4) = 0;
    Luma(Centre(), x, 5) = 0;
    SInt32 numFirst = -1;
    ASSERT_EQ(Outliers(&numFirst), noErr);
    EXPECT_EQ(Flag(x, 4), 26);
    EXPECT_EQ(numFirst, 2);
  }
}

TEST(OutliersDetectorRows, TheSseRowGivesTheScalarFlagsBitForBit) {
  // Random rows (narrow ranges, so that every kind of flag occurs) over distances from 0 to past 255, with
  // 0 to 4 neighbours and row lengths that leave tails of every size.
  std::mt19937 random(11);
  for (SInt32 d : {0, 1, 2, 7, 16, 17, 30, 35, 64, 100, 255, 260}) {
    for (SInt32 numNeighbours = 0; numNeighbours <= 4; ++numNeighbours) {
      for (SInt32 cols : {1, 15, 16, 17, 53}) {
        SCOPED_TRACE("d " + std::to_string(d) + ", neighbours " + std::to_string(numNeighbours) + ", cols " +
                     std::to_string(cols));
        const int base = int(random() % 256), spread = 1 + int(random() % 120);
        std::vector<std::vector<UInt8>> rows(size_t(numNeighbours + 1), std::vector<UInt8>(size_t(2 * cols)));
        for (auto &row : rows)
          for (size_t b = 0; b < row.size(); ++b)
            row[b] = UInt8(std::clamp(base + int(random() % unsigned(2 * spread + 1)) - spread, 0, 255));
        const UInt8 *neighbours[4] = {};
        for (SInt32 i = 0; i < numNeighbours; ++i) neighbours[i] = rows[size_t(i + 1)].data();
        std::vector<UInt16> scalar(static_cast<size_t>(cols)), sse(static_cast<size_t>(cols));
        const UInt8 *centre = rows[0].data();
        const SInt32 n1 = BZ_OuFlagOutlierRow(neighbours, numNeighbours, centre, cols, d, 0x4000, scalar.data());
        const SInt32 n2 = BZ_OuFlagOutlierRowAcc(neighbours, numNeighbours, centre, cols, d, 0x4000, sse.data());
        EXPECT_EQ(scalar, sse);
        EXPECT_EQ(n1, n2);
        EXPECT_EQ(BZ_OuFlagOutlierRowUni(false, neighbours, numNeighbours, centre, cols, d, 0x4000, sse.data()), n1);
        // The same flags from the ranges folded beforehand, in both tiers.
        std::vector<UInt8> lowest(static_cast<size_t>(cols), 255), highest(static_cast<size_t>(cols), 0);
        for (SInt32 i = 0; i < numNeighbours; ++i)
          for (SInt32 x = 0; x < cols; ++x) {
            lowest[size_t(x)] = std::min(lowest[size_t(x)], neighbours[i][2 * x + 1]);
            highest[size_t(x)] = std::max(highest[size_t(x)], neighbours[i][2 * x + 1]);
          }
        for (const bool useSse : {false, true}) {
          std::vector<UInt16> fromRanges(static_cast<size_t>(cols));
          EXPECT_EQ(BZ_OuFlagRangeRowUni(useSse, centre, lowest.data(), highest.data(), cols, d, 0x4000, 0,
                                         fromRanges.data()),
                    n1);
          EXPECT_EQ(fromRanges, scalar) << (useSse ? "SSE" : "scalar");
        }
      }
    }
  }
  // A distance of 0: a centre at the top of a flat range counts as brighter, one below it as darker.
  const UInt8 neighbour[4] = {128, 100, 128, 120}, centre[4] = {128, 120, 128, 100};
  const UInt8 *rows[1] = {neighbour};
  for (const bool sse : {false, true}) {
    UInt16 flags[2] = {};
    EXPECT_EQ(BZ_OuFlagOutlierRowUni(sse, rows, 1, centre, 2, 0, 0, flags), 2);
    EXPECT_EQ(flags[0], 2074 | 0x1000);
    EXPECT_EQ(flags[1], 26 | 0x1000);
  }
}

// Every tier of the range kernel against the scalar rules, which are the formulas themselves: every centre
// luma 0-255 against flat and wide ranges at both ends and the middle, at every distance from 0 to 300 and
// beyond (each second-degree weight (dist x 10 + d / 2) / d occurs, which the vector tiers take by a
// multiplication), rows of 256 + 7 pixels so that the tail runs too; the bits of keep that out held stay,
// the others are replaced.
TEST(OutliersDetectorRows, EveryRangeTierGivesTheScalarFlagsAtEveryDistance) {
  constexpr SInt32 kCols = 256 + 7;
  std::vector<UInt8> centre(2 * kCols);
  for (SInt32 x = 0; x < kCols; ++x) {
    centre[size_t(2 * x)] = 0x80;
    centre[size_t(2 * x + 1)] = UInt8(x % 256);
  }
  using RangeRow = SInt32 (*)(const UInt8 *, const UInt8 *, const UInt8 *, SInt32, SInt32, UInt16, UInt16, UInt16 *);
  std::vector<std::pair<const char *, RangeRow>> tiers = {{"SSE", BZ_OuFlagRangeRowAcc}};
  if (PL_GetMachineTier() >= kPL_AVX2Tier) tiers.push_back({"AVX2", BZ_OuFlagRangeRowAvx2});
  struct Range {
    UInt8 lowest, highest;
  } const ranges[] = {{0, 0}, {128, 128}, {255, 255}, {100, 140}, {0, 30}, {240, 255}, {255, 0}};
  std::vector<SInt32> distances;
  for (SInt32 d = 0; d <= 300; ++d) distances.push_back(d);
  for (SInt32 d : {511, 512, 513, 999, 1000, 1500}) distances.push_back(d);
  std::mt19937 random(7);
  for (const Range &range : ranges)
    for (SInt32 d : distances) {
      SCOPED_TRACE(::testing::Message() << "range " << int(range.lowest) << "-" << int(range.highest) << ", d " << d);
      const std::vector<UInt8> lowest(kCols, range.lowest), highest(kCols, range.highest);
      std::vector<UInt16> before(kCols);
      for (UInt16 &f : before) f = UInt16(random());
      std::vector<UInt16> scalar = before;
      const UInt16 keep = 0x6000;
      const SInt32 n = BZ_OuFlagRangeRow(centre.data(), lowest.data(), highest.data(), kCols, d, 0x0100, keep,
                                         scalar.data());
      for (SInt32 x = 0; x < kCols; ++x)
        ASSERT_EQ(scalar[size_t(x)] & 0x6100, (before[size_t(x)] & keep) | 0x0100) << "column " << x;
      for (const auto &[name, run] : tiers) {
        std::vector<UInt16> out = before;
        ASSERT_EQ(run(centre.data(), lowest.data(), highest.data(), kCols, d, 0x0100, keep, out.data()), n) << name;
        for (SInt32 x = 0; x < kCols; ++x) ASSERT_EQ(out[size_t(x)], scalar[size_t(x)]) << name << " column " << x;
      }
    }
  // Anchors for the shared rules: d 30, range 100-140: 170 is first-degree and brighter (2074), 155 second-degree
  // with weight (15 x 10 + 15) / 30 = 5 and brighter, 90 second-degree weight (100 + 15) / 30 = 3, 120 inside the
  // range and not quiet (0: a range of 40 is not narrower than the tolerance 20).
  const UInt8 pixels[8] = {0x80, 170, 0x80, 155, 0x80, 90, 0x80, 120};
  const UInt8 lo[4] = {100, 100, 100, 100}, hi[4] = {140, 140, 140, 140};
  UInt16 flags[4] = {};
  EXPECT_EQ(BZ_OuFlagRangeRow(pixels, lo, hi, 4, 30, 0, 0, flags), 1);
  EXPECT_EQ(flags[0], 2074);
  EXPECT_EQ(flags[1], 0x800 | 0x20 | 5);
  EXPECT_EQ(flags[2], 0x20 | 3);
  EXPECT_EQ(flags[3], 0);
}

// The marks of a whole window's row: every pair of chain ends within the window for k 1 and 2 (so every
// span, the complete chains starting at every slot, and ends in either order), each over an empty and a
// filled range, in rows of 16 x n + 5 pixels so that the SSE tier's tail runs too; both tiers agree, and the
// scalar one states the rule: only complete chains are marked, the cut bit unless they cover slots k to 3k.
TEST(OutliersDetectorRows, WholeChainMarksAreTheSameInEveryTier) {
  for (const SInt32 k : {1, 2}) {
    std::vector<UInt8> minIndex, maxIndex, lowest, highest;
    for (SInt32 lo = 0; lo <= 4 * k + 1; ++lo)
      for (SInt32 hi = 0; hi <= 4 * k + 1; ++hi)
        for (const auto &[l, h] : {std::pair<UInt8, UInt8>{255, 0}, {40, 90}}) {
          minIndex.push_back(UInt8(lo));
          maxIndex.push_back(UInt8(hi));
          lowest.push_back(l);
          highest.push_back(h);
        }
    while (minIndex.size() % 16 != 5) {
      minIndex.push_back(UInt8(k));
      maxIndex.push_back(UInt8(3 * k + 1));
      lowest.push_back(7);
      highest.push_back(9);
    }
    const SInt32 cols = SInt32(minIndex.size());
    std::vector<UInt8> scalarLo = lowest, scalarHi = highest;
    std::vector<UInt16> scalar(size_t(cols), 0xffff);
    const SInt32 n = BZ_OuMarkWholeChainsRow(minIndex.data(), maxIndex.data(), k, cols, 0x2000, 0x4000,
                                             scalarLo.data(), scalarHi.data(), scalar.data());
    SInt32 left = 0;
    for (SInt32 x = 0; x < cols; ++x) {
      SCOPED_TRACE(::testing::Message() << "k " << k << ", column " << x);
      const SInt32 lo = minIndex[size_t(x)], hi = maxIndex[size_t(x)];
      const bool complete = hi - lo == 2 * k + 1;
      left += complete ? 0 : 1;
      EXPECT_EQ(scalar[size_t(x)], !complete ? 0 : lo == k ? 0x2000 : 0x6000);
      const bool widened = complete && lowest[size_t(x)] > highest[size_t(x)];
      EXPECT_EQ(scalarLo[size_t(x)], widened ? 0 : lowest[size_t(x)]);
      EXPECT_EQ(scalarHi[size_t(x)], widened ? 255 : highest[size_t(x)]);
    }
    EXPECT_EQ(n, left);
    for (const bool sse : {false, true}) {
      std::vector<UInt8> lo = lowest, hi = highest;
      std::vector<UInt16> out(size_t(cols), 0xffff);
      EXPECT_EQ(BZ_OuMarkWholeChainsRowUni(sse, minIndex.data(), maxIndex.data(), k, cols, 0x2000, 0x4000, lo.data(),
                                           hi.data(), out.data()),
                n);
      EXPECT_EQ(out, scalar) << (sse ? "SSE" : "scalar");
      EXPECT_EQ(lo, scalarLo);
      EXPECT_EQ(hi, scalarHi);
    }
    std::vector<UInt8> lo = lowest, hi = highest;
    std::vector<UInt16> out(size_t(cols), 0xffff);
    EXPECT_EQ(BZ_OuMarkWholeChainsRowAcc(minIndex.data(), maxIndex.data(), k, cols, 0x2000, 0x4000, lo.data(),
                                         hi.data(), out.data()),
              n);
    EXPECT_EQ(out, scalar) << "SSE tier called directly";
    EXPECT_EQ(lo, scalarLo);
  }
}

TEST_F(OutliersDetector, TheQuietDistanceGrowsWithLargeOutlierDistances) {
  // d = 60 gives t = 30: a range of 25 is quiet now, and a pixel 29 above it is quiet too.
  sett_.minDiff = 60;
  SetAll(frames_[size_t(K())], 100);
  SetAll(frames_[size_t(3 * K())], 125);
  Luma(Centre(), 1, 1) = 112;
  Luma(Centre(), 2, 1) = 129;  // 4 above 125: weight (40 + 30) / 60 = 1; within smallest + t = 130
  SInt32 numFirst = 0;
  ASSERT_EQ(Outliers(&numFirst), noErr);
  EXPECT_EQ(Flag(1, 1), 0x1000);
  EXPECT_EQ(Flag(2, 1), 2080 + 1 + 0x1000);
}

TEST_F(OutliersDetector, SlotsMissingAroundTheCentreCutTheWindow) {
  // k = 2: slots 2 to 6 are compared. An empty slot 6 (the movie's end) or a scene change between slots 1 and
  // 2 (outside the compared slots) decide whether the window is cut.
  Make(16, 8, 2);
  struct Case {
    const char *what;
    SInt32 emptySlot;  // -1: none
    SInt32 sceneChangeAfter;
    bool cut;
  } cases[] = {
      {"full window", -1, -1, false},
      {"slot 4k empty (outside the compared slots)", 8, -1, false},
      {"slot 3k empty", 6, -1, true},
      {"a scene change before slot k", -1, 1, false},
      {"a scene change between slots k and k + 1", -1, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (SInt32 i = 0; i < 9; ++i) window_[i] = frames_[size_t(i)].data();
    for (SInt32 &v : av_) v = 0;
    if (c.emptySlot >= 0) window_[c.emptySlot] = nullptr;
    if (c.sceneChangeAfter >= 0) av_[c.sceneChangeAfter] = 200;
    SInt32 numFirst = 0;
    ASSERT_EQ(Outliers(&numFirst), noErr);
    EXPECT_EQ(Flag(3, 3) & kBZ_OuWindowCut, c.cut ? kBZ_OuWindowCut : 0);
  }
}

TEST_F(OutliersDetector, MoreThanATenthOfTheBufferIsTooMany) {
  // The share counts against the whole padded buffer, as the detector's retry test does.
  const SInt32 buffer = params_.width * params_.height;
  const SInt32 picture = params_.inWidth * params_.inHeight;
  const SInt32 limit = buffer / 10;  // not more than 0.1 x buffer
  ASSERT_LT(limit + 1, picture);
  for (SInt32 n : {limit, limit + 1}) {
    SetAll(Centre(), 100);
    for (SInt32 i = 0; i < n; ++i) Luma(Centre(), i % params_.inWidth, i / params_.inWidth) = 200;
    SInt32 numFirst = 0;
    EXPECT_EQ(Outliers(&numFirst), double(n) > 0.1 * buffer ? 5024 : noErr) << n;
    EXPECT_EQ(numFirst, n);
  }
}

TEST_F(OutliersDetector, SecondDegreeCountsOnlyNextToFirstDegree) {
  // A row: first degree, two second degree, a gap, a lone second degree.
  SetAll(Centre(), 100);
  Luma(Centre(), 4, 4) = 140;
  Luma(Centre(), 5, 4) = 120;
  Luma(Centre(), 6, 4) = 120;
  Luma(Centre(), 10, 4) = 120;
  SInt32 numFirst = 0;
  ASSERT_EQ(Outliers(&numFirst), noErr);
  EXPECT_EQ(numFirst, 1);
  EXPECT_EQ(BZ_OuCountSecDegreeOutliers(&params_, data_.data()), 1);
}

// Flag planes drawn with characters: B bright first degree, b bright second degree, D dark first degree,
// d dark second degree, C a bright first-degree pixel of a cut window, '.' nothing.
TEST_F(OutliersDetector, SpecksGrowOverTheirOwnBrightness) {
  struct Case {
    const char *what;
    std::vector<std::string> art;
    std::vector<SInt32> sizes;  // per speck in scan order
    std::vector<bool> sandwiched;
  } cases[] = {
      {"second degree next to first joins", {"Bb"}, {2}, {false}},
      {"second degree only through second degree does not", {"Bbb"}, {2}, {false}},
      {"diagonal neighbours join", {"B.", ".B"}, {2}, {false}},
      {"other brightness starts another speck", {"BD"}, {1, 1}, {false, false}},
      {"second degree of the other brightness is left out", {"Bd", "Dd"}, {1, 3}, {false, false}},
      {"a pixel of a cut window marks the speck", {"BBC"}, {3}, {true}},
      {"separate specks in scan order", {"D..B", "....", "B..."}, {1, 1, 1}, {false, false, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(data_.begin(), data_.end(), 0);
    for (size_t r = 0; r < c.art.size(); ++r)
      for (size_t x = 0; x < c.art[r].size(); ++x) {
        UInt16 f = 0;
        switch (c.art[r][x]) {
          case 'B': f = 2074; break;
          case 'b': f = 2085; break;
          case 'D': f = 26; break;
          case 'd': f = 37; break;
          case 'C': f = 2074 | kBZ_OuWindowCut; break;
        }
        Flag(SInt32(x) + 2, SInt32(r) + 2) = f;
      }
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuFindSpecks(&params_, data_.data(), pixelList_.data(), &specks), noErr);
    size_t i = 0;
    for (const BZ_OuSpeckLE *s = specks; s != nullptr; s = s->next, ++i) {
      ASSERT_LT(i, c.sizes.size());
      EXPECT_EQ(s->speck.number, kBZ_OuFirstAutoSpeckNum + SInt32(i));
      EXPECT_EQ(s->speck.rgn.numPixels, c.sizes[i]);
      EXPECT_EQ(s->speck.partiallySandwiched != 0, c.sandwiched[i]);
      EXPECT_EQ(s->speck.rgn.pixelsSize, 9 * s->speck.rgn.numPixels);
    }
    EXPECT_EQ(i, c.sizes.size());
    BZ_OuDisposeSpeckList(&specks);
  }
}

// One bright pixel of luma 200 in a picture of 250 (out of band, not quiet) whose neighbouring frames show
// at most 100 there, so the band is Y <= min(100, 200 - 30): its second and third rings hold 16 + 24 = 40
// pixels, and 36 of them (90 %) decide.
TEST_F(OutliersDetector, TheEdgeDecidesAtNinetyPercent) {
  struct Case {
    const char *what;
    int inBand, quiet, halfway;  // ring pixels at 100, quiet ones at 250, ones at 150 (half the way)
    bool removed;
  } cases[] = {
      {"36 of 40 in band", 36, 0, 0, true},
      {"35 of 40 in band", 35, 0, 0, false},
      {"34 in band and 2 quiet", 34, 2, 0, true},
      {"34 in band and 1 quiet", 34, 1, 0, false},
      {"34 in band and 4 halfway on the second ring", 34, 0, 4, true},
      {"34 in band and 3 halfway", 34, 0, 3, false},
  };
  const SInt32 cx = 10, cy = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetAll(Centre(), 250);
    std::fill(data_.begin(), data_.end(), 0);
    Luma(Centre(), cx, cy) = 200;
    Flag(cx, cy) = 2074;
    // Second ring first (distance 2), then the third, each row by row.
    std::vector<std::pair<SInt32, SInt32>> outer;
    for (int dist : {2, 3})
      for (SInt32 y = cy - dist; y <= cy + dist; ++y)
        for (SInt32 x = cx - dist; x <= cx + dist; ++x)
          if (std::max(std::abs(x - cx), std::abs(y - cy)) == dist) outer.push_back({x, y});
    ASSERT_EQ(outer.size(), 40u);
    size_t i = 0;
    for (int n = 0; n < c.halfway; ++n, ++i) Luma(Centre(), outer[i].first, outer[i].second) = 150;
    for (int n = 0; n < c.inBand; ++n, ++i) Luma(Centre(), outer[i].first, outer[i].second) = 100;
    for (int n = 0; n < c.quiet; ++n, ++i) Flag(outer[i].first, outer[i].second) = kBZ_OuQuiet;
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuConstructSpeck(&params_, data_.data(), Index(cx, cy), pixelList_.data(), &specks), noErr);
    ASSERT_NE(specks, nullptr);
    specks->speck.max = 100;
    specks->speck.min = 90;
    BZ_OuCalcSpecksProperties(&params_, Centre().data(), data_.data(), specks);
    ASSERT_FLOAT_EQ(specks->speck.rgn.avColor.Y, 200.0f);
    ASSERT_EQ(BZ_OuAnalyzeEdge(&params_, Centre().data(), data_.data(), &specks, pixelList_.data()), noErr);
    ASSERT_NE(specks, nullptr);
    const BZ_OuSpeck &s = specks->speck;
    EXPECT_EQ(s.rgn.edgeSize1, 8);
    EXPECT_EQ(s.rgn.edgeSize2, 16);
    EXPECT_EQ(s.rgn.edgeSize3, 24);
    EXPECT_EQ(s.remove != 0, c.removed);
    EXPECT_EQ(s.initiallyRemoved != 0, c.removed);
    EXPECT_EQ(s.edgeRejected != 0, !c.removed);
    EXPECT_FLOAT_EQ(s.numEdgeInBand, float(c.inBand) + 0.5f * float(c.halfway));
    EXPECT_EQ(s.numEdgeConstNotInBand, c.quiet);
    // Each ring pixel counted once: no work bit is left, and no carry reached the brightness bit.
    for (const auto &[x, y] : outer) EXPECT_EQ(Flag(x, y) & UInt16(kBZ_OuRingTemp | 0x400 | 0x800), 0);
    BZ_OuDisposeSpeckList(&specks);
  }
}

TEST_F(OutliersDetector, ADustSpotIsFoundAndMarked) {
  Make(48, 32, 2);
  Texture();
  Disc(Centre(), 20, 14, 2.5, -60);  // 21 pixels, 60 darker
  Disc(Centre(), 36, 20, 1.0, 70);   // 5 pixels, 70 brighter
  const BZ_OuSett before = sett_;
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(Detect(&specks), noErr);
  ASSERT_EQ(LL_PtrListCount(specks), 2);
  const BZ_OuSpeck &dark = specks->speck, &bright = specks->next->speck;
  EXPECT_EQ(dark.number, kBZ_OuFirstAutoSpeckNum);
  EXPECT_EQ(bright.number, kBZ_OuFirstAutoSpeckNum + 1);
  EXPECT_EQ(dark.rgn.numPixels, 21);
  EXPECT_EQ(bright.rgn.numPixels, 5);
  for (const BZ_OuSpeck *s : {&dark, &bright}) {
    EXPECT_TRUE(s->remove);
    EXPECT_TRUE(s->initiallyRemoved);
    EXPECT_FALSE(s->createdByUser);
    EXPECT_FALSE(s->partiallySandwiched);
    EXPECT_GE(s->min, 100);
    EXPECT_LE(s->max, 108);
    EXPECT_GT(s->rgn.edgeSize1, 0);
  }
  EXPECT_NEAR(dark.rgn.cmX, 20.5f + 8, 0.01);
  EXPECT_NEAR(dark.rgn.avColor.Y, 104 - 60, 5);
  EXPECT_EQ(sett_.minDiff, before.minDiff) << "the settings are the project's, shared by the workers";
  EXPECT_TRUE(gPosted.empty());
  EXPECT_FALSE(BZ_OuAnyTempInSpeck(&params_, data_.data()));
  BZ_OuDisposeSpeckList(&specks);
}

// A dark scratch 2 pixels wide down the centre frame, where the other frames hold its darkness in rows
// [bandTop, bandTop + gap) (a dark line of the picture it crosses): there it is no outlier, and the detector
// finds it in two pieces.
// The upper piece takes the rows between them when they share columns and lie at most 24 rows apart.
TEST_F(OutliersDetector, TheRowsBetweenPiecesOfOneScratchJoinIt) {
  struct Case {
    const char *what;
    SInt32 gap, lowerShift;  // rows between the pieces; columns the lower piece lies to the right
    bool joined;
  } cases[] = {
      {"16 rows apart in the same columns", 16, 0, true},
      {"24 rows apart", 24, 0, true},
      {"30 rows apart", 30, 0, false},
      {"the lower piece in other columns", 16, 4, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(48, 112, 2);
    Texture();
    const SInt32 x = 20, top = 8, bandTop = 40, bottom = 100;
    for (SInt32 y = top; y < bottom; ++y) {
      const SInt32 at = y >= bandTop + c.gap ? x + c.lowerShift : x;
      Luma(Centre(), at, y) = Luma(Centre(), at + 1, y) = 20;
    }
    for (SInt32 s = 0; s < params_.numInBuffers; ++s)
      if (s != 2 * K())
        for (SInt32 y = bandTop; y < bandTop + c.gap; ++y)
          Luma(frames_[size_t(s)], x, y) = Luma(frames_[size_t(s)], x + 1, y) = 20;
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(Detect(&specks), noErr);
    ASSERT_EQ(LL_PtrListCount(specks), 2);
    BZ_OuSpeck &upper = specks->speck;
    ASSERT_TRUE(upper.remove && specks->next->speck.remove);
    ASSERT_TRUE(BZ_OuIsScratchShaped(&upper));
    const SInt32 before = upper.rgn.numPixels, rings = upper.rgn.edgeSize1 + upper.rgn.edgeSize2 + upper.rgn.edgeSize3;
    const SInt32 firstRing = upper.rgn.pixels[before];
    ASSERT_EQ(BZ_OuJoinScratchPieces(&params_, data_.data(), specks), noErr);
    EXPECT_EQ(upper.rgn.numPixels - before, c.joined ? 2 * c.gap : 0);
    EXPECT_EQ(upper.rgn.numThirdDegreePixels, c.joined ? 2 * c.gap : 0);
    EXPECT_EQ(upper.rgn.bounds.bottom, c.joined ? Index(0, bandTop + c.gap) / params_.width : Index(0, bandTop) / params_.width);
    // The rings follow the region, whole.
    EXPECT_EQ(upper.rgn.pixels[upper.rgn.numPixels], firstRing);
    EXPECT_LE(upper.rgn.numPixels + rings, upper.rgn.pixelsSize);
    EXPECT_EQ((Flag(x, bandTop) & UInt16(kRG_InRegion | kRG_ThirdDegree)) != 0, c.joined);
    BZ_OuDisposeSpeckList(&specks);
  }
}

TEST_F(OutliersDetector, HolesOfSpecksAreFound) {
  Make(32, 24, 1);
  Texture();
  for (SInt32 y = 6; y < 11; ++y)
    for (SInt32 x = 6; x < 11; ++x)
      if (x == 6 || x == 10 || y == 6 || y == 10) Luma(Centre(), x, y) = 20;
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(Detect(&specks), noErr);
  ASSERT_EQ(LL_PtrListCount(specks), 1);
  EXPECT_EQ(specks->speck.rgn.numPixels, 16);
  EXPECT_EQ(specks->speck.rgn.numHoles, 1);
  ASSERT_NE(specks->speck.rgn.holes, nullptr);
  EXPECT_EQ(specks->speck.rgn.holes->rgn.numPixels, 9);
  BZ_OuDisposeSpeckList(&specks);
}

TEST_F(OutliersDetector, TooManyOutliersAreRetriedFartherAndReportedOnce) {
  // 40 % of the picture 37 levels brighter (over 10 % of the buffer): outliers at 30 and 35, none at 40.
  Make(48, 32, 1);
  for (SInt32 r = 0; r < params_.inHeight; ++r)
    for (SInt32 c = 0; c < params_.inWidth; ++c)
      if ((r + c) % 5 < 2) Luma(Centre(), c, r) = 137;
  // Only a preview tells the user (of the frame looked at); an analysis and an execution go on silently.
  const BZ_ExecuteState runs[] = {kBZ_ProjStatePreviewing, kBZ_ProjStateAnalyzingMovie, kBZ_ProjStateExecuting};
  for (const BZ_ExecuteState run : runs) {
    SCOPED_TRACE(run);
    params_.executing = run == kBZ_ProjStateExecuting;
    params_.previewing = run == kBZ_ProjStatePreviewing;
    gPosted.clear();
    BZ_OuSpeckLE *specks = nullptr;
    std::vector<long> counts;
    EXPECT_EQ(DetectTraced(&specks, &counts), (std::vector<long>{30, 35, 40}));
    EXPECT_EQ(counts, std::vector<long>{0});
    EXPECT_EQ(gPosted, run == kBZ_ProjStatePreviewing ? std::vector<UInt32>{kBZ_TooManyOutliersEvent}
                                                      : std::vector<UInt32>{});
    EXPECT_EQ(sett_.minDiff, 30);
    EXPECT_EQ(specks, nullptr);
  }
}

TEST_F(OutliersDetector, SecondDegreeOutliersBesideFewFirstDegreeOnesStillMakeTooMany) {
  // 36 pixels 37 levels brighter, each in the middle of a 3 x 3 square 10 brighter: alone they are far fewer
  // than a tenth of the buffer, with their rings just more (9 x 36 > 307 >= 8 x 36), so the distance is raised
  // until the middles are second-degree too.
  Make(48, 32, 1);
  ASSERT_EQ(params_.width * params_.height, 3072);
  SetAll(Centre(), 100);
  for (SInt32 j = 0; j < 6; ++j)
    for (SInt32 i = 0; i < 6; ++i)
      for (SInt32 dy = -1; dy <= 1; ++dy)
        for (SInt32 dx = -1; dx <= 1; ++dx) Luma(Centre(), 3 + 8 * i + dx, 2 + 5 * j + dy) = dx || dy ? 110 : 137;
  BZ_OuSpeckLE *specks = nullptr;
  std::vector<long> counts;
  EXPECT_EQ(DetectTraced(&specks, &counts), (std::vector<long>{30, 35, 40}));
  BZ_OuDisposeSpeckList(&specks);
}

TEST_F(OutliersDetector, MoreThanFiveHundredSpecksAreFoundAgainFarther) {
  // Single bright pixels on every third row and column, 37 levels above their neighbours: 768 specks at 30
  // and at 35 (fewer than 10 % of the buffer), none at 40. Passes that will be retried stop counting past 500.
  Make(96, 72, 1);
  for (SInt32 r = 1; r < params_.inHeight; r += 3)
    for (SInt32 c = 1; c < params_.inWidth; c += 3) Luma(Centre(), c, r) = 137;
  BZ_OuSpeckLE *specks = nullptr;
  std::vector<long> counts;
  EXPECT_EQ(DetectTraced(&specks, &counts), (std::vector<long>{30, 35, 40}));
  EXPECT_EQ(counts, (std::vector<long>{500, 500, 0}));
  EXPECT_TRUE(gPosted.empty());
  EXPECT_EQ(sett_.minDiff, 30);
  BZ_OuDisposeSpeckList(&specks);
}

TEST_F(OutliersDetector, FramesWithoutUsableNeighboursGetNoSpecks) {
  Make(16, 8, 1);
  SetAll(Centre(), 200);  // every pixel far from its neighbours
  struct Case {
    const char *what;
    std::vector<SInt32> empty;
    std::vector<SInt32> cutsAfter;
  } cases[] = {
      {"a one-frame movie", {0, 1, 3, 4}, {}},
      {"a frame between two cuts", {}, {1, 2}},
      {"the movie's first frame before a cut", {0, 1}, {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (SInt32 i = 0; i < 5; ++i) window_[i] = frames_[size_t(i)].data();
    for (SInt32 &v : av_) v = 0;
    for (SInt32 s : c.empty) window_[s] = nullptr;
    for (SInt32 s : c.cutsAfter) av_[s] = 255;
    BZ_OuSpeckLE *specks = nullptr;
    std::vector<long> counts;
    EXPECT_TRUE(DetectTraced(&specks, &counts).empty()) << "no outlier pass runs";
    EXPECT_EQ(specks, nullptr);
    EXPECT_TRUE(gPosted.empty());
  }
  // One usable neighbour is enough.
  for (SInt32 i = 0; i < 5; ++i) window_[i] = frames_[size_t(i)].data();
  for (SInt32 &v : av_) v = 0;
  window_[1] = window_[0] = nullptr;
  SetAll(Centre(), 100);
  Luma(Centre(), 3, 3) = 200;
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(Detect(&specks), noErr);
  EXPECT_EQ(LL_PtrListCount(specks), 1);
  EXPECT_TRUE(specks != nullptr && specks->speck.partiallySandwiched);
  BZ_OuDisposeSpeckList(&specks);
}

TEST_F(OutliersDetector, PixelIndexesOutsideTheBufferAreRefused) {
  BZ_OuSpeck speck{};
  SInt32 pixels[4] = {0, 5, params_.width * params_.height - 1, 7};
  speck.rgn.pixels = pixels;
  speck.rgn.pixelsSize = 4;
  speck.rgn.numPixels = 3;
  EXPECT_TRUE(BZ_OuValidatePixels(&params_, &speck));
  speck.rgn.edgeSize1 = 1;
  pixels[3] = params_.width * params_.height;
  EXPECT_FALSE(BZ_OuValidatePixels(&params_, &speck));
  pixels[3] = -1;
  EXPECT_FALSE(BZ_OuValidatePixels(&params_, &speck));
  speck.rgn.edgeSize1 = 2;  // more entries named than the array holds
  pixels[3] = 7;
  EXPECT_FALSE(BZ_OuValidatePixels(&params_, &speck));
}

TEST_F(OutliersDetector, FlagRoutinesStayInTheirRectangles) {
  std::fill(data_.begin(), data_.end(), UInt16(0x0200 | 0x0010));
  const Rect r{2, 3, 4, 6};
  BZ_OuClearRingFlag(params_.width, params_.height, &r, data_.data());
  SInt32 cleared = 0;
  for (SInt32 y = 0; y < params_.height; ++y)
    for (SInt32 x = 0; x < params_.width; ++x) {
      const bool inside = y >= 0 && y < 7 && x >= 0 && x < 9;  // grown by 3, clamped at the buffer's top-left
      EXPECT_EQ(data_[size_t(y * params_.width + x)], inside ? 0x10 : 0x210) << x << "," << y;
      cleared += inside;
    }
  EXPECT_EQ(cleared, 63);
  std::fill(data_.begin(), data_.end(), 0);
  EXPECT_FALSE(BZ_OuAnyTempInSpeck(&params_, data_.data()));
  data_.back() = 0x200;
  EXPECT_TRUE(BZ_OuAnyTempInSpeck(&params_, data_.data()));
}

// Specks grown in bands of rows at once are those of the scan over the whole picture, bit for bit and in the
// same order, however many bands and however the runner splits them: specks that cross one seam or many
// (a snake through every band, second-degree pixels linking across a seam), that touch the picture's top
// and bottom, and grain dense enough to join at random. Past a limit both only tell that there are more.
TEST_F(OutliersDetector, SpecksGrownInBandsAreThoseOfTheWholeScan) {
  Make(97, 61, 1);
  const UInt16 first = kRG_FirstDegree | 10, second = kRG_SecondDegree | 5;
  struct Plane {
    const char *what;
    std::function<UInt16(SInt32 x, SInt32 y, std::mt19937 &random)> flag;
  } planes[] = {
      {"sparse grain of both brightnesses",
       [&](SInt32, SInt32, std::mt19937 &random) -> UInt16 {
         const UInt32 r = random() % 100;
         const UInt16 bright = random() % 2 ? kRG_Brighter : 0;
         return r < 12 ? UInt16(first | bright) : r < 30 ? UInt16(second | bright) : UInt16(0);
       }},
      {"dense grain that joins across rows",
       [&](SInt32, SInt32, std::mt19937 &random) -> UInt16 {
         const UInt32 r = random() % 100;
         return r < 35 ? first : r < 70 ? UInt16(second | kBZ_OuWindowCut) : UInt16(0);
       }},
      {"a snake through every row band, bridged by second degree",
       [&](SInt32 x, SInt32 y, std::mt19937 &) -> UInt16 {
         // Columns 3 and 90 run down the picture, joined by rows every 6; every third joining row has a
         // second-degree gap, which first-degree pixels on both sides still bridge.
         if (x == 3 || x == 90) return first;
         if (y % 6 == 0 && x > 3 && x < 90) return (y % 18 == 0 && x == 40) ? second : first;
         return (x + y) % 11 == 0 ? UInt16(second | kRG_Brighter) : UInt16(0);
       }},
      {"stripes touching the picture's top and bottom",
       [&](SInt32 x, SInt32, std::mt19937 &) -> UInt16 {
         return x % 4 == 0 ? first : x % 4 == 1 ? second : UInt16(0);
       }},
  };
  std::vector<bz_test::RowSplit> splits = bz_test::RowSplits();
  splits.insert(splits.begin(), bz_test::RowSplit{"all bands here", {nullptr, nullptr}});
  for (const Plane &plane : planes) {
    SCOPED_TRACE(plane.what);
    std::mt19937 random(11);
    // Flags in the margins too: neither scan may grow into them.
    std::vector<UInt16> start(data_.size());
    for (SInt32 i = 0; i < SInt32(start.size()); ++i)
      start[size_t(i)] = plane.flag(i % params_.width - 8, i / params_.width - 8, random);
    data_ = start;
    BZ_OuSpeckLE *whole = nullptr;
    ASSERT_EQ(BZ_OuFindSpecks(&params_, data_.data(), pixelList_.data(), &whole), noErr);
    const std::vector<UInt16> wholeData = data_;
    const SInt32 numWhole = LL_PtrListCount(whole);
    ASSERT_GT(numWhole, 0);
    for (const SInt32 numBands : {1, 2, 3, 7, 24, 61, 200}) {
      for (const bz_test::RowSplit &split : splits) {
        SCOPED_TRACE(::testing::Message() << numBands << " bands, " << split.name);
        data_ = start;
        BZ_OuSpeckLE *banded = nullptr;
        ASSERT_EQ(BZ_OuFindSpecksInBands(&params_, data_.data(), pixelList_.data(), &banded, -1, numBands,
                                         split.runner.run != nullptr ? &split.runner : nullptr),
                  noErr);
        EXPECT_EQ(data_, wholeData);
        ASSERT_EQ(LL_PtrListCount(banded), numWhole);
        for (const BZ_OuSpeckLE *a = whole, *b = banded; a != nullptr; a = a->next, b = b->next) {
          const RG_Region &ra = a->speck.rgn, &rb = b->speck.rgn;
          ASSERT_EQ(ra.numPixels, rb.numPixels);
          ASSERT_TRUE(std::equal(ra.pixels, ra.pixels + ra.numPixels, rb.pixels)) << "speck " << a->speck.number;
          EXPECT_EQ(a->speck.number, b->speck.number);
          EXPECT_EQ(rb.pixelsSize, ra.pixelsSize);
          EXPECT_EQ(rb.numFirstDegreePixels, ra.numFirstDegreePixels);
          EXPECT_EQ(rb.numSecDegreePixels, ra.numSecDegreePixels);
          EXPECT_EQ(std::memcmp(&ra.bounds, &rb.bounds, sizeof ra.bounds), 0);
          EXPECT_EQ(a->speck.partiallySandwiched, b->speck.partiallySandwiched);
        }
        BZ_OuDisposeSpeckList(&banded);
      }
      // A limit: more specks than it is all the list tells, and a limit the specks fit keeps them all.
      for (const SInt32 limit : {0, numWhole / 2, numWhole - 1, numWhole}) {
        SCOPED_TRACE(::testing::Message() << numBands << " bands, at most " << limit);
        data_ = start;
        BZ_OuSpeckLE *banded = nullptr;
        ASSERT_EQ(BZ_OuFindSpecksInBands(&params_, data_.data(), pixelList_.data(), &banded, limit, numBands,
                                         &splits[2].runner),
                  noErr);
        const SInt32 numBanded = LL_PtrListCount(banded);
        if (numWhole > limit) {
          EXPECT_GT(numBanded, limit);
        } else {
          EXPECT_EQ(numBanded, numWhole);
          EXPECT_EQ(data_, wholeData);
        }
        BZ_OuDisposeSpeckList(&banded);
      }
    }
    BZ_OuDisposeSpeckList(&whole);
  }
}

// Edges and holes judged in bands of rows at once are those of list order, bit for bit: the flag plane, every
// speck's rings, scores, verdict and holes, the dropped specks and the order, however many bands and however
// the runner splits them. The planes crowd specks whose rings meet across a seam, rings with holes that run
// through every band, specks on the picture's sides, and specks that are damaged or stray from their bounds.
TEST_F(OutliersDetector, EdgesAndHolesInBandsAreThoseOfListOrder) {
  Make(97, 61, 1);
  const UInt16 first = kRG_FirstDegree | 10, second = kRG_SecondDegree | 5;
  struct Plane {
    const char *what;
    std::function<UInt16(SInt32 x, SInt32 y, std::mt19937 &random)> flag;
    bool damage;  // one speck's index outside the buffer, another's pixels outside its bounds
    bool someRemoved, someHoles;
  } planes[] = {
      {"crowded dust of both brightnesses, quiet pixels between",
       [&](SInt32, SInt32, std::mt19937 &random) -> UInt16 {
         const UInt32 r = random() % 100;
         const UInt16 bright = random() % 2 ? kRG_Brighter : 0;
         return r < 10 ? UInt16(first | bright) : r < 20 ? UInt16(second | bright) : r < 50 ? UInt16(kBZ_OuQuiet) : 0;
       },
       false, true, false},
      {"hollow squares and a ladder through every band",
       [&](SInt32 x, SInt32 y, std::mt19937 &random) -> UInt16 {
         if (x == 2 || x == 80 || (y % 9 == 0 && x > 2 && x < 80 && x % 20 != 10)) return first;
         const SInt32 cx = (x + 100) % 12, cy = (y + 100) % 12;
         if (x > 2 && x < 80 && (cx == 4 || cx == 8) && cy >= 3 && cy <= 7) return UInt16(first | kRG_Brighter);
         if (x > 2 && x < 80 && (cy == 3 || cy == 7) && cx >= 4 && cx <= 8) return UInt16(first | kRG_Brighter);
         return random() % 3 == 0 ? UInt16(kBZ_OuQuiet) : UInt16(0);
       },
       false, false, true},
      {"stripes on the picture's sides, damaged specks",
       [&](SInt32 x, SInt32 y, std::mt19937 &random) -> UInt16 {
         if (x % 13 == 0 || (y % 15 < 2 && x % 7 < 3)) return first;
         return random() % 4 == 0 ? UInt16(second) : UInt16(0);
       },
       true, false, false},
  };
  // The specks as the detector hands them on: properties measured, each with a band around its own luma.
  auto specksOf = [&](const std::vector<UInt16> &start, const Plane &plane) {
    data_ = start;
    BZ_OuSpeckLE *specks = nullptr;
    EXPECT_EQ(BZ_OuFindSpecks(&params_, data_.data(), pixelList_.data(), &specks), noErr);
    BZ_OuCalcSpecksProperties(&params_, Centre().data(), data_.data(), specks);
    for (BZ_OuSpeckLE *s = specks; s != nullptr; s = s->next) {
      s->speck.min = SInt32(s->speck.rgn.avColor.Y) - 30;
      s->speck.max = SInt32(s->speck.rgn.avColor.Y) + 30;
    }
    if (plane.damage && specks != nullptr && specks->next != nullptr && specks->next->next != nullptr) {
      specks->next->speck.rgn.pixels[0] = params_.width * params_.height;
      RG_Region &stray = specks->next->next->speck.rgn;
      stray.bounds.bottom = stray.bounds.top;
    }
    return specks;
  };
  auto holesOf = [](const RG_Region &rgn) {
    std::vector<std::vector<SInt32>> holes;
    for (const RG_RgnLE *h = rgn.holes; h != nullptr; h = h->next)
      holes.emplace_back(h->rgn.pixels, h->rgn.pixels + h->rgn.numPixels);
    return holes;
  };
  std::vector<bz_test::RowSplit> splits = bz_test::RowSplits();
  splits.insert(splits.begin(), bz_test::RowSplit{"all bands here", {nullptr, nullptr}});
  for (const Plane &plane : planes) {
    SCOPED_TRACE(plane.what);
    std::mt19937 random(5);
    for (SInt32 r = 0; r < params_.height; ++r)
      for (SInt32 c = 0; c < params_.width; ++c) Centre()[2 * size_t(r * params_.width + c) + 1] = UInt8(random());
    std::vector<UInt16> start(data_.size());
    for (SInt32 i = 0; i < SInt32(start.size()); ++i)
      start[size_t(i)] = plane.flag(i % params_.width - 8, i / params_.width - 8, random);
    BZ_OuSpeckLE *listed = specksOf(start, plane);
    const SInt32 numFound = LL_PtrListCount(listed);
    ASSERT_GT(numFound, 3);
    ASSERT_EQ(BZ_OuAnalyzeEdge(&params_, Centre().data(), data_.data(), &listed, pixelList_.data()), noErr);
    ASSERT_EQ(BZ_OuFindHolesInSpecks(&params_, data_.data(), listed, pixelList_.data()), noErr);
    const std::vector<UInt16> listedData = data_;
    const SInt32 numListed = LL_PtrListCount(listed);
    EXPECT_EQ(numListed, plane.damage ? numFound - 1 : numFound);
    SInt32 withHoles = 0, removed = 0;
    for (const BZ_OuSpeckLE *s = listed; s != nullptr; s = s->next) {
      withHoles += s->speck.rgn.numHoles > 0;
      removed += s->speck.remove != 0;
    }
    EXPECT_TRUE(!plane.someRemoved || removed > 0);
    EXPECT_TRUE(!plane.someHoles || withHoles > 0);
    for (const SInt32 numBands : {1, 2, 3, 7, 24, 61, 200}) {
      for (const bz_test::RowSplit &split : splits) {
        SCOPED_TRACE(::testing::Message() << numBands << " bands, " << split.name);
        BZ_OuSpeckLE *banded = specksOf(start, plane);
        const BZ_MvRowRunner *runner = split.runner.run != nullptr ? &split.runner : nullptr;
        ASSERT_EQ(BZ_OuAnalyzeEdgeInBands(&params_, Centre().data(), data_.data(), &banded, pixelList_.data(),
                                          numBands, runner),
                  noErr);
        ASSERT_EQ(BZ_OuFindHolesInSpecksInBands(&params_, data_.data(), banded, pixelList_.data(), numBands, runner),
                  noErr);
        EXPECT_EQ(data_, listedData);
        ASSERT_EQ(LL_PtrListCount(banded), numListed);
        for (const BZ_OuSpeckLE *a = listed, *b = banded; a != nullptr; a = a->next, b = b->next) {
          SCOPED_TRACE(::testing::Message() << "speck " << a->speck.number);
          const RG_Region &ra = a->speck.rgn, &rb = b->speck.rgn;
          ASSERT_EQ(a->speck.number, b->speck.number);
          ASSERT_EQ(rb.edgeSize1, ra.edgeSize1);
          ASSERT_EQ(rb.edgeSize2, ra.edgeSize2);
          ASSERT_EQ(rb.edgeSize3, ra.edgeSize3);
          const SInt32 n = ra.numPixels + ra.edgeSize1 + ra.edgeSize2 + ra.edgeSize3;
          EXPECT_TRUE(std::equal(ra.pixels, ra.pixels + n, rb.pixels));
          EXPECT_EQ(b->speck.numEdgeInBand, a->speck.numEdgeInBand);
          EXPECT_EQ(b->speck.numEdgeConstNotInBand, a->speck.numEdgeConstNotInBand);
          EXPECT_EQ(b->speck.numEdgeSameColor, a->speck.numEdgeSameColor);
          EXPECT_EQ(b->speck.remove, a->speck.remove);
          EXPECT_EQ(b->speck.edgeRejected, a->speck.edgeRejected);
          EXPECT_EQ(rb.numHoles, ra.numHoles);
          EXPECT_EQ(holesOf(rb), holesOf(ra));
        }
        BZ_OuDisposeSpeckList(&banded);
      }
    }
    BZ_OuDisposeSpeckList(&listed);
  }
}

TEST_F(OutliersDetector, ThirdDegreePixelsJoinFromTheGrownSpeck) {
  // D d d: growth takes one second-degree pixel; the third-degree step takes the next one, once.
  Flag(3, 3) = 26;
  Flag(4, 3) = 37;
  Flag(5, 3) = 37;
  Flag(7, 3) = 37;  // too far
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(BZ_OuFindSpecks(&params_, data_.data(), pixelList_.data(), &specks), noErr);
  ASSERT_EQ(specks->speck.rgn.numPixels, 2);
  BZ_OuAddThirdDegreePixelsToSpecks(&params_, data_.data(), specks);
  EXPECT_EQ(specks->speck.rgn.numPixels, 3);
  EXPECT_EQ(specks->speck.rgn.numThirdDegreePixels, 1);
  EXPECT_EQ(Flag(5, 3) & kRG_ThirdDegree, kRG_ThirdDegree);
  EXPECT_EQ(Flag(7, 3) & kRG_ThirdDegree, 0);
  EXPECT_EQ(specks->speck.rgn.bounds.right, Index(5, 3) % params_.width + 1);
  std::fill(data_.begin(), data_.end(), 0);
  BZ_OuSetInSpeckEdgeFlag(&specks->speck, data_.data());
  EXPECT_EQ(Flag(5, 3), kRG_ThirdDegree);
  EXPECT_EQ(Flag(4, 3), 0);
  BZ_OuDisposeSpeckList(&specks);
}

// ---- Moving pictures: the neighbours read along the motion vectors ----

// Vectors of every pair of the window, all found and all the same: the content moves by dx pixels to the
// right from each frame to the next (forward dx, backward -dx).
struct UniformVectors {
  std::vector<std::vector<BZ_OuMotionVec>> arrays;
  void *mv[kBZ_OuNumWindowSlots] = {};
  UniformVectors(const BZ_OuParams &p, float dx) {
    const size_t count = BZ_MvArraySize(p.inWidth, p.inHeight) / sizeof(BZ_OuMotionVec);
    for (SInt32 b = 0; b + 1 < p.numInBuffers; ++b) {
      arrays.emplace_back(count);
      for (size_t e = 0; e < count; ++e) {
        arrays.back()[e].dx = e % 2 == 0 ? dx : -dx;
        arrays.back()[e].minDiff = 1.0f;
      }
    }
    for (size_t b = 0; b < arrays.size(); ++b) mv[b] = arrays[b].data();
  }
};

constexpr UInt16 kChainFirst = UInt16(kBZ_OuMotionAligned) | UInt16(kRG_FirstDegree);
constexpr UInt16 kChainFirstCut = kChainFirst | UInt16(kBZ_OuWindowCut);

class OutliersDetectorMoving : public OutliersDetector {
 protected:
  // Frame s shows a fine texture moved by shift x s pixels to the right.
  void Pan(double shift) {
    for (size_t s = 0; s < frames_.size(); ++s)
      for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
        for (SInt32 c = -8; c < params_.inWidth + 8; ++c) {
          const double u = c - shift * double(s);
          Luma(frames_[s], c, r) = UInt8(std::lround(110 + 40 * std::sin(u * 0.7 + r * 0.3) + 25 * std::cos(r * 0.9)));
        }
  }
  // The window's vectors as the stage's frame jobs find them, into mv_.
  void SearchVectors() {
    float coeffs[25][6];
    ASSERT_EQ(BZ_MvGetCoeffs(coeffs), noErr);
    const SInt32 numPairs = params_.numInBuffers - 1;
    arrays_.assign(size_t(numPairs), std::vector<UInt8>(BZ_MvArraySize(params_.inWidth, params_.inHeight)));
    std::vector<UInt8> scratch(BZ_MvScratchSize(params_.inWidth, params_.inHeight));
    for (SInt32 b = 0; b < numPairs; ++b) {
      BZ_MvFindPairVectors(&params_, coeffs, window_[b], window_[b + 1], arrays_[size_t(b)].data(), scratch.data());
      mv_[b] = arrays_[size_t(b)].data();
    }
  }
  std::vector<std::vector<UInt8>> arrays_;
  void *mv_[kBZ_OuNumWindowSlots] = {};
  // First-degree pixels at least `margin` pixels inside the picture and off the rectangle of a drawn speck.
  SInt32 FalseFirstDegree(SInt32 margin, SInt32 x0, SInt32 y0, SInt32 x1, SInt32 y1) {
    SInt32 count = 0;
    for (SInt32 r = margin; r < params_.inHeight - margin; ++r)
      for (SInt32 c = margin; c < params_.inWidth - margin; ++c)
        if ((Flag(c, r) & kRG_FirstDegree) && !(c >= x0 && c < x1 && r >= y0 && r < y1)) ++count;
    return count;
  }
};

// A dust spot on a pan of 3 pixels a frame: compared at their own places every textured pixel differs from
// its neighbours, along the vectors only the spot does; the chain flag stays in the plane for the
// replacement, and the speck's band comes from where the picture moved.
TEST_F(OutliersDetectorMoving, APanIsComparedAlongTheVectors) {
  for (SInt32 k : {1, 2}) {
    SCOPED_TRACE("k " + std::to_string(k));
    Make(64, 48, k);
    Pan(3);
    for (SInt32 r = 20; r < 24; ++r)
      for (SInt32 c = 30; c < 34; ++c) Luma(Centre(), c, r) = 250;
    UniformVectors vectors(params_, 3.0f);
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(Detect(&specks), noErr);
    EXPECT_GT(FalseFirstDegree(0, 30, 20, 34, 24), 5) << "same places";
    BZ_OuDisposeSpeckList(&specks);

    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
              noErr);
    // Near a side the chain runs the other way alone, so every pixel is followed.
    EXPECT_EQ(FalseFirstDegree(0, 30, 20, 34, 24), 0) << "along the vectors";
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    EXPECT_EQ(specks->speck.rgn.numPixels, 16);
    for (SInt32 r = 20; r < 24; ++r)
      for (SInt32 c = 30; c < 34; ++c) {
        EXPECT_EQ(Flag(c, r) & kChainFirstCut, kChainFirst);
      }
    EXPECT_EQ(Flag(0, 20) & kBZ_OuWindowCut, kBZ_OuWindowCut) << "its chain runs forwards only";
    EXPECT_EQ(Flag(params_.inWidth - 1, 20) & kBZ_OuWindowCut, kBZ_OuWindowCut) << "its chain runs backwards only";
    // The band: the texture where the spot's content went, not the texture at the spot's own place.
    SInt32 lo = 255, hi = 0;
    for (SInt32 s = 0; s <= 4 * k; ++s)
      if (s != 2 * k && s >= k && s <= 3 * k)
        for (SInt32 r = 20; r < 24; ++r)
          for (SInt32 c = 30; c < 34; ++c) {
            const SInt32 y = Luma(frames_[size_t(s)], c + 3 * (s - 2 * k), r);
            lo = std::min(lo, y);
            hi = std::max(hi, y);
          }
    EXPECT_EQ(specks->speck.min, lo);
    EXPECT_EQ(specks->speck.max, hi);
    BZ_OuDisposeSpeckList(&specks);
  }
}

// Where the window ends after the centre (a scene change), a complete chain runs backwards alone: its pixels
// are compared with the earlier frames only and carry the window cut, as plain pixels of such a window do.
TEST_F(OutliersDetectorMoving, AChainOnOneSideCarriesTheWindowCut) {
  Make(64, 48, 1);
  Pan(2);
  UniformVectors vectors(params_, 2.0f);
  av_[2] = sett_.maxAvPixelDiff + 1;
  SetAll(frames_[3], 0);  // beyond the cut: never read
  SetAll(frames_[4], 0);
  Luma(Centre(), 30, 20) = 250;
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
            noErr);
  EXPECT_EQ(Flag(30, 20) & kChainFirstCut, kChainFirstCut);
  EXPECT_EQ(FalseFirstDegree(6, 30, 20, 31, 21), 0);
  BZ_OuDisposeSpeckList(&specks);
}

// A window that reaches one way only, on a pan of 6 pixels a frame with the vectors a block search gives: a
// movie's first and last frames and the frames either side of a cut. Every pixel is compared along its chain
// as far as it goes on the side that exists, so the picture that has just come into view on one side (or is
// about to leave on the other) is not compared with the other content its own place shows in those frames
// and stays unflagged, while a dust spot is still found.
TEST_F(OutliersDetectorMoving, AWindowThatReachesOneWayComparesAlongTheSideThatExists) {
  struct Case {
    const char *name;
    SInt32 firstSlot, endSlot;  // the slots that hold a frame
    SInt32 cutAfter;            // a scene change between this slot and the next (-1: none)
  };
  for (const Case &c : {Case{"first frame", 4, 9, -1}, Case{"last frame", 0, 5, -1},
                        Case{"after a cut", 0, 9, 3}, Case{"before a cut", 0, 9, 4}}) {
    SCOPED_TRACE(c.name);
    Make(96, 64, 2);
    Pan(6);
    for (SInt32 r = 30; r < 33; ++r)
      for (SInt32 c2 = 40; c2 < 43; ++c2) Luma(Centre(), c2, r) = 5;
    // The vectors as the stage's frame jobs make them: those the spot spoiled are matched again.
    float coeffs[25][6];
    ASSERT_EQ(BZ_MvGetCoeffs(coeffs), noErr);
    arrays_.assign(size_t(params_.numInBuffers - 1), std::vector<UInt8>(BZ_MvArraySize(96, 64)));
    std::vector<UInt8> scratch(BZ_MvScratchSize(96, 64));
    for (SInt32 b = 0; b + 1 < params_.numInBuffers; ++b) {
      BZ_OuFindFramePairVectors(&params_, coeffs, 0, window_[b], window_[b + 1], arrays_[size_t(b)].data(),
                                scratch.data());
      mv_[b] = arrays_[size_t(b)].data();
    }
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      if (s >= c.firstSlot && s < c.endSlot) continue;
      window_[s] = nullptr;
      if (s > 0) mv_[s - 1] = nullptr;
      mv_[s] = nullptr;
    }
    if (c.cutAfter >= 0) {
      av_[c.cutAfter] = sett_.maxAvPixelDiff + 1;
      // Another shot beyond the cut: never read.
      for (SInt32 s = 0; s < params_.numInBuffers; ++s)
        if ((c.cutAfter < 4 && s <= c.cutAfter) || (c.cutAfter >= 4 && s > c.cutAfter)) SetAll(frames_[size_t(s)], 0);
    }
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv_, data_.data(), pixelList_.data(), &specks), noErr);
    EXPECT_EQ(FalseFirstDegree(0, 38, 28, 45, 35), 0);
    for (SInt32 r = 30; r < 33; ++r)
      for (SInt32 c2 = 40; c2 < 43; ++c2) EXPECT_NE(Flag(c2, r) & kRG_FirstDegree, 0);
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    EXPECT_TRUE(specks->speck.remove);
    BZ_OuDisposeSpeckList(&specks);
  }
}

// Sharp edges on a pan of 2.5 pixels a frame, with vectors half a pixel short, as the block search found them
// on such edges of a natural pan: in the middle of a shot the two sides bracket an edge read a little off its place, but a
// movie's first and last frames have one side only. The edges stay unflagged there, and a dust spot on them
// is still found and removed.
TEST_F(OutliersDetectorMoving, SharpEdgesOfAHalfPixelPanAreNotFlaggedAtTheEnds) {
  struct Case {
    const char *name;
    SInt32 firstSlot, endSlot;  // the slots that hold a frame
  };
  for (const Case &c : {Case{"first frame", 4, 9}, Case{"last frame", 0, 5}}) {
    SCOPED_TRACE(c.name);
    Make(96, 64, 2);
    // Dark and bright stripes 12 pixels wide; each pixel is the share of it the bright ones cover, so that a
    // pixel half way across an edge is half way between the two.
    auto bright = [](double u) { return (SInt64(std::floor(u / 12.0)) & 1) == 0; };
    for (SInt32 s = 0; s < params_.numInBuffers; ++s)
      for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
        for (SInt32 col = -8; col < params_.inWidth + 8; ++col) {
          const double u = col - 2.5 * s;
          const double share = 0.5 * (bright(u) ? 1 : 0) + 0.5 * (bright(u + 0.5) ? 1 : 0);
          Luma(frames_[size_t(s)], col, r) = UInt8(std::lround(30 + 150 * share));
        }
    // A bright spot inside a dark stripe of the centre frame.
    for (SInt32 r = 30; r < 33; ++r)
      for (SInt32 col = 27; col < 30; ++col) Luma(Centre(), col, r) = 255;
    UniformVectors vectors(params_, 2.0f);
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      if (s >= c.firstSlot && s < c.endSlot) continue;
      window_[s] = nullptr;
      if (s > 0) vectors.mv[s - 1] = nullptr;
      vectors.mv[s] = nullptr;
    }
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
              noErr);
    EXPECT_EQ(FalseFirstDegree(0, 27, 30, 30, 33), 0);
    for (SInt32 r = 30; r < 33; ++r)
      for (SInt32 col = 27; col < 30; ++col) EXPECT_NE(Flag(col, r) & kRG_FirstDegree, 0);
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    EXPECT_TRUE(specks->speck.remove);
    BZ_OuDisposeSpeckList(&specks);
  }
}

// Dust on fine texture panned by parts of a pixel, with the exact vectors: the places the chain reaches lie
// between pixels, and the outlier pass meets both pixels of each, whose range on texture is too wide to call
// the other frames agreed. Read between the pixels, the rings around the spot are the quiet picture they are
// on a whole-pixel pan, and the spot goes as it does there; the speck's pixels themselves gain nothing.
TEST_F(OutliersDetectorMoving, DustOnAPanByPartsOfAPixelIsJudgedAsOnAWholeOne) {
  struct Case {
    double dx;
    SInt32 k;
  };
  for (const Case &c : {Case{3.0, 1}, Case{2.5, 1}, Case{1.5, 1}, Case{2.5, 2}, Case{0.5, 2}}) {
    SCOPED_TRACE("dx " + std::to_string(c.dx) + ", k " + std::to_string(c.k));
    Make(96, 64, c.k);
    for (SInt32 s = 0; s < params_.numInBuffers; ++s)
      for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
        for (SInt32 col = -8; col < params_.inWidth + 8; ++col) {
          const double u = col - c.dx * double(s - 2 * c.k);
          Luma(frames_[size_t(s)], col, r) =
              UInt8(std::lround(110 + 60 * std::sin(u * 0.8) + 10 * std::cos(r * 0.3)));
        }
    // In a dark valley of the texture, whose bright ridges the rings reach.
    for (SInt32 r = 30; r < 35; ++r)
      for (SInt32 col = 44; col < 47; ++col) Luma(Centre(), col, r) = 250;
    UniformVectors vectors(params_, float(c.dx));
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
              noErr);
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    const BZ_OuSpeck &speck = specks->speck;
    const SInt32 n = speck.rgn.edgeSize2 + speck.rgn.edgeSize3;
    ASSERT_GT(n, 0);
    EXPECT_TRUE(speck.remove) << (speck.numEdgeInBand + float(speck.numEdgeConstNotInBand)) / float(n);
    EXPECT_FALSE(speck.edgeRejected);
    for (SInt32 j = 0; j < speck.rgn.numPixels; ++j) EXPECT_EQ(data_[size_t(speck.rgn.pixels[j])] & kBZ_OuQuiet, 0);
    BZ_OuDisposeSpeckList(&specks);
  }
}

// Dark dust on the dark part of a pan by whole and by parts of a pixel is stored at 0, 25 below the picture:
// it is found and removed along the chains as on a plain place, while the same picture without it gets no
// first-degree pixel.
TEST_F(OutliersDetectorMoving, DustClippedOnADarkPlaceOfAPanIsRemoved) {
  for (double dx : {3.0, 2.5, 1.25}) {
    SCOPED_TRACE("dx " + std::to_string(dx));
    Make(96, 64, 2);
    // A soft dark ground (25 to 31) with a bright textured band through it.
    for (SInt32 s = 0; s < params_.numInBuffers; ++s)
      for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
        for (SInt32 col = -8; col < params_.inWidth + 8; ++col) {
          const double u = col - dx * double(s - 2 * K());
          const double band = r > 40 ? 120 + 60 * std::sin(u * 0.8) : 28 + 3 * std::sin(u * 0.2 + r * 0.1);
          Luma(frames_[size_t(s)], col, r) = UInt8(std::lround(band));
        }
    UniformVectors vectors(params_, float(dx));
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
              noErr);
    EXPECT_EQ(FalseFirstDegree(0, 0, 0, 0, 0), 0) << "the picture alone";
    BZ_OuDisposeSpeckList(&specks);
    // A disc of 29 pixels, all clipped at 0.
    for (SInt32 r = 16; r <= 24; ++r)
      for (SInt32 col = 36; col <= 44; ++col)
        if (std::hypot(col - 40, r - 20) <= 3.0) Luma(Centre(), col, r) = 0;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
              noErr);
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    EXPECT_EQ(specks->speck.rgn.numPixels, 29);
    EXPECT_TRUE(specks->speck.remove);
    EXPECT_EQ(FalseFirstDegree(0, 37, 17, 44, 24), 0);
    BZ_OuDisposeSpeckList(&specks);
  }
}

// Clipped dust found on a later pass: 576 lone bright pixels (40 above a textured band) make too many specks
// at distances 30 to 40, so the detection looks again at 45, where they are no longer first-degree. The
// clipped disc (25 to 31 below its ground, second-degree at 45) must be raised to first-degree on that last
// pass too, whose search for lumas at the end of the code range reads what the first pass found.
TEST_F(OutliersDetectorMoving, ClippedDustIsFoundOnTheLastPassAfterTooManySpecks) {
  Make(96, 64, 2);
  sett_.minDiff = 30;
  for (SInt32 s = 0; s < params_.numInBuffers; ++s)
    for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
      for (SInt32 col = -8; col < params_.inWidth + 8; ++col) {
        const double u = col - 3.0 * double(s - 2 * K());
        const double band = r > 38 ? 120 + 60 * std::sin(u * 0.8) : 28 + 3 * std::sin(u * 0.2 + r * 0.1);
        Luma(frames_[size_t(s)], col, r) = UInt8(std::lround(band));
      }
  SInt32 lone = 0;
  for (SInt32 r = 40; r < 64; r += 2)
    for (SInt32 col = 0; col < 96; col += 2, ++lone) Luma(Centre(), col, r) = UInt8(Luma(Centre(), col, r) + 40);
  ASSERT_GT(lone, kBZ_OuMaxNumSpecks);
  for (SInt32 r = 16; r <= 24; ++r)
    for (SInt32 col = 36; col <= 44; ++col)
      if (std::hypot(col - 40, r - 20) <= 3.0) Luma(Centre(), col, r) = 0;
  UniformVectors vectors(params_, 3.0f);
  BZ_OuSpeckLE *specks = nullptr;
  ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, vectors.mv, data_.data(), pixelList_.data(), &specks),
            noErr);
  ASSERT_EQ(LL_PtrListCount(specks), 1) << "the lone pixels are specks at the last distance";
  EXPECT_EQ(specks->speck.rgn.numPixels, 29);
  EXPECT_TRUE(specks->speck.remove);
  EXPECT_EQ(Flag(40, 20) & (kRG_FirstDegree | kRG_SecondDegree), kRG_FirstDegree);
  EXPECT_EQ(Flag(40, 44) & kRG_FirstDegree, 0) << "a lone pixel";
  BZ_OuDisposeSpeckList(&specks);
}

// The vectors the stage's frame job finds on a real pan follow it as the exact ones do, on both row paths of
// the outlier test. The spot spoils the block match of its own cells (a mean squared difference of 100 or
// more is no vector), so the pixels around it are compared at their own places and left out of the count.
TEST_F(OutliersDetectorMoving, SearchedVectorsFollowThePan) {
  Make(96, 64, 1);
  Pan(2);
  for (SInt32 r = 30; r < 33; ++r)
    for (SInt32 c = 40; c < 43; ++c) Luma(Centre(), c, r) = 5;
  SearchVectors();
  void *const *mv = mv_;
  const Boolean saved = gBZ.procInfo.hasSSE3;
  for (Boolean sse : {Boolean(false), Boolean(true)}) {
    SCOPED_TRACE(sse ? "SSE" : "scalar");
    gBZ.procInfo.hasSSE3 = sse;
    BZ_OuSpeckLE *specks = nullptr;
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv, data_.data(), pixelList_.data(), &specks), noErr);
    EXPECT_EQ(FalseFirstDegree(0, 28, 18, 56, 46), 0);
    ASSERT_EQ(LL_PtrListCount(specks), 1);
    for (SInt32 r = 30; r < 33; ++r)
      for (SInt32 c = 40; c < 43; ++c) EXPECT_NE(Flag(c, r) & kRG_FirstDegree, 0);
    BZ_OuDisposeSpeckList(&specks);
  }
  gBZ.procInfo.hasSSE3 = saved;
}

// The stage spreads the outlier comparison over its workers by rows: any split, run in any order and on
// several threads at once, leaves the flag plane and the specks of the detection in one piece. A pan of 3
// pixels a frame with searched vectors, grain and spots, one of them across the bands' edges, and a speck
// spoiling its own cells' vectors, so that chained, plain and reconsidered pixels all occur.
TEST_F(OutliersDetectorMoving, RowsSplitAnyWayGiveTheSameSpecks) {
  // A pan by half pixels too, where the rings of the specks are judged quiet again by the halves.
  for (const double shift : {3.0, 1.5}) {
  SCOPED_TRACE(::testing::Message() << "pan " << shift);
  Make(96, 64, 2);
  Pan(shift);
  std::mt19937 random(5);
  for (auto &f : frames_)
    for (size_t i = 1; i < f.size(); i += 2) f[i] = UInt8(std::clamp(int(f[i]) + int(random() % 7) - 3, 0, 255));
  const SInt32 spots[][2] = {{20, 10}, {60, 31}, {44, 50}, {85, 20}};
  for (const auto &spot : spots)
    for (SInt32 r = spot[1]; r < spot[1] + 3; ++r)
      for (SInt32 c = spot[0]; c < spot[0] + 4; ++c) Luma(Centre(), c, r) = (spot[0] / 20) % 2 ? 250 : 8;
  SearchVectors();
  void *const *mv = mv_;
  BZ_OuSpeckLE *whole = nullptr;
  ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv, data_.data(), pixelList_.data(), &whole), noErr);
  const std::vector<UInt16> wholeData = data_;
  ASSERT_GE(LL_PtrListCount(whole), 4);
  SInt32 chained = 0, plain = 0, quiet = 0;
  for (UInt16 f : wholeData) (f & kBZ_OuMotionAligned ? chained : plain) += 1;
  for (UInt16 f : wholeData) quiet += (f & kBZ_OuQuiet) != 0;
  EXPECT_GT(chained, 0);
  EXPECT_GT(plain, 0);
  EXPECT_GT(quiet, 0);

  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    SCOPED_TRACE(split.name);
    BZ_OuSpeckLE *banded = nullptr;
    std::fill(data_.begin(), data_.end(), UInt16(0x5555));
    ASSERT_EQ(BZ_OuCalcSpeckListInRows(&params_, window_, av_, mv, data_.data(), pixelList_.data(), &banded,
                                       &split.runner),
              noErr);
    EXPECT_EQ(data_, wholeData);
    ASSERT_EQ(LL_PtrListCount(banded), LL_PtrListCount(whole));
    for (const BZ_OuSpeckLE *a = whole, *b = banded; a != nullptr; a = a->next, b = b->next) {
      ASSERT_EQ(a->speck.rgn.numPixels, b->speck.rgn.numPixels);
      EXPECT_TRUE(std::equal(a->speck.rgn.pixels, a->speck.rgn.pixels + a->speck.rgn.numPixels, b->speck.rgn.pixels));
      EXPECT_EQ(a->speck.remove, b->speck.remove);
      EXPECT_EQ(a->speck.min, b->speck.min);
      EXPECT_EQ(a->speck.max, b->speck.max);
      // The properties each speck is given, whoever measured it: bit for bit.
      EXPECT_EQ(a->speck.rgn.size, b->speck.rgn.size);
      EXPECT_EQ(a->speck.rgn.cmX, b->speck.rgn.cmX);
      EXPECT_EQ(a->speck.rgn.cmY, b->speck.rgn.cmY);
      EXPECT_EQ(a->speck.rgn.avColor.Y, b->speck.rgn.avColor.Y);
      EXPECT_EQ(a->speck.rgn.colorStddev.Y, b->speck.rgn.colorStddev.Y);
      EXPECT_EQ(a->speck.orientation, b->speck.orientation);
      EXPECT_EQ(a->speck.orientationWeight, b->speck.orientationWeight);
      EXPECT_EQ(std::memcmp(a->speck.minBounds, b->speck.minBounds, sizeof a->speck.minBounds), 0);
      EXPECT_EQ(a->speck.numEdgeInBand, b->speck.numEdgeInBand);
    }
    BZ_OuDisposeSpeckList(&banded);
  }
  BZ_OuDisposeSpeckList(&whole);
  }
}

// A detection with too many specks is passed over again at growing distances, each later pass reading the
// ranges and chain marks the first one found: the flags and specks it ends with are those of one pass at the
// final distance, whatever the split of the rows (the specks are judged at the user's distance after either). Single pixels 37 levels above a pan of 3 pixels a frame on
// every third row and column give over 500 specks at 30 and 35; four spots of 90 levels remain at 40, one of
// them on the picture's edge, where chains end.
TEST_F(OutliersDetectorMoving, RetriedDetectionEndsAsOnePassAtItsDistance) {
  Make(96, 72, 2);
  Pan(3);
  // The vectors of the clean pan: so many dots would spoil the search, and the chains are what is tested.
  SearchVectors();
  for (SInt32 r = 1; r < params_.inHeight; r += 3)
    for (SInt32 c = 1; c < params_.inWidth; c += 3) Luma(Centre(), c, r) = UInt8(std::min(255, Luma(Centre(), c, r) + 37));
  const SInt32 spots[][2] = {{20, 10}, {60, 31}, {44, 50}, {0, 40}};
  for (const auto &spot : spots)
    for (SInt32 r = spot[1]; r < spot[1] + 3; ++r)
      for (SInt32 c = spot[0]; c < spot[0] + 4; ++c) Luma(Centre(), c, r) = 250;
  void *const *mv = mv_;
  auto same = [](const BZ_OuSpeckLE *a, const BZ_OuSpeckLE *b) {
    for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
      if (a->speck.rgn.numPixels != b->speck.rgn.numPixels ||
          !std::equal(a->speck.rgn.pixels, a->speck.rgn.pixels + a->speck.rgn.numPixels, b->speck.rgn.pixels))
        return false;
    }
    return a == nullptr && b == nullptr;
  };
  std::vector<bz_test::RowSplit> splits = bz_test::RowSplits();
  splits.insert(splits.begin(), bz_test::RowSplit{"all rows here", {nullptr, nullptr}});
  // The whole window, and the movie's last frames but one (chains end before slot 3k: window cut).
  const SInt32 k = K();
  for (SInt32 firstEmpty : {4 * k + 1, 2 * k + 2}) {
    SCOPED_TRACE("slots from " + std::to_string(firstEmpty) + " empty");
    for (SInt32 i = 0; i < params_.numInBuffers; ++i) window_[i] = i < firstEmpty ? frames_[size_t(i)].data() : nullptr;
    sett_.minDiff = 40;
    BZ_OuSpeckLE *once = nullptr;
    testing::internal::CaptureStdout();
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv, data_.data(), pixelList_.data(), &once), noErr);
    testing::internal::GetCapturedStdout();
    const std::vector<UInt16> onceData = data_;
    ASSERT_GE(LL_PtrListCount(once), 3);
    EXPECT_GT(std::count_if(onceData.begin(), onceData.end(), [](UInt16 f) { return f & kBZ_OuMotionAligned; }),
              params_.inWidth * params_.inHeight / 2);
    if (firstEmpty < 4 * k + 1) {
      EXPECT_TRUE(std::any_of(onceData.begin(), onceData.end(), [](UInt16 f) { return f & kBZ_OuWindowCut; }));
    }

    sett_.minDiff = 30;
    for (const bz_test::RowSplit &split : splits) {
      SCOPED_TRACE(split.name);
      BZ_OuSpeckLE *retried = nullptr;
      std::fill(data_.begin(), data_.end(), UInt16(0x5555));
      testing::internal::CaptureStdout();
      ASSERT_EQ(BZ_OuCalcSpeckListInRows(&params_, window_, av_, mv, data_.data(), pixelList_.data(), &retried,
                                         split.runner.run != nullptr ? &split.runner : nullptr),
                noErr);
      const std::string trace = testing::internal::GetCapturedStdout();
      EXPECT_NE(trace.find("minDiff = 35,"), std::string::npos) << "the detection was retried";
      EXPECT_NE(trace.find("minDiff = 40,"), std::string::npos);
      EXPECT_EQ(data_, onceData);
      EXPECT_TRUE(same(retried, once));
      BZ_OuDisposeSpeckList(&retried);
    }
    BZ_OuDisposeSpeckList(&once);
  }
}

// A textured object moving 4 pixels a frame over a still background, with the vectors a block search gives
// there: the cells on the object's left edge hold the background's motion, so the object's first columns
// are followed with the background and differ from all of it. The chains of the neighbouring cells explain
// them, and no pixel but the two dust spots stays first-degree; a cell whose vectors point the same way in
// both directions (a block that matched by chance) explains nothing, so the spot under it is still found.
TEST_F(OutliersDetectorMoving, AMovingObjectsEdgeFollowsItsNeighboursMotion) {
  for (SInt32 k : {1, 2}) {
    SCOPED_TRACE("k " + std::to_string(k));
    Make(64, 48, k);
    const SInt32 top = 16, bottom = 32, size = 16;
    auto objectLeft = [&](SInt32 s) { return 20 + 4 * (s - 2 * k); };
    for (SInt32 s = 0; s <= 4 * k; ++s)
      for (SInt32 r = -8; r < params_.inHeight + 8; ++r)
        for (SInt32 c = -8; c < params_.inWidth + 8; ++c) {
          const SInt32 u = c - objectLeft(s);
          const bool object = u >= 0 && u < size && r >= top && r < bottom;
          Luma(frames_[size_t(s)], c, r) = UInt8(std::lround(object ? 200 + 30 * std::cos(0.8 * u + 0.5 * r)
                                                                    : 80 + 20 * std::sin(0.9 * c + 0.4 * r)));
        }
    for (SInt32 r = 22; r < 24; ++r)
      for (SInt32 c = 26; c < 28; ++c) Luma(Centre(), c, r) = 5;  // on the object
    for (SInt32 r = 40; r < 42; ++r)
      for (SInt32 c = 50; c < 52; ++c) Luma(Centre(), c, r) = 250;  // on the background
    // A still bright feature where the chance match below points.
    for (auto &f : frames_)
      for (SInt32 r = 45; r < 47; ++r)
        for (SInt32 c = 56; c < 58; ++c) Luma(f, c, r) = 250;
    // Vectors of a cell (4-pixel step, 8-pixel block): the object's motion where the block's centre lies in
    // the object past its first 4 columns, else the background's.
    const SInt32 numH = BZ_MvNumVectors(64, 8), numV = BZ_MvNumVectors(48, 8);
    const size_t count = BZ_MvArraySize(64, 48) / sizeof(BZ_OuMotionVec);
    std::vector<std::vector<BZ_OuMotionVec>> arrays(size_t(4 * k), std::vector<BZ_OuMotionVec>(count));
    void *mv[kBZ_OuNumWindowSlots] = {};
    auto onObject = [&](SInt32 s, SInt32 row, SInt32 col) {
      const SInt32 x = 4 * col + 4, y = 4 * row + 4;
      return x >= objectLeft(s) + 4 && x < objectLeft(s) + size && y >= top && y < bottom;
    };
    for (SInt32 b = 0; b < 4 * k; ++b) {
      for (SInt32 row = 0; row < numV; ++row)
        for (SInt32 col = 0; col < numH; ++col) {
          const SInt32 cell = row * numH + col;
          arrays[size_t(b)][size_t(2 * cell)] =
              BZ_OuMotionVec{{}, onObject(b, row, col) ? 4.0f : 0.0f, 0, 5, false, false, false};
          arrays[size_t(b)][size_t(2 * cell + 1)] =
              BZ_OuMotionVec{{}, onObject(b + 1, row, col) ? -4.0f : 0.0f, 0, 5, false, false, false};
        }
      mv[b] = arrays[size_t(b)].data();
    }
    // The cells around the background spot's own cell matched by chance, the same way in both directions:
    // onto the feature.
    const SInt32 spotRow = (40 - 2) / 4, spotCol = (50 - 2) / 4;
    for (SInt32 row = spotRow - 1; row <= spotRow + 1; ++row)
      for (SInt32 col = spotCol - 1; col <= spotCol + 1; ++col) {
        if (row == spotRow && col == spotCol) continue;
        const SInt32 cell = row * numH + col;
        arrays[size_t(2 * k)][size_t(2 * cell)] = BZ_OuMotionVec{{}, 6, 5, 5, false, false, false};
        arrays[size_t(2 * k - 1)][size_t(2 * cell + 1)] = BZ_OuMotionVec{{}, 6, 5, 5, false, false, false};
      }
    SInt32 numFirst = 0, min = 0, max = 0;
    BZ_OuGetInBufferIndexBounds(sett_.maxAvPixelDiff, window_, params_.numInBuffers, av_, &min, &max);
    BZ_SetInMvChain(&params_, min, max, mv, data_.data());
    ASSERT_EQ(BZ_OuFindOutliers(&params_, window_, min, max, data_.data(), mv, &numFirst), noErr);
    SInt32 counted = 0;
    for (SInt32 r = 0; r < params_.inHeight; ++r)
      for (SInt32 c = 0; c < params_.inWidth; ++c) {
        const bool spot = (r >= 22 && r < 24 && c >= 26 && c < 28) || (r >= 40 && r < 42 && c >= 50 && c < 52);
        EXPECT_EQ((Flag(c, r) & kRG_FirstDegree) != 0, spot) << "pixel (" << c << ", " << r << ")";
        counted += (Flag(c, r) & kRG_FirstDegree) != 0;
      }
    EXPECT_EQ(numFirst, counted);
  }
}

}  // namespace
