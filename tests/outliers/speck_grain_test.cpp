// Specks under heavy grain: each rule of the judgement with the case it decides and the nearest it leaves.
#include "outliers/speck_grain.h"

#include "engine/runtime/method_settings.h"
#include "engine/runtime/stage_access.h"
#include "general/memory_lists.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_window.h"
#include "row_splits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr SInt32 kW = 96, kH = 64, kK = 2;

// A window of 9 frames of grain alone (clumps drawn anew in each frame, 128 +- 40), still, its vectors
// found, and one speck of 3 x 3 pixels at (40, 30) in the centre whose fields each case sets.
class OutliersSpeckGrain : public ::testing::Test {
 protected:
  void SetUp() override {
    BZ_MakeDefaultOuSett(&sett_);
    sett_.numConstPix = kK;
    params_.sett = &sett_;
    params_.numInBuffers = 4 * kK + 1;
    params_.inWidth = kW;
    params_.inHeight = kH;
    SInt64 size = 0;
    ASSERT_EQ(BZ_GetBufferSize(kH, kW, false, &params_.height, &params_.width, &size), noErr);
    std::mt19937 random(20261215u);
    std::uniform_int_distribution<int> grain(88, 168);
    frames_.assign(size_t(params_.numInBuffers), std::vector<UInt8>(size_t(size), 128));
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      // Grain in clumps of 4 x 4 pixels: a frame's 3x3 ranges do not cover the next frame's values.
      const size_t across = size_t(params_.width / 4 + 1);
      std::vector<UInt8> clumps(across * size_t(params_.height / 4 + 1));
      for (UInt8 &clump : clumps) clump = UInt8(grain(random));
      for (SInt32 y = 0; y < params_.height; ++y)
        for (SInt32 x = 0; x < params_.width; ++x)
          frames_[size_t(s)][2 * size_t(y * params_.width + x) + 1] = clumps[size_t(y / 4) * across + size_t(x / 4)];
      window_[s] = frames_[size_t(s)].data();
    }
    const size_t count = BZ_MvArraySize(kW, kH) / sizeof(BZ_OuMotionVec);
    arrays_.assign(size_t(params_.numInBuffers - 1), std::vector<BZ_OuMotionVec>(count));
    for (size_t b = 0; b < arrays_.size(); ++b) {
      for (BZ_OuMotionVec &v : arrays_[b]) v.minDiff = 1.0f;
      mv_[b] = arrays_[b].data();
    }
  }
  void TearDown() override { BZ_OuDisposeSpeckList(&specks_); }
  SInt32 At(SInt32 x, SInt32 y) const { return (y + 8) * params_.width + x + 8; }
  // The speck: its 3 x 3 pixels from (x, y), brightened in the centre frame by `dust` levels.
  BZ_OuSpeck &AddSpeck(SInt32 dust, SInt32 x = 40, SInt32 y = 30) {
    BZ_OuSpeckLE *e = nullptr;
    EXPECT_EQ(LL_AddNewPtr(sizeof(BZ_OuSpeckLE), nullptr, &specks_, &e), noErr);
    RG_Region &rgn = e->speck.rgn;
    rgn.numPixels = rgn.pixelsSize = 9;
    EXPECT_EQ(GL_NewPtrClear(sizeof(SInt32) * 9, &rgn.pixels), noErr);
    for (SInt32 i = 0; i < 9; ++i) {
      rgn.pixels[i] = At(x + i % 3, y + i / 3);
      UInt8 &y = frames_[size_t(2 * kK)][2 * size_t(rgn.pixels[i]) + 1];
      y = UInt8(std::min(255, y + dust));
    }
    rgn.bounds = Rect{SInt16(y + 8), SInt16(x + 8), SInt16(y + 11), SInt16(x + 11)};
    return e->speck;
  }

  BZ_OuSett sett_{};
  BZ_OuParams params_{};
  std::vector<std::vector<UInt8>> frames_;
  std::vector<std::vector<BZ_OuMotionVec>> arrays_;
  UInt8 *window_[kBZ_OuNumWindowSlots] = {};
  void *mv_[kBZ_OuNumWindowSlots] = {};
  SInt32 av_[kBZ_OuNumWindowSlots] = {};
  BZ_OuSpeckLE *specks_ = nullptr;
};

TEST_F(OutliersSpeckGrain, EachRuleDecidesItsCaseAndLeavesTheNearest) {
  struct Case {
    const char *name;
    SInt32 dust;               // levels the speck stands out by (0: grain itself)
    bool remove, edgeRejected;  // the detector's verdict
    SInt32 firstDegree;
    bool cut;              // partiallySandwiched
    float inBand;          // numEdgeInBand of 10 ring pixels
    BZ_OuSpeckRule rule;   // the rule that decides (None: the detector's verdict stands)
    bool removed;
  };
  const Case cases[] = {
      {"two first-degree pixels are grain", 100, true, false, 2, false, 0, kBZ_OuRuleGrainTooFewPixels, false},
      {"three are dust", 100, true, false, 3, false, 0, kBZ_OuRuleNone, true},
      {"four in a cut window are grain", 100, true, false, 4, true, 0, kBZ_OuRuleGrainTooFewPixels, false},
      {"five in a cut window are dust", 100, true, false, 5, true, 0, kBZ_OuRuleNone, true},
      {"rings 65 % in band are dust's", 100, false, true, 3, false, 6.5f, kBZ_OuRuleGrainyDustRings, true},
      {"rings 60 % in band are texture's", 100, false, true, 3, false, 6.0f, kBZ_OuRuleGrainyRingsOutOfBand, false},
      {"32 first-degree pixels are dust whatever its rings", 100, false, true, 32, false, 0, kBZ_OuRuleGrainyLargeSpeck,
       true},
      {"31 with rings out of band are texture's", 100, false, true, 31, false, 0, kBZ_OuRuleGrainyRingsOutOfBand, false},
      {"grain matched beside it is picture", 0, true, false, 5, false, 0, kBZ_OuRuleGrainPictureFound, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    BZ_OuDisposeSpeckList(&specks_);
    BZ_OuSpeck &speck = AddSpeck(c.dust);
    speck.remove = speck.initiallyRemoved = c.remove;
    speck.edgeRejected = c.edgeRejected;
    speck.rgn.numFirstDegreePixels = c.firstDegree;
    speck.partiallySandwiched = c.cut;
    speck.rgn.edgeSize2 = 10;
    speck.numEdgeInBand = c.inBand;
    ASSERT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, window_, av_, mv_, specks_), noErr);
    EXPECT_TRUE(speck.underHeavyGrain) << "grain of 40 levels is heavy";
    EXPECT_STREQ(BZ_OuSpeckRuleName(speck.decidedBy), BZ_OuSpeckRuleName(c.rule));
    EXPECT_EQ(bool(speck.remove), c.removed);
  }
}

TEST_F(OutliersSpeckGrain, VerdictsDoNotDependOnHowTheSpecksAreSplit) {
  // Eight specks over the frame, grain and dust by turns: the grain is found beside it and kept, the dust
  // removed, whichever worker matches which speck.
  auto verdicts = [&](const BZ_MvRowRunner *runner) {
    SetUp();
    BZ_OuDisposeSpeckList(&specks_);
    for (SInt32 i = 0; i < 8; ++i) {
      BZ_OuSpeck &speck = AddSpeck(i % 2 ? 100 : 0, 12 + 10 * (i % 4) + 3 * (i / 4), 14 + 24 * (i / 4));
      speck.remove = speck.initiallyRemoved = true;
      speck.rgn.numFirstDegreePixels = 5;
    }
    EXPECT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, window_, av_, mv_, specks_, runner), noErr);
    std::vector<std::pair<std::string, bool>> got;
    for (BZ_OuSpeckLE *e = specks_; e != nullptr; e = e->next)
      got.emplace_back(BZ_OuSpeckRuleName(e->speck.decidedBy), bool(e->speck.remove));
    return got;
  };
  const auto alone = verdicts(nullptr);
  ASSERT_EQ(alone.size(), 8u);
  for (size_t i = 0; i < alone.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(alone[i].first, BZ_OuSpeckRuleName(i % 2 ? kBZ_OuRuleNone : kBZ_OuRuleGrainPictureFound));
    EXPECT_EQ(alone[i].second, i % 2 == 1);
  }
  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    SCOPED_TRACE(split.name);
    EXPECT_EQ(verdicts(&split.runner), alone);
  }
}

TEST_F(OutliersSpeckGrain, GrainLevelsOfSeveralSlotsAreEachSlotsOwnAndFoundOncePerWindow) {
  // Each frame's grain squeezed towards 128 by its own share, so that every slot has levels of its own and a
  // slot read from another's departures shows.
  for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
    if (s == 2 * kK) continue;
    for (size_t i = 1; i < frames_[size_t(s)].size(); i += 2)
      frames_[size_t(s)][i] = UInt8(128 + (frames_[size_t(s)][i] - 128) * (s + 2) / 10);
  }
  speck_window::WindowView w{};
  ASSERT_EQ(speck_window::OpenWindow(&params_, window_, av_, mv_, &w), noErr);
  ASSERT_NE(w.centre, nullptr);
  const SInt32 slots[] = {3, 0, 1, 8, 5, 7, 6};  // out of order, the centre left out
  const SInt32 numSlots = SInt32(std::size(slots));
  std::vector<SInt32> alone;
  for (SInt32 slot : slots) alone.push_back(speck_window::GrainLevels(w, slot));
  EXPECT_GT(*std::max_element(alone.begin(), alone.end()), *std::min_element(alone.begin(), alone.end()));
  auto together = [&](const BZ_MvRowRunner *runner) {
    speck_window::WindowView view = w;
    view.runner = runner;
    std::vector<SInt32> levels(slots, slots + numSlots);
    speck_window::GrainLevelsOf(view, slots, numSlots, levels.data());
    return levels;
  };
  EXPECT_EQ(together(nullptr), alone);
  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    SCOPED_TRACE(split.name);
    EXPECT_EQ(together(&split.runner), alone);
  }
  // Known levels are taken as they stand and only the missing ones found (a slot asked twice found once).
  SInt32 known[kBZ_OuNumWindowSlots] = {};
  known[1] = 77;
  const SInt32 asked[] = {1, 3, 3};
  SInt32 got[3] = {};
  speck_window::KnownGrainLevels(w, asked, 3, known, got);
  EXPECT_EQ(got[0], 77);
  EXPECT_EQ(got[1], alone[0]);
  EXPECT_EQ(got[2], alone[0]);
  EXPECT_EQ(known[3], alone[0]);
  EXPECT_EQ(known[0], 0) << "a slot not asked for stays unknown";
}

TEST_F(OutliersSpeckGrain, TheWindowsGrainLevelsAreLeftForAndReadFromTheNextJudgement) {
  BZ_OuSpeck &speck = AddSpeck(100);
  speck.remove = speck.initiallyRemoved = true;
  speck.rgn.numFirstDegreePixels = 2;
  // Found here: the frames beside the centre get their levels, which call grain of 40 levels heavy.
  SInt32 levels[kBZ_OuNumWindowSlots] = {};
  ASSERT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, window_, av_, mv_, specks_, nullptr, levels), noErr);
  EXPECT_TRUE(speck.underHeavyGrain);
  for (SInt32 slot = 0; slot < params_.numInBuffers; ++slot)
    EXPECT_EQ(levels[slot] > 0, slot == 2 * kK - 1 || slot == 2 * kK + 1) << slot;
  EXPECT_GE(std::max(levels[2 * kK - 1], levels[2 * kK + 1]), speck_window::kHeavyGrainLevels);
  // Read from there: levels a judgement before found light leave every speck as the detector judged it.
  speck.underHeavyGrain = false;
  speck.remove = speck.initiallyRemoved = true;
  SInt32 light[kBZ_OuNumWindowSlots] = {};
  light[2 * kK - 1] = light[2 * kK + 1] = speck_window::kHeavyGrainLevels - 1;
  ASSERT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, window_, av_, mv_, specks_, nullptr, light), noErr);
  EXPECT_FALSE(speck.underHeavyGrain);
  EXPECT_TRUE(speck.remove);
}

TEST_F(OutliersSpeckGrain, MissingArgumentsAreRefused) {
  EXPECT_EQ(BZ_OuJudgeSpecksUnderGrain(nullptr, window_, av_, mv_, nullptr), paramErr);
  EXPECT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, nullptr, av_, mv_, nullptr), paramErr);
  params_.numInBuffers = 8;
  EXPECT_EQ(BZ_OuJudgeSpecksUnderGrain(&params_, window_, av_, mv_, nullptr), paramErr);
}

}  // namespace
