// The engine's host: the installed record of the shell's and the dialog's routines, and the plain one.
#include "engine/runtime/engine_host.h"

#include "engine/runtime/stage_descriptors.h"
#include "general/memory_lists.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/quickdraw_pictures.h"

#include <cstdio>

namespace {

// The one dialog state the plain host hands to every caller; being static, it starts zeroed.
BZ_ProjDlgState gPlainDialogState;

// The refCon is ignored; events go straight to the main event queue.
OSStatus PlainPostCustomEvent(void *, UInt32 kind, const BZ_EventParam *params, ItemCount numParams) {
  return BZ_PostProjEventToMainQueue(kind, params, numParams);
}
BZ_ProjDlgState *PlainGetDialogStatePtr(void *) { return &gPlainDialogState; }
// 0 means no automatic setting is pending, so an analysis run under the plain host starts the
// frame-difference and noise-level tasks.
UInt32 PlainGetAutoSettStage(void *) { return 0; }
void PlainSetAutoSettCalculated(void *) {}
OSStatus PlainFreezePreview(void *, Boolean) { return noErr; }
Boolean PlainPreviewWindowExists(void *) { return false; }
MPCriticalRegionID PlainGetPreviewCritRgn(void *) { return nullptr; }
Boolean PlainPreviewCalcDeferred(void *) { return false; }
SInt32 PlainGetLastCropEdgeMove(void *) { return 0; }
SInt32 PlainGetPreviewFrameNum(void *) { return 0; }
// Without a place for the answer it gives paramErr. Otherwise the types come from the static movie
// info and the given cleaning settings.
OSStatus PlainGetValidSelectedProcessTypes(void *, const BZ_CleaninSett *cleaning, UInt32 *types) {
  if (types == nullptr) return paramErr;
  *types = BZ_GetValidSelectedTypesFromSett(BZ_GetStaticMovieInfoPtr(), cleaning);
  return noErr;
}
void PlainSetSavedValidSelectedTypes(void *, UInt32) {}

// The caller's prevOutputFolder is copied out first because the reset below would wipe it. Every
// other field gets the plain defaults. The retained successSound is a reference the caller owns
// and must release.
void PlainGetAppPrefs(void *, BZ_AppPrefs *appPrefs) {
  if (appPrefs == nullptr) return;
  const FSRef folder = appPrefs->prevOutputFolder;
  *appPrefs = BZ_AppPrefs{};
  appPrefs->copySound = true;
  appPrefs->successSound = static_cast<CFStringRef>(CFRetain(CFSTR("Hero")));
  appPrefs->maxIRE = 120;
  appPrefs->outputFolderOption = 3;
  appPrefs->prevOutputFolder = folder;
}

// The text must fit in 1024 bytes as UTF-8 with its terminator. If CFStringGetCString cannot
// convert it, the answer is paramErr and nothing is printed.
OSStatus PlainSetProjectMessageInLog(void *, CFStringRef text) {
  if (text == nullptr) return paramErr;
  char line[1024];
  if (!CFStringGetCString(text, line, sizeof line, kCFStringEncodingUTF8)) return paramErr;
  std::printf("KBZ: %s\n", line);
  return noErr;
}

void PlainShowError(void *, OSStatus err) { std::printf("KBZ: error # %ld\n", long(err)); }

WindowRef PlainGetWindow(void *) { return nullptr; }
// Without a dialog only the settings are kept.
OSStatus PlainProjDlgSaveProjSett(void *, WindowRef) {
  // With no project open nothing is saved, and the answer is still noErr.
  if (gBZ.project != nullptr) BZ_SaveProjSett(&gBZ.project->info.settings);
  return noErr;
}
void PlainSaveAppPrefs(void *, const BZ_AppPrefs *) {}
OSStatus PlainStopMovieAnalysis(void *, Boolean *, Boolean) { return noErr; }
OSStatus PlainWindowStep(void *, WindowRef) { return noErr; }
OSStatus PlainReactivateControls(void *, WindowRef, Boolean) { return noErr; }
OSStatus PlainProjectStep(void *, BZ_ProjPtr) { return noErr; }
OSStatus PlainItemState(void *, WindowRef, HIViewID, Boolean) { return noErr; }
OSStatus PlainSaveOutlierEditListFinalDontAsk(void *, BZ_OuDlgTaskData *) { return noErr; }

// Each output pointer that is given is set to 0; a NULL pointer is skipped.
OSStatus PlainGetProgressBar(void *, SInt32 *value, SInt32 *maximum) {
  if (value != nullptr) *value = 0;
  if (maximum != nullptr) *maximum = 0;
  return noErr;
}
void PlainSetProgressBarValue(void *, SInt32) {}
void PlainSetProgressText(void *, SInt32, CFStringRef) {}
void PlainAdjustDVSettingsToInputMovie(void *, BZ_ProjInfo *, QTAtomContainer) {}
void PlainDisposePersistentPreviewData(void *) {}
void PlainDisposeProgressData(void *, BZ_ProjPtr) {}
// A file number outside 0 to kBZ_MaxNumFiles - 1 or a NULL array is ignored. Each owned member is
// freed only when present.
void PlainDisposeStaticMovieInfo(void *, BZ_StatMovInfo *statMovInfo, SInt32 fileNum) {
  if (statMovInfo == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return;
  BZ_StatMovInfo &info = statMovInfo[fileNum];
  if (info.timeList != nullptr) GL_DisposePtr(&info.timeList);
  if (info.trackList != nullptr) LL_DisposeLinkedList(&info.trackList);
  if (info.trackClip != nullptr) DisposeRgn(info.trackClip);
  if (info.movieClip != nullptr) DisposeRgn(info.movieClip);
  if (info.posterPict != nullptr) KillPicture(info.posterPict);
  // Resetting the record leaves every member NULL, so a second call on the same file frees nothing
  // twice.
  info = BZ_StatMovInfo{};
}

BZ_PreviewData *PlainGetPreviewDataPtr(void *) { return nullptr; }
Boolean PlainGetEditingOutliers(void *) { return false; }
OSStatus PlainAskSaveOutlierEdits(void *, Boolean *discard) {
  // Outlier edits are never discarded without a dialog.
  if (discard != nullptr) *discard = false;
  return noErr;
}

void PlainPlayAlertSound(void *) {}

// A NULL text, or one that cannot be converted into 1024 bytes, prints nothing.
void PrintText(const char *label, CFStringRef text) {
  if (text == nullptr) return;
  char line[1024];
  if (CFStringGetCString(text, line, sizeof line, kCFStringEncodingUTF8)) std::printf("KBZ: %s%s\n", label, line);
}

// Without a window the alert goes to standard output and counts as answered.
OSStatus PlainStandardAlertOneButton(void *, SInt16, CFStringRef, CFStringRef message, CFStringRef explanation,
                                     SInt32) {
  PrintText("alert: ", message);
  // The seven spaces line the explanation up under the text after "alert: ".
  PrintText("       ", explanation);
  return noErr;
}

Boolean PlainShowsProgressFrames(void *) { return false; }

// The entries are positional, listed in the same order as the fields filled in BZ_SetEngineHost.
// The leading nullptr fills the first field. Routines with a matching signature serve several
// fields: PlainGetWindow all three window getters, PlainWindowStep three window steps,
// PlainItemState both item-state setters and PlainProjectStep both project steps.
const BZ_EngineHost kPlainHost = {
    nullptr,
    PlainPostCustomEvent,
    PlainGetDialogStatePtr,
    PlainGetAutoSettStage,
    PlainSetAutoSettCalculated,
    PlainFreezePreview,
    PlainPreviewWindowExists,
    PlainGetPreviewCritRgn,
    PlainPreviewCalcDeferred,
    PlainGetLastCropEdgeMove,
    PlainGetPreviewFrameNum,
    PlainGetValidSelectedProcessTypes,
    PlainSetSavedValidSelectedTypes,
    PlainGetAppPrefs,
    PlainSetProjectMessageInLog,
    PlainShowError,
    PlainGetWindow,
    PlainGetWindow,
    PlainGetWindow,
    PlainProjDlgSaveProjSett,
    PlainSaveAppPrefs,
    PlainStopMovieAnalysis,
    PlainWindowStep,
    PlainWindowStep,
    PlainReactivateControls,
    PlainWindowStep,
    PlainProjectStep,
    PlainItemState,
    PlainItemState,
    PlainSaveOutlierEditListFinalDontAsk,
    PlainProjectStep,
    PlainGetProgressBar,
    PlainSetProgressBarValue,
    PlainSetProgressText,
    PlainAdjustDVSettingsToInputMovie,
    PlainDisposePersistentPreviewData,
    PlainDisposeProgressData,
    PlainDisposeStaticMovieInfo,
    PlainGetPreviewDataPtr,
    PlainGetEditingOutliers,
    PlainAskSaveOutlierEdits,
    PlainPlayAlertSound,
    PlainStandardAlertOneButton,
    PlainShowsProgressFrames,
};

// Starting as a copy of the plain host lets the engine call gHost before any host is installed.
BZ_EngineHost gHost = kPlainHost;

// Only an empty entry is replaced; an entry the host supplies is kept.
template <class F>
void Fill(F &field, F plain) {
  if (field == nullptr) field = plain;
}

}  // namespace

// A NULL host restores the plain one. Otherwise the host's record is copied, so later changes to
// the caller's record have no effect. Each routine field filled here never stays NULL, while the
// first field (refCon) is kept as given.
void BZ_SetEngineHost(const BZ_EngineHost *host) {
  if (host == nullptr) {
    gHost = kPlainHost;
    return;
  }
  BZ_EngineHost h = *host;
  // A host may leave out what it has no own answer to.
  Fill(h.postCustomEvent, kPlainHost.postCustomEvent);
  Fill(h.getDialogStatePtr, kPlainHost.getDialogStatePtr);
  Fill(h.getAutoSettStage, kPlainHost.getAutoSettStage);
  Fill(h.setAutoSettCalculated, kPlainHost.setAutoSettCalculated);
  Fill(h.freezePreview, kPlainHost.freezePreview);
  Fill(h.previewWindowExists, kPlainHost.previewWindowExists);
  Fill(h.getPreviewCritRgn, kPlainHost.getPreviewCritRgn);
  Fill(h.previewCalcDeferred, kPlainHost.previewCalcDeferred);
  Fill(h.getLastCropEdgeMove, kPlainHost.getLastCropEdgeMove);
  Fill(h.getPreviewFrameNum, kPlainHost.getPreviewFrameNum);
  Fill(h.getValidSelectedProcessTypes, kPlainHost.getValidSelectedProcessTypes);
  Fill(h.setSavedValidSelectedTypes, kPlainHost.setSavedValidSelectedTypes);
  Fill(h.getAppPrefs, kPlainHost.getAppPrefs);
  Fill(h.setProjectMessageInLog, kPlainHost.setProjectMessageInLog);
  Fill(h.showError, kPlainHost.showError);
  Fill(h.getProjDlgWindow, kPlainHost.getProjDlgWindow);
  Fill(h.getPreviewWindow, kPlainHost.getPreviewWindow);
  Fill(h.getExampleWindow, kPlainHost.getExampleWindow);
  Fill(h.projDlgSaveProjSett, kPlainHost.projDlgSaveProjSett);
  Fill(h.saveAppPrefs, kPlainHost.saveAppPrefs);
  Fill(h.stopMovieAnalysis, kPlainHost.stopMovieAnalysis);
  Fill(h.closePreview, kPlainHost.closePreview);
  Fill(h.sendWindowCloseEvent, kPlainHost.sendWindowCloseEvent);
  Fill(h.reactivateControls, kPlainHost.reactivateControls);
  Fill(h.reinitDialog, kPlainHost.reinitDialog);
  Fill(h.reinitProgress, kPlainHost.reinitProgress);
  Fill(h.setProgressIndicatorStateByID, kPlainHost.setProgressIndicatorStateByID);
  Fill(h.activateDialogItemByID, kPlainHost.activateDialogItemByID);
  Fill(h.saveOutlierEditListFinalDontAsk, kPlainHost.saveOutlierEditListFinalDontAsk);
  Fill(h.setProjectInfoInLog, kPlainHost.setProjectInfoInLog);
  Fill(h.getProgressBar, kPlainHost.getProgressBar);
  Fill(h.setProgressBarValue, kPlainHost.setProgressBarValue);
  Fill(h.setProgressText, kPlainHost.setProgressText);
  Fill(h.adjustDVSettingsToInputMovie, kPlainHost.adjustDVSettingsToInputMovie);
  Fill(h.disposePersistentPreviewData, kPlainHost.disposePersistentPreviewData);
  Fill(h.disposeProgressData, kPlainHost.disposeProgressData);
  Fill(h.disposeStaticMovieInfo, kPlainHost.disposeStaticMovieInfo);
  Fill(h.getPreviewDataPtr, kPlainHost.getPreviewDataPtr);
  Fill(h.getEditingOutliers, kPlainHost.getEditingOutliers);
  Fill(h.askSaveOutlierEdits, kPlainHost.askSaveOutlierEdits);
  Fill(h.playAlertSound, kPlainHost.playAlertSound);
  Fill(h.standardAlertOneButton, kPlainHost.standardAlertOneButton);
  Fill(h.showsProgressFrames, kPlainHost.showsProgressFrames);
  gHost = h;
}

const BZ_EngineHost *BZ_GetEngineHost() { return &gHost; }

const BZ_EngineHost *BZ_GetPlainEngineHost() { return &kPlainHost; }

// The installed host's refCon goes with every call, as it does in the wrappers below.
OSStatus BZ_PostEngineEvent(UInt32 kind, const BZ_EventParam *params, ItemCount numParams) {
  return gHost.postCustomEvent(gHost.refCon, kind, params, numParams);
}

// The host's getAppPrefs hands over a retained successSound. It is released here, so callers of
// this wrapper never own a sound string and always see it NULL.
BZ_AppPrefs BZ_GetEngineAppPrefs() {
  BZ_AppPrefs prefs{};
  gHost.getAppPrefs(gHost.refCon, &prefs);
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  prefs.successSound = nullptr;
  return prefs;
}

void BZ_ShowEngineError(OSStatus err) { gHost.showError(gHost.refCon, err); }

// The key is its own default when the bundle has no translation. The copied string is released
// right after the host returns, so a host that keeps the text must retain it.
void BZ_SetLocalizedProgressText(SInt32 item, CFStringRef key) {
  CFStringRef text = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
  gHost.setProgressText(gHost.refCon, item, text != nullptr ? text : key);
  if (text != nullptr) CFRelease(text);
}

OSStatus BZ_PostProjEventToMainQueue(UInt32 kind, const BZ_EventParam *params, ItemCount numParams) {
  // A count without a parameter array is refused before any event is made.
  if (numParams > 0 && params == nullptr) return paramErr;
  EventRef event = nullptr;
  OSStatus err = CreateEvent(nullptr, kBZ_ProjEventClass, kind, 0, kEventAttributeNone, &event);
  if (err != noErr) return err;
  for (ItemCount i = 0; i < numParams && err == noErr; ++i)
    err = SetEventParameter(event, params[i].name, params[i].name, params[i].size, params[i].data);
  if (err == noErr) err = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
  // Released in every case once created. A posted event is retained by the queue.
  ReleaseEvent(event);
  return err;
}

UInt32 BZ_GetValidSelectedTypesFromSett(const BZ_StatMovInfo *statMovInfo, const BZ_CleaninSett *cleaning) {
  // Without settings or movie info, or with no first source (cType 0), no method is usable.
  if (cleaning == nullptr || statMovInfo == nullptr || statMovInfo[0].cType == 0) return 0;
  // A second source counts when file 1 has a cType. A logo mask picture is never assumed here.
  const BZ_MethodSources sources{.secondSource = statMovInfo[1].cType != 0, .logoMaskPicture = false};
  return BZ_GetUsableMethods(cleaning, &sources);
}
