// The outlier flags of a row: scalar versions and the dispatchers.
#include "outliers/outlier_flags.h"

#include "outliers/regions.h"
#include "outliers/speck_detector.h"
#include "platform/core/processor_tier.h"

#include <algorithm>

namespace {

// The low bits 10 are the full weight: a second-degree flag keeps its weight, 0 to 10, in the same
// field.
constexpr UInt16 kFirstDegreeDark = kRG_FirstDegree | 10;  // 26; with kRG_Brighter 2074

// The luminance range of one slot's row folded into lowest and highest ('2vuy': luma at odd bytes).
void FoldRowRange(const UInt8 *__restrict frameRow, UInt8 *__restrict lowest, UInt8 *__restrict highest,
                  SInt32 cols) {
  for (SInt32 x = 0; x < cols; ++x) {
    const UInt8 y = frameRow[2 * x + 1];
    lowest[x] = lowest[x] < y ? lowest[x] : y;
    highest[x] = highest[x] > y ? highest[x] : y;
  }
}

}  // namespace

SInt32 BZ_OuFlagOutlierRow(const UInt8 *const *neighbourRows, SInt32 numNeighbours, const UInt8 *centreRow,
                          SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out) {
  // The row in pieces whose ranges fit on the stack.
  constexpr SInt32 kPiece = 256;
  // Each 256-pixel piece is folded and then flagged before the next one starts, so rows of any
  // width use the same two stack buffers.
  UInt8 lowest[kPiece], highest[kPiece];
  SInt32 numFirst = 0;
  for (SInt32 x0 = 0; x0 < cols; x0 += kPiece) {
    const SInt32 n = std::min(kPiece, cols - x0);
    // These start values let the first neighbour set both bounds. With numNeighbours 0 the range
    // stays empty, so a centre of 100 gets above 100, below 155 and dist 155.
    std::fill_n(lowest, n, UInt8(255));
    std::fill_n(highest, n, UInt8(0));
    // Each pixel takes two bytes of '2vuy', so the piece starting at pixel x0 starts at byte 2 *
    // x0.
    for (SInt32 i = 0; i < numNeighbours; ++i) FoldRowRange(neighbourRows[i] + 2 * x0, lowest, highest, n);
    // keep is 0 here, so out is only written and no earlier bits survive.
    numFirst += BZ_OuFlagRangeRow(centreRow + 2 * x0, lowest, highest, n, minDiff, cut, 0, out + x0);
  }
  return numFirst;
}

SInt32 BZ_OuFlagRangeRow(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                         SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out) {
  // t is the larger of d / 2 and 20: minDiff 60 gives t 30, and minDiff 10 gives t 20.
  const SInt32 d = std::clamp<SInt32>(minDiff, 0, 1000), t = BZ_OuQuietTolerance(minDiff);
  SInt32 numFirst = 0;
  for (SInt32 x = 0; x < cols; ++x) {
    const SInt32 c = centreRow[2 * x + 1], smallest = lowest[x], largest = highest[x];
    // At most one of the two is positive (both are 0 for a centre equal to a flat range): how far the centre
    // lies outside the range, and on which side; the bright test comes first, as for a distance of 0 both hold.
    const SInt32 above = c - largest, below = smallest - c;
    const SInt32 dist = std::max(above, below);
    SInt32 flag = 0;
    // With d 0 every dist > 0 lands here, so the division below never sees d 0. A centre inside
    // its range has a negative dist and gets no degree flag.
    if (dist >= d) {
      flag = kFirstDegreeDark | (above >= d ? kRG_Brighter : 0);
      ++numFirst;
    } else if (dist > 0) {
      // This rounds dist / d to the nearest tenth. For d 20 and dist 7: (70 + 10) / 20 = 4.
      flag = kRG_SecondDegree | (above > 0 ? kRG_Brighter : 0) | (dist * 10 + d / 2) / d;
    }
    // The quiet bit is or'ed on top of any degree flag, so one pixel can carry both.
    if (BZ_OuIsQuiet(c, smallest, largest, t)) flag |= kBZ_OuQuiet;
    // Bits of out[x] outside keep are replaced; bits inside keep are kept.
    out[x] = UInt16(flag | cut | (out[x] & keep));
  }
  return numFirst;
}

SInt32 BZ_OuFlagOutlierRowUni(Boolean hasSSE3, const UInt8 *const *neighbourRows, SInt32 numNeighbours,
                             const UInt8 *centreRow, SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out) {
  if (PL_DispatchSSE(hasSSE3))
    return BZ_OuFlagOutlierRowAcc(neighbourRows, numNeighbours, centreRow, cols, minDiff, cut, out);
  return BZ_OuFlagOutlierRow(neighbourRows, numNeighbours, centreRow, cols, minDiff, cut, out);
}

SInt32 BZ_OuFlagRangeRowUni(Boolean hasSSE3, const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest,
                            SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out) {
  // The switch is on the tier PL_DispatchTier returns. Anything other than the AVX2 or SSE tier
  // falls through to the scalar version.
  switch (PL_DispatchTier(hasSSE3 ? kPL_AVX2Tier : kPL_ScalarTier)) {
    case kPL_AVX2Tier:
      return BZ_OuFlagRangeRowAvx2(centreRow, lowest, highest, cols, minDiff, cut, keep, out);
    case kPL_SSETier:
      return BZ_OuFlagRangeRowAcc(centreRow, lowest, highest, cols, minDiff, cut, keep, out);
    default:
      break;
  }
  return BZ_OuFlagRangeRow(centreRow, lowest, highest, cols, minDiff, cut, keep, out);
}

SInt32 BZ_OuMarkWholeChainsRow(const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k, SInt32 cols,
                               UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest, UInt16 *out) {
  SInt32 numLeft = 0;
  for (SInt32 x = 0; x < cols; ++x) {
    const SInt32 plo = minIndex[x], phi = maxIndex[x];
    // The chain spans slots plo to phi - 1. For k 2, plo 2 and phi 7 give 7 - 1 - 2 = 4 = 2k, so
    // it is followed.
    if (phi - 1 - plo != 2 * k) {
      out[x] = 0;
      ++numLeft;
      continue;
    }
    // An empty range left by the fold becomes the whole range 0 to 255 for a followed pixel.
    if (lowest[x] > highest[x]) {
      lowest[x] = 0;
      highest[x] = 255;
    }
    // With a span of exactly 2k + 1 this test holds only for plo == k. For k 2, plo 2 and phi 7
    // get no cut, while plo 1 and phi 6 get cutFlag.
    out[x] = UInt16(aligned | ((plo <= k && phi > 3 * k) ? 0 : cutFlag));
  }
  return numLeft;
}

SInt32 BZ_OuMarkWholeChainsRowUni(Boolean hasSSE3, const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k,
                                  SInt32 cols, UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest,
                                  UInt16 *out) {
  if (PL_DispatchSSE(hasSSE3))
    return BZ_OuMarkWholeChainsRowAcc(minIndex, maxIndex, k, cols, aligned, cutFlag, lowest, highest, out);
  return BZ_OuMarkWholeChainsRow(minIndex, maxIndex, k, cols, aligned, cutFlag, lowest, highest, out);
}
