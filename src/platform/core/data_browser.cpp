// Data Browser stand-in.
#include "platform/core/data_browser.h"
#include "platform/core/stand_ins.h"

#include "platform/core/cf_string.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// Describes one table column: its ID, which is also the property asked for when item data is
// fetched, and the width last set through this module.
struct Column {
  DataBrowserTableViewColumnID id;
  UInt16 width;
};

struct Browser {
  // Children by container (0: the root); a container is listed here only while it is open.
  std::map<DataBrowserItemID, std::vector<DataBrowserItemID>> children;
  // Holds every item currently in the browser, mapped to the container it was added to; membership
  // here is how the other functions tell whether an item exists. The root is never a key here.
  std::map<DataBrowserItemID, DataBrowserItemID> parentOf;
  // Kept in the order items became selected, with no duplicates; only items present in parentOf
  // are ever added.
  std::vector<DataBrowserItemID> selection;
  DataBrowserCallbacks callbacks{};
  // Only stored and returned; nothing in this module reorders children by it.
  DataBrowserPropertyID sortProperty = kDataBrowserItemNoProperty;
  OptionBits attributes = 0;
  std::vector<Column> columns;
  // Owns one CFString per (item, property) and releases it when replaced or forgotten. Column
  // titles are kept here under kDataBrowserNoItem, which can never be added as an item.
  std::map<std::pair<DataBrowserItemID, DataBrowserPropertyID>, CFStringRef> texts;
};

// What SetDataBrowserItemDataText fills while the item-data procedure runs.
struct ItemData {
  // Points to a struct on the stack of AskData, so SetDataBrowserItemDataText may only be given
  // this reference while the item-data callback is running.
  Browser *browser;
  DataBrowserItemID item;
  DataBrowserPropertyID property;
};

// Owns each browser's state, keyed by its control; a control has at most one entry.
std::map<ControlRef, std::unique_ptr<Browser>> gBrowsers;
PL_DataBrowserChangedProc gChanged = nullptr;

Browser *Find(ControlRef control) {
  // A control that is registered but has no owner window is treated as if it had no browser.
  if (control == nullptr || GetControlOwner(control) == nullptr) return nullptr;
  auto it = gBrowsers.find(control);
  return it == gBrowsers.end() ? nullptr : it->second.get();
}

// Calls one process-wide hook after any change that affects what the browser shows, for every
// browser alike.
void Changed(ControlRef control) {
  if (gChanged != nullptr) gChanged(control);
}

// Only the version 1 notification callback is used; nothing is sent while none is installed.
void Notify(ControlRef control, Browser *b, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (b->callbacks.u.v1.itemNotificationCallback != nullptr)
    b->callbacks.u.v1.itemNotificationCallback(control, item, message);
}

bool Selected(const Browser *b, DataBrowserItemID item) {
  return std::find(b->selection.begin(), b->selection.end(), item) != b->selection.end();
}

// The open flag comes from the container having an entry in children, so closing a container
// clears it.
DataBrowserItemState StateOf(const Browser *b, DataBrowserItemID item) {
  DataBrowserItemState state = kDataBrowserItemNoState;
  if (Selected(b, item)) state |= kDataBrowserItemIsSelected;
  if (b->children.count(item) != 0) state |= kDataBrowserContainerIsOpen;
  return state;
}

bool Matches(const Browser *b, DataBrowserItemID item, DataBrowserItemState state) {
  // Every requested bit must be set. For example, asking for kDataBrowserItemIsSelected matches
  // only selected items, while kDataBrowserItemAnyState matches every item.
  return state == kDataBrowserItemAnyState || (StateOf(b, item) & state) == state;
}

// Appends in depth-first pre-order: each child, then its own matching descendants if recurse is
// set. A closed container contributes nothing below itself.
void Collect(const Browser *b, DataBrowserItemID container, bool recurse, DataBrowserItemState state,
             std::vector<DataBrowserItemID> *out) {
  auto it = b->children.find(container);
  if (it == b->children.end()) return;
  for (DataBrowserItemID item : it->second) {
    if (Matches(b, item, state)) out->push_back(item);
    if (recurse) Collect(b, item, true, state, out);
  }
}

// Removes the item with everything below it, forgetting its selection and texts.
void Forget(Browser *b, DataBrowserItemID item) {
  // A closed container has no children entry, so only open containers are walked.
  auto open = b->children.find(item);
  if (open != b->children.end()) {
    // Copied because the recursive calls erase entries from the children map.
    const std::vector<DataBrowserItemID> below = open->second;
    for (DataBrowserItemID child : below) Forget(b, child);
    b->children.erase(item);
  }
  b->parentOf.erase(item);
  b->selection.erase(std::remove(b->selection.begin(), b->selection.end(), item), b->selection.end());
  for (auto it = b->texts.begin(); it != b->texts.end();) {
    if (it->first.first == item) {
      CFRelease(it->second);
      it = b->texts.erase(it);
    } else {
      ++it;
    }
  }
}

// Passes false as the last argument, and ItemData lives only for this call, so any text must be
// set from inside the callback.
void AskData(ControlRef control, Browser *b, DataBrowserItemID item, DataBrowserPropertyID property) {
  if (b->callbacks.u.v1.itemDataCallback == nullptr) return;
  ItemData data{b, item, property};
  b->callbacks.u.v1.itemDataCallback(control, item, property, &data, false);
}

// kDataBrowserItemNoProperty means every column in the order they were added, then the
// self-identity property; any other value asks for just that one property.
void AskAllData(ControlRef control, Browser *b, DataBrowserItemID item, DataBrowserPropertyID property) {
  if (property != kDataBrowserItemNoProperty) {
    AskData(control, b, item, property);
    return;
  }
  for (const Column &c : b->columns) AskData(control, b, item, c.id);
  AskData(control, b, item, kDataBrowserItemSelfIdentityProperty);
}

Column *ColumnOf(Browser *b, DataBrowserTableViewColumnID id) {
  for (Column &c : b->columns)
    if (c.id == id) return &c;
  return nullptr;
}

}  // namespace

// Calling this again on the same control throws away the earlier browser, its items and texts, and
// starts over with an empty open root and zeroed callbacks.
OSStatus PL_MakeDataBrowser(ControlRef control) {
  if (control == nullptr || GetControlOwner(control) == nullptr) return paramErr;
  PL_DisposeDataBrowser(control);
  auto b = std::make_unique<Browser>();
  // Creates the root's empty child list, so the root counts as an open container from the start.
  b->children[kDataBrowserNoItem];
  InitDataBrowserCallbacks(&b->callbacks);
  gBrowsers[control] = std::move(b);
  const ControlKind kind{kControlKindSignatureApple, kControlKindDataBrowser};
  PL_SetControlKind(control, &kind);
  return noErr;
}

// Adds the items as the last children of an open container. The whole batch is refused if any ID
// is kDataBrowserNoItem, already present anywhere in the browser, or repeated in the list; for
// example, {5, 7, 5} returns errDataBrowserItemNotAdded and adds nothing.
OSStatus AddDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                             const DataBrowserItemID *items, DataBrowserPropertyID) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (numItems > 0 && items == nullptr) return paramErr;
  auto list = b->children.find(container);
  if (list == b->children.end()) return errDataBrowserItemNotFound;
  // Check them all first, so a refused call leaves the browser as it was.
  for (UInt32 i = 0; i < numItems; ++i) {
    if (items[i] == kDataBrowserNoItem || b->parentOf.count(items[i]) != 0) return errDataBrowserItemNotAdded;
    for (UInt32 j = 0; j < i; ++j)
      if (items[j] == items[i]) return errDataBrowserItemNotAdded;
  }
  // All items are linked before any callback runs, so a data or notification callback for the
  // first item can already see the rest of the batch.
  for (UInt32 i = 0; i < numItems; ++i) {
    list->second.push_back(items[i]);
    b->parentOf[items[i]] = container;
  }
  for (UInt32 i = 0; i < numItems; ++i) {
    AskAllData(browser, b, items[i], kDataBrowserItemNoProperty);
    Notify(browser, b, items[i], kDataBrowserItemAdded);
  }
  Changed(browser);
  return noErr;
}

// Passing zero items removes every child of the container. Otherwise each listed item must be a
// direct child of this container, and all are checked before anything is removed.
OSStatus RemoveDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                                const DataBrowserItemID *items, DataBrowserPropertyID) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (numItems > 0 && items == nullptr) return paramErr;
  auto list = b->children.find(container);
  if (list == b->children.end()) return errDataBrowserItemNotFound;
  std::vector<DataBrowserItemID> gone;
  if (numItems == 0) {
    // Copied, because the loop below erases from this list.
    gone = list->second;
  } else {
    for (UInt32 i = 0; i < numItems; ++i) {
      auto at = b->parentOf.find(items[i]);
      if (at == b->parentOf.end() || at->second != container) return errDataBrowserItemNotFound;
      gone.push_back(items[i]);
    }
  }
  for (DataBrowserItemID item : gone) {
    auto &siblings = b->children[container];
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    // Forget also drops everything below an open item, but only the item itself gets a removal
    // notification, which is sent after it is gone.
    Forget(b, item);
    Notify(browser, b, item, kDataBrowserItemRemoved);
  }
  Changed(browser);
  return noErr;
}

// Items only need to exist somewhere in the browser, not under the given container. The item data
// is fetched again, but no notification is sent.
OSStatus UpdateDataBrowserItems(ControlRef browser, DataBrowserItemID container, UInt32 numItems,
                                const DataBrowserItemID *items, DataBrowserPropertyID, DataBrowserPropertyID propertyID) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (numItems > 0 && items == nullptr) return paramErr;
  if (b->children.count(container) == 0) return errDataBrowserItemNotFound;
  for (UInt32 i = 0; i < numItems; ++i)
    if (b->parentOf.count(items[i]) == 0) return errDataBrowserItemNotFound;
  for (UInt32 i = 0; i < numItems; ++i) AskAllData(browser, b, items[i], propertyID);
  Changed(browser);
  return noErr;
}

// Zeroes every callback and sets the version that SetDataBrowserCallbacks requires.
OSStatus InitDataBrowserCallbacks(DataBrowserCallbacks *callbacks) {
  if (callbacks == nullptr) return paramErr;
  *callbacks = DataBrowserCallbacks{};
  callbacks->version = kDataBrowserLatestCallbacks;
  return noErr;
}

OSStatus SetDataBrowserCallbacks(ControlRef browser, const DataBrowserCallbacks *callbacks) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (callbacks == nullptr || callbacks->version != kDataBrowserLatestCallbacks) return paramErr;
  b->callbacks = *callbacks;
  return noErr;
}

OSStatus GetDataBrowserCallbacks(ControlRef browser, DataBrowserCallbacks *callbacks) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (callbacks == nullptr) return paramErr;
  *callbacks = b->callbacks;
  return noErr;
}

OSStatus GetDataBrowserItemCount(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                                 DataBrowserItemState state, UInt32 *numItems) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (numItems == nullptr) return paramErr;
  if (b->children.count(container) == 0) return errDataBrowserItemNotFound;
  std::vector<DataBrowserItemID> found;
  Collect(b, container, recurse, state, &found);
  *numItems = UInt32(found.size());
  return noErr;
}

// Appends the found IDs after whatever the handle already holds. For example, a handle of 8 bytes
// given 3 items grows to 8 + 3 × sizeof(DataBrowserItemID) bytes.
OSStatus GetDataBrowserItems(ControlRef browser, DataBrowserItemID container, Boolean recurse,
                             DataBrowserItemState state, Handle items) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (items == nullptr) return paramErr;
  if (b->children.count(container) == 0) return errDataBrowserItemNotFound;
  std::vector<DataBrowserItemID> found;
  Collect(b, container, recurse, state, &found);
  const Size had = GetHandleSize(items);
  const Size bytes = Size(found.size() * sizeof(DataBrowserItemID));
  SetHandleSize(items, had + bytes);
  if (MemError() != noErr) return memFullErr;
  // Dereferenced only after resizing, because SetHandleSize may move the block.
  if (bytes > 0) std::memcpy(*items + had, found.data(), size_t(bytes));
  return noErr;
}

// Unknown item IDs are skipped silently. Notifications are sent only for items whose state really
// changed, deselections first in their old order and then selections in their new order.
OSStatus SetDataBrowserSelectedItems(ControlRef browser, UInt32 numItems, const DataBrowserItemID *items,
                                     DataBrowserSetOption operation) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if ((numItems > 0 && items == nullptr) || operation > kDataBrowserItemsRemove) return paramErr;
  // Kept so the final selection can be compared with the starting one; for example, going from {1,
  // 2} to an assigned {2, 3} deselects 1, selects 3, and sends nothing for 2.
  const std::vector<DataBrowserItemID> before = b->selection;
  if (operation == kDataBrowserItemsAssign) b->selection.clear();
  for (UInt32 i = 0; i < numItems; ++i) {
    const DataBrowserItemID item = items[i];
    if (b->parentOf.count(item) == 0) continue;  // only items the browser shows can be selected
    const bool on = Selected(b, item);
    // Remove always turns the item off, toggle flips it, and assign or add turns it on.
    const bool want = operation == kDataBrowserItemsRemove ? false : operation == kDataBrowserItemsToggle ? !on : true;
    if (want && !on) b->selection.push_back(item);
    if (!want && on) b->selection.erase(std::find(b->selection.begin(), b->selection.end(), item));
  }
  for (DataBrowserItemID item : before)
    if (!Selected(b, item)) Notify(browser, b, item, kDataBrowserItemDeselected);
  for (DataBrowserItemID item : b->selection)
    if (std::find(before.begin(), before.end(), item) == before.end()) Notify(browser, b, item, kDataBrowserItemSelected);
  Changed(browser);
  return noErr;
}

Boolean IsDataBrowserItemSelected(ControlRef browser, DataBrowserItemID item) {
  Browser *b = Find(browser);
  return b != nullptr && Selected(b, item);
}

// The root and unknown items are refused. Opening an already open container succeeds without a
// notification, and a newly opened container starts empty until items are added to it.
OSStatus OpenDataBrowserContainer(ControlRef browser, DataBrowserItemID container) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (b->parentOf.count(container) == 0) return errDataBrowserItemNotFound;
  if (b->children.count(container) != 0) return noErr;
  b->children[container];
  Notify(browser, b, container, kDataBrowserContainerOpened);
  Changed(browser);
  return noErr;
}

OSStatus CloseDataBrowserContainer(ControlRef browser, DataBrowserItemID container) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (b->parentOf.count(container) == 0) return errDataBrowserItemNotFound;
  auto it = b->children.find(container);
  if (it == b->children.end()) return noErr;
  // Everything below the container is forgotten, including selection and texts, so reopening it
  // shows no children until they are added again.
  const std::vector<DataBrowserItemID> below = it->second;
  for (DataBrowserItemID child : below) Forget(b, child);
  b->children.erase(container);
  Notify(browser, b, container, kDataBrowserContainerClosed);
  Changed(browser);
  return noErr;
}

OSStatus GetDataBrowserItemState(ControlRef browser, DataBrowserItemID item, DataBrowserItemState *state) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (state == nullptr) return paramErr;
  if (b->parentOf.count(item) == 0) return errDataBrowserItemNotFound;
  *state = StateOf(b, item);
  return noErr;
}

OSStatus SetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID property) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  // Only kDataBrowserItemNoProperty or the ID of an existing column is accepted.
  if (property != kDataBrowserItemNoProperty && ColumnOf(b, property) == nullptr) return errDataBrowserPropertyNotFound;
  b->sortProperty = property;
  Changed(browser);
  return noErr;
}

OSStatus GetDataBrowserSortProperty(ControlRef browser, DataBrowserPropertyID *property) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (property == nullptr) return paramErr;
  *property = b->sortProperty;
  return noErr;
}

OSStatus DataBrowserChangeAttributes(ControlRef browser, OptionBits attributesToSet, OptionBits attributesToClear) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  // Clearing is applied after setting, so a bit named in both ends up cleared. For example, 0 with
  // set 0x3 and clear 0x2 becomes 0x1.
  b->attributes = (b->attributes | attributesToSet) & ~attributesToClear;
  Changed(browser);
  return noErr;
}

OSStatus DataBrowserGetAttributes(ControlRef browser, OptionBits *attributes) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (attributes == nullptr) return paramErr;
  *attributes = b->attributes;
  return noErr;
}

// The column ID must not be kDataBrowserItemNoProperty and must not already be in use. A copy of
// the title is kept and can be read back with PL_GetDataBrowserItemText(browser,
// kDataBrowserNoItem, column).
OSStatus PL_AddDataBrowserColumn(ControlRef browser, DataBrowserTableViewColumnID column, CFStringRef title,
                                 UInt16 width) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (column == kDataBrowserItemNoProperty) return paramErr;
  if (ColumnOf(b, column) != nullptr) return dupFNErr;
  b->columns.push_back(Column{column, width});
  if (title != nullptr) b->texts[{kDataBrowserNoItem, column}] = CFStringCreateCopy(nullptr, title);
  Changed(browser);
  return noErr;
}

OSStatus GetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserTableViewColumnID column,
                                                 UInt16 *width) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (width == nullptr) return paramErr;
  Column *c = ColumnOf(b, column);
  if (c == nullptr) return errDataBrowserPropertyNotFound;
  *width = c->width;
  return noErr;
}

OSStatus SetDataBrowserTableViewNamedColumnWidth(ControlRef browser, DataBrowserTableViewColumnID column,
                                                 UInt16 width) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  Column *c = ColumnOf(b, column);
  if (c == nullptr) return errDataBrowserPropertyNotFound;
  c->width = width;
  Changed(browser);
  return noErr;
}

OSStatus SetDataBrowserItemDataText(DataBrowserItemDataRef itemData, CFStringRef text) {
  if (itemData == nullptr || text == nullptr) return paramErr;
  auto *data = static_cast<ItemData *>(itemData);
  // operator[] creates a null slot the first time a given (item, property) pair is set.
  CFStringRef &slot = data->browser->texts[{data->item, data->property}];
  if (slot != nullptr) CFRelease(slot);
  slot = CFStringCreateCopy(nullptr, text);
  return noErr;
}

// Returns the stored reference without retaining it. It stays valid until the text is replaced,
// the item is forgotten, or the browser is disposed.
CFStringRef PL_GetDataBrowserItemText(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property) {
  Browser *b = Find(browser);
  if (b == nullptr) return nullptr;
  auto it = b->texts.find({item, property});
  return it == b->texts.end() ? nullptr : it->second;
}

// count always receives the total number of columns, and at most maxCount IDs are written. For
// example, with 5 columns and maxCount 3, count is 5 and ids gets the first 3. A null ids only
// counts.
OSStatus PL_GetDataBrowserColumns(ControlRef browser, DataBrowserTableViewColumnID *ids, UInt32 maxCount,
                                  UInt32 *count) {
  Browser *b = Find(browser);
  if (b == nullptr) return errUnknownControl;
  if (count == nullptr) return paramErr;
  *count = UInt32(b->columns.size());
  for (UInt32 i = 0; ids != nullptr && i < maxCount && i < *count; ++i) ids[i] = b->columns[i].id;
  return noErr;
}

// One hook serves every browser; passing null turns it off.
void PL_SetDataBrowserChangedProc(PL_DataBrowserChangedProc proc) { gChanged = proc; }

// Replaces the whole selection, with the same notifications as an assign through
// SetDataBrowserSelectedItems.
OSStatus PL_UserSelectDataBrowserItems(ControlRef browser, UInt32 numItems, const DataBrowserItemID *items) {
  return SetDataBrowserSelectedItems(browser, numItems, items, kDataBrowserItemsAssign);
}

// Looks the control up directly rather than through Find, so a browser is still disposed after its
// control has lost its owner. No notifications are sent, and the texts are released before the
// Browser holding them is destroyed.
void PL_DisposeDataBrowser(ControlRef browser) {
  auto it = gBrowsers.find(browser);
  if (it == gBrowsers.end()) return;
  for (auto &[key, text] : it->second->texts) CFRelease(text);
  gBrowsers.erase(it);
}

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetDataBrowserChangedProcListed =
    PL_ListStandIn({"PL_SetDataBrowserChangedProc", [] { return bool(gChanged != nullptr); }, [] { gChanged = nullptr; }});
}  // namespace
