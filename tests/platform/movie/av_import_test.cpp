// Files that are not QuickTime movies open through libavformat as read-only movies: raw DV, MPEG-1 and MPEG-2
// program and elementary streams, AVI, Matroska files and transport streams report what ffprobe reports (frames, rate, size, field order,
// sound), their samples are the bytes ffmpeg demultiplexes, damaged files give errors and no crash, and the
// files are never written.
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/av_import.h"
#include "platform/movie/av_import_internal.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/dv_audio.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bz_test::ShellQuote;

struct ImportCase {
  const char *name;
  const char *file;       // the file's name, its extension chooses nothing here
  const char *make;       // ffmpeg arguments after the test inputs
  bool sound;             // a sine tone goes in too
  OSType cType;
  OSType soundFormat;     // 0: no sound track
};

// 0.4 s of a moving test card (and a tone): 10 PAL or 12 NTSC frames.
const ImportCase kCases[] = {
    {"dv_pal", "pal.dv", "-vf setfield=bff -pix_fmt yuv420p -flags +ildct+ilme -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv",
     true, 'dvcp', 'vdva'},
    {"dv_ntsc", "ntsc.dv", "-r 30000/1001 -s 720x480 -pix_fmt yuv411p -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv", true,
     'dvc ', 'vdva'},
    {"dv50", "dv50.dv", "-pix_fmt yuv422p -c:v dvvideo -f dv", false, 'dv5p', 0},
    {"mpeg2_ps", "ps.mpg",
     "-c:v mpeg2video -g 6 -bf 2 -b:v 6M -flags +ildct+ilme -top 0 -c:a mp2 -b:a 192k -ac 2 -f vob", true, 'm2v ',
     '.mp2'},
    {"mpeg2_ps_ac3", "ps_ac3.vob", "-c:v mpeg2video -g 6 -bf 2 -b:v 6M -c:a ac3 -ac 2 -f vob", true, 'm2v ', 'ac-3'},
    {"mpeg1_ps", "mpeg1.mpg", "-s 352x288 -c:v mpeg1video -g 6 -bf 2 -c:a mp2 -ac 2 -f mpeg", true, 'm1v ', '.mp2'},
    {"mpeg2_es", "es.m2v", "-c:v mpeg2video -g 6 -bf 2 -b:v 6M -f mpeg2video", false, 'm2v ', 0},
    {"avi_mjpeg", "mjpeg.avi", "-s 320x240 -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 -f avi", true, 'jpeg', 'sowt'},
    {"avi_dv", "dv.avi", "-pix_fmt yuv420p -c:v dvvideo -c:a pcm_s16le -ac 2 -f avi", true, 'dvcp', 'sowt'},
    {"avi_uyvy", "uyvy.avi", "-s 160x120 -c:v rawvideo -pix_fmt uyvy422 -f avi", false, '2vuy', 0},
    {"mkv_h264", "capture.mkv", "-s 320x240 -c:v libx264 -preset veryfast -bf 2 -c:a ac3 -ac 2 -f matroska", true,
     'avc1', 'ac-3'},
    {"mkv_mpeg2", "dvd.mkv", "-c:v mpeg2video -g 6 -bf 2 -b:v 6M -flags +ildct+ilme -top 1 -c:a mp2 -ac 2 -f matroska",
     true, 'm2v ', '.mp2'},
    {"ts_mpeg2", "dvb.ts", "-c:v mpeg2video -g 6 -bf 2 -b:v 6M -flags +ildct+ilme -top 0 -c:a mp2 -ac 2 -f mpegts",
     true, 'm2v ', '.mp2'},
    {"m2ts_h264", "00001.m2ts",
     "-s 320x240 -c:v libx264 -preset veryfast -bf 2 -c:a ac3 -ac 2 -mpegts_m2ts_mode 1 -f mpegts", true, 'avc1',
     'ac-3'},
};

std::ostream &operator<<(std::ostream &os, const ImportCase &c) { return os << c.name; }

// Makes the case's file in dir; its path.
std::string MakeFile(const bz_test::TempDir &dir, const ImportCase &c) {
  const std::string path = dir.File(c.file);
  const bool ntsc = std::string(c.make).find("30000/1001") != std::string::npos;
  std::string inputs = std::string("-f lavfi -i testsrc2=s=720x576:r=") + (ntsc ? "30000/1001" : "25") + ":d=0.4";
  if (c.sound) inputs += " -f lavfi -i sine=f=440:r=48000:d=0.4";
  EXPECT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y " + inputs + " " + c.make + " -threads 1 " + ShellQuote(path))) << c.name;
  return path;
}

// What ffmpeg's demultiplexer hands out for a stream, its packets one after another.
std::string DemuxedBytes(const std::string &path, const char *stream) {
  std::string out;
  EXPECT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:" + stream +
                                       " -c copy -f data -",
                                   &out));
  return out;
}

// The first frame's field order as ffprobe's decoder sees it: 1 progressive, 2 interlaced; top first.
void FfprobeFields(const std::string &path, int *fields, bool *topFirst) {
  std::string out;
  bz_test::RunCommand("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_frames -show_entries "
                      "frame=interlaced_frame,top_field_first -of default=nw=1 " + ShellQuote(path),
                      &out);
  *fields = out.find("interlaced_frame=1") != std::string::npos ? 2 : 1;
  *topFirst = out.find("top_field_first=1") != std::string::npos;
}

// The movie's samples of a media in decode order, one after another.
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

Handle DataRefFor(const std::string &path) {
  Handle ref = nullptr;
  OSType type = 0;
  EXPECT_EQ(noErr, PL_NewDataReferenceFromPath(path.c_str(), &ref, &type));
  return ref;
}

class AvImport : public ::testing::TestWithParam<ImportCase> {
 protected:
  void SetUp() override {
    if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
    if (std::string(GetParam().make).find("libx264") != std::string::npos) {
      if (!bz_test::EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264 encoder";
    }
    path_ = MakeFile(dir_, GetParam());
    bytes_ = bz_test::ReadWholeFile(path_);
    ASSERT_FALSE(bytes_.empty());
  }
  bz_test::TempDir dir_;
  std::string path_;
  std::vector<uint8_t> bytes_;
};

TEST_P(AvImport, OpensAsFfprobeReportsIt) {
  const ImportCase &c = GetParam();
  Handle ref = DataRefFor(path_);
  Boolean graphics = true, asMovie = false;
  ASSERT_EQ(noErr, CanQuickTimeOpenDataRef(ref, URLDataHandlerSubType, &graphics, &asMovie, nullptr, 0));
  EXPECT_TRUE(asMovie);
  EXPECT_FALSE(graphics);
  Movie movie = nullptr;
  ASSERT_EQ(noErr, NewMovieFromDataRef(&movie, newMovieActive, nullptr, ref, URLDataHandlerSubType));
  DisposeHandle(ref);

  auto v = bz_test::ProbeStream(path_, "v:0");
  Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  ASSERT_NE(nullptr, video);
  EXPECT_EQ(nullptr, GetMovieIndTrackType(movie, 2, VideoMediaType, movieTrackMediaType));
  Media media = GetTrackMedia(video);
  Handle desc = NewHandle(0);
  GetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  ASSERT_EQ(noErr, GetMoviesError());
  const ImageDescription id = **reinterpret_cast<ImageDescriptionHandle>(desc);
  EXPECT_EQ(c.cType, id.cType);
  EXPECT_EQ(v["width"], std::to_string(id.width));
  EXPECT_EQ(v["height"], std::to_string(id.height));
  EXPECT_EQ(v["nb_read_frames"], std::to_string(GetMediaSampleCount(media)));
  // Frames evenly spaced at ffprobe's rate, from movie time 0.
  TimeValue firstTime = -1, firstDuration = 0;
  SampleNumToMediaTime(media, 1, &firstTime, &firstDuration);
  const std::string rate = v["r_frame_rate"];
  const long num = std::atol(rate.c_str()), den = std::atol(rate.c_str() + rate.find('/') + 1);
  EXPECT_EQ(long(GetMediaTimeScale(media)) * den, long(firstDuration) * num) << rate;
  EXPECT_EQ(0, GetTrackOffset(video));
  EXPECT_NEAR(double(GetMediaSampleCount(media)) * den / num,
              double(GetTrackDuration(video)) / GetMovieTimeScale(movie), 1e-3);
  int fields = 0;
  bool topFirst = false;
  FfprobeFields(path_, &fields, &topFirst);
  Handle fiel = nullptr;
  if (GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &fiel, 'fiel', 1) == noErr) {
    const UInt8 *f = reinterpret_cast<const UInt8 *>(*fiel);
    EXPECT_EQ(fields, f[0]);
    if (fields == 2) {
      EXPECT_EQ(topFirst ? 9 : 14, f[1]);
    }
    DisposeHandle(fiel);
  } else {
    EXPECT_EQ(1, fields) << "an interlaced source without field information";
  }
  // The pixel aspect as ffprobe reads the stream.
  Handle pasp = nullptr;
  if (v["sample_aspect_ratio"] != "N/A" && v["sample_aspect_ratio"] != "1:1" && v["sample_aspect_ratio"] != "0:1") {
    ASSERT_EQ(noErr, GetImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), &pasp, 'pasp', 1));
    const UInt8 *p = reinterpret_cast<const UInt8 *>(*pasp);
    const std::string aspect = std::to_string(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]) + ":" +
                               std::to_string(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
    EXPECT_EQ(v["sample_aspect_ratio"], aspect);
    DisposeHandle(pasp);
  }
  DisposeHandle(desc);
  // The samples are the stream's bytes as ffmpeg demultiplexes them.
  EXPECT_TRUE(DemuxedBytes(path_, "v:0") == SampleBytes(media));

  Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
  if (c.soundFormat == 0) {
    EXPECT_EQ(nullptr, sound);
  } else {
    ASSERT_NE(nullptr, sound);
    auto a = bz_test::ProbeStream(path_, "a:0");
    Media soundMedia = GetTrackMedia(sound);
    Handle sdesc = NewHandle(0);
    GetMediaSampleDescription(soundMedia, 1, reinterpret_cast<SampleDescriptionHandle>(sdesc));
    const SoundDescription sd = **reinterpret_cast<SoundDescriptionHandle>(sdesc);
    DisposeHandle(sdesc);
    EXPECT_EQ(c.soundFormat, sd.dataFormat);
    EXPECT_EQ(a["sample_rate"], std::to_string(sd.sampleRate >> 16));
    EXPECT_EQ(a["channels"], std::to_string(sd.numChannels));
    if (c.soundFormat == 'vdva') {
      // DV sound lies inside the video frames: the 'vdva' samples are those frames, and the sound extracted from
      // them is ffmpeg's reading of the stream's sound.
      EXPECT_EQ(GetMediaSampleCount(media), GetMediaSampleCount(soundMedia));
      std::string expected;
      ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + ShellQuote(path_) + " -map 0:a:0 -f s16be -", &expected));
      Handle pcm = NewHandle(0);
      ASSERT_EQ(noErr, PL_ExtractDVAudio(soundMedia, 0, -1, pcm, nullptr, nullptr, nullptr));
      EXPECT_TRUE(expected == std::string(*pcm, size_t(GetHandleSize(pcm))));
      DisposeHandle(pcm);
    } else {
      EXPECT_TRUE(DemuxedBytes(path_, "a:0") == SampleBytes(soundMedia));
    }
  }
  DisposeMovie(movie);
  EXPECT_TRUE(bytes_ == bz_test::ReadWholeFile(path_)) << "the file was written";
}

// The file of an imported movie is the user's source: storing the movie into it is refused and leaves it as
// it was. Stored elsewhere, a movie whose samples lie in the pieces of a program stream cannot be named.
TEST_P(AvImport, TheSourceIsNeverWritten) {
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie));
  Handle ref = DataRefFor(path_);
  DataHandler dh = nullptr;
  ASSERT_EQ(noErr, OpenMovieStorage(ref, URLDataHandlerSubType, kDataHCanRead | kDataHCanWrite, &dh));
  EXPECT_EQ(wrPermErr, AddMovieToStorage(movie, dh));
  EXPECT_EQ(wrPermErr, UpdateMovieInStorage(movie, dh));
  EXPECT_EQ(noErr, CloseMovieStorage(dh));
  DisposeHandle(ref);
  EXPECT_TRUE(bytes_ == bz_test::ReadWholeFile(path_));

  const std::string other = dir_.File("reference.mov");
  Handle otherRef = DataRefFor(other);
  ASSERT_EQ(noErr, CreateMovieStorage(otherRef, URLDataHandlerSubType, 'TVOD', 0, 0, &dh, nullptr));
  const std::string name = GetParam().file;
  const std::string kind = name.substr(name.rfind('.'));
  const bool pieces = kind == ".mpg" || kind == ".vob" || kind == ".ts" || kind == ".m2ts";
  EXPECT_EQ(pieces ? couldNotResolveDataRef : noErr, AddMovieToStorage(movie, dh));
  EXPECT_EQ(noErr, CloseMovieStorage(dh));
  DisposeHandle(otherRef);
  DisposeMovie(movie);
  EXPECT_TRUE(bytes_ == bz_test::ReadWholeFile(path_));
}

INSTANTIATE_TEST_SUITE_P(Files, AvImport, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ImportCase> &info) { return std::string(info.param.name); });

// ---- Files that do not import ----

OSErr OpenResult(const std::string &path, Movie *movie) {
  Handle ref = DataRefFor(path);
  OSErr err = NewMovieFromDataRef(movie, 0, nullptr, ref, URLDataHandlerSubType);
  DisposeHandle(ref);
  return err;
}

TEST(AvImportRefusals, FilesOfOtherKindsAreNoMovies) {
  bz_test::TempDir dir;
  std::vector<uint8_t> text(4000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t("just some words\n"[i % 16]);
  std::vector<uint8_t> noise(70000);
  std::srand(11);
  for (auto &b : noise) b = uint8_t(std::rand());
  for (const auto &[name, bytes] : {std::pair{"notes.mpg", text}, std::pair{"noise.dv", noise},
                                    std::pair{"empty.avi", std::vector<uint8_t>{}}}) {
    SCOPED_TRACE(name);
    const std::string path = dir.File(name);
    ASSERT_TRUE(bz_test::WriteWholeFile(path, bytes));
    EXPECT_FALSE(PL_CanImportMovieFile(path));
    Movie movie = nullptr;
    EXPECT_EQ(noMovieFound, OpenResult(path, &movie));
    EXPECT_EQ(nullptr, movie);
  }
}

// Truncated and garbled streams open with what they still hold, or give an error; drawing what opened gives a
// picture or an error; nothing crashes and the file is not touched.
TEST(AvImportDamage, TruncatedAndGarbledFilesGiveWhatTheyHoldOrAnError) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  for (const ImportCase &c : kCases) {
    const std::string name = c.name;
    if (name != "dv_pal" && name != "mpeg2_ps" && name != "avi_mjpeg" && name != "mpeg2_es") continue;
    const std::string path = MakeFile(dir, c);
    const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
    for (int k = 1; k <= 7; ++k) {
      SCOPED_TRACE(name + " cut or garbled, step " + std::to_string(k));
      std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(k) / 8));
      if (k % 2 == 0) {
        // Garbled instead of cut: a stretch of random bytes in the middle.
        bytes = whole;
        std::srand(unsigned(k));
        for (size_t i = whole.size() * size_t(k) / 16; i < whole.size() * size_t(k) / 16 + 3000; ++i)
          bytes[i] = uint8_t(std::rand());
      }
      const std::string damaged = dir.File("damaged_" + std::string(c.file));
      ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
      Movie movie = nullptr;
      OSErr err = OpenResult(damaged, &movie);
      if (err != noErr) {
        EXPECT_TRUE(err == noMovieFound || err == kPL_MovieSampleTableErr) << err;
        continue;
      }
      Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
      ASSERT_NE(nullptr, track);
      Rect box{};
      GetMovieBox(movie, &box);
      GWorldPtr world = nullptr;
      ASSERT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0));
      SetMovieGWorld(movie, world, nullptr);
      OSType eyes = VisualMediaCharacteristic;
      TimeValue t = 0;
      GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
      while (t >= 0) {
        SetMovieTimeValue(movie, t);
        MoviesTask(movie, 0);
        const OSErr drawn = GetMovieStatus(movie, nullptr);
        EXPECT_TRUE(drawn == noErr || drawn == codecBadDataErr || drawn == eofErr) << drawn;
        GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
      }
      DisposeMovie(movie);
      DisposeGWorld(world);
      EXPECT_TRUE(bytes == bz_test::ReadWholeFile(damaged));
    }
  }
}

// A DV stream cut inside a frame keeps its whole frames and notes the one left out; less than one frame is a
// damaged movie.
TEST(AvImportDamage, DVKeepsItsWholeFrames) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = MakeFile(dir, kCases[0]);
  ASSERT_EQ(0, truncate(path.c_str(), 3 * 144000 + 5000));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, OpenResult(path, &movie));
  EXPECT_EQ(3, GetMediaSampleCount(GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType))));
  EXPECT_EQ(1, PL_GetMoviePicturesLeftOut(movie));
  DisposeMovie(movie);
  ASSERT_EQ(0, truncate(path.c_str(), 100000));
  EXPECT_EQ(kPL_MovieMdatHeaderErr, OpenResult(path, &movie));
}

// A colour matrix outside those defined (the stream's byte is reserved) means no matrix: a 720-line picture is
// then drawn as BT.709, as when the stream names none, and nothing reads it as a colour space it is not.
TEST(AvImportDamage, AReservedColourMatrixIsTakenAsNone) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string made = dir.File("709.m2v");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=1280x720:r=25:d=0.12 -c:v mpeg2video "
                                   "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -f mpeg2video -threads 1 " +
                                   ShellQuote(made)));
  std::vector<uint8_t> bytes = bz_test::ReadWholeFile(made);
  // The sequence display extension with its colour description: start code, 0x2?|1, primaries, transfer, matrix.
  size_t at = 0;
  while (at + 8 <= bytes.size() && !(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1 &&
                                     bytes[at + 3] == 0xB5 && (bytes[at + 4] >> 4) == 2 && (bytes[at + 4] & 1) != 0))
    ++at;
  ASSERT_LT(at + 8, bytes.size());
  auto drawn = [&](uint8_t matrix) {
    bytes[at + 7] = matrix;
    const std::string path = dir.File("matrix" + std::to_string(matrix) + ".m2v");
    EXPECT_TRUE(bz_test::WriteWholeFile(path, bytes));
    std::vector<UInt8> pixels;
    Movie movie = nullptr;
    EXPECT_EQ(noErr, OpenResult(path, &movie));
    if (movie == nullptr) return pixels;
    PL_MediaDecoder *decoder = nullptr;
    EXPECT_EQ(noErr, PL_NewMediaDecoder(
                         GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType)), &decoder));
    const Rect box{0, 0, 72, 128};
    GWorldPtr world = nullptr;
    EXPECT_EQ(noErr, QTNewGWorld(&world, k32ARGBPixelFormat, &box, nullptr, nullptr, 0));
    if (decoder != nullptr && world != nullptr) {
      PixMapHandle pm = GetGWorldPixMap(world);
      EXPECT_EQ(noErr, PL_MediaDecoderDraw(decoder, 0, pm, &box, nullptr));
      const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
      for (int y = 0; y < 72; ++y)
        pixels.insert(pixels.end(), base + size_t(y) * size_t(GetPixRowBytes(pm)),
                      base + size_t(y) * size_t(GetPixRowBytes(pm)) + 128 * 4);
    }
    if (world != nullptr) DisposeGWorld(world);
    PL_DisposeMediaDecoder(decoder);
    DisposeMovie(movie);
    return pixels;
  };
  const std::vector<UInt8> none = drawn(2), reserved = drawn(243), bt601 = drawn(6);
  ASSERT_FALSE(none.empty());
  EXPECT_TRUE(none == reserved);
  EXPECT_FALSE(bt601 == reserved);  // the matrix shows in this drawing
}

}  // namespace

// An AVI without a whole index (an interrupted capture leaves none, a damaged one lists only some chunks) holds
// every frame ffmpeg decodes from it and the sound ffmpeg demultiplexes, or it gives an error: never fewer
// frames.
TEST(AvImportDamage, AnAviWithoutAWholeIndexKeepsEveryFrame) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = dir.File("capture.avi");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25:d=4 -f lavfi -i "
                                   "sine=f=440:r=48000:d=4 -s 320x240 -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 -f avi -threads 1 " +
                                   ShellQuote(path)));
  const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
  const std::string tag = "idx1";
  const auto idx1 = size_t(std::find_end(whole.begin(), whole.end(), tag.begin(), tag.end()) - whole.begin());
  ASSERT_LT(idx1, whole.size());
  auto cut = [&](size_t size) { return std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(size)); };
  auto garbled = [&](size_t at, size_t count) {
    std::vector<uint8_t> bytes = whole;
    std::srand(7);
    for (size_t i = at; i < at + count; ++i) bytes[i] = uint8_t(std::rand());
    return bytes;
  };
  std::vector<uint8_t> renamed = whole;
  std::copy_n("JUNK", 4, renamed.begin() + ptrdiff_t(idx1));
  const std::pair<const char *, std::vector<uint8_t>> kDamage[] = {
      {"index cut", cut(idx1 + 8 + (whole.size() - idx1) / 2)},
      {"index missing", cut(idx1)},
      {"index made junk", renamed},
      {"data cut by 1 %", cut(whole.size() * 99 / 100)},
      {"data cut by a third", cut(whole.size() * 2 / 3)},
      {"200 bytes garbled in the data", garbled(whole.size() / 2, 200)},
      {"200 bytes garbled in the index", garbled(idx1 + 400, 200)},
  };
  for (const auto &[name, bytes] : kDamage) {
    SCOPED_TRACE(name);
    const std::string damaged = dir.File("damaged.avi");
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
    const int decoded = std::atoi(bz_test::ProbeStream(damaged, "v:0")["nb_read_frames"].c_str());
    Movie movie = nullptr;
    const OSErr err = OpenResult(damaged, &movie);
    if (err != noErr) {
      EXPECT_EQ(kPL_MovieSampleTableErr, err);
      continue;
    }
    Track video = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
    ASSERT_NE(nullptr, video);
    // ffmpeg decodes what there is of a picture the end cuts short; the movie leaves it out.
    EXPECT_EQ(decoded - PL_GetMoviePicturesLeftOut(movie), GetMediaSampleCount(GetTrackMedia(video)));
    Track sound = GetMovieIndTrackType(movie, 1, SoundMediaType, movieTrackMediaType);
    ASSERT_NE(nullptr, sound);
    // So is a sound chunk the end cuts short (ffmpeg hands out what there is of it): less than a frame's sound.
    const size_t demuxed = DemuxedBytes(damaged, "a:0").size(), kept = SampleBytes(GetTrackMedia(sound)).size();
    EXPECT_LE(kept, demuxed);
    EXPECT_LT(demuxed - kept, size_t(48000 * 4 / 25));
    DisposeMovie(movie);
    EXPECT_TRUE(bytes == bz_test::ReadWholeFile(damaged));
  }
}

// Every picture of a movie drawn in turn at the movie's frame times, as a run reads it: noErr or the first error.
OSErr DrawEveryPicture(Movie movie) {
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  PL_MediaDecoder *decoder = nullptr;
  OSErr err = PL_NewMediaDecoder(track != nullptr ? GetTrackMedia(track) : nullptr, &decoder);
  if (err != noErr) return err;
  PL_MediaDecoderDecodeAhead(decoder);
  Rect box{};
  GetMovieBox(movie, &box);
  GWorldPtr world = nullptr;
  err = QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0);
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = 0;
  GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
  while (err == noErr && t >= 0) {
    err = PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(t, track), GetGWorldPixMap(world), &box, nullptr);
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
  }
  if (world != nullptr) DisposeGWorld(world);
  PL_DisposeMediaDecoder(decoder);
  return err;
}

// A 4 s PAL Motion-JPEG capture with its sound, cut at each whole percent as an interrupted capture leaves it:
// the movie holds every picture whose chunk lies whole in the file (where ffmpeg's reading of the whole file puts
// them) and draws each of them; a picture that the cut runs through is left out and noted; a file without a whole
// picture is damaged. (Whole runs at some of these cuts, against ffmpeg's count of the cut file, are in
// tests/movie/runs/damaged_endings_test.cpp.)
TEST(AvImportDamage, AviCutAtEveryPercentKeepsItsWholePictures) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = dir.File("capture.avi");
  // Small pictures: what matters is where the cuts fall among the chunks.
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=192x144:r=25:d=4 -f lavfi -i "
                                   "sine=f=440:r=48000:d=4 -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 -f avi -threads 1 " +
                                   ShellQuote(path)));
  const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
  // Where each picture's data lies (ffprobe gives the data's position; its chunk header is the 8 bytes before).
  std::string listed;
  ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of compact=p=0 " +
                                       ShellQuote(path),
                                   &listed));
  std::vector<std::pair<size_t, size_t>> pictures;  // data position and size
  for (size_t at = listed.find("size="); at != std::string::npos; at = listed.find("size=", at + 1)) {
    const size_t pos = listed.find("pos=", at);
    ASSERT_NE(std::string::npos, pos);
    pictures.emplace_back(std::strtoull(listed.c_str() + pos + 4, nullptr, 10),
                          std::strtoull(listed.c_str() + at + 5, nullptr, 10));
  }
  ASSERT_EQ(100u, pictures.size());
  int leftOut = 0;
  for (int percent = 1; percent <= 99; ++percent) {
    SCOPED_TRACE("cut at " + std::to_string(percent) + " %");
    const size_t cut = whole.size() * size_t(percent) / 100;
    const auto wholeOnes = std::count_if(pictures.begin(), pictures.end(),
                                         [cut](const auto &p) { return p.first + p.second <= cut; });
    const bool throughOne = std::any_of(pictures.begin(), pictures.end(),
                                        [cut](const auto &p) { return p.first <= cut && cut < p.first + p.second; });
    const std::string damaged = dir.File("cut.avi");
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(cut));
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
    Movie movie = nullptr;
    const OSErr err = OpenResult(damaged, &movie);
    if (wholeOnes == 0) {
      EXPECT_EQ(throughOne ? OSErr(kPL_MovieMdatHeaderErr) : OSErr(noMovieFound), err);
      continue;
    }
    ASSERT_EQ(noErr, err);
    EXPECT_EQ(wholeOnes,
              GetMediaSampleCount(GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType))));
    EXPECT_EQ(throughOne ? 1 : 0, PL_GetMoviePicturesLeftOut(movie));
    // What ffmpeg decodes of the cut file: the same pictures, and the cut one where it makes something of it.
    const int ffmpegKeeps = std::atoi(bz_test::ProbeStream(damaged, "v:0")["nb_read_frames"].c_str());
    EXPECT_TRUE(wholeOnes == ffmpegKeeps || (throughOne && wholeOnes == ffmpegKeeps - 1))
        << "kept " << wholeOnes << ", ffmpeg " << ffmpegKeeps;
    leftOut += throughOne ? 1 : 0;
    EXPECT_EQ(noErr, DrawEveryPicture(movie));
    DisposeMovie(movie);
    EXPECT_TRUE(bytes == bz_test::ReadWholeFile(damaged));
  }
  EXPECT_GT(leftOut, 10) << "the cuts fall between chunks: the table shows nothing";
}


// What a cut file keeps: every picture that lies whole before the cut (at least `surely`), none the cut runs
// through (at most `atMost`), as many as ffmpeg decodes of it or one fewer, and the one left out counted.
static SInt32 ExpectCutKeepsItsWholePictures(Movie movie, const std::string &damaged, SInt32 surely, SInt32 atMost) {
  const SInt32 kept =
      GetMediaSampleCount(GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType)));
  EXPECT_GE(kept, surely) << "a whole picture is lost";
  EXPECT_LE(kept, atMost) << "a picture the cut runs through is kept";
  const int ffmpegKeeps = std::atoi(bz_test::ProbeStream(damaged, "v:0")["nb_read_frames"].c_str());
  EXPECT_TRUE(kept == ffmpegKeeps || kept == ffmpegKeeps - 1) << "kept " << kept << ", ffmpeg " << ffmpegKeeps;
  const SInt32 leftOut = PL_GetMoviePicturesLeftOut(movie);
  EXPECT_TRUE(leftOut == 0 || leftOut == 1) << leftOut;
  if (kept < ffmpegKeeps) {
    EXPECT_EQ(1, leftOut);
  }
  return kept;
}
// An MPEG-2 program stream with sound cut at each whole percent: it opens with the pictures before the cut (a
// stream without a whole one is damaged), never as a table that contradicts itself, and every picture draws;
// it keeps every picture that lies whole before the cut and none that does not, also where the cut falls
// between two packs; the later the cut, the more pictures.
TEST(AvImportDamage, ProgramStreamCutAtEveryPercentKeepsItsWholePictures) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  bz_test::TempDir dir;
  const std::string path = dir.File("recording.mpg");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=352x288:r=25:d=1 -f lavfi "
                                   "-i sine=f=440:r=48000:d=1 -threads 1 -c:v mpeg2video -bf 2 -g 12 -b:v 4M -c:a mp2 "
                                   "-ac 2 -f vob " +
                                   ShellQuote(path)));
  const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
  // Where each picture begins: the position of the packet its first bytes lie in. Packets are at most a pack of
  // 2048 bytes, so a picture lies whole before a cut at least when the packet where the next one begins does,
  // and at most when the next one begins before it.
  std::string listed;
  ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " +
                                       ShellQuote(path),
                                   &listed));
  std::vector<size_t> starts;
  for (size_t at = 0; at < listed.size(); at = listed.find('\n', at) + 1) {
    starts.push_back(std::strtoull(listed.c_str() + at, nullptr, 10));
    if (listed.find('\n', at) == std::string::npos) break;
  }
  ASSERT_EQ(25u, starts.size());
  // The last picture ends with the last video packet.
  size_t videoEnd = 0;
  for (size_t at = 0; at + 6 <= whole.size(); ++at)
    if (whole[at] == 0 && whole[at + 1] == 0 && whole[at + 2] == 1 && whole[at + 3] == 0xE0)
      videoEnd = at + 6 + size_t(whole[at + 4] << 8 | whole[at + 5]);
  ASSERT_GT(videoEnd, starts.back());
  // Cuts at every percent, and two bytes behind some whole packets of sound: a start code cut off there is the
  // file's end, not a loss inside that the picture being carried could have lost its tail to.
  std::vector<size_t> cuts;
  for (int percent = 1; percent <= 99; ++percent) cuts.push_back(whole.size() * size_t(percent) / 100);
  for (size_t at = 0, sound = 0; at + 6 <= whole.size(); ++at)
    if (whole[at] == 0 && whole[at + 1] == 0 && whole[at + 2] == 1 && whole[at + 3] == 0xC0 && ++sound % 5 == 0)
      cuts.push_back(at + 6 + size_t(whole[at + 4] << 8 | whole[at + 5]) + 2);
  std::sort(cuts.begin(), cuts.end());
  SInt32 before = 0;
  int betweenPacks = 0;
  for (const size_t cut : cuts) {
    if (cut >= whole.size()) continue;
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    betweenPacks += cut % 2048 == 0 ? 1 : 0;
    SInt32 surely = 0, atMost = 0;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      surely += starts[k + 1] + 2048 <= cut ? 1 : 0;
      atMost += starts[k + 1] < cut ? 1 : 0;
    }
    surely += videoEnd <= cut ? 1 : 0;
    atMost += videoEnd <= cut ? 1 : 0;
    const std::string damaged = dir.File("cut.mpg");
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(cut));
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
    Movie movie = nullptr;
    const OSErr err = OpenResult(damaged, &movie);
    if (err != noErr) {
      EXPECT_TRUE(err == kPL_MovieMdatHeaderErr || err == noMovieFound) << err;
      EXPECT_EQ(0, before) << "a longer cut has pictures";
      EXPECT_EQ(0, surely);
      continue;
    }
    const SInt32 pictures = ExpectCutKeepsItsWholePictures(movie, damaged, surely, atMost);
    EXPECT_GE(pictures, before);
    before = pictures;
    EXPECT_EQ(noErr, DrawEveryPicture(movie));
    DisposeMovie(movie);
  }
  EXPECT_GE(before, 24);
  EXPECT_GT(betweenPacks, 0) << "no cut falls between two packs: the table does not show that case";
}

// Every picture of a movie in turn at the movie's frame times, as a run reads it: the luma of each (its 2vuy
// drawing's every second byte), one after another; empty at the first error.
std::string LumaOfEveryPicture(Movie movie) {
  std::string luma;
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  PL_MediaDecoder *decoder = nullptr;
  if (PL_NewMediaDecoder(track != nullptr ? GetTrackMedia(track) : nullptr, &decoder) != noErr) return luma;
  PL_MediaDecoderDecodeAhead(decoder);
  Rect box{};
  GetMovieBox(movie, &box);
  GWorldPtr world = nullptr;
  OSErr err = QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0);
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = 0;
  GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
  while (err == noErr && t >= 0) {
    PixMapHandle pm = GetGWorldPixMap(world);
    err = PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(t, track), pm, &box, nullptr);
    const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    for (int y = 0; err == noErr && y < box.bottom - box.top; ++y)
      for (int x = 0; x < box.right - box.left; ++x) luma.push_back(char(base[size_t(y) * size_t(GetPixRowBytes(pm)) + 2 * size_t(x) + 1]));
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
  }
  if (world != nullptr) DisposeGWorld(world);
  PL_DisposeMediaDecoder(decoder);
  return err == noErr ? luma : std::string();
}

// An Xvid capture with packed B-frames (a chunk holds a P- and a B-picture, a placeholder chunk follows), cut at
// each whole percent: every picture the movie keeps is ffmpeg's picture of the same index in the cut file, and
// it keeps all of ffmpeg's pictures but the one the cut runs through.
TEST(AvImportDamage, XvidWithPackedBFramesCutAtEveryPercentEndsOnTheRightPicture) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  if (!bz_test::EncoderExists("libxvid")) GTEST_SKIP() << "ffmpeg has no libxvid encoder";
  bz_test::TempDir dir;
  const std::string path = dir.File("xvid.avi");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=160x120:r=25:d=2 -threads 1 "
                                   "-c:v libxvid -bf 2 -g 12 -f avi " +
                                   ShellQuote(path)));
  const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
  constexpr size_t kFrameBytes = 160 * 120;
  for (int percent = 1; percent <= 99; ++percent) {
    SCOPED_TRACE("cut at " + std::to_string(percent) + " %");
    const std::string damaged = dir.File("cut.avi");
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * size_t(percent) / 100));
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
    std::string theirs;
    bz_test::RunCommand("ffmpeg -v quiet -threads 1 -i " + ShellQuote(damaged) +
                            " -map 0:v:0 -fps_mode passthrough -vf extractplanes=y -f rawvideo -",
                        &theirs);
    Movie movie = nullptr;
    const OSErr err = OpenResult(damaged, &movie);
    if (err != noErr) {
      EXPECT_TRUE(err == kPL_MovieMdatHeaderErr || err == noMovieFound || err == kPL_MovieSampleTableErr) << err;
      EXPECT_LE(theirs.size(), kFrameBytes) << "ffmpeg decodes more than one picture";
      continue;
    }
    const std::string ours = LumaOfEveryPicture(movie);
    DisposeMovie(movie);
    ASSERT_FALSE(ours.empty()) << "a picture does not draw";
    const size_t kept = ours.size() / kFrameBytes, decoded = theirs.size() / kFrameBytes;
    EXPECT_TRUE(kept == decoded || kept + 1 == decoded) << "kept " << kept << ", ffmpeg " << decoded;
    for (size_t k = 0; k < std::min(kept, decoded); ++k)
      EXPECT_EQ(0, ours.compare(k * kFrameBytes, kFrameBytes, theirs, k * kFrameBytes, kFrameBytes))
          << "picture " << k << " of " << kept;
  }
}

// A Matroska capture and a transport stream recording, both H.264 with sound, cut at each whole percent: each
// opens with the pictures whose data lies whole before the cut and no other (a file without a whole one is
// damaged), also where the cut falls between two transport packets, notes the one the cut runs through, draws
// every picture, and keeps as many as ffmpeg decodes of the cut file or one fewer (ffmpeg decodes what there is
// of the cut one).
TEST(AvImportDamage, MatroskaAndTransportStreamsCutAtEveryPercentKeepTheirWholePictures) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  if (!bz_test::EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264 encoder";
  bz_test::TempDir dir;
  for (const char *name : {"capture.mkv", "recording.ts"}) {
    const std::string path = dir.File(name);
    const bool mkv = std::string(name).find(".mkv") != std::string::npos;
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -threads 1 -f lavfi -i testsrc2=s=320x240:r=25:d=1 -f lavfi "
                                     "-i sine=f=440:r=48000:d=1 -threads 1 -c:v libx264 -preset veryfast -bf 2 -g 12 "
                                     "-c:a " + std::string(mkv ? "ac3" : "mp2") + " -ac 2 " + ShellQuote(path)));
    const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path);
    // Each picture's data: a Matroska block at the packet's place (its header, at most 16 bytes, in front), a
    // transport stream's PES packet from the transport packet of 188 bytes where it begins to where the next
    // picture's begins.
    std::string listed;
    ASSERT_EQ(0, bz_test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of "
                                     "compact=p=0 " + ShellQuote(path),
                                     &listed));
    std::vector<std::pair<size_t, size_t>> pictures;  // where each begins and its size
    for (size_t at = listed.find("size="); at != std::string::npos; at = listed.find("size=", at + 1)) {
      const size_t pos = listed.find("pos=", at);
      ASSERT_NE(std::string::npos, pos);
      pictures.emplace_back(std::strtoull(listed.c_str() + pos + 4, nullptr, 10),
                            std::strtoull(listed.c_str() + at + 5, nullptr, 10));
    }
    ASSERT_EQ(25u, pictures.size()) << name;
    // A transport stream's pictures end with the last transport packet of their PES packet: the one before the
    // next that begins a PES packet of the same stream (the video's, whose PES packets begin 00 00 01 E0).
    std::vector<size_t> pesEnds;
    int videoPid = -1;
    for (size_t at = 0; !mkv && at + 188 <= whole.size(); at += 188) {
      const uint8_t *p = whole.data() + at;
      const int pid = (p[1] & 0x1F) << 8 | p[2];
      const size_t payload = 4 + ((p[3] & 0x20) != 0 ? 1 + size_t(p[4]) : 0);
      const bool start = (p[1] & 0x40) != 0;
      if (videoPid < 0 && start && payload + 4 <= 188 && p[payload] == 0 && p[payload + 1] == 0 &&
          p[payload + 2] == 1 && p[payload + 3] == 0xE0)
        videoPid = pid;
      if (pid != videoPid) continue;
      if (start) pesEnds.push_back(0);
      if (!pesEnds.empty()) pesEnds.back() = at + 188;
    }
    if (!mkv) {
      ASSERT_EQ(pictures.size(), pesEnds.size());
    }
    for (int percent = 1; percent <= 99; ++percent) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(percent) + " %");
      const size_t cut = whole.size() * size_t(percent) / 100;
      SInt32 surely = 0, atMost = 0;
      for (size_t k = 0; k < pictures.size(); ++k) {
        if (mkv) {
          surely += pictures[k].first + 16 + pictures[k].second <= cut ? 1 : 0;
          atMost += pictures[k].first + pictures[k].second <= cut ? 1 : 0;
        } else {
          surely += k + 1 < pictures.size() && pictures[k + 1].first + 188 <= cut ? 1 : 0;
          atMost += pesEnds[k] <= cut ? 1 : 0;
        }
      }
      const std::string damaged = dir.File(std::string("cut") + (mkv ? ".mkv" : ".ts"));
      const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(cut));
      ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));
      Movie movie = nullptr;
      const OSErr err = OpenResult(damaged, &movie);
      if (err != noErr) {
        EXPECT_TRUE(err == kPL_MovieMdatHeaderErr || err == noMovieFound) << err;
        EXPECT_EQ(0, surely);
        continue;
      }
      ExpectCutKeepsItsWholePictures(movie, damaged, surely, atMost);
      EXPECT_EQ(noErr, DrawEveryPicture(movie));
      DisposeMovie(movie);
      EXPECT_TRUE(bytes == bz_test::ReadWholeFile(damaged));
    }
  }
}

namespace {

// Time codes as frame numbers, as DV frames and MPEG group headers state them. Drop-frame codes skip the first
// numbers of each minute but every tenth, so the frame after 00:00:59;29 is 00:01:00;02; the flag means nothing
// at rates that do not drop.
TEST(AvImportTimeCodes, CountFramesDroppingNumbersOnlyWhereTheRateDoes) {
  struct Case {
    int h, m, s, f, fps;
    bool drop;
    SInt64 frame;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 25, false, 0},
      {1, 2, 3, 4, 25, false, ((62 * 60) + 3) * 25 + 4},
      {0, 1, 0, 0, 25, true, 1500},          // no dropping at 25
      {0, 0, 59, 29, 30, true, 1799},
      {0, 1, 0, 2, 30, true, 1800},          // numbers 0 and 1 of the minute skipped
      {0, 1, 0, 2, 30, false, 1802},
      {0, 10, 0, 0, 30, true, 17982},        // each tenth minute keeps its numbers
      {0, 11, 0, 2, 30, true, 17982 + 1800},
      {23, 59, 59, 29, 30, true, 2589407},   // the last frame of a day at 29.97
      {0, 1, 0, 4, 60, true, 3600},          // 59.94 skips four
      {0, 0, 0, 25, 25, false, -1},          // fields out of range
      {0, 0, 60, 0, 25, false, -1},
      {0, 60, 0, 0, 25, false, -1},
      {24, 0, 0, 0, 25, false, -1},
      {0, 0, 0, 0, 0, false, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s << (c.drop ? ";" : ":") << c.f << " at " << c.fps);
    EXPECT_EQ(c.frame, pl_import::TimeCodeFrameNumber(c.h, c.m, c.s, c.f, c.fps, c.drop));
  }
}

}  // namespace
