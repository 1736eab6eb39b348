// The per-frame kernels of logo removal: one frame of a worker (BZ_RemoveLogo) and the modes it runs,
// diminishing (mode 1) with its edge statistics and edge softening, the un-blending of a transparent logo
// (mode 3), the fade in and out, and the collector's anti-shimmer median. The interpolating removal of modes 2
// and 3 (opaque) is in logo_interpolation.h. All kernels touch the logo rectangle only (BZ_RemoveLogo copies
// the whole frame first). The diminishing of one logo line and the anti-shimmer median have SSE versions
// (Acc, logo_removal_sse.cpp) that give the scalar bytes exactly; their Uni dispatchers take the SSE version
// when gBZ.procInfo.hasSSE3.
//
// Threads: each worker calls the frame kernels on its own output buffer with its own scratch arrays (entry
// subTaskNum); the anti-shimmer runs on the collector only.
#pragma once

#include "methods/logo_params.h"
#include "platform/core/mac_types.h"

// One frame: the input copied to the output (width x height x 2 bytes), the mode's kernel, then the fade.
// Always noErr.
OSStatus BZ_RemoveLogo(BZ_RlParams *rlParams, SInt32 subTaskNum, SInt32 frameNum, const UInt8 *inBuffer,
                       UInt8 *outBuffer);

// Mode 1: every logo pixel pulled into the luma and chroma ranges found just outside the rectangle (per field
// when interlaced), then the edges softened.
void BZ_RlDiminishLogo(const BZ_RlParams *rlParams, SInt32 subTaskNum, const UInt8 *inBuffer, UInt8 *outBuffer);

// The ranges around the logo of one field (0, or 1 when interlaced; lines counted from the logo's top): luma of
// the pixels beside the logo and of the field lines above and below it, chroma sorted by kind. Each range is
// the integer means of the top and bottom quarter of its sorted samples. yValues, cbValues, crValues need
// (logoWidth + logoHeight) x 2 + 4 bytes.
struct BZ_RlEdgeRange {
  SInt32 minY, maxY, minCb, maxCb, minCr, maxCr;
};
void BZ_RlFindLogoEdgeColors(const BZ_RlParams *rlParams, SInt32 field, const UInt8 *frame, UInt8 *yValues,
                             UInt8 *cbValues, UInt8 *crValues, BZ_RlEdgeRange *range);
// Byte comparator: 1 when *a > *b, -1 when *a < *b, else 0. SS_SelectSortArray puts what compares greater
// first, so it sorts bytes in descending order.
int BZ_RlCompareYvalues(const void *a, const void *b);
// The integer means of the top and bottom quarter of n byte samples taken in descending order: *max of ranks
// 0 .. n/4 - 1, *min of ranks 3n/4 .. 3n/4 + n/4 - 1. Fewer than 4 samples give the largest and the smallest,
// none give 255 and 0. Counts the values instead of sorting them; values is left as it is.
void BZ_RlQuarterMeans(const UInt8 *values, SInt32 n, SInt32 *min, SInt32 *max);
// One logo line of numPixels pixels (line at the chroma byte of the first, whose picture column is firstCol)
// pulled into the range in place: luma above maxY becomes maxY and below minY becomes minY; the chroma of
// such a pixel brighter than 40 (and, below the range, brighter than minY / 2) is scaled about 128 by the
// luma's ratio, trunc(float(limit) / float(y) x float(ch - 128)); every chroma is then held to minCb ..
// max(minCb, maxCb) or minCr .. max(minCr, maxCr) by the parity of its column. Range values lie in 0 .. 255.
void BZ_RlDiminishLine(UInt8 *line, SInt32 numPixels, SInt32 firstCol, const BZ_RlEdgeRange *range);
void BZ_RlDiminishLineAcc(UInt8 *line, SInt32 numPixels, SInt32 firstCol, const BZ_RlEdgeRange *range);
void BZ_RlDiminishLineUni(UInt8 *line, SInt32 numPixels, SInt32 firstCol, const BZ_RlEdgeRange *range);
// Averages (truncated) each of the 2 x logoWidth bytes at line with the bytes at neighbour.
void BZ_RlSoftenHorizEdge(UInt8 *line, const UInt8 *neighbour, SInt32 logoWidth);
// Softens the left and right edge of one logo line (line points at the logo's first pixel).
void BZ_RlSoftenVertEdge(UInt8 *line, SInt32 logoWidth);

// Mode 3 transparent: each mask pixel un-blended with its logo colour and t = the settings' transparency (held
// to 0.01 .. 0.99), then held to the border's range of its kind.
void BZ_RlKillTransparentLogo(const BZ_RlParams *rlParams, const UInt8 *inBuffer, UInt8 *outBuffer);
// Minimum and maximum of luma, Cb and Cr over the ring just around the logo of the frame.
void BZ_RlGetBorderMinMax(const BZ_RlParams *rlParams, const UInt8 *frame, BZ_RlEdgeRange *range);

// The fade: share of the removal at that frame (1 without fade), and the blend of the removal's output with
// the input over the logo rectangle (every byte trunc(out x fraction + (1 - fraction) x in)).
float BZ_RlGetFadeFraction(const BZ_RlParams *rlParams, SInt32 frameNum);
void BZ_RlPaintOverLogo(const BZ_RlParams *rlParams, float fraction, const UInt8 *inBuffer, UInt8 *outBuffer);

// Collector, executing: frame n's logo rectangle (out) saved in slot n mod 3 of savedLogos; for n > 1 every
// byte of frame n - 1's rectangle (prev) becomes the median of its own and the saved ones of frames n - 2 and n.
// The SSE version saves and filters each line in one pass.
void BZ_LogoAntiShimmerFilter(UInt8 *prev, SInt32 frameNum, const BZ_RlProcParams *rlProcParams);
void BZ_LogoAntiShimmerFilterAcc(UInt8 *prev, SInt32 frameNum, const BZ_RlProcParams *rlProcParams);
void BZ_LogoAntiShimmerFilterUni(UInt8 *prev, SInt32 frameNum, const BZ_RlProcParams *rlProcParams);
