// Files that are not QuickTime movies (MPEG program and elementary streams, Matroska, MPEG transport streams,
// AVI), as recorders, capture programs and encoders write them, through a whole run into '2vuy' with no method:
// every output frame's luma is that of ffmpeg's decode of the same index (-fps_mode passthrough), the frame
// count and duration are what ffprobe says of the source, and the source is never written.
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

struct ImportedSource {
  const char *name;
  const char *file;
  const char *encoder;  // ffmpeg's encoder the row needs
  const char *input;    // the test card's size, rate and length
  const char *make;     // ffmpeg's arguments after the inputs
};

std::ostream &operator<<(std::ostream &os, const ImportedSource &c) { return os << c.name; }

const ImportedSource kSources[] = {
    // Film rate and double NTSC rate without B-frames: each picture lasts 3753.75 or 1501.5 ticks of 90 kHz.
    {"Mpeg2At23976WithoutBFrames", "film.mpg", "mpeg2video", "s=352x288:r=24000/1001:d=2",
     "-c:v mpeg2video -bf 0 -q:v 3 -f vob"},
    {"Mpeg2At5994WithoutBFrames", "fast.mpg", "mpeg2video", "s=352x288:r=60000/1001:d=1.001",
     "-c:v mpeg2video -bf 0 -q:v 3 -f vob"},
    {"Mpeg2At23976WithBFrames", "filmb.mpg", "mpeg2video", "s=352x288:r=24000/1001:d=2",
     "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -f vob"},
    {"Mpeg2At2997WithBFrames", "ntsc.mpg", "mpeg2video", "s=352x240:r=30000/1001:d=1.5",
     "-c:v mpeg2video -bf 2 -g 15 -q:v 3 -f vob"},
    {"Mpeg1At25", "mpeg1.mpg", "mpeg1video", "s=352x288:r=25:d=1.2", "-c:v mpeg1video -bf 2 -q:v 3 -f mpeg"},
    // The last picture, which the decoder holds until it is drained, and a file of one picture.
    {"Mpeg2At25WithSound", "sound.mpg", "mpeg2video", "s=352x288:r=25:d=2",
     "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -c:a mp2 -ac 2 -f vob"},
    {"Mpeg2OnePicture", "one.mpg", "mpeg2video", "s=352x288:r=25:d=0.04", "-c:v mpeg2video -q:v 3 -f vob"},
    // An elementary stream as authoring tools keep it, its first picture larger than the start of a file that
    // tells most kinds apart.
    {"Mpeg2ElementaryStream", "video.m2v", "mpeg2video", "s=1280x720:r=25:d=0.6",
     "-c:v mpeg2video -bf 2 -g 12 -q:v 1 -f mpeg2video"},
    // Matroska, as capture programs record it, with the codecs they record and the sound they keep.
    {"MatroskaH264BFrames", "capture.mkv", "libx264", "s=320x240:r=30000/1001:d=1.5",
     "-c:v libx264 -preset veryfast -bf 2 -g 30 -c:a aac -ac 2 -f matroska"},
    {"MatroskaH264At23976", "film.mkv", "libx264", "s=320x240:r=24000/1001:d=1.5",
     "-c:v libx264 -preset veryfast -bf 3 -b_strategy 2 -g 24 -c:a libopus -ac 2 -f matroska"},
    {"MatroskaHevc", "hevc.mkv", "libx265", "s=320x240:r=25:d=1",
     "-c:v libx265 -preset ultrafast -x265-params log-level=none -c:a flac -f matroska"},
    {"MatroskaMpeg2Interlaced", "mpeg2.mkv", "mpeg2video", "s=720x576:r=25:d=0.6",
     "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -flags +ildct+ilme -top 1 -c:a ac3 -f matroska"},
    {"MatroskaMpeg4", "mpeg4.mkv", "mpeg4", "s=320x240:r=25:d=1", "-c:v mpeg4 -bf 2 -q:v 3 -c:a libvorbis -f matroska"},
    // Video range, as a capture card's Motion-JPEG keeps it (full-range JPEG is scaled into video range).
    // Matroska's times in milliseconds at 23.976 frames a second: its default frame duration of 41.708 ms is
    // stored cut to 41.
    {"MatroskaMotionJpegWidePixels", "mjpeg.mkv", "mjpeg", "s=320x240:r=24000/1001:d=0.5",
     "-vf setsar=64/45 -pix_fmt yuv422p -strict -1 -c:v mjpeg -q:v 3 -f matroska"},
    // Transport streams, as broadcast recorders and camcorders write them.
    {"TransportStreamH264", "broadcast.ts", "libx264", "s=320x240:r=25:d=1.5",
     "-c:v libx264 -preset veryfast -bf 2 -g 25 -c:a mp2 -ac 2 -f mpegts"},
    {"TransportStreamMpeg2At2997", "dvb.ts", "mpeg2video", "s=352x240:r=30000/1001:d=1.5",
     "-c:v mpeg2video -bf 2 -g 15 -q:v 3 -c:a ac3 -f mpegts"},
    {"TransportStreamHevc", "uhd.ts", "libx265", "s=320x240:r=50:d=1",
     "-c:v libx265 -preset ultrafast -x265-params log-level=none -c:a aac -f mpegts"},
    {"CamcorderM2tsH264", "00001.m2ts", "libx264", "s=320x240:r=30000/1001:d=1",
     "-c:v libx264 -preset veryfast -bf 2 -g 15 -c:a ac3 -mpegts_m2ts_mode 1 -f mpegts"},
    // A variable rate (every fourth picture of 50 a second left out) with pyramid B-frames: the picture shown
    // last is not the one decoded last, and lasts 20 ms where its decode-order gap is 40.
    {"M2tsH264VariableRatePyramid", "vfr.m2ts", "libx264", "s=320x240:r=50:d=0.64",
     "-vf select='not(eq(mod(n\\,4)\\,2))' -fps_mode vfr -c:v libx264 -preset veryfast "
     "-x264-params log-level=none:bframes=3:b-adapt=0:b-pyramid=normal -mpegts_m2ts_mode 1 -f mpegts"},
};

// The picture stream's duration as ffprobe gives it: its own; in Matroska, which times no stream, the end the
// file's tags state less the stream's start; in an elementary stream, which has no times, its pictures at the
// stream's rate.
double DurationOf(std::map<std::string, std::string> &stream) {
  if (stream["duration"] != "N/A" && !stream["duration"].empty()) return std::atof(stream["duration"].c_str());
  int hours = 0, minutes = 0;
  double seconds = 0;
  if (std::sscanf(stream["TAG:DURATION"].c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) == 3)
    return hours * 3600.0 + minutes * 60.0 + seconds - std::atof(stream["start_time"].c_str());
  const std::string rate = stream["r_frame_rate"];
  const double perSecond = std::atof(rate.c_str()) / std::atof(rate.substr(rate.find('/') + 1).c_str());
  return std::atof(stream["nb_read_frames"].c_str()) / perSecond;
}

class ImportedStreams : public ::testing::TestWithParam<ImportedSource> {};

TEST_P(ImportedStreams, EveryPictureArrivesInItsPlace) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const ImportedSource &c = GetParam();
  if (!EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no " << c.encoder << " encoder";
  TempDir dir;
  const std::string src = dir.File(c.file), out = dir.File("out.mov");
  // A tone goes in where the row encodes sound.
  const std::string make = c.make;
  const std::string tone = make.find("-c:a") != std::string::npos ? " -f lavfi -i sine=f=440:r=48000:d=2 -shortest" : "";
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=" + std::string(c.input) + tone + " -threads 1 " +
                          make + " " + ShellQuote(src)));
  auto s = ProbeStream(src, "v:0");
  MethodRunOptions run;
  run.source = c.file;
  run.projectFieldDefaults = true;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.error);
  EXPECT_EQ(noErr, r.save);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  if (r.exec != kBZ_ProjStateFinished) return;

  auto v = ProbeStream(out, "v:0");
  EXPECT_EQ(s["nb_read_frames"], v["nb_frames"]);
  // The pixels' shape as ffprobe reads the source's stream, and where the result states its fields' order, the
  // source's (which field comes first: ffprobe reads QuickTime's field details as the order of coding too).
  if (s["sample_aspect_ratio"] != "N/A" && s["sample_aspect_ratio"] != "1:1") {
    EXPECT_EQ(s["sample_aspect_ratio"], v["sample_aspect_ratio"]);
  }
  auto fields = [](const std::string &order) {
    return order == "tt" || order == "tb" ? "top first" : order == "bb" || order == "bt" ? "bottom first" : order;
  };
  if (v["field_order"] != "unknown" && s["field_order"] != "unknown") {
    EXPECT_EQ(fields(s["field_order"]), fields(v["field_order"]));
  }
  EXPECT_NEAR(DurationOf(s), DurationOf(v), 0.0005);
  ExpectLumaOfEveryFrameIsFfmpegs(src, out, std::atoi(s["width"].c_str()), std::atoi(s["height"].c_str()),
                                  std::atoi(s["nb_read_frames"].c_str()));
}

INSTANTIATE_TEST_SUITE_P(Sources, ImportedStreams, ::testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<ImportedSource> &info) { return std::string(info.param.name); });

}  // namespace
