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
// slots. The specks are judged in bands through runner (NULL: all on this thread), with the same verdicts.
OSStatus BZ_OuKeepMovingObjects(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                void *const *mv, BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner = nullptr);
