// What a frame the source gives no picture for costs after the read stage: it goes on through the stages
// marked lost, so that their counts and neighbours hold, but no stage after it edits, legalises or compresses
// it, and nothing of it is written. The pictures kept come out as they would without it (each the one the
// source shows at its time, within the output codec's loss), and the picture before a lost one covers its
// time. Fixtures are made by ffmpeg at test time with one thread.
#include "engine/compress_stage.h"
#include "engine/runtime/stage_access.h"
#include "methods/average_stage.h"
#include "engine/runtime/working_format.h"
#include "outliers/outlier_stage.h"
#include "outliers/outlier_test_support.h"
#include "platform/movie/movie_toolbox.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 192, kHeight = 144;
constexpr int kPictures = 25;

const char *const kRecording =
    "-f lavfi -i testsrc2=s=192x144:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 "
    "-c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-pyramid=none:b-adapt=0:keyint=12:min-keyint=12:scenecut=0 "
    "-pix_fmt yuv420p -c:a aac -ac 2 -f mov ";

// ffmpeg's decode of a file's pictures (luma), in the order of the times of the samples they came from.
std::vector<std::string> PicturesByTime(const std::string &path, size_t size = size_t(kWidth) * kHeight) {
  const std::string luma = DecodeLumaWithFfmpeg(path);
  std::string out;
  if (RunCommand("ffprobe -v error -threads 1 -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 " +
                     ShellQuote(path),
                 &out) != 0)
    return {};
  std::vector<std::pair<double, std::string>> timed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const size_t k = timed.size();
    if ((k + 1) * size > luma.size()) return {};
    timed.emplace_back(std::atof(line.c_str()), luma.substr(k * size, size));
  }
  if (timed.size() * size != luma.size()) return {};
  std::stable_sort(timed.begin(), timed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> pictures;
  for (auto &t : timed) pictures.push_back(std::move(t.second));
  return pictures;
}

double MeanDifference(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.empty()) return std::numeric_limits<double>::infinity();
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
  return sum / double(a.size());
}

double Number(const std::string &path, const std::string &stream, const char *key) {
  return std::atof(ProbeStream(path, stream)[key].c_str());
}

struct Row {
  const char *name;
  CodecType out;
  bool legalise;
  size_t emptied;  // the sample (decode order) emptied: 14 a B picture, 16 a P picture two B pictures lean on
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

const Row kRows[] = {
    {"JpegBPicture", 'jpeg', false, 14},
    {"JpegPPictureLegalised", 'jpeg', true, 16},
    {"UncompressedPPictureLegalised", '2vuy', true, 16},
};

class LostFramesDownstream : public ::testing::TestWithParam<Row> {};

TEST_P(LostFramesDownstream, AreNeitherCompressedNorWrittenAndTheKeptPicturesAreUnchanged) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  const Row &row = GetParam();
  TempDir dir;
  const std::string whole = dir.File("whole.mov"), damaged = dir.File("damaged.mov");
  ASSERT_TRUE(MakeWithFfmpeg(kRecording, whole));
  const std::vector<ProbedPacket> packets = ProbeVideoPackets(whole);
  ASSERT_EQ(size_t(kPictures), packets.size());
  const ProbedPacket emptied = packets[row.emptied];
  Bytes bytes = ReadWholeFile(whole);
  ASSERT_LE(emptied.pos + emptied.size, bytes.size());
  std::fill_n(bytes.begin() + ptrdiff_t(emptied.pos), emptied.size, uint8_t(0));
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  const std::vector<std::string> decoded = PicturesByTime(damaged);
  ASSERT_FALSE(decoded.empty());
  ASSERT_LT(decoded.size(), size_t(kPictures)) << "the damage cost ffmpeg no picture: the row shows nothing";

  MethodRunOptions run;
  run.source = "damaged.mov";
  run.workers = 2;
  run.out = row.out;
  run.legalise = row.legalise;
  SInt32 compressed = -1;
  run.atRunEnd = [&] {
    BZ_BuffInfo *compr = gBZ.project != nullptr ? BZ_GetComprBuffInfo(gBZ.project->dynIO_Info.buffInfo) : nullptr;
    if (compr != nullptr && compr->addStorage != nullptr)
      compressed = static_cast<BZ_CompressParams *>(compr->addStorage)->numCompressed.load();
  };
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.save);

  const std::string out = dir.File("out.mov");
  if (row.out != '2vuy') {
    EXPECT_EQ(SInt32(decoded.size()), compressed) << "frames given to the codec: only the pictures written";
  }
  const std::vector<std::string> result = PicturesByTime(out);
  ASSERT_EQ(decoded.size(), result.size()) << "pictures in the result, of " << kPictures;
  // Each is the source's picture at its place, within the codec's loss: nearer to it than to any other.
  for (size_t k = 0; k < result.size(); ++k) {
    size_t nearest = 0;
    for (size_t j = 1; j < decoded.size(); ++j)
      if (MeanDifference(result[k], decoded[j]) < MeanDifference(result[k], decoded[nearest])) nearest = j;
    EXPECT_EQ(k, nearest) << "picture " << k;
    EXPECT_LT(MeanDifference(result[k], decoded[k]), row.out == '2vuy' ? 1.0 : 4.0) << "picture " << k;
  }
  // The picture before the lost one covers its time: the result ends where the source does.
  const double sourceEnd = Number(whole, "v:0", "start_time") + Number(whole, "v:0", "duration");
  const double resultEnd = Number(out, "v:0", "start_time") + Number(out, "v:0", "duration");
  EXPECT_NEAR(sourceEnd, resultEnd, 1e-3);
}

// Averaging two captures where one or both lack a picture. Both captures are the same recording, so that
// the average of a pair is its picture; the stand-in a capture holds for a lost one is an earlier picture,
// which must never be mixed in. A picture one capture lacks is the other's alone; one both lack is left out.
// Averages two captures in dir half and half, unshifted, on two workers.
MethodRunResult RunAveraged(const TempDir &dir, const char *capture1, const char *capture2) {
  BZ_AvDlgTaskData *avData = nullptr;
  EXPECT_EQ(BZ_AvInitDlgTaskData(&avData), noErr);
  gBZ.dlgTaskData.avDlgTaskData = avData;
  MethodRunOptions run;
  run.source = capture1;
  run.source2 = capture2;
  run.workers = 2;
  BZ_CleaninSett cleaning = NoCleaning();
  cleaning.average.apply = true;
  cleaning.average.shift = 0;
  cleaning.average.weight = 0.5;
  run.cleaning = cleaning;
  const MethodRunResult r = RunMethodProject(dir, run);
  gBZ.dlgTaskData.avDlgTaskData = nullptr;
  BZ_AvDisposeDlgTaskData(&avData);
  return r;
}

struct PairRow {
  const char *name;
  bool damage1, damage2;
  const char *logged;  // what the log says, "" nothing of the averaging
};

std::ostream &operator<<(std::ostream &os, const PairRow &row) { return os << row.name; }

const PairRow kPairRows[] = {
    {"Movie2Lacks", false, true, "movie 2 lacked a picture that movie 1 has; movie 1's picture alone was used"},
    {"Movie1Lacks", true, false, "movie 1 lacked a picture that movie 2 has; movie 2's picture alone was used"},
    {"BothLack", true, true, ""},
};

class LostPictureInAveragedPair : public ::testing::TestWithParam<PairRow> {};

TEST_P(LostPictureInAveragedPair, TakesTheOtherCapturesPictureOrLeavesThePairOut) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  const PairRow &row = GetParam();
  TempDir dir;
  const std::string whole = dir.File("whole.mov"), damaged = dir.File("damaged.mov");
  ASSERT_TRUE(MakeWithFfmpeg(kRecording, whole));
  const std::vector<ProbedPacket> packets = ProbeVideoPackets(whole);
  ASSERT_EQ(size_t(kPictures), packets.size());
  Bytes bytes = ReadWholeFile(whole);
  const Bytes wholeBytes = bytes;
  std::fill_n(bytes.begin() + ptrdiff_t(packets[14].pos), packets[14].size, uint8_t(0));
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));
  ASSERT_TRUE(WriteWholeFile(dir.File("cap1.mov"), row.damage1 ? bytes : wholeBytes));
  ASSERT_TRUE(WriteWholeFile(dir.File("cap2.mov"), row.damage2 ? bytes : wholeBytes));
  const std::vector<std::string> all = PicturesByTime(whole), kept = PicturesByTime(damaged);
  ASSERT_EQ(size_t(kPictures), all.size());
  ASSERT_EQ(size_t(kPictures) - 1, kept.size()) << "the damage should cost ffmpeg one picture";
  for (const std::string &picture : kept)
    ASSERT_NE(all.end(), std::find(all.begin(), all.end(), picture)) << "the damage should change no other picture";

  const MethodRunResult r = RunAveraged(dir, "cap1.mov", "cap2.mov");
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "movie 1 was written";
  EXPECT_EQ(r.source2HashBefore, r.source2HashAfter) << "movie 2 was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.save);

  const std::string out = dir.File("out.mov");
  const std::vector<std::string> result = PicturesByTime(out);
  const std::vector<std::string> &expected = row.damage1 && row.damage2 ? kept : all;
  ASSERT_EQ(expected.size(), result.size()) << "pictures in the result, of " << kPictures;
  for (size_t k = 0; k < result.size(); ++k) {
    const auto same = std::find(all.begin(), all.end(), result[k]);
    EXPECT_TRUE(result[k] == expected[k])
        << "picture " << k << " is "
        << (same == all.end() ? std::string("a picture of neither capture") : "picture " + std::to_string(same - all.begin()));
  }
  const double sourceEnd = Number(whole, "v:0", "start_time") + Number(whole, "v:0", "duration");
  const double resultEnd = Number(out, "v:0", "start_time") + Number(out, "v:0", "duration");
  EXPECT_NEAR(sourceEnd, resultEnd, 1e-3);

  auto logged = [&](const std::string &text) {
    return std::any_of(r.logLines.begin(), r.logLines.end(),
                       [&](const std::string &line) { return line.find(text) != std::string::npos; });
  };
  if (*row.logged != 0) {
    EXPECT_TRUE(logged(row.logged)) << "the log does not say \"" << row.logged << "\"";
  } else {
    EXPECT_FALSE(logged("alone was used"));
    EXPECT_TRUE(logged("lost a picture")) << "the pair left out is not counted";
  }
}

// Two captures, each a copy cut where a B picture begins (as an editor or recorder cuts): each starts with
// pictures that lean on a picture it lacks. The log counts them for each movie, at the start of the run and in
// words that fit a start (no picture before stands in for them); the run's own count at saving says nothing
// more of them.
TEST(LostPicturesAtStartOfAveragedCaptures, AreLoggedForEachMovieAtTheRunsStart) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  TempDir dir;
  const std::string whole = dir.File("whole.ts"), copy = dir.File("cap1.ts");
  ASSERT_TRUE(MakeWithFfmpeg(
      "-f lavfi -i testsrc2=s=192x144:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 -threads 1 -c:v libx264 -preset "
      "veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=12:min-keyint=12:scenecut=0 -pix_fmt yuv420p "
      "-c:a aac -ac 2 -f mpegts ",
      whole));
  ASSERT_TRUE(MakeWithFfmpeg("-i " + ShellQuote(whole) + " -c copy -ss 0.3 -copyinkf -f mpegts ", copy));
  ASSERT_TRUE(WriteWholeFile(dir.File("cap2.ts"), ReadWholeFile(copy)));

  const MethodRunResult r = RunAveraged(dir, "cap1.ts", "cap2.ts");
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.save);

  const size_t shown = ProbeVideoPackets(copy).size(), kept = PicturesByTime(dir.File("out.mov")).size();
  ASSERT_GT(shown, kept) << "the copy lost no picture at its start: the test shows nothing";
  const size_t lost = shown - kept;
  const std::string counted = lost == 1 ? "lost a picture at its start" : "lost " + std::to_string(lost) + " pictures at its start";
  const auto saved = std::find(r.logLines.begin(), r.logLines.end(), " saved movie first time.");
  std::string said;
  for (const std::string &line : r.logLines) said += "\n" + line;
  for (const char *movie : {" movie 1 ", " movie 2 "}) {
    const auto line = std::find_if(r.logLines.begin(), r.logLines.end(), [&](const std::string &l) {
      return l.rfind(movie, 0) == 0 && l.find(counted) != std::string::npos;
    });
    ASSERT_NE(r.logLines.end(), line) << "the log does not say" << movie << counted << ":" << said;
    EXPECT_NE(std::string::npos, line->find("the result starts with the first picture given")) << *line;
    EXPECT_TRUE(line < saved) << "logged at saving, not at the run's start:" << said;
  }
  for (const std::string &line : r.logLines)
    EXPECT_EQ(std::string::npos, line.find("in its place")) << "a stand-in named for a picture lost at the start: " << line;
  for (const std::string &line : r.logLines)
    EXPECT_EQ(std::string::npos, line.find("in their place")) << "a stand-in named for pictures lost at the start: " << line;
}

// Dust on the frame just before pictures the source lacks. The stand-in of a lost picture is the picture before
// it again, speck and all; were it taken for the next frame, the speck would be found "again" and kept as
// content. The outlier stage judges each real frame by the real frames either side, so the speck goes as on
// any other frame, and the pictures whose window does not reach the loss come out as a run of the undamaged
// movie cleans them. The pictures lost are B pictures, which no other picture leans on (pictures 13, 14, 16, 17
// of the fixed pattern I B B P B B P B B P B P, twelve a group).
constexpr int kDustWidth = 320, kDustHeight = 240, kDustPictures = 25;

struct DustRow {
  const char *name;
  std::vector<int> lost;  // pictures whose samples are emptied
  int speck;              // the picture that has the speck
  bool noiseMovie;        // the stage then holds its inputs for the noise movie
  bool everyWorkerCount;  // the damaged movie on 1 and 8 workers too: the same bytes
};

std::ostream &operator<<(std::ostream &os, const DustRow &row) { return os << row.name; }

const DustRow kDustRows[] = {
    {"OneLostAfterTheSpeck", {16}, 15, false, false},
    {"TwoLostAfterTheSpeck", {16, 17}, 15, false, true},
    {"OneLostBeforeTheSpeck", {14}, 15, false, false},
    {"OneLostAfterTheSpeckWithNoiseMovie", {16}, 15, true, false},
    {"LastLostAfterTheSpeck", {24}, 23, false, true},
};

using Picture = std::vector<uint8_t>;

std::vector<std::string> Pictures(const std::string &path) {
  return PicturesByTime(path, size_t(kDustWidth) * kDustHeight);
}

int DustLuma(const Picture &p, int x, int y) { return p[size_t(2 * (y * kDustWidth + x) + 1)]; }

// The centre of a flat 16 x 16 place of picture f that its neighbours show unchanged, so that they can stand in
// for it; false when there is none.
bool FindStillFlatPlace(const std::vector<Picture> &frames, int f, int *cx, int *cy) {
  for (int y = 16; y + 16 < kDustHeight - 16; y += 8)
    for (int x = 16; x + 16 < kDustWidth - 16; x += 8) {
      int lo = 255, hi = 0, moved = 0;
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
          const int v = DustLuma(frames[size_t(f)], x + i, y + j);
          lo = std::min(lo, v);
          hi = std::max(hi, v);
          for (int g = std::max(0, f - 3); g <= std::min(kDustPictures - 1, f + 3); ++g)
            moved = std::max(moved, std::abs(DustLuma(frames[size_t(g)], x + i, y + j) - v));
        }
      if (hi - lo <= 12 && moved <= 2) {
        *cx = x + 8;
        *cy = y + 8;
        return true;
      }
    }
  return false;
}

// The mean luma difference over the 13 x 13 square around (cx, cy).
double SpeckError(const std::string &a, const std::string &b, int cx, int cy) {
  double sum = 0;
  int n = 0;
  for (int y = cy - 6; y <= cy + 6; ++y)
    for (int x = cx - 6; x <= cx + 6; ++x, ++n) {
      const size_t at = size_t(y * kDustWidth + x);
      sum += std::abs(int(uint8_t(a[at])) - int(uint8_t(b[at])));
    }
  return sum / n;
}

// The clip in dir: clean.mov without the speck, whole.mov with it, damaged.mov with the row's samples emptied;
// ffmpeg's pictures of the first two, and the speck's centre.
struct DustClip {
  std::vector<std::string> clean, dusted;
  int cx = 0, cy = 0;
};

void MakeDustClip(const TempDir &dir, const DustRow &row, DustClip *clip) {
  std::string raw;
  ASSERT_EQ(0, RunCommand("ffmpeg -v error -threads 1 -f lavfi -i testsrc2=s=320x240:r=25:d=1 -pix_fmt uyvy422 "
                          "-f rawvideo -",
                          &raw));
  const size_t bytes = size_t(2) * kDustWidth * kDustHeight;
  ASSERT_EQ(bytes * kDustPictures, raw.size());
  std::vector<Picture> frames;
  for (int f = 0; f < kDustPictures; ++f)
    frames.emplace_back(raw.begin() + ptrdiff_t(f * bytes), raw.begin() + ptrdiff_t((f + 1) * bytes));
  const int speck = row.speck;
  int &cx = clip->cx, &cy = clip->cy;
  ASSERT_TRUE(FindStillFlatPlace(frames, speck, &cx, &cy)) << "no place for the speck";
  std::vector<Picture> dusty = frames;
  // A round speck of radius 4, 90 levels off the place.
  const int base = DustLuma(frames[size_t(speck)], cx, cy), value = base >= 110 ? base - 90 : base + 90;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16)
        dusty[size_t(speck)][size_t(2 * (y * kDustWidth + x) + 1)] = uint8_t(value);
  auto encode = [&](const std::vector<Picture> &pictures, const std::string &name) {
    Bytes all;
    for (const Picture &p : pictures) all.insert(all.end(), p.begin(), p.end());
    return WriteWholeFile(dir.File(name + ".raw"), all) &&
           MakeWithFfmpeg("-f rawvideo -pix_fmt uyvy422 -s 320x240 -r 25 -i " + ShellQuote(dir.File(name + ".raw")) +
                              " -c:v libx264 -preset veryfast -qp 6 -x264-params log-level=none:bframes=2:b-pyramid=none:b-adapt=0:"
                              "keyint=12:min-keyint=12:scenecut=0 -pix_fmt yuv420p -f mov ",
                          dir.File(name + ".mov"));
  };
  ASSERT_TRUE(encode(frames, "clean"));
  ASSERT_TRUE(encode(dusty, "whole"));
  std::vector<ProbedPacket> packets = ProbeVideoPackets(dir.File("whole.mov"));
  ASSERT_EQ(size_t(kDustPictures), packets.size());
  // In display order.
  std::stable_sort(packets.begin(), packets.end(), [](const ProbedPacket &a, const ProbedPacket &b) { return a.pts < b.pts; });
  Bytes damaged = ReadWholeFile(dir.File("whole.mov"));
  for (int f : row.lost) std::fill_n(damaged.begin() + ptrdiff_t(packets[size_t(f)].pos), packets[size_t(f)].size, 0);
  ASSERT_TRUE(WriteWholeFile(dir.File("damaged.mov"), damaged));
  clip->dusted = Pictures(dir.File("whole.mov"));
  ASSERT_EQ(size_t(kDustPictures), clip->dusted.size());
  std::vector<std::string> expectedKept;
  for (int f = 0; f < kDustPictures; ++f)
    if (std::count(row.lost.begin(), row.lost.end(), f) == 0) expectedKept.push_back(clip->dusted[size_t(f)]);
  ASSERT_TRUE(expectedKept == Pictures(dir.File("damaged.mov")))
      << "the damage should cost ffmpeg the emptied pictures alone";
  clip->clean = Pictures(dir.File("clean.mov"));
  ASSERT_EQ(size_t(kDustPictures), clip->clean.size());
  const double speckError = SpeckError(clip->dusted[size_t(speck)], clip->clean[size_t(speck)], cx, cy);
  ASSERT_GT(speckError, 20.0) << "the speck did not survive the encoding";
}

class LostFrameBesideDust : public ::testing::TestWithParam<DustRow> {};

TEST_P(LostFrameBesideDust, TheSpeckGoesAndPicturesAwayFromTheLossAreUnchanged) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  const DustRow &row = GetParam();
  TempDir dir;
  DustClip clip;
  ASSERT_NO_FATAL_FAILURE(MakeDustClip(dir, row, &clip));
  const std::vector<std::string> &clean = clip.clean, &dusted = clip.dusted;
  const int cx = clip.cx, cy = clip.cy;
  const size_t kept = size_t(kDustPictures) - row.lost.size();

  // The stage's state across runs, which the program makes at start-up.
  BZ_OuDlgTaskData *ou = nullptr;
  ASSERT_EQ(noErr, BZ_OuInitDlgTaskData(&ou));
  gBZ.dlgTaskData.ouDlgTaskData = ou;
  struct Restore {
    BZ_OuDlgTaskData *ou;
    ~Restore() {
      gBZ.dlgTaskData.ouDlgTaskData = nullptr;
      BZ_OuDisposeDlgTaskDataRecord(&ou);
    }
  } restore{ou};
  BZ_CleaninSett cleaning = NoCleaning();
  cleaning.ou.apply = true;
  const int reach = 2 * cleaning.ou.numConstPix;  // frames on each side of a window's centre
  auto cleanRun = [&](const std::string &source, const std::string &target, int workers = 2) {
    MethodRunOptions run;
    run.source = source;
    run.target = target;
    run.workers = workers;
    run.cleaning = cleaning;
    run.noiseMovie = row.noiseMovie;
    const MethodRunResult r = RunMethodProject(dir, run);
    EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << source << " was written";
    EXPECT_EQ(kBZ_ProjStateFinished, r.exec) << source << ": error " << r.error;
    EXPECT_EQ(noErr, r.save) << source;
    return Pictures(dir.File(target));
  };
  const std::vector<std::string> wholeOut = cleanRun("whole.mov", "whole out.mov");
  ASSERT_EQ(size_t(kDustPictures), wholeOut.size());
  const double speckError = SpeckError(dusted[size_t(row.speck)], clean[size_t(row.speck)], cx, cy);
  ASSERT_LE(SpeckError(wholeOut[size_t(row.speck)], clean[size_t(row.speck)], cx, cy), speckError / 4)
      << "the undamaged movie's speck is not removed: the row shows nothing";

  const std::vector<std::string> out = cleanRun("damaged.mov", "out.mov");
  ASSERT_EQ(kept, out.size()) << "pictures in the result, of " << kDustPictures;
  // Source picture f is result picture f less the pictures lost before it.
  auto resultOf = [&](int f) {
    return size_t(f - std::count_if(row.lost.begin(), row.lost.end(), [&](int l) { return l < f; }));
  };
  EXPECT_LE(SpeckError(out[resultOf(row.speck)], clean[size_t(row.speck)], cx, cy), speckError / 4)
      << "the speck beside the loss was kept";
  for (int f = 0; f < kDustPictures; ++f) {
    const bool reachesLoss = std::any_of(row.lost.begin(), row.lost.end(),
                                         [&](int l) { return std::abs(l - f) <= reach; });
    if (reachesLoss || std::count(row.lost.begin(), row.lost.end(), f) != 0) continue;
    EXPECT_TRUE(out[resultOf(f)] == wholeOut[size_t(f)]) << "picture " << f << " is not cleaned as without the loss";
  }
  if (row.everyWorkerCount) {
    for (int workers : {1, 8}) {
      EXPECT_TRUE(cleanRun("damaged.mov", "out " + std::to_string(workers) + ".mov", workers) == out)
          << "the result on " << workers << " workers differs";
    }
  }
}

// The preview of the frame before the loss judges it as the run does, so that what the user sees, and the
// specks the user's edits name, are those of the result.
TEST(LostFrameBesideDustPreview, CleansTheFrameBeforeTheLossAsTheRunDoes) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  const DustRow row{"", {16}, 15, false, false};
  OutlierProject p("damaged.mov");
  DustClip clip;
  ASSERT_NO_FATAL_FAILURE(MakeDustClip(p.dir(), row, &clip));
  SInt32 bufH = 0, bufW = 0;
  SInt64 size = 0;
  ASSERT_EQ(noErr, BZ_GetBufferSize(kDustHeight, kDustWidth, false, &bufH, &bufW, &size));
  std::vector<UInt8> rgb(size_t(size) * 6, 0);
  p.answers().preview.buffersRGB = rgb.data();
  p.answers().preview.buffersRGBSize = SInt64(rgb.size());
  BZ_CleaninSett cleaning = NoCleaning();
  cleaning.ou.apply = true;
  p.ou()->ouSett = cleaning.ou;
  MethodRunOptions preview;
  preview.kind = MethodRunKind::kPreview;
  preview.source = "damaged.mov";
  preview.previewFrame = row.speck;
  preview.cleaning = cleaning;
  preview.workers = 2;
  preview.previewData = &p.answers().preview;
  std::string shown;
  preview.atRunEnd = [&] {
    const UInt8 *cleaned = p.ouPreview()->outBuffer2vuy;
    if (cleaned == nullptr) return;
    const SInt32 padX = (bufW - kDustWidth) / 2, padY = (bufH - kDustHeight) / 2;
    for (SInt32 y = 0; y < kDustHeight; ++y)
      for (SInt32 x = 0; x < kDustWidth; ++x) shown += char(cleaned[2 * (size_t(y + padY) * bufW + x + padX) + 1]);
  };
  const MethodRunResult r = RunMethodProject(p.dir(), preview);
  ASSERT_EQ(noErr, r.error);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter);
  ASSERT_EQ(size_t(kDustWidth) * kDustHeight, shown.size()) << "the preview shows no cleaned picture";
  const std::string &clean = clip.clean[size_t(row.speck)];
  EXPECT_LE(SpeckError(shown, clean, clip.cx, clip.cy),
            SpeckError(clip.dusted[size_t(row.speck)], clean, clip.cx, clip.cy) / 4)
      << "the preview keeps the speck beside the loss";
}

// A statistics run over the movie with stand-ins among its samples ends as over any other, on 1 and 4 workers.
TEST(LostFrameBesideDustPreview, AnalysisOfTheDamagedMovieEnds) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg has no libx264";
  OutlierProject p("damaged.mov");
  DustClip clip;
  ASSERT_NO_FATAL_FAILURE(MakeDustClip(p.dir(), DustRow{"", {13, 14, 16}, 15, false, false}, &clip));
  BZ_CleaninSett cleaning = NoCleaning();
  cleaning.ou.apply = true;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    MethodRunOptions run;
    run.kind = MethodRunKind::kAnalysis;
    run.source = "damaged.mov";
    run.workers = workers;
    run.cleaning = cleaning;
    const MethodRunResult r = RunMethodProject(p.dir(), run);
    EXPECT_EQ(noErr, r.error);
    EXPECT_EQ(1, r.runsFinished);
    EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LostFrameBesideDust, ::testing::ValuesIn(kDustRows),
                         [](const testing::TestParamInfo<DustRow> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Rows, LostPictureInAveragedPair, ::testing::ValuesIn(kPairRows),
                         [](const testing::TestParamInfo<PairRow> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Rows, LostFramesDownstream, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
