// Logo removal's kernels on both paths: the counting quarter means against a sort in the comparator's order,
// the diminishing of a line and of a whole rectangle, and the anti-shimmer median, scalar against SSE and
// through the dispatchers with the processor flag off and on. The SSE kernels must give the scalar bytes.
#include "methods/logo_removal.h"

#include "logo_frames.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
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

// ---- Diminishing a line ----------------------------------------------------------------------------------------

// The processor flag the dispatchers read, restored after each test.
class LogoDispatch : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = gBZ.procInfo.hasSSE3; }
  void TearDown() override { gBZ.procInfo.hasSSE3 = saved_; }
  Boolean saved_ = false;
};

struct RangeCase {
  const char *name;
  BZ_RlEdgeRange range;  // minY, maxY, minCb, maxCb, minCr, maxCr
};

const RangeCase kRanges[] = {
    {"Typical", {60, 180, 100, 150, 110, 140}},
    {"Narrow", {128, 129, 127, 128, 128, 129}},
    {"MinAtOrAboveMax", {90, 90, 150, 100, 200, 20}},  // chroma limits collapse to their minimum
    {"Whole", {0, 255, 0, 255, 0, 255}},
    {"AllBlack", {0, 0, 0, 0, 0, 0}},
    {"AllWhite", {255, 255, 255, 255, 255, 255}},
    {"DarkMinimum", {83, 84, 16, 240, 16, 240}},       // luma 41 .. 82 lies between minY / 2 and minY
};

class LogoDiminishLinePaths : public LogoDispatch, public ::testing::WithParamInterface<RangeCase> {};

// Every (luma, chroma) pair on both chroma kinds, then lines of every length up to two vectors and a long odd
// one of random bytes at both column parities, each within sentinel bytes.
TEST_P(LogoDiminishLinePaths, AccAndDispatchersMatchScalar) {
  BZ_KERNEL_SEED_TRACE();
  const BZ_RlEdgeRange &range = GetParam().range;
  std::vector<std::vector<UInt8>> lines;
  std::vector<UInt8> all(2 * 2 * 65536);
  for (SInt32 i = 0; i < 2 * 65536; ++i) {
    all[size_t(2 * i)] = UInt8((i / 2) & 255);
    all[size_t(2 * i + 1)] = UInt8((i / 2) >> 8);
  }
  lines.push_back(all);
  for (SInt32 pixels : {1, 2, 3, 7, 8, 9, 15, 16, 17, 301}) {
    std::vector<UInt8> line(size_t(2 * pixels));
    FillRandomBytes(line.data(), line.size(), Rng());
    lines.push_back(line);
  }
  for (const std::vector<UInt8> &line : lines)
    for (SInt32 firstCol : {1, 2, 101}) {
      const SInt32 pixels = SInt32(line.size() / 2);
      SCOPED_TRACE(::testing::Message() << pixels << " pixels from column " << firstCol);
      std::vector<UInt8> scalar = line;
      BZ_RlDiminishLine(scalar.data(), pixels, firstCol, &range);
      GuardedBuffer acc(line.size());
      std::memcpy(acc.data(), line.data(), line.size());
      BZ_RlDiminishLineAcc(acc.data(), pixels, firstCol, &range);
      ASSERT_TRUE(acc.CheckGuards());
      ASSERT_TRUE(BytesEqual(scalar.data(), acc.data(), line.size(), 1)) << "BZ_RlDiminishLineAcc";
      for (Boolean sse : {false, true}) {
        gBZ.procInfo.hasSSE3 = sse;
        std::vector<UInt8> uni = line;
        BZ_RlDiminishLineUni(uni.data(), pixels, firstCol, &range);
        ASSERT_EQ(scalar, uni) << "BZ_RlDiminishLineUni, SSE3 " << int(sse);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, LogoDiminishLinePaths, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

TEST(LogoDiminishLine, ScalesChromaOfPixelsOutsideTheLumaRange) {
  // Exact values both paths must give: luma 220 above maxY 110 scales Cr 200 by 110 / 220; luma 30 below
  // minY 100 is darker than minY / 2 and keeps its chroma (then held to the range); luma 60 scales by 100 / 60.
  const BZ_RlEdgeRange range{100, 110, 0, 255, 0, 255};
  const UInt8 line[6] = {200, 220, 20, 30, 200, 60};  // columns 3, 4, 5: Cr, Cb, Cr
  const UInt8 expected[6] = {128 + 36, 110, 20, 100, 128 + 120, 100};
  for (auto kernel : {BZ_RlDiminishLine, BZ_RlDiminishLineAcc}) {
    UInt8 out[6];
    std::memcpy(out, line, sizeof out);
    kernel(out, 3, 3, &range);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], out[i]) << "byte " << i;
  }
}

// ---- Whole rectangles ----------------------------------------------------------------------------------------

// A run's parameters over a padded frame of w x h pixels with random bytes everywhere.
struct RandomLogoFrame : LogoFrames {
  std::vector<UInt8> in;
  std::vector<UInt8> ys, cbs, crs;
  UInt8 *yPtr, *cbPtr, *crPtr;
  RandomLogoFrame(SInt32 w, SInt32 h, Rect rect, bool interlaced) : LogoFrames(w, h, rect, interlaced) {
    sett.mode = kBZ_LogoModeDiminish;
    in.resize(size_t(p.width) * size_t(p.height) * 2);
    FillRandomBytes(in.data(), in.size(), Rng());
    const size_t scratch = size_t((BZ_RlLogoWidth(rect) + BZ_RlLogoHeight(rect)) * 2 + 4);
    ys.resize(scratch), cbs.resize(scratch), crs.resize(scratch);
    yPtr = ys.data(), cbPtr = cbs.data(), crPtr = crs.data();
    p.yValues = &yPtr, p.cbValues = &cbPtr, p.crValues = &crPtr;
  }
};

struct RectCase {
  const char *name;
  SInt32 w, h;
  Rect rect;  // top, left, bottom, right
  bool interlaced;
};

const RectCase kRects[] = {
    {"Middle", 64, 48, Rect{10, 11, 30, 40}, false},
    {"MiddleInterlaced", 64, 48, Rect{10, 11, 30, 40}, true},
    {"TopLeftCorner", 64, 48, Rect{0, 1, 12, 20}, false},    // edge samples from the padding
    {"BottomRightCorner", 64, 48, Rect{36, 43, 48, 64}, true},
    {"EightWide", 40, 40, Rect{8, 16, 20, 24}, true},        // one vector a line, no tail
    {"Stage", 720, 576, Rect{100, 100, 200, 400}, false},    // the 300 x 100 rectangle of the stage bench
};

class LogoRectPaths : public LogoDispatch, public ::testing::WithParamInterface<RectCase> {};

TEST_P(LogoRectPaths, DiminishGivesTheSameFrameOnBothPaths) {
  BZ_KERNEL_SEED_TRACE();
  const RectCase &c = GetParam();
  RandomLogoFrame f(c.w, c.h, c.rect, c.interlaced);
  std::vector<UInt8> scalar = f.in, acc = f.in;
  gBZ.procInfo.hasSSE3 = false;
  BZ_RlDiminishLogo(&f.p, 0, f.in.data(), scalar.data());
  gBZ.procInfo.hasSSE3 = true;
  BZ_RlDiminishLogo(&f.p, 0, f.in.data(), acc.data());
  EXPECT_NE(f.in, scalar) << "the rectangle changed";
  EXPECT_TRUE(BytesEqual(scalar.data(), acc.data(), size_t(2 * f.p.width), size_t(f.p.height)));
}

TEST_P(LogoRectPaths, AntiShimmerGivesTheSameFramesAndSavedLogosOnBothPaths) {
  BZ_KERNEL_SEED_TRACE();
  const RectCase &c = GetParam();
  RandomLogoFrame f(c.w, c.h, c.rect, c.interlaced);
  const size_t area = size_t(BZ_RlLogoWidth(c.rect)) * size_t(BZ_RlLogoHeight(c.rect));
  // Random frames with runs of 0 and 255, as scalar and SSE copies; frame 3 arrives without a held frame
  // (a fade left it alone).
  constexpr SInt32 kFrames = 6;
  std::vector<std::vector<UInt8>> scalar, acc, original;
  for (SInt32 n = 0; n < kFrames; ++n) {
    std::vector<UInt8> frame(f.in.size());
    FillRandomBytes(frame.data(), frame.size(), Rng());
    for (size_t i = 0; i < frame.size(); i += 97) frame[i] = n % 2 ? 255 : 0;
    scalar.push_back(frame);
    acc.push_back(frame);
    original.push_back(frame);
  }
  struct Path {
    void (*filter)(UInt8 *, SInt32, const BZ_RlProcParams *);
    Boolean sse;
    std::vector<std::vector<UInt8>> *frames;
    std::vector<UInt8> saved;
  };
  Path paths[] = {{BZ_LogoAntiShimmerFilter, false, &scalar, {}},
                  {BZ_LogoAntiShimmerFilterAcc, true, &acc, {}}};
  for (Path &path : paths) {
    path.saved.assign(6 * area + 1, 0);
    BZ_RlParams params = f.p;
    params.savedLogos = path.saved.data();
    for (SInt32 n = 0; n < kFrames; ++n) {
      std::vector<std::vector<UInt8>> &frames = *path.frames;
      BZ_RlProcParams item{&params, false, false, nullptr, nullptr, nullptr, frames[size_t(n)].data(), 0};
      UInt8 *prev = n > 0 && n != 3 ? frames[size_t(n - 1)].data() : nullptr;
      path.filter(prev, n, &item);
    }
  }
  for (SInt32 n = 0; n < kFrames; ++n)
    EXPECT_TRUE(BytesEqual(scalar[size_t(n)].data(), acc[size_t(n)].data(), size_t(2 * f.p.width),
                           size_t(f.p.height)))
        << "frame " << n;
  EXPECT_EQ(paths[0].saved, paths[1].saved);
  EXPECT_NE(original[1], scalar[1]) << "frame 1 was filtered";
  EXPECT_EQ(original[2], scalar[2]) << "frame 2 had no successor with a held frame";
}

INSTANTIATE_TEST_SUITE_P(Rects, LogoRectPaths, ::testing::ValuesIn(kRects),
                         [](const ::testing::TestParamInfo<RectCase> &info) { return std::string(info.param.name); });

TEST_F(LogoDispatch, AntiShimmerDispatcherTakesEitherPathAlike) {
  // The collector's call: the median of three known frames, whichever path the flag picks.
  RandomLogoFrame f(32, 24, Rect{4, 4, 12, 14}, false);
  const UInt8 lumas[3] = {10, 200, 30};
  for (Boolean sse : {false, true}) {
    gBZ.procInfo.hasSSE3 = sse;
    std::vector<UInt8> saved(6 * 80 + 1);
    BZ_RlParams params = f.p;
    params.savedLogos = saved.data();
    std::vector<std::vector<UInt8>> frames;
    for (UInt8 y : lumas) {
      std::vector<UInt8> frame(f.in.size());
      for (size_t i = 0; i < frame.size(); i += 2) frame[i] = 128, frame[i + 1] = y;
      frames.push_back(frame);
    }
    for (SInt32 n = 0; n < 3; ++n) {
      BZ_RlProcParams item{&params, false, false, nullptr, nullptr, nullptr, frames[size_t(n)].data(), 0};
      BZ_LogoAntiShimmerFilterUni(n > 0 ? frames[size_t(n - 1)].data() : nullptr, n, &item);
    }
    EXPECT_EQ(30, BZ_RlPixel(&params, frames[1].data(), 5, 5)[1]) << "median(10, 200, 30), SSE3 " << int(sse);
    EXPECT_EQ(200, BZ_RlPixel(&params, frames[1].data(), 0, 0)[1]) << "outside the rectangle";
    // The version it runs follows the processor tier record too.
    BZ_RlProcParams item{&params, false, false, nullptr, nullptr, nullptr, frames[2].data(), 0};
    ExpectFollowsTierRecord({"BZ_LogoAntiShimmerFilterUni", sse ? kPL_SSETier : kPL_ScalarTier,
                             [&] { BZ_LogoAntiShimmerFilterUni(frames[1].data(), 2, &item); }});
  }
}

}  // namespace
