// The noise-reduction stage: set-up, distributor, workers, collector and close-down.
#include "methods/noise_reduction_stage.h"

#include "engine/runtime/analysis_tasks.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/method_settings.h"
#include "engine/runtime/progress_frames.h"
#include "engine/runtime/shell_senders.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "methods/filter_2d.h"
#include "methods/line_filters.h"
#include "methods/noise_analysis.h"
#include "methods/noise_tables.h"
#include "methods/spectral_windows.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr UInt32 kWaitTicks = 10;

// The stage's additional storage: three frames of stage->size bytes (task 1's tempBuffer), then
// the noise models (kBZ_RnModelBytes), then the windows (kBZ_RnWindowBytes), then the run record
// that RunOf addresses; RunOf must use the same offset.
size_t StorageBytes(const BZ_BuffInfo *stage) {
  return 3 * stage->size + kBZ_RnModelBytes + kBZ_RnWindowBytes + sizeof(BZ_RnStageRun);
}

// The run record sits at the very end of the additional storage, past the frames, models and
// windows. Task 1 constructs it there with placement new, and the workers reach it through their
// creator's data.
BZ_RnStageRun *RunOf(BZ_BuffInfo *stage) {
  return reinterpret_cast<BZ_RnStageRun *>(static_cast<UInt8 *>(stage->addStorage) + 3 * stage->size +
                                           kBZ_RnModelBytes + kBZ_RnWindowBytes);
}

// The receiving stage: the next one, past the compress stage when the run does not execute.
BZ_BuffInfo *ReceiverOf(BZ_ProjPtr project, BZ_BuffInfo *stage, BZ_ExecuteState exec) {
  // When the next stage is the compress stage and the project is not executing, the stage after it
  // receives the frames instead. In an analysis or preview the compressor is skipped this way.
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  BZ_BuffInfo *receiver = BZ_GetOutputBufferInfoForStage(table, stage, 0);
  if (receiver != nullptr && receiver->type == kBZ_ComprTaskType && exec != kBZ_ProjStateExecuting)
    receiver = BZ_GetOutputBufferInfoForStage(table, receiver, 0);
  return receiver;
}

// Only an analysis run can measure settings. The host's stage is masked with both
// automatic-settings bits, so other bits of the stage give 0 here.
UInt32 CalcAutoSett(BZ_ExecuteState exec) {
  if (exec != kBZ_ProjStateAnalyzingMovie) return 0;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  return host->getAutoSettStage(host->refCon) & kBZ_RnAutoSettMask;
}

// Statistics are gathered only in an analysis run whose automatic-settings stage is exactly 0. A
// nonzero stage outside the mask therefore gives neither statistics nor a measurement.
Boolean CalcStats(BZ_ExecuteState exec) {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  return exec == kBZ_ProjStateAnalyzingMovie && host->getAutoSettStage(host->refCon) == 0;
}

// end is a printf format that takes the count as a long, e.g. " (%ld frames)\n". Each sample is
// printed followed by a comma.
void PrintSamples(const char *title, const SInt32 *samples, SInt32 count, const char *end) {
  std::printf("%s", title);
  for (SInt32 i = 0; i < count; ++i) std::printf("%ld,", long(samples[i]));
  std::printf(end, long(count));
}

// Waits until the random tables the filter needs are built, polling every 10 ticks with the status shown;
// a stop of the stage ends the wait with *stopped set.
OSStatus WaitForRandomTables(const BZ_Rn_Sett *sett, BZ_BuffInfo *stage, Boolean *stopped) {
  // Index into noiseTablesReady: 2 when both directions are filtered, 1 for one direction, 0 for
  // none. Index 0 skips the wait entirely.
  const int needed = sett->horizontal && sett->vertical ? 2 : (sett->horizontal || sett->vertical ? 1 : 0);
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);
  OSStatus err = noErr;
  // The acquire load pairs with whichever thread publishes the tables, so the tables' contents are
  // visible once the flag reads true.
  if (needed != 0 && !dlgState->noiseTablesReady[needed].load(std::memory_order_acquire)) {
    BZ_SetMakingRandomNoiseTables(1);
    while (!dlgState->noiseTablesReady[needed].load(std::memory_order_acquire)) {
      MPEventFlags flags = 0;
      // kWaitTicks of 1/60 s, converted to milliseconds with integer division: 10 x 1000 / 60 =
      // 166 ms between polls of the flag.
      err = MPWaitForEvent(stage->event, &flags, Duration(kWaitTicks * 1000 / 60));
      // A timeout is the normal outcome of a poll and is cleared, so that a stop that arrives
      // later still returns noErr.
      if (err == kMPTimeoutErr) {
        err = noErr;
      } else if (err != noErr) {
        break;
      }
      // The stage's stop flag ends the wait. The caller then returns without building a model or
      // creating any task.
      if (flags & kBZ_StopTaskFlag) {
        *stopped = true;
        break;
      }
    }
  }
  // Reset on every path, including when no wait was needed, so the status never stays on.
  BZ_SetMakingRandomNoiseTables(0);
  return err;
}

}  // namespace

// Carves consecutive float arrays out of the storage that follows the three frames, in a fixed
// order: the models of 16H, 16V, 2D and 2Dadd, each Y, Cb, Cr, then windows 8, 16, 64 and 256. The
// models take 168 floats and the windows 344.
void BZ_RnLayOutModelsAndWindows(void *storage, BZ_RnParams *rnParams) {
  float *f = static_cast<float *>(storage);
  auto carve = [&f](float *&field, int n) {
    field = f;
    f += n;
  };
  static const int k16H[3] = {8, 4, 4}, k16V[3] = {8, 8, 8}, k2D[3] = {64, 16, 16}, k2Dadd[3] = {16, 8, 8};
  for (int c = 0; c < 3; ++c) carve(rnParams->nn16H[c], k16H[c]);
  for (int c = 0; c < 3; ++c) carve(rnParams->nn16V[c], k16V[c]);
  for (int c = 0; c < 3; ++c) carve(rnParams->nn2D[c], k2D[c]);
  for (int c = 0; c < 3; ++c) carve(rnParams->nn2Dadd[c], k2Dadd[c]);
  carve(rnParams->window8, 8);
  carve(rnParams->window16, 16);
  carve(rnParams->window64, 64);
  carve(rnParams->window256, 256);
}

// Allocates the record once; a call that finds it already allocated returns noErr and leaves it as
// it is. calloc zeroes the memory, then placement new value-initialises the record in it.
OSStatus BZ_RnInitDlgTaskData(BZ_RnDlgTaskData **rnDlgTaskData) {
  if (rnDlgTaskData == nullptr) return paramErr;
  if (*rnDlgTaskData != nullptr) return noErr;
  auto *d = static_cast<BZ_RnDlgTaskData *>(std::calloc(1, sizeof(BZ_RnDlgTaskData)));
  if (d == nullptr) return memFullErr;
  *rnDlgTaskData = new (d) BZ_RnDlgTaskData{};
  return noErr;
}

void BZ_RnClearEquivalentNoiseLevels(BZ_RnDlgTaskData *rn) {
  if (rn == nullptr) return;
  // Resets the equalisation levels of all three filter kinds for Y, Cb and Cr to 0.
  for (int c = 0; c < 3; ++c) rn->eqNoiseLevel16H[c] = rn->eqNoiseLevel16V[c] = rn->eqNoiseLevel2D[c] = 0.0f;
}

// ---- Task 1 ----------------------------------------------------------------------------------------------------

OSStatus BZ_SetupReduceNoiseTask1(BZ_DlgTaskData *dlgData, BZ_ProjPtr project, BZ_RunSnapshot *snapshot,
                                  BZ_BuffInfo *stage, BZ_RnParams *rnParams, MPQueueID *inInputQueue, MPQueueID *outFreeQueue,
                                  SInt32 **outSampleArray, SInt32 *numInFrames, SInt32 *lastInFrame,
                                  SInt32 *numOutSamples, Boolean *calcStats, Boolean *padding, Boolean *stopped) {
  // The receiving side of the stage's first task must exist, because its input queue is read
  // below.
  if (dlgData == nullptr || project == nullptr || snapshot == nullptr || stage == nullptr ||
      stage->taskData[0] == nullptr)
    return paramErr;
  const BZ_ExecuteState exec = project->state.exec;
  const BZ_InputSett &input = snapshot->settings.input;
  BZ_Rn_Sett *sett = &snapshot->settings.cleaning.noiseRed;
  const BZ_StatMovInfo *movie = &project->info.statMovInfo[0];

  // Settings that did not pass the dialog's validation would give a NaN model or a rectangle outside the
  // picture: refuse them before any frame. A temporal flag alone is treated as off.
  BZ_Rn_Sett checked = *sett;
  // Validation runs on a copy, so the project's settings keep their temporal flag and direction
  // choices as they were. Only the checks see the adjusted values.
  checked.temporal = false;
  if (!checked.horizontal && !checked.vertical) checked.horizontal = true;  // both off is a plain copy
  // With both directions off the filter is a plain copy, so the copy turns horizontal on to have a
  // model that validation can check.
  if (!BZ_NrValidateSett(project->info.statMovInfo, &checked, false)) {
    std::printf("KBZ: reduce noise task 1: settings out of range\n");
    return paramErr;
  }

  rnParams->interlaced = input.interlaced;
  rnParams->topFieldFirst = input.topFieldFirst;
  rnParams->inWidth = movie->width;
  rnParams->inHeight = movie->height;
  SInt64 frameBytes = 0;
  // Gives the padded buffer size in lines and pixels, plus the bytes of one frame.
  OSStatus err = BZ_GetBufferSize(movie->height, movie->width, input.interlaced, &rnParams->height,
                                  &rnParams->width, &frameBytes);
  if (err != noErr) return err;
  // The frame must fit in one of the stage's buffers. The padded picture must also be at least 24
  // x 24.
  if (size_t(frameBytes) > stage->size || rnParams->width < 24 || rnParams->height < 24) return paramErr;

  *padding = BZ_StagePadsOutput(project, kBZ_NoiseRedTaskType);
  // An automatic-settings run has no output buffers: its workers measure instead of filter, so the
  // receiver's free queue stays null.
  rnParams->calcAutoSett = CalcAutoSett(exec);
  *calcStats = CalcStats(exec);
  BZ_BuffInfo *receiver = ReceiverOf(project, stage, exec);
  if (receiver == nullptr || receiver->taskData[0] == nullptr) return paramErr;
  *inInputQueue = stage->taskData[0].load()->inputQueue;
  *outFreeQueue = rnParams->calcAutoSett != 0 ? nullptr : receiver->taskData[0].load()->inFreeQueue;

  rnParams->sett = sett;
  // The spectra and random tables are borrowed: rnParams only points into the dialog task data,
  // which stays allocated after this run.
  BZ_RnDlgTaskData *rn = dlgData->rnDlgTaskData;
  if (rn == nullptr) return paramErr;
  for (int c = 0; c < 3; ++c) {
    rnParams->noiseSpectr16H[c] = rn->noiseSpectr16H[c];
    rnParams->noiseSpectr16V[c] = rn->noiseSpectr16V[c];
    rnParams->noiseSpectr2D[c] = rn->noiseSpectr2D[c];
    rnParams->noiseSpectr2Dadd[c] = rn->noiseSpectr2Dadd[c];
  }
  rnParams->randomPowerTable8 = rn->randomPowerTable8;
  rnParams->randomPowerTable16 = rn->randomPowerTable16;
  rnParams->randomPowerTable64 = rn->randomPowerTable64;
  rnParams->randomPowerTable256 = rn->randomPowerTable256;
  rnParams->randomPowerTable64add = rn->randomPowerTable64add;
  rnParams->randomPowerTable256add = rn->randomPowerTable256add;

  // Allocated on the first run of the stage and kept with the stage record. Later runs reuse it at
  // the same size, since StorageBytes depends only on stage->size.
  if (stage->addStorage == nullptr) {
    stage->addStorage = std::calloc(1, StorageBytes(stage));
    if (stage->addStorage == nullptr) return memFullErr;
  }
  rnParams->tempBuffer = static_cast<UInt8 *>(stage->addStorage);
  // The models and windows start right after the three frames, so the frames at the start serve as
  // tempBuffer.
  BZ_RnLayOutModelsAndWindows(static_cast<UInt8 *>(stage->addStorage) + 3 * stage->size, rnParams);
  BZ_RnFillInWindows(rnParams);
  // M16 is initialised before M8. Both bases are owned by rnParams and released by BZ_RnFree.
  if ((err = BZ_RnInitM16(rnParams)) != noErr) return err;
  if ((err = BZ_RnInitM8(rnParams)) != noErr) return err;

  // Every run reads the tables its model is made of: wait for them (a project may start right after the
  // program did), also before a manual model.
  if ((err = WaitForRandomTables(sett, stage, stopped)) != noErr || *stopped) return err;
  // A manual run builds the noise model from the settings and tables. A measuring run instead
  // allocates its block entries and saves the spectra it may have to restore.
  if (rnParams->calcAutoSett == 0) BZ_RnCalcNoiseModel(rnParams);
  else if ((err = BZ_RnAllocMeasuring(rnParams, rn)) != noErr) return err;

  const BZ_CleaninSett *cleaning = &snapshot->settings.cleaning;
  // At least one entry, so both sample arrays are allocated even when the selection returns none.
  const SInt32 maxSamples = std::max<SInt32>(BZ_GetMaxSampleNumArraySize(cleaning, project->dynIO_Info.buffInfo), 1);
  SInt32 *inSamples = nullptr;
  if ((err = GL_NewPtrClear(sizeof(SInt32) * size_t(maxSamples), &inSamples)) != noErr) return err;
  if ((err = GL_NewPtrClear(sizeof(SInt32) * size_t(maxSamples), outSampleArray)) != noErr) {
    GL_DisposePtr(&inSamples);
    return err;
  }
  // Executing filters every frame of the movie, so input and output counts match and the last
  // input frame is the final one.
  if (exec == kBZ_ProjStateExecuting) {
    *numInFrames = BZ_GetNumFramesInMovie(project->info.statMovInfo);
    *numOutSamples = *numInFrames;
    *lastInFrame = *numInFrames - 1;
  } else {
    // Test samples are selected here only so that they can be printed; task 2 selects them again
    // for its own use.
    SInt32 testSamples[kBZ_NumTestFrames + 1] = {};
    SInt32 numTest = 0;
    err = BZ_SelectMovieSamplesForStage(cleaning, BZ_GetNumFramesInMovie(project->info.statMovInfo),
                                        kBZ_NoiseRedTaskType, inSamples, numInFrames, *outSampleArray, numOutSamples,
                                        testSamples, &numTest);
    *lastInFrame = *numInFrames > 0 ? inSamples[std::min(*numInFrames, maxSamples) - 1] : -1;
    // Only the trace depends on a successful selection; an error still frees inSamples below
    // before it is returned.
    if (err == noErr) {
      std::printf("\nmaxSampleNumArraySize = %ld\n", long(maxSamples));
      std::printf("Rn samples: \n");
      PrintSamples("In samples: ", inSamples, *numInFrames, " (%ld frames)\n");
      PrintSamples("Out samples: ", *outSampleArray, *numOutSamples, " (%ld frames)\n");
      PrintSamples("Test samples: ", testSamples, numTest, " (%ld frames)\n\n");
    }
  }
  GL_DisposePtr(&inSamples);
  if (err != noErr) return err;
  // The workers and filters read the stage's event through rnParams.
  rnParams->event = stage->event;
  return noErr;
}

OSStatus BZ_RnCreateTask2(BZ_RnStageRun *run, MP_TaskData *task1) {
  // task2 is embedded in the run record. It is destroyed and value-initialised in place so that
  // nothing from a previous run remains.
  MP_TaskData &task2 = run->task2;
  task2.~MP_TaskData();
  new (&task2) MP_TaskData{};
  task2.type = kBZ_NoiseRedTaskType;
  task2.termMessage1 = BZ_Word(kBZ_NoiseRedTaskType);
  task2.termMessage2 = run->project;
  // Task 2's termination message goes to task 1's input queue with the noise-reduction type as
  // sender. This is how task 1 and BZ_RnCloseTask2 learn that it ended.
  task2.termQueue = task1->inputQueue;
  task2.creator = task1;
  task2.queuesAllocated = kMP_InputQueueAlloc;
  task2.entryPoint = BZ_ReduceNoiseTask2;
  task2.data = run;
  OSStatus err = MP_CreateTask(&task2);
  // A failed creation is disposed of here, and the stage still counts only one task.
  if (err != noErr) {
    MP_DisposeTask(&task2);
    return err;
  }
  // Registered as the stage's second task, so the main task counts and closes it with the stage.
  run->stage->taskData[1] = &task2;
  run->stage->numTasks = 2;
  return noErr;
}

namespace {

// Hands the frame's work item to the next worker in turn; the copy in copies (one per input buffer) is what
// the worker and task 2 read.
OSStatus ToWorker(MP_TaskData *taskData, BZ_RnStageRun *run, BZ_RnProcParams *item, BZ_RnProcParams *copies,
                  const BZ_FrameBuffInfo *current) {
  // Workers are taken in turn. For example, with 4 workers, subTaskNum 3 hands this frame to
  // worker 3 and the next frame to worker 0. An out-of-range number restarts at 0.
  const SInt32 workers = std::clamp<SInt32>(taskData->numSubTasks, 1, kBZ_MaxNumSubTasks);
  if (item->subTaskNum < 0 || item->subTaskNum >= workers) item->subTaskNum = 0;
  // Each input buffer has its own slot. The item in the slot stays unchanged while the worker and
  // then task 2 use it, even though task 1 keeps moving its window.
  BZ_RnProcParams *slot = &copies[current->number];
  *slot = *item;
  MP_TaskData *worker = MP_GetSubTaskByNumber(taskData, item->subTaskNum);
  if (worker == nullptr) return kMP_TerminateTaskErr;
  item->subTaskNum = (item->subTaskNum + 1) % workers;
  return MPNotifyQueue(worker->inputQueue, BZ_Word(kBZ_NoiseRedTaskType), run->project, slot);
}

// An output sample of an automatic-settings run: shown in the progress view and handed to a worker, which
// measures it instead of filtering it (without an output buffer) and passes it to task 2 as a filtered frame
// would be. Task 2 takes the samples in their order.
OSStatus MeasureFrame(MP_TaskData *taskData, BZ_RnStageRun *run, BZ_RnProcParams *item, BZ_RnProcParams *copies,
                      BZ_FrameBuffInfo *current) {
  // The buffer number indexes copies, which has kBZ_MaxFrameBuffers entries.
  if (current->number < 0 || current->number >= kBZ_MaxFrameBuffers) return paramErr;
  item->outBuffer = nullptr;
  // Counted as an output frame although no output buffer is filled, so the progress totals match
  // those of a filtering run.
  run->project->dynIO_Info.outputInfo[0].numFrames += 1;
  MPEventFlags expected = 0;
  if (OSStatus err = BZ_ShowProgressFrame(run->project, current, run->stage->event, &expected); err != noErr)
    return err;
  return ToWorker(taskData, run, item, copies, current);
}

}  // namespace

OSStatus BZ_RnHandleInputBuffer(MP_TaskData *taskData, BZ_RnStageRun *run, SInt32 /*numInFrames*/,
                                MPQueueID outFreeQueue, BZ_RnProcParams *item, BZ_RnProcParams *copies,
                                UInt8 *buffer, const SInt32 *outSampleArray, SInt32 numOutSamples,
                                SInt32 *outArrayNum, Boolean *finished) {
  BZ_BuffInfo *stage = run->stage;
  // The arriving buffer becomes the newest frame of the three-frame window; the frame in the
  // middle is the one processed.
  BZ_FrameBuffInfo *arriving = BZ_GetFrameBuffInfo(stage, buffer);
  if (arriving == nullptr) return paramErr;
  const bool executing = run->exec == kBZ_ProjStateExecuting;
  // Read while this task still holds the buffer: once a worker has it, it may go back to the previous stage
  // and be filled with another frame.
  const bool lastArriving = arriving->frameNum == run->lastInFrame;
  // Worked example of a one-frame run with frame A. First pass: the window becomes null, null, A,
  // so nothing is processed, and inBuffer is not A, so the loop runs again. Second pass: the
  // window becomes null, A, A, and A is processed with itself as next frame; inBuffer is now A, so
  // the handler returns.
  for (;;) {
    item->prevBuffer = item->inBuffer;
    item->inBuffer = item->nextBuffer;
    item->nextBuffer = arriving;
    BZ_FrameBuffInfo *current = item->inBuffer;
    bool output = false, process = false;
    if (current != nullptr) {
      if (executing) {
        output = process = true;
        current->outArrayNum = -1;
      } else {
        // Outside execution only the selected output samples are handled, in the order of
        // outSampleArray. outArrayNum points at the next sample expected.
        output = *outArrayNum < numOutSamples && current->frameNum == outSampleArray[*outArrayNum];
        // A measuring run does not filter: its samples take the MeasureFrame branch below.
        process = output && run->calcAutoSett == 0;
        current->outArrayNum = output ? *outArrayNum : -1;
      }
    }
    if (process) {
      void *outWord = nullptr;
      // Waits for a free output buffer from the receiver. A stop ends the wait with *finished set.
      OSStatus err = BZ_WaitForBuffer(taskData, outFreeQueue, &outWord, nullptr, finished);
      if (err != noErr || *finished) return err;
      BZ_FrameBuffInfo *out = BZ_GetFrameBuffInfo(run->receiver, outWord);
      if (out == nullptr || current->number < 0 || current->number >= kBZ_MaxFrameBuffers) return paramErr;
      BZ_CopyFrameInfo(current, out);
      item->outBuffer = out;
      if ((err = ToWorker(taskData, run, item, copies, current)) != noErr) return err;
    }
    if (output && !process) {
      OSStatus err = MeasureFrame(taskData, run, item, copies, current);
      // A cancel shown by the progress view ends the run without an error.
      if (err == userCanceledErr) *finished = true;
      if (err != noErr) return *finished ? noErr : err;
    }
    // Advanced after the sample is handed on, so that the next comparison looks at the following
    // sample.
    if (output && !executing) ++*outArrayNum;
    // The last input frame is its own next frame, so that it does not wait for a frame that never comes (a
    // one-frame run included).
    if (!lastArriving || item->inBuffer == arriving) return noErr;
  }
}

OSStatus BZ_ReduceNoiseTask1(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  auto project = static_cast<BZ_ProjPtr>(task->termMessage2);
  if (project == nullptr) return paramErr;
  BZ_BuffInfo *stage = BZ_StageOfTask(project->dynIO_Info.buffInfo, task);
  if (stage == nullptr) return paramErr;

  // Lives on task 1's stack. The workers reach it through item.rnParams, so it must outlive them;
  // they are closed before BZ_RnFree below.
  BZ_RnParams rnParams{};
  BZ_RnProcParams item{};
  static_assert(kBZ_MaxFrameBuffers == 104, "one work item per frame buffer of the stage");
  // One work item per frame buffer, indexed by the input buffer's number.
  auto *copies = static_cast<BZ_RnProcParams *>(std::calloc(kBZ_MaxFrameBuffers, sizeof(BZ_RnProcParams)));
  std::printf("KBZ: setting up reduce noise task 1\n");
  MPQueueID inInputQueue = nullptr, outFreeQueue = nullptr;
  SInt32 *outSamples = nullptr;
  SInt32 numInFrames = 0, lastInFrame = -1, numOutSamples = 0;
  Boolean calcStats = false, padding = false, finished = false, stopped = false;
  OSStatus result = copies != nullptr ? noErr : memFullErr;
  if (result == noErr)
    result = BZ_SetupReduceNoiseTask1(&gBZ.dlgTaskData, project, BZ_RunOfTask(task), stage, &rnParams,
                                      &inInputQueue, &outFreeQueue, &outSamples, &numInFrames, &lastInFrame,
                                      &numOutSamples, &calcStats, &padding, &stopped);
  BZ_RnStageRun *run = nullptr;
  bool task2Started = false;
  if (result == noErr && !stopped) {
    // The run record lives in the additional storage. Setting task->data lets each worker find it
    // through its creator.
    run = new (RunOf(stage)) BZ_RnStageRun{};
    run->project = project;
    run->snapshot = BZ_RunOfTask(task);
    run->stage = stage;
    run->receiver = ReceiverOf(project, stage, project->state.exec);
    run->exec = project->state.exec;
    run->calcAutoSett = rnParams.calcAutoSett;
    run->calcStats = calcStats;
    run->numInFrames = numInFrames;
    run->lastInFrame = lastInFrame;
    run->copies = copies;
    task->data = run;
    // Task 2 is created before the workers, so its input queue exists when the first worker posts
    // a finished item to it.
    result = BZ_RnCreateTask2(run, task);
    task2Started = result == noErr;
    if (result == noErr) {
      task->numSubTasks = BZ_GetNumSubTasks();
      result = BZ_CreateSubTasks(task, BZ_ReduceNoiseTaskProper, nullptr);
    }
  }

  item.rnParams = &rnParams;
  item.calcStats = calcStats;
  item.padding = padding;
  if (rnParams.calcAutoSett != 0)
    std::printf("ReduceNoiseTask1: analyzing, calcAutoSett = %lu\n", static_cast<unsigned long>(rnParams.calcAutoSett));
  SInt32 outArrayNum = 0;
  Boolean task2Ended = false;
  while (result == noErr && !stopped && !finished) {
    void *word = nullptr;
    BZ_TaskType sender = kBZ_NoTaskType;
    result = BZ_WaitForBuffer(task, inInputQueue, &word, &sender, &finished);
    if (result != noErr || finished) break;
    // In a measuring run, this end of stream is the one BZ_RnEvaluateResult sends after the result
    // is written: the run is complete.
    if (sender == kBZ_NoiseRedTaskType && BZ_FromWord(word) == kBZ_EndOfStreamMessage &&
        rnParams.calcAutoSett != 0) {  // task 2 has the measurement's result
      finished = true;
      break;
    }
    // Any other message from the noise-reduction type is task 2's termination status. Task 2 will
    // not be waited for again while closing.
    if (sender == kBZ_NoiseRedTaskType) {  // task 2 ended on its own
      task2Ended = true;
      result = OSStatus(BZ_FromWord(word));
      break;
    }
    // A worker that ended early is taken out of the set of workers that must be closed. Its error
    // becomes the result, or kMP_TerminateTaskErr when it reported noErr.
    if (sender == kBZ_ProcSubTaskType) {  // a worker ended early: it no longer counts for closing
      MP_InvalidateAnySubTask(task);
      result = BZ_FromWord(word) != noErr ? OSStatus(BZ_FromWord(word)) : kMP_TerminateTaskErr;
      break;
    }
    // An end-of-stream word carries no buffer and is skipped; the loop keeps waiting.
    if (BZ_FromWord(word) == kBZ_EndOfStreamMessage) continue;
    result = BZ_RnHandleInputBuffer(task, run, numInFrames, outFreeQueue, &item, copies, static_cast<UInt8 *>(word),
                                    outSamples, numOutSamples, &outArrayNum, &finished);
  }

  if (run != nullptr) {
    // The workers are closed first, so that none can post to task 2's queue after task 2 has been
    // told to end.
    OSStatus err = BZ_CloseProcSubTasks(task, project);
    if (err != noErr)
      std::printf("KBZ reduce noise task 1: error %ld deleting subtasks\n", long(err));
    else
      std::printf("KBZ reduce noise task 1: deleted subtasks\n");
    if (result == noErr) result = err;
    if (task2Started) {
      // Sends task 2 its end of stream and waits for it to terminate, unless its termination has
      // already been seen.
      err = BZ_RnCloseTask2(task, run, &task2Ended);
      if (err != noErr)
        std::printf("KBZ reduce noise task 1: error %ld deleting task 2\n", long(err));
      else
        std::printf("KBZ reduce noise task 1: deleted task 2\n");
      if (result == noErr) result = err;
    }
  }
  // An automatic-settings run ends here: the main task learns it from 5033.
  if (run != nullptr && rnParams.calcAutoSett != 0 && task->termQueue != nullptr) {
    // Tells the main task that the measuring stage has ended, with the same end-of-stream word
    // task 2 sends.
    const OSStatus err = MPNotifyQueue(task->termQueue, BZ_Word(kBZ_NoiseRedTaskType), project,
                                       BZ_Word(kBZ_EndOfStreamMessage));
    if (result == noErr) result = err;
  }
  // Frees the measuring arrays and bases only after every worker and task 2 are gone, since they
  // read rnParams.
  BZ_RnFree(&rnParams);
  task->exiting = true;
  GL_DisposePtr(&outSamples);
  std::free(copies);
  // The run record stays in the additional storage, so its pointer to the freed items is cleared.
  if (run != nullptr) run->copies = nullptr;
  std::printf("KBZ: exiting reduce noise task 1, error = %ld\n", long(result));
  return result;
}

// ---- Workers -----------------------------------------------------------------------------------------------------

namespace {

// A worker's own block entries, so that workers measure sample frames side by side.
struct MeasuringScratch {
  // Resized once on the first measured frame and reused for later frames. Each worker has its own
  // entries, so workers measuring different samples never share them.
  std::vector<BZ_IndexedNoiseLevel> entries[3];
};

// Measures a sample frame as task 1 would, with the worker's block entries in a copy of the run's parameters:
// every other array it writes (the sample's spectrum rows and levels) is the sample's own.
OSStatus MeasureOnWorker(BZ_RnStageRun *run, const BZ_RnProcParams *item, MeasuringScratch *scratch) {
  if (item->rnParams == nullptr || item->inBuffer == nullptr) return paramErr;
  // A copy of the run's parameters with only the block entries replaced; every other pointer is
  // still shared with the other workers.
  BZ_RnParams mine = *item->rnParams;
  for (int c = 0; c < 3; ++c) {
    scratch->entries[c].resize(kBZ_RnMaxMeasuredBlocks);
    mine.indNoiseLevels[c] = scratch->entries[c].data();
  }
  BZ_DlgTaskInput input{};
  BZ_RnFillDlgTaskInput(run->stage, item, &input);
  return BZ_RnFindFrameBestSett(&mine, &input);
}

}  // namespace

OSStatus BZ_ReduceNoiseTaskProper(void *parameter) {
  auto *worker = static_cast<MP_TaskData *>(parameter);
  // The run record comes from task 1's data, which task 1 sets before creating the workers.
  auto *run = static_cast<BZ_RnStageRun *>(worker->creator->data);
  MeasuringScratch scratch;
  OSStatus result = noErr;
  for (;;) {
    void *word = nullptr;
    OSStatus err = MPWaitOnQueue(worker->inputQueue, nullptr, nullptr, &word, kDurationForever);
    if (err != noErr) return err;
    // A null word is the close request; the worker returns the status of its last post to task 2.
    if (word == nullptr) return result;
    auto *item = static_cast<BZ_RnProcParams *>(word);
    const BZ_RnParams *p = item->rnParams;
    if (run->calcAutoSett != 0) {
      err = MeasureOnWorker(run, item, &scratch);
    } else {
      // The previous and next frames may be missing at the window's ends, so their pointers become
      // null rather than being dereferenced.
      auto ptr = [](const BZ_FrameBuffInfo *info) { return info != nullptr ? info->ptr : nullptr; };
      err = BZ_ReduceNoise(nullptr, p, 0, 0, run->exec, ptr(item->prevBuffer), ptr(item->inBuffer),
                           ptr(item->nextBuffer), item->outBuffer->ptr);
    }
    // Padding applies only to filtered frames; a measured sample has no output buffer.
    if (err == noErr && item->padding && item->outBuffer != nullptr) {
      BZ_PadParams pad{};
      BZ_RnParamsToPadParams(p, &pad);
      err = BZ_PadFrame(&pad, item->outBuffer->ptr);
    }
    if (err != noErr) return err;
    // Every handled item goes to task 2, measured or filtered, because task 2 does the ordering
    // and passes frames on.
    result = MPNotifyQueue(run->task2.inputQueue, BZ_Word(kBZ_ProcSubTaskType), run->project, item);
    if (result != noErr) return result;
  }
}

OSStatus BZ_ReduceNoise(BZ_ProjPtr, const BZ_RnParams *rnParams, SInt32, SInt32, BZ_ExecuteState, const UInt8 *,
                        const UInt8 *inBuffer, const UInt8 *, UInt8 *outBuffer) {
  // The previous and next frames are accepted but not read: only the frame itself is filtered.
  if (rnParams == nullptr || inBuffer == nullptr || outBuffer == nullptr) return paramErr;
  // Temporal filtering is treated as off: the settings' validation turns it off before a project starts.
  BZ_RnFilterSpatialUni(rnParams, inBuffer, outBuffer);
  return noErr;
}

namespace {

// The filter the settings choose, through the given frame passes.
void FilterSpatialWith(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer,
                       void (*horizontal)(const BZ_RnParams *, const UInt8 *, UInt8 *),
                       void (*vertical)(const BZ_RnParams *, const UInt8 *, UInt8 *),
                       void (*both)(const BZ_RnParams *, const UInt8 *, UInt8 *)) {
  const BZ_Rn_Sett *sett = rnParams->sett;
  // Both directions select the two-dimensional filter; neither direction copies the frame. The
  // copy is width x height x 2 bytes, two bytes per pixel.
  if (sett->horizontal && sett->vertical)
    both(rnParams, inBuffer, outBuffer);
  else if (sett->horizontal)
    horizontal(rnParams, inBuffer, outBuffer);
  else if (sett->vertical)
    vertical(rnParams, inBuffer, outBuffer);
  else
    std::memcpy(outBuffer, inBuffer, size_t(rnParams->width) * size_t(rnParams->height) * 2);
}

}  // namespace

void BZ_RnFilterSpatial(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  FilterSpatialWith(rnParams, inBuffer, outBuffer, BZ_RnHorizFilter, BZ_RnVertFilter, BZ_Rn2DFilter);
}

void BZ_RnFilterSpatialAcc(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  FilterSpatialWith(rnParams, inBuffer, outBuffer, BZ_RnHorizFilterAcc, BZ_RnVertFilterAcc, BZ_Rn2DFilterAcc);
}

void BZ_RnFilterSpatialAvx2(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  FilterSpatialWith(rnParams, inBuffer, outBuffer, BZ_RnHorizFilterAcc, BZ_RnVertFilterAcc, BZ_Rn2DFilterAvx2);
}

void BZ_RnFilterSpatialUni(const BZ_RnParams *rnParams, const UInt8 *inBuffer, UInt8 *outBuffer) {
  // Only the two-dimensional filter has an AVX2 tier.
  const BZ_Rn_Sett *sett = rnParams->sett;
  // The two-dimensional filter may ask for AVX2; a one-direction filter asks for SSE at most.
  // Without SSE3 the scalar tier is asked for, and PL_DispatchTier's answer selects the variant.
  const PL_ProcessorTier best = sett->horizontal && sett->vertical ? kPL_AVX2Tier : kPL_SSETier;
  switch (PL_DispatchTier(gBZ.procInfo.hasSSE3 ? best : kPL_ScalarTier)) {
    case kPL_AVX2Tier: BZ_RnFilterSpatialAvx2(rnParams, inBuffer, outBuffer); break;
    case kPL_SSETier: BZ_RnFilterSpatialAcc(rnParams, inBuffer, outBuffer); break;
    case kPL_ScalarTier: BZ_RnFilterSpatial(rnParams, inBuffer, outBuffer); break;
  }
}

// ---- Task 2 -----------------------------------------------------------------------------------------------------

namespace {

// Task 2's state for a run.
struct Collector {
  BZ_RnStageRun *run;
  BZ_DlgTaskData *dlgData;
  MPQueueID inFreeQueue;
  MPQueueID outInputQueue;
  // Whether input buffers that are still needed as test frames may go back to the previous stage
  // anyway.
  Boolean freeInputBuffer;
  SInt32 *outSamples;
  SInt32 numOutSamples;
  // The test frames in ascending order; curTestNum is the index of the next one not yet reached.
  SInt32 testSamples[kBZ_NumTestFrames + 1];
  SInt32 numTestFrames;
  SInt32 curTestNum;
  BZ_RnProcParams *byOut[kBZ_MaxFrameBuffers];  // the item of each output buffer in the pool, by its number
  BZ_RnProcParams *measured[kBZ_MaxFrameBuffers];  // measured samples waiting for their turn, by sample number
  SInt32 nextMeasured;                             // the sample whose turn it is
  MPEventFlags expectedEvents;
};

OSStatus AnalyzeFrame(Collector &c, BZ_RnProcParams *item) {
  BZ_RnStageRun *run = c.run;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);
  // Clamped so that the stage number always indexes the dialog state's per-stage flags.
  const SInt32 stageNum = std::clamp<SInt32>(run->stage->number, 0, kBZ_MaxNumStages - 1);
  BZ_FrameBuffInfo *in = item->inBuffer;
  // The first output sample raises the dialog's busy flags: the measurement flag for a measuring
  // run, or the noise-level and frame-difference flags for a statistics run.
  if (in->outArrayNum == 0) {
    if (run->calcAutoSett != 0) {
      dlgState->calcRedNoiseBestSett = true;
    } else if (run->calcStats) {
      dlgState->findingNoiseLevel[stageNum] = true;
      dlgState->findingFrameDiff[stageNum] = true;
    }
  }
  if (!run->calcStats) return noErr;
  BZ_DlgTaskInput input{};
  BZ_RnFillDlgTaskInput(run->stage, item, &input);
  // Test frames are matched in order, so a frame counts only when it is the next test sample. Its
  // statistics slot is curTestNum.
  if (c.curTestNum < c.numTestFrames && in->frameNum == c.testSamples[c.curTestNum]) {
    input.testNum = c.curTestNum;
    in->statsNum = c.curTestNum;
    return BZ_GeneralFrameAnalysis(run->stage, c.dlgData, 1, &input, &c.expectedEvents);
  }
  in->statsNum = -1;
  return noErr;
}

// Hands the output on and returns the input buffers no longer needed (see the release rules in the header of
// the collector's steps).
OSStatus NotifyRnFrame(Collector &c, BZ_RnProcParams *item) {
  BZ_RnStageRun *run = c.run;
  // n is the frame number, a its index among the output samples (-1 when executing), N the number
  // of output samples; t indexes the test samples and T is their count.
  const SInt32 n = item->inBuffer->frameNum, a = item->inBuffer->outArrayNum, N = c.numOutSamples;
  const SInt32 T = c.numTestFrames, t = c.curTestNum;
  bool prevTest = false, curTest = false, nextTest = false, curNeeded = false, nextNeeded = false;
  if (run->exec != kBZ_ProjStateExecuting) {
    const SInt32 *out = c.outSamples, *test = c.testSamples;
    prevTest = t > 0 && n - 1 == test[t - 1];
    // A drop in the output sample numbers marks a break in the sequence, so the previous frame is
    // not treated as a test frame.
    if (a > 0 && a < N && out[a] < out[a - 1]) {
      std::printf("BZ_NotifyRnFrame: breakpoint in out sample array\n");
      prevTest = false;
    }
    curTest = t < T && test[t] == n;
    if (curTest)
      nextTest = t < T - 1 && n + 1 == test[t + 1];
    else
      nextTest = t < T && n + 1 == test[t];
    // Worked examples with a = 0 and n = 10. With out = {10, 11}, frame 10 is the previous frame
    // of sample 11, and 11 is that sample itself, so both are kept. With out = {10, 12}, the
    // current frame is released but 11 is kept as the previous frame of 12. With out = {10, 20},
    // both are released.
    if (a >= 0 && a < N - 1) {
      curNeeded = out[a + 1] - 1 == n;
      nextNeeded = n + 1 >= out[a + 1] - 1 && !(out[a + 1] < out[a]);
    }
  }
  // A buffer goes back when no later sample needs it, and either it is not a test frame or test
  // frames need not be kept.
  auto released = [&](bool needed, bool test) { return !needed && (!test || c.freeInputBuffer); };
  bool releasePrev, releaseCur, releaseNext;
  // When executing, each frame is used in three windows in turn, so only the previous frame is
  // finished with and may be returned.
  if (run->exec == kBZ_ProjStateExecuting) {
    releasePrev = c.freeInputBuffer;
    releaseCur = releaseNext = false;
  } else {
    releasePrev = released(false, prevTest);
    releaseCur = released(curNeeded, curTest);
    releaseNext = released(nextNeeded, nextTest);
  }
  auto ptr = [](BZ_FrameBuffInfo *info) -> void * { return info != nullptr ? info->ptr : nullptr; };
  void *prev = releasePrev ? ptr(item->prevBuffer) : nullptr;
  // The window repeats a buffer at the ends of a run (the last frame is its own next frame): return each
  // buffer once.
  void *cur = releaseCur ? ptr(item->inBuffer) : nullptr;
  // A buffer repeated in the window is returned once. The previous frame is dropped when it is the
  // same buffer as the current one.
  void *next = releaseNext && item->nextBuffer != item->inBuffer ? ptr(item->nextBuffer) : nullptr;
  if (prev == cur) prev = nullptr;
  const MPQueueID free = c.inFreeQueue;
  // The output buffer goes to the receiver together with the previous input frame, if it is
  // released, in one notification. A measuring run has no receiver queue and no output.
  OSStatus err = BZ_NotifyFrame(run->project, kBZ_NoiseRedTaskType, prev != nullptr ? free : nullptr,
                                c.outInputQueue, prev, ptr(item->outBuffer));
  // The next and current frames go back separately, only to the stage's own free queue.
  if (err == noErr && next != nullptr) err = BZ_NotifyFrame(run->project, kBZ_NoiseRedTaskType, free, nullptr, next, nullptr);
  if (err == noErr && cur != nullptr) err = BZ_NotifyFrame(run->project, kBZ_NoiseRedTaskType, free, nullptr, cur, nullptr);
  return err;
}

OSStatus HandleFrameInOrder(Collector &c, BZ_RnProcParams *item) {
  BZ_RnStageRun *run = c.run;
  if (run->exec != kBZ_ProjStateExecuting) {
    OSStatus err = AnalyzeFrame(c, item);
    if (err != noErr) return err;
    // The last output sample completes the run: the measured result or the statistics are
    // evaluated before its buffers are passed on.
    if (item->inBuffer->outArrayNum == c.numOutSamples - 1) {
      const BZ_EngineHost *host = BZ_GetEngineHost();
      if ((err = BZ_RnEvaluateResult(run, item->rnParams, host->getDialogStatePtr(host->refCon), run->calcStats,
                                     c.numTestFrames)) != noErr)
        return err;
    }
  }
  const SInt32 frameNum = item->inBuffer->frameNum;
  OSStatus err = NotifyRnFrame(c, item);
  // The test index advances only after NotifyRnFrame, which reads it to know whether this frame is
  // a test frame.
  if (run->exec != kBZ_ProjStateExecuting && c.curTestNum < c.numTestFrames &&
      frameNum == c.testSamples[c.curTestNum])
    ++c.curTestNum;
  return err;
}

OSStatus HandleOutBuffer(Collector &c, BZ_RnProcParams *item) {
  BZ_RnStageRun *run = c.run;
  // A measured sample has no output buffer; the workers finish them in any order, taken here in theirs.
  if (run->calcAutoSett != 0) {
    const SInt32 a = item->inBuffer != nullptr ? item->inBuffer->outArrayNum : -1;
    // At most kBZ_MaxFrameBuffers samples may wait ahead of the next one due, and each slot takes
    // only one sample. For example, with nextMeasured 3, sample 5 waits in its slot; when sample 3
    // arrives, 3 is handled and handling stops at the empty slot 4.
    if (a < c.nextMeasured || a >= c.nextMeasured + kBZ_MaxFrameBuffers || c.measured[a % kBZ_MaxFrameBuffers])
      return paramErr;
    c.measured[a % kBZ_MaxFrameBuffers] = item;
    OSStatus err = noErr;
    for (BZ_RnProcParams *next; err == noErr && (next = c.measured[c.nextMeasured % kBZ_MaxFrameBuffers]);) {
      c.measured[c.nextMeasured++ % kBZ_MaxFrameBuffers] = nullptr;
      err = HandleFrameInOrder(c, next);
    }
    return err;
  }
  BZ_FrameBuffInfo *out = item->outBuffer;
  if (out == nullptr || out->number < 0 || out->number >= kBZ_MaxFrameBuffers || item->inBuffer == nullptr)
    return paramErr;
  // Output order follows the frame number when executing and the output sample index otherwise.
  const SInt32 key = run->exec == kBZ_ProjStateExecuting ? item->inBuffer->frameNum : item->inBuffer->outArrayNum;
  // Its turn has passed when the stage's output counter is already beyond this frame's position.
  if (run->stage->mpInfo.outFrameNum > key) {
    // Its turn has passed: the output buffer goes back to the receiver.
    return BZ_NotifyFrame(run->project, kBZ_NoiseRedTaskType, run->receiver->taskData[0].load()->inFreeQueue,
                          nullptr, out->ptr, nullptr);
  }
  // The item is remembered under its output buffer's number so that it can be found again when the
  // pool hands that buffer back in order.
  c.byOut[out->number] = item;
  OSStatus err = MPNotifyQueue(run->stage->mpInfo.outputPool, BZ_Word(kBZ_NoiseRedTaskType), nullptr, out->ptr);
  while (err == noErr) {
    UInt8 *frame = nullptr;
    // The pool hands back frames in output order. Every frame it releases is handled before the
    // loop asks again; a null frame means the next one in order is not ready.
    err = BZ_GetFrameFromOutputPool(run->exec, run->receiver, kBZ_NoiseRedTaskType, &run->stage->mpInfo, &frame);
    if (err != noErr || frame == nullptr) break;
    BZ_FrameBuffInfo *done = BZ_GetFrameBuffInfo(run->receiver, frame);
    if (done == nullptr || c.byOut[done->number] == nullptr) return paramErr;
    BZ_RnProcParams *doneItem = c.byOut[done->number];
    c.byOut[done->number] = nullptr;
    err = HandleFrameInOrder(c, doneItem);
  }
  return err;
}

}  // namespace

OSStatus BZ_ReduceNoiseTask2(void *parameter) {
  auto *task2 = static_cast<MP_TaskData *>(parameter);
  auto *run = static_cast<BZ_RnStageRun *>(task2->data);
  std::printf("KBZ: setting up reduce noise task 2\n");
  // calloc zeroes the collector: no waiting items, nextMeasured 0 and curTestNum 0.
  auto *c = static_cast<Collector *>(std::calloc(1, sizeof(Collector)));
  if (c == nullptr) return memFullErr;
  c->run = run;
  c->dlgData = &gBZ.dlgTaskData;
  c->inFreeQueue = run->stage->taskData[0].load()->inFreeQueue;
  // A measuring run passes no frames on, so it has no output queue.
  c->outInputQueue = run->calcAutoSett != 0 ? nullptr : run->receiver->taskData[0].load()->inputQueue;
  c->freeInputBuffer = !BZ_NeedInBufferForNoiseCalc(run->project->dynIO_Info.buffInfo, run->stage, run->exec,
                                                    run->snapshot->settings.output.makeNoiseMovie, run->calcStats);
  // A preview's frames are not given back by a later stage (the next run refills the pools); a statistics
  // run's test frames are, by the write stage once measured.
  if (run->exec == kBZ_ProjStatePreviewing) c->freeInputBuffer = true;
  OSStatus result = noErr;
  // Repeats task 1's selection with the same arguments, so task 2 sees the same output and test
  // samples.
  if (run->exec != kBZ_ProjStateExecuting) {
    const BZ_CleaninSett *cleaning = &run->snapshot->settings.cleaning;
    const SInt32 maxSamples =
        std::max<SInt32>(BZ_GetMaxSampleNumArraySize(cleaning, run->project->dynIO_Info.buffInfo), 1);
    SInt32 *inSamples = nullptr;
    SInt32 numIn = 0;
    result = GL_NewPtrClear(sizeof(SInt32) * size_t(maxSamples), &inSamples);
    if (result == noErr) result = GL_NewPtrClear(sizeof(SInt32) * size_t(maxSamples), &c->outSamples);
    if (result == noErr)
      result = BZ_SelectMovieSamplesForStage(cleaning, BZ_GetNumFramesInMovie(run->project->info.statMovInfo),
                                             kBZ_NoiseRedTaskType, inSamples, &numIn, c->outSamples,
                                             &c->numOutSamples, c->testSamples, &c->numTestFrames);
    GL_DisposePtr(&inSamples);
  }
  Boolean finished = false;
  while (result == noErr && !finished) {
    void *word = nullptr;
    result = BZ_WaitForBuffer(task2, task2->inputQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    // Task 1's end of stream ends the loop. Items still waiting for their turn are dropped with
    // the collector.
    if (BZ_FromWord(word) == kBZ_EndOfStreamMessage) break;
    result = HandleOutBuffer(*c, static_cast<BZ_RnProcParams *>(word));
  }
  task2->exiting = true;
  GL_DisposePtr(&c->outSamples);
  std::free(c);
  // A cancel is an ordinary end of task 2, not an error.
  if (result == userCanceledErr) result = noErr;
  std::printf("KBZ: exiting reduce noise task 2, error = %ld\n", long(result));
  return result;
}

OSStatus BZ_RnEvaluateResult(BZ_RnStageRun *run, const BZ_RnParams *rnParams, BZ_ProjDlgState *dlgState,
                             Boolean calcStats, SInt32 numTestFrames) {
  // Writes the measured result, clears the dialog's busy flag, then ends task 1's loop with an end
  // of stream. The result's own error takes precedence over the post's.
  if (run->calcAutoSett != 0) {
    OSStatus err = BZ_RnBestSettingsCalcResult(run->snapshot, rnParams);
    dlgState->calcRedNoiseBestSett = false;
    const OSStatus ended = MPNotifyQueue(run->stage->taskData[0].load()->inputQueue, BZ_Word(kBZ_NoiseRedTaskType),
                                         run->project, BZ_Word(kBZ_EndOfStreamMessage));
    return err != noErr ? err : ended;
  }
  if (!calcStats) return noErr;
  // Closes the statistics of the test frames and clears the stage's busy flags even when the
  // analysis fails.
  OSStatus err = BZ_FinishGeneralFrameAnalysis(run->stage, 1, numTestFrames);
  const SInt32 stageNum = std::clamp<SInt32>(run->stage->number, 0, kBZ_MaxNumStages - 1);
  dlgState->findingNoiseLevel[stageNum] = false;
  dlgState->findingFrameDiff[stageNum] = false;
  return err;
}

void BZ_RnFillDlgTaskInput(const BZ_BuffInfo *inBuffInfo, const BZ_RnProcParams *rnProcParams,
                           BZ_DlgTaskInput *dlgTaskInput) {
  const BZ_FrameBuffInfo *in = rnProcParams->inBuffer;
  dlgTaskInput->inBuffer = in->ptr;
  dlgTaskInput->frameNum = in->frameNum;
  dlgTaskInput->arrayNum = in->inArrayNum;
  // realArrayNum is the output sample index: the measurement's sample row, 0 .. 9.
  dlgTaskInput->realArrayNum = in->outArrayNum;
  dlgTaskInput->stageNum = inBuffInfo->number;
  dlgTaskInput->fileNum = inBuffInfo->fileNum;
  dlgTaskInput->outBuffer = rnProcParams->outBuffer != nullptr ? rnProcParams->outBuffer->ptr : nullptr;
}

// ---- End of a run ----------------------------------------------------------------------------------------------

OSStatus BZ_RnCloseTask2(MP_TaskData *taskData, BZ_RnStageRun *run, Boolean *task2Ended) {
  // This end of stream ends task 2's wait loop.
  OSStatus err = MPNotifyQueue(run->task2.inputQueue, BZ_Word(kBZ_NoiseRedTaskType), nullptr,
                               BZ_Word(kBZ_EndOfStreamMessage));
  if (err != noErr) return err;
  // A filtering run also tells the receiver that no more frames will come.
  if (run->calcAutoSett == 0) {
    err = MPNotifyQueue(run->receiver->taskData[0].load()->inputQueue, BZ_Word(kBZ_NoiseRedTaskType), nullptr,
                        BZ_Word(kBZ_EndOfStreamMessage));
    if (err != noErr) return err;
  }
  OSStatus result = noErr;
  // Waits on task 1's queue for task 2's termination status; other messages are discarded.
  while (!*task2Ended) {
    void *sender = nullptr, *code = nullptr;
    if ((err = MPWaitOnQueue(taskData->inputQueue, &sender, nullptr, &code, kDurationForever)) != noErr) return err;
    // A measurement's end of stream that comes after a stop is not task 2's end: taken for it, task 1 would
    // end with 5033, which the main task reads as a stage still running, and the run would never end.
    if (BZ_FromWord(sender) == kBZ_NoiseRedTaskType && BZ_FromWord(code) == kBZ_EndOfStreamMessage) continue;
    if (BZ_FromWord(sender) == kBZ_NoiseRedTaskType) {
      *task2Ended = true;
      result = OSStatus(BZ_FromWord(code));
    }
  }
  // Task 2 has ended: the main task must not count it as running.
  run->task2.ID = nullptr;
  // Disposed only after task 2 has reported its end, so the record is not torn down under a
  // running task.
  MP_DisposeTask(&run->task2);
  return result;
}

void BZ_RnFree(BZ_RnParams *rnParams) {
  // The pointers are set to null after each free, so a later call frees nothing of these twice.
  for (auto &levels : rnParams->indNoiseLevels) {
    std::free(levels);
    levels = nullptr;
  }
  std::free(rnParams->savedSpectra);
  rnParams->savedSpectra = nullptr;
  BZ_RnDisposeBases(rnParams);
}
