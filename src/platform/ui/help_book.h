// Apple Help stand-in: the help book is the folder "help" of the main bundle's resources, its pages opened
// with the desktop's browser, or, when the desktop cannot open them (no xdg-open, or it fails), in the
// program's own help viewer (a window with a text browser, objectName "helpViewer"). Main thread.
#pragma once

#include "platform/core/cf_base.h"
#include "platform/core/files.h"

// noErr when the bundle holds the help folder, fnfErr when it is missing (paramErr for NULL).
OSStatus AHRegisterHelpBook(const FSRef *appBundleRef);
// Opens the page (a path inside the help folder, "" or NULL for "html/General.html"); the book name is
// ignored (there is one book), an anchor is appended as "#anchor". fnfErr when the page does not exist.
OSStatus AHGotoPage(CFStringRef bookName, CFStringRef path, CFStringRef anchor);

// Test hook: every page opens in the program's help viewer (true), as on a desktop without a browser.
void PL_ShowHelpInProgram(Boolean inProgram);
// Test hook: with `record` set pages are not opened but recorded; PL_CopyLastHelpPage gives the last one as
// the path passed (owned), NULL when none.
void PL_RecordHelpPages(Boolean record);
CFStringRef PL_CopyLastHelpPage();
