// The engine's road for the main-thread events its tasks post, the one the program's handler takes too.
#include "engine/engine_wiring.h"

#include "engine/runtime/project_types.h"
#include "platform/core/mac_errors.h"
#include "platform/core/multiprocessing.h"

#include <gtest/gtest.h>

namespace {

// An event of class kBZ_ProjEventClass without parameters; released with the object.
struct ProjEvent {
  explicit ProjEvent(UInt32 kind, UInt32 eventClass = kBZ_ProjEventClass) {
    EXPECT_EQ(noErr, CreateEvent(nullptr, eventClass, kind, 0, kEventAttributeNone, &ref));
  }
  ~ProjEvent() { ReleaseEvent(ref); }
  EventRef ref = nullptr;
};

// Run finished releases the main task waiting on the dialog's semaphore, both through the shared function
// and through the engine's own handler; kinds that are not the engine's are left to the caller.
TEST(EngineWiring, OneRoadServesTheEnginesEventsAndLeavesTheOthers) {
  MPSemaphoreID finished = nullptr;
  ASSERT_EQ(noErr, MPCreateSemaphore(2, 0, &finished));
  const MPSemaphoreID saved = gBZ.dlgTaskData.prfSemaphore;
  gBZ.dlgTaskData.prfSemaphore = finished;

  ProjEvent runFinished(kBZ_ProjectRunFinishedEvent);
  EXPECT_TRUE(BZ_HandleEngineEvent(runFinished.ref, kBZ_ProjectRunFinishedEvent, nullptr));
  EXPECT_EQ(noErr, MPWaitOnSemaphore(finished, kDurationImmediate)) << "the shared function releases the task";
  EXPECT_EQ(noErr, BZ_EngineEventHandler(nullptr, runFinished.ref, nullptr));
  EXPECT_EQ(noErr, MPWaitOnSemaphore(finished, kDurationImmediate)) << "the engine's handler releases the task";

  ProjEvent progress(kBZ_ShowProgressFrameEvent);
  EXPECT_FALSE(BZ_HandleEngineEvent(progress.ref, kBZ_ShowProgressFrameEvent, nullptr));
  EXPECT_EQ(eventNotHandledErr, BZ_EngineEventHandler(nullptr, progress.ref, nullptr));
  ProjEvent otherClass(kBZ_ProjectRunFinishedEvent, 'Othr');
  EXPECT_EQ(eventNotHandledErr, BZ_EngineEventHandler(nullptr, otherClass.ref, nullptr));
  EXPECT_EQ(kMPTimeoutErr, MPWaitOnSemaphore(finished, kDurationImmediate)) << "nothing else released it";

  // A draw-frame event without its file number is told, not acted on (no project is touched).
  ProjEvent drawFrame(kBZ_DrawFrameEvent);
  EXPECT_TRUE(BZ_HandleEngineEvent(drawFrame.ref, kBZ_DrawFrameEvent, nullptr));

  gBZ.dlgTaskData.prfSemaphore = saved;
  MPDeleteSemaphore(finished);
}

}  // namespace
