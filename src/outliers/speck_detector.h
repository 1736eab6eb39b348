// The automatic speck detector: finds the dust and dirt of the centre frame of the outlier window (slot
// 2 x numConstPix) without user edits. Pixels outside the luminance range of the other usable frames are
// flagged, specks are grown from them, each speck's band in the neighbouring frames is recorded, and a speck
// whose second and third edge rings look like the picture around a dust spot is marked for removal.
//
// Threads: plain functions over the caller's flag plane and pixel list; a worker calls them with its own.
// The settings are only read: the detector raises the outlier distance in its own copy.
#pragma once

#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_flags.h"
#include "outliers/outlier_params.h"
#include "outliers/speck_properties.h"
#include "platform/core/mac_types.h"

// Flag bits the detector adds to those of the regions (regions.h).
enum : UInt16 {
  kBZ_OuRingTemp = 0x0200,       // second or third edge ring, while the edge is judged
  kBZ_OuQuiet = 0x1000,          // the other frames agree closely with each other and with this one
  kBZ_OuMotionAligned = 0x2000,  // the neighbouring frames are read along the motion vectors
  kBZ_OuWindowCut = 0x4000,      // the usable slots do not cover slots k to 3k
};

enum : SInt32 {
  // Specks the detector finds are numbered from here in scan order; the user's own specks count from 0, so
  // edits stored before automatic detection existed keep their meaning.
  kBZ_OuFirstAutoSpeckNum = 1000000,
  kBZ_OuMaxNumSpecks = 500,  // more specks than this are found again at a larger outlier distance
  kBZ_OuNumRangePlanes = 4,   // the ranges' lowest and highest, and their wider pair where the window is cut
};

// The whole detector: replaces *speckList with the specks of the centre frame (owned: BZ_OuDisposeSpeckList),
// leaving their flags in data (the padded plane, cleared first) and using pixelList (one SInt32 per padded
// pixel) as its queue. Too many outliers raise the distance by 5 and retry, posting event 2020 at most once
// in a preview calculation (ouParams->previewing). A frame without a usable neighbouring frame gets no specks. mv: the window's motion
// vectors (mv[b] those of the pair (slot b, slot b + 1)) or NULL; with them every pixel whose motion chain is
// complete is marked kBZ_OuMotionAligned (as BZ_SetInMvChain marks it) and compared where its content went;
// in a window whose usable slots do not cover k to 3k (kBZ_OuWindowCut: a movie's ends, a cut) so is every
// pixel whose chain takes a step, as far as it goes, and one that its found vector carries out of the picture
// is compared with nothing (never flagged). paramErr for missing arguments, memFullErr.
OSStatus BZ_OuCalcSpeckList(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                            void *const *mv, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList);
// BZ_OuCalcSpeckList with the per-pixel comparison, most of its work, spread over rows by runner (NULL: all
// here); the specks and flags are the same whatever the split. rangePlanes (borrowed, may be NULL): room for
// the ranges the first pass finds, kBZ_OuNumRangePlanes planes of width x height bytes whose content does
// not matter; without it the detection allocates its own for each call.
OSStatus BZ_OuCalcSpeckListInRows(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                  void *const *mv, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList,
                                  const BZ_MvRowRunner *runner, UInt8 *rangePlanes = nullptr);

// Flags every picture pixel of the centre frame against the range of the usable slots [min, max) within
// k to 3k (first and second degree, brighter, quiet, window cut); *numFirstDegreeOutliers their count. A
// pixel at the end of the code range (0 below the range, 255 above it) whose departure that end may have cut
// short is first-degree from half the distance where the range is narrower than the quiet tolerance and an
// 8-neighbour lies at the same end (clipped dust on a dark or a bright place). With
// mv, a pixel marked kBZ_OuMotionAligned is compared over the slots its chain reaches, at the places it leads
// to (BZ_GetAlignedPixelIndexes), and keeps its mark; and a first-degree pixel that one of the chains it
// could follow with a neighbouring cell's motion (BZ_MvGetChainsAround) brings within half the distance of
// that chain's range takes the flag of that chain instead (on the edge of a moving object a cell's vector
// can be the other side's). 5024 when more than 10 % of the buffer's pixels are first-degree outliers;
// memFullErr when the chains cannot be followed for want of memory.
OSStatus BZ_OuFindOutliers(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, SInt32 minInBufferIndex,
                           SInt32 maxInBufferIndex, UInt16 *data, void *const *mv, SInt32 *numFirstDegreeOutliers);
// One row of those flags: BZ_OuFlagOutlierRow and BZ_OuFlagRangeRow (outlier_flags.h).
// The second-degree outliers that have a first-degree 8-neighbour inside the picture.
SInt32 BZ_OuCountSecDegreeOutliers(const BZ_OuParams *ouParams, const UInt16 *data);

// Grows a speck from every first-degree pixel of the picture not yet in one, row by row, appending them to
// *speckList and numbering them from kBZ_OuFirstAutoSpeckNum. memFullErr (the specks made so far are kept).
OSStatus BZ_OuFindSpecks(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList, BZ_OuSpeckLE **speckList);
// BZ_OuFindSpecks with the picture's rows cut into numBands bands grown at once through runner (NULL: all
// here), the specks that cross between bands grown again whole: the same specks, pixels, order and flags for
// any number of bands. maxSpecks >= 0: once more than that many are found the list holds more than that
// many, not which ones (the detector then looks again farther); -1: no limit.
OSStatus BZ_OuFindSpecksInBands(const BZ_OuParams *ouParams, UInt16 *data, SInt32 *pixelList,
                                BZ_OuSpeckLE **speckList, SInt32 maxSpecks, SInt32 numBands,
                                const BZ_MvRowRunner *runner);
// Grows one speck from seedNum and appends it: breadth first over 8-neighbours in the picture with the
// seed's brightness bit; first-degree pixels join, second-degree ones only next to a first-degree pixel.
OSStatus BZ_OuConstructSpeck(const BZ_OuParams *ouParams, UInt16 *data, SInt32 seedNum, SInt32 *pixelList,
                             BZ_OuSpeckLE **speckList);
// Adds to each speck the second-degree 8-neighbours of its pixels that are in no speck yet (0x40).
void BZ_OuAddThirdDegreePixelsToSpecks(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList);
// Each speck's min and max: the luminance range of the usable neighbouring slots over its pixels, read along
// the motion chains of the pixels marked kBZ_OuMotionAligned when mv and data are given. With a runner, the
// specks are spread over its threads (NULL: all here); the results are the same.
void BZ_OuCheckSandwiching(const BZ_OuParams *ouParams, const SInt32 *avPixelDiff, UInt8 *const *inBuffers,
                           const UInt16 *data, void *const *mv, BZ_OuSpeckLE *speckList,
                           const BZ_MvRowRunner *runner = nullptr);
// The properties (BZ_CalcSpeckProperties) of every speck, measured in inBuffer; the runner as above.
void BZ_OuCalcSpecksProperties(const BZ_OuParams *ouParams, const UInt8 *inBuffer, const UInt16 *data,
                               BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner = nullptr);
// Judges every speck's edge in inBuffer: its three rings are found and counted, and it is marked remove when
// at least 90 % of its second and third rings lie in its band or are quiet, else edgeRejected. A speck with
// a pixel index outside the buffer or a leftover ring flag is dropped from the list (and traced).
OSStatus BZ_OuAnalyzeEdge(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                          BZ_OuSpeckLE **speckList, SInt32 *pixelList);
// BZ_OuAnalyzeEdge with the specks spread over numBands bands of picture rows through runner (NULL: all here
// in list order): a speck whose reach (its bounds and 4 pixels around) meets another band's or a speck across
// a seam is judged after the bands, so the rings, verdicts, drops, traces and flags are those of list order.
OSStatus BZ_OuAnalyzeEdgeInBands(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                 BZ_OuSpeckLE **speckList, SInt32 *pixelList, SInt32 numBands,
                                 const BZ_MvRowRunner *runner);
// Whether a speck is shaped as a scratch: a thin upright line (at least kBZ_OuScratchMinRows rows, at most
// kBZ_OuScratchMaxWidth columns and an eighth of its rows), with first-degree pixels for half its rows at
// least (the second-degree ones that grow it to its soft edges aside). Its edge is
// judged by 75 % of its rings in band instead of 90 %: a scratch runs over whatever the picture shows.
enum : SInt32 { kBZ_OuScratchMinRows = 24, kBZ_OuScratchMaxWidth = 5 };
Boolean BZ_OuIsScratchShaped(const BZ_OuSpeck *speck);
// A scratch crosses places where the other frames happen to hold its luminance, and the detector finds it
// in pieces. Each removed scratch-shaped speck takes the rows between it and the nearest removed thin piece
// (at most kBZ_OuScratchMaxWidth columns) below it and above it in the same columns, at most
// kBZ_OuScratchMaxGap rows away: their pixels in no speck, over the columns both share, join its region as
// third-degree pixels (before its rings; flags 0x40 and 0x80). paramErr, memFullErr.
enum : SInt32 { kBZ_OuScratchMaxGap = 24 };
OSStatus BZ_OuJoinScratchPieces(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList);
// The second ring: pixels next to the first ring in no speck and no ring yet, each counted once (0x200).
OSStatus BZ_OuFindEdgeSecondRing(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                 BZ_OuSpeck *speck, SInt32 *pixelList);
// The third ring, next to the second one; outside the band only quiet pixels count.
OSStatus BZ_OuFindEdgeThirdRing(const BZ_OuParams *ouParams, const UInt8 *inBuffer, UInt16 *data,
                                BZ_OuSpeck *speck, SInt32 *pixelList);
// The holes of every speck (RG_FindHolesInRgn).
OSStatus BZ_OuFindHolesInSpecks(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList,
                                SInt32 *pixelList);
// BZ_OuFindHolesInSpecks spread over bands as BZ_OuAnalyzeEdgeInBands is, with the same holes and flags.
OSStatus BZ_OuFindHolesInSpecksInBands(const BZ_OuParams *ouParams, UInt16 *data, BZ_OuSpeckLE *speckList,
                                       SInt32 *pixelList, SInt32 numBands, const BZ_MvRowRunner *runner);

// Clear 0x200 inside bounds.
void BZ_OuClearInSpeckEdgeFlag(SInt32 width, const Rect *bounds, UInt16 *data);
void BZ_OuClearInSpeckTempFlag(SInt32 width, const Rect *bounds, UInt16 *data);
// Clears 0x200 inside bounds grown by 3 pixels on every side, clamped to the buffer.
void BZ_OuClearRingFlag(SInt32 width, SInt32 height, const Rect *bounds, UInt16 *data);
// Sets 0x40 on the speck's third-degree pixels (array entries from its first- and second-degree count up to
// numPixels).
void BZ_OuSetInSpeckEdgeFlag(const BZ_OuSpeck *speck, UInt16 *data);
// Sets 0x200 on the speck's region pixels.
void BZ_OuSetInSpeckTempFlag(const BZ_OuSpeck *speck, UInt16 *data);
// Whether any pixel of the buffer has 0x200.
Boolean BZ_OuAnyTempInSpeck(const BZ_OuParams *ouParams, const UInt16 *data);
// Whether every index of the speck's region and its three rings lies inside the buffer.
Boolean BZ_OuValidatePixels(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck);

// Trace: the speck's number, counts and bounds, then the flag words (or luminances) of its bounds grown by
// 3 and clipped to the picture, a line per row, on standard output.
void BZ_OuPrintSpeck(const BZ_OuParams *ouParams, const BZ_OuSpeck *speck, const UInt16 *data);
void BZ_OuPrintSpeckY(const BZ_OuParams *ouParams, const UInt8 *buffer, const BZ_OuSpeck *speck);
