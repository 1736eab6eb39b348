// The project dialog offscreen with real movies made by ffmpeg: choosing the source movie through its
// button (name, information and poster), the same movie again, cancelling, movies that cannot be used (an
// alert, and a dialog left without a half-set movie), the limits a long movie sets, and the Input pane's
// reactions to interlacing and cropping.
#include "dialog/input_tab.h"

#include "dialog/open_dialog_fixture.h"

#include "app/services/window_lookup.h"
#include "dialog/output_tab.h"
#include "dialog/project_dialog.h"
#include "dialog/static_movie_info.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"
#include "engine/closing_saving.h"
#include "engine/stage_table.h"
#include "tasks/pipeline_types.h"
#include "tasks/task_runtime.h"
#include "general/file_layer.h"
#include "toolkit/dialog_items.h"
#include "platform/core/cf_string.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/window_manager_qt.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using bz_test::ShellQuote;

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

std::string Text(CFStringRef s) {
  char buffer[4096] = {};
  if (s != nullptr) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// The movies of these tests, made once.
struct Movies {
  bz_test::TempDir dir;
  std::string card, second, longMovie, textAsMovie, truncated, soundOnly, soundOnlyMatroska, still, empty, oddWidth,
      unknownCodec, undecodable, chunksAtOdds;
};
Movies *gMovies = nullptr;

class SourceMovie : public OpenDialogTest {
 protected:
  static void SetUpTestSuite() {
    if (!bz_test::RequireFfmpeg()) return;
    gMovies = new Movies;
    Movies &m = *gMovies;
    const std::string uyvy = " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy ";
    m.card = m.dir.File("card.mov");
    m.second = m.dir.File("card again.mov");
    m.longMovie = m.dir.File("long.mov");
    bz_test::MakeWithFfmpeg(
        "-f lavfi -i testsrc=s=64x48:r=25:d=0.48 -f lavfi -i sine=r=48000:d=0.48" + uyvy + "-c:a pcm_s16be", m.card);
    bz_test::MakeWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=25:d=0.48" + uyvy, m.second);
    bz_test::MakeWithFfmpeg("-f lavfi -i testsrc=s=16x16:r=25:d=200" + uyvy, m.longMovie);
    m.textAsMovie = m.dir.File("notes.mov");
    bz_test::WriteText(m.textAsMovie, "These are notes, not a movie.\n");
    m.truncated = m.dir.File("truncated.mov");
    auto bytes = bz_test::ReadWholeFile(m.card);
    bytes.resize(bytes.size() / 2);
    bz_test::WriteWholeFile(m.truncated, bytes);
    m.soundOnly = m.dir.File("tone.mov");
    bz_test::MakeWithFfmpeg("-f lavfi -i sine=r=48000:d=0.5 -c:a pcm_s16be", m.soundOnly);
    m.soundOnlyMatroska = m.dir.File("song.mkv");
    bz_test::MakeWithFfmpeg("-f lavfi -i sine=r=48000:d=0.5 -c:a flac", m.soundOnlyMatroska);
    m.oddWidth = m.dir.File("odd.mkv");
    bz_test::MakeWithFfmpeg("-f lavfi -i testsrc=s=65x48:r=25:d=0.2 -c:v libx264 -pix_fmt yuv444p -x264-params log-level=none",
                            m.oddWidth);
    // Pictures of a codec no library here decodes: the card's codec type in its description replaced.
    const auto retyped = [&m](const std::string &name, const char *type) {
      const std::string path = m.dir.File(name);
      auto movie = bz_test::ReadWholeFile(m.second);
      const std::string from = "2vuy";
      const auto at = std::search(movie.begin(), movie.end(), from.begin(), from.end());
      if (at != movie.end()) std::copy(type, type + 4, at);
      bz_test::WriteWholeFile(path, movie);
      return path;
    };
    // The picture track's chunk map holds one sample more a chunk than its sizes and durations count.
    m.chunksAtOdds = m.dir.File("chunks.mov");
    {
      auto movie = bz_test::ReadWholeFile(m.card);
      const std::string moov = "moov", stsc = "stsc";
      const auto at = std::search(std::search(movie.begin(), movie.end(), moov.begin(), moov.end()), movie.end(),
                                  stsc.begin(), stsc.end());
      if (at != movie.end() && at + 20 <= movie.end()) ++at[19];  // the first entry's samples a chunk, low byte
      bz_test::WriteWholeFile(m.chunksAtOdds, movie);
    }
    m.unknownCodec = retyped("mystery.mov", "zzzz");
    m.undecodable = retyped("prores raw.mov", "aprn");
    m.still = m.dir.File("still.png");
    bz_test::MakeWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=1 -frames:v 1", m.still);
    m.empty = m.dir.File("empty.mov");
    bz_test::FixtureMovieSpec spec;
    spec.frames = 0;
    spec.withSound = false;
    bz_test::FixtureMovieInfo written;
    bz_test::WriteFixtureMovie(m.empty, spec, &written);
  }
  static void TearDownTestSuite() {
    delete gMovies;
    gMovies = nullptr;
  }

  void SetUp() override {
    if (gMovies == nullptr) GTEST_SKIP() << "ffmpeg is missing";
    OpenDialogTest::SetUp();
  }

  // The user chooses the file with the button of item (2022 or 2101); "" cancels.
  void Choose(const std::string &path, SInt32 item = 2022) {
    TD_AnswerNextFileChooser(path);
    TD_Click(W(item));
  }
  void ExpectNoSourceMovie(const std::string &what) {
    EXPECT_FALSE(GL_FSRefValid(&Info().srcFileData[0].fileRef)) << what;
    EXPECT_EQ(Info().statMovInfo[0].cType, 0u) << what;
    EXPECT_EQ(Info().statMovInfo[0].timeList, nullptr) << what;
    EXPECT_EQ(Info().dynMovieInfo.sourceMovie[0], nullptr) << what;
    EXPECT_EQ(ItemText(2021), "Movie name & location") << what;
    EXPECT_EQ(ItemText(2024), "No source movie chosen.") << what;
    EXPECT_EQ(ItemText(2079), "Estimated size: ?") << what;
    EXPECT_FALSE(IsControlActive(C(kBZ_StartButtonItem))) << what;
  }
};

TEST_F(SourceMovie, ChoosingAMovieShowsItsNameInformationAndPoster) {
  Choose(gMovies->card);
  const std::string name = ItemText(2021);
  EXPECT_EQ(name.rfind("Source movie: \"card.mov\" in folder \"", 0), 0u) << name;
  EXPECT_NE(name.find("\" on volume \""), std::string::npos) << name;
  const std::string info = ItemText(2024);
  for (const char *part : {"Movie size: 64 x 48", "Frames: 12", "Duration: 0h 0m 0s", "Time scale: ",
                           "Compressor: 2vuy", "Data size: "})
    EXPECT_NE(info.find(part), std::string::npos) << part << " in " << info;
  EXPECT_EQ(Info().statMovInfo[0].numFrames, 12);
  EXPECT_NE(Info().dynMovieInfo.sourceMovie[0], nullptr);
  // The poster, letterboxed to the well.
  auto *well = qobject_cast<QLabel *>(W(2025));
  ASSERT_NE(well, nullptr);
  ASSERT_TRUE(TD_RunUntil([&] { return !well->pixmap().isNull(); }));
  Rect bounds{};
  ASSERT_EQ(GL_GetDialogItemBoundsByID(window_, Item(2025), &bounds), noErr);
  EXPECT_EQ(well->pixmap().width(), bounds.right - bounds.left);
  EXPECT_EQ(well->pixmap().height(), bounds.bottom - bounds.top);
  // The frame cache is made for the movie, empty and zeroed.
  ASSERT_NE(gBZ.dlgTaskData.frameCache, nullptr);
  EXPECT_EQ(gBZ.dlgTaskData.frameCacheInfo[0].frameNum, -1);
  EXPECT_EQ(gBZ.dlgTaskData.frameCache[0], 0);
  // The progress view's picture is made for the new movie and shown from the next timer tick on.
  EXPECT_NE(project_->progress.smallImage, nullptr);
  EXPECT_TRUE(project_->progress.shown);

  // Interlacing changed with the movie open: the picture is made again for the new field structure, and
  // not armed by that alone.
  ASSERT_NE(project_->progress.smallImageBuffer, nullptr);
  project_->progress.smallImageBuffer[0] = 0x5A;  // gone once the picture is made afresh
  project_->progress.shown = false;
  Info().settings.input.interlaced = true;
  ASSERT_EQ(BZ_HandleInputHit(window_, 2026), noErr);
  ASSERT_NE(project_->progress.smallImage, nullptr);
  EXPECT_EQ(project_->progress.smallImageBuffer[0], 0);
  EXPECT_FALSE(project_->progress.shown);

  // A second movie for averaging is taken from its own button on the averaging pane.
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 1);
  Choose(gMovies->second, 2101);
  EXPECT_EQ(bz_test::PathOf(Info().srcFileData[1].fileRef), bz_test::PathOf(bz_test::RefFor(gMovies->second)));
  EXPECT_EQ(Info().statMovInfo[0].numFrames, 12);  // the first movie stays
  // Named as the second movie beside its label, not as the source.
  const std::string second = ItemText(2100);
  EXPECT_EQ(second.rfind("\"card again.mov\" in folder \"", 0), 0u) << second;
}

TEST_F(SourceMovie, TheSameMovieAgainChangesNothingAndCancellingClearsIt) {
  Choose(gMovies->card);
  const Movie movie = Info().dynMovieInfo.sourceMovie[0];
  const TimeValue *timeList = Info().statMovInfo[0].timeList;
  ASSERT_NE(movie, nullptr);
  Choose(gMovies->card);
  EXPECT_EQ(Info().dynMovieInfo.sourceMovie[0], movie);
  EXPECT_EQ(Info().statMovInfo[0].timeList, timeList);

  Choose("");
  ExpectNoSourceMovie("cancelled");
}

TEST_F(SourceMovie, AMovieThatCannotBeUsedIsToldAndLeavesNoHalfSetMovie) {
  struct Case {
    const char *what;
    std::string path;
    const char *number;  // what the alert's text names, when it is the movie's own
    const char *told;    // what it says of the file, when the file itself is at fault
  } cases[] = {
      {"text renamed .mov", gMovies->textAsMovie, nullptr, nullptr},
      // Cut short where it was copied: the alert names the file and says that it is incomplete.
      {"truncated movie", gMovies->truncated, "Error #11015", "The movie \"truncated.mov\" is incomplete"},
      // A file without pictures says what it holds.
      {"sound only", gMovies->soundOnly, "Error #11011",
       "\"tone.mov\" holds no pictures to clean, only 16-bit PCM sound."},
      {"Matroska sound only", gMovies->soundOnlyMatroska, "Error #11011",
       "\"song.mkv\" holds no pictures to clean, only FLAC (Free Lossless Audio Codec) sound."},
      // Refused at opening, before any run could cut or fail on its last column.
      {"odd width", gMovies->oddWidth, "Error #11019", "The movie \"odd.mkv\" is 65 pixels wide."},
      // Tables at odds with each other: the alert names the one that is wrong.
      {"chunk map at odds", gMovies->chunksAtOdds, "Error #11018",
       "The movie \"chunks.mov\" is damaged: its sample table 'stsc' does not agree"},
      // A codec that cannot be decoded: the alert names it and the file.
      {"unknown codec", gMovies->unknownCodec, "Error #-8961", "The movie \"mystery.mov\" is compressed with \u201Czzzz\u201D"},
      {"undecodable codec", gMovies->undecodable, "Error #-8961", "The movie \"prores raw.mov\" is compressed with"},
      {"still image", gMovies->still, nullptr, nullptr},
      {"no frames", gMovies->empty, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    Choose(gMovies->card);  // a good movie is replaced by the bad one
    ASSERT_NE(Info().statMovInfo[0].cType, 0u) << c.what;
    TD_AnswerNextAlert(1);
    Choose(c.path);
    const PL_AlertDescription *alert = PL_GetLastRunAlert();
    ASSERT_NE(alert, nullptr) << c.what;
    const std::string message = Text(alert->message);
    EXPECT_FALSE(message.empty()) << c.what;
    if (c.number != nullptr) {
      EXPECT_NE(message.find(c.number), std::string::npos) << c.what << ": " << message;
    }
    if (c.told != nullptr) {
      EXPECT_NE(message.find(c.told), std::string::npos) << c.what << ": " << message;
    }
    ExpectNoSourceMovie(c.what);
  }
  // The dialog is as usable as before.
  Choose(gMovies->card);
  EXPECT_EQ(Info().statMovInfo[0].numFrames, 12);
  EXPECT_NE(ItemText(2024).find("Frames: 12"), std::string::npos);
}

TEST_F(SourceMovie, AFileThatVanishedBeforeOpeningIsTold) {
  const std::string path = dir_.File("gone.mov");
  bz_test::WriteWholeFile(path, bz_test::ReadWholeFile(gMovies->card));
  Info().srcFileData[0].fileRef = bz_test::RefFor(path);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  TD_AnswerNextAlert(1);
  EXPECT_EQ(BZ_HandleInputMovieChoice(window_), noErr);
  ASSERT_NE(PL_GetLastRunAlert(), nullptr);
  EXPECT_FALSE(Text(PL_GetLastRunAlert()->message).empty());
  ExpectNoSourceMovie("vanished");
}

TEST_F(SourceMovie, ALongMovieSetsTheFrameLimits) {
  Choose(gMovies->longMovie);
  ASSERT_EQ(Info().statMovInfo[0].numFrames, 5000);
  EXPECT_EQ(GetControl32BitMaximum(C(2327)), 1000);
  EXPECT_EQ(GetControl32BitMaximum(C(2159)), 5000);
  EXPECT_EQ(GetControl32BitMaximum(C(2162)), 5000);
  EXPECT_EQ(Info().settings.cleaning.noiseRed.startFrame, 1);
  EXPECT_EQ(Info().settings.cleaning.noiseRed.endFrame, 5000);
}

// The noise pane's measuring area belongs to the movie it was drawn on: while it is not used, its greyed
// fields show the next movie's own default area; an area in use stays as far as it fits the new movie.
TEST_F(SourceMovie, AnUnusedNoiseAreaIsTheNewMoviesDefault) {
  const auto fields = [&] {
    std::string text;
    for (SInt32 item = 2170; item <= 2173; ++item) {
      auto *field = qobject_cast<QLineEdit *>(W(item));
      text += (item > 2170 ? "," : "") + (field != nullptr ? field->text().toStdString() : std::string("?"));
    }
    return text;
  };
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "in use" : "not in use");
    Choose(gMovies->card);
    BZ_Rn_Sett &noise = Info().settings.cleaning.noiseRed;
    noise.useSelRect = used;
    noise.selRect = Rect{16, 24, 32, 40};  // drawn on this movie
    gBZ.dlgData->state.neededUpdates = 0xFF;  // shown, so that the dialog's next reading keeps them
    ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window_), noErr);
    Choose(gMovies->second);
    ASSERT_EQ(bz_test::PathOf(Info().srcFileData[0].fileRef), bz_test::PathOf(bz_test::RefFor(gMovies->second)));
    gBZ.dlgData->state.neededUpdates |= kBZ_NoiseRedTypeFlag;
    ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window_), noErr);
    const char *expected = used ? "16,24,32,40" : "16,16,32,48";  // 64 x 48 inset by 16
    EXPECT_EQ(bz_test::RectText(noise.selRect), expected);
    EXPECT_EQ(fields(), expected);
    Choose("");
  }
}

TEST_F(SourceMovie, InterlacingAndCroppingSetTheirDependentItems) {
  BZ_InputSett &input = Info().settings.input;
  input.interlaced = true;
  input.topFieldFirst = true;
  ASSERT_EQ(BZ_HandleInputHit(window_, 2026), noErr);
  EXPECT_TRUE(IsControlActive(C(2027)));
  input.interlaced = false;
  ASSERT_EQ(BZ_HandleInputHit(window_, 2026), noErr);
  EXPECT_EQ(input.topFieldFirst, 2);
  EXPECT_FALSE(IsControlActive(C(2027)));
  EXPECT_TRUE(gBZ.dlgData->state.interlaceSetByUser);

  // The crop rectangle's pane is there for margins typed by hand, not for detected ones.
  input.cropping = true;
  for (const bool automatic : {true, false, true}) {
    input.autoDetectBlackBars = automatic;
    ASSERT_EQ(BZ_HandleInputHit(window_, 2035), noErr);
    EXPECT_EQ(bool(IsControlActive(C(2037))), !automatic) << automatic;
  }
}

// A new source chosen while an analysis runs: the run is told to stop and its end awaited while the old movie
// is still open and the project still analysing; only then is the old movie closed and the new one opened.
TEST_F(SourceMovie, ANewMovieWaitsForTheRunningAnalysisToStopFirst) {
  Choose(gMovies->card);
  const Movie old = Info().dynMovieInfo.sourceMovie[0];
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(BZ_CreateBuffers(), noErr);  // what the running analysis reads
  const bool ownQueue = gBZ.mainTaskData.inputQueue == nullptr;
  if (ownQueue) {
    ASSERT_EQ(MPCreateQueue(&gBZ.mainTaskData.inputQueue), noErr);
  }
  project_->state.exec = kBZ_ProjStateAnalyzingMovie;
  project_->state.subExec = kBZ_ProjSubStateCalcAutoSett;
  gBZ.dlgData->state.needMovieAnalysis = gBZ.dlgData->state.needPreviewCalc = false;

  // The main task's part: it takes the stop code and signals the stop once the run has closed.
  std::atomic<intptr_t> code{-1};
  std::atomic<int> execAtStop{-1};
  std::atomic<bool> oldMovieOpenAtStop{false};
  BZ_ProjPtr project = project_.get();
  std::thread mainTask([&] {
    void *sender = nullptr, *proj = nullptr, *message = nullptr;
    if (MPWaitOnQueue(gBZ.mainTaskData.inputQueue, &sender, &proj, &message, 10000) != noErr) return;
    code = reinterpret_cast<intptr_t>(message);
    execAtStop = int(project->state.exec.load());
    oldMovieOpenAtStop = project->info.dynMovieInfo.sourceMovie[0] == old;
    if (MPSemaphoreID stop = gBZ.dlgTaskData.stopSemaphore.load()) MPSignalSemaphore(stop);
  });
  Choose(gMovies->second);
  mainTask.join();
  EXPECT_EQ(code.load(), intptr_t(kBZ_CancelMovieAnalysisMessage));
  EXPECT_EQ(execAtStop.load(), int(kBZ_ProjStateAnalyzingMovie)) << "the project was made ready before the stop";
  EXPECT_TRUE(oldMovieOpenAtStop.load()) << "the old movie was closed under the running analysis";
  EXPECT_EQ(project_->state.exec.load(), kBZ_ProjStateReady);
  EXPECT_EQ(bz_test::PathOf(Info().srcFileData[0].fileRef), bz_test::PathOf(bz_test::RefFor(gMovies->second)));
  EXPECT_NE(Info().dynMovieInfo.sourceMovie[0], nullptr);
  if (ownQueue) MP_DeleteQueue(&gBZ.mainTaskData.inputQueue);
}

}  // namespace
