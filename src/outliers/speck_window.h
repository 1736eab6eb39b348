// What the speck judgements over the outlier window share (the moving objects and the judgement under grain,
// for them only): the window as they read it, the speck judged and the pixels of the others, the picture's
// motion around a place, and what a pixel of the centre departs by from a neighbouring frame.
#pragma once

#include "outliers/outlier_params.h"
#include "outliers/speck_properties.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

struct BZ_MvRowRunner;

namespace speck_window {

struct Shift {
  SInt32 h = 0, v = 0;
};

// Pixel bounds, inclusive.
struct Box {
  SInt32 top = 0, left = 0, bottom = -1, right = -1;
  Box Moved(SInt32 h, SInt32 v) const { return Box{top + v, left + h, bottom + v, right + h}; }
};

// What the chain test reads of the window.
struct WindowView {
  const BZ_OuParams *p;
  UInt8 *const *inBuffers;
  void *const *mv;
  SInt32 min, max;  // the usable slots
  Rect picture;
  const UInt8 *centre;
  const BZ_OuSpeck *speck;
  std::vector<SInt32> speckPixels;  // sorted
  std::vector<SInt32> otherSpecks;  // the pixels of every speck of the list, sorted
  SInt32 grain = 0;                  // GrainLevels against the frames next to the centre, the larger; 0: unknown
  // FrameShift into the frames before and after the centre, once KnowFrameShifts found them: every speck of
  // a window reads the same two, and each is a median over the whole frame's vectors.
  bool frameShiftsKnown = false;
  Shift frameShifts[2];
  // Spreads the passes over the whole window (GrainLevels) over the stage's workers; NULL: all here. Never
  // set on the copies a band of specks works with.
  const BZ_MvRowRunner *runner = nullptr;
};

// Grain this heavy (the departure 95 % of a frame's pixels stay within, against a neighbouring frame:
// GrainLevels) makes lone first-degree pixels by the score, throws the rings of real dust out of their band,
// and makes parts of every frame stand out from the next as a small object would.
constexpr SInt32 kHeavyGrainLevels = 18;

inline bool HeavyGrain(const WindowView &w) { return w.grain >= kHeavyGrainLevels; }

inline bool InPicture(const Rect &picture, SInt32 h, SInt32 v) {
  return h >= picture.left && h < picture.right && v >= picture.top && v < picture.bottom;
}

inline SInt32 Luma(const UInt8 *frame, SInt32 width, SInt32 h, SInt32 v) {
  return frame[2 * (size_t(v) * size_t(width) + size_t(h)) + 1];
}

// Marks one speck as part of a chain: it stays in the cleaned frame.
inline void KeepInChain(BZ_OuSpeck *speck, bool clearInitial) {
  speck->inChain = true;
  speck->remove = false;
  if (clearInitial) speck->initiallyRemoved = false;
}

// The median of the displacements (dh[i], dv[i]) each way, to the nearest pixel; the vectors are reordered.
template <typename T>
Shift MedianShift(std::vector<T> *dh, std::vector<T> *dv) {
  const auto middle = long(dh->size() / 2);
  std::nth_element(dh->begin(), dh->begin() + middle, dh->end());
  std::nth_element(dv->begin(), dv->begin() + middle, dv->end());
  return Shift{SInt32(std::lround((*dh)[size_t(middle)])), SInt32(std::lround((*dv)[size_t(middle)]))};
}

// k of a window of 4k + 1 slots, or 0 when the window is not one.
SInt32 WindowK(const BZ_OuParams *ouParams);
// Whether pixel (h, v) belongs to the speck judged.
bool InSpeck(const WindowView &w, SInt32 h, SInt32 v);
// Whether the window holds a frame in slot.
bool Usable(const WindowView &w, SInt32 slot);
// The least a speck's content stands out by, per pixel, where a neighbouring frame is said to show it.
SInt32 MinStandOutLevels(const WindowView &w);
// Fills w->otherSpecks with the pixels of every speck of the list, sorted.
void GatherSpeckPixels(WindowView *w, const BZ_OuSpeckLE *speckList);
// Makes speck the one judged: w->speck, and its pixels sorted.
void JudgeSpeck(WindowView *w, const BZ_OuSpeck &speck);
// The picture's motion from the centre into slot around box, checked on the band around it; false when the
// frame shows other content around box.
bool LocalShift(const WindowView &w, const Box &box, SInt32 slot, const std::vector<Shift> &guesses, Shift *shift);
// Luma read between pixels (bilinear); the caller keeps (h, v) and (h + 1, v + 1) in the picture.
double LumaBetween(const UInt8 *frame, SInt32 width, double h, double v);
// What luma y departs by from the range of frame's 3x3 lumas around (h, v): 0 within it.
SInt32 LumaRangeDeparture(const UInt8 *frame, SInt32 width, SInt32 h, SInt32 v, SInt32 y);
// How far pixel q of the centre lies outside what the 3x3 pixels around its chain's place in slot show.
SInt32 Departure(const WindowView &w, const Rect &inner, SInt32 slot, SInt32 q);
// What the frame in slot shows at centre pixel q's place along its chain (its luma in *luma), and by how much
// that departs from the frames either side of slot at their places on the chain: the lesser of the two
// departures, or -1 where the chain or the window does not reach both.
SInt32 DepartureFromBeside(const WindowView &w, SInt32 q, SInt32 slot, SInt32 *luma);
// What the frame in slot shows at centre pixel q's place along its chain less what the frames either side of
// slot show at theirs (those the window holds), where the differences have one sign: the lesser of them by
// size, with its sign; 0 where they disagree, where neither frame beside is held or a place leaves the picture.
// Plain differences, not the 3x3 range: a thin bright line over busy texture lies within that range.
SInt32 StepFromBeside(const WindowView &w, SInt32 q, SInt32 slot);
// StepFromBeside with the places taken by the frame's own motion (FrameShift, a step a frame) instead of q's
// chain: where content that moves on its own (rain over a plain ground) carries the chain with it, the chain
// compares it with itself, and the frame's motion compares it with the ground it crosses.
SInt32 StepFromBesideByFrame(const WindowView &w, SInt32 q, SInt32 slot);
// The places whose 3x3 pixels and the chroma beside them lie in the picture.
Rect InnerPlaces(const WindowView &w);
// The picture's motion from the centre into slot (the frame before or after it) over the whole frame: the
// median of the pair's vectors, {0, 0} without them (w's own copy once KnowFrameShifts found it).
Shift FrameShift(const WindowView &w, SInt32 slot);
// Finds FrameShift for both frames beside the centre once, for every speck of the window to read.
void KnowFrameShifts(WindowView *w);
// What the picture departs by from slot without anything moving on its own (its rows through w.runner).
SInt32 GrainLevels(const WindowView &w, SInt32 slot);
// GrainLevels of numSlots slots (at most kBZ_OuNumWindowSlots) into levels, in one pass over the picture.
void GrainLevelsOf(const WindowView &w, const SInt32 *slots, SInt32 numSlots, SInt32 *levels);
// GrainLevelsOf, each slot found once for the window: known (kBZ_OuNumWindowSlots entries, 0 for a slot not
// yet found) is read and filled in, so that the judgements of one window share the passes; NULL keeps none.
void KnownGrainLevels(const WindowView &w, const SInt32 *slots, SInt32 numSlots, SInt32 *known, SInt32 *levels);
// The centre's window as the speck judgements read it, its usable slots found: paramErr where the settings
// make no window; noErr and no centre where the centre frame is missing (nothing to judge).
OSStatus OpenWindow(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                    void *const *mv, WindowView *w);

}  // namespace speck_window
