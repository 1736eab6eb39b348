// The preview's keys as the user types them (offscreen, the application's menu bar): selections accepted,
// cancelled, moved and sized, crop edges moved, the noise frame range set; and the shortcuts window opened
// by the Shortcuts button and the window menu's command.
#include "app/app_menus.h"

#include "app/app_startup.h"
#include "dialog/preview_fixture.h"
#include "dialog/preview_selection.h"
#include "dialog/shortcuts_window.h"
#include "engine/runtime/frame_selection.h"
#include "platform/core/cf_object.h"
#include "platform/core/menus.h"
#include "platform/core/multilingual_text.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/text_views.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <string>

namespace {

// Adds the application's menus and its command handler to the preview fixture, so that the Window
// menu's shortcuts item can be read and chosen; TearDown undoes both in reverse order before the
// fixture's own teardown.
class PreviewKeys : public PreviewFixture {
 protected:
  void SetUp() override {
    PreviewFixture::SetUp();
    // A skipped or failed fixture leaves no dialog, so the menus and the handler are not installed
    // and TearDown finds appHandler_ still null.
    if (IsSkipped() || HasFatalFailure()) return;
    // The menus must exist before any lookup through GetMenuHandle(kBZ_WindowMenuID) in the
    // helpers below.
    ASSERT_EQ(BZ_InitMainMenus(), noErr);
    static const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
    // Only command-process events are routed to BZ_AppEventHandler, which is how a chosen menu
    // item reaches the application; the handler's ref is kept so that TearDown can remove it.
    ASSERT_EQ(InstallApplicationEventHandler(BZ_AppEventHandler, 1, &command, nullptr, &appHandler_), noErr);
  }
  void TearDown() override {
    // A shortcuts window left open by a test is disposed here, so the next test starts without
    // one.
    if (WindowRef shortcuts = BZ_GetShortcutsWindow()) DisposeWindow(shortcuts);
    // Still null when SetUp returned early.
    if (appHandler_ != nullptr) RemoveEventHandler(appHandler_);
    PreviewFixture::TearDown();
  }
  // As the user does it: the window comes to the front, then the keys are typed into it.
  static void Type(WindowRef window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget *widget = PL_GetWindowWidget(window);
    widget->activateWindow();
    // The key goes to the active window, so the click waits until the preview really is active; a
    // failed ASSERT here leaves only Type, not the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    QTest::keyClick(widget, key, modifiers);
  }
  std::string Text(SInt32 item) {
    // An item that is not a line edit gives an empty string, so the comparison fails instead of
    // dereferencing null.
    auto *edit = qobject_cast<QLineEdit *>(W(item));
    return edit != nullptr ? edit->text().toStdString() : std::string();
  }
  static std::string SelRect(SInt32 tab) {
    // Formatted as top,left,bottom,right, the same order as the cases' strings.
    const Rect r = BZ_PreviewGetSelRect(&gBZ.dlgData->previewData, tab);
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
  }
  static std::string ShortcutsItemText() {
    MenuRef menu = nullptr;
    MenuItemIndex item = 0;
    // The item is found by its command, not its position; an empty result makes the caller's text
    // comparison fail visibly.
    if (GetIndMenuItemWithCommandID(GetMenuHandle(kBZ_WindowMenuID), 'PKSc', 1, &menu, &item) != noErr) return "";
    CFStringRef text = nullptr;
    // The copied string is owned here and released once it is converted.
    if (CopyMenuItemTextAsCFString(menu, item, &text) != noErr || text == nullptr) return "";
    const std::string result = PL_CFStringToUTF8(text);
    CFRelease(text);
    return result;
  }
  static void ChooseShortcutsCommand() {
    MenuRef menu = nullptr;
    MenuItemIndex item = 0;
    ASSERT_EQ(GetIndMenuItemWithCommandID(GetMenuHandle(kBZ_WindowMenuID), 'PKSc', 1, &menu, &item), noErr);
    // The same command lookup as ShortcutsItemText, but a missing item stops the test.
    PL_ChooseMenuItem(menu, item);
  }

  EventHandlerRef appHandler_ = nullptr;
};

TEST_F(PreviewKeys, SelectionKeysOnTheNoisePane) {
  // A preset noise rectangle of 40,40,80,80 makes it visible in fields 2170-2173 whether a key
  // accepted the dragged selection or left the settings alone.
  Cleaning().noiseRed.automatic = true;
  Cleaning().noiseRed.useSelRect = true;
  Cleaning().noiseRed.selRect = Rect{40, 40, 80, 80};
  SettingsIntoDialog();
  ShowTab(2);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  struct Case {
    const char *keys;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool selected;         // a selection is left
    const char *selection;  // then: its rectangle
    const char *settings;   // the noise rectangle in 2170-2173
  } cases[] = {
      {"Ctrl+Up moves", Qt::Key_Up, Qt::ControlModifier, true, "29,24,69,64", "40,40,80,80"},
      {"Ctrl+Right moves", Qt::Key_Right, Qt::ControlModifier, true, "30,25,70,65", "40,40,80,80"},
      {"Ctrl+Shift+Down sizes", Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier, true, "30,24,71,64",
       "40,40,80,80"},
      {"Ctrl+Shift+Left sizes", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, true, "30,24,70,63",
       "40,40,80,80"},
      {"Esc cancels", Qt::Key_Escape, Qt::NoModifier, false, "", "40,40,80,80"},
      {"Ctrl+Period cancels", Qt::Key_Period, Qt::ControlModifier, false, "", "40,40,80,80"},
      {"Ctrl+Return accepts", Qt::Key_Return, Qt::ControlModifier, false, "", "30,24,70,64"},
  };
  // Each case starts from a fresh drag, so the expected rectangles all derive from 30,24,70,64:
  // Ctrl+Up moves the whole rectangle up one (29,24,69,64), Ctrl+Shift+Down moves only the bottom
  // edge (30,24,71,64).
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    Drag(preview, 2011, {24, 30}, {64, 70});
    // Precondition for every case: the drag left a selection on pane 2.
    ASSERT_TRUE(gBZ.dlgData->previewData.hasSelectionRect[2]);
    Type(preview, c.key, c.modifiers);
    EXPECT_EQ(bool(gBZ.dlgData->previewData.hasSelectionRect[2]), c.selected);
    if (c.selected) {
      EXPECT_EQ(SelRect(2), c.selection);
    }
    // Only Ctrl+Return writes the selection into the settings; the move, size and cancel cases
    // keep 40,40,80,80.
    EXPECT_EQ(Text(2170) + "," + Text(2171) + "," + Text(2172) + "," + Text(2173), c.settings);
    // The move and size cases leave their selection, so it is cleared here before the next drag.
    gBZ.dlgData->previewData.hasSelectionRect[2] = false;
  }
}

TEST_F(PreviewKeys, CropKeysOnTheInputPane) {
  Info().settings.input.cropping = true;
  // Detection off keeps the crop rectangle exactly as typed below.
  Info().settings.input.autoDetectBlackBars = false;
  Info().settings.input.cropRect = Rect{4, 8, 6, 10};
  SettingsIntoDialog();
  ShowTab(0);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    SInt32 item;
    const char *text;
    MenuItemIndex code;
  } cases[] = {{Qt::Key_Up, ctrl, 2038, "3", 1},          {Qt::Key_Down, ctrl, 2038, "4", 2},
               {Qt::Key_Left, ctrl, 2039, "7", 3},        {Qt::Key_Right, ctrl, 2039, "8", 4},
               {Qt::Key_Up, ctrlShift, 2040, "7", 6},     {Qt::Key_Down, ctrlShift, 2040, "6", 7},
               {Qt::Key_Left, ctrlShift, 2041, "11", 8},  {Qt::Key_Right, ctrlShift, 2041, "10", 9}};
  // The cases build on each other: top goes 4→3→4 and left 8→7→8 with Ctrl, while with Ctrl+Shift
  // bottom goes 6→7→6 and right 10→11→10, because these insets grow as their edges move inward.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    Type(preview, c.key, c.modifiers);
    EXPECT_EQ(Text(c.item), c.text);
    EXPECT_EQ(gBZ.dlgData->previewData.lastCropEdgeMove, c.code);
  }
}

TEST_F(PreviewKeys, CtrlAlt1OnTheLastFrameEndsTheNoiseRangeThere) {
  Cleaning().noiseRed.automatic = true;
  SettingsIntoDialog();
  ShowTab(2);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  // d is read before the frames are set, from the same cleaning settings the key handler uses.
  const SInt32 n = 12, d = BZ_GetMinEndstartFrameDiffForNrAutosettCalc(&gBZ.project->info.settings.cleaning);
  Cleaning().noiseRed.startFrame = 1;
  Cleaning().noiseRed.endFrame = 5;
  // frameNum counts from 0, so n - 1 is frame n, the frame the end is set to; with d = 4, for
  // example, the start would become 8.
  gBZ.dlgData->previewData.frameNum = n - 1;
  Type(preview, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Cleaning().noiseRed.endFrame, n);
  EXPECT_EQ(Cleaning().noiseRed.startFrame, std::max(n - d, 1));
  // Fields 2160 and 2163 must follow the new start and end, not only the settings.
  EXPECT_EQ(Text(2160), std::to_string(std::max(n - d, 1)));
  EXPECT_EQ(Text(2163), std::to_string(n));
  gBZ.dlgData->previewData.frameNum = 0;
  // On frame 0 the start becomes frame 1 and the end is placed d frames later, capped at n.
  Type(preview, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(Cleaning().noiseRed.startFrame, 1);
  EXPECT_EQ(Cleaning().noiseRed.endFrame, std::min(d + 1, n));
}

TEST_F(PreviewKeys, TheShortcutsWindowFromTheButtonAndTheCommand) {
  // Cropping on the Input pane gives the preview shortcuts to show, so the button starts active.
  Info().settings.input.cropping = true;
  Info().settings.input.autoDetectBlackBars = false;
  SettingsIntoDialog();
  ShowTab(0);
  WindowRef preview = OpenPreview();
  ASSERT_NE(preview, nullptr);
  ControlRef button = nullptr;
  const HIViewID buttonID{'Orl1', 2017};
  ASSERT_EQ(GetControlByID(preview, &buttonID, &button), noErr);
  ASSERT_TRUE(IsControlActive(button));
  EXPECT_EQ(ShortcutsItemText(), "Show Preview Keyboard Shortcuts");

  // Point holds v before h, so the window should open 140 down and 220 across.
  gBZ.savedWindowLoc[kBZ_ShortcutsWindowID] = Point{140, 220};  // v, h
  TD_Click(TD_FindControl(preview, 2017));
  WindowRef shortcuts = BZ_GetShortcutsWindow();
  ASSERT_NE(shortcuts, nullptr);
  WindowClass windowClass = 0;
  GetWindowClass(shortcuts, &windowClass);
  EXPECT_EQ(windowClass, kFloatingWindowClass);
  Point at{};
  ASSERT_EQ(GL_SaveWindowPosition(shortcuts, &at), noErr);
  EXPECT_EQ(at.h, 220);
  EXPECT_EQ(at.v, 140);
  HIViewRef view = nullptr;
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(shortcuts), HIViewID{'Orl1', 2000}, &view), noErr);
  CFStringRef text = nullptr;
  // Reads the whole text, from offset 0 to kTXNEndOffset.
  ASSERT_EQ(TXN_GetDataAsCFStr(HITextViewGetTXNObject(view), 0, kTXNEndOffset, &text), noErr);
  ASSERT_NE(text, nullptr);
  const std::string shown = PL_CFStringToUTF8(text);
  CFRelease(text);
  PL_CFScoped<CFStringRef> expected(BZ_MakeShortcutsStr());
  EXPECT_EQ(shown, PL_CFStringToUTF8(expected.get()));
  EXPECT_NE(shown.find("Input keyboard shortcuts\n\nCropping:\n\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ctrl+\u2190 moves the left crop edge to the left\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Hold down Shift too"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press Ctrl+Return or Ctrl+Enter to accept"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press Ctrl+Alt+1 to make"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press Delete or Backspace or Ctrl+. or Esc to remove"), std::string::npos) << shown;
  // No text may fall back to a bare "BZ " key.
  EXPECT_EQ(shown.find("BZ "), std::string::npos) << "every key has its English text";
  EXPECT_EQ(ShortcutsItemText(), "Hide Preview Keyboard Shortcuts");
  EXPECT_FALSE(IsControlActive(button)) << "the button has nothing more to open";

  // The command hides it: its place is kept and the item reads "show" again.
  MoveWindow(shortcuts, 260, 150, false);
  ChooseShortcutsCommand();
  // Hiding goes through the event loop, so the test runs it until the window is gone.
  ASSERT_TRUE(TD_RunUntil([] { return BZ_GetShortcutsWindow() == nullptr; }));
  // Hiding saves the position the window was moved to.
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_ShortcutsWindowID].h, 260);
  EXPECT_EQ(gBZ.savedWindowLoc[kBZ_ShortcutsWindowID].v, 150);
  EXPECT_EQ(ShortcutsItemText(), "Show Preview Keyboard Shortcuts");
  EXPECT_TRUE(IsControlActive(button));

  // The command opens it again where it was; leaving for a pane without shortcuts closes it.
  ChooseShortcutsCommand();
  shortcuts = BZ_GetShortcutsWindow();
  ASSERT_NE(shortcuts, nullptr);
  ASSERT_EQ(GL_SaveWindowPosition(shortcuts, &at), noErr);
  EXPECT_EQ(at.h, 260);
  // Tab 6 has no shortcuts: the window closes, and both the button and the menu command go
  // inactive.
  ShowTab(6);
  EXPECT_TRUE(TD_RunUntil([] { return BZ_GetShortcutsWindow() == nullptr; }));
  EXPECT_FALSE(IsControlActive(button));
  EXPECT_FALSE(IsMenuCommandEnabled(GetMenuHandle(kBZ_WindowMenuID), 'PKSc'));
  EXPECT_EQ(ShortcutsItemText(), "Show Preview Keyboard Shortcuts");
}

}  // namespace
