// The test stages (see test_stages.h), the identity cleaning stage built on the shared method-stage pieces.
#include "support/test_stages.h"

#include "engine/engine_wiring.h"
#include "engine/main_task.h"
#include "engine/runtime/stage_access.h"
#include "tasks/task_runtime.h"
#include "methods/method_stage.h"
#include "platform/core/multiprocessing.h"
#include "support/stage_entry_overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace bz_test {
namespace {

// These stages find their project in the task's second termination word; every helper below reads
// it from there.
BZ_ProjPtr ProjectOf(MP_TaskData *task) { return static_cast<BZ_ProjPtr>(task->termMessage2); }

BZ_BuffInfo *StageOf(MP_TaskData *task) { return BZ_StageOfTask(ProjectOf(task)->dynIO_Info.buffInfo, task); }

// Counted and recorded under the configuration's mutex, because stage tasks start on their own
// threads while a test may read these records.
void Started(MP_TaskData *task) {
  std::lock_guard<std::mutex> lock(TestStages().mutex);
  ++TestStages().stagesStarted;
  TestStages().stageQueues.push_back(task->inputQueue);
  TestStages().stageQueues.push_back(task->inFreeQueue);
}

// frames counts what the stage has already handled, so with failAfterFrames 3 frames 0 to 2 go
// through and the stage fails at frame 3; with 0 it fails before its first frame.
bool ShouldFail(BZ_TaskType type, SInt32 frames) {
  TestStageConfig &c = TestStages();
  return c.failingStage == type && frames >= c.failAfterFrames;
}

// A stage that was stopped ends with the configured stop error, if any.
OSStatus StopResult(BZ_TaskType type, Boolean finished, OSStatus result) {
  // Only a clean end of a stopped stage is replaced: an earlier error is kept, and a stage that
  // ended without being stopped keeps noErr.
  TestStageConfig &c = TestStages();
  if (result == noErr && finished && c.stopFailingStage == type) return c.stopError;
  return result;
}

// Where a stage's frames go: the receiver's own queues, or the averaging stage's second pool for the stages
// of file 1.
struct Receiver {
  BZ_BuffInfo *stage = nullptr;
  MPQueueID freeQueue = nullptr;
  MPQueueID inputQueue = nullptr;
  bool second = false;

  // With no receiver, or one whose first task is not there yet, both queues stay null and ok() is
  // false, which the stages turn into paramErr.
  Receiver(BZ_BuffInfo *from, BZ_BuffInfo *to) : stage(to) {
    if (to == nullptr || to->taskData[0] == nullptr) return;
    // The averaging stage keeps a separate pool for the stages of file 1; its buffers are then
    // looked up with BZ_GetFrameBuffInfo2 in Info.
    second = to->type == kBZ_AverageTaskType && from != nullptr && from->fileNum == 1;
    freeQueue = second ? to->freeQueue2 : to->taskData[0].load()->inFreeQueue;
    inputQueue = second ? to->inputQueue2 : to->taskData[0].load()->inputQueue;
  }
  bool ok() const { return freeQueue != nullptr && inputQueue != nullptr; }
  BZ_FrameBuffInfo *Info(const void *buffer) const {
    return second ? BZ_GetFrameBuffInfo2(stage, buffer) : BZ_GetFrameBuffInfo(stage, buffer);
  }
};

// Makes numbered frames for the stage after this one, then waits to be stopped (read and noise-frame stages).
OSStatus SourceTask(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  Started(task);
  BZ_ProjPtr project = ProjectOf(task);
  BZ_BuffInfo *stage = StageOf(task);
  BZ_BuffInfo *out = BZ_GetOutputBufferInfoForStage(project->dynIO_Info.buffInfo, stage, 0);
  const Receiver to(stage, out);
  if (stage == nullptr || !to.ok()) return paramErr;
  const BZ_TaskType type = stage->type;
  Boolean finished = false;
  OSStatus result = noErr;
  // Makes frames 0 to numFrames - 1 unless the stage is stopped or a wait fails first.
  for (SInt32 f = 0; f < TestStages().numFrames && !finished && result == noErr; ++f) {
    // Checked before a buffer is taken, so a failing source holds none of the receiver's buffers.
    if (ShouldFail(type, f)) return TestStages().failError;
    void *word = nullptr;
    // Blocks until the receiver's pool has a free buffer; this is where a slow pipeline holds the
    // source back.
    result = BZ_WaitForBuffer(task, to.freeQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    auto *buffer = static_cast<UInt8 *>(word);
    BZ_FrameBuffInfo *info = to.Info(buffer);
    if (info == nullptr) return paramErr;
    info->frameNum = info->inArrayNum = info->outArrayNum = f;
    info->duration = TestStages().frameDuration;
    // With a frameDuration of 40, frame 3 gets time 120.
    info->time = f * info->duration;
    if (!TestStages().premadeFrames) StampFrame(buffer, out->size, f);
    // A source has no input buffer of its own to give back, hence the null free queue and input
    // buffer.
    result = BZ_NotifyFrame(project, type, nullptr, to.inputQueue, nullptr, buffer);
  }
  // Its frames are all made: it keeps waiting until the main task stops it.
  while (!finished && result == noErr) result = BZ_WaitForBuffer(task, task->inputQueue, nullptr, nullptr, &finished);
  return StopResult(type, finished, result);
}

// Passes each frame on (copy and compress stages).
OSStatus PassTask(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  Started(task);
  BZ_ProjPtr project = ProjectOf(task);
  BZ_BuffInfo *stage = StageOf(task);
  BZ_BuffInfo *out = BZ_GetOutputBufferInfoForStage(project->dynIO_Info.buffInfo, stage, 0);
  const Receiver to(stage, out);
  if (stage == nullptr || !to.ok()) return paramErr;
  const BZ_TaskType type = stage->type;
  Boolean finished = false;
  OSStatus result = noErr;
  for (SInt32 frames = 0; !finished && result == noErr; ++frames) {
    void *word = nullptr;
    result = BZ_WaitForBuffer(task, task->inputQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    if (BZ_FromWord(word) == kBZ_EndOfStreamMessage) continue;
    // Checked after the input frame arrives but before an output buffer is taken from the
    // receiver.
    if (ShouldFail(type, frames)) return TestStages().failError;
    auto *in = static_cast<UInt8 *>(word);
    void *outWord = nullptr;
    result = BZ_WaitForBuffer(task, to.freeQueue, &outWord, nullptr, &finished);
    if (result != noErr || finished) break;
    auto *outBuffer = static_cast<UInt8 *>(outWord);
    BZ_FrameBuffInfo *inInfo = BZ_GetFrameBuffInfo(stage, in);
    BZ_FrameBuffInfo *outInfo = to.Info(outBuffer);
    if (inInfo == nullptr || outInfo == nullptr) return paramErr;
    BZ_CopyFrameInfo(inInfo, outInfo);
    // Set again after the general copy of the frame info so that the output carries the input's
    // outArrayNum.
    outInfo->outArrayNum = inInfo->outArrayNum;
    // Copies only as many bytes as both buffers hold.
    if (!TestStages().premadeFrames) std::memcpy(outBuffer, in, std::min(stage->size, out->size));
    // Gives the input buffer back to this stage's own free queue and posts the output to the
    // receiver.
    result = BZ_NotifyFrame(project, type, task->inFreeQueue, to.inputQueue, in, outBuffer);
  }
  return StopResult(type, finished, result);
}

// Checks and records each frame; after the last one it ends as the write stages do.
OSStatus WriteTask(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  Started(task);
  BZ_ProjPtr project = ProjectOf(task);
  BZ_BuffInfo *stage = StageOf(task);
  if (stage == nullptr) return paramErr;
  // Clamped so that any file number picks one of the two written lists.
  const SInt32 file = std::clamp<SInt32>(stage->fileNum, 0, 1);
  TestStageConfig &c = TestStages();
  Boolean finished = false;
  OSStatus result = noErr;
  for (SInt32 count = 0; !finished && result == noErr;) {
    void *word = nullptr;
    result = BZ_WaitForBuffer(task, task->inputQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    // An end-of-stream message is skipped without counting, since count only grows below for real
    // frames.
    if (BZ_FromWord(word) == kBZ_EndOfStreamMessage) continue;
    if (ShouldFail(kBZ_WriteTaskType, count)) return c.failError;
    auto *buffer = static_cast<UInt8 *>(word);
    BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(stage, buffer);
    if (info == nullptr) return paramErr;
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      c.written[file].push_back(info->frameNum);
      if (!c.premadeFrames && !FrameIntact(buffer, stage->size, info->frameNum)) ++c.damagedFrames;
    }
    // The write stage is the last in line, so its buffer only goes back to its own free queue.
    result = BZ_NotifyFrame(project, kBZ_WriteTaskType, task->inFreeQueue, nullptr, buffer, nullptr);
    if (++count < c.numFrames) continue;
    // The last write stage to finish ends the stream; the others end quietly.
    if (--c.openWriteStages > 0) return result;
    // Only an executing project is marked finished, so a state that has already moved on is left
    // as it is.
    if (project->state.exec == kBZ_ProjStateExecuting) project->state.exec = kBZ_ProjStateFinished;
    // Posts (write type, project, end of stream) to the input queue of the task that created this
    // one.
    OSStatus err = MPNotifyQueue(task->creator->inputQueue, BZ_Word(kBZ_WriteTaskType), project,
                                 BZ_Word(kBZ_EndOfStreamMessage));
    // The frame's own result comes first; the notify error is reported only when that result is
    // clean.
    return result != noErr ? result : err;
  }
  return StopResult(kBZ_WriteTaskType, finished, result);
}

// ---- The identity cleaning stage ----
// Built on the shared method-stage pieces as every cleaning method is: a distributor, workers that copy the
// frame (sleeping a random moment to mix up their order) and a collector that hands frames on in order.

struct IdentityItem {
  UInt8 *in;
  UInt8 *out;
};

OSStatus IdentityWorker(void *parameter) {
  auto *worker = static_cast<MP_TaskData *>(parameter);
  BZ_MethodStage *ms = BZ_MsOfTask(worker);
  if (ms == nullptr) return paramErr;
  // Seeded from the worker number, so each worker has its own delay sequence and a run with the
  // same workers repeats it.
  std::minstd_rand rng(UInt32(worker->number) * 7919u + 1u);
  for (;;) {
    void *word = nullptr;
    OSStatus err = BZ_MsWaitForItem(worker, &word);
    if (err != noErr) return err;
    // A null item means there is no more work, and the worker ends cleanly.
    if (word == nullptr) return noErr;
    auto *item = static_cast<IdentityItem *>(word);
    // Premade frames (benches) hold their pictures once and for all: then only the hand-overs cost.
    if (!TestStages().premadeFrames) std::memcpy(item->out, item->in, std::min(ms->stage->size, ms->receiver->size));
    // Waits 0 to 2 ms, so workers finish out of order and the collector's reordering is exercised.
    if (TestStages().randomDelays) MP_DelayMillisec(UInt32(rng() % 3));
    if ((err = BZ_MsItemDone(worker, item)) != noErr) return err;
  }
}

OSStatus IdentityTask2(void *parameter) {
  auto *task2 = static_cast<MP_TaskData *>(parameter);
  BZ_MethodStage *ms = BZ_MsOfTask(task2);
  Boolean finished = false;
  OSStatus result = noErr;
  while (!finished && result == noErr) {
    void *word = nullptr;
    result = BZ_WaitForBuffer(task2, task2->inputQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    // The item is copied before it is handed to the collector.
    const IdentityItem item = *static_cast<IdentityItem *>(word);
    result = BZ_MsCollectFrame(ms, item.in, item.out);
  }
  // BZ_MsEndTask2 is given the loop's result, whether the loop stopped on an error or on being
  // stopped.
  return BZ_MsEndTask2(ms, task2, result);
}

OSStatus IdentityTask1(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  Started(task);
  BZ_MethodStage *ms = nullptr;
  // Each work item is sized for one IdentityItem, the pair of buffers a worker copies between.
  OSStatus result = BZ_MsCreateStageRecord(task, BZ_RunOfTask(task), sizeof(IdentityItem), &ms);
  if (result != noErr) return result;
  // The test stages after it never give a source frame back: it goes back at once.
  ms->freeInputBuffer = true;
  // Workers are made only when the collector was made; any error skips the frame loop below but
  // still reaches the closing calls.
  if ((result = BZ_MsCreateTask2(ms, task, IdentityTask2)) == noErr)
    result = BZ_MsCreateWorkers(task, IdentityWorker);

  Boolean finished = false;
  for (SInt32 frames = 0; result == noErr && !finished; ++frames) {
    UInt8 *in = nullptr, *out = nullptr;
    result = BZ_MsWaitForFrame(ms, task, &in, &out, &finished);
    if (result != noErr || finished) break;
    if (ShouldFail(ms->type, frames)) {
      result = TestStages().failError;
      break;
    }
    // The work item slot belongs to the input buffer, so it stays valid while that frame is in
    // flight.
    auto *item = static_cast<IdentityItem *>(BZ_MsWorkItem(ms, in));
    *item = {in, out};
    // Hands the item to the worker whose number BZ_MsTakeWorkerNum gives back.
    result = BZ_MsPostItem(ms, task, BZ_MsTakeWorkerNum(ms, task), item);
  }
  result = StopResult(ms->type, finished, result);

  // Sub-tasks are closed before the collector, and both closings run even after an error; only the
  // first error is returned.
  OSStatus err = BZ_CloseProcSubTasks(task, ms->project);
  if (result == noErr) result = err;
  err = BZ_MsCloseTask2(ms, task);
  if (result == noErr) result = err;
  return result;
}

}  // namespace

// A function-local static, so it is built once on first use and shared by every stage task and
// test.
TestStageConfig &TestStages() {
  static TestStageConfig config;
  return config;
}

// The flags are atomics that are set directly; the shared records are cleared under the mutex that
// the stage tasks use for them.
void InstallTestStages(SInt32 numFrames, SInt32 openWriteStages, std::initializer_list<BZ_TaskType> realTypes) {
  TestStageConfig &c = TestStages();
  c.numFrames = numFrames;
  c.randomDelays = true;
  c.premadeFrames = false;
  c.frameDuration = 0;
  c.failingStage = kBZ_NoTaskType;
  c.failAfterFrames = 0;
  c.failError = noErr;
  c.stopFailingStage = kBZ_NoTaskType;
  c.stopError = noErr;
  c.openWriteStages = openWriteStages;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.written[0].clear();
    c.written[1].clear();
    c.damagedFrames = 0;
    c.stagesStarted = 0;
    c.stageQueues.clear();
  }
  static const struct {
    BZ_TaskType type;
    TaskProc entryPoint;
  } kTestStages[] = {
      {kBZ_ReadTaskType, SourceTask},         {kBZ_CopyTaskType, PassTask},
      {kBZ_ComprTaskType, PassTask},          {kBZ_WriteTaskType, WriteTask},
      {kBZ_NoiseFrameTaskType, SourceTask},   {kBZ_AverageTaskType, IdentityTask1},
      {kBZ_VarBrTaskType, IdentityTask1},     {kBZ_NoiseRedTaskType, IdentityTask1},
      {kBZ_RlTaskType, IdentityTask1},        {kBZ_CrossLumaTaskType, IdentityTask1},
      {kBZ_OutlierTaskType, IdentityTask1},
  };
  // Puts the program's entries back first, so that overrides left by an earlier test do not stay
  // in place for stage types that are not overridden here.
  BZ_InstallStageEntryPoints();
  for (const auto &stage : kTestStages) {
    // A type named in realTypes keeps the program's entry.
    if (std::find(realTypes.begin(), realTypes.end(), stage.type) != realTypes.end()) continue;
    BZ_SetStageEntryPoint(stage.type, false, stage.entryPoint);
    // Only the variable-brightness stage also gets its measuring entry replaced.
    if (stage.type == kBZ_VarBrTaskType) BZ_SetStageEntryPoint(stage.type, true, stage.entryPoint);
  }
}

// Byte i gets frame x 31 + i mod 251, cut to 8 bits: for frame 2, byte 300 is 62 + 49 = 111. The
// first four bytes are then overwritten with the frame number in native byte order.
void StampFrame(UInt8 *buffer, size_t size, SInt32 frame) {
  for (size_t i = 0; i < size; ++i) buffer[i] = UInt8(frame * 31 + SInt32(i % 251));
  if (size >= sizeof frame) std::memcpy(buffer, &frame, sizeof frame);
}

bool FrameIntact(const UInt8 *buffer, size_t size, SInt32 frame) {
  SInt32 stamped = 0;
  // A buffer shorter than the stamp leaves stamped at 0, so it matches only frame 0 and the loop
  // below checks nothing.
  if (size >= sizeof frame) std::memcpy(&stamped, buffer, sizeof frame);
  if (stamped != frame) return false;
  // Starts after the stamp, which has overwritten the pattern's first bytes.
  for (size_t i = sizeof frame; i < size; ++i)
    if (buffer[i] != UInt8(frame * 31 + SInt32(i % 251))) return false;
  return true;
}

}  // namespace bz_test
