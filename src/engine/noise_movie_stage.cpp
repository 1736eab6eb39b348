// The noise-frame stage: difference pictures and the release of source frames.
#include "engine/noise_movie_stage.h"

#include "engine/runtime/frame_selection.h"

#include "color/argb_conversions.h"
#include "engine/runtime/diff_lines.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/stage_descriptors.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "outliers/outlier_stage.h"
#include "outliers/preview_data.h"
#include "outliers/speck_editing.h"

#include <cstring>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

// The preview's outlier record while outliers are edited, or NULL.
BZ_OuPreviewData *EditedOuPreviewData() {
  BZ_PreviewData *preview = BZ_GetPreviewDataPtr();
  return preview != nullptr ? preview->ouPreviewData : nullptr;
}

}  // namespace

SInt32 BZ_DiffMediumGray(float inGamma) {
  // Worked example: inGamma 2.2 gives g = 0.5 and 256 * 0.5 + 0.5 truncated is 128. Then 16 + 128
  // * 219 / 255 = 125.93, truncated to 125. For 1.8, g ≈ 0.4286, giving 110 and then 16 + 94.47,
  // truncated to 110.
  const double g = std::pow(0.5, 2.2 / double(inGamma));
  return SInt32(std::trunc(16.0 + std::trunc(0.5 + 256.0 * g) * 219.0 / 255.0));
}

void BZ_MakeDiffFrame(SInt32 height, SInt32 width, const BZ_DiffParams *diffParams, float inGamma,
                      const UInt8 *dirtyFramePtr, const UInt8 *cleanFramePtr, UInt8 *outBuffer) {
  if (diffParams == nullptr || dirtyFramePtr == nullptr || cleanFramePtr == nullptr || outBuffer == nullptr) return;
  const SInt32 mediumGray = BZ_DiffMediumGray(inGamma);
  float chroma = 1.0f, luma = 1.0f;
  // Mode 1 uses one scale for both channels, mode 2 the separate optimal chroma and luma scales,
  // and any other mode leaves both factors at 1.
  if (diffParams->scaleMode == 1) {
    chroma = luma = diffParams->scale;
  } else if (diffParams->scaleMode == 2) {
    chroma = diffParams->optScaleC;
    luma = diffParams->optScaleY;
  }
  // With luma shown, the luma factor applies and chroma is zeroed unless it is also shown. Without
  // luma, showChroma is not consulted: the luma factor stays 0 and chromaInLuma 1, so the chroma
  // difference is drawn into the luma.
  float factorY = 0.0f, factorC = chroma, chromaInLuma = 0.0f;
  if (diffParams->showLuma) {
    factorY = luma;
    if (!diffParams->showChroma) factorC = 0.0f;
  } else {
    chromaInLuma = 1.0f;
  }
  BZ_MakeDiffLinesUni(height, width, dirtyFramePtr, cleanFramePtr, outBuffer, factorC, factorY, chromaInLuma,
                      mediumGray);
}

Boolean BZ_SetPreviewPicture(SInt32 index, SInt32 height, SInt32 width, size_t bufferSize, const UInt8 *frame,
                             float gamma, const UInt16 *newRGB) {
  BZ_PreviewData *preview = BZ_GetPreviewDataPtr();
  // Only the three pictures 0 to 2 exist; any other index, or no preview, writes nothing.
  if (preview == nullptr || frame == nullptr || index < 0 || index > 2) return false;
  // The main thread makes the pictures anew (and frees them) when the window opens or closes, also while a
  // run that was not stopped goes on.
  std::lock_guard<std::mutex> lock(preview->picturesMutex);
  // An ARGB picture takes 4 bytes per pixel against the 2 of '2vuy', so each picture needs 2 *
  // bufferSize and all three need 6 * bufferSize. With bufferSize 100, picture 2 starts at byte
  // 400.
  const bool fits = preview->buffersRGB != nullptr && preview->buffersRGBSize >= 6 * SInt64(bufferSize);
  if (fits) {
    UInt8 *picture = preview->buffersRGB + size_t(index) * 2 * bufferSize;
    const GL_ProcessorInfo &cpu = gBZ.procInfo;
    // At the display gamma the frame is converted as it is; otherwise it is regamma'd on the way.
    // Source rows are 2 * width bytes, ARGB rows 4 * width.
    if (std::fabs(gamma - kBZ_DisplayGamma) < 0.0001f)
      CO_2vuyFrameToARGB_Uni(cpu.hasAltivec, cpu.hasSSE3, width, height, frame, picture, false, 2 * width, 4 * width);
    else
      CO_2vuyFrameToARGB_ChangeGammaUni(cpu.hasAltivec, cpu.hasSSE3, width, height, frame, picture, false,
                                        2 * width, 4 * width, gamma, kBZ_DisplayGamma, newRGB);
  }
  return fits;
}

// ---- Source frames ----

UInt8 *BZ_GetDirtyFramePtr(BZ_ProjPtr project, SInt32 frameNum) {
  if (project == nullptr) return nullptr;
  BZ_BuffInfo *first = BZ_GetFirstProcessBuffer(project->dynIO_Info.buffInfo);
  return first != nullptr ? BZ_FrameNumToPtr(first, frameNum) : nullptr;
}

OSStatus BZ_FreeDirtyFrames(BZ_ProjPtr project, BZ_TaskType taskType, const BZ_FrameBuffInfo *inFrameBuffInfo,
                            const SInt32 *outSampleArray, SInt32 arrayNum, SInt32 numFrames,
                            MPQueueID dirtyFreeQueue, SInt32 numPrev) {
  // A negative numPrev would make the candidate range empty or inverted.
  if (project == nullptr || inFrameBuffInfo == nullptr || numPrev < 0) return paramErr;
  const bool executing = project->state.exec == kBZ_ProjStateExecuting;
  // Outside an execution the sample list decides which frames were read, so it must be given.
  if (!executing && outSampleArray == nullptr) return paramErr;
  BZ_BuffInfo *first = BZ_GetFirstProcessBuffer(project->dynIO_Info.buffInfo);
  MPQueueID target = dirtyFreeQueue;
  const BZ_StageDescr *firstDescr = first != nullptr ? BZ_GetStageDescr(first->type) : nullptr;
  // Only when the first stage has a live task can its input queue take the buffers back.
  if (firstDescr != nullptr && firstDescr->keptFramesReturnToInput && first->taskData[0] != nullptr)
    target = first->taskData[0].load()->inputQueue;
  const SInt32 f = inFrameBuffInfo->frameNum;
  // Worked example: F = 10 and numPrev = 2 give candidates 8, 9 and 10, and n = 3 list entries are
  // searched.
  const SInt32 n = numPrev + 1;
  for (SInt32 c = f - numPrev; c <= f; ++c) {
    if (c < 0) continue;
    if (!executing) {
      bool listed = false;
      // Searches outSampleArray[arrayNum - n] to outSampleArray[arrayNum - 1], clamped at index 0.
      for (SInt32 i = std::max<SInt32>(arrayNum - n, 0); i < arrayNum; ++i) listed = listed || outSampleArray[i] == c;
      if (!listed) continue;
    }
    // Executing, a frame that is not the last keeps every candidate but the oldest, so with F = 10
    // and numPrev = 2 only 8 goes; at the last frame all go. Otherwise, with the next listed frame
    // 11, candidates from 9 up stay and 8 goes.
    const bool needed = executing ? (f < numFrames - 1 && c > f - numPrev)
                                  : (arrayNum < numFrames && c >= outSampleArray[arrayNum] - numPrev);
    if (needed) continue;
    UInt8 *dirty = BZ_GetDirtyFramePtr(project, c);
    if (dirty == nullptr) continue;
    // Frames already released before a failure stay released.
    if (OSStatus err = BZ_NotifyFrame(project, taskType, target, nullptr, dirty, nullptr); err != noErr) return err;
  }
  return noErr;
}

OSStatus BZ_ReleaseDirtyFramesAfterNoise(BZ_ProjPtr project, const BZ_CleaninSett *cleaning, BZ_TaskType taskType,
                                        const BZ_FrameBuffInfo *inFrameBuffInfo) {
  if (project == nullptr || inFrameBuffInfo == nullptr) return paramErr;
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  BZ_BuffInfo *first = BZ_GetFirstProcessBuffer(table);
  // A cleaning or outlier stage that comes first keeps its source frames for the noise movie until this
  // release; without one the frames the noise stage reads are the compress or write stage's own.
  if (first == nullptr || !BZ_IsCleaningTaskType(first->type) ||
      project->state.exec != kBZ_ProjStateExecuting)
    return noErr;
  // Without a first task there is no free queue to give the frames back to.
  MP_TaskData *firstTask = first->taskData[0];
  if (firstTask == nullptr) return noErr;
  SInt32 numPrevBuffersNeeded = 0;
  // The number of earlier frames that later frames read back is taken from the chunking over every
  // stage in the table.
  BZ_GetCompoundedChunkSize(cleaning, table, BZ_CountStages(table), nullptr, nullptr, &numPrevBuffersNeeded);
  // Only reached when executing, so no sample list is needed; the frames go to the first task's
  // own free queue.
  return BZ_FreeDirtyFrames(project, taskType, inFrameBuffInfo, nullptr, 0,
                            BZ_GetNumFramesInMovie(project->info.statMovInfo), firstTask->inFreeQueue,
                            numPrevBuffersNeeded);
}

// ---- The stage task ----

OSStatus BZ_SetupNoiseFrameTask(MP_TaskData *taskData, BZ_RunSnapshot *run, SInt32 *height, SInt32 *width,
                                size_t *bufferSize,
                                UInt8 **savedInBuffer, BZ_NoiseParams *noiseParams, BZ_BuffInfo **inBuffInfo,
                                BZ_BuffInfo **outBuffInfo, MPQueueID *inInputQueue, Boolean *previewing,
                                Boolean *editingOutliers, MPQueueID *outInputQueue, MPQueueID *outFreeQueue,
                                UInt16 **newRGB) {
  if (taskData == nullptr || run == nullptr || noiseParams == nullptr) return paramErr;
  auto *project = static_cast<BZ_ProjPtr>(taskData->termMessage2);
  if (project == nullptr) return paramErr;
  *newRGB = nullptr;
  *savedInBuffer = nullptr;
  *editingOutliers = false;
  const BZ_StatMovInfo &movie0 = project->info.statMovInfo[0];
  SInt64 size = 0;
  // Height and width come back as the padded buffer's, depending on interlacing.
  OSStatus err = BZ_GetBufferSize(movie0.height, movie0.width, run->settings.input.interlaced, height, width, &size);
  if (err != noErr) return err;
  *bufferSize = size_t(size);

  BZ_DiffParams *diff = &run->settings.diffParams;
  // This changes the run snapshot's difference parameters in place, before the stage keeps a
  // pointer to them.
  BZ_UseUnmeasuredOptScales(diff);
  noiseParams->diffParams = diff;

  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  // The noise movie is file 1's write stage; cleaned frames come from the compress stage, else
  // file 0's write stage.
  BZ_BuffInfo *out = BZ_GetWriteBuffInfo(table, 1);
  BZ_BuffInfo *in = BZ_GetComprBuffInfo(table);
  if (in == nullptr) in = BZ_GetWriteBuffInfo(table, 0);
  // Also refused when this task is not one of the table's stages.
  if (out == nullptr || in == nullptr || out->taskData[0] == nullptr || BZ_StageOfTask(table, taskData) == nullptr)
    return paramErr;
  *outBuffInfo = out;
  *inBuffInfo = in;
  *inInputQueue = taskData->inputQueue;
  *outInputQueue = out->taskData[0].load()->inputQueue;
  *outFreeQueue = out->taskData[0].load()->inFreeQueue;
  *previewing = project->state.exec == kBZ_ProjStatePreviewing;
  // While outliers are edited the preview's outlier record keeps the cleaned frame aside and receives the
  // difference frame; both blocks are made once and kept with the record.
  if (*previewing && run->editingOutliers) {
    BZ_OuPreviewData *ou = EditedOuPreviewData();
    if (ou != nullptr) {
      err = BZ_OuEnsurePreviewFrames(ou, *bufferSize);
      if (err != noErr) return err;
      *savedInBuffer = ou->savedInBuffer;
      *editingOutliers = true;
    }
  }
  // The gamma lookup's status is the set-up's result; newRGB then belongs to the task.
  return BZ_GetInternalGamma(project, &run->settings.output, nullptr, &noiseParams->inGamma, nullptr, newRGB);
}

OSStatus BZ_NoiseFrameTask(void *parameter) {
  auto *task = static_cast<MP_TaskData *>(parameter);
  if (task == nullptr) return paramErr;
  std::printf("KBZ: setting up noise frame task\n");
  auto *project = static_cast<BZ_ProjPtr>(task->termMessage2);
  SInt32 height = 0, width = 0;
  size_t bufferSize = 0;
  UInt8 *savedInBuffer = nullptr;
  BZ_NoiseParams params{};
  BZ_BuffInfo *in = nullptr, *out = nullptr;
  MPQueueID inInput = nullptr, outInput = nullptr, outFree = nullptr;
  Boolean previewing = false, editingOutliers = false;
  UInt16 *newRGB = nullptr;
  OSStatus result =
      BZ_SetupNoiseFrameTask(task, BZ_RunOfTask(task), &height, &width, &bufferSize, &savedInBuffer, &params,
                             &in, &out, &inInput, &previewing, &editingOutliers, &outInput, &outFree, &newRGB);
  // Decided once at start: the whole run either posts difference frames or drops them after
  // drawing.
  const bool executing = project != nullptr && project->state.exec == kBZ_ProjStateExecuting;
  Boolean finished = false;
  while (result == noErr && !finished) {
    void *word = nullptr;
    // A cleaned frame is awaited first; a free output buffer is taken only once one has arrived.
    result = BZ_WaitForBuffer(task, inInput, &word, nullptr, &finished);
    if (result != noErr || finished) break;
    // An end-of-stream word is skipped; the loop ends only when the wait reports the task
    // finished.
    if (BZ_FromWord(word) == kBZ_EndOfStreamMessage) continue;
    auto *clean = static_cast<UInt8 *>(word);
    BZ_FrameBuffInfo *inInfo = BZ_GetFrameBuffInfo(in, clean);
    void *outWord = nullptr;
    result = BZ_WaitForBuffer(task, outFree, &outWord, nullptr, &finished);
    if (result != noErr || finished) break;
    auto *diff = static_cast<UInt8 *>(outWord);
    BZ_FrameBuffInfo *outInfo = BZ_GetFrameBuffInfo(out, diff);
    UInt8 *dirty = inInfo != nullptr ? BZ_GetDirtyFramePtr(project, inInfo->frameNum) : nullptr;
    // A buffer the stage tables do not know, or a source frame no longer held, ends the task with
    // paramErr.
    if (inInfo == nullptr || outInfo == nullptr || dirty == nullptr) {
      result = paramErr;
      break;
    }
    BZ_CopyFrameInfo(inInfo, outInfo);
    // Outside an execution the frame has no place in the output list.
    if (!executing) outInfo->outArrayNum = -1;

    // Editing outliers: the difference is made from the preview's cleaned frame with the kept specks filled
    // in, luma only at scale 1, into the preview's difference frame; the cleaned frame and the difference
    // parameters are put back before the cleaned frame is let go.
    BZ_OuPreviewData *ou = previewing && editingOutliers ? EditedOuPreviewData() : nullptr;
    UInt8 *diffTarget = diff;
    // The run's own difference parameters: what is changed here is put back for its next frame.
    const Boolean savedShowLuma = params.diffParams->showLuma, savedShowChroma = params.diffParams->showChroma;
    const UInt32 savedScaleMode = params.diffParams->scaleMode;
    if (ou != nullptr && ou->outBuffer2vuy != nullptr && ou->diffBuffer2vuy != nullptr) {
      clean = ou->outBuffer2vuy;
      diffTarget = ou->diffBuffer2vuy;
      // The cleaned frame is copied aside and copied back after the difference, so the specks
      // filled in for it do not stay in the preview's frame.
      std::memcpy(savedInBuffer, clean, bufferSize);
      // Without specks or window frames there is nothing to fill.
      (void)BZ_OuApplyNonRemovedSpecks(&BZ_RunOfTask(task)->settings);
      params.diffParams->showLuma = true;
      params.diffParams->showChroma = false;
      params.diffParams->scaleMode = 0;
    } else {
      // Without both preview frames the ordinary path is taken, writing into the write stage's
      // buffer.
      ou = nullptr;
    }
    BZ_MakeDiffFrame(height, width, params.diffParams, params.inGamma, dirty, clean, diffTarget);
    if (ou != nullptr) {
      std::memcpy(clean, savedInBuffer, bufferSize);
      params.diffParams->showLuma = savedShowLuma;
      params.diffParams->showChroma = savedShowChroma;
      params.diffParams->scaleMode = savedScaleMode;
    }
    // The compress or write stage may let its frame go now.
    if (in->event != nullptr) MPSetEvent(in->event, kBZ_NoiseFrameReleasedFlag);

    // A preview's difference picture, drawn at the display gamma.
    if (previewing && BZ_SetPreviewPicture(2, height, width, bufferSize, diffTarget, params.inGamma, newRGB) &&
        ou != nullptr)
      (void)BZ_OuColorSpecksDiffs(&BZ_RunOfTask(task)->settings);
    // Executing, the output buffer goes to the write stage; otherwise it returns unused to its
    // free queue. While editing, that buffer received nothing, since the difference went into the
    // preview's frame.
    if (executing)
      result = BZ_NotifyFrame(project, kBZ_NoiseFrameTaskType, nullptr, outInput, nullptr, diff);
    else
      result = BZ_NotifyFrame(project, kBZ_NoiseFrameTaskType, outFree, nullptr, diff, nullptr);
  }
  // The gamma table is disposed on every exit path, including a failed set-up.
  GL_DisposePtr(&newRGB);
  task->exiting = true;
  std::printf("KBZ: exiting noise frame task, error = %ld\n", long(result));
  return result;
}
