// Window Manager stand-in: titles through the installed window layer.
#include "platform/core/windows.h"
#include "platform/core/stand_ins.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"

namespace {

// A copy of the installed table, so the caller's struct need not outlive the install.
PL_WindowProcs gProcs{};
// Kept apart from the table, so it tells whether an install succeeded.
bool gInstalled = false;
PL_WindowPictureProcs gPictureProcs{};

}  // namespace

// Null uninstalls. A table missing either title procedure is rejected and leaves the previous
// install in place.
OSStatus PL_SetWindowProcs(const PL_WindowProcs *procs) {
  if (procs == nullptr) {
    gProcs = PL_WindowProcs{};
    gInstalled = false;
    return noErr;
  }
  if (procs->copyTitle == nullptr || procs->setTitle == nullptr) return paramErr;
  gProcs = *procs;
  gInstalled = true;
  return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef *outString) {
  if (outString == nullptr) return paramErr;
  *outString = nullptr;
  // The output is cleared before any check, so every failure returns with a null string.
  if (!gInstalled) return unimpErr;
  if (inWindow == nullptr) return errInvalidWindowRef;
  OSStatus err = gProcs.copyTitle(inWindow, outString);
  // A failing procedure that still produced a string has it released here, so the caller owns a
  // string only on noErr.
  if (err != noErr && *outString != nullptr) {
    CFRelease(*outString);
    *outString = nullptr;
  }
  return err;
}

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
  if (!gInstalled) return unimpErr;
  if (inWindow == nullptr) return errInvalidWindowRef;
  if (inString == nullptr) return paramErr;
  return gProcs.setTitle(inWindow, inString);
}

void GetWTitle(WindowRef theWindow, Str255 title) {
  if (title == nullptr) return;
  title[0] = 0;
  // On any failure the title stays empty, because its length byte was zeroed above.
  CFStringRef cfTitle = nullptr;
  if (CopyWindowTitleAsCFString(theWindow, &cfTitle) != noErr) return;
  CFIndex used = 0;
  // Converts whole characters into at most 255 bytes after the length byte, so a longer title is
  // cut there and used tells how many bytes were written.
  CFStringGetBytes(cfTitle, CFRange{0, CFStringGetLength(cfTitle)}, kCFStringEncodingUTF8, 0, false, title + 1, 255,
                   &used);
  // The byte count becomes the Pascal length byte.
  title[0] = UInt8(used);
  CFRelease(cfTitle);
}

void SetWTitle(WindowRef theWindow, ConstStr255Param title) {
  if (title == nullptr) return;
  // A title with bytes that are no UTF-8 (an old one-byte ellipsis) is read as Mac Roman.
  CFStringRef cfTitle = CFStringCreateWithPascalString(nullptr, title, kCFStringEncodingUTF8);
  // A title that is not valid UTF-8 is decoded as Mac Roman.
  if (cfTitle == nullptr) cfTitle = CFStringCreateWithPascalString(nullptr, title, kCFStringEncodingMacRoman);
  if (cfTitle == nullptr) return;
  SetWindowTitleWithCFString(theWindow, cfTitle);
  CFRelease(cfTitle);
}

// Null clears the picture procedures. A table lacking either procedure is rejected and leaves the
// previous one.
OSStatus PL_SetWindowPictureProcs(const PL_WindowPictureProcs *procs) {
  if (procs == nullptr) {
    gPictureProcs = PL_WindowPictureProcs{};
    return noErr;
  }
  if (procs->setPicture == nullptr || procs->getPicture == nullptr) return paramErr;
  gPictureProcs = *procs;
  return noErr;
}

void SetWindowPic(WindowRef window, PicHandle pic) {
  // Without procedures, or with a null window, the call does nothing.
  if (gPictureProcs.setPicture != nullptr && window != nullptr) gPictureProcs.setPicture(window, pic);
}

PicHandle GetWindowPic(WindowRef window) {
  if (gPictureProcs.getPicture == nullptr || window == nullptr) return nullptr;
  return gPictureProcs.getPicture(window);
}

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetWindowProcsListed =
    PL_ListStandIn({"PL_SetWindowProcs", [] { return bool(gInstalled); }, [] { PL_SetWindowProcs(nullptr); }});
[[maybe_unused]] const bool kSetWindowPictureProcsListed =
    PL_ListStandIn({"PL_SetWindowPictureProcs", [] { return bool(gPictureProcs.setPicture != nullptr); }, [] { PL_SetWindowPictureProcs(nullptr); }});
}  // namespace
