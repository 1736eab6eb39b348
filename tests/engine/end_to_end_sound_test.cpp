// The source's sound through whole executions, the engine assembled as the application assembles it: every
// compressed sound a camera or encoder writes (AC-3, MPEG audio, AAC, ADPCM, in AVI and MPEG-4) arrives in
// the cleaned movie as long as the source's and decoding as ffmpeg decodes the source's; and the temporary files
// of a run (the DV sound exported to AIFF) never outlive the next run for the same result, even when a run
// is killed while it has one. Sound that no track keeps is said in the run's log.
#include "engine/closing_saving.h"
#include "target_builder.h"
#include "support/kernel_check.h"
#include "support/killed_child.h"
#include "support/method_harness.h"

#include "platform/core/files.h"
#include "platform/core/testing/fault_switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace bz_test;

// ffprobe's start time of a stream in seconds.
double StartTime(const std::string &path, const std::string &stream) {
  return std::atof(ProbeStream(path, stream)["start_time"].c_str());
}

struct SoundSource {
  const char *name;
  const char *file;
  const char *make;     // ffmpeg's encoding of a second of test card and tone
  const char *encoder;  // the sound encoder it needs
  const char *result;   // the cleaned movie's sound codec when it is not the source's: decoded
  // Decoded to the same samples as the source's. Opus's priming is counted in whole milliseconds by Matroska,
  // and Vorbis decodes to floating point, which the copy and ffmpeg round to 16 bits each their own way: the
  // sound is as long, its samples not the same.
  bool sameSamples = true;
};

std::ostream &operator<<(std::ostream &os, const SoundSource &c) { return os << c.name; }

const SoundSource kSources[] = {
    {"AviMotionJpegWithAc3", "src.avi", "-c:v mjpeg -q:v 3 -c:a ac3 -ac 2 -f avi", "ac3", nullptr},
    {"AviMotionJpegWithMp2", "src.avi", "-c:v mjpeg -q:v 3 -c:a mp2 -b:a 192k -ac 2 -f avi", "mp2", nullptr},
    {"AviMotionJpegWithMp3", "src.avi", "-c:v mjpeg -q:v 3 -c:a libmp3lame -ac 2 -f avi", "libmp3lame", nullptr},
    {"Mp4WithAac", "src.mp4", "-c:v mpeg4 -q:v 3 -c:a aac -ac 2 -f mp4", "aac", nullptr},
    {"Mp4WithMp3", "src.mp4", "-c:v mpeg4 -q:v 3 -c:a libmp3lame -ac 2 -f mp4", "libmp3lame", nullptr},
    // As digital cameras write their clips: ADPCM, which no QuickTime reader takes from a movie, arrives as PCM.
    {"AviMotionJpegWithImaAdpcm", "src.avi", "-c:v mjpeg -q:v 3 -c:a adpcm_ima_wav -ac 1 -f avi", "adpcm_ima_wav",
     "pcm_s16le"},
    {"AviMotionJpegWithMicrosoftAdpcm", "src.avi", "-c:v mjpeg -q:v 3 -c:a adpcm_ms -ac 2 -f avi", "adpcm_ms",
     "pcm_s16le"},
    // As a DVD recorder writes its best quality: 16-bit LPCM, whose packets' own bytes stay out.
    {"VobMpeg2WithDvdPcm", "src.vob", "-c:v mpeg2video -c:a pcm_dvd -ac 2 -f vob", "pcm_dvd", "pcm_s16be"},
    // As capture programs record to Matroska, and broadcast recorders to transport streams.
    {"MatroskaWithOpus", "src.mkv", "-c:v mjpeg -q:v 3 -c:a libopus -ac 2 -f matroska", "libopus", nullptr, false},
    {"MatroskaWithVorbis", "src.mkv", "-c:v mjpeg -q:v 3 -c:a libvorbis -ac 2 -f matroska", "libvorbis", "pcm_s16le",
     false},
    {"MatroskaWithFlac", "src.mkv", "-c:v mjpeg -q:v 3 -c:a flac -ac 2 -f matroska", "flac", nullptr},
    {"MatroskaWithAc3", "src.mkv", "-c:v mjpeg -q:v 3 -c:a ac3 -ac 2 -f matroska", "ac3", nullptr},
    {"TransportStreamWithAac", "src.ts", "-c:v mpeg2video -c:a aac -ac 2 -f mpegts", "aac", nullptr},
    {"TransportStreamWithMp2", "src.ts", "-c:v mpeg2video -c:a mp2 -ac 2 -f mpegts", "mp2", nullptr},
    {"TransportStreamWithAc3", "src.m2ts", "-c:v mpeg2video -c:a ac3 -ac 2 -mpegts_m2ts_mode 1 -f mpegts", "ac3",
     nullptr},
};

class EndToEndSound : public ::testing::TestWithParam<SoundSource> {};

// A whole run with no method into '2vuy': the cleaned movie's sound is the source's format (or PCM, decoded),
// rate and channels, lasts as long as the source's within a frame, and ffmpeg decodes it to the samples it
// decodes from the source (from the first picture on: sound that the file starts earlier is cut to it).
TEST_P(EndToEndSound, TheCleanedMovieKeepsTheSourcesSound) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const SoundSource &c = GetParam();
  if (!EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no encoder " << c.encoder;
  TempDir dir;
  const std::string src = dir.File(c.file), out = dir.File("out.mov");
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi -i "
                          "sine=f=440:r=48000:d=1 " + std::string(c.make) + " -threads 1 " + ShellQuote(src)));
  MethodRunOptions run;
  run.source = c.file;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.error);
  EXPECT_EQ(noErr, r.save);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";

  auto a = ProbeStream(src, "a:0"), b = ProbeStream(out, "a:0");
  ASSERT_FALSE(b.empty()) << "the cleaned movie has no sound";
  EXPECT_EQ(c.result != nullptr ? c.result : a["codec_name"], b["codec_name"]);
  EXPECT_EQ(a["sample_rate"], b["sample_rate"]);
  EXPECT_EQ(a["channels"], b["channels"]);
  const std::string srcSound = Decode(src, "-map 0:a -f s16le");
  const std::string outSound = Decode(out, "-map 0:a -f s16le");
  ASSERT_FALSE(srcSound.empty());
  const double lead = StartTime(src, "v:0") - StartTime(src, "a:0");
  const size_t channels = size_t(std::atoi(a["channels"].c_str()));
  const size_t skip = lead > 0 ? size_t(std::lround(lead * 48000)) * 2 * channels : 0;
  ASSERT_LT(skip, srcSound.size());
  const size_t frameBytes = 48000 / 25 * 2 * channels;
  EXPECT_NEAR(double(srcSound.size() - skip), double(outSound.size()), double(frameBytes)) << "as long within a frame";
  if (c.sameSamples) {
    EXPECT_TRUE(outSound == srcSound.substr(skip)) << "source " << srcSound.size() << " bytes, skipped " << skip
                                                    << ", cleaned movie " << outSound.size();
  }
  // AVI files of block codecs state no duration; ffprobe's of a transport stream's sound is the span between
  // its first and last time stamp, the last frame not counted (the decoded sound above is its length).
  const std::string file = c.file;
  const bool transport = file.find(".ts") != std::string::npos;
  if (a["duration"] != "N/A" && !transport) {
    EXPECT_NEAR(std::atof(a["duration"].c_str()) - std::max(lead, 0.0), std::atof(b["duration"].c_str()), 1.0 / 25);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, EndToEndSound, ::testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<SoundSource> &info) { return std::string(info.param.name); });

// Sound that no track of the cleaned movie keeps (a DVD recorder's 24-bit LPCM) is said in the run's log,
// by its sample size, beside the start; the cleaned movie has the pictures and no sound.
TEST(EndToEndSoundLeftOut, TheLogSaysWhichSoundTheCleanedMovieLacks) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("pcm_dvd")) GTEST_SKIP() << "ffmpeg has no encoder pcm_dvd";
  TempDir dir;
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi -i "
                          "sine=f=440:r=48000:d=1 -c:v mpeg2video -c:a pcm_dvd -sample_fmt s32 -ac 2 -f vob " +
                          ShellQuote(dir.File("src.vob"))));
  MethodRunOptions run;
  run.source = "src.vob";
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.save);
  EXPECT_NE(r.logLines.end(), std::find(r.logLines.begin(), r.logLines.end(), " sound of movie 1 left out: 24-bit PCM."))
      << ::testing::PrintToString(r.logLines);
  EXPECT_TRUE(ProbeStream(dir.File("out.mov"), "a:0").empty());
  EXPECT_FALSE(ProbeStream(dir.File("out.mov"), "v:0").empty());
}

// ---- Temporary files ----

constexpr const char *kKilledParent = "BZ_KILLED_SOUND_RUN_PARENT";
constexpr EventTimeout kLimit = 60;

// A DV stream whose sound lies in its frames: the run exports it to a temporary AIFF file.
void MakeDvSource(const std::string &path, double seconds) {
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=" + std::to_string(seconds) +
                          " -f lavfi -i sine=f=440:r=48000:d=" + std::to_string(seconds) +
                          " -pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv -threads 1 " + ShellQuote(path)));
}

// The child of AKilledRunsTemporaryFileGoesWithTheNextRun: one run of a DV source in a folder below the
// parent's, its writes held back so that the sound's export lasts.
TEST(EndToEndTemporaryFiles, DvRunThatIsKilled) {
  const char *parent = std::getenv(kKilledParent);
  if (parent == nullptr) GTEST_SKIP() << "run as a child process only";
  TempDir dir(parent);
  MakeDvSource(dir.File("src.dv"), 1.0);
  PL_SlowWritesBy(8000);
  MethodRunOptions run;
  run.source = "src.dv";
  RunMethodProject(dir, run);
  PL_SlowWritesBy(0);
}

// The run's temporary AIFF file below the parent, once there is one.
std::string TemporaryFileBelow(const std::string &parent) {
  std::error_code ec;
  for (const auto &run : std::filesystem::directory_iterator(parent, ec))
    for (const auto &file : std::filesystem::directory_iterator(run.path(), ec))
      if (file.path().filename().string().find(kBZ_TempAIFFFileName) != std::string::npos) return file.path();
  return "";
}

// Kills (SIGKILL) a child running DvRunThatIsKilled as soon as its temporary AIFF file exists; that file's
// path ("" when the child ended first).
std::string KillChildDuringTheSoundExport(const std::string &parent) {
  std::string temporary;
  RunChildKilled("EndToEndTemporaryFiles.DvRunThatIsKilled", std::string(kKilledParent) + "=" + parent,
                 [&] { return !(temporary = TemporaryFileBelow(parent)).empty(); }, 0, kLimit);
  return temporary;
}

// A run killed while it exported a DV source's sound leaves its temporary AIFF file named after the run's
// unfinished result; the next run for that result (here in the same folder, after the kill) takes it away,
// and leaves alone the user's files of similar names: the old fixed name, and another result's.
TEST(EndToEndTemporaryFiles, AKilledRunsTemporaryFileGoesWithTheNextRun) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  TempDir parent;
  std::string left;
  for (int attempt = 0; attempt < 3 && (left.empty() || !std::filesystem::exists(left)); ++attempt)
    left = KillChildDuringTheSoundExport(parent.path());
  ASSERT_FALSE(left.empty()) << "no kill came while the run had its temporary file";
  ASSERT_TRUE(std::filesystem::exists(left));
  const std::filesystem::path killedRun = std::filesystem::path(left).parent_path();
  EXPECT_EQ("out.mov.unfinished Temp AIFF file", std::filesystem::path(left).filename().string());

  // The next run, in the same folder.
  TempDir dir;
  for (const auto &file : std::filesystem::directory_iterator(killedRun))
    std::filesystem::rename(file.path(), dir.File(file.path().filename()));
  const char *users[] = {"Temp AIFF file", "other.mov.unfinished Temp AIFF file",
                         "out.mov.unfinished Temp AIFF file.aiff"};
  for (const char *name : users) WriteText(dir.File(name), "mine");
  MethodRunOptions run;
  run.source = "src.dv";
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(kBZ_ProjStateFinished, r.exec);
  EXPECT_EQ(noErr, r.save);
  std::vector<std::string> files;
  for (const auto &file : std::filesystem::directory_iterator(dir.path()))
    if (file.is_regular_file()) files.push_back(file.path().filename());  // the run's home has folders too
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Temp AIFF file", "other.mov.unfinished Temp AIFF file", "out.mov",
                                             "out.mov.unfinished Temp AIFF file.aiff", "src.dv"}));
  for (const char *name : users) EXPECT_EQ("mine", ReadText(dir.File(name))) << name;
  const std::string srcSound = Decode(dir.File("src.dv"), "-map 0:a -f s16le");
  ASSERT_FALSE(srcSound.empty());
  EXPECT_TRUE(srcSound == Decode(dir.File("out.mov"), "-map 0:a -f s16le")) << "the next run has the sound";
}

}  // namespace
