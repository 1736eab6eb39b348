// The block sums of a speck's core at eight places of a row, each version on the same random 1920-wide frame
// and core (pixels scattered over a 32 x 32 box, as a speck's core is), with no bound so every block is summed:
// whether the AVX2 tier pays over the SSE version. Core pixels per second.
//
//   bz_outliers_bench --benchmark_filter=CorePlaceSums --benchmark_repetitions=5
#include "outliers/core_place_sums.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <random>
#include <vector>

namespace {

enum class Path { kScalar, kAcc, kAvx2 };

void BM_BZ_OuCorePlaceSums(benchmark::State &state, Path path) {
  constexpr SInt32 kWidth = 1920, kHeight = 64;
  const SInt32 numPixels = SInt32(state.range(0));
  std::mt19937 random(3);
  std::vector<UInt8> frame(2 * size_t(kWidth) * kHeight);
  for (UInt8 &b : frame) b = UInt8(random());
  std::vector<SInt64> offsets(static_cast<size_t>(numPixels));
  std::vector<SInt32> lumas(static_cast<size_t>(numPixels));
  for (SInt32 i = 0; i < numPixels; ++i) {
    offsets[size_t(i)] = 2 * SInt64(SInt32(random() % 32) * kWidth + SInt32(random() % 32));
    lumas[size_t(i)] = SInt32(random() % 256);
  }
  std::vector<SInt32> runs(size_t(kBZ_OuPlaceLanes) * size_t(numPixels / kBZ_OuPlaceBlock) + 1);
  SInt32 totals[kBZ_OuPlaceLanes];
  const UInt8 *moved = frame.data() + 2 * (16 * kWidth + 16) + 1;
  auto run = path == Path::kScalar ? BZ_OuCorePlaceSums
             : path == Path::kAcc  ? BZ_OuCorePlaceSumsAcc
                                   : BZ_OuCorePlaceSumsAvx2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(moved, offsets.data(), lumas.data(), numPixels, INT_MAX, 0xFF, runs.data(), totals));
    benchmark::ClobberMemory();
  }
  state.counters["core_pixels"] = benchmark::Counter(double(numPixels) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_BZ_OuCorePlaceSums, scalar, Path::kScalar)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_BZ_OuCorePlaceSums, sse, Path::kAcc)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_BZ_OuCorePlaceSums, avx2, Path::kAvx2)->Arg(16)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
