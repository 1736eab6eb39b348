// The engine assembled: which task runs each stage type and how many buffers it needs (the registered part of
// the stage descriptors), and the main-thread handler of the events that the engine's tasks post. The
// application installs both once at start-up, before any stage table is built; the benchmarks and the tests
// install them the same way (a test that needs a stage of its own then overrides that type through
// tests/support/stage_entry_overrides.h).
//
// Main thread only, while no run is going on.
#pragma once

#include "engine/runtime/project_types.h"
#include "platform/core/event_loop.h"
#include "platform/core/mac_types.h"

// Registers every stage type's entries and buffer-count rule into its descriptor: the engine's own stages,
// then the cleaning methods' (BZ_RegisterMethodStages, BZ_OuRegisterStage). A type nobody registers has none
// (building a table that needs it fails). Registering again puts back the same entries.
void BZ_InstallStageEntryPoints();

// Installs BZ_EngineEventHandler on the application target for its events; *outRef (may be NULL) is for
// RemoveEventHandler. The failure of the installation.
OSStatus BZ_InstallEngineEventHandlers(EventHandlerRef *outRef);

// The engine's part of the main-thread events its tasks post (class kBZ_ProjEventClass), the one road both
// the program's handler (BZ_HandleCustomApplicationEvent) and the engine's own below take: 2000 draw frame
// (BZ_SetSrcMovieTimeValue for `project`; a failure, of reading the file number too, is only printed: the
// drawing's completion stops the run), 2001 compress (BZ_HandleCompressEvent), 2002 sample references
// (BZ_HandleOutSampleRefsEvent) and 2009 run finished (signals gBZ.dlgTaskData.prfSemaphore, on which the
// main task waits: a caller with more to do for 2009 does it first). The handlers keep their failures as the
// project's first error and always release a waiting task. Returns whether the kind is one of these four.
Boolean BZ_HandleEngineEvent(EventRef event, UInt32 eventKind, BZ_ProjPtr project);

// The engine's handler of events of class kBZ_ProjEventClass, for runs without the program's handler (the
// tests and benches): BZ_HandleEngineEvent for gBZ.project; noErr for its four kinds, every other event
// eventNotHandledErr. A handler installed later passes an event on to this one with CallNextEventHandler.
OSStatus BZ_EngineEventHandler(EventHandlerCallRef callRef, EventRef event, void *userData);
