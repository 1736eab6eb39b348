// Edit-text validation and alerts of the user-interface toolkit.
#include "toolkit/edit_text_alerts.h"

#include "platform/core/clock.h"
#include "platform/core/mac_errors.h"
#include "platform/core/theme_cursors.h"
#include "platform/core/window_refcons.h"

namespace {

// Installs the time-out timer when the alert is to press its default button by itself, runs the alert and
// removes the timer when it has not fired. A timer that cannot be installed is returned and the alert is
// disposed unrun.
OSStatus RunWithTimeOut(DialogRef alert, SInt32 secondsToWait, DialogItemIndex *itemHit,
                        DialogItemIndex timeOutButton = 0) {
  DI_AlertRefCon alertRefCon{alert, nullptr, timeOutButton};
  if (secondsToWait > 0) {
    // The timer fires once (interval 0). With secondsToWait = 10 it fires after 10 seconds, and
    // DI_TimeOutTimer then gives the alert one more second, so the button is pressed about 11
    // seconds after the alert opened.
    OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), secondsToWait * kEventDurationSecond, 0,
                                         NewEventLoopTimerUPP(DI_TimeOutTimer), &alertRefCon, &alertRefCon.timer);
    if (err != noErr) {
      // The alert has not been run, so it is disposed here and the caller gets the installation
      // error instead of a dialog.
      DisposeDialog(alert);
      return err;
    }
  }
  DialogItemIndex item = 0;
  OSStatus err = RunStandardAlert(alert, nullptr, &item);
  // DI_TimeOutTimer removes itself and nulls this field when it fires, so only a timer that has
  // not yet fired is removed here.
  if (alertRefCon.timer != nullptr) RemoveEventLoopTimer(alertRefCon.timer);
  // On failure the caller's *itemHit is left unchanged.
  if (err == noErr && itemHit != nullptr) *itemHit = item;
  return err;
}

AlertStdCFStringAlertParamRec Params(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                     CFStringRef otherButtonTitle) {
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  params.movable = true;
  params.helpButton = false;
  // A null default title falls back to the standard OK text, so the alert always has a default
  // button.
  params.defaultText = defaultButtonTitle != nullptr ? defaultButtonTitle : kAlertDefaultOKText;
  params.cancelText = cancelButtonTitle;
  params.otherText = otherButtonTitle;
  params.defaultButton = kAlertStdAlertOKButton;
  // With no cancel title, no button is marked as the cancel button. The two- and three-button
  // callers always pass a title, substituting the standard text for null.
  params.cancelButton = cancelButtonTitle != nullptr ? kAlertStdAlertCancelButton : 0;
  params.position = kWindowDefaultPosition;
  params.flags = 0;
  return params;
}

}  // namespace

OSStatus DI_StandardAlertOneButton(AlertType alertType, CFStringRef defaultButtonTitle, CFStringRef message,
                                   CFStringRef explanation, SInt32 secondsToWait) {
  AlertStdCFStringAlertParamRec params = Params(defaultButtonTitle, nullptr, nullptr);
  // Only stop and caution alerts play the sound. Note and plain alerts open silently.
  if (alertType == kAlertStopAlert || alertType == kAlertCautionAlert) AlertSoundPlay();
  DialogRef alert = nullptr;
  OSStatus err = CreateStandardAlert(alertType, message, explanation, &params, &alert);
  if (err != noErr) return err;
  // A one-button alert has no answer worth returning, so no item pointer is passed.
  return RunWithTimeOut(alert, secondsToWait, nullptr);
}

namespace {
// Presses the alert's default button at once when what it asks has been settled.
struct SettledWatch {
  // The watch lives on TwoButtons' frame, and the timer that reads it is removed before that frame
  // returns.
  DialogRef alert;
  DI_AlertSettledProc settled;
  void *data;
};
void WatchSettled(EventLoopTimerRef, void *refCon) {
  auto *watch = static_cast<SettledWatch *>(refCon);
  // A zero-second dialog timeout presses OK on the alert's next chance. This can win over the
  // cancel-on-time-out timer, which presses its button only after secondsToWait + 1 seconds.
  if (watch->settled(watch->data)) SetDialogTimeout(watch->alert, kAlertStdAlertOKButton, 0);
}

OSStatus TwoButtons(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle, CFStringRef message,
                    CFStringRef explanation, SInt32 secondsToWait, DialogItemIndex *itemHit,
                    DialogItemIndex timeOutButton, DI_AlertSettledProc settled = nullptr, void *data = nullptr) {
  AlertStdCFStringAlertParamRec params =
      Params(defaultButtonTitle, cancelButtonTitle != nullptr ? cancelButtonTitle : kAlertDefaultCancelText, nullptr);
  AlertSoundPlay();
  DialogRef alert = nullptr;
  OSStatus err = CreateStandardAlert(kAlertCautionAlert, message, explanation, &params, &alert);
  if (err != noErr) return err;
  // Filled in whether or not settled is given. It is only read by the watcher timer, which is
  // installed only when settled is non-null.
  SettledWatch watch{alert, settled, data};
  EventLoopTimerRef watcher = nullptr;
  if (settled != nullptr &&
      (err = InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0.2, WatchSettled, &watch, &watcher)) != noErr) {
    // The alert was created but will not run, so it is disposed before the error is returned.
    DisposeDialog(alert);
    return err;
  }
  err = RunWithTimeOut(alert, secondsToWait, itemHit, timeOutButton);
  // The watcher must go before watch leaves scope. Otherwise a later firing would read a dead
  // stack record.
  if (watcher != nullptr) RemoveEventLoopTimer(watcher);
  return err;
}
}  // namespace

OSStatus DI_StandardAlertTwoButtons(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                    CFStringRef message, CFStringRef explanation, SInt32 secondsToWait,
                                    DialogItemIndex *itemHit) {
  // Time-out button 0 means the time-out presses the default (OK) button.
  return TwoButtons(defaultButtonTitle, cancelButtonTitle, message, explanation, secondsToWait, itemHit, 0);
}

OSStatus DI_StandardAlertTwoButtonsCancelOnTimeOut(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                                   CFStringRef message, CFStringRef explanation,
                                                   SInt32 secondsToWait, DialogItemIndex *itemHit) {
  return TwoButtons(defaultButtonTitle, cancelButtonTitle, message, explanation, secondsToWait, itemHit,
                    kAlertStdAlertCancelButton);
}

OSStatus DI_StandardAlertTwoButtonsUntilSettled(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                                CFStringRef message, CFStringRef explanation, SInt32 secondsToWait,
                                                DI_AlertSettledProc settled, void *data, DialogItemIndex *itemHit) {
  // Without a procedure there would be nothing to watch, so the call is refused before any alert
  // is created.
  if (settled == nullptr) return paramErr;
  return TwoButtons(defaultButtonTitle, cancelButtonTitle, message, explanation, secondsToWait, itemHit,
                    kAlertStdAlertCancelButton, settled, data);
}

OSStatus DI_StandardAlertThreeButtons(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                      CFStringRef otherButtonTitle, CFStringRef message, CFStringRef explanation,
                                      SInt32 secondsToWait, DialogItemIndex *itemHit) {
  // The third button is the point of this call, so a missing title is refused before any alert is
  // made.
  if (otherButtonTitle == nullptr) return paramErr;
  AlertStdCFStringAlertParamRec params = Params(
      defaultButtonTitle, cancelButtonTitle != nullptr ? cancelButtonTitle : kAlertDefaultCancelText, otherButtonTitle);
  DialogRef alert = nullptr;
  OSStatus err = CreateStandardAlert(kAlertCautionAlert, message, explanation, &params, &alert);
  if (err != noErr) return err;
  // Unlike the two-button forms, no sound is played before the alert is created.
  return RunWithTimeOut(alert, secondsToWait, itemHit);
}

OSStatus DI_CreateStandardSheetAlertTwoButtons(CFStringRef defaultButtonTitle, CFStringRef cancelButtonTitle,
                                               CFStringRef message, CFStringRef explanation,
                                               EventTargetRef notifyTarget, DialogRef *alert) {
  // The sheet has to be handed back through *alert, so a null pointer is refused before anything
  // is created.
  if (alert == nullptr) return paramErr;
  AlertStdCFStringAlertParamRec params =
      Params(defaultButtonTitle, cancelButtonTitle != nullptr ? cancelButtonTitle : kAlertDefaultCancelText, nullptr);
  AlertSoundPlay();
  // The sheet is created but not run or shown here. The caller owns it and is notified through
  // notifyTarget.
  return CreateStandardSheet(kAlertCautionAlert, message, explanation, &params, notifyTarget, alert);
}

void DI_TimeOutTimer(EventLoopTimerRef timer, void *alertRefCon) {
  auto *refCon = static_cast<DI_AlertRefCon *>(alertRefCon);
  // A null record means there is no alert to press, so the timer is left in place.
  if (refCon == nullptr) return;
  // The one-second timeout lets the dialog itself perform the press, for example button 2 for the
  // cancel-on-time-out forms.
  SetDialogTimeout(refCon->alert, refCon->timeOutButton != 0 ? refCon->timeOutButton : DialogItemIndex(kAlertStdAlertOKButton), 1);
  RemoveEventLoopTimer(timer);
  // Nulling the field keeps RunWithTimeOut from removing this timer a second time after the alert
  // ends.
  refCon->timer = nullptr;
}

void DI_DisposeTimers(DI_DlgRefCon *dlgRefCon) {
  if (dlgRefCon == nullptr) return;
  // The array holds addresses of the fields, so clearing through them resets the record itself.
  // This makes a second call harmless.
  EventLoopTimerRef *timers[] = {&dlgRefCon->checkEtiTimer, &dlgRefCon->controlsIdler, &dlgRefCon->initDialogTimer,
                                 &dlgRefCon->dialogUpdater};
  for (EventLoopTimerRef *timer : timers) {
    if (*timer != nullptr) RemoveEventLoopTimer(*timer);
    *timer = nullptr;
  }
}

OSStatus DI_EtiEventHandler(EventHandlerCallRef callRef, EventRef event, void *view) {
  OSStatus err = DI_CursorTrackingEventHandler(callRef, event, view);
  if (err == eventNotHandledErr) err = DI_EtiInputEventHandler(callRef, event, view);
  return err;
}

OSStatus DI_CursorTrackingEventHandler(EventHandlerCallRef, EventRef event, void *view) {
  if (GetEventClass(event) != kEventClassControl) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventControlTrackingAreaEntered: {
      auto *control = static_cast<HIViewRef>(view);
      // An inactive or hidden field still reports the event as handled but leaves the cursor as it
      // is.
      if (HIViewIsActive(control, nullptr) && HIViewIsVisible(control)) SetThemeCursor(kThemeIBeamCursor);
      return noErr;
    }
    case kEventControlTrackingAreaExited:
      SetThemeCursor(kThemeArrowCursor);
      return noErr;
    default:
      return eventNotHandledErr;
  }
}

OSStatus DI_EtiInputEventHandler(EventHandlerCallRef, EventRef event, void *view) {
  auto *control = static_cast<HIViewRef>(view);
  auto *dlgRefCon = static_cast<DI_DlgRefCon *>(GetWRefCon(GetControlOwner(control)));
  // The dialog's window refcon must be a DI_DlgRefCon that has an item-to-index mapper. Otherwise
  // the event passes through untouched.
  if (dlgRefCon == nullptr || dlgRefCon->numericItems.ItemToEtiIndex == nullptr) return eventNotHandledErr;
  HIViewID viewID{};
  if (GetControlID(control, &viewID) != noErr) return eventNotHandledErr;
  // The control's ID number is taken as the dialog item number. For example, item 7 might map to
  // edit-text index 2, and 0 means it is no numeric edit text.
  const SInt32 index = dlgRefCon->numericItems.ItemToEtiIndex(viewID.id);
  // An index outside the dialog's array would write past it; such items count as no edit text.
  if (index <= 0 || index > dlgRefCon->numEtiItems || dlgRefCon->etiHit == nullptr) return eventNotHandledErr;

  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  bool edited = false, atOnce = false;
  if (eventClass == kEventClassHIComboBox && kind == kEventComboBoxListItemSelected) {
    edited = true;
  } else if (eventClass == kEventClassTextField &&
             (kind == kEventTextAccepted || kind == kEventTextShouldChangeInRange || kind == kEventTextDidChange)) {
    edited = true;
    // Pressing Return or Enter (text accepted) asks for an immediate check. Keystrokes and list
    // picks wait the item's delay, so a field with textCheckDelay 0.5 is checked half a second
    // after its latest change.
    atOnce = kind == kEventTextAccepted;
  }
  if (edited) {
    DI_EtiData &eti = dlgRefCon->etiHit[index];
    eti.hit = true;
    GetUTCDateTime(&eti.time, kNilOptions);
    // Each edit pushes the next fire time back, so steady typing delays the check until a pause.
    if (dlgRefCon->checkEtiTimer != nullptr)
      SetEventLoopTimerNextFireTime(dlgRefCon->checkEtiTimer, atOnce ? kEventDurationNoWait : eti.textCheckDelay);
  }
  // Even a marked edit returns not-handled, so the text field's standard handler still applies the
  // change.
  return eventNotHandledErr;
}
