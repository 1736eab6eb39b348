// Banded legalising on worker tasks a stage owns, and the output stages' legalising of a frame.
#include "engine/runtime/frame_bands.h"

#include "color/legalising.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_errors.h"

#include <new>

namespace {

// The workers of either operation: numWorkers records of the operation's kind and float lines for each
// frame that may be in flight, running its task entry.
OSStatus CreateWorkers(SInt32 width, SInt32 numWorkers, bool gamma, Boolean twice, SInt32 framesInFlight,
                       BZ_FrameBandWorkers **workers) {
  if (workers == nullptr) return paramErr;
  *workers = nullptr;
  if (width < 1 || numWorkers < 1 || framesInFlight < 1 || framesInFlight > kBZ_MaxLegalisingInFlight)
    return paramErr;
  auto *w = new (std::nothrow) BZ_FrameBandWorkers{};
  if (w == nullptr) return memFullErr;
  *workers = w;
  w->numWorkers = numWorkers;
  w->width = width;
  w->twice = twice;
  w->framesInFlight = framesInFlight;
  // Records lie slot by slot: slot s uses records s*numWorkers onward, each with width*2 floats of
  // lines.
  const size_t records = size_t(numWorkers) * size_t(framesInFlight);
  // Only one kind is made; legalising calls refuse workers whose params is NULL, and
  // BZ_ChangeGammaInBands refuses those whose gammaParams is NULL.
  if (gamma)
    w->gammaParams = new (std::nothrow) CO_MP_Change2vuyGammaParams[records]{};
  else
    w->params = new (std::nothrow) CO_MP_SanityCheckParams[records]{};
  w->lines = static_cast<float *>(MPAllocateAligned(records * size_t(width) * 2 * sizeof(float),
                                                    kMPAllocate16ByteAligned, kMPAllocateClearMask));
  if ((w->params == nullptr && w->gammaParams == nullptr) || w->lines == nullptr) return memFullErr;
  OSStatus err = MPCreateQueue(&w->owner.inputQueue);
  if (err == noErr) err = MPCreateQueue(&w->bands);
  if (err == noErr) err = MPCreateEvent(&w->event);
  if (err != noErr) return err;
  w->owner.numSubTasks = numWorkers;
  // The entry fixes the operation, including twice, for every frame these workers handle.
  const TaskProc entry = gamma ? CO_2vuyFrameChangeGammaUniTask
                         : twice ? CO_FrameSanityCheckTwiceUniTask
                                 : CO_FrameSanityCheckUniTask;
  return BZ_CreateSubTasks(&w->owner, entry, w->bands);
}

}  // namespace

OSStatus BZ_CreateFrameBandWorkers(SInt32 width, SInt32 numWorkers, Boolean twice, SInt32 framesInFlight,
                                   BZ_FrameBandWorkers **workers) {
  return CreateWorkers(width, numWorkers, false, twice, framesInFlight, workers);
}

OSStatus BZ_CreateGammaBandWorkers(SInt32 width, SInt32 numWorkers, BZ_FrameBandWorkers **workers) {
  return CreateWorkers(width, numWorkers, true, false, 1, workers);
}

void BZ_DisposeFrameBandWorkers(BZ_FrameBandWorkers *workers) {
  if (workers == nullptr) return;
  // Started frames lie in their stage's buffers, which may go once the stage has gone.
  while (workers->numStarted > 0) BZ_FinishLegalisingFrame(workers);
  // Workers that started take their stop and end before their queue goes.
  if (workers->owner.subTaskList != nullptr) BZ_CloseProcSubTasks(&workers->owner, nullptr);
  // Each member is checked, so a record left part-built by a failed creation can be disposed too.
  if (workers->event != nullptr) MPDeleteEvent(workers->event);
  if (workers->bands != nullptr) MPDeleteQueue(workers->bands);
  if (workers->owner.inputQueue != nullptr) MPDeleteQueue(workers->owner.inputQueue);
  if (workers->lines != nullptr) MPFree(workers->lines);
  delete[] workers->params;
  delete[] workers->gammaParams;
  delete workers;
}

OSStatus BZ_SanityCheckFrameInBands(BZ_FrameBandWorkers *workers, SInt32 height, void *frame,
                                    Boolean inputIsFullRange) {
  // numStarted must be 0, because BZ_LegaliseFrame finishes the oldest started frame, which is
  // this one only when none was pending.
  if (workers == nullptr || frame == nullptr || workers->params == nullptr || workers->numStarted != 0)
    return paramErr;
  return BZ_LegaliseFrame(workers, workers->twice, height, workers->width, frame, nullptr, inputIsFullRange);
}

OSStatus BZ_ChangeGammaInBands(BZ_FrameBandWorkers *workers, SInt32 height, const void *in, void *out,
                               SInt32 inRowBytes, SInt32 outRowBytes, const UInt16 *newRGB, float inGamma,
                               float outGamma) {
  if (workers == nullptr || in == nullptr || out == nullptr || workers->gammaParams == nullptr) return paramErr;
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  for (SInt32 i = 0; i < workers->numWorkers; ++i) {
    // Gamma workers have one frame in flight, so only numWorkers records exist.
    workers->gammaParams[i].hasAltivec = cpu.hasAltivec;
    workers->gammaParams[i].hasSSE3 = cpu.hasSSE3;
  }
  return CO_2vuyFrameChangeGammaUniMP(cpu.hasAltivec, cpu.hasSSE3, height, workers->width, in, out, workers->lines,
                                      inRowBytes, outRowBytes, newRGB, inGamma, outGamma, workers->numWorkers,
                                      workers->gammaParams, workers->bands, workers->event);
}

OSStatus BZ_LegaliseFrame(BZ_FrameBandWorkers *workers, Boolean twice, SInt32 height, SInt32 width, void *frame,
                          float *line, Boolean inputIsFullRange) {
  OSStatus err = BZ_StartLegalisingFrame(workers, twice, height, width, frame, line, inputIsFullRange);
  // Without workers the start has done the whole frame and the finish returns noErr.
  return err != noErr ? err : BZ_FinishLegalisingFrame(workers);
}

OSStatus BZ_StartLegalisingFrame(BZ_FrameBandWorkers *workers, Boolean twice, SInt32 height, SInt32 width,
                                 void *frame, float *line, Boolean inputIsFullRange) {
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  if (workers == nullptr) {
    // Without workers the frame is legalised on the calling thread, with line as scratch and the
    // arguments' twice and width.
    if (twice)
      CO_FrameSanityCheckTwiceUni(cpu.hasAltivec, cpu.hasSSE3, height, width, frame, line, inputIsFullRange);
    else
      CO_FrameSanityCheckUni(cpu.hasAltivec, cpu.hasSSE3, height, width, frame, line, inputIsFullRange);
    return noErr;
  }
  // At most framesInFlight frames may be started and unfinished; the workers' own twice and width
  // are posted, not the arguments'.
  if (frame == nullptr || workers->params == nullptr || workers->numStarted >= workers->framesInFlight)
    return paramErr;
  const SInt32 slot = workers->nextSlot;
  CO_MP_SanityCheckParams *params = workers->params + size_t(slot) * size_t(workers->numWorkers);
  for (SInt32 i = 0; i < workers->numWorkers; ++i) {
    params[i].hasAltivec = cpu.hasAltivec;
    params[i].hasSSE3 = cpu.hasSSE3;
  }
  float *lines = workers->lines + size_t(slot) * size_t(workers->numWorkers) * size_t(workers->width) * 2;
  OSStatus err = CO_PostFrameSanityCheckBands(cpu.hasAltivec, cpu.hasSSE3, workers->twice, height, workers->width,
                                              frame, lines, inputIsFullRange, workers->numWorkers, params,
                                              workers->bands, workers->event, &workers->slotBands[slot]);
  if (err != noErr) return err;
  // The slot is taken only after a successful post: with 3 slots, frames A and B start in slots 0
  // and 1, leaving nextSlot 2 and numStarted 2.
  workers->nextSlot = (slot + 1) % workers->framesInFlight;
  ++workers->numStarted;
  return noErr;
}

OSStatus BZ_FinishLegalisingFrame(BZ_FrameBandWorkers *workers) {
  if (workers == nullptr) return noErr;
  if (workers->numStarted <= 0) return paramErr;
  // The oldest started slot: in that example (2 - 2 + 3) % 3 = 0 is A's, so frames finish in the
  // order they started.
  const SInt32 slot = (workers->nextSlot - workers->numStarted + workers->framesInFlight) % workers->framesInFlight;
  // numStarted drops before the wait, so a failed wait still frees the slot and the dispose loop
  // ends.
  --workers->numStarted;
  return CO_AwaitFrameSanityCheckBands(workers->params + size_t(slot) * size_t(workers->numWorkers),
                                       workers->slotBands[slot], workers->event);
}
