// The movie model: sample runs, time and data references, and sample-description conversions.
// Reading and writing of the movie atom are in movie_atom_reader.cpp and movie_atom_writer.cpp.
#include "platform/movie/movie_model.h"

#include "platform/core/aliases.h"
#include "platform/core/cf_string.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

// The description conversions reverse bytes to reach native order.
static_assert(std::endian::native == std::endian::little);

namespace {

// Uncompressed sound formats whose stored sample size of 1 means "one frame of the description's size".
bool IsPcmFormat(OSType format) {
  switch (format) {
    case 'twos':
    case 'sowt':
    case 'raw ':
    case 'NONE':
    case 'in24':
    case 'in32':
    case 'fl32':
    case 'fl64':
    case 'ulaw':
    case 'alaw':
    case 'lpcm':
      return true;
    default:
      return false;
  }
}

// memcpy reads host-order bytes without any alignment demand, since p may point anywhere in a
// description's byte vector.
SInt16 NativeS16(const UInt8 *p) {
  SInt16 v;
  std::memcpy(&v, p, 2);
  return v;
}
UInt32 NativeU32(const UInt8 *p) {
  UInt32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Field layouts behind the 16-byte head, as (width in bytes) lists; 0 ends a list. A width of 32 is a
// byte string (the image description's name), 8 a 64-bit value (a double for sound version 2).
constexpr UInt8 kImageFields[] = {2, 2, 4, 4, 4, 2, 2, 4, 4, 4, 2, 32, 2, 2, 0};
// The image layout sums to 70 bytes and this one to 20, so a version 0 sound description is 36
// bytes with the 16-byte head. Its version field comes first, at native offset 16 and stored
// offset 8.
constexpr UInt8 kSoundV0Fields[] = {2, 2, 4, 2, 2, 2, 2, 4, 0};
// Four more 4-byte fields follow the version 0 layout, at native offsets 36, 40, 44 and 48.
constexpr UInt8 kSoundV1Fields[] = {2, 2, 4, 2, 2, 2, 2, 4, 4, 4, 4, 4, 0};
// This layout sums to 56 bytes. Its single 8-wide entry is reversed as one 64-bit unit, as a
// double needs.
constexpr UInt8 kSoundV2Fields[] = {2, 2, 4, 2, 2, 2, 2, 4, 4, 8, 4, 4, 4, 4, 4, 4, 0};

size_t LayoutSize(const UInt8 *fields) {
  size_t n = 0;
  for (; *fields != 0; ++fields) n += *fields;
  return n;
}

// Converts fields between big-endian and native order; the same swap serves both directions.
void SwapFields(const UInt8 *fields, const UInt8 *src, UInt8 *dst) {
  for (; *fields != 0; ++fields) {
    size_t w = *fields;
    // The 32-byte name keeps its byte order. Every other field is reversed whole, so bytes 0 1 2 3
    // become 3 2 1 0.
    if (w == 32) {
      std::memcpy(dst, src, 32);
    } else {
      for (size_t i = 0; i < w; ++i) dst[i] = src[w - 1 - i];
    }
    src += w;
    dst += w;
  }
}

const UInt8 *FieldsFor(OSType mediaType, SInt16 soundVersion) {
  // Other media types get no layout, so callers copy everything past the head unchanged. A sound
  // version other than 1 or 2 is read with the version 0 layout.
  if (mediaType == VideoMediaType) return kImageFields;
  if (mediaType == SoundMediaType) {
    if (soundVersion == 1) return kSoundV1Fields;
    if (soundVersion == 2) return kSoundV2Fields;
    return kSoundV0Fields;
  }
  return nullptr;
}

}  // namespace

// Every new movie starts with the identity matrix, not an all-zero one.
std::unique_ptr<PL_MovieRecord> PL_NewMovieRecord() {
  auto movie = std::make_unique<PL_MovieRecord>();
  PL_SetIdentityMatrix(&movie->matrix);
  return movie;
}

void PL_CloseMovieFiles(PL_MovieRecord *movie) {
  // The lock keeps this in step with PL_MediaDataFile, which adds to the same map. Clearing the
  // map means a later read opens its file again.
  std::lock_guard<std::mutex> lock(movie->filesLock);
  for (auto &entry : movie->openFiles) close(entry.second);
  movie->openFiles.clear();
}

void PL_SetIdentityMatrix(MatrixRecord *matrix) {
  // The matrix is zeroed first, then its diagonal is set: the first two entries take the Fixed
  // unit and the corner entry the Fract unit.
  std::memset(matrix, 0, sizeof(*matrix));
  matrix->matrix[0][0] = fixed1;
  matrix->matrix[1][1] = fixed1;
  matrix->matrix[2][2] = fract1;
}

// ---- Sample descriptions ----

size_t PL_DescriptionMinimumSize(OSType mediaType, const UInt8 *native, size_t size) {
  if (mediaType == VideoMediaType) return sizeof(ImageDescription);
  if (mediaType == SoundMediaType) {
    // Fewer than 18 bytes cannot hold the version at offset 16, so only the base sound size is
    // asked for.
    if (size < 18) return sizeof(SoundDescription);
    SInt16 version = NativeS16(native + 16);
    if (version == 1) return sizeof(SoundDescriptionV1);
    if (version == 2) return sizeof(SoundDescriptionV2);
    return sizeof(SoundDescription);
  }
  return sizeof(SampleDescription);
}

OSStatus PL_DescriptionFromStored(OSType mediaType, OSType format, const UInt8 *entry, size_t entrySize,
                                  std::vector<UInt8> *native) {
  // A stored entry opens with 6 reserved bytes and a big-endian data reference index at offset 6.
  // A sound entry's version follows at offset 8.
  if (entrySize < 8) return kPL_MovieAtomErr;
  SInt16 soundVersion = 0;
  if (mediaType == SoundMediaType) {
    if (entrySize < 10) return kPL_MovieAtomErr;
    soundVersion = SInt16(PL_GetBE16(entry + 8));
  }
  const UInt8 *fields = FieldsFor(mediaType, soundVersion);
  size_t fixedSize = fields ? LayoutSize(fields) : 0;
  // entrySize is at least 8 here, so the subtraction cannot wrap. An entry too short for its
  // version's fixed fields is refused rather than read past.
  if (entrySize - 8 < fixedSize) return kPL_MovieAtomErr;
  // The 8 stored prefix bytes become the 16-byte head, so a 28-byte version 0 sound entry becomes
  // 36 native bytes.
  size_t total = 16 + entrySize - 8;
  if (total > size_t(std::numeric_limits<SInt32>::max())) return kPL_MovieAtomErr;
  try {
    native->assign(total, 0);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  UInt8 *d = native->data();
  SampleDescription head;
  head.descSize = SInt32(total);
  head.dataFormat = format;
  head.resvd1 = SInt32(PL_GetBE32(entry));
  head.resvd2 = SInt16(PL_GetBE16(entry + 4));
  head.dataRefIndex = SInt16(PL_GetBE16(entry + 6));
  // The head is written in native order. Its size and format come from the caller, not from the
  // entry bytes.
  std::memcpy(d, &head, sizeof(head));
  if (fields) SwapFields(fields, entry + 8, d + 16);
  // Bytes past the fixed fields, such as extension atoms, are copied without swapping and stay
  // big-endian.
  std::memcpy(d + 16 + fixedSize, entry + 8 + fixedSize, entrySize - 8 - fixedSize);
  return noErr;
}

OSStatus PL_DescriptionToStored(OSType mediaType, const std::vector<UInt8> &native, OSType *format,
                                std::vector<UInt8> *entry) {
  if (native.size() < sizeof(SampleDescription)) return paramErr;
  SampleDescription head;
  std::memcpy(&head, native.data(), sizeof(head));
  size_t minimum = PL_DescriptionMinimumSize(mediaType, native.data(), native.size());
  // descSize must lie between the version's minimum and the buffer's size. That also keeps the
  // version read at offset 16 inside the buffer, and bytes past descSize are not written out.
  if (head.descSize < 0 || size_t(head.descSize) < minimum || size_t(head.descSize) > native.size()) return paramErr;
  size_t total = size_t(head.descSize);
  SInt16 soundVersion = mediaType == SoundMediaType ? NativeS16(native.data() + 16) : 0;
  const UInt8 *fields = FieldsFor(mediaType, soundVersion);
  size_t fixedSize = fields ? LayoutSize(fields) : 0;
  // The stored entry drops the 16-byte head and regains the 8-byte prefix, so it is 8 bytes
  // shorter than descSize.
  entry->assign(total - 8, 0);
  UInt8 *e = entry->data();
  PL_PutBE32(e, UInt32(head.resvd1));
  PL_PutBE16(e + 4, UInt16(head.resvd2));
  PL_PutBE16(e + 6, UInt16(head.dataRefIndex));
  if (fields) SwapFields(fields, native.data() + 16, e + 8);
  std::memcpy(e + 8 + fixedSize, native.data() + 16 + fixedSize, total - 16 - fixedSize);
  *format = head.dataFormat;
  return noErr;
}

// A result of 0 means the byte count cannot be derived from this description.
UInt64 PL_SoundBytesForSamples(const std::vector<UInt8> &native, UInt64 numberOfSamples) {
  if (native.size() < sizeof(SoundDescription)) return 0;
  SoundDescription sd;
  std::memcpy(&sd, native.data(), sizeof(sd));
  // Partial packets round up: 2049 samples at 1024 per packet make 3 packets.
  auto packets = [numberOfSamples](UInt64 framesPerPacket) {
    return (numberOfSamples + framesPerPacket - 1) / framesPerPacket;
  };
  if (sd.version == 1 && native.size() >= sizeof(SoundDescriptionV1)) {
    UInt32 samplesPerPacket = NativeU32(native.data() + 36);
    UInt32 bytesPerFrame = NativeU32(native.data() + 44);
    // If either value is 0, version 1 falls through to the uncompressed rule below.
    if (samplesPerPacket > 0 && bytesPerFrame > 0) return packets(samplesPerPacket) * bytesPerFrame;
  } else if (sd.version == 2 && native.size() >= sizeof(SoundDescriptionV2)) {
    SoundDescriptionV2 v2;
    std::memcpy(&v2, native.data(), sizeof(v2));
    if (v2.constBytesPerAudioPacket > 0 && v2.constLPCMFramesPerAudioPacket > 0)
      return packets(v2.constLPCMFramesPerAudioPacket) * v2.constBytesPerAudioPacket;
    // Unlike version 1, a version 2 description without constant packet sizes never reaches the
    // uncompressed rule.
    return 0;
  }
  if (!IsPcmFormat(sd.dataFormat) || sd.numChannels <= 0) return 0;
  // mu-law and A-law take one byte per channel whatever sampleSize says. Other formats round bits
  // up to bytes, so 100 samples of 24-bit stereo need 100 × 2 × 3 = 600 bytes.
  UInt64 bytesPerChannel = (sd.dataFormat == 'ulaw' || sd.dataFormat == 'alaw') ? 1 : UInt64((sd.sampleSize + 7) / 8);
  if (bytesPerChannel == 0) return 0;
  return numberOfSamples * UInt64(sd.numChannels) * bytesPerChannel;
}

// ---- Sample runs ----

OSStatus PL_MediaAppendRun(PL_MediaRecord *media, SInt64 dataOffset, UInt64 dataSize, UInt32 numberOfSamples,
                           TimeValue durationPerSample, SInt16 sampleFlags, UInt32 descIndex) {
  if (numberOfSamples == 0 || dataOffset < 0 || durationPerSample < 0) return paramErr;
  if (descIndex == 0 || descIndex > media->descriptions.size()) return invalidSampleDescIndex;
  // This keeps dataOffset + dataSize within SInt64, which the contiguity test and span arithmetic
  // rely on.
  if (dataSize > UInt64(std::numeric_limits<SInt64>::max() - dataOffset)) return paramErr;
  // Non-sound samples must share the run's bytes evenly. Sound runs may divide unevenly and are
  // split proportionally by PL_RunSampleSpan.
  if (media->mediaType != SoundMediaType && dataSize % numberOfSamples != 0) return paramErr;
  SInt64 addedTime = SInt64(numberOfSamples) * durationPerSample;
  // Duration stays below half of SInt64's range, leaving headroom for sums of start times and
  // durations.
  if (media->duration > std::numeric_limits<SInt64>::max() / 2 - addedTime) return paramErr;
  if (!media->runs.empty()) {
    PL_SampleRun &last = media->runs.back();
    // Per-sample byte ratios are compared by cross products in 128 bits, avoiding division and
    // overflow. For example, 40 bytes over 10 samples matches 20 bytes over 5, since 40 × 5 = 20 ×
    // 10.
    bool sameShape = last.durationPerSample == durationPerSample && last.sampleFlags == sampleFlags &&
                     last.descIndex == descIndex &&
                     (unsigned __int128)last.dataSize * numberOfSamples ==
                         (unsigned __int128)dataSize * last.numberOfSamples;
    bool contiguous = UInt64(last.dataOffset) + last.dataSize == UInt64(dataOffset);
    // A merged run must also continue the last run's bytes exactly and keep its count within
    // UInt32.
    if (sameShape && contiguous && UInt64(last.numberOfSamples) + numberOfSamples <= 0xFFFFFFFFu) {
      last.numberOfSamples += numberOfSamples;
      last.dataSize += dataSize;
      media->duration += addedTime;
      media->sampleCount += numberOfSamples;
      return noErr;
    }
  }
  // Each new run starts at the media's current end time and at the next 1-based sample number.
  // Runs therefore stay ascending in both, which the binary searches below rely on.
  PL_SampleRun run{dataOffset, dataSize, numberOfSamples, durationPerSample, sampleFlags, descIndex,
                    media->duration, media->sampleCount + 1};
  try {
    media->runs.push_back(run);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  // Duration and count change only after the push succeeds.
  media->duration += addedTime;
  media->sampleCount += numberOfSamples;
  return noErr;
}

bool PL_MediaFindTime(const PL_MediaRecord *media, SInt64 time, size_t *runIndex, UInt32 *sampleInRun) {
  if (time < 0 || time >= media->duration) return false;
  // Run end times never decrease, so partition_point finds the first run ending after time. Runs
  // of zero duration end at their start and are passed over.
  auto it = std::partition_point(media->runs.begin(), media->runs.end(), [time](const PL_SampleRun &r) {
    return r.startTime + SInt64(r.numberOfSamples) * r.durationPerSample <= time;
  });
  if (it == media->runs.end()) return false;
  *runIndex = size_t(it - media->runs.begin());
  *sampleInRun = UInt32((time - it->startTime) / it->durationPerSample);
  return true;
}

bool PL_MediaFindSample(const PL_MediaRecord *media, SInt64 sampleNum, size_t *runIndex, UInt32 *sampleInRun) {
  // Samples are numbered from 1. With runs starting at samples 1 (10 samples) and 11 (5 samples),
  // sample 12 is in the second run at index 1.
  if (sampleNum < 1 || sampleNum > media->sampleCount) return false;
  auto it = std::partition_point(media->runs.begin(), media->runs.end(), [sampleNum](const PL_SampleRun &r) {
    return r.firstSample + SInt64(r.numberOfSamples) <= sampleNum;
  });
  if (it == media->runs.end()) return false;
  *runIndex = size_t(it - media->runs.begin());
  *sampleInRun = UInt32(sampleNum - it->firstSample);
  return true;
}

void PL_RunSampleSpan(const PL_SampleRun &run, UInt32 sampleInRun, SInt64 *offset, UInt64 *size) {
  // Byte edges are floor(i × dataSize / numberOfSamples), computed in 128 bits. For 10 bytes over
  // 3 samples the edges are 0, 3, 6, 10, giving sizes 3, 3 and 4.
  auto edge = [&run](UInt64 i) { return UInt64((unsigned __int128)i * run.dataSize / run.numberOfSamples); };
  UInt64 begin = edge(sampleInRun);
  *offset = run.dataOffset + SInt64(begin);
  *size = edge(UInt64(sampleInRun) + 1) - begin;
}

void PL_MediaDisplayExtent(const PL_MediaRecord &media, SInt64 *begin, SInt64 *end) {
  *begin = 0;
  *end = media.duration;
  // Without composition offsets or samples, the display extent equals the decode extent.
  if (!media.hasCompositionOffsets || media.sampleCount <= 0) return;
  // Walked entry by entry of the offsets: within one, the first sample shows earliest and the last ends latest,
  // so the cost stays that of the tables.
  SInt64 first = std::numeric_limits<SInt64>::max(), last = std::numeric_limits<SInt64>::min();
  // run only moves forward, so decodeSpan must be asked for nondecreasing k. cover asks in sample
  // order.
  size_t run = 0;
  // The decode span of sample k (counted from 0), the runs walked forward only.
  auto decodeSpan = [&media, &run](SInt64 k, SInt64 *start, SInt64 *stop) {
    while (run < media.runs.size() && media.runs[run].firstSample - 1 + media.runs[run].numberOfSamples <= k) ++run;
    if (run == media.runs.size()) return false;
    const PL_SampleRun &r = media.runs[run];
    *start = r.startTime + (k - (r.firstSample - 1)) * r.durationPerSample;
    *stop = *start + r.durationPerSample;
    return true;
  };
  SInt64 sample = 0;
  auto cover = [&](SInt64 count, SInt64 offset) {
    // Offset entries past the sample count add nothing, and the last entry reached is clamped to
    // the samples left.
    if (count <= 0 || sample >= media.sampleCount) return;
    count = std::min(count, media.sampleCount - sample);
    SInt64 firstStart = 0, firstStop = 0, lastStart = 0, lastStop = 0;
    // If a span cannot be found, the entry still advances sample but changes no bound.
    if (decodeSpan(sample, &firstStart, &firstStop) && decodeSpan(sample + count - 1, &lastStart, &lastStop)) {
      first = std::min(first, firstStart + offset);
      last = std::max(last, lastStop + offset);
    }
    sample += count;
  };
  for (const auto &[count, offset] : media.compositionOffsets) cover(SInt64(count), offset);
  cover(media.sampleCount - sample, 0);  // samples the offsets do not reach show at their decode time
  // If no entry was measured, the default [0, duration) stands.
  if (first <= last) {
    *begin = first;
    *end = last;
  }
}

void PL_MediaKeepFirstSamples(PL_MediaRecord *media, SInt64 count) {
  count = std::max<SInt64>(count, 0);
  // A negative count means keep none. A count at or past sampleCount changes nothing.
  if (count >= media->sampleCount) return;
  std::vector<PL_SampleRun> &runs = media->runs;
  size_t keptRuns = 0;
  SInt64 kept = 0;
  for (; keptRuns < runs.size(); ++keptRuns) {
    PL_SampleRun &run = runs[keptRuns];
    // Whole runs that fit are kept. The first run that does not fit is truncated, or dropped with
    // all later runs if none of its samples fit.
    if (kept + run.numberOfSamples <= count) {
      kept += run.numberOfSamples;
      continue;
    }
    const UInt32 left = UInt32(count - kept);
    if (left > 0) {
      SInt64 offset = 0;
      UInt64 size = 0;
      PL_RunSampleSpan(run, left, &offset, &size);  // where the first sample left out begins
      // The kept bytes end where sample left begins. Runs of 10 and 10 samples cut to 15 keep the
      // first run whole and the second run's first 5 samples.
      run.dataSize = UInt64(offset - run.dataOffset);
      run.numberOfSamples = left;
      ++keptRuns;
    }
    break;
  }
  runs.resize(keptRuns);
  media->sampleCount = count;
  const PL_SampleRun *lastRun = runs.empty() ? nullptr : &runs.back();
  // Duration is recomputed from the last kept run, and is 0 when no run remains.
  media->duration =
      lastRun != nullptr ? lastRun->startTime + SInt64(lastRun->numberOfSamples) * lastRun->durationPerSample : 0;
  PL_TrackRecord *track = media->track;
  if (track == nullptr || track->movie == nullptr) return;
  // The movie ends where the media now does: the first edit that shows media past it is cut there, the ones
  // after it go, and so do empty edits left at the end.
  SInt64 begin = 0, end = 0;
  // end comes from the display extent, so edits are measured against the last shown instant rather
  // than the last decoded one.
  PL_MediaDisplayExtent(*media, &begin, &end);
  std::vector<PL_Edit> edits;
  for (const PL_Edit &edit : track->edits) {
    if (edit.mediaTime < 0) {
      edits.push_back(edit);
      continue;
    }
    if (edit.mediaTime >= end) break;
    // most is the movie time the media still covers from this edit's start. With 600 media units
    // left at scale 600, a movie scale of 1000 and rate 1.0, most is 1000, so an edit of 2000 is
    // cut to 1000.
    const SInt64 most = PL_MediaToMovieDuration(end - edit.mediaTime, media->timeScale, track->movie->timeScale,
                                                edit.mediaRate);
    edits.push_back(edit);
    if (edit.trackDuration > most) {
      edits.back().trackDuration = most;
      break;
    }
  }
  while (!edits.empty() && edits.back().mediaTime < 0) edits.pop_back();
  track->edits = std::move(edits);
}

// A time on an edit boundary splits nothing. A time at or past the track's end returns
// edits.size(), the append position.
size_t PL_TrackSplitAt(PL_TrackRecord *track, SInt64 time) {
  auto &edits = track->edits;
  SInt64 editStart = 0;
  for (size_t i = 0; i < edits.size(); ++i) {
    SInt64 d = edits[i].trackDuration;
    // Zero-length edits never contain time and are passed over.
    if (time < editStart + d) {
      if (time <= editStart) return i;
      PL_Edit &e = edits[i];
      PL_Edit second = e;
      SInt64 offset = time - editStart;
      second.trackDuration = d - offset;
      // An empty edit's negative mediaTime is kept in both halves.
      if (e.mediaTime >= 0) {
        TimeScale mediaScale = track->media ? track->media->timeScale : track->movie->timeScale;
        // The offset is converted from movie to media time at the edit's rate (65536 is 1.0),
        // truncated toward zero. With mediaTime 50, equal scales and rate 1.0, splitting at offset
        // 30 gives a second part that starts at media time 80 and lasts 70.
        __int128 mediaOffset = (__int128)offset * mediaScale * e.mediaRate / ((__int128)track->movie->timeScale * 65536);
        second.mediaTime = e.mediaTime + SInt64(mediaOffset);
      }
      e.trackDuration = offset;
      edits.insert(edits.begin() + SInt64(i) + 1, second);
      return i + 1;
    }
    editStart += d;
  }
  return edits.size();
}

OSStatus PL_TrackInsertEdit(PL_TrackRecord *track, SInt64 start, const PL_Edit &edit) {
  try {
    // The edit goes in at the split point, so later edits move later by its duration and none is
    // overwritten.
    size_t at = PL_TrackSplitAt(track, start);
    track->edits.insert(track->edits.begin() + SInt64(at), edit);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  return noErr;
}

// ---- Time ----

SInt64 PL_TrackDuration(const PL_TrackRecord *track) {
  SInt64 total = 0;
  // Edit durations are in movie time, so the sum is the track's length in movie units, and 0
  // without edits.
  for (const PL_Edit &e : track->edits) total += e.trackDuration;
  return total;
}

SInt64 PL_MovieDuration(const PL_MovieRecord *movie) {
  SInt64 longest = 0;
  // The movie lasts as long as its longest track, and 0 with no tracks.
  for (const auto &t : movie->tracks) longest = std::max(longest, PL_TrackDuration(t.get()));
  return longest;
}

SInt64 PL_MediaToMovieDuration(SInt64 mediaDuration, TimeScale mediaScale, TimeScale movieScale, Fixed rate) {
  if (rate == 0 || mediaScale <= 0 || movieScale <= 0 || mediaDuration <= 0) return 0;
  // The result is duration × movieScale × 65536 / (mediaScale × |rate|), rounded to nearest. For
  // example, 300 units at scale 600, converted to scale 1000 at rate 2.0 (131072), give 250.
  __int128 num = (__int128)mediaDuration * movieScale * 65536;
  __int128 den = (__int128)mediaScale * (rate < 0 ? -(SInt64)rate : (SInt64)rate);
  __int128 q = (num + den / 2) / den;
  // Results beyond SInt64 saturate at its maximum.
  if (q > std::numeric_limits<SInt64>::max()) return std::numeric_limits<SInt64>::max();
  return SInt64(q);
}

// ---- Data references ----

bool PL_SameFile(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  // Two existing paths are the same file when device and inode match, which catches links and
  // different spellings. If either stat fails, the strings must match exactly.
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return a == b;
}

std::string PL_PathToFileURL(const std::string &path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

bool PL_FileURLToPath(const std::string &url, std::string *path) {
  std::string rest;
  // Only local file URLs are accepted. Both prefixes are cut so that the path keeps its leading
  // '/'.
  if (url.rfind("file://localhost/", 0) == 0) {
    rest = url.substr(16);
  } else if (url.rfind("file:///", 0) == 0) {
    rest = url.substr(7);
  } else {
    return false;
  }
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // A '%' needs two characters after it.
      if (i + 2 >= rest.size()) return false;
      auto hex = [](char h) -> int {
        if (h >= '0' && h <= '9') return h - '0';
        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
        return -1;
      };
      int hi = hex(rest[i + 1]), lo = hex(rest[i + 2]);
      // Escaped and raw NULs are both refused, so the path cannot be cut short as a C string.
      if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
      out += char(hi * 16 + lo);
      i += 2;
    } else if (c == '\0') {
      return false;
    } else {
      out += c;
    }
  }
  *path = out;
  return true;
}

OSStatus PL_AliasBytesToPath(const UInt8 *bytes, size_t size, std::string *path, bool *resolved) {
  *resolved = false;
  if (size == 0 || size > size_t(std::numeric_limits<Size>::max())) return paramErr;
  Handle h = NewHandle(Size(size));
  if (h == nullptr) return MemError();
  std::memcpy(*h, bytes, size);
  AliasHandle alias = reinterpret_cast<AliasHandle>(h);
  FSRef target;
  Boolean changed = false;
  OSStatus err = FSResolveAlias(nullptr, alias, &target, &changed);
  if (err == noErr) {
    err = PL_FSRefMakePathString(&target, path);
    *resolved = err == noErr;
  }
  // Any failure other than paramErr falls back to the path stored in the record. If that works,
  // noErr is returned with resolved left false.
  if (err != noErr && err != paramErr) {
    // Missing (or unreachable): the path the record names, so that the reference is kept and reported.
    CFStringRef recorded = nullptr;
    err = FSCopyAliasInfo(alias, nullptr, nullptr, &recorded, nullptr, nullptr);
    if (err == noErr && recorded != nullptr) {
      // The buffer holds the largest file-system form plus a terminator. Copying through c_str()
      // drops the unused tail.
      std::string bytesOfPath(size_t(CFStringGetMaximumSizeOfFileSystemRepresentation(recorded)) + 1, '\0');
      if (CFStringGetFileSystemRepresentation(recorded, bytesOfPath.data(), CFIndex(bytesOfPath.size())))
        *path = bytesOfPath.c_str();
      else
        err = paramErr;
    }
    if (recorded != nullptr) CFRelease(recorded);
  }
  DisposeHandle(h);
  return err;
}

OSStatus PL_NewAliasBytes(const std::string &path, std::vector<UInt8> *bytes) {
  FSRef ref;
  // FSPathMakeRef needs the path to name an existing file.
  OSStatus err = FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr);
  if (err != noErr) return err;
  AliasHandle alias = nullptr;
  err = FSNewAlias(nullptr, &ref, &alias);
  if (err != noErr) return err;
  Handle h = reinterpret_cast<Handle>(alias);
  try {
    // The record's bytes are copied out so the handle can be disposed here.
    bytes->assign(reinterpret_cast<const UInt8 *>(*h), reinterpret_cast<const UInt8 *>(*h) + GetHandleSize(h));
  } catch (const std::bad_alloc &) {
    err = memFullErr;
  }
  DisposeHandle(h);
  return err;
}

OSStatus PL_DataRefFromBytes(const UInt8 *bytes, size_t size, OSType type, PL_DataRef *ref) {
  try {
    // Unrecognised types stay kPL_DataRefOther with their bytes kept, and noErr is still returned.
    ref->kind = kPL_DataRefOther;
    ref->type = type;
    ref->path.clear();
    ref->data.assign(bytes, bytes + size);
    if (type == rAliasType) {
      bool resolved = false;
      // An alias becomes a file reference whenever a path comes back, resolved or recorded, and it
      // keeps its bytes.
      if (PL_AliasBytesToPath(bytes, size, &ref->path, &resolved) == noErr) ref->kind = kPL_DataRefFile;
    } else if (type == URLDataHandlerSubType) {
      std::string url(reinterpret_cast<const char *>(bytes), size);
      // The URL ends at its first NUL, if it has one.
      url = url.substr(0, url.find('\0'));
      if (PL_FileURLToPath(url, &ref->path)) {
        ref->kind = kPL_DataRefFile;
        ref->data.clear();
      }
    }
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  return noErr;
}

OSStatus PL_MediaDataRefPath(const PL_MediaRecord *media, SInt32 index, std::string *path) {
  if (index < 1 || size_t(index) > media->dataRefs.size()) return badDataRefIndex;
  const PL_DataRef &ref = media->dataRefs[size_t(index) - 1];
  switch (ref.kind) {
    case kPL_DataRefSelf: {
      const PL_MovieRecord *movie = media->track ? media->track->movie : nullptr;
      // A self reference means the movie's own file, whose path must be known.
      if (movie == nullptr || movie->defaultPath.empty()) return noDefaultDataRef;
      *path = movie->defaultPath;
      return noErr;
    }
    case kPL_DataRefFile:
      *path = ref.path;
      return noErr;
    default:
      // Other reference kinds have no path to give.
      return couldNotResolveDataRef;
  }
}

OSStatus PL_MediaDescriptionDataRef(const PL_MediaRecord *media, UInt32 descIndex, SInt32 *index) {
  if (descIndex == 0 || descIndex > media->descriptions.size()) return paramErr;
  SampleDescription head;
  std::memcpy(&head, media->descriptions[descIndex - 1].data(), sizeof(head));
  if (head.dataRefIndex < 1 || size_t(head.dataRefIndex) > media->dataRefs.size()) return badDataRefIndex;
  *index = head.dataRefIndex;
  return noErr;
}

OSStatus PL_MediaDataFile(PL_MediaRecord *media, UInt32 descIndex, int *fileDescriptor, UInt64 *fileSize) {
  SInt32 index = 0;
  OSStatus err = PL_MediaDescriptionDataRef(media, descIndex, &index);
  if (err != noErr) return err;
  const PL_DataRef &ref = media->dataRefs[size_t(index) - 1];
  std::string path;
  // A stream with pieces opens its path directly, bypassing the kind rules of PL_MediaDataRefPath.
  if (ref.kind == kPL_DataRefStream && ref.pieces != nullptr)
    path = ref.path;
  else if ((err = PL_MediaDataRefPath(media, index, &path)) != noErr)
    return err;
  PL_MovieRecord *movie = media->track->movie;
  int fd = -1;
  {
    // Descriptors are shared per path across the movie and stay open until PL_CloseMovieFiles.
    std::lock_guard<std::mutex> lock(movie->filesLock);
    auto it = movie->openFiles.find(path);
    if (it != movie->openFiles.end()) {
      fd = it->second;
    } else {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return PL_OSStatusFromErrno(errno);
      movie->openFiles.emplace(path, fd);
    }
  }
  struct stat st;
  // For a stream, the size reported is its gathered length, not the file's length.
  if (fstat(fd, &st) != 0) return PL_OSStatusFromErrno(errno);
  *fileDescriptor = fd;
  *fileSize = ref.kind == kPL_DataRefStream && ref.pieces != nullptr ? ref.pieces->size : UInt64(st.st_size);
  return noErr;
}

OSStatus PL_MediaReadData(PL_MediaRecord *media, UInt32 descIndex, SInt64 offset, void *buffer, size_t size) {
  if (offset < 0) return paramErr;
  int fd = -1;
  UInt64 dataSize = 0;
  OSStatus err = PL_MediaDataFile(media, descIndex, &fd, &dataSize);
  if (err != noErr) return err;
  SInt32 index = 0;
  // This lookup cannot fail here, since PL_MediaDataFile made the same check.
  PL_MediaDescriptionDataRef(media, descIndex, &index);
  const PL_DataRef &ref = media->dataRefs[size_t(index) - 1];
  if (ref.kind != kPL_DataRefStream || ref.pieces == nullptr) return PL_ReadFully(fd, UInt64(offset), buffer, size);
  return PL_ReadStreamPieces(fd, *ref.pieces, UInt64(offset), buffer, size);
}

OSStatus PL_ReadStreamPieces(int fd, const PL_StreamPieces &stream, UInt64 at, void *buffer, size_t size) {
  // A stream's bytes are gathered from its pieces, which follow one another without gaps.
  const std::vector<PL_StreamPiece> &pieces = stream.pieces;
  // Ranges past the stream's end are refused before any read. The second test avoids overflow in
  // at + size.
  if (at > stream.size || size > stream.size - at) return eofErr;
  OSStatus err = noErr;
  // Pieces are sorted by streamOffset. upper_bound finds the first piece starting past at, so the
  // one before it holds at.
  auto piece = std::upper_bound(pieces.begin(), pieces.end(), at,
                                [](UInt64 value, const PL_StreamPiece &p) { return value < p.streamOffset; });
  auto *to = static_cast<UInt8 *>(buffer);
  while (size > 0) {
    if (piece == pieces.begin()) return eofErr;
    const PL_StreamPiece &p = *(piece - 1);
    const UInt64 within = at - p.streamOffset;
    // Pieces follow one another without gaps, so within is 0 after the first piece. A gap ends the
    // read with eofErr.
    if (within >= p.size) return eofErr;
    const size_t n = size_t(std::min<UInt64>(p.size - within, size));
    // A held piece's fileOffset indexes the stream's held buffer, not the file.
    if (p.held) {
      if (p.fileOffset + within + n > stream.held.size()) return eofErr;
      std::memcpy(to, stream.held.data() + p.fileOffset + within, n);
    } else if ((err = PL_ReadFully(fd, p.fileOffset + within, to, n)) != noErr) {
      return err;
    }
    to += n;
    at += n;
    size -= n;
    // For pieces at 0 (100 bytes) and 100 (50 bytes), reading 30 bytes at 90 takes 10 from the
    // first piece, then 20 from the second.
    ++piece;
  }
  return noErr;
}
