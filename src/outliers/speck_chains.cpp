// Speck chains across frames: property distances, linking of consecutive slots, the chain rule and the
// moving-edge test by block matching.
#include "outliers/speck_chains.h"

#include "general/geometry.h"
#include "outliers/outlier_params.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_shapes.h"
#include "outliers/speck_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using speck_window::KeepInChain;
using speck_window::WindowK;

// Weights for BZ_OuEqualSpeck: position weighs nothing here, because that function tests position
// separately by the mutual centre-in-bounds check. Size and colour carry 0.4 each, and the five
// weights sum to 1.
constexpr float kEqualWeights[kBZ_OuNumSpeckDiffWeights] = {0.0f, 0.4f, 0.4f, 0.1f, 0.1f};
// Weights for linking across frames: position, size and colour share 0.8 equally, and holes and
// shape take 0.1 each, so the sum is 1.
constexpr float kMatchWeights[kBZ_OuNumSpeckDiffWeights] = {4.0f / 15, 4.0f / 15, 4.0f / 15, 0.1f, 0.1f};
// A speck's edge score must exceed this (strict >) for it to be linked from or chosen as a match.
constexpr float kMinEdgeScore = 0.9f;
constexpr float kMaxMatchDiff = 0.3f;
constexpr float kMaxEqualDiff = 0.2f;
// The smallest size a speck with any coverage has (one pixel at a tenth); it keeps the size term finite for
// a speck whose coverage sums to 0.
constexpr float kMinSpeckSize = 0.1f;
// The block compared by BZ_OuFindBestBlockMatch is 8 rows high and the speck's bounds width plus
// kBlockMargin wide.
constexpr SInt32 kBlockRows = 8;
constexpr SInt32 kBlockMargin = 8;  // added to the speck's width

// The share of the speck's outer rings within its band; 0 without rings.
float EdgeScore(const BZ_OuSpeck &speck) {
  // Only the two outer rings count: 18 pixels in band over rings of 10 + 10 gives 0.9, which fails
  // the strict test against kMinEdgeScore.
  const SInt32 rings = speck.rgn.edgeSize2 + speck.rgn.edgeSize3;
  return rings > 0 ? speck.numEdgeInBand / float(rings) : 0.0f;
}

bool CentreInBounds(const BZ_OuSpeck &speck, const Rect &bounds) {
  // Point takes the vertical coordinate first; the int casts truncate the centre to whole pixels,
  // so cmX 4.9 tests column 4.
  const Point cm{SInt16(SInt32(speck.rgn.cmY)), SInt16(SInt32(speck.rgn.cmX))};
  return QDD_PtInRect(cm, &bounds);
}

bool RectInFrame(const Rect &r, SInt32 width, SInt32 height) {
  // Right and bottom are exclusive, so a rectangle may end exactly at width or height; empty
  // rectangles are rejected.
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

Rect OffsetRect(const Rect &r, SInt32 dh, SInt32 dv) {
  // Rect fields run top, left, bottom, right: dh shifts horizontally, dv vertically.
  return Rect{SInt16(r.top + dv), SInt16(r.left + dh), SInt16(r.bottom + dv), SInt16(r.right + dh)};
}

}  // namespace

// The centre of mass, size, colour and holes are the region's, as the detector measures them
// (BZ_CalcSpeckProperties).
float BZ_OuCalcSpeckDiff(const BZ_OuSpeck *speck1, const BZ_OuSpeck *speck2,
                         const float weight[kBZ_OuNumSpeckDiffWeights]) {
  if (speck1 == nullptr || speck2 == nullptr || weight == nullptr) return 0.0f;
  const RG_Region &r1 = speck1->rgn, &r2 = speck2->rgn;
  // Position term: the Manhattan distance of the centres over 100, so offsets of 3 and 2 add 0.05
  // × weight[0].
  float diff = weight[0] * (std::fabs(r1.cmX - r2.cmX) + std::fabs(r1.cmY - r2.cmY)) / 100.0f;

  // Raising sizes to at least 0.1 keeps the division by size1 × size2 below from being by zero.
  const float size1 = std::max(r1.size, kMinSpeckSize), size2 = std::max(r2.size, kMinSpeckSize);
  const float s = (size1 + size2) / 2.0f;
  // f scales the size term by the mean size: 0.25 below 4, 1 above 16, linear between, so s = 8
  // gives 0.25 + 4/12 × 0.75 = 0.5.
  const float f = s > 16.0f ? 1.0f : s < 4.0f ? 0.25f : 0.25f + (s - 4.0f) / 12.0f * 0.75f;
  // Relative size difference |a − b|(a + b)/(ab): sizes 6 and 10 give 4 × 16 / 60 ≈ 1.07, times f
  // 0.5 ≈ 0.53 before weight[1].
  diff += weight[1] * f * std::fabs(size1 - size2) * (size1 + size2) / (size1 * size2);

  const SInt32 dY = std::abs(SInt32(r1.avColor.Y - r2.avColor.Y));
  const SInt32 dCb = std::abs(SInt32(r1.avColor.Cb - r2.avColor.Cb));
  const SInt32 dCr = std::abs(SInt32(r1.avColor.Cr - r2.avColor.Cr));
  // Channel differences summed and divided by 60: a total of 12 adds 0.2 × weight[2].
  diff += weight[2] * float(dY + dCb + dCr) / 60.0f;

  // Holes count only for specks whose mean size exceeds 16 and where at least one of them has
  // holes.
  if (s > 16.0f && (r1.numHoles > 0 || r2.numHoles > 0))
    diff += weight[3] * float(std::abs(r1.numHoles - r2.numHoles));

  float shapeWeight = 0.0f;
  // shapeWeight is set by BZ_OuCalcShapeDiffSimple and scales its own shape difference.
  const float shapeDiff = BZ_OuCalcShapeDiffSimple(speck1, speck2, &shapeWeight);
  diff += weight[4] * shapeDiff * shapeWeight;
  return diff;
}

Boolean BZ_OuEqualSpeck(const BZ_OuSpeck *speck1, const BZ_OuSpeck *speck2) {
  if (speck1 == nullptr || speck2 == nullptr) return false;
  // Both directions must hold; a small speck inside a large one's bounds is not enough.
  if (!CentreInBounds(*speck1, speck2->rgn.bounds) || !CentreInBounds(*speck2, speck1->rgn.bounds)) return false;
  return BZ_OuCalcSpeckDiff(speck1, speck2, kEqualWeights) < kMaxEqualDiff;
}

BZ_OuSpeckLE *BZ_OuFindSpeckInList(BZ_OuSpeckLE *curSpeckList, const BZ_OuSpeck *speck) {
  if (speck == nullptr) return nullptr;
  // Linear search: the first equal speck in list order wins.
  for (BZ_OuSpeckLE *e = curSpeckList; e != nullptr; e = e->next)
    if (BZ_OuEqualSpeck(&e->speck, speck)) return e;
  return nullptr;
}

void BZ_OuFillOutExpectedSpeck(const BZ_OuSpeck *speck2, BZ_OuSpeck *expSpeck) {
  if (speck2 == nullptr || expSpeck == nullptr) return;
  *expSpeck = BZ_OuSpeck{};
  const RG_Region &r = speck2->rgn;
  RG_Region &e = expSpeck->rgn;
  e.cmX = r.cmX;
  e.cmY = r.cmY;
  e.size = r.size;
  e.avColor = r.avColor;
  e.numHoles = r.numHoles;
  expSpeck->circleDiff = speck2->circleDiff;
  expSpeck->rectDiff = speck2->rectDiff;
  expSpeck->elongRectDiff = speck2->elongRectDiff;
  const BZ_OuSpeck *prev = speck2->prevSpeck;
  // Without a predecessor the expectation is speck2's own properties.
  if (prev == nullptr) return;
  const RG_Region &p = prev->rgn;
  // Linear extrapolation: cmX 10 after 7 predicts 13; size and colour move on the same way.
  e.cmX += r.cmX - p.cmX;
  e.cmY += r.cmY - p.cmY;
  e.size += r.size - p.size;
  e.avColor.Y += r.avColor.Y - p.avColor.Y;
  e.avColor.Cb += r.avColor.Cb - p.avColor.Cb;
  e.avColor.Cr += r.avColor.Cr - p.avColor.Cr;
  if (speck2->circleDiff > 0.01f && prev->circleDiff > 0.01f) {
    expSpeck->circleDiff += speck2->circleDiff - prev->circleDiff;
    expSpeck->rectDiff += speck2->rectDiff - prev->rectDiff;
    expSpeck->elongRectDiff += speck2->elongRectDiff - prev->elongRectDiff;
  }
}

BZ_OuSpeckLE *BZ_OuFindSpeckInListByProps(BZ_OuSpeckLE *nextSpeckList, const BZ_OuSpeck *speck2) {
  if (speck2 == nullptr) return nullptr;
  BZ_OuSpeck expected;
  BZ_OuFillOutExpectedSpeck(speck2, &expected);
  BZ_OuSpeckLE *best = nullptr;
  // Starting at kMaxMatchDiff lets only distances below 0.3 win; the strict < keeps the earlier of
  // equal candidates.
  float bestDiff = kMaxMatchDiff;
  for (BZ_OuSpeckLE *e = nextSpeckList; e != nullptr; e = e->next) {
    if (EdgeScore(e->speck) <= kMinEdgeScore) continue;
    const float diff = BZ_OuCalcSpeckDiff(&expected, &e->speck, kMatchWeights);
    if (diff < bestDiff) {
      bestDiff = diff;
      best = e;
    }
  }
  return best;
}

Boolean BZ_OuCompareMatchingSpecks(const BZ_OuSpeck *newMatch, const BZ_OuSpeck *oldMatch, const BZ_OuSpeck *speck3) {
  if (newMatch == nullptr || speck3 == nullptr) return false;
  // With no earlier partner the new speck always wins.
  if (oldMatch == nullptr) return true;
  BZ_OuSpeck expNew, expOld;
  BZ_OuFillOutExpectedSpeck(newMatch, &expNew);
  BZ_OuFillOutExpectedSpeck(oldMatch, &expOld);
  // Strict >: on a tie the old partner keeps the match.
  return BZ_OuCalcSpeckDiff(&expOld, speck3, kMatchWeights) > BZ_OuCalcSpeckDiff(&expNew, speck3, kMatchWeights);
}

OSStatus BZ_OuFindSpecksInNextFrame(const BZ_OuParams *ouParams, BZ_OuSpeckLE *const *speckLists, SInt32 slot) {
  if (WindowK(ouParams) == 0 || speckLists == nullptr) return paramErr;
  // slot + 1 must lie in the window too, since the match is sought there.
  if (slot < 0 || slot + 1 >= ouParams->numInBuffers) return paramErr;
  for (BZ_OuSpeckLE *e = speckLists[slot]; e != nullptr; e = e->next) {
    BZ_OuSpeck *speck = &e->speck;
    if (EdgeScore(*speck) <= kMinEdgeScore) continue;
    BZ_OuSpeckLE *matchLE = BZ_OuFindSpeckInListByProps(speckLists[slot + 1], speck);
    if (matchLE == nullptr) continue;
    BZ_OuSpeck *match = &matchLE->speck;
    BZ_OuSpeck *oldPartner = match->prevSpeck;
    // Already linked to this speck: nothing to change.
    if (oldPartner == speck) continue;
    if (oldPartner != nullptr && !BZ_OuCompareMatchingSpecks(speck, oldPartner, match)) continue;
    // The displaced partner loses its forward link, so the match is pointed at by one speck only.
    if (oldPartner != nullptr) oldPartner->nextSpeck = nullptr;
    // A speck linked again drops its earlier match, so that no speck keeps a partner that points elsewhere.
    if (speck->nextSpeck != nullptr && speck->nextSpeck->prevSpeck == speck) speck->nextSpeck->prevSpeck = nullptr;
    speck->nextSpeck = match;
    // Both directions are set together, keeping prevSpeck and nextSpeck symmetric.
    match->prevSpeck = speck;
  }
  return noErr;
}

OSStatus BZ_OuFindFalseSpecks(const BZ_OuParams *ouParams, UInt8 *const *bufferList, BZ_OuSpeckLE *const *speckLists) {
  const SInt32 k = WindowK(ouParams);
  if (k == 0 || bufferList == nullptr || speckLists == nullptr) return paramErr;
  // Only the centre slot's specks marked remove are checked; all others are left untouched.
  for (BZ_OuSpeckLE *e = speckLists[2 * k]; e != nullptr; e = e->next)
    if (e->speck.remove) BZ_OuValidateSpeck(ouParams, &e->speck, bufferList, speckLists);
  return noErr;
}

Boolean BZ_OuValidateSpeck(const BZ_OuParams *ouParams, BZ_OuSpeck *speck, UInt8 *const *bufferList,
                           BZ_OuSpeckLE *const *speckLists) {
  const SInt32 k = WindowK(ouParams);
  if (k == 0 || speck == nullptr || bufferList == nullptr || speckLists == nullptr) return false;
  // The walk's usable range [lo, hi) lies within slots k to 3k and is narrowed below by empty
  // frames.
  SInt32 lo = k, hi = 3 * k + 1;
  for (SInt32 i = 0; i < k; ++i) {
    // With ascending i, lo ends past the highest empty slot below the centre: k = 2 with slot 3
    // empty gives lo = 4, so no earlier slot is walked.
    if (bufferList[k + i] == nullptr) lo = k + i + 1;
    // hi ends at the lowest empty slot above the centre: k = 2 with slot 6 empty gives hi = 6, so
    // only slot 5 is walked.
    if (bufferList[3 * k - i] == nullptr) hi = 3 * k - i;
  }
  BZ_OuSpeck *chain[kBZ_OuNumWindowSlots] = {};
  SInt32 numChain = 0;
  const BZ_OuSpeck *cur = speck;
  for (SInt32 slot = 2 * k - 1; slot >= lo; --slot) {
    // Each link is found again by equality in its slot's list rather than simply followed; a link
    // to a speck absent from that list breaks the chain.
    BZ_OuSpeckLE *found = cur->prevSpeck != nullptr ? BZ_OuFindSpeckInList(speckLists[slot], cur->prevSpeck) : nullptr;
    // One missing link fails the whole chain before any flag has been changed.
    if (found == nullptr) return false;
    chain[numChain++] = &found->speck;
    cur = &found->speck;
  }
  cur = speck;
  for (SInt32 slot = 2 * k + 1; slot < hi; ++slot) {
    BZ_OuSpeckLE *found = cur->nextSpeck != nullptr ? BZ_OuFindSpeckInList(speckLists[slot], cur->nextSpeck) : nullptr;
    if (found == nullptr) return false;
    chain[numChain++] = &found->speck;
    cur = &found->speck;
  }
  // Flags change only here, after both walks have completed.
  KeepInChain(speck, false);
  for (SInt32 i = 0; i < numChain; ++i) KeepInChain(chain[i], true);
  std::printf("Marking all as part of chain\n");
  std::printf("Speck bounds:\n");
  GL_PrintRect(&speck->rgn.bounds);
  return true;
}

// The window's frames around its centre, 2k - 1 and 2k + 1, are the neighbours the speck is matched in.
Boolean BZ_OuIsSpeckPartOfEdge(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, UInt8 *const *bufferList,
                               SInt32 minSpeckListIndex, SInt32 maxSpeckListIndex) {
  const SInt32 k = WindowK(ouParams);
  if (k == 0 || speck == nullptr || bufferList == nullptr) return true;
  const SInt32 m = 2 * k;
  // The previous frame is tried only when slot 2k − 1 is at or above min and present; the next
  // only when 2k + 1 lies below both max and numInBuffers and is present.
  const bool tryPrev = m > std::max(minSpeckListIndex, 0) && bufferList[m - 1] != nullptr;
  const bool tryNext = std::min(maxSpeckListIndex, ouParams->numInBuffers) > m + 1 && bufferList[m + 1] != nullptr;
  // With no comparison possible, the speck counts as part of an edge.
  if (!tryPrev && !tryNext) return true;
  SInt64 sum = 0;
  // Each call is told whether the other side is tried as well, which makes the reference the
  // average of both neighbours.
  if (tryPrev) sum += BZ_OuFindBestBlockMatch(ouParams, speck, bufferList, false, tryNext);
  if (tryNext) sum += BZ_OuFindBestBlockMatch(ouParams, speck, bufferList, true, tryPrev);
  const SInt64 numTried = (tryPrev ? 1 : 0) + (tryNext ? 1 : 0);
  // The threshold is 8 per bounds pixel per side tried: 20-pixel bounds with both sides need a sum
  // above 320; the 64-bit sum absorbs two kBZ_OuBlockDiffNone values.
  return sum > SInt64(GL_GetRectArea(&speck->rgn.bounds)) * 8 * numTried;
}

SInt32 BZ_OuFindBestBlockMatch(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, UInt8 *const *bufferList,
                               Boolean matchNext, Boolean bothBuffersAvailable) {
  const SInt32 k = WindowK(ouParams);
  if (k == 0 || speck == nullptr || bufferList == nullptr) return kBZ_OuBlockDiffNone;
  const UInt8 *inBuffer2 = bufferList[2 * k - 1], *inBuffer3 = bufferList[2 * k + 1];
  const UInt8 *matchBuffer = matchNext ? inBuffer3 : inBuffer2;
  // When both frames are required, either one missing aborts the search.
  if (matchBuffer == nullptr || (bothBuffersAvailable && (inBuffer2 == nullptr || inBuffer3 == nullptr)))
    return kBZ_OuBlockDiffNone;
  const SInt32 width = ouParams->width, height = ouParams->height;
  const Rect &b = speck->rgn.bounds;
  const SInt32 blockWidth = b.right - b.left + kBlockMargin;
  // The block must fit the frame's width, and 8 rows its height.
  if (blockWidth <= 0 || blockWidth > width || kBlockRows > height) return kBZ_OuBlockDiffNone;

  // The reference block, centred on the rounded centre of mass, is moved inside the frame where it would
  // reach past it.
  const SInt32 cmH = SInt32(std::floor(speck->rgn.cmX + 0.5f)), cmV = SInt32(std::floor(speck->rgn.cmY + 0.5f));
  // Clamping keeps the block inside the frame: cmH 5 with blockWidth 20 gives left 0 rather than
  // −5.
  const SInt32 left = std::clamp(cmH - blockWidth / 2, SInt32(0), width - blockWidth);
  const SInt32 top = std::clamp(cmV - kBlockRows / 2, SInt32(0), height - kBlockRows);
  const Rect bounds{SInt16(top), SInt16(left), SInt16(top + kBlockRows), SInt16(left + blockWidth)};

  // Four diagonals plus the centre; steps 8, 4, 2, 1 give at most 20 comparisons, each round
  // centred on the best block so far.
  static constexpr SInt32 kOffsets[5][2] = {{-1, -1}, {1, -1}, {0, 0}, {-1, 1}, {1, 1}};  // (h, v)
  SInt32 best = kBZ_OuBlockDiffNone;
  Rect bestBounds = bounds;
  for (SInt32 step = 8; step >= 1; step /= 2) {
    // The centre is copied because bestBounds may change within a round.
    const Rect centre = bestBounds;
    for (const auto &o : kOffsets) {
      const Rect cur = OffsetRect(centre, o[0] * step, o[1] * step);
      if (!RectInFrame(cur, width, height)) continue;
      const SInt32 diff = BZ_OuCalcBlockDiff(width, &bounds, &cur, inBuffer2, inBuffer3, matchBuffer,
                                             bothBuffersAvailable);
      // A strict < keeps the first best; the result stays kBZ_OuBlockDiffNone when no shifted
      // block fits.
      if (diff < best) {
        best = diff;
        bestBounds = cur;
      }
    }
  }
  return best;
}

SInt32 BZ_OuCalcBlockDiff(SInt32 width, const Rect *bounds, const Rect *curBounds, const UInt8 *inBuffer2,
                          const UInt8 *inBuffer3, const UInt8 *matchBuffer, Boolean bothBuffersAvailable) {
  if (bounds == nullptr || curBounds == nullptr || matchBuffer == nullptr || width <= 0) return kBZ_OuBlockDiffNone;
  if (bothBuffersAvailable && (inBuffer2 == nullptr || inBuffer3 == nullptr)) return kBZ_OuBlockDiffNone;
  const SInt32 rows = bounds->bottom - bounds->top, cols = bounds->right - bounds->left;
  if (rows != curBounds->bottom - curBounds->top || cols != curBounds->right - curBounds->left)
    return kBZ_OuBlockDiffNone;
  SInt64 sum = 0;
  for (SInt32 r = 0; r < rows; ++r) {
    // Offsets are in pixels; the ×2 + 1 below reaches each pixel's luma byte.
    const size_t refRow = size_t(bounds->top + r) * size_t(width) + size_t(bounds->left);
    const size_t curRow = size_t(curBounds->top + r) * size_t(width) + size_t(curBounds->left);
    for (SInt32 c = 0; c < cols; ++c) {
      // Luma: byte 1 of each '2vuy' pixel pair half, as everywhere else in the stage.
      const size_t ref = 2 * (refRow + size_t(c)) + 1, cur = 2 * (curRow + size_t(c)) + 1;
      const SInt32 refValue =
          bothBuffersAvailable ? (SInt32(inBuffer2[ref]) + SInt32(inBuffer3[ref])) / 2 : SInt32(matchBuffer[ref]);
      sum += std::abs(refValue - SInt32(matchBuffer[cur]));
    }
  }
  // Capped at kBZ_OuBlockDiffNone so that the SInt32 result cannot wrap.
  return SInt32(std::min<SInt64>(sum, kBZ_OuBlockDiffNone));
}

SInt32 BZ_OuAddSpeckMatchCandidate(float diff, BZ_OuSpeck *speck, float diffs[kBZ_OuNumMatchCandidates],
                                   BZ_OuSpeck *candidates[kBZ_OuNumMatchCandidates]) {
  if (diffs == nullptr || candidates == nullptr) return -1;
  SInt32 pos = 0;
  while (pos < kBZ_OuNumMatchCandidates && !(diff < diffs[pos])) ++pos;
  if (pos == kBZ_OuNumMatchCandidates) return -1;
  // Shifting from the end drops the last candidate: with diffs 0.1, 0.3 and so on, a new 0.2 lands
  // at position 1.
  for (SInt32 i = kBZ_OuNumMatchCandidates - 1; i > pos; --i) {
    diffs[i] = diffs[i - 1];
    candidates[i] = candidates[i - 1];
  }
  diffs[pos] = diff;
  candidates[pos] = speck;
  return pos;
}

void BZ_OuGetSpeckListIndexBounds(BZ_OuSpeckLE *const *speckLists, SInt32 numInBuffers, SInt32 *minSpeckListIndex,
                                  SInt32 *maxSpeckListIndex) {
  // A missing list array gives the empty range [0, 0).
  const SInt32 n = speckLists != nullptr ? std::max(numInBuffers, SInt32(0)) : 0;
  SInt32 lo = 0, hi = n;
  // Slots are paired from both ends inward, so the middle slot of an odd count is never checked: n
  // = 9 pairs 0 with 8 down to 3 with 5.
  for (SInt32 i = 0; i < n / 2; ++i) {
    const SInt32 j = n - 1 - i;
    if (speckLists[j] == nullptr) hi = j;
    if (speckLists[i] == nullptr) lo = i + 1;
  }
  if (minSpeckListIndex != nullptr) *minSpeckListIndex = lo;
  if (maxSpeckListIndex != nullptr) *maxSpeckListIndex = hi;
}

Boolean BZ_OuInvalidPrevSpeckBoundsInList(const BZ_OuSpeckLE *speckList) {
  for (const BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next) {
    const BZ_OuSpeck *prev = e->speck.prevSpeck;
    // Zero or negative area counts; the search stops at the first such speck.
    if (prev != nullptr && GL_GetRectArea(&prev->rgn.bounds) <= 0) return true;
  }
  return false;
}
