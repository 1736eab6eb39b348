// Scratch probe (not kept).
#include "app/session_steps.h"
#include "app/app_startup.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include <gtest/gtest.h>
#include <cstdio>
namespace {
using namespace bz_test;
using namespace bz_session;
// Global, so that the timer's capture-less lambda can reach the movie path.
std::string A;
TEST(Probe, Session) {
  TempDir dir;
  PointUserFoldersInto(dir.File("config"));
  A = dir.File("camera.mov");
  ASSERT_EQ(RunCommand("ffmpeg -v error -threads 1 -y -f lavfi -i " + ShellQuote(DustyPan("nature/FreshFlower.jpg", DustSpot{160, 120, 27, 13, 64, 40, 9}) + ",noise=alls=8:allf=t") + " -c:v mjpeg -q:v 2 -pix_fmt yuvj422p " + ShellQuote(A)), 0);
  // Static for the same reason; the flag makes the timer's work run only once.
  static bool pending; pending = true;
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetMainEventLoop(), 0.02, 0.02, [](EventLoopTimerRef t, void *) {
    WindowRef dialog = BZ_GetProjDlgWindow();
    // Polls every 20 ms until start-up has shown the dialog and started the main task.
    if (!pending || dialog == nullptr || !IsWindowVisible(dialog) || gBZ.mainTaskData.ID == nullptr) return;
    RemoveEventLoopTimer(t); pending = false;
    ChooseSourceMovie(A);
    Apply(kNoiseTab, kNoiseApply, false); Apply(kOutlierTab, kOutlierApply, false); Apply(kCrossLumaTab, kCrossLumaApply, true);
    std::printf("PROBE analysed %d: %s | %s\n", AnalyseNow(), DialogText(2029).c_str(), DialogText(2024).c_str());
    // Quitting makes BZ_Main return, which ends the test.
    BZ_SendQuitEvent();
  }, nullptr, &timer);
  static char name[] = "brizel"; static char *argv[] = {name, nullptr};
  // Runs the whole application with a single program name as argv.
  EXPECT_EQ(BZ_Main(1, argv), 0);
}
}
