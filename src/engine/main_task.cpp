// The main task: control messages, building and starting the stages of a run, watching their ends, and what
// follows a run.
#include "engine/main_task.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/shell_senders.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/stage_descriptors.h"
#include "engine/stage_table.h"
#include "general/memory_lists.h"
#include "platform/core/event_loop.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

// The stage's entry: its measuring entry in an analysis run at one of its automatic-settings stages, when it
// has one.
TaskProc EntryPointFor(BZ_TaskType type, UInt32 measuredStage) {
  const BZ_StageDescr *d = BZ_GetStageDescr(type);
  if (d == nullptr) return nullptr;
  if ((d->autoSettStages & measuredStage) != 0 && d->measuringEntryPoint != nullptr) return d->measuringEntryPoint;
  return d->entryPoint;
}

void SignalStopSemaphore() {
  if (MPSemaphoreID stop = gBZ.dlgTaskData.stopSemaphore.load()) MPSignalSemaphore(stop);
}

bool IsControlSender(intptr_t sender) { return sender == kBZ_MainThreadTaskType || sender == kBZ_ProjDlgTaskType; }

// The run-control state of the main task between messages.
struct MainTask {
  MP_TaskData *self = nullptr;
  BZ_ProjPtr project = nullptr;
  bool end = false;
  OSStatus status = noErr;
  bool stopAsked = false;     // a 5029/5030 stop was asked during the run
  bool pendingRun = false;    // a 5027 arrived while a run was going on
  bool executionRun = false;  // the run executes the project (rather than analysing or previewing)

  BZ_BuffInfo *Table() const { return project->dynIO_Info.buffInfo; }
  bool RunActive() const { return self->subTaskList != nullptr; }

  // Ends the main task with a failure.
  void Fail(OSStatus err) {
    if (err == noErr) return;
    status = err;
    end = true;
  }

  void Close(OSStatus message) {
    OSStatus err = BZ_CloseProjectTasks(project, message);
    if (err != noErr) status = err;
  }

  // Waits until the main thread has handled the end of a run. Nothing to wait for without a semaphore, and
  // no point once the main task is ending (the main thread may be shutting down).
  OSStatus WaitForRunFinishedHandled() {
    MPSemaphoreID prf = gBZ.dlgTaskData.prfSemaphore.load();
    if (prf == nullptr || end) return noErr;
    return MPWaitOnSemaphore(prf, kDurationForever);
  }

  void StartRun();
  void HandleControl(intptr_t code);
  void HandleStageMessage(BZ_TaskType sender, intptr_t code, BZ_ExecuteState exec);
  void EndOfRun(BZ_ExecuteState exec);
};

void MainTask::StartRun() {
  // A stop taken after this run was asked for has set the project back to ready: nothing is wanted any more.
  if (project->state.exec == kBZ_ProjStateReady) {
    std::printf("KBZ: BZ_MainTask received \"run project\" message for a ready project, nothing to run\n");
    return;
  }
  if (RunActive()) {
    // Building a second set of stage tasks over running ones would wreck the table: start it afterwards.
    std::printf("KBZ: BZ_MainTask received \"run project\" message during a run, starting it afterwards\n");
    pendingRun = true;
    return;
  }
  {
    // No task of a run lives now: the ones made below read this copy, whatever the main thread does.
    std::lock_guard<std::mutex> lock(project->runMutex);
    project->run = project->asked;
  }
  // The previous run's first error has been reported by now (or is reported here); left in place it would
  // make this run end as failed, and a finished project would never be saved.
  if (OSStatus old = project->state.error; old != noErr) {
    if (!project->state.errorShown.exchange(true)) BZ_ShowEngineError(old);
    project->state.error = noErr;
    project->state.errorShown = false;
  }
  const BZ_ExecuteState exec = project->state.exec;
  executionRun = exec == kBZ_ProjStateExecuting || exec == kBZ_ProjStateBeingOpened;
  stopAsked = false;
  OSStatus err = BZ_CreateProjectTasks(project, self);
  if (err == noErr) return;
  // Stop what was started and end the run with that failure.
  std::printf("KBZ: BZ_MainTask: creating project tasks failed, error = %ld\n", long(err));
  status = err;
  BZ_KeepFirstError(project, err);
  if (BZ_AllSubTasksClosed(Table()))
    EndOfRun(project->state.exec);
  else
    Close(kBZ_ErrorStopMessage);
}

void MainTask::HandleControl(intptr_t code) {
  switch (code) {
    case kBZ_RunProjectMessage:
      StartRun();
      break;
    case kBZ_CancelProjectMessage:
      std::printf("KBZ: BZ_MainTask received \"cancel project\" message\n");
      if (RunActive()) {
        project->state.exec = kBZ_ProjStateCanceled;
        Close(kBZ_CancelProjectMessage);
      }
      break;
    case kBZ_CancelPreviewCalcMessage:
    case kBZ_CancelMovieAnalysisMessage:
      std::printf("KBZ: BZ_MainTask received \"cancel movie analysis\" message or \"cancel preview run\" message\n");
      // What the run's end or this task asked of the main thread before this stop (the next analysis step,
      // the preview after an analysis) is void now; a run asked for meanwhile is not started afterwards.
      ++gBZ.dlgTaskData.runGeneration;
      pendingRun = false;
      if (RunActive()) {
        Close(OSStatus(code));
        stopAsked = true;
      } else {
        // Between two steps of an analysis, or with its next step still on its way: the analysis is over.
        BZ_ProjectState &state = project->state;
        if (state.exec == kBZ_ProjStateAnalyzingMovie ||
            (state.exec == kBZ_ProjStatePreviewing && state.subExec == kBZ_ProjSubStateCalcPreview)) {
          state.exec = kBZ_ProjStateReady;
          state.subExec = kBZ_ProjSubStateMain;
        }
        SignalStopSemaphore();
        std::printf("KBZ: BZ_MainTask calling BZ_StartDeferredTask\n");
        if (BZ_StartDeferredTask() != noErr) end = true;
      }
      break;
    case kBZ_AppQuitMessage:
      std::printf("KBZ: BZ_MainTask received \"app quit\" message\n");
      // A project whose last frame is written is saved as finished: quitting now loses nothing. Only a run
      // that is on is ended by the quit: a project at rest (finished and disposed, or never started) stays
      // as it is, so that the quit of shut-down does not end it a second time.
      if (RunActive() && project->state.exec != kBZ_ProjStateFinished) project->state.exec = kBZ_ProjStateAppQuitting;
      pendingRun = false;
      if (RunActive())
        Close(kBZ_AppQuitMessage);
      else
        end = true;
      break;
    case kBZ_ErrorStopMessage:
      project->state.exec = kBZ_ProjStateDeleted;
      Close(kBZ_ErrorStopMessage);
      break;
    default:
      break;
  }
}

void MainTask::HandleStageMessage(BZ_TaskType sender, intptr_t code, BZ_ExecuteState exec) {
  if (code != 0) {
    Close(code == kBZ_EndOfStreamMessage ? kBZ_EndOfStreamMessage : kBZ_ErrorStopMessage);
    if (code != kBZ_EndOfStreamMessage) BZ_KeepFirstError(project, OSStatus(code));
  }
  SInt32 taskNum = 0;
  BZ_BuffInfo *stage = BZ_GetBufferInfoByValidTaskType(Table(), sender, &taskNum);
  // 5033 is a message of a stage that still runs; every other message from a stage is its termination.
  if (stage == nullptr || code == kBZ_EndOfStreamMessage) return;
  if (MP_TaskData *task = stage->taskData[taskNum]) task->ID = nullptr;
  if (BZ_AllSubTasksClosed(Table())) EndOfRun(exec);
}

void MainTask::EndOfRun(BZ_ExecuteState exec) {
  std::printf("KBZ: all subtasks closed\n");
  BZ_RemoveSubTasks(self, Table());
  // A frame that a stage of this run handed to the progress display and stopped waiting for is not drawn
  // any more: its buffer may be freed or refilled once the run is over.
  project->progress.ptr = nullptr;
  ++project->progress.offer;
  BZ_ProjectState &state = project->state;
  const bool stopWasAsked = stopAsked;
  stopAsked = false;
  bool reported = false;  // the end of the run has been reported to the main thread already
  const BZ_EngineHost *host = BZ_GetEngineHost();

  if (OSStatus error = state.error; error != noErr) {
    if (executionRun) {
      // An execution stopped by an error ends like a cancelled one: the main thread deletes its target files
      // and disposes the project (its settings kept) and shows the error, which travels with the message
      // unless it has been shown already.
      // The state is written before the post: once posted, the main thread may dispose the project or set up
      // the next one.
      if (exec != kBZ_ProjStateCanceled && exec != kBZ_ProjStateAppQuitting) state.exec = kBZ_ProjStateDeleted;
      state.subExec = kBZ_ProjSubStateMain;
      const OSStatus toShow = state.errorShown.exchange(true) ? noErr : error;
      if (MPNotifyQueue(self->outputQueue, BZ_Word(kBZ_MainTaskType), project, BZ_Word(toShow)) != noErr || gBZ.done)
        end = true;
    } else {
      state.exec = kBZ_ProjStateReady;
      state.subExec = kBZ_ProjSubStateMain;
    }
    if (stopWasAsked) SignalStopSemaphore();
  } else if (exec == kBZ_ProjStateFinished || exec == kBZ_ProjStateAppQuitting || exec == kBZ_ProjStateCanceled) {
    state.subExec = kBZ_ProjSubStateMain;  // before the post, as above
    if (MPNotifyQueue(self->outputQueue, BZ_Word(kBZ_MainTaskType), project, BZ_Word(0)) != noErr || gBZ.done)
      end = true;
    // A waiting main thread must be released whichever way the run ended.
    if (stopWasAsked) SignalStopSemaphore();
  } else if (stopWasAsked) {
    // The state first: the released main thread may start the next run at once and set the state itself.
    state.exec = kBZ_ProjStateReady;
    state.subExec = kBZ_ProjSubStateMain;
    SignalStopSemaphore();
    std::printf("KBZ: sent stopped message, calling BZ_StartDeferredTask\n");
    if (BZ_StartDeferredTask() != noErr) end = true;
  } else if (exec == kBZ_ProjStateAnalyzingMovie) {
    const bool remaining = host->getAutoSettStage(host->refCon) != 0;
    host->setAutoSettCalculated(host->refCon);
    reported = true;
    if (remaining) {
      if (BZ_SendProjectRunFinishedEvent() != noErr) end = true;
      if (OSStatus err = WaitForRunFinishedHandled(); err != noErr) return Fail(err);
      std::printf("KBZ: savedRemainingAutoSettCalc true: start movie analysis from thread\n");
      if (BZ_StartMovieAnalysisFromThread(false) != noErr) end = true;
    } else {
      state.exec = kBZ_ProjStatePreviewing;
      state.subExec = kBZ_ProjSubStateMain;
      if (OSStatus err = BZ_SendProjectRunFinishedEvent(); err != noErr) return Fail(err);
      if (OSStatus err = WaitForRunFinishedHandled(); err != noErr) return Fail(err);
      MPCriticalRegionID region = host->getPreviewCritRgn(host->refCon);
      if (region != nullptr) {
        if (OSStatus err = MPEnterCriticalRegion(region, kDurationForever); err != noErr) return Fail(err);
      }
      OSStatus err = noErr;
      if (host->previewWindowExists(host->refCon)) {
        std::printf("KBZ: starting preview calculation from thread\n");
        host->getDialogStatePtr(host->refCon)->needPreviewCalc = true;
        err = BZ_StartPreviewCalcFromThread();
      }
      if (region != nullptr) {
        OSStatus exitErr = MPExitCriticalRegion(region);
        if (err == noErr) err = exitErr;
      }
      if (err != noErr) return Fail(err);
    }
  } else if (exec == kBZ_ProjStatePreviewing) {
    if (host->freezePreview(host->refCon, false) != noErr) end = true;
    if (BZ_SendForcePreviewUpdateEvent(true) != noErr) end = true;
    MPCriticalRegionID region = host->getPreviewCritRgn(host->refCon);
    if (region != nullptr) {
      if (OSStatus err = MPEnterCriticalRegion(region, kDurationForever); err != noErr) return Fail(err);
    }
    state.subExec = kBZ_ProjSubStateMain;
    std::printf("KBZ: preview calc finished, calling BZ_StartDeferredTask\n");
    if (BZ_StartDeferredTask() != noErr) end = true;
    if (region != nullptr) {
      if (OSStatus err = MPExitCriticalRegion(region); err != noErr) return Fail(err);
    }
  }

  if (!reported) {
    if (BZ_SendProjectRunFinishedEvent() != noErr) end = true;
    if (OSStatus err = WaitForRunFinishedHandled(); err != noErr) return Fail(err);
  }
  if (pendingRun && !end) {
    pendingRun = false;
    StartRun();
  }
}

}  // namespace

void BZ_MakeRunSnapshot(BZ_ProjPtr project, BZ_RunSnapshot *snapshot) {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  snapshot->settings = project->info.settings;
  snapshot->settings.output.videoExportSett = nullptr;
  snapshot->editingOutliers = host->getEditingOutliers(host->refCon);
  snapshot->projectGeneration = gBZ.dlgTaskData.projectGeneration;
}

OSStatus BZ_PostRunProjectMessage(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  BZ_TakeRunMeasurements(project);
  BZ_RunSnapshot snapshot{};
  BZ_MakeRunSnapshot(project, &snapshot);
  {
    std::lock_guard<std::mutex> lock(project->runMutex);
    project->asked = snapshot;
  }
  return MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_MainThreadTaskType), project,
                       BZ_Word(kBZ_RunProjectMessage));
}

OSStatus BZ_CreateMainTask(BZ_ProjPtr project) {
  MP_TaskData &main = gBZ.mainTaskData;
  main.entryPoint = BZ_MainTask;
  main.type = kBZ_MainTaskType;
  main.termMessage1 = nullptr;
  main.termMessage2 = project;
  main.queuesAllocated = 0;
  OSStatus err = MPCreateQueue(&main.inputQueue);
  if (err == noErr) err = MPCreateQueue(&main.outputQueue);
  if (err == noErr) err = MP_CreateTask(&main);
  return err;
}

OSStatus BZ_MainTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  if (self == nullptr || self->termMessage2 == nullptr) return paramErr;
  MainTask m;
  m.self = self;
  m.project = static_cast<BZ_ProjPtr>(self->termMessage2);
  while (!m.end) {
    void *sender = nullptr, *code = nullptr;
    OSStatus err = MPWaitOnQueue(self->inputQueue, &sender, nullptr, &code, kDurationForever);
    if (err == kMPTimeoutErr) continue;
    if (err != noErr) {
      m.status = err;
      break;
    }
    // The state as it was when the message came decides what follows the run.
    const BZ_ExecuteState exec = m.project->state.exec;
    if (IsControlSender(BZ_FromWord(sender)))
      m.HandleControl(BZ_FromWord(code));
    else
      m.HandleStageMessage(BZ_TaskType(BZ_FromWord(sender)), BZ_FromWord(code), exec);
  }
  return m.status;
}

OSStatus BZ_CreateProjectTasks(BZ_ProjPtr project, MP_TaskData *mainTaskData) {
  if (project == nullptr || mainTaskData == nullptr) return paramErr;
  std::printf("KBZ: creating project tasks\n");
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  OSStatus err;
  const SInt32 numStages = BZ_CountStages(table);
  // The ordered output pools of the stages whose collectors hand frames on in order.
  for (SInt32 i = 0; i < numStages && i < kBZ_NumBuffInfos - 1; ++i) {
    const BZ_StageDescr *d = BZ_GetStageDescr(table[i].type);
    if (d == nullptr || d->collector == kBZ_NoCollector) continue;
    if ((err = MP_RecreateQueue(&table[i].mpInfo.outputPool)) != noErr) return err;
    table[i].mpInfo.outFrameNum = 0;
  }
  const BZ_EngineHost *host = BZ_GetEngineHost();
  const UInt32 measuredStage =
      project->state.exec == kBZ_ProjStateAnalyzingMovie ? host->getAutoSettStage(host->refCon) : 0;
  for (SInt32 i = 0; i < numStages && i < kBZ_NumBuffInfos - 1; ++i) {
    BZ_BuffInfo &stage = table[i];
    MP_TaskDataLE *le = nullptr;
    if ((err = LL_AddNewPtr(sizeof(MP_TaskDataLE), nullptr, &mainTaskData->subTaskList, &le)) != noErr) return err;
    MP_TaskData *task = new (&le->taskData) MP_TaskData{};
    for (auto &slot : stage.taskData) slot = nullptr;
    stage.taskData[0] = task;
    stage.numTasks = 1;
    task->termMessage1 = BZ_Word(stage.type);
    task->termMessage2 = project;
    task->termQueue = mainTaskData->inputQueue;
    task->queuesAllocated = 0;
    task->creator = mainTaskData;
    task->type = stage.type;
    if ((err = MP_RecreateQueue(&task->inFreeQueue)) != noErr) return err;
    if ((err = MP_RecreateQueue(&task->inputQueue)) != noErr) return err;
    if ((err = MP_RecreateEvent(&stage.event)) != noErr) return err;
    if ((err = MP_RecreateSemaphore(1, 0, &stage.semaphore)) != noErr) return err;
    if ((err = MP_RecreateQueue(&stage.subTaskInputQueue)) != noErr) return err;
    task->entryPoint = EntryPointFor(stage.type, measuredStage);
    const BZ_StageDescr *d = BZ_GetStageDescr(stage.type);
    if (d != nullptr && d->secondSource) {
      if ((err = MP_RecreateQueue(&stage.freeQueue2)) != noErr) return err;
      if ((err = MP_RecreateQueue(&stage.inputQueue2)) != noErr) return err;
    }
  }
  BZ_InitBufferQueues(project);
  for (SInt32 i = 0; i < numStages && i < kBZ_NumBuffInfos - 1; ++i)
    if ((err = MP_CreateTask(table[i].taskData[0])) != noErr) return err;
  return noErr;
}

OSStatus BZ_CloseProjectTasks(BZ_ProjPtr project, OSStatus message) {
  if (project == nullptr) return paramErr;
  std::printf("KBZ: closing project tasks\n");
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  void *sender = BZ_Word(kBZ_MainTaskType);
  void *code = BZ_Word(message);
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1 && table[i].type != kBZ_NoTaskType; ++i) {
    BZ_BuffInfo &stage = table[i];
    MP_TaskData *task = stage.taskData[0];
    OSStatus err;
    auto post = [&](MPQueueID queue) { return queue != nullptr ? MPNotifyQueue(queue, sender, project, code) : noErr; };
    if ((err = post(task != nullptr ? task->inputQueue : nullptr)) != noErr) return err;
    if ((err = post(stage.inputQueue2)) != noErr) return err;
    if ((err = post(task != nullptr ? task->inFreeQueue : nullptr)) != noErr) return err;
    if ((err = post(stage.freeQueue2)) != noErr) return err;
    if (stage.event != nullptr && (err = MPSetEvent(stage.event, kBZ_StopTaskFlag)) != noErr) return err;
  }
  return noErr;
}

Boolean BZ_AllSubTasksClosed(BZ_BuffInfo *stageTable) {
  if (stageTable == nullptr) return true;
  // Callers outside the main task (a waiting main thread) may ask while the main task removes the records.
  auto recordsLock = BZ_LockStageTaskRecords();
  for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1 && stageTable[i].type != kBZ_NoTaskType; ++i) {
    const SInt32 numTasks = stageTable[i].numTasks;
    for (SInt32 j = 0; j < numTasks && j < kBZ_MaxStageTasks; ++j) {
      MP_TaskData *task = stageTable[i].taskData[j];
      if (task != nullptr && task->ID != nullptr) return false;
    }
  }
  return true;
}

OSStatus BZ_RemoveSubTasks(MP_TaskData *mainTaskData, BZ_BuffInfo *stageTable) {
  if (mainTaskData == nullptr) return paramErr;
  auto recordsLock = BZ_LockStageTaskRecords();
  if (stageTable != nullptr) {
    for (SInt32 i = 0; i < kBZ_NumBuffInfos - 1; ++i) {
      for (auto &slot : stageTable[i].taskData) slot = nullptr;
      stageTable[i].numTasks = 0;
    }
  }
  OSStatus first = noErr;
  for (auto *le = static_cast<MP_TaskDataLE *>(mainTaskData->subTaskList); le != nullptr; le = le->next) {
    OSStatus err = MP_DisposeTask(&le->taskData);
    // The records own no queues by their flags, but each run made an input and a free queue for them; with
    // the record gone nothing would ever delete those.
    MP_DeleteQueue(&le->taskData.inFreeQueue);
    MP_DeleteQueue(&le->taskData.inputQueue);
    if (first == noErr) first = err;
  }
  LL_DisposeLinkedList(&mainTaskData->subTaskList);
  return first;
}

OSStatus BZ_StartDeferredTask() {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  if (host->getDialogStatePtr(host->refCon)->movieAnalysisDeferred) return BZ_StartMovieAnalysisFromThread(true);
  if (host->previewCalcDeferred(host->refCon)) return BZ_StartPreviewCalcFromThread();
  return noErr;
}

OSStatus BZ_StartMovieAnalysisFromThread(Boolean newAnalysis) {
  const UInt32 generation = gBZ.dlgTaskData.runGeneration;
  const BZ_EventParam params[] = {{kBZ_NewAnalysisEventParam, sizeof(Boolean), &newAnalysis},
                                  {kBZ_RunGenerationEventParam, sizeof generation, &generation}};
  return BZ_PostEngineEvent(kBZ_StartMovieAnalysisEvent, params, 2);
}

OSStatus BZ_StartPreviewCalcFromThread() {
  const UInt32 generation = gBZ.dlgTaskData.runGeneration;
  const BZ_EventParam param = {kBZ_RunGenerationEventParam, sizeof generation, &generation};
  return BZ_PostEngineEvent(kBZ_StartPreviewCalcEvent, &param, 1);
}

OSStatus BZ_SendForcePreviewUpdateEvent(Boolean recreateImages) {
  const BZ_EventParam param = {kBZ_RecreateImagesEventParam, sizeof(Boolean), &recreateImages};
  return BZ_PostEngineEvent(kBZ_ForcePreviewUpdateEvent, &param, 1);
}

OSStatus BZ_WaitForMainTaskTermMessage(Duration duration) {
  MP_TaskData &main = gBZ.mainTaskData;
  void *result = nullptr;
  // The windows keep answering while the main thread waits, and the wait ends as soon as the end arrives.
  OSStatus err = PL_WaitOnQueueDispatching(main.termQueue, nullptr, nullptr, &result, duration);
  if (err != noErr) return err;
  const OSStatus taskStatus = OSStatus(BZ_FromWord(result));
  if (taskStatus != noErr && taskStatus != kMP_NormalTerminationStatus) gBZ.error = taskStatus;
  // The task has ended whatever its status: its queues would otherwise outlive it.
  MP_DeleteQueue(&main.inputQueue);
  MP_DeleteQueue(&main.outputQueue);
  main.ID = nullptr;
  return err;
}
