// Windows offscreen: the user's activation becomes window events and the front-to-back order, the
// application's activation becomes application events, and the size a handler asks for is kept.
#include "platform/ui/application.h"
#include "platform/ui/window_manager_qt.h"

#include "platform/core/controls.h"
#include "platform/core/mac_errors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<WindowRef, UInt32>> gEvents;  // (window or NULL for the application, kind)

OSStatus RecordWindowEvent(EventHandlerCallRef, EventRef event, void *userData) {
  gEvents.emplace_back(static_cast<WindowRef>(userData), GetEventKind(event));
  return eventNotHandledErr;
}

OSStatus RecordAppEvent(EventHandlerCallRef, EventRef event, void *) {
  gEvents.emplace_back(nullptr, GetEventKind(event));
  return eventNotHandledErr;
}

struct Windows : ::testing::Test {
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "window_manager_test";
    static char *argv[] = {name, nullptr};
    ASSERT_EQ(noErr, PL_CreateApplication(&argc, argv));
  }

  WindowRef a = nullptr, b = nullptr;

  void SetUp() override {
    gEvents.clear();
    const Rect boundsA{40, 40, 200, 300}, boundsB{60, 320, 220, 580};
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &boundsA, &a));
    ASSERT_EQ(noErr, CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &boundsB, &b));
    static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowActivated},
                                          {kEventClassWindow, kEventWindowDeactivated}};
    for (WindowRef w : {a, b})
      ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(w), RecordWindowEvent, 2, kinds, w, nullptr));
  }
  void TearDown() override {
    DisposeWindow(b);
    DisposeWindow(a);
  }

  // As the user does it: a click on the window's frame makes it the active one.
  static void Activate(WindowRef window) {
    QWidget *widget = PL_GetWindowWidget(window);
    widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
  }
  static bool Saw(WindowRef window, UInt32 kind) {
    for (const auto &event : gEvents)
      if (event.first == window && event.second == kind) return true;
    return false;
  }
};

TEST_F(Windows, TheUsersActivationSendsDeactivatedAndActivatedAndReordersTheWindows) {
  ShowWindow(a);
  ShowWindow(b);
  Activate(a);
  EXPECT_TRUE(Saw(a, kEventWindowActivated));
  EXPECT_EQ(FrontNonFloatingWindow(), a);
  gEvents.clear();
  Activate(b);
  EXPECT_TRUE(Saw(a, kEventWindowDeactivated));
  EXPECT_TRUE(Saw(b, kEventWindowActivated));
  EXPECT_FALSE(Saw(a, kEventWindowActivated));
  EXPECT_EQ(FrontNonFloatingWindow(), b);
  EXPECT_EQ(GetNextWindowOfClass(b, kDocumentWindowClass, true), a);
  gEvents.clear();
  Activate(a);
  EXPECT_TRUE(Saw(b, kEventWindowDeactivated));
  EXPECT_TRUE(Saw(a, kEventWindowActivated));
  EXPECT_EQ(FrontNonFloatingWindow(), a);
}

TEST_F(Windows, TheApplicationsStateBecomesApplicationEvents) {
  static const EventTypeSpec kinds[] = {{kEventClassApplication, kEventAppActivated},
                                        {kEventClassApplication, kEventAppDeactivated}};
  EventHandlerRef handler = nullptr;
  ASSERT_EQ(noErr, InstallApplicationEventHandler(RecordAppEvent, 2, kinds, nullptr, &handler));
  // The offscreen platform never changes the state by itself; the signal is what a desktop's focus change gives.
  emit qApp->applicationStateChanged(Qt::ApplicationInactive);
  emit qApp->applicationStateChanged(Qt::ApplicationActive);
  ASSERT_EQ(gEvents.size(), 2u);
  EXPECT_EQ(gEvents[0].second, UInt32(kEventAppDeactivated));
  EXPECT_EQ(gEvents[1].second, UInt32(kEventAppActivated));
  RemoveEventHandler(handler);
}

OSStatus AtLeast300By200(EventHandlerCallRef, EventRef event, void *) {
  if (GetEventKind(event) == kEventWindowGetMinimumSize) {
    const Point size{200, 300};
    SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
    return noErr;
  }
  // A size change is offered to the handler, which keeps the width at 400.
  Rect bounds{};
  GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof bounds, nullptr, &bounds);
  bounds.right = SInt16(bounds.left + 400);
  SetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, sizeof bounds, &bounds);
  return noErr;
}

TEST_F(Windows, HandlersGiveTheMinimumSizeAndMayChangeANewSize) {
  static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowGetMinimumSize},
                                        {kEventClassWindow, kEventWindowBoundsChanging}};
  ASSERT_EQ(noErr, InstallEventHandler(GetWindowEventTarget(a), AtLeast300By200, 2, kinds, nullptr, nullptr));
  ShowWindow(a);
  EXPECT_EQ(PL_GetWindowWidget(a)->minimumSize(), QSize(300, 200));
  PL_GetWindowWidget(a)->resize(500, 250);  // as a user's drag of the corner would
  Rect bounds{};
  ASSERT_EQ(noErr, GetWindowBounds(a, kWindowContentRgn, &bounds));
  EXPECT_EQ(bounds.right - bounds.left, 400);
  EXPECT_EQ(bounds.bottom - bounds.top, 250);
}


// ---- Where a window goes ----
// The same situations on a 1600 x 1200 screen at scale 1 and on a 1600 x 1000 screen at scale 2 (800 x 500
// logical pixels), with a desktop panel taking the top 24 pixels, and the frame an X window manager adds.
struct PlaceCase {
  const char *what;
  int scale;
  QSize content, minimum;
  bool stored;
  QPoint storedTopLeft;
  bool secondary;
};

PL_Placement MakePlacement(const PlaceCase &c, QRect *mainContent) {
  PL_Placement p;
  p.available = QRect(0, 24, 1600 / c.scale, (c.scale == 1 ? 1200 : 1000) / c.scale - 24);
  p.frame = QMargins(1, 20, 1, 1);
  p.content = c.content;
  p.minimum = c.minimum;
  p.stored = c.stored;
  p.storedTopLeft = c.storedTopLeft;
  p.secondary = c.secondary;
  // The project window as it opens with no stored place: centred, its menu bar 25 pixels high.
  PL_Placement main = p;
  main.content = QSize(660, 579);
  main.minimum = QSize(500, 300);
  main.stored = main.secondary = false;
  *mainContent = PL_PlaceWindowContent(main);
  p.mainFrame = mainContent->marginsAdded(p.frame);
  p.mainMenuBarBottom = mainContent->top() + 25;
  return p;
}

TEST(WindowPlaces, EveryWindowOpensOnTheScreenWithItsTitleBarAndOffTheMenuBar) {
  const PlaceCase cases[] = {
      {"project window, no place", 1, {660, 579}, {500, 300}, false, {}, false},
      {"project window, no place", 2, {660, 579}, {500, 300}, false, {}, false},
      {"preview, no place", 1, {720, 600}, {200, 150}, false, {}, true},
      {"preview, no place", 2, {720, 600}, {200, 150}, false, {}, true},
      {"preferences, no place", 1, {420, 300}, {420, 300}, false, {}, true},
      {"preferences, no place", 2, {420, 300}, {420, 300}, false, {}, true},
      {"status, no place", 2, {200, 80}, {200, 80}, false, {}, true},
      {"stored above and left of the screen", 1, {400, 300}, {100, 100}, true, {-500, -40}, false},
      {"stored off the bottom right", 2, {400, 300}, {100, 100}, true, {2000, 1500}, true},
      {"stored, taller than the screen", 2, {660, 579}, {300, 200}, true, {30, 30}, false},
  };
  for (const PlaceCase &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale));
    QRect main;
    const PL_Placement p = MakePlacement(c, &main);
    const QRect content = PL_PlaceWindowContent(p);
    const QRect frame = content.marginsAdded(p.frame);
    EXPECT_TRUE(p.available.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width()
                                             << "x" << frame.height();
    EXPECT_GE(content.width(), c.minimum.width());
    EXPECT_GE(content.height(), c.minimum.height());
    if (c.secondary && !c.stored) {
      const QRect menuBar(main.left(), main.top(), main.width(), 25);
      EXPECT_FALSE(frame.intersects(menuBar.marginsAdded(QMargins(0, p.frame.top(), 0, 0))))
          << "covers the project window's menu bar";
    }
    if (!c.stored && !c.secondary) {
      EXPECT_LE(std::abs(frame.center().x() - p.available.center().x()), 1);
      EXPECT_LE(std::abs(frame.center().y() - p.available.center().y()), 1);
    }
    if (c.stored && p.available.contains(QRect(c.storedTopLeft, c.content).marginsAdded(p.frame))) {
      EXPECT_EQ(content.topLeft(), c.storedTopLeft);
    }
  }
}

// A window as large as its room, placed by default, lies on the screen off the main window's menu bar and
// leaves the bottom strip free for the floating windows (the status window's frame, 100 pixels high here).
TEST(WindowPlaces, AWindowAsLargeAsItsRoomLeavesTheFloatingWindowsTheirStrip) {
  for (const int scale : {1, 2}) {
    for (const int floating : {0, 100}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + ", floating " + std::to_string(floating));
      const PlaceCase c{"preview", scale, {}, {200, 150}, false, {}, true};
      QRect main;
      PL_Placement p = MakePlacement(c, &main);
      p.content = PL_RoomForWindowContent(p, floating);
      ASSERT_GT(p.content.height(), 0);
      const QRect frame = PL_PlaceWindowContent(p).marginsAdded(p.frame);
      EXPECT_EQ(frame.size(), p.content.grownBy(p.frame)) << "placed at its whole size";
      EXPECT_TRUE(p.available.contains(frame));
      EXPECT_GE(frame.top(), p.mainMenuBarBottom) << "off the main window's menu bar";
      if (floating > 0) {
        EXPECT_LE(frame.bottom(), p.available.bottom() - floating) << "the strip is free";
      }
      EXPECT_EQ(p.available.width() - 2, p.content.width());
    }
  }
}

// A window that would leave the status window no free place keeps the strip at the screen's bottom free for
// it (its content then scrolls), unless its smallest size needs the strip too.
TEST(WindowPlaces, AWindowKeepsTheFloatingStripFreeWhenItsMinimumAllows) {
  const struct {
    const char *what;
    int scale;
    QSize content, minimum;
    bool stored, keepsStrip;
  } cases[] = {
      {"the project window on 800 x 476", 2, {660, 560}, {300, 200}, false, true},
      {"the project window stored low", 2, {660, 560}, {300, 200}, true, true},
      {"a preview that can be as short as the room above the strip", 2, {600, 340}, {600, 300}, false, true},
      {"a window that cannot be that short", 2, {600, 400}, {600, 400}, false, false},
      {"a large screen: nothing to move", 1, {660, 560}, {300, 200}, false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(c.scale));
    QRect main;
    PL_Placement p = MakePlacement(PlaceCase{c.what, c.scale, c.content, c.minimum, c.stored, {40, 300}, false}, &main);
    p.floatingStrip = 116 + 16;
    const QRect frame = PL_PlaceWindowContent(p).marginsAdded(p.frame);
    EXPECT_TRUE(p.available.contains(frame));
    EXPECT_GE(frame.height() - 21, c.minimum.height());
    if (c.keepsStrip) {
      EXPECT_LE(frame.bottom(), p.available.bottom() - p.floatingStrip) << "the strip is free";
    } else {
      EXPECT_EQ(frame.height() - 21, c.minimum.height()) << "at its smallest, on the screen";
    }
  }
}

TEST(WindowPlaces, WindowsWithoutAPlaceDoNotOpenOnTopOfEachOther) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    QRect main;
    PL_Placement p = MakePlacement(PlaceCase{"", scale, {300, 200}, {100, 100}, false, {}, true}, &main);
    std::vector<QPoint> places;
    for (int i = 0; i < 3; ++i) {
      const QRect content = PL_PlaceWindowContent(p);
      for (QPoint other : places) EXPECT_GE((content.topLeft() - other).manhattanLength(), 8);
      places.push_back(content.topLeft());
      p.taken.push_back(content.topLeft());
    }
  }
}

TEST(WindowPlaces, AWindowLargerThanTheScreenKeepsItsTitleBarOnIt) {
  QRect main;
  PL_Placement p = MakePlacement(PlaceCase{"", 2, {900, 700}, {850, 650}, true, {100, 100}, false}, &main);
  const QRect content = PL_PlaceWindowContent(p);
  EXPECT_EQ(content.size(), QSize(850, 650)) << "not below its minimum";
  EXPECT_EQ(content.topLeft(), QPoint(p.available.left() + 1, p.available.top() + 20));
}

}  // namespace

// A window made without a nib takes its controls with it: a window made later, possibly at the same address,
// finds none of them as its own (a start again in the same process met the last start's text views so).
TEST_F(Windows, DisposedWindowWithoutNibTakesItsControls) {
  const Rect bounds{80, 80, 160, 240};
  WindowRef plain = nullptr;
  ASSERT_EQ(noErr, CreateNewWindow(kFloatingWindowClass, kWindowCloseBoxAttribute, &bounds, &plain));
  const HIViewID id{'Test', 7};
  ControlRef control = nullptr;
  ASSERT_EQ(noErr, PL_NewControl(plain, &id, &control));
  HIViewRef found = nullptr;
  ASSERT_EQ(noErr, HIViewFindByID(HIViewGetRoot(plain), id, &found));
  DisposeWindow(plain);
  HIViewID gone{};
  EXPECT_EQ(errUnknownControl, GetControlID(control, &gone)) << "the control outlived its window";
  EXPECT_EQ(errUnknownControl, HIViewFindByID(HIViewGetRoot(plain), id, &found)) << "the window's address keeps it";
  WindowRef next = nullptr;
  ASSERT_EQ(noErr, CreateNewWindow(kFloatingWindowClass, kWindowCloseBoxAttribute, &bounds, &next));
  EXPECT_EQ(errUnknownControl, HIViewFindByID(HIViewGetRoot(next), id, &found));
  DisposeWindow(next);
}
