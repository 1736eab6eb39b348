// Appearance Manager stand-in for theme cursors.
#include "platform/core/theme_cursors.h"
#include "platform/core/stand_ins.h"

namespace {
ThemeCursor gCursor = kThemeArrowCursor;
PL_ThemeCursorProc gProc = nullptr;
}  // namespace

OSStatus SetThemeCursor(ThemeCursor inCursor) {
  if (inCursor > kThemePoofCursor) return themeBadCursorIndexErr;
  gCursor = inCursor;
  if (gProc != nullptr) gProc(inCursor);
  return 0;
}

ThemeCursor PL_GetThemeCursor() { return gCursor; }
void PL_SetThemeCursorProc(PL_ThemeCursorProc proc) { gProc = proc; }

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetThemeCursorProcListed =
    PL_ListStandIn({"PL_SetThemeCursorProc", [] { return bool(gProc != nullptr); }, [] { gProc = nullptr; }});
}  // namespace
