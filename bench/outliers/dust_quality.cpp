// How much seeded dust the outlier stage removes from a clip, beside ffmpeg's plain temporal median
// (tmedian=radius=1), and what each does to the rest of the picture. The stage runs as its window job runs
// in the pipeline (the stage's padded frames, scene values and motion vectors, default settings); the dust
// (bz_test::DrawDust, fixed seed) is drawn into the clean clip and its ground truth kept.
//
//   bz_dust_quality [--object PLAIN.mov] [--cut N] CLEAN.mov WIDTH HEIGHT
//     one line per side: share of defects removed, mean luma PSNR of the damaged frames before and after,
//     mean and lowest PSNR of the undamaged frames, pixels a frame changed more than 2 pixels from any defect;
//     then one line per side for the clean clip itself, cleaned without dust: pixels a frame changed by more
//     than 10 levels, and in the first and the last frame (the window reaches one way only) and, with --cut
//     (the first frame of a new shot), in the two frames beside the cut; with --object (CLEAN is PLAIN with a
//     small moving object drawn over it) the frames in which the object is kept
//   bz_dust_quality --noise CLEAN.mov NOISY.mov WIDTH HEIGHT
//     a dust-free clip with grain (NOISY, the same picture as CLEAN with grain added): mean luma PSNR against
//     CLEAN of the input, of ours and of tmedian, and what ours loses against the input
//   BZ_DUST_MISSED=1: also every defect ours left (frame, place, kind, contrast, its error before and after),
//     and with --noise each frame's PSNR and changed bytes
//
// bench/outliers/dust_quality.sh makes the clips and prints the table.
#include "outliers/quality/stage_cleaning.h"
#include "support/movie_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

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

// "ours clean: changed 0.4 px/frame, first 0 last 3 px, cut 0/0 px, object kept 50/50 frames" (the cut and
// the object only when given; "-" for them otherwise).
void PrintClean(const char *side, const Frames &clean, const Frames &out, const Frames &plain, int cut) {
  const std::vector<long> changed = bz_test::ChangedPixelsPerFrame(clean, out, 10);
  long sum = 0;
  for (long c : changed) sum += c;
  std::printf("%-8s clean: changed %.1f px/frame, first %ld last %ld px", side, double(sum) / double(changed.size()),
              changed.front(), changed.back());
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

int Fail(const std::string &why) {
  std::fprintf(stderr, "bz_dust_quality: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const bool noise = argc == 6 && std::string(argv[1]) == "--noise";
  std::string plainPath;
  int cut = -1, first = 1;
  while (!noise && first + 1 < argc && argv[first][0] == '-' && argv[first][1] == '-') {
    const std::string option = argv[first];
    if (option == "--object")
      plainPath = argv[first + 1];
    else if (option == "--cut")
      cut = std::atoi(argv[first + 1]);
    else
      return Fail("unknown option " + option);
    first += 2;
  }
  if (!noise && argc - first != 3)
    return Fail("usage: bz_dust_quality [--object PLAIN.mov] [--cut N] CLEAN.mov W H | "
                "--noise CLEAN.mov NOISY.mov W H");
  const int w = std::atoi(argv[argc - 2]), h = std::atoi(argv[argc - 1]);
  const Frames clean = bz_test::DecodeVideoWithFfmpeg(argv[noise ? 2 : first], w, h);
  if (clean.size() < 3) return Fail("cannot read the clean clip");
  // The stage's trace lines go to standard output: the figures go to standard error, then are printed.
  std::fflush(stdout);
  const int savedOut = dup(1);
  std::freopen("/dev/null", "w", stdout);
  auto restoreOut = [&] {
    std::fflush(stdout);
    dup2(savedOut, 1);
  };
  bool ok = false;
  if (noise) {
    const Frames noisy = bz_test::DecodeVideoWithFfmpeg(argv[3], w, h);
    if (noisy.size() != clean.size()) return Fail("the noisy clip differs in length");
    const Frames ours = bz_test::CleanWithStage(noisy, w, h, &ok);
    const Frames median = Tmedian(noisy, w, h);
    restoreOut();
    if (!ok || median.empty()) return Fail("the stage or ffmpeg failed");
    if (std::getenv("BZ_DUST_MISSED") != nullptr)
      for (size_t f = 0; f < clean.size(); ++f) {
        long changed = 0;
        for (size_t b = 0; b < noisy[f].size(); ++b) changed += noisy[f][b] != ours[f][b];
        std::printf("frame %zu: input %.2f ours %.2f dB, %ld bytes changed\n", f,
                    bz_test::Psnr(bz_test::LumaMse(noisy[f], clean[f])),
                    bz_test::Psnr(bz_test::LumaMse(ours[f], clean[f])), changed);
      }
    const double in = MeanPsnr(noisy, clean), out = MeanPsnr(ours, clean);
    std::printf("input %.2f dB  ours %.2f dB (%+.2f)  tmedian %.2f dB (%+.2f)\n", in, out, out - in,
                MeanPsnr(median, clean), MeanPsnr(median, clean) - in);
    return 0;
  }
  Frames plain;
  if (!plainPath.empty() && (plain = bz_test::DecodeVideoWithFfmpeg(plainPath, w, h)).size() != clean.size()) {
    restoreOut();
    return Fail("the clip without the object differs in length");
  }
  if (cut == 0 || cut >= int(clean.size())) {
    restoreOut();
    return Fail("the cut lies outside the clip");
  }
  Frames damaged = clean;
  const std::vector<bz_test::Defect> defects = bz_test::DrawDust(&damaged, w, h, 20261213u);
  const Frames ours = bz_test::CleanWithStage(damaged, w, h, &ok);
  const Frames median = Tmedian(damaged, w, h);
  bool cleanOk = false;
  const Frames oursClean = bz_test::CleanWithStage(clean, w, h, &cleanOk);
  const Frames medianClean = Tmedian(clean, w, h);
  restoreOut();
  if (!ok || !cleanOk || median.empty() || medianClean.empty()) return Fail("the stage or ffmpeg failed");
  const int n = int(clean.size());
  // A digest of our outputs, to show that a change keeps them bit for bit.
  if (std::getenv("BZ_DUST_DIGEST") != nullptr) {
    unsigned long long digest = 1469598103934665603ull;
    for (const auto &frame : ours)
      for (const auto byte : frame) digest = (digest ^ byte) * 1099511628211ull;
    std::printf("ours digest %016llx\n", digest);
  }
  PrintDust("ours", bz_test::MeasureDust(clean, damaged, ours, defects, w, h, 0, n));
  if (std::getenv("BZ_DUST_MISSED") != nullptr)
    for (const bz_test::Defect &d : defects)
      if (!bz_test::DefectRemoved(d, clean, damaged, ours)) {
        const double before = bz_test::DefectError(d, clean, damaged), after = bz_test::DefectError(d, clean, ours);
        std::printf("missed: frame %d at (%d, %d) %s contrast %d, %d solid pixels, error %.0f -> %.0f\n", d.frame,
                    d.pixels[0] % w, d.pixels[0] / w, d.scratch ? "scratch" : "blob", d.contrast, d.SolidPixels(),
                    before, after);
      }
  PrintDust("tmedian", bz_test::MeasureDust(clean, damaged, median, defects, w, h, 0, n));
  PrintClean("ours", clean, oursClean, plain, cut);
  PrintClean("tmedian", clean, medianClean, plain, cut);
  return 0;
}
