// The status window offscreen: what it says for each state of the project and the flags, redrawing only on
// change from the timer, always on a draw event, and a close box that does not close it.
#include "app/services/status_window.h"

#include "app/services/window_lookup.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/shell_senders.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/ui/text_views_qt.h"

#include "support/engine_fixtures.h"

#include "support/gui_driver.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextEdit>

#include <string>

namespace {

struct StatusWindow : ::testing::Test {
  bz_test::CurrentProject project;
  void SetUp() override {
    TD_App();
    ASSERT_EQ(BZ_CreateStatusWindow(Point{0, 0}), noErr);
  }
  // Resets every flag and the quit state the cases change, so each test starts with the window
  // showing "Ready" and no flag left set by the test before.
  void TearDown() override {
    BZ_DisposeStatusWindow();
    BZ_SetMakingRandomNoiseTables(false);
    BZ_SetOpeningMovie(false);
    BZ_SetConnectingToServer(false);
    gBZ.startQuitting = false;
    gBZ.done = false;
  }
  // Finds the status text view by its ID under the window's root. A failed lookup is reported as a
  // failure and returns null.
  HIViewRef View() {
    HIViewRef view = nullptr;
    EXPECT_EQ(HIViewFindByID(HIViewGetRoot(BZ_GetStatusWindow()), HIViewID{'Orl1', 2000}, &view), noErr);
    return view;
  }
  std::string Shown() { return PL_GetTextViewWidget(View())->toPlainText().toStdString(); }
};

// The table also encodes precedence among the flags. Noise tables outrank opening, connecting and
// quitting. Opening outranks connecting and quitting. Connecting outranks quitting. With all flags
// off, the state and sub-state alone decide the text, and being opened reads the same as
// executing: "Processing".
TEST_F(StatusWindow, SaysWhatRunsWithTheFlagsFirst) {
  EXPECT_TRUE(IsWindowVisible(BZ_GetStatusWindow()));
  EXPECT_EQ(Shown(), "Ready");
  struct Case {
    BZ_ExecuteState exec;
    BZ_ExecuteSubState sub;
    bool noiseTables, opening, connecting, quitting;
    BZ_Status status;
    const char *text;
  } cases[] = {
      {kBZ_ProjStateReady, kBZ_ProjSubStateMain, false, false, false, false, kBZ_StatusReady, "Ready"},
      {kBZ_ProjStateAnalyzingMovie, kBZ_ProjSubStateMain, false, false, false, false, kBZ_StatusAnalyzing,
       "Analysing the movie\nFinding the noise levels"},
      {kBZ_ProjStatePreviewing, kBZ_ProjSubStateCalcPreview, false, false, false, false, kBZ_StatusPreviewing,
       "Previewing\nCalculating the preview"},
      {kBZ_ProjStateExecuting, kBZ_ProjSubStateMain, false, false, false, false, kBZ_Processing, "Processing"},
      {kBZ_ProjStateBeingOpened, kBZ_ProjSubStateMain, false, false, false, false, kBZ_Processing, "Processing"},
      {kBZ_ProjStateExecuting, kBZ_ProjSubStateMain, true, true, true, true, kBZ_StatusMakingRandomNoiseTables,
       "Preparing noise tables…"},
      {kBZ_ProjStateAnalyzingMovie, kBZ_ProjSubStateCalcAutoSett, true, false, false, false,
       kBZ_StatusMakingRandomNoiseTables, "Preparing noise tables…"},
      {kBZ_ProjStateReady, kBZ_ProjSubStateMain, false, true, true, true, kBZ_OpeningMovie, "Opening the movie…"},
      {kBZ_ProjStateReady, kBZ_ProjSubStateMain, false, false, true, true, kBZ_ConnectingToServer,
       "Connecting to the server…"},
      {kBZ_ProjStateExecuting, kBZ_ProjSubStateMain, false, false, false, true, kBZ_Quitting, "Quitting"},
  };
  // Each case sets the project state and all four flags before asking for the status. A value left
  // from the case before can therefore not decide the result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    project->state.exec = c.exec;
    project->state.subExec = c.sub;
    BZ_SetMakingRandomNoiseTables(c.noiseTables);
    BZ_SetOpeningMovie(c.opening);
    BZ_SetConnectingToServer(c.connecting);
    gBZ.startQuitting = c.quitting;
    BZ_SubStatus sub = kBZ_SubStatusMain;
    EXPECT_EQ(BZ_GetStatus(nullptr, &sub), c.status);
    // The text is checked only after an update, so the table holds both the status code and the
    // words the window shows for it.
    ASSERT_EQ(BZ_UpdateStatus(false), noErr);
    EXPECT_EQ(Shown(), c.text);
  }
}

TEST_F(StatusWindow, TheTimerRedrawsOnlyAChangeADrawEventAlways) {
  // Render counts are compared to this baseline rather than to zero, because creating and showing
  // the window may already have drawn the view.
  const UInt32 start = PL_GetControlRenderCount(View());
  ASSERT_EQ(BZ_UpdateStatus(false), noErr);
  // The status is still "Ready", so a timer update with false draws nothing.
  EXPECT_EQ(PL_GetControlRenderCount(View()), start);
  project->state.exec = kBZ_ProjStateExecuting;
  ASSERT_EQ(BZ_UpdateStatus(false), noErr);
  // One change of state gives exactly one redraw. The repeated update right after it adds none.
  EXPECT_EQ(PL_GetControlRenderCount(View()), start + 1);
  ASSERT_EQ(BZ_UpdateStatus(false), noErr);
  EXPECT_EQ(PL_GetControlRenderCount(View()), start + 1);

  WindowRef window = BZ_GetStatusWindow();
  EventRef draw = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowDrawContent, 0, kEventAttributeNone, &draw);
  SetEventParameter(draw, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  EXPECT_EQ(SendEventToEventTarget(draw, GetWindowEventTarget(window)), noErr);
  ReleaseEvent(draw);
  // At least one more render, not exactly one, since handling a draw-content event may render the
  // view more than once.
  EXPECT_GE(PL_GetControlRenderCount(View()), start + 2);

  // A forced update makes the next timer update draw once even though the status has not changed.
  BZ_ForceStatusUpdate();
  const UInt32 before = PL_GetControlRenderCount(View());
  ASSERT_EQ(BZ_UpdateStatus(false), noErr);
  EXPECT_EQ(PL_GetControlRenderCount(View()), before + 1);
}

TEST_F(StatusWindow, TheCloseBoxDoesNotCloseIt) {
  WindowRef window = BZ_GetStatusWindow();
  EventRef close = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeNone, &close);
  SetEventParameter(close, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  EXPECT_EQ(SendEventToEventTarget(close, GetWindowEventTarget(window)), noErr);
  ReleaseEvent(close);
  // The close event is handled without error, yet the same window stays, still visible.
  EXPECT_EQ(BZ_GetStatusWindow(), window);
  EXPECT_TRUE(IsWindowVisible(window));
  // The move is made before disposal so that disposal stores this position in the saved location
  // for the status window.
  MoveWindow(window, 333, 77, false);
  ASSERT_EQ(BZ_DisposeStatusWindow(), noErr);
  EXPECT_EQ(BZ_GetStatusWindow(), nullptr);
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_StatusWindowID].h, 333);
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_StatusWindowID].v, 77);
  // Creating the window again from the saved location puts its content's top-left corner back at
  // 333, 77.
  ASSERT_EQ(BZ_CreateStatusWindow(gBZ.savedWindowLoc[kBZ_StatusWindowID]), noErr);
  Rect bounds{};
  GetWindowBounds(BZ_GetStatusWindow(), kWindowContentRgn, &bounds);
  EXPECT_EQ(bounds.left, 333);
  EXPECT_EQ(bounds.top, 77);
}

}  // namespace
