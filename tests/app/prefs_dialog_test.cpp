// The preferences dialog offscreen, driven as the user drives it: the maximum IRE corrected after the
// typing pause, the Defaults button per tab, the save timer and its log block, Quit saving at once, Close,
// and the saved values and place at the next opening.
#include "app/prefs_dialog.h"

#include "app/services/app_preferences.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/system_sounds.h"
#include "toolkit/dialog_items.h"
#include "toolkit/events_clicks_sounds.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include "engine/runtime/engine_host.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <string>

namespace {

// Each test gets a freshly opened dialog, with the stored preferences removed and the dialog's
// saved place reset, so no test sees another's saved values. The nib, the temporary home and the
// quiet sound and log-alert settings are set up once for the whole suite.
class PrefsDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TD_App();
    home_ = new bz_test::TempDir;
    fakeHome_ = new bz_test::FakeHome(home_->path());
    ASSERT_EQ(CreateNibReference(CFSTR("BZ main"), &gBZ.nibRef), noErr);
    PL_SetSystemSoundsSilent(true);
    BZ_SetLogWriteAlertsQuiet(true);
  }
  static void TearDownTestSuite() {
    DisposeNibReference(gBZ.nibRef);
    gBZ.nibRef = nullptr;
    // The fake home is built on the temporary directory's path, so it is deleted before that
    // directory.
    delete fakeHome_;
    delete home_;
  }
  void SetUp() override {
    // With no stored value, StoredExists() is false until the dialog's save runs, and
    // BZ_GetAppPrefs starts from defaults.
    CFPreferencesSetAppValue(kBZ_AppPrefsKey, nullptr, kCFPreferencesCurrentApplication);
    gBZ.savedWindowLoc[kBZ_PrefsWindowID] = Point{0, 0};
    // The log window is created before the dialog because saving preferences writes a block to
    // this log, which Log() reads back.
    ASSERT_EQ(BZ_CreateLogWindow(), noErr);
    ASSERT_EQ(BZ_PrefsDialog(), noErr);
    window_ = BZ_GetPrefsWindow();
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // Only a dialog that is still open is closed; the Quit test closes its own with the Close
    // button.
    if (WindowRef open = BZ_GetPrefsWindow()) GL_SendWindowCloseEvent(open);
    BZ_DisposeLogWindow();
  }
  QWidget *Control(SInt32 item) { return TD_FindControl(window_, item); }
  // If the item is not found, the failure is recorded and -1 is returned, which no checked value
  // equals.
  SInt32 Value(SInt32 item) {
    SInt32 v = -1;
    EXPECT_EQ(GL_GetDialogItemValueByID(window_, HIViewID{'Orl1', item}, &v), noErr);
    return v;
  }
  bool Active(SInt32 item) {
    HIViewRef view = nullptr;
    EXPECT_EQ(HIViewFindByID(HIViewGetRoot(window_), HIViewID{'Orl1', item}, &view), noErr);
    return HIViewIsActive(view, nullptr);
  }
  static BZ_AppPrefs Stored() {
    BZ_AppPrefs prefs{};
    BZ_GetAppPrefs(&prefs);
    return prefs;
  }
  static bool StoredExists() {
    // The copied value is owned here and released at once; only whether it exists matters.
    CFPropertyListRef stored = CFPreferencesCopyAppValue(kBZ_AppPrefsKey, kCFPreferencesCurrentApplication);
    if (stored != nullptr) CFRelease(stored);
    return stored != nullptr;
  }
  static std::string Log() {
    PL_CFScoped<CFStringRef> name(BZ_GetLogName());
    CFStringRef s = nullptr;
    // The whole log is read, from offset 0 to the end of the text object.
    TXN_GetDataAsCFStr(LOG_GetTXNObject(name.get()), 0, kTXNEndOffset, &s);
    std::string text = PL_CFStringToUTF8(s);
    CFRelease(s);
    return text;
  }
  static size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    // The search restarts one character past each match, so overlapping matches count: "aa"
    // appears twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // The user selects the field's text and types over it.
  void TypeOver(SInt32 item, const std::string &text) {
    QWidget *field = Control(item);
    field->setFocus();
    // Control+A selects the field's whole text, so the typed text replaces it instead of being
    // added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    TD_Type(field, text);
  }
  std::string MaxIRE() { return static_cast<QLineEdit *>(Control(kBZ_PrefsMaxIREItem))->text().toStdString(); }

  WindowRef window_ = nullptr;
  static bz_test::TempDir *home_;
  static bz_test::FakeHome *fakeHome_;
};
bz_test::TempDir *PrefsDialog::home_ = nullptr;
bz_test::FakeHome *PrefsDialog::fakeHome_ = nullptr;

// Checking NTSC-safe colours on tab 2 enables the maximum IRE field. A value above the range is
// lowered to 120 and one below it is raised to 100, and each correction beeps once.
TEST_F(PrefsDialog, MaximumIREIsCorrectedAfterTheTypingPauseWithOneBeep) {
  TD_ClickTab(Control(kBZ_PrefsTabItem), 2);
  TD_Click(Control(kBZ_PrefsNtscSafeItem));
  ASSERT_TRUE(Active(kBZ_PrefsMaxIREItem));
  struct Case {
    const char *typed, *corrected;
  } cases[] = {{"150", "120"}, {"99", "100"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    const UInt32 beeps = PL_GetAlertSoundCount();
    const auto start = std::chrono::steady_clock::now();
    TypeOver(kBZ_PrefsMaxIREItem, c.typed);
    // Right after typing, the field still shows the raw text, because the check only runs after
    // the pause.
    EXPECT_EQ(MaxIRE(), c.typed);
    ASSERT_TRUE(TD_RunUntil([&] { return MaxIRE() == c.corrected; }, 5));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.5);  // the check waits for the pause after the last key
    EXPECT_EQ(PL_GetAlertSoundCount(), beeps + 1);
  }
}

// The Defaults button is active only when the visible tab differs from its defaults. It resets
// that tab and leaves the other tabs as they are.
TEST_F(PrefsDialog, DefaultsResetOnlyTheVisibleTabAndSwitchingTabsChangesNothing) {
  // Away from the defaults on two tabs.
  TD_Click(Control(kBZ_PrefsCopySoundItem));
  TD_Click(Control(kBZ_PrefsAnamorphicItem));
  ASSERT_TRUE(TD_ChoosePopupItem(Control(kBZ_PrefsSoundItem), 1));  // "Bell", not "Hero"
  EXPECT_TRUE(Active(kBZ_PrefsDefaultsItem));
  TD_ClickTab(Control(kBZ_PrefsTabItem), 2);
  EXPECT_FALSE(Active(kBZ_PrefsDefaultsItem));  // the colour group is still the default
  // Clicking twice goes back to the default, so the button stays inactive.
  TD_Click(Control(kBZ_PrefsNtscSafeItem));
  TD_Click(Control(kBZ_PrefsNtscSafeItem));
  EXPECT_FALSE(Active(kBZ_PrefsDefaultsItem));
  TypeOver(kBZ_PrefsMaxIREItem, "110");
  TD_Accept(Control(kBZ_PrefsMaxIREItem));
  TD_Click(Control(kBZ_PrefsGamma22Item));
  TD_Click(Control(kBZ_PrefsGamma22Item));
  EXPECT_FALSE(Active(kBZ_PrefsDefaultsItem)) << "the maximum IRE alone is no departure from the defaults";
  TD_Click(Control(kBZ_PrefsHighlightsItem));
  EXPECT_TRUE(Active(kBZ_PrefsDefaultsItem));

  TD_ClickTab(Control(kBZ_PrefsTabItem), 1);
  // Switching to tab 1 shows control 2005 and hides control 2006.
  EXPECT_TRUE(Control(2005)->isVisible());
  EXPECT_FALSE(Control(2006)->isVisible());
  // This resets tab 1 to its defaults: copy sound on, anamorphic off, and the sound "Hero".
  TD_Click(Control(kBZ_PrefsDefaultsItem));
  EXPECT_EQ(Value(kBZ_PrefsCopySoundItem), 1);
  EXPECT_EQ(Value(kBZ_PrefsAnamorphicItem), 0);
  CFStringRef sound = nullptr;
  ASSERT_EQ(GL_CopySelectedPopupTextByID(window_, HIViewID{'Orl1', kBZ_PrefsSoundItem}, &sound), noErr);
  EXPECT_EQ(PL_CFStringToUTF8(sound), "Hero");
  CFRelease(sound);
  EXPECT_FALSE(Active(kBZ_PrefsDefaultsItem));
  EXPECT_EQ(Value(kBZ_PrefsHighlightsItem), 1);  // the other tab keeps its change
}

// Changes are saved by a timer set two seconds after the last change. Each save stores the
// preferences and adds one "Application preferences:" block to the log.
TEST_F(PrefsDialog, TheSaveTimerStoresAndLogsTwoSecondsAfterTheLastChange) {
  const size_t blocks = Count(Log(), "Application preferences:");
  TD_ClickTab(Control(kBZ_PrefsTabItem), 3);
  TD_ClickTab(Control(kBZ_PrefsTabItem), 1);
  // Waiting 2.5 s is longer than the two-second timer, so a save started by the tab switches would
  // have shown up by then.
  EXPECT_FALSE(TD_RunUntil([] { return StoredExists(); }, 2.5)) << "switching tabs is no change";
  const auto start = std::chrono::steady_clock::now();
  TD_Click(Control(kBZ_PrefsAnamorphicItem));
  ASSERT_TRUE(TD_RunUntil([] { return StoredExists(); }, 5));
  // The bound is 1.9 rather than 2 to allow some timer slack.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.9);
  BZ_AppPrefs prefs = Stored();
  EXPECT_TRUE(prefs.anamorphic1080);
  // The success sound string in the stored preferences is released by whoever reads them, here and
  // in the Quit test.
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  EXPECT_EQ(Count(Log(), "Application preferences:"), blocks + 1);
  EXPECT_NE(Log().find("    height 1080 MPEG2 anamorphic: yes\n"), std::string::npos);
}

// Quit saves any change at once and, before saving, corrects the maximum IRE that is still waiting
// for its check: 135 is stored as 120. Close records the window's place, and the next opening uses
// that place and the saved values.
TEST_F(PrefsDialog, QuitSavesAChangeAtOnceAndClosingKeepsThePlace) {
  TD_ClickTab(Control(kBZ_PrefsTabItem), 2);
  TD_Click(Control(kBZ_PrefsNtscSafeItem));
  TypeOver(kBZ_PrefsMaxIREItem, "135");  // not yet checked
  EventRef quit = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeNone, &quit);
  HICommand command{};
  command.commandID = kHICommandQuit;
  SetEventParameter(quit, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  // The dialog does not consume the Quit command; eventNotHandledErr lets quitting go on to other
  // handlers.
  EXPECT_EQ(SendEventToEventTarget(quit, GetWindowEventTarget(window_)), eventNotHandledErr);  // quitting goes on
  ReleaseEvent(quit);
  BZ_AppPrefs prefs = Stored();  // saved before any timer could fire
  EXPECT_TRUE(prefs.ntscSafeColors);
  EXPECT_EQ(prefs.maxIRE, 120);
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);

  // The window's top-left corner is moved to (30, 60). After reopening, the window's content
  // bounds start there and savedWindowLoc holds the same point.
  MoveWindow(window_, 30, 60, false);
  TD_Click(Control(kBZ_PrefsCloseItem));
  EXPECT_EQ(BZ_GetPrefsWindow(), nullptr);
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_PrefsWindowID].h, 30);
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_PrefsWindowID].v, 60);

  ASSERT_EQ(BZ_PrefsDialog(), noErr);
  window_ = BZ_GetPrefsWindow();
  Rect bounds{};
  GetWindowBounds(window_, kWindowContentRgn, &bounds);
  EXPECT_EQ(bounds.left, 30);
  EXPECT_EQ(bounds.top, 60);
  EXPECT_EQ(Value(kBZ_PrefsNtscSafeItem), 1);
  EXPECT_EQ(MaxIRE(), "120");
  // Opening again brings the open dialog to the front instead of making a second one.
  ASSERT_EQ(BZ_PrefsDialog(), noErr);
  EXPECT_EQ(BZ_GetPrefsWindow(), window_);
}

// The sound pop-up lists at least three sounds, with "Bell" first, and "Hero" selected by default.
// Choosing item 2 plays that sound's .wav file.
TEST_F(PrefsDialog, TheSoundPopUpListsTheSoundsAndPlaysTheChosenOne) {
  MenuRef menu = nullptr;
  ASSERT_EQ(GL_GetPopupMenuByID(window_, HIViewID{'Orl1', kBZ_PrefsSoundItem}, &menu), noErr);
  std::vector<std::string> names;
  for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) {
    CFStringRef text = nullptr;
    CopyMenuItemTextAsCFString(menu, i, &text);
    names.push_back(PL_CFStringToUTF8(text));
    CFRelease(text);
  }
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Bell");
  EXPECT_NE(std::find(names.begin(), names.end(), "Hero"), names.end());
  CFStringRef selected = nullptr;
  ASSERT_EQ(GL_CopySelectedPopupTextByID(window_, HIViewID{'Orl1', kBZ_PrefsSoundItem}, &selected), noErr);
  EXPECT_EQ(PL_CFStringToUTF8(selected), "Hero");
  CFRelease(selected);
  ASSERT_TRUE(TD_ChoosePopupItem(Control(kBZ_PrefsSoundItem), 2));
  const std::string played = PL_GetLastSystemSoundPlayed();
  // Only the file name after the last '/' is compared. If the path has no '/', rfind gives npos
  // and npos + 1 wraps to 0, so the whole string is compared.
  EXPECT_EQ(played.substr(played.rfind('/') + 1), names[1] + ".wav");
}

int gStops = 0;
Boolean gStopWaited = false;
// Counts stop requests, records whether the caller asked to wait, and reports that it is stopping.
// It then sets the project to ready, as a run that has ended would, so RecordStop needs a current
// project in gBZ.project.
OSStatus RecordStop(void *, Boolean *actuallyStopping, Boolean waiting) {
  ++gStops;
  gStopWaited = waiting;
  if (actuallyStopping != nullptr) *actuallyStopping = true;
  gBZ.project->state.exec = kBZ_ProjStateReady;  // the run has ended when the stop returns
  return noErr;
}

// Turning on video range for 'yuv2' changes only that source's gamma, from 1.8 to 2.2; the '2vuy'
// source keeps 2.5. A preview or movie analysis is stopped first, with a wait. While executing,
// nothing is stopped and the gamma is left alone. In every case the input settings are marked as
// changed.
TEST_F(PrefsDialog, VideoRangeOfYuv2StopsARunningAnalysisBeforeTheGammaChanges) {
  bz_test::CurrentProject project;
  BZ_EngineHost host{};
  host.stopMovieAnalysis = RecordStop;
  BZ_SetEngineHost(&host);
  project->info.statMovInfo[0].cType = 'yuv2';
  project->info.statMovInfo[0].gamma = 1.8f;
  project->info.statMovInfo[1].cType = '2vuy';
  project->info.statMovInfo[1].gamma = 2.5f;
  struct Case {
    BZ_ExecuteState exec;
    int stops;
    float gamma;  // of the 'yuv2' source after the click that turns video range on
  } cases[] = {{kBZ_ProjStateReady, 0, 2.2f}, {kBZ_ProjStatePreviewing, 1, 2.2f},
               {kBZ_ProjStateAnalyzingMovie, 1, 2.2f}, {kBZ_ProjStateExecuting, 0, 1.8f}};
  TD_ClickTab(Control(kBZ_PrefsTabItem), 2);
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.exec));
    gStops = 0;
    project->info.statMovInfo[0].gamma = 1.8f;
    gBZ.dlgTaskData.inputSettChanged = false;
    project->state.exec = c.exec;
    // Each case needs the click to turn the box on, so a box that is on is turned off first. That
    // click may itself stop a run or change the gamma, so the state, gamma and stop count are set
    // again before the click being tested.
    if (Value(kBZ_PrefsYuv2VideoRangeItem) != 0) TD_Click(Control(kBZ_PrefsYuv2VideoRangeItem));
    project->state.exec = c.exec;
    project->info.statMovInfo[0].gamma = 1.8f;
    gStops = 0;
    TD_Click(Control(kBZ_PrefsYuv2VideoRangeItem));
    ASSERT_EQ(Value(kBZ_PrefsYuv2VideoRangeItem), 1);
    EXPECT_EQ(gStops, c.stops);
    if (c.stops > 0) {
      EXPECT_TRUE(gStopWaited);
    }
    EXPECT_EQ(project->info.statMovInfo[0].gamma, c.gamma);
    EXPECT_EQ(project->info.statMovInfo[1].gamma, 2.5f);
    EXPECT_TRUE(gBZ.dlgTaskData.inputSettChanged);
  }
}

}  // namespace
