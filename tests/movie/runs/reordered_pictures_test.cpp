// Files whose codec reorders its pictures (B-frames), as encoders and cameras write them, through a whole run
// into '2vuy' with no method: every picture lands in its place. Each output frame's luma is that of ffmpeg's
// decode of the same index (-fps_mode passthrough: the n-th picture the decoder puts out), the frame count and
// duration are what ffprobe says of the source, and the source is never written. Where the container keeps the
// display order (composition offsets, MPEG temporal references) it comes from there; where it keeps only the
// decode order (AVI, and MP4/MOV written without composition offsets) the codec's output order is the truth.
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

struct ReorderedSource {
  const char *name;
  const char *file;
  const char *encoder;  // ffmpeg's encoder the row needs
  const char *make;     // ffmpeg's arguments after the test card
  bool stripCompositionOffsets;
};

std::ostream &operator<<(std::ostream &os, const ReorderedSource &c) { return os << c.name; }

// 2 s of a moving test card at 320x240, 25 frames a second, two B-frames between anchors.
const ReorderedSource kSources[] = {
    // DivX and Xvid write packed B-frames: a chunk holds a P- and a B-picture, a placeholder chunk follows.
    {"Mpeg4PackedBFramesInAvi", "xvid.avi", "libxvid", "-c:v libxvid -bf 2 -g 12 -f avi", false},
    // ffmpeg's own encoder writes each picture in its chunk, groups open (B-pictures lean on the group before).
    {"Mpeg4BFramesInAvi", "mpeg4.avi", "mpeg4", "-c:v mpeg4 -bf 2 -g 12 -f avi", false},
    {"H264BFramesInMp4", "h264.mp4", "libx264", "-c:v libx264 -preset veryfast -bf 2 -g 30 -f mp4", false},
    {"H264BFramesInMov", "h264.mov", "libx264", "-c:v libx264 -preset veryfast -bf 2 -g 30 -f mov", false},
    {"H264BFramesInMp4WithoutCompositionOffsets", "noctts.mp4", "libx264",
     "-c:v libx264 -preset veryfast -bf 2 -g 30 -use_editlist 0 -f mp4", true},
    {"H264BFramesInMovWithoutCompositionOffsets", "noctts.mov", "libx264",
     "-c:v libx264 -preset veryfast -bf 2 -g 30 -use_editlist 0 -f mov", true},
    // Open groups too: the pictures before an I-picture on screen follow it in the stream.
    {"H264OpenGroupsWithoutCompositionOffsets", "open.mp4", "libx264",
     "-c:v libx264 -preset veryfast -bf 2 -g 20 -x264opts open-gop=1 -use_editlist 0 -f mp4", true},
    {"Mpeg2BFramesInProgramStream", "mpeg2.mpg", "mpeg2video", "-c:v mpeg2video -bf 2 -g 12 -b:v 4M -f vob", false},
};

class ReorderedPictures : public ::testing::TestWithParam<ReorderedSource> {};

TEST_P(ReorderedPictures, EveryPictureLandsInItsPlace) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const ReorderedSource &c = GetParam();
  if (!EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
  TempDir dir;
  const std::string src = dir.File(c.file), out = dir.File("out.mov");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=2 " + std::string(c.make) + " -threads 1 " +
                          ShellQuote(src)));
  if (c.stripCompositionOffsets) {
    ASSERT_TRUE(StripCompositionOffsets(src));
  }
  auto s = ProbeStream(src, "v:0");
  ASSERT_NE("0", s["has_b_frames"]) << "the fixture's codec does not reorder";

  MethodRunOptions run;
  run.source = c.file;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.error);
  EXPECT_EQ(noErr, r.save);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";

  auto v = ProbeStream(out, "v:0");
  EXPECT_EQ(s["nb_read_frames"], v["nb_frames"]);
  EXPECT_NEAR(std::atof(s["duration"].c_str()), std::atof(v["duration"].c_str()), 0.0005);
  ExpectLumaOfEveryFrameIsFfmpegs(src, out, 320, 240, std::atoi(s["nb_read_frames"].c_str()));
}

INSTANTIATE_TEST_SUITE_P(Sources, ReorderedPictures, ::testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<ReorderedSource> &info) { return std::string(info.param.name); });

}  // namespace
