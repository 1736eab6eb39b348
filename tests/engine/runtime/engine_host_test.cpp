/*
 * Checks the engine's host table and the calls made through it. A host installed with only some
 * callbacks still answers the others with the plain host's behaviour, and installing null puts the
 * plain host back. A project event posted to the main queue reaches a Carbon handler installed for
 * its class and kind, with its parameter intact. The runnable cleaning types are worked out from
 * the settings and the described sources. The plain host's disposal of a source record clears what
 * the record owns and leaves the opened movie to its opener.
 */
#include "engine/runtime/engine_host.h"

#include "movie/movie_files.h"
#include "platform/core/event_loop.h"
#include "platform/movie/movie_pictures.h"
#include "support/engine_fixtures.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

namespace {

// Ignores its refCon and answers 4, so the installed callback's answer can be told apart from the
// plain host's 0.
UInt32 StageFour(void *) { return 4; }

TEST(EngineHost, AHostMayLeaveOutWhatItHasNoAnswerTo) {
  // Value-initialised, so every callback except the one set next starts out null.
  BZ_EngineHost partial{};
  partial.getAutoSettStage = StageFour;
  BZ_SetEngineHost(&partial);
  const BZ_EngineHost *host = BZ_GetEngineHost();
  EXPECT_EQ(host->getAutoSettStage(host->refCon), 4u);
  ASSERT_NE(host->getDialogStatePtr, nullptr);
  EXPECT_NE(host->getDialogStatePtr(host->refCon), nullptr);
  // A null entry is not left null: it is the same function the plain host uses.
  EXPECT_EQ(host->postCustomEvent, BZ_GetPlainEngineHost()->postCustomEvent);
  ASSERT_NE(host->getPreviewFrameNum, nullptr);
  EXPECT_EQ(host->getPreviewFrameNum(host->refCon), 0);
  // getAppPrefs was never set, so these values are the plain host's defaults.
  BZ_AppPrefs prefs{};
  host->getAppPrefs(host->refCon, &prefs);
  EXPECT_TRUE(prefs.copySound);
  EXPECT_EQ(prefs.maxIRE, 120);
  EXPECT_EQ(prefs.outputFolderOption, 3);
  // The test releases the sound object it was handed, if one came back.
  if (prefs.successSound != nullptr) CFRelease(prefs.successSound);
  // Passing null restores the plain host (auto-settings stage 0), so no test callback stays
  // installed for later tests.
  BZ_SetEngineHost(nullptr);
  EXPECT_EQ(BZ_GetEngineHost()->getAutoSettStage(nullptr), 0u);
}

Boolean gSeenFlag = false;
UInt32 gSeenKind = 0;
OSStatus Handler(EventHandlerCallRef, EventRef event, void *) {
  gSeenKind = GetEventKind(event);
  // The same constant serves as parameter name and type; one byte is read, matching the sizeof of
  // the Boolean that was posted.
  GetEventParameter(event, kBZ_NewAnalysisEventParam, kBZ_NewAnalysisEventParam, nullptr, 1, nullptr, &gSeenFlag);
  return noErr;
}

TEST(EngineHost, CustomEventsReachTheMainThreadWithTheirParameters) {
  const EventTypeSpec kind = {kBZ_ProjEventClass, kBZ_StartMovieAnalysisEvent};
  EventHandlerRef handler = nullptr;
  ASSERT_EQ(InstallApplicationEventHandler(Handler, 1, &kind, nullptr, &handler), noErr);
  const Boolean yes = true;
  const BZ_EventParam param = {kBZ_NewAnalysisEventParam, sizeof yes, &yes};
  ASSERT_EQ(BZ_PostProjEventToMainQueue(kBZ_StartMovieAnalysisEvent, &param, 1), noErr);
  // Posting only queues the event; the loop must run before the handler sees it, stopping when
  // gSeenKind is set or at the 60.0 limit.
  EXPECT_EQ(PL_RunEventLoopUntil([] { return gSeenKind != 0; }, 60.0), noErr);
  EXPECT_EQ(gSeenKind, UInt32(kBZ_StartMovieAnalysisEvent));
  EXPECT_TRUE(gSeenFlag);
  // A count of one with no parameter array is refused.
  EXPECT_EQ(BZ_PostProjEventToMainQueue(kBZ_StartMovieAnalysisEvent, nullptr, 1), paramErr);
  // Removed so that later events do not reach a handler writing these globals.
  RemoveEventHandler(handler);
}

TEST(EngineHost, ValidSelectedTypesBySettings) {
  bz_test::CurrentProject project;
  BZ_StatMovInfo *movies = project.statMovInfo();
  BZ_CleaninSett c{};
  BZ_MakeDefaultCleaningSett(movies, &c);
  c.average.apply = c.removeLogo.apply = c.crossLuma.apply = c.varBr.apply = c.ou.apply = true;
  // Every type is asked for, but none is valid until a source movie is described.
  EXPECT_EQ(BZ_GetValidSelectedTypesFromSett(movies, &c), 0u) << "no source movie, nothing can run";
  bz_test::DescribeSource(movies, 0, 16, 16, 10);
  // After source 0 is described as 16 by 16 with 10 frames, the whole mask is compared, so a
  // change to any type's rule shows here.
  EXPECT_EQ(BZ_GetValidSelectedTypesFromSett(movies, &c), UInt32(0x7C)) << "averaging needs a second movie";
  c.noiseRed.horizontal = c.noiseRed.vertical = false;
  c.removeLogo.mode = kBZ_LogoModeUseMask;
  EXPECT_EQ(BZ_GetValidSelectedTypesFromSett(movies, &c), UInt32(0x70));
  c.removeLogo.findMask = true;
  bz_test::DescribeSource(movies, 1, 16, 16, 10);
  EXPECT_EQ(BZ_GetValidSelectedTypesFromSett(movies, &c), UInt32(0x7A));
}

// The plain host frees what a source's record owns, its poster too, and leaves the source movie to whoever
// opened it.
TEST(EngineHost, PlainDisposalFreesWhatTheRecordOwns) {
  bz_test::TempDir dir;
  const std::string path = dir.File("source.mov");
  bz_test::FixtureMovieSpec spec;
  bz_test::FixtureMovieInfo written;
  ASSERT_EQ(bz_test::WriteFixtureMovie(path, spec, &written), noErr);
  bz_test::CurrentProject project;
  Movie &source = project->info.dynMovieInfo.sourceMovie[0];
  ASSERT_EQ(bz_test::OpenMovieAtPath(path, &source), noErr);
  BZ_StatMovInfo &own = project.statMovInfo()[0];
  // Set only so that the disposal can be seen clearing it.
  own.cType = '2vuy';
  own.posterPict = GetMoviePosterPict(source);
  ASSERT_NE(own.posterPict, nullptr);
  const BZ_EngineHost *plain = BZ_GetPlainEngineHost();
  plain->disposeStaticMovieInfo(plain->refCon, project.statMovInfo(), 0);
  EXPECT_EQ(own.cType, 0u);
  EXPECT_EQ(own.posterPict, nullptr);
  // The movie handle is untouched, so the test closes it itself.
  EXPECT_NE(source, nullptr);
  QT_DisposeMovie(&source);
}

}  // namespace
