// What the application tests that run Brizel in-process read and answer: the log's text, the project
// dialog's items, the status window's text, and alerts answered with their default button while their texts
// are kept.
#pragma once

#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "engine/runtime/dialog_items.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/text_views_qt.h"
#include "support/gui_driver.h"
#include "toolkit/dialog_items.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include <QTextEdit>
#include <QWidget>

#include <string>
#include <vector>

namespace bz_app_road {

inline std::string LogText() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  CFStringRef s = nullptr;
  if (TXN_GetDataAsCFStr(LOG_GetTXNObject(name.get()), 0, kTXNEndOffset, &s) != noErr) return "";
  PL_CFScoped<CFStringRef> held(s);
  return PL_CFStringToUTF8(s);
}

// The project dialog's item, as a widget.
inline QWidget *W(SInt32 item) { return TD_FindControl(BZ_GetProjDlgWindow(), item); }

inline bool Active(SInt32 item) {
  Boolean active = false;
  GL_IsDialogItemActiveByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, &active);
  return active;
}

inline std::string StatusText() {
  HIViewRef view = nullptr;
  if (BZ_GetStatusWindow() == nullptr ||
      HIViewFindByID(HIViewGetRoot(BZ_GetStatusWindow()), HIViewID{'Orl1', 2000}, &view) != noErr)
    return "";
  return PL_GetTextViewWidget(view)->toPlainText().toStdString();
}

// Every alert is answered at once with its default button (install with PL_SetAlertRunProc); the texts
// shown, message and explanation, are kept in AlertTexts().
inline std::vector<std::string> &AlertTexts() {
  static std::vector<std::string> texts;
  return texts;
}
inline OSStatus AnswerAndKeep(DialogRef alert, DialogItemIndex *itemHit) {
  PL_AlertDescription description{};
  if (PL_GetAlertDescription(alert, &description) == noErr)
    AlertTexts().push_back(PL_CFStringToUTF8(description.message) + " " + PL_CFStringToUTF8(description.explanation));
  if (itemHit != nullptr) *itemHit = kAlertStdAlertOKButton;
  return noErr;
}

}  // namespace bz_app_road
