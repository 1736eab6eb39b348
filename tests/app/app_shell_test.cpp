// The application's spine offscreen: start-up through quit in-process along every road to quitting, the quit
// confirmation, activation and the one-second timer's pending error, a main task that does not end, error
// display, a failing start-up, and a folder dropped while the noise of a new movie is being measured.
#include "app/app_startup.h"
#include "app/services/error_display.h"
#include "app/app_engine_host.h"
#include "app/prefs_dialog.h"
#include "app/services/window_lookup.h"
#include "dialog/project_dialog.h"
#include "dialog/output_tab.h"
#include "dialog/settings_transfer.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/project_types.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_number.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/cf_string.h"
#include "platform/core/multiprocessing.h"
#include "platform/core/stand_ins.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/application.h"
#include "platform/ui/menu_bar_qt.h"
#include "platform/ui/window_manager_qt.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"
#include "toolkit/windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Localized(const char *key) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFStringRef s = CFBundleCopyLocalizedString(CFBundleGetMainBundle(), k, k, nullptr);
  char buffer[1024] = {};
  CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(s);
  CFRelease(k);
  return buffer;
}

std::string Text(CFStringRef s) {
  char buffer[1024] = {};
  if (s != nullptr) CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

void (*gAction)() = nullptr;

// Start-up itself dispatches timers (while it flushes pending keys), so a test's action waits until the
// application is up: its dialog on screen, its handlers installed and its main task running.
void RunActionWhenUp(EventLoopTimerRef timer, void *) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (gAction == nullptr || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  void (*action)() = gAction;
  gAction = nullptr;
  action();
}

struct Shell : ::testing::Test {
  static void SetUpTestSuite() {
    // The preferences, the log and the Trash stay in the suite's own folder, gone at its end.
    userFolders_ = std::make_unique<bz_test::TempDir>();
    bz_test::PointUserFoldersInto(userFolders_->path());
    // A user's locale that writes "1,50" (generated into the build tree where localedef exists).
#ifdef BZ_TEST_LOCPATH
    if (std::filesystem::exists(BZ_TEST_LOCPATH "/de_DE.UTF-8")) setenv("LOCPATH", BZ_TEST_LOCPATH, 1);
#endif
    setenv("LC_ALL", "de_DE.UTF-8", 1);
  }
  static void TearDownTestSuite() { userFolders_.reset(); }
  static inline std::unique_ptr<bz_test::TempDir> userFolders_;
  // main's steps with `action` run once inside the running application; main's status.
  static int Run(void (*action)()) {
    static char name[] = "brizel";
    static char *argv[] = {name, nullptr};
    gAction = action;
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, RunActionWhenUp, nullptr, &timer);
    const int status = BZ_Main(1, argv);
    RemoveEventLoopTimer(timer);
    EXPECT_EQ(gAction, nullptr) << "the application never came up";
    return status;
  }
  static QWidget *Dialog() { return PL_GetWindowWidget(BZ_GetProjDlgWindow()); }
};

Point gSeen{};
UInt32 gSoundsAtQuit = 0;

void RememberWhereTheDialogIs() {
  Rect bounds{};
  GetWindowBounds(BZ_GetProjDlgWindow(), kWindowContentRgn, &bounds);
  gSeen = Point{bounds.top, bounds.left};
  gSoundsAtQuit = PL_GetAlertSoundCount();
}

// Run at scale factor 1 and, by a second CTest test, at 2 (the offscreen screen is then 400 x 300 logical
// pixels, smaller than the project window): with no stored places every window opens on the screen with
// room for its title bar, the status window and the preferences clear of the project window's menu bar
// when the screen leaves room for that.
TEST_F(Shell, WindowsWithoutStoredPlacesOpenOnTheScreenClearOfTheMenuBar) {
  CFPreferencesSetAppValue(CFSTR("Window Locations"), nullptr, kCFPreferencesCurrentApplication);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run([] {
    Rect screen{};
    ASSERT_EQ(PL_GetMainScreenBounds(&screen), noErr);
    // The top of the window's frame: the platform's own when it draws one, else room for a window
    // manager's title bar of 20 pixels.
    const auto frameTop = [](WindowRef window) {
      Rect content{}, structure{};
      GetWindowBounds(window, kWindowContentRgn, &content);
      GetWindowBounds(window, kWindowStructureRgn, &structure);
      return structure.top < content.top ? int(structure.top) : content.top - 20;
    };
    const auto onScreen = [&](WindowRef window, const char *what) {
      Rect r{};
      ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &r), noErr);
      EXPECT_GE(frameTop(window), screen.top) << what << ": its title bar is above the screen";
      EXPECT_GE(r.left, screen.left) << what;
      EXPECT_LE(r.right, screen.right) << what;
      EXPECT_LE(r.bottom, screen.bottom) << what << ": taller than the screen";
    };
    onScreen(BZ_GetProjDlgWindow(), "project window");
    Rect project{};
    GetWindowBounds(BZ_GetProjDlgWindow(), kWindowContentRgn, &project);
    const int menuBarBottom = project.top + PL_GetMenuBarWidget()->height();
    const auto clearOfMenuBar = [&](WindowRef window, const char *what) {
      Rect r{};
      ASSERT_EQ(GetWindowBounds(window, kWindowContentRgn, &r), noErr);
      const bool room = screen.bottom - menuBarBottom >= r.bottom - frameTop(window);
      const bool beside = r.left >= project.right || r.right <= project.left;
      if (room) {
        EXPECT_TRUE(beside || frameTop(window) >= menuBarBottom)
            << what << " at " << r.left << "," << r.top << " covers the menu bar of the project window at "
            << project.left << "," << project.top << " to " << project.right << "," << menuBarBottom;
      }
    };
    ASSERT_NE(BZ_GetStatusWindow(), nullptr);
    onScreen(BZ_GetStatusWindow(), "status window");
    clearOfMenuBar(BZ_GetStatusWindow(), "status window");
    ASSERT_EQ(BZ_PrefsDialog(), noErr);
    onScreen(BZ_GetPrefsWindow(), "preferences");
    clearOfMenuBar(BZ_GetPrefsWindow(), "preferences");
    GL_SendWindowCloseEvent(BZ_GetPrefsWindow());
    Dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
    QTest::keyClick(Dialog(), Qt::Key_Q, Qt::ControlModifier);
  }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(out.c_str(), stderr);
}

TEST_F(Shell, EveryRoadToQuitEndsTheLoopAndTheWindowOpensWhereItWasLeft) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run([] {
    EXPECT_TRUE(IsWindowVisible(BZ_GetProjDlgWindow()));
    // For people to look at.
    std::filesystem::create_directories(BZ_ARTIFACTS_DIR);
    EXPECT_TRUE(Dialog()->grab().save(BZ_ARTIFACTS_DIR "/main-window.png"));
    MoveWindow(BZ_GetProjDlgWindow(), 120, 140, false);
    RememberWhereTheDialogIs();
    // Ctrl+Q typed into the dialog is Quit from the menu.
    Dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Dialog()));
    QTest::keyClick(Dialog(), Qt::Key_Q, Qt::ControlModifier);
  }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Failures inside the run went to the captured output.
  if (HasFailure()) std::fputs(out.c_str(), stderr);
  const char *order[] = {"KBZ: starting up, basic logging on, checking environment", "KBZ: initializing application",
                         "KBZ: opening project dialog", "KBZ: starting event loop", "KBZ: shutting down",
                         "KBZ: saved window locations"};
  size_t at = 0;
  for (const char *line : order) {
    const size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  // Nothing was executing: no alert asked.
  EXPECT_EQ(PL_GetAlertSoundCount(), gSoundsAtQuit);
  CFPropertyListRef version = CFPreferencesCopyAppValue(CFSTR("Version"), kCFPreferencesCurrentApplication);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(CFGetTypeID(version), CFNumberGetTypeID());
  CFRelease(version);
  CFPropertyListRef locations = CFPreferencesCopyAppValue(CFSTR("Window Locations"), kCFPreferencesCurrentApplication);
  ASSERT_NE(locations, nullptr);
  CFRelease(locations);
  // The main task ended: its queues went with it.
  EXPECT_TRUE(BZ_MainTaskEnded());
  EXPECT_EQ(gBZ.mainTaskData.ID, nullptr);
  EXPECT_EQ(gBZ.mainTaskData.inputQueue, MPQueueID(0));
  EXPECT_EQ(gBZ.mainTaskData.outputQueue, MPQueueID(0));
  EXPECT_EQ(gBZ.mainTaskData.termQueue, MPQueueID(0));

  // Numbers keep their decimal point after start-up, whatever the user's locale.
  char number[32];
  std::snprintf(number, sizeof number, "%.2f", 1.5);
  EXPECT_STREQ(number, "1.50");
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
#ifdef BZ_TEST_LOCPATH
  if (std::filesystem::exists(BZ_TEST_LOCPATH "/de_DE.UTF-8")) {
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8") << "the user's locale was not applied";
  }
#endif

  // The window's close box takes the road of Quit; the window stays until shut-down.
  EXPECT_EQ(0, Run([] {
    RememberWhereTheDialogIs();
    MoveWindow(BZ_GetProjDlgWindow(), 60, 40, false);
    Dialog()->close();
    EXPECT_TRUE(IsWindowVisible(BZ_GetProjDlgWindow()));
  }));
  EXPECT_EQ(gSeen.h, 120);
  EXPECT_EQ(gSeen.v, 140);
  // SIGTERM from outside too.
  EXPECT_EQ(0, Run([] {
    RememberWhereTheDialogIs();
    std::raise(SIGTERM);
  }));
  EXPECT_EQ(gSeen.h, 60);
  EXPECT_EQ(gSeen.v, 40);
}

QString gAlertText;
UInt32 gAlertsWhileUp = 0;

// While the alert is up: another tick, then the user's Return.
void TickWhileTheAlertIsUp() {
  auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
  if (box == nullptr) {
    QTimer::singleShot(10, TickWhileTheAlertIsUp);
    return;
  }
  gAlertText = box->text();
  const UInt32 before = PL_GetAlertSoundCount();
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);  // a second alert must not wait for anybody
  BZ_OneSecondTimer(nullptr, nullptr);
  PL_SetNextAlertAnswer(0);
  gAlertsWhileUp = PL_GetAlertSoundCount() - before;
  QTest::keyClick(box, Qt::Key_Return);
}

TEST_F(Shell, DamagedPreferencesAreToldTheDefaultsUsedAndTheLogAndStatusAreUp) {
  const std::string prefsPath = PL_CFPreferencesFilePath(kCFPreferencesCurrentApplication);
  PL_CFPreferencesForgetAll();
  {
    FILE *file = std::fopen(prefsPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<?xml version=\"1.0\"?><plist><dict><key>App Prefs</key><dict>", file);  // cut off
    std::fclose(file);
  }
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run([] {
    // The alert was answered during start-up, which went on.
    const PL_AlertDescription *alert = PL_GetLastRunAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->type, kAlertCautionAlert);
    const std::string message = Text(alert->message);
    EXPECT_NE(message.find("preferences could not be read"), std::string::npos) << message;
    EXPECT_NE(message.find(".damaged"), std::string::npos) << message;
    // The status window says what runs (at most the noise tables are still being made).
    WindowRef status = BZ_GetStatusWindow();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(IsWindowVisible(status));
    // The log window exists and stays hidden.
    WindowRef log = BZ_GetLogWindow();
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(IsWindowVisible(log));
    BZ_SendQuitEvent();
  }));
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(out.c_str(), stderr);
  EXPECT_TRUE(std::filesystem::exists(prefsPath + ".damaged"));
  EXPECT_TRUE(std::filesystem::exists(prefsPath));  // quitting wrote a sound file again
  const std::string logPath = std::string(std::getenv("XDG_STATE_HOME")) + "/brizel/logs/Brizel Log";
  FILE *file = std::fopen(logPath.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string log;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) log.append(chunk, n);
  std::fclose(file);
  const size_t opened = log.rfind("Opened application Brizel. Time: ");
  ASSERT_NE(opened, std::string::npos);
  EXPECT_NE(log.find("preferences could not be read", opened), std::string::npos);
  EXPECT_NE(log.find("Application quit. Time: ", opened), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 2), "\n\n");
  EXPECT_EQ(log.find('\r'), std::string::npos) << "the log file has LF line ends only";
}

TEST_F(Shell, APendingErrorWaitsForTheFrontAndIsShownOnceByTheNextTick) {
  EXPECT_EQ(0, Run([] {
    QGuiApplication *app = qApp;
    const UInt32 sounds = PL_GetAlertSoundCount();
    emit app->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(gBZ.switchedIn);
    BZ_ShowError(5001);
    BZ_OneSecondTimer(nullptr, nullptr);
    EXPECT_EQ(gBZ.error, 5001);
    EXPECT_EQ(PL_GetAlertSoundCount(), sounds) << "shown in the background";

    // The five-second timer changes nothing.
    std::vector<unsigned char> before(sizeof gBZ), after(sizeof gBZ);
    std::memcpy(before.data(), static_cast<const void *>(&gBZ), sizeof gBZ);
    const ItemCount queued = GetNumEventsInQueue(GetMainEventQueue());
    BZ_FiveSecondTimer(gBZ.fiveSecondTimerRef, nullptr);
    std::memcpy(after.data(), static_cast<const void *>(&gBZ), sizeof gBZ);
    EXPECT_TRUE(before == after);
    EXPECT_EQ(GetNumEventsInQueue(GetMainEventQueue()), queued);
    EXPECT_EQ(PL_GetAlertSoundCount(), sounds);

    emit app->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(gBZ.switchedIn);
    QTimer::singleShot(0, TickWhileTheAlertIsUp);
    BZ_OneSecondTimer(nullptr, nullptr);
    EXPECT_EQ(PL_GetAlertSoundCount(), sounds + 1);
    EXPECT_EQ(gAlertsWhileUp, 0u) << "the same error shown again by a tick while its alert was up";
    EXPECT_TRUE(gAlertText.startsWith(QString::fromStdString(Localized("BZ SrcFileNotFoundErr"))))
        << gAlertText.toStdString();
    EXPECT_EQ(gBZ.error, noErr);
    BZ_SendQuitEvent();
  }));
}

TEST_F(Shell, QuitWhileExecutingAsksAndOnlyTheUsersQuitGivesUp) {
  static int argc = 1;
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  ASSERT_EQ(noErr, PL_CreateApplication(&argc, argv));  // the alerts are Qt's
  BZ_Project project{};
  BZ_ProjPtr saved = gBZ.project;
  gBZ.project = &project;
  project.state.exec = kBZ_ProjStateExecuting;
  MPQueueID savedQueue = gBZ.mainTaskData.inputQueue;
  ASSERT_EQ(noErr, MPCreateQueue(&gBZ.mainTaskData.inputQueue));
  gBZ.startQuitting = false;
  gBZ.switchedIn = true;

  auto sendQuit = [] {
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event);
    HICommand command{0, kHICommandQuit, {nullptr, 0}};
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    EXPECT_EQ(noErr, BZ_AppEventHandler(nullptr, event, nullptr));
    ReleaseEvent(event);
  };
  auto nothingPosted = [] {
    void *code = nullptr;
    return MPWaitOnQueue(gBZ.mainTaskData.inputQueue, nullptr, nullptr, &code, kDurationImmediate) == kMPTimeoutErr;
  };
  PL_SetNextAlertAnswer(kAlertStdAlertCancelButton);
  sendQuit();
  const PL_AlertDescription *alert = PL_GetLastRunAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(Text(alert->message), Localized("BZ Are You Sure"));
  EXPECT_EQ(Text(alert->explanation), Localized("BZ Running Project Lost"));
  EXPECT_EQ(Text(alert->buttonText[0]), Localized("BZ Yes Quit"));
  EXPECT_EQ(Text(alert->buttonText[1]), Localized("BZ Dont Quit"));
  for (const char *key : {"BZ Are You Sure", "BZ Running Project Lost", "BZ Yes Quit", "BZ Dont Quit"})
    EXPECT_NE(Localized(key), key) << "no English text";
  EXPECT_FALSE(gBZ.startQuitting);
  EXPECT_EQ(project.state.exec, kBZ_ProjStateExecuting);
  EXPECT_TRUE(nothingPosted());

  // Nobody answers: after its time the alert gives the answer that loses nothing.
  sendQuit();
  EXPECT_FALSE(gBZ.startQuitting);
  EXPECT_EQ(project.state.exec, kBZ_ProjStateExecuting);
  EXPECT_TRUE(nothingPosted());

  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  sendQuit();
  EXPECT_TRUE(gBZ.startQuitting);
  void *code = nullptr;
  ASSERT_EQ(noErr, MPWaitOnQueue(gBZ.mainTaskData.inputQueue, nullptr, nullptr, &code, kDurationImmediate));
  EXPECT_EQ(intptr_t(code), 5031);

  MPDeleteQueue(gBZ.mainTaskData.inputQueue);
  gBZ.mainTaskData.inputQueue = savedQueue;
  gBZ.project = saved;
  gBZ.startQuitting = false;
}

TEST_F(Shell, TheEndOfARunKeepsTheTasksWholeNumber) {
  static int argc = 1;
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  ASSERT_EQ(noErr, PL_CreateApplication(&argc, argv));
  gBZ.switchedIn = false;  // the number waits in gBZ.error
  BZ_Project project{};
  BZ_ProjPtr saved = gBZ.project;
  gBZ.project = &project;
  const MPQueueID savedQueue = gBZ.mainTaskData.outputQueue;
  ASSERT_EQ(noErr, MPCreateQueue(&gBZ.mainTaskData.outputQueue));
  // 0x10000 has no low 16 bits but is a failure; 70000 must not become another number's key.
  for (OSStatus code : {OSStatus(0x10000), OSStatus(70000), OSStatus(-70000), OSStatus(5003), OSStatus(noErr)}) {
    SCOPED_TRACE(code);
    gBZ.error = noErr;
    project.state.exec = kBZ_ProjStateCanceled;
    ASSERT_EQ(noErr, MPNotifyQueue(gBZ.mainTaskData.outputQueue, nullptr, &project,
                                   reinterpret_cast<void *>(intptr_t(code))));
    BZ_WaitOnResultQueue();
    EXPECT_EQ(gBZ.error, code);
  }
  MPDeleteQueue(gBZ.mainTaskData.outputQueue);
  gBZ.mainTaskData.outputQueue = savedQueue;
  gBZ.project = saved;
  gBZ.error = noErr;
}

TEST_F(Shell, AMainTaskThatDoesNotEndStillLeavesItsPreferencesAndTheProcessEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again: it takes the parent's folder, not one named after its own process.
  const std::string parent = std::filesystem::temp_directory_path() / ("brizel-stuck-" + std::to_string(getpid()));
  setenv("BZ_TEST_STUCK_CONFIG", parent.c_str(), 0);
  const std::string config = std::getenv("BZ_TEST_STUCK_CONFIG");
  EXPECT_EXIT(
      {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        Run([] {
          // The main task's end goes to the queue it was made with; shut-down watches another one, so for
          // shut-down the task never ends.
          MPQueueID silent = 0;
          MPCreateQueue(&silent);
          gBZ.mainTaskData.termQueue = silent;
          BZ_SendQuitEvent();
        });
        std::exit(1);  // main must not return while the task may still post
      },
      ::testing::ExitedWithCode(0), "");
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  CFPropertyListRef version = CFPreferencesCopyAppValue(CFSTR("Version"), kCFPreferencesCurrentApplication);
  EXPECT_NE(version, nullptr);
  if (version != nullptr) CFRelease(version);
  CFPropertyListRef locations = CFPreferencesCopyAppValue(CFSTR("Window Locations"), kCFPreferencesCurrentApplication);
  EXPECT_NE(locations, nullptr);
  if (locations != nullptr) CFRelease(locations);
  std::filesystem::remove_all(config);
}

TEST_F(Shell, ErrorsShowTheirEnglishTextAndTheWholeNumberInTheTrace) {
  gBZ.switchedIn = true;
  struct Case {
    OSStatus error;
    const char *key;  // nullptr: nothing is shown
    const char *number;
  };
  const Case cases[] = {{0, nullptr, nullptr},
                        {-128, nullptr, nullptr},
                        {5003, "BZ TargetFileNotFoundErr", "5003"},
                        {5004, "BZ TargetFileNotFoundErr", "5004"},
                        {5011, "BZ OpeningProjectErr", "5011"},
                        {5012, "BZ OpeningProjectErr", "5012"},
                        {4004, "GL UnknownErr", "4004"},
                        {4500, "GL UnknownErr", "4500"},
                        {10005, "GL GL_Err", "10005"},
                        {70000, "GL UnknownErr", "4464"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.error);
    PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
    ::testing::internal::CaptureStdout();
    BZ_ShowError(c.error);
    const std::string trace = ::testing::internal::GetCapturedStdout();
    const PL_AlertDescription *alert = PL_GetLastRunAlert();
    if (c.key == nullptr) {
      EXPECT_TRUE(trace.empty());
      PL_SetNextAlertAnswer(0);
      continue;
    }
    ASSERT_NE(alert, nullptr);
    const std::string text = Localized(c.key);
    EXPECT_NE(text, c.key);
    EXPECT_EQ(Text(alert->message), text + "\nError #" + c.number);
    EXPECT_NE(trace.find("error # " + std::to_string(c.error)), std::string::npos) << trace;
  }
  // In the background a number waits; one with nothing to show does not replace it.
  gBZ.switchedIn = false;
  gBZ.error = noErr;
  const UInt32 sounds = PL_GetAlertSoundCount();
  for (OSStatus error : {OSStatus(5003), OSStatus(5001), OSStatus(noErr), OSStatus(userCanceledErr)})
    BZ_ShowError(error);
  EXPECT_EQ(gBZ.error, 5001);
  EXPECT_EQ(PL_GetAlertSoundCount(), sounds);
  gBZ.switchedIn = true;
  gBZ.error = noErr;
  for (int n : {4000, 4001, 4008}) {
    CFStringRef key = nullptr, text = nullptr;
    BZ_GetAppErrorStringRef(n, &key, &text);
    EXPECT_EQ(n == 4000, text == nullptr) << n;
    if (text != nullptr) CFRelease(text);
  }
  for (int n = 5001; n <= 5024; ++n) {
    CFStringRef key = nullptr, text = nullptr;
    BZ_GetAppErrorStringRef(n, &key, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(Text(key), Text(text)) << n << " has no English text";
    CFRelease(text);
  }
}

TEST_F(Shell, FailingStartUpShowsItsErrorAndDoesNotRun) {
  const std::string bundle = PL_MainBundleDirectory();
  const std::string empty = std::filesystem::temp_directory_path() / ("brizel-empty-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty + "/en.lproj");
  std::filesystem::copy_file(bundle + "/en.lproj/Localizable.strings", empty + "/en.lproj/Localizable.strings",
                             std::filesystem::copy_options::overwrite_existing);
  PL_SetMainBundleDirectory(empty.c_str());
  PL_SetNextAlertAnswer(kAlertStdAlertOKButton);
  ::testing::internal::CaptureStdout();
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  EXPECT_EQ(0, BZ_Main(1, argv));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("KBZ: starting event loop"), std::string::npos);
  EXPECT_NE(out.find("error # -43"), std::string::npos) << out;
  PL_SetMainBundleDirectory(bundle.c_str());
  std::filesystem::remove_all(empty);
}

// Every stand-in a platform header offers a setter for (PL_Set...Proc(s), ...Player, ...Driver) is in the
// list the start-up test reads: a new one that is not listed fails here, a listed one nobody installs there.
TEST(StandIns, EverySetterInThePlatformHeadersIsListed) {
  // The form's plain answer is the Qt form itself (its setter is a test's answer); observers are many.
  const std::set<std::string> notStandIns{"PL_SetSettingsFormProc", "PL_AddControlObserver"};
  const std::regex setter(R"(\b(PL_(Set|Add)\w*(Proc|Procs|Player|Driver|Observer))\s*\()");
  std::set<std::string> declared;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(BZ_SOURCE_DIR "/src/platform")) {
    if (entry.path().extension() != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (std::sregex_iterator it(all.begin(), all.end(), setter), end; it != end; ++it)
      if (!notStandIns.count((*it)[1].str())) declared.insert((*it)[1].str());
  }
  std::set<std::string> listed;
  for (const PL_StandIn &s : PL_ListedStandIns()) listed.insert(s.setterName);
  EXPECT_GE(declared.size(), 15u) << "the headers were not found under " BZ_SOURCE_DIR;
  EXPECT_EQ(declared, listed);
}

std::vector<std::string> gNotInstalled;
std::string gChooserSeen;
bool gChooserNative = true;

void LookAtTheStandInsAndTheChooser() {
  gNotInstalled = PL_StandInsNotInstalled();
  // The Input tab's Choose… opens Qt's own file dialog: dismissed, it leaves no alert behind.
  const UInt32 sounds = PL_GetAlertSoundCount();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *chooser = qobject_cast<QFileDialog *>(w); chooser != nullptr && chooser->isVisible()) {
        gChooserSeen = chooser->windowTitle().toStdString() + " ";
        gChooserNative = !chooser->testOption(QFileDialog::DontUseNativeDialog);
        chooser->reject();
      }
  });
  poll.start(50);
  QWidget *tabs = TD_FindControl(BZ_GetProjDlgWindow(), kBZ_MainTabItem);
  TD_ClickTab(tabs, 1);
  TD_Click(TD_FindControl(BZ_GetProjDlgWindow(), 2022));
  TD_RunUntil([] { return !gChooserSeen.empty(); }, 10);
  poll.stop();
  EXPECT_EQ(PL_GetAlertSoundCount(), sounds) << "an alert came instead of the chooser";
  BZ_SendQuitEvent();
}

TEST_F(Shell, StartUpInstallsEveryStandInAndTheChooserIsQtsOwn) {
  // Whatever an earlier start in this process installed goes first: only the start-up road puts them back.
  PL_RemoveAllStandIns();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(LookAtTheStandInsAndTheChooser));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gNotInstalled, BZ_StandInsLeftPlain());
  EXPECT_FALSE(gChooserSeen.empty()) << "no file dialog opened";
  EXPECT_FALSE(gChooserNative) << "the chooser must be Qt's own dialog, which tests and users drive alike";
}

struct ProgressSeen {
  SInt32 value = -1, maximum = -1;
  std::string state, rate;
  int barValue = -1;
};
ProgressSeen gProgressSeen;

// The export's and the sound copy's steps, as the engine makes them, on the project dialog's items.
void MoveTheProgressAsTheExportDoes() {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  WindowRef dialog = BZ_GetProjDlgWindow();
  GL_SetDialogItemMaxByID(dialog, HIViewID{kBZ_DialogItemSignature, kBZ_ProgressBarItem}, 200);
  host->setProgressBarValue(host->refCon, 0);
  BZ_SetLocalizedProgressText(kBZ_ProgressStateTextItem, CFSTR("BZ Copying sound"));
  host->setProgressText(host->refCon, kBZ_ProgressRateTextItem, CFSTR("current rate = 1.0 MB/sec"));
  host->setProgressBarValue(host->refCon, 150);
  host->getProgressBar(host->refCon, &gProgressSeen.value, &gProgressSeen.maximum);
  auto *bar = qobject_cast<QProgressBar *>(TD_FindControl(dialog, kBZ_ProgressBarItem));
  if (bar != nullptr) gProgressSeen.barValue = bar->value();
  CFStringRef text = nullptr;
  if (GL_CopyDialogItemTextByID(dialog, HIViewID{kBZ_DialogItemSignature, kBZ_ProgressStateTextItem}, &text) == noErr)
    gProgressSeen.state = Text(text);
  if (text != nullptr) CFRelease(text);
  text = nullptr;
  if (GL_CopyDialogItemTextByID(dialog, HIViewID{kBZ_DialogItemSignature, kBZ_ProgressRateTextItem}, &text) == noErr)
    gProgressSeen.rate = Text(text);
  if (text != nullptr) CFRelease(text);
  BZ_SendQuitEvent();
}

TEST_F(Shell, TheExportAndTheSoundCopyMoveTheDialogsProgress) {
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(MoveTheProgressAsTheExportDoes));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gProgressSeen.value, 150);
  EXPECT_EQ(gProgressSeen.maximum, 200);
  EXPECT_EQ(gProgressSeen.barValue, 150);
  EXPECT_EQ(gProgressSeen.state, Localized("BZ Copying sound"));
  EXPECT_EQ(gProgressSeen.rate, "current rate = 1.0 MB/sec");
}

struct CodecSeen {
  SInt32 shownAtStart = -1;
  CodecType readBack = 0, afterChoosingDv = 0;
};
CodecSeen gCodecSeen;

void LookAtTheCodecPopUp() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  GL_GetDialogItemValueByID(dialog, HIViewID{kBZ_DialogItemSignature, 2078}, &gCodecSeen.shownAtStart);
  // What Start reads back from the dialog is what the pop-up shows.
  BZ_ProjDlgGetSett(dialog);
  gCodecSeen.readBack = gBZ.project->info.settings.output.cType;
  TD_ClickTab(TD_FindControl(dialog, kBZ_MainTabItem), 3);
  TD_ChoosePopupItem(TD_FindControl(dialog, 2078), BZ_ProjDialogCodecTypeToPopupMenuItem('dvc '));
  BZ_ProjDlgGetSett(dialog);
  gCodecSeen.afterChoosingDv = gBZ.project->info.settings.output.cType;
  BZ_SendQuitEvent();
}

// Stored settings that write '2vuy' show '2vuy' in the pop-up at the next start, and the pop-up's choice is
// what the run writes.
TEST_F(Shell, TheStoredCodecIsWhatThePopUpShowsAfterARestart) {
  BZ_ProjSett stored{};
  BZ_MakeDefaultProjSett(nullptr, &stored);
  ASSERT_NE(stored.output.cType, CodecType('2vuy')) << "the default must differ for this to show anything";
  stored.output.cType = '2vuy';
  stored.output.export_ = false;
  BZ_SaveProjSett(&stored);
  CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(LookAtTheCodecPopUp));
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(gCodecSeen.shownAtStart, BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy'));
  EXPECT_EQ(gCodecSeen.readBack, CodecType('2vuy'));
  EXPECT_EQ(gCodecSeen.afterChoosingDv, CodecType('dvc '));
}

// ---- A folder dropped while the automatic noise measurement runs ----

struct DropWhileMeasuring {
  std::string movie, folder;
  bool movieTaken = false, measuring = false, stillMeasuringAtTheDrop = false, folderTaken = false;
  bool measurementEnded = false, startReady = false;
  std::string resultFolder, resultShown;
  UInt32 alertsAtTheDrop = 0, alertsAfter = 0;
};
DropWhileMeasuring gDrop;

bool Measuring() {
  return gBZ.project != nullptr && gBZ.project->state.exec == kBZ_ProjStateAnalyzingMovie &&
         gBZ.project->state.subExec == kBZ_ProjSubStateCalcAutoSett;
}

void DropAFolderWhileTheNoiseIsMeasured() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  QWidget *tabs = TD_FindControl(dialog, kBZ_MainTabItem);
  TD_ClickTab(tabs, 1);
  gDrop.movieTaken = TD_DropFiles(TD_FindControl(dialog, 2020), {gDrop.movie});
  // A new movie has noise reduction applied with automatic settings: its measurement starts by itself.
  gDrop.measuring = TD_RunUntil(Measuring, 20);
  TD_ClickTab(tabs, 3);
  gDrop.stillMeasuringAtTheDrop = Measuring();
  gDrop.alertsAtTheDrop = PL_GetAlertSoundCount();
  gDrop.folderTaken = TD_DropFiles(TD_FindControl(dialog, 2070), {gDrop.folder});
  gDrop.resultFolder = bz_test::PathOf(gBZ.project->info.targetFileData[0].parentRef);
  CFStringRef shown = nullptr;
  GL_CopyDialogItemTextByID(dialog, HIViewID{kBZ_DialogItemSignature, 2071}, &shown);
  gDrop.resultShown = Text(shown);
  if (shown != nullptr) CFRelease(shown);
  // The analysis leaves the project in its previewing state when it ends.
  gDrop.measurementEnded =
      TD_RunUntil([] { return gBZ.project->state.exec != kBZ_ProjStateAnalyzingMovie; }, 120);
  QWidget *start = TD_FindControl(dialog, kBZ_StartButtonItem);
  gDrop.startReady = TD_RunUntil([&] { return start->isEnabled(); }, 3);
  gDrop.alertsAfter = PL_GetAlertSoundCount();
  BZ_SendQuitEvent();
}

// Dropped on the Output tab while the measurement that a new movie starts is still running, a folder
// becomes the result's folder and Start is ready once the measurement has ended.
TEST_F(Shell, AFolderDroppedWhileTheNoiseIsMeasuredIsTakenAndStartIsReady) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  gDrop = DropWhileMeasuring{};
  gDrop.movie = dir.File("tape.mov");
  gDrop.folder = dir.File("results");
  std::filesystem::create_directory(gDrop.folder);
  ASSERT_EQ(0, bz_test::RunCommand(bz_test::ShellQuote(bz_test::SourceDir() + "/tests/support/natural_clip.sh") +
                                   " " + bz_test::ShellQuote(gDrop.movie) + " --dx 3 --dy 1 --frames 40 --noise 12"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(DropAFolderWhileTheNoiseIsMeasured));
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(gDrop.movieTaken) << "the movie's drop was refused";
  ASSERT_TRUE(gDrop.measuring) << "no noise measurement started";
  ASSERT_TRUE(gDrop.stillMeasuringAtTheDrop) << "the measurement ended before the drop: nothing is shown";
  EXPECT_TRUE(gDrop.folderTaken) << "the folder's drop was refused";
  EXPECT_EQ(gDrop.resultFolder, bz_test::PathOf(bz_test::RefFor(gDrop.folder)));
  EXPECT_NE(gDrop.resultShown.find("\"results\""), std::string::npos) << gDrop.resultShown;
  EXPECT_TRUE(gDrop.measurementEnded);
  EXPECT_TRUE(gDrop.startReady) << "Start stayed disabled";
  EXPECT_EQ(gDrop.alertsAfter, gDrop.alertsAtTheDrop) << "an alert came";
}

// ---- Movies dropped from another program, the application in the background ----

struct BackgroundDrop {
  std::vector<std::string> movies;
  std::vector<bool> taken;
  std::vector<UInt32> alertsInTheBackground;
  std::vector<std::string> shown;  // the alert's text once the application is in front again
  std::vector<std::string> source;
};
BackgroundDrop gBackgroundDrop;

void DropRefusedMoviesFromAnotherProgram() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  TD_ClickTab(TD_FindControl(dialog, kBZ_MainTabItem), 1);
  for (const std::string &movie : gBackgroundDrop.movies) {
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    const UInt32 sounds = PL_GetAlertSoundCount();
    gBackgroundDrop.taken.push_back(TD_DropFiles(TD_FindControl(dialog, 2020), {movie}));
    TD_RunUntil([] { return false; }, 0.1);  // a refusal waiting for the drag's end comes now
    gBackgroundDrop.alertsInTheBackground.push_back(PL_GetAlertSoundCount() - sounds);
    gBackgroundDrop.source.push_back(bz_test::PathOf(gBZ.project->info.srcFileData[0].fileRef));
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    gAlertText.clear();
    QTimer::singleShot(0, TickWhileTheAlertIsUp);
    BZ_OneSecondTimer(nullptr, nullptr);
    gBackgroundDrop.shown.push_back(gAlertText.toStdString());
  }
  BZ_SendQuitEvent();
}

// A movie dropped from a file manager arrives while the application is in the background: its alert waits for
// the front and then names the file and what is wrong with it, as choosing the movie does, not only the number.
TEST_F(Shell, AMovieRefusedInTheBackgroundIsToldByNameOnceInFront) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  const std::string card = dir.File("card.mov");
  bz_test::MakeWithFfmpeg("-f lavfi -i testsrc=s=64x48:r=25:d=0.48 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", card);
  // Pictures of a codec nothing here decodes: the card's codec type in its description replaced.
  auto bytes = bz_test::ReadWholeFile(card);
  const std::string from = "2vuy";
  if (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end())
    std::copy_n("zzzz", 4, at);
  bz_test::WriteWholeFile(dir.File("mystery.mov"), bytes);
  bytes = bz_test::ReadWholeFile(card);
  bytes.resize(bytes.size() / 2);
  bz_test::WriteWholeFile(dir.File("truncated.mov"), bytes);
  bz_test::MakeWithFfmpeg("-f lavfi -i sine=r=48000:d=0.5 -c:a pcm_s16be", dir.File("tone.mov"));
  const std::pair<std::string, const char *> cases[] = {
      {dir.File("mystery.mov"), "The movie \"mystery.mov\" is compressed with \u201Czzzz\u201D"},
      {dir.File("truncated.mov"), "The movie \"truncated.mov\" is incomplete"},
      {dir.File("tone.mov"), "The file \"tone.mov\" holds no pictures to clean"},
  };
  gBackgroundDrop = BackgroundDrop{};
  for (const auto &c : cases) gBackgroundDrop.movies.push_back(c.first);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(DropRefusedMoviesFromAnotherProgram));
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(gBackgroundDrop.shown.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].first);
    EXPECT_FALSE(gBackgroundDrop.taken[i]) << "the sender is told the drop was taken";
    EXPECT_EQ(gBackgroundDrop.source[i], "");
    EXPECT_EQ(gBackgroundDrop.alertsInTheBackground[i], 0u) << "an alert came in the background";
    EXPECT_EQ(gBackgroundDrop.shown[i].rfind(cases[i].second, 0), 0u) << gBackgroundDrop.shown[i];
  }
  if (HasFailure()) std::fputs(out.c_str(), stderr);
}

}  // namespace

namespace {

struct TicksSeen {
  SInt32 crossLumaTick = -1, extent = -1;
  Boolean crossLumaApply = true;
};
TicksSeen gTicksSeen;

// The user unticks cross-luma and widens its extent, then quits without running anything.
void UntickCrossLumaAndQuit() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  TD_ClickTab(TD_FindControl(dialog, kBZ_MainTabItem), 2);
  TD_ClickTab(TD_FindControl(dialog, 2050), 4);
  QWidget *apply = TD_FindControl(dialog, 2359);
  ASSERT_NE(apply, nullptr);
  SInt32 shown = -1;
  GL_GetDialogItemValueByID(dialog, HIViewID{kBZ_DialogItemSignature, 2359}, &shown);
  ASSERT_EQ(shown, 1) << "the stored tick is shown";
  TD_Click(apply);
  QWidget *extent = TD_FindControl(dialog, 2353);
  extent->setFocus();
  QTest::keyClick(extent, Qt::Key_A, Qt::ControlModifier);
  TD_Type(extent, "12");
  Shell::Dialog()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Shell::Dialog()));
  QTest::keyClick(Shell::Dialog(), Qt::Key_Q, Qt::ControlModifier);
}

void LookAtCrossLuma() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  GL_GetDialogItemValueByID(dialog, HIViewID{kBZ_DialogItemSignature, 2359}, &gTicksSeen.crossLumaTick);
  SInt32 extent = -1;
  GL_GetDialogItemTextIntByID(dialog, HIViewID{kBZ_DialogItemSignature, 2353}, &extent);
  gTicksSeen.extent = extent;
  gTicksSeen.crossLumaApply = gBZ.project->info.settings.cleaning.crossLuma.apply;
  BZ_SendQuitEvent();
}

}  // namespace

// What the dialog showed at quit is what the next start shows: a tick and the values it works with come back
// together, also when no project was started in between.
TEST_F(Shell, AMethodUntickedBeforeAQuitStaysUntickedAfterTheRestart) {
  BZ_ProjSett stored{};
  BZ_MakeDefaultProjSett(nullptr, &stored);
  stored.cleaning.crossLuma.apply = true;
  ASSERT_NE(stored.cleaning.crossLuma.extent, 12);
  BZ_SaveProjSett(&stored);
  CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(0, Run(UntickCrossLumaAndQuit));
  EXPECT_EQ(0, Run(LookAtCrossLuma));
  const std::string out = ::testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(out.c_str(), stderr);
  EXPECT_EQ(gTicksSeen.crossLumaTick, 0);
  EXPECT_FALSE(gTicksSeen.crossLumaApply);
  EXPECT_EQ(gTicksSeen.extent, 12);
}
