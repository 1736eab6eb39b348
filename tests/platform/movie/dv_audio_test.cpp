// Sound inside DV frames: extracted from a movie's DV video samples, equal to ffmpeg's own reading of the
// DV stream's sound; a dropout's frames give silence in their place; samples that are no DV frames give an
// error.
#include "platform/movie/dv_audio.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using bz_test::ShellQuote;

TEST(DVAudio, SoundOfTheFramesEqualsFfmpegsReadingOfTheStream) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  struct Case {
    const char *name;
    const char *size;
    const char *rate;
    int audioRate;
  };
  for (const Case &c : {Case{"pal", "720x576", "25", 48000}, Case{"ntsc", "720x480", "30000/1001", 48000}}) {
    SCOPED_TRACE(c.name);
    std::string dv = dir.File(std::string(c.name) + ".dv"), mov = dir.File(std::string(c.name) + ".mov");
    ASSERT_EQ(0, bz_test::RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=s=") + c.size + ":r=" + c.rate +
                                     " -f lavfi -i sine=f=440:r=" + std::to_string(c.audioRate) +
                                     " -t 0.4 -ac 2 -c:v dvvideo -pix_fmt " + (std::string(c.name) == "pal" ? "yuv420p" : "yuv411p") +
                                     " -c:a pcm_s16le -f dv -threads 1 " + ShellQuote(dv)));
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(dv) + " -map 0:v -c copy " + ShellQuote(mov)));
    std::string expected;
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + ShellQuote(dv) + " -map 0:a:0 -f s16be -", &expected));
    ASSERT_FALSE(expected.empty());

    Movie movie = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(mov, &movie));
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
    Handle pcm = NewHandle(0);
    UInt32 rate = 0, frames = 0;
    UInt16 channels = 0;
    ASSERT_EQ(noErr, PL_ExtractDVAudio(media, 0, -1, pcm, &rate, &channels, &frames));
    EXPECT_EQ(UInt32(c.audioRate), rate);
    EXPECT_EQ(2, channels);
    EXPECT_EQ(expected.size() / 4, frames);
    EXPECT_TRUE(expected == std::string(*pcm, size_t(GetHandleSize(pcm))));

    // Stretch after stretch (a third of a second each, ending inside frames): each frame's sound comes once,
    // with the stretch it begins in, and the stretches joined are the whole.
    std::string joined;
    const TimeValue third = GetMediaTimeScale(media) / 3;
    for (TimeValue t = 0; t < GetMediaDuration(media); t += third) {
      ASSERT_EQ(noErr, PL_ExtractDVAudio(media, t, third, pcm, &rate, &channels, &frames));
      joined.append(*pcm, size_t(GetHandleSize(pcm)));
    }
    EXPECT_TRUE(expected == joined) << "stretches joined: " << joined.size() << " bytes of " << expected.size();

    // A stretch: the frames it covers.
    TimeValue frameTime = 0, frameDuration = 0;
    SampleNumToMediaTime(media, 2, &frameTime, &frameDuration);
    ASSERT_EQ(noErr, PL_ExtractDVAudio(media, frameTime, 2 * frameDuration, pcm, &rate, &channels, &frames));
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, expected.size() / 4);
    DisposeHandle(pcm);
    DisposeMovie(movie);
  }
}

constexpr size_t kSoundBytes = 48000 / 25 * 4, kFrames = 10;

// Ten frames of PAL DV with sound, as a raw stream (`dv`) and as a movie of its frames (`movie`), and the
// sound as ffmpeg reads the stream (16-bit big-endian).
void MakePalFrames(const bz_test::TempDir &dir, std::string *dv, std::string *movie, std::string *sound) {
  *dv = dir.File("whole.dv");
  *movie = dir.File("whole.mov");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -f lavfi -i sine=f=440:r=48000 "
                                   "-t 0.4 -ac 2 -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -f dv -threads 1 " +
                                   ShellQuote(*dv)));
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + ShellQuote(*dv) + " -map 0:v -c copy " + ShellQuote(*movie)));
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + ShellQuote(*dv) + " -map 0:a:0 -f s16be -", sound));
  ASSERT_EQ(kFrames * kSoundBytes, sound->size());
}

// The sound of all the media's frames is `expected` (16-bit big-endian stereo).
void ExpectSoundOfFrames(Media media, const std::string &expected) {
  Handle pcm = NewHandle(0);
  UInt32 rate = 0, count = 0;
  UInt16 channels = 0;
  EXPECT_EQ(noErr, PL_ExtractDVAudio(media, 0, -1, pcm, &rate, &channels, &count));
  EXPECT_EQ(expected.size() / 4, count);
  EXPECT_TRUE(expected == std::string(*pcm, size_t(GetHandleSize(pcm)))) << "the sound is not in its place";
  DisposeHandle(pcm);
}

// Frames a tape's dropout left as zeros (at the start, inside, two together, at the end): each one's sound is
// a frame of silence, and the sound around it keeps its place, as ffmpeg reads the undamaged frames.
TEST(DVAudio, DropoutFramesGiveSilenceInTheirPlace) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  std::string dv, whole, sound;
  ASSERT_NO_FATAL_FAILURE(MakePalFrames(dir, &dv, &whole, &sound));
  constexpr size_t kFrameBytes = 144000;
  const std::vector<uint8_t> frames = bz_test::ReadWholeFile(dv), movie = bz_test::ReadWholeFile(whole);
  ASSERT_EQ(kFrames * kFrameBytes, frames.size());
  const std::vector<std::vector<size_t>> cases = {{0}, {3}, {4, 5}, {kFrames - 1}};
  for (const std::vector<size_t> &emptied : cases) {
    SCOPED_TRACE("frames emptied from " + std::to_string(emptied.front()) + ", " + std::to_string(emptied.size()));
    std::vector<uint8_t> damaged = movie;
    std::string expected = sound;
    for (size_t k : emptied) {
      const auto frame = frames.begin() + ptrdiff_t(k * kFrameBytes);
      const auto at = std::search(damaged.begin(), damaged.end(), frame, frame + ptrdiff_t(kFrameBytes));
      ASSERT_NE(damaged.end(), at);
      std::fill_n(at, kFrameBytes, uint8_t(0));
      expected.replace(k * kSoundBytes, kSoundBytes, kSoundBytes, '\0');
    }
    const std::string path = dir.File("damaged.mov");
    ASSERT_TRUE(bz_test::WriteWholeFile(path, damaged));
    Movie m = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &m));
    Media media = GetTrackMedia(GetMovieIndTrackType(m, 1, VideoMediaType, movieTrackMediaType));
    ExpectSoundOfFrames(media, expected);
    DisposeMovie(m);
  }
}

// Frames lost from a track (an AVI's chunks its index still lists): the frame before them is shown for their
// time too, and its sound is followed by a silence as long, so the sound after them keeps its place.
TEST(DVAudio, AFrameShownLongerIsFollowedBySilence) {
  if (!bz_test::RequireFfmpeg()) return;
  bz_test::TempDir dir;
  std::string dv, whole, expected;
  ASSERT_NO_FATAL_FAILURE(MakePalFrames(dir, &dv, &whole, &expected));
  constexpr size_t kShownLonger = 3, kLost = 2;
  expected.replace((kShownLonger + 1) * kSoundBytes, kLost * kSoundBytes, kLost * kSoundBytes, '\0');

  Movie source = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(whole, &source));
  Media frames = GetTrackMedia(GetMovieIndTrackType(source, 1, VideoMediaType, movieTrackMediaType));
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  ASSERT_EQ(noErr, GetMediaDataRef(frames, 1, &dataRef, &dataRefType, nullptr));
  Movie movie = NewMovie(0);
  Track track = NewMovieTrack(movie, 720 << 16, 576 << 16, 0);
  Media media = NewTrackMedia(track, VideoMediaType, GetMediaTimeScale(frames), dataRef, dataRefType);
  ASSERT_NE(nullptr, media);
  DisposeHandle(dataRef);
  Handle desc = NewHandle(0);
  GetMediaSampleDescription(frames, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  // The frames one by one, the one shown longer lasting for those lost after it.
  for (TimeValue t = 0, k = 0; t < GetMediaDuration(frames); ++k) {
    SampleReference64Record run{};
    TimeValue runTime = 0;
    SInt32 count = 0;
    ASSERT_EQ(noErr, GetMediaSampleReferences64(frames, t, &runTime, nullptr, nullptr, 1, &count, &run));
    ASSERT_EQ(1, count);
    const UInt32 frameSize = UInt32(run.dataSize / run.numberOfSamples);
    const SInt64 n = (t - runTime) / run.durationPerSample;
    t += run.durationPerSample;
    if (size_t(k) > kShownLonger && size_t(k) <= kShownLonger + kLost) continue;
    const TimeValue duration = run.durationPerSample * (size_t(k) == kShownLonger ? TimeValue(1 + kLost) : 1);
    SampleReference64Record one{run.dataOffset + n * frameSize, frameSize, duration, 1, 0};
    ASSERT_EQ(noErr, AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), 1, &one, nullptr));
  }
  DisposeHandle(desc);
  ExpectSoundOfFrames(media, expected);
  DisposeMovie(movie);
  DisposeMovie(source);
}

TEST(DVAudio, FramesThatAreNoDVGiveAnError) {
  bz_test::TempDir dir;
  bz_test::FixtureMovieSpec spec;
  bz_test::FixtureMovieInfo info;
  ASSERT_EQ(noErr, bz_test::WriteFixtureMovie(dir.File("raw.mov"), spec, &info));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(dir.File("raw.mov"), &movie));
  Handle pcm = NewHandle(0);
  OSStatus err = PL_ExtractDVAudio(GetTrackMedia(GetMovieIndTrack(movie, 1)), 0, -1, pcm, nullptr, nullptr, nullptr);
  EXPECT_TRUE(err == kPL_DVFramesErr || err == kPL_NoDVAudioErr) << err;
  EXPECT_EQ(0, GetHandleSize(pcm));
  DisposeHandle(pcm);
  DisposeMovie(movie);
}

}  // namespace
