// Control Manager stand-in.
#include "platform/core/controls.h"
#include "platform/core/stand_ins.h"
#include "platform/core/data_browser.h"

#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/multilingual_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

// A tracking area records only its view and the caller's id; the view's extras own it, so it goes
// with the view.
struct OpaqueHIViewTrackingAreaRef {
  ControlRef view;
  HIViewTrackingAreaID id;
};

// View state beyond values and text; releases what it holds when its control goes.
struct PL_ViewExtras {
  Boolean active = true;
  Boolean needsDisplay = false;
  // Counts HIViewRender calls; PL_GetControlRenderCount reads it back.
  UInt32 renders = 0;
  CGImageRef image = nullptr;  // retained
  // When contentType is kControlContentCGImageRef the image here is retained by SetContent and
  // released by the destructor.
  ControlButtonContentInfo content{};
  std::map<ResType, std::vector<UInt8>> data;  // tagged control data kept as given
  // Control properties keyed by (creator, tag), bytes kept as given.
  std::map<std::pair<OSType, OSType>, std::vector<UInt8>> properties;
  CFStringRef classID = nullptr;  // owned; null: the plain control class
  // A user pane until PL_SetControlKind gives another kind.
  ControlKind kind{kControlKindSignatureApple, kControlKindUserPane};
  std::vector<CFStringRef> comboItems;  // owned
  ControlActionUPP action = nullptr;
  Boolean hasFocus = false, isDefaultButton = false, isCancelButton = false;
  CGFloat alpha = 1;
  SInt16 textPlacement = 0;
  // Each control's bounds are relative to this parent; Origin, Subviews and HIViewFindByID walk
  // this chain.
  ControlRef parent = nullptr;  // null: a top-level control (or a removed one)
  // A removed view stays in its window's list and in gLive, but finding by id and listing subviews
  // skip it until HIViewAddSubview sets it back.
  Boolean removed = false;
  HIViewFeatures features = 0;
  TXNObject textObject = nullptr;  // owned: a text view's text
  EventTargetRef target = nullptr;  // owned
  CFStringRef help = nullptr;       // owned
  std::vector<std::unique_ptr<OpaqueHIViewTrackingAreaRef>> trackingAreas;
  PL_ViewExtras() = default;
  PL_ViewExtras(const PL_ViewExtras &) = delete;
  PL_ViewExtras &operator=(const PL_ViewExtras &) = delete;
  // Runs when the owning record is erased from gControls, so everything released here lives
  // exactly as long as the record.
  ~PL_ViewExtras() {
    CGImageRelease(image);
    if (content.contentType == kControlContentCGImageRef) CGImageRelease(content.u.imageRef);
    if (classID != nullptr) CFRelease(classID);
    for (CFStringRef item : comboItems) CFRelease(item);
    TXNDeleteObject(textObject);
    if (target != nullptr) PL_DisposeEventTarget(target);
    if (help != nullptr) CFRelease(help);
  }
};

// The record behind a ControlRef, owned by its window's list in gControls; that list's order is
// the z-order, back to front.
struct OpaqueControlRef {
  WindowRef window;
  HIViewID id;
  PL_ViewExtras extras;
  // The setters keep minimum ≤ value ≤ maximum.
  SInt32 value = 0, minimum = 0, maximum = 0;
  MenuRef menu = nullptr;
  CFStringRef text = nullptr;  // owned
  Boolean indeterminate = false;
  Boolean visible = true;
  // Top, left, bottom, right in the parent's coordinates.
  Rect bounds = {0, 0, 0, 0};
};

namespace {

// Controls by window; a root view is its window in disguise.
std::map<WindowRef, std::vector<std::unique_ptr<OpaqueControlRef>>> gControls;
// The controls not yet disposed, so that a reference can be checked without reading through it: callers hand
// us disposed controls and windows in disguise (a root view), whose memory is no control record.
std::unordered_set<ControlRef> gLive;
// One replaceable hook, plus observers that are only ever added.
PL_ControlChangedProc gChanged = nullptr;
std::vector<PL_ControlChangedProc> gObservers;

// Answers from the set alone, so a disposed control or a window passed as a root view is never
// read through.
ControlRef Live(ControlRef control) {
  return control != nullptr && gLive.count(control) != 0 ? control : nullptr;
}

// The hook is told first, then each observer, with the window, id and control; callers have
// already checked the control is live.
void Changed(ControlRef c) {
  if (gChanged != nullptr) gChanged(c->window, c->id, c);
  for (PL_ControlChangedProc observer : gObservers) observer(c->window, c->id, c);
}

}  // namespace

// A root view is the window pointer itself; it works as a view only because gControls is keyed by
// WindowRef.
HIViewRef HIViewGetRoot(WindowRef inWindow) { return reinterpret_cast<HIViewRef>(inWindow); }

// From a root, the first non-removed control of the window with the id, in list order (back to
// front); from a control, the first such control that has the start somewhere up its parent chain.
OSStatus HIViewFindByID(HIViewRef inStartView, HIViewID inID, HIViewRef *outControl) {
  if (outControl == nullptr) return paramErr;
  *outControl = nullptr;
  if (inStartView == nullptr) return errUnknownControl;
  // A window is found here only once PL_NewRootView or PL_NewControl has made its entry.
  auto it = gControls.find(reinterpret_cast<WindowRef>(inStartView));
  if (it == gControls.end()) {
    // A control as the start: the search covers the views embedded in it, at any depth.
    ControlRef start = Live(inStartView);
    if (start == nullptr) return errUnknownControl;
    // The start is live, so its window's entry already exists and operator[] adds nothing.
    for (auto &c : gControls[start->window]) {
      if (c->extras.removed || c->id.signature != inID.signature || c->id.id != inID.id) continue;
      for (ControlRef p = c->extras.parent; p != nullptr; p = p->extras.parent)
        if (p == start) {
          *outControl = c.get();
          return noErr;
        }
    }
    return errUnknownControl;
  }
  for (auto &c : it->second)
    if (!c->extras.removed && c->id.signature == inID.signature && c->id.id == inID.id) {
      *outControl = c.get();
      return noErr;
    }
  return errUnknownControl;
}

OSStatus GetControlByID(WindowRef inWindow, const HIViewID *inID, ControlRef *outControl) {
  if (inID == nullptr) return paramErr;
  return HIViewFindByID(HIViewGetRoot(inWindow), *inID, outControl);
}

// An unknown control reads as 0.
SInt32 GetControl32BitValue(ControlRef theControl) { return Live(theControl) ? theControl->value : 0; }
SInt32 GetControl32BitMaximum(ControlRef theControl) { return Live(theControl) ? theControl->maximum : 0; }
SInt32 GetControl32BitMinimum(ControlRef theControl) { return Live(theControl) ? theControl->minimum : 0; }

// The value stays within the range, as the Control Manager kept it.
void SetControl32BitValue(ControlRef c, SInt32 newValue) {
  if (!Live(c)) return;
  // std::max keeps clamp's bounds ordered: with minimum 0 and maximum 10, 15 becomes 10; were
  // maximum below minimum, the range would collapse to the minimum.
  c->value = std::clamp(newValue, c->minimum, std::max(c->minimum, c->maximum));
  Changed(c);
}
// A maximum below the minimum pulls the minimum down: minimum 5, new maximum 3 gives minimum 3 and
// a value of 3.
void SetControl32BitMaximum(ControlRef c, SInt32 newMaximum) {
  if (!Live(c)) return;
  c->maximum = newMaximum;
  if (c->minimum > c->maximum) c->minimum = c->maximum;
  c->value = std::clamp(c->value, c->minimum, c->maximum);
  Changed(c);
}
// A minimum above the maximum pushes the maximum up, then the value is clamped into the new range.
void SetControl32BitMinimum(ControlRef c, SInt32 newMinimum) {
  if (!Live(c)) return;
  c->minimum = newMinimum;
  if (c->maximum < c->minimum) c->maximum = c->minimum;
  c->value = std::clamp(c->value, c->minimum, c->maximum);
  Changed(c);
}

MenuRef GetControlPopupMenuHandle(ControlRef control) { return Live(control) ? control->menu : nullptr; }

// The control owns its popup menu: the old one is disposed on replacement, and handing back the
// same menu is skipped so it is not disposed while still in use.
void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu) {
  if (!Live(control) || control->menu == popupMenu) return;
  DisposeMenu(control->menu);
  control->menu = popupMenu;
}

// Fails with dupFNErr when a non-removed control of the window already has the id. The new control
// is top-level and goes to the end of the list, so it is frontmost.
OSStatus PL_NewControl(WindowRef window, const HIViewID *id, ControlRef *control) {
  if (control != nullptr) *control = nullptr;
  if (window == nullptr || id == nullptr) return paramErr;
  HIViewRef existing = nullptr;
  if (HIViewFindByID(HIViewGetRoot(window), *id, &existing) == noErr) return dupFNErr;
  auto record = std::make_unique<OpaqueControlRef>();
  record->window = window;
  record->id = *id;
  ControlRef made = record.get();
  gControls[window].push_back(std::move(record));
  gLive.insert(made);
  if (control != nullptr) *control = made;
  return noErr;
}

// Makes an empty entry so the window counts as a root (IsRoot, HIViewFindByID) before any control
// exists.
void PL_NewRootView(WindowRef window) {
  if (window != nullptr) gControls[window];
}

// Each control's data browser, menu and title go and it leaves gLive; erasing the entry then
// destroys the records, and their extras release the rest.
void PL_DisposeWindowControls(WindowRef window) {
  auto it = gControls.find(window);
  if (it == gControls.end()) return;
  for (auto &c : it->second) {
    PL_DisposeDataBrowser(c.get());
    DisposeMenu(c->menu);
    if (c->text != nullptr) CFRelease(c->text);
    gLive.erase(c.get());
  }
  gControls.erase(it);
}

void PL_SetControlChangedProc(PL_ControlChangedProc proc) { gChanged = proc; }

// A proc already present is not added twice; there is no way to remove one.
void PL_AddControlObserver(PL_ControlChangedProc proc) {
  if (proc != nullptr && std::find(gObservers.begin(), gObservers.end(), proc) == gObservers.end())
    gObservers.push_back(proc);
}

// Takes ownership of the object and deletes the one it replaces, unless they are the same.
OSStatus PL_SetControlTextObject(ControlRef control, TXNObject object) {
  if (!Live(control)) return errUnknownControl;
  if (control->extras.textObject != object) TXNDeleteObject(control->extras.textObject);
  control->extras.textObject = object;
  return noErr;
}

TXNObject PL_GetControlTextObject(ControlRef control) {
  return Live(control) ? control->extras.textObject : nullptr;
}

// Keeps its own copy of the string and tells the hook and observers.
OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString) {
  if (inString == nullptr) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  CFStringRef copy = CFStringCreateCopy(nullptr, inString);
  if (copy == nullptr) return memFullErr;
  if (inControl->text != nullptr) CFRelease(inControl->text);
  inControl->text = copy;
  Changed(inControl);
  return noErr;
}

// The caller owns the copy; a control with no title gives a copy of the empty string.
OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef *outString) {
  if (outString == nullptr) return paramErr;
  *outString = nullptr;
  if (!Live(inControl)) return errUnknownControl;
  *outString = CFStringCreateCopy(nullptr, inControl->text != nullptr ? inControl->text : CFSTR(""));
  return *outString != nullptr ? noErr : memFullErr;
}

OSStatus HIViewSetText(HIViewRef inView, CFStringRef inText) { return SetControlTitleWithCFString(inView, inText); }

// Null when the view is unknown.
CFStringRef HIViewCopyText(HIViewRef inView) {
  CFStringRef text = nullptr;
  CopyControlTitleAsCFString(inView, &text);
  return text;
}

static OSStatus SetOtherControlData(ControlRef c, ResType tag, Size size, const void *data);
static OSStatus GetOtherControlData(ControlRef c, ResType tag, Size bufferSize, void *buffer, Size *actualSize);

// Three routes: a text view's text goes to its text object, the indeterminate tag sets the flag,
// and every other tag goes to SetOtherControlData. The part code is ignored.
OSStatus SetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inSize, const void *inData) {
  if (!Live(inControl)) return errUnknownControl;
  // A text view's text is its text object's.
  if (inTagName == kControlEditTextCFStringTag && inControl->extras.textObject != nullptr) {
    if (inSize != Size(sizeof(CFStringRef)) || inData == nullptr) return errDataSizeMismatch;
    const std::u16string &text = PL_CFStringText(*static_cast<const CFStringRef *>(inData));
    // The byte count is twice the number of UTF-16 units.
    return TXNSetData(inControl->extras.textObject, kTXNUnicodeTextData, text.data(), text.size() * 2,
                      kTXNStartOffset, kTXNEndOffset);
  }
  if (inTagName != kControlProgressBarIndeterminateTag) return SetOtherControlData(inControl, inTagName, inSize, inData);
  if (inSize != Size(sizeof(Boolean)) || inData == nullptr) return errDataSizeMismatch;
  inControl->indeterminate = *static_cast<const Boolean *>(inData) != 0;
  Changed(inControl);
  return noErr;
}

// For the text tag the buffer receives a new string the caller owns; a null buffer is a size query
// that only reports the size.
OSStatus GetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inBufferSize,
                        void *inBuffer, Size *outActualSize) {
  if (!Live(inControl)) return errUnknownControl;
  if (inTagName == kControlEditTextCFStringTag && inControl->extras.textObject != nullptr) {
    if (outActualSize != nullptr) *outActualSize = Size(sizeof(CFStringRef));
    if (inBuffer == nullptr) return noErr;
    if (inBufferSize < Size(sizeof(CFStringRef))) return errDataSizeMismatch;
    TXNOffset count = 0;
    const UniChar *chars = PL_TXNGetCharacters(inControl->extras.textObject, &count);
    CFStringRef copy = CFStringCreateWithCharacters(nullptr, chars, CFIndex(count));
    if (copy == nullptr) return memFullErr;
    *static_cast<CFStringRef *>(inBuffer) = copy;
    return noErr;
  }
  if (inTagName != kControlProgressBarIndeterminateTag)
    return GetOtherControlData(inControl, inTagName, inBufferSize, inBuffer, outActualSize);
  if (outActualSize != nullptr) *outActualSize = Size(sizeof(Boolean));
  if (inBuffer == nullptr) return noErr;  // a size query
  if (inBufferSize < Size(sizeof(Boolean))) return errDataSizeMismatch;
  *static_cast<Boolean *>(inBuffer) = inControl->indeterminate;
  return noErr;
}

// An unknown control gives an empty rectangle.
Rect *GetControlBounds(ControlRef control, Rect *bounds) {
  if (bounds == nullptr) return nullptr;
  *bounds = Live(control) ? control->bounds : Rect{0, 0, 0, 0};
  return bounds;
}

void SetControlBounds(ControlRef control, const Rect *bounds) {
  if (!Live(control) || bounds == nullptr) return;
  control->bounds = *bounds;
  Changed(control);
}

// A null control and id {0, 0} tell the hook the whole window needs redrawing; the region is
// ignored and observers are not told.
void UpdateControls(WindowRef inWindow, RgnHandle) {
  if (gChanged != nullptr && inWindow != nullptr) gChanged(inWindow, HIViewID{0, 0}, nullptr);
}

OSStatus GetControlID(ControlRef inControl, HIViewID *outID) {
  if (outID == nullptr) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  *outID = inControl->id;
  return noErr;
}

WindowRef GetControlOwner(ControlRef inControl) { return Live(inControl) ? inControl->window : nullptr; }

// Every visibility change is reported, even when the state does not change.
OSStatus HIViewSetVisible(HIViewRef inView, Boolean inVisible) {
  if (!Live(inView)) return errUnknownControl;
  inView->visible = inVisible != 0;
  Changed(inView);
  return noErr;
}
void HideControl(ControlRef inControl) { HIViewSetVisible(inControl, false); }
void ShowControl(ControlRef inControl) { HIViewSetVisible(inControl, true); }
Boolean IsControlVisible(ControlRef inControl) { return Live(inControl) && inControl->visible; }

// ---- Views ----

OSStatus HIViewSetID(HIViewRef inView, HIViewID inID) {
  // The new id is not checked against the window's other ids, and nobody is told.
  if (!Live(inView)) return errUnknownControl;
  inView->id = inID;
  return noErr;
}

OSStatus HIViewSetActivated(HIViewRef inView, Boolean inSetActivated) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.active = inSetActivated != 0;
  Changed(inView);
  return noErr;
}

// The latent state reported is the same as the active state.
Boolean HIViewIsActive(HIViewRef inView, Boolean *outIsLatentActive) {
  const Boolean active = Live(inView) && inView->extras.active;
  if (outIsLatentActive != nullptr) *outIsLatentActive = active;
  return active;
}

OSStatus ActivateControl(ControlRef inControl) { return HIViewSetActivated(inControl, true); }
OSStatus DeactivateControl(ControlRef inControl) { return HIViewSetActivated(inControl, false); }
Boolean IsControlActive(ControlRef inControl) { return HIViewIsActive(inControl, nullptr); }

Boolean HIViewIsVisible(HIViewRef inView) { return IsControlVisible(inView); }

// Only marking a view as needing display notifies; clearing the mark is silent.
OSStatus HIViewSetNeedsDisplay(HIViewRef inView, Boolean inNeedsDisplay) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.needsDisplay = inNeedsDisplay != 0;
  if (inView->extras.needsDisplay) Changed(inView);
  return noErr;
}

Boolean HIViewGetNeedsDisplay(HIViewRef inView) { return Live(inView) && inView->extras.needsDisplay; }

// Rendering clears the mark and counts the render.
OSStatus HIViewRender(HIViewRef inView) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.needsDisplay = false;
  inView->extras.renders += 1;
  Changed(inView);
  return noErr;
}

void Draw1Control(ControlRef theControl) { HIViewRender(theControl); }

// Bounds {top 10, left 20, bottom 50, right 120} give origin (20, 10) and size 100 × 40, in the
// parent's coordinates.
OSStatus HIViewGetFrame(HIViewRef inView, HIRect *outRect) {
  if (outRect == nullptr) return paramErr;
  if (!Live(inView)) return errUnknownControl;
  const Rect &b = inView->bounds;
  *outRect = CGRectMake(b.left, b.top, b.right - b.left, b.bottom - b.top);
  return noErr;
}

// Each edge is rounded on its own and clamped to SInt16: origin (20.4, 10.6) with size 100 × 40
// gives top 11, left 20, bottom 51, right 120, so the size can shift by one.
OSStatus HIViewSetFrame(HIViewRef inView, const HIRect *inRect) {
  if (inRect == nullptr) return paramErr;
  if (!Live(inView)) return errUnknownControl;
  auto px = [](CGFloat v) {
    return static_cast<SInt16>(std::clamp<double>(std::lround(v), -32768.0, 32767.0));
  };
  const Rect b{px(inRect->origin.y), px(inRect->origin.x), px(inRect->origin.y + inRect->size.height),
               px(inRect->origin.x + inRect->size.width)};
  SetControlBounds(inView, &b);
  return noErr;
}

// The move goes through the rounding of HIViewSetFrame.
OSStatus HIViewMoveBy(HIViewRef inView, CGFloat inDX, CGFloat inDY) {
  HIRect frame{};
  OSStatus err = HIViewGetFrame(inView, &frame);
  if (err != noErr) return err;
  frame.origin.x += inDX;
  frame.origin.y += inDY;
  return HIViewSetFrame(inView, &frame);
}

// The same size as the frame, with the origin at zero.
OSStatus HIViewGetBounds(HIViewRef inView, HIRect *outRect) {
  OSStatus err = HIViewGetFrame(inView, outRect);
  if (err == noErr) outRect->origin = CGPoint{0, 0};
  return err;
}

// The new image is retained before the old is released; the view is reported changed even when the
// image is the same.
OSStatus HIImageViewSetImage(HIViewRef inView, CGImageRef inImage) {
  if (!Live(inView)) return errUnknownControl;
  if (inImage != inView->extras.image) {
    CGImageRetain(inImage);
    CGImageRelease(inView->extras.image);
    inView->extras.image = inImage;
  }
  Changed(inView);
  return noErr;
}

// The caller owns the retained image.
CGImageRef HIImageViewCopyImage(HIViewRef inView) { return Live(inView) ? CGImageRetain(inView->extras.image) : nullptr; }

namespace {
// Only no content, a picture handle or a CGImage is accepted. An old CGImage is released and a new
// one retained; a picture handle is stored as given.
OSStatus SetContent(ControlRef c, ControlButtonContentInfoPtr in) {
  if (in == nullptr) return paramErr;
  if (!Live(c)) return errUnknownControl;
  if (in->contentType != kControlNoContent && in->contentType != kControlContentPictHandle &&
      in->contentType != kControlContentCGImageRef)
    return paramErr;
  if (c->extras.content.contentType == kControlContentCGImageRef) CGImageRelease(c->extras.content.u.imageRef);
  c->extras.content = *in;
  if (c->extras.content.contentType == kControlContentCGImageRef) CGImageRetain(c->extras.content.u.imageRef);
  Changed(c);
  return noErr;
}
// The content is copied out without retaining any image in it.
OSStatus GetContent(ControlRef c, ControlButtonContentInfoPtr out) {
  if (out == nullptr) return paramErr;
  if (!Live(c)) return errUnknownControl;
  *out = c->extras.content;
  return noErr;
}
}  // namespace

OSStatus SetImageWellContentInfo(ControlRef inButton, ControlButtonContentInfoPtr inContent) {
  return SetContent(inButton, inContent);
}
OSStatus GetImageWellContentInfo(ControlRef inButton, ControlButtonContentInfoPtr outContent) {
  return GetContent(inButton, outContent);
}
OSStatus SetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfoPtr inContent) {
  return SetContent(inButton, inContent);
}
OSStatus GetBevelButtonContentInfo(ControlRef inButton, ControlButtonContentInfoPtr outContent) {
  return GetContent(inButton, outContent);
}

UInt32 PL_GetControlRenderCount(ControlRef control) { return Live(control) ? control->extras.renders : 0; }

// 'cfst' is the control's text; other tags keep their bytes.
static OSStatus SetOtherControlData(ControlRef c, ResType tag, Size size, const void *data) {
  // Empty or missing data is refused; the text tag becomes the title, and any other tag's bytes
  // replace what that tag held.
  if (data == nullptr || size <= 0) return errDataSizeMismatch;
  if (tag == kControlEditTextCFStringTag) {
    if (size != Size(sizeof(CFStringRef))) return errDataSizeMismatch;
    CFStringRef text = *static_cast<const CFStringRef *>(data);
    return text != nullptr ? SetControlTitleWithCFString(c, text) : paramErr;
  }
  const auto *bytes = static_cast<const UInt8 *>(data);
  c->extras.data[tag].assign(bytes, bytes + size);
  Changed(c);
  return noErr;
}

// A tag never set still answers for two tags, with zero bytes (not animating, an empty selection);
// any other unset tag is errDataNotSupported. A null buffer only reports the size.
static OSStatus GetOtherControlData(ControlRef c, ResType tag, Size bufferSize, void *buffer, Size *actualSize) {
  if (tag == kControlEditTextCFStringTag) {
    if (actualSize != nullptr) *actualSize = Size(sizeof(CFStringRef));
    if (buffer == nullptr) return noErr;
    if (bufferSize < Size(sizeof(CFStringRef))) return errDataSizeMismatch;
    CFStringRef text = nullptr;
    OSStatus err = CopyControlTitleAsCFString(c, &text);
    if (err == noErr) *static_cast<CFStringRef *>(buffer) = text;
    return err;
  }
  std::vector<UInt8> start;
  const std::vector<UInt8> *bytes = nullptr;
  auto it = c->extras.data.find(tag);
  if (it != c->extras.data.end()) {
    bytes = &it->second;
  } else if (tag == kControlChasingArrowsAnimatingTag) {
    start.assign(sizeof(Boolean), 0);
    bytes = &start;
  } else if (tag == kControlEditTextSelectionTag) {
    start.assign(sizeof(ControlEditTextSelectionRec), 0);
    bytes = &start;
  } else {
    return errDataNotSupported;
  }
  if (actualSize != nullptr) *actualSize = Size(bytes->size());
  if (buffer == nullptr) return noErr;  // a size query
  if (bufferSize < Size(bytes->size())) return errDataSizeMismatch;
  std::copy(bytes->begin(), bytes->end(), static_cast<UInt8 *>(buffer));
  return noErr;
}

// ---- Object class, kind, combo-box lists, properties, actions, focus and window buttons ----

CFStringRef HIObjectCopyClassID(HIObjectRef inObject) {
  // The caller owns the retained id; a control with no class id set reports the plain control
  // class.
  if (!Live(inObject)) return nullptr;
  CFStringRef id = inObject->extras.classID != nullptr ? inObject->extras.classID : CFSTR("com.apple.control");
  return static_cast<CFStringRef>(CFRetain(id));
}

OSStatus PL_SetControlClassID(ControlRef control, CFStringRef classID) {
  if (classID == nullptr) return paramErr;
  if (!Live(control)) return errUnknownControl;
  CFStringRef copy = CFStringCreateCopy(nullptr, classID);
  if (copy == nullptr) return memFullErr;
  if (control->extras.classID != nullptr) CFRelease(control->extras.classID);
  control->extras.classID = copy;
  return noErr;
}

OSStatus GetControlKind(ControlRef inControl, ControlKind *outControlKind) {
  if (outControlKind == nullptr) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  *outControlKind = inControl->extras.kind;
  return noErr;
}

OSStatus PL_SetControlKind(ControlRef control, const ControlKind *kind) {
  if (kind == nullptr) return paramErr;
  if (!Live(control)) return errUnknownControl;
  control->extras.kind = *kind;
  return noErr;
}

ItemCount HIComboBoxGetItemCount(HIViewRef inComboBox) {
  return Live(inComboBox) ? inComboBox->extras.comboItems.size() : 0;
}

// Items are appended, so the third item gets index 2.
OSStatus HIComboBoxAppendTextItem(HIViewRef inComboBox, CFStringRef inText, CFIndex *outIndex) {
  if (inText == nullptr) return paramErr;
  if (!Live(inComboBox)) return errUnknownControl;
  CFStringRef copy = CFStringCreateCopy(nullptr, inText);
  if (copy == nullptr) return memFullErr;
  inComboBox->extras.comboItems.push_back(copy);
  if (outIndex != nullptr) *outIndex = CFIndex(inComboBox->extras.comboItems.size()) - 1;
  Changed(inComboBox);
  return noErr;
}

// The caller owns the retained item.
OSStatus HIComboBoxCopyTextItemAtIndex(HIViewRef inComboBox, CFIndex inIndex, CFStringRef *outString) {
  if (outString == nullptr) return paramErr;
  if (!Live(inComboBox)) return errUnknownControl;
  const auto &items = inComboBox->extras.comboItems;
  if (inIndex < 0 || size_t(inIndex) >= items.size()) return paramErr;
  *outString = static_cast<CFStringRef>(CFRetain(items[size_t(inIndex)]));
  return noErr;
}

// Null data is accepted with size 0 and stores an empty property. Setting a property notifies
// nobody.
OSStatus SetControlProperty(ControlRef control, OSType propertyCreator, OSType propertyTag, ByteCount propertySize,
                            const void *propertyData) {
  if (propertyData == nullptr && propertySize > 0) return paramErr;
  if (!Live(control)) return errUnknownControl;
  const auto *bytes = static_cast<const UInt8 *>(propertyData);
  control->extras.properties[{propertyCreator, propertyTag}].assign(bytes, bytes + propertySize);
  return noErr;
}

// A null buffer is a size query; a buffer too small gets nothing.
OSStatus GetControlProperty(ControlRef control, OSType propertyCreator, OSType propertyTag, ByteCount bufferSize,
                            ByteCount *actualSize, void *propertyBuffer) {
  if (!Live(control)) return errUnknownControl;
  auto it = control->extras.properties.find({propertyCreator, propertyTag});
  if (it == control->extras.properties.end()) return controlPropertyNotFoundErr;
  if (actualSize != nullptr) *actualSize = it->second.size();
  if (propertyBuffer == nullptr) return noErr;  // a size query
  if (bufferSize < it->second.size()) return errDataSizeMismatch;
  std::copy(it->second.begin(), it->second.end(), static_cast<UInt8 *>(propertyBuffer));
  return noErr;
}

void SetControlAction(ControlRef theControl, ControlActionUPP actionProc) {
  if (Live(theControl)) theControl->extras.action = actionProc;
}

ControlActionUPP GetControlAction(ControlRef theControl) {
  return Live(theControl) ? theControl->extras.action : nullptr;
}

namespace {
// The window's controls (none for an unknown window).
std::vector<std::unique_ptr<OpaqueControlRef>> *ControlsOf(WindowRef window) {
  auto it = gControls.find(window);
  return it != gControls.end() ? &it->second : nullptr;
}

// The member pointer picks the flag; the first control in list order (back to front) that has it
// wins.
ControlRef FindFlagged(WindowRef window, Boolean PL_ViewExtras::*flag) {
  auto *controls = ControlsOf(window);
  if (controls == nullptr) return nullptr;
  for (auto &c : *controls)
    if (c->extras.*flag) return c.get();
  return nullptr;
}

// Gives the flag to one control of the window (null: to none).
OSStatus SetFlagged(WindowRef window, ControlRef control, Boolean PL_ViewExtras::*flag) {
  // The flag ends up true on the given control only and false on all others of the window, removed
  // ones included; null clears it everywhere. Observers hear only of controls whose flag changed,
  // after the loop, so they see the final state.
  if (window == nullptr) return paramErr;
  if (control != nullptr && (!Live(control) || control->window != window)) return errUnknownControl;
  std::vector<ControlRef> changed;
  if (auto *controls = ControlsOf(window))
    for (auto &c : *controls) {
      const Boolean now = c.get() == control;
      if (c->extras.*flag != now) changed.push_back(c.get());
      c->extras.*flag = now;
    }
  for (ControlRef c : changed) Changed(c);
  return noErr;
}

// Only stored and returned; nothing else here reads it.
WindowRef gUserFocusWindow = nullptr;
}  // namespace

// kControlFocusNoPart takes the focus from this control only; any other part moves the focus to
// it, and the part itself is not kept.
OSStatus SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart) {
  if (inWindow == nullptr) return paramErr;
  if (!Live(inControl) || inControl->window != inWindow) return errUnknownControl;
  if (inPart == kControlFocusNoPart) {
    if (inControl->extras.hasFocus) {
      inControl->extras.hasFocus = false;
      Changed(inControl);
    }
    return noErr;
  }
  return SetFlagged(inWindow, inControl, &PL_ViewExtras::hasFocus);
}

OSStatus GetKeyboardFocus(WindowRef inWindow, ControlRef *outControl) {
  if (inWindow == nullptr || outControl == nullptr) return paramErr;
  *outControl = FindFlagged(inWindow, &PL_ViewExtras::hasFocus);
  return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef inWindow) { return SetFlagged(inWindow, nullptr, &PL_ViewExtras::hasFocus); }

WindowRef GetUserFocusWindow() { return gUserFocusWindow; }

OSStatus SetUserFocusWindow(WindowRef inWindow) {
  gUserFocusWindow = inWindow;
  return noErr;
}

OSStatus SetWindowDefaultButton(WindowRef inWindow, ControlRef inControl) {
  return SetFlagged(inWindow, inControl, &PL_ViewExtras::isDefaultButton);
}

OSStatus SetWindowCancelButton(WindowRef inWindow, ControlRef inControl) {
  return SetFlagged(inWindow, inControl, &PL_ViewExtras::isCancelButton);
}

OSStatus GetWindowDefaultButton(WindowRef inWindow, ControlRef *outControl) {
  if (inWindow == nullptr || outControl == nullptr) return paramErr;
  *outControl = FindFlagged(inWindow, &PL_ViewExtras::isDefaultButton);
  return noErr;
}

OSStatus GetWindowCancelButton(WindowRef inWindow, ControlRef *outControl) {
  if (inWindow == nullptr || outControl == nullptr) return paramErr;
  *outControl = FindFlagged(inWindow, &PL_ViewExtras::isCancelButton);
  return noErr;
}

// Releases the data browser, menu and title; erasing the record then runs the extras' destructor.
void DisposeControl(ControlRef theControl) {
  if (!Live(theControl)) return;
  auto *controls = ControlsOf(theControl->window);
  auto it = std::find_if(controls->begin(), controls->end(), [theControl](auto &c) { return c.get() == theControl; });
  PL_DisposeDataBrowser(theControl);
  DisposeMenu(theControl->menu);
  if (theControl->text != nullptr) CFRelease(theControl->text);
  controls->erase(it);  // the view state goes with the record
}

// Alpha is kept within [0, 1], so 1.5 becomes 1.
OSStatus HIImageViewSetAlpha(HIViewRef inView, CGFloat inAlpha) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.alpha = std::clamp<CGFloat>(inAlpha, 0, 1);
  Changed(inView);
  return noErr;
}

CGFloat HIImageViewGetAlpha(HIViewRef inView) { return Live(inView) ? inView->extras.alpha : 0; }

OSStatus SetBevelButtonTextPlacement(ControlRef inButton, SInt16 inWhere) {
  if (!Live(inButton)) return errUnknownControl;
  inButton->extras.textPlacement = inWhere;
  Changed(inButton);
  return noErr;
}

OSStatus GetBevelButtonTextPlacement(ControlRef inButton, SInt16 *outWhere) {
  if (outWhere == nullptr) return paramErr;
  if (!Live(inButton)) return errUnknownControl;
  *outWhere = inButton->extras.textPlacement;
  return noErr;
}

// ---- View hierarchy ----

namespace {
// A view is a root when its pointer is a key of gControls.
bool IsRoot(HIViewRef view) { return view != nullptr && gControls.count(reinterpret_cast<WindowRef>(view)) != 0; }

// The window of a control or a root; null otherwise.
WindowRef WindowOfView(HIViewRef view) {
  if (IsRoot(view)) return reinterpret_cast<WindowRef>(view);
  return Live(view) ? view->window : nullptr;
}

// Subviews of a control or a root, back to front.
std::vector<ControlRef> Subviews(HIViewRef view) {
  // For a root the subviews are the top-level controls (null parent); removed views are left out.
  // List order makes the result back to front.
  std::vector<ControlRef> out;
  WindowRef window = WindowOfView(view);
  if (window == nullptr) return out;
  ControlRef parent = IsRoot(view) ? nullptr : view;
  for (auto &c : gControls[window])
    if (!c->extras.removed && c->extras.parent == parent) out.push_back(c.get());
  return out;
}

// Top left of a control in window coordinates.
CGPoint Origin(ControlRef c) {
  // Bounds are relative to the parent, so the top-left corners of the control and each ancestor
  // add up: left 5 inside a parent at left 20 gives x 25.
  CGPoint p{0, 0};
  for (ControlRef v = c; v != nullptr; v = v->extras.parent) {
    p.x += v->bounds.left;
    p.y += v->bounds.top;
  }
  return p;
}
}  // namespace

// A removed view has no superview; a top-level control's superview is its window's root.
HIViewRef HIViewGetSuperview(HIViewRef inView) {
  if (!Live(inView) || inView->extras.removed) return nullptr;
  if (inView->extras.parent != nullptr) return inView->extras.parent;
  return HIViewGetRoot(inView->window);
}

// A root reports the content view's id.
OSStatus HIViewGetID(HIViewRef inView, HIViewID *outID) {
  if (outID == nullptr) return paramErr;
  if (IsRoot(inView)) {
    *outID = kHIViewWindowContentID;
    return noErr;
  }
  return GetControlID(inView, outID);
}

CFIndex HIViewCountSubviews(HIViewRef inView) { return CFIndex(Subviews(inView).size()); }

// The count is capped at 0xFFFF to fit the UInt16.
OSStatus CountSubControls(ControlRef inControl, UInt16 *outNumChildren) {
  if (outNumChildren == nullptr) return paramErr;
  if (WindowOfView(inControl) == nullptr) return errUnknownControl;
  *outNumChildren = static_cast<UInt16>(std::min<size_t>(Subviews(inControl).size(), 0xFFFF));
  return noErr;
}

// Indices count from 1, and 1 is the backmost subview.
OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef *outSubControl) {
  if (outSubControl == nullptr) return paramErr;
  *outSubControl = nullptr;
  if (WindowOfView(inControl) == nullptr) return errUnknownControl;
  std::vector<ControlRef> subviews = Subviews(inControl);
  if (inIndex < 1 || inIndex > subviews.size()) return errUnknownControl;
  *outSubControl = subviews[inIndex - 1];
  return noErr;
}

// A view cannot be put inside itself or one of its own subviews. The child and all its descendants
// move to the end of the target window's list, in the order found, so the moved views become
// frontmost; descendants keep their parents.
OSStatus HIViewAddSubview(HIViewRef inNewParent, HIViewRef inNewChild) {
  WindowRef window = WindowOfView(inNewParent);
  if (window == nullptr || !Live(inNewChild)) return errUnknownControl;
  ControlRef parent = IsRoot(inNewParent) ? nullptr : inNewParent;
  for (ControlRef v = parent; v != nullptr; v = v->extras.parent)
    if (v == inNewChild) return paramErr;
  // Its own subviews go along into the other window.
  std::vector<ControlRef> moving{inNewChild};
  // Indexing, not iterators, because the list grows while it is walked.
  for (size_t i = 0; i < moving.size(); ++i)
    for (ControlRef sub : Subviews(moving[i])) moving.push_back(sub);
  for (ControlRef c : moving) {
    auto &from = gControls[c->window];
    auto it = std::find_if(from.begin(), from.end(), [c](auto &p) { return p.get() == c; });
    // The record itself moves, so the ControlRef stays valid and stays in gLive.
    std::unique_ptr<OpaqueControlRef> record = std::move(*it);
    from.erase(it);
    record->window = window;
    gControls[window].push_back(std::move(record));  // frontmost
  }
  inNewChild->extras.parent = parent;
  inNewChild->extras.removed = false;
  Changed(inNewChild);
  return noErr;
}

// Only marks the view and detaches it; it keeps its bounds and stays live and in its window's
// list.
OSStatus HIViewRemoveFromSuperview(HIViewRef inView) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.removed = true;
  inView->extras.parent = nullptr;
  Changed(inView);
  return noErr;
}

// Reorders the window's whole list, which also orders the siblings. With [A, B, C], moving A above
// C leaves [B, C] after the erase, then inserts after C: [B, C, A].
OSStatus HIViewSetZOrder(HIViewRef inView, HIViewZOrderOp inOp, HIViewRef inOther) {
  if (!Live(inView)) return errUnknownControl;
  if (inOp != kHIViewZOrderAbove && inOp != kHIViewZOrderBelow) return paramErr;
  if (inOther != nullptr && (!Live(inOther) || inOther->window != inView->window)) return errUnknownControl;
  auto &list = gControls[inView->window];
  auto it = std::find_if(list.begin(), list.end(), [inView](auto &p) { return p.get() == inView; });
  std::unique_ptr<OpaqueControlRef> record = std::move(*it);
  list.erase(it);
  if (inOther == nullptr) {
    // Above all siblings, or below all of them.
    if (inOp == kHIViewZOrderAbove)
      list.push_back(std::move(record));
    else
      list.insert(list.begin(), std::move(record));
  } else {
    auto at = std::find_if(list.begin(), list.end(), [inOther](auto &p) { return p.get() == inOther; });
    if (inOp == kHIViewZOrderAbove) ++at;
    list.insert(at, std::move(record));
  }
  Changed(inView);
  return noErr;
}

// Bits are set first and then cleared, so a bit in both masks ends up cleared.
OSStatus HIViewChangeFeatures(HIViewRef inView, HIViewFeatures inFeaturesToSet, HIViewFeatures inFeaturesToClear) {
  if (!Live(inView)) return errUnknownControl;
  inView->extras.features = (inView->extras.features | inFeaturesToSet) & ~inFeaturesToClear;
  return noErr;
}

OSStatus HIViewGetFeatures(HIViewRef inView, HIViewFeatures *outFeatures) {
  if (outFeatures == nullptr) return paramErr;
  if (!Live(inView)) return errUnknownControl;
  *outFeatures = inView->extras.features;
  return noErr;
}

// Null or a root means window coordinates. Only the origin moves: source origin (25, 10) and
// destination origin (5, 5) shift the rectangle by (20, 5).
OSStatus HIViewConvertRect(HIRect *ioRect, HIViewRef inSourceView, HIViewRef inDestView) {
  if (ioRect == nullptr) return paramErr;
  CGPoint from{0, 0}, to{0, 0};
  if (inSourceView != nullptr && !IsRoot(inSourceView)) {
    if (!Live(inSourceView)) return errUnknownControl;
    from = Origin(inSourceView);
  }
  if (inDestView != nullptr && !IsRoot(inDestView)) {
    if (!Live(inDestView)) return errUnknownControl;
    to = Origin(inDestView);
  }
  ioRect->origin.x += from.x - to.x;
  ioRect->origin.y += from.y - to.y;
  return noErr;
}

// The target is made on first request and the extras dispose of it with the control.
EventTargetRef GetControlEventTarget(ControlRef inControl) {
  if (!Live(inControl)) return nullptr;
  if (inControl->extras.target == nullptr) PL_CreateEventTarget(nullptr, &inControl->extras.target);
  return inControl->extras.target;
}

// Unlike GetControlEventTarget, never makes a target.
EventTargetRef PL_PeekControlEventTarget(ControlRef inControl) {
  return Live(inControl) ? inControl->extras.target : nullptr;
}

// Only the minimum content is kept, as a copy of its string; any other content type clears the
// help text.
OSStatus HMSetControlHelpContent(ControlRef inControl, const HMHelpContentRec *inContent) {
  if (inContent == nullptr || inContent->version != kMacHelpVersion) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  const HMHelpContent &minimum = inContent->content[kHMMinimumContentIndex];
  CFStringRef text = minimum.contentType == kHMCFStringContent && minimum.u.tagCFString != nullptr
                         ? CFStringCreateCopy(nullptr, minimum.u.tagCFString)
                         : nullptr;
  if (inControl->extras.help != nullptr) CFRelease(inControl->extras.help);
  inControl->extras.help = text;
  Changed(inControl);
  return noErr;
}

// The string is not retained; the control keeps owning it.
OSStatus PL_GetControlHelpText(ControlRef inControl, CFStringRef *outText) {
  if (outText == nullptr) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  *outText = inControl->extras.help;
  return noErr;
}

// The frame is in the parent's coordinates, so it is converted from the superview into window
// coordinates; the edges are then truncated to SInt16.
OSStatus GetControlRegion(ControlRef inControl, ControlPartCode, RgnHandle outRegion) {
  if (outRegion == nullptr) return paramErr;
  if (!Live(inControl)) return errUnknownControl;
  HIRect frame{};
  HIViewGetFrame(inControl, &frame);
  if (HIViewGetSuperview(inControl) != nullptr) HIViewConvertRect(&frame, HIViewGetSuperview(inControl), nullptr);
  const Rect r{SInt16(frame.origin.y), SInt16(frame.origin.x), SInt16(frame.origin.y + frame.size.height),
               SInt16(frame.origin.x + frame.size.width)};
  RectRgn(outRegion, &r);
  return noErr;
}

// The shape is the bounds, with the origin at zero; the caller owns it.
OSStatus HIViewCopyShape(HIViewRef inView, HIViewPartCode, HIShapeRef *outShape) {
  if (outShape == nullptr) return paramErr;
  HIRect bounds{};
  OSStatus err = HIViewGetBounds(inView, &bounds);
  if (err != noErr) return err;
  *outShape = HIShapeCreateWithRect(&bounds);
  return *outShape != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

// The shape is ignored; the area records only the view and the id.
OSStatus HIViewNewTrackingArea(HIViewRef inView, HIShapeRef, HIViewTrackingAreaID inID, HIViewTrackingAreaRef *outRef) {
  if (!Live(inView)) return errUnknownControl;
  auto area = std::make_unique<OpaqueHIViewTrackingAreaRef>(OpaqueHIViewTrackingAreaRef{inView, inID});
  if (outRef != nullptr) *outRef = area.get();
  inView->extras.trackingAreas.push_back(std::move(area));
  return noErr;
}

namespace {
// The live view that holds the area; null when it is gone.
ControlRef TrackingAreaOwner(HIViewTrackingAreaRef area) {
  // Every control of every window is searched, so an area whose view is gone is found nowhere and
  // is rejected without being read through.
  if (area == nullptr) return nullptr;
  for (auto &[window, list] : gControls)
    for (auto &c : list)
      for (auto &a : c->extras.trackingAreas)
        if (a.get() == area) return c.get();
  return nullptr;
}
}  // namespace

OSStatus HIViewGetTrackingAreaID(HIViewTrackingAreaRef inTrackingRef, HIViewTrackingAreaID *outID) {
  if (outID == nullptr) return paramErr;
  if (TrackingAreaOwner(inTrackingRef) == nullptr) return paramErr;
  *outID = inTrackingRef->id;
  return noErr;
}

OSStatus HIViewDisposeTrackingArea(HIViewTrackingAreaRef inTrackingRef) {
  ControlRef owner = TrackingAreaOwner(inTrackingRef);
  if (owner == nullptr) return paramErr;
  auto &areas = owner->extras.trackingAreas;
  areas.erase(std::remove_if(areas.begin(), areas.end(), [&](auto &a) { return a.get() == inTrackingRef; }),
              areas.end());
  return noErr;
}

// The first area made for the view.
HIViewTrackingAreaRef PL_GetViewTrackingArea(HIViewRef inView) {
  return Live(inView) && !inView->extras.trackingAreas.empty() ? inView->extras.trackingAreas.front().get() : nullptr;
}

namespace {
// Made controls carry identifiers of signature 0 until their makers give them one.
OSStatus NewMadeControl(WindowRef window, ControlRef *out) {
  // The counter is shared by all windows and starts at 0x40000000; an id already taken, say one
  // set by HIViewSetID, makes the loop try the next one, while any other error ends it.
  static SInt32 serial = 0x40000000;
  HIViewID id{0, 0};
  OSStatus err = dupFNErr;
  while (err == dupFNErr) {
    id.id = ++serial;
    err = PL_NewControl(window, &id, out);
  }
  return err;
}
}  // namespace

OSStatus PL_NewEmbedderView(WindowRef inWindow, HIViewRef *outView) {
  if (outView == nullptr) return paramErr;
  OSStatus err = NewMadeControl(inWindow, outView);
  if (err != noErr) return err;
  // An embedder is the plain view class that accepts subviews.
  PL_SetControlClassID(*outView, CFSTR("com.apple.hiview"));
  HIViewChangeFeatures(*outView, kHIViewFeatureAllowsSubviews, 0);
  return noErr;
}

// A radio group accepts subviews, so its buttons can be embedded in it.
OSStatus CreateRadioGroupControl(WindowRef window, const Rect *boundsRect, ControlRef *outControl) {
  if (boundsRect == nullptr || outControl == nullptr) return paramErr;
  OSStatus err = NewMadeControl(window, outControl);
  if (err != noErr) return err;
  const ControlKind kind{kControlKindSignatureApple, kControlKindRadioGroup};
  PL_SetControlKind(*outControl, &kind);
  HIViewChangeFeatures(*outControl, kHIViewFeatureAllowsSubviews, 0);
  SetControlBounds(*outControl, boundsRect);
  return noErr;
}

// The maximum is set to 1 before the value, so an initial value of 5 becomes 1. The auto-toggle
// flag is ignored.
OSStatus CreateRadioButtonControl(WindowRef window, const Rect *boundsRect, CFStringRef title, SInt32 initialValue,
                                  Boolean, ControlRef *outControl) {
  if (boundsRect == nullptr || outControl == nullptr) return paramErr;
  OSStatus err = NewMadeControl(window, outControl);
  if (err != noErr) return err;
  const ControlKind kind{kControlKindSignatureApple, 'rdio'};
  PL_SetControlKind(*outControl, &kind);
  SetControl32BitMaximum(*outControl, 1);
  SetControl32BitValue(*outControl, initialValue);
  if (title != nullptr) SetControlTitleWithCFString(*outControl, title);
  SetControlBounds(*outControl, boundsRect);
  return noErr;
}

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetControlChangedProcListed =
    PL_ListStandIn({"PL_SetControlChangedProc", [] { return bool(gChanged != nullptr); }, [] { gChanged = nullptr; }});
}  // namespace
