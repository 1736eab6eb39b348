// Logo removal through the whole engine, headless, on clips made by ffmpeg at 352 x 288: an opaque box
// removed by interpolation and diminished, a box found by an analysis run and removed through its mask, a
// transparent box whose mask and transparency are found and un-blended, the fade leaving the first second
// alone, and bad masks and rectangles that end the run before any frame without touching the source.
#include "methods/logo_stage.h"

#include "support/file_fixtures.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

using namespace bz_test;

// Every helper below treats frames as packed UYVY at this size, two bytes per pixel. A frame is
// therefore 352 * 288 * 2 = 202752 bytes. The clips are made at s=352x288 to match.
constexpr int kWidth = 352, kHeight = 288;

std::string MakeClip(const TempDir &dir, const std::string &name, const std::string &source, const std::string &filters) {
  const std::string path = dir.File(name);
  // With no filters the chain only converts to packed 4:2:2. Otherwise the caller's filters run
  // first, so a drawn box is converted together with the picture.
  const std::string chain = filters.empty() ? "format=uyvy422" : filters + ",format=uyvy422";
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i " + ShellQuote(source) + " -vf " + ShellQuote(chain) +
                          " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(path);
  // EXPECT rather than ASSERT: a failing ffmpeg call records the failure, and the path is still
  // returned to the caller.
  EXPECT_EQ(0, RunCommand(cmd)) << cmd;
  return path;
}

std::string Frames(const std::string &path) {
  // The video stream is decoded to raw uyvy422 on stdout and captured whole. The callers get the
  // frame count as size / 202752.
  std::string out;
  EXPECT_EQ(0, RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:v -f rawvideo -pix_fmt uyvy422 -", &out))
      << path;
  return out;
}

int Luma(const std::string &frames, size_t f, int x, int y) {
  // In UYVY each pixel's second byte is luma and its first is chroma, alternating Cb and Cr. For
  // example, frame 0, x = 1, y = 0 reads byte 3.
  return UInt8(frames[((f * kHeight + size_t(y)) * kWidth + size_t(x)) * 2 + 1]);
}

// Mean absolute luma difference inside the rectangle over every frame.
double InsideError(const std::string &a, const std::string &b, const Rect &r) {
  // The frame count is taken from a alone.
  const size_t frames = a.size() / (size_t(kWidth) * kHeight * 2);
  double sum = 0;
  size_t n = 0;
  for (size_t f = 0; f < frames; ++f)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x, ++n) sum += std::abs(Luma(a, f, x, y) - Luma(b, f, x, y));
  // An empty rectangle gives 0 instead of dividing by zero.
  const double error = n > 0 ? sum / double(n) : 0;
  std::printf("mean absolute luma error inside the rectangle: %.3f\n", error);
  return error;
}

// Whether two frame sets are equal outside the rectangle, and inside it for the given frames only.
bool EqualOutside(const std::string &a, const std::string &b, const Rect &r) {
  // Sets of different size, such as different frame counts, count as unequal at once.
  if (a.size() != b.size()) return false;
  const size_t frames = a.size() / (size_t(kWidth) * kHeight * 2);
  for (size_t f = 0; f < frames; ++f)
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // Pixels inside r are skipped in every frame, so nothing there can make the sets unequal.
        if (y >= r.top && y < r.bottom && x >= r.left && x < r.right) continue;
        const size_t at = ((f * kHeight + size_t(y)) * kWidth + size_t(x)) * 2;
        // Both bytes of the pixel are compared, chroma and luma.
        if (a[at] != b[at] || a[at + 1] != b[at + 1]) return false;
      }
  return true;
}

// Intersection over union of the logo method's mask (in frame coordinates) with a box.
double MaskOverlap(const Rect &box) {
  // Reads the mask that the last run left in the global task data. This is why each test resets
  // that data through LogoState.
  const BZ_RlDlgTaskData *data = gBZ.dlgTaskData.rlDlgTaskData;
  // With no task data or no mask the overlap is 0, which fails any threshold check.
  if (data == nullptr || data->isMaskPixel == nullptr) return 0;
  const Rect &m = data->maskRect;
  const int w = m.right - m.left;
  size_t both = 0, maskOnly = 0, boxOnly = 0;
  // The loops span the bounding box of mask rectangle and box together, so every pixel of either
  // is counted exactly once.
  for (int y = std::min(m.top, box.top); y < std::max(m.bottom, box.bottom); ++y)
    for (int x = std::min(m.left, box.left); x < std::max(m.right, box.right); ++x) {
      const bool inMask = y >= m.top && y < m.bottom && x >= m.left && x < m.right &&
                          data->isMaskPixel[(y - m.top) * w + (x - m.left)] != 0;
      const bool inBox = y >= box.top && y < box.bottom && x >= box.left && x < box.right;
      // Comma-separated sums: each bool adds 0 or 1 to its counter.
      both += inMask && inBox, maskOnly += inMask && !inBox, boxOnly += inBox && !inMask;
    }
  // For example, a mask that is exactly a 30 x 40 box gives 1200 / (1200 + 0 + 0) = 1.
  const double iou = double(both) / double(both + maskOnly + boxOnly);
  std::printf("logo mask: %zu pixels in the box, %zu outside, %zu of the box missed, IoU %.3f\n", both, maskOnly,
              boxOnly, iou);
  return iou;
}

BZ_CleaninSett Logo(BZ_RlMode mode, Rect rect) {
  // Starting from NoCleaning leaves logo removal as the only cleaning switched on. The rectangle
  // is in frame coordinates.
  BZ_CleaninSett c = NoCleaning();
  c.removeLogo.apply = true;
  c.removeLogo.mode = mode;
  c.removeLogo.logoRect = rect;
  return c;
}

// An analysis run that finds the mask on the rectangle (mode 3, findMask).
MethodRunResult FindLogo(const TempDir &dir, int workers, Rect rect, bool transparent) {
  MethodRunOptions analysis;
  analysis.workers = workers;
  analysis.kind = MethodRunKind::kAnalysis;
  analysis.autoSettCalc = kBZ_RlAutoSettStage;
  analysis.statisticsStep = false;
  analysis.cleaning = Logo(kBZ_LogoModeUseMask, rect);
  // Mode UseMask with findMask set makes this run search for the mask instead of reading one.
  analysis.cleaning->removeLogo.findMask = true;
  analysis.cleaning->removeLogo.transparent = transparent;
  // The transparency starts at 0.5. The transparent test expects about 0.7 in a.cleaning, so the
  // run replaces this value.
  analysis.cleaning->removeLogo.transparency = 0.5;
  // The result's cleaning carries the settings as the run left them, and ExecuteFound reuses them.
  return RunMethodProject(dir, analysis);
}

// An execution with what an analysis found.
MethodRunResult ExecuteFound(const TempDir &dir, int workers, const BZ_CleaninSett &found) {
  MethodRunOptions run;
  run.workers = workers;
  run.cleaning = found;
  // findMask is cleared so the execution removes the logo with the mask just found rather than
  // searching again.
  run.cleaning->removeLogo.findMask = false;
  return RunMethodProject(dir, run);
}

// A fresh logo state for each test: no mask from an earlier one.
struct LogoState {
  LogoState() {
    // Dispose first, then init: a mask left in gBZ by an earlier test is dropped, and
    // re-initialising must succeed.
    BZ_RlDisposeDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData);
    EXPECT_EQ(noErr, BZ_RlInitDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData));
  }
  ~LogoState() {
    BZ_RlDisposeDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData);
    // The event routines are reset as well, so hooks a test installed do not fire in the next one.
    MethodRoutines() = MethodEventRoutines{};
  }
};

// 0.48 s at 25 frames per second is 12 frames.
const char *kTestSrc = "testsrc2=s=352x288:r=25:d=0.48";
// Rect fields are top, left, bottom, right. This box covers rows 40..99 and columns 40..139.
const Rect kBox{40, 40, 100, 140};  // drawbox x=40:y=40:w=100:h=60

class LogoEndToEnd : public ::testing::TestWithParam<int> {};

TEST_P(LogoEndToEnd, OpaqueBoxIsInterpolatedAwayOrDiminished) {
  // Each test skips when RequireFfmpeg reports false, since every clip comes from ffmpeg.
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  MakeClip(dir, "src.mov", kTestSrc, "drawbox=x=40:y=40:w=100:h=60:color=white:t=fill");
  // clean.mov is the same source without the box. It is the reference for the error inside the
  // rectangle.
  MakeClip(dir, "clean.mov", kTestSrc, "");
  MethodRunOptions plain;
  plain.workers = GetParam();
  plain.target = "plain.mov";
  // plain.mov is the engine's output with no cleaning. It is the byte reference outside the box,
  // so only the logo stage's effect is compared.
  const MethodRunResult p = RunMethodProject(dir, plain);
  ASSERT_EQ(noErr, p.save);

  MethodRunOptions run;
  run.workers = GetParam();
  run.cleaning = Logo(kBZ_LogoModeInterp, kBox);
  MethodRunResult r = RunMethodProject(dir, run);
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);
  // The source file's hash must not change: the run never writes its input.
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter);
  const std::string logo = Frames(dir.File("src.mov")), clean = Frames(dir.File("clean.mov"));
  const std::string out = Frames(dir.File("out.mov")), plainOut = Frames(dir.File("plain.mov"));
  ASSERT_EQ(logo.size(), out.size());
  const double before = InsideError(logo, clean, kBox), after = InsideError(out, clean, kBox);
  // Interpolation must cut the mean luma error inside the box by more than a factor of three.
  EXPECT_GT(before, 3 * after) << "logo clip " << before << ", cleaned " << after;
  EXPECT_TRUE(EqualOutside(out, plainOut, kBox));

  run.cleaning = Logo(kBZ_LogoModeDiminish, kBox);
  // A separate target keeps out.mov intact.
  run.target = "dim.mov";
  r = RunMethodProject(dir, run);
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);
  const std::string dim = Frames(dir.File("dim.mov"));
  EXPECT_TRUE(EqualOutside(dim, plainOut, kBox)) << "the rest of the frame is byte-identical";
  // Diminishing only has to lower the error; the factor of three is not required.
  EXPECT_LT(InsideError(dim, clean, kBox), before);
}

TEST_P(LogoEndToEnd, FoundOpaqueMaskRemovesTheBox) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  const std::string moving = "testsrc2=s=352x288:r=25:d=2";
  // The scrolling background moves under a box that stays put. The kernel tests show that pixels
  // which vary, or turn dark, leave an opaque mask.
  const std::string scroll = "scroll=h=0.013:v=0.021";
  MakeClip(dir, "src.mov", moving, scroll + ",drawbox=x=60:y=50:w=40:h=30:color=white:t=fill");
  MakeClip(dir, "clean.mov", moving, scroll);
  // box is the drawn 40 x 30 box, rows 50..79 and columns 60..99. rect extends it by 10 on every
  // side.
  const Rect box{50, 60, 80, 100}, rect{40, 50, 90, 110};
  SInt32 shown = 0;
  // Counts how often the found mask is handed on for display.
  MethodRoutines().setLogoMaskPic = [&](BZ_RlParams *) {
    ++shown;
    return OSStatus(noErr);
  };
  const MethodRunResult a = FindLogo(dir, GetParam(), rect, false);
  ASSERT_EQ(noErr, a.error);
  // Exactly one call is expected for 1 worker and for 8 workers alike.
  EXPECT_EQ(1, shown) << "the found mask goes to the main thread once";
  EXPECT_GE(MaskOverlap(box), 0.9);

  const MethodRunResult r = ExecuteFound(dir, GetParam(), a.cleaning);
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);
  const std::string logo = Frames(dir.File("src.mov")), clean = Frames(dir.File("clean.mov"));
  const std::string out = Frames(dir.File("out.mov"));
  EXPECT_GT(InsideError(logo, clean, box), 3 * InsideError(out, clean, box));
}

TEST_P(LogoEndToEnd, TransparentBoxIsFoundAndUnblended) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  // A uniform grey stepping through eleven levels, a 30 % white box over it.
  const std::string grey = "color=c=gray:s=352x288:r=25:d=1.76";
  // Luma steps through 30 + 17 * k for k = 0..10, that is 30..200. This gives the finder uniform
  // backgrounds of many different levels.
  const std::string steps = "format=yuv444p,geq=lum='30+17*mod(N,11)':cb=128:cr=128";
  MakeClip(dir, "src.mov", grey, steps + ",drawbox=x=100:y=80:w=60:h=40:color=white@0.3:t=fill");
  MakeClip(dir, "clean.mov", grey, steps);
  // Rows 80..119 and columns 100..159, matching drawbox x=100:y=80:w=60:h=40. rect adds 10 on each
  // side.
  const Rect box{80, 100, 120, 160}, rect{70, 90, 130, 170};
  SInt32 transparencyEvents = 0;
  MethodRoutines().setLogoTransparency = [&] {
    ++transparencyEvents;
    return OSStatus(noErr);
  };
  const MethodRunResult a = FindLogo(dir, GetParam(), rect, true);
  ASSERT_EQ(noErr, a.error);
  EXPECT_EQ(1, transparencyEvents);
  // A 30 % white box leaves 0.7 of the background, which is the transparency the finder should
  // report.
  EXPECT_NEAR(0.7, a.cleaning.removeLogo.transparency, 0.05);
  EXPECT_GE(MaskOverlap(box), 0.9);

  const MethodRunResult r = ExecuteFound(dir, GetParam(), a.cleaning);
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);
  // After un-blending, the box's mean luma error against the clean clip must be at most 3 levels.
  EXPECT_LE(InsideError(Frames(dir.File("out.mov")), Frames(dir.File("clean.mov")), box), 3.0);
}

// Every parameterised test runs once with 1 worker and once with 8.
INSTANTIATE_TEST_SUITE_P(Workers, LogoEndToEnd, ::testing::Values(1, 8));

// An interlaced clip (top field first): the modes work field by field and leave the rest of the frame alone.
TEST(LogoEndToEndInterlaced, ModesWorkOnFields) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  auto makeInterlaced = [&](const std::string &name, const std::string &filters) {
    const std::string chain = (filters.empty() ? "" : filters + ",") + "setfield=tff,format=uyvy422";
    // ASSERT inside the lambda only returns from the lambda. setfield=tff and -field_order tt mark
    // the clip top field first.
    ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i " + ShellQuote(kTestSrc) + " -vf " + ShellQuote(chain) +
                            " -c:v rawvideo -tag:v 2vuy -field_order tt -threads 1 " + ShellQuote(dir.File(name))));
  };
  makeInterlaced("src.mov", "drawbox=x=40:y=40:w=100:h=60:color=white:t=fill");
  makeInterlaced("clean.mov", "");
  MethodRunOptions plain;
  plain.target = "plain.mov";
  ASSERT_EQ(noErr, RunMethodProject(dir, plain).save);
  const std::string logo = Frames(dir.File("src.mov")), clean = Frames(dir.File("clean.mov"));
  const std::string plainOut = Frames(dir.File("plain.mov"));
  for (BZ_RlMode mode : {kBZ_LogoModeDiminish, kBZ_LogoModeInterp}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    MethodRunOptions run;
    run.workers = 8;
    run.cleaning = Logo(mode, kBox);
    // Each mode writes out.mov anew, and it is read before the next mode runs.
    const MethodRunResult r = RunMethodProject(dir, run);
    ASSERT_EQ(noErr, r.error);
    ASSERT_EQ(noErr, r.save);
    const std::string out = Frames(dir.File("out.mov"));
    EXPECT_TRUE(EqualOutside(out, plainOut, kBox));
    // Both modes must leave the outside alone, but only interpolation is held to the threefold
    // error cut.
    if (mode == kBZ_LogoModeInterp) {
      EXPECT_GT(InsideError(logo, clean, kBox), 3 * InsideError(out, clean, kBox));
    }
  }
}

// A preview and an analysis that measures the frame statistics pass through the stage like an execution's
// frames; a mask still to be found removes nothing yet.
TEST(LogoEndToEndRuns, PreviewAndStatisticsRunsPassThrough) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  MakeClip(dir, "src.mov", kTestSrc, "drawbox=x=40:y=40:w=100:h=60:color=white:t=fill");
  for (BZ_RlMode mode : {kBZ_LogoModeDiminish, kBZ_LogoModeInterp, kBZ_LogoModeUseMask}) {
    for (MethodRunKind kind : {MethodRunKind::kPreview, MethodRunKind::kAnalysis}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << (kind == MethodRunKind::kPreview ? " preview" : " analysis"));
      MethodRunOptions run;
      run.kind = kind;
      // A preview shows frame 5 only.
      run.previewFrame = 5;
      run.cleaning = Logo(mode, kBox);
      // findMask is set even for the diminish and interpolation modes.
      run.cleaning->removeLogo.findMask = true;
      const MethodRunResult r = RunMethodProject(dir, run);
      EXPECT_EQ(noErr, r.error);
      EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter);
    }
  }
  // numMaskPix stays 0 after all six runs.
  EXPECT_EQ(0, gBZ.dlgTaskData.rlDlgTaskData->numMaskPix) << "no mask was found by these runs";
}

TEST(LogoEndToEndFade, FirstSecondStaysUntouched) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  LogoState state;
  TempDir dir;
  // 10 frames per second for 5 s gives 50 frames.
  MakeClip(dir, "src.mov", "testsrc2=s=352x288:r=10:d=5", "drawbox=x=40:y=40:w=100:h=60:color=white:t=fill");
  MethodRunOptions plain;
  plain.target = "plain.mov";
  ASSERT_EQ(noErr, RunMethodProject(dir, plain).save);
  // The hook computes the fade frames from the project's own logo settings.
  MethodRoutines().getFadeFrameNumbers = [](BZ_RlParams *p) { return BZ_RlGetFadeFrameNumbers(gBZ.project, &gBZ.project->info.settings.cleaning.removeLogo, p); };
  MethodRunOptions run;
  run.cleaning = Logo(kBZ_LogoModeInterp, kBox);
  run.cleaning->removeLogo.fade = true;
  // The fade kernel test shrinks 3 s to T = 1 for a 5 s movie. At 10 fps that means fade-out over
  // frames 10..20, fade-in over 30..40, and a last frame untouched.
  run.cleaning->removeLogo.timeBeforeFade = 3;
  const MethodRunResult r = RunMethodProject(dir, run);
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);
  // The movie is long enough, so fade stays on in the returned settings.
  EXPECT_TRUE(r.cleaning.removeLogo.fade);
  const std::string out = Frames(dir.File("out.mov")), ref = Frames(dir.File("plain.mov"));
  const size_t frameBytes = size_t(kWidth) * kHeight * 2;
  ASSERT_EQ(50 * frameBytes, out.size());
  // T = 1: frames 0 .. 9 untouched, the middle second removed.
  EXPECT_EQ(ref.substr(0, 10 * frameBytes), out.substr(0, 10 * frameBytes));
  // Frame 25 lies between fade-out and fade-in, where the removal is complete, so it differs from
  // the plain output.
  EXPECT_NE(ref.substr(25 * frameBytes, frameBytes), out.substr(25 * frameBytes, frameBytes));
  EXPECT_EQ(ref.substr(49 * frameBytes), out.substr(49 * frameBytes)) << "the last frame too";
}

// Bad masks and rectangles: each run ends with its number before any frame, leaves no target and never
// writes the source.
TEST(LogoEndToEndBadInput, EndsBeforeAnyFrame) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  MakeClip(dir, "src.mov", kTestSrc, "drawbox=x=40:y=40:w=100:h=60:color=white:t=fill");
  // A printf template for size, drawbox and output path: a white image with one black box.
  const std::string png = "ffmpeg -v error -y -f lavfi -i color=white:s=%s -vf drawbox=%s:color=black:t=fill "
                          "-frames:v 1 -threads 1 %s";
  auto makePng = [&](const char *size, const char *box, const std::string &path) {
    char cmd[512];
    // The command is built in a 512-byte buffer with the quoted path.
    std::snprintf(cmd, sizeof cmd, png.c_str(), size, box, ShellQuote(path).c_str());
    EXPECT_EQ(0, RunCommand(cmd));
  };
  // This image is 400 x 320, larger than the 352 x 288 movie.
  makePng("400x320", "x=360:y=290:w=20:h=20", dir.File("large.png"));
  makePng("352x288", "x=40:y=40:w=100:h=60", dir.File("gone.png"));
  // gone.png and full.png have the same content. Only gone.png is deleted later.
  makePng("352x288", "x=40:y=40:w=100:h=60", dir.File("full.png"));
  std::string bytes;
  // The first 120 bytes of full.png are written to cut.png, making a truncated image.
  RunCommand("head -c 120 " + ShellQuote(dir.File("full.png")) + " > " + ShellQuote(dir.File("cut.png")), &bytes);

  struct Case {
    const char *name;
    std::string mask;  // empty: no mask file
    Rect rect;
    BZ_RlMode mode;
    bool deleteMask;
    OSStatus expected;  // 0: any error
  } cases[] = {
      {"mask larger than the movie", dir.File("large.png"), Rect{290, 360, 310, 380}, kBZ_LogoModeUseMask, false,
       kBZ_LogoTooLargeErr},
      {"missing mask file", dir.File("gone.png"), kBox, kBZ_LogoModeUseMask, true, kBZ_AuxFileNotFoundErr},
      {"truncated mask image", dir.File("cut.png"), kBox, kBZ_LogoModeUseMask, false, 0},
      {"rectangle outside the picture", "", Rect{250, 300, 300, 360}, kBZ_LogoModeInterp, false, kBZ_LogoTooLargeErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh task data per case, so the mask file of one case never reaches the next.
    LogoState state;
    if (!c.mask.empty()) gBZ.dlgTaskData.rlDlgTaskData->maskFile = RefFor(c.mask);
    // The reference is taken first, while the file still exists; then the file is removed.
    if (c.deleteMask) std::remove(c.mask.c_str());
    MethodRunOptions run;
    run.cleaning = Logo(c.mode, c.rect);
    run.cleaning->removeLogo.transparent = false;
    const MethodRunResult r = RunMethodProject(dir, run);
    if (c.expected != 0)
      EXPECT_EQ(c.expected, r.error);
    else
      EXPECT_NE(noErr, r.error);
    EXPECT_FALSE(r.targetExists);
    EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter);
    // After each failed run the task data must hold no mask.
    EXPECT_EQ(nullptr, gBZ.dlgTaskData.rlDlgTaskData->isMaskPixel) << "no half-made mask is left";
  }
}

}  // namespace
