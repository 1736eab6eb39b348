// Dialog items of the user-interface toolkit addressed by view identifier.
#include "toolkit/dialog_items.h"

#include "general/geometry.h"
#include "platform/core/cf_string.h"
#include "platform/core/clock.h"
#include "platform/core/formatter.h"
#include "platform/core/mac_errors.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager.h"
#include "toolkit/menus.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Searches the window's whole view tree from its root, so an ID nested at any depth is found; the
// by-ID functions in this file start from this lookup, directly or through WithView.
OSStatus Find(WindowRef window, HIViewID viewID, HIViewRef *view) {
  return HIViewFindByID(HIViewGetRoot(window), viewID, view);
}

// Finds the item, then does `act` with it; the finding's failure or act's result.
template <class Act>
OSStatus WithView(WindowRef window, HIViewID viewID, Act act) {
  // act runs only after the lookup succeeded. Its return value, either the noErr constant or a
  // toolkit call's status, is converted to OSStatus, so each lambda below may return either kind.
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  return OSStatus(act(view));
}

// Code below wraps created or copied Core Foundation references in this holder so they are given
// up when the scope ends, including on early returns.
typedef PL_CFScoped<CFStringRef> ScopedCF;

// Writes a freshly formatted text (taken: released here) into the item.
OSStatus SetFormatted(WindowRef window, HIViewID viewID, CFStringRef text) {
  // The text is held before the null check so that it is released on every path. A null text here
  // means the formatting call that produced it could not allocate, which is reported as memFullErr
  // rather than paramErr.
  ScopedCF held{text};
  if (text == nullptr) return memFullErr;
  return GL_SetDialogItemTextByID(window, viewID, text);
}
}  // namespace

OSStatus GL_GetPopupMenuByID(WindowRef window, HIViewID viewID, MenuRef *menuRef) {
  // A null out-pointer is rejected before any lookup. When the item is missing, *menuRef is left
  // as the caller set it.
  if (menuRef == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *menuRef = GetControlPopupMenuHandle(view);
    return noErr;
  });
}

// The maximum is set without checking the current value; the following setters and getters share
// the same shape: find the item, apply one control call, and report only the lookup's failure.
OSStatus GL_SetDialogItemMaxByID(WindowRef window, HIViewID viewID, SInt32 value) {
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControl32BitMaximum(view, value);
    return noErr;
  });
}

OSStatus GL_GetDialogItemMaxByID(WindowRef window, HIViewID viewID, SInt32 *value) {
  // Getters check their out-pointer first and write it only when the item was found.
  if (value == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *value = GetControl32BitMaximum(view);
    return noErr;
  });
}

// ---- Values and ranges ----

OSStatus GL_SetDialogItemValueByID(WindowRef window, HIViewID viewID, SInt32 value) {
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControl32BitValue(view, value);
    return noErr;
  });
}

OSStatus GL_GetDialogItemValueByID(WindowRef window, HIViewID viewID, SInt32 *value) {
  if (value == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *value = GetControl32BitValue(view);
    return noErr;
  });
}

OSStatus GL_SetDialogItemMinByID(WindowRef window, HIViewID viewID, SInt32 value) {
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControl32BitMinimum(view, value);
    return noErr;
  });
}

OSStatus GL_GetDialogItemMinByID(WindowRef window, HIViewID viewID, SInt32 *value) {
  if (value == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *value = GetControl32BitMinimum(view);
    return noErr;
  });
}

// Maps a fraction of the item's range onto its value, for example min 0, max 200 and percentage
// 0.25 give trunc(200 * 0.25 + 0) = 50. The lookup is done by hand because min and max are read
// before anything is set.
OSStatus GL_SetDialogItemValueByPercByID(WindowRef window, HIViewID viewID, double percentage) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  const double min = GetControl32BitMinimum(view), max = GetControl32BitMaximum(view);
  // std::trunc rounds toward zero, so with min 0, max 9 and 0.5 the value is trunc(4.5) = 4, and
  // with min -10, max 10 and 0.26 it is trunc(-4.8) = -4.
  const double value = std::trunc((max - min) * percentage + min);
  // A percentage outside 0..1 (or not a number) must not reach an undefined conversion; the control keeps
  // its value within its range anyway.
  const double clamped = std::isnan(value) ? min : std::clamp(value, -2147483648.0, 2147483647.0);
  SetControl32BitValue(view, static_cast<SInt32>(clamped));
  return noErr;
}

OSStatus GL_GetDialogItemValueByPercByID(WindowRef window, HIViewID viewID, double *percentage) {
  if (percentage == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // The inverse of the setter: value 50 with min 0 and max 200 gives (50 - 0) / 200 = 0.25. When
  // max equals min the division is by zero in double arithmetic, so the result is an infinity or
  // NaN rather than an error status.
  const double min = GetControl32BitMinimum(view), max = GetControl32BitMaximum(view);
  *percentage = (GetControl32BitValue(view) - min) / (max - min);
  return noErr;
}

OSStatus GL_GetDialogItemValueB_ByID(WindowRef window, HIViewID viewID, Boolean *value) {
  if (value == nullptr) return paramErr;
  SInt32 v = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, viewID, &v);
  // Only the low byte counts: a value of 1 gives true, while 256 gives 0, which reads as false.
  if (err == noErr) *value = static_cast<Boolean>(v & 0xFF);
  return err;
}

OSStatus GL_GetDialogItemValueS_ByID(WindowRef window, HIViewID viewID, SInt16 *value) {
  if (value == nullptr) return paramErr;
  SInt32 v = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, viewID, &v);
  // The 32-bit value is narrowed to 16 bits, so 70000 comes back as 4464 (70000 - 65536).
  if (err == noErr) *value = static_cast<SInt16>(v);
  return err;
}

OSStatus GL_SetDialogItemComboValueByID(WindowRef window, HIViewID viewID, SInt32 value) {
  OSStatus err = GL_SetDialogItemValueByID(window, viewID, value);
  if (err != noErr) return err;
  // A combo pair is two items: the valued control at id and a text item at id + 1 that shows the
  // same number, e.g. id 20 sets value 7 and writes "7" into item 21. The text is written only if
  // the value could be set.
  return GL_SetDialogItemTextIntByID(window, HIViewID{viewID.signature, viewID.id + 1}, value);
}

// ---- Text ----

OSStatus GL_SetControlText(HIViewRef view, CFStringRef text) {
  if (text == nullptr) return paramErr;
  // The control data is the string reference itself, so the address of the local reference is
  // passed with the size of one CFStringRef.
  return SetControlData(view, kControlEntireControl, kControlEditTextCFStringTag, sizeof(CFStringRef), &text);
}

OSStatus GL_CopyControlText(HIViewRef view, CFStringRef *text) {
  if (text == nullptr) return paramErr;
  CFStringRef copy = nullptr;
  OSStatus err =
      GetControlData(view, kControlEntireControl, kControlEditTextCFStringTag, sizeof(CFStringRef), &copy, nullptr);
  // The copied string belongs to the caller, who must release it; callers in this file do so after
  // use. On failure *text is not touched.
  if (err == noErr) *text = copy;
  return err;
}

OSStatus GL_SetDialogItemHelpTextByID(WindowRef window, HIViewID viewID, CFStringRef text) {
  return WithView(window, viewID, [&](HIViewRef view) {
    // The record is zero-initialised so every field not set below is zero.
    HMHelpContentRec help{};
    help.version = kMacHelpVersion;
    help.tagSide = kHMDefaultSide;
    // A null text sets the minimum content to no content, which removes the item's help tag; the
    // maximum slot is always emptied, so only one text is ever shown.
    help.content[kHMMinimumContentIndex].contentType = text != nullptr ? kHMCFStringContent : kHMNoContent;
    help.content[kHMMinimumContentIndex].u.tagCFString = text;
    help.content[kHMMaximumContentIndex].contentType = kHMNoContent;
    return HMSetControlHelpContent(view, &help);
  });
}

OSStatus GL_CopyDialogItemHelpTextByID(WindowRef window, HIViewID viewID, CFStringRef *text) {
  if (text == nullptr) return paramErr;
  *text = nullptr;
  return WithView(window, viewID, [&](HIViewRef view) {
    CFStringRef help = nullptr;
    OSStatus err = PL_GetControlHelpText(view, &help);
    // A copy is made so the caller owns an independent string and releases it; the string returned
    // by the read itself is not released here.
    if (err == noErr && help != nullptr) *text = CFStringCreateCopy(nullptr, help);
    return err;
  });
}

OSStatus GL_SetDialogItemTextByID(WindowRef window, HIViewID viewID, CFStringRef text) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_SetControlText(view, text); });
}

OSStatus GL_CopyDialogItemTextByID(WindowRef window, HIViewID viewID, CFStringRef *text) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_CopyControlText(view, text); });
}

OSStatus GL_SetDialogItemTextIntByID(WindowRef window, HIViewID viewID, SInt32 value) {
  // A freshly created string is passed straight to SetFormatted, which takes it over and releases
  // it.
  return SetFormatted(window, viewID, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value));
}

OSStatus GL_SetDialogItemTextFloatByID(WindowRef window, HIViewID viewID, double value) {
  // Always two decimals, so 3.14159 shows as "3.14" and 2 shows as "2.00".
  return SetFormatted(window, viewID, CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f"), value));
}

OSStatus GL_SetDialogItemTextFloatPreciseByID(WindowRef window, HIViewID viewID, float value, long precision) {
  // Precision is limited to 0..99 before it is built into a format string, so the generated format
  // stays a plain "%.Nf".
  if (precision < 0 || precision > 99) return paramErr;
  // The doubled percent sign yields a literal percent, so precision 3 builds the format "%.3f";
  // that format then renders 1.5 as "1.500".
  ScopedCF format{CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%%.%df"), static_cast<int>(precision))};
  if (format.get() == nullptr) return memFullErr;
  return SetFormatted(window, viewID,
                      CFStringCreateWithFormat(nullptr, nullptr, format.get(), static_cast<double>(value)));
}

OSStatus GL_SetDialogItemTextFloatRelevantDigitsByID(WindowRef window, HIViewID viewID, float value,
                                                     SInt32 precision) {
  // Starts with precision - 2 decimals and adds one for each power of ten the value falls below.
  // With precision 3 and value 0.05: decimals 1, limit 10; 0.05 is not above 10, so decimals 2,
  // limit 1; then 3, limit 0.1; then 4, limit 0.01, where 0.05 > 0.01 stops the loop, giving
  // "0.0500". With 123.4 the loop stops at once, giving "123.4".
  SInt32 decimals = precision - 2;
  float limit = 10.0f;
  // Bounded by the count itself, so a precision of 10 or more keeps its decimals instead of looping.
  while (decimals < 8) {
    // A value of zero never exceeds the limit, so it runs until the count reaches 8 decimals.
    if (std::fabs(value) > limit) break;
    decimals += 1;
    limit = static_cast<float>(limit * 0.1);
  }
  // At least one decimal is kept: precision 1 starts at -1, and 500 breaks at once, so -1 becomes
  // 1 and the text is "500.0". A precision above 101 gives more than 99 decimals, which the
  // precise setter rejects with paramErr.
  if (decimals <= 0) decimals = 1;
  return GL_SetDialogItemTextFloatPreciseByID(window, viewID, value, decimals);
}

namespace {
// The item's text read as a number by parse.
template <class T, class Parse>
OSStatus GetDialogItemTextAs(WindowRef window, HIViewID viewID, T *value, Parse parse) {
  // The out-pointer is checked here so the text copy is never made for a null destination.
  if (value == nullptr) return paramErr;
  CFStringRef text = nullptr;
  // The copied text is released right after parsing, so the number is the only thing kept. A text
  // that does not parse yields the parser's result for it, 0 for a string with no leading number.
  OSStatus err = GL_CopyDialogItemTextByID(window, viewID, &text);
  if (err != noErr) return err;
  *value = parse(text);
  CFRelease(text);
  return noErr;
}
}  // namespace

OSStatus GL_GetDialogItemTextIntByID(WindowRef window, HIViewID viewID, SInt32 *value) {
  return GetDialogItemTextAs(window, viewID, value, CFStringGetIntValue);
}

OSStatus GL_GetDialogItemTextSInt16ByID(WindowRef window, HIViewID viewID, SInt16 *value) {
  if (value == nullptr) return paramErr;
  SInt32 v = 0;
  // The text is parsed as 32 bits and then narrowed, so "70000" becomes 4464 and "-1" stays -1.
  OSStatus err = GL_GetDialogItemTextIntByID(window, viewID, &v);
  if (err == noErr) *value = static_cast<SInt16>(v);
  return err;
}

OSStatus GL_GetDialogItemTextFloat64ByID(WindowRef window, HIViewID viewID, double *value) {
  return GetDialogItemTextAs(window, viewID, value, CFStringGetDoubleValue);
}

OSStatus GL_GetDialogItemTextFloat32ByID(WindowRef window, HIViewID viewID, float *value) {
  if (value == nullptr) return paramErr;
  double v = 0;
  // The text is parsed as a double and narrowed to float only after a successful read, so *value
  // is untouched on failure.
  OSStatus err = GL_GetDialogItemTextFloat64ByID(window, viewID, &v);
  if (err == noErr) *value = static_cast<float>(v);
  return err;
}

// Rewrites the item with its own parsed number, which normalises the text: "0012" becomes "12" and
// text with no leading number becomes "0".
OSStatus GL_CheckDialogItemTextIntByID(WindowRef window, HIViewID viewID) {
  SInt32 value = 0;
  OSStatus err = GL_GetDialogItemTextIntByID(window, viewID, &value);
  if (err != noErr) return err;
  return GL_SetDialogItemTextIntByID(window, viewID, value);
}

OSStatus GL_GetDialogItemAllTextSelectedByID(WindowRef window, HIViewID viewID, Boolean *allSelected) {
  if (allSelected == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  ControlEditTextSelectionRec selection{};
  // The selection must be read before the text copy; both reads must succeed before *allSelected
  // is written.
  err = GetControlData(view, kControlEntireControl, kControlEditTextSelectionTag, sizeof selection, &selection,
                       nullptr);
  if (err != noErr) return err;
  CFStringRef text = nullptr;
  err = GL_CopyControlText(view, &text);
  if (err != noErr) return err;
  *allSelected = selection.selEnd - selection.selStart == CFStringGetLength(text);
  CFRelease(text);
  return noErr;
}

OSStatus GL_SetDialogItemAllTextSelectedByID(WindowRef window, HIViewID viewID) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  CFStringRef text = nullptr;
  err = GL_CopyControlText(view, &text);
  if (err != noErr) return err;
  // The selection record holds 16-bit positions, so the end is capped at 32767; a longer text gets
  // a selection over its first 32767 characters only.
  ControlEditTextSelectionRec selection{0, static_cast<SInt16>(std::min<CFIndex>(CFStringGetLength(text), 32767))};
  CFRelease(text);
  return SetControlData(view, kControlEntireControl, kControlEditTextSelectionTag, sizeof selection, &selection);
}

OSStatus GL_SetDialogItemTextPreservingAllSelectedByID(WindowRef window, HIViewID viewID, CFStringRef text) {
  Boolean allSelected = false;
  // The selection state must be read before the text changes, since afterwards the old selection
  // no longer matches the new length.
  OSStatus err = GL_GetDialogItemAllTextSelectedByID(window, viewID, &allSelected);
  if (err != noErr) return err;
  err = GL_SetDialogItemTextByID(window, viewID, text);
  // The whole text is selected again only when it was all selected before; a partial selection or
  // a cursor is left as the text replacement leaves it.
  if (err != noErr || !allSelected) return err;
  return GL_SetDialogItemAllTextSelectedByID(window, viewID);
}

OSStatus GL_SetDialogItemTitleByID(WindowRef window, HIViewID viewID, CFStringRef title) {
  return WithView(window, viewID, [&](HIViewRef view) { return SetControlTitleWithCFString(view, title); });
}

OSStatus GL_CopyDialogItemTitleByID(WindowRef window, HIViewID viewID, CFStringRef *title) {
  return WithView(window, viewID, [&](HIViewRef view) { return CopyControlTitleAsCFString(view, title); });
}

// ---- State, drawing ----

OSStatus GL_ActivateDialogItemByID(WindowRef window, HIViewID viewID, Boolean activate) {
  // Any nonzero Boolean means activate; the same normalisation is used for show and needs-display
  // below.
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewSetActivated(view, activate != 0); });
}

OSStatus GL_IsDialogItemActiveByID(WindowRef window, HIViewID viewID, Boolean *active) {
  if (active == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *active = HIViewIsActive(view, nullptr);
    return noErr;
  });
}

OSStatus GL_ShowDialogItemByID(WindowRef window, HIViewID viewID, Boolean show) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewSetVisible(view, show != 0); });
}

OSStatus GL_IsDialogItemVisibleByID(WindowRef window, HIViewID viewID, Boolean *visible) {
  if (visible == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *visible = HIViewIsVisible(view);
    return noErr;
  });
}

OSStatus GL_SetNeedsDisplayByID(WindowRef window, HIViewID viewID, Boolean needsDisplay) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewSetNeedsDisplay(view, needsDisplay != 0); });
}

OSStatus GL_RenderDialogItemByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewRender(view); });
}

// Draws the control at once, unlike the needs-display setter, which only marks it for the next
// update.
OSStatus GL_Draw1ControlByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) {
    Draw1Control(view);
    return noErr;
  });
}

// ---- Special controls ----

OSStatus GL_ImageViewSetImageByID(WindowRef window, HIViewID viewID, CGImageRef image) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIImageViewSetImage(view, image); });
}

// Both picture setters wrap the handle in a zeroed content record of picture type and differ only
// in which control call applies it.
OSStatus GL_SetPictureInImageWell(WindowRef window, HIViewID viewID, PicHandle picture) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  ControlButtonContentInfo info{};
  info.contentType = kControlContentPictHandle;
  info.u.picture = picture;
  return SetImageWellContentInfo(view, &info);
}

OSStatus GL_SetBevelButtonPictureHandleByID(WindowRef window, HIViewID viewID, PicHandle picture) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  ControlButtonContentInfo info{};
  info.contentType = kControlContentPictHandle;
  info.u.picture = picture;
  return SetBevelButtonContentInfo(view, &info);
}

OSStatus GL_SetPopupMenuByID(WindowRef window, HIViewID viewID, MenuRef menu) {
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControlPopupMenuHandle(view, menu);
    return noErr;
  });
}

// The menu is fetched only as a check that the item has a popup menu; the selected index itself is
// the control's value, narrowed to 16 bits.
OSStatus GL_GetSelectedPopupMenuItemByID(WindowRef window, HIViewID viewID, SInt16 *item) {
  if (item == nullptr) return paramErr;
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, viewID, &menu);
  if (err != noErr) return err;
  return GL_GetDialogItemValueS_ByID(window, viewID, item);
}

OSStatus GL_CopySelectedPopupTextByID(WindowRef window, HIViewID viewID, CFStringRef *text) {
  if (text == nullptr) return paramErr;
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, viewID, &menu);
  if (err != noErr) return err;
  SInt32 value = 0;
  err = GL_GetDialogItemValueByID(window, viewID, &value);
  if (err != noErr) return err;
  // Menu items are numbered from 1 and the index type is 16-bit, so a value of 0 (no selection) or
  // above 65535 is reported as item not found instead of being passed on.
  if (value < 1 || value > 0xFFFF) return menuItemNotFoundErr;
  return CopyMenuItemTextAsCFString(menu, static_cast<MenuItemIndex>(value), text);
}

OSStatus GL_GetSelectedPopupTextValueByID(WindowRef window, HIViewID viewID, long *value) {
  if (value == nullptr) return paramErr;
  CFStringRef text = nullptr;
  OSStatus err = GL_CopySelectedPopupTextByID(window, viewID, &text);
  if (err != noErr) return err;
  *value = CFStringGetIntValue(text);
  CFRelease(text);
  return noErr;
}

OSStatus GL_GetSelectedPopupTextValueFloatByID(WindowRef window, HIViewID viewID, float *value) {
  if (value == nullptr) return paramErr;
  CFStringRef text = nullptr;
  OSStatus err = GL_CopySelectedPopupTextByID(window, viewID, &text);
  if (err != noErr) return err;
  *value = static_cast<float>(CFStringGetDoubleValue(text));
  CFRelease(text);
  return noErr;
}

OSStatus GL_SetSelectedPopupTextByID(WindowRef window, HIViewID viewID, CFStringRef itemText) {
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, viewID, &menu);
  if (err != noErr) return err;
  MenuItemIndex item = 0;
  Boolean found = false;
  // Looks the text up among the menu's items; item and found are only used if the search call
  // succeeded.
  err = GL_IsNameInMenuList(menu, itemText, &item, &found);
  if (err != noErr) return err;
  // An unknown text selects the first item rather than leaving the previous selection.
  return GL_SetDialogItemValueByID(window, viewID, found ? item : 1);
}

OSStatus GL_SetSelectedPopupTextValueByID(WindowRef window, HIViewID viewID, long value) {
  // The number is formatted as text, e.g. 72 becomes "72", and then matched against the menu item
  // texts, so the menu must spell its entries in that plain form.
  ScopedCF text{CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value)};
  if (text.get() == nullptr) return memFullErr;
  return GL_SetSelectedPopupTextByID(window, viewID, text.get());
}

OSStatus GL_SetChasingArrowsAnimatingByID(WindowRef window, HIViewID viewID, Boolean animating) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // The flag is normalised to 0 or 1 before being stored as the control data.
  Boolean flag = animating != 0;
  return SetControlData(view, kControlEntireControl, kControlChasingArrowsAnimatingTag, sizeof flag, &flag);
}

OSStatus GL_ActivateChasingArrowsByID(WindowRef window, HIViewID viewID, Boolean animating) {
  OSStatus err = GL_SetChasingArrowsAnimatingByID(window, viewID, animating);
  if (err != noErr) return err;
  return GL_SetNeedsDisplayByID(window, viewID, true);
}

OSStatus GL_SetProgressIndicatorState(HIViewRef view, Boolean isDeterminate) {
  if (view == nullptr) return paramErr;
  // The control stores whether it is indeterminate, the opposite of the argument, so determinate
  // true is written as indeterminate false.
  Boolean indeterminate = !isDeterminate;
  return SetControlData(view, kControlEntireControl, kControlProgressBarIndeterminateTag, sizeof indeterminate,
                        &indeterminate);
}

OSStatus GL_SetProgressIndicatorStateByID(WindowRef window, HIViewID viewID, Boolean isDeterminate) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_SetProgressIndicatorState(view, isDeterminate); });
}

OSStatus GL_GetProgressIndicatorState(HIViewRef view, Boolean *isDeterminate) {
  if (view == nullptr || isDeterminate == nullptr) return paramErr;
  Boolean indeterminate = false;
  OSStatus err = GetControlData(view, kControlEntireControl, kControlProgressBarIndeterminateTag,
                                sizeof indeterminate, &indeterminate, nullptr);
  // The stored flag is inverted back into determinate form, and only after a successful read.
  if (err == noErr) *isDeterminate = !indeterminate;
  return err;
}

OSStatus GL_GetProgressIndicatorStateByID(WindowRef window, HIViewID viewID, Boolean *isDeterminate) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_GetProgressIndicatorState(view, isDeterminate); });
}

// ---- Groups of consecutive items ----

OSStatus GL_SetPointValuesInDialog(WindowRef window, OSType signature, SInt16 firstItem, Point point) {
  // A point occupies two consecutive text items: h in firstItem and v in firstItem + 1. The second
  // is written only if the first succeeded.
  OSStatus err = GL_SetDialogItemTextIntByID(window, HIViewID{signature, firstItem}, point.h);
  if (err != noErr) return err;
  return GL_SetDialogItemTextIntByID(window, HIViewID{signature, firstItem + 1}, point.v);
}

OSStatus GL_GetPointValuesFromDialog(WindowRef window, OSType signature, SInt16 firstItem, Point *point) {
  if (point == nullptr) return paramErr;
  SInt16 h = 0, v = 0;
  OSStatus err = GL_GetDialogItemTextSInt16ByID(window, HIViewID{signature, firstItem}, &h);
  // Both items are parsed before *point is written, so a failure on either leaves the caller's
  // point unchanged.
  if (err == noErr) err = GL_GetDialogItemTextSInt16ByID(window, HIViewID{signature, firstItem + 1}, &v);
  if (err != noErr) return err;
  point->h = h;
  point->v = v;
  return noErr;
}

OSStatus GL_SetRectValuesInDialog(WindowRef window, OSType signature, SInt16 firstItem, const Rect *rect) {
  if (rect == nullptr) return paramErr;
  // A rectangle takes four consecutive items in the order top, left, bottom, right starting at
  // firstItem; writing stops at the first failure, leaving earlier items already changed.
  const SInt16 values[4] = {rect->top, rect->left, rect->bottom, rect->right};
  for (int i = 0; i < 4; ++i) {
    OSStatus err = GL_SetDialogItemTextIntByID(window, HIViewID{signature, firstItem + i}, values[i]);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus GL_GetRectValuesFromDialog(WindowRef window, OSType signature, SInt16 firstItem, Rect *rect) {
  if (rect == nullptr) return paramErr;
  SInt16 values[4] = {};
  for (int i = 0; i < 4; ++i) {
    OSStatus err = GL_GetDialogItemTextSInt16ByID(window, HIViewID{signature, firstItem + i}, &values[i]);
    if (err != noErr) return err;
  }
  *rect = Rect{values[0], values[1], values[2], values[3]};
  return noErr;
}

OSStatus GL_SetRectValuesInDialogPreservingAllSelected(WindowRef window, OSType signature, SInt16 firstItem,
                                                       const Rect *rect) {
  // A null rectangle does nothing and reports success. Errors from the reads and writes below are
  // not passed on; the result is always noErr.
  if (rect == nullptr) return noErr;
  Boolean allSelected[4] = {};
  // Each item's all-selected state is recorded before the texts change, because replacing a text
  // changes its selection.
  for (int i = 0; i < 4; ++i)
    GL_GetDialogItemAllTextSelectedByID(window, HIViewID{signature, firstItem + i}, &allSelected[i]);
  GL_SetRectValuesInDialog(window, signature, firstItem, rect);
  for (int i = 0; i < 4; ++i)
    if (allSelected[i]) GL_SetDialogItemAllTextSelectedByID(window, HIViewID{signature, firstItem + i});
  return noErr;
}

OSStatus GL_ActivateAssEmbeddersByID(WindowRef window, HIViewID viewID, SInt32 numItems, SInt32 itemHit) {
  for (SInt32 i = 0; i < numItems; ++i) {
    // The panes start numItems after viewID.id and itemHit counts from 0: with id 10, numItems 3
    // and itemHit 1, items 13, 14 and 15 are set, and only 14 is activated. An itemHit outside
    // 0..numItems - 1 deactivates them all.
    OSStatus err = GL_ActivateDialogItemByID(window, HIViewID{viewID.signature, viewID.id + numItems + i}, i == itemHit);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus GL_ActivateAssEmbedderByID(WindowRef window, HIViewID viewID) {
  Boolean on = false;
  OSStatus err = GL_GetDialogItemValueB_ByID(window, viewID, &on);
  if (err != noErr) return err;
  // The item's value, read through its low byte, switches the item at id + 1 active or inactive,
  // so a checked box enables its companion.
  return GL_ActivateDialogItemByID(window, HIViewID{viewID.signature, viewID.id + 1}, on != 0);
}

OSStatus GL_ShowAssEmbeddersByID(WindowRef window, HIViewID viewID, SInt32 numPanes) {
  SInt32 value = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, viewID, &value);
  if (err != noErr) return err;
  // Panes sit at id + 1 through id + numPanes and the item's value picks the one shown: with value
  // 2 and three panes, id + 2 is shown and id + 1 and id + 3 are hidden. A value of 0 hides every
  // pane.
  for (SInt32 k = 1; k <= numPanes; ++k) {
    err = GL_ShowDialogItemByID(window, HIViewID{viewID.signature, viewID.id + k}, k == value);
    if (err != noErr) return err;
  }
  return noErr;
}

// ---- Geometry ----

OSStatus GL_GetDialogItemBoundsByID(WindowRef window, HIViewID viewID, Rect *bounds) {
  if (bounds == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    GetControlBounds(view, bounds);
    return noErr;
  });
}

OSStatus GL_SetDialogItemBoundsByID(WindowRef window, HIViewID viewID, const Rect *bounds) {
  if (bounds == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControlBounds(view, bounds);
    return noErr;
  });
}

OSStatus GL_HIViewGetFrameByID(WindowRef window, HIViewID viewID, HIRect *frame) {
  if (frame == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewGetFrame(view, frame); });
}

OSStatus GL_HIViewSetFrameByID(WindowRef window, HIViewID viewID, const HIRect *frame) {
  if (frame == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewSetFrame(view, frame); });
}

OSStatus GL_HIViewMoveByID(WindowRef window, HIViewID viewID, float dx, float dy) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewMoveBy(view, dx, dy); });
}

// Reports the view's bounds in its own coordinates, not its frame in the superview.
OSStatus GL_HIViewGetSizeByID(WindowRef window, HIViewID viewID, HIRect *rect) {
  if (rect == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewGetBounds(view, rect); });
}

OSStatus GL_GetDialogItemQDSizeByID(WindowRef window, HIViewID viewID, SInt32 *height, SInt32 *width) {
  if (height == nullptr || width == nullptr) return paramErr;
  HIRect bounds{};
  OSStatus err = GL_HIViewGetSizeByID(window, viewID, &bounds);
  if (err != noErr) return err;
  Rect rect{};
  // The bounds are converted to a QuickDraw rectangle and its bottom and right are returned as
  // height and width, which equal the size when the bounds start at 0,0.
  GL_HIRectToRect(&bounds, &rect);
  *height = rect.bottom;
  *width = rect.right;
  return noErr;
}

// ---- Combo boxes ----

namespace {
// Writes the first list item that `matches` into the combo box's text, else `fallback` (taken).
template <class Match>
OSStatus SetComboText(WindowRef window, HIViewID viewID, Match matches, CFStringRef fallback) {
  // The fallback is held before the lookup so it is released even when the lookup or an item copy
  // fails.
  ScopedCF held{fallback};
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // Items are scanned in list order; the first match wins even when later entries also match.
  const ItemCount count = HIComboBoxGetItemCount(view);
  for (ItemCount i = 0; i < count; ++i) {
    CFStringRef item = nullptr;
    err = HIComboBoxCopyTextItemAtIndex(view, CFIndex(i), &item);
    if (err != noErr) return err;
    // Each copied entry is released at the end of its iteration, including when it was just
    // written into the text.
    ScopedCF itemHeld{item};
    // The list entry's own text is written rather than the caller's, so the displayed spelling
    // follows the list, e.g. "5.00" instead of "5".
    if (matches(item)) return GL_SetControlText(view, item);
  }
  // A null fallback means its creation failed; this only matters when no list entry matched.
  if (fallback == nullptr) return memFullErr;
  return GL_SetControlText(view, fallback);
}
}  // namespace

OSStatus GL_SetIntValueInComboBoxByID(WindowRef window, HIViewID viewID, SInt32 value) {
  return SetComboText(
      window, viewID, [value](CFStringRef item) { return CFStringGetIntValue(item) == value; },
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value));
}

OSStatus GL_SetFloatValueInComboBoxByID(WindowRef window, HIViewID viewID, float value) {
  return SetComboText(
      window, viewID,
      [value](CFStringRef item) {
        const float itemValue = static_cast<float>(CFStringGetDoubleValue(item));
        // Entries within 0.0001 of the value count as equal, so 2.5 matches an entry "2.50"
        // despite float rounding.
        return std::fabs(itemValue - value) < 0.0001f;
      },
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f"), static_cast<double>(value)));
}

OSStatus GL_SetTextInComboBoxByID(WindowRef window, HIViewID viewID, CFStringRef text) {
  if (text == nullptr) return paramErr;
  return SetComboText(
      window, viewID,
      [text](CFStringRef item) { return CFStringCompare(item, text, kCFCompareCaseInsensitive) == kCFCompareEqualTo; },
      static_cast<CFStringRef>(CFRetain(text)));
}

Boolean GL_IsComboBox(HIObjectRef object) {
  // The copied class ID is held and released on return; a null ID counts as not a combo box.
  ScopedCF classID{HIObjectCopyClassID(object)};
  return classID.get() != nullptr &&
         CFStringCompare(classID.get(), CFSTR("com.apple.HIComboBox"), 0) == kCFCompareEqualTo;
}

OSStatus GL_IsComboBoxByID(WindowRef window, HIViewID viewID, Boolean *isComboBox) {
  if (isComboBox == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *isComboBox = GL_IsComboBox(view);
    return noErr;
  });
}

OSStatus GL_GetEditTextControlSelection(WindowRef *selWindow, ControlRef *selControl,
                                        ControlEditTextSelectionRec *selection) {
  if (selection == nullptr) return paramErr;
  *selection = ControlEditTextSelectionRec{0, 0};
  WindowRef window = GetUserFocusWindow();
  ControlRef control = nullptr;
  OSStatus err = noErr;
  if (window != nullptr) err = GetKeyboardFocus(window, &control);
  // Window and control are reported even when the focused control is not an edit text, so callers
  // can tell which control has the focus.
  if (selWindow != nullptr) *selWindow = window;
  if (selControl != nullptr) *selControl = control;
  if (err != noErr || control == nullptr) return err;
  ControlKind kind{};
  // A control whose kind cannot be read, or that is neither an edit text nor a text view, gives
  // noErr with the empty selection instead of an error.
  if (GetControlKind(control, &kind) != noErr) return noErr;
  if (kind.kind != kControlKindEditText && kind.kind != kControlKindHITextView) return noErr;
  return GetControlData(control, kControlEntireControl, kControlEditTextSelectionTag, sizeof *selection, selection,
                        nullptr);
}

// ---- More state, focus and fonts ----

OSStatus GL_DisposeDialogItemByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) {
    // The view is disposed of here, so the ID no longer finds it afterwards.
    DisposeControl(view);
    return noErr;
  });
}

OSStatus GL_SetDialogItemActionByID(WindowRef window, HIViewID viewID, ControlActionUPP actionProc) {
  return WithView(window, viewID, [&](HIViewRef view) {
    SetControlAction(view, actionProc);
    return noErr;
  });
}

OSStatus GL_SetWindowDefaultButtonByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return SetWindowDefaultButton(window, view); });
}

OSStatus GL_SetWindowCancelButtonByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return SetWindowCancelButton(window, view); });
}

OSStatus GL_SetKeyboardFocusByID(WindowRef window, HIViewID viewID) {
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // The focus is cleared first so the next-part request starts from no focused part and lands on
  // the view's first focusable part, rather than moving past a part that already had the focus.
  err = SetKeyboardFocus(window, view, kControlFocusNoPart);
  if (err != noErr) return err;
  return SetKeyboardFocus(window, view, kControlFocusNextPart);
}

OSStatus GL_ClearKeyboardFocusByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return SetKeyboardFocus(window, view, kControlFocusNoPart); });
}

OSStatus GL_GetKeyboardFocusByID(WindowRef window, HIViewID *viewID) {
  if (viewID == nullptr) return paramErr;
  ControlRef control = nullptr;
  OSStatus err = GetKeyboardFocus(window, &control);
  if (err != noErr) return err;
  // When no control has the focus, control stays null and the ID read's failure is returned.
  return GetControlID(control, viewID);
}

OSStatus GL_SetDialogItemFontJustificationByID(WindowRef window, HIViewID viewID, SInt16 just) {
  ControlFontStyleRec style{};
  // Only the justification flag is set, so the font, size and style fields of the zeroed record
  // are not applied.
  style.flags = kControlUseJustMask;
  style.just = just;
  return GL_SetDialogItemFontStyleByID(window, viewID, &style);
}

OSStatus GL_GetControlFontStyle(HIViewRef view, ControlFontStyleRec *style) {
  if (style == nullptr) return paramErr;
  ControlFontStyleRec got{};
  OSStatus err = GetControlData(view, kControlEntireControl, kControlFontStyleTag, sizeof got, &got, nullptr);
  // The style is copied out only when the read succeeded, so a failed read leaves the caller's
  // record unchanged.
  if (err == noErr) *style = got;
  return err;
}

OSStatus GL_SetControlFontStyle(HIViewRef view, const ControlFontStyleRec *style) {
  if (style == nullptr) return paramErr;
  return SetControlData(view, kControlEntireControl, kControlFontStyleTag, sizeof *style, style);
}

OSStatus GL_GetDialogItemFontStyleByID(WindowRef window, HIViewID viewID, ControlFontStyleRec *style) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_GetControlFontStyle(view, style); });
}

OSStatus GL_SetDialogItemFontStyleByID(WindowRef window, HIViewID viewID, const ControlFontStyleRec *style) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_SetControlFontStyle(view, style); });
}

OSStatus GL_ImageViewSetAlphaByID(WindowRef window, HIViewID viewID, float alpha) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIImageViewSetAlpha(view, alpha); });
}

OSStatus GL_SetBevelButtonTextPlacementByID(WindowRef window, HIViewID viewID, SInt16 where) {
  return WithView(window, viewID, [&](HIViewRef view) { return SetBevelButtonTextPlacement(view, where); });
}

// Sets the control's size variant, e.g. kControlSizeSmall, as a 16-bit control data value.
OSStatus GL_SetControlSpecialSize(HIViewRef view, SInt16 size) {
  return SetControlData(view, kControlEntireControl, kControlSizeTag, sizeof size, &size);
}

OSStatus GL_SetControlSpecialSizeByID(WindowRef window, HIViewID viewID, SInt16 size) {
  return WithView(window, viewID, [&](HIViewRef view) { return GL_SetControlSpecialSize(view, size); });
}

// ---- Clocks ----

OSStatus GL_GetClockDataByID(WindowRef window, HIViewID viewID, LongDateRec *clockData) {
  if (clockData == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  LongDateRec got{};
  err = GetControlData(view, kControlEntireControl, kControlClockLongDateTag, sizeof got, &got, nullptr);
  if (err == noErr) *clockData = got;
  return err;
}

OSStatus GL_GetClockTimeByID(WindowRef window, HIViewID viewID, LongDateRec *clockTime, UInt32 *seconds) {
  UInt32 nowSeconds = 0;
  // The current time is expanded into date fields so today's date, or tomorrow's, can be grafted
  // onto the clock's time.
  GetDateTime(&nowSeconds);
  LongDateTime day = nowSeconds;
  LongDateRec now{};
  LongSecondsToDate(&day, &now);
  LongDateRec clock{};
  OSStatus err = GL_GetClockDataByID(window, viewID, &clock);
  if (err != noErr) return err;
  // The clock's hour and minute are compared with now: a time later today keeps today's date, and
  // anything else, the current minute included, moves to tomorrow. At 23:30 a clock showing 07:15
  // gets tomorrow's date, while 23:45 keeps today's.
  const bool later = clock.ld.hour > now.ld.hour || (clock.ld.hour == now.ld.hour && clock.ld.minute > now.ld.minute);
  if (!later) {
    day += 86400;
    LongSecondsToDate(&day, &now);
  }
  // Only hour and minute come from the clock; every date field and the am/pm flag come from the
  // chosen day, and seconds are set to 0.
  clock.ld.era = now.ld.era;
  clock.ld.year = now.ld.year;
  clock.ld.month = now.ld.month;
  clock.ld.day = now.ld.day;
  clock.ld.dayOfWeek = now.ld.dayOfWeek;
  clock.ld.dayOfYear = now.ld.dayOfYear;
  clock.ld.weekOfYear = now.ld.weekOfYear;
  clock.ld.pm = now.ld.pm;
  clock.ld.second = 0;
  if (clockTime != nullptr) *clockTime = clock;
  if (seconds != nullptr) {
    LongDateTime at = 0;
    LongDateToSeconds(&clock, &at);
    *seconds = static_cast<UInt32>(at);
  }
  return noErr;
}

// ---- Little arrows ----

OSStatus GL_GetLA_Increment(ControlHandle control, SInt32 *increment) {
  if (increment == nullptr) return paramErr;
  SInt32 got = 0;
  OSStatus err =
      GetControlData(control, kControlEntireControl, kControlLittleArrowsIncrementValueTag, sizeof got, &got, nullptr);
  // The increment is written only when read, so a caller's preset default survives a failed read.
  if (err == noErr) *increment = got;
  return err;
}

OSStatus GL_SetLA_AssTextItemByID(WindowRef window, HIViewID viewID, SInt16 assTextItem) {
  // The companion text item number is stored as a property whose creator is the item's signature
  // and whose tag is 'LAAT'; GL_LA_ProcTemplate reads it back to update that text.
  return WithView(window, viewID, [&](HIViewRef view) { return SetControlProperty(view, viewID.signature, 'LAAT', sizeof assTextItem, &assTextItem); });
}

void GL_LA_ProcTemplate(ControlHandle control, SInt16 part) {
  // Range and value are narrowed to 16 bits before the arithmetic.
  const SInt16 maximum = static_cast<SInt16>(GetControl32BitMaximum(control));
  const SInt16 minimum = static_cast<SInt16>(GetControl32BitMinimum(control));
  SInt32 increment = 1;  // the arrows' own step when none was given
  // On a failed read the increment stays at 1.
  GL_GetLA_Increment(control, &increment);
  SInt32 value = -1;
  if (part == kControlUpButtonPart) {
    value = static_cast<SInt16>(GetControl32BitValue(control));
    if (value < maximum) {
      // A step is capped at the limit: max 10, value 9 and increment 5 give min(14, 10) = 10. A
      // press at the limit changes nothing and plays the alert sound instead.
      value = std::min<SInt32>(value + increment, maximum);
      SetControl32BitValue(control, value);
    } else {
      AlertSoundPlay();
    }
  } else if (part == kControlDownButtonPart) {
    value = static_cast<SInt16>(GetControl32BitValue(control));
    if (value > minimum) {
      value = std::max<SInt32>(value - increment, minimum);
      SetControl32BitValue(control, value);
    } else {
      AlertSoundPlay();
    }
  }
  HIViewID id{};
  // Without an ID or a stored companion item the text update is skipped; the value change above
  // stands.
  if (GetControlID(control, &id) != noErr) return;
  SInt16 textItem = 0;
  if (GetControlProperty(control, id.signature, 'LAAT', sizeof textItem, nullptr, &textItem) != noErr) return;
  // A stored item number of 0 means no companion text item.
  if (textItem == 0) return;
  // The companion text lives in the same window and under the same signature as the arrows.
  GL_SetDialogItemTextIntByID(GetControlOwner(control), HIViewID{id.signature, textItem}, value);
}

// ---- Hierarchy ----

OSStatus GL_HIViewIsEmbedderByID(WindowRef window, HIViewID viewID, Boolean *isEmbedder) {
  if (isEmbedder == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  HIViewFeatures features = 0;
  err = HIViewGetFeatures(view, &features);
  // Only the allows-subviews feature bit is tested; *isEmbedder is written only when the features
  // were read.
  if (err == noErr) *isEmbedder = (features & kHIViewFeatureAllowsSubviews) != 0;
  return err;
}

OSStatus GL_HIViewCountSubviewsByID(WindowRef window, HIViewID viewID, CFIndex *count) {
  if (count == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef view) {
    *count = HIViewCountSubviews(view);
    return noErr;
  });
}

OSStatus GL_GetSuperViewByID(WindowRef window, HIViewID viewID, HIViewID *superViewID) {
  if (superViewID == nullptr) return paramErr;
  // Reports the ID of the view's direct superview, which may be a plain container with a zero ID.
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewGetID(HIViewGetSuperview(view), superViewID); });
}

OSStatus GL_GetSubViewByID(WindowRef window, HIViewID viewID, CFIndex index, HIViewRef *subView) {
  if (subView == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // Subviews are numbered from 1 and the index is passed as 16 bits, so 0 or anything above 65535
  // is reported as an unknown control.
  if (index < 1 || index > 0xFFFF) return errUnknownControl;
  ControlRef sub = nullptr;
  err = GetIndexedSubControl(view, static_cast<UInt16>(index), &sub);
  if (err == noErr) *subView = sub;
  return err;
}

OSStatus GL_ActivateSubViewByID(WindowRef window, HIViewID viewID, CFIndex index, Boolean activate) {
  HIViewRef sub = nullptr;
  OSStatus err = GL_GetSubViewByID(window, viewID, index, &sub);
  if (err != noErr) return err;
  return HIViewSetActivated(sub, activate != 0);
}

OSStatus GL_FindSubviewByClassID(WindowRef window, HIViewID parentViewID, CFStringRef classID, SInt32 index,
                                 HIViewID *subViewID) {
  if (subViewID == nullptr || classID == nullptr) return paramErr;
  *subViewID = HIViewID{0, 0};
  HIViewRef parent = nullptr;
  OSStatus err = Find(window, parentViewID, &parent);
  if (err != noErr) return err;
  const CFIndex count = HIViewCountSubviews(parent);
  SInt32 found = 0;
  // Walks direct subviews in order, at most 65535 of them; index counts only subviews of the
  // wanted class and starts at 1, so index 2 picks the second match even if other classes lie
  // between.
  for (CFIndex i = 1; i <= count && i <= 0xFFFF; ++i) {
    ControlRef sub = nullptr;
    err = GetIndexedSubControl(parent, static_cast<UInt16>(i), &sub);
    if (err != noErr) return err;
    ScopedCF subClass{HIObjectCopyClassID(sub)};
    // Subviews whose class cannot be read are skipped.
    if (subClass.get() == nullptr || CFStringCompare(subClass.get(), classID, 0) != kCFCompareEqualTo) continue;
    if (++found == index) return GetControlID(sub, subViewID);
  }
  return noErr;
}

OSStatus GL_HIViewAddSubviewByID(WindowRef window, HIViewID viewID, HIViewID subViewID) {
  HIViewRef parent = nullptr, sub = nullptr;
  OSStatus err = Find(window, viewID, &parent);
  // The subview is only looked up once the parent was found; both must be in the same window.
  if (err == noErr) err = Find(window, subViewID, &sub);
  if (err != noErr) return err;
  return HIViewAddSubview(parent, sub);
}

OSStatus GL_HIViewAddSubviewToContentView(WindowRef window, HIViewRef view) {
  HIViewRef content = nullptr;
  OSStatus err = GL_HIGetWindowContentView(window, &content);
  if (err != noErr) return err;
  return HIViewAddSubview(content, view);
}

OSStatus GL_HIViewAddSubviewFromOtherWindowByID(WindowRef window, HIViewID viewID, WindowRef otherWindow,
                                                HIViewID subViewID) {
  HIViewRef parent = nullptr, sub = nullptr;
  OSStatus err = Find(window, viewID, &parent);
  // The subview is found in the other window and added under the parent, which moves it into this
  // window's tree.
  if (err == noErr) err = Find(otherWindow, subViewID, &sub);
  if (err != noErr) return err;
  return HIViewAddSubview(parent, sub);
}

OSStatus GL_HIViewRemoveFromSuperviewByID(WindowRef window, HIViewID viewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewRemoveFromSuperview(view); });
}

OSStatus GL_HIViewSetZOrderByID(WindowRef window, HIViewID viewID, HIViewZOrderOp op, HIViewID refViewID) {
  HIViewRef view = nullptr, other = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  // A reference ID of 0 passes no reference view, so the order change is relative to all siblings.
  if (refViewID.id != 0) {
    err = Find(window, refViewID, &other);
    if (err != noErr) return err;
  }
  return HIViewSetZOrder(view, op, other);
}

OSStatus GL_HIViewChangeFeaturesByID(WindowRef window, HIViewID viewID, UInt64 setFeatures, UInt64 clearFeatures) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewChangeFeatures(view, setFeatures, clearFeatures); });
}

OSStatus GL_ChangeHIViewID_ByID(WindowRef window, HIViewID viewID, HIViewID newViewID) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewSetID(view, newViewID); });
}

OSStatus GL_HIGetWindowContentView(WindowRef window, HIViewRef *contentView) {
  if (contentView == nullptr) return paramErr;
  // The window's root view is what this returns as the content view; a missing root gives
  // errUnknownControl.
  HIViewRef root = HIViewGetRoot(window);
  if (root == nullptr) return errUnknownControl;
  *contentView = root;
  return noErr;
}

OSStatus GL_GetHIViewBoundsInWindowContentByID(WindowRef window, HIViewID viewID, HIRect *rect) {
  if (rect == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  HIRect bounds{};
  err = HIViewGetBounds(view, &bounds);
  // The bounds are converted from the view's coordinates into those of the window's root view.
  if (err == noErr) err = HIViewConvertRect(&bounds, view, HIViewGetRoot(window));
  if (err == noErr) *rect = bounds;
  return err;
}

OSStatus GL_GetHIViewBoundsInWindowByID(WindowRef window, HIViewID viewID, HIRect *rect) {
  if (rect == nullptr) return paramErr;
  HIViewRef view = nullptr;
  OSStatus err = Find(window, viewID, &view);
  if (err != noErr) return err;
  HIRect bounds{};
  err = HIViewGetBounds(view, &bounds);
  // The destination view is null here, so the conversion goes to the coordinate space the view
  // system uses for a null view.
  if (err == noErr) err = HIViewConvertRect(&bounds, view, nullptr);
  if (err == noErr) *rect = bounds;
  return err;
}

OSStatus GL_SetCompoundControlSpecialSize(HIViewRef view, SInt16 size) {
  UInt16 count = 0;
  OSStatus err = CountSubControls(view, &count);
  if (err != noErr) return err;
  // Only direct subcontrols, numbered from 1, get the size; deeper ones are not visited. The first
  // failure stops the loop, leaving earlier subcontrols already changed.
  for (UInt16 i = 1; i <= count; ++i) {
    ControlRef sub = nullptr;
    err = GetIndexedSubControl(view, i, &sub);
    if (err == noErr) err = GL_SetControlSpecialSize(sub, size);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus GL_ActivateControlAndChildren(HIViewRef control, Boolean activate) {
  // The control itself is switched first, then each subcontrol: one with children of its own is
  // handled by recursion, and a leaf is switched directly.
  OSStatus err = activate ? ActivateControl(control) : DeactivateControl(control);
  if (err != noErr) return err;
  UInt16 count = 0;
  err = CountSubControls(control, &count);
  if (err != noErr) return err;
  for (UInt16 i = 1; i <= count; ++i) {
    ControlRef sub = nullptr;
    err = GetIndexedSubControl(control, i, &sub);
    if (err != noErr) return err;
    UInt16 subCount = 0;
    if (CountSubControls(sub, &subCount) != noErr) subCount = 0;  // a failing count counts as none
    err = subCount > 0 ? GL_ActivateControlAndChildren(sub, activate)
                       : (activate ? ActivateControl(sub) : DeactivateControl(sub));
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus GL_HICreateEmbedderPane(WindowRef window, HIRect bounds, HIViewRef *pane) {
  if (pane == nullptr) return paramErr;
  *pane = nullptr;
  HIViewRef view = nullptr;
  // The embedder view is created first; each later step returns at its first failure, and *pane
  // stays null unless every step succeeded.
  OSStatus err = PL_NewEmbedderView(window, &view);
  if (err != noErr) return err;
  HIViewRef content = nullptr;
  if ((err = GL_HIGetWindowContentView(window, &content)) != noErr) return err;
  // The pane goes into the content view before its frame is set, so the frame is taken in the
  // coordinates of that parent.
  if ((err = HIViewAddSubview(content, view)) != noErr) return err;
  if ((err = HIViewSetFrame(view, &bounds)) != noErr) return err;
  if ((err = HIViewSetVisible(view, true)) != noErr) return err;
  *pane = view;
  return noErr;
}

OSStatus GL_EmbedSubgroupArray(WindowRef window, OSType signature, HIViewID parentViewID, SInt32 numItems,
                               const SInt32 items[], SInt32 userPaneID) {
  if (items == nullptr || numItems <= 0) return paramErr;
  HIViewRef parent = nullptr;
  OSStatus err = Find(window, parentViewID, &parent);
  if (err != noErr) return err;
  std::vector<HIViewRef> views;
  // The frames' union is built in the parent's coordinates; the first frame starts it, so an empty
  // starting rectangle at 0,0 never enters the union.
  HIRect unionRect = CGRectMake(0, 0, 0, 0);
  for (SInt32 i = 0; i < numItems; ++i) {
    HIViewRef item = nullptr;
    if ((err = HIViewFindByID(parent, HIViewID{signature, items[i]}, &item)) != noErr) return err;
    HIRect frame{};
    if ((err = HIViewGetFrame(item, &frame)) != noErr) return err;
    // Frames in the parent's coordinates, also of items nested deeper.
    if (HIViewGetSuperview(item) != parent) HIViewConvertRect(&frame, HIViewGetSuperview(item), parent);
    if (i == 0) {
      unionRect = frame;
    } else {
      // Each new frame widens the union edge by edge: frames (10, 10, 50x20) and (10, 40, 50x20)
      // give left 10, top 10, right 60, bottom 60, so the union is (10, 10, 50x50).
      const CGFloat left = std::min(unionRect.origin.x, frame.origin.x), top = std::min(unionRect.origin.y, frame.origin.y);
      const CGFloat right = std::max(unionRect.origin.x + unionRect.size.width, frame.origin.x + frame.size.width);
      const CGFloat bottom = std::max(unionRect.origin.y + unionRect.size.height, frame.origin.y + frame.size.height);
      unionRect = CGRectMake(left, top, right - left, bottom - top);
    }
    views.push_back(item);
  }
  const HIViewID paneID{signature, userPaneID};
  // A container of the window's file that holds just these items becomes the pane as it is.
  HIViewRef pane = nullptr;
  // When the window already has a container holding exactly these items, it becomes the pane and
  // nothing is moved.
  if (PL_AdoptEmbedderPane(window, parent, views.data(), ItemCount(views.size()), paneID, &pane) == noErr)
    return noErr;
  // Otherwise a new pane is made at a 1x1 placeholder, placed under the parent, given the pane ID
  // and then sized to the union of the items.
  if ((err = GL_HICreateEmbedderPane(window, CGRectMake(0, 0, 1, 1), &pane)) != noErr) return err;
  if ((err = HIViewAddSubview(parent, pane)) != noErr) return err;
  if ((err = HIViewSetID(pane, paneID)) != noErr) return err;
  if ((err = HIViewSetFrame(pane, &unionRect)) != noErr) return err;
  for (HIViewRef item : views) {
    HIRect frame{};
    // Each item's frame and old superview are read before it is reparented, because adding it to
    // the pane changes both; the frame is then converted from the old superview into the pane so
    // the item keeps its place on screen.
    if ((err = HIViewGetFrame(item, &frame)) != noErr) return err;
    HIViewRef from = HIViewGetSuperview(item);
    if ((err = HIViewAddSubview(pane, item)) != noErr) return err;
    if ((err = HIViewConvertRect(&frame, from, pane)) != noErr) return err;
    if ((err = HIViewSetFrame(item, &frame)) != noErr) return err;
  }
  return noErr;
}

OSStatus GL_EmbedSubgroup(WindowRef window, OSType signature, HIViewID parentViewID, SInt32 firstItem,
                          SInt32 lastItem, SInt32 userPaneID) {
  if (lastItem < firstItem) return paramErr;
  std::vector<SInt32> items;
  // Builds the consecutive ID list, e.g. items 5 to 7 give {5, 6, 7}; the range check above keeps
  // the list from being empty.
  for (SInt32 item = firstItem; item <= lastItem; ++item) items.push_back(item);
  return GL_EmbedSubgroupArray(window, signature, parentViewID, SInt32(items.size()), items.data(), userPaneID);
}

OSStatus GL_GetDialogItemRegionByID(WindowRef window, HIViewID viewID, ControlPartCode part, RgnHandle region) {
  return WithView(window, viewID, [&](HIViewRef view) { return GetControlRegion(view, part, region); });
}

OSStatus GL_GetWindowContentBounds(WindowRef window, HIRect *bounds) {
  if (bounds == nullptr) return paramErr;
  Rect content{};
  OSStatus err = GetWindowBounds(window, kWindowContentRgn, &content);
  if (err != noErr) return err;
  *bounds = CGRectMake(0, 0, content.right - content.left, content.bottom - content.top);
  return noErr;
}

OSStatus GL_HIViewCopyShapeByID(WindowRef window, HIViewID viewID, HIViewPartCode part, HIShapeRef *shape) {
  return WithView(window, viewID, [&](HIViewRef view) { return HIViewCopyShape(view, part, shape); });
}

OSStatus GL_HIViewNewTrackingAreaByID(WindowRef window, HIViewID viewID, HIShapeRef shape, UInt64 areaID,
                                      HIViewTrackingAreaRef *trackingArea) {
  return WithView(window, viewID, [&](HIViewRef view) {
    // An area ID of 0 is replaced by the view's address, so each view gets a distinct nonzero ID
    // when the caller gives none.
    const UInt64 id = areaID != 0 ? areaID : UInt64(SInt64(reinterpret_cast<intptr_t>(view)));
    return HIViewNewTrackingArea(view, shape, id, trackingArea);
  });
}

OSStatus GL_HIViewSimulateClickByID(WindowRef window, HIViewID viewID, HIViewPartCode part, UInt32 modifiers,
                                    HIViewPartCode *partClicked) {
  return WithView(window, viewID,
                  [&](HIViewRef view) { return HIViewSimulateClick(view, part, modifiers, partClicked); });
}

OSStatus GL_HIViewSimulateClickOnRadioButtonByID(WindowRef window, HIViewID viewID, CFIndex button, UInt32 modifiers,
                                                 HIViewPartCode *partClicked) {
  return WithView(window, viewID, [&](HIViewRef group) {
    ControlRef radio = nullptr;
    // Buttons are numbered from 1 among the group's subcontrols; the index is narrowed to 16 bits.
    OSStatus err = GetIndexedSubControl(group, UInt16(button), &radio);
    if (err != noErr) return err;
    return HIViewSimulateClick(radio, 0, modifiers, partClicked);
  });
}

OSStatus GL_HIViewSimulateClickOnActiveRadioButtonByID(WindowRef window, HIViewID viewID, UInt32 modifiers,
                                                       HIViewPartCode *partClicked) {
  SInt32 value = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, viewID, &value);
  if (err != noErr) return err;
  // The group's value is the number of the selected button, so clicking that button again re-sends
  // the current choice.
  return GL_HIViewSimulateClickOnRadioButtonByID(window, viewID, value, modifiers, partClicked);
}

OSStatus GL_ReplaceRadioGroupByCopy(WindowRef window, HIViewID viewID, SInt32 newID) {
  HIViewRef old = nullptr;
  OSStatus err = Find(window, viewID, &old);
  if (err != noErr) return err;
  HIViewRef super = HIViewGetSuperview(old);
  HIRect frame{};
  if ((err = HIViewGetFrame(old, &frame)) != noErr) return err;
  Rect qdFrame{};
  GL_HIRectToRect(&frame, &qdFrame);
  ControlRef group = nullptr;
  // The new group is created with the old group's frame converted to a QuickDraw rectangle.
  if ((err = CreateRadioGroupControl(window, &qdFrame, &group)) != noErr) return err;
  UInt16 count = 0;
  if ((err = CountSubControls(old, &count)) != noErr) return err;
  for (UInt16 i = 1; i <= count; ++i) {
    ControlRef oldButton = nullptr;
    if ((err = GetIndexedSubControl(old, i, &oldButton)) != noErr) return err;
    HIRect buttonFrame{};
    if ((err = HIViewGetFrame(oldButton, &buttonFrame)) != noErr) return err;
    CFStringRef text = nullptr;
    if ((err = CopyControlTitleAsCFString(oldButton, &text)) != noErr) return err;
    ScopedCF held{text};
    Rect buttonRect{};
    GL_HIRectToRect(&buttonFrame, &buttonRect);
    ControlRef button = nullptr;
    // Each button is rebuilt from the old button's title and frame, then given the small size
    // variant and the theme font, before being added to the new group.
    if ((err = CreateRadioButtonControl(window, &buttonRect, nullptr, 0, false, &button)) != noErr) return err;
    if ((err = SetControlTitleWithCFString(button, text)) != noErr) return err;
    ControlFontStyleRec style{};
    style.flags = kControlUseThemeFontIDMask;
    style.font = 2;  // the small emphasised system font
    if ((err = GL_SetControlFontStyle(button, &style)) != noErr) return err;
    if ((err = GL_SetControlSpecialSize(button, kControlSizeSmall)) != noErr) return err;
    if ((err = HIViewAddSubview(group, button)) != noErr) return err;
    if ((err = HIViewSetFrame(button, &buttonFrame)) != noErr) return err;
  }
  // The maximum equals the button count, so the copied value keeps its range 1..count.
  SetControl32BitMaximum(group, count);
  SetControl32BitValue(group, GetControl32BitValue(old));
  // The old group gets newID and is hidden before the new group takes the original ID, so later
  // lookups of viewID find the new group and the old one remains reachable under newID.
  if ((err = HIViewSetID(old, HIViewID{viewID.signature, newID})) != noErr) return err;
  if ((err = HIViewSetVisible(old, false)) != noErr) return err;
  if ((err = HIViewSetID(group, viewID)) != noErr) return err;
  // A group whose old superview was null is left without a parent; otherwise it joins that
  // superview and gets the old frame in its coordinates.
  if (super != nullptr && (err = HIViewAddSubview(super, group)) != noErr) return err;
  return HIViewSetFrame(group, &frame);
}

// The count argument is unused; the group's own subcontrol count decides how many rows are read.
// Row i of helpText belongs to button i, counting from 1, so row 0 is never read and the array
// needs one row more than there are buttons.
OSStatus GL_SetRadioGroupHelp(WindowRef window, HIViewID viewID, SInt32, CFStringRef helpText[][2]) {
  if (helpText == nullptr) return paramErr;
  return WithView(window, viewID, [&](HIViewRef group) {
    UInt16 count = 0;
    OSStatus err = CountSubControls(group, &count);
    for (UInt16 i = 1; err == noErr && i <= count; ++i) {
      ControlRef button = nullptr;
      if ((err = GetIndexedSubControl(group, i, &button)) != noErr) break;
      HMHelpContentRec help{};
      help.version = kMacHelpVersion;
      help.tagSide = kHMDefaultSide;
      help.content[kHMMinimumContentIndex].contentType = kHMCFStringContent;
      // The first column is the short help text, always set as string content; the second, when
      // non-null, is the extended text.
      help.content[kHMMinimumContentIndex].u.tagCFString = helpText[i][0];
      if (helpText[i][1] != nullptr) {
        help.content[kHMMaximumContentIndex].contentType = kHMCFStringContent;
        help.content[kHMMaximumContentIndex].u.tagCFString = helpText[i][1];
      } else {
        help.content[kHMMaximumContentIndex].contentType = kHMNoContent;
      }
      // The loop stops at the first failure and that status is returned; buttons before it keep
      // their new help.
      err = HMSetControlHelpContent(button, &help);
    }
    return err;
  });
}
