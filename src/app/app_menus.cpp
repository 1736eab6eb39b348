// The application's menus.
#include "app/app_menus.h"

#include "app/services/error_display.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "dialog/preview_selection.h"
#include "dialog/preview_window.h"
#include "dialog/shortcuts_window.h"
#include "engine/runtime/project_types.h"
#include "platform/core/cf_object.h"
#include "platform/core/menus.h"
#include "platform/core/multilingual_text.h"
#include "platform/ui/window_manager.h"
#include "toolkit/log_window.h"
#include "toolkit/menus.h"
#include "toolkit/windows.h"

namespace {

// Looks up the log's text object by the log's name on every call, so callers get null once no log
// exists and must check for it.
TXNObject LogText() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  return LOG_GetTXNObject(name.get());
}

// The window of the log. The File and Edit menus and Close compare it with the front window to
// tell whether the log is in front.
WindowRef LogWindow() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  return LOG_GetWindow(name.get());
}

// One command key of a Preview submenu: the character, its glyph and the menu modifiers.
struct PreviewKey {
  // A 1-based item of the submenu. Items missing from a table keep whatever keys they already
  // have.
  MenuItemIndex item;
  UInt16 key;
  SInt16 glyph;
  UInt8 modifiers;
};

// Command is implied unless kMenuNoCommandModifier is set, so kCommand adds no flag, and
// kOptionOnly drops Command while adding Option.
constexpr UInt8 kCommand = kMenuNoModifiers, kCommandOption = kMenuOptionModifier,
                kOptionOnly = kMenuOptionModifier | kMenuNoCommandModifier, kNoCommand = kMenuNoCommandModifier;

// Items 1–4 take the four arrows with Command, and items 6–9 take the same arrows with
// Command-Option. Item 5 is not touched.
constexpr PreviewKey kCropKeys[] = {
    {1, 30, kMenuUpArrowGlyph, kCommand},          {2, 31, kMenuDownArrowGlyph, kCommand},
    {3, 28, kMenuLeftArrowGlyph, kCommand},        {4, 29, kMenuRightArrowGlyph, kCommand},
    {6, 30, kMenuUpArrowGlyph, kCommandOption},    {7, 31, kMenuDownArrowGlyph, kCommandOption},
    {8, 28, kMenuLeftArrowGlyph, kCommandOption},  {9, 29, kMenuRightArrowGlyph, kCommandOption},
};

// Item 1 takes Enter with Option alone. Items 3–6 and 8–11 repeat the crop pattern, items 13 and
// 14 take Enter and Return, item 15 takes Command-period, and item 16 takes Escape without
// Command.
constexpr PreviewKey kSelectionKeys[] = {
    {1, 3, kMenuEnterGlyph, kOptionOnly},
    {3, 30, kMenuUpArrowGlyph, kCommand},          {4, 31, kMenuDownArrowGlyph, kCommand},
    {5, 28, kMenuLeftArrowGlyph, kCommand},        {6, 29, kMenuRightArrowGlyph, kCommand},
    {8, 30, kMenuUpArrowGlyph, kCommandOption},    {9, 31, kMenuDownArrowGlyph, kCommandOption},
    {10, 28, kMenuLeftArrowGlyph, kCommandOption}, {11, 29, kMenuRightArrowGlyph, kCommandOption},
    {13, 3, kMenuEnterGlyph, kCommand},            {14, 13, kMenuReturnGlyph, kCommand},
    {15, '.', kMenuNullGlyph, kCommand},           {16, 27, kMenuEscapeGlyph, kNoCommand},
};

// The handler both runs a command and answers whether its item is enabled.
const EventTypeSpec kPreviewMenuEvents[] = {{kEventClassCommand, kEventCommandProcess},
                                            {kEventClassCommand, kEventCommandUpdateStatus}};

// The menu is passed as user data, so the handler can turn away commands that belong to any other
// menu sharing the target.
OSStatus InstallPreviewMenuHandler(MenuRef menu) {
  return InstallEventHandler(GetMenuEventTarget(menu), BZ_PreviewMenuEventHandler, 2, kPreviewMenuEvents, menu,
                             nullptr);
}

template <size_t N>
OSStatus SetPreviewKeys(MenuRef menu, const PreviewKey (&keys)[N]) {
  OSStatus err = noErr;
  // Stops at the first failure, leaving later items unchanged. With no failure the loop ends with
  // noErr.
  for (const PreviewKey &k : keys) {
    if ((err = SetMenuItemCommandKey(menu, k.item, false, k.key)) != noErr) return err;
    if ((err = SetMenuItemKeyGlyph(menu, k.item, k.glyph)) != noErr) return err;
    err = SetMenuItemModifiers(menu, k.item, k.modifiers);
    if (err != noErr) return err;
  }
  return err;
}

// The submenu of item `item` of the Preview menu, its handler installed and its keys set.
template <size_t N>
OSStatus InitPreviewSubmenu(MenuRef preview, MenuItemIndex item, const PreviewKey (&keys)[N]) {
  MenuRef submenu = nullptr;
  OSStatus err = GetMenuItemHierarchicalMenu(preview, item, &submenu);
  if (err != noErr) return err;
  // A lookup can succeed with no submenu attached, and that case counts as a missing menu.
  if (submenu == nullptr) return menuNotFoundErr;
  if ((err = InstallPreviewMenuHandler(submenu)) != noErr) return err;
  return SetPreviewKeys(submenu, keys);
}

// Changes an item only when its state differs: every change reaches the menu's view, and enabling runs
// whenever the front window changes.
void SetItemEnabled(MenuRef menu, MenuItemIndex item, Boolean enable) {
  MenuItemAttributes attributes = 0;
  if (menu == nullptr || GetMenuItemAttributes(menu, item, &attributes) != noErr) return;
  // An item is enabled when its disabled bit is clear. Both sides are normalised to Boolean, so an
  // enable value of 2 still equals true. For example, if the bit is set and enable is 1, the
  // states differ and the item changes.
  if (Boolean(!(attributes & kMenuItemAttrDisabled)) != Boolean(enable != 0)) GL_EnableMenuItem(menu, item, enable);
}

// Items 1..n as given by `enabled` (false for the rest).
template <typename F>
void SetItemsEnabled(MenuRef menu, F enabled) {
  if (menu == nullptr) return;
  // CountMenuItems is read again on each pass, and items past the count are never touched.
  for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) SetItemEnabled(menu, item, enabled(item));
}

}  // namespace

// 'NewP' is routed to the file handler with the other file commands, and that handler ignores it.
Boolean BZ_IsFileCommandID(UInt32 commandID) { return GL_IsFileCommandID(commandID) || commandID == 'NewP'; }

OSStatus BZ_UpdateMenus() {
  if (gBZ.done) {
    // Once the program is done, every menu whose ID lies in the app-to-window range is disabled.
    for (SInt16 id = kBZ_AppMenuID; id <= kBZ_WindowMenuID; ++id) GL_DisableMenuByID(id);
    InvalMenuBar();
    return noErr;
  }
  WindowClass frontClass = 0;
  // While a movable modal window is in front, the menus are left exactly as they are.
  if (WindowRef front = FrontNonFloatingWindow();
      front != nullptr && GetWindowClass(front, &frontClass) == noErr && frontClass == kMovableModalWindowClass)
    return noErr;
  BZ_UpdateAppleMenu();
  BZ_UpdateFileMenu();
  BZ_UpdateEditMenu();
  InvalMenuBar();
  return noErr;
}

// About stays disabled while an about box exists.
void BZ_UpdateAppleMenu() { SetItemEnabled(GetMenuHandle(kBZ_AppMenuID), 1, BZ_GetAboutBox() == nullptr); }

void BZ_UpdateFileMenu() {
  WindowRef front = FrontNonFloatingWindow();
  const Boolean isLog = front != nullptr && front == LogWindow();
  const Boolean canClose = front != nullptr && front != BZ_GetProjDlgWindow();
  SetItemsEnabled(GetMenuHandle(kBZ_FileMenuID), [&](MenuItemIndex item) {
    // Item 1 is enabled for any front window except the project dialog. Items 3 and 4 are enabled
    // only for the log, and every other item is disabled.
    return item == 1 ? canClose : (item == 3 || item == 4) ? isLog : Boolean(false);
  });
}

void BZ_UpdateEditMenu() {
  WindowRef front = FrontNonFloatingWindow();
  const Boolean isLog = front != nullptr && front == LogWindow();
  TXNObject text = isLog ? LogText() : nullptr;
  const Boolean canCopy = text != nullptr && !TXNIsSelectionEmpty(text);
  SetItemsEnabled(GetMenuHandle(kBZ_EditMenuID), [&](MenuItemIndex item) {
    // Item 2 needs the log in front with a non-empty selection. Item 5 needs only the log in
    // front.
    return item == 2 ? canCopy : item == 5 ? isLog : Boolean(false);
  });
}

// Always returns noErr. A failure is shown to the user instead of being passed back to the event
// handler.
OSStatus BZ_HandleFileMenu(UInt32 commandID) {
  OSStatus err = noErr;
  switch (commandID) {
    case 'page':
    case 'prnt': {
      // Page setup and printing act on the log's text whichever window is in front.
      TXNObject text = LogText();
      if (text == nullptr) err = errInvalidWindowRef;
      else err = commandID == 'page' ? TXNPageSetup(text) : TXNPrint(text);
      // A cancelled dialog is the user's choice, not a failure.
      if (err == userCanceledErr) err = noErr;
      break;
    }
    case 'clos': {
      WindowRef front = FrontNonFloatingWindow();
      if (front == nullptr) break;
      // The preview closes through its own routine. The log is hidden through LOG_ShowHide rather
      // than closed, and the project dialog is never closed from here.
      if (front == BZ_GetPreviewWindow()) {
        err = BZ_ClosePreview(front);
      } else if (front == LogWindow()) {
        PL_CFScoped<CFStringRef> name(BZ_GetLogName());
        err = LOG_ShowHide(LOG_GetData(name.get()));
      } else if (front != BZ_GetProjDlgWindow()) {
        // The about box, the preferences, the example: each closes through its own close handler.
        err = GL_SendWindowCloseEvent(front);
      }
      break;
    }
    default:  // 'NewP' and the other file commands have nothing to do here
      break;
  }
  if (err != noErr) BZ_ShowError(err);
  return noErr;
}

OSStatus BZ_HandleEditMenu(UInt32 commandID) {
  // Acts on the log's text without checking the front window. An unknown command, or the absence
  // of a log, does nothing.
  TXNObject text = LogText();
  if (text == nullptr) return noErr;
  if (commandID == 'copy') {
    if (OSStatus err = TXNCopy(text); err != noErr) BZ_ShowError(err);
  } else if (commandID == 'sall') {
    TXNSelectAll(text);
  }
  return noErr;
}

OSStatus BZ_InitPreviewMenu() {
  MenuRef preview = GetMenuHandle(kBZ_PreviewMenuID);
  if (preview == nullptr) return menuNotFoundErr;
  OSStatus err = InstallPreviewMenuHandler(preview);
  if (err != noErr) return err;
  // The top menu's handler is installed first, then submenu 1 with the crop keys, then submenu 2
  // with the selection keys. The first failure stops the rest.
  if ((err = InitPreviewSubmenu(preview, 1, kCropKeys)) != noErr) return err;
  return InitPreviewSubmenu(preview, 2, kSelectionKeys);
}

OSStatus BZ_PreviewMenuEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  if (GetEventClass(event) != kEventClassCommand) return eventNotHandledErr;
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
      noErr)
    return eventNotHandledErr;
  MenuRef menu = static_cast<MenuRef>(userData);
  // Only menu commands from this handler's own menu are taken. Any other command falls through to
  // later handlers.
  if (!(command.attributes & kHICommandFromMenu) || command.menu.menuRef != menu) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventCommandProcess:
      BZ_HandlePreviewCommand(menu, command.menu.menuItemIndex);
      return noErr;
    case kEventCommandUpdateStatus:
      BZ_EnablePreviewItem(menu, command.menu.menuItemIndex);
      return noErr;
    default:
      return eventNotHandledErr;
  }
}
