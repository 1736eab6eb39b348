// Track copying and track lists.
#include "movie/track_copying.h"

#include "general/file_layer.h"
#include "movie/movie_files.h"
#include "movie/movie_queries.h"
#include "platform/core/cf_string.h"
#include "platform/core/event_loop.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/compression.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/toolbox_time.h"
#include "platform/movie/track_editing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// The smallest sample buffer the media copies use: 0x100000 is 1,048,576 bytes. QT_CopyMedia takes
// the larger of this and the largest sample in the range. QT_CopyMediaWithProgress starts with it
// and replaces it only when a run of samples does not fit.
constexpr size_t kMinCopyBuffer = 0x100000;

// One track edit as TrackEdits reports it: where it starts and how long it lasts, both in track
// time.
struct EditSpan {
  TimeValue start;
  TimeValue duration;
};

// The track's edits (empty ones too), in track order.
std::vector<EditSpan> TrackEdits(Track track) {
  // Edits [0,600) and [600,900) come out as {0,600} and {600,300}. Times where the edit maps to no
  // media are kept too.
  std::vector<EditSpan> edits;
  TimeValue t = 0, d = 0;
  // The first search starts at 0 with nextTimeEdgeOK, so an edit that begins at 0 is found. Each
  // later search starts at the current edit without that flag and so moves on to the next one. A
  // time of -1 or a zero duration ends the walk.
  GetTrackNextInterestingTime(track, nextTimeEdgeOK | nextTimeTrackEdit, 0, fixed1, &t, &d);
  while (t >= 0 && d > 0) {
    edits.push_back(EditSpan{t, d});
    GetTrackNextInterestingTime(track, nextTimeTrackEdit, t, fixed1, &t, &d);
  }
  return edits;
}

// The track's media intervals over [begin, end) as closed media-time stretches, clipped to the media.
OSStatus CollectIntervals(Track track, TimeValue begin, TimeValue end, bool fromSamples, LL_IntervalLE **list,
                          SInt32 *frameCount) {
  // With fromSamples each stretch is widened to whole samples and those samples are added to
  // *frameCount. Elements already added stay in *list when a later step fails.
  Media media = GetTrackMedia(track);
  // Without a media this returns the toolbox's last error, or invalidMedia if the toolbox reports
  // none.
  if (media == nullptr) return GetMoviesError() != noErr ? GetMoviesError() : OSStatus(invalidMedia);
  TimeValue mediaDuration = GetMediaDuration(media);
  for (const EditSpan &e : TrackEdits(track)) {
    // The edit is clipped to [begin, end). For edit {100, 200} with begin 150 and end 250, this
    // gives a = 150 and b = 250. The sum is taken in 64 bits so that start plus duration cannot
    // overflow TimeValue.
    TimeValue a = std::max(begin, e.start);
    TimeValue b = TimeValue(std::min<SInt64>(end, SInt64(e.start) + e.duration));
    if (a >= b) continue;
    TimeValue start = -1, duration = 0;
    OSStatus err = QT_TrackEditToMediaInterval(track, a, b - a, &start, &duration);
    if (err != noErr) return err;
    // A start of -1 marks an edit that shows no media; it and stretches of no length add nothing.
    if (start < 0 || duration <= 0) continue;
    // `last` is inclusive and may not pass the media's end. Start 40, duration 100 and media
    // duration 120 give last = 119.
    TimeValue last = TimeValue(std::min<SInt64>(SInt64(start) + duration, mediaDuration)) - 1;
    if (last < start) continue;
    // With samples of 10 units, start 45 and last 72 fall in samples 5 (40..49) and 8 (70..79).
    // The stretch becomes [40, 79] and four frames are counted.
    if (fromSamples) {
      SInt32 firstNum = 0, lastNum = 0;
      TimeValue firstTime = 0, lastTime = 0, lastDuration = 0;
      MediaTimeToSampleNum(media, start, &firstNum, &firstTime, nullptr);
      MediaTimeToSampleNum(media, last, &lastNum, &lastTime, &lastDuration);
      // A first sample number below 1, or a last one before the first, means no sample was found,
      // so the stretch is dropped.
      if (firstNum < 1 || lastNum < firstNum) continue;
      start = firstTime;
      last = lastTime + lastDuration - 1;
      if (frameCount) *frameCount += lastNum - firstNum + 1;
    }
    LL_IntervalLE *element = nullptr;
    // Both ends of each element are inclusive media times.
    err = LL_AddNewPtr(sizeof(LL_IntervalLE), nullptr, list, &element);
    if (err != noErr) return err;
    element->start = start;
    element->end = last;
  }
  return noErr;
}

// Sums the inclusive lengths in 64 bits: [0,9] and [5,14] give 20.
SInt64 SummedLength(const LL_IntervalLE *first) {
  SInt64 total = 0;
  for (; first != nullptr; first = first->next) total += SInt64(first->end) - first->start + 1;
  return total;
}

OSStatus MakeIntervalList(Track track, TimeValue begin, TimeValue end, Boolean reduce, bool fromSamples,
                          LL_IntervalLE **list, SInt32 *frameCount, Boolean *overlap) {
  // A null list is rejected before *overlap and *frameCount are cleared. Otherwise both start from
  // false and 0.
  if (list == nullptr) return paramErr;
  if (overlap) *overlap = false;
  if (frameCount) *frameCount = 0;
  OSStatus err = CollectIntervals(track, begin, end, fromSamples, list, frameCount);
  // Without reduce, the list keeps one element per edit stretch, in the order CollectIntervals
  // found them.
  if (err != noErr || !reduce) return err;
  SInt64 before = SummedLength(*list);
  // Overlap is judged only by the total length. If the reduced list covers fewer media units than
  // the collected one, for example 20 before and 15 after, some edits shared media times.
  LL_OrderReduceIntervalList(list);
  if (overlap) *overlap = SummedLength(*list) < before;
  return noErr;
}

// Sample references at a media time: the first record (starting at that sample) and its description's index.
OSStatus RecordAt(Media media, TimeValue time, SampleReference64Record *record, SInt16 *dataRefIndex) {
  // The empty handle is filled with the sample's description by GetMediaSampleReferences64. Its
  // data reference index is read before the handle is disposed.
  Handle desc = NewHandle(0);
  if (desc == nullptr) return MemError();
  SInt32 count = 0;
  OSStatus err = GetMediaSampleReferences64(media, time, nullptr, reinterpret_cast<SampleDescriptionHandle>(desc),
                                            nullptr, 1, &count, record);
  // A time with no sample gives no record; this is reported as invalidTime, not as success.
  if (err == noErr && count == 0) err = invalidTime;
  if (err == noErr && dataRefIndex) *dataRefIndex = reinterpret_cast<SampleDescription *>(*desc)->dataRefIndex;
  DisposeHandle(desc);
  return err;
}

// Copies the tracks the source refers to into the target, each referenced from newTrack under the same type.
OSStatus CopyReferencedTracks(Track srcTrack, Movie targetMovie, const FSRef *targetFile, Track newTrack) {
  // Reference types are walked from 0 until the toolbox returns 0. Reference indices start at 1.
  for (OSType type = GetNextTrackReferenceType(srcTrack, 0); type != 0; type = GetNextTrackReferenceType(srcTrack, type)) {
    SInt32 count = GetTrackReferenceCount(srcTrack, type);
    for (SInt32 i = 1; i <= count; ++i) {
      Track referenced = GetTrackReference(srcTrack, type, i);
      if (referenced == nullptr) continue;
      Track copy = nullptr;
      // Each referenced track is copied with its data into targetFile, so QT_CopyTrack needs a
      // valid targetFile here. A null referenced track is skipped.
      OSStatus err = QT_CopyTrack(referenced, targetMovie, targetFile, true, &copy);
      // The reference from the new track is made only when both the copy and newTrack exist. The
      // first error ends the walk, and copies already made stay in the target movie.
      if (err == noErr && copy != nullptr && newTrack != nullptr) err = AddTrackReference(newTrack, copy, type, nullptr);
      if (err != noErr) return err;
    }
  }
  return noErr;
}

OSStatus Progress(MovieProgressProcPtr proc, Movie movie, SInt16 message, Fixed percent, SRefCon refCon) {
  // With no procedure the copy goes on. Otherwise the procedure's result becomes the copy's
  // status, so a non-zero answer stops the copy loops that test it.
  return proc == nullptr ? OSStatus(noErr) : OSStatus(proc(movie, message, progressOpCopy, percent, refCon));
}

}  // namespace

// ---- Track lists ----

OSStatus QT_GetTrackList(Movie movie, QT_TrackLE **first) {
  // The list gets one element per track, in movie index order. A second pass then marks the tracks
  // that other listed tracks refer to.
  if (first == nullptr) return paramErr;
  if (movie == nullptr) return invalidMovie;
  SInt32 count = GetMovieTrackCount(movie);
  for (SInt32 i = 1; i <= count; ++i) {
    Track track = GetMovieIndTrack(movie, i);
    // A null track ends the walk early, leaving only the tracks before it in the list.
    if (track == nullptr) break;
    QT_TrackLE *element = nullptr;
    OSStatus err = LL_AddNewPtr(sizeof(QT_TrackLE), nullptr, first, &element);
    if (err != noErr) return err;
    element->track = track;
    element->index = i;
    element->ID = GetTrackID(track);
    element->layer = GetTrackLayer(track);
    element->enabled = GetTrackEnabled(track);
    err = QT_GetTrackType(track, &element->mediaType);
    if (err == noErr) err = QT_GetMediaCharacteristic(track, &element->mediaCharacteristic);
    // A failed type or characteristic lookup returns at once. The elements already added stay in
    // *first for the caller.
    if (err != noErr) return err;
  }
  for (QT_TrackLE *e = *first; e != nullptr; e = e->next) {
    for (OSType type = GetNextTrackReferenceType(e->track, 0); type != 0;
         type = GetNextTrackReferenceType(e->track, type)) {
      SInt32 refs = GetTrackReferenceCount(e->track, type);
      for (SInt32 r = 1; r <= refs; ++r) {
        Track referenced = GetTrackReference(e->track, type, r);
        for (QT_TrackLE *target = *first; target != nullptr; target = target->next) {
          // Only the first reference found for a track is recorded: a later type never overwrites
          // refType.
          if (target->track != referenced || target->isRefTrack) continue;
          target->isRefTrack = true;
          target->refType = type;
        }
      }
    }
  }
  return noErr;
}

QT_TrackLE *QT_FindReferencingTrack(QT_TrackLE *first, const QT_TrackLE *element) {
  // Uses the refType set by QT_GetTrackList. It returns the first listed track that refers to the
  // element under that type. An element no other track refers to has refType 0 and gives null.
  if (element == nullptr || element->refType == 0) return nullptr;
  for (QT_TrackLE *e = first; e != nullptr; e = e->next) {
    SInt32 refs = GetTrackReferenceCount(e->track, element->refType);
    for (SInt32 r = 1; r <= refs; ++r)
      if (GetTrackReference(e->track, element->refType, r) == element->track) return e;
  }
  return nullptr;
}

Boolean QT_TrackReferencedByAnyTrackOfType(QT_TrackLE *first, const QT_TrackLE *element, OSType type,
                                           OSType characteristic) {
  if (element == nullptr || element->refType == 0) return false;
  for (QT_TrackLE *e = first; e != nullptr; e = e->next) {
    // A track qualifies when either its media type or its characteristic matches. Only tracks
    // where both differ are skipped.
    if (e->mediaType != type && e->mediaCharacteristic != characteristic) continue;
    SInt32 refs = GetTrackReferenceCount(e->track, element->refType);
    for (SInt32 r = 1; r <= refs; ++r)
      if (GetTrackReference(e->track, element->refType, r) == element->track) return true;
  }
  return false;
}

// ---- Copying tracks and media ----

OSStatus QT_CopyTrack(Track srcTrack, Movie targetMovie, const FSRef *targetFile, Boolean copyData, Track *newTrack) {
  if (newTrack) *newTrack = nullptr;
  // A target file is needed whenever data is copied or the target movie must be opened from it.
  // Without copyData but with a movie, the file may be null.
  if ((copyData || targetMovie == nullptr) && (targetFile == nullptr || !GL_FSRefValid(targetFile))) return paramErr;
  Media srcMedia = GetTrackMedia(srcTrack);
  if (srcMedia == nullptr) return GetMoviesError();
  Movie opened = nullptr;
  OSStatus err = noErr;
  // With no target movie, the file's movie is opened, changed, saved and disposed here. The new
  // track is then not returned, because its movie is gone.
  if (targetMovie == nullptr) {
    err = QT_OpenMovieFile(targetFile, 0, &opened);
    if (err != noErr) return err;
    targetMovie = opened;
  }
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  if (!copyData) {
    // Only the source media's first data reference is looked at.
    err = GetMediaDataRef(srcMedia, 1, &dataRef, &dataRefType, nullptr);
    // Samples that no file names (a stream inside a multiplexed file) cannot be referred to: they are copied.
    if (err == noErr && dataRefType != rAliasType && dataRefType != URLDataHandlerSubType && targetFile != nullptr &&
        GL_FSRefValid(targetFile)) {
      DisposeHandle(dataRef);
      dataRef = nullptr;
      copyData = true;
    }
  }
  // With copyData, the new track's media gets a data reference to targetFile, so the inserted
  // samples are written there.
  if (copyData) err = QTNewDataReferenceFromFSRef(targetFile, 0, &dataRef, &dataRefType);
  Track track = nullptr;
  if (err == noErr) err = AddEmptyTrackToMovie(srcTrack, targetMovie, dataRef, dataRefType, &track);
  // The data reference handle is released as soon as the track has been made, on success and
  // failure alike.
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (err == noErr) {
    Media media = GetTrackMedia(track);
    // Media edits are opened only when data is copied. When BeginMediaEdits fails, EndMediaEdits
    // is still called, but its error does not replace the first one.
    if (copyData) err = BeginMediaEdits(media);
    if (err == noErr) err = InsertTrackSegment(srcTrack, track, 0, GetTrackDuration(srcTrack), 0);
    if (copyData) {
      OSStatus endErr = EndMediaEdits(media);
      if (err == noErr) err = endErr;
    }
  }
  // A track whose copy failed is taken out again: left empty or cut short it would spoil the movie.
  if (err != noErr && track != nullptr) DisposeMovieTrack(track);
  if (opened != nullptr) {
    if (err == noErr) {
      // The file opened above already holds its movie, so the save updates it.
      Boolean saved = true;
      err = QT_SaveMovie(opened, targetFile, &saved);
    }
    QT_DisposeMovie(&opened);
    return err;
  }
  if (err == noErr && newTrack) *newTrack = track;
  return err;
}

OSStatus QT_CopyTrackTotally(Track srcTrack, Movie targetMovie, Boolean copyData, const FSRef *targetFile,
                             Track *newTrack) {
  Track track = nullptr;
  OSStatus err = QT_CopyTrack(srcTrack, targetMovie, targetFile, copyData, &track);
  if (newTrack) *newTrack = track;
  // With no target movie the track went into a movie that QT_CopyTrack has already saved and
  // disposed. Referenced tracks are then not copied. *newTrack is set even on failure, to the null
  // QT_CopyTrack left.
  if (err != noErr || targetMovie == nullptr) return err;
  return CopyReferencedTracks(srcTrack, targetMovie, targetFile, track);
}

OSStatus QT_CopyTrackTotallyWithProgress(Track srcTrack, Movie targetMovie, const FSRef *targetFile, Track *newTrack,
                                         MovieProgressProcPtr progressProc, SRefCon refCon) {
  if (newTrack) *newTrack = nullptr;
  if (targetMovie == nullptr) return invalidMovie;
  if (targetFile == nullptr || !GL_FSRefValid(targetFile)) return paramErr;
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  // Unlike QT_CopyTrack, this form always writes the track's data into targetFile. It needs both a
  // movie and a valid file.
  OSStatus err = QTNewDataReferenceFromFSRef(targetFile, 0, &dataRef, &dataRefType);
  if (err != noErr) return err;
  Track track = nullptr;
  err = AddEmptyTrackToMovie(srcTrack, targetMovie, dataRef, dataRefType, &track);
  DisposeHandle(dataRef);
  if (err != noErr) return err;
  // The samples and the source's edits are copied first. The tracks the source refers to follow,
  // each copied with its data.
  err = QT_CopyTrackWithProgress(srcTrack, track, progressProc, refCon);
  if (err == noErr) err = CopyReferencedTracks(srcTrack, targetMovie, targetFile, track);
  // A copy that failed or stopped short (a full disk, a cancel) takes its track away again: an empty or
  // shortened track would spoil the movie it is saved in, or pass for the whole sound.
  if (err != noErr) {
    DisposeMovieTrack(track);
    return err;
  }
  if (newTrack) *newTrack = track;
  return noErr;
}

OSStatus QT_CopyTrackWithProgress(Track srcTrack, Track dstTrack, MovieProgressProcPtr progressProc, SRefCon refCon) {
  Media srcMedia = GetTrackMedia(srcTrack), dstMedia = GetTrackMedia(dstTrack);
  if (srcMedia == nullptr || dstMedia == nullptr) return GetMoviesError() != noErr ? GetMoviesError() : OSStatus(invalidMedia);
  // All the source media's samples are copied first. Then the source's edits are rebuilt one by
  // one in dstTrack, from the same media times, which match when dstMedia started empty.
  OSStatus err = QT_CopyMediaWithProgress(srcMedia, dstMedia, progressProc, refCon);
  if (err != noErr) return err;
  TimeScale srcScale = GetMovieTimeScale(GetTrackMovie(srcTrack));
  TimeScale dstScale = GetMovieTimeScale(GetTrackMovie(dstTrack));
  TimeScale mediaScale = GetMediaTimeScale(srcMedia);
  SInt64 displayDuration = GetMediaDisplayDuration(srcMedia);
  for (const EditSpan &e : TrackEdits(srcTrack)) {
    TimeValue mediaStart = TrackTimeToMediaTime(e.start, srcTrack);
    if (mediaStart == -1) continue;  // an empty edit
    Fixed rate = GetTrackEditRate64(srcTrack, e.start);
    // The end follows from the edit itself: the track time behind the edit may show other media.
    __int128 span = (__int128)e.duration * mediaScale * rate;
    __int128 den = (__int128)srcScale * 65536;
    SInt64 mediaEnd = std::min<SInt64>(mediaStart + SInt64((span + den / 2) / den), displayDuration);
    if (mediaEnd <= mediaStart) continue;
    // The edit's start is moved into the destination movie's scale: 300 at scale 600 becomes 500
    // at scale 1000. It is never placed before what the destination track already holds.
    SInt64 target = srcScale > 0 ? (SInt64(e.start) * dstScale + srcScale / 2) / srcScale : 0;
    target = std::max<SInt64>(target, GetTrackDuration(dstTrack));
    // Values that do not fit a 32-bit TimeValue end the copy with paramErr. Edits added before
    // stay.
    if (target > std::numeric_limits<TimeValue>::max() || mediaEnd - mediaStart > std::numeric_limits<TimeValue>::max())
      return paramErr;
    // QT_InsertMediaIntoTrack fills any gap up to target with an empty edit, so the source's gaps
    // between edits are kept.
    err = QT_InsertMediaIntoTrack(dstTrack, TimeValue(target), mediaStart, TimeValue(mediaEnd - mediaStart), rate);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus QT_CopyMediaWithProgress(Media srcMedia, Media dstMedia, MovieProgressProcPtr progressProc, SRefCon refCon) {
  if (srcMedia == nullptr || dstMedia == nullptr) return invalidMedia;
  // Progress messages name the movie of the destination media's track.
  Movie movie = GetTrackMovie(GetMediaTrack(dstMedia));
  SInt64 dataSize = 0;
  // dataSize is the byte count of the source's displayed range. The loop stops once that many
  // bytes are copied or the decode end is reached, whichever comes first.
  OSStatus err = GetMediaDataSizeTime64(srcMedia, GetMediaDisplayStartTime(srcMedia),
                                        GetMediaDisplayDuration(srcMedia), &dataSize);
  if (err != noErr) return err;
  // Left uninitialised: only the pages the samples fill are touched, and each fresh page costs a fault.
  size_t capacity = kMinCopyBuffer;
  std::unique_ptr<UInt8[]> buffer(new (std::nothrow) UInt8[capacity]);
  Handle desc = NewHandle(0);
  if (desc == nullptr) return MemError();
  auto descH = reinterpret_cast<SampleDescriptionHandle>(desc);
  if (buffer == nullptr) {
    DisposeHandle(desc);
    return memFullErr;
  }
  err = BeginMediaEdits(dstMedia);
  if (err == noErr) err = Progress(progressProc, movie, movieProgressOpen, 0, refCon);
  SInt64 copied = 0;
  // A limit of 0 is passed until a run has been too big for the buffer. From then on the limit is
  // the count of that run.
  ItemCount limit = 0;
  TimeValue64 decodeTime = 0, decodeEnd = GetMediaDecodeDuration(srcMedia);
  while (err == noErr && copied < dataSize && decodeTime < decodeEnd) {
    ByteCount size = 0;
    TimeValue64 sampleTime = 0, duration = 0, displayOffset = 0;
    ItemCount descIndex = 0, count = 0;
    MediaSampleFlags flags = 0;
    err = GetMediaSample2(srcMedia, buffer.get(), capacity, &size, decodeTime, &sampleTime, &duration,
                          &displayOffset, descH, &descIndex, limit, &count, &flags);
    if (err == maxSizeToGrowTooSmall) {
      // Grow to what the run needs, and read no more samples at a time from now on.
      buffer.reset(new (std::nothrow) UInt8[size]);
      if (buffer == nullptr) {
        err = memFullErr;
        break;
      }
      capacity = size;
      limit = count;
      continue;
    }
    if (err != noErr) break;
    (**descH).dataRefIndex = 1;
    err = AddMediaSample2(dstMedia, buffer.get(), size, duration, displayOffset, descH, count, flags, nullptr);
    if (err != noErr) break;
    copied += SInt64(size);
    // The next read starts after the run: ten samples of 100 units at 2000 move decodeTime to
    // 3000.
    decodeTime = sampleTime + duration * TimeValue64(count);
    // Percent done as Fixed: 262,144 bytes of 1,048,576 give 0x4000, a quarter. An empty source
    // counts as done.
    Fixed done = dataSize > 0 ? Fixed(std::min<SInt64>(fixed1, (copied * fixed1) / dataSize)) : fixed1;
    err = Progress(progressProc, movie, movieProgressUpdatePercent, done, refCon);
  }
  // The close message is sent only when the copy ran to its end without error or stop.
  if (err == noErr) err = Progress(progressProc, movie, movieProgressClose, fixed1, refCon);
  // The samples added so far keep their data in a finished 'mdat', also when the copy stops early.
  OSStatus endErr = EndMediaEdits(dstMedia);
  if (err == noErr) err = endErr;
  DisposeHandle(desc);
  return err;
}

OSStatus QT_CopyMedia(Media oldMedia, Media newMedia, TimeValue begin, TimeValue end) {
  if (oldMedia == nullptr || newMedia == nullptr) return invalidMedia;
  TimeValue duration = GetMediaDuration(oldMedia);
  // 0x7FFFFFFF as end means the media's end, and an end past it is clipped. An empty range returns
  // noErr with nothing copied.
  if (end == 0x7FFFFFFF || end > duration) end = duration;
  if (begin < 0) return paramErr;
  if (end <= begin) return noErr;
  SInt32 count = 0, largest = 0, smallest = 0;
  float average = 0, rate = 0;
  OSStatus err = QT_GetMediaPartInfo(oldMedia, begin, end, &count, &largest, &smallest, &average, &rate);
  if (err != noErr) return err;
  // The buffer fits the largest sample in the range, and is at least kMinCopyBuffer.
  Handle data = NewHandle(Size(std::max<size_t>(kMinCopyBuffer, size_t(std::max(largest, 0)))));
  Handle desc = NewHandle(0);
  if (data == nullptr || desc == nullptr) {
    if (data) DisposeHandle(data);
    if (desc) DisposeHandle(desc);
    return memFullErr;
  }
  auto descH = reinterpret_cast<SampleDescriptionHandle>(desc);
  err = BeginMediaEdits(newMedia);
  TimeValue t = begin;
  while (err == noErr && t < end) {
    TimeValue sampleTime = 0, each = 0;
    SInt32 available = 0;
    // This first call reads no data: it only learns which sample covers t, its start, its duration
    // and how many like samples follow.
    err = GetMediaSample(oldMedia, nullptr, 0, nullptr, t, &sampleTime, &each, nullptr, nullptr, 0x7FFFFFFF, &available,
                         nullptr);
    // A sample of zero or negative duration ends the copy without an error.
    if (err != noErr || each <= 0) break;
    // A sample cut by begin or end goes alone with the part of its duration inside; whole ones in runs.
    SInt32 n = 1;
    TimeValue inside = each;
    if (sampleTime < t || SInt64(sampleTime) + each > end) {
      inside = TimeValue(std::min<SInt64>(SInt64(sampleTime) + each, end) - std::max(sampleTime, t));
    } else {
      n = SInt32(std::min<SInt64>(available, (SInt64(end) - sampleTime) / each));
    }
    SInt32 size = 0, got = 0;
    SInt16 flags = 0;
    // n samples are read into the handle, together with their description and flags.
    err = GetMediaSample(oldMedia, data, 0, &size, t, nullptr, nullptr, descH, nullptr, n, &got, &flags);
    if (err != noErr) break;
    (**descH).dataRefIndex = 1;
    // Each added sample gets `inside` as its duration. In a whole run that is the source's own
    // duration. An error here is caught by the loop's test.
    err = AddMediaSample(newMedia, data, 0, UInt32(size), inside, descH, got, flags, nullptr);
    SInt64 next = inside != each ? std::min<SInt64>(SInt64(sampleTime) + each, end) : SInt64(sampleTime) + SInt64(each) * got;
    // The next time is the end of what was copied, and always at least one unit later, so the loop
    // cannot stall.
    t = TimeValue(std::max<SInt64>(next, SInt64(t) + 1));
  }
  OSStatus endErr = EndMediaEdits(newMedia);
  if (err == noErr) err = endErr;
  DisposeHandle(data);
  DisposeHandle(desc);
  return err;
}

OSStatus QT_CopyMediaWithUpdate(Media srcMedia, TimeValue begin, TimeValue end, Movie targetMovie,
                                const FSRef *targetFile, Track targetTrack, Media targetMedia, Boolean *saved) {
  if (targetMovie == nullptr) return invalidMovie;
  if (targetTrack == nullptr) return invalidTrack;
  if (saved == nullptr || targetFile == nullptr || !GL_FSRefValid(targetFile)) return paramErr;
  // The media must be the track's media, and the track must be in the target movie.
  if (targetMedia == nullptr || GetTrackMedia(targetTrack) != targetMedia || GetTrackMovie(targetTrack) != targetMovie)
    return paramErr;
  // The new samples are appended to the target media, so they start at its old duration. That old
  // duration is the media time the new edit uses.
  TimeValue before = GetMediaDuration(targetMedia);
  OSStatus err = QT_CopyMedia(srcMedia, targetMedia, begin, end);
  if (err != noErr) return err;
  TimeValue added = GetMediaDuration(targetMedia) - before;
  // The added media is appended at the track's end at normal rate. Nothing is inserted when the
  // copy added no time, but the movie is still saved.
  if (added > 0) err = QT_InsertMediaIntoTrack(targetTrack, GetTrackDuration(targetTrack), before, added, fixed1);
  if (err == noErr) err = QT_SaveMovie(targetMovie, targetFile, saved);
  return err;
}

namespace {

// Lets the main thread's events run between the steps of a long copy, as the event loop would.
void LetEventsRun() { PL_HandlePendingEvents(0, nullptr); }

// The movie of the file and its first video track.
OSStatus OpenVideoSource(const FSRef *sourceFile, Movie *movie, Track *video) {
  *movie = nullptr;
  *video = nullptr;
  // On any failure *movie is null again, so callers dispose nothing.
  if (sourceFile == nullptr || !GL_FSRefValid(sourceFile)) return paramErr;
  OSStatus err = QT_OpenMovieFile(sourceFile, 0, movie);
  if (err != noErr) return err;
  *video = GetMovieIndTrackType(*movie, 1, VideoMediaType, movieTrackMediaType);
  if (*video == nullptr || GetTrackMedia(*video) == nullptr) {
    QT_DisposeMovie(movie);
    return invalidTrack;
  }
  return noErr;
}

// A new video track in the movie like the source's (its size, its media's time scale), its data in the file.
OSStatus NewVideoTrackLike(Track video, Movie movie, const FSRef *file, Track *track, Media *media) {
  Fixed width = 0, height = 0;
  GetTrackDimensions(video, &width, &height);
  // QT_NewVideoTrack takes the height before the width.
  return QT_NewVideoTrack(movie, file, Fix2Long(height), Fix2Long(width), GetMediaTimeScale(GetTrackMedia(video)),
                          track, media);
}

}  // namespace

OSStatus QT_CopyVideoFileToMedia(const FSRef *sourceFile, TimeValue begin, TimeValue end, Movie targetMovie,
                                 const FSRef *targetFile, Track targetTrack, Media targetMedia, Boolean *saved) {
  Movie source = nullptr;
  Track video = nullptr;
  OSStatus err = OpenVideoSource(sourceFile, &source, &video);
  if (err != noErr) return err;
  // The source movie is closed after the copy. The target movie stays open for the caller.
  err = QT_CopyMediaWithUpdate(GetTrackMedia(video), begin, end, targetMovie, targetFile, targetTrack, targetMedia,
                               saved);
  QT_DisposeMovie(&source);
  return err;
}

OSStatus QT_CopyVideoFileToMovieFile(const FSRef *sourceFile, TimeValue begin, TimeValue end, const FSRef *targetFile) {
  if (targetFile == nullptr || !GL_FSRefValid(targetFile)) return paramErr;
  Movie source = nullptr, target = nullptr;
  Track video = nullptr;
  // The events are let run between opening, making the track, copying and closing, so that a long
  // copy does not hold up the main thread.
  OSStatus err = OpenVideoSource(sourceFile, &source, &video);
  if (err != noErr) return err;
  LetEventsRun();
  // The target file must already hold a movie: its movie is opened and a new video track is added
  // to it.
  err = QT_OpenMovieFile(targetFile, 0, &target);
  Track track = nullptr;
  Media media = nullptr;
  if (err == noErr) err = NewVideoTrackLike(video, target, targetFile, &track, &media);
  LetEventsRun();
  // The file holds its movie already: saving updates it.
  Boolean saved = true;
  if (err == noErr)
    err = QT_CopyMediaWithUpdate(GetTrackMedia(video), begin, end, target, targetFile, track, media, &saved);
  LetEventsRun();
  QT_DisposeMovie(&target);
  QT_DisposeMovie(&source);
  return err;
}

OSStatus QT_CopyVideoFileToNewFile(const FSRef *sourceFile, TimeValue begin, TimeValue end, const FSRef *parent,
                                   CFStringRef name, FSRef *newFile) {
  // *newFile is all zeros on every failure.
  if (newFile) std::memset(newFile, 0, sizeof(FSRef));
  if (parent == nullptr || !GL_FSRefValid(parent) || name == nullptr) return paramErr;
  Movie source = nullptr;
  Track video = nullptr;
  OSStatus err = OpenVideoSource(sourceFile, &source, &video);
  if (err != noErr) return err;
  // Creating the new file replaces a file of that name: never the source that is being read.
  std::string sourcePath, parentPath;
  // A name that does not fit 1024 bytes as UTF-8 is refused with paramErr.
  char nameBytes[1024];
  if (PL_FSRefMakePathString(sourceFile, &sourcePath) != noErr || PL_FSRefMakePathString(parent, &parentPath) != noErr ||
      !CFStringGetCString(name, nameBytes, sizeof(nameBytes), kCFStringEncodingUTF8)) {
    QT_DisposeMovie(&source);
    return paramErr;
  }
  // Both paths come resolved from their FSRefs.
  if (sourcePath == parentPath + "/" + nameBytes) {
    QT_DisposeMovie(&source);
    return paramErr;
  }
  LetEventsRun();
  FSRef file;
  Movie target = nullptr;
  // createMovieFileDeleteCurFile replaces any file of the name with a new movie file.
  err = QT_CreateMovieFile(parent, name, 0, SInt32(createMovieFileDeleteCurFile), &file, &target);
  if (err != noErr) {
    QT_DisposeMovie(&source);
    return err;
  }
  Track track = nullptr;
  Media media = nullptr;
  err = NewVideoTrackLike(video, target, &file, &track, &media);
  LetEventsRun();
  // The new file's movie has not been saved yet, so `saved` starts false.
  Boolean saved = false;
  if (err == noErr)
    err = QT_CopyMediaWithUpdate(GetTrackMedia(video), begin, end, target, &file, track, media, &saved);
  LetEventsRun();
  QT_DisposeMovie(&target);
  QT_DisposeMovie(&source);
  if (err != noErr) {
    // A failed copy takes its new file away again, so no partial movie is left behind.
    QT_DeleteMovieFile(&file);
    return err;
  }
  if (newFile) *newFile = file;
  return noErr;
}

// ---- Copying sample references ----

namespace {

// One sample description, as bytes, and the reference records that use it. The handle is read
// again on every step, so each batch keeps its own copy.
struct ReferenceBatch {
  std::vector<UInt8> desc;
  std::vector<SampleReference64Record> records;
};

// The references of the samples that overlap [begin, end) of the old media appended to the new media, whole
// samples each, data reference indices mapped through the table (made here when NULL). With limit32 nothing
// is added when a record's data lies beyond what 32-bit references hold.
OSStatus CopyReferences(Media oldMedia, Media newMedia, TimeValue begin, TimeValue end, const SInt16 *table,
                        bool limit32, TimeValue *firstTime) {
  if (oldMedia == nullptr || newMedia == nullptr) return invalidMedia;
  if (begin < 0) return paramErr;
  TimeValue duration = GetMediaDuration(oldMedia);
  if (end == 0x7FFFFFFF || end > duration) end = duration;
  if (end <= begin) return noErr;
  SInt16 refCount = 0;
  OSStatus err = GetMediaDataRefCount(oldMedia, &refCount);
  if (err != noErr) return err;
  SInt16 *made = nullptr;
  // A table made here maps old index i to table[i - 1] in the new media. It is freed before
  // returning.
  if (table == nullptr) {
    err = QT_CopyDataReferencesIfNeeded(oldMedia, newMedia, &made);
    if (err != noErr) return err;
    table = made;
  }
  Handle desc = NewHandle(0);
  if (desc == nullptr) {
    if (made) DisposePtr(reinterpret_cast<Ptr>(made));
    return MemError();
  }
  auto descH = reinterpret_cast<SampleDescriptionHandle>(desc);
  std::vector<ReferenceBatch> batches;
  // At most 64 records are read per call. Each call starts at t, and sampleTime is the start of
  // its first sample.
  constexpr SInt32 kRecords = 64;
  SampleReference64Record records[kRecords];
  // The vectors' allocation failures become memFullErr.
  try {
    TimeValue t = begin;
    while (err == noErr && t < end) {
      TimeValue sampleTime = 0;
      SInt32 count = 0;
      err = GetMediaSampleReferences64(oldMedia, t, &sampleTime, descH, nullptr, kRecords, &count, records);
      if (err != noErr || count == 0) break;
      // A description whose data reference index is 0 is taken as using the first data reference.
      SInt16 index = (**descH).dataRefIndex == 0 ? SInt16(1) : (**descH).dataRefIndex;
      if (table == nullptr || index < 1 || index > refCount || table[index - 1] < 1) {
        err = badDataRefIndex;
        break;
      }
      ReferenceBatch batch;
      SInt64 at = sampleTime;
      for (SInt32 i = 0; i < count && at < end; ++i) {
        SampleReference64Record r = records[i];
        SInt64 d = r.durationPerSample;
        // Records d = 10, n = 8 at 80 with end 105 keep (105 − 80 + 9) / 10 = 3 samples, those at
        // 80, 90 and 100. The size is cut in proportion: 800 bytes become 300.
        if (d > 0 && at + d * SInt64(r.numberOfSamples) > end) {
          // Only the samples that begin before the end.
          UInt32 keep = UInt32((SInt64(end) - at + d - 1) / d);
          r.dataSize = UInt32(UInt64(r.dataSize) * keep / r.numberOfSamples);
          r.numberOfSamples = keep;
        }
        // Any record past 0x7FFFFFFF ends the scan with fileBoundsErr.
        if (limit32 && (r.dataOffset > 0x7FFFFFFF || r.dataOffset + SInt64(r.dataSize) > 0x7FFFFFFF)) {
          err = fileBoundsErr;
          break;
        }
        batch.records.push_back(r);
        at += d * SInt64(r.numberOfSamples);
      }
      if (err != noErr) break;
      // The description is copied now, because the next read overwrites the handle. Its data
      // reference index is changed to the new media's.
      batch.desc.assign(reinterpret_cast<UInt8 *>(*desc), reinterpret_cast<UInt8 *>(*desc) + GetHandleSize(desc));
      reinterpret_cast<SampleDescription *>(batch.desc.data())->dataRefIndex = table[index - 1];
      batches.push_back(std::move(batch));
      // Zero-length samples alone cannot move the time on.
      t = TimeValue(std::max<SInt64>(at, SInt64(t) + 1));
    }
  } catch (const std::bad_alloc &) {
    err = memFullErr;
  }
  // The whole range is read before anything is added. An error while reading therefore leaves
  // newMedia as it was. An error while adding stops with the earlier batches already added.
  bool first = true;
  for (size_t b = 0; err == noErr && b < batches.size(); ++b) {
    if (batches[b].records.empty()) continue;
    // The handle is resized to each batch's description and filled with it before that batch's
    // records are added.
    SetHandleSize(desc, Size(batches[b].desc.size()));
    err = MemError();
    if (err != noErr) break;
    std::memcpy(*desc, batches[b].desc.data(), batches[b].desc.size());
    TimeValue added = 0;
    err = AddMediaSampleReferences64(newMedia, descH, SInt32(batches[b].records.size()), batches[b].records.data(),
                                     &added);
    // *firstTime is where the first batch landed in the new media.
    if (err == noErr && first && firstTime) *firstTime = added;
    first = false;
  }
  DisposeHandle(desc);
  if (made) DisposePtr(reinterpret_cast<Ptr>(made));
  return err;
}

}  // namespace

OSStatus QT_CopyMediaByReference(Media oldMedia, Media newMedia, TimeValue begin, TimeValue end,
                                 const SInt16 *dataRefIndexTable) {
  // The 32-bit form refuses records whose data ends past 0x7FFFFFFF. The 64-bit form below does
  // not check this.
  return CopyReferences(oldMedia, newMedia, begin, end, dataRefIndexTable, true, nullptr);
}

OSStatus QT_CopyMediaByReference64(Media oldMedia, Media newMedia, TimeValue begin, TimeValue end,
                                   const SInt16 *dataRefIndexTable) {
  return CopyReferences(oldMedia, newMedia, begin, end, dataRefIndexTable, false, nullptr);
}

OSStatus QT_CopySoundMediaByReference64(TimeValue start, TimeValue end, Media oldMedia, Media newMedia) {
  if (oldMedia == nullptr || newMedia == nullptr) return invalidMedia;
  OSType type = 0;
  GetMediaHandlerDescription(oldMedia, &type, nullptr, nullptr);
  // Only sound media are copied. Their data references are mapped by a table made here.
  if (type != SoundMediaType) return invalidMedia;
  return CopyReferences(oldMedia, newMedia, start, end, nullptr, false, nullptr);
}

OSStatus QT_CopyMediaSampleReference(Media oldMedia, Media newMedia, TimeValue time, TimeValue *sampleTime) {
  if (oldMedia == nullptr || newMedia == nullptr) return invalidMedia;
  if (time < 0 || time >= GetMediaDuration(oldMedia)) return invalidTime;
  TimeValue added = -1;
  // The range [time, time + 1) picks the sample that covers time. With samples of 10 units, time
  // 25 gives sampleTime 20 and keeps one sample. *sampleTime is where that sample lands in the new
  // media.
  OSStatus err = CopyReferences(oldMedia, newMedia, time, time + 1, nullptr, false, &added);
  if (err == noErr && sampleTime) *sampleTime = added;
  return err;
}

OSStatus QT_AddMediaSampleReference64(Media media, SInt64 dataOffset, UInt32 size, TimeValue durationPerSample,
                                      SampleDescriptionHandle desc, UInt32 numberOfSamples, SInt16 flags,
                                      TimeValue *sampleTime) {
  // The fields, in order: data offset, data size, duration per sample, number of samples and
  // flags.
  SampleReference64Record record{dataOffset, size, durationPerSample, numberOfSamples, flags};
  return AddMediaSampleReferences64(media, desc, 1, &record, sampleTime);
}

// ---- New tracks ----

namespace {

OSStatus NewTrackWithMedia(Movie movie, const FSRef *movieFile, Fixed width, Fixed height, SInt16 volume,
                           OSType mediaType, TimeScale timeScale, Track *track, Media *media) {
  if (track == nullptr || media == nullptr) return paramErr;
  *track = nullptr;
  *media = nullptr;
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  // Without a movie file no data reference is made, and the media is created with a null one.
  if (movieFile != nullptr) {
    OSStatus err = QTNewDataReferenceFromFSRef(movieFile, 0, &dataRef, &dataRefType);
    if (err != noErr) return err;
  }
  Track t = NewMovieTrack(movie, width, height, volume);
  OSStatus err = GetMoviesError();
  Media m = nullptr;
  if (t != nullptr) {
    // When the media cannot be made, the new track is disposed again, and the toolbox's error is
    // returned.
    m = NewTrackMedia(t, mediaType, timeScale, dataRef, dataRefType);
    err = GetMoviesError();
    if (m == nullptr) DisposeMovieTrack(t);
  }
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (err != noErr) return err;
  *track = t;
  *media = m;
  return noErr;
}

}  // namespace

OSStatus QT_NewVideoTrack(Movie movie, const FSRef *movieFile, SInt32 height, SInt32 width, TimeScale timeScale,
                          Track *track, Media *media) {
  // Video tracks get volume 0. The sizes become Fixed track dimensions.
  return NewTrackWithMedia(movie, movieFile, Long2Fix(width), Long2Fix(height), 0, VideoMediaType, timeScale, track,
                           media);
}

OSStatus QT_NewSoundTrack(Movie movie, const FSRef *movieFile, TimeScale timeScale, Track *track, Media *media) {
  // 0x100 is full volume in 8.8 fixed point. A sound track has no size.
  return NewTrackWithMedia(movie, movieFile, 0, 0, 0x100, SoundMediaType, timeScale, track, media);
}

// ---- Enabling tracks ----

OSStatus QT_EnableOneTrack(Movie movie, Track track) {
  if (movie == nullptr) return invalidMovie;
  // Every track but `track` is disabled. A track not in the movie leaves all of them disabled.
  for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
    Track each = GetMovieIndTrack(movie, i);
    SetTrackEnabled(each, each == track);
  }
  return GetMoviesError();
}

OSStatus QT_EnableAllTracks(Movie movie, Boolean enable) {
  if (movie == nullptr) return invalidMovie;
  for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) SetTrackEnabled(GetMovieIndTrack(movie, i), enable);
  return GetMoviesError();
}

OSStatus QT_EnableAllTracksOfType(Movie movie, OSType type, SInt32 flags, Boolean enable) {
  if (movie == nullptr) return invalidMovie;
  // Flags of 0 mean that `type` is a media type.
  if (flags == 0) flags = movieTrackMediaType;
  // Collected first: disabling changes what a search for enabled tracks finds.
  std::vector<Track> tracks;
  for (SInt32 i = 1;; ++i) {
    Track t = GetMovieIndTrackType(movie, i, type, flags);
    if (t == nullptr) break;
    tracks.push_back(t);
  }
  for (Track t : tracks) SetTrackEnabled(t, enable);
  return noErr;
}

OSStatus QT_DisableTextAndTimeCodeTracks(Movie movie) {
  OSStatus err = QT_EnableAllTracksOfType(movie, TimeCodeMediaType, movieTrackMediaType, false);
  if (err == noErr) err = QT_EnableAllTracksOfType(movie, TextMediaType, movieTrackMediaType, false);
  return err;
}

OSStatus QT_RestoreAllTracksEnabledState(Movie movie, QT_TrackEnabledStateLE *saved, OSType type, SInt32 flags) {
  if (movie == nullptr) return invalidMovie;
  if (flags == 0) flags = movieTrackMediaType;
  std::vector<Track> tracks;
  for (SInt32 i = 1;; ++i) {
    // A type of 0 takes every track by index. Tracks the saved list does not name keep their
    // state. When a track appears twice in the list, its last entry wins.
    Track t = type == 0 ? (i <= GetMovieTrackCount(movie) ? GetMovieIndTrack(movie, i) : nullptr)
                        : GetMovieIndTrackType(movie, i, type, flags);
    if (t == nullptr) break;
    tracks.push_back(t);
  }
  for (Track t : tracks)
    for (QT_TrackEnabledStateLE *s = saved; s != nullptr; s = s->next)
      if (s->track == t) SetTrackEnabled(t, s->enabled);
  return noErr;
}

// ---- Edits ----

OSStatus QT_InsertEmptyMovieSegment(Movie movie, OSType mediaType, TimeValue time, TimeValue duration) {
  if (movie == nullptr) return invalidMovie;
  for (SInt32 i = 1;; ++i) {
    // The same empty stretch is inserted at `time` into each track of the media type. The first
    // error returns, leaving the earlier tracks changed.
    Track t = GetMovieIndTrackType(movie, i, mediaType, movieTrackMediaType);
    if (t == nullptr) break;
    OSStatus err = InsertEmptyTrackSegment(t, time, duration);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus QT_SetTrackContentToEntireMedia(Track track) {
  Media media = GetTrackMedia(track);
  if (media == nullptr) return GetMoviesError();
  // All edits are removed, then one edit plays the whole media from 0 at normal rate.
  OSStatus err = DeleteTrackSegment(track, 0, GetTrackDuration(track));
  if (err == noErr) err = InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), fixed1);
  return err;
}

OSStatus QT_AddEmptyTrackEdits(Track track, QT_IndTimeIntvl *first) {
  for (; first != nullptr; first = first->next) {
    // Insertions run in list order. Each one shifts what follows it, so every begin time refers to
    // the track as the earlier insertions left it.
    OSStatus err = InsertEmptyTrackSegment(track, first->begin, first->duration);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus QT_InsertMediaIntoTrack(Track track, TimeValue trackTime, TimeValue mediaTime, TimeValue mediaDuration,
                                 Fixed rate) {
  TimeValue end = GetTrackDuration(track);
  OSStatus err = GetMoviesError();
  // A time past the track's end is reached with an empty edit first. With end 1000 and trackTime
  // 1500, 500 units stay empty.
  if (err == noErr && trackTime > end) err = InsertEmptyTrackSegment(track, end, trackTime - end);
  if (err == noErr) err = InsertMediaIntoTrack(track, trackTime, mediaTime, mediaDuration, rate);
  return err;
}

OSStatus QT_InsertLongMediaIntoTrack(Track track, TimeValue trackTime, TimeValue mediaTime, TimeValue mediaDuration) {
  TimeValue before = GetTrackDuration(track);
  OSStatus err = InsertMediaIntoTrack(track, trackTime, mediaTime, mediaDuration, fixed1);
  if (err != noErr) return err;
  // The media is inserted at normal rate, and the edit's length is measured from how much the
  // track grew. That stretch is then scaled to the media's real length in movie time.
  TimeValue grown = GetTrackDuration(track) - before;
  TimeScale mediaScale = GetMediaTimeScale(GetTrackMedia(track));
  TimeScale movieScale = GetMovieTimeScale(GetTrackMovie(track));
  if (grown <= 0 || mediaScale <= 0) return noErr;
  // 44100 media units at scale 44100 with movie scale 600 give (44100·600 + 22050) / 44100 = 600.
  SInt64 wanted = (SInt64(mediaDuration) * movieScale + mediaScale / 2) / mediaScale;
  if (wanted <= 0 || wanted > std::numeric_limits<TimeValue>::max()) return paramErr;
  return ScaleTrackSegment(track, trackTime, grown, TimeValue(wanted));
}

namespace {

// A time of one scale in another, rounded to nearest.
SInt64 ConvertTime(SInt64 value, TimeScale from, TimeScale to) {
  // Rounds half away from zero: 250 from scale 600 to 1000 gives (250000 + 300) / 600 = 417. A
  // scale of 0 or less gives 0.
  if (from <= 0) return 0;
  __int128 v = (__int128)value * to;
  return SInt64(v >= 0 ? (v + from / 2) / from : -((-v + from / 2) / from));
}

}  // namespace

OSStatus QT_AddTrackEditsFromSourceMovie(Movie srcMovie, Track dstTrack, Boolean doubleDuration) {
  if (srcMovie == nullptr) return invalidMovie;
  Media media = GetTrackMedia(dstTrack);
  if (media == nullptr) return GetMoviesError() != noErr ? GetMoviesError() : OSStatus(invalidTrack);
  TimeScale movieScale = GetMovieTimeScale(srcMovie), mediaScale = GetMediaTimeScale(media);
  SInt64 factor = doubleDuration ? 2 : 1;
  // Steps go through the source movie's visual frames. Each frame becomes one edit appended at the
  // destination track's end.
  OSType eyes = VisualMediaCharacteristic;
  TimeValue t = -1, d = 0;
  GetMovieNextInterestingTime(srcMovie, nextTimeStep | nextTimeEdgeOK, 1, &eyes, 0, fixed1, &t, &d);
  while (t >= 0 && d > 0) {
    // Both ends converted, so that rounding does not add up over the frames.
    SInt64 m0 = ConvertTime(t, movieScale, mediaScale) * factor;
    SInt64 m1 = ConvertTime(SInt64(t) + d, movieScale, mediaScale) * factor;
    // A media time past 32 bits returns paramErr. The edits already added stay.
    if (m1 > std::numeric_limits<TimeValue>::max()) return paramErr;
    if (m1 > m0) {
      OSStatus err = QT_InsertMediaIntoTrack(dstTrack, GetTrackDuration(dstTrack), TimeValue(m0), TimeValue(m1 - m0),
                                             fixed1);
      if (err != noErr) return err;
    }
    GetMovieNextInterestingTime(srcMovie, nextTimeStep, 1, &eyes, t, fixed1, &t, &d);
  }
  return noErr;
}

OSStatus QT_CopyTrackEditsUsingMediaIntervalList(Track srcTrack, Track dstTrack, LL_IntervalLE *intervals,
                                                 Boolean doubleDuration) {
  Media srcMedia = GetTrackMedia(srcTrack), dstMedia = GetTrackMedia(dstTrack);
  if (srcMedia == nullptr || dstMedia == nullptr)
    return GetMoviesError() != noErr ? GetMoviesError() : OSStatus(invalidTrack);
  TimeScale srcMovieScale = GetMovieTimeScale(GetTrackMovie(srcTrack));
  TimeScale dstMovieScale = GetMovieTimeScale(GetTrackMovie(dstTrack));
  TimeScale srcScale = GetMediaTimeScale(srcMedia), dstScale = GetMediaTimeScale(dstMedia);
  SInt64 mediaDuration = GetMediaDuration(srcMedia);
  SInt64 factor = doubleDuration ? 2 : 1;
  // The interval list gives the source media stretches in the order they lie one after another in
  // the destination media. Each source edit is mapped through it to a place in the destination
  // media.
  for (const EditSpan &e : TrackEdits(srcTrack)) {
    TimeValue mediaStart = TrackTimeToMediaTime(e.start, srcTrack);
    if (mediaStart == -1) continue;  // an empty edit: the gap before the next one stays
    Fixed rate = GetTrackEditRate64(srcTrack, e.start);
    // Only edits with a positive rate can be mapped.
    if (rate <= 0) return paramErr;
    __int128 span = (__int128)e.duration * srcScale * rate;
    __int128 den = (__int128)srcMovieScale * 65536;
    SInt64 mediaEnd = std::min<SInt64>(mediaStart + SInt64((span + den / 2) / den), mediaDuration);
    // The interval that holds the edit's media, and where it begins in the target's media.
    SInt64 base = 0;
    const LL_IntervalLE *holder = nullptr;
    // With intervals [100,199] and [500,699], media start 550 lies in the second one. Its base is
    // 100, so it sits 100 + 50 = 150 source units into the destination media.
    for (const LL_IntervalLE *i = intervals; i != nullptr; i = i->next) {
      if (mediaStart >= i->start && mediaStart <= i->end) {
        holder = i;
        break;
      }
      base += SInt64(i->end) - i->start + 1;
    }
    // The edit's stretch as the interval lists see it must lie in the interval; the played stretch is
    // kept inside it, so that rounding never reaches into the next interval's media.
    TimeValue used = -1, usedDuration = 0;
    OSStatus err = QT_TrackEditToMediaInterval(srcTrack, e.start, e.duration, &used, &usedDuration);
    if (err != noErr) return err;
    SInt64 lastUsed = std::min<SInt64>(SInt64(used) + usedDuration, mediaDuration) - 1;
    // An edit whose media starts outside every interval, or runs past its interval's end, returns
    // paramErr.
    if (holder == nullptr || lastUsed > holder->end) return paramErr;
    mediaEnd = std::min<SInt64>(mediaEnd, SInt64(holder->end) + 1);
    if (mediaEnd <= mediaStart) continue;
    // Both ends are converted on their own from the source media scale to the destination's, and
    // doubled when asked.
    SInt64 t0 = ConvertTime(base + mediaStart - holder->start, srcScale, dstScale) * factor;
    SInt64 t1 = ConvertTime(base + mediaEnd - holder->start, srcScale, dstScale) * factor;
    // Doubled media plays twice as long: its track times (and so the gaps between edits) double too.
    SInt64 target =
        std::max<SInt64>(ConvertTime(e.start, srcMovieScale, dstMovieScale) * factor, GetTrackDuration(dstTrack));
    if (t1 > std::numeric_limits<TimeValue>::max() || target > std::numeric_limits<TimeValue>::max()) return paramErr;
    if (t1 <= t0) continue;
    err = QT_InsertMediaIntoTrack(dstTrack, TimeValue(target), TimeValue(t0), TimeValue(t1 - t0), rate);
    if (err != noErr) return err;
  }
  return noErr;
}

// ---- Track display ----

OSStatus QT_AddCompressedTextImageToMedia(SInt32 width, SInt32 height, QT_DrawTextLineProcPtr drawProc,
                                          const RGBColor *colors, CFStringRef lineText, Media media,
                                          CodecType codecType, TimeValue duration, TimeValue *sampleTime) {
  if (media == nullptr) return invalidMedia;
  // Rect holds SInt16 values, so each side must lie between 1 and 0x7FFF.
  if (drawProc == nullptr || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF || duration <= 0)
    return paramErr;
  Rect bounds{0, 0, SInt16(height), SInt16(width)};
  GWorldPtr world = nullptr;
  OSStatus err = NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
  if (err != noErr) return err;
  CGrafPtr savedPort = nullptr;
  GDHandle savedDevice = nullptr;
  // The current port is saved and restored around drawProc. The drawing goes into the 32-bit
  // world, and the caller's port is left as it was.
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(world, nullptr);
  err = drawProc(world, &bounds, colors, lineText);
  SetGWorld(savedPort, savedDevice);
  PixMapHandle pixels = GetGWorldPixMap(world);
  SInt32 maxSize = 0;
  // The compressed data buffer is sized to the codec's maximum for this image.
  if (err == noErr) err = GetMaxCompressionSize(pixels, &bounds, 32, codecNormalQuality, codecType, nullptr, &maxSize);
  Ptr data = nullptr;
  Handle desc = nullptr;
  if (err == noErr) {
    data = NewPtr(Size(maxSize));
    desc = NewHandle(0);
    if (data == nullptr || desc == nullptr) err = memFullErr;
  }
  auto imageDesc = reinterpret_cast<ImageDescriptionHandle>(desc);
  if (err == noErr) err = CompressImage(pixels, &bounds, codecNormalQuality, codecType, imageDesc, data);
  TimeValue64 added = 0;
  if (err == noErr)
    err = AddMediaSample2(media, reinterpret_cast<const UInt8 *>(data), ByteCount((**imageDesc).dataSize), duration, 0,
                          reinterpret_cast<SampleDescriptionHandle>(desc), 1, 0, &added);
  if (err == noErr && sampleTime) *sampleTime = TimeValue(added);
  if (data) DisposePtr(data);
  if (desc) DisposeHandle(desc);
  // The world, the data and the description are freed on every path after the world was made.
  DisposeGWorld(world);
  return err;
}

OSStatus QT_CopyTrackDisplayLocation(Movie inMovie, Movie outMovie, Track inTrack, Track outTrack,
                                     Boolean copyEnabled, Boolean preserveHeight) {
  if (inMovie == nullptr || outMovie == nullptr) return invalidMovie;
  if (inTrack == nullptr || outTrack == nullptr) return invalidTrack;
  Rect inBox{}, outBox{};
  GetMovieBox(inMovie, &inBox);
  GetMovieBox(outMovie, &outBox);
  MatrixRecord matrix;
  GetTrackMatrix(inTrack, &matrix);
  if (preserveHeight) {
    Fixed inWidth = 0, inHeight = 0, outWidth = 0, outHeight = 0;
    GetTrackDimensions(inTrack, &inWidth, &inHeight);
    GetTrackDimensions(outTrack, &outWidth, &outHeight);
    // The matrix's scale part is multiplied by inHeight / outHeight. An in-height of 480 and an
    // out-height of 240 give 2.0, so the out-track shows at the in-track's height.
    if (outHeight > 0 && inHeight > 0 && outHeight != inHeight) {
      Fixed ratio = FixDiv(inHeight, outHeight);
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) matrix.matrix[row][col] = FixMul(matrix.matrix[row][col], ratio);
    }
  }
  // The same place relative to the movie's box.
  matrix.matrix[2][0] += Long2Fix(outBox.left - inBox.left);
  matrix.matrix[2][1] += Long2Fix(outBox.top - inBox.top);
  SetTrackMatrix(outTrack, &matrix);
  SetTrackLayer(outTrack, GetTrackLayer(inTrack));
  if (copyEnabled) SetTrackEnabled(outTrack, GetTrackEnabled(inTrack));
  return GetMoviesError();
}

// ---- User data ----

OSStatus QT_GetIndexedTrackFirstUserData(Movie movie, SInt32 trackIndex, Handle data, OSType type) {
  // Track indices start at 1.
  Track track = GetMovieIndTrack(movie, trackIndex);
  if (track == nullptr) return GetMoviesError();
  return QT_GetTrackFirstUserData(track, data, type);
}

OSStatus QT_GetTrackFirstUserData(Track track, Handle data, OSType type) {
  UserData ud = GetTrackUserData(track);
  if (ud == nullptr) return GetMoviesError();
  // Only the first item of the type is read into `data`.
  return GetUserData(ud, data, type, 1);
}

OSStatus QT_AddUserDataToTrack(Track track, Handle data, OSType type, Boolean replace) {
  UserData ud = GetTrackUserData(track);
  if (ud == nullptr) return GetMoviesError();
  // With replace set, only the first item of the type is removed before the new one is added.
  if (replace && CountUserDataType(ud, type) > 0) {
    OSStatus err = RemoveUserData(ud, type, 1);
    if (err != noErr) return err;
  }
  return AddUserData(ud, data, type);
}

// ---- Metadata ----

namespace {

// One property of an item in a new block (NULL for an empty one).
OSStatus CopyItemProperty(QTMetaDataRef metaData, QTMetaDataItem item, QTPropertyID propID, UInt8 **block,
                          ByteCount *size) {
  *block = nullptr;
  // The size is asked for first; the block is then made to fit it.
  ByteCount needed = 0;
  OSStatus err = QTMetaDataGetItemPropertyInfo(metaData, item, kPropertyClass_MetaDataItem, propID, nullptr, &needed,
                                               nullptr);
  if (err != noErr) return err;
  if (size) *size = needed;
  // An empty property gives a null block, its size 0 and noErr.
  if (needed == 0) return noErr;
  Ptr p = NewPtr(Size(needed));
  if (p == nullptr) return MemError();
  err = QTMetaDataGetItemProperty(metaData, item, kPropertyClass_MetaDataItem, propID, needed, p, nullptr);
  if (err != noErr) {
    DisposePtr(p);
    return err;
  }
  *block = reinterpret_cast<UInt8 *>(p);
  return noErr;
}

OSStatus ItemWord(QTMetaDataRef metaData, QTMetaDataItem item, QTPropertyID propID, UInt32 *value) {
  // The property is read as 4 bytes.
  return QTMetaDataGetItemProperty(metaData, item, kPropertyClass_MetaDataItem, propID, sizeof(UInt32), value, nullptr);
}

void FreeBlock(UInt8 **block) {
  if (block != nullptr && *block != nullptr) {
    DisposePtr(reinterpret_cast<Ptr>(*block));
    *block = nullptr;
  }
}

}  // namespace

OSStatus QT_GetMetaDataItemProps(QTMetaDataRef metaData, QTMetaDataItem item, QTMetaDataStorageFormat *storageFormat,
                                 QTMetaDataKeyFormat *keyFormat, UInt8 **key, ByteCount *keySize, UInt8 **value,
                                 ByteCount *valueSize, UInt32 *dataType) {
  // The blocks start null, so that on failure FreeBlock frees only the blocks made in this call.
  if (key) *key = nullptr;
  if (value) *value = nullptr;
  OSStatus err = noErr;
  if (storageFormat) err = ItemWord(metaData, item, kQTMetaDataItemPropertyID_StorageFormat, storageFormat);
  if (err == noErr && keyFormat) err = ItemWord(metaData, item, kQTMetaDataItemPropertyID_KeyFormat, keyFormat);
  if (err == noErr && dataType) err = ItemWord(metaData, item, kQTMetaDataItemPropertyID_DataType, dataType);
  if (err == noErr && key) err = QT_GetMetaDataItemKey(metaData, item, key, keySize);
  if (err == noErr && value) err = QT_GetMetaDataItemValue(metaData, item, value, valueSize);
  // On any failure the key and value blocks are freed, so the caller owns nothing.
  if (err != noErr) {
    FreeBlock(key);
    FreeBlock(value);
  }
  return err;
}

OSStatus QT_GetMetaDataItemValue(QTMetaDataRef metaData, QTMetaDataItem item, UInt8 **value, ByteCount *size) {
  if (value == nullptr) return paramErr;
  return CopyItemProperty(metaData, item, kQTMetaDataItemPropertyID_Value, value, size);
}

OSStatus QT_GetMetaDataItemKey(QTMetaDataRef metaData, QTMetaDataItem item, UInt8 **key, ByteCount *size) {
  if (key == nullptr) return paramErr;
  return CopyItemProperty(metaData, item, kQTMetaDataItemPropertyID_Key, key, size);
}

OSStatus QT_CopyMetaDataItemLocale(QTMetaDataRef srcMetaData, QTMetaDataItem srcItem, QTMetaDataRef dstMetaData,
                                   QTMetaDataItem dstItem) {
  UInt32 locale = 0;
  OSStatus err = ItemWord(srcMetaData, srcItem, kQTMetaDataItemPropertyID_Locale, &locale);
  if (err == noErr)
    err = QTMetaDataSetItemProperty(dstMetaData, dstItem, kPropertyClass_MetaDataItem,
                                    kQTMetaDataItemPropertyID_Locale, sizeof(locale), &locale);
  return err;
}

OSStatus QT_CopyMetaData(QTMetaDataRef srcMetaData, QTMetaDataRef dstMetaData) {
  if (srcMetaData == nullptr || dstMetaData == nullptr) return kQTMetaDataInvalidMetaDataErr;
  // The items are listed first: copying a metadata into itself must not meet the items it adds.
  std::vector<QTMetaDataItem> items;
  // The walk starts from kQTMetaDataItemUninitialized and ends with kQTMetaDataNoMoreItemsErr. Any
  // other error is returned.
  QTMetaDataItem item = kQTMetaDataItemUninitialized;
  OSStatus err;
  while ((err = QTMetaDataGetNextItem(srcMetaData, kQTMetaDataStorageFormatWildcard, item,
                                      kQTMetaDataKeyFormatWildcard, nullptr, 0, &item)) == noErr)
    items.push_back(item);
  if (err != kQTMetaDataNoMoreItemsErr) return err;
  err = noErr;
  for (QTMetaDataItem each : items) {
    QTMetaDataStorageFormat storage = 0;
    QTMetaDataKeyFormat keyFormat = 0;
    UInt8 *key = nullptr, *value = nullptr;
    ByteCount keySize = 0, valueSize = 0;
    UInt32 dataType = 0;
    // Each item's formats, key, value and data type are read, then added to the destination with
    // its locale. Both blocks are freed after each item.
    err = QT_GetMetaDataItemProps(srcMetaData, each, &storage, &keyFormat, &key, &keySize, &value, &valueSize,
                                  &dataType);
    QTMetaDataItem added = kQTMetaDataItemUninitialized;
    if (err == noErr)
      err = QTMetaDataAddItem(dstMetaData, storage, keyFormat, key, keySize, value, valueSize, dataType, &added);
    if (err == noErr) err = QT_CopyMetaDataItemLocale(srcMetaData, each, dstMetaData, added);
    FreeBlock(&key);
    FreeBlock(&value);
    // The first failing item stops the copy. Items added before it stay in the destination.
    if (err != noErr) break;
  }
  return err;
}

namespace {

// QT_CopyMetaData between two references made by the callers' copy functions, released here.
OSStatus CopyAndRelease(OSStatus err, QTMetaDataRef src, QTMetaDataRef dst) {
  // Both references are released whether or not the copy ran.
  if (err == noErr) err = QT_CopyMetaData(src, dst);
  QTMetaDataRelease(src);
  QTMetaDataRelease(dst);
  return err;
}

}  // namespace

OSStatus QT_CopyMovieMetaData(Movie srcMovie, Movie dstMovie) {
  QTMetaDataRef src = nullptr, dst = nullptr;
  OSStatus err = QTCopyMovieMetaData(srcMovie, &src);
  if (err == noErr) err = QTCopyMovieMetaData(dstMovie, &dst);
  return CopyAndRelease(err, src, dst);
}

OSStatus QT_CopyTrackMetaData(Track srcTrack, Track dstTrack) {
  QTMetaDataRef src = nullptr, dst = nullptr;
  OSStatus err = QTCopyTrackMetaData(srcTrack, &src);
  if (err == noErr) err = QTCopyTrackMetaData(dstTrack, &dst);
  return CopyAndRelease(err, src, dst);
}

OSStatus QT_CopyMediaMetaData(Media srcMedia, Media dstMedia) {
  QTMetaDataRef src = nullptr, dst = nullptr;
  OSStatus err = QTCopyMediaMetaData(srcMedia, &src);
  if (err == noErr) err = QTCopyMediaMetaData(dstMedia, &dst);
  return CopyAndRelease(err, src, dst);
}

// ---- Media intervals ----

OSStatus QT_MakeMediaIntervalList(Track track, TimeValue begin, TimeValue end, Boolean reduce, LL_IntervalLE **list,
                                  Boolean *overlap) {
  // Without whole samples. QT_MakeMediaIntervalListNew widens each stretch to whole samples and
  // also counts frames.
  return MakeIntervalList(track, begin, end, reduce, false, list, nullptr, overlap);
}

OSStatus QT_MakeMediaIntervalListNew(Track track, TimeValue begin, TimeValue end, Boolean reduce,
                                     LL_IntervalLE **list, SInt32 *frameCount, Boolean *overlap) {
  return MakeIntervalList(track, begin, end, reduce, true, list, frameCount, overlap);
}

OSStatus QT_FillInMediaInterval(Media media, TimeValue start, TimeValue duration, QT_MediaIntervalLE *element) {
  if (element == nullptr || duration <= 0) return paramErr;
  SampleReference64Record first, last;
  SInt16 dataRefIndex = 0;
  // Each bound comes from the sample reference record that starts at the sample covering that
  // time. The data reference index comes from the first one.
  OSStatus err = RecordAt(media, start, &first, &dataRefIndex);
  // `start + duration - 1` is the last media time inside the interval.
  if (err == noErr) err = RecordAt(media, start + duration - 1, &last, nullptr);
  if (err != noErr) return err;
  element->dataRefIndex = dataRefIndex;
  element->startOffset = first.dataOffset;
  // The end offset is one sample past the last record's offset. Offset 5000 with 400 bytes in 4
  // samples gives 5100.
  element->endOffset = last.dataOffset + SInt64(last.dataSize / std::max<UInt32>(1, last.numberOfSamples));
  return noErr;
}

SInt32 QT_MediaIntervalComparator(const QT_MediaIntervalLE *a, const QT_MediaIntervalLE *b) {
  // Intervals are ordered by data reference index first, then by start offset. Equal pairs compare
  // as 0.
  if (a->dataRefIndex != b->dataRefIndex) return a->dataRefIndex < b->dataRefIndex ? -1 : 1;
  if (a->startOffset != b->startOffset) return a->startOffset < b->startOffset ? -1 : 1;
  return 0;
}

OSStatus QT_MediaIntervalsOverlapIndirectly(Media media, LL_IntervalLE *first, Boolean *overlap) {
  if (overlap == nullptr) return paramErr;
  *overlap = false;
  std::vector<QT_MediaIntervalLE> spans;
  for (LL_IntervalLE *i = first; i != nullptr; i = i->next) {
    QT_MediaIntervalLE span{};
    // List intervals are inclusive, so their duration is end − start + 1.
    OSStatus err = QT_FillInMediaInterval(media, i->start, i->end - i->start + 1, &span);
    if (err != noErr) return err;
    spans.push_back(span);
  }
  std::sort(spans.begin(), spans.end(),
            [](const QT_MediaIntervalLE &a, const QT_MediaIntervalLE &b) { return QT_MediaIntervalComparator(&a, &b) < 0; });
  for (size_t i = 1; i < spans.size(); ++i) {
    // After sorting, only neighbours with the same data reference are compared. [0,1000) followed
    // by a span starting at 800 overlaps.
    if (spans[i].dataRefIndex == spans[i - 1].dataRefIndex && spans[i].startOffset < spans[i - 1].endOffset) {
      *overlap = true;
      break;
    }
  }
  return noErr;
}

OSStatus QT_PackMediaIntervalLists(QT_MediaIntervalListPtrLE *first, QT_MediaIntervalLE **table, SInt32 *count) {
  // An empty set of lists gives a null table and a count of 0.
  if (table == nullptr || count == nullptr) return paramErr;
  *table = nullptr;
  *count = 0;
  std::vector<QT_MediaIntervalLE> all;
  for (QT_MediaIntervalListPtrLE *l = first; l != nullptr; l = l->next)
    for (QT_MediaIntervalLE *i = l->first; i != nullptr; i = i->next) all.push_back(*i);
  if (all.empty()) return noErr;
  std::sort(all.begin(), all.end(),
            [](const QT_MediaIntervalLE &a, const QT_MediaIntervalLE &b) { return QT_MediaIntervalComparator(&a, &b) < 0; });
  // One block made by NewPtr, owned by the caller: it holds copies of all elements, sorted, with
  // their next links cleared.
  auto *block = reinterpret_cast<QT_MediaIntervalLE *>(NewPtr(Size(all.size() * sizeof(QT_MediaIntervalLE))));
  if (block == nullptr) return MemError();
  for (size_t i = 0; i < all.size(); ++i) {
    block[i] = all[i];
    block[i].next = nullptr;
  }
  *table = block;
  *count = SInt32(all.size());
  return noErr;
}
