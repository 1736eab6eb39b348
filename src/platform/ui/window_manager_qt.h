// The Qt side of the window stand-in, for the user-interface layer and Qt-aware tests only: the toolkit and
// everything above it see no Qt type.
#pragma once

#include "platform/ui/window_manager.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// The widget behind a window (borrowed); NULL for an unknown window.
QWidget *PL_GetWindowWidget(WindowRef window);
// The window whose widget (or one of its children) this is; NULL when none.
WindowRef PL_GetWidgetWindow(const QWidget *widget);

// ---- Placement ----
// What a window's place is computed from, in the screen's logical pixels (so it holds at any scale factor).
struct PL_Placement {
  QRect available;           // the screen's area for windows (without panels)
  QMargins frame;            // the window manager's frame around the content, the title bar in `top`
  QSize content;             // the content size wanted
  QSize minimum;             // the smallest content size the window takes
  bool stored = false;       // whether `storedTopLeft` is a place the user left the window at
  QPoint storedTopLeft;      // the content's top left
  bool secondary = false;    // a window beside the main window (the one that shows the menu bar)
  QRect mainFrame;           // the main window's frame
  int mainMenuBarBottom = 0; // the global y just below the main window's menu bar
  std::vector<QPoint> taken; // the content top lefts of the other windows shown (a new one goes elsewhere)
  int floatingStrip = 0;     // the height kept free at the available area's bottom for floating windows
};
// The content rectangle for the window: at its stored place, else beside the main window (right of it when
// it fits there and is free, else cascaded below its menu bar, clear of the windows shown), else centred on the available area; its size cut to
// the available area (never below the minimum) less the floating strip where the minimum leaves room for it;
// then moved so that its frame lies on that area, the title bar first. A secondary window that would cover the main window's menu bar goes below it when it
// fits there.
QRect PL_PlaceWindowContent(const PL_Placement &placement);
// The largest content a window of the placement can have where it goes by default (below the main window's
// menu bar for a window beside it when its minimum fits there, else from the available area's top), leaving
// at the bottom a strip for floating windows of that frame height (0: none) and a gap.
QSize PL_RoomForWindowContent(const PL_Placement &placement, int floatingFrameHeight);
// Places a top-level widget that is no window of this layer (the help viewer) as a window with no stored
// place.
void PL_PlaceWidgetByDefault(QWidget *widget);
// The menu bar sits in the main window, where a Mac has it above every window. A press on it that comes
// right after the press activated the bar's window leaves the window that was in front before as the front
// window while the menus are used, so that their enabling and commands follow it; once the menus have
// closed, the active window is the front window again.
void PL_MenuBarPressedIn(QWidget *barWindow);
void PL_MenuBarMenusClosed();
