// Fragmented MP4 files read as flat movies, whole and damaged as copies damage them. Each case compares the
// samples read with those of the undamaged file: every picture sample read is one of the undamaged file's, in
// its order (never bytes of another fragment taken for a picture), those missing are counted, and the time of
// the tracks still runs as in the undamaged file. Fixtures are made by ffmpeg at test time with one thread.
#include "platform/core/mac_errors.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/av_import.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t BE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Box {
  size_t at, size;
  std::string type;
};

std::vector<Box> TopBoxes(const Bytes &b) {
  std::vector<Box> out;
  for (size_t at = 0; at + 8 <= b.size();) {
    const size_t size = BE32(&b[at]);
    if (size < 8 || size > b.size() - at) break;
    out.push_back(Box{at, size, std::string(reinterpret_cast<const char *>(&b[at + 4]), 4)});
    at += size;
  }
  return out;
}

// The `nth` fragment atom and the media data behind it cut out.
Bytes WithoutFragment(const Bytes &in, int nth) {
  const std::vector<Box> top = TopBoxes(in);
  int seen = 0;
  for (size_t k = 0; k + 1 < top.size(); ++k) {
    if (top[k].type != "moof" || seen++ != nth) continue;
    Bytes out(in.begin(), in.begin() + ptrdiff_t(top[k].at));
    out.insert(out.end(), in.begin() + ptrdiff_t(top[k + 1].at + top[k + 1].size), in.end());
    return out;
  }
  return {};
}

// The bytes of every sample of a track, in decode order.
std::vector<Bytes> SamplesOf(Movie movie, OSType type) {
  std::vector<Bytes> out;
  for (const auto &track : movie->tracks) {
    PL_MediaRecord *media = track->media.get();
    if (media == nullptr || media->mediaType != type) continue;
    for (const PL_SampleRun &run : media->runs) {
      for (UInt32 k = 0; k < run.numberOfSamples; ++k) {
        SInt64 offset = 0;
        UInt64 size = 0;
        PL_RunSampleSpan(run, k, &offset, &size);
        Bytes data(static_cast<size_t>(size), 0);
        if (PL_MediaReadData(media, run.descIndex, offset, data.data(), data.size()) != noErr) data.clear();
        out.push_back(std::move(data));
      }
    }
  }
  return out;
}

// Every picture decoded as the read stage decodes a whole source, at each time the movie shows one: the statuses.
std::vector<OSErr> DecodeEveryPicture(Movie movie) {
  std::vector<OSErr> statuses;
  Track track = GetMovieIndTrackType(movie, 1, VideoMediaType, movieTrackMediaType);
  PL_MediaDecoder *decoder = nullptr;
  if (PL_NewMediaDecoder(GetTrackMedia(track), &decoder) != noErr) return {paramErr};
  PL_MediaDecoderDecodeAhead(decoder);
  Rect bounds{0, 0, 144, 192};
  GWorldPtr world = nullptr;
  EXPECT_EQ(noErr, QTNewGWorld(&world, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0));
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = 0;
  GetMovieNextInterestingTime(movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, nullptr);
  while (t >= 0) {
    statuses.push_back(PL_MediaDecoderDraw(decoder, TrackTimeToMediaTime(t, track), GetGWorldPixMap(world), &bounds, nullptr));
    GetMovieNextInterestingTime(movie, nextTimeMediaSample, 1, &eyes, t, fixed1, &t, nullptr);
  }
  PL_DisposeMediaDecoder(decoder);
  DisposeGWorld(world);
  return statuses;
}

// The bytes of every sound sample, in decode order, of a movie.
std::vector<Bytes> SoundOf(Movie movie) {
  std::vector<Bytes> out;
  for (const auto &track : movie->tracks) {
    PL_MediaRecord *media = track->media.get();
    if (media == nullptr || media->mediaType != SoundMediaType) continue;
    for (const PL_SampleRun &run : media->runs) {
      for (UInt32 k = 0; k < run.numberOfSamples; ++k) {
        SInt64 offset = 0;
        UInt64 size = 0;
        PL_RunSampleSpan(run, k, &offset, &size);
        Bytes data(static_cast<size_t>(size), 0);
        if (PL_MediaReadData(media, run.descIndex, offset, data.data(), data.size()) != noErr) data.clear();
        out.push_back(std::move(data));
      }
    }
  }
  return out;
}

double TrackSeconds(Movie movie, OSType type) {
  for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
    Track track = GetMovieIndTrack(movie, t);
    if (track->media && track->media->mediaType == type) return double(GetTrackDuration(track)) / GetMovieTimeScale(movie);
  }
  return -1;
}

struct Case {
  const char *name;
  const char *muxer;
  std::function<Bytes(const Bytes &)> damage;
  int picturesMissing;       // of the undamaged file's, all counted; -1: some, not all of them known
  bool soundSilenced;        // a silence stands for sound lost inside
};

TEST(MovieFragments, ReadSamplesAreTheUndamagedFilesInOrder) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  if (!bz_test::EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg lacks libx264";
  const char *empty = "-movflags frag_keyframe+empty_moov -f mp4", *filled = "-movflags frag_keyframe -f mp4";
  const Case cases[] = {
      {"whole, empty movie atom", empty, [](const Bytes &b) { return b; }, 0, false},
      {"whole, samples in the movie atom", filled, [](const Bytes &b) { return b; }, 0, false},
      {"whole, dash layout", "-movflags +dash -f mp4", [](const Bytes &b) { return b; }, 0, false},
      {"second fragment lost", empty, [](const Bytes &b) { return WithoutFragment(b, 1); }, 5, true},
      {"first fragment after the movie atom's samples lost", filled, [](const Bytes &b) { return WithoutFragment(b, 0); }, 5, true},
      {"cut in the fourth fragment's media data",
       empty, [](const Bytes &b) {
         const std::vector<Box> top = TopBoxes(b);
         int seen = 0;
         for (size_t k = 0; k + 1 < top.size(); ++k)
           if (top[k].type == "moof" && seen++ == 3) return Bytes(b.begin(), b.begin() + ptrdiff_t(top[k + 1].at + top[k + 1].size / 2));
         return Bytes{};
       }, -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    bz_test::TempDir dir;
    const std::string whole = dir.File("whole.mp4"), damaged = dir.File("damaged.mp4");
    ASSERT_TRUE(bz_test::MakeWithFfmpeg(
        "-f lavfi -i testsrc2=s=192x144:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 -c:v libx264 -preset "
        "veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=5:min-keyint=5:scenecut=0 -c:a aac -ac 2 " +
            std::string(c.muxer),
        whole));
    const Bytes bytes = c.damage(bz_test::ReadWholeFile(whole));
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, bytes));

    Movie a = nullptr, b = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(whole, &a));
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(damaged, &b));
    const std::vector<Bytes> expected = SamplesOf(a, VideoMediaType), got = SamplesOf(b, VideoMediaType);
    EXPECT_EQ(25u, expected.size());
    size_t next = 0;
    for (size_t k = 0; k < got.size(); ++k) {
      const auto at = std::find(expected.begin() + ptrdiff_t(next), expected.end(), got[k]);
      if (at == expected.end()) {
        ADD_FAILURE() << "picture sample " << k << " is none of the undamaged file's that follow";
        continue;
      }
      next = size_t(at - expected.begin()) + 1;
    }
    // The sound's samples too are the undamaged file's, in order.
    const std::vector<Bytes> sound = SoundOf(a), soundRead = SoundOf(b);
    size_t nextSound = 0;
    for (size_t k = 0; k < soundRead.size(); ++k) {
      const auto at = std::find(sound.begin() + ptrdiff_t(nextSound), sound.end(), soundRead[k]);
      if (at == sound.end()) {
        ADD_FAILURE() << "sound sample " << k << " is none of the undamaged file's that follow";
        break;
      }
      nextSound = size_t(at - sound.begin()) + 1;
    }
    const std::vector<OSErr> statuses = DecodeEveryPicture(b);
    EXPECT_EQ(got.size(), statuses.size());
    for (size_t k = 0; k < statuses.size(); ++k) EXPECT_EQ(noErr, statuses[k]) << "picture " << k;
    const SInt64 missing = SInt64(expected.size() - got.size());
    if (c.picturesMissing >= 0) {
      EXPECT_EQ(c.picturesMissing, missing);
    }
    // Pictures the tables describe are counted; those of fragments cut off whole are not known to be there.
    const SInt64 counted = SInt64(PL_GetMoviePicturesLostInside(b)) + PL_GetMoviePicturesLeftOut(b);
    if (c.picturesMissing >= 0) {
      EXPECT_EQ(missing, counted) << "not all counted";
    } else {
      EXPECT_GT(counted, 0);
      EXPECT_LE(counted, missing);
    }
    EXPECT_EQ(c.soundSilenced, PL_GetMovieSoundSilenced(b) > 0);
    if (c.soundSilenced) {
      EXPECT_NEAR(0.2, PL_GetMovieSoundSilenced(b), 0.03) << "a fragment holds a fifth of a second";
    }
    // Lost inside, the tracks run as long as the undamaged file's (within a frame); the movie is flat.
    if (c.picturesMissing > 0) {
      EXPECT_NEAR(TrackSeconds(a, VideoMediaType), TrackSeconds(b, VideoMediaType), 0.04);
      EXPECT_NEAR(TrackSeconds(a, SoundMediaType), TrackSeconds(b, SoundMediaType), 0.04);
    }
    EXPECT_TRUE(std::none_of(b->extras.begin(), b->extras.end(), [](const PL_RawAtom &x) { return x.type == 'mvex'; }));
    DisposeMovie(a);
    DisposeMovie(b);
  }
}

// Every byte of a fragment atom flipped in turn, and the file cut at every offset inside it: the file opens or is
// refused with an error number, never a crash, and whatever opens holds only samples that lie in the file.
TEST(MovieFragments, DamagedFragmentAtomNeverCrashes) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  if (!bz_test::EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg lacks libx264";
  bz_test::TempDir dir;
  const std::string whole = dir.File("whole.mp4"), damaged = dir.File("damaged.mp4");
  ASSERT_TRUE(bz_test::MakeWithFfmpeg(
      "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4 -f lavfi -i sine=f=440:r=48000:d=0.4 -threads 1 -c:v libx264 -preset "
      "veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=5:min-keyint=5:scenecut=0 -c:a aac -ac 2 "
      "-movflags frag_keyframe+empty_moov -f mp4",
      whole));
  const Bytes bytes = bz_test::ReadWholeFile(whole);
  const std::vector<Box> top = TopBoxes(bytes);
  const auto moof = std::find_if(top.begin(), top.end(), [](const Box &x) { return x.type == "moof"; });
  ASSERT_NE(top.end(), moof);
  auto check = [&](const Bytes &b) {
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, b));
    Movie movie = nullptr;
    if (bz_test::OpenMovieAtPath(damaged, &movie) != noErr) return;
    for (const auto &track : movie->tracks)
      for (const PL_SampleRun &run : track->media->runs)
        EXPECT_LE(UInt64(run.dataOffset) + run.dataSize, b.size());
    DisposeMovie(movie);
  };
  for (size_t at = moof->at; at < moof->at + moof->size; ++at) {
    Bytes b = bytes;
    b[at] ^= 0xFF;
    check(b);
    check(Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(at)));
    if (HasFatalFailure()) return;
  }
}

// Segment indexes ahead of the fragments tell how long the file was: a file cut where its fourth fragment
// begins counts the ten pictures and the sound cut off. The index is believed only for what lies past the file's
// end: a damaged time of a subsegment the file holds adds nothing, and a file that ends in its whole fragment
// index ('mfra') was not cut, whatever the indexes say. Every byte of the indexes flipped never crashes.
TEST(MovieFragments, SegmentIndexesCountOnlyWhatLiesPastTheEnd) {
  if (!bz_test::RequireFfmpeg()) GTEST_SKIP();
  if (!bz_test::EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg lacks libx264";
  bz_test::TempDir dir;
  const std::string whole = dir.File("whole.mp4"), damaged = dir.File("damaged.mp4");
  ASSERT_TRUE(bz_test::MakeWithFfmpeg(
      "-f lavfi -i testsrc2=s=64x48:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 -c:v libx264 -preset "
      "veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=5:min-keyint=5:scenecut=0 -c:a aac -ac 2 "
      "-movflags frag_keyframe+empty_moov+default_base_moof+global_sidx -f mp4",
      whole));
  const Bytes bytes = bz_test::ReadWholeFile(whole);
  const std::vector<Box> top = TopBoxes(bytes);
  std::vector<Box> indexes, moofs;
  for (const Box &box : top) {
    if (box.type == "sidx") indexes.push_back(box);
    if (box.type == "moof") moofs.push_back(box);
  }
  ASSERT_EQ(2u, indexes.size());
  ASSERT_EQ(5u, moofs.size());
  const Bytes cut(bytes.begin(), bytes.begin() + ptrdiff_t(moofs[3].at));
  // The picture track's index (the first): its first subsegment's duration a hundred times longer.
  auto firstDurationLonger = [&](Bytes b) {
    const size_t at = indexes[0].at + 8 + (b[indexes[0].at + 8] == 1 ? 28 : 20) + 4 + 4;
    const uint32_t d = BE32(&b[at]) * 100;
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(d >> (24 - 8 * k));
    return b;
  };
  struct Case {
    const char *name;
    Bytes file;
    SInt32 leftOut;
    bool soundCut;
  };
  const Case cases[] = {
      {"cut where the fourth fragment begins", cut, 10, true},
      {"the same, a held subsegment's time damaged", firstDurationLonger(cut), 10, true},
      {"whole, a subsegment's time damaged", firstDurationLonger(bytes), 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(bz_test::WriteWholeFile(damaged, c.file));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, bz_test::OpenMovieAtPath(damaged, &movie));
    EXPECT_EQ(c.leftOut, PL_GetMoviePicturesLeftOut(movie));
    if (c.soundCut) {
      EXPECT_NEAR(0.467, PL_GetMovieSoundCutAtEnd(movie), 0.03) << "two fragments of a fifth of a second, and the end";
    } else {
      EXPECT_EQ(0, PL_GetMovieSoundCutAtEnd(movie));
    }
    DisposeMovie(movie);
  }
  for (const Box &index : indexes)
    for (size_t at = index.at; at < index.at + index.size; ++at) {
      Bytes b = cut;
      b[at] ^= 0xFF;
      ASSERT_TRUE(bz_test::WriteWholeFile(damaged, b));
      Movie movie = nullptr;
      if (bz_test::OpenMovieAtPath(damaged, &movie) != noErr) continue;
      EXPECT_GE(PL_GetMoviePicturesLeftOut(movie), 0);
      DisposeMovie(movie);
    }
}

}  // namespace
