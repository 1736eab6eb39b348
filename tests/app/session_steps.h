// Steps of a user's session with the whole application up, in-process and offscreen, shared by the tests
// that follow one session over several movies and runs: movies chosen through the Input tab's chooser (one
// that may take its time, as a user does, while the analysis goes on), methods ticked, the dialog's texts and
// the source noise figure read, the preview taken to a frame with a speck of dust and the dust clicked, and
// the cleaned movie looked at as ffmpeg decodes it.
#pragma once

#include "app/app_road.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/working_format.h"
#include "outliers/outlier_stage.h"
#include "outliers/preview_data.h"
#include "platform/core/event_loop.h"
#include "platform/core/navigation_services.h"
#include "platform/ui/window_manager_qt.h"
#include "support/gui_driver.h"
#include "support/movie_fixtures.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace bz_session {

using bz_app_road::Active;
using bz_app_road::W;

// Sanitizer builds run the pipeline many times slower: a wait sized for a plain build would end a run that
// is merely slow there as a failure.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kWaitScale = 8;
#else
constexpr double kWaitScale = 1;
#endif

inline void Pump(double seconds) { TD_RunUntil([] { return false; }, seconds); }

// The text a dialog item shows.
inline std::string DialogText(SInt32 item) {
  CFStringRef s = nullptr;
  if (GL_CopyDialogItemTextByID(BZ_GetProjDlgWindow(), HIViewID{kBZ_DialogItemSignature, item}, &s) != noErr) return "";
  PL_CFScoped<CFStringRef> held(s);
  return PL_CFStringToUTF8(s);
}

// The "Source noise" figure shown, or NaN while the item holds no number ("–", nothing measured yet).
inline double ShownSourceNoise() {
  const std::string text = DialogText(2029);
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  return end != text.c_str() ? value : NAN;
}

// The first number after `label: ` in a text ("Frames: 20"), or -1.
inline long NumberAfter(const std::string &text, const std::string &label) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(label + ": ([0-9]+)")) ? std::stol(m[1]) : -1;
}

// The chooser's answer: while it is open the application's events go on (the analysis steps, its timer) until
// `until` holds or `seconds` have passed, as while a user looks for the file.
struct PatientChooser {
  static inline std::string answer;
  static inline std::function<bool()> until;
  static inline double seconds = 0;
  static OSStatus Answer(const PL_ChooseFileRequest *, std::string *chosenPath) {
    PL_SetChooseFileProc(nullptr);
    if (seconds > 0) TD_RunUntil(until ? until : [] { return false; }, seconds);
    if (answer.empty()) return userCanceledErr;
    *chosenPath = answer;
    return noErr;
  }
};

// Input ▸ Choose… answered with `path`; the chooser stays open until `until` holds (at most `seconds`).
inline void ChooseSourceMovie(const std::string &path, std::function<bool()> until = nullptr, double seconds = 0) {
  TD_ClickTab(W(kBZ_MainTabItem), 1);
  PatientChooser::answer = path;
  PatientChooser::until = std::move(until);
  PatientChooser::seconds = seconds;
  PL_SetChooseFileProc(PatientChooser::Answer);
  TD_Click(W(2022));
  PL_SetChooseFileProc(nullptr);
}

// The result chooser of the Output tab answered with folder and name; the codec left as it is.
inline void ChooseResultMovie(const std::string &folder, const std::string &name) {
  static std::string gFolder, gName;
  gFolder = folder;
  gName = name;
  TD_ClickTab(W(kBZ_MainTabItem), 3);
  PL_SetPutFileProc([](const PL_PutFileRequest *, PL_PutFileAnswer *answer) -> OSStatus {
    answer->folderPath = gFolder;
    answer->name = gName;
    answer->replacing = false;
    answer->extensionHidden = false;
    return noErr;
  });
  TD_Click(W(2072));
  PL_SetPutFileProc(nullptr);
}

// A method's apply box on its pane, clicked when it is not as wanted.
inline void Apply(int methodTab, SInt32 applyBox, bool on) {
  TD_ClickTab(W(kBZ_MainTabItem), 2);
  TD_ClickTab(W(kBZ_MethodTabItem), methodTab);
  auto *box = qobject_cast<QAbstractButton *>(W(applyBox));
  if (box != nullptr && box->isChecked() != on) TD_Click(W(applyBox));
}
constexpr int kNoiseTab = 2, kCrossLumaTab = 4, kOutlierTab = 6;
constexpr SInt32 kNoiseApply = 2174, kCrossLumaApply = 2359, kOutlierApply = 2514;

// An analysis has run to its end and nothing more is wished or on its way.
inline bool MeasuredAndResting() {
  const BZ_ProjectState &state = gBZ.project->state;
  const BZ_ProjDlgState &dialog = gBZ.dlgData->state;
  return state.exec == kBZ_ProjStatePreviewing && state.subExec == kBZ_ProjSubStateMain && !dialog.needMovieAnalysis &&
         !dialog.needPreviewCalc && !dialog.movieAnalysisDeferred;
}

// The analysis a change scheduled has started (its timer fired), whether or not it still runs.
inline bool AnalysisStarted() { return !gBZ.dlgData->state.needMovieAnalysis; }

// Counts the next steps of analyses that the main task asks for (event 2014) as the application takes them,
// and does `atTheNext` once right after one has started (the step's run is on then for sure).
struct AnalysisSteps {
  int count = 0;
  std::function<void()> atTheNext;
  EventHandlerRef handler = nullptr;
  AnalysisSteps() {
    const EventTypeSpec spec{kBZ_ProjEventClass, kBZ_StartMovieAnalysisEvent};
    InstallEventHandler(GetApplicationEventTarget(), Take, 1, &spec, this, &handler);
  }
  ~AnalysisSteps() { RemoveEventHandler(handler); }
  AnalysisSteps(const AnalysisSteps &) = delete;
  AnalysisSteps &operator=(const AnalysisSteps &) = delete;
  static OSStatus Take(EventHandlerCallRef next, EventRef event, void *data) {
    auto *self = static_cast<AnalysisSteps *>(data);
    const OSStatus err = CallNextEventHandler(next, event);  // the application starts the step
    ++self->count;
    if (self->atTheNext && gBZ.project->state.exec == kBZ_ProjStateAnalyzingMovie) {
      std::function<void()> action = std::move(self->atTheNext);
      self->atTheNext = nullptr;
      action();
    }
    return err;
  }
};

// The run state, for a failure's message.
inline std::string RunState() {
  const BZ_ProjDlgState &dialog = gBZ.dlgData->state;
  return "exec " + std::to_string(gBZ.project->state.exec.load()) + ", subExec " +
         std::to_string(gBZ.project->state.subExec.load()) + ", analysis wished " +
         std::to_string(int(dialog.needMovieAnalysis)) + ", preview wished " +
         std::to_string(int(dialog.needPreviewCalc)) + ", analysis deferred " +
         std::to_string(int(dialog.movieAnalysisDeferred));
}

// The analysis a change scheduled starts now rather than after its delay, and runs to its end: the state
// rests, and what the run posted before it ended has reached the dialog (the loop turns once more). The state
// also rests for a moment between an analysis and the preview calculation its end asks for (the main task
// asks once the dialog has taken the end): it counts only once it holds through that turn.
inline bool AnalyseNow(double bound = 120 * kWaitScale) {
  if (gBZ.dlgData->state.needMovieAnalysis) SetEventLoopTimerNextFireTime(gBZ.dlgData->movieAnalysisTimer, 0);
  QElapsedTimer clock;
  clock.start();
  const auto left = [&] { return bound - double(clock.elapsed()) / 1000.0; };
  while (left() > 0 && TD_RunUntil(MeasuredAndResting, left())) {
    Pump(0.1);
    if (MeasuredAndResting()) return true;
  }
  return false;
}

// Runs the loop until the one-second timer has ended the run and made the dialog ready again.
inline bool WaitForTheRunsEnd(const std::string &logLine, size_t logBefore, double bound = 120 * kWaitScale) {
  return TD_RunUntil(
      [&] {
        const std::string log = bz_app_road::LogText();
        return log.size() > logBefore && log.find(logLine, logBefore) != std::string::npos &&
               gBZ.project->state.exec == kBZ_ProjStateReady;
      },
      bound);
}

// ---- A speck of dust -------------------------------------------------------------------------------------

// Natural footage (a photograph panned 2 pixels right and 1 down a frame) with one dark square speck of dust
// on one frame, not the first: the preview must be taken there, as a user does.
struct DustSpot {
  int width = 320, height = 240, frames = 25;
  int frame = 13, x = 150, y = 100, size = 9;
};
constexpr DustSpot kDust{};
constexpr int kDustFrame = kDust.frame;

// The lavfi graph of the dusty pan; `photo` picks the photograph (another one gives another movie).
inline std::string DustyPan(const std::string &photo = "nature/LadyBird.jpg", const DustSpot &d = kDust) {
  return "movie=/usr/share/backgrounds/mate/" + photo + ",scale=640:-2,loop=loop=" + std::to_string(d.frames - 1) +
         ":size=1,setpts=N/25/TB,crop=" + std::to_string(d.width) + ":" + std::to_string(d.height) +
         ":x=40+2*n:y=60+n,format=yuv444p,drawbox=x=" + std::to_string(d.x) + ":y=" + std::to_string(d.y) +
         ":w=" + std::to_string(d.size) + ":h=" + std::to_string(d.size) + ":color=black:t=fill:enable=eq(n\\," +
         std::to_string(d.frame) + ")";
}

// Mean luma of the dust's square in a frame as ffmpeg decodes the movie: 16 where the speck stays, the
// picture's own where it was removed.
inline double DustLuma(const std::string &path, int frame, const DustSpot &d = kDust) {
  const std::vector<std::vector<uint8_t>> frames = bz_test::DecodeVideoWithFfmpeg(path, d.width, d.height);
  if (frame >= int(frames.size())) return -1;
  double sum = 0;
  for (int y = d.y; y < d.y + d.size; ++y)
    for (int x = d.x; x < d.x + d.size; ++x) sum += frames[size_t(frame)][size_t(2 * (y * d.width + x) + 1)];
  return sum / (d.size * d.size);
}

// The preview's calculation on the dust's frame has ended with a speck found on the dust.
inline bool SpeckFoundOnTheDust(const DustSpot &d = kDust) {
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  if (BZ_GetPreviewWindow() == nullptr || data.frameNum != d.frame ||
      gBZ.project->state.subExec == kBZ_ProjSubStateCalcPreview || data.previewCalcDeferred ||
      data.ouPreviewData == nullptr)
    return false;
  Point dust{};
  BZ_PadPoint(false, Point{SInt16(d.y + d.size / 2), SInt16(d.x + d.size / 2)}, &dust);
  for (const BZ_OuSpeckLE *s = data.ouPreviewData->speckList; s != nullptr; s = s->next) {
    const Rect &b = s->speck.rgn.bounds;
    if (b.left <= dust.h && dust.h < b.right && b.top <= dust.v && dust.v < b.bottom) return true;
  }
  return false;
}

// What the preview shows, for a failure's message.
inline std::string PreviewState() {
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  std::string text = "preview " + std::string(BZ_GetPreviewWindow() != nullptr ? "open" : "closed") + ", frame " +
                     std::to_string(data.frameNum) + ", subExec " + std::to_string(gBZ.project->state.subExec.load()) +
                     ", specks at";
  for (const BZ_OuSpeckLE *s = data.ouPreviewData != nullptr ? data.ouPreviewData->speckList : nullptr; s != nullptr;
       s = s->next)
    text += " " + std::to_string(s->speck.rgn.bounds.left) + "," + std::to_string(s->speck.rgn.bounds.top);
  return text;
}

// The preview open from its button (when not open yet) and taken to the dust's frame in its frame field;
// true once its calculation there has found a speck on the dust.
inline bool PreviewTheDustFrame(double bound = 60 * kWaitScale, const DustSpot &d = kDust) {
  if (BZ_GetPreviewWindow() == nullptr) TD_Click(W(kBZ_PreviewButtonItem));
  WindowRef preview = BZ_GetPreviewWindow();
  if (preview == nullptr) return false;
  if (gBZ.dlgData->previewData.frameNum != d.frame) {
    QWidget *field = TD_FindControl(preview, 2019);
    if (field == nullptr) return false;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    TD_Type(field, std::to_string(d.frame + 1));  // the field counts from 1
    TD_Accept(field);
  }
  return TD_RunUntil([&] { return SpeckFoundOnTheDust(d); }, bound);
}

// The after picture (mean of its ARGB pixel's colours) at the dust's centre: dark while the speck is kept.
inline int AfterAtDust(const DustSpot &d = kDust) {
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  const GL_ProviderInfo &after = data.providerInfo[1];
  if (after.ptr == nullptr) return -1;
  const SInt32 x = d.x + d.size / 2 - data.previewTopLeft.h, y = d.y + d.size / 2 - data.previewTopLeft.v;
  const UInt8 *argb = after.ptr + after.mark + y * after.rowBytes + x * after.bytesPerPixel;
  return (argb[1] + argb[2] + argb[3]) / 3;
}
inline bool PreviewKeepsTheDust(const DustSpot &d = kDust) { return AfterAtDust(d) >= 0 && AfterAtDust(d) < 40; }
inline bool PreviewRemovesTheDust(const DustSpot &d = kDust) { return AfterAtDust(d) > 60; }

// The mark the difference view shows on the dust: red while the speck is kept, the grey and black of a speck
// found and removed (green for one the user drew); none where no speck is marked.
enum class Mark { None, Kept, Removed };
inline const char *MarkName(Mark m) { return m == Mark::Kept ? "kept" : m == Mark::Removed ? "removed" : "none"; }
inline Mark MarkAtDust(const DustSpot &d = kDust) {
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  const GL_ProviderInfo &diff = data.providerInfo[2];
  if (diff.ptr == nullptr) return Mark::None;
  const SInt32 x = d.x + d.size / 2 - data.previewTopLeft.h, y = d.y + d.size / 2 - data.previewTopLeft.v;
  const UInt8 *argb = diff.ptr + diff.mark + y * diff.rowBytes + x * diff.bytesPerPixel;
  const int r = argb[1], g = argb[2], b = argb[3];
  if ((r == 255 || r == 180) && g == 0 && b == 0) return Mark::Kept;
  if ((r == g && g == b && (r == 200 || r == 0)) || (r == 0 && (g == 200 || g == 100) && b == 0)) return Mark::Removed;
  return Mark::None;
}

// A user's click on the dust in the before view (which shows the movie at the view scale), as the window
// gets it.
inline void ClickTheDust(const DustSpot &d = kDust) {
  const BZ_PreviewData &data = gBZ.dlgData->previewData;
  const double scale = BZ_PreviewViewScale(&data);
  const QPoint at(int((d.x + d.size / 2 - data.previewTopLeft.h) * scale),
                  int((d.y + d.size / 2 - data.previewTopLeft.v) * scale));
  QTest::mouseClick(TD_FindControl(BZ_GetPreviewWindow(), 2011), Qt::LeftButton, Qt::NoModifier, at);
}

// The preview closed as a user closes it.
inline bool ClosePreview() {
  if (WindowRef preview = BZ_GetPreviewWindow()) PL_GetWindowWidget(preview)->close();
  return TD_RunUntil([] { return BZ_GetPreviewWindow() == nullptr; }, 5);
}

}  // namespace bz_session
