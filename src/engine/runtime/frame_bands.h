// Worker tasks that a stage lends a whole-frame operation to, its legalising or its gamma change: the frame
// is cut into bands of lines (CO_FrameSanityCheckUniMP, CO_2vuyFrameChangeGammaUniMP) and every worker does
// one, so a 4:2:2 frame is worked on every core instead of on the stage's own task. The result is the
// single-task one: both operations work line by line.
//
// A stage creates its workers at set-up (BZ_CreateFrameBandWorkers, BZ_CreateGammaBandWorkers), calls
// BZ_SanityCheckFrameInBands or BZ_ChangeGammaInBands from its own task once per frame and disposes of them
// when it exits. Not for the main thread.
//
// A stage that has other work for its own task (the write stage appending the frame before) may instead
// start a frame's legalising and finish it later (BZ_StartLegalisingFrame, BZ_FinishLegalisingFrame): up to
// the workers' framesInFlight frames are then checked while the stage works on, each with records and float
// lines of its own.
#pragma once

#include "color/multitask_frames.h"
#include "tasks/task_runtime.h"
#include "platform/core/mac_types.h"

// The most frames a stage may have in its legalising workers' hands at once.
constexpr SInt32 kBZ_MaxLegalisingInFlight = 4;

struct BZ_FrameBandWorkers {
  MP_TaskData owner;            // stands for the stage: the workers' ends arrive on its inputQueue
  MPQueueID bands;              // the bands, shared by the workers
  MPEventID event;              // a finished band sets its bit
  SInt32 numWorkers;
  SInt32 width;                 // padded width the float lines are made for
  Boolean twice;                // each band takes two successive checks (CO_FrameSanityCheckTwiceUni)
  SInt32 framesInFlight;        // legalising workers: frames that may be started and not finished
  SInt32 numStarted;            // of them, started and not yet finished
  SInt32 nextSlot;              // the slot the next started frame takes
  SInt32 slotBands[kBZ_MaxLegalisingInFlight];  // bands posted for the frame in each slot
  CO_MP_SanityCheckParams *params;  // legalising workers: numWorkers records per slot
  CO_MP_Change2vuyGammaParams *gammaParams;  // gamma workers: numWorkers records
  float *lines;                 // numWorkers float lines of width x 2 floats (per slot)
};

// Starts `numWorkers` (1 or more) workers for frames of `width` pixels; with `twice` every frame is checked
// twice in one walk, with the bytes of two successive checks. `framesInFlight` (1 to
// kBZ_MaxLegalisingInFlight) frames may be started before the first is finished. Owned:
// BZ_DisposeFrameBandWorkers, which also takes what a failure left half made. paramErr for a width, count
// or framesInFlight out of range; memFullErr, or the error of making a queue, an event or a task.
OSStatus BZ_CreateFrameBandWorkers(SInt32 width, SInt32 numWorkers, Boolean twice, SInt32 framesInFlight,
                                   BZ_FrameBandWorkers **workers);
// Starts `numWorkers` (1 or more) workers that change the gamma of '2vuy' frames of `width` pixels
// (CO_2vuyFrameChangeGammaUni). Owned and failing as BZ_CreateFrameBandWorkers.
OSStatus BZ_CreateGammaBandWorkers(SInt32 width, SInt32 numWorkers, BZ_FrameBandWorkers **workers);
// Stops the workers and frees everything; null is allowed. Frames still started are finished first.
void BZ_DisposeFrameBandWorkers(BZ_FrameBandWorkers *workers);
// The sanity check (CO_FrameSanityCheckUni, or CO_FrameSanityCheckTwiceUni for workers made with `twice`)
// over `height` packed lines of the workers' width, in bands on the workers (small frames on the calling
// task). The processor flags come from the engine's processor record. paramErr without workers or frame, or
// while frames are started (BZ_StartLegalisingFrame); a post or wait error otherwise.
OSStatus BZ_SanityCheckFrameInBands(BZ_FrameBandWorkers *workers, SInt32 height, void *frame,
                                    Boolean inputIsFullRange);

// The gamma change (CO_2vuyFrameChangeGammaUni) of `height` lines of the gamma workers' width from `in` to
// `out` (the same buffer allowed), in bands on the workers (small frames on the calling task). paramErr
// without gamma workers or frame; a post or wait error otherwise.
OSStatus BZ_ChangeGammaInBands(BZ_FrameBandWorkers *workers, SInt32 height, const void *in, void *out,
                               SInt32 inRowBytes, SInt32 outRowBytes, const UInt16 *newRGB, float inGamma,
                               float outGamma);

// An output stage's legalising of a frame: in bands on `workers` when it has them (made with the same
// `twice`), else on the calling task with its own float line (width x 2 floats), once or, with `twice`,
// twice in one walk. The processor flags come from the engine's processor record. The band workers' error.
OSStatus BZ_LegaliseFrame(BZ_FrameBandWorkers *workers, Boolean twice, SInt32 height, SInt32 width, void *frame,
                          float *line, Boolean inputIsFullRange);
// BZ_LegaliseFrame in two halves. BZ_StartLegalisingFrame posts the frame's bands and returns at once; without
// workers, or for a frame too small for bands, the frame is legalised before it returns.
// BZ_FinishLegalisingFrame waits until the earliest frame started and not yet finished is done (at once
// without workers). Frames finish in the order they started; until then the frame belongs to the workers.
// paramErr when the workers already hold framesInFlight frames (start) or none (finish); a post or wait
// error otherwise (a frame whose start failed is not started).
OSStatus BZ_StartLegalisingFrame(BZ_FrameBandWorkers *workers, Boolean twice, SInt32 height, SInt32 width,
                                 void *frame, float *line, Boolean inputIsFullRange);
OSStatus BZ_FinishLegalisingFrame(BZ_FrameBandWorkers *workers);
