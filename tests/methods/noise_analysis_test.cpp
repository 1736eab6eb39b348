// Measuring the noise of one frame for the automatic settings: the level of uniform noise, unusable blocks,
// the 10 % rule, the quietest blocks, the samples each filter kind takes, the level matching and the
// averaged spectrum.
#include "methods/noise_analysis.h"

#include "methods/noise_tables.h"
#include "rn_test_params.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using bz_test::RnTestParams;

constexpr float kInf = std::numeric_limits<float>::infinity();

// A run's parameters for measuring: random tables (seeded), ten spectrum rows per kind and channel, the
// block arrays, and a frame of inWidth x inHeight with the measuring rectangle selRect (picture coordinates).
class Measuring {
 public:
  Measuring(SInt32 inWidth, SInt32 inHeight, Rect selRect, bool horizontal, bool vertical) : t_(inWidth, inHeight) {
    BZ_RnParams &p = t_.params;
    p.height = inHeight + 16;
    sett_.horizontal = horizontal;
    sett_.vertical = vertical;
    sett_.useSelRect = true;
    sett_.selRect = selRect;
    p.sett = &sett_;
    p.calcAutoSett = kBZ_RnAutoSettStage;
    p.randomPowerTable8 = tables_.data();
    p.randomPowerTable16 = tables_.data() + 4;
    p.randomPowerTable64 = tables_.data() + 12;
    p.randomPowerTable256 = tables_.data() + 28;
    p.randomPowerTable64add = tables_.data() + 92;
    p.randomPowerTable256add = tables_.data() + 100;
    static std::vector<float> built;
    if (built.empty()) {
      BZ_RnSetNoiseTablesSeed(true, 7);
      BZ_RnCreate1DRandomPowerTable8(&p);
      BZ_RnCreate1DRandomPowerTable16(&p);
      BZ_RnCreate2DRandomPowerTable64(&p);
      BZ_RnCreate2DRandomPowerTable256(&p);
      BZ_RnSetNoiseTablesSeed(false, 0);
      built = tables_;
    }
    tables_ = built;
    const int sizes[4][3] = {{8, 4, 4}, {8, 8, 8}, {64, 16, 16}, {16, 8, 8}};
    float **fields[4] = {p.noiseSpectr16H, p.noiseSpectr16V, p.noiseSpectr2D, p.noiseSpectr2Dadd};
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c) {
        spectra_.emplace_back(size_t(10 * sizes[k][c]), 0.0f);
        fields[k][c] = spectra_.back().data();
      }
    EXPECT_EQ(noErr, BZ_RnAllocMeasuring(&p, nullptr));
    frame.assign(size_t(p.width) * p.height * 2, 0);
  }
  ~Measuring() {
    for (auto &levels : t_.params.indNoiseLevels) std::free(levels);
  }
  BZ_RnParams &params() { return t_.params; }
  // Sets every byte of the picture area (buffer coordinates) from pattern(line, byte).
  void Fill(const std::function<UInt8(SInt32, SInt32, std::mt19937 &)> &pattern) {
    std::mt19937 rng(bz_test::TestSeed());
    const SInt32 rowBytes = 2 * t_.params.width;
    for (SInt32 y = 0; y < t_.params.height; ++y)
      for (SInt32 b = 0; b < rowBytes; ++b) frame[size_t(y) * rowBytes + b] = pattern(y, b, rng);
  }
  // The frame's three levels for the settings' kind, as sample 0.
  void Measure(float levels[3]) {
    float *out[3] = {&levels[0], &levels[1], &levels[2]};
    if (sett_.horizontal && sett_.vertical)
      BZ_RnGetFrame2DNoiseLevel(&t_.params, frame.data(), 0, out);
    else if (sett_.horizontal)
      BZ_RnGetFrameHorizNoiseLevel(&t_.params, frame.data(), 0, out);
    else
      BZ_RnGetFrameVertNoiseLevel(&t_.params, frame.data(), 0, out);
  }
  std::vector<UInt8> frame;

 private:
  RnTestParams t_;
  BZ_Rn_Sett sett_{};
  std::vector<float> tables_ = std::vector<float>(4 + 8 + 16 + 64 + 8 + 16, 0.0f);
  std::vector<std::vector<float>> spectra_;
};

UInt8 Noise39(std::mt19937 &rng) { return UInt8(128 + int(rng() % 79) - 39); }

TEST(RnNoiseMeasuring, UniformNoiseOfAmplitude39MeasuresAbout39InEveryKind) {
  // A 720 x 576 picture: some sixty of its blocks are measured, enough that even the 8-sample vectors of the
  // horizontal kind's chroma scatter by a few percent only.
  struct Kind {
    const char *name;
    bool horizontal, vertical;
  };
  for (const Kind &k : {Kind{"2-D", true, true}, Kind{"horizontal", true, false}, Kind{"vertical", false, true}}) {
    Measuring m(720, 576, Rect{16, 16, 560, 704}, k.horizontal, k.vertical);
    m.Fill([](SInt32, SInt32, std::mt19937 &rng) { return Noise39(rng); });
    float levels[3];
    m.Measure(levels);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(levels[c], 39.0f, 39.0f * 0.15f) << k.name << ", channel " << c;
  }
}

// White noise of known amplitude on a flat 720 x 576 picture: the model the automatic settings make at the
// measured level is the model manual settings make at that level, in every kind (one level, one noise power),
// the two-dimensional block's first row and column included.
TEST(RnNoiseMeasuring, AutomaticModelAtTheMeasuredLevelIsTheManualModelThere) {
  struct Kind {
    const char *name;
    bool horizontal, vertical;
  };
  BZ_RnDlgTaskData rn{};
  BZ_RnDlgTaskData *previous = gBZ.dlgTaskData.rnDlgTaskData;
  gBZ.dlgTaskData.rnDlgTaskData = &rn;
  for (const Kind &k : {Kind{"2-D", true, true}, Kind{"horizontal", true, false}, Kind{"vertical", false, true}}) {
    Measuring m(720, 576, Rect{16, 16, 560, 704}, k.horizontal, k.vertical);
    m.Fill([](SInt32, SInt32 b, std::mt19937 &rng) {
      const int amplitude = b & 1 ? 12 : 6;
      return UInt8((b & 1 ? 110 : 128) + int(rng() % (2 * amplitude + 1)) - amplitude);
    });
    float levels[3];
    m.Measure(levels);
    BZ_RnParams &p = m.params();
    for (int c = 0; c < 3; ++c) {
      rn.eqNoiseLevel2D[c] = rn.eqNoiseLevel16H[c] = rn.eqNoiseLevel16V[c] = levels[c];
      p.sett->noiseLevel[c] = levels[c];
    }
    struct Model {
      const char *name;
      float *const *rows;
      int bins[3];
    };
    std::vector<Model> models;
    if (k.horizontal && k.vertical) {
      models.push_back({"nn2D", p.nn2D, {64, 16, 16}});
      models.push_back({"nn2Dadd", p.nn2Dadd, {16, 8, 8}});
    } else {
      models.push_back(k.horizontal ? Model{"nn16H", p.nn16H, {8, 4, 4}} : Model{"nn16V", p.nn16V, {8, 8, 8}});
    }
    p.sett->automatic = true;
    BZ_RnCalcNoiseModel(&p);
    std::vector<std::vector<float>> automatic;
    for (const Model &model : models)
      for (int c = 0; c < 3; ++c) automatic.emplace_back(model.rows[c], model.rows[c] + model.bins[c]);
    p.sett->automatic = false;
    BZ_RnCalcNoiseModel(&p);
    size_t row = 0;
    for (const Model &model : models)
      for (int c = 0; c < 3; ++c, ++row) {
        float a = 0, manual = 0;
        for (int i = 0; i < model.bins[c]; ++i) {
          a += automatic[row][size_t(i)];
          manual += model.rows[c][i];
        }
        EXPECT_NEAR(a / manual, 1.0f, 0.1f) << k.name << " " << model.name << ", channel " << c << ", level "
                                            << levels[c];
      }
  }
  gBZ.dlgTaskData.rnDlgTaskData = previous;
}

// A still of natural footage (tests/support/natural_clip.sh, no noise added), 720 x 576 '2vuy' bytes; empty
// without ffmpeg.
const std::vector<UInt8> &NaturalStill() {
  static const std::vector<UInt8> still = [] {
    bz_test::TempDir dir;
    const std::string clip = dir.File("natural.mov");
    if (bz_test::RunCommand(bz_test::ShellQuote(bz_test::SourceDir() + "/tests/support/natural_clip.sh") + " " +
                            bz_test::ShellQuote(clip) + " --noise 0 --frames 1 >/dev/null 2>&1") != 0)
      return std::vector<UInt8>();
    std::vector<std::vector<UInt8>> frames = bz_test::DecodeVideoWithFfmpeg(clip, 720, 576);
    return frames.empty() ? std::vector<UInt8>() : frames[0];
  }();
  return still;
}

// White noise added to a 720 x 576 picture measures its level within 10 %, faint to strong, in Y, Cb and Cr,
// whatever its distribution: Gaussian noise (tape grain) and uniform noise (the random tables' kind), whose
// block powers spread differently, so that a correction for picking blocks by their own low power fits only
// one of them. The level of a noise is that of its power: uniform noise of amplitude A takes the 2A + 1
// integers around 0, power A (A + 1) / 3, which the tables' amplitude 39 (power 39 x 40 / 3) makes level
// sqrt(A (A + 1) x 39 / 40); Gaussian noise of level A has the power A^2 x 40 / 117. Pictures: flat, where
// every block is noise alone; textured, where 60 % of the blocks carry a fine pattern of their own (chroma
// too) and the quiet ones lie on a gentle slope; and a still of natural footage, photographs with in-focus
// detail beside soft background.
TEST(RnNoiseMeasuring, MeasuredLevelOfWhiteNoiseIsItsLevel) {
  BZ_KERNEL_SEED_TRACE();
  if (!bz_test::RequireFfmpeg()) return;
  const std::vector<UInt8> &natural = NaturalStill();
  ASSERT_EQ(natural.size(), size_t(720 * 576 * 2)) << "no natural still";
  struct Picture {
    const char *name;
    std::function<double(SInt32 x, SInt32 y, int channel)> value;  // picture coordinates
  };
  const auto textured = [](SInt32 x, SInt32 y, int c) {
    if (c > 0) return x < 440 ? 128 + 40 * std::sin(x * 0.6 + c) * std::cos(y * 0.5) : 120 + 0.02 * x;
    if (x < 440) return 128 + 50 * std::sin(x * 0.9) * std::cos(y * 0.7) + 20 * std::sin(x * 0.13 + y * 0.21);
    return 80 + 0.1 * x + 0.05 * y;
  };
  const auto still = [&](SInt32 x, SInt32 y, int c) {
    x = std::clamp<SInt32>(x, 0, 719);
    y = std::clamp<SInt32>(y, 0, 575);
    const size_t pair = size_t(y) * 1440 + 4 * size_t(x / 2);
    return double(natural[c == 0 ? pair + 1 + 2 * (x & 1) : pair + (c == 1 ? 0 : 2)]);
  };
  const Picture pictures[] = {{"flat", [](SInt32, SInt32, int c) { return c == 0 ? 110.0 : 128.0; }},
                              {"textured", textured},
                              {"natural", still}};
  struct Noise {
    const char *name;
    double (*draw)(std::mt19937 &rng, int amplitude);
    double (*level)(int amplitude);
  };
  const Noise noises[] = {
      {"Gaussian",
       [](std::mt19937 &rng, int a) { return std::normal_distribution<double>(0.0, a * std::sqrt(40.0 / 117.0))(rng); },
       [](int a) { return double(a); }},
      {"uniform", [](std::mt19937 &rng, int a) { return double(int(rng() % unsigned(2 * a + 1)) - a); },
       [](int a) { return std::sqrt(a * (a + 1) * 39.0 / 40.0); }}};
  // The picture with noise drawn for each sample, measured.
  const auto measure = [](const Picture &picture, const std::function<double(std::mt19937 &)> &noise,
                          float levels[3]) {
    Measuring m(720, 576, Rect{16, 16, 560, 704}, true, true);
    m.Fill([&](SInt32 y, SInt32 b, std::mt19937 &rng) {
      const double v = picture.value(b / 2 - 8, y - 8, b & 1 ? 0 : (b & 2 ? 2 : 1)) + noise(rng);
      return UInt8(std::clamp(std::lround(v), 0L, 255L));
    });
    m.Measure(levels);
  };
  float own[3][3] = {};  // each picture's level without added noise
  for (int i = 0; i < 3; ++i) {
    float levels[3];
    measure(pictures[i], [](std::mt19937 &) { return 0.0; }, levels);
    for (int c = 0; c < 3; ++c) own[c][i] = std::isfinite(levels[c]) ? levels[c] : 0.0f;
  }
  EXPECT_LT(own[0][2], 1.5f) << "the natural still is itself noisy";
  for (const Picture &picture : pictures)
    for (const Noise &noise : noises)
      for (int amplitude : {4, 8, 12, 20, 30}) {
        float levels[3];
        measure(picture, [&](std::mt19937 &rng) { return noise.draw(rng, amplitude); }, levels);
        for (int c = 0; c < 3; ++c) {
          // The still's own grain and rounding (about level 1 in Y, 0.6 in chroma) add their power.
          const double expected = std::hypot(noise.level(amplitude), own[c][&picture - pictures]);
          EXPECT_NEAR(levels[c] / expected, 1.0, 0.1) << picture.name << ", " << noise.name << " noise of level "
                                                      << expected << ", channel " << c << ": " << levels[c];
        }
      }
}

// The spread of a block's power that the basis gives, against Gaussian blocks drawn through the 16 x 16 and
// 8 x 8 transforms, and the median and the mean below the 99.9 % point of that spread against gamma draws.
TEST(RnNoiseMeasuring, BlockPowerSpreadMatchesDrawnNoise) {
  RnTestParams t;
  std::mt19937 rng(bz_test::TestSeed());
  std::normal_distribution<double> normal(128.0, 12.0);
  for (int size : {8, 16}) {
    double sum = 0, square = 0;
    const int draws = 3000;
    for (int k = 0; k < draws; ++k) {
      UInt8 block[256];
      for (int i = 0; i < size * size; ++i) block[i] = UInt8(std::clamp(std::lround(normal(rng)), 0L, 255L));
      float bins[64], mean;
      if (size == 8)
        BZ_RnCalcNoisePower64(t.params.M8, block, bins, &mean, nullptr);
      else
        BZ_RnCalcNoisePower256(t.params.M16, block, bins, &mean, nullptr);
      double P = 0;
      for (int i = 0; i < (size == 8 ? 16 : 64); ++i) P += bins[i];
      sum += P;
      square += P * P;
    }
    const double mean = sum / draws, variance = square / draws - mean * mean;
    const float dof = BZ_RnBlockPowerDof(size == 8 ? t.params.M8 : t.params.M16, size, true);
    EXPECT_NEAR(2 * mean * mean / variance / dof, 1.0, 0.1) << size << " x " << size << ", dof " << dof;
  }
  for (float dof : {4.0f, 8.0f, 30.0f, 100.0f}) {
    std::gamma_distribution<double> gamma(dof / 2, 2 / dof);
    std::vector<double> draws(100001);
    for (double &d : draws) d = gamma(rng);
    std::sort(draws.begin(), draws.end());
    double kept = 0, all = 0;
    for (size_t i = 0; i < draws.size(); ++i) (i < 99900 ? kept : all) += draws[i];
    all += kept;
    EXPECT_NEAR(BZ_RnBlockPowerMedian(dof), draws[50000], 0.01) << "dof " << dof;
    // Against the draws' own mean, which takes out most of their scatter.
    EXPECT_NEAR(BZ_RnBlockPowerKeptMean(dof), kept / 99900 / (all / double(draws.size())), 0.001) << "dof " << dof;
  }
}

TEST(RnNoiseMeasuring, BlackOrWhiteSelectionMeasuresInfinity) {
  for (UInt8 y : {UInt8(16), UInt8(235), UInt8(48), UInt8(208)}) {
    Measuring m(96, 64, Rect{20, 24, 44, 72}, true, true);
    m.Fill([y](SInt32, SInt32 b, std::mt19937 &rng) { return b & 1 ? y : Noise39(rng); });
    float levels[3];
    m.Measure(levels);
    EXPECT_EQ(levels[0], kInf) << "luma " << int(y);
    EXPECT_TRUE(std::isfinite(levels[1]));
  }
}

// A black frame with noisy islands of luma mean 90 exactly under some blocks of a 20-block grid (an 88 x 24
// selection: 10 x 2 blocks, 8 pixels and 12 lines apart): neighbours overlap an island by at most half, so
// their mean stays below 48 and only the island blocks are usable.
struct Islands {
  Measuring m{128, 64, Rect{20, 24, 44, 112}, true, true};
  std::vector<int> blocks;
  explicit Islands(std::vector<int> b) : blocks(std::move(b)) {
    const SInt32 top = 28, left = 32;  // the selection in buffer coordinates
    m.Fill([&](SInt32 y, SInt32 byte, std::mt19937 &rng) -> UInt8 {
      if (!(byte & 1)) return 128;
      const SInt32 x = byte / 2;
      for (int i : blocks) {
        const SInt32 bx = left + 8 * (i % 10), by = top + 12 * (i / 10);
        if (x >= bx && x < bx + 16 && y >= by && y < by + 16) return UInt8(90 + int(rng() % 41) - 20);
      }
      return 0;
    });
  }
  // The matching level of block i alone, from its own samples.
  float BlockLevel(int i, float *bins) {
    const SInt32 top = 28, left = 32, rowBytes = 2 * m.params().width;
    UInt8 bytes[256];
    for (int l = 0; l < 16; ++l)
      for (int s = 0; s < 16; ++s)
        bytes[16 * l + s] = m.frame[size_t(top + 12 * (i / 10) + l) * rowBytes + 2 * (left + 8 * (i % 10) + s) + 1];
    float mean, add[16], nonRandomNess;
    BZ_RnCalcNoisePower256(m.params().M16, bytes, bins, &mean, add);
    return BZ_RnGetMatchingRandomNoiseLevel(&m.params(), bins, 64, &nonRandomNess);
  }
};

TEST(RnNoiseMeasuring, TenPercentUsableBlocksAreMeasuredFewerAreNot) {
  Islands two({0, 4});
  float levels[3];
  two.m.Measure(levels);
  EXPECT_TRUE(std::isfinite(levels[0])) << "2 of 20 blocks usable";
  Islands one({0});
  one.m.Measure(levels);
  EXPECT_EQ(levels[0], kInf) << "1 of 20 blocks usable";
}

TEST(RnNoiseMeasuring, FewerThanTenUsableBlocksAverageThoseThatExist) {
  Islands three({0, 4, 17});
  float levels[3], a[64], b[64], c[64];
  three.m.Measure(levels);
  // All three are taken: the level is that of their mean power, over the mean of a block's noise power below
  // the point where blocks are left out.
  const float dof = BZ_RnBlockPowerDof(three.m.params().M16, 16, true);
  const float la = three.BlockLevel(0, a), lb = three.BlockLevel(4, b), lc = three.BlockLevel(17, c);
  const float expected = std::sqrt((la * la + lb * lb + lc * lc) / 3 / BZ_RnBlockPowerKeptMean(dof));
  EXPECT_NEAR(levels[0], expected, 1e-4f * expected);
  // The sample's spectrum row has the shape of the three blocks' mean bins, at the level measured.
  const float *row = three.m.params().noiseSpectr2D[0];
  const float ratio = row[5] / ((a[5] + b[5] + c[5]) / 3);
  for (int i = 0; i < 64; ++i) {
    const float mean = (a[i] + b[i] + c[i]) / 3;
    EXPECT_NEAR(row[i], mean * ratio, 1e-3f * mean * ratio + 1e-3f) << i;
  }
  float nonRandomNess;
  EXPECT_NEAR(BZ_RnGetMatchingRandomNoiseLevel(&three.m.params(), row, 64, &nonRandomNess), levels[0],
              1e-3f * levels[0]);
}

TEST(RnNoiseMeasuring, HorizontalKindTakesTheFirstLineOfEachBlockOnly) {
  // Blocks start on lines 28 and 40 (12 apart): noise only on those lines measures as noise horizontally and
  // not at all when every other line carries it. Ten 16- or 8-sample vectors scatter: the range is wide.
  struct Case {
    const char *name;
    bool onFirstLines;
    float low, high;
  };
  for (const Case &c : {Case{"noise on the first lines", true, 27, 51}, Case{"noise elsewhere", false, 0, 0.001f}}) {
    Measuring m(128, 64, Rect{20, 24, 44, 112}, true, false);
    m.Fill([&](SInt32 y, SInt32, std::mt19937 &rng) {
      const bool first = y == 28 || y == 40;
      return first == c.onFirstLines ? Noise39(rng) : UInt8(128);
    });
    float levels[3];
    m.Measure(levels);
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_GE(levels[ch], c.low) << c.name << ", channel " << ch;
      EXPECT_LE(levels[ch], c.high) << c.name << ", channel " << ch;
    }
  }
}

TEST(RnNoiseMeasuring, MatchingLevelScalesWithTheRootOfThePowerRatio) {
  Measuring m(96, 64, Rect{20, 24, 44, 72}, true, true);
  BZ_RnParams &p = m.params();
  struct Case {
    int bins;
    const float *table;
  };
  for (const Case &c : {Case{4, p.randomPowerTable8}, Case{8, p.randomPowerTable16}, Case{16, p.randomPowerTable64},
                        Case{64, p.randomPowerTable256}}) {
    std::vector<float> measured(c.table, c.table + c.bins);
    for (float &v : measured) v *= 4;  // twice the amplitude
    float nonRandomNess = -1;
    EXPECT_NEAR(BZ_RnGetMatchingRandomNoiseLevel(&p, measured.data(), c.bins, &nonRandomNess), 78.0f, 1e-3f) << c.bins;
    EXPECT_NEAR(nonRandomNess, 0.0f, 1e-5f);
    // All power in one bin: same level from the same total, but far from random.
    float total = 0;
    for (float v : measured) total += v;
    std::vector<float> peaked(size_t(c.bins), 0.0f);
    peaked[1] = total;
    EXPECT_NEAR(BZ_RnGetMatchingRandomNoiseLevel(&p, peaked.data(), c.bins, &nonRandomNess), 78.0f, 1e-2f);
    EXPECT_GT(nonRandomNess, 0.5f);
    std::vector<float> none(size_t(c.bins), 0.0f);
    EXPECT_EQ(BZ_RnGetMatchingRandomNoiseLevel(&p, none.data(), c.bins, &nonRandomNess), 0.0f);
    EXPECT_EQ(nonRandomNess, 0.0f);
  }
  // Tables not made yet: no finite level.
  std::vector<float> empty(4, 0.0f), measured(4, 1.0f);
  p.randomPowerTable8 = empty.data();
  float nonRandomNess;
  EXPECT_EQ(BZ_RnGetMatchingRandomNoiseLevel(&p, measured.data(), 4, &nonRandomNess), kInf);
}

TEST(RnNoiseMeasuring, AverageSpectrumLeavesOutFlaggedSamples) {
  struct Case {
    std::vector<Boolean> flags;
    bool averaged;
    float bin0;  // row 0's first bin afterwards
  };
  // Rows s hold (s + 1) x (1, 2).
  const Case cases[] = {
      {{0, 0, 0}, true, 2.0f},  // (1 + 2 + 3) / 3
      {{0, 1, 0}, true, 2.0f},  // (1 + 3) / 2
      {{1, 0, 0}, true, 2.5f},  // (2 + 3) / 2
      {{0, 0, 1}, true, 1.5f},
      {{1, 1, 1}, false, 1.0f},  // nothing to average: row 0 stays
  };
  for (const Case &c : cases) {
    float rows[6] = {1, 2, 2, 4, 3, 6};
    EXPECT_EQ(c.averaged, bool(BZ_CalcAverageNoiseSpectrum(3, c.flags.data(), rows, 2)));
    EXPECT_FLOAT_EQ(rows[0], c.bin0);
    EXPECT_FLOAT_EQ(rows[1], 2 * c.bin0);
    EXPECT_TRUE(std::isfinite(rows[0]));
  }
}

TEST(RnNoiseMeasuring, SelectionTooSmallForABlockMeasuresInfinity) {
  Measuring m(96, 64, Rect{20, 24, 30, 34}, true, true);
  m.Fill([](SInt32, SInt32, std::mt19937 &rng) { return Noise39(rng); });
  float levels[3] = {0, 0, 0};
  m.Measure(levels);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(levels[c], kInf) << "no block, not 0 / 0";
}

}  // namespace
