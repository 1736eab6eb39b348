// The window as the speck judgements read it: the picture's motion around a place, and what the picture
// departs by from a neighbouring frame without anything moving on its own.
#include "outliers/speck_window.h"

#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace speck_window {

namespace {

// The surroundings of a place: a band this wide around its bounds. The picture's motion there is taken from
// the chains of every second pixel of the band's outer edge, and checked on the whole band.
constexpr SInt32 kSurroundMargin = 8;
constexpr SInt32 kRingStep = 2;
// The share of the band's squared differences a match is judged by (the best ones: an object that moves
// leaves and enters the band), and their largest mean at which a frame still shows the same picture there
// (grain stays far below it).
constexpr double kSurroundShare = 0.6;
constexpr SInt64 kMaxSurroundDiff = 400;
// FrameShift counts the vectors per whole pixel within this reach (pixels each way); any vector beyond is
// counted as beyond on its side.
constexpr SInt32 kCountedReach = 512;
constexpr SInt32 kCountedPixels = 2 * kCountedReach + 1;

Rect PictureOf(const BZ_OuParams *p) {
  Rect picture{};
  BZ_OuParamsToPictureInBuffer(p, &picture);
  return picture;
}

// The picture's motion from the centre into slot at the band around box, as the chains of its outer edge go:
// the median of their displacements; no motion when less than a third of them reach the slot (or no vectors).
Shift ChainShift(const WindowView &w, const Box &box, SInt32 slot) {
  if (w.mv == nullptr) return Shift{};
  const SInt32 width = w.p->width;
  const SInt32 top = box.top - kSurroundMargin, left = box.left - kSurroundMargin;
  const SInt32 bottom = box.bottom + kSurroundMargin, right = box.right + kSurroundMargin;
  std::vector<Shift> ring;  // positions
  for (SInt32 h = left; h <= right; h += kRingStep) {
    ring.push_back(Shift{h, top});
    ring.push_back(Shift{h, bottom});
  }
  for (SInt32 v = top + kRingStep; v < bottom; v += kRingStep) {
    ring.push_back(Shift{left, v});
    ring.push_back(Shift{right, v});
  }
  std::vector<SInt32> dh, dv;
  SInt32 numRing = 0;
  for (const Shift &at : ring) {
    const SInt32 h = at.h, v = at.v, q = v * width + h;
    if (!InPicture(w.picture, h, v)) continue;
    ++numRing;
    SInt32 indexes[kBZ_OuNumWindowSlots], lo = 2 * w.p->sett->numConstPix, hi = lo + 1;
    BZ_GetAlignedPixelIndexes(w.p, w.mv, w.min, w.max, &lo, &hi, q, indexes);
    if (slot < lo || slot >= hi) continue;
    dh.push_back(indexes[slot] % width - h);
    dv.push_back(indexes[slot] / width - v);
  }
  if (dh.empty() || 3 * SInt32(dh.size()) < numRing) return Shift{};
  return MedianShift(&dh, &dv);
}

// The band around box (centre frame), less the speck's pixels.
std::vector<SInt32> BandAround(const WindowView &w, const Box &box) {
  std::vector<SInt32> band;
  for (SInt32 v = std::max<SInt32>(w.picture.top, box.top - kSurroundMargin);
       v < std::min<SInt32>(w.picture.bottom, box.bottom + 1 + kSurroundMargin); ++v)
    for (SInt32 h = std::max<SInt32>(w.picture.left, box.left - kSurroundMargin);
         h < std::min<SInt32>(w.picture.right, box.right + 1 + kSurroundMargin); ++h)
      if ((v < box.top || v > box.bottom || h < box.left || h > box.right) && !InSpeck(w, h, v))
        band.push_back(v * w.p->width + h);
  return band;
}

// How well the band matches `frame` shifted by s: the mean of its best kSurroundShare squared luma
// differences; -1 when most of it would leave the picture.
SInt64 BandDiff(const WindowView &w, const std::vector<SInt32> &band, const UInt8 *frame, Shift s,
                std::vector<SInt32> *work) {
  const SInt32 width = w.p->width;
  work->clear();
  for (SInt32 q : band) {
    const SInt32 x = q % width + s.h, y = q / width + s.v;
    if (!InPicture(w.picture, x, y)) continue;
    const SInt32 d = Luma(w.centre, width, q % width, q / width) - Luma(frame, width, x, y);
    work->push_back(d * d);
  }
  if (work->empty() || 2 * work->size() < band.size()) return -1;
  const size_t n = std::max<size_t>(1, size_t(double(work->size()) * kSurroundShare));
  std::nth_element(work->begin(), work->begin() + long(n - 1), work->end());
  SInt64 sum = 0;
  for (size_t i = 0; i < n; ++i) sum += (*work)[i];
  return sum / SInt64(n);
}

}  // namespace

// k of a window of 4k + 1 slots, or 0 when the window is not one.
SInt32 WindowK(const BZ_OuParams *ouParams) {
  if (ouParams == nullptr) return 0;
  const SInt32 n = ouParams->numInBuffers;
  if (n < 5 || n > kBZ_OuNumWindowSlots || (n - 1) % 4 != 0) return 0;
  return (n - 1) / 4;
}

bool InSpeck(const WindowView &w, SInt32 h, SInt32 v) {
  return std::binary_search(w.speckPixels.begin(), w.speckPixels.end(), v * w.p->width + h);
}

// Whether the window holds a frame in slot.
bool Usable(const WindowView &w, SInt32 slot) { return slot >= w.min && slot < w.max && w.inBuffers[slot] != nullptr; }

// The least a speck's content stands out by, per pixel, where a neighbouring frame is said to show it.
SInt32 MinStandOutLevels(const WindowView &w) { return std::max<SInt32>(1, w.p->sett->minDiff / 2); }

// Fills w->otherSpecks with the pixels of every speck of the list, sorted.
void GatherSpeckPixels(WindowView *w, const BZ_OuSpeckLE *speckList) {
  w->otherSpecks.clear();
  for (const BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next)
    if (e->speck.rgn.pixels != nullptr)
      w->otherSpecks.insert(w->otherSpecks.end(), e->speck.rgn.pixels, e->speck.rgn.pixels + e->speck.rgn.numPixels);
  std::sort(w->otherSpecks.begin(), w->otherSpecks.end());
}

// Makes speck the one judged: w->speck, and its pixels sorted.
void JudgeSpeck(WindowView *w, const BZ_OuSpeck &speck) {
  w->speck = &speck;
  w->speckPixels.assign(speck.rgn.pixels, speck.rgn.pixels + speck.rgn.numPixels);
  std::sort(w->speckPixels.begin(), w->speckPixels.end());
}

// The picture's motion from the centre into slot around box, checked on the band around it: the chains'
// motion when the band matches there (where the picture is plain, every motion matches, and the chains' is
// the detector's own); else the best of the other guesses, refined by a pixel either way. False when the
// frame shows other content around box.
bool LocalShift(const WindowView &w, const Box &box, SInt32 slot, const std::vector<Shift> &guesses, Shift *shift) {
  const UInt8 *frame = w.inBuffers[slot];
  const std::vector<SInt32> band = BandAround(w, box);
  if (band.empty()) return false;
  std::vector<SInt32> work;
  const Shift chain = ChainShift(w, box, slot);
  SInt64 best = BandDiff(w, band, frame, chain, &work);
  *shift = chain;
  if (best >= 0 && best <= kMaxSurroundDiff) return true;
  auto consider = [&](Shift s) {
    const SInt64 diff = BandDiff(w, band, frame, s, &work);
    if (diff >= 0 && (best < 0 || diff < best)) {
      best = diff;
      *shift = s;
    }
  };
  for (const Shift &g : guesses) consider(g);
  consider(Shift{});
  const Shift first = *shift;
  for (SInt32 dv = -1; dv <= 1; ++dv)
    for (SInt32 dh = -1; dh <= 1; ++dh)
      if (dh != 0 || dv != 0) consider(Shift{first.h + dh, first.v + dv});
  return best >= 0 && best <= kMaxSurroundDiff;
}

// Luma read between pixels (bilinear); the caller keeps (h, v) and (h + 1, v + 1) in the picture.
double LumaBetween(const UInt8 *frame, SInt32 width, double h, double v) {
  const SInt32 x = SInt32(std::floor(h)), y = SInt32(std::floor(v));
  const double ah = h - x, av = v - y;
  const double top = (1 - ah) * Luma(frame, width, x, y) + ah * Luma(frame, width, x + 1, y);
  const double bottom = (1 - ah) * Luma(frame, width, x, y + 1) + ah * Luma(frame, width, x + 1, y + 1);
  return (1 - av) * top + av * bottom;
}

// How far pixel q of the centre lies outside what the 3x3 pixels around its chain's place in slot show: the
// larger of its luma's distance and twice its chroma's (the same kind of chroma: Cb on even pixels, Cr on
// odd). A chain's place may be a fraction of a pixel off, and grain moves every pixel: the 3x3 range takes up
// both. Chroma tells a grey limb from the green behind it where their luma agrees. `inner`: the places
// whose 3x3 pixels and chroma beside them lie in the picture; a place outside it reads q's own.
// What luma y departs by from the range of frame's 3x3 lumas around (h, v): 0 within it.
SInt32 LumaRangeDeparture(const UInt8 *frame, SInt32 width, SInt32 h, SInt32 v, SInt32 y) {
  SInt32 low = 255, high = 0;
  for (SInt32 dv = -1; dv <= 1; ++dv)
    for (SInt32 dh = -1; dh <= 1; ++dh) {
      low = std::min(low, Luma(frame, width, h + dh, v + dv));
      high = std::max(high, Luma(frame, width, h + dh, v + dv));
    }
  return std::max({low - y, y - high, SInt32(0)});
}

namespace {

// Departure of centre pixel q from slot, its chain's places [lo, hi) in indexes (the walk made once serves
// every slot).
SInt32 DepartureAlong(const WindowView &w, const Rect &inner, SInt32 slot, SInt32 q, SInt32 lo, SInt32 hi,
                      const SInt32 *indexes) {
  const SInt32 width = w.p->width;
  SInt32 at = slot >= lo && slot < hi ? indexes[slot] : q;
  if (!InPicture(inner, at % width, at / width)) at = q;
  const UInt8 *frame = w.inBuffers[slot];
  SInt32 lowC = 255, highC = 0;
  for (SInt32 dy = -1; dy <= 1; ++dy)
    for (SInt32 dx = -2; dx <= 2; ++dx) {
      const SInt32 i = at + dy * width + dx;
      if (((i ^ q) & 1) == 0) {
        lowC = std::min<SInt32>(lowC, frame[2 * i]);
        highC = std::max<SInt32>(highC, frame[2 * i]);
      }
    }
  const SInt32 c8 = w.centre[2 * q];
  return std::max({LumaRangeDeparture(frame, width, at % width, at / width, w.centre[2 * q + 1]), 2 * (lowC - c8),
                   2 * (c8 - highC)});
}

// The walk of centre pixel q through the window: [*lo, *hi) and its places in indexes.
void WalkOf(const WindowView &w, SInt32 q, SInt32 *lo, SInt32 *hi, SInt32 *indexes) {
  *lo = 2 * w.p->sett->numConstPix;
  *hi = *lo + 1;
  if (w.mv != nullptr) BZ_GetAlignedPixelIndexes(w.p, w.mv, w.min, w.max, lo, hi, q, indexes);
}

}  // namespace

SInt32 Departure(const WindowView &w, const Rect &inner, SInt32 slot, SInt32 q) {
  SInt32 indexes[kBZ_OuNumWindowSlots], lo, hi;
  WalkOf(w, q, &lo, &hi, indexes);
  return DepartureAlong(w, inner, slot, q, lo, hi, indexes);
}

SInt32 DepartureFromBeside(const WindowView &w, SInt32 q, SInt32 slot, SInt32 *luma) {
  for (SInt32 s = slot - 1; s <= slot + 1; ++s)
    if (!Usable(w, s)) return -1;
  SInt32 indexes[kBZ_OuNumWindowSlots], lo, hi;
  WalkOf(w, q, &lo, &hi, indexes);
  const SInt32 width = w.p->width, c = 2 * WindowK(w.p);
  const Rect inner = InnerPlaces(w);
  // Where the chain ends (a figure that moves on its own breaks the vectors), the frame's own motion goes on
  // from the centre, a step a frame.
  SInt32 at[3];
  for (SInt32 s = slot - 1; s <= slot + 1; ++s) {
    SInt32 h, v;
    if (s >= lo && s < hi) {
      h = indexes[s] % width;
      v = indexes[s] / width;
    } else {
      const Shift step = FrameShift(w, s < c ? c - 1 : c + 1);
      h = q % width + std::abs(s - c) * step.h;
      v = q / width + std::abs(s - c) * step.v;
    }
    if (!InPicture(inner, h, v)) return -1;
    at[s - slot + 1] = v * width + h;
  }
  *luma = Luma(w.inBuffers[slot], width, at[1] % width, at[1] / width);
  SInt32 least = 255;
  for (SInt32 i : {0, 2})
    least = std::min(least, LumaRangeDeparture(w.inBuffers[slot - 1 + i], width, at[i] % width, at[i] / width, *luma));
  return least;
}

namespace {

// StepFromBeside, along q's chain where byChain and the chain reaches, else by the frame's motion.
SInt32 StepFromBesideOn(const WindowView &w, SInt32 q, SInt32 slot, bool byChain) {
  if (!Usable(w, slot)) return 0;
  SInt32 indexes[kBZ_OuNumWindowSlots], lo = 0, hi = 0;
  if (byChain) WalkOf(w, q, &lo, &hi, indexes);
  const SInt32 width = w.p->width, c = 2 * WindowK(w.p);
  const Rect inner = InnerPlaces(w);
  // Where the chain ends, the frame's own motion goes on from the centre, a step a frame, as above.
  auto place = [&](SInt32 s) {
    if (s >= lo && s < hi) return indexes[s];
    if (s == c) return q;
    const Shift step = FrameShift(w, s < c ? c - 1 : c + 1);
    return q + std::abs(s - c) * (step.v * width + step.h);
  };
  const SInt32 at = place(slot);
  if (!InPicture(inner, at % width, at / width)) return 0;
  const SInt32 luma = Luma(w.inBuffers[slot], width, at % width, at / width);
  SInt32 step = 0;
  bool any = false;
  for (SInt32 s : {slot - 1, slot + 1}) {
    if (!Usable(w, s)) continue;
    const SInt32 there = place(s);
    if (!InPicture(inner, there % width, there / width)) return 0;
    const SInt32 d = luma - Luma(w.inBuffers[s], width, there % width, there / width);
    if (any && (d > 0) != (step > 0)) return 0;
    step = !any || std::abs(d) < std::abs(step) ? d : step;
    any = true;
  }
  return step;
}

}  // namespace

SInt32 StepFromBeside(const WindowView &w, SInt32 q, SInt32 slot) { return StepFromBesideOn(w, q, slot, true); }

SInt32 StepFromBesideByFrame(const WindowView &w, SInt32 q, SInt32 slot) {
  return StepFromBesideOn(w, q, slot, false);
}

Rect InnerPlaces(const WindowView &w) {
  return Rect{SInt16(w.picture.top + 1), SInt16(w.picture.left + 2), SInt16(w.picture.bottom - 1),
              SInt16(w.picture.right - 2)};
}

// What the picture departs by from slot without anything moving on its own: over a sparse grid of the whole
// picture, the departure that kGrainShare of its pixels stay within (grain, and what the motion leaves), at
// least kRingLevels.
constexpr SInt32 kRingLevels = 12;
constexpr SInt32 kGrainGridStep = 8;
constexpr double kGrainShare = 0.95;

namespace {

// One grid row of GrainLevels after another, each into its own part of the departures: each place's chain
// is walked once for all the slots asked for, the walk being most of a place's cost.
struct GrainGrid {
  const WindowView *w;
  Rect inner;
  const SInt32 *slots;
  SInt32 numSlots, firstV, firstH, numRows, numCols;
  SInt32 *departures;  // slot s's at s x numRows x numCols

  static void Rows(const void *job, SInt32 firstRow, SInt32 endRow) {
    const GrainGrid &g = *static_cast<const GrainGrid *>(job);
    const SInt32 width = g.w->p->width;
    const size_t plane = size_t(g.numRows) * size_t(g.numCols);
    SInt32 indexes[kBZ_OuNumWindowSlots], lo, hi;
    for (SInt32 r = firstRow; r < endRow; ++r) {
      const SInt32 v = g.firstV + r * kGrainGridStep;
      const size_t row = size_t(r) * size_t(g.numCols);
      for (SInt32 c = 0; c < g.numCols; ++c) {
        const SInt32 q = v * width + g.firstH + c * kGrainGridStep;
        WalkOf(*g.w, q, &lo, &hi, indexes);
        for (SInt32 s = 0; s < g.numSlots; ++s)
          g.departures[size_t(s) * plane + row + size_t(c)] =
              DepartureAlong(*g.w, g.inner, g.slots[s], q, lo, hi, indexes);
      }
    }
  }
};

// How many grid places from first lie before end.
SInt32 GridCount(SInt32 first, SInt32 end) { return first < end ? (end - 1 - first) / kGrainGridStep + 1 : 0; }

}  // namespace

void GrainLevelsOf(const WindowView &w, const SInt32 *slots, SInt32 numSlots, SInt32 *levels) {
  if (numSlots <= 0) return;
  const Rect inner = InnerPlaces(w);
  const SInt32 firstV = inner.top + kGrainGridStep / 2, firstH = inner.left + kGrainGridStep / 2;
  const SInt32 numRows = GridCount(firstV, inner.bottom), numCols = GridCount(firstH, inner.right);
  if (numRows <= 0 || numCols <= 0) {
    std::fill(levels, levels + numSlots, kRingLevels);
    return;
  }
  // Row after row, as one pass would take them: the median below sees the same order however the rows ran.
  const size_t plane = size_t(numRows) * size_t(numCols);
  std::vector<SInt32> departures(size_t(numSlots) * plane);
  const GrainGrid grid{&w, inner, slots, numSlots, firstV, firstH, numRows, numCols, departures.data()};
  BZ_MvRunRows(w.runner, numRows, GrainGrid::Rows, &grid);
  for (SInt32 s = 0; s < numSlots; ++s) {
    const auto first = departures.begin() + long(size_t(s) * plane);
    const auto at = first + long(double(plane - 1) * kGrainShare);
    std::nth_element(first, at, first + long(plane));
    levels[s] = std::max(kRingLevels, *at);
  }
}

SInt32 GrainLevels(const WindowView &w, SInt32 slot) {
  SInt32 level = 0;
  GrainLevelsOf(w, &slot, 1, &level);
  return level;
}

void KnownGrainLevels(const WindowView &w, const SInt32 *slots, SInt32 numSlots, SInt32 *known, SInt32 *levels) {
  SInt32 own[kBZ_OuNumWindowSlots] = {};
  if (known == nullptr) known = own;
  SInt32 missing[kBZ_OuNumWindowSlots] = {}, found[kBZ_OuNumWindowSlots] = {}, numMissing = 0;
  for (SInt32 s = 0; s < numSlots; ++s)
    if (known[slots[s]] <= 0 && std::find(missing, missing + numMissing, slots[s]) == missing + numMissing)
      missing[numMissing++] = slots[s];
  GrainLevelsOf(w, missing, numMissing, found);
  for (SInt32 s = 0; s < numMissing; ++s) known[missing[s]] = found[s];
  for (SInt32 s = 0; s < numSlots; ++s) levels[s] = known[slots[s]];
}

// The centre's window as the speck judgements read it, its usable slots found: paramErr where the settings
// make no window; noErr and no centre where the centre frame is missing (nothing to judge).
OSStatus OpenWindow(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                    void *const *mv, WindowView *w) {
  const SInt32 k = WindowK(ouParams);
  if (k == 0 || ouParams->sett == nullptr || inBuffers == nullptr || avPixelDiff == nullptr || ouParams->width <= 0)
    return paramErr;
  const UInt8 *centre = inBuffers[2 * k];
  if (centre == nullptr) return noErr;
  *w = WindowView{ouParams, inBuffers, mv, 0, 0, PictureOf(ouParams), centre, nullptr, {}, {}, 0, false, {}, nullptr};
  BZ_OuGetInBufferIndexBounds(ouParams->sett->maxAvPixelDiff, inBuffers, ouParams->numInBuffers, avPixelDiff, &w->min,
                              &w->max);
  return noErr;
}

// The picture's motion from the centre into slot over the whole frame: the median of the pair's vectors
// (under heavy grain few count as found, but most still point the right way).
Shift FrameShift(const WindowView &w, SInt32 slot) {
  const SInt32 c = 2 * WindowK(w.p);
  if (w.mv == nullptr || (slot != c - 1 && slot != c + 1)) return Shift{};
  if (w.frameShiftsKnown) return w.frameShifts[slot == c - 1 ? 0 : 1];
  // The backward vectors of (previous, centre) lead into the previous frame, the forward ones of (centre,
  // next) into the next.
  const auto *vectors = static_cast<const BZ_OuMotionVec *>(w.mv[slot == c - 1 ? c - 1 : c]);
  const SInt32 entry = slot == c - 1 ? 1 : 0;
  const SInt32 cells = BZ_MvNumVectors(w.p->inWidth, 8) * BZ_MvNumVectors(w.p->inHeight, 8);
  if (vectors == nullptr || cells <= 0) return Shift{};
  // The median rounded to whole pixels, as MedianShift gives it, from a count of the vectors per whole pixel:
  // rounding keeps the order, so the middle vector's rounding is the counts' middle. Sorting the vectors took
  // a serial 4 ms a frame at 1920 x 1080 before any speck could be judged. Only a median beyond the counted
  // reach (or values no count can hold) needs them sorted.
  SInt32 countH[kCountedPixels + 2] = {}, countV[kCountedPixels + 2] = {};
  auto bucket = [](float d) {
    if (!(d > -kCountedReach && d < kCountedReach)) return d < 0 ? 0 : kCountedPixels + 1;
    return SInt32(std::lround(d)) + kCountedReach + 1;
  };
  SInt32 numFound = 0;
  bool unordered = false;  // a NaN, which has no place in the order
  for (SInt32 i = 0; i < cells; ++i) {
    const BZ_OuMotionVec &vec = vectors[2 * i + entry];
    if (!std::isfinite(vec.minDiff)) continue;
    ++countH[bucket(vec.dx)];
    ++countV[bucket(vec.dy)];
    unordered = unordered || std::isnan(vec.dx) || std::isnan(vec.dy);
    ++numFound;
  }
  if (numFound == 0) return Shift{};
  const SInt32 middle = numFound / 2;
  auto middleOf = [middle](const SInt32 *count, SInt32 *pixel) {
    SInt32 below = 0, b = 0;
    while (below + count[b] <= middle) below += count[b++];
    *pixel = b - kCountedReach - 1;
    return b > 0 && b <= kCountedPixels;
  };
  Shift median;
  if (!unordered && middleOf(countH, &median.h) && middleOf(countV, &median.v)) return median;
  std::vector<float> dh, dv;
  dh.reserve(size_t(numFound));
  dv.reserve(size_t(numFound));
  for (SInt32 i = 0; i < cells; ++i) {
    const BZ_OuMotionVec &vec = vectors[2 * i + entry];
    if (!std::isfinite(vec.minDiff)) continue;
    dh.push_back(vec.dx);
    dv.push_back(vec.dy);
  }
  return MedianShift(&dh, &dv);
}

void KnowFrameShifts(WindowView *w) {
  if (w->frameShiftsKnown) return;
  const SInt32 c = 2 * WindowK(w->p);
  w->frameShifts[0] = FrameShift(*w, c - 1);
  w->frameShifts[1] = FrameShift(*w, c + 1);
  w->frameShiftsKnown = true;
}

}  // namespace speck_window
