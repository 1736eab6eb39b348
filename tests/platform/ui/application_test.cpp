// Quit requests from outside: SIGINT, SIGTERM and SIGHUP reach the application's quit procedure on the main
// thread once each; a second signal while the program still runs ends it at once.
#include "platform/ui/application.h"
#include "support/gui_driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

int gQuitRequests = 0;
void CountQuitRequest() { ++gQuitRequests; }

void StartApplication() {
  static int argc = 1;
  static char name[] = "brizel";
  static char *argv[] = {name, nullptr};
  ASSERT_EQ(PL_CreateApplication(&argc, argv), noErr);
}

TEST(ApplicationQuitSignals, EachQuitSignalAsksTheApplicationToQuitOnItsMainThread) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    StartApplication();  // as every start of the program does: its signals are counted afresh
    PL_SetQuitRequestProc(CountQuitRequest);
    gQuitRequests = 0;
    std::raise(signal);
    EXPECT_EQ(gQuitRequests, 0) << "the request comes through the event loop, not inside the handler";
    EXPECT_TRUE(TD_RunUntil([] { return gQuitRequests > 0; }, 5)) << "the quit procedure was not called";
    TD_RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(gQuitRequests, 1);
  }
  PL_SetQuitRequestProc(nullptr);
}

TEST(ApplicationQuitSignals, ASecondSignalEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    EXPECT_EXIT(
        {
          StartApplication();
          PL_SetQuitRequestProc(CountQuitRequest);
          std::raise(signal);  // the quit is on its way, but nothing dispatches it
          std::raise(signal);
          std::exit(0);
        },
        ::testing::KilledBySignal(signal), "");
  }
}

}  // namespace
