// The table of stage types: each row is found by its type and flag, names its own settings record, and its
// dialog items belong to its own pane and to no other method.
#include "engine/runtime/stage_descriptors.h"

#include "support/stage_entry_overrides.h"
#include "engine/runtime/method_settings.h"
#include "engine/runtime/settings_fields.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(StageDescriptors, EveryStageTypeHasItsRowAndNothingElseHasOne) {
  for (UInt32 type = 0; type <= kBZ_ProcSubTaskType + 1; ++type) {
    const BZ_StageDescr *d = BZ_GetStageDescr(BZ_TaskType(type));
    if (type >= kBZ_ReadTaskType && type <= kBZ_OutlierTaskType) {
      ASSERT_NE(d, nullptr) << type;
      EXPECT_EQ(d->type, BZ_TaskType(type));
      EXPECT_NE(d->name, nullptr);
    } else {
      EXPECT_EQ(d, nullptr) << type;
    }
  }
  EXPECT_EQ(BZ_GetStageDescr(BZ_TaskType(0x7FFFFFFF)), nullptr);
  EXPECT_EQ(BZ_StageDescrs().size(), size_t(kBZ_OutlierTaskType - kBZ_ReadTaskType + 1));
}

// Each method's row names its own record and apply flag: setting the flag through the row sets that field.
TEST(StageDescriptors, MethodsComeInFlagOrderWithTheirOwnSettings) {
  BZ_CleaninSett c{};
  const struct {
    BZ_TaskType type;
    UInt32 flag;
    const Boolean *apply;
    const void *record;
    const BZ_SettRecordDescr *descr;
  } kMethods[] = {
      {kBZ_AverageTaskType, kBZ_AverageTypeFlag, &c.average.apply, &c.average, &kBZ_AvSettDescr},
      {kBZ_NoiseRedTaskType, kBZ_NoiseRedTypeFlag, &c.noiseRed.apply, &c.noiseRed, &kBZ_NrSettDescr},
      {kBZ_RlTaskType, kBZ_RlTypeFlag, &c.removeLogo.apply, &c.removeLogo, &kBZ_RlSettDescr},
      {kBZ_CrossLumaTaskType, kBZ_CrossLumaTypeFlag, &c.crossLuma.apply, &c.crossLuma, &kBZ_ClSettDescr},
      {kBZ_VarBrTaskType, kBZ_VarBrTypeFlag, &c.varBr.apply, &c.varBr, &kBZ_VarBrSettDescr},
      {kBZ_OutlierTaskType, kBZ_OutlierTypeFlag, &c.ou.apply, &c.ou, &kBZ_OuSettDescr},
  };
  ASSERT_EQ(BZ_MethodDescrs().size(), std::size(kMethods));
  for (size_t i = 0; i < std::size(kMethods); ++i) {
    const BZ_StageDescr *m = BZ_MethodDescrs()[i];
    SCOPED_TRACE(m->name);
    EXPECT_EQ(m->type, kMethods[i].type);
    EXPECT_EQ(m->typeFlag, kMethods[i].flag);
    EXPECT_EQ(BZ_GetMethodDescrByFlag(m->typeFlag), m);
    EXPECT_TRUE(BZ_IsCleaningTaskType(m->type));
    EXPECT_EQ(m->settDescr, kMethods[i].descr);
    EXPECT_EQ(BZ_MethodSettRecord(m, &c), kMethods[i].record);
    c = BZ_CleaninSett{};
    *BZ_MethodApplyFlag(m, &c) = true;
    EXPECT_TRUE(*kMethods[i].apply);
    EXPECT_TRUE(BZ_MethodApplied(m, &c));
    for (const BZ_StageDescr *other : BZ_MethodDescrs())
      EXPECT_EQ(BZ_MethodApplied(other, &c), other == m) << other->name;
    EXPECT_NE(m->settKey, nullptr);
    EXPECT_EQ(m->settUpdate, m->typeFlag) << "the defaults button of its pane";
  }
  for (UInt32 notAFlag : {0u, 1u, 3u, 6u, 128u, 0x80000000u}) EXPECT_EQ(BZ_GetMethodDescrByFlag(notAFlag), nullptr);
  for (BZ_TaskType engineStage :
       {kBZ_ReadTaskType, kBZ_CopyTaskType, kBZ_ComprTaskType, kBZ_WriteTaskType, kBZ_NoiseFrameTaskType})
    EXPECT_FALSE(BZ_IsCleaningTaskType(engineStage)) << engineStage;
  EXPECT_FALSE(BZ_IsCleaningTaskType(kBZ_ProcSubTaskType));
}

// A method's busy indicator, measured values and apply box lie inside its pane, and the panes and the items
// are each one method's; only the copy stages and the output stages share an indicator with a neighbour.
TEST(StageDescriptors, DialogItemsBelongToOneMethodsPane) {
  std::set<SInt32> calcItems;
  for (const BZ_StageDescr *m : BZ_MethodDescrs()) {
    SCOPED_TRACE(m->name);
    EXPECT_LT(m->paneFirstItem, m->paneLastItem);
    auto inPane = [m](SInt32 item) { return item >= m->paneFirstItem && item <= m->paneLastItem; };
    EXPECT_TRUE(inPane(m->applyBox));
    EXPECT_TRUE(inPane(m->items[0].busy));
    for (SInt16 item : m->items[0].calc) {
      if (item < 0) continue;
      EXPECT_TRUE(inPane(item)) << item;
      EXPECT_TRUE(calcItems.insert(item).second) << item << " shows two values";
    }
    for (const BZ_StageDescr *other : BZ_MethodDescrs()) {
      if (other == m) continue;
      EXPECT_TRUE(other->paneLastItem < m->paneFirstItem || other->paneFirstItem > m->paneLastItem) << other->name;
      EXPECT_NE(other->items[0].busy, m->items[0].busy) << other->name;
    }
    EXPECT_FALSE(m->itemsByFile);
    EXPECT_NE(m->nameKey, nullptr);
  }
  // The second source's copy stage turns the averaging pane's indicator; compress and write share theirs.
  EXPECT_EQ(BZ_GetStageItems(BZ_GetStageDescr(kBZ_CopyTaskType), 1)->busy,
            BZ_GetStageItems(BZ_GetStageDescr(kBZ_AverageTaskType), 0)->busy);
  EXPECT_EQ(BZ_GetStageItems(BZ_GetStageDescr(kBZ_CopyTaskType), 2), nullptr);
  EXPECT_EQ(BZ_GetStageItems(BZ_GetStageDescr(kBZ_ComprTaskType), 0)->busy,
            BZ_GetStageItems(BZ_GetStageDescr(kBZ_WriteTaskType), 5)->busy);
  EXPECT_EQ(BZ_GetStageItems(nullptr, 0), nullptr);
}

// Registered entries go to their own type only, a clear removes all of them, and one entry can be replaced
// while the others stay.
OSStatus EntryA(void *) { return noErr; }
OSStatus EntryB(void *) { return noErr; }
void Rule(const BZ_StageBufferArgs *, SInt32 *own, SInt32 *contribution) { *own = *contribution = 1; }

TEST(StageDescriptors, RegisteredEntriesStayWithTheirType) {
  BZ_ClearStageEntries();
  BZ_RegisterStageEntries(kBZ_VarBrTaskType, EntryA, EntryB, Rule);
  BZ_RegisterStageEntries(kBZ_ProcSubTaskType, EntryA, EntryA, Rule);  // no stage: ignored
  for (const BZ_StageDescr &d : BZ_StageDescrs()) {
    const bool mine = d.type == kBZ_VarBrTaskType;
    EXPECT_EQ(d.entryPoint, mine ? EntryA : nullptr) << d.name;
    EXPECT_EQ(d.measuringEntryPoint, mine ? EntryB : nullptr) << d.name;
    EXPECT_EQ(d.bufferRule, mine ? Rule : nullptr) << d.name;
  }
  BZ_SetStageEntry(kBZ_VarBrTaskType, true, EntryA);
  const BZ_StageDescr *d = BZ_GetStageDescr(kBZ_VarBrTaskType);
  EXPECT_EQ(d->entryPoint, EntryA);
  EXPECT_EQ(d->measuringEntryPoint, EntryA);
  EXPECT_EQ(d->bufferRule, Rule);
  BZ_ClearStageEntries();
  EXPECT_EQ(d->entryPoint, nullptr);
  EXPECT_EQ(d->bufferRule, nullptr);
}

}  // namespace
