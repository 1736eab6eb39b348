// Speck chains across frames: dust shows in one frame only, a real object in its neighbours too. These
// functions link the specks of consecutive frames by their properties (prevSpeck, nextSpeck), keep a speck
// that forms a chain through the whole usable window from being removed, and test by block matching whether
// a speck belongs to an edge that moved. The outlier stage's window job uses the chain test of moving objects
// at the end (BZ_OuKeepMovingObjects), which looks for the centre's specks in the neighbouring frames
// themselves.
//
// They work on the outlier window of 4k + 1 slots (k = (numInBuffers - 1) / 4, centre slot 2k): one speck list
// per slot (speckLists[slot], NULL for an empty list) and the window's frames (bufferList[slot], padded '2vuy',
// NULL for an empty slot). Every slot they read is checked against the window. Nothing here keeps state; a
// caller runs them on one window's lists at a time.
#pragma once

#include "outliers/speck_properties.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

struct BZ_OuParams;

enum : SInt32 {
  kBZ_OuNumSpeckDiffWeights = 5,   // position, size, colour, holes, shape
  kBZ_OuNumMatchCandidates = 8,
  kBZ_OuBlockDiffNone = 0x7FFFFFFF,  // no block could be compared
};

// The weighted property distance of two specks: centres of mass, sizes, average colours and holes (the
// region's, as BZ_CalcSpeckProperties measures them) and the orientation difference, weighted by weight[0..4].
float BZ_OuCalcSpeckDiff(const BZ_OuSpeck *speck1, const BZ_OuSpeck *speck2,
                         const float weight[kBZ_OuNumSpeckDiffWeights]);
// Whether each speck's centre of mass (whole pixels) lies in the other's bounds and their distance without
// the position term is below 0.2.
Boolean BZ_OuEqualSpeck(const BZ_OuSpeck *speck1, const BZ_OuSpeck *speck2);
// The first element of the list whose speck equals speck (borrowed), or NULL.
BZ_OuSpeckLE *BZ_OuFindSpeckInList(BZ_OuSpeckLE *curSpeckList, const BZ_OuSpeck *speck);
// The speck expected in the next frame: speck2's centre of mass, size, colour, holes and shape fits, moved on
// linearly from its prevSpeck when it has one (the shape fits only when both circle fits exceed 0.01).
// *expSpeck is zeroed first and owns nothing.
void BZ_OuFillOutExpectedSpeck(const BZ_OuSpeck *speck2, BZ_OuSpeck *expSpeck);
// The speck of nextSpeckList nearest to the one expected after speck2, among those whose edge score exceeds
// 0.9 and whose distance is below 0.3 (the earlier one on a tie); NULL when none qualifies.
BZ_OuSpeckLE *BZ_OuFindSpeckInListByProps(BZ_OuSpeckLE *nextSpeckList, const BZ_OuSpeck *speck2);
// Whether the speck expected after newMatch lies nearer to speck3 than the one expected after oldMatch.
Boolean BZ_OuCompareMatchingSpecks(const BZ_OuSpeck *newMatch, const BZ_OuSpeck *oldMatch, const BZ_OuSpeck *speck3);
// Links every speck of slot (edge score above 0.9) to its best match in slot + 1, taking a match from an
// earlier partner only when the new speck predicts it better. paramErr when slot and slot + 1 are not both
// in the window or the window is not 4k + 1 slots.
OSStatus BZ_OuFindSpecksInNextFrame(const BZ_OuParams *ouParams, BZ_OuSpeckLE *const *speckLists, SInt32 slot);
// Keeps every speck of the centre slot marked remove that is chained through the usable window
// (BZ_OuValidateSpeck). paramErr for a missing argument or a window that is not 4k + 1 slots.
OSStatus BZ_OuFindFalseSpecks(const BZ_OuParams *ouParams, UInt8 *const *bufferList, BZ_OuSpeckLE *const *speckLists);
// Follows the speck's prevSpeck links down to the usable range's first slot and its nextSpeck links up to the
// last (slots k to 3k, less the empty slots at either end), finding each in its slot's list. When both walks
// complete, every speck of the chain gets inChain and loses remove (the chain members initiallyRemoved too).
// Returns whether the chain was complete.
Boolean BZ_OuValidateSpeck(const BZ_OuParams *ouParams, BZ_OuSpeck *speck, UInt8 *const *bufferList,
                           BZ_OuSpeckLE *const *speckLists);
// Whether the centre slot's speck belongs to a moving edge: the block around it is matched in the frames
// before and after the centre that lie in [minSpeckListIndex, maxSpeckListIndex); it is part of an edge when no
// match can be tried or the best block differences exceed 8 per pixel of its bounds for each match tried.
Boolean BZ_OuIsSpeckPartOfEdge(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, UInt8 *const *bufferList,
                               SInt32 minSpeckListIndex, SInt32 maxSpeckListIndex);
// The smallest block difference found by a logarithmic search (steps 8, 4, 2, 1) in the frame after the centre
// (matchNext) or before it, for the block (bounds width + 8) x 8 centred on the speck's centre of mass. With
// bothBuffersAvailable the reference is the average of the two frames. kBZ_OuBlockDiffNone when the block does
// not fit into the frame or a frame is missing.
SInt32 BZ_OuFindBestBlockMatch(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, UInt8 *const *bufferList,
                               Boolean matchNext, Boolean bothBuffersAvailable);
// The sum of absolute differences of the luma bytes (2p + 1) between the reference block at bounds (the
// average of inBuffer2 and inBuffer3 with bothBuffersAvailable, else matchBuffer) and matchBuffer's block at
// curBounds, rows over the height and columns over the width. The caller keeps both rectangles inside the frame and equal in size;
// kBZ_OuBlockDiffNone for rectangles of different sizes.
SInt32 BZ_OuCalcBlockDiff(SInt32 width, const Rect *bounds, const Rect *curBounds, const UInt8 *inBuffer2,
                          const UInt8 *inBuffer3, const UInt8 *matchBuffer, Boolean bothBuffersAvailable);
// Keeps the 8 best candidates in ascending order of diff: the new one goes before the first larger diff and
// the last drops out; one not smaller than all 8 is ignored. Returns its position, or -1 when ignored.
SInt32 BZ_OuAddSpeckMatchCandidate(float diff, BZ_OuSpeck *speck, float diffs[kBZ_OuNumMatchCandidates],
                                   BZ_OuSpeck *candidates[kBZ_OuNumMatchCandidates]);
// The usable slot range [min, max) around the centre: it ends at slots with an empty or missing list.
void BZ_OuGetSpeckListIndexBounds(BZ_OuSpeckLE *const *speckLists, SInt32 numInBuffers, SInt32 *minSpeckListIndex,
                                  SInt32 *maxSpeckListIndex);
// Whether some speck of the list has a prevSpeck whose bounds have no area.
Boolean BZ_OuInvalidPrevSpeckBoundsInList(const BZ_OuSpeckLE *speckList);

// ---- Moving objects ----
//
// The window job's test of each speck against the neighbouring frames. A small object that moves on its own (a
// ball, a bird, a car light) stands out from where the picture's motion carries its place, just as dust does,
// and the detector finds it as a speck. But it is still there, displaced, in the neighbouring frames, where
// dust is not. The test looks for each speck's own pixels in the frames next to the centre, at places where
// that frame shows something the centre does not (so the picture behind the speck, or another speck of the
// centre, cannot pass for it), and keeps the speck when it is found with one motion, however far it went: in
// the frames either side, or in the next two on one side (a shot's first and last frames, an object that
// enters or leaves). A speck that changes its shape (a limb, a flapping wing) is kept when, large, it is found
// close by in one of them (a likeness the centre shows beside that place proves it only for a long speck: a
// leg found where the other was, not a walker's head beside round dust). And a speck is kept whose
// surroundings the picture's motion does not carry into those frames: it lies in a change of the picture (a
// limb, a highlight sliding over a surface), not on it. Where the window reaches one way only, the frames
// judged by are the two next on that side, the frame next to the centre alone finding an object (a likeness
// the centre shows beside that place only close by, or for a long speck: far off it is a walker's head beside
// dust), and a speck whose structure that frame shows, standing out there as it does here (a thin line whose
// blur changes with a fast camera; not dust over texture that alone correlates), is picture too; so is one cut
// by the picture's edge there, which the other frame may show beyond the picture. Next to such a frame an
// object found on the side that goes on is kept when its step puts it partly beyond the picture on the other
// side and that frame shows the part that stays, or wholly beyond it where the object is found with the
// profile it has here (within 0.2) and the centre does not show that content beside the place found (it enters
// or leaves there); and a speck larger than dust whose parts that frame shows moved by one step, its whole
// changed (a bird flapping its wings), is kept. A speck is a piece of a plain object whose rest the block
// vectors followed when the picture joined to it by its own colour departs where the picture around it goes,
// in one frame beside it as much as the speck, in the other half as much (a foot at the bottom of its swing).
// A speck within the bounds of one kept as an object and touching it is a piece of it (the detector parts an
// object into brighter and darker specks), and so is one joined to it by picture of its own colour. Before all
// this, a speck the detector's edge test kept (its rings vary as texture does) is taken as dust where both
// frames beside it show its surroundings unchanged and most of its own pixels depart from both; any sighting
// of it then keeps it.

// The test over the window (inBuffers, avPixelDiff and mv as the detector takes them; mv may be NULL, for a
// window without vectors: no motion): every speck of the list marked remove that is kept as above gets inChain
// and loses remove and initiallyRemoved. Found: displaced up to 96 pixels (where both sides exist and grain is
// light, not where the centre shows the same content within 12 pixels of that place, away from the speck: a
// figure or texture that moved a little, beside which dust may lie), the steps into the frames either side (or
// the two on one side) within 55 % of the longer one or 6 pixels of each other; a speck of 16 first-degree
// pixels or more within 40 pixels with the profile it has here (not explained, or twice as long one way as the
// other); where the window reaches one way only, any sighting not explained, and an explained one within 40
// pixels or of a long speck. Taken from the edge test: 9 pixels or more, at most 5 % of its surroundings and
// at least half of its pixels departing as below, in both frames beside it. Surroundings: more than 15 % (10 %
// where the window reaches one way only) of the pixels 2 to 6 from the speck (other specks aside) outside the
// luma and chroma the 3x3 pixels at their chain's place show, by more than the frame's grain allows (12 levels
// at least); between two frames more than 5 % against the other one as well, unless the speck is joined to
// more picture of its own median luma than itself or lies within 6 pixels of the picture's edge. Structure: a
// correlation of 0.8 of the speck's bounds grown by 2, the frame showing the speck standing out the same way
// by a third of what it does here. Piece: the joined picture (by median luma) departing by the speck's size
// from one frame beside it and half of it from the other. The picture's motion around a speck is the median of
// where the chains of its surroundings lead. paramErr for missing arguments or a window that is not 4k + 1
// slots.
OSStatus BZ_OuKeepMovingObjects(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                void *const *mv, BZ_OuSpeckLE *speckList);

// The detector's specks judged again under heavy grain, which the frames next to the centre tell (95 % of a
// frame's pixels, compared where the window's motion carries them, departing by 18 levels or more): every
// speck is marked underHeavyGrain; a speck with fewer than three first-degree pixels (five where its window
// is cut) is grain and is kept; one with as many that its rings rejected is dust when 65 % of them lie in its
// band or are quiet (grain throws ring pixels out of the band). Then a speck still to be removed is picture,
// and kept, when it is found with its surroundings (its bounds grown by 3) in the frame before or after,
// matched by half pixels within 1.5 of the motion of its band or of the pair's median vector, its pixels
// there departing on average by no more than the root mean square of its surroundings' (fine picture whose
// vectors grain lost). Lighter grain changes nothing. paramErr for missing arguments or a window that is not
// 4k + 1 slots.
OSStatus BZ_OuJudgeSpecksUnderGrain(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                    void *const *mv, BZ_OuSpeckLE *speckList);
