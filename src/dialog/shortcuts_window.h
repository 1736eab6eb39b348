// The preview's keyboard-shortcuts window: a floating window whose read-only text lists the keys of the
// preview's crop, noise and logo commands, opened by the preview's Shortcuts button (2017) or the window
// menu's command 'PKSc', whose text then offers to hide it. Main thread only.
#pragma once

#include "platform/core/cf_base.h"
#include "platform/core/event_loop.h"
#include "platform/core/mac_errors.h"
#include "platform/core/mac_types.h"
#include "platform/core/quickdraw_ports.h"

// The tab shown has shortcuts: the logo tab with logo removal a valid method, the noise tab with noise
// reduction a valid method, or the input tab with cropping on and the black bars not found automatically.
Boolean BZ_ShouldEnableShortCutsButton();
// While the preview is open: closes the shortcuts window when the tab shown has no shortcuts; the Shortcuts
// button is active when it has and the window is not open, the command 'PKSc' when it has. `window` (the
// caller's) is not used.
OSStatus BZ_EnableShortcutsButton(WindowRef window);
// Opens the window "Shortcuts" of the main nib at savedLoc (unless (0,0)), kept on screen; one that is open
// already comes to the front instead of a second.
OSStatus BZ_CreateShortcutsWindow(Point savedLoc);
// Title, the shortcuts text (read-only), the close handler, and 'PKSc' reading "hide".
OSStatus BZ_InitShortcutsWindow(WindowRef window);
// The window's close: its place becomes the saved location of window 7; while the preview is open the
// button and 'PKSc' follow BZ_ShouldEnableShortCutsButton and 'PKSc' reads "show". Passed on, so that the
// window closes.
OSStatus BZ_ShortcutsWindowEventHandler(EventHandlerCallRef callRef, EventRef event, void *window);

// The shortcuts text (new strings: the caller releases them): input + noise + logo parts.
CFStringRef BZ_MakeShortcutsStr();
CFStringRef BZ_MakeInputShortcutsStr();
CFStringRef BZ_MakeReduceNoiseShortcutsStr();
CFStringRef BZ_MakeRemoveLogoShortcutsStr();
