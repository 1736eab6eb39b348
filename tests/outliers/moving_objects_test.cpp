// Moving objects: the window job's test of the detector's specks against the neighbouring frames.
#include "outliers/moving_objects.h"

#include "object_window.h"
#include "row_splits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// The window of bz_test::ObjectWindow (9 frames of 96 x 64, a fine texture still or panned, the window's vectors
// all found), over which squares are drawn frame by frame.
class OutliersMovingObjects : public bz_test::ObjectWindow {
 protected:
  // The centre's specks as the detector finds them, then the chain test; the speck covering (x, y).
  const BZ_OuSpeck *DetectAndKeep(SInt32 x, SInt32 y) {
    DetectAndJudge();
    return SpeckAt(x, y);
  }
  // Every frame of the window a plain ground of one luma, the vectors still.
  void PlainGround(UInt8 luma) {
    Make(0);
    for (SInt32 slot = 0; slot < params_.numInBuffers; ++slot)
      for (SInt32 r = -8; r < kH + 8; ++r)
        for (SInt32 x = -8; x < kW + 8; ++x) Luma(slot, x, r) = luma;
  }
  // A thin bar of 220 (a raindrop) in slot, 2 pixels wide and `length` rows down from (x, y), clipped.
  void Bar(SInt32 slot, SInt32 x, SInt32 y, SInt32 length) {
    for (SInt32 r = std::max(y, -8); r < std::min(y + length, kH + 8); ++r)
      for (SInt32 cx = x; cx < x + 2; ++cx)
        if (cx >= -8 && cx < kW + 8) Luma(slot, cx, r) = 220;
  }
};

// A white square in the centre frame (slot 4) at (40, 30), 5 pixels wide unless told, and where else it is:
// an object found, displaced, in the frames either side with one motion, or in two more frames on one side,
// is kept, and so is a large one found close by in one of them; dust, and a small speck whose likenesses
// jump about or show once, is still removed.
TEST_F(OutliersMovingObjects, AnObjectSeenMovingIsKeptAndDustIsNot) {
  struct Case {
    const char *name;
    SInt32 pan;
    std::vector<std::pair<SInt32, SInt32>> elsewhere;  // (slot, x) of the square in other frames, y 30
    SInt32 dropFirst, dropEnd;                          // slots left out of the window
    SInt32 cutAfter;                                    // a scene change after this slot (-1: none)
    bool kept;
    BZ_OuSpeckRule rule;  // the rule that decides
    SInt32 side = 5;
  };
  auto path = [](SInt32 step, SInt32 from, SInt32 to) {
    std::vector<std::pair<SInt32, SInt32>> at;
    for (SInt32 s = from; s < to; ++s)
      if (s != 4) at.emplace_back(s, 40 + step * (s - 4));
    return at;
  };
  const Case cases[] = {
      {"moving over a still shot", 0, path(7, 0, 9), 0, 0, -1, true, kBZ_OuRuleFoundBothSides},
      {"moving 20 pixels a frame over a pan", 3, path(20, 2, 7), 0, 0, -1, true, kBZ_OuRuleFoundBothSides},
      {"moving 40 pixels a frame", 0, {{3, 0}, {5, 80}}, 0, 0, -1, true, kBZ_OuRuleFoundBothSides, 3},
      {"speeding up from 12 to 24 pixels a frame", 0, {{3, 28}, {5, 64}}, 0, 0, -1, true, kBZ_OuRuleFoundBothSides, 3},
      {"dust: in the centre frame only", 3, {}, 0, 0, -1, false, kBZ_OuRuleNotSeenElsewhere},
      {"the movie's last frame", 0, path(-6, 0, 5), 5, 9, -1, true, kBZ_OuRuleSightedAtEnd},
      {"the movie's first frame", 3, path(8, 4, 9), 0, 4, -1, true, kBZ_OuRuleSightedAtEnd},
      {"large, seen in one more frame only", 0, path(7, 4, 6), 0, 0, -1, true, kBZ_OuRuleLargeFoundClose},
      {"small, seen in one more frame only", 0, path(7, 4, 6), 0, 0, -1, false, kBZ_OuRuleNotSeenElsewhere, 3},
      {"small, jumping about", 0, {{3, 52}, {5, 52}, {2, 20}, {6, 84}}, 0, 0, -1, false, kBZ_OuRuleNotSeenElsewhere, 3},
      {"the other frames beyond a cut", 0, path(7, 4, 9), 0, 0, 4, false, kBZ_OuRuleNotSeenElsewhere},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.pan);
    Square(4, 40, 30, c.side, 235);
    for (const auto &at : c.elsewhere) Square(at.first, at.second, 30, c.side, 235);
    Drop(c.dropFirst, c.dropEnd);
    if (c.cutAfter >= 0) av_[c.cutAfter] = sett_.maxAvPixelDiff + 1;
    const BZ_OuSpeck *speck = DetectAndKeep(41, 31);
    ASSERT_NE(speck, nullptr) << "the detector finds the square";
    EXPECT_EQ(bool(speck->inChain), c.kept);
    EXPECT_EQ(bool(speck->remove), !c.kept);
    EXPECT_EQ(bool(speck->initiallyRemoved), !c.kept);
    EXPECT_STREQ(BZ_OuSpeckRuleName(speck->decidedBy), BZ_OuSpeckRuleName(c.rule));
  }
}

// Dust in the last frame of a movie, 12 and 24 pixels to the right of two bright details of the picture that
// look just like it, where an object moving 12 pixels a frame would have been: the details are in every frame,
// where the picture's motion carries them, so nothing stands out there from the centre, and the dust is still
// removed.
TEST_F(OutliersMovingObjects, ThePictureCannotPassForTheObject) {
  for (SInt32 pan : {0, 4}) {
    SCOPED_TRACE("pan " + std::to_string(pan));
    Make(pan);
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      Square(s, 28 + pan * (s - 4), 30, 5, 235);
      Square(s, 16 + pan * (s - 4), 30, 5, 225);
    }
    Drop(5, 9);
    Square(4, 40, 30, 5, 235);
    const BZ_OuSpeck *speck = DetectAndKeep(42, 32);
    ASSERT_NE(speck, nullptr);
    EXPECT_FALSE(speck->inChain);
    EXPECT_TRUE(speck->remove);
    EXPECT_EQ(speck->decidedBy, kBZ_OuRuleNotSeenElsewhere);
  }
}

// Each speck is judged on its own, so specks judged in bands on several threads, in any order, get the verdicts
// they get one after another: two squares moving on their own (kept) and three dust squares (removed) over a pan.
TEST_F(OutliersMovingObjects, SpecksJudgedInBandsGetTheSameVerdicts) {
  auto verdicts = [&](const BZ_MvRowRunner *runner) {
    Make(3);
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      Square(s, 40 + 7 * (s - 4), 30, 5, 235);
      Square(s, 70 - 5 * s, 44, 4, 30);
    }
    Square(4, 12, 12, 3, 60);
    Square(4, 80, 12, 4, 200);
    Square(4, 20, 52, 3, 200);
    BZ_OuDisposeSpeckList(&specks_);
    EXPECT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv_, data_.data(), pixelList_.data(), &specks_), noErr);
    EXPECT_EQ(BZ_OuKeepMovingObjects(&params_, window_, av_, mv_, specks_, runner), noErr);
    std::string v;
    for (const BZ_OuSpeckLE *e = specks_; e != nullptr; e = e->next)
      v += e->speck.inChain ? 'k' : e->speck.remove ? 'r' : '-';
    return v;
  };
  const std::string alone = verdicts(nullptr);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), 'k'), 2) << alone;
  EXPECT_EQ(std::count(alone.begin(), alone.end(), 'r'), 3) << alone;
  for (const bz_test::RowSplit &split : bz_test::RowSplits()) EXPECT_EQ(verdicts(&split.runner), alone) << split.name;
}

// Credits rolling up 7 pixels a frame over a plain band at the bottom, where the vectors find no motion (what
// comes in has nowhere to come from in the frame before): a square coming in across the bottom edge with the
// picture, shown by the frame after the centre only (the frame before has it beyond the picture, and it is gone
// two frames on), is kept, as the frame that shows it proves it. The nearest cases it leaves: a square coming
// in faster than the picture carries it (20 pixels a frame), and dust at the edge that no frame shows.
TEST_F(OutliersMovingObjects, ContentComingInAcrossTheEdgeIsJudgedByTheFrameThatShowsIt) {
  constexpr SInt32 kRise = 7, kBand = 16;
  struct Case {
    const char *name;
    SInt32 step;  // how far up the frame after the centre shows it (0: not at all)
    bool kept;
    BZ_OuSpeckRule rule;
  };
  const Case cases[] = {
      {"coming in with the picture", kRise, true, kBZ_OuRuleCrossesPictureEdge},
      {"coming in faster than the picture", 20, false, kBZ_OuRuleNotSeenElsewhere},
      {"dust at the edge", 0, false, kBZ_OuRuleNotSeenElsewhere},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Make(0, kRise);
    for (SInt32 slot = 0; slot < params_.numInBuffers; ++slot)
      for (SInt32 r = kH - kBand; r < kH + 8; ++r)
        for (SInt32 x = -8; x < kW + 8; ++x) Luma(slot, x, r) = 40;
    // The cells (8 x 8, every 4 pixels) of the band.
    const SInt32 cellsAcross = BZ_MvNumVectors(kW, 8);
    for (auto &array : arrays_)
      for (SInt32 cell = (kH - kBand) / 4 * cellsAcross; cell < BZ_MvNumVectors(kH, 8) * cellsAcross; ++cell)
        for (size_t e : {size_t(2 * cell), size_t(2 * cell + 1)}) {
          array[e].dy = 0;
          array[e].minDiff = 1000;  // not found
        }
    // The top three rows of a 3 x 5 square in the centre (the rest is below the picture), all of it after.
    for (SInt32 r = kH - 3; r < kH; ++r)
      for (SInt32 x = 40; x < 43; ++x) Luma(4, x, r) = 235;
    if (c.step > 0)
      for (SInt32 r = kH - 3 - c.step; r < kH + 2 - c.step; ++r)
        for (SInt32 x = 40; x < 43; ++x) Luma(5, x, r) = 235;
    const BZ_OuSpeck *speck = DetectAndKeep(41, kH - 2);
    ASSERT_NE(speck, nullptr) << "the detector finds the square";
    EXPECT_EQ(bool(speck->inChain), c.kept);
    EXPECT_EQ(bool(speck->remove), !c.kept);
    EXPECT_STREQ(BZ_OuSpeckRuleName(speck->decidedBy), BZ_OuSpeckRuleName(c.rule));
  }
}

// Two thin bars falling at different speeds (raindrops), one behind the other and touching in the centre, so that the detector takes them as one speck: the speck as a whole matches nowhere in the frames
// either side, but each bar is found there with a motion of its own, and the speck is kept. The nearest cases
// it leaves: the same two bars in the centre only (dust), and bars whose second one is not in the frames before,
// which the pieces do not explain but which is rain all the same: bars of its colour fall past it frame after
// frame, and the later rule for content that changes so keeps it.
TEST_F(OutliersMovingObjects, PiecesMovingEachTheirOwnWayAreKept) {
  struct Case {
    const char *name;
    bool otherFrames;  // the bars shown in the frames around the centre
    bool secondBefore;  // the second bar shown in the frames before the centre
    bool kept;
    BZ_OuSpeckRule rule;
  };
  const Case cases[] = {
      {"two drops falling", true, true, true, kBZ_OuRulePiecesFoundBothSides},
      {"dust of the same shape", false, false, false, kBZ_OuRuleNotSeenElsewhere},
      {"the second drop not shown before the centre", true, false, true, kBZ_OuRuleChangesFrameAfterFrame},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlainGround(40);
    for (SInt32 slot = 0; slot < params_.numInBuffers; ++slot) {
      if (slot != 4 && !c.otherFrames) continue;
      Bar(slot, 40 - 3 * (slot - 4), 12 + 16 * (slot - 4), 16);
      if (slot >= 4 || c.secondBefore) Bar(slot, 41 + 2 * (slot - 4), 28 + 5 * (slot - 4), 14);
    }
    const BZ_OuSpeck *speck = DetectAndKeep(40, 14);
    ASSERT_NE(speck, nullptr) << "the detector finds the bars";
    const SInt32 second = (34 + 8) * params_.width + 42 + 8;
    EXPECT_TRUE(std::find(speck->rgn.pixels, speck->rgn.pixels + speck->rgn.numPixels, second) !=
                speck->rgn.pixels + speck->rgn.numPixels)
        << "both bars in one speck";
    EXPECT_EQ(bool(speck->inChain), c.kept);
    EXPECT_EQ(bool(speck->remove), !c.kept);
    EXPECT_STREQ(BZ_OuSpeckRuleName(speck->decidedBy), BZ_OuSpeckRuleName(c.rule));
  }
}

// Two thin bars falling out of the bottom of the picture end to end, one faster than the other: the frames before
// show each where its own step puts it, the frames after nothing (they left), and the speck is kept. The nearest
// case it leaves: the frames after the centre show a dark block where the frame before showed the bars, so the
// place the bars were found in goes on changing (a figure moving there, not the trail of drops that left it):
// the pieces prove nothing, and the speck is left to the rule for strokes that depart along themselves.
TEST_F(OutliersMovingObjects, PiecesFallingOutOfThePictureAreKept) {
  struct Case {
    const char *name;
    bool changingAfter;  // the frames after show a dark block where the frame before showed the bars
    BZ_OuSpeckRule rule;
  };
  const Case cases[] = {
      {"two drops falling out", false, kBZ_OuRulePiecesFoundBothSides},
      {"found where the picture goes on changing", true, kBZ_OuRuleDepartsAlongItself},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlainGround(110);
    for (SInt32 slot = 0; slot < params_.numInBuffers; ++slot) {
      Bar(slot, 40 - 3 * (slot - 4), 40 + 24 * (slot - 4), 12);
      Bar(slot, 41 + 2 * (slot - 4), 52 + 30 * (slot - 4), 12);
      if (c.changingAfter && slot > 4)
        for (SInt32 r = 16; r < 34; ++r)
          for (SInt32 x = 39; x < 45; ++x) Luma(slot, x, r) = 20;
    }
    const BZ_OuSpeck *speck = DetectAndKeep(40, 42);
    ASSERT_NE(speck, nullptr) << "the detector finds the bars";
    EXPECT_STREQ(BZ_OuSpeckRuleName(speck->decidedBy), BZ_OuSpeckRuleName(c.rule));
  }
}

TEST_F(OutliersMovingObjects, MissingArgumentsAreRefused) {
  Make(0);
  EXPECT_EQ(BZ_OuKeepMovingObjects(nullptr, window_, av_, mv_, nullptr), paramErr);
  EXPECT_EQ(BZ_OuKeepMovingObjects(&params_, nullptr, av_, mv_, nullptr), paramErr);
  EXPECT_EQ(BZ_OuKeepMovingObjects(&params_, window_, nullptr, mv_, nullptr), paramErr);
  params_.numInBuffers = 8;
  EXPECT_EQ(BZ_OuKeepMovingObjects(&params_, window_, av_, mv_, nullptr), paramErr);
  params_.numInBuffers = 9;
  EXPECT_EQ(BZ_OuKeepMovingObjects(&params_, window_, av_, nullptr, nullptr), noErr) << "no vectors, no specks";
}

}  // namespace
