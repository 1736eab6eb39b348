// Test-only overrides of the stage registry: the program registers every stage's entries once at start-up
// (BZ_InstallStageEntryPoints) and never changes them; a test that runs a stage of its own puts its entry over
// the registered one, and BZ_InstallStageEntryPoints puts the program's back. Kept out of the program's
// libraries so that the shipped program has no road to a registry it could change mid-run.
//
// Main thread only, while no run is going on.
#pragma once

#include "engine/runtime/stage_descriptors.h"

// Clears every stage type's registered entries.
inline void BZ_ClearStageEntries() {
  for (const BZ_StageDescr &d : BZ_StageDescrs()) BZ_RegisterStageEntries(d.type, nullptr, nullptr, nullptr);
}

// Sets one entry of a stage type (measuring: its measuringEntryPoint), keeping the rest.
inline void BZ_SetStageEntry(BZ_TaskType type, Boolean measuring, TaskProc entryPoint) {
  const BZ_StageDescr *d = BZ_GetStageDescr(type);
  if (d == nullptr) return;
  BZ_RegisterStageEntries(type, measuring ? d->entryPoint : entryPoint,
                          measuring ? entryPoint : d->measuringEntryPoint, d->bufferRule);
}

// The same under the engine's older name, which the stage tests use.
inline void BZ_SetStageEntryPoint(BZ_TaskType stageType, Boolean measuring, TaskProc entryPoint) {
  BZ_SetStageEntry(stageType, measuring, entryPoint);
}
