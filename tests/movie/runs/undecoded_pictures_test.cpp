// Runs over MOV and MP4 sources (H.264 with B-frames, AAC) holding a sample the decoder gives no picture for:
// emptied in the middle, near the start, the last one shown, the first (and its group with it). The run goes
// on without the picture: every picture of the result is ffmpeg's decode (one thread) of the picture the source
// shows at the same time, none repeated, none missing beyond those ffmpeg loses; the picture before a lost one
// is shown longer in its place, so the result ends where the source does and the sound stays beside its
// pictures; the log counts the pictures left out. Fixtures are made by ffmpeg at test time with one thread.
#include "platform/movie/movie_toolbox.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace bz_test;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 192, kHeight = 144;
constexpr double kFrame = 1.0 / 25;
constexpr int kPictures = 25;

// A short group (twelve pictures), so that losing the first group leaves the second.
const char *const kRecording =
    "-f lavfi -i testsrc2=s=192x144:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 "
    "-c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=12:min-keyint=12:scenecut=0 "
    "-pix_fmt yuv420p -c:a aac -ac 2 ";

// A timed picture: its luma, and the time it is shown at.
struct Timed {
  double time = 0;
  std::string luma;
};

// ffmpeg's decode of a file's pictures, each with the time of the sample it came from (ffprobe, with the same
// decoder on one thread, tells those times in the same order), in the order of those times.
std::vector<Timed> TimedPictures(const std::string &path) {
  std::vector<Timed> pictures;
  const std::string luma = DecodeLumaWithFfmpeg(path);
  std::string out;
  if (RunCommand("ffprobe -v error -threads 1 -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                     ShellQuote(path),
                 &out) != 0)
    return {};
  const size_t size = size_t(kWidth) * kHeight;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const size_t k = pictures.size();
    if ((k + 1) * size > luma.size()) return {};
    pictures.push_back(Timed{std::atof(line.c_str()), luma.substr(k * size, size)});
  }
  if (pictures.size() * size != luma.size()) return {};
  std::stable_sort(pictures.begin(), pictures.end(), [](const Timed &a, const Timed &b) { return a.time < b.time; });
  return pictures;
}

double Number(const std::string &path, const std::string &stream, const char *key) {
  return std::atof(ProbeStream(path, stream)[key].c_str());
}

// Which sample (in decode order) is emptied, told the packets.
using Choose = size_t (*)(const std::vector<ProbedPacket> &);

struct Row {
  const char *name;
  const char *muxer;  // ffmpeg's output options
  const char *extension;
  Choose sample;
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

// Decode order I P B B P B B ...: sample 1 is the first P picture (shown fourth), 2 and 3 the B pictures shown
// before it, 0 the group's key picture that every picture up to the next group leans on.
const Row kRows[] = {
    {"Mp4BPictureInTheMiddle", "-f mp4", "mp4", [](const std::vector<ProbedPacket> &) -> size_t { return 14; }},
    {"MovBPictureInTheMiddle", "-f mov", "mov", [](const std::vector<ProbedPacket> &) -> size_t { return 14; }},
    {"MovPPictureInTheMiddle", "-f mov", "mov", [](const std::vector<ProbedPacket> &) -> size_t { return 16; }},
    {"Mp4BPictureNearTheStart", "-f mp4", "mp4", [](const std::vector<ProbedPacket> &) -> size_t { return 2; }},
    {"MovFirstGroup", "-f mov", "mov", [](const std::vector<ProbedPacket> &) -> size_t { return 0; }},
    {"Mp4FirstGroup", "-f mp4", "mp4", [](const std::vector<ProbedPacket> &) -> size_t { return 0; }},
    {"MovLastShownPicture", "-f mov", "mov", LastShownPacket},
    {"Mp4LastShownPicture", "-f mp4", "mp4", LastShownPacket},
};

class DamagedSampleRuns : public ::testing::TestWithParam<Row> {};

TEST_P(DamagedSampleRuns, LeaveOutThePictureTheDecoderDoesNotGiveAndKeepEveryOtherAtItsTime) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  const Row &row = GetParam();
  TempDir dir;
  const std::string name = std::string("damaged.") + row.extension, whole = dir.File(std::string("whole.") + row.extension),
                    damaged = dir.File(name);
  ASSERT_TRUE(MakeWithFfmpeg(std::string(kRecording) + row.muxer, whole));
  const std::vector<ProbedPacket> packets = ProbeVideoPackets(whole);
  ASSERT_EQ(size_t(kPictures), packets.size());
  const ProbedPacket emptied = packets[row.sample(packets)];
  Bytes bytes = ReadWholeFile(whole);
  ASSERT_LE(emptied.pos + emptied.size, bytes.size());
  std::fill_n(bytes.begin() + ptrdiff_t(emptied.pos), emptied.size, uint8_t(0));
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));

  const std::vector<Timed> decoded = TimedPictures(damaged);
  ASSERT_FALSE(decoded.empty());
  ASSERT_LT(decoded.size(), size_t(kPictures)) << "the damage cost ffmpeg no picture: the row shows nothing";

  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);

  const std::string out = dir.File("out.mov");
  const std::vector<Timed> result = TimedPictures(out);
  ASSERT_EQ(decoded.size(), result.size()) << "pictures in the result, of " << kPictures;
  // The result's first picture comes at its start; the source shows it at `shift`.
  const double shift = decoded.front().time - result.front().time;
  for (size_t k = 0; k < result.size(); ++k) {
    const auto same = std::find_if(decoded.begin(), decoded.end(), [&](const Timed &d) { return d.luma == result[k].luma; });
    EXPECT_TRUE(result[k].luma == decoded[k].luma)
        << "picture " << k << " is not ffmpeg's picture " << k << " but "
        << (same == decoded.end() ? std::string("none of them") : std::to_string(same - decoded.begin()));
    EXPECT_NEAR(decoded[k].time, result[k].time + shift, 1e-3) << "picture " << k << " moved";
  }
  // The picture before a lost one covers its time: the result's pictures end where the source's do.
  const double sourceEnd = Number(whole, "v:0", "start_time") + Number(whole, "v:0", "duration");
  const double resultEnd = Number(out, "v:0", "start_time") + Number(out, "v:0", "duration");
  EXPECT_NEAR(sourceEnd, resultEnd + shift, 1e-3) << "the result's pictures end elsewhere";
  // The sound stays beside the pictures kept: it ends where it did after the first of them, within a frame
  // (and an AAC frame of the encoder's priming), and where none was lost before it, starts where it did too.
  auto end = [](const std::string &path) { return Number(path, "a:0", "start_time") + Number(path, "a:0", "duration"); };
  const double endBefore = end(whole) - decoded.front().time, endAfter = end(out) - result.front().time;
  EXPECT_LE(std::fabs(endAfter - endBefore), kFrame + 0.022) << "the sound's end moved by " << (endAfter - endBefore) << " s";
  if (std::fabs(shift) < 1e-3) {
    const double before = Number(whole, "a:0", "start_time") - decoded.front().time;
    const double after = Number(out, "a:0", "start_time") - result.front().time;
    EXPECT_LE(std::fabs(after - before), kFrame + 1e-3) << "the sound's start moved by " << (after - before) << " s";
  }

  // The log counts the pictures left out, in words that fit where they were: before the first picture kept
  // nothing stands in for them, the result starts later.
  const size_t lost = size_t(kPictures) - result.size();
  const bool atStart = shift > 1e-3;
  const std::string counted = (lost == 1 ? "lost a picture" : "lost " + std::to_string(lost) + " pictures") +
                              (atStart ? " at its start" : "");
  const std::string fits = atStart ? "the result starts with the first picture given" : "place, so the sound stays in step";
  EXPECT_TRUE(std::any_of(r.logLines.begin(), r.logLines.end(), [&](const std::string &line) {
    return line.find(counted) != std::string::npos && line.find("left out") != std::string::npos &&
           line.find(fits) != std::string::npos;
  })) << "the log does not say \"" << counted << "\" with \"" << fits << "\": " << ::testing::PrintToString(r.logLines);
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedSampleRuns, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
