// Files whose end is missing or damaged, as an interrupted capture or copy leaves them, through whole runs: a
// picture that the end cuts short is left out and the log says so, the whole pictures before it are kept (as
// many as ffmpeg keeps, or one fewer where ffmpeg keeps the cut one), the run finishes, and the source is never
// written.
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/movie_types.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace bz_test;

int FramesFfmpegKeeps(const std::string &path) { return std::atoi(ProbeStream(path, "v:0")["nb_read_frames"].c_str()); }

bool LogSaysPicturesLeftOut(const MethodRunResult &r) {
  return std::any_of(r.logLines.begin(), r.logLines.end(),
                     [](const std::string &line) { return line.find("cut short") != std::string::npos; });
}

// A run of dir/name; its frames as ffprobe counts them in the result (-1 when the run did not finish).
int RunFrames(const TempDir &dir, const std::string &name, MethodRunResult *result) {
  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  *result = RunMethodProject(dir, run);
  EXPECT_EQ(result->sourceHashBefore, result->sourceHashAfter) << "the source was written";
  if (result->exec != kBZ_ProjStateFinished || result->error != noErr || result->save != noErr) return -1;
  return std::atoi(ProbeStream(dir.File("out.mov"), "v:0")["nb_frames"].c_str());
}

// Checks one damaged file's run against what ffmpeg keeps of it. A file without a whole picture is refused as
// damaged (ffmpeg may still decode what there is of its one picture).
void ExpectKeepsWhatFfmpegKeeps(const TempDir &dir, const std::string &name) {
  const int ffmpegKeeps = FramesFfmpegKeeps(dir.File(name));
  Movie movie = nullptr;
  const OSStatus opened = OpenMovieAtPath(dir.File(name), &movie);
  if (movie != nullptr) DisposeMovie(movie);
  if (opened != noErr) {
    EXPECT_EQ(kPL_MovieMdatHeaderErr, opened);
    EXPECT_LE(ffmpegKeeps, 1);
    return;
  }
  MethodRunResult r;
  const int kept = RunFrames(dir, name, &r);
  EXPECT_NE(-1, kept) << "the run did not finish: state " << r.exec << ", error " << r.error << ", save " << r.save;
  if (kept == -1) return;
  EXPECT_TRUE(kept == ffmpegKeeps || kept == ffmpegKeeps - 1) << "kept " << kept << ", ffmpeg " << ffmpegKeeps;
  // A picture that ffmpeg has and the result has not was left out: the log says so.
  if (kept < ffmpegKeeps) {
    EXPECT_TRUE(LogSaysPicturesLeftOut(r));
  }
}

// A 4 s PAL Motion-JPEG capture (small pictures: the chunks are what matters) cut at whole percents, where a
// run used to fail (every percent is imported and drawn in tests/platform/movie/av_import_test.cpp).
TEST(DamagedEndings, AviCaptureCutShort) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  const std::string whole = dir.File("whole.avi");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=192x144:r=25:d=4 -c:v mjpeg -q:v 3 -f avi -threads 1 " +
                          ShellQuote(whole)));
  const std::vector<uint8_t> bytes = ReadWholeFile(whole);
  for (int percent : {1, 2, 10, 11, 50, 63, 75, 76, 95, 99}) {
    SCOPED_TRACE("cut at " + std::to_string(percent) + " %");
    const std::string name = "cut.avi";
    ASSERT_TRUE(WriteWholeFile(dir.File(name), std::vector<uint8_t>(bytes.begin(), bytes.begin() +
                                                                                    ptrdiff_t(bytes.size() * size_t(percent) / 100))));
    ExpectKeepsWhatFfmpegKeeps(dir, name);
  }
}

// An index whose size field says half of what it holds: the bytes behind it are no chunks of the data.
TEST(DamagedEndings, AviWithHalfItsIndexSizeKeepsEveryFrame) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  const std::string path = dir.File("halved.avi");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=192x144:r=25:d=0.4 -c:v mjpeg -q:v 3 -f avi -threads 1 " +
                          ShellQuote(path)));
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const std::string tag = "idx1";
  const auto at = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end()) - bytes.begin();
  ASSERT_LT(size_t(at) + 8, bytes.size());
  uint32_t size = uint32_t(bytes[at + 4]) | uint32_t(bytes[at + 5]) << 8 | uint32_t(bytes[at + 6]) << 16 |
                  uint32_t(bytes[at + 7]) << 24;
  size /= 2;
  for (int k = 0; k < 4; ++k) bytes[size_t(at) + 4 + size_t(k)] = uint8_t(size >> (8 * k));
  ASSERT_TRUE(WriteWholeFile(path, bytes));
  ASSERT_EQ(10, FramesFfmpegKeeps(path));
  MethodRunResult r;
  EXPECT_EQ(10, RunFrames(dir, "halved.avi", &r));
  EXPECT_FALSE(LogSaysPicturesLeftOut(r));
}

// An MPEG-2 program stream with sound cut at 99 %, and one cut inside its pictures' packets.
TEST(DamagedEndings, ProgramStreamCutShort) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir dir;
  const std::string whole = dir.File("whole.mpg");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=352x288:r=25:d=1 -f lavfi -i sine=r=48000:d=1 "
                          "-c:v mpeg2video -bf 2 -g 12 -b:v 4M -c:a mp2 -ac 2 -f vob -threads 1 " + ShellQuote(whole)));
  const std::vector<uint8_t> bytes = ReadWholeFile(whole);
  for (int percent : {99, 97, 90, 60}) {
    SCOPED_TRACE("cut at " + std::to_string(percent) + " %");
    ASSERT_TRUE(WriteWholeFile(dir.File("cut.mpg"), std::vector<uint8_t>(bytes.begin(), bytes.begin() +
                                                                                        ptrdiff_t(bytes.size() * size_t(percent) / 100))));
    ExpectKeepsWhatFfmpegKeeps(dir, "cut.mpg");
  }
}

// An MP4 or QuickTime movie as an interrupted download or copy leaves it: the movie atom at the front (as files
// made for streaming keep it), H.264 with B-frames and AAC sound interleaved, the media data cut at every 5 %.
// The run keeps the whole pictures before the cut (as many as ffmpeg decodes of the cut file, or one fewer),
// each of them the picture ffmpeg decodes of the whole file, in order, and the log names what was left out.
class CutQuickTimeMovie : public ::testing::TestWithParam<std::tuple<const char *, int>> {};

TEST_P(CutQuickTimeMovie, KeepsTheWholePicturesBeforeTheCut) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const auto [kind, percent] = GetParam();
  TempDir dir;
  const std::string whole = dir.File(std::string("whole.") + kind), name = std::string("cut.") + kind;
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=192x144:r=25:d=1 "
                          "-f lavfi -i sine=r=48000:d=1 -threads 1 -c:v libx264 -preset veryfast "
                          "-x264-params log-level=none:bframes=2:b-adapt=0 -c:a aac -movflags +faststart " +
                          ShellQuote(whole)));
  const std::vector<uint8_t> bytes = ReadWholeFile(whole);
  ASSERT_TRUE(WriteWholeFile(dir.File(name), std::vector<uint8_t>(bytes.begin(), bytes.begin() +
                                                                                  ptrdiff_t(bytes.size() * size_t(percent) / 100))));
  const int wholeFrames = FramesFfmpegKeeps(whole), ffmpegKeeps = FramesFfmpegKeeps(dir.File(name));
  Movie movie = nullptr;
  const OSStatus opened = OpenMovieAtPath(dir.File(name), &movie);
  if (movie != nullptr) DisposeMovie(movie);
  if (opened != noErr) {
    // A cut inside the movie atom leaves no movie; one before the first whole picture, a damaged one.
    EXPECT_TRUE(opened == kPL_MovieAtomErr || opened == kPL_MovieMdatHeaderErr) << opened;
    EXPECT_LE(ffmpegKeeps, 1);
    return;
  }
  MethodRunResult r;
  const int kept = RunFrames(dir, name, &r);
  ASSERT_NE(-1, kept) << "the run did not finish: state " << r.exec << ", error " << r.error << ", save " << r.save;
  EXPECT_TRUE(kept == ffmpegKeeps || kept == ffmpegKeeps - 1) << "kept " << kept << ", ffmpeg " << ffmpegKeeps;
  EXPECT_EQ(kept < wholeFrames, LogSaysPicturesLeftOut(r)) << "kept " << kept << " of " << wholeFrames;
  const std::string reference = DecodeLumaWithFfmpeg(whole), result = DecodeLumaWithFfmpeg(dir.File("out.mov"));
  const size_t frameBytes = 192 * 144;
  size_t next = 0;  // the first picture of ffmpeg's the next kept one may be
  for (size_t k = 0; k * frameBytes < result.size(); ++k) {
    while (next * frameBytes < reference.size() &&
           reference.compare(next * frameBytes, frameBytes, result, k * frameBytes, frameBytes) != 0)
      ++next;
    if (next * frameBytes >= reference.size()) {
      ADD_FAILURE() << "kept frame " << k << " is no picture of the whole file's, or out of order";
      break;
    }
    ++next;
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutQuickTimeMovie,
                         ::testing::Combine(::testing::Values("mp4", "mov"), ::testing::Range(5, 100, 5)),
                         [](const testing::TestParamInfo<std::tuple<const char *, int>> &info) {
                           return std::string(std::get<0>(info.param)) + "At" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
