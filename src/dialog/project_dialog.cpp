// The project dialog window and its events.
#include "dialog/project_dialog.h"
#include "dialog/movie_drop.h"

#include "app/services/error_display.h"
#include "app/services/file_kinds.h"
#include "app/services/status_window.h"
#include "app/services/window_lookup.h"
#include "dialog/busy_indicators.h"
#include "dialog/edit_text_checks.h"
#include "dialog/input_tab.h"
#include "dialog/method_tabs.h"
#include "methods/ui/logo_mask_ui.h"
#include "methods/spectral_windows.h"
#include "dialog/method_types.h"
#include "dialog/output_tab.h"
#include "dialog/preview_window.h"
#include "dialog/progress_display.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"
#include "dialog/shortcuts_window.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/working_format.h"
#include "general/file_layer.h"
#include "general/folders_volumes.h"
#include "general/formatted_strings.h"
#include "general/unicode_strings.h"
#include "movie/movie_files.h"
#include "outliers/outlier_stage.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_object.h"
#include "platform/core/hfs_names.h"
#include "platform/core/cf_string.h"
#include "platform/core/classic_events.h"
#include "platform/core/multiprocessing.h"
#include "platform/core/standard_alerts.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/help_book.h"
#include "platform/ui/text_views.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/events_clicks_sounds.h"
#include "toolkit/menus.h"
#include "toolkit/navigation_dialogs.h"
#include "toolkit/text_objects.h"
#include "toolkit/windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

namespace {

// Builds the view ID of a dialog item. Every item of the project dialog carries
// kBZ_DialogItemSignature, so a number alone names it, and BZ_ProjDlgEventHandler ignores controls
// with any other signature.
HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

OSStatus SetItemValue(WindowRef window, SInt32 item, SInt32 value) {
  return GL_SetDialogItemValueByID(window, Item(item), value);
}

OSStatus SetItemActive(WindowRef window, SInt32 item, Boolean activate) {
  return GL_ActivateDialogItemByID(window, Item(item), activate);
}

// The window's refcon holds the DI_DlgRefCon that BZ_OpenProjectDialog attached. A null window
// yields null, so callers test the result rather than the window.
DI_DlgRefCon *RefCon(WindowRef window) {
  return window != nullptr ? reinterpret_cast<DI_DlgRefCon *>(GetWRefCon(window)) : nullptr;
}

// The key is also passed as the fallback value, so a key missing from the strings table comes back
// as the key itself. The copied string belongs to the scoped holder and is released with it.
PL_CFScoped<CFStringRef> Localized(CFStringRef key) {
  return PL_CFScoped<CFStringRef>(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr));
}

// Follows the Create rule: the caller owns the new string, which is why every caller wraps it in
// PL_CFScoped.
CFStringRef NameString(const HFSUniStr255 &name) {
  return CFStringCreateWithCharacters(nullptr, name.unicode, name.length);
}

// Appends the pieces of a file's description: "<in folder> <folder> <on volume> <volume>"".
OSStatus AppendLocation(CFMutableStringRef text, const FSRef *folder) {
  // No catalog fields are requested (0), so only the folder's own name is filled in.
  HFSUniStr255 folderName{};
  OSStatus err = FSGetCatalogInfo(folder, 0, nullptr, &folderName, nullptr, nullptr);
  if (err != noErr) return err;
  HFSUniStr255 volumeName{};
  // Both names are fetched before anything is appended. A failure therefore returns with text
  // exactly as the caller built it.
  if ((err = GL_GetVolumeNameFromFSRef(folder, &volumeName)) != noErr) return err;
  PL_CFScoped<CFStringRef> folderText{NameString(folderName)}, volumeText{NameString(volumeName)};
  CFStringAppend(text, Localized(CFSTR("BZ in folder")).get());
  CFStringAppend(text, folderText.get());
  CFStringAppend(text, Localized(CFSTR("BZ on volume")).get());
  CFStringAppend(text, volumeText.get());
  // Closes the quote that the caller's prefix opens before the file name; the fixed motion-vector
  // prefix ends with one.
  CFStringAppend(text, CFSTR("\""));
  return noErr;
}

// Pairs a help button's item number with the page of the help book it opens. BZ_IsDlgHelpButton
// and BZ_HandleDlgHelpButtonHit both search kHelpPages.
struct HelpPage {
  SInt32 item;
  CFStringRef page;
};
const HelpPage kHelpPages[] = {
    {2032, CFSTR("html/Input.html")},         {2090, CFSTR("html/Output.html")},
    {2113, CFSTR("html/Average.html")},       {2177, CFSTR("html/Reduce Noise.html")},
    {2337, CFSTR("html/Remove Logo.html")},   {2362, CFSTR("html/Cross-Luma.html")},
    {2408, CFSTR("html/Varying brightness.html")}, {2515, CFSTR("html/Outliers.html")},
};

// Little arrows, their text items and the range of the setting they step.
const SInt32 kLittleArrows[][4] = {{2327, 2328, 10, 1000},        {2332, 2333, 0, 60},
                                   {2159, 2160, 1, 0x7FFFFFFF},   {2162, 2163, 1, 0x7FFFFFFF},
                                   {2502, 2503, 1, 3},            {2505, 2506, 0, 100},
                                   {2508, 2509, 10, 100}};

// Chooses a movie for source fileNum; a cancel leaves the dialog without that source. *same tells that the
// chosen movie is the one already there: nothing is to change.
OSStatus ChooseSourceMovie(SInt32 fileNum, CFStringRef messageKey, bool *same) {
  *same = false;
  // Without a project there is no source slot to change. The function returns noErr with *same
  // false.
  if (gBZ.project == nullptr) return noErr;
  FSRef &source = gBZ.project->info.srcFileData[fileNum].fileRef;
  // The type list in the layout the chooser takes: a count, then that many OSTypes (QuickTime
  // movies and MPEG files here).
  struct {
    SInt16 count;
    OSType types[2];
  } typeList{2, {'MooV', 'MPEG'}};
  FSRef chosen{};
  // The flag is raised for as long as the chooser is up and lowered whatever it returns.
  gBZ.navDialogOpen = true;
  OSStatus err = NS_GetSingleFileFromUser(NS_DummyEventHandler, QT_MovieFilter, &typeList, CFSTR("kBZ_AppName"),
                                          Localized(messageKey).get(), &chosen);
  gBZ.navDialogOpen = false;
  // For the first source, the movie that was there is saved before the slot is changed or cleared,
  // so savedSrcFile holds it even after a cancel.
  if (fileNum == 0) gBZ.dlgTaskData.savedSrcFile = source;
  // A cancel empties the slot rather than keeping the old movie. The cancel is not reported as an
  // error, so the caller goes on to update the dialog for the now empty slot.
  if (err == userCanceledErr) {
    source = FSRef{};
    return noErr;
  }
  if (err != noErr) return err;
  // Compared only when a movie was already there. Choosing the same file again sets *same, and
  // BZ_HandleProjDlgControlHit then skips the dependent-item updates.
  if (GL_FSRefValid(&source) && GL_EqualFileObjects(&chosen, &source)) {
    *same = true;
    return noErr;
  }
  source = chosen;
  return noErr;
}

}  // namespace

// Picks the method tab to open on. Reduce Noise (2) is chosen when there are no settings or noise
// reduction is applied. Otherwise the first applied method wins, in the order average 1, logo 3,
// cross-luma 4, brightness 5, outliers 6, and 2 again when none is applied. Example: only
// removeLogo and ou applied gives 3.
SInt32 BZ_GetMethodTabForCleaningSett(const BZ_CleaninSett *cleaning) {
  if (cleaning == nullptr || cleaning->noiseRed.apply) return 2;
  if (cleaning->average.apply) return 1;
  if (cleaning->removeLogo.apply) return 3;
  if (cleaning->crossLuma.apply) return 4;
  if (cleaning->varBr.apply) return 5;
  if (cleaning->ou.apply) return 6;
  return 2;
}

// ---- Opening and initialising ----

OSStatus BZ_OpenProjectDialog() {
  // calloc zeroes the refcon, so every handler, timer and error field starts null or noErr. The
  // failure path below relies on that when it tests them.
  auto *refCon = static_cast<DI_DlgRefCon *>(std::calloc(1, sizeof(DI_DlgRefCon)));
  if (refCon == nullptr) return memFullErr;
  refCon->ID = kBZ_ProjDlgWindowID;
  WindowRef window = nullptr;
  // On a nib failure only the refcon exists yet, so only it is freed.
  OSStatus err = CreateWindowFromNib(gBZ.nibRef, CFSTR("New Project Dialog"), &window);
  if (err != noErr) {
    std::free(refCon);
    return err;
  }
  refCon->window = window;
  // The refcon must be on the window before initialising, because BZ_InitProjectDialog and
  // everything it calls find their data through GetWRefCon.
  SetWRefCon(window, reinterpret_cast<SRefCon>(refCon));
  err = BZ_InitProjectDialog(window);
  if (err == noErr) {
    // The dialog is placed where BZ_DisposeDialog saved the last dialog's position.
    GL_PositionWindow(window, gBZ.savedWindowLoc[kBZ_ProjDlgWindowID]);
    static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowActivated},
                                          {kEventClassWindow, kEventWindowDeactivated},
                                          {kEventClassControl, kEventControlHit}};
    // The window itself is the handler's user data. Only activation, deactivation and control hits
    // are taken.
    err = InstallEventHandler(GetWindowEventTarget(window), BZ_ProjDlgEventHandler, 3, kinds, window,
                              &refCon->eventHandler);
  }
  // Undoes what initialisation built, in turn: timers, edit-text filters, the dialog data held in
  // gBZ.dlgData, the window and the refcon.
  if (err != noErr) {
    BZ_DisposeTimers(window);
    BZ_RemoveProjDlgEtiFilters(window);
    delete gBZ.dlgData;
    gBZ.dlgData = nullptr;
    DisposeWindow(window);
    std::free(refCon);
    return err;
  }
  // Keys typed while the program started are not meant for the dialog.
  static const EventTypeSpec keyDown{kEventClassKeyboard, kEventRawKeyDown};
  // Pulling with no wait removes each key-down that is already queued. The loop ends when none is
  // left. Each pulled event is released, since pulling hands over a reference.
  EventRef pending = nullptr;
  while (ReceiveNextEvent(1, &keyDown, kEventDurationNoWait, true, &pending) == noErr) ReleaseEvent(pending);
  // Shown only after every step succeeded, so a failed open never shows a window.
  SelectWindow(window);
  ShowWindow(window);
  return noErr;
}

void BZ_InitDlgPreviewData(BZ_PreviewData *previewData) {
  // The outlier preview data is made once; a record that already has it keeps it.
  if (previewData != nullptr && previewData->ouPreviewData == nullptr) BZ_InitOuPreviewData(&previewData->ouPreviewData);
}

// Embeds the crop, noise and rl items in that order, stopping at the first failure.
OSStatus BZ_EmbedProjDlgItems(WindowRef window) {
  OSStatus err = BZ_EmbedCropItems(window);
  if (err == noErr) err = BZ_EmbedReduceNoiseItems(window);
  if (err == noErr) err = BZ_EmbedRlItems(window);
  return err;
}

// Both timers are installed with a delay of forever and no interval, so neither fires until
// something sets its next fire time. The edit-text check timer's reference lives in the refcon and
// the movie-analysis timer's in the dialog data. BZ_DisposeTimers removes both.
OSStatus BZ_ProjDlgInstallTimers(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr || gBZ.dlgData == nullptr) return paramErr;
  OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, BZ_ProjDlgCheckETI, window,
                                       &refCon->checkEtiTimer);
  if (err != noErr) return err;
  return InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, BZ_InitMovieAnalysis, window,
                               &gBZ.dlgData->movieAnalysisTimer);
}

OSStatus BZ_InstallProjDlgControlActions(WindowRef window) {
  OSStatus err = GL_SetDialogItemActionByID(window, Item(kBZ_LogoSliderItem), BZ_SliderProc);
  // Each row lists the arrows item, its text item, its minimum and its maximum. For example,
  // {2502, 2503, 1, 3} lets 2502 step the text in 2503 from 1 to 3. Every call runs only while err
  // is still noErr, so the first failure is returned.
  for (const auto &arrows : kLittleArrows) {
    if (err == noErr) err = GL_SetDialogItemActionByID(window, Item(arrows[0]), GL_LA_ProcTemplate);
    if (err == noErr) err = GL_SetLA_AssTextItemByID(window, Item(arrows[0]), SInt16(arrows[1]));
    // The arrows hold the setting's value (the settings transfer reads it back), so they span its range.
    if (err == noErr) err = GL_SetDialogItemMinByID(window, Item(arrows[0]), arrows[2]);
    if (err == noErr) err = GL_SetDialogItemMaxByID(window, Item(arrows[0]), arrows[3]);
  }
  return err;
}

OSStatus BZ_InitAppliedCleanMethodsHIView(WindowRef window) {
  HIViewRef view = nullptr;
  OSStatus err = HIViewFindByID(HIViewGetRoot(window), Item(kBZ_AppliedMethodsItem), &view);
  if (err != noErr) return err;
  TXNObject txn = HITextViewGetTXNObject(view);
  if (txn == nullptr) return paramErr;
  // The text object is made writable only for its style changes (justification, font, size) and
  // then set read-only again. The chain stops at the first failure.
  if ((err = TXN_SetReadOnly(txn, 0)) == noErr && (err = TXN_SetJust(4, txn)) == noErr &&
      (err = TXN_SetFont(txn, -5)) == noErr && (err = TXN_SetSize(txn, 9)) == noErr)
    err = TXN_SetReadOnly(txn, 1);
  if (err != noErr) return err;
  // The text is only read: it never takes the keyboard focus.
  static const EventTypeSpec setFocus{kEventClassControl, kEventControlSetFocusPart};
  // Installed only once. The reference lives in the dialog data and BZ_DisposeDialog removes it,
  // so a second initialisation does not stack another handler.
  if (gBZ.dlgData != nullptr && gBZ.dlgData->textViewEvHandler == nullptr &&
      (err = InstallEventHandler(GetControlEventTarget(view), BZ_AppliedCleanMethodsHIViewEventHandler, 1, &setFocus,
                                 nullptr, &gBZ.dlgData->textViewEvHandler)) != noErr)
    return err;
  // Clearing the click-focus feature keeps a click from moving the focus into the text as well.
  if ((err = HIViewChangeFeatures(view, 0, kHIViewFeatureGetsFocusOnClick)) != noErr) return err;
  // Ends by running the same update as a hit on one of the apply boxes.
  return BZ_HandleApplyBoxHit(window);
}

// Carbon takes any status other than eventNotHandledErr as handled. The set-focus request
// therefore ends here and the view does not take the focus.
OSStatus BZ_AppliedCleanMethodsHIViewEventHandler(EventHandlerCallRef, EventRef, void *) { return paramErr; }

OSStatus BZ_InitProjectDialog(WindowRef window) {
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon == nullptr) return paramErr;
  // The nothrow form turns a failed allocation into memFullErr. The data is reachable both through
  // the refcon and through gBZ.dlgData, which the rest of the dialog uses.
  auto *dlgData = new (std::nothrow) BZ_ProjDlgData();
  if (dlgData == nullptr) return memFullErr;
  refCon->data = dlgData;
  gBZ.dlgData = dlgData;
  // The dialog data shares the current project pointer and the rlDlgTaskData of the global task
  // data.
  dlgData->project = gBZ.project;
  dlgData->rlDlgTaskData = gBZ.dlgTaskData.rlDlgTaskData;
  BZ_InitDlgPreviewData(&dlgData->previewData);
  std::printf("Size of dialog data = %ld\n", long(sizeof(BZ_ProjDlgData)));
  // Each step runs only while the previous one succeeded. The first failure is returned, and
  // BZ_OpenProjectDialog then tears down what was built.
  OSStatus err = BZ_EmbedProjDlgItems(window);
  if (err == noErr) err = BZ_InstallProjDlgEtiFilters(window);
  if (err == noErr) err = BZ_ProjDlgInstallTimers(window);
  if (err == noErr) err = BZ_InstallProjDlgControlActions(window);
  if (err == noErr) err = BZ_InstallProgressFrameHandler(window);
  if (err == noErr) err = BZ_SetProjDlgImageWellBackground(window);
  if (err == noErr) err = BZ_InitExportMenu(window);
  if (err == noErr) err = BZ_ProjDlgInitSettingsInDlg(window);
  // Return presses Start, Escape Cancel (each only while active).
  if (err == noErr) err = GL_SetWindowDefaultButtonByID(window, Item(kBZ_StartButtonItem));
  if (err == noErr) err = GL_SetWindowCancelButtonByID(window, Item(kBZ_CancelButtonItem));
  if (err == noErr) err = BZ_ReinitDialog(window);
  if (err != noErr) return err;
  // Called with no hit item and a zero codec type. Calls made after a hit pass the item and the
  // codec type saved before it.
  BZ_UpdateAutoSettCalc(0, 0);
  if ((err = SetItemActive(window, 2150, false)) != noErr) return err;
  if ((err = BZ_InitAppliedCleanMethodsHIView(window)) != noErr) return err;
  if ((err = BZ_InstallProjDlgDragHandlers(window)) != noErr) return err;
  // The noise analysis keeps its tables and spectra in one block (carved once; the application's start
  // makes the noise method's analysis data, without which there is nothing to carve).
  if (gBZ.dlgTaskData.rnDlgTaskData != nullptr && (err = BZ_InitVectorFloatStorage(&gBZ.dlgTaskData)) != noErr)
    return err;
  if ((err = BZ_ActivateAIC(window)) != noErr) return err;
  // The critical region is made only when missing; BZ_DisposeDialog deletes it.
  if (dlgData->previewData.critRgn == nullptr) err = MPCreateCriticalRegion(&dlgData->previewData.critRgn);
  return err;
}

// ---- Re-initialising and activation ----

OSStatus BZ_ReinitDialog(WindowRef window) {
  // Without a window there is nothing to refresh.
  if (window == nullptr) return noErr;
  // Names and movie information are set first and the stale ticks cleared next. The tabs and
  // states follow, and Start is settled last because it depends on all of these.
  OSStatus err = BZ_SetSourceFileName(window, 0);
  if (err == noErr) err = BZ_SetSourceFileName(window, 1);
  if (err == noErr) err = BZ_SetMovieInfo(window);
  // Three target slots: 0 is the result, 1 the noise movie, 2 the motion vector movie, as
  // BZ_SetTargetFileName labels them.
  for (SInt32 file = 0; file < 3 && err == noErr; ++file) err = BZ_SetTargetFileName(window, file);
  // A noise movie goes with its name, which a project that ended (or a new start) no longer has: the tick
  // goes too, rather than Start waiting for a file nobody is asked for.
  if (err == noErr && gBZ.project != nullptr && gBZ.project->info.settings.output.makeNoiseMovie &&
      !BZ_TargetFileChosen(&gBZ.project->info.targetFileData[1])) {
    gBZ.project->info.settings.output.makeNoiseMovie = false;
    err = SetItemValue(window, 2073, 0);
  }
  // The field boxes describe the source movie: without one they claim nothing (a movie opened sets them).
  if (err == noErr && gBZ.project != nullptr && !GL_FSRefValid(&gBZ.project->info.srcFileData[0].fileRef)) {
    BZ_InputSett &input = gBZ.project->info.settings.input;
    input.interlaced = false;
    input.topFieldFirst = 2;
    if ((err = SetItemValue(window, 2026, 0)) == noErr) err = SetItemValue(window, 2027, 0);
  }
  // The main tab goes back to its first pane, and that pane's embedded items are shown.
  if (err == noErr) err = SetItemValue(window, kBZ_MainTabItem, 1);
  if (err == noErr) err = GL_ShowAssEmbeddersByID(window, Item(kBZ_MainTabItem), 3);
  // The method tab opens on the first applied method's pane. Without a project that is 2.
  const BZ_CleaninSett *cleaning = gBZ.project != nullptr ? &gBZ.project->info.settings.cleaning : nullptr;
  if (err == noErr) err = SetItemValue(window, kBZ_MethodTabItem, BZ_GetMethodTabForCleaningSett(cleaning));
  if (err == noErr) err = GL_ShowAssEmbeddersByID(window, Item(kBZ_MethodTabItem), 6);
  // Passing true activates the panes and output controls. BZ_ReactivateControls gives the bottom
  // buttons the opposite state.
  if (err == noErr) err = BZ_ReactivateControls(window, true);
  if (err == noErr) err = BZ_ProjDlgInitDependentItems(window);
  // The progress bar, the chasing arrows and the computed values are reset, so nothing from an
  // earlier run stays on screen.
  if (err == noErr) err = BZ_ResetProgressBar(window);
  if (err == noErr) err = BZ_StopChasingArrows(window);
  if (err == noErr) err = BZ_ClearCalcValues(window);
  // The mask export button (2315) starts out inactive after a re-initialisation.
  if (err == noErr) err = SetItemActive(window, 2315, false);
  if (err == noErr && gBZ.dlgTaskData.ouDlgTaskData != nullptr) BZ_OuReinitDlgTaskData(gBZ.dlgTaskData.ouDlgTaskData);
  // Averaging needs its second movie; a project that ended forgot it, so the tick goes with it rather
  // than showing a method that cannot run.
  if (err == noErr && gBZ.project != nullptr && gBZ.project->info.settings.cleaning.average.apply &&
      !GL_FSRefValid(&gBZ.project->info.srcFileData[1].fileRef)) {
    gBZ.project->info.settings.cleaning.average.apply = false;
    err = SetItemValue(window, 2110, 0);
  }
  // Start waits for movies chosen again, and says so.
  if (err == noErr) err = BZ_ProjDlgActivateOKButton(window);
  return err;
}

// The input pane, the output controls and the panes 2051 to 2056 get the activate state. The
// bottom buttons get the opposite, so they are enabled exactly while the rest is disabled.
OSStatus BZ_ReactivateControls(WindowRef window, Boolean activate) {
  if (window == nullptr) return noErr;
  OSStatus err = SetItemActive(window, kBZ_InputPaneItem, activate);
  if (err == noErr) err = BZ_ReactivateOutputControls(window, activate);
  for (SInt32 pane = 2051; pane <= 2056 && err == noErr; ++pane) err = SetItemActive(window, pane, activate);
  if (err == noErr) err = BZ_ActivateBottomButtons(window, !activate);
  return err;
}

// ---- Events and hits ----

OSStatus BZ_ProjDlgEventHandler(EventHandlerCallRef, EventRef event, void *data) {
  auto window = static_cast<WindowRef>(data);
  // Menu 2003's 'MDtF' command is disabled while the dialog is active and enabled otherwise.
  // eventNotHandledErr lets the standard handler still activate the window.
  if (GetEventClass(event) == kEventClassWindow) {
    const bool activated = GetEventKind(event) == kEventWindowActivated;
    GL_EnableMenuCommandByID(2003, 'MDtF', !activated);
    return eventNotHandledErr;
  }
  if (GetEventClass(event) != kEventClassControl || GetEventKind(event) != kEventControlHit) return eventNotHandledErr;
  ControlRef control = nullptr;
  HIViewID id{};
  // Only controls with the dialog's signature are handled here; any other control falls through to
  // the standard handlers.
  if (GetEventParameter(event, kEventParamDirectObject, 'ctrl', nullptr, sizeof control, nullptr, &control) != noErr ||
      GetControlID(control, &id) != noErr || id.signature != kBZ_DialogItemSignature)
    return eventNotHandledErr;
  DI_DlgRefCon *refCon = RefCon(window);
  // The hit's status is kept in the refcon, and BZ_DisposeDialog returns it. Any error other than
  // a cancel is shown once and then cleared, so only a cancel stays recorded.
  const OSStatus err = BZ_HandleProjDlgControlHit(window, &id);
  if (refCon != nullptr) {
    refCon->error = err;
    if (refCon->error != noErr && refCon->error != userCanceledErr) {
      BZ_ShowError(refCon->error);
      refCon->error = noErr;
    }
  }
  // Always eventNotHandledErr, even after the hit was handled, so the standard control handling
  // still runs.
  return eventNotHandledErr;
}

// Marks which settings a hit makes stale: the input flag, the output flag, or otherwise the hit's
// process type from BZ_ItemHitToProcessType. The bits accumulate with each hit.
void BZ_MarkForUpdate(BZ_ProjDlgState *state, SInt32 itemHit) {
  if (state == nullptr) return;
  if (BZ_IsInputHit(itemHit))
    state->neededUpdates |= kBZ_InputSettUpdate;
  else if (BZ_IsOutputHit(itemHit))
    state->neededUpdates |= kBZ_OutputSettUpdate;
  else
    state->neededUpdates |= BZ_ItemHitToProcessType(itemHit);
}

// Hits that need only the dialog's own reaction. A tab switch shows the embedded items of the
// chosen pane (3 is passed for the main tab, 6 for the method tab). The boxes 2033, 2073, 2156,
// 2164 and 2329 activate their associated embedded items. Any other item returns noErr.
OSStatus BZ_HandleItemHitSimple(WindowRef window, const HIViewID *controlID) {
  if (controlID == nullptr) return paramErr;
  switch (controlID->id) {
    case kBZ_MainTabItem:
      return GL_ShowAssEmbeddersByID(window, *controlID, 3);
    case kBZ_MethodTabItem:
      return GL_ShowAssEmbeddersByID(window, *controlID, 6);
    case 2033: case 2073: case 2156: case 2164: case 2329:
      return GL_ActivateAssEmbedderByID(window, *controlID);
    default:
      return noErr;
  }
}

namespace {

// The alert of a Start refused for want of room: the disk, what the run needs there and what is free.
// NULL when the figures cannot be told (the plain message is shown then).
CFStringRef CopyNoFreeSpaceMessage() {
  const BZ_FreeSpaceShortfall shortfall = BZ_GetFreeSpaceShortfall();
  HFSUniStr255 volumeName{};
  // A needed size of zero or less, or a volume whose name cannot be read, means there is no figure
  // to tell. The plain message is used then.
  if (shortfall.needed <= 0 || GL_GetVolumeName(shortfall.volume, &volumeName) != noErr) return nullptr;
  PL_CFScoped<CFStringRef> disk(FSCreateStringFromHFSUniStr(nullptr, &volumeName));
  PL_CFScoped<CFMutableStringRef> needed(CFStringCreateMutable(nullptr, 0));
  PL_CFScoped<CFMutableStringRef> available(CFStringCreateMutable(nullptr, 0));
  PL_CFScoped<CFStringRef> format(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("BZ No free space on disk"),
                                                              CFSTR("BZ No free space on disk"), nullptr));
  if (disk.get() == nullptr || needed.get() == nullptr || available.get() == nullptr || format.get() == nullptr)
    return nullptr;
  GL_AddByteSizeString(shortfall.needed, needed.get());
  // A negative free size is shown as 0.
  GL_AddByteSizeString(std::max<SInt64>(shortfall.available, 0), available.get());
  PL_CFScoped<CFStringRef> text(
      CFStringCreateWithFormat(nullptr, nullptr, format.get(), disk.get(), needed.get(), available.get()));
  if (text.get() == nullptr) return nullptr;
  // The error number goes on its own line, as "text\nError #code". The caller owns the returned
  // string.
  return CF_StringCreateWithFormat(CFSTR("%@\nError #%hd"), text.get(), SInt16(kBZ_NoFreeSpaceForTargetFileErr));
}

// Start: a refusal (no room, a name that cannot be, a failing check) is logged as a project that failed
// with its error, the project kept as it was; want of room is told with the disk and the sizes.
OSStatus StartProjectOrTellWhyNot() {
  // Success and a cancel pass straight back; only a refusal is logged.
  const OSStatus err = BZ_StartProject();
  if (err == noErr || err == userCanceledErr) return err;
  PL_CFScoped<CFStringRef> message(BZ_CopyErrorMessage(err, nullptr));
  // Example: error -50 with message M gives " project failed at Start: M Error #-50." When there
  // is no message, that part and its space are dropped.
  const std::string line = " project failed at Start: " +
                           (message.get() != nullptr ? PL_CFStringToUTF8(message.get()) + " " : std::string()) +
                           "Error #" + std::to_string(long(err)) + ".";
  PL_CFScoped<CFStringRef> text(CFStringCreateWithCString(nullptr, line.c_str(), kCFStringEncodingUTF8));
  const BZ_EngineHost *host = BZ_GetEngineHost();
  // The line goes to the project log through the engine host's callback, with the host's refCon.
  if (text.get() != nullptr) host->setProjectMessageInLog(host->refCon, text.get());
  // Only a want of room gets the detailed alert here. Other refusals go back to
  // BZ_ProjDlgEventHandler, which shows them.
  if (err != kBZ_NoFreeSpaceForTargetFileErr) return err;
  PL_CFScoped<CFStringRef> alert(CopyNoFreeSpaceMessage());
  if (alert.get() == nullptr) return err;
  // Told here with its figures; the dialog's handler shows nothing more.
  DI_StandardAlertOneButton(kAlertStopAlert, nullptr, alert.get(), nullptr, 0);
  // Returning noErr after the alert keeps the event handler from showing the same error a second
  // time.
  return noErr;
}

}  // namespace

OSStatus BZ_HandleProjDlgControlHit(WindowRef window, HIViewID *controlID) {
  if (controlID == nullptr) return paramErr;
  const SInt32 item = controlID->id;
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  DI_DlgRefCon *refCon = RefCon(window);
  if (dlgData != nullptr) {
    // The hit item is stored in both the dialog data and the refcon before anything else, because
    // the handlers below read it from there.
    dlgData->itemHit = SInt16(item);
    BZ_MarkForUpdate(&dlgData->state, item);
  }
  if (refCon != nullptr) refCon->itemHit = SInt16(item);
  // A finished project stays named in the status window until the user does something with the project
  // (looking at another tab or a help page is not that).
  if (item != kBZ_MainTabItem && item != kBZ_MethodTabItem && !BZ_IsDlgHelpButton(item)) BZ_ClearStatusFinishedResult();
  // Edit texts are handled by their check timer.
  if (BZ_ProjDlgItemToEtiIndex(item) != 0) return noErr;
  // Default buttons, help buttons and simple items are routed first. A failure there ends the hit
  // before the item-specific cases run.
  OSStatus err = BZ_IsDefaultButton(item)     ? BZ_HandleDefaultButtonHit(window, item)
                 : BZ_IsDlgHelpButton(item) ? BZ_HandleDlgHelpButtonHit(item)
                                              : BZ_HandleItemHitSimple(window, controlID);
  if (err != noErr) return err;
  // Set when the hit must change nothing further: the same movie was chosen again, or Start was
  // refused.
  bool forgotten = false;
  switch (item) {
    case 2022:
      err = ChooseSourceMovie(0, CFSTR("BZ select movie file"), &forgotten);
      break;
    case 2101:
      err = ChooseSourceMovie(1, CFSTR("BZ select second movie file"), &forgotten);
      break;
    case 2072:
      err = BZ_PutTargetFile(window);
      break;
    case 2076:
      err = BZ_PutNoiseFile(window);
      break;
    case 2314:
      err = BZ_ImportMask(window);
      break;
    case 2315:
      err = BZ_ExportMask(window);
      break;
    case kBZ_CancelButtonItem:
      err = BZ_StartCancelProject(window);
      // Once the cancel request is posted, Cancel is greyed so it cannot be posted twice.
      if (err == noErr) err = SetItemActive(window, kBZ_CancelButtonItem, false);
      break;
    case kBZ_StartButtonItem: {
      // The pending edit-text checks run at once so that Start sees the corrected values. A
      // correction, or a Start that is still inactive, ends the hit with a beep and clears the
      // correction flag.
      BZ_ProjDlgCheckETI(nullptr, window);
      Boolean active = false;
      GL_IsDialogItemActiveByID(window, Item(kBZ_StartButtonItem), &active);
      if ((refCon != nullptr && refCon->anyEtiItemCorrected) || !active) {
        AlertSoundPlay();  // SysBeep(30)
        if (refCon != nullptr) refCon->anyEtiItemCorrected = false;
        forgotten = true;
      }
      break;
    }
    case kBZ_PreviewButtonItem:
      err = BZ_ShowPreview(window);
      break;
    case kBZ_ExampleButtonItem:
      err = BZ_ShowExample(window);
      break;
    default:
      break;
  }
  if (err != noErr || forgotten) return err;
  // A chooser keeps the application going while it is open: an analysis started meanwhile has reset the hit
  // item, and the choice must still be taken as this item's.
  if (dlgData != nullptr) dlgData->itemHit = SInt16(item);
  if (refCon != nullptr) refCon->itemHit = SInt16(item);
  // Start is handed over and Cancel needs nothing more. Every other item brings the dependent
  // items and Start's state up to date.
  if (item == kBZ_StartButtonItem) return StartProjectOrTellWhyNot();
  if (item == kBZ_CancelButtonItem) return noErr;
  if ((err = BZ_ProjDlgHandleDependentItems(window, true)) != noErr) return err;
  return BZ_ProjDlgActivateOKButton(window);
}

// With getSettings, the dialog's values are read into the settings first. The hit is then
// dispatched by kind and the apply-box update runs. Without getSettings, as during initialisation,
// it stops there. With getSettings, it goes on to write the settings back into the dialog, restore
// the focus, and start the recalculation and analysis.
OSStatus BZ_ProjDlgHandleDependentItems(WindowRef window, Boolean getSettings) {
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  if (window == nullptr || dlgData == nullptr || gBZ.project == nullptr) return noErr;
  BZ_ProjSett &settings = gBZ.project->info.settings;
  const SInt32 item = dlgData->itemHit;
  // Saved before BZ_ProjDlgGetSett can change it, so that the later calls can tell whether the
  // codec changed.
  const CodecType savedCType = settings.output.cType;
  OSStatus err = getSettings ? BZ_ProjDlgGetSett(window) : OSStatus(noErr);
  if (err != noErr) return err;
  if (BZ_IsInputHit(item)) {
    err = BZ_HandleInputHit(window, item);
  } else if (BZ_IsOutputHit(item)) {
    err = BZ_HandleOutputHit(window, item);
  } else if (item == kBZ_MainTabItem) {
    err = BZ_ActivateExampleButton(window);
    SInt32 mainTab = 0;
    if (err == noErr) err = GL_GetDialogItemValueByID(window, Item(kBZ_MainTabItem), &mainTab);
    // Switching to the main tab's pane 2 selects the first applied method there.
    if (err == noErr && mainTab == 2) err = BZ_SelectFirstAppliedProcessType(window);
    if (err == noErr) err = BZ_EnableShortcutsButton(window);
  } else if (item == kBZ_MethodTabItem) {
    err = BZ_ActivateExampleButton(window);
    if (err == noErr && BZ_GetExampleWindow() != nullptr) err = BZ_SetExamplePictures(BZ_GetExampleWindow());
    // When a preview window is open, its item 2011 is redrawn for the new method pane.
    if (err == noErr && BZ_GetPreviewWindow() != nullptr) {
      GL_SetNeedsDisplayByID(BZ_GetPreviewWindow(), Item(2011), true);
      err = BZ_EnableShortcutsButton(window);
    }
  }
  if (err != noErr) return err;
  // A default button that was hit greys itself.
  if (BZ_IsDefaultButton(item) && (err = SetItemActive(window, item, false)) != noErr) return err;
  if (item == 2101) {
    err = BZ_HandleAvSecondMovieChoice(window);
  } else if (item == 2106) {
    // Automatic averaging greys the manual fields 2104 and 2105; manual averaging activates them.
    const Boolean manual = !settings.cleaning.average.automatic;
    err = SetItemActive(window, 2104, manual);
    if (err == noErr) err = SetItemActive(window, 2105, manual);
  } else if (item >= 2150 && item <= 2181) {
    err = BZ_HandleNoiseRedHit(window, item);
  } else if (BZ_IsRlHit(item)) {
    err = BZ_HandleRlHit(window, item);
  } else if (BZ_IsOutlierHit(item)) {
    err = BZ_HandleOuHit(window, item);
  }
  if (err == noErr) err = BZ_HandleApplyBoxHit(window);
  if (err != noErr || !getSettings) return err;
  // Edit texts whose text was all selected keep it selected after their values are written back.
  Boolean allSelected[kBZ_NumEtiItems + 1] = {};
  for (SInt32 i = 1; i <= kBZ_NumEtiItems; ++i)
    GL_GetDialogItemAllTextSelectedByID(window, Item(BZ_ProjDlgEtiIndexToItem(i)), &allSelected[i]);
  // Rewriting the values would drop a full selection, so the selection is saved before and
  // restored after.
  if ((err = BZ_ProjDlgUpdateSettingsInDlg(window)) != noErr) return err;
  for (SInt32 i = 1; i <= kBZ_NumEtiItems; ++i)
    if (allSelected[i]) GL_SetDialogItemAllTextSelectedByID(window, Item(BZ_ProjDlgEtiIndexToItem(i)));
  err = BZ_SetFocus(window);
  // errCouldntSetFocus is tolerated; any other focus failure ends the update.
  if (err != noErr && err != errCouldntSetFocus) return err;
  BZ_UpdateAutoSettCalc(item, savedCType);
  return BZ_ScheduleMovieAnalysisIfNeeded(window, savedCType);
}

// Replays the handling of a fixed list of items as if each had been hit, so the dialog's states
// match freshly loaded settings. The dialog's values are not read back (false). The real hit item
// is restored afterwards, even when a step fails.
OSStatus BZ_ProjDlgInitDependentItems(WindowRef window) {
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  if (window == nullptr || dlgData == nullptr) return noErr;
  static const struct {
    SInt32 item;
    bool simple;
  } kOrder[] = {{2022, false}, {2026, false}, {2033, true},  {2035, false}, {2005, false},
                {2050, false}, {2106, false}, {2174, false}, {2156, true},  {2164, true},
                {2325, false}, {2308, false}, {2329, true},  {2073, true},  {2316, false}};
  const SInt16 saved = dlgData->itemHit;
  OSStatus err = noErr;
  for (const auto &step : kOrder) {
    dlgData->itemHit = SInt16(step.item);
    const HIViewID id = Item(step.item);
    // Simple entries only switch panes or activate embedded items; the others go through the full
    // dependent-item handling.
    err = step.simple ? BZ_HandleItemHitSimple(window, &id) : BZ_ProjDlgHandleDependentItems(window, false);
    if (err != noErr) break;
  }
  dlgData->itemHit = saved;
  if (err != noErr) return err;
  return BZ_ProjDlgUpdateSettingsInDlg(window);
}

// A target counts as chosen when its file exists, or when a folder is set together with a name of
// at least 3 units. For example, "a.m" in a valid folder counts, but "ab" does not.
Boolean BZ_TargetFileChosen(const BZ_TargetFileData *target) {
  if (target == nullptr) return false;
  return GL_FSRefValid(&target->fileRef) || (target->fileName.length >= 3 && GL_FSRefValid(&target->parentRef));
}

OSStatus BZ_ProjDlgActivateOKButton(WindowRef window) {
  if (window == nullptr || gBZ.project == nullptr) return noErr;
  // From the opening state onwards, including a running project, Start's state and tooltip are
  // left as they are.
  if (gBZ.project->state.exec >= kBZ_ProjStateBeingOpened) return noErr;
  const BZ_ProjInfo &info = gBZ.project->info;
  UInt32 valid = 0;
  BZ_GetValidSelectedProcessTypes(&info.settings.cleaning, &valid);
  const UInt32 applied = BZ_GetSelectedProcessTypes(&info.settings.cleaning);
  // What is missing first, as the user meets the tabs: a greyed Start tells why in its tooltip.
  CFStringRef why = !GL_FSRefValid(&info.srcFileData[0].fileRef)         ? CFSTR("BZ Start needs a source")
                    : !BZ_TargetFileChosen(&info.targetFileData[0])       ? CFSTR("BZ Start needs a result")
                    : info.settings.output.makeNoiseMovie &&
                            !BZ_TargetFileChosen(&info.targetFileData[1]) ? CFSTR("BZ Start needs a noise movie")
                    : applied == 0                                        ? CFSTR("BZ Start needs a method")
                    : valid == 0                                          ? CFSTR("BZ Start needs a method that runs")
                                                                          : CFSTR("BZ Start");
  // Example: with a source and a result chosen but no method applied, the key is "BZ Start needs a
  // method". Start is then greyed and that text becomes its tooltip.
  OSStatus err = GL_SetDialogItemHelpTextByID(window, Item(kBZ_StartButtonItem), Localized(why).get());
  if (err != noErr) return err;
  // Start is active only when no reason was found. CFEqual compares the strings by content.
  return SetItemActive(window, kBZ_StartButtonItem, CFEqual(why, CFSTR("BZ Start")));
}

OSStatus BZ_ProjDlgHandleAppActivate(WindowRef window) {
  if (window == nullptr) return noErr;
  // The noise spectrum is drawn at half alpha while the application is switched out.
  return GL_ImageViewSetAlphaByID(window, Item(kBZ_NoiseSpectrumItem), gBZ.switchedIn ? 1.0f : 0.5f);
}

// ---- File names ----

OSStatus BZ_SetSourceFileName(WindowRef window, SInt32 fileNum) {
  // Only sources 0 and 1 exist. Item 2021 shows the first and 2100 the second.
  if (window == nullptr || (fileNum != 0 && fileNum != 1)) return paramErr;
  const HIViewID item = Item(fileNum == 0 ? 2021 : 2100);
  const FSRef *file = gBZ.project != nullptr ? &gBZ.project->info.srcFileData[fileNum].fileRef : nullptr;
  // An empty or invalid slot shows the placeholder text.
  if (file == nullptr || !GL_FSRefValid(file))
    return GL_SetDialogItemTextByID(window, item, Localized(CFSTR("BZ Movie name & location")).get());
  HFSUniStr255 name{};
  FSRef parent{};
  // The file's name and its parent folder are read; the location part describes the parent.
  OSStatus err = FSGetCatalogInfo(file, 0, nullptr, &name, nullptr, &parent);
  if (err != noErr) return err;
  PL_CFScoped<CFMutableStringRef> text{CFStringCreateMutable(nullptr, 0)};
  PL_CFScoped<CFStringRef> fileName{NameString(name)};
  // The averaging pane labels the second movie itself: its text starts with the name.
  CFStringAppend(text.get(), Localized(fileNum == 0 ? CFSTR("BZ Process file") : CFSTR("BZ Second file")).get());
  CFStringAppend(text.get(), fileName.get());
  if ((err = AppendLocation(text.get(), &parent)) != noErr) return err;
  return GL_SetDialogItemTextByID(window, item, text.get());
}

OSStatus BZ_SetTargetFileName(WindowRef window, SInt32 fileNum) {
  // Slots 0 to 2. The noise slot (1) writes to 2075; the other two both write to 2071.
  if (window == nullptr || fileNum < 0 || fileNum > 2) return paramErr;
  // Every call marks the output settings stale, even when the text turns out to be the
  // placeholder.
  if (gBZ.dlgData != nullptr) gBZ.dlgData->state.neededUpdates |= kBZ_OutputSettUpdate;
  const HIViewID item = Item(fileNum == 1 ? 2075 : 2071);
  BZ_TargetFileData *target = gBZ.project != nullptr ? &gBZ.project->info.targetFileData[fileNum] : nullptr;
  // release() hands the localised string to the new holder, so one holder owns the prefix
  // whichever branch made it.
  PL_CFScoped<CFStringRef> prefix{fileNum == 0   ? Localized(CFSTR("BZ result file")).release()
                                  : fileNum == 1 ? Localized(CFSTR("BZ noise movie file")).release()
                                                 : CFStringCreateCopy(nullptr, CFSTR("Motion vector movie file: \""))};
  PL_CFScoped<CFMutableStringRef> text{CFStringCreateMutable(nullptr, 0)};
  CFStringAppend(text.get(), prefix.get());
  OSStatus err = noErr;
  if (target != nullptr && GL_FSRefValid(&target->fileRef)) {
    HFSUniStr255 name{};
    FSRef parent{};
    if ((err = FSGetCatalogInfo(&target->fileRef, 0, nullptr, &name, nullptr, &parent)) != noErr) return err;
    // A file chosen while no folder was remembered takes its folder from the file itself.
    if (!GL_FSRefValid(&target->parentRef)) target->parentRef = parent;
    PL_CFScoped<CFStringRef> fileName{NameString(name)};
    CFStringAppend(text.get(), fileName.get());
  } else if (target != nullptr && GL_FSRefValid(&target->parentRef) && target->fileName.length > 2) {
    PL_CFScoped<CFStringRef> fileName{NameString(target->fileName)};
    CFStringAppend(text.get(), fileName.get());
  } else {
    return GL_SetDialogItemTextByID(window, item, Localized(CFSTR("BZ Movie name & location")).get());
  }
  // Reached only with a target whose parentRef is valid, because the first branch fills it in when
  // missing.
  if ((err = AppendLocation(text.get(), &target->parentRef)) != noErr) return err;
  return GL_SetDialogItemTextByID(window, item, text.get());
}

namespace {

// A new mutable string: the source's name without its extension (an ending of at most 6 characters from the
// last "."), then `ending`; without a source the localised "BZ New project" instead of the name.
OSStatus MakeNameAfterSource(const FSRef *srcFile, CFStringRef ending, CFMutableStringRef *made) {
  *made = nullptr;
  if (srcFile != nullptr && GL_FSRefValid(srcFile)) {
    HFSUniStr255 sourceName{};
    OSStatus err = FSGetCatalogInfo(srcFile, 0, nullptr, &sourceName, nullptr, nullptr);
    if (err != noErr) return err;
    PL_CFScoped<CFStringRef> source{NameString(sourceName)};
    CFIndex length = CFStringGetLength(source.get());
    CFRange dot = CFStringFind(source.get(), CFSTR("."), kCFCompareBackwards);
    // Example: "Holiday.mov" has its dot at 7 in 11 units, and 11 - 7 = 4 ≤ 6, so the stem is
    // "Holiday". A dot at 0, or a longer ending, keeps the whole name.
    if (dot.location != kCFNotFound && dot.location > 0 && length - dot.location <= 6) length = dot.location;
    PL_CFScoped<CFStringRef> stem{CFStringCreateWithSubstring(nullptr, source.get(), CFRangeMake(0, length))};
    *made = CFStringCreateMutableCopy(nullptr, 0, stem.get());
    // A failed copy leaves *made null, which ends as memFullErr.
    if (*made != nullptr) CFStringAppend(*made, ending);
  } else {
    *made = CFStringCreateMutableCopy(nullptr, 0, Localized(CFSTR("BZ New project")).get());
  }
  return *made != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

void CopyIntoName(CFStringRef text, HFSUniStr255 *name) {
  // An HFS name holds at most 255 UTF-16 units; longer text is cut at 255.
  const CFIndex units = std::min<CFIndex>(CFStringGetLength(text), 255);
  CFStringGetCharacters(text, CFRangeMake(0, units), name->unicode);
  name->length = UInt16(units);
}

}  // namespace

// Example: source "Holiday.mov" gives "Holiday proj" plus the extension from
// BZ_MakeOutputFileExtension. Without a source, the localised "BZ New project" is used, still
// followed by the extension.
OSStatus BZ_SuggestOutName(const FSRef *srcFile, HFSUniStr255 *targetName) {
  if (targetName == nullptr) return paramErr;
  CFMutableStringRef made = nullptr;
  OSStatus err = MakeNameAfterSource(srcFile, CFSTR(" proj"), &made);
  if (err != noErr) return err;
  PL_CFScoped<CFMutableStringRef> name{made};
  PL_CFScoped<CFStringRef> extension{BZ_MakeOutputFileExtension()};
  if (extension.get() != nullptr) CFStringAppend(name.get(), extension.get());
  CopyIntoName(name.get(), targetName);
  return noErr;
}

OSStatus BZ_PutTargetFile(WindowRef window) {
  if (gBZ.project == nullptr) return noErr;
  BZ_ProjInfo &info = gBZ.project->info;
  BZ_TargetFileData &target = info.targetFileData[0];
  OSStatus err = noErr;
  // The folder defaults to one derived from the source when none is set. A name is suggested only
  // when empty, so an earlier name is offered again.
  if (!GL_FSRefValid(&target.parentRef) &&
      (err = BZ_GetDefaultTargetFolder(&info.srcFileData[0].fileRef, &target.parentRef)) != noErr)
    return err;
  if (target.fileName.length == 0 && (err = BZ_SuggestOutName(&info.srcFileData[0].fileRef, &target.fileName)) != noErr)
    return err;
  gBZ.navDialogOpen = true;
  err = NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, Localized(CFSTR("BZ select target file")).get(),
                   CFSTR("kBZ_AppName"), false, &target.mayDelete, &target.parentRef, &target.fileName, nullptr,
                   &target.hideExtension);
  gBZ.navDialogOpen = false;
  // The file reference is cleared whatever the answer, so the choice is held only as folder and
  // name. BZ_TargetFileChosen accepts that form.
  target.fileRef = FSRef{};
  // A cancel forgets the folder and the name as well.
  if (err == userCanceledErr) {
    target.parentRef = FSRef{};
    target.fileName.length = 0;
    return noErr;
  }
  // An accepted name is checked against an existing file, and the check may delete that file or
  // rename the target.
  if (err == noErr) err = BZ_CheckForExistingFile(&target);
  if (err != noErr) {
    // A choice that did not end is no result: nothing is left set that the Output tab would not show and a
    // Start would write to.
    target.parentRef = FSRef{};
    target.fileName.length = 0;
    if (window != nullptr) BZ_SetTargetFileName(window, 0);
  }
  return err;
}

OSStatus BZ_PutNoiseFile(WindowRef) {
  if (gBZ.project == nullptr) return noErr;
  BZ_ProjInfo &info = gBZ.project->info;
  BZ_TargetFileData &noise = info.targetFileData[1];
  CFMutableStringRef made = nullptr;
  // The noise movie is offered under the source's stem with " nm.mov" appended, in the result's
  // folder.
  OSStatus err = MakeNameAfterSource(&info.srcFileData[0].fileRef, CFSTR(" nm.mov"), &made);
  if (err != noErr) return err;
  PL_CFScoped<CFMutableStringRef> name{made};
  CopyIntoName(name.get(), &noise.fileName);
  noise.parentRef = info.targetFileData[0].parentRef;
  gBZ.navDialogOpen = true;
  err = NS_PutFile(nullptr, nullptr, NS_DummyEventHandler, Localized(CFSTR("BZ select noise file")).get(),
                   CFSTR("kBZ_AppName"), false, nullptr, &noise.parentRef, &noise.fileName, nullptr,
                   &noise.hideExtension);
  gBZ.navDialogOpen = false;
  // The output settings are marked stale whatever the answer.
  if (gBZ.dlgData != nullptr) gBZ.dlgData->state.neededUpdates |= kBZ_OutputSettUpdate;
  if (err == userCanceledErr) {
    noise.fileRef = FSRef{};
    noise.parentRef = FSRef{};
    noise.fileName.length = 0;
    return noErr;
  }
  return err;
}

OSStatus BZ_CheckForExistingFile(BZ_TargetFileData *targetFileData) {
  if (targetFileData == nullptr) return paramErr;
  FSRef existing{};
  // FSMakeFSRefUnicode succeeds only when the object exists, so fnfErr means the name is free.
  OSStatus err = FSMakeFSRefUnicode(&targetFileData->parentRef, targetFileData->fileName.length,
                                    targetFileData->fileName.unicode, kTextEncodingUnknown, &existing);
  if (err == fnfErr) return noErr;
  if (err != noErr) return err;
  // The source movies are only ever read: choosing one as the result gives the result another name.
  if (gBZ.project != nullptr &&
      BZ_IsSourceMovieFile(&gBZ.project->info, &targetFileData->parentRef, &targetFileData->fileName))
    return BZ_CreateIndexedNameInFolder(targetFileData, 0);
  if (!targetFileData->mayDelete) {
    // Left unanswered, the question keeps the file.
    DialogItemIndex answer = 0;
    // A yes is remembered in mayDelete, so later checks of this target delete without asking.
    err = DI_StandardAlertTwoButtonsCancelOnTimeOut(nullptr, nullptr, Localized(CFSTR("BZ Delete existing file")).get(),
                                                    nullptr, 10, &answer);
    if (err != noErr) return err;
    targetFileData->mayDelete = answer == kAlertStdAlertOKButton;
  }
  if (!targetFileData->mayDelete) return BZ_CreateIndexedNameInFolder(targetFileData, 0);
  // A file that cannot be deleted is reported, and the result takes another name instead.
  if (FSDeleteObject(&existing) != noErr) {
    DI_StandardAlertOneButton(kAlertStopAlert, nullptr, Localized(CFSTR("BZ Existing file")).get(),
                              Localized(CFSTR("BZ File is in use")).get(), 10);
    return BZ_CreateIndexedNameInFolder(targetFileData, 0);
  }
  return noErr;
}

// ---- Slider and help ----

void BZ_SliderProc(ControlRef slider, ControlPartCode part) {
  // Part 0 means no part is being tracked, so there is nothing to update.
  if (part == 0 || slider == nullptr) return;
  HIViewID id{};
  if (GetControlID(slider, &id) != noErr || id.id != kBZ_LogoSliderItem) return;
  WindowRef window = GetControlOwner(slider);
  // A slider value v maps to 0.6 + v / 250: 0 gives 0.6 and 100 gives 1.0. The float is shown only
  // when the item is numeric float; otherwise the raw slider value is shown.
  const double value = 0.6 + GetControl32BitValue(slider) / 250.0;
  if (BZ_ItemIsNumericFloat(kBZ_LogoUniformityItem))
    GL_SetDialogItemTextFloatByID(window, Item(kBZ_LogoUniformityItem), value);
  else
    GL_SetDialogItemTextIntByID(window, Item(kBZ_LogoUniformityItem), GetControl32BitValue(slider));
  // The slider wrote it: it is no text the user typed and waits for no check.
  DI_DlgRefCon *refCon = RefCon(window);
  const SInt32 index = BZ_ProjDlgItemToEtiIndex(kBZ_LogoUniformityItem);
  // The index is checked against numEtiItems before the hit array is touched.
  if (refCon != nullptr && refCon->etiHit != nullptr && index <= refCon->numEtiItems) refCon->etiHit[index].hit = false;
}

Boolean BZ_IsDlgHelpButton(SInt32 itemHit) {
  // A linear search through kHelpPages.
  for (const HelpPage &page : kHelpPages)
    if (page.item == itemHit) return true;
  return false;
}

OSStatus BZ_HandleDlgHelpButtonHit(SInt32 id) {
  CFStringRef page = CFSTR("");
  // The page of the last entry matching the item is opened.
  for (const HelpPage &p : kHelpPages)
    if (p.item == id) page = p.page;
  return AHGotoPage(nullptr, page, nullptr);
}

// ---- Disposal ----

void BZ_DisposeTimers(WindowRef window) {
  // Each timer is removed once and its reference nulled, so a second call finds nothing to remove.
  DI_DlgRefCon *refCon = RefCon(window);
  if (refCon != nullptr && refCon->checkEtiTimer != nullptr) {
    RemoveEventLoopTimer(refCon->checkEtiTimer);
    refCon->checkEtiTimer = nullptr;
  }
  if (gBZ.dlgData != nullptr && gBZ.dlgData->movieAnalysisTimer != nullptr) {
    RemoveEventLoopTimer(gBZ.dlgData->movieAnalysisTimer);
    gBZ.dlgData->movieAnalysisTimer = nullptr;
  }
}

// Previews and examples are closed first, and timers and handlers removed while the window still
// exists. The position is then saved and the window disposed. The dialog data is freed after that
// and the refcon last. The error returned is the last hit error kept in the refcon.
OSStatus BZ_DisposeDialog() {
  WindowRef window = BZ_GetProjDlgWindow();
  if (window == nullptr) return noErr;
  DI_DlgRefCon *refCon = RefCon(window);
  BZ_RlRemoveMaskPic(window, gBZ.dlgData);
  if (WindowRef preview = BZ_GetPreviewWindow()) BZ_ClosePreview(preview);
  if (WindowRef example = BZ_GetExampleWindow()) GL_SendWindowCloseEvent(example);
  BZ_DisposeTimers(window);
  if (BZ_ProjDlgData *dlgData = gBZ.dlgData) {
    for (EventHandlerRef *h : {&dlgData->imageWellEvHandler, &dlgData->maskWellEvHandler, &dlgData->textViewEvHandler,
                              &dlgData->progrEvHandler})
      if (*h != nullptr) {
        RemoveEventHandler(*h);
        *h = nullptr;
      }
    BZ_RemoveProjDlgDragHandlers(window);
  }
  Point location{};
  // Saved only when the position could be read; BZ_OpenProjectDialog places the next dialog there.
  if (GL_SaveWindowPosition(window, &location) == noErr) gBZ.savedWindowLoc[kBZ_ProjDlgWindowID] = location;
  if (refCon != nullptr && refCon->eventHandler != nullptr) RemoveEventHandler(refCon->eventHandler);
  BZ_RemoveProjDlgEtiFilters(window);
  // Read before the refcon is freed at the end.
  const OSStatus err = refCon != nullptr ? refCon->error : OSStatus(noErr);
  DisposeWindow(window);
  if (BZ_ProjDlgData *dlgData = gBZ.dlgData) {
    // The outlier preview data and the critical region go with the dialog data, after the window.
    BZ_OuDisposePreviewData(&dlgData->previewData.ouPreviewData);
    if (dlgData->previewData.critRgn != nullptr) MPDeleteCriticalRegion(dlgData->previewData.critRgn);
    delete dlgData;
    gBZ.dlgData = nullptr;
  }
  std::free(refCon);
  return err;
}
