// The task library (MP_) and the frame pipeline's shared pieces (BZ_).
#include "tasks/task_runtime.h"

#include "general/memory_lists.h"
#include "platform/core/event_loop.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {

// Waits without time-out; on the main thread it keeps dispatching posted events meanwhile.
OSStatus WaitForever(MPQueueID queue, void **param1, void **param2, void **param3) {
  // Returns only when a message arrives or the wait fails; a nullptr word pointer discards that
  // part of the message.
  return PL_WaitOnQueueDispatching(queue, param1, param2, param3, kDurationForever);
}

// The range is inclusive, so both named codes and every code between them count as stop codes.
bool IsStopCode(intptr_t code) { return code >= kBZ_CancelProjectMessage && code <= kBZ_EndOfStreamMessage; }

// Visits the embedded records of a list of MP_TaskDataLE in list order and returns the address of
// the first one the visitor accepts, or nullptr. A visitor that always returns false walks the
// whole list, which is how counting is done here. Only lists built from MP_TaskDataLE fit this
// walk, not lists filled by MP_AddSubTaskPtr.
template <class Visit>
MP_TaskData *FindEmbedded(MP_TaskData *taskData, Visit visit) {
  if (taskData == nullptr) return nullptr;
  for (auto *le = static_cast<MP_TaskDataLE *>(taskData->subTaskList); le != nullptr; le = le->next)
    if (visit(le->taskData)) return &le->taskData;
  return nullptr;
}

// With the bit clear the field is left untouched, so a queue the creator assigned (a shared input
// queue, or the stage's input queue as termQueue) is kept and not replaced.
OSStatus CreateFlaggedQueue(const MP_TaskData *taskData, SInt32 bit, MPQueueID *queue) {
  if ((taskData->queuesAllocated & bit) == 0) return noErr;
  return MPCreateQueue(queue);
}

// Mirrors CreateFlaggedQueue: unflagged queues are never deleted here, while flagged ones are
// deleted and their field cleared by MP_DeleteQueue.
OSStatus DeleteFlaggedQueue(const MP_TaskData *taskData, SInt32 bit, MPQueueID *queue) {
  if ((taskData->queuesAllocated & bit) == 0) return noErr;
  return MP_DeleteQueue(queue);
}

}  // namespace

// ---- Tasks and sub-tasks ---------------------------------------------------------------------------------

OSStatus MP_CreateTask(MP_TaskData *taskData) {
  if (taskData == nullptr) return paramErr;
  OSStatus err;
  // Queues are made in a fixed order and the first failure returns at once, leaving the earlier
  // queues for MP_DisposeTask to delete.
  if ((err = CreateFlaggedQueue(taskData, kMP_InFreeQueueAlloc, &taskData->inFreeQueue)) != noErr) return err;
  if ((err = CreateFlaggedQueue(taskData, kMP_InputQueueAlloc, &taskData->inputQueue)) != noErr) return err;
  if ((err = CreateFlaggedQueue(taskData, kMP_OutFreeQueueAlloc, &taskData->outFreeQueue)) != noErr) return err;
  if ((err = CreateFlaggedQueue(taskData, kMP_OutputQueueAlloc, &taskData->outputQueue)) != noErr) return err;
  if ((err = CreateFlaggedQueue(taskData, kMP_TermQueueAlloc, &taskData->termQueue)) != noErr) return err;
  // termQueue must exist before MPCreateTask, which is handed it as the queue for the end-of-task
  // message.
  if ((err = CreateFlaggedQueue(taskData, kMP_ResumeQueueAlloc, &taskData->resumeQueue)) != noErr) return err;
  // Starts at nullptr so ID never keeps an earlier task's identifier when creation produces none.
  MPTaskID id = nullptr;
  err = MPCreateTask(taskData->entryPoint, taskData, kMP_TaskStackSize, taskData->termQueue,
                     taskData->termMessage1, taskData->termMessage2, 0, &id);
  taskData->ID = id;
  return err;
}

OSStatus MP_TerminateTask(MP_TaskData *taskData, Boolean waitingOnTermQueue, OSStatus termMessage) {
  if (taskData == nullptr) return paramErr;
  MPTaskID id = taskData->ID;
  if (id == nullptr) return noErr;
  OSStatus err = MPTerminateTask(id, termMessage);
  if (err == kMPInsufficientResourcesErr) err = noErr;  // it had ended already: its message is on termQueue
  // ID is cleared before any wait, so MP_CountValidSubTasks and the lookups already treat the task
  // as gone.
  taskData->ID = nullptr;
  if (err == noErr && waitingOnTermQueue) {
    void *result = nullptr;
    // The third word of the termination message carries the task's result. When this wait fails,
    // MP_DisposeTask is skipped and the queues stay allocated.
    if (WaitForever(taskData->termQueue, nullptr, nullptr, &result) != noErr) return kMP_TerminateTaskErr;
    MP_DisposeTask(taskData);
    return OSStatus(BZ_FromWord(result));
  }
  // Without waiting, the queues stay allocated and the caller still has to dispose of them.
  return err == kMPTimeoutErr ? kMP_TerminateTaskErr : err;
}

OSStatus MP_DisposeTask(MP_TaskData *taskData) {
  if (taskData == nullptr) return paramErr;
  OSStatus first = noErr;
  // Records only the first failure while every later deletion still runs, so one failing queue
  // does not leave the others behind.
  auto keep = [&first](OSStatus err) {
    if (first == noErr) first = err;
  };
  keep(DeleteFlaggedQueue(taskData, kMP_InFreeQueueAlloc, &taskData->inFreeQueue));
  keep(DeleteFlaggedQueue(taskData, kMP_InputQueueAlloc, &taskData->inputQueue));
  keep(DeleteFlaggedQueue(taskData, kMP_OutFreeQueueAlloc, &taskData->outFreeQueue));
  keep(DeleteFlaggedQueue(taskData, kMP_OutputQueueAlloc, &taskData->outputQueue));
  keep(DeleteFlaggedQueue(taskData, kMP_ResumeQueueAlloc, &taskData->resumeQueue));
  // termQueue is deleted last, after resumeQueue, unlike the creation order.
  keep(DeleteFlaggedQueue(taskData, kMP_TermQueueAlloc, &taskData->termQueue));
  return first;
}

OSStatus MP_AddSubTaskPtr(MP_TaskData *taskData, MP_TaskData *subTaskData) {
  if (taskData == nullptr || subTaskData == nullptr) return paramErr;
  MP_TaskDataPtrLE *le = nullptr;
  // The element stores only a pointer, and the record it points to must outlive its place in the
  // list. The embedded lookups cast the list to MP_TaskDataLE, so a list filled this way must be
  // read with the Ptr variants.
  OSStatus err = LL_AddNewPtr(sizeof(MP_TaskDataPtrLE), nullptr, &taskData->subTaskList, &le);
  if (err != noErr) return err;
  le->taskData = subTaskData;
  return noErr;
}

OSStatus MP_RemoveSubTaskFromList(MP_TaskData *taskData, MP_TaskData *subTaskData) {
  if (taskData == nullptr) return paramErr;
  for (auto *le = static_cast<MP_TaskDataLE *>(taskData->subTaskList); le != nullptr; le = le->next) {
    // Compares the address of the embedded record, so subTaskData must be a pointer taken from
    // this list, such as one returned by MP_GetSubTaskByNumber.
    if (&le->taskData == subTaskData) {
      LL_DeletePtr(&taskData->subTaskList, &le);
      // The loop stops right after the deletion, so the deleted element is never followed to its
      // next.
      break;
    }
  }
  // An unknown pointer is not an error: noErr comes back with the list unchanged.
  return noErr;
}

OSStatus MP_RemoveSubTaskPtrFromList(MP_TaskData *taskData, MP_TaskData *subTaskData) {
  if (taskData == nullptr) return paramErr;
  for (auto *le = static_cast<MP_TaskDataPtrLE *>(taskData->subTaskList); le != nullptr; le = le->next) {
    if (le->taskData == subTaskData) {
      LL_DeletePtr(&taskData->subTaskList, &le);
      break;
    }
  }
  return noErr;
}

SInt32 MP_CountValidSubTasks(MP_TaskData *taskData) {
  // A null taskData gives 0, since FindEmbedded then visits nothing.
  SInt32 count = 0;
  FindEmbedded(taskData, [&count](MP_TaskData &sub) {
    if (sub.ID != nullptr) ++count;
    return false;
  });
  return count;
}

MP_TaskData *MP_GetSubTaskByNumber(MP_TaskData *taskData, SInt32 number) {
  // Ended sub-tasks (ID nullptr) are skipped, so a number is found only while its task runs.
  return FindEmbedded(taskData, [number](MP_TaskData &sub) { return sub.number == number && sub.ID != nullptr; });
}

MP_TaskData *MP_GetSubTaskByTypeAndIndex(MP_TaskData *taskData, OSType type, OSType subType, SInt32 index) {
  return FindEmbedded(taskData, [&](MP_TaskData &sub) {
    // index-- runs only for records matching both type and subType, so index counts matches. With
    // index 1, the first match tests 1 and drops to 0; the second tests 0 and is returned. A
    // negative index never reaches 0 and gives nullptr.
    return sub.type == type && sub.subType == subType && index-- == 0;
  });
}

MP_TaskData *MP_GetSubTaskPtrByTypeAndIndex(MP_TaskData *taskData, OSType type, OSType subType, SInt32 index) {
  if (taskData == nullptr) return nullptr;
  for (auto *le = static_cast<MP_TaskDataPtrLE *>(taskData->subTaskList); le != nullptr; le = le->next) {
    MP_TaskData *sub = le->taskData;
    // Null pointers in the list are skipped without using up the index.
    if (sub != nullptr && sub->type == type && sub->subType == subType && index-- == 0) return sub;
  }
  return nullptr;
}

OSStatus MP_SendNilMessageToAllSubTasks(MP_TaskData *taskData, void *message2) {
  if (taskData == nullptr) return paramErr;
  // The parent's type is the sender word, which is how TakeBuffer in a worker recognises its
  // creator's message.
  void *sender = BZ_Word(intptr_t(taskData->type));
  for (auto *le = static_cast<MP_TaskDataLE *>(taskData->subTaskList); le != nullptr; le = le->next) {
    MP_TaskData &sub = le->taskData;
    OSStatus err;
    // The third word is nullptr, which makes this a nil message. Workers sharing one input queue
    // each cause one post to it, so n workers put n messages on the shared queue.
    if (sub.inputQueue != nullptr && (err = MPNotifyQueue(sub.inputQueue, sender, message2, nullptr)) != noErr)
      return err;
    if (sub.outFreeQueue != nullptr && (err = MPNotifyQueue(sub.outFreeQueue, sender, message2, nullptr)) != noErr)
      return err;
  }
  return noErr;
}

OSStatus MP_InvalidateAnySubTask(MP_TaskData *taskData) {
  if (taskData == nullptr) return paramErr;
  // Which live sub-task gets cleared does not matter to a caller that only counts ends, as
  // BZ_CloseProcSubTasks does.
  MP_TaskData *live = FindEmbedded(taskData, [](MP_TaskData &sub) { return sub.ID != nullptr; });
  if (live != nullptr) live->ID = nullptr;
  return noErr;
}

// ---- Resources -------------------------------------------------------------------------------------------

OSStatus MP_DeleteQueue(MPQueueID *queue) {
  if (queue == nullptr) return paramErr;
  // The field is cleared even when the delete fails, so a repeated call never deletes the same
  // object twice.
  OSStatus err = *queue != nullptr ? MPDeleteQueue(*queue) : noErr;
  *queue = nullptr;
  return err;
}

OSStatus MP_DeleteEvent(MPEventID *event) {
  if (event == nullptr) return paramErr;
  OSStatus err = *event != nullptr ? MPDeleteEvent(*event) : noErr;
  *event = nullptr;
  return err;
}

OSStatus MP_DeleteSemaphore(MPSemaphoreID *semaphore) {
  if (semaphore == nullptr) return paramErr;
  OSStatus err = *semaphore != nullptr ? MPDeleteSemaphore(*semaphore) : noErr;
  *semaphore = nullptr;
  return err;
}

OSStatus MP_DeleteCriticalRegion(MPCriticalRegionID *criticalRegion) {
  if (criticalRegion == nullptr) return paramErr;
  OSStatus err = *criticalRegion != nullptr ? MPDeleteCriticalRegion(*criticalRegion) : noErr;
  *criticalRegion = nullptr;
  return err;
}

OSStatus MP_RecreateQueue(MPQueueID *queue) {
  if (queue == nullptr) return paramErr;
  // The delete's status is dropped; only the creation's result is returned.
  MP_DeleteQueue(queue);
  return MPCreateQueue(queue);
}

OSStatus MP_RecreateEvent(MPEventID *event) {
  if (event == nullptr) return paramErr;
  MP_DeleteEvent(event);
  return MPCreateEvent(event);
}

OSStatus MP_RecreateCriticalRegion(MPCriticalRegionID *criticalRegion) {
  if (criticalRegion == nullptr) return paramErr;
  MP_DeleteCriticalRegion(criticalRegion);
  return MPCreateCriticalRegion(criticalRegion);
}

OSStatus MP_RecreateSemaphore(MPSemaphoreCount maximumValue, MPSemaphoreCount initialValue,
                              MPSemaphoreID *semaphore) {
  if (semaphore == nullptr) return paramErr;
  MP_DeleteSemaphore(semaphore);
  return MPCreateSemaphore(maximumValue, initialValue, semaphore);
}

OSStatus MP_EmptyQueue(MPQueueID queue) {
  for (;;) {
    // kDurationImmediate makes each take non-blocking, and the message words are thrown away.
    OSStatus err = MPWaitOnQueue(queue, nullptr, nullptr, nullptr, kDurationImmediate);
    // A time-out here means the queue has run dry, which counts as success.
    if (err == kMPTimeoutErr) return noErr;
    if (err != noErr) return err;
  }
}

void *MP_NewPtrClear(size_t size) {
  // Guards the narrowing to ByteCount where size_t is the wider type; an oversize request returns
  // nullptr, the same as running out of memory.
  if (size > std::numeric_limits<ByteCount>::max()) return nullptr;
  return MPAllocateAligned(ByteCount(size), kMPAllocate32ByteAligned, kMPAllocateClearMask);
}

// ---- Time ------------------------------------------------------------------------------------------------

SInt64 MP_AbsoluteToMilliSecond(AbsoluteTime absoluteTime) {
  // Truncates rather than rounds: 1,999,999 ns gives 1 ms.
  return SInt64(AbsoluteToNanoseconds(absoluteTime) / 1000000u);
}

SInt32 MP_DurationToMilliSecond(Duration duration) {
  UInt64 ms = AbsoluteToNanoseconds(DurationToAbsolute(duration)) / 1000000u;
  // Saturates instead of wrapping: any duration over 2,147,483,647 ms returns that maximum.
  return ms > UInt64(std::numeric_limits<SInt32>::max()) ? std::numeric_limits<SInt32>::max() : SInt32(ms);
}

AbsoluteTime MP_MilliSecondToAbsolute(SInt32 milliseconds) {
  // A negative time would wrap round to an absurdly long one.
  if (milliseconds < 0) return 0;
  // The value is widened to Nanoseconds before the multiply, so the product is computed in that
  // type rather than in 32 bits.
  return NanosecondsToAbsolute(Nanoseconds(milliseconds) * 1000000u);
}

Duration MP_MilliSecondToDuration(SInt32 milliseconds) {
  return AbsoluteToDuration(MP_MilliSecondToAbsolute(milliseconds));
}

OSStatus MP_DelayMillisec(UInt32 milliseconds) {
  // The deadline is fixed from UpTime at the call, so time spent before MPDelayUntil starts counts
  // toward the delay.
  AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), NanosecondsToAbsolute(Nanoseconds(milliseconds) * 1000000u));
  return MPDelayUntil(&until);
}

OSStatus MP_DelaySec(UInt32 seconds) {
  // Widened first: 5 s becomes 5000 ms and then 5,000,000,000 ns, which would not fit in 32 bits.
  UInt64 ms = UInt64(seconds) * 1000u;
  AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), NanosecondsToAbsolute(ms * 1000000u));
  return MPDelayUntil(&until);
}

OSStatus MP_DelayTicks(UInt32 ticks) {
  // Example: 3 ticks give 51 ms, which is 51,000,000 ns.
  UInt64 ms = UInt64(ticks) * 17u;
  AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), NanosecondsToAbsolute(ms * 1000000u));
  return MPDelayUntil(&until);
}

// ---- Example templates ----------------------------------------------------------------------------------

OSStatus MP_CreateTasksTempl(sTaskDataPtr *taskData, UInt32 *numProcessors, MPQueueID *notificationQueue) {
  if (taskData == nullptr || numProcessors == nullptr || notificationQueue == nullptr) return paramErr;
  *taskData = nullptr;
  *notificationQueue = 0;
  // The outputs are reset before any check, so every return leaves defined values. Without the MP
  // library the caller is told to work alone with one processor.
  if (!MPLibraryIsLoaded()) {
    *numProcessors = 1;
    return kMPInsufficientResourcesErr;
  }
  UInt32 n = UInt32(MPProcessorsScheduled());
  // A scheduled-processor count of 0 is treated as 1, so at least one worker is made.
  if (n == 0) n = 1;
  // The block is cleared, so records the loop never reaches keep taskID 0 and null queues.
  // MP_StopTasksTempl then skips those tasks, and deleting their queues does nothing.
  auto *records = static_cast<sTaskDataPtr>(MP_NewPtrClear(sizeof(sTaskData) * n));
  if (records == nullptr) {
    *numProcessors = 1;
    return memFullErr;
  }
  OSStatus err = MPCreateQueue(notificationQueue);
  for (UInt32 i = 0; err == noErr && i < n; ++i) {
    if ((err = MPCreateQueue(&records[i].requestQueue)) != noErr) break;
    if ((err = MPCreateQueue(&records[i].resultQueue)) != noErr) break;
    // Every worker's end is posted to the one notification queue, with null message words.
    err = MPCreateTask(MP_MyTaskTempl, &records[i], 0, *notificationQueue, nullptr, nullptr, 0, &records[i].taskID);
  }
  if (err != noErr) {
    // This also deletes the notification queue and frees the records, so nothing of the failed
    // attempt remains.
    MP_StopTasksTempl(records, n, *notificationQueue);
    *notificationQueue = 0;
    *numProcessors = 1;
    return err;
  }
  *taskData = records;
  *numProcessors = n;
  return noErr;
}

OSStatus MP_MyTaskTempl(void *parameter) {
  auto *task = static_cast<sTaskData *>(parameter);
  for (;;) {
    void *request = nullptr;
    // The request word arrives as the first message word.
    OSStatus err = MPWaitOnQueue(task->requestQueue, &request, nullptr, nullptr, kDurationForever);
    if (err != noErr) return err;
    intptr_t word = BZ_FromWord(request);
    if (word != kMP_TemplRequestWork && word != kMP_TemplRequestWork2) {
      // The -1 answer is posted before the task ends, so a caller waiting in MP_NotifyTasksTempl
      // still gets one answer from this worker.
      MPNotifyQueue(task->resultQueue, BZ_Word(-1), nullptr, nullptr);
      return -1;
    }
    if ((err = MPNotifyQueue(task->resultQueue, BZ_Word(0), nullptr, nullptr)) != noErr) return err;
  }
}

OSStatus MP_NotifyTasksTempl(sTaskDataPtr taskData, SInt32 firstItem, SInt32 totalItems, UInt32 numProcessors) {
  if (taskData == nullptr || numProcessors == 0 || totalItems < 0) return paramErr;
  // Example: 10 items over 4 workers gives share 2 and first items firstItem+0, +2, +4, +6. The
  // last worker then gets 2 + (10 - 8) = 4 items, covering firstItem+6 to +9.
  SInt32 share = totalItems / SInt32(numProcessors);
  for (UInt32 i = 0; i < numProcessors; ++i) {
    taskData[i].firstItem = firstItem + SInt32(i) * share;
    taskData[i].numItems = share;
  }
  // Integer division would leave the last totalItems % n items to nobody.
  taskData[numProcessors - 1].numItems += totalItems - share * SInt32(numProcessors);
  for (UInt32 i = 0; i < numProcessors; ++i) {
    // All requests go out before any answer is awaited, so the workers run at the same time.
    OSStatus err = MPNotifyQueue(taskData[i].requestQueue, BZ_Word(kMP_TemplRequestWork), nullptr, nullptr);
    if (err != noErr) return err;
  }
  OSStatus result = noErr;
  for (UInt32 i = 0; i < numProcessors; ++i) {
    void *answer = nullptr;
    // One answer is taken from every worker even after a failure, so no answer is left on a result
    // queue for the next call.
    OSStatus err = WaitForever(taskData[i].resultQueue, &answer, nullptr, nullptr);
    // The answer's first word is the worker's status, 0 or -1.
    if (err == noErr) err = OSStatus(BZ_FromWord(answer));
    if (result == noErr) result = err;
  }
  return result;
}

OSStatus MP_StopTasksTempl(sTaskDataPtr taskData, UInt32 numProcessors, MPQueueID notificationQueue) {
  OSStatus result = noErr;
  auto keep = [&result](OSStatus err) {
    if (result == noErr) result = err;
  };
  // A null taskData skips the loop, but the notification queue is still deleted.
  for (UInt32 i = 0; taskData != nullptr && i < numProcessors; ++i) {
    sTaskData &task = taskData[i];
    if (task.taskID != 0) {
      // One message is taken from the notification queue for each worker that was terminated or
      // had already ended. The message taken need not be that worker's own.
      OSStatus err = MPTerminateTask(task.taskID, noErr);
      // A task that has already ended still left its end on the queue.
      if (err != noErr && err != kMPInsufficientResourcesErr) keep(err);
      else keep(WaitForever(notificationQueue, nullptr, nullptr, nullptr));
      task.taskID = 0;
    }
    // Both queues are deleted for every record, running or not; null queues are accepted.
    keep(MP_DeleteQueue(&task.requestQueue));
    keep(MP_DeleteQueue(&task.resultQueue));
  }
  keep(MP_DeleteQueue(&notificationQueue));
  // The records come from MP_NewPtrClear, whose blocks are released with MPFree.
  if (taskData != nullptr) MPFree(taskData);
  return result;
}

OSStatus MP_PeriodicTaskTempl(void *parameter) {
  auto *data = static_cast<MP_PeriodicTemplData *>(parameter);
  MPSemaphoreID semaphore = 0;
  // Maximum 1, initial 0, and nothing signals it, so each wait runs its full 10 ms and times out.
  OSStatus err = MPCreateSemaphore(1, 0, &semaphore);
  if (err != noErr) return err;
  // The loop ends as soon as the wait returns anything but a time-out, for instance when the task
  // is terminated. That status is returned after the semaphore is deleted.
  while ((err = MPWaitOnSemaphore(semaphore, 10 * kDurationMillisecond)) == kMPTimeoutErr)
    if (data != nullptr) ++data->wakeUps;
  MP_DeleteSemaphore(&semaphore);
  return err;
}

void MP_Do_work() {}

OSStatus MP_high_thread(void *parameter) {
  auto *data = static_cast<MP_HighLowTemplData *>(parameter);
  for (;;) {
    MP_Do_work();
    ++data->unitsDone;
    // The high task cannot start its next unit until the low task has taken `first` and signalled
    // `second`, so the two alternate one unit at a time.
    OSStatus err = MPSignalSemaphore(data->first);
    if (err != noErr) return err;
    if ((err = MPWaitOnSemaphore(data->second, kDurationForever)) != noErr) return err;
  }
}

OSStatus MP_low_thread(void *parameter) {
  auto *data = static_cast<MP_HighLowTemplData *>(parameter);
  for (;;) {
    OSStatus err = MPWaitOnSemaphore(data->first, kDurationForever);
    if (err != noErr) return err;
    // The deadline is one unit of absolute time past now, so the low task pauses only briefly
    // before answering.
    AbsoluteTime until = AddAbsoluteToAbsolute(UpTime(), 1);
    if ((err = MPDelayUntil(&until)) != noErr) return err;
    if ((err = MPSignalSemaphore(data->second)) != noErr) return err;
  }
}

// ---- Pipeline pieces -------------------------------------------------------------------------------------

OSStatus BZ_CreateSubTasks(MP_TaskData *stage, TaskProc taskProper, MPQueueID inputQueue) {
  if (stage == nullptr || taskProper == nullptr) return paramErr;
  for (SInt32 i = 0; i < stage->numSubTasks; ++i) {
    MP_TaskDataLE *le = nullptr;
    // The element is appended before its task starts, so after a failure it stays in the list, and
    // BZ_CloseProcSubTasks' final disposal still reaches it.
    OSStatus err = LL_AddNewPtr(sizeof(MP_TaskDataLE), nullptr, &stage->subTaskList, &le);
    if (err != noErr) return err;
    // Constructs the record in place in the element's storage, so the atomics are properly
    // constructed rather than left as raw zeroed memory.
    MP_TaskData *worker = new (&le->taskData) MP_TaskData{};
    worker->termMessage1 = BZ_Word(kBZ_ProcSubTaskType);
    worker->termMessage2 = stage->termMessage2;
    // Each worker's termination message lands on the stage's input queue as (kBZ_ProcSubTaskType,
    // the stage's termMessage2, result), which BZ_CloseProcSubTasks counts.
    worker->termQueue = stage->inputQueue;
    worker->inputQueue = inputQueue;
    // A shared queue is left unflagged so MP_DisposeTask never deletes it while other workers use
    // it. termQueue is never flagged because it is the stage's own queue.
    worker->queuesAllocated = inputQueue != nullptr ? 0 : kMP_InputQueueAlloc;
    worker->creator = stage;
    worker->type = kBZ_ProcSubTaskType;
    worker->number = i;
    worker->entryPoint = taskProper;
    if ((err = MP_CreateTask(worker)) != noErr) return err;
  }
  return noErr;
}

namespace {

// BZ_WaitForBuffer with a time-out: kMPTimeoutErr when none came (nothing else changes then).
OSStatus TakeBuffer(MP_TaskData *taskData, MPQueueID queue, Duration timeout, void **buffer, BZ_TaskType *taskType,
                    Boolean *finished) {
  void *sender = nullptr, *word = nullptr;
  OSStatus err = PL_WaitOnQueueDispatching(queue, &sender, nullptr, &word, timeout);
  // Only the time-out of a bounded wait returns quietly; with kDurationForever a time-out is
  // handled like any other failure.
  if (err == kMPTimeoutErr && timeout != kDurationForever) return err;
  if (err != noErr) {
    // A failed wait marks the task finished so its loop ends.
    if (finished) *finished = true;
    return err;
  }
  if (buffer) *buffer = word;
  // The first word is the sender's task type.
  if (taskType) *taskType = BZ_TaskType(BZ_FromWord(sender));
  // Only the creator's stop codes count: an end of stream passed down by the previous stage is data.
  MP_TaskData *creator = taskData != nullptr ? taskData->creator : nullptr;
  // All of these must hold: finished is non-null, the sender word is the creator's type, and the
  // third word is a stop code. Messages from any other sender leave finished alone.
  if (creator != nullptr && BZ_FromWord(sender) == intptr_t(creator->type) && IsStopCode(BZ_FromWord(word)) && finished)
    *finished = true;
  return noErr;
}

}  // namespace

OSStatus BZ_WaitForBuffer(MP_TaskData *taskData, MPQueueID queue, void **buffer, BZ_TaskType *taskType,
                          Boolean *finished) {
  return TakeBuffer(taskData, queue, kDurationForever, buffer, taskType, finished);
}

OSStatus BZ_TakeWaitingBuffer(MP_TaskData *taskData, MPQueueID queue, void **buffer, BZ_TaskType *taskType,
                              Boolean *finished) {
  return TakeBuffer(taskData, queue, kDurationImmediate, buffer, taskType, finished);
}

void BZ_CopyFrameInfo(const BZ_FrameBuffInfo *in, BZ_FrameBuffInfo *out) {
  if (in == nullptr || out == nullptr) return;
  out->duration = in->duration;
  // Other stages look buffers up by frame number while this task fills the one it holds
  // (BZ_FrameNumToFrameBuffInfo), so the number is published atomically.
  std::atomic_ref<SInt32>(out->frameNum).store(in->frameNum, std::memory_order_relaxed);
  out->statsNum = in->statsNum;
  out->actualSize = in->actualSize;
  out->time = in->time;
  // The collecting task orders buffers by this field when the project is not executing.
  out->inArrayNum = in->outArrayNum;
  out->lost = in->lost;
}

OSStatus BZ_NotifyFrame(BZ_ProjPtr project, BZ_TaskType type, MPQueueID inFreeQueue, MPQueueID outInputQueue,
                        void *inBuffer, void *outBuffer) {
  OSStatus first = noErr;
  // The input buffer goes back to its free queue first. The output post is still tried when that
  // fails, and the first failure is the one returned.
  if (inBuffer != nullptr && inFreeQueue != nullptr)
    first = MPNotifyQueue(inFreeQueue, BZ_Word(type), project, inBuffer);
  if (outBuffer != nullptr && outInputQueue != nullptr) {
    OSStatus err = MPNotifyQueue(outInputQueue, BZ_Word(type), project, outBuffer);
    if (first == noErr) first = err;
  }
  return first;
}

OSStatus BZ_GetFrameFromOutputPool(BZ_ExecuteState exec, BZ_BuffInfo *outBuffInfo, BZ_TaskType taskType,
                                   BZ_MP_Info *mpInfo, UInt8 **frame) {
  if (frame == nullptr || mpInfo == nullptr || outBuffInfo == nullptr) return paramErr;
  *frame = nullptr;
  // rotating and firstKey mark the first buffer sent back, so the loop can tell when the whole
  // pool has passed once.
  bool rotating = false;
  SInt32 firstKey = 0;
  for (;;) {
    void *word = nullptr;
    OSStatus err = MPWaitOnQueue(mpInfo->outputPool, nullptr, nullptr, &word, kDurationImmediate);
    // An empty pool is not an error: the result is noErr with *frame still nullptr.
    if (err == kMPTimeoutErr || err == kMPInsufficientResourcesErr) return noErr;
    if (err != noErr) return err;
    auto *buffer = static_cast<UInt8 *>(word);
    BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(outBuffInfo, buffer);
    // Not one of this pool's buffers: it has no key, and posting it back would make the pool rotate
    // around it for ever.
    if (info == nullptr) return paramErr;
    // While the project executes, buffers are ordered by frameNum; otherwise by inArrayNum, which
    // BZ_CopyFrameInfo fills from the input's outArrayNum.
    SInt32 key = exec == kBZ_ProjStateExecuting ? info->frameNum : info->inArrayNum;
    if (key == mpInfo->outFrameNum) {
      *frame = buffer;
      ++mpInfo->outFrameNum;
      return noErr;
    }
    // Example: the pool holds keys 5, 3, 4 and outFrameNum is 6. Key 5 is posted back and becomes
    // firstKey, 3 and 4 follow, then 5 comes round again, is posted back, and the call returns
    // with *frame nullptr.
    bool rotationDone = rotating && key == firstKey;
    if (!rotating) {
      rotating = true;
      firstKey = key;
    }
    // Every non-matching buffer, including the one that closes the rotation, is posted back before
    // returning, so the pool loses none.
    if ((err = MPNotifyQueue(mpInfo->outputPool, BZ_Word(taskType), nullptr, buffer)) != noErr) return err;
    if (rotationDone) return noErr;
  }
}

OSStatus BZ_CloseProcSubTasks(MP_TaskData *stage, void *message2) {
  if (stage == nullptr) return paramErr;
  // A failed post returns before any waiting, since a worker that got no message might never send
  // its end.
  OSStatus err = MP_SendNilMessageToAllSubTasks(stage, message2);
  if (err != noErr) return err;
  // The end of the stage's own collector (its type as sender, its status as code) may arrive meanwhile: it is
  // put back once the workers are gone, since the stage waits for it next. Dropped, it would keep the
  // stage, its run and whoever waits for the run's stop waiting for ever.
  struct Kept {
    void *sender, *project, *code;
  };
  std::vector<Kept> kept;
  // Counted again after each end: with three workers, messages are taken until three ends have
  // each cleared one ID.
  while (MP_CountValidSubTasks(stage) > 0) {
    void *sender = nullptr, *project = nullptr, *code = nullptr;
    if ((err = WaitForever(stage->inputQueue, &sender, &project, &code)) != noErr) return err;
    // Every worker's end counts, also one with an error status: otherwise a failed worker would keep the
    // stage waiting for ever. No other message with this sender reaches a stage's own input queue.
    if (BZ_FromWord(sender) == kBZ_ProcSubTaskType)
      MP_InvalidateAnySubTask(stage);
    else if (BZ_FromWord(sender) == intptr_t(stage->type) && BZ_FromWord(code) != kBZ_EndOfStreamMessage)
      kept.push_back({sender, project, code});
  }
  // Reposted only after the loop, so the loop itself never takes them back.
  for (const Kept &k : kept)
    if ((err = MPNotifyQueue(stage->inputQueue, k.sender, k.project, k.code)) != noErr) return err;
  // All workers have ended: their own queues and the list elements would otherwise outlive the run.
  for (auto *le = static_cast<MP_TaskDataLE *>(stage->subTaskList); le != nullptr; le = le->next)
    MP_DisposeTask(&le->taskData);
  // Runs after the queues are disposed, because the records live inside the list elements that
  // this frees.
  LL_DisposeLinkedList(&stage->subTaskList);
  return noErr;
}
