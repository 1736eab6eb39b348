// The preview window's layout, pictures and frame times, without a window.
#include "dialog/preview_window.h"

#include "dialog/project_dialog.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_errors.h"
#include "platform/core/quartz_images.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A preview of a window content of width x height (anywhere on the screen) and a movie of that size.
struct Preview : BZ_PreviewData {
  Preview(SInt16 width, SInt16 height, SInt16 movieWidth, SInt16 movieHeight, Point topLeft = {0, 0})
      : BZ_PreviewData{} {
    Set(*this, width, height, movieWidth, movieHeight, topLeft);
  }
  static void Set(BZ_PreviewData &p, SInt16 width, SInt16 height, SInt16 movieWidth, SInt16 movieHeight,
                  Point topLeft) {
  p.currentBounds = Rect{40, 30, SInt16(40 + height), SInt16(30 + width)};
  p.movieSize = Point{movieHeight, movieWidth};
  p.previewTopLeft = topLeft;
  }
};

::testing::AssertionResult RectIs(const Rect &got, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
  if (got.top == top && got.left == left && got.bottom == bottom && got.right == right)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got.top << ", " << got.left << ")-(" << got.bottom << ", "
                                       << got.right << "), expected (" << top << ", " << left << ")-(" << bottom
                                       << ", " << right << ")";
}

TEST(DialogPreviewWindow, LayoutPlacesControlAndViewsInQuadrants) {
  struct Case {
    const char *name;
    SInt16 w, h, mw, mh;
    Rect control, before, after, diff;
  };
  const Case cases[] = {
      // Wide box: the picture height is the box's, its width follows the aspect.
      {"PAL in the smallest window", 600, 304, 720, 576,
       {64, 20, 164, 125}, {184, 20, 284, 290}, {184, 310, 284, 580}, {64, 310, 164, 580}},
      // Tall box: the width is the box's.
      {"wide movie in a tall window", 600, 904, 1920, 200,
       {64, 20, 108, 290}, {484, 20, 684, 290}, {484, 310, 684, 580}, {64, 310, 264, 580}},
      // The views are no larger than the movie.
      {"tiny movie", 800, 600, 100, 80,
       {64, 20, 312, 310}, {332, 20, 412, 120}, {332, 410, 412, 510}, {64, 410, 144, 510}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const Preview p(k.w, k.h, k.mw, k.mh);
    Rect r{};
    BZ_GetNewMovieControlBounds(&p, &r);
    EXPECT_TRUE(RectIs(r, k.control.top, k.control.left, k.control.bottom, k.control.right));
    const Rect *views[] = {&k.before, &k.after, &k.diff};
    for (SInt32 i = 0; i < 3; ++i) {
      BZ_GetPreviewDestRect(&p, i, &r);
      EXPECT_TRUE(RectIs(r, views[i]->top, views[i]->left, views[i]->bottom, views[i]->right)) << "view " << i;
    }
  }
}

TEST(DialogPreviewWindow, RegionShownStaysInsideTheMovie) {
  struct Case {
    const char *name;
    SInt16 mw, mh;
    Point topLeft, corrected;
    Rect dashed;  // in the movie control, rounded
  };
  const Case cases[] = {
      {"at the origin", 720, 576, {0, 0}, {0, 0}, {0, 0, 15, 39}},
      {"inside, rounding to nearest", 720, 576, {50, 100}, {50, 100}, {7, 15, 22, 54}},
      {"past the end is pulled back", 720, 576, {500, 500}, {476, 450}, {69, 66, 84, 105}},
      {"negative is pulled to 0", 720, 576, {-5, -9}, {0, 0}, {0, 0, 15, 39}},
      {"a movie smaller than the views", 100, 80, {10, 10}, {0, 0}, {0, 0, 105, 284}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Preview p(600, 304, k.mw, k.mh, k.topLeft);
    BZ_CorrectPreviewTopLeft(&p);
    EXPECT_EQ(k.corrected.v, p.previewTopLeft.v);
    EXPECT_EQ(k.corrected.h, p.previewTopLeft.h);
    Rect r{};
    BZ_GetSmallPreviewFrame(&p, &r);
    EXPECT_TRUE(RectIs(r, k.dashed.top, k.dashed.left, k.dashed.bottom, k.dashed.right));
  }
}

TEST(DialogPreviewWindow, WindowSizeLimitsFollowTheMovie) {
  struct Case {
    const char *name;
    SInt16 mw, mh;
    Point saved, expected;
  };
  const Case cases[] = {
      {"small movie: only the minimum", 100, 80, {1000, 1000}, {304, 600}},
      {"small movie: nothing saved", 100, 80, {0, 0}, {304, 600}},
      {"nothing saved: large enough for the whole frames", 720, 576, {0, 0}, {1256, 1500}},
      {"one part unsaved counts as nothing saved", 720, 576, {0, 800}, {1256, 1500}},
      {"saved size kept", 720, 576, {700, 900}, {700, 900}},
      {"saved size above the maximum", 720, 576, {2000, 2000}, {1256, 1500}},
      {"saved size below the minimum", 720, 576, {100, 100}, {304, 600}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    const Preview p(600, 304, k.mw, k.mh);
    const Point size = BZ_GetInitialPreviewSize(&p, k.saved);
    EXPECT_EQ(k.expected.v, size.v);
    EXPECT_EQ(k.expected.h, size.h);
  }
}

// A screen without room for the whole frames at their own size: the views show them scaled, the largest
// scale (at most 1) at which the window of the whole frames fits; the region shown is then the whole movie,
// and the window's limits, the views and the region follow the scale.
TEST(DialogPreviewWindow, AScreenTooSmallScalesTheWholeFramesIntoIt) {
  struct Case {
    const char *name;
    SInt16 mw, mh;
    Point room;
    float scale;
  };
  const Case cases[] = {
      {"room for the whole frames", 720, 576, {1300, 1600}, 1.0f},
      {"a 1000-pixel screen: the height decides", 720, 576, {960, 1280}, (960.0f - 104) / 1152},
      {"a narrow screen: the width decides", 720, 576, {1200, 800}, (800.0f - 60) / 1440},
      {"a tiny movie never grows", 100, 80, {300, 300}, 1.0f},
      {"no room at all keeps a sixteenth", 720, 576, {0, 0}, 1.0f / 16},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Preview p(600, 304, k.mw, k.mh);
    EXPECT_NEAR(k.scale, BZ_GetPreviewScaleForRoom(&p, k.room), 1e-6);
  }

  // PAL at half its size: the window of the whole frames is (720 + 60) x (576 + 104).
  Preview p(780, 680, 720, 576, {100, 200});
  p.viewScale = 0.5f;
  EXPECT_EQ(0.5, BZ_PreviewViewScale(&p));
  Point minimum{}, maximum{};
  BZ_GetPreviewSizeLimits(&p, &minimum, &maximum);
  EXPECT_EQ(680, maximum.v);
  EXPECT_EQ(780, maximum.h);
  EXPECT_EQ(680, BZ_GetInitialPreviewSize(&p, Point{0, 0}).v);
  BZ_CorrectPreviewTopLeft(&p);
  EXPECT_EQ(0, p.previewTopLeft.v) << "the whole movie is shown: nothing to move";
  EXPECT_EQ(0, p.previewTopLeft.h);
  Rect r{};
  BZ_GetLargePreviewFrame(&p, &r);
  EXPECT_TRUE(RectIs(r, 0, 0, 576, 720));
  BZ_GetPreviewDestRect(&p, 1, &r);  // after: bottom right, the frame at half its size
  EXPECT_TRUE(RectIs(r, 372, 400, 660, 760));
  // In the smallest window the views show a part of the frame, twice as much of it as at full size.
  Preview small(600, 304, 720, 576, {500, 500});
  small.viewScale = 0.5f;
  BZ_CorrectPreviewTopLeft(&small);
  BZ_GetLargePreviewFrame(&small, &r);
  EXPECT_TRUE(RectIs(r, 376, 180, 576, 720)) << "the region ends at the movie's end";
  for (const float none : {0.0f, 1.0f, 1.5f, -0.5f}) {
    small.viewScale = none;
    EXPECT_EQ(1.0, BZ_PreviewViewScale(&small)) << none;
  }
}

// A movie pixel's display shape: from the pixel aspect, else from the display size; the narrower side
// stretched; an absurd aspect (a damaged description) shows square pixels.
TEST(DialogPreviewWindow, PixelsShowInTheirDisplayShape) {
  struct Case {
    const char *name;
    SInt32 width, height;
    UInt32 hSpacing, vSpacing;  // 0 0: no pixel aspect
    SInt32 displayWidth, displayHeight;
    float aspectH, aspectV;
  };
  const Case cases[] = {
      {"square", 720, 576, 1, 1, 720, 576, 1, 1},
      {"no aspect, no display size", 720, 576, 0, 0, 0, 0, 1, 1},
      {"16:9 PAL", 720, 576, 64, 45, 1024, 576, 64.0f / 45, 1},
      {"16:9 NTSC", 720, 480, 32, 27, 853, 480, 32.0f / 27, 1},
      {"4:3 PAL", 720, 576, 16, 15, 768, 576, 16.0f / 15, 1},
      {"4:3 NTSC: tall pixels stretched down", 720, 480, 8, 9, 640, 480, 1, 9.0f / 8},
      {"DV NTSC 10:11", 720, 480, 10, 11, 0, 0, 1, 1.1f},
      {"the pixel aspect wins over the display size", 720, 576, 64, 45, 720, 576, 64.0f / 45, 1},
      {"display size alone", 720, 576, 0, 0, 1024, 576, 1024.0f / 720, 1},
      {"a zero spacing counts as none", 720, 576, 0, 45, 768, 576, 16.0f / 15, 1},
      {"a display size scaled both ways is square", 320, 240, 0, 0, 640, 480, 1, 1},
      {"absurdly wide", 720, 576, 100, 1, 0, 0, 1, 1},
      {"absurdly tall", 720, 576, 1, 100, 0, 0, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    BZ_StatMovInfo info{};
    info.width = k.width;
    info.height = k.height;
    info.hasPaspExt = k.hSpacing != 0 || k.vSpacing != 0;
    info.paspExt.hSpacing = k.hSpacing;
    info.paspExt.vSpacing = k.vSpacing;
    info.displayWidth = k.displayWidth;
    info.displayHeight = k.displayHeight;
    float h = 0, v = 0;
    BZ_GetPreviewPixelAspect(&info, &h, &v);
    EXPECT_NEAR(k.aspectH, h, 1e-5);
    EXPECT_NEAR(k.aspectV, v, 1e-5);
  }
  float h = 0, v = 0;
  BZ_GetPreviewPixelAspect(nullptr, &h, &v);
  EXPECT_EQ(1.0f, h);
  EXPECT_EQ(1.0f, v);
}

// The layout of a 16:9 PAL movie (720 x 576, pixels 64:45): the views and the movie control show 16:9, the
// window's limits hold the whole stretched frames, the region shown is counted in movie pixels, and a
// screen too small scales the stretched frames into it.
TEST(DialogPreviewWindow, WidePixelsWidenTheViewsTheControlAndTheWindow) {
  Preview p(2108, 1256, 720, 576);
  p.aspectH = 64.0f / 45;
  double sh = 0, sv = 0;
  BZ_GetPreviewViewScales(&p, &sh, &sv);
  EXPECT_NEAR(64.0 / 45, sh, 1e-6);
  EXPECT_EQ(1.0, sv);
  Point minimum{}, maximum{};
  BZ_GetPreviewSizeLimits(&p, &minimum, &maximum);
  EXPECT_EQ(1256, maximum.v);
  EXPECT_EQ(2 * 1024 + 60, maximum.h);
  Rect r{};
  BZ_GetPreviewDestRect(&p, 0, &r);
  EXPECT_TRUE(RectIs(r, 660, 20, 1236, 1044)) << "1024 x 576: 16:9";
  BZ_GetNewMovieControlBounds(&p, &r);
  // The box is 1024 x 560: the height decides, the width follows 16:9.
  EXPECT_TRUE(RectIs(r, 64, 20, 64 + 560 + 16, 20 + 995));
  BZ_GetLargePreviewFrame(&p, &r);
  EXPECT_TRUE(RectIs(r, 0, 0, 576, 720)) << "the whole frame, in movie pixels";
  // The smallest window: 270 view pixels across are 189 movie pixels.
  Preview small(600, 304, 720, 576, {0, 1000});
  small.aspectH = 64.0f / 45;
  BZ_CorrectPreviewTopLeft(&small);
  EXPECT_EQ(720 - 189, small.previewTopLeft.h);
  BZ_GetLargePreviewFrame(&small, &r);
  EXPECT_TRUE(RectIs(r, 0, 531, 100, 720));
  // A 1000-line screen: the width of 2 x 1024 + 60 decides on a 1280-pixel one.
  EXPECT_NEAR((1280.0f - 60) / 2048, BZ_GetPreviewScaleForRoom(&p, Point{960, 1280}), 1e-6);
  p.viewScale = 0.5f;
  BZ_GetPreviewViewScales(&p, &sh, &sv);
  EXPECT_NEAR(32.0 / 45, sh, 1e-6);
  EXPECT_EQ(0.5, sv);
}

TEST(DialogPreviewWindow, DoubleMovieSizeDoublesTheRegionShown) {
  Preview p(600, 304, 1440, 1152, {37, 101});
  BZ_InitDashedFrame(&p, Point{576, 720});
  EXPECT_EQ(74, p.previewTopLeft.v);
  EXPECT_EQ(202, p.previewTopLeft.h);
  BZ_InitDashedFrame(&p, Point{0, 720});
  EXPECT_EQ(74, p.previewTopLeft.v) << "an unknown old size scales nothing";
  Preview half(600, 304, 360, 288, {37, 101});
  BZ_InitDashedFrame(&half, Point{576, 720});
  EXPECT_EQ(19, half.previewTopLeft.v) << "18.5 rounds up";
  EXPECT_EQ(51, half.previewTopLeft.h);
}

TEST(DialogPreviewWindow, PicturesSitInOneBlockThatGrowsWithTheFrame) {
  struct Case {
    const char *name;
    SInt32 height, width;
    Boolean interlaced;
    SInt64 size;  // S, one padded '2vuy' frame
    SInt32 rowBytes, mark, bufferHeight;
  };
  const Case cases[] = {
      {"NTSC progressive", 480, 720, false, 753664, 2944, 23584, 496},
      {"PAL progressive", 576, 720, false, 894976, 2944, 23584, 592},
      {"PAL interlaced", 576, 720, true, 894976, 2944, 47136, 608},
      {"HD interlaced (grows)", 1080, 1920, true, 1936 * 1120 * 2, 7744, 16 * 7744 + 32, 1120},
      {"back to small (kept)", 480, 720, false, 753664, 2944, 23584, 496},
  };
  BZ_PreviewData p{};
  SInt64 largest = 0;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(noErr, BZ_SetPreviewPictures(&p, k.height, k.width, k.interlaced));
    largest = std::max(largest, 6 * k.size);
    EXPECT_EQ(largest, p.buffersRGBSize);
    for (SInt32 i = 0; i < 3; ++i) {
      const GL_ProviderInfo &info = p.providerInfo[i];
      EXPECT_EQ(p.buffersRGB + i * 2 * k.size, info.ptr);
      EXPECT_EQ(k.rowBytes, info.rowBytes);
      EXPECT_EQ(k.mark, info.mark);
      EXPECT_EQ(k.bufferHeight, info.height);
      EXPECT_EQ(8, info.offsetH);
      EXPECT_EQ(4, info.bytesPerPixel);
      EXPECT_LE(SInt64(info.height) * info.rowBytes, 2 * k.size);
    }
    // The difference picture's last row ends inside the block (ASan catches a block that did not grow).
    UInt8 *last = p.providerInfo[2].ptr + SInt64(p.providerInfo[2].height) * p.providerInfo[2].rowBytes - 1;
    *last = 0xAB;
    EXPECT_LE(last, p.buffersRGB + p.buffersRGBSize - 1);
  }
  EXPECT_EQ(paramErr, BZ_SetPreviewPictures(&p, 0, 720, false));
  EXPECT_EQ(paramErr, BZ_SetPreviewPictures(nullptr, 576, 720, false));
  BZ_DisposePreviewPictures(&p);
  EXPECT_EQ(nullptr, p.buffersRGB);
  EXPECT_EQ(0, p.buffersRGBSize);
}

TEST(DialogPreviewWindow, EachPictureIsAnImageOfTheMoviesSizeReadFromInsideThePadding) {
  struct Case {
    const char *name;
    SInt32 height, width;
    Boolean interlaced;
  };
  for (const Case &k : {Case{"progressive", 48, 64, false}, Case{"interlaced", 48, 64, true}}) {
    SCOPED_TRACE(k.name);
    BZ_PreviewData p{};
    ASSERT_EQ(noErr, BZ_SetPreviewPictures(&p, k.height, k.width, k.interlaced));
    for (SInt32 i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      GL_ProviderInfo &info = p.providerInfo[i];
      // Every byte of the picture's block tells where it lies; the padding as well.
      for (SInt64 b = 0; b < SInt64(info.height) * info.rowBytes; ++b) info.ptr[b] = UInt8(b * 7 + i);
      const SInt32 mark = info.mark;
      ASSERT_EQ(noErr, BZ_RefreshPreviewImage(&p, i));
      EXPECT_EQ(mark, info.mark) << "the provider state is left at the picture's start";
      CGImageRef image = p.cgImageRef[i];
      ASSERT_NE(nullptr, image);
      EXPECT_EQ(size_t(k.width), CGImageGetWidth(image));
      EXPECT_EQ(size_t(k.height), CGImageGetHeight(image));
      const UInt8 *pixels = PL_CGImageGetARGBPixels(image);
      const size_t rowBytes = CGImageGetBytesPerRow(image);
      for (SInt32 y : {0, k.height / 2, k.height - 1})
        for (SInt32 x : {0, 1, k.width - 1}) {
          const UInt8 *got = pixels + size_t(y) * rowBytes + size_t(x) * 4;
          const UInt8 *want = info.ptr + mark + SInt64(y) * info.rowBytes + SInt64(x) * 4;
          EXPECT_EQ(255, got[0]) << "the alpha byte is skipped";
          EXPECT_EQ(0, std::memcmp(got + 1, want + 1, 3)) << x << ", " << y;
        }
    }
    BZ_DisposePreviewPictures(&p);
    for (CGImageRef image : p.cgImageRef) EXPECT_EQ(nullptr, image);
  }
}

TEST(DialogPreviewWindow, StartTimeStaysInsideShortMovies) {
  struct Case {
    const char *name;
    SInt32 frames;
    Boolean noise;
    TimeValue time, expected;
  };
  const Case cases[] = {
      {"first frame with noise reduction moves to frame 1", 10, true, 0, 100},
      {"last frame (-1) with noise reduction moves to n - 2", 10, true, -1, 800},
      {"the duration with noise reduction moves to n - 2", 10, true, 1000, 800},
      {"a middle frame stays", 10, true, 450, 450},
      {"-1 without noise reduction is the last frame", 10, false, -1, 900},
      {"the duration without noise reduction is the last frame", 10, false, 1000, 900},
      {"one frame with noise reduction", 1, true, -1, 0},
      {"one frame at its duration", 1, true, 100, 0},
      {"two frames with noise reduction keep both", 2, true, 0, 0},
      {"two frames, the last", 2, true, -1, 100},
      {"three frames with noise reduction: the middle", 3, true, -1, 100},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<TimeValue> times;
    for (SInt32 i = 0; i < k.frames; ++i) times.push_back(100 * i);
    BZ_StatMovInfo info{};
    info.numFrames = k.frames;
    info.timeList = times.data();
    EXPECT_EQ(k.expected, BZ_PreviewStartTime(&info, k.frames, k.noise, k.time, 100 * k.frames));
  }
}

// Dragging the dashed frame moves the region shown by the movie pixels under the mouse's move, and redraws
// the views at most every 50 ms (times given, so no clock is involved).
TEST(DialogPreviewWindow, DraggingMovesTheRegionAndRedrawsAtMostEvery50ms) {
  auto *dlgData = new BZ_ProjDlgData{};
  BZ_ProjDlgData *saved = gBZ.dlgData;
  gBZ.dlgData = dlgData;
  BZ_PreviewData &p = dlgData->previewData;
  Preview::Set(p, 600, 304, 720, 576, Point{0, 0});  // the movie control's picture: 105 x 84
  struct Step {
    SInt32 dx, dy;
    UInt64 now;
    bool redraw;
    Point topLeft;
  };
  const Step steps[] = {
      {7, 7, 1000000, true, {48, 48}},      // 7 x 576 / 84 = 48, 7 x 720 / 105 = 48
      {1, 1, 1020000, false, {54, 54}},     // 20 ms later: moved, not redrawn
      {1, 0, 1050000, false, {54, 60}},     // exactly 50 ms: still not
      {0, 1, 1050001, true, {60, 60}},      // past 50 ms
      {1000, 1000, 1200000, true, {476, 450}},  // held at the movie's end
      {-2000, -2000, 1200001, false, {0, 0}},   // and at its start
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "move (" << s.dx << ", " << s.dy << ") at " << s.now);
    EXPECT_EQ(s.redraw, bool(BZ_PreviewHandleMouseDragged(nullptr, s.dx, s.dy, s.now)));
    EXPECT_EQ(s.topLeft.v, p.previewTopLeft.v);
    EXPECT_EQ(s.topLeft.h, p.previewTopLeft.h);
    EXPECT_TRUE(p.dragging);
  }
  BZ_PreviewHandleMouseUp(nullptr);
  EXPECT_FALSE(p.dragging);
  gBZ.dlgData = saved;
  delete dlgData;
}

}  // namespace
