// Run control under stress, offscreen and in-process: the application up once, then many random sequences
// of what a user does while the automatic analysis runs — a new source chosen, methods ticked and unticked,
// the analysis' timer let fire at once, the preview opened and closed, Start — each ending in a project
// that finishes or is cancelled within a bound. Every action goes through the real dialog and engine: the
// choosers answer, the buttons are clicked. A sequence that hangs (the main thread stuck in a wait, or a
// run that never ends) is reported by a watchdog with the sequence's seed, its actions and the trace.
//
// BZ_STRESS_SEQUENCES sets the number of sequences (a few by default; a few hundred for a thorough run, also
// under ThreadSanitizer), BZ_TEST_SEED the first seed.
#include "app/app_road.h"
#include "app/app_startup.h"
#include "app/log_contents.h"
#include "app/services/window_lookup.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/project_types.h"
#include "general/file_layer.h"
#include "platform/core/cf_object.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/files.h"
#include "platform/core/navigation_services.h"
#include "platform/core/standard_alerts.h"
#include "platform/ui/window_manager_qt.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"
#include "toolkit/dialog_items.h"
#include "toolkit/log_window.h"
#include "toolkit/text_objects.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <sys/prctl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bz_test;
using bz_app_road::Active;
using bz_app_road::LogText;
using bz_app_road::W;

int Sequences() {
  const char *n = std::getenv("BZ_STRESS_SEQUENCES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 10;
}

// Sanitizer builds run everything many times slower. BZ_STRESS_BOUND (seconds) overrides it.
double Bound() {
  if (const char *b = std::getenv("BZ_STRESS_BOUND"); b != nullptr && std::atof(b) > 0) return std::atof(b);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  return 600;
#else
  return 90;
#endif
}

void Pump(double seconds) { TD_RunUntil([] { return false; }, seconds); }

// What the main thread has done lately, for the watchdog's report.
struct Journal {
  std::mutex lock;
  std::deque<std::string> steps;
  std::atomic<long> moves{0};
  std::atomic<double> allowed{90};
  void Note(const std::string &step) {
    std::lock_guard<std::mutex> hold(lock);
    steps.push_back(step);
    if (steps.size() > 40) steps.pop_front();
    ++moves;
  }
  std::string Steps() {
    std::lock_guard<std::mutex> hold(lock);
    std::string all;
    for (const std::string &s : steps) all += "  " + s + "\n";
    return all;
  }
};
Journal gJournal;

// The trace goes to a file; the watchdog shows its end.
std::string gTracePath;

std::string TraceTail(size_t lines) {
  std::fflush(stdout);
  std::ifstream in(gTracePath);
  std::deque<std::string> tail;
  for (std::string line; std::getline(in, line);) {
    tail.push_back(line);
    if (tail.size() > lines) tail.pop_front();
  }
  std::string all;
  for (const std::string &l : tail) all += l + "\n";
  return all;
}

// Ends the process with a report when the main thread has not moved on for longer than the bound: a stuck
// main thread cannot fail the test by itself.
class Watchdog {
 public:
  Watchdog() : thread_([this] { Watch(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Watch() {
    long seen = gJournal.moves;
    auto since = std::chrono::steady_clock::now();
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const long now = gJournal.moves;
      if (now != seen) {
        seen = now;
        since = std::chrono::steady_clock::now();
        continue;
      }
      const double idle = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
      if (idle < gJournal.allowed) continue;
      const BZ_ProjPtr project = gBZ.project;
      std::fprintf(stderr,
                   "\nThe main thread made no step for %.0f s: a hang.\nexec %d, subExec %d\nLast steps:\n%s\n"
                   "End of the trace:\n%s\n",
                   idle, project != nullptr ? int(project->state.exec.load()) : -1,
                   project != nullptr ? int(project->state.subExec.load()) : -1, gJournal.Steps().c_str(),
                   TraceTail(120).c_str());
      std::fflush(stderr);
      // Where each thread waits, when a debugger is at hand.
      if (std::system("command -v gdb >/dev/null 2>&1") == 0) {
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const std::string bt = "gdb -p " + std::to_string(getpid()) +
                               " -batch -ex 'thread apply all bt 30' 2>/dev/null | grep -v '^\\[New LWP' 1>&2";
        std::system(bt.c_str());
      }
      std::_Exit(1);
    }
  }
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Alerts are answered at once with their default button; their texts are kept with the steps that led to
// them and the trace's end.
std::vector<std::string> gAlerts;
OSStatus AnswerAlert(DialogRef alert, DialogItemIndex *itemHit) {
  PL_AlertDescription description{};
  if (PL_GetAlertDescription(alert, &description) == noErr)
    gAlerts.push_back(PL_CFStringToUTF8(description.message) + " " + PL_CFStringToUTF8(description.explanation) +
                      "\nLast steps:\n" + gJournal.Steps() + "End of the trace:\n" + TraceTail(80));
  if (itemHit != nullptr) *itemHit = kAlertStdAlertOKButton;
  return noErr;
}

// The save dialog answers with the folder and name set here.
std::string gResultFolder, gResultName;
OSStatus AnswerSave(const PL_PutFileRequest *, PL_PutFileAnswer *answer) {
  answer->folderPath = gResultFolder;
  answer->name = gResultName;
  answer->replacing = false;
  answer->extensionHidden = false;
  return noErr;
}

struct Method {
  const char *name;
  int tab;  // on the method tab bar
  SInt32 applyBox;
};
constexpr Method kMethods[] = {{"noise reduction", 2, 2174}, {"cross-luma", 4, 2359}, {"outliers", 6, 2514}};

struct Stress {
  std::string sources[2];
  std::string results;
  int sequences = 0;
  uint32_t firstSeed = 0;
  int finished = 0, cancelled = 0;
  std::vector<std::string> failures;
};
Stress *gStress = nullptr;

class Sequence {
 public:
  Sequence(Stress &stress, uint32_t seed, int number) : stress_(stress), rng_(seed), number_(number) {
    prefix_ = "sequence " + std::to_string(number) + " (seed " + std::to_string(seed) + "): ";
  }

  void Run() {
    const int actions = Uniform(1, 8);
    for (int i = 0; i < actions; ++i) RandomAction();
    EndWithARun();
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Seconds(double hi) { return std::uniform_real_distribution<double>(0, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  void Note(const std::string &step) { gJournal.Note(prefix_ + step); }
  void Fail(const std::string &what) { stress_.failures.push_back(prefix_ + what); }

  void ChooseSource() {
    // The other movie than the one shown, so that the choice is a new source.
    const FSRef &current = gBZ.project->info.srcFileData[0].fileRef;
    const int which = GL_FSRefValid(&current) && PathOf(current) == PathOf(RefFor(stress_.sources[0])) ? 1 : 0;
    Note("choose source " + std::to_string(which));
    TD_ClickTab(W(kBZ_MainTabItem), 1);
    TD_AnswerNextFileChooser(stress_.sources[which]);
    TD_Click(W(2022));
    PL_SetChooseFileProc(nullptr);
  }

  void ChooseResult() {
    gResultFolder = stress_.results;
    gResultName = "result " + std::to_string(number_) + ".mov";
    Note("choose result " + gResultName);
    TD_ClickTab(W(kBZ_MainTabItem), 3);
    PL_SetPutFileProc(AnswerSave);
    TD_Click(W(2072));
    PL_SetPutFileProc(nullptr);
  }

  void ToggleMethod(const Method &method) {
    Note(std::string("tick or untick ") + method.name);
    TD_ClickTab(W(kBZ_MainTabItem), 2);
    TD_ClickTab(W(kBZ_MethodTabItem), method.tab);
    TD_Click(W(method.applyBox));
  }

  // The analysis that the last change scheduled starts now, as if its 3 s had passed.
  void HurryAnalysis() {
    const double in = Seconds(0.3);
    Note("analysis timer in " + std::to_string(in) + " s");
    if (gBZ.dlgData != nullptr && gBZ.dlgData->movieAnalysisTimer != nullptr)
      SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, in);
  }

  void Preview() {
    if (WindowRef preview = BZ_GetPreviewWindow()) {
      Note("close the preview");
      PL_GetWindowWidget(preview)->close();  // its close box
    } else if (Active(kBZ_PreviewButtonItem)) {
      Note("open the preview");
      TD_Click(W(kBZ_PreviewButtonItem));
    }
  }

  void Wait() {
    const double seconds = Chance(0.1) ? 1.0 + Seconds(2.5) : Seconds(0.4);
    Note("wait " + std::to_string(seconds) + " s");
    Pump(seconds);
  }

  void RandomAction() {
    switch (Uniform(0, 9)) {
      case 0:
      case 1:
        ChooseSource();
        break;
      case 2:
      case 3:
      case 4:
        ToggleMethod(kMethods[Uniform(0, 2)]);
        break;
      case 5:
      case 6:
        HurryAnalysis();
        break;
      case 7:
        Preview();
        break;
      default:
        Wait();
        break;
    }
  }

  // Start with whatever runs now, then the run ends: cancelled after a moment or left to finish.
  void EndWithARun() {
    BZ_ProjPtr project = gBZ.project;
    if (!GL_FSRefValid(&project->info.srcFileData[0].fileRef)) ChooseSource();
    ChooseResult();
    UInt32 valid = 0;
    BZ_GetValidSelectedProcessTypes(&project->info.settings.cleaning, &valid);
    if (valid == 0) ToggleMethod(kMethods[1]);
    if (Chance(0.5)) HurryAnalysis();
    if (Chance(0.5)) Pump(Seconds(0.3));
    Note("Start");
    if (!Active(kBZ_StartButtonItem)) {
      Fail("Start is greyed with a source, a result and a method");
      return;
    }
    const size_t logBefore = LogText().size();
    // Writes held back a little, so that a Cancel finds the short run still going now and then.
    PL_SlowWritesBy(UInt32(Uniform(0, 40000)));
    TD_Click(W(kBZ_StartButtonItem));
    if (Chance(0.2)) {
      Note("Start again");
      TD_Click(W(kBZ_StartButtonItem));
    }
    Note("started, exec " + std::to_string(project->state.exec.load()));
    if (project->state.exec != kBZ_ProjStateExecuting && LogText().find(" project started.", logBefore) == std::string::npos) {
      Fail("Start started no project");
      return;
    }
    const bool cancel = Chance(0.5);
    if (cancel) {
      Pump(Seconds(0.6));
      Note("Cancel");
      if (Active(kBZ_CancelButtonItem)) TD_Click(W(kBZ_CancelButtonItem));
    }
    std::string log;
    const bool ended = TD_RunUntil(
        [&] {
          log = LogText().substr(logBefore);
          return (log.find(" project finished.") != std::string::npos ||
                  log.find("Project canceled by user.") != std::string::npos) &&
                 project->state.exec != kBZ_ProjStateExecuting && Active(2006);
        },
        Bound());
    PL_SlowWritesBy(0);
    Note("ended");
    if (!ended) {
      Fail("the run did not end within " + std::to_string(int(Bound())) + " s, exec " +
           std::to_string(project->state.exec.load()) + "; log:\n" + log + "\nEnd of the trace:\n" + TraceTail(150));
      return;
    }
    const bool finished = log.find(" project finished.") != std::string::npos;
    ++(finished ? stress_.finished : stress_.cancelled);
    for (const auto &entry : std::filesystem::directory_iterator(stress_.results)) {
      const std::string name = entry.path().filename();
      if (name.find(".unfinished") != std::string::npos) Fail("an unfinished file is left: " + name);
    }
    const std::string result = stress_.results + "/" + gResultName;
    if (finished && !std::filesystem::exists(result)) Fail("the finished run left no " + gResultName);
    std::filesystem::remove(result);
  }

  Stress &stress_;
  std::mt19937 rng_;
  int number_;
  std::string prefix_;
};

void RunTheSequences(EventLoopTimerRef timer, void *) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (gStress == nullptr || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  Stress &stress = *gStress;
  gStress = nullptr;
  PL_SetAlertRunProc(AnswerAlert);  // after start-up, which installs the real alerts
  for (int i = 0; i < stress.sequences && stress.failures.empty(); ++i) {
    Sequence sequence(stress, stress.firstSeed + uint32_t(i), i);
    sequence.Run();
  }
  gJournal.Note("quit");
  BZ_SendQuitEvent();
}

TEST(RunControlStress, RandomSequencesOfChangesStartsAndCancelsEachEndInARun) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  PointUserFoldersInto(dir.File("config"));
  Stress stress;
  stress.sequences = Sequences();
  stress.firstSeed = TestSeed();
  stress.results = dir.File("results");
  std::filesystem::create_directories(stress.results);
  // Two noisy sources: one read from its file directly ('2vuy'), one that the main thread decodes (Motion
  // JPEG), so that both roads of the read stage meet the changes.
  stress.sources[0] = dir.File("tape.mov");
  stress.sources[1] = dir.File("camera.mov");
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25:d=0.8 -vf noise=alls=16:allf=t "
                       "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(stress.sources[0])),
            0);
  ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i mandelbrot=s=192x144:r=25 -t 1.2 -vf noise=alls=12:allf=t "
                       "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p -threads 1 " + ShellQuote(stress.sources[1])),
            0);
  const std::string hashes[2] = {HashFile(stress.sources[0]), HashFile(stress.sources[1])};

  // The program's trace into a file of the test's own.
  gTracePath = dir.File("trace.txt");
  std::fflush(stdout);
  const int savedOut = dup(1);
  const int trace = open(gTracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(trace, 0);
  dup2(trace, 1);
  close(trace);
  gAlerts.clear();
  // A run that does not end fails its sequence first; a main thread that does not come back from a step
  // is caught by the watchdog.
  gJournal.allowed = Bound() + 30;
  int status = -1;
  {
    Watchdog watchdog;
    gStress = &stress;
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, RunTheSequences, nullptr, &timer);
    static char name[] = "brizel";
    static char *argv[] = {name, nullptr};
    status = BZ_Main(1, argv);
    gJournal.Note("main returned");
    RemoveEventLoopTimer(timer);
  }
  PL_SetAlertRunProc(nullptr);
  std::fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(gStress, nullptr) << "the application never came up";
  for (const std::string &failure : stress.failures) ADD_FAILURE() << failure << "\nLast steps:\n" << gJournal.Steps();
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.size() << " alerts, the first: " << gAlerts.front();
  EXPECT_EQ(stress.finished + stress.cancelled, stress.sequences) << "finished " << stress.finished << ", cancelled "
                                                                   << stress.cancelled;
  EXPECT_EQ(HashFile(stress.sources[0]), hashes[0]) << "a source movie was written";
  EXPECT_EQ(HashFile(stress.sources[1]), hashes[1]) << "a source movie was written";
  std::printf("%d sequences from seed %u: %d runs finished, %d cancelled\n", stress.sequences, stress.firstSeed,
              stress.finished, stress.cancelled);
}

}  // namespace
