// Per-frame cost of the two-dimensional noise filter, scalar, SSE (BZ_Rn2DFilterAcc) and its AVX2 tier
// (where the processor has it), at PAL and HD working-frame sizes, on noise of amplitude 39 with a model of
// that level's size.
#include "methods/filter_2d.h"

#include "engine/runtime/stage_access.h"
#include "methods/rn_test_params.h"
#include "platform/core/processor_tier.h"
#include "support/kernel_check.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

enum Path { kScalar, kAcc, kAvx2 };

// A flat noise model of the strength both benchmarks filter with.
void SetBenchNoiseModel(BZ_RnParams *params) {
  std::fill_n(params->nn2D[0], 64, 9000.0f);
  std::fill_n(params->nn2D[1], 16, 1500.0f);
  std::fill_n(params->nn2D[2], 16, 1500.0f);
  std::fill_n(params->nn2Dadd[0], 16, 3000.0f);
  std::fill_n(params->nn2Dadd[1], 8, 700.0f);
  std::fill_n(params->nn2Dadd[2], 8, 700.0f);
}

void BM_BZ_Rn2DFilter(benchmark::State &state, Path path) {
  const SInt32 inWidth = SInt32(state.range(0)), inHeight = SInt32(state.range(1));
  bz_test::RnTestParams t(inWidth, inHeight);
  SInt32 height = 0, width = 0;
  if (BZ_GetBufferSize(inHeight, inWidth, false, &height, &width, nullptr) != noErr) {
    state.SkipWithError("no buffer size");
    return;
  }
  t.params.width = width;
  t.params.height = height;
  SetBenchNoiseModel(&t.params);
  const size_t bytes = size_t(width) * size_t(height) * 2;
  std::vector<UInt8> in(bytes), out(bytes);
  bz_test::FillRandomBytes(in.data(), bytes, 89, 168, bz_test::Rng());
  if (path == kAvx2 && PL_GetMachineTier() < kPL_AVX2Tier) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const auto filter = path == kScalar ? BZ_Rn2DFilter : path == kAcc ? BZ_Rn2DFilterAcc : BZ_Rn2DFilterAvx2;
  for (auto _ : state) {
    filter(&t.params, in.data(), out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// One call of each SSE group filter (four groups), on noise around grey: the kernels without the frame walk.
void BM_BZ_Rn2DGroupsAcc(benchmark::State &state) {
  const bool luma = state.range(0) == 16;
  bz_test::RnTestParams t(64, 48);
  SetBenchNoiseModel(&t.params);
  BZ_Rn2DAccBases *bases = nullptr;
  if (BZ_RnCreate2DAccBases(&t.params, &bases) != noErr) {
    state.SkipWithError("no bases");
    return;
  }
  const int floats = luma ? 1024 : 256;
  std::vector<UInt8> bytes(size_t(floats), 0);
  bz_test::FillRandomBytes(bytes.data(), bytes.size(), 89, 168, bz_test::Rng());
  alignas(16) float noisy[1024], work[1024], clean[16];
  std::copy(bytes.begin(), bytes.end(), noisy);
  for (auto _ : state) {
    std::copy_n(noisy, floats, work);
    if (luma)
      BZ_RnFilter256Y_Acc(bases, work, nullptr, clean);
    else
      BZ_RnFilter64C_Acc(bases, work, 1, nullptr, clean);
    benchmark::DoNotOptimize(clean);
  }
  BZ_RnDispose2DAccBases(bases);
}

BENCHMARK(BM_BZ_Rn2DGroupsAcc)->ArgName("block")->Arg(16)->Arg(8);
BENCHMARK_CAPTURE(BM_BZ_Rn2DFilter, scalar, kScalar)->ArgNames({"width", "height"})->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BZ_Rn2DFilter, acc, kAcc)->ArgNames({"width", "height"})->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BZ_Rn2DFilter, avx2, kAvx2)->ArgNames({"width", "height"})->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
