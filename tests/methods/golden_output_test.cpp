// The output of every cleaning method on a small natural fixture, pinned by the MD5 of its frames: a change of
// output is a decision, taken by updating the sum in the same commit and saying why.
//
// Each fixture is a photograph panned across a 192 x 144 '2vuy' frame (tests/support/natural_clip.sh: 3 pixels
// right and 1 down a frame, colour edges and fine detail) with the method's defect added by ffmpeg, made once
// and kept in tests/methods/golden/, so that neither the system's ffmpeg nor its photographs can change what
// a pin guards: the fixture's own MD5 is checked first and a different one fails. To make them again (a
// deliberate change of fixture, whose pins change with it) run the test with BZ_GOLDEN_MAKE_FIXTURES=1.
//
// Every pin is taken at each processor tier the machine has (scalar, SSE, AVX2), with the processor facts the
// program reads at start-up (without them every kernel's dispatcher takes its scalar version, whatever the
// tier). Every tier must give the same bytes, a tier that differs being a fault of that tier, except where
// the vector versions round otherwise by design (the noise filters: halves to even): those have one pin for
// the scalar tier and one for the vector tiers, which must agree with each other.
#include "engine/runtime/project_types.h"
#include "general/memory_lists.h"
#include "general/processor_info.h"
#include "methods/logo_stage.h"
#include "methods/noise_analysis.h"
#include "methods/varbr_measuring_stage.h"
#include "outliers/outlier_stage.h"
#include "platform/core/memory.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

constexpr int kFrames = 12;
const Rect kSelection{16, 16, 128, 176};  // the measuring rectangle the dialog gives the picture

// The MD5 of a movie's video frames (their '2vuy' bytes, packet by packet).
std::string FramesMd5(const std::string &path) {
  std::string out;
  EXPECT_EQ(0, RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:v -c copy -f md5 -", &out)) << path;
  const size_t at = out.find("MD5=");
  return at == std::string::npos ? "" : out.substr(at + 4, 32);
}

// The kept fixture movies.
std::string KeptFixture(const std::string &name) { return SourceDir() + "/tests/methods/golden/" + name; }

// dir/name: the kept fixture `kept`, the panned photograph through the ffmpeg filter chain `defect` (on
// yuv444p; empty: none). With BZ_GOLDEN_MAKE_FIXTURES set the kept fixture is made again first.
std::string UseFixture(const TempDir &dir, const std::string &name, const std::string &kept,
                       const std::string &defect) {
  if (std::getenv("BZ_GOLDEN_MAKE_FIXTURES") != nullptr) {
    const std::string plain = dir.File("plain.mov");
    if (!Exists(plain)) {
      EXPECT_EQ(0, RunCommand(ShellQuote(SourceDir() + "/tests/support/natural_clip.sh") + " " + ShellQuote(plain) +
                              " --size 192x144 --dx 3 --dy 1 --frames " + std::to_string(kFrames)));
    }
    const std::string chain = defect.empty() ? "format=uyvy422" : "format=yuv444p," + defect + ",format=uyvy422";
    EXPECT_EQ(0, RunCommand("ffmpeg -v error -y -i " + ShellQuote(plain) + " -vf " + ShellQuote(chain) +
                            " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + ShellQuote(KeptFixture(kept))));
  }
  const std::string path = dir.File(name);
  std::error_code error;
  std::filesystem::copy_file(KeptFixture(kept), path, std::filesystem::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << KeptFixture(kept) << ": " << error.message();
  return path;
}

struct Golden {
  const char *name;
  const char *fixtureMd5;  // the fixture movie's frames
  const char *outputMd5;   // our output's frames, at every tier
  const char *vectorMd5 = nullptr;  // at the SSE and AVX2 tiers where they round otherwise by design
};

class GoldenOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = gBZ.procInfo;
    GL_GetProcessorInfo(&gBZ.procInfo);
    if (!RequireFfmpeg()) GTEST_SKIP();
  }
  void TearDown() override { gBZ.procInfo = saved_; }
  // Checks the fixture's sum, then runs `execute` at every tier the machine has and compares the output's
  // sum with the tier's pin. Every sum is printed, for the decision to change one.
  void Check(const Golden &g, const std::string &fixture, const std::function<MethodRunResult()> &execute) {
    const std::string fixtureMd5 = FramesMd5(fixture);
    std::printf("%s: fixture %s\n", g.name, fixtureMd5.c_str());
    ASSERT_EQ(g.fixtureMd5, fixtureMd5) << g.name << ": the kept fixture changed";
    for (const PL_ProcessorTier tier : MachineTiers()) {
      ScopedProcessorTier scoped(tier);
      std::filesystem::remove(dir_.File("out.mov"));
      const MethodRunResult r = execute();
      ASSERT_EQ(noErr, r.error) << g.name;
      ASSERT_EQ(noErr, r.save) << g.name;
      EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << g.name << ": the source is never written";
      const std::string outputMd5 = FramesMd5(dir_.File("out.mov"));
      std::printf("%s at the %s tier: output %s\n", g.name, PL_ProcessorTierName(tier), outputMd5.c_str());
      const char *pin = tier > kPL_ScalarTier && g.vectorMd5 != nullptr ? g.vectorMd5 : g.outputMd5;
      EXPECT_EQ(pin, outputMd5)
          << g.name << " at the " << PL_ProcessorTierName(tier) << " tier";
    }
  }
  MethodRunResult Execute(const BZ_CleaninSett &cleaning, const std::string &source = "src.mov",
                          const std::string &source2 = "", MethodRunOptions o = {}) {
    o.source = source;
    o.source2 = source2;
    o.cleaning = cleaning;
    return RunMethodProject(dir_, o);
  }
  // An analysis run at one automatic-settings stage; the settings it found are in its result.
  MethodRunResult Analyse(const BZ_CleaninSett &cleaning, UInt32 stage) {
    MethodRunOptions o;
    o.kind = MethodRunKind::kAnalysis;
    o.autoSettCalc = stage;
    o.statisticsStep = false;
    o.cleaning = cleaning;
    const MethodRunResult r = RunMethodProject(dir_, o);
    EXPECT_EQ(noErr, r.error);
    return r;
  }
  TempDir dir_;
  GL_ProcessorInfo saved_{};
};

TEST_F(GoldenOutput, CrossLuma) {
  // A same-field luma checkerboard of amplitude 10 beside strong horizontal colour changes.
  UseFixture(dir_, "src.mov", "cross_luma.mov",
              "geq=lum='lum(X,Y)+if(gt(abs(cb(X+5,Y)-cb(X-5,Y))+abs(cr(X+5,Y)-cr(X-5,Y)),30),"
              "if(mod(X+floor(Y/2),2),10,-10),0)':cb='cb(X,Y)':cr='cr(X,Y)'");
  BZ_CleaninSett c = NoCleaning();
  c.crossLuma.apply = true;
  Check({"cross-luma", "a566bfe20bf7ce2f754b683f607abd32", "b7aee552f3e597c45d6c081cf542bc1b"}, dir_.File("src.mov"),
        [&] { return Execute(c); });
}

TEST_F(GoldenOutput, NoiseReductionManualAndAutomatic) {
  UseFixture(dir_, "src.mov", "noise.mov", "noise=alls=12:allf=t");
  BZ_CleaninSett manual = NoCleaning();
  manual.noiseRed.apply = true;
  manual.noiseRed.automatic = false;
  manual.noiseRed.noiseLevel[0] = manual.noiseRed.noiseLevel[1] = manual.noiseRed.noiseLevel[2] = 18;
  manual.noiseRed.selRect = kSelection;
  Check({"noise reduction, manual level 18", "d6fa2704eb3417915285a95de172441c",
         "5caa46007a5c230e5b286e47b43957ce", "860b2e9293c8a371214321dddf0babac"},
        dir_.File("src.mov"), [&] { return Execute(manual); });

  // Automatic: the analysis run measures the levels and spectra that the execution then uses.
  BZ_CleaninSett automatic = NoCleaning();
  automatic.noiseRed.apply = true;
  automatic.noiseRed.selRect = kSelection;
  Check({"noise reduction, automatic", "d6fa2704eb3417915285a95de172441c", "dc5f76e5881f794669c9c6eb511db62e",
         "1fc36839a601ab818d517cdc337450c5"},
        dir_.File("src.mov"), [&] {
          const MethodRunResult a = Analyse(automatic, kBZ_RnAutoSettStage);
          EXPECT_TRUE(a.cleaning.noiseRed.automatic);
          return Execute(a.cleaning);
        });
}

TEST_F(GoldenOutput, Averaging) {
  // The second capture sees the scene 2 pixels to the right, each has its own noise; averaged at the shift
  // of a quarter pixel beside it, so that the interpolation is taken too.
  UseFixture(dir_, "src.mov", "averaging.mov", "noise=alls=12:allf=t:all_seed=1");
  UseFixture(dir_, "src2.mov", "averaging_second.mov", "crop=190:144:0:0,pad=192:144:2:0,noise=alls=12:allf=t:all_seed=2");
  BZ_CleaninSett c = NoCleaning();
  c.average.apply = true;
  c.average.automatic = false;
  c.average.shift = -2.25;
  c.average.weight = 0.45;
  Check({"averaging", "b49d5820841c90d1a85ddf62850e5d52", "ffdb90eb78c5a61c35374a1c5e832a73"}, dir_.File("src.mov"),
        [&] { return Execute(c, "src.mov", "src2.mov"); });
}

TEST_F(GoldenOutput, VaryingBrightness) {
  // Luma times 1 + 0.05 sin(2 pi n / 6) in frame n, corrected with the table of the inverse factors.
  UseFixture(dir_, "src.mov", "varying_brightness.mov",
              "geq=lum='clip(lum(X,Y)*(1+0.05*sin(2*PI*N/6)),0,255)':cb='cb(X,Y)':cr='cr(X,Y)'");
  std::vector<float> factors;
  for (int n = 0; n < kFrames; ++n) factors.push_back(float(1 / (1 + 0.05 * std::sin(2 * M_PI * n / 6))));
  BZ_CleaninSett c = NoCleaning();
  c.varBr.apply = true;
  // The table as the measuring run leaves it, made again for each run (a run takes it over).
  Check({"varying brightness", "b82f8788ba6f19c33201b47fbe5f24b8", "9aeb0155668afcbf7df5b6fd82beec55"},
        dir_.File("src.mov"), [&] {
          BZ_VbDlgTaskData *record = nullptr;
          EXPECT_EQ(noErr, BZ_VbInitDlgTaskData(&record));
          EXPECT_EQ(noErr, GL_NewPtrClear(factors.size() * sizeof(float), &record->vbFactors));
          std::memcpy(record->vbFactors, factors.data(), factors.size() * sizeof(float));
          record->numVbFactors = SInt32(factors.size());
          gBZ.dlgTaskData.vbDlgTaskData = record;
          const MethodRunResult r = Execute(c);
          gBZ.dlgTaskData.vbDlgTaskData = nullptr;
          BZ_VbDisposeDlgTaskDataRecord(&record);
          return r;
        });
}

TEST_F(GoldenOutput, LogoInEachMode) {
  // An opaque white box, then one at 30 % over the picture, on the same rectangle.
  UseFixture(dir_, "src.mov", "logo.mov", "drawbox=x=60:y=40:w=40:h=30:color=white:t=fill");
  const Rect rect{32, 52, 78, 108};
  BZ_RlDisposeDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData);
  ASSERT_EQ(noErr, BZ_RlInitDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData));
  const char *fixture = "3f4e32b4884eb6cb575b090e95d35a55";
  struct Mode {
    Golden golden;
    BZ_RlMode mode;
  };
  const Mode modes[] = {{{"logo, diminishing", fixture, "bc08d4745de274829f06a33d2185bc02"}, kBZ_LogoModeDiminish},
                        {{"logo, interpolation", fixture, "5a06bf2d07d9f1b603c65ae2e385d8e6"}, kBZ_LogoModeInterp}};
  for (const Mode &m : modes) {
    BZ_CleaninSett c = NoCleaning();
    c.removeLogo.apply = true;
    c.removeLogo.mode = m.mode;
    c.removeLogo.logoRect = rect;
    Check(m.golden, dir_.File("src.mov"), [&] { return Execute(c); });
  }
  // The mask: found by an analysis run on the rectangle, then used.
  BZ_CleaninSett find = NoCleaning();
  find.removeLogo.apply = true;
  find.removeLogo.mode = kBZ_LogoModeUseMask;
  find.removeLogo.logoRect = rect;
  find.removeLogo.findMask = true;
  find.removeLogo.transparent = false;
  Check({"logo, mask", fixture, "13bf204c291e749261f35c36bf7060e6"}, dir_.File("src.mov"), [&] {
    BZ_CleaninSett found = Analyse(find, kBZ_RlAutoSettStage).cleaning;
    found.removeLogo.findMask = false;
    return Execute(found);
  });
  BZ_RlDisposeDlgTaskData(&gBZ.dlgTaskData.rlDlgTaskData);
  MethodRoutines() = MethodEventRoutines{};
}

TEST_F(GoldenOutput, OutlierRemoval) {
  // Soft dust on every third frame (never two neighbouring ones), a dark blob 9 pixels across and a bright one
  // 7 across, each at a new place, on the picture panned by (3, 1) a frame: found along the motion and filled
  // from where the pan carried the picture.
  UseFixture(dir_, "src.mov", "outliers.mov",
              "geq=lum='clip(lum(X,Y)-if(eq(mod(N,3),1),90*clip(4.5-hypot(X-40-9*N,Y-50-2*N),0,1),0)"
              "+if(eq(mod(N,3),1),80*clip(3.5-hypot(X-150+6*N,Y-100+3*N),0,1),0),0,255)':cb='cb(X,Y)':cr='cr(X,Y)'");
  // The stage's state across runs, which the program makes at start-up.
  BZ_OuDlgTaskData *saved = gBZ.dlgTaskData.ouDlgTaskData;
  ASSERT_EQ(noErr, BZ_OuInitDlgTaskData(&gBZ.dlgTaskData.ouDlgTaskData));
  BZ_CleaninSett c = NoCleaning();
  c.ou.apply = true;
  Check({"outlier removal", "3ed1da1bb9479a65ad8dd7281fb1c648", "c35a002c38f5225ab36bcb156df104e4"},
        dir_.File("src.mov"), [&] { return Execute(c); });
  BZ_OuDisposeDlgTaskDataRecord(&gBZ.dlgTaskData.ouDlgTaskData);
  gBZ.dlgTaskData.ouDlgTaskData = saved;
}

// The runs without a method: a copy (the source's frames unchanged), a copy the legalising preference checks
// twice in its write stage, and a DV output, on the noisy fixture (whose noise reaches past the legal range).
TEST_F(GoldenOutput, CopyLegalisedAndDv) {
  const char *fixture = "d6fa2704eb3417915285a95de172441c";
  UseFixture(dir_, "src.mov", "noise.mov", "noise=alls=12:allf=t");
  Check({"copy only", fixture, fixture}, dir_.File("src.mov"), [&] { return Execute(NoCleaning()); });
  MethodRunOptions legalise;
  legalise.legalise = true;
  Check({"legalised copy", fixture, "ac3988fe83e2d725538027004dfc700d"}, dir_.File("src.mov"),
        [&] { return Execute(NoCleaning(), "src.mov", "", legalise); });

  // DV PAL takes 720 x 576 frames: the fixture's frames stretched to that size by our own code (each output
  // pixel pair the nearest fixture pair), written by our own writer, so that the encoder alone is not ours.
  const std::vector<std::vector<uint8_t>> small = DecodeVideoWithFfmpeg(dir_.File("src.mov"), 192, 144);
  ASSERT_EQ(size_t(kFrames), small.size());
  std::vector<std::vector<uint8_t>> large;
  for (int n = 0; n < 4; ++n) {
    std::vector<uint8_t> frame(size_t(720) * 576 * 2);
    for (int y = 0; y < 576; ++y)
      for (int pair = 0; pair < 360; ++pair)
        std::memcpy(&frame[(size_t(y) * 360 + size_t(pair)) * 4],
                    &small[size_t(n)][(size_t(y / 4) * 96 + size_t(pair * 96 / 360)) * 4], 4);
    large.push_back(std::move(frame));
  }
  ImageDescriptionHandle desc = NewFixtureImageDescription(720, 576);
  ASSERT_EQ(noErr, WriteCompressedMovie(dir_.File("pal.mov"), desc, large));
  DisposeHandle(reinterpret_cast<Handle>(desc));
  MethodRunOptions dv;
  dv.out = 'dvcp';
  Check({"DV output", "5d64d9745f4db6e03cc605ffef035033", "2384e17bd96cbb6b2e7777bedd563087"}, dir_.File("pal.mov"),
        [&] { return Execute(NoCleaning(), "pal.mov", "", dv); });
}

}  // namespace
