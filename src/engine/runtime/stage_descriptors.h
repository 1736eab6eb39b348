// One descriptor per stage type: everything the engine, the cleaning methods and the project dialog need to
// know of a stage by its type, in one row. The functions that answer by stage type or method flag
// (BZ_IsProcessTaskType, BZ_TaskFlagToType, BZ_TaskTypeToChunkSize, BZ_GetPadding, BZ_GetDialogItemForCalcValue,
// BZ_BufferInfoToChasingArrows, the stage table's buffer counts, the main task's entry points ...) look it up
// here; a new cleaning method is a new row, its task type and flag, and its own registration.
//
// A row is constant data of this layer, except the pieces that belong to the layers above: the stage's task
// entries and its buffer-count rule, which the engine and the methods register at start-up
// (BZ_RegisterStageEntries, called by BZ_InstallStageEntryPoints). The dialog's items and automatic-settings
// stages are named in dialog_items.h.
//
// Threads: rows are read by any task. The entries are registered once, on the main thread at start-up before
// any run; a stage type whose entries are missing makes the building of a stage table fail
// (BZ_CalcNumInputBuffers), never registers them late.
#pragma once

#include "engine/runtime/project_settings.h"
#include "engine/runtime/project_types.h"
#include "tasks/pipeline_types.h"
#include "tasks/task_runtime.h"
#include "platform/core/mac_types.h"

#include <cstddef>
#include <span>

struct BZ_SettRecordDescr;

// Which collector hands a stage's frames on in frame order.
enum BZ_StageCollector : UInt8 {
  kBZ_NoCollector = 0,      // the stage task hands its frames on itself (the engine's own stages)
  kBZ_SharedCollector = 1,  // the method-stage collector of methods/method_stage.h
  kBZ_OwnCollector = 2,     // a collector of the stage's own (methods/method_stage.h says why)
};

// Where a stage's input buffers come from, for the buffer counts of the stage table.
enum BZ_StageInputs : UInt8 {
  kBZ_InputsFromPrevious = 0,  // the previous entry of the table
  kBZ_InputsNone = 1,          // nobody posts into its pool (read, noise frame)
  kBZ_InputsFromOwnRead = 2,   // the read stage of its own source (copy)
  kBZ_InputsFromBothCopies = 3,  // the copy stages of both sources (averaging)
};

// What a method may need of the project beyond its settings to run.
struct BZ_MethodSources {
  Boolean secondSource;     // a second source movie is known
  Boolean logoMaskPicture;  // the logo pane holds a mask picture
};

// What a buffer-count rule is given: the run's task list and the stage's place in it.
struct BZ_StageBufferArgs {
  BZ_ProjPtr project;
  const BZ_ProjSett *settings;   // those the table is built for
  SInt32 numWorkers;             // BZ_GetNumSubTasks()
  Boolean executing;             // exec is kBZ_ProjStateExecuting
  Boolean writing;               // the table of an execution (being opened or executing)
  const BZ_TaskType *taskTypes;  // the run's task list, ended by kBZ_NoTaskType
  SInt32 index;                  // the stage's place in the list
  SInt32 ordinal;                // stages of the same type before it (a read, copy or write stage's file)
};
// *ownCount: the buffers the stage keeps for itself; *contribution: how many of the pool of each stage it feeds
// it may hold at once.
typedef void (*BZ_StageBufferRule)(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);

// The dialog items of a stage: its busy indicator (chasing arrows) and the items that show its measured
// values, by BZ_CalcItemType; 0 and -1 mean none.
enum : SInt32 { kBZ_NumCalcItemTypes = 7 };
struct BZ_StageItems {
  SInt16 busy = 0;
  SInt16 calc[kBZ_NumCalcItemTypes] = {-1, -1, -1, -1, -1, -1, -1};
};

struct BZ_StageDescr {
  BZ_TaskType type = kBZ_NoTaskType;
  const char *name = nullptr;  // for trace lines and messages

  // ---- Selection ----
  UInt32 typeFlag = 0;          // the method's bit among the selected process types; 0 for the engine's stages
  Boolean processType = false;  // BZ_IsProcessTaskType: the five methods of the engine's list, not outliers
  UInt32 settUpdate = 0;        // the dialog's settings group to update for the stage (kBZ_InputSettUpdate ...)
  // Whether the applied method can run as set with what the project has; NULL: always.
  Boolean (*usable)(const BZ_CleaninSett *cleaning, const BZ_MethodSources *sources) = nullptr;

  // ---- Frames ----
  BZ_StageInputs inputs = kBZ_InputsFromPrevious;
  Boolean secondSource = false;   // needs a second source: a second read and copy stage, pool and queues
  Boolean doubleBuffers = false;  // buffers twice the frame size (copy: the source frame and its conversion)
  // Frames needed before and after each frame it cleans (the chunk is 2 x that + 1), given the project's
  // settings (NULL before there is a project); NULL: none.
  SInt32 (*framesAround)(const BZ_CleaninSett *cleaning) = nullptr;
  // Cannot clean a frame whose neighbours the movie lacks: the preview keeps off the movie's ends.
  Boolean needsWholeChunk = false;
  // Padding: the stage reads past the picture edges of its input, so the processing stage before it pads
  // its output (BZ_GetPadding); and the stage's own filters define only the picture, so it pads its output
  // again for any cleaning stage after it (BZ_StagePadsOutput).
  Boolean readsMargins = false;
  Boolean padsWhenCleaningFollows = false;
  BZ_StageCollector collector = kBZ_NoCollector;
  // Frames that it keeps for the noise movie come back on its input queue, not its free queue: the stage
  // still reads them in its window and lets them go only once both are done.
  Boolean keptFramesReturnToInput = false;
  // The difference it makes is dense, every pixel changes: the noise movie is then stored uncompressed and
  // its frames are as large as the picture.
  Boolean changesEveryPixel = false;

  // ---- Analysis ----
  UInt32 autoSettStages = 0;  // the dialog's automatic-settings stages that this stage measures (their bits)
  // An analysis of this stage samples frames spread over the range the settings give (frames from 1); NULL:
  // the whole movie.
  void (*measuringRange)(const BZ_CleaninSett *cleaning, SInt32 *startFrame, SInt32 *endFrame) = nullptr;
  // An analysis of this stage samples groups of frames to find the background over this many frames
  // (BZ_SelectRlAutoSettMovieSamples); NULL: up to kBZ_MaxNumSamples spread samples.
  SInt32 (*backgroundFrames)(const BZ_CleaninSett *cleaning) = nullptr;

  // ---- Settings ----
  const char *settKey = nullptr;  // its dictionary in "Cleaning Prefs"; NULL for the engine's own stages
  size_t settOffset = 0;          // of its record in BZ_CleaninSett
  size_t applyOffset = 0;         // of its apply flag in BZ_CleaninSett
  const BZ_SettRecordDescr *settDescr = nullptr;

  // ---- Project dialog ----
  Boolean itemsByFile = false;  // items[0] for file 0, items[1] for file 1, none for others; else items[0]
  BZ_StageItems items[2] = {};
  // Whether the stage is busy measuring outside an execution (its busy indicator turns); NULL: never.
  Boolean (*measuring)(const BZ_ProjDlgState *state, SInt32 fileNum) = nullptr;
  SInt32 paneFirstItem = 0;  // the items of its method pane, both ends included
  SInt32 paneLastItem = 0;
  SInt32 applyBox = 0;            // its apply check box
  const char *nameKey = nullptr;  // the localised name of the method ("BZ Average" ...)

  // ---- Registered at start-up by the layer that owns them ----
  TaskProc entryPoint = nullptr;           // the stage task
  TaskProc measuringEntryPoint = nullptr;  // instead, in an analysis run at one of its autoSettStages
  BZ_StageBufferRule bufferRule = nullptr;
};

// Every stage type's descriptor, in the order of the type numbers (read 8 ... outliers 18).
std::span<const BZ_StageDescr> BZ_StageDescrs();
// The cleaning methods' descriptors in the order of their flags (the dialog's tab order, the order of
// "Cleaning Prefs" and of the log).
std::span<const BZ_StageDescr *const> BZ_MethodDescrs();
// The descriptor of a stage type, or NULL for a type that is no stage.
const BZ_StageDescr *BZ_GetStageDescr(BZ_TaskType type);
// The descriptor of the method of exactly that flag, or NULL.
const BZ_StageDescr *BZ_GetMethodDescrByFlag(UInt32 typeFlag);
// Whether the type is one of the cleaning methods' stages (13 to 18).
Boolean BZ_IsCleaningTaskType(BZ_TaskType type);

// The method's settings record and apply flag inside the cleaning settings. The descriptor must be a method's.
void *BZ_MethodSettRecord(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning);
const void *BZ_MethodSettRecord(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning);
Boolean *BZ_MethodApplyFlag(const BZ_StageDescr *descr, BZ_CleaninSett *cleaning);
Boolean BZ_MethodApplied(const BZ_StageDescr *descr, const BZ_CleaninSett *cleaning);

// The flags of the applied methods that can run as set (each row's usable) with what the project has.
UInt32 BZ_GetUsableMethods(const BZ_CleaninSett *cleaning, const BZ_MethodSources *sources);

// Whether a method of those flags changes every pixel (changesEveryPixel).
Boolean BZ_AnyMethodChangesEveryPixel(UInt32 typeFlags);

// The stage's dialog items for a file (see itemsByFile), or NULL when it has none for that file.
const BZ_StageItems *BZ_GetStageItems(const BZ_StageDescr *descr, SInt32 fileNum);

// Main thread only, at start-up before any run. Sets the registered entries of a stage type; other types do
// nothing.
void BZ_RegisterStageEntries(BZ_TaskType type, TaskProc entryPoint, TaskProc measuringEntryPoint,
                             BZ_StageBufferRule bufferRule);
