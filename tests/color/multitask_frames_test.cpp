// The banded frame operations give the single-task dispatchers' bytes for every band layout, count every
// band (one worker serving many, more workers than an event word has bits), and wait for posted bands when
// a post fails.
#include "color/multitask_frames.h"

#include "color/gamma_tables.h"
#include "color/legalising.h"
#include "tasks/task_runtime.h"
#include "support/color_frames.h"
#include "support/kernel_check.h"
#include "support/task_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using bz_test::GuardedFloats;
using bz_test::GuardedFrame;

// A pool of workers on one shared queue, made as a stage makes its workers and closed the same way.
struct WorkerPool {
  // Value-initialised, so subTaskList starts null; the destructor relies on that to recognise a
  // pool whose workers were never started.
  MP_TaskData stage{};
  // The queue the workers are created on; the tests hand it to the dispatchers as the queue to
  // post bands to.
  MPQueueID shared = nullptr;
  // Both queues exist from construction, so a pool that is never started can still be handed out
  // and torn down.
  WorkerPool() { EXPECT_EQ(MPCreateQueue(&stage.inputQueue), noErr); EXPECT_EQ(MPCreateQueue(&shared), noErr); }
  // numSubTasks must be set before BZ_CreateSubTasks, which takes the worker count from the stage.
  // Because this ASSERT sits inside a void method, a failure ends only this call, not the test
  // body.
  void Start(SInt32 workers, TaskProc entry) {
    stage.numSubTasks = workers;
    ASSERT_EQ(BZ_CreateSubTasks(&stage, entry, shared), noErr);
  }
  // Workers are closed before the queues they were created on are deleted; a pool that was never
  // started skips the close.
  ~WorkerPool() {
    if (stage.subTaskList != nullptr) {
      EXPECT_EQ(BZ_CloseProcSubTasks(&stage, nullptr), noErr);
    }
    MPDeleteQueue(shared);
    MPDeleteQueue(stage.inputQueue);
  }
};

// One band layout: the frame size and the processor and worker counts that go in, and the bands
// the dispatchers are expected to cut from them.
struct BandCase {
  SInt32 width, height, processors, workers;
  SInt32 bands;       // 0: the calling task alone
  SInt32 firstLines;  // lines of every band but the last
  // Lines of the last band, which also takes whatever the even split leaves over.
  SInt32 lastLines;
  // Passed as both the AltiVec and the SSE3 flag, to the calls and to every band's params.
  Boolean sse;
};

// The counts follow from the frame. 1080 lines on 16 processors give 1080 / 16 = 67 lines a band,
// and the last band takes 1080 - 15 * 67 = 75. 2160 lines on 40 processors divide evenly into 54.
// The two 720-wide frames differ only in height: one stays with the calling task, the other is cut
// into 2 bands.
const BandCase kBandCases[] = {
    {720, 276, 4, 4, 0, 0, 0, true},          // 198720 pixels: alone
    {720, 288, 4, 4, 2, 144, 144, true},      // 207360 pixels: 2 bands
    {1920, 1080, 8, 8, 8, 135, 135, true},
    {1920, 1080, 16, 16, 16, 67, 75, false},  // the last band takes the remainder
    {1920, 1080, 8, 1, 8, 135, 135, true},    // one worker serves all bands
    {3840, 2160, 40, 40, 40, 54, 54, true},   // more workers than an event word has bits
    {2, 1, 1, 1, 0, 0, 0, false},
};

// Each TEST_P below runs once for every entry of kBandCases.
class MultitaskBands : public ::testing::TestWithParam<BandCase> {};

// Every band's lines, width and float line as cut, and every band marked done.
template <typename Params>
void ExpectBands(const BandCase &c, const Params *params, const float *lines) {
  // Loops over c.bands, not c.processors. With no bands nothing is checked, and params beyond the
  // last band are never looked at.
  for (SInt32 k = 0; k < c.bands; ++k) {
    SCOPED_TRACE(testing::Message() << "band " << k);
    EXPECT_EQ(params[k].height, k == c.bands - 1 ? c.lastLines : c.firstLines);
    EXPECT_EQ(params[k].width, c.width);
    // Each band gets its own scratch line of 2 * width floats, laid one after another, so lines
    // must hold processors * width * 2 floats.
    EXPECT_EQ(params[k].linePtrF, lines + size_t(k) * size_t(c.width) * 2);
    // bandDone is an atomic set by whichever worker ran the band; every band's flag must be set
    // once the dispatcher has returned.
    EXPECT_TRUE(params[k].bandDone.load());
  }
}

TEST_P(MultitaskBands, LegalisingEqualsTheSingleTaskDispatcher) {
  const BandCase c = GetParam();
  BZ_KERNEL_SEED_TRACE();
  SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.processors << " processors, "
                                  << c.workers << " workers");
  GuardedFrame input(c.width, c.height);
  bz_test::Fill2vuyRandom(input, bz_test::Rng());
  // single is the one scratch line the single-task dispatcher uses; lines holds one such line for
  // each processor.
  GuardedFloats single(size_t(c.width) * 2);
  GuardedFloats lines(size_t(c.processors) * size_t(c.width) * 2);

  // Both in-place operations run through the same body: false selects the sanity check, true the
  // IRE limit.
  for (bool ire : {false, true}) {
    SCOPED_TRACE(ire ? "CO_FrameLimitIRE_UniMP" : "CO_FrameSanityCheckUniMP");
    // Both frames start as copies of one input, so any byte difference comes from the dispatchers.
    GuardedFrame expected = input, actual = input;
    // The reference is made first, with the same flag and limit arguments that the banded call
    // gets.
    if (ire)
      CO_FrameLimitIRE_Uni(c.sse, c.sse, c.height, c.width, expected.data(), single.data(), false, 1.1f);
    else
      CO_FrameSanityCheckUni(c.sse, c.sse, c.height, c.width, expected.data(), single.data(), true);

    // A fresh pool on each pass, so its destructor closes this operation's workers before the next
    // pass starts others with another entry.
    WorkerPool pool;
    MPEventID event = nullptr;
    ASSERT_EQ(MPCreateEvent(&event), noErr);
    // Workers are started only for layouts that are cut into bands; for the others the pool keeps
    // no subtasks.
    if (c.bands > 0) pool.Start(c.workers, ire ? CO_FrameLimitIRE_UniTask : CO_FrameSanityCheckUniTask);
    // Without bands nothing may be posted: a null queue would make any post fail.
    MPQueueID queue = c.bands > 0 ? pool.shared : nullptr;
    if (ire) {
      // The trailing () value-initialises the array, so every bandDone starts false and only the
      // dispatcher can set it.
      std::unique_ptr<CO_MP_LimitIRE_Params[]> params(new CO_MP_LimitIRE_Params[size_t(c.processors)]());
      for (SInt32 k = 0; k < c.processors; ++k) params[k].hasAltivec = params[k].hasSSE3 = c.sse;
      ASSERT_EQ(CO_FrameLimitIRE_UniMP(c.sse, c.sse, c.height, c.width, actual.data(), lines.data(), false, 1.1f,
                                       c.processors, params.get(), queue, event),
                noErr);
      ExpectBands(c, params.get(), lines.data());
      // Every band but the last has firstLines lines, so band k starts at row k * firstLines. With
      // 16 processors the last band starts at row 15 * 67 = 1005 and runs to 1080.
      for (SInt32 k = 0; k < c.bands; ++k)
        EXPECT_EQ(params[k].buffer, actual.Row(k * c.firstLines)) << "band " << k;
    } else {
      std::unique_ptr<CO_MP_SanityCheckParams[]> params(new CO_MP_SanityCheckParams[size_t(c.processors)]());
      for (SInt32 k = 0; k < c.processors; ++k) params[k].hasAltivec = params[k].hasSSE3 = c.sse;
      ASSERT_EQ(CO_FrameSanityCheckUniMP(c.sse, c.sse, c.height, c.width, actual.data(), lines.data(), true,
                                         c.processors, params.get(), queue, event),
                noErr);
      ExpectBands(c, params.get(), lines.data());
      for (SInt32 k = 0; k < c.bands; ++k)
        EXPECT_EQ(params[k].buffer, actual.Row(k * c.firstLines)) << "band " << k;
    }
    // Byte-for-byte equality with the single-task result, for every band layout.
    EXPECT_TRUE(bz_test::Frames2vuyAgree(expected, actual, bz_test::ExactBytes()));
    // The guards around both buffers catch a band that writes beyond its rows or beyond its
    // scratch line.
    EXPECT_TRUE(actual.CheckGuards());
    EXPECT_TRUE(lines.CheckGuards());
    // The event is deleted at the end of each pass, and the pool right after it when the loop body
    // ends.
    MPDeleteEvent(event);
  }
}

// Two checks in one walk, in bands: the bytes of two successive single-task checks.
TEST_P(MultitaskBands, TwiceInBandsEqualsTwoSingleTaskChecks) {
  const BandCase c = GetParam();
  BZ_KERNEL_SEED_TRACE();
  GuardedFrame input(c.width, c.height);
  bz_test::Fill2vuyRandom(input, bz_test::Rng());
  GuardedFloats single(size_t(c.width) * 2);
  GuardedFloats lines(size_t(c.processors) * size_t(c.width) * 2);
  GuardedFrame expected = input, actual = input;
  // The reference applies the single-task check twice to the same frame, one pass after the other.
  for (int pass = 0; pass < 2; ++pass)
    CO_FrameSanityCheckUni(c.sse, c.sse, c.height, c.width, expected.data(), single.data(), false);

  WorkerPool pool;
  MPEventID event = nullptr;
  ASSERT_EQ(MPCreateEvent(&event), noErr);
  // Workers run the two-pass entry, so each band is checked twice in one visit.
  if (c.bands > 0) pool.Start(c.workers, CO_FrameSanityCheckTwiceUniTask);
  MPQueueID queue = c.bands > 0 ? pool.shared : nullptr;
  std::unique_ptr<CO_MP_SanityCheckParams[]> params(new CO_MP_SanityCheckParams[size_t(c.processors)]());
  for (SInt32 k = 0; k < c.processors; ++k) params[k].hasAltivec = params[k].hasSSE3 = c.sse;
  ASSERT_EQ(CO_FrameSanityCheckTwiceUniMP(c.sse, c.sse, c.height, c.width, actual.data(), lines.data(), false,
                                          c.processors, params.get(), queue, event),
            noErr);
  // Only the band layout and the bytes are checked here; band buffers are not compared with frame
  // rows.
  ExpectBands(c, params.get(), lines.data());
  EXPECT_TRUE(bz_test::Frames2vuyAgree(expected, actual, bz_test::ExactBytes()));
  EXPECT_TRUE(actual.CheckGuards());
  EXPECT_TRUE(lines.CheckGuards());
  MPDeleteEvent(event);
}

TEST_P(MultitaskBands, GammaChangeEqualsTheSingleTaskDispatcher) {
  const BandCase c = GetParam();
  BZ_KERNEL_SEED_TRACE();
  SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " on " << c.processors << " processors, "
                                  << c.workers << " workers");
  // Row strides wider than the picture and different on both sides: bands must step by each.
  const SInt32 inRowBytes = c.width * 2 + 32, outRowBytes = c.width * 2 + 64;
  // At 720 pixels, for example, a row holds 1440 bytes of picture. It is read with a stride of
  // 1472 and written with a stride of 1504.
  GuardedFrame input(c.width, c.height, inRowBytes);
  bz_test::Fill2vuyRandom(input, bz_test::Rng());
  GuardedFrame expected(c.width, c.height, outRowBytes), actual(c.width, c.height, outRowBytes);
  // The table is built for the same 2.2 to 1.8 change that both calls are given.
  std::vector<UInt16> table(kCO_RGBTableEntries);
  CO_MakeRGBTable(2.2f, 1.8f, table.data());
  GuardedFloats single(size_t(c.width) * 2 + 4);
  GuardedFloats lines(size_t(c.processors) * size_t(c.width) * 2 + 4);
  // The single-task call takes the two gammas before the table; the banded call takes the table
  // first.
  CO_2vuyFrameChangeGammaUni(c.sse, c.sse, c.height, c.width, input.data(), expected.data(), single.data(),
                             inRowBytes, outRowBytes, 2.2f, 1.8f, table.data());

  WorkerPool pool;
  MPEventID event = nullptr;
  ASSERT_EQ(MPCreateEvent(&event), noErr);
  if (c.bands > 0) pool.Start(c.workers, CO_2vuyFrameChangeGammaUniTask);
  std::unique_ptr<CO_MP_Change2vuyGammaParams[]> params(new CO_MP_Change2vuyGammaParams[size_t(c.processors)]());
  for (SInt32 k = 0; k < c.processors; ++k) params[k].hasAltivec = params[k].hasSSE3 = c.sse;
  ASSERT_EQ(CO_2vuyFrameChangeGammaUniMP(c.sse, c.sse, c.height, c.width, input.data(), actual.data(), lines.data(),
                                         inRowBytes, outRowBytes, table.data(), 2.2f, 1.8f, c.processors,
                                         params.get(), c.bands > 0 ? pool.shared : nullptr, event),
            noErr);
  ExpectBands(c, params.get(), lines.data());
  // Input and output starts are checked separately, so a band stepping with the wrong stride on
  // either side shows here.
  for (SInt32 k = 0; k < c.bands; ++k) {
    EXPECT_EQ(params[k].inBuffer, input.Row(k * c.firstLines)) << "band " << k;
    EXPECT_EQ(params[k].outBuffer, actual.Row(k * c.firstLines)) << "band " << k;
  }
  EXPECT_TRUE(bz_test::Frames2vuyAgree(expected, actual, bz_test::ExactBytes()));
  EXPECT_TRUE(actual.CheckGuards());
  EXPECT_TRUE(lines.CheckGuards());
  MPDeleteEvent(event);
}

// Three tests on seven layouts give 21 test instances.
INSTANTIATE_TEST_SUITE_P(Layouts, MultitaskBands, ::testing::ValuesIn(kBandCases));

// The fourth post fails: the distributor must not return while the three posted bands are still to be done
// (they work in the caller's frame), and the bands never posted stay untouched.
TEST(ColorMultitaskFrames, FailedPostWaitsForThePostedBands) {
  // 8 bands of 1080 / 8 = 135 lines each.
  const SInt32 width = 1920, height = 1080, n = 8;
  // One pass for each distributor: the in-place sanity check, the gamma change, and the posting
  // half on its own.
  for (int op = 0; op < 3; ++op) {
    SCOPED_TRACE(op == 0   ? "CO_FrameSanityCheckUniMP"
                 : op == 1 ? "CO_2vuyFrameChangeGammaUniMP"
                           : "CO_PostFrameSanityCheckBands");
    GuardedFrame input(width, height);
    bz_test::Fill2vuyRandom(input, bz_test::Rng());
    // The sanity checks change frame in place; out receives the gamma change of input.
    GuardedFrame frame = input, out(width, height);
    GuardedFloats lines(size_t(n) * width * 2);
    std::vector<UInt16> table(kCO_RGBTableEntries);
    CO_MakeRGBTable(2.2f, 1.8f, table.data());
    // Both param arrays are built on every pass; only the one matching op is handed on.
    std::unique_ptr<CO_MP_SanityCheckParams[]> sanity(new CO_MP_SanityCheckParams[n]());
    std::unique_ptr<CO_MP_Change2vuyGammaParams[]> gamma(new CO_MP_Change2vuyGammaParams[n]());
    // Only hasSSE3 is set, matching the true flags passed in the calls.
    for (SInt32 k = 0; k < n; ++k) sanity[k].hasSSE3 = gamma[k].hasSSE3 = true;

    WorkerPool pool;
    MPEventID event = nullptr;
    ASSERT_EQ(MPCreateEvent(&event), noErr);
    // From here on, the first three notifications on the shared queue succeed and the fourth fails
    // with kMPInsufficientResourcesErr.
    ASSERT_EQ(PL_FailQueueNotifies(pool.shared, 3, kMPInsufficientResourcesErr), noErr);
    SInt32 numBands = -1;  // the posting half reports no bands to wait for after a failure
    // Written by the distributor's task and read here, so both are atomic. result starts at 1,
    // which is neither noErr nor the expected error, so a result that was never written also
    // fails.
    std::atomic<bool> returned{false};
    std::atomic<OSStatus> result{1};
    // A termination queue for the task started below; waiting on it shows that the task has ended.
    MPQueueID term = nullptr;
    ASSERT_EQ(MPCreateQueue(&term), noErr);
    // The distributor runs on a task of its own because it blocks until its posted bands are done,
    // and no worker exists until the test starts them.
    bz_test::StartTask(
        [&]() -> OSStatus {
          OSStatus err = noErr;
          if (op == 0)
            err = CO_FrameSanityCheckUniMP(true, true, height, width, frame.data(), lines.data(), false, n,
                                           sanity.get(), pool.shared, event);
          else if (op == 1)
            err = CO_2vuyFrameChangeGammaUniMP(true, true, height, width, input.data(), out.data(), lines.data(),
                                               width * 2, width * 2, table.data(), 2.2f, 1.8f, n, gamma.get(),
                                               pool.shared, event);
          else
            err = CO_PostFrameSanityCheckBands(true, true, false, height, width, frame.data(), lines.data(), false,
                                               n, sanity.get(), pool.shared, event, &numBands);
          result = err;
          returned = true;
          return noErr;
        },
        term);
    // The distributor has posted what it could and waits; no worker exists yet.
    ASSERT_TRUE(bz_test::WaitUntil([&] { return PL_MPWaiterCount(event) == 1; }));
    EXPECT_FALSE(returned.load());
    // Two workers share the three posted bands; the posting half alone uses the sanity-check
    // entry, like op 0.
    pool.Start(2, op == 1 ? CO_2vuyFrameChangeGammaUniTask : CO_FrameSanityCheckUniTask);
    // Returns once the distributor's task has ended, or fails after kHangLimit.
    ASSERT_EQ(MPWaitOnQueue(term, nullptr, nullptr, nullptr, bz_test::kHangLimit), noErr);
    // The post's error reaches the caller unchanged, and only after the wait.
    EXPECT_EQ(result.load(), kMPInsufficientResourcesErr);
    if (op == 2) {
      // Starting at -1 shows that the posting half wrote the count.
      EXPECT_EQ(numBands, 0);
    }
    // Lets notifications through again before the pool closes its workers at the end of the pass.
    PL_FailQueueNotifies(pool.shared, -1, noErr);

    // The three posted bands are done exactly as the single-task dispatcher does them; the rest is untouched.
    const SInt32 posted = 3 * (height / n);
    GuardedFrame expected = input, expectedOut(width, height);
    GuardedFloats single(size_t(width) * 2);
    if (op != 1) {
      // The reference runs over the first 405 lines only, so the rows below keep the input's
      // bytes. The comparison therefore also proves that the bands never posted were not touched.
      CO_FrameSanityCheckUni(true, true, posted, width, expected.data(), single.data(), false);
      EXPECT_TRUE(bz_test::Frames2vuyAgree(expected, frame, bz_test::ExactBytes()));
    } else {
      // The same holds for the gamma change: rows past 405 of both output frames stay as freshly
      // made.
      CO_2vuyFrameChangeGammaUni(true, true, posted, width, input.data(), expectedOut.data(), single.data(), width * 2,
                                 width * 2, 2.2f, 1.8f, table.data());
      EXPECT_TRUE(bz_test::Frames2vuyAgree(expectedOut, out, bz_test::ExactBytes()));
    }
    MPDeleteQueue(term);
    MPDeleteEvent(event);
  }
}

}  // namespace
