// Speck rules: which judgement decided a speck's fate after the detector (the judgement under heavy grain and
// the test against the neighbouring frames), by name, for the trace and the quality bench.
#pragma once

#include "platform/core/mac_types.h"

struct BZ_OuSpeck;
struct BZ_OuSpeckLE;

// The judgement that decided last whether a speck is removed or kept. The detector's own verdict (its edge
// test) stands where none did.
enum BZ_OuSpeckRule : UInt8 {
  kBZ_OuRuleNone = 0,  // no judgement after the detector's

  // Removed.
  kBZ_OuRuleNotSeenElsewhere,  // judged against the neighbouring frames, which none of the keeping rules read
  kBZ_OuRuleDustOnTexture,     // an edge-kept speck whose surroundings stay while it departs
  kBZ_OuRuleGrainyDustRings,   // under heavy grain, its rings in band often enough for dust
  kBZ_OuRuleLeftBehindByObject,  // joined to an object that moved, but carried with it into neither frame beside
  kBZ_OuRuleSplitFromStreak,     // split off a streak kept as an object: beside it, carried with it nowhere
  kBZ_OuRuleNoneOfItsColourNear,  // kept for its changing surroundings, yet no frame around shows its colour near
  kBZ_OuRuleGrainyLargeSpeck,     // under heavy grain, more first-degree pixels than grain makes in one speck

  // Kept under heavy grain.
  kBZ_OuRuleGrainTooFewPixels,  // too few first-degree pixels to tell from grain
  kBZ_OuRuleGrainPictureFound,  // found with its surroundings in a neighbouring frame
  kBZ_OuRuleGrainyRingsOutOfBand,  // under heavy grain, the edge test's keep: its rings out of band too often

  // Kept as picture that moves or changes.
  kBZ_OuRuleSurroundingsChange,    // the picture around it is not carried into the frames judged by
  kBZ_OuRuleUnmatchedSurroundings,  // the frame beside it shows other content all around it
  kBZ_OuRulePieceOfMovingPicture,  // joined by its own colour to picture departing where the rest goes
  kBZ_OuRuleStructureAtEnd,        // next to a shot's end: the frame beside it shows its structure
  kBZ_OuRuleUncoveredAtEnd,        // next to a shot's end: picture something moving away had covered
  kBZ_OuRulePartsMovedAtEnd,       // next to a shot's end: its parts moved by one step
  kBZ_OuRuleFoundBothSides,        // found displaced in the frames either side, with one motion
  kBZ_OuRuleSightedAtEnd,          // next to a shot's end: sighted in the frame beside it
  kBZ_OuRuleTextureSpeckSighted,   // taken on texture, then sighted in a neighbouring frame
  kBZ_OuRuleCutByEdgeAtEnd,        // next to a shot's end, cut by the picture's edge
  kBZ_OuRuleLeavesPicture,         // found on one side, beyond the picture on the other
  kBZ_OuRuleLargeFoundClose,       // large, found close by with its profile
  kBZ_OuRuleSecondStep,            // found twice on one side, one step after the other
  kBZ_OuRuleCrossesPictureEdge,    // shown on one side, beyond the picture's edge on the other
  kBZ_OuRulePiecesFoundBothSides,  // its pieces found either side, each with one motion of its own
  kBZ_OuRulePieceOfObject,         // within and touching a speck kept as an object
  kBZ_OuRuleJoinedToObject,        // joined to a speck kept as an object by its own colour
  kBZ_OuRuleStreakAlongItself,     // long and thin, found on one side moved along its own length
  kBZ_OuRuleSeenInPartByEdge,      // one side shows the part of it that a step leaves in the picture
  kBZ_OuRuleFoundBeyondCover,      // next to a shot's end: hidden beside it, found in the two frames beyond
  kBZ_OuRuleSlidesOverItself,      // either side shows a part of it beyond its place, with one motion through it
  kBZ_OuRuleChangesFrameAfterFrame,  // content of its colour changes near its place in the frames either side
  kBZ_OuRuleDepartsAlongItself,      // on a stroke that departs beyond its ends, frame after frame, along itself

  kBZ_OuNumSpeckRules
};

// The rule's name for the trace and the bench ("FoundBothSides"); "?" for a value that is none.
const char *BZ_OuSpeckRuleName(BZ_OuSpeckRule rule);
// Whether the rule keeps the speck (false: it removes it, or it is kBZ_OuRuleNone).
bool BZ_OuSpeckRuleKeeps(BZ_OuSpeckRule rule);

// Records rule as the one that decided speck and, when the trace is on (BZ_TRACE set to something other than
// "" or "0"), prints a line naming the routine, the speck and the rule. Any thread.
void BZ_OuNoteSpeckRule(const char *routine, BZ_OuSpeck *speck, BZ_OuSpeckRule rule);
// Adds the rule that decided each speck of the list (kBZ_OuRuleNone included) to the process-wide counts.
// Any thread.
void BZ_OuCountSpeckRules(const BZ_OuSpeckLE *speckList);
// How many specks each rule decided since the last reset, over every thread (counts[kBZ_OuNumSpeckRules]).
void BZ_OuGetSpeckRuleCounts(long counts[kBZ_OuNumSpeckRules]);
void BZ_OuResetSpeckRuleCounts();
