// The compress stage: output corrections, compression into write-stage buffers, and the completion that
// hands compressed frames on.
#include "engine/compress_stage.h"
#include "engine/noise_movie_stage.h"

#include "color/frame_edits.h"
#include "color/legalising.h"
#include "color/planar420.h"
#include "engine/copy_stage.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/progress_frames.h"
#include "engine/runtime/shell_senders.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "tasks/task_runtime.h"
#include "engine/write_stage.h"
#include "movie/codecs.h"
#include "platform/movie/compression.h"
#include "platform/movie/decompression.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// How long the exit wait for compressions in flight sleeps between looks.
constexpr SInt32 kInFlightWaitSliceMs = 20;

void PrintCompletionError(OSStatus err) {
  std::printf("KBZ: BZ_CompressCompletionProc: error = %ld\n", long(err));
}

bool IsCompleted(const BZ_CompressData *record) {
  return std::atomic_ref<Boolean>(const_cast<Boolean &>(record->completed)).load(std::memory_order_acquire);
}

void MarkCompleted(BZ_CompressData *record) {
  std::atomic_ref<Boolean>(record->completed).store(true, std::memory_order_release);
}

// The end of a completion, in the frame's turn: the frame goes to the write stage, or after a failure its
// buffer goes back; then the stage hears of it. The record may be reused once its buffer has gone.
void HandOver(BZ_CompressData *record, OSStatus err) {
  BZ_ProjPtr project = record->project;
  BZ_BuffInfo *compr = BZ_GetComprBuffInfo(project->dynIO_Info.buffInfo);
  const bool heapCopy = record->heapCopy;
  std::atomic<SInt32> *completedCount = record->numComprCompleted;
  std::atomic<SInt32> *finishedCount = record->numComprFinished;
  UInt8 *outBuffer = record->outBuffer;
  if (err != noErr) {
    BZ_KeepFirstError(project, err);
    PrintCompletionError(err);
    const MPQueueID freeQueue = record->freeQueue;
    if (completedCount != nullptr) ++*completedCount;
    MarkCompleted(record);
    if (freeQueue != nullptr && outBuffer != nullptr)
      BZ_NotifyFrame(project, kBZ_ComprTaskType, freeQueue, nullptr, outBuffer, nullptr);
    // A worker's failure: the stage may be waiting for its next frame, or have none left; it must wake to
    // end the run with the error, or the write stage would wait for this frame for ever.
    MP_TaskData *stageTask = record->pooled && compr != nullptr ? compr->taskData[0].load() : nullptr;
    if (stageTask != nullptr && stageTask->inputQueue != nullptr)
      MPNotifyQueue(stageTask->inputQueue, BZ_Word(kBZ_ComprTaskType), project, nullptr);
  } else {
    const MPQueueID outInputQueue = record->outInputQueue;
    MarkCompleted(record);
    err = MPNotifyQueue(outInputQueue, BZ_Word(kBZ_ComprTaskType), project, outBuffer);
    if (err == noErr) {
      if (finishedCount != nullptr) ++*finishedCount;
    } else {
      BZ_KeepFirstError(project, err);
      PrintCompletionError(err);
    }
    if (completedCount != nullptr) ++*completedCount;
  }
  // The stage waits for this after the hand-over, so the record is free for the next frame.
  if (compr != nullptr && compr->event != nullptr) MPSetEvent(compr->event, kBZ_CompressionDoneFlag);
  if (heapCopy) std::free(record);
}

// Frames leave in the order they were started, whatever finishes first. A completion whose turn has not come
// leaves its frame waiting and returns, so that its worker takes the next frame at once; the completion that
// brings the turn hands over its own frame and every waiting one after it. A pooled frame's working frame
// goes back to the stage first: the compression is done with it, and a frame waiting for its turn must not
// keep a buffer that the next frames need to start. The main thread never waits here: a frame compressed
// there was started in its turn.
void HandOverInTurn(BZ_CompressData *record, OSStatus err) {
  if (record->pooled && record->inFreeQueue != nullptr && record->inBuffer != nullptr)
    BZ_NotifyFrame(record->project, kBZ_ComprTaskType, record->inFreeQueue, nullptr, record->inBuffer, nullptr);
  BZ_CompressParams *p = record->params;
  if (p == nullptr || p->numWorkers == 0) {
    HandOver(record, err);
    return;
  }
  const auto slot = [p](SInt32 order) -> BZ_CompressData *& {
    return p->waitingForTurn[size_t(order) % size_t(kBZ_MaxFrameBuffers)];
  };
  {
    std::lock_guard<std::mutex> lock(p->turnLock);
    record->turnResult = err;
    slot(record->order) = record;
    while (BZ_CompressData *ready = slot(p->turn)) {
      slot(p->turn) = nullptr;
      HandOver(ready, ready->turnResult);
      ++p->turn;
    }
  }
  p->turnChanged.notify_all();
}

// The output corrections of a frame, in their order: legalising (on the band workers when given, one pass or
// both), the IRE limit and the chroma shift of an odd crop. line: width x 8 bytes of the caller's own.
OSStatus CorrectOutputFrame(const BZ_CompressParams &p, UInt8 *in, float *line, BZ_FrameBandWorkers *bands) {
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  if (p.yuvSanityCheck) {
    if (OSStatus err = BZ_LegaliseFrame(bands, p.legaliseTwice, p.height, p.width, in, line, p.preserveHighlights);
        err != noErr)
      return err;
  }
  if (p.ntscSafeColors)
    CO_FrameLimitIRE_Uni(cpu.hasAltivec, cpu.hasSSE3, p.height, p.width, in, line, p.preserveHighlights, p.maxIRE);
  if (p.oddCropping) CO_ShiftFrameChroma(p.height, p.width, in);
  return noErr;
}

// Compress worker: takes a record (third word; none ends the worker), makes the frame's output corrections
// when they were left to it and compresses the frame; the completion does the rest. A compression that cannot
// start is completed with its error, so that its turn passes.
OSStatus CompressWorkerTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  // The worker's own line for the corrections, made with its first such frame.
  std::unique_ptr<float, void (*)(LogicalAddress)> line(nullptr, MPFree);
  for (;;) {
    void *word = nullptr;
    OSStatus err = MPWaitOnQueue(self->inputQueue, nullptr, nullptr, &word, kDurationForever);
    if (err != noErr || word == nullptr) return err;
    auto *d = static_cast<BZ_CompressData *>(word);
    if (d->correctInWorker) {
      if (line == nullptr)
        line.reset(static_cast<float *>(
            MPAllocateAligned(size_t(d->params->width) * 8, kMPAllocate16ByteAligned, kMPAllocateClearMask)));
      err = line != nullptr ? CorrectOutputFrame(*d->params, d->inBuffer, line.get(), nullptr) : OSStatus(memFullErr);
    }
    if (err == noErr)
      err = CompressSequenceFrame(d->seqID, d->pixMap, nullptr, codecFlagUpdatePrevious,
                                reinterpret_cast<Ptr>(d->comprBuffer), &d->dataSize, nullptr, &d->completionProcRecord);
    if (err != noErr)
      BZ_CompressCompletionProc(OSErr(err), codecCompletionSource | codecCompletionDest, long(reinterpret_cast<intptr_t>(d)));
  }
}

// Write-task-like state of the compress task between frames.
struct CompressTask {
  MP_TaskData *self = nullptr;
  BZ_ProjPtr project = nullptr;
  BZ_BuffInfo *stage = nullptr;
  BZ_BuffInfo *write = nullptr;
  BZ_CompressParams *params = nullptr;

  // Waits on the stage event until `awaited` has arrived; the stop flag ends the wait (userCanceledErr).
  OSStatus AwaitFlags(MPEventFlags awaited) {
    for (;;) {
      if (params->pendingFlags & kBZ_StopTaskFlag) return userCanceledErr;
      const MPEventFlags got = params->pendingFlags & awaited;
      params->pendingFlags &= ~got;
      awaited &= ~got;
      if (awaited == 0) return noErr;
      MPEventFlags flags = 0;
      OSStatus err = MPWaitForEvent(stage->event, &flags, kDurationForever);
      if (err != noErr) return err;
      params->pendingFlags |= flags;
    }
  }

  // Waits until the record's completion has run; the stop flag ends the wait (userCanceledErr).
  OSStatus AwaitCompletion(const BZ_CompressData *record) {
    while (!IsCompleted(record)) {
      MPEventFlags flags = 0;
      if (params->pendingFlags & kBZ_StopTaskFlag) return userCanceledErr;
      OSStatus err = MPWaitForEvent(stage->event, &flags, kDurationForever);
      if (err != noErr) return err;
      params->pendingFlags |= flags & ~kBZ_CompressionDoneFlag;
    }
    return noErr;
  }

  OSStatus Run();
  OSStatus HandleFrame(UInt8 *in, Boolean *finished);
  void WaitForCompressionsInFlight();
};

OSStatus CompressTask::HandleFrame(UInt8 *in, Boolean *finished) {
  BZ_FrameBuffInfo *info = BZ_GetFrameBuffInfo(stage, in);
  if (info == nullptr) return paramErr;
  BZ_CompressParams &p = *params;
  // A frame the source gave no picture for is never written: it goes to the write stage in its turn, marked
  // lost, without edits, corrections, display or compression.
  const bool lost = info->lost;
  if (!lost && p.maskingCrop) {
    // The compression takes the whole frame: masked margins are painted here, as the write stage paints them
    // in uncompressed output.
    BZ_WriteParams crop{};
    crop.interlaced = p.interlaced;
    crop.inHeight = p.inHeight;
    crop.inWidth = p.inWidth;
    crop.cropRect = p.cropRect;
    BZ_Crop(in, p.height, p.width, &crop);
  }
  if (!lost && p.removeWhiteLine && BZ_GetWhiteLineRow(p.interlaced, p.whiteLineIsBottomLine) < p.height)
    BZ_RemoveWhiteLine(in, p.width, p.interlaced, p.whiteLineIsBottomLine);
  // A frame nothing else reads after the compression goes to a worker, and the next frame comes at once; its
  // worker makes its corrections too, so that frames are corrected side by side and not one after the other
  // here. A frame the progress view is about to show is corrected here first: the view shows it corrected.
  const bool mayPool = p.numWorkers > 0 && !p.makeNoiseMovie;
  const bool correctInWorker = !lost && mayPool && (p.yuvSanityCheck || p.ntscSafeColors || p.oddCropping) &&
                               !BZ_ProgressFrameDue(project);
  Boolean showing = false;
  if (!lost && !correctInWorker) {
    if (OSStatus err = CorrectOutputFrame(p, in, p.linePtrYUV255, p.legaliseWorkers); err != noErr) return err;
    // The progress view reads the corrected frame while it is compressed.
    if (OSStatus err = BZ_StartShowingProgressFrame(project, info, &showing); err != noErr) return err;
  }
  void *outWord = nullptr;
  OSStatus err = BZ_WaitForBuffer(self, write->taskData[0].load()->inFreeQueue, &outWord, nullptr, finished);
  if (err != noErr || *finished) return err;
  const bool pooled = mayPool && !showing;
  BZ_FrameBuffInfo *outInfo = BZ_GetFrameBuffInfo(write, static_cast<UInt8 *>(outWord));
  if (outInfo == nullptr) return paramErr;
  BZ_CompressData &record = p.compressData[outInfo->number];
  record.pooled = pooled;
  record.correctInWorker = correctInWorker;
  if ((err = BZ_Compress(self, info, static_cast<UInt8 *>(outWord), params)) != noErr) return err;
  if (pooled) return noErr;
  if ((err = AwaitCompletion(&record)) != noErr) return err;
  // A compression that failed has left its error with the project.
  if ((err = project->state.error.load()) != noErr) return err;
  if (p.makeNoiseMovie) {
    // The noise-movie stage reads the cleaned frame before it goes back.
    BZ_BuffInfo *noise = BZ_GetBufferInfoByStageType(project->dynIO_Info.buffInfo, kBZ_NoiseFrameTaskType, 0);
    MP_TaskData *noiseTask = noise != nullptr ? noise->taskData[0].load() : nullptr;
    if (noiseTask == nullptr) return paramErr;
    if ((err = MPNotifyQueue(noiseTask->inputQueue, BZ_Word(kBZ_ComprTaskType), project, in)) != noErr) return err;
    if ((err = AwaitFlags(kBZ_NoiseFrameReleasedFlag)) != noErr) return err;
    if ((err = BZ_ReleaseDirtyFramesAfterNoise(project, &BZ_GetRunSnapshot(project)->settings.cleaning,
                                               kBZ_ComprTaskType, info)) != noErr)
      return err;
  }
  if (showing && (err = AwaitFlags(kBZ_DisplayDecompressDoneFlag)) != noErr) return err;
  return BZ_NotifyFrame(project, kBZ_ComprTaskType, self->inFreeQueue, nullptr, in, nullptr);
}

// Compressions still in flight write into write-stage buffers and post to the write stage: the task stays
// until every one has completed, or until it is stopped.
void CompressTask::WaitForCompressionsInFlight() {
  if (params == nullptr || stage == nullptr) return;
  while (params->numComprStarted > params->numComprCompleted && !(params->pendingFlags & kBZ_StopTaskFlag)) {
    MPEventFlags flags = 0;
    OSStatus err = MPWaitForEvent(stage->event, &flags, MP_MilliSecondToDuration(kInFlightWaitSliceMs));
    if (err == noErr)
      params->pendingFlags |= flags;
    else if (err != kMPTimeoutErr)
      break;
  }
}

OSStatus CompressTask::Run() {
  stage = BZ_StageOfTask(project->dynIO_Info.buffInfo, self);
  if (stage == nullptr) return paramErr;
  write = BZ_GetWriteBuffInfo(project->dynIO_Info.buffInfo, 0);
  if (write == nullptr || write->taskData[0] == nullptr) return paramErr;
  OSStatus err = BZ_SetupCompressTask(self, BZ_RunOfTask(self), &params);
  if (err != noErr) return err;
  Boolean finished = false;
  while (!finished) {
    // A frame a worker failed to compress has left its error with the project.
    if ((err = project->state.error.load()) != noErr) break;
    void *word = nullptr;
    if ((err = BZ_WaitForBuffer(self, self->inputQueue, &word, nullptr, &finished)) != noErr || finished) break;
    if (word == nullptr || BZ_FromWord(word) == kBZ_EndOfStreamMessage) continue;
    if ((err = HandleFrame(static_cast<UInt8 *>(word), &finished)) != noErr) break;
  }
  return err;
}

}  // namespace

OSStatus BZ_CompressTask(void *parameter) {
  auto *self = static_cast<MP_TaskData *>(parameter);
  if (self == nullptr || self->termMessage2 == nullptr) return paramErr;
  std::printf("KBZ: setting up compress task\n");
  CompressTask t;
  t.self = self;
  t.project = static_cast<BZ_ProjPtr>(self->termMessage2);
  OSStatus err = t.Run();
  self->exiting = true;
  t.WaitForCompressionsInFlight();
  if (t.params != nullptr && t.params->workerOwner.subTaskList != nullptr) {
    // Jobs not taken by a stopped run are dropped with the queue; their turn never comes.
    BZ_CloseProcSubTasks(&t.params->workerOwner, nullptr);
  }
  if (t.params != nullptr) {
    if (t.params->workerJobs != nullptr) MPDeleteQueue(t.params->workerJobs);
    if (t.params->workerOwner.inputQueue != nullptr) MPDeleteQueue(t.params->workerOwner.inputQueue);
    t.params->workerJobs = nullptr;
    t.params->workerOwner.inputQueue = nullptr;
    t.params->numWorkers = 0;
  }
  if (t.params != nullptr) {
    if (t.params->linePtrYUV255 != nullptr) MPFree(t.params->linePtrYUV255);
    if (t.params->linePairBuffer != nullptr) MPFree(t.params->linePairBuffer);
    t.params->linePtrYUV255 = nullptr;
    t.params->linePairBuffer = nullptr;
    BZ_DisposeFrameBandWorkers(t.params->legaliseWorkers);
    t.params->legaliseWorkers = nullptr;
    // A compression that a stop left in flight may still write into the scratch buffer: it stays then.
    if (t.params->scratchBuffer != nullptr && t.params->numComprStarted == t.params->numComprCompleted) {
      MPFree(t.params->scratchBuffer);
      t.params->scratchBuffer = nullptr;
    }
  }
  if (err == userCanceledErr) err = noErr;
  std::printf("KBZ: exiting compress task, error = %ld\n", long(err));
  return err;
}

Boolean BZ_CompressesInPool(CodecType cType) {
  return QT_IsDV_CodecType(cType) || QT_IsDVCProHD_CodecType(cType) || QT_IsJPEG_CodecType(cType);
}

OSStatus BZ_SetupCompressTask(MP_TaskData *taskData, const BZ_RunSnapshot *run, BZ_CompressParams **compressParams) {
  if (taskData == nullptr || run == nullptr || compressParams == nullptr) return paramErr;
  auto *project = static_cast<BZ_ProjPtr>(taskData->termMessage2);
  BZ_BuffInfo *stage = project != nullptr ? BZ_StageOfTask(project->dynIO_Info.buffInfo, taskData) : nullptr;
  if (stage == nullptr) return paramErr;
  BZ_BuffInfo *write = BZ_GetWriteBuffInfo(project->dynIO_Info.buffInfo, 0);
  if (write == nullptr || write->taskData[0] == nullptr) return paramErr;
  // The parameters outlive the task: a completion may still come from the main thread.
  if (stage->addStorage == nullptr) stage->addStorage = std::calloc(1, sizeof(BZ_CompressParams));
  if (stage->addStorage == nullptr) return memFullErr;
  auto *p = new (stage->addStorage) BZ_CompressParams{};
  *compressParams = p;

  const BZ_ProjSett &sett = run->settings;
  const BZ_StatMovInfo *movies = project->info.statMovInfo;
  p->inHeight = movies[0].height;
  p->inWidth = movies[0].width;
  p->interlaced = sett.input.interlaced;
  OSStatus err = BZ_GetBufferSize(p->inHeight, p->inWidth, p->interlaced, &p->height, &p->width, nullptr);
  if (err != noErr) return err;
  p->linePtrYUV255 = static_cast<float *>(
      MPAllocateAligned(size_t(p->width) * 8, kMPAllocate16ByteAligned, kMPAllocateClearMask));
  if (p->linePtrYUV255 == nullptr) return memFullErr;
  const BZ_AppPrefs prefs = BZ_GetEngineAppPrefs();
  p->yuvSanityCheck = prefs.yuvSanityCheck;
  p->legaliseTwice = prefs.yuvSanityCheck && BZ_OutputLegalisesTwice(project, &sett);
  p->preserveHighlights = prefs.preserveHighlights;
  p->ntscSafeColors = prefs.ntscSafeColors;
  p->maxIRE = float(prefs.maxIRE) / 100.0f;
  if (p->yuvSanityCheck) {
    OSStatus workersErr = BZ_CreateFrameBandWorkers(p->width, BZ_GetNumSubTasks(), p->legaliseTwice, 1,
                                                    &p->legaliseWorkers);
    if (workersErr != noErr) return workersErr;
  }
  p->makeNoiseMovie = sett.output.makeNoiseMovie;
  p->cType = sett.output.cType;

  MP_TaskData *writeTask = write->taskData[0];
  const SInt32 numOut = std::min<SInt32>(write->numFrameBuffers, kBZ_MaxFrameBuffers);
  for (SInt32 i = 0; i < numOut; ++i) {
    BZ_CompressData &d = p->compressData[i];
    d.project = project;
    d.completionProcRecord.completionProc = BZ_CompressCompletionProc;
    d.completionProcRecord.completionRefCon = long(reinterpret_cast<intptr_t>(&d));
    d.freeQueue = writeTask->inFreeQueue;
    d.outInputQueue = writeTask->inputQueue;
    d.fileNum = 0;
    d.numComprFinished = &p->numComprFinished;
    d.numComprCompleted = &p->numComprCompleted;
    d.params = p;
    d.inFreeQueue = taskData->inFreeQueue;
  }
  BZ_CopyWhiteLineSett(movies, &sett, &p->removeWhiteLine, &p->whiteLineIsBottomLine);
  p->oddCropping = sett.input.cropping && !BZ_MasksCropMargins(&sett) && (sett.input.cropRect.left % 2) != 0;
  p->maskingCrop = sett.input.cropping && BZ_MasksCropMargins(&sett);
  p->cropRect = sett.input.cropRect;
  p->numFrames = movies[0].numFrames;

  const SInt32 maxComprSize = project->dynIO_Info.maxComprSize;
  if (p->cType != 'y420' && maxComprSize > 0 && size_t(maxComprSize) > write->size) {
    p->scratchBuffer = static_cast<UInt8 *>(MPAllocateAligned(size_t(maxComprSize), kMPAllocate16ByteAligned, 0));
    if (p->scratchBuffer == nullptr) return memFullErr;
  }
  // Workers only where each frame has a write-stage buffer, and so a sequence, of its own to compress into.
  if (BZ_CompressesInPool(p->cType) && p->scratchBuffer == nullptr && numOut > 1) {
    p->numWorkers = std::min<SInt32>(BZ_GetNumSubTasks(), numOut);
    OSStatus err = MPCreateQueue(&p->workerOwner.inputQueue);
    if (err == noErr) err = MPCreateQueue(&p->workerJobs);
    if (err == noErr) {
      p->workerOwner.numSubTasks = p->numWorkers;
      p->workerOwner.termMessage2 = project;
      err = BZ_CreateSubTasks(&p->workerOwner, CompressWorkerTask, p->workerJobs);
    }
    if (err != noErr) return err;
  }
  if (p->cType == 'y420') {
    BZ_GetCroppedSourceRect(&sett.input, p->inHeight, p->inWidth, true, &p->croppedSource);
    const Rect r = p->croppedSource;
    const SInt32 h = r.bottom - r.top, w = r.right - r.left;
    const SInt32 hr = p->interlaced ? (h + 3) / 4 * 4 : (h + 1) / 2 * 2;
    const SInt32 wr = (w + 31) / 32 * 32;
    if (p->height < hr || p->width < wr) {
      p->linePairBuffer = static_cast<UInt8 *>(
          MPAllocateAligned(size_t(wr) * 6, kMPAllocate16ByteAligned, kMPAllocateClearMask));
      if (p->linePairBuffer == nullptr) return memFullErr;
    }
    if (size_t(QT_GetY420_FrameSize(h, w)) > write->size) return codecErr;
    for (SInt32 i = 0; i < numOut; ++i) QT_SetY420_Header(write->frameBuffInfo[i].ptr, h, w);
  }
  return noErr;
}

OSStatus BZ_Compress(MP_TaskData *taskData, BZ_FrameBuffInfo *inFrameBuffInfo, UInt8 *outBuffer,
                     BZ_CompressParams *p) {
  if (taskData == nullptr || inFrameBuffInfo == nullptr || outBuffer == nullptr || p == nullptr) return paramErr;
  auto *project = static_cast<BZ_ProjPtr>(taskData->termMessage2);
  BZ_BuffInfo *write = BZ_GetWriteBuffInfo(project->dynIO_Info.buffInfo, 0);
  BZ_FrameBuffInfo *outInfo = write != nullptr ? BZ_GetFrameBuffInfo(write, outBuffer) : nullptr;
  if (outInfo == nullptr) return paramErr;
  BZ_CompressData &d = p->compressData[outInfo->number];
  d.inBuffer = inFrameBuffInfo->ptr;
  d.outBuffer = outBuffer;
  d.comprBuffer = p->scratchBuffer != nullptr && p->cType != 'y420' ? p->scratchBuffer : outBuffer;
  d.notifiedFreeQueue = false;
  d.notifiedInputQueue = false;
  d.dataSize = 0;
  d.heapCopy = false;
  std::atomic_ref<Boolean>(d.completed).store(false, std::memory_order_relaxed);
  d.order = p->numComprStarted;
  ++p->numComprStarted;
  if (inFrameBuffInfo->lost) {
    // Nothing of it is written: it only takes its turn.
    BZ_CompressCompletionProc(noErr, codecCompletionSource | codecCompletionDest,
                              long(reinterpret_cast<intptr_t>(&d)));
    return noErr;
  }
  ++p->numCompressed;

  if (p->cType == 'y420') {
    const Rect r = p->croppedSource;
    const SInt32 h = r.bottom - r.top, w = r.right - r.left;
    const SInt32 rowBytes = p->width * 2;
    const UInt8 *picture = inFrameBuffInfo->ptr + ptrdiff_t(r.top) * rowBytes + ptrdiff_t(r.left) * 2;
    const GL_ProcessorInfo &cpu = gBZ.procInfo;
    CO_2vuyFrameToY420_Uni(cpu.hasAltivec, cpu.hasSSE3, h, w, p->height, rowBytes, picture, outBuffer,
                           p->linePairBuffer, p->interlaced);
    d.dataSize = QT_GetY420_FrameSize(h, w);
    BZ_CompressCompletionProc(noErr, codecCompletionSource | codecCompletionDest,
                              long(reinterpret_cast<intptr_t>(&d)));
    return noErr;
  }

  BZ_BuffInfo *stage = BZ_StageOfTask(project->dynIO_Info.buffInfo, taskData);
  BZ_FrameBuffInfo *inInfo = stage != nullptr ? BZ_GetFrameBuffInfo(stage, inFrameBuffInfo->ptr) : nullptr;
  if (inInfo == nullptr) return paramErr;
  d.seqID = inInfo->comprSeqID;
  d.offscreen = inInfo->offscreen;
  d.pixMap = inInfo->pixMap;
  if (d.pooled) {
    // A worker compresses it; the completion hands it over in its turn.
    OSStatus err = MPNotifyQueue(p->workerJobs, BZ_Word(kBZ_ComprTaskType), project, &d);
    if (err != noErr) {
      --p->numComprStarted;
      BZ_NotifyFrame(project, kBZ_ComprTaskType, d.freeQueue, nullptr, outBuffer, nullptr);
    }
    return err;
  }
  OSStatus err = CompressSequenceFrame(d.seqID, d.pixMap, nullptr, codecFlagUpdatePrevious,
                                       reinterpret_cast<Ptr>(d.comprBuffer), &d.dataSize, nullptr,
                                       &d.completionProcRecord);
  if (err == componentNotThreadSafeErr) {
    // This codec only runs on the main thread, which must never wait for a turn: the frames before this one
    // go first.
    if (p->numWorkers > 0) {
      std::unique_lock<std::mutex> lock(p->turnLock);
      p->turnChanged.wait(lock, [&] { return p->turn == d.order; });
    }
    err = BZ_SendCompressEvent(&d);
  }
  if (err != noErr) {
    // Nothing was started: the compression will never complete.
    --p->numComprStarted;
    BZ_NotifyFrame(project, kBZ_ComprTaskType, d.freeQueue, nullptr, outBuffer, nullptr);
  }
  return err;
}

void BZ_CompressCompletionProc(OSErr result, SInt16 flags, long refcon) {
  auto *record = reinterpret_cast<BZ_CompressData *>(intptr_t(refcon));
  if (record == nullptr || record->project == nullptr) return;
  BZ_ProjPtr project = record->project;
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  BZ_BuffInfo *compr = BZ_GetComprBuffInfo(table);
  BZ_BuffInfo *write = BZ_GetWriteBuffInfo(table, 0);
  BZ_FrameBuffInfo *outInfo = write != nullptr ? BZ_GetFrameBuffInfo(write, record->outBuffer) : nullptr;
  BZ_FrameBuffInfo *inInfo = compr != nullptr ? BZ_GetFrameBuffInfo(compr, record->inBuffer) : nullptr;

  OSStatus err = result;
  if (err == noErr && (outInfo == nullptr || inInfo == nullptr)) err = paramErr;
  // The size comes from the codec: a frame the write stage's buffer cannot hold must not be written.
  if (err == noErr && (flags & codecCompletionDest) &&
      (record->dataSize < 0 || size_t(record->dataSize) > write->size))
    err = codecErr;
  if (err == noErr && project->state.error != noErr) err = project->state.error;
  if (err != noErr) {
    HandOverInTurn(record, err);
    return;
  }

  if ((flags & (codecCompletionSource | codecCompletionDest)) != (codecCompletionSource | codecCompletionDest))
    std::printf("KBZ: BZ_CompressCompletionProc: didn't receive both flags simultaneousy\n");
  if (flags & codecCompletionSource) {
    outInfo->frameNum = inInfo->frameNum;
    outInfo->time = inInfo->time;
    outInfo->duration = inInfo->duration;
    outInfo->inArrayNum = inInfo->outArrayNum;
    outInfo->lost = inInfo->lost;
    if (inInfo->frameNum > 0 && record->numComprFinished != nullptr && inInfo->frameNum < *record->numComprFinished)
      std::printf("KBZ: BZ_CompressCompletionProc: compress completion out of order\n");
    record->notifiedFreeQueue = true;
  }
  if (flags & codecCompletionDest) {
    if (record->comprBuffer != nullptr && record->comprBuffer != record->outBuffer)
      std::memcpy(record->outBuffer, record->comprBuffer, size_t(record->dataSize));
    outInfo->actualSize = size_t(record->dataSize);
    record->notifiedInputQueue = true;
    if (record->dataSize == 0 && !inInfo->lost)
      std::printf("KBZ: BZ_CompressCompletionProc: actualSize = 0, frameNum = %ld\n", long(outInfo->frameNum));
  }
  if (!record->notifiedFreeQueue || !record->notifiedInputQueue) return;
  HandOverInTurn(record, noErr);
}

void BZ_DecompressCompletionProc(OSErr result, SInt16 flags, long refcon) {
  auto *record = reinterpret_cast<BZ_CompressData *>(intptr_t(refcon));
  if (record == nullptr) {
    std::printf("KBZ: BZ_DecompressCompletionProc: error = %ld\n", long(paramErr));
    return;
  }
  BZ_ProjPtr project = record->project;
  OSStatus err = result;
  if (err != noErr) {
    if (project != nullptr) BZ_KeepFirstError(project, err);
    std::printf("KBZ: BZ_DecompressCompletionProc: error = %ld\n", long(err));
    // No more calls follow a failure: both sides count as done.
    flags = SInt16(codecCompletionSource | codecCompletionDest);
  }
  if ((flags & codecCompletionSource) && !record->notifiedFreeQueue) {
    record->notifiedFreeQueue = true;
    BZ_BuffInfo *display = project != nullptr ? BZ_GetDisplayBuffer(project) : nullptr;
    if (display != nullptr && display->event != nullptr &&
        (err = MPSetEvent(display->event, kBZ_DisplayDecompressDoneFlag)) != noErr) {
      BZ_KeepFirstError(project, err);
      std::printf("KBZ: BZ_DecompressCompletionProc: error = %ld\n", long(err));
    }
  }
  if ((flags & codecCompletionDest) && !record->notifiedInputQueue) {
    record->notifiedInputQueue = true;
    if (result == noErr) {
      if ((err = BZ_SendSetNeedsDisplayEvent(kBZ_ProgressImageItem)) != noErr) {
        if (project != nullptr) BZ_KeepFirstError(project, err);
        std::printf("KBZ: BZ_DecompressCompletionProc: error = %ld\n", long(err));
      }
    }
  }
  if (record->notifiedFreeQueue && record->notifiedInputQueue) std::free(record);
}

OSStatus BZ_SendCompressEvent(const BZ_CompressData *compressData) {
  if (compressData == nullptr) return paramErr;
  const BZ_EventParam param = {kBZ_ComprDataEventParam, sizeof(BZ_CompressData), compressData};
  return BZ_PostEngineEvent(kBZ_CompressEvent, &param, 1);
}

OSStatus BZ_SendDecompressEvent(const BZ_CompressData *decompressData) {
  return BZ_SendRecordEvent(kBZ_DecompressEvent, kBZ_ComprDataEventParam, decompressData, sizeof(BZ_CompressData));
}

OSStatus BZ_HandleDecompressEvent(EventRef event) {
  auto *block = static_cast<BZ_CompressData *>(std::calloc(1, sizeof(BZ_CompressData)));
  OSStatus err = block != nullptr ? OSStatus(GetEventParameter(event, kBZ_ComprDataEventParam, kBZ_ComprDataEventParam,
                                                              nullptr, sizeof(BZ_CompressData), nullptr, block))
                                  : OSStatus(memFullErr);
  BZ_ProjPtr project = block != nullptr && block->project != nullptr ? block->project : gBZ.project;
  if (err == noErr && block->completionProcRecord.completionProc == nullptr) err = paramErr;
  // The frame is no longer the one handed to the display: its run has ended (and nobody waits for it), and
  // its buffer may since have been freed or taken by the next run, even at the same address; or a later
  // frame has been handed over, whose stage this request must not release.
  const UInt8 *handed = project != nullptr ? project->progress.ptr.load() : nullptr;
  if (err == noErr && (handed == nullptr || block->offer != project->progress.offer.load())) {
    std::printf("KBZ: BZ_HandleDecompressEvent: the frame is no longer handed over, not drawn\n");
    if (handed == nullptr) project->progress.shown = true;  // nothing handed over: the next tick may ask again
    std::free(block);
    return noErr;
  }
  if (err == noErr) {
    block->heapCopy = true;
    block->completionProcRecord.completionRefCon = long(reinterpret_cast<intptr_t>(block));
    // From here the completion procedure owns the block; it runs unless the call fails at once.
    err = DecompressSequenceFrameWhen(block->seqID, reinterpret_cast<Ptr>(block->inBuffer), block->dataSize, 0,
                                      nullptr, &block->completionProcRecord, nullptr);
  }
  if (err != noErr) {
    // No completion will run: the block is ours to free and the waiting stage ours to release.
    std::free(block);
    if (project != nullptr) {
      BZ_KeepFirstError(project, err);
      BZ_BuffInfo *display = BZ_GetDisplayBuffer(project);
      if (display != nullptr && display->event != nullptr) MPSetEvent(display->event, kBZ_DisplayDecompressDoneFlag);
    }
  }
  return err;
}

OSStatus BZ_HandleCompressEvent(EventRef event) {
  auto *block = static_cast<BZ_CompressData *>(std::calloc(1, sizeof(BZ_CompressData)));
  if (block == nullptr) return memFullErr;
  OSStatus err = GetEventParameter(event, kBZ_ComprDataEventParam, kBZ_ComprDataEventParam, nullptr,
                                   sizeof(BZ_CompressData), nullptr, block);
  if (err != noErr || block->project == nullptr || block->completionProcRecord.completionProc == nullptr) {
    // Without a record there is no stage to release.
    std::free(block);
    return err != noErr ? err : paramErr;
  }
  block->heapCopy = true;
  block->completionProcRecord.completionRefCon = long(reinterpret_cast<intptr_t>(block));
  ICMCompletionUPP completion = block->completionProcRecord.completionProc;
  BZ_ProjPtr project = block->project;
  if (block->comprBuffer == nullptr) block->comprBuffer = block->outBuffer;
  err = CompressSequenceFrame(block->seqID, block->pixMap, nullptr, codecFlagUpdatePrevious,
                              reinterpret_cast<Ptr>(block->comprBuffer), &block->dataSize, nullptr,
                              &block->completionProcRecord);
  if (err != noErr) {
    // The frame was never started: completing it with the error releases the waiting stage (and frees
    // the block).
    BZ_KeepFirstError(project, err);
    completion(OSErr(err), codecCompletionSource | codecCompletionDest, long(reinterpret_cast<intptr_t>(block)));
  }
  return err;
}
