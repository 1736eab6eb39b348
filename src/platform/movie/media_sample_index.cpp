// The samples of a media by decode-order number and by display time: runs where the display order is the
// decode order, an entry a sample where composition offsets reorder them.
#include "platform/movie/media_sample_index.h"

#include <algorithm>

namespace pl_decode {

void SampleIndex::Clear() {
  byRuns_ = false;
  count_ = 0;
  duration_ = 0;
  shift_ = 0;
  runs_.clear();
  runStarts_.clear();
  entries_.clear();
  byDisplay_.clear();
  displayEnds_.clear();
}

void SampleIndex::Build(const PL_MediaRecord &m) {
  Clear();
  duration_ = m.duration;
  // Runs serve while the samples' times never go back: the display order is then the decode order. Offsets
  // that the codec's output order stands in for are one for every sample: the pictures show that much later.
  bool ordered = !m.hasCompositionOffsets || m.displayOrderFromCodec;
  if (m.displayOrderFromCodec && !m.compositionOffsets.empty()) shift_ = m.compositionOffsets.front().second;
  SInt64 lastTime = 0;
  for (const PL_SampleRun &run : m.runs) {
    if (!ordered) break;
    if (run.numberOfSamples == 0) continue;
    ordered = run.durationPerSample >= 0 && (count_ == 0 || run.startTime >= lastTime);
    lastTime = run.startTime + SInt64(run.numberOfSamples - 1) * run.durationPerSample;
    count_ += run.numberOfSamples;
  }
  if (ordered) {
    byRuns_ = true;
    for (const PL_SampleRun &run : m.runs) {
      if (run.numberOfSamples == 0) continue;
      runStarts_.push_back(runs_.empty() ? 0 : runStarts_.back() + SInt64(runs_.back().numberOfSamples));
      runs_.push_back(run);
    }
    return;
  }

  count_ = 0;
  entries_.reserve(size_t(std::max<SInt64>(m.sampleCount, 0)));
  // Composition offsets in runs of (count, offset); samples past their end are shown at their decode time.
  size_t ctts = 0;
  UInt32 usedInEntry = 0;
  for (const PL_SampleRun &run : m.runs) {
    for (UInt32 i = 0; i < run.numberOfSamples; ++i) {
      SInt32 offset = 0;
      if (m.hasCompositionOffsets) {
        while (ctts < m.compositionOffsets.size() && usedInEntry >= m.compositionOffsets[ctts].first) {
          ++ctts;
          usedInEntry = 0;
        }
        if (ctts < m.compositionOffsets.size()) {
          offset = m.compositionOffsets[ctts].second;
          ++usedInEntry;
        }
      }
      SInt64 at = 0;
      UInt64 size = 0;
      PL_RunSampleSpan(run, i, &at, &size);
      const SInt64 decodeTime = run.startTime + SInt64(i) * run.durationPerSample;
      entries_.push_back(SampleEntry{decodeTime, decodeTime + offset, at, size, run.descIndex,
                                     (run.sampleFlags & mediaSampleNotSync) == 0});
    }
  }
  count_ = entries_.size();
  byDisplay_.resize(count_);
  for (size_t i = 0; i < count_; ++i) byDisplay_[i] = UInt32(i);
  std::stable_sort(byDisplay_.begin(), byDisplay_.end(), [this](UInt32 a, UInt32 b) {
    return entries_[a].displayTime < entries_[b].displayTime;
  });
  displayEnds_.resize(count_);
  for (size_t i = 0; i < count_; ++i) {
    const SampleEntry &e = entries_[byDisplay_[i]];
    displayEnds_[i] = i + 1 < count_ ? entries_[byDisplay_[i + 1]].displayTime
                                     : e.displayTime + (duration_ - e.decodeTime);
  }
}

size_t SampleIndex::RunOf(size_t k) const {
  auto it = std::upper_bound(runStarts_.begin(), runStarts_.end(), SInt64(k));
  return size_t(it - runStarts_.begin()) - 1;
}

SampleEntry SampleIndex::operator[](size_t k) const {
  if (!byRuns_) return entries_[k];
  const size_t r = RunOf(k);
  const PL_SampleRun &run = runs_[r];
  const UInt32 i = UInt32(SInt64(k) - runStarts_[r]);
  SInt64 at = 0;
  UInt64 size = 0;
  PL_RunSampleSpan(run, i, &at, &size);
  const SInt64 time = run.startTime + SInt64(i) * run.durationPerSample;
  return SampleEntry{time, time + shift_, at, size, run.descIndex, (run.sampleFlags & mediaSampleNotSync) == 0};
}

SInt64 SampleIndex::ShownAt(SInt64 time) const {
  if (count_ == 0) return -1;
  if (!byRuns_) {
    auto it = std::upper_bound(byDisplay_.begin(), byDisplay_.end(), time,
                               [this](SInt64 t, UInt32 i) { return t < entries_[i].displayTime; });
    if (it == byDisplay_.begin()) return -1;
    const size_t k = size_t(it - byDisplay_.begin()) - 1;
    if (time >= displayEnds_[k]) return -1;
    return byDisplay_[k];
  }
  // The last sample that begins at or before the time, then whether it still shows then (in decode times).
  time -= shift_;
  auto it = std::partition_point(runs_.begin(), runs_.end(), [time](const PL_SampleRun &r) { return r.startTime <= time; });
  if (it == runs_.begin()) return -1;
  const size_t r = size_t(it - runs_.begin()) - 1;
  const PL_SampleRun &run = runs_[r];
  SInt64 i = run.numberOfSamples - 1;
  if (run.durationPerSample > 0) i = std::min(i, (time - run.startTime) / run.durationPerSample);
  const SInt64 k = runStarts_[r] + i;
  const SInt64 end = k + 1 < SInt64(count_) ? (*this)[size_t(k + 1)].decodeTime : duration_;
  return time < end ? k : -1;
}

SInt64 SampleIndex::FirstShown() const {
  if (count_ == 0) return -1;
  return byRuns_ ? 0 : SInt64(byDisplay_[0]);
}

}  // namespace pl_decode
