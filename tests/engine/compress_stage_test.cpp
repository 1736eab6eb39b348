// The compress stage: the completion procedure (hand-over, failures that still release the waiting stage,
// frames larger than the write stage's buffer), the main thread's compression of event 2001, and whole
// executions through the test stages into DV and JPEG target files, one of them with a compression that
// fails and ends the run with its error.
#include "engine/compress_stage.h"

#include "color/legalising.h"
#include "engine/engine_wiring.h"
#include "engine/main_task.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/stage_access.h"
#include "engine/stage_table.h"
#include "engine/write_stage.h"
#include "movie/movie_files.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/compression.h"
#include "platform/movie/decompression.h"
#include "platform/movie/movie_toolbox.h"
#include "support/engine_fixtures.h"
#include "support/file_fixtures.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"
#include "support/task_check.h"
#include "support/test_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using bz_test::FromWord;
using bz_test::TestStages;
using bz_test::Word;

constexpr EventTimeout kLimit = 60.0;  // seconds; reaching it means a hang
constexpr TimeValue kFrameDuration = 100;

// A project being opened with a compressed output: its stage table (with the compress stage) and target 0
// opened with its compression sequences, in a temporary folder.
class CompressStage : public ::testing::Test {
 protected:
  void Open(CodecType cType, SInt32 height, SInt32 width, SInt32 frames) {
    gBZ.numProcessors = 2;
    BZ_StatMovInfo *movies = project_.statMovInfo();
    bz_test::DescribeSource(movies, 0, height, width, frames, '2vuy');
    movies[0].movieTimeScale = 600;
    BZ_MakeDefaultProjSett(movies, &project_->info.settings);
    BZ_ProjSett &sett = project_->info.settings;
    sett.output.cType = cType;
    sett.input.interlaced = height >= 480;
    sett.input.cropping = false;
    project_->state.exec = kBZ_ProjStateBeingOpened;  // the table gets its compress stage
    ASSERT_EQ(BZ_CreateBuffers(), noErr);
    BZ_BuffInfo *table = project_->dynIO_Info.buffInfo;
    ASSERT_NE(BZ_GetComprBuffInfo(table), nullptr);
    BZ_BuffInfo *noise = BZ_GetBufferInfoByStageType(table, kBZ_NoiseFrameTaskType, 0);
    ASSERT_NE(noise, nullptr);
    noise[0].type = noise[1].type = kBZ_NoTaskType;  // no noise movie: one write stage
    path_ = dir_.File("cleaned.mov");
    FSRef folder = bz_test::RefFor(dir_.path());
    ASSERT_EQ(QT_CreateMovieFile(&folder, CFSTR("cleaned.mov"), kBZ_TargetFileCreator,
                                 SInt32(createMovieFileDeleteCurFile), &project_->info.targetFileData[0].fileRef,
                                 &project_->info.dynMovieInfo.targetMovie[0]),
              noErr);
    ASSERT_EQ(BZ_OpenTargetFile(project_.get(), 0), noErr);
    ASSERT_EQ(BZ_InstallEngineEventHandlers(&handler_), noErr);
  }

  void TearDown() override {
    if (gBZ.mainTaskData.ID != nullptr) {
      MPNotifyQueue(gBZ.mainTaskData.inputQueue, Word(kBZ_MainThreadTaskType), project_.get(), Word(kBZ_AppQuitMessage));
      OSStatus err = eventLoopTimedOutErr;
      PL_RunEventLoopUntil([&] { return (err = BZ_WaitForMainTaskTermMessage(kDurationImmediate)) != kMPTimeoutErr; },
                           kLimit);
      EXPECT_EQ(err, noErr);
      MP_DeleteQueue(&gBZ.mainTaskData.termQueue);
      gBZ.mainTaskData.~MP_TaskData();
      new (&gBZ.mainTaskData) MP_TaskData{};
    }
    EXPECT_EQ(PL_RunEventLoopUntil([&] { return PL_MPLiveTaskCount() == baseTasks_; }, kLimit), noErr);
    if (handler_ != nullptr) RemoveEventHandler(handler_);
    FlushEventQueue(GetMainEventQueue());
    BZ_DisposeBuffInfo(project_->dynIO_Info.buffInfo);  // ends the compression sequences too
    BZ_CloseTargetFile(project_.get(), 0);
    BZ_DynMovieInfo &dyn = project_->info.dynMovieInfo;
    if (dyn.targetDesc[0] != nullptr) DisposeHandle(reinterpret_cast<Handle>(dyn.targetDesc[0]));
    QT_DisposeMovie(&dyn.targetMovie[0]);
    MP_DeleteSemaphore(&project_->dynIO_Info.outputInfo[0].sampleRefsSemaphore);
    gBZ.numProcessors = 0;
  }

  // Runs an execution through the test stages, the compress stage and the write stage; the code the main
  // task reports.
  // premade: the working frames are in the compress stage's buffers already.
  OSStatus Execute(SInt32 frames, bool premade = false) {
    bz_test::InstallTestStages(frames, 1, {kBZ_ComprTaskType, kBZ_WriteTaskType});
    TestStages().frameDuration = kFrameDuration;
    TestStages().premadeFrames = premade;
    EXPECT_EQ(MPCreateQueue(&gBZ.mainTaskData.termQueue), noErr);
    EXPECT_EQ(BZ_CreateMainTask(project_.get()), noErr);
    project_->state.exec = kBZ_ProjStateExecuting;
    EXPECT_EQ(BZ_PostRunProjectMessage(project_.get()),
              noErr);
    void *code = nullptr;
    EXPECT_EQ(PL_RunEventLoopUntil(
                  [&] {
                    return MPWaitOnQueue(gBZ.mainTaskData.outputQueue, nullptr, nullptr, &code, kDurationImmediate) ==
                           noErr;
                  },
                  kLimit),
              noErr)
        << "the execution does not end";
    return OSStatus(FromWord(code));
  }

  // For the completion procedure's tests: a 'jpeg' table with the compress stage's event made anew, and the
  // write stage's two queues and counters that the records below report to.
  struct Completion {
    BZ_BuffInfo *compr = nullptr, *write = nullptr;
    MPQueueID freeQueue = nullptr, inputQueue = nullptr;
    std::atomic<SInt32> finished{0}, completed{0};
    ~Completion() {
      MP_DeleteQueue(&freeQueue);
      MP_DeleteQueue(&inputQueue);
    }
  };
  void OpenForCompletion(Completion *c) {
    Open('jpeg', 16, 32, 3);
    c->compr = BZ_GetComprBuffInfo(project_->dynIO_Info.buffInfo);
    c->write = BZ_GetWriteBuffInfo(project_->dynIO_Info.buffInfo, 0);
    ASSERT_EQ(MP_RecreateEvent(&c->compr->event), noErr);
    ASSERT_EQ(MPCreateQueue(&c->freeQueue), noErr);
    ASSERT_EQ(MPCreateQueue(&c->inputQueue), noErr);
  }
  // The record of buffer n of the compress and the write stage.
  BZ_CompressData RecordOf(Completion &c, SInt32 n) {
    BZ_CompressData d{};
    d.project = project_.get();
    d.inBuffer = c.compr->frameBuffInfo[n].ptr;
    d.outBuffer = c.write->frameBuffInfo[n].ptr;
    d.freeQueue = c.freeQueue;
    d.outInputQueue = c.inputQueue;
    d.numComprFinished = &c.finished;
    d.numComprCompleted = &c.completed;
    return d;
  }

  ItemCount baseTasks_ = PL_MPLiveTaskCount();
  bz_test::TempDir dir_;
  std::string path_;
  bz_test::CurrentProject project_;
  EventHandlerRef handler_ = nullptr;
};

// ---- The completion procedure ----

struct CompletionCase {
  const char *name;
  OSErr result;
  SInt32 dataSize;  // -1: one byte more than the write stage's buffer
  OSStatus expectedError;
};
void PrintTo(const CompletionCase &c, std::ostream *os) { *os << c.name; }

class CompressCompletion : public CompressStage, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompressCompletion, EveryOutcomeReleasesTheWaitingStage) {
  const CompletionCase &c = GetParam();
  Completion q;
  OpenForCompletion(&q);
  ASSERT_FALSE(HasFatalFailure());
  BZ_CompressData d = RecordOf(q, 1);
  d.dataSize = c.dataSize < 0 ? SInt32(q.write->size) + 1 : c.dataSize;
  q.compr->frameBuffInfo[1].frameNum = 7;
  q.compr->frameBuffInfo[1].duration = kFrameDuration;

  BZ_CompressCompletionProc(c.result, codecCompletionSource | codecCompletionDest, long(reinterpret_cast<intptr_t>(&d)));

  MPEventFlags flags = 0;
  EXPECT_EQ(MPWaitForEvent(q.compr->event, &flags, kDurationImmediate), noErr);
  EXPECT_TRUE(flags & kBZ_CompressionDoneFlag) << "the stage waiting for the compression is released";
  EXPECT_EQ(q.completed, 1);
  EXPECT_EQ(project_->state.error, c.expectedError);
  void *sender = nullptr, *buffer = nullptr;
  if (c.expectedError == noErr) {
    EXPECT_EQ(q.finished, 1);
    ASSERT_EQ(MPWaitOnQueue(q.inputQueue, &sender, nullptr, &buffer, kDurationImmediate), noErr);
    EXPECT_EQ(FromWord(sender), kBZ_ComprTaskType);
    EXPECT_EQ(q.write->frameBuffInfo[1].actualSize, size_t(c.dataSize));
    EXPECT_EQ(q.write->frameBuffInfo[1].frameNum, 7);
    EXPECT_EQ(q.write->frameBuffInfo[1].duration, kFrameDuration);
  } else {
    EXPECT_EQ(q.finished, 0);
    EXPECT_EQ(MPWaitOnQueue(q.inputQueue, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr)
        << "nothing reaches the write stage";
    ASSERT_EQ(MPWaitOnQueue(q.freeQueue, nullptr, nullptr, &buffer, kDurationImmediate), noErr)
        << "the write stage's buffer goes back";
  }
  EXPECT_EQ(buffer, d.outBuffer);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CompressCompletion,
    ::testing::Values(CompletionCase{"CompressedFrameGoesToTheWriteStage", noErr, 100, noErr},
                      CompletionCase{"EmptyFrameIsStillWritten", noErr, 0, noErr},
                      CompletionCase{"CodecFailureIsKept", codecErr, 100, codecErr},
                      CompletionCase{"FrameLargerThanTheBufferIsAnError", noErr, -1, codecErr}),
    [](const ::testing::TestParamInfo<CompletionCase> &info) { return std::string(info.param.name); });

// A pooled frame whose compression ended before the one ahead of it waits for its turn to reach the write
// stage, without holding up its worker, and gives its working frame back at once: the next frames need it to
// start. The completion of the frame ahead hands over both, in order. A failed frame takes its turn too.
struct TurnCase {
  const char *name;
  OSErr aheadResult;  // the frame ahead's compression
  OSErr laterResult;  // the frame completed first
};
void PrintTo(const TurnCase &c, std::ostream *os) { *os << c.name; }

class CompressTurns : public CompressStage, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(CompressTurns, FrameDoneBeforeItsTurnLeavesAfterTheOneAhead) {
  const TurnCase &c = GetParam();
  Completion q;
  OpenForCompletion(&q);
  ASSERT_FALSE(HasFatalFailure());
  MPQueueID workingFree = nullptr;
  ASSERT_EQ(MPCreateQueue(&workingFree), noErr);
  auto params = std::make_unique<BZ_CompressParams>();
  params->numWorkers = 2;
  BZ_CompressData ahead = RecordOf(q, 0), later = RecordOf(q, 1);
  for (BZ_CompressData *d : {&ahead, &later}) {
    d->inFreeQueue = workingFree;
    d->dataSize = 100;
    d->params = params.get();
    d->pooled = true;
  }
  ahead.order = 0;
  later.order = 1;
  const auto complete = [](BZ_CompressData &d, OSErr result) {
    BZ_CompressCompletionProc(result, codecCompletionSource | codecCompletionDest, long(reinterpret_cast<intptr_t>(&d)));
  };

  complete(later, c.laterResult);  // returns at once: its worker goes on
  void *buffer = nullptr;
  EXPECT_EQ(MPWaitOnQueue(workingFree, nullptr, nullptr, &buffer, kDurationImmediate), noErr);
  EXPECT_EQ(buffer, later.inBuffer) << "the working frame goes back at once";
  EXPECT_EQ(MPWaitOnQueue(q.inputQueue, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr)
      << "the frame does not overtake the one ahead of it";
  EXPECT_EQ(MPWaitOnQueue(q.freeQueue, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr);
  EXPECT_EQ(q.completed, 0);
  EXPECT_EQ(params->turn, 0);

  complete(ahead, c.aheadResult);
  EXPECT_EQ(MPWaitOnQueue(workingFree, nullptr, nullptr, &buffer, kDurationImmediate), noErr);
  EXPECT_EQ(buffer, ahead.inBuffer);
  // What reached the write stage, and what went back to its free queue, in order.
  std::vector<void *> written, returned;
  while (MPWaitOnQueue(q.inputQueue, nullptr, nullptr, &buffer, kDurationImmediate) == noErr) written.push_back(buffer);
  while (MPWaitOnQueue(q.freeQueue, nullptr, nullptr, &buffer, kDurationImmediate) == noErr) returned.push_back(buffer);
  std::vector<void *> expectWritten, expectReturned;
  for (const auto &[d, result] : {std::pair{&ahead, c.aheadResult}, std::pair{&later, c.laterResult}})
    (result == noErr ? expectWritten : expectReturned).push_back(d->outBuffer);
  EXPECT_EQ(written, expectWritten);
  EXPECT_EQ(returned, expectReturned);
  EXPECT_EQ(params->turn, 2) << "the next frame's turn comes";
  for (BZ_CompressData *waiting : params->waitingForTurn) EXPECT_EQ(waiting, nullptr);
  EXPECT_EQ(q.completed, 2);
  EXPECT_EQ(MPWaitOnQueue(workingFree, nullptr, nullptr, nullptr, kDurationImmediate), kMPTimeoutErr)
      << "each working frame went back once";
  MP_DeleteQueue(&workingFree);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CompressTurns,
    ::testing::Values(TurnCase{"BothCompressed", noErr, noErr}, TurnCase{"LaterOneFailed", noErr, codecErr},
                      TurnCase{"OneAheadFailed", codecErr, noErr}),
    [](const ::testing::TestParamInfo<TurnCase> &info) { return std::string(info.param.name); });

TEST_F(CompressStage, MainThreadCompressionCompletesTheFrame) {
  Completion q;
  OpenForCompletion(&q);
  ASSERT_FALSE(HasFatalFailure());
  BZ_CompressData d = RecordOf(q, 0);
  d.seqID = q.compr->frameBuffInfo[0].comprSeqID;
  d.pixMap = q.compr->frameBuffInfo[0].pixMap;
  d.offscreen = q.compr->frameBuffInfo[0].offscreen;
  d.completionProcRecord.completionProc = BZ_CompressCompletionProc;

  ASSERT_EQ(BZ_SendCompressEvent(&d), noErr);
  BZ_CompressData broken = d;
  broken.seqID = 12345;  // no such sequence
  broken.outBuffer = q.write->frameBuffInfo[1].ptr;
  ASSERT_EQ(BZ_SendCompressEvent(&broken), noErr);
  ASSERT_EQ(PL_RunEventLoopUntil([&] { return q.completed == 2; }, kLimit), noErr);

  void *buffer = nullptr;
  ASSERT_EQ(MPWaitOnQueue(q.inputQueue, nullptr, nullptr, &buffer, kDurationImmediate), noErr);
  EXPECT_EQ(buffer, d.outBuffer);
  EXPECT_GT(q.write->frameBuffInfo[0].actualSize, 2u);
  EXPECT_EQ(d.outBuffer[0], 0xFF);
  EXPECT_EQ(d.outBuffer[1], 0xD8) << "a JPEG image";
  EXPECT_EQ(q.finished, 1);
  ASSERT_EQ(MPWaitOnQueue(q.freeQueue, nullptr, nullptr, &buffer, kDurationImmediate), noErr);
  EXPECT_EQ(buffer, broken.outBuffer);
  EXPECT_NE(project_->state.error, noErr) << "the failed compression is the project's error";
}

// ---- Whole executions ----

struct OutputCase {
  const char *name;
  CodecType cType;
  SInt32 height, width;
  CodecType written;     // the description's codec
  SInt32 frameSize;      // bytes per frame, 0: any
};
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class CompressExecution : public CompressStage, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(CompressExecution, WritesEveryCompressedFrameAndItsReference) {
  const OutputCase &c = GetParam();
  constexpr SInt32 kFrames = 3;
  Open(c.cType, c.height, c.width, kFrames);
  EXPECT_EQ((*project_->info.dynMovieInfo.targetDesc[0])->cType, c.written);
  ASSERT_EQ(Execute(kFrames), noErr);
  EXPECT_EQ(project_->state.exec, kBZ_ProjStateFinished);
  EXPECT_EQ(project_->state.error, noErr);

  const std::vector<uint8_t> file = bz_test::ReadWholeFile(path_);
  ASSERT_GT(file.size(), 16u);
  Media media = project_->info.dynMovieInfo.targetMedia[0];
  EXPECT_EQ(GetMediaSampleCount(media), kFrames);
  SampleReference64Record refs[kFrames] = {};
  SInt32 count = 0;
  ASSERT_EQ(GetMediaSampleReferences64(media, 0, nullptr, nullptr, nullptr, kFrames, &count, refs), noErr);
  SInt64 next = 16;
  SInt32 samples = 0;
  for (SInt32 i = 0; i < count; ++i) {
    EXPECT_EQ(SInt64(refs[i].dataOffset), next) << "record " << i << " follows the one before";  // packed record
    next += refs[i].dataSize;
    samples += SInt32(refs[i].numberOfSamples);
    if (c.frameSize != 0) {
      EXPECT_EQ(UInt32(refs[i].dataSize), UInt32(c.frameSize) * refs[i].numberOfSamples);
    }
    EXPECT_EQ(TimeValue(refs[i].durationPerSample), kFrameDuration);
  }
  EXPECT_EQ(samples, kFrames);
  EXPECT_EQ(SInt64(file.size()), next) << "the references cover every written byte";
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, CompressExecution,
    ::testing::Values(OutputCase{"NtscDvKeepsItsType", 'dvc ', 480, 720, 'dvc ', 120000},
                      OutputCase{"PalDvBecomesDvcp", 'dvc ', 576, 720, 'dvcp', 144000},
                      OutputCase{"JpegOfASmallPicture", 'jpeg', 16, 32, 'jpeg', 0}),
    [](const ::testing::TestParamInfo<OutputCase> &info) { return std::string(info.param.name); });

struct LegalisingCase {
  const char *name;
  CodecType cType;
  SInt32 height, width;
};
void PrintTo(const LegalisingCase &c, std::ostream *os) { *os << c.name; }

class CompressLegalising : public CompressStage, public ::testing::WithParamInterface<LegalisingCase> {};

// Frames are legalised before they are compressed, by the stage or (DV, compressed side by side) by the worker
// that compresses them: the compressed frames of a picture of illegal colour decode to the picture as
// legalising makes it, not to the picture as it came.
TEST_P(CompressLegalising, FramesAreLegalisedBeforeTheyAreCompressed) {
  const SInt32 kFrames = 3, kHeight = GetParam().height, kWidth = GetParam().width;
  bz_test::UseLegalisingHost();
  Open(GetParam().cType, kHeight, kWidth, kFrames);
  BZ_BuffInfo *compr = BZ_GetComprBuffInfo(project_->dynIO_Info.buffInfo);
  ASSERT_NE(compr, nullptr);
  // Flat colour far outside the legal range (red and blue well above white), which JPEG keeps nearly exactly.
  const size_t frameBytes = size_t(compr->size);
  std::vector<UInt8> illegal(frameBytes);
  for (size_t i = 0; i + 3 < frameBytes; i += 4) {
    illegal[i] = 250;      // Cb
    illegal[i + 1] = 200;  // Y
    illegal[i + 2] = 250;  // Cr
    illegal[i + 3] = 200;  // Y
  }
  for (SInt32 b = 0; b < compr->numFrameBuffers; ++b)
    std::copy(illegal.begin(), illegal.end(), compr->frameBuffInfo[b].ptr);
  std::vector<UInt8> legal = illegal;
  SInt32 height = 0, width = 0;  // of the padded frame
  ASSERT_EQ(BZ_GetBufferSize(kHeight, kWidth, project_->info.settings.input.interlaced, &height, &width, nullptr),
            noErr);
  std::vector<float> line(size_t(width) * 2);  // width x 8 bytes
  CO_FrameSanityCheckTwiceUni(false, true, height, width, legal.data(), line.data(), false);
  ASSERT_NE(legal, illegal);

  ASSERT_EQ(Execute(kFrames, true), noErr);
  ASSERT_EQ(project_->state.error, noErr);
  ASSERT_NE(BZ_GetComprBuffInfo(project_->dynIO_Info.buffInfo), nullptr);

  const std::vector<uint8_t> file = bz_test::ReadWholeFile(path_);
  Media media = project_->info.dynMovieInfo.targetMedia[0];
  SampleReference64Record refs[3] = {};
  SInt32 count = 0;
  ASSERT_EQ(GetMediaSampleReferences64(media, 0, nullptr, nullptr, nullptr, kFrames, &count, refs), noErr);
  ASSERT_GT(count, 0);
  const Rect bounds{0, 0, SInt16(kHeight), SInt16(kWidth)};
  GWorldPtr world = nullptr;
  ASSERT_EQ(QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0), noErr);
  std::unique_ptr<std::remove_pointer_t<GWorldPtr>, void (*)(GWorldPtr)> owned(world, DisposeGWorld);
  PixMapHandle pm = GetGWorldPixMap(world);
  const size_t first = size_t(refs[0].dataOffset), size = refs[0].dataSize / refs[0].numberOfSamples;
  ASSERT_LE(first + size, file.size());
  ASSERT_EQ(PL_DecompressImageWithSize(file.data() + first, size, project_->info.dynMovieInfo.targetDesc[0], pm,
                                       nullptr, nullptr),
            noErr);
  int worstToLegal = 0, leastToIllegal = 255;
  for (SInt32 y = 0; y < kHeight; ++y)
    for (SInt32 x = 0; x < kWidth * 2; ++x) {
      const int got = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm))[size_t(y) * GetPixRowBytes(pm) + size_t(x)];
      const size_t at = size_t(y) * size_t(width) * 2 + size_t(x);
      worstToLegal = std::max(worstToLegal, std::abs(got - int(legal[at])));
      if (x % 2 == 0) leastToIllegal = std::min(leastToIllegal, std::abs(got - int(illegal[at])));
    }
  EXPECT_LE(worstToLegal, 3) << "the frame was compressed as legalising makes it";
  EXPECT_GE(leastToIllegal, 10) << "no chroma was compressed as it came";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CompressLegalising,
                         ::testing::Values(LegalisingCase{"JpegByTheStage", 'jpeg', 16, 32},
                                           LegalisingCase{"DvByItsWorkers", 'dvc ', 576, 720}),
                         [](const ::testing::TestParamInfo<LegalisingCase> &info) {
                           return std::string(info.param.name);
                         });

// Frames: the stage's workers fail while more frames come, or on the movie's only frame, after which the
// stage has nothing left to wait for but the failure.
class CompressFailure : public CompressStage, public ::testing::WithParamInterface<SInt32> {};

TEST_P(CompressFailure, EndsTheRunWithItsError) {
  const SInt32 frames = GetParam();
  Open('jpeg', 16, 32, frames);
  BZ_BuffInfo *compr = BZ_GetComprBuffInfo(project_->dynIO_Info.buffInfo);
  // The sequences are gone: every compression fails.
  for (SInt32 i = 0; i < compr->numFrameBuffers; ++i) {
    PL_EndCompressionSequence(compr->frameBuffInfo[i].comprSeqID);
  }
  const OSStatus shown = Execute(frames);
  EXPECT_NE(project_->state.error, noErr);
  EXPECT_EQ(shown, project_->state.error) << "the error travels with the ended project";
  EXPECT_EQ(project_->state.exec, kBZ_ProjStateDeleted);
}

INSTANTIATE_TEST_SUITE_P(Frames, CompressFailure, ::testing::Values(1, 50));

}  // namespace
