// Movie files and the 'mdat' header: the header and its size patch, the output movie written the engine's
// way, creating with free names and retries, saving, deleting, the top-level atom walk and data references.
#include "movie/movie_files.h"

#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/testing/fault_switches.h"
#include "platform/movie/atoms.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/testing/storage_faults.h"
#include "support/kernel_check.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds an FSRef for a path that already exists. A failure is recorded with the path but the test
// goes on.
FSRef RefOf(const std::string &path) {
  FSRef ref;
  EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr)) << path;
  return ref;
}

bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Reads the first n bytes through a raw descriptor. PL_ReadFully must return noErr, so a file
// shorter than n bytes fails the expectation.
std::vector<UInt8> FirstBytes(const std::string &path, size_t n) {
  std::vector<UInt8> bytes(n);
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_EQ(noErr, PL_ReadFully(fd, 0, bytes.data(), n));
  close(fd);
  return bytes;
}

// A fresh file opened for writing through the File Manager.
struct ForkFile {
  // dir is declared first because path is built from it during member initialisation.
  bz_test::TempDir dir;
  std::string path = dir.File("out.mov");
  SInt16 fork = 0;
  ForkFile() {
    bz_test::WriteWholeFile(path, {});
    FSRef ref = RefOf(path);
    // FSOpenFork needs the file to exist, hence the empty write just before. If the open fails,
    // fork stays 0 and the destructor closes nothing.
    EXPECT_EQ(noErr, FSOpenFork(&ref, 0, nullptr, fsRdWrPerm, &fork));
  }
  ~ForkFile() {
    if (fork != 0) FSCloseFork(fork);
  }
};

TEST(MovieFilesMdatHeader, InitialHeaderIsWideThenMdatPlaceholder) {
  ForkFile f;
  ASSERT_EQ(noErr, QT_WriteInitialMdatHeader(f.fork));
  SInt64 mark = 0;
  ASSERT_EQ(noErr, FSGetForkPosition(f.fork, &mark));
  // After the header the fork mark sits at 16, so data written at the mark follows the header
  // directly.
  EXPECT_EQ(16, mark);
  // An 8-byte 'wide' atom, then an 'mdat' header whose size of 8 describes an empty atom until it
  // is patched.
  EXPECT_EQ(std::vector<UInt8>({0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'}), FirstBytes(f.path, 16));
}

TEST(MovieFilesMdatHeader, SizePatchChoosesItsFormAtTheLimit) {
  // Fork sizes around the switch to the 64-bit form, and one past 4 GiB; the files are sparse.
  struct Case {
    SInt64 forkSize;
    // The 16 bytes expected at the start of the fork after patching a fork of forkSize bytes.
    std::vector<UInt8> header;
  } cases[] = {
      {16, {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0, 8, 'm', 'd', 'a', 't'}},
      {1000016, {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0x00, 0x0F, 0x42, 0x48, 'm', 'd', 'a', 't'}},
      {0x7FFFFFFE, {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0x7F, 0xFF, 0xFF, 0xF6, 'm', 'd', 'a', 't'}},
      {0x7FFFFFFF, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}},
      {5000000000ll, {0, 0, 0, 1, 'm', 'd', 'a', 't', 0x00, 0x00, 0x00, 0x01, 0x2A, 0x05, 0xF2, 0x00}},
  };
  // Up to 0x7FFFFFFE the 32-bit form is kept, and the 'mdat' size is the fork size less the 8
  // bytes of 'wide'; for example, 1000016 gives 1000008, which is 0x000F4248. From 0x7FFFFFFF on,
  // the header is rewritten over 'wide' as a 64-bit 'mdat' (size field 1) whose size counts from
  // byte 0; for example, 5000000000 is 0x12A05F200.
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "fork size " << c.forkSize);
    ForkFile f;
    ASSERT_EQ(noErr, QT_WriteInitialMdatHeader(f.fork));
    // FSSetForkSize grows the fork without writing data, which keeps the large cases sparse.
    ASSERT_EQ(noErr, FSSetForkSize(f.fork, fsFromStart, c.forkSize));
    ASSERT_EQ(noErr, QT_SetFileSizeInMdatHeader(f.fork));
    EXPECT_EQ(c.header, FirstBytes(f.path, 16));
    SInt64 size = 0;
    ASSERT_EQ(noErr, FSGetForkSize(f.fork, &size));
    // Patching must leave the fork size unchanged.
    EXPECT_EQ(c.forkSize, size);
    // The patch is idempotent while nothing is appended.
    ASSERT_EQ(noErr, QT_SetFileSizeInMdatHeader(f.fork));
    EXPECT_EQ(c.header, FirstBytes(f.path, 16));
  }
}

TEST(MovieFilesMdatHeader, PatchAtAMarkCountsFromThere) {
  ForkFile f;
  std::vector<UInt8> front(100, 0xEE);
  // 100 bytes of 0xEE stand before the header, so the header is written at offset 100.
  ASSERT_EQ(noErr, FSWriteFork(f.fork, fsFromStart, 0, ByteCount(front.size()), front.data(), nullptr));
  ASSERT_EQ(noErr, QT_WriteInitialMdatHeader(f.fork));
  ASSERT_EQ(noErr, FSSetForkSize(f.fork, fsFromStart, 100 + 1000));
  // From mark 100 in a 1100-byte fork, the 'mdat' size is 1100 - 100 - 8 = 992, which is 0x3E0.
  // The 100 bytes before the mark must stay as they were.
  ASSERT_EQ(noErr, QT_SetFileSizeInMdatHeaderAtMark(f.fork, 100));
  std::vector<UInt8> bytes = FirstBytes(f.path, 116);
  EXPECT_EQ(std::vector<UInt8>(front), std::vector<UInt8>(bytes.begin(), bytes.begin() + 100));
  EXPECT_EQ(std::vector<UInt8>({0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0, 0x03, 0xE0, 'm', 'd', 'a', 't'}),
            std::vector<UInt8>(bytes.begin() + 100, bytes.end()));
  // A large one from the mark: 64-bit form, the sign bit of the offset untouched.
  ASSERT_EQ(noErr, FSSetForkSize(f.fork, fsFromStart, 100 + 0x80000000ll));
  // The fork size less the mark is 0x80000000, too large for the 32-bit form, so the 64-bit form
  // is written at the mark with that size.
  ASSERT_EQ(noErr, QT_SetFileSizeInMdatHeaderAtMark(f.fork, 100));
  bytes = FirstBytes(f.path, 116);
  EXPECT_EQ(std::vector<UInt8>({0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0x80, 0, 0, 0}),
            std::vector<UInt8>(bytes.begin() + 100, bytes.end()));
}

TEST(MovieFilesMdatHeader, ForkShorterThanTheHeaderIsNotPatched) {
  ForkFile f;
  const UInt8 partial[10] = {0, 0, 0, 8, 'w', 'i', 'd', 'e', 0, 0};
  ASSERT_EQ(noErr, FSWriteFork(f.fork, fsFromStart, 0, 10, partial, nullptr));
  // A 10-byte fork cannot hold the 16-byte header, so the patch is refused and the file keeps its
  // bytes.
  EXPECT_EQ(kQT_MdatHeaderErr, QT_SetFileSizeInMdatHeader(f.fork));
  EXPECT_EQ(std::vector<uint8_t>(partial, partial + 10), bz_test::ReadWholeFile(f.path));
  // From mark 4 the header would run to byte 20, past the 10-byte fork, which gives the header
  // error. Mark 20 itself lies past the end, which gives eofErr.
  EXPECT_EQ(kQT_MdatHeaderErr, QT_SetFileSizeInMdatHeaderAtMark(f.fork, 4));
  EXPECT_EQ(eofErr, QT_SetFileSizeInMdatHeaderAtMark(f.fork, 20));
  EXPECT_EQ(std::vector<uint8_t>(partial, partial + 10), bz_test::ReadWholeFile(f.path));
}

// The output movie as the engine writes it: create the file, write the header through the fork, append
// frames, add their references, insert the media, patch, append the movie atom, save.
struct OutputMovie {
  bz_test::TempDir dir;
  // folder is made from dir's path, so dir must be declared first.
  FSRef folder = RefOf(dir.path());
  FSRef file{};
  Movie movie = nullptr;
  Media media = nullptr;
  std::vector<std::vector<uint8_t>> frames;
  // The fork size after the frames are written and before the movie atom is added. The tests
  // expect the movie atom at this offset.
  SInt64 dataEnd = 0;

  // Returns the first error it meets. passFork decides whether the open fork is handed to the
  // save, or is closed first and the save gets 0 instead.
  OSStatus Write(int count, bool passFork) {
    // createMovieFileDeleteCurFile makes a later Write in the same folder replace Cleaned.mov.
    OSStatus err = QT_CreateMovieFile(&folder, CFSTR("Cleaned.mov"), 'TVOD', SInt32(createMovieFileDeleteCurFile),
                                      &file, &movie);
    if (err != noErr) return err;
    SetMovieTimeScale(movie, 2500);
    Track track = NewMovieTrack(movie, 48 << 16, 32 << 16, 0);
    Handle dataRef = nullptr;
    OSType type = 0;
    // The media's data reference names the movie's own file, so the frames appended below belong
    // to this media.
    QTNewDataReferenceFromFSRef(&file, 0, &dataRef, &type);
    media = NewTrackMedia(track, VideoMediaType, 2500, dataRef, type);
    DisposeHandle(dataRef);
    SInt16 fork = 0;
    err = FSOpenFork(&file, 0, nullptr, fsRdWrPerm, &fork);
    if (err == noErr) err = QT_WriteInitialMdatHeader(fork);
    // A single record covers all the frames. Offset 16 is just after the header, and each sample
    // lasts 100 units; dataSize and numberOfSamples grow with each frame. At time scale 2500, 100
    // units per frame makes 25 frames a second.
    SampleReference64Record ref{16, 0, 100, 0, 0};
    for (int i = 0; i < count && err == noErr; ++i) {
      frames.push_back(bz_test::FixtureFramePattern(i, 48, 32));
      // fsAtMark appends each frame after the header or after the previous frame, which matches
      // the contiguous layout that the single record assumes.
      err = FSWriteFork(fork, fsAtMark, 0, ByteCount(frames.back().size()), frames.back().data(), nullptr);
      ref.dataSize += UInt32(frames.back().size());
      ref.numberOfSamples += 1;
    }
    ImageDescriptionHandle desc = bz_test::NewFixtureImageDescription(48, 32);
    if (err == noErr)
      err = AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), 1, &ref, nullptr);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    if (err == noErr) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1);
    // The size is read before the patch; the header tests show that patching leaves the fork size
    // unchanged.
    if (err == noErr) err = FSGetForkSize(fork, &dataEnd);
    if (err == noErr && passFork) err = QT_SetFileSizeInMdatHeader(fork);
    // When the fork is not passed, it is closed before the save, so the save opens the file on its
    // own.
    if (!passFork) FSCloseFork(fork);
    if (err == noErr) err = QT_SaveMovieOverNetwork(movie, passFork ? fork : 0, &file);
    if (passFork) FSCloseFork(fork);
    return err;
  }
  // QT_DisposeMovie takes the variable's address; the output test checks that it nulls it.
  ~OutputMovie() { QT_DisposeMovie(&movie); }
  std::string Path() const {
    std::string p;
    PL_FSRefMakePathString(&file, &p);
    return p;
  }
};

TEST(MovieFilesOutput, SavedOverNetworkTheMovieAtomFollowsTheMediaData) {
  for (bool passFork : {true, false}) {
    SCOPED_TRACE(passFork ? "fork passed" : "fork opened here");
    OutputMovie out;
    ASSERT_EQ(noErr, out.Write(6, passFork));
    std::vector<uint8_t> bytes = bz_test::ReadWholeFile(out.Path());
    // 8 'wide', then the 'mdat' atom up to the old fork size, then the movie atom.
    EXPECT_EQ(8u, PL_GetBE32(bytes.data()));
    // The 'mdat' atom starts at byte 8 and ends at dataEnd, so its size field must be dataEnd - 8.
    EXPECT_EQ(UInt32(out.dataEnd - 8), PL_GetBE32(bytes.data() + 8));
    EXPECT_EQ(OSType('moov'), PL_GetBE32(bytes.data() + out.dataEnd + 4));
    // The movie atom must end exactly at the end of the file.
    EXPECT_EQ(bytes.size(), size_t(out.dataEnd) + PL_GetBE32(bytes.data() + out.dataEnd));
    Movie back = nullptr;
    FSRef file = out.file;
    ASSERT_EQ(noErr, QT_OpenMovieFile(&file, 0, &back));
    Media media = GetTrackMedia(GetMovieIndTrack(back, 1));
    EXPECT_EQ(6, GetMediaSampleCount(media));
    Handle data = NewHandle(0);
    for (int i = 0; i < 6; ++i) {
      // Sample i starts at time i * 100, the per-frame duration that Write recorded.
      ASSERT_EQ(noErr, GetMediaSample(media, data, 0, nullptr, i * 100, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                      nullptr));
      EXPECT_EQ(0, std::memcmp(*data, out.frames[size_t(i)].data(), out.frames[size_t(i)].size())) << "frame " << i;
    }
    DisposeHandle(data);
    QT_DisposeMovie(&back);
    // The dispose must set the caller's variable to nullptr.
    EXPECT_EQ(nullptr, back);
  }
}

TEST(MovieFilesOutput, MovieAtomCutShortByAFullDiskIsTakenOffAgain) {
  OutputMovie out;
  // Each 48 by 32 frame is 48 * 32 * 2 = 3072 bytes, so six frames plus the header take 18448
  // bytes. The extra 100 bytes leave room for the header patch.
  PL_FailWritesAfterBytes(6 * 48 * 32 * 2 + 16 + 100);  // the frames and the patch fit, the movie atom not
  EXPECT_EQ(dskFulErr, out.Write(6, true));
  // -1 switches the write limit off again.
  PL_FailWritesAfterBytes(-1);
  std::vector<uint8_t> bytes = bz_test::ReadWholeFile(out.Path());
  // The partly written movie atom has been cut off: the file ends at the media data again and
  // keeps its patched 'mdat' size.
  ASSERT_EQ(size_t(out.dataEnd), bytes.size());
  EXPECT_EQ(UInt32(out.dataEnd - 8), PL_GetBE32(bytes.data() + 8));
}

TEST(MovieFilesOutput, SaveAddsOnceThenUpdatesAndOtherProgramsReadTheResult) {
  OutputMovie out;
  ASSERT_EQ(noErr, out.Write(6, true));
  Boolean saved = false;
  ASSERT_EQ(noErr, QT_SaveMovie(out.movie, &out.file, &saved));
  EXPECT_TRUE(saved);
  // The movie atom written over the network became 'free'; the saved one follows it.
  std::vector<uint8_t> bytes = bz_test::ReadWholeFile(out.Path());
  EXPECT_EQ(OSType('free'), PL_GetBE32(bytes.data() + out.dataEnd + 4));
  SetTrackLayer(GetMovieIndTrack(out.movie, 1), 2);
  // After the layer change, the second save updates the stored movie, and a reopened copy shows
  // layer 2.
  ASSERT_EQ(noErr, QT_SaveMovie(out.movie, &out.file, &saved));
  EXPECT_TRUE(saved);
  Movie back = nullptr;
  ASSERT_EQ(noErr, QT_OpenMovieFile(&out.file, 0, &back));
  EXPECT_EQ(2, GetTrackLayer(GetMovieIndTrack(back, 1)));
  QT_DisposeMovie(&back);
  // A failing add still marks the movie as saved, and leaves the stored movie as it was.
  std::string path = out.Path();
  std::vector<uint8_t> stored = bz_test::ReadWholeFile(path);
  // Reaches into the media's stored sample descriptions; cutting the first to 20 bytes is what
  // makes the next save fail.
  std::vector<UInt8> &desc = out.media->descriptions[0];
  std::vector<UInt8> kept = desc;
  desc.resize(20);  // no longer a whole image description: the movie cannot be written
  Boolean firstTime = false;
  EXPECT_EQ(paramErr, QT_SaveMovie(out.movie, &out.file, &firstTime));
  EXPECT_TRUE(firstTime);
  EXPECT_EQ(stored, bz_test::ReadWholeFile(path));
  // The description is restored before the file is probed and the movie is disposed.
  desc = kept;
  // Without ffmpeg the rest is skipped. With it, the stored video must show codec tag 2vuy, six
  // frames, and 25 frames a second from 2500 / 100.
  if (!bz_test::RequireFfmpeg()) return;
  auto v = bz_test::ProbeStream(path, "v:0");
  EXPECT_EQ("2vuy", v["codec_tag_string"]);
  EXPECT_EQ("6", v["nb_read_frames"]);
  EXPECT_EQ("25/1", v["r_frame_rate"]);
}

TEST(MovieFilesCreate, FreeNamesAreFoundByIndex) {
  bz_test::TempDir dir;
  FSRef folder = RefOf(dir.path());
  // "Clip" and "Clip 2" are already taken, so the indexed search picks "Clip 3". The existing
  // "Clip" keeps its one byte.
  bz_test::WriteWholeFile(dir.File("Clip"), {1});
  bz_test::WriteWholeFile(dir.File("Clip 2"), {2});
  FSRef file;
  Movie movie = nullptr;
  ASSERT_EQ(noErr, QT_CreateMovieFileWithIndex(&folder, CFSTR("Clip"), 'TVOD', 0, &file, &movie));
  std::string path;
  ASSERT_EQ(noErr, PL_FSRefMakePathString(&file, &path));
  EXPECT_EQ(dir.File("Clip 3"), path);
  EXPECT_NE(nullptr, movie);
  QT_DisposeMovie(&movie);
  EXPECT_EQ(std::vector<uint8_t>({1}), bz_test::ReadWholeFile(dir.File("Clip")));
  // With the delete-current-file flag the name itself is used, replacing the file.
  ASSERT_EQ(noErr, QT_CreateMovieFileWithIndex(&folder, CFSTR("Clip"), 'TVOD', SInt32(createMovieFileDeleteCurFile),
                                               &file, &movie));
  ASSERT_EQ(noErr, PL_FSRefMakePathString(&file, &path));
  EXPECT_EQ(dir.File("Clip"), path);
  // The one-byte file has been replaced by an empty one.
  EXPECT_TRUE(bz_test::ReadWholeFile(path).empty());
  QT_DisposeMovie(&movie);
  // Without it an existing name is refused by the plain creation.
  EXPECT_EQ(dupFNErr, QT_CreateMovieFile(&folder, CFSTR("Clip 2"), 'TVOD', 0, &file, &movie));
  // On failure the movie output is set to nullptr.
  EXPECT_EQ(nullptr, movie);
}

TEST(MovieFilesCreate, NewMovieFilesCarryCreatorAndType) {
  bz_test::TempDir dir;
  FSRef folder = RefOf(dir.path());
  // Labels need extended attributes; a file system without them keeps none.
  bz_test::WriteWholeFile(dir.File("probe"), {});
  FSRef probe = RefOf(dir.File("probe"));
  FSCatalogInfo info{};
  reinterpret_cast<FileInfo *>(info.finderInfo)->fileType = 'TEST';
  if (FSSetCatalogInfo(&probe, kFSCatInfoFinderInfo, &info) != noErr) GTEST_SKIP() << "no labels here";
  FSGetCatalogInfo(&probe, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
  if (reinterpret_cast<FileInfo *>(info.finderInfo)->fileType != 'TEST') GTEST_SKIP() << "no labels here";

  FSRef file;
  Movie movie = nullptr;
  ASSERT_EQ(noErr, QT_CreateMovieFile(&folder, CFSTR("Labelled.mov"), 'TVOD', 0, &file, &movie));
  QT_DisposeMovie(&movie);
  ASSERT_EQ(noErr, FSGetCatalogInfo(&file, kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr));
  // New movie files get the type 'MooV' and the creator that was passed in.
  EXPECT_EQ(OSType('MooV'), reinterpret_cast<FileInfo *>(info.finderInfo)->fileType);
  EXPECT_EQ(OSType('TVOD'), reinterpret_cast<FileInfo *>(info.finderInfo)->fileCreator);
}

TEST(MovieFilesCreate, BusyFilesAreRetriedElevenTimesAtMost) {
  bz_test::TempDir dir;
  FSRef folder = RefOf(dir.path());
  FSRef file;
  Movie movie = nullptr;
  const SInt32 replace = SInt32(createMovieFileDeleteCurFile);
  // Without the delete flag a busy file is not retried.
  PL_FailMovieStorageCreates(2, fBsyErr);
  EXPECT_EQ(fBsyErr, QT_CreateMovieFileNew(&folder, CFSTR("Busy.mov"), 'TVOD', 0, &file, &movie));
  EXPECT_EQ(fBsyErr, QT_CreateMovieFileNew(&folder, CFSTR("Busy.mov"), 'TVOD', 0, &file, &movie));
  EXPECT_EQ(noErr, QT_CreateMovieFileNew(&folder, CFSTR("Busy.mov"), 'TVOD', 0, &file, &movie));
  QT_DisposeMovie(&movie);
  // Busy for ten attempts: the eleventh succeeds, after the old file was removed by its path.
  bz_test::WriteWholeFile(dir.File("Busy.mov"), {9, 9, 9});
  // With the flag, ten busy failures are retried within one call. The file created on the eleventh
  // attempt replaces the three-byte one, which is empty afterwards.
  PL_FailMovieStorageCreates(10, fBsyErr);
  ASSERT_EQ(noErr, QT_CreateMovieFileNew(&folder, CFSTR("Busy.mov"), 'TVOD', replace, &file, &movie));
  EXPECT_TRUE(bz_test::ReadWholeFile(dir.File("Busy.mov")).empty());
  QT_DisposeMovie(&movie);
  // Busy for eleven: given up with the busy error.
  PL_FailMovieStorageCreates(11, fBsyErr);
  // Eleven busy failures use up all the attempts: the call returns fBsyErr and no movie.
  EXPECT_EQ(fBsyErr, QT_CreateMovieFileNew(&folder, CFSTR("Busy.mov"), 'TVOD', replace, &file, &movie));
  EXPECT_EQ(nullptr, movie);
  // Clears the fault switch so that later creates run normally.
  PL_FailMovieStorageCreates(0, noErr);
}

TEST(MovieFilesDelete, DeletingClearsTheReference) {
  OutputMovie out;
  ASSERT_EQ(noErr, out.Write(2, true));
  std::string path = out.Path();
  FSRef file = out.file;
  ASSERT_EQ(noErr, QT_DeleteMovieFile(&file));
  EXPECT_FALSE(Exists(path));
  const FSRef zero{};
  // A successful delete zeroes every byte of the caller's FSRef.
  EXPECT_EQ(0, std::memcmp(&zero, &file, sizeof(FSRef)));
  // A reference to a file that is gone fails and is cleared all the same.
  FSRef stale = out.file;
  // Deleting through a reference to a file that is gone fails.
  EXPECT_NE(noErr, QT_DeleteMovieFile(&stale));
  EXPECT_EQ(0, std::memcmp(&zero, &stale, sizeof(FSRef)));
  bz_test::WriteWholeFile(path, {1});
  FSRef again = RefOf(path);
  // A new file at the same path is deleted by the busy-aware variant, which also zeroes the FSRef.
  EXPECT_EQ(noErr, QT_DeletePotentiallyBusyMovieFile(&again, 10));
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(0, std::memcmp(&zero, &again, sizeof(FSRef)));
}

TEST(MovieFilesOpen, OpeningAndAskingWhatOpens) {
  OutputMovie out;
  ASSERT_EQ(noErr, out.Write(3, true));
  // Each output is preset to the opposite of the expected answer, so each one must actually be
  // written.
  Boolean graphics = true, asMovie = false, prefer = true;
  ASSERT_EQ(noErr, QT_CanQuickTimeOpenFile(&out.file, &graphics, &asMovie, &prefer, 0));
  EXPECT_TRUE(asMovie);
  EXPECT_FALSE(graphics);
  EXPECT_FALSE(prefer);
  bz_test::WriteWholeFile(out.dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  FSRef text = RefOf(out.dir.File("notes.txt"));
  // Outputs that are not wanted are passed as nullptr. A text file is not reported as openable as
  // a movie.
  ASSERT_EQ(noErr, QT_CanQuickTimeOpenFileFast(&text, nullptr, &asMovie, nullptr));
  EXPECT_FALSE(asMovie);
  Movie movie = nullptr;
  // Opening a file that is not a movie fails with noMovieFound and leaves the movie null.
  EXPECT_EQ(noMovieFound, QT_OpenMovieFile(&text, 0, &movie));
  EXPECT_EQ(nullptr, movie);

  // Through properties: active with flag bit 0; a visual context cannot be honoured but the movie opens.
  ASSERT_EQ(noErr, QT_OpenMovieFileFP(&out.file, 1 | 2 | 4 | 0x100 | 0x100000, nullptr, &movie));
  EXPECT_TRUE(GetMovieActive(movie));
  // Write(3) stored three samples, and the movie opened through properties sees all of them.
  EXPECT_EQ(3, GetMediaSampleCount(GetTrackMedia(GetMovieIndTrack(movie, 1))));
  QT_DisposeMovie(&movie);
  QTVisualContextRef context = reinterpret_cast<QTVisualContextRef>(&out);
  // With flags 0 and a non-null context made from out's address, the open still succeeds, and the
  // movie is not active.
  ASSERT_EQ(noErr, QT_OpenMovieFileFP(&out.file, 0, context, &movie));
  EXPECT_FALSE(GetMovieActive(movie));
  QT_DisposeMovie(&movie);
  SInt16 resFile = 0;
  // A resource file number of 0 closes nothing and succeeds. The number 7 gives rfNumErr and is
  // reset to 0.
  EXPECT_EQ(noErr, QT_CloseMovieFile(&resFile));
  resFile = 7;
  EXPECT_EQ(rfNumErr, QT_CloseMovieFile(&resFile));
  EXPECT_EQ(0, resFile);
}

TEST(MovieFilesAtoms, MainAtomsOfAFileAndWalksThatStop) {
  OutputMovie out;
  ASSERT_EQ(noErr, out.Write(2, true));
  std::vector<uint8_t> good = bz_test::ReadWholeFile(out.Path());
  // The movie atom's size is read from its header at dataEnd in the good file.
  UInt32 moovSize = PL_GetBE32(good.data() + out.dataEnd);
  struct Case {
    const char *name;
    std::vector<uint8_t> tail;  // appended to the good file
    OSStatus expected;
    // The sizes and types the walk must return, in file order.
    std::vector<SInt64> sizes;
    std::vector<OSType> types;
  };
  // The 'mdat' atom runs from offset 8 to dataEnd, so its size is dataEnd - 8.
  const SInt64 mdat = out.dataEnd - 8;
  std::vector<Case> cases = {
      {"good", {}, noErr, {8, mdat, moovSize}, {'wide', 'mdat', 'moov'}},
      {"size 0 runs to the end", {0, 0, 0, 0, 'f', 'r', 'e', 'e', 1, 2, 3}, noErr, {8, mdat, moovSize, 11},
       {'wide', 'mdat', 'moov', 'free'}},
      {"size below its header", {0, 0, 0, 4, 'f', 'r', 'e', 'e'}, kQT_MdatHeaderErr, {8, mdat, moovSize},
       {'wide', 'mdat', 'moov'}},
      {"past the end of the fork", {0, 0, 1, 0, 'f', 'r', 'e', 'e'}, kQT_MdatHeaderErr, {8, mdat, moovSize},
       {'wide', 'mdat', 'moov'}},
      {"64-bit size below its header", {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8}, kQT_MdatHeaderErr,
       {8, mdat, moovSize}, {'wide', 'mdat', 'moov'}},
      {"header cut", {0, 0, 0}, kQT_MdatHeaderErr, {8, mdat, moovSize}, {'wide', 'mdat', 'moov'}},
  };
  // In every case, the atoms before a bad one are still returned. A size of 0 takes the rest of
  // the fork (8 + 3 = 11 bytes). A size below its header (4 < 8, or 8 < 16 for the 64-bit form),
  // one running past the end (256 bytes with 8 left), or a header cut to 3 bytes stops the walk
  // with kQT_MdatHeaderErr.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    ASSERT_TRUE(bz_test::WriteWholeFile(out.Path(), bytes));
    FSRef file = RefOf(out.Path());
    SInt16 fork = 0;
    ASSERT_EQ(noErr, FSOpenFork(&file, 0, nullptr, fsRdPerm, &fork));
    SInt32 count = -1;
    SInt64 *sizes = nullptr;
    OSType *types = nullptr;
    EXPECT_EQ(c.expected, QT_GetMainAtoms(fork, &count, &sizes, &types));
    FSCloseFork(fork);
    ASSERT_EQ(SInt32(c.sizes.size()), count);
    EXPECT_EQ(c.sizes, std::vector<SInt64>(sizes, sizes + count));
    EXPECT_EQ(c.types, std::vector<OSType>(types, types + count));
    // Both arrays are Ptrs owned by the caller.
    DisposePtr(reinterpret_cast<Ptr>(sizes));
    DisposePtr(reinterpret_cast<Ptr>(types));
  }
  // An empty fork has no atoms and no arrays.
  ASSERT_TRUE(bz_test::WriteWholeFile(out.Path(), {}));
  FSRef file = RefOf(out.Path());
  SInt16 fork = 0;
  ASSERT_EQ(noErr, FSOpenFork(&file, 0, nullptr, fsRdPerm, &fork));
  SInt32 count = -1;
  // The outputs are preset to a non-null address so the test can see them set to nullptr for an
  // empty fork.
  SInt64 *sizes = reinterpret_cast<SInt64 *>(&count);
  OSType *types = reinterpret_cast<OSType *>(&count);
  EXPECT_EQ(noErr, QT_GetMainAtoms(fork, &count, &sizes, &types));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, sizes);
  EXPECT_EQ(nullptr, types);
  FSCloseFork(fork);
}

TEST(MovieFilesDataRefs, StartTimeOfTheFirstSampleOfADataReference) {
  Movie movie = NewMovie(0);
  Track track = NewMovieTrack(movie, 48 << 16, 32 << 16, 0);
  // No data reference is given, so the media's first reference is to the movie's own file.
  Media media = NewTrackMedia(track, VideoMediaType, 2500, nullptr, 0);
  bz_test::TempDir dir;
  Handle other = nullptr;
  OSType type = 0;
  // second.mov is never created; the reference is made from the path alone.
  ASSERT_EQ(noErr, PL_NewDataReferenceFromPath(dir.File("second.mov").c_str(), &other, &type));
  SInt16 index = 0;
  ASSERT_EQ(noErr, AddMediaDataRef(media, &index, other, type));
  EXPECT_EQ(2, index);
  ImageDescriptionHandle desc = bz_test::NewFixtureImageDescription(48, 32);
  // Offset 16, 300 bytes, 100 units per sample, 3 samples: times 0, 100 and 200, added with the
  // description as it comes from the fixture helper.
  SampleReference64Record first{16, 300, 100, 3, 0};
  ASSERT_EQ(noErr, AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), 1, &first, nullptr));
  (**desc).dataRefIndex = 2;
  SampleReference64Record second{16, 200, 100, 2, 0};
  ASSERT_EQ(noErr, AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), 1, &second, nullptr));
  TimeValue time = 0;
  // Reference 2's first sample starts at 300 and reference 1's at 0. Reference 3 has no samples,
  // which gives -1 while still returning noErr.
  ASSERT_EQ(noErr, QT_DataRefIndexToStartTime(2, media, &time));
  EXPECT_EQ(300, time);
  ASSERT_EQ(noErr, QT_DataRefIndexToStartTime(1, media, &time));
  EXPECT_EQ(0, time);
  ASSERT_EQ(noErr, QT_DataRefIndexToStartTime(3, media, &time));
  EXPECT_EQ(-1, time);
  // The media's references: its own (the movie has no file yet) and the second file, which is missing.
  SInt32 attributes = 0;
  Handle got = nullptr;
  ASSERT_EQ(noErr, GetMediaDataRef(media, 2, &got, &type, &attributes));
  EXPECT_EQ(dataRefWasNotResolved, attributes);
  std::string path;
  ASSERT_EQ(noErr, PL_DataReferenceToPath(got, type, &path));
  EXPECT_EQ(dir.File("second.mov"), path);
  DisposeHandle(got);
  ASSERT_EQ(noErr, GetMediaDataRef(media, 1, nullptr, nullptr, &attributes));
  // The movie has no file yet, so its self reference is also marked as not resolved.
  EXPECT_EQ(dataRefSelfReference | dataRefWasNotResolved, attributes);
  DisposeHandle(other);
  DisposeHandle(reinterpret_cast<Handle>(desc));
  DisposeMovie(movie);
}

TEST(MovieFilesEnd, MovingTheEndBackCutsBehindTheTrack) {
  struct Case {
    TimeValue trackEnd;
    // After the 16-byte header, framesKept frames of 3072 bytes each are expected to remain.
    int framesKept;  // -1: the file stays as it is
  } cases[] = {{400, 4}, {350, 4}, {0, 0}, {600, -1}, {10000, -1}};
  // Each frame lasts 100 units. End 400 keeps frames 0 to 3, and 350 ends inside frame 3, which is
  // kept whole. End 0 leaves only the header. 600 and beyond reach the end of all six frames, so
  // the file is not cut.
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "track end " << c.trackEnd);
    OutputMovie out;
    ASSERT_EQ(noErr, out.Write(6, true));
    std::string path = out.Path();
    size_t before = bz_test::ReadWholeFile(path).size();
    Track track = GetMovieIndTrack(out.movie, 1);
    ASSERT_EQ(noErr, QT_MoveBackMovieEOF(&out.file, track, c.trackEnd));
    // The expected size counts only the header and the kept frames, so a cut also drops the movie
    // atom that followed the data.
    size_t expected = c.framesKept < 0 ? before : size_t(16 + c.framesKept * 48 * 32 * 2);
    EXPECT_EQ(expected, bz_test::ReadWholeFile(path).size());
  }
}

TEST(MovieFilesFolders, MoviesFolderIsFound) {
  FSRef folder;
  // The folder returned must exist and be a directory.
  ASSERT_EQ(noErr, QT_GetMoviesFolder(true, &folder));
  std::string path;
  ASSERT_EQ(noErr, PL_FSRefMakePathString(&folder, &path));
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

}  // namespace
