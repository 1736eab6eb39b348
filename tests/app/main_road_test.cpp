// The main road from the window, offscreen and in-process: the application up, a '2vuy' movie made by ffmpeg
// as the source, one method applied on the Process tab and Start clicked; the run ends, the cleaned movie is
// saved, the dialog is ready again and keeps the settings for its next start. A full disk on the way reaches
// the user as its English alert, leaves no target behind, and a second Start with room succeeds. Sound that
// the cleaned movie cannot keep is told at the start.
#include "app/app_startup.h"
#include "app/app_road.h"
#include "app/session_steps.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "dialog/input_tab.h"
#include "dialog/output_tab.h"
#include "movie/export_settings.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/working_format.h"
#include "engine/stage_table.h"
#include "engine/runtime/dialog_items.h"
#include "platform/core/testing/fault_switches.h"
#include "tasks/pipeline_types.h"
#include "platform/core/event_loop.h"
#include "platform/core/multiprocessing.h"
#include "platform/movie/exporters.h"
#include "platform/ui/application.h"
#include "platform/ui/settings_form.h"
#include "platform/ui/text_views_qt.h"
#include "platform/ui/window_manager_qt.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/window_manager_qt.h"
#include "support/cf_check.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "outliers/preview_data.h"
#include "toolkit/dialog_items.h"
#include "general/unicode_strings.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QTextEdit>
#include <QProgressBar>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <atomic>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using namespace bz_app_road;

constexpr int kWidth = 160, kHeight = 120, kFrames = 12;

// What the test inside the running application saw.
struct Road {
  std::string dir, source, target;
  void (*steps)(Road &) = nullptr;
  int frames = kFrames;
};
Road *gRoad = nullptr;

void (*gAction)() = nullptr;
void RunActionWhenUp(EventLoopTimerRef timer, void *) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (gAction == nullptr || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  void (*action)() = gAction;
  gAction = nullptr;
  action();
  BZ_SendQuitEvent();
}

// The source taken as the Input tab takes a chosen movie, the result as the Output tab's chooser names it.
void ChooseMovies(const Road &road, bool exportDV = false) {
  BZ_ProjPtr project = gBZ.project;
  WindowRef window = BZ_GetProjDlgWindow();
  project->info.srcFileData[0].fileRef = RefFor(road.source);
  ASSERT_EQ(BZ_HandleInputMovieChoice(window), noErr);
  ASSERT_NE(project->info.statMovInfo[0].cType, 0u) << "the movie was opened";
  // The frame buffers, which otherwise the first analysis builds.
  if (BZ_GetProjectBuffer(project) == nullptr) {
    ASSERT_EQ(BZ_CreateBuffers(), noErr);
  }
  project->info.targetFileData[0] = BZ_TargetFileData{};
  project->info.targetFileData[0].parentRef = RefFor(road.dir);
  project->info.targetFileData[0].fileName = Name(std::filesystem::path(road.target).filename().c_str());
  ASSERT_EQ(BZ_SetTargetFileName(window, 0), noErr);
  project->info.settings.output.cType = '2vuy';
  project->info.settings.output.export_ = exportDV;
  if (exportDV) project->info.settings.output.exportType = kQTFileTypeDVC;
  // Settings with no method applied yet (the defaults apply noise reduction, an earlier road cross-luma).
  project->info.settings.cleaning.noiseRed.apply = false;
  project->info.settings.cleaning.crossLuma.apply = false;
  gBZ.dlgData->state.neededUpdates = 0xFF;
  ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(window), noErr);
}

// Cross-luma removal applied on the Process tab, Start clicked; true once the run has begun.
bool ApplyAndStart() {
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
  EXPECT_TRUE(gBZ.project->info.settings.cleaning.crossLuma.apply) << "the dialog was read";
  EXPECT_TRUE(Active(kBZ_StartButtonItem));
  const size_t logBefore = LogText().size();
  TD_Click(W(kBZ_StartButtonItem));
  // The run's stages are those of the methods applied now, not of the stage table an earlier analysis built
  // (here the buffers made with the default noise reduction, before the analysis timer could fire).
  // A short run may be over already; the log tells that it started. A refused Start builds no table.
  const bool started = LogText().find(" project started.", logBefore) != std::string::npos;
  UInt32 applied = 0;
  EXPECT_EQ(BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &applied), noErr);
  if (started) {
    EXPECT_EQ(gBZ.dlgData->savedValidSelectedTypes, applied) << "the stage table was not built for this Start";
  }
  return started;
}

// Runs the loop until the one-second timer has ended the run and re-initialised the dialog.
bool WaitForTheEnd(const std::string &logLine, size_t logBefore) {
  return TD_RunUntil(
      [&] {
        const std::string log = LogText();
        return log.size() > logBefore && log.find(logLine, logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady;
      },
      120);
}

void ExpectCleanedMovie(const std::string &path, int frames = kFrames) {
  auto v = ProbeStream(path, "v:0");
  EXPECT_EQ(v["width"], std::to_string(kWidth));
  EXPECT_EQ(v["height"], std::to_string(kHeight));
  EXPECT_EQ(v["nb_frames"], std::to_string(frames));
  EXPECT_EQ(v["r_frame_rate"], "25/1");
  EXPECT_EQ(v["codec_tag_string"], "2vuy");
}

void TheMainRoad(Road &road) {
  const size_t logBefore = LogText().size();
  ChooseMovies(road);
  // Slow writes keep the run going until the one-second timer has shown its status.
  PL_SlowWritesBy(200000);
  struct Restore {
    ~Restore() { PL_SlowWritesBy(0); }
  } restore;
  ASSERT_TRUE(ApplyAndStart());
  EXPECT_TRUE(Active(kBZ_CancelButtonItem)) << "while the run executes Cancel is the one button";
  EXPECT_FALSE(Active(2006));
  EXPECT_FALSE(Active(2054));
  EXPECT_TRUE(TD_RunUntil([] { return StatusText() == "Processing"; }, 10)) << StatusText();
  EXPECT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting) << "the status was shown during the run";
  PL_SlowWritesBy(0);
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  const std::string log = LogText().substr(logBefore);
  EXPECT_LT(log.find(" project started."), log.find(" project finished."));
  ExpectCleanedMovie(road.target);
  EXPECT_TRUE(Active(2006)) << "the dialog is ready again";

  // The dialog's settings are the stored ones, and a new start of the dialog shows them.
  BZ_ProjSett stored{};
  BZ_GetProjSett(gBZ.project->info.statMovInfo, &stored);
  EXPECT_TRUE(stored.cleaning.crossLuma.apply);
  gBZ.project->info.settings.cleaning.crossLuma.apply = false;
  BZ_DisposeDialog();
  ASSERT_EQ(BZ_OpenProjectDialog(), noErr);
  SInt32 applied = 0;
  ASSERT_EQ(GL_GetDialogItemValueByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, 2359}, &applied), noErr);
  EXPECT_EQ(applied, 1);
}

void AFullDisk(Road &road) {
  size_t logBefore = LogText().size();
  ChooseMovies(road);
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  // Room for about half the picture data.
  PL_FailWritesAfterBytes(SInt64(kWidth) * kHeight * 2 * kFrames / 2);
  struct Restore {
    ~Restore() {
      PL_FailWritesAfterBytes(-1);
      PL_SetAlertRunProc(nullptr);
    }
  } restore;
  ASSERT_TRUE(ApplyAndStart());
  const bool ended = TD_RunUntil([&] { return gBZ.project->state.exec == kBZ_ProjStateReady && Active(2006); }, 120);
  PL_FailWritesAfterBytes(-1);
  ASSERT_TRUE(ended);
  // The next tick shows the error.
  const std::string diskFull = LocalizedText("GL DiskFullErr");
  const auto told = [&] {
    for (const std::string &text : AlertTexts())
      if (text.find(diskFull) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(TD_RunUntil(told, 5)) << (AlertTexts().empty() ? "no alert" : AlertTexts().back());
  EXPECT_FALSE(std::filesystem::exists(road.target)) << "no target file is left";
  // The log tells the run failed, and why.
  const std::string failed = LogText().substr(logBefore);
  EXPECT_NE(failed.find(" project failed: " + diskFull + " Error #-34."), std::string::npos) << failed;
  EXPECT_EQ(failed.find(" project finished."), std::string::npos) << failed;

  // With room to write, the same project again.
  logBefore = LogText().size();
  ChooseMovies(road);
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore));
  ExpectCleanedMovie(road.target);
}

// The time an end line tells, in seconds ("in 3.4 s", "in 1 min 17 s", "in 1 h 02 min"); -1 for none.
double EndLineSeconds(const std::string &log) {
  std::smatch m;
  if (std::regex_search(log, m, std::regex(" written in (\\d+\\.\\d) s\\."))) return std::stod(m[1]);
  if (std::regex_search(log, m, std::regex(" written in (\\d+) min (\\d+) s\\.")))
    return 60.0 * std::stod(m[1]) + std::stod(m[2]);
  if (std::regex_search(log, m, std::regex(" written in (\\d+) h (\\d+) min\\.")))
    return 3600.0 * std::stod(m[1]) + 60.0 * std::stod(m[2]);
  return -1;
}

// Runs one after another in one session, the system's clock set forward and back between them (as a time
// server does), one run slowed by its writes: each end line tells that run's own time, as a watch measures it
// from Start until the end is seen.
void RunsTellTheirOwnTimes(Road &road) {
  struct Run {
    double clockSetBy;   // seconds, before the run
    UInt32 slowWrites;   // microseconds a write waits
  };
  const Run runs[] = {{0, 0}, {75, 0}, {0, 200000}, {-40, 0}};
  static double shifted;
  shifted = 0;
  struct Restore {
    ~Restore() {
      PL_ShiftCalendarClockBy(-shifted);
      PL_SlowWritesBy(0);
    }
  } restore;
  for (const Run &run : runs) {
    SCOPED_TRACE("clock set by " + std::to_string(run.clockSetBy) + " s, writes slowed by " +
                 std::to_string(run.slowWrites) + " us");
    PL_ShiftCalendarClockBy(run.clockSetBy);
    shifted += run.clockSetBy;
    const size_t logBefore = LogText().size();
    ChooseMovies(road);
    PL_SlowWritesBy(run.slowWrites);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ApplyAndStart());
    ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
    const double watched = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    PL_SlowWritesBy(0);
    const std::string log = LogText().substr(logBefore);
    const double told = EndLineSeconds(log);
    // The end is seen up to a second after it (the one-second timer), and the run starts a moment after Start.
    EXPECT_GE(told, 0.0) << log;
    EXPECT_LE(told, watched + 0.1) << log;
    EXPECT_GE(told, watched - 2.0) << log;
    if (run.slowWrites > 0) {
      EXPECT_GE(told, 1.5) << "the long run's time: " << log;
    }
  }
}

// A disk that fills while the sound is copied, after every picture was written: the run failed, and the log
// says so with the error, never that the project finished.
void AFullDiskDuringTheSoundCopy(Road &road) {
  const size_t logBefore = LogText().size();
  ChooseMovies(road);
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  // Room for the pictures and the movie's header and atoms, not for the sound (about 42 kB).
  PL_FailWritesAfterBytes(SInt64(kWidth) * kHeight * 2 * road.frames + 16384);
  struct Restore {
    ~Restore() {
      PL_FailWritesAfterBytes(-1);
      PL_SetAlertRunProc(nullptr);
    }
  } restore;
  ASSERT_TRUE(ApplyAndStart());
  const bool ended = TD_RunUntil(
      [&] {
        return LogText().find(" project f", logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady && Active(2006);
      },
      120);
  PL_FailWritesAfterBytes(-1);
  const std::string log = LogText().substr(logBefore);
  ASSERT_TRUE(ended) << log;
  EXPECT_EQ(log.find(" project finished."), std::string::npos) << log;
  EXPECT_NE(log.find(" project failed: " + LocalizedText("GL DiskFullErr") + " Error #-34."), std::string::npos)
      << log;
  bool told = false;
  for (const std::string &text : AlertTexts()) told = told || text.find("Error #-34") != std::string::npos;
  EXPECT_TRUE(told) << "the user is told of the full disk";
}

// The byte size as the dialog and the alerts write it.
std::string ByteSize(SInt64 bytes) {
  PL_CFScoped<CFMutableStringRef> text(CFStringCreateMutable(nullptr, 0));
  GL_AddByteSizeString(bytes, text.get());
  return PL_CFStringToUTF8(text.get());
}

// A source with sound on a disk with room for its cleaned pictures but not for its sound too: the Output tab's
// estimate counts the sound, and Start is refused; the refusal is logged, its alert names the disk and both
// sizes, and the project stays as it was (source, result, settings), so that Start succeeds once there is room.
void ARefusalForWantOfRoomKeepsTheProject(Road &road) {
  ChooseMovies(road);
  const SInt64 pictures = SInt64(kWidth) * kHeight * 2 * road.frames;
  const SInt64 sound = SInt64(std::llround(road.frames / 25.0 * 44100)) * 2;  // 16-bit mono
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  ASSERT_EQ(BZ_SetOutputSize(BZ_GetProjDlgWindow()), noErr);
  CFStringRef estimate = nullptr;
  ASSERT_EQ(GL_CopyDialogItemTextByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, 2079}, &estimate),
            noErr);
  PL_CFScoped<CFStringRef> held(estimate);
  EXPECT_NE(PL_CFStringToUTF8(estimate).find(ByteSize(pictures + sound)), std::string::npos)
      << PL_CFStringToUTF8(estimate) << " leaves out the sound of " << sound << " bytes";

  const SInt64 room = pictures + sound / 2;
  PL_LimitFreeSpace(room);
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() {
      PL_LimitFreeSpace(-1);
      PL_SetAlertRunProc(nullptr);
    }
  } restore;
  const size_t logBefore = LogText().size();
  EXPECT_FALSE(ApplyAndStart()) << "a project started without room for its sound";
  TD_RunUntil([] { return false; }, 0.5);
  const std::string log = LogText().substr(logBefore);
  EXPECT_NE(log.find(" project failed at Start: "), std::string::npos) << log;
  EXPECT_NE(log.find("Error #5013."), std::string::npos) << log;
  ASSERT_EQ(AlertTexts().size(), 1u) << "one alert tells the refusal";
  const std::string &alert = AlertTexts()[0];
  EXPECT_NE(alert.find("on the disk \""), std::string::npos) << alert;
  EXPECT_NE(alert.find(ByteSize(pictures + sound)), std::string::npos) << alert;
  EXPECT_NE(alert.find(ByteSize(room)), std::string::npos) << alert;
  EXPECT_NE(alert.find("Error #5013"), std::string::npos) << alert;

  // Nothing of the project went.
  const BZ_ProjInfo &info = gBZ.project->info;
  EXPECT_NE(info.statMovInfo[0].cType, 0u) << "the source was closed";
  EXPECT_TRUE(GL_FSRefValid(&info.srcFileData[0].fileRef));
  EXPECT_EQ(info.targetFileData[0].fileName.length, Name("source proj.mov").length) << "the result was forgotten";
  EXPECT_TRUE(info.settings.cleaning.crossLuma.apply) << "a method setting was lost";
  EXPECT_EQ(info.settings.output.cType, CodecType('2vuy'));
  EXPECT_FALSE(std::filesystem::exists(road.target));
  EXPECT_TRUE(Active(kBZ_StartButtonItem));

  // With room, the same project starts as it stands.
  PL_LimitFreeSpace(-1);
  const size_t again = LogText().size();
  TD_Click(W(kBZ_StartButtonItem));
  ASSERT_TRUE(WaitForTheEnd(" project finished.", again)) << LogText().substr(again);
  ExpectCleanedMovie(road.target);
}

// Start while the analysis that the apply box asked for is going on: the start waits until the main task
// has stopped it, and only then takes the stage table over.
void AStartDuringAnAnalysis(Road &road) {
  const size_t logBefore = LogText().size();
  ChooseMovies(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  TD_Click(W(2359));
  // The analysis timer's procedure at once instead of 3 s later; the run's end needs this thread, so the
  // analysis is still on when Start is clicked.
  EXPECT_TRUE(gBZ.dlgData->state.needMovieAnalysis) << "the apply box asked for an analysis";
  BZ_InitMovieAnalysis(gBZ.dlgData->movieAnalysisTimer, BZ_GetProjDlgWindow());
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateAnalyzingMovie);
  TD_Click(W(kBZ_StartButtonItem));
  EXPECT_NE(LogText().find(" project started.", logBefore), std::string::npos);
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore));
  ExpectCleanedMovie(road.target);
}

// Three changes on the Cross-Luma pane, each within 3 s of the one before: one analysis starts, 3 s after
// the last change, and runs to its end; the trace lines of the scheduling and the start come in order.
void ABurstOfChanges(Road &road) {
  ChooseMovies(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateReady);
  auto *share = qobject_cast<QLineEdit *>(W(2356));
  ASSERT_NE(share, nullptr);
  const auto pump = [](double seconds) { TD_RunUntil([] { return false; }, seconds); };
  testing::internal::CaptureStdout();
  TD_Click(W(2359));
  pump(1.0);
  share->selectAll();
  TD_Type(share, "0.7");
  TD_Accept(share);
  pump(1.0);
  share->selectAll();
  TD_Type(share, "0.8");
  TD_Accept(share);
  const EventTime lastChange = GetCurrentEventTime();
  pump(kBZ_MovieAnalysisDelay - 0.3);
  const bool startedEarly = gBZ.project->state.exec != kBZ_ProjStateReady;
  EventTime started = 0;
  const bool ran = TD_RunUntil(
      [&] {
        if (started == 0 && gBZ.project->state.exec != kBZ_ProjStateReady) started = GetCurrentEventTime();
        return gBZ.project->state.exec == kBZ_ProjStatePreviewing &&
               gBZ.project->state.subExec == kBZ_ProjSubStateMain && !gBZ.dlgData->state.needMovieAnalysis;
      },
      30);
  pump(1.5);  // no second run follows
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(startedEarly) << "the analysis started before 3 s had passed";
  ASSERT_TRUE(ran) << "the analysis never ended; exec " << gBZ.project->state.exec.load();
  EXPECT_GE(started - lastChange, kBZ_MovieAnalysisDelay - 0.05);
  EXPECT_EQ(gBZ.project->state.exec, kBZ_ProjStatePreviewing) << "nothing ran after the analysis";

  // The run control's own lines, in the order they were printed.
  const std::vector<std::string> traced = {"KBZ: schedule movie analysis if needed",
                                           "KBZ: scheduling movie analysis",
                                           "KBZ: initing movie analysis",
                                           "BZ_InitMovieAnalysis: calling BZ_StartMovieAnalysis",
                                           "BZ_InitMovieAnalysis: calling BZ_StartPreviewCalc",
                                           "KBZ: start movie analysis",
                                           "KBZ: starting preview calculation",
                                           "KBZ: stopping movie analysis",
                                           "KBZ: stopping preview calculation"};
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);)
    if (std::find(traced.begin(), traced.end(), line) != traced.end()) lines.push_back(line);
  std::vector<std::string> expected;
  for (int change = 0; change < 3; ++change) {
    expected.push_back(traced[0]);
    expected.push_back(traced[1]);
  }
  expected.push_back(traced[2]);
  expected.push_back(traced[3]);
  expected.push_back(traced[5]);
  EXPECT_EQ(lines, expected) << out;
}

std::string ItemText(SInt32 item) {
  auto *label = qobject_cast<QLabel *>(W(item));
  return label != nullptr ? label->text().toStdString() : std::string();
}

// A long run watched on the Output tab, then cancelled: the bar, the title line and the rate move, the
// window icon dissolves its noise, and Cancel ends the run without a target, with every task of the run
// gone; a new Start then runs to its end.
void ACancelledRun(Road &road) {
  // Held back by slow writes, or an idle machine cleans the frames before the first one-second tick.
  struct SlowWrites {
    SlowWrites() { PL_SlowWritesBy(4000); }
    ~SlowWrites() { PL_SlowWritesBy(0); }
  };
  auto slow = std::make_unique<SlowWrites>();
  const ItemCount permanentTasks = PL_MPLiveTaskCount();
  size_t logBefore = LogText().size();
  ChooseMovies(road);
  ASSERT_TRUE(ApplyAndStart());
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  auto *bar = qobject_cast<QProgressBar *>(W(kBZ_ProgressBarItem));
  ASSERT_NE(bar, nullptr);
  const std::string ofAll = " of " + std::to_string(road.frames);
  ASSERT_TRUE(TD_RunUntil(
      [&] {
        return bar->value() > bar->minimum() && ItemText(kBZ_ProgressStateTextItem).find(ofAll) != std::string::npos;
      },
      60))
      << ItemText(kBZ_ProgressStateTextItem);
  EXPECT_NE(ItemText(kBZ_ProgressStateTextItem).find("Frames finished"), std::string::npos);
  EXPECT_TRUE(TD_RunUntil([] { return PL_IsApplicationDockTileImageSet(); }, 30))
      << "the window icon shows the overlay while the project executes";
  EXPECT_TRUE(TD_RunUntil([] { return ItemText(kBZ_ProgressRateTextItem).find("fr/sec") != std::string::npos; }, 30));
  std::filesystem::create_directories(BZ_ARTIFACTS_DIR);
  PL_GetWindowWidget(BZ_GetProjDlgWindow())->grab().save(QString::fromStdString(std::string(BZ_ARTIFACTS_DIR) + "/progress.png"));
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting) << "the run must still go on to be cancelled";

  TD_Click(W(kBZ_CancelButtonItem));
  ASSERT_TRUE(WaitForTheEnd("Project canceled by user.", logBefore)) << LogText().substr(logBefore);
  EXPECT_TRUE(TD_RunUntil([] { return Active(2006); }, 10)) << "the dialog is ready again";
  EXPECT_FALSE(std::filesystem::exists(road.target)) << "no target file is left";
  EXPECT_FALSE(PL_IsApplicationDockTileImageSet()) << "the plain icon is back";
  // No task of the run lives on (an analysis that ran before the start may have ended too).
  EXPECT_TRUE(TD_RunUntil([&] { return PL_MPLiveTaskCount() <= permanentTasks; }, 10))
      << PL_MPLiveTaskCount() << " tasks alive, " << permanentTasks << " before the start";

  slow.reset();
  logBefore = LogText().size();
  ChooseMovies(road);
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore));
  ExpectCleanedMovie(road.target, road.frames);
}

// Counts the custom events of one kind that reach the application, passing each on to its handler.
struct EventCounter {
  UInt32 kind;
  std::atomic<int> count{0};
  EventHandlerRef handler = nullptr;
  explicit EventCounter(UInt32 k) : kind(k) {
    const EventTypeSpec spec{kBZ_ProjEventClass, kind};
    InstallEventHandler(GetApplicationEventTarget(), Count, 1, &spec, this, &handler);
  }
  ~EventCounter() { RemoveEventHandler(handler); }
  static OSStatus Count(EventHandlerCallRef, EventRef, void *self) {
    ++static_cast<EventCounter *>(self)->count;
    return eventNotHandledErr;
  }
};

// A long run watched on the Output tab: the frame view takes at most one frame per one-second tick; with
// another tab shown no frame is decompressed while the stages still hand theirs in and go on at once.
void AWatchedRun(Road &road) {
  struct SlowWrites {
    SlowWrites() { PL_SlowWritesBy(10000); }
    ~SlowWrites() { PL_SlowWritesBy(0); }
  } slow;
  EventCounter handedIn(kBZ_ShowProgressFrameEvent), decompressed(kBZ_DecompressEvent);
  const size_t logBefore = LogText().size();
  ChooseMovies(road);
  ASSERT_TRUE(ApplyAndStart());
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  auto *bar = qobject_cast<QProgressBar *>(W(kBZ_ProgressBarItem));
  ASSERT_NE(bar, nullptr);
  ASSERT_TRUE(TD_RunUntil([&] { return bar->value() > bar->minimum() && decompressed.count > 0; }, 60))
      << "no frame reached the view";

  const auto watch = [&](double seconds, int *framesIn, int *framesShown, double *elapsed) {
    const int in0 = handedIn.count, shown0 = decompressed.count;
    const EventTime start = GetCurrentEventTime();
    TD_RunUntil([] { return false; }, seconds);
    *elapsed = GetCurrentEventTime() - start;
    *framesIn = handedIn.count - in0;
    *framesShown = decompressed.count - shown0;
  };
  int framesIn = 0, framesShown = 0;
  double elapsed = 0;
  watch(3.0, &framesIn, &framesShown, &elapsed);
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting) << "the run must go on while it is watched";
  // Each tick arms one frame, and the one armed before the watch may still arrive.
  const int ticks = int(elapsed) + 1;
  EXPECT_GE(framesShown, 1);
  EXPECT_LE(framesShown, ticks + 1) << "frames shown in " << elapsed << " s";
  EXPECT_LE(framesIn, ticks + 1) << "frames handed in " << elapsed << " s";

  // Once 1 % more than at the start is done the title line ends in the expected end time, not "?".
  EXPECT_TRUE(TD_RunUntil([] { return !ItemText(kBZ_ProgressStateTextItem).empty() &&
                                      ItemText(kBZ_ProgressStateTextItem).back() != '?'; }, 20))
      << ItemText(kBZ_ProgressStateTextItem);

  TD_ClickTab(W(kBZ_MainTabItem), 1);
  // A frame armed by the tick before the switch may still be on its way: let it arrive first.
  TD_RunUntil([] { return false; }, 1.2);
  watch(2.5, &framesIn, &framesShown, &elapsed);
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting);
  EXPECT_GE(framesIn, 1) << "the stages still hand frames in";
  EXPECT_EQ(framesShown, 0) << "nothing is decompressed for a view that is not shown";

  TD_Click(W(kBZ_CancelButtonItem));
  ASSERT_TRUE(WaitForTheEnd("Project canceled by user.", logBefore)) << LogText().substr(logBefore);
}

// Cancel clicked while the cleaned movie is exported to a DV stream after the run: the export stops, the
// cleaned movie keeps its own name, no DV file is left, and the user's cancel shows no alert.
void ACancelledExport(Road &road) {
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  const size_t logBefore = LogText().size();
  ChooseMovies(road, true);
  ASSERT_TRUE(gBZ.project->info.settings.output.export_);
  // The click arrives as the user's would, through the window system's queue, once the export runs.
  static bool clicked;
  clicked = false;
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(
      GetMainEventLoop(), 0.01, 0.01,
      [](EventLoopTimerRef, void *) {
        if (clicked || gBZ.project == nullptr || !gBZ.project->dynIO_Info.exportingVideo) return;
        clicked = true;
        QWidget *cancel = W(kBZ_CancelButtonItem);
        const QPointF at(cancel->width() / 2.0, cancel->height() / 2.0);
        const QPointF global = cancel->mapToGlobal(at);
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(cancel, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
      },
      nullptr, &timer);
  ASSERT_TRUE(ApplyAndStart());
  const bool ended = WaitForTheEnd(" project finished.", logBefore);
  RemoveEventLoopTimer(timer);
  ASSERT_TRUE(ended) << LogText().substr(logBefore);
  EXPECT_TRUE(clicked) << "the export never ran";
  EXPECT_TRUE(TD_RunUntil([] { return Active(2006); }, 10)) << "the dialog is ready again";
  EXPECT_NE(LogText().find("Export canceled", logBefore), std::string::npos) << LogText().substr(logBefore);
  TD_RunUntil([] { return false; }, 2.5);  // the ticks that would show an error
  EXPECT_TRUE(AlertTexts().empty()) << AlertTexts().front();
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(road.dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"source proj.mov", "source.mov"})) << "the cleaned movie, no DV file";
}

// A DV export that cannot take its name (a folder of the user's holds it) after a run that went well: the log
// ends the project with " export failed (error N)." and where the cleaned movie was kept, never that it
// finished; the user is told the error, the cleaned movie stays whole and the folder keeps what it held.
void AFailedExport(Road &road) {
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  const std::filesystem::path occupied = std::filesystem::path(road.dir) / "source proj.dv";
  std::filesystem::create_directories(occupied);
  std::ofstream(occupied / "notes.txt") << "kept";
  const size_t logBefore = LogText().size();
  ChooseMovies(road, true);
  ASSERT_TRUE(ApplyAndStart());
  const bool ended = TD_RunUntil(
      [&] {
        return LogText().find(" export failed (error ", logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady && Active(2006);
      },
      120);
  const std::string log = LogText().substr(logBefore);
  ASSERT_TRUE(ended) << log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex(" export failed \\(error (-\\d+)\\)\\. The cleaned movie was kept as "
                                                   "\"source proj\\.mov\"\\.")))
      << log;
  EXPECT_EQ(log.find(" project finished."), std::string::npos) << log;
  const std::string error = "Error #" + m[1].str();
  EXPECT_TRUE(TD_RunUntil(
      [&] {
        for (const std::string &text : AlertTexts())
          if (text.find(error) != std::string::npos) return true;
        return false;
      },
      5))
      << (AlertTexts().empty() ? "no alert" : AlertTexts().back());
  ExpectCleanedMovie(road.target);
  std::string notes;
  std::getline(std::ifstream(occupied / "notes.txt"), notes);
  EXPECT_EQ(notes, "kept") << "the folder in the export's way lost what it held";
}

// Chooses the road's movies, exports them as a DV Stream with the settings the exporter's dialog comes up with
// (answered with OK) and waits for the project's end, which shows no alert; *logBefore is where its log starts.
void ExportAsADVStream(Road &road, size_t *logBefore) {
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  *logBefore = LogText().size();
  ChooseMovies(road, true);
  PL_SetSettingsFormProc([](const std::string &, std::vector<PL_FormField> *, Boolean *canceled) {
    *canceled = false;
    return OSStatus(noErr);
  });
  const OSStatus chosen = BZ_HandleVideoExportChoice(BZ_GetProjDlgWindow(), kQTFileTypeDVC);
  PL_SetSettingsFormProc(nullptr);
  ASSERT_EQ(chosen, noErr);
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_TRUE(WaitForTheEnd(" project finished.", *logBefore)) << LogText().substr(*logBefore);
  TD_RunUntil([] { return false; }, 1.5);  // the ticks that would show an error
  EXPECT_TRUE(AlertTexts().empty()) << AlertTexts().front();
}

// A PAL movie with sound exported to a DV stream with the settings the exporter's dialog gives for it: the
// DV file holds every frame and the sound, and the cleaned movie it was made from is gone.
void ADVStreamExport(Road &road) {
  size_t logBefore = 0;
  ExportAsADVStream(road, &logBefore);
  if (::testing::Test::HasFatalFailure()) return;
  std::vector<std::string> files;
  for (const auto &entry : std::filesystem::directory_iterator(road.dir)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"source proj.dv", "source.mov"}));
  auto v = ProbeStream(road.dir + "/source proj.dv", "v:0");
  EXPECT_EQ(v["codec_name"], "dvvideo");
  EXPECT_EQ(v["width"], "720");
  EXPECT_EQ(v["height"], "576");
  auto a = ProbeStream(road.dir + "/source proj.dv", "a:0");
  EXPECT_EQ(a["codec_name"], "pcm_s16le");
  EXPECT_EQ(DecodeVideoWithFfmpeg(road.dir + "/source proj.dv", 720, 576).size(), 50u);
}

// A PAL movie with sound that lost a picture its decoder cannot make (an emptied sample), exported as a DV
// Stream: the export ends without an alert, the picture before the lost one covers its time, so the DV file
// holds a frame for every one of the source's times, and its sound lasts as long as its pictures.
void ADVStreamExportOfAMovieThatLostAPicture(Road &road) {
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  Road lossy = road;
  lossy.source = road.dir + "/lossy.mov";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=2 -f lavfi -i "
                       "sine=f=440:r=48000:d=2 -c:v libx264 -preset veryfast -x264-params "
                       "log-level=none:bframes=2:b-pyramid=none:b-adapt=0:keyint=12:min-keyint=12:scenecut=0 "
                       "-pix_fmt yuv420p -c:a pcm_s16be -threads 1 " + ShellQuote(lossy.source)),
            0);
  const std::vector<ProbedPacket> packets = ProbeVideoPackets(lossy.source);
  ASSERT_EQ(packets.size(), 50u);
  std::vector<uint8_t> bytes = ReadWholeFile(lossy.source);
  std::fill_n(bytes.begin() + ptrdiff_t(packets[14].pos), packets[14].size, uint8_t(0));
  ASSERT_TRUE(WriteWholeFile(lossy.source, bytes));
  ASSERT_EQ(DecodeLumaWithFfmpeg(lossy.source).size(), size_t(49) * 720 * 576) << "the damage should cost one picture";

  size_t logBefore = 0;
  ExportAsADVStream(lossy, &logBefore);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string log = LogText().substr(logBefore);
  EXPECT_NE(log.find("lost a picture"), std::string::npos) << log;
  const std::string dv = road.dir + "/source proj.dv";
  EXPECT_EQ(DecodeVideoWithFfmpeg(dv, 720, 576).size(), 50u) << "a frame for every time of the source";
  const double pictures = std::atof(ProbeStream(dv, "v:0")["duration"].c_str());
  const double sound = std::atof(ProbeStream(dv, "a:0")["duration"].c_str());
  EXPECT_NEAR(pictures, 2.0, 1e-3);
  EXPECT_NEAR(sound, pictures, 0.04 + 1e-3) << "the sound is out of step with the pictures";
}

// Varying brightness applied to a movie without flicker: the analysis says no period was found. Once the
// correction is off again, the next method is measured and the preview can be asked for, as before.
void ABrightnessAlertAndAfter(Road &road) {
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  ChooseMovies(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 5);
  TD_Click(W(2407));
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.varBr.apply);
  const std::string noPeriod = LocalizedText("BZ VbPeriodNotFndErr");
  const auto told = [&] {
    for (const std::string &text : AlertTexts())
      if (text.find(noPeriod) != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(TD_RunUntil(told, 60)) << (AlertTexts().empty() ? "no alert" : AlertTexts().back());
  // The alert asks for what the pane offers: its apply box, by the label it bears.
  auto *apply = qobject_cast<QAbstractButton *>(W(2407));
  ASSERT_NE(apply, nullptr);
  EXPECT_NE(noPeriod.find(apply->text().remove('&').toStdString()), std::string::npos) << noPeriod;
  TD_Click(W(2407));
  ASSERT_FALSE(gBZ.project->info.settings.cleaning.varBr.apply);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  TD_Click(W(2359));
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.crossLuma.apply);
  EXPECT_TRUE(TD_RunUntil([] { return Active(kBZ_PreviewButtonItem); }, 60)) << "the analysis never ended";
  EXPECT_EQ(AlertTexts().size(), 1u) << (AlertTexts().empty() ? "no alert" : AlertTexts().back());
}

using bz_session::AfterAtDust;
using bz_session::ClickTheDust;
using bz_session::DustLuma;
using bz_session::DustyPan;
using bz_session::kDust;
using bz_session::kDustFrame;
using bz_session::PreviewState;
using bz_session::PreviewTheDustFrame;

// Outlier removal alone, the preview taken to the dusty frame: a click on the dust in the before view keeps
// it, and the run started with the preview open keeps it in the cleaned movie and lists the edit in the log.
// The next preview of that frame shows the edit again; a second click removes the dust again, and the run
// started with the preview closed removes it and lists no edit.
void ASpeckKeptAndRemovedAgain(Road &road) {
  size_t logBefore = LogText().size();
  ChooseMovies(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 6);
  if (!gBZ.project->info.settings.cleaning.ou.apply) TD_Click(W(2514));
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.ou.apply);
  ASSERT_TRUE(TD_RunUntil([] { return Active(kBZ_PreviewButtonItem); }, 60)) << "the analysis never ended";
  ASSERT_TRUE(PreviewTheDustFrame()) << "no speck was found on the dust of frame #" << kDustFrame + 1 << ": "
                                      << PreviewState();
  BZ_PreviewData &data = gBZ.dlgData->previewData;
  EXPECT_GT(AfterAtDust(), 60) << "the dust was not removed in the preview";
  ClickTheDust();
  EXPECT_TRUE(TD_RunUntil([] { return AfterAtDust() >= 0 && AfterAtDust() < 40; }, 5))
      << "the preview does not show the dust kept: " << AfterAtDust();
  const BZ_OuOeLE *edit = data.ouPreviewData->frameOutlierEditList.firstOe;
  ASSERT_NE(edit, nullptr) << "the click made no edit";
  EXPECT_EQ(edit->outlierEdit.oeType, kBZ_OuToggleRemove);
  EXPECT_EQ(edit->next, nullptr);
  EXPECT_EQ(data.ouPreviewData->frameOutlierEditList.frameNum, kDustFrame) << "the edit is the dusty frame's";
  // Specks are edited while outlier removal runs alone, whichever pane the dialog shows.
  EXPECT_TRUE(BZ_GetEditingOutliers());
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  EXPECT_TRUE(BZ_GetEditingOutliers()) << "another method pane is shown";
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  EXPECT_TRUE(BZ_GetEditingOutliers()) << "the Output pane is shown";
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 6);

  // Start with the preview open: the run keeps the dust where the user kept it.
  TD_Click(W(kBZ_StartButtonItem));
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  std::string log = LogText().substr(logBefore);
  EXPECT_LT(DustLuma(road.target, kDustFrame), 40) << "the kept dust was removed";
  EXPECT_GT(DustLuma(road.target, kDustFrame - 1), 90) << "frame #" << kDustFrame;
  EXPECT_NE(log.find("outlier edits: 1 on 1 frame\r"), std::string::npos) << log;
  EXPECT_NE(log.find("frame #" + std::to_string(kDustFrame + 1) + ": removal of found speck "), std::string::npos) << log;

  // The movie opened again (a run closes it), its edits read back from their file: the same frame previewed
  // shows the edit, and a second click removes the dust again. The apply box, off and on, asks for the
  // analysis after which the preview can be had.
  ChooseMovies(road);
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.ou.apply) << "the edit list's settings apply outlier removal";
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 6);
  TD_Click(W(2514));
  TD_Click(W(2514));
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.ou.apply);
  ASSERT_TRUE(TD_RunUntil([] { return Active(kBZ_PreviewButtonItem); }, 60)) << "the analysis never ended";
  ASSERT_TRUE(PreviewTheDustFrame()) << PreviewState();
  EXPECT_TRUE(TD_RunUntil([] { return AfterAtDust() >= 0 && AfterAtDust() < 40; }, 5))
      << "the preview lost the user's edit: " << AfterAtDust();
  ClickTheDust();
  EXPECT_TRUE(TD_RunUntil([] { return AfterAtDust() > 60; }, 5)) << "not removed again: " << AfterAtDust();
  EXPECT_EQ(data.ouPreviewData->frameOutlierEditList.firstOe, nullptr) << "the two clicks leave no edit";
  // Closed as a user closes it, then Start.
  PL_GetWindowWidget(BZ_GetPreviewWindow())->close();
  ASSERT_TRUE(TD_RunUntil([] { return BZ_GetPreviewWindow() == nullptr; }, 5)) << "the preview did not close";
  logBefore = LogText().size();
  TD_Click(W(kBZ_StartButtonItem));
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  log = LogText().substr(logBefore);
  EXPECT_GT(DustLuma(road.target, kDustFrame), 90) << "the dust stayed";
  EXPECT_NE(log.find("outlier edits: none\r"), std::string::npos) << log;
}

// The preview from the Preview button: its calculation ends and the three views show the frame before and
// after cleaning and their difference, each as its picture holds it.
void APreviewCalculation(Road &road) {
  ChooseMovies(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
  ASSERT_EQ(BZ_ShowPreview(BZ_GetProjDlgWindow()) == noErr || BZ_GetPreviewWindow() != nullptr, true);
  WindowRef preview = BZ_GetPreviewWindow();
  ASSERT_NE(preview, nullptr);
  BZ_PreviewData &data = gBZ.dlgData->previewData;
  // The pictures are set when the calculation has ended; the test pattern is nowhere black all over. The
  // stages write the pictures while the calculation runs: they are read only once it has ended.
  auto filled = [&](SInt32 i) {
    const GL_ProviderInfo &info = data.providerInfo[i];
    if (info.ptr == nullptr) return false;
    for (SInt32 x = 0; x < kWidth; ++x)
      if (info.ptr[info.mark + 4 * x + 1] != 0) return true;
    return false;
  };
  ASSERT_TRUE(TD_RunUntil(
      [&] {
        return gBZ.project->state.subExec != kBZ_ProjSubStateCalcPreview && !data.previewCalcDeferred &&
               filled(0) && filled(1);
      },
      60))
      << "subExec " << gBZ.project->state.subExec.load() << " deferred " << bool(data.previewCalcDeferred)
      << " cache " << (gBZ.dlgTaskData.previewCache != nullptr);
  QApplication::processEvents();
  for (SInt32 i = 0; i < 3; ++i) {
    QWidget *view = TD_FindControl(preview, 2011 + i);
    ASSERT_NE(view, nullptr);
    const QImage shown = view->grab().toImage();
    const GL_ProviderInfo &info = data.providerInfo[i];
    int mismatches = 0;
    for (int y = 0; y < std::min(shown.height(), kHeight); y += 7)
      for (int x = 0; x < std::min(shown.width(), kWidth); x += 5) {
        const UInt8 *argb = info.ptr + info.mark + SInt64(y) * info.rowBytes + 4 * x;
        if (shown.pixel(x, y) != qRgb(argb[1], argb[2], argb[3])) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0) << "view " << 2011 + i;
  }
  const QString artifacts = QString::fromStdString(BZ_ARTIFACTS_DIR);
  QDir().mkpath(artifacts);
  PL_GetWindowWidget(preview)->grab().save(artifacts + "/preview.png");
  BZ_ClosePreview(preview);
  EXPECT_EQ(BZ_GetPreviewWindow(), nullptr);
}

// A quit signal (SIGTERM, SIGINT, SIGHUP) while the project executes, as a desktop ends its programs: no
// question is asked, the run is cancelled and the program quits (its files and the preferences are looked
// at once main has returned).
int gQuitSignal = 0;
void AQuitSignalDuringARun(Road &road) {
  ChooseMovies(road);
  PL_SlowWritesBy(100000);
  struct Restore {
    ~Restore() { PL_SlowWritesBy(0); }
  } restore;
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting) << "the run must still go on when the signal comes";
  std::raise(gQuitSignal);
  EXPECT_TRUE(TD_RunUntil([] { return gBZ.startQuitting || gBZ.done; }, 20)) << "the signal was not taken as Quit";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a question was asked";
}

// Quit (Ctrl+Q) while the project executes, and its question left unanswered until the run has ended: the
// question goes by itself, the finished movie is saved and the program quits.
void AQuitQuestionLeftOpenUntilTheRunEnds(Road &road) {
  const size_t logBefore = LogText().size();
  ChooseMovies(road);
  PL_SlowWritesBy(150000);
  struct Restore {
    ~Restore() { PL_SlowWritesBy(0); }
  } restore;
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_EQ(gBZ.project->state.exec, kBZ_ProjStateExecuting);
  // Whether the question came, and whether the run ended while it was up (looked at from inside its loop).
  static bool asked, endedWhileAsked;
  asked = endedWhileAsked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    asked = true;
    if (gBZ.project->state.exec != kBZ_ProjStateExecuting) endedWhileAsked = true;
  });
  watch.start(20);
  BZ_SendQuitEvent();  // what Ctrl+Q and the menu send
  const bool quitting = TD_RunUntil([] { return gBZ.done && gBZ.project->state.exec == kBZ_ProjStateReady; }, 40);
  watch.stop();
  EXPECT_TRUE(asked) << "Quit asked nothing while the project executed";
  EXPECT_TRUE(endedWhileAsked) << "the run did not end while the question was up";
  ASSERT_TRUE(quitting) << "the program stays open";
  EXPECT_NE(LogText().find(" project finished.", logBefore), std::string::npos) << LogText().substr(logBefore);
  ExpectCleanedMovie(road.target);
}

// The preview of a PAL movie on a screen far too small for its whole frames at their own size (the offscreen
// screen, 800 x 600): it opens on the screen, each view showing the whole frame scaled down, under no other
// window: the status window, which floats above the others, goes clear of it.
void APalPreviewOnASmallScreen(Road &road) {
  ChooseMovies(road);
  gBZ.previewSize = Point{0, 0};  // opened for the first time: no size of the user's
  ASSERT_EQ(BZ_ShowPreview(BZ_GetProjDlgWindow()), noErr);
  WindowRef preview = BZ_GetPreviewWindow();
  ASSERT_NE(preview, nullptr);
  TD_RunUntil([] { return false; }, 0.5);  // the floating windows make way once the preview has its place
  QWidget *previewWidget = PL_GetWindowWidget(preview);
  QWidget *status = PL_GetWindowWidget(BZ_GetStatusWindow());
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(status->isVisible());
  const QRect screen = previewWidget->screen()->availableGeometry();
  const QRect previewFrame = previewWidget->frameGeometry();
  EXPECT_TRUE(screen.contains(previewFrame)) << "the preview lies on the screen";
  EXPECT_FALSE(status->frameGeometry().intersects(previewFrame)) << "the status window lies over the preview";
  BZ_PreviewData &data = gBZ.dlgData->previewData;
  Rect region{};
  BZ_GetLargePreviewFrame(&data, &region);
  EXPECT_TRUE(region.top <= 0 && region.left <= 0 && region.bottom >= 576 && region.right >= 720)
      << "the views show the whole frame";
  QWidget *after = TD_FindControl(preview, 2012);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->width(), int(std::lround(720 * BZ_PreviewViewScale(&data))));
  BZ_ClosePreview(preview);
}

// A source whose sound Brizel cannot read (an AVI whose WAVE format tag libavcodec does not know): Start says
// so in an alert naming the file and the format, before the run; the run then makes the cleaned movie of the
// pictures, without sound.
void ASoundThatCannotBeKept(Road &road) {
  Road clip = road;
  clip.source = road.dir + "/clip.avi";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(kWidth) + "x" +
                       std::to_string(kHeight) + ":r=25:d=" + std::to_string(kFrames / 25.0) +
                       " -f lavfi -i sine=r=48000:d=1 -shortest -c:v mjpeg -c:a pcm_alaw -ac 1 -f avi -threads 1 " +
                       ShellQuote(clip.source)),
            0);
  std::vector<uint8_t> bytes = ReadWholeFile(clip.source);
  const std::string strf = "strf";
  auto at = std::search(bytes.begin(), bytes.end(), strf.begin(), strf.end());
  ASSERT_NE(at, bytes.end());
  at = std::search(at + 4, bytes.end(), strf.begin(), strf.end());  // the sound's WAVEFORMATEX
  ASSERT_NE(at, bytes.end());
  at[8] = 0x39;  // its format tag
  at[9] = 0x30;
  ASSERT_TRUE(WriteWholeFile(clip.source, bytes));
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  const size_t logBefore = LogText().size();
  ChooseMovies(clip);
  ASSERT_TRUE(AlertTexts().empty()) << "nothing is said before Start: " << AlertTexts().front();
  ASSERT_TRUE(ApplyAndStart());
  ASSERT_EQ(AlertTexts().size(), 1u) << "told at the start";
  EXPECT_NE(AlertTexts()[0].find("Brizel cannot read the sound of “clip.avi” (format tag 0x3039)."), std::string::npos)
      << AlertTexts()[0];
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  ExpectCleanedMovie(road.target);
  EXPECT_TRUE(ProbeStream(road.target, "a:0").empty());
}

class MainRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The preferences, the log and the Trash stay in the suite's own folder, gone at its end.
    userFolders_ = std::make_unique<TempDir>();
    PointUserFoldersInto(userFolders_->path());
  }
  static void TearDownTestSuite() { userFolders_.reset(); }
  static inline std::unique_ptr<TempDir> userFolders_;
  // The source is a testsrc2 movie of the given size; with sound it has a sine tone at 44.1 kHz, as long as
  // the pictures or soundFrames pictures' time. A picture other than testsrc2 comes as a lavfi graph of that
  // size, rate and length.
  void Go(void (*steps)(Road &), int frames = kFrames, int width = kWidth, int height = kHeight,
          bool sound = false, const std::string &picture = "", int soundFrames = 0) {
    if (!RequireFfmpeg()) GTEST_SKIP();
    Road road{dir_.path(), dir_.File("source.mov"), dir_.File("source proj.mov")};
    road.frames = frames;
    const std::string seconds = std::to_string(frames / 25.0);
    const std::string soundSeconds = std::to_string((soundFrames > 0 ? soundFrames : frames) / 25.0);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i " +
                         (picture.empty() ? "testsrc2=s=" + size + ":r=25:d=" + seconds : ShellQuote(picture)) +
                         (sound ? " -f lavfi -i sine=f=440:r=44100:d=" + soundSeconds + " -c:a pcm_s16be" : "") +
                         " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(road.source)),
              0);
    const std::string sourceHash = HashFile(road.source);
    road.steps = steps;
    gRoad = &road;
    gAction = [] { gRoad->steps(*gRoad); };
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, RunActionWhenUp, nullptr, &timer);
    static char name[] = "brizel";
    static char *argv[] = {name, nullptr};
    EXPECT_EQ(BZ_Main(1, argv), 0);
    RemoveEventLoopTimer(timer);
    EXPECT_EQ(gAction, nullptr) << "the application never came up";
    EXPECT_EQ(HashFile(road.source), sourceHash) << "the source movie was written";
    gRoad = nullptr;
  }
  TempDir dir_;
};

TEST_F(MainRoad, StartRunsTheProjectAndTheDialogKeepsItsSettings) { Go(TheMainRoad); }

TEST_F(MainRoad, AFullDiskIsToldAndASecondStartWithRoomSucceeds) { Go(AFullDisk); }

TEST_F(MainRoad, EachEndLineTellsItsRunsOwnTimeWhateverTheClockDid) { Go(RunsTellTheirOwnTimes); }

TEST_F(MainRoad, ADiskFullDuringTheSoundCopyIsLoggedAsAFailedRun) {
  Go(AFullDiskDuringTheSoundCopy, kFrames, kWidth, kHeight, true);
}

TEST_F(MainRoad, ARefusalForWantOfRoomCountsTheSoundAndKeepsTheProject) {
  Go(ARefusalForWantOfRoomKeepsTheProject, kFrames, kWidth, kHeight, true);
}

TEST_F(MainRoad, ProgressShowsWhileItRunsAndCancelLeavesNothingBehind) { Go(ACancelledRun, 1500); }

TEST_F(MainRoad, ABurstOfChangesStartsOneAnalysisAfterTheLast) { Go(ABurstOfChanges); }

TEST_F(MainRoad, TheFrameViewTakesAtMostOneFramePerTickAndOnlyWhenShown) { Go(AWatchedRun, 1500); }

TEST_F(MainRoad, CancelDuringTheExportEndsWithoutAnAlert) { Go(ACancelledExport, 1500); }

TEST_F(MainRoad, AFailedExportIsLoggedAsFailedWithItsError) { Go(AFailedExport); }

TEST_F(MainRoad, APalMovieWithSoundIsExportedAsADVStream) { Go(ADVStreamExport, 50, 720, 576, true); }
TEST_F(MainRoad, APalMovieThatLostAPictureIsExportedAsADVStreamInStep) {
  Go(ADVStreamExportOfAMovieThatLostAPicture, 50, 720, 576, true);
}

// Half as much sound again as pictures: the DV stream still has the 50 pictures and no more.
TEST_F(MainRoad, SoundLongerThanThePicturesAddsNoPicturesToTheDVStream) {
  Go(ADVStreamExport, 50, 720, 576, true, "", 75);
}

TEST_F(MainRoad, AfterTheBrightnessAlertTheNextMethodIsMeasured) { Go(ABrightnessAlertAndAfter, 50); }

TEST_F(MainRoad, ASpeckClickedInThePreviewIsKeptInTheResultAndASecondClickRemovesIt) {
  Go(ASpeckKeptAndRemovedAgain, kDust.frames, kDust.width, kDust.height, false, DustyPan());
}

TEST_F(MainRoad, AStartDuringAnAnalysisWaitsForItsStop) { Go(AStartDuringAnAnalysis); }

TEST_F(MainRoad, APreviewCalculationFillsTheThreeViews) { Go(APreviewCalculation); }

TEST_F(MainRoad, APalPreviewOpensWholeOnTheScreenUnderNoOtherWindow) { Go(APalPreviewOnASmallScreen, 12, 720, 576); }

TEST_F(MainRoad, AQuitSignalDuringARunCancelsItAndQuits) {
  const std::string prefs = PL_CFPreferencesFilePath(kCFPreferencesCurrentApplication);
  const std::string log = std::string(std::getenv("XDG_STATE_HOME")) + "/brizel/logs/Brizel Log";
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove(prefs);
    gQuitSignal = signal;
    const size_t logBefore = ReadText(log).size();
    Go(AQuitSignalDuringARun);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path())) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"source.mov"}) << "the run's files are deleted";
    const std::string logText = ReadText(log).substr(logBefore);
    // Once: the shut-down's own quit finds the project at rest.
    const std::string line = "Project canceled because app quit.";
    const size_t first = logText.find(line);
    EXPECT_NE(first, std::string::npos) << logText;
    EXPECT_EQ(logText.find(line, first + 1), std::string::npos) << "told twice: " << logText;
    const std::string prefsText = ReadText(prefs);
    for (const char *key : {"Window Locations", "Version"})
      EXPECT_NE(prefsText.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
  }
}

TEST_F(MainRoad, AQuitQuestionLeftOpenUntilTheRunEndsQuitsByItself) {
  const std::string log = std::string(std::getenv("XDG_STATE_HOME")) + "/brizel/logs/Brizel Log";
  const size_t logBefore = ReadText(log).size();
  Go(AQuitQuestionLeftOpenUntilTheRunEnds);
  // The project finished: the quit that ends the program cancels nothing.
  const std::string logText = ReadText(log).substr(logBefore);
  EXPECT_NE(logText.find(" project finished."), std::string::npos) << logText;
  EXPECT_EQ(logText.find("canceled"), std::string::npos) << logText;
}

TEST_F(MainRoad, SoundThatCannotBeKeptIsToldAtTheStart) { Go(ASoundThatCannotBeKept); }

}  // namespace
