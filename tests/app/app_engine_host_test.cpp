// The application's engine host: a project start without any window open goes through the shell's and the
// dialog's routines and leaves the target's folder as the previous output folder in the preferences.
#include "app/app_engine_host.h"

#include "app/services/app_preferences.h"
#include "app/app_startup.h"
#include "engine/closing_saving.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_settings.h"
#include "tasks/task_runtime.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "support/cf_check.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>

namespace {

TEST(AppEngineHost, StartWithoutWindowsStoresThePreviousOutputFolder) {
  bz_test::TempDir dir;
  bz_test::FakeHome home(dir.path());
  PL_CFPreferencesForgetAll();
  bz_test::CurrentProject project;
  BZ_InstallAppEngineHost();
  EXPECT_NE(BZ_GetEngineHost()->getAppPrefs, BZ_GetPlainEngineHost()->getAppPrefs);

  BZ_StatMovInfo *movies = project.statMovInfo();
  bz_test::DescribeSource(movies, 0, 6, 16, 5, '2vuy');
  movies[0].movieTimeScale = 600;
  BZ_MakeDefaultProjSett(movies, &project->info.settings);
  project->info.settings.output.cType = '2vuy';
  BZ_TargetFileData &target = project->info.targetFileData[0];
  target.parentRef = bz_test::RefFor(dir.path());
  target.fileName = bz_test::Name("cleaned.mov");
  ASSERT_EQ(MPCreateQueue(&gBZ.mainTaskData.inputQueue), noErr);

  EXPECT_EQ(BZ_StartProject(), noErr);
  EXPECT_EQ(project->state.exec, kBZ_ProjStateExecuting);
  BZ_AppPrefs prefs{};
  BZ_GetAppPrefs(&prefs);
  EXPECT_EQ(bz_test::PathOf(prefs.prevOutputFolder), dir.path());
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);

  BZ_DeleteProjectFiles(project.get());
  BZ_DisposeProject(nullptr);
  MP_DeleteQueue(&gBZ.mainTaskData.inputQueue);
  PL_CFPreferencesForgetAll();
}

// The engine's gamma caution reaches the user as the toolkit's caution alert, with the alert sound.
TEST(AppEngineHost, GammaCautionIsAToolkitAlert) {
  bz_test::TempDir dir;
  bz_test::FakeHome home(dir.path());
  PL_CFPreferencesForgetAll();
  bz_test::CurrentProject project;
  BZ_InstallAppEngineHost();
  project.statMovInfo()[0].gamma = 1.8f;
  project->info.settings.output.cType = 'dvc ';
  const UInt32 soundsBefore = PL_GetAlertSoundCount();
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  EXPECT_EQ(BZ_WarnAboutAutoGammaConversion(project.get(), 0), noErr);
  const PL_AlertDescription *shown = PL_GetLastRunAlert();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->type, kAlertCautionAlert);
  ASSERT_NE(shown->message, nullptr);
  EXPECT_GT(CFStringGetLength(shown->message), 0);
  EXPECT_EQ(PL_GetAlertSoundCount(), soundsBefore + 1);
  BZ_SetEngineHost(nullptr);
  PL_CFPreferencesForgetAll();
}

// A changed speck list is saved unless the user discards it, through the toolkit's two-button alert.
TEST(AppEngineHost, ChangedSpeckListsAskBeforeTheyAreSaved) {
  BZ_InstallAppEngineHost();
  const BZ_EngineHost *host = BZ_GetEngineHost();
  for (DialogItemIndex answer : {kAlertStdAlertOKButton, kAlertStdAlertCancelButton}) {
    PL_SetNextAlertAnswer(answer);
    Boolean discard = 2;
    EXPECT_EQ(host->askSaveOutlierEdits(host->refCon, &discard), noErr);
    EXPECT_EQ(discard, answer == kAlertStdAlertCancelButton);
    const PL_AlertDescription *shown = PL_GetLastRunAlert();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(bz_test::CFText(shown->message), "Save changes to speck list?");
  }
  BZ_SetEngineHost(nullptr);
}

// Every slot is the application's own or listed as left plain: a new slot nobody sets fails here.
TEST(AppEngineHost, EverySlotIsSetOrListedAsPlainWithItsReason) {
  static_assert(sizeof(BZ_EngineHost) % sizeof(void *) == 0, "the host is a record of pointers");
  BZ_InstallAppEngineHost();
  const BZ_EngineHost *app = BZ_GetEngineHost(), *plain = BZ_GetPlainEngineHost();
  std::set<size_t> listed;
  for (const BZ_PlainHostSlot &slot : BZ_AppEngineHostPlainSlots()) {
    listed.insert(slot.offset);
    EXPECT_GT(std::strlen(slot.reason), 10u) << slot.name;
  }
  for (size_t offset = sizeof(void *); offset < sizeof(BZ_EngineHost); offset += sizeof(void *)) {
    void *mine = nullptr, *theirs = nullptr;
    std::memcpy(&mine, reinterpret_cast<const char *>(app) + offset, sizeof mine);
    std::memcpy(&theirs, reinterpret_cast<const char *>(plain) + offset, sizeof theirs);
    EXPECT_EQ(mine == theirs, listed.count(offset) == 1)
        << "the slot at byte " << offset << (mine == theirs ? " is left plain and not listed" : " is listed but set");
  }
  BZ_SetEngineHost(nullptr);
}

// An engine error reaches an alert: at once on the main thread, through the one-second timer's road from a
// task (the first one kept).
TEST(AppEngineHost, ErrorsSentByTheEngineReachAnAlert) {
  BZ_InstallAppEngineHost();
  gBZ.switchedIn = true;  // in front: the alert is not kept for later
  ::testing::internal::CaptureStdout();
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  BZ_ShowEngineError(eofErr);
  const PL_AlertDescription *shown = PL_GetLastRunAlert();
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(bz_test::CFText(shown->message).find("-39"), std::string::npos) << bz_test::CFText(shown->message);

  gBZ.taskError = noErr;
  gBZ.error = noErr;
  std::thread task([] {
    BZ_ShowEngineError(dskFulErr);
    BZ_ShowEngineError(eofErr);
  });
  task.join();
  EXPECT_EQ(gBZ.taskError, dskFulErr);
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  BZ_ShowErrorInEventLoop();  // the task's error becomes the pending one
  BZ_ShowErrorInEventLoop();  // and is shown
  shown = PL_GetLastRunAlert();
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(bz_test::CFText(shown->message).find("-34"), std::string::npos) << bz_test::CFText(shown->message);
  EXPECT_EQ(gBZ.error, noErr);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("KBZ: error #"), std::string::npos) << "the plain host's answer: " << out;
  BZ_SetEngineHost(nullptr);
}

}  // namespace
