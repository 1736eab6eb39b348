// The menu bar from a nib, shown with Qt.
#include "platform/ui/menu_bar_qt.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/ui/help_book.h"
#include "platform/ui/nib_controls_qt.h"
#include "platform/ui/window_manager_qt.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QKeySequence>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QUiLoader>

#include <map>
#include <vector>

namespace {

// The Qt view of one Menu Manager menu: its QMenu and one action per item in item order, so item i
// is actions[i - 1]. Separators and submenu items take a slot too. A QPointer turns null once Qt
// deletes its object, which SyncItem and PL_GetMenuItemAction check.
struct MenuView {
  QPointer<QMenu> qmenu;
  std::vector<QPointer<QAction>> actions;  // item i at i - 1
};

// The one bar on show. It is null before the first SetMenuBarFromNib and after DropBar, which
// deletes it.
QPointer<QMenuBar> gBar;

// Watches the bar for mouse presses and reports each with the bar's window. It returns false, so
// the press still reaches the bar and opens its menu as usual.
class BarPressFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::MouseButtonPress)
      if (auto *bar = qobject_cast<QMenuBar *>(watched)) PL_MenuBarPressedIn(bar->window());
    return false;
  }
};
// Filled by BuildMenu for each top-level menu and each submenu. Sync, SyncItem and
// PL_GetMenuItemAction ignore any menu that is not here, such as menus made outside the nib.
std::map<MenuRef, MenuView> gViews;
std::vector<MenuRef> gOwned;  // menus made from the nib, disposed when the bar is replaced
std::vector<QPointer<QWidget>> gWindows;  // that took the bar's actions

// Copies the CFString's UTF-16 units into a buffer and builds the QString from them. A null string
// gives an empty QString.
QString ToQString(CFStringRef s) {
  if (s == nullptr) return QString();
  const CFIndex length = CFStringGetLength(s);
  std::vector<UniChar> chars(static_cast<size_t>(length));
  CFStringGetCharacters(s, CFRangeMake(0, length), chars.data());
  return QString::fromUtf16(reinterpret_cast<const char16_t *>(chars.data()), length);
}

// Returns a new CFString that the caller owns; each caller here releases it with CFRelease after
// use.
CFStringRef ToCFString(const QString &s) {
  return CFStringCreateWithCString(nullptr, s.toUtf8().constData(), kCFStringEncodingUTF8);
}

// Packs the four Latin-1 characters of "command" big-endian, the first character in the high byte,
// so "abcd" gives 0x61626364. Any other length, including a missing property, gives 0, which means
// no command.
OSType CommandOf(const QAction *action) {
  const QByteArray code = action->property("command").toString().toLatin1();
  if (code.size() != 4) return 0;
  return (OSType(UInt8(code[0])) << 24) | (OSType(UInt8(code[1])) << 16) | (OSType(UInt8(code[2])) << 8) |
         OSType(UInt8(code[3]));
}

// Keys without a printable character: their character code and glyph in the Menu Manager's terms.
struct SpecialKey {
  int qtKey;
  UInt16 character;
  SInt16 glyph;
};
// Shared by SetCommandKey and ShortcutOf, so a key turned into an item's key and back gives the
// same Qt key.
constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Left, 28, kMenuLeftArrowGlyph},   {Qt::Key_Right, 29, kMenuRightArrowGlyph},
    {Qt::Key_Up, 30, kMenuUpArrowGlyph},       {Qt::Key_Down, 31, kMenuDownArrowGlyph},
    {Qt::Key_Enter, 3, kMenuEnterGlyph},       {Qt::Key_Return, 13, kMenuReturnGlyph},
    {Qt::Key_Escape, 27, kMenuEscapeGlyph},
};

// Works because Qt numbers the four arrow keys one after another from Key_Left to Key_Down.
bool IsArrow(int qtKey) { return qtKey >= Qt::Key_Left && qtKey <= Qt::Key_Down; }

// Command is Ctrl and option is Alt; but desktops keep Ctrl+Alt+arrows for themselves, so command-option
// with an arrow is Ctrl+Shift here.
UInt8 MenuModifiersOf(Qt::KeyboardModifiers mods, int qtKey) {
  // The Menu Manager assumes command unless told otherwise, so the absence of Ctrl is what sets
  // kMenuNoCommandModifier.
  UInt8 modifiers = kMenuNoModifiers;
  if (!(mods & Qt::ControlModifier)) modifiers |= kMenuNoCommandModifier;
  if (mods & Qt::AltModifier) modifiers |= kMenuOptionModifier;
  if (mods & Qt::ShiftModifier) {
    // Only Ctrl+Shift on an arrow, without Alt, reads as option. This undoes QtModifiersOf, so
    // Ctrl+Shift+Left means command-option-left, while Ctrl+Shift+A stays command-shift-A.
    const bool optionInstead = IsArrow(qtKey) && (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
    modifiers |= optionInstead ? kMenuOptionModifier : kMenuShiftModifier;
  }
  if (mods & Qt::MetaModifier) modifiers |= kMenuControlModifier;
  return modifiers;
}

// The inverse of MenuModifiersOf; the Meta key and the control modifier map to each other.
Qt::KeyboardModifiers QtModifiersOf(UInt8 modifiers, int qtKey) {
  Qt::KeyboardModifiers mods;
  const bool command = !(modifiers & kMenuNoCommandModifier);
  if (command) mods |= Qt::ControlModifier;
  // Command-option on an arrow becomes Ctrl+Shift; otherwise option is Alt.
  if (modifiers & kMenuOptionModifier) mods |= (command && IsArrow(qtKey)) ? Qt::ShiftModifier : Qt::AltModifier;
  if (modifiers & kMenuShiftModifier) mods |= Qt::ShiftModifier;
  if (modifiers & kMenuControlModifier) mods |= Qt::MetaModifier;
  return mods;
}

// The item's command key, glyph and modifiers from the action's shortcut.
void SetCommandKey(MenuRef menu, MenuItemIndex item, const QKeySequence &shortcut) {
  // Only the first combination of a multi-key sequence is used. An empty shortcut leaves the
  // item's key as it was.
  if (shortcut.isEmpty()) return;
  const QKeyCombination combination = shortcut[0];
  const int key = combination.key();
  // A printable ASCII key becomes the command character itself. Qt reports letters as upper case,
  // so Ctrl+S gives 'S' (0x53).
  if (key >= 0x20 && key < 0x7F) {
    SetMenuItemCommandKey(menu, item, false, UInt16(key));
  } else if (key >= Qt::Key_F1 && key <= Qt::Key_F15) {
    // The function keys' glyphs: F1 is 0x6F, F2 to F15 follow from 0x70 on.
    SetMenuItemKeyGlyph(menu, item, SInt16(key == Qt::Key_F1 ? kMenuF1Glyph : 0x70 + (key - Qt::Key_F2)));
  } else {
    // A key found in the table gets both its character and its glyph. A key matched by none of the
    // three branches gets no key at all, only the modifiers below.
    for (const SpecialKey &special : kSpecialKeys) {
      if (special.qtKey != key) continue;
      SetMenuItemCommandKey(menu, item, false, special.character);
      SetMenuItemKeyGlyph(menu, item, special.glyph);
    }
  }
  // The modifiers are set even when the key was not recognized.
  SetMenuItemModifiers(menu, item, MenuModifiersOf(combination.keyboardModifiers(), key));
}

// The shortcut that the item's command key, glyph and modifiers stand for; empty when it has none.
QKeySequence ShortcutOf(MenuRef menu, MenuItemIndex item) {
  UInt16 character = 0;
  SInt16 glyph = 0;
  UInt8 modifiers = 0;
  GetMenuItemCommandKey(menu, item, false, &character);
  GetMenuItemKeyGlyph(menu, item, &glyph);
  GetMenuItemModifiers(menu, item, &modifiers);
  int key = 0;
  // The glyph decides when one is set; the character is compared only when there is no glyph.
  for (const SpecialKey &special : kSpecialKeys)
    if ((glyph != kMenuNullGlyph && glyph == special.glyph) || (glyph == kMenuNullGlyph && character == special.character))
      key = special.qtKey;
  // The function-key glyphs map back to F1 to F15. For example, glyph 0x72 gives Key_F2 + 2, which
  // is F4.
  if (key == 0 && glyph >= kMenuF1Glyph && glyph <= 0x70 + (Qt::Key_F15 - Qt::Key_F2))
    key = glyph == kMenuF1Glyph ? int(Qt::Key_F1) : int(Qt::Key_F2) + (glyph - 0x70);
  // Upper-cased to match Qt's key codes, so the character 'a' gives Key_A (0x41).
  if (key == 0 && character >= 0x20 && character < 0x7F) key = QChar(character).toUpper().unicode();
  if (key == 0) return QKeySequence();
  return QKeySequence(QKeyCombination(QtModifiersOf(modifiers, key), Qt::Key(key)));
}

// Copies one item's Menu Manager state onto its action: visibility, enabling, shortcut, check
// mark, text and help. It does nothing for an unknown menu, item 0, an index past the actions, or
// a deleted action.
void SyncItem(MenuRef menu, MenuItemIndex item) {
  auto it = gViews.find(menu);
  if (it == gViews.end() || item == 0 || item > it->second.actions.size()) return;
  QAction *action = it->second.actions[item - 1];
  if (action == nullptr) return;
  MenuItemAttributes attributes = 0;
  if (GetMenuItemAttributes(menu, item, &attributes) != noErr) return;
  action->setVisible((attributes & kMenuItemAttrHidden) == 0);
  action->setEnabled(IsMenuItemEnabled(menu, item));
  // Separators and items that open a submenu never get a shortcut or a check mark.
  if (!action->isSeparator() && action->menu() == nullptr) {
    const QKeySequence shortcut = ShortcutOf(menu, item);
    // The shortcut is compared first, so an unchanged one is not set again.
    if (action->shortcut() != shortcut) action->setShortcut(shortcut);
  }
  CharParameter mark = 0;
  GetItemMark(menu, item, &mark);
  if (!action->isSeparator() && action->menu() == nullptr) {
    // Any nonzero mark shows as a plain check; the mark character itself is not shown.
    action->setCheckable(mark != 0);
    action->setChecked(mark != 0);
  }
  CFStringRef text = nullptr;
  if (!action->isSeparator() && CopyMenuItemTextAsCFString(menu, item, &text) == noErr) {
    const QString t = ToQString(text);
    // The item text has no '&' (BuildMenu strips it), so the comparison ignores the action's '&'.
    // Text is rewritten only on a real change, which keeps the Designer's mnemonic until the
    // program changes the text.
    if (action->text().remove(QLatin1Char('&')) != t) action->setText(t);
    CFRelease(text);
  }
  CFStringRef help = nullptr;
  if (PL_GetMenuItemHelpText(menu, item, &help) == noErr) action->setToolTip(ToQString(help));
}

// Installed by PL_InstallMenuBar as the menu-changed callback. Item 0 stands for the whole menu:
// the menu's own enabling goes to its menu action, then every item is synced.
void Sync(MenuRef menu, MenuItemIndex item) {
  auto it = gViews.find(menu);
  if (it == gViews.end()) return;
  if (item != 0) {
    SyncItem(menu, item);
    return;
  }
  if (it->second.qmenu) it->second.qmenu->menuAction()->setEnabled(IsMenuItemEnabled(menu, 0));
  for (MenuItemIndex i = 1; i <= it->second.actions.size(); ++i) SyncItem(menu, i);
}

// The menu's own handlers, then the front window's (and through it the application's).
OSStatus SendThroughChain(EventRef event, MenuRef menu) {
  OSStatus result = eventNotHandledErr;
  // If the menu has no event target, the chain starts at the window.
  if (EventTargetRef target = GetMenuEventTarget(menu)) result = PL_SendEventToTargetOnly(event, target);
  if (result != eventNotHandledErr) return result;
  WindowRef front = FrontNonFloatingWindow();
  EventTargetRef next = front != nullptr ? GetWindowEventTarget(front) : GetApplicationEventTarget();
  // With no front window, or a window without a target, the event goes to the application's
  // target.
  return SendEventToEventTarget(event, next != nullptr ? next : GetApplicationEventTarget());
}

// Each item's update-status command event, to the menu's own handlers only: a menu that enables its items
// one by one (the Preview family) does so there. Submenus are asked too, so that their shortcuts follow
// before they are ever shown.
void SendItemStatus(MenuRef menu) {
  // CountMenuItems is read on each pass, so a handler that adds or removes items changes how far
  // the loop goes.
  for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
    HICommand command{};
    command.attributes = kHICommandFromMenu;
    GetMenuItemCommandID(menu, item, &command.commandID);
    command.menu.menuRef = menu;
    command.menu.menuItemIndex = item;
    EventRef status = nullptr;
    // If an event cannot be made, the whole walk stops, later items included.
    if (CreateEvent(nullptr, kEventClassCommand, kEventCommandUpdateStatus, 0, kEventAttributeNone, &status) != noErr)
      return;
    SetEventParameter(status, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    if (EventTargetRef target = GetMenuEventTarget(menu)) PL_SendEventToTargetOnly(status, target);
    ReleaseEvent(status);
    MenuRef submenu = nullptr;
    // The check skips an item whose submenu is the menu itself.
    if (GetMenuItemHierarchicalMenu(menu, item, &submenu) == noErr && submenu != nullptr && submenu != menu)
      SendItemStatus(submenu);
  }
}

// The enable-items event takes the full chain first, and the per-item status events follow. So a
// menu's own item handlers act after the window and application handlers.
void SendEnableItems(MenuRef menu) {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kEventClassMenu, kEventMenuEnableItems, 0, kEventAttributeNone, &event) != noErr) return;
  SetEventParameter(event, kEventParamDirectObject, typeMenuRef, sizeof menu, &menu);
  SendThroughChain(event, menu);
  ReleaseEvent(event);
  SendItemStatus(menu);
}

// Builds a Menu Manager menu for qmenu, and its submenus recursively. On failure it sets *err and
// returns nullptr. The menu joins gOwned as soon as it is created, so DropBar disposes even a
// half-built one; gViews only gets it once every item is done.
MenuRef BuildMenu(QMenu *qmenu, OSStatus *err) {
  MenuRef menu = nullptr;
  *err = CreateNewMenu(MenuID(qmenu->property("menuID").toInt()), 0, &menu);
  if (*err != noErr) return nullptr;
  gOwned.push_back(menu);
  CFStringRef title = ToCFString(qmenu->title().remove(QLatin1Char('&')));
  SetMenuTitleWithCFString(menu, title);
  CFRelease(title);
  MenuView view;
  view.qmenu = qmenu;
  for (QAction *action : qmenu->actions()) {
    // A separator becomes a "-" item with the separator attribute and no command.
    const QString text = action->isSeparator() ? QStringLiteral("-") : action->text().remove(QLatin1Char('&'));
    CFStringRef cfText = ToCFString(text);
    MenuItemIndex item = 0;
    *err = AppendMenuItemTextWithCFString(menu, cfText,
                                          action->isSeparator() ? kMenuItemAttrSeparator : MenuItemAttributes(0),
                                          action->isSeparator() ? 0 : CommandOf(action), &item);
    CFRelease(cfText);
    if (*err != noErr) return nullptr;
    view.actions.push_back(action);
    // Only an explicit false disables the item; without the property the item stays enabled.
    if (action->property("enabled").isValid() && !action->property("enabled").toBool()) DisableMenuItem(menu, item);
    SetCommandKey(menu, item, action->shortcut());
    // A tooltip equal to the action's text is skipped, so only a separate help string becomes the
    // item's help content.
    if (!action->toolTip().isEmpty() && action->toolTip() != action->text()) {
      CFStringRef tip = ToCFString(action->toolTip());
      HMHelpContentRec content{};
      content.version = kMacHelpVersion;
      content.content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
      content.content[kHMMinimumContentIndex].u.tagCFString = tip;
      HMSetMenuItemHelpContent(menu, item, &content);
      CFRelease(tip);
    }
    if (QMenu *sub = action->menu()) {
      MenuRef submenu = BuildMenu(sub, err);
      if (submenu == nullptr) return nullptr;
      // The submenu is built before its item is linked to it, and it goes into the Menu Manager's
      // list of hierarchical menus.
      InsertMenu(submenu, kInsertHierarchicalMenu);
      SetMenuItemHierarchicalMenu(menu, item, submenu);
    } else if (!action->isSeparator()) {
      // Only a user's choice counts; the program's own changes to the action are no choice.
      QObject::connect(action, &QAction::triggered, action, [menu, item] { PL_ChooseMenuItem(menu, item); });
    }
  }
  // Runs for submenus too, because BuildMenu builds them through this same path.
  QObject::connect(qmenu, &QMenu::aboutToShow, qmenu, [menu] { SendEnableItems(menu); });
  gViews[menu] = view;
  return menu;
}

// Disposes every menu made from the nib, then deletes the bar. The bar's child QMenus and the
// actions moved under it are deleted with it. gViews is emptied before that, so no stale view
// remains.
void DropBar() {
  for (MenuRef menu : gOwned) DisposeMenu(menu);
  gOwned.clear();
  gViews.clear();
  delete gBar.data();
  gBar = nullptr;
}

}  // namespace

OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName) {
  if (inNibRef == nullptr || inName == nullptr) return paramErr;
  QFile file(QString::fromStdString(PL_GetNibFilePath(inNibRef, inName)));
  // An unreadable file is reported as fnfErr, just like a missing one.
  if (!file.open(QIODevice::ReadOnly)) return fnfErr;
  QUiLoader loader;
  QWidget *top = loader.load(&file);
  if (top == nullptr) return fnfErr;
  // The nib's top-level widget is either the bar itself or a window holding one.
  QMenuBar *bar = qobject_cast<QMenuBar *>(top);
  if (bar == nullptr) bar = top->findChild<QMenuBar *>();
  if (bar == nullptr) {
    delete top;
    return fnfErr;
  }
  if (bar != top) {
    // Designer parents the actions to the top-level widget: they must outlive it with the bar.
    for (QAction *action : top->findChildren<QAction *>(Qt::FindDirectChildrenOnly)) action->setParent(bar);
    // The bar is detached first, so deleting top does not delete it too.
    bar->setParent(nullptr);
    delete top;
  }
  // The old bar is emptied in the Menu Manager and then dropped before the new menus go in.
  ClearMenuBar();
  DropBar();
  gBar = bar;
  // Installed before the menus are built, so later changes made by the program reach the actions.
  PL_InstallMenuBar();
  OSStatus err = noErr;
  for (QAction *action : bar->actions()) {
    if (action->menu() == nullptr) continue;
    MenuRef menu = BuildMenu(action->menu(), &err);
    // The build stops at the first failure. The check below then removes everything built so far,
    // which leaves no bar at all.
    if (menu == nullptr) break;
    InsertMenu(menu, 0);
  }
  if (err != noErr) {
    ClearMenuBar();
    DropBar();
    return err;
  }
  // The first sync copies state onto the actions that the nib could not express directly, such as
  // disabled items and help texts.
  for (auto &[menu, view] : gViews) Sync(menu, 0);
  // A press on the bar may have activated its window; the menus still follow the window in front before.
  bar->installEventFilter(new BarPressFilter(bar));
  for (QAction *action : bar->actions())
    if (QMenu *top = action->menu()) QObject::connect(top, &QMenu::aboutToHide, top, [] { PL_MenuBarMenusClosed(); });
  // Windows made before the bar take its actions too.
  for (QPointer<QWidget> &window : gWindows)
    if (window) window->addActions(bar->findChildren<QAction *>());
  return noErr;
}

OSStatus PL_ChooseMenuItem(MenuRef menu, MenuItemIndex item) {
  if (!IsMenuItemEnabled(menu, item)) return eventNotHandledErr;
  // Walks up from the item's menu. At each level it scans every known menu for an item whose
  // submenu is the current menu; a disabled item there refuses the choice. The walk ends at a menu
  // that no known item opens.
  for (MenuRef m = menu;;) {  // a submenu of a disabled menu is disabled too
    MenuRef parent = nullptr;
    for (auto &[candidate, view] : gViews)
      for (MenuItemIndex i = 1; i <= CountMenuItems(candidate) && parent == nullptr; ++i) {
        MenuRef sub = nullptr;
        if (GetMenuItemHierarchicalMenu(candidate, i, &sub) == noErr && sub == m) {
          if (!IsMenuItemEnabled(candidate, i)) return eventNotHandledErr;
          parent = candidate;
        }
      }
    if (parent == nullptr) break;
    m = parent;
  }
  HICommand command{};
  command.attributes = kHICommandFromMenu;
  GetMenuItemCommandID(menu, item, &command.commandID);
  command.menu.menuRef = menu;
  command.menu.menuItemIndex = item;
  EventRef event = nullptr;
  // kEventAttributeUserEvent marks the event as the user's own action.
  OSStatus err = CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &event);
  if (err != noErr) return err;
  SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  OSStatus result = SendThroughChain(event, menu);
  ReleaseEvent(event);
  // What every desktop application does by itself: Help opens the help book.
  if (result == eventNotHandledErr && command.commandID == kHICommandAppHelp)
    result = AHGotoPage(nullptr, CFSTR("html/General.html"), nullptr);
  return result;
}

void PL_UpdateMenuBarEnabling() {
  // Only top-level menus get enable-items here; their submenus get only the per-item status events
  // from SendItemStatus.
  for (ItemCount i = 0; i < PL_CountMenuBarMenus(); ++i) SendEnableItems(PL_GetMenuBarMenu(i));
}

// Drops the entries of windows Qt has deleted, then records this window so that a bar set later
// also adds its actions here.
void PL_MenuBarJoinWindow(QWidget *window, QLayout *layout) {
  if (window == nullptr) return;
  gWindows.erase(std::remove_if(gWindows.begin(), gWindows.end(), [](const QPointer<QWidget> &w) { return !w; }),
                 gWindows.end());
  gWindows.push_back(window);
  if (!gBar) return;
  window->addActions(gBar->findChildren<QAction *>());
  // The bar goes into the given layout only while no widget holds it, so it sits in one window at
  // a time.
  if (layout != nullptr && gBar->parentWidget() == nullptr) layout->setMenuBar(gBar);
}

// Unparents the bar from a window that holds it, so the bar outlives that window and can join
// another through PL_MenuBarJoinWindow.
void PL_MenuBarLeaveWindow(QWidget *window) {
  if (gBar && window != nullptr && gBar->window() == window) {
    if (QLayout *layout = window->layout(); layout != nullptr && layout->menuBar() == gBar) layout->setMenuBar(nullptr);
    gBar->setParent(nullptr);
  }
}

QMenuBar *PL_GetMenuBarWidget() { return gBar; }

// Returns null for an unknown menu, item 0, an index past the actions, or a deleted action.
QAction *PL_GetMenuItemAction(MenuRef menu, MenuItemIndex item) {
  auto it = gViews.find(menu);
  if (it == gViews.end() || item == 0 || item > it->second.actions.size()) return nullptr;
  return it->second.actions[item - 1];
}

void PL_InstallMenuBar() { PL_SetMenuChangedProc(Sync); }
