// The busy indicators, bottom buttons, defaults buttons and example window of the project dialog.
#include "dialog/busy_indicators.h"

#include "app/services/window_lookup.h"
#include "dialog/method_types.h"
#include "dialog/settings_transfer.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/stage_descriptors.h"
#include "toolkit/dialog_items.h"

#include <algorithm>
#include <vector>

namespace {
// The dialog's view ID for item n, under the single signature every lookup here uses.
HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }
}  // namespace

SInt32 BZ_BufferInfoToChasingArrows(const BZ_BuffInfo *buffInfo) {
  if (buffInfo == nullptr) return 0;
  // Also 0 when the descriptor and file number give no items record.
  const BZ_StageItems *items = BZ_GetStageItems(BZ_GetStageDescr(buffInfo->type), buffInfo->fileNum);
  return items != nullptr ? items->busy : 0;
}

namespace {

// Whether the stage is busy measuring while no project executes: the general frame analysis, or what its
// descriptor measures.
bool Measuring(const BZ_ProjDlgState &state, const BZ_BuffInfo &stage) {
  // The number is bounds-checked before it indexes the finding... flags; a stage outside
  // 0..kBZ_MaxNumStages − 1 relies on its descriptor's optional measuring callback alone.
  const bool numbered = stage.number >= 0 && stage.number < kBZ_MaxNumStages;
  if (numbered && (state.findingNoiseLevel[stage.number] || state.findingFrameDiff[stage.number])) return true;
  const BZ_StageDescr *d = BZ_GetStageDescr(stage.type);
  return d != nullptr && d->measuring != nullptr && d->measuring(&state, stage.fileNum);
}

}  // namespace

OSStatus BZ_ActivateChasingArrows() {
  WindowRef window = BZ_GetProjDlgWindow();
  BZ_ProjDlgState *state = BZ_GetDialogStatePtr();
  BZ_ProjPtr project = gBZ.project;
  if (window == nullptr || state == nullptr || project == nullptr) return noErr;
  // Relies on the execution states being ordered: every state from kBZ_ProjStateBeingOpened upward
  // counts as executing.
  const bool executing = project->state.exec >= kBZ_ProjStateBeingOpened;
  for (const BZ_BuffInfo &stage : project->dynIO_Info.buffInfo) {
    // The table ends at its first kBZ_NoTaskType entry; entries after it are never visited.
    if (stage.type == kBZ_NoTaskType) break;
    const SInt32 item = BZ_BufferInfoToChasingArrows(&stage);
    if (item == 0) continue;
    const Boolean animate = executing || Measuring(*state, stage);
    OSStatus err = GL_SetChasingArrowsAnimatingByID(window, Item(item), animate);
    // The redraw is requested only when the animation change succeeded; a failure returns at once
    // and leaves later stages as they were.
    if (err == noErr) err = GL_SetNeedsDisplayByID(window, Item(item), true);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus BZ_StopChasingArrows(WindowRef window) {
  // Each indicator once, though several stages share some.
  std::vector<SInt32> stopped;
  for (const BZ_StageDescr &d : BZ_StageDescrs()) {
    for (const BZ_StageItems &items : d.items) {
      const SInt32 item = items.busy;
      // Item 0 means no indicator; the linear search over the stopped list skips numbers already
      // handled for another descriptor.
      if (item == 0 || std::find(stopped.begin(), stopped.end(), item) != stopped.end()) continue;
      stopped.push_back(item);
      if (OSStatus err = GL_SetChasingArrowsAnimatingByID(window, Item(item), false); err != noErr) return err;
    }
  }
  return noErr;
}

OSStatus BZ_ActivateBottomButtons(WindowRef window, int processing) {
  // Each entry pairs an item with its state: processing nonzero gives 2001 active and 2004
  // inactive, zero the reverse.
  const struct {
    SInt32 item;
    Boolean active;
  } steps[] = {{2000, false}, {2001, Boolean(processing != 0)}, {2002, false}, {2003, false},
               {2004, Boolean(processing == 0)}};
  for (const auto &step : steps)
    if (OSStatus err = GL_ActivateDialogItemByID(window, Item(step.item), step.active); err != noErr) return err;
  return noErr;
}

// The cases must match those of BZ_HandleDefaultButtonHit, which returns noErr for any item not
// listed there.
Boolean BZ_IsDefaultButton(SInt32 item) {
  switch (item) {
    case 2030: case 2088: case 2111: case 2175: case 2335: case 2360: case 2516:
      return true;
    default:
      return false;
  }
}

OSStatus BZ_HandleDefaultButtonHit(WindowRef window, SInt32 item) {
  switch (item) {
    case 2030: return BZ_ProjDlgMakeDefaultInputSett(window);
    case 2088: return BZ_ProjDlgMakeDefaultOutputSett(window);
    case 2111: return BZ_ProjDlgMakeDefaultAvSett(window);
    case 2175: return BZ_ProjDlgMakeDefaultNrSett(window);
    case 2335: return BZ_ProjDlgMakeDefaultRlSett(window);
    case 2360: return BZ_ProjDlgMakeDefaultClSett(window);
    case 2516: return BZ_ProjDlgMakeDefaultOuSett(window);
    default: return noErr;
  }
}

OSStatus BZ_ActivateDefaultsButtonByTaskType(BZ_TaskType taskType) {
  BZ_ProjDlgState *state = BZ_GetDialogStatePtr();
  if (state == nullptr) return noErr;
  // neededUpdates accumulates with |=, so groups marked earlier stay marked; an unknown task type
  // marks nothing, yet the dialog is still updated.
  if (const BZ_StageDescr *d = BZ_GetStageDescr(taskType)) state->neededUpdates |= d->settUpdate;
  return BZ_ProjDlgUpdateSettingsInDlg(BZ_GetProjDlgWindow());
}
