// Menu Manager stand-in.
#include "platform/core/menus.h"
#include "platform/core/stand_ins.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

// A menu is its ID, its title, a whole-menu enabled flag, its own event target and its items; item
// N of the menu is items[N - 1], so index 0 never names an item. Each item's text and help strings
// are owned and released through ReleaseItem, while submenus are only pointed at and never
// disposed with their parent.
struct OpaqueMenuRef {
  MenuID id = 0;
  CFStringRef title = nullptr;  // owned
  bool enabled = true;          // item 0
  EventTargetRef target = nullptr;
  struct Item {
    CFStringRef text = nullptr;  // owned
    MenuCommand command = 0;
    MenuItemAttributes attributes = 0;
    // The disabled attribute is never kept in `attributes`; it lives only in this flag, and
    // GetMenuItemAttributes adds kMenuItemAttrDisabled back when reporting.
    bool enabled = true;
    CharParameter mark = 0;
    UInt16 key = 0;  // character
    UInt16 virtualKey = 0;
    // Records which of `key` or `virtualKey` was set last. GetMenuItemCommandKey ignores this flag
    // and reads the field its own argument asks for.
    bool usesVirtualKey = false;
    UInt8 modifiers = kMenuNoModifiers;
    SInt16 glyph = 0;
    MenuRef submenu = nullptr;  // not owned
    CFStringRef help = nullptr;  // owned
  };
  std::vector<Item> items;
};

namespace {

// Live menus, so that a stale or foreign MenuRef is refused instead of read.
std::mutex gMenusLock;
// Only membership in this set is guarded by gMenusLock; a menu counts as live exactly while it is
// a member.
std::unordered_set<MenuRef> gMenus;
// The order here is the order of the menu bar, and the root menu's items are rebuilt from it.
std::vector<MenuRef> gBar;           // in order
// Menus in this list are found by GetMenuHandle but never appear as items of the root menu.
std::vector<MenuRef> gHierarchical;  // inserted with kInsertHierarchicalMenu
// Called with the menu and item 0 for a change to the whole menu, or with the item index for a
// change to one item; null means nobody is told.
PL_MenuChangedProc gChanged = nullptr;

// Returns the menu only when it is in gMenus, else null; the lock is held only for the lookup.
MenuRef Live(MenuRef menu) {
  std::lock_guard<std::mutex> lock(gMenusLock);
  return menu != nullptr && gMenus.count(menu) != 0 ? menu : nullptr;
}

// Item indexes are 1-based: with 3 items, index 3 gives items[2], while index 0 or 4 gives null,
// as does a menu that is not live.
OpaqueMenuRef::Item *ItemOf(MenuRef menu, MenuItemIndex item) {
  if (Live(menu) == nullptr || item == 0 || item > menu->items.size()) return nullptr;
  return &menu->items[item - 1];
}

void Changed(MenuRef menu, MenuItemIndex item) {
  if (gChanged != nullptr) gChanged(menu, item);
}

// Both pointers are set to null, so a second call on the same item releases nothing.
void ReleaseItem(OpaqueMenuRef::Item &item) {
  if (item.text != nullptr) CFRelease(item.text);
  if (item.help != nullptr) CFRelease(item.help);
  item.text = item.help = nullptr;
}

// Every item with the command, the menu first and then its submenus depth first; visit returns false to stop.
bool ForEachCommandItem(MenuRef menu, MenuCommand command, const std::function<bool(MenuRef, MenuItemIndex)> &visit,
                        std::vector<MenuRef> &seen) {
  // `seen` lets a menu that is reached twice, or is its own submenu somewhere below, be visited
  // only once. A dead or already-seen menu returns true so the walk carries on.
  if (Live(menu) == nullptr || std::find(seen.begin(), seen.end(), menu) != seen.end()) return true;
  seen.push_back(menu);
  // All of this menu's own items are visited before any submenu, which fixes the order that
  // GetIndMenuItemWithCommandID counts matches in.
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (menu->items[i].command == command && !visit(menu, MenuItemIndex(i + 1))) return false;
  for (size_t i = 0; i < menu->items.size(); ++i)
    if (menu->items[i].submenu != nullptr && !ForEachCommandItem(menu->items[i].submenu, command, visit, seen))
      return false;
  return true;
}

// A null menu starts from the root menu, whose items hold the bar menus as submenus, so the whole
// bar is searched.
void ForEachCommandItem(MenuRef menu, MenuCommand command, const std::function<bool(MenuRef, MenuItemIndex)> &visit) {
  std::vector<MenuRef> seen;
  ForEachCommandItem(menu != nullptr ? menu : AcquireRootMenu(), command, visit, seen);
}

MenuRef FindByID(MenuRef menu, MenuID id, std::vector<MenuRef> &seen) {
  if (Live(menu) == nullptr || std::find(seen.begin(), seen.end(), menu) != seen.end()) return nullptr;
  seen.push_back(menu);
  // The root menu is created with ID 0 and is skipped here, so asking for ID 0 never returns the
  // root itself.
  if (menu->id == id && menu != AcquireRootMenu()) return menu;
  for (auto &item : menu->items)
    if (MenuRef found = FindByID(item.submenu, id, seen)) return found;
  return nullptr;
}

// The root menu mirrors the bar: one item per bar menu, titled as it, with the menu as submenu.
void RebuildRoot() {
  MenuRef root = AcquireRootMenu();
  for (auto &item : root->items) ReleaseItem(item);
  root->items.clear();
  for (MenuRef menu : gBar) {
    OpaqueMenuRef::Item item;
    item.text = CFStringCreateCopy(nullptr, menu->title != nullptr ? menu->title : CFSTR(""));
    item.submenu = menu;
    root->items.push_back(item);
  }
  Changed(root, 0);
}

}  // namespace

// The menu attributes are ignored. The menu joins gMenus only after its event target exists, so it
// never becomes live half made; if the target cannot be created, the menu is deleted.
OSStatus CreateNewMenu(MenuID inMenuID, MenuAttributes inMenuAttributes, MenuRef *outMenuRef) {
  (void)inMenuAttributes;
  if (outMenuRef == nullptr) return paramErr;
  *outMenuRef = nullptr;
  MenuRef menu = new (std::nothrow) OpaqueMenuRef;
  if (menu != nullptr) menu->id = inMenuID;
  if (menu == nullptr) return memFullErr;
  OSStatus err = PL_CreateEventTarget(nullptr, &menu->target);
  if (err != noErr) {
    delete menu;
    return err;
  }
  std::lock_guard<std::mutex> lock(gMenusLock);
  gMenus.insert(menu);
  *outMenuRef = menu;
  return noErr;
}

// The menu leaves gMenus before its parts are freed, so Live refuses it from then on. A menu that
// is null or not live is ignored without an error.
void DisposeMenu(MenuRef theMenu) {
  {
    std::lock_guard<std::mutex> lock(gMenusLock);
    if (theMenu == nullptr || gMenus.erase(theMenu) == 0) return;
  }
  // Nothing may keep pointing at a disposed menu.
  for (MenuRef menu : gMenus)
    for (auto &item : menu->items)
      if (item.submenu == theMenu) item.submenu = nullptr;
  // This is checked before the menu is erased from the bar, so the root can be rebuilt without the
  // menu's item afterwards.
  const bool inBar = std::find(gBar.begin(), gBar.end(), theMenu) != gBar.end();
  std::erase(gBar, theMenu);
  std::erase(gHierarchical, theMenu);
  for (auto &item : theMenu->items) ReleaseItem(item);
  if (theMenu->title != nullptr) CFRelease(theMenu->title);
  PL_DisposeEventTarget(theMenu->target);
  delete theMenu;
  if (inBar) RebuildRoot();
}

// No reference count is kept: releasing disposes the menu at once.
OSStatus ReleaseMenu(MenuRef inMenu) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  DisposeMenu(inMenu);
  return noErr;
}

// A menu that is not live reads as ID 0.
MenuID GetMenuID(MenuRef menu) { return Live(menu) != nullptr ? menu->id : 0; }

OSStatus SetMenuTitleWithCFString(MenuRef inMenu, CFStringRef inString) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  if (inString == nullptr) return paramErr;
  // The copy is made before the old title is released, so passing the menu's own title object back
  // in still works.
  CFStringRef copy = CFStringCreateCopy(nullptr, inString);
  if (inMenu->title != nullptr) CFRelease(inMenu->title);
  inMenu->title = copy;
  // The root's item titles are copies made by RebuildRoot, so the root is rebuilt when a bar
  // menu's title changes.
  if (std::find(gBar.begin(), gBar.end(), inMenu) != gBar.end()) RebuildRoot();
  Changed(inMenu, 0);
  return noErr;
}

OSStatus CopyMenuTitleAsCFString(MenuRef inMenu, CFStringRef *outString) {
  if (outString == nullptr) return paramErr;
  *outString = nullptr;
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  *outString = CFStringCreateCopy(nullptr, inMenu->title != nullptr ? inMenu->title : CFSTR(""));
  return noErr;
}

UInt16 CountMenuItems(MenuRef theMenu) {
  // The result is clamped to 0xFFFF, the most items InsertMenuItemTextWithCFString allows.
  return Live(theMenu) != nullptr ? UInt16(std::min<size_t>(theMenu->items.size(), 0xFFFF)) : 0;
}

OSStatus InsertMenuItemTextWithCFString(MenuRef inMenu, CFStringRef inString, MenuItemIndex inAfterItem,
                                        MenuItemAttributes inAttributes, MenuCommand inCommandID) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  if (inString == nullptr) return paramErr;
  if (inMenu->items.size() >= 0xFFFF) return memFullErr;
  // inAfterItem is clamped to the item count: 0 inserts first, and with 2 items an inAfterItem of
  // 5 gives at = 2, so the text becomes item 3.
  size_t at = std::min<size_t>(inAfterItem, inMenu->items.size());
  OpaqueMenuRef::Item item;
  item.text = CFStringCreateCopy(nullptr, inString);
  item.command = inCommandID;
  // The disabled attribute is moved into `enabled`, in keeping with the rule that `attributes`
  // never holds it.
  item.attributes = inAttributes & ~kMenuItemAttrDisabled;
  item.enabled = (inAttributes & kMenuItemAttrDisabled) == 0;
  inMenu->items.insert(inMenu->items.begin() + ptrdiff_t(at), item);
  Changed(inMenu, 0);
  return noErr;
}

OSStatus AppendMenuItemTextWithCFString(MenuRef inMenu, CFStringRef inString, MenuItemAttributes inAttributes,
                                        MenuCommand inCommandID, MenuItemIndex *outNewItem) {
  // 0xFFFF is clamped to the item count, so the item goes last and its index equals the new count.
  OSStatus err = InsertMenuItemTextWithCFString(inMenu, inString, 0xFFFF, inAttributes, inCommandID);
  if (err == noErr && outNewItem != nullptr) *outNewItem = CountMenuItems(inMenu);
  return err;
}

OSStatus DeleteMenuItems(MenuRef inMenu, MenuItemIndex inFirstItem, ItemCount inNumItems) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  // Index 0 is refused, but a first item past the end succeeds and changes nothing.
  if (inFirstItem == 0) return paramErr;
  size_t first = size_t(inFirstItem) - 1;
  if (first >= inMenu->items.size()) return noErr;
  // The count is clamped at the end: with 5 items, first 4 and count 10 erase items 4 and 5. Any
  // submenus of erased items stay alive.
  size_t last = std::min<size_t>(inMenu->items.size(), first + inNumItems);
  for (size_t i = first; i < last; ++i) ReleaseItem(inMenu->items[i]);
  inMenu->items.erase(inMenu->items.begin() + ptrdiff_t(first), inMenu->items.begin() + ptrdiff_t(last));
  Changed(inMenu, 0);
  return noErr;
}

void DeleteMenuItem(MenuRef theMenu, MenuItemIndex item) { DeleteMenuItems(theMenu, item, 1); }

OSStatus CopyMenuItemTextAsCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef *outString) {
  if (outString == nullptr) return paramErr;
  *outString = nullptr;
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  *outString = CFStringCreateCopy(nullptr, item->text);
  return noErr;
}

OSStatus SetMenuItemTextWithCFString(MenuRef inMenu, MenuItemIndex inItem, CFStringRef inString) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  if (inString == nullptr) return paramErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  // The copy is made before the old text is released, for the same reason as with titles.
  CFStringRef copy = CFStringCreateCopy(nullptr, inString);
  CFRelease(item->text);
  item->text = copy;
  Changed(inMenu, inItem);
  return noErr;
}

OSStatus GetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand *outCommandID) {
  if (outCommandID == nullptr) return paramErr;
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  *outCommandID = item->command;
  return noErr;
}

OSStatus SetMenuItemCommandID(MenuRef inMenu, MenuItemIndex inItem, MenuCommand inCommandID) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  // Unlike other item changes, a command ID change does not notify the changed proc.
  item->command = inCommandID;
  return noErr;
}

OSStatus GetIndMenuItemWithCommandID(MenuRef inMenu, MenuCommand inCommandID, UInt32 inItemIndex, MenuRef *outMenu,
                                     MenuItemIndex *outIndex) {
  // A null menu searches the whole bar, but a non-null menu must be live. inItemIndex is 1-based
  // and 0 counts as 1: asking for index 2 returns the second match in search order. The outputs
  // are written only when a match is found.
  if (inMenu != nullptr && Live(inMenu) == nullptr) return menuInvalidErr;
  UInt32 seen = 0;
  bool found = false;
  ForEachCommandItem(inMenu, inCommandID, [&](MenuRef menu, MenuItemIndex index) {
    if (++seen < std::max<UInt32>(inItemIndex, 1)) return true;
    if (outMenu != nullptr) *outMenu = menu;
    if (outIndex != nullptr) *outIndex = index;
    found = true;
    return false;
  });
  return found ? OSStatus(noErr) : OSStatus(menuItemNotFoundErr);
}

// ---- Enabling ----

namespace {
void SetEnabled(MenuRef menu, MenuItemIndex item, bool enabled) {
  if (Live(menu) == nullptr) return;
  // Item 0 sets the whole menu's flag; an unknown item changes nothing and is not reported as a
  // change.
  if (item == 0) {
    menu->enabled = enabled;
  } else if (OpaqueMenuRef::Item *i = ItemOf(menu, item)) {
    i->enabled = enabled;
  } else {
    return;
  }
  Changed(menu, item);
}

void SetCommandEnabled(MenuRef menu, MenuCommand command, bool enabled) {
  // Command 0 enables or disables the menu itself, or the root menu when the menu is null. Any
  // other command changes every item that carries it, in the menu and all its submenus.
  if (command == 0) {
    SetEnabled(menu != nullptr ? menu : AcquireRootMenu(), 0, enabled);
    return;
  }
  ForEachCommandItem(menu, command, [&](MenuRef m, MenuItemIndex index) {
    SetEnabled(m, index, enabled);
    return true;
  });
}
}  // namespace

void EnableMenuItem(MenuRef theMenu, MenuItemIndex item) { SetEnabled(theMenu, item, true); }
void DisableMenuItem(MenuRef theMenu, MenuItemIndex item) { SetEnabled(theMenu, item, false); }

Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
  if (Live(menu) == nullptr) return false;
  if (item == 0) return menu->enabled;
  OpaqueMenuRef::Item *i = ItemOf(menu, item);
  // An item counts as enabled only when its menu is enabled too, while item 0 reports the menu's
  // own flag alone.
  return i != nullptr && i->enabled && menu->enabled;
}

void EnableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) { SetCommandEnabled(inMenu, inCommandID, true); }
void DisableMenuCommand(MenuRef inMenu, MenuCommand inCommandID) { SetCommandEnabled(inMenu, inCommandID, false); }

Boolean IsMenuCommandEnabled(MenuRef inMenu, MenuCommand inCommandID) {
  MenuRef menu = nullptr;
  MenuItemIndex index = 0;
  // Only the first item with the command in search order decides the result.
  if (GetIndMenuItemWithCommandID(inMenu, inCommandID, 1, &menu, &index) != noErr) return false;
  return IsMenuItemEnabled(menu, index);
}

// ---- Marks ----

void SetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter markChar) {
  // Setting a mark on an unknown item or menu is ignored without any error.
  if (OpaqueMenuRef::Item *i = ItemOf(theMenu, item)) {
    i->mark = markChar;
    Changed(theMenu, item);
  }
}

void GetItemMark(MenuRef theMenu, MenuItemIndex item, CharParameter *markChar) {
  if (markChar == nullptr) return;
  OpaqueMenuRef::Item *i = ItemOf(theMenu, item);
  *markChar = i != nullptr ? CharParameter(i->mark) : CharParameter(0);
}

void CheckMenuItem(MenuRef theMenu, MenuItemIndex item, Boolean checked) {
  SetItemMark(theMenu, item, CharParameter(checked ? checkMark : noMark));
}

// ---- Attributes ----

OSStatus GetMenuItemAttributes(MenuRef inMenu, MenuItemIndex inItem, MenuItemAttributes *outAttributes) {
  if (outAttributes == nullptr) return paramErr;
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  *outAttributes = item->attributes | (item->enabled ? MenuItemAttributes(0) : MenuItemAttributes(kMenuItemAttrDisabled));
  return noErr;
}

OSStatus ChangeMenuItemAttributes(MenuRef inMenu, MenuItemIndex inItem, MenuItemAttributes inSetTheseAttributes,
                                  MenuItemAttributes inClearTheseAttributes) {
  if (Live(inMenu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(inMenu, inItem);
  if (item == nullptr) return menuItemNotFoundErr;
  // Example: for a disabled item, setting 0 and clearing kMenuItemAttrDisabled leaves the bit
  // clear, so `enabled` becomes true and the stored attributes drop the bit.
  MenuItemAttributes attributes = (item->attributes | (item->enabled ? MenuItemAttributes(0) : MenuItemAttributes(kMenuItemAttrDisabled)));
  attributes = (attributes | inSetTheseAttributes) & ~inClearTheseAttributes;
  item->enabled = (attributes & kMenuItemAttrDisabled) == 0;
  item->attributes = attributes & ~kMenuItemAttrDisabled;
  Changed(inMenu, inItem);
  return noErr;
}

OSStatus GetMenuCommandAttributes(MenuRef inMenu, MenuCommand inCommandID, MenuItemAttributes *outAttributes) {
  MenuRef menu = nullptr;
  MenuItemIndex index = 0;
  // Only the first item carrying the command is read; ChangeMenuCommandAttributes likewise changes
  // only that first item.
  OSStatus err = GetIndMenuItemWithCommandID(inMenu, inCommandID, 1, &menu, &index);
  return err != noErr ? err : GetMenuItemAttributes(menu, index, outAttributes);
}

OSStatus ChangeMenuCommandAttributes(MenuRef inMenu, MenuCommand inCommandID, MenuItemAttributes inSet,
                                     MenuItemAttributes inClear) {
  MenuRef menu = nullptr;
  MenuItemIndex index = 0;
  OSStatus err = GetIndMenuItemWithCommandID(inMenu, inCommandID, 1, &menu, &index);
  return err != noErr ? err : ChangeMenuItemAttributes(menu, index, inSet, inClear);
}

// ---- Command keys ----

namespace {
// Checks the menu, then the item, applies the change and notifies the changed proc, in that order.
template <class Change>
OSStatus ChangeItem(MenuRef menu, MenuItemIndex index, Change change) {
  if (Live(menu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(menu, index);
  if (item == nullptr) return menuItemNotFoundErr;
  change(*item);
  Changed(menu, index);
  return noErr;
}

// Checks the output pointer before the menu, so a null output gives paramErr even for a dead menu;
// reading never notifies the changed proc.
template <class Read>
OSStatus ReadItem(MenuRef menu, MenuItemIndex index, const void *out, Read read) {
  if (out == nullptr) return paramErr;
  if (Live(menu) == nullptr) return menuInvalidErr;
  OpaqueMenuRef::Item *item = ItemOf(menu, index);
  if (item == nullptr) return menuItemNotFoundErr;
  read(*item);
  return noErr;
}
}  // namespace

OSStatus SetMenuItemCommandKey(MenuRef inMenu, MenuItemIndex inItem, Boolean inSetVirtualKey, UInt16 inKey) {
  return ChangeItem(inMenu, inItem, [&](OpaqueMenuRef::Item &item) {
    item.usesVirtualKey = inSetVirtualKey != 0;
    // Only the chosen field is written; the other key keeps its last value.
    if (inSetVirtualKey) item.virtualKey = inKey;
    else item.key = inKey;
  });
}

OSStatus GetMenuItemCommandKey(MenuRef inMenu, MenuItemIndex inItem, Boolean inGetVirtualKey, UInt16 *outKey) {
  return ReadItem(inMenu, inItem, outKey,
                  [&](OpaqueMenuRef::Item &item) { *outKey = inGetVirtualKey ? item.virtualKey : item.key; });
}

OSStatus SetMenuItemModifiers(MenuRef inMenu, MenuItemIndex inItem, UInt8 inModifiers) {
  return ChangeItem(inMenu, inItem, [&](OpaqueMenuRef::Item &item) { item.modifiers = inModifiers; });
}

OSStatus GetMenuItemModifiers(MenuRef inMenu, MenuItemIndex inItem, UInt8 *outModifiers) {
  return ReadItem(inMenu, inItem, outModifiers, [&](OpaqueMenuRef::Item &item) { *outModifiers = UInt8(item.modifiers); });
}

OSStatus SetMenuItemKeyGlyph(MenuRef inMenu, MenuItemIndex inItem, SInt16 inGlyph) {
  return ChangeItem(inMenu, inItem, [&](OpaqueMenuRef::Item &item) { item.glyph = inGlyph; });
}

OSStatus GetMenuItemKeyGlyph(MenuRef inMenu, MenuItemIndex inItem, SInt16 *outGlyph) {
  return ReadItem(inMenu, inItem, outGlyph, [&](OpaqueMenuRef::Item &item) { *outGlyph = item.glyph; });
}

void GetItemCmd(MenuRef theMenu, MenuItemIndex item, CharParameter *cmdChar) {
  if (cmdChar == nullptr) return;
  OpaqueMenuRef::Item *i = ItemOf(theMenu, item);
  *cmdChar = i != nullptr ? CharParameter(i->key) : CharParameter(0);
}

void SetItemCmd(MenuRef theMenu, MenuItemIndex item, CharParameter cmdChar) {
  SetMenuItemCommandKey(theMenu, item, false, UInt16(cmdChar));
}

// ---- Submenus ----

OSStatus SetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef inHierMenu) {
  // A null submenu clears the link; a submenu that is not live is refused. Cycles are allowed,
  // since every walker keeps a list of menus it has seen.
  if (inHierMenu != nullptr && Live(inHierMenu) == nullptr) return menuInvalidErr;
  return ChangeItem(inMenu, inItem, [&](OpaqueMenuRef::Item &item) { item.submenu = inHierMenu; });
}

OSStatus GetMenuItemHierarchicalMenu(MenuRef inMenu, MenuItemIndex inItem, MenuRef *outHierMenu) {
  return ReadItem(inMenu, inItem, outHierMenu,
                  [&](OpaqueMenuRef::Item &item) { *outHierMenu = Live(item.submenu); });
}

// ---- Help tags ----

OSStatus HMSetMenuItemHelpContent(MenuRef inMenu, MenuItemIndex inItem, const HMHelpContentRec *inContent) {
  // Only the minimum content entry is used: a CFString is copied, and any other content type
  // clears the help text. The copy is made first and released again if the item cannot be found.
  if (inContent == nullptr || inContent->version != kMacHelpVersion) return paramErr;
  const HMHelpContent &minimum = inContent->content[kHMMinimumContentIndex];
  CFStringRef text = minimum.contentType == kHMCFStringContent && minimum.u.tagCFString != nullptr
                         ? CFStringCreateCopy(nullptr, minimum.u.tagCFString)
                         : nullptr;
  OSStatus err = ChangeItem(inMenu, inItem, [&](OpaqueMenuRef::Item &item) {
    if (item.help != nullptr) CFRelease(item.help);
    item.help = text;
  });
  if (err != noErr && text != nullptr) CFRelease(text);
  return err;
}

OSStatus PL_GetMenuItemHelpText(MenuRef inMenu, MenuItemIndex inItem, CFStringRef *outText) {
  // The help text is borrowed from the item, not copied, and stays valid only while the item keeps
  // it.
  return ReadItem(inMenu, inItem, outText, [&](OpaqueMenuRef::Item &item) { *outText = item.help; });
}

// ---- The menu bar ----

MenuRef AcquireRootMenu() {
  // Made once, on first use, with ID 0; it is a live menu in gMenus like any other menu.
  static MenuRef root = [] {
    MenuRef menu = nullptr;
    CreateNewMenu(0, 0, &menu);
    return menu;
  }();
  return root;
}

void InsertMenu(MenuRef theMenu, MenuID beforeID) {
  // The root menu cannot be inserted into the bar or the hierarchical list.
  if (Live(theMenu) == nullptr || theMenu == AcquireRootMenu()) return;
  // Removing the menu from both lists first keeps it in only one place, so inserting it again
  // moves it.
  std::erase(gBar, theMenu);
  std::erase(gHierarchical, theMenu);
  if (beforeID == kInsertHierarchicalMenu) {
    gHierarchical.push_back(theMenu);
    return;
  }
  // An ID of 0 or one not found appends the menu; for a bar [A(1), B(2)], inserting C before 2
  // gives [A, C, B].
  auto at = std::find_if(gBar.begin(), gBar.end(), [&](MenuRef m) { return beforeID != 0 && m->id == beforeID; });
  gBar.insert(at, theMenu);
  RebuildRoot();
}

void DeleteMenu(MenuID menuID) {
  // Every menu with the ID is removed from both lists, but none is disposed.
  const bool inBar = std::any_of(gBar.begin(), gBar.end(), [&](MenuRef m) { return m->id == menuID; });
  std::erase_if(gBar, [&](MenuRef m) { return m->id == menuID; });
  std::erase_if(gHierarchical, [&](MenuRef m) { return m->id == menuID; });
  if (inBar) RebuildRoot();
}

void ClearMenuBar() {
  gBar.clear();
  gHierarchical.clear();
  RebuildRoot();
}

MenuHandle GetMenuHandle(MenuID menuID) {
  std::vector<MenuRef> seen;
  // The bar is searched before the hierarchical list, and each menu's submenus depth first; one
  // shared `seen` list means a menu reachable from several places is checked once.
  for (const auto *list : {&gBar, &gHierarchical})
    for (MenuRef menu : *list)
      if (MenuRef found = FindByID(menu, menuID, seen)) return found;
  return nullptr;
}

ItemCount PL_CountMenuBarMenus() { return gBar.size(); }
// The index is 0-based, and an index past the end gives null.
MenuRef PL_GetMenuBarMenu(ItemCount index) { return index < gBar.size() ? gBar[index] : nullptr; }

// Both calls only report a change of the whole root menu, which stands for the bar.
void InvalMenuBar() { Changed(AcquireRootMenu(), 0); }
void DrawMenuBar() { Changed(AcquireRootMenu(), 0); }

// The target belongs to the menu and is disposed along with it.
EventTargetRef GetMenuEventTarget(MenuRef inMenu) { return Live(inMenu) != nullptr ? inMenu->target : nullptr; }

// A null proc stops the notifications.
void PL_SetMenuChangedProc(PL_MenuChangedProc proc) { gChanged = proc; }

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetMenuChangedProcListed =
    PL_ListStandIn({"PL_SetMenuChangedProc", [] { return bool(gChanged != nullptr); }, [] { gChanged = nullptr; }});
}  // namespace
