// The application object of the user-interface layer: the QApplication with the program's name and icon,
// the driver that runs the main-thread event loop (platform/core/event_loop.h) inside Qt's event processing,
// quit requests from outside (SIGINT, SIGTERM, SIGHUP, the end of the desktop session) and the application's
// activation. Main thread.
#pragma once

#include "platform/core/event_loop.h"
#include "platform/core/quartz_images.h"

#include <string>

// Application events, sent to the application target when the application comes to the front or goes back.
enum : UInt32 { kEventClassApplication = 'appl', kEventAppActivated = 1, kEventAppDeactivated = 2 };

// Makes the QApplication (unless one exists) named "Brizel" with the application icon, keeps it running
// when its last window closes, puts LC_NUMERIC back to "C" (so that "%.2f" keeps its decimal point whatever
// the user's locale), installs the Qt event-loop driver, the Qt alerts and the movie sound player
// (PL_PlayMovieSegmentSound for StartMovie), and starts sending the application events. argc and argv
// must live as long as the program.
OSStatus PL_CreateApplication(int *argc, char **argv);
// The program's standard output carries a developer's trace (start-up steps, stage and buffer details); a
// program started from a terminal prints nothing in normal use. Unless the environment variable BZ_TRACE is
// set to something other than "" or "0", standard output goes to /dev/null from here on. Called once by the
// program's main, never by tests that start the application in their own process.
void PL_QuietStandardOutputUnlessTraced();
// The version of the Qt libraries the program runs with ("6.4.2"), for people to read.
std::string PL_WidgetLibraryVersion();
// Runs the main-thread event loop inside Qt's: a post from any thread wakes it with a queued Qt event, and
// Qt's own nested loops (alerts, file choosers, menus, drags) keep dispatching posted events and timers.
void PL_InstallQtEventLoopDriver();

// Called on the main thread when the user or the system asks the application to quit from outside: SIGINT,
// SIGTERM and SIGHUP (read through a self-pipe), the end of the desktop session. Nobody is there to answer a
// question then. NULL: such requests are ignored. A second of those signals ends the program at once, by the
// signal's default action, whatever the first one started.
typedef void (*PL_QuitRequestProc)();
void PL_SetQuitRequestProc(PL_QuitRequestProc proc);

// Shows theme cursors (SetThemeCursor) in the windows: the watch and the spinning cursor over every window
// of the program until the arrow is asked for again. Qt's widgets show their own cursors (the I-beam over
// text fields, the hands over the preview) without help, so the other theme cursors change nothing.
void PL_InstallQtThemeCursors();

// Puts the plain application icon back as the windows' icon.
OSStatus RestoreApplicationDockTileImage();
// The image (ARGB, its alpha as made; borrowed for the call) becomes the windows' icon, standing in for
// the Dock tile. paramErr for a NULL image or without an application.
OSStatus SetApplicationDockTileImage(CGImageRef inImage);
// Test hook: whether the icon shown is an image set by SetApplicationDockTileImage (false once restored).
Boolean PL_IsApplicationDockTileImageSet();
