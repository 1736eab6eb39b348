// Sound in step through whole runs: each container that carries sound beside its pictures (QuickTime, MP4, AVI,
// Matroska, transport and program streams), its pictures starting before, with and after its sound (an empty
// edit before the video, an offset on either stream, composition offsets without an edit list). One picture is
// flashed white and the sound clicks at the same moment. After a run into '2vuy' with no method the cleaned
// movie's click comes with its flashed picture as the source's does, within one sound frame, and ffprobe's start
// times show the source's offset kept (sound that starts before the first picture is cut to it, as for every
// imported file). Sound that ends before or after the pictures keeps its end too: the cleaned movie has the
// source's pictures, each once and for its own time, and longer sound plays on past the last one as in the
// source.
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

struct SyncRow {
  const char *name;
  const char *file;
  const char *video;  // ffmpeg's video encoding
  const char *sound;  // ffmpeg's sound encoding
  const char *muxer;
  double videoDelay;  // seconds the pictures start after the file's zero
  double soundDelay;  // seconds the sound starts after the file's zero
  int soundFrame;     // samples in one of the sound codec's frames: the tolerance
  bool offsetsOnly = false;  // composition offsets without an edit list
  double pictureSeconds = 2;
  double soundSeconds = 2;
};

std::ostream &operator<<(std::ostream &os, const SyncRow &row) { return os << row.name; }

constexpr const char *kMjpeg = "-c:v mjpeg -q:v 3";
constexpr const char *kMpeg2 = "-c:v mpeg2video -q:v 3 -bf 2 -g 12";
constexpr const char *kH264 = "-c:v libx264 -preset veryfast -bf 2 -g 12 -x264-params log-level=none";
constexpr const char *kPcm = "-c:a pcm_s16le";
constexpr const char *kAac = "-c:a aac";
constexpr const char *kMp2 = "-c:a mp2";

const SyncRow kRows[] = {
    {"MovPicturesFirst", "src.mov", kMjpeg, kPcm, "mov", 0, 0.5, 1024},
    {"MovTogether", "src.mov", kMjpeg, kPcm, "mov", 0, 0, 1024},
    {"MovSoundFirst", "src.mov", kMjpeg, kPcm, "mov", 0.5, 0, 1024},
    {"MovSoundFirstBy40ms", "src.mov", kMjpeg, kPcm, "mov", 0.04, 0, 1024},
    {"Mp4PicturesFirst", "src.mp4", kH264, kAac, "mp4", 0, 0.5, 1024},
    {"Mp4Together", "src.mp4", kH264, kAac, "mp4", 0, 0, 1024},
    {"Mp4SoundFirst", "src.mp4", kH264, kAac, "mp4", 0.5, 0, 1024},
    {"Mp4SoundFirstBy40ms", "src.mp4", kH264, kAac, "mp4", 0.04, 0, 1024},
    // The first picture shown two frames after the first decoded one, with no edit list to say so.
    {"Mp4OffsetsOnly", "src.mp4", kH264, kAac, "mp4", 0, 0, 1024, true},
    {"AviPicturesFirst", "src.avi", kMjpeg, kPcm, "avi", 0, 0.5, 1024},
    {"AviTogether", "src.avi", kMjpeg, kPcm, "avi", 0, 0, 1024},
    {"AviSoundFirst", "src.avi", kMjpeg, kPcm, "avi", 0.5, 0, 1024},
    {"MkvPicturesFirst", "src.mkv", kMjpeg, kPcm, "matroska", 0, 0.5, 1024},
    {"MkvTogether", "src.mkv", kMjpeg, kPcm, "matroska", 0, 0, 1024},
    {"MkvSoundFirst", "src.mkv", kMjpeg, kPcm, "matroska", 0.5, 0, 1024},
    {"TsPicturesFirst", "src.ts", kMpeg2, kMp2, "mpegts", 0, 0.5, 1152},
    {"TsTogether", "src.ts", kMpeg2, kMp2, "mpegts", 0, 0, 1152},
    {"TsSoundFirst", "src.ts", kMpeg2, kMp2, "mpegts", 0.5, 0, 1152},
    {"PsPicturesFirst", "src.mpg", kMpeg2, kMp2, "vob", 0, 0.5, 1152},
    {"PsTogether", "src.mpg", kMpeg2, kMp2, "vob", 0, 0, 1152},
    {"PsSoundFirst", "src.mpg", kMpeg2, kMp2, "vob", 0.5, 0, 1152},
    // A second of pictures with half a second more sound, or a tenth less.
    {"MovSoundLonger", "src.mov", kMjpeg, kPcm, "mov", 0, 0, 1024, false, 1, 1.5},
    {"MovSoundShorter", "src.mov", kMjpeg, kPcm, "mov", 0, 0, 1024, false, 1, 0.9},
    {"Mp4SoundLonger", "src.mp4", kH264, kAac, "mp4", 0, 0, 1024, false, 1, 1.5},
    {"Mp4SoundShorter", "src.mp4", kH264, kAac, "mp4", 0, 0, 1024, false, 1, 0.9},
    {"AviSoundLonger", "src.avi", kMjpeg, kPcm, "avi", 0, 0, 1024, false, 1, 1.5},
    {"AviSoundShorter", "src.avi", kMjpeg, kPcm, "avi", 0, 0, 1024, false, 1, 0.9},
    {"MkvSoundLonger", "src.mkv", kMjpeg, kPcm, "matroska", 0, 0, 1024, false, 1, 1.5},
    {"MkvSoundShorter", "src.mkv", kMjpeg, kPcm, "matroska", 0, 0, 1024, false, 1, 0.9},
    {"TsSoundLonger", "src.ts", kMpeg2, kMp2, "mpegts", 0, 0, 1152, false, 1, 1.5},
    {"TsSoundShorter", "src.ts", kMpeg2, kMp2, "mpegts", 0, 0, 1152, false, 1, 0.9},
};

constexpr int kRate = 48000;
constexpr int kFlashedPicture = 20;  // of 25 a second: after the latest start

// The ffmpeg commands of the row's fixture: two seconds of black pictures, one of them white, encoded first on
// their own; then muxed with silence that clicks for 2 ms where that picture is shown, the pictures copied (an
// offset given to pictures being encoded would be lost to the encoder's time stamps).
std::vector<std::string> FixtureCommands(const SyncRow &row, const std::string &pictures, const std::string &path) {
  const double flash = row.videoDelay + kFlashedPicture / 25.0;
  const double click = flash - row.soundDelay;  // in the sound's own time
  std::ostringstream encode;
  encode << "ffmpeg -v error -y -threads 1 -f lavfi -i "
         << ShellQuote("color=c=black:s=320x240:r=25:d=" + std::to_string(row.pictureSeconds) + ",drawbox=c=white:t=fill:enable='eq(n\\," +
                       std::to_string(kFlashedPicture) + ")'")
         << " " << row.video << " -pix_fmt yuv420p -threads 1 -f matroska " << ShellQuote(pictures);
  std::ostringstream mux;
  mux << "ffmpeg -v error -y -threads 1";
  if (row.videoDelay > 0) mux << " -itsoffset " << row.videoDelay;
  mux << " -i " << ShellQuote(pictures);
  if (row.soundDelay > 0) mux << " -itsoffset " << row.soundDelay;
  mux << " -f lavfi -i " << ShellQuote("aevalsrc='if(between(t\\," + std::to_string(click) + "\\," +
                                       std::to_string(click + 0.002) + ")\\,0.9\\,0)':s=" + std::to_string(kRate) +
                                       ":d=" + std::to_string(row.soundSeconds));
  mux << " -map 0:v -map 1:a -c:v copy " << row.sound << " -ac 1 -threads 1";
  if (row.offsetsOnly) mux << " -use_editlist 0";
  mux << " -f " << row.muxer << " " << ShellQuote(path);
  return {encode.str(), mux.str()};
}

double StartTime(const std::string &path, const char *stream) {
  const std::string start = ProbeStream(path, stream)["start_time"];
  return start.empty() || start == "N/A" ? 0.0 : std::atof(start.c_str());
}

// When the flashed picture is shown: the time stamp of the brightest picture ffmpeg decodes. -1 without one.
double FlashTime(const std::string &path) {
  std::string out;
  RunCommand("ffprobe -v error -f lavfi " + ShellQuote("movie=" + path + ",signalstats") +
                 " -show_entries frame=pts_time:frame_tags=lavfi.signalstats.YAVG -of csv=p=0",
             &out);
  std::istringstream lines(out);
  std::string line;
  double best = -1, when = -1;
  while (std::getline(lines, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const double luma = std::atof(line.c_str() + comma + 1);
    if (luma > best + 1) {
      best = luma;
      when = std::atof(line.c_str());
    }
  }
  return best > 100 ? when : -1;
}

// From the first picture ffmpeg decodes being shown to the last one, in seconds (-1 without pictures).
double PicturesSpan(const std::string &path) {
  std::string out;
  RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " + ShellQuote(path), &out);
  std::istringstream lines(out);
  double first = 1e300, last = -1e300;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == "N/A") continue;
    first = std::min(first, std::atof(line.c_str()));
    last = std::max(last, std::atof(line.c_str()));
  }
  return last >= first ? last - first : -1;
}

// The decoded sound's first sample and its length, in seconds.
std::pair<double, double> SoundExtent(const std::string &path) {
  std::string pcm;
  RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:a:0 -ac 1 -ar " + std::to_string(kRate) +
                 " -f s16le -",
             &pcm);
  return {StartTime(path, "a:0"), double(pcm.size() / 2) / kRate};
}

// When the click sounds: the sound stream's start time and the first loud sample ffmpeg decodes. -1 without one.
double ClickTime(const std::string &path) {
  std::string pcm;
  RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:a:0 -ac 1 -ar " + std::to_string(kRate) +
                 " -f s16le -",
             &pcm);
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const int sample = int16_t(uint16_t(uint8_t(pcm[i])) | uint16_t(uint8_t(pcm[i + 1])) << 8);
    if (std::abs(sample) > 8000) return StartTime(path, "a:0") + double(i / 2) / kRate;
  }
  return -1;
}

class SoundSyncTable : public ::testing::TestWithParam<SyncRow> {};

TEST_P(SoundSyncTable, TheCleanedMovieKeepsTheSourcesStep) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const SyncRow &row = GetParam();
  if (std::string(row.video).find("libx264") != std::string::npos && !EncoderExists("libx264"))
    GTEST_SKIP() << "ffmpeg has no libx264 encoder";
  TempDir dir;
  const std::string src = dir.File(row.file), out = dir.File("out.mov");
  for (const std::string &command : FixtureCommands(row, dir.File("pictures.mkv"), src))
    ASSERT_EQ(0, RunCommand(command)) << command;
  if (row.offsetsOnly) {
    ASSERT_GT(StartTime(src, "v:0"), 0.03) << "the fixture's first picture is shown at once";
  }
  const double tolerance = double(row.soundFrame) / kRate;
  const double srcFlash = FlashTime(src), srcClick = ClickTime(src);
  ASSERT_GE(srcFlash, 0);
  ASSERT_GE(srcClick, 0);

  MethodRunOptions run;
  run.source = row.file;
  run.workers = 2;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.error);
  EXPECT_EQ(noErr, r.save);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_FALSE(ProbeStream(out, "a:0").empty()) << "the cleaned movie has no sound";

  const double outFlash = FlashTime(out), outClick = ClickTime(out);
  ASSERT_GE(outFlash, 0);
  ASSERT_GE(outClick, 0);
  EXPECT_NEAR(srcClick - srcFlash, outClick - outFlash, tolerance)
      << "source: flash " << srcFlash << " s, click " << srcClick << " s; cleaned movie: flash " << outFlash
      << " s, click " << outClick << " s";
  // The cleaned movie starts with its first picture; sound that starts later than it keeps its distance.
  const double srcLead = StartTime(src, "a:0") - StartTime(src, "v:0");
  const double outLead = StartTime(out, "a:0") - StartTime(out, "v:0");
  EXPECT_NEAR(std::max(srcLead, 0.0), outLead, tolerance) << "source's sound starts " << srcLead << " s after its pictures";

  // Every picture once, for its own time: none invented, the last one not stretched to the sound's length.
  // (ffmpeg's AVI muxer counts these streams in fiftieths: a last picture there lasts one.)
  const auto srcVideo = ProbeStream(src, "v:0"), outVideo = ProbeStream(out, "v:0");
  EXPECT_EQ(srcVideo.at("nb_read_frames"), outVideo.at("nb_read_frames"));
  const double outSpan = PicturesSpan(out);
  // ffprobe gives a program stream's pictures no times of their own to compare with.
  if (std::string(row.muxer) != "vob") {
    EXPECT_NEAR(PicturesSpan(src), outSpan, 0.5 / 25);
  }
  const double lastPicture = std::atof(outVideo.at("duration").c_str()) - outSpan;
  EXPECT_GT(lastPicture, 0);
  EXPECT_LE(lastPicture, 1.0 / 25 + 1e-6) << "the last picture is shown for " << lastPicture << " s";
  // The sound ends where the source's does, counted from the pictures' start.
  const auto [srcSoundStart, srcSoundLength] = SoundExtent(src);
  const auto [outSoundStart, outSoundLength] = SoundExtent(out);
  EXPECT_NEAR(srcSoundStart + srcSoundLength - StartTime(src, "v:0"),
              outSoundStart + outSoundLength - StartTime(out, "v:0"), tolerance)
      << "source's sound lasts " << srcSoundLength << " s, the cleaned movie's " << outSoundLength << " s";
}

INSTANTIATE_TEST_SUITE_P(Rows, SoundSyncTable, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<SyncRow> &info) { return std::string(info.param.name); });

}  // namespace
