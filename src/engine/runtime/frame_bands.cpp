// Banded legalising on worker tasks a stage owns, and the output stages' legalising of a frame.
#include "engine/runtime/frame_bands.h"

#include "color/legalising.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_errors.h"

#include <new>

namespace {

// The workers of either operation: numWorkers records of the operation's kind, running its task entry.
OSStatus CreateWorkers(SInt32 width, SInt32 numWorkers, bool gamma, Boolean twice, BZ_FrameBandWorkers **workers) {
  if (workers == nullptr) return paramErr;
  *workers = nullptr;
  if (width < 1 || numWorkers < 1) return paramErr;
  auto *w = new (std::nothrow) BZ_FrameBandWorkers{};
  if (w == nullptr) return memFullErr;
  *workers = w;
  w->numWorkers = numWorkers;
  w->width = width;
  w->twice = twice;
  if (gamma)
    w->gammaParams = new (std::nothrow) CO_MP_Change2vuyGammaParams[size_t(numWorkers)]{};
  else
    w->params = new (std::nothrow) CO_MP_SanityCheckParams[size_t(numWorkers)]{};
  w->lines = static_cast<float *>(
      MPAllocateAligned(size_t(numWorkers) * size_t(width) * 2 * sizeof(float), kMPAllocate16ByteAligned,
                        kMPAllocateClearMask));
  if ((w->params == nullptr && w->gammaParams == nullptr) || w->lines == nullptr) return memFullErr;
  OSStatus err = MPCreateQueue(&w->owner.inputQueue);
  if (err == noErr) err = MPCreateQueue(&w->bands);
  if (err == noErr) err = MPCreateEvent(&w->event);
  if (err != noErr) return err;
  w->owner.numSubTasks = numWorkers;
  const TaskProc entry = gamma ? CO_2vuyFrameChangeGammaUniTask
                         : twice ? CO_FrameSanityCheckTwiceUniTask
                                 : CO_FrameSanityCheckUniTask;
  return BZ_CreateSubTasks(&w->owner, entry, w->bands);
}

}  // namespace

OSStatus BZ_CreateFrameBandWorkers(SInt32 width, SInt32 numWorkers, Boolean twice, BZ_FrameBandWorkers **workers) {
  return CreateWorkers(width, numWorkers, false, twice, workers);
}

OSStatus BZ_CreateGammaBandWorkers(SInt32 width, SInt32 numWorkers, BZ_FrameBandWorkers **workers) {
  return CreateWorkers(width, numWorkers, true, false, workers);
}

void BZ_DisposeFrameBandWorkers(BZ_FrameBandWorkers *workers) {
  if (workers == nullptr) return;
  // Workers that started take their stop and end before their queue goes.
  if (workers->owner.subTaskList != nullptr) BZ_CloseProcSubTasks(&workers->owner, nullptr);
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
  if (workers == nullptr || frame == nullptr || workers->params == nullptr) return paramErr;
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  for (SInt32 i = 0; i < workers->numWorkers; ++i) {
    workers->params[i].hasAltivec = cpu.hasAltivec;
    workers->params[i].hasSSE3 = cpu.hasSSE3;
  }
  if (workers->twice)
    return CO_FrameSanityCheckTwiceUniMP(cpu.hasAltivec, cpu.hasSSE3, height, workers->width, frame, workers->lines,
                                         inputIsFullRange, workers->numWorkers, workers->params, workers->bands,
                                         workers->event);
  return CO_FrameSanityCheckUniMP(cpu.hasAltivec, cpu.hasSSE3, height, workers->width, frame, workers->lines,
                                  inputIsFullRange, workers->numWorkers, workers->params, workers->bands,
                                  workers->event);
}

OSStatus BZ_ChangeGammaInBands(BZ_FrameBandWorkers *workers, SInt32 height, const void *in, void *out,
                               SInt32 inRowBytes, SInt32 outRowBytes, const UInt16 *newRGB, float inGamma,
                               float outGamma) {
  if (workers == nullptr || in == nullptr || out == nullptr || workers->gammaParams == nullptr) return paramErr;
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  for (SInt32 i = 0; i < workers->numWorkers; ++i) {
    workers->gammaParams[i].hasAltivec = cpu.hasAltivec;
    workers->gammaParams[i].hasSSE3 = cpu.hasSSE3;
  }
  return CO_2vuyFrameChangeGammaUniMP(cpu.hasAltivec, cpu.hasSSE3, height, workers->width, in, out, workers->lines,
                                      inRowBytes, outRowBytes, newRGB, inGamma, outGamma, workers->numWorkers,
                                      workers->gammaParams, workers->bands, workers->event);
}

OSStatus BZ_LegaliseFrame(BZ_FrameBandWorkers *workers, Boolean twice, SInt32 height, SInt32 width, void *frame,
                          float *line, Boolean inputIsFullRange) {
  if (workers != nullptr) return BZ_SanityCheckFrameInBands(workers, height, frame, inputIsFullRange);
  const GL_ProcessorInfo &cpu = gBZ.procInfo;
  if (twice)
    CO_FrameSanityCheckTwiceUni(cpu.hasAltivec, cpu.hasSSE3, height, width, frame, line, inputIsFullRange);
  else
    CO_FrameSanityCheckUni(cpu.hasAltivec, cpu.hasSSE3, height, width, frame, line, inputIsFullRange);
  return noErr;
}
