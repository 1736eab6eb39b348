// Moving objects: the window job's test of each speck the detector would remove against the neighbouring
// frames.
#pragma once

#include "outliers/speck_properties.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

struct BZ_MvRowRunner;
struct BZ_OuParams;

// The window job's test of each speck against the neighbouring frames. A small object that moves on its own (a
// ball, a bird, a car light) stands out from where the picture's motion carries its place, just as dust does,
// and the detector finds it as a speck. But it is still there, displaced, in the neighbouring frames, where
// dust is not; and content that changes from frame to frame (a limb, a flame, a highlight) departs from its
// neighbours there too, near where it was. Each speck the detector would remove is judged by named rules
// (moving_objects.cpp), the first that holds keeping it as picture; the speck records the rule that decided
// (decidedBy, BZ_OuSpeckRule), and the trace names it:
//   SurroundingsChange     the picture around it is not carried into the frames judged by
//   UnmatchedSurroundings  the frame beside it matches nothing around it
//   PieceOfMovingPicture   joined by its own colour to picture that departs where the rest goes
//   StructureAtEnd, UncoveredAtEnd, PartsMovedAtEnd, SightedAtEnd, CutByEdgeAtEnd
//                          where the window reaches one way only (a shot's first and last frames)
//   FoundBothSides         found displaced in the frames either side, with one motion
//   TextureSpeckSighted    taken on texture (below), then sighted beside it
//   LeavesPicture          found on one side, carried beyond the picture on the other
//   LargeFoundClose        large, found close by with the profile it has here
//   SecondStep             found twice on one side, one step after the other
//   CrossesPictureEdge     shown where the picture carries it on one side, beyond the picture's edge on the
//                          other (credits rolling in)
//   PiecesFoundBothSides   its pieces found either side, each with a motion of its own (raindrops
//                          falling side by side at different speeds, taken as one speck)
//   FoundBeyondCover       next to a shot's end, hidden in the frame beside it (behind something in front)
//                          and found on one track in the two frames beyond
//   SlidesOverItself       either side shows a part of it beyond its own place, with one motion through it
//                          (a glint sliding by less than its size over a glossy surface)
//   ChangesFrameAfterFrame content of its colour near it departs from its own neighbours in a frame beside it
//                          (a leg swinging out from behind a post, found whole nowhere)
// and after them PieceOfObject and JoinedToObject keep the pieces of a speck kept as an object; one joined to
// an object whose steps carry it into neither frame beside is LeftBehindByObject, removed; dust the detector
// took into one speck with a streak it touches (a drop of rain) is split off the streak kept as an object and
// removed, SplitFromStreak. Before all
// this, DustOnTexture takes as dust a speck the detector's edge test kept (its rings vary as texture does)
// where both frames beside it show its surroundings unchanged and most of its own pixels depart from both. A
// speck still removed is NotSeenElsewhere (or DustOnTexture). The thresholds are the named constants of
// moving_objects.cpp beside each rule (kObjectReach, kMaxTurn, kLoneReach, kMaxRingMismatch, kCoverReach ...).

// The test over the window (inBuffers, avPixelDiff and mv as the detector takes them; mv may be NULL, for a
// window without vectors: no motion): every speck of the list marked remove that is kept gets inChain and loses
// remove and initiallyRemoved; every speck judged gets decidedBy. A speck split off a streak is a new element
// of the list (owned by it, after the streak's), the streak's region keeping the rest. paramErr for missing
// arguments or a window that is not 4k + 1 slots; memFullErr when a split-off speck cannot be made (those made
// before it stay). The specks are judged in bands through runner (NULL: all on this thread), with the
// same verdicts. grainLevels (may be NULL): the window's grain levels by slot as BZ_OuJudgeSpecksUnderGrain
// left them, 0 where not yet found; read and filled in.
OSStatus BZ_OuKeepMovingObjects(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                void *const *mv, BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner = nullptr,
                                SInt32 *grainLevels = nullptr);
