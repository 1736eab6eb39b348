// The preview's keyboard-shortcuts window (see the header).
#include "dialog/shortcuts_window.h"

#include "app/services/window_lookup.h"
#include "dialog/method_types.h"
#include "dialog/run_control.h"
#include "engine/runtime/dialog_items.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/controls.h"
#include "platform/core/formatter.h"
#include "platform/core/windows.h"
#include "platform/ui/window_manager.h"
#include "toolkit/dialog_items.h"
#include "toolkit/menus.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include <vector>

namespace {

// Item numbers of the preview's Shortcuts button and of the window's text view.
constexpr SInt32 kShortcutsButton = 2017, kShortcutsText = 2000;
constexpr int kWindowMenuID = 2003;
// The window menu's command that shows or hides the window; SetCommandText switches its text
// between the two.
constexpr MenuCommand kShortcutsCommand = 'PKSc';

constexpr HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

CFStringRef Localized(CFStringRef key) {
  // The key is also its own fallback value; the caller owns the returned copy.
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

// Keys as they are bound here: command is Ctrl, option Alt, and option with an arrow Shift (desktops keep
// Ctrl+Alt+arrows for themselves).
constexpr const char *kCtrl = "Ctrl+";
// Arrow characters, written into the lines through %s.
constexpr const char *kLeft = "\u2190", *kUp = "\u2191", *kRight = "\u2192", *kDown = "\u2193";
constexpr const char *kArrowOption = "Shift";
constexpr const char *kCtrlArrowOption = "Ctrl+Shift+";
constexpr const char *kOptionEnter = "Alt+Enter";
constexpr const char *kCtrlReturn = "Ctrl+Return", *kCtrlEnter = "Ctrl+Enter", *kCtrlPeriod = "Ctrl+.";
constexpr const char *kEscape = "Esc", *kDelete = "Delete", *kBackspace = "Backspace";
constexpr const char *kFirstFrame = "Ctrl+Alt+1", *kLastFrame = "Ctrl+Alt+2";

// Appends one formatted line whose "%@" arguments are localised keys and "%s" arguments key names.
template <typename... Args>
void Append(CFMutableStringRef text, CFStringRef format, const Args &...args) {
  // A line that cannot be formatted is left out; the rest of the text is still built.
  PL_CFScoped<CFStringRef> line(CFStringCreateWithFormat(nullptr, nullptr, format, args...));
  if (line.get() != nullptr) CFStringAppend(text, line.get());
}

// A localised key, kept until the text is made.
struct Texts {
  Texts() = default;
  // Copying is deleted so no two objects release the same strings.
  Texts(const Texts &) = delete;
  Texts &operator=(const Texts &) = delete;
  ~Texts() {
    for (CFStringRef s : keep)
      if (s != nullptr) CFRelease(s);
  }
  // The returned string is borrowed: it lives as long as this object. A failed lookup is kept as
  // null and skipped on release.
  CFStringRef operator()(CFStringRef key) {
    keep.push_back(Localized(key));
    return keep.back();
  }
  std::vector<CFStringRef> keep;
};

// The lines the noise and logo parts share: from the settings, moving, sizing, accepting.
void AppendSelectionLines(CFMutableStringRef text, Texts &t) {
  // Used by both the noise and the logo parts, so they list the same selection keys.
  Append(text, CFSTR("%@ %s %@\n"), t(CFSTR("BZ Alternatively, press")), kOptionEnter,
         t(CFSTR("BZ (option-enter) to set")));
  Append(text, CFSTR("%@\n"), t(CFSTR("BZ Use command-arrow")));
  Append(text, CFSTR("%@ %s%@\n"), t(CFSTR("BZ Use")), kCtrlArrowOption, t(CFSTR("BZ arrow (command-option-arrow)")));
  Append(text, CFSTR("%@ %s %@ %s %@\n"), t(CFSTR("BZ Press")), kCtrlReturn, t(CFSTR("BZ (command-return) or")),
         kCtrlEnter, t(CFSTR("BZ (command-enter) to accept")));
}

WindowRef ShortcutsWindow() { return BZ_GetShortcutsWindow(); }

void SetCommandText(CFStringRef key) {
  PL_CFScoped<CFStringRef> text(Localized(key));
  GL_SetMenuItemCommandText(kWindowMenuID, kShortcutsCommand, text.get());
}

}  // namespace

CFStringRef BZ_MakeInputShortcutsStr() {
  // The caller owns the returned string; null when it cannot be created.
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  if (text == nullptr) return nullptr;
  Texts t;
  Append(text, CFSTR("%@\n\n"), t(CFSTR("BZ Input keyboard shortcuts")));
  Append(text, CFSTR("%@:\n\n"), t(CFSTR("BZ Cropping")));
  Append(text, CFSTR("%@\n"), t(CFSTR("BZ command-arrow adjusts the crop rect")));
  Append(text, CFSTR("%s%s %@\n"), kCtrl, kLeft, t(CFSTR("BZ moves the left crop edge to the left")));
  Append(text, CFSTR("%s%s %@\n"), kCtrl, kRight, t(CFSTR("BZ moves the left crop edge to the right")));
  Append(text, CFSTR("%s%s %@\n"), kCtrl, kUp, t(CFSTR("BZ moves the top crop edge up")));
  Append(text, CFSTR("%s%s %@\n"), kCtrl, kDown, t(CFSTR("BZ moves the top crop edge down")));
  Append(text, CFSTR("%@ %s %@\n"), t(CFSTR("BZ Hold down")), kArrowOption,
         t(CFSTR("BZ too to adjust right or bottom crop edge")));
  // Each part ends with a blank line, so the parts stay separated when they are joined.
  CFStringAppend(text, CFSTR("\n"));
  return text;
}

CFStringRef BZ_MakeReduceNoiseShortcutsStr() {
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  if (text == nullptr) return nullptr;
  Texts t;
  Append(text, CFSTR("%@:\n\n"), t(CFSTR("BZ Reduce noise shortcuts")));
  Append(text, CFSTR("%@\n"), t(CFSTR("BZ Drag to create N")));
  AppendSelectionLines(text, t);
  Append(text, CFSTR("%@ %s %@ %s %@\n"), t(CFSTR("BZ Press")), kCtrlPeriod, t(CFSTR("BZ or")), kEscape,
         t(CFSTR("BZ (escape) to cancel")));
  CFStringAppend(text, CFSTR("\n"));
  Append(text, CFSTR("%@ %s %@\n"), t(CFSTR("BZ Press")), kFirstFrame, t(CFSTR("BZ to set current preview")));
  Append(text, CFSTR("%@ %s %@\n"), t(CFSTR("BZ Press")), kLastFrame, t(CFSTR("BZ to set current last")));
  CFStringAppend(text, CFSTR("\n"));
  return text;
}

CFStringRef BZ_MakeRemoveLogoShortcutsStr() {
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  if (text == nullptr) return nullptr;
  Texts t;
  Append(text, CFSTR("%@:\n\n"), t(CFSTR("BZ Remove logo shortcuts")));
  Append(text, CFSTR("%@\n"), t(CFSTR("BZ Drag to create L")));
  AppendSelectionLines(text, t);
  Append(text, CFSTR("%@ %s %@ %s %@ %s %@ %s %@\n"), t(CFSTR("BZ Press")), kDelete, t(CFSTR("BZ or")), kBackspace,
         t(CFSTR("BZ or")), kCtrlPeriod, t(CFSTR("BZ or")), kEscape, t(CFSTR("BZ (escape) to cancel")));
  CFStringAppend(text, CFSTR("\n"));
  return text;
}

CFStringRef BZ_MakeShortcutsStr() {
  CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
  if (text == nullptr) return nullptr;
  // Parts join in the order input, noise, logo; each is released after appending, and a part that
  // fails is left out.
  for (CFStringRef (*part)() : {BZ_MakeInputShortcutsStr, BZ_MakeReduceNoiseShortcutsStr, BZ_MakeRemoveLogoShortcutsStr}) {
    PL_CFScoped<CFStringRef> piece(part());
    if (piece.get() != nullptr) CFStringAppend(text, piece.get());
  }
  return text;
}

Boolean BZ_ShouldEnableShortCutsButton() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  // Without the project dialog, a project or a readable tab, the button stays off.
  if (dialog == nullptr || gBZ.project == nullptr) return false;
  long tab = -1;
  if (BZ_GetProcessTab(dialog, &tab) != noErr) return false;
  UInt32 types = 0;
  BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &types);
  const BZ_InputSett &input = gBZ.project->info.settings.input;
  // The valid types are a bit mask indexed by tab number: the logo tab needs bit 1u <<
  // kBZ_RlProcessTab set in it.
  return (tab == kBZ_RlProcessTab && (types & (1u << kBZ_RlProcessTab)) != 0) ||
         (tab == kBZ_NoiseRedProcessTab && (types & (1u << kBZ_NoiseRedProcessTab)) != 0) ||
         (tab == kBZ_InputProcessTab && input.cropping && !input.autoDetectBlackBars);
}

OSStatus BZ_EnableShortcutsButton(WindowRef) {
  WindowRef preview = BZ_GetPreviewWindow();
  if (preview == nullptr) return noErr;
  const Boolean should = BZ_ShouldEnableShortCutsButton();
  // A window left open for a tab without shortcuts is sent a close event.
  if (!should)
    if (WindowRef shortcuts = ShortcutsWindow()) GL_SendWindowCloseEvent(shortcuts);
  // The command also hides an open window, so it stays enabled while the window is open.
  GL_EnableMenuCommandByID(kWindowMenuID, kShortcutsCommand, should);
  // The button is active only when it would open something: the tab has shortcuts and no window is
  // open.
  return GL_ActivateDialogItemByID(preview, Item(kShortcutsButton), should && ShortcutsWindow() == nullptr);
}

OSStatus BZ_CreateShortcutsWindow(Point savedLoc) {
  // An open window is brought to the front instead of making a second one.
  if (WindowRef open = ShortcutsWindow()) {
    SelectWindow(open);
    return noErr;
  }
  WindowRef window = nullptr;
  OSStatus err = CreateWindowFromNib(gBZ.nibRef, CFSTR("Shortcuts"), &window);
  if (err != noErr) return err;
  // If setup fails, the window is disposed and the command text goes back to "show", which setup
  // may already have changed.
  if ((err = BZ_InitShortcutsWindow(window)) != noErr) {
    DisposeWindow(window);
    SetCommandText(CFSTR("BZ Show preview keyboard shortcuts window"));
    return err;
  }
  GL_PositionWindow(window, savedLoc);
  ShowWindow(window);
  // Open now: the button has nothing more to open.
  if (WindowRef preview = BZ_GetPreviewWindow())
    GL_ActivateDialogItemByID(preview, Item(kShortcutsButton), false);
  return noErr;
}

OSStatus BZ_InitShortcutsWindow(WindowRef window) {
  // Each step returns on its own failure, so the command reads "hide" only once every earlier step
  // has succeeded.
  if (window == nullptr) return paramErr;
  PL_CFScoped<CFStringRef> title(Localized(CFSTR("BZ Preview shortcuts window name")));
  OSStatus err = SetWindowTitleWithCFString(window, title.get());
  if (err != noErr) return err;
  PL_CFScoped<CFStringRef> text(BZ_MakeShortcutsStr());
  // A null text from BZ_MakeShortcutsStr is reported as out of memory.
  if (text.get() == nullptr) return memFullErr;
  if ((err = TXN_SetHITextViewReadOnlyText(window, Item(kShortcutsText), text.get())) != noErr) return err;
  static const EventTypeSpec close{kEventClassWindow, kEventWindowClose};
  // The window itself is the handler's user data, so the handler can save its position.
  if ((err = InstallEventHandler(GetWindowEventTarget(window), BZ_ShortcutsWindowEventHandler, 1, &close, window,
                                 nullptr)) != noErr)
    return err;
  if ((err = GL_ShowDialogItemByID(window, Item(kShortcutsText), true)) != noErr) return err;
  SetCommandText(CFSTR("BZ Hide preview keyboard shortcuts window"));
  return noErr;
}

OSStatus BZ_ShortcutsWindowEventHandler(EventHandlerCallRef, EventRef event, void *window) {
  // Only the close event is handled; anything else is passed on untouched.
  if (GetEventClass(event) != kEventClassWindow || GetEventKind(event) != kEventWindowClose)
    return eventNotHandledErr;
  Point location{};
  // The location is stored only when it could be read, so a failure keeps the last saved place.
  if (GL_SaveWindowPosition(static_cast<WindowRef>(window), &location) == noErr)
    gBZ.savedWindowLoc[kBZ_ShortcutsWindowID] = location;
  // With the window closing, the button may open it again, so it follows
  // BZ_ShouldEnableShortCutsButton alone.
  if (WindowRef preview = BZ_GetPreviewWindow()) {
    const Boolean should = BZ_ShouldEnableShortCutsButton();
    GL_ActivateDialogItemByID(preview, Item(kShortcutsButton), should);
    GL_EnableMenuCommandByID(kWindowMenuID, kShortcutsCommand, should);
  }
  SetCommandText(CFSTR("BZ Show preview keyboard shortcuts window"));
  // Returns not-handled even after its work, so the standard handler still closes the window.
  return eventNotHandledErr;
}
