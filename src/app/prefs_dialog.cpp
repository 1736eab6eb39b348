// The preferences dialog.
#include "app/prefs_dialog.h"

#include "app/services/app_preferences.h"
#include "app/services/error_display.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "engine/runtime/engine_host.h"
#include "general/processor_info.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/formatter.h"
#include "platform/core/standard_alerts.h"
#include "platform/core/memory.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/help_book.h"
#include "platform/ui/nib_controls.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/events_clicks_sounds.h"
#include "toolkit/log_window.h"
#include "toolkit/windows.h"

#include <algorithm>
#include <tuple>
#include <string>

namespace {

// Seconds each edit text item waits before it is checked, about 1.67 s; the save delay is how long
// after the last control hit the preferences are stored.
constexpr EventTime kTextCheckDelay = 5.0 / 3.0;
constexpr EventTime kSaveDelay = 2.0;

// Every control of the dialog is found by the signature 'Orl1' and its item number as the ID.
HIViewID Item(SInt32 item) { return HIViewID{'Orl1', item}; }

// The window's refcon holds the DI_DlgRefCon made by BZ_PrefsDialog; a null window or a cleared
// refcon gives null.
DI_DlgRefCon *RefCon(WindowRef window) {
  return window != nullptr ? reinterpret_cast<DI_DlgRefCon *>(GetWRefCon(window)) : nullptr;
}
// The dialog's own data hangs off the refcon, so it is null once DisposeRefCon has cleared the
// window's refcon.
BZ_PrefsDlgData *Data(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  return refCon != nullptr ? static_cast<BZ_PrefsDlgData *>(refCon->data) : nullptr;
}

OSStatus GetValue(WindowRef window, SInt32 item, SInt32 *value) {
  return GL_GetDialogItemValueByID(window, Item(item), value);
}
// Any nonzero control value counts as true; on failure *value is left untouched.
OSStatus GetBoolean(WindowRef window, SInt32 item, Boolean *value) {
  SInt32 v = 0;
  OSStatus err = GetValue(window, item, &v);
  if (err == noErr) *value = v != 0;
  return err;
}
OSStatus SetValue(WindowRef window, SInt32 item, SInt32 value) {
  return GL_SetDialogItemValueByID(window, Item(item), value);
}

// The 'yuv2' and 'yuvu' sources are read with the gamma that the preference gives them; tasks read that
// record while an analysis or preview runs, so such a run is stopped first and analysed again afterwards.
void ApplyYuv2Gamma(Boolean videoRange) {
  BZ_ProjPtr project = gBZ.project;
  // Nothing to do without a project, or while it is being opened or in any later state.
  if (project == nullptr || project->state.exec >= kBZ_ProjStateBeingOpened) return;
  // Any other state than ready means a run is going on, which the engine host is asked to stop.
  if (project->state.exec != kBZ_ProjStateReady) {
    const BZ_EngineHost *host = BZ_GetEngineHost();
    Boolean stopping = false;
    if (host != nullptr && host->stopMovieAnalysis != nullptr) host->stopMovieAnalysis(host->refCon, &stopping, true);
  }
  // Video range gives gamma 2.2, otherwise 1.8; only sources of these two types are touched.
  for (BZ_StatMovInfo &info : project->info.statMovInfo)
    if (info.cType == 'yuv2' || info.cType == 'yuvu') info.gamma = videoRange ? 2.2f : 1.8f;
  // This flag is what marks the input settings as changed, so the next analysis reads the sources
  // again.
  gBZ.dlgTaskData.inputSettChanged = true;
}

// Tears down in order: the dialog data and its save timer, the edit text handlers, the check
// timer, the window handler, then the refcon itself; each piece is checked for null, so a
// half-built refcon from a failed open is freed as well.
void DisposeRefCon(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return;
  if (BZ_PrefsDlgData *data = Data(window)) {
    if (data->changeTimer != nullptr) RemoveEventLoopTimer(data->changeTimer);
    delete data;
  }
  // Edit text entries are 1-based, so index 0 of etiHit is never used.
  for (int i = 1; refCon->etiHit != nullptr && i <= refCon->numEtiItems; ++i)
    if (refCon->etiHit[i].eventHandler != nullptr) RemoveEventHandler(refCon->etiHit[i].eventHandler);
  if (refCon->checkEtiTimer != nullptr) RemoveEventLoopTimer(refCon->checkEtiTimer);
  refCon->checkEtiTimer = nullptr;
  if (refCon->eventHandler != nullptr) RemoveEventHandler(refCon->eventHandler);
  delete[] refCon->etiHit;
  // With the refcon cleared, a timer or handler that still fires for this window finds no refcon
  // and does nothing.
  SetWRefCon(window, 0);
  delete refCon;
}

// Saves at once what is pending: the edit text checked and corrected, then the preferences stored.
void SavePendingChanges(WindowRef window) {
  BZ_PrefsDlgData *data = Data(window);
  // Nothing is pending when no control has been hit.
  if (data == nullptr || !data->anyChangeMade) return;
  // The check runs at once, with no timer, so a corrected maximum IRE is in the text before the
  // values are read.
  BZ_PrefsDlgCheckETI(nullptr, window);
  BZ_SaveAppPrefsSetInDialog(window);
}

}  // namespace

// The maximum IRE is the only edit text item, at index 1; any other index or item maps to 0.
SInt32 BZ_PrefsDlgEtiIndexToItem(SInt32 index) { return index == 1 ? kBZ_PrefsMaxIREItem : 0; }
SInt32 BZ_PrefsDlgItemToEtiIndex(SInt32 item) { return item == kBZ_PrefsMaxIREItem ? 1 : 0; }

OSStatus BZ_PrefsDialog() {
  // Only one preferences dialog exists: an open one is brought to the front instead.
  if (WindowRef open = BZ_GetPrefsWindow()) {
    SelectWindow(open);
    return noErr;
  }
  WindowRef window = nullptr;
  OSStatus err = CreateWindowFromNib(gBZ.nibRef, CFSTR("Preferences Dialog"), &window);
  if (err != noErr) return err;
  auto *refCon = new DI_DlgRefCon{};
  refCon->window = window;
  refCon->ID = kBZ_PrefsWindowID;
  refCon->numEtiItems = 1;
  // Two entries because indices run from 1 to numEtiItems.
  refCon->etiHit = new DI_EtiData[2]{};
  refCon->numericItems = DI_NumericItems{1, BZ_PrefsDlgEtiIndexToItem, BZ_PrefsDlgItemToEtiIndex};
  refCon->data = new BZ_PrefsDlgData{};
  SetWRefCon(window, reinterpret_cast<SRefCon>(refCon));
  // Timers, edit text filters and control values are set up before the window handler goes in, and
  // the handler only on success.
  if ((err = BZ_InitPrefsDialog(window)) == noErr) {
    static const EventTypeSpec kinds[] = {
        {kEventClassWindow, kEventWindowClose},   {kEventClassMenu, kEventMenuEnableItems},
        {kEventClassControl, kEventControlHit},   {kEventClassCommand, kEventCommandProcess},
        {kEventClassKeyboard, kEventRawKeyDown},  {kEventClassCommand, kEventCommandUpdateStatus}};
    err = InstallEventHandler(GetWindowEventTarget(window), BZ_PrefsDialogEventHandler, 6, kinds, window,
                              &refCon->eventHandler);
  }
  // Escape closes the dialog only once everything is installed.
  if (err == noErr) PL_SetWindowClosesOnEscape(window, true);
  // Any failure so far disposes what was installed and the window, so nothing stays half-open.
  if (err != noErr) {
    DisposeRefCon(window);
    DisposeWindow(window);
    return err;
  }
  // The location is the one BZ_ClosePrefsDialog stores, so the dialog reopens where it was closed.
  GL_PositionWindow(window, gBZ.savedWindowLoc[kBZ_PrefsWindowID]);
  ShowWindow(window);
  SelectWindow(window);
  return noErr;
}

OSStatus BZ_InitPrefsDialog(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return paramErr;
  // The timers and the edit text filters must exist before the values are set and the tabs shown.
  OSStatus err = BZ_PrefsDialogInstallTimers(window);
  if (err != noErr) return err;
  char quitKey = 0;
  // The quit key is kept only when it can be read; otherwise qCharCode stays 0.
  if (GL_GetQCharCode(&quitKey, &refCon->isVirtualKey) == noErr) refCon->qCharCode = UInt8(quitKey);
  BZ_AppPrefs prefs{};
  BZ_GetAppPrefs(&prefs);
  // Releases the stored sound name on every way out of this function.
  PL_CFScoped<CFStringRef> sound(prefs.successSound);
  if ((err = BZ_SetAppPrefsInDialog(window, 0, &prefs)) != noErr) return err;
  // Enables the items that depend on NTSC-safe colours before the first tab is shown.
  if ((err = BZ_PrefsDlgHandleDependentItems(window, kBZ_PrefsNtscSafeItem)) != noErr) return err;
  // The dialog always opens on tab 1, and only its pane is shown.
  if ((err = SetValue(window, kBZ_PrefsTabItem, 1)) != noErr) return err;
  return BZ_PrefsDlgHandleDependentItems(window, kBZ_PrefsTabItem);
}

OSStatus BZ_PrefsDialogInstallTimers(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  BZ_PrefsDlgData *data = Data(window);
  if (refCon == nullptr || data == nullptr) return paramErr;
  // Both timers start idle (first fire never, no repeat); the save timer fires only once a control
  // hit arms it.
  OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, BZ_PrefsDlgCheckETI, window,
                                       &refCon->checkEtiTimer);
  if (err != noErr) return err;
  if ((err = BZ_InstallPrefsDlgEtiFilters(window)) != noErr) return err;
  // The save timer is installed once, so a repeated call does not add a second one.
  if (data->changeTimer == nullptr)
    err = InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, BZ_SavePrefsChangeTimer, window,
                                &data->changeTimer);
  return err;
}

OSStatus BZ_InstallPrefsDlgEtiFilters(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return paramErr;
  static const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlTrackingAreaEntered},
                                        {kEventClassControl, kEventControlTrackingAreaExited},
                                        {kEventClassTextField, kEventTextAccepted},
                                        {kEventClassTextField, kEventTextDidChange},
                                        {kEventClassTextField, kEventTextShouldChangeInRange}};
  // For each edit text item: its check delay, a handler for tracking, acceptance and text changes,
  // and a tracking area; the first failure returns, and DisposeRefCon removes the handlers already
  // installed.
  for (int index = 1; index <= refCon->numEtiItems; ++index) {
    HIViewRef view = nullptr;
    OSStatus err = HIViewFindByID(HIViewGetRoot(window), Item(BZ_PrefsDlgEtiIndexToItem(index)), &view);
    if (err != noErr) return err;
    refCon->etiHit[index].textCheckDelay = kTextCheckDelay;
    err = InstallEventHandler(GetControlEventTarget(view), DI_EtiEventHandler, 5, kinds, view,
                              &refCon->etiHit[index].eventHandler);
    if (err != noErr) return err;
    GL_HIViewNewTrackingAreaByID(window, Item(BZ_PrefsDlgEtiIndexToItem(index)), nullptr, 0, nullptr);
  }
  return noErr;
}

OSStatus BZ_PrefsDialogEventHandler(EventHandlerCallRef callRef, EventRef event, void *userData) {
  auto window = static_cast<WindowRef>(userData);
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return eventNotHandledErr;
  OSStatus result = eventNotHandledErr;
  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  if (eventClass == kEventClassControl && kind == kEventControlHit) {
    ControlRef control = nullptr;
    GetEventParameter(event, kEventParamDirectObject, 'ctrl', nullptr, sizeof control, nullptr, &control);
    ControlID id{};
    if (GetControlID(control, &id) == noErr) {
      // The hit's error is kept in the refcon; the check below closes the dialog when it is not
      // noErr.
      refCon->error = BZ_HandlePrefsDialogControlHit(window, &id);
      result = noErr;
      // Close is the dialog's own way out: the close handler saves what is pending.
      if (id.id == kBZ_PrefsCloseItem) {
        GL_SendWindowCloseEvent(window);
        return noErr;
      }
    }
  } else if (eventClass == kEventClassCommand && kind == kEventCommandProcess) {
    HICommand command{};
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
    if (command.commandID == kHICommandQuit) {
      // The close item is handled as if it were hit, which counts as a change, so the save that
      // follows always runs; the result stays unhandled so the quit goes on.
      refCon->quitting = true;
      const ControlID close = Item(kBZ_PrefsCloseItem);
      refCon->error = BZ_HandlePrefsDialogControlHit(window, &close);
      // The application ends before the save timer would fire: what is pending is saved now.
      SavePendingChanges(window);
    }
  } else if ((eventClass == kEventClassCommand && kind == kEventCommandUpdateStatus) ||
             (eventClass == kEventClassMenu && kind == kEventMenuEnableItems)) {
    // Other handlers update the status first; quit is then enabled again so it stays available
    // while the dialog is in front.
    result = CallNextEventHandler(callRef, event);
    EnableMenuCommand(nullptr, kHICommandQuit);
  } else if (eventClass == kEventClassWindow && kind == kEventWindowClose) {
    BZ_ClosePrefsDialog(window);
    return eventNotHandledErr;  // the standard handler disposes the window
  }
  // An error from a hit closes the dialog, whose close handler shows it; checking the preferences
  // window and refcon again avoids acting on a dialog already closed.
  if (BZ_GetPrefsWindow() == window && RefCon(window) != nullptr && RefCon(window)->error != noErr)
    GL_SendWindowCloseEvent(window);
  return result;
}

OSStatus BZ_HandlePrefsDialogControlHit(WindowRef window, const ControlID *controlID) {
  if (controlID == nullptr) return paramErr;
  const SInt32 item = controlID->id;
  OSStatus err = noErr;
  if (item == kBZ_PrefsHelpItem) {
    // Opens the help book's general page.
    err = AHGotoPage(nullptr, CFSTR("html/General.html"), nullptr);
  } else if (item == kBZ_PrefsSoundItem) {
    CFStringRef name = nullptr;
    // Plays the selected sound as a preview; the name copied from the pop-up is released here.
    if ((err = GL_CopySelectedPopupTextByID(window, Item(kBZ_PrefsSoundItem), &name)) == noErr) {
      err = GL_PlaySystemSoundByName(name);
      CFRelease(name);
    }
  } else if (item == kBZ_PrefsDefaultsItem) {
    SInt32 tab = 1;
    // Defaults are restored on the tab in front only; if the tab cannot be read, nothing is
    // restored.
    if ((err = GetValue(window, kBZ_PrefsTabItem, &tab)) == noErr) err = BZ_SetDefaultAppPrefsInDialog(window, tab);
  }
  // Every hit but help updates the dependent items and the Defaults button; that error is kept
  // only when the hit itself succeeded.
  if (item != 0 && item != kBZ_PrefsHelpItem) {
    const OSStatus dependent = BZ_PrefsDlgHandleDependentItems(window, SInt16(item));
    if (err == noErr) err = dependent;
  }
  // Switching tabs and help change nothing; any other hit marks a change and moves the save timer
  // to 2 s ahead, so several quick hits lead to one save, 2 s after the last.
  if (item != kBZ_PrefsTabItem && item != kBZ_PrefsHelpItem && item != 0) {
    if (BZ_PrefsDlgData *data = Data(window)) {
      data->anyChangeMade = true;
      if (data->changeTimer != nullptr) SetEventLoopTimerNextFireTime(data->changeTimer, kSaveDelay);
    }
  }
  return err;
}

OSStatus BZ_PrefsDlgHandleDependentItems(WindowRef window, SInt16 item) {
  OSStatus err = noErr;
  if (item == kBZ_PrefsNtscSafeItem) {
    Boolean safe = false;
    if ((err = GetBoolean(window, kBZ_PrefsNtscSafeItem, &safe)) != noErr) return err;
    // Items 2043 to 2045 are active only while NTSC-safe colours is checked.
    for (SInt32 i = 2043; i <= 2045; ++i)
      if ((err = GL_ActivateDialogItemByID(window, Item(i), safe)) != noErr) return err;
  } else if (item == kBZ_PrefsTabItem) {
    SInt32 tab = 0;
    // A tab that cannot be read is not treated as an error.
    if (GetValue(window, kBZ_PrefsTabItem, &tab) != noErr) return noErr;
    // The panes are the three items after the tab control; only pane k equal to the tab is shown,
    // e.g. tab 2 shows kBZ_PrefsTabItem + 2 and hides the other two.
    for (SInt32 k = 1; k <= 3; ++k)
      if ((err = GL_ShowDialogItemByID(window, Item(kBZ_PrefsTabItem + k), k == tab)) != noErr) return err;
  } else if (item == kBZ_PrefsYuv2VideoRangeItem || item == kBZ_PrefsSanityCheckItem ||
             item == kBZ_PrefsGamma22Item || item == kBZ_PrefsHighlightsItem) {
    // These four items change how input is read, so the input settings are flagged as changed.
    gBZ.dlgTaskData.inputSettChanged = true;
    if (item == kBZ_PrefsYuv2VideoRangeItem) {
      Boolean videoRange = false;
      if ((err = GetBoolean(window, kBZ_PrefsYuv2VideoRangeItem, &videoRange)) != noErr) return err;
      ApplyYuv2Gamma(videoRange);
    }
  }
  // Every call ends by updating the Defaults button for the tab in front.
  return BZ_SetDefaultAppPrefsButtonActive(window, item);
}

OSStatus BZ_SetDefaultAppPrefsButtonActive(WindowRef window, SInt16 itemHit) {
  // Just after Defaults was hit the values are the defaults, so the button is dimmed at once.
  if (itemHit == kBZ_PrefsDefaultsItem) return GL_ActivateDialogItemByID(window, Item(kBZ_PrefsDefaultsItem), false);
  SInt32 tab = 1;
  OSStatus err = GetValue(window, kBZ_PrefsTabItem, &tab);
  if (err != noErr) return err;
  BZ_AppPrefs prefs{};
  // The defaults are the base that the dialog's values overwrite; their sound name is released
  // first, since the dialog supplies its own.
  BZ_MakeDefaultAppPrefs(&prefs);
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  prefs.successSound = nullptr;
  err = BZ_GetAppPrefsFromDialog(window, &prefs);
  // The button is active only when the values of the tab in front differ from the defaults.
  const Boolean differs = !BZ_AppPrefsEqualDefault(&prefs, tab);
  // The sound read from the dialog is released whether or not reading succeeded; on a read error
  // the button is left as it was.
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  if (err != noErr) return err;
  return GL_ActivateDialogItemByID(window, Item(kBZ_PrefsDefaultsItem), differs);
}

OSStatus BZ_GetAppPrefsFromDialog(WindowRef window, BZ_AppPrefs *prefs) {
  // Fields are read in a fixed order and the first failure stops, leaving later fields as they
  // were.
  if (prefs == nullptr) return paramErr;
  OSStatus err = GetBoolean(window, kBZ_PrefsCopySoundItem, &prefs->copySound);
  if (err != noErr) return err;
  CFStringRef sound = nullptr;
  if ((err = GL_CopySelectedPopupTextByID(window, Item(kBZ_PrefsSoundItem), &sound)) != noErr) return err;
  // The previous sound name is released and replaced by the new copy, which the caller then owns.
  if (prefs->successSound != nullptr) CFRelease(prefs->successSound);
  prefs->successSound = sound;
  if ((err = GetBoolean(window, kBZ_PrefsAnamorphicItem, &prefs->anamorphic1080)) != noErr) return err;
  if ((err = GetBoolean(window, kBZ_PrefsYuv2VideoRangeItem, &prefs->yuv2IsVideoRange)) != noErr) return err;
  if ((err = GetBoolean(window, kBZ_PrefsSanityCheckItem, &prefs->yuvSanityCheck)) != noErr) return err;
  if ((err = GetBoolean(window, kBZ_PrefsNtscSafeItem, &prefs->ntscSafeColors)) != noErr) return err;
  // The maximum IRE is read from the edit text as an integer.
  if ((err = GL_GetDialogItemTextIntByID(window, Item(kBZ_PrefsMaxIREItem), &prefs->maxIRE)) != noErr) return err;
  if ((err = GetBoolean(window, kBZ_PrefsGamma22Item, &prefs->alwaysGamma22)) != noErr) return err;
  if ((err = GetBoolean(window, kBZ_PrefsHighlightsItem, &prefs->preserveHighlights)) != noErr) return err;
  return GetValue(window, kBZ_PrefsOutputFolderItem, &prefs->outputFolderOption);
}

OSStatus BZ_SetAppPrefsInDialog(WindowRef window, SInt32 tab, const BZ_AppPrefs *prefs) {
  if (prefs == nullptr) return paramErr;
  OSStatus err = noErr;
  // Tab 0 sets all three tabs, 1 to 3 only that tab's controls, e.g. tab 2 sets the items from
  // video range to highlights; any other value sets nothing and returns noErr.
  if (tab == 0 || tab == 1) {
    if ((err = SetValue(window, kBZ_PrefsAnamorphicItem, prefs->anamorphic1080)) != noErr) return err;
    if ((err = SetValue(window, kBZ_PrefsCopySoundItem, prefs->copySound)) != noErr) return err;
    if ((err = BZ_InitSuccessSound(window, prefs->successSound)) != noErr) return err;
  }
  if (tab == 0 || tab == 2) {
    if ((err = SetValue(window, kBZ_PrefsYuv2VideoRangeItem, prefs->yuv2IsVideoRange)) != noErr) return err;
    if ((err = SetValue(window, kBZ_PrefsSanityCheckItem, prefs->yuvSanityCheck)) != noErr) return err;
    if ((err = SetValue(window, kBZ_PrefsNtscSafeItem, prefs->ntscSafeColors)) != noErr) return err;
    if ((err = GL_SetDialogItemTextIntByID(window, Item(kBZ_PrefsMaxIREItem), prefs->maxIRE)) != noErr) return err;
    if ((err = SetValue(window, kBZ_PrefsGamma22Item, prefs->alwaysGamma22)) != noErr) return err;
    if ((err = SetValue(window, kBZ_PrefsHighlightsItem, prefs->preserveHighlights)) != noErr) return err;
  }
  if (tab == 0 || tab == 3) err = SetValue(window, kBZ_PrefsOutputFolderItem, prefs->outputFolderOption);
  return err;
}

OSStatus BZ_SetDefaultAppPrefsInDialog(WindowRef window, SInt32 tab) {
  BZ_AppPrefs prefs{};
  // The scoped holder releases the default sound name after it has been put in the dialog.
  BZ_MakeDefaultAppPrefs(&prefs);
  PL_CFScoped<CFStringRef> sound(prefs.successSound);
  OSStatus err = BZ_SetAppPrefsInDialog(window, tab, &prefs);
  if (err != noErr) return err;
  // The NTSC-safe value may have changed, so its items are enabled again; this also updates the
  // Defaults button.
  return BZ_PrefsDlgHandleDependentItems(window, kBZ_PrefsNtscSafeItem);
}

OSStatus BZ_InitSuccessSound(WindowRef window, CFStringRef successSound) {
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, Item(kBZ_PrefsSoundItem), &menu);
  if (err != noErr) return err;
  // A pop-up from the nib may come without a menu; it gets one of its own.
  const bool made = menu == nullptr;
  if (made && (err = CreateNewMenu(kBZ_PrefsSoundItem, 0, &menu)) != noErr) return err;
  // Existing items are removed first so a repeated call does not list the sounds twice.
  if (CountMenuItems(menu) > 0) DeleteMenuItems(menu, 1, CountMenuItems(menu));
  FSRef *files = nullptr;
  ItemCount count = 0;
  if ((err = GL_GetSystemSoundFileList(&files, &count)) != noErr) return err;
  // One item per system sound, in list order; the first failure stops the loop.
  for (ItemCount i = 0; i < count && err == noErr; ++i) {
    CFStringRef name = nullptr;
    if ((err = GL_CopySystemSoundName(&files[i], &name)) != noErr) break;
    PL_CFScoped<CFStringRef> text(name);
    err = AppendMenuItemTextWithCFString(menu, text.get(), 0, 0, nullptr);
  }
  // The file list is freed once the names are read, whether or not they all succeeded.
  DisposePtr(reinterpret_cast<Ptr>(files));
  HIViewRef view = nullptr;
  if (err == noErr) err = HIViewFindByID(HIViewGetRoot(window), Item(kBZ_PrefsSoundItem), &view);
  if (err != noErr) {
    if (made) DisposeMenu(menu);
    return err;
  }
  // The control shows the new menu and its count (it takes a menu made here).
  if (made) SetControlPopupMenuHandle(view, menu);
  // The control's maximum matches the number of items.
  SetControl32BitMaximum(view, SInt32(count));
  // No selection is made without a sound name or when no sounds were found.
  if (successSound == nullptr || count == 0) return noErr;
  return GL_SetSelectedPopupTextByID(window, Item(kBZ_PrefsSoundItem), successSound);
}

// Runs from the check timer and directly from SavePendingChanges with no timer; only items flagged
// as hit are checked, and each flag is cleared.
void BZ_PrefsDlgCheckETI(EventLoopTimerRef, void *userData) {
  auto window = static_cast<WindowRef>(userData);
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr || refCon->etiHit == nullptr) return;
  bool corrected = false;
  UTCDateTime latest{};
  for (int index = 1; index <= refCon->numEtiItems; ++index) {
    DI_EtiData &eti = refCon->etiHit[index];
    if (!eti.hit) continue;
    eti.hit = false;
    const SInt32 item = BZ_PrefsDlgEtiIndexToItem(index);
    const UTCDateTime &t = eti.time;
    // Compares high seconds, then low seconds, then fraction; with >= an equal time at a later
    // index wins, so itemHit ends as the most recently edited item.
    if (std::tie(t.highSeconds, t.lowSeconds, t.fraction) >= std::tie(latest.highSeconds, latest.lowSeconds, latest.fraction)) {
      latest = t;
      refCon->itemHit = SInt16(item);
    }
    CFStringRef text = nullptr;
    if (GL_CopyDialogItemTextByID(window, Item(item), &text) != noErr) continue;
    PL_CFScoped<CFStringRef> held(text);
    const ControlID id = Item(item);
    CFStringRef correct = nullptr;
    BZ_GetCorrectPrefsEtiText(&id, text, &correct);
    PL_CFScoped<CFStringRef> heldCorrect(correct);
    // Text already correct is left alone.
    if (correct == nullptr || CFStringCompare(correct, text, 0) == kCFCompareEqualTo) continue;
    GL_SetDialogItemTextByID(window, Item(item), correct);
    // Beeps only when the number changed: reformatting "05" as "5" replaces the text silently,
    // while a clamped value beeps.
    if (CFStringGetIntValue(correct) != CFStringGetIntValue(text)) corrected = true;
  }
  if (corrected) SysBeep(30);
  // The flag reflects this pass only.
  refCon->anyEtiItemCorrected = corrected;
}

void BZ_SavePrefsChangeTimer(EventLoopTimerRef, void *userData) {
  auto window = static_cast<WindowRef>(userData);
  // The timer only holds a window pointer, so it saves only while that window is still the open
  // preferences dialog with a refcon.
  if (window == BZ_GetPrefsWindow() && RefCon(window) != nullptr) BZ_SaveAppPrefsSetInDialog(window);
}

OSStatus BZ_SaveAppPrefsSetInDialog(WindowRef window) {
  BZ_PrefsDlgData *data = Data(window);
  if (data == nullptr || !data->anyChangeMade) return noErr;
  BZ_AppPrefs prefs{};
  BZ_GetAppPrefs(&prefs);  // keeps the previous output folder, which the dialog does not show
  OSStatus err = BZ_GetAppPrefsFromDialog(window, &prefs);
  if (err == noErr) {
    // The log is rewritten with the new preferences only when a log window exists.
    BZ_SaveAppPrefs(&prefs);
    PL_CFScoped<CFStringRef> name(BZ_GetLogName());
    if (TXNObject log = LOG_GetTXNObject(name.get())) err = BZ_SetAppPrefsInLog(log);
  }
  // Releases the sound name read from the dialog on success and on failure.
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  return err;
}

void BZ_GetCorrectPrefsEtiText(const ControlID *controlID, CFStringRef text, CFStringRef *correct) {
  // The result is null or a new string the caller must release.
  if (correct == nullptr) return;
  *correct = nullptr;
  if (controlID == nullptr || text == nullptr) return;
  // Any item other than the maximum IRE is copied unchanged.
  if (controlID->id != kBZ_PrefsMaxIREItem) {
    *correct = CFStringCreateCopy(nullptr, text);
    return;
  }
  // Non-numeric text reads as 0 and is raised to kBZ_MinMaxIRE; a value above kBZ_DefaultMaxIRE is
  // lowered to it.
  const SInt32 value = std::clamp<SInt32>(CFStringGetIntValue(text), kBZ_MinMaxIRE, kBZ_DefaultMaxIRE);
  *correct = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld"), value);
}

void BZ_ClosePrefsDialog(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return;
  // Pending changes are saved while the controls still exist.
  SavePendingChanges(window);
  GL_SaveWindowPosition(window, &gBZ.savedWindowLoc[kBZ_PrefsWindowID]);
  // The error is copied before the refcon holding it is freed, and shown only after teardown.
  const OSStatus error = refCon->error;
  DisposeRefCon(window);
  if (error != noErr) BZ_ShowError(error);
}
