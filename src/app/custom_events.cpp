// The custom events from tasks (see the header).
#include "app/custom_events.h"

#include "app/services/error_display.h"
#include "app/services/window_lookup.h"
#include "dialog/busy_indicators.h"
#include "dialog/input_tab.h"
#include "dialog/method_tabs.h"
#include "dialog/method_types.h"
#include "dialog/preview_window.h"
#include "dialog/progress_display.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"
#include "engine/compress_stage.h"
#include "engine/engine_wiring.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/stage_access.h"
#include "methods/ui/logo_mask_ui.h"
#include "methods/logo_finding.h"
#include "methods/logo_stage.h"
#include "methods/noise_params.h"
#include "methods/ui/noise_spectrum_ui.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/formatter.h"
#include "platform/core/standard_alerts.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"

#include <cstdio>

namespace {

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

template <typename T>
OSStatus Param(EventRef event, UInt32 name, T *value) {
  return GetEventParameter(event, name, name, nullptr, sizeof(T), nullptr, value);
}

// The steps of one event: the first failure becomes the project's error, and a step runs only while the
// project has none.
struct Steps {
  BZ_ProjPtr project;
  bool Go() const { return project != nullptr && project->state.error == noErr; }
  void Keep(OSStatus err) const {
    if (err != noErr && project != nullptr) BZ_KeepFirstError(project, err);
  }
};

// A measurement's result may be shown and taken: one made for an earlier movie or project, or arriving while
// its run is being stopped or a project starts, is dropped. An event without a generation (posted by the
// application itself) is as current as the moment.
bool Current(EventRef event, UInt32 eventKind) {
  UInt32 generation = gBZ.dlgTaskData.projectGeneration;
  Param(event, kBZ_ProjectGenerationEventParam, &generation);
  if (BZ_MeasurementIsCurrent(generation)) return true;
  std::printf("KBZ: measurement of an earlier movie or project dropped, eventKind = %u\n", unsigned(eventKind));
  return false;
}

// The detector raised the outlier distance for the previewed frame, which had too many specks at the one
// set: the user is told which frame that was (a caution that closes by itself).
void TellOfTooManySpecks() {
  const SInt32 frame = gBZ.dlgData != nullptr ? gBZ.dlgData->previewData.frameNum + 1 : 0;
  PL_CFScoped<CFStringRef> format(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("BZ Too many specks in frame"),
                                                              CFSTR("BZ Too many specks in frame"), nullptr));
  PL_CFScoped<CFStringRef> message(CFStringCreateWithFormat(nullptr, nullptr, format.get(), long(frame)));
  if (message.get() == nullptr) return BZ_ShowError(kBZ_OuTooManyOutliersErr);
  if (OSStatus err = DI_StandardAlertOneButton(kAlertCautionAlert, nullptr, message.get(), nullptr, 30); err != noErr)
    BZ_ShowError(err);
}

void RunFinished(WindowRef window, BZ_ProjPtr project, BZ_ExecuteState execOnEntry, const Steps &steps) {
  BZ_SetDialogStateToNonCalculating(BZ_GetDialogStatePtr());
  if (window != nullptr && steps.Go()) {
    const HIViewID bar = Item(kBZ_ProgressBarItem);
    // The end of an analysis or preview that a Start stopped may arrive once the project runs: the bar is the
    // project's then, and its frames finished stay shown.
    const bool executing = project->state.exec == kBZ_ProjStateExecuting;
    OSStatus err = executing ? OSStatus(noErr) : GL_SetDialogItemValueByID(window, bar, 0);
    if (err == noErr && !executing) {
      // A run that ended for good shows a full or empty bar; between analysis steps it keeps turning.
      const Boolean determinate = execOnEntry == kBZ_ProjStateFinished || execOnEntry == kBZ_ProjStateCanceled;
      err = GL_SetProgressIndicatorStateByID(window, bar, determinate);
    }
    if (err == noErr && execOnEntry == kBZ_ProjStatePreviewing && BZ_GetPreviewWindow() == nullptr)
      err = GL_ActivateDialogItemByID(window, Item(kBZ_PreviewButtonItem), true);
    steps.Keep(err);
  }
}

void WhiteLine(WindowRef window, EventRef event, BZ_ProjPtr project, const Steps &steps) {
  SInt32 fileNum = 0;
  OSStatus err = Param(event, kBZ_FileNumEventParam, &fileNum);
  if (err != noErr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return steps.Keep(err != noErr ? err : paramErr);
  BZ_ProjSett &settings = project->info.settings;
  const BZ_StatMovInfo &source = project->info.statMovInfo[fileNum];
  BZ_ProjDlgState *state = BZ_GetDialogStatePtr();
  if (fileNum == 0) {
    if (source.whiteLinePiece) {
      settings.input.interlaced = true;
      settings.input.topFieldFirst = source.topFieldFirst;
      settings.input.whiteLinePiece = true;
      err = BZ_HandleInputHit(window, 2026);
    } else {
      settings.input.whiteLinePiece = false;
    }
    if (state != nullptr) state->neededUpdates |= kBZ_InputSettUpdate;
  } else {
    settings.cleaning.average.hasWhiteLinePiece = source.whiteLinePiece;
    if (state != nullptr) state->neededUpdates |= kBZ_AverageTypeFlag;
  }
  if (err == noErr) err = BZ_ProjDlgUpdateSettingsInDlg(window);
  steps.Keep(err);
}

void SetValue(WindowRef window, EventRef event, BZ_ProjPtr project, const Steps &steps) {
  SInt16 item = 0;
  OSStatus err = Param(event, kBZ_ItemEventParam, &item);
  if (err == noErr && item == kBZ_CropRectItem) {
    // The crop rectangle takes the black edges found, corrected, and no value of the event's.
    BZ_InputSett &input = project->info.settings.input;
    input.cropRect = project->info.statMovInfo[0].blackEdges;
    BZ_ValidateInputSett(&input, true);
    err = GL_SetRectValuesInDialog(window, kBZ_DialogItemSignature, kBZ_CropRectItem, &input.cropRect);
  } else if (err == noErr) {
    float value = 0;
    if ((err = Param(event, kBZ_ValueEventParam, &value)) == noErr)
      err = GL_SetDialogItemTextFloatByID(window, Item(item), double(value));
  }
  steps.Keep(err);
}

// 2018 and 2019: item, value and precision, in that order.
void SetValueWithPrecision(WindowRef window, EventRef event, bool relevantDigits, const Steps &steps) {
  SInt16 item = 0;
  float value = 0;
  SInt32 precision = 0;
  OSStatus err = Param(event, kBZ_ItemEventParam, &item);
  if (err == noErr) err = Param(event, kBZ_ValueEventParam, &value);
  if (err == noErr) err = Param(event, kBZ_PrecisionEventParam, &precision);
  if (err == noErr)
    err = relevantDigits ? GL_SetDialogItemTextFloatRelevantDigitsByID(window, Item(item), value, precision)
                         : GL_SetDialogItemTextFloatPreciseByID(window, Item(item), value, precision);
  steps.Keep(err);
}

}  // namespace

OSStatus BZ_HandleCustomApplicationEvent(EventRef event, UInt32 eventKind) {
  WindowRef window = BZ_GetProjDlgWindow();
  BZ_ProjPtr project = gBZ.dlgData != nullptr && gBZ.dlgData->project != nullptr ? gBZ.dlgData->project : gBZ.project;
  const Steps steps{project};
  const BZ_ExecuteState execOnEntry = project != nullptr ? BZ_ExecuteState(project->state.exec) : kBZ_ProjStateReady;
  const bool errorOnEntry = project != nullptr && project->state.error != noErr;

  switch (eventKind) {
    case kBZ_DrawFrameEvent:
    case kBZ_CompressEvent:
    case kBZ_OutSampleRefsEvent:
      BZ_HandleEngineEvent(event, eventKind, project);  // the engine's own road, which its tests drive
      break;
    case kBZ_ShowProgressFrameEvent:
      BZ_HandleShowProgressFrame(project);  // always releases the handing stage
      break;
    case kBZ_DecompressEvent:
      BZ_HandleDecompressEvent(event);  // keeps its failure and always releases the display stage
      break;
    case kBZ_SetValueInDialogEvent:
      if (steps.Go() && Current(event, eventKind)) {
        // A measured setting shown is the project's from now on: the next run takes it.
        BZ_TakeRunMeasurements(project);
        SetValue(window, event, project, steps);
      }
      break;
    case kBZ_StageDefaultsButtonActivateEvent: {
      BZ_TaskType taskType = kBZ_NoTaskType;
      OSStatus err = Param(event, kBZ_TaskTypeEventParam, &taskType);
      if (err == noErr && steps.Go() && Current(event, eventKind)) err = BZ_ActivateDefaultsButtonByTaskType(taskType);
      steps.Keep(err);
      break;
    }
    case kBZ_ProjectRunFinishedEvent:
      BZ_TakeRunMeasurements(project);
      RunFinished(window, project, execOnEntry, steps);
      BZ_HandleEngineEvent(event, eventKind, project);  // then the main task's release
      break;
    case kBZ_GetFadeFrameNumbersEvent:
    case kBZ_SetLogoMaskPicEvent: {
      BZ_RlParams *rlParams = nullptr;
      OSStatus err = Param(event, kBZ_RlParamsEventParam, &rlParams);
      if (err == noErr && steps.Go() && (eventKind == kBZ_GetFadeFrameNumbersEvent || Current(event, eventKind)))
        err = eventKind == kBZ_GetFadeFrameNumbersEvent
                  ? BZ_RlGetFadeFrameNumbers(project, &project->info.settings.cleaning.removeLogo, rlParams)
                  : BZ_RlSetMaskPicture(window, rlParams);
      steps.Keep(err);
      // The logo stage waits for this without time limit, whatever happened here.
      BZ_RlReleaseWaitingStage(project);
      break;
    }
    case kBZ_SetLogoTransparencyEvent:
      // Also once the stage's failure to measure (5015) is the project's error: that is what it reports then.
      if ((steps.Go() || (project != nullptr && project->state.error == kBZ_CouldNotMeasureTrLogoErr)) &&
          Current(event, eventKind)) {
        BZ_TakeRunMeasurements(project);
        steps.Keep(BZ_RlShowMeasuredTransparency(window));
      }
      break;
    case kBZ_StartPreviewCalcEvent:
    case kBZ_StartMovieAnalysisEvent: {
      // Asked for before a stop that the main task has taken since: what it would continue has ended.
      UInt32 generation = 0;
      if (Param(event, kBZ_RunGenerationEventParam, &generation) == noErr &&
          generation != gBZ.dlgTaskData.runGeneration) {
        std::printf("KBZ: start of a run asked for before a stop, dropped\n");
        break;
      }
      if (eventKind == kBZ_StartPreviewCalcEvent)
        BZ_StartPreviewCalc();
      else
        BZ_StartMovieAnalysis();
      break;
    }
    case kBZ_ForcePreviewUpdateEvent: {
      Boolean recreateImages = false;
      BZ_TakeRunMeasurements(project);  // the optimal difference scales of the preview run
      if (Param(event, kBZ_RecreateImagesEventParam, &recreateImages) == noErr) BZ_ForcePreviewUpdate(recreateImages);
      break;
    }
    case kBZ_DrawNoiseSpectrEvent: {
      BZ_RnParams copy{};
      if (Param(event, kBZ_RnParamsEventParam, &copy) == noErr && Current(event, eventKind)) BZ_DrawNoiseSpectr(&copy);
      break;
    }
    case kBZ_SetNeedsDisplayEvent: {
      SInt16 item = 0;
      OSStatus err = Param(event, kBZ_ItemEventParam, &item);
      if (err == noErr && steps.Go()) err = GL_SetNeedsDisplayByID(window, Item(item), true);
      steps.Keep(err);
      break;
    }
    case kBZ_SetValuePreciseInDialogEvent:
    case kBZ_SetValueRelevantDigitsInDialogEvent:
      if (steps.Go() && Current(event, eventKind)) {
        BZ_TakeRunMeasurements(project);
        SetValueWithPrecision(window, event, eventKind == kBZ_SetValueRelevantDigitsInDialogEvent, steps);
      }
      break;
    case kBZ_TooManyOutliersEvent:
      TellOfTooManySpecks();
      break;
    case kBZ_WhiteLineEvent:
      if (steps.Go() && Current(event, eventKind)) WhiteLine(window, event, project, steps);
      break;
    default:  // 2004 and 2005: nothing to do
      break;
  }
  if (project != nullptr && !errorOnEntry && project->state.error != noErr)
    std::printf("BZ_HandleCustomApplicationEvent: project error set, eventKind = %hd, error = %ld\n",
                short(eventKind), long(project->state.error));
  return noErr;
}
