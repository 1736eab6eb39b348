// The table of stage types: one row each.
#include "engine/runtime/stage_descriptors.h"

#include "engine/runtime/method_settings.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

// ---- Items ----

static_assert(kBZ_CalcItemTypeVarBrAtten + 1 == kBZ_NumCalcItemTypes, "one item per kind of measured value");

// A stage's busy indicator and the items of its noise level, pixel difference and share of changed pixels.
constexpr BZ_StageItems Items(SInt16 busy, SInt16 noiseLevel, SInt16 pixelDiff, SInt16 percChanged) {
  return BZ_StageItems{busy, {noiseLevel, pixelDiff, percChanged, -1, -1, -1, -1}};
}

// ---- Usable as set ----

// Averaging needs its second movie; noise reduction a direction to filter in; logo removal with a mask a
// mask picture, or the search for one.
Boolean AverageUsable(const BZ_CleaninSett *, const BZ_MethodSources *sources) { return sources->secondSource; }
Boolean NoiseUsable(const BZ_CleaninSett *cleaning, const BZ_MethodSources *) {
  return cleaning->noiseRed.horizontal || cleaning->noiseRed.vertical;
}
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
  const SInt32 k = cleaning != nullptr
                       ? std::clamp<SInt32>(cleaning->ou.numConstPix, kBZ_OuMinNumConstPix, kBZ_OuMaxNumConstPix)
                       : 2;
  return 2 * k;
}

void NoiseMeasuringRange(const BZ_CleaninSett *cleaning, SInt32 *startFrame, SInt32 *endFrame) {
  *startFrame = cleaning->noiseRed.startFrame;
  *endFrame = cleaning->noiseRed.endFrame;
}

SInt32 LogoBackgroundFrames(const BZ_CleaninSett *cleaning) { return cleaning->removeLogo.numBackGrFrames; }

// ---- Busy while measuring ----

Boolean CopyMeasuring(const BZ_ProjDlgState *state, SInt32 fileNum) {
  return fileNum >= 0 && fileNum < kBZ_MaxNumFiles && state->findingWhiteLinePiece[fileNum];
}
Boolean AverageMeasuring(const BZ_ProjDlgState *state, SInt32) {
  return state->findingBestShift || state->findingBestWeight;
}
Boolean VarBrMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->analyzingVarBr; }
Boolean NoiseMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->calcRedNoiseBestSett; }
Boolean LogoMeasuring(const BZ_ProjDlgState *state, SInt32) { return state->findingLogo; }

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
     .items = {Items(2031, 2029, -1, -1), Items(2112, 2103, -1, -1)},
     .measuring = CopyMeasuring},
    {.type = kBZ_ComprTaskType,
     .name = "compress",
     .settUpdate = kBZ_OutputSettUpdate,
     .items = {Items(2089, -1, -1, -1), {}}},
    {.type = kBZ_WriteTaskType,
     .name = "write",
     .settUpdate = kBZ_OutputSettUpdate,
     .items = {Items(2089, 2085, 2087, 2086), {}}},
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
     .autoSettStages = 1,  // kBZ_AvAutoSettStage
     BZ_METHOD_SETT(average, "Average", kBZ_AvSettDescr),
     .items = {Items(2112, 2107, 2109, 2108), {}},
     .measuring = AverageMeasuring,
     .paneFirstItem = 2100,
     .paneLastItem = 2149,
     .applyBox = 2110,
     .nameKey = "BZ Average"},
    {.type = kBZ_VarBrTaskType,
     .name = "varying brightness",
     .typeFlag = kBZ_VarBrTypeFlag,
     .processType = true,
     .settUpdate = kBZ_VarBrTypeFlag,
     .collector = kBZ_SharedCollector,
     .changesEveryPixel = true,
     .autoSettStages = 2,  // kBZ_VbAutoSettStage
     BZ_METHOD_SETT(varBr, "Varying Brightness", kBZ_VarBrSettDescr),
     .items = {BZ_StageItems{.busy = 2409, .calc = {-1, -1, -1, -1, -1, 2402, 2405}}, {}},
     .measuring = VarBrMeasuring,
     .paneFirstItem = 2400,
     .paneLastItem = 2409,
     .applyBox = 2407,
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
     .autoSettStages = 4 | 8,  // kBZ_RnAutoSettStage, kBZ_RnAutoSettStage2
     .measuringRange = NoiseMeasuringRange,
     BZ_METHOD_SETT(noiseRed, "Noise Reduction", kBZ_NrSettDescr),
     .items = {Items(2176, 2180, 2179, 2178), {}},
     .measuring = NoiseMeasuring,
     .paneFirstItem = 2150,
     .paneLastItem = 2199,
     .applyBox = 2174,
     .nameKey = "BZ Reduce noise"},
    {.type = kBZ_RlTaskType,
     .name = "logo removal",
     .typeFlag = kBZ_RlTypeFlag,
     .processType = true,
     .settUpdate = kBZ_RlTypeFlag,
     .usable = LogoUsable,
     .collector = kBZ_SharedCollector,
     .autoSettStages = 16,  // kBZ_RlAutoSettStage
     .backgroundFrames = LogoBackgroundFrames,
     BZ_METHOD_SETT(removeLogo, "Remove Logo", kBZ_RlSettDescr),
     .items = {Items(2336, -1, 2339, 2338), {}},
     .measuring = LogoMeasuring,
     .paneFirstItem = 2300,
     .paneLastItem = 2349,
     .applyBox = 2334,
     .nameKey = "BZ Remove logo"},
    {.type = kBZ_CrossLumaTaskType,
     .name = "cross-luma",
     .typeFlag = kBZ_CrossLumaTypeFlag,
     .processType = true,
     .settUpdate = kBZ_CrossLumaTypeFlag,
     .collector = kBZ_SharedCollector,
     BZ_METHOD_SETT(crossLuma, "Cross-Luma", kBZ_ClSettDescr),
     .items = {Items(2361, -1, 2358, 2357), {}},
     .paneFirstItem = 2350,
     .paneLastItem = 2399,
     .applyBox = 2359,
     .nameKey = "BZ CrossLuma"},
    {.type = kBZ_OutlierTaskType,
     .name = "outliers",
     .typeFlag = kBZ_OutlierTypeFlag,
     .settUpdate = kBZ_OutlierTypeFlag,
     .framesAround = OutlierFramesAround,
     .collector = kBZ_OwnCollector,  // its inputs stay in the window (methods/method_stage.h)
     .keptFramesReturnToInput = true,
     BZ_METHOD_SETT(ou, "Outliers", kBZ_OuSettDescr),
     .items = {Items(2517, -1, 2513, 2512), {}},
     .paneFirstItem = 2500,
     .paneLastItem = 2517,
     .applyBox = 2514,
     .nameKey = "BZ Outliers"},
};

#undef BZ_METHOD_SETT

constexpr size_t kNumStages = std::size(gStages);

// The methods in the order of their flags.
std::vector<const BZ_StageDescr *> MakeMethodOrder() {
  std::vector<const BZ_StageDescr *> methods;
  for (UInt32 flag = 1; flag != 0; flag <<= 1)
    for (const BZ_StageDescr &d : gStages)
      if (d.typeFlag == flag) methods.push_back(&d);
  return methods;
}

BZ_StageDescr *MutableDescr(BZ_TaskType type) {
  const size_t index = size_t(type) - size_t(kBZ_ReadTaskType);
  return type >= kBZ_ReadTaskType && index < kNumStages ? &gStages[index] : nullptr;
}

}  // namespace

std::span<const BZ_StageDescr> BZ_StageDescrs() { return std::span<const BZ_StageDescr>(gStages, kNumStages); }

std::span<const BZ_StageDescr *const> BZ_MethodDescrs() {
  static const std::vector<const BZ_StageDescr *> methods = MakeMethodOrder();
  return std::span<const BZ_StageDescr *const>(methods.data(), methods.size());
}

const BZ_StageDescr *BZ_GetStageDescr(BZ_TaskType type) { return MutableDescr(type); }

const BZ_StageDescr *BZ_GetMethodDescrByFlag(UInt32 typeFlag) {
  for (const BZ_StageDescr *d : BZ_MethodDescrs())
    if (d->typeFlag == typeFlag) return d;
  return nullptr;
}

Boolean BZ_IsCleaningTaskType(BZ_TaskType type) {
  const BZ_StageDescr *d = BZ_GetStageDescr(type);
  return d != nullptr && d->typeFlag != 0;
}

void *BZ_MethodSettRecord(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning) {
  return reinterpret_cast<char *>(cleaning) + descr->settOffset;
}

const void *BZ_MethodSettRecord(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning) {
  return reinterpret_cast<const char *>(cleaning) + descr->settOffset;
}

Boolean *BZ_MethodApplyFlag(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning) {
  return reinterpret_cast<Boolean *>(reinterpret_cast<char *>(cleaning) + descr->applyOffset);
}

Boolean BZ_MethodApplied(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning) {
  return *reinterpret_cast<const Boolean *>(reinterpret_cast<const char *>(cleaning) + descr->applyOffset);
}

UInt32 BZ_GetUsableMethods(const BZ_CleaninSett *cleaning, const BZ_MethodSources *sources) {
  if (cleaning == nullptr || sources == nullptr) return 0;
  UInt32 types = 0;
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (BZ_MethodApplied(m, cleaning) && (m->usable == nullptr || m->usable(cleaning, sources))) types |= m->typeFlag;
  return types;
}

Boolean BZ_AnyMethodChangesEveryPixel(UInt32 typeFlags) {
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if ((typeFlags & m->typeFlag) != 0 && m->changesEveryPixel) return true;
  return false;
}

const BZ_StageItems *BZ_GetStageItems(const BZ_StageDescr *descr, SInt32 fileNum) {
  if (descr == nullptr) return nullptr;
  if (!descr->itemsByFile) return &descr->items[0];
  return fileNum == 0 || fileNum == 1 ? &descr->items[fileNum] : nullptr;
}

void BZ_RegisterStageEntries(BZ_TaskType type, TaskProc entryPoint, TaskProc measuringEntryPoint,
                             BZ_StageBufferRule bufferRule) {
  if (BZ_StageDescr *d = MutableDescr(type)) {
    d->entryPoint = entryPoint;
    d->measuringEntryPoint = measuringEntryPoint;
    d->bufferRule = bufferRule;
  }
}

void BZ_ClearStageEntries() {
  for (const BZ_StageDescr &d : gStages) BZ_RegisterStageEntries(d.type, nullptr, nullptr, nullptr);
}

void BZ_SetStageEntry(BZ_TaskType type, Boolean measuring, TaskProc entryPoint) {
  if (BZ_StageDescr *d = MutableDescr(type)) (measuring ? d->measuringEntryPoint : d->entryPoint) = entryPoint;
}
