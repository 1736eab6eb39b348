// The sound of files that are not QuickTime movies: every sound libavcodec reads and a QuickTime movie can
// keep becomes a sound track whose samples are the frames ffmpeg demultiplexes (also where the file's chunks
// cut frames in two) and whose decoding is ffmpeg's; a frame cut short at the end is left out; sound that no
// track keeps is named, never dropped without a word.
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/av_import.h"
#include "platform/movie/movie_audio_extraction.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/sound_description_properties.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bz_test::ShellQuote;

struct SoundCase {
  const char *name;
  const char *file;
  const char *make;      // ffmpeg arguments: the inputs after the test card's, then the encoding
  const char *encoder;   // the sound encoder ffmpeg needs (skipped when it lacks it)
  OSType format;         // the sound description's data format
  int maxDifference;     // the decoded sound beside ffmpeg's, in 16-bit steps (rounding where ffmpeg cuts)
  bool demuxed = true;   // the samples are the packets ffmpeg demultiplexes (DVD LPCM's begin with 3 bytes more)
};

std::ostream &operator<<(std::ostream &os, const SoundCase &c) { return os << c.name; }

constexpr const char *kTone = "-f lavfi -i sine=f=440:r=48000:d=1";

const SoundCase kCases[] = {
    {"AviAc3", "ac3.avi", "-c:a ac3 -ac 2 -f avi", "ac3", 'ac-3', 1},
    {"AviAc3FiveOne", "ac3_51.avi", "-c:a ac3 -ac 6 -f avi", "ac3", 'ac-3', 1},
    {"AviMp2", "mp2.avi", "-c:a mp2 -b:a 192k -ac 2 -f avi", "mp2", '.mp2', 1},
    {"AviMp3", "mp3.avi", "-c:a libmp3lame -ac 2 -f avi", "libmp3lame", '.mp3', 1},
    {"AviAac", "aac.avi", "-c:a aac -ac 2 -f avi", "aac", 'mp4a', 1},
    {"AviPcm24", "s24.avi", "-c:a pcm_s24le -ac 2 -f avi", "pcm_s24le", 'lpcm', 1},
    {"AviALaw", "alaw.avi", "-c:a pcm_alaw -ac 1 -f avi", "pcm_alaw", 'alaw', 0},
    {"VobDts", "dts.vob", "-c:a dca -strict -2 -ac 2 -f vob", "dca", 'dtsc', 1},
    {"VobDvdPcm", "lpcm.vob", "-c:a pcm_dvd -ac 2 -f vob", "pcm_dvd", 'twos', 0, false},
    // Sound of WAVE formats, which QuickTime names 'ms' and the format tag.
    {"AviMicrosoftAdpcm", "adpcm_ms.avi", "-c:a adpcm_ms -ac 2 -f avi", "adpcm_ms", 'ms\0\x02', 0},
    {"AviImaAdpcm", "adpcm_ima.avi", "-c:a adpcm_ima_wav -ac 1 -f avi", "adpcm_ima_wav", 'ms\0\x11', 0},
    // FLAC in Matroska, as archives keep a tape's sound: lossless, so sample for sample ffmpeg's. 24-bit samples
    // come out of the extraction rounded to 16 bits where ffmpeg cuts them.
    {"MkvFlac", "flac.mkv", "-c:a flac -ac 2 -f matroska", "flac", 'fLaC', 0},
    {"MkvFlac24FiveOne", "flac24.mkv", "-c:a flac -sample_fmt s32 -ac 6 -f matroska", "flac", 'fLaC', 1},
};

// Makes the case's file in dir (one second of a test card and a tone); its path.
std::string MakeFile(const bz_test::TempDir &dir, const SoundCase &c) {
  const std::string path = dir.File(c.file);
  const bool vob = std::string(c.file).find(".vob") != std::string::npos;
  const std::string video = vob ? "-c:v mpeg2video" : "-c:v mjpeg -q:v 3";
  EXPECT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=1 " + std::string(kTone) +
                                   " " + video + " " + c.make + " -threads 1 " + ShellQuote(path)))
      << c.name;
  return path;
}

// What ffmpeg's demultiplexer hands out for a stream, its packets one after another.
std::string DemuxedBytes(const std::string &path, const char *stream) {
  std::string out;
  EXPECT_EQ(0, bz_test::RunCommand(
                   "ffmpeg -v error -i " + ShellQuote(path) + " -map 0:" + stream + " -c copy -f data -", &out));
  return out;
}

// The samples of a media, one after another.
std::string SampleBytes(Media media) {
  std::string all;
  Handle h = NewHandle(0);
  for (SInt32 n = 1; n <= GetMediaSampleCount(media); ++n) {
    TimeValue t = 0, d = 0;
    SampleNumToMediaTime(media, n, &t, &d);
    SInt32 size = 0;
    EXPECT_EQ(noErr, GetMediaSample(media, h, 0, &size, t, nullptr, nullptr, nullptr, nullptr, 1, nullptr, nullptr))
        << "sample " << n;
    all.append(*h, size_t(size));
  }
  DisposeHandle(h);
  return all;
}

// The movie's sound as the extraction renders it: 16-bit integers, interleaved.
std::vector<SInt16> ExtractedSound(Movie movie, UInt32 *channels) {
  std::vector<SInt16> all;
  MovieAudioExtractionRef x = nullptr;
  EXPECT_EQ(noErr, MovieAudioExtractionBegin(movie, 0, &x));
  if (x == nullptr) return all;
  AudioStreamBasicDescription a{};
  EXPECT_EQ(noErr, MovieAudioExtractionGetProperty(x, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                   kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                                   sizeof a, &a, nullptr));
  a.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  a.mBitsPerChannel = 16;
  a.mBytesPerFrame = a.mBytesPerPacket = 2 * a.mChannelsPerFrame;
  EXPECT_EQ(noErr, MovieAudioExtractionSetProperty(x, kQTPropertyClass_MovieAudioExtraction_Audio,
                                                   kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                                   sizeof a, &a));
  *channels = a.mChannelsPerFrame;
  std::vector<SInt16> buffer(4096 * a.mChannelsPerFrame);
  for (UInt32 flags = 0; (flags & kQTMovieAudioExtractionComplete) == 0;) {
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {a.mChannelsPerFrame, UInt32(buffer.size() * 2), buffer.data()};
    UInt32 frames = 4096;
    if (MovieAudioExtractionFillBuffer(x, &frames, &list, &flags) != noErr || frames == 0) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + ptrdiff_t(frames * a.mChannelsPerFrame));
  }
  MovieAudioExtractionEnd(x);
  return all;
}

class AvImportSound : public ::testing::TestWithParam<SoundCase> {};

// The sound track: the format, rate and channels ffprobe reports, the samples ffmpeg demultiplexes, and
// decoded, ffmpeg's decoding of the stream from its first sample to its last.
TEST_P(AvImportSound, KeepsTheSoundFfmpegReads) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  const SoundCase &c = GetParam();
  if (!bz_test::EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no encoder " << c.encoder;
  bz_test::TempDir dir;
  const std::string path = MakeFile(dir, c);
  const std::vector<uint8_t> bytes = bz_test::ReadWholeFile(path);
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  EXPECT_TRUE(PL_GetMovieSoundLeftOut(movie).empty());
  Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
  ASSERT_NE(nullptr, sound);
  EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 2, SoundMediaType, movieTrackMediaType));
  Media media = GetTrackMedia(sound);
  SoundDescriptionHandle desc = reinterpret_cast<SoundDescriptionHandle>(NewHandle(0));
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  PL_SoundFormat format{};
  ASSERT_EQ(noErr, PL_ReadSoundFormat(desc, &format));
  DisposeHandle(reinterpret_cast<Handle>(desc));
  auto a = bz_test::ProbeStream(path, "a:0");
  EXPECT_EQ(c.format, format.dataFormat);
  EXPECT_EQ(a["sample_rate"], std::to_string(int(format.asbd.mSampleRate)));
  EXPECT_EQ(a["channels"], std::to_string(format.asbd.mChannelsPerFrame));
  if (c.demuxed) {
    EXPECT_TRUE(DemuxedBytes(path, "a:0") == SampleBytes(media)) << "the samples are the demultiplexed frames";
  }

  UInt32 channels = 0;
  const std::vector<SInt16> ours = ExtractedSound(movie, &channels);
  std::string theirs;
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:a:0 -f s16le -", &theirs));
  ASSERT_EQ(std::to_string(channels), a["channels"]);
  const size_t n = theirs.size() / 2;
  // The track as long as the stream; the extraction renders the movie, whose picture may last longer.
  EXPECT_EQ(TimeValue(n / channels), GetMediaDuration(media)) << "sample frames";
  ASSERT_GE(ours.size(), n);
  int worst = 0;
  for (size_t i = 0; i < n; ++i) {
    SInt16 v;
    std::memcpy(&v, theirs.data() + 2 * i, 2);
    worst = std::max(worst, std::abs(int(v) - int(ours[i])));
  }
  EXPECT_LE(worst, c.maxDifference);
  DisposeMovie(movie);
  EXPECT_TRUE(bytes == bz_test::ReadWholeFile(path)) << "the file was written";
}

INSTANTIATE_TEST_SUITE_P(Files, AvImportSound, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SoundCase> &info) { return std::string(info.param.name); });

// MPEG audio in chunks of 1024 bytes, as some AVI writers interleave constant-rate sound: most frames begin in
// one chunk and end in the next. 576 bytes a frame at 192 kbit/s and 48 kHz, 1152 sample frames each.
std::string MakeChunkedMp2Avi(const bz_test::TempDir &dir) {
  const std::string mp2 = dir.File("tone.mp2"), path = dir.File("chunked.avi");
  EXPECT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y " + std::string(kTone) + " -ac 2 -c:a mp2 -b:a 192k -threads 1 " +
                                   ShellQuote(mp2)));
  // Without its parser the reader hands the file over in blocks of 1024 bytes, which become the chunks.
  EXPECT_EQ(0, bz_test::RunCommand("ffmpeg -v quiet -y -f lavfi -i testsrc2=s=160x120:r=25:d=1 -fflags +noparse -f mp3 "
                                   "-i " + ShellQuote(mp2) + " -map 0:v -map 1:a -c:v mjpeg -c:a copy -f avi -threads 1 " +
                                   ShellQuote(path)));
  return path;
}

// The track's samples are whole frames, those ffmpeg's parser makes, wherever the chunks cut them.
TEST(AvImportSoundChunks, FramesThatSpanChunksAreWhole) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = MakeChunkedMp2Avi(dir);
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
  ASSERT_NE(nullptr, sound);
  Media media = GetTrackMedia(sound);
  const std::string frames = SampleBytes(media);
  EXPECT_TRUE(DemuxedBytes(path, "a:0") == frames);
  // The tone's 48000 sample frames and the encoder's last partial frame.
  EXPECT_EQ(42 * 576u, frames.size());
  EXPECT_EQ(42, GetMediaSampleCount(media));
  EXPECT_EQ(42 * 1152, GetMediaDuration(media));
  DisposeMovie(movie);
}

// A capture stopped in the middle of a chunk: the chunks before it end in the first part of a frame, which
// ffmpeg's parser hands out as a frame of its own. The whole frames before it are the track; the cut one,
// which decodes to nothing, is left out, so that whatever reads the movie's sound reads it to the end.
TEST(AvImportSoundChunks, AFrameCutAtTheEndIsLeftOut) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  std::vector<uint8_t> bytes = bz_test::ReadWholeFile(MakeChunkedMp2Avi(dir));
  // Half-way into the 20th sound chunk ('01wb' and its size); the index behind it goes.
  const std::string tag = "01wb";
  auto at = bytes.begin();
  for (int k = 0; k < 20 && at != bytes.end(); ++k) {
    at = std::search(at, bytes.end(), tag.begin(), tag.end());
    while (at != bytes.end() && (at[4] | at[5] | at[6] | at[7]) == 0)
      at = std::search(at + 4, bytes.end(), tag.begin(), tag.end());
    if (k < 19 && at != bytes.end()) at += 4;
  }
  ASSERT_NE(bytes.end(), at);
  bytes.resize(size_t(at - bytes.begin()) + 8 + 512);
  const std::string cut = dir.File("cut.avi");
  ASSERT_TRUE(bz_test::WriteWholeFile(cut, bytes));
  std::string packets;
  ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " +
                                   ShellQuote(cut), &packets));
  SInt32 whole = 0, parts = 0;
  for (size_t from = 0; from < packets.size();) {
    (std::atoi(packets.c_str() + from) == 576 ? whole : parts) += 1;
    from = packets.find('\n', from);
    if (from == std::string::npos) break;
    ++from;
  }
  ASSERT_EQ(1, parts) << "ffmpeg reads a cut frame at the end: " << packets;
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(cut, &movie));
  Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
  ASSERT_NE(nullptr, sound);
  EXPECT_EQ(whole, GetMediaSampleCount(GetTrackMedia(sound)));
  EXPECT_EQ(size_t(whole) * 576, SampleBytes(GetTrackMedia(sound)).size());
  UInt32 channels = 0;
  EXPECT_EQ(size_t(GetMovieDuration(movie)) * 48000 / size_t(GetMovieTimeScale(movie)) * 2,
            ExtractedSound(movie, &channels).size())
      << "the sound reads to its end";
  DisposeMovie(movie);
}

// Sound that libavcodec cannot read (a WAVE format tag it does not know) gives no track, and the movie names
// it; the pictures open as ever. A DVD program stream's 24-bit LPCM, which no track here keeps, is named
// likewise, by its sample size.
TEST(AvImportSoundLeftOut, SoundNoTrackKeepsIsNamed) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = MakeFile(dir, kCases[6]);  // A-law: format tag 6
  std::vector<uint8_t> bytes = bz_test::ReadWholeFile(path);
  // The sound stream's 'strf': WAVEFORMATEX, whose first field is the format tag.
  const std::string strf = "strf";
  auto at = bytes.begin();
  for (int k = 0; k < 2; ++k) at = std::search(at + (k > 0 ? 4 : 0), bytes.end(), strf.begin(), strf.end());
  ASSERT_NE(bytes.end(), at);
  ASSERT_EQ(6, at[8] | at[9] << 8) << "the second 'strf' is the sound's";
  at[8] = 0x39;
  at[9] = 0x30;
  const std::string unknown = dir.File("unknown.avi");
  ASSERT_TRUE(bz_test::WriteWholeFile(unknown, bytes));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(unknown, &movie));
  EXPECT_NE(nullptr, GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
  EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType));
  EXPECT_EQ(std::vector<std::string>{"format tag 0x3039"}, PL_GetMovieSoundLeftOut(movie));
  DisposeMovie(movie);

  if (!bz_test::EncoderExists("pcm_dvd")) return;
  const std::string vob = dir.File("lpcm24.vob");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=320x240:r=25:d=1 " + std::string(kTone) +
                                   " -c:v mpeg2video -c:a pcm_dvd -sample_fmt s32 -ac 2 -f vob -threads 1 " + ShellQuote(vob)));
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(vob, &movie));
  EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType));
  const std::vector<std::string> named = PL_GetMovieSoundLeftOut(movie);
  ASSERT_EQ(1u, named.size());
  EXPECT_EQ("24-bit PCM", named[0]) << "named by its sample size, not by libavcodec's list of sizes";
  DisposeMovie(movie);
}

}  // namespace
