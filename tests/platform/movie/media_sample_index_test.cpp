// The media decoder's sample index answers, for media of every shape, what an entry a sample answers (the
// sample's times, bytes and flags; the sample shown at each time), and where the display order is the decode
// order it keeps runs: a media of billions of samples alike is indexed at once, in the memory of a few.
#include "platform/core/mac_errors.h"
#include "platform/movie/media_sample_index.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using pl_decode::SampleEntry;
using pl_decode::SampleIndex;

struct RunSpec {
  SInt64 offset;
  UInt64 bytes;
  UInt32 samples;
  TimeValue duration;
  SInt16 flags;
  UInt32 desc;
};

struct IndexCase {
  const char *name;
  std::vector<RunSpec> runs;
  std::vector<std::pair<UInt32, SInt32>> compositionOffsets;  // empty: none
  bool byRuns;
  bool fromCodec = false;  // the offsets stand in for the codec's output order (one for every sample)
};

void Fill(PL_MediaRecord *m, const IndexCase &c) {
  m->mediaType = VideoMediaType;
  m->descriptions.assign(3, std::vector<UInt8>(86, 0));
  for (const RunSpec &r : c.runs)
    ASSERT_EQ(PL_MediaAppendRun(m, r.offset, r.bytes, r.samples, r.duration, r.flags, r.desc), noErr) << c.name;
  m->hasCompositionOffsets = !c.compositionOffsets.empty();
  m->compositionOffsets = c.compositionOffsets;
  m->displayOrderFromCodec = c.fromCodec;
}

// What the index must give, worked out sample by sample from the media's runs.
std::vector<SampleEntry> Expected(const PL_MediaRecord &m) {
  std::vector<SampleEntry> out;
  size_t entry = 0;
  UInt32 used = 0;
  for (const PL_SampleRun &run : m.runs) {
    for (UInt32 i = 0; i < run.numberOfSamples; ++i) {
      SInt32 offset = 0;
      while (entry < m.compositionOffsets.size() && used >= m.compositionOffsets[entry].first) ++entry, used = 0;
      if (entry < m.compositionOffsets.size()) offset = m.compositionOffsets[entry].second, ++used;
      SInt64 at = 0;
      UInt64 size = 0;
      PL_RunSampleSpan(run, i, &at, &size);
      const SInt64 t = run.startTime + SInt64(i) * run.durationPerSample;
      out.push_back({t, t + offset, at, size, run.descIndex, (run.sampleFlags & mediaSampleNotSync) == 0});
    }
  }
  return out;
}

// The sample shown at `time`: the last in display order that begins by then, unless the next one (or, for the
// last, the media's end) has begun.
SInt64 ExpectedShownAt(const std::vector<SampleEntry> &s, SInt64 duration, SInt64 time) {
  std::vector<size_t> order(s.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&s](size_t a, size_t b) { return s[a].displayTime < s[b].displayTime; });
  SInt64 shown = -1;
  for (size_t i = 0; i < order.size(); ++i) {
    if (s[order[i]].displayTime > time) break;
    const SInt64 end = i + 1 < order.size() ? s[order[i + 1]].displayTime
                                            : s[order[i]].displayTime + duration - s[order[i]].decodeTime;
    shown = time < end ? SInt64(order[i]) : -1;
  }
  return shown;
}

TEST(MediaSampleIndex, AgreesWithAnEntryASampleForEveryShape) {
  const std::vector<IndexCase> cases = {
      {"one run, as DV", {{120, 144000 * 50, 50, 1, 0, 1}}, {}, true},
      {"runs apart, two descriptions, durations that change",
       {{0, 999, 3, 20, 0, 1}, {5000, 30, 3, 20, 0, 1}, {9000, 7, 7, 33, 0, 2}},
       {},
       true},
      {"sync and other samples, a run of no duration inside",
       {{0, 100, 1, 10, 0, 1}, {100, 400, 4, 10, mediaSampleNotSync, 1}, {500, 200, 2, 0, mediaSampleNotSync, 1},
        {700, 300, 3, 15, 0, 1}},
       {},
       true},
      {"a run of no duration at the end", {{0, 50, 5, 4, 0, 1}, {50, 20, 2, 0, 0, 1}}, {}, true},
      {"composition offsets reorder",
       {{0, 100, 1, 10, 0, 1}, {100, 400, 4, 10, mediaSampleNotSync, 1}},
       {{1, 10}, {1, 30}, {2, 0}, {1, 10}},
       false},
      {"one offset for every sample, the codec's order standing in",
       {{0, 100, 1, 10, 0, 1}, {100, 500, 5, 10, mediaSampleNotSync, 1}},
       {{6, 20}},
       true,
       true},
      {"composition offsets shorter than the samples",
       {{0, 600, 6, 10, 0, 1}},
       {{2, 20}},
       false},
  };
  for (const IndexCase &c : cases) {
    PL_MediaRecord m;
    Fill(&m, c);
    SampleIndex index;
    index.Build(m);
    EXPECT_EQ(index.ByRuns(), c.byRuns) << c.name;
    const std::vector<SampleEntry> want = Expected(m);
    ASSERT_EQ(index.size(), want.size()) << c.name;
    for (size_t k = 0; k < want.size(); ++k) {
      const SampleEntry got = index[k];
      EXPECT_EQ(got.decodeTime, want[k].decodeTime) << c.name << " sample " << k;
      EXPECT_EQ(got.displayTime, want[k].displayTime) << c.name << " sample " << k;
      EXPECT_EQ(got.offset, want[k].offset) << c.name << " sample " << k;
      EXPECT_EQ(got.size, want[k].size) << c.name << " sample " << k;
      EXPECT_EQ(got.descIndex, want[k].descIndex) << c.name << " sample " << k;
      EXPECT_EQ(got.sync, want[k].sync) << c.name << " sample " << k;
    }
    for (SInt64 t = -3; t <= m.duration + 40; ++t)
      EXPECT_EQ(index.ShownAt(t), ExpectedShownAt(want, m.duration, t)) << c.name << " at time " << t;
    // The first shown: the earliest display time, the first in decode order among equals.
    const auto first = std::min_element(want.begin(), want.end(), [](const SampleEntry &a, const SampleEntry &b) {
      return a.displayTime < b.displayTime;
    });
    EXPECT_EQ(index.FirstShown(), SInt64(first - want.begin())) << c.name;
  }
}

TEST(MediaSampleIndex, BillionsOfSamplesAlikeIndexAtOnce) {
  // Two runs as large as a run gets, then one more sample: eight billion DV frames. An entry a sample would ask
  // for hundreds of gigabytes; runs answer from the three.
  PL_MediaRecord m;
  m.mediaType = VideoMediaType;
  m.descriptions.assign(1, std::vector<UInt8>(86, 0));
  const UInt64 frame = 144000;
  const UInt32 most = 0xFFFFFFFFu;
  ASSERT_EQ(PL_MediaAppendRun(&m, 0, frame * most, most, 1, 0, 1), noErr);
  ASSERT_EQ(PL_MediaAppendRun(&m, SInt64(frame * most), frame * most, most, 1, 0, 1), noErr);
  ASSERT_EQ(PL_MediaAppendRun(&m, SInt64(2 * frame * most), frame, 1, 1, 0, 1), noErr);
  SampleIndex index;
  index.Build(m);
  ASSERT_TRUE(index.ByRuns());
  const SInt64 n = 2 * SInt64(most) + 1;
  ASSERT_EQ(index.size(), size_t(n));
  for (SInt64 k : {SInt64(0), SInt64(most) - 1, SInt64(most), n - 1}) {
    EXPECT_EQ(index.ShownAt(k), k);
    const SampleEntry e = index[size_t(k)];
    EXPECT_EQ(e.offset, k * SInt64(frame));
    EXPECT_EQ(e.size, frame);
    EXPECT_EQ(e.displayTime, k);
  }
  EXPECT_EQ(index.ShownAt(n), -1);
  EXPECT_EQ(index.ShownAt(-1), -1);
}

TEST(MediaSampleIndex, EmptyMediaShowsNothing) {
  PL_MediaRecord m;
  m.mediaType = VideoMediaType;
  SampleIndex index;
  index.Build(m);
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.ShownAt(0), -1);
  EXPECT_EQ(index.FirstShown(), -1);
}

}  // namespace
