// Window operations of the toolkit.
#include "toolkit/windows.h"

#include "general/geometry.h"
#include "general/processor_info.h"
#include "general/unicode_strings.h"
#include "platform/core/cf_string.h"
#include "platform/core/windows.h"
#include "platform/core/quickdraw_text.h"
#include "platform/ui/nib_controls.h"

namespace {

// *event is always cleared first, so callers can test it on every path.
OSStatus MakeCloseEvent(WindowRef window, EventRef *event) {
  *event = nullptr;
  if (window == nullptr) return paramErr;
  OSStatus err = CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, kEventAttributeNone, event);
  if (err == noErr) err = SetEventParameter(*event, kEventParamDirectObject, typeWindowRef, sizeof window, &window);
  // An event that was created but could not take its parameter is released here, so on failure the
  // caller never owns an event.
  if (err != noErr && *event != nullptr) {
    ReleaseEvent(*event);
    *event = nullptr;
  }
  return err;
}

OSStatus PostCloseEvent(WindowRef window, EventQueueRef queue) {
  EventTargetRef target = GetWindowEventTarget(window);
  // A null window is reported as paramErr; a non-null window without an event target is reported
  // as errInvalidWindowRef.
  if (target == nullptr) return window == nullptr ? OSStatus(paramErr) : OSStatus(errInvalidWindowRef);
  EventRef event = nullptr;
  OSStatus err = MakeCloseEvent(window, &event);
  if (err != noErr) return err;
  // The post target makes the queue deliver the event to the window rather than to the
  // application.
  err = SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof target, &target);
  if (err == noErr) err = PostEventToQueue(queue, event, kEventPriorityStandard);
  // The queue keeps its own reference to the event, so this function's reference is released
  // whether posting worked or not.
  ReleaseEvent(event);
  return err;
}

}  // namespace

OSStatus GL_SendWindowCloseEvent(WindowRef window) {
  EventTargetRef target = GetWindowEventTarget(window);
  if (target == nullptr) return window == nullptr ? OSStatus(paramErr) : OSStatus(errInvalidWindowRef);
  EventRef event = nullptr;
  OSStatus err = MakeCloseEvent(window, &event);
  if (err != noErr) return err;
  // The event is sent synchronously: the window's close handler has run by the time this call
  // returns.
  err = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return err;
}

OSStatus GL_PostWindowCloseEventMain(WindowRef window) { return PostCloseEvent(window, GetMainEventQueue()); }

OSStatus GL_PostWindowCloseEventCurrent(WindowRef window) { return PostCloseEvent(window, GetCurrentEventQueue()); }

WindowRef GL_FindWindowByClassAndName(WindowClass windowClass, CFStringRef name, Boolean mustBeVisible) {
  if (name == nullptr) return nullptr;
  // The walk goes from front to back, so the first window whose title matches is also the
  // frontmost one.
  for (WindowRef window = GetFrontWindowOfClass(windowClass, mustBeVisible); window != nullptr;
       window = GetNextWindowOfClass(window, windowClass, mustBeVisible)) {
    CFStringRef title = nullptr;
    // A window whose title cannot be copied is skipped instead of ending the search.
    if (CopyWindowTitleAsCFString(window, &title) != noErr) continue;
    const Boolean same = GL_EqualCFStr(title, name);
    CFRelease(title);
    if (same) return window;
  }
  return nullptr;
}

OSStatus GL_IsWindowClosable(WindowRef window, Boolean *closable) {
  if (closable == nullptr) return paramErr;
  WindowAttributes attributes = 0;
  OSStatus err = GetWindowAttributes(window, &attributes);
  if (err == noErr) *closable = (attributes & kWindowCloseBoxAttribute) != 0;
  return err;
}

void GL_PositionWindow(WindowRef window, Point savedLoc) {
  // (0,0) means no stored location, so PL_PositionWindow receives nullptr instead of a point.
  const bool stored = savedLoc.h != 0 || savedLoc.v != 0;
  PL_PositionWindow(window, stored ? &savedLoc : nullptr);
}

void GL_PositionAndSizeWindow(WindowRef window, Point savedLoc, Point savedSize) {
  // The window is sized first so that the positioning afterwards works with its final size.
  if (savedSize.h != 0 || savedSize.v != 0) SizeWindow(window, savedSize.h, savedSize.v, true);
  GL_PositionWindow(window, savedLoc);
}

OSStatus GL_SaveWindowPosition(WindowRef window, Point *location) {
  if (location == nullptr) return paramErr;
  Rect bounds{};
  OSStatus err = GetWindowBounds(window, kWindowContentRgn, &bounds);
  // A Point holds v before h, so the top of the content goes into v and its left into h.
  if (err == noErr) *location = Point{bounds.top, bounds.left};
  return err;
}

OSStatus GL_GetWindowPortSize(WindowRef window, Point *size) {
  if (size == nullptr) return paramErr;
  Rect bounds{};
  OSStatus err = GetWindowBounds(window, kWindowContentRgn, &bounds);
  // v gets the height and h the width. For example, content from 100 to 400 down and 50 to 650
  // across gives v 300 and h 600.
  if (err == noErr) *size = Point{SInt16(bounds.bottom - bounds.top), SInt16(bounds.right - bounds.left)};
  return err;
}

OSStatus GL_GetGlobalWindowRect(WindowRef window, Rect *rect) {
  if (rect == nullptr) return paramErr;
  return GetWindowBounds(window, kWindowContentRgn, rect);
}

Boolean GL_IsWindowVisible(WindowRef window) {
  Rect bounds{}, screen{};
  if (GetWindowBounds(window, kWindowContentRgn, &bounds) != noErr) return false;
  if (PL_GetMainScreenBounds(&screen) != noErr) return false;
  // The comparisons are strict, so a window that only touches the screen's edge counts as off the
  // screen.
  const bool meets = bounds.left < screen.right && screen.left < bounds.right && bounds.top < screen.bottom &&
                     screen.top < bounds.bottom;
  return meets;
}

OSStatus GL_GetWindowContentRect(WindowRef window, Rect *rect) {
  if (rect == nullptr) return paramErr;
  return GetWindowBounds(window, kWindowContentRgn, rect);
}

OSStatus GL_GetWindowFrame(WindowRef window, Rect *frame) {
  if (frame == nullptr) return paramErr;
  Rect structure, content;
  OSStatus err = GetWindowBounds(window, kWindowStructureRgn, &structure);
  if (err == noErr) err = GetWindowBounds(window, kWindowContentRgn, &content);
  if (err == noErr) GL_GetRectBorders(&structure, &content, frame);
  return err;
}

OSStatus GL_GetWindowTitleBar(WindowRef window, Rect *rect) {
  if (rect == nullptr) return paramErr;
  Rect structure, content;
  OSStatus err = GetWindowBounds(window, kWindowStructureRgn, &structure);
  if (err == noErr) err = GetWindowBounds(window, kWindowContentRgn, &content);
  if (err != noErr) return err;
  // The structure rectangle is cut off at the content's top, which leaves the title bar and the
  // frame above it.
  structure.bottom = content.top;
  *rect = structure;
  return noErr;
}

GDHandle GL_GetWindowMaxScreen(WindowRef window) {
  Rect structure;
  if (GetWindowBounds(window, kWindowStructureRgn, &structure) != noErr) return nullptr;
  return GL_FindRectMaxScreen(&structure, nullptr);
}

Boolean GL_SectRectWindowStrucRgn(const Rect *rect, WindowRef window, Rect *intersection) {
  Rect structure, common;
  if (rect == nullptr || GetWindowBounds(window, kWindowStructureRgn, &structure) != noErr) return false;
  const Boolean meets = SectRect(rect, &structure, &common);
  // The intersection is written only when the caller passed a place for it.
  if (intersection != nullptr) *intersection = common;
  return meets;
}

Boolean GL_SectRectWindowsStrucRgn(const Rect *rect, const GL_WindowLE *firstElem, RgnHandle intersection) {
  if (rect == nullptr) return false;
  RgnHandle all = NewRgn(), one = NewRgn();
  Boolean meets = false;
  // If either region cannot be allocated, nothing is tested and the result is false. Any region
  // that was allocated is still disposed of below.
  if (all != nullptr && one != nullptr) {
    for (const GL_WindowLE *elem = firstElem; elem != nullptr; elem = elem->next) {
      Rect structure;
      if (GetWindowBounds(elem->window, kWindowStructureRgn, &structure) != noErr) continue;
      RectRgn(one, &structure);
      // Each window's structure rectangle is added into the accumulated union.
      UnionRgn(all, one, all);
    }
    meets = GL_SectRectRgn(rect, all, intersection);
  }
  if (one != nullptr) DisposeRgn(one);
  if (all != nullptr) DisposeRgn(all);
  return meets;
}

OSStatus GL_CreateWindowFromNibByName(CFStringRef nibName, CFStringRef windowName, WindowRef *window) {
  if (window == nullptr) return paramErr;
  *window = nullptr;
  IBNibRef nib = nullptr;
  OSStatus err = CreateNibReference(nibName, &nib);
  if (err != noErr) return err;
  err = CreateWindowFromNib(nib, windowName, window);
  // The nib reference is disposed of whether or not the window could be made.
  DisposeNibReference(nib);
  return err;
}

namespace {

// Both the width and the height of the floater's content are fixed.
constexpr SInt16 kFloaterWidth = 220, kFloaterHeight = 124;

bool InsideRect(const Rect &inner, const Rect &outer) {
  // The edges are inclusive: a rectangle that lies exactly on the screen's border counts as
  // inside.
  return inner.top >= outer.top && inner.left >= outer.left && inner.bottom <= outer.bottom &&
         inner.right <= outer.right;
}

Rect FloaterAt(SInt32 top, SInt32 left) {
  // Given the top left corner, the right and bottom edges follow from the fixed size.
  return Rect{SInt16(top), SInt16(left), SInt16(top + kFloaterHeight), SInt16(left + kFloaterWidth)};
}

}  // namespace

OSStatus GL_InitFloatingWindow(WindowRef floater, TEHandle *text, ConstStr255Param title) {
  if (text == nullptr) return paramErr;
  *text = nullptr;
  Rect bounds{};
  OSStatus err = GetWindowBounds(floater, kWindowContentRgn, &bounds);
  if (err != noErr) return err;
  GrafPtr savedPort = nullptr;
  // The current port is saved so it can be restored on every path from here on.
  GetPort(&savedPort);
  CGrafPtr port = GetWindowPort(floater);
  if (port != nullptr) {
    SetPort(port);
    // With a port, bounds become the port's local rectangle in place of the global content bounds.
    GetPortBounds(port, &bounds);
  } else {
    // A window without a port of its own: its content at (0,0).
    OffsetRect(&bounds, SInt16(-bounds.left), SInt16(-bounds.top));
  }
  // These text settings are made on the current port before TENew, which takes its text style from
  // that port.
  TextFont(5);
  TextSize(10);
  TextFace(0);
  Rect dest = bounds;
  // The destination rectangle is 10 inside each side of the view rectangle, so the text keeps a
  // border while the view covers the whole port.
  InsetRect(&dest, 10, 10);
  *text = TENew(&dest, &bounds);
  if (*text == nullptr) {
    SetPort(savedPort);
    return memFullErr;
  }
  if (title != nullptr) {
    CFStringRef cfTitle = CFStringCreateWithPascalString(nullptr, title, kCFStringEncodingMacRoman);
    if (cfTitle != nullptr) {
      SetWindowTitleWithCFString(floater, cfTitle);
      CFRelease(cfTitle);
    }
  }
  if (port != nullptr) {
    const RGBColor lightGrey{60000, 60000, 60000};
    // The background colour is set only when the window has a port, because the port is current
    // only in that case.
    RGBBackColor(&lightGrey);
  }
  SetPort(savedPort);
  return noErr;
}

void GL_DisposeFloater(WindowRef *floater, TEHandle *text) {
  if (text != nullptr && *text != nullptr) {
    // The text record is disposed of before its window, and each pointer is cleared so a second
    // call does nothing.
    TEDispose(*text);
    *text = nullptr;
  }
  if (floater != nullptr && *floater != nullptr) {
    DisposeWindow(*floater);
    *floater = nullptr;
  }
}

OSStatus GL_CreateFloatingWindow(WindowRef *floater, WindowRef owner, TEHandle *text, ConstStr255Param title) {
  if (floater == nullptr || text == nullptr) return paramErr;
  Rect place{};
  OSStatus err = noErr;
  const bool remade = *floater != nullptr;
  if (remade) {
    Rect old{};
    err = GetWindowBounds(*floater, kWindowContentRgn, &old);
    if (err != noErr) return err;
    // A remade floater keeps the old content's top left position.
    place = FloaterAt(old.top, old.left);
    GL_DisposeFloater(floater, text);
  } else {
    Rect s{}, desktop{};
    err = GetWindowBounds(owner, kWindowStructureRgn, &s);
    if (err == noErr) err = PL_GetMainScreenBounds(&desktop);
    if (err != noErr) return err;
    // The tries are, in order: left of the owner's top, right of the owner's top, left of the
    // owner's bottom, and inside the owner's bottom right corner. For example, an owner from
    // (100,300) to (600,800) gives top left corners (100,80), (100,800), (476,80) and (476,580).
    const Rect tries[] = {FloaterAt(s.top, s.left - kFloaterWidth), FloaterAt(s.top, s.right),
                          FloaterAt(s.bottom - kFloaterHeight, s.left - kFloaterWidth),
                          FloaterAt(s.bottom - kFloaterHeight, s.right - kFloaterWidth)};
    // The last place lies over the owner; it is taken when none fits on the screen.
    place = tries[3];
    for (const Rect &r : tries)
      if (InsideRect(r, desktop)) {
        place = r;
        break;
      }
  }
  // The chosen rectangle is passed as the new window's content bounds.
  err = CreateNewWindow(kFloatingWindowClass, kWindowCollapseBoxAttribute, &place, floater);
  if (err != noErr) return err;
  err = GL_InitFloatingWindow(*floater, text, title);
  if (err != noErr) {
    // A window whose text record failed is disposed of, so on failure the caller is left with no
    // floater.
    GL_DisposeFloater(floater, text);
    return err;
  }
  ShowWindow(*floater);
  return noErr;
}
