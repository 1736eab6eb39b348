// The project dialog with a 160 x 120 movie (or another size) of 12 frames (made by ffmpeg once per test program) and its
// preview window, for tests of what the user does in the preview: panes chosen by the dialog's tabs,
// settings brought into the dialog, mouse drags and clicks on the image views.
#pragma once

#include "dialog/open_dialog_fixture.h"
#include "dialog/preview_window.h"
#include "dialog/settings_transfer.h"
#include "support/movie_fixtures.h"

#include <QTest>

#include <string>

class PreviewFixture : public OpenDialogTest {
 protected:
  static void SetUpTestSuite() { MakeMovie("160x120"); }
  // The 12-frame source of every test of the program, at `size` (a fixture may want another one), its pixels
  // of the shape `sar` ("1" square, "64/45" wide...).
  static void MakeMovie(const std::string &size, const std::string &sar = "1") {
    if (!bz_test::RequireFfmpeg()) return;
    movies_ = new Movies;
    movies_->movie = movies_->dir.File("card.mov");
    bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=" + size + ":r=25:d=0.48 -vf setsar=" + sar +
                        " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " +
                        bz_test::ShellQuote(movies_->movie));
  }
  static void TearDownTestSuite() {
    delete movies_;
    movies_ = nullptr;
  }
  void SetUp() override {
    if (movies_ == nullptr) GTEST_SKIP() << "ffmpeg is missing";
    OpenDialogTest::SetUp();
    TD_AnswerNextFileChooser(movies_->movie);
    TD_Click(W(2022));
    ASSERT_EQ(Info().statMovInfo[0].numFrames, 12);
  }
  void TearDown() override {
    if (WindowRef preview = BZ_GetPreviewWindow()) BZ_ClosePreview(preview);
    OpenDialogTest::TearDown();
  }

  WindowRef OpenPreview() {
    BZ_ShowPreview(window_);
    WindowRef preview = BZ_GetPreviewWindow();
    EXPECT_NE(preview, nullptr);
    if (preview != nullptr) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(PL_GetWindowWidget(preview)));
    }
    return preview;
  }
  BZ_PreviewData &Preview() { return gBZ.dlgData->previewData; }
  BZ_CleaninSett &Cleaning() { return Info().settings.cleaning; }
  // The settings as they are now, shown by the dialog (so that its next reading keeps them).
  void SettingsIntoDialog() {
    gBZ.dlgData->state.neededUpdates = 0xFF;
    ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window_), noErr);
  }
  // 0 the input tab, 2 noise, 3 logo, 6 outliers.
  void ShowTab(SInt32 tab) {
    if (tab == 0) {
      TD_ClickTab(W(kBZ_MainTabItem), 1);
    } else {
      TD_ClickTab(W(kBZ_MainTabItem), 2);
      TD_ClickTab(W(kBZ_MethodTabItem), tab);
    }
  }
  // Press, two moves and release on the preview's view, in its coordinates.
  static void Drag(WindowRef preview, SInt32 item, QPoint from, QPoint to,
                   Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *view = TD_FindControl(preview, item);
    ASSERT_NE(view, nullptr) << item;
    QTest::mousePress(view, Qt::LeftButton, modifiers, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, modifiers, to);
  }

  struct Movies {
    bz_test::TempDir dir;
    std::string movie;
  };
  static inline Movies *movies_ = nullptr;
};
