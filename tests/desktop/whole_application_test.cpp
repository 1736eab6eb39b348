// The whole application under a real display (Xvfb, the xcb platform), in-process, started through the
// same steps as main with a movie on its command line (which the program leaves alone) and driven as a
// user drives it: the source dropped on the Input tab and chosen with Choose..., the result with the Output
// tab's chooser (Qt's own file dialogs, the path typed into them), cross-luma removal
// applied with settings of its own on the Process tab, the preview calculated and pictures of both windows
// saved under build/artifacts, Start, the Output tab's progress followed to the end, the cleaned movie
// checked with ffprobe, the log's lines, Quit, the preferences file, and a second start showing the dialog
// where it was left with the same settings. Bad input given on the command line (a vanished path) is told
// to the user, a text file is passed over, and the program keeps working. A folder dragged through the X
// server onto the result area while a new movie's noise is measured becomes the result folder. The source
// movie comes from a CTest fixture step (BZ_DESKTOP_MOVIE).
#include "app/app_startup.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "dialog/output_tab.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/settings_transfer.h"
#include "engine/runtime/project_settings.h"
#include "platform/core/testing/fault_switches.h"
#include "tasks/pipeline_types.h"
#include "platform/core/cf_preferences.h"
#include "platform/ui/application.h"
#include "platform/ui/nib_controls.h"
#include "platform/ui/notifications.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/files.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/window_manager.h"
#include "platform/ui/window_manager_qt.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"
#include "toolkit/menus.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QProgressBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

constexpr int kWidth = 160, kHeight = 120, kFrames = 50;
constexpr SInt32 kExtent = 17;  // the cross-luma extent the road sets (8 by default)
// Each write of the run waits this long, so that its 50 frames take a few seconds and the one-second
// progress display is seen at work.
constexpr UInt32 kWriteDelayMicroseconds = 40000;

std::string SourceMovie() {
  const char *path = std::getenv("BZ_DESKTOP_MOVIE");
  return path != nullptr ? path : "";
}

std::string LogText() {
  PL_CFScoped<CFStringRef> name(BZ_GetLogName());
  CFStringRef s = nullptr;
  if (TXN_GetDataAsCFStr(LOG_GetTXNObject(name.get()), 0, kTXNEndOffset, &s) != noErr) return "";
  PL_CFScoped<CFStringRef> held(s);
  return PL_CFStringToUTF8(s);
}

QWidget *W(SInt32 item) { return TD_FindControl(BZ_GetProjDlgWindow(), item); }

std::string ItemText(SInt32 item) {
  CFStringRef s = nullptr;
  if (GL_CopyDialogItemTextByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, &s) != noErr)
    return "";
  PL_CFScoped<CFStringRef> held(s);
  return PL_CFStringToUTF8(s);
}

SInt32 ItemValue(SInt32 item) {
  SInt32 v = -1;
  GL_GetDialogItemValueByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, &v);
  return v;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Alerts are answered as a user answers them: a click on the default button of Qt's message box the
// program shows; their texts are kept.
std::vector<std::string> gAlerts;
void AnswerTheRealAlerts(EventLoopTimerRef, void *) {
  if (QApplication::instance() == nullptr) return;
  for (QWidget *w : QApplication::topLevelWidgets()) {
    auto *box = qobject_cast<QMessageBox *>(w);
    if (box == nullptr || !box->isVisible() || box->defaultButton() == nullptr || box->property("answered").toBool())
      continue;
    box->setProperty("answered", true);
    gAlerts.push_back(box->text().toStdString() + " " + box->informativeText().toStdString());
    QTest::mouseClick(box->defaultButton(), Qt::LeftButton);
  }
}

// Runs Brizel with the arguments; `steps` runs inside it once the dialog is up, then Quit is chosen.
std::function<void()> gSteps;
bool gStepsRan = false;
void RunStepsWhenUp(EventLoopTimerRef timer, void *) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (!gSteps || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  auto steps = std::move(gSteps);
  gSteps = nullptr;
  steps();
  gStepsRan = true;
  BZ_SendQuitEvent();  // the Quit command, as the menu item and Ctrl+Q send it
}

int RunBrizel(const std::vector<std::string> &args, std::function<void()> steps) {
  gSteps = std::move(steps);
  gStepsRan = false;
  EventLoopTimerRef timer = nullptr, alerts = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0.05, RunStepsWhenUp, nullptr, &timer);
  // From the start: the start-up itself may tell of a bad argument.
  InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0.05, AnswerTheRealAlerts, nullptr, &alerts);
  static std::vector<std::string> held;
  held = args;
  held.insert(held.begin(), "brizel");
  std::vector<char *> argv;
  for (std::string &a : held) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = BZ_Main(int(held.size()), argv.data());
  RemoveEventLoopTimer(timer);
  RemoveEventLoopTimer(alerts);
  return status;
}

// The next file chooser that opens (the open or the save dialog) is answered as a user does: the path in
// Qt's dialog's file name field, then Return. A save dialog that asks whether to replace a file is a
// failure here: the roads save new files.
std::vector<std::string> gChooserAsked;
void AnswerTheRealChooser(const std::string &path) {
  auto *poll = new QTimer;
  auto ticks = std::make_shared<int>(0);
  auto typed = std::make_shared<bool>(false);
  QObject::connect(poll, &QTimer::timeout, [poll, ticks, typed, path] {
    QFileDialog *chooser = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == "PL_FileChooser" && w->isVisible()) chooser = qobject_cast<QFileDialog *>(w);
    // Answered and closed, or none came within 120 s (a running analysis is stopped first).
    if (chooser == nullptr) {
      if (*typed || ++*ticks > 2400) poll->deleteLater();
      return;
    }
    if (auto *box = QApplication::activeModalWidget(); box != nullptr && box != chooser) {
      gChooserAsked.push_back(box->metaObject()->className());
      box->close();
      chooser->reject();
      return;
    }
    if (*typed) return;
    auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return;
    // The path in the field (the key-by-key typing is the installed program's test's), then Return.
    *typed = true;
    name->setFocus();
    name->selectAll();
    name->setText(QString::fromStdString(path));
    QTest::keyClick(name, Qt::Key_Return);
  });
  poll->start(50);
}

// The result movie through Choose... on the Output tab and Qt's save dialog.
void ChooseResult(const std::string &path) {
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  gChooserAsked.clear();
  AnswerTheRealChooser(path);
  TD_Click(W(2072));
  EXPECT_TRUE(gChooserAsked.empty()) << "the save dialog asked more: " << gChooserAsked.front();
}

// The source through Choose... on the Input tab and Qt's file dialog.
void ChooseSource(const std::string &path) {
  TD_ClickTab(W(kBZ_MainTabItem), 1);
  AnswerTheRealChooser(path);
  TD_Click(W(2022));
}

// The Input tab shows the movie as the source: its name, its information and its poster.
void ExpectSourceShown(const std::string &path) {
  const std::string name = ItemText(2021);
  EXPECT_EQ(name.rfind("Source movie: \"" + std::filesystem::path(path).filename().string() + "\"", 0), 0u) << name;
  const std::string info = ItemText(2024);
  for (const std::string part : {"Movie size: 160 x 120", "Frames: 50", "Compressor: 2vuy"})
    EXPECT_NE(info.find(part), std::string::npos) << part << " in " << info;
  auto *poster = qobject_cast<QLabel *>(W(2025));
  ASSERT_NE(poster, nullptr);
  EXPECT_TRUE(TD_RunUntil([&] { return !poster->pixmap().isNull(); }, 10)) << "the poster is shown";
}

// Start pressed and the run followed until the project is ready again; what the run wrote to the log is kept.
bool StartAndRunToTheEnd(std::string &runLog) {
  const size_t logBefore = LogText().size();
  TD_Click(W(kBZ_StartButtonItem));
  const bool ended = TD_RunUntil(
      [&] {
        return LogText().find(" project finished.", logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady;
      },
      120);
  runLog = LogText().substr(logBefore);
  return ended;
}

// The preview calculation has ended and left the frame before and after cleaning in the pictures (the
// test pattern is nowhere black all over), with no analysis or preview calculation going on.
bool PreviewCalculated() {
  if (gBZ.dlgData == nullptr || gBZ.project == nullptr) return false;
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  auto filled = [&](SInt32 i) {
    const GL_ProviderInfo &info = data.providerInfo[i];
    if (info.ptr == nullptr) return false;
    for (SInt32 x = 0; x < kWidth; ++x)
      if (info.ptr[info.mark + 4 * x + 1] != 0) return true;
    return false;
  };
  // With the preview open the project stays in its previewing state between calculations. The stages write
  // the pictures while the calculation runs: they are read only once it has ended.
  const BZ_ProjectState &state = gBZ.project->state;
  return (state.exec == kBZ_ProjStatePreviewing || state.exec == kBZ_ProjStateReady) &&
         state.subExec != kBZ_ProjSubStateCalcPreview && !data.previewCalcDeferred && filled(0) && filled(1);
}

// A picture of the window's content saved as build/artifacts/<name>: read back from the file, it has the
// window's size and more than one colour.
void ExpectRealPicture(WindowRef window, const std::string &name) {
  SCOPED_TRACE(name);
  QWidget *widget = PL_GetWindowWidget(window);
  ASSERT_NE(widget, nullptr);
  std::filesystem::create_directories(BZ_ARTIFACTS_DIR);
  const QString file = QString::fromStdString(std::string(BZ_ARTIFACTS_DIR) + "/" + name);
  ASSERT_TRUE(widget->grab().save(file));
  const QImage saved(file);
  ASSERT_FALSE(saved.isNull());
  Rect content{};
  GetWindowBounds(window, kWindowContentRgn, &content);
  EXPECT_EQ(saved.width(), content.right - content.left);
  EXPECT_EQ(saved.height(), content.bottom - content.top);
  std::set<QRgb> colours;
  for (int y = 0; y < saved.height() && colours.size() < 2; y += 3)
    for (int x = 0; x < saved.width() && colours.size() < 2; x += 3) colours.insert(saved.pixel(x, y));
  EXPECT_GT(colours.size(), 1u) << "a picture of one colour";
}

// What the Output tab's progress showed while the run went on.
struct Progress {
  int barMiddle = 0;         // ticks at which the bar stood between its ends
  std::vector<int> counts;   // the "n of 50" seen, each once
  std::string endTime;       // an end time shown beside the count
  std::string lastText;
  void Watch(const QProgressBar *bar, const std::string &text) {
    if (bar->value() > bar->minimum() && bar->value() < bar->maximum()) ++barMiddle;
    static const std::regex count("Frames finished (\\d+) of " + std::to_string(kFrames));
    static const std::regex time("\\d{1,2}:\\d\\d");
    std::smatch m;
    if (!std::regex_search(text, m, count)) return;
    lastText = text;
    const int n = std::stoi(m[1]);
    if (counts.empty() || counts.back() != n) counts.push_back(n);
    const std::string after = m.suffix();
    std::smatch t;
    if (std::regex_search(after, t, time)) endTime = t[0];
  }
};

class WholeApplication : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Everything the program writes goes below one temporary folder.
    static TempDir *home = new TempDir();
    gHome = home->path();
    std::filesystem::create_directories(gHome + "/Videos");
    setenv("HOME", gHome.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (gHome + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (gHome + "/state").c_str(), 1);
    setenv("XDG_DATA_HOME", (gHome + "/data").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (gHome + "/Videos").c_str(), 1);
  }
  void SetUp() override {
    if (SourceMovie().empty() || !std::filesystem::exists(SourceMovie()))
      GTEST_FAIL() << "BZ_DESKTOP_MOVIE names no movie: the desktop.movie fixture step makes it";
    if (!RequireFfmpeg()) GTEST_FAIL() << "ffmpeg and ffprobe are needed";
    sourceHash_ = HashFile(SourceMovie());
  }
  void TearDown() override {
    EXPECT_EQ(HashFile(SourceMovie()), sourceHash_) << "the source movie was written";
  }
  static std::string gHome;
  std::string sourceHash_;
  TempDir out_;
};
std::string WholeApplication::gHome;

TEST_F(WholeApplication, TheRoadOfOneProject) {
  const std::string target = out_.File("cleaned.mov");
  // A second name for the source, so that the drop shows as a change of source.
  const std::string copy = out_.File("dropped copy.mov");
  std::filesystem::copy_file(SourceMovie(), copy);
  Rect placed{};
  std::string startedLog;
  Progress progress;
  gAlerts.clear();
  const int status = RunBrizel({SourceMovie()}, [&] {
    // Started with the movie's path: the open-documents handler leaves movies alone, as it does with a
    // movie opened from the desktop while the program runs, and tells of no error.
    TD_RunUntil([] { return false; }, 0.5);
    EXPECT_EQ(gBZ.project->info.statMovInfo[0].cType, 0u) << "a movie of the command line was opened";
    EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();

    // The source once by a drop on the Input tab, once through Choose...: its name, information and poster.
    TD_ClickTab(W(kBZ_MainTabItem), 1);
    ASSERT_TRUE(TD_DropFiles(W(2020), {copy})) << "the drop was refused";
    ExpectSourceShown(copy);
    ChooseSource(SourceMovie());
    ExpectSourceShown(SourceMovie());

    // The result movie through the Output tab's save dialog.
    ChooseResult(target);
    EXPECT_NE(ItemText(2071).find("cleaned.mov"), std::string::npos) << ItemText(2071);

    // Cross-luma removal applied on the Process tab, with an extent of its own.
    TD_ClickTab(W(kBZ_MainTabItem), 2);
    TD_ClickTab(W(kBZ_MethodTabItem), 4);
    if (!gBZ.project->info.settings.cleaning.crossLuma.apply) TD_Click(W(2359));
    ASSERT_TRUE(gBZ.project->info.settings.cleaning.crossLuma.apply);
    auto *extent = qobject_cast<QLineEdit *>(W(2353));
    ASSERT_NE(extent, nullptr);
    extent->selectAll();
    TD_Type(extent, std::to_string(kExtent));
    TD_Accept(extent);
    ASSERT_TRUE(TD_RunUntil([] { return gBZ.project->info.settings.cleaning.crossLuma.extent == kExtent; }, 5));

    // The preview: its calculation, then pictures of the dialog and of the preview window.
    QWidget *previewButton = W(kBZ_PreviewButtonItem);
    ASSERT_NE(previewButton, nullptr);
    ASSERT_TRUE(TD_RunUntil([&] { return previewButton->isEnabled() && previewButton->isVisible(); }, 10))
        << "the Preview button is not there to be clicked";
    TD_Click(previewButton);
    WindowRef preview = BZ_GetPreviewWindow();
    ASSERT_NE(preview, nullptr) << "the Preview button opened no window";
    ASSERT_TRUE(TD_RunUntil([] { return PreviewCalculated(); }, 60))
        << "the preview calculation never ended: exec " << gBZ.project->state.exec.load() << " subExec "
        << gBZ.project->state.subExec.load() << " deferred " << bool(gBZ.dlgData->previewData.previewCalcDeferred)
        << " pictures " << (gBZ.dlgData->previewData.providerInfo[0].ptr != nullptr) << " "
        << (gBZ.dlgData->previewData.providerInfo[1].ptr != nullptr);
    TD_RunUntil([] { return false; }, 0.3);  // the views draw what the calculation left
    ExpectRealPicture(BZ_GetProjDlgWindow(), "project-dialog.png");
    ExpectRealPicture(preview, "preview.png");
    PL_GetWindowWidget(preview)->close();  // its close box
    ASSERT_TRUE(TD_RunUntil([] { return BZ_GetPreviewWindow() == nullptr; }, 10)) << "the preview stayed open";

    // Start, and the Output tab's progress followed to the end; writes are held back so that a loaded
    // machine and an idle one alike show the run while it goes on.
    TD_ClickTab(W(kBZ_MainTabItem), 3);
    const size_t logBefore = LogText().size();
    struct SlowWrites {
      SlowWrites() { PL_SlowWritesBy(kWriteDelayMicroseconds); }
      ~SlowWrites() { PL_SlowWritesBy(0); }
    };
    auto slow = std::make_unique<SlowWrites>();
    TD_Click(W(kBZ_StartButtonItem));
    auto *bar = qobject_cast<QProgressBar *>(W(kBZ_ProgressBarItem));
    ASSERT_NE(bar, nullptr);
    const bool ended = TD_RunUntil(
        [&] {
          progress.Watch(bar, ItemText(kBZ_ProgressStateTextItem));
          return LogText().find(" project finished.", logBefore) != std::string::npos &&
                 gBZ.project->state.exec == kBZ_ProjStateReady;
        },
        120);
    slow.reset();
    ASSERT_TRUE(ended) << LogText().substr(logBefore);
    startedLog = LogText().substr(logBefore);
    // The window moves to a place of the user's, to be found there at the next start.
    MoveWindow(BZ_GetProjDlgWindow(), 140, 90, true);
    TD_RunUntil([] { return false; }, 0.3);
    GetWindowBounds(BZ_GetProjDlgWindow(), kWindowStructureRgn, &placed);
  });
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(gStepsRan) << "the application never came up";
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();

  EXPECT_LT(startedLog.find(" project started."), startedLog.find(" project finished.")) << startedLog;
  // The progress while it ran: the bar moved between its ends, the count rose to "n of 50" with n short of
  // the end, and an end time was told.
  EXPECT_GT(progress.barMiddle, 0) << "the bar never stood between its ends";
  EXPECT_GT(progress.counts.size(), 1u) << "the count did not move";
  EXPECT_TRUE(std::is_sorted(progress.counts.begin(), progress.counts.end()));
  EXPECT_TRUE(!progress.counts.empty() && progress.counts.front() < kFrames) << progress.lastText;
  EXPECT_FALSE(progress.endTime.empty()) << "no end time was shown: " << progress.lastText;
  RecordProperty("progress_text", progress.lastText);

  // The cleaned movie: the source's size, frames, rate and sound, in the chosen codec.
  auto v = ProbeStream(target, "v:0");
  EXPECT_EQ(v["width"], std::to_string(kWidth));
  EXPECT_EQ(v["height"], std::to_string(kHeight));
  EXPECT_EQ(v["nb_frames"], std::to_string(kFrames));
  EXPECT_EQ(v["r_frame_rate"], "25/1");
  // The Output tab's codec as the dialog offers it first, Motion JPEG A: a progressive source has no fields to
  // keep apart, so its frames are written as Photo JPEG.
  EXPECT_EQ(v["codec_name"], "mjpeg");
  EXPECT_EQ(v["codec_tag_string"], "jpeg");
  auto source = ProbeStream(SourceMovie(), "a:0");
  auto a = ProbeStream(target, "a:0");
  EXPECT_EQ(a["sample_rate"], source["sample_rate"]);
  EXPECT_EQ(a["channels"], source["channels"]);

  // The preferences file the shut-down wrote.
  std::string prefs;
  for (auto &entry : std::filesystem::recursive_directory_iterator(gHome + "/config/brizel"))
    if (entry.is_regular_file()) prefs += ReadAll(entry.path());
  for (const char *key : {"App Prefs", "Project Prefs", "Window Locations", "Version"})
    EXPECT_NE(prefs.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
  // The applied method with its settings in "Project Prefs".
  const size_t crossLuma = prefs.find("<key>Cross-Luma</key>");
  ASSERT_NE(crossLuma, std::string::npos) << prefs;
  const std::string crossLumaDict = prefs.substr(crossLuma, prefs.find("</dict>", crossLuma) - crossLuma);
  EXPECT_TRUE(std::regex_search(crossLumaDict, std::regex("<key>Cross-luma Extent in Constant Chroma</key>\\s*<integer>" +
                                                           std::to_string(kExtent) + "</integer>")))
      << crossLumaDict;

  // A second start: the dialog where it was left, with the same settings.
  Rect again{};
  SInt32 applied = 0;
  std::string extentShown;
  ASSERT_EQ(RunBrizel({}, [&] {
              GetWindowBounds(BZ_GetProjDlgWindow(), kWindowStructureRgn, &again);
              TD_ClickTab(W(kBZ_MainTabItem), 2);
              TD_ClickTab(W(kBZ_MethodTabItem), 4);
              applied = ItemValue(2359);
              extentShown = ItemText(2353);
            }),
            0);
  ASSERT_TRUE(gStepsRan);
  EXPECT_EQ(again.left, placed.left);
  EXPECT_EQ(again.top, placed.top);
  EXPECT_EQ(applied, 1) << "cross-luma removal is still applied";
  EXPECT_EQ(extentShown, std::to_string(kExtent)) << "with its own extent";
}

// Uncompressed 4:2:2 chosen on the Output tab right after the result, and Start pressed at once: before the
// analysis that a new movie schedules has built any stage table, the Start builds its own (the start used
// to count on the analysis' table for uncompressed output and failed with -50 without one).
TEST_F(WholeApplication, UncompressedOutputChosenAfterTheResultRunsToTheEnd) {
  const std::string target = out_.File("uncompressed.mov");
  std::string runLog;
  gAlerts.clear();
  const int status = RunBrizel({}, [&] {
    ChooseSource(SourceMovie());
    ASSERT_NE(gBZ.project->info.statMovInfo[0].cType, 0u) << "the movie was opened";
    ChooseResult(target);
    ASSERT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy')));
    ASSERT_EQ(gBZ.project->info.settings.output.cType, CodecType('2vuy'));
    EXPECT_EQ(gBZ.project->dynIO_Info.buffInfo[0].type, kBZ_NoTaskType)
        << "an analysis built a stage table first: the Start without one is not what this road checks";
    EXPECT_TRUE(StartAndRunToTheEnd(runLog)) << runLog;
  });
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(gStepsRan);
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();
  auto v = ProbeStream(target, "v:0");
  EXPECT_EQ(v["codec_tag_string"], "2vuy");
  EXPECT_EQ(v["nb_frames"], std::to_string(kFrames));
  EXPECT_EQ(v["width"] + "x" + v["height"], std::to_string(kWidth) + "x" + std::to_string(kHeight));
}

// A DVD-like program stream that lost 3000 bytes in its middle (a damaged sector), chosen as the source through
// the Input tab's chooser and run into uncompressed 4:2:2: every picture of the cleaned movie is ffmpeg's decode
// of the same picture of the damaged file or of the undamaged one, in their order and none twice, the pictures
// lost are told in the log, and the sound starts beside its pictures as in the recording.
// Start needs a method: the noise reduction a new project applies leaves this clean test card as it is, but
// its float lines keep luma off 2vuy's reserved codes 0 and 255, which the decoder's concealment of the damage
// gives. The decodes compared with are kept off them alike.
TEST_F(WholeApplication, ADamagedProgramStreamIsCleanedWithItsPicturesInStep) {
  const std::string whole = out_.File("whole.mpg"), damaged = out_.File("damaged.mpg"),
                    target = out_.File("from damaged.mov");
  ASSERT_TRUE(MakeWithFfmpeg("-f lavfi -i testsrc2=s=160x120:r=25:d=2 -f lavfi -i sine=f=440:r=48000:d=2 -threads 1 "
                             "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -c:a mp2 -ac 2 -f vob",
                             whole));
  std::vector<uint8_t> bytes = ReadWholeFile(whole);
  const size_t at = bytes.size() / 2, lost = 3000;
  bytes.erase(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + lost));
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  const std::string damagedHash = HashFile(damaged);
  // A new user's settings: the tests before this one leave theirs (cross-luma removal applied) in the suite's home.
  struct NewUserSettings {
    std::string suite = std::getenv("XDG_CONFIG_HOME");
    explicit NewUserSettings(const std::string &own) { setenv("XDG_CONFIG_HOME", own.c_str(), 1); }
    ~NewUserSettings() { setenv("XDG_CONFIG_HOME", suite.c_str(), 1); }
  } settings(out_.File("config"));

  std::string runLog;
  SInt32 framesShown = 0;
  gAlerts.clear();
  const int status = RunBrizel({}, [&] {
    ChooseSource(damaged);
    ASSERT_NE(gBZ.project->info.statMovInfo[0].cType, 0u) << "the movie was opened";
    framesShown = gBZ.project->info.statMovInfo[0].numFrames;
    ChooseResult(target);
    ASSERT_TRUE(TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy')));
    const BZ_CleaninSett &c = gBZ.project->info.settings.cleaning;
    ASSERT_TRUE(c.noiseRed.apply && !c.average.apply && !c.removeLogo.apply && !c.crossLuma.apply && !c.varBr.apply &&
                !c.ou.apply)
        << "a new project applies noise reduction alone";
    EXPECT_TRUE(StartAndRunToTheEnd(runLog)) << runLog;
  });
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(gStepsRan);
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();
  EXPECT_EQ(HashFile(damaged), damagedHash) << "the source movie was written";

  auto pictures = [](const std::string &path, bool offReservedCodes) {
    const std::string luma = DecodeLumaWithFfmpeg(path);
    const size_t size = size_t(kWidth) * kHeight;
    std::vector<std::string> out;
    for (size_t k = 0; k + size <= luma.size(); k += size) out.push_back(luma.substr(k, size));
    if (offReservedCodes)
      for (std::string &picture : out)
        for (char &y : picture) y = char(std::clamp<int>(uint8_t(y), 1, 254));
    return out;
  };
  const std::vector<std::string> recorded = pictures(whole, true), decoded = pictures(damaged, true),
                                 result = pictures(target, false);
  ASSERT_EQ(recorded.size(), 50u);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.size(), size_t(framesShown)) << "the frames the Input tab told of";
  size_t nextRecorded = 0, nextDecoded = 0;
  for (size_t k = 0; k < result.size(); ++k) {
    const auto r = std::find(recorded.begin() + ptrdiff_t(nextRecorded), recorded.end(), result[k]);
    if (r != recorded.end()) {
      nextRecorded = size_t(r - recorded.begin()) + 1;
      continue;
    }
    const auto d = std::find(decoded.begin() + ptrdiff_t(nextDecoded), decoded.end(), result[k]);
    if (d != decoded.end()) {
      nextDecoded = size_t(d - decoded.begin()) + 1;
      continue;
    }
    ADD_FAILURE() << "picture " << k << " of " << result.size() << " repeats a picture or is foreign";
  }
  if (result.size() < recorded.size()) {
    EXPECT_NE(runLog.find("left out"), std::string::npos) << "pictures lost without a word: " << runLog;
  }
  auto start = [](const std::string &path, const char *stream) {
    return std::atof(ProbeStream(path, stream)["start_time"].c_str());
  };
  const double before = start(whole, "a:0") - start(whole, "v:0"), after = start(target, "a:0") - start(target, "v:0");
  EXPECT_LE(std::fabs(after - before), 0.041) << "the sound moved by " << (after - before) << " s";
}

// Notes whether the noise measurement runs when a drop arrives at the window.
class DropWatch : public QObject {
 public:
  DropWatch(QWidget *window, bool *measuring) : window_(window), measuring_(measuring) {
    QApplication::instance()->installEventFilter(this);
  }
  ~DropWatch() override { QApplication::instance()->removeEventFilter(this); }
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Drop && watched == window_)
      *measuring_ = gBZ.project->state.exec == kBZ_ProjStateAnalyzingMovie;
    return false;
  }

 private:
  QWidget *window_;
  bool *measuring_;
};

// Holds the source frames that the analysis asks the main thread to draw (event 2000) while it is closed,
// and hands them on in their order once it opens: the analysis waits at the gate, on a fast machine too.
class FrameDrawGate {
 public:
  FrameDrawGate() {
    const EventTypeSpec drawFrame{kBZ_ProjEventClass, kBZ_DrawFrameEvent};
    InstallEventHandler(GetApplicationEventTarget(), Hold, 1, &drawFrame, this, &handler_);
  }
  ~FrameDrawGate() {
    Open();
    RemoveEventHandler(handler_);
  }
  void Open() {
    open_ = true;
    const std::vector<EventRef> held = std::move(held_);
    held_.clear();
    for (EventRef event : held) {
      SendEventToEventTarget(event, GetApplicationEventTarget());
      ReleaseEvent(event);
    }
  }
  size_t Held() const { return held_.size(); }

 private:
  static OSStatus Hold(EventHandlerCallRef, EventRef event, void *self) {
    auto *gate = static_cast<FrameDrawGate *>(self);
    if (gate->open_) return eventNotHandledErr;  // on to the application's handler
    gate->held_.push_back(RetainEvent(event));
    return noErr;
  }
  EventHandlerRef handler_ = nullptr;
  bool open_ = false;
  std::vector<EventRef> held_;
};

// A folder dragged with the mouse from another window onto the Output tab's result area while the
// automatic noise measurement of a new movie runs: the X server's drag road (Qt's own drag, the pointer
// moved by xdotool), as a file manager's drag arrives. The measurement waits at a gate for its frames until
// the drop has landed, so that it still runs then however fast the machine measures.
TEST_F(WholeApplication, AFolderDraggedOnTheResultAreaWhileTheNoiseIsMeasuredBecomesTheResultFolder) {
  if (RunCommand("command -v xdotool >/dev/null") != 0) GTEST_FAIL() << "xdotool is needed (scripts/deps)";
  const std::string movie = out_.File("tape.mov"), folder = out_.File("results");
  std::filesystem::create_directory(folder);
  // A camera's long-GOP H.264, whose frames the main thread decodes and draws for the analysis.
  ASSERT_EQ(0, RunCommand(ShellQuote(SourceDir() + "/tests/support/natural_clip.sh") + " " + ShellQuote(movie) +
                          " --dx 3 --dy 1 --frames 60 --size 640x360 --noise 12 --codec -c:v libx264 -preset ultrafast"
                          " -g 2000 -bf 0 -pix_fmt yuv420p"));
  bool measuring = false, stillMeasuring = false, startReady = false;
  size_t heldAtTheDrop = 0;
  Qt::DropAction done = Qt::IgnoreAction;
  std::string shown, resultFolder;
  gAlerts.clear();
  const int status = RunBrizel({}, [&] {
    ChooseSource(movie);
    FrameDrawGate gate;
    measuring = TD_RunUntil([&] { return gBZ.project->state.exec == kBZ_ProjStateAnalyzingMovie &&
                                         gBZ.project->state.subExec == kBZ_ProjSubStateCalcAutoSett &&
                                         gate.Held() > 0; }, 20);
    TD_ClickTab(W(kBZ_MainTabItem), 3);
    // The folder's window, as a file manager shows it, beside the dialog.
    QWidget source;
    source.setWindowTitle("Files");
    source.resize(120, 80);
    source.move(10, 10);
    source.show();
    TD_RunUntil([&] { return source.isVisible(); }, 2);
    TD_RunUntil([] { return false; }, 0.3);
    const QPoint from = source.mapToGlobal(source.rect().center());
    QWidget *area = W(2070);
    const QPoint to = area->mapToGlobal(area->rect().center());
    auto pos = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    RunCommand("xdotool mousemove --sync " + pos(from) + " mousedown 1");
    RunCommand("( sleep 0.3; xdotool mousemove " + pos(from + QPoint(30, 30)) + "; sleep 0.15; xdotool mousemove " +
               pos(to - QPoint(3, 3)) + "; sleep 0.15; xdotool mousemove " + pos(to) + "; sleep 0.3; xdotool mouseup 1 ) "
               ">/dev/null 2>&1 &");
    // Whether the measurement still runs when the drop reaches the dialog.
    DropWatch watch(PL_GetWindowWidget(BZ_GetProjDlgWindow()), &stillMeasuring);
    auto *drag = new QDrag(&source);
    auto *mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
    drag->setMimeData(mime);
    done = drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    resultFolder = PathOf(gBZ.project->info.targetFileData[0].parentRef);
    shown = ItemText(2071);
    heldAtTheDrop = gate.Held();
    gate.Open();
    TD_RunUntil([] { return gBZ.project->state.exec != kBZ_ProjStateAnalyzingMovie; }, 120);
    startReady = TD_RunUntil([] { return W(kBZ_StartButtonItem)->isEnabled(); }, 3);
  });
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(gStepsRan);
  ASSERT_TRUE(measuring) << "no noise measurement started, or it drew no frame";
  EXPECT_GT(heldAtTheDrop, 0u) << "the measurement went past its gate";
  EXPECT_TRUE(stillMeasuring) << "the measurement ended before the drop";
  EXPECT_EQ(done, Qt::CopyAction) << "the drop was not taken as a copy";
  EXPECT_EQ(resultFolder, PathOf(RefFor(folder)));
  EXPECT_NE(shown.find("\"results\""), std::string::npos) << shown;
  EXPECT_TRUE(startReady);
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.front();
}

TEST_F(WholeApplication, BadInputOnTheCommandLineIsToldAndTheProgramKeepsWorking) {
  const std::string text = out_.File("notes.txt");
  std::ofstream(text) << "This is no movie, only a few words of text.\n";
  const std::string vanished = out_.File("gone.mov");
  struct Case {
    std::string path;
    bool told;  // the open-documents handler passes over files that are not ours without an error
  };
  for (const Case &c : {Case{text, false}, Case{vanished, true}}) {
    const std::string &bad = c.path;
    SCOPED_TRACE(bad);
    SInt32 frames = 0;
    // The file arguments are opened as the event loop starts, before the steps run: the alert comes then,
    // and the program's trace names the error it showed.
    gAlerts.clear();
    const std::string trace = out_.File("trace.txt");
    std::fflush(stdout);
    const int saved = dup(1);
    const int file = open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, 1);
    close(file);
    const int status = RunBrizel({bad}, [&] {
      // A good movie opens afterwards.
      ChooseSource(SourceMovie());
      frames = gBZ.project->info.statMovInfo[0].numFrames;
    });
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(gStepsRan);
    const std::string output = ReadAll(trace);
    EXPECT_EQ(output.find("opening the documents of the command line, error #") != std::string::npos, c.told)
        << output;
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(gAlerts.size(), c.told ? 1u : 0u);
  }
}

// ---- The installed program as a user meets it ----
// The program installed by the fixture step is started as scripts/run starts it, under Xvfb with a window
// manager, and driven from outside with xdotool: clicks on the real widgets (their places measured on the
// same dialog made here from the same nib), the paths typed into Qt's file dialogs, Return. The program's
// own alerts and choosers answer; nothing of it is replaced.

std::string Shell(const std::string &command) {
  std::string out;
  RunCommand(command + " 2>/dev/null", &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

bool WaitFor(const std::function<bool()> &done, double seconds) {
  for (int i = 0; i < int(seconds * 10); ++i) {
    if (done()) return true;
    usleep(100000);
  }
  return done();
}

// Where a user clicks the program's widgets: each item's middle (and each tab's) in the window's own
// coordinates, measured on the dialog made here from the nib the program shows.
struct Places {
  QSize window;
  std::string title;
  std::map<SInt32, QPoint> items;
  std::map<std::pair<SInt32, int>, QPoint> tabs;
};

// Each item is measured with the tabs that show it chosen first (tab bar item, tab), as a user chooses them.
struct ItemOnTabs {
  SInt32 item;
  std::vector<std::pair<SInt32, int>> tabs;
};
Places MeasurePlaces(const std::vector<ItemOnTabs> &items, const std::vector<std::pair<SInt32, int>> &tabs) {
  Places places;
  static int argc = 1;
  static char name[] = "brizel-measure";
  static char *argv[] = {name, nullptr};
  PL_CreateApplication(&argc, argv);
  EXPECT_EQ(GL_SetMenuBarFromNibByName(CFSTR("BZ main"), CFSTR("MenuBar")), noErr);
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  EXPECT_EQ(CreateNibReference(CFSTR("BZ main"), &nib), noErr);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("New Project Dialog"), &window), noErr);
  if (window == nullptr) return places;
  QWidget *top = PL_GetWindowWidget(window);
  top->setAttribute(Qt::WA_DontShowOnScreen);
  top->show();
  QApplication::processEvents();
  places.window = top->size();
  places.title = top->windowTitle().toStdString();
  for (const ItemOnTabs &on : items) {
    for (const auto &[bar, tab] : on.tabs) TD_ClickTab(TD_FindControl(window, bar), tab);
    QApplication::processEvents();
    QWidget *w = TD_FindControl(window, on.item);
    if (w == nullptr) continue;
    // Panes the program shows with their tab are shown here too, so that their layouts place the item.
    for (QWidget *pane = w; pane != nullptr && pane != top; pane = pane->parentWidget())
      if (pane->isHidden()) pane->show();
    QApplication::processEvents();
    // A check box is clicked on its box, a button in its middle.
    const QPoint inside = qobject_cast<QCheckBox *>(w) != nullptr ? QPoint(8, w->height() / 2) : w->rect().center();
    places.items[on.item] = w->mapTo(top, inside);
  }
  for (const auto &[item, tab] : tabs) {
    auto *bar = qobject_cast<QTabBar *>(TD_FindControl(window, item));
    if (bar != nullptr) places.tabs[{item, tab}] = bar->mapTo(top, bar->tabRect(tab - 1).center());
  }
  DisposeWindow(window);
  DisposeNibReference(nib);
  return places;
}

class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = std::getenv("BZ_INSTALLED_BRIZEL") != nullptr ? std::getenv("BZ_INSTALLED_BRIZEL") : "";
    if (program_.empty()) GTEST_SKIP() << "BZ_INSTALLED_BRIZEL names no installed program";
    if (!RequireFfmpeg()) GTEST_FAIL() << "ffmpeg and ffprobe are needed";
    if (Shell("command -v xdotool").empty() || Shell("command -v openbox").empty())
      GTEST_FAIL() << "xdotool and openbox are needed (scripts/deps installs them)";
    // A window manager, as a desktop has one: it frames the windows and gives them focus.
    wm_ = fork();
    if (wm_ == 0) {
      execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitFor([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 20))
        << "openbox did not come up";
    // An empty home, as a new user has; the program is told of nothing else.
    for (const char *sub : {"home/Videos", "config", "state"}) std::filesystem::create_directories(dir_.File(sub));
    setenv("HOME", dir_.File("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", dir_.File("home/Videos").c_str(), 1);
    // A desktop session's runtime folder (private to its user), with no sound server in it.
    std::filesystem::create_directories(dir_.File("runtime"));
    std::filesystem::permissions(dir_.File("runtime"), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", dir_.File("runtime").c_str(), 1);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
  }
  // traced: the program writes its trace (BZ_TRACE=1) into stdout.txt, line by line.
  void Start(bool traced = false) {
    pid_ = fork();
    if (pid_ == 0) {
      if (traced) setenv("BZ_TRACE", "1", 1);
      const std::string out = dir_.File("stdout.txt");
      freopen(out.c_str(), "w", stdout);
      freopen(out.c_str(), "a", stderr);
      execl(program_.c_str(), program_.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  // The visible window of the program that is as wide as the measured dialog; "" when there is none.
  std::string WindowAsWide(int width) {
    std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " ."));
    for (std::string id; std::getline(ids, id);)
      if (Shell("xdotool getwindowgeometry --shell " + id).find("WIDTH=" + std::to_string(width) + "\n") != std::string::npos)
        return id;
    return "";
  }
  // A point of the window's content on the screen: where the content lies now, from xwininfo.
  QPoint OnScreen(const std::string &window, QPoint at) {
    const std::string info = Shell("xwininfo -id " + window);
    std::smatch x, y;
    EXPECT_TRUE(std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) &&
                std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?\\d+)")))
        << info;
    return x.empty() || y.empty() ? at : at + QPoint(std::stoi(x[1]), std::stoi(y[1]));
  }
  void Click(const std::string &window, QPoint at) {
    const QPoint p = OnScreen(window, at);
    Shell("xdotool mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
    usleep(400000);
  }
  // Whether the check box clicked at `at` shows its tick: dark pixels inside its white box, read from the
  // screen with the pointer moved off the window (the X server draws it into the screen's pixels).
  bool Ticked(const std::string &window, QPoint at) {
    Shell("xdotool mousemove --sync 1590 1190");
    const QPoint p = OnScreen(window, at) - QPoint(4, 4);
    std::string gray;
    RunCommand(std::string("ffmpeg -v error -f x11grab -video_size 8x8 -grab_x ") +
                   std::to_string(p.x()) + " -grab_y " + std::to_string(p.y()) + " -i " +
                   (std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : ":0") +
                   " -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null",
               &gray);
    return std::count_if(gray.begin(), gray.end(), [](char c) { return static_cast<unsigned char>(c) < 96; }) >= 4;
  }
  std::set<std::string> VisibleWindows() {
    std::set<std::string> ids;
    std::istringstream list(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " ."));
    for (std::string id; std::getline(list, id);) ids.insert(id);
    return ids;
  }
  // Clicks the button that opens a chooser, types the path into the chooser window that appears and presses
  // Return until it has gone.
  void ChooseThrough(const std::string &window, QPoint button, const std::string &path) {
    const std::set<std::string> before = VisibleWindows();
    Click(window, button);
    std::string chooser;
    const bool came = WaitFor([&] {
      for (const std::string &id : VisibleWindows())
        if (!before.count(id)) chooser = id;
      return !chooser.empty();
    }, 120);
    Screenshot("as-a-new-user-chooser.png");
    ASSERT_TRUE(came) << "no chooser came";
    CheckTitleBarsOnScreen("with a chooser open");
    // Keys go to the active window: on a loaded machine the chooser may be shown well before the window
    // manager has made it active, and keys typed meanwhile reach the project window instead.
    Shell("xdotool windowactivate --sync " + chooser);
    const bool active = WaitFor([&] {
      if (Shell("xdotool getactivewindow") == chooser) return true;
      Shell("xdotool windowactivate " + chooser);
      return false;
    }, 30);
    ASSERT_TRUE(active) << "the chooser did not become the active window: " << Shell("xdotool getactivewindow");
    usleep(500000);
    // Keys through the X server, as a keyboard sends them, to the chooser's file name field.
    Shell("xdotool key ctrl+a");
    Shell("xdotool type --delay 15 " + ShellQuote(path));
    // A Return may only close a completion list; the next one is pressed once the chooser has had time to
    // go, so that none reaches the project window after it.
    for (int i = 0; i < 4 && VisibleWindows().count(chooser); ++i) {
      Shell("xdotool key Return");
      WaitFor([&] { return !VisibleWindows().count(chooser); }, 10);
    }
    EXPECT_FALSE(VisibleWindows().count(chooser)) << "the chooser stayed open after Return";
  }
  // A picture of the whole screen under build/artifacts, for people to look at.
  void Screenshot(const std::string &name) {
    std::filesystem::create_directories(BZ_ARTIFACTS_DIR);
    const char *display = std::getenv("DISPLAY");
    if (display != nullptr)
      Shell(std::string("ffmpeg -v error -y -f x11grab -i ") + display + " -frames:v 1 " +
            ShellQuote(std::string(BZ_ARTIFACTS_DIR) + "/" + name));
  }
  void CheckTitleBarsOnScreen(const std::string &when) {
    std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) + " ."));
    for (std::string id; std::getline(ids, id);) {
      const std::string info = Shell("xwininfo -id " + id);
      std::smatch x, y;
      if (!std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) ||
          !std::regex_search(info, y, std::regex("Absolute upper-left Y: +(-?\\d+)")))
        continue;
      int left = 0, top = 0;
      std::smatch e;
      const std::string extents = Shell("xprop -id " + id + " _NET_FRAME_EXTENTS");
      if (std::regex_search(extents, e, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
        left = std::stoi(e[1]);
        top = std::stoi(e[3]);
      }
      const std::string name = Shell("xdotool getwindowname " + id);
      EXPECT_GE(std::stoi(y[1]) - top, 0) << "the title bar of \"" << name << "\" starts above the screen " << when;
      EXPECT_GE(std::stoi(x[1]) - left, 0) << "the frame of \"" << name << "\" starts left of the screen " << when;
    }
  }
  std::string LogFile() { return dir_.File("state") + "/brizel/logs/Brizel Log"; }

  std::string program_;
  TempDir dir_;
  pid_t wm_ = 0, pid_ = 0;
};

// SIGTERM while a project runs, as a desktop session ends its programs: the installed program quits within
// 5 s without asking anything, deletes the run's unfinished file and writes its preferences.
TEST_F(InstalledProgram, SigtermDuringARunQuitsAtOnceAndLeavesNoUnfinishedFile) {
  // A camera's Motion JPEG of natural footage, 32 s long (a short pan played 20 times) so that the run is
  // still going when the signal comes.
  const std::string pan = dir_.File("pan.mov"), source = dir_.File("home/Videos/tape.mov");
  ASSERT_EQ(0, RunCommand(ShellQuote(SourceDir() + "/tests/support/natural_clip.sh") + " " + ShellQuote(pan) +
                          " --dx 2 --dy 1 --frames 40 --size 320x240 --noise 12 --codec -c:v mjpeg -q:v 3"
                          " -pix_fmt yuvj422p"));
  ASSERT_EQ(0, RunCommand("ffmpeg -nostdin -v error -y -stream_loop 19 -i " + ShellQuote(pan) + " -c copy " +
                          ShellQuote(source)));
  const std::string sourceHash = HashFile(source);
  const std::string videos = dir_.File("home/Videos");
  const std::string target = videos + "/tape cleaned.mov";
  const Places at = MeasurePlaces({{2022, {{kBZ_MainTabItem, 1}}}, {2072, {{kBZ_MainTabItem, 3}}}, {kBZ_StartButtonItem, {}}},
                                  {{kBZ_MainTabItem, 1}, {kBZ_MainTabItem, 3}});
  ASSERT_EQ(at.items.size(), 3u);
  ASSERT_EQ(at.tabs.size(), 2u);

  Start();
  std::string main;
  ASSERT_TRUE(WaitFor([&] { return !(main = WindowAsWide(at.window.width())).empty(); }, 60))
      << "no window of the program is as wide as the dialog: " << ReadAll(dir_.File("stdout.txt"));
  usleep(1500000);
  Click(main, at.tabs.at({kBZ_MainTabItem, 1}));
  ChooseThrough(main, at.items.at(2022), source);
  ASSERT_FALSE(HasFatalFailure());
  Click(main, at.tabs.at({kBZ_MainTabItem, 3}));
  ChooseThrough(main, at.items.at(2072), target);
  ASSERT_FALSE(HasFatalFailure());
  // Start with whatever a new movie has applied (noise reduction), its noise perhaps still being measured.
  Click(main, at.items.at(kBZ_StartButtonItem));
  const auto unfinishedFiles = [&] {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(videos))
      if (entry.path().filename().string().find(".unfinished") != std::string::npos)
        names.push_back(entry.path().filename());
    return names;
  };
  ASSERT_TRUE(WaitFor([&] { return ReadAll(LogFile()).find(" project started.") != std::string::npos; }, 90))
      << "the run did not start:\n" << ReadAll(LogFile());
  ASSERT_FALSE(unfinishedFiles().empty()) << "the running project has no unfinished file";
  ASSERT_EQ(ReadAll(LogFile()).find(" project finished."), std::string::npos) << "the run ended before the signal";

  kill(pid_, SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  int status = -1;
  const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 30);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  ASSERT_TRUE(ended) << "SIGTERM did not end the program within 30 s";
  pid_ = 0;
  EXPECT_LT(took, 5.0) << "the program took " << took << " s to quit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(unfinishedFiles().empty()) << unfinishedFiles().front();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_NE(ReadAll(LogFile()).find("Project canceled because app quit."), std::string::npos) << ReadAll(LogFile());
  std::string prefs;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_.File("config")))
    if (entry.is_regular_file()) prefs += ReadAll(entry.path());
  for (const char *key : {"Version", "Window Locations", "Project Prefs"})
    EXPECT_NE(prefs.find(std::string("<key>") + key + "</key>"), std::string::npos) << key;
  EXPECT_EQ(HashFile(source), sourceHash) << "the source movie was written";
}

TEST_F(InstalledProgram, ANewUserChoosesTheMoviesRunsNoiseReductionAndGetsTheCleanedMovie) {
  // A noisy movie with sound, as digitised tape is: noise reduction has noise to measure.
  const std::string source = dir_.File("home/Videos/holiday.mov");
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                       "sine=frequency=440:sample_rate=48000 -t 2 -vf noise=alls=24:allf=t -c:v rawvideo "
                       "-pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16be -threads 1 " + ShellQuote(source)),
            0);
  const std::string sourceHash = HashFile(source);
  const std::string target = dir_.File("home/Videos/holiday cleaned.mov");
  // Settings stored by an earlier start that write '2vuy': the pop-up shows them and the run writes them.
  {
    BZ_ProjSett stored{};
    BZ_MakeDefaultProjSett(nullptr, &stored);
    stored.output.cType = '2vuy';
    stored.output.export_ = false;
    BZ_SaveProjSett(&stored);
    CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
    PL_CFPreferencesForgetAll();
  }
  const Places at = MeasurePlaces({{2022, {{kBZ_MainTabItem, 1}}},
                                   {2072, {{kBZ_MainTabItem, 3}}},
                                   {2174, {{kBZ_MainTabItem, 2}, {kBZ_MethodTabItem, 2}}},
                                   {kBZ_StartButtonItem, {}}},
                                  {{kBZ_MainTabItem, 1}, {kBZ_MainTabItem, 2}, {kBZ_MainTabItem, 3}, {kBZ_MethodTabItem, 2}});
  ASSERT_EQ(at.items.size(), 4u);
  ASSERT_EQ(at.tabs.size(), 4u);

  Start();
  std::string main;
  ASSERT_TRUE(WaitFor([&] { return !(main = WindowAsWide(at.window.width())).empty(); }, 60))
      << "no window of the program is as wide as the dialog (" << at.window.width() << "): "
      << ReadAll(dir_.File("stdout.txt"));
  usleep(1500000);  // the status window and the first drawing
  CheckTitleBarsOnScreen("at the start");

  Click(main, at.tabs.at({kBZ_MainTabItem, 1}));
  ChooseThrough(main, at.items.at(2022), source);
  ASSERT_FALSE(HasFatalFailure());
  Click(main, at.tabs.at({kBZ_MainTabItem, 3}));
  ChooseThrough(main, at.items.at(2072), target);
  ASSERT_FALSE(HasFatalFailure());
  Click(main, at.tabs.at({kBZ_MainTabItem, 2}));
  Click(main, at.tabs.at({kBZ_MethodTabItem, 2}));
  // Noise reduction is applied to a new movie from the start: its box shows a tick, and a click would take
  // it away. The box is clicked only when it shows none.
  usleep(8000000);
  bool ticked = Ticked(main, at.items.at(2174));
  if (!ticked) {
    Click(main, at.items.at(2174));
    ticked = WaitFor([&] { return Ticked(main, at.items.at(2174)); }, 5);
  }
  Screenshot("as-a-new-user-applied.png");
  ASSERT_TRUE(ticked) << "noise reduction's box shows no tick";
  usleep(1000000);
  Click(main, at.items.at(kBZ_StartButtonItem));
  const bool finished = WaitFor([&] { return ReadAll(LogFile()).find(" project finished.") != std::string::npos; }, 180);
  const std::string log = ReadAll(LogFile());
  ASSERT_TRUE(finished) << "the run did not end:\n" << log;
  usleep(1000000);
  kill(pid_, SIGTERM);
  int status = -1;
  waitpid(pid_, &status, 0);
  pid_ = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(log.find("Noise"), std::string::npos) << "noise reduction was not applied:\n" << log;
  // The log tells the end: the result by the name the user gave it, the frames written and the time taken.
  EXPECT_TRUE(std::regex_search(log, std::regex(" project finished\\. Saved \"holiday cleaned\\.mov\": 50 frames "
                                                "written in [0-9.]+ s\\.")))
      << log;
  EXPECT_EQ(log.find(".unfinished"), std::string::npos) << log;
  // Without a sound device the finished run's sound says so in one line at most, and nothing else reaches
  // the terminal the program was started from.
  const std::string terminal = ReadAll(dir_.File("stdout.txt"));
  EXPECT_LE(std::count(terminal.begin(), terminal.end(), '\n'), 1) << terminal;

  auto v = ProbeStream(target, "v:0");
  EXPECT_EQ(v["width"], std::to_string(kWidth));
  EXPECT_EQ(v["height"], std::to_string(kHeight));
  EXPECT_EQ(v["nb_frames"], std::to_string(kFrames));
  EXPECT_EQ(v["codec_tag_string"], "2vuy") << "the stored codec, which the pop-up shows";
  auto a = ProbeStream(target, "a:0"), sourceSound = ProbeStream(source, "a:0");
  EXPECT_EQ(a["sample_rate"], sourceSound["sample_rate"]);
  EXPECT_EQ(a["channels"], sourceSound["channels"]);
  EXPECT_EQ(HashFile(source), sourceHash) << "the source movie was written";
}

// The user starts a longer run and goes to another program (a message window here): when the run ends,
// Brizel asks the window manager for attention (the project window demands it) until it is brought forward.
TEST_F(InstalledProgram, ARunThatEndsWhileTheUserIsElsewhereAsksForAttention) {
  const std::string source = dir_.File("home/Videos/long.mov");
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 16 -vf "
                       "noise=alls=24:allf=t -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(source)),
            0);
  const std::string target = dir_.File("home/Videos/long cleaned.mov");
  {
    BZ_ProjSett stored{};
    BZ_MakeDefaultProjSett(nullptr, &stored);
    stored.output.cType = '2vuy';
    stored.output.export_ = false;
    BZ_SaveProjSett(&stored);
    CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
    PL_CFPreferencesForgetAll();
  }
  const Places at =
      MeasurePlaces({{2022, {{kBZ_MainTabItem, 1}}}, {2072, {{kBZ_MainTabItem, 3}}}, {kBZ_StartButtonItem, {}}},
                    {{kBZ_MainTabItem, 1}, {kBZ_MainTabItem, 3}});
  ASSERT_EQ(at.items.size(), 3u);
  // Traced, so that the test sees the new movie's measurement end instead of waiting long enough for it.
  Start(true);
  std::string main;
  ASSERT_TRUE(WaitFor([&] { return !(main = WindowAsWide(at.window.width())).empty(); }, 60));
  usleep(1500000);
  Click(main, at.tabs.at({kBZ_MainTabItem, 1}));
  ChooseThrough(main, at.items.at(2022), source);
  ASSERT_FALSE(HasFatalFailure());
  Click(main, at.tabs.at({kBZ_MainTabItem, 3}));
  ChooseThrough(main, at.items.at(2072), target);
  ASSERT_FALSE(HasFatalFailure());
  // The new movie's measurement: it was started, and its last run has ended with no other started since,
  // still so a second later (a measurement in several steps starts the next from the main task).
  const auto measured = [&] {
    const std::string trace = ReadAll(dir_.File("stdout.txt"));
    const size_t started = trace.rfind("start movie analysis");
    const size_t ended = trace.rfind("KBZ: all subtasks closed");
    return started != std::string::npos && ended != std::string::npos && ended > started;
  };
  ASSERT_TRUE(WaitFor([&] { return measured() && (usleep(1000000), measured()); }, 60))
      << ReadAll(dir_.File("stdout.txt"));
  const auto demandsAttention = [&] {
    return Shell("xprop -id " + main + " _NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
  };
  EXPECT_FALSE(demandsAttention());
  Click(main, at.items.at(kBZ_StartButtonItem));
  ASSERT_TRUE(WaitFor([&] { return ReadAll(LogFile()).find(" project started.") != std::string::npos; }, 30));
  // Another program comes to the front while the run goes on. The program is held meanwhile (SIGSTOP), so
  // that its run cannot end before the user is elsewhere however fast the machine cleans; it is let go on
  // every road out of this test, since a held program would not end at TearDown's SIGTERM.
  ASSERT_EQ(0, kill(pid_, SIGSTOP));
  struct LetGo {
    pid_t pid;
    ~LetGo() { kill(pid, SIGCONT); }
  } letGo{pid_};
  const pid_t other = fork();
  if (other == 0) {
    execlp("xmessage", "xmessage", "-name", "elsewhere", "Another program", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string otherWindow;
  const bool shown = WaitFor([&] {
    otherWindow = Shell("xdotool search --onlyvisible --classname elsewhere");
    otherWindow = otherWindow.substr(0, otherWindow.find('\n'));
    return !otherWindow.empty();
  }, 20);
  if (shown) Shell("xdotool windowactivate --sync " + otherWindow);
  const bool elsewhere = shown && WaitFor([&] { return Shell("xdotool getactivewindow") == otherWindow; }, 20);
  const bool stillRunning = ReadAll(LogFile()).find(" project finished.") == std::string::npos;
  kill(pid_, SIGCONT);
  const bool finished =
      WaitFor([&] { return ReadAll(LogFile()).find(" project finished.") != std::string::npos; }, 180);
  const bool asked = finished && WaitFor(demandsAttention, 20);
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);
  ASSERT_TRUE(shown) << "xmessage showed no window";
  ASSERT_TRUE(elsewhere) << "the other program did not come to the front: " << Shell("xdotool getactivewindow");
  ASSERT_TRUE(stillRunning) << "the run was over before another program came to the front:\n" << ReadAll(LogFile());
  ASSERT_TRUE(finished) << ReadAll(LogFile());
  EXPECT_TRUE(asked) << "the project window does not demand attention: "
                     << Shell("xprop -id " + main + " _NET_WM_STATE");
  // Brought forward, it asks no more.
  Shell("xdotool windowactivate --sync " + main);
  EXPECT_TRUE(WaitFor([&] { return !demandsAttention(); }, 10)) << Shell("xprop -id " + main + " _NET_WM_STATE");
}

// A request for attention made while the window system tells that the user has gone to another program (a
// run that ended a moment before the switch was told) marks the window, as one made once the user is
// elsewhere does; one made with the window in front marks nothing. A window manager keeps the mark, as on a
// desktop.
TEST_F(WholeApplication, AttentionAskedAsTheUserLeavesMarksTheWindow) {
  for (const char *tool : {"xdotool", "openbox", "xmessage", "xprop"}) {
    if (Shell(std::string("command -v ") + tool).empty()) GTEST_FAIL() << tool << " is needed (scripts/deps installs it)";
  }
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  ASSERT_EQ(PL_CreateApplication(&argc, argv), noErr);
  struct Ended {
    pid_t wm = 0, other = 0;
    ~Ended() {
      for (pid_t pid : {other, wm})
        if (pid > 0) {
          kill(pid, SIGTERM);
          waitpid(pid, nullptr, 0);
        }
    }
  } ended;
  ended.wm = fork();
  if (ended.wm == 0) {
    execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitFor([] { return Shell("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; }, 20))
      << "openbox did not come up";
  QWidget window;
  window.setWindowTitle(QStringLiteral("Attention"));
  window.resize(320, 200);
  window.show();
  const std::string ours = std::to_string(window.winId());
  ended.other = fork();
  if (ended.other == 0) {
    execlp("xmessage", "xmessage", "-name", "elsewhere", "Another program", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string other;
  ASSERT_TRUE(TD_RunUntil([&] {
    other = Shell("xdotool search --onlyvisible --classname elsewhere");
    other = other.substr(0, other.find('\n'));
    return !other.empty();
  }, 20)) << "xmessage showed no window";
  const auto marked = [&] {
    return Shell("xprop -id " + ours + " _NET_WM_STATE").find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
  };
  const auto behind = [] {
    return QGuiApplication::applicationState() != Qt::ApplicationActive && QApplication::activeWindow() == nullptr;
  };

  enum When { kInFront, kAsTheSwitchIsTold, kOnceBehind };
  When when = kInFront;
  NMRec request{nullptr, nmType, 0, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, 0};
  // Asked from the handler of the switch, as the program asks when its run ended just before. Neither the
  // handler nor the request outlives the test, whichever way it ends.
  struct Forgotten {
    QMetaObject::Connection told;
    NMRec *request;
    ~Forgotten() {
      QObject::disconnect(told);
      NMRemove(request);
    }
  } forgotten{QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp,
                               [&](Qt::ApplicationState state) {
                                 if (state != Qt::ApplicationActive && when == kAsTheSwitchIsTold) NMInstall(&request);
                               }),
              &request};
  const struct {
    When when;
    bool marked;
    const char *what;
  } cases[] = {
      {kInFront, false, "asked in front"},
      {kAsTheSwitchIsTold, true, "asked as the switch away is told"},
      {kOnceBehind, true, "asked once the user is elsewhere"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Shell("xdotool windowactivate --sync " + ours);
    ASSERT_TRUE(TD_RunUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 10));
    ASSERT_TRUE(TD_RunUntil([&] { return !marked(); }, 10)) << "still marked from before";
    when = c.when;
    if (c.when == kInFront) {
      EXPECT_EQ(NMInstall(&request), noErr);
      TD_RunUntil([] { return false; }, 1.0);
    } else {
      Shell("xdotool windowactivate --sync " + other);
      ASSERT_TRUE(TD_RunUntil(behind, 10)) << "the switch away was not told";
      if (c.when == kOnceBehind) {
        EXPECT_EQ(NMInstall(&request), noErr);
      }
      TD_RunUntil(marked, 5);
    }
    EXPECT_EQ(marked(), c.marked) << Shell("xprop -id " + ours + " _NET_WM_STATE");
    NMRemove(&request);
    when = kInFront;
  }
}

}  // namespace
