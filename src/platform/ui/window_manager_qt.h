// The Qt side of the window stand-in, for the user-interface layer and Qt-aware tests only: the toolkit and
// everything above it see no Qt type.
#pragma once

#include "platform/ui/window_manager.h"

class QWidget;

// The widget behind a window (borrowed); NULL for an unknown window.
QWidget *PL_GetWindowWidget(WindowRef window);
// The window whose widget (or one of its children) this is; NULL when none.
WindowRef PL_GetWidgetWindow(const QWidget *widget);

// The menu bar sits in the main window, where a Mac has it above every window. A press on it that comes
// right after the press activated the bar's window leaves the window that was in front before as the front
// window while the menus are used, so that their enabling and commands follow it; once the menus have
// closed, the active window is the front window again.
void PL_MenuBarPressedIn(QWidget *barWindow);
void PL_MenuBarMenusClosed();
