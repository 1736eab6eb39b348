// Speck rules: names, counts and the trace line of the judgement that decided each speck. The counts are
// process-wide, so that the quality bench sees what every worker decided.
#include "outliers/speck_rules.h"

#include "outliers/speck_properties.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The names follow the enum's order, so kNames[rule] is that rule's name; a rule added to the enum
// needs its name at the same place here.
constexpr const char *kNames[kBZ_OuNumSpeckRules] = {
    "None",
    "NotSeenElsewhere",
    "DustOnTexture",
    "GrainyDustRings",
    "LeftBehindByObject",
    "SplitFromStreak",
    "NoneOfItsColourNear",
    "GrainyLargeSpeck",
    "GrainTooFewPixels",
    "GrainPictureFound",
    "GrainyRingsOutOfBand",
    "SurroundingsChange",
    "UnmatchedSurroundings",
    "PieceOfMovingPicture",
    "StructureAtEnd",
    "UncoveredAtEnd",
    "PartsMovedAtEnd",
    "FoundBothSides",
    "SightedAtEnd",
    "TextureSpeckSighted",
    "CutByEdgeAtEnd",
    "LeavesPicture",
    "LargeFoundClose",
    "SecondStep",
    "CrossesPictureEdge",
    "PiecesFoundBothSides",
    "PieceOfObject",
    "JoinedToObject",
    "StreakAlongItself",
    "SeenInPartByEdge",
    "FoundBeyondCover",
    "SlidesOverItself",
    "ChangesFrameAfterFrame",
    "DepartsAlongItself",
};

// One counter per rule, zeroed as a namespace-scope static; the counts are independent totals, so
// relaxed atomic adds and loads are enough.
std::atomic<long> gCounts[kBZ_OuNumSpeckRules];

// Read once: the environment does not change while the program runs.
bool Traced() {
  // A function-local static is initialised once, even when several threads call Traced first at
  // the same time.
  static const bool traced = [] {
    const char *trace = std::getenv("BZ_TRACE");
    // Any value other than empty or exactly "0" turns the trace on, so "00" or "false" do too.
    return trace != nullptr && *trace != '\0' && std::strcmp(trace, "0") != 0;
  }();
  return traced;
}

}  // namespace

const char *BZ_OuSpeckRuleName(BZ_OuSpeckRule rule) {
  // rule is unsigned, so only values at or past kBZ_OuNumSpeckRules can fall outside the table.
  return rule < kBZ_OuNumSpeckRules ? kNames[rule] : "?";
}

bool BZ_OuSpeckRuleKeeps(BZ_OuSpeckRule rule) {
  // The keeping rules are the unbroken tail of the enum from kBZ_OuRuleGrainTooFewPixels on;
  // kBZ_OuRuleNone and every removing rule come before it and give false.
  return rule >= kBZ_OuRuleGrainTooFewPixels && rule < kBZ_OuNumSpeckRules;
}

void BZ_OuNoteSpeckRule(const char *routine, BZ_OuSpeck *speck, BZ_OuSpeckRule rule) {
  // An out-of-range rule leaves decidedBy as it was.
  if (speck == nullptr || rule >= kBZ_OuNumSpeckRules) return;
  speck->decidedBy = rule;
  // decidedBy is recorded whether or not the trace prints.
  if (!Traced()) return;
  const Rect &b = speck->rgn.bounds;
  std::printf("%s: speck %ld (%ld, %ld)-(%ld, %ld) %ld px %s by %s\n", routine, long(speck->number), long(b.left),
              long(b.top), long(b.right), long(b.bottom), long(speck->rgn.numPixels),
              BZ_OuSpeckRuleKeeps(rule) ? "kept" : "removed", kNames[rule]);
}

void BZ_OuCountSpeckRules(const BZ_OuSpeckLE *speckList) {
  // Only the last deciding rule of each speck is counted; an empty list adds nothing.
  for (const BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next)
    if (e->speck.decidedBy < kBZ_OuNumSpeckRules) gCounts[e->speck.decidedBy].fetch_add(1, std::memory_order_relaxed);
}

void BZ_OuGetSpeckRuleCounts(long counts[kBZ_OuNumSpeckRules]) {
  for (SInt32 i = 0; i < kBZ_OuNumSpeckRules; ++i) counts[i] = gCounts[i].load(std::memory_order_relaxed);
}

void BZ_OuResetSpeckRuleCounts() {
  for (std::atomic<long> &count : gCounts) count.store(0, std::memory_order_relaxed);
}
