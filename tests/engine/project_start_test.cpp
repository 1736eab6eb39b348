// The start of a project without a window: the target movie file with its 16-byte header, its track, media
// and description, the sample-reference state, the dialog's and the shell's steps in order, state executing
// and the run message to the main task; a failing step deleting what was made; the codec a compression uses.
#include "engine/project_start.h"
#include "engine/closing_saving.h"

#include "engine/runtime/engine_host.h"
#include "engine/write_stage.h"
#include "methods/logo_params.h"
#include "methods/logo_stage.h"
#include "movie/movie_errors.h"
#include "platform/core/cf_string.h"
#include "platform/core/fixed_math.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_toolbox.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"
#include "support/task_check.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bz_test::FromWord;

// A host that records the dialog's and the shell's routines in the order the engine calls them, and can make
// one of them fail.
struct StartHost {
  std::vector<std::string> calls;
  std::vector<std::string> log;
  std::string failing;
  OSStatus failError = noErr;
  bool previewOpen = false;
  bool exampleOpen = false;
  FSRef savedPrevOutputFolder{};
  BZ_ProjPtr infoProject = nullptr;
};
StartHost *gStartHost = nullptr;

OSStatus Call(const char *name) {
  gStartHost->calls.push_back(name);
  return gStartHost->failing == name ? gStartHost->failError : noErr;
}
WindowRef FakeWindow(int n) { return reinterpret_cast<WindowRef>(uintptr_t(0x1000 + n)); }
WindowRef GetProjDlgWindow(void *) { return FakeWindow(1); }
WindowRef GetPreviewWindow(void *) { return gStartHost->previewOpen ? FakeWindow(3) : nullptr; }
WindowRef GetExampleWindow(void *) { return gStartHost->exampleOpen ? FakeWindow(6) : nullptr; }
OSStatus ProjDlgSaveProjSett(void *, WindowRef w) {
  EXPECT_EQ(w, FakeWindow(1));
  return Call("projDlgSaveProjSett");
}
void SaveAppPrefs(void *, const BZ_AppPrefs *prefs) {
  Call("saveAppPrefs");
  gStartHost->savedPrevOutputFolder = prefs->prevOutputFolder;
}
OSStatus StopMovieAnalysis(void *, Boolean *, Boolean waiting) {
  EXPECT_TRUE(waiting) << "the start waits until the analysis has stopped";
  return Call("stopMovieAnalysis");
}
OSStatus ClosePreview(void *, WindowRef w) {
  EXPECT_EQ(w, FakeWindow(3));
  return Call("closePreview");
}
OSStatus SendWindowCloseEvent(void *, WindowRef w) {
  EXPECT_EQ(w, FakeWindow(6));
  return Call("closeExample");
}
OSStatus ReactivateControls(void *, WindowRef, Boolean activate) {
  return Call(activate ? "activateControls" : "deactivateControls");
}
OSStatus ReinitDialog(void *, WindowRef) { return Call("reinitDialog"); }
OSStatus ReinitProgress(void *, BZ_ProjPtr) { return Call("reinitProgress"); }
OSStatus SetProgressIndicatorState(void *, WindowRef, HIViewID item, Boolean determinate) {
  EXPECT_EQ(item.signature, OSType('Orl1'));
  EXPECT_EQ(item.id, 2082);
  EXPECT_TRUE(determinate);
  return Call("progressBarDeterminate");
}
OSStatus ActivateDialogItem(void *, WindowRef, HIViewID item, Boolean activate) {
  EXPECT_EQ(item.id, 2002);
  EXPECT_FALSE(activate);
  return Call("deactivatePreviewButton");
}
OSStatus SaveOutlierEdits(void *, BZ_OuDlgTaskData *) { return Call("saveOutlierEdits"); }
OSStatus SetProjectInfoInLog(void *, BZ_ProjPtr project) {
  gStartHost->infoProject = project;
  return Call("projectInfoInLog");
}
OSStatus Log(void *, CFStringRef text) {
  char line[256] = {};
  CFStringGetCString(text, line, sizeof line, kCFStringEncodingUTF8);
  gStartHost->log.push_back(line);
  return noErr;
}

class ProjectStart : public ::testing::Test {
 protected:
  void SetUp() override {
    gStartHost = &host_;
    BZ_EngineHost host{};
    host.getProjDlgWindow = GetProjDlgWindow;
    host.getPreviewWindow = GetPreviewWindow;
    host.getExampleWindow = GetExampleWindow;
    host.projDlgSaveProjSett = ProjDlgSaveProjSett;
    host.saveAppPrefs = SaveAppPrefs;
    host.stopMovieAnalysis = StopMovieAnalysis;
    host.closePreview = ClosePreview;
    host.sendWindowCloseEvent = SendWindowCloseEvent;
    host.reactivateControls = ReactivateControls;
    host.reinitDialog = ReinitDialog;
    host.reinitProgress = ReinitProgress;
    host.setProgressIndicatorStateByID = SetProgressIndicatorState;
    host.activateDialogItemByID = ActivateDialogItem;
    host.saveOutlierEditListFinalDontAsk = SaveOutlierEdits;
    host.setProjectInfoInLog = SetProjectInfoInLog;
    host.setProjectMessageInLog = Log;
    BZ_SetEngineHost(&host);
    BZ_StatMovInfo *movies = project_.statMovInfo();
    bz_test::DescribeSource(movies, 0, 6, 16, 5, '2vuy');
    movies[0].movieTimeScale = 600;
    BZ_MakeDefaultProjSett(movies, &project_->info.settings);
    project_->info.settings.output.cType = '2vuy';
    BZ_TargetFileData &target = project_->info.targetFileData[0];
    target.parentRef = bz_test::RefFor(dir_.path());
    target.fileName = bz_test::Name("cleaned.mov");
    ASSERT_EQ(MPCreateQueue(&gBZ.mainTaskData.inputQueue), noErr);
  }
  void TearDown() override {
    for (SInt32 i = 0; i < 2; ++i) {
      BZ_CloseTargetFile(project_.get(), i);
      BZ_DynMovieInfo &dyn = project_->info.dynMovieInfo;
      if (dyn.targetDesc[i] != nullptr) DisposeHandle(reinterpret_cast<Handle>(dyn.targetDesc[i]));
      if (dyn.targetMovie[i] != nullptr) DisposeMovie(dyn.targetMovie[i]);
      MP_DeleteSemaphore(&project_->dynIO_Info.outputInfo[i].sampleRefsSemaphore);
    }
    MP_DeleteQueue(&gBZ.mainTaskData.inputQueue);
    gStartHost = nullptr;
  }

  // The message on the main task's input queue, or none (code -1).
  intptr_t RunMessage() {
    void *sender = nullptr, *project = nullptr, *code = nullptr;
    if (MPWaitOnQueue(gBZ.mainTaskData.inputQueue, &sender, &project, &code, kDurationImmediate) != noErr) return -1;
    EXPECT_EQ(FromWord(sender), kBZ_MainThreadTaskType);
    EXPECT_EQ(project, project_.get());
    return FromWord(code);
  }

  static void ExpectHeaderOnly(const std::string &path) {
    const std::vector<uint8_t> bytes = bz_test::ReadWholeFile(path);
    const std::vector<uint8_t> header = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'};
    EXPECT_EQ(bytes, header) << path;
  }

  bz_test::TempDir dir_;
  bz_test::FakeHome home_{dir_.path()};
  StartHost host_;
  bz_test::CurrentProject project_;
};

TEST_F(ProjectStart, CreatesTheTargetAndAsksTheMainTaskToRun) {
  // What has the target's name stays as it is until the target has been saved whole.
  bz_test::WriteText(dir_.File("cleaned.mov"), "an earlier result");
  ASSERT_EQ(BZ_StartProject(), noErr);
  EXPECT_EQ(project_->state.exec, kBZ_ProjStateExecuting);
  EXPECT_EQ(RunMessage(), kBZ_RunProjectMessage);
  EXPECT_EQ(BZ_GetNumProjects(), 1);

  ExpectHeaderOnly(dir_.File("cleaned.mov.unfinished"));
  EXPECT_EQ(bz_test::PathOf(project_->info.targetFileData[0].fileRef), dir_.File("cleaned.mov.unfinished"));
  EXPECT_EQ(bz_test::ReadText(dir_.File("cleaned.mov")), "an earlier result");
  const BZ_DynMovieInfo &dyn = project_->info.dynMovieInfo;
  ASSERT_NE(dyn.targetTrack[0], nullptr);
  ASSERT_NE(dyn.targetMedia[0], nullptr);
  Fixed w = 0, h = 0;
  GetTrackDimensions(dyn.targetTrack[0], &w, &h);
  EXPECT_EQ(Fix2Long(w), 16);
  EXPECT_EQ(Fix2Long(h), 6);
  EXPECT_EQ(GetMediaTimeScale(dyn.targetMedia[0]), 600);
  ASSERT_NE(dyn.targetDesc[0], nullptr);
  EXPECT_EQ((*dyn.targetDesc[0])->cType, CodecType('2vuy'));
  EXPECT_EQ((*dyn.targetDesc[0])->width, 16);
  EXPECT_EQ((*dyn.targetDesc[0])->height, 6);

  const BZ_DynOutputInfo &out = project_->dynIO_Info.outputInfo[0];
  EXPECT_NE(out.ioParam.forkRefNum, 0) << "the fork is open for the write stage";
  EXPECT_NE(out.sampleRefsSemaphore, nullptr);
  EXPECT_EQ(out.recordNum, -1);
  EXPECT_EQ(SInt64(out.sampleRefs[0].dataOffset), 16);  // a copy: the record is packed
  EXPECT_EQ(out.numFrames, 0);

  EXPECT_EQ(host_.calls,
            (std::vector<std::string>{"projDlgSaveProjSett", "saveAppPrefs", "stopMovieAnalysis",
                                      "deactivateControls", "reinitProgress", "progressBarDeterminate",
                                      "deactivatePreviewButton", "saveOutlierEdits", "projectInfoInLog"}));
  EXPECT_EQ(host_.log, std::vector<std::string>{" project started."});
  EXPECT_EQ(host_.infoProject, project_.get());
  EXPECT_EQ(bz_test::PathOf(host_.savedPrevOutputFolder), bz_test::PathOf(project_->info.targetFileData[0].parentRef))
      << "the target's folder becomes the previous output folder";
}

TEST_F(ProjectStart, OpenPreviewAndExampleWindowsAreClosedAfterTheAnalysisStopped) {
  host_.previewOpen = true;
  host_.exampleOpen = true;
  // The preview only shows: a failure to close it does not stop the project.
  host_.failing = "closePreview";
  host_.failError = paramErr;
  ASSERT_EQ(BZ_StartProject(), noErr);
  const std::vector<std::string> head(host_.calls.begin(), host_.calls.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{"projDlgSaveProjSett", "saveAppPrefs", "stopMovieAnalysis",
                                            "closePreview", "closeExample", "deactivateControls"}));
  EXPECT_EQ(RunMessage(), kBZ_RunProjectMessage);
}

TEST_F(ProjectStart, CroppedPictureSetsTheTargetSize) {
  BZ_InputSett &input = project_->info.settings.input;
  input.cropping = true;
  input.cropRect = Rect{1, 2, 1, 4};
  ASSERT_EQ(BZ_StartProject(), noErr);
  Fixed w = 0, h = 0;
  GetTrackDimensions(project_->info.dynMovieInfo.targetTrack[0], &w, &h);
  EXPECT_EQ(Fix2Long(w), 10);
  EXPECT_EQ(Fix2Long(h), 4);
}

// Logo removal through a mask with no mask to use (finding it failed, or none was found or imported) would
// leave the logo as it is and report success: the start says so and makes nothing. With a mask found, or a
// mask image still to be read, or a mode that needs none, there is a mask to use, and a project starts.
TEST_F(ProjectStart, LogoRemovalThroughAMaskWithoutOneIsToldBeforeAnythingIsMade) {
  static std::vector<std::string> alerts;
  BZ_EngineHost host = *BZ_GetEngineHost();
  host.standardAlertOneButton = [](void *, SInt16 type, CFStringRef, CFStringRef message, CFStringRef explanation,
                                   SInt32) {
    char text[1024] = {}, more[1024] = {};
    CFStringGetCString(message, text, sizeof text, kCFStringEncodingUTF8);
    if (explanation != nullptr) CFStringGetCString(explanation, more, sizeof more, kCFStringEncodingUTF8);
    alerts.push_back(std::to_string(type) + " " + text + " " + more);
    return OSStatus(noErr);
  };
  BZ_SetEngineHost(&host);
  BZ_RlDlgTaskData *const saved = gBZ.dlgTaskData.rlDlgTaskData;
  UInt8 mask[4] = {0, 1, 1, 1};
  BZ_RlSett &logo = project_->info.settings.cleaning.removeLogo;
  logo.apply = true;
  logo.mode = kBZ_LogoModeUseMask;
  logo.findMask = true;
  struct Case {
    const char *what;
    bool transparent;
    SInt32 maskPixels;  // -1: no mask array
    bool maskFile;
    bool told;
  } const cases[] = {
      {"transparent logo whose mask was not found", true, 0, false, true},
      {"no mask found or imported yet", false, -1, false, true},
      {"an imported mask image still to be read", false, -1, true, false},
      {"a found mask", true, 3, false, false},  // last: it starts
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    alerts.clear();
    BZ_RlDlgTaskData data{};
    if (c.maskPixels >= 0) {
      data.isMaskPixel = mask;
      data.numMaskPix = c.maskPixels;
    }
    if (c.maskFile) data.maskFile = bz_test::RefFor(dir_.path());
    EXPECT_EQ(!c.told, bool(BZ_RlHasMaskToUse(&data)));
    if (&c != &cases[std::size(cases) - 1] && !c.told) continue;
    gBZ.dlgTaskData.rlDlgTaskData = &data;
    logo.transparent = c.transparent;
    const OSStatus started = BZ_StartProject();
    gBZ.dlgTaskData.rlDlgTaskData = saved;
    if (c.told) {
      EXPECT_EQ(userCanceledErr, started) << "the user was told; nothing more to show";
      ASSERT_EQ(1u, alerts.size());
      EXPECT_EQ(0u, alerts[0].find("0 The logo cannot be removed: there is no logo mask to use. ")) << alerts[0];
      EXPECT_NE(std::string::npos, alerts[0].find(c.transparent ? "transparent logo" : "Let Brizel find")) << alerts[0];
      EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov")));
      EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov.unfinished")));
      EXPECT_EQ(RunMessage(), -1);
      EXPECT_EQ(host_.calls, std::vector<std::string>{}) << "nothing was begun";
    } else {
      EXPECT_EQ(noErr, started);
      EXPECT_TRUE(alerts.empty());
      EXPECT_EQ(RunMessage(), kBZ_RunProjectMessage);
    }
  }
  EXPECT_FALSE(BZ_RlHasMaskToUse(nullptr));
}

// Crop margins no dialog lets through end the start before any file is made: a negative margin would have the
// stages read beside the 16 x 6 picture, and margins that meet would leave a movie of nothing.
TEST_F(ProjectStart, CropMarginsOutsideThePictureAreRefused) {
  const Rect crops[] = {{-1, 0, 0, 0}, {0, 0, 0, -1}, {3, 0, 3, 0}, {0, 8, 0, 8}, {0, 20, 0, 0}, {-32768, 0, 0, 0}};
  BZ_InputSett &input = project_->info.settings.input;
  input.cropping = true;
  for (const Rect &c : crops) {
    SCOPED_TRACE(::testing::Message() << c.top << " " << c.left << " " << c.bottom << " " << c.right);
    input.cropRect = c;
    EXPECT_EQ(BZ_StartProject(), paramErr);
    EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov")));
    EXPECT_EQ(RunMessage(), -1);
  }
}

// A source of an odd width (opening refuses it; a project set up otherwise) is refused before any file is
// made, with the error that names the cause, rather than written a column narrower or failing in a stage.
TEST_F(ProjectStart, AnOddWidthIsRefusedBeforeAnythingIsMade) {
  project_.statMovInfo()[0].width += 1;
  EXPECT_EQ(BZ_StartProject(), kQT_OddWidthErr);
  EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov")));
  EXPECT_EQ(RunMessage(), -1);
  EXPECT_EQ(BZ_ReinitProject(project_.get()), kQT_OddWidthErr);
}

TEST_F(ProjectStart, NoiseMovieGetsItsOwnFileBesideTheTarget) {
  project_->info.settings.output.makeNoiseMovie = true;
  ASSERT_EQ(BZ_StartProject(), noErr);
  const BZ_TargetFileData &noise = project_->info.targetFileData[1];
  ASSERT_FALSE(bz_test::IsZeroRef(noise.fileRef));
  // Named after the target, whose own name counts as taken before its movie has it.
  EXPECT_EQ(bz_test::SavedTargetPath(noise), dir_.File("cleaned 2.mov"));
  const std::string path = bz_test::PathOf(noise.fileRef);
  EXPECT_EQ(path, dir_.File("cleaned 2.mov.unfinished"));
  ExpectHeaderOnly(path);
  EXPECT_NE(project_->dynIO_Info.outputInfo[1].ioParam.forkRefNum, 0);
  EXPECT_EQ((*project_->info.dynMovieInfo.targetDesc[1])->cType, CodecType('2vuy'));
}

// A noise movie name chosen in the dialog is the one written; a choice that is a source movie or the result
// takes the first free numbered form instead, and neither of them is touched.
struct NoiseName {
  const char *name, *chosen, *folder, *written;
};
void PrintTo(const NoiseName &n, std::ostream *os) { *os << n.name; }

class ProjectStartNoiseName : public ProjectStart, public ::testing::WithParamInterface<NoiseName> {};

TEST_P(ProjectStartNoiseName, NoiseMovieTakesItsChosenName) {
  const NoiseName &c = GetParam();
  project_->info.settings.output.makeNoiseMovie = true;
  bz_test::FixtureMovieSpec spec;
  spec.width = 16, spec.height = 6, spec.frames = 5, spec.withSound = false;
  bz_test::FixtureMovieInfo info;
  ASSERT_EQ(bz_test::WriteFixtureMovie(dir_.File("source.mov"), spec, &info), noErr);
  const std::vector<uint8_t> source = bz_test::ReadWholeFile(dir_.File("source.mov"));
  std::filesystem::create_directory(dir_.File("other"));
  project_->info.srcFileData[0].fileRef = bz_test::RefFor(dir_.File("source.mov"));
  ASSERT_EQ(bz_test::OpenMovieAtPath(dir_.File("source.mov"), &project_->info.dynMovieInfo.sourceMovie[0]), noErr);
  BZ_TargetFileData &noise = project_->info.targetFileData[1];
  if (*c.chosen != 0) {
    noise.parentRef = bz_test::RefFor(*c.folder != 0 ? dir_.File(c.folder) : dir_.path());
    noise.fileName = bz_test::Name(c.chosen);
  }
  ASSERT_EQ(BZ_StartProject(), noErr);
  // Both are written under their unfinished names and take the chosen ones once saved.
  const std::string written = dir_.File(c.written), cleaned = dir_.File("cleaned.mov");
  EXPECT_EQ(bz_test::SavedTargetPath(noise), written);
  EXPECT_EQ(bz_test::SavedTargetPath(project_->info.targetFileData[0]), cleaned);
  EXPECT_EQ(bz_test::PathOf(noise.fileRef), written + ".unfinished");
  EXPECT_EQ(bz_test::PathOf(project_->info.targetFileData[0].fileRef), cleaned + ".unfinished");
  ExpectHeaderOnly(written + ".unfinished");
  ExpectHeaderOnly(cleaned + ".unfinished");
  EXPECT_TRUE(bz_test::ReadWholeFile(dir_.File("source.mov")) == source) << "the source movie was written";
  BZ_DisposeProject(nullptr);
  DisposeMovie(project_->info.dynMovieInfo.sourceMovie[0]);
  project_->info.dynMovieInfo.sourceMovie[0] = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Choices, ProjectStartNoiseName,
                         ::testing::Values(NoiseName{"BesideTheResult", "noise.mov", "", "noise.mov"},
                                           NoiseName{"InAnotherFolder", "noise.mov", "other", "other/noise.mov"},
                                           NoiseName{"TheSourcesName", "source.mov", "", "source 2.mov"},
                                           NoiseName{"TheResultsName", "cleaned.mov", "", "cleaned 2.mov"},
                                           NoiseName{"NothingChosen", "", "", "cleaned 2.mov"}));

struct FailingStep {
  const char *name;
  const char *step;
  OSStatus error;
  bool cleanedUp;    // files deleted, project disposed, dialog re-initialised
  bool filesMade = true;  // false: refused before any file, the project kept as it was
};
void PrintTo(const FailingStep &f, std::ostream *os) { *os << f.name; }

class ProjectStartFailure : public ProjectStart, public ::testing::WithParamInterface<FailingStep> {};

TEST_P(ProjectStartFailure, FailingStepEndsTheStartWithItsError) {
  const FailingStep &f = GetParam();
  host_.exampleOpen = true;
  host_.failing = f.step;
  host_.failError = f.error;
  project_->info.settings.output.makeNoiseMovie = true;
  // The files of an earlier run of the project, which this start did not make.
  bz_test::WriteText(dir_.File("earlier.mov"), "earlier result");
  bz_test::WriteText(dir_.File("earlier nm.mov"), "earlier noise");
  project_->info.targetFileData[0].fileRef = bz_test::RefFor(dir_.File("earlier.mov"));
  project_->info.targetFileData[1].fileRef = bz_test::RefFor(dir_.File("earlier nm.mov"));
  EXPECT_EQ(BZ_StartProject(), f.error);
  EXPECT_EQ(bz_test::ReadText(dir_.File("earlier.mov")), "earlier result");
  EXPECT_EQ(bz_test::ReadText(dir_.File("earlier nm.mov")), "earlier noise");
  EXPECT_EQ(RunMessage(), -1) << "the main task is not asked to run";
  EXPECT_NE(project_->state.exec, kBZ_ProjStateExecuting);
  EXPECT_EQ(bz_test::Exists(dir_.File("cleaned.mov.unfinished")), f.filesMade && !f.cleanedUp);
  EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov"))) << "an unfinished target never has its own name";
  EXPECT_TRUE(host_.log.empty()) << "nothing is logged as started";
  const bool reinitialised = std::count(host_.calls.begin(), host_.calls.end(), "reinitDialog") == 1;
  EXPECT_EQ(reinitialised, f.cleanedUp);
  if (f.cleanedUp) {
    EXPECT_EQ(project_->state.exec, kBZ_ProjStateReady);
    EXPECT_EQ(project_->dynIO_Info.outputInfo[0].ioParam.forkRefNum, 0);
    EXPECT_EQ(project_->info.dynMovieInfo.targetMovie[0], nullptr);
    EXPECT_EQ(project_->info.settings.output.makeNoiseMovie, true) << "the settings survive";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ProjectStartFailure,
    ::testing::Values(
        FailingStep{"SavingTheSettingsMadeNoFileYet", "projDlgSaveProjSett", paramErr, false, false},
        FailingStep{"StoppingTheAnalysisIsReportedAsItIs", "stopMovieAnalysis", -128, false},
        FailingStep{"ClosingTheExampleCleansUp", "closeExample", paramErr, true},
        FailingStep{"DeactivatingDeletesTheNewFile", "deactivateControls", paramErr, true},
        FailingStep{"ReinitialisingDeletesTheNewFile", "reinitProgress", memFullErr, true},
        FailingStep{"ProgressBarDeletesTheNewFile", "progressBarDeterminate", errUnknownControl, true},
        FailingStep{"PreviewButtonDeletesTheNewFile", "deactivatePreviewButton", errUnknownControl, true},
        FailingStep{"SavingOutlierEditsDeletesTheNewFile", "saveOutlierEdits", ioErr, true},
        FailingStep{"FullDiskKeepsTheFiles", "reinitProgress", dskFulErr, false}),
    [](const ::testing::TestParamInfo<FailingStep> &info) { return std::string(info.param.name); });

// Free bytes of the folder's volume, as the check sees them.
SInt64 FreeBytes(const std::string &folder) {
  struct statvfs v {};
  if (statvfs(folder.c_str(), &v) != 0) return -1;
  return SInt64(v.f_bavail) * SInt64(v.f_frsize);
}

TEST_F(ProjectStart, MovieLargerThanTheVolumeIsRefusedBeforeAnyFileIsMade) {
  project_.statMovInfo()[0].numFrames = 0x7FFFFFFF;
  project_.statMovInfo()[0].height = 2048;
  project_.statMovInfo()[0].width = 4096;
  // The result of an earlier run of the project, in the folder the new one would fill, is kept.
  bz_test::WriteText(dir_.File("earlier.mov"), "earlier result");
  project_->info.targetFileData[0].fileRef = bz_test::RefFor(dir_.File("earlier.mov"));
  EXPECT_EQ(BZ_StartProject(), kBZ_NoFreeSpaceForTargetFileErr);
  EXPECT_FALSE(bz_test::Exists(dir_.File("cleaned.mov")));
  EXPECT_EQ(bz_test::ReadText(dir_.File("earlier.mov")), "earlier result");
  EXPECT_EQ(RunMessage(), -1);
  EXPECT_NE(project_->state.exec, kBZ_ProjStateExecuting);
}

TEST_F(ProjectStart, ExportThatFitsOnlyCompressedSwitchesToMotionJpeg) {
  const SInt64 free = FreeBytes(dir_.path());
  ASSERT_GT(free, 0);
  BZ_StatMovInfo &src = project_.statMovInfo()[0];
  src.height = 576;
  src.width = 720;
  // Twice the free space uncompressed, about a third of it as M-JPEG.
  src.numFrames = SInt32(std::min<SInt64>(2 * free / (576 * 720 * 2) + 1, 0x7FFFFFFF));
  if (SInt64(src.numFrames) * 144000 >= free / 2) GTEST_SKIP() << "volume too large for this check";
  BZ_OutputSett &output = project_->info.settings.output;
  output.export_ = true;
  output.cType = '2vuy';
  EXPECT_EQ(BZ_CheckFreeSpace(), noErr);
  EXPECT_EQ(output.cType, CodecType('mjpa'));
  EXPECT_EQ(project_->info.targetFileData[0].estimatedSize, SInt64(src.numFrames) * SInt64(576 * 0.3472222222222222 * 720));
}

TEST(ProjectStartCodec, CompressionCodecFollowsTheOutputAndTheSourcesSystem) {
  struct Case {
    CodecType cType;
    Boolean pal;
    Boolean interlaced;
    CodecType expected;
    CodecQ quality;
  };
  const Case cases[] = {
      {'dvc ', true, true, 'dvcp', codecMaxQuality},   // DV25 of a PAL source is PAL DV
      {'dvcp', true, true, 'dvcp', codecMaxQuality},
      {'dvc ', false, true, 'dvc ', codecMaxQuality},  // of an NTSC source, NTSC DV
      {'dvcp', false, true, 'dvc ', codecMaxQuality},  // whatever system the type asked names
      {'dv5p', true, true, 'dv5p', codecMaxQuality},   // DVCPRO50 stays DVCPRO50
      {'dv5n', true, true, 'dv5p', codecMaxQuality},
      {'dv5p', false, true, 'dv5n', codecMaxQuality},
      {'dvpp', true, true, 'dvpp', codecMaxQuality},   // DVCPRO is PAL only
      {'dvpp', false, true, 'dvc ', codecMaxQuality},
      {'mjpa', true, false, 'jpeg', codecHighQuality},  // progressive M-JPEG is plain JPEG
      {'mjpa', true, true, 'mjpa', codecHighQuality},
      {'icod', true, true, 'icod', codecHighQuality},
      {'jpeg', true, true, 'jpeg', codecMaxQuality},   // not DV: the system changes nothing
      {'avc1', false, false, 'avc1', codecMaxQuality},
  };
  for (const Case &c : cases) {
    CodecType type = 0;
    CodecQ quality = 0;
    BZ_GetCompressionCodec(c.cType, c.pal, c.interlaced, &type, &quality);
    EXPECT_EQ(type, c.expected) << std::hex << c.cType << (c.pal ? " PAL" : " NTSC");
    EXPECT_EQ(quality, c.quality) << std::hex << c.cType;
  }
}

// The television system comes from the frame rate (the movie keeps it); only without one from the lines.
TEST(ProjectStartCodec, PALSourcesByFrameRateThenLines) {
  struct Case {
    float avFrameDuration;
    TimeValue frameDuration;
    TimeScale timeScale;
    SInt32 height;
    Boolean pal;
  };
  const Case cases[] = {
      {0.04f, 0, 0, 560, true},            // PAL cropped to 560 lines
      {0.02f, 0, 0, 720, true},            // 50 frames a second
      {1001.0f / 30000, 0, 0, 576, false}, // a 576-line picture at 29.97 frames a second is NTSC
      {0, 100, 2500, 480, true},           // the frame duration when the average is not known
      {0, 1001, 30000, 576, false},
      {0, 0, 0, 576, true},                // no rate: the lines decide
      {0, 0, 0, 480, false},
  };
  for (const Case &c : cases) {
    BZ_StatMovInfo source{};
    source.avFrameDuration = c.avFrameDuration;
    source.frameDuration = c.frameDuration;
    source.movieTimeScale = c.timeScale;
    source.height = c.height;
    EXPECT_EQ(c.pal, BZ_IsPALSource(&source)) << c.avFrameDuration << " " << c.frameDuration << " " << c.height;
  }
}

}  // namespace
