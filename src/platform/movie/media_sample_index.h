// The samples of a media as its decoder finds them: by decode-order number, and by the display time at which
// each is shown. Internal to the movie stand-in's media decoder.
//
// Where the media's times give the display order (no composition offsets, or one for all), the index keeps the media's runs of
// samples alike (one size, one duration) instead of an entry a sample: an hour of DV, one run, costs what a
// minute costs. Composition offsets reorder the samples on screen, and then each sample has its entry.
//
// Threads: an index belongs to one decoder and is used by one thread at a time.
#pragma once

#include "platform/movie/movie_model.h"

#include <vector>

namespace pl_decode {

// One sample of a media, as the decoder indexes it in decode order.
struct SampleEntry {
  SInt64 decodeTime;
  SInt64 displayTime;
  SInt64 offset;
  UInt64 size;
  UInt32 descIndex;
  bool sync;
};

class SampleIndex {
 public:
  // Indexes the media's samples as they are now. Throws std::bad_alloc.
  void Build(const PL_MediaRecord &media);
  void Clear();

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Sample k (decode order, from 0, below size()).
  SampleEntry operator[](size_t k) const;
  // The decode-order number of the sample shown at a display time; -1 when none is.
  SInt64 ShownAt(SInt64 time) const;
  // The decode-order number of the sample shown first; -1 for an empty media.
  SInt64 FirstShown() const;
  // Whether the index keeps runs of samples rather than an entry a sample.
  bool ByRuns() const { return byRuns_; }

 private:
  // The run that holds sample k.
  size_t RunOf(size_t k) const;

  bool byRuns_ = false;
  size_t count_ = 0;
  SInt64 duration_ = 0;
  SInt64 shift_ = 0;  // display time less decode time, for every sample (runs only)
  // By runs: the media's runs, and the number (from 0) of each one's first sample.
  std::vector<PL_SampleRun> runs_;
  std::vector<SInt64> runStarts_;
  // An entry a sample: in decode order, the numbers in display order, and the end of each display-order
  // entry's stretch.
  std::vector<SampleEntry> entries_;
  std::vector<UInt32> byDisplay_;
  std::vector<SInt64> displayEnds_;
};

}  // namespace pl_decode
