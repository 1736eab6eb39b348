// A stage's legalising workers with frames started and finished later: every frame gets the bytes one task
// gives it, frames finish in the order they started, no more than the workers were made for are taken, and
// disposing of the workers leaves no band working in a frame.
#include "engine/runtime/frame_bands.h"

#include "color/legalising.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_errors.h"
#include "support/color_frames.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace {

using bz_test::GuardedFrame;

// The engine's processor record as the application fills it, for the test's duration.
struct ProcessorInfo {
  GL_ProcessorInfo saved = gBZ.procInfo;
  ProcessorInfo() { GL_GetProcessorInfo(&gBZ.procInfo); }
  ~ProcessorInfo() { gBZ.procInfo = saved; }
};

// `count` frames of random bytes (mostly illegal colours: every pair takes the float path) and what one task
// makes of each, checked once or twice.
struct Frames {
  std::vector<GuardedFrame> frames, expected;
  Frames(SInt32 width, SInt32 height, int count, Boolean twice) {
    std::mt19937 rng(4711);
    std::vector<float> line(size_t(width) * 2);
    for (int i = 0; i < count; ++i) {
      frames.emplace_back(width, height);
      bz_test::Fill2vuyRandom(frames.back(), rng);
      expected.push_back(frames.back());
      for (int pass = 0; pass < (twice ? 2 : 1); ++pass)
        CO_FrameSanityCheckUni(gBZ.procInfo.hasAltivec, gBZ.procInfo.hasSSE3, height, width,
                               expected.back().data(), line.data(), false);
    }
  }
};

struct InFlightCase {
  SInt32 height;  // 576: 4 bands of 720-pixel lines; 16: too small for bands, done when started
  SInt32 workers;
  SInt32 framesInFlight;
  Boolean twice;
};

// Frames are started until the workers hold as many as they were made for; then the oldest is finished,
// and it must be complete then, with one task's bytes, whatever the number of workers.
TEST(FrameBandWorkers, StartedFramesFinishInOrderWithTheBytesOfOneTask) {
  ProcessorInfo cpu;
  const InFlightCase cases[] = {
      {576, 8, 2, true}, {576, 8, 4, false}, {576, 3, 2, true}, {576, 1, 3, true},
      {576, 8, 1, false}, {16, 4, 2, true},
  };
  for (const InFlightCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", " << c.workers << " workers, " << c.framesInFlight
                                    << " in flight" << (c.twice ? ", twice" : ""));
    const SInt32 width = 720, count = 3 * c.framesInFlight + 1;
    Frames f(width, c.height, count, c.twice);
    BZ_FrameBandWorkers *workers = nullptr;
    ASSERT_EQ(BZ_CreateFrameBandWorkers(width, c.workers, c.twice, c.framesInFlight, &workers), noErr);
    std::deque<int> started;
    // The oldest frame is checked as soon as it is finished: with one worker the later frames' bands are
    // still queued behind it then.
    auto finishOldest = [&] {
      ASSERT_EQ(BZ_FinishLegalisingFrame(workers), noErr);
      const int oldest = started.front();
      started.pop_front();
      EXPECT_TRUE(bz_test::Frames2vuyAgree(f.expected[size_t(oldest)], f.frames[size_t(oldest)],
                                           bz_test::ExactBytes()))
          << "frame " << oldest;
    };
    for (int i = 0; i < count; ++i) {
      if (SInt32(started.size()) == c.framesInFlight) finishOldest();
      ASSERT_EQ(BZ_StartLegalisingFrame(workers, c.twice, c.height, width, f.frames[size_t(i)].data(), nullptr,
                                        false),
                noErr);
      started.push_back(i);
    }
    while (!started.empty()) finishOldest();
    EXPECT_EQ(BZ_FinishLegalisingFrame(workers), paramErr) << "nothing left to finish";
    // No further frame is taken while the workers hold all they can.
    for (SInt32 k = 0; k < c.framesInFlight; ++k)
      ASSERT_EQ(BZ_StartLegalisingFrame(workers, c.twice, c.height, width, f.frames[size_t(k)].data(), nullptr,
                                        false),
                noErr);
    GuardedFrame untouched = f.frames[size_t(count - 1)];
    EXPECT_EQ(BZ_StartLegalisingFrame(workers, c.twice, c.height, width, f.frames[size_t(count - 1)].data(), nullptr,
                                      false),
              paramErr);
    EXPECT_TRUE(bz_test::Frames2vuyAgree(untouched, f.frames[size_t(count - 1)], bz_test::ExactBytes()));
    for (SInt32 k = 0; k < c.framesInFlight; ++k) ASSERT_EQ(BZ_FinishLegalisingFrame(workers), noErr);
    // The one-walk forms still work on the same workers once nothing is started.
    GuardedFrame again = f.frames[0];
    EXPECT_EQ(BZ_LegaliseFrame(workers, c.twice, c.height, width, again.data(), nullptr, false), noErr);
    for (const GuardedFrame &frame : f.frames) EXPECT_TRUE(frame.CheckGuards());
    BZ_DisposeFrameBandWorkers(workers);
  }
}

// Started frames lie in the stage's buffers, which go once the stage has gone: disposing of the workers
// finishes them first. Counts of frames in flight outside 1 .. kBZ_MaxLegalisingInFlight are refused.
TEST(FrameBandWorkers, DisposingFinishesStartedFramesAndCountsAreChecked) {
  ProcessorInfo cpu;
  const SInt32 width = 720, height = 576;
  Frames f(width, height, 3, true);
  BZ_FrameBandWorkers *workers = nullptr;
  ASSERT_EQ(BZ_CreateFrameBandWorkers(width, 2, true, 3, &workers), noErr);
  for (GuardedFrame &frame : f.frames)
    ASSERT_EQ(BZ_StartLegalisingFrame(workers, true, height, width, frame.data(), nullptr, false), noErr);
  BZ_DisposeFrameBandWorkers(workers);
  for (size_t i = 0; i < f.frames.size(); ++i)
    EXPECT_TRUE(bz_test::Frames2vuyAgree(f.expected[i], f.frames[i], bz_test::ExactBytes())) << "frame " << i;

  for (SInt32 inFlight : {0, kBZ_MaxLegalisingInFlight + 1}) {
    workers = reinterpret_cast<BZ_FrameBandWorkers *>(1);
    EXPECT_EQ(BZ_CreateFrameBandWorkers(width, 2, false, inFlight, &workers), paramErr) << inFlight;
    EXPECT_EQ(workers, nullptr);
  }
}

}  // namespace
