// Window operations of the toolkit on real (offscreen) windows: finding a window by class and title,
// closing it through its own close handler, placing it at a saved location and on screen.
#include "toolkit/windows.h"

#include "platform/core/cf_string.h"
#include "platform/core/windows.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each window made through Make is disposed in TearDown. A test whose window is closed empties
// windows_ so that window is not disposed a second time.
class ToolkitWindows : public ::testing::Test {
 protected:
  void TearDown() override {
    for (WindowRef w : windows_) DisposeWindow(w);
  }
  // The default bounds, given as top, left, bottom and right, give a window 100 high and 200 wide.
  // Every window made here has a close box.
  WindowRef Make(WindowClass windowClass, CFStringRef title, bool visible = true, Rect bounds = Rect{100, 100, 200, 300}) {
    WindowRef window = nullptr;
    EXPECT_EQ(CreateNewWindow(windowClass, kWindowCloseBoxAttribute, &bounds, &window), noErr);
    EXPECT_EQ(SetWindowTitleWithCFString(window, title), noErr);
    if (visible) ShowWindow(window);
    windows_.push_back(window);
    return window;
  }
  std::vector<WindowRef> windows_;
};

// Windows are created back to front, so front is the frontmost document window titled "Preview".
// The floating window is a different class and is not returned for kDocumentWindowClass.
TEST_F(ToolkitWindows, FindsTheFrontmostWindowOfTheClassWithThatTitle) {
  WindowRef back = Make(kDocumentWindowClass, CFSTR("Preview"));
  WindowRef floating = Make(kFloatingWindowClass, CFSTR("Preview"));
  WindowRef front = Make(kDocumentWindowClass, CFSTR("Preview"));
  Make(kDocumentWindowClass, CFSTR("Log"));
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Preview"), false), front);
  EXPECT_EQ(GL_FindWindowByClassAndName(kFloatingWindowClass, CFSTR("Preview"), false), floating);
  // After SelectWindow brings back to the front, the lookup returns it instead, so the search
  // follows the current window order and not the order of creation.
  SelectWindow(back);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Preview"), false), back);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Status"), false), nullptr);
  // A null title matches no window.
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, nullptr, false), nullptr);
}

TEST_F(ToolkitWindows, HiddenWindowsAreFoundOnlyWhenVisibilityIsNotRequired) {
  WindowRef hidden = Make(kDocumentWindowClass, CFSTR("Log"), false);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Log"), false), hidden);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Log"), true), nullptr);
}

// answer is what CloseHandler returns. eventNotHandledErr lets the default close go on, and noErr
// takes the event so the window stays.
struct CloseRecord {
  int calls = 0;
  bool windowStillThere = false;
  OSStatus answer = eventNotHandledErr;
};

OSStatus CloseHandler(EventHandlerCallRef, EventRef event, void *userData) {
  auto *record = static_cast<CloseRecord *>(userData);
  ++record->calls;
  WindowRef window = nullptr;
  GetEventParameter(event, kEventParamDirectObject, typeWindowRef, nullptr, sizeof window, nullptr, &window);
  // A non-null event target shows that the window still exists while the handler runs.
  record->windowStillThere = GetWindowEventTarget(window) != nullptr;
  return record->answer;
}

TEST_F(ToolkitWindows, CloseEventRunsTheWindowsHandlerThenClosesTheWindow) {
  WindowRef window = Make(kDocumentWindowClass, CFSTR("Example"));
  CloseRecord record;
  const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), CloseHandler, 1, &close, &record, nullptr), noErr);
  EXPECT_EQ(GL_SendWindowCloseEvent(window), noErr);
  EXPECT_EQ(record.calls, 1);
  EXPECT_TRUE(record.windowStillThere) << "the handler runs before the window goes";
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Example"), false), nullptr);
  // The window is already gone, so it is taken out of windows_.
  windows_.clear();
}

TEST_F(ToolkitWindows, HandlerThatTakesTheCloseEventKeepsTheWindow) {
  WindowRef window = Make(kDocumentWindowClass, CFSTR("Example"));
  CloseRecord record;
  record.answer = noErr;
  const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), CloseHandler, 1, &close, &record, nullptr), noErr);
  EXPECT_EQ(GL_SendWindowCloseEvent(window), noErr);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Example"), false), window);
  // A null window is rejected with paramErr.
  EXPECT_EQ(GL_SendWindowCloseEvent(nullptr), paramErr);
}

TEST_F(ToolkitWindows, PostedCloseEventClosesTheWindowWhenTheLoopRuns) {
  WindowRef window = Make(kDocumentWindowClass, CFSTR("Shortcuts"));
  ASSERT_EQ(GL_PostWindowCloseEventMain(window), noErr);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Shortcuts"), false), window)
      << "posting does not close at once";
  // The loop runs until the window is gone, for up to 2 seconds.
  PL_RunEventLoopUntil([] { return GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Shortcuts"), false) ==
                                   nullptr; },
                       2.0);
  EXPECT_EQ(GL_FindWindowByClassAndName(kDocumentWindowClass, CFSTR("Shortcuts"), false), nullptr);
  windows_.clear();
}

// A Point holds v and then h, so {150, 120} places the top at 150 and the left edge at 120, and
// the saved location returns the same pair.
TEST_F(ToolkitWindows, ASavedLocationPlacesTheWindowAndNoneCentresItOnTheScreen) {
  Rect screen{};
  ASSERT_EQ(PL_GetMainScreenBounds(&screen), noErr);
  WindowRef window = Make(kDocumentWindowClass, CFSTR("Project"), false, Rect{0, 0, 100, 200});
  GL_PositionWindow(window, Point{150, 120});
  Point location{};
  ASSERT_EQ(GL_SaveWindowPosition(window, &location), noErr);
  EXPECT_EQ(location.v, 150);
  EXPECT_EQ(location.h, 120);
  // A window that comes from a nib sits at (0,0), its title bar above the screen: with no stored place it
  // goes to the middle of the screen.
  MoveWindow(window, 0, 0, false);
  // A location of (0,0) counts as no stored place, so the window is centred: within 4 pixels
  // horizontally and 20 vertically, with at least 20 pixels above it for the title bar.
  GL_PositionWindow(window, Point{0, 0});
  Rect bounds{};
  ASSERT_EQ(GL_GetGlobalWindowRect(window, &bounds), noErr);
  EXPECT_NEAR((bounds.left + bounds.right) / 2, (screen.left + screen.right) / 2, 4);
  EXPECT_NEAR((bounds.top + bounds.bottom) / 2, (screen.top + screen.bottom) / 2, 20);
  EXPECT_GE(bounds.top, screen.top + 20) << "room for the title bar";
  Point size{};
  ASSERT_EQ(GL_GetWindowPortSize(window, &size), noErr);
  // Positioning only moves the window; the port keeps the 200-wide, 100-high content size from its
  // bounds.
  EXPECT_EQ(size.h, 200);
  EXPECT_EQ(size.v, 100);
}

// Runs under the scale factors 1 and 2 (a second CTest test sets QT_SCALE_FACTOR=2): what is stored and
// placed are logical pixels, and the screen's available area is smaller in them at scale 2.
TEST_F(ToolkitWindows, AStoredPlaceOrSizeOffOrLargerThanTheScreenIsBroughtOntoIt) {
  Rect screen{};
  ASSERT_EQ(PL_GetMainScreenBounds(&screen), noErr);
  const SInt16 width = SInt16(screen.right - screen.left), height = SInt16(screen.bottom - screen.top);
  struct Case {
    const char *what;
    Point place, size;  // size: h wide, v high
  } cases[] = {
      {"off at the bottom right", Point{SInt16(screen.bottom + 500), SInt16(screen.right + 500)}, Point{100, 200}},
      {"above and left of it", Point{-300, -400}, Point{100, 200}},
      {"taller and wider than it", Point{40, 40}, Point{SInt16(height + 158), SInt16(width + 320)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The window is made hidden and shown only after it is placed; the last check confirms it
    // counts as visible.
    WindowRef window = Make(kDocumentWindowClass, CFSTR("Preview"), false, Rect{0, 0, 10, 10});
    GL_PositionAndSizeWindow(window, c.place, c.size);
    ShowWindow(window);
    Rect bounds{}, title{};
    ASSERT_EQ(GL_GetGlobalWindowRect(window, &bounds), noErr);
    EXPECT_GE(bounds.top, screen.top + 20) << "the title bar is on the screen";
    EXPECT_GE(bounds.left, screen.left);
    EXPECT_LE(bounds.right, screen.right);
    EXPECT_LE(bounds.bottom, screen.bottom);
    ASSERT_EQ(GL_GetWindowTitleBar(window, &title), noErr);
    // The title bar's own rectangle must also start at or below the top of the screen.
    EXPECT_GE(title.top, screen.top);
    EXPECT_TRUE(GL_IsWindowVisible(window));
  }
}

TEST_F(ToolkitWindows, WindowOffTheScreenIsMovedOntoIt) {
  Rect screen{};
  ASSERT_EQ(PL_GetMainScreenBounds(&screen), noErr);
  // The window is shown but lies fully off the screen, and GL_IsWindowVisible reports false for
  // it, so that call depends on where the window is and not only on whether it was shown.
  WindowRef window = Make(kDocumentWindowClass, CFSTR("Project"), true,
                          Rect{SInt16(screen.bottom + 500), SInt16(screen.right + 500), SInt16(screen.bottom + 600),
                               SInt16(screen.right + 700)});
  EXPECT_FALSE(GL_IsWindowVisible(window));
  ConstrainWindowToScreen(window, kWindowStructureRgn, kWindowConstrainStandardOptions, nullptr, nullptr);
  Rect bounds{};
  ASSERT_EQ(GL_GetGlobalWindowRect(window, &bounds), noErr);
  EXPECT_LE(bounds.right, screen.right);
  EXPECT_LE(bounds.bottom, screen.bottom);
  // The width stays 200, because the bounds run from screen.right + 500 to screen.right + 700;
  // constraining moves the window and does not resize it.
  EXPECT_EQ(bounds.right - bounds.left, 200) << "only moved";
  EXPECT_TRUE(GL_IsWindowVisible(window));
}

TEST_F(ToolkitWindows, ClosableFollowsTheCloseBox) {
  Rect bounds{10, 10, 50, 50};
  WindowRef plain = nullptr;
  ASSERT_EQ(CreateNewWindow(kFloatingWindowClass, kWindowNoAttributes, &bounds, &plain), noErr);
  windows_.push_back(plain);
  // closable starts as true, so reading false afterwards shows that the call wrote it.
  Boolean closable = true;
  ASSERT_EQ(GL_IsWindowClosable(plain, &closable), noErr);
  EXPECT_FALSE(closable);
  // Make always adds a close box, so this window must report that it can be closed.
  ASSERT_EQ(GL_IsWindowClosable(Make(kDocumentWindowClass, CFSTR("x")), &closable), noErr);
  EXPECT_TRUE(closable);
}

}  // namespace
