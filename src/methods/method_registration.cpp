// The method stages' entries and buffer-count rules.
#include "methods/method_registration.h"

#include "methods/average_stage.h"
#include "methods/cross_luma_stage.h"
#include "methods/logo_stage.h"
#include "methods/noise_reduction_stage.h"
#include "methods/varbr_correction_stage.h"
#include "methods/varbr_measuring_stage.h"

void BZ_RegisterMethodStages() {
  BZ_RegisterStageEntries(kBZ_AverageTaskType, BZ_AverageTask1, nullptr, BZ_AverageStageBufferRule);
  BZ_RegisterStageEntries(kBZ_VarBrTaskType, BZ_CorrRelBrTask1, BZ_FindRelBrTask1, BZ_VarBrStageBufferRule);
  BZ_RegisterStageEntries(kBZ_NoiseRedTaskType, BZ_ReduceNoiseTask1, nullptr, BZ_NoiseStageBufferRule);
  BZ_RegisterStageEntries(kBZ_RlTaskType, BZ_RlTask1, nullptr, BZ_MethodStageBufferRule);
  BZ_RegisterStageEntries(kBZ_CrossLumaTaskType, BZ_CrossLumaTask1, nullptr, BZ_MethodStageBufferRule);
}

// Keeps twice the worker count of its own buffers and lends as many to the next stage; with 3
// workers, 6 and 6.
void BZ_MethodStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  *ownCount = 2 * args->numWorkers;
  *contribution = 2 * args->numWorkers;
}

// Twice the shared rule's own count for the two sources; with 2 workers, 8 own buffers and 4 for
// the next stage.
void BZ_AverageStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  *ownCount = 4 * args->numWorkers;
  *contribution = 2 * args->numWorkers;
}

// One buffer over the shared rule; with 3 workers, 7 own and 6 for the next stage.
void BZ_VarBrStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  *ownCount = 2 * args->numWorkers + 1;
  *contribution = 2 * args->numWorkers;
}

void BZ_NoiseStageBufferRule(const BZ_StageBufferArgs *args, SInt32 *ownCount, SInt32 *contribution) {
  // An execution keeps 3 + 2n - 1, that is 2n + 2, and other runs 3n; with n = 3 that is 8 against
  // 9, and the two agree at n = 2 with 6.
  const SInt32 n = args->numWorkers;
  *ownCount = args->executing ? 3 + 2 * n - 1 : 3 * n;
  *contribution = 2 * n;
}
