// The status window.
#include "app/services/status_window.h"

#include "app/services/window_lookup.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/shell_senders.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/formatter.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/text_views.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include <string>

namespace {

// InitStatusWindow gives the text view this ID, and ShowStatusText finds the view by it, so both
// depend on the same value.
constexpr HIViewID kStatusTextID{'Orl1', 2000};
// metal, compositing, standard handler
constexpr WindowAttributes kStatusWindowAttributes = 0x02080100;
constexpr TXNFrameOptions kStatusFrameOptions = 0x883;

// The flags live here from start-up on, so that setters called before the window exists are kept.
BZ_StatusData gStatus{{}, BZ_Status(-1), kBZ_SubStatusMain};
// gActual is a reference into gStatus. The flag setters below therefore write into the same record
// that the window's data points to once it exists.
BZ_ActualStatus &gActual = gStatus.actualStatus;
// The saved result of the project that finished last, while the Ready status names it (owned).
CFStringRef gFinishedResult = nullptr;
// savedStatus starts at -1, which matches no real status, so the first BZ_UpdateStatus always
// draws.
BZ_Status &gSavedStatus = gStatus.savedStatus;
BZ_SubStatus &gSavedSubStatus = gStatus.savedSubStatus;

// The key doubles as its own fallback, so a missing localisation shows the key itself.
CFStringRef CopyLocalized(CFStringRef key) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

BZ_WindowData *WindowData(WindowRef window) {
  return window != nullptr ? reinterpret_cast<BZ_WindowData *>(GetWRefCon(window)) : nullptr;
}

// The array is indexed by the status value, so its order must follow the BZ_Status values up to
// kBZ_StartingupProject. Any other value, including the -1 marker, gives no first line.
const char *StatusKey(BZ_Status status) {
  static const char *const keys[] = {"BZ Ready",      "BZ Analyzing",     "BZ Making random noise tables",
                                     "BZ Previewing", "BZ Processing",    "BZ Opening movie",
                                     "BZ Connecting to server", "BZ Quitting", "BZ Starting up project"};
  return status >= 0 && status <= kBZ_StartingupProject ? keys[status] : nullptr;
}

// Stages 4 and 8 share one text. Any stage without a case, such as 0 when no host answers, adds no
// third line.
const char *StageKey(UInt32 stage) {
  switch (stage) {
    case 1: return "BZ Average";
    case 2: return "BZ Varying brightness";
    case 4:
    case 8: return "BZ Reduce noise";
    case 16: return "BZ Remove logo";
    default: return nullptr;
  }
}

UInt32 AutoSettStage() {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  return host != nullptr && host->getAutoSettStage != nullptr ? host->getAutoSettStage(host->refCon) : 0;
}

// Puts the text into the window's text view; an unchanged text is drawn again without being set anew,
// so that a draw-content event never sets off another one.
OSStatus ShowStatusText(CFStringRef text) {
  WindowRef window = BZ_GetStatusWindow();
  // With no window, the call succeeds and the text is dropped. Setters used before the window
  // exists do not report errors, and the flags in gStatus are drawn later.
  if (window == nullptr) return noErr;
  HIViewRef view = nullptr;
  OSStatus err = HIViewFindByID(HIViewGetRoot(window), kStatusTextID, &view);
  if (err != noErr) return err;
  CFStringRef current = nullptr;
  TXNObject object = HITextViewGetTXNObject(view);
  // The current text is a new string in both branches, so it is released whether or not it
  // matches.
  if (TXN_GetDataAsCFStr(object, kTXNStartOffset, kTXNEndOffset, &current) == noErr && current != nullptr &&
      CFStringCompare(current, text, 0) == kCFCompareEqualTo) {
    CFRelease(current);
  } else {
    if (current != nullptr) CFRelease(current);
    if ((err = TXN_SetHITextViewReadOnlyText(window, kStatusTextID, text)) != noErr) return err;
  }
  // The view is redrawn even when its text was left as it was.
  HIViewSetNeedsDisplay(view, true);
  return HIViewRender(view);
}

}  // namespace

OSStatus BZ_CreateStatusWindow(Point savedLoc) {
  // The window is 200 by 80 points. InitStatusWindow sizes the text view from this content area.
  const Rect bounds{50, 320, 130, 520};
  WindowRef window = nullptr;
  OSStatus err = CreateNewWindow(kFloatingWindowClass, kStatusWindowAttributes, &bounds, &window);
  if (err != noErr) return err;
  // On failure, the record that initialisation may already have attached is deleted before the
  // window is disposed, so neither leaks.
  if ((err = BZ_InitStatusWindow(window)) != noErr) {
    delete WindowData(window);
    DisposeWindow(window);
    return err;
  }
  GL_PositionWindow(window, savedLoc);
  ShowWindow(window);
  return noErr;
}

OSStatus BZ_InitStatusWindow(WindowRef window) {
  if (window == nullptr) return paramErr;
  PL_CFScoped<CFStringRef> title(CopyLocalized(CFSTR("BZ Status window name")));
  OSStatus err = SetWindowTitleWithCFString(window, title.get());
  if (err != noErr) return err;
  Rect port{};
  if ((err = GetWindowBounds(window, kWindowContentRgn, &port)) != noErr) return err;
  // The view is inset 10 points on the left and made 20 narrower. For the 200-point window that
  // gives x 10 and width 180, leaving 10-point margins on both sides.
  const HIRect frame{{10, 0}, {CGFloat(port.right - port.left - 20), CGFloat(port.bottom - port.top)}};
  // The window's reference constant owns this record from here on. BZ_DisposeStatusWindow and the
  // failure path in BZ_CreateStatusWindow delete it.
  auto *record = new BZ_WindowData{};
  record->window = window;
  record->type = 'STTU';
  SetWRefCon(window, reinterpret_cast<SRefCon>(record));
  HIViewRef view = nullptr;
  if ((err = HITextViewCreate(&frame, 0, kStatusFrameOptions, &view)) != noErr) return err;
  record->textView = view;
  if ((err = HIViewAddSubview(HIViewGetRoot(window), view)) != noErr) return err;
  if ((err = HIViewSetID(view, kStatusTextID)) != noErr) return err;
  if ((err = HIViewSetFrame(view, &frame)) != noErr) return err;
  TXNObject object = HITextViewGetTXNObject(view);
  // The grey of the window's content shows through the text.
  const RGBColor grey{55000, 55000, 55000};
  if ((err = TXN_SetBackground(object, &grey)) != noErr) return err;
  // The text object is made writable for the size and font changes and set read-only again, so the
  // user cannot edit the status.
  if ((err = TXN_SetReadOnly(object, 0)) != noErr) return err;
  if ((err = TXN_SetSize(object, 9)) != noErr) return err;
  if ((err = TXN_SetFont(object, -5)) != noErr) return err;
  if ((err = TXN_SetReadOnly(object, 1)) != noErr) return err;
  if ((err = HIViewSetVisible(view, true)) != noErr) return err;
  // The window's data points at the global record, so status set before and after the window
  // exists is the same state.
  record->data = &gStatus;
  // The current status is drawn and saved here, so later BZ_UpdateStatus calls redraw only when it
  // changes.
  gSavedStatus = BZ_GetStatus(BZ_GetActualStatus(), &gSavedSubStatus);
  if ((err = BZ_SetStatusStringNew(gSavedStatus, gSavedSubStatus)) != noErr) return err;
  static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowClose},
                                        {kEventClassWindow, kEventWindowActivated},
                                        {kEventClassWindow, kEventWindowDeactivated},
                                        {kEventClassWindow, kEventWindowDrawContent}};
  InstallEventHandler(GetWindowEventTarget(window), BZ_StatusWindowEventHandler, 4, kinds, window, nullptr);
  return noErr;
}

OSStatus BZ_StatusWindowEventHandler(EventHandlerCallRef, EventRef event, void *) {
  if (GetEventClass(event) != kEventClassWindow) return eventNotHandledErr;
  switch (GetEventKind(event)) {
    case kEventWindowDrawContent:
      // Every draw-content event sets the text again. ShowStatusText keeps an unchanged text from
      // setting off another draw.
      BZ_UpdateStatus(true);
      return noErr;
    case kEventWindowClose:
      // Returning noErr marks the close as handled, so the standard handler does not close the
      // window.
      return noErr;  // the user cannot close it
    default:
      // Activation and deactivation are registered but fall through here, leaving them to the
      // standard handler.
      return eventNotHandledErr;
  }
}

// Priority, lowest to highest: any running project gives Processing, else the front project's
// analysing or preview-calculating state. Then making noise tables, opening a movie, connecting to
// a server or quitting override it, in that order. For example, an analysis with opening-movie set
// shows Opening movie, and its sub-status stays Main.
BZ_Status BZ_GetStatus(BZ_ActualStatus *actualStatus, BZ_SubStatus *subStatus) {
  BZ_ActualStatus *actual = actualStatus != nullptr ? actualStatus : BZ_GetActualStatus();
  // The project count and the quitting and noise-table flags are refreshed on every call. The
  // opening-movie and server flags come only from their setters.
  actual->numProjects = BZ_GetNumProjects();
  const BZ_ProjPtr project = gBZ.project;
  const BZ_ExecuteState exec = project != nullptr ? project->state.exec.load() : kBZ_ProjStateReady;
  BZ_Status status = kBZ_StatusReady;
  if (actual->numProjects >= 1)
    status = kBZ_Processing;
  else if (exec == kBZ_ProjStateAnalyzingMovie)
    status = kBZ_StatusAnalyzing;
  else if (exec == kBZ_ProjStatePreviewing && project->state.subExec == kBZ_ProjSubStateCalcPreview)
    status = kBZ_StatusPreviewing;  // a drawn preview waits for the next change: nothing runs then
  actual->quitting = gBZ.startQuitting || gBZ.done;
  actual->makingRandomNoiseTables = BZ_GetMakingRandomNoiseTables();
  if (actual->makingRandomNoiseTables)
    status = kBZ_StatusMakingRandomNoiseTables;
  else if (actual->openingMovie)
    status = kBZ_OpeningMovie;
  else if (actual->connectingToServer)
    status = kBZ_ConnectingToServer;
  else if (actual->quitting)
    status = kBZ_Quitting;
  BZ_SubStatus sub = kBZ_SubStatusMain;
  const BZ_ExecuteSubState subExec = project != nullptr ? project->state.subExec.load() : kBZ_ProjSubStateMain;
  // A sub-status is chosen only for the two statuses it belongs to. Any overriding status keeps
  // Main.
  if (status == kBZ_StatusAnalyzing && subExec == kBZ_ProjSubStateCalcAutoSett) sub = kBZ_SubStatusCalcAutosett;
  if (status == kBZ_StatusPreviewing && subExec == kBZ_ProjSubStateCalcPreview) sub = kBZ_SubStatusCalcPreview;
  if (subStatus != nullptr) *subStatus = sub;
  return status;
}

OSStatus BZ_UpdateStatus(Boolean always) {
  BZ_SubStatus sub = kBZ_SubStatusMain;
  const BZ_Status status = BZ_GetStatus(BZ_GetActualStatus(), &sub);
  // Whatever runs next makes the finished project's line history.
  if (status != kBZ_StatusReady && gFinishedResult != nullptr) {
    CFRelease(gFinishedResult);
    gFinishedResult = nullptr;
  }
  OSStatus err = noErr;
  // Unless always is set, the text is rebuilt only when status or sub-status differs from the
  // saved pair.
  if (always || status != gSavedStatus || sub != gSavedSubStatus) err = BZ_SetStatusStringNew(status, sub);
  gSavedStatus = status;
  gSavedSubStatus = sub;
  return err;
}

// -1 equals no real status, so the next BZ_UpdateStatus always redraws.
void BZ_ForceStatusUpdate() { gSavedStatus = BZ_Status(-1); }

OSStatus BZ_SetStatusStringNew(BZ_Status status, BZ_SubStatus subStatus) {
  PL_CFScoped<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
  if (text.get() == nullptr) return memFullErr;
  auto append = [&](const char *key) {
    CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    PL_CFScoped<CFStringRef> line(CopyLocalized(k));
    CFRelease(k);
    CFStringAppend(text.get(), line.get());
  };
  // A finished project shows "finished" and its saved name on two lines instead of the Ready text.
  // This happens only in plain Ready.
  if (status == kBZ_StatusReady && subStatus == kBZ_SubStatusMain && gFinishedResult != nullptr) {
    append("BZ Project finished");
    CFStringAppend(text.get(), CFSTR("\n"));
    PL_CFScoped<CFStringRef> format(CopyLocalized(CFSTR("BZ Saved as")));
    PL_CFScoped<CFStringRef> saved(CFStringCreateWithFormat(nullptr, nullptr, format.get(), gFinishedResult));
    if (saved.get() != nullptr) CFStringAppend(text.get(), saved.get());
    return ShowStatusText(text.get());
  }
  if (const char *key = StatusKey(status)) append(key);
  if (subStatus == kBZ_SubStatusCalcPreview) {
    CFStringAppend(text.get(), CFSTR("\n"));
    append("BZ Calculating preview");
  } else if (subStatus == kBZ_SubStatusMain && status == kBZ_StatusAnalyzing) {
    CFStringAppend(text.get(), CFSTR("\n"));
    append("BZ Finding noise levels");
  } else if (subStatus == kBZ_SubStatusCalcAutosett) {
    CFStringAppend(text.get(), CFSTR("\n"));
    append("BZ Calculating automatic setting");
    CFStringAppend(text.get(), CFSTR("\n"));
    if (const char *stage = StageKey(AutoSettStage())) append(stage);
  }
  return ShowStatusText(text.get());
}

// Builds the same lines as BZ_SetStatusStringNew from fixed English words, without localisation.
// It writes them straight into the window record's text view, restyling it the same way. It
// returns noErr when there is no window.
OSStatus BZ_SetStatusString(BZ_Status status, BZ_SubStatus subStatus) {
  static const char *const texts[] = {"Ready",      "Analyzing",  "Making random noise tables",
                                      "Previewing", "Processing", "Opening movie",
                                      "Connecting to server", "Quitting", "Starting up project"};
  std::string line = status >= 0 && status <= kBZ_StartingupProject ? texts[status] : "";
  if (subStatus == kBZ_SubStatusCalcPreview) {
    line += "\nCalculating preview";
  } else if (subStatus == kBZ_SubStatusMain && status == kBZ_StatusAnalyzing) {
    line += "\nFinding noise levels";
  } else if (subStatus == kBZ_SubStatusCalcAutosett) {
    line += "\nCalculating automatic setting";
    const UInt32 stage = AutoSettStage();
    if (stage == 1) line += "\nAverage";
    if (stage == 4 || stage == 8) line += "\nReduce noise";
    if (stage == 16) line += "\nRemove logo";
  }
  WindowRef window = BZ_GetStatusWindow();
  BZ_WindowData *record = WindowData(window);
  if (record == nullptr) return noErr;
  TXNObject object = HITextViewGetTXNObject(record->textView);
  OSStatus err = TXN_SetReadOnlyText(object, line.data(), long(line.size()));
  if (err == noErr) err = TXN_SetReadOnly(object, 0);
  if (err == noErr) err = TXN_SetSize(object, 9);
  if (err == noErr) err = TXN_SetFont(object, -5);
  if (err == noErr) err = TXN_SetReadOnly(object, 1);
  if (err == noErr) err = HIViewRender(record->textView);
  return err;
}

// The name is copied, not kept, and any earlier one is released. The forced update draws it at
// once while the status is Ready.
void BZ_SetStatusFinishedResult(CFStringRef resultName) {
  if (gFinishedResult != nullptr) CFRelease(gFinishedResult);
  gFinishedResult = resultName != nullptr ? CFStringCreateCopy(nullptr, resultName) : nullptr;
  BZ_UpdateStatus(true);
}

// The forced redraw happens only when a name is actually shown.
void BZ_ClearStatusFinishedResult() {
  if (gFinishedResult == nullptr) return;
  BZ_SetStatusFinishedResult(nullptr);
}

// These setters only record the flag. The status text changes at the next BZ_UpdateStatus.
void BZ_SetConnectingToServer(Boolean flag) { gActual.connectingToServer = flag != 0; }
void BZ_SetOpeningMovie(Boolean flag) { gActual.openingMovie = flag != 0; }

BZ_ActualStatus *BZ_GetActualStatus() { return &gActual; }

OSStatus BZ_DisposeStatusWindow() {
  WindowRef window = BZ_GetStatusWindow();
  if (window == nullptr) return noErr;
  // The position is saved before disposal, so the next BZ_CreateStatusWindow can place the window
  // where it was.
  GL_SaveWindowPosition(window, &gBZ.savedWindowLoc[kBZ_StatusWindowID]);
  delete WindowData(window);
  // The reference constant is cleared after the record is deleted and before disposal, so nothing
  // finds the freed record through the window.
  SetWRefCon(window, 0);
  DisposeWindow(window);
  // Resetting the saved status makes a recreated window draw its text at the first update.
  gSavedStatus = BZ_Status(-1);
  return noErr;
}
