// How well the outlier stage's window job removes dust it finds by itself, on clips that ffmpeg makes in a
// fixture step (make_clips.sh): defects drawn with a fixed seed into single frames (soft discs and straight
// scratches, luma only), the damaged clip cleaned by the stage's window job (BZ_OuRemoveOutliers) frame by
// frame over the padded frames, scene values and motion vectors the stage gives it, and the result measured
// against the clean clip beside ffmpeg's plain temporal median (tmedian=radius=1) on the same damaged clip.
// The figures go to standard error and to quality_figures.txt in the clip folder; the targets are checked on
// the natural clip with light grain, the testsrc2 clip and the clips with heavier grain are reported. A
// second test pans photographs by 3, 5 and 8 pixels a frame with dust on every third frame (DrawDust).
//
//   BZ_QUALITY_DIR=<folder of natural.mov and testsrc.mov> bz_outlier_quality
#include "engine/runtime/method_settings.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "general/processor_info.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_motion.h"
#include "outliers/outlier_worker.h"
#include "outliers/quality/stage_cleaning.h"
#include "outliers/scene_values.h"
#include "outliers/moving_objects.h"
#include "outliers/speck_chains.h"
#include "outliers/speck_detector.h"
#include "platform/core/memory.h"
#include "support/movie_fixtures.h"
#include "support/speck_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bz_test::Frames;
constexpr int kW = 720, kH = 576, kFrames = 150, kShot = 50;

using bz_test::Defect;

uint8_t Luma(const std::vector<uint8_t> &f, int p) { return f[size_t(2 * p + 1)]; }

using bz_test::StageClip;

// The damaged clip through the stage's window job, frame by frame.
Frames CleanWithStage(const Frames &damaged) {
  bool ok = false;
  Frames cleaned = bz_test::CleanWithStage(damaged, kW, kH, &ok);
  EXPECT_TRUE(ok) << "a window job failed";
  return cleaned;
}

double FrameMse(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) { return bz_test::LumaMse(a, b); }
using bz_test::Psnr;

// Connected groups (8-neighbours) of 4 or more pixels changed by more than 10 levels that lie more than 2
// pixels from every defect of the frame; *falsePixels: all such changed pixels, in groups of any size.
bool HasVisibleFalseChange(const std::vector<uint8_t> &out, const std::vector<uint8_t> &clean,
                           const std::vector<const Defect *> &defects, int *falsePixels) {
  std::vector<uint8_t> state(size_t(kW * kH), 0);  // 1 changed, 2 near a defect
  for (const Defect *d : defects)
    for (int p : d->pixels)
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int x = p % kW + dx, y = p / kW + dy;
          if (x >= 0 && x < kW && y >= 0 && y < kH) state[size_t(y * kW + x)] = 2;
        }
  *falsePixels = 0;
  for (int p = 0; p < kW * kH; ++p)
    if (state[size_t(p)] == 0 && std::abs(int(Luma(out, p)) - int(Luma(clean, p))) > 10) {
      state[size_t(p)] = 1;
      ++*falsePixels;
    }
  std::vector<int> queue;
  for (int s = 0; s < kW * kH; ++s) {
    if (state[size_t(s)] != 1) continue;
    queue.assign(1, s);
    state[size_t(s)] = 3;
    for (size_t i = 0; i < queue.size(); ++i)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = queue[i] % kW + dx, y = queue[i] / kW + dy;
          if (x < 0 || x >= kW || y < 0 || y >= kH || state[size_t(y * kW + x)] != 1) continue;
          state[size_t(y * kW + x)] = 3;
          queue.push_back(y * kW + x);
        }
    if (queue.size() >= 4) return true;
  }
  return false;
}

bool Removed(const Defect &d, const Frames &clean, const Frames &damaged, const Frames &out) {
  return bz_test::DefectRemoved(d, clean, damaged, out);
}

struct ShotFigures {
  int specks = 0, specksRemoved = 0, scratches = 0, scratchesRemoved = 0;
  int framesWithFalseChanges = 0;
  long falsePixels = 0;       // changed by more than 10 levels, more than 2 pixels from every defect
  int framesWithFalsePixels = 0;
  double damagedBefore = 0, damagedAfter = 0, damagedTmedian = 0;  // mean luma PSNR of damaged frames
  int damagedFrames = 0;
  double undamagedMin = 1000, undamagedMean = 0;
  int undamagedFrames = 0;
  double mseOut = 0, mseTmedian = 0, mseDamaged = 0;  // summed over the frames
};

ShotFigures Measure(const Frames &clean, const Frames &damaged, const Frames &out, const Frames &tmedian,
                    const std::vector<Defect> &defects, int first, int last) {
  ShotFigures s;
  for (int f = first; f < last; ++f) {
    std::vector<const Defect *> here;
    for (const Defect &d : defects)
      if (d.frame == f) here.push_back(&d);
    for (const Defect *d : here) {
      if (d->contrast < 40) continue;
      const bool removed = Removed(*d, clean, damaged, out);
      if (d->scratch && d->SolidPixels() >= 9) {
        ++s.scratches;
        s.scratchesRemoved += removed;
      } else if (!d->scratch && d->SolidPixels() >= 4) {
        ++s.specks;
        s.specksRemoved += removed;
      }
    }
    int falsePixels = 0;
    s.framesWithFalseChanges += HasVisibleFalseChange(out[size_t(f)], clean[size_t(f)], here, &falsePixels);
    s.falsePixels += falsePixels;
    s.framesWithFalsePixels += falsePixels > 0;
    const double mse = FrameMse(out[size_t(f)], clean[size_t(f)]);
    const double mseT = FrameMse(tmedian[size_t(f)], clean[size_t(f)]);
    const double mseD = FrameMse(damaged[size_t(f)], clean[size_t(f)]);
    s.mseOut += mse;
    s.mseTmedian += mseT;
    s.mseDamaged += mseD;
    if (!here.empty()) {
      ++s.damagedFrames;
      s.damagedBefore += Psnr(mseD);
      s.damagedAfter += Psnr(mse);
      s.damagedTmedian += Psnr(mseT);
    } else {
      ++s.undamagedFrames;
      s.undamagedMin = std::min(s.undamagedMin, Psnr(mse));
      s.undamagedMean += Psnr(mse);
    }
  }
  if (s.damagedFrames > 0) {
    s.damagedBefore /= s.damagedFrames;
    s.damagedAfter /= s.damagedFrames;
    s.damagedTmedian /= s.damagedFrames;
  }
  if (s.undamagedFrames > 0) s.undamagedMean /= s.undamagedFrames;
  return s;
}

double ClipPsnr(double mseSum, int frames) { return Psnr(mseSum / frames); }

std::string Describe(const std::string &name, const ShotFigures &s, int frames) {
  char line[1024];
  std::snprintf(line, sizeof line,
                "%s: specks removed %d/%d, scratches removed %d/%d, frames with visible false changes %d/%d, "
                "falsely changed pixels %ld (%.4f %%) in %d frames, "
                "damaged frames (%d) PSNR %.2f -> %.2f dB (tmedian %.2f), undamaged frames (%d) min %.2f mean "
                "%.2f dB, clip PSNR %.2f dB (damaged %.2f, tmedian %.2f)\n",
                name.c_str(), s.specksRemoved, s.specks, s.scratchesRemoved, s.scratches, s.framesWithFalseChanges,
                frames, s.falsePixels, 100.0 * double(s.falsePixels) / (double(kW) * kH * frames),
                s.framesWithFalsePixels, s.damagedFrames, s.damagedBefore, s.damagedAfter, s.damagedTmedian,
                s.undamagedFrames,
                s.undamagedFrames > 0 ? s.undamagedMin : 0.0, s.undamagedMean, ClipPsnr(s.mseOut, frames),
                ClipPsnr(s.mseDamaged, frames), ClipPsnr(s.mseTmedian, frames));
  return line;
}

struct ClipResult {
  ShotFigures shots[3], shots12, whole;
};

// The clean clip of the fixture and the same clip with the test's damage drawn into it; false when the clip
// could not be read whole.
bool LoadClip(const std::string &dir, const std::string &name, Frames *clean, Frames *damaged,
              std::vector<Defect> *defects) {
  *clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", kW, kH);
  EXPECT_EQ(int(clean->size()), kFrames) << name;
  if (int(clean->size()) != kFrames) return false;
  *damaged = *clean;
  *defects = bz_test::DrawDamage(damaged, kW, kH, 20261211u);
  return true;
}

ClipResult RunClip(const std::string &dir, const std::string &name, std::string *report) {
  ClipResult result;
  Frames clean, damaged;
  std::vector<Defect> defects;
  if (!LoadClip(dir, name, &clean, &damaged, &defects)) return result;
  const std::string damagedPath = dir + "/" + name + " damaged.mov";
  ImageDescriptionHandle desc = bz_test::NewFixtureImageDescription(kW, kH);
  EXPECT_EQ(bz_test::WriteCompressedMovie(damagedPath, desc, damaged), noErr);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  std::string raw;
  EXPECT_EQ(bz_test::RunCommand("ffmpeg -v error -i " + bz_test::ShellQuote(damagedPath) +
                                    " -vf tmedian=radius=1 -pix_fmt uyvy422 -f rawvideo -",
                                &raw),
            0);
  // tmedian gives the medians of frames 1 to 148 only (it needs both neighbours); the first and the last
  // frame count as it leaves them, unchanged.
  Frames tmedian(1, damaged.front());
  const size_t frameBytes = size_t(2 * kW * kH);
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    tmedian.emplace_back(raw.begin() + long(at), raw.begin() + long(at + frameBytes));
  tmedian.push_back(damaged.back());
  EXPECT_EQ(int(tmedian.size()), kFrames);
  if (int(tmedian.size()) != kFrames) return result;
  const Frames out = CleanWithStage(damaged);
  for (int s = 0; s < 3; ++s) {
    result.shots[s] = Measure(clean, damaged, out, tmedian, defects, s * kShot, (s + 1) * kShot);
    *report += Describe(name + " shot " + std::to_string(s + 1), result.shots[s], kShot);
  }
  result.shots12 = Measure(clean, damaged, out, tmedian, defects, 0, 2 * kShot);
  *report += Describe(name + " shots 1 and 2", result.shots12, 2 * kShot);
  result.whole = Measure(clean, damaged, out, tmedian, defects, 0, kFrames);
  *report += Describe(name + " whole clip", result.whole, kFrames);
  return result;
}

std::string ClipFolder() {
  const char *dir = std::getenv("BZ_QUALITY_DIR");
  return dir != nullptr ? dir : "";
}

TEST(OutlierQuality, DustIsRemovedFromStaticAndSlowlyPanningShots) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  std::string report;
  const ClipResult natural = RunClip(dir, "natural", &report);
  RunClip(dir, "testsrc", &report);
  // Reported only: heavier grain brings block differences near the level where vectors are no longer found.
  RunClip(dir, "natural_alls8", &report);
  RunClip(dir, "natural_alls12", &report);
  std::fputs(report.c_str(), stderr);
  std::ofstream(dir + "/quality_figures.txt") << report;

  const ShotFigures &s1 = natural.shots[0], &s2 = natural.shots[1], &s3 = natural.shots[2];
  const ShotFigures &s12 = natural.shots12, &all = natural.whole;
  for (const ShotFigures *s : {&s1, &s2}) {
    EXPECT_GE(s->specksRemoved, 0.95 * s->specks);
    EXPECT_GE(s->scratchesRemoved, 0.90 * s->scratches);
    EXPECT_GE(s->damagedAfter - s->damagedBefore, 15.0);
  }
  // The static shot and the pans, followed along the motion vectors, change nothing but the damage.
  EXPECT_EQ(s12.framesWithFalseChanges, 0);
  EXPECT_GE(s1.undamagedMin, 50.0);
  EXPECT_GE(s2.undamagedMin, 50.0);
  EXPECT_GE(ClipPsnr(s12.mseOut, 2 * kShot) - ClipPsnr(s12.mseTmedian, 2 * kShot), 15.0);
  // Over the whole clip, the patch moving over the pan of shot 3 included.
  EXPECT_GE(all.specksRemoved, 0.95 * all.specks);
  EXPECT_GE(all.scratchesRemoved, 0.90 * all.scratches);
  EXPECT_GE(all.damagedAfter - all.damagedBefore, 15.0);
  EXPECT_GE(all.undamagedMean, 50.0);
  // The textured patch moving over the pan of shot 3: its vectors are found although its texture hides
  // them from the search's widest grid, and its edge pixels, whose cells hold the other side's motion,
  // follow a neighbouring cell's. What is left lies where the patch covers background in the shot's first
  // frame, whose window holds later frames only.
  EXPECT_LE(double(s3.falsePixels), 0.0001 * kW * kH * kShot);
  EXPECT_GE(s3.undamagedMin, 50.0);
  EXPECT_GE(ClipPsnr(all.mseOut, kFrames) - ClipPsnr(all.mseTmedian, kFrames), 15.0);
}

// Natural footage panned by 3, 5 and 8 pixels a frame (odd horizontal moves over colour edges, one of them
// diagonal) with dust on every third frame: the dust is found and filled from where the pan carried the
// picture, and nothing else changes. The same pan with grain of strength 12 and no dust loses next to
// nothing.
TEST(OutlierQuality, DustIsRemovedFromNaturalPans) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  std::string report;
  // The speck's own blocks lose their vectors and are matched again on what surrounds it: removal and the
  // gain hold at every speed, a pan of 8 a little lower (more of each frame's edge enters new).
  struct Pan {
    const char *name;
    double removed, gainDb, changedPerFrame, undamagedMinDb;
  };
  for (const Pan &pan : {Pan{"pan_3_0", 0.95, 20.0, 20.0, 45.0}, Pan{"pan_-5_1", 0.95, 20.0, 20.0, 45.0},
                         Pan{"pan_8_0", 0.92, 18.0, 35.0, 42.0}}) {
    const char *name = pan.name;
    SCOPED_TRACE(name);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", kW, kH);
    ASSERT_EQ(clean.size(), 30u);
    Frames damaged = clean;
    const std::vector<Defect> defects = bz_test::DrawDust(&damaged, kW, kH, 20261213u);
    const Frames out = CleanWithStage(damaged);
    const bz_test::DustFigures s = bz_test::MeasureDust(clean, damaged, out, defects, kW, kH, 0, int(clean.size()));
    char line[320];
    std::snprintf(line, sizeof line,
                  "%s: removed %d/%d, damaged frames %.2f -> %.2f dB, undamaged frames mean %.2f min %.2f dB, "
                  "changed where nothing was seeded %.1f px/frame\n",
                  name, s.removed, s.defects, s.damagedBefore, s.damagedAfter, s.undamagedAfter, s.undamagedMin,
                  s.changedPerFrame);
    report += line;
    EXPECT_GE(s.RemovedShare(), pan.removed);
    EXPECT_GE(s.damagedAfter - s.damagedBefore, pan.gainDb);
    EXPECT_LE(s.changedPerFrame, pan.changedPerFrame);
    EXPECT_GE(s.undamagedMin, pan.undamagedMinDb);
  }
  const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/pan_3_0.mov", kW, kH);
  const Frames grain = bz_test::DecodeVideoWithFfmpeg(dir + "/pan_3_0_grain12.mov", kW, kH);
  ASSERT_EQ(grain.size(), plain.size());
  const Frames out = CleanWithStage(grain);
  double in = 0, after = 0;
  for (size_t f = 0; f < plain.size(); ++f) {
    in += Psnr(FrameMse(grain[f], plain[f])) / double(plain.size());
    after += Psnr(FrameMse(out[f], plain[f])) / double(plain.size());
  }
  char line[160];
  std::snprintf(line, sizeof line, "pan_3_0 with grain 12, no dust: %.2f -> %.2f dB\n", in, after);
  report += line;
  std::fputs(report.c_str(), stderr);
  EXPECT_GE(after, in - 0.2);
}

// A small square moving on its own is picture: over a still shot at 6 pixels a frame and over a pan at 20, the
// clip cleaned as it is keeps it in every frame (at most one frame may lose it) and changes next to nothing
// else; with dust drawn in, the dust still goes.
TEST(OutlierQuality, SmallObjectsMovingOnTheirOwnAreKept) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288;
  std::string report;
  for (const char *name : {"still", "pan"}) {
    SCOPED_TRACE(name);
    const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/plain_" + name + ".mov", w, h);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/object_" + name + ".mov", w, h);
    ASSERT_EQ(clean.size(), 20u);
    ASSERT_EQ(plain.size(), clean.size());
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(clean, w, h, &ok);
    ASSERT_TRUE(ok);
    int kept = 0;
    for (size_t f = 0; f < clean.size(); ++f) kept += bz_test::ObjectKept(plain, clean, out, f);
    long changed = 0;
    for (long c : bz_test::ChangedPixelsPerFrame(clean, out, 10)) changed += c;
    const bz_test::DustFigures dust = bz_test::SeedCleanAndMeasureDust(clean, w, h, &ok);
    ASSERT_TRUE(ok);
    char line[200];
    std::snprintf(line, sizeof line,
                  "object over a %s shot: kept in %d/%zu frames, %ld pixels changed, dust removed %d/%d\n", name,
                  kept, clean.size(), changed, dust.removed, dust.defects);
    report += line;
    EXPECT_GE(kept, int(clean.size()) - 1);
    EXPECT_LE(double(changed) / double(clean.size()), 5.0);
    EXPECT_GE(dust.RemovedShare(), 0.95);
  }
  std::fputs(report.c_str(), stderr);
}

// Pans move the picture by parts of a pixel: a steady pan of 2.5 pixels a frame, and one changing speed and
// direction in half-pixel steps. Cleaned as it is, the clip keeps its fine detail: its frames with the window
// reaching both ways change at most 5 pixels a frame by more than 10 levels, and so do the first and the last
// frame, where it reaches one way only and a sharp edge lies a fraction of a pixel from where the chain reads
// it. Dust seeded into them goes (96 %; 97.2 and 98.6 % today): the rings of a speck are judged with the
// places half way between pixels read as their mean, as on a whole-pixel pan, and dark dust on the picture's
// near-black parts, cut short at 0, is found from the part of its departure that shows. The same 20 to 40
// blobs a damaged frame crowd a quarter of the picture, and the photograph, scaled to the smaller frame, has
// twice as fine detail around each blob, whose rings then fail the edge judgement more often than at 720 x 576.
TEST(OutlierQuality, DustIsRemovedFromPansByHalfPixels) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288;
  std::string report;
  for (const char *name : {"half_2.5", "varying_half"}) {
    SCOPED_TRACE(name);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", w, h);
    ASSERT_EQ(clean.size(), 20u);
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(clean, w, h, &ok);
    ASSERT_TRUE(ok);
    const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
    long inside = 0;
    for (size_t f = 1; f + 1 < changed.size(); ++f) inside += changed[f];
    const double insidePerFrame = double(inside) / double(changed.size() - 2);
    const bz_test::DustFigures dust = bz_test::SeedCleanAndMeasureDust(clean, w, h, &ok);
    ASSERT_TRUE(ok);
    char line[240];
    std::snprintf(line, sizeof line,
                  "%s: dust removed %d/%d, clean clip %.1f px/frame changed (first %ld, last %ld px)\n", name,
                  dust.removed, dust.defects, insidePerFrame, changed.front(), changed.back());
    report += line;
    EXPECT_GE(dust.RemovedShare(), 0.96);
    EXPECT_LE(insidePerFrame, 5.0);
    EXPECT_LE(changed.front(), 5);
    EXPECT_LE(changed.back(), 5);
  }
  std::fputs(report.c_str(), stderr);
}

// Film grain on a moving picture is picture too: the pan of 3 pixels a frame with temporal grain of strength
// 20, 12 and 6 and no dust, cleaned, changes at most 5 pixels a frame by more than 10 levels (50 in any one
// frame) and loses at most 0.1 dB against the pan without grain; dust seeded into the grainy pan still goes
// (90 %, 80 % under grain 20, where a filled speck cannot know the grain the dust hid). Under grain 20 the
// vectors are lost on plain picture, and its fine structure (fibres, drops of water) was taken for dust.
TEST(OutlierQuality, FilmGrainOnAPanIsNotTakenForDust) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288;
  const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/plain_pan.mov", w, h);
  ASSERT_EQ(plain.size(), 20u);
  std::string report;
  const struct {
    const char *name;
    double removed;
  } cases[] = {{"grain20_pan", 0.80}, {"grain12_pan", 0.90}, {"grain6_pan", 0.90}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const Frames grainy = bz_test::DecodeVideoWithFfmpeg(dir + "/" + c.name + ".mov", w, h);
    ASSERT_EQ(grainy.size(), plain.size());
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(grainy, w, h, &ok);
    ASSERT_TRUE(ok);
    long changed = 0, most = 0;
    for (long n : bz_test::ChangedPixelsPerFrame(grainy, out, 10)) {
      changed += n;
      most = std::max(most, n);
    }
    double in = 0, after = 0;
    for (size_t f = 0; f < plain.size(); ++f) {
      in += Psnr(FrameMse(grainy[f], plain[f])) / double(plain.size());
      after += Psnr(FrameMse(out[f], plain[f])) / double(plain.size());
    }
    const bz_test::DustFigures dust = bz_test::SeedCleanAndMeasureDust(grainy, w, h, &ok);
    ASSERT_TRUE(ok);
    char line[200];
    std::snprintf(line, sizeof line, "%s: %.1f px/frame changed (most %ld), %.2f -> %.2f dB, dust removed %d/%d\n",
                  c.name, double(changed) / double(grainy.size()), most, in, after, dust.removed, dust.defects);
    report += line;
    EXPECT_LE(double(changed) / double(grainy.size()), 5.0);
    EXPECT_LE(most, 50);
    EXPECT_GE(after, in - 0.1);
    EXPECT_GE(dust.RemovedShare(), c.removed);
  }
  std::fputs(report.c_str(), stderr);
}

TEST(OutlierQuality, EndsAndCutsOfCleanFootageAreLeftAlone) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288, cut = 10;
  const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/cut.mov", w, h);
  ASSERT_EQ(clean.size(), size_t(2 * cut));
  bool ok = false;
  const Frames out = bz_test::CleanWithStage(clean, w, h, &ok);
  ASSERT_TRUE(ok);
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  std::fprintf(stderr, "cut clip: changed pixels first %ld, before the cut %ld, after it %ld, last %ld\n",
               changed.front(), changed[cut - 1], changed[cut], changed.back());
  for (size_t f : {size_t(0), size_t(cut - 1), size_t(cut), changed.size() - 1}) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_LE(changed[f], 5);
  }
  const bz_test::DustFigures dust = bz_test::SeedCleanAndMeasureDust(clean, w, h, &ok);
  ASSERT_TRUE(ok);
  EXPECT_GE(dust.RemovedShare(), 0.95);
}

// A clip at 360 x 288 cleaned as it is; false when it could not be read whole or the stage failed.
bool CleanSmallClip(const std::string &dir, const std::string &name, size_t frames, Frames *clean, Frames *out) {
  *clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", 360, 288);
  EXPECT_EQ(clean->size(), frames) << name;
  if (clean->size() != frames) return false;
  bool ok = false;
  *out = bz_test::CleanWithStage(*clean, 360, 288, &ok);
  EXPECT_TRUE(ok) << name;
  return ok;
}

// A hand-held camera that ends in a fast move (5 pixels a frame, turning half a degree) past a near object
// that the move carries further, blurred by the move and filmed soft: in the last frames the window reaches
// one way only, and a line or an edge whose blur changes with the speed differs from every frame on that
// side. Cleaned as it is, no frame changes more than 5 pixels by more than 10 levels, the last included.
TEST(OutlierQuality, TheLastFramesOfAFastTurningMoveKeepTheirPicture) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  Frames clean, out;
  ASSERT_TRUE(CleanSmallClip(dir, "fast_end", 14, &clean, &out));
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  std::string line = "fast end: pixels changed per frame";
  // Appended apart: a literal plus a temporary string makes GCC's -O3 report a false overlap.
  for (long c : changed) {
    line += ' ';
    line += std::to_string(c);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  for (size_t f = 0; f < changed.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    EXPECT_LE(changed[f], 5);
  }
}

// Cleans a clip of figures (clean) without dust and expects it left nearly alone: at most 5 pixels a frame
// changed by more than 10 levels on average and 50 in any one, and the figures (where clean departs from
// plain, the clip without them) kept in every frame but one.
void ExpectFiguresLeftAlone(const Frames &plain, const Frames &clean, int width, int height, const std::string &what) {
  bool ok = false;
  const Frames out = bz_test::CleanWithStage(clean, width, height, &ok);
  ASSERT_TRUE(ok);
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  long sum = 0, most = 0;
  int kept = 0;
  for (size_t f = 0; f < changed.size(); ++f) {
    sum += changed[f];
    most = std::max(most, changed[f]);
    kept += bz_test::ObjectKept(plain, clean, out, f);
  }
  std::fprintf(stderr, "%s: %.1f px/frame changed, most %ld, figures kept in %d/%zu frames\n", what.c_str(),
               double(sum) / double(changed.size()), most, kept, changed.size());
  EXPECT_LE(double(sum) / double(changed.size()), 5.0);
  EXPECT_LE(most, 50);
  EXPECT_GE(kept, int(clean.size()) - 1);
}

// ExpectFiguresLeftAlone on NAME.mov beside PLAIN.mov, the clip without what moves (720 x 576, `frames` frames).
void ExpectContentLeftAlone(const std::string &name, const std::string &plainName, size_t frames,
                            const std::string &what) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", 720, 576);
  const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/" + plainName + ".mov", 720, 576);
  ASSERT_EQ(clean.size(), frames);
  ASSERT_EQ(plain.size(), clean.size());
  ExpectFiguresLeftAlone(plain, clean, 720, 576, what);
}

// ExpectFiguresLeftAlone on figures_NAME.mov beside street_NAME.mov (720 x 576, `frames` frames).
void ExpectFiguresClipLeftAlone(const std::string &name, size_t frames, const std::string &what) {
  ExpectContentLeftAlone("figures_" + name, "street_" + name, frames, what);
}

// People walking (legs and arms swinging several pixels a frame, changing shape) and a bird that flaps its
// wings and speeds up, over a still shot and over a pan of 0.75 pixel a frame: the places a limb covers and
// uncovers, and the bird's changing shape, stand out from the other frames as dust does, but the picture
// around them does not stay, or they are found nearby in the frames next to them. Cleaned as it is, each
// clip changes at most 5 pixels a frame on average and 50 in any one, and the figures are kept in every frame
// but one. So does each cut to its first 14 frames, where the shot ends on the bird flying 26 pixels a frame
// with its wings up, flat in the frame before: only its body is found there (it was erased, 206 pixels).
TEST(OutlierQuality, PeopleWalkingAndAFlappingBirdAreNotTakenForSpecks) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  for (const auto &[plainName, name, frames] :
       {std::tuple{"plain_still16", "walkers", 16}, std::tuple{"plain_pan16", "walkers_pan", 16},
        std::tuple{"plain_still16", "walkers", 14}, std::tuple{"plain_pan16", "walkers_pan", 14}}) {
    SCOPED_TRACE(std::string(name) + ", " + std::to_string(frames) + " frames");
    Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", 360, 288);
    Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/" + plainName + ".mov", 360, 288);
    ASSERT_EQ(clean.size(), 16u);
    ASSERT_EQ(plain.size(), clean.size());
    clean.resize(size_t(frames));
    plain.resize(size_t(frames));
    ExpectFiguresLeftAlone(plain, clean, 360, 288, std::string(name) + ", " + std::to_string(frames) + " frames");
  }
}

// The walkers and the bird at 720 x 576 over two more photographs, still and panned by 0.75 pixel a frame, the last
// 12 of 50 frames. A foot at the bottom of its swing moves little against the frame after it, and a wing beating as
// the bird nears the picture's edge against the frame the bird is cut in: each leaves the detector a speck joined by
// its own colour to the rest of the figure, which departs wholly from one frame beside it and only in part from the
// other (a foot lost 52 pixels, a wing 69, with the still clips changing 7.8 and 9.5 pixels a frame). The rule was
// found on the still shots; the pans hold as well.
TEST(OutlierQuality, FeetAndWingsMovingLittleAgainstOneFrameAreKept) {
  for (const char *shot : {"dune", "wood", "dune_pan", "wood_pan"}) {
    SCOPED_TRACE(shot);
    ExpectFiguresClipLeftAlone(shot, 12, std::string("figures on ") + shot);
  }
}

// The walkers over a meadow panned by 0.75 pixel a frame, its last 10 frames: in the last, a leg swung aside
// uncovers the meadow it hid in the two frames before, and that meadow stands out from them as dust would, its
// surroundings unchanged. Filled from the frame before, it took the leg back in beside where it went (a ghost
// leg of 84 pixels, 12.8 pixels a frame over the clip); it meets the meadow around as the leg never could.
TEST(OutlierQuality, PictureALegUncoversAtAShotsEndIsNotFilledWithTheLeg) {
  ExpectFiguresClipLeftAlone("meadow_pan", 10, "figures on a panned meadow");
}

// The walkers over the panned meadow, frames 7 to 16 of 50. In the sixth, a thin dark strip of a leg lies
// between the meadow and another walker's body that covered it in the frame before: the speck holds the strip,
// its light rim and meadow the body uncovered, and walked from its median luma (the rim's) it reached only 21
// pixels of its colour, not the leg (75 pixels of the leg erased). In the frame before the last, with no frame
// two away after it, the detector takes a piece of a leg that the frame two after would have explained, and
// its surroundings change against the frame after only (113 pixels erased). Each was kept by neither rule
// alone (21.7 pixels a frame changed over the clip before, 9.4 and 13.2 with one rule each). And over the
// meadow still, frames 16 to 27: in the second, such a strip beside another walker's body changes its
// surroundings too little to be kept for that, and walked from its median luma it reached 8 pixels, not the
// leg, whose rest departs from the frames beside it; from its darker quarter it reaches the leg (61 pixels
// erased before).
TEST(OutlierQuality, LegsPassingAnotherWalkerAndInAShotsLastFramesAreKept) {
  for (const auto &[shot, frames] : {std::pair{"meadow_passing", 10}, std::pair{"meadow_still_at16", 12}}) {
    SCOPED_TRACE(shot);
    ExpectFiguresClipLeftAlone(shot, size_t(frames), std::string("walkers passing on ") + shot);
  }
}

// The walkers and the bird over the same photographs, still and panned, and over a stormy sky, in shots that
// end (frames 7 to 16 of 50) or begin (20 to 29) as the bird beats its wings down below its body. The body
// matches the frame beside; the wings, in a pose no frame beside shows, are the detector's specks, and only
// that one frame can judge them. Up to 257 pixels of wing were erased in a first frame (wood) and 113 to 146
// in a last frame (dune, wood). Three things keep them, each needed by a first frame here: picture of a
// wing's colour joined to it departs from that one frame by half as many pixels as the wing has (it may be
// the frame the wing moved little against); a wing is joined to the other, kept, by the body above both,
// outside the box that holds the two; and a wing's speck holds as much of its soft rim as of the wing, which
// its lighter quarter walks past.
TEST(OutlierQuality, ABirdsWingsBeatingInAShotsFirstOrLastFrameAreKept) {
  for (const char *shot : {"dune_at7", "dune_pan_at7", "wood_at7", "wood_pan_at7", "dune_at20", "dune_pan_at20",
                           "wood_at20", "wood_pan_at20", "storm_at20"}) {
    SCOPED_TRACE(shot);
    ExpectFiguresClipLeftAlone(shot, 10, std::string("figures on ") + shot);
  }
}

// Dust on the ground beside people walking, over a still shot and a pan of 0.75 pixel a frame (dust on every
// third frame): the walkers move a few pixels a frame and change their shape, so the frames next to a speck
// show parts of them that stand out as the speck does, some way off; those are the walkers, whom the centre
// frame shows right beside them, not the speck gone there. Of the dust that lies more than 16 pixels from
// the figures in its frame and the frames next to it, at least 98 % is removed; of the dust on them and
// within 16 pixels, two thirds: a round speck there looks like a walker's head or coat beside it, which the
// centre shows too (97.3 % and 42 of 64 when such a likeness kept it).
TEST(OutlierQuality, DustBesideWalkingPeopleIsRemoved) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288, reach = 16;
  int far = 0, farRemoved = 0, near = 0, nearRemoved = 0;
  for (const auto &[plainName, name] :
       {std::pair{"plain_still16", "walkers"}, std::pair{"plain_pan16", "walkers_pan"}}) {
    SCOPED_TRACE(name);
    const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/" + plainName + ".mov", w, h);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", w, h);
    ASSERT_EQ(clean.size(), 16u);
    ASSERT_EQ(plain.size(), clean.size());
    Frames damaged = clean;
    const std::vector<Defect> dust = bz_test::DrawDust(&damaged, w, h, 20261213u);
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
    ASSERT_TRUE(ok);
    // Within `reach` of a figure in frame f - 1, f or f + 1.
    auto nearFigure = [&](int f, int p) {
      for (int g = std::max(0, f - 1); g <= std::min(int(clean.size()) - 1, f + 1); ++g)
        for (int y = std::max(0, p / w - reach); y <= std::min(h - 1, p / w + reach); ++y)
          for (int x = std::max(0, p % w - reach); x <= std::min(w - 1, p % w + reach); ++x)
            if (std::abs(int(Luma(clean[size_t(g)], y * w + x)) - int(Luma(plain[size_t(g)], y * w + x))) > 10)
              return true;
      return false;
    };
    for (const Defect &d : dust) {
      if (d.pixels.empty()) continue;
      if (nearFigure(d.frame, d.pixels[d.pixels.size() / 2])) {
        ++near;
        nearRemoved += bz_test::DefectRemoved(d, clean, damaged, out);
        continue;
      }
      ++far;
      farRemoved += bz_test::DefectRemoved(d, clean, damaged, out);
    }
  }
  std::fprintf(stderr, "dust beside walkers: %d of %d removed; on and near them %d of %d\n", farRemoved, far,
               nearRemoved, near);
  ASSERT_GT(far, 100);
  ASSERT_GT(near, 40);
  EXPECT_GE(farRemoved, 0.98 * far);
  EXPECT_GE(3 * nearRemoved, 2 * near);
}

// Dust in a shot's first and last frames beside people walking. There the window reaches one way only, and a
// speck found anywhere in the frame next to it is kept; but a likeness far off that the centre shows beside
// where it was found is a walker's head or coat, not the speck gone there. Nor is the frame next to it
// showing the speck's structure where only the texture around it correlates. The walkers' clips with dust,
// cut so that they begin and end on a frame with dust: of the dust in those two frames, at least 86 % is
// removed (77 % when any sighting kept a speck there, 85 % when texture alone showed its structure), and the
// clips without dust so cut are left alone as the figures' other clips are.
TEST(OutlierQuality, DustInAShotsEndFramesBesideWalkersIsRemoved) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  int ends = 0, endsRemoved = 0;
  for (const auto &[plainName, name, w, h] :
       {std::tuple{"plain_still16", "walkers", 360, 288}, std::tuple{"plain_pan16", "walkers_pan", 360, 288},
        std::tuple{"street_dune", "figures_dune", 720, 576}, std::tuple{"street_wood", "figures_wood", 720, 576}}) {
    SCOPED_TRACE(name);
    Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", w, h);
    Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/" + plainName + ".mov", w, h);
    ASSERT_GE(clean.size(), 12u);
    ASSERT_EQ(plain.size(), clean.size());
    Frames damaged = clean;
    std::vector<Defect> dust = bz_test::DrawDust(&damaged, w, h, 20261215u);
    // Dust lies on every third frame from the second: the cut keeps the second to the last with dust.
    const int first = 1, last = 1 + 3 * ((int(clean.size()) - 2) / 3);
    clean = Frames(clean.begin() + first, clean.begin() + last + 1);
    plain = Frames(plain.begin() + first, plain.begin() + last + 1);
    damaged = Frames(damaged.begin() + first, damaged.begin() + last + 1);
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
    ASSERT_TRUE(ok);
    int removed = 0, count = 0;
    for (Defect &d : dust) {
      if (d.frame != first && d.frame != last) continue;
      d.frame -= first;
      ++count;
      removed += bz_test::DefectRemoved(d, clean, damaged, out);
    }
    std::fprintf(stderr, "%s: %d of %d end-frame specks removed\n", name, removed, count);
    ExpectFiguresLeftAlone(plain, clean, w, h, std::string(name) + " cut to its dusty ends");
    ends += count;
    endsRemoved += removed;
  }
  std::fprintf(stderr, "dust in the end frames: %d of %d removed\n", endsRemoved, ends);
  EXPECT_GE(endsRemoved, 0.86 * ends);
}

// Dust on texture (leaves, stones, clothes) has rings outside the band of what the frames around show at it,
// as the picture's own edges have. On a pan of a photograph by 0.75 pixel a frame (720 x 576, 50 frames),
// the 60 blobs of dust whose surroundings (the 15x15 block around their middle) vary most are removed nearly
// as well as the rest: at least 90 % of them, and 97 % of all.
TEST(OutlierQuality, DustOnTextureIsRemoved) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 720, h = 576, reach = 7;
  const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/pan_0.75.mov", w, h);
  ASSERT_EQ(clean.size(), 50u);
  Frames damaged = clean;
  const std::vector<Defect> dust = bz_test::DrawDust(&damaged, w, h, 20261215u);
  bool ok = false;
  const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
  ASSERT_TRUE(ok);
  // The luma's standard deviation over the block around a defect's middle pixel, in the clean frame.
  auto texture = [&](const Defect &d) {
    const int p = d.pixels[d.pixels.size() / 2];
    double sum = 0, sum2 = 0, n = 0;
    for (int y = std::max(0, p / w - reach); y <= std::min(h - 1, p / w + reach); ++y)
      for (int x = std::max(0, p % w - reach); x <= std::min(w - 1, p % w + reach); ++x) {
        const double l = Luma(clean[size_t(d.frame)], y * w + x);
        sum += l;
        sum2 += l * l;
        ++n;
      }
    return std::sqrt(std::max(0.0, sum2 / n - (sum / n) * (sum / n)));
  };
  std::vector<std::pair<double, bool>> byTexture;  // most textured first
  for (const Defect &d : dust)
    if (!d.pixels.empty()) byTexture.emplace_back(texture(d), bz_test::DefectRemoved(d, clean, damaged, out));
  std::sort(byTexture.begin(), byTexture.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  ASSERT_GT(byTexture.size(), 400u);
  auto removedOf = [&](size_t n) {
    return std::count_if(byTexture.begin(), byTexture.begin() + long(n), [](const auto &e) { return e.second; });
  };
  std::fprintf(stderr, "dust on texture: %ld of the 60 most textured removed (from %.1f levels), %ld of %zu\n",
               long(removedOf(60)), byTexture[59].first, long(removedOf(byTexture.size())), byTexture.size());
  EXPECT_GE(removedOf(60), 54);
  EXPECT_GE(double(removedOf(byTexture.size())), 0.97 * double(byTexture.size()));
}

// Scratches on a shot turning by 0.2 degree a frame and on a pan by 1.75 pixels a frame, where the picture
// moves by parts of a pixel that differ from place to place: 31 scratches drawn one to a frame (40 to 120
// levels, 60 to 200 rows long), at least 29 removed on each. A scratch's rings meet picture of its own
// brightness along its length, and the other frames hold its luminance in places.
TEST(OutlierQuality, ScratchesAreRemovedFromTurningAndSubPixelShots) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288;
  for (const char *name : {"turn", "quarter_1.75"}) {
    SCOPED_TRACE(name);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", w, h);
    ASSERT_EQ(clean.size(), 20u);
    Frames damaged = clean;
    const std::vector<Defect> scratches = bz_test::DrawScratches(&damaged, w, h, 31, 20261214u);
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
    ASSERT_TRUE(ok);
    const bz_test::DustFigures s = bz_test::MeasureDust(clean, damaged, out, scratches, w, h, 0, int(clean.size()));
    std::fprintf(stderr, "%s: scratches removed %d/%d\n", name, s.removed, s.defects);
    EXPECT_EQ(s.defects, 31);
    EXPECT_GE(s.removed, 29);
  }
}

// Objects that move on their own fast or round a tight circle are found displaced in the frames next to
// them, however far they went: a 6-pixel square at 34 pixels a frame (leaving the picture and coming back),
// an anti-aliased 3-pixel disc at 16 and 34 and a 24-pixel square at 32 pixels a frame round a circle of
// radius 64 (turning by up to half a radian a frame; the disc stands out by two or three times more over one
// ground than over another). Each is kept in every frame but one.
TEST(OutlierQuality, FastAndCurvingObjectsAreKept) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/plain_still16.mov", 360, 288);
  ASSERT_EQ(plain.size(), 16u);
  for (const char *name : {"fast_6_34", "fast_3_16_circle", "fast_3_34_circle", "fast_24_32_circle"}) {
    SCOPED_TRACE(name);
    Frames clean, out;
    ASSERT_TRUE(CleanSmallClip(dir, name, 16, &clean, &out));
    int kept = 0;
    for (size_t f = 0; f < clean.size(); ++f) kept += bz_test::ObjectKept(plain, clean, out, f);
    std::fprintf(stderr, "%s: kept in %d/%zu frames\n", name, kept, clean.size());
    EXPECT_GE(kept, int(clean.size()) - 1);
  }
}

// The object of the 16-frame clip `name` (over `plain`, the clip without it) is kept in every frame, and no
// frame changes more than 5 pixels.
void ExpectKeptInEveryFrame(const std::string &dir, const Frames &plain, const char *name) {
  SCOPED_TRACE(name);
  Frames clean, out;
  ASSERT_TRUE(CleanSmallClip(dir, name, 16, &clean, &out));
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  int kept = 0;
  for (size_t f = 0; f < clean.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    kept += bz_test::ObjectKept(plain, clean, out, f);
    EXPECT_LE(changed[f], 5);
  }
  std::fprintf(stderr, "%s: kept in %d/%zu frames, first frame %ld px, last %ld px changed\n", name, kept,
               clean.size(), changed.front(), changed.back());
  EXPECT_EQ(kept, int(clean.size()));
}

// A shot's first and last frames have neighbours on one side only, and an object that crosses the picture's
// edge there has no counterpart in them: one leaving in the first frame is beyond the picture in the next,
// one coming in in the last was beyond it in the one before. A 24-pixel square cut by the right edge in the
// first frame (32 pixels a frame) and one just come in at the left in the last (23 pixels a frame, from
// beyond the right edge) are kept in every frame, and no frame changes more than 5 pixels. So is one round a
// circle of radius 68 at 36 pixels a frame, which the detector parts into a brighter and a darker speck in
// one frame: the piece beside the object found again is the object's too. And so are those round circles of
// radius 48 to 80 at 16 to 28 pixels a frame, where the block vectors follow part of the square and leave a
// piece of it apart, joined to them by the rest of the square (these lost 17 to 57 pixels in a frame before,
// and one the square in a frame).
TEST(OutlierQuality, LargeObjectsAreKeptWholeAtAShotsEndsAndWhenParted) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/plain_still16.mov", 360, 288);
  ASSERT_EQ(plain.size(), 16u);
  for (const char *name : {"edge_24_32", "edge_24_23", "parted_24_36_circle", "round_24_16_48", "round_24_16_64",
                           "round_24_16_80", "round_24_20_64", "round_24_28_64"})
    ExpectKeptInEveryFrame(dir, plain, name);
}

// Next to a shot's first and last frames the window reaches a second step on one side only. A 3-pixel disc
// moving 31 pixels a frame leaves the picture at the right between the second frame and the third, and comes
// in at the left between the last but two and the last but one: found in the frame on one side, with no
// frame beyond it to show a second step, and wholly beyond the picture on the other. Over a still shot and
// over a pan of 0.75 pixel a frame it is kept in every frame (it was taken for dust in both before), and no
// frame changes more than 5 pixels.
TEST(OutlierQuality, SmallObjectsLeavingOrComingInNextToAShotsEndsAreKept) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  for (const auto &[plainName, name] :
       {std::pair{"plain_still16", "edge_3_31"}, std::pair{"plain_pan16", "edge_3_31_pan"}}) {
    const Frames plain = bz_test::DecodeVideoWithFfmpeg(dir + "/" + plainName + ".mov", 360, 288);
    ASSERT_EQ(plain.size(), 16u);
    ExpectKeptInEveryFrame(dir, plain, name);
  }
}

// What the chain rule across frames (speck_chains) would change if the stage used it: every frame's specks are
// found by the stage's detector with that frame as the centre, the lists of each window are linked from slot k
// to 3k, and BZ_OuFindFalseSpecks keeps the centre's specks that form a chain through the usable window. A
// speck the detector removes counts as real when it covers a defect pixel, as false when it lies more than
// 2 pixels from every defect (the specks in between count as neither).
struct ChainFigures {
  int realSpecks = 0, realKept = 0;    // real specks removed by the detector; of them, kept by the chain rule
  int falseSpecks = 0, falseKept = 0;  // the same for false specks
  int framesWithFalse = 0, framesCleared = 0;  // frames with a false speck; of them, all kept by the chain rule
};

std::string DescribeChains(const std::string &name, const ChainFigures &c) {
  char line[512];
  std::snprintf(line, sizeof line,
                "%s: false specks kept by the chain rule %d/%d (frames freed of them %d/%d), real specks "
                "wrongly kept %d/%d\n",
                name.c_str(), c.falseKept, c.falseSpecks, c.framesCleared, c.framesWithFalse, c.realKept,
                c.realSpecks);
  return line;
}

void ResetChainState(BZ_OuSpeckLE *list) {
  for (BZ_OuSpeckLE *e = list; e != nullptr; e = e->next) {
    e->speck.prevSpeck = e->speck.nextSpeck = nullptr;
    e->speck.inChain = false;
    e->speck.remove = e->speck.initiallyRemoved;
  }
}

std::vector<ChainFigures> MeasureChains(const Frames &damaged, const std::vector<Defect> &defects, int shotLength) {
  StageClip clip(damaged, kW, kH);
  const int n = int(damaged.size()), k = clip.K();
  std::vector<UInt16> data(clip.Plane());
  std::vector<SInt32> pixelList(clip.Plane());
  std::vector<BZ_OuSpeckLE *> lists(size_t(n), nullptr);
  for (int f = 0; f < n; ++f) {
    UInt8 *window[kBZ_OuNumWindowSlots];
    SInt32 nums[kBZ_OuNumWindowSlots], av[kBZ_OuNumWindowSlots];
    clip.Window(f, window, nums, av);
    void *mv[kBZ_OuNumWindowSlots];
    clip.WindowMv(f, window, mv);
    EXPECT_EQ(BZ_OuCalcSpeckList(&clip.params, window, av, mv, data.data(), pixelList.data(), &lists[size_t(f)]),
              noErr);
  }
  std::vector<ChainFigures> figures(size_t((n + shotLength - 1) / shotLength));
  std::vector<uint8_t> near(size_t(kW * kH));  // 1 within 2 pixels of a defect, 2 on one
  for (int c = 0; c < n; ++c) {
    UInt8 *window[kBZ_OuNumWindowSlots];
    SInt32 nums[kBZ_OuNumWindowSlots], av[kBZ_OuNumWindowSlots];
    clip.Window(c, window, nums, av);
    BZ_OuSpeckLE *slots[kBZ_OuNumWindowSlots] = {};
    for (int i = 0; i < clip.params.numInBuffers; ++i)
      if (c - 2 * k + i >= 0 && c - 2 * k + i < n) slots[i] = lists[size_t(c - 2 * k + i)];
    for (BZ_OuSpeckLE *list : slots) ResetChainState(list);
    for (int slot = k; slot < 3 * k; ++slot) EXPECT_EQ(BZ_OuFindSpecksInNextFrame(&clip.params, slots, slot), noErr);
    EXPECT_EQ(BZ_OuFindFalseSpecks(&clip.params, window, slots), noErr);

    std::fill(near.begin(), near.end(), 0);
    for (const Defect &d : defects) {
      if (d.frame != c) continue;
      for (int p : d.pixels)
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const int x = p % kW + dx, y = p / kW + dy;
            if (x >= 0 && x < kW && y >= 0 && y < kH) near[size_t(y * kW + x)] = std::max<uint8_t>(near[size_t(y * kW + x)], 1);
          }
      for (int p : d.pixels) near[size_t(p)] = 2;
    }
    ChainFigures &fig = figures[size_t(c / shotLength)];
    int falseHere = 0, falseKeptHere = 0;
    for (const BZ_OuSpeckLE *e = slots[2 * k]; e != nullptr; e = e->next) {
      if (!e->speck.initiallyRemoved) continue;
      uint8_t touch = 0;
      for (SInt32 i = 0; i < e->speck.rgn.numPixels; ++i) {
        const int p = clip.PicturePixel(e->speck.rgn.pixels[i]);
        if (p >= 0 && p < kW * kH) touch = std::max(touch, near[size_t(p)]);
      }
      const bool kept = !e->speck.remove;
      if (touch == 2) {
        ++fig.realSpecks;
        fig.realKept += kept;
      } else if (touch == 0) {
        ++falseHere;
        falseKeptHere += kept;
      }
    }
    fig.falseSpecks += falseHere;
    fig.falseKept += falseKeptHere;
    fig.framesWithFalse += falseHere > 0;
    fig.framesCleared += falseHere > 0 && falseKeptHere == falseHere;
  }
  for (BZ_OuSpeckLE *&list : lists) BZ_OuDisposeSpeckList(&list);
  return figures;
}

// Reports the figures only: this linking of whole speck lists is not part of the stage (its window job tests
// each speck against the neighbouring frames instead, BZ_OuKeepMovingObjects), and these numbers are what
// decides whether it should become part of it.
TEST(OutlierQuality, ChainRuleAcrossFramesOnTheDetectorsSpecks) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  std::string report;
  for (const char *name : {"testsrc", "natural"}) {
    Frames clean, damaged;
    std::vector<Defect> defects;
    if (!LoadClip(dir, name, &clean, &damaged, &defects)) continue;
    const std::vector<ChainFigures> shots = MeasureChains(damaged, defects, kShot);
    ChainFigures all;
    for (size_t s = 0; s < shots.size(); ++s) {
      if (std::string(name) == "natural") report += DescribeChains(std::string(name) + " shot " + std::to_string(s + 1), shots[s]);
      all.realSpecks += shots[s].realSpecks;
      all.realKept += shots[s].realKept;
      all.falseSpecks += shots[s].falseSpecks;
      all.falseKept += shots[s].falseKept;
      all.framesWithFalse += shots[s].framesWithFalse;
      all.framesCleared += shots[s].framesCleared;
    }
    report += DescribeChains(std::string(name) + " whole clip", all);
  }
  std::fputs(report.c_str(), stderr);
  std::ofstream(dir + "/chain_figures.txt") << report;
}

// A whole-pixel step of the picture from one frame to another.
struct PanStep {
  int dx = 0, dy = 0;
};

// The whole-pixel shift (within 8) that carries frame a's middle onto frame b's most closely.
PanStep BestShift(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w, int h) {
  PanStep best;
  long least = -1;
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -8; dx <= 8; ++dx) {
      long sum = 0;
      for (int y = h / 4; y < 3 * h / 4; ++y)
        for (int x = w / 4; x < 3 * w / 4; ++x)
          sum += std::abs(int(Luma(a, y * w + x)) - int(Luma(b, (y + dy) * w + x + dx)));
      if (least < 0 || sum < least) least = sum, best = PanStep{dx, dy};
    }
  return best;
}

// Pixels inside dust that the frames around explain: where the frame two before holds the dust's own level
// (beside a walker, it can show the walker's body there), they lie within the band that the frames of the
// window give and are no outliers, and the speck grows round them; its region has them as a hole. The fill,
// which takes the frames either side, must take the hole too, or a dot of the dust's full contrast stays in
// the middle of a removed speck. Dust on every third frame; each blob of 50 solid pixels or more gets its level
// painted into the frame two before over 5x5 pixels round its middle. On a still shot, pans of 0.75 and 2.5
// pixels a frame and a pan of 3 with grain: of the blobs removed, the 3x3 pixels of the middle go too in at
// least 80 % on each (88-100 %; 50-77 % while the fill took the speck's own pixels only, fewer blobs removed).
TEST(OutlierQuality, DustPixelsTheFramesAroundExplainAreFilledWithTheirSpeck) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 360, h = 288;
  std::string report;
  for (const char *name : {"plain_still16", "plain_pan16", "half_2.5", "grain6_pan"}) {
    SCOPED_TRACE(name);
    const Frames clean = bz_test::DecodeVideoWithFfmpeg(dir + "/" + name + ".mov", w, h);
    ASSERT_GE(clean.size(), 16u);
    Frames damaged = clean;
    const std::vector<Defect> dust = bz_test::DrawDust(&damaged, w, h, 20261213u);
    // The blobs with a solid middle, and the frame two before painted with their level round where the
    // picture's motion puts the middle there (the whole pixels that match the clean frames best).
    std::vector<std::pair<const Defect *, std::vector<int>>> planted;
    for (const Defect &d : dust) {
      if (d.scratch || d.frame < 2 || d.SolidPixels() < 50) continue;
      const PanStep back = BestShift(clean[size_t(d.frame)], clean[size_t(d.frame - 2)], w, h);
      int sx = 0, sy = 0;
      for (int p : d.pixels) sx += p % w, sy += p / w;
      const int cx = sx / int(d.pixels.size()), cy = sy / int(d.pixels.size());
      const std::vector<uint8_t> &frame = damaged[size_t(d.frame)];
      std::vector<int> middle;
      for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) {
          const int there = (y + back.dy) * w + x + back.dx;
          damaged[size_t(d.frame - 2)][size_t(2 * there + 1)] = frame[size_t(2 * (y * w + x) + 1)];
          if (std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1) middle.push_back(y * w + x);
        }
      planted.emplace_back(&d, middle);
    }
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
    ASSERT_TRUE(ok);
    // A blob counts as removed when the rest of it is (a quarter of its error left at most); its middle, when
    // each pixel there is within a quarter of the dust's contrast of the clean picture.
    int removed = 0, middlesRemoved = 0;
    for (const auto &[d, middle] : planted) {
      const size_t f = size_t(d->frame);
      auto error = [&](const std::vector<uint8_t> &frame, int p) {
        return std::abs(int(Luma(frame, p)) - int(Luma(clean[f], p)));
      };
      int before = 0, after = 0;
      for (int p : d->pixels)
        if (std::find(middle.begin(), middle.end(), p) == middle.end()) {
          before += error(damaged[f], p);
          after += error(out[f], p);
        }
      if (before <= 0 || 4 * after > before) continue;
      ++removed;
      middlesRemoved +=
          std::all_of(middle.begin(), middle.end(), [&](int p) { return 4 * error(out[f], p) <= d->contrast; });
    }
    char line[160];
    std::snprintf(line, sizeof line, "%s: %zu blobs painted round, %d removed, their middles too in %d\n", name,
                  planted.size(), removed, middlesRemoved);
    report += line;
    EXPECT_GE(removed, 10);
    EXPECT_GE(5 * middlesRemoved, 4 * removed);
  }
  std::fputs(report.c_str(), stderr);
}

// Content that changes from frame to frame without being dust departs from its neighbours as dust does, but
// in consecutive frames and near where it was: white credits rolling up 7 pixels a frame over film black, whose
// lines entering at the bottom lost letters (108 pixels in a frame); bright rain at night falling 18 to 30
// pixels a frame, whose streaks were thinned (114 pixels in a frame, 28 a frame over the clip); people walking
// as filmed at 10 frames a second past a sign post, in a shot of 10 frames whose last lost a piece of a walker
// (57 pixels). Each is left nearly alone: at most 5 pixels a frame changed, 50 in any one.
// The letters come in across the bottom edge, with the picture: the frame after shows them where the picture
// carries them, the frame before has them beyond the picture.
TEST(OutlierQuality, CreditsRollingUpKeepTheLettersThatEnter) {
  ExpectContentLeftAlone("credits7", "night_credits7", 12, "credits");
}

// A drop falls its own length a frame, so each streak starts about where it ended in the frame before; drops
// fall in across the top edge and out across the bottom, and two drops at different speeds meet and join.
TEST(OutlierQuality, RainAtNightKeepsItsStreaks) { ExpectContentLeftAlone("rain", "night_rain", 12, "rain"); }

// Rain leaning 35 degrees over a garden whose near-white ground hides the white drops but for where they cross
// its dark leaves: over that plain dark ground the block search follows the drops themselves, so that along the
// motion chains a drop in the frame beside is compared with itself. The frame's own motion shows it falling on
// from its piece; whole pieces were removed (86 pixels in a frame, 26.5 a frame over these 12).
TEST(OutlierQuality, RainOverPlainGroundKeepsItsPieces) {
  ExpectContentLeftAlone("garden_rain", "garden", 12, "rain over the garden");
}

// Dust that falls on a raindrop is still dust: joined to the streak by its own colour, it does not fall with it.
// The rain at night with the dust every case seeds and that of two more seeds: of the blobs touching a streak (a
// pixel within 2 of one standing out from the night by 40 levels), three quarters go (a blob counts when 75 % of
// its error is gone; 13 of 16 go). Such blobs were kept with the streak they touched (6 of 16 went).
TEST(OutlierQuality, DustFallenOnRainIsRemoved) {
  const std::string dir = ClipFolder();
  ASSERT_FALSE(dir.empty()) << "BZ_QUALITY_DIR names the folder the fixture step made";
  constexpr int w = 720, h = 576;
  const Frames rain = bz_test::DecodeVideoWithFfmpeg(dir + "/rain.mov", w, h);
  const Frames night = bz_test::DecodeVideoWithFfmpeg(dir + "/night_rain.mov", w, h);
  ASSERT_EQ(rain.size(), 12u);
  ASSERT_EQ(night.size(), rain.size());
  auto onStreak = [&](const Defect &d) {
    const std::vector<uint8_t> &r = rain[size_t(d.frame)], &n = night[size_t(d.frame)];
    for (int p : d.pixels)
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
          const int x = p % w + dx, y = p / w + dy;
          if (x >= 0 && x < w && y >= 0 && y < h && int(Luma(r, y * w + x)) - int(Luma(n, y * w + x)) >= 40)
            return true;
        }
    return false;
  };
  int touching = 0, removed = 0;
  std::string left;
  for (unsigned seed : {20261213u, 101u, 202u}) {
    Frames damaged = rain;
    const std::vector<Defect> dust = bz_test::DrawDust(&damaged, w, h, seed);
    bool ok = false;
    const Frames out = bz_test::CleanWithStage(damaged, w, h, &ok);
    ASSERT_TRUE(ok);
    for (const Defect &d : dust) {
      if (d.scratch || !onStreak(d)) continue;
      ++touching;
      if (bz_test::DefectRemoved(d, rain, damaged, out)) {
        ++removed;
        continue;
      }
      left += " " + std::to_string(d.frame) + "@" + std::to_string(d.pixels.front() % w) + "," +
              std::to_string(d.pixels.front() / w);
    }
  }
  std::fprintf(stderr, "dust on rain: %d of %d blobs touching a streak removed (left:%s)\n", removed, touching,
               left.c_str());
  EXPECT_GE(touching, 10);
  EXPECT_GE(4 * removed, 3 * touching);
}

// In the shot's last frame a walker's head comes out from behind the sign post: the frame before hides that
// part, the two before show it on its way (57 pixels were lost).
TEST(OutlierQuality, WalkersAtTenFramesASecondInAShortShotKeepTheirLimbs) {
  ExpectContentLeftAlone("walkers10", "meadow10", 10, "walkers at 10 frames a second");
}

// Frames 35 to 44 of the same walk: in the seventh a trailing leg swings out from behind the sign post, a strip
// of it beside the post that neither frame beside shows whole (the one before hides it, the one after shows the
// leg slanted further on). It was filled with the meadow (122 pixels).
TEST(OutlierQuality, ALegSwingingOutFromBehindAPostIsKept) {
  ExpectContentLeftAlone("walkers10_35", "meadow10_35", 10, "a leg swinging out from behind a post");
}

// A candle flame in the dark (28x78 pixels at most) changing its height, width, lean and brightness every frame
// is kept whole, its halo too.
TEST(OutlierQuality, AFlickeringCandleFlameIsKept) { ExpectContentLeftAlone("flame", "night_flame", 16, "candle"); }

}  // namespace
