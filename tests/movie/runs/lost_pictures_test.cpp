// Reading pictures the decoder does not give. A damaged sample, or a stream that opens on pictures leaning on
// ones it lacks, leaves the codec without a picture for some times: asked for one of them, the reader says it is
// lost (codecDroppedFrameErr) and never hands out another picture in its place, and the pictures after it come
// as ffmpeg's decoder gives them, without a restart that would lose more. Fixtures are made by ffmpeg at test
// time with one thread.
#include "platform/core/mac_errors.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/movie_types.h"
#include "platform/movie/toolbox_time.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 192, kHeight = 144;
const char *const kPictures = "-f lavfi -i testsrc2=s=192x144:r=25:d=1 -threads 1 ";
// A video packet as ffprobe lists it, in decode order.
// Damages of the file's bytes, told where its video packets lie.
using Damage = std::function<Bytes(const Bytes &, const std::vector<ProbedPacket> &)>;

Bytes ZeroPacket(const Bytes &bytes, const std::vector<ProbedPacket> &packets, size_t k) {
  if (k >= packets.size()) return Bytes();
  const ProbedPacket &p = packets[k];
  Bytes b = bytes;
  std::fill(b.begin() + ptrdiff_t(p.pos), b.begin() + ptrdiff_t(p.pos + p.size), uint8_t(0));
  return b;
}

// ffmpeg's decode of a file's pictures (their luma, one byte a pixel), in the order of their own times (the
// time of the sample each was decoded from): a reference that the decoder held back comes out late where the
// picture after it was lost, and shows at its own time. ffprobe, with the same decoder on one thread, tells
// those times in the same order (ffmpeg itself would stamp such a picture with a guessed time).
std::vector<std::string> FfmpegPicturesByTime(const std::string &path) {
  std::vector<std::string> pictures;
  const std::string luma = DecodeLumaWithFfmpeg(path);
  std::string out;
  if (RunCommand("ffprobe -v error -threads 1 -select_streams v:0 -show_entries frame=pts -of csv=p=0 " +
                     ShellQuote(path),
                 &out) != 0)
    return pictures;
  std::vector<std::pair<SInt64, std::string>> timed;
  const size_t size = size_t(kWidth) * kHeight;
  std::istringstream lines(out);
  bool timesKnown = true;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const size_t k = timed.size();
    if ((k + 1) * size > luma.size()) return pictures;
    timesKnown = timesKnown && std::isdigit(static_cast<unsigned char>(line[0]));
    timed.emplace_back(std::atoll(line.c_str()), luma.substr(k * size, size));
  }
  if (timed.size() * size != luma.size()) return pictures;
  if (timesKnown)
    std::stable_sort(timed.begin(), timed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &[time, picture] : timed) pictures.push_back(std::move(picture));
  return pictures;
}

// Each picture of a movie drawn at its time, in display order: its luma (the 2vuy drawing's every second byte),
// or the error the drawing gave.
struct Drawn {
  OSErr err = noErr;
  std::string luma;
  bool operator==(const Drawn &) const = default;
};

std::vector<TimeValue> PictureTimes(Movie movie) {
  std::vector<TimeValue> times;
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = 0;
  GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
  for (; t >= 0 && times.size() < 1000;) {
    times.push_back(t);
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
  }
  return times;
}

// Draws the pictures at the times given (in that order) with one decoder, as a run or a preview would.
std::vector<Drawn> DrawPictures(Movie movie, const std::vector<TimeValue> &times) {
  std::vector<Drawn> drawn;
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  PL_MediaDecoder *decoder = nullptr;
  if (PL_NewMediaDecoder(track != nullptr ? GetTrackMedia(track) : nullptr, &decoder) != noErr) return drawn;
  Rect box{0, 0, kHeight, kWidth};
  GWorldPtr world = nullptr;
  if (QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0) == noErr) {
    PixMapHandle pm = GetGWorldPixMap(world);
    const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    const size_t rowBytes = size_t(GetPixRowBytes(pm));
    for (TimeValue t : times) {
      Drawn d;
      d.err = PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(t, track), pm, &box, nullptr);
      for (size_t y = 0; d.err == noErr && y < size_t(kHeight); ++y)
        for (size_t x = 0; x < size_t(kWidth); ++x) d.luma.push_back(char(base[y * rowBytes + 2 * x + 1]));
      drawn.push_back(std::move(d));
    }
    DisposeGWorld(world);
  }
  PL_DisposeMediaDecoder(decoder);
  return drawn;
}

struct Row {
  const char *name;
  const char *encode;   // ffmpeg's output options for the undamaged QuickTime movie
  const char *encoder;  // the encoder those need, where not every ffmpeg has it
  Damage damage;
};

const char *const kMpeg2 = "-c:v mpeg2video -bf 2 -g 12 -q:v 3 ";
const char *const kH264 = "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p ";

Damage Emptied(size_t k) {
  return [k](const Bytes &b, const std::vector<ProbedPacket> &p) { return ZeroPacket(b, p, k); };
}

// Samples emptied: the codec gives no picture for them, nor for those that lean on a lost one where it cannot
// make one up.
const Row kRows[] = {
    // A B picture that no picture leans on.
    {"Mpeg2BPictureInTheMiddle", kMpeg2, nullptr, Emptied(5)},
    {"H264BPictureInTheMiddle", kH264, "libx264", Emptied(3)},
    // A P picture: the B pictures shown before it lean on it and still come; MPEG-2's decoder lets the reference
    // before it out late, behind them.
    {"Mpeg2PPictureInTheMiddle", kMpeg2, nullptr, Emptied(4)},
    {"H264PPictureInTheMiddle", kH264, "libx264", Emptied(4)},
    // The first sample (MPEG-2's sequence header with it): nothing comes until the next group.
    {"Mpeg2FirstGroup", kMpeg2, nullptr, Emptied(0)},
    {"H264FirstGroup", kH264, "libx264", Emptied(0)},
    // The picture shown last (a P picture, decoded before the B pictures shown ahead of it).
    {"Mpeg2LastShownPicture", kMpeg2, nullptr,
     [](const Bytes &b, const std::vector<ProbedPacket> &p) { return ZeroPacket(b, p, LastShownPacket(p)); }},
    {"H264LastShownPicture", kH264, "libx264",
     [](const Bytes &b, const std::vector<ProbedPacket> &p) { return ZeroPacket(b, p, LastShownPacket(p)); }},
};

class LostPictures : public ::testing::TestWithParam<Row> {};

// Every picture the reader gives is ffmpeg's decode of the same picture, in ffmpeg's order, as many as ffmpeg
// gives; every other one is reported lost. Read again out of order (backwards, as a preview steps), each time
// gives what it gave in turn.
TEST_P(LostPictures, EveryPictureGivenIsFfmpegsAndTheOthersAreLost) {
  const Row &row = GetParam();
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (row.encoder != nullptr && !EncoderExists(row.encoder)) GTEST_SKIP() << "ffmpeg has no " << row.encoder;
  TempDir dir;
  const std::string whole = dir.File("whole.mov"), damaged = dir.File("damaged.mov");
  ASSERT_TRUE(MakeWithFfmpeg(std::string(kPictures) + row.encode, whole));
  const std::vector<ProbedPacket> packets = ProbeVideoPackets(whole);
  const Bytes cut = row.damage(ReadWholeFile(whole), packets);
  ASSERT_FALSE(cut.empty());
  ASSERT_TRUE(WriteWholeFile(damaged, cut));
  const std::string hash = HashFile(damaged);

  const std::vector<std::string> decoded = FfmpegPicturesByTime(damaged);
  ASSERT_FALSE(decoded.empty());

  Movie movie = nullptr;
  ASSERT_EQ(noErr, OpenMovieAtPath(damaged, &movie));
  const std::vector<TimeValue> times = PictureTimes(movie);
  ASSERT_LT(decoded.size(), times.size()) << "the damage cost ffmpeg no picture: the row shows nothing";
  const std::vector<Drawn> drawn = DrawPictures(movie, times);
  ASSERT_EQ(drawn.size(), times.size());

  size_t given = 0;
  for (size_t k = 0; k < drawn.size(); ++k) {
    if (drawn[k].err != noErr) {
      EXPECT_EQ(codecDroppedFrameErr, drawn[k].err) << "picture " << k;
      continue;
    }
    if (given < decoded.size() && drawn[k].luma == decoded[given]) {
      ++given;
      continue;
    }
    const auto same = std::find(decoded.begin(), decoded.end(), drawn[k].luma);
    ADD_FAILURE() << "picture " << k << " is not ffmpeg's picture " << given << " but "
                  << (same == decoded.end() ? std::string("none of them") : std::to_string(same - decoded.begin()));
    given = same == decoded.end() ? given : size_t(same - decoded.begin()) + 1;
  }
  EXPECT_EQ(decoded.size(), size_t(std::count_if(drawn.begin(), drawn.end(), [](const Drawn &d) { return d.err == noErr; })))
      << "pictures given, of " << drawn.size();

  std::vector<TimeValue> backwards(times.rbegin(), times.rend());
  std::vector<Drawn> again = DrawPictures(movie, backwards);
  std::reverse(again.begin(), again.end());
  ASSERT_EQ(again.size(), drawn.size());
  for (size_t k = 0; k < drawn.size(); ++k)
    EXPECT_TRUE(again[k] == drawn[k]) << "picture " << k << " read backwards: error " << again[k].err << ", in turn "
                                      << drawn[k].err;
  DisposeMovie(movie);
  EXPECT_EQ(HashFile(damaged), hash) << "the source was written";
}

// Through the movie's drawing, as the preview and a run's reading draw: a lost picture is still reported lost
// (so that a run leaves it out), while the world shows the nearest picture before it that the codec gives, in
// turn and read backwards alike (never the picture drawn last, when that came after it); where none comes
// before it, the world keeps what it showed.
TEST_P(LostPictures, TheDrawingShowsTheNearestEarlierPictureInALostOnesPlace) {
  const Row &row = GetParam();
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (row.encoder != nullptr && !EncoderExists(row.encoder)) GTEST_SKIP() << "ffmpeg has no " << row.encoder;
  TempDir dir;
  const std::string whole = dir.File("whole.mov"), damaged = dir.File("damaged.mov");
  ASSERT_TRUE(MakeWithFfmpeg(std::string(kPictures) + row.encode, whole));
  const Bytes cut = row.damage(ReadWholeFile(whole), ProbeVideoPackets(whole));
  ASSERT_FALSE(cut.empty());
  ASSERT_TRUE(WriteWholeFile(damaged, cut));

  Movie movie = nullptr;
  ASSERT_EQ(noErr, OpenMovieAtPath(damaged, &movie));
  const std::vector<TimeValue> times = PictureTimes(movie);
  const std::vector<Drawn> given = DrawPictures(movie, times);
  ASSERT_EQ(given.size(), times.size());
  ASSERT_TRUE(std::any_of(given.begin(), given.end(), [](const Drawn &d) { return d.err == codecDroppedFrameErr; }));

  Rect box{0, 0, kHeight, kWidth};
  GWorldPtr world = nullptr;
  ASSERT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0));
  PixMapHandle pm = GetGWorldPixMap(world);
  SetMovieGWorld(movie, world, nullptr);
  SetMovieActive(movie, true);
  auto shown = [&] {
    std::string luma;
    const UInt8 *base = reinterpret_cast<const UInt8 *>(GetPixBaseAddr(pm));
    const size_t rowBytes = size_t(GetPixRowBytes(pm));
    for (size_t y = 0; y < size_t(kHeight); ++y)
      for (size_t x = 0; x < size_t(kWidth); ++x) luma.push_back(char(base[y * rowBytes + 2 * x + 1]));
    return luma;
  };
  std::vector<size_t> order(times.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  for (const bool backwards : {false, true}) {
    if (backwards) std::reverse(order.begin(), order.end());
    for (size_t k : order) {
      const std::string before = shown();
      SetMovieTimeValue(movie, times[k]);
      MoviesTask(movie, 0);
      EXPECT_EQ(given[k].err, GetMovieStatus(movie, nullptr)) << "picture " << k << (backwards ? " backwards" : "");
      if (given[k].err == noErr) {
        EXPECT_TRUE(shown() == given[k].luma) << "picture " << k << (backwards ? " backwards" : "");
        continue;
      }
      size_t earlier = k;
      while (earlier > 0 && given[earlier - 1].err != noErr) --earlier;
      const std::string expected = earlier > 0 ? given[earlier - 1].luma : before;
      EXPECT_TRUE(shown() == expected) << "lost picture " << k << (backwards ? " backwards" : "") << " shows "
                                       << (earlier > 0 ? "not picture " + std::to_string(earlier - 1) : "something new");
    }
  }
  DisposeMovie(movie);
  DisposeGWorld(world);
}

INSTANTIATE_TEST_SUITE_P(Rows, LostPictures, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
