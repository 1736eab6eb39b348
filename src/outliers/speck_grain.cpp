// Specks under heavy grain: judged again by what grain does to a speck's pixels and its rings, and found
// with their surroundings in a neighbouring frame where the vectors lost fine picture.
#include "outliers/speck_grain.h"

#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

using speck_window::Box;
using speck_window::FrameShift;
using speck_window::GatherSpeckPixels;
using speck_window::GrainLevels;
using speck_window::HeavyGrain;
using speck_window::InPicture;
using speck_window::InSpeck;
using speck_window::JudgeSpeck;
using speck_window::LocalShift;
using speck_window::Luma;
using speck_window::LumaBetween;
using speck_window::MedianShift;
using speck_window::OpenWindow;
using speck_window::Shift;
using speck_window::Usable;
using speck_window::WindowK;
using speck_window::WindowView;

namespace {

// Under heavy grain a speck needs this many first-degree pixels (two more where its window is cut: fewer
// frames are compared there), and one with at least kGrainyDustPixels of them passes its edge judgement
// from kGrainyEdgeScore.
constexpr SInt32 kGrainyMinFirstDegree = 3;
constexpr SInt32 kGrainyCutExtraPixels = 2;
constexpr SInt32 kGrainyDustPixels = 3;
constexpr float kGrainyEdgeScore = 0.65f;
// A speck the edge test kept under heavy grain with at least this many first-degree pixels is dust whatever its
// rings say: grain makes a few such pixels in one place, and picture the edge test keeps there (fine structure
// whose vectors grain lost, a shot's ends) had up to about half this many on the grain bench's clips. Such a
// speck is still looked for with its surroundings in the frames beside it (GrainPictureFound) and judged as a
// moving object after.
constexpr SInt32 kGrainyLargeFirstDegree = 32;

// Under heavy grain the vectors are lost on plain picture, and fine structure there (a thin fibre, a drop of
// water) is not carried by the chains: its speck stands out from where they lead. The speck with its
// surroundings is looked for in a neighbouring frame instead, by parts of a pixel around where the band moved;
// picture matches there, its pixels departing no more than the surroundings' grain explains, while dust
// departs by its contrast. kGrainMatchMargin: the surroundings taken with the speck; kGrainMatchReach: how far
// (pixels, by halves) the match may stray from the band's motion.
constexpr SInt32 kGrainMatchMargin = 3;
constexpr double kGrainMatchReach = 1.5;

struct GrainMatch {
  bool found = false;
  double speckMean = 0;    // the speck's pixels' mean signed difference, centre less frame
  double surroundRms = 0;  // the surroundings' root mean squared difference
};

// The speck with its surroundings matched in slot by parts of a pixel around the band's motion and the frame's.
GrainMatch MatchUnderGrain(const WindowView &w, SInt32 slot, Shift frameShift) {
  GrainMatch m;
  const UInt8 *frame = w.inBuffers[slot];
  if (frame == nullptr) return m;
  const Rect &b = w.speck->rgn.bounds;
  const Box box{b.top, b.left, b.bottom - 1, b.right - 1};
  Shift local;
  LocalShift(w, box, slot, {frameShift}, &local);
  const SInt32 width = w.p->width;
  std::vector<SInt32> patch;
  std::vector<bool> inSpeck;
  for (SInt32 v = box.top - kGrainMatchMargin; v <= box.bottom + kGrainMatchMargin; ++v)
    for (SInt32 h = box.left - kGrainMatchMargin; h <= box.right + kGrainMatchMargin; ++h) {
      if (!InPicture(w.picture, h, v)) continue;
      const bool own = InSpeck(w, h, v);
      // Other specks say nothing of the picture.
      if (!own && std::binary_search(w.otherSpecks.begin(), w.otherSpecks.end(), v * width + h)) continue;
      patch.push_back(v * width + h);
      inSpeck.push_back(own);
    }
  // The difference of patch pixel i at (fh, fv); false where that place leaves the picture.
  auto difference = [&](size_t i, double fh, double fv, double *d) {
    const double h = patch[i] % width + fh, v = patch[i] / width + fv;
    const SInt32 x = SInt32(std::floor(h)), y = SInt32(std::floor(v));
    if (!InPicture(w.picture, x, y) || !InPicture(w.picture, x + 1, y + 1)) return false;
    *d = Luma(w.centre, width, patch[i] % width, patch[i] / width) - LumaBetween(frame, width, h, v);
    return true;
  };
  double best = -1, bestH = 0, bestV = 0;
  for (const Shift base : {local, frameShift})
    for (double fv = -kGrainMatchReach; fv <= kGrainMatchReach; fv += 0.5)
      for (double fh = -kGrainMatchReach; fh <= kGrainMatchReach; fh += 0.5) {
        double sum = 0, d = 0;
        size_t count = 0;
        for (size_t i = 0; i < patch.size(); ++i)
          if (difference(i, base.h + fh, base.v + fv, &d)) {
            sum += d * d;
            ++count;
          }
        if (2 * count <= patch.size()) continue;
        if (best < 0 || sum / double(count) < best) {
          best = sum / double(count);
          bestH = base.h + fh;
          bestV = base.v + fv;
        }
      }
  if (best < 0) return m;
  double speckSum = 0, surroundSq = 0, d = 0;
  SInt32 numSpeck = 0, numSurround = 0;
  for (size_t i = 0; i < patch.size(); ++i) {
    if (!difference(i, bestH, bestV, &d)) continue;
    if (inSpeck[i]) {
      speckSum += d;
      ++numSpeck;
    } else {
      surroundSq += d * d;
      ++numSurround;
    }
  }
  if (numSpeck == 0 || numSurround == 0) return m;
  m.found = true;
  m.speckMean = speckSum / numSpeck;
  m.surroundRms = std::sqrt(surroundSq / numSurround);
  return m;
}

// The first-degree pixels a speck needs under heavy grain to be told from it: where the window is cut (a shot's
// ends, picture coming into view) fewer frames are compared, and grain passes the test twice as easily.
SInt32 GrainyMinFirstDegree(const BZ_OuSpeck &speck) {
  return speck.partiallySandwiched ? kGrainyMinFirstDegree + kGrainyCutExtraPixels : kGrainyMinFirstDegree;
}

// A speck to be removed with fewer first-degree pixels than GrainyMinFirstDegree is grain, and kept.
bool GrainTooFewPixels(const BZ_OuSpeck &speck) {
  return speck.remove && speck.rgn.numFirstDegreePixels < GrainyMinFirstDegree(speck);
}

// A speck the edge test kept, with enough first-degree pixels, is dust when kGrainyEdgeScore of its rings lie
// in its band or are quiet: grain throws ring pixels of real dust out of the band.
bool GrainyDustRings(const BZ_OuSpeck &speck) {
  const SInt32 rings = speck.rgn.edgeSize2 + speck.rgn.edgeSize3;
  const float score = rings > 0 ? (speck.numEdgeInBand + float(speck.numEdgeConstNotInBand)) / float(rings) : 0;
  return speck.edgeRejected && !speck.inChain &&
         speck.rgn.numFirstDegreePixels >= std::max(GrainyMinFirstDegree(speck), kGrainyDustPixels) &&
         score >= kGrainyEdgeScore;
}

// A speck the edge test kept, with kGrainyLargeFirstDegree first-degree pixels or more, is dust.
bool GrainyLargeSpeck(const BZ_OuSpeck &speck) {
  return speck.edgeRejected && !speck.inChain && !speck.remove &&
         speck.rgn.numFirstDegreePixels >= kGrainyLargeFirstDegree;
}

// Keeps the specks to be removed that MatchUnderGrain finds in a neighbouring frame, their pixels departing
// there by no more than the surroundings' grain (root mean square); gives how many.
constexpr char kRoutine[] = "BZ_OuJudgeSpecksUnderGrain";

// Whether MatchUnderGrain finds the speck (w's) with its surroundings in one of slots.
bool FoundUnderGrain(const WindowView &w, const std::vector<SInt32> &slots, const std::vector<Shift> &frameShifts) {
  for (size_t i = 0; i < slots.size(); ++i) {
    const GrainMatch m = MatchUnderGrain(w, slots[i], frameShifts[i]);
    if (m.found && std::fabs(m.speckMean) <= m.surroundRms) return true;
  }
  return false;
}

// Each speck is matched on its own (the window, and the pixels of every speck whatever its verdict): the specks
// are matched in bands through the window's runner, each band taking the next speck left, on its own copy of
// the window, and the verdicts applied after, in list order. Under heavy grain a frame holds hundreds of specks.
long KeepPictureFoundUnderGrain(WindowView *w, BZ_OuSpeckLE *speckList) {
  const SInt32 c = 2 * WindowK(w->p);
  GatherSpeckPixels(w, speckList);
  struct Job {
    const WindowView *w;
    std::vector<SInt32> slots;
    std::vector<Shift> frameShifts;
    std::vector<BZ_OuSpeck *> tried;
    mutable std::vector<UInt8> found;  // by the index of tried, each written by the band that took it
    mutable std::atomic<size_t> next{0};
  } job;
  job.w = w;
  for (SInt32 slot : {c - 1, c + 1})
    if (Usable(*w, slot)) {
      job.slots.push_back(slot);
      job.frameShifts.push_back(FrameShift(*w, slot));
    }
  for (BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next) {
    BZ_OuSpeck &speck = e->speck;
    if (!speck.remove || speck.createdByUser || speck.rgn.pixels == nullptr || speck.rgn.numPixels <= 0) continue;
    job.tried.push_back(&speck);
  }
  job.found.assign(job.tried.size(), 0);
  BZ_MvRunRows(w->runner, SInt32(job.tried.size()), [](const void *j, SInt32, SInt32) {
    const Job &job = *static_cast<const Job *>(j);
    WindowView view = *job.w;
    view.runner = nullptr;
    for (size_t i = job.next++; i < job.tried.size(); i = job.next++) {
      JudgeSpeck(&view, *job.tried[i]);
      job.found[i] = FoundUnderGrain(view, job.slots, job.frameShifts) ? 1 : 0;
    }
  }, &job);
  long numKept = 0;
  for (size_t i = 0; i < job.tried.size(); ++i) {
    if (!job.found[i]) continue;
    BZ_OuSpeck &speck = *job.tried[i];
    speck.remove = speck.initiallyRemoved = false;
    speck.edgeRejected = true;
    BZ_OuNoteSpeckRule(kRoutine, &speck, kBZ_OuRuleGrainPictureFound);
    ++numKept;
  }
  w->speck = nullptr;
  return numKept;
}

}  // namespace

OSStatus BZ_OuJudgeSpecksUnderGrain(const BZ_OuParams *ouParams, UInt8 *const *inBuffers, const SInt32 *avPixelDiff,
                                    void *const *mv, BZ_OuSpeckLE *speckList, const BZ_MvRowRunner *runner,
                                    SInt32 *grainLevels) {
  WindowView w{};
  const OSStatus err = OpenWindow(ouParams, inBuffers, avPixelDiff, mv, &w);
  if (err != noErr || w.centre == nullptr || speckList == nullptr) return err;
  w.runner = runner;
  const SInt32 c = 2 * WindowK(ouParams);
  // The grain of the frames next to the centre, the heavier side.
  SInt32 slots[2], levels[2], numSlots = 0;
  for (SInt32 slot : {c - 1, c + 1})
    if (Usable(w, slot)) slots[numSlots++] = slot;
  KnownGrainLevels(w, slots, numSlots, grainLevels, levels);
  for (SInt32 s = 0; s < numSlots; ++s) w.grain = std::max(w.grain, levels[s]);
  if (!HeavyGrain(w)) return noErr;
  for (BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next) e->speck.underHeavyGrain = true;
  long numKept = 0, numTaken = 0;
  for (BZ_OuSpeckLE *e = speckList; e != nullptr; e = e->next) {
    BZ_OuSpeck &speck = e->speck;
    if (speck.rgn.pixels == nullptr || speck.createdByUser) continue;
    if (GrainTooFewPixels(speck)) {
      speck.remove = speck.initiallyRemoved = false;
      speck.edgeRejected = true;
      BZ_OuNoteSpeckRule(kRoutine, &speck, kBZ_OuRuleGrainTooFewPixels);
      ++numKept;
    } else if (GrainyDustRings(speck) || GrainyLargeSpeck(speck)) {
      const bool rings = GrainyDustRings(speck);
      speck.remove = speck.initiallyRemoved = true;
      speck.edgeRejected = false;
      BZ_OuNoteSpeckRule(kRoutine, &speck, rings ? kBZ_OuRuleGrainyDustRings : kBZ_OuRuleGrainyLargeSpeck);
      ++numTaken;
    } else if (speck.edgeRejected && !speck.remove && !speck.inChain) {
      // The edge test's keep stands: its rings lie out of its band more often than grain alone explains.
      BZ_OuNoteSpeckRule(kRoutine, &speck, kBZ_OuRuleGrainyRingsOutOfBand);
    }
  }
  numKept += KeepPictureFoundUnderGrain(&w, speckList);
  std::printf("BZ_OuJudgeSpecksUnderGrain: grain %ld, %ld specks kept, %ld taken\n", long(w.grain), numKept, numTaken);
  return noErr;
}
