// Replacing the pixels of specks in a padded '2vuy' frame: spatially from the ring around the speck in the
// same frame, or temporally from the previous and next frames of the window (4 x numConstPix + 1 slots,
// the frame itself in slot 2 x numConstPix). Plain functions; any thread.
#pragma once

#include "outliers/outlier_params.h"
#include "outliers/speck_properties.h"

struct BZ_MvRowRunner;

// Replaces every speck of the list marked remove in outBuffer (spatially from the centre frame when
// interpolateSpatially is set, else temporally). With a runner the specks are filled in bands over its
// threads, the bytes the same as in list order on one thread (NULL: all here, in list order).
void BZ_OuReplaceSpeckPixels(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                             UInt8 *outBuffer, const UInt16 *data, void *const *mv, BZ_OuSpeckLE *speckList,
                             const BZ_MvRowRunner *runner = nullptr);
// Fills the speck's pixels in outBuffer from its ring in inBuffer, weighted by distance; a pixel whose ring
// holds no pixel of its own chroma kind keeps inBuffer's chroma.
void BZ_OuInterpolateSpeckSpatially(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt8 *inBuffer,
                                    UInt8 *outBuffer);
// Fills the speck's pixels, and the holes of its region smaller than it (dust is solid: a pixel inside it
// that a neighbouring frame happened to explain is dust too), in outBuffer from the previous and next
// frames that lie on the centre's side of any scene change (their average when both do), each taken from
// where the speck's content went in that frame: the displacement (within 16 pixels) at which the speck's
// surroundings (its bounds grown by 6 pixels, without the pixels of any speck) match best, among no motion,
// the vectors of mv around the speck and the places its chained pixels (kBZ_OuInMvChainFlag in data) lead
// to (BZ_GetAlignedPixelIndexes), refined by a pixel either way and, where the surroundings' gradient tells
// that the content lies between pixels, by that part of a pixel (the pixels around it interpolated); chroma
// of each pixel's own kind. A neighbour whose best match leaves a mean squared luma difference above 900
// shows other content there and is not used. A speck underHeavyGrain takes each neighbour's pixel smoothed
// over its 3x3 places weighted 1 2 1 each way, so that the fill does not carry that frame's grain. Where the
// detector cut the speck short of the dust (under heavy grain, which hides a soft rim, and beside moving
// content, where a neighbour used matches the surroundings poorly), the fill takes in the rim beside it that
// departs from the fill in the speck's direction by more than the grain measured around it (and, beside
// moving content, by more than half the faintest dust's contrast, yet less than the speck's core). With
// neither neighbour usable the speck is filled spatially from its ring in the centre frame (a pixel whose
// ring has no weight keeps its value). data and mv may be NULL.
void BZ_OuInterpolateSpeckTemporally(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff,
                                     UInt8 *const *inBuffers, UInt8 *outBuffer, const UInt16 *data,
                                     void *const *mv, const BZ_OuSpeck *speck);
