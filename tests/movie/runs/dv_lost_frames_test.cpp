// Runs over DV sources that lost a frame: a raw DV stream with a frame cut out, or emptied (a tape's dropout:
// zeros where the frame was), a DV AVI (type 2) with a video chunk gone while its index still lists it. The
// result shows at each frame time the undamaged file's picture of that time (ffmpeg's decode, one thread), or,
// where the frame was lost, the picture before it; a loss the file shows (the dropout, the AVI's index) is
// counted in the log and keeps its time, so the pictures after it keep theirs, and the sound is the
// undamaged file's, silent where the lost frame carried it. Fixtures are made by ffmpeg at test time with one
// thread.
#include "platform/movie/movie_toolbox.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bz_test;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 720, kHeight = 576;
constexpr double kFrame = 1.0 / 25;
constexpr size_t kPalFrameBytes = 144000;
constexpr size_t kLostFrame = 10;
constexpr size_t kSoundBytesPerFrame = 48000 / 25 * 4;

const char *const kRecording =
    "-f lavfi -i testsrc2=s=720x576:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 "
    "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 ";

uint32_t Le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

using Ranges = std::vector<std::pair<size_t, size_t>>;  // bytes of the sound (16-bit stereo): start, length

// The AVI without its video chunks `nth` to `nth + pictures - 1` and, with `sound`, the sound chunks between
// them (a stretch of the file lost); `silenced` gets where the lost sound lay. With `index` the index after
// the chunks is kept as it was (it still lists them), else it is gone too (a capture that never wrote it).
Bytes WithoutChunks(const Bytes &in, size_t nth, size_t pictures, bool sound, bool index, Ranges *silenced) {
  const std::string movi = "movi";
  const auto m = std::search(in.begin(), in.end(), movi.begin(), movi.end());
  if (m == in.end()) return {};
  size_t at = size_t(m - in.begin()) + 4, video = 0, soundBytes = 0;
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  while (at + 8 <= in.size()) {
    if (std::memcmp(&in[at], "idx1", 4) == 0) {
      if (index) out.insert(out.end(), in.begin() + ptrdiff_t(at), in.end());
      break;
    }
    const uint32_t size = Le32(in, at + 4);
    const size_t next = std::min(in.size(), at + 8 + size + (size & 1));
    const bool isVideo = std::memcmp(&in[at + 2], "dc", 2) == 0;
    const bool inStretch = video >= nth && video < nth + pictures && (isVideo || (sound && video > nth));
    if (!inStretch) out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(next));
    else if (!isVideo) silenced->push_back({soundBytes, size});
    if (isVideo) ++video;
    else soundBytes += size;
    at = next;
  }
  return out;
}

Bytes CutFrame(const Bytes &in, Ranges *) {
  if (in.size() < (kLostFrame + 1) * kPalFrameBytes) return {};
  Bytes out(in.begin(), in.begin() + ptrdiff_t(kLostFrame * kPalFrameBytes));
  out.insert(out.end(), in.begin() + ptrdiff_t((kLostFrame + 1) * kPalFrameBytes), in.end());
  return out;
}

Bytes EmptyFrame(const Bytes &in, Ranges *silenced) {
  if (in.size() < (kLostFrame + 1) * kPalFrameBytes) return {};
  silenced->push_back({kLostFrame * kSoundBytesPerFrame, kSoundBytesPerFrame});
  Bytes out = in;
  std::fill_n(out.begin() + ptrdiff_t(kLostFrame * kPalFrameBytes), kPalFrameBytes, uint8_t(0));
  return out;
}

double Number(const std::string &path, const std::string &stream, const char *key) {
  return std::atof(ProbeStream(path, stream)[key].c_str());
}

// The luma of each picture as ffmpeg decodes the file, one a frame time (25 a second): a picture shown for two
// frame times comes twice.
std::vector<std::string> PicturesEachFrameTime(const std::string &path) {
  std::string packed;
  if (RunCommand("ffmpeg -v error -threads 1 -i " + ShellQuote(path) +
                     " -map 0:v:0 -vf fps=25 -f rawvideo -pix_fmt uyvy422 -",
                 &packed) != 0)
    return {};
  const size_t size = size_t(kWidth) * kHeight;
  std::vector<std::string> pictures;
  for (size_t at = 0; at + 2 * size <= packed.size(); at += 2 * size) {
    std::string luma(size, '\0');
    for (size_t i = 0; i < size; ++i) luma[i] = packed[at + 2 * i + 1];
    pictures.push_back(std::move(luma));
  }
  return pictures;
}

// The first sound track as 16-bit stereo samples at 48 kHz.
std::string Sound(const std::string &path) {
  std::string pcm;
  RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:a:0 -ac 2 -ar 48000 -f s16le -", &pcm);
  return pcm;
}

// What became of the lost frames: their time left out with them (a frame cut out of a raw stream leaves no
// trace), or kept, shown by the picture before them.
enum class Loss { kTimeGone, kTimeKept };

struct Row {
  const char *name;
  const char *muxer;
  const char *extension;
  Bytes (*damage)(const Bytes &, Ranges *silenced);
  Loss loss;
  size_t lost;            // frames lost from kLostFrame on
  bool fromCamera = false;  // made as a raw DV stream first (as a camera's, each frame with its time code), then
                            // copied into the container as capture programs do
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

const Row kRows[] = {
    {"RawDvFrameCutOut", "-f dv", "dv", CutFrame, Loss::kTimeGone, 1},
    {"RawDvFrameEmptied", "-f dv", "dv", EmptyFrame, Loss::kTimeKept, 1},
    {"DvAviVideoChunkGone", "-f avi", "avi",
     [](const Bytes &in, Ranges *silenced) { return WithoutChunks(in, kLostFrame, 1, false, true, silenced); },
     Loss::kTimeKept, 1},
    // A capture that never wrote its index and lost a stretch of pictures and sound together: the frames' time
    // codes place the pictures, and the sound lost lies with them.
    {"DvAviStretchGoneWithoutIndex", "-f avi", "avi",
     [](const Bytes &in, Ranges *silenced) { return WithoutChunks(in, kLostFrame, 2, true, false, silenced); },
     Loss::kTimeKept, 2, true},
};

class DvLostFrames : public ::testing::TestWithParam<Row> {};

TEST_P(DvLostFrames, EveryPictureIsFfmpegsAndTheSoundStaysInStep) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("dvvideo")) GTEST_SKIP() << "ffmpeg has no DV encoder";
  const Row &row = GetParam();
  TempDir dir;
  const std::string name = std::string("damaged.") + row.extension, whole = dir.File(std::string("whole.") + row.extension),
                    damaged = dir.File(name);
  if (row.fromCamera) {
    ASSERT_TRUE(MakeWithFfmpeg(std::string(kRecording) + "-f dv", dir.File("camera.dv")));
    ASSERT_TRUE(MakeWithFfmpeg("-i " + ShellQuote(dir.File("camera.dv")) + " -c copy " + row.muxer, whole));
  } else {
    ASSERT_TRUE(MakeWithFfmpeg(std::string(kRecording) + row.muxer, whole));
  }
  Ranges silenced;
  const Bytes bytes = row.damage(ReadWholeFile(whole), &silenced);
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  const std::vector<std::string> all = PicturesEachFrameTime(whole);
  ASSERT_EQ(25u, all.size());

  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.save);

  // Each frame time shows the undamaged file's picture of that time; the lost frame's, the one before it.
  std::vector<std::string> expected = all;
  if (row.loss == Loss::kTimeGone) expected.erase(expected.begin() + kLostFrame, expected.begin() + kLostFrame + row.lost);
  else std::fill_n(expected.begin() + kLostFrame, row.lost, all[kLostFrame - 1]);
  const std::string out = dir.File("out.mov");
  const std::vector<std::string> result = PicturesEachFrameTime(out);
  ASSERT_EQ(expected.size(), result.size()) << "frame times in the result";
  for (size_t k = 0; k < result.size(); ++k) {
    if (result[k] == expected[k]) continue;
    const auto at = std::find(all.begin(), all.end(), result[k]);
    ADD_FAILURE() << "frame time " << k << " shows "
                  << (at == all.end() ? std::string("no picture of the file") : "picture " + std::to_string(at - all.begin()));
  }
  // Pictures in the result's own table: a lost frame's time is the picture before it, not a copy of it.
  EXPECT_EQ((25 - row.lost) * size_t(kWidth) * kHeight, DecodeLumaWithFfmpeg(out).size());
  const double videoEnd = Number(out, "v:0", "start_time") + Number(out, "v:0", "duration");
  EXPECT_NEAR(double(expected.size()) * kFrame, videoEnd, 1e-3) << "the result's pictures end elsewhere";

  // The sound is the undamaged file's, sample for sample, in step with the pictures; silent where it was lost.
  std::string sound = Sound(whole);
  ASSERT_EQ(25 * kSoundBytesPerFrame, sound.size());
  if (row.loss == Loss::kTimeGone) sound.erase(kLostFrame * kSoundBytesPerFrame, row.lost * kSoundBytesPerFrame);
  for (const auto &[at, size] : silenced) sound.replace(at, size, size, '\0');
  const std::string got = Sound(out);
  EXPECT_EQ(sound.size(), got.size()) << "sound samples in the result";
  const auto differ = std::mismatch(got.begin(), got.end(), sound.begin(), sound.end());
  EXPECT_TRUE(got == sound) << "the result's sound is not the file's in step from sample "
                            << (differ.first - got.begin()) / 4;

  const std::string told = row.lost == 1 ? "lost a picture" : "lost " + std::to_string(row.lost) + " pictures";
  const bool counted = std::any_of(r.logLines.begin(), r.logLines.end(), [&told](const std::string &line) {
    return line.find(told) != std::string::npos;
  });
  EXPECT_EQ(row.loss != Loss::kTimeGone, counted) << "the log's count of pictures lost";
}

INSTANTIATE_TEST_SUITE_P(Rows, DvLostFrames, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
