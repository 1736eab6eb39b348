// Drawing movies of compressed codecs into '2vuy' worlds gives, frame by frame, in order and after seeks,
// what ffmpeg's own decoder converted to UYVY gives; the drawing-complete procedure follows every drawing;
// damaged and truncated sample data give errors, never crashes.
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/av_import.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/testing/decoder_counts.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <type_traits>
#include <unistd.h>

namespace {

// Largest difference allowed between our bytes and ffmpeg's: the same decoder and converter run on both
// sides (they agree exactly today), so anything beyond rounding is a fault.
constexpr int kTolerance = 2;

struct CodecCase {
  const char *name;
  const char *encoder;  // ffmpeg encoder that must exist
  int width, height, frames;
  const char *args;     // encoding arguments after the input
  const char *file = "mov";  // the file's kind: QuickTime, or one that libavformat imports
};

// Every frame, not only the first, must be the reference decoder's: codecs whose decoders look at the key
// flag of their samples (PNG, Animation) take a sample without it as a change to the previous picture.
const CodecCase kCases[] = {
    {"dv_pal", "dvvideo", 720, 576, 8, "-c:v dvvideo -s 720x576 -pix_fmt yuv420p"},
    {"dv_ntsc", "dvvideo", 720, 480, 6, "-c:v dvvideo -s 720x480 -r 30000/1001 -pix_fmt yuv411p"},
    {"dvcpro50", "dvvideo", 720, 576, 4, "-c:v dvvideo -s 720x576 -pix_fmt yuv422p"},
    {"dvcprohd", "dvvideo", 1280, 1080, 3, "-c:v dvvideo -r 30000/1001 -pix_fmt yuv422p"},
    {"mjpeg", "mjpeg", 320, 240, 8, "-c:v mjpeg -q:v 4 -pix_fmt yuvj422p"},
    {"h264", "libx264", 320, 240, 12, "-c:v libx264 -preset veryfast -bf 2 -g 5 -pix_fmt yuv420p"},
    {"mpeg4", "mpeg4", 320, 240, 12, "-c:v mpeg4 -bf 2 -g 5 -q:v 5"},
    {"png", "png", 160, 120, 8, "-c:v png -pix_fmt rgb24"},
    {"animation", "qtrle", 160, 120, 8, "-c:v qtrle -pix_fmt rgb24 -g 4"},
    {"prores", "prores_ks", 320, 240, 6, "-c:v prores_ks -profile:v 2"},
    {"raw_rgb", "rawvideo", 160, 120, 6, "-c:v rawvideo -pix_fmt rgb24"},
    {"v210", "v210", 320, 240, 6, "-c:v v210"},
    {"dv_stream", "dvvideo", 720, 576, 8, "-c:v dvvideo -pix_fmt yuv420p -f dv", "dv"},
    {"mpeg2_program_stream", "mpeg2video", 720, 576, 14, "-c:v mpeg2video -g 6 -bf 2 -f vob", "mpg"},
    {"mpeg2_elementary_stream", "mpeg2video", 352, 288, 14, "-c:v mpeg2video -g 6 -bf 2 -f mpeg2video", "m2v"},
    {"avi_mjpeg", "mjpeg", 320, 240, 8, "-c:v mjpeg -q:v 4 -f avi", "avi"},
};

std::ostream &operator<<(std::ostream &os, const CodecCase &c) { return os << c.name; }

struct DrawCount {
  int calls = 0;
  Movie movie = nullptr;
};

OSErr CountDrawing(Movie movie, long refCon) {
  auto *count = reinterpret_cast<DrawCount *>(refCon);
  ++count->calls;
  count->movie = movie;
  return noErr;
}

// Start times of the movie's frames, from the interesting-time walk.
std::vector<TimeValue> FrameTimes(Movie movie) {
  std::vector<TimeValue> times;
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = 0;
  GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
  while (t >= 0) {
    times.push_back(t);
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
  }
  return times;
}

class MovieDrawing : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    const CodecCase &c = GetParam();
    if (!bz_test::RequireFfmpeg()) return;
    if (!bz_test::EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no encoder " << c.encoder;
    const bool quickTime = std::string(c.file) == "mov";
    path_ = dir_.File(std::string(c.name) + "." + c.file);
    std::string raw = dir_.File(std::string(c.name) + ".uyvy");
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + std::to_string(c.width) + "x" +
                                     std::to_string(c.height) + ":r=25 -frames:v " + std::to_string(c.frames) + " " +
                                     c.args + (quickTime ? " -movflags +faststart" : "") + " -threads 1 " +
                                     bz_test::ShellQuote(path_)));
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + bz_test::ShellQuote(path_) +
                                     " -f rawvideo -pix_fmt uyvy422 -threads 1 " + bz_test::ShellQuote(raw)));
    reference_ = bz_test::ReadWholeFile(raw);
    frameBytes_ = size_t(c.width) * 2 * size_t(c.height);
    if (std::string(c.args).find("yuv411p") != std::string::npos) {
      // 4:1:1 chroma stands on the first pixel of its four (DV's siting, which ffmpeg's scaler does not
      // follow): the reference is ffmpeg's planes, the odd pairs taking the rounded mean of the samples around.
      const std::string planar = dir_.File(std::string(c.name) + ".411");
      ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + bz_test::ShellQuote(path_) +
                                       " -f rawvideo -pix_fmt yuv411p -threads 1 " + bz_test::ShellQuote(planar)));
      const std::vector<UInt8> p = bz_test::ReadWholeFile(planar);
      const size_t w = size_t(c.width), h = size_t(c.height), cw = w / 4, planeBytes = w * h + 2 * cw * h;
      ASSERT_EQ(p.size(), planeBytes * size_t(c.frames));
      for (size_t f = 0; f < size_t(c.frames); ++f)
        for (size_t y = 0; y < h; ++y)
          for (size_t i = 0; i < w / 2; ++i) {
            const UInt8 *frame = p.data() + f * planeBytes;
            const size_t k = i / 2, next = std::min(k + 1, cw - 1);
            auto chroma = [&](size_t plane) {
              const UInt8 *row = frame + w * h + plane * cw * h + y * cw;
              return i % 2 == 0 ? row[k] : UInt8((row[k] + row[next] + 1) / 2);
            };
            UInt8 *out = reference_.data() + f * frameBytes_ + y * w * 2 + 4 * i;
            out[0] = chroma(0);
            out[2] = chroma(1);
          }
    }
    ASSERT_EQ(reference_.size(), frameBytes_ * size_t(c.frames));
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie_));
    Rect bounds{0, 0, SInt16(c.height), SInt16(c.width)};
    ASSERT_EQ(noErr, QTNewGWorld(&world_, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
    SetMovieGWorld(movie_, world_, nullptr);
    ASSERT_EQ(noErr, GetMoviesError());
    SetMovieActive(movie_, true);
    SetMovieDrawingCompleteProc(movie_, movieDrawingCallAlways, CountDrawing, reinterpret_cast<long>(&drawn_));
    times_ = FrameTimes(movie_);
    ASSERT_EQ(size_t(c.frames), times_.size());
  }
  void TearDown() override {
    DisposeMovie(movie_);
    DisposeGWorld(world_);
  }

  // Draws frame n and compares it with ffmpeg's.
  void ExpectFrame(int n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    int before = drawn_.calls;
    SetMovieTimeValue(movie_, times_[size_t(n)]);
    MoviesTask(movie_, 0);
    EXPECT_EQ(noErr, GetMoviesError());
    EXPECT_EQ(noErr, GetMovieStatus(movie_, nullptr));
    EXPECT_EQ(before + 1, drawn_.calls);
    EXPECT_EQ(movie_, drawn_.movie);
    PixMapHandle pm = GetGWorldPixMap(world_);
    const CodecCase &c = GetParam();
    const UInt8 *ours = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    const UInt8 *theirs = reference_.data() + frameBytes_ * size_t(n);
    int worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width * 2; ++x) {
        int d = std::abs(int(ours[size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x)]) -
                         int(theirs[size_t(y) * size_t(c.width) * 2 + size_t(x)]));
        if (d > worst) worst = d, worstX = x, worstY = y;
      }
    EXPECT_LE(worst, kTolerance) << "largest difference at byte " << worstX << " of line " << worstY;
  }

  void ExpectMediaDecoderDrawsWhatTheMovieDraws(bool ahead);

  bz_test::TempDir dir_;
  std::string path_;
  std::vector<UInt8> reference_;
  size_t frameBytes_ = 0;
  Movie movie_ = nullptr;
  GWorldPtr world_ = nullptr;
  DrawCount drawn_;
  std::vector<TimeValue> times_;
};

TEST_P(MovieDrawing, FramesInOrderMatchTheReferenceDecoder) {
  for (int n = 0; n < GetParam().frames; ++n) ExpectFrame(n);
  // A sequential run keeps one decoder going: it starts once and decodes each sample once.
  SInt64 decoded = 0, restarts = 0;
  PL_MovieDrawingCounts(movie_, &decoded, &restarts);
  EXPECT_EQ(1, restarts);
  EXPECT_EQ(GetParam().frames, decoded);
}

// A media decoder of the track, kept to the calling thread or sending samples ahead, draws, frame by frame and
// after seeks, exactly the bytes the movie's drawing gives.
TEST_P(MovieDrawing, MediaDecoderDrawsWhatTheMovieDraws) {
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "decoding ahead" : "one thread");
    ExpectMediaDecoderDrawsWhatTheMovieDraws(ahead);
  }
}

void MovieDrawing::ExpectMediaDecoderDrawsWhatTheMovieDraws(bool ahead) {
  const CodecCase &c = GetParam();
  Track track = GetMovieIndTrackType(movie_, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
  ASSERT_NE(track, nullptr);
  PL_MediaDecoder *decoder = nullptr;
  ASSERT_EQ(noErr, PL_NewMediaDecoder(GetTrackMedia(track), &decoder));
  std::unique_ptr<PL_MediaDecoder, void (*)(PL_MediaDecoder *)> owned(decoder, PL_DisposeMediaDecoder);
  if (ahead)
    PL_MediaDecoderDecodeAhead(decoder);
  else
    PL_MediaDecoderUseOneThread(decoder);
  Rect bounds{0, 0, SInt16(c.height), SInt16(c.width)};
  GWorldPtr own = nullptr;
  ASSERT_EQ(noErr, QTNewGWorld(&own, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
  std::unique_ptr<std::remove_pointer_t<GWorldPtr>, void (*)(GWorldPtr)> ownWorld(own, DisposeGWorld);
  const int last = c.frames - 1;
  // Every frame in turn, then seeks back and forth, a frame asked for twice, and a skip ahead after it.
  std::vector<int> order(size_t(c.frames));
  std::iota(order.begin(), order.end(), 0);
  order.insert(order.end(), {1, last, 1, last - 1, 0, 2, 2, 3, 5, 6});
  for (int n : order) {
    n = std::clamp(n, 0, last);
    SCOPED_TRACE(testing::Message() << "frame " << n);
    SetMovieTimeValue(movie_, times_[size_t(n)]);
    MoviesTask(movie_, 0);
    ASSERT_EQ(noErr, GetMovieStatus(movie_, nullptr));
    ASSERT_EQ(noErr, PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(times_[size_t(n)], track),
                                         GetGWorldPixMap(own), &bounds, nullptr));
    PixMapHandle a = GetGWorldPixMap(world_), b = GetGWorldPixMap(own);
    for (int y = 0; y < c.height; ++y)
      ASSERT_EQ(0, std::memcmp(GetPixBaseAddr(a) + size_t(y) * size_t(GetPixRowBytes(a)),
                               GetPixBaseAddr(b) + size_t(y) * size_t(GetPixRowBytes(b)), size_t(c.width) * 2))
          << "line " << y;
  }
}

TEST_P(MovieDrawing, FramesAfterSeeksBackwardsAndForwardsMatchTheReferenceDecoder) {
  const int last = GetParam().frames - 1;
  for (int n : {last, 2, last - 1, 0, 6, 6, 7, 1, 3}) ExpectFrame(std::min(n, last));
}

TEST_P(MovieDrawing, TaskDrawsOnlyWhenSomethingChanged) {
  SetMovieDrawingCompleteProc(movie_, movieDrawingCallWhenChanged, CountDrawing, reinterpret_cast<long>(&drawn_));
  SetMovieTimeValue(movie_, times_[1]);
  MoviesTask(movie_, 0);
  MoviesTask(movie_, 0);
  EXPECT_EQ(1, drawn_.calls);
  EXPECT_EQ(noErr, UpdateMovie(movie_));
  MoviesTask(movie_, 0);
  EXPECT_EQ(2, drawn_.calls);
  // An inactive movie or one without a world does not draw.
  SetMovieActive(movie_, false);
  SetMovieTimeValue(movie_, times_[2]);
  MoviesTask(movie_, 0);
  EXPECT_EQ(2, drawn_.calls);
  SetMovieActive(movie_, true);
  SetMovieGWorld(movie_, nullptr, nullptr);
  CGrafPtr port = reinterpret_cast<CGrafPtr>(1);
  GetMovieGWorld(movie_, &port, nullptr);
  EXPECT_EQ(nullptr, port);
  MoviesTask(movie_, 0);
  EXPECT_EQ(2, drawn_.calls);
  SetMovieGWorld(movie_, world_, nullptr);
  GetMovieGWorld(movie_, &port, nullptr);
  EXPECT_EQ(world_, port);
  MoviesTask(movie_, 0);
  EXPECT_EQ(3, drawn_.calls);
}

UInt32 BigEndian32(const UInt8 *p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

// The format a media decodes to is the one ffmpeg's decoder gives (DV tells it from its frame header without
// decoding); a 4:2:0 source drawn into a 'y420' world is ffmpeg's planes byte for byte.
TEST_P(MovieDrawing, DecodedFormatIsTheDecodersAndPlanarDrawingsAreExact) {
  const CodecCase &c = GetParam();
  const std::string pixFmt = bz_test::ProbeStream(path_, "v:0")["pix_fmt"];
  const OSType expected = pixFmt == "yuv420p" || pixFmt == "yuvj420p"                           ? kYUV420PixelFormat
                          : pixFmt == "yuv422p" || pixFmt == "yuvj422p" || pixFmt == "uyvy422" ? k2vuyPixelFormat
                                                                                                 : OSType(0);
  Track track = GetMovieIndTrackType(movie_, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
  ASSERT_NE(track, nullptr);
  Media media = GetTrackMedia(track);
  OSType format = 1;
  ASSERT_EQ(noErr, PL_GetMediaDecodedPixelFormat(media, &format));
  EXPECT_EQ(expected, format) << "ffmpeg decodes to " << pixFmt;
  if (expected != kYUV420PixelFormat) return;

  const std::string raw = dir_.File(std::string(c.name) + ".yuv420p");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -i " + bz_test::ShellQuote(path_) +
                                   " -f rawvideo -pix_fmt yuv420p -threads 1 " + bz_test::ShellQuote(raw)));
  const std::vector<UInt8> planes = bz_test::ReadWholeFile(raw);
  const size_t w = size_t(c.width), h = size_t(c.height), cw = (w + 1) / 2, ch = (h + 1) / 2;
  const size_t frameBytes = w * h + 2 * cw * ch;
  ASSERT_EQ(planes.size(), frameBytes * size_t(c.frames));
  GWorldPtr planar = nullptr;
  Rect bounds{0, 0, SInt16(c.height), SInt16(c.width)};
  ASSERT_EQ(noErr, QTNewGWorld(&planar, kYUV420PixelFormat, &bounds, nullptr, nullptr, 0));
  std::unique_ptr<std::remove_pointer_t<GWorldPtr>, void (*)(GWorldPtr)> ownedWorld(planar, DisposeGWorld);
  PL_MediaDecoder *decoder = nullptr;
  ASSERT_EQ(noErr, PL_NewMediaDecoder(media, &decoder));
  std::unique_ptr<PL_MediaDecoder, void (*)(PL_MediaDecoder *)> owned(decoder, PL_DisposeMediaDecoder);
  const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(GetGWorldPixMap(planar)));
  for (int n = 0; n < c.frames; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    ASSERT_EQ(noErr, PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(times_[size_t(n)], track),
                                         GetGWorldPixMap(planar), nullptr, nullptr));
    const UInt8 *theirs = planes.data() + frameBytes * size_t(n);
    const struct {
      size_t offsetAt, width, height, from;
    } kPlanes[] = {{0, w, h, 0}, {8, cw, ch, w * h}, {16, cw, ch, w * h + cw * ch}};
    for (const auto &p : kPlanes) {
      const UInt8 *ours = base + BigEndian32(base + p.offsetAt);
      const size_t rowBytes = BigEndian32(base + p.offsetAt + 4);
      for (size_t y = 0; y < p.height; ++y)
        ASSERT_EQ(0, std::memcmp(ours + y * rowBytes, theirs + p.from + y * p.width, p.width))
            << "plane at " << p.offsetAt << ", row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, MovieDrawing, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodecCase> &info) { return std::string(info.param.name); });

// ---- Pictures in the codec's output order ----

// Files whose container keeps only the decode order of pictures that the codec reorders: picture n is the n-th
// the codec puts out, as ffmpeg numbers them, whatever order they are asked for in.
struct OutputOrderCase {
  const char *name;
  const char *encoder;
  const char *args;  // after a 160x120 test card of 100 frames at 25 a second
  const char *file;
  bool stripCompositionOffsets;
};

const OutputOrderCase kOutputOrderCases[] = {
    // Packed B-frames; the placeholder chunks after them are flagged as sync samples too.
    {"mpeg4_packed_avi", "libxvid", "-c:v libxvid -bf 2 -g 12 -f avi", "avi", false},
    // Open groups: the B-pictures before each I-picture on screen follow it in the file.
    {"mpeg4_avi", "mpeg4", "-c:v mpeg4 -bf 2 -g 12 -f avi", "avi", false},
    {"h264_mp4_open_groups", "libx264", "-c:v libx264 -preset veryfast -bf 3 -g 18 -x264opts open-gop=1 -use_editlist 0",
     "mp4", true},
    // A codec that keeps decode order (no B-frames): numbered as its samples.
    {"h264_mp4_in_order", "libx264", "-c:v libx264 -preset veryfast -bf 0 -g 18 -use_editlist 0", "mp4", true},
};

std::ostream &operator<<(std::ostream &os, const OutputOrderCase &c) { return os << c.name; }

class MediaDecoderOutputOrder : public ::testing::TestWithParam<OutputOrderCase> {
 protected:
  void SetUp() override {
    const OutputOrderCase &c = GetParam();
    if (!bz_test::RequireFfmpeg()) return;
    if (!bz_test::EncoderExists(c.encoder)) GTEST_SKIP() << "ffmpeg has no encoder " << c.encoder;
    path_ = dir_.File(std::string(c.name) + "." + c.file);
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=160x120:r=25 -frames:v 100 " +
                                     std::string(c.args) + " -threads 1 " + bz_test::ShellQuote(path_)));
    if (c.stripCompositionOffsets) {
      std::vector<uint8_t> bytes = bz_test::ReadWholeFile(path_);
      const std::string tag = "ctts";
      auto at = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
      if (at != bytes.end()) std::copy_n("free", 4, at);
      ASSERT_TRUE(bz_test::WriteWholeFile(path_, bytes));
    }
    // ffmpeg's pictures as '2vuy', their luma kept (the bytes after each chroma byte).
    std::string uyvy;
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -i " + bz_test::ShellQuote(path_) +
                                         " -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 -",
                                     &uyvy));
    ASSERT_EQ(0u, uyvy.size() % (2 * kFrameBytes));
    for (size_t at = 0; at < uyvy.size(); at += 2 * kFrameBytes) {
      std::string luma(kFrameBytes, '\0');
      for (size_t k = 0; k < kFrameBytes; ++k) luma[k] = uyvy[at + 2 * k + 1];
      reference_.push_back(luma);
    }
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie_));
    track_ = GetMovieIndTrackType(movie_, 1, VideoMediaType, movieTrackMediaType | movieTrackEnabledOnly);
    ASSERT_NE(nullptr, track_);
    times_ = FrameTimes(movie_);
    ASSERT_EQ(reference_.size(), times_.size());
    Rect bounds{0, 0, 120, 160};
    ASSERT_EQ(noErr, QTNewGWorld(&world_, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
  }
  void TearDown() override {
    if (movie_ != nullptr) DisposeMovie(movie_);
    if (world_ != nullptr) DisposeGWorld(world_);
  }

  // Draws picture n with the decoder; the number of ffmpeg's picture it is (-1: none).
  int Drawn(PL_MediaDecoder *decoder, int n) {
    Rect bounds{0, 0, 120, 160};
    PixMapHandle pm = GetGWorldPixMap(world_);
    const OSErr err =
        PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(times_[size_t(n)], track_), pm, &bounds, nullptr);
    EXPECT_EQ(noErr, err) << "picture " << n;
    std::string luma(kFrameBytes, '\0');
    const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    for (size_t y = 0; y < 120; ++y)
      for (size_t x = 0; x < 160; ++x) luma[y * 160 + x] = char(base[y * size_t(GetPixRowBytes(pm)) + 2 * x + 1]);
    if (luma == reference_[size_t(n)]) return n;
    const auto found = std::find(reference_.begin(), reference_.end(), luma);
    return found == reference_.end() ? -1 : int(found - reference_.begin());
  }

  static constexpr size_t kFrameBytes = 160 * 120;
  bz_test::TempDir dir_;
  std::string path_;
  std::vector<std::string> reference_;
  Movie movie_ = nullptr;
  Track track_ = nullptr;
  GWorldPtr world_ = nullptr;
  std::vector<TimeValue> times_;
};

// Read in turn, as a run reads, every sample is sent to the codec once and the decoding never starts again.
TEST_P(MediaDecoderOutputOrder, PicturesInTurnAreFfmpegsAndEachSampleIsDecodedOnce) {
  PL_MediaDecoder *decoder = nullptr;
  ASSERT_EQ(noErr, PL_NewMediaDecoder(GetTrackMedia(track_), &decoder));
  std::unique_ptr<PL_MediaDecoder, void (*)(PL_MediaDecoder *)> owned(decoder, PL_DisposeMediaDecoder);
  PL_MediaDecoderDecodeAhead(decoder);
  for (int n = 0; n < int(times_.size()); ++n) EXPECT_EQ(n, Drawn(decoder, n));
  SInt64 decoded = 0, restarts = 0;
  PL_MediaDecoderCounts(decoder, &decoded, &restarts);
  EXPECT_EQ(1, restarts);
  EXPECT_EQ(GetMediaSampleCount(GetTrackMedia(track_)), decoded);
}

// Asked for out of turn (a preview, the frames an analysis measures), each picture is still ffmpeg's of the same
// number: by a fresh decoder, and again by the same one once it has learned where its sync pictures stand.
TEST_P(MediaDecoderOutputOrder, PicturesOutOfTurnAreFfmpegsOfTheSameNumber) {
  const int last = int(times_.size()) - 1;
  const std::vector<int> order = {57, 3, last, 30, 31, 29, 12, 11, 13, 70, 0, 45, 46, 90, 24, 23, 66, last - 1, 36};
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "decoding ahead" : "one thread");
    PL_MediaDecoder *decoder = nullptr;
    ASSERT_EQ(noErr, PL_NewMediaDecoder(GetTrackMedia(track_), &decoder));
    std::unique_ptr<PL_MediaDecoder, void (*)(PL_MediaDecoder *)> owned(decoder, PL_DisposeMediaDecoder);
    if (ahead)
      PL_MediaDecoderDecodeAhead(decoder);
    else
      PL_MediaDecoderUseOneThread(decoder);
    for (int round = 0; round < 2; ++round)
      for (int n : order) EXPECT_EQ(std::min(n, last), Drawn(decoder, std::min(n, last))) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, MediaDecoderOutputOrder, ::testing::ValuesIn(kOutputOrderCases),
                         [](const testing::TestParamInfo<OutputOrderCase> &info) { return std::string(info.param.name); });

// ---- Damage ----

class MovieDrawingDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bz_test::RequireFfmpeg()) return;
    path_ = dir_.File("dv.mov");
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25 -frames:v 6 -c:v dvvideo "
                                     "-pix_fmt yuv420p -movflags +faststart -threads 1 " +
                                     bz_test::ShellQuote(path_)));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie));
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
    TimeValue t = 0;
    while (t < GetMediaDuration(media)) {
      SampleReference64Record ref;
      SInt32 count = 0;
      TimeValue sampleTime = 0;
      ASSERT_EQ(noErr, GetMediaSampleReferences64(media, t, &sampleTime, nullptr, nullptr, 1, &count, &ref));
      ASSERT_EQ(1, count);
      for (UInt32 i = 0; i < ref.numberOfSamples; ++i)
        offsets_.push_back(ref.dataOffset + SInt64(i) * (ref.dataSize / ref.numberOfSamples));
      sampleSize_ = ref.dataSize / ref.numberOfSamples;
      t = sampleTime + ref.durationPerSample * TimeValue(ref.numberOfSamples);
    }
    DisposeMovie(movie);
    ASSERT_EQ(6u, offsets_.size());
  }

  // Opens the (changed) file, calls afterOpen when given, and draws every frame; returns the status of each.
  std::vector<OSErr> DrawAll(int *calls, const std::function<void()> &afterOpen = nullptr) {
    std::vector<OSErr> statuses;
    Movie movie = nullptr;
    EXPECT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie));
    if (movie == nullptr) return statuses;
    if (afterOpen) afterOpen();
    Rect bounds{0, 0, 576, 720};
    GWorldPtr world = nullptr;
    EXPECT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
    DrawCount count;
    SetMovieGWorld(movie, world, nullptr);
    SetMovieActive(movie, true);
    SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, CountDrawing, reinterpret_cast<long>(&count));
    for (TimeValue t : FrameTimes(movie)) {
      SetMovieTimeValue(movie, t);
      MoviesTask(movie, 0);
      OSErr err = GetMoviesError();
      EXPECT_EQ(err, GetMovieStatus(movie, nullptr));
      statuses.push_back(err);
    }
    *calls = count.calls;
    DisposeMovie(movie);
    DisposeGWorld(world);
    return statuses;
  }

  // The same through a media decoder that sends samples ahead, as the read stage decodes a whole source.
  std::vector<OSErr> DecodeAheadAll(const std::function<void()> &afterOpen = nullptr) {
    std::vector<OSErr> statuses;
    Movie movie = nullptr;
    EXPECT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie));
    if (movie == nullptr) return statuses;
    if (afterOpen) afterOpen();
    Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
    PL_MediaDecoder *decoder = nullptr;
    EXPECT_EQ(noErr, PL_NewMediaDecoder(GetTrackMedia(track), &decoder));
    PL_MediaDecoderDecodeAhead(decoder);
    Rect bounds{0, 0, 576, 720};
    GWorldPtr world = nullptr;
    EXPECT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
    for (TimeValue t : FrameTimes(movie))
      statuses.push_back(PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(t, track), GetGWorldPixMap(world),
                                             &bounds, nullptr));
    PL_DisposeMediaDecoder(decoder);
    DisposeMovie(movie);
    DisposeGWorld(world);
    return statuses;
  }

  bz_test::TempDir dir_;
  std::string path_;
  std::vector<SInt64> offsets_;
  UInt32 sampleSize_ = 0;
};

TEST_F(MovieDrawingDamage, GarbledSamplesGiveAFrameOrAnErrorAndTheProcedureStillRuns) {
  std::vector<UInt8> bytes = bz_test::ReadWholeFile(path_);
  std::srand(7);
  // Sample 1: random bytes; sample 3: its header zeroed; sample 4: all 0xFF.
  for (UInt32 i = 0; i < sampleSize_; ++i) bytes[size_t(offsets_[1]) + i] = UInt8(std::rand());
  std::fill_n(bytes.begin() + offsets_[3], 480, 0);
  std::fill_n(bytes.begin() + offsets_[4], sampleSize_, 0xFF);
  ASSERT_TRUE(bz_test::WriteWholeFile(path_, bytes));
  int calls = 0;
  std::vector<OSErr> drawn = DrawAll(&calls);
  EXPECT_EQ(6, calls);
  for (const std::vector<OSErr> &statuses : {drawn, DecodeAheadAll()}) {
    ASSERT_EQ(6u, statuses.size());
    EXPECT_EQ(noErr, statuses[0]);
    EXPECT_EQ(noErr, statuses[5]);
    // A picture the decoder refuses, or never gives, is an error: never another picture in its place.
    for (OSErr err : statuses) EXPECT_TRUE(err == noErr || err == codecBadDataErr || err == codecDroppedFrameErr) << err;
  }
}

// A Motion JPEG sample its decoder refuses (its headers garbled: no picture to find) is that picture lost, on
// the one-at-a-time road and sent ahead alike; the pictures around it are given.
TEST_F(MovieDrawingDamage, RefusedMotionJpegSampleIsALostPicture) {
  path_ = dir_.File("mjpeg.mov");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=720x576:r=25 -frames:v 6 -c:v mjpeg "
                                   "-q:v 8 -threads 1 " + bz_test::ShellQuote(path_)));
  const std::vector<UInt8> bytes = bz_test::GarbleJpegHeaders(bz_test::ReadWholeFile(path_), 3);
  ASSERT_FALSE(bytes.empty());
  ASSERT_TRUE(bz_test::WriteWholeFile(path_, bytes));
  int calls = 0;
  const std::vector<OSErr> drawn = DrawAll(&calls);
  EXPECT_EQ(6, calls);
  const std::vector<OSErr> expected{noErr, noErr, noErr, codecDroppedFrameErr, noErr, noErr};
  EXPECT_EQ(expected, drawn);
  EXPECT_EQ(expected, DecodeAheadAll());
}

// A file cut inside its media data (its movie atom first) opens with the frames that are whole in it.
TEST_F(MovieDrawingDamage, MediaDataCutShortKeepsTheWholeFrames) {
  ASSERT_EQ(0, truncate(path_.c_str(), off_t(offsets_[3] + 1000)));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path_, &movie));
  EXPECT_EQ(3, PL_GetMoviePicturesLeftOut(movie));
  DisposeMovie(movie);
  int calls = 0;
  std::vector<OSErr> drawn = DrawAll(&calls);
  EXPECT_EQ(3, calls);
  for (const std::vector<OSErr> &statuses : {drawn, DecodeAheadAll()}) {
    EXPECT_EQ(std::vector<OSErr>(3, noErr), statuses);
  }
}

// Data that goes after the movie was opened (a file shortened meanwhile) reads as the end of the file.
TEST_F(MovieDrawingDamage, DataLostAfterOpeningGivesEndOfFileForTheLostFrames) {
  const std::vector<uint8_t> whole = bz_test::ReadWholeFile(path_);
  auto cut = [this] { ASSERT_EQ(0, truncate(path_.c_str(), off_t(offsets_[3] + 1000))); };
  int calls = 0;
  std::vector<OSErr> drawn = DrawAll(&calls, cut);
  EXPECT_EQ(6, calls);
  ASSERT_TRUE(bz_test::WriteWholeFile(path_, whole));
  std::vector<OSErr> decodedAhead = DecodeAheadAll(cut);
  // Sent ahead, the lost samples must not take the frames before them along.
  for (const std::vector<OSErr> &statuses : {drawn, decodedAhead}) {
    ASSERT_EQ(6u, statuses.size());
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(i < 3 ? noErr : eofErr, statuses[i]) << "frame " << i;
  }
}

}  // namespace

namespace {

// A media whose samples change description: each picture decodes with its own description's codec.
TEST(MovieDrawingDescriptions, SamplesOfAnotherDescriptionReopenTheDecoder) {
  bz_test::TempDir dir;
  bz_test::FixtureMovieSpec spec;
  spec.withSound = false;
  bz_test::FixtureMovieInfo info;
  const std::string path = dir.File("two_descriptions.mov");
  ASSERT_EQ(noErr, bz_test::WriteFixtureMovie(path, spec, &info));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  Media media = GetTrackMedia(track);
  // Frame 0's bytes once more, described as 'yuvs': luma and chroma bytes trade places.
  ImageDescriptionHandle yuvs = bz_test::NewFixtureImageDescription(spec.width, spec.height);
  (*yuvs)->cType = 'yuvs';
  SampleReference64Record ref{info.frameOffsets[0], UInt32(info.frames[0].size()), spec.frameDuration, 1, 0};
  TimeValue added = 0;
  ASSERT_EQ(noErr, BeginMediaEdits(media));
  ASSERT_EQ(noErr, AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(yuvs), 1, &ref, &added));
  ASSERT_EQ(noErr, EndMediaEdits(media));
  DisposeHandle(reinterpret_cast<Handle>(yuvs));
  ASSERT_EQ(noErr, InsertMediaIntoTrack(track, -1, added, spec.frameDuration, fixed1));

  Rect bounds{0, 0, SInt16(spec.height), SInt16(spec.width)};
  GWorldPtr world = nullptr;
  ASSERT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
  SetMovieGWorld(movie, world, nullptr);
  SetMovieActive(movie, true);
  std::vector<TimeValue> times = FrameTimes(movie);
  ASSERT_EQ(size_t(spec.frames + 1), times.size());
  PixMapHandle pm = GetGWorldPixMap(world);
  auto shown = [&](size_t n) {
    SetMovieTimeValue(movie, times[n]);
    MoviesTask(movie, 0);
    EXPECT_EQ(noErr, GetMovieStatus(movie, nullptr));
    std::vector<UInt8> bytes;
    const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    for (int y = 0; y < spec.height; ++y)
      bytes.insert(bytes.end(), base + size_t(y) * size_t(GetPixRowBytes(pm)),
                   base + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(spec.width) * 2);
    return bytes;
  };
  std::vector<UInt8> swapped = info.frames[0];
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  EXPECT_EQ(info.frames[5], shown(5));
  EXPECT_EQ(swapped, shown(6));
  EXPECT_EQ(info.frames[0], shown(0));
  EXPECT_EQ(swapped, shown(6));
  DisposeMovie(movie);
  DisposeGWorld(world);
}


// The field structure a codec's stream states for its first picture: H.264 and Motion-JPEG made by ffmpeg
// from progressive frames say progressive, interlaced H.264 says so with its field order; DV (interlaced by
// its standard) and uncompressed 4:2:2 (which carries nothing) leave it unknown.
TEST(MovieDrawingFields, StreamStatesTheFieldsOfItsFirstPicture) {
  if (!bz_test::RequireFfmpeg()) return;
  struct Case {
    const char *name, *make;
    Boolean known, interlaced, topFirst;
  } const cases[] = {
      {"H.264 progressive", "-pix_fmt yuv420p -c:v libx264 -preset veryfast", true, false, false},
      {"H.264 top field first", "-vf setfield=tff -pix_fmt yuv420p -c:v libx264 -preset veryfast -flags +ildct+ilme",
       true, true, true},
      {"H.264 bottom field first", "-vf setfield=bff -pix_fmt yuv420p -c:v libx264 -preset veryfast -flags +ildct+ilme",
       true, true, false},
      {"Motion-JPEG", "-pix_fmt yuvj420p -c:v mjpeg", true, false, false},
      {"DV", "-pix_fmt yuv420p -c:v dvvideo", false, false, false},
      {"'2vuy'", "-pix_fmt uyvy422 -c:v rawvideo -tag:v 2vuy", false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.make).find("libx264") != std::string::npos &&
        bz_test::RunCommand("ffmpeg -hide_banner -h encoder=libx264 2>&1 | grep -q 'Encoder libx264'") != 0)
      continue;
    bz_test::TempDir dir;
    const std::string path = dir.File("src.mov");
    const std::string size = std::string(c.make).find("dvvideo") != std::string::npos ? "720x576" : "352x288";
    ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=" + size + ":r=25:d=0.2 " + c.make +
                                     " -threads 1 " + bz_test::ShellQuote(path)));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
    Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
    Boolean known = !c.known, interlaced = 7, topFirst = 7;
    EXPECT_EQ(noErr, PL_GetMediaStreamFieldOrder(media, &known, &interlaced, &topFirst));
    EXPECT_EQ(c.known, known);
    if (c.known) {
      EXPECT_EQ(c.interlaced, interlaced);
      if (c.interlaced) {
        EXPECT_EQ(c.topFirst, topFirst);
      }
    } else {
      EXPECT_EQ(7, interlaced) << "untouched";
    }
    DisposeMovie(movie);
  }
}

// Opening a project asks for the decoded format and for the field order: the first picture is decoded for the
// first question only, and the second reads what it found, with the same answers as when asked alone.
TEST(MovieDrawingFields, FormatAndFieldsShareOneDecodeOfTheFirstPicture) {
  if (!bz_test::RequireFfmpeg()) return;
  if (bz_test::RunCommand("ffmpeg -hide_banner -h encoder=libx264 2>&1 | grep -q 'Encoder libx264'") != 0) return;
  bz_test::TempDir dir;
  const std::string path = dir.File("src.mov");
  ASSERT_EQ(0, bz_test::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=s=352x288:r=25:d=0.2 -vf setfield=bff "
                                   "-pix_fmt yuv420p -c:v libx264 -preset veryfast -flags +ildct+ilme -threads 1 " +
                                   bz_test::ShellQuote(path)));
  Movie movie = nullptr;
  ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(path, &movie));
  Media media = GetTrackMedia(GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType));
  ASSERT_NE(media, nullptr);
  OSType format = 0;
  EXPECT_EQ(noErr, PL_GetMediaDecodedPixelFormat(media, &format));
  EXPECT_EQ(kYUV420PixelFormat, format);
  const void *decoded = media->firstPicture.get();
  ASSERT_NE(decoded, nullptr) << "the first picture's findings were not kept";
  Boolean known = false, interlaced = false, topFirst = true;
  EXPECT_EQ(noErr, PL_GetMediaStreamFieldOrder(media, &known, &interlaced, &topFirst));
  EXPECT_TRUE(known);
  EXPECT_TRUE(interlaced);
  EXPECT_FALSE(topFirst);
  EXPECT_EQ(decoded, media->firstPicture.get()) << "the first picture was decoded again";
  DisposeMovie(movie);
}

}  // namespace
