// The stage table and the one block of frame buffers of a run.
#include "engine/stage_table.h"

#include "engine/compress_stage.h"
#include "engine/project_start.h"
#include "engine/write_stage.h"
#include "engine/runtime/application_errors.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/stage_descriptors.h"
#include "tasks/task_runtime.h"
#include "movie/codecs.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/compression.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// The block is anonymous memory: zeroed, page aligned and taken from the system only as it is touched. A
// 64-byte header in front keeps the mapping's size and leaves the buffers 64-byte aligned.
constexpr size_t kBlockHeader = 64;

UInt8 *NewBufferBlock(SInt64 size) {
  if (size < 0 || UInt64(size) > std::numeric_limits<size_t>::max() - kBlockHeader || PL_AllocationShouldFail())
    return nullptr;
  const size_t mapped = size_t(size) + kBlockHeader;
  void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  PL_AdviseLargeBlock(p, mapped);
  *static_cast<size_t *>(p) = mapped;
  return static_cast<UInt8 *>(p) + kBlockHeader;
}

void DisposeBufferBlock(UInt8 *block) {
  if (block == nullptr) return;
  UInt8 *start = block - kBlockHeader;
  munmap(start, *reinterpret_cast<size_t *>(start));
}

// Whether a selected method takes the second source (its read and copy stages come first).
bool SecondSourceSelected(UInt32 validSelectedTypes) {
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if ((validSelectedTypes & m->typeFlag) != 0 && m->secondSource) return true;
  return false;
}

bool DoubleBuffers(BZ_TaskType type) {
  const BZ_StageDescr *d = BZ_GetStageDescr(type);
  return d != nullptr && d->doubleBuffers;
}

// Gives the pool at most kBZ_MaxFrameBuffers buffers, reporting a cut.
SInt32 LimitPool(SInt32 needed) {
  if (needed <= kBZ_MaxFrameBuffers) return std::max<SInt32>(needed, 0);
  std::printf("KBZ: cannot allocate enough frame buffers, needed = %ld, max = %d\n", long(needed),
              int(kBZ_MaxFrameBuffers));
  return kBZ_MaxFrameBuffers;
}

UInt8 *CarvePool(BZ_FrameBuffInfo *pool, SInt32 count, UInt8 *cursor, size_t size) {
  for (SInt32 i = 0; i < count; ++i) {
    pool[i] = BZ_FrameBuffInfo{};
    pool[i].number = i;
    pool[i].ptr = cursor;
    cursor += size;
  }
  return cursor;
}

void ClearEntry(BZ_BuffInfo *entry) {
  entry->~BZ_BuffInfo();
  new (entry) BZ_BuffInfo{};
}

}  // namespace

OSStatus BZ_CreateBuffers() {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return paramErr;
  BZ_DynIO_Info &io = project->dynIO_Info;
  const BZ_StatMovInfo *movies = project->info.statMovInfo;
  const BZ_ProjSett &sett = project->info.settings;

  SInt64 bufferSize = 0;
  OSStatus err = BZ_GetBufferSize(movies[0].height, movies[0].width, sett.input.interlaced, nullptr, nullptr,
                                  &bufferSize);
  if (err != noErr) return err;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    const CodecType c = movies[i].cType;
    io.inputInfo[i].directRead = (c == '2vuy' || c == 'yuv2' || c == 'yuvu') && movies[i].hasOneSimpleVideoTrack &&
                                 movies[i].numDataRefIndexes < 9;
    // Every DV frame stands alone: the read stage decodes it while the copy stage converts the one before.
    io.inputInfo[i].decodedRead = QT_IsDV_CodecType(c) && movies[i].hasOneSimpleVideoTrack;
  }
  const BZ_EngineHost *host = BZ_GetEngineHost();
  UInt32 types = 0;
  err = host->getValidSelectedProcessTypes(host->refCon, &sett.cleaning, &types);
  if (err != noErr) return err;
  host->setSavedValidSelectedTypes(host->refCon, types);
  // A table still standing would lose its block and queues when overwritten.
  if (io.buffInfo[0].type != kBZ_NoTaskType || BZ_GetProjectBuffer(project) != nullptr) BZ_DisposeBuffInfo(io.buffInfo);

  Boolean compressing = false;
  BZ_GetCompressedSize(project, &sett.output, &compressing);
  if (io.maxComprSize == 0) io.maxComprSize = SInt32(std::min<SInt64>(bufferSize, std::numeric_limits<SInt32>::max()));

  BZ_TaskType taskTypes[kBZ_MaxNumStageTypes];
  SInt32 numTasks = 0;
  BZ_CreateTaskList(types, compressing, true, taskTypes, &numTasks);
  SInt32 counts[kBZ_MaxNumStageTypes];
  if ((err = BZ_CalcNumInputBuffers(project, &sett, taskTypes, counts)) != noErr) return err;
  SInt64 total = BZ_GetTotalBufferSize(taskTypes, counts, bufferSize);
  if (total < 0) return memFullErr;
  // The cleaned movie's write stage takes the compressed frames, which can be larger than the picture: a DV
  // frame of a picture smaller than the standard's, which the codec scales up.
  const SInt64 writeSize = compressing ? std::max(bufferSize, BZ_GetLargestComprFrameSize(project)) : bufferSize;
  const SInt32 firstWrite = SInt32(std::find(taskTypes, taskTypes + numTasks, kBZ_WriteTaskType) - taskTypes);
  if (writeSize > bufferSize && firstWrite < numTasks) {
    const SInt64 extra = SInt64(std::max<SInt32>(counts[firstWrite], 0)) * (writeSize - bufferSize);
    if (extra > std::numeric_limits<SInt64>::max() - total) return memFullErr;
    total += extra;
  }

  SInt32 readNum = 0, copyNum = 0, writeNum = 0;
  for (SInt32 i = 0; i < numTasks; ++i) {
    BZ_BuffInfo &stage = io.buffInfo[i];
    stage.type = taskTypes[i];
    stage.number = i;
    stage.numFrameBuffers = counts[i];
    // A run over two sources goes through the frames both have: a shorter second movie ends it early.
    stage.totalNumFrames = SecondSourceSelected(types) ? BZ_GetNumFramesInMovie(movies) : movies[0].numFrames;
    stage.size = size_t(DoubleBuffers(stage.type) ? 2 * bufferSize : i == firstWrite ? writeSize : bufferSize);
    const bool firstCopy = stage.type == kBZ_CopyTaskType && copyNum == 0;
    stage.fileNum = BZ_SetBufferFileNum(stage.type, &readNum, &copyNum, &writeNum);
    if (firstCopy) {
      stage.ptr = NewBufferBlock(total);
      if (stage.ptr == nullptr) {
        std::printf("KBZ: cannot allocate the frame buffers, %lld bytes\n", static_cast<long long>(total));
        BZ_DisposeBuffInfo(io.buffInfo);
        io.numStages = 0;
        return memFullErr;
      }
    }
  }
  io.numStages = numTasks;
  BZ_InitFrameBuffers(io.buffInfo);
  BZ_PrintAllocatedSize(total, io.buffInfo);
  return noErr;
}

void BZ_CreateTaskList(UInt32 validSelectedTypes, Boolean compressing, Boolean makeNoiseMovie,
                       BZ_TaskType taskTypes[kBZ_MaxNumStageTypes], SInt32 *numTasks) {
  SInt32 n = 0;
  auto add = [&](BZ_TaskType type) {
    if (n < kBZ_MaxNumStageTypes) taskTypes[n++] = type;
  };
  for (SInt32 i = 0; i < kBZ_MaxNumStageTypes; ++i) taskTypes[i] = kBZ_NoTaskType;
  const bool twoSources = SecondSourceSelected(validSelectedTypes);
  auto selected = [&](const BZ_StageDescr &d) { return (validSelectedTypes & d.typeFlag) != 0; };
  add(kBZ_ReadTaskType);
  if (twoSources) add(kBZ_ReadTaskType);
  add(kBZ_CopyTaskType);
  if (twoSources) {
    add(kBZ_CopyTaskType);
    for (const BZ_StageDescr &d : BZ_StageDescrs())
      if (selected(d) && d.secondSource) add(d.type);
  }
  // In the order of the type numbers, not of the flags.
  for (const BZ_StageDescr &d : BZ_StageDescrs())
    if (selected(d) && !d.secondSource) add(d.type);
  if (compressing) add(kBZ_ComprTaskType);
  add(kBZ_WriteTaskType);
  if (makeNoiseMovie) {
    add(kBZ_NoiseFrameTaskType);
    add(kBZ_WriteTaskType);
  }
  if (numTasks != nullptr) *numTasks = n;
}

SInt32 BZ_KeptInputFrames(const BZ_CleaninSett *cleaning, const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                          SInt32 first, SInt32 numWorkers) {
  // A kept frame goes back once its cleaned frame is measured, and only when no frame measured later reaches
  // back to it through the stages' frames around (behind). A later stage with frames around hands a frame on
  // only when it has the frames after it (ahead): those are kept meanwhile too. Fewer would stop the
  // pipeline with every buffer waiting for a measurement that waits for the next frame.
  SInt32 behind = 0, ahead = 0;
  for (SInt32 i = first; i < kBZ_MaxNumStageTypes && taskTypes[i] != kBZ_NoTaskType; ++i) {
    const BZ_StageDescr *d = BZ_GetStageDescr(taskTypes[i]);
    const SInt32 around = d != nullptr && d->framesAround != nullptr ? d->framesAround(cleaning) : 0;
    behind += around;
    if (i > first) ahead += around;
  }
  return numWorkers + (ahead > 0 ? behind + ahead + 1 : 0);
}

OSStatus BZ_CalcNumInputBuffers(BZ_ProjPtr project, const BZ_ProjSett *settings,
                                const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                                SInt32 numInputBuffers[kBZ_MaxNumStageTypes]) {
  for (SInt32 i = 0; i < kBZ_MaxNumStageTypes; ++i) numInputBuffers[i] = 0;
  if (project == nullptr || settings == nullptr) return paramErr;
  // The rules are registered once at start-up on the main thread; a table built from any other thread must not
  // write the registry, so a missing rule is the builder's error.
  for (SInt32 i = 0; i < kBZ_MaxNumStageTypes && taskTypes[i] != kBZ_NoTaskType; ++i) {
    const BZ_StageDescr *d = BZ_GetStageDescr(taskTypes[i]);
    if (d == nullptr || d->bufferRule == nullptr) {
      std::printf("KBZ: stage type %ld has no registered buffer rule\n", long(taskTypes[i]));
      return kBZ_TaskError;
    }
  }
  const SInt32 n = BZ_GetNumSubTasks();
  const BZ_ExecuteState exec = project->state.exec;
  const bool executing = exec == kBZ_ProjStateExecuting;

  // What each stage keeps and what it may hold of the pools it feeds, by its own rule.
  SInt32 own[kBZ_MaxNumStageTypes] = {};
  SInt32 contribution[kBZ_MaxNumStageTypes] = {};
  SInt32 reads[2] = {-1, -1}, copies[2] = {-1, -1};
  SInt32 numStages = 0;
  for (SInt32 i = 0; i < kBZ_MaxNumStageTypes && taskTypes[i] != kBZ_NoTaskType; ++i, ++numStages) {
    SInt32 ordinal = 0;
    for (SInt32 j = 0; j < i; ++j) ordinal += taskTypes[j] == taskTypes[i] ? 1 : 0;
    if (taskTypes[i] == kBZ_ReadTaskType && ordinal < 2) reads[ordinal] = i;
    if (taskTypes[i] == kBZ_CopyTaskType && ordinal < 2) copies[ordinal] = i;
    const BZ_StageDescr *d = BZ_GetStageDescr(taskTypes[i]);
    // The stage table of an execution is made while the project is being opened.
    const BZ_StageBufferArgs args{.project = project,
                                  .settings = settings,
                                  .numWorkers = n,
                                  .executing = executing,
                                  .writing = exec == kBZ_ProjStateBeingOpened || executing,
                                  .taskTypes = taskTypes,
                                  .index = i,
                                  .ordinal = ordinal};
    d->bufferRule(&args, &own[i], &contribution[i]);
  }
  // Then what the stages feeding it may hold.
  SInt32 copySeen = 0;
  for (SInt32 i = 0; i < numStages; ++i) {
    SInt32 count = own[i];
    const BZ_StageDescr *d = BZ_GetStageDescr(taskTypes[i]);
    switch (d != nullptr ? d->inputs : kBZ_InputsNone) {
      case kBZ_InputsNone: break;
      case kBZ_InputsFromOwnRead: {
        const SInt32 feeder = reads[std::min<SInt32>(copySeen++, 1)];
        if (feeder >= 0) count += contribution[feeder];
        break;
      }
      case kBZ_InputsFromBothCopies:
        for (SInt32 c : copies)
          if (c >= 0) count += contribution[c];
        break;
      case kBZ_InputsFromPrevious:
        if (i > 0) count += contribution[i - 1];
        break;
    }
    numInputBuffers[i] = count;
  }
  // The first processing stage keeps its input frames for a later noise measurement: one further set.
  SInt32 first = 0;
  while (first < numStages && (taskTypes[first] == kBZ_ReadTaskType || taskTypes[first] == kBZ_CopyTaskType)) ++first;
  if (first < numStages && BZ_IsCleaningTaskType(taskTypes[first])) {
    // A table made outside a run serves every step of the analysis that follows and the previews after it:
    // the measuring step keeps the set, whichever step the table was made before (it is made before the
    // state says analysing). An execution's table is made while the project is being opened.
    const bool writing = exec == kBZ_ProjStateBeingOpened || executing;
    const bool keep = writing ? bool(settings->output.makeNoiseMovie) : true;
    if (keep) numInputBuffers[first] += BZ_KeptInputFrames(&settings->cleaning, taskTypes, first, n);
  }
  return noErr;
}

void BZ_ReadStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  // Each read stage by its own source (the first reads file 0, the second file 1): a drawn source must keep
  // the one buffer its movie draws into, whatever the other source is.
  const BZ_DynInputInfo &in = args->project->dynIO_Info.inputInfo[std::min<SInt32>(args->ordinal, kBZ_MaxNumFiles - 1)];
  *ownCount = 0;
  *contribution = in.directRead || in.decodedRead ? 1 : 0;
}

void BZ_CopyStageBufferRule(const BZ_StageBufferArgs *, SInt32 *ownCount, SInt32 *contribution) {
  *ownCount = 1;
  *contribution = 1;
}

void BZ_ComprStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  // Codecs that compress in a pool of workers: a frame in each worker's hands, one more coming in and one
  // going out, so that no worker waits for a buffer.
  const bool pool = BZ_CompressesInPool(args->settings->output.cType);
  *ownCount = pool ? args->numWorkers : 1;
  *contribution = pool ? args->numWorkers : 1;
}

void BZ_WriteStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  // The cleaned movie's write stage, legalising uncompressed frames in an execution, starts the next frames'
  // legalising while it writes one: those frames are in its hands too.
  const SInt32 i = args->index;
  const bool ahead = args->writing && args->ordinal == 0 && (i == 0 || args->taskTypes[i - 1] != kBZ_ComprTaskType) &&
                     BZ_GetEngineAppPrefs().yuvSanityCheck;
  *ownCount = 1 + (ahead ? kBZ_WriteLegalisingAhead : 0);
  *contribution = 0;
}

void BZ_NoBuffersRule(const BZ_StageBufferArgs *, SInt32 *ownCount, SInt32 *contribution) {
  *ownCount = 0;
  *contribution = 0;
}

SInt64 BZ_GetTotalBufferSize(const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                             const SInt32 numInputBuffers[kBZ_MaxNumStageTypes], SInt64 bufferSize) {
  if (bufferSize < 0) return -1;
  SInt64 total = 0;
  for (SInt32 i = 0; i < kBZ_MaxNumStageTypes && taskTypes[i] != kBZ_NoTaskType; ++i) {
    const SInt64 count = std::max<SInt32>(numInputBuffers[i], 0);
    const SInt64 perBuffer = DoubleBuffers(taskTypes[i]) ? 2 * bufferSize : bufferSize;
    if (perBuffer != 0 && count > (std::numeric_limits<SInt64>::max() - total) / perBuffer) return -1;
    total += count * perBuffer;
  }
  return total;
}

SInt32 BZ_SetBufferFileNum(BZ_TaskType taskType, SInt32 *readStageNum, SInt32 *copyStageNum, SInt32 *writeStageNum) {
  SInt32 *counter = nullptr;
  if (taskType == kBZ_ReadTaskType) counter = readStageNum;
  if (taskType == kBZ_CopyTaskType) counter = copyStageNum;
  if (taskType == kBZ_WriteTaskType) counter = writeStageNum;
  if (counter == nullptr) return 0;
  return (*counter)++;
}

void BZ_InitFrameBuffers(BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return;
  BZ_BuffInfo *copy = BZ_GetBufferInfoByStageType(stageTable, kBZ_CopyTaskType, 0);
  UInt8 *cursor = copy != nullptr ? copy->ptr : nullptr;
  if (cursor == nullptr) return;
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1 && stageTable[i].type != kBZ_NoTaskType; ++i) {
    BZ_BuffInfo &stage = stageTable[i];
    UInt8 *first = cursor;
    const BZ_StageDescr *d = BZ_GetStageDescr(stage.type);
    if (d != nullptr && d->secondSource) {
      const SInt32 count = LimitPool(stage.numFrameBuffers / 2);
      stage.numFrameBuffers = stage.numFrameBuffers2 = count;
      cursor = CarvePool(stage.frameBuffInfo, count, cursor, stage.size);
      cursor = CarvePool(stage.frameBuffInfo2, count, cursor, stage.size);
    } else {
      const SInt32 count = LimitPool(stage.numFrameBuffers);
      stage.numFrameBuffers = count;
      cursor = CarvePool(stage.frameBuffInfo, count, cursor, stage.size);
    }
    if (stage.numFrameBuffers > 0) stage.ptr = first;
  }
}

void BZ_PrintAllocatedSize(SInt64 totalBufferSize, BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return;
  UInt8 *block = nullptr;
  if (BZ_BuffInfo *copy = BZ_GetBufferInfoByStageType(stageTable, kBZ_CopyTaskType, 0)) block = copy->ptr;
  SInt64 used = 0;
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1 && stageTable[i].type != kBZ_NoTaskType; ++i) {
    BZ_BuffInfo &stage = stageTable[i];
    if (stage.numFrameBuffers <= 0 || block == nullptr) continue;
    const BZ_FrameBuffInfo &last = stage.numFrameBuffers2 > 0 ? stage.frameBuffInfo2[stage.numFrameBuffers2 - 1]
                                                               : stage.frameBuffInfo[stage.numFrameBuffers - 1];
    used = SInt64(last.ptr + stage.size - block);
    std::printf("BZ_PrintAllocatedSize: buffer type = %u, numFrameBuffers = %ld, firstBuffer = %p\n",
                unsigned(stage.type), long(stage.numFrameBuffers), static_cast<void *>(stage.frameBuffInfo[0].ptr));
    if (stage.numFrameBuffers2 > 0)
      std::printf("BZ_PrintAllocatedSize: buffer type = %u, numFrameBuffers2 = %ld, firstBuffer = %p\n",
                  unsigned(stage.type), long(stage.numFrameBuffers2), static_cast<void *>(stage.frameBuffInfo2[0].ptr));
  }
  std::printf("totalBufferSize = %lld, used size = %lld, overflow = %u\n", static_cast<long long>(totalBufferSize),
              static_cast<long long>(used), unsigned(used > totalBufferSize));
}

void BZ_GetCompressedSize(BZ_ProjPtr project, const BZ_OutputSett *output, Boolean *compressing) {
  if (compressing == nullptr) return;
  *compressing = project != nullptr && output != nullptr && output->cType != '2vuy' &&
                 project->state.exec == kBZ_ProjStateBeingOpened;
}

void BZ_DisposeBuffInfo(BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return;
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1; ++i) {
    BZ_BuffInfo &stage = stageTable[i];
    if (stage.type == kBZ_CopyTaskType && stage.fileNum == 0) DisposeBufferBlock(stage.ptr);
    MP_DeleteQueue(&stage.inputQueue2);
    MP_DeleteQueue(&stage.freeQueue2);
    // The run's worker queue and output pool would be lost with the entry.
    MP_DeleteQueue(&stage.subTaskInputQueue);
    MP_DeleteQueue(&stage.mpInfo.outputPool);
    MP_DeleteSemaphore(&stage.semaphore);
    MP_DeleteEvent(&stage.event);
    std::free(stage.addStorage);
    const SInt32 count = std::clamp<SInt32>(stage.numFrameBuffers, 0, kBZ_MaxFrameBuffers);
    for (SInt32 b = 0; b < count; ++b) {
      // A compression sequence made over the buffer ends with it (other sequence numbers are left alone).
      if (stage.frameBuffInfo[b].comprSeqID != 0) PL_EndCompressionSequence(stage.frameBuffInfo[b].comprSeqID);
      if (stage.frameBuffInfo[b].offscreen != nullptr) DisposeGWorld(stage.frameBuffInfo[b].offscreen);
    }
    ClearEntry(&stage);
  }
}

OSStatus BZ_InitBufferQueues(BZ_ProjPtr project) {
  if (project == nullptr) return noErr;
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1 && table[i].type != kBZ_NoTaskType; ++i) {
    BZ_BuffInfo &stage = table[i];
    void *sender = BZ_Word(stage.type);
    MP_TaskData *task = stage.taskData[0];
    // A buffer holds no frame until a stage fills it: a descriptor left at frame 0 (or at a frame of the last
    // run) would answer a look-up by frame number (BZ_FrameNumToPtr) with the wrong picture.
    for (BZ_FrameBuffInfo &info : stage.frameBuffInfo) info.frameNum = -1;
    for (BZ_FrameBuffInfo &info : stage.frameBuffInfo2) info.frameNum = -1;
    if (task != nullptr && task->inFreeQueue != nullptr) {
      for (SInt32 b = 0; b < std::clamp<SInt32>(stage.numFrameBuffers, 0, kBZ_MaxFrameBuffers); ++b)
        MPNotifyQueue(task->inFreeQueue, sender, project, stage.frameBuffInfo[b].ptr);
    }
    if (stage.freeQueue2 != nullptr) {
      for (SInt32 b = 0; b < std::clamp<SInt32>(stage.numFrameBuffers2, 0, kBZ_MaxFrameBuffers); ++b)
        MPNotifyQueue(stage.freeQueue2, sender, project, stage.frameBuffInfo2[b].ptr);
    }
  }
  return noErr;
}
