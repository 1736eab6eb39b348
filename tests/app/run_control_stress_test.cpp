// Run control under stress, and a model of a user's session: offscreen and in-process, the application up,
// then many random sequences of what a user does — one of several movies chosen (also while an analysis or a
// preview calculation runs, the chooser left open a while or cancelled, which leaves none), methods ticked and
// unticked, cropping to the black bars, the analysis' timer let fire at once, the preview opened and closed,
// the speck of dust on a dusty movie clicked in the preview from whatever pane the dialog shows (once, or
// twice to undo) — each ending in a run that finishes or is cancelled within a bound; now and then the program
// is quit and started again in the same process between sequences.
// Every action goes through the real dialog and engine: the choosers answer, the buttons and the preview are
// clicked. After every step the model checks what the user sees and gets: the dialog shows the movie last
// chosen; the "Source noise" shown is that movie's own figure, or none yet; the preview resting on the dust
// marks it and shows it as the clicks left it (as the next run treats it), and a click turns it; the run reads
// the movie shown (the log names it with its frames, the result has its frames and its first frame), keeps the
// dust where the clicks left it kept, and keeps the settings shown at Start. A sequence that hangs (the main
// thread stuck in a wait, or a run that never ends) is reported by a watchdog with the sequence's seed, its
// actions and the trace.
//
// BZ_STRESS_SEQUENCES sets the number of sequences (a few by default; a few hundred for a thorough run, also
// under ThreadSanitizer), BZ_TEST_SEED the first seed.
#include "app/app_road.h"
#include "app/app_startup.h"
#include "app/session_steps.h"
#include "dialog/method_types.h"
#include "dialog/output_tab.h"
#include "dialog/run_control.h"
#include "engine/runtime/project_types.h"
#include "general/file_layer.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/navigation_services.h"
#include "platform/core/standard_alerts.h"
#include "platform/core/testing/fault_switches.h"
#include "platform/ui/window_manager_qt.h"
#include "support/file_fixtures.h"
#include "support/gui_driver.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace bz_test;
using namespace bz_session;
using bz_app_road::LogText;

int Sequences() {
  const char *n = std::getenv("BZ_STRESS_SEQUENCES");
  return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 6;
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
// them and the trace's end. The question whether to save the speck edits of a movie left (its default saves)
// is what the session expects.
std::vector<std::string> gAlerts;
int gSaveQuestions = 0;
OSStatus AnswerAlert(DialogRef alert, DialogItemIndex *itemHit) {
  PL_AlertDescription description{};
  if (PL_GetAlertDescription(alert, &description) == noErr) {
    const std::string message = PL_CFStringToUTF8(description.message);
    if (message == "Save changes to speck list?")
      ++gSaveQuestions;
    else
      gAlerts.push_back(message + " " + PL_CFStringToUTF8(description.explanation) + "\nLast steps:\n" +
                        gJournal.Steps() + "End of the trace:\n" + TraceTail(80));
  }
  if (itemHit != nullptr) *itemHit = kAlertStdAlertOKButton;
  return noErr;
}

// A movie of the session: what the user knows of it.
struct Movie {
  std::string path, name;
  int frames = 0, width = 0, height = 0;
  bool dusty = false;
  DustSpot dust;
  std::vector<uint8_t> firstFrame;  // as ffmpeg decodes it
  double noise = NAN;               // its own source noise figure, measured alone
};

struct Method {
  const char *name;
  int tab;  // on the method tab bar
  SInt32 applyBox;
};
constexpr Method kMethods[] = {{"noise reduction", kNoiseTab, kNoiseApply},
                               {"cross-luma", kCrossLumaTab, kCrossLumaApply},
                               {"outliers", kOutlierTab, kOutlierApply}};

struct Stress {
  std::vector<Movie> movies;
  std::map<size_t, bool> kept;  // the dust of each dusty movie as the clicks left it (its edits beside it)
  std::string results;
  int sequences = 0;
  uint32_t firstSeed = 0;
  int finished = 0, cancelled = 0, clicks = 0, choicesDuringRuns = 0;
  int next = 0, starts = 0;  // the next sequence; the program's starts so far
  bool measured = false;
  std::vector<std::string> failures;
};
Stress *gStress = nullptr;

// The input settings and methods the dialog shows, as a run must use them.
struct Shown {
  Boolean interlaced = false, cropping = false, autoDetectBlackBars = false, maskBlackBars = false;
  Rect cropRect{};
  UInt32 methods = 0;
  static Shown Now() {
    const BZ_ProjSett &s = gBZ.project->info.settings;
    return Shown{s.input.interlaced,  s.input.cropping, s.input.autoDetectBlackBars,
                 s.input.maskBlackBars, s.input.cropRect, BZ_GetSelectedProcessTypes(&s.cleaning)};
  }
  std::string Text() const {
    return "interlaced " + std::to_string(int(interlaced)) + ", cropping " + std::to_string(int(cropping)) +
           ", black bars " + std::to_string(int(autoDetectBlackBars)) + ", mask " + std::to_string(int(maskBlackBars)) +
           ", crop " + std::to_string(cropRect.top) + "," + std::to_string(cropRect.left) + "," +
           std::to_string(cropRect.bottom) + "," + std::to_string(cropRect.right) + ", methods " +
           std::to_string(methods);
  }
  bool operator==(const Shown &o) const { return Text() == o.Text(); }
};

class Sequence {
 public:
  Sequence(Stress &stress, uint32_t seed, int number) : stress_(stress), rng_(seed), number_(number) {
    prefix_ = "sequence " + std::to_string(number) + " (seed " + std::to_string(seed) + "): ";
    failuresBefore_ = stress_.failures.size();
    const FSRef &current = gBZ.project->info.srcFileData[0].fileRef;
    for (size_t m = 0; m < stress_.movies.size(); ++m)
      if (gBZ.project->info.statMovInfo[0].cType != 0 && GL_FSRefValid(&current) &&
          PathOf(current) == PathOf(RefFor(stress_.movies[m].path)))
        shown_ = int(m);
  }

  void Run() {
    const int actions = Uniform(1, 8);
    for (int i = 0; i < actions && stress_.failures.size() == failuresBefore_; ++i) {
      RandomAction();
      Check();
    }
    if (stress_.failures.size() == failuresBefore_) EndWithARun();
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  double Seconds(double hi) { return std::uniform_real_distribution<double>(0, hi)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  void Note(const std::string &step) { gJournal.Note(prefix_ + step); }
  void Fail(const std::string &what) {
    stress_.failures.push_back(prefix_ + what + "\nRun state: " + RunState() + "\nLast steps:\n" + gJournal.Steps() +
                               "End of the trace:\n" + TraceTail(60));
  }
  bool Running() const {
    const BZ_ExecuteState exec = gBZ.project->state.exec;
    return exec == kBZ_ProjStateAnalyzingMovie ||
           (exec == kBZ_ProjStatePreviewing && gBZ.project->state.subExec == kBZ_ProjSubStateCalcPreview);
  }

  // What the dialog shows agrees with the model: the movie last chosen (name and frames), and as its source
  // noise its own figure or none yet. Also called while the loop runs, where it only notes the first miss.
  bool Agrees(std::string *why) {
    if (shown_ < 0) return true;
    const Movie &movie = stress_.movies[size_t(shown_)];
    const std::string name = DialogText(2021), info = DialogText(2024);
    if (name.find("\"" + movie.name + "\"") == std::string::npos) {
      *why = "the dialog shows " + name + " instead of " + movie.name;
      return false;
    }
    if (NumberAfter(info, "Frames") != movie.frames) {
      *why = "the dialog shows the movie information " + info + " for " + movie.name;
      return false;
    }
    const double figure = ShownSourceNoise();
    if (!std::isnan(figure) && std::fabs(figure - movie.noise) > 0.005) {
      *why = "the source noise shown is " + DialogText(2029) + ", " + movie.name + " has " +
             std::to_string(movie.noise);
      return false;
    }
    return true;
  }
  // The preview resting on the dust's frame with outlier removal alone marks the dust as the next run treats
  // it (what the clicks left).
  bool MarkAgrees(std::string *why) {
    if (shown_ < 0 || !stress_.movies[size_t(shown_)].dusty || BZ_GetPreviewWindow() == nullptr) return true;
    const Movie &movie = stress_.movies[size_t(shown_)];
    const BZ_ProjDlgState &dialog = gBZ.dlgData->state;
    UInt32 valid = 0;
    BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &valid);
    if (valid != kBZ_OutlierTypeFlag || dialog.needMovieAnalysis || dialog.needPreviewCalc ||
        dialog.movieAnalysisDeferred || gBZ.project->state.exec != kBZ_ProjStatePreviewing ||
        !SpeckFoundOnTheDust(movie.dust))
      return true;
    const Mark expected = stress_.kept[size_t(shown_)] ? Mark::Kept : Mark::Removed;
    if (MarkAtDust(movie.dust) == expected) return true;
    *why = std::string("the preview marks the dust of ") + movie.name + " " + MarkName(MarkAtDust(movie.dust)) +
           " where the clicks left it " + MarkName(expected);
    return false;
  }
  void Check() {
    std::string why;
    if (!Agrees(&why) || !MarkAgrees(&why)) Fail(why);
  }
  // Runs the loop for a while, checking the dialog as it goes.
  void PumpChecking(double seconds) {
    std::string why;
    TD_RunUntil([&] { return !Agrees(&why); }, seconds);
    if (!why.empty()) Fail(why);
  }

  void ChooseSource(bool mayCancel = true) {
    const size_t which = size_t(Uniform(0, int(stress_.movies.size()) - 1));
    // The chooser stays open a while in some choices: the analysis or preview calculation that runs, or the
    // one a change scheduled, goes on meanwhile.
    const int patience = Uniform(0, 9);
    double seconds = 0;
    std::function<bool()> until;
    if (patience >= 7) {
      seconds = 4;
      until = [] { return AnalysisStarted() && gBZ.project->state.exec != kBZ_ProjStateReady; };
    } else if (patience >= 5) {
      seconds = Seconds(1.5);
    } else if (patience >= 3 && gBZ.dlgData->state.needMovieAnalysis) {
      // The wished analysis starts now, and the choice comes while it runs.
      SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, 0);
      TD_RunUntil([&] { return Running(); }, 2);
    } else if (patience >= 3 && BZ_GetPreviewWindow() != nullptr && shown_ >= 0) {
      // The preview taken to another frame: the choice comes while its calculation runs.
      if (QWidget *field = TD_FindControl(BZ_GetPreviewWindow(), 2019)) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        TD_Type(field, std::to_string(Uniform(1, stress_.movies[size_t(shown_)].frames)));
        TD_Accept(field);
      }
    }
    if (Running()) ++stress_.choicesDuringRuns;
    // Now and then the user thinks better of it: a cancelled chooser leaves the dialog without a movie, the
    // one shown closed (its analysis or preview stopped), and nothing to start.
    const bool cancelled = mayCancel && Chance(0.1);
    Note((cancelled ? "cancel the chooser for " : "choose ") + stress_.movies[which].name +
         (seconds > 0 ? ", the chooser open up to " + std::to_string(seconds) + " s" : ""));
    ChooseSourceMovie(cancelled ? std::string() : stress_.movies[which].path, until, seconds);
    shown_ = cancelled ? -1 : int(which);
    if (cancelled) {
      const std::string name = DialogText(2021);
      for (const Movie &movie : stress_.movies)
        if (name.find("\"" + movie.name + "\"") != std::string::npos)
          Fail("the cancelled chooser left " + movie.name + " shown: " + name);
      if (Active(kBZ_StartButtonItem)) Fail("Start is active without a movie");
    }
  }

  void ChooseResult() {
    gResultName = "result " + std::to_string(number_) + ".mov";
    Note("choose result " + gResultName + ", uncompressed");
    ChooseResultMovie(stress_.results, gResultName);
    if (!TD_ChoosePopupItem(W(2078), BZ_ProjDialogCodecTypeToPopupMenuItem('2vuy'))) Fail("no '2vuy' in the codecs");
  }

  void ToggleMethod(const Method &method) {
    Note(std::string("tick or untick ") + method.name);
    TD_ClickTab(W(kBZ_MainTabItem), 2);
    TD_ClickTab(W(kBZ_MethodTabItem), method.tab);
    TD_Click(W(method.applyBox));
  }

  // Cropping to the black bars found, on or off, through the Input tab's boxes.
  void ToggleCropping() {
    const bool on = !gBZ.project->info.settings.input.cropping;
    Note(std::string(on ? "crop to the black bars found" : "no cropping"));
    TD_ClickTab(W(kBZ_MainTabItem), 1);
    for (SInt32 item : on ? std::vector<SInt32>{2033, 2035} : std::vector<SInt32>{2033}) {
      GL_SetDialogItemValueByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, on ? 1 : 0);
      HIViewID id{kBZ_DialogItemSignature, item};
      BZ_HandleProjDlgControlHit(BZ_GetProjDlgWindow(), &id);
    }
  }

  // The analysis that the last change scheduled starts now, as if its 3 s had passed.
  void HurryAnalysis() {
    const double in = Seconds(0.3);
    Note("analysis timer in " + std::to_string(in) + " s");
    if (gBZ.dlgData != nullptr && gBZ.dlgData->movieAnalysisTimer != nullptr)
      SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, in);
  }

  void Preview() {
    if (BZ_GetPreviewWindow() != nullptr) {
      Note("close the preview");
      ClosePreview();
    } else if (Active(kBZ_PreviewButtonItem)) {
      Note("open the preview");
      TD_Click(W(kBZ_PreviewButtonItem));
    }
  }

  // On a dusty movie: outlier removal alone, some pane of the dialog shown (the Input pane a run's end and a
  // chosen movie bring back, the Output pane of the result, a method pane), the preview at the dust's frame;
  // the preview marks and shows the dust as the clicks left it, a click turns it, and now and then a second
  // click turns it back.
  void ClickTheSpeck() {
    if (shown_ < 0 || !stress_.movies[size_t(shown_)].dusty) {
      std::vector<size_t> dusty;
      for (size_t m = 0; m < stress_.movies.size(); ++m)
        if (stress_.movies[m].dusty) dusty.push_back(m);
      const size_t which = dusty[size_t(Uniform(0, int(dusty.size()) - 1))];
      Note("choose " + stress_.movies[which].name + " for its dust");
      ChooseSourceMovie(stress_.movies[which].path);
      shown_ = int(which);
      Check();
    }
    const Movie &movie = stress_.movies[size_t(shown_)];
    static const struct {
      const char *name;
      int mainTab, methodTab;
    } kPanes[] = {{"Input", 1, 0}, {"Output", 3, 0}, {"noise", 2, kNoiseTab}, {"outliers", 2, kOutlierTab}};
    const auto &pane = kPanes[Uniform(0, 3)];
    Note(std::string("the ") + pane.name + " pane shown, click the dust of " + movie.name);
    // The methods as the dialog shows them (a pane's hit reads them): outlier removal alone, else made so.
    TD_ClickTab(W(kBZ_MainTabItem), pane.mainTab);
    if (pane.methodTab != 0) TD_ClickTab(W(kBZ_MethodTabItem), pane.methodTab);
    UInt32 valid = 0;
    BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &valid);
    if (valid != kBZ_OutlierTypeFlag) {
      Note("outlier removal alone");
      Apply(kNoiseTab, kNoiseApply, false);
      Apply(kCrossLumaTab, kCrossLumaApply, false);
      Apply(kOutlierTab, kOutlierApply, true);
      TD_ClickTab(W(kBZ_MainTabItem), pane.mainTab);
      if (pane.methodTab != 0) TD_ClickTab(W(kBZ_MethodTabItem), pane.methodTab);
    }
    if (!AnalyseNow(Bound())) return Fail("the analysis for the speck did not end");
    if (!PreviewTheDustFrame(Bound(), movie.dust)) return Fail("no speck was found on the dust: " + PreviewState());
    const bool kept = stress_.kept[size_t(shown_)];
    const auto shows = [&](bool keeps) {
      return (keeps ? PreviewKeepsTheDust(movie.dust) : PreviewRemovesTheDust(movie.dust)) &&
             MarkAtDust(movie.dust) == (keeps ? Mark::Kept : Mark::Removed);
    };
    const auto seen = [&] {
      return std::to_string(AfterAtDust(movie.dust)) + ", marked " + MarkName(MarkAtDust(movie.dust));
    };
    if (!TD_RunUntil([&] { return shows(kept); }, 10))
      return Fail(std::string("the preview shows the dust not ") + (kept ? "kept" : "removed") +
                  " before the click (" + seen() + ")");
    ClickTheDust(movie.dust);
    if (!TD_RunUntil([&] { return shows(!kept); }, 10)) return Fail("the click changed nothing (" + seen() + ")");
    ++stress_.clicks;
    if (Chance(0.3)) {
      Note("click the dust again");
      ClickTheDust(movie.dust);
      if (!TD_RunUntil([&] { return shows(kept); }, 10))
        return Fail("the second click did not undo the first (" + seen() + ")");
      ++stress_.clicks;
      return;
    }
    stress_.kept[size_t(shown_)] = !kept;
  }

  void Wait() {
    const double seconds = Chance(0.1) ? 1.0 + Seconds(2.5) : Seconds(0.4);
    Note("wait " + std::to_string(seconds) + " s");
    PumpChecking(seconds);
  }

  void RandomAction() {
    switch (Uniform(0, 11)) {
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
        HurryAnalysis();
        break;
      case 6:
        Preview();
        break;
      case 7:
        ClickTheSpeck();
        break;
      case 8:
        ToggleCropping();
        break;
      default:
        Wait();
        break;
    }
  }

  // Which movie the result's first frame comes from (the nearest in luma, among movies of its size).
  int FirstFrameFrom(const std::string &result, int width, int height) {
    const std::vector<std::vector<uint8_t>> frames = DecodeVideoWithFfmpeg(result, width, height);
    if (frames.empty()) return -1;
    int nearest = -1;
    double best = 1e300;
    for (size_t m = 0; m < stress_.movies.size(); ++m) {
      const std::vector<uint8_t> &source = stress_.movies[m].firstFrame;
      if (source.size() != frames[0].size()) continue;
      double sum = 0;
      for (size_t i = 1; i < source.size(); i += 2) sum += std::abs(int(source[i]) - int(frames[0][i]));
      if (sum < best) best = sum, nearest = int(m);
    }
    return nearest;
  }

  // Start with whatever runs now, then the run ends: cancelled after a moment or left to finish. The run
  // reads the movie shown and keeps the settings shown at Start.
  void EndWithARun() {
    BZ_ProjPtr project = gBZ.project;
    if (shown_ < 0) ChooseSource(false);
    ChooseResult();
    UInt32 valid = 0;
    BZ_GetValidSelectedProcessTypes(&project->info.settings.cleaning, &valid);
    if (valid == 0) ToggleMethod(kMethods[1]);
    if (Chance(0.5)) HurryAnalysis();
    if (Chance(0.5)) PumpChecking(Seconds(0.3));
    Check();
    Note("Start");
    if (!Active(kBZ_StartButtonItem)) return Fail("Start is greyed with a source, a result and a method");
    const Movie &movie = stress_.movies[size_t(shown_)];
    const Shown atStart = Shown::Now();
    UInt32 runs = 0;
    BZ_GetValidSelectedProcessTypes(&project->info.settings.cleaning, &runs);
    const size_t logBefore = LogText().size();
    // Writes held back a little, so that a Cancel finds the short run still going now and then.
    PL_SlowWritesBy(UInt32(Uniform(0, 40000)));
    TD_Click(W(kBZ_StartButtonItem));
    if (Chance(0.2)) {
      Note("Start again");
      TD_Click(W(kBZ_StartButtonItem));
    }
    Note("started, exec " + std::to_string(project->state.exec.load()));
    if (project->state.exec != kBZ_ProjStateExecuting &&
        LogText().find(" project started.", logBefore) == std::string::npos)
      return Fail("Start started no project");
    const bool cancel = Chance(0.4);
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
    if (!ended)
      return Fail("the run did not end within " + std::to_string(int(Bound())) + " s, exec " +
                  std::to_string(project->state.exec.load()) + "; log:\n" + log);
    const bool finished = log.find(" project finished.") != std::string::npos;
    ++(finished ? stress_.finished : stress_.cancelled);
    for (const auto &entry : std::filesystem::directory_iterator(stress_.results)) {
      const std::string name = entry.path().filename();
      if (name.find(".unfinished") != std::string::npos) Fail("an unfinished file is left: " + name);
    }
    // The log names the movie shown, with its frames; the run kept the settings of its Start.
    if (log.find("Name of input file: " + movie.name + "\r") == std::string::npos ||
        NumberAfter(log, "Frames") != movie.frames)
      Fail("the log names another movie than " + movie.name + " (" + std::to_string(movie.frames) + " frames):\n" +
           log.substr(0, 600));
    if (!(Shown::Now() == atStart))
      Fail("the run's settings changed: " + Shown::Now().Text() + " instead of " + atStart.Text() + " at Start");
    const std::string result = stress_.results + "/" + gResultName;
    if (finished) {
      if (!std::filesystem::exists(result)) return Fail("the finished run left no " + gResultName);
      CheckTheResult(movie, atStart, runs, result);
    }
    std::filesystem::remove(result);
    // A run closes the movie: the next project starts without one.
    shown_ = -1;
  }

  // The cleaned movie is the shown movie's: its frames, its size less the crop, its first frame; its dust kept
  // where the clicks left it kept when outlier removal alone ran.
  void CheckTheResult(const Movie &movie, const Shown &atStart, UInt32 runs, const std::string &result) {
    std::map<std::string, std::string> v = ProbeStream(result, "v:0");
    const Rect &crop = atStart.cropRect;
    const bool cut = atStart.cropping && !atStart.maskBlackBars;
    const int width = cut ? movie.width - crop.left - crop.right : movie.width;
    const int height = cut ? movie.height - crop.top - crop.bottom : movie.height;
    if (v["nb_frames"] != std::to_string(movie.frames) || v["width"] != std::to_string(width) ||
        v["height"] != std::to_string(height))
      return Fail("the result has " + v["nb_frames"] + " frames of " + v["width"] + " x " + v["height"] + ", " +
                  movie.name + " " + std::to_string(movie.frames) + " of " + std::to_string(width) + " x " +
                  std::to_string(height));
    if (!cut || (crop.top == 0 && crop.left == 0 && crop.bottom == 0 && crop.right == 0)) {
      const int from = FirstFrameFrom(result, movie.width, movie.height);
      if (from != shown_)
        Fail("the result's first frame is " + (from < 0 ? std::string("nobody") : stress_.movies[size_t(from)].name) +
             "'s, not " + movie.name + "'s");
    }
    if (movie.dusty && runs == kBZ_OutlierTypeFlag && !cut) {
      const double luma = DustLuma(result, movie.dust.frame, movie.dust);
      const double picture = DustLuma(result, movie.dust.frame - 1, movie.dust);
      const bool kept = stress_.kept[size_t(shown_)];
      if (kept ? !(luma < 40) : !(luma > picture - 25))
        Fail(std::string("the dust of ") + movie.name + " is " + (kept ? "removed" : "kept") + " (" +
             std::to_string(luma) + ") where the clicks left it " + (kept ? "kept" : "removed"));
    }
  }

  Stress &stress_;
  std::mt19937 rng_;
  int number_;
  std::string prefix_;
  int shown_ = -1;
  size_t failuresBefore_ = 0;
  static inline std::string gResultName;
};

// Each movie's own source noise, measured alone: chosen with cross-luma removal only, its analysis to its
// end. The dust of each dusty movie starts removed.
void MeasureTheMovies(Stress &stress) {
  for (size_t m = 0; m < stress.movies.size(); ++m) {
    Movie &movie = stress.movies[m];
    gJournal.Note("measure " + movie.name);
    ChooseSourceMovie(movie.path);
    Apply(kNoiseTab, kNoiseApply, false);
    Apply(kOutlierTab, kOutlierApply, false);
    Apply(kCrossLumaTab, kCrossLumaApply, true);
    if (!AnalyseNow(Bound()) || std::isnan(ShownSourceNoise())) {
      stress.failures.push_back("no source noise was measured for " + movie.name + ": " + RunState() + "\n" +
                                TraceTail(100));
      return;
    }
    movie.noise = ShownSourceNoise();
    if (movie.dusty) stress.kept[m] = false;
  }
}

void RunTheSequences(EventLoopTimerRef timer, void *) {
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (gStress == nullptr || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
  RemoveEventLoopTimer(timer);
  Stress &stress = *gStress;
  gStress = nullptr;
  PL_SetAlertRunProc(AnswerAlert);  // after start-up, which installs the real alerts
  if (!stress.measured) {
    MeasureTheMovies(stress);
    stress.measured = true;
  }
  while (stress.next < stress.sequences && stress.failures.empty()) {
    const uint32_t seed = stress.firstSeed + uint32_t(stress.next);
    Sequence sequence(stress, seed, stress.next);
    sequence.Run();
    ++stress.next;
    // Now and then the program is quit and started again in this process: the edit lists beside the movies
    // bring the clicks back.
    if (stress.next < stress.sequences && std::mt19937(seed * 2654435761u + 1)() % 4 == 0) {
      gJournal.Note("quit to start again");
      break;
    }
  }
  gJournal.Note("quit");
  BZ_SendQuitEvent();
}

TEST(RunControlStress, RandomSessionsShowAndCleanTheMovieChosenAndKeepEveryClick) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  PointUserFoldersInto(dir.File("config"));
  Stress stress;
  stress.sequences = Sequences();
  stress.firstSeed = TestSeed();
  stress.results = dir.File("results");
  std::filesystem::create_directories(stress.results);
  // Three sources of one size and different noise: two dusty pans of photographs, one read from its file
  // directly ('2vuy'), one that the main thread decodes (Motion JPEG), so that both roads of the read stage
  // meet the changes; and a noisy pattern between black bars.
  const DustSpot dust{160, 120, 25, 13, 20, 40, 9};  // on a bright part of both photographs
  struct Made {
    const char *name;
    std::string graph, codec;
    int frames;
    bool dusty;
  };
  const Made made[] = {
      {"tape.mov", DustyPan("nature/LadyBird.jpg", dust), "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 25, true},
      {"camera.mov", DustyPan("nature/Dune.jpg", DustSpot{160, 120, 27, 13, 20, 40, 9}) + ",noise=alls=8:allf=t",
       "-c:v mjpeg -q:v 2 -pix_fmt yuvj422p", 27, true},
      {"bars.mov", "testsrc2=s=160x96:r=25:d=1.24,noise=alls=16:allf=t,pad=160:120:0:12:black",
       "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy", 31, false}};
  std::vector<std::string> hashes;
  for (const Made &m : made) {
    Movie movie;
    movie.path = dir.File(m.name);
    movie.name = m.name;
    movie.frames = m.frames;
    movie.width = 160;
    movie.height = 120;
    movie.dusty = m.dusty;
    movie.dust = dust;
    movie.dust.frames = m.frames;
    ASSERT_EQ(RunCommand("ffmpeg -v error -y -f lavfi -i " + ShellQuote(m.graph) + " " + m.codec + " -threads 1 " +
                         ShellQuote(movie.path)),
              0)
        << m.graph;
    const std::vector<std::vector<uint8_t>> frames = DecodeVideoWithFfmpeg(movie.path, 160, 120);
    ASSERT_EQ(int(frames.size()), m.frames) << m.name;
    movie.firstFrame = frames[0];
    if (m.dusty) {
      ASSERT_LT(DustLuma(movie.path, dust.frame, movie.dust), 40) << m.name;
      ASSERT_GT(DustLuma(movie.path, dust.frame - 1, movie.dust), 120) << m.name << ": the dust must show";
    }
    hashes.push_back(HashFile(movie.path));
    stress.movies.push_back(movie);
  }

  // The program's trace into a file of the test's own.
  gTracePath = dir.File("trace.txt");
  std::fflush(stdout);
  const int savedOut = dup(1);
  const int trace = open(gTracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(trace, 0);
  dup2(trace, 1);
  close(trace);
  gAlerts.clear();
  gSaveQuestions = 0;
  // A run that does not end fails its sequence first; a main thread that does not come back from a step
  // is caught by the watchdog.
  gJournal.allowed = Bound() + 30;
  int status = 0;
  {
    Watchdog watchdog;
    while (status == 0 && gStress == nullptr && stress.next < stress.sequences && stress.failures.empty()) {
      gStress = &stress;
      ++stress.starts;
      EventLoopTimerRef timer = nullptr;
      InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, RunTheSequences, nullptr, &timer);
      static char name[] = "brizel";
      static char *argv[] = {name, nullptr};
      status = BZ_Main(1, argv);
      gJournal.Note("main returned");
      RemoveEventLoopTimer(timer);
    }
  }
  PL_SetAlertRunProc(nullptr);
  std::fflush(stdout);
  dup2(savedOut, 1);
  close(savedOut);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(gStress, nullptr) << "the application never came up";
  for (const std::string &failure : stress.failures) ADD_FAILURE() << failure;
  EXPECT_TRUE(gAlerts.empty()) << gAlerts.size() << " alerts, the first: " << gAlerts.front();
  EXPECT_EQ(stress.finished + stress.cancelled, stress.sequences) << "finished " << stress.finished << ", cancelled "
                                                                   << stress.cancelled;
  for (size_t m = 0; m < stress.movies.size(); ++m)
    EXPECT_EQ(HashFile(stress.movies[m].path), hashes[m]) << "a source movie was written: " << stress.movies[m].name;
  std::printf("%d sequences from seed %u in %d starts: %d runs finished, %d cancelled, %d speck clicks, %d choices "
              "during a run, %d speck list questions\n",
              stress.sequences, stress.firstSeed, stress.starts, stress.finished, stress.cancelled, stress.clicks,
              stress.choicesDuringRuns, gSaveQuestions);
}

}  // namespace
