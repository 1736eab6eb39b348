// A preview calculation's pictures, headless through the method harness: the copy stage leaves the before
// picture, the write stage the after picture and the noise stage, which the write stage hands each frame to,
// the difference; each as the conversion of the preview cache's frames to the display gamma.
#include "color/argb_conversions.h"
#include "engine/noise_movie_stage.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "outliers/preview_data.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

constexpr SInt32 kWidth = 352, kHeight = 288, kFrames = 12, kPreviewed = 5;

// A padded '2vuy' frame converted to ARGB at the display gamma, as the preview shows it.
std::vector<UInt8> Shown(const UInt8 *frame, SInt32 height, SInt32 width, float gamma) {
  std::vector<UInt8> argb(size_t(height) * size_t(width) * 4, 0);
  if (std::fabs(gamma - kBZ_DisplayGamma) < 0.0001f)
    CO_2vuyFrameToARGB(width, height, frame, argb.data(), false, width * 2, width * 4);
  else
    CO_2vuyFrameToARGB_ChangeGamma(width, height, frame, argb.data(), false, width * 2, width * 4, gamma,
                                   kBZ_DisplayGamma, nullptr);
  return argb;
}

// Whether two ARGB pictures agree within one step per colour component (the vector and scalar conversions
// may round apart).
bool Near(const std::vector<UInt8> &a, const UInt8 *b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 0 && std::abs(int(a[i]) - int(b[i])) > 1) return false;
  return true;
}

TEST(PreviewPictures, TheRunsStagesLeaveTheBeforeAfterAndDifferencePictures) {
  TempDir dir;
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -frames:v 12 -c:v rawvideo "
                          "-pix_fmt uyvy422 -tag:v 2vuy -threads 1 " +
                          ShellQuote(dir.File("src.mov"))));
  SInt32 bufH = 0, bufW = 0;
  SInt64 size = 0;
  ASSERT_EQ(noErr, BZ_GetBufferSize(kHeight, kWidth, false, &bufH, &bufW, &size));

  enum Method { kNone, kCrossLuma, kNoiseReduction };
  struct Case {
    const char *what;
    Method method;
  };
  // A cleaning stage first keeps its source frames for the noise stage; noise reduction also reads the
  // neighbouring frames, which pass the first stages but are not the previewed one.
  const Case cases[] = {{"no method", kNone}, {"cross-luma", kCrossLuma}, {"noise reduction", kNoiseReduction}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BZ_PreviewData preview{};
    std::vector<UInt8> rgb(size_t(size) * 6, 0);
    preview.buffersRGB = rgb.data();
    preview.buffersRGBSize = SInt64(rgb.size());
    ASSERT_EQ(noErr, GL_NewPtrClear(size_t(size) * 3, &gBZ.dlgTaskData.previewCache));
    MethodRunOptions run;
    run.kind = MethodRunKind::kPreview;
    run.previewFrame = kPreviewed;
    BZ_CleaninSett cleaning = NoCleaning();
    if (c.method == kCrossLuma) cleaning.crossLuma.apply = true;
    if (c.method == kNoiseReduction) {
      BZ_Rn_Sett &n = cleaning.noiseRed;
      n.apply = true;
      n.automatic = false;
      n.horizontal = true;
      n.noiseLevel[0] = 18;
      n.noiseLevel[1] = n.noiseLevel[2] = 5;
      n.selRect = Rect{16, 16, kHeight - 16, kWidth - 16};
    }
    if (c.method != kNone) run.cleaning = cleaning;
    run.previewData = &preview;
    // What the preview's difference controls would make from the cache, with the project still open.
    float gamma = 0;
    std::vector<UInt8> source, cleaned, difference(size_t(size), 0);
    run.atRunEnd = [&] {
      ASSERT_EQ(noErr, BZ_GetInternalGamma(gBZ.project, &gBZ.project->info.settings.output, nullptr, &gamma, nullptr,
                                           nullptr));
      const UInt8 *cache = gBZ.dlgTaskData.previewCache;
      ASSERT_NE(cache, nullptr);
      source.assign(cache, cache + size);
      cleaned.assign(cache + size, cache + 2 * size);
      BZ_MakeDiffFrame(bufH, bufW, &gBZ.project->info.settings.diffParams, gamma, source.data(), cleaned.data(),
                       difference.data());
    };
    const MethodRunResult r = RunMethodProject(dir, run);
    ASSERT_EQ(noErr, r.error);
    ASSERT_FALSE(source.empty());
    GL_DisposePtr(&gBZ.dlgTaskData.previewCache);

    // The cache holds the previewed frame: its first picture row is frame 5's.
    const std::string frames = [&] {
      std::string out;
      EXPECT_EQ(0, RunCommand("ffmpeg -v error -i " + ShellQuote(dir.File("src.mov")) +
                                  " -f rawvideo -pix_fmt uyvy422 -",
                              &out));
      return out;
    }();
    ASSERT_EQ(frames.size(), size_t(kFrames) * kWidth * kHeight * 2);
    const size_t firstRow = size_t(kBZ_PadFieldLines) * size_t(bufW) * 2 + 16;
    EXPECT_EQ(0, std::memcmp(&source[firstRow], frames.data() + size_t(kPreviewed) * kWidth * kHeight * 2,
                             size_t(kWidth) * 2));

    EXPECT_TRUE(Near(Shown(source.data(), bufH, bufW, gamma), rgb.data())) << "before";
    EXPECT_TRUE(Near(Shown(cleaned.data(), bufH, bufW, gamma), rgb.data() + 2 * size)) << "after";
    EXPECT_TRUE(Near(Shown(difference.data(), bufH, bufW, gamma), rgb.data() + 4 * size)) << "difference";
    if (c.method == kNone) {
      // Nothing cleaned: the difference is mid grey all over.
      const UInt8 *diff = rgb.data() + 4 * size + firstRow * 2;
      EXPECT_EQ(diff[1], diff[2]);
      EXPECT_GT(diff[1], 0);
      EXPECT_EQ(0, std::memcmp(diff, diff + 4 * (kWidth / 2), 4));
    }
  }
}

}  // namespace
