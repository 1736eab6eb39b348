// How much seeded dust the outlier stage removes from a clip, beside ffmpeg's plain temporal median
// (tmedian=radius=1), and what each does to the rest of the picture. The stage runs as its window job runs
// in the pipeline (the stage's padded frames, scene values and motion vectors, default settings); the dust
// (bz_test::DrawDust, fixed seed) is drawn into the clip and its ground truth kept.
//
//   bz_dust_quality [--object PLAIN.mov] [--cut N] [--reference PLAIN.mov] [--scratches N] CLIP.mov WIDTH HEIGHT
//     one line per side for the damaged clip: share of defects removed, mean luma PSNR of the damaged frames
//     before and after, mean and lowest PSNR of the undamaged frames, pixels a frame changed more than 2
//     levels more than 2 pixels from any defect;
//     then one line per side for the clip itself, cleaned without dust: pixels a frame changed by more than
//     10 levels, the most in one frame, those of the first and the last frame (the window reaches one way
//     only) and, with --cut (the first frame of a new shot), of the two frames beside the cut; with --object
//     (CLIP is PLAIN with a small moving object drawn over it) the frames in which the object is kept;
//     with --reference (CLIP is PLAIN with grain added): the mean luma PSNR against PLAIN of the clip without
//     dust, of ours and of tmedian, and what each loses against the input; with --scratches, N scratches
//     (bz_test::DrawScratches, one to a frame) are drawn instead of the dust
//   bz_dust_quality --noise PLAIN.mov NOISY.mov WIDTH HEIGHT
//     the reference line alone
//   BZ_TRACE=1: the stage's trace lines are kept (the run without dust first), not sent to /dev/null
//   BZ_DUST_RULES=1: also how many specks each rule decided (BZ_OuSpeckRule) in our run with dust and without
//   BZ_DUST_MISSED=1: also every defect ours left (frame, centre, kind, contrast, its error before and after
//     and, with --object, its distance from the object), how many defects were left on the object, within 16
//     pixels of it and farther, the pixels ours changed in each frame of the clip without dust, and with a
//     reference each frame's PSNR
//
// bench/outliers/dust_quality.sh makes the clips and prints the table.
#include "outliers/quality/stage_cleaning.h"
#include "outliers/speck_rules.h"
#include "support/movie_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bz_test::Frames;

// tmedian over the clip through a raw file; it leaves out the first and the last frame (it needs both
// neighbours), which count as it leaves them, unchanged. Empty when ffmpeg fails.
Frames Tmedian(const Frames &in, int w, int h) {
  char path[] = "/tmp/bz_dust_quality_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  {
    std::ofstream raw(path, std::ios::binary);
    for (const auto &f : in) raw.write(reinterpret_cast<const char *>(f.data()), std::streamsize(f.size()));
  }
  std::string out;
  const int rc = bz_test::RunCommand("ffmpeg -v error -f rawvideo -pix_fmt uyvy422 -s " + std::to_string(w) + "x" +
                                         std::to_string(h) + " -r 25 -i " + bz_test::ShellQuote(path) +
                                         " -vf tmedian=radius=1 -pix_fmt uyvy422 -f rawvideo -",
                                     &out);
  std::remove(path);
  if (rc != 0) return {};
  Frames result(1, in.front());
  const size_t bytes = size_t(2 * w * h);
  for (size_t at = 0; at + bytes <= out.size(); at += bytes)
    result.emplace_back(out.begin() + long(at), out.begin() + long(at + bytes));
  result.push_back(in.back());
  if (result.size() != in.size()) return {};
  return result;
}

void PrintDust(const char *side, const bz_test::DustFigures &s) {
  std::printf("%-8s removed %5.1f %% (%d/%d)  damaged frames %.2f -> %.2f dB (%+.2f)  undamaged frames mean %.2f "
              "min %.2f dB  changed where nothing was seeded %.1f px/frame\n",
              side, 100.0 * s.RemovedShare(), s.removed, s.defects, s.damagedBefore, s.damagedAfter,
              s.damagedAfter - s.damagedBefore, s.undamagedAfter, s.undamagedMin, s.changedPerFrame);
}

// "ours clean: changed 0.4 px/frame, most 12, first 0 last 3 px, cut 0/0 px, object kept 50/50 frames" (the
// cut and the object only when given; "-" for them otherwise).
void PrintClean(const char *side, const Frames &clean, const Frames &out, const Frames &plain, int cut) {
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  long sum = 0, most = 0;
  for (long c : changed) {
    sum += c;
    most = std::max(most, c);
  }
  std::printf("%-8s clean: changed %.1f px/frame, most %ld, first %ld last %ld px", side,
              double(sum) / double(changed.size()), most, changed.front(), changed.back());
  if (cut > 0)
    std::printf(", cut %ld/%ld px", changed[size_t(cut - 1)], changed[size_t(cut)]);
  else
    std::printf(", cut - px");
  if (!plain.empty()) {
    int kept = 0;
    for (size_t f = 0; f < clean.size(); ++f) kept += bz_test::ObjectKept(plain, clean, out, f);
    std::printf(", object kept %d/%zu frames\n", kept, clean.size());
  } else {
    std::printf(", object kept - frames\n");
  }
}

double MeanPsnr(const Frames &a, const Frames &clean) {
  double sum = 0;
  for (size_t f = 0; f < a.size(); ++f) sum += bz_test::Psnr(bz_test::LumaMse(a[f], clean[f]));
  return a.empty() ? 0 : sum / double(a.size());
}

// "ours-rules with dust: FoundBothSides 12 kept, NotSeenElsewhere 803 removed, ..." (the rules that decided
// some speck, with how many).
void PrintRules(const char *run, const long counts[kBZ_OuNumSpeckRules]) {
  std::printf("ours-rules %s:", run);
  const char *separator = " ";
  for (SInt32 r = 0; r < kBZ_OuNumSpeckRules; ++r) {
    if (counts[r] == 0) continue;
    const auto rule = BZ_OuSpeckRule(r);
    std::printf("%s%s %ld%s", separator, BZ_OuSpeckRuleName(rule), counts[r],
                rule == kBZ_OuRuleNone ? "" : BZ_OuSpeckRuleKeeps(rule) ? " kept" : " removed");
    separator = ", ";
  }
  std::printf("\n");
}

int Fail(const std::string &why) {
  std::fprintf(stderr, "bz_dust_quality: %s\n", why.c_str());
  return 1;
}

// The clip without dust (noisy: the reference with grain) against the reference, beside ours and tmedian.
void PrintReference(const Frames &reference, const Frames &noisy, const Frames &ours, const Frames &median) {
  if (std::getenv("BZ_DUST_MISSED") != nullptr)
    for (size_t f = 0; f < reference.size(); ++f)
      std::printf("frame %zu: input %.2f ours %.2f dB\n", f, bz_test::Psnr(bz_test::LumaMse(noisy[f], reference[f])),
                  bz_test::Psnr(bz_test::LumaMse(ours[f], reference[f])));
  const double in = MeanPsnr(noisy, reference), out = MeanPsnr(ours, reference), med = MeanPsnr(median, reference);
  std::printf("input %.2f dB  ours %.2f dB (%+.2f)  tmedian %.2f dB (%+.2f)\n", in, out, out - in, med, med - in);
}

// What the best fills could score under grain, by the same measure: the damaged clip with each defect's
// pixels of coverage 0.5 or more set to the grain-free reference ("smooth", a fill that knows the picture
// but not the grain the dust hid), or to the reference plus the grain of the same pixel in the next frame
// ("grain given back", a fill that knows the picture and copies grain that is not the hidden one). The grain
// the dust hid cannot be known from any other frame, so these bound what any fill can reach.
void PrintFillBounds(const Frames &reference, const Frames &clean, const Frames &damaged,
                     const std::vector<bz_test::Defect> &defects, int w, int h) {
  const int n = int(clean.size());
  Frames smooth = damaged, grainy = damaged;
  for (const bz_test::Defect &d : defects) {
    const size_t f = size_t(d.frame), g = d.frame + 1 < n ? f + 1 : f - 1;
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      if (d.coverage[i] < 0.5f) continue;
      const size_t at = size_t(2 * d.pixels[i] + 1);
      smooth[f][at] = reference[f][at];
      const int grain = int(clean[g][at]) - int(reference[g][at]);
      grainy[f][at] = uint8_t(std::clamp(int(reference[f][at]) + grain, 0, 255));
    }
  }
  const bz_test::DustFigures a = bz_test::MeasureDust(clean, damaged, smooth, defects, w, h, 0, n);
  const bz_test::DustFigures b = bz_test::MeasureDust(clean, damaged, grainy, defects, w, h, 0, n);
  std::printf("bounds: smooth fill %.1f %% (%d/%d), grain given back %.1f %% (%d/%d)\n", 100.0 * a.RemovedShare(),
              a.removed, a.defects, 100.0 * b.RemovedShare(), b.removed, b.defects);
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plainPath, referencePath;
  int cut = -1, scratches = 0;
  const bool noiseOnly = args.size() == 5 && args[0] == "--noise";
  if (noiseOnly) {
    referencePath = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  while (!noiseOnly && args.size() > 3 && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--object")
      plainPath = args[1];
    else if (args[0] == "--cut")
      cut = std::atoi(args[1].c_str());
    else if (args[0] == "--reference")
      referencePath = args[1];
    else if (args[0] == "--scratches")
      scratches = std::atoi(args[1].c_str());
    else
      return Fail("unknown option " + args[0]);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 3)
    return Fail("usage: bz_dust_quality [--object PLAIN.mov] [--cut N] [--reference PLAIN.mov] [--scratches N] CLIP.mov "
                "W H | "
                "--noise PLAIN.mov NOISY.mov W H");
  const int w = std::atoi(args[1].c_str()), h = std::atoi(args[2].c_str());
  const Frames clean = bz_test::DecodeVideoWithFfmpeg(args[0], w, h);
  if (clean.size() < 3) return Fail("cannot read the clip");
  Frames plain, reference;
  if (!plainPath.empty() && (plain = bz_test::DecodeVideoWithFfmpeg(plainPath, w, h)).size() != clean.size())
    return Fail("the clip without the object differs in length");
  if (!referencePath.empty() &&
      (reference = bz_test::DecodeVideoWithFfmpeg(referencePath, w, h)).size() != clean.size())
    return Fail("the reference clip differs in length");
  if (cut == 0 || cut >= int(clean.size())) return Fail("the cut lies outside the clip");
  // The stage's trace lines go to standard output: the figures are printed once it is put back.
  // With BZ_TRACE set they are kept, the clip without dust first.
  std::fflush(stdout);
  const bool traced = std::getenv("BZ_TRACE") != nullptr;
  const int savedOut = dup(1);
  if (!traced) std::freopen("/dev/null", "w", stdout);
  auto restoreOut = [&] {
    std::fflush(stdout);
    if (!traced) dup2(savedOut, 1);
  };
  bool ok = false, cleanOk = false;
  // The clip without dust, through both sides; the rules that decided the specks of each of our runs.
  long cleanRules[kBZ_OuNumSpeckRules], dustRules[kBZ_OuNumSpeckRules];
  BZ_OuResetSpeckRuleCounts();
  const Frames oursClean = bz_test::CleanWithStage(clean, w, h, &cleanOk);
  BZ_OuGetSpeckRuleCounts(cleanRules);
  const Frames medianClean = Tmedian(clean, w, h);
  if (noiseOnly) {
    restoreOut();
    if (!cleanOk || medianClean.empty()) return Fail("the stage or ffmpeg failed");
    PrintReference(reference, clean, oursClean, medianClean);
    return 0;
  }
  Frames damaged = clean;
  const std::vector<bz_test::Defect> defects = scratches > 0
                                                   ? bz_test::DrawScratches(&damaged, w, h, scratches, 20261214u)
                                                   : bz_test::DrawDust(&damaged, w, h, 20261213u);
  BZ_OuResetSpeckRuleCounts();
  const Frames ours = bz_test::CleanWithStage(damaged, w, h, &ok);
  BZ_OuGetSpeckRuleCounts(dustRules);
  const Frames median = Tmedian(damaged, w, h);
  restoreOut();
  if (!ok || !cleanOk || median.empty() || medianClean.empty()) return Fail("the stage or ffmpeg failed");
  const int n = int(clean.size());
  // A digest of our outputs, to show that a change keeps them bit for bit.
  if (std::getenv("BZ_DUST_DIGEST") != nullptr) {
    unsigned long long digest = 1469598103934665603ull;
    for (const Frames *clip : {&ours, &oursClean})
      for (const auto &frame : *clip)
        for (const auto byte : frame) digest = (digest ^ byte) * 1099511628211ull;
    std::printf("ours digest %016llx\n", digest);
  }
  PrintDust("ours", bz_test::MeasureDust(clean, damaged, ours, defects, w, h, 0, n));
  if (std::getenv("BZ_DUST_MISSED") != nullptr) {
    // With an object: how far the defect's nearest pixel lies from it in the frame or the frames beside.
    constexpr int kReach = 32;
    auto objectDistance = [&](const bz_test::Defect &d) {
      int best = kReach + 1;
      for (int g = std::max(0, d.frame - 1); g <= std::min(n - 1, d.frame + 1) && !plain.empty(); ++g)
        for (int p : d.pixels)
          for (int y = std::max(0, p / w - kReach); y <= std::min(h - 1, p / w + kReach); ++y)
            for (int x = std::max(0, p % w - kReach); x <= std::min(w - 1, p % w + kReach); ++x) {
              const int q = y * w + x, dist = std::max(std::abs(x - p % w), std::abs(y - p / w));
              if (dist < best && std::abs(int(clean[size_t(g)][2 * q + 1]) - int(plain[size_t(g)][2 * q + 1])) > 10)
                best = dist;
            }
      return best;
    };
    int bands[3] = {0, 0, 0}, bandsMissed[3] = {0, 0, 0};
    for (const bz_test::Defect &d : defects) {
      if (d.pixels.empty()) continue;
      const int distance = plain.empty() ? kReach + 1 : objectDistance(d);
      const int band = distance == 0 ? 0 : distance <= 16 ? 1 : 2;
      ++bands[band];
      if (bz_test::DefectRemoved(d, clean, damaged, ours)) continue;
      ++bandsMissed[band];
      const double before = bz_test::DefectError(d, clean, damaged), after = bz_test::DefectError(d, clean, ours);
      long sh = 0, sv = 0;
      for (int p : d.pixels) sh += p % w, sv += p / w;
      const long np = long(d.pixels.size());
      std::printf("missed: frame %d at (%ld, %ld) %s contrast %d, %d solid pixels, error %.0f -> %.0f, object %s\n",
                  d.frame, sh / np, sv / np, d.scratch ? "scratch" : "blob", d.contrast, d.SolidPixels(), before,
                  after, plain.empty() ? "-" : distance > kReach ? "far" : std::to_string(distance).c_str());
    }
    if (!plain.empty())
      std::printf("missed by the object's distance: on it %d of %d, within 16 px %d of %d, farther %d of %d\n",
                  bandsMissed[0], bands[0], bandsMissed[1], bands[1], bandsMissed[2], bands[2]);
    const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, oursClean, 10);
    for (size_t f = 0; f < changed.size(); ++f)
      if (changed[f] > 0) std::printf("clean frame %zu: %ld px changed by more than 10 levels\n", f, changed[f]);
  }
  PrintDust("tmedian", bz_test::MeasureDust(clean, damaged, median, defects, w, h, 0, n));
  PrintClean("ours", clean, oursClean, plain, cut);
  PrintClean("tmedian", clean, medianClean, plain, cut);
  if (!reference.empty()) PrintReference(reference, clean, oursClean, medianClean);
  if (!reference.empty() && std::getenv("BZ_DUST_BOUNDS") != nullptr)
    PrintFillBounds(reference, clean, damaged, defects, w, h);
  if (std::getenv("BZ_DUST_RULES") != nullptr) {
    PrintRules("with dust", dustRules);
    PrintRules("without dust", cleanRules);
  }
  return 0;
}
