// Saving a written target movie (read back by ffprobe and ffmpeg, frame for frame), its field information,
// gamma and crop geometry, deleting the files of a cancelled project, disposing the project, and the export
// with its failures and cancel.
#include "engine/closing_saving.h"

#include "engine/runtime/engine_host.h"
#include "platform/core/testing/fault_switches.h"
#include "tasks/task_runtime.h"
#include "general/memory_lists.h"
#include "movie/export_settings.h"
#include "movie/image_descriptions.h"
#include "platform/movie/exporters.h"
#include "platform/core/files.h"
#include "platform/core/matrix_math.h"
#include "support/killed_child.h"
#include "support/movie_builders.h"
#include "target_builder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

std::vector<std::string> FilesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Joined(const std::vector<std::vector<uint8_t>> &frames) {
  std::string all;
  for (const auto &f : frames) all.append(reinterpret_cast<const char *>(f.data()), f.size());
  return all;
}

// The export of the output set up with the exporter's default settings ('none': no such exporter, no
// settings); `recompress` asks for settings the QuickTime movie exporter cannot honour.
void ChooseExport(BZ_OutputSett &output, OSType exportType, bool recompress) {
  output.export_ = true;
  output.exportType = exportType;
  if (exportType == 'none') return;
  ASSERT_EQ(noErr, QT_GetExportComponentDefaultSettByType(exportType, 0, &output.videoExportSett));
  if (!recompress) return;
  ASSERT_EQ(noErr, QT_EnableVideoCompression(output.videoExportSett, true));
  SCSpatialSettings spatial{'jpeg', nullptr, 24, codecNormalQuality};
  Boolean parentFound = false, found = false;
  ASSERT_EQ(noErr, QT_SetSpatialSettingsInExportSettContainer(output.videoExportSett, &spatial, &parentFound, &found));
}

class ClosingSaving : public ::testing::Test {
 protected:
  void SetUp() override { host.Install(); }
  void TearDown() override { ReleaseProjectMovies(project.get()); }

  // A '2vuy' source with 16-bit stereo sound, written as the target by the write stage.
  void BuildTwoVuy(const FixtureMovieSpec &spec = FixtureMovieSpec{}) {
    ASSERT_EQ(noErr, WriteFixtureMovie(dir.File("src.mov"), spec, &srcInfo));
    BuildWrittenTarget(project.get(), dir, dir.File("src.mov"));
  }

  // The target's first video description after saving, read from its file.
  Handle SavedDescription() {
    Movie movie = nullptr;
    EXPECT_EQ(noErr, OpenMovieAtPath(dir.File("out.mov"), &movie));
    Handle desc = NewHandle(0);
    if (movie == nullptr) return desc;
    GetMediaSampleDescription(GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType)), 1,
                              reinterpret_cast<SampleDescriptionHandle>(desc));
    DisposeMovie(movie);
    return desc;
  }

  TempDir dir;
  CurrentProject project;
  RecordedHost host;
  FixtureMovieInfo srcInfo;
};

TEST_F(ClosingSaving, SavedTwoVuyMovieIsReadByFfmpegFrameForFrame) {
  BuildTwoVuy();
  host.prefs.copySound = false;
  const std::vector<uint8_t> srcBefore = ReadWholeFile(dir.File("src.mov"));
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(project.get()));
  EXPECT_TRUE(host.Logged(" saved movie first time."));
  EXPECT_TRUE(host.Logged(" saved movie again."));
  EXPECT_TRUE(srcBefore == ReadWholeFile(dir.File("src.mov"))) << "the source must never be written";

  if (!RequireFfmpeg()) return;
  auto v = ProbeStream(dir.File("out.mov"), "v:0");
  EXPECT_EQ("rawvideo", v["codec_name"]);
  EXPECT_EQ("uyvy422", v["pix_fmt"]);
  EXPECT_EQ("48", v["width"]);
  EXPECT_EQ("32", v["height"]);
  EXPECT_EQ("6", v["nb_frames"]);
  EXPECT_EQ("25/1", v["r_frame_rate"]);
  EXPECT_TRUE(ProbeStream(dir.File("out.mov"), "a:0").empty()) << "no sound without the preference";
  EXPECT_TRUE(Joined(srcInfo.frames) == Decode(dir.File("out.mov"), "-map 0:v -f rawvideo -pix_fmt uyvy422"));
}

TEST_F(ClosingSaving, SourceAspectFieldsAndApertureReachTheSavedMovie) {
  if (!RequireFfmpeg()) return;
  // ffmpeg writes 'fiel', 'pasp' and 'clap' into the source's description.
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=25 -t 0.2 -vf setsar=16/15 -field_order tt "
                          "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(dir.File("src.mov"))));
  BuildWrittenTarget(project.get(), dir, dir.File("src.mov"));
  host.prefs.copySound = false;
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(project.get()));
  auto v = ProbeStream(dir.File("out.mov"), "v:0");
  EXPECT_EQ("16:15", v["sample_aspect_ratio"]);
  // Top field first is written as 'fiel' 2, 9, the value QuickTime's interleaved codecs use; ffmpeg names
  // that detail "tb".
  EXPECT_EQ("tb", v["field_order"]);
  EXPECT_EQ("5", v["nb_frames"]);
  EXPECT_TRUE(Decode(dir.File("src.mov"), "-map 0:v -f rawvideo") == Decode(dir.File("out.mov"), "-map 0:v -f rawvideo"));
}

// The pictures come from the first enabled track, so its description's pixel aspect comes along; the track
// geometry stays behind, since the cleaned track stands for the whole movie.
TEST_F(ClosingSaving, SourceWithTwoVisualTracksGivesItsMovieMatrixAndTheShownTracksAspect) {
  if (!RequireFfmpeg()) return;
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:r=25 -t 0.2 -vf setsar=16/15 "
                          "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(dir.File("src.mov"))));
  BuildWrittenTarget(project.get(), dir, dir.File("src.mov"));
  host.prefs.copySound = false;
  Movie src = project->info.dynMovieInfo.sourceMovie[0];
  InsertWholeMedia(AddBuiltTrack(src, VideoMediaType, 25, Frames({1, 1, 1, 1, 1}, 64 * 48 * 2), 0, 64 << 16, 48 << 16));
  project->info.statMovInfo[0].numVisualTracks = 2;
  MatrixRecord trackMatrix{};
  SetIdentityMatrix(&trackMatrix);
  ScaleMatrix(&trackMatrix, 2 * fixed1, 2 * fixed1, 0, 0);
  SetTrackMatrix(GetMovieIndTrack(src, 1), &trackMatrix);
  MatrixRecord movieMatrix{};
  SetIdentityMatrix(&movieMatrix);
  TranslateMatrix(&movieMatrix, 5 * fixed1, 3 * fixed1);
  SetMovieMatrix(src, &movieMatrix);
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(project.get()));

  Movie out = nullptr;
  ASSERT_EQ(noErr, OpenMovieAtPath(dir.File("out.mov"), &out));
  MatrixRecord m{};
  GetMovieMatrix(out, &m);
  EXPECT_TRUE(EqualMatrix(&m, &movieMatrix));
  GetTrackMatrix(GetMovieIndTrack(out, 1), &m);
  EXPECT_EQ(GetMatrixType(&m), identityMatrixType) << "the track geometry is not taken";
  Boolean hasPasp = false;
  QT_PaspExt pasp{};
  ASSERT_EQ(noErr, QT_GetPaspData(GetTrackMedia(GetMovieIndTrack(out, 1)), &hasPasp, &pasp));
  EXPECT_TRUE(hasPasp) << "the shown track's pixel aspect is lost";
  EXPECT_EQ(16u, pasp.hSpacing);
  EXPECT_EQ(15u, pasp.vSpacing);
  DisposeMovie(out);
}

TEST_F(ClosingSaving, FieldInformationOfTheTarget) {
  struct Case {
    const char *name;
    bool userSet;
    bool interlaced;
    bool topFirst;
    bool targetHadFiel;  // the pipeline's description had 'fiel' 2, 14
    int fields;           // 0: no 'fiel' expected
    int detail;
    CodecType output = '2vuy';
    bool sourceFiel = false;  // the source states its fields (bottom first when interlaced)
  };
  const Case cases[] = {
      {"progressive source, nothing set", false, false, false, false, 0, 0},
      {"interlaced without 'fiel', not set by the user", false, true, true, false, 0, 0},
      {"user set top field first", true, true, true, false, 2, 9},
      {"user set bottom field first", true, true, false, false, 2, 14},
      {"user set progressive", true, false, false, false, 1, 0},
      {"target's own field information wins", true, true, true, true, 2, 14},
      // Motion-JPEG names the field order by the fields' order in time.
      {"Motion-JPEG A, user set bottom field first", true, true, false, false, 2, 6, 'mjpa'},
      {"Motion-JPEG B, user set top field first", true, true, true, false, 2, 1, 'mjpb'},
      {"Motion-JPEG A from a bottom-first source", false, true, false, false, 2, 6, 'mjpa', true},
      {"DV from a bottom-first source", false, true, false, false, 2, 14, 'dvcp', true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    CurrentProject p;
    RecordedHost h;
    h.Install();
    h.prefs.copySound = false;
    h.dlgState.interlaceSetByUser = c.userSet;
    FixtureMovieInfo info;
    FixtureMovieSpec spec;
    spec.withSound = false;
    ASSERT_EQ(noErr, WriteFixtureMovie(caseDir.File("src.mov"), spec, &info));
    BuildWrittenTarget(p.get(), caseDir, caseDir.File("src.mov"));
    p->info.statMovInfo[0].interlaced = c.interlaced && !c.userSet;
    p->info.statMovInfo[0].hasFielExt = c.sourceFiel;
    (**p->info.dynMovieInfo.targetDesc[0]).cType = c.output;
    p->info.settings.input.interlaced = c.interlaced;
    p->info.settings.input.topFieldFirst = c.topFirst;
    if (c.targetHadFiel) {
      QT_FielExt fiel{2, 14};
      ASSERT_EQ(noErr, QT_AddFielExtension(p->info.dynMovieInfo.targetDesc[0], &fiel));
    }
    ASSERT_EQ(noErr, BZ_SaveTargetMovies(p.get()));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, OpenMovieAtPath(caseDir.File("out.mov"), &movie));
    Boolean hasFiel = false, interlaced = false, tff = false;
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
    ASSERT_EQ(noErr, QT_GetFielData(media, &hasFiel, &interlaced, &tff));
    EXPECT_EQ(c.fields != 0, bool(hasFiel));
    if (c.fields != 0) {
      Handle desc = NewHandle(0);
      GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
      QT_FielExt fiel{};
      ASSERT_EQ(noErr, QT_GetFieldInfo(reinterpret_cast<ImageDescriptionHandle>(desc), &fiel));
      EXPECT_EQ(c.fields, fiel.fields);
      EXPECT_EQ(c.detail, fiel.detail);
      DisposeHandle(desc);
    }
    DisposeMovie(movie);
    ReleaseProjectMovies(p.get());
  }
}

TEST_F(ClosingSaving, GammaOfTheTarget) {
  struct Case {
    const char *name;
    float sourceGamma;
    bool always22;
    bool exported;
    OSType outputCodec;
    double expected;
  };
  const Case cases[] = {
      {"the source's gamma", 1.8f, false, false, '2vuy', 1.8},
      {"always 2.2 by preference", 1.8f, true, false, '2vuy', 2.2},
      {"exported output", 1.8f, false, true, '2vuy', 2.2},
      {"DV output", 1.8f, false, false, 'dvcp', 2.2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    CurrentProject p;
    RecordedHost h;
    h.Install();
    h.prefs.copySound = false;
    h.prefs.alwaysGamma22 = c.always22;
    FixtureMovieInfo info;
    FixtureMovieSpec spec;
    spec.withSound = false;
    ASSERT_EQ(noErr, WriteFixtureMovie(caseDir.File("src.mov"), spec, &info));
    BuildWrittenTarget(p.get(), caseDir, caseDir.File("src.mov"));
    p->info.statMovInfo[0].gamma = c.sourceGamma;
    p->info.settings.output.export_ = c.exported;
    p->info.settings.output.cType = c.outputCodec;
    ASSERT_EQ(noErr, BZ_SaveTargetMovies(p.get()));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, OpenMovieAtPath(caseDir.File("out.mov"), &movie));
    Handle desc = NewHandle(0);
    GetMediaSampleDescription(GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType)), 1,
                              reinterpret_cast<SampleDescriptionHandle>(desc));
    Fixed gamma = 0;
    Boolean hasGama = false;
    ASSERT_EQ(noErr, QT_GetImageDescGammaLevel(reinterpret_cast<ImageDescriptionHandle>(desc), &gamma, &hasGama));
    EXPECT_TRUE(hasGama);
    EXPECT_NEAR(c.expected, Fix2X(gamma), 0.001);
    DisposeHandle(desc);
    DisposeMovie(movie);
    ReleaseProjectMovies(p.get());
  }
}

TEST_F(ClosingSaving, CropBecomesTrackDimensionsAndMatrixOffset) {
  FixtureMovieSpec spec;
  spec.withSound = false;
  BuildTwoVuy(spec);
  host.prefs.copySound = false;
  BZ_InputSett &input = project->info.settings.input;
  input.cropping = true;
  input.cropRect = Rect{2, 4, 6, 8};  // top, left, bottom and right margins
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(project.get()));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, OpenMovieAtPath(dir.File("out.mov"), &movie));
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  Fixed width = 0, height = 0;
  GetTrackDimensions(track, &width, &height);
  EXPECT_EQ(48 - 4 - 8, Fix2Long(width));
  EXPECT_EQ(32 - 2 - 6, Fix2Long(height));
  MatrixRecord matrix{};
  GetTrackMatrix(track, &matrix);
  // The cropped picture keeps its place in the source's frame.
  EXPECT_EQ(4, Fix2Long(matrix.matrix[2][0]));
  EXPECT_EQ(2, Fix2Long(matrix.matrix[2][1]));
  DisposeMovie(movie);
}

// A target is written under its unfinished name; saving gives it its own name only once all of it, sound
// included, is on the disk, and then replaces the earlier file of that name. A save that fails part-way (the
// disk full at any point of the saving or of the sound copy) deletes it and leaves the earlier file as it was.
TEST(ClosingSavingNames, OnlyAWholeSavedMovieTakesItsName) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  for (SInt64 budget : {SInt64(0), SInt64(8), SInt64(300), SInt64(3000), SInt64(30000), SInt64(-1)}) {
    SCOPED_TRACE("writes fail after " + std::to_string(budget) + " bytes");
    TempDir caseDir;
    CurrentProject p;
    RecordedHost h;
    h.Install();
    FixtureMovieSpec spec;
    spec.frames = 10;
    FixtureMovieInfo info;
    ASSERT_EQ(noErr, WriteFixtureMovie(caseDir.File("src.mov"), spec, &info));
    WriteText(caseDir.File("out.mov"), "an earlier result");
    BuildWrittenTarget(p.get(), caseDir, caseDir.File("src.mov"), "out.mov.unfinished");
    p->info.targetFileData[0].fileName = Name("out.mov");

    PL_FailWritesAfterBytes(budget);
    const OSStatus err = BZ_SaveTargetMovies(p.get());
    PL_FailWritesAfterBytes(-1);
    if (budget < 0) {
      ASSERT_EQ(noErr, err);
      EXPECT_EQ(std::vector<std::string>({"out.mov", "src.mov"}), FilesIn(caseDir.path()));
      EXPECT_EQ(caseDir.File("out.mov"), PathOf(p->info.targetFileData[0].fileRef));
      EXPECT_TRUE(Joined(info.frames) == Decode(caseDir.File("out.mov"), "-map 0:v -f rawvideo -pix_fmt uyvy422"));
      EXPECT_FALSE(ProbeStream(caseDir.File("out.mov"), "a:0").empty()) << "the sound is in";
    } else {
      EXPECT_EQ(dskFulErr, err);
      EXPECT_EQ(std::vector<std::string>({"out.mov", "src.mov"}), FilesIn(caseDir.path()));
      EXPECT_EQ("an earlier result", ReadText(caseDir.File("out.mov")));
    }
    ReleaseProjectMovies(p.get());
  }
}

TEST_F(ClosingSaving, DeletingProjectFilesClosesForksAndLeavesTheSource) {
  BuildTwoVuy();
  BZ_TargetFileData &target = project->info.targetFileData[0];
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, GL_OpenDataFork(&target.fileRef, fsRdWrPerm, &fork));
  project->dynIO_Info.outputInfo[0].ioParam.forkRefNum = fork;
  // A second target whose file is already gone: ignored.
  WriteText(dir.File("noise.mov"), "x");
  project->info.targetFileData[1].fileRef = RefFor(dir.File("noise.mov"));
  ASSERT_EQ(0, unlink(dir.File("noise.mov").c_str()));
  BZ_DeleteProjectFiles(project.get());
  EXPECT_EQ(0, project->dynIO_Info.outputInfo[0].ioParam.forkRefNum);
  EXPECT_FALSE(Exists(dir.File("out.mov")));
  EXPECT_TRUE(Exists(dir.File("src.mov")));
  EXPECT_NE(noErr, FSCloseFork(fork)) << "the fork is closed";
}

TEST_F(ClosingSaving, DisposingTheProjectKeepsOnlyItsSettings) {
  BuildTwoVuy();
  ReleaseProjectMovies(project.get());
  BZ_ProjInfo &info = project->info;
  info.settings.cleaning = NonDefaultCleaning();
  info.settings.cleaning.removeLogo.numBackGrFrames = info.statMovInfo[0].numFrames;
  info.settings.cleaning.noiseRed.noiseLevel[1] = 4.0f;
  info.settings.output.cType = 'dvcp';
  project->state.exec = kBZ_ProjStateFinished;
  project->state.error = userCanceledErr;
  gBZ.dlgTaskData.frameCacheInfo[3].frameNum = 17;
  gBZ.dlgTaskData.detectedBlackBars = true;
  BZ_DisposeProject(nullptr);
  EXPECT_EQ(kBZ_ProjStateReady, project->state.exec.load());
  EXPECT_EQ(noErr, project->state.error.load());
  EXPECT_EQ(1000, info.settings.cleaning.removeLogo.numBackGrFrames);
  for (float level : info.settings.cleaning.noiseRed.noiseLevel) EXPECT_EQ(0.0f, level);
  EXPECT_EQ(OSType('dvcp'), info.settings.output.cType);
  EXPECT_EQ(0u, info.statMovInfo[0].cType);
  EXPECT_TRUE(IsZeroRef(info.targetFileData[0].fileRef));
  EXPECT_EQ(-1, gBZ.dlgTaskData.frameCacheInfo[3].frameNum);
  EXPECT_FALSE(gBZ.dlgTaskData.detectedBlackBars);
  BZ_CleaninSett expected = NonDefaultCleaning();
  expected.removeLogo.numBackGrFrames = 1000;
  for (float &level : expected.noiseRed.noiseLevel) level = 0.0f;
  ExpectSameCleaning(expected, info.settings.cleaning);
}

TEST(DisposeDlgTaskData, VaryingBrightnessTablesAreFreedWhenPresent) {
  BZ_DlgTaskData data{};
  BZ_DisposeDlgTaskData(&data);  // no method records: nothing to free
  BZ_VbDlgTaskData vb{};
  ASSERT_EQ(GL_NewPtrClear(16 * sizeof(float), &vb.vbFactorsTop), noErr);
  data.vbDlgTaskData = &vb;
  BZ_DisposeDlgTaskData(&data);
  EXPECT_EQ(vb.vbFactorsTop, nullptr);
  EXPECT_EQ(data.vbDlgTaskData, &vb) << "the record itself lives on";
}

TEST_F(ClosingSaving, ExportToDVStreamReplacesTheSavedMovie) {
  if (!RequireFfmpeg()) return;
  BuildTwoVuy();
  host.prefs.copySound = false;
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(project.get()));
  WriteText(dir.File("out.dv"), "an earlier result");  // replaced once the export is whole
  BZ_OutputSett &output = project->info.settings.output;
  output.export_ = true;
  output.exportType = kQTFileTypeDVC;
  ASSERT_EQ(noErr, QT_GetExportComponentDefaultSettByType(kQTFileTypeDVC, 0, &output.videoExportSett));
  ASSERT_EQ(noErr, BZ_MovieExportToDataRef(project.get()));
  EXPECT_EQ(std::vector<std::string>({"out.dv", "src.mov"}), FilesIn(dir.path()));
  auto v = ProbeStream(dir.File("out.dv"), "v:0");
  EXPECT_EQ("dvvideo", v["codec_name"]);
  EXPECT_EQ("720", v["width"]);
  EXPECT_EQ("576", v["height"]);
  EXPECT_TRUE(host.Shown(2083, "Exporting the movie from the temporary file…"));
  EXPECT_FALSE(project->dynIO_Info.exportingVideo);
  QTDisposeAtomContainer(output.videoExportSett);
  output.videoExportSett = nullptr;
}

TEST_F(ClosingSaving, ExportWithoutResultGivesTheCleanedMovieItsNameBack) {
  struct Case {
    const char *name;
    OSType exportType;
    bool recompress;  // settings the QuickTime movie exporter cannot honour
    bool cancel;
    OSStatus expected;
    const char *source = "src.mov";
  };
  const Case cases[] = {
      {"no such exporter", 'none', false, false, badComponentType},
      {"exporter fails", 'MooV', true, false, noCodecErr},
      {"user cancels", 'MooV', false, true, noErr},
      // The source bears the name the export would give its result: it is in use and never replaced.
      {"source under the export's name", kQTFileTypeDVC, false, false, fBsyErr, "out.dv"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    CurrentProject p;
    RecordedHost h;
    h.Install();
    h.prefs.copySound = false;
    FixtureMovieInfo info;
    FixtureMovieSpec spec;
    spec.withSound = false;
    ASSERT_EQ(noErr, WriteFixtureMovie(caseDir.File(c.source), spec, &info));
    const std::vector<uint8_t> source = ReadWholeFile(caseDir.File(c.source));
    BuildWrittenTarget(p.get(), caseDir, caseDir.File(c.source));
    ASSERT_EQ(noErr, BZ_SaveTargetMovies(p.get()));
    const std::vector<uint8_t> saved = ReadWholeFile(caseDir.File("out.mov"));
    BZ_OutputSett &output = p->info.settings.output;
    ChooseExport(output, c.exportType, c.recompress);
    ASSERT_FALSE(HasFatalFailure());
    if (c.cancel) p->state.error = userCanceledErr;
    EXPECT_EQ(c.expected, BZ_MovieExportToDataRef(p.get()));
    std::vector<std::string> files = {"out.mov", c.source};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, FilesIn(caseDir.path()));
    EXPECT_TRUE(source == ReadWholeFile(caseDir.File(c.source))) << "the source movie was written";
    EXPECT_TRUE(saved == ReadWholeFile(caseDir.File("out.mov"))) << "the cleaned movie is kept as saved";
    EXPECT_EQ(caseDir.File("out.mov"), PathOf(p->info.targetFileData[0].fileRef));
    EXPECT_EQ(c.cancel, h.Logged("Export canceled"));
    EXPECT_FALSE(p->dynIO_Info.exportingVideo);
    if (output.videoExportSett != nullptr) QTDisposeAtomContainer(output.videoExportSett);
    output.videoExportSett = nullptr;
    ReleaseProjectMovies(p.get());
  }
}

// Every data reference of every track of the movie file names that file.
::testing::AssertionResult SelfContained(const std::string &path) {
  Movie movie = nullptr;
  if (OpenMovieAtPath(path, &movie) != noErr) return ::testing::AssertionFailure() << "cannot open " << path;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
    Media media = GetTrackMedia(GetMovieIndTrack(movie, t));
    SInt16 count = 0;
    GetMediaDataRefCount(media, &count);
    for (SInt16 k = 1; k <= count; ++k) {
      Handle dataRef = nullptr;
      OSType type = 0;
      std::string named;
      if (GetMediaDataRef(media, k, &dataRef, &type, nullptr) == noErr) PL_DataReferenceToPath(dataRef, type, &named);
      if (dataRef != nullptr) DisposeHandle(dataRef);
      if (named != path) result = ::testing::AssertionFailure() << "track " << t << " refers to \"" << named << "\"";
    }
  }
  DisposeMovie(movie);
  return result;
}

// The sound copy of a run to be exported only refers to the source's sound. When the export leaves no
// result, the cleaned movie that stays holds its sound itself: it plays whole after the source has moved,
// and no temporary AIFF file stays beside it.
TEST_F(ClosingSaving, ACleanedMovieKeptAfterAnExportWithoutResultHoldsItsOwnSound) {
  if (!RequireFfmpeg()) return;
  struct Case {
    const char *name;
    bool dvSource;  // sound inside the DV frames, copied through a temporary AIFF file
    OSType exportType;
    bool recompress;
    bool cancel;
    OSStatus expected;
  };
  const Case cases[] = {
      {"exporter fails", false, 'MooV', true, false, noCodecErr},
      {"user cancels", false, 'MooV', false, true, noErr},
      {"no such exporter", false, 'none', false, false, badComponentType},
      {"DV sound, exporter fails", true, 'MooV', true, false, noCodecErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir caseDir;
    CurrentProject p;
    RecordedHost h;
    h.Install();
    h.prefs.copySound = true;
    const std::string src = caseDir.File("src.mov");
    if (c.dvSource) {
      const std::string dv = caseDir.File("camera.dv");
      ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i sine=f=440:r=48000 "
                              "-t 0.2 -ac 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv -threads 1 " + ShellQuote(dv)));
      ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -i " + ShellQuote(dv) + " -map 0:v -c copy " + ShellQuote(src)));
      BuildWrittenTarget(p.get(), caseDir, src);
      AddDVSoundTrack(p->info.dynMovieInfo.sourceMovie[0], 48000);
    } else {
      FixtureMovieInfo info;
      ASSERT_EQ(noErr, WriteFixtureMovie(src, FixtureMovieSpec{}, &info));
      BuildWrittenTarget(p.get(), caseDir, src);
    }
    // Written under its unfinished name, as the write stage leaves it.
    const HFSUniStr255 unfinished = BZ_UnfinishedTargetName(p->info.targetFileData[0].fileName);
    FSRef &written = p->info.targetFileData[0].fileRef;
    ASSERT_EQ(noErr, FSRenameUnicode(&written, unfinished.length, unfinished.unicode, kTextEncodingUnknown, &written));
    BZ_OutputSett &output = p->info.settings.output;
    output.export_ = true;
    output.exportType = c.exportType;
    ASSERT_EQ(noErr, BZ_SaveTargetMovies(p.get()));
    // Saved for an export, it is no result yet: a kill now must not leave it under the result's name.
    EXPECT_FALSE(std::filesystem::exists(caseDir.File("out.mov"))) << "the movie to be exported took the result's name";
    const std::string sound = c.dvSource ? Decode(caseDir.File("camera.dv"), "-map 0:a -f s16le")
                                         : Decode(src, "-map 0:a -f s16le");
    ASSERT_FALSE(sound.empty());
    ChooseExport(output, c.exportType, c.recompress);
    ASSERT_FALSE(HasFatalFailure());
    if (c.cancel) p->state.error = userCanceledErr;
    const std::vector<uint8_t> source = ReadWholeFile(src);
    EXPECT_EQ(c.expected, BZ_MovieExportToDataRef(p.get()));
    EXPECT_TRUE(source == ReadWholeFile(src)) << "the source movie was written";
    for (const std::string &name : FilesIn(caseDir.path())) EXPECT_NE(0u, name.rfind("Temp ", 0)) << name << " stayed";
    for (const FSRef &aux : p->info.auxFiles) EXPECT_TRUE(IsZeroRef(aux));
    EXPECT_EQ(caseDir.File("out.mov"), PathOf(p->info.targetFileData[0].fileRef));
    ReleaseProjectMovies(p.get());
    // The source moves away: the kept movie still has all of its sound.
    std::filesystem::create_directory(caseDir.File("moved"));
    std::filesystem::rename(src, caseDir.File("moved/src.mov"));
    EXPECT_TRUE(SelfContained(caseDir.File("out.mov")));
    EXPECT_TRUE(sound == Decode(caseDir.File("out.mov"), "-map 0:a -f s16le")) << "the kept movie's sound differs";
    if (output.videoExportSett != nullptr) QTDisposeAtomContainer(output.videoExportSett);
    output.videoExportSett = nullptr;
  }
}

}  // namespace

namespace {

using namespace bz_test;

// ---- An export killed at any moment ----

constexpr const char *kKilledExportParent = "BZ_KILLED_EXPORT_PARENT";
constexpr const char *kKilledExportType = "BZ_KILLED_EXPORT_TYPE";

// The child of AKilledExportLeavesNothingUnderItsName: a run's written movie, under its unfinished name as the
// write stage leaves it, saved with the source's sound and exported, each step of the export held back a little
// so that it lasts; "finished" beside the run's folder once the export has ended.
TEST(KilledExport, ExportThatIsKilled) {
  const char *parent = std::getenv(kKilledExportParent);
  const char *type = std::getenv(kKilledExportType);
  if (parent == nullptr || type == nullptr || std::strlen(type) != 4) GTEST_SKIP() << "run as a child process only";
  TempDir dir(parent);
  CurrentProject p;
  RecordedHost h;
  h.Install();
  h.prefs.copySound = true;
  FixtureMovieSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.frames = 50;
  FixtureMovieInfo info;
  ASSERT_EQ(noErr, WriteFixtureMovie(dir.File("src.mov"), spec, &info));
  BuildWrittenTarget(p.get(), dir, dir.File("src.mov"));
  const HFSUniStr255 unfinished = BZ_UnfinishedTargetName(p->info.targetFileData[0].fileName);
  FSRef &file = p->info.targetFileData[0].fileRef;
  ASSERT_EQ(noErr, FSRenameUnicode(&file, unfinished.length, unfinished.unicode, kTextEncodingUnknown, &file));
  ChooseExport(p->info.settings.output, OSType(type[0] << 24 | type[1] << 16 | type[2] << 8 | type[3]), false);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(noErr, BZ_SaveTargetMovies(p.get()));
  h.barDelayMs = 10;
  ASSERT_EQ(noErr, BZ_MovieExportToDataRef(p.get()));
  ReleaseProjectMovies(p.get());
  std::vector<std::string> files;  // what the run's folder holds, for the parent
  for (const auto &file : std::filesystem::directory_iterator(dir.path())) files.push_back(file.path().filename().string());
  std::sort(files.begin(), files.end());
  std::string names;
  for (const std::string &name : files) names += name + "\n";
  WriteText(std::string(parent) + "/finished", names);
}

// An export of every kind killed at moments spread from the save of the cleaned movie to the export's end (each
// step of the export held back) leaves nothing under the export's name or the result's unless it had ended
// whole: at most files whose names say that they are unfinished.
TEST(KilledExport, AKilledExportLeavesNothingUnderItsName) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  struct Case {
    const char *type;
    const char *result;
  } const cases[] = {{"dvc!", "out.dv"}, {"mpg4", "out.mp4"}, {"MooV", "out.mov"}, {"AIFF", "out.aiff"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    const auto run = [&](const TempDir &parent, double delay) {
      RunChildKilled("KilledExport.ExportThatIsKilled", std::string(kKilledExportParent) + "=" + parent.path(),
                     [&] { return AFolderBelowHolds(parent.path(), "out.mov.unfinished"); }, delay);
    };
    setenv(kKilledExportType, c.type, 1);
    {
      TempDir parent;
      run(parent, -1);
      ASSERT_TRUE(std::filesystem::exists(parent.File("finished"))) << "the child's export failed";
      const std::vector<uint8_t> names = ReadWholeFile(parent.File("finished"));
      // The export and the source, nothing else: the cleaned movie and the temporary sound file are gone.
      std::vector<std::string> expected = {"src.mov", c.result};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected[0] + "\n" + expected[1] + "\n", std::string(names.begin(), names.end()))
          << "what the whole run left";
    }
    int unfinishedLeft = 0;
    for (int k = 0; k < 10; ++k) {
      const double delay = 0.04 * k;
      SCOPED_TRACE("killed " + std::to_string(delay) + " s after the unfinished result appeared");
      TempDir parent;
      run(parent, delay);
      if (std::filesystem::exists(parent.File("finished"))) continue;  // it ran to its end first
      for (const auto &dir : std::filesystem::directory_iterator(parent.path())) {
        for (const auto &file : std::filesystem::directory_iterator(dir.path())) {
          const std::string name = file.path().filename().string();
          EXPECT_NE(c.result, name) << "a killed export left a file under the export's name";
          EXPECT_NE("out.mov", name) << "a killed export left a file under the result's name";
          if (name.find(".unfinished") != std::string::npos) ++unfinishedLeft;
        }
      }
    }
    unsetenv(kKilledExportType);
    EXPECT_GT(unfinishedLeft, 0) << "no kill came while the run saved or exported";
  }
}

}  // namespace

namespace {

TEST(ExportProgress, OpensWithItsTextAndStopsOnceTheUserCancelled) {
  using namespace bz_test;
  CurrentProject project;
  RecordedHost host;
  host.Install();
  EXPECT_EQ(noErr, BZ_ExportProgressProc(nullptr, movieProgressOpen, progressOpExportMovie, 0, project.get()));
  EXPECT_TRUE(host.Shown(2083, "Exporting the movie from the temporary file…"));
  EXPECT_TRUE(host.Shown(2084, ""));
  EXPECT_EQ(noErr, BZ_ExportProgressProc(nullptr, movieProgressUpdatePercent, progressOpExportMovie, fixed1 / 2, project.get()));
  EXPECT_EQ(500, host.barValues.back());
  project->state.error = userCanceledErr;
  EXPECT_EQ(userCanceledErr,
            BZ_ExportProgressProc(nullptr, movieProgressUpdatePercent, progressOpExportMovie, fixed1, project.get()));
  EXPECT_EQ(500, host.barValues.back());
}

}  // namespace
