#include "engine/stage_table.h"

#include "engine/engine_wiring.h"
#include "engine/runtime/application_errors.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/frame_selection.h"
#include "engine/runtime/stage_access.h"
#include "engine/write_stage.h"
#include "outliers/outlier_stage.h"
#include "platform/core/memory.h"
#include "platform/core/testing/fault_switches.h"
#include "support/engine_fixtures.h"
#include "support/stage_entry_overrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<BZ_TaskType> TaskList(UInt32 types, Boolean compressing, Boolean noiseMovie) {
  BZ_TaskType list[kBZ_MaxNumStageTypes];
  SInt32 n = -1;
  BZ_CreateTaskList(types, compressing, noiseMovie, list, &n);
  EXPECT_GE(n, 0);
  for (SInt32 i = n; i < kBZ_MaxNumStageTypes; ++i) EXPECT_EQ(list[i], kBZ_NoTaskType);
  return std::vector<BZ_TaskType>(list, list + n);
}

// The counts of a table built for the project's own settings (as the main thread builds it).
std::vector<SInt32> Counts(BZ_ProjPtr project, const std::vector<BZ_TaskType> &types) {
  BZ_TaskType list[kBZ_MaxNumStageTypes] = {};
  for (size_t i = 0; i < types.size(); ++i) list[i] = types[i];
  SInt32 counts[kBZ_MaxNumStageTypes];
  EXPECT_EQ(BZ_CalcNumInputBuffers(project, &project->info.settings, list, counts), noErr);
  return std::vector<SInt32>(counts, counts + types.size());
}

// The number of workers is the processors', within the per-worker arrays.
class StageTableTest : public ::testing::Test {
 protected:
  StageTableTest() { gBZ.numProcessors = 2; }
  ~StageTableTest() override {
    BZ_DisposeBuffInfo(project_->dynIO_Info.buffInfo);
    gBZ.numProcessors = 0;
  }
  bz_test::CurrentProject project_;
};

TEST_F(StageTableTest, TaskListFollowsTheMethodsAndOutput) {
  using V = std::vector<BZ_TaskType>;
  EXPECT_EQ(TaskList(0, false, true),
            (V{kBZ_ReadTaskType, kBZ_CopyTaskType, kBZ_WriteTaskType, kBZ_NoiseFrameTaskType, kBZ_WriteTaskType}));
  EXPECT_EQ(TaskList(kBZ_AverageTypeFlag | kBZ_OutlierTypeFlag | kBZ_VarBrTypeFlag | kBZ_NoiseRedTypeFlag, true, false),
            (V{kBZ_ReadTaskType, kBZ_ReadTaskType, kBZ_CopyTaskType, kBZ_CopyTaskType, kBZ_AverageTaskType,
               kBZ_VarBrTaskType, kBZ_NoiseRedTaskType, kBZ_OutlierTaskType, kBZ_ComprTaskType, kBZ_WriteTaskType}));
  // Every method, compression and the noise movie: 14 stages, the most a table holds.
  EXPECT_EQ(TaskList(0x7E, true, true).size(), 14u);
}

TEST_F(StageTableTest, BufferCountsPerStage) {
  BZ_Project &p = *project_.get();
  using V = std::vector<SInt32>;
  p.state.exec = kBZ_ProjStateReady;
  EXPECT_EQ(Counts(&p, TaskList(0, false, true)), (V{0, 1, 2, 0, 1}));
  p.dynIO_Info.inputInfo[0].directRead = true;
  EXPECT_EQ(Counts(&p, TaskList(0, false, true))[1], 2) << "a directly read source adds one to Copy";
  p.dynIO_Info.inputInfo[0].directRead = false;

  p.state.exec = kBZ_ProjStateExecuting;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_NoiseRedTypeFlag, false, true)), (V{0, 1, 7, 5, 0, 1}));
  p.info.settings.output.makeNoiseMovie = true;  // the noise calculation keeps one more set of inputs
  EXPECT_EQ(Counts(&p, TaskList(kBZ_NoiseRedTypeFlag, false, true)), (V{0, 1, 9, 5, 0, 1}));
  p.info.settings.output.makeNoiseMovie = false;

  // A table made outside a run serves the analysis's measuring step: the first cleaning stage keeps a set.
  p.state.exec = kBZ_ProjStateReady;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_AverageTypeFlag, false, false)), (V{0, 0, 1, 1, 10 + 2, 5}));
  EXPECT_EQ(Counts(&p, TaskList(kBZ_NoiseRedTypeFlag | kBZ_CrossLumaTypeFlag, true, false)),
            (V{0, 1, 7 + 2, 8, 5, 2}));

  p.state.exec = kBZ_ProjStatePreviewing;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_RlTypeFlag, false, false)), (V{0, 1, 7, 5})) << "previewing keeps inputs";

  // Outliers: a window of 4k + 1 frames.
  p.state.exec = kBZ_ProjStateExecuting;
  p.info.settings.cleaning.ou.numConstPix = 3;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_OutlierTypeFlag, false, false))[2], 13 + 1 + 1);
  p.info.settings.cleaning.ou.numConstPix = 1000;  // a damaged value cannot ask for thousands of buffers
  EXPECT_EQ(Counts(&p, TaskList(kBZ_OutlierTypeFlag, false, false))[2], 13 + 1 + 1);

  // More processors than the per-worker arrays allow: the stages run eight workers and count for eight.
  gBZ.numProcessors = 64;
  EXPECT_EQ(BZ_GetNumSubTasks(), kBZ_MaxNumSubTasks);
  p.state.exec = kBZ_ProjStateReady;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_RlTypeFlag, false, false))[2], 2 * 8 + 1 + 8);
}

// An execution's table is made while the project is being opened: its outlier stage gets the window and the
// frames it has in flight beyond it, not the analysis's window for every worker. At HD, where a frame's
// vectors take 10 MB and each search and window runs on all the workers, that is two frames more and four
// windows (the write stage's share); at PAL one frame and one window per worker.
TEST_F(StageTableTest, AnExecutionGivesTheOutlierStageTheFramesItHasInFlight) {
  BZ_Project &p = *project_.get();
  using V = std::vector<SInt32>;
  gBZ.numProcessors = 8;
  p.info.settings.cleaning.ou.numConstPix = 2;
  const std::vector<BZ_TaskType> stages = TaskList(kBZ_OutlierTypeFlag, false, false);  // read, copy, outliers, write
  struct Case {
    SInt16 width, height;
    BZ_ExecuteState exec;
    V counts;
  };
  const Case cases[] = {
      {1920, 1080, kBZ_ProjStateBeingOpened, V{0, 1, 9 + 3 + 1, 1 + 5}},
      {1920, 1080, kBZ_ProjStateExecuting, V{0, 1, 9 + 3 + 1, 1 + 5}},
      {720, 576, kBZ_ProjStateBeingOpened, V{0, 1, 9 + 7 + 1, 1 + 8}},
      {1920, 1080, kBZ_ProjStateAnalyzingMovie, V{0, 1, 9 * 8 + 1 + 8, 1 + 5}},
      {720, 576, kBZ_ProjStatePreviewing, V{0, 1, 9 * 8 + 1 + 8, 1 + 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", state " << c.exec);
    p.info.statMovInfo[0].width = c.width;
    p.info.statMovInfo[0].height = c.height;
    p.state.exec = c.exec;
    EXPECT_EQ(Counts(&p, stages), c.counts);
  }
  // The stage keeps to the same figures.
  // (width, height, workers): the frames ahead, the windows at once, and whether each is spread in bands. At
  // 1920 x 1080 the budget holds two arrays and a third fills the waits of the bands; fewer than eight workers
  // keep bands there. At 3840 x 2160 an array is larger than the whole budget: one frame ahead only, so memory
  // stays near one worker's. Small pictures give every worker its own search and window.
  struct InFlight {
    SInt32 width, height, workers, extraFrames, maxWindows;
    Boolean inBands;
  };
  const InFlight inFlight[] = {
      {1920, 1080, 8, 3, 5, true},  {1920, 1080, 6, 3, 5, true},   {1920, 1080, 4, 2, 4, false},
      {1920, 1080, 1, 0, 1, false}, {3840, 2160, 8, 1, 3, true},   {720, 576, 8, 7, 8, false},
  };
  for (const InFlight &c : inFlight) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " on " << c.workers << " workers");
    SInt32 extraFrames = -1, maxWindows = -1;
    Boolean inBands = !c.inBands;
    BZ_OuGetFramesInFlight(c.width, c.height, c.workers, &extraFrames, &maxWindows, &inBands);
    EXPECT_EQ(extraFrames, c.extraFrames);
    EXPECT_EQ(maxWindows, c.maxWindows);
    EXPECT_EQ(inBands, c.inBands);
  }
  p.state.exec = kBZ_ProjStateReady;
}

// The first cleaning stage keeps its test frames (an analysis's measuring step, or every frame for the noise
// movie) until their cleaned frames are measured and no later measured frame reaches back to them (one for
// noise reduction, 2k for outlier removal); a later outlier stage hands a frame on only once it has the 2k
// frames after it. The kept set covers those and the workers', or the pipeline stops with every buffer
// waiting (two workers, noise reduction then outlier removal, hung in the analysis).
TEST_F(StageTableTest, TheFirstStageKeepsTheFramesALaterWindowNeedsForItsMeasurement) {
  BZ_Project &p = *project_.get();
  p.info.settings.cleaning.ou.numConstPix = 2;
  const std::vector<BZ_TaskType> stages = TaskList(kBZ_NoiseRedTypeFlag | kBZ_OutlierTypeFlag, false, true);
  ASSERT_EQ(stages[2], kBZ_NoiseRedTaskType);
  struct Case {
    BZ_ExecuteState exec;  // when the table is made
    bool noiseMovie;
    SInt32 noise;  // the noise reduction stage's pool: its own, Copy's, and what it keeps
  };
  const Case cases[] = {
      {kBZ_ProjStateReady, false, 3 * 2 + 1 + (2 + 5 + 4 + 1)},
      {kBZ_ProjStatePreviewing, false, 3 * 2 + 1 + (2 + 5 + 4 + 1)},
      {kBZ_ProjStateAnalyzingMovie, false, 3 * 2 + 1 + (2 + 5 + 4 + 1)},
      {kBZ_ProjStateBeingOpened, true, 3 + 2 * 2 - 1 + 1 + (2 + 5 + 4 + 1)},
      {kBZ_ProjStateBeingOpened, false, 3 + 2 * 2 - 1 + 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.exec << (c.noiseMovie ? ", noise movie" : ""));
    p.state.exec = c.exec;
    p.info.settings.output.makeNoiseMovie = c.noiseMovie;
    EXPECT_EQ(Counts(&p, stages)[2], c.noise);
  }
  p.info.settings.cleaning.ou.numConstPix = 3;
  EXPECT_EQ(BZ_KeptInputFrames(&p.info.settings.cleaning, TaskList(kBZ_NoiseRedTypeFlag | kBZ_OutlierTypeFlag, false,
                                                                   false).data(), 2, 2),
            2 + 7 + 6 + 1)
      << "a wider window keeps more";
  p.info.settings.output.makeNoiseMovie = false;
  p.state.exec = kBZ_ProjStateReady;
}

// A run's tables follow its snapshot whichever thread builds them: the project's own settings, changed in the
// dialog since the run was asked for, change nothing in them.
TEST_F(StageTableTest, ARunsTablesFollowItsSnapshotOnAnyThread) {
  BZ_Project &p = *project_.get();
  bz_test::DescribeSource(p.info.statMovInfo, 0, 288, 352, 300);
  p.state.exec = kBZ_ProjStateAnalyzingMovie;
  const std::vector<BZ_TaskType> stages = TaskList(kBZ_NoiseRedTypeFlag | kBZ_OutlierTypeFlag, false, true);
  ASSERT_EQ(stages[3], kBZ_OutlierTaskType);
  BZ_TaskType list[kBZ_MaxNumStageTypes] = {};
  std::copy(stages.begin(), stages.end(), list);
  for (size_t i = 0; i < stages.size(); ++i) {
    p.dynIO_Info.buffInfo[i].type = stages[i];
    p.dynIO_Info.buffInfo[i].number = SInt32(i);
  }
  // The run was asked for with a window of 3 and a noise movie; the dialog has moved to 1 and none since.
  BZ_RunSnapshot run{};
  run.settings = p.info.settings;
  run.settings.cleaning.ou.numConstPix = 3;
  run.settings.output.makeNoiseMovie = true;
  p.info.settings.cleaning.ou.numConstPix = 1;
  p.info.settings.output.makeNoiseMovie = false;

  struct Tables {
    std::vector<SInt32> counts;
    SInt32 chunk = 0, numPrev = 0;
    std::vector<SInt32> outlierIn, outlierOut;
  };
  const auto build = [&] {
    Tables t;
    SInt32 counts[kBZ_MaxNumStageTypes] = {};
    EXPECT_EQ(BZ_CalcNumInputBuffers(&p, &run.settings, list, counts), noErr);
    t.counts.assign(counts, counts + stages.size());
    const BZ_CleaninSett *cleaning = &run.settings.cleaning;
    t.chunk = BZ_GetCompoundedChunkSize(cleaning, p.dynIO_Info.buffInfo, kBZ_NumBuffInfos, &t.numPrev, nullptr,
                                        nullptr);
    const SInt32 capacity = BZ_GetMaxSampleNumArraySize(cleaning, p.dynIO_Info.buffInfo);
    std::vector<SInt32> in(static_cast<size_t>(capacity)), out(in.size()), tests(kBZ_NumTestFrames + 1);
    SInt32 numIn = 0, numOut = 0, numTests = 0;
    EXPECT_EQ(BZ_SelectMovieSamplesForStage(cleaning, 300, kBZ_OutlierTaskType, in.data(), &numIn, out.data(),
                                            &numOut, tests.data(), &numTests),
              noErr);
    t.outlierIn.assign(in.begin(), in.begin() + numIn);
    t.outlierOut.assign(out.begin(), out.begin() + numOut);
    return t;
  };
  Tables onWorker;
  std::thread([&] { onWorker = build(); }).join();
  const Tables onMain = build();
  EXPECT_EQ(onWorker.counts, onMain.counts);
  EXPECT_EQ(onWorker.outlierIn, onMain.outlierIn);
  EXPECT_EQ(onWorker.outlierOut, onMain.outlierOut);
  EXPECT_EQ(onWorker.chunk, onMain.chunk);

  // Noise reduction's chunk of 3 and the outliers' 4 x 3 + 1.
  EXPECT_EQ(onWorker.chunk, 1 + 2 + 12);
  EXPECT_EQ(onWorker.numPrev, 1 + 6);
  ASSERT_FALSE(onWorker.outlierOut.empty());
  EXPECT_EQ(onWorker.outlierIn.size(), onWorker.outlierOut.size() * 13) << "each sample with 6 frames either side";
  // The same counts as a table the main thread builds for settings like the snapshot's.
  p.info.settings = run.settings;
  EXPECT_EQ(onWorker.counts, Counts(&p, stages));
  p.info.settings.output.makeNoiseMovie = false;
}

// Codecs that compress in a pool of workers keep a frame in each worker's hands: N more buffers on both sides
// of the compress stage; other codecs keep one frame in flight. A DV source decoded by the read stage gives the
// copy stage a second buffer, as a directly read one does.
TEST_F(StageTableTest, PooledCompressionAndDecodedSourcesCountTheirFramesInFlight) {
  BZ_Project &p = *project_.get();
  using V = std::vector<SInt32>;
  p.state.exec = kBZ_ProjStateExecuting;
  struct Case {
    CodecType output;
    V counts;  // read, copy, compress, write
  };
  const Case cases[] = {
      {'dvcp', V{0, 1, 2 + 1, 1 + 2}}, {'dv5p', V{0, 1, 3, 3}}, {'dvh5', V{0, 1, 3, 3}},
      {'jpeg', V{0, 1, 3, 3}},          {'mjpa', V{0, 1, 3, 3}}, {'icod', V{0, 1, 2, 2}},
      {'y420', V{0, 1, 2, 2}},          {'smc ', V{0, 1, 2, 2}},
  };
  for (const Case &c : cases) {
    p.info.settings.output.cType = c.output;
    EXPECT_EQ(Counts(&p, TaskList(0, true, false)), c.counts) << std::hex << c.output;
  }
  // Averaging: each copy stage counts by its own source; a drawn second source keeps its one buffer.
  p.dynIO_Info.inputInfo[0].decodedRead = true;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_AverageTypeFlag, false, false)), (V{0, 0, 2, 1, 10, 5}));
  p.dynIO_Info.inputInfo[0].decodedRead = false;
  p.dynIO_Info.inputInfo[1].directRead = true;
  EXPECT_EQ(Counts(&p, TaskList(kBZ_AverageTypeFlag, false, false)), (V{0, 0, 1, 2, 10, 5}));
  p.dynIO_Info.inputInfo[1].directRead = false;

  p.info.settings.output.cType = 'dvcp';
  p.dynIO_Info.inputInfo[0].decodedRead = true;
  EXPECT_EQ(Counts(&p, TaskList(0, true, false)), (V{0, 2, 3, 3}));
  EXPECT_EQ(Counts(&p, TaskList(0, false, false)), (V{0, 2, 2})) << "'2vuy' output";
}

// The cleaned movie's write stage legalises the next frame while it writes one in an execution: one buffer
// more, from the moment the execution's table is made (the project is being opened then), and only where
// it gets uncompressed frames to legalise. The noise movie's write stage and the other runs keep theirs.
TEST_F(StageTableTest, AWriteStageThatLegalisesHoldsTheFrameItLegalisesAhead) {
  BZ_Project &p = *project_.get();
  using V = std::vector<SInt32>;
  struct Case {
    BZ_ExecuteState exec;
    bool legalising;
    bool compressing;
    V counts;  // read, copy, (compress,) write, noise frame, noise write
  };
  const Case cases[] = {
      {kBZ_ProjStateBeingOpened, true, false, V{0, 1, 2 + kBZ_WriteLegalisingAhead, 0, 1}},
      {kBZ_ProjStateExecuting, true, false, V{0, 1, 2 + kBZ_WriteLegalisingAhead, 0, 1}},
      {kBZ_ProjStateBeingOpened, false, false, V{0, 1, 2, 0, 1}},
      {kBZ_ProjStateReady, true, false, V{0, 1, 2, 0, 1}},
      {kBZ_ProjStatePreviewing, true, false, V{0, 1, 2, 0, 1}},
      {kBZ_ProjStateBeingOpened, true, true, V{0, 1, 2, 2, 0, 1}},
  };
  p.info.settings.output.cType = 'icod';
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.exec << (c.legalising ? ", legalising" : "")
                                    << (c.compressing ? ", compressed" : ""));
    if (c.legalising)
      bz_test::UseLegalisingHost();
    else
      BZ_SetEngineHost(nullptr);
    p.state.exec = c.exec;
    EXPECT_EQ(Counts(&p, TaskList(0, c.compressing, true)), c.counts);
  }
  p.state.exec = kBZ_ProjStateReady;
}

// The read stage decodes DV sources with one simple video track itself; other compressed sources are drawn.
TEST_F(StageTableTest, CreateBuffersMarksTheSourcesTheReadStageDecodes) {
  struct Case {
    CodecType cType;
    Boolean simple;
    Boolean decoded, direct;
  };
  const Case cases[] = {
      {'dvcp', true, true, false},  {'dvc ', true, true, false},  {'dv5n', true, true, false},
      {'dvpp', true, true, false},  {'dvcp', false, false, false}, {'jpeg', true, false, false},
      {'avc1', true, false, false}, {'2vuy', true, false, true},
  };
  BZ_StatMovInfo *movies = project_.statMovInfo();
  for (const Case &c : cases) {
    bz_test::DescribeSource(movies, 0, 48, 64, 10, c.cType);
    movies[0].hasOneSimpleVideoTrack = c.simple;
    movies[0].numDataRefIndexes = 1;
    BZ_MakeDefaultProjSett(movies, &project_->info.settings);
    ASSERT_EQ(BZ_CreateBuffers(), noErr);
    const BZ_DynInputInfo &in = project_->dynIO_Info.inputInfo[0];
    EXPECT_EQ(in.decodedRead, c.decoded) << std::hex << c.cType << " simple " << int(c.simple);
    EXPECT_EQ(in.directRead, c.direct);
    BZ_BuffInfo *copy = BZ_GetBufferInfoByStageType(project_->dynIO_Info.buffInfo, kBZ_CopyTaskType, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->numFrameBuffers, c.decoded || c.direct ? 2 : 1);
    BZ_DisposeBuffInfo(project_->dynIO_Info.buffInfo);
  }
}

TEST_F(StageTableTest, BufferGeometry) {
  struct Case {
    SInt32 height, width;
    Boolean interlaced;
    SInt32 bufferHeight, bufferWidth;
    SInt64 bufferSize;
  };
  const Case cases[] = {
      {480, 720, true, 512, 736, 753664},
      {480, 720, false, 496, 736, 753664},
      {577, 721, false, 600, 744, 744 * 624 * 2},
      // A size whose block no longer fits 32 bits.
      {32000, 60000, true, 32032, 60016, SInt64(60016) * 32032 * 2},
  };
  for (const Case &c : cases) {
    SInt32 h = 0, w = 0;
    SInt64 size = 0;
    BZ_GetBufferSize(c.height, c.width, c.interlaced, &h, &w, &size);
    EXPECT_EQ(h, c.bufferHeight) << c.height;
    EXPECT_EQ(w, c.bufferWidth) << c.width;
    EXPECT_EQ(size, c.bufferSize);
  }
  BZ_TaskType types[kBZ_MaxNumStageTypes] = {kBZ_ReadTaskType, kBZ_CopyTaskType, kBZ_WriteTaskType};
  SInt32 counts[kBZ_MaxNumStageTypes] = {0, 104, 104};
  const SInt64 big = SInt64(60016) * 32032 * 2;
  EXPECT_EQ(BZ_GetTotalBufferSize(types, counts, big), 104 * 2 * big + 104 * big) << "64-bit sizes";
  counts[1] = INT32_MAX;
  EXPECT_EQ(BZ_GetTotalBufferSize(types, counts, SInt64(1) << 40), -1) << "an overflow is reported";
}

TEST_F(StageTableTest, CreateBuffersCarvesOneZeroedBlock) {
  BZ_StatMovInfo *movies = project_.statMovInfo();
  bz_test::DescribeSource(movies, 0, 48, 64, 10);
  BZ_MakeDefaultProjSett(movies, &project_->info.settings);  // noise reduction applied
  project_->info.settings.input.interlaced = true;
  ASSERT_EQ(BZ_CreateBuffers(), noErr);
  BZ_BuffInfo *table = project_->dynIO_Info.buffInfo;
  ASSERT_EQ(BZ_CountStages(table), 6);
  EXPECT_EQ(project_->dynIO_Info.numStages, 6);
  const BZ_TaskType expected[] = {kBZ_ReadTaskType, kBZ_CopyTaskType, kBZ_NoiseRedTaskType,
                                  kBZ_WriteTaskType, kBZ_NoiseFrameTaskType, kBZ_WriteTaskType};
  const SInt32 files[] = {0, 0, 0, 0, 0, 1};
  for (SInt32 i = 0; i < 6; ++i) {
    EXPECT_EQ(table[i].type, expected[i]) << i;
    EXPECT_EQ(table[i].fileNum, files[i]) << i;
    EXPECT_EQ(table[i].number, i);
    EXPECT_EQ(table[i].totalNumFrames, 10);
  }
  SInt64 bufferSize = 0;
  BZ_GetBufferSize(48, 64, true, nullptr, nullptr, &bufferSize);
  EXPECT_EQ(table[1].size, size_t(2 * bufferSize));
  EXPECT_EQ(table[2].size, size_t(bufferSize));
  EXPECT_EQ(project_->dynIO_Info.maxComprSize, bufferSize);

  // The pools follow each other in the block, each buffer its stage's size, 64-byte aligned and zeroed.
  UInt8 *block = BZ_GetProjectBuffer(project_.get());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  UInt8 *cursor = block;
  for (SInt32 i = 0; i < 6; ++i) {
    for (SInt32 b = 0; b < table[i].numFrameBuffers; ++b) {
      EXPECT_EQ(table[i].frameBuffInfo[b].ptr, cursor);
      EXPECT_EQ(table[i].frameBuffInfo[b].number, b);
      for (size_t k = 0; k < table[i].size; k += 509) ASSERT_EQ(cursor[k], 0);
      cursor += table[i].size;
    }
  }
  // Descriptors from pointers: inside a buffer, none outside the pool or one past its end.
  BZ_BuffInfo &nr = table[2];
  ASSERT_GT(nr.numFrameBuffers, 1);
  EXPECT_EQ(BZ_GetFrameBuffInfo(&nr, nr.frameBuffInfo[1].ptr + 7), &nr.frameBuffInfo[1]);
  EXPECT_EQ(BZ_GetFrameBuffInfo(&nr, nr.frameBuffInfo[0].ptr - 1), nullptr);
  EXPECT_EQ(BZ_GetFrameBuffInfo(&nr, nr.frameBuffInfo[nr.numFrameBuffers - 1].ptr + nr.size), nullptr);
  nr.frameBuffInfo[1].frameNum = 77;
  EXPECT_EQ(BZ_FrameNumToPtr(&nr, 77), nr.frameBuffInfo[1].ptr);
  EXPECT_EQ(BZ_FrameNumToPtr(&nr, 78), nullptr);

  // Lookups between the stages.
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[0], 0), &table[1]);
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[1], 0), &table[2]);
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[2], 0), &table[3]);
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[3], 0), nullptr);
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[3], 1), &table[5]);
  EXPECT_EQ(BZ_GetOutputBufferInfoForStage(table, &table[4], 0), &table[5]);
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, &table[0], 0), nullptr);
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, &table[1], 0), &table[0]);
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, &table[2], 0), &table[0]) << "past a Copy stage: its Read";
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, &table[3], 0), &table[2]);
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, &table[5], 0), &table[4]);
  EXPECT_EQ(BZ_GetFirstProcessBuffer(table), &table[2]);
  EXPECT_EQ(BZ_GetWriteBuffInfo(table, 1), &table[5]);
  EXPECT_EQ(BZ_GetComprBuffInfo(table), nullptr);
  EXPECT_EQ(BZ_GetBufferInfoByStageType(table, kBZ_RlTaskType, 0), nullptr);
  EXPECT_EQ(BZ_GetSelectedProcessTypesFromBuffInfo(), UInt32(kBZ_NoiseRedTypeFlag));
  EXPECT_EQ(BZ_TaskFlagToType(kBZ_VarBrTypeFlag), kBZ_VarBrTaskType);
  EXPECT_EQ(BZ_TaskFlagToType(3), kBZ_NoTaskType);

  BZ_DisposeBuffInfo(table);
  EXPECT_EQ(BZ_CountStages(table), 0);
  EXPECT_EQ(BZ_GetProjectBuffer(project_.get()), nullptr);
}

TEST_F(StageTableTest, LookupsStopAtTheTableEnd) {
  BZ_BuffInfo *table = project_->dynIO_Info.buffInfo;
  for (SInt32 i = 0; i < kBZ_NumBuffInfos; ++i) table[i].type = kBZ_ReadTaskType;  // no end marker at all
  EXPECT_EQ(BZ_GetBufferInfoByStageType(table, kBZ_CopyTaskType, 0), nullptr);
  EXPECT_EQ(BZ_GetFirstProcessBuffer(table), nullptr);
  for (SInt32 i = 0; i < kBZ_NumBuffInfos; ++i) table[i].type = kBZ_NoTaskType;
}

TEST_F(StageTableTest, PoolsAreCutToTheirArrays) {
  BZ_StatMovInfo *movies = project_.statMovInfo();
  bz_test::DescribeSource(movies, 0, 16, 16, 10);
  BZ_MakeDefaultProjSett(movies, &project_->info.settings);
  project_->info.settings.cleaning.noiseRed.apply = false;
  project_->info.settings.cleaning.ou.apply = true;
  project_->info.settings.cleaning.ou.numConstPix = 3;
  project_->state.exec = kBZ_ProjStateAnalyzingMovie;
  gBZ.numProcessors = 8;
  ASSERT_EQ(BZ_CreateBuffers(), noErr);
  BZ_BuffInfo *outliers = BZ_GetBufferInfoByStageType(project_->dynIO_Info.buffInfo, kBZ_OutlierTaskType, 0);
  ASSERT_NE(outliers, nullptr);
  EXPECT_EQ(outliers->numFrameBuffers, kBZ_MaxFrameBuffers) << "13 x 8 + 1 + 8 buffers asked for";
}

TEST_F(StageTableTest, AveragingHasTwoPools) {
  BZ_StatMovInfo *movies = project_.statMovInfo();
  bz_test::DescribeSource(movies, 0, 16, 16, 10);
  bz_test::DescribeSource(movies, 1, 16, 16, 10);
  BZ_MakeDefaultProjSett(movies, &project_->info.settings);  // averaging applies with a second movie
  project_->info.settings.cleaning.noiseRed.apply = false;
  ASSERT_EQ(BZ_CreateBuffers(), noErr);
  BZ_BuffInfo *table = project_->dynIO_Info.buffInfo;
  BZ_BuffInfo *average = BZ_GetBufferInfoByStageType(table, kBZ_AverageTaskType, 0);
  ASSERT_NE(average, nullptr);
  EXPECT_EQ(average->numFrameBuffers, 6);
  EXPECT_EQ(average->numFrameBuffers2, 6);
  EXPECT_EQ(average->frameBuffInfo2[0].ptr, average->frameBuffInfo[5].ptr + average->size);
  EXPECT_EQ(BZ_GetFrameBuffInfo2(average, average->frameBuffInfo2[2].ptr), &average->frameBuffInfo2[2]);
  EXPECT_EQ(BZ_GetBufferInfoByStageType(table, kBZ_CopyTaskType, 1)->fileNum, 1);
  EXPECT_EQ(BZ_GetInputBufferInfoForStage(table, BZ_GetBufferInfoByStageType(table, kBZ_CopyTaskType, 1), 0),
            BZ_GetBufferInfoByStageType(table, kBZ_ReadTaskType, 1));
}

OSStatus FailingValidTypes(void *, const BZ_CleaninSett *, UInt32 *) { return -5000; }

TEST_F(StageTableTest, FailuresLeaveNoHalfTable) {
  BZ_StatMovInfo *movies = project_.statMovInfo();
  bz_test::DescribeSource(movies, 0, 16, 16, 10);
  BZ_MakeDefaultProjSett(movies, &project_->info.settings);
  ASSERT_EQ(BZ_CreateBuffers(), noErr);
  UInt8 *block = BZ_GetProjectBuffer(project_.get());

  BZ_EngineHost host{};
  host.getValidSelectedProcessTypes = FailingValidTypes;
  BZ_SetEngineHost(&host);
  EXPECT_EQ(BZ_CreateBuffers(), -5000);
  EXPECT_EQ(BZ_GetProjectBuffer(project_.get()), block) << "the table stays as it was";
  BZ_SetEngineHost(nullptr);

  PL_FailAllocationAfter(1);
  EXPECT_EQ(BZ_CreateBuffers(), memFullErr);
  PL_FailAllocationAfter(0);
  EXPECT_EQ(BZ_GetProjectBuffer(project_.get()), nullptr);
  EXPECT_EQ(BZ_CountStages(project_->dynIO_Info.buffInfo), 0);
  ASSERT_EQ(BZ_CreateBuffers(), noErr) << "a later build works";

  // A stage whose entries were never registered fails the build, on any thread, and registers nothing itself.
  BZ_ClearStageEntries();
  BZ_TaskType list[kBZ_MaxNumStageTypes] = {};
  SInt32 numTasks = 0;
  BZ_CreateTaskList(0, false, true, list, &numTasks);
  SInt32 counts[kBZ_MaxNumStageTypes] = {};
  OSStatus onWorker = noErr;
  std::thread([&] { onWorker = BZ_CalcNumInputBuffers(project_.get(), &project_->info.settings, list, counts); })
      .join();
  EXPECT_EQ(onWorker, kBZ_TaskError);
  EXPECT_EQ(BZ_GetStageDescr(kBZ_ReadTaskType)->bufferRule, nullptr) << "the builder registered the rules";
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(BZ_CreateBuffers(), kBZ_TaskError);
  EXPECT_EQ(BZ_GetProjectBuffer(project_.get()), nullptr);
  EXPECT_EQ(BZ_CountStages(project_->dynIO_Info.buffInfo), 0);
  BZ_InstallStageEntryPoints();
  EXPECT_EQ(BZ_CreateBuffers(), noErr);
}

}  // namespace
