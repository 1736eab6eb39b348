// What the user sees around runs, offscreen and in-process with the whole application up: the end of a
// project (the status window naming the result until the next action, the log's line with the saved name,
// frames and time, the call for attention while Brizel is in the background), readouts that rest once a
// measurement has ended, the noise movie's tick and a Start that says why it waits, one source noise figure
// for one movie whatever the field setting of before, a typed logo transparency that a failing measurement
// keeps, the status window kept clear of the other windows, and a Motion JPEG estimate the run bears out.
#include "app/app_startup.h"
#include "app/app_road.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "dialog/input_tab.h"
#include "dialog/output_tab.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/settings_transfer.h"
#include "app/about_box.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/stage_access.h"
#include "engine/stage_table.h"
#include "methods/logo_params.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/application.h"
#include "platform/ui/help_book.h"
#include "platform/ui/notifications.h"
#include "platform/ui/testing/notification_count.h"
#include "platform/ui/text_views_qt.h"
#include "platform/ui/window_manager_qt.h"
#include "support/cf_check.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QProgressBar>
#include <QTextEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using namespace bz_app_road;

constexpr int kWidth = 160, kHeight = 120, kFrames = 12;

WindowRef Dialog() { return BZ_GetProjDlgWindow(); }
HIViewID Item(SInt32 item) { return HIViewID{kBZ_DialogItemSignature, item}; }

SInt32 Value(SInt32 item) {
  SInt32 value = -1;
  GL_GetDialogItemValueByID(Dialog(), Item(item), &value);
  return value;
}

std::string ItemText(SInt32 item) {
  CFStringRef s = nullptr;
  if (GL_CopyDialogItemTextByID(Dialog(), Item(item), &s) != noErr) return "";
  PL_CFScoped<CFStringRef> held(s);
  return PL_CFStringToUTF8(s);
}

std::string Tooltip(SInt32 item) {
  QWidget *widget = W(item);
  return widget != nullptr ? widget->toolTip().toStdString() : std::string();
}

void Pump(double seconds) { TD_RunUntil([] { return false; }, seconds); }

// A hit on the control after its value was set, as the dialog's event handler passes a user's click on.
void Hit(SInt32 item, SInt32 value) {
  GL_SetDialogItemValueByID(Dialog(), Item(item), value);
  HIViewID id = Item(item);
  EXPECT_EQ(BZ_HandleProjDlgControlHit(Dialog(), &id), noErr) << item;
}

struct Road {
  std::string dir, source, target;
  void (*steps)(Road &) = nullptr;
};
Road *gRoad = nullptr;

void RunRoadWhenUp(EventLoopTimerRef timer, void *) {
  WindowRef dialog = Dialog();
  if (gRoad == nullptr || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  Road *road = gRoad;
  gRoad = nullptr;
  road->steps(*road);
  BZ_SendQuitEvent();
}

// The source taken as the Input tab takes a chosen movie, settings with no method applied.
void ChooseSource(const std::string &path) {
  BZ_ProjPtr project = gBZ.project;
  project->info.srcFileData[0].fileRef = RefFor(path);
  ASSERT_EQ(BZ_HandleInputMovieChoice(Dialog()), noErr);
  ASSERT_NE(project->info.statMovInfo[0].cType, 0u) << "the movie was opened";
  project->info.settings.cleaning.noiseRed.apply = false;
  project->info.settings.cleaning.crossLuma.apply = false;
  gBZ.dlgData->state.neededUpdates = 0xFF;
  ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(Dialog()), noErr);
}

// The result as the Output tab's chooser names it, written as '2vuy'.
void ChooseResult(const Road &road) {
  BZ_ProjInfo &info = gBZ.project->info;
  if (BZ_GetProjectBuffer(gBZ.project) == nullptr) {
    ASSERT_EQ(BZ_CreateBuffers(), noErr);
  }
  info.targetFileData[0] = BZ_TargetFileData{};
  info.targetFileData[0].parentRef = RefFor(road.dir);
  info.targetFileData[0].fileName = Name(std::filesystem::path(road.target).filename().c_str());
  ASSERT_EQ(BZ_SetTargetFileName(Dialog(), 0), noErr);
  ASSERT_EQ(BZ_ActivateSpecialMovieButtons(Dialog()), noErr);  // as the chooser's hit does
  info.settings.output.cType = '2vuy';
  info.settings.output.export_ = false;
  gBZ.dlgData->state.neededUpdates = 0xFF;
  ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(Dialog()), noErr);
  ASSERT_EQ(BZ_ProjDlgActivateOKButton(Dialog()), noErr);
}

// Cross-luma removal applied on its pane, then Start.
void ApplyAndStart() {
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
  ASSERT_TRUE(Active(kBZ_StartButtonItem)) << Tooltip(kBZ_StartButtonItem);
  TD_Click(W(kBZ_StartButtonItem));
}

bool WaitForTheEnd(const std::string &logLine, size_t logBefore) {
  return TD_RunUntil(
      [&] {
        return LogText().find(logLine, logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady;
      },
      120);
}

// An analysis has run to its end: the project rests, previewing without a calculation, and wants no other.
bool MeasuredAndResting() {
  const BZ_ProjectState &state = gBZ.project->state;
  return state.exec == kBZ_ProjStatePreviewing && state.subExec == kBZ_ProjSubStateMain &&
         !gBZ.dlgData->state.needMovieAnalysis && !gBZ.dlgData->state.movieAnalysisDeferred;
}

class SeenEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The preferences, the log and the Trash stay in the suite's own folder, gone at its end.
    userFolders_ = std::make_unique<TempDir>();
    PointUserFoldersInto(userFolders_->path());
  }
  static void TearDownTestSuite() { userFolders_.reset(); }
  static inline std::unique_ptr<TempDir> userFolders_;
  // Brizel runs `steps` with a 160 x 120 '2vuy' source of 12 frames made from the lavfi graph (testsrc2 when
  // empty), then quits. Without field information the movie says nothing of its fields, as many captures do
  // (ffmpeg states "progressive": its field atom is made a free atom).
  void Go(void (*steps)(Road &), const std::string &picture = "", bool withoutFieldInformation = false) {
    if (!RequireFfmpeg()) GTEST_SKIP();
    Road road{dir_.path(), dir_.File("source.mov"), dir_.File("source proj.mov"), steps};
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i " +
                         ShellQuote(picture.empty() ? "testsrc2=s=" + size + ":r=25:d=0.48" : picture) +
                         " -frames:v " + std::to_string(kFrames) +
                         " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(road.source)),
              0);
    if (withoutFieldInformation) {
      std::string bytes = ReadText(road.source);
      const size_t fiel = bytes.find("fiel");
      ASSERT_NE(fiel, std::string::npos) << "ffmpeg wrote no field atom";
      bytes.replace(fiel, 4, "free");
      WriteText(road.source, bytes);
    }
    const std::string sourceHash = HashFile(road.source);
    gRoad = &road;
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, RunRoadWhenUp, nullptr, &timer);
    static char name[] = "brizel";
    static char *argv[] = {name, nullptr};
    EXPECT_EQ(BZ_Main(1, argv), 0);
    RemoveEventLoopTimer(timer);
    EXPECT_EQ(gRoad, nullptr) << "the application never came up";
    EXPECT_EQ(HashFile(road.source), sourceHash) << "the source movie was written";
    gRoad = nullptr;
  }
  TempDir dir_;
};

// A project that finishes while Brizel is in the background: the status window says so and names the
// result until the user does something with the project, the log's line names the saved movie with the
// frames written and the time taken (and the start block names it too, never by the name it is written
// under), and the window manager is asked for the user's attention until Brizel comes forward. In front, no
// attention is asked for.
void TheEndOfARunIsSeen(Road &road) {
  const size_t logBefore = LogText().size();
  ChooseSource(road.source);
  ChooseResult(road);
  BZ_DeactivateApp();
  ApplyAndStart();
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  const std::string finished = "Project finished\nSaved as \"source proj.mov\"";
  EXPECT_TRUE(TD_RunUntil([&] { return StatusText() == finished; }, 3)) << StatusText();
  Pump(2.5);  // the one-second timer's updates leave it
  EXPECT_EQ(StatusText(), finished);

  const std::string log = LogText().substr(logBefore);
  static const std::regex line(" project finished\\. Saved \"source proj\\.mov\": 12 frames written in "
                               "\\d+\\.\\d s\\.");
  EXPECT_TRUE(std::regex_search(log, line)) << log;
  EXPECT_NE(log.find("Name of output file: source proj.mov\r"), std::string::npos) << log;
  EXPECT_EQ(log.find(".unfinished"), std::string::npos) << log;

  EXPECT_EQ(PL_CountNotificationRequests(), 1u) << "attention is asked for while Brizel is behind";
  BZ_ActivateApp();
  EXPECT_EQ(PL_CountNotificationRequests(), 0u) << "coming forward answers the request";

  // Looking at another tab is no action on the project; ticking a box is.
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  Pump(1.2);
  EXPECT_EQ(StatusText(), finished);
  TD_ClickTab(W(kBZ_MainTabItem), 1);
  TD_Click(W(2026));
  EXPECT_TRUE(TD_RunUntil([] { return StatusText() == "Ready"; }, 3)) << StatusText();

  // A run that ends with Brizel in front asks for nothing, and nothing when the user goes elsewhere later.
  const auto runInFront = [&] {
    const size_t again = LogText().size();
    ChooseSource(road.source);
    ChooseResult(road);
    ApplyAndStart();
    return WaitForTheEnd(" project finished.", again);
  };
  ASSERT_TRUE(runInFront());
  EXPECT_EQ(PL_CountNotificationRequests(), 0u);
  Pump(1.5);
  BZ_DeactivateApp();
  EXPECT_EQ(PL_CountNotificationRequests(), 0u) << "a switch well after the end is no call";
  BZ_ActivateApp();
  // The window system tells of a switch a moment late: the user who left just before the end is called back.
  ASSERT_TRUE(runInFront());
  BZ_DeactivateApp();
  EXPECT_EQ(PL_CountNotificationRequests(), 1u) << "a switch told right after the end";
  BZ_ActivateApp();
  EXPECT_EQ(PL_CountNotificationRequests(), 0u);
}

TEST_F(SeenEnd, AFinishedProjectIsNamedInTheStatusAndTheLogAndCallsTheUserBack) { Go(TheEndOfARunIsSeen); }

// The bytes a shown size names ("Estimated size: 1.25 MB", binary units); -1 for "?".
double ShownBytes(const std::string &text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("([0-9]+(\\.[0-9]+)?) (bytes|kB|MB|GB)"))) return -1;
  const double factor = m[3] == "kB" ? 1024.0 : m[3] == "MB" ? 1048576.0 : m[3] == "GB" ? 1073741824.0 : 1;
  return std::stod(m[1]) * factor;
}

// Motion JPEG A chosen for a PAL capture of natural footage: the Output tab's estimate is what the run then
// writes, within a quarter (never DV's fixed 144,000 bytes a frame, which it once showed for any PAL movie).
void AMotionJpegEstimateIsWhatTheRunWrites(Road &road) {
  const std::string clip = road.dir + "/pan.mov";
  ASSERT_EQ(RunCommand(ShellQuote(SourceDir() + "/tests/support/natural_clip.sh") + " " + ShellQuote(clip) +
                       " --frames 12 --noise 3"),
            0);
  ChooseSource(clip);
  ChooseResult(road);
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  ASSERT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('mjpa')));
  ASSERT_EQ(gBZ.project->info.settings.output.cType, OSType('mjpa'));
  const std::string shown = ItemText(2079);
  const double estimate = ShownBytes(shown);
  ASSERT_GT(estimate, 0) << shown;
  EXPECT_GT(std::abs(estimate - 144000.0 * 12), 0.1 * 144000 * 12) << "DV's size: " << shown;
  const size_t logBefore = LogText().size();
  ApplyAndStart();
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  const double written = double(std::filesystem::file_size(road.target));
  EXPECT_NEAR(estimate, written, 0.25 * written) << shown << " for a result of " << written << " bytes";
}

TEST_F(SeenEnd, AMotionJpegEstimateIsWhatTheRunWrites) { Go(AMotionJpegEstimateIsWhatTheRunWrites); }

// A measurement watched on the Output tab: once it has ended nothing runs, and the progress box rests (a
// determinate, empty bar, no count) and the status window says Ready, not Previewing, however short the
// measurement was and however long one waits.
void ReadoutsRestAfterAMeasurement(Road &road) {
  ChooseSource(road.source);
  ChooseResult(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  TD_Click(W(2359));  // cross-luma removal: an analysis follows
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  ASSERT_TRUE(TD_RunUntil([] { return gBZ.project->state.exec != kBZ_ProjStateReady; }, 20)) << "no analysis began";
  ASSERT_TRUE(TD_RunUntil(MeasuredAndResting, 60)) << "the analysis never ended";
  auto *bar = qobject_cast<QProgressBar *>(W(kBZ_ProgressBarItem));
  ASSERT_NE(bar, nullptr);
  for (int tick = 0; tick < 3; ++tick) {
    Pump(1.1);
    SCOPED_TRACE(tick);
    ASSERT_TRUE(MeasuredAndResting()) << "something ran again";
    EXPECT_GT(bar->maximum(), bar->minimum()) << "a busy bar with nothing running";
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_EQ(ItemText(kBZ_ProgressStateTextItem), "") << "the count of a measurement that ended";
    EXPECT_EQ(ItemText(kBZ_ProgressRateTextItem), "") << "a rate of nothing running";
    EXPECT_EQ(StatusText(), "Ready");
  }
}

TEST_F(SeenEnd, ReadoutsRestOnceAMeasurementHasEnded) { Go(ReadoutsRestAfterAMeasurement); }

// A run with a noise movie forgets the noise movie's name with the result's: its tick goes too, instead of
// a Start that waits for a file nobody asks for. A Start that cannot be pressed says why in its tooltip.
void TheNoiseMovieTickGoesWithItsName(Road &road) {
  const auto startSays = [](const char *key) { return Tooltip(kBZ_StartButtonItem) == LocalizedText(key); };
  EXPECT_FALSE(Active(kBZ_StartButtonItem));
  EXPECT_TRUE(startSays("BZ Start needs a source")) << Tooltip(kBZ_StartButtonItem);
  ChooseSource(road.source);
  ASSERT_EQ(BZ_ProjDlgActivateOKButton(Dialog()), noErr);
  EXPECT_TRUE(startSays("BZ Start needs a result")) << Tooltip(kBZ_StartButtonItem);
  ChooseResult(road);
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  TD_Click(W(2073));
  ASSERT_TRUE(gBZ.project->info.settings.output.makeNoiseMovie);
  EXPECT_FALSE(Active(kBZ_StartButtonItem)) << "the noise movie has no name yet";
  EXPECT_TRUE(startSays("BZ Start needs a noise movie")) << Tooltip(kBZ_StartButtonItem);
  BZ_TargetFileData &noise = gBZ.project->info.targetFileData[1];
  noise.parentRef = RefFor(road.dir);
  noise.fileName = Name("source nm.mov");
  ASSERT_EQ(BZ_SetTargetFileName(Dialog(), 1), noErr);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  TD_Click(W(2359));
  EXPECT_TRUE(Active(kBZ_StartButtonItem));
  EXPECT_TRUE(startSays("BZ Start")) << Tooltip(kBZ_StartButtonItem);
  const size_t logBefore = LogText().size();
  TD_Click(W(kBZ_StartButtonItem));
  ASSERT_TRUE(WaitForTheEnd(" project finished.", logBefore)) << LogText().substr(logBefore);
  EXPECT_TRUE(std::filesystem::exists(road.dir + "/source nm.mov")) << "the noise movie was written";

  EXPECT_FALSE(gBZ.project->info.settings.output.makeNoiseMovie) << "the tick went with the name";
  EXPECT_EQ(Value(2073), 0);
  EXPECT_TRUE(startSays("BZ Start needs a source")) << Tooltip(kBZ_StartButtonItem);
  // The next project is ready as soon as its movies are chosen.
  ChooseSource(road.source);
  std::filesystem::remove(road.target);
  ChooseResult(road);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
  EXPECT_TRUE(Active(kBZ_StartButtonItem)) << Tooltip(kBZ_StartButtonItem);
  // No method applied is a reason too.
  TD_Click(W(2359));
  EXPECT_FALSE(Active(kBZ_StartButtonItem));
  EXPECT_TRUE(startSays("BZ Start needs a method")) << Tooltip(kBZ_StartButtonItem);
}

TEST_F(SeenEnd, TheNoiseMovieTickGoesWithItsNameAndAGreyedStartSaysWhy) { Go(TheNoiseMovieTickGoesWithItsName); }

// The source noise of one movie is one figure, whatever the field setting left by the movie before (or by
// a first start, which ticked "Interlaced" with no movie at all).
void OneMovieOneNoiseFigure(Road &road) {
  EXPECT_EQ(Value(2026), 0) << "\"Interlaced\" is ticked before any movie";
  const std::string copy = road.dir + "/copy.mov";
  std::filesystem::copy_file(road.source, copy);
  std::vector<std::string> figures;
  std::vector<std::pair<int, int>> fields;  // the setting each opening left, box and project
  for (const bool interlacedBefore : {true, false}) {
    SCOPED_TRACE(interlacedBefore);
    gBZ.project->info.settings.input.interlaced = interlacedBefore;
    gBZ.project->info.settings.input.topFieldFirst = interlacedBefore ? false : 2;
    gBZ.dlgData->state.neededUpdates = 0xFF;
    ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(Dialog()), noErr);
    // Noise reduction, applied as the defaults apply it: the analysis a new movie starts measures its noise.
    gBZ.project->info.settings.cleaning.noiseRed.apply = true;
    TD_ClickTab(W(kBZ_MainTabItem), 1);
    TD_AnswerNextFileChooser(figures.empty() ? road.source : copy);
    TD_Click(W(2022));
    ASSERT_NE(gBZ.project->info.statMovInfo[0].cType, 0u) << "the movie was opened";
    ASSERT_TRUE(TD_RunUntil([] { return ItemText(2029) != "–" && ItemText(2029) != "" && MeasuredAndResting(); }, 60))
        << "the source's noise was not measured: " << ItemText(2029);
    figures.push_back(ItemText(2029));
    fields.emplace_back(Value(2026), int(gBZ.project->info.settings.input.interlaced));
  }
  // The figure follows the field setting (10.9 and 9.69 for one PAL capture); on a small picture the two
  // can round alike, so the setting the movie was measured with is compared too.
  EXPECT_EQ(fields[0], fields[1]) << "one movie, measured once with fields and once without";
  EXPECT_EQ(figures[0], figures[1]) << "one movie, two noise figures";
}

TEST_F(SeenEnd, OneMovieHasOneSourceNoiseFigureWhateverTheFieldsBefore) {
  Go(OneMovieOneNoiseFigure, "testsrc2=s=160x120:r=25,gblur=sigma=1.5,noise=alls=8:allf=t", true);
}

// Transparent logo removal with "Find the mask" over a busy picture: no uniform background to measure the
// transparency on, so its alert asks for it by hand. A transparency typed then is used, and neither a later
// analysis nor a new try of the measurement (unticking "All white") brings the alert or 0.70 back.
void ATypedTransparencyIsUsed(Road &road) {
  AlertTexts().clear();
  PL_SetAlertRunProc(AnswerAndKeep);
  struct Restore {
    ~Restore() { PL_SetAlertRunProc(nullptr); }
  } restore;
  ChooseSource(road.source);
  ChooseResult(road);
  BZ_RlSett &logo = gBZ.project->info.settings.cleaning.removeLogo;
  logo.mode = kBZ_LogoModeUseMask;
  logo.transparent = true;
  logo.findMask = true;
  logo.allWhite = true;
  logo.logoRect = Rect{10, 100, 30, 140};
  gBZ.dlgData->state.neededUpdates = 0xFF;
  ASSERT_EQ(BZ_ProjDlgUpdateSettingsInDlg(Dialog()), noErr);
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 3);
  for (SInt32 item : {2308, 2316, 2325}) Hit(item, Value(item));
  TD_Click(W(2334));  // apply logo removal: the transparency is measured
  ASSERT_TRUE(gBZ.project->info.settings.cleaning.removeLogo.apply);
  const std::string askedFor = LocalizedText("BZ CouldNotMeasureTrLogoErr");
  const auto alerts = [&] {
    size_t n = 0;
    for (const std::string &text : AlertTexts()) n += text.find(askedFor) != std::string::npos;
    return n;
  };
  ASSERT_TRUE(TD_RunUntil([&] { return alerts() == 1; }, 60)) << (AlertTexts().empty() ? "no alert" : AlertTexts().back());
  ASSERT_TRUE(TD_RunUntil([] { return gBZ.project->state.exec == kBZ_ProjStateReady; }, 30));
  EXPECT_EQ(ItemText(kBZ_RlTransparencyItem), "0.70");

  auto *field = qobject_cast<QLineEdit *>(W(kBZ_RlTransparencyItem));
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(field->isEnabled());
  field->selectAll();
  TD_Type(field, "0.50");
  TD_Accept(field);
  ASSERT_TRUE(TD_RunUntil([] { return gBZ.project->state.exec != kBZ_ProjStateReady; }, 20)) << "no analysis began";
  const auto resting = [] {
    const BZ_ExecuteState exec = gBZ.project->state.exec;
    return exec == kBZ_ProjStateReady || MeasuredAndResting();
  };
  ASSERT_TRUE(TD_RunUntil(resting, 60));
  Pump(4.5);  // any run the change brings, and the one-second timer's alert
  EXPECT_EQ(alerts(), 1u) << AlertTexts().back();
  EXPECT_FLOAT_EQ(logo.transparency, 0.5f);
  EXPECT_EQ(ItemText(kBZ_RlTransparencyItem), "0.50");

  // "All white" asks for the logo to be measured again: it fails again, quietly, and keeps 0.50.
  TD_Click(W(2318));
  ASSERT_FALSE(gBZ.project->info.settings.cleaning.removeLogo.allWhite);
  const auto logoMeasured = [] { return (gBZ.dlgData->autoSettCalculated & kBZ_RlAutoSettStage) != 0; };
  ASSERT_FALSE(logoMeasured()) << "the box did not ask for the logo to be measured again";
  ASSERT_TRUE(TD_RunUntil(logoMeasured, 30)) << "the measurement was not tried again";
  ASSERT_TRUE(TD_RunUntil(resting, 60));
  Pump(2.5);
  EXPECT_EQ(alerts(), 1u) << AlertTexts().back();
  EXPECT_FLOAT_EQ(logo.transparency, 0.5f);
  EXPECT_EQ(ItemText(kBZ_RlTransparencyItem), "0.50");
}

TEST_F(SeenEnd, ATransparencyTypedAfterAFailedMeasurementIsUsed) {
  Go(ATypedTransparencyIsUsed, "testsrc2=s=160x120:r=25,drawbox=x=100:y=10:w=40:h=20:color=white@0.5:t=fill");
}

// The status window floats above the others: it moves out of the way of the log, the about box and the
// help viewer as they open, never covering a title bar or the project window's menu bar, and on a screen
// with room none of them at all; the log goes away with Escape as its close box does.
void TheStatusWindowCoversNoOtherWindow(Road &) {
  QWidget *status = PL_GetWindowWidget(BZ_GetStatusWindow());
  ASSERT_NE(status, nullptr);
  // The offscreen screen has no window manager: its frames are the windows' own rectangles, with room for a
  // title bar of 20 pixels above them.
  const auto frameOf = [](QWidget *w) { return w->geometry().adjusted(0, -20, 0, 0); };
  const auto barsOf = [](QWidget *w) {
    const QRect g = w->geometry();
    QWidget *project = PL_GetWindowWidget(Dialog());
    const int menu = w == project ? project->findChild<QMenuBar *>()->height() : 0;
    return QRect(g.left(), g.top() - 20, g.width(), 20 + menu);
  };
  const auto clear = [&](QWidget *other, const char *what) {
    Pump(0.2);
    EXPECT_FALSE(status->geometry().intersects(barsOf(other)))
        << "the status window at " << status->x() << "," << status->y() << " covers the title or menu bar of the "
        << what << " at " << other->x() << "," << other->y();
    const QRect screen = status->screen()->availableGeometry();
    const bool room = screen.width() * screen.height() > 4 * other->width() * other->height();
    if (room) {
      EXPECT_FALSE(frameOf(status).intersects(frameOf(other))) << "the status window covers the " << what;
    }
  };
  clear(PL_GetWindowWidget(Dialog()), "project window");
  ASSERT_EQ(BZ_ShowHideLog(), noErr);
  PL_CFScoped<CFStringRef> logName(BZ_GetLogName());
  QWidget *log = PL_GetWindowWidget(LOG_GetWindow(logName.get()));
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->isVisible());
  clear(log, "log window");
  ASSERT_EQ(BZ_ShowAboutBox(), noErr);
  Pump(0.2);
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible() && top != status && top != log && top != PL_GetWindowWidget(Dialog()) &&
        PL_GetWidgetWindow(top) != nullptr)
      clear(top, "about box");
  PL_ShowHelpInProgram(true);
  ASSERT_EQ(AHGotoPage(nullptr, nullptr, nullptr), noErr);
  Pump(0.2);
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->objectName() == "helpViewer") clear(top, "help viewer");
  PL_ShowHelpInProgram(false);

  log->activateWindow();
  QTest::keyClick(log, Qt::Key_Escape);
  EXPECT_TRUE(TD_RunUntil([&] { return !log->isVisible(); }, 3)) << "Escape left the log open";
}

TEST_F(SeenEnd, TheStatusWindowCoversNoOtherWindowAndEscapeClosesTheLog) { Go(TheStatusWindowCoversNoOtherWindow); }

// The parts of a window the user works with: its widgets without widgets inside them, as far as they show
// (a scrolled pane hides some), in global coordinates.
std::vector<QRect> ControlsShown(QWidget *window) {
  std::vector<QRect> controls;
  for (QWidget *child : window->findChildren<QWidget *>()) {
    if (!child->isVisible()) continue;
    const QList<QWidget *> inner = child->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (std::any_of(inner.begin(), inner.end(), [](QWidget *w) { return w->isVisible(); })) continue;
    const QRect shown = child->visibleRegion().boundingRect();
    if (!shown.isEmpty()) controls.push_back(QRect(child->mapToGlobal(shown.topLeft()), shown.size()));
  }
  return controls;
}

// On the screen the test runs on (CTest runs it at scale factors 1 and 2, on an 800 x 600 screen and on a
// 1600 x 1000 one, 800 x 500 logical pixels at scale 2): every window, its title bar included, lies on the
// screen, the status window covers no control of another window, with the project window alone and with a
// 16:9 PAL movie's preview open, and the preview's views fill the room of their quarter of the window.
void TheWindowsFitTheScreenAndTheStatusCoversNoControl(Road &road) {
  QWidget *status = PL_GetWindowWidget(BZ_GetStatusWindow());
  ASSERT_NE(status, nullptr);
  // The offscreen screen has no window manager: a title bar of 20 pixels is counted above each window.
  const auto frameOf = [](QWidget *w) { return w->geometry().adjusted(0, -20, 0, 0); };
  const QRect screen = status->screen()->availableGeometry();
  const auto check = [&](const char *when) {
    SCOPED_TRACE(when);
    Pump(0.3);
    for (QWidget *top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || PL_GetWidgetWindow(top) == nullptr) continue;
      const std::string title = top->windowTitle().toStdString();
      EXPECT_TRUE(screen.contains(frameOf(top))) << title << " lies off the screen " << screen.width() << "x"
                                                 << screen.height() << ": " << top->x() << "," << top->y() << " "
                                                 << top->width() << "x" << top->height();
      if (top == status) continue;
      for (const QRect &control : ControlsShown(top))
        EXPECT_FALSE(frameOf(status).intersects(control))
            << "the status window at " << status->x() << "," << status->y() << " covers a control of " << title
            << " at " << control.x() << "," << control.y() << " " << control.width() << "x" << control.height();
    }
  };
  check("the project window alone");

  const std::string wide = road.dir + "/wide.mp4";
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=0.24 -vf setsar=64/45 "
                       "-c:v mpeg4 -q:v 4 -threads 1 " + ShellQuote(wide)),
            0);
  ChooseSource(wide);
  gBZ.previewSize = Point{0, 0};
  // A method to preview: cross-luma removal, ticked on its pane.
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), 4);
  if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
  ASSERT_TRUE(TD_RunUntil([] { return Active(2002); }, 10)) << "Preview is offered";
  TD_Click(W(2002));
  ASSERT_TRUE(TD_RunUntil([] { return BZ_GetPreviewWindow() != nullptr; }, 10)) << "the preview opened";
  WindowRef preview = BZ_GetPreviewWindow();
  check("with the preview open");

  // Each view shows the whole frame in its display shape, as large as its quarter of the window allows.
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  const int w = data.currentBounds.right - data.currentBounds.left, h = data.currentBounds.bottom - data.currentBounds.top;
  const int quarterW = w / 2 - 30, quarterH = (h - 44) / 2 - 30;
  QWidget *before = TD_FindControl(preview, 2011);
  ASSERT_NE(before, nullptr);
  EXPECT_NEAR(before->width(), before->height() * 16.0 / 9, 1.5);
  EXPECT_TRUE(before->width() >= quarterW - 1 || before->height() >= quarterH - 1)
      << "a view of " << before->width() << "x" << before->height() << " in a quarter of " << quarterW << "x"
      << quarterH;
  Rect region{};
  BZ_GetLargePreviewFrame(&data, &region);
  EXPECT_TRUE(region.top <= 0 && region.left <= 0 && region.bottom >= 576 && region.right >= 720)
      << "the whole frame is shown: " << region.top << "," << region.left << "," << region.bottom << ","
      << region.right << " at scale " << BZ_PreviewViewScale(&data) << " in " << w << "x" << h;
  BZ_ClosePreview(preview);
}

TEST_F(SeenEnd, TheWindowsFitTheScreenAndTheStatusCoversNoControl) {
  Go(TheWindowsFitTheScreenAndTheStatusCoversNoControl);
}

}  // namespace
