// The output of every cleaning method on a small natural fixture, pinned by the MD5 of its frames: a change of
// output is a decision, taken by updating the sum in the same commit and saying why.
//
// Each fixture is a photograph panned across a 192 x 144 '2vuy' frame (tests/support/natural_clip.sh: 3 pixels
// right and 1 down a frame, colour edges and fine detail) with the method's defect added by ffmpeg. The
// fixture's own MD5 is checked first: an ffmpeg that makes other bytes (not the one this suite pins) skips the
// test rather than fail it for a change that is not ours. The kernels' SSE versions round otherwise than the
// scalar ones, so the sums hold for processors with SSE3, which every x86-64 processor this runs on has.
#include "engine/runtime/project_types.h"
#include "general/memory_lists.h"
#include "methods/logo_stage.h"
#include "methods/noise_analysis.h"
#include "methods/varbr_measuring_stage.h"
#include "outliers/outlier_stage.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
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

// dir/name: the panned photograph through the ffmpeg filter chain `defect` (on yuv444p; empty: none).
std::string MakeFixture(const TempDir &dir, const std::string &name, const std::string &defect) {
  const std::string plain = dir.File("plain.mov");
  if (!Exists(plain)) {
    EXPECT_EQ(0, RunCommand(ShellQuote(SourceDir() + "/tests/support/natural_clip.sh") + " " + ShellQuote(plain) +
                            " --size 192x144 --dx 3 --dy 1 --frames " + std::to_string(kFrames)));
  }
  const std::string path = dir.File(name);
  const std::string chain = defect.empty() ? "format=uyvy422" : "format=yuv444p," + defect + ",format=uyvy422";
  EXPECT_EQ(0, RunCommand("ffmpeg -v error -y -i " + ShellQuote(plain) + " -vf " + ShellQuote(chain) +
                          " -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy " + ShellQuote(path)));
  return path;
}

struct Golden {
  const char *name;
  const char *fixtureMd5;  // the fixture movie's frames
  const char *outputMd5;   // our output's frames
};

class GoldenOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RequireFfmpeg()) GTEST_SKIP();
  }
  // Runs `execute` on the fixture and compares the output's sum; skips when the fixture is not the one the
  // sums were taken on. Both sums are printed, for the decision to change one.
  void Check(const Golden &g, const std::string &fixture, const std::function<MethodRunResult()> &execute) {
    const std::string fixtureMd5 = FramesMd5(fixture);
    const MethodRunResult r = execute();
    ASSERT_EQ(noErr, r.error) << g.name;
    ASSERT_EQ(noErr, r.save) << g.name;
    EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << g.name << ": the source is never written";
    const std::string outputMd5 = FramesMd5(dir_.File("out.mov"));
    std::printf("%s: fixture %s, output %s\n", g.name, fixtureMd5.c_str(), outputMd5.c_str());
    if (fixtureMd5 != g.fixtureMd5) {
      skipped_ = true;
      return;
    }
    EXPECT_EQ(g.outputMd5, outputMd5) << g.name;
  }
  void TearDown() override {
    if (skipped_) GTEST_SKIP() << "this ffmpeg makes other fixtures than the sums were taken on";
  }
  bool skipped_ = false;
  MethodRunResult Execute(const BZ_CleaninSett &cleaning, const std::string &source = "src.mov",
                          const std::string &source2 = "") {
    MethodRunOptions o;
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
};

TEST_F(GoldenOutput, CrossLuma) {
  // A same-field luma checkerboard of amplitude 10 beside strong horizontal colour changes.
  MakeFixture(dir_, "src.mov",
              "geq=lum='lum(X,Y)+if(gt(abs(cb(X+5,Y)-cb(X-5,Y))+abs(cr(X+5,Y)-cr(X-5,Y)),30),"
              "if(mod(X+floor(Y/2),2),10,-10),0)':cb='cb(X,Y)':cr='cr(X,Y)'");
  BZ_CleaninSett c = NoCleaning();
  c.crossLuma.apply = true;
  Check({"cross-luma", "a566bfe20bf7ce2f754b683f607abd32", "b7aee552f3e597c45d6c081cf542bc1b"}, dir_.File("src.mov"),
        [&] { return Execute(c); });
}

TEST_F(GoldenOutput, NoiseReductionManualAndAutomatic) {
  MakeFixture(dir_, "src.mov", "noise=alls=12:allf=t");
  BZ_CleaninSett manual = NoCleaning();
  manual.noiseRed.apply = true;
  manual.noiseRed.automatic = false;
  manual.noiseRed.noiseLevel[0] = manual.noiseRed.noiseLevel[1] = manual.noiseRed.noiseLevel[2] = 18;
  manual.noiseRed.selRect = kSelection;
  Check({"noise reduction, manual level 18", "d6fa2704eb3417915285a95de172441c",
         "5caa46007a5c230e5b286e47b43957ce"}, dir_.File("src.mov"), [&] { return Execute(manual); });

  // Automatic: the analysis run measures the levels and spectra that the execution then uses.
  BZ_CleaninSett automatic = NoCleaning();
  automatic.noiseRed.apply = true;
  automatic.noiseRed.selRect = kSelection;
  Check({"noise reduction, automatic", "d6fa2704eb3417915285a95de172441c", "dc5f76e5881f794669c9c6eb511db62e"},
        dir_.File("src.mov"), [&] {
          const MethodRunResult a = Analyse(automatic, kBZ_RnAutoSettStage);
          EXPECT_TRUE(a.cleaning.noiseRed.automatic);
          return Execute(a.cleaning);
        });
}

TEST_F(GoldenOutput, Averaging) {
  // The second capture sees the scene 2 pixels to the right, each has its own noise; averaged at the shift
  // of a quarter pixel beside it, so that the interpolation is taken too.
  MakeFixture(dir_, "src.mov", "noise=alls=12:allf=t:all_seed=1");
  MakeFixture(dir_, "src2.mov", "crop=190:144:0:0,pad=192:144:2:0,noise=alls=12:allf=t:all_seed=2");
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
  MakeFixture(dir_, "src.mov",
              "geq=lum='clip(lum(X,Y)*(1+0.05*sin(2*PI*N/6)),0,255)':cb='cb(X,Y)':cr='cr(X,Y)'");
  std::vector<float> factors;
  for (int n = 0; n < kFrames; ++n) factors.push_back(float(1 / (1 + 0.05 * std::sin(2 * M_PI * n / 6))));
  BZ_VbDlgTaskData *record = nullptr;
  ASSERT_EQ(noErr, BZ_VbInitDlgTaskData(&record));
  ASSERT_EQ(noErr, GL_NewPtrClear(factors.size() * sizeof(float), &record->vbFactors));
  std::memcpy(record->vbFactors, factors.data(), factors.size() * sizeof(float));
  record->numVbFactors = SInt32(factors.size());
  gBZ.dlgTaskData.vbDlgTaskData = record;
  BZ_CleaninSett c = NoCleaning();
  c.varBr.apply = true;
  Check({"varying brightness", "b82f8788ba6f19c33201b47fbe5f24b8", "9aeb0155668afcbf7df5b6fd82beec55"},
        dir_.File("src.mov"),
        [&] { return Execute(c); });
  gBZ.dlgTaskData.vbDlgTaskData = nullptr;
  BZ_VbDisposeDlgTaskDataRecord(&record);
}

TEST_F(GoldenOutput, LogoInEachMode) {
  // An opaque white box, then one at 30 % over the picture, on the same rectangle.
  MakeFixture(dir_, "src.mov", "drawbox=x=60:y=40:w=40:h=30:color=white:t=fill");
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
  MakeFixture(dir_, "src.mov",
              "geq=lum='clip(lum(X,Y)-if(eq(mod(N,3),1),90*clip(4.5-hypot(X-40-9*N,Y-50-2*N),0,1),0)"
              "+if(eq(mod(N,3),1),80*clip(3.5-hypot(X-150+6*N,Y-100+3*N),0,1),0),0,255)':cb='cb(X,Y)':cr='cr(X,Y)'");
  // The stage's state across runs, which the program makes at start-up.
  BZ_OuDlgTaskData *saved = gBZ.dlgTaskData.ouDlgTaskData;
  ASSERT_EQ(noErr, BZ_OuInitDlgTaskData(&gBZ.dlgTaskData.ouDlgTaskData));
  BZ_CleaninSett c = NoCleaning();
  c.ou.apply = true;
  Check({"outlier removal", "3ed1da1bb9479a65ad8dd7281fb1c648", "95dc35881350aa4410ba94146df459fe"},
        dir_.File("src.mov"), [&] { return Execute(c); });
  BZ_OuDisposeDlgTaskDataRecord(&gBZ.dlgTaskData.ouDlgTaskData);
  gBZ.dlgTaskData.ouDlgTaskData = saved;
}

}  // namespace
