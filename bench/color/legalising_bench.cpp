// Per-frame costs of the sanity check and the IRE limit, scalar against SSE (and the frame walks' AVX2 tier,
// where the processor has it), at PAL and HD sizes. The input is a random frame made partly illegal, as
// cleaning leaves frames; every iteration legalises a fresh copy. The double check, the pipeline's, also runs
// on pictures: a photograph panned by tests/support/natural_clip.sh (mostly legal colours) and ffmpeg's
// testsrc2 (flat bars at the edge of the legal colours), both read as video range and as full range.
#include "color/legalising.h"

#include "color/yuv422_formats.h"
#include "platform/core/processor_tier.h"

#include "support/color_frames.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace {

// kAcc: the Acc entry as callers reach it (its AVX2 tier where the processor has one); kSse: the SSE walk
// through the float line, what the Acc entry does without AVX2.
enum class Path { kScalar, kAcc, kSse, kAvx2 };

bz_test::GuardedFrame TypicalFrame(SInt32 width, SInt32 height) {
  bz_test::GuardedFrame frame(width, height);
  bz_test::Fill2vuyRandom(frame, 16, 235, 16, 240, bz_test::Rng());
  // Every fourth row pushed out of range.
  for (SInt32 y = 0; y < height; y += 4) CO_WriteSanityCheckTestPattern(width, 1, frame.Row(y));
  return frame;
}

template <typename Run>
void RunFrames(benchmark::State &state, Run run) {
  const SInt32 width = SInt32(state.range(0)), height = SInt32(state.range(1));
  const bz_test::GuardedFrame source = TypicalFrame(width, height);
  bz_test::GuardedFrame work = source;
  bz_test::GuardedFloats line(size_t(width) * 2);
  const size_t bytes = size_t(width) * height * 2;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), source.data(), bytes);
    state.ResumeTiming();
    run(height, width, work.data(), line.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// `passes` checks of each frame in one walk (two: the pipeline's legalising): the scalar walk, the Acc entry,
// the SSE walk through the float line, and the AVX2 walk from bytes to bytes that the Acc entry takes where
// the processor has it.
void SanityCheckFrames(benchmark::State &state, Path path, int passes) {
  if (path == Path::kAvx2 && PL_GetMachineTier() < kPL_AVX2Tier) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  RunFrames(state, [path, passes](SInt32 h, SInt32 w, void *frame, float *line) {
    switch (path) {
      case Path::kScalar:
        passes == 1 ? CO_FrameSanityCheck(h, w, frame, line, 0) : CO_FrameSanityCheckTwice(h, w, frame, line, 0);
        break;
      case Path::kAcc:
        passes == 1 ? CO_FrameSanityCheckAcc(h, w, frame, line, 0) : CO_FrameSanityCheckTwiceAcc(h, w, frame, line, 0);
        break;
      case Path::kSse: CO_FrameSanityCheckLinesAcc(h, w, frame, line, 0, passes); break;
      case Path::kAvx2: CO_FrameSanityCheckAvx2(h, w, frame, line, 0, passes); break;
    }
  });
}

void BM_CO_FrameSanityCheck(benchmark::State &state, Path path) { SanityCheckFrames(state, path, 1); }
void BM_CO_FrameSanityCheckTwice(benchmark::State &state, Path path) { SanityCheckFrames(state, path, 2); }

void BM_CO_FrameLimitIRE(benchmark::State &state, Path path) {
  RunFrames(state, [path](SInt32 h, SInt32 w, void *frame, float *line) {
    if (path == Path::kAcc)
      CO_FrameLimitIRE_Acc(h, w, frame, line, 0, 1.0f);
    else
      CO_FrameLimitIRE(h, w, frame, line, 0, 1.0f);
  });
}

// The line kernel alone, on a frame of float lines already unpacked (the rows of a typical frame). The kernel
// legalises in place, so every iteration restores the lines outside the timing.
void BM_CO_FloatLineSanityCheck(benchmark::State &state, Path path) {
  const SInt32 width = SInt32(state.range(0)), height = SInt32(state.range(1));
  const bz_test::GuardedFrame source = TypicalFrame(width, height);
  const size_t lineFloats = size_t(width) * 2;
  bz_test::GuardedFloats originals(lineFloats * height), lines(lineFloats * height);
  for (SInt32 y = 0; y < height; ++y)
    CO_2vuyLineToFloat(width, source.Row(y), originals.data() + lineFloats * y, 0);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(lines.data(), originals.data(), lineFloats * height * sizeof(float));
    state.ResumeTiming();
    for (SInt32 y = 0; y < height; ++y) {
      float *line = lines.data() + lineFloats * y;
      if (path == Path::kAcc)
        CO_FloatLineSanityCheckAcc(width, line);
      else
        CO_FloatLineSanityCheck(width, line);
    }
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

enum class Picture { kNatural, kBars };

// The first frame of a natural clip or of testsrc2 at this size, made with ffmpeg once per run; empty when
// ffmpeg fails.
const std::vector<uint8_t> &PictureFrame(Picture picture, SInt32 width, SInt32 height) {
  static std::map<std::tuple<Picture, SInt32, SInt32>, std::vector<uint8_t>> frames;
  auto [at, made] = frames.try_emplace({picture, width, height});
  if (!made) return at->second;
  bz_test::TempDir dir;
  const std::string movie = dir.File("picture.mov");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string command =
      picture == Picture::kNatural
          ? bz_test::ShellQuote(bz_test::SourceDir() + "/tests/support/natural_clip.sh") + " " +
                bz_test::ShellQuote(movie) + " --frames 1 --noise 12 --size " + size
          : "ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size +
                " -frames:v 1 -pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy " + bz_test::ShellQuote(movie);
  if (bz_test::RunCommand(command) == 0) {
    std::vector<std::vector<uint8_t>> decoded = bz_test::DecodeVideoWithFfmpeg(movie, width, height);
    if (!decoded.empty()) at->second = std::move(decoded.front());
  }
  return at->second;
}

// The pipeline's double check of a picture, read in the given range, through one of the Acc walks.
void BM_CO_FrameSanityCheckTwicePicture(benchmark::State &state, Picture picture, Path path, Boolean fullRange) {
  const SInt32 width = SInt32(state.range(0)), height = SInt32(state.range(1));
  if (path == Path::kAvx2 && PL_GetMachineTier() < kPL_AVX2Tier) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  const std::vector<uint8_t> &source = PictureFrame(picture, width, height);
  if (source.empty()) {
    state.SkipWithError("ffmpeg made no picture");
    return;
  }
  std::vector<uint8_t> work(source.size());
  bz_test::GuardedFloats line(size_t(width) * 2);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), source.data(), source.size());
    state.ResumeTiming();
    if (path == Path::kSse)
      CO_FrameSanityCheckLinesAcc(height, width, work.data(), line.data(), fullRange, 2);
    else
      CO_FrameSanityCheckAvx2(height, width, work.data(), line.data(), fullRange, 2);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

#define BZ_FRAME_SIZES ->Args({720, 576})->Args({1920, 1080})

BENCHMARK_CAPTURE(BM_CO_FrameSanityCheck, scalar, Path::kScalar) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheck, acc, Path::kAcc) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheck, sse, Path::kSse) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheck, avx2, Path::kAvx2) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwice, scalar, Path::kScalar) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwice, acc, Path::kAcc) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwice, sse, Path::kSse) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwice, avx2, Path::kAvx2) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameLimitIRE, scalar, Path::kScalar) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameLimitIRE, acc, Path::kAcc) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FloatLineSanityCheck, scalar, Path::kScalar) BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FloatLineSanityCheck, acc, Path::kAcc) BZ_FRAME_SIZES;

}  // namespace
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, natural_video_sse, Picture::kNatural, Path::kSse, false)
    BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, natural_video_avx2, Picture::kNatural, Path::kAvx2, false)
    BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, natural_full_avx2, Picture::kNatural, Path::kAvx2, true)
    BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, bars_video_sse, Picture::kBars, Path::kSse, false)
    BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, bars_video_avx2, Picture::kBars, Path::kAvx2, false)
    BZ_FRAME_SIZES;
BENCHMARK_CAPTURE(BM_CO_FrameSanityCheckTwicePicture, bars_full_avx2, Picture::kBars, Path::kAvx2, true)
    BZ_FRAME_SIZES;
