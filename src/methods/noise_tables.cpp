// Random-noise tables and the noise model.
#include "methods/noise_tables.h"

#include "engine/runtime/engine_host.h"
#include "methods/spectral_windows.h"
#include "platform/core/multiprocessing.h"
#include "platform/core/vector_matrix.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Guards gUseSeed and gSeed, which BZ_RnSetNoiseTablesSeed writes and each RandomSource
// constructor reads.
std::mutex gSeedLock;
bool gUseSeed = false;
UInt32 gSeed = 0;

// The generator of one table build: the process's random(), or a private seeded state for tests.
struct RandomSource {
  // Set only when the constructor found a seed; Next then draws from the private state instead of
  // the process's random(), so a seeded build neither uses nor moves the shared generator.
  bool own = false;
  random_data state{};
  // Backing bytes for the private random_r state; initstate_r is handed their size, 64.
  char stateBytes[64]{};

  // Reads the seed settings once, under the lock, so a BZ_RnSetNoiseTablesSeed call during a build
  // does not change the generator that build uses.
  RandomSource() {
    std::lock_guard<std::mutex> lock(gSeedLock);
    if (gUseSeed) {
      own = true;
      initstate_r(gSeed, stateBytes, sizeof stateBytes, &state);
    }
  }
  long Next() {
    if (!own) return random();
    int32_t value = 0;
    random_r(&state, &value);
    return value;
  }
};

// BZ_CreateNoiseTables points this at its RandomSource for the build and clears it afterwards;
// thread_local, so BZ_RnMakeRandomSamples called on any other thread keeps drawing from random().
thread_local RandomSource *gSource = nullptr;  // this thread's table generator while it builds
// The table task's termination queue while it may run (main thread only).
MPQueueID gTablesTermQueue = nullptr;

void FillRandom(UInt8 *samples, int n) { BZ_RnMakeRandomSamples(samples, n); }

// Subtracts the mean, projects the vector onto basis rows 1 to N-1 (coefficient 0 stays 0), and
// sums the squares of coefficient pairs (2i, 2i+1) into N/2 bins. With N = 8, bin 0 is c1² alone
// because c0 is zeroed; bin 1 is c2² + c3².
template <int N>
void CalcNoisePower1D(const float *M, const UInt8 *noise, float *bins, float *av) {
  SInt32 sum = 0;
  // At most N x N x 255 = 65280 for 16 x 16 blocks, so the SInt32 sum cannot overflow.
  for (int s = 0; s < N; ++s) sum += noise[s];
  const float mean = float(sum) / float(N);
  float c[N];
  c[0] = 0.0f;
  for (int j = 1; j < N; ++j) {
    float acc = 0.0f;
    for (int s = 0; s < N; ++s) acc += (float(noise[s]) - mean) * M[j * N + s];
    c[j] = acc;
  }
  for (int i = 0; i < N / 2; ++i) bins[i] = c[2 * i] * c[2 * i] + c[2 * i + 1] * c[2 * i + 1];
  if (av != nullptr) *av = mean;
}

// Subtracts the block's mean, then applies the basis to both its rows and its columns through two
// matMat products, giving the coefficient block S. Bins pair 2 x 2 coefficient groups after row 0
// and column 0 are cleared.
template <int N>
void CalcNoisePower2D(const float *M, const UInt8 *noise, float *bins, float *av, float *addNoise,
                      void (*matMat)(const float *, const float *, float *)) {
  SInt32 sum = 0;
  for (int s = 0; s < N * N; ++s) sum += noise[s];
  const float mean = float(sum) / float(N * N);
  float block[N * N], rows[N * N], S[N * N], MT[N * N];
  for (int s = 0; s < N * N; ++s) block[s] = float(noise[s]) - mean;
  // Each row times the basis (M x row) as one product with the transposed basis: the same products summed in
  // the same order, a whole block at once.
  for (int r = 0; r < N; ++r)
    for (int s = 0; s < N; ++s) MT[s * N + r] = M[r * N + s];
  matMat(block, MT, rows);
  matMat(M, rows, S);
  if (addNoise != nullptr)
    for (int i = 0; i < N / 2; ++i) {
      // First half: pairs along row 0 (S[0] to S[N-1]). Second half: pairs down column 0 (S[0],
      // S[N], S[2N] and so on). With N = 8, addNoise[0] is S[0]² + S[1]² and addNoise[4] is S[0]²
      // + S[8]². Both are taken before the clearing below.
      addNoise[i] = S[2 * i] * S[2 * i] + S[2 * i + 1] * S[2 * i + 1];
      addNoise[N / 2 + i] = S[2 * i * N] * S[2 * i * N] + S[(2 * i + 1) * N] * S[(2 * i + 1) * N];
    }
  // Clears row 0 and column 0 so that the main bins leave them out; their power is only in
  // addNoise.
  for (int i = 0; i < N; ++i) S[i] = S[i * N] = 0.0f;
  for (int r = 0; r < N / 2; ++r)
    for (int c = 0; c < N / 2; ++c) {
      const float *g = S + 2 * r * N + 2 * c;
      // With N = 8, r = 0 and c = 0, the group is S[0], S[1], S[8] and S[9]; after the clearing
      // only S[9]² remains in bin 0.
      bins[r * (N / 2) + c] = g[0] * g[0] + g[1] * g[1] + g[N] * g[N] + g[N + 1] * g[N + 1];
    }
  if (av != nullptr) *av = mean;
}

// Accumulates the bins (and additional bins) of `count` random vectors or blocks and stores their means.
template <int Samples, int Bins, int AddBins, typename Power>
void CreateRandomTable(float *table, float *addTable, Power power) {
  // No table to fill means no samples are drawn at all.
  if (table == nullptr) return;
  // The one-element add arrays keep the declarations legal when AddBins is 0; they are unused
  // then.
  float acc[Bins] = {}, addAcc[AddBins > 0 ? AddBins : 1] = {};
  UInt8 samples[Samples];
  float bins[Bins], addBins[AddBins > 0 ? AddBins : 1];
  for (SInt32 n = 0; n < kBZ_RnRandomTableCount; ++n) {
    FillRandom(samples, Samples);
    // Add bins are asked for only when an add table will receive them.
    power(samples, bins, addTable != nullptr ? addBins : nullptr);
    for (int i = 0; i < Bins; ++i) acc[i] += bins[i];
    if (addTable != nullptr)
      for (int i = 0; i < AddBins; ++i) addAcc[i] += addBins[i];
  }
  // The mean over the 4096 draws: each bin is the expected power of uniform noise of amplitude 39.
  for (int i = 0; i < Bins; ++i) table[i] = acc[i] / float(kBZ_RnRandomTableCount);
  if (addTable != nullptr)
    for (int i = 0; i < AddBins; ++i) addTable[i] = addAcc[i] / float(kBZ_RnRandomTableCount);
}

// One channel's model: the source bins scaled by f.
void Scale(float *model, const float *source, int bins, float f) {
  // A missing model slot is skipped; a missing source (no measured spectrum) yields zeros instead
  // of stale values.
  if (model == nullptr) return;
  if (source == nullptr) {
    std::memset(model, 0, sizeof(float) * size_t(bins));
    return;
  }
  for (int i = 0; i < bins; ++i) model[i] = source[i] * f;
}

// Random tables hold the power of amplitude 39, so a level of 78 gives (78 / 39)² = 4 and a level
// of 39 leaves the table as it is.
float ManualFactor(float level) {
  const float r = level / float(kBZ_RnRandomAmplitude);
  return r * r;
}

// A level means one noise power in both modes: the measured spectrum, taken at eqLevel, scales with the
// square of level / eqLevel as the random tables do with level / 39.
float AutomaticFactor(float level, float eqLevel) {
  // With no usable measured level (below 0.01, including the zeros of EqLevels without analysis
  // data), the spectrum is taken as measured rather than dividing by almost nothing. Level 10 with
  // eqLevel 5 gives a factor of 4.
  if (eqLevel < 0.01f) return 1.0f;
  const float r = level / eqLevel;
  return r * r;
}

const BZ_RnDlgTaskData *RnDlgTaskData() { return gBZ.dlgTaskData.rnDlgTaskData; }

// The equalisation levels of one filter kind, or zeros when there is no analysis data.
const float *EqLevels(float (BZ_RnDlgTaskData::*field)[3]) {
  static const float kNone[3] = {0, 0, 0};
  const BZ_RnDlgTaskData *d = RnDlgTaskData();
  // Picks the named three-channel array out of the record through the member pointer.
  return d != nullptr ? d->*field : kNone;
}

}  // namespace

void BZ_RnMakeRandomSamples(UInt8 *samples, SInt32 count) {
  for (SInt32 i = 0; i < count; ++i) {
    const long r = gSource != nullptr ? gSource->Next() : random();
    // random() is never negative, so r % 79 lies in 0 to 78 and the sample in 89 to 167: r = 0
    // gives 89, r = 78 gives 167.
    samples[i] = UInt8(128 + (r % (2 * kBZ_RnRandomAmplitude + 1)) - kBZ_RnRandomAmplitude);
  }
}

void BZ_RnSetNoiseTablesSeed(Boolean useSeed, UInt32 seed) {
  std::lock_guard<std::mutex> lock(gSeedLock);
  gUseSeed = useSeed;
  gSeed = seed;
}

OSStatus BZ_CreateNoiseTablesTask() {
  // Lets an earlier table task end and its queue go, so only one task writes the tables and
  // gTablesTermQueue is never overwritten while a queue is live.
  BZ_WaitForNoiseTablesTask();
  // The tables live in the analysis float storage: carve it first (once; it stays for the program's life).
  OSStatus err = BZ_InitVectorFloatStorage(&gBZ.dlgTaskData);
  if (err != noErr) return err;
  MPQueueID queue = nullptr;
  err = MPCreateQueue(&queue);
  if (err != noErr) return err;
  MPTaskID task = nullptr;
  // The queue is the task's notification queue, posted to when the task ends;
  // BZ_WaitForNoiseTablesTask waits on it.
  err = MPCreateTask(BZ_CreateNoiseTables, nullptr, 524288, queue, nullptr, nullptr, 0, &task);
  // On failure the queue is deleted and gTablesTermQueue stays empty, so a later wait returns at
  // once.
  if (err != noErr) {
    MPDeleteQueue(queue);
    return err;
  }
  gTablesTermQueue = queue;
  return noErr;
}

void BZ_WaitForNoiseTablesTask() {
  // A second call, or one made with no task started, returns at once because the queue is cleared
  // below.
  if (gTablesTermQueue == nullptr) return;
  MPWaitOnQueue(gTablesTermQueue, nullptr, nullptr, nullptr, kDurationForever);
  MPDeleteQueue(gTablesTermQueue);
  gTablesTermQueue = nullptr;
}

OSStatus BZ_CreateNoiseTables(void *) {
  BZ_RnDlgTaskData *d = gBZ.dlgTaskData.rnDlgTaskData;
  // A missing randomPowerTable8 means the float storage has not been carved; no flag is set then.
  if (d == nullptr || d->randomPowerTable8 == nullptr) return paramErr;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);

  // Windows (1376 bytes) and room for a model (960), as a run's storage has them.
  float *storage = static_cast<float *>(
      MPAllocateAligned(kBZ_RnWindowBytes + 960, kMPAllocate16ByteAligned, kMPAllocateClearMask));
  if (storage == nullptr) return memFullErr;
  BZ_RnParams params{};
  params.window8 = storage;
  params.window16 = params.window8 + 8;
  params.window64 = params.window16 + 16;
  params.window256 = params.window64 + 64;
  BZ_RnFillInWindows(&params);
  // The bases M16 and M8 feed the table builds; on failure both the bases and the storage are
  // released before returning.
  OSStatus err = BZ_RnInitM16(&params);
  if (err == noErr) err = BZ_RnInitM8(&params);
  if (err != noErr) {
    BZ_RnDisposeBases(&params);
    MPFree(storage);
    return err;
  }
  // Lives on this task's stack; gSource points at it only between here and the reset below, before
  // it goes out of scope.
  RandomSource source;
  gSource = &source;

  params.randomPowerTable8 = d->randomPowerTable8;
  params.randomPowerTable16 = d->randomPowerTable16;
  BZ_RnCreate1DRandomPowerTable8(&params);
  BZ_RnCreate1DRandomPowerTable16(&params);
  // Release order publishes the 8- and 16-sample tables before the flag, so the one-directional
  // filters can start while the block tables are still being built.
  dlgState->noiseTablesReady[1].store(true, std::memory_order_release);

  params.randomPowerTable64 = d->randomPowerTable64;
  params.randomPowerTable256 = d->randomPowerTable256;
  params.randomPowerTable64add = d->randomPowerTable64add;
  params.randomPowerTable256add = d->randomPowerTable256add;
  BZ_RnCreate2DRandomPowerTable64(&params);
  BZ_RnCreate2DRandomPowerTable256(&params);
  dlgState->noiseTablesReady[2].store(true, std::memory_order_release);

  // Cleared before source goes out of scope, so no later call on this thread reads a dead
  // generator.
  gSource = nullptr;
  BZ_RnDisposeBases(&params);
  MPFree(storage);
  return noErr;
}

void BZ_RnCreate1DRandomPowerTable8(BZ_RnParams *rnParams) {
  const float *M = rnParams->M8;
  CreateRandomTable<8, 4, 0>(rnParams->randomPowerTable8, nullptr,
                             [M](const UInt8 *s, float *b, float *) { BZ_RnCalcNoisePower8(M, s, b, nullptr); });
}

void BZ_RnCreate1DRandomPowerTable16(BZ_RnParams *rnParams) {
  const float *M = rnParams->M16;
  CreateRandomTable<16, 8, 0>(rnParams->randomPowerTable16, nullptr,
                              [M](const UInt8 *s, float *b, float *) { BZ_RnCalcNoisePower16(M, s, b, nullptr); });
}

void BZ_RnCreate2DRandomPowerTable64(BZ_RnParams *rnParams) {
  const float *M = rnParams->M8;
  // The 8 x 8 block tables use M8 and the 16 x 16 ones use M16, matching the block's side.
  CreateRandomTable<64, 16, 8>(rnParams->randomPowerTable64, rnParams->randomPowerTable64add,
                               [M](const UInt8 *s, float *b, float *a) { BZ_RnCalcNoisePower64(M, s, b, nullptr, a); });
}

void BZ_RnCreate2DRandomPowerTable256(BZ_RnParams *rnParams) {
  const float *M = rnParams->M16;
  CreateRandomTable<256, 64, 16>(
      rnParams->randomPowerTable256, rnParams->randomPowerTable256add,
      [M](const UInt8 *s, float *b, float *a) { BZ_RnCalcNoisePower256(M, s, b, nullptr, a); });
}

void BZ_RnCalcNoisePower8(const float *M8, const UInt8 *noise, float *nn8, float *av) {
  CalcNoisePower1D<8>(M8, noise, nn8, av);
}

void BZ_RnCalcNoisePower16(const float *M16, const UInt8 *noise, float *nn16, float *av) {
  CalcNoisePower1D<16>(M16, noise, nn16, av);
}

void BZ_RnCalcNoisePower64(const float *M8, const UInt8 *noise, float *nn64, float *av, float *addNoise) {
  CalcNoisePower2D<8>(M8, noise, nn64, av, addNoise, sMultMatMat_8x8);
}

void BZ_RnCalcNoisePower256(const float *M16, const UInt8 *noise, float *nn256, float *av, float *addNoise) {
  CalcNoisePower2D<16>(M16, noise, nn256, av, addNoise, sMultMatMat_16x16);
}

void BZ_RnCalcNoiseModel(BZ_RnParams *rnParams) {
  const BZ_Rn_Sett *sett = rnParams->sett;
  // With no settings, or with neither direction chosen, the model keeps whatever it held.
  if (sett == nullptr) return;
  if (sett->horizontal && sett->vertical)
    BZ_RnCreateNoiseTables2D(rnParams);
  else if (sett->horizontal)
    BZ_RnCreateNoiseTablesH(rnParams);
  else if (sett->vertical)
    BZ_RnCreateNoiseTablesV(rnParams);
}

void BZ_RnCreateNoiseTablesH(BZ_RnParams *rnParams) {
  const BZ_Rn_Sett *sett = rnParams->sett;
  // Luma uses 8 bins from the 16-sample table; both chroma channels use 4 bins from the 8-sample
  // table. In automatic mode each channel scales its measured spectrum by its own equalisation
  // level.
  const float *eq = EqLevels(&BZ_RnDlgTaskData::eqNoiseLevel16H);
  for (int c = 0; c < 3; ++c) {
    const int bins = c == 0 ? 8 : 4;
    if (sett->automatic)
      Scale(rnParams->nn16H[c], rnParams->noiseSpectr16H[c], bins, AutomaticFactor(sett->noiseLevel[c], eq[c]));
    else
      Scale(rnParams->nn16H[c], c == 0 ? rnParams->randomPowerTable16 : rnParams->randomPowerTable8, bins,
            ManualFactor(sett->noiseLevel[c]));
  }
}

void BZ_RnCreateNoiseTablesV(BZ_RnParams *rnParams) {
  const BZ_Rn_Sett *sett = rnParams->sett;
  const float *eq = EqLevels(&BZ_RnDlgTaskData::eqNoiseLevel16V);
  // All three channels use 8 bins of the 16-sample table here.
  for (int c = 0; c < 3; ++c) {
    if (sett->automatic)
      Scale(rnParams->nn16V[c], rnParams->noiseSpectr16V[c], 8, AutomaticFactor(sett->noiseLevel[c], eq[c]));
    else
      Scale(rnParams->nn16V[c], rnParams->randomPowerTable16, 8, ManualFactor(sett->noiseLevel[c]));
  }
}

void BZ_RnCreateNoiseTables2D(BZ_RnParams *rnParams) {
  const BZ_Rn_Sett *sett = rnParams->sett;
  const float *eq = EqLevels(&BZ_RnDlgTaskData::eqNoiseLevel2D);
  for (int c = 0; c < 3; ++c) {
    // Luma takes 64 bins plus 16 add bins from the 16 x 16 tables; chroma takes 16 plus 8 from the
    // 8 x 8 tables. Each channel's add bins share its factor f.
    const int bins = c == 0 ? 64 : 16, addBins = c == 0 ? 16 : 8;
    if (sett->automatic) {
      const float f = AutomaticFactor(sett->noiseLevel[c], eq[c]);
      Scale(rnParams->nn2D[c], rnParams->noiseSpectr2D[c], bins, f);
      Scale(rnParams->nn2Dadd[c], rnParams->noiseSpectr2Dadd[c], addBins, f);
    } else {
      // The first row and column get their random bins too: left unwritten they would keep zeros or an
      // earlier automatic run's values, and the preview would not match the run.
      const float f = ManualFactor(sett->noiseLevel[c]);
      Scale(rnParams->nn2D[c], c == 0 ? rnParams->randomPowerTable256 : rnParams->randomPowerTable64, bins, f);
      Scale(rnParams->nn2Dadd[c], c == 0 ? rnParams->randomPowerTable256add : rnParams->randomPowerTable64add,
            addBins, f);
    }
  }
}
