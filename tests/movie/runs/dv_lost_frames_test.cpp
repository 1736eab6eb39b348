// Runs over DV sources that lost a frame: a raw DV stream with a frame cut out, or emptied (a tape's dropout:
// zeros where the frame was), a DV AVI (type 2) with a video chunk gone while its index still lists it. The
// result shows at each frame time the undamaged file's picture of that time (ffmpeg's decode, one thread), or,
// where the frame was lost, the picture before it; a loss the file shows (the dropout, the AVI's index) is
// counted in the log and keeps its time, so the pictures after it keep theirs, and the sound is the
// undamaged file's, silent where the lost frame carried it. PAL DV, and DVCPRO HD's 960x720 4:2:2 at 50 and
// 59.94 pictures a second (whose raw streams ffmpeg writes without sound). Fixtures are made by ffmpeg at test
// time with one thread.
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

constexpr size_t kFrames = 25, kLostFrame = 10;

// A kind of DV: 25 pictures of it, as ffmpeg makes them.
struct Dv {
  const char *recording;  // ffmpeg's sources and codec options
  const char *rate;       // pictures a second, as ffmpeg takes it
  int width, height;
  size_t frameBytes;      // of a frame in a raw stream
  double frame;           // seconds a picture lasts
  size_t soundBytesPerFrame;  // 16-bit stereo at 48 kHz
};

const Dv kPal = {"-f lavfi -i testsrc2=s=720x576:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 "
                 "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 ",
                 "25", 720, 576, 144000, 1.0 / 25, 48000 / 25 * 4};
const Dv kPalDv50 = {"-f lavfi -i testsrc2=s=720x576:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 "
                     "-c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 ",
                     "25", 720, 576, 288000, 1.0 / 25, 48000 / 25 * 4};
const Dv kHd50 = {"-f lavfi -i testsrc2=s=960x720:r=50:d=0.5 -f lavfi -i sine=f=440:r=48000:d=0.5 -threads 1 "
                  "-c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 ",
                  "50", 960, 720, 288000, 1.0 / 50, 48000 / 50 * 4};
// A frame's sound at 59.94 is no whole number of samples: the rows at that rate lose no sound.
const Dv kHd5994 = {"-f lavfi -i testsrc2=s=960x720:r=60000/1001:d=0.417083 -f lavfi -i sine=f=440:r=48000:d=0.417083 "
                    "-threads 1 -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s16le -ac 2 ",
                    "60000/1001", 960, 720, 240000, 1001.0 / 60000, 0};

uint32_t Le32(const Bytes &b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

using Ranges = std::vector<std::pair<size_t, size_t>>;  // bytes of the sound (16-bit stereo): start, length

// The AVI without its video chunks `nth` to `nth + pictures - 1` and, with `sound`, the sound chunks between
// them (a stretch of the file lost); `silenced` gets where the lost sound lay. With `index` the index after
// the chunks is kept as it was (it still lists them), else it is gone too (a capture that never wrote it).
Bytes WithoutChunks(const Bytes &in, size_t nth, size_t pictures, bool sound, bool index, Ranges *silenced,
                    bool emptied = false) {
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
    if (!inStretch) {
      out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(next));
    } else if (emptied) {  // the chunk kept, its frame zeros (a tape's dropout captured as it came)
      out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + 8));
      out.insert(out.end(), next - at - 8, uint8_t(0));
    } else if (!isVideo) {
      silenced->push_back({soundBytes, size});
    }
    if (isVideo) ++video;
    else soundBytes += size;
    at = next;
  }
  return out;
}

Bytes CutFrame(const Dv &dv, const Bytes &in, Ranges *) {
  if (in.size() < (kLostFrame + 1) * dv.frameBytes) return {};
  Bytes out(in.begin(), in.begin() + ptrdiff_t(kLostFrame * dv.frameBytes));
  out.insert(out.end(), in.begin() + ptrdiff_t((kLostFrame + 1) * dv.frameBytes), in.end());
  return out;
}

// The frame's sound, where the raw stream carries any, goes with it.
Bytes EmptyFrame(const Dv &dv, const Bytes &in, Ranges *silenced) {
  if (in.size() < (kLostFrame + 1) * dv.frameBytes) return {};
  silenced->push_back({kLostFrame * dv.soundBytesPerFrame, dv.soundBytesPerFrame});
  Bytes out = in;
  std::fill_n(out.begin() + ptrdiff_t(kLostFrame * dv.frameBytes), dv.frameBytes, uint8_t(0));
  return out;
}

Bytes Whole(const Dv &, const Bytes &in, Ranges *) { return in; }

// A DV50 frame whose first blocks name PAL DV25 (frames half as long, as many lines): noise that reads as DV of
// another kind, a dropout to the picture and to the sound alike. Its second half is zeros.
Bytes ForeignKindFrame(const Dv &dv, const Bytes &in, Ranges *silenced) {
  constexpr size_t kSubcodeType = 80 * 5 + 48 + 3;
  if (in.size() < (kLostFrame + 1) * dv.frameBytes) return {};
  silenced->push_back({kLostFrame * dv.soundBytesPerFrame, dv.soundBytesPerFrame});
  Bytes out = in;
  const size_t at = kLostFrame * dv.frameBytes;
  out[at + kSubcodeType] &= 0xE0;
  std::fill_n(out.begin() + ptrdiff_t(at + dv.frameBytes / 2), dv.frameBytes / 2, uint8_t(0));
  return out;
}

double Number(const std::string &path, const std::string &stream, const char *key) {
  return std::atof(ProbeStream(path, stream)[key].c_str());
}

// The luma of each picture as ffmpeg decodes the file, one a frame time: a picture shown for two frame times
// comes twice.
std::vector<std::string> PicturesEachFrameTime(const Dv &dv, const std::string &path) {
  std::string packed;
  if (RunCommand("ffmpeg -v error -threads 1 -i " + ShellQuote(path) + " -map 0:v:0 -vf fps=" + dv.rate +
                     " -f rawvideo -pix_fmt uyvy422 -",
                 &packed) != 0)
    return {};
  const size_t size = size_t(dv.width) * size_t(dv.height);
  std::vector<std::string> pictures;
  for (size_t at = 0; at + 2 * size <= packed.size(); at += 2 * size) {
    std::string luma(size, '\0');
    for (size_t i = 0; i < size; ++i) luma[i] = packed[at + 2 * i + 1];
    pictures.push_back(std::move(luma));
  }
  return pictures;
}

// The first sound track as 16-bit stereo samples at 48 kHz (none where the file has no sound).
std::string Sound(const std::string &path) {
  std::string pcm;
  RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map '0:a:0?' -ac 2 -ar 48000 -f s16le -", &pcm);
  return pcm;
}

// What became of the lost frames: their time left out with them (a frame cut out of a raw stream leaves no
// trace), or kept, shown by the picture before them.
enum class Loss { kTimeGone, kTimeKept };

struct Row {
  const char *name;
  const char *muxer;
  const char *extension;
  Bytes (*damage)(const Dv &, const Bytes &, Ranges *silenced);
  Loss loss;
  size_t lost;            // frames lost from kLostFrame on
  bool fromCamera = false;  // made as a raw DV stream first (as a camera's, each frame with its time code), then
                            // copied into the container as capture programs do
  const Dv *dv = &kPal;
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

Bytes ChunkGone(const Dv &, const Bytes &in, Ranges *silenced) {
  return WithoutChunks(in, kLostFrame, 1, false, true, silenced);
}

Bytes ChunkEmptied(const Dv &, const Bytes &in, Ranges *silenced) {
  return WithoutChunks(in, kLostFrame, 1, false, true, silenced, true);
}

const Row kRows[] = {
    {"RawDvFrameCutOut", "-f dv", "dv", CutFrame, Loss::kTimeGone, 1},
    {"RawDvFrameEmptied", "-f dv", "dv", EmptyFrame, Loss::kTimeKept, 1},
    {"DvAviVideoChunkGone", "-f avi", "avi", ChunkGone, Loss::kTimeKept, 1},
    // A capture that never wrote its index and lost a stretch of pictures and sound together: the frames' time
    // codes place the pictures, and the sound lost lies with them.
    {"DvAviStretchGoneWithoutIndex", "-f avi", "avi",
     [](const Dv &, const Bytes &in, Ranges *silenced) { return WithoutChunks(in, kLostFrame, 2, true, false, silenced); },
     Loss::kTimeKept, 2, true},
    // DVCPRO HD 720p: raw streams (pictures only), AVI and QuickTime with sound.
    {"RawDvcproHd50Whole", "-an -f dv", "dv", Whole, Loss::kTimeKept, 0, false, &kHd50},
    {"RawDvcproHd50FrameCutOut", "-an -f dv", "dv", CutFrame, Loss::kTimeGone, 1, false, &kHd50},
    {"RawDvcproHd50FrameEmptied", "-an -f dv", "dv", EmptyFrame, Loss::kTimeKept, 1, false, &kHd50},
    {"RawDvcproHd5994Whole", "-an -f dv", "dv", Whole, Loss::kTimeKept, 0, false, &kHd5994},
    {"RawDvcproHd5994FrameEmptied", "-an -f dv", "dv", EmptyFrame, Loss::kTimeKept, 1, false, &kHd5994},
    {"MovDvcproHd50Whole", "-f mov", "mov", Whole, Loss::kTimeKept, 0, false, &kHd50},
    {"MovDvcproHd5994Whole", "-f mov", "mov", Whole, Loss::kTimeKept, 0, false, &kHd5994},
    {"AviDvcproHd50Whole", "-f avi", "avi", Whole, Loss::kTimeKept, 0, false, &kHd50},
    {"AviDvcproHd50VideoChunkGone", "-f avi", "avi", ChunkGone, Loss::kTimeKept, 1, false, &kHd50},
    {"AviDvcproHd50FrameEmptied", "-f avi", "avi", ChunkEmptied, Loss::kTimeKept, 1, false, &kHd50},
    {"RawDv50FrameOfAnotherKind", "-f dv", "dv", ForeignKindFrame, Loss::kTimeKept, 1, false, &kPalDv50},
};

class DvLostFrames : public ::testing::TestWithParam<Row> {};

TEST_P(DvLostFrames, EveryPictureIsFfmpegsAndTheSoundStaysInStep) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("dvvideo")) GTEST_SKIP() << "ffmpeg has no DV encoder";
  const Row &row = GetParam();
  const Dv &dv = *row.dv;
  TempDir dir;
  const std::string name = std::string("damaged.") + row.extension, whole = dir.File(std::string("whole.") + row.extension),
                    damaged = dir.File(name);
  if (row.fromCamera) {
    ASSERT_TRUE(MakeWithFfmpeg(std::string(dv.recording) + "-f dv", dir.File("camera.dv")));
    ASSERT_TRUE(MakeWithFfmpeg("-i " + ShellQuote(dir.File("camera.dv")) + " -c copy " + row.muxer, whole));
  } else {
    ASSERT_TRUE(MakeWithFfmpeg(std::string(dv.recording) + row.muxer, whole));
  }
  Ranges silenced;
  const Bytes bytes = row.damage(dv, ReadWholeFile(whole), &silenced);
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  const std::vector<std::string> all = PicturesEachFrameTime(dv, whole);
  ASSERT_EQ(kFrames, all.size());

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
  const std::vector<std::string> result = PicturesEachFrameTime(dv, out);
  ASSERT_EQ(expected.size(), result.size()) << "frame times in the result";
  for (size_t k = 0; k < result.size(); ++k) {
    if (result[k] == expected[k]) continue;
    const auto at = std::find(all.begin(), all.end(), result[k]);
    ADD_FAILURE() << "frame time " << k << " shows "
                  << (at == all.end() ? std::string("no picture of the file") : "picture " + std::to_string(at - all.begin()));
  }
  // Pictures in the result's own table: a lost frame's time is the picture before it, not a copy of it.
  EXPECT_EQ((kFrames - row.lost) * size_t(dv.width) * size_t(dv.height), DecodeLumaWithFfmpeg(out).size());
  const double videoEnd = Number(out, "v:0", "start_time") + Number(out, "v:0", "duration");
  EXPECT_NEAR(double(expected.size()) * dv.frame, videoEnd, 1e-3) << "the result's pictures end elsewhere";

  // The sound is the undamaged file's, sample for sample, in step with the pictures; silent where it was lost.
  std::string sound = Sound(whole);
  const bool soundless = std::strstr(row.muxer, "-an") != nullptr;
  ASSERT_EQ(soundless, sound.empty());
  if (dv.soundBytesPerFrame > 0 && !soundless) {
    ASSERT_EQ(kFrames * dv.soundBytesPerFrame, sound.size());
  }
  if (row.loss == Loss::kTimeGone && !soundless) sound.erase(kLostFrame * dv.soundBytesPerFrame, row.lost * dv.soundBytesPerFrame);
  for (const auto &[at, size] : silenced)
    if (!soundless) sound.replace(at, size, size, '\0');
  const std::string got = Sound(out);
  EXPECT_EQ(sound.size(), got.size()) << "sound samples in the result";
  const auto differ = std::mismatch(got.begin(), got.end(), sound.begin(), sound.end());
  EXPECT_TRUE(got == sound) << "the result's sound is not the file's in step from sample "
                            << (differ.first - got.begin()) / 4;

  const std::string told = row.lost == 1 ? "lost a picture" : "lost " + std::to_string(row.lost) + " pictures";
  const bool counted = std::any_of(r.logLines.begin(), r.logLines.end(), [&told](const std::string &line) {
    return line.find(told) != std::string::npos;
  });
  EXPECT_EQ(row.loss != Loss::kTimeGone && row.lost > 0, counted) << "the log's count of pictures lost";
  // And the silence put in the lost sound's place, summed over the log's lines, as long as the sound lost (a
  // dropout's as the sound lost with a stretch of the file).
  double silentSeconds = 0, loggedSeconds = 0;
  for (const auto &range : silenced) silentSeconds += double(range.second) / (48000 * 4);
  std::string said;
  for (const std::string &line : r.logLines) {
    said += "\n" + line;
    const size_t at = line.find(" seconds of sound");
    if (at == std::string::npos) continue;
    const size_t number = line.rfind(' ', at - 1);
    loggedSeconds += std::atof(line.c_str() + number + 1);
  }
  if (!soundless) {
    EXPECT_NEAR(silentSeconds, loggedSeconds, 1e-3) << "the log's seconds of silence:" << said;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DvLostFrames, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
