// The outlier state kept across runs, the preview's outlier record, the window helpers and the outlier
// stage itself (distributing task, workers and collecting task).
#include "outliers/outlier_stage.h"

#include "engine/runtime/application_errors.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "engine/runtime/analysis_tasks.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "tasks/task_runtime.h"
#include "outliers/motion_chains.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_motion.h"
#include "outliers/outlier_window.h"
#include "outliers/outlier_worker.h"
#include "outliers/preview_data.h"
#include "outliers/scene_values.h"
#include "outliers/speck_detector.h"
#include "platform/core/event_loop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

OSStatus BZ_OuInitDlgTaskData(BZ_OuDlgTaskData **ouDlgTaskData) {
  if (ouDlgTaskData == nullptr) return paramErr;
  BZ_OuDlgTaskData *ou = nullptr;
  OSStatus err = GL_NewPtrClear(sizeof(BZ_OuDlgTaskData), &ou);
  if (err != noErr) return err;
  err = MPCreateCriticalRegion(&ou->oeCritRgn);
  if (err != noErr) {
    GL_DisposePtr(&ou);
    return err;
  }
  *ouDlgTaskData = ou;
  return noErr;
}

OSStatus BZ_InitOuPreviewData(BZ_OuPreviewData **ouPreviewData) {
  if (ouPreviewData == nullptr) return paramErr;
  return GL_NewPtrClear(sizeof(BZ_OuPreviewData), ouPreviewData);
}

void BZ_OuReinitDlgTaskData(BZ_OuDlgTaskData *ouDlgTaskData) {
  if (ouDlgTaskData == nullptr) return;
  ouDlgTaskData->outlierEditList.changed = false;
  ouDlgTaskData->outlierEditList.saved = true;
}

void BZ_OuDisposeDlgTaskData(BZ_OuDlgTaskData *ou) {
  if (ou == nullptr) return;
  // Each cache is one block whose start is its first slot.
  if (ou->ouData[0] != nullptr) GL_DisposePtr(&ou->ouData[0]);
  for (UInt16 *&slot : ou->ouData) slot = nullptr;
  if (ou->workerScratch != nullptr) GL_DisposePtr(&ou->workerScratch);
  ou->cacheWidth = ou->cacheHeight = ou->cacheNumInBuffers = ou->cacheNumWorkers = 0;
  if (ou->mv[0] == nullptr) return;
  GL_DisposePtr(&ou->mv[0]);
  for (void *&slot : ou->mv) slot = nullptr;
  if (ou->scratchMv != nullptr) GL_DisposePtr(&ou->scratchMv);
  for (UInt16 **cache : {ou->objData, ou->gradSq, ou->tempIn}) {
    if (cache[0] != nullptr) GL_DisposePtr(&cache[0]);
    for (SInt32 i = 0; i < kBZ_OuMaxNumCached; ++i) cache[i] = nullptr;
  }
  // The three mask planes are one block too.
  if (ou->masks[0] != nullptr) GL_DisposePtr(&ou->masks[0]);
  for (UInt8 *&mask : ou->masks) mask = nullptr;
}

void BZ_OuDisposeDlgTaskDataRecord(BZ_OuDlgTaskData **ouDlgTaskData) {
  if (ouDlgTaskData == nullptr || *ouDlgTaskData == nullptr) return;
  BZ_OuDlgTaskData *ou = *ouDlgTaskData;
  BZ_OuDisposeDlgTaskData(ou);
  // Blocks a run made before the motion vectors existed are freed here too.
  for (UInt16 **cache : {ou->ouData, ou->objData, ou->gradSq, ou->tempIn})
    if (cache[0] != nullptr) GL_DisposePtr(&cache[0]);
  if (ou->masks[0] != nullptr) GL_DisposePtr(&ou->masks[0]);
  if (ou->ouScratch != nullptr) GL_DisposePtr(&ou->ouScratch);
  BZ_OuDisposeOutlierEditlist(&ou->outlierEditList.firstFrameOel);
  BZ_OuDisposeOutlierEditlist(&ou->savedOutlierEditList.firstFrameOel);
  BZ_OuDisposeOutlierEditlist(&ou->runEditList.firstFrameOel);
  if (ou->oeCritRgn != nullptr) MPDeleteCriticalRegion(ou->oeCritRgn);
  GL_DisposePtr(ouDlgTaskData);
}

OSStatus BZ_OuEnsurePreviewFrames(BZ_OuPreviewData *p, size_t size) {
  if (p == nullptr || size == 0) return paramErr;
  UInt8 **owned[] = {&p->diffBuffer2vuy, &p->savedOutBuffer, &p->savedInBuffer};
  if (size > p->bufferSize) {
    for (UInt8 **block : owned)
      if (*block != nullptr) GL_DisposePtr(block);
    p->bufferSize = size;
  }
  for (UInt8 **block : owned)
    if (*block == nullptr)
      if (OSStatus err = GL_NewPtrClear(p->bufferSize, block); err != noErr) return err;
  return noErr;
}

OSStatus BZ_OuEnsurePreviewWindowCopies(BZ_OuPreviewData *p, size_t size) {
  if (p == nullptr || size == 0) return paramErr;
  if (p->windowCopies != nullptr && p->windowCopySize != size) GL_DisposePtr(&p->windowCopies);
  if (p->windowCopies == nullptr) {
    p->windowCopySize = 0;
    if (OSStatus err = GL_NewPtrClear(size * (kBZ_OuNumPreviewInBuffers + 1), &p->windowCopies); err != noErr) {
      for (UInt8 *&frame : p->inBuffers) frame = nullptr;
      p->outBuffer2vuy = nullptr;
      return err;
    }
    p->windowCopySize = size;
  }
  for (SInt32 i = 0; i < kBZ_OuNumPreviewInBuffers; ++i) p->inBuffers[i] = p->windowCopies + size_t(i) * size;
  p->outBuffer2vuy = p->windowCopies + size_t(kBZ_OuNumPreviewInBuffers) * size;
  return noErr;
}

OSStatus BZ_OuMakeCaches(BZ_OuDlgTaskData *ou, SInt32 width, SInt32 height, SInt32 numInBuffers, SInt32 numWorkers) {
  if (ou == nullptr || width <= 0 || height <= 0 || numInBuffers <= 0 || numInBuffers > kBZ_OuNumWindowSlots ||
      numWorkers <= 0)
    return paramErr;
  if (ou->cacheWidth != width || ou->cacheHeight != height || ou->cacheNumInBuffers != numInBuffers ||
      ou->cacheNumWorkers != numWorkers) {
    BZ_OuDisposeDlgTaskData(ou);
    if (ou->ouScratch != nullptr) GL_DisposePtr(&ou->ouScratch);
    // Blocks an earlier run made without motion vectors outlive BZ_OuDisposeDlgTaskData's early stop.
    for (UInt16 **cache : {ou->objData, ou->gradSq, ou->tempIn}) {
      if (cache[0] != nullptr) GL_DisposePtr(&cache[0]);
      for (SInt32 i = 0; i < kBZ_OuMaxNumCached; ++i) cache[i] = nullptr;
    }
    if (ou->masks[0] != nullptr) GL_DisposePtr(&ou->masks[0]);
    for (UInt8 *&mask : ou->masks) mask = nullptr;
  }
  const size_t pixels = size_t(width) * size_t(height);
  if (ou->ouScratch == nullptr)
    if (OSStatus err = GL_NewPtrClear(pixels * sizeof(SInt32), &ou->ouScratch); err != noErr) return err;
  if (ou->ouData[0] == nullptr) {
    UInt8 *block = nullptr;
    if (OSStatus err = GL_NewPtrClear(pixels * sizeof(UInt16) * size_t(numInBuffers), &block); err != noErr) return err;
    for (SInt32 i = 0; i < numInBuffers; ++i) ou->ouData[i] = reinterpret_cast<UInt16 *>(block) + size_t(i) * pixels;
  }
  if (ou->workerScratch == nullptr) {
    // Only the parts in use are ever touched: the parts are handed out last given back first.
    const size_t perWorker = pixels * (sizeof(UInt16) + sizeof(SInt32) + kBZ_OuNumRangePlanes);
    if (OSStatus err = GL_NewPtrClear(perWorker * size_t(numWorkers), &ou->workerScratch); err != noErr) return err;
  }
  ou->cacheWidth = width;
  ou->cacheHeight = height;
  ou->cacheNumInBuffers = numInBuffers;
  ou->cacheNumWorkers = numWorkers;
  return noErr;
}

namespace {

// Worker i's part of the scratch block: its pixel list (SInt32, kept 4-byte aligned first), then its flags,
// then its range planes.
UInt8 *WorkerPart(BZ_OuDlgTaskData *ou, SInt32 i) {
  if (ou == nullptr || ou->workerScratch == nullptr || i < 0 || i >= ou->cacheNumWorkers) return nullptr;
  const size_t pixels = size_t(ou->cacheWidth) * size_t(ou->cacheHeight);
  return ou->workerScratch + size_t(i) * pixels * (sizeof(UInt16) + sizeof(SInt32) + kBZ_OuNumRangePlanes);
}

}  // namespace

SInt32 *BZ_OuWorkerPixelList(BZ_OuDlgTaskData *ou, SInt32 i) { return reinterpret_cast<SInt32 *>(WorkerPart(ou, i)); }

UInt16 *BZ_OuWorkerData(BZ_OuDlgTaskData *ou, SInt32 i) {
  UInt8 *part = WorkerPart(ou, i);
  if (part == nullptr) return nullptr;
  return reinterpret_cast<UInt16 *>(part + size_t(ou->cacheWidth) * size_t(ou->cacheHeight) * sizeof(SInt32));
}

UInt8 *BZ_OuWorkerRangePlanes(BZ_OuDlgTaskData *ou, SInt32 i) {
  UInt8 *part = WorkerPart(ou, i);
  if (part == nullptr) return nullptr;
  return part + size_t(ou->cacheWidth) * size_t(ou->cacheHeight) * (sizeof(SInt32) + sizeof(UInt16));
}

void BZ_OuDisposePreviewData(BZ_OuPreviewData **ouPreviewData) {
  if (ouPreviewData == nullptr || *ouPreviewData == nullptr) return;
  BZ_OuPreviewData *p = *ouPreviewData;
  if (p->windowCopies != nullptr) GL_DisposePtr(&p->windowCopies);
  BZ_OuDisposePreviewMv(p);
  for (UInt8 **owned : {&p->diffBuffer2vuy, &p->savedOutBuffer, &p->savedInBuffer})
    if (*owned != nullptr) GL_DisposePtr(owned);
  LL_DisposeLinkedList(&p->frameOutlierEditList.firstOe);
  BZ_OuDisposeSpeckList(&p->speckList);
  GL_DisposePtr(ouPreviewData);
}

OSStatus BZ_OuEnterEditRegion(MPCriticalRegionID region) {
  if (region == nullptr) return paramErr;
  if (!PL_IsMainThread()) return MPEnterCriticalRegion(region, kDurationForever);
  for (;;) {
    OSStatus err = MPEnterCriticalRegion(region, 10 * kDurationMillisecond);
    if (err != kMPTimeoutErr) return err;
    (void)PL_DispatchPendingEvents(nullptr);
  }
}

void BZ_OuGetInBufferIndexBounds(SInt32 maxAvPixelDiff, UInt8 *const *inBuffers, SInt32 numInBuffers,
                                 const SInt32 *avPixelDiff, SInt32 *minInBufferIndex, SInt32 *maxInBufferIndex) {
  SInt32 lo = 0, hi = numInBuffers;
  for (SInt32 i = 0; i < numInBuffers / 2; ++i) {
    const SInt32 j = numInBuffers - 1 - i;
    if (avPixelDiff[j - 1] > maxAvPixelDiff || inBuffers[j] == nullptr) hi = j;
    if (avPixelDiff[i] > maxAvPixelDiff || inBuffers[i] == nullptr) lo = i + 1;
  }
  if (minInBufferIndex != nullptr) *minInBufferIndex = lo;
  if (maxInBufferIndex != nullptr) *maxInBufferIndex = hi;
}

namespace {

// The window arrays hold 4 x numConstPix + 1 frames: the settings' range of numConstPix keeps every window
// inside them.
static_assert(4 * kBZ_OuMaxNumConstPix + 1 <= kBZ_OuNumWindowSlots && kBZ_OuMinNumConstPix >= 1);

// Settings no dialog lets through (a damaged record, a caller of the engine) are refused before any frame: a
// window size beyond the window arrays would index outside them, and an outlier distance far below its range
// would keep the raising of too low a distance going for ever.
bool SettingsInRange(const BZ_OuSett &sett) {
  BZ_OuSett checked = sett;
  if (BZ_OuValidateSett(&checked, false)) return true;
  std::printf("KBZ: outliers: settings out of range\n");
  return false;
}

}  // namespace

OSStatus BZ_OuMakeParamsFromProject(BZ_ProjPtr project, BZ_ProjSett *settings, BZ_OuParams *ouParams) {
  if (project == nullptr || settings == nullptr || ouParams == nullptr) return paramErr;
  *ouParams = BZ_OuParams{};
  BZ_ProjSett *sett = settings;
  ouParams->sett = &sett->cleaning.ou;
  ouParams->interlaced = sett->input.interlaced;
  ouParams->topFieldFirst = sett->input.topFieldFirst;
  ouParams->inWidth = project->info.statMovInfo[0].width;
  ouParams->inHeight = project->info.statMovInfo[0].height;
  if (!SettingsInRange(*ouParams->sett)) return paramErr;
  ouParams->numInBuffers = 4 * ouParams->sett->numConstPix + 1;
  SInt64 size = 0;
  return BZ_GetBufferSize(ouParams->inHeight, ouParams->inWidth, ouParams->interlaced, &ouParams->height,
                          &ouParams->width, &size);
}

// ---- The stage --------------------------------------------------------------------------------------------
//
// Task 1 (BZ_OutliersTask) takes the input frames, release messages and stop codes from its input queue. For
// each frame it posts a frame job (the frame's scene value and motion vectors against the frame before it,
// which the job holds on to) to the workers' shared queue, moves the window on and, for each window whose
// centre is wanted, takes an output buffer of the receiving stage (in frame order, so the earliest window
// always has one) and makes a window job. The window job is posted once the frame jobs of all its frames are
// done, by task 1 or by the last of those frame jobs, so that no worker sits waiting for a frame job another
// worker runs (in a run stopped early, one posted after the workers' end messages is never run: the run is
// over, and the queue is made anew for the next). Workers post finished window jobs to task 2, the collector,
// which hands the outputs on
// in order (padding, test-frame analysis, then (kBZ_ProcSubTaskType, project, output) to the receiver) and
// lets go of the window's input frames. An input frame goes back to the stage's free queue (sender
// kBZ_OutlierTaskType) when it has left the window, every window job reading it has been collected and, for a
// frame kept for the noise measurement, the later stage's release (sender 10, 11 or 12) has come.
//
// A stand-in for a picture the source lacks (BZ_FrameBuffInfo::lost) is never a real frame's neighbour: pairs
// and windows skip it for the real frames beyond. In an execution it gets no job at all; its output is a copy
// of the cleaned picture before it, which the collector keeps when it hands that picture on.
//
// Errors of a worker or of the collector reach task 1 as (kBZ_OutlierTaskType, project, error) on its input
// queue; after an error the collector only returns buffers, so task 1 never waits for an output buffer that
// cannot come back.

namespace {

// The work queue's one kind of message: a job is waiting in the stage's rings.
enum : intptr_t { kJobWaiting = 1 };

// Jobs waiting for a worker, in the order posted (a ring of kBZ_MaxFrameBuffers entries: there are never more
// frames or windows in flight than buffers).
template <typename Job>
struct JobRing {
  Job *jobs[kBZ_MaxFrameBuffers];
  SInt32 first, count;
  bool Push(Job *job) {
    if (count == kBZ_MaxFrameBuffers) return false;
    jobs[(first + count++) % kBZ_MaxFrameBuffers] = job;
    return true;
  }
  Job *Front() const { return count == 0 ? nullptr : jobs[first]; }
  Job *Pop() {
    if (count == 0) return nullptr;
    Job *job = jobs[first];
    first = (first + 1) % kBZ_MaxFrameBuffers;
    --count;
    return job;
  }
};

// The memory of vector arrays (with their steps) held beyond the oldest window's frames, for the windows and
// searches in flight besides it: at 1920 x 1080 two more arrays, since there each search and each window's
// detection is spread over all the workers (bands), and a second search in flight fills the waits at the
// ends of a window's serial passes (with one, the workers sat idle a seventh of the time on a test card);
// at 3840 x 2160 one (an array is 40 MB there, and memory counts more than the waits); at 720 x 576
// enough for every worker, each search and window then running on one.
constexpr size_t kExtraHeldMvBytes = size_t(32) << 20;
// In bands one more frame is held where its array and steps take at most this (at 1920 x 1080, 11 MB): a
// window's serial stretches (the fill of specks whose boxes meet, 30 ms a window on a test card's crowded
// frames) otherwise find no other window ready, and a fifth of the workers' time went idle there; with the
// frame a tenth. At 3840 x 2160 (46 MB) memory counts more.
constexpr size_t kBandFillerBytes = size_t(16) << 20;
std::atomic<size_t> gExtraHeldMvBytes{0};  // 0: kExtraHeldMvBytes

std::atomic<SInt32> gFailAfterWindows{-1};
std::atomic<OSStatus> gFailError{noErr};

// One window position handed to a worker; lives in the stage record, indexed by its output buffer's number.
struct OuJob {
  BZ_OuFrameRec *slots[kBZ_OuNumWindowSlots];  // the window as the position reads it
  UInt8 *outBuffer;
  SInt32 testNum;   // the test frame this output is, or -1
  const BZ_OuOeLE *edits;
  Boolean previewFrame;
  OSStatus err;
  SInt32 scratchPart;  // the part of the workers' scratch its worker took for it
  // The frame after the centre is a stand-in: the collector keeps this output for it (cleanedCopy).
  Boolean keepCleaned;
  // The centre is a stand-in: no worker runs the position; the collector repeats the kept output, or, with no
  // real frame before it, the stand-in's own picture.
  Boolean standIn, fromInput;
};

// One frame's edits in the run's copy of the edit list.
struct FrameEdits {
  SInt32 frameNum;
  BZ_OuOeLE *firstOe;
};

// The rows of one direction of a frame job's vector search, or of a window job's outlier comparison, handed
// out in bands: every worker takes them before any other job, since they hold up the frame and with it every
// window reading it, or the window and with it the arrays it holds. The job's own worker takes bands too,
// then waits only for those that others are running.
struct RowBands {
  void (*rows)(const void *job, SInt32 firstRow, SInt32 endRow);
  const void *job;
  SInt32 numRows, numBands;
  std::atomic<SInt32> next;
  SInt32 done;  // under the stage's jobLock
};

// The stage's record for a run, kept in the stage's addStorage: the table frees it, so the collector's task
// record stays readable for the main task until the run is over.
struct OuStage {
  MP_TaskData task2;
  MP_TaskData *task1;
  BZ_ProjPtr project;
  BZ_BuffInfo *stage, *receiver;
  BZ_ExecuteState exec;
  BZ_OuParams params;
  BZ_OuDlgTaskData *ou;
  MPQueueID inFreeQueue, inInputQueue, outFreeQueue, outInputQueue;
  // Shared by the workers: each message there lets one worker take one job below, a frame job first. A frame
  // job holds up every window that reads its frame, so it goes before the windows already waiting: the last
  // windows of a run, and the first, then wait for one frame job less.
  MPQueueID workQueue;
  std::mutex jobLock;
  // Searches whose rows are being handed out (at most one per worker), and the signal that one's last band
  // is done.
  RowBands *rowBands[kBZ_MaxNumSubTasks];
  SInt32 numRowBands;
  std::condition_variable bandsDone;
  // Messages taken while the only jobs left were held back for want of a vector array (see maxHeldMv) or of
  // a scratch part (see maxWindows): sent again when one comes back.
  SInt32 owedMessages;
  SInt32 numWorkers;
  JobRing<BZ_OuFrameRec> frameJobs;
  JobRing<OuJob> windowJobs;
  BZ_OuFrameRec frames[kBZ_MaxFrameBuffers];  // by input buffer number
  OuJob jobs[kBZ_MaxFrameBuffers];            // by output buffer number
  std::mutex releaseLock;                     // the two lists below, taken by task 1 and the collector
  UInt8 *diffCalcList[kBZ_OuNumReleaseEntries];
  UInt8 *notifyList[kBZ_OuNumReleaseEntries];
  // A window job is posted once the frame jobs of all its frames are done, by task 1 or by the last of those
  // jobs. readyLock guards the frames' sceneDone as task 1 reads it here, and the lists below: by input
  // buffer number the window jobs waiting for that frame's job, by output buffer number how many frame jobs
  // each window job still waits for.
  std::mutex readyLock;
  SInt32 numWaiting[kBZ_MaxFrameBuffers];
  OuJob *waiting[kBZ_MaxFrameBuffers][kBZ_OuNumWindowSlots];
  SInt32 jobPending[kBZ_MaxFrameBuffers];
  FrameEdits *edits;  // the run's copy of the edits, ascending frame numbers (owned)
  SInt32 numEdits;
  SInt32 previewFrameNum;  // previewing: the previewed frame, else -1
  BZ_OuPreviewTarget previewTarget;
  size_t bufferSize;
  // The vector arrays not held by a frame, the last given back on top: a frame takes the top one, so a run
  // writes only as many arrays as frames are in the stage at once (a few windows' worth), not one per input
  // buffer, and the memory of the others is never touched.
  // Entry i of the pool is the array ou->mv[i] with its steps at pairSteps + i x pairStepsCount.
  // A frame takes its array when its job starts, and no job starts while maxHeldMv arrays are held: the
  // oldest window in flight reads the pairs of 4k of its 4k + 1 frames (its oldest frame's array is given
  // back), and the rest keep the workers busy with searches of the frames after it, each spread over all of
  // them. Without the bound every frame in the input pool would hold an array (10 MB at
  // 1920 x 1080), so the memory would grow with the pool, that is with the workers.
  std::mutex mvLock;
  SInt32 freeMv[kBZ_OuMaxNumCached];
  SInt32 numFreeMv;
  SInt32 maxHeldMv;
  bool inBands;  // searches and detections spread over all the workers (BZ_MvRowRunner)
  // The workers' scratch parts (pixel list and flag plane) not in use, the last given back on top, so that a
  // run touches only as many as jobs ran at once. At most maxWindows window jobs run at once: the bound on
  // the arrays keeps them fewer while frames come in, but the last windows of a run (and of a chunk) are all
  // ready together.
  std::mutex scratchLock;
  SInt32 freeScratch[kBZ_MaxNumSubTasks];
  SInt32 numFreeScratch;
  SInt32 maxWindows;
  SInt16 *pairSteps;  // owned; NULL without vectors or memory (the windows then make the steps themselves)
  size_t pairStepsCount;
  // The chosen picture draws gradient objects: each wanted centre's frame job makes them, with its worker's
  // part of objectScratch.
  Boolean makeObjects;
  UInt8 *objectScratch;
  size_t objectScratchSize;  // per worker
  // The cleaned picture a stand-in repeats: made by task 1 before the first job that keeps one, then written
  // and read by the collector alone, which hands outputs on in frame order (owned). cleanedKept: task 1 has
  // posted such a job, so a stand-in has a cleaned picture to repeat.
  UInt8 *cleanedCopy;
  Boolean cleanedKept;
};

OuStage *StageRecord(MP_TaskData *task) { return static_cast<OuStage *>(task->data); }

// ---- Frames and their release ----

// Sends the messages owed to jobs held back, now that an array or a scratch part has come back.
void SendOwedMessages(OuStage *s) {
  SInt32 owed = 0;
  {
    std::lock_guard<std::mutex> lock(s->jobLock);
    std::swap(owed, s->owedMessages);
  }
  for (SInt32 i = 0; i < owed; ++i) MPNotifyQueue(s->workQueue, BZ_Word(kJobWaiting), s->project, s);
}

// A vector array and its steps for the frame whose job starts (none without vectors or a frame before it);
// false, with nothing taken, while maxHeldMv arrays are held. Caller holds jobLock.
bool TakeMv(OuStage *s, BZ_OuFrameRec *f) {
  std::lock_guard<std::mutex> lock(s->mvLock);
  f->pairMv = nullptr;
  f->pairSteps = nullptr;
  if (f->prevBuffer == nullptr || s->ou->mvNumArrays == 0) return true;
  if (s->ou->mvNumArrays - s->numFreeMv >= s->maxHeldMv || s->numFreeMv == 0) return false;
  const SInt32 i = s->freeMv[--s->numFreeMv];
  f->pairMv = s->ou->mv[i];
  if (s->pairSteps != nullptr) f->pairSteps = s->pairSteps + size_t(i) * s->pairStepsCount;
  return true;
}

void GiveBackMv(OuStage *s, BZ_OuFrameRec *f) {
  if (f->pairMv == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->mvLock);
    for (SInt32 i = 0; i < s->ou->mvNumArrays; ++i)
      if (s->ou->mv[i] == f->pairMv && s->numFreeMv < kBZ_OuMaxNumCached) s->freeMv[s->numFreeMv++] = i;
    f->pairMv = nullptr;
    f->pairSteps = nullptr;
  }
  SendOwedMessages(s);
}

// A free scratch part of the workers' block (BZ_OuWorkerPixelList, BZ_OuWorkerData), given back after use;
// -1 when none is free or, for a window job, while maxWindows parts are in use.
SInt32 TakeScratch(OuStage *s, bool forWindow) {
  std::lock_guard<std::mutex> lock(s->scratchLock);
  if (s->numFreeScratch == 0 || (forWindow && s->numWorkers - s->numFreeScratch >= s->maxWindows)) return -1;
  return s->freeScratch[--s->numFreeScratch];
}

void GiveBackScratch(OuStage *s, SInt32 part) {
  if (part < 0) return;
  {
    std::lock_guard<std::mutex> lock(s->scratchLock);
    if (s->numFreeScratch < kBZ_MaxNumSubTasks) s->freeScratch[s->numFreeScratch++] = part;
  }
  SendOwedMessages(s);
}

// Lets go of one hold on the frame's vector array (see BZ_OuFrameRec::mvRefs).
void DropMv(OuStage *s, BZ_OuFrameRec *f) {
  if (f != nullptr && f->mvRefs.fetch_sub(1) == 1) GiveBackMv(s, f);
}

OSStatus FrameDone(OuStage *s, BZ_OuFrameRec *f) {
  std::lock_guard<std::mutex> lock(s->releaseLock);
  return BZ_OuFreeInBuffer0(&s->params, s->project, s->stage, s->inFreeQueue, s->diffCalcList, s->notifyList,
                            f->buffer);
}

OSStatus Unref(OuStage *s, BZ_OuFrameRec *f) {
  if (f == nullptr || f->refs.fetch_sub(1) != 1) return noErr;
  BZ_OuDisposeFrameObjects(&f->objects);
  return FrameDone(s, f);
}

OSStatus ReleaseMessage(OuStage *s, UInt8 *buffer) {
  std::lock_guard<std::mutex> lock(s->releaseLock);
  return BZ_OuHandleFreeInBuffer0Message(s->project, s->inFreeQueue, s->diffCalcList, s->notifyList, buffer);
}

// ---- Edits ----

void DisposeEdits(OuStage *s) {
  for (SInt32 i = 0; i < s->numEdits; ++i) LL_DisposeLinkedList(&s->edits[i].firstOe);
  delete[] s->edits;
  s->edits = nullptr;
  s->numEdits = 0;
}

// An execution replays the list its start kept (the lists themselves are closed then); analysis runs the
// current list.
const BZ_OuOelList *RunList(const OuStage *s) {
  return s->exec == kBZ_ProjStateExecuting ? &s->ou->runEditList : &s->ou->outlierEditList;
}

// The run's own copy: a preview replays the preview's current edits on the previewed frame alone; other runs
// replay each frame's edits from the project's list. Called with oeCritRgn held, so no edit changes them.
OSStatus CopyEdits(OuStage *s, BZ_OuPreviewData *ouPreview) {
  SInt32 count = 0;
  if (s->exec == kBZ_ProjStatePreviewing) {
    count = ouPreview != nullptr && ouPreview->frameOutlierEditList.firstOe != nullptr ? 1 : 0;
  } else if (s->ou != nullptr) {
    for (BZ_OuFrameOelLE *f = RunList(s)->firstFrameOel; f != nullptr; f = f->next) ++count;
  }
  if (count == 0) return noErr;
  s->edits = new (std::nothrow) FrameEdits[size_t(count)]();
  if (s->edits == nullptr) return memFullErr;
  if (s->exec == kBZ_ProjStatePreviewing) {
    s->numEdits = 1;
    s->edits[0].frameNum = s->previewFrameNum;
    return BZ_OuCopyOutlierEdits(ouPreview->frameOutlierEditList.firstOe, &s->edits[0].firstOe);
  }
  for (BZ_OuFrameOelLE *f = RunList(s)->firstFrameOel; f != nullptr; f = f->next) {
    FrameEdits &e = s->edits[s->numEdits++];
    e.frameNum = f->frameOel.frameNum;
    if (OSStatus err = BZ_OuCopyOutlierEdits(f->frameOel.firstOe, &e.firstOe); err != noErr) return err;
  }
  std::stable_sort(s->edits, s->edits + s->numEdits,
                   [](const FrameEdits &a, const FrameEdits &b) { return a.frameNum < b.frameNum; });
  return noErr;
}

const BZ_OuOeLE *EditsOf(const OuStage *s, SInt32 frameNum) {
  const FrameEdits *begin = s->edits, *end = s->edits + s->numEdits;
  const FrameEdits *e = std::lower_bound(begin, end, frameNum,
                                         [](const FrameEdits &a, SInt32 n) { return a.frameNum < n; });
  return e != end && e->frameNum == frameNum ? e->firstOe : nullptr;
}

// ---- Workers ----

void RunBand(OuStage *s, RowBands *bands, SInt32 band) {
  bands->rows(bands->job, SInt32(SInt64(bands->numRows) * band / bands->numBands),
              SInt32(SInt64(bands->numRows) * (band + 1) / bands->numBands));
  std::lock_guard<std::mutex> lock(s->jobLock);
  if (++bands->done == bands->numBands) s->bandsDone.notify_all();
}

// A band of a search waiting for a worker, claimed under jobLock (so that its search cannot end meanwhile).
RowBands *ClaimBand(OuStage *s, SInt32 *band) {
  for (SInt32 i = 0; i < s->numRowBands; ++i) {
    RowBands *b = s->rowBands[i];
    if ((*band = b->next.fetch_add(1)) < b->numBands) return b;
  }
  return nullptr;
}

// The stage's BZ_MvRowRunner: a frame or window job's rows in bands for all the workers (a few per worker,
// since rows differ in cost), the calling worker among them.
void RunRowsInBands(void *refCon, SInt32 numRows, void (*rows)(const void *, SInt32, SInt32), const void *job) {
  auto *s = static_cast<OuStage *>(refCon);
  RowBands bands{rows, job, numRows, std::min(numRows, 3 * s->numWorkers), {0}, 0};
  bool shared = false;
  if (s->inBands && bands.numBands > 1) {
    std::lock_guard<std::mutex> lock(s->jobLock);
    if (s->numRowBands < kBZ_MaxNumSubTasks) {
      s->rowBands[s->numRowBands++] = &bands;
      shared = true;
    }
  }
  if (!shared) {
    rows(job, 0, numRows);
    return;
  }
  // A message for every band: a worker may take a band on a message posted for another job, and the message
  // posted here for that band then serves that job.
  for (SInt32 i = 0; i < bands.numBands; ++i) MPNotifyQueue(s->workQueue, BZ_Word(kJobWaiting), s->project, s);
  for (SInt32 band = bands.next.fetch_add(1); band < bands.numBands; band = bands.next.fetch_add(1))
    RunBand(s, &bands, band);
  std::unique_lock<std::mutex> lock(s->jobLock);
  s->bandsDone.wait(lock, [&] { return bands.done == bands.numBands; });
  std::remove(s->rowBands, s->rowBands + s->numRowBands, &bands);
  --s->numRowBands;
}

// Whether the frame's window position gives an output (its centre is wanted).
bool WantedAsCentre(const BZ_OuParams &p, const BZ_OuFrameRec &f) {
  return p.executing || (p.calcAutoSett == 0 && f.outArrayNum >= 0);
}

OSStatus PostJob(OuStage *s, BZ_OuFrameRec *frame, OuJob *window) {
  {
    std::lock_guard<std::mutex> lock(s->jobLock);
    if (!(frame != nullptr ? s->frameJobs.Push(frame) : s->windowJobs.Push(window))) return paramErr;
  }
  return MPNotifyQueue(s->workQueue, BZ_Word(kJobWaiting), s->project, s);
}

// Posts the window job now when the frame jobs of all its frames are done, else leaves it to the last of
// them: a worker never sits waiting for a frame job that another worker runs. jobNum: its output buffer's.
OSStatus PostWhenReady(OuStage *s, OuJob *job, SInt32 jobNum) {
  SInt32 waits = 0;
  {
    std::lock_guard<std::mutex> lock(s->readyLock);
    for (BZ_OuFrameRec *f : job->slots) {
      if (f == nullptr || f->sceneDone.load()) continue;
      const auto i = size_t(f - s->frames);
      // A frame is in at most numInBuffers windows, so this never fills; if it did, WindowJob would wait.
      if (s->numWaiting[i] == kBZ_OuNumWindowSlots) continue;
      s->waiting[i][s->numWaiting[i]++] = job;
      ++waits;
    }
    s->jobPending[jobNum] = waits;
  }
  return waits == 0 ? PostJob(s, nullptr, job) : noErr;
}

// The frame's scene value and vectors are written: the window jobs that waited for them alone are posted.
OSStatus SceneDone(OuStage *s, BZ_OuFrameRec *f) {
  OuJob *ready[kBZ_OuNumWindowSlots];
  SInt32 numReady = 0;
  {
    std::lock_guard<std::mutex> lock(s->readyLock);
    f->sceneDone = true;
    const auto i = size_t(f - s->frames);
    for (SInt32 w = 0; w < s->numWaiting[i]; ++w) {
      OuJob *job = s->waiting[i][w];
      if (--s->jobPending[job - s->jobs] == 0) ready[numReady++] = job;
    }
    s->numWaiting[i] = 0;
  }
  f->sceneDone.notify_all();
  OSStatus err = noErr;
  for (SInt32 r = 0; r < numReady; ++r)
    if (OSStatus e = PostJob(s, nullptr, ready[r]); err == noErr) err = e;
  return err;
}

// The frame's scene value and motion vectors against the frame before it, then its objects when the chosen
// picture draws them. The job holds a reference on both frames (NewFrame), so that they stay in their buffers
// until it is through with them.
OSStatus FrameJob(OuStage *s, SInt32 workerNum, BZ_OuFrameRec *f) {
  if (f->prevBuffer != nullptr) {
    const BZ_MvRowRunner runner{s, RunRowsInBands};
    f->sceneValue = BZ_OuGetAvPixelDiffInRows(&s->params, f->buffer, f->prevBuffer, &runner);
    BZ_OuFindFramePairVectors(&s->params, s->ou->baseCoeffs, f->sceneValue, f->prevBuffer, f->buffer, f->pairMv,
                              BZ_OuWorkerScratchMv(s->ou, workerNum), &runner);
    BZ_MvMakePairSteps(&s->params, f->pairMv, f->pairSteps, &runner);
  }
  // Every window reading the frame waits for these, so they go first.
  OSStatus err = SceneDone(s, f);
  DropMv(s, f);
  if (!f->objectsDone) {
    const SInt32 part = TakeScratch(s, false);
    const OSStatus objectsErr =
        BZ_OuFindFrameObjects(&s->params, f->buffer, s->objectScratch + size_t(workerNum) * s->objectScratchSize,
                              BZ_OuWorkerPixelList(s->ou, part), &f->objects);
    GiveBackScratch(s, part);
    if (err == noErr) err = objectsErr;
    f->objectsDone = true;
    f->objectsDone.notify_all();
  }
  if (f->prevBuffer != nullptr) {
    BZ_FrameBuffInfo *prevInfo = BZ_GetFrameBuffInfo(s->stage, f->prevBuffer);
    const OSStatus prevErr = prevInfo != nullptr ? Unref(s, &s->frames[prevInfo->number]) : noErr;
    if (err == noErr) err = prevErr;
  }
  const OSStatus unrefErr = Unref(s, f);
  return err != noErr ? err : unrefErr;
}

OSStatus WindowJob(OuStage *s, OuJob *job) {
  const SInt32 n = s->params.numInBuffers;
  for (SInt32 i = 0; i < n; ++i)
    if (BZ_OuFrameRec *f = job->slots[i]) f->sceneDone.wait(false);
  const BZ_OuFrameRec *centre = job->slots[n / 2];
  if (centre != nullptr) centre->objectsDone.wait(false);
  UInt8 *inBuffers[kBZ_OuNumWindowSlots] = {};
  SInt32 frameNums[kBZ_OuNumWindowSlots] = {}, avPixelDiff[kBZ_OuNumWindowSlots] = {};
  BZ_OuGetWindowArrays(job->slots, n, inBuffers, frameNums, avPixelDiff);
  void *mv[kBZ_OuNumWindowSlots] = {};
  BZ_OuGetWindowMv(job->slots, n, mv);
  const SInt32 fail = gFailAfterWindows.load();
  if (fail >= 0 && gFailAfterWindows.fetch_sub(1) == 0) return gFailError.load();
  // The chains follow the steps the frame jobs made of each pair.
  const SInt16 *pairSteps[kBZ_OuNumWindowSlots] = {};
  BZ_OuGetWindowPairSteps(job->slots, n, pairSteps);
  BZ_MvChainSteps steps{};
  const BZ_MvChainSteps *stepsBefore = BZ_MvUseChainSteps(nullptr);
  if (BZ_MvMakeChainStepsFromPairs(&s->params, mv, pairSteps, &steps) == noErr) BZ_MvUseChainSteps(&steps);
  // Where the searches are spread over the workers, so is the detection: fewer windows need be in flight.
  const BZ_MvRowRunner runner{s, RunRowsInBands};
  const OSStatus err = BZ_OuRemoveOutliersInRows(
      &s->params, avPixelDiff, frameNums, inBuffers, job->outBuffer, BZ_OuWorkerPixelList(s->ou, job->scratchPart),
      BZ_OuWorkerData(s->ou, job->scratchPart), mv, job->edits, job->previewFrame ? &s->previewTarget : nullptr,
      s->makeObjects && centre != nullptr ? &centre->objects : nullptr, s->inBands ? &runner : nullptr,
      BZ_OuWorkerRangePlanes(s->ou, job->scratchPart));
  BZ_MvUseChainSteps(stepsBefore);
  BZ_MvDisposeChainSteps(&steps);
  return err;
}

OSStatus BZ_OuTaskProper(void *parameter) {
  auto *worker = static_cast<MP_TaskData *>(parameter);
  OuStage *s = StageRecord(worker->creator);
  for (;;) {
    void *kind = nullptr, *word = nullptr;
    OSStatus err = MPWaitOnQueue(worker->inputQueue, &kind, nullptr, &word, kDurationForever);
    if (err != noErr) return err;
    if (word == nullptr) return noErr;
    // One job per message: a band of a search first, then a waiting frame job, then a window.
    BZ_OuFrameRec *frame = nullptr;
    OuJob *job = nullptr;
    RowBands *bands = nullptr;
    SInt32 band = 0;
    {
      std::lock_guard<std::mutex> lock(s->jobLock);
      bands = ClaimBand(s, &band);
      if (bands == nullptr) {
        frame = s->frameJobs.Front();
        if (frame != nullptr && TakeMv(s, frame))
          s->frameJobs.Pop();
        else
          frame = nullptr;
        SInt32 part = -1;
        if (frame == nullptr && s->windowJobs.Front() != nullptr && (part = TakeScratch(s, true)) >= 0) {
          job = s->windowJobs.Pop();
          job->scratchPart = part;
        }
        if (frame == nullptr && job == nullptr && (s->frameJobs.Front() != nullptr || s->windowJobs.Front() != nullptr))
          ++s->owedMessages;
      }
    }
    if (bands != nullptr) {
      RunBand(s, bands, band);
      continue;  // one band per message, so that every message posted for a band is used
    }
    if (frame != nullptr) {
      if ((err = FrameJob(s, worker->number, frame)) != noErr) return err;
      continue;
    }
    if (job == nullptr) continue;
    job->err = WindowJob(s, job);
    GiveBackScratch(s, job->scratchPart);
    // A failed window still goes to the collector, which owns its buffers from here on.
    if ((err = MPNotifyQueue(s->task2.inputQueue, BZ_Word(kBZ_ProcSubTaskType), s->project, job)) != noErr) return err;
  }
}

// ---- The collector (task 2) ----

OSStatus HandOn(OuStage *s, OuJob *job, UInt8 *frame) {
  OSStatus err = job->err;
  BZ_FrameBuffInfo *outInfo = BZ_GetFrameBuffInfo(s->receiver, frame);
  BZ_OuFrameRec *centre = job->slots[s->params.numInBuffers / 2];
  if (err == noErr && (outInfo == nullptr || centre == nullptr)) err = paramErr;
  const size_t size = std::min(s->stage->size, s->receiver->size);
  if (err == noErr && job->standIn && !job->fromInput) {
    // Padded already when it was kept.
    if (s->cleanedCopy == nullptr) return paramErr;
    std::memcpy(frame, s->cleanedCopy, size);
    return noErr;
  }
  if (err == noErr && job->standIn) std::memcpy(frame, centre->buffer, size);
  if (err == noErr && s->params.padding == 1) {
    BZ_PadParams pad{};
    BZ_OuParamsToPadParams(&s->params, &pad);
    err = BZ_PadFrame(&pad, frame);
  }
  if (err == noErr && s->exec == kBZ_ProjStateAnalyzingMovie) {
    BZ_FrameBuffInfo *inInfo = BZ_GetFrameBuffInfo(s->stage, centre->buffer);
    err = BZ_OuAnalyzeFrame(s->project, &gBZ.dlgTaskData, &s->params, s->stage, inInfo, outInfo, job->testNum);
    if (err == noErr && centre->outArrayNum == s->params.numOutSamples - 1)
      err = BZ_OuEvaluateResult(s->project, s->stage, s->params.calcStats, s->params.numTestFrames);
  }
  if (err == noErr && job->keepCleaned) {
    if (s->cleanedCopy == nullptr) return paramErr;
    std::memcpy(s->cleanedCopy, frame, size);
  }
  return err;
}

OSStatus BZ_OuTask2(void *parameter) {
  auto *task2 = static_cast<MP_TaskData *>(parameter);
  OuStage *s = static_cast<OuStage *>(task2->data);
  Boolean finished = false;
  OSStatus firstErr = noErr;
  OSStatus result = noErr;
  while (!finished && result == noErr) {
    void *word = nullptr;
    result = BZ_WaitForBuffer(task2, task2->inputQueue, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    auto *job = static_cast<OuJob *>(word);
    if ((result = MPNotifyQueue(s->stage->mpInfo.outputPool, BZ_Word(kBZ_OutlierTaskType), nullptr, job->outBuffer)) != noErr)
      break;
    for (;;) {
      UInt8 *frame = nullptr;
      result = BZ_GetFrameFromOutputPool(s->exec, s->receiver, kBZ_OutlierTaskType, &s->stage->mpInfo, &frame);
      if (result != noErr || frame == nullptr) break;
      // A copy: the slot belongs to the output buffer, which task 1 fills again as soon as the receiver has
      // given the buffer back, possibly before this loop is through with it.
      OuJob job = s->jobs[BZ_GetFrameBuffInfo(s->receiver, frame)->number];
      OuJob *done = &job;
      OSStatus err = firstErr == noErr ? HandOn(s, done, frame) : firstErr;
      if (err == noErr) {
        err = BZ_NotifyFrame(s->project, kBZ_ProcSubTaskType, nullptr, s->outInputQueue, nullptr, frame);
      } else {
        // The output goes back unused; task 1 may be waiting for it.
        BZ_NotifyFrame(s->project, kBZ_OutlierTaskType, s->outFreeQueue, nullptr, frame, nullptr);
      }
      // The window read the pairs of its frames past the oldest.
      for (SInt32 i = 1; i < s->params.numInBuffers; ++i) DropMv(s, done->slots[i]);
      for (SInt32 i = 0; i < s->params.numInBuffers; ++i)
        if (OSStatus e = Unref(s, done->slots[i]); err == noErr) err = e;
      if (err != noErr && firstErr == noErr) {
        firstErr = err;
        MPNotifyQueue(s->inInputQueue, BZ_Word(kBZ_OutlierTaskType), s->project, BZ_Word(err));
      }
    }
  }
  return result;
}

// ---- Task 1 ----

Boolean IsLastFrame(const BZ_OuParams &p, const BZ_OuFrameRec &f) {
  return (p.executing ? f.frameNum : f.inArrayNum) == p.numInSamples - 1;
}

// One window position: the window job when its centre is wanted, then the oldest frame leaves the window.
OSStatus HandleWindow(OuStage *s, const BZ_OuWindow &window, SInt32 *curTestNum, SInt32 *nextWindow,
                      Boolean *finished) {
  const BZ_OuParams &p = s->params;
  const SInt32 n = p.numInBuffers;
  BZ_OuFrameRec *leaving = window.slots[0];
  BZ_OuFrameRec *slots[kBZ_OuNumWindowSlots] = {};
  std::copy(window.slots, window.slots + n, slots);
  if (s->exec == kBZ_ProjStateAnalyzingMovie) {
    SInt32 frameNums[kBZ_OuNumWindowSlots];
    BZ_OuGetWindowArrays(slots, n, nullptr, frameNums, nullptr);
    const SInt32 first = BZ_OuFirstSlotOfChunk(frameNums, n);
    for (SInt32 i = 0; i < first; ++i) slots[i] = nullptr;
  }
  BZ_OuFrameRec *centre = slots[n / 2];
  const bool wanted = centre != nullptr && WantedAsCentre(p, *centre);
  // A real centre is judged by real frames alone. In an execution a stand-in repeats the output of the real
  // frame before it, which keeps a copy for it; analyses and previews judge a stand-in in its own window.
  const bool standIn = wanted && p.executing && centre->standIn;
  const bool keepCleaned = wanted && p.executing && !centre->standIn && slots[n / 2 + 1] != nullptr &&
                           slots[n / 2 + 1]->standIn;
  if (standIn) {
    std::fill_n(slots, n, nullptr);
    slots[n / 2] = centre;
  } else if (wanted && !centre->standIn) {
    BZ_OuSkipStandIns(slots, n);
  }
  if (keepCleaned && s->cleanedCopy == nullptr)
    if (OSStatus err = GL_NewPtr(s->receiver->size, &s->cleanedCopy); err != noErr) return err;
  OSStatus err = noErr;
  if (wanted) {
    void *word = nullptr;
    err = BZ_WaitForBuffer(s->task1, s->outFreeQueue, &word, nullptr, finished);
    if (err != noErr || *finished) return err;
    BZ_FrameBuffInfo *outInfo = BZ_GetFrameBuffInfo(s->receiver, word);
    BZ_FrameBuffInfo *inInfo = BZ_GetFrameBuffInfo(s->stage, centre->buffer);
    if (outInfo == nullptr || inInfo == nullptr) return paramErr;
    BZ_CopyFrameInfo(inInfo, outInfo);
    if (!p.executing) outInfo->outArrayNum = -1;
    OuJob *job = &s->jobs[outInfo->number];
    std::copy(slots, slots + kBZ_OuNumWindowSlots, job->slots);
    job->outBuffer = static_cast<UInt8 *>(word);
    job->testNum = !p.executing && *curTestNum < p.numTestFrames && p.testNumArray[*curTestNum] == centre->frameNum
                       ? *curTestNum
                       : -1;
    job->edits = EditsOf(s, centre->frameNum);
    job->previewFrame = s->previewFrameNum >= 0 && centre->frameNum == s->previewFrameNum &&
                        s->previewTarget.ouPreviewData != nullptr;
    job->err = noErr;
    job->keepCleaned = keepCleaned;
    job->standIn = standIn;
    job->fromInput = standIn && !s->cleanedKept;
    if (keepCleaned) s->cleanedKept = true;
    for (BZ_OuFrameRec *f : slots)
      if (f != nullptr) ++f->refs;
    for (SInt32 i = 1; i < n; ++i)
      if (slots[i] != nullptr) ++slots[i]->mvRefs;
    ++*nextWindow;
    // A stand-in's output is a copy the collector makes in its turn: no worker has anything to do for it.
    err = standIn ? MPNotifyQueue(s->task2.inputQueue, BZ_Word(kBZ_ProcSubTaskType), s->project, job)
                  : PostWhenReady(s, job, outInfo->number);
    if (err != noErr) return err;
  }
  if (!p.executing && centre != nullptr && *curTestNum < p.numTestFrames &&
      p.testNumArray[*curTestNum] == centre->frameNum)
    ++*curTestNum;
  // No later window reads the pair of the frame about to leave.
  DropMv(s, leaving);
  return Unref(s, leaving);
}

// A new input frame: its record, its frame job, the window moved on and handled; the flush after the last.
OSStatus NewFrame(OuStage *s, BZ_OuWindow *window, UInt8 *buffer, SInt32 *nextOut, SInt32 *curTestNum,
                  SInt32 *nextWindow, Boolean *finished) {
  const BZ_OuParams &p = s->params;
  BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(s->stage, buffer);
  if (info == nullptr) return paramErr;
  std::printf("BZ_OutliersTask: frameNum = %ld, inArrayNum = %ld\n", long(info->frameNum), long(info->inArrayNum));
  info->outArrayNum = -1;
  if (!p.executing && *nextOut < p.numOutSamples && p.outSampleArray[*nextOut] == info->frameNum)
    info->outArrayNum = (*nextOut)++;
  BZ_OuFrameRec *f = &s->frames[info->number];
  f->standIn = info->lost;
  // An execution's stand-in needs no pair: no window reads it. Every other frame's pair is made with the real
  // frame before it, across any stand-ins.
  const bool repeats = p.executing && f->standIn;
  BZ_OuFrameRec *newest = repeats ? nullptr : BZ_OuNewestRealFrame(window);
  f->buffer = buffer;
  f->frameNum = info->frameNum;
  f->inArrayNum = info->inArrayNum;
  f->outArrayNum = info->outArrayNum;
  f->prevBuffer = newest != nullptr ? newest->buffer : nullptr;
  f->sceneValue = 0;
  GiveBackMv(s, f);  // a record left by a run that stopped early; the frame's job takes its array
  f->objectsDone = repeats || !(s->makeObjects && WantedAsCentre(p, *f));
  const bool job = f->prevBuffer != nullptr || !f->objectsDone;
  f->refs = job ? 2 : 1;
  f->mvRefs = job ? 2 : 1;
  f->sceneDone = f->prevBuffer == nullptr;
  {
    std::lock_guard<std::mutex> lock(s->readyLock);
    s->numWaiting[info->number] = 0;
  }
  if (job) {
    if (f->prevBuffer != nullptr) ++newest->refs;  // the frame job reads it; FrameJob lets go
    if (OSStatus err = PostJob(s, f, nullptr); err != noErr) {
      if (f->prevBuffer != nullptr) --newest->refs;
      f->refs = 1;
      f->mvRefs = 1;
      return err;
    }
  }
  BZ_OuShiftWindow(window, f);
  OSStatus err = HandleWindow(s, *window, curTestNum, nextWindow, finished);
  // The last frame: the frames still after the centre reach it by flush shifts.
  for (SInt32 i = 0; err == noErr && !*finished && IsLastFrame(p, *f) && i < p.numInBuffers - 1; ++i) {
    BZ_OuShiftWindow(window, nullptr);
    err = HandleWindow(s, *window, curTestNum, nextWindow, finished);
  }
  return err;
}

OSStatus StartTask2(OuStage *s) {
  MP_TaskData &task2 = s->task2;
  task2.type = kBZ_OutlierTaskType;
  task2.termMessage1 = BZ_Word(kBZ_OutlierTaskType);
  task2.termMessage2 = s->project;
  task2.creator = s->task1;
  // Its end goes to a queue of its own: task 1 takes it when it stops the collector.
  task2.queuesAllocated = kMP_InputQueueAlloc | kMP_TermQueueAlloc;
  task2.entryPoint = BZ_OuTask2;
  task2.data = s;
  OSStatus err = MP_CreateTask(&task2);
  if (err == noErr) {
    s->stage->taskData[1] = &task2;
    s->stage->numTasks = 2;
  }
  return err;
}

OSStatus StopTask2(OuStage *s) {
  MP_TaskData &task2 = s->task2;
  if (task2.ID == nullptr) {
    MP_DisposeTask(&task2);
    return noErr;
  }
  OSStatus err = MPNotifyQueue(task2.inputQueue, BZ_Word(kBZ_OutlierTaskType), s->project,
                               BZ_Word(kBZ_EndOfStreamMessage));
  void *result = nullptr;
  if (err == noErr) err = MPWaitOnQueue(task2.termQueue, nullptr, nullptr, &result, kDurationForever);
  if (err == noErr) err = OSStatus(BZ_FromWord(result));
  task2.ID = nullptr;
  MP_DisposeTask(&task2);
  return err;
}

// The caches, the preview's copies and the run's edits; set-up's second half, with oeCritRgn held.
OSStatus PrepareRun(OuStage *s) {
  const BZ_OuParams &p = s->params;
  SInt64 size = 0;
  OSStatus err = BZ_GetBufferSize(p.inHeight, p.inWidth, p.interlaced, nullptr, nullptr, &size);
  if (err != noErr) return err;
  s->bufferSize = size_t(size);
  if ((err = BZ_OuMakeCaches(s->ou, p.width, p.height, p.numInBuffers, BZ_GetNumSubTasks())) != noErr) return err;
  // The coefficients once per program, before any worker reads them; one vector array per input buffer.
  if ((err = BZ_OuEnsureBaseCoeffs(s->ou)) != noErr) return err;
  const SInt32 numArrays = std::clamp<SInt32>(s->stage->numFrameBuffers, 1, kBZ_OuMaxNumCached);
  if ((err = BZ_OuMakeMvCaches(s->ou, p.inWidth, p.inHeight, numArrays, BZ_GetNumSubTasks())) != noErr) return err;
  for (BZ_OuFrameRec &f : s->frames) f.pairMv = nullptr;
  s->numFreeMv = 0;
  for (SInt32 i = s->ou->mvNumArrays - 1; i >= 0; --i)
    if (s->ou->mv[i] != nullptr) s->freeMv[s->numFreeMv++] = i;
  s->numWorkers = std::clamp<SInt32>(BZ_GetNumSubTasks(), 1, kBZ_MaxNumSubTasks);
  SInt32 extra = 0;
  Boolean inBands = false;
  BZ_OuGetFramesInFlight(p.inWidth, p.inHeight, s->numWorkers, &extra, &s->maxWindows, &inBands);
  s->maxHeldMv = std::min(s->ou->mvNumArrays, p.numInBuffers + extra);
  s->inBands = inBands;
  s->numFreeScratch = 0;
  for (SInt32 i = s->numWorkers - 1; i >= 0; --i) s->freeScratch[s->numFreeScratch++] = i;
  // Each pair's steps are made once, by its frame job, for all the windows that read them.
  s->pairStepsCount = BZ_MvPairStepsSize(p.inWidth, p.inHeight) / sizeof(SInt16);
  if (s->ou->mvNumArrays > 0 && s->pairStepsCount > 0 &&
      GL_NewPtr(sizeof(SInt16) * s->pairStepsCount * size_t(s->ou->mvNumArrays), &s->pairSteps) != noErr)
    s->pairSteps = nullptr;
  BZ_OuPictureSwitches switches{};
  BZ_OuGetPictureSwitches(&switches);
  s->makeObjects = BZ_OuSwitchesShowObjects(&switches);
  if (s->makeObjects) {
    s->objectScratchSize = BZ_OuFrameObjectsScratchSize(&p);
    err = GL_NewPtrClear(s->objectScratchSize * size_t(BZ_GetNumSubTasks()), &s->objectScratch);
    if (err != noErr) return err;
  }
  BZ_PreviewData *preview = BZ_GetPreviewDataPtr();
  BZ_OuPreviewData *ouPreview = preview != nullptr ? preview->ouPreviewData : nullptr;
  s->previewFrameNum = -1;
  if (s->exec == kBZ_ProjStatePreviewing && ouPreview != nullptr) {
    const BZ_EngineHost *host = BZ_GetEngineHost();
    s->previewFrameNum = host->getPreviewFrameNum(host->refCon);
    if ((err = BZ_OuEnsurePreviewWindowCopies(ouPreview, s->bufferSize)) != noErr) return err;
    if ((err = BZ_OuEnsurePreviewMvCopies(ouPreview, p.sett->numConstPix, s->ou->mvArraySize)) != noErr) return err;
    s->previewTarget = BZ_OuPreviewTarget{ouPreview, s->ou, s->bufferSize};
  }
  return CopyEdits(s, ouPreview);
}

OSStatus RunLoop(OuStage *s) {
  BZ_OuWindow window{};
  OSStatus err = BZ_OuInitWindow(&window, s->params.sett->numConstPix);
  SInt32 nextOut = 0, curTestNum = 0, nextWindow = 0;
  Boolean finished = false;
  while (err == noErr && !finished) {
    void *word = nullptr;
    BZ_TaskType sender = kBZ_NoTaskType;
    err = BZ_WaitForBuffer(s->task1, s->inInputQueue, &word, &sender, &finished);
    if (err != noErr || finished) break;
    const intptr_t code = BZ_FromWord(word);
    if (sender == kBZ_ComprTaskType || sender == kBZ_WriteTaskType || sender == kBZ_NoiseFrameTaskType) {
      err = ReleaseMessage(s, static_cast<UInt8 *>(word));
    } else if (sender == kBZ_OutlierTaskType) {
      err = OSStatus(code);  // a worker's or the collector's failure
    } else if (sender == kBZ_ProcSubTaskType) {
      // A worker ended on its own: it no longer counts for closing.
      MP_InvalidateAnySubTask(s->task1);
      err = code != noErr ? OSStatus(code) : kMP_TerminateTaskErr;
    } else if (code == kBZ_OuTooManyOutliersErr) {
      err = kBZ_OuTooManyOutliersErr;
    } else if (code == kBZ_EndOfStreamMessage) {
      continue;
    } else {
      err = NewFrame(s, &window, static_cast<UInt8 *>(word), &nextOut, &curTestNum, &nextWindow, &finished);
    }
  }
  return err;
}

}  // namespace

void BZ_OuFailWindowJobsAfter(SInt32 numWindows, OSStatus err) {
  gFailError = err;
  gFailAfterWindows = err != noErr ? numWindows : -1;
}

void BZ_OuLimitExtraHeldMv(size_t bytes) { gExtraHeldMvBytes = bytes; }

void BZ_OuGetFramesInFlight(SInt32 inWidth, SInt32 inHeight, SInt32 numWorkers, SInt32 *extraFrames,
                            SInt32 *maxWindows, Boolean *inBands) {
  const SInt32 n = std::clamp<SInt32>(numWorkers, 1, kBZ_MaxNumSubTasks);
  const size_t arrayBytes = BZ_MvArraySize(inWidth, inHeight) + BZ_MvPairStepsSize(inWidth, inHeight);
  const size_t budget = gExtraHeldMvBytes.load() != 0 ? gExtraHeldMvBytes.load() : kExtraHeldMvBytes;
  SInt32 extra = std::clamp<SInt32>(
      SInt32(std::min<size_t>(budget / std::max<size_t>(arrayBytes, 1), kBZ_MaxNumSubTasks)), std::min(1, n - 1),
      n - 1);
  // With room for most workers' searches at once, bands would only add waits at their ends.
  const bool bands = extra < n / 2;
  if (bands && arrayBytes <= kBandFillerBytes) extra = std::min(extra + 1, n - 1);
  if (extraFrames != nullptr) *extraFrames = extra;
  if (maxWindows != nullptr) *maxWindows = std::min(n, 2 + extra);
  if (inBands != nullptr) *inBands = bands;
}

void BZ_OuRegisterStage() {
  BZ_RegisterStageEntries(kBZ_OutlierTaskType, BZ_OutliersTask, nullptr, BZ_OuStageBufferRule);
}

void BZ_OuStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  // More would only be filled and wait, at 4 MB a frame at HD.
  const SInt32 n = args->numWorkers;
  const BZ_CleaninSett &cleaning = args->settings->cleaning;
  const SInt32 window = 2 * BZ_GetStageDescr(kBZ_OutlierTaskType)->framesAround(&cleaning) + 1;
  const BZ_StatMovInfo &movie = args->project->info.statMovInfo[0];
  SInt32 extraFrames = n - 1, maxWindows = n;
  BZ_OuGetFramesInFlight(movie.width, movie.height, n, &extraFrames, &maxWindows, nullptr);
  *ownCount = args->writing ? window + extraFrames : window * n;
  *contribution = maxWindows;
}

void BZ_OuParamsToPadParams(const BZ_OuParams *ouParams, BZ_PadParams *padParams) {
  BZ_StageParamsToPadParams(ouParams, padParams);
}

void BZ_OuDisposeParamsArrays(BZ_OuParams *ouParams) {
  if (ouParams == nullptr) return;
  delete[] ouParams->inSampleArray;
  delete[] ouParams->outSampleArray;
  delete[] ouParams->testNumArray;
  ouParams->inSampleArray = ouParams->outSampleArray = ouParams->testNumArray = nullptr;
}

namespace {

void PrintFrameList(const char *title, const SInt32 *list, SInt32 count) {
  std::string line = title;
  char number[24];
  for (SInt32 i = 0; i < count; ++i) {
    std::snprintf(number, sizeof number, "%ld,", long(list[i]));
    line += number;
  }
  std::snprintf(number, sizeof number, " (%ld frames)\n", long(count));
  line += number;
  std::fputs(line.c_str(), stdout);
}

}  // namespace

OSStatus BZ_SetupOuTask(MP_TaskData *taskData, BZ_ProjPtr project, BZ_RunSnapshot *run, BZ_OuParams *p,
                        BZ_BuffInfo **stageBuffInfo, BZ_BuffInfo **outBuffInfo, MPQueueID *inFreeQueue,
                        MPQueueID *inInputQueue, MPQueueID *outFreeQueue, MPQueueID *outInputQueue) {
  if (taskData == nullptr || project == nullptr || run == nullptr || p == nullptr || stageBuffInfo == nullptr ||
      outBuffInfo == nullptr)
    return paramErr;
  *p = BZ_OuParams{};
  const BZ_StatMovInfo *movies = project->info.statMovInfo;
  p->inHeight = movies[0].height;
  p->inWidth = movies[0].width;
  const SInt32 numFrames = BZ_GetNumFramesInMovie(movies);
  p->interlaced = run->settings.input.interlaced;
  p->topFieldFirst = run->settings.input.topFieldFirst;
  SInt64 size = 0;
  OSStatus err = BZ_GetBufferSize(p->inHeight, p->inWidth, p->interlaced, &p->height, &p->width, &size);
  if (err != noErr) return err;
  p->sett = &run->settings.cleaning.ou;
  if (!SettingsInRange(*p->sett)) return paramErr;
  p->padding = BZ_GetPadding(project, kBZ_OutlierTaskType) ? 1 : 0;
  p->numInBuffers = 4 * p->sett->numConstPix + 1;
  const BZ_ExecuteState exec = project->state.exec;
  p->executing = exec == kBZ_ProjStateExecuting;
  p->previewing = exec == kBZ_ProjStatePreviewing;
  p->calcAutoSett = 0;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  p->calcStats = exec == kBZ_ProjStateAnalyzingMovie && host->getAutoSettStage(host->refCon) == 0;

  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  BZ_BuffInfo *stage = BZ_GetBufferInfoByStageType(table, kBZ_OutlierTaskType, 0);
  BZ_BuffInfo *receiver = stage != nullptr ? BZ_GetOutputBufferInfoForStage(table, stage, 0) : nullptr;
  if (receiver != nullptr && receiver->type == kBZ_ComprTaskType && !p->executing)
    receiver = BZ_GetOutputBufferInfoForStage(table, receiver, 0);
  MP_TaskData *own = stage != nullptr ? stage->taskData[0].load() : nullptr;
  MP_TaskData *next = receiver != nullptr ? receiver->taskData[0].load() : nullptr;
  if (own == nullptr || next == nullptr) return paramErr;
  *stageBuffInfo = stage;
  *outBuffInfo = receiver;
  *inFreeQueue = own->inFreeQueue;
  *inInputQueue = own->inputQueue;
  *outFreeQueue = next->inFreeQueue;
  *outInputQueue = next->inputQueue;
  p->freeInputBuffer =
      !BZ_NeedInBufferForNoiseCalc(table, stage, exec, run->settings.output.makeNoiseMovie, p->calcStats);

  const BZ_CleaninSett *cleaning = &run->settings.cleaning;
  const SInt32 maxSamples = std::max<SInt32>(BZ_GetMaxSampleNumArraySize(cleaning, table), 1);
  p->inSampleArray = new (std::nothrow) SInt32[size_t(maxSamples)]();
  p->outSampleArray = new (std::nothrow) SInt32[size_t(maxSamples)]();
  p->testNumArray = new (std::nothrow) SInt32[size_t(std::max<SInt32>(maxSamples, kBZ_NumTestFrames + 1))]();
  if (p->inSampleArray == nullptr || p->outSampleArray == nullptr || p->testNumArray == nullptr) return memFullErr;
  if (p->executing) {
    p->numInSamples = numFrames;
  } else {
    err = BZ_SelectMovieSamplesForStage(cleaning, numFrames, kBZ_OutlierTaskType, p->inSampleArray,
                                        &p->numInSamples, p->outSampleArray, &p->numOutSamples, p->testNumArray,
                                        &p->numTestFrames);
    if (err != noErr) return err;
    std::printf("\nmaxSampleNumArraySize = %ld\n", long(maxSamples));
    std::printf("Outlier samples: \n");
    PrintFrameList("In samples: ", p->inSampleArray, p->numInSamples);
    PrintFrameList("Out samples: ", p->outSampleArray, p->numOutSamples);
    PrintFrameList("Test samples: ", p->testNumArray, p->numTestFrames);
    std::printf("\n");
  }
  p->event = stage->event;
  (void)taskData;
  return noErr;
}

OSStatus BZ_OutliersTask(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  if (task == nullptr) return paramErr;
  auto *project = static_cast<BZ_ProjPtr>(task->termMessage2);
  std::printf("KBZ: setting up outlier task\n");
  BZ_OuDlgTaskData *ou = gBZ.dlgTaskData.ouDlgTaskData;
  BZ_BuffInfo *stage = project != nullptr ? BZ_StageOfTask(project->dynIO_Info.buffInfo, task) : nullptr;
  if (ou == nullptr || stage == nullptr) return paramErr;
  OSStatus err = MPEnterCriticalRegion(ou->oeCritRgn, kDurationForever);
  if (err != noErr) return err;

  if (stage->addStorage == nullptr) stage->addStorage = std::calloc(1, sizeof(OuStage));
  OuStage *s = stage->addStorage != nullptr ? new (stage->addStorage) OuStage{} : nullptr;
  if (s == nullptr) err = memFullErr;
  if (err == noErr) {
    task->data = s;
    s->task1 = task;
    s->project = project;
    s->ou = ou;
    s->exec = project->state.exec;
    err = BZ_SetupOuTask(task, project, BZ_RunOfTask(task), &s->params, &s->stage, &s->receiver, &s->inFreeQueue,
                         &s->inInputQueue, &s->outFreeQueue, &s->outInputQueue);
  }
  if (err == noErr) err = PrepareRun(s);
  bool task2Started = false;
  if (err == noErr && (err = StartTask2(s)) == noErr) {
    task2Started = true;
    s->workQueue = stage->subTaskInputQueue;
    task->numSubTasks = BZ_GetNumSubTasks();
    err = BZ_CreateSubTasks(task, BZ_OuTaskProper, s->workQueue);
  }
  if (err == noErr) err = RunLoop(s);

  task->exiting = true;
  if (s != nullptr) {
    OSStatus closeErr = BZ_CloseProcSubTasks(task, project);
    if (err == noErr) err = closeErr;
    if (task2Started && (closeErr = StopTask2(s)) != noErr && err == noErr) err = closeErr;
    BZ_OuDisposeParamsArrays(&s->params);
    DisposeEdits(s);
    // Objects of frames a failed run left behind.
    for (BZ_OuFrameRec &f : s->frames) BZ_OuDisposeFrameObjects(&f.objects);
    GL_DisposePtr(&s->objectScratch);
    if (s->pairSteps != nullptr) GL_DisposePtr(&s->pairSteps);
    if (s->cleanedCopy != nullptr) GL_DisposePtr(&s->cleanedCopy);
  }
  std::printf("KBZ: exiting outlier task, error = %ld\n", long(err));
  const OSStatus leaveErr = MPExitCriticalRegion(ou->oeCritRgn);
  return err != noErr ? err : leaveErr;
}

OSStatus BZ_OuAnalyzeFrame(BZ_ProjPtr project, BZ_DlgTaskData *dlgData, const BZ_OuParams *ouParams,
                           BZ_BuffInfo *stageBuffInfo, BZ_FrameBuffInfo *inInfo, BZ_FrameBuffInfo *outInfo,
                           SInt32 curTestNum) {
  if (project == nullptr || dlgData == nullptr || ouParams == nullptr || stageBuffInfo == nullptr ||
      inInfo == nullptr || outInfo == nullptr)
    return paramErr;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_ProjDlgState *state = host->getDialogStatePtr(host->refCon);
  const SInt32 stageNum = stageBuffInfo->number;
  if (inInfo->outArrayNum == 0 && ouParams->calcStats && stageNum >= 0 && stageNum < kBZ_MaxNumStages)
    state->findingFrameDiff[stageNum] = true;
  if (!ouParams->calcStats) return noErr;
  BZ_DlgTaskInput input{};
  BZ_OuFillDlgTaskInput(stageBuffInfo, inInfo, inInfo->ptr, outInfo->ptr, &input);
  if (curTestNum < 0 || curTestNum >= ouParams->numTestFrames ||
      ouParams->testNumArray[curTestNum] != inInfo->frameNum) {
    outInfo->statsNum = -1;
    return noErr;
  }
  input.testNum = curTestNum;
  outInfo->statsNum = curTestNum;
  MPEventFlags expected = 0;
  return BZ_GeneralFrameAnalysis(stageBuffInfo, dlgData, false, &input, &expected);
}

OSStatus BZ_OuEvaluateResult(BZ_ProjPtr project, BZ_BuffInfo *stageBuffInfo, Boolean calcStats,
                             SInt32 numTestFrames) {
  if (!calcStats) return noErr;
  if (project == nullptr || stageBuffInfo == nullptr) return paramErr;
  OSStatus err = BZ_FinishGeneralFrameAnalysis(stageBuffInfo, false, numTestFrames);
  if (err == noErr && stageBuffInfo->number >= 0 && stageBuffInfo->number < kBZ_MaxNumStages) {
    const BZ_EngineHost *host = BZ_GetEngineHost();
    host->getDialogStatePtr(host->refCon)->findingFrameDiff[stageBuffInfo->number] = false;
  }
  return err;
}

void BZ_OuFillDlgTaskInput(const BZ_BuffInfo *stageBuffInfo, const BZ_FrameBuffInfo *inInfo, UInt8 *inBuffer,
                           UInt8 *outBuffer, BZ_DlgTaskInput *dlgTaskInput) {
  if (stageBuffInfo == nullptr || inInfo == nullptr || dlgTaskInput == nullptr) return;
  dlgTaskInput->inBuffer = inBuffer;
  dlgTaskInput->outBuffer = outBuffer;
  dlgTaskInput->frameNum = inInfo->frameNum;
  dlgTaskInput->arrayNum = inInfo->inArrayNum;
  dlgTaskInput->realArrayNum = inInfo->outArrayNum;
  dlgTaskInput->stageNum = stageBuffInfo->number;
  dlgTaskInput->fileNum = stageBuffInfo->fileNum;
}
