// Pixels of the centre frame followed through the window along the vectors: aligned pixel indexes, the chains
// around a pixel, the in-chain flag, and the steps (in sixteenths of a pixel) made once per window or pair so
// that many pixels can be followed cheaply.
#pragma once

#include "outliers/outlier_params.h"
#include "platform/core/mac_types.h"

#include <cstddef>

struct BZ_MvRowRunner;

enum : UInt16 {
  kBZ_OuInMvChainFlag = 0x2000,  // flag-plane bit: the pixel's motion chain reaches 2 x numConstPix steps
};

// Chains follow the vectors in sixteenths of a pixel (a place p lies on the pixel BZ_MvPixelOfPlace(p), halves
// rounded up): pans move the picture by parts of a pixel, and a chain rounded to whole pixels at every step
// would stray. A place whose part of a pixel lies within an eighth of a half (6 to 10 sixteenths) is half way
// between two pixels (BZ_MvPlaceIsHalfWay).
inline constexpr SInt32 kBZ_MvPlaceSteps = 16;
static inline SInt32 BZ_MvPixelOfPlace(SInt32 place) { return (place + kBZ_MvPlaceSteps / 2) >> 4; }
static inline bool BZ_MvPlaceIsHalfWay(SInt32 place) {
  const SInt32 part = place & (kBZ_MvPlaceSteps - 1);
  return part >= 6 && part <= 10;
}

// Follows the pixel pixelIndex of the centre frame (slot 2k) through the window: forward step s reads the
// forward vectors of mv[2k + s], backward step s the backward vectors of mv[2k - s - 1]. Each direction ends
// at a vector not found, at a step that would leave the picture or the usable slots [minInBufferIndex,
// maxInBufferIndex), and the two together take at most 2k steps. indexes (4k + 1 entries) receives the
// pixel's index in every slot of [*minIndex, *maxIndex).
void BZ_GetAlignedPixelIndexes(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                               SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                               SInt32 *indexes);
// The same walk's places before they are rounded to pixels: placesH[s] and placesV[s] (padded-frame
// coordinates in sixteenths of a pixel) for every slot s of [*minIndex, *maxIndex).
void BZ_MvGetAlignedPlaces(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                           SInt32 maxInBufferIndex, SInt32 *minIndex, SInt32 *maxIndex, SInt32 pixelIndex,
                           SInt32 *placesH, SInt32 *placesV);
// How far two vectors may differ (per axis, pixels) and still tell of the same motion: jerky motion
// alternates between steps of different size.
inline constexpr float kBZ_MvChainTolerance = 3.0f;

// One of the chains a pixel could follow: its index in the slots [minIndex, maxIndex) (indexes, 4k + 1
// entries, as BZ_GetAlignedPixelIndexes fills them).
struct BZ_MvChain {
  SInt32 minIndex, maxIndex;
  SInt32 indexes[kBZ_OuNumWindowSlots];
};
// The chains the centre frame's pixel pixelIndex would follow if it moved with its own cell or one of its 8
// neighbours (in that order): on the edge of a moving object a cell's vectors are those of one side, or of
// neither, and the pixel may belong to the other. A cell counts when its forward vector (mv[2k]) and its
// backward vector (mv[2k - 1]) tell of the same motion, the chain then taking its first step on each side
// along them; or else for each direction alone whose vector the next pair in that direction (mv[2k + 1],
// mv[2k - 2]) continues where it leads, the other direction then taking no step. Vectors of flat or damaged
// places, where a block can match anywhere, agree with nothing and count not. Cells of the same whole
// vectors give one chain. At most maxCount chains into chains, their count returned.
SInt32 BZ_MvGetChainsAround(const BZ_OuParams *ouParams, void *const *mv, SInt32 minInBufferIndex,
                            SInt32 maxInBufferIndex, SInt32 pixelIndex, BZ_MvChain *chains, SInt32 maxCount);
// Sets kBZ_OuInMvChainFlag in data[pixelIndex] when the pixel's chain takes all 2k steps (it clears nothing).
void BZ_SetPixelInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                          void *const *mv, UInt16 *data, SInt32 pixelIndex);
// BZ_SetPixelInMvChain for every pixel of the padded frame (pixels outside the picture have no chain).
void BZ_SetInMvChain(const BZ_OuParams *ouParams, SInt32 minInBufferIndex, SInt32 maxInBufferIndex,
                     void *const *mv, UInt16 *data);

// A window's vectors as steps in sixteenths of a pixel, made once so that many pixels can be followed cheaply: per finest
// grid cell and slot b < 4k, the step of mv[b] (forward after the centre, backward before it). While a set
// is in use on a thread (BZ_MvUseChainSteps), BZ_GetAlignedPixelIndexes and BZ_SetInMvChain called there with
// the same window (the same ouParams geometry and mv pointers) follow its steps, with the same results; other
// calls read the vectors as ever. The vectors, and the arrays of window pointers passed with them, must not
// change while it is in use.
struct BZ_MvChainSteps {
  void *mv[13];  // the window's arrays it was made from (kBZ_OuNumWindowSlots of them)
  SInt32 numConstPix, inWidth, inHeight;
  Boolean interlaced;
  SInt32 numH, numV;          // the finest grid
  Rect bounds;                 // the picture in the padded frame
  SInt16 *steps;               // the slots' steps made here, numH x numV x (h, v) each; owned (or NULL)
  // The cell under a picture position is cellOfH[h - bounds.left] + cellOfV[v - bounds.top]; one owned
  // allocation holding the two.
  SInt32 *cellOfH, *cellOfV;
  const SInt16 *slotSteps[13];  // slot b's part of steps, NULL where mv[b] is
};
// Makes the steps of the window mv (all NULL, nothing made, for a picture without a vector grid or k out of
// range); memFullErr without memory. Dispose with BZ_MvDisposeChainSteps.
OSStatus BZ_MvMakeChainSteps(const BZ_OuParams *ouParams, void *const *mv, BZ_MvChainSteps *steps);
void BZ_MvDisposeChainSteps(BZ_MvChainSteps *steps);
// One pair's vectors (an array of BZ_MvArraySize bytes) as steps, forward then backward, made once
// per pair for all the windows that read it: BZ_MvPairStepsSize bytes (0 for a picture without a vector grid).
// With a runner, rows of cells in bands over its threads (NULL: all here).
size_t BZ_MvPairStepsSize(SInt32 inWidth, SInt32 inHeight);
void BZ_MvMakePairSteps(const BZ_OuParams *ouParams, const void *pairMv, SInt16 *pairSteps,
                        const BZ_MvRowRunner *runner = nullptr);
// BZ_MvMakeChainSteps with slot b's steps taken from pairSteps[b], made by BZ_MvMakePairSteps from mv[b] and
// left in place while the set is (NULL entries, or pairSteps NULL: made here).
OSStatus BZ_MvMakeChainStepsFromPairs(const BZ_OuParams *ouParams, void *const *mv, const SInt16 *const *pairSteps,
                                      BZ_MvChainSteps *steps);
// Whether steps made from the window mv are in use on this thread.
Boolean BZ_MvChainStepsInUse(const BZ_OuParams *ouParams, void *const *mv);
// Puts steps in use on the calling thread (NULL: none); returns the set in use before, for the caller to
// put back.
const BZ_MvChainSteps *BZ_MvUseChainSteps(const BZ_MvChainSteps *steps);
// The steps in use on this thread for the window mv (made for this ouParams geometry), else NULL: handed to
// BZ_MvGetRowRangesAndNearby, they serve rows followed on other threads too.
const BZ_MvChainSteps *BZ_MvChainStepsOf(const BZ_OuParams *ouParams, void *const *mv);
// The chains of the pixels [firstH, endH) of row v of the centre frame (padded-frame coordinates, width the
// padded width) as BZ_GetAlignedPixelIndexes follows them with these steps, and the luminance they meet, from
// one walk: pixel h's slots [minIndex[i], maxIndex[i]) (i = h - firstH), and the smallest and largest
// luminance byte ('2vuy') of frames[slot] there, over those slots but the centre (2k) and NULL frames, in
// lowest[i] and highest[i] (255 and 0 when none is read). Where the chain's place lies half way between two
// pixels along an axis (BZ_MvPlaceIsHalfWay) both are met, the place's pixel otherwise
// (BZ_MvGetAlignedPlaces); pixels beyond the picture are never. nearLowest and nearHighest: the same, but with
// the 3x3 pixels around each place's pixel met instead where the chain has moved off the pixel's own place,
// for a window that reaches one way only, where no frame on the other side makes up for a vector a fraction of
// a pixel off (a still place is exact). Either pair of ranges NULL: not filled.
// Pixels outside the picture have no chain. Reads only its arguments (and the processor record, for
// BZ_MvWalkRowUni), so rows may be followed on several threads at once.
void BZ_MvGetRowRangesAndNearby(const BZ_MvChainSteps *steps, SInt32 width, SInt32 minInBufferIndex,
                                SInt32 maxInBufferIndex, UInt8 *const *frames, SInt32 v, SInt32 firstH, SInt32 endH,
                                UInt8 *minIndex, UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest,
                                UInt8 *nearHighest);

// One row's chain walks as the row kernels read them: a window's steps (BZ_MvChainSteps) with the usable
// slots' tables in the order of the steps, and each slot's frame. Positions are picture coordinates.
struct BZ_MvRowWalk {
  const SInt32 *cellOfH, *cellOfV;  // the steps' cells of picture columns and rows
  SInt32 numH, numV;                // the finest grid: column x lies in cell column min(max((x - 2) >> 2, 0), numH - 1)
  // Forward step i reads forward[i] and lands in slot centre + i + 1; backward step i reads backward[i] and
  // lands in slot centre - i - 1 (numForward and numBackward of them, up to the first slot not usable).
  const SInt16 *forward[kBZ_OuNumWindowSlots], *backward[kBZ_OuNumWindowSlots];
  SInt32 numForward, numBackward;
  SInt32 centre, numSteps;  // 2k and 2k
  SInt32 pictureWidth, pictureHeight;
  const UInt8 *luma[kBZ_OuNumWindowSlots];  // each slot's luminance byte of picture position (0, 0); NULL: none
  SInt32 rowBytes;                          // of the '2vuy' frames
};
// The walks of the picture pixels [firstX, firstX + count) of picture row y (all inside the picture) and what
// they meet, as BZ_MvGetRowRangesAndNearby gives them (outputs from index 0; either pair of ranges NULL: not
// filled). The scalar version, the AVX2 version (motion_chains_avx2.cpp, eight pixels at a time with gathers;
// it reads up to three bytes past a place's luminance byte, so the frames need two pixels of padding right of
// the picture) and the dispatcher, whose SSE tier is the scalar version: without gathers nothing is gained.
void BZ_MvWalkRow(const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count, UInt8 *minIndex,
                  UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest, UInt8 *nearHighest);
void BZ_MvWalkRowAvx2(const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count, UInt8 *minIndex,
                      UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest, UInt8 *nearHighest);
void BZ_MvWalkRowUni(Boolean hasSSE3, const BZ_MvRowWalk *walk, SInt32 y, SInt32 firstX, SInt32 count,
                     UInt8 *minIndex, UInt8 *maxIndex, UInt8 *lowest, UInt8 *highest, UInt8 *nearLowest,
                     UInt8 *nearHighest);
