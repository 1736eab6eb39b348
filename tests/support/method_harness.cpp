// Headless whole runs for the method tests (see method_harness.h).
#include "support/method_harness.h"

#include "engine/closing_saving.h"
#include "engine/engine_wiring.h"
#include "engine/main_task.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/stage_access.h"
#include "engine/stage_table.h"
#include "methods/logo_params.h"
#include "methods/noise_reduction_stage.h"
#include "methods/noise_tables.h"
#include "methods/spectral_windows.h"
#include "outliers/outlier_edit_lists.h"
#include "movie/movie_queries.h"
#include "movie/movie_time.h"
#include "platform/core/cf_string.h"
#include "platform/core/files.h"
#include "platform/core/memory.h"
#include "platform/core/testing/fault_switches.h"
#include "platform/movie/movie_toolbox.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/movie_fixtures.h"
#include "support/task_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>

namespace bz_test {
namespace {

// Every wait on the event loop below gives up after this many seconds.
constexpr EventTimeout kLimit = 120;  // seconds; a run that takes longer has hung

// The dialog's and the shell's answers during a run, and what the main thread was told.
struct HarnessHost {
  // getAppPrefs hands out a copy of this on each call, so fields must be set before the run
  // starts.
  BZ_AppPrefs prefs{};
  BZ_ProjDlgState dlgState{};
  // Bit sets of automatic settings, asked and done; the engine's tasks read and update them, hence
  // atomic.
  std::atomic<UInt32> autoSettCalc{0};
  std::atomic<UInt32> autoSettCalculated{0};
  SInt32 previewFrame = 0;
  BZ_PreviewData *previewData = nullptr;
  bool keepOutlierEdits = false;
  bool showFrames = false;
  WindowRef dialogWindow = nullptr;
  // Set before Install; read by the hooks and the event handler.
  MethodRunResult *result = nullptr;  // main thread only
  BZ_ProjPtr project = nullptr;
  // analysing and statisticsStep decide whether a StartMovieAnalysis event starts another stage.
  bool analysing = false;
  bool statisticsStep = true;
  std::mutex logMutex;  // the log is written from the tasks

  // The asked settings not yet calculated.
  UInt32 Pending() const { return autoSettCalc & ~autoSettCalculated; }

  void Install() {
    prefs.copySound = true;
    prefs.maxIRE = 120;
    BZ_EngineHost h{};
    h.refCon = this;
    h.getAppPrefs = [](void *r, BZ_AppPrefs *p) { *p = static_cast<HarnessHost *>(r)->prefs; };
    h.getDialogStatePtr = [](void *r) { return &static_cast<HarnessHost *>(r)->dlgState; };
    // pending & (0u - pending) keeps only the lowest set bit: 0b0110 gives 0b0010, nothing pending
    // gives 0, so stages come one at a time from the lowest bit up.
    h.getAutoSettStage = [](void *r) {
      const UInt32 pending = static_cast<HarnessHost *>(r)->Pending();
      return pending & (0u - pending);
    };
    h.setAutoSettCalculated = [](void *r) {
      auto *self = static_cast<HarnessHost *>(r);
      const UInt32 pending = self->Pending();
      // Marks that same lowest bit done, so the next getAutoSettStage moves on to the next bit.
      self->autoSettCalculated |= pending & (0u - pending);
    };
    h.getPreviewFrameNum = [](void *r) { return static_cast<HarnessHost *>(r)->previewFrame; };
    // As the dialog answers: logo removal through a mask is valid too when the logo method holds a mask or a
    // mask file (the plain host knows none).
    h.getValidSelectedProcessTypes = [](void *, const BZ_CleaninSett *cleaning, UInt32 *types) {
      OSStatus err = BZ_GetPlainEngineHost()->getValidSelectedProcessTypes(nullptr, cleaning, types);
      const BZ_RlDlgTaskData *logo = gBZ.dlgTaskData.rlDlgTaskData;
      // The plain host's answer is widened only when it succeeded, logo removal is on and the logo
      // data holds a mask function or a non-empty mask file.
      if (err == noErr && cleaning != nullptr && cleaning->removeLogo.apply && logo != nullptr &&
          (logo->isMaskPixel != nullptr || !IsZeroRef(logo->maskFile)))
        *types |= kBZ_RlTypeFlag;
      return err;
    };
    h.setProjectMessageInLog = [](void *r, CFStringRef text) {
      auto *self = static_cast<HarnessHost *>(r);
      char line[512] = {};
      // A null text logs an empty line.
      if (text != nullptr) CFStringGetCString(text, line, sizeof line, kCFStringEncodingUTF8);
      // The hooks run on the engine's tasks, so the push into logLines is locked.
      std::lock_guard<std::mutex> lock(self->logMutex);
      self->result->logLines.push_back(line);
      return OSStatus(noErr);
    };
    h.showError = [](void *, OSStatus) {};
    // A fixed range of 0 to 1000 with nothing shown.
    h.getProgressBar = [](void *, SInt32 *v, SInt32 *m) {
      *v = 0;
      *m = 1000;
      return OSStatus(noErr);
    };
    h.setProgressBarValue = [](void *, SInt32) {};
    h.setProgressText = [](void *, SInt32, CFStringRef) {};
    h.showsProgressFrames = [](void *r) { return Boolean(static_cast<HarnessHost *>(r)->showFrames); };
    // These optional hooks stay empty in h unless the options give their data.
    if (previewData != nullptr)
      h.getPreviewDataPtr = [](void *r) { return static_cast<HarnessHost *>(r)->previewData; };
    if (dialogWindow != nullptr)
      h.getProjDlgWindow = [](void *r) { return static_cast<HarnessHost *>(r)->dialogWindow; };
    if (keepOutlierEdits)
      h.saveOutlierEditListFinalDontAsk = [](void *, BZ_OuDlgTaskData *ou) {
        return ou != nullptr ? BZ_SaveOutlierEditListFinalDontAsk(ou) : OSStatus(noErr);
      };
    BZ_SetEngineHost(&h);
  }
};

// Null outside RunMethodProject, when the handler passes every event on.
HarnessHost *gHarness = nullptr;

// The stage that waits on its semaphore for the main thread's logo work.
void SignalLogoStage() {
  if (gBZ.project == nullptr) return;
  // The logo stage's buffer is the first of its stage type; without it or its semaphore nothing is
  // signalled.
  BZ_BuffInfo *logo = BZ_GetBufferInfoByStageType(gBZ.project->dynIO_Info.buffInfo, kBZ_RlTaskType, 0);
  if (logo != nullptr && logo->semaphore != nullptr) MPSignalSemaphore(logo->semaphore);
}

BZ_RlParams *RlParamsOf(EventRef event) {
  BZ_RlParams *params = nullptr;
  // params stays null when the event carries no such parameter.
  GetEventParameter(event, kBZ_RlParamsEventParam, kBZ_RlParamsEventParam, nullptr, sizeof params, nullptr, &params);
  return params;
}

void KeepError(OSStatus err) {
  // noErr and a missing project keep nothing; any other error goes to BZ_KeepFirstError.
  if (err != noErr && gBZ.project != nullptr) BZ_KeepFirstError(gBZ.project, err);
}

// The shell's part of the methods' events, the progress frames, and the steps between analysis runs.
OSStatus HandleMethodEvent(EventHandlerCallRef callRef, EventRef event, void *) {
  HarnessHost *h = gHarness;
  // Only project-class events during a run; others go on to the next handler.
  if (h == nullptr || GetEventClass(event) != kBZ_ProjEventClass) return eventNotHandledErr;
  // Tests fill the routines they need; an empty routine counts as noErr, so its event only does
  // the signalling below.
  MethodEventRoutines &routines = MethodRoutines();
  switch (GetEventKind(event)) {
    case kBZ_SetValueInDialogEvent: {
      float value = 0;
      SInt16 item = 0;
      GetEventParameter(event, kBZ_ValueEventParam, kBZ_ValueEventParam, nullptr, sizeof value, nullptr, &value);
      GetEventParameter(event, kBZ_ItemEventParam, kBZ_ItemEventParam, nullptr, sizeof item, nullptr, &item);
      // Recorded as (item, value) pairs in the order sent, in place of a dialog.
      h->result->dialogValues.emplace_back(item, value);
      return noErr;
    }
    case kBZ_SetValueRelevantDigitsInDialogEvent: {
      float value = 0;
      SInt16 item = 0;
      SInt32 digits = 0;
      GetEventParameter(event, kBZ_ValueEventParam, kBZ_ValueEventParam, nullptr, sizeof value, nullptr, &value);
      GetEventParameter(event, kBZ_ItemEventParam, kBZ_ItemEventParam, nullptr, sizeof item, nullptr, &item);
      GetEventParameter(event, kBZ_PrecisionEventParam, kBZ_PrecisionEventParam, nullptr, sizeof digits, nullptr,
                        &digits);
      // As above, with the precision kept alongside.
      h->result->relevantDigitValues.emplace_back(item, value, digits);
      return noErr;
    }
    case kBZ_GetFadeFrameNumbersEvent: {
      // Always signalled, also after a failure: the stage must not wait forever (it reads the error).
      KeepError(routines.getFadeFrameNumbers ? routines.getFadeFrameNumbers(RlParamsOf(event)) : noErr);
      SignalLogoStage();
      return noErr;
    }
    case kBZ_SetLogoMaskPicEvent:
      // As with fade frames, the logo stage is signalled whatever the routine returns.
      KeepError(routines.setLogoMaskPic ? routines.setLogoMaskPic(RlParamsOf(event)) : noErr);
      SignalLogoStage();
      return noErr;
    case kBZ_SetLogoTransparencyEvent:
      // No stage waits on these two, so nothing is signalled.
      KeepError(routines.setLogoTransparency ? routines.setLogoTransparency() : noErr);
      return noErr;
    case kBZ_DrawNoiseSpectrEvent:
      KeepError(routines.drawNoiseSpectr ? routines.drawNoiseSpectr(event) : noErr);
      return noErr;
    case kBZ_ShowProgressFrameEvent: {
      BZ_FrameBuffInfo *info = nullptr;
      GetEventParameter(event, kBZ_FrameBuffInfoEventParam, kBZ_FrameBuffInfoEventParam, nullptr, sizeof info, nullptr,
                        &info);
      // shownFrames keeps frame numbers in the order shown.
      if (info != nullptr) h->result->shownFrames.push_back(info->frameNum);
      // Drawn: the stage may let the frame go, and the next one is due.
      if (h->project != nullptr) {
        h->project->progress.show = true;
        BZ_BuffInfo *display = BZ_GetDisplayBuffer(h->project);
        // The flag on the display buffer's event lets the stage go on.
        if (display != nullptr && display->event != nullptr) MPSetEvent(display->event, kBZ_DisplayDecompressDoneFlag);
      }
      return noErr;
    }
    case kBZ_StartMovieAnalysisEvent:
      // The next automatic-settings stage, as the dialog starts it.
      if (h->project != nullptr && h->analysing && (h->Pending() != 0 || h->statisticsStep)) {
        // With statisticsStep on, a stage is started even when no setting is pending.
        h->project->state.exec = kBZ_ProjStateAnalyzingMovie;
        h->project->state.subExec = kBZ_ProjSubStateCalcAutoSett;
        BZ_PostRunProjectMessage(h->project);
      }
      return noErr;
    case kBZ_ProjectRunFinishedEvent:
      // Counted here, then still handed to the engine's handler.
      ++h->result->runsFinished;
      return CallNextEventHandler(callRef, event);
    default:
      // Other kinds go to the handlers installed before this one.
      return eventNotHandledErr;
  }
}

// Each entry matches one case of HandleMethodEvent's switch; a new case needs an entry here.
constexpr EventTypeSpec kHarnessEvents[] = {
    {kBZ_ProjEventClass, kBZ_SetValueInDialogEvent},     {kBZ_ProjEventClass, kBZ_SetValueRelevantDigitsInDialogEvent},
    {kBZ_ProjEventClass, kBZ_GetFadeFrameNumbersEvent},  {kBZ_ProjEventClass, kBZ_SetLogoMaskPicEvent},
    {kBZ_ProjEventClass, kBZ_SetLogoTransparencyEvent},  {kBZ_ProjEventClass, kBZ_DrawNoiseSpectrEvent},
    {kBZ_ProjEventClass, kBZ_ShowProgressFrameEvent},    {kBZ_ProjEventClass, kBZ_StartMovieAnalysisEvent},
    {kBZ_ProjEventClass, kBZ_ProjectRunFinishedEvent},
};

// A source described as the project dialog describes a movie it opens: codec, size and fields from its video
// description, frames evenly spaced for MPEG kinds, counted for the others.
void DescribeOpenedSource(Movie src, BZ_StatMovInfo *sources, int fileNum) {
  // movies points at this source's entry, so movies[0] below is sources[fileNum].
  BZ_StatMovInfo *movies = sources + fileNum;
  GetMovieMatrix(src, &movies[0].movieMatrix);  // the matrix it was opened with, as the dialog keeps it
  Track srcTrack = QT_GetFirstEnabledVisualTrack(src);
  Media srcMedia = srcTrack != nullptr ? GetTrackMedia(srcTrack) : nullptr;
  EXPECT_NE(nullptr, srcMedia);
  // An empty handle for GetMediaSampleDescription to fill; if it stays empty, type, height and
  // width are 0.
  ImageDescriptionHandle srcDesc = reinterpret_cast<ImageDescriptionHandle>(NewHandle(0));
  GetMediaSampleDescription(srcMedia, 1, reinterpret_cast<SampleDescriptionHandle>(srcDesc));
  const bool described = GetHandleSize(reinterpret_cast<Handle>(srcDesc)) > 0;
  const CodecType srcType = described ? (**srcDesc).cType : 0;
  const SInt32 height = described ? (**srcDesc).height : 0, width = described ? (**srcDesc).width : 0;
  DisposeHandle(reinterpret_cast<Handle>(srcDesc));
  // A movie time scale that cannot hold the frames' times takes the media's (600 units or more).
  const TimeScale mediaScale = srcMedia != nullptr ? GetMediaTimeScale(srcMedia) : 0;
  // Only media scales of 600 or more are taken, and only when the movie scale is no multiple:
  // movie 600 with media 30000 switches to 30000, movie 1200 with media 600 stays.
  if (mediaScale >= 600 && GetMovieTimeScale(src) % mediaScale != 0) SetMovieTimeScale(src, mediaScale);
  SInt32 frames = 0;
  // MPEG kinds get frame count and durations from QT_GetMpegInfo; other kinds have their frames
  // counted.
  if (srcType == 'm2v ' || srcType == 'm1v ') {
    EXPECT_EQ(noErr, QT_GetMpegInfo(src, &movies[0].isPAL, &frames, &movies[0].frameDuration, &movies[0].frameDurationF));
    // As the opening does: pictures that leave frame times empty are counted as the movie steps through them.
    movies[0].mpegPicturesMissing = QT_MpegPicturesMissing(src, movies[0].frameDurationF);
    if (movies[0].mpegPicturesMissing) {
      EXPECT_EQ(noErr, QT_GetNumVisualMovieSamples(src, 0, GetMovieDuration(src), &frames));
    }
  } else {
    EXPECT_EQ(noErr, QT_CountMovieFrames(src, &frames, nullptr));
  }
  DescribeSource(sources, fileNum, height, width, frames, srcType);
  movies[0].videoDuration = GetMovieDuration(src);
  // Seconds per frame, skipped for zero frames: 3000 units at scale 600 over 150 frames give 5 /
  // 150 ≈ 0.033 s.
  if (frames > 0)
    movies[0].avFrameDuration = float(GetMovieDuration(src)) / float(GetMovieTimeScale(src)) / float(frames);
  Boolean hasFiel = false, fromStream = false, interlaced = false, topFirst = false;
  EXPECT_EQ(noErr, QT_GetFieldStructure(srcMedia, &hasFiel, &fromStream, &interlaced, &topFirst));
  movies[0].hasFielExt = hasFiel;
  movies[0].hasStreamFields = fromStream;
  movies[0].interlaced = interlaced;
  movies[0].topFieldFirst = topFirst;
  // Fixed values, not read from the movie.
  movies[0].hasOneSimpleVideoTrack = true;
  movies[0].numVisualTracks = QT_CountEnabledVisualTracks(src);
  movies[0].numDataRefIndexes = 1;
  movies[0].isVideoRange = true;
  movies[0].gamma = 2.2f;
  movies[0].movieTimeScale = GetMovieTimeScale(src);
  // Comes after the time scale check, so the list is built on the scale stored in movieTimeScale.
  EXPECT_EQ(noErr, BZ_MakeMovieTimeList(src, &movies[0]));
}

// The frame-analysis tasks are kept between runs; a test leaves none behind.
void EndAnalysisTasks() {
  BZ_DlgTaskData &dlg = gBZ.dlgTaskData;
  // Only tasks with an ID are running and are terminated.
  for (MP_TaskData *task : {&dlg.whiteLineTaskData, &dlg.blackBarsTaskData, &dlg.noiseLevelTaskData,
                            &dlg.frameDiffTaskData})
    if (task->ID != nullptr) MP_TerminateTask(task, true, noErr);
}

}  // namespace

MethodEventRoutines &MethodRoutines() {
  // One set per process: routines a test fills stay set for later runs until changed.
  static MethodEventRoutines routines;
  return routines;
}

BZ_CleaninSett NoCleaning() {
  // Defaults made from zeroed movie descriptions; only the cleaning part is kept.
  BZ_StatMovInfo movies[kBZ_MaxNumFiles] = {};
  BZ_ProjSett settings{};
  BZ_MakeDefaultProjSett(movies, &settings);
  BZ_CleaninSett c = settings.cleaning;
  // Every method's apply flag is turned off; their other settings keep the defaults.
  c.average.apply = c.noiseRed.apply = c.removeLogo.apply = c.crossLuma.apply = c.varBr.apply = c.ou.apply = false;
  return c;
}

std::string HashFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // An unopenable file gives an empty string, so two missing files compare equal.
  if (!in) return "";
  // 64-bit FNV-1a: enough to tell a changed file from an unchanged one.
  UInt64 hash = 1469598103934665603ull;
  char buffer[1 << 16];
  // A short last block fails the read with gcount() > 0: it is hashed and the loop ends; a file of
  // whole 64 KiB blocks ends when the next read gets nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) hash = (hash ^ UInt8(buffer[i])) * 1099511628211ull;
    if (!in) break;
  }
  char text[17];
  // 16 hex digits, zero-padded.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The random-noise tables of the process, made once from a fixed seed as the shell's start-up makes them (a
// test project clears gBZ's pointer when it ends, so every run puts it back).
static void UseNoiseTables() {
  // Survives between runs; only the first run makes the tables.
  static BZ_RnDlgTaskData *tables = nullptr;
  if (tables == nullptr) {
    gBZ.dlgTaskData.rnDlgTaskData = nullptr;
    EXPECT_EQ(BZ_RnInitDlgTaskData(&gBZ.dlgTaskData.rnDlgTaskData), noErr);
    EXPECT_EQ(BZ_InitVectorFloatStorage(&gBZ.dlgTaskData), noErr);
    // The fixed seed is on only while the tables are made.
    BZ_RnSetNoiseTablesSeed(true, 2024);
    EXPECT_EQ(BZ_CreateNoiseTables(nullptr), noErr);
    BZ_RnSetNoiseTablesSeed(false, 0);
    tables = gBZ.dlgTaskData.rnDlgTaskData;
  }
  // Each run puts the kept tables back.
  gBZ.dlgTaskData.rnDlgTaskData = tables;
}

MethodRunResult RunMethodProject(const TempDir &dir, const MethodRunOptions &options) {
  MethodRunResult r;
  const std::string srcPath = dir.File(options.source), outPath = dir.File(options.target);
  // Hashed before and after, so a test can tell whether the run changed its source.
  r.sourceHashBefore = HashFile(srcPath);
  FakeHome home(dir.path());
  CurrentProject project;
  HarnessHost host;
  host.result = &r;
  host.project = project.get();
  host.autoSettCalc = options.autoSettCalc;
  host.previewFrame = options.previewFrame;
  host.prefs.yuvSanityCheck = options.legalise;
  host.previewData = options.previewData;
  host.keepOutlierEdits = options.keepOutlierEdits;
  host.dialogWindow = options.dialogWindow;
  host.showFrames = options.recordShownFrames;
  host.analysing = options.kind == MethodRunKind::kAnalysis;
  host.statisticsStep = options.statisticsStep;
  // Installed after the fields above: previewData, dialogWindow and keepOutlierEdits decide inside
  // Install which optional hooks exist.
  host.Install();
  UseNoiseTables();
  // Only entries 1 and 2 follow the option.
  host.dlgState.noiseTablesReady[1] = host.dlgState.noiseTablesReady[2] = options.noiseTablesReady;
  gHarness = &host;
  // Live tasks before the run; cleanup waits until the count is back to this.
  const ItemCount baseTasks = PL_MPLiveTaskCount();
  // Reset to 0 when the run ends.
  gBZ.numProcessors = ItemCount(options.workers);

  Movie src = nullptr;
  EXPECT_EQ(noErr, OpenMovieAtPath(srcPath, &src));
  BZ_StatMovInfo *movies = project.statMovInfo();
  // A source that did not open is not described.
  if (src != nullptr) DescribeOpenedSource(src, movies, 0);
  Movie src2 = nullptr;
  // An empty source2 opens no second movie and leaves its hashes empty.
  const std::string src2Path = options.source2.empty() ? "" : dir.File(options.source2);
  if (!src2Path.empty()) {
    r.source2HashBefore = HashFile(src2Path);
    EXPECT_EQ(noErr, OpenMovieAtPath(src2Path, &src2));
    if (src2 != nullptr) DescribeOpenedSource(src2, movies, 1);
  }
  // Defaults from the described sources; the fields set next override them.
  BZ_MakeDefaultProjSett(movies, &project->info.settings);
  project->info.settings.cleaning = options.cleaning ? *options.cleaning : NoCleaning();
  project->info.settings.output.cType = options.out;
  project->info.settings.output.makeNoiseMovie = options.noiseMovie;
  // Unless the project's field defaults are asked, the input fields follow the first source;
  // inputFields, when given, overrides both.
  if (!options.projectFieldDefaults) {
    project->info.settings.input.interlaced = movies[0].interlaced;
    project->info.settings.input.topFieldFirst = movies[0].topFieldFirst;
  }
  if (options.inputFields) {
    project->info.settings.input.interlaced = options.inputFields->first;
    project->info.settings.input.topFieldFirst = options.inputFields->second;
  }
  const Rect &m = options.crop;
  // Cropping is on when any edge is nonzero; an all-zero rect leaves it off.
  project->info.settings.input.cropping = m.top != 0 || m.left != 0 || m.bottom != 0 || m.right != 0;
  project->info.settings.input.cropRect = m;
  project->info.dynMovieInfo.sourceMovie[0] = src;
  project->info.srcFileData[0].fileRef = RefFor(srcPath);
  if (src2 != nullptr) {
    project->info.dynMovieInfo.sourceMovie[1] = src2;
    project->info.srcFileData[1].fileRef = RefFor(src2Path);
  }
  project->info.targetFileData[0].parentRef = RefFor(dir.path());
  project->info.targetFileData[0].fileName = Name(options.target.c_str());

  MPSemaphoreID prf = nullptr;
  // A semaphore of at most one count, starting at 0.
  EXPECT_EQ(MPCreateSemaphore(1, 0, &prf), noErr);
  gBZ.dlgTaskData.prfSemaphore = prf;
  EventHandlerRef engineHandler = nullptr, harnessHandler = nullptr;
  EXPECT_EQ(BZ_InstallEngineEventHandlers(&engineHandler), noErr);
  // Installed later, so it sees the events first and passes 2009 on to the engine's handler.
  EXPECT_EQ(InstallApplicationEventHandler(HandleMethodEvent, std::size(kHarnessEvents), kHarnessEvents, nullptr,
                                           &harnessHandler),
            noErr);
  // Stage entry points, the termination queue, then this project's main task, in this order.
  BZ_InstallStageEntryPoints();
  EXPECT_EQ(MPCreateQueue(&gBZ.mainTaskData.termQueue), noErr);
  EXPECT_EQ(BZ_CreateMainTask(project.get()), noErr);
  if (options.recordShownFrames) project->progress.show = true;

  if (options.kind == MethodRunKind::kExecute) {
    EXPECT_EQ(BZ_CreateBuffers(), noErr);
    if (options.stop == RunStop::kWriteError) {
      // Two bytes per pixel: 720 × 576 gives 829440 bytes a frame, so 10 frames fail after 4147200
      // bytes, half-way.
      const SInt64 frameBytes = SInt64(movies[0].width) * movies[0].height * 2;
      PL_FailWritesAfterBytes(frameBytes * movies[0].numFrames / 2);
    }
    // Each write waits a little, so the run's second half outlasts the cancel's way to the engine even when
    // the machine is busy: an idle one writes a small movie whole before the cancel arrives.
    if (options.stop == RunStop::kCancel) PL_SlowWritesBy(20000);
    const OSStatus started = BZ_StartProject();
    EXPECT_EQ(noErr, started);
    // The noise movie's path is read only after a successful start.
    if (options.noiseMovie && started == noErr) r.noisePath = SavedTargetPath(project->info.targetFileData[1]);
    if (options.stop == RunStop::kCancel) {
      // Half-way: once half the picture bytes are in the target file.
      const auto half = std::uintmax_t(movies[0].width) * std::uintmax_t(movies[0].height) * std::uintmax_t(movies[0].numFrames);
      PL_RunEventLoopUntil([&] {
        std::error_code ec;
        // The run writes to the target name with .unfinished appended; a failed size read does not
        // count.
        return std::filesystem::file_size(outPath + ".unfinished", ec) >= half && !ec;
      }, kLimit);
      MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_MainThreadTaskType), project.get(),
                    BZ_Word(kBZ_CancelProjectMessage));
    } else if (options.stop == RunStop::kCancelEarly) {
      // Runs the event loop 0.3 s with nothing to wait for, then cancels.
      PL_RunEventLoopUntil([] { return false; }, 0.3);
      MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_MainThreadTaskType), project.get(),
                    BZ_Word(kBZ_CancelProjectMessage));
    }
    void *code = nullptr;
    if (started == noErr) {
      const auto ended = [&] {
        // The end is the main task's message on outputQueue, polled without waiting; its code goes
        // to r.code.
        return MPWaitOnQueue(gBZ.mainTaskData.outputQueue, nullptr, nullptr, &code, kDurationImmediate) == noErr;
      };
      if (PL_RunEventLoopUntil(ended, kLimit) != noErr) {
        // Past kLimit the run is cancelled and given another kLimit; StopOrAbort gets whether it
        // then ended.
        ADD_FAILURE() << "the execution did not end in time: it is cancelled";
        MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_MainThreadTaskType), project.get(),
                      BZ_Word(kBZ_CancelProjectMessage));
        StopOrAbort(PL_RunEventLoopUntil(ended, kLimit) == noErr);
      }
      r.code = intptr_t(code);
    }
    // Reset before saving or deleting, so neither that nor the next test meets the faults.
    PL_FailWritesAfterBytes(-1);
    PL_SlowWritesBy(0);
    r.exec = project->state.exec.load();
    r.error = project->state.error;
    // Saved only when finished with code 0; otherwise the project's files are deleted.
    if (r.exec == kBZ_ProjStateFinished && r.code == 0)
      r.save = BZ_SaveTargetMovies(project.get());
    else
      BZ_DeleteProjectFiles(project.get());
  } else {
    // As the dialog starts a preview calculation or an analysis: the table for that run, the sources opened,
    // then the run message.
    const bool preview = options.kind == MethodRunKind::kPreview;
    project->state.exec = preview ? kBZ_ProjStatePreviewing : kBZ_ProjStateAnalyzingMovie;
    project->state.subExec = preview ? kBZ_ProjSubStateCalcPreview : kBZ_ProjSubStateCalcAutoSett;
    OSStatus err = BZ_CreateBuffers();
    EXPECT_EQ(noErr, err);
    if (err == noErr) {
      err = BZ_ReinitProject(project.get());
      EXPECT_EQ(noErr, err);
    }
    if (err == noErr) {
      BZ_PostRunProjectMessage(project.get());
      // Every asked automatic setting and the statistics step: one 2009 each, then no stage runs. A failed
      // run ends the series.
      SInt32 expectedRuns = 0;
      // bits &= bits - 1 clears the lowest set bit, so 0b1011 counts 3 runs.
      for (UInt32 bits = options.autoSettCalc; bits != 0; bits &= bits - 1) ++expectedRuns;
      // One more for a preview, the statistics step, or when no setting is asked.
      if (preview || options.statisticsStep || expectedRuns == 0) ++expectedRuns;
      const auto idle = [&] {
        // Idle: every sub-task closed and no event left in the main queue.
        return BZ_AllSubTasksClosed(project->dynIO_Info.buffInfo) && GetNumEventsInQueue(GetMainEventQueue()) == 0;
      };
      if (PL_RunEventLoopUntil([&] {
            // An error ends the wait early, as a failed run ends the series.
            return (r.runsFinished >= expectedRuns || project->state.error != noErr) && idle();
          }, kLimit) != noErr) {
        ADD_FAILURE() << "the run did not end in time: it is stopped";
        // On time-out the dialog's cancel for this kind of run is sent, then only idle is awaited.
        MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_ProjDlgTaskType), project.get(),
                      BZ_Word(preview ? kBZ_CancelPreviewCalcMessage : kBZ_CancelMovieAnalysisMessage));
        StopOrAbort(PL_RunEventLoopUntil(idle, kLimit) == noErr);
      }
    }
    r.exec = project->state.exec.load();
    r.error = project->state.error;
  }
  BZ_TakeRunMeasurements(project.get());  // as the dialog does when it shows them
  // Copied after the run, so the test sees the cleaning settings as the project holds them at its
  // end.
  r.cleaning = project->info.settings.cleaning;
  // Called while the project and host still exist.
  if (options.atRunEnd) options.atRunEnd();
  BZ_DisposeProject(nullptr);

  // Tells the main task to quit, then waits for its term message.
  MPNotifyQueue(gBZ.mainTaskData.inputQueue, BZ_Word(kBZ_MainThreadTaskType), project.get(),
                BZ_Word(kBZ_AppQuitMessage));
  OSStatus err = eventLoopTimedOutErr;
  PL_RunEventLoopUntil([&] { return (err = BZ_WaitForMainTaskTermMessage(kDurationImmediate)) != kMPTimeoutErr; },
                       kLimit);
  EndAnalysisTasks();
  // Waits until every task the run started is gone; StopOrAbort gets whether that came within
  // kLimit.
  StopOrAbort(PL_RunEventLoopUntil([&] { return PL_MPLiveTaskCount() == baseTasks; }, kLimit) == noErr);
  MP_DeleteQueue(&gBZ.mainTaskData.termQueue);
  // Destroyed in place and rebuilt, so the next run's main task data starts fresh.
  gBZ.mainTaskData.~MP_TaskData();
  new (&gBZ.mainTaskData) MP_TaskData{};
  // exchange clears the shared pointer before the semaphore is deleted.
  prf = gBZ.dlgTaskData.prfSemaphore.exchange(nullptr);
  MP_DeleteSemaphore(&prf);
  RemoveEventHandler(harnessHandler);
  RemoveEventHandler(engineHandler);
  // Leftover events are dropped so they cannot reach the next run's handlers.
  FlushEventQueue(GetMainEventQueue());
  gHarness = nullptr;
  gBZ.numProcessors = 0;
  // Movies are disposed only after the tasks that used them are gone.
  if (src != nullptr) DisposeMovie(src);
  if (src2 != nullptr) DisposeMovie(src2);
  // Checked once everything has ended: the target's existence and whether the sources changed.
  r.targetExists = std::filesystem::exists(outPath);
  r.sourceHashAfter = HashFile(srcPath);
  if (!src2Path.empty()) r.source2HashAfter = HashFile(src2Path);
  return r;
}

}  // namespace bz_test
