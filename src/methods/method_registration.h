// The cleaning methods' part of their stage descriptors (engine/runtime/stage_descriptors.h): each method
// stage's task entries and buffer-count rule, which only this layer can name. The engine calls it from
// BZ_InstallStageEntryPoints; the outlier stage registers itself (BZ_OuRegisterStage).
#pragma once

#include "engine/runtime/stage_descriptors.h"

// Registers averaging, varying brightness (its correction entry, and its measuring entry for analysis runs),
// noise reduction, logo removal and cross-luma. Main thread, while no run is going on.
void BZ_RegisterMethodStages();

// The buffer-count rules of the method stages. A method stage hands its frames on in order while its workers
// finish them in any order: a frame in each worker's hands and one more waiting for each, on both sides, keep
// every worker busy; so each keeps 2 per worker and holds as many of the next stage's. Averaging keeps that
// for each of its two sources; varying brightness one more; noise reduction, which reads each frame's
// neighbours, 3 per worker (in an execution, where the frames come in order, its 3 and 2 per further worker).
void BZ_MethodStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_AverageStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_VarBrStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
void BZ_NoiseStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution);
