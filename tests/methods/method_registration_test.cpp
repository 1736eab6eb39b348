// The methods' part of their stage descriptors: what the registration fills in, and the automatic-settings
// stages the rows name are the methods' own.
#include "methods/method_registration.h"

#include "engine/engine_wiring.h"
#include "methods/average_stage.h"
#include "methods/logo_params.h"
#include "methods/noise_params.h"
#include "methods/varbr_analysis.h"
#include "methods/varbr_correction_stage.h"
#include "methods/varbr_measuring_stage.h"
#include "outliers/outlier_stage.h"
#include "support/stage_entry_overrides.h"

#include <gtest/gtest.h>

namespace {

TEST(MethodRegistration, EveryStageTypeGetsAnEntryAndABufferRule) {
  // Clearing first means entries left by an earlier test cannot pass the non-null checks below;
  // only what the installation itself fills in counts.
  BZ_ClearStageEntries();
  BZ_InstallStageEntryPoints();
  for (const BZ_StageDescr &d : BZ_StageDescrs()) {
    SCOPED_TRACE(d.name);
    EXPECT_NE(d.entryPoint, nullptr);
    EXPECT_NE(d.bufferRule, nullptr);
    // Only varying brightness measures in a stage of its own.
    EXPECT_EQ(d.measuringEntryPoint != nullptr, d.type == kBZ_VarBrTaskType);
  }
  // Varying brightness gets two functions: the correction routine as its main entry and the
  // relative-brightness finder as its separate measuring entry.
  EXPECT_EQ(BZ_GetStageDescr(kBZ_VarBrTaskType)->entryPoint, BZ_CorrRelBrTask1);
  EXPECT_EQ(BZ_GetStageDescr(kBZ_VarBrTaskType)->measuringEntryPoint, BZ_FindRelBrTask1);
  EXPECT_EQ(BZ_GetStageDescr(kBZ_OutlierTaskType)->entryPoint, BZ_OutliersTask);
}

TEST(MethodRegistration, AutomaticSettingsStagesAreTheMethodsOwn) {
  const struct {
    BZ_TaskType type;
    UInt32 stages;
  } kCases[] = {
      {kBZ_AverageTaskType, kBZ_AvAutoSettStage},
      {kBZ_VarBrTaskType, kBZ_VbAutoSettStage},
      {kBZ_NoiseRedTaskType, kBZ_RnAutoSettMask},
      {kBZ_RlTaskType, kBZ_RlAutoSettStage},
      {kBZ_CrossLumaTaskType, 0},
      {kBZ_OutlierTaskType, 0},
  };
  // Collects the union of every listed row's stages, to compare against the methods' own stage
  // constants at the end.
  UInt32 all = 0;
  for (const auto &c : kCases) {
    EXPECT_EQ(BZ_GetStageDescr(c.type)->autoSettStages, c.stages) << c.type;
    all |= c.stages;
  }
  // Stage types outside this table are checked too: any type that is not a cleaning type must
  // carry no automatic-settings stage.
  for (const BZ_StageDescr &d : BZ_StageDescrs())
    EXPECT_TRUE(BZ_IsCleaningTaskType(d.type) || d.autoSettStages == 0) << d.name;
  const UInt32 methodsStages[] = {kBZ_AvAutoSettStage, kBZ_VbAutoSettStage, kBZ_RnAutoSettStage,
                                  kBZ_RnAutoSettStage2, kBZ_RlAutoSettStage};
  UInt32 expected = 0;
  for (UInt32 stage : methodsStages) expected |= stage;
  // The rows together must cover exactly the five method stages, no more and no fewer, so no
  // automatic-settings stage belongs to a non-method type.
  EXPECT_EQ(all, expected);
}

}  // namespace
