// The entries of the stages and the engine's main-thread event handler.
#include "engine/engine_wiring.h"

#include "engine/compress_stage.h"
#include "engine/copy_stage.h"
#include "engine/main_task.h"
#include "engine/noise_movie_stage.h"
#include "engine/read_stage.h"
#include "engine/runtime/stage_descriptors.h"
#include "engine/stage_table.h"
#include "engine/write_stage.h"
#include "methods/method_registration.h"
#include "outliers/outlier_stage.h"

#include <cstdio>
#include <iterator>

namespace {

// One registration row: the stage type, the task entry that runs it, and the rule giving how many
// buffers it needs.
struct StageEntry {
  BZ_TaskType type;
  TaskProc entryPoint;
  BZ_StageBufferRule bufferRule;
};

// The engine's own stages, one line each; the cleaning methods register theirs themselves.
constexpr StageEntry kEngineStages[] = {
    {kBZ_ReadTaskType, BZ_ReadTask, BZ_ReadStageBufferRule},
    {kBZ_CopyTaskType, BZ_CopyTask, BZ_CopyStageBufferRule},
    {kBZ_ComprTaskType, BZ_CompressTask, BZ_ComprStageBufferRule},
    {kBZ_WriteTaskType, BZ_WriteTask, BZ_WriteStageBufferRule},
    {kBZ_NoiseFrameTaskType, BZ_NoiseFrameTask, BZ_NoBuffersRule},
};

// The kinds installed here are the four that BZ_HandleEngineEvent answers; any other kind would
// reach the handler only to be returned as not handled.
constexpr EventTypeSpec kEngineEvents[] = {
    {kBZ_ProjEventClass, kBZ_DrawFrameEvent},
    {kBZ_ProjEventClass, kBZ_CompressEvent},
    {kBZ_ProjEventClass, kBZ_OutSampleRefsEvent},
    {kBZ_ProjEventClass, kBZ_ProjectRunFinishedEvent},
};

void DrawFrame(EventRef event, BZ_ProjPtr project) {
  SInt32 fileNum = 0;
  // If the file number cannot be read, err stays set and the draw call is skipped, so only the
  // print remains.
  OSStatus err = GetEventParameter(event, kBZ_FileNumEventParam, kBZ_FileNumEventParam, nullptr, sizeof fileNum,
                                   nullptr, &fileNum);
  if (err == noErr) err = BZ_SetSrcMovieTimeValue(project, fileNum);
  // The drawing's own completion stops the run when it fails.
  if (err != noErr) std::printf("KBZ: error from \"draw frame\" event = %ld\n", long(err));
}

}  // namespace

void BZ_InstallStageEntryPoints() {
  // Every descriptor is first cleared of its entries, so a type registered by nobody ends with
  // none and a second install starts from the same blank state; the engine's own rows follow, then
  // the methods' and the outlier stage.
  for (const BZ_StageDescr &d : BZ_StageDescrs()) BZ_RegisterStageEntries(d.type, nullptr, nullptr, nullptr);
  for (const StageEntry &stage : kEngineStages)
    BZ_RegisterStageEntries(stage.type, stage.entryPoint, nullptr, stage.bufferRule);
  BZ_RegisterMethodStages();
  BZ_OuRegisterStage();
}

OSStatus BZ_InstallEngineEventHandlers(EventHandlerRef *outRef) {
  // std::size gives the count, 4 here; no user data is passed because the handler reads
  // gBZ.project itself.
  return InstallApplicationEventHandler(BZ_EngineEventHandler, std::size(kEngineEvents), kEngineEvents, nullptr,
                                        outRef);
}

Boolean BZ_HandleEngineEvent(EventRef event, UInt32 eventKind, BZ_ProjPtr project) {
  switch (eventKind) {
    case kBZ_DrawFrameEvent: DrawFrame(event, project); return true;
    case kBZ_CompressEvent: BZ_HandleCompressEvent(event); return true;  // always completes the stage's frame
    case kBZ_OutSampleRefsEvent: BZ_HandleOutSampleRefsEvent(event); return true;  // always signals the writer
    case kBZ_ProjectRunFinishedEvent:
      // With no semaphore nobody is waiting, and the main task's wait likewise skips a null
      // semaphore.
      if (MPSemaphoreID finished = gBZ.dlgTaskData.prfSemaphore) MPSignalSemaphore(finished);
      return true;
    default: return false;
  }
}

OSStatus BZ_EngineEventHandler(EventHandlerCallRef, EventRef event, void *) {
  // The class is checked first because the kind numbers are only meaningful within
  // kBZ_ProjEventClass.
  if (GetEventClass(event) != kBZ_ProjEventClass) return eventNotHandledErr;
  return BZ_HandleEngineEvent(event, GetEventKind(event), gBZ.project) ? noErr : eventNotHandledErr;
}
