/*
 * Tests for the task runtime. They cover how task records and their flagged queues are created,
 * ended and disposed, how sub-task lists are searched and trimmed, how messages are broadcast to
 * workers, how resources are recreated, how time values are converted, how stop codes and frame
 * hand-offs work, and the template worker tasks. The helpers Message, Drain, SubTaskList and Pool
 * build the inputs, and they check results by reading back the queued messages as three integer
 * words. Tests that start real tasks poll PL_MPWaiterCount or PL_MPLiveTaskCount with WaitUntil
 * before acting, so each step runs against a task in a known state and not in a race with its
 * startup or exit.
 */
#include "tasks/task_runtime.h"

#include "general/memory_lists.h"
#include "support/task_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using bz_test::FromWord;
using bz_test::kHangLimit;
using bz_test::StatusFromWord;
using bz_test::WaitUntil;
using bz_test::Word;

// Non-null pointer passed as the project word of messages. Checks compare it as the integer
// 0xB0B0, and the shown code never dereferences it.
BZ_ProjPtr const kProject = reinterpret_cast<BZ_ProjPtr>(uintptr_t(0xB0B0));
// Any non-null ID. SubTaskList sets it to mark a record as live, and the search and count
// expectations below rely on this.
MPTaskID const kSomeID = reinterpret_cast<MPTaskID>(uintptr_t(8));

// One queue message as three integers, so whole messages and vectors of them compare with the
// defaulted ==.
struct Message {
  intptr_t w1, w2, w3;
  bool operator==(const Message &) const = default;
};

// Everything on the queue, without waiting.
std::vector<Message> Drain(MPQueueID queue) {
  // Drain polls with kDurationImmediate until any status other than noErr. An empty queue ends it
  // with a timeout, and a deleted queue ends it with an error, so it returns an empty vector
  // instead of blocking.
  std::vector<Message> out;
  void *a, *b, *c;
  while (MPWaitOnQueue(queue, &a, &b, &c, kDurationImmediate) == noErr)
    out.push_back({FromWord(a), FromWord(b), FromWord(c)});
  return out;
}

// Entry that ends at once. Its result travels as the third word of the termination message and as
// the return of a waiting MP_TerminateTask.
OSStatus ReturnsMinus7(void *) { return -7; }

// Blocks forever on its own input queue, so it ends only when it is terminated or its queue fails.
// The cast expects MP_CreateTask to pass the task record itself as the parameter.
OSStatus WaitsOnInput(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  return MPWaitOnQueue(self->inputQueue, nullptr, nullptr, nullptr, kDurationForever);
}

// Only the queues named in queuesAllocated are made and later deleted. A queue the caller supplies
// without a flag is used but never deleted.
TEST(EngineTaskRuntime, CreateTaskMakesTheFlaggedQueuesAndDisposeDeletesOnlyThose) {
  MPQueueID term = nullptr;
  ASSERT_EQ(MPCreateQueue(&term), noErr);
  MP_TaskData task{};
  task.entryPoint = ReturnsMinus7;
  task.queuesAllocated = kMP_InputQueueAlloc | kMP_OutputQueueAlloc | kMP_ResumeQueueAlloc;
  task.termQueue = term;  // not flagged: the creator's
  task.termMessage1 = Word(kBZ_CopyTaskType);
  task.termMessage2 = kProject;
  ASSERT_EQ(MP_CreateTask(&task), noErr);
  EXPECT_NE(task.ID.load(), nullptr);
  EXPECT_NE(task.inputQueue, nullptr);
  EXPECT_NE(task.outputQueue, nullptr);
  EXPECT_NE(task.resumeQueue, nullptr);
  EXPECT_EQ(task.inFreeQueue, nullptr);
  EXPECT_EQ(task.outFreeQueue, nullptr);
  void *a, *b, *c;
  // kHangLimit bounds the wait, so a missing termination message fails the test instead of hanging
  // it.
  ASSERT_EQ(MPWaitOnQueue(term, &a, &b, &c, kHangLimit), noErr);
  // Worked example: first word termMessage1 (the copy task type), second word termMessage2
  // (0xB0B0), third word the entry's result -7.
  EXPECT_EQ((Message{FromWord(a), FromWord(b), FromWord(c)}), (Message{kBZ_CopyTaskType, 0xB0B0, -7}));

  MPQueueID input = task.inputQueue;
  // Disposal clears each flagged field. The saved input ID then fails with kMPInvalidIDErr, which
  // shows the queue itself was deleted, while the unflagged term queue still accepts a message.
  EXPECT_EQ(MP_DisposeTask(&task), noErr);
  EXPECT_EQ(task.inputQueue, nullptr);
  EXPECT_EQ(task.outputQueue, nullptr);
  EXPECT_EQ(task.resumeQueue, nullptr);
  EXPECT_EQ(task.termQueue, term);  // not flagged, kept
  EXPECT_EQ(MPNotifyQueue(input, nullptr, nullptr, nullptr), kMPInvalidIDErr);
  EXPECT_EQ(MPNotifyQueue(term, nullptr, nullptr, nullptr), noErr);
  // A second disposal finds every flagged field already null and still returns noErr.
  EXPECT_EQ(MP_DisposeTask(&task), noErr);  // again: nothing left to delete

  // No entry: the queues are made, the task is not, and the failure is returned.
  MP_TaskData broken{};
  // With no entry point, the flagged queues are still made before creation fails with paramErr.
  // Disposal must still run to delete them.
  broken.queuesAllocated = kMP_InFreeQueueAlloc | kMP_TermQueueAlloc;
  EXPECT_EQ(MP_CreateTask(&broken), paramErr);
  EXPECT_NE(broken.inFreeQueue, nullptr);
  EXPECT_NE(broken.termQueue, nullptr);
  EXPECT_EQ(broken.ID.load(), nullptr);
  EXPECT_EQ(MP_DisposeTask(&broken), noErr);
  // The term queue belongs to the test, so the test deletes it.
  MPDeleteQueue(term);
}

TEST(EngineTaskRuntime, TerminateTaskStopsWaitsAndReportsAsAsked) {
  // ID 0: nothing happens, not even to the queues.
  MP_TaskData idle{};
  idle.queuesAllocated = kMP_TermQueueAlloc;
  ASSERT_EQ(MPCreateQueue(&idle.termQueue), noErr);
  MPQueueID keep = idle.termQueue;
  // An ID of 0 means no task: the call returns noErr at once and leaves the flagged term queue in
  // place.
  EXPECT_EQ(MP_TerminateTask(&idle, true, 0), noErr);
  EXPECT_EQ(idle.termQueue, keep);
  MP_DisposeTask(&idle);

  // Waiting: the task blocked on its input ends, its message is taken and its queues deleted.
  MP_TaskData waited{};
  waited.entryPoint = WaitsOnInput;
  waited.queuesAllocated = kMP_InputQueueAlloc | kMP_TermQueueAlloc;
  ASSERT_EQ(MP_CreateTask(&waited), noErr);
  // Waiting until the task sits in MPWaitOnQueue makes sure the termination hits a blocked task,
  // not one still starting.
  ASSERT_TRUE(WaitUntil([&] { return PL_MPWaiterCount(waited.inputQueue) == 1; }));
  // With wait set, the call takes the termination message itself. It then clears the ID and both
  // flagged queue fields.
  EXPECT_EQ(MP_TerminateTask(&waited, true, 0), noErr);
  EXPECT_EQ(waited.ID.load(), nullptr);
  EXPECT_EQ(waited.inputQueue, nullptr);
  EXPECT_EQ(waited.termQueue, nullptr);

  // Not waiting: the ID is cleared at once and the message arrives with the given status.
  MP_TaskData unwaited{};
  unwaited.entryPoint = WaitsOnInput;
  unwaited.queuesAllocated = kMP_InputQueueAlloc | kMP_TermQueueAlloc;
  unwaited.termMessage1 = Word(kBZ_WhiteLineTaskType);
  ASSERT_EQ(MP_CreateTask(&unwaited), noErr);
  // Without wait, only the ID is cleared at once. The message arrives later, with termMessage1 as
  // its first word and the given status -128 as its third.
  EXPECT_EQ(MP_TerminateTask(&unwaited, false, -128), noErr);
  EXPECT_EQ(unwaited.ID.load(), nullptr);
  void *who = nullptr, *result = nullptr;
  ASSERT_EQ(MPWaitOnQueue(unwaited.termQueue, &who, nullptr, &result, kHangLimit), noErr);
  EXPECT_EQ(FromWord(who), kBZ_WhiteLineTaskType);
  EXPECT_EQ(StatusFromWord(result), -128);
  // The term queue was still read after termination, so the flagged queues have to be disposed
  // here.
  MP_DisposeTask(&unwaited);

  // A task that has ended on its own counts as stopped; waiting takes its message and result.
  ASSERT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));
  MP_TaskData ended{};
  ended.entryPoint = ReturnsMinus7;
  ended.queuesAllocated = kMP_TermQueueAlloc;
  ASSERT_EQ(MP_CreateTask(&ended), noErr);
  ASSERT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));
  // The task already returned -7 by itself, and a waiting terminate reports that result instead of
  // noErr.
  EXPECT_EQ(MP_TerminateTask(&ended, true, 0), -7);

  // The confirmation cannot come: no termination queue.
  MP_TaskData lost{};
  lost.entryPoint = WaitsOnInput;
  lost.queuesAllocated = kMP_InputQueueAlloc;
  ASSERT_EQ(MP_CreateTask(&lost), noErr);
  ASSERT_TRUE(WaitUntil([&] { return PL_MPWaiterCount(lost.inputQueue) == 1; }));
  // Without a term queue no termination message can arrive, so the wait reports
  // kMP_TerminateTaskErr.
  EXPECT_EQ(MP_TerminateTask(&lost, true, 0), kMP_TerminateTaskErr);
  ASSERT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));  // it still ends; then its record may go
  MP_DisposeTask(&lost);
}

// A list of embedded sub-tasks made as BZ_CreateSubTasks makes them, without running anything.
struct SubTaskList {
  MP_TaskData parent{};
  std::vector<MP_TaskData *> subs;
  SubTaskList(std::initializer_list<std::array<SInt32, 4>> rows) {  // number, type, subType, live
    parent.type = kBZ_NoiseRedTaskType;
    for (auto row : rows) {
      MP_TaskDataLE *le = nullptr;
      EXPECT_EQ(LL_AddNewPtr(sizeof(MP_TaskDataLE), nullptr, &parent.subTaskList, &le), noErr);
      le->taskData.number = row[0];
      le->taskData.type = OSType(row[1]);
      le->taskData.subType = OSType(row[2]);
      // A row counts as live only through a non-null ID.
      le->taskData.ID = row[3] ? kSomeID : nullptr;
      subs.push_back(&le->taskData);
    }
  }
  ~SubTaskList() { LL_DisposeLinkedList(&parent.subTaskList); }
};

TEST(EngineTaskRuntime, SubTaskListsAreSearchedCountedAndTrimmed) {
  // Rows by index: 0 live, 1 dead, 2 live, 3 live with subType 7, 4 dead with type 5. So three are
  // valid.
  SubTaskList list({{0, 19, 0, 1}, {1, 19, 0, 0}, {1, 19, 0, 1}, {2, 19, 7, 1}, {3, 5, 0, 0}});
  MP_TaskData *p = &list.parent;
  EXPECT_EQ(MP_CountValidSubTasks(p), 3);
  // Number lookup skips dead records, so of the two records numbered 1 it returns index 2.
  EXPECT_EQ(MP_GetSubTaskByNumber(p, 1), list.subs[2]);  // the live one of the two number 1s
  EXPECT_EQ(MP_GetSubTaskByNumber(p, 3), nullptr);       // not live
  EXPECT_EQ(MP_GetSubTaskByNumber(p, 9), nullptr);
  // Type lookup counts every record with the same type and subType. For type 19 with subType 0
  // these are indices 0, 1 and 2, so index 1 gives subs[1] and index 3 gives nothing.
  EXPECT_EQ(MP_GetSubTaskByTypeAndIndex(p, 19, 0, 1), list.subs[1]);  // liveness does not matter
  EXPECT_EQ(MP_GetSubTaskByTypeAndIndex(p, 19, 7, 0), list.subs[3]);
  EXPECT_EQ(MP_GetSubTaskByTypeAndIndex(p, 19, 0, 3), nullptr);
  EXPECT_EQ(MP_GetSubTaskByTypeAndIndex(p, 5, 0, 0), list.subs[4]);

  // In this list the record whose ID is cleared is subs[0], the first live one. That leaves
  // indices 2 and 3 live.
  EXPECT_EQ(MP_InvalidateAnySubTask(p), noErr);
  EXPECT_EQ(list.subs[0]->ID.load(), nullptr);
  EXPECT_EQ(MP_CountValidSubTasks(p), 2);

  MP_TaskData stranger{};
  // A record not in the list is ignored without an error, and all five nodes stay.
  EXPECT_EQ(MP_RemoveSubTaskFromList(p, &stranger), noErr);
  EXPECT_EQ(LL_PtrListCount(p->subTaskList), 5);
  // Removing index 2 leaves four nodes and only index 3 live, so number 1 no longer resolves.
  EXPECT_EQ(MP_RemoveSubTaskFromList(p, list.subs[2]), noErr);
  EXPECT_EQ(LL_PtrListCount(p->subTaskList), 4);
  EXPECT_EQ(MP_CountValidSubTasks(p), 1);
  EXPECT_EQ(MP_GetSubTaskByNumber(p, 1), nullptr);

  // Lists of pointers to records kept elsewhere.
  MP_TaskData holder{}, a{}, b{}, c{};
  // a and b share type 5 but differ in subType, so type 5 with subType 0 matches only a, and index
  // 1 finds nothing.
  a.type = b.type = 5;
  c.type = 6;
  b.subType = 1;
  for (MP_TaskData *t : {&a, &b, &c}) ASSERT_EQ(MP_AddSubTaskPtr(&holder, t), noErr);
  EXPECT_EQ(MP_GetSubTaskPtrByTypeAndIndex(&holder, 5, 0, 0), &a);
  EXPECT_EQ(MP_GetSubTaskPtrByTypeAndIndex(&holder, 5, 1, 0), &b);
  EXPECT_EQ(MP_GetSubTaskPtrByTypeAndIndex(&holder, 5, 0, 1), nullptr);
  // These lists hold pointers to a, b and c, which are locals. Removing a twice is harmless, and b
  // and c remain.
  EXPECT_EQ(MP_RemoveSubTaskPtrFromList(&holder, &a), noErr);
  EXPECT_EQ(MP_RemoveSubTaskPtrFromList(&holder, &a), noErr);  // absent: nothing
  EXPECT_EQ(LL_PtrListCount(holder.subTaskList), 2);
  EXPECT_EQ(MP_GetSubTaskPtrByTypeAndIndex(&holder, 6, 0, 0), &c);
  // The holder's list nodes are disposed here by hand.
  LL_DisposeLinkedList(&holder.subTaskList);
}

TEST(EngineTaskRuntime, NilMessagesGoToInputThenFreeQueueAndStopAtTheFirstFailure) {
  SubTaskList list({{0, 19, 0, 1}, {1, 19, 0, 1}, {2, 19, 0, 1}});
  for (MP_TaskData *sub : list.subs) ASSERT_EQ(MPCreateQueue(&sub->inputQueue), noErr);
  ASSERT_EQ(MPCreateQueue(&list.subs[0]->outFreeQueue), noErr);
  // Every sub-task gets the message on its input queue, and also on its outFreeQueue when it has
  // one, which here only subs[0] does. The words are the parent's type, the project and a null
  // item.
  ASSERT_EQ(MP_SendNilMessageToAllSubTasks(&list.parent, kProject), noErr);
  for (MP_TaskData *sub : list.subs)
    EXPECT_EQ(Drain(sub->inputQueue), (std::vector<Message>{{kBZ_NoiseRedTaskType, 0xB0B0, 0}}));
  EXPECT_EQ(Drain(list.subs[0]->outFreeQueue), (std::vector<Message>{{kBZ_NoiseRedTaskType, 0xB0B0, 0}}));

  // The second worker's queue is gone: the first gets its message, the third none.
  MPDeleteQueue(list.subs[1]->inputQueue);
  // The walk stops at the deleted queue and returns its error. subs[0] already got its message,
  // and subs[2] is never reached.
  EXPECT_EQ(MP_SendNilMessageToAllSubTasks(&list.parent, nullptr), kMPInvalidIDErr);
  EXPECT_EQ(Drain(list.subs[0]->inputQueue).size(), 1u);
  EXPECT_EQ(Drain(list.subs[2]->inputQueue).size(), 0u);
  MPDeleteQueue(list.subs[0]->inputQueue);
  MPDeleteQueue(list.subs[0]->outFreeQueue);
  MPDeleteQueue(list.subs[2]->inputQueue);
}

// Each MP_Recreate call creates the resource when the handle is null. Otherwise it deletes the old
// resource and creates a fresh one. Each MP_Delete call nulls the handle.
TEST(EngineTaskRuntime, ResourcesAreDeletedRecreatedAndEmptied) {
  MPQueueID q = nullptr;
  MPEventID e = nullptr;
  MPSemaphoreID s = nullptr;
  MPCriticalRegionID r = nullptr;
  EXPECT_EQ(MP_DeleteQueue(&q), noErr);  // 0: nothing to do
  // A null handle pointer is refused with paramErr, while a null handle is simply nothing to
  // delete.
  EXPECT_EQ(MP_DeleteQueue(nullptr), paramErr);
  ASSERT_EQ(MP_RecreateQueue(&q), noErr);
  ASSERT_EQ(MP_RecreateEvent(&e), noErr);
  ASSERT_EQ(MP_RecreateSemaphore(1, 1, &s), noErr);
  ASSERT_EQ(MP_RecreateCriticalRegion(&r), noErr);

  for (intptr_t i = 0; i < 3; ++i) MPNotifyQueue(q, Word(i), nullptr, nullptr);
  MPQueueID old = q;
  ASSERT_EQ(MP_RecreateQueue(&q), noErr);
  EXPECT_NE(q, old);
  // The old ID is dead and its three pending messages are gone with it.
  EXPECT_EQ(MPNotifyQueue(old, nullptr, nullptr, nullptr), kMPInvalidIDErr);
  EXPECT_TRUE(Drain(q).empty());  // a fresh queue
  MPSemaphoreID oldSem = s;
  // Worked example: the maximum is 2 and the initial count is 0. An immediate wait times out, two
  // signals succeed and the third exceeds the maximum.
  ASSERT_EQ(MP_RecreateSemaphore(2, 0, &s), noErr);
  EXPECT_EQ(MPWaitOnSemaphore(oldSem, kDurationImmediate), kMPInvalidIDErr);
  EXPECT_EQ(MPWaitOnSemaphore(s, kDurationImmediate), kMPTimeoutErr);
  EXPECT_EQ(MPSignalSemaphore(s), noErr);
  EXPECT_EQ(MPSignalSemaphore(s), noErr);
  EXPECT_EQ(MPSignalSemaphore(s), kMPInsufficientResourcesErr);

  EXPECT_EQ(MP_EmptyQueue(q), noErr);  // empty
  for (intptr_t i = 0; i < 5; ++i) MPNotifyQueue(q, Word(i), nullptr, nullptr);
  // The five pending messages are discarded, and a following immediate wait finds none.
  EXPECT_EQ(MP_EmptyQueue(q), noErr);
  EXPECT_EQ(MPWaitOnQueue(q, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr);

  EXPECT_EQ(MP_DeleteQueue(&q), noErr);
  EXPECT_EQ(q, nullptr);
  // The queue saved before recreation was deleted, so emptying it fails.
  EXPECT_EQ(MP_EmptyQueue(old), kMPInvalidIDErr);
  EXPECT_EQ(MP_DeleteEvent(&e), noErr);
  EXPECT_EQ(MP_DeleteSemaphore(&s), noErr);
  EXPECT_EQ(MP_DeleteCriticalRegion(&r), noErr);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(r, nullptr);

  // The expected block is 32-byte aligned and zero-filled. It is released with MPFree.
  auto *block = static_cast<UInt8 *>(MP_NewPtrClear(1000));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
  int nonZero = 0;
  for (int i = 0; i < 1000; ++i) nonZero += block[i] != 0;
  EXPECT_EQ(nonZero, 0);
  MPFree(block);
}

TEST(EngineTaskRuntime, TimeConversionsAndDelays) {
  // Absolute time here counts nanoseconds: 20 ms is 20000000, and 5000000000000 is 5000000 ms.
  EXPECT_EQ(MP_AbsoluteToMilliSecond(DurationToAbsolute(1500)), 1500);
  EXPECT_EQ(MP_AbsoluteToMilliSecond(AbsoluteTime(5000000000000ull)), 5000000);  // beyond 32 bits
  EXPECT_EQ(MP_DurationToMilliSecond(250), 250);
  // A negative Duration counts microseconds, so -3000 is 3 ms. kDurationForever maps to the
  // largest SInt32.
  EXPECT_EQ(MP_DurationToMilliSecond(Duration(-3000)), 3);
  EXPECT_EQ(MP_DurationToMilliSecond(kDurationForever), 0x7FFFFFFF);
  EXPECT_EQ(MP_MilliSecondToAbsolute(20), AbsoluteTime(20000000));
  // Negative milliseconds clamp to an absolute time of 0.
  EXPECT_EQ(MP_MilliSecondToAbsolute(-5), AbsoluteTime(0));
  EXPECT_EQ(SInt32(MP_MilliSecondToDuration(40)), 40);
  EXPECT_EQ(MP_DurationToMilliSecond(MP_MilliSecondToDuration(123456)), 123456);

  AbsoluteTime start = UpTime();
  EXPECT_EQ(MP_DelayMillisec(2), noErr);
  // Only a lower bound is checked, since scheduling may stretch a delay but must never shorten it.
  EXPECT_GE(UpTime() - start, MP_MilliSecondToAbsolute(2));
  start = UpTime();
  EXPECT_EQ(MP_DelayTicks(1), noErr);  // one tick is 17 ms
  EXPECT_GE(UpTime() - start, MP_MilliSecondToAbsolute(17));
  // A zero-second delay is only checked for its status.
  EXPECT_EQ(MP_DelaySec(0), noErr);
}

// finished is set only when the sender's type equals the creator's type and the code is one of the
// six stop messages. The same codes from any other sender leave it clear. Every case still returns
// the third word as the buffer and the first word as the sender.
TEST(EngineTaskRuntime, WaitForBufferFinishesOnlyOnTheCreatorsStopCodes) {
  MP_TaskData creator{}, stage{};
  creator.type = kBZ_MainTaskType;
  stage.type = kBZ_NoiseRedTaskType;
  stage.creator = &creator;
  ASSERT_EQ(MPCreateQueue(&stage.inputQueue), noErr);
  struct Case {
    BZ_TaskType sender;
    intptr_t code;
    bool finishes;
  };
  const Case cases[] = {
      {kBZ_MainTaskType, kBZ_CancelProjectMessage, true},  {kBZ_MainTaskType, kBZ_CancelPreviewCalcMessage, true},
      {kBZ_MainTaskType, kBZ_CancelMovieAnalysisMessage, true}, {kBZ_MainTaskType, kBZ_AppQuitMessage, true},
      {kBZ_MainTaskType, kBZ_ErrorStopMessage, true},      {kBZ_MainTaskType, kBZ_EndOfStreamMessage, true},
      {kBZ_MainTaskType, kBZ_RunProjectMessage, false},    {kBZ_MainTaskType, 5034, false},
      {kBZ_MainTaskType, kBZ_AnalyseFrameMessage, false},  {kBZ_MainTaskType, 0, false},
      {kBZ_VarBrTaskType, kBZ_EndOfStreamMessage, false},  {kBZ_VarBrTaskType, kBZ_CancelProjectMessage, false},
      {kBZ_ProcSubTaskType, kBZ_ErrorStopMessage, false},
  };
  for (const Case &c : cases) {
    // Names the failing sender and code in the test output.
    SCOPED_TRACE(testing::Message() << c.sender << " sends " << c.code);
    ASSERT_EQ(MPNotifyQueue(stage.inputQueue, Word(c.sender), kProject, Word(c.code)), noErr);
    void *buffer = nullptr;
    BZ_TaskType sender = kBZ_NoTaskType;
    Boolean finished = false;
    EXPECT_EQ(BZ_WaitForBuffer(&stage, stage.inputQueue, &buffer, &sender, &finished), noErr);
    EXPECT_EQ(FromWord(buffer), c.code);
    EXPECT_EQ(sender, c.sender);
    EXPECT_EQ(bool(finished), c.finishes);
  }
  // finished already set stays set; a task without a creator takes no stop code.
  MPNotifyQueue(stage.inputQueue, Word(kBZ_CopyTaskType), kProject, Word(0x1000));
  Boolean finished = true;
  // The call only ever sets finished, never clears it. It also accepts null buffer and sender
  // outputs.
  EXPECT_EQ(BZ_WaitForBuffer(&stage, stage.inputQueue, nullptr, nullptr, &finished), noErr);
  EXPECT_TRUE(finished);
  MP_TaskData orphan{};
  MPNotifyQueue(stage.inputQueue, Word(0), kProject, Word(kBZ_ErrorStopMessage));
  finished = false;
  // With no creator there is no sender that can stop the task, even for the error stop code.
  EXPECT_EQ(BZ_WaitForBuffer(&orphan, stage.inputQueue, nullptr, nullptr, &finished), noErr);
  EXPECT_FALSE(finished);
  // A failed wait finishes.
  MPQueueID gone = stage.inputQueue;
  MPDeleteQueue(gone);
  // A failed wait returns its error and counts as finished, so a caller's loop cannot spin on a
  // dead queue.
  EXPECT_EQ(BZ_WaitForBuffer(&stage, gone, nullptr, nullptr, &finished), kMPInvalidIDErr);
  EXPECT_TRUE(finished);
}

// Each call sends the in-buffer to freeQueue and the out-buffer to nextQueue, with words task
// type, project and buffer. Either half is skipped when its buffer or its queue is null.
TEST(EngineTaskRuntime, NotifyFrameSkipsTheHalfWithoutBufferOrQueue) {
  MPQueueID freeQ = nullptr, nextQ = nullptr;
  ASSERT_EQ(MPCreateQueue(&freeQ), noErr);
  ASSERT_EQ(MPCreateQueue(&nextQ), noErr);
  void *in = Word(0x1000), *out = Word(0x2000);
  struct Case {
    MPQueueID freeQueue, nextQueue;
    void *inBuffer, *outBuffer;
    size_t toFree, toNext;
  };
  const Case cases[] = {
      {freeQ, nextQ, in, out, 1, 1},          {freeQ, nextQ, nullptr, out, 0, 1},
      {freeQ, nextQ, in, nullptr, 1, 0},      {nullptr, nextQ, in, out, 0, 1},
      {freeQ, nullptr, in, out, 1, 0},        {nullptr, nullptr, in, out, 0, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BZ_NotifyFrame(kProject, kBZ_RlTaskType, c.freeQueue, c.nextQueue, c.inBuffer, c.outBuffer), noErr);
    std::vector<Message> freed = Drain(freeQ), handed = Drain(nextQ);
    EXPECT_EQ(freed.size(), c.toFree);
    EXPECT_EQ(handed.size(), c.toNext);
    for (const Message &m : freed) EXPECT_EQ(m, (Message{kBZ_RlTaskType, 0xB0B0, 0x1000}));
    for (const Message &m : handed) EXPECT_EQ(m, (Message{kBZ_RlTaskType, 0xB0B0, 0x2000}));
  }
  // A failing first half does not stop the second; its failure is the result.
  MPQueueID gone = nullptr;
  MPCreateQueue(&gone);
  MPDeleteQueue(gone);
  // The free half fails on the deleted queue, yet nextQ still gets its message, and the call
  // returns the free half's error.
  EXPECT_EQ(BZ_NotifyFrame(kProject, kBZ_RlTaskType, gone, nextQ, in, out), kMPInvalidIDErr);
  EXPECT_EQ(Drain(nextQ).size(), 1u);
  MPDeleteQueue(freeQ);
  MPDeleteQueue(nextQ);
}

TEST(EngineTaskRuntime, CopyFrameInfoCopiesTheFrameButNotTheBuffer) {
  UInt8 a = 0, b = 0;
  BZ_FrameBuffInfo in{}, out{};
  in.number = 3;
  in.ptr = &a;
  in.frameNum = 41;
  in.inArrayNum = 5;
  in.outArrayNum = 6;
  in.statsNum = 2;
  in.actualSize = 9999;
  in.time = 600;
  in.duration = 20;
  in.copyFromCache = true;
  out.number = 7;
  out.ptr = &b;
  out.outArrayNum = -1;
  // Worked example: in's outArrayNum 6 becomes out's inArrayNum. in's inArrayNum 5 and
  // copyFromCache are not carried over. out keeps its own number 7, its ptr &b and its outArrayNum
  // -1.
  BZ_CopyFrameInfo(&in, &out);
  EXPECT_EQ(out.frameNum, 41);
  EXPECT_EQ(out.inArrayNum, 6);
  EXPECT_EQ(out.statsNum, 2);
  EXPECT_EQ(out.actualSize, 9999u);
  EXPECT_EQ(out.time, 600);
  EXPECT_EQ(out.duration, 20);
  EXPECT_EQ(out.outArrayNum, -1);
  EXPECT_EQ(out.number, 7);
  EXPECT_EQ(out.ptr, &b);
  EXPECT_FALSE(out.copyFromCache);
}

// A stage record with a pool of n small buffers whose descriptors carry the given frame numbers.
struct Pool {
  std::unique_ptr<BZ_BuffInfo> stage = std::make_unique<BZ_BuffInfo>();
  std::vector<UInt8> block;
  explicit Pool(SInt32 n, size_t size = 32) : block(size_t(n) * size) {
    stage->size = size;
    stage->numFrameBuffers = n;
    for (SInt32 i = 0; i < n; ++i) {
      stage->frameBuffInfo[i].number = i;
      stage->frameBuffInfo[i].ptr = block.data() + size_t(i) * size;
      stage->frameBuffInfo[i].frameNum = 100 + i;
      stage->frameBuffInfo[i].inArrayNum = i;
    }
    EXPECT_EQ(MPCreateQueue(&stage->mpInfo.outputPool), noErr);
  }
  ~Pool() { MPDeleteQueue(stage->mpInfo.outputPool); }
  UInt8 *Buffer(SInt32 i) { return stage->frameBuffInfo[i].ptr; }
  void Post(std::initializer_list<SInt32> buffers) {
    // Each posted message carries the sub-task type, the project, and the buffer pointer as its
    // third word.
    for (SInt32 i : buffers) MPNotifyQueue(stage->mpInfo.outputPool, Word(kBZ_ProcSubTaskType), kProject, Buffer(i));
  }
  std::vector<intptr_t> Contents() {
    std::vector<intptr_t> order;
    for (const Message &m : Drain(stage->mpInfo.outputPool)) {
      BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(stage.get(), Word(m.w3));
      // Contents drains the pool and records -1 for a pointer that no descriptor of this stage
      // owns.
      order.push_back(info ? info->number : -1);
    }
    return order;
  }
};

TEST(EngineTaskRuntime, OutputPoolHandsOnFramesOnlyInOrder) {
  // Only later frames: one rotation, nothing handed on, the pool keeps them in their order.
  {
    Pool pool(6);
    pool.stage->mpInfo.outFrameNum = 100;
    pool.Post({3, 1, 2});
    // frame starts non-null so that the expected null shows the call cleared it.
    UInt8 *frame = pool.Buffer(5);
    EXPECT_EQ(BZ_GetFrameFromOutputPool(kBZ_ProjStateExecuting, pool.stage.get(), kBZ_NoiseRedTaskType,
                                        &pool.stage->mpInfo, &frame),
              noErr);
    EXPECT_EQ(frame, nullptr);
    // Frames 103, 101 and 102 are queued, but the wanted frame is 100, so none is handed on and
    // outFrameNum stays.
    EXPECT_EQ(pool.stage->mpInfo.outFrameNum.load(), 100);
    // The first buffer was taken twice (it closes the rotation), so it now stands last.
    EXPECT_EQ(pool.Contents(), (std::vector<intptr_t>{1, 2, 3}));
  }
  // The wanted frame first: taken at once, the rest untouched; then the next ones in turn.
  {
    Pool pool(6);
    pool.stage->mpInfo.outFrameNum = 102;
    pool.Post({2, 4, 3});
    UInt8 *frame = nullptr;
    auto take = [&] {
      return BZ_GetFrameFromOutputPool(kBZ_ProjStateExecuting, pool.stage.get(), kBZ_NoiseRedTaskType,
                                       &pool.stage->mpInfo, &frame);
    };
    // Queued frames are 102, 104, 103. Each take that succeeds advances outFrameNum by one, from
    // 102 through 103 and 104 to 105.
    ASSERT_EQ(take(), noErr);
    EXPECT_EQ(frame, pool.Buffer(2));
    ASSERT_EQ(take(), noErr);
    EXPECT_EQ(frame, pool.Buffer(3));  // behind 4: 4 goes round once
    ASSERT_EQ(take(), noErr);
    EXPECT_EQ(frame, pool.Buffer(4));
    ASSERT_EQ(take(), noErr);  // empty
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(pool.stage->mpInfo.outFrameNum.load(), 105);
  }
  // Analysis and preview runs order by inArrayNum; re-posted buffers carry the collector's type and no project.
  {
    Pool pool(4);
    pool.stage->mpInfo.outFrameNum = 0;
    pool.Post({1, 0});
    UInt8 *frame = nullptr;
    // While analysing, the wanted key is inArrayNum 0. Buffer 1 comes first, does not match and
    // goes back, so buffer 0 is returned.
    ASSERT_EQ(BZ_GetFrameFromOutputPool(kBZ_ProjStateAnalyzingMovie, pool.stage.get(), kBZ_RlTaskType,
                                        &pool.stage->mpInfo, &frame),
              noErr);
    EXPECT_EQ(frame, pool.Buffer(0));
    std::vector<Message> left = Drain(pool.stage->mpInfo.outputPool);
    ASSERT_EQ(left.size(), 1u);
    // The re-posted message carries kBZ_RlTaskType, the type passed in, and a project word of 0.
    EXPECT_EQ(left[0], (Message{kBZ_RlTaskType, 0, FromWord(pool.Buffer(1))}));
  }
  // A buffer from another pool has no key: an error, not an endless rotation.
  {
    Pool pool(4), other(4);
    MPNotifyQueue(pool.stage->mpInfo.outputPool, Word(kBZ_ProcSubTaskType), kProject, other.Buffer(0));
    UInt8 *frame = pool.Buffer(1);
    // Other's buffer maps to no descriptor of this pool. The call gives paramErr and clears frame
    // instead of rotating forever.
    EXPECT_EQ(BZ_GetFrameFromOutputPool(kBZ_ProjStateExecuting, pool.stage.get(), kBZ_NoiseRedTaskType,
                                        &pool.stage->mpInfo, &frame),
              paramErr);
    EXPECT_EQ(frame, nullptr);
  }
}

TEST(EngineTaskRuntime, FrameBuffInfoLookupStaysInsideThePool) {
  // Four contiguous 100-byte buffers, so an offset maps to descriptor offset / 100 while it is
  // inside 0..399. Example: 350 gives 3, while 400 and -1 fall outside and give none.
  Pool pool(4, 100);
  BZ_BuffInfo *stage = pool.stage.get();
  UInt8 *first = pool.Buffer(0);
  struct Case {
    intptr_t offset;
    SInt32 expected;  // descriptor number, -1 for none
  };
  for (Case c : {Case{0, 0}, Case{99, 0}, Case{100, 1}, Case{350, 3}, Case{399, 3}, Case{400, -1}, Case{-1, -1},
                 Case{100000, -1}}) {
    SCOPED_TRACE(c.offset);
    BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(stage, first + c.offset);
    EXPECT_EQ(info ? info->number : -1, c.expected);
  }
  EXPECT_EQ(BZ_GetFrameBuffInfo(stage, nullptr), nullptr);
  // Only one pool is set up, so the second-pool lookup finds nothing.
  EXPECT_EQ(BZ_GetFrameBuffInfo2(stage, first), nullptr);  // no second pool
  EXPECT_EQ(BZ_GetFrameBuffInfoBasic(stage->frameBuffInfo, first, 0, 4), nullptr);
  stage->numFrameBuffers = 1000;  // a damaged count cannot take the lookup past the descriptors
  EXPECT_EQ(BZ_GetFrameBuffInfo(stage, first + 100 * kBZ_MaxFrameBuffers), nullptr);
}

// A worker that ends on a nil item: with status 0, except worker 1 when the nil message's second word is 1.
OSStatus WorkerEndsOnNil(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  for (;;) {
    void *message2 = nullptr, *item = nullptr;
    OSStatus err = MPWaitOnQueue(self->inputQueue, nullptr, &message2, &item, kDurationForever);
    // A failing wait, such as on a deleted queue, ends the worker with that status.
    if (err != noErr) return err;
    // The nil item ends the loop. The second word decides the status, so with failing set to 1
    // worker 1 returns -36.
    if (item == nullptr) return self->number == 1 && message2 == Word(1) ? OSStatus(-36) : noErr;
  }
}

// Both ways of feeding workers; the second run has one worker end with an error, which must still count.
TEST(EngineTaskRuntime, SubTasksAreCreatedAndClosedWithTheirQueues) {
  // Four runs, one for each combination of shared input and failing worker.
  for (bool shared : {false, true}) {
    for (intptr_t failing : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "shared " << shared << ", failing " << failing);
      MP_TaskData stage{};
      stage.type = kBZ_CrossLumaTaskType;
      stage.termMessage2 = kProject;
      stage.numSubTasks = 4;
      ASSERT_EQ(MPCreateQueue(&stage.inputQueue), noErr);
      MPQueueID sharedQueue = nullptr;
      if (shared) {
        ASSERT_EQ(MPCreateQueue(&sharedQueue), noErr);
      }
      ASSERT_EQ(BZ_CreateSubTasks(&stage, WorkerEndsOnNil, sharedQueue), noErr);
      ASSERT_EQ(LL_PtrListCount(stage.subTaskList), 4);
      EXPECT_EQ(MP_CountValidSubTasks(&stage), 4);
      std::vector<MPQueueID> ownQueues;
      for (SInt32 i = 0; i < 4; ++i) {
        MP_TaskData *w = MP_GetSubTaskByNumber(&stage, i);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->type, OSType(kBZ_ProcSubTaskType));
        EXPECT_EQ(w->termMessage1, Word(kBZ_ProcSubTaskType));
        EXPECT_EQ(w->termMessage2, kProject);
        // Workers report their end to the stage's own input queue, with the sub-task type and the
        // stage's project as the first two words.
        EXPECT_EQ(w->termQueue, stage.inputQueue);
        EXPECT_EQ(w->creator, &stage);
        EXPECT_EQ(w->entryPoint, WorkerEndsOnNil);
        if (shared) {
          EXPECT_EQ(w->inputQueue, sharedQueue);
          // A shared queue is the caller's, so no flag is set and closing leaves it alive. Own
          // queues are flagged and deleted.
          EXPECT_EQ(w->queuesAllocated, 0);
        } else {
          EXPECT_NE(w->inputQueue, nullptr);
          EXPECT_EQ(w->queuesAllocated, kMP_InputQueueAlloc);
          ownQueues.push_back(w->inputQueue);
        }
      }
      // Stray data from the previous stage waits on the stage's queue, and the stage's collector has sent its
      // measurement's end of stream: both dropped while closing. The collector's own end, which arrived
      // meanwhile too, stays for the stage to take next.
      MPNotifyQueue(stage.inputQueue, Word(kBZ_CopyTaskType), kProject, Word(0x4000));
      MPNotifyQueue(stage.inputQueue, Word(kBZ_CrossLumaTaskType), kProject, Word(kBZ_EndOfStreamMessage));
      MPNotifyQueue(stage.inputQueue, Word(kBZ_CrossLumaTaskType), kProject, Word(-43));
      // Closing returns noErr even when worker 1 ended with -36.
      EXPECT_EQ(BZ_CloseProcSubTasks(&stage, Word(failing)), noErr);
      void *sender = nullptr, *project = nullptr, *code = nullptr;
      ASSERT_EQ(MPWaitOnQueue(stage.inputQueue, &sender, &project, &code, kDurationImmediate), noErr)
          << "the collector's end was dropped";
      EXPECT_EQ(sender, Word(kBZ_CrossLumaTaskType));
      EXPECT_EQ(project, kProject);
      EXPECT_EQ(code, Word(-43));
      // Nothing else is left, not even the workers' termination messages, so closing must have
      // taken all four.
      EXPECT_EQ(MPWaitOnQueue(stage.inputQueue, &sender, &project, &code, kDurationImmediate), kMPTimeoutErr);
      EXPECT_EQ(MP_CountValidSubTasks(&stage), 0);
      EXPECT_EQ(stage.subTaskList, nullptr);
      // Each worker's own input queue was deleted by closing.
      for (MPQueueID q : ownQueues) EXPECT_EQ(MPNotifyQueue(q, nullptr, nullptr, nullptr), kMPInvalidIDErr);
      if (shared) {
        EXPECT_EQ(MPNotifyQueue(sharedQueue, nullptr, nullptr, nullptr), noErr);  // the caller's: kept
        MPDeleteQueue(sharedQueue);
      }
      MPDeleteQueue(stage.inputQueue);
    }
  }
}

}  // namespace

namespace {

TEST(EngineTaskTemplates, WorkersShareTheItemsAnswerAndStop) {
  sTaskDataPtr tasks = nullptr;
  UInt32 n = 0;
  MPQueueID notification = 0;
  // One worker record is expected per scheduled processor, plus a notification queue that collects
  // their ends.
  ASSERT_EQ(MP_CreateTasksTempl(&tasks, &n, &notification), noErr);
  ASSERT_NE(tasks, nullptr);
  EXPECT_EQ(n, UInt32(MPProcessorsScheduled()));
  // The last worker waiting on its request queue marks the moment from which requests can be
  // posted.
  ASSERT_TRUE(WaitUntil([&] { return PL_MPWaiterCount(tasks[n - 1].requestQueue) == 1; }));

  // Every item belongs to exactly one worker, the remainder to the last one.
  SInt32 total = SInt32(7 * n + (n > 1 ? 3 : 0));
  EXPECT_EQ(MP_NotifyTasksTempl(tasks, 100, total, n), noErr);
  SInt32 next = 100;
  for (UInt32 i = 0; i < n; ++i) {
    EXPECT_EQ(tasks[i].firstItem, next) << i;
    next += tasks[i].numItems;
  }
  EXPECT_EQ(next, 100 + total);
  // A worker count of 0 is refused.
  EXPECT_EQ(MP_NotifyTasksTempl(tasks, 0, 5, 0), paramErr);

  // A second round works as well: the workers wait for more.
  EXPECT_EQ(MP_NotifyTasksTempl(tasks, 0, total, n), noErr);

  // A request other than 1 or 2 ends that worker with -1, posted on its result queue and as its end.
  ASSERT_EQ(MPNotifyQueue(tasks[0].requestQueue, Word(kMP_TemplRequestQuit), nullptr, nullptr), noErr);
  void *answer = nullptr, *result = nullptr;
  // The quit request makes worker 0 answer -1 on its result queue. Its end then arrives on the
  // notification queue with status -1.
  ASSERT_EQ(MPWaitOnQueue(tasks[0].resultQueue, &answer, nullptr, nullptr, kHangLimit), noErr);
  EXPECT_EQ(FromWord(answer), -1);
  ASSERT_EQ(MPWaitOnQueue(notification, nullptr, nullptr, &result, kHangLimit), noErr);
  EXPECT_EQ(StatusFromWord(result), -1);
  tasks[0].taskID = 0;  // its end has been taken

  EXPECT_EQ(MP_StopTasksTempl(tasks, n, notification), noErr);
  EXPECT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));
  // A null record pointer is refused with paramErr.
  EXPECT_EQ(MP_CreateTasksTempl(nullptr, &n, &notification), paramErr);
}

TEST(EngineTaskTemplates, PeriodicAndAlternatingTasksRunUntilTerminated) {
  MPQueueID term = 0;
  ASSERT_EQ(MPCreateQueue(&term), noErr);

  MP_PeriodicTemplData periodic{};
  MPTaskID periodicID = 0;
  // The fifth argument becomes the first word of each termination message. Values 1, 2 and 3 tell
  // the three tasks apart.
  ASSERT_EQ(MPCreateTask(MP_PeriodicTaskTempl, &periodic, 0, term, Word(1), nullptr, 0, &periodicID), noErr);

  MP_HighLowTemplData turns{};
  // Both semaphores start at 0 with a maximum of 1, so the two threads advance only by signalling
  // each other.
  ASSERT_EQ(MPCreateSemaphore(1, 0, &turns.first), noErr);
  ASSERT_EQ(MPCreateSemaphore(1, 0, &turns.second), noErr);
  MPTaskID high = 0, low = 0;
  ASSERT_EQ(MPCreateTask(MP_low_thread, &turns, 0, term, Word(2), nullptr, 0, &low), noErr);
  ASSERT_EQ(MPCreateTask(MP_high_thread, &turns, 0, term, Word(3), nullptr, 0, &high), noErr);

  // Polling waits until the periodic task has woken at least three times and the alternating pair
  // has done 100 units.
  EXPECT_TRUE(WaitUntil([&] { return periodic.wakeUps.load() >= 3 && turns.unitsDone.load() >= 100; }));

  for (MPTaskID task : {periodicID, high, low}) EXPECT_EQ(MPTerminateTask(task, -128), noErr);
  std::vector<intptr_t> ended;
  for (int i = 0; i < 3; ++i) {
    void *who = nullptr, *result = nullptr;
    ASSERT_EQ(MPWaitOnQueue(term, &who, nullptr, &result, kHangLimit), noErr);
    EXPECT_EQ(StatusFromWord(result), -128);
    ended.push_back(FromWord(who));
  }
  // Ends arrive in no fixed order, so the IDs are sorted before the comparison.
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<intptr_t>{1, 2, 3}));
  // The semaphores are deleted only after no task is live, so none is deleted under a task still
  // waiting on it.
  EXPECT_TRUE(WaitUntil([] { return PL_MPLiveTaskCount() == 0; }));
  MPDeleteSemaphore(turns.first);
  MPDeleteSemaphore(turns.second);
  MPDeleteQueue(term);
}

}  // namespace
