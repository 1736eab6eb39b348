// The AIFF importer: a track made at the asked-for time over the file's samples, the flags it refuses, its
// progress and its stop, and files that are no AIFF leaving the movie as it was.
#include "platform/movie/importers.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/sound_files.h"
#include "platform/movie/toolbox_time.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// An AIFF-C file of 16-bit mono samples 0, 1, 2, ... at 8000 Hz.
void WriteAIFF(const std::string &path, UInt32 frames) {
  bz_test::WriteWholeFile(path, {});
  FSRef ref{};
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr));
  FSIORefNum fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork));
  ASSERT_EQ(noErr, SetupAIFFHeader(fork, 1, 8000u << 16, 16, 'twos', frames * 2, frames));
  std::vector<UInt8> bytes;
  for (UInt32 i = 0; i < frames; ++i) {
    bytes.push_back(UInt8(i >> 8));
    bytes.push_back(UInt8(i));
  }
  ASSERT_EQ(noErr, FSWriteFork(fork, fsAtMark, 0, bytes.size(), bytes.data(), nullptr));
  FSCloseFork(fork);
}

struct Calls {
  int open = 0, update = 0, close = 0;
  OSErr answer = noErr;
};

OSErr Count(Movie, SInt16 message, SInt16 operation, Fixed, SRefCon refcon) {
  auto *calls = static_cast<Calls *>(refcon);
  EXPECT_EQ(progressOpImportMovie, operation);
  if (message == movieProgressOpen) ++calls->open;
  if (message == movieProgressUpdatePercent) ++calls->update;
  if (message == movieProgressClose) ++calls->close;
  return message == movieProgressUpdatePercent ? calls->answer : OSErr(noErr);
}

TEST(PlatformAIFFImporter, ImportsAtTheTimeAskedForAndRefusesWhatItCannotDo) {
  bz_test::TempDir dir;
  std::string path = dir.File("in.aif");
  WriteAIFF(path, 4000);
  Handle dataRef = nullptr;
  OSType type = 0;
  ASSERT_EQ(noErr, PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &type));
  MovieImportComponent ci = nullptr;
  ASSERT_EQ(noErr, OpenADefaultComponent(MovieImportType, 'AIFF', &ci));
  Calls calls;
  ASSERT_EQ(noErr, MovieImportSetProgressProc(ci, Count, &calls));
  Movie movie = NewMovie(0);  // time scale 600

  Track track = nullptr;
  TimeValue added = -1;
  SInt32 outFlags = -1;
  // Only new tracks are made.
  EXPECT_EQ(paramErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 0, &added, 0, &outFlags));
  EXPECT_EQ(nullptr, track);
  ASSERT_EQ(noErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 300, &added, movieImportCreateTrack,
                                      &outFlags));
  ASSERT_NE(nullptr, track);
  EXPECT_EQ(300, added);  // half a second in movie time
  EXPECT_EQ(0, outFlags);
  EXPECT_EQ(600, GetTrackDuration(track));
  EXPECT_EQ(TimeValue(-1), TrackTimeToMediaTime(100, track));
  EXPECT_EQ(0, TrackTimeToMediaTime(300, track));
  Media media = GetTrackMedia(track);
  Handle data = NewHandle(0);
  SInt32 size = 0;
  ASSERT_EQ(noErr, GetMediaSample(media, data, 0, &size, 1000, nullptr, nullptr, nullptr, nullptr, 2, nullptr, nullptr));
  ASSERT_EQ(4, size);
  EXPECT_EQ(0, std::memcmp(*data, "\x03\xE8\x03\xE9", 4));
  DisposeHandle(data);
  EXPECT_EQ(1, calls.open);  // the refused call did not get that far
  EXPECT_EQ(1, calls.update);

  // A stop asked for by the progress procedure leaves no track behind.
  calls.answer = userCanceledErr;
  EXPECT_EQ(userCanceledErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 0, nullptr,
                                                movieImportCreateTrack, nullptr));
  EXPECT_EQ(1, GetMovieTrackCount(movie));
  calls.answer = noErr;

  // Files that are no AIFF, or whose sound has no frames.
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>(64, 7), std::vector<uint8_t>{}}) {
    bz_test::WriteWholeFile(path, bytes);
    EXPECT_NE(noErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 0, nullptr, movieImportCreateTrack,
                                        nullptr));
    EXPECT_EQ(nullptr, track);
  }
  WriteAIFF(path, 0);
  EXPECT_EQ(kPL_AIFFFormatErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 0, nullptr,
                                                  movieImportCreateTrack, nullptr));
  EXPECT_EQ(1, GetMovieTrackCount(movie));
  EXPECT_EQ(calls.open, calls.close);

  DisposeMovie(movie);
  CloseComponent(ci);
  DisposeHandle(dataRef);
}

}  // namespace

namespace {

// A sparse AIFF file: the header the DV sound export writes, then `bytes` sample bytes of which only those the
// test puts there take room on the disk. False where the file system cannot hold such a file.
bool WriteSparseAIFF(const std::string &path, SInt16 channels, SInt16 bits, UInt64 bytes, UInt64 frames) {
  bz_test::WriteWholeFile(path, {});
  FSRef ref{};
  FSIORefNum fork = 0;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr ||
      FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork) != noErr)
    return false;
  const OSErr err = PL_SetupAIFFHeader64(fork, channels, 48000u << 16, bits, 'NONE', bytes, frames);
  FSCloseFork(fork);
  return err == noErr && truncate(path.c_str(), off_t(kPL_AIFFHeaderSize + bytes)) == 0;
}

bool PutBytes(const std::string &path, UInt64 offset, const std::vector<UInt8> &bytes) {
  FILE *f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  const bool put = fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && put;
}

}  // namespace

// Sound longer than an AIFF header's 32-bit sizes state (DV sound of more than about six hours): the header says
// so, the reader takes the samples to the file's end, and the track made over them is as long as they are, its
// samples read from where they lie past 4 GB.
TEST(PlatformAIFFImporter, SoundPastWhatThirtyTwoBitsStateIsImportedWhole) {
  struct Case {
    const char *name;
    SInt16 channels, bits;
    UInt64 frames;
  };
  const UInt64 lastStated = (0xFFFFFFFFull - (kPL_AIFFHeaderSize - 8) - 1) / 4;  // stereo 16-bit frames
  const Case cases[] = {
      {"Short", 2, 16, 1000},
      {"LastStatedSize", 2, 16, lastStated},
      {"PastFourGigabytes", 2, 16, lastStated + 1},
      {"PastTwoGigaFrames", 2, 16, 2250000000ull},  // 13 hours at 48 kHz
      {"PastFourGigaFrames", 1, 8, 4500000000ull},
  };
  bz_test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const UInt64 frameBytes = UInt64(c.channels) * UInt64(c.bits / 8);
    const UInt64 bytes = c.frames * frameBytes;
    const std::string path = dir.File(std::string(c.name) + ".aif");
    if (!WriteSparseAIFF(path, c.channels, c.bits, bytes, c.frames)) GTEST_SKIP() << "no sparse files here";
    // Frame 1.2 G (past 4 GB of stereo) or the last one, marked.
    const UInt64 marked = std::min<UInt64>(c.frames - 1, 1200000000ull);
    std::vector<UInt8> mark(static_cast<size_t>(frameBytes));
    for (size_t i = 0; i < mark.size(); ++i) mark[i] = UInt8(0xA1 + i);
    ASSERT_TRUE(PutBytes(path, kPL_AIFFHeaderSize + marked * frameBytes, mark));

    FSRef ref{};
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr));
    FSIORefNum fork = 0;
    ASSERT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork));
    PL_AIFFInfo info{};
    EXPECT_EQ(noErr, PL_ReadAIFFHeader(fork, &info));
    FSCloseFork(fork);
    EXPECT_EQ(c.frames, info.numFrames);
    EXPECT_EQ(bytes, info.dataSize);
    EXPECT_EQ(SInt64(kPL_AIFFHeaderSize), info.dataOffset);

    Handle dataRef = nullptr;
    OSType type = 0;
    ASSERT_EQ(noErr, PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &type));
    MovieImportComponent ci = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(MovieImportType, 'AIFF', &ci));
    Movie movie = NewMovie(0);  // time scale 600
    Track track = nullptr;
    ASSERT_EQ(noErr, MovieImportDataRef(ci, dataRef, type, movie, nullptr, &track, 0, nullptr, movieImportCreateTrack,
                                        nullptr));
    Media media = GetTrackMedia(track);
    EXPECT_EQ(TimeValue64(c.frames), GetMediaDisplayDuration(media));
    EXPECT_EQ(TimeValue(std::llround(double(c.frames) / 80)), GetTrackDuration(track));  // 600 units a second
    Handle data = NewHandle(0);
    SInt32 size = 0, count = 0;
    TimeValue at = -1;
    ASSERT_EQ(noErr, GetMediaSample(media, data, 0, &size, TimeValue(marked), &at, nullptr, nullptr, nullptr, 1, &count,
                                    nullptr));
    EXPECT_EQ(TimeValue(marked), at);
    ASSERT_EQ(SInt32(frameBytes), size);
    EXPECT_EQ(mark, std::vector<UInt8>(*data, *data + size));
    DisposeHandle(data);
    DisposeMovie(movie);
    CloseComponent(ci);
    DisposeHandle(dataRef);
  }
}

// The sample references cover every frame once, in order, each record whole frames within 32 bits.
TEST(PlatformAIFFImporter, SampleRecordsCoverEveryFrameWithinThirtyTwoBits) {
  for (const UInt64 frameBytes : {1ull, 2ull, 4ull, 6ull, 16ull}) {
    for (const UInt64 frames : {1ull, 1000ull, (1ull << 30) / frameBytes, (1ull << 30) / frameBytes + 1,
                                5000000000ull / frameBytes}) {
      SCOPED_TRACE(std::to_string(frameBytes) + " bytes x " + std::to_string(frames));
      const auto records = PL_AIFFSampleRecords(86, frames, frameBytes);
      UInt64 covered = 0;
      for (const SampleReference64Record &r : records) {
        EXPECT_EQ(SInt64(86 + covered * frameBytes), r.dataOffset);
        EXPECT_EQ(UInt64(r.numberOfSamples) * frameBytes, UInt64(r.dataSize));
        EXPECT_LE(UInt64(r.dataSize), UInt64(kPL_AIFFRecordBytes));
        EXPECT_EQ(1, r.durationPerSample);
        covered += r.numberOfSamples;
      }
      EXPECT_EQ(frames, covered);
    }
  }
  EXPECT_TRUE(PL_AIFFSampleRecords(86, 0, 4).empty());
  EXPECT_TRUE(PL_AIFFSampleRecords(86, 10, 0).empty());
}
