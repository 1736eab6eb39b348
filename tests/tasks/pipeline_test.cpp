// A miniature run built from the pipeline pieces alone: a feeding stage (a task), one cleaning stage of
// distributor, N workers and collector running an identity operation with random delays, and a receiving
// stage played by the test thread, which also plays the main task that stops the run.
#include "tasks/task_runtime.h"

#include "support/task_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using bz_test::FromWord;
using bz_test::kHangLimit;
using bz_test::StatusFromWord;
using bz_test::WaitUntil;
using bz_test::Word;

// Size of every frame buffer in both pools; FillFrame and FrameIntact cover all 64 bytes of it.
constexpr size_t kBufferBytes = 64;
// A fixed project word put on every message of the run; the shown code only compares it, as the
// sink loop and ExpectCleanEnd do.
BZ_ProjPtr const kProject = reinterpret_cast<BZ_ProjPtr>(uintptr_t(0xB0B0));

// One unit of work for a worker: the input buffer from the stage pool and the output buffer from
// the next pool that its bytes are copied into.
struct WorkItem {
  UInt8 *inBuffer;
  UInt8 *outBuffer;
};

// All state of one run, shared by every task through the data field that SetUpRun and
// DistributorTask set to this record.
struct Pipeline {
  SInt32 numFrames = 0;
  MP_TaskData main{};    // its input queue takes the stages' ends; the test thread plays it
  MP_TaskData source{};  // feeding stage (Copy)
  MP_TaskData task1{};   // the cleaning stage's distributor (NoiseRed)
  MP_TaskData task2{};   // its collector, created by task 1
  MP_TaskData sink{};    // receiving stage (Write): its queues; the test thread reads them
  // The pool of the cleaning stage's input buffers, filled by the source; `next` is the pool of
  // its output buffers, which go on to the sink.
  std::unique_ptr<BZ_BuffInfo> stage = std::make_unique<BZ_BuffInfo>();
  std::unique_ptr<BZ_BuffInfo> next = std::make_unique<BZ_BuffInfo>();
  // Backing memory for the two pools; frameBuffInfo pointers point into these blocks, so they must
  // live until the tasks have ended.
  std::vector<UInt8> stageBlock, nextBlock;
  // One entry per output buffer: an entry is rewritten only after its output buffer has come back
  // to the sink's free queue, so an entry in flight is never overwritten.
  std::array<WorkItem, kBZ_MaxFrameBuffers> items{};  // by output buffer number
};

// Only for source, task 1 and task 2, whose data is the Pipeline; workers reach it through their
// creator instead.
Pipeline *Of(void *parameter) { return static_cast<Pipeline *>(static_cast<MP_TaskData *>(parameter)->data); }

// Byte i becomes frame * 7 + i, truncated to a byte, and then the first bytes are overwritten with
// the frame number; for frame 2 the tail runs 18, 19, 20 and onwards.
void FillFrame(UInt8 *buffer, SInt32 frame) {
  for (size_t i = 0; i < kBufferBytes; ++i) buffer[i] = UInt8(frame * 7 + SInt32(i));
  std::memcpy(buffer, &frame, sizeof frame);
}

bool FrameIntact(const UInt8 *buffer, SInt32 frame) {
  UInt8 expected[kBufferBytes];
  FillFrame(expected, frame);
  return std::memcmp(buffer, expected, kBufferBytes) == 0;
}

// Feeds numFrames frames in order, each into a buffer taken from task 1's free queue; it returns
// early when a stop code arrives there.
OSStatus SourceTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  Pipeline *p = Of(parameter);
  for (SInt32 f = 0; f < p->numFrames; ++f) {
    void *buffer = nullptr;
    Boolean finished = false;
    OSStatus err = BZ_WaitForBuffer(self, p->task1.inFreeQueue, &buffer, nullptr, &finished);
    if (err != noErr || finished) return err;
    BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(p->stage.get(), buffer);
    // The buffer is not one of the stage pool's buffers.
    if (info == nullptr) return paramErr;
    // frameNum orders the frame for the collector; outArrayNum is copied into the output frame's
    // inArrayNum, which the order test checks.
    info->frameNum = f;
    info->outArrayNum = f;
    FillFrame(info->ptr, f);
    if ((err = MPNotifyQueue(p->task1.inputQueue, Word(kBZ_CopyTaskType), kProject, buffer)) != noErr) return err;
  }
  return noErr;
}

// Copies an item's input buffer into its output buffer after a random delay, so items reach the
// collector out of order; a null item ends the worker.
OSStatus WorkerTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  Pipeline *p = static_cast<Pipeline *>(self->creator->data);
  // Seeded by the worker's number, so each worker has its own sequence of delays and every run
  // repeats it.
  std::minstd_rand rng(UInt32(self->number) * 7919u + 1u);
  for (;;) {
    void *word = nullptr;
    OSStatus err = MPWaitOnQueue(self->inputQueue, nullptr, nullptr, &word, kDurationForever);
    if (err != noErr) return err;
    if (word == nullptr) return noErr;
    auto *item = static_cast<WorkItem *>(word);
    // Finish in a random order: up to 0.3 ms of work.
    AbsoluteTime until = UpTime() + AbsoluteTime(rng() % 300000u);
    if ((err = MPDelayUntil(&until)) != noErr) return err;
    std::memcpy(item->outBuffer, item->inBuffer, kBufferBytes);
    // Tagged as a processing sub-task so the collector takes it; any other sender is skipped
    // there.
    if ((err = MPNotifyQueue(p->task2.inputQueue, Word(kBZ_ProcSubTaskType), kProject, item)) != noErr) return err;
  }
}

// Puts each finished output buffer into the stage's output pool, then releases every frame whose
// turn has come, in frame order, until the pool returns null for the next one.
OSStatus CollectorTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  Pipeline *p = Of(parameter);
  BZ_MP_Info *pool = &p->stage->mpInfo;
  for (;;) {
    void *word = nullptr;
    BZ_TaskType sender = kBZ_NoTaskType;
    Boolean finished = false;
    OSStatus err = BZ_WaitForBuffer(self, self->inputQueue, &word, &sender, &finished);
    if (err != noErr || finished) return err;
    if (sender != kBZ_ProcSubTaskType) continue;
    auto *item = static_cast<WorkItem *>(word);
    BZ_FrameBuffInfo *out = BZ_GetFrameBuffInfo(p->next.get(), item->outBuffer);
    if (out == nullptr) return paramErr;
    // A frame below outFrameNum can no longer be released in order, so its output buffer goes
    // straight back to the sink's free queue.
    if (out->frameNum < pool->outFrameNum) {  // its turn has passed: give the buffer back
      err = MPNotifyQueue(p->sink.inFreeQueue, Word(kBZ_NoiseRedTaskType), kProject, item->outBuffer);
      if (err != noErr) return err;
      continue;
    }
    if ((err = MPNotifyQueue(pool->outputPool, Word(kBZ_ProcSubTaskType), kProject, item->outBuffer)) != noErr)
      return err;
    for (;;) {
      UInt8 *frame = nullptr;
      err = BZ_GetFrameFromOutputPool(kBZ_ProjStateExecuting, p->next.get(), kBZ_NoiseRedTaskType, pool, &frame);
      if (err != noErr) return err;
      if (frame == nullptr) break;
      // The pool returns a buffer and not an item, so the item is found by that output buffer's
      // number.
      const WorkItem &done = p->items[BZ_GetFrameBuffInfo(p->next.get(), frame)->number];
      // Sends the output frame to the sink and gives the input buffer back to task 1's free queue.
      err = BZ_NotifyFrame(kProject, kBZ_NoiseRedTaskType, p->task1.inFreeQueue, p->sink.inputQueue, done.inBuffer,
                           frame);
      if (err != noErr) return err;
    }
  }
}

// Waits on task 1's own queue for task 2's end, dropping everything else; returns task 2's result.
OSStatus CloseCollector(Pipeline *p) {
  OSStatus err =
      MPNotifyQueue(p->task2.inputQueue, Word(kBZ_NoiseRedTaskType), nullptr, Word(kBZ_EndOfStreamMessage));
  if (err != noErr) return err;
  for (;;) {
    void *sender = nullptr, *result = nullptr;
    if ((err = MPWaitOnQueue(p->task1.inputQueue, &sender, nullptr, &result, kDurationForever)) != noErr) return err;
    // Only task 2's end carries the NoiseRed sender on this queue: frames come tagged Copy, and
    // stop codes come tagged Main.
    if (FromWord(sender) == kBZ_NoiseRedTaskType) break;
  }
  // The stage record lists task 2 only while it lives.
  p->stage->taskData[1] = nullptr;
  p->stage->numTasks = 1;
  return MP_DisposeTask(&p->task2);
}

// Creates the collector, registers it as the stage's second task, then the workers, and deals each
// incoming frame with a free output buffer to the workers in turn.
OSStatus DistributorTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  Pipeline *p = Of(parameter);
  p->task2.entryPoint = CollectorTask;
  p->task2.type = kBZ_NoiseRedTaskType;
  p->task2.termMessage1 = Word(kBZ_NoiseRedTaskType);
  p->task2.termMessage2 = kProject;
  // Task 2's end message lands on task 1's own queue, where CloseCollector waits for it.
  p->task2.termQueue = self->inputQueue;
  p->task2.creator = self;
  p->task2.queuesAllocated = kMP_InputQueueAlloc;
  p->task2.data = p;
  OSStatus err = MP_CreateTask(&p->task2);
  if (err != noErr) return err;
  p->stage->taskData[1] = &p->task2;
  p->stage->numTasks = 2;
  if ((err = BZ_CreateSubTasks(self, WorkerTask, nullptr)) != noErr) return err;

  SInt32 nextWorker = 0;
  Boolean finished = false;
  while (!finished) {
    void *word = nullptr;
    BZ_TaskType sender = kBZ_NoTaskType;
    err = BZ_WaitForBuffer(self, self->inputQueue, &word, &sender, &finished);
    // finished is set by a stop code from StopRun; a NoiseRed sender here means task 2 has already
    // ended.
    if (err != noErr || finished || sender == kBZ_NoiseRedTaskType) break;  // stopped, or task 2 has ended
    if (sender != kBZ_CopyTaskType) continue;
    BZ_FrameBuffInfo *in = BZ_GetFrameBuffInfo(p->stage.get(), word);
    void *outBuffer = nullptr;
    // Also ends on the stop code that StopRun puts on the sink's free queue, if one comes while
    // the loop waits for an output buffer.
    err = BZ_WaitForBuffer(self, p->sink.inFreeQueue, &outBuffer, nullptr, &finished);
    if (err != noErr || finished) break;
    BZ_FrameBuffInfo *out = BZ_GetFrameBuffInfo(p->next.get(), outBuffer);
    if (in == nullptr || out == nullptr) {
      err = paramErr;
      break;
    }
    BZ_CopyFrameInfo(in, out);
    WorkItem *item = &p->items[out->number];
    *item = {in->ptr, out->ptr};
    MP_TaskData *worker = MP_GetSubTaskByNumber(self, nextWorker);
    // Round robin: with 8 workers the turns go 0 to 7 and back to 0; with one worker the turn is
    // always 0.
    nextWorker = (nextWorker + 1) % self->numSubTasks;
    if (worker == nullptr) {
      err = paramErr;
      break;
    }
    if ((err = MPNotifyQueue(worker->inputQueue, Word(kBZ_NoiseRedTaskType), kProject, item)) != noErr) break;
  }
  // The first error is kept; a close error is reported only when the loop ended without one.
  OSStatus closeErr = BZ_CloseProcSubTasks(self, kProject);
  if (err == noErr) err = closeErr;
  closeErr = CloseCollector(p);
  if (err == noErr) err = closeErr;
  // ExpectCleanEnd checks this flag.
  self->exiting = true;
  return err;
}

// Builds the pools, the queues and the task records of a run; starts nothing.
void SetUpRun(Pipeline &p, SInt32 numWorkers, SInt32 numFrames) {
  p.numFrames = numFrames;
  p.main.type = kBZ_MainTaskType;
  ASSERT_EQ(MPCreateQueue(&p.main.inputQueue), noErr);

  // Two buffers beyond the worker count: with 8 workers each pool holds 10 buffers, a block of 640
  // bytes.
  SInt32 poolSize = numWorkers + 2;
  for (auto [stage, block, type] : {std::tuple{p.stage.get(), &p.stageBlock, kBZ_NoiseRedTaskType},
                                    std::tuple{p.next.get(), &p.nextBlock, kBZ_WriteTaskType}}) {
    block->assign(size_t(poolSize) * kBufferBytes, 0);
    stage->type = type;
    stage->size = kBufferBytes;
    stage->numFrameBuffers = poolSize;
    stage->ptr = block->data();
    for (SInt32 i = 0; i < poolSize; ++i) {
      stage->frameBuffInfo[i].number = i;
      stage->frameBuffInfo[i].ptr = block->data() + size_t(i) * kBufferBytes;
    }
  }
  // The output pool starts empty, with frame 0 as the next one to release.
  ASSERT_EQ(MP_RecreateQueue(&p.stage->mpInfo.outputPool), noErr);
  p.stage->mpInfo.outFrameNum = 0;

  struct Role {
    MP_TaskData *task;
    BZ_TaskType type;
    TaskProc entry;
  };
  // The sink has no entry point and is never started; the test thread plays it, using the queues
  // created below.
  for (Role role : {Role{&p.source, kBZ_CopyTaskType, SourceTask},
                    Role{&p.task1, kBZ_NoiseRedTaskType, DistributorTask}, Role{&p.sink, kBZ_WriteTaskType, nullptr}}) {
    auto [task, type, entry] = role;
    task->type = type;
    task->entryPoint = entry;
    task->termMessage1 = Word(type);
    task->termMessage2 = kProject;
    // The ends of all three tasks go to the main task's queue, which the test thread reads in
    // ExpectCleanEnd.
    task->termQueue = p.main.inputQueue;
    task->creator = &p.main;
    task->data = &p;
  }
  // Only task 1 has queues made by MP_CreateTask; the source reads task 1's queues and has none of
  // its own.
  p.task1.queuesAllocated = kMP_InFreeQueueAlloc | kMP_InputQueueAlloc;
  p.task1.numSubTasks = numWorkers;
  p.stage->taskData[0] = &p.task1;
  p.stage->numTasks = 1;
  ASSERT_EQ(MPCreateQueue(&p.sink.inputQueue), noErr);
  ASSERT_EQ(MPCreateQueue(&p.sink.inFreeQueue), noErr);
}

// Starts the stage and the feeding task, with every buffer on its free queue.
void StartRun(Pipeline &p) {
  // Task 1 is started first because MP_CreateTask makes the free queue the buffers are put on
  // next; the source is started last, once buffers are waiting.
  ASSERT_EQ(MP_CreateTask(&p.task1), noErr);
  for (SInt32 i = 0; i < p.stage->numFrameBuffers; ++i)
    ASSERT_EQ(MPNotifyQueue(p.task1.inFreeQueue, Word(kBZ_NoiseRedTaskType), kProject, p.stage->frameBuffInfo[i].ptr),
              noErr);
  for (SInt32 i = 0; i < p.next->numFrameBuffers; ++i)
    ASSERT_EQ(MPNotifyQueue(p.sink.inFreeQueue, Word(kBZ_WriteTaskType), kProject, p.next->frameBuffInfo[i].ptr),
              noErr);
  ASSERT_EQ(MP_CreateTask(&p.source), noErr);
}

// As the main task does: the stop code to every stage's input and free queues.
void StopRun(Pipeline &p, intptr_t code) {
  // The three queues on which a task can be waiting: task 1's input, the free queue the source
  // waits on, and the sink's free queue that task 1 waits on. The stop words stay on these queues
  // afterwards.
  for (MPQueueID q : {p.task1.inputQueue, p.task1.inFreeQueue, p.sink.inFreeQueue})
    ASSERT_EQ(MPNotifyQueue(q, Word(kBZ_MainTaskType), kProject, Word(code)), noErr);
}

// Takes the ends of the feeding stage and the cleaning stage from the main task's queue.
void ExpectCleanEnd(Pipeline &p) {
  // Exactly two ends are expected, because task 2 ends into task 1's queue and the sink never
  // runs.
  std::vector<intptr_t> ended;
  for (int i = 0; i < 2; ++i) {
    void *sender = nullptr, *project = nullptr, *result = nullptr;
    ASSERT_EQ(MPWaitOnQueue(p.main.inputQueue, &sender, &project, &result, kHangLimit), noErr);
    EXPECT_EQ(project, kProject);
    EXPECT_EQ(StatusFromWord(result), noErr) << "stage type " << FromWord(sender);
    ended.push_back(FromWord(sender));
  }
  // The two stages end in any order.
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<intptr_t>{kBZ_CopyTaskType, kBZ_NoiseRedTaskType}));
  EXPECT_TRUE(p.task1.exiting);
  EXPECT_EQ(p.task1.subTaskList, nullptr);  // every worker closed and forgotten
  EXPECT_EQ(p.task2.inputQueue, nullptr);   // the collector closed and disposed
  // A count of zero means the worker and collector threads are gone as well.
  EXPECT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));
}

// Counts the frame buffers on a queue, leaving stop messages aside.
SInt32 CountBuffers(MPQueueID queue) {
  // Empties the queue as it counts, so it can be used only once per queue.
  SInt32 n = 0;
  void *sender = nullptr;
  while (MPWaitOnQueue(queue, &sender, nullptr, nullptr, kDurationImmediate) == noErr)
    n += FromWord(sender) != kBZ_MainTaskType;
  return n;
}

// Task 2 is not disposed here, because CloseCollector has already disposed it.
void TearDownRun(Pipeline &p) {
  MP_DisposeTask(&p.task1);
  MP_DeleteQueue(&p.stage->mpInfo.outputPool);
  MP_DeleteQueue(&p.sink.inputQueue);
  MP_DeleteQueue(&p.sink.inFreeQueue);
  MP_DeleteQueue(&p.main.inputQueue);
}

class EnginePipeline : public ::testing::TestWithParam<SInt32> {
 protected:
  // ExpectCleanEnd counts live tasks across the whole process, so a test starts only when none are
  // left from the one before.
  void SetUp() override { ASSERT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; })); }
};

TEST_P(EnginePipeline, IdentityStageKeepsFrameOrder) {
  constexpr SInt32 kFrames = 1000;
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(SetUpRun(p, GetParam(), kFrames));
  ASSERT_NO_FATAL_FAILURE(StartRun(p));

  SInt32 outOfOrder = 0, damaged = 0;
  for (SInt32 f = 0; f < kFrames; ++f) {
    void *sender = nullptr, *project = nullptr, *buffer = nullptr;
    // The test thread is the sink: it takes each frame, checks its order and bytes, and returns
    // the buffer at once.
    ASSERT_EQ(MPWaitOnQueue(p.sink.inputQueue, &sender, &project, &buffer, kHangLimit), noErr) << "frame " << f;
    ASSERT_EQ(FromWord(sender), kBZ_NoiseRedTaskType);
    ASSERT_EQ(project, kProject);
    BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(p.next.get(), buffer);
    ASSERT_NE(info, nullptr);
    outOfOrder += info->frameNum != f;
    damaged += !FrameIntact(info->ptr, f);
    EXPECT_EQ(info->inArrayNum, f);  // copied from the input frame's outArrayNum
    ASSERT_EQ(MPNotifyQueue(p.sink.inFreeQueue, Word(kBZ_WriteTaskType), kProject, buffer), noErr);
  }
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(damaged, 0);
  // One past the last frame released: 1000 frames leave it at 1000.
  EXPECT_EQ(p.stage->mpInfo.outFrameNum.load(), kFrames);

  StopRun(p, kBZ_EndOfStreamMessage);
  ExpectCleanEnd(p);
  // No buffer was lost on the way: every one is back on its free queue, nothing is left in the pool.
  EXPECT_EQ(CountBuffers(p.task1.inFreeQueue), p.stage->numFrameBuffers);
  EXPECT_EQ(CountBuffers(p.sink.inFreeQueue), p.next->numFrameBuffers);
  // An empty output pool times out instead of returning a buffer.
  EXPECT_EQ(MPWaitOnQueue(p.stage->mpInfo.outputPool, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr);
  TearDownRun(p);
}

// A cancel in mid-stream, while the receiving stage has stopped taking frames: every task still ends.
TEST_P(EnginePipeline, StopCodeInMidStreamClosesEveryTask) {
  Pipeline p;
  ASSERT_NO_FATAL_FAILURE(SetUpRun(p, GetParam(), 1000));
  ASSERT_NO_FATAL_FAILURE(StartRun(p));
  // After 50 frames the test stops taking frames, so buffers back up in the sink's input queue
  // while the cancel arrives.
  for (SInt32 f = 0; f < 50; ++f) {
    void *buffer = nullptr;
    ASSERT_EQ(MPWaitOnQueue(p.sink.inputQueue, nullptr, nullptr, &buffer, kHangLimit), noErr);
    ASSERT_EQ(BZ_GetFrameBuffInfo(p.next.get(), buffer)->frameNum, f);
    ASSERT_EQ(MPNotifyQueue(p.sink.inFreeQueue, Word(kBZ_WriteTaskType), kProject, buffer), noErr);
  }
  StopRun(p, kBZ_CancelProjectMessage);
  ExpectCleanEnd(p);
  TearDownRun(p);
}

// Worker counts of 1, 2 and 8, plus the processor count; the fourth name gets a suffix so it
// differs from the others even when the processor count is 1, 2 or 8.
INSTANTIATE_TEST_SUITE_P(Workers, EnginePipeline, ::testing::Values(1, 2, 8, SInt32(MPProcessors())),
                         [](const ::testing::TestParamInfo<SInt32> &info) {
                           return "N" + std::to_string(info.param) + (info.index == 3 ? "AllCores" : "");
                         });

}  // namespace
