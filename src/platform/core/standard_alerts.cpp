// Dialog Manager stand-in for standard alerts and sheets.
#include "platform/core/standard_alerts.h"
#include "platform/core/stand_ins.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

// One live alert or sheet. Its description owns retained references to its texts: Create retains
// them and DisposeDialog releases them.
struct OpaqueDialogPtr {
  PL_AlertDescription description{};
  // The time-out: the button it presses (0: none) and when (GetCurrentEventTime's clock).
  DialogItemIndex timeoutButton = 0;
  UInt32 timeoutSeconds = 0;
  // Set by SetDialogTimeout to the current event time plus the seconds; it is read only while
  // timeoutButton is nonzero.
  EventTime timeoutAt = 0;
};

namespace {

// Owns every alert made by Create. A DialogRef is valid exactly while its pointer is in this
// vector, which is what Live checks.
std::vector<std::unique_ptr<OpaqueDialogPtr>> gDialogs;
PL_AlertRunProc gRunProc = nullptr;
PL_AlertSoundProc gSoundProc = nullptr;
// A one-shot answer: when nonzero, the next RunStandardAlert returns it without running anything
// and clears it.
DialogItemIndex gNextAnswer = 0;
// A copy of the last run alert's description holding its own retained texts, so it outlives the
// disposed dialog.
PL_AlertDescription gLastRun{};
bool gHaveLastRun = false;
// Counts AlertSoundPlay calls, SysBeep's included. It is atomic, so increments made on different
// threads are not lost.
std::atomic<UInt32> gSoundCount{0};

// Items 1 and 2 get "OK" and "Cancel"; any other item, the third button among them, gets "Don't
// Save".
CFStringRef StandardText(DialogItemIndex item) {
  switch (item) {
    case kAlertStdAlertOKButton: return CFSTR("OK");
    case kAlertStdAlertCancelButton: return CFSTR("Cancel");
    default: return CFSTR("Don't Save");
  }
}

// A retained button text: the standard one for the default marker, null for none.
CFStringRef ButtonText(CFStringRef given, DialogItemIndex item) {
  if (given == nullptr) return nullptr;
  // The default marker is recognised by pointer identity, so for item 1 the marker becomes "OK"
  // and for item 3 "Don't Save".
  if (given == kAlertDefaultOKText) return StandardText(item);
  return static_cast<CFStringRef>(CFRetain(given));
}

void ReleaseTexts(PL_AlertDescription *d) {
  // Pointers to the fields let each be nulled after its release, so a second call on the same
  // description releases nothing twice.
  CFStringRef *texts[] = {&d->message, &d->explanation, &d->buttonText[0], &d->buttonText[1], &d->buttonText[2]};
  for (CFStringRef *t : texts) {
    if (*t != nullptr) CFRelease(*t);
    *t = nullptr;
  }
}

// Used after a description is copied by value, so that the copy holds references of its own.
void RetainTexts(PL_AlertDescription *d) {
  CFStringRef texts[] = {d->message, d->explanation, d->buttonText[0], d->buttonText[1], d->buttonText[2]};
  for (CFStringRef t : texts)
    if (t != nullptr) CFRetain(t);
}

// A linear search of gDialogs. A null pointer, or one that was disposed or never created, gives
// null, and callers turn that into paramErr.
OpaqueDialogPtr *Live(DialogRef dialog) {
  if (dialog == nullptr) return nullptr;
  for (auto &d : gDialogs)
    if (d.get() == dialog) return dialog;
  return nullptr;
}

bool HasButton(const PL_AlertDescription &d, SInt16 item) {
  // Item numbers 1 to 3 map to buttonText[0] to [2]. For example, item 2 exists only when
  // cancelText was given.
  return item >= 1 && item <= 3 && d.buttonText[item - 1] != nullptr;
}

OSStatus Create(AlertType alertType, CFStringRef error, CFStringRef explanation,
                const AlertStdCFStringAlertParamRec *param, bool isSheet, EventTargetRef notifyTarget,
                DialogRef *outAlert) {
  // Cleared before the other checks, so every failing call leaves the caller with null.
  if (outAlert == nullptr) return paramErr;
  *outAlert = nullptr;
  // The alert type must lie in the enum's range from stop alert to plain alert.
  if (error == nullptr || alertType < kAlertStopAlert || alertType > kAlertPlainAlert) return paramErr;
  AlertStdCFStringAlertParamRec defaults;
  // Without a parameter block the defaults apply: a movable alert with only an OK default button.
  if (param == nullptr) {
    GetStandardAlertDefaultParams(&defaults, kStdCFStringAlertVersionOne);
    param = &defaults;
  }
  if (param->version != kStdCFStringAlertVersionOne) return paramErr;
  auto dialog = std::make_unique<OpaqueDialogPtr>();
  PL_AlertDescription &d = dialog->description;
  d.type = alertType;
  d.isSheet = isSheet;
  d.notifyTarget = notifyTarget;
  // The default button always exists, with the standard text when none is given.
  d.buttonText[0] = ButtonText(param->defaultText != nullptr ? param->defaultText : kAlertDefaultOKText, 1);
  // The cancel and other buttons exist only when their text is given, and ButtonText turns the
  // default marker into the standard text for that item.
  d.buttonText[1] = ButtonText(param->cancelText, 2);
  d.buttonText[2] = ButtonText(param->otherText, 3);
  d.defaultButton = param->defaultButton;
  d.cancelButton = param->cancelButton;
  // A default or cancel button must be 0 or name a button that has text. For example, cancelButton
  // 2 with no cancelText fails, and the button texts already retained are released.
  const bool buttonsOk = (d.defaultButton == 0 || HasButton(d, d.defaultButton)) &&
                         (d.cancelButton == 0 || HasButton(d, d.cancelButton));
  if (!buttonsOk) {
    ReleaseTexts(&d);
    return paramErr;
  }
  // The message and explanation are retained only after the buttons pass, so the failure path
  // above has only button texts to release.
  d.message = static_cast<CFStringRef>(CFRetain(error));
  d.explanation = explanation != nullptr ? static_cast<CFStringRef>(CFRetain(explanation)) : nullptr;
  *outAlert = dialog.get();
  // The caller gets a plain pointer, and gDialogs keeps ownership until DisposeDialog.
  gDialogs.push_back(std::move(dialog));
  return noErr;
}

// The headless wait: dispatches until the time-out is due; unimpErr when nothing could ever answer.
OSStatus WaitHeadless(DialogRef alert, DialogItemIndex *itemHit) {
  // Repeats until the time-out fires or nothing is left that could answer.
  for (;;) {
    DialogItemIndex button = 0;
    // An expired time-out answers at once with its button.
    if (PL_AlertTimeoutDue(alert, &button)) {
      *itemHit = button;
      return noErr;
    }
    // With no time-out, no timer pending and an empty main queue, nothing could ever answer, so
    // the call returns unimpErr instead of spinning.
    if (alert->timeoutButton == 0 && PL_NextTimerFireTime() == kEventDurationForever &&
        GetNumEventsInQueue(GetMainEventQueue()) == 0)
      return unimpErr;
    // Without a time-out the predicate stays false, so the wait ends only when the event loop
    // returns by itself, after which the checks above run again.
    PL_RunEventLoopUntil([alert] { return alert->timeoutButton != 0 && PL_AlertTimeoutDue(alert, nullptr); },
                         0.05);
  }
}

}  // namespace

// The record is zeroed first, so every field not set here, cancel and other texts included, is
// null or 0.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version) {
  if (param == nullptr || version != kStdCFStringAlertVersionOne) return paramErr;
  *param = AlertStdCFStringAlertParamRec{};
  param->version = version;
  param->movable = true;
  param->helpButton = false;
  param->defaultText = kAlertDefaultOKText;
  param->defaultButton = kAlertStdAlertOKButton;
  param->position = kWindowDefaultPosition;
  return noErr;
}

OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *param, DialogRef *outAlert) {
  return Create(alertType, error, explanation, param, false, nullptr, outAlert);
}

OSStatus CreateStandardSheet(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *param, EventTargetRef notifyTarget,
                             DialogRef *outSheet) {
  return Create(alertType, error, explanation, param, true, notifyTarget, outSheet);
}

OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP, DialogItemIndex *outItemHit) {
  // Sheets are rejected, because only modal alerts are run here.
  if (Live(inAlert) == nullptr || inAlert->description.isSheet) return paramErr;
  // The previous record's texts are released before it is overwritten, so each run keeps exactly
  // one set of references.
  if (gHaveLastRun) ReleaseTexts(&gLastRun);
  gLastRun = inAlert->description;
  RetainTexts(&gLastRun);
  gHaveLastRun = true;

  DialogItemIndex item = 0;
  OSStatus err = noErr;
  // The answer is chosen in order: a queued answer, then the installed run procedure, then the
  // headless wait.
  if (gNextAnswer != 0) {
    item = gNextAnswer;
    gNextAnswer = 0;
  } else if (gRunProc != nullptr) {
    err = gRunProc(inAlert, &item);
  } else {
    err = WaitHeadless(inAlert, &item);
  }
  // The alert is disposed on every path, errors included, so the DialogRef is invalid once this
  // returns.
  DisposeDialog(inAlert);
  // The item is written only on success.
  if (err == noErr && outItemHit != nullptr) *outItemHit = item;
  return err;
}

OSStatus SetDialogTimeout(DialogRef inDialog, SInt16 inButtonToPress, UInt32 inSecondsToWait) {
  // The time-out must press a button that exists.
  if (Live(inDialog) == nullptr || !HasButton(inDialog->description, inButtonToPress)) return paramErr;
  inDialog->timeoutButton = inButtonToPress;
  inDialog->timeoutSeconds = inSecondsToWait;
  // For example, at event time 100.0 a wait of 5 seconds is due at 105.0.
  inDialog->timeoutAt = GetCurrentEventTime() + inSecondsToWait;
  return noErr;
}

OSStatus GetDialogTimeout(DialogRef inDialog, SInt16 *outButtonToPress, UInt32 *outSecondsToWait,
                          UInt32 *outSecondsRemaining) {
  if (Live(inDialog) == nullptr) return paramErr;
  if (outButtonToPress != nullptr) *outButtonToPress = inDialog->timeoutButton;
  if (outSecondsToWait != nullptr) *outSecondsToWait = inDialog->timeoutSeconds;
  if (outSecondsRemaining != nullptr) {
    // The remaining time rounds up, so 2.3 seconds left reports 3. A time-out that is past due, or
    // none at all, reports 0.
    const double left = inDialog->timeoutButton != 0 ? inDialog->timeoutAt - GetCurrentEventTime() : 0.0;
    *outSecondsRemaining = left > 0 ? static_cast<UInt32>(std::ceil(left)) : 0;
  }
  return noErr;
}

void DisposeDialog(DialogRef theDialog) {
  // A null or already disposed reference finds nothing and returns, so disposing twice has no
  // effect.
  auto it = std::find_if(gDialogs.begin(), gDialogs.end(), [theDialog](auto &d) { return d.get() == theDialog; });
  if (it == gDialogs.end()) return;
  ReleaseTexts(&(*it)->description);
  gDialogs.erase(it);
}

void SysBeep(SInt16) { AlertSoundPlay(); }

void AlertSoundPlay() {
  // Counted even when no sound procedure is installed.
  gSoundCount.fetch_add(1);
  if (gSoundProc != nullptr) gSoundProc();
}

OSStatus PL_GetAlertDescription(DialogRef alert, PL_AlertDescription *description) {
  // The copy is shallow and its texts are not retained for the caller, so they stay valid only
  // while the dialog lives.
  if (Live(alert) == nullptr || description == nullptr) return paramErr;
  *description = alert->description;
  return noErr;
}

Boolean PL_AlertTimeoutDue(DialogRef alert, DialogItemIndex *button) {
  if (Live(alert) == nullptr || alert->timeoutButton == 0) return false;
  if (GetCurrentEventTime() < alert->timeoutAt) return false;
  // The button pointer is optional, as in WaitHeadless's predicate.
  if (button != nullptr) *button = alert->timeoutButton;
  return true;
}

void PL_SetAlertRunProc(PL_AlertRunProc proc) { gRunProc = proc; }
void PL_SetAlertSoundProc(PL_AlertSoundProc proc) { gSoundProc = proc; }
// Consumed by the next RunStandardAlert, whatever the alert.
void PL_SetNextAlertAnswer(DialogItemIndex item) { gNextAnswer = item; }
// Null until some alert has run.
const PL_AlertDescription *PL_GetLastRunAlert() { return gHaveLastRun ? &gLastRun : nullptr; }
UInt32 PL_GetAlertSoundCount() { return gSoundCount.load(); }

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetAlertRunProcListed =
    PL_ListStandIn({"PL_SetAlertRunProc", [] { return bool(gRunProc != nullptr); }, [] { gRunProc = nullptr; }});
// Each record reports installed while its procedure is non-null, and removing it clears the
// procedure, so alerts take the headless path again.
[[maybe_unused]] const bool kSetAlertSoundProcListed =
    PL_ListStandIn({"PL_SetAlertSoundProc", [] { return bool(gSoundProc != nullptr); }, [] { gSoundProc = nullptr; }});
}  // namespace
