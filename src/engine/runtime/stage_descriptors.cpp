// The table of stage types: one row each.
#include "engine/runtime/stage_descriptors.h"

#include "engine/runtime/dialog_items.h"
#include "engine/runtime/method_settings.h"

#include "platform/core/event_loop.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

namespace {

// ---- Items ----

static_assert(kBZ_CalcItemTypeVarBrAtten + 1 == kBZ_NumCalcItemTypes, "one item per kind of measured value");

// A stage's busy indicator and the items of its noise level, pixel difference and share of changed pixels.
constexpr BZ_StageItems Items(SInt16 busy, SInt16 noiseLevel, SInt16 pixelDiff, SInt16 percChanged) {
  // The three given items fill the first three of the seven calculation slots, and -1 marks the
  // other four as having no item. Varying brightness below fills slots 5 and 6 directly instead.
  return BZ_StageItems{busy, {noiseLevel, pixelDiff, percChanged, -1, -1, -1, -1}};
}

// ---- Usable as set ----

// Averaging needs its second movie; noise reduction a direction to filter in; logo removal with a mask a
// mask picture, or the search for one.
Boolean AverageUsable(const BZ_CleaninSett *, const BZ_MethodSources *sources) { return sources->secondSource; }
// Usable when at least one filtering direction is on.
Boolean NoiseUsable(const BZ_CleaninSett *cleaning, const BZ_MethodSources *) {
  return cleaning->noiseRed.horizontal || cleaning->noiseRed.vertical;
}
// Modes other than kBZ_LogoModeUseMask are always usable. The mask mode needs a picture or
// findMask.
Boolean LogoUsable(const BZ_CleaninSett *cleaning, const BZ_MethodSources *sources) {
  const BZ_RlSett &logo = cleaning->removeLogo;
  return logo.mode != kBZ_LogoModeUseMask || sources->logoMaskPicture || logo.findMask;
}

// ---- Frames and analysis ----

// Noise reduction filters each frame with the one before and the one after it.
SInt32 NoiseFramesAround(const BZ_CleaninSett *) { return 1; }

// The outlier stage's window: 2k frames on each side. Its window arrays hold at most 4 x 3 + 1 frames, so a
// damaged setting must not ask for more.
SInt32 OutlierFramesAround(const BZ_CleaninSett *cleaning) {
  // A null record is treated as k = 2. Otherwise numConstPix is clamped to its allowed range; for
  // example k = 2 gives 4 frames on each side, a 9-frame window.
  const SInt32 k = cleaning != nullptr
                       ? std::clamp<SInt32>(cleaning->ou.numConstPix, kBZ_OuMinNumConstPix, kBZ_OuMaxNumConstPix)
                       : 2;
  return 2 * k;
}

// Copies the configured range unchecked; cleaning must not be NULL.
void NoiseMeasuringRange(const BZ_CleaninSett *cleaning, SInt32 *startFrame, SInt32 *endFrame) {
  *startFrame = cleaning->noiseRed.startFrame;
  *endFrame = cleaning->noiseRed.endFrame;
}

// Reads the background frame count directly; cleaning must not be NULL.
SInt32 LogoBackgroundFrames(const BZ_CleaninSett *cleaning) { return cleaning->removeLogo.numBackGrFrames; }

// ---- Busy while measuring ----

Boolean CopyMeasuring(const BZ_ProjDlgState *state, SInt32 fileNum) {
  // The file number is range-checked, so an unknown file reads as "not measuring" instead of
  // indexing outside the array.
  return fileNum >= 0 && fileNum < kBZ_MaxNumFiles && state->findingWhiteLinePiece[fileNum];
}
// These checks ignore the file number; only the copy stage measures per file.
Boolean AverageMeasuring(const BZ_ProjDlgState *state, SInt32) {
  return state->findingBestShift || state->findingBestWeight;
}
Boolean VarBrMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->analyzingVarBr; }
Boolean NoiseMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->calcRedNoiseBestSett; }
Boolean LogoMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->findingLogo; }

// Fills the settings key, the offsets of the method's record and of its apply flag inside
// BZ_CleaninSett, and the settings descriptor. C++ needs designated initializers in member
// declaration order, so the macro must stay at the same position in every row.
#define BZ_METHOD_SETT(member, key, descr)                                                                   \
  .settKey = key, .settOffset = offsetof(BZ_CleaninSett, member),                                          \
  .applyOffset = offsetof(BZ_CleaninSett, member.apply), .settDescr = &descr

// In the order of the type numbers; BZ_GetStageDescr indexes it by type - kBZ_ReadTaskType.
BZ_StageDescr gStages[] = {
    {.type = kBZ_ReadTaskType,
     .name = "read",
     .settUpdate = kBZ_InputSettUpdate,
     .inputs = kBZ_InputsNone},
    {.type = kBZ_CopyTaskType,
     .name = "copy",
     .settUpdate = kBZ_InputSettUpdate,
     .inputs = kBZ_InputsFromOwnRead,
     .doubleBuffers = true,
     .itemsByFile = true,
     .items = {Items(kBZ_InputBusyItem, kBZ_InputNoiseLevelItem, -1, -1),
               Items(kBZ_AvBusyItem, kBZ_AvSecondNoiseLevelItem, -1, -1)},
     .measuring = CopyMeasuring},
    {.type = kBZ_ComprTaskType,
     .name = "compress",
     .settUpdate = kBZ_OutputSettUpdate,
     .items = {Items(kBZ_OutputBusyItem, -1, -1, -1), {}}},
    {.type = kBZ_WriteTaskType,
     .name = "write",
     .settUpdate = kBZ_OutputSettUpdate,
     .items = {Items(kBZ_OutputBusyItem, kBZ_OutputNoiseLevelItem, kBZ_OutputPixelDiffItem, kBZ_OutputPercChangedItem),
               {}}},
    {.type = kBZ_NoiseFrameTaskType,
     .name = "noise frame",
     .inputs = kBZ_InputsNone},
    {.type = kBZ_AverageTaskType,
     .name = "average",
     .typeFlag = kBZ_AverageTypeFlag,
     .processType = true,
     .settUpdate = kBZ_AverageTypeFlag,
     .usable = AverageUsable,
     .inputs = kBZ_InputsFromBothCopies,
     .secondSource = true,
     .collector = kBZ_SharedCollector,
     .changesEveryPixel = true,
     .autoSettStages = kBZ_AvAutoSettStage,
     BZ_METHOD_SETT(average, "Average", kBZ_AvSettDescr),
     .items = {Items(kBZ_AvBusyItem, kBZ_AvNoiseLevelItem, kBZ_AvPixelDiffItem, kBZ_AvPercChangedItem), {}},
     .measuring = AverageMeasuring,
     .paneFirstItem = kBZ_AvPaneFirstItem,
     .paneLastItem = kBZ_AvPaneLastItem,
     .applyBox = kBZ_AvApplyItem,
     .nameKey = "BZ Average"},
    {.type = kBZ_VarBrTaskType,
     .name = "varying brightness",
     .typeFlag = kBZ_VarBrTypeFlag,
     .processType = true,
     .settUpdate = kBZ_VarBrTypeFlag,
     .collector = kBZ_SharedCollector,
     .changesEveryPixel = true,
     .autoSettStages = kBZ_VbAutoSettStage,
     BZ_METHOD_SETT(varBr, "Varying Brightness", kBZ_VarBrSettDescr),
     .items = {BZ_StageItems{.busy = kBZ_VbBusyItem, .calc = {-1, -1, -1, -1, -1, kBZ_VbPeriodItem, kBZ_VbAmplitudeItem}},
               {}},
     .measuring = VarBrMeasuring,
     .paneFirstItem = kBZ_VbPaneFirstItem,
     .paneLastItem = kBZ_VbPaneLastItem,
     .applyBox = kBZ_VbApplyItem,
     .nameKey = "BZ Varying brightness"},
    {.type = kBZ_NoiseRedTaskType,
     .name = "noise reduction",
     .typeFlag = kBZ_NoiseRedTypeFlag,
     .processType = true,
     .settUpdate = kBZ_NoiseRedTypeFlag,
     .usable = NoiseUsable,
     .framesAround = NoiseFramesAround,
     .needsWholeChunk = true,
     .readsMargins = true,
     .padsWhenCleaningFollows = true,
     .collector = kBZ_OwnCollector,  // its inputs are its neighbours' too (methods/method_stage.h)
     .changesEveryPixel = true,
     .autoSettStages = kBZ_RnAutoSettStage | kBZ_RnAutoSettStage2,
     .measuringRange = NoiseMeasuringRange,
     BZ_METHOD_SETT(noiseRed, "Noise Reduction", kBZ_NrSettDescr),
     .items = {Items(kBZ_RnBusyItem, kBZ_RnNoiseLevelItem, kBZ_RnPixelDiffItem, kBZ_RnPercChangedItem), {}},
     .measuring = NoiseMeasuring,
     .paneFirstItem = kBZ_RnPaneFirstItem,
     .paneLastItem = kBZ_RnPaneLastItem,
     .applyBox = kBZ_RnApplyItem,
     .nameKey = "BZ Reduce noise"},
    {.type = kBZ_RlTaskType,
     .name = "logo removal",
     .typeFlag = kBZ_RlTypeFlag,
     .processType = true,
     .settUpdate = kBZ_RlTypeFlag,
     .usable = LogoUsable,
     .collector = kBZ_SharedCollector,
     .autoSettStages = kBZ_RlAutoSettStage,
     .backgroundFrames = LogoBackgroundFrames,
     BZ_METHOD_SETT(removeLogo, "Remove Logo", kBZ_RlSettDescr),
     .items = {Items(kBZ_RlBusyItem, -1, kBZ_RlPixelDiffItem, kBZ_RlPercChangedItem), {}},
     .measuring = LogoMeasuring,
     .paneFirstItem = kBZ_RlPaneFirstItem,
     .paneLastItem = kBZ_RlPaneLastItem,
     .applyBox = kBZ_RlApplyItem,
     .nameKey = "BZ Remove logo"},
    {.type = kBZ_CrossLumaTaskType,
     .name = "cross-luma",
     .typeFlag = kBZ_CrossLumaTypeFlag,
     .processType = true,
     .settUpdate = kBZ_CrossLumaTypeFlag,
     .collector = kBZ_SharedCollector,
     BZ_METHOD_SETT(crossLuma, "Cross-Luma", kBZ_ClSettDescr),
     .items = {Items(kBZ_ClBusyItem, -1, kBZ_ClPixelDiffItem, kBZ_ClPercChangedItem), {}},
     .paneFirstItem = kBZ_ClPaneFirstItem,
     .paneLastItem = kBZ_ClPaneLastItem,
     .applyBox = kBZ_ClApplyItem,
     .nameKey = "BZ CrossLuma"},
    {.type = kBZ_OutlierTaskType,
     .name = "outliers",
     .typeFlag = kBZ_OutlierTypeFlag,
     .settUpdate = kBZ_OutlierTypeFlag,
     .framesAround = OutlierFramesAround,
     .collector = kBZ_OwnCollector,  // its inputs stay in the window (methods/method_stage.h)
     .keptFramesReturnToInput = true,
     BZ_METHOD_SETT(ou, "Outliers", kBZ_OuSettDescr),
     .items = {Items(kBZ_OuBusyItem, -1, kBZ_OuPixelDiffItem, kBZ_OuPercChangedItem), {}},
     .paneFirstItem = kBZ_OuPaneFirstItem,
     .paneLastItem = kBZ_OuPaneLastItem,
     .applyBox = kBZ_OuApplyItem,
     .nameKey = "BZ Outliers"},
};

#undef BZ_METHOD_SETT

// This is the bound MutableDescr checks, so the rows must stay consecutive in type order with no
// gaps.
constexpr size_t kNumStages = std::size(gStages);

// The methods in the order of their flags.
std::vector<const BZ_StageDescr *> MakeMethodOrder() {
  std::vector<const BZ_StageDescr *> methods;
  // Walks each single-bit flag from 1 up to 2^31; shifting past the top bit gives 0 and ends the
  // loop. Rows with a typeFlag of 0 are never matched, so the result order follows flag values,
  // not row order.
  for (UInt32 flag = 1; flag != 0; flag <<= 1)
    for (const BZ_StageDescr &d : gStages)
      if (d.typeFlag == flag) methods.push_back(&d);
  return methods;
}

// The subtraction is unsigned, so the explicit lower check rejects types below read. Any index at
// or past kNumStages gives NULL.
BZ_StageDescr *MutableDescr(BZ_TaskType type) {
  const size_t index = size_t(type) - size_t(kBZ_ReadTaskType);
  return type >= kBZ_ReadTaskType && index < kNumStages ? &gStages[index] : nullptr;
}

}  // namespace

// This covers every row, including read, copy, compress, write and noise frame, which have no
// typeFlag.
std::span<const BZ_StageDescr> BZ_StageDescrs() { return std::span<const BZ_StageDescr>(gStages, kNumStages); }

std::span<const BZ_StageDescr *const> BZ_MethodDescrs() {
  // The vector is built on the first call, with initialisation guarded by the language. Later
  // calls return spans over the same storage.
  static const std::vector<const BZ_StageDescr *> methods = MakeMethodOrder();
  return std::span<const BZ_StageDescr *const>(methods.data(), methods.size());
}

const BZ_StageDescr *BZ_GetStageDescr(BZ_TaskType type) { return MutableDescr(type); }

// Only an exact single-flag match is found. A typeFlag of 0 never matches because such rows are
// not in the method list.
const BZ_StageDescr *BZ_GetMethodDescrByFlag(UInt32 typeFlag) {
  for (const BZ_StageDescr *d : BZ_MethodDescrs())
    if (d->typeFlag == typeFlag) return d;
  return nullptr;
}

// A non-zero typeFlag makes a type count as cleaning. That includes outliers, which
// BZ_IsProcessTaskType leaves out because their row lacks processType.
Boolean BZ_IsCleaningTaskType(BZ_TaskType type) {
  const BZ_StageDescr *d = BZ_GetStageDescr(type);
  return d != nullptr && d->typeFlag != 0;
}

// settOffset is the offsetof value written by BZ_METHOD_SETT, so the record is the method's member
// inside the settings record.
void *BZ_MethodSettRecord(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning) {
  return reinterpret_cast<char *>(cleaning) + descr->settOffset;
}

const void *BZ_MethodSettRecord(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning) {
  return reinterpret_cast<const char *>(cleaning) + descr->settOffset;
}

// The apply flag is found through applyOffset, likewise taken from the method's member by the
// macro.
Boolean *BZ_MethodApplyFlag(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning) {
  return reinterpret_cast<Boolean *>(reinterpret_cast<char *>(cleaning) + descr->applyOffset);
}

Boolean BZ_MethodApplied(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning) {
  return *reinterpret_cast<const Boolean *>(reinterpret_cast<const char *>(cleaning) + descr->applyOffset);
}

// Either record being NULL gives 0. A method counts when its apply flag is on and it either has no
// usable check or passes it. For example, averaging applied without a second source is left out.
UInt32 BZ_GetUsableMethods(const BZ_CleaninSett *cleaning, const BZ_MethodSources *sources) {
  if (cleaning == nullptr || sources == nullptr) return 0;
  UInt32 types = 0;
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (BZ_MethodApplied(m, cleaning) && (m->usable == nullptr || m->usable(cleaning, sources))) types |= m->typeFlag;
  return types;
}

// Example: the noise reduction flag alone gives true. Logo removal or cross-luma alone gives
// false, since their rows leave changesEveryPixel unset.
Boolean BZ_AnyMethodChangesEveryPixel(UInt32 typeFlags) {
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if ((typeFlags & m->typeFlag) != 0 && m->changesEveryPixel) return true;
  return false;
}

// Only rows with itemsByFile (the copy stage) choose by file, and only files 0 and 1. Every other
// row returns items[0] whatever the file number.
const BZ_StageItems *BZ_GetStageItems(const BZ_StageDescr *descr, SInt32 fileNum) {
  if (descr == nullptr) return nullptr;
  if (!descr->itemsByFile) return &descr->items[0];
  return fileNum == 0 || fileNum == 1 ? &descr->items[fileNum] : nullptr;
}

void BZ_RegisterStageEntries(BZ_TaskType type, TaskProc entryPoint, TaskProc measuringEntryPoint,
                             BZ_StageBufferRule bufferRule) {
  // The rows are written without a lock, so this is reserved to the main thread. The check
  // disappears when assertions are compiled out.
  assert(PL_IsMainThread());
  // A type with no row is ignored silently. Registering a type again overwrites its three entries.
  if (BZ_StageDescr *d = MutableDescr(type)) {
    d->entryPoint = entryPoint;
    d->measuringEntryPoint = measuringEntryPoint;
    d->bufferRule = bufferRule;
  }
}
