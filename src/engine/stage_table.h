// The stage table of a run and its frame buffers: which stages a run has, how many buffers each stage's pool
// holds, the one zeroed block that holds every buffer, the free queues filled from the pools, and the
// disposal of it all. The lookups that stages use are in engine/runtime/stage_access.h.
//
// A stage's pool holds the buffers its input arrives in: a feeding stage takes a free buffer from the fed
// stage's free queue, fills it and posts it to the fed stage's input queue; the fed stage returns it to its
// own free queue. So a stage's count is what it keeps for itself plus what each feeding stage may hold.
//
// Main thread, while no run is active: the table is built when a movie is set up for analysis and rebuilt
// when a project starts with a compressed output; runs only read it.
#pragma once

#include "engine/runtime/project_types.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/stage_descriptors.h"
#include "tasks/pipeline_types.h"
#include "platform/core/mac_types.h"

enum : SInt32 {
  kBZ_MaxNumStageTypes = 16,  // entries of a task list
};

// Main thread: builds the current project's table and one block of buffers for it, from source 0's size and
// the project's own settings (info.settings): the input settings, the valid selected methods (recorded in the
// dialog data) and the output settings. A failure to
// find the methods leaves the table as it was; a stage type without registered entries gives kBZ_TaskError and
// a block that cannot be had memFullErr, each with no block.
// Dispose an existing table first (BZ_DisposeBuffInfo).
OSStatus BZ_CreateBuffers();
// The stage types in pipeline order: Read (twice with averaging, the method of a second source), Copy (twice
// and Average with averaging), the other selected methods in the order of their type numbers, Compr when compressing, Write, and with
// makeNoiseMovie NoiseFrame and a second Write. taskTypes has kBZ_MaxNumStageTypes entries; the rest are 0.
void BZ_CreateTaskList(UInt32 validSelectedTypes, Boolean compressing, Boolean makeNoiseMovie,
                       BZ_TaskType taskTypes[kBZ_MaxNumStageTypes], SInt32 *numTasks);
// The buffer count of every stage of the list: what its registered rule (BZ_StageDescr::bufferRule) keeps
// for itself, plus what its feeding stages may hold (its descriptor's inputs), from the number of workers
// (BZ_GetNumSubTasks), the project state and the settings the table is built for; plus, for the first cleaning
// stage that keeps its inputs for a noise measurement, BZ_KeptInputFrames. Any thread: it reads only the
// arguments, the registered rules and the project's inputs. kBZ_TaskError, every count 0, when a stage of the
// list has no registered rule (BZ_InstallStageEntryPoints was not called at start-up); paramErr without a
// project or settings.
OSStatus BZ_CalcNumInputBuffers(BZ_ProjPtr project, const BZ_ProjSett *settings,
                            const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                            SInt32 numInputBuffers[kBZ_MaxNumStageTypes]);
// The further input frames the first cleaning stage keeps for a noise measurement: the workers', and with a
// later stage with frames around those the measured frames reach back to and those it needs ahead.
SInt32 BZ_KeptInputFrames(const BZ_CleaninSett *cleaning, const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                          SInt32 first, SInt32 numWorkers);
// The buffer-count rules of the engine's own stages (BZ_StageBufferRule, registered with their entries by
// BZ_InstallStageEntryPoints). Read: keeps none, holds one buffer of its copy stage when its source is read
// from the file or decoded by the stage itself; Copy: one and one; Compr: one and one, or one per worker each
// for a codec that compresses in a pool; Write: one (plus kBZ_WriteLegalisingAhead for the cleaned movie's
// stage that legalises in an execution), feeding none; the noise frame stage: none.
void BZ_ReadStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_CopyStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_ComprStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_WriteStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_NoBuffersRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
// Bytes of the whole block: the sum of count x bufferSize, doubled for stages of double buffers (Copy); -1
// when it does not fit.
SInt64 BZ_GetTotalBufferSize(const BZ_TaskType taskTypes[kBZ_MaxNumStageTypes],
                             const SInt32 numInputBuffers[kBZ_MaxNumStageTypes], SInt64 bufferSize);
// For Read, Copy and Write the current value of that type's counter, which then advances; 0 for the others.
SInt32 BZ_SetBufferFileNum(BZ_TaskType taskType, SInt32 *readStageNum, SInt32 *copyStageNum, SInt32 *writeStageNum);
// Carves the block (the Copy stage's ptr) into the stages' pools, at most kBZ_MaxFrameBuffers each (a stage
// of a second source, Average, halves its count into two pools); a larger count is reported and cut.
void BZ_InitFrameBuffers(BZ_BuffInfo *stageTable);
// Console report of where each pool lies in the block.
void BZ_PrintAllocatedSize(SInt64 totalBufferSize, BZ_BuffInfo *stageTable);
// *compressing: the output codec of `output` is not '2vuy' and the project is being opened.
void BZ_GetCompressedSize(BZ_ProjPtr project, const BZ_OutputSett *output, Boolean *compressing);
// Frees the block and every stage's own objects (queues, semaphore, event, storage, offscreens) and zeroes
// the entries. No run may be active.
void BZ_DisposeBuffInfo(BZ_BuffInfo *stageTable);
// Posts every buffer of every stage to its free queue (first pool: the stage task's inFreeQueue, second pool:
// freeQueue2) as (stage type, project, buffer). Always noErr.
OSStatus BZ_InitBufferQueues(BZ_ProjPtr project);
