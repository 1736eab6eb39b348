// The project dialog's tabs and methods, and the text naming the applied methods.
#include "dialog/method_types.h"

#include "app/services/window_lookup.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/shortcuts_window.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/stage_descriptors.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/ui/text_views.h"
#include "toolkit/dialog_items.h"
#include "toolkit/text_objects.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The method of tab k + 1 (its flag 1 << (k + 1)), 0 <= k < kBZ_NumMethods: its pane, apply box and name.
const BZ_StageDescr &Method(SInt32 k) { return *BZ_MethodDescrs()[size_t(k)]; }

// One numeric edit-text item of the dialog and whether its text is read as a float rather than an
// integer; kEtiItems maps the 1-based numeric item indices onto these rows.
struct EtiRow {
  SInt32 item;
  bool isFloat;
};
// Index 1 to 27 at positions 0 to 26.
constexpr EtiRow kEtiItems[kBZ_NumEtiItems] = {
    {2104, true},  {2105, true},  {2153, true},  {2154, true},  {2155, true},  {2170, false}, {2171, false},
    {2172, false}, {2173, false}, {2300, false}, {2301, false}, {2302, false}, {2303, false}, {2321, true},
    {2323, true},  {2350, false}, {2351, false}, {2352, false}, {2353, false}, {2354, false}, {2355, false},
    {2356, true},  {2038, false}, {2039, false}, {2040, false}, {2041, false}, {2511, true},
};

// Half of the 0..65535 channel scale of an RGBColor; it greys the names of methods that are
// applied but not valid in the applied-methods text.
constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kGrey{32767, 32767, 32767};
// Three characters long; the applied-methods text relies on this length when it cuts the last
// separator off.
constexpr const char *kSeparator = " + ";

// The view ID of dialog item n under the dialog's signature, used for every lookup of an item by
// number.
HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

// The key serves as its own default, and the key itself comes back when there is no string or the
// conversion fails. Four bytes per UTF-16 unit plus the terminator is more than any UTF-8 encoding
// of the string needs.
std::string Localized(const char *key) {
  PL_CFScoped<CFStringRef> k{CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8)};
  PL_CFScoped<CFStringRef> text{CFBundleCopyLocalizedString(CFBundleGetMainBundle(), k.get(), k.get(), nullptr)};
  if (text.get() == nullptr) return key;
  std::vector<char> utf8(size_t(CFStringGetLength(text.get())) * 4 + 1);
  if (!CFStringGetCString(text.get(), utf8.data(), CFIndex(utf8.size()), kCFStringEncodingUTF8)) return key;
  return utf8.data();
}

// Replaces the whole text by UTF-8 text.
OSStatus SetText(TXNObject txn, const std::string &utf8) {
  PL_CFScoped<CFStringRef> s{CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8)};
  // Text that is not valid UTF-8 yields no string and is reported as memFullErr.
  if (s.get() == nullptr) return memFullErr;
  std::vector<UniChar> units(size_t(CFStringGetLength(s.get())));
  // An empty string passes no buffer and length 0, which clears the view.
  if (!units.empty()) CFStringGetCharacters(s.get(), CFRangeMake(0, CFIndex(units.size())), units.data());
  return TXNSetData(txn, kTXNUnicodeTextData, units.empty() ? nullptr : units.data(), units.size() * sizeof(UniChar),
                    kTXNStartOffset, kTXNEndOffset);
}

// The range is left selected afterwards, so callers move the caret to the end once they have
// finished colouring.
OSStatus ColourRange(TXNObject txn, TXNOffset start, TXNOffset end, const RGBColor &colour) {
  OSStatus err = TXNSetSelection(txn, start, end);
  return err != noErr ? err : TXN_SetColorInSelection(txn, &colour);
}

// NULL without a project; the functions taking the settings then report no method selected or
// applied.
const BZ_CleaninSett *Cleaning() {
  return gBZ.project != nullptr ? &gBZ.project->info.settings.cleaning : nullptr;
}

}  // namespace

BZ_ProjDlgState *BZ_GetDialogStatePtr() { return gBZ.dlgData != nullptr ? &gBZ.dlgData->state : nullptr; }

// Main tab 1 gives the input tab, 3 the output tab, and 2 the value of the method tab, which is a
// method's tab number. Any other main tab leaves *processTab untouched and still returns noErr.
OSStatus BZ_GetProcessTab(WindowRef window, long *processTab) {
  if (processTab == nullptr) return paramErr;
  SInt32 mainTab = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, Item(kBZ_MainTabItem), &mainTab);
  if (err != noErr) return err;
  if (mainTab == 1) {
    *processTab = kBZ_InputProcessTab;
  } else if (mainTab == 3) {
    *processTab = kBZ_OutputProcessTab;
  } else if (mainTab == 2) {
    SInt32 methodTab = 0;
    if ((err = GL_GetDialogItemValueByID(window, Item(kBZ_MethodTabItem), &methodTab)) != noErr) return err;
    *processTab = methodTab;
  }
  return noErr;
}

// ORs together the type flag of each method that BZ_MethodApplied accepts for these settings.
UInt32 BZ_GetSelectedProcessTypes(const BZ_CleaninSett *cleaning) {
  if (cleaning == nullptr) return 0;
  UInt32 types = 0;
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (BZ_MethodApplied(m, cleaning)) types |= m->typeFlag;
  return types;
}

Boolean BZ_AtLeastOneProcessApplied(const BZ_CleaninSett *cleaning) { return BZ_GetSelectedProcessTypes(cleaning) != 0; }

// The flag of the first method whose pane range, bounds included, holds the item; 0 when no pane
// holds it.
UInt32 BZ_ItemHitToProcessType(SInt32 itemHit) {
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (itemHit >= m->paneFirstItem && itemHit <= m->paneLastItem) return m->typeFlag;
  return 0;
}

Boolean BZ_IsApplyButton(SInt32 item) { return BZ_ApplyButtonToProcessType(item) != 0; }

UInt32 BZ_ApplyButtonToProcessType(SInt32 item) {
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (item == m->applyBox) return m->typeFlag;
  return 0;
}

// The bit number of a single-bit flag, for example 8 gives 3; 0 and flags with several bits give
// 0.
SInt32 BZ_TypeFlagToProcessTab(UInt32 flag) {
  for (SInt32 n = 0; n < 32; ++n)
    if ((UInt32(1) << n) == flag) return n;
  return 0;
}

// Isolates the lowest set bit by two's complement: for 0b0110, ~types + 1 is ...1010, and the AND
// leaves 0b0010. An input of 0 gives 0.
UInt32 BZ_GetFirstSelectedType(UInt32 types) { return types & (~types + 1); }

// 1-based: index 3 gives item 2153, and an index outside 1..kBZ_NumEtiItems gives 0.
SInt32 BZ_ProjDlgEtiIndexToItem(SInt32 etiIndex) {
  return etiIndex >= 1 && etiIndex <= kBZ_NumEtiItems ? kEtiItems[etiIndex - 1].item : 0;
}

// A linear search returning the position plus one, so 0 means the item is not a numeric item.
SInt32 BZ_ProjDlgItemToEtiIndex(SInt32 item) {
  for (SInt32 i = 0; i < kBZ_NumEtiItems; ++i)
    if (kEtiItems[i].item == item) return i + 1;
  return 0;
}

Boolean BZ_ItemIsNumericFloat(SInt32 item) {
  const SInt32 index = BZ_ProjDlgItemToEtiIndex(item);
  return index != 0 && kEtiItems[index - 1].isFloat;
}

Boolean BZ_ItemIsNumericInt(SInt32 item) {
  const SInt32 index = BZ_ProjDlgItemToEtiIndex(item);
  return index != 0 && !kEtiItems[index - 1].isFloat;
}

// Only index 14, item 2321, has a slider.
SInt32 BZ_EtiIndexToSliderItem(SInt32 etiIndex) { return etiIndex == 14 ? kBZ_LogoSliderItem : 0; }

// The slider position is 250 * (value - 0.6), truncated, so 1.0 gives 100 and 0.6 gives 0. Indices
// without a slider get 0xFFFFFFFF.
UInt32 BZ_GetSliderValue(SInt32 etiIndex, float value) {
  if (etiIndex != 14) return 0xFFFFFFFFu;
  // In double: (1.0f - 0.6) * 250 is 100 exactly there, 99.99... in single precision.
  const double position = std::trunc(250.0 * (double(value) - 0.6));
  // Written as a negated test so that negative positions, zero and NaN all give 0.
  if (!(position > 0)) return 0;
  return position >= 4294967295.0 ? 0xFFFFFFFFu : UInt32(position);
}

// Indices 10 to 13 are items 2300-2303, the logo rectangle.
Boolean BZ_IsLogoCoordinateETI(SInt32 etiIndex) { return etiIndex >= 10 && etiIndex <= 13; }

// Nothing changes when no method is applied or the shown tab's method is applied. Otherwise the
// lowest applied method's tab is selected, and a hit on the tab control is replayed so the shown
// pane follows.
OSStatus BZ_SelectFirstAppliedProcessType(WindowRef window) {
  const UInt32 selected = BZ_GetSelectedProcessTypes(Cleaning());
  if (selected == 0) return noErr;
  SInt32 shown = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, Item(kBZ_MethodTabItem), &shown);
  if (err != noErr) return err;
  // The bound of 32 keeps the shift defined.
  if (shown >= 1 && shown < 32 && (selected & (UInt32(1) << shown)) != 0) return noErr;
  err = GL_SetDialogItemValueByID(window, Item(kBZ_MethodTabItem), BZ_TypeFlagToProcessTab(BZ_GetFirstSelectedType(selected)));
  if (err != noErr) return err;
  HIViewID tab = Item(kBZ_MethodTabItem);
  return BZ_HandleItemHitSimple(window, &tab);
}

OSStatus BZ_FindAppliedTypesOffsets(WindowRef window, TXNObject txnObj, UInt32 selectedTypes,
                                    UInt32 validSelectedTypes, TXNOffset startOffsets[kBZ_NumMethods],
                                    TXNOffset endOffsets[kBZ_NumMethods]) {
  if (txnObj == nullptr || startOffsets == nullptr || endOffsets == nullptr) return paramErr;
  // Measured in the view itself, out of sight.
  OSStatus err = GL_ShowDialogItemByID(window, Item(kBZ_AppliedMethodsItem), false);
  if (err != noErr) return err;
  startOffsets[0] = 0;
  std::string upToHere;
  for (SInt32 k = 0; k < kBZ_NumMethods && err == noErr; ++k) {
    const UInt32 flag = Method(k).typeFlag;
    if ((selectedTypes & flag) == 0) {
      endOffsets[k] = startOffsets[k];
    } else {
      if (!upToHere.empty()) upToHere += kSeparator;
      upToHere += Localized(Method(k).nameKey);
      // True when any flag bit above this method's flag is set, that is, when a later method is
      // selected too.
      const bool laterSelected = (selectedTypes & ~((flag << 1) - 1)) != 0;
      if ((err = SetText(txnObj, laterSelected ? upToHere + kSeparator : upToHere)) != noErr) break;
      TXNSelectAll(txnObj);
      TXNOffset start = 0, end = 0;
      TXNGetSelection(txnObj, &start, &end);
      endOffsets[k] = end;
      if (validSelectedTypes & flag) endOffsets[k] = startOffsets[k];
      if (k < kBZ_NumMethods - 1) startOffsets[k + 1] = end;
      continue;
    }
    if (k < kBZ_NumMethods - 1) startOffsets[k + 1] = startOffsets[k];
  }
  // The view is shown again even after an error, and the measuring error takes precedence over an
  // error from showing it.
  const OSStatus shown = GL_ShowDialogItemByID(window, Item(kBZ_AppliedMethodsItem), true);
  return err != noErr ? err : shown;
}

// The view is made writable only for these edits and read-only again at the end; an early error
// return leaves it writable.
OSStatus BZ_HandleApplyBoxHit(WindowRef window) {
  UInt32 valid = 0;
  OSStatus err = BZ_GetValidSelectedProcessTypes(Cleaning(), &valid);
  if (err != noErr) return err;
  const UInt32 selected = BZ_GetSelectedProcessTypes(Cleaning());
  HIViewRef view = nullptr;
  if ((err = HIViewFindByID(HIViewGetRoot(window), Item(kBZ_AppliedMethodsItem), &view)) != noErr) return err;
  TXNObject txn = HITextViewGetTXNObject(view);
  if (txn == nullptr) return paramErr;
  if ((err = TXN_SetReadOnly(txn, 0)) != noErr) return err;
  // When the hit was an apply box that has just been turned off, the tab moves to a method that is
  // still applied.
  if (gBZ.dlgData != nullptr && BZ_IsApplyButton(gBZ.dlgData->itemHit) &&
      (selected & BZ_ApplyButtonToProcessType(gBZ.dlgData->itemHit)) == 0 &&
      (err = BZ_SelectFirstAppliedProcessType(window)) != noErr)
    return err;
  if ((err = SetText(txn, std::string())) != noErr) return err;
  if ((err = TXN_SetColorInSelection(txn, &kBlack)) != noErr) return err;
  if (selected != 0) {
    TXNOffset starts[kBZ_NumMethods] = {}, ends[kBZ_NumMethods] = {};
    // The measurement leaves its own text in the view; the final text is set afterwards and ends
    // with the same prefixes, so the offsets still match it.
    if ((err = BZ_FindAppliedTypesOffsets(window, txn, selected, valid, starts, ends)) != noErr) return err;
    std::string text;
    for (SInt32 k = 0; k < kBZ_NumMethods; ++k)
      if (selected & Method(k).typeFlag) text += Localized(Method(k).nameKey) + kSeparator;
    // selected is nonzero, so at least one separator was appended and the cut cannot underflow.
    text.resize(text.size() - 3);  // the last " + "
    if ((err = SetText(txn, text)) != noErr) return err;
    if ((err = ColourRange(txn, kTXNStartOffset, kTXNEndOffset, kBlack)) != noErr) return err;
    for (SInt32 k = 0; k < kBZ_NumMethods; ++k)
      if (ends[k] > starts[k] && (err = ColourRange(txn, starts[k], ends[k], kGrey)) != noErr) return err;
    // Moving the caret to the end drops the last coloured selection.
    TXNSetSelection(txn, kTXNEndOffset, kTXNEndOffset);
  } else {
    if ((err = SetText(txn, Localized("BZ Applied cleaning methods"))) != noErr) return err;
    if ((err = ColourRange(txn, kTXNStartOffset, kTXNEndOffset, kBlack)) != noErr) return err;
    TXNSetSelection(txn, kTXNEndOffset, kTXNEndOffset);
  }
  if ((err = TXN_SetReadOnly(txn, 1)) != noErr) return err;
  // The shortcuts button is refreshed after each rewrite.
  return BZ_EnableShortcutsButton(window);
}

// The start offset is read from the caret after moving it to the end, so only the appended text is
// coloured: black when the type is valid, grey otherwise.
OSStatus BZ_AddAppliedProcessText(TXNObject txnObj, const char *text, UInt32 validSelectedType) {
  if (txnObj == nullptr || text == nullptr) return paramErr;
  TXNOffset start = 0, end = 0;
  TXNSetSelection(txnObj, kTXNEndOffset, kTXNEndOffset);
  TXNGetSelection(txnObj, &start, &end);
  OSStatus err = TXN_AddText(txnObj, const_cast<char *>(text), long(std::strlen(text)));
  if (err != noErr) return err;
  return ColourRange(txnObj, start, kTXNEndOffset, validSelectedType != 0 ? kBlack : kGrey);
}

// An open preview is closed first; if closing fails, the preview button stays as it is and the
// error is returned.
OSStatus BZ_DisablePreview(WindowRef window) {
  if (WindowRef preview = BZ_GetPreviewWindow())
    if (OSStatus err = BZ_ClosePreview(preview); err != noErr) return err;
  return GL_ActivateDialogItemByID(window, Item(kBZ_PreviewButtonItem), false);
}

OSStatus BZ_ActivateDialogItemByID(WindowRef window, const HIViewID *controlID, Boolean activate) {
  if (controlID == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = HIViewFindByID(HIViewGetRoot(window), *controlID, &view);
  if (err != noErr) return err;
  if (!activate) {
    ControlRef focus = nullptr;
    // The result is not checked; if no focus is found, focus stays NULL and never matches the
    // view.
    GetKeyboardFocus(window, &focus);
    // The focus moves on before its control goes inactive.
    if (focus == view && (err = SetKeyboardFocus(window, view, kControlFocusNoPart)) != noErr) return err;
  }
  return HIViewSetActivated(view, activate);
}
