// One session after another, as a user has them: the whole application up offscreen and in-process, movies
// chosen through the Input tab's chooser (left open a while, so that the analysis goes on meanwhile), methods
// ticked, the preview, Start, and the next movie or a new start of the program. Each test follows what one
// action leaves for the next: the movie shown is the movie a run cleans and the log names; one movie shows one
// source noise figure whatever was ticked or chosen before; a speck kept or freed by a click in the preview
// reaches the next run, on every movie and after a restart; a measurement that ends after Start changes none
// of the run's settings; a run that keeps its inputs for a measurement ends on two workers.
#include "app/app_startup.h"
#include "app/session_steps.h"
#include "dialog/output_tab.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "engine/runtime/shell_senders.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using namespace bz_session;
using bz_app_road::LogText;

// Runs the application with `steps` once its dialog is up, then quits it; main's result.
int RunTheApplication(std::function<void()> steps) {
  static std::function<void()> pending;
  pending = std::move(steps);
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(
      GetMainEventLoop(), 0.02, 0.02,
      [](EventLoopTimerRef self, void *) {
        WindowRef dialog = BZ_GetProjDlgWindow();
        if (!pending || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
        RemoveEventLoopTimer(self);
        std::function<void()> steps = std::move(pending);
        pending = nullptr;
        PL_SetAlertRunProc(bz_app_road::AnswerAndKeep);  // after start-up, which installs the real alerts
        // Two workers, as on the smallest machine: the stages' buffer counts follow them, so every machine
        // runs the session with the same pools.
        gBZ.numProcessors = 2;
        steps();
        // Still answered: a step that failed while a run goes on leaves the quit question up, and a question
        // nobody answers keeps the run and the application going until CTest gives up.
        BZ_SendQuitEvent();
      },
      nullptr, &timer);
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  const int status = BZ_Main(1, argv);
  PL_SetAlertRunProc(nullptr);
  RemoveEventLoopTimer(timer);
  EXPECT_FALSE(pending) << "the application never came up";
  pending = nullptr;
  return status;
}

std::string MakeMovie(const std::string &path, const std::string &graph) {
  EXPECT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i " + ShellQuote(graph) +
                       " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(path)),
            0)
      << graph;
  return path;
}

// The result as the Output tab's chooser names it, written as '2vuy'.
void ChooseUncompressedResult(const std::string &folder, const std::string &name) {
  ChooseResultMovie(folder, name);
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy')));
  ASSERT_EQ(gBZ.project->info.settings.output.cType, CodecType('2vuy'));
}

// Start clicked; the log from there on once the run has finished (empty when it did not).
std::string StartAndFinish() {
  const size_t logBefore = LogText().size();
  EXPECT_TRUE(Active(kBZ_StartButtonItem));
  TD_Click(W(kBZ_StartButtonItem));
  if (!WaitForTheRunsEnd(" project finished.", logBefore)) {
    ADD_FAILURE() << "the run did not finish: " << LogText().substr(logBefore);
    return "";
  }
  return LogText().substr(logBefore);
}

// Which of the movies (same size) the first frame of `result` comes from: the one nearest in luma.
size_t FirstFrameFrom(const std::string &result, const std::vector<std::string> &movies, int width, int height) {
  const auto first = [&](const std::string &path) {
    std::vector<std::vector<uint8_t>> frames = DecodeVideoWithFfmpeg(path, width, height);
    return frames.empty() ? std::vector<uint8_t>() : frames[0];
  };
  const std::vector<uint8_t> made = first(result);
  size_t nearest = movies.size();
  double best = 1e300;
  for (size_t m = 0; m < movies.size(); ++m) {
    const std::vector<uint8_t> source = first(movies[m]);
    if (source.size() != made.size() || made.empty()) continue;
    double sum = 0;
    for (size_t i = 1; i < made.size(); i += 2) sum += std::abs(int(made[i]) - int(source[i]));
    if (sum < best) best = sum, nearest = m;
  }
  return nearest;
}

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The preferences, the log and the Trash stay in the suite's own folder, gone at its end.
    userFolders_ = std::make_unique<TempDir>();
    PointUserFoldersInto(userFolders_->path());
  }
  static void TearDownTestSuite() { userFolders_.reset(); }
  void SetUp() override {
    if (!RequireFfmpeg()) GTEST_SKIP();
    bz_app_road::AlertTexts().clear();
  }
  static inline std::unique_ptr<TempDir> userFolders_;
  TempDir dir_;
};

// ---- The movie shown is the movie cleaned ------------------------------------------------------------------

// A movie chosen while the analysis of the one before goes on (it starts while the chooser is open), and
// one chosen after the preview was closed during an analysis (which starts again meanwhile): each is taken,
// shown, cleaned by the run and named in the log with its own frames.
TEST_F(Session, AMovieChosenWhileTheAnalysisGoesOnIsTheMovieTheRunCleans) {
  const std::string a = MakeMovie(dir_.File("first.mov"), "testsrc2=s=160x120:r=25:d=0.8,noise=alls=16:allf=t");
  const std::string b = MakeMovie(dir_.File("second.mov"), "mandelbrot=s=160x120:r=25,trim=end_frame=31");
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  const std::vector<std::string> movies = {a, b};
  const int frames[] = {20, 31};
  struct Road {
    const char *how;
    size_t from, to;
  };
  RunTheApplication([&] {
    for (const Road &road : {Road{"during the analysis", 0, 1}, Road{"after the preview closed", 1, 0}}) {
      SCOPED_TRACE(road.how);
      ChooseSourceMovie(movies[road.from]);
      ASSERT_EQ(gBZ.project->info.statMovInfo[0].numFrames, frames[road.from]);
      if (road.from == 0) {
        // Outlier removal ticked and noise reduction unticked at once: the analysis starts 3 s later.
        Apply(kOutlierTab, kOutlierApply, true);
        Apply(kNoiseTab, kNoiseApply, false);
      } else {
        ASSERT_TRUE(AnalyseNow());
        TD_Click(W(kBZ_PreviewButtonItem));
        ASSERT_NE(BZ_GetPreviewWindow(), nullptr);
        // Noise reduction ticked: an analysis of two steps (the noise levels, then the rest), closed in its
        // second: it starts again 3 s later.
        AnalysisSteps steps;
        bool closed = false;
        steps.atTheNext = [&] { closed = ClosePreview(); };
        Apply(kNoiseTab, kNoiseApply, true);
        SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, 0);
        ASSERT_TRUE(TD_RunUntil([&] { return closed; }, 60)) << "no second step, or the preview did not close";
        ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateReady);
      }
      bool sawTheAnalysis = false;
      ChooseSourceMovie(
          movies[road.to],
          [&] { return sawTheAnalysis = AnalysisStarted() && gBZ.project->state.exec != kBZ_ProjStateReady; }, 10);
      ASSERT_TRUE(sawTheAnalysis) << "no analysis started while the chooser was open";
      const std::string name = std::filesystem::path(movies[road.to]).filename();
      EXPECT_NE(DialogText(2021).find("\"" + name + "\""), std::string::npos) << DialogText(2021);
      EXPECT_EQ(NumberAfter(DialogText(2024), "Frames"), frames[road.to]) << DialogText(2024);
      EXPECT_EQ(gBZ.project->info.statMovInfo[0].numFrames, frames[road.to]);

      const std::string result = "result " + std::to_string(road.to) + ".mov";
      ChooseUncompressedResult(results, result);
      const std::string log = StartAndFinish();
      EXPECT_NE(log.find("Name of input file: " + name), std::string::npos) << log;
      EXPECT_EQ(NumberAfter(log, "Frames"), frames[road.to]) << log;
      EXPECT_EQ(ProbeStream(results + "/" + result, "v:0")["nb_frames"], std::to_string(frames[road.to]));
      EXPECT_EQ(FirstFrameFrom(results + "/" + result, movies, 160, 120), road.to) << "the run read another movie";
    }
  });
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// ---- One movie, one noise figure ----------------------------------------------------------------------------

// Three movies of different noise, chosen in turn with different methods ticked (some while the analysis of
// the one before goes on): each shows its own "Source noise" figure, the same every time, and never the
// figure of the movie before, not even for a moment.
TEST_F(Session, OneMovieShowsOneSourceNoiseFigureWhateverWasTickedOrChosenBefore) {
  const std::vector<std::string> movies = {
      MakeMovie(dir_.File("noisy.mov"), "testsrc2=s=160x120:r=25:d=1.2,noise=alls=20:allf=t"),
      MakeMovie(dir_.File("clean.mov"), "testsrc2=s=160x120:r=25:d=1.24"),
      MakeMovie(dir_.File("photo.mov"),
                DustyPan("nature/Garden.jpg", DustSpot{320, 240, 26}) + ",scale=160:120,noise=alls=6:allf=t")};
  struct Turn {
    size_t movie;
    bool noise, crossLuma, outliers;
    // Chosen while the last measurement of the movie before is still on its way to the dialog (its event
    // posted, not yet handled), as when the choice comes at the end of that movie's analysis.
    bool lateFigureOfTheOneBefore;
  };
  const Turn turns[] = {{0, true, false, false, false}, {0, false, false, true, false}, {1, false, false, true, true},
                        {0, true, true, false, true},   {1, false, true, false, false}, {2, false, false, true, true},
                        {0, false, false, true, true},  {2, true, false, true, false},  {1, true, false, false, true}};
  std::map<size_t, double> figures;
  std::vector<std::string> seen;
  RunTheApplication([&] {
    size_t shown = 0;
    // Whatever the dialog shows as the source noise is the shown movie's own figure, or nothing yet.
    const auto ownOrNone = [&] {
      const double figure = ShownSourceNoise();
      if (!std::isnan(figure) && figures.count(shown) && std::fabs(figure - figures[shown]) > 0.005)
        seen.push_back("movie " + std::to_string(shown) + " showed " + DialogText(2029) + " instead of " +
                       std::to_string(figures[shown]));
      return false;
    };
    bool any = false;
    for (const Turn &turn : turns) {
      SCOPED_TRACE("movie " + std::to_string(turn.movie));
      if (any && turn.lateFigureOfTheOneBefore) {
        ASSERT_EQ(BZ_SendSetValueInDialogEvent(float(figures[shown]), 2029), noErr);
      }
      if (!any || shown != turn.movie) ChooseSourceMovie(movies[turn.movie]);
      shown = turn.movie;
      any = true;
      Apply(kNoiseTab, kNoiseApply, turn.noise);
      Apply(kCrossLumaTab, kCrossLumaApply, turn.crossLuma);
      Apply(kOutlierTab, kOutlierApply, turn.outliers);
      if (gBZ.dlgData->state.needMovieAnalysis) SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, 0);
      ASSERT_TRUE(TD_RunUntil([&] { return ownOrNone() || (MeasuredAndResting() && !std::isnan(ShownSourceNoise())); },
                              120))
          << "the source's noise was not measured: " << DialogText(2029) << " exec " << gBZ.project->state.exec
          << " sub " << gBZ.project->state.subExec << " analysis " << gBZ.dlgData->state.needMovieAnalysis
          << " preview " << gBZ.dlgData->state.needPreviewCalc << " deferred "
          << gBZ.dlgData->state.movieAnalysisDeferred;
      ownOrNone();
      if (!figures.count(shown)) figures[shown] = ShownSourceNoise();
      EXPECT_NEAR(ShownSourceNoise(), figures[shown], 0.005) << "one movie, two figures";
    }
  });
  for (const std::string &s : seen) ADD_FAILURE() << s;
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_GT(figures[0], figures[2] + 1) << "the noisy movie measures noisier than the photograph";
  EXPECT_GT(figures[2], figures[1]) << "the photograph with grain measures noisier than the clean pattern";
}

// ---- Runs that keep their inputs for a measurement -------------------------------------------------------

// Noise reduction or cross-luma removal, then outlier removal, on two workers: the analysis measures the
// noise on the first stage's kept inputs while the outlier stage waits for the frames after each one (and
// uses frames that are never measured), and a run with the noise movie keeps every input until its noise
// frame is made. Both end, the run with every frame in both movies.
TEST_F(Session, AStageBeforeOutlierRemovalEndsItsAnalysisAndItsRunWithTheNoiseMovie) {
  // Long enough for the analysis's samples to lie apart, each with frames around it that are never measured.
  const std::string movie = MakeMovie(dir_.File("long.mov"), "testsrc2=s=160x120:r=25:d=12,noise=alls=8:allf=t");
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  const std::string frames = ProbeStream(movie, "v:0")["nb_frames"];
  RunTheApplication([&] {
    for (const bool noise : {true, false}) {
      SCOPED_TRACE(noise ? "noise reduction first" : "cross-luma removal first");
      ChooseSourceMovie(movie);
      Apply(kNoiseTab, kNoiseApply, noise);
      Apply(kCrossLumaTab, kCrossLumaApply, !noise);
      Apply(kOutlierTab, kOutlierApply, true);
      ASSERT_TRUE(AnalyseNow()) << "the analysis never ended: " << RunState();
      EXPECT_FALSE(std::isnan(ShownSourceNoise())) << DialogText(2029);

      const std::string name = noise ? "noise" : "cross-luma";
      ChooseUncompressedResult(results, name + ".mov");
      TD_ClickTab(W(kBZ_MainTabItem), 3);
      if (!gBZ.project->info.settings.output.makeNoiseMovie) TD_Click(W(2073));
      ASSERT_TRUE(gBZ.project->info.settings.output.makeNoiseMovie);
      BZ_TargetFileData &noiseMovie = gBZ.project->info.targetFileData[1];
      noiseMovie.parentRef = RefFor(results);
      noiseMovie.fileName = Name((name + " nm.mov").c_str());
      ASSERT_EQ(BZ_SetTargetFileName(BZ_GetProjDlgWindow(), 1), noErr);
      ASSERT_EQ(BZ_ProjDlgActivateOKButton(BZ_GetProjDlgWindow()), noErr);
      ASSERT_TRUE(Active(kBZ_StartButtonItem)) << W(kBZ_StartButtonItem)->toolTip().toStdString();
      const std::string log = StartAndFinish();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(ProbeStream(results + "/" + name + ".mov", "v:0")["nb_frames"], frames);
      EXPECT_EQ(ProbeStream(results + "/" + name + " nm.mov", "v:0")["nb_frames"], frames);
    }
  });
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// ---- Speck clicks ------------------------------------------------------------------------------------------

// Outlier removal alone, the outlier pane shown, the preview taken to the dust's frame: the preview shows the
// dust kept or removed as `kept` says, and a click on it in the before view turns it the other way.
void ClickTheDustFrom(bool kept) {
  Apply(kNoiseTab, kNoiseApply, false);
  Apply(kCrossLumaTab, kCrossLumaApply, false);
  Apply(kOutlierTab, kOutlierApply, true);
  ASSERT_TRUE(AnalyseNow()) << "the analysis never ended";
  ASSERT_TRUE(PreviewTheDustFrame()) << "no speck was found on the dust: " << PreviewState();
  // The after view and the mark on the difference view agree with what the next run does.
  const auto shows = [](bool keeps) {
    return (keeps ? PreviewKeepsTheDust() : PreviewRemovesTheDust()) &&
           MarkAtDust() == (keeps ? Mark::Kept : Mark::Removed);
  };
  EXPECT_TRUE(TD_RunUntil([&] { return shows(kept); }, 5))
      << "before the click the preview shows the dust " << (kept ? "removed" : "kept") << ": " << AfterAtDust()
      << ", marked " << MarkName(MarkAtDust());
  ClickTheDust();
  EXPECT_TRUE(TD_RunUntil([&] { return shows(!kept); }, 5))
      << "the click changed nothing in the preview: " << AfterAtDust() << ", marked " << MarkName(MarkAtDust());
}

// Start, in one of the ways a user leaves the preview: open, closed, or on another frame. The cleaned movie
// keeps the dust or removes it, and the log lists the user's edit or none.
enum class Leaving { Open, Closed, OtherFrame };
void StartAndExpectTheDust(const std::string &folder, const std::string &name, bool kept, Leaving leaving) {
  if (leaving == Leaving::Closed) {
    ASSERT_TRUE(ClosePreview());
  } else if (leaving == Leaving::OtherFrame) {
    QWidget *field = TD_FindControl(BZ_GetPreviewWindow(), 2019);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    TD_Type(field, "3");
    TD_Accept(field);
    ASSERT_TRUE(TD_RunUntil([] { return gBZ.dlgData->previewData.frameNum == 2; }, 10));
  }
  ChooseUncompressedResult(folder, name);
  const std::string log = StartAndFinish();
  // The dust's square in the frame before, where the picture has no dust, tells the picture's own brightness.
  const std::string result = folder + "/" + name;
  const double luma = DustLuma(result, kDustFrame), picture = DustLuma(result, kDustFrame - 1);
  ASSERT_GT(picture, 60);
  if (kept) {
    EXPECT_LT(luma, 40) << "the kept dust was removed";
    EXPECT_NE(log.find("outlier edits: 1 on 1 frame\r"), std::string::npos) << log;
  } else {
    EXPECT_GT(luma, picture - 25) << "the dust stayed";
    EXPECT_NE(log.find("outlier edits: none\r"), std::string::npos) << log;
  }
}

// A speck kept by a click on one movie, then on a second movie, then freed on the first one again (chosen
// before outlier removal is ticked); after a new start of the program (the same preferences, the edit lists
// beside the movies) each movie shows what its last click left and a click turns it again; a byte copy of a
// movie in a folder of its own with new preferences starts with nothing kept. Each run cleans as the last
// click left it.
TEST_F(Session, ASpeckClickReachesTheRunOnEveryMovieAndAfterANewStart) {
  const std::string first = MakeMovie(dir_.File("first.mov"), DustyPan());
  const std::string second = MakeMovie(dir_.File("second.mov"), DustyPan("nature/FreshFlower.jpg"));
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  RunTheApplication([&] {
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "1.mov", true, Leaving::Open);
    ChooseSourceMovie(second);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "2.mov", true, Leaving::Closed);
    // Outlier removal unticked when the movie is chosen, ticked again afterwards.
    Apply(kOutlierTab, kOutlierApply, false);
    ChooseSourceMovie(first);
    ClickTheDustFrom(true);
    StartAndExpectTheDust(results, "3.mov", false, Leaving::OtherFrame);
  });
  for (const std::string &movie : {first, second})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(movie).replace_extension().string() + " oel.kbzoel"))
        << "the edits are kept beside " << movie;
  SCOPED_TRACE("a new start");
  RunTheApplication([&] {
    ChooseSourceMovie(second);
    ClickTheDustFrom(true);
    StartAndExpectTheDust(results, "4.mov", false, Leaving::Open);
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "5.mov", true, Leaving::Closed);
  });
  SCOPED_TRACE("a copy with new preferences");
  TempDir home;
  PointUserFoldersInto(home.path());
  const std::string copy = home.File("copy.mov");
  std::filesystem::copy_file(first, copy);
  RunTheApplication([&] {
    ChooseSourceMovie(copy);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "6.mov", true, Leaving::Open);
  });
  PointUserFoldersInto(userFolders_->path());
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// After a run of the same program start: the same movie chosen again shows its speck as the run left it (the
// edit list beside it) and a click frees it; another movie's speck shows removed and a click keeps it; the
// next run does what the mark showed, each time.
TEST_F(Session, ASpeckClickAfterARunOfTheSameStartReachesTheNextRun) {
  const std::string first = MakeMovie(dir_.File("first.mov"), DustyPan());
  const std::string second = MakeMovie(dir_.File("second.mov"), DustyPan("nature/FreshFlower.jpg"));
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  RunTheApplication([&] {
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "1.mov", true, Leaving::Open);
    ChooseSourceMovie(first);
    ClickTheDustFrom(true);
    StartAndExpectTheDust(results, "2.mov", false, Leaving::Open);
    ChooseSourceMovie(second);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "3.mov", true, Leaving::Closed);
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "4.mov", true, Leaving::OtherFrame);
  });
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// The preview, opened from whatever pane the dialog shows, at the dust's frame: its mark and its after view
// show the dust as `kept` says; a click on it turns both.
void ExpectTheDust(bool kept) {
  const auto shows = [](bool keeps) {
    return (keeps ? PreviewKeepsTheDust() : PreviewRemovesTheDust()) &&
           MarkAtDust() == (keeps ? Mark::Kept : Mark::Removed);
  };
  EXPECT_TRUE(TD_RunUntil([&] { return shows(kept); }, 5))
      << "the preview shows the dust " << AfterAtDust() << ", marked " << MarkName(MarkAtDust()) << ", not "
      << (kept ? "kept" : "removed");
}
void ClickTheDustAndExpect(bool kept) {
  ClickTheDust();
  ExpectTheDust(kept);
}

// A run's end and a chosen movie bring back the Input pane, and the result is chosen on the Output pane: with
// outlier removal alone the preview opened from there marks the speck as the next run treats it, a click turns
// it and a second click turns it back, on the movie of the run before and on another one.
TEST_F(Session, AfterARunTheSpeckIsMarkedAndClickedFromThePaneShown) {
  const std::string first = MakeMovie(dir_.File("first.mov"), DustyPan());
  const std::string second = MakeMovie(dir_.File("second.mov"), DustyPan("nature/FreshFlower.jpg"));
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  RunTheApplication([&] {
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "1.mov", true, Leaving::Open);

    ChooseSourceMovie(first);
    ASSERT_TRUE(AnalyseNow()) << "the analysis never ended";
    ASSERT_TRUE(PreviewTheDustFrame()) << "no speck was found on the dust: " << PreviewState();
    ExpectTheDust(true);
    ClickTheDustAndExpect(false);
    ChooseUncompressedResult(results, "2.mov");
    ClickTheDustAndExpect(true);
    ClickTheDustAndExpect(false);
    StartAndExpectTheDust(results, "2.mov", false, Leaving::Open);

    ChooseSourceMovie(second);
    ASSERT_TRUE(AnalyseNow()) << "the analysis never ended";
    ASSERT_TRUE(PreviewTheDustFrame()) << "no speck was found on the dust: " << PreviewState();
    ExpectTheDust(false);
    ClickTheDustAndExpect(true);
    StartAndExpectTheDust(results, "3.mov", true, Leaving::Closed);
  });
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// A movie whose edit list lies beside it, chosen while cross-luma removal is ticked with outlier removal: the
// list leaves outlier removal the only method, the dialog shows that, and a later look at a pane (which reads
// the dialog) does not tick cross-luma again; the preview marks the speck as the list keeps it.
TEST_F(Session, AnEditListReadLeavesOutlierRemovalAloneInTheDialogToo) {
  const std::string first = MakeMovie(dir_.File("first.mov"), DustyPan());
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  RunTheApplication([&] {
    ChooseSourceMovie(first);
    ClickTheDustFrom(false);
    StartAndExpectTheDust(results, "1.mov", true, Leaving::Open);
    Apply(kCrossLumaTab, kCrossLumaApply, true);
    ASSERT_TRUE(gBZ.project->info.settings.cleaning.crossLuma.apply);
    ChooseSourceMovie(first);
    const auto crossLumaTicked = [] { return qobject_cast<QAbstractButton *>(W(kCrossLumaApply))->isChecked(); };
    EXPECT_FALSE(gBZ.project->info.settings.cleaning.crossLuma.apply);
    EXPECT_FALSE(crossLumaTicked()) << "the dialog still shows cross-luma removal ticked";
    TD_ClickTab(W(kBZ_MainTabItem), 2);
    TD_ClickTab(W(kBZ_MethodTabItem), kCrossLumaTab);
    EXPECT_FALSE(gBZ.project->info.settings.cleaning.crossLuma.apply) << "a look at a pane ticked cross-luma again";
    EXPECT_FALSE(crossLumaTicked());
    ASSERT_TRUE(AnalyseNow()) << "the analysis never ended";
    ASSERT_TRUE(PreviewTheDustFrame()) << "no speck was found on the dust: " << PreviewState();
    ExpectTheDust(true);
  });
  EXPECT_TRUE(bz_app_road::AlertTexts().empty()) << bz_app_road::AlertTexts().front();
}

// ---- The settings of a run ----------------------------------------------------------------------------------

// A movie with black bars, cropped where they are found: a measurement of the bars that ends as Start is
// pressed (its result still on its way to the dialog, the analysis over or still running) changes neither the
// crop the run uses nor the settings kept with it.
TEST_F(Session, AMeasurementEndingAsStartIsPressedChangesNoneOfTheRunsSettings) {
  const std::string movie = MakeMovie(dir_.File("bars.mov"), "testsrc2=s=160x96:r=25:d=1,pad=160:120:0:12:black");
  const std::string results = dir_.File("results");
  std::filesystem::create_directories(results);
  RunTheApplication([&] {
    for (const bool analysing : {false, true}) {
      SCOPED_TRACE(analysing ? "the analysis still runs" : "the analysis is over");
      ChooseSourceMovie(movie);
      Apply(kNoiseTab, kNoiseApply, false);
      Apply(kCrossLumaTab, kCrossLumaApply, true);
      TD_ClickTab(W(kBZ_MainTabItem), 1);
      for (SInt32 item : {2033, 2035}) {
        GL_SetDialogItemValueByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, 1);
        HIViewID id{kBZ_DialogItemSignature, item};
        ASSERT_EQ(BZ_HandleProjDlgControlHit(BZ_GetProjDlgWindow(), &id), noErr);
      }
      ASSERT_TRUE(AnalyseNow()) << RunState();
      const BZ_InputSett shown = gBZ.project->info.settings.input;
      ASSERT_TRUE(shown.cropping && shown.autoDetectBlackBars);
      ASSERT_EQ(shown.cropRect.top, 12);
      ASSERT_EQ(shown.cropRect.bottom, 12);
      const std::string name = analysing ? "during.mov" : "after.mov";
      ChooseUncompressedResult(results, name);
      if (analysing) {
        // A change asks for an analysis, which starts now and still runs when Start is pressed.
        Apply(kCrossLumaTab, kCrossLumaApply, false);
        Apply(kOutlierTab, kOutlierApply, true);
        BZ_InitMovieAnalysis(gBZ.dlgData->movieAnalysisTimer, BZ_GetProjDlgWindow());
        ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateAnalyzingMovie);
      }
      // The bars measured anew (other edges), the result posted as the analysis posts it; Start pressed before
      // the event is handled, as the dialog takes a click.
      gBZ.project->info.statMovInfo[0].blackEdges = Rect{20, 8, 20, 8};
      ASSERT_EQ(BZ_SendSetValueInDialogEvent(0.0f, kBZ_BlackBarsItem), noErr);
      const size_t logBefore = LogText().size();
      HIViewID start{kBZ_DialogItemSignature, kBZ_StartButtonItem};
      ASSERT_EQ(BZ_HandleProjDlgControlHit(BZ_GetProjDlgWindow(), &start), noErr);
      ASSERT_TRUE(WaitForTheRunsEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
      const Rect &kept = gBZ.project->info.settings.input.cropRect;
      EXPECT_EQ(kept.top, 12);
      EXPECT_EQ(kept.left, 0);
      EXPECT_EQ(kept.bottom, 12);
      EXPECT_EQ(kept.right, 0);
      auto v = ProbeStream(results + "/" + name, "v:0");
      EXPECT_EQ(v["width"], "160");
      EXPECT_EQ(v["height"], "96");
    }
  });
}

}  // namespace
