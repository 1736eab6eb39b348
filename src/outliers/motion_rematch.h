// The lost vectors of a frame pair after its search: matched again on a patch that a speck cannot sway
// (BZ_MvRematchLostVectors), then given the motion of their surroundings, with the pair's grain taken off
// (BZ_MvReviewPairVectors).
#pragma once

#include "platform/core/mac_types.h"

struct BZ_OuParams;
struct BZ_MvRowRunner;

// How many cells around a lost vector BZ_MvReviewPairVectors looks at in each direction, and the typical
// mean squared difference of a frame pair of clean footage (the median over its vectors).
inline constexpr SInt32 kBZ_MvFillReach = 4;
inline constexpr float kBZ_MvCleanTypicalDiff = 20.0f;
// The most grain can add to a pair's mean squared difference a pixel, luma and chroma of both frames together
// (grain of 15 levels in every component): a pair whose typical difference lies further beyond clean
// footage's shows two different pictures, not grain.
inline constexpr float kBZ_MvMaxGrainDiff = 900.0f;
// Settles one frame pair's vectors after the search. First, when the median of the pair's mean differences
// exceeds kBZ_MvCleanTypicalDiff (grain: every block of the pair differs by it even at its true motion),
// the excess, at most kBZ_MvMaxGrainDiff, is taken off every vector's mean difference (not below 0;
// +infinity stays). Then it gives each
// vector of one frame pair's array that the search did not find (but that is not marked not
// found, +infinity) the motion of its surroundings: the median of the found vectors of the same direction
// within kBZ_MvFillReach cells, when at least six are found and three quarters of them lie within a pixel
// of it; the median of their mean differences, and interpolated set. A speck or a scratch in one frame
// spoils the blocks around it, whose vectors would otherwise break the motion chains through it and have
// it compared, and filled, at the same place on a moving picture. runner, when not NULL, spreads the rows
// (any split gives the same vectors).
void BZ_MvReviewPairVectors(const BZ_OuParams *ouParams, void *pairMv, const BZ_MvRowRunner *runner = nullptr);
// A per-pixel squared difference of this much or more is taken for a speck rather than a mismatch when lost
// vectors are matched again (30 levels of luma: the default outlier distance).
inline constexpr SInt32 kBZ_MvSpeckDiffCap = 900;
// Matches again the vectors of one frame pair (frame, nextFrame; pairMv its array) that the search left not
// found (+infinity, marked not found, stays). A speck or a scratch in one of the two frames spoils every
// block around it at its true motion, so the search loses those vectors, the motion chains through the
// speck break and it is compared, and filled, at its own place on a moving picture. Here each lost vector
// tries the whole offsets its surroundings found (within kBZ_MvFillReach cells; found once the pair's grain is
// taken off, as the review takes it off) and no motion, on the block with 8 pixels around it, each pixel's
// squared difference counting at most kBZ_MvSpeckDiffCap (or 4 x the pair's typical difference, with grain):
// the speck's pixels cost every offset alike and the surroundings decide. The best offset is taken when 60 %
// of the patch's pixels lie under that cap with a mean difference a found vector would have (the pair's grain
// aside), with the part of a pixel of the surroundings that found it (the median of their vectors); its mean
// over them becomes the vector's difference (in the search's terms, grain included), and interpolated is set.
// Vectors that grain alone lost are left to BZ_MvReviewPairVectors, which runs after it and takes the grain
// off. runner, when not NULL, spreads the rows (any split gives the same vectors).
void BZ_MvRematchLostVectors(const BZ_OuParams *ouParams, const UInt8 *frame, const UInt8 *nextFrame,
                             void *pairMv, const BZ_MvRowRunner *runner = nullptr);
