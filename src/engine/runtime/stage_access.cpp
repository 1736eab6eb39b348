// Frame-buffer geometry, the number of workers, and the lookups of the stage table.
#include "engine/runtime/stage_access.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/stage_descriptors.h"
#include "platform/core/multiprocessing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// Entries a lookup may look at: the table ends at the first entry of type 0, and the last entry always is.
constexpr SInt32 kMaxSearched = kBZ_NumBuffInfos - 1;

// Rounds a non-negative value up to the next multiple, for example (116 + 7) / 8 * 8 = 120; a
// value already on a multiple stays put, since 120 + 7 divides back to 15.
SInt64 RoundUp(SInt64 value, SInt64 multiple) { return (value + multiple - 1) / multiple * multiple; }

// Gives -1 for any pointer outside this table's kBZ_NumBuffInfos entries, so the neighbour lookups
// reject a stage from another table before they read its type.
SInt32 IndexOf(const BZ_BuffInfo *stageTable, const BZ_BuffInfo *stage) {
  if (stageTable == nullptr || stage == nullptr || stage < stageTable || stage >= stageTable + kBZ_NumBuffInfos)
    return -1;
  return SInt32(stage - stageTable);
}

// Never returns an entry at or past kMaxSearched, so the always-empty last entry is never handed
// out. Index -1, the "previous" of the first stage, also gives NULL. An entry of type 0 gives NULL
// too, so stepping past the used part of the table ends the chain.
BZ_BuffInfo *Entry(BZ_BuffInfo *stageTable, SInt32 index) {
  if (index < 0 || index >= kMaxSearched || stageTable[index].type == kBZ_NoTaskType) return nullptr;
  return &stageTable[index];
}

}  // namespace

// A numProcessors of 0 means "use the scheduled processors". The clamp turns 16 processors into 8
// and a report of 0 into 1.
SInt32 BZ_GetNumSubTasks() {
  ItemCount n = gBZ.numProcessors != 0 ? gBZ.numProcessors : MPProcessorsScheduled();
  return SInt32(std::clamp<ItemCount>(n, 1, kBZ_MaxNumSubTasks));
}

// Example: 480 x 720, not interlaced. Width is RoundUp(736, 8) = 736, the interlaced height is
// RoundUp(512, 16) = 512, the returned height is RoundUp(496, 8) = 496, and the size is 736 x 512
// x 2 = 753664 bytes.
OSStatus BZ_GetBufferSize(SInt32 inHeight, SInt32 inWidth, Boolean interlaced, SInt32 *bufferHeight,
                          SInt32 *bufferWidth, SInt64 *bufferSize) {
  // The outputs are cleared before any check, so every early return leaves them at 0.
  if (bufferHeight != nullptr) *bufferHeight = 0;
  if (bufferWidth != nullptr) *bufferWidth = 0;
  if (bufferSize != nullptr) *bufferSize = 0;
  if (inHeight <= 0 || inWidth <= 0) return paramErr;
  const SInt64 width = RoundUp(SInt64(inWidth) + 16, 8);
  const SInt64 interlacedHeight = RoundUp(SInt64(inHeight) + 32, 16);
  const SInt64 height = interlaced ? interlacedHeight : RoundUp(SInt64(inHeight) + 16, 8);
  // Row bytes are 32-bit throughout the frame code; with them in range the product stays below 2^63.
  if (width * 2 > INT32_MAX || interlacedHeight > INT32_MAX) return memFullErr;
  // Every buffer is sized for the interlaced height, so that one block serves both kinds.
  const SInt64 size = width * interlacedHeight * 2;
  // The outputs are written only past this last check, so a caller never sees a partial result.
  if (size > kBZ_MaxFrameBufferSize) return memFullErr;
  if (bufferHeight != nullptr) *bufferHeight = SInt32(height);
  if (bufferWidth != nullptr) *bufferWidth = SInt32(width);
  if (bufferSize != nullptr) *bufferSize = size;
  return noErr;
}

// Only the first task record of each entry is compared. The scan stops at the first type-0 entry
// or at kMaxSearched, whichever comes first.
BZ_BuffInfo *BZ_StageOfTask(BZ_BuffInfo *stageTable, const MP_TaskData *task) {
  if (stageTable == nullptr || task == nullptr) return nullptr;
  for (SInt32 i = 0; i < kMaxSearched && stageTable[i].type != kBZ_NoTaskType; ++i)
    if (stageTable[i].taskData[0] == task) return &stageTable[i];
  return nullptr;
}

// termMessage2 of a stage task carries its project pointer; the snapshot comes from
// BZ_GetRunSnapshot for that project.
BZ_RunSnapshot *BZ_RunOfTask(const MP_TaskData *task) {
  return task != nullptr ? BZ_GetRunSnapshot(static_cast<BZ_ProjPtr>(task->termMessage2)) : nullptr;
}

// The first entry matching both type and file number wins; later duplicates are never seen.
BZ_BuffInfo *BZ_GetBufferInfoByStageType(BZ_BuffInfo *stageTable, BZ_TaskType stageType, SInt32 fileNum) {
  if (stageTable == nullptr) return nullptr;
  for (SInt32 i = 0; i < kMaxSearched && stageTable[i].type != kBZ_NoTaskType; ++i)
    if (stageTable[i].type == stageType && stageTable[i].fileNum == fileNum) return &stageTable[i];
  return nullptr;
}

// Unlike the other lookups this scan does not stop at a match. A later entry of the same type with
// a live record replaces an earlier one, and *taskNum is rewritten with it, so both describe the
// last such entry.
BZ_BuffInfo *BZ_GetBufferInfoByValidTaskType(BZ_BuffInfo *stageTable, BZ_TaskType taskType, SInt32 *taskNum) {
  if (stageTable == nullptr) return nullptr;
  BZ_BuffInfo *found = nullptr;
  for (SInt32 i = 0; i < kMaxSearched && stageTable[i].type != kBZ_NoTaskType; ++i) {
    BZ_BuffInfo &stage = stageTable[i];
    if (stage.type != taskType) continue;
    // A damaged numTasks is clamped so the loop never reads past taskData.
    const SInt32 numTasks = std::clamp<SInt32>(stage.numTasks, 0, kBZ_MaxStageTasks);
    for (SInt32 j = 0; j < numTasks; ++j) {
      MP_TaskData *task = stage.taskData[j];
      if (task != nullptr && task->ID != nullptr) {
        found = &stage;
        if (taskNum != nullptr) *taskNum = j;
        break;
      }
    }
  }
  return found;
}

BZ_BuffInfo *BZ_GetWriteBuffInfo(BZ_BuffInfo *stageTable, SInt32 fileNum) {
  return BZ_GetBufferInfoByStageType(stageTable, kBZ_WriteTaskType, fileNum);
}

// The compress stage is looked up under file number 0 only.
BZ_BuffInfo *BZ_GetComprBuffInfo(BZ_BuffInfo *stageTable) {
  return BZ_GetBufferInfoByStageType(stageTable, kBZ_ComprTaskType, 0);
}

// With no cleaning stage in the table, this returns whatever follows Read and Copy, such as
// compress or write.
BZ_BuffInfo *BZ_GetFirstProcessBuffer(BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return nullptr;
  for (SInt32 i = 0; i < kMaxSearched && stageTable[i].type != kBZ_NoTaskType; ++i)
    if (stageTable[i].type != kBZ_ReadTaskType && stageTable[i].type != kBZ_CopyTaskType) return &stageTable[i];
  return nullptr;
}

// IndexOf runs first so that stage->type is read only for an entry of this table.
BZ_BuffInfo *BZ_GetOutputBufferInfoForStage(BZ_BuffInfo *stageTable, BZ_BuffInfo *stage, SInt32 fileNum) {
  const SInt32 index = IndexOf(stageTable, stage);
  if (index < 0) return nullptr;
  switch (stage->type) {
    case kBZ_ReadTaskType: return BZ_GetBufferInfoByStageType(stageTable, kBZ_CopyTaskType, stage->fileNum);
    case kBZ_CopyTaskType: return BZ_GetFirstProcessBuffer(stageTable);
    case kBZ_ComprTaskType:
      // Any file number other than 0 or 1 gives NULL.
      return fileNum == 0 || fileNum == 1 ? BZ_GetWriteBuffInfo(stageTable, fileNum) : nullptr;
    case kBZ_WriteTaskType: return fileNum == 1 ? BZ_GetWriteBuffInfo(stageTable, 1) : nullptr;
    default: return Entry(stageTable, index + 1);
  }
}

// For a stage that directly follows Copy, the input is taken from the Read stage of the fileNum
// argument, not from the Copy entry in between.
BZ_BuffInfo *BZ_GetInputBufferInfoForStage(BZ_BuffInfo *stageTable, BZ_BuffInfo *stage, SInt32 fileNum) {
  const SInt32 index = IndexOf(stageTable, stage);
  if (index < 0) return nullptr;
  switch (stage->type) {
    case kBZ_ReadTaskType: return nullptr;
    case kBZ_CopyTaskType: return BZ_GetBufferInfoByStageType(stageTable, kBZ_ReadTaskType, stage->fileNum);
    case kBZ_WriteTaskType:
      if (stage->fileNum == 0) return Entry(stageTable, index - 1);
      // For file 1's write stage the lookup steps back two entries instead of one when the table
      // has a compress stage.
      if (stage->fileNum == 1)
        return Entry(stageTable, BZ_GetComprBuffInfo(stageTable) != nullptr ? index - 2 : index - 1);
      return nullptr;
    default: {
      BZ_BuffInfo *previous = Entry(stageTable, index - 1);
      if (previous != nullptr && previous->type == kBZ_CopyTaskType)
        return BZ_GetBufferInfoByStageType(stageTable, kBZ_ReadTaskType, fileNum);
      return previous;
    }
  }
}

// Unknown types have no descriptor and give false.
Boolean BZ_IsProcessTaskType(BZ_TaskType taskType) {
  const BZ_StageDescr *d = BZ_GetStageDescr(taskType);
  return d != nullptr && d->processType;
}

// Once the project state is at kBZ_ProjStateBeingOpened or later, the host is not asked. Exactly
// at BeingOpened, the compress test below fails, so the write stage of file 0 is used. Later
// states prefer compress when it exists.
BZ_BuffInfo *BZ_GetDisplayBuffer(BZ_ProjPtr project) {
  if (project == nullptr) return nullptr;
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  // Automatic settings still to be measured name the displaying stage only in an analysis: an execution
  // started before that analysis ran displays through its compress or write stage, which waits for the
  // release on its own event.
  const bool execution = project->state.exec >= kBZ_ProjStateBeingOpened;
  const UInt32 autoSettStage = execution ? 0u : host->getAutoSettStage(host->refCon);
  if (autoSettStage == 0) {
    BZ_BuffInfo *compr = BZ_GetComprBuffInfo(table);
    if (compr != nullptr && project->state.exec > kBZ_ProjStateBeingOpened) return compr;
    return BZ_GetWriteBuffInfo(table, 0);
  }
  // The stage being measured maps to a task type. An unmapped stage gives NULL instead of a
  // fallback stage.
  const BZ_TaskType measuring = BZ_TaskType(BZ_GetAutoSettTaskType(autoSettStage));
  return measuring != kBZ_NoTaskType ? BZ_GetBufferInfoByStageType(table, measuring, 0) : nullptr;
}

// A damaged count is clamped to the descriptor array's size. The first descriptor with the frame
// number wins.
BZ_FrameBuffInfo *BZ_FrameNumToFrameBuffInfo(SInt32 frameNum, BZ_BuffInfo *stage) {
  if (stage == nullptr) return nullptr;
  const SInt32 count = std::clamp<SInt32>(stage->numFrameBuffers, 0, kBZ_MaxFrameBuffers);
  // The descriptors of buffers other tasks hold change under us; their numbers are read atomically (the
  // buffers the caller looks for are its own, whose numbers stay put).
  for (SInt32 i = 0; i < count; ++i)
    if (std::atomic_ref<SInt32>(stage->frameBuffInfo[i].frameNum).load(std::memory_order_relaxed) == frameNum)
      return &stage->frameBuffInfo[i];
  return nullptr;
}

// NULL when no descriptor holds that frame.
UInt8 *BZ_FrameNumToPtr(BZ_BuffInfo *stage, SInt32 frameNum) {
  BZ_FrameBuffInfo *info = BZ_FrameNumToFrameBuffInfo(frameNum, stage);
  return info != nullptr ? info->ptr : nullptr;
}

// Returns the buffer of file 0's Copy stage, or NULL without a project or a Copy stage.
UInt8 *BZ_GetProjectBuffer(BZ_ProjPtr project) {
  if (project == nullptr) return nullptr;
  BZ_BuffInfo *copy = BZ_GetBufferInfoByStageType(project->dynIO_Info.buffInfo, kBZ_CopyTaskType, 0);
  return copy != nullptr ? copy->ptr : nullptr;
}

// Unlike the lookups, this bound is kBZ_NumBuffInfos, so a table with no type-0 entry counts as
// full.
SInt32 BZ_CountStages(const BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return 0;
  SInt32 n = 0;
  while (n < kBZ_NumBuffInfos && stageTable[n].type != kBZ_NoTaskType) ++n;
  return n;
}

// Works on gBZ.project only and gives 0 without one. Rows whose typeFlag is 0 add nothing to the
// result.
UInt32 BZ_GetSelectedProcessTypesFromBuffInfo() {
  if (gBZ.project == nullptr) return 0;
  const BZ_BuffInfo *table = gBZ.project->dynIO_Info.buffInfo;
  UInt32 flags = 0;
  for (SInt32 i = 0; i < kMaxSearched && table[i].type != kBZ_NoTaskType; ++i)
    if (const BZ_StageDescr *d = BZ_GetStageDescr(table[i].type)) flags |= d->typeFlag;
  return flags;
}

// The flag must equal one method's flag exactly. A combination such as 2 | 4 gives 0.
BZ_TaskType BZ_TaskFlagToType(UInt32 taskFlag) {
  const BZ_StageDescr *d = BZ_GetMethodDescrByFlag(taskFlag);
  return d != nullptr ? d->type : kBZ_NoTaskType;
}

// The function-local mutex is created once, on first use. Every caller shares it, and the returned
// lock already holds it until the caller's lock object is destroyed.
std::unique_lock<std::mutex> BZ_LockStageTaskRecords() {
  static std::mutex records;
  return std::unique_lock<std::mutex>(records);
}
