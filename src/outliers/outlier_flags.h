// The outlier flags of a row of the centre frame against the luminance range the other frames of the window
// give each pixel: the detector's per-pixel pass, which it runs over the whole picture once for each outlier
// distance it tries. Scalar versions, SSE versions (_sse.cpp) and an AVX2 tier (_avx2.cpp), the same flags bit
// for bit, chosen by the dispatchers. Plain functions; any thread.
#pragma once

#include "platform/core/mac_types.h"

// A pixel is quiet where the other frames' range (smallest to largest) is narrower than this tolerance and
// holds the pixel within it; the tolerance grows with the outlier distance minDiff.
static inline SInt32 BZ_OuQuietTolerance(SInt32 minDiff) {
  const SInt32 d = minDiff < 0 ? 0 : minDiff > 1000 ? 1000 : minDiff;
  return d / 2 > 20 ? d / 2 : 20;
}
static inline bool BZ_OuIsQuiet(SInt32 c, SInt32 smallest, SInt32 largest, SInt32 t) {
  return largest - smallest < t && c >= largest - t && c <= smallest + t;
}

// One row of flags: the centre frame's row (centreRow, '2vuy' from the row's first picture pixel) against
// the luminance range of the same row of numNeighbours neighbouring frames (numNeighbours 0: the range is
// empty, smallest 255 and largest 0), cols pixels, minDiff d >= 0; each flag or'ed with cut into out; the
// row's count of first-degree outliers. The scalar version, the SSE one (sixteen pixels at a time, the same
// flags bit for bit) and the choice between them by hasSSE3.
SInt32 BZ_OuFlagOutlierRow(const UInt8 *const *neighbourRows, SInt32 numNeighbours, const UInt8 *centreRow,
                          SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out);
SInt32 BZ_OuFlagOutlierRowAcc(const UInt8 *const *neighbourRows, SInt32 numNeighbours, const UInt8 *centreRow,
                             SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out);
SInt32 BZ_OuFlagOutlierRowUni(Boolean hasSSE3, const UInt8 *const *neighbourRows, SInt32 numNeighbours,
                             const UInt8 *centreRow, SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 *out);
// The same flags from ranges already folded: the centre row against lowest[x] and highest[x], the smallest
// and largest neighbouring luminance of each pixel. The bits of keep that out[x] held before stay set (the
// marks a pixel keeps from pass to pass); with keep 0 out is only written. Scalar, SSE, the AVX2 tier and the
// choice by hasSSE3 (the AVX2 tier where the tier record allows it).
SInt32 BZ_OuFlagRangeRow(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                         SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out);
SInt32 BZ_OuFlagRangeRowAcc(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                           SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out);
SInt32 BZ_OuFlagRangeRowAvx2(const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest, SInt32 cols,
                            SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out);
SInt32 BZ_OuFlagRangeRowUni(Boolean hasSSE3, const UInt8 *centreRow, const UInt8 *lowest, const UInt8 *highest,
                            SInt32 cols, SInt32 minDiff, UInt16 cut, UInt16 keep, UInt16 *out);

// The marks of a row whose window reaches both ways, from the slots each pixel's chain spans (minIndex[x] to
// maxIndex[x] - 1, both within the window of 4k + 1 slots): a pixel whose chain spans 2k + 1 slots is
// followed, out[x] = aligned, or'ed with cutFlag unless the chain covers slots k to 3k, and an empty range it
// met (lowest[x] > highest[x]) becomes the whole one; every other pixel's out[x] is 0, left for the caller to
// judge at its own place. Returns how many were left. Scalar, SSE and the choice by hasSSE3.
SInt32 BZ_OuMarkWholeChainsRow(const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k, SInt32 cols,
                               UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest, UInt16 *out);
SInt32 BZ_OuMarkWholeChainsRowAcc(const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k, SInt32 cols,
                                  UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest, UInt16 *out);
SInt32 BZ_OuMarkWholeChainsRowUni(Boolean hasSSE3, const UInt8 *minIndex, const UInt8 *maxIndex, SInt32 k,
                                  SInt32 cols, UInt16 aligned, UInt16 cutFlag, UInt8 *lowest, UInt8 *highest,
                                  UInt16 *out);
