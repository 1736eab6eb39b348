// Movie fragments (see the header). Each fragment atom is read whole and every field is checked against the
// bytes that hold it before it is used. A sample is taken only where its bytes lie within one media data atom:
// a run table that counts more samples than its data holds would otherwise hand the codec the next fragment's
// header as a picture. The fragments' decode times ('tfdt') place each fragment; where they leave time empty
// after the samples before (a fragment lost from the file), the picture before is shown longer and the sound
// falls silent, so that what follows stays in step, as other readers that follow those times play it.
#include "platform/movie/movie_fragments.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <vector>

namespace {

// A fragment atom larger than this is taken for damage (real ones hold a few kilobytes): the walk ends there.
constexpr UInt64 kMaxFragmentAtomSize = UInt64(1) << 26;
// Time left empty between fragments beyond this is taken for a damaged decode time, not for a lost stretch.
constexpr SInt64 kMaxGapSeconds = 3600;

// Sound that a stated length holds past what the file holds is told only beyond this many seconds (and half a
// sample): the length and the samples' times are rounded apart by less.
constexpr double kLeastSoundCutSeconds = 0.005;

// Sample flags of fragments: not a sync sample; depends on other samples.
constexpr UInt32 kSampleIsNonSync = 0x10000;
constexpr UInt32 kSampleDependsOnOthers = 0x01000000;

// Flags of 'tfhd' and 'trun'.
constexpr UInt32 kTfhdBaseDataOffset = 0x1, kTfhdDescIndex = 0x2, kTfhdDuration = 0x8, kTfhdSize = 0x10,
                 kTfhdFlags = 0x20, kTfhdDurationIsEmpty = 0x10000, kTfhdBaseIsMoof = 0x20000;
constexpr UInt32 kTrunDataOffset = 0x1, kTrunFirstFlags = 0x4, kTrunDuration = 0x100, kTrunSize = 0x200,
                 kTrunFlags = 0x400, kTrunCompositionOffset = 0x800;

struct Defaults {
  UInt32 descIndex = 1, duration = 0, size = 0, flags = 0;
};

struct Sample {
  UInt64 offset;
  UInt32 size;
  UInt32 duration;
  SInt32 compositionOffset;
  UInt32 descIndex;
  bool sync;
};

// Time that the file leaves empty before the fragments' sample `before`: `length` media units.
struct Gap {
  size_t before;
  SInt64 length;
};

struct TrackFragments {
  PL_TrackRecord *track = nullptr;
  Defaults trex;
  std::vector<Sample> samples;
  std::vector<Gap> gaps;
  bool started = false;
  SInt64 lead = 0;          // decode time of the first fragment, where the movie atom holds no samples
  SInt64 end = 0;           // decode time (as the file counts it) at the end of the samples taken
  SInt64 droppedTime = 0;   // samples left out since: their durations, and how many
  SInt64 droppedSamples = 0;
  SInt64 lostSamples = 0;   // samples left out before a later fragment
  bool offsets = false;     // a sample has a composition offset
  SInt64 firstFragment = 0;  // decode time (as the file counts it) where the first fragment begins
  // What segment indexes ('sidx') state of the track, in its media units: the earliest time they name and the end
  // of their last subsegment; and whether the first index begins with the first fragment (else with the samples
  // of the movie atom).
  bool indexed = false;
  SInt64 indexBegin = 0, indexEnd = 0;
  bool indexFromFirstFragment = true;
  SInt64 indexPastEnd = 0;  // the time of the subsegments whose bytes reach past the file's end
  bool beginsInFragments = false;  // the movie atom holds none of the track's samples
  // The file's fragment index ('tfra'): when the first fragment it lists is shown (-1: none), and how many it
  // lists; and how many fragments of the track were found.
  SInt64 listedBegin = -1;
  UInt32 listedCount = 0;
  UInt32 fragmentsFound = 0;
};

// A top-level atom; the last may run past the file's end (a file cut short).
struct TopAtom {
  UInt64 offset;
  UInt64 size;
  UInt32 headerSize;
  OSType type;
};

OSStatus WalkAtoms(int fd, UInt64 fileSize, UInt64 at, std::vector<TopAtom> *atoms) {
  while (at <= fileSize && fileSize - at >= 8) {
    UInt8 h[16];
    OSStatus err = PL_ReadFully(fd, at, h, 8);
    if (err != noErr) return err;
    UInt64 size = PL_GetBE32(h);
    UInt32 header = 8;
    if (size == 1) {
      if (fileSize - at < 16) break;
      err = PL_ReadFully(fd, at + 8, h + 8, 8);
      if (err != noErr) return err;
      size = PL_GetBE64(h + 8);
      header = 16;
    } else if (size == 0) {
      size = fileSize - at;
    }
    if (size < header) break;
    atoms->push_back(TopAtom{at, size, header, PL_GetBE32(h + 4)});
    if (size > fileSize - at) break;
    at += size;
  }
  return noErr;
}

template <typename F>
bool ForEachChild(const UInt8 *payload, size_t size, F &&visit) {
  UInt64 offset = 0;
  for (;;) {
    PL_AtomHeader h;
    OSStatus err = PL_NextAtom(payload, size, &offset, &h, kPL_MovieAtomErr);
    if (err == kPL_AtomListEnd) return true;
    if (err != noErr) return false;
    visit(h.type, payload + h.offset + h.headerSize, size_t(h.size - h.headerSize));
  }
}

// Whether [offset, offset + size) lies within the payload of one media data atom.
bool InMediaData(const std::vector<std::pair<UInt64, UInt64>> &mdats, UInt64 offset, UInt64 size) {
  auto it = std::upper_bound(mdats.begin(), mdats.end(), offset,
                             [](UInt64 o, const std::pair<UInt64, UInt64> &m) { return o < m.first; });
  if (it == mdats.begin()) return false;
  --it;
  return offset < it->second && size <= it->second - offset;
}

bool OwnData(const PL_MediaRecord &media, UInt32 descIndex) {
  SInt32 index = 0;
  return PL_MediaDescriptionDataRef(&media, descIndex, &index) == noErr &&
         media.dataRefs[size_t(index) - 1].kind == kPL_DataRefSelf;
}

struct Fragments {
  std::map<UInt32, TrackFragments> tracks;
  std::vector<std::pair<UInt64, UInt64>> mdats;  // payload begin and end, in file order
  SInt64 statedDuration = -1;  // the movie's length with all its fragments ('mehd'), in movie units; -1: unstated
  bool endWhole = false;       // the file ends in a whole fragment index: nothing was cut off at its end
  // How far the first stated base lies from its fragment atom.
  bool baseKnown = false;
  SInt64 baseFromMoof = 0;
};

// The samples of a fragment's run tables with their data from `base` on, up to the first that does not lie in
// media data (or is damaged otherwise); the samples listed after it are left out.
struct RunsRead {
  std::vector<Sample> samples;
  UInt64 next = 0;          // where the data after the last table ends
  UInt64 leftOut = 0;       // samples listed but not taken, and their time
  SInt64 leftOutTime = 0;
  bool outside = false;     // a sample lay outside the media data
  bool offsets = false;
};

RunsRead ReadRuns(const Fragments &f, const std::vector<std::pair<const UInt8 *, size_t>> &truns, UInt64 base,
                  const Defaults &d, bool descOk, bool own) {
  RunsRead out;
  out.next = base;
  for (const auto &[q, m] : truns) {
    PL_AtomCursor r(q, m);
    const UInt32 head = r.U32();
    const UInt32 version = head >> 24, tflags = head & 0xFFFFFF;
    const UInt32 count = r.U32();
    UInt64 at = out.next;
    if (tflags & kTrunDataOffset) {
      const SInt64 offset = SInt32(r.U32());
      at = offset < 0 && UInt64(-offset) > base ? UInt64(-1) : base + UInt64(offset);
    }
    const UInt32 firstFlags = (tflags & kTrunFirstFlags) ? r.U32() : d.flags;
    if (!r.ok) break;
    const size_t entrySize = 4 * (((tflags & kTrunDuration) != 0) + ((tflags & kTrunSize) != 0) +
                                  ((tflags & kTrunFlags) != 0) + ((tflags & kTrunCompositionOffset) != 0));
    // Entries past the table's atom are not there to read: their samples are left out.
    const UInt32 listed = entrySize == 0 ? count : UInt32(std::min<UInt64>(count, r.Left() / entrySize));
    UInt32 i = 0;
    for (; i < listed; ++i) {
      Sample s{};
      s.duration = (tflags & kTrunDuration) ? r.U32() : d.duration;
      s.size = (tflags & kTrunSize) ? r.U32() : d.size;
      const UInt32 sampleFlags = (tflags & kTrunFlags) ? r.U32() : (i == 0 ? firstFlags : d.flags);
      if (tflags & kTrunCompositionOffset) {
        const UInt32 v = r.U32();
        s.compositionOffset = version == 0 && v > 0x7FFFFFFFu ? 0x7FFFFFFF : SInt32(v);
      }
      s.offset = at;
      s.descIndex = d.descIndex;
      s.sync = (sampleFlags & (kSampleIsNonSync | kSampleDependsOnOthers)) == 0;
      if (!descOk || s.duration > 0x7FFFFFFFu || at > UInt64(std::numeric_limits<SInt64>::max() / 2)) break;
      if (own && !InMediaData(f.mdats, at, s.size)) {
        out.outside = true;
        break;
      }
      out.offsets = out.offsets || s.compositionOffset != 0;
      out.samples.push_back(s);
      at += s.size;
    }
    if (i < count) {
      out.leftOut += count - i;
      out.leftOutTime += SInt64(std::min<UInt64>(UInt64(d.duration) * (count - i), UInt64(1) << 40));
    }
    out.next = at;
  }
  return out;
}

// Whether every sample read lies within [begin, end).
bool AllWithin(const RunsRead &runs, std::pair<UInt64, UInt64> range) {
  if (runs.outside || range.second <= range.first) return false;
  return std::all_of(runs.samples.begin(), runs.samples.end(), [&](const Sample &s) {
    return s.offset >= range.first && s.offset < range.second && s.size <= range.second - s.offset;
  });
}

// One 'traf'; `base` is where its data begins unless it states otherwise; returns where its data ends.
// `following`: the payload of the media data atom right behind the fragment atom (0, 0 for none).
// The samples read go to `pending`, to be taken once the fragment's other tracks are read.
UInt64 ReadTrackFragment(Fragments &f, const UInt8 *p, size_t n, UInt64 moofOffset, UInt64 base,
                         std::pair<UInt64, UInt64> following,
                         std::vector<std::pair<TrackFragments *, RunsRead>> *pending) {
  const UInt8 *tfhd = nullptr, *tfdt = nullptr;
  size_t tfhdSize = 0, tfdtSize = 0;
  std::vector<std::pair<const UInt8 *, size_t>> truns;
  if (!ForEachChild(p, n, [&](OSType type, const UInt8 *q, size_t m) {
        if (type == 'tfhd' && tfhd == nullptr) tfhd = q, tfhdSize = m;
        if (type == 'tfdt' && tfdt == nullptr) tfdt = q, tfdtSize = m;
        if (type == 'trun') truns.emplace_back(q, m);
      }) ||
      tfhd == nullptr)
    return base;
  PL_AtomCursor h(tfhd, tfhdSize);
  const UInt32 flags = h.U32() & 0xFFFFFF;
  const UInt32 trackID = h.U32();
  auto found = f.tracks.find(trackID);
  if (!h.ok || found == f.tracks.end()) return base;
  TrackFragments &st = found->second;
  Defaults d = st.trex;
  const bool statedBase = (flags & kTfhdBaseDataOffset) != 0;
  SInt64 statedFromMoof = 0;
  if (statedBase) {
    base = h.U64();
    statedFromMoof = SInt64(base - moofOffset);
  } else if (flags & kTfhdBaseIsMoof) {
    base = moofOffset;
  }
  if (flags & kTfhdDescIndex) d.descIndex = h.U32();
  if (flags & kTfhdDuration) d.duration = h.U32();
  if (flags & kTfhdSize) d.size = h.U32();
  if (flags & kTfhdFlags) d.flags = h.U32();
  if (!h.ok) return base;

  PL_MediaRecord &media = *st.track->media;
  bool hasTime = false;
  SInt64 time = 0;
  if (tfdt != nullptr) {
    PL_AtomCursor t(tfdt, tfdtSize);
    const UInt32 version = t.U32() >> 24;
    const UInt64 v = version == 1 ? t.U64() : t.U32();
    hasTime = t.ok && v < (UInt64(1) << 62);
    time = SInt64(v);
  }
  if (!st.started) {
    st.started = true;
    st.beginsInFragments = media.sampleCount == 0;
    if (media.sampleCount == 0 && hasTime) st.lead = time;
    st.end = media.duration + st.lead;
    st.firstFragment = hasTime ? time : st.end;
  }
  // A second table of the track in the same fragment continues the first.
  if (std::any_of(pending->begin(), pending->end(), [&](const auto &e) { return e.first == &st; })) hasTime = false;
  else ++st.fragmentsFound;
  // Where this fragment begins: its own decode time, or behind what came before (with what was left out).
  const SInt64 start = hasTime ? time : st.end + st.droppedTime;
  const SInt64 gap = start - st.end;
  if (gap > 0 && gap <= kMaxGapSeconds * SInt64(media.timeScale)) {
    st.gaps.push_back(Gap{st.samples.size(), gap});
    st.end = start;
  }
  // A fragment whose own decode time begins where the samples taken end leaves no room for those left out
  // before it: the table listed samples that were never there, and none was lost.
  if (hasTime && start <= st.end) st.droppedSamples = 0;
  st.lostSamples += st.droppedSamples;
  st.droppedSamples = 0;
  st.droppedTime = 0;
  if (flags & kTfhdDurationIsEmpty) return base;

  const bool descOk = d.descIndex >= 1 && d.descIndex <= media.descriptions.size();
  const bool own = descOk && OwnData(media, d.descIndex);
  RunsRead runs = ReadRuns(f, truns, base, d, descOk, own);
  // Writers put a fragment's samples in the media data right behind it, and state the fragment atom's own offset
  // as the base, the same distance from it in every fragment. A file that lost or gained bytes before a fragment
  // (a stretch cut out of a copy) keeps that number, now wrong by what was lost, and the samples it places would
  // be other bytes, even other pictures. Where the stated base does not put them behind their fragment and the
  // distance of the file's first fragment (or none, as writers state it) does, that distance gives the base.
  if (statedBase && own && !AllWithin(runs, following)) {
    for (SInt64 distance : {f.baseKnown ? f.baseFromMoof : SInt64(0), SInt64(0)}) {
      if (distance == statedFromMoof) continue;
      RunsRead moved = ReadRuns(f, truns, moofOffset + UInt64(distance), d, descOk, own);
      if (AllWithin(moved, following)) {
        runs = std::move(moved);
        break;
      }
    }
  }
  if (statedBase && !f.baseKnown) {
    f.baseKnown = true;
    f.baseFromMoof = statedFromMoof;
  }
  const UInt64 next = runs.next;
  pending->emplace_back(&st, std::move(runs));
  return next;
}

void Take(TrackFragments &st, const RunsRead &runs) {
  for (const Sample &s : runs.samples) st.end += s.duration;
  st.offsets = st.offsets || runs.offsets;
  st.samples.insert(st.samples.end(), runs.samples.begin(), runs.samples.end());
  st.droppedSamples += SInt64(std::min<UInt64>(runs.leftOut, 0x7FFFFFFF));
  st.droppedTime += runs.leftOutTime;
}

void ReadFragment(Fragments &f, const UInt8 *p, size_t n, UInt64 moofOffset, std::pair<UInt64, UInt64> following) {
  UInt64 base = moofOffset;
  std::vector<std::pair<TrackFragments *, RunsRead>> pending;
  ForEachChild(p, n, [&](OSType type, const UInt8 *q, size_t m) {
    if (type == 'traf') base = ReadTrackFragment(f, q, m, moofOffset, base, following, &pending);
  });
  // The tracks' data lie one behind the other: a run table that counts more samples than its track has would
  // take the next track's bytes for its own. Each track's samples end where another track's data begins.
  for (auto &[st, runs] : pending) {
    if (runs.samples.empty()) continue;
    const UInt64 begin = runs.samples.front().offset;
    UInt64 limit = std::numeric_limits<UInt64>::max();
    for (const auto &[other, otherRuns] : pending)
      if (&otherRuns != &runs && !otherRuns.samples.empty() && otherRuns.samples.front().offset > begin)
        limit = std::min(limit, otherRuns.samples.front().offset);
    size_t kept = 0;
    while (kept < runs.samples.size() && runs.samples[kept].offset + runs.samples[kept].size <= limit) ++kept;
    for (size_t k = kept; k < runs.samples.size(); ++k) {
      ++runs.leftOut;
      runs.leftOutTime += runs.samples[k].duration;
    }
    runs.samples.resize(kept);
  }
  for (auto &[st, runs] : pending) Take(*st, runs);
}

// A segment index: the times its subsegments cover, widening what earlier indexes of its track stated (one index
// per track before the fragments, or one before each fragment), and the time of those whose bytes reach past the
// file's end. `indexEnd`: where the index atom ends, from which its subsegments' bytes are counted; `firstMoof`:
// where the first fragment atom lies.
void ReadSegmentIndex(Fragments &f, const UInt8 *p, size_t n, UInt64 indexEnd, UInt64 firstMoof, UInt64 fileSize) {
  PL_AtomCursor c(p, n);
  const UInt32 version = c.U32() >> 24;
  const UInt32 trackID = c.U32(), scale = c.U32();
  const UInt64 earliest = version == 0 ? c.U32() : c.U64();
  const UInt64 firstOffset = version == 0 ? c.U32() : c.U64();
  c.U16();
  const UInt16 count = c.U16();
  UInt64 duration = 0, pastEnd = 0;
  UInt64 at = firstOffset < (UInt64(1) << 62) ? indexEnd + firstOffset : UInt64(1) << 62;
  for (UInt16 k = 0; k < count && c.ok; ++k) {
    at += c.U32() & 0x7FFFFFFF;
    const UInt32 d = c.U32();
    duration += d;
    if (at > fileSize) pastEnd += d;
    c.U32();
  }
  auto found = f.tracks.find(trackID);
  if (!c.ok || scale == 0 || count == 0 || found == f.tracks.end() || earliest >= (UInt64(1) << 62)) return;
  TrackFragments &st = found->second;
  const TimeScale mediaScale = st.track->media->timeScale;
  if (mediaScale <= 0) return;
  auto inMedia = [&](UInt64 v) {
    return SInt64(std::min<unsigned __int128>((unsigned __int128)v * UInt64(mediaScale) / scale, UInt64(1) << 62));
  };
  const SInt64 begin = inMedia(earliest), end = inMedia(earliest + duration);
  st.indexPastEnd += inMedia(pastEnd);
  if (!st.indexed) {
    st.indexed = true;
    st.indexBegin = begin;
    st.indexEnd = end;
    st.indexFromFirstFragment = firstOffset >= (UInt64(1) << 62) || indexEnd + firstOffset >= firstMoof;
    return;
  }
  st.indexBegin = std::min(st.indexBegin, begin);
  st.indexEnd = std::max(st.indexEnd, end);
}

// A track's fragment index ('tfra' of the 'mfra' at the file's end): the earliest time it lists, and how many.
void ReadFragmentIndex(Fragments &f, const UInt8 *p, size_t n) {
  PL_AtomCursor c(p, n);
  const UInt32 version = c.U32() >> 24;
  const UInt32 trackID = c.U32();
  const UInt32 sizes = c.U32();
  const UInt32 count = c.U32();
  const size_t entry = (version == 1 ? 16 : 8) + ((sizes >> 4) & 3) + 1 + ((sizes >> 2) & 3) + 1 + (sizes & 3) + 1;
  auto found = f.tracks.find(trackID);
  if (!c.ok || count == 0 || found == f.tracks.end() || c.Left() / entry < count) return;
  SInt64 earliest = -1;
  for (UInt32 k = 0; k < count && c.ok; ++k) {
    const UInt64 time = version == 1 ? c.U64() : c.U32();
    for (size_t skip = entry - (version == 1 ? 8 : 4); skip > 0 && c.ok; --skip) c.U8();
    if (c.ok && time < (UInt64(1) << 62) && (earliest < 0 || SInt64(time) < earliest)) earliest = SInt64(time);
  }
  if (c.ok) {
    found->second.listedBegin = earliest;
    found->second.listedCount = count;
  }
}

// Fragments cut off whole at the file's end leave nothing of themselves behind: only a length the file states
// tells of them. A segment index states each track's, and where its subsegments lie: no more is lost than those
// reaching past the file's end hold (a damaged time of one in the file counts for nothing). Else 'mehd' states
// the movie's, its longest track's: a file whose longest track as read falls short of it was cut, and each track
// lacks what it falls short by (tracks end together in the files that state it; where one ended early, its count
// is that much too high). The pictures missing count as left out at the end, as those of a cut fragment's
// samples do (less those counted so already); the sound's seconds are told apart.
void CountFragmentsCutOff(const Fragments &f, PL_MovieRecord *movie) {
  // Short by more than half of any track's sample: the length and the samples' times are rounded apart by less.
  SInt64 readLength = 0;
  double halfSample = kLeastSoundCutSeconds;
  for (const auto &track : movie->tracks) {
    readLength = std::max(readLength, PL_TrackDuration(track.get()));
    const PL_MediaRecord *media = track->media.get();
    if (media != nullptr && media->timeScale > 0 && !media->runs.empty())
      halfSample = std::max(halfSample, media->runs.back().durationPerSample / 2.0 / media->timeScale);
  }
  const double stated = movie->timeScale > 0 && f.statedDuration >= 0 ? double(f.statedDuration) / movie->timeScale : -1,
               shortBy = stated >= 0 ? stated - double(readLength) / movie->timeScale : -1;
  for (const auto &[id, st] : f.tracks) {
    PL_MediaRecord *media = st.track->media.get();
    if (!st.started || media->timeScale <= 0 || media->runs.empty()) continue;
    const double scale = media->timeScale, sample = media->runs.back().durationPerSample / scale;
    // Fragments lost at the start: the file's fragment index, or a segment index that begins with the first
    // fragment, says the fragments began before the first one found. The fragment index states when a
    // fragment's sync sample is shown; a segment index is compared by decode times, as some writers state its
    // earliest time once the composition delay is taken off (where another states it with the delay, a loss is
    // counted short by that delay, never a whole file counted as one). What follows already keeps its time (its
    // own decode time places it); the pictures lost are counted there, not among those cut off at the end.
    const SInt64 shown = st.firstFragment + (st.samples.empty() ? 0 : st.samples.front().compositionOffset);
    // Only where the fragment index lists more fragments than were found: writers differ in the time they state.
    const SInt64 lostBefore = st.listedBegin >= 0 ? (st.listedCount > st.fragmentsFound ? shown - st.listedBegin : 0)
                              : st.indexed && st.indexFromFirstFragment ? st.firstFragment - st.indexBegin
                                                                        : 0;
    // (The first sample's duration is the typical one: the last may have been lengthened over a loss.)
    const SInt64 first = media->runs.front().durationPerSample;
    // (Where the movie atom holds the first samples, a fragment lost after them leaves a gap, counted there.)
    const SInt64 lostFirst = st.beginsInFragments && first > 0 && lostBefore > first / 2 ? lostBefore : 0;
    if (lostFirst > 0 && media->mediaType == VideoMediaType) {
      const SInt64 pictures = std::llround(double(lostFirst) / double(first));
      movie->picturesLostInside = SInt32(std::min<SInt64>(SInt64(movie->picturesLostInside) + pictures, 0x7FFFFFFF));
    }
    if (f.endWhole) continue;
    double lost = 0;  // seconds
    if (st.indexed) {
      const SInt64 from = st.indexFromFirstFragment ? st.firstFragment : st.lead;
      const SInt64 lostFirstInIndex = st.indexFromFirstFragment ? lostFirst : 0;
      lost = double(std::min((st.indexEnd - st.indexBegin) - (st.end - from) - lostFirstInIndex, st.indexPastEnd)) / scale;
    } else if (shortBy > halfSample) {
      lost = stated - double(PL_TrackDuration(st.track)) / movie->timeScale - double(lostFirst) / scale;
    } else {
      continue;
    }
    if (media->mediaType == VideoMediaType && sample > 0) {
      const SInt64 pictures = std::llround(lost / sample) - st.droppedSamples;
      if (pictures > 0)
        movie->picturesLeftOut = SInt32(std::min<SInt64>(SInt64(movie->picturesLeftOut) + pictures, 0x7FFFFFFF));
    } else if (media->mediaType == SoundMediaType && lost > std::max(kLeastSoundCutSeconds, sample / 2)) {
      movie->soundCutAtEnd += lost;
    }
  }
}

// Makes the last sample of the media `extra` units longer, alone in a run of its own (a picture run's
// samples are of one size).
void LengthenLastSample(PL_MediaRecord *media, SInt64 extra) {
  if (media->runs.empty() || extra <= 0) return;
  PL_SampleRun &last = media->runs.back();
  if (SInt64(last.durationPerSample) + extra > 0x7FFFFFFF) return;
  if (last.numberOfSamples > 1) {
    const UInt64 size = last.dataSize / last.numberOfSamples;
    PL_SampleRun alone = last;
    last.numberOfSamples -= 1;
    last.dataSize -= size;
    alone.dataOffset = last.dataOffset + SInt64(last.dataSize);
    alone.dataSize = size;
    alone.numberOfSamples = 1;
    alone.startTime = last.startTime + SInt64(last.numberOfSamples) * last.durationPerSample;
    alone.firstSample = last.firstSample + last.numberOfSamples;
    media->runs.push_back(alone);
  }
  media->runs.back().durationPerSample += TimeValue(extra);
  media->duration += extra;
}

// Cuts one edit (in the file's media times, from `mediaStart` for `length` media units at rate 1) where the
// sound's gaps lie: silent edits where the file has no sound, the media times of ours elsewhere (ours run on
// without the gaps). Gaps: (where they begin in the file's times, length), in order.
void SplitAtGaps(const PL_Edit &edit, SInt64 mediaStart, SInt64 length, const std::vector<std::pair<SInt64, SInt64>> &gaps,
                 TimeScale mediaScale, TimeScale movieScale, std::vector<PL_Edit> *out) {
  // Track time of a point `at` media units into the edit, rounded from the edit's start, so that no rounding
  // adds up over the pieces.
  auto trackTime = [&](SInt64 at) { return PL_MediaToMovieDuration(at, mediaScale, movieScale, fixed1); };
  SInt64 cursor = mediaStart, shift = 0;
  const SInt64 end = mediaStart + length;
  auto emit = [&](SInt64 from, SInt64 to, bool silent) {
    const SInt64 d = trackTime(to - mediaStart) - trackTime(from - mediaStart);
    if (d > 0) out->push_back(PL_Edit{d, silent ? -1 : from - shift, edit.mediaRate});
  };
  for (const auto &[at, size] : gaps) {
    if (at + size <= cursor) {
      shift += size;
      continue;
    }
    if (at >= end) break;
    if (at > cursor) {
      emit(cursor, at, false);
      cursor = at;
    }
    const SInt64 silentEnd = std::min(at + size, end);
    emit(cursor, silentEnd, true);
    cursor = silentEnd;
    if (cursor == at + size) shift += size;
    if (cursor >= end) break;
  }
  if (cursor < end) emit(cursor, end, false);
}

OSStatus TakeFragments(Fragments &f, PL_MovieRecord *movie) {
  // The earliest start of any track that begins in a fragment, in seconds: tracks that begin later wait for it.
  double origin = std::numeric_limits<double>::infinity();
  for (auto &[id, st] : f.tracks)
    if (st.started) origin = std::min(origin, double(st.lead) / st.track->media->timeScale);

  for (auto &[id, st] : f.tracks) {
    if (!st.started) continue;
    PL_TrackRecord *track = st.track;
    PL_MediaRecord *media = track->media.get();
    const bool video = media->mediaType == VideoMediaType;
    const SInt64 before = media->sampleCount, beforeDuration = media->duration;

    // Lost stretches: a picture shown longer, or a silence (below, in the edits).
    std::vector<std::pair<SInt64, SInt64>> silences;  // in the file's times, less the lead
    SInt64 filePos = beforeDuration;
    size_t nextSample = 0;
    for (const Gap &gap : st.gaps) {
      for (; nextSample < gap.before; ++nextSample) filePos += st.samples[nextSample].duration;
      if (video) {
        SInt64 typical = 0;
        if (gap.before > 0) {
          Sample &s = st.samples[gap.before - 1];
          typical = s.duration;
          if (SInt64(s.duration) + gap.length <= 0x7FFFFFFF) s.duration += UInt32(gap.length);
        } else if (!media->runs.empty()) {
          typical = media->runs.back().durationPerSample;
          LengthenLastSample(media, gap.length);
        }
        const SInt64 lost = typical > 0 ? std::max<SInt64>(1, std::llround(double(gap.length) / double(typical))) : 1;
        movie->picturesLostInside = SInt32(std::min<SInt64>(SInt64(movie->picturesLostInside) + lost, 0x7FFFFFFF));
      } else {
        silences.emplace_back(filePos, gap.length);
        movie->soundSilenced += double(gap.length) / media->timeScale;
      }
      filePos += gap.length;
    }
    if (video && st.gaps.empty() && st.lostSamples > 0)
      movie->picturesLostInside = SInt32(std::min<SInt64>(SInt64(movie->picturesLostInside) + st.lostSamples, 0x7FFFFFFF));
    if (video && st.droppedSamples > 0)
      movie->picturesLeftOut = SInt32(std::min<SInt64>(SInt64(movie->picturesLeftOut) + st.droppedSamples, 0x7FFFFFFF));

    // The samples, and their composition offsets where any sample has one.
    const bool offsets = st.offsets || media->hasCompositionOffsets;
    if (offsets && !media->hasCompositionOffsets && before > 0)
      media->compositionOffsets.emplace_back(UInt32(std::min<SInt64>(before, 0xFFFFFFFF)), 0);
    for (const Sample &s : st.samples) {
      OSStatus err = PL_MediaAppendRun(media, SInt64(s.offset), s.size, 1, TimeValue(s.duration),
                                       s.sync ? 0 : mediaSampleNotSync, s.descIndex);
      if (err == memFullErr) return err;
      if (err != noErr) break;
      if (!offsets) continue;
      auto &runs = media->compositionOffsets;
      if (!runs.empty() && runs.back().second == s.compositionOffset && runs.back().first < 0xFFFFFFFFu)
        ++runs.back().first;
      else
        runs.emplace_back(1, s.compositionOffset);
    }
    if (offsets) {
      media->hasCompositionOffsets = true;
      if (std::any_of(media->compositionOffsets.begin(), media->compositionOffsets.end(),
                      [](const auto &r) { return r.second < 0; }))
        media->compositionOffsetsVersion = 1;
    }

    // Edits: the file's, moved by the lead and each reaching the media's end where it says 0 (a length the
    // writer could not know when the movie atom came first); or the whole media shown once.
    SInt64 gapsLength = 0;
    for (const Gap &gap : st.gaps) gapsLength += gap.length;
    const SInt64 fileLength = media->duration + (video ? 0 : gapsLength);
    std::vector<PL_Edit> edits;
    const bool fromFile = !track->edits.empty();
    if (fromFile) {
      for (size_t k = 0; k < track->edits.size(); ++k) {
        PL_Edit e = track->edits[k];
        if (e.mediaTime >= 0) e.mediaTime = std::max<SInt64>(0, e.mediaTime - st.lead);
        if (e.mediaTime >= 0 && e.trackDuration == 0 && k + 1 == track->edits.size())
          e.trackDuration = PL_MediaToMovieDuration(std::max<SInt64>(0, fileLength - e.mediaTime), media->timeScale,
                                                     movie->timeScale, fixed1);
        edits.push_back(e);
      }
    } else if (video || silences.empty()) {
      PL_TrackShowWholeMedia(track);
      edits = track->edits;
    } else {
      edits.push_back(PL_Edit{PL_MediaToMovieDuration(fileLength, media->timeScale, movie->timeScale, fixed1), 0, fixed1});
    }
    if (!silences.empty()) {
      std::vector<PL_Edit> split;
      for (const PL_Edit &e : edits) {
        if (e.mediaTime < 0 || e.mediaRate != fixed1) {
          split.push_back(e);
          continue;
        }
        const SInt64 length = PL_MediaToMovieDuration(e.trackDuration, movie->timeScale, media->timeScale, fixed1);
        SplitAtGaps(e, e.mediaTime, length, silences, media->timeScale, movie->timeScale, &split);
      }
      edits = std::move(split);
    }
    const double wait = double(st.lead) / media->timeScale - origin;
    if (!fromFile && wait > 0) {
      const SInt64 delay = SInt64(std::llround(wait * movie->timeScale));
      if (delay > 0) edits.insert(edits.begin(), PL_Edit{delay, -1, fixed1});
    }
    track->edits = std::move(edits);
  }
  // The tracks without fragments that have samples in the movie atom get their edits as any track does.
  for (const auto &track : movie->tracks)
    if (track->edits.empty() && track->media) PL_TrackShowWholeMedia(track.get());
  CountFragmentsCutOff(f, movie);
  // The model is a flat movie now: a stored copy must not send readers looking for fragments.
  auto &extras = movie->extras;
  extras.erase(std::remove_if(extras.begin(), extras.end(), [](const PL_RawAtom &a) { return a.type == 'mvex'; }),
               extras.end());
  return noErr;
}

OSStatus ReadFragments(int fd, UInt64 fileSize, UInt64 from, PL_MovieRecord *movie, const PL_RawAtom &mvex) {
  Fragments f;
  for (const auto &track : movie->tracks)
    if (track->media) f.tracks[track->trackID].track = track.get();
  ForEachChild(mvex.payload.data(), mvex.payload.size(), [&](OSType type, const UInt8 *q, size_t m) {
    if (type == 'mehd') {
      PL_AtomCursor c(q, m);
      const UInt64 length = c.U32() >> 24 == 1 ? c.U64() : c.U32();
      if (c.ok && length < (UInt64(1) << 62)) f.statedDuration = SInt64(length);
    }
    if (type != 'trex') return;
    PL_AtomCursor c(q, m);
    c.U32();
    const UInt32 id = c.U32();
    Defaults d;
    d.descIndex = c.U32();
    d.duration = c.U32();
    d.size = c.U32();
    d.flags = c.U32();
    auto found = f.tracks.find(id);
    if (c.ok && found != f.tracks.end()) found->second.trex = d;
  });

  std::vector<TopAtom> atoms;
  OSStatus err = WalkAtoms(fd, fileSize, from, &atoms);
  if (err != noErr) return err;
  for (const TopAtom &a : atoms)
    if (a.type == 'mdat') f.mdats.emplace_back(a.offset + a.headerSize, a.offset + a.size);
  std::vector<UInt8> payload;
  const auto firstMoof = std::find_if(atoms.begin(), atoms.end(), [](const TopAtom &a) { return a.type == 'moof'; });
  for (size_t k = 0; k < atoms.size(); ++k) {
    const TopAtom &a = atoms[k];
    if (a.type == 'sidx' && a.size <= fileSize - a.offset && a.size <= kMaxFragmentAtomSize) {
      payload.resize(size_t(a.size - a.headerSize));
      err = PL_ReadFully(fd, a.offset + a.headerSize, payload.data(), payload.size());
      if (err != noErr) return err;
      ReadSegmentIndex(f, payload.data(), payload.size(), a.offset + a.size,
                       firstMoof != atoms.end() ? firstMoof->offset : fileSize, fileSize);
      continue;
    }
    if (a.type != 'moof') continue;
    std::pair<UInt64, UInt64> following{0, 0};
    if (k + 1 < atoms.size() && atoms[k + 1].type == 'mdat')
      following = {atoms[k + 1].offset + atoms[k + 1].headerSize, atoms[k + 1].offset + atoms[k + 1].size};
    // A fragment atom cut by the file's end, or too large to be one, ends the fragments.
    if (a.size > fileSize - a.offset || a.size > kMaxFragmentAtomSize) break;
    payload.resize(size_t(a.size - a.headerSize));
    err = PL_ReadFully(fd, a.offset + a.headerSize, payload.data(), payload.size());
    if (err != noErr) return err;
    ReadFragment(f, payload.data(), payload.size(), a.offset, following);
  }
  // A file that ends in a whole fragment index ('mfra', which writers add last) was not cut off; the index lists
  // where each track's fragments began.
  if (!atoms.empty() && atoms.back().type == 'mfra' && atoms.back().size == fileSize - atoms.back().offset) {
    f.statedDuration = -1;
    f.endWhole = true;
    const TopAtom &a = atoms.back();
    if (a.size <= kMaxFragmentAtomSize) {
      payload.resize(size_t(a.size - a.headerSize));
      err = PL_ReadFully(fd, a.offset + a.headerSize, payload.data(), payload.size());
      if (err != noErr) return err;
      ForEachChild(payload.data(), payload.size(), [&](OSType type, const UInt8 *q, size_t m) {
        if (type == 'tfra') ReadFragmentIndex(f, q, m);
      });
    }
  }
  return TakeFragments(f, movie);
}

}  // namespace

OSStatus PL_ReadMovieFragments(int fd, UInt64 fileSize, UInt64 from, PL_MovieRecord *movie) {
  if (movie == nullptr || fd < 0) return paramErr;
  const auto mvex = std::find_if(movie->extras.begin(), movie->extras.end(),
                                 [](const PL_RawAtom &a) { return a.type == 'mvex'; });
  if (mvex == movie->extras.end()) return noErr;
  try {
    const PL_RawAtom copy = *mvex;
    return ReadFragments(fd, fileSize, from, movie, copy);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  } catch (const std::length_error &) {
    return memFullErr;
  }
}
