// Specks under heavy grain: the detector's specks judged again where the frames next to the centre show heavy
// grain.
#pragma once

#include "outliers/speck_properties.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

struct BZ_MvRowRunner;
struct BZ_OuParams;

// The detector's specks judged again under heavy grain (speck_window.h's kHeavyGrainLevels, against the frames
// next to the centre): every speck is marked underHeavyGrain; then the rules of speck_grain.cpp decide, each
// recorded in the speck's decidedBy: GrainTooFewPixels keeps a speck with too few first-degree pixels
// (kGrainyMinFirstDegree, more where its window is cut), GrainyDustRings takes as dust one its rings rejected
// when kGrainyEdgeScore of them lie in its band or are quiet (grain throws ring pixels out of the band),
// GrainyLargeSpeck takes as dust one with kGrainyLargeFirstDegree first-degree pixels whatever its rings say,
// GrainyRingsOutOfBand names the edge test's keep of the rest, and GrainPictureFound keeps one still to be
// removed that is found with its surroundings in the frame before or after, matched by half pixels near the
// motion of its band or of the pair's median vector (kGrainMatchReach), its pixels departing there no more
// than its surroundings' (fine picture whose vectors grain lost). Lighter grain changes nothing. paramErr for
// missing arguments or a window that is not 4k + 1 slots. The passes over the whole window and the specks'
// matches run in bands through runner (NULL: all on this thread); the verdicts are the same either way.
// grainLevels (may be NULL): the window's grain levels by slot, 0 where not yet found, read and filled in
// (speck_window::KnownGrainLevels) for BZ_OuKeepMovingObjects to share.
OSStatus BZ_OuJudgeSpecksUnderGrain(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                    void *const *mv, BZ_OuSpeckLE *speckList,
                                    const BZ_MvRowRunner *runner = nullptr, SInt32 *grainLevels = nullptr);
