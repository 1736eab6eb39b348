// The preview window offscreen over a small movie made by ffmpeg: opening from the Preview button, the frame
// texts and the frame-number field, playing, the difference controls and closing.
#include "dialog/preview_window.h"

#include "dialog/preview_fixture.h"
#include "dialog/preview_selection.h"
#include "dialog/run_control.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/stage_access.h"
#include "movie/atom_containers.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "platform/core/theme_cursors.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

class PreviewWindow : public PreviewFixture {
 protected:
  static void SetUpTestSuite() { MakeMovie("64x48"); }
  // Without the stage table of an analysed project the calculation cannot start here; the window opens.
  WindowRef Open() { return OpenPreview(); }
  std::string Text(WindowRef w, SInt32 n) {
    auto *label = qobject_cast<QLabel *>(TD_FindControl(w, n));
    return label != nullptr ? label->text().toStdString() : std::string();
  }
};

TEST_F(PreviewWindow, OpensWithItsControlsAndTheFrameTexts) {
  gBZ.previewSize = Point{400, 700};
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  BZ_PreviewData *data = &gBZ.dlgData->previewData;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->movieSize.v, 48);
  EXPECT_EQ(data->movieSize.h, 64);
  // 64 x 48 allows at most (2 x 64 + 60) x (2 x 48 + 104): less than the minimum, so the minimum.
  EXPECT_EQ(data->currentBounds.bottom - data->currentBounds.top, 304);
  EXPECT_EQ(data->currentBounds.right - data->currentBounds.left, 600);
  ASSERT_NE(data->mc, nullptr);
  EXPECT_EQ(GL_GetMovieControllerByID(preview, HIViewID{'Orl1', 2014}), data->mc);
  EXPECT_NE(data->buffersRGB, nullptr);
  EXPECT_EQ(Text(preview, 2016), "Frame #1");
  EXPECT_EQ(Text(preview, 2015), "Movie time:\n0:00:00:00");
  EXPECT_FALSE(IsControlActive(C(2002))) << "the Preview button is inactive while the window is open";

  // A go-to-time through the controller (as a scrub does) moves the preview frame.
  const BZ_StatMovInfo &info = Info().statMovInfo[0];
  ASSERT_EQ(noErr, QT_SetMCTimeValue(data->mc, info.timeList[6]));
  EXPECT_EQ(data->frameNum, 6);
  EXPECT_EQ(Text(preview, 2016), "Frame #7");
  EXPECT_EQ(Text(preview, 2015), "Movie time:\n0:00:00:06") << "the timecode the scrub bar shows";

  // The frame-number field: 0, past the end and the current frame change nothing; 3 goes there.
  QWidget *field = TD_FindControl(preview, 2019);
  ASSERT_NE(field, nullptr);
  auto enter = [&](const char *entry) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // the entry replaces what the field holds
    TD_Type(field, entry);
    TD_Accept(field);
  };
  for (const char *entry : {"0", "13", "7"}) {
    enter(entry);
    EXPECT_EQ(data->frameNum, 6) << entry;
  }
  enter("3");
  EXPECT_EQ(data->frameNum, 2);
  EXPECT_EQ(Text(preview, 2016), "Frame #3");

  const QString artifacts = QString::fromStdString(BZ_ARTIFACTS_DIR);
  QDir().mkpath(artifacts);
  PL_GetWindowWidget(preview)->grab().save(artifacts + "/preview.png");

  BZ_ClosePreview(preview);
  EXPECT_EQ(BZ_GetPreviewWindow(), nullptr);
  EXPECT_EQ(data->buffersRGB, nullptr);
  EXPECT_EQ(data->mc, nullptr);
  EXPECT_EQ(data->movieSize.h, 64) << "the movie size outlives the window";
  EXPECT_EQ(gBZ.previewSize.v, 304);
  EXPECT_EQ(gBZ.previewSize.h, 600);
}

// Opened for the first time (no size of the user's), the window is large enough for the views to show the
// whole frame, not a corner of it, and each view is captioned with what it shows.
class PreviewOfALargerMovie : public PreviewWindow {
 protected:
  static void SetUpTestSuite() { MakeMovie("320x240"); }
};

TEST_F(PreviewOfALargerMovie, OpensShowingTheWholeFramesUnderTheirCaptions) {
  gBZ.previewSize = Point{0, 0};
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  QApplication::processEvents();
  const struct {
    SInt32 view, caption;
    const char *text;
  } views[] = {{2011, 2021, "Before"}, {2012, 2022, "After"}, {2013, 2023, "Difference"}};
  for (const auto &v : views) {
    SCOPED_TRACE(v.text);
    QWidget *view = TD_FindControl(preview, v.view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->width(), 320) << "the view shows the frame's whole width";
    EXPECT_EQ(view->height(), 240) << "the view shows the frame's whole height";
    auto *caption = qobject_cast<QLabel *>(TD_FindControl(preview, v.caption));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text().toStdString(), v.text);
    EXPECT_TRUE(caption->isVisible());
    const QRect viewRect = view->geometry(), captionRect = caption->geometry();
    EXPECT_GE(captionRect.top(), viewRect.bottom()) << "the caption is below its view";
    EXPECT_LE(captionRect.top(), viewRect.bottom() + 8);
    EXPECT_EQ(captionRect.left(), viewRect.left());
    EXPECT_EQ(captionRect.width(), viewRect.width());
  }
}

// A PAL movie on a screen with no room for its whole frames at their own size (the offscreen screen is
// 800 x 600): the window opens on the screen and each view shows the whole frame, scaled down: the frame's
// bottom right corner reaches the view's, and a click there is a click on the frame's last pixels.
class PreviewOfAPalMovie : public PreviewWindow {
 protected:
  static void SetUpTestSuite() { MakeMovie("720x576"); }
};

TEST_F(PreviewOfAPalMovie, OpensOnTheScreenShowingTheWholeFramesScaledDown) {
  gBZ.previewSize = Point{0, 0};
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  QApplication::processEvents();
  BZ_PreviewData &data = Preview();
  const double scale = BZ_PreviewViewScale(&data);
  EXPECT_LT(scale, 1.0) << "a 1256-pixel window does not fit a 600-pixel screen";
  QWidget *window = PL_GetWindowWidget(preview);
  const QRect screen = window->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window->frameGeometry())) << "the window lies on the screen";
  Rect region{};
  BZ_GetLargePreviewFrame(&data, &region);
  EXPECT_LE(region.top, 0);
  EXPECT_LE(region.left, 0);
  EXPECT_GE(region.bottom, 576) << "the views show every line";
  EXPECT_GE(region.right, 720) << "the views show every column";

  // The before picture: red, its bottom right quarter green.
  const GL_ProviderInfo &picture = data.providerInfo[0];
  for (SInt32 y = 0; y < 576; ++y)
    for (SInt32 x = 0; x < 720; ++x) {
      UInt8 *argb = picture.ptr + size_t(picture.offsetV + y) * size_t(picture.rowBytes) + size_t(picture.offsetH + x) * 4;
      const bool quarter = y >= 288 && x >= 360;
      argb[0] = 255, argb[1] = quarter ? 0 : 255, argb[2] = quarter ? 255 : 0, argb[3] = 0;
    }
  ASSERT_EQ(BZ_RefreshPreviewImage(&data, 0), noErr);
  QWidget *before = TD_FindControl(preview, 2011);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->width(), int(std::lround(720 * scale)));
  EXPECT_EQ(before->height(), int(std::lround(576 * scale)));
  const QImage shown = before->grab().toImage();
  const QColor corner = shown.pixelColor(shown.width() - 2, shown.height() - 2);
  const QColor early = shown.pixelColor(shown.width() / 4, shown.height() / 4);
  EXPECT_TRUE(corner.green() > 200 && corner.red() < 50) << "the frame's bottom right is in the view's";
  EXPECT_TRUE(early.red() > 200 && early.green() < 50) << "the frame's top left quarter is in the view's";
  // The view's last pixel covers the frame's last pixels (1 / scale of them, the view's size rounded).
  const HIPoint last = BZ_PreviewViewToMovie(&data, CGPointMake(before->width() - 1, before->height() - 1));
  EXPECT_GT(last.x, 720 - 1.5 / scale) << "a click at the view's corner lands at the frame's";
  EXPECT_GT(last.y, 576 - 1.5 / scale);
  EXPECT_LT(last.x, 720);
  EXPECT_LT(last.y, 576);
}

// The engine's tasks learn whether the preview is open from its flag, never from the window list that only the
// main thread may walk: the flag follows the window, and reads the same from another thread.
TEST_F(PreviewWindow, TheOpenFlagFollowsTheWindowForTheEnginesTasks) {
  const auto seenByATask = [&] {
    Boolean open = false;
    std::thread([&] { open = Preview().windowOpen; }).join();
    return open;
  };
  EXPECT_FALSE(seenByATask());
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(seenByATask());
  ASSERT_EQ(BZ_ClosePreview(preview), noErr);
  EXPECT_EQ(BZ_GetPreviewWindow(), nullptr);
  EXPECT_FALSE(seenByATask());
}

TEST_F(PreviewWindow, PlayingVisitsEveryFrameAndStopsAtTheLast) {
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  BZ_PreviewData *data = &gBZ.dlgData->previewData;
  ASSERT_NE(data->mc, nullptr);
  ASSERT_EQ(noErr, QT_SetMCPlayRate(data->mc, fixed1));
  ASSERT_NE(data->cb, nullptr) << "playing makes the frame callback";
  std::vector<SInt32> frames;
  const TimeValue step = Info().statMovInfo[0].timeList[1] - Info().statMovInfo[0].timeList[0];
  while (PL_MCAdvanceTime(data->mc, step)) frames.push_back(data->frameNum);
  EXPECT_EQ(frames, (std::vector<SInt32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11}));
  EXPECT_FALSE(PL_CallBackIsArmed(static_cast<QTCallBack>(data->cb), nullptr)) << "none after the last frame";
  Fixed rate = -1;
  QT_GetMCPlayRate(data->mc, &rate);
  EXPECT_EQ(rate, 0);
  ASSERT_EQ(noErr, QT_SetMCPlayRate(data->mc, 0));
  EXPECT_EQ(data->cb, nullptr) << "stopping disposes of the callback";
}

TEST_F(PreviewWindow, LumaAndChromaAreNeverBothOff) {
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  BZ_DiffParams &diff = Info().settings.diffParams;
  auto *luma = qobject_cast<QCheckBox *>(TD_FindControl(preview, 2004));
  auto *chroma = qobject_cast<QCheckBox *>(TD_FindControl(preview, 2005));
  ASSERT_NE(luma, nullptr);
  ASSERT_NE(chroma, nullptr);
  if (!luma->isChecked()) TD_Click(luma);
  if (chroma->isChecked()) TD_Click(chroma);
  ASSERT_TRUE(diff.showLuma);
  TD_Click(luma);
  EXPECT_FALSE(diff.showLuma);
  EXPECT_TRUE(diff.showChroma);
  EXPECT_TRUE(chroma->isChecked());
  TD_Click(chroma);
  EXPECT_FALSE(diff.showChroma);
  EXPECT_TRUE(diff.showLuma);
  EXPECT_TRUE(luma->isChecked());

  // Unity and optimal scale set the text and the slider; manual leaves them to the user.
  diff.optScaleY = 3.25f;
  TD_Click(TD_FindControl(preview, 2008));
  EXPECT_EQ(diff.scaleMode, 0u);
  EXPECT_EQ(Text(preview, 2010), "1.0");
  TD_Click(TD_FindControl(preview, 2007));
  EXPECT_EQ(diff.scaleMode, 2u);
  EXPECT_FLOAT_EQ(diff.scale, 3.25f);
  EXPECT_EQ(Text(preview, 2010), "3.2");
  SInt32 slider = 0;
  GL_GetDialogItemValueByID(preview, HIViewID{'Orl1', 2009}, &slider);
  EXPECT_EQ(slider, 32);
  EXPECT_FALSE(IsControlActive(C(2002)));
  TD_Click(TD_FindControl(preview, 2006));
  EXPECT_EQ(diff.scaleMode, 1u);
}

TEST_F(PreviewWindow, TheWindowKeepsWithinItsSizeLimits) {
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  QWidget *widget = PL_GetWindowWidget(preview);
  // 64 x 48 allows at most (2 x 64 + 60) x (2 x 48 + 104), less than the minimum: the window has one size.
  EXPECT_EQ(widget->minimumSize(), QSize(600, 304));
  EXPECT_EQ(widget->maximumSize(), QSize(600, 304));
  widget->resize(900, 500);
  QApplication::processEvents();
  EXPECT_EQ(widget->size(), QSize(600, 304));
}

TEST_F(PreviewWindow, TheFrameFieldShowsTheIBeamWhileTheMouseIsOverIt) {
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  QWidget *field = TD_FindControl(preview, 2019);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(TD_FindControl(preview, 2015)->cursor().shape(), Qt::ArrowCursor);
  SetThemeCursor(kThemeArrowCursor);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(field, &enter);
  EXPECT_EQ(PL_GetThemeCursor(), kThemeIBeamCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(field, &leave);
  EXPECT_EQ(PL_GetThemeCursor(), kThemeArrowCursor);
}

TEST_F(PreviewWindow, UnsavedOutlierEditsAreWrittenByTheMinuteTimerWhileItIsOpen) {
  // The outlier state that the application makes at start-up.
  const bool ownOutlierState = gBZ.dlgTaskData.ouDlgTaskData == nullptr;
  if (ownOutlierState) {
    ASSERT_EQ(noErr, BZ_OuInitDlgTaskData(&gBZ.dlgTaskData.ouDlgTaskData));
  }
  BZ_OuDlgTaskData *ou = gBZ.dlgTaskData.ouDlgTaskData;
  ou->outlierEditList.saved = true;
  // The application's host answers about the preview; the dialog's tests have none of their own.
  struct HostWithPreview {
    BZ_EngineHost saved = *BZ_GetEngineHost(), host = saved;
    HostWithPreview() {
      host.previewWindowExists = [](void *) { return Boolean(BZ_GetPreviewWindow() != nullptr); };
      host.getPreviewDataPtr = [](void *) { return &gBZ.dlgData->previewData; };
      BZ_SetEngineHost(&host);
    }
    ~HostWithPreview() { BZ_SetEngineHost(&saved); }
  } withPreview;
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  BZ_PreviewData *data = &gBZ.dlgData->previewData;
  ASSERT_NE(data->ouPreviewData, nullptr);
  EventLoopTimerRef saver = data->ouPreviewData->outlierEditListSaver;
  ASSERT_NE(saver, nullptr);
  // An edit of the frame shown (all undone again: the frame's element stays, without edits).
  data->ouPreviewData->frameOutlierEditList.changed = true;
  const std::filesystem::path file = std::filesystem::path(movies_->movie).parent_path() / "card oel.kbzoel";
  std::filesystem::remove(file);
  // Its minute has come.
  ASSERT_EQ(noErr, SetEventLoopTimerNextFireTime(saver, 0));
  EXPECT_TRUE(TD_RunUntil([&] { return !data->ouPreviewData->frameOutlierEditList.changed; }, 5))
      << "merged into the project's list";
  EXPECT_TRUE(ou->outlierEditList.saved);
  ASSERT_TRUE(std::filesystem::exists(file));
  // 24 bytes of settings and count, one frame record without edits.
  EXPECT_EQ(std::filesystem::file_size(file), 32u);

  BZ_ClosePreview(preview);
  EXPECT_EQ(data->ouPreviewData->outlierEditListSaver, nullptr) << "the timer goes with the window";
  std::filesystem::remove(file);
  // Nothing left to ask about when the project goes.
  ou->outlierEditList.changed = false;
  BZ_OuDisposeOutlierEditlist(&ou->outlierEditList.firstFrameOel);
  if (ownOutlierState) BZ_OuDisposeDlgTaskDataRecord(&gBZ.dlgTaskData.ouDlgTaskData);
}

TEST_F(PreviewWindow, AnUpdateShowsThePicturesAsTheyStand) {
  WindowRef preview = Open();
  ASSERT_NE(preview, nullptr);
  BZ_PreviewData *data = &gBZ.dlgData->previewData;
  // A speck edit has just drawn the after picture; the preview cache still holds the unedited cleaned frame.
  const GL_ProviderInfo &after = data->providerInfo[1];
  ASSERT_NE(after.ptr, nullptr);
  const size_t pictureBytes = size_t(after.height) * size_t(after.rowBytes);
  std::memset(after.ptr, 0x5A, pictureBytes);
  SInt64 frameSize = 0;
  ASSERT_EQ(noErr, BZ_GetBufferSize(48, 64, false, nullptr, nullptr, &frameSize));
  ASSERT_NE(gBZ.dlgTaskData.previewCache, nullptr);
  std::memset(gBZ.dlgTaskData.previewCache + frameSize, 0x10, size_t(frameSize));
  ASSERT_EQ(noErr, BZ_ForcePreviewUpdate(true));
  EXPECT_EQ(std::count(after.ptr, after.ptr + pictureBytes, 0x5A), ptrdiff_t(pictureBytes)) << "the picture stays";
  QApplication::processEvents();
  const QImage shown = TD_FindControl(preview, 2012)->grab().toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(2, 2), QColor(0x5A, 0x5A, 0x5A)) << "the after view shows it";
}

// The kinds of movie people bring, with square and non-square pixels: the views and the movie control show
// the frame in its display shape, what the view draws at a point is the movie pixel a click there reaches,
// and the window lies on the screen.
struct PixelAspectCase {
  const char *name;
  const char *file;   // its name tells ffmpeg the container
  const char *codec;  // ffmpeg's output options for the picture
  int width, height;
  const char *sar;
  double displayAspect;  // width over height as the movie plays
};

void PrintTo(const PixelAspectCase &c, std::ostream *os) { *os << c.name; }

class PreviewPixelAspect : public OpenDialogTest, public ::testing::WithParamInterface<PixelAspectCase> {
 protected:
  void TearDown() override {
    if (WindowRef preview = BZ_GetPreviewWindow()) BZ_ClosePreview(preview);
    OpenDialogTest::TearDown();
  }
};

TEST_P(PreviewPixelAspect, ViewsShowTheFrameInItsDisplayShapeAndClicksFollowIt) {
  if (!bz_test::RequireFfmpeg()) return;
  const PixelAspectCase &c = GetParam();
  const std::string movie = dir_.File(c.file);
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=" + std::to_string(c.width) + "x" +
                                   std::to_string(c.height) + ":r=25:d=0.24 -vf setsar=" + c.sar + " " + c.codec +
                                   " -threads 1 " + bz_test::ShellQuote(movie)));
  TD_AnswerNextFileChooser(movie);
  TD_Click(W(2022));
  ASSERT_EQ(Info().statMovInfo[0].width, c.width);
  gBZ.previewSize = Point{0, 0};
  BZ_ShowPreview(window_);
  WindowRef preview = BZ_GetPreviewWindow();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(PL_GetWindowWidget(preview)));
  QApplication::processEvents();
  BZ_PreviewData &data = gBZ.dlgData->previewData;
  double sh = 0, sv = 0;
  BZ_GetPreviewViewScales(&data, &sh, &sv);
  EXPECT_NEAR(sh / sv, c.displayAspect * c.height / c.width, 1e-4) << "a movie pixel's shape in the views";
  EXPECT_GE(std::min(data.aspectH, data.aspectV), 0.999f) << "stretched, never squeezed";

  QWidget *window = PL_GetWindowWidget(preview);
  EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry())) << "on the screen";
  QWidget *before = TD_FindControl(preview, 2011);
  ASSERT_NE(before, nullptr);
  // The whole frame in the view, in its display shape (to the pixel the sizes are rounded to).
  EXPECT_EQ(before->width(), int(std::lround(c.width * sh)));
  EXPECT_EQ(before->height(), int(std::lround(c.height * sv)));
  EXPECT_NEAR(before->width(), before->height() * c.displayAspect, 1.5);
  Rect control{};
  ControlRef movieControl = nullptr;
  const HIViewID movieControlID{'Orl1', 2014};
  ASSERT_EQ(GetControlByID(preview, &movieControlID, &movieControl), noErr);
  GetControlBounds(movieControl, &control);
  const int pictureWidth = control.right - control.left, pictureHeight = control.bottom - control.top - 16;
  EXPECT_NEAR(pictureWidth, pictureHeight * c.displayAspect, 1.5) << "the movie control's picture too";

  // The before picture: red on the left half, green on the right; blue added on the bottom half.
  const GL_ProviderInfo &picture = data.providerInfo[0];
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) {
      UInt8 *argb = picture.ptr + size_t(picture.offsetV + y) * size_t(picture.rowBytes) + size_t(picture.offsetH + x) * 4;
      argb[0] = 255, argb[1] = x < c.width / 2 ? 255 : 0, argb[2] = x < c.width / 2 ? 0 : 255;
      argb[3] = y < c.height / 2 ? 0 : 255;
    }
  ASSERT_EQ(BZ_RefreshPreviewImage(&data, 0), noErr);
  const QImage shown = before->grab().toImage();
  // Both halves meet where the scales put the frame's middle, and a point there maps back to it.
  const int midX = int(std::lround(c.width / 2 * sh)), midY = int(std::lround(c.height / 2 * sv));
  const struct {
    int x, y;
    bool right, bottom;
  } points[] = {{midX - 3, midY - 3, false, false}, {midX + 2, midY - 3, true, false},
                {midX - 3, midY + 2, false, true},  {midX + 2, midY + 2, true, true},
                {2, 2, false, false},               {shown.width() - 2, shown.height() - 2, true, true}};
  for (const auto &p : points) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    const QColor colour = shown.pixelColor(p.x, p.y);
    EXPECT_EQ(colour.green() > 200, p.right) << "drawn";
    EXPECT_EQ(colour.blue() > 200, p.bottom) << "drawn";
    const HIPoint m = BZ_PreviewViewToMovie(&data, CGPointMake(p.x + 0.5, p.y + 0.5));
    EXPECT_EQ(m.x >= c.width / 2, p.right) << "mapped back to " << m.x;
    EXPECT_EQ(m.y >= c.height / 2, p.bottom) << "mapped back to " << m.y;
    EXPECT_TRUE(m.x >= 0 && m.x < c.width && m.y >= 0 && m.y < c.height) << m.x << "," << m.y;
  }
}

const PixelAspectCase kPixelAspectCases[] = {
    {"square PAL", "square.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 576, "1", 720.0 / 576},
    {"16:9 PAL MP4", "wide_pal.mp4", "-c:v mpeg4 -q:v 4", 720, 576, "64/45", 16.0 / 9},
    {"16:9 NTSC", "wide_ntsc.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 480, "32/27", 16.0 / 9},
    {"4:3 PAL", "pal.mov", "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 720, 576, "16/15", 4.0 / 3},
    {"4:3 NTSC DV", "ntsc_dv.mov", "-c:v dvvideo -pix_fmt yuv411p -r 30000/1001", 720, 480, "8/9", 4.0 / 3},
    {"square HD MP4", "hd.mp4", "-c:v mpeg4 -q:v 4", 1280, 720, "1", 16.0 / 9},
};

INSTANTIATE_TEST_SUITE_P(Kinds, PreviewPixelAspect, ::testing::ValuesIn(kPixelAspectCases),
                         [](const ::testing::TestParamInfo<PixelAspectCase> &info) {
                           std::string name;
                           for (const char *p = info.param.name; *p != 0; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

}  // namespace
