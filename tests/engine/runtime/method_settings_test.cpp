/*
 * Tests the per-method cleaning settings: defaults, comparison with defaults, validators that
 * report faults and optionally correct them, conversion to and from dictionaries, reading damaged
 * dictionaries, and the log text. Most tests build a bz_test::CurrentProject and describe sources
 * on it with DescribeSource(info, index, height, width, frames). Defaults, frame ranges and the
 * noise selection limit all follow from those sources. Noise defaults also read the global
 * gBZ.dlgTaskData.rnDlgTaskData, so a test that sets it changes the defaults for its later calls.
 */
#include "engine/runtime/method_settings.h"

#include "engine/runtime/project_types.h"
#include "engine/runtime/settings_fields.h"
#include "general/cf_encodings.h"
#include "platform/core/cf_array.h"
#include "platform/core/cf_dictionary.h"
#include "platform/core/cf_number.h"
#include "support/engine_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Fed to the validators and dictionary readers to check that non-finite reals are caught.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares every edge, in the same top, left, bottom, right order as the Rect initializers used
// below.
bool RectIs(const Rect &r, SInt16 top, SInt16 left, SInt16 bottom, SInt16 right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

using bz_test::RectText;

// Each method's dictionary written and read back into a record that started at other values.
BZ_CleaninSett ThroughDictionaries(const BZ_CleaninSett &in, const BZ_StatMovInfo *statMovInfo) {
  // A zeroed record, so a field the readers skip shows up as a mismatch in ExpectSameCleaning.
  BZ_CleaninSett out{};
  // A missing noise level leaves the old value in place (see DamagedDictionariesGiveDefaults), so
  // starting at 1.0 makes a noise key that failed to write show as a difference.
  out.noiseRed.noiseLevel[0] = out.noiseRed.noiseLevel[1] = out.noiseRed.noiseLevel[2] = 1.0f;
  PL_CFScoped<CFDictionaryRef> av(BZ_CreateAvSettDict(&in.average));
  PL_CFScoped<CFDictionaryRef> nr(BZ_CreateNrSettDict(&in.noiseRed));
  PL_CFScoped<CFDictionaryRef> rl(BZ_CreateRlSettDict(&in.removeLogo));
  PL_CFScoped<CFDictionaryRef> cl(BZ_CreateClSettDict(&in.crossLuma));
  PL_CFScoped<CFDictionaryRef> vb(BZ_CreateVarBrSettDict(&in.varBr));
  PL_CFScoped<CFDictionaryRef> ou(BZ_CreateOuSettDict(&in.ou));
  BZ_GetAvPrefsFromDict(av, &out.average);
  // The noise reader takes the movie info because it limits the frame range and selection
  // rectangle to the source.
  BZ_GetNrPrefsFromDict(statMovInfo, nr, &out.noiseRed);
  BZ_GetRlPrefsFromDict(rl, &out.removeLogo);
  BZ_GetClPrefsFromDict(cl, &out.crossLuma);
  BZ_GetVarBrPrefsFromDict(vb, &out.varBr);
  BZ_GetOuPrefsFromDict(ou, &out.ou);
  return out;
}

TEST(EngineMethodSettings, EveryMethodRoundTripsThroughItsDictionary) {
  bz_test::CurrentProject project;
  // One 480 x 720 source of 500 frames, large enough that the non-default frame range and
  // selection rectangle are read back without being clamped.
  bz_test::DescribeSource(project.statMovInfo(), 0, 480, 720, 500);
  const BZ_CleaninSett in = bz_test::NonDefaultCleaning();
  bz_test::ExpectSameCleaning(in, ThroughDictionaries(in, project.statMovInfo()));
}

// What a new method's table must get right: one key per field, defaults that pass their own validation and
// equal themselves, and a dictionary that reads back into the same record.
TEST(EngineMethodSettings, EveryTableIsConsistent) {
  bz_test::CurrentProject project;
  // All six method tables go through the same generic record functions.
  const BZ_SettRecordDescr *tables[] = {&kBZ_AvSettDescr, &kBZ_NrSettDescr, &kBZ_RlSettDescr,
                                        &kBZ_ClSettDescr, &kBZ_VarBrSettDescr, &kBZ_OuSettDescr};
  for (const BZ_SettRecordDescr *t : tables) {
    // A table whose logHeading is null is traced under the fallback name instead.
    SCOPED_TRACE(t->logHeading != nullptr ? t->logHeading : "varying brightness");
    // Storage is rounded up to whole max_align_t units so any field type is aligned. For example,
    // a 20-byte record with a 16-byte max_align_t gets 2 units, or 32 bytes.
    std::vector<std::max_align_t> record((t->recordSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    // Defaults are made with no movie info, as if no source were open.
    BZ_MakeDefaultSettRecord(*t, nullptr, record.data());
    EXPECT_TRUE(BZ_ValidateSettRecord(*t, nullptr, record.data(), false));
    EXPECT_TRUE(BZ_SettRecordEqualDefault(*t, nullptr, record.data()));
    PL_CFScoped<CFDictionaryRef> dict(BZ_CreateSettRecordDict(*t, record.data()));
    // A dictionary keeps one value per key, so two fields sharing a key would give fewer entries
    // than numFields.
    EXPECT_EQ(size_t(CFDictionaryGetCount(dict)), t->numFields) << "a key is used twice";
    for (size_t i = 0; i < t->numFields; ++i) {
      const BZ_SettField &f = t->fields[i];
      // Only checked fields have a range to test, and a NaN default is skipped because every
      // comparison with NaN is false.
      if (f.checked && !std::isnan(f.def)) {
        EXPECT_TRUE(f.def >= f.lo && f.def <= f.hi) << f.key;
      }
    }
    // Value-initialized, so the read starts from zeros rather than from the defaults.
    std::vector<std::max_align_t> back(record.size());
    BZ_GetSettRecordFromDict(*t, nullptr, dict, back.data());
    EXPECT_TRUE(BZ_EqualSettRecords(*t, record.data(), back.data()));
  }
}

TEST(EngineMethodSettings, DefaultsAndEqualityWithDefaults) {
  bz_test::CurrentProject project;
  BZ_StatMovInfo *movies = project.statMovInfo();
  BZ_CleaninSett c{};

  // No sources have been described yet, so there is no second movie.
  BZ_MakeDefaultAvSett(movies, &c.average);
  EXPECT_FALSE(c.average.apply) << "apply stays without a second movie";
  bz_test::DescribeSource(movies, 0, 576, 720, 250);
  bz_test::DescribeSource(movies, 1, 576, 720, 250);
  BZ_MakeDefaultAvSett(movies, &c.average);
  EXPECT_TRUE(c.average.apply) << "a second movie makes averaging apply";
  EXPECT_TRUE(BZ_AvSettEqualDefault(movies, &c.average));
  c.average.apply = false;
  EXPECT_FALSE(BZ_AvSettEqualDefault(movies, &c.average)) << "apply counts for averaging";
  c.average.apply = true;
  // 0.50005 lies 0.00005 from the default weight of 0.5, inside the tolerance. 0.5002 lies 0.0002
  // away, outside it.
  c.average.weight = 0.50005;
  EXPECT_TRUE(BZ_AvSettEqualDefault(movies, &c.average)) << "reals equal within 0.0001";
  c.average.weight = 0.5002;
  EXPECT_FALSE(BZ_AvSettEqualDefault(movies, &c.average));

  // The end frame is the source's 250 frames, and the rectangle is the 576 x 720 frame inset by 16
  // on each side.
  BZ_MakeDefaultNrSett(movies, &c.noiseRed);
  EXPECT_FLOAT_EQ(c.noiseRed.noiseLevel[0], 5.0f);
  EXPECT_EQ(c.noiseRed.endFrame, 250);
  EXPECT_TRUE(RectIs(c.noiseRed.selRect, 16, 16, 560, 704)) << RectText(c.noiseRed.selRect);
  c.noiseRed.selRect = Rect{0, 0, 8, 8};
  c.noiseRed.apply = !c.noiseRed.apply;
  EXPECT_TRUE(BZ_NrSettEqualDefault(movies, &c.noiseRed)) << "neither selRect nor apply is compared";
  // Task data from a noise analysis, installed in the global that the noise defaults consult.
  BZ_RnDlgTaskData rn{};
  rn.eqNoiseLevel2D[0] = 3.5f;
  rn.eqNoiseLevel2D[1] = 0.05f;  // not measured
  rn.eqNoiseLevel2D[2] = 30.0f;
  gBZ.dlgTaskData.rnDlgTaskData = &rn;
  // The measured levels now differ from the record made before they were installed.
  EXPECT_FALSE(BZ_NrSettEqualDefault(movies, &c.noiseRed)) << "measured levels become the defaults";
  BZ_MakeDefaultNrSett(movies, &c.noiseRed);
  // As the analysis sets them: with the margin, within the settings' range.
  EXPECT_FLOAT_EQ(c.noiseRed.noiseLevel[0], 3.5f * kBZ_RnAutoLevelMargin);
  // The 0.05 level counts as not measured, so the plain default of 5 stays.
  EXPECT_FLOAT_EQ(c.noiseRed.noiseLevel[1], 5.0f);
  // 30 times the margin lies above the range's top of 40, so the default is cut to 40.
  EXPECT_FLOAT_EQ(c.noiseRed.noiseLevel[2], 40.0f);

  // Without movie info the defaults assume 1000 frames and a 720 x 480 frame: 480 - 16 = 464 and
  // 720 - 16 = 704.
  BZ_MakeDefaultNrSett(nullptr, &c.noiseRed);
  EXPECT_EQ(c.noiseRed.endFrame, 1000);
  EXPECT_TRUE(RectIs(c.noiseRed.selRect, 16, 16, 464, 704)) << "720 x 480 without a source";

  BZ_MakeDefaultRlSett(&c.removeLogo);
  EXPECT_TRUE(BZ_RlSettEqualDefault(&c.removeLogo));
  c.removeLogo.logoRect.left = 41;
  EXPECT_FALSE(BZ_RlSettEqualDefault(&c.removeLogo));

  BZ_MakeDefaultClSett(&c.crossLuma);
  EXPECT_TRUE(BZ_ClSettEqualDefault(&c.crossLuma));
  c.crossLuma.maxStddev = 26;
  EXPECT_FALSE(BZ_ClSettEqualDefault(&c.crossLuma));

  BZ_MakeDefaultOuSett(&c.ou);
  EXPECT_TRUE(BZ_OuSettEqualDefault(&c.ou));
  // BZ_EqualOuSett ignores apply and compares reals within a tolerance, but compares minDiff
  // exactly.
  BZ_OuSett other = c.ou;
  other.apply = !other.apply;
  other.scratchWidth += 0.00005f;
  EXPECT_TRUE(BZ_EqualOuSett(&c.ou, &other));
  other.minDiff = 31;
  EXPECT_FALSE(BZ_EqualOuSett(&c.ou, &other));
}

TEST(EngineMethodSettings, ValidatorsCorrectToTheNearerBound) {
  bz_test::CurrentProject project;
  bz_test::DescribeSource(project.statMovInfo(), 0, 480, 720, 300);

  // Shift 9.5 and weight -0.2 both lie outside their ranges.
  BZ_Av_Sett av{false, 9.5, -0.2, true, false};
  BZ_Av_Sett untouched = av;
  // Without correcting, the fault is reported but the record is left as it was.
  EXPECT_FALSE(BZ_AvValidateSett(&untouched, false));
  EXPECT_DOUBLE_EQ(untouched.shift, 9.5) << "without correcting the record stays";
  EXPECT_FALSE(BZ_AvValidateSett(&av, true));
  // Each value goes to its nearer bound: shift to the top of 8, weight to the bottom of 0.
  EXPECT_DOUBLE_EQ(av.shift, 8.0);
  EXPECT_DOUBLE_EQ(av.weight, 0.0);
  // Checking the corrected record again finds no fault.
  EXPECT_TRUE(BZ_AvValidateSett(&av, false));

  BZ_Rn_Sett nr{};
  BZ_MakeDefaultNrSett(project.statMovInfo(), &nr);
  nr.noiseLevel[0] = 45;
  nr.noiseLevel[1] = 3;
  nr.noiseLevel[2] = -1;
  nr.temporal = true;
  nr.horizontal = nr.vertical = false;
  nr.startFrame = 400;
  nr.endFrame = 900;
  // 45 is cut to 40 and -1 raised to 0. The record ends with temporal off and both spatial
  // directions on, and the 400..900 frame range is pulled into the 300-frame movie.
  EXPECT_FALSE(BZ_NrValidateSett(project.statMovInfo(), &nr, true));
  EXPECT_FLOAT_EQ(nr.noiseLevel[0], 40);
  EXPECT_FLOAT_EQ(nr.noiseLevel[1], 3);
  EXPECT_FLOAT_EQ(nr.noiseLevel[2], 0);
  EXPECT_FALSE(nr.temporal);
  EXPECT_TRUE(nr.horizontal && nr.vertical);
  EXPECT_EQ(nr.startFrame, 300);
  EXPECT_EQ(nr.endFrame, 300);
  EXPECT_TRUE(BZ_NrValidateSett(project.statMovInfo(), &nr, false));
  // Only the end frame lies past the movie here.
  nr.endFrame = 5000;  // a longer movie's range: shortened, but not a fault
  EXPECT_TRUE(BZ_NrValidateSett(project.statMovInfo(), &nr, true));
  EXPECT_EQ(nr.endFrame, 300);

  BZ_RlSett rl{};
  BZ_MakeDefaultRlSett(&rl);
  // The rectangle is moved to 2, 2 and grown to 8 x 8.
  rl.logoRect = Rect{1, 1, 5, 5};
  // Values outside their ranges: 5 frames is raised to 10, 61 is cut to 60, 1.5 to 1.0 and anchor
  // 4 to 3.
  rl.numBackGrFrames = 5;
  rl.timeBeforeFade = 61;
  rl.transparency = 1.5;
  rl.maskAnchor = 4;
  EXPECT_FALSE(BZ_RlValidateSett(&rl, true));
  EXPECT_TRUE(RectIs(rl.logoRect, 2, 2, 10, 10)) << RectText(rl.logoRect);
  EXPECT_EQ(rl.numBackGrFrames, 10);
  EXPECT_EQ(rl.timeBeforeFade, 60);
  EXPECT_DOUBLE_EQ(rl.transparency, 1.0);
  EXPECT_EQ(rl.maskAnchor, 3);
  // The right edge 730 lies past the 720-wide frame and is cut to 718.
  Rect wide{100, 700, 150, 730};
  EXPECT_FALSE(BZ_RlValidateLogoRect(480, 720, true, &wide));
  EXPECT_TRUE(RectIs(wide, 100, 700, 150, 718)) << RectText(wide);

  BZ_Cl_Sett cl{};
  BZ_MakeDefaultClSett(&cl);
  // A test length of 25 is cut to 20, and the minimum length of 10 is raised to 22, above that
  // corrected test length.
  cl.constChromaTestLen = 25;
  cl.minConstChromaLen = 10;
  EXPECT_FALSE(BZ_ClValidateSett(&cl, true));
  EXPECT_EQ(cl.constChromaTestLen, 20);
  EXPECT_EQ(cl.minConstChromaLen, 22);
  BZ_MakeDefaultClSett(&cl);
  cl.minStddev = 30;
  cl.maxStddev = 3;  // raised to 5 first, then above minStddev
  EXPECT_FALSE(BZ_ClValidateSett(&cl, true));
  // 31 is one above minStddev.
  EXPECT_EQ(cl.maxStddev, 31);
  cl.maxStddev = 140;
  EXPECT_FALSE(BZ_ClValidateSett(&cl, true));
  EXPECT_EQ(cl.maxStddev, 100);

  BZ_OuSett ou{};
  BZ_MakeDefaultOuSett(&ou);
  // maxAvPixelDiff is kept within 10..100. The other fields are left alone.
  ou.maxAvPixelDiff = 5;
  EXPECT_FALSE(BZ_OuValidateSett(&ou, true));
  EXPECT_EQ(ou.maxAvPixelDiff, 10);
  EXPECT_EQ(ou.minDiff, 30) << "the outlier distance is not touched";
  ou.maxAvPixelDiff = 150;
  EXPECT_FALSE(BZ_OuValidateSett(&ou, true));
  EXPECT_EQ(ou.maxAvPixelDiff, 100);
  // Zero, just above the top, and negative: each is brought into 1..3.
  for (SInt32 bad : {0, 4, -2}) {
    ou.numConstPix = bad;
    EXPECT_FALSE(BZ_OuValidateSett(&ou, true)) << bad;
    EXPECT_GE(ou.numConstPix, 1);
    EXPECT_LE(ou.numConstPix, 3);
  }
}

TEST(EngineMethodSettings, ValidatorsRejectNaNAndInfinities) {
  struct Case {
    const char *what;
    double value;
    double corrected;
  };
  // NaN has no nearer bound and goes to 0, while the infinities go to the shift range's bounds of
  // 8 and -8.
  for (const Case &c : {Case{"NaN", kNaN, 0.0}, Case{"+inf", kInf, 8.0}, Case{"-inf", -kInf, -8.0}}) {
    SCOPED_TRACE(c.what);
    BZ_Av_Sett av{false, c.value, 0.5, true, false};
    EXPECT_FALSE(BZ_AvValidateSett(&av, true));
    EXPECT_DOUBLE_EQ(av.shift, c.corrected);

    BZ_Rn_Sett nr{};
    BZ_MakeDefaultNrSett(nullptr, &nr);
    // Converting to float keeps NaN and the infinities, so the float fields get the same three
    // cases.
    nr.noiseLevel[1] = float(c.value);
    EXPECT_FALSE(BZ_NrValidateSett(nullptr, &nr, true));
    EXPECT_TRUE(std::isfinite(nr.noiseLevel[1]));

    BZ_RlSett rl{};
    BZ_MakeDefaultRlSett(&rl);
    rl.transparency = c.value;
    rl.minBackGrUnif = c.value;
    EXPECT_FALSE(BZ_RlValidateSett(&rl, true));
    EXPECT_TRUE(rl.transparency >= 0.0 && rl.transparency <= 1.0);
    // minBackGrUnif goes to 0.9 for all three values, not to a bound.
    EXPECT_DOUBLE_EQ(rl.minBackGrUnif, 0.9);

    BZ_Cl_Sett cl{};
    BZ_MakeDefaultClSett(&cl);
    cl.percentage = c.value;
    EXPECT_FALSE(BZ_ClValidateSett(&cl, true));
    EXPECT_TRUE(cl.percentage >= 0.0 && cl.percentage <= 1.0);

    BZ_OuSett ou{};
    BZ_MakeDefaultOuSett(&ou);
    ou.scratchWidth = float(c.value);
    EXPECT_FALSE(BZ_OuValidateSett(&ou, true));
    EXPECT_TRUE(ou.scratchWidth >= 1.0f && ou.scratchWidth <= 10.0f);
  }
}

TEST(EngineMethodSettings, NoiseSelectionRectangleIsMovedAndRoundedIntoShape) {
  bz_test::CurrentProject project;
  bz_test::DescribeSource(project.statMovInfo(), 0, 480, 720, 100);
  struct Case {
    Rect in;
    Boolean correcting;
    Boolean valid;
    Rect out;
  };
  // The limit is the frame inset by 16. Edges are rounded to multiples of 8, and an edge that
  // leaves the rectangle only 8 across is moved outwards, away from the limit.
  const Case cases[] = {
      {{20, 21, 100, 29}, true, false, {20, 16, 100, 32}},    // rounded to 24..32, 8 wide: left moves 8
      {{100, 24, 108, 64}, true, false, {92, 24, 108, 64}},   // 8 high: its top moves 8 up
      {{20, 24, 28, 64}, true, false, {20, 24, 36, 64}},      // the same on the top limit: moved back inside
      {{32, 40, 96, 80}, false, true, {32, 40, 96, 80}},      // a good one stays
      {{16, 8, 100, 80}, false, false, {16, 16, 100, 88}},    // over the left limit: moved inwards anyway
      {{0, 600, 500, 800}, true, false, {16, 600, 464, 704}},  // cut to the limit
      {{100, 200, 40, 104}, true, false, {40, 104, 100, 200}},  // inverted: edges swapped
      {{100, 200, 40, 104}, false, false, {100, 200, 40, 104}},
  };
  for (const Case &c : cases) {
    Rect r = c.in;
    SCOPED_TRACE(RectText(c.in) + (c.correcting ? " correcting" : ""));
    // The return value says whether the rectangle was valid as given, even when it was changed.
    EXPECT_EQ(BZ_NrValidateSelRect(project.statMovInfo(), &r, c.correcting), c.valid);
    // Compared as text so a failure prints both rectangles.
    EXPECT_EQ(RectText(r), RectText(c.out));
  }
}

// Movies whose width leaves the limit's right edge between two multiples of 8, nearer the upper: the default
// rectangle corrected once must pass the check that the noise stage makes before its first frame.
TEST(EngineMethodSettings, ACorrectedNoiseSelectionPassesItsOwnCheckAtEveryWidth) {
  // For 718 the limit's right edge is 702, between 696 and 704 and nearer 704. Rounding up would
  // leave the limit, so the right edge must become 696. 720 and 704 end exactly on a multiple of
  // 8, 353 gives 337 and so 336, and 64 leaves only 32 pixels inside the limit.
  for (SInt32 width : {718, 724, 721, 717, 720, 704, 353, 64}) {
    SCOPED_TRACE(width);
    bz_test::CurrentProject project;
    bz_test::DescribeSource(project.statMovInfo(), 0, 576, width, 10);
    BZ_Rn_Sett sett{};
    BZ_MakeDefaultNrSett(project.statMovInfo(), &sett);
    // Corrected once, then checked without correcting, as the noise stage checks it before its
    // first frame.
    BZ_NrValidateSelRect(project.statMovInfo(), &sett.selRect, true);
    Rect checked = sett.selRect;
    EXPECT_TRUE(BZ_NrValidateSelRect(project.statMovInfo(), &checked, false)) << RectText(sett.selRect);
    EXPECT_TRUE(BZ_NrValidateSett(project.statMovInfo(), &sett, false));
    EXPECT_GE(sett.selRect.left, 16);
    EXPECT_LE(sett.selRect.right, width - 16);
    EXPECT_EQ(sett.selRect.right % 8, 0);
  }
}

TEST(EngineMethodSettings, DamagedDictionariesGiveDefaults) {
  bz_test::CurrentProject project;
  // An empty dictionary stands for a foreign or old file without any of the keys.
  PL_CFScoped<CFMutableDictionaryRef> empty(CF_DictCreateMut());
  // Non-default values, so a field left unread by the readers stands out.
  BZ_CleaninSett c = bz_test::NonDefaultCleaning();
  BZ_GetAvPrefsFromDict(empty, &c.average);
  BZ_GetNrPrefsFromDict(nullptr, empty, &c.noiseRed);
  BZ_GetRlPrefsFromDict(empty, &c.removeLogo);
  BZ_GetClPrefsFromDict(empty, &c.crossLuma);
  BZ_GetVarBrPrefsFromDict(empty, &c.varBr);
  BZ_GetOuPrefsFromDict(empty, &c.ou);
  EXPECT_TRUE(BZ_AvSettEqualDefault(nullptr, &c.average));
  EXPECT_TRUE(c.average.apply) << "a missing apply stays";
  // 7.5 is the value from NonDefaultCleaning, not a default.
  EXPECT_FLOAT_EQ(c.noiseRed.noiseLevel[0], 7.5f) << "a missing noise level stays";
  EXPECT_FALSE(c.noiseRed.temporal);
  // Without movie info the end frame defaults to 1000.
  EXPECT_EQ(c.noiseRed.endFrame, 1000);
  EXPECT_TRUE(BZ_RlSettEqualDefault(&c.removeLogo));
  EXPECT_TRUE(BZ_ClSettEqualDefault(&c.crossLuma));
  EXPECT_TRUE(c.varBr.apply);
  EXPECT_TRUE(BZ_OuSettEqualDefault(&c.ou));
  EXPECT_FALSE(c.ou.apply) << "a missing Apply turns outliers off";

  // Wrong types and numbers out of range, key by key.
  PL_CFScoped<CFMutableDictionaryRef> bad(CF_DictCreateMut());
  // Keys from several methods go into one dictionary that is given to each reader. Shift holds a
  // string instead of a number.
  CFDictionarySetValue(bad, CFSTR("Shift"), CFSTR("3"));
  CF_AddFloat64ToDict(bad, CFSTR("Weight"), kNaN);
  // 9 lies outside the 1..3 range, and the infinite scratch width is also rejected, so the outlier
  // record reads as all defaults.
  CF_AddSInt32ToDict(bad, CFSTR("Number of constant pixels"), 9);
  CF_AddFloat32ToDict(bad, CFSTR("Scratch width"), float(kInf));
  CF_AddSInt32ToDict(bad, CFSTR("Scene change threshold"), 1000);
  CF_AddSInt32ToDict(bad, CFSTR("Diminish Logo"), 7);
  CF_AddSInt32ToDict(bad, CFSTR("Max num frames to examine"), -3);
  CF_AddFloat64ToDict(bad, CFSTR("Transparency"), 2.5);
  CF_AddSInt32ToDict(bad, CFSTR("Constant Chroma Test Length"), 18);
  CF_AddSInt32ToDict(bad, CFSTR("Min Length of Constant Chroma Interval"), 4);
  // 80 is above the noise range's top of 40.
  CF_AddFloat32ToDict(bad, CFSTR("Noise Level Y"), 80.0f);
  // Frame 0 is raised to the first frame, 1.
  CF_AddSInt32ToDict(bad, CFSTR("Start frame"), 0);
  CFDictionarySetValue(bad, CFSTR("Selection rect"), CFSTR("not a rectangle"));
  BZ_Av_Sett av{};
  BZ_GetAvPrefsFromDict(bad, &av);
  // The string shift falls back to 0 and the NaN weight to 0.5.
  EXPECT_DOUBLE_EQ(av.shift, 0.0);
  EXPECT_DOUBLE_EQ(av.weight, 0.5);
  BZ_OuSett ou{};
  BZ_GetOuPrefsFromDict(bad, &ou);
  EXPECT_TRUE(BZ_OuSettEqualDefault(&ou));
  BZ_RlSett rl{};
  BZ_GetRlPrefsFromDict(bad, &rl);
  EXPECT_TRUE(BZ_RlSettEqualDefault(&rl));
  BZ_Cl_Sett cl{};
  BZ_GetClPrefsFromDict(bad, &cl);
  // 18 is in range and is kept, but 4 is not, and the minimum length's default of 20 still lies
  // above 18.
  EXPECT_EQ(cl.constChromaTestLen, 18);
  EXPECT_EQ(cl.minConstChromaLen, 20) << "the default must still lie above the test length";
  EXPECT_TRUE(BZ_ClValidateSett(&cl, false));
  BZ_Rn_Sett nr{};
  nr.noiseLevel[0] = 6.0f;
  BZ_GetNrPrefsFromDict(nullptr, bad, &nr);
  // An out-of-range noise level is dropped and the earlier value stays, as for a missing key.
  EXPECT_FLOAT_EQ(nr.noiseLevel[0], 6.0f);
  EXPECT_EQ(nr.startFrame, 1);
  // The unreadable rectangle falls back to the 720 x 480 default.
  EXPECT_TRUE(RectIs(nr.selRect, 16, 16, 464, 704));

  // NULL dictionaries read like empty ones.
  BZ_OuSett fromNull{};
  // No dictionary at all.
  BZ_GetOuPrefsFromDict(nullptr, &fromNull);
  EXPECT_TRUE(BZ_OuSettEqualDefault(&fromNull));
}

TEST(EngineMethodSettings, OldBooleanMaskAnchorIsRead) {
  for (Boolean topLeft : {Boolean(true), Boolean(false)}) {
    PL_CFScoped<CFMutableDictionaryRef> d(CF_DictCreateMut());
    // A boolean anchor key, read in place of the numeric mask anchor.
    CF_AddBooleanToDict(d, CFSTR("Mask at top left"), topLeft);
    BZ_RlSett rl{};
    BZ_GetRlPrefsFromDict(d, &rl);
    // True maps to anchor 0 and false to anchor 3.
    EXPECT_EQ(rl.maskAnchor, topLeft ? 0 : 3);
  }
}

TEST(EngineMethodSettings, LogTextHasTheTitlesAndFormat) {
  BZ_CleaninSett c = bz_test::NonDefaultCleaning();
  {
    bz_test::TextBuffer text;
    BZ_AddAvSettToTextPtr(&c.average, text.ptr(), text.size());
    // Each heading ends in \r and each setting line in \n. Reals are printed with two decimals.
    EXPECT_EQ(text.text(),
              "    Average settings:\r"
              "      movie 2 has white line piece in bottom line: yes\n"
              "      shift movie 2: -3.25\n"
              "      weight movie 1: 0.30\n"
              "      automatic noise level detection: no\n");
  }
  {
    bz_test::TextBuffer text;
    BZ_AddNrSettToTextPtr(&c.noiseRed, text.ptr(), text.size());
    EXPECT_EQ(text.text(),
              "    Noise reduction settings:\r"
              "      temporal noise reduction: no\n"
              "      horizontal noise reduction: yes\n"
              "      vertical noise reduction: no\n"
              "      noise level Y: 7.50\n"
              "      noise level Cb: 2.25\n"
              "      noise level Cr: 3.00\n"
              "      automatic noise spectrum detection: no\n"
              "      start frame number: 12\n"
              "      end frame number: 345\n"
              "      use selection rect: yes\n"
              "      selection rect: top 40, left 48, bottom 200, right 312\n");
  }
  {
    bz_test::TextBuffer text;
    BZ_AddRlSettToTextPtr(&c.removeLogo, text.ptr(), text.size());
    EXPECT_EQ(text.text(),
              "    Remove Logo settings:\r"
              "      mode: use mask\r"
              "      logo rect: top 20, left 30, bottom 120, right 230\n"
              "      fade: yes\n"
              "      time before fade: 12\n"
              "      number of frames for logo detection: 250\n"
              "      all white: no\n"
              "      find mask: yes\n"
              "      transparent: yes\n"
              "      transparency: 0.35\n"
              "      minimum background uniformity: -1.50\n"
              "      mask located at top left: no\n");
    // In diminish mode with fading off, the log stops after the fade line.
    BZ_RlSett diminish = c.removeLogo;
    diminish.mode = kBZ_LogoModeDiminish;
    diminish.fade = false;
    // Named with a trailing underscore because short is a keyword.
    bz_test::TextBuffer short_;
    BZ_AddRlSettToTextPtr(&diminish, short_.ptr(), short_.size());
    EXPECT_EQ(short_.text(),
              "    Remove Logo settings:\r"
              "      mode: diminish\r"
              "      logo rect: top 20, left 30, bottom 120, right 230\n"
              "      fade: no\n");
  }
  {
    bz_test::TextBuffer text;
    BZ_AddClSettToTextPtr(&c.crossLuma, text.ptr(), text.size());
    EXPECT_EQ(text.text(),
              "    Cross-luma settings:\r"
              "      constant chroma test length: 8\n"
              "      minimum length of constant chroma line piece: 12\n"
              "      maximum chroma standard deviation: 20\n"
              "      horizontal extent of cross-luma into constant chroma area: 30\n"
              "      minimum standard deviation in 3x3 box: 7\n"
              "      maximum standard deviation in 3x3 box: 60\n"
              "      percentage: 0.75\n");
  }
  {
    bz_test::TextBuffer text;
    BZ_AddOuSettToTextPtr(&c.ou, text.ptr(), text.size());
    // Here the scratch width is printed with one decimal.
    EXPECT_EQ(text.text(),
              "    Outlier settings:\r"
              "      number of constant pixels: 3\n"
              "      scene change threshold: 40\n"
              "      scratch width: 4.5\n"
              "      outlier distance: 55\n");
  }
}

}  // namespace
