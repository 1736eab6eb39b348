// A movie's sound segment as a WAVE file and its play through the sound service: the stretch asked for and
// no more, cut at the movie's end, nothing for a movie without sound, and no file left behind whether the
// sound played, was silenced or found no output.
#include "platform/ui/movie_sound.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/ui/system_sounds.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using bz_test::TempDir;

// The samples of a 16-bit mono WAVE file after its 44-byte header; empty when the header is not that.
std::vector<SInt16> WaveSamples(const std::string &path, UInt32 *rate) {
  const std::vector<uint8_t> bytes = bz_test::ReadWholeFile(path);
  if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
      std::string(bytes.begin() + 8, bytes.begin() + 16) != "WAVEfmt ")
    return {};
  *rate = bytes[24] | bytes[25] << 8 | bytes[26] << 16 | UInt32(bytes[27]) << 24;
  const UInt32 dataBytes = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | UInt32(bytes[43]) << 24;
  EXPECT_EQ(dataBytes, bytes.size() - 44) << "the data chunk's size";
  std::vector<SInt16> samples((bytes.size() - 44) / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = SInt16(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
  return samples;
}

int Peak(const std::vector<SInt16> &samples) {
  int peak = 0;
  for (SInt16 s : samples) peak = std::max(peak, std::abs(int(s)));
  return peak;
}

class MovieSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
    // One second of silence, then one second of a loud tone, in a movie of time scale 600 once opened.
    path_ = dir_.File("sound.mov");
    ASSERT_EQ(bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=2 -f lavfi -i "
                                  "\"aevalsrc=if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=2\" "
                                  "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy -c:a pcm_s16le -threads 1 " +
                                  bz_test::ShellQuote(path_)),
              0);
    ASSERT_EQ(bz_test::OpenMovieAtPath(path_, &movie_), noErr);
    scale_ = GetMovieTimeScale(movie_);
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (movie_ != nullptr) DisposeMovie(movie_);
    PL_SetSystemSoundsSilent(false);
    unsetenv("TMPDIR");
  }
  // Files the player left in the temporary folder.
  int LeftOver() const {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("brizel-sound-", 0) == 0) ++n;
    return n;
  }

  TempDir dir_;
  std::string path_;
  Movie movie_ = nullptr;
  TimeScale scale_ = 0;
};

TEST_F(MovieSound, TheWaveHoldsTheStretchAskedForCutAtTheEnd) {
  const struct {
    const char *name;
    double start, length;  // seconds
    double written;        // seconds in the file
    bool loud;
  } cases[] = {
      {"in the silence", 0.25, 0.5, 0.5, false},
      {"in the tone", 1.0, 0.5, 0.5, true},
      {"across the change", 0.75, 0.5, 0.5, true},
      {"past the end: cut", 1.5, 2.0, 0.5, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wave = dir_.File("segment.wav");
    ASSERT_EQ(PL_WriteMovieSoundWave(movie_, TimeValue(c.start * scale_), TimeValue(c.length * scale_), wave.c_str()),
              noErr);
    UInt32 rate = 0;
    const std::vector<SInt16> samples = WaveSamples(wave, &rate);
    EXPECT_EQ(rate, 48000u);
    EXPECT_NEAR(double(samples.size()), c.written * 48000, 48) << "mono frames";
    if (c.loud) {
      EXPECT_GT(Peak(samples), 14000);
    } else {
      EXPECT_LT(Peak(samples), 40);
    }
    // ffmpeg reads it as the plain PCM file it is.
    auto a = bz_test::ProbeStream(wave, "a:0");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    EXPECT_EQ(a["channels"], "1");
  }
}

TEST_F(MovieSound, BadSegmentsAndMoviesWithoutSoundWriteNothing) {
  const std::string wave = dir_.File("nothing.wav");
  EXPECT_EQ(PL_WriteMovieSoundWave(movie_, 2 * scale_, scale_, wave.c_str()), paramErr) << "starts at the end";
  EXPECT_EQ(PL_WriteMovieSoundWave(movie_, 0, 0, wave.c_str()), paramErr);
  EXPECT_EQ(PL_WriteMovieSoundWave(nullptr, 0, scale_, wave.c_str()), paramErr);
  const std::string silent = dir_.File("picture only.mov");
  ASSERT_EQ(bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=1 -c:v rawvideo "
                                "-pix_fmt uyvy422 -tag:v 2vuy -threads 1 " + bz_test::ShellQuote(silent)),
            0);
  Movie pictures = nullptr;
  ASSERT_EQ(bz_test::OpenMovieAtPath(silent, &pictures), noErr);
  EXPECT_EQ(PL_WriteMovieSoundWave(pictures, 0, GetMovieTimeScale(pictures), wave.c_str()), noSoundTrackInMovieErr);
  EXPECT_FALSE(std::filesystem::exists(wave));
  // The player says nothing about it and leaves nothing.
  const std::string before = PL_GetLastSystemSoundPlayed();
  PL_PlayMovieSegmentSound(pictures, 0, GetMovieTimeScale(pictures));
  EXPECT_EQ(PL_GetLastSystemSoundPlayed(), before);
  EXPECT_EQ(LeftOver(), 0);
  DisposeMovie(pictures);
}

TEST_F(MovieSound, ThePlayedFileGoesOnceThePlayIsOver) {
  PL_SetSystemSoundsSilent(true);
  const ItemCount actions = PL_CountSystemSoundActionIDs();
  PL_PlayMovieSegmentSound(movie_, scale_, 2 * scale_);
  const std::string played = PL_GetLastSystemSoundPlayed();
  EXPECT_EQ(played.rfind(dir_.path() + "/brizel-sound-", 0), 0u) << played;
  EXPECT_EQ(played.substr(played.size() - 4), ".wav");
  // A silenced sound is over at once: its file and its action go with it.
  EXPECT_EQ(LeftOver(), 0);
  EXPECT_EQ(PL_CountSystemSoundActionIDs(), actions);
}

// A machine without sound output: the play fails inside the sound service, returns at once and still
// cleans up. The driver asked for does not exist, so nothing reaches the speakers of the machine.
TEST_F(MovieSound, WithoutSoundOutputNothingIsHeardAndNothingIsLeft) {
  setenv("CANBERRA_DRIVER", "brizel-no-such-driver", 1);
  const ItemCount actions = PL_CountSystemSoundActionIDs();
  PL_PlayMovieSegmentSound(movie_, 0, scale_);
  EXPECT_EQ(LeftOver(), 0);
  EXPECT_EQ(PL_CountSystemSoundActionIDs(), actions);
  unsetenv("CANBERRA_DRIVER");
}

}  // namespace
