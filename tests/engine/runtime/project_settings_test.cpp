/*
 * Tests for project settings: defaults taken from an analysed source, crop-margin validation,
 * saving to and loading from preferences, export settings kept per export type, log text, and
 * measurements a run hands back to the project. The fixture gives each test a temporary home
 * folder and a current project, and forgets cached preferences before and after, so no stored
 * value carries from one test to the next. Many tests start from NonDefaultProjSett, so a default
 * a load puts back can be told apart from a value it left alone. Persistence tests write to disk
 * and then forget the cache, so the later read comes from the file.
 */
#include "engine/runtime/project_settings.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_types.h"
#include "general/cf_encodings.h"
#include "platform/core/cf_dictionary.h"
#include "platform/core/cf_preferences.h"
#include "platform/core/memory.h"
#include "support/cf_check.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using bz_test::RectText;

// Preferences in a folder of the test, forgotten before and after, and a current project.
class EngineProjectSettings : public ::testing::Test {
 protected:
  // home_ is built from dir_.path(), which works only because dir_ is declared before home_ and
  // members are built in declaration order. Forgetting in both constructor and destructor keeps
  // preferences cached by one test out of the next.
  EngineProjectSettings() : home_(dir_.path()) { PL_CFPreferencesForgetAll(); }
  ~EngineProjectSettings() override { PL_CFPreferencesForgetAll(); }

  // Temporary folder that the fake home points into, so the preferences file is written inside the
  // test's own folder.
  bz_test::TempDir dir_;
  bz_test::FakeHome home_;
  // Provides the project whose statMovInfo and settings the tests fill and read, reached through
  // project_.get() and project_->.
  bz_test::CurrentProject project_;
};

// With no movie (null), the loaded record must equal the defaults: interlaced, no cropping, 'dvc '
// codec, no export settings handle, noise reduction on, averaging off, and diff scale mode 2.
TEST_F(EngineProjectSettings, FirstStartWithoutMovieGivesTheDefaults) {
  BZ_ProjSett sett{};
  BZ_GetProjSett(nullptr, &sett);
  EXPECT_TRUE(sett.input.interlaced);
  EXPECT_FALSE(sett.input.topFieldFirst);
  EXPECT_FALSE(sett.input.whiteLinePiece);
  EXPECT_FALSE(sett.input.cropping);
  EXPECT_TRUE(sett.input.autoDetectBlackBars);
  EXPECT_EQ(RectText(sett.input.cropRect), "0,0,0,0");
  EXPECT_EQ(sett.output.cType, OSType('dvc '));
  EXPECT_FALSE(sett.output.makeNoiseMovie);
  EXPECT_EQ(sett.output.videoExportSett, nullptr);
  EXPECT_TRUE(sett.cleaning.noiseRed.apply);
  EXPECT_FALSE(sett.cleaning.average.apply);
  EXPECT_TRUE(BZ_InputSettEqualDefault(nullptr, &sett.input));
  EXPECT_TRUE(BZ_OutputSettEqualDefault(&sett.output));
  EXPECT_TRUE(BZ_DiffParamsEqualDefault(&sett.diffParams));
  EXPECT_EQ(sett.diffParams.scaleMode, 2u);
}

// The movie says top field first, has a white line piece and has black edges 4,8,6,10, yet the
// first call takes none of this while the white-line search and black-bar detection flags are
// unset. Once both flags are set, the second call takes all three, and the result still counts as
// the default for that movie.
TEST_F(EngineProjectSettings, InputDefaultsFollowTheAnalysedMovie) {
  BZ_StatMovInfo *movie = project_.statMovInfo();
  bz_test::DescribeSource(movie, 0, 576, 720, 100);
  movie[0].interlaced = true;
  movie[0].topFieldFirst = true;
  movie[0].whiteLinePiece = true;
  movie[0].blackEdges = Rect{4, 8, 6, 10};
  BZ_InputSett in{};
  BZ_MakeDefaultInputSett(movie, &in);
  EXPECT_FALSE(in.topFieldFirst) << "no field extension and no white-line search yet";
  EXPECT_FALSE(in.whiteLinePiece);
  EXPECT_EQ(RectText(in.cropRect), "0,0,0,0");
  gBZ.dlgTaskData.searchedWhiteLinePiece[0] = true;
  gBZ.dlgTaskData.detectedBlackBars = true;
  BZ_MakeDefaultInputSett(movie, &in);
  EXPECT_TRUE(in.topFieldFirst);
  EXPECT_TRUE(in.whiteLinePiece);
  EXPECT_EQ(RectText(in.cropRect), "4,8,6,10");
  EXPECT_TRUE(BZ_InputSettEqualDefault(movie, &in));
}

// Where the container states no fields, the codec's stream does: a progressive H.264 or Motion-JPEG source
// opens progressive, an interlaced one with its field order. A source that states nothing anywhere stays
// interlaced, bottom field first; a 'fiel' extension outweighs the stream.
TEST_F(EngineProjectSettings, InputFieldsFromTheStreamWhenTheContainerIsSilent) {
  // Each case gives what the source states ('fiel' extension, fields from the stream, interlaced,
  // top first) and the field settings the default must end up with.
  struct Case {
    const char *what;
    Boolean hasFiel, fromStream, interlaced, topFirst;
    Boolean expectInterlaced, expectTopFirst;
  } const cases[] = {
      {"stream progressive", false, true, false, false, false, false},
      {"stream interlaced, top first", false, true, true, true, true, true},
      {"nothing stated", false, false, false, false, true, false},
      {"'fiel' progressive", true, false, false, false, false, false},
  };
  // Case "nothing stated": no extension and no stream fields, so the movie's own flags are ignored
  // and the result is interlaced with the bottom field first.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    BZ_StatMovInfo *movie = project_.statMovInfo();
    bz_test::DescribeSource(movie, 0, 576, 720, 100);
    movie[0].hasFielExt = c.hasFiel;
    movie[0].hasStreamFields = c.fromStream;
    movie[0].interlaced = c.interlaced;
    movie[0].topFieldFirst = c.topFirst;
    BZ_InputSett in{};
    BZ_MakeDefaultInputSett(movie, &in);
    EXPECT_EQ(c.expectInterlaced, in.interlaced);
    EXPECT_EQ(c.expectTopFirst, in.topFieldFirst);
  }
}

// Value handed to validation through the engine host's getLastCropEdgeMove callback; each case
// sets it before validating.
SInt32 gLastCropEdgeMove = 0;
SInt32 LastCropEdgeMove(void *) { return gLastCropEdgeMove; }

// On this 480x720 source the cases cap top and bottom at 120 and left and right at 180. Interlaced
// sources round odd margins to even, and the last crop edge move picks the direction: top 3
// becomes 4 with move 0 and 2 with move 1, bottom 5 becomes 4 with move 0 and 6 with move 6. A
// negative margin becomes 0. Progressive odd margins such as 3 and 5 pass unchanged.
TEST_F(EngineProjectSettings, InputValidationKeepsMarginsInRangeAndEvenWhenInterlaced) {
  bz_test::DescribeSource(project_.statMovInfo(), 0, 480, 720, 100);
  BZ_EngineHost host{};
  host.getLastCropEdgeMove = LastCropEdgeMove;
  BZ_SetEngineHost(&host);
  struct Case {
    Rect crop;
    Boolean interlaced;
    SInt32 lastMove;
    Boolean valid;
    Rect corrected;
  };
  const Case cases[] = {
      {{3, 0, 0, 0}, true, 0, false, {4, 0, 0, 0}},
      {{3, 0, 0, 0}, true, 1, false, {2, 0, 0, 0}},
      {{0, 0, 5, 0}, true, 0, false, {0, 0, 4, 0}},
      {{0, 0, 5, 0}, true, 6, false, {0, 0, 6, 0}},
      {{3, 0, 5, 0}, false, 0, true, {3, 0, 5, 0}},
      {{0, 200, 0, 0}, false, 0, false, {0, 180, 0, 0}},
      {{130, 0, 0, -4}, false, 0, false, {120, 0, 0, 0}},
      {{121, 0, 0, 0}, true, 0, false, {120, 0, 0, 0}},  // back to the limit, which is even
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(RectText(c.crop) + " interlaced " + std::to_string(c.interlaced) + " last move " +
                 std::to_string(c.lastMove));
    gLastCropEdgeMove = c.lastMove;
    BZ_InputSett in{};
    in.interlaced = c.interlaced;
    in.cropRect = c.crop;
    // Passing false only reports validity. The next check confirms the rect is untouched, and only
    // the call with true rewrites it.
    EXPECT_EQ(BZ_ValidateInputSett(&in, false), c.valid);
    EXPECT_EQ(RectText(in.cropRect), RectText(c.crop)) << "without correcting nothing changes";
    EXPECT_EQ(BZ_ValidateInputSett(&in, true), c.valid);
    EXPECT_EQ(RectText(in.cropRect), RectText(c.corrected));
  }
  // An odd limit: making the margin even must not take it past the limit.
  bz_test::DescribeSource(project_.statMovInfo(), 0, 484, 720, 100);
  // With 484 lines the cap is 121, which is odd. Rounding 121 up to even would pass the cap, so
  // the result is 120 and still reported invalid.
  gLastCropEdgeMove = 0;
  BZ_InputSett odd{};
  odd.interlaced = true;
  odd.cropRect = Rect{121, 0, 0, 0};
  EXPECT_FALSE(BZ_ValidateInputSett(&odd, true));
  EXPECT_EQ(RectText(odd.cropRect), "120,0,0,0");
  // A zero codec type counts as no source here, so every margin is capped at 200: left 201 drops
  // to 200, while 199 and 3 stay. The record is not interlaced, so 199 and 3 may stay odd.
  gBZ.project->info.statMovInfo[0].cType = 0;  // without a source the limit is 200
  BZ_InputSett in{};
  in.cropRect = Rect{199, 201, 3, 0};
  EXPECT_FALSE(BZ_ValidateInputSett(&in, true));
  EXPECT_EQ(RectText(in.cropRect), "199,200,3,0");
}

// Builds a record whose fields are all off the defaults. Load tests can then tell a restored
// default from a value left in place. The input initializer follows field order: interlaced,
// topFieldFirst, whiteLinePiece, cropping, cropRect, autoDetectBlackBars, maskBlackBars.
BZ_ProjSett NonDefaultProjSett() {
  BZ_ProjSett s{};
  BZ_MakeDefaultProjSett(nullptr, &s);
  s.input = {false, true, true, true, Rect{8, 6, 4, 2}, false, true};
  s.output.cType = '2vuy';
  s.output.makeNoiseMovie = true;
  s.output.export_ = false;
  s.output.exportType = 'MPG4';
  // Field order: showChroma, showLuma, scale, optScaleC, optScaleY, scaleMode, matching the keys
  // in the stored-format test.
  s.diffParams = {true, false, 3.5f, 0.25f, 0.75f, 1};
  s.cleaning = bz_test::NonDefaultCleaning();
  return s;
}

TEST_F(EngineProjectSettings, SettingsRoundTripThroughThePreferencesFile) {
  const BZ_ProjSett in = NonDefaultProjSett();
  BZ_SaveProjSett(&in);
  ASSERT_TRUE(CF_SavePreferencesToDisk());
  // Dropping the cache after writing to disk makes BZ_GetProjSett read the file back rather than
  // the values just set in memory.
  PL_CFPreferencesForgetAll();  // as after a new start

  BZ_ProjSett out{};
  BZ_GetProjSett(nullptr, &out);
  EXPECT_EQ(out.input.interlaced, in.input.interlaced);
  EXPECT_EQ(out.input.topFieldFirst, in.input.topFieldFirst);
  EXPECT_EQ(out.input.whiteLinePiece, in.input.whiteLinePiece);
  EXPECT_EQ(out.input.cropping, in.input.cropping);
  EXPECT_EQ(RectText(out.input.cropRect), RectText(in.input.cropRect));
  EXPECT_EQ(out.input.autoDetectBlackBars, in.input.autoDetectBlackBars);
  EXPECT_EQ(out.input.maskBlackBars, in.input.maskBlackBars);
  EXPECT_EQ(out.output.cType, in.output.cType);
  EXPECT_EQ(out.output.makeNoiseMovie, in.output.makeNoiseMovie);
  EXPECT_EQ(out.output.export_, in.output.export_);
  EXPECT_EQ(out.output.exportType, in.output.exportType);
  EXPECT_EQ(out.diffParams.showChroma, in.diffParams.showChroma);
  EXPECT_EQ(out.diffParams.showLuma, in.diffParams.showLuma);
  // Floats are compared with EXPECT_FLOAT_EQ because scale and the optimal scales pass through
  // stored number objects.
  EXPECT_FLOAT_EQ(out.diffParams.scale, in.diffParams.scale);
  EXPECT_FLOAT_EQ(out.diffParams.optScaleC, in.diffParams.optScaleC);
  EXPECT_FLOAT_EQ(out.diffParams.optScaleY, in.diffParams.optScaleY);
  EXPECT_EQ(out.diffParams.scaleMode, in.diffParams.scaleMode);
  bz_test::ExpectSameCleaning(out.cleaning, in.cleaning);
}

// The stored format: every key, its value and its number type, as written for a record away from defaults.
TEST_F(EngineProjectSettings, ProjectPrefsKeepTheirKeysAndNumberTypes) {
  const BZ_ProjSett in = NonDefaultProjSett();
  BZ_SaveProjSett(&in);
  // PL_CFScoped releases the copied property list when the test ends.
  PL_CFScoped<CFPropertyListRef> stored(CF_CopyValueFromPrefs(CFSTR("Project Prefs")));
  // Keys show in sorted order. Float64 values print at full precision, so 0.3 shows as
  // 0.29999999999999999. Rects are four SInt16 in top, left, bottom, right order. The codec type
  // is stored as an SInt32 while the export type is stored as text. Any change to a key name or
  // number type breaks reading of files written before the change.
  EXPECT_EQ(bz_test::CFDescribe(stored), R"({
  Cleaning Prefs = {
    Average = {
      Apply = true
      Automatic = false
      Second Movie Has White Line Piece = true
      Shift = Float64 -3.25
      Weight = Float64 0.29999999999999999
    }
    Cross-Luma = {
      Apply = true
      Constant Chroma Test Length = SInt32 8
      Cross-luma Extent in Constant Chroma = SInt32 30
      Max Chroma Standard Deviation = SInt32 20
      Max Standard Deviation in 3x3 Square = SInt32 60
      Min Length of Constant Chroma Interval = SInt32 12
      Min Standard Deviation in 3x3 Square = SInt32 7
      Percentage = Float64 0.75
    }
    Noise Reduction = {
      Apply = true
      Automatic noise detection = false
      End frame = SInt32 345
      Noise Level Cb = Float32 2.25
      Noise Level Cr = Float32 3
      Noise Level Y = Float32 7.5
      Selection rect = (SInt16 40, SInt16 48, SInt16 200, SInt16 312)
      Start frame = SInt32 12
      Use Horizontal = true
      Use Temporal = false
      Use Vertical = false
      Use selection rect = true
    }
    Outliers = {
      Apply = true
      Number of constant pixels = SInt32 3
      Outlier distance = SInt32 55
      Scene change threshold = SInt32 40
      Scratch width = Float32 4.5
    }
    Remove Logo = {
      All White = false
      Apply = true
      Diminish Logo = SInt32 3
      Fade = true
      Find mask = true
      Logo Transparent = true
      Logo bounds = (SInt16 20, SInt16 30, SInt16 120, SInt16 230)
      Mask at top left = SInt32 2
      Max num frames to examine = SInt32 250
      Min BackGround Uniformity = Float64 -1.5
      Time Before Fade = SInt32 12
      Transparency = Float64 0.34999999999999998
    }
    Varying Brightness = {
      Apply = true
    }
  }
  Diff Prefs = {
    Optimal chroma scale = Float32 0.25
    Optimal luma scale = Float32 0.75
    Scale = Float32 3.5
    Scale Mode = SInt32 1
    Show Chroma = true
    Show Luma = false
  }
  Input Prefs = {
    Crop automatic = false
    Crop values = (SInt16 8, SInt16 6, SInt16 4, SInt16 2)
    Cropping = true
    Interlaced = false
    Mask out black bars = true
    TopFieldFirst = true
    WhiteLinePiece = true
  }
  Output Prefs = {
    CodecType = SInt32 846624121
    Export = false
    Export Type = "MPG4"
    Make Noise Movie = true
  }
})");
}

TEST_F(EngineProjectSettings, ExportSettingsAreKeptPerExportType) {
  BZ_ProjSett sett = NonDefaultProjSett();
  // The test owns this five-byte handle and disposes it at the end; the settings record only
  // points to it.
  Handle bytes = NewHandle(5);
  ASSERT_NE(bytes, nullptr);
  std::memcpy(*bytes, "\x01\x02\x03\x04\x05", 5);
  sett.output.videoExportSett = bytes;

  // With export off, saving writes no export settings even though a handle is present.
  BZ_SaveProjSett(&sett);  // export off: nothing stored
  EXPECT_EQ(CF_CopyValueFromPrefs(CFSTR("Video Export Settings")), nullptr);

  sett.output.export_ = true;
  BZ_SaveProjSett(&sett);
  sett.output.exportType = 'dvc!';
  // Saving under 'dvc!' adds a second entry and leaves the 'MPG4' entry, written by the save with
  // export on, in place.
  BZ_SaveVideoExportSett(&sett.output);  // a second type keeps the first
  ASSERT_TRUE(CF_SavePreferencesToDisk());
  PL_CFPreferencesForgetAll();

  BZ_OutputSett out{};
  out.exportType = 'MPG4';
  // Reading for 'MPG4' gives a separate handle of the same five bytes, which the test must dispose
  // itself.
  BZ_GetVideoExportSettFromPrefs(&out);
  ASSERT_NE(out.videoExportSett, nullptr);
  ASSERT_EQ(GetHandleSize(out.videoExportSett), 5);
  EXPECT_EQ(std::memcmp(*out.videoExportSett, "\x01\x02\x03\x04\x05", 5), 0);
  DisposeHandle(out.videoExportSett);
  out.exportType = 'none';
  // The field is preset to a live handle to show that a type with nothing stored leaves it null.
  // The test still owns bytes and disposes it below.
  out.videoExportSett = bytes;
  BZ_GetVideoExportSettFromPrefs(&out);
  EXPECT_EQ(out.videoExportSett, nullptr) << "no settings stored for that type";
  DisposeHandle(bytes);
}

TEST_F(EngineProjectSettings, DamagedProjectPrefsGiveDefaults) {
  // Not a dictionary at all.
  CF_SaveValueInPrefs(CFSTR("Project Prefs"), CFSTR("garbage"));
  // Starting from the non-default record shows that a value that is not a dictionary replaces
  // input and output with their defaults.
  BZ_ProjSett sett = NonDefaultProjSett();
  BZ_GetProjSett(nullptr, &sett);
  EXPECT_TRUE(BZ_InputSettEqualDefault(nullptr, &sett.input));
  EXPECT_TRUE(BZ_OutputSettEqualDefault(&sett.output));

  // A dictionary with one group, itself with wrong types and values out of range.
  PL_CFScoped<CFMutableDictionaryRef> output(CF_DictCreateMut());
  // CodecType is stored as a string instead of a number, and Make Noise Movie as a number instead
  // of a boolean. Both fall back to the defaults 'dvc ' and false.
  CFDictionarySetValue(output, CFSTR("CodecType"), CFSTR("dvc "));
  CF_AddSInt32ToDict(output, CFSTR("Make Noise Movie"), 1);
  PL_CFScoped<CFMutableDictionaryRef> input(CF_DictCreateMut());
  // Interlaced as a number and Crop values as a string both have the wrong type, so the whole
  // input group reads as default.
  CF_AddSInt32ToDict(input, CFSTR("Interlaced"), 0);
  CFDictionarySetValue(input, CFSTR("Crop values"), CFSTR("no"));
  PL_CFScoped<CFMutableDictionaryRef> diff(CF_DictCreateMut());
  // Scale mode 9 and a negative scale are out of range, so the diff parameters read as default.
  CF_AddSInt32ToDict(diff, CFSTR("Scale Mode"), 9);
  CF_AddFloat32ToDict(diff, CFSTR("Scale"), -2.0f);
  PL_CFScoped<CFMutableDictionaryRef> all(CF_DictCreateMut());
  CFDictionarySetValue(all, CFSTR("Output Prefs"), output);
  CFDictionarySetValue(all, CFSTR("Input Prefs"), input);
  CFDictionarySetValue(all, CFSTR("Diff Prefs"), diff);
  CF_SaveValueInPrefs(CFSTR("Project Prefs"), all);
  sett = NonDefaultProjSett();
  BZ_GetProjSett(nullptr, &sett);
  EXPECT_EQ(sett.output.cType, OSType('dvc '));
  EXPECT_FALSE(sett.output.makeNoiseMovie);
  // Export Type is absent from the output group, so the value from the starting record ('MPG4')
  // survives the load.
  EXPECT_EQ(sett.output.exportType, OSType('MPG4')) << "a missing export type stays";
  EXPECT_TRUE(BZ_InputSettEqualDefault(nullptr, &sett.input));
  EXPECT_TRUE(BZ_DiffParamsEqualDefault(&sett.diffParams));
  EXPECT_TRUE(sett.cleaning.noiseRed.apply) << "no cleaning group: the cleaning defaults";
  EXPECT_TRUE(BZ_ClSettEqualDefault(&sett.cleaning.crossLuma));
}

TEST_F(EngineProjectSettings, LogTextOfInputAndOutput) {
  BZ_InputSett in{};
  BZ_MakeDefaultInputSett(nullptr, &in);
  in.cropping = true;
  in.autoDetectBlackBars = false;
  in.cropRect = Rect{2, 4, 6, 8};
  bz_test::TextBuffer text;
  BZ_AddInputSettToTextPtr(&in, text.ptr(), text.size());
  // A section heading ends with a carriage return and its entries with a newline. The crop rect
  // prints in top, left, bottom, right order.
  EXPECT_EQ(text.text(),
            "  Input settings:\r"
            "    interlaced: yes\n"
            "    top field first: no\n"
            "    white line piece in bottom line: no\n"
            "    cropping: yes\n"
            "    crop automatic: no\n"
            "    crop rect: top 2, left 4, bottom 6, right 8\n");
  BZ_OutputSett out{};
  BZ_MakeDefaultOutputSett(&out);
  out.exportType = 'MPG4';
  bz_test::TextBuffer compressor;
  BZ_AddOutputSettToTextPtr(&out, compressor.ptr(), compressor.size());
  // With export off, the log names the compressor and does not mention the export type.
  EXPECT_EQ(compressor.text(),
            "  Output settings:\r"
            "    make noise movie: no\n"
            "    export: no\n"
            "    compressor: 'dvc '\n");
  out.export_ = true;
  bz_test::TextBuffer exporting;
  BZ_AddOutputSettToTextPtr(&out, exporting.ptr(), exporting.size());
  // Turning export on makes the export type appear, quoted as a four-character code.
  EXPECT_NE(exporting.text().find("    export type: 'MPG4'\n"), std::string::npos) << exporting.text();
}

TEST_F(EngineProjectSettings, CleaningLogListsTheValidSelectedMethodsInOrder) {
  BZ_StatMovInfo *movies = project_.statMovInfo();
  bz_test::DescribeSource(movies, 0, 480, 720, 100);
  // A reference into the project's own settings, since the log function reads the project and not
  // a separate record.
  BZ_ProjSett &sett = project_->info.settings;
  BZ_MakeDefaultProjSett(movies, &sett);
  sett.cleaning.ou.apply = true;
  // With only one source described, averaging cannot run, so it is left out of the log even though
  // it is selected.
  sett.cleaning.average.apply = true;  // no second movie: not valid
  sett.cleaning.crossLuma.apply = true;
  bz_test::TextBuffer text;
  ASSERT_EQ(BZ_AddCleaningSettToTextPtr(project_.get(), text.ptr(), text.size()), noErr);
  const std::string t = text.text();
  // rfind with start 0 tests that the text begins with the cleaning heading.
  EXPECT_EQ(t.rfind("  Cleaning settings:\r", 0), 0u) << t;
  EXPECT_EQ(t.find("Average settings"), std::string::npos);
  const size_t nr = t.find("    Noise reduction settings:\r");
  const size_t cl = t.find("    Cross-luma settings:\r");
  const size_t ou = t.find("    Outlier settings:\r");
  ASSERT_NE(nr, std::string::npos);
  ASSERT_NE(cl, std::string::npos);
  ASSERT_NE(ou, std::string::npos);
  // Noise reduction (on by default), cross-luma and outliers must appear in this order.
  EXPECT_LT(nr, cl);
  EXPECT_LT(cl, ou);
}

TEST_F(EngineProjectSettings, SetOnlyProcessTypeAppliesOneMethod) {
  BZ_ProjSett &sett = project_->info.settings;
  BZ_MakeDefaultProjSett(nullptr, &sett);
  sett.cleaning.average.apply = true;
  sett.cleaning.ou.apply = true;
  // Selecting variable brightness alone turns every other cleaning method off, including ones
  // switched on just before.
  BZ_SetOnlyProcessType(kBZ_VarBrTaskType);
  EXPECT_TRUE(sett.cleaning.varBr.apply);
  EXPECT_FALSE(sett.cleaning.average.apply || sett.cleaning.noiseRed.apply || sett.cleaning.removeLogo.apply ||
               sett.cleaning.crossLuma.apply || sett.cleaning.ou.apply);
  // The write task is not a cleaning method, so this call changes no apply flag.
  BZ_SetApplyProcessType(kBZ_WriteTaskType, true);  // not a method: nothing
  BZ_SetApplyProcessType(kBZ_OutlierTaskType, true);
  EXPECT_TRUE(sett.cleaning.ou.apply);
}

}  // namespace

// What a run measured reaches the project's settings only through the main thread, only for the movie and
// project its run was asked for, only while its method still measures, and once.
TEST_F(EngineProjectSettings, RunMeasurementsAreTakenForTheCurrentMovieWhileTheirMethodMeasures) {
  BZ_Project *p = project_.get();
  BZ_CleaninSett &cleaning = p->info.settings.cleaning;
  enum NewMovie { kNone, kBeforeKept, kAfterKept };
  struct Case {
    const char *what;
    bool automatic;
    NewMovie newMovie;  // another movie chosen (or a project started) after the run was asked for
    bool taken;
  };
  for (const Case c : {Case{"measured, automatic", true, kNone, true}, Case{"set by hand since", false, kNone, false},
                       Case{"kept for an earlier movie", true, kAfterKept, false},
                       // The run still measures the movie it was asked for: what it keeps after the change is
                       // that movie's, whenever it arrives.
                       Case{"kept by a run of an earlier movie", true, kBeforeKept, false}}) {
    SCOPED_TRACE(c.what);
    // Setting both automatic flags together controls whether averaging and noise reduction still
    // measure.
    cleaning.average.automatic = cleaning.noiseRed.automatic = c.automatic;
    cleaning.average.shift = 1.0f;
    cleaning.noiseRed.noiseLevel[1] = 2.0f;
    BZ_RunSnapshot run{};
    // The snapshot records the generation at the time the run was asked for. Bumping the
    // generation before or after keeping stands for another movie or project, and in both cases
    // the kept values are dropped.
    run.projectGeneration = gBZ.dlgTaskData.projectGeneration;
    if (c.newMovie == kBeforeKept) ++gBZ.dlgTaskData.projectGeneration;
    // Keeps shift -3.5 for averaging. Only the shift is checked afterwards.
    BZ_KeepMeasuredAverage(p, &run, -3.5f, 0.25f);
    // Keeps noise level 7.5 for component index 1, replacing the preset 2.0 only if taken.
    BZ_KeepMeasuredNoiseLevel(p, &run, 1, 7.5f);
    if (c.newMovie == kAfterKept) ++gBZ.dlgTaskData.projectGeneration;
    BZ_TakeRunMeasurements(p);
    EXPECT_EQ(cleaning.average.shift, c.taken ? -3.5f : 1.0f);
    EXPECT_EQ(cleaning.noiseRed.noiseLevel[1], c.taken ? 7.5f : 2.0f);
    // Taken or dropped, it is gone: a value typed afterwards stays.
    cleaning.average.shift = 4.0f;
    // A second take finds nothing, because the first one emptied the kept values whether it
    // applied them or not, so the typed 4.0 stays.
    BZ_TakeRunMeasurements(p);
    EXPECT_EQ(cleaning.average.shift, 4.0f);
  }

  // A transparency counts only for a transparent logo found through a mask.
  BZ_RlSett &logo = cleaning.removeLogo;
  // Mask mode is fixed, so only the transparent flag decides: 0.25 replaces 0.5 when transparent
  // and is ignored otherwise.
  logo.mode = kBZ_LogoModeUseMask;
  for (const Boolean transparent : {false, true}) {
    logo.transparent = transparent;
    logo.transparency = 0.5;
    BZ_RunSnapshot run{};
    run.projectGeneration = gBZ.dlgTaskData.projectGeneration;
    BZ_KeepMeasuredTransparency(p, &run, 0.25);
    BZ_TakeRunMeasurements(p);
    EXPECT_EQ(logo.transparency, transparent ? 0.25 : 0.5) << int(transparent);
  }
  // A run's snapshot is never where measurements go.
  EXPECT_EQ(p->run.settings.cleaning.average.shift, 0.0f);
}
