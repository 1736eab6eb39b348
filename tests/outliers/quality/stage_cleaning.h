// The outlier stage's window job run over a whole clip in memory, as the stage runs it (padded frames, scene
// values and each pair's motion vectors), for the quality test and the quality benchmark; dust drawn with its
// ground truth; and the figures both report. No test framework: failures come back as results.
#pragma once

#include "engine/runtime/method_settings.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "general/processor_info.h"
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_motion.h"
#include "outliers/outlier_worker.h"
#include "outliers/scene_values.h"
#include "support/speck_damage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace bz_test {

using Frames = std::vector<std::vector<uint8_t>>;

// A clip as the stage holds it: padded frames (margins mirrored) and the scene value of each frame against the
// one before it, with the default settings (apply on, executing).
struct StageClip {
  BZ_OuSett sett{};
  BZ_OuParams params{};
  SInt64 frameSize = 0;
  int w = 0, h = 0;
  bool ok = true;  // the buffer size, the padding and the coefficients all came out
  std::vector<std::vector<UInt8>> padded;
  std::vector<SInt32> scene;
  std::vector<std::vector<UInt8>> pairMv;

  StageClip(const Frames &frames, int width, int height) : w(width), h(height) {
    GL_GetProcessorInfo(&gBZ.procInfo);  // the vector paths, as the application has them
    BZ_MakeDefaultOuSett(&sett);
    sett.apply = true;
    params.sett = &sett;
    params.executing = true;
    params.inWidth = w;
    params.inHeight = h;
    params.numInBuffers = 4 * sett.numConstPix + 1;
    ok = BZ_GetBufferSize(h, w, false, &params.height, &params.width, &frameSize) == noErr;
    BZ_PadParams pad{w, h, params.width, params.height, false};
    padded.assign(frames.size(), std::vector<UInt8>(size_t(frameSize), 0));
    for (size_t f = 0; f < frames.size(); ++f) {
      for (int y = 0; y < h; ++y)
        std::copy_n(frames[f].begin() + 2 * y * w, 2 * w, padded[f].begin() + 2 * ((y + 8) * params.width + 8));
      ok = ok && BZ_PadFrame(&pad, padded[f].data()) == noErr;
    }
    scene.assign(frames.size(), 0);
    for (size_t f = 1; f < frames.size(); ++f)
      scene[f] = BZ_OuGetAvPixelDiff(&params, padded[f].data(), padded[f - 1].data());
    // The vectors of each pair (f - 1, f), as the stage's frame job makes them when frame f arrives.
    float coeffs[25][6];
    ok = ok && BZ_MvGetCoeffs(coeffs) == noErr;
    pairMv.assign(frames.size(), std::vector<UInt8>(BZ_MvArraySize(w, h)));
    std::vector<UInt8> scratchMv(BZ_MvScratchSize(w, h));
    for (size_t f = 1; f < frames.size(); ++f)
      BZ_OuFindFramePairVectors(&params, coeffs, scene[f], padded[f - 1].data(), padded[f].data(),
                                pairMv[f].data(), scratchMv.data());
  }
  StageClip(const StageClip &) = delete;
  StageClip &operator=(const StageClip &) = delete;

  SInt32 K() const { return sett.numConstPix; }
  size_t Plane() const { return size_t(params.width) * size_t(params.height); }
  // The window around centre c as the stage hands it to a window job: empty slots beyond the movie's ends.
  void Window(int c, UInt8 *window[kBZ_OuNumWindowSlots], SInt32 nums[kBZ_OuNumWindowSlots],
              SInt32 av[kBZ_OuNumWindowSlots]) {
    for (SInt32 i = 0; i < kBZ_OuNumWindowSlots; ++i) {
      window[i] = nullptr;
      nums[i] = av[i] = 0;
    }
    for (SInt32 i = 0; i < params.numInBuffers; ++i) {
      const int f = c - 2 * K() + i;
      nums[i] = f;
      if (f >= 0 && f < int(padded.size())) window[i] = padded[size_t(f)].data();
    }
    for (SInt32 i = 0; i + 1 < params.numInBuffers; ++i)
      av[i] = window[i] != nullptr && window[i + 1] != nullptr ? scene[size_t(c - 2 * K() + i + 1)] : 0;
  }
  // The window's motion vectors: mv[i] those of the pair (slot i, slot i + 1) when both hold a frame.
  void WindowMv(int c, UInt8 *const window[kBZ_OuNumWindowSlots], void *mv[kBZ_OuNumWindowSlots]) {
    for (SInt32 i = 0; i < kBZ_OuNumWindowSlots; ++i) mv[i] = nullptr;
    for (SInt32 i = 0; i + 1 < params.numInBuffers; ++i)
      if (window[i] != nullptr && window[i + 1] != nullptr) mv[i] = pairMv[size_t(c - 2 * K() + i + 1)].data();
  }
  // The picture pixel of a padded plane index.
  int PicturePixel(SInt32 index) const { return (index / params.width - 8) * w + index % params.width - 8; }
};

// The clip through the stage's window job, frame by frame; *ok false when a job failed or the clip could not
// be set up. The trace lines of the stage go to standard output.
inline Frames CleanWithStage(const Frames &damaged, int w, int h, bool *ok) {
  StageClip clip(damaged, w, h);
  *ok = clip.ok;
  std::vector<UInt16> data(clip.Plane());
  std::vector<SInt32> pixelList(clip.Plane());
  std::vector<UInt8> out(static_cast<size_t>(clip.frameSize));
  Frames cleaned;
  for (int c = 0; c < int(damaged.size()); ++c) {
    UInt8 *window[kBZ_OuNumWindowSlots];
    SInt32 nums[kBZ_OuNumWindowSlots], av[kBZ_OuNumWindowSlots];
    clip.Window(c, window, nums, av);
    void *mv[kBZ_OuNumWindowSlots];
    clip.WindowMv(c, window, mv);
    *ok = *ok && BZ_OuRemoveOutliers(&clip.params, av, nums, window, out.data(), pixelList.data(), data.data(), mv,
                                     nullptr, nullptr, nullptr) == noErr;
    std::vector<uint8_t> frame(size_t(2 * w * h));
    for (int y = 0; y < h; ++y)
      std::copy_n(out.begin() + 2 * ((y + 8) * clip.params.width + 8), 2 * w, frame.begin() + 2 * y * w);
    cleaned.push_back(std::move(frame));
  }
  return cleaned;
}

// Dust as film gathers it: on every third frame (never two neighbouring frames), 20 to 40 soft blobs 2 to 12
// pixels across, darker or brighter by 40 to 120 levels of luma, and on every sixth of those frames a thin
// vertical scratch (1 to 2 pixels wide, 40 to 200 long). Luma only; the pixels each covers kept.
inline std::vector<Defect> DrawDust(Frames *frames, int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<Defect> defects;
  for (int f = 1; f < int(frames->size()); f += 3) {
    const int count = 20 + int(uniform(0, 21));
    const bool withScratch = (f / 3) % 6 == 2;
    for (int i = 0; i < count + (withScratch ? 1 : 0); ++i) {
      Defect d{};
      d.frame = f;
      d.scratch = i == count;
      d.contrast = 40 + int(uniform(0, 81));
      const int sign = uniform(0, 1) < 0.5 ? -1 : 1;
      const double cx = uniform(16, width - 16), cy = uniform(16, height - 16);
      const double radius = uniform(1, 6), length = uniform(40, 200), thickness = uniform(1, 2);
      const int reachX = d.scratch ? int(thickness) + 2 : int(radius) + 2;
      const int reachY = d.scratch ? int(length / 2) + 2 : int(radius) + 2;
      PaintDefect(&(*frames)[size_t(f)], width, height, cx, cy, reachX, reachY, sign, &d, [&](double dx, double dy) {
        return d.scratch ? std::clamp(thickness / 2 + 0.5 - std::abs(dx), 0.0, 1.0) *
                               std::clamp(length / 2 + 0.5 - std::abs(dy), 0.0, 1.0)
                         : std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
      });
      defects.push_back(std::move(d));
    }
  }
  return defects;
}

// Scratches as a projector's gate leaves them: count thin vertical lines (1 to 2 pixels wide, 60 to 200 long,
// 40 to 120 levels darker or brighter, soft-edged), one to a frame on frames spread evenly over the clip but
// its first and last, and never within 24 pixels of the one on the frame before (a scratch in the same place
// on two frames running is picture to any temporal method). Luma only.
inline std::vector<Defect> DrawScratches(Frames *frames, int width, int height, int count, unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
  std::vector<Defect> defects;
  const int n = int(frames->size());
  if (n < 3 || count <= 0) return defects;
  double lastX = -100;
  int lastFrame = -100;
  for (int i = 0; i < count; ++i) {
    Defect d{};
    d.frame = 1 + int(double(i) * (n - 3) / std::max(1, count - 1) + 0.5);
    d.scratch = true;
    d.contrast = 40 + int(uniform(0, 81));
    const int sign = uniform(0, 1) < 0.5 ? -1 : 1;
    const double length = uniform(60, 200), thickness = uniform(1, 2);
    double cx = uniform(16, width - 16);
    while (d.frame == lastFrame + 1 && std::abs(cx - lastX) < 24) cx = uniform(16, width - 16);
    const double cy = uniform(16 + length / 2, height - 16 - length / 2);
    lastX = cx;
    lastFrame = d.frame;
    PaintDefect(&(*frames)[size_t(d.frame)], width, height, cx, cy, int(thickness) + 2, int(length / 2) + 2, sign, &d,
                [&](double dx, double dy) {
                  return std::clamp(thickness / 2 + 0.5 - std::abs(dx), 0.0, 1.0) *
                         std::clamp(length / 2 + 0.5 - std::abs(dy), 0.0, 1.0);
                });
    defects.push_back(std::move(d));
  }
  return defects;
}

inline double LumaMse(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  double sum = 0;
  const size_t pixels = a.size() / 2;
  for (size_t p = 0; p < pixels; ++p) {
    const double d = double(a[2 * p + 1]) - double(b[2 * p + 1]);
    sum += d * d;
  }
  return pixels > 0 ? sum / double(pixels) : 0;
}
// ffmpeg's psnr filter's luma figure; an identical frame counts as 100 dB.
inline double Psnr(double mse) { return mse > 0 ? std::min(100.0, 10 * std::log10(255.0 * 255.0 / mse)) : 100.0; }

// The absolute luma error of a clip's frame over the defect's pixels of coverage 0.5 or more.
inline double DefectError(const Defect &d, const Frames &clean, const Frames &clip) {
  double sum = 0;
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    if (d.coverage[i] < 0.5f) continue;
    const size_t at = size_t(2 * d.pixels[i] + 1), f = size_t(d.frame);
    sum += std::abs(int(clip[f][at]) - int(clean[f][at]));
  }
  return sum;
}

// A defect is removed when at least 75 % of that error is gone.
inline bool DefectRemoved(const Defect &d, const Frames &clean, const Frames &damaged, const Frames &out) {
  const double before = DefectError(d, clean, damaged);
  return before > 0 && DefectError(d, clean, out) <= 0.25 * before;
}

// The figures of a cleaned clip against the clean one: the share of defects removed, the mean luma PSNR of
// the damaged frames before and after and of the undamaged frames after, and the pixels changed (luma or
// chroma by more than 2 levels from the damaged clip) more than 2 pixels from every defect of their frame.
struct DustFigures {
  int defects = 0, removed = 0;
  int damagedFrames = 0, undamagedFrames = 0;
  double damagedBefore = 0, damagedAfter = 0, undamagedAfter = 0, undamagedMin = 100;
  double changedPerFrame = 0;  // where nothing was seeded
  double RemovedShare() const { return defects > 0 ? double(removed) / defects : 1.0; }
};

inline DustFigures MeasureDust(const Frames &clean, const Frames &damaged, const Frames &out,
                               const std::vector<Defect> &defects, int w, int h, int first, int last) {
  DustFigures s;
  std::vector<uint8_t> nearDefect(size_t(w) * size_t(h));
  long changed = 0;
  for (int f = first; f < last; ++f) {
    std::fill(nearDefect.begin(), nearDefect.end(), 0);
    bool damagedFrame = false;
    for (const Defect &d : defects) {
      if (d.frame != f) continue;
      damagedFrame = true;
      ++s.defects;
      s.removed += DefectRemoved(d, clean, damaged, out);
      for (int p : d.pixels)
        for (int dy = -2; dy <= 2; ++dy)
          for (int dx = -2; dx <= 2; ++dx) {
            const int x = p % w + dx, y = p / w + dy;
            if (x >= 0 && x < w && y >= 0 && y < h) nearDefect[size_t(y * w + x)] = 1;
          }
    }
    const std::vector<uint8_t> &o = out[size_t(f)], &d = damaged[size_t(f)];
    for (size_t p = 0; p < nearDefect.size(); ++p)
      if (!nearDefect[p] && (std::abs(int(o[2 * p]) - int(d[2 * p])) > 2 ||
                             std::abs(int(o[2 * p + 1]) - int(d[2 * p + 1])) > 2))
        ++changed;
    const double after = Psnr(LumaMse(o, clean[size_t(f)]));
    if (damagedFrame) {
      ++s.damagedFrames;
      s.damagedBefore += Psnr(LumaMse(d, clean[size_t(f)]));
      s.damagedAfter += after;
    } else {
      ++s.undamagedFrames;
      s.undamagedAfter += after;
      s.undamagedMin = std::min(s.undamagedMin, after);
    }
  }
  if (s.damagedFrames > 0) {
    s.damagedBefore /= s.damagedFrames;
    s.damagedAfter /= s.damagedFrames;
  }
  if (s.undamagedFrames > 0) s.undamagedAfter /= s.undamagedFrames;
  if (last > first) s.changedPerFrame = double(changed) / (last - first);
  return s;
}

// The same dust as every case seeds (a fixed seed) drawn over `clip`, cleaned by the stage and measured
// over the whole clip; *ok false when the stage failed.
inline DustFigures SeedCleanAndMeasureDust(const Frames &clip, int w, int h, bool *ok) {
  Frames damaged = clip;
  const std::vector<Defect> defects = DrawDust(&damaged, w, h, 20261213u);
  const Frames cleaned = CleanWithStage(damaged, w, h, ok);
  return MeasureDust(clip, damaged, cleaned, defects, w, h, 0, int(clip.size()));
}

// What cleaning did to a clip that has no dust: per frame, the pixels whose luma or chroma byte changed by
// more than `level` levels.
inline std::vector<long> ChangedPixelsPerFrame(const Frames &in, const Frames &out, int level) {
  std::vector<long> changed(in.size(), 0);
  for (size_t f = 0; f < in.size() && f < out.size(); ++f)
    for (size_t p = 0; p + 1 < in[f].size(); p += 2)
      changed[f] += std::abs(int(out[f][p]) - int(in[f][p])) > level ||
                    std::abs(int(out[f][p + 1]) - int(in[f][p + 1])) > level;
  return changed;
}

// Whether a small object drawn over a plain clip (withObject, the same clip with it) is still in the cleaned
// frame f: its pixels are those where it changes the luma by more than 20 levels, and it is kept while no more
// than a quarter of what it adds there is gone. A frame without the object counts as kept.
inline bool ObjectKept(const Frames &plain, const Frames &withObject, const Frames &out, size_t f) {
  double added = 0, gone = 0;
  for (size_t p = 1; p < plain[f].size(); p += 2) {
    const int a = int(withObject[f][p]) - int(plain[f][p]);
    if (std::abs(a) <= 20) continue;
    added += std::abs(a);
    gone += std::abs(int(out[f][p]) - int(withObject[f][p]));
  }
  return gone <= 0.25 * added;
}

}  // namespace bz_test
