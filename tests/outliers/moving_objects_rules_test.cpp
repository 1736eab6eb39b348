// Each rule of the moving-object judgement on small drawn windows: a case it decides, and the nearest case it
// leaves to the rules after it (mostly dust, removed). The judgement is run whole, as the stage runs it, and the
// rule the speck records is checked, so that a rule taken over by an earlier one shows too.
#include "object_window.h"
#include "row_splits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace {

using Window = bz_test::ObjectWindow;

struct RuleCase {
  const char *name;
  void (*draw)(Window &);
  SInt32 x, y;          // a pixel of the speck judged
  BZ_OuSpeckRule rule;  // the rule that decides it
};

std::ostream &operator<<(std::ostream &os, const RuleCase &c) { return os << c.name; }

constexpr SInt32 kC = Window::kCentre;

// Surroundings: a strip 5 pixels wide and 17 high just left of a white 5 x 5 speck at (40, 30), darker in the
// frame before the centre and lighter in the frame after (so that the centre lies between them and the strip is
// no speck), or changed on one side only (a walker passing by the dust); lit otherwise after (afterLuma).
void StripBeside(Window &w, bool before, bool after, UInt8 afterLuma = 235) {
  w.Make(0);
  w.Square(kC, 40, 30, 5, 235);
  if (before) w.Block(kC - 1, 33, 24, 5, 17, 20);
  if (after) w.Block(kC + 1, 33, 24, 5, 17, afterLuma);
}

// The frame after the centre shows other content all around the white speck (a texture of other stripes), or
// the same texture a pixel off the picture's motion. The other content holds a white bar 6 x 3 of the speck's
// colour 8 pixels below it (picture that changes shows its colours near where it was), or nothing of it.
enum class Other { kNone, kWithItsColour, kWithoutItsColour };
void OtherContentAfter(Window &w, Other other) {
  w.Make(0);
  w.Square(kC, 40, 30, 5, 235);
  for (SInt32 y = 16; y < 50; ++y)
    for (SInt32 x = 26; x < 60; ++x)
      w.Luma(kC + 1, x, y) =
          other != Other::kNone ? Window::Texture(1.9 * x + 11, 1.3 * y + 5) : Window::Texture(x + 1, y);
  if (other == Other::kWithItsColour) w.Block(kC + 1, 40, 43, 6, 3, 235);
}

// A walker's coat 16 x 16, its upright stripes 4 pixels wide (dark and less dark), at (34, 24) in the centre,
// that moves 5 pixels a frame to the right through the whole window, or through the frames beside the centre
// only (where the frames two away show it, it stands at the centre's place: the surroundings change beside
// the speck alone), with a 5 x 5 speck of luma at (40, 30) that the centre alone shows. With a collar, the
// coat carries a white bar 8 x 2 at its top in every frame: something of the white speck's colour near it.
enum class Coat { kThrough, kStillTwoAway };
void SpeckOnCoat(Window &w, Coat coat, UInt8 luma, bool collar = false) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    const SInt32 left = coat == Coat::kStillTwoAway && (s < kC - 1 || s > kC + 1) ? 34 : 34 + 5 * (s - kC);
    for (SInt32 x = 0; x < 16; ++x) w.Block(s, left + x, 24, 1, 16, (x / 4) % 2 == 0 ? 30 : 90);
    if (collar) w.Block(s, left + 4, 24, 8, 2, 235);
  }
  w.Square(kC, 40, 30, 5, luma);
}

// A soft dot on the coat (SpeckOnCoat, the coat still two frames away): a 3 x 3 core of 235 in a 5 x 5 of 150,
// its median the colour of the ground's lighter parts near it, its peak brighter than anything there but the
// collar, where there is one.
void SoftDotOnCoat(Window &w, bool collar) {
  SpeckOnCoat(w, Coat::kStillTwoAway, 150, collar);
  w.Square(kC, 41, 31, 3, 235);
}

// A dark bar 20 x 8 at (30, 24) moving 6 pixels a frame to the right over the still picture (the vectors follow
// the picture), or still, and a dark foot 4 x 4 that the centre alone shows, joined to the bar by a dark line
// that stands still in every frame (the foot's rings are the picture's, as dust's are).
void FootOfBar(Window &w, SInt32 step) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    w.Block(s, 42, 26, 1, 13, 20);
    w.Block(s, 30 + step * (s - kC), 24, 20, 8, 20);
  }
  w.Block(kC, 38, 35, 4, 4, 20);
}

// White dust 5 x 5 on a dark spot of a light patch whose brightness flickers a little from frame to frame: its
// rings are neither in its band nor quiet, so the detector's edge test keeps it, as it keeps picture on texture.
// Then the frames beside show its surroundings unchanged (it is dust after all), or the frame after shows a
// darker strip beside it, or an object like it 12 pixels to the right (it was an object that moved).
enum class Beside { kNothing, kStrip, kObject };
void DustOnFlicker(Window &w, Beside beside) {
  w.Make(0);
  const UInt8 flicker[2 * kC + 1] = {190, 190, 215, 198, 190, 182, 165, 190, 190};
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    w.Block(s, 25, 15, 40, 35, flicker[s]);
    w.Square(s, 40, 30, 5, 60);
  }
  w.Square(kC, 40, 30, 5, 250);
  if (beside == Beside::kStrip) w.Block(kC + 1, 33, 26, 4, 13, 100);
  if (beside == Beside::kObject) w.Square(kC + 1, 52, 30, 5, 250);
}

// A movie's first or last frame as the centre: the frames that exist beside it, and those left out.
enum class End { kFirst, kLast };
SInt32 BesideEnd(End end) { return end == End::kLast ? kC - 1 : kC + 1; }
bool Exists(End end, SInt32 slot) { return end == End::kLast ? slot <= kC : slot >= kC; }
void DropBeyond(Window &w, End end) { end == End::kLast ? w.Drop(kC + 1, 2 * kC + 1) : w.Drop(0, kC); }

// At a movie's last frame, a white speck beside a strip that the two frames before show dark (its surroundings
// change on the one side there is): a 5 x 5 blob, a bar 3 x 12 (a limb coming into view, long where dust is
// round), or a 3 x 3 dot (a bit of an edge whose blur changed, as small).
enum class AtLast { kBlob, kBar, kDot };
void BesideStripAtLastFrame(Window &w, AtLast speck) {
  w.Make(0);
  DropBeyond(w, End::kLast);
  if (speck == AtLast::kBar)
    w.Block(kC, 40, 26, 3, 12, 235);
  else
    w.Square(kC, 40, 30, speck == AtLast::kDot ? 3 : 5, 235);
  for (SInt32 s : {kC - 2, kC - 1}) w.Block(s, 33, 24, 5, 17, 20);
}

// At a movie's end, a white line 2 x 10 on a plain dark patch that the frames beside show fainter (a line
// blurred by the camera's motion there), or hardly at all.
void LineAtEnd(Window &w, End end, UInt8 beside) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    if (!Exists(end, s)) continue;
    w.Block(s, 33, 20, 16, 22, 60);
    w.Block(s, 40, 26, 2, 10, s == kC ? 235 : beside);
  }
  DropBeyond(w, end);
}

// At a movie's end, a dark square that the frames beside show still and the centre does not (it moved away:
// the picture it uncovers is taken for a speck), or white dust on picture that no frame covers.
void UncoveredAtEnd(Window &w, End end, bool uncovered) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s)
    if (uncovered && s != kC && Exists(end, s)) w.Square(s, 40, 30, 5, 10);
  if (!uncovered) w.Square(kC, 40, 30, 5, 235);
  DropBeyond(w, end);
}

// At a movie's end, a bird 16 x 12 at (40, 26) over a plain dark patch, its feathers a fine pattern of two
// lumas (unlike itself a pixel off anywhere, but for a few places); the frame beside shows it 20 pixels away
// with its upper half as here and its lower half changed (its wings beaten down), or only the upper left
// quarter as here.
void BirdAtEnd(Window &w, End end, bool upperHalf) {
  w.Make(0);
  auto feathers = [](SInt32 u, SInt32 v) { return UInt8((u * u * 3 + v * 5 + u * v) % 7 < 3 ? 250 : 100); };
  for (SInt32 s = 0; s < 2 * kC + 1; ++s)
    if (Exists(end, s)) w.Block(s, 0, 12, Window::kW, 40, 60);
  const SInt32 there = end == End::kLast ? 20 : 60;
  for (SInt32 v = 0; v < 12; ++v)
    for (SInt32 u = 0; u < 16; ++u) {
      w.Luma(kC, 40 + u, 26 + v) = feathers(u, v);
      if (v < 8 && (upperHalf || u < 8)) w.Luma(BesideEnd(end), there + u, 26 + v) = feathers(u, v);
      if (v >= 8) w.Luma(BesideEnd(end), there + u, 26 + v) = 235;
    }
  DropBeyond(w, end);
}

// At a movie's last frame, white dust cut by the picture's left edge, or a pixel in from it.
void DustByEdgeAtEnd(Window &w, SInt32 x) {
  w.Make(0);
  w.Square(kC, x, 30, 5, 235);
  DropBeyond(w, End::kLast);
}

// Next to a movie's last frame: a small white square moving 20 pixels a frame to the right, in the centre at
// (x, 30) and 20 pixels on in the last frame. The frame before shows nothing of it: at x = 10 it lay beyond the
// picture's left edge there, at x = 30 it should show it.
void MovingNextToEnd(Window &w, SInt32 x) {
  w.Make(0);
  w.Square(kC, x, 30, 3, 235);
  w.Square(kC + 1, x + 20, 30, 3, 235);
  w.Drop(kC + 2, 2 * kC + 1);  // the last frame is the one after the centre
}

// MovingNextToEnd at x = 10, where the place it is found in the frame after is no place a thing left alone:
// there a dark body 9 x 14 hangs below it that the centre does not show (a head that goes behind a post with
// its body, found where it was), or the frame before shows a dark block where it is found (a place that goes
// on changing: a figure, not a trail).
enum class FoundAt { kWithItsBody, kStillChanging };
void FoundWhereThingsMove(Window &w, FoundAt at) {
  MovingNextToEnd(w, 10);
  if (at == FoundAt::kWithItsBody) w.Block(kC + 1, 29, 33, 9, 14, 20);
  if (at == FoundAt::kStillChanging) w.Square(kC - 1, 30, 30, 3, 20);
}

// A small white square that appears in the centre and goes on 7 pixels a frame in the two frames after, or whose
// second step jumps 20 pixels further.
void TwoStepsAfter(Window &w, SInt32 secondStep) {
  w.Make(0);
  w.Square(kC, 40, 30, 3, 235);
  w.Square(kC + 1, 47, 30, 3, 235);
  w.Square(kC + 2, 47 + secondStep, 30, 3, 235);
}

// Dark dust 2 x 2 that the centre alone shows, a row above a white 5 x 5 square moving 3 pixels a frame (step) over
// the still picture. Where the square was in the centre, the frames after it show the bare picture, which stands
// out from the centre as dark as the dust does, and moves on with the square.
void DustAboveSlowSquare(Window &w, SInt32 step) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) w.Square(s, 40 + step * (s - kC), 30, 5, 235);
  w.Square(kC, 41, 27, 2, 10);
}

// A white streak 2 x 26 in the centre at (40, 30) that the frame before shows `rise` pixels higher and `aside`
// pixels to the right: 26 higher, it fell its own length; 26 higher and 8 aside, it moved aslant of itself; 26
// aside, it lay beside itself. The frames after show nothing of it (it met the ground), and the frame two before
// has it beyond the picture.
void StreakFallingInto(Window &w, SInt32 aside, SInt32 rise) {
  w.Make(0);
  w.Block(kC, 40, 30, 2, 26, 235);
  w.Block(kC - 1, 40 + aside, 30 - rise, 2, 26, 235);
}

// A white streak a pixel wide leaning 7 pixels aside for every 10 it falls (35 degrees), 14 rows from (40, 30)
// in the centre; the frame before shows it risen by its 14 rows and moved 10 to the left (it fell along its own
// lean), or risen by as much straight above (moved across its lean). Its box is nearly square, and it is too
// small to be found close by as a large speck.
void LeaningStreakFrom(Window &w, SInt32 aside) {
  w.Make(0);
  for (SInt32 r = 0; r < 14; ++r) {
    const SInt32 x = 40 + (7 * r + 5) / 10;
    w.Block(kC, x, 30 + r, 1, 1, 235);
    w.Block(kC - 1, x - aside, 16 + r, 1, 1, 235);
  }
}

// A drop that lets the picture show through: a streak 2 x 14 adding 90 levels to the texture, falling 14 pixels
// a frame and 6 to the right through the centre (its pixels take other levels wherever it goes, what it adds
// stays); or the frames beside add the same light as a 6 x 5 patch (as much light, another shape).
void LightThroughTheGround(Window &w, bool streak) {
  w.Make(0);
  for (SInt32 s = kC - 1; s <= kC + 1; ++s) {
    const SInt32 x = 40 + 6 * (s - kC), y = 24 + 14 * (s - kC);
    const bool drop = streak || s == kC;
    for (SInt32 r = 0; r < (drop ? 14 : 5); ++r)
      for (SInt32 c = 0; c < (drop ? 2 : 6); ++c)
        w.Luma(s, x + c, y + r) = UInt8(std::min(255, w.Luma(s, x + c, y + r) + 90));
  }
}

// A white streak 2 x 20 falling its length a frame through the centre (at (40, 22) there), and a white 4 x 4 blob
// touching its right side at (42, 30): in the centre alone (dust fallen on the drop, one speck with it), or
// carried with the streak in every frame (a part of the drop).
void DropWithBlob(Window &w, bool carried) {
  w.Make(0);
  for (SInt32 s = kC - 1; s <= kC + 1; ++s) {
    const SInt32 fall = 20 * (s - kC);
    w.Block(s, 40, 22 + fall, 2, 20, 235);
    if (carried || s == kC) w.Square(s, 42, 30 + fall, 4, 235);
  }
}

// In a movie's last frame a white streak 2 x 20 at (40, 14), falling 26 pixels a frame: the frame before shows
// its lower 8 rows at the top of the picture, the rest still beyond it; or shows them 50 pixels aside.
void StreakComingInAtLast(Window &w, SInt32 aside) {
  w.Make(0);
  w.Block(kC, 40, 14, 2, 20, 235);
  w.Block(kC - 1, 40 + aside, -12, 2, 20, 235);
  DropBeyond(w, End::kLast);
}

// A drop leaning 7 pixels aside for every 10 it falls (35 degrees), a pixel wide and 16 rows long, adding 30
// levels to the texture at its top and 6 more each row down (brightest at its lower end), from (30, 24) in the
// centre, where the ground hides its 7th row: the detector takes its 6 rows above that as a speck of their own,
// too short to be a streak, and like no part of the drop in the frames beside. The frames beside show the drop
// fallen its length along its lean (the frame before risen by as much), or show it nowhere (a scratch-like line
// in the centre alone). At a shot's first frame the frame after shows it fallen.
enum class Fall { kAlong, kNowhere, kAlongAtFirst };
void RainPieceOverTexture(Window &w, Fall fall) {
  w.Make(0);
  for (SInt32 s = kC - 1; s <= kC + 1; ++s) {
    if (s != kC && fall == Fall::kNowhere) continue;
    const SInt32 step = s - kC;
    for (SInt32 r = 0; r < 16; ++r) {
      if (s == kC && r == 6) continue;
      const SInt32 x = 30 + (7 * (r + 16 * step) + 5) / 10, y = 24 + r + 16 * step;
      w.Luma(s, x, y) = UInt8(std::min(255, w.Luma(s, x, y) + 30 + 6 * r));
    }
  }
  if (fall == Fall::kAlongAtFirst) DropBeyond(w, End::kFirst);
}

// A thin white corner (two strokes 9 pixels long meeting at (40, 30)) moving 20 pixels a frame to the right, kept
// as an object, and a dark 2 x 2 piece beside the corner: inside it, outside it touching its tip, or outside a
// pixel apart; in the centre only (dust), or carried with the corner into the frame after (a piece of it that
// shows for two frames, too briefly to be followed on its own).
void CornerWith(Window &w, SInt32 piece, bool carried = false) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    w.Block(s, 40 + 20 * (s - kC), 30, 9, 1, 235);
    w.Block(s, 40 + 20 * (s - kC), 30, 1, 9, 235);
    if ((carried && s == kC + 1) || s == kC) w.Square(s, 41 - 3 * piece + 20 * (s - kC), 31 - 3 * piece, 2, 10);
  }
}

// At a movie's last frame, a figure 8 x 12 (a dark left half, a white right half) walking 8 pixels a frame to
// the right past a dark post 8 pixels wide at x = 40, in front of it: the centre shows only its white half, right
// of the post, and the frame before hides that half behind the post; the two before show the figure whole on
// its track. Or the frame three before shows it 12 pixels off the track; or the two before show a white patch
// like the half at the same place (picture that stays, not something on its way). At the first frame the
// figure walks the other way, the frames after it in the place of those before.
enum class Track { kOn, kOff, kStill };
void FigureBehindPost(Window &w, End end, Track track) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) {
    const SInt32 away = std::abs(s - kC);
    if (!Exists(end, s) || away > 3) continue;
    SInt32 x = 44 - 8 * away;
    if (track == Track::kOff && away == 3) x += 12;
    if (track == Track::kStill && away >= 2) x = 28;
    w.Block(s, x, 26, 4, 12, 20);
    w.Block(s, x + 4, 26, 4, 12, 235);
    w.Block(s, 40, 10, 8, 44, 60);
  }
  DropBeyond(w, end);
}

// A glint: a white patch 10 x 6 at (34, 30) in the centre, shown dimmer (170) in the frames beside, 5 pixels to
// the left before and 5 to the right after (it slides by half its length and overlaps its own place); or the
// frame before shows it where the frame after does (no motion through the centre), or not at all.
enum class Glint { kThrough, kSameSide, kAfterOnly };
void GlintSliding(Window &w, Glint glint) {
  w.Make(0);
  w.Block(kC, 34, 30, 10, 6, 235);
  w.Block(kC + 1, 39, 30, 10, 6, 170);
  if (glint != Glint::kAfterOnly) w.Block(kC - 1, glint == Glint::kThrough ? 29 : 39, 30, 10, 6, 170);
}

// A dark leg 4 pixels wide and 20 high (luma 20) swinging out from behind a post (8 pixels wide at x 40, luma
// 110): the centre shows a strip of it just right of the post at x 48, the frame after the leg slanting a pixel
// right every two rows from x 50 (its shape changed, so that no match finds it), the one after that 8 pixels
// further on, the frame before nothing (the post hides it) and the one before that the leg left of the post.
// Or the frames beside show a light leg (235) where the dark one swings, or the dark leg standing slanted in
// every frame but the centre (content of the strip's colour that does not change from frame to frame).
enum class Leg { kDark, kLight, kStanding };
void LegBesidePost(Window &w, Leg leg) {
  w.Make(0);
  for (SInt32 s = 0; s < 2 * kC + 1; ++s) w.Block(s, 40, 10, 8, 44, 110);
  w.Block(kC, 48, 26, 4, 20, 20);
  const UInt8 luma = leg == Leg::kLight ? 235 : 20;
  auto slanted = [&](SInt32 slot, SInt32 x) {
    for (SInt32 r = 0; r < 20; ++r) w.Block(slot, x + r / 2, 26 + r, 4, 1, luma);
  };
  if (leg == Leg::kStanding) {
    for (SInt32 s : {kC - 2, kC - 1, kC + 1, kC + 2}) slanted(s, 50);
    return;
  }
  slanted(kC + 1, 50);
  slanted(kC + 2, 58);
  w.Block(kC - 2, 32, 26, 4, 20, luma);
}

const RuleCase kCases[] = {
    {"SurroundingsChangeBothSides", [](Window &w) { StripBeside(w, true, true); }, 42, 32,
     kBZ_OuRuleSurroundingsChange},
    {"SurroundingsChangeOneSideOnly", [](Window &w) { StripBeside(w, true, false); }, 42, 32,
     kBZ_OuRuleNotSeenElsewhere},
    {"UnmatchedSurroundingsOtherContent", [](Window &w) { OtherContentAfter(w, Other::kWithItsColour); }, 42, 32,
     kBZ_OuRuleUnmatchedSurroundings},
    {"NoneOfItsColourNearOtherContent", [](Window &w) { OtherContentAfter(w, Other::kWithoutItsColour); }, 42,
     32, kBZ_OuRuleNoneOfItsColourNear},
    {"NoneOfItsColourNearDarkStripBeside", [](Window &w) { StripBeside(w, true, true, 20); }, 42, 32,
     kBZ_OuRuleNoneOfItsColourNear},
    {"NoneOfItsColourNearAtTheLastFrame", [](Window &w) { BesideStripAtLastFrame(w, AtLast::kBlob); }, 42, 32,
     kBZ_OuRuleNoneOfItsColourNear},
    {"SurroundingsChangeLongAtTheLastFrame", [](Window &w) { BesideStripAtLastFrame(w, AtLast::kBar); }, 41, 32,
     kBZ_OuRuleSurroundingsChange},
    {"SurroundingsChangeSmallAtTheLastFrame", [](Window &w) { BesideStripAtLastFrame(w, AtLast::kDot); }, 41, 31,
     kBZ_OuRuleSurroundingsChange},
    {"DustOnMovingThingCoatMovingThrough", [](Window &w) { SpeckOnCoat(w, Coat::kThrough, 235); }, 42, 32,
     kBZ_OuRuleNotSeenElsewhere},
    {"DustOnMovingThingCoatStillTwoAway", [](Window &w) { SpeckOnCoat(w, Coat::kStillTwoAway, 235); }, 42, 32,
     kBZ_OuRuleNoneOfItsColourNear},
    {"SurroundingsChangeCoatStillTwoAwayWithACollar",
     [](Window &w) { SpeckOnCoat(w, Coat::kStillTwoAway, 235, true); }, 42, 32, kBZ_OuRuleSurroundingsChange},
    {"NoneOfItsColourNearSoftDotOnCoat", [](Window &w) { SoftDotOnCoat(w, false); }, 42, 32,
     kBZ_OuRuleNoneOfItsColourNear},
    {"SurroundingsChangeSoftDotOnCoatWithACollar", [](Window &w) { SoftDotOnCoat(w, true); }, 42, 32,
     kBZ_OuRuleSurroundingsChange},
    {"UnmatchedSurroundingsAPixelOff", [](Window &w) { OtherContentAfter(w, Other::kNone); }, 42, 32,
     kBZ_OuRuleNotSeenElsewhere},
    {"PieceOfMovingPictureFootOfMovingBar", [](Window &w) { FootOfBar(w, 6); }, 39, 36,
     kBZ_OuRulePieceOfMovingPicture},
    {"PieceOfMovingPictureDustOnStillBar", [](Window &w) { FootOfBar(w, 0); }, 39, 36, kBZ_OuRuleNotSeenElsewhere},
    {"DustOnTextureTaken", [](Window &w) { DustOnFlicker(w, Beside::kNothing); }, 42, 32, kBZ_OuRuleDustOnTexture},
    {"DustOnTextureSurroundingsChange", [](Window &w) { DustOnFlicker(w, Beside::kStrip); }, 42, 32,
     kBZ_OuRuleNone},
    {"TextureSpeckSightedBeside", [](Window &w) { DustOnFlicker(w, Beside::kObject); }, 42, 32,
     kBZ_OuRuleTextureSpeckSighted},
    {"StructureAtEndFainterBeside", [](Window &w) { LineAtEnd(w, End::kLast, 160); }, 40, 30,
     kBZ_OuRuleStructureAtEnd},
    {"StructureAtEndFainterBesideTheFirst", [](Window &w) { LineAtEnd(w, End::kFirst, 160); }, 40, 30,
     kBZ_OuRuleStructureAtEnd},
    {"StructureAtEndHardlyBeside", [](Window &w) { LineAtEnd(w, End::kLast, 75); }, 40, 30,
     kBZ_OuRuleNotSeenElsewhere},
    {"UncoveredAtEndSquareMovedAway", [](Window &w) { UncoveredAtEnd(w, End::kLast, true); }, 42, 32,
     kBZ_OuRuleUncoveredAtEnd},
    {"UncoveredAtEndSquareMovedAwayFromTheFirst", [](Window &w) { UncoveredAtEnd(w, End::kFirst, true); }, 42, 32,
     kBZ_OuRuleUncoveredAtEnd},
    {"UncoveredAtEndDust", [](Window &w) { UncoveredAtEnd(w, End::kLast, false); }, 42, 32,
     kBZ_OuRuleNotSeenElsewhere},
    {"PartsMovedAtEndWingBeaten", [](Window &w) { BirdAtEnd(w, End::kLast, true); }, 44, 30,
     kBZ_OuRulePartsMovedAtEnd},
    {"PartsMovedAtEndWingBeatenAtTheFirst", [](Window &w) { BirdAtEnd(w, End::kFirst, true); }, 44, 30,
     kBZ_OuRulePartsMovedAtEnd},
    {"PartsMovedAtEndAQuarterAlone", [](Window &w) { BirdAtEnd(w, End::kLast, false); }, 44, 30,
     kBZ_OuRuleNotSeenElsewhere},
    {"CutByEdgeAtEndOnTheEdge", [](Window &w) { DustByEdgeAtEnd(w, 0); }, 1, 32, kBZ_OuRuleCutByEdgeAtEnd},
    {"CutByEdgeAtEndAPixelIn", [](Window &w) { DustByEdgeAtEnd(w, 1); }, 2, 32, kBZ_OuRuleNotSeenElsewhere},
    {"LeavesPictureBeyondTheEdgeBefore", [](Window &w) { MovingNextToEnd(w, 10); }, 11, 31,
     kBZ_OuRuleLeavesPicture},
    {"LeavesPictureMissingBefore", [](Window &w) { MovingNextToEnd(w, 30); }, 31, 31, kBZ_OuRuleNotSeenElsewhere},
    {"LeavesPictureFoundWithItsBody", [](Window &w) { FoundWhereThingsMove(w, FoundAt::kWithItsBody); }, 11, 31,
     kBZ_OuRuleNotSeenElsewhere},
    {"LeavesPictureFoundWhereThePictureChanges", [](Window &w) { FoundWhereThingsMove(w, FoundAt::kStillChanging); },
     11, 31, kBZ_OuRuleNotSeenElsewhere},
    {"SecondStepInStep", [](Window &w) { TwoStepsAfter(w, 7); }, 41, 31, kBZ_OuRuleSecondStep},
    {"SecondStepOutOfStep", [](Window &w) { TwoStepsAfter(w, 27); }, 41, 31, kBZ_OuRuleNotSeenElsewhere},
    {"SecondStepDustAboveASquareGoingRight", [](Window &w) { DustAboveSlowSquare(w, 3); }, 41, 27,
     kBZ_OuRuleNotSeenElsewhere},
    {"SecondStepDustAboveASquareGoingLeft", [](Window &w) { DustAboveSlowSquare(w, -3); }, 41, 27,
     kBZ_OuRuleNotSeenElsewhere},
    {"StreakAlongItselfFallenItsLength", [](Window &w) { StreakFallingInto(w, 0, 26); }, 40, 40,
     kBZ_OuRuleStreakAlongItself},
    {"StreakAlongItselfAslant", [](Window &w) { StreakFallingInto(w, 8, 26); }, 40, 40, kBZ_OuRuleNotSeenElsewhere},
    {"StreakAlongItselfBesideItself", [](Window &w) { StreakFallingInto(w, -26, 0); }, 40, 40,
     kBZ_OuRuleNotSeenElsewhere},
    {"StreakAlongItselfLeaning", [](Window &w) { LeaningStreakFrom(w, 10); }, 45, 37, kBZ_OuRuleStreakAlongItself},
    {"StreakAlongItselfLeaningRisenStraight", [](Window &w) { LeaningStreakFrom(w, 0); }, 45, 37,
     kBZ_OuRuleNotSeenElsewhere},
    {"FoundBothSidesThroughTheGround", [](Window &w) { LightThroughTheGround(w, true); }, 40, 30,
     kBZ_OuRuleFoundBothSides},
    {"FoundBothSidesAsMuchLightOtherShape", [](Window &w) { LightThroughTheGround(w, false); }, 40, 30,
     kBZ_OuRuleNotSeenElsewhere},
    {"SplitFromStreakDustOnADrop", [](Window &w) { DropWithBlob(w, false); }, 44, 32, kBZ_OuRuleSplitFromStreak},
    {"SplitFromStreakTheDropStays", [](Window &w) { DropWithBlob(w, false); }, 40, 25, kBZ_OuRuleFoundBothSides},
    {"SplitFromStreakBlobFallingWithIt", [](Window &w) { DropWithBlob(w, true); }, 44, 32, kBZ_OuRuleFoundBothSides},
    {"SeenInPartByEdgeComingIn", [](Window &w) { StreakComingInAtLast(w, 0); }, 40, 20, kBZ_OuRuleSeenInPartByEdge},
    {"SeenInPartByEdgeFarAside", [](Window &w) { StreakComingInAtLast(w, 50); }, 40, 20,
     kBZ_OuRuleNotSeenElsewhere},
    {"FoundBeyondCoverBehindAPost", [](Window &w) { FigureBehindPost(w, End::kLast, Track::kOn); }, 49, 30,
     kBZ_OuRuleFoundBeyondCover},
    {"FoundBeyondCoverBehindAPostAtTheFirst", [](Window &w) { FigureBehindPost(w, End::kFirst, Track::kOn); }, 49,
     30, kBZ_OuRuleFoundBeyondCover},
    {"FoundBeyondCoverOffTheTrack", [](Window &w) { FigureBehindPost(w, End::kLast, Track::kOff); }, 49, 30,
     kBZ_OuRuleNotSeenElsewhere},
    {"FoundBeyondCoverALikenessThatStays", [](Window &w) { FigureBehindPost(w, End::kLast, Track::kStill); }, 49,
     30, kBZ_OuRuleNotSeenElsewhere},
    {"SlidesOverItselfThroughTheCentre", [](Window &w) { GlintSliding(w, Glint::kThrough); }, 38, 31,
     kBZ_OuRuleSlidesOverItself},
    {"SlidesOverItselfSameSideBothFrames", [](Window &w) { GlintSliding(w, Glint::kSameSide); }, 38, 31,
     kBZ_OuRuleNotSeenElsewhere},
    {"SlidesOverItselfAfterOnly", [](Window &w) { GlintSliding(w, Glint::kAfterOnly); }, 38, 31,
     kBZ_OuRuleNotSeenElsewhere},
    {"ChangesFrameAfterFrameLegBesidePost", [](Window &w) { LegBesidePost(w, Leg::kDark); }, 49, 35,
     kBZ_OuRuleChangesFrameAfterFrame},
    {"ChangesFrameAfterFrameOtherColour", [](Window &w) { LegBesidePost(w, Leg::kLight); }, 49, 35,
     kBZ_OuRuleNotSeenElsewhere},
    {"ChangesFrameAfterFrameStanding", [](Window &w) { LegBesidePost(w, Leg::kStanding); }, 49, 35,
     kBZ_OuRuleNotSeenElsewhere},
    {"DepartsAlongItselfRainPiece", [](Window &w) { RainPieceOverTexture(w, Fall::kAlong); }, 31, 26,
     kBZ_OuRuleDepartsAlongItself},
    {"DepartsAlongItselfCentreOnly", [](Window &w) { RainPieceOverTexture(w, Fall::kNowhere); }, 31, 26,
     kBZ_OuRuleNotSeenElsewhere},
    {"DepartsAlongItselfAtTheFirst", [](Window &w) { RainPieceOverTexture(w, Fall::kAlongAtFirst); }, 31, 26,
     kBZ_OuRuleDepartsAlongItself},
    {"PieceOfObjectInside", [](Window &w) { CornerWith(w, 0); }, 41, 31, kBZ_OuRulePieceOfObject},
    {"PieceOfObjectOutsideCarried", [](Window &w) { CornerWith(w, 1, true); }, 38, 28, kBZ_OuRuleJoinedToObject},
    {"JoinedToObjectLeftBehind", [](Window &w) { CornerWith(w, 1); }, 38, 28, kBZ_OuRuleLeftBehindByObject},
    {"JoinedToObjectApart", [](Window &w) { CornerWith(w, 2); }, 35, 25, kBZ_OuRuleNotSeenElsewhere},
};

class OutliersMovingObjectRules : public Window, public ::testing::WithParamInterface<RuleCase> {};

// The specks found, with their verdicts, for a failure's message.
std::string Specks(const Window &w) {
  std::string list;
  for (const BZ_OuSpeckLE *e = w.specks_; e != nullptr; e = e->next) {
    const Rect &b = e->speck.rgn.bounds;
    char line[160];
    const char *verdict = e->speck.remove ? "removed" : e->speck.inChain ? "kept" : "left";
    std::snprintf(line, sizeof line, "\n  speck (%d, %d)-(%d, %d) %d px %s by %s", b.left - 8, b.top - 8, b.right - 8,
                  b.bottom - 8, int(e->speck.rgn.numPixels), verdict, BZ_OuSpeckRuleName(e->speck.decidedBy));
    list += line;
  }
  return list;
}

TEST_P(OutliersMovingObjectRules, DecideAsNamed) {
  const RuleCase &c = GetParam();
  c.draw(*this);
  DetectAndJudge();
  const BZ_OuSpeck *speck = SpeckAt(c.x, c.y);
  ASSERT_NE(speck, nullptr) << "the detector finds the speck" << Specks(*this);
  EXPECT_STREQ(BZ_OuSpeckRuleName(speck->decidedBy), BZ_OuSpeckRuleName(c.rule)) << Specks(*this);
  // Kept as picture, removed, or (no rule) left as the detector's edge test left it.
  const bool kept = BZ_OuSpeckRuleKeeps(c.rule), removed = !kept && c.rule != kBZ_OuRuleNone;
  EXPECT_EQ(bool(speck->inChain), kept);
  EXPECT_EQ(bool(speck->remove), removed);
  EXPECT_EQ(bool(speck->initiallyRemoved), removed);
  // Judged in bands on several threads, every speck of the window gets the same verdict.
  auto verdicts = [&] {
    std::string v;
    for (const BZ_OuSpeckLE *e = specks_; e != nullptr; e = e->next)
      v += std::string(BZ_OuSpeckRuleName(e->speck.decidedBy)) + (e->speck.remove ? "-" : "+") + " ";
    return v;
  };
  const std::string alone = verdicts();
  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    c.draw(*this);
    DetectAndJudge(&split.runner);
    EXPECT_EQ(verdicts(), alone) << split.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, OutliersMovingObjectRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

}  // namespace
