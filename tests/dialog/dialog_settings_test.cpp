// The project dialog's settings offscreen: every group written into the dialog and read back, the odd value
// rules and the "?" of unmeasured values, the redraw of marked groups only, the defaults buttons, stored
// settings that are invalid for the movie; the checks of typed numbers (through QTest typing, with their
// timer and Return); and the run control's decisions on a real dialog.
#include "dialog/edit_text_checks.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"

#include "app/services/window_lookup.h"
#include "dialog/method_tabs.h"
#include "dialog/method_types.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/project_settings.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager_qt.h"
#include "support/cf_check.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

// Every helper below addresses a control through this pair of the dialog-item signature and the
// item number, so a test names items only by number.
HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

// Each test opens the project dialog fresh, with stored preferences forgotten before and after,
// and closes it and the nib reference again in TearDown.
class DialogSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    TD_App();
    // Forgetting every stored preference first means the settings the dialog loads on opening are
    // only those a test saves itself.
    PL_CFPreferencesForgetAll();
    ASSERT_EQ(CreateNibReference(CFSTR("BZ main"), &gBZ.nibRef), noErr);
    // The dialog loads the stored settings: the test's own, with the movie described first.
    bz_test::DescribeSource(project_.statMovInfo(), 0, 480, 720, 100, '2vuy');
    project_.statMovInfo()[0].gamma = 2.2f;
    ASSERT_EQ(BZ_OpenProjectDialog(), noErr);
    window_ = BZ_GetProjDlgWindow();
    ASSERT_NE(window_, nullptr);
    // The tests type and click into real widgets, so they wait until the window is shown before
    // the first test step runs.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(PL_GetWindowWidget(window_)));
    // Opening without a source file cleared the description: the movie as the Input tab would describe it.
    bz_test::DescribeSource(project_.statMovInfo(), 0, 480, 720, 100, '2vuy');
    project_.statMovInfo()[0].gamma = 2.2f;
  }
  void TearDown() override {
    BZ_DisposeDialog();
    DisposeNibReference(gBZ.nibRef);
    // Cleared after disposal so that no later test can reach the disposed nib through gBZ.
    gBZ.nibRef = nullptr;
    PL_CFPreferencesForgetAll();
  }

  QWidget *W(SInt32 n) { return TD_FindControl(window_, n); }
  // The copied string is held by PL_CFScoped and released when the helper returns; a failed copy
  // is reported with the item number.
  std::string ItemText(SInt32 n) {
    CFStringRef text = nullptr;
    EXPECT_EQ(GL_CopyDialogItemTextByID(window_, Item(n), &text), noErr) << n;
    PL_CFScoped<CFStringRef> held(text);
    return bz_test::CFText(text);
  }
  SInt32 Value(SInt32 n) {
    // Seeded with -99, a value no item here holds, so a failed read cannot pass for a plausible 0
    // or 1.
    SInt32 v = -99;
    EXPECT_EQ(GL_GetDialogItemValueByID(window_, Item(n), &v), noErr) << n;
    return v;
  }
  bool Active(SInt32 n) {
    Boolean active = false;
    EXPECT_EQ(GL_IsDialogItemActiveByID(window_, Item(n), &active), noErr) << n;
    return active;
  }
  void SetText(SInt32 n, const char *text) {
    PL_CFScoped<CFStringRef> s{CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8)};
    ASSERT_EQ(GL_SetDialogItemTextByID(window_, Item(n), s.get()), noErr);
  }
  BZ_ProjSett &Settings() { return project_->info.settings; }
  // Setting all eight low bits of neededUpdates makes the update rewrite every group; each group's
  // Make clears its bit again.
  void RedrawAll() {
    gBZ.dlgData->state.neededUpdates = 0xFF;
    ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window_), noErr);
  }
  // The edit-text tests read anyEtiItemCorrected and itemHit through this cast of the window's
  // refcon.
  DI_DlgRefCon *RefCon() { return reinterpret_cast<DI_DlgRefCon *>(GetWRefCon(window_)); }

  // Members are initialised in declaration order, so dir_ exists before home_ takes its path.
  bz_test::TempDir dir_;
  bz_test::FakeHome home_{dir_.path()};
  bz_test::CurrentProject project_;
  WindowRef window_ = nullptr;
};

// ---- Settings transfer ----

TEST_F(DialogSettings, EveryGroupReadsBackWhatWasWritten) {
  BZ_ProjSett &s = Settings();
  s.cleaning = bz_test::NonDefaultCleaning();
  // Values that the dialog's controls can hold: the little arrows keep their own ranges.
  s.cleaning.noiseRed.startFrame = 3;
  s.cleaning.noiseRed.endFrame = 40;
  s.cleaning.removeLogo.minBackGrUnif = 0.7;
  s.input = BZ_InputSett{true, true, true, true, Rect{8, 16, 4, 12}, false, true};
  s.output.makeNoiseMovie = true;
  // The copy is taken before the redraw, so the read-back is compared with what was written even
  // if a Make touches the settings.
  const BZ_ProjSett written = s;
  RedrawAll();
  EXPECT_EQ(gBZ.dlgData->state.neededUpdates, 0u) << "each Make clears its bit";

  // Resetting to default-constructed values before the read means a field that BZ_ProjDlgGetSett
  // failed to read shows up as a difference instead of passing by still holding the written value.
  s.cleaning = BZ_CleaninSett{};
  s.input = BZ_InputSett{};
  s.output.makeNoiseMovie = false;
  ASSERT_EQ(BZ_ProjDlgGetSett(window_), noErr);
  bz_test::ExpectSameCleaning(s.cleaning, written.cleaning);
  EXPECT_EQ(s.input.interlaced, written.input.interlaced);
  EXPECT_EQ(s.input.topFieldFirst, written.input.topFieldFirst);
  EXPECT_EQ(s.input.whiteLinePiece, written.input.whiteLinePiece);
  EXPECT_EQ(s.input.cropping, written.input.cropping);
  // Compared as text, so a failure prints both rectangles in full.
  EXPECT_EQ(bz_test::RectText(s.input.cropRect), bz_test::RectText(written.input.cropRect));
  EXPECT_EQ(s.input.autoDetectBlackBars, written.input.autoDetectBlackBars);
  EXPECT_EQ(s.input.maskBlackBars, written.input.maskBlackBars);
  EXPECT_TRUE(s.output.makeNoiseMovie);
  // Float texts have two decimals, the scratch width one.
  EXPECT_EQ(ItemText(2104), "-3.25");
  EXPECT_EQ(ItemText(2511), "4.5");
}

TEST_F(DialogSettings, BlackBarItemsFollowTheirOwnValueRules) {
  // By the table, item 2035 holds 1 with auto-detection and 2 without, while 2036 holds 2 with
  // masking and 1 without; the two items encode their flags in opposite directions, so {true,
  // false} gives 1 and 1.
  const struct {
    bool autoDetect, mask;
    SInt32 value2035, value2036;
  } cases[] = {{true, true, 1, 2}, {false, false, 2, 1}, {true, false, 1, 1}, {false, true, 2, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.autoDetect) + std::to_string(c.mask));
    Settings().input.autoDetectBlackBars = c.autoDetect;
    Settings().input.maskBlackBars = c.mask;
    ASSERT_EQ(BZ_ProjDlgMakeInputSett(window_), noErr);
    EXPECT_EQ(Value(2035), c.value2035);
    EXPECT_EQ(Value(2036), c.value2036);
    // Both flags are inverted before the read, so getting the case's values back proves they came
    // from the controls.
    Settings().input.autoDetectBlackBars = !c.autoDetect;
    Settings().input.maskBlackBars = !c.mask;
    ASSERT_EQ(BZ_ProjDlgGetInputSett(window_), noErr);
    EXPECT_EQ(bool(Settings().input.autoDetectBlackBars), c.autoDetect);
    EXPECT_EQ(bool(Settings().input.maskBlackBars), c.mask);
  }
}

TEST_F(DialogSettings, UnmeasuredShiftAndWeightReadAsMinusOne) {
  for (SInt32 item : {2104, 2105}) SetText(item, "?");
  BZ_Av_Sett average{};
  // Seeded with 5, so the -1 expected below can only come from the "?" that was read.
  average.shift = average.weight = 5;
  ASSERT_EQ(BZ_ProjDlgGetAvSett(window_, &average), noErr);
  EXPECT_DOUBLE_EQ(average.shift, -1.0);
  EXPECT_DOUBLE_EQ(average.weight, -1.0);
}

TEST_F(DialogSettings, LogoUniformityPutsTheSliderInItsRange) {
  SInt32 minimum = 0, maximum = 0;
  ASSERT_EQ(GL_GetDialogItemMinByID(window_, Item(kBZ_LogoSliderItem), &minimum), noErr);
  ASSERT_EQ(GL_GetDialogItemMaxByID(window_, Item(kBZ_LogoSliderItem), &maximum), noErr);
  // The range is read from the slider itself; 0.6 maps to its minimum, 1.0 to its maximum and 0.8
  // halfway with integer division, so a range of 0 to 101 would expect 50.
  const struct {
    double uniformity;
    SInt32 position;
  } cases[] = {{0.8, minimum + (maximum - minimum) / 2}, {0.6, minimum}, {1.0, maximum}};
  for (const auto &c : cases) {
    BZ_RlSett logo = Settings().cleaning.removeLogo;
    logo.minBackGrUnif = c.uniformity;
    ASSERT_EQ(BZ_ProjDlgMakeRlSett(window_, &logo), noErr);
    EXPECT_EQ(Value(kBZ_LogoSliderItem), c.position) << c.uniformity;
  }
}

TEST_F(DialogSettings, OnlyMarkedGroupsAreRedrawn) {
  RedrawAll();
  // Both texts are taken after a full redraw, as the baseline against which only the marked group
  // may change.
  const std::string shift = ItemText(2104), percentage = ItemText(2356);
  Settings().cleaning.average.shift = 6.5;
  Settings().cleaning.crossLuma.percentage = 0.25;
  // Only the cross-luma bit is set, so the averaging shift written above must stay unshown.
  gBZ.dlgData->state.neededUpdates = kBZ_CrossLumaTypeFlag;
  ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window_), noErr);
  EXPECT_EQ(ItemText(2104), shift) << "averaging was not marked";
  EXPECT_EQ(ItemText(2356), "0.25");
  // Guards the check above: had the percentage already shown 0.25, the redraw would have proved
  // nothing.
  EXPECT_NE(percentage, "0.25");
}

TEST_F(DialogSettings, ADefaultsButtonIsInactiveRightAfterItsDefaults) {
  const struct {
    SInt32 button, textItem;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(BZ_CleaninSett &);
  } cases[] = {
      {2360, 2350, [](BZ_CleaninSett &c) { c.crossLuma.constChromaTestLen = 5; }},
      {2516, 2511, [](BZ_CleaninSett &c) { c.ou.scratchWidth = 9; }},
      {2111, 2105, [](BZ_CleaninSett &c) { c.average.weight = 0.1; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    c.change(Settings().cleaning);
    RedrawAll();
    EXPECT_TRUE(Active(c.button)) << "the group differs from its defaults";
    const std::string changed = ItemText(c.textItem);
    HIViewID id = Item(c.button);
    // The defaults button is pressed through the same hit handler the dialog's events reach.
    ASSERT_EQ(BZ_HandleProjDlgControlHit(window_, &id), noErr);
    EXPECT_FALSE(Active(c.button));
    // The text item of the group must change, showing that the defaults replaced the one changed
    // field.
    EXPECT_NE(ItemText(c.textItem), changed) << "the defaults are shown";
  }
}

TEST_F(DialogSettings, StoredSettingsInvalidForTheMovieAreCorrectedWithACaution) {
  BZ_ProjSett stored = Settings();
  // Defaults made against the described 100-frame movie, so only the frame range and the apply box
  // differ from a valid stored state.
  BZ_MakeDefaultProjSett(project_.statMovInfo(), &stored);
  stored.cleaning.noiseRed.startFrame = 200;  // the movie has 100 frames
  stored.cleaning.noiseRed.endFrame = 300;
  stored.cleaning.crossLuma.apply = true;
  BZ_SaveProjSett(&stored);
  // The caution alert is answered in advance; without this the modal alert would block the
  // initialisation.
  TD_AnswerNextAlert(1);
  ASSERT_EQ(BZ_ProjDlgInitSettingsInDlg(window_), noErr);
  const PL_AlertDescription *alert = PL_GetLastRunAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->type, kAlertCautionAlert);
  EXPECT_EQ(bz_test::CFText(alert->message), bz_test::LocalizedText("BZ invalid setting"));
  const SInt32 startFrame = Settings().cleaning.noiseRed.startFrame;
  EXPECT_LE(startFrame, 100);
  EXPECT_EQ(ItemText(2160), std::to_string(startFrame)) << "shown corrected";
  // Item 2359 holding 1 is the crossLuma.apply saved above, so the correction kept the stored
  // settings that were valid.
  EXPECT_EQ(Value(2359), 1) << "the rest of the stored settings is shown";
}

// ---- Edit-text checks ----

TEST_F(DialogSettings, TypedNumbersAreBroughtIntoRangeAndBeepOnlyWhenChanged) {
  // With minConstChromaLen at 10, the bound for item 2350 in the cases below works out as 10 - 2 =
  // 8.
  Settings().cleaning.crossLuma.minConstChromaLen = 10;
  Settings().cleaning.crossLuma.constChromaTestLen = 6;
  Settings().cleaning.average.automatic = false;  // shift and weight are typed only by hand
  // The uniformity belongs to a transparent logo found through its mask (mode 3).
  Settings().cleaning.removeLogo.mode = kBZ_LogoModeUseMask;
  Settings().cleaning.removeLogo.transparent = true;
  RedrawAll();
  for (SInt32 item : {2104, 2105}) ASSERT_EQ(GL_ActivateDialogItemByID(window_, Item(item), true), noErr);
  // The mode popup and transparency box are passed through the logo pane's hit handler, as a click
  // would be, so the pane brings its items into line with these values.
  for (SInt32 item : {2308, 2316}) ASSERT_EQ(BZ_HandleRlHit(window_, item), noErr);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  // A value only rewritten into canonical form, such as 0.5 shown as 0.50, neither beeps nor sets
  // the flag; only a changed value does both.
  const struct {
    SInt32 item, methodTab;
    const char *typed, *shown;
    bool beep;
  } cases[] = {
      {2105, 1, "0.5", "0.50", false},      // a float keeps its value in canonical form
      {2321, 3, "0.75", "0.75", false},
      {2153, 2, "50", "40.00", true},       // noise levels end at 40
      {2104, 1, "9", "0.00", true},         // a shift beyond 7 is no shift, not the nearest one
      {2350, 4, "15", "8", true},           // at most minConstChromaLen - 2
      {2355, 4, "abc", "1", true},          // no number: 0, then brought into 1 .. 100
      {2511, 6, "1.5", "1.5", false},      // its group shows one decimal
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    TD_ClickTab(W(kBZ_MethodTabItem), c.methodTab);
    auto *edit = qobject_cast<QLineEdit *>(W(c.item));
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    const UInt32 beeps = PL_GetAlertSoundCount();
    // The check leaves 0 or a true value here, so the sentinel 2 tells the wait below when the
    // check has run.
    RefCon()->anyEtiItemCorrected = 2;  // until the check has run
    TD_Type(edit, c.typed);
    TD_Accept(edit);  // Return checks at once
    ASSERT_TRUE(TD_RunUntil([&] { return RefCon()->anyEtiItemCorrected != 2; }, 1)) << "Return checks at once";
    EXPECT_EQ(edit->text().toStdString(), c.shown);
    // The beeps are counted from just before typing, so exactly one means the value was corrected
    // once.
    EXPECT_EQ(PL_GetAlertSoundCount() - beeps, c.beep ? 1u : 0u);
    EXPECT_EQ(bool(RefCon()->anyEtiItemCorrected), c.beep);
  }
}

TEST_F(DialogSettings, TwoItemsEditedBeforeTheTimerAreBothCheckedAndTheLaterIsTheHit) {
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  // Item 2352 is typed first and 2353 second; only their order in time decides which becomes the
  // hit.
  auto *first = qobject_cast<QLineEdit *>(W(2352)), *second = qobject_cast<QLineEdit *>(W(2353));
  first->selectAll();
  TD_Type(first, "99");
  QTest::qWait(20);  // the second edit is the later one
  second->selectAll();
  TD_Type(second, "2");
  // Typing alone waits 5/3 s after the last key.
  QTest::qWait(800);
  EXPECT_EQ(first->text().toStdString(), "99") << "not checked before the delay";
  // Three seconds leaves room past the delay, which is counted from the last key pressed in the
  // second edit.
  ASSERT_TRUE(TD_RunUntil([&] { return second->text().toStdString() == "8"; }, 3));
  EXPECT_EQ(first->text().toStdString(), "40");
  EXPECT_EQ(RefCon()->itemHit, 2353);
  EXPECT_EQ(gBZ.dlgData->itemHit, 2353);
  // The settings hold the corrected 40 and 8, not the typed 99 and 2, so the pass after the check
  // read the corrected dialog.
  EXPECT_EQ(Settings().cleaning.crossLuma.maxChromaStddev, 40) << "the dependent pass read the dialog";
  EXPECT_EQ(Settings().cleaning.crossLuma.extent, 8);
}

TEST_F(DialogSettings, StartAfterAnOutOfRangeValueBeepsCorrectsAndDoesNotStart) {
  // Start stays inactive here (no source): a Start found inactive after the check beeps too, so what tells
  // the two apart is the correction and the flag the check leaves.
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 2);
  auto *edit = qobject_cast<QLineEdit *>(W(2154));
  edit->selectAll();
  TD_Type(edit, "77");
  // Counted after typing, so both beeps come from the Start hit: one for the correction and one
  // for the inactive Start.
  const UInt32 beeps = PL_GetAlertSoundCount();
  HIViewID start = Item(kBZ_StartButtonItem);
  EXPECT_EQ(BZ_HandleProjDlgControlHit(window_, &start), noErr);
  EXPECT_EQ(edit->text().toStdString(), "40.00");
  EXPECT_EQ(PL_GetAlertSoundCount() - beeps, 2u) << "the correction and the forgotten Start";
  EXPECT_FALSE(RefCon()->anyEtiItemCorrected) << "the correction is forgotten with the hit";
  // The project state staying ready shows that no run began.
  EXPECT_EQ(project_->state.exec.load(), kBZ_ProjStateReady);
  // The edited item, not Start, is reported as the hit once the check corrects it.
  EXPECT_EQ(RefCon()->itemHit, 2154);
  // With nothing edited the check names Start itself.
  EXPECT_EQ(BZ_HandleProjDlgControlHit(window_, &start), noErr);
  EXPECT_EQ(RefCon()->itemHit, kBZ_StartButtonItem);
}

// ---- Run control on the dialog ----

TEST_F(DialogSettings, ClearingMeasuredValuesShowsNothingMeasured) {
  // Every measured-value item is first given a number, so clearing must visibly replace each one.
  const SInt32 items[] = {2029, 2103, 2107, 2109, 2108, 2180, 2179, 2178, 2085, 2087, 2086, 2402, 2405};
  for (SInt32 item : items) SetText(item, "12.34");
  ASSERT_EQ(BZ_ClearCalcValues(window_), noErr);
  // The expected text is an en dash, compared byte for byte in UTF-8, so a hyphen or "0.00" fails.
  for (SInt32 item : items) EXPECT_EQ(ItemText(item), "–") << item << ": nothing is measured yet, not 0.00";
}

TEST_F(DialogSettings, TheDecisionForOneChangedItem) {
  // A real file lies behind the source's fileRef, as for a chosen movie.
  bz_test::WriteText(dir_.File("source.mov"), "movie");
  project_->info.srcFileData[0].fileRef = bz_test::RefFor(dir_.File("source.mov"));
  BZ_ProjSett &s = Settings();
  s.cleaning.crossLuma.apply = true;
  s.cleaning.crossLuma.percentage = 0.5;
  // Cropping on with auto-detection off is the state in which a crop edge (2039) asks for a
  // preview below.
  s.input.cropping = true;
  s.input.autoDetectBlackBars = false;
  struct Case {
    const char *name;
    SInt32 item;
    float gamma;
    CodecType before, after;
    float savedFloat;
    bool analysis, preview;
  };
  // The saved float 0.50004 against the 0.5 in the settings counts as unchanged, while 0.51 asks
  // for an analysis; a codec change from DV to 2vuy asks for one only at gamma 1.8.
  const Case cases[] = {
      {"the same float again", 2356, 2.2f, '2vuy', '2vuy', 0.50004f, false, false},
      {"another float", 2356, 2.2f, '2vuy', '2vuy', 0.51f, true, false},
      {"DV to 2vuy in video gamma", 2078, 2.2f, 'dvc ', '2vuy', 0, false, false},
      {"DV to 2vuy in gamma 1.8", 2078, 1.8f, 'dvc ', '2vuy', 0, true, false},
      {"2vuy to icod in gamma 1.8", 2078, 1.8f, '2vuy', 'icod', 0, false, false},
      {"a crop edge", 2039, 2.2f, '2vuy', '2vuy', 0, false, true},
      {"a new movie", 2022, 2.2f, '2vuy', '2vuy', 0, true, false},
      {"an apply box", 2359, 2.2f, '2vuy', '2vuy', 0, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    project_.statMovInfo()[0].gamma = c.gamma;
    s.output.cType = c.after;
    gBZ.dlgData->savedFloatEtiValue = c.savedFloat;
    // Seeded with 2, so an output the call left unwritten reads as true and fails every case
    // expecting false.
    Boolean analysis = 2, preview = 2;
    ASSERT_EQ(BZ_NeedMovieAnalysis(window_, c.item, c.before, &analysis, &preview), noErr);
    EXPECT_EQ(bool(analysis), c.analysis);
    EXPECT_EQ(bool(preview), c.preview);
    if (c.item == 2356) {
      EXPECT_FLOAT_EQ(gBZ.dlgData->savedFloatEtiValue, 0.5f) << "the new value replaces the saved one";
    }
  }
}

// Changes within the delay: a later one that asks less (a preview, nothing) keeps the analysis an earlier one
// wished; one that asks more turns a wished preview into an analysis.
TEST_F(DialogSettings, ALaterChangeKeepsTheAnalysisAnEarlierOneWished) {
  bz_test::WriteText(dir_.File("source.mov"), "movie");
  project_->info.srcFileData[0].fileRef = bz_test::RefFor(dir_.File("source.mov"));
  BZ_ProjSett &s = Settings();
  s.cleaning.crossLuma.apply = true;
  s.input.cropping = true;
  s.input.autoDetectBlackBars = false;
  struct Case {
    const char *name;
    SInt32 first, then;  // the items changed, in turn
    bool analysis, preview;
  } cases[] = {
      {"a new movie, then a crop edge", 2022, 2039, true, false},
      {"a crop edge, then a new movie", 2039, 2022, true, false},
      {"two crop edges", 2039, 2040, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The wishes add up over the two calls of a case, so they are cleared before each case.
    gBZ.dlgData->state.needMovieAnalysis = gBZ.dlgData->state.needPreviewCalc = false;
    for (SInt32 item : {c.first, c.then}) {
      // Each change is reported the way the dialog passes it on, through itemHit, narrowed to the
      // SInt16 it holds.
      gBZ.dlgData->itemHit = SInt16(item);
      ASSERT_EQ(BZ_ScheduleMovieAnalysisIfNeeded(window_, s.output.cType), noErr);
    }
    EXPECT_EQ(bool(gBZ.dlgData->state.needMovieAnalysis), c.analysis);
    EXPECT_EQ(bool(gBZ.dlgData->state.needPreviewCalc), c.preview);
  }
  // Cleared again, so the closing dialog has no wish left pending.
  gBZ.dlgData->state.needMovieAnalysis = gBZ.dlgData->state.needPreviewCalc = false;
}

TEST_F(DialogSettings, ACodecChangeAcrossGammasMarksEveryAutomaticStage) {
  bz_test::WriteText(dir_.File("source.mov"), "movie");
  project_->info.srcFileData[0].fileRef = bz_test::RefFor(dir_.File("source.mov"));
  BZ_CleaninSett &c = Settings().cleaning;
  // Automatic noise reduction and mask finding are switched on, so both have automatic stages a
  // codec change can mark.
  c.noiseRed.apply = c.noiseRed.automatic = c.noiseRed.horizontal = true;
  c.removeLogo.apply = c.removeLogo.findMask = true;
  c.removeLogo.mode = kBZ_LogoModeUseMask;
  for (float gamma : {2.2f, 1.8f}) {
    SCOPED_TRACE(gamma);
    project_.statMovInfo()[0].gamma = gamma;
    gBZ.dlgData->autoSettCalc = 0;
    // All three stages start out calculated, so the gamma 2.2 case shows that nothing was
    // forgotten.
    gBZ.dlgData->autoSettCalculated = UInt32(kBZ_RnAutoSettStage) | kBZ_RlAutoSettStage | kBZ_RnAutoSettStage2;
    Settings().output.cType = '2vuy';
    BZ_UpdateAutoSettCalc(2078, 'dvc ');
    const bool every = gamma < 2.0f;
    // At gamma 1.8, DV to 2vuy wishes the noise and logo stages again, and forgets everything
    // calculated, including kBZ_RnAutoSettStage2, which is not itself wished.
    EXPECT_EQ(gBZ.dlgData->autoSettCalc.load(), every ? UInt32(kBZ_RnAutoSettStage) | kBZ_RlAutoSettStage : 0u);
    EXPECT_EQ(gBZ.dlgData->autoSettCalculated.load(),
              every ? 0u : UInt32(kBZ_RnAutoSettStage) | kBZ_RlAutoSettStage | kBZ_RnAutoSettStage2);
  }
}

// In every row the stage is the lowest set bit of calc & ~calculated: 0x15 & ~0x01 = 0x14 gives
// 0x04, while 0x15 & ~0x15 = 0 gives stage 0 and task 0 and leaves 0x7E untouched.
TEST_F(DialogSettings, StageQueriesTakeTheLowestPendingStage) {
  const struct {
    UInt32 calc, calculated, stage, taskType, validAfter;
  } cases[] = {
      {0x15, 0x01, 0x04, 15, 0x06},  // noise pending: the logo and later methods wait
      {0x15, 0x15, 0x00, 0, 0x7E},
      {0x00, 0x00, 0x00, 0, 0x7E},
      {0x12, 0x00, 0x02, 14, 0x0E},  // varying brightness holds nothing back, the logo still does
      {0x01, 0x00, 0x01, 13, 0x02},
  };
  for (const auto &c : cases) {
    // The trace labels each row as calc * 100 + calculated: 0x15 and 0x01 give 21 * 100 + 1 =
    // 2101.
    SCOPED_TRACE(c.calc * 100 + c.calculated);
    gBZ.dlgData->autoSettCalc = c.calc;
    gBZ.dlgData->autoSettCalculated = c.calculated;
    EXPECT_EQ(BZ_GetAutoSettStage(gBZ.dlgData), c.stage);
    EXPECT_EQ(BZ_GetAutoSettTaskType(BZ_GetAutoSettStage(gBZ.dlgData)), c.taskType);
    UInt32 valid = 0x7E;
    BZ_AutoSettRemoveLaterStages(gBZ.dlgData, &valid);
    EXPECT_EQ(valid, c.validAfter);
    BZ_SetAutoSettCalculated(gBZ.dlgData);
    // Marking the stage calculated ORs it in: 0x01 | 0x04 = 0x05 for the first row.
    EXPECT_EQ(gBZ.dlgData->autoSettCalculated.load(), c.calculated | c.stage);
  }
}

TEST_F(DialogSettings, ABurstOfChangesFiresTheAnalysisTimerOnce) {
  // Nothing wished: the timer's procedure only announces itself.
  gBZ.dlgData->state.needMovieAnalysis = gBZ.dlgData->state.needPreviewCalc = false;
  // The timer's only visible effect here is its printed announcement, so stdout is captured.
  testing::internal::CaptureStdout();
  const EventTime start = GetCurrentEventTime();
  for (int change = 0; change < 3; ++change) {
    ASSERT_EQ(BZ_ScheduleMovieAnalysis(kBZ_MovieAnalysisDelay), noErr);
    QTest::qWait(900);
  }
  // The last scheduling happened about 0.9 s ago, since the loop waited 900 ms after it.
  const EventTime lastChange = GetCurrentEventTime() - 0.9;
  EventTime fired = 0;
  TD_RunUntil([&] {
    if (fired == 0 && testing::internal::GetCapturedStdout().find("KBZ: initing movie analysis") != std::string::npos)
      fired = GetCurrentEventTime();
    // GetCapturedStdout ends the capture, so it is started again while the announcement has not
    // appeared.
    if (fired == 0) testing::internal::CaptureStdout();
    return fired != 0;
  }, 6);
  QTest::qWait(300);
  ASSERT_NE(fired, 0) << "the timer never fired";
  EXPECT_GE(fired - lastChange, kBZ_MovieAnalysisDelay - 0.05);
  // With 0.05 s of slack, a firing at least 1.8 s plus the delay after the start shows that
  // neither of the two earlier schedules fired.
  EXPECT_GE(fired - start, 2 * 0.9 + kBZ_MovieAnalysisDelay - 0.05) << "each change moved it on";
}

}  // namespace
