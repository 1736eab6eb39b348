// Time, frames and sample references.
#include "movie/movie_time.h"

#include "general/memory_lists.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/av_import.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_properties.h"
#include "movie/movie_queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The one-entry media-type list that restricts every visual search here to tracks of the visual
// characteristic; its address is always passed with a count of 1.
constexpr OSType kVisual = VisualMediaCharacteristic;
// With nextTimeEdgeOK a search that starts exactly on a frame start returns that start itself, so
// a walk begun at `from` includes a frame beginning there.
constexpr SInt16 kFirstStep = nextTimeStep | nextTimeEdgeOK;           // 0x4010
// The sample counterpart of kFirstStep: walks begun with it stop at media sample boundaries rather
// than at step times.
constexpr SInt16 kFirstSample = nextTimeMediaSample | nextTimeEdgeOK;  // 0x4001
// Number of records fetched per GetMediaSampleReferences64 call in WalkSampleReferences; the
// record buffer is sized to it once and reused for every batch.
constexpr SInt32 kReferenceBatch = 100;

// Forward or backward search (by the sign of rate) over visual tracks only; a miss leaves -1 in
// *found.
void VisualSearch(Movie movie, SInt16 flags, TimeValue time, Fixed rate, TimeValue *found, TimeValue *duration) {
  GetMovieNextInterestingTime(movie, flags, 1, &kVisual, time, rate, found, duration);
}

// A walk over the visual frames of a movie from a time: each step gives a frame start and its shown
// duration. Ends at -1, and where a frame would not lie after the previous one.
struct FrameWalk {
  Movie movie;
  // -1 until First succeeds, and again once a search finds nothing.
  TimeValue time = -1;
  TimeValue duration = 0;

  // Starts the walk at `from`; callers pass kFirstStep or kFirstSample so that a frame starting
  // exactly at `from` is the first one.
  bool First(SInt16 flags, TimeValue from) {
    VisualSearch(movie, flags, from, fixed1, &time, &duration);
    return time != -1;
  }
  // Searches from the current start without nextTimeEdgeOK, so the current frame is not found
  // again. Requiring a strictly later time ends the walk, instead of looping, when a search
  // returns the same or an earlier time.
  bool Next() {
    TimeValue previous = time;
    VisualSearch(movie, nextTimeStep, previous, fixed1, &time, &duration);
    return time != -1 && time > previous;
  }
};

// The same on one track.
struct TrackFrameWalk {
  Track track;
  TimeValue time = -1;
  TimeValue duration = 0;

  // Same contract as FrameWalk::First, but the track search takes no media-type list.
  bool First(SInt16 flags, TimeValue from) {
    GetTrackNextInterestingTime(track, flags, from, fixed1, &time, &duration);
    return time != -1;
  }
  // Same strict-increase rule as FrameWalk::Next.
  bool Next() {
    TimeValue previous = time;
    GetTrackNextInterestingTime(track, nextTimeStep, previous, fixed1, &time, &duration);
    return time != -1 && time > previous;
  }
};

// Extent of the enabled tracks of a characteristic: the smallest offset and the longest duration.
TimeValue CharacteristicDuration(Movie movie, OSType characteristic, TimeValue *start, TimeValue *end) {
  // `any` lets the first track seed both lo and hi. hi is the longest duration, not the latest
  // offset plus duration. Example: tracks at offset 100 lasting 600 and offset 0 lasting 500 give
  // start 0, end 600, result 600. With no enabled track all three are 0.
  bool any = false;
  TimeValue lo = 0, hi = 0;
  for (SInt32 i = 1;; ++i) {
    // Track indices run from 1 until the first null; only enabled tracks of the characteristic are
    // visited.
    Track t = GetMovieIndTrackType(movie, i, characteristic, movieTrackCharacteristic | movieTrackEnabledOnly);
    if (t == nullptr) break;
    TimeValue offset = GetTrackOffset(t), duration = GetTrackDuration(t);
    lo = any ? std::min(lo, offset) : offset;
    hi = any ? std::max(hi, duration) : duration;
    any = true;
  }
  if (start) *start = lo;
  if (end) *end = hi;
  return hi - lo;
}

// Walks the media's sample references from time 0 in batches; visit(record) returns false to stop. A record
// that does not move time on ends the walk.
template <typename Visit>
OSStatus WalkSampleReferences(Media media, Visit visit) {
  std::vector<SampleReference64Record> refs(kReferenceBatch);
  TimeValue time = 0;
  for (;;) {
    // Receives the media time of the first sample the batch describes; the next batch is requested
    // from it plus the batch's total duration.
    TimeValue sampleTime = -1;
    SInt32 count = 0;
    OSStatus err = GetMediaSampleReferences64(media, time, &sampleTime, nullptr, nullptr, kReferenceBatch, &count,
                                              refs.data());
    if (err != noErr) return err;
    // No records means the media has no samples at or after `time`: a normal end, not an error.
    if (count <= 0) return noErr;
    // Each record stands for numberOfSamples samples of equal duration. Example: a batch at 0
    // holding 10 samples of 100 and 5 of 200 advances to 2000.
    SInt64 advance = 0;
    for (SInt32 i = 0; i < count; ++i) {
      if (!visit(refs[size_t(i)])) return noErr;
      advance += SInt64(refs[size_t(i)].durationPerSample) * refs[size_t(i)].numberOfSamples;
    }
    // A batch of zero total duration would request the same time again forever, so it ends the
    // walk.
    if (advance <= 0) return noErr;
    SInt64 next = SInt64(sampleTime) + advance;
    // The next request time must fit in a TimeValue; past that the walk stops with noErr.
    if (next > std::numeric_limits<TimeValue>::max()) return noErr;
    time = TimeValue(next);
  }
}

// Saturates a 64-bit time to the TimeValue range instead of letting the cast wrap.
TimeValue ClampTime(SInt64 t) {
  return TimeValue(std::clamp<SInt64>(t, std::numeric_limits<TimeValue>::min(), std::numeric_limits<TimeValue>::max()));
}

// Media units in one movie time unit, as the edits are measured: at least 1.
TimeValue UnitShare(TimeScale mediaScale, TimeScale movieScale) {
  // A non-positive movie scale gives 1. Otherwise the quotient is truncated after adding 0.1, so
  // 19.95 becomes 20; media 600 over movie 30 gives 20, and media 30 over movie 600 gives 0,
  // raised to 1.
  if (movieScale <= 0) return 1;
  return std::max<TimeValue>(1, TimeValue(double(mediaScale) / double(movieScale) + 0.1));
}

}  // namespace

// ---- Sample references ----

OSStatus QT_GetMediaSampleReference64(Media media, SInt64 *dataOffset, UInt32 *size, TimeValue mediaTime,
                                      TimeValue *sampleTime, TimeValue *durationPerSample,
                                      SampleDescriptionHandle sampleDesc, SInt32 *sampleDescIndex, SInt32 maxNumSamples,
                                      SInt32 *numSamples, SInt16 *sampleFlags) {
  // Asks for a single record at mediaTime; its samples share one size and one duration.
  SampleReference64Record record{};
  SInt32 records = 0;
  TimeValue time = -1;
  SInt32 descIndex = 0;
  OSStatus err =
      GetMediaSampleReferences64(media, mediaTime, &time, sampleDesc, &descIndex, 1, &records, &record);
  // On an error or when nothing is found, only *numSamples and *size are zeroed; the other outputs
  // keep their values, and a plain miss returns noErr.
  if (err != noErr || records == 0 || record.numberOfSamples == 0) {
    if (numSamples) *numSamples = 0;
    if (size) *size = 0;
    return err;
  }
  UInt32 n = record.numberOfSamples;
  // maxNumSamples of 0 or less places no cap on the record's sample count.
  if (maxNumSamples > 0) n = std::min<UInt32>(n, UInt32(maxNumSamples));
  if (sampleTime) *sampleTime = time;
  if (sampleDescIndex) *sampleDescIndex = descIndex;
  if (dataOffset) *dataOffset = record.dataOffset;
  // Per-sample size is dataSize divided by the record's count (integer division), times the
  // samples returned. Example: 10 samples in 4000 bytes capped at 3 give 1200.
  if (size) *size = n * (record.dataSize / record.numberOfSamples);
  if (sampleFlags) *sampleFlags = record.sampleFlags;
  if (durationPerSample) *durationPerSample = record.durationPerSample;
  if (numSamples) *numSamples = SInt32(n);
  return noErr;
}

// ---- Stepping ----

void QT_GetMovieNextInterestingTime(Movie movie, SInt16 flags, SInt16 numMediaTypes, const OSType *mediaTypes,
                                    TimeValue time, Fixed rate, TimeValue *nextTime, TimeValue *duration) {
  // The first call's own duration is ignored. Duration is the distance to the next interesting
  // time after t, or, for the last one, to the end of the longest enabled visual track, whatever
  // mediaTypes were searched.
  TimeValue t = -1, after = -1;
  GetMovieNextInterestingTime(movie, flags, numMediaTypes, mediaTypes, time, rate, &t, nullptr);
  TimeValue d = 0;
  if (t != -1) {
    // Dropping nextTimeEdgeOK keeps the search from returning t itself.
    GetMovieNextInterestingTime(movie, SInt16(flags & ~nextTimeEdgeOK), numMediaTypes, mediaTypes, t, rate, &after,
                                nullptr);
    if (after != -1) {
      d = after - t;
    } else {
      TimeValue videoEnd = 0;
      QT_GetMovieVideoDuration(movie, nullptr, &videoEnd);
      d = videoEnd - t;
    }
  }
  if (nextTime) *nextTime = t;
  if (duration) *duration = d;
}

// Always searches with nextTimeStep, plus extraFlags such as nextTimeEdgeOK; the duration is
// always measured forward at normal rate.
void QT_GetMovieVideoNextTime(Movie movie, TimeValue time, SInt16 extraFlags, TimeValue *nextTime,
                              TimeValue *duration) {
  TimeValue t = -1, after = -1, d = 0;
  VisualSearch(movie, SInt16(nextTimeStep | extraFlags), time, fixed1, &t, nullptr);
  if (t != -1) {
    VisualSearch(movie, nextTimeStep, t, fixed1, &after, nullptr);
    if (after != -1) {
      d = after - t;
    } else {
      TimeValue videoEnd = 0;
      QT_GetMovieVideoDuration(movie, nullptr, &videoEnd);
      d = videoEnd - t;
    }
  }
  if (nextTime) *nextTime = t;
  if (duration) *duration = d;
}

void QT_GetMovieVideoPrevTime(Movie movie, TimeValue videoEnd, TimeValue time, SInt16 extraFlags, TimeValue *prevTime,
                              TimeValue *duration) {
  TimeValue t = -1, after = -1, d = 0;
  // A rate of -fixed1 searches backwards from `time`; the duration is still the forward distance
  // from the found frame to the next one.
  VisualSearch(movie, SInt16(nextTimeStep | extraFlags), time, -fixed1, &t, nullptr);
  if (t != -1) {
    VisualSearch(movie, nextTimeStep, t, fixed1, &after, nullptr);
    if (after != -1) {
      d = after - t;
    } else {
      // -1 asks for the visual end to be computed; any other videoEnd from the caller is used as
      // the end of the last frame and saves the track scan.
      if (videoEnd == -1) QT_GetMovieVideoDuration(movie, nullptr, &videoEnd);
      d = videoEnd - t;
    }
  }
  if (prevTime) *prevTime = t;
  if (duration) *duration = d;
}

// Track version of QT_GetMovieVideoNextTime: the last frame's duration runs to the track duration
// instead of the visual end of the movie.
void QT_GetTrackNextTime(Track track, TimeValue time, SInt16 extraFlags, TimeValue *nextTime, TimeValue *duration) {
  TimeValue t = -1, after = -1, d = 0;
  GetTrackNextInterestingTime(track, SInt16(nextTimeStep | extraFlags), time, fixed1, &t, nullptr);
  if (t != -1) {
    GetTrackNextInterestingTime(track, nextTimeStep, t, fixed1, &after, nullptr);
    d = (after != -1 ? after : GetTrackDuration(track)) - t;
  }
  if (nextTime) *nextTime = t;
  if (duration) *duration = d;
}

// Backward search from `time`, with the duration measured forward as in QT_GetTrackNextTime.
void QT_GetTrackPrevTime(Track track, TimeValue time, SInt16 extraFlags, TimeValue *prevTime, TimeValue *duration) {
  TimeValue t = -1, after = -1, d = 0;
  GetTrackNextInterestingTime(track, SInt16(nextTimeStep | extraFlags), time, -fixed1, &t, nullptr);
  if (t != -1) {
    GetTrackNextInterestingTime(track, nextTimeStep, t, fixed1, &after, nullptr);
    d = (after != -1 ? after : GetTrackDuration(track)) - t;
  }
  if (prevTime) *prevTime = t;
  if (duration) *duration = d;
}

// ---- Frame numbers ----

SInt32 QT_MovieTimeToFrameNumber(Movie movie, TimeValue movieTime, TimeValue *frameStartTime,
                                 TimeValue *frameDuration) {
  // Frames are numbered from 0 at step times. The first frame whose end lies after movieTime is
  // returned, so a time in a gap before a frame maps to that frame. Example: frames at 0, 100 and
  // 200, each 100 long: 150 gives frame 1 starting at 100.
  TimeValue t = -1, d = 0;
  QT_GetMovieNextInterestingTime(movie, kFirstStep, 1, &kVisual, 0, fixed1, &t, &d);
  // A frame shown for less than one unit ends the search, as does a step that does not move time
  // on.
  for (SInt32 n = 0; t != -1 && d >= 1; ++n) {
    // The sum is formed in 64 bits so a frame near the end of the TimeValue range cannot wrap.
    if (SInt64(movieTime) < SInt64(t) + d) {
      if (frameStartTime) *frameStartTime = t;
      if (frameDuration) *frameDuration = d;
      return n;
    }
    TimeValue previous = t;
    QT_GetMovieNextInterestingTime(movie, nextTimeStep, 1, &kVisual, previous, fixed1, &t, &d);
    if (t != -1 && t <= previous) break;
  }
  // A time at or past the end of the last frame: -1, with start -1 and duration 0.
  if (frameStartTime) *frameStartTime = -1;
  if (frameDuration) *frameDuration = 0;
  return -1;
}

// Numbered from 0 over sample boundaries. The comma in the loop increments n even on the failing
// Next, so afterwards n is the frame count: with 3 frames, frameNumber 3 returns the movie
// duration and 4 returns -1.
TimeValue QT_MovieFrameNumberToTime(Movie movie, SInt32 frameNumber) {
  if (frameNumber < 0) return -1;
  FrameWalk walk{movie};
  SInt32 n = 0;
  for (bool found = walk.First(kFirstSample, 0); found; found = walk.Next(), ++n)
    if (n == frameNumber) return walk.time;
  return n == frameNumber ? GetMovieDuration(movie) : -1;
}

// Numbered from 1; one past the last frame gives the track duration, anything further -1.
TimeValue QT_TrackFrameNumberToTrackTime(Track track, SInt32 frameNumber) {
  if (frameNumber < 1) return -1;
  TrackFrameWalk walk{track};
  SInt32 n = 1;
  for (bool found = walk.First(kFirstSample, 0); found; found = walk.Next(), ++n)
    if (n == frameNumber) return walk.time;
  return n == frameNumber ? GetTrackDuration(track) : -1;
}

// Numbered from 1 over step times; a time before a frame's end maps to that frame, and -1 comes
// back past the last one or at a frame shorter than one unit.
SInt32 QT_TrackTimeToTrackFrameNumber(Track track, TimeValue trackTime) {
  TrackFrameWalk walk{track};
  SInt32 n = 1;
  for (bool found = walk.First(kFirstStep, 0); found && walk.duration >= 1; found = walk.Next(), ++n)
    if (SInt64(trackTime) < SInt64(walk.time) + walk.duration) return n;
  return -1;
}

// ---- Time records and the current time ----

void QT_TimeValueToTimeRecord(Movie movie, TimeValue time, TimeRecord *timeRecord) {
  // The value stays in the movie's time scale; only scale and base are taken from the movie.
  timeRecord->value = PL_SInt64ToWide(time);
  timeRecord->scale = GetMovieTimeScale(movie);
  timeRecord->base = GetMovieTimeBase(movie);
}

TimeValue QT_TimeRecordToTimeValue(TimeRecord timeRecord) {
  // The record's scale is not applied. A non-zero high word (values from 2^32, or any negative
  // value) gives -1.
  if (timeRecord.value.hi != 0) return -1;
  return TimeValue(timeRecord.value.lo);
}

TimeValue QT_GetMovieTimeValue(Movie movie) {
  TimeRecord record{};
  GetMovieTime(movie, &record);
  return QT_TimeRecordToTimeValue(record);
}

// An empty selection stands for the whole movie from 0.
void QT_GetPlaybackMovieSelection(Movie movie, TimeValue *start, TimeValue *duration) {
  TimeValue s = 0, d = 0;
  GetMovieSelection(movie, &s, &d);
  if (d == 0) {
    s = 0;
    d = GetMovieDuration(movie);
  }
  if (start) *start = s;
  if (duration) *duration = d;
}

TimeScale QT_GetTimeBasePreferredTimeScale(TimeBase timeBase) {
  TimeRecord record{};
  // Only the scale of the returned record is used; its value is discarded.
  GetTimeBaseStartTime(timeBase, 0, &record);
  return record.scale;
}

// ---- Durations and counts ----

TimeValue QT_GetMovieVideoDuration(Movie movie, TimeValue *videoStart, TimeValue *videoEnd) {
  return CharacteristicDuration(movie, VisualMediaCharacteristic, videoStart, videoEnd);
}

TimeValue QT_GetMovieSoundDuration(Movie movie, TimeValue *soundStart, TimeValue *soundEnd) {
  return CharacteristicDuration(movie, AudioMediaCharacteristic, soundStart, soundEnd);
}

// Searches backwards from the visual end to find the last frame and returns its shown duration; 0
// when there is no visual frame.
TimeValue QT_GetLastMovieDuration(Movie movie) {
  TimeValue end = 0, t = -1, d = 0;
  QT_GetMovieVideoDuration(movie, nullptr, &end);
  VisualSearch(movie, nextTimeStep, end, -fixed1, &t, &d);
  return t == -1 ? 0 : d;
}

float QT_GetMovieDurationInSec(Movie movie) {
  TimeScale scale = GetMovieTimeScale(movie);
  // A non-positive scale gives 0 seconds instead of a division by zero or a negative result.
  if (scale <= 0) return 0.0f;
  return float(GetMovieDuration(movie)) / float(scale);
}

OSStatus QT_GetNumVisualMovieSamples(Movie movie, TimeValue selectionStart, TimeValue selectionDuration,
                                     SInt32 *count) {
  // The sticky error is cleared first, so the status returned covers only the searches of this
  // walk.
  ClearMoviesStickyError();
  SInt32 n = 0;
  // Frames starting before start plus duration are counted even when they run past it; the 64-bit
  // end keeps the sum from wrapping.
  SInt64 end = SInt64(selectionStart) + selectionDuration;
  FrameWalk walk{movie};
  for (bool found = walk.First(kFirstStep, selectionStart); found && walk.time < end; found = walk.Next()) ++n;
  if (count) *count = n;
  return GetMoviesStickyError();
}

// Counts frames at sample boundaries. With gaps, each interval between a frame's end and the next
// frame's start becomes a node numbered from 1. Example: a frame at 0 lasting 100 and the next at
// 150 give a gap beginning at 100 lasting 50.
OSStatus QT_CountMovieFrames(Movie movie, SInt32 *count, QT_IndTimeIntvl **gaps) {
  SInt32 n = 0;
  FrameWalk walk{movie};
  bool found = walk.First(kFirstSample, 0);
  // An error from the first search stops the loop before anything is counted.
  OSStatus err = GetMoviesError();
  UInt8 index = 0;
  while (found && err == noErr) {
    ++n;
    SInt64 frameEnd = SInt64(walk.time) + walk.duration;
    found = walk.Next();
    if (found && gaps != nullptr && walk.time > frameEnd) {
      QT_IndTimeIntvl *gap = nullptr;
      OSStatus allocErr = LL_AddNewPtr(sizeof(QT_IndTimeIntvl), nullptr, gaps, &gap);
      // An allocation failure stops the walk; the count so far is still written and the error
      // returned.
      if (allocErr != noErr) {
        err = allocErr;
        break;
      }
      gap->index = ++index;
      gap->begin = TimeValue(frameEnd);
      gap->duration = TimeValue(walk.time - frameEnd);
    }
  }
  if (count) *count = n;
  return err;
}

SInt32 QT_CountFramesInTrack(Track track) {
  SInt32 n = 0;
  TrackFrameWalk walk{track};
  for (bool found = walk.First(kFirstStep, 0); found; found = walk.Next()) ++n;
  return n;
}

// Counts frames whose start lies from start up to, but not including, end.
SInt32 QT_CountFramesInTrackSelection(Track track, TimeValue start, TimeValue end) {
  SInt32 n = 0;
  TrackFrameWalk walk{track};
  for (bool found = walk.First(kFirstStep, start); found && walk.time < end; found = walk.Next()) ++n;
  return n;
}

// An edit counts when its start maps to a media time, which excludes empty edits. The walk stops
// at an edit starting at or after selectionEnd, at a zero-length edit, or where time does not move
// on.
SInt32 QT_CountNonEmptyTrackEdits(Track track, TimeValue selectionStart, TimeValue selectionEnd) {
  SInt32 n = 0;
  TimeValue t = -1, d = 0;
  GetTrackNextInterestingTime(track, nextTimeTrackEdit | nextTimeEdgeOK, selectionStart, fixed1, &t, &d);
  while (t != -1 && t < selectionEnd && d >= 1) {
    if (TrackTimeToMediaTime(t, track) != -1) ++n;
    TimeValue previous = t;
    GetTrackNextInterestingTime(track, nextTimeTrackEdit, previous, fixed1, &t, &d);
    if (t != -1 && t <= previous) break;
  }
  return n;
}

// Step count over the track duration in movie seconds. Example: 250 frames over 6000 units at
// scale 600 give 25. No frames, a non-positive duration or a non-positive scale give 0.
float QT_NumberSamplesPerSecondInTrack(Track track) {
  SInt32 frames = QT_CountFramesInTrack(track);
  TimeScale scale = GetMovieTimeScale(GetTrackMovie(track));
  TimeValue duration = GetTrackDuration(track);
  if (frames == 0 || duration <= 0 || scale <= 0) return 0.0f;
  return float(frames) / (float(duration) / float(scale));
}

// ---- MPEG frame rates ----

OSStatus QT_GetMpegInfo(Movie movie, Boolean *isPAL, SInt32 *numFrames, TimeValue *frameDuration,
                        double *frameDurationD) {
  // Candidate frame rates; indices 2 and 4 are the ones reported as PAL.
  static const double kRates[6] = {24000.0 / 1001.0, 24.0, 25.0, 29.97, 50.0, 59.94};
  if (movie == nullptr) return invalidMovie;
  // The movie is made active and moved to time 0 before its media handler is asked for the first
  // step.
  if (!GetMovieActive(movie)) SetMovieActive(movie, true);
  if (GetMovieTime(movie, nullptr) != 0) SetMovieTimeValue(movie, 0);
  // The first visual track, whether enabled or not.
  Track track = GetMovieIndTrackType(movie, 1, VisualMediaCharacteristic, movieTrackCharacteristic);
  if (track == nullptr) return kQT_NoVideoTrackErr;
  MediaHandler handler = GetMediaHandler(GetTrackMedia(track));
  if (handler == nullptr) return GetMoviesError();
  TimeValue step = -1;
  // The step time found from 0 is divided by the movie scale to give the first frame's period in
  // seconds.
  OSStatus err = MediaGetNextStepTime(handler, nextTimeStep, 0, &step, fixed1);
  if (err != noErr) return err;
  // A movie of one picture steps nowhere: its picture's own duration is the step.
  if (step < 0) {
    TimeValue first = -1;
    GetMediaNextInterestingTime(GetTrackMedia(track), nextTimeMediaSample | nextTimeEdgeOK, 0, fixed1, &first, &step);
    // No sample at all leaves the step negative, which ends in kQT_UnknownTimeScaleErr below.
    if (first < 0) step = -1;
  }
  TimeScale scale = GetMovieTimeScale(movie);
  if (step <= 0 || scale <= 0) return kQT_UnknownTimeScaleErr;
  double seconds = double(step) / double(scale);
  // The rate a stream's own header states holds where a loss or garbage upset its first pictures' times.
  SInt32 num = 0, den = 0;
  if (PL_GetMediaStatedFrameRate(GetTrackMedia(track), &num, &den)) seconds = double(den) / double(num);
  // Picks the rate whose period is nearest to the measured one. Example: 0.04 s selects 25 (index
  // 2), so PAL is reported.
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::fabs(seconds - 1.0 / kRates[i]) < std::fabs(seconds - 1.0 / kRates[best])) best = i;
  double rate = kRates[best];
  if (isPAL) *isPAL = best == 2 || best == 4;
  // The exact frame duration in movie units. At scale 90000 three rates get exact tick counts
  // instead: for 29.97 the quotient 3003.003 becomes 3003.
  double d = double(scale) / rate;
  if (scale == 90000) {
    if (best == 5) d = 1501.5;
    if (best == 0) d = 3753.75;
    if (best == 3) d = 3003.0;
  }
  // The pictures' own duration: a sound track that runs on (an MPEG file's tracks are kept apart here, where
  // QuickTime kept them in one) would count frames that do not exist. Counted in frames of their exact
  // duration, to the nearest: the rate of the table (29.97 for 30000/1001) times the duration, cut to a whole
  // number, makes n whole frames a few ticks short of n and loses the last picture.
  if (numFrames) *numFrames = SInt32(std::floor(double(GetTrackDuration(track)) / d + 0.5));
  // The integer frame duration is truncated. Example: scale 600 at 29.97 gives 600.1 / 29.97,
  // about 20.02, so 20.
  if (frameDuration) *frameDuration = TimeValue((double(scale) + 0.1) / rate);
  if (frameDurationD) *frameDurationD = d;
  return noErr;
}

Boolean QT_MpegPicturesMissing(Movie movie, double frameDuration) {
  // Without a positive frame duration no frame can be too long, so the answer is false.
  if (frameDuration <= 0) return false;
  FrameWalk walk{movie};
  for (bool found = walk.First(kFirstStep, 0); found;) {
    // The last picture may last as long as its stream says; only a picture followed by another is a gap.
    const bool longer = double(walk.duration) > 1.5 * frameDuration;
    found = walk.Next();
    // A picture more than half a frame longer than expected counts as missing pictures only when
    // another picture follows it. Example: frame duration 3003 and a picture longer than 4504.5
    // units.
    if (found && longer) return true;
  }
  return false;
}

// The list is sized by QT_GetMpegInfo's frame estimate and given to the caller with its count. On
// an error or a non-positive estimate, *durations stays null and *count 0, and the error, possibly
// noErr, is returned.
OSStatus QT_MakeMpegMovieDurationList(Movie movie, TimeValue **durations, SInt32 *count) {
  if (durations == nullptr || count == nullptr) return paramErr;
  *durations = nullptr;
  *count = 0;
  SInt32 estimate = 0;
  OSStatus err = QT_GetMpegInfo(movie, nullptr, &estimate, nullptr, nullptr);
  if (err != noErr || estimate <= 0) return err;
  TimeValue *list = nullptr;
  err = GL_NewPtrClear(size_t(estimate) * sizeof(TimeValue), &list);
  if (err != noErr) return err;
  TimeValue t = -1, d = 0;
  QT_GetMovieNextInterestingTime(movie, kFirstStep, 1, &kVisual, 0, fixed1, &t, &d);
  SInt32 n = 0;
  // Entries beyond the estimate are dropped; entries not reached stay zero from the clearing
  // allocation, and *count covers only those written.
  while (t != -1 && d > 0 && n < estimate) {
    list[n++] = d;
    TimeValue previous = t;
    QT_GetMovieNextInterestingTime(movie, nextTimeStep, 1, &kVisual, previous, fixed1, &t, &d);
    if (t != -1 && t <= previous) break;
  }
  *durations = list;
  *count = n;
  return noErr;
}

// ---- Track and media time ----

OSStatus QT_PrepareMpegMovieForStepping(Movie movie, Boolean *drawingComplete, GWorldPtr *offscreen, Ptr *frameBuffer) {
  // Both output pointers are nulled before any other check, so a failing call leaves null buffers
  // behind.
  if (movie == nullptr || drawingComplete == nullptr || offscreen == nullptr || frameBuffer == nullptr) return paramErr;
  *offscreen = nullptr;
  *frameBuffer = nullptr;
  if (QT_GetFirstEnabledVideoTrack(movie) == nullptr) return kQT_NoVideoTrackErr;
  Rect box{};
  GetMovieBox(movie, &box);
  // An empty or inverted movie box gives paramErr before any allocation.
  if (box.right <= box.left || box.bottom <= box.top) return paramErr;
  // The box is moved to the origin so that the offscreen and the movie box share one coordinate
  // space.
  OffsetRect(&box, SInt16(-box.left), SInt16(-box.top));
  GWorldPtr world = nullptr;
  OSStatus err = QTNewGWorld(&world, k2vuyPixelFormat, &box, nullptr, nullptr, 0);
  if (err != noErr) return err;
  PixMapHandle pixels = GetGWorldPixMap(world);
  LockPixels(pixels);
  SetMovieBox(movie, &box);
  SetMovieGWorld(movie, world, nullptr);
  err = GetMoviesError();
  // When the movie cannot take the offscreen, the offscreen is disposed and nothing is handed
  // back.
  if (err != noErr) {
    DisposeGWorld(world);
    return err;
  }
  SetMoviePlayHints(movie, hintsHighQuality, hintsHighQuality);
  // Rate 0 keeps the movie still so that its frames are drawn by stepping.
  SetMovieRate(movie, 0);
  SetMovieActive(movie, true);
  SetMovieTimeValue(movie, 0);
  *drawingComplete = false;
  // The address of *drawingComplete is the refcon of the completion proc, so that Boolean must
  // outlive the installed proc.
  SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, QT_MinimalDrawingCompleteProc, long(drawingComplete));
  *offscreen = world;
  *frameBuffer = GetPixBaseAddr(pixels);
  return noErr;
}

// Walks every edit from track time 0. For each edit with a media mapping, a positive rate and a
// media start at or before mediaTime, it finds the earliest track time of that edit showing
// mediaTime. *count gets the number of such edits; the occurrence-th, counted from 1, is returned,
// or -1.
TimeValue QT_MediaTimeToTrackTime(Track track, TimeValue mediaTime, SInt32 occurrence, SInt32 *count) {
  Media media = GetTrackMedia(track);
  TimeScale mediaScale = GetMediaTimeScale(media), movieScale = GetMovieTimeScale(GetTrackMovie(track));
  SInt32 seen = 0;
  TimeValue result = -1;
  TimeValue t = -1, d = 0;
  GetTrackNextInterestingTime(track, nextTimeTrackEdit | nextTimeEdgeOK, 0, fixed1, &t, &d);
  while (t != -1 && d >= 1 && mediaScale > 0 && movieScale > 0) {
    TimeValue editMedia = TrackTimeToMediaTime(t, track);
    Fixed rate = GetTrackEditRate(track, t);
    if (editMedia != -1 && rate > 0 && mediaTime >= editMedia) {
      // The first movie time of the edit whose media time reaches mediaTime, as TrackTimeToMediaTime rounds.
      __int128 num = (__int128)(mediaTime - editMedia) * movieScale * 65536;
      __int128 den = (__int128)mediaScale * rate;
      SInt64 offset = SInt64((num + den - 1) / den);
      // The offset must lie inside the edit, which drops edits whose media ends before mediaTime,
      // and its mapped media time must not pass mediaTime.
      if (offset < d && TrackTimeToMediaTime(TimeValue(t + offset), track) <= mediaTime) {
        if (++seen == occurrence) result = TimeValue(t + offset);
      }
    }
    TimeValue previous = t;
    GetTrackNextInterestingTime(track, nextTimeTrackEdit, previous, fixed1, &t, &d);
    if (t != -1 && t <= previous) break;
  }
  if (count) *count = seen;
  return result;
}

TimeValue QT_GetTrackEndMediaTime(Track track) {
  TimeValue duration = GetTrackDuration(track);
  if (duration <= 0) return -1;
  // The last unit of the track is mapped to media time; an empty track or an unmapped last unit
  // gives -1.
  TimeValue m = TrackTimeToMediaTime(duration - 1, track);
  if (m == -1) return -1;
  Media media = GetTrackMedia(track);
  TimeScale mediaScale = GetMediaTimeScale(media), movieScale = GetMovieTimeScale(GetTrackMovie(track));
  // One movie unit's worth of media units, as an integer quotient, is added, or 1 when the media
  // scale is the smaller one. The result is capped at the media duration. Example: scales 30000
  // and 600 with the last unit at 29950 give 30000.
  SInt64 end = mediaScale < movieScale || movieScale <= 0 ? SInt64(m) + 1 : SInt64(m) + mediaScale / movieScale;
  return ClampTime(std::min<SInt64>(end, GetMediaDuration(media)));
}

OSStatus QT_TrackEditToMediaInterval(Track track, TimeValue editStart, TimeValue editDuration, TimeValue *intervalStart,
                                     TimeValue *intervalDuration) {
  if (intervalStart == nullptr || intervalDuration == nullptr) return paramErr;
  TimeValue start = TrackTimeToMediaTime(editStart, track);
  OSStatus err = GetMoviesError();
  *intervalStart = -1;
  *intervalDuration = 0;
  if (err != noErr || start == -1) return err;
  TimeValue share =
      UnitShare(GetMediaTimeScale(GetTrackMedia(track)), GetMovieTimeScale(GetTrackMovie(track)));
  // An edit of at most one unit covers one unit share of media from its start.
  if (editDuration <= 1) {
    *intervalStart = start;
    *intervalDuration = share;
    return noErr;
  }
  TimeValue last = TrackTimeToMediaTime(editStart + editDuration - 1, track);
  if (last == -1) return GetMoviesError();
  // Both ends are inclusive, so one unit share is added. Example: share 50, start 1000 and last
  // unit 1950 give an interval of 1000.
  if (last >= start) {
    *intervalStart = start;
    *intervalDuration = last + share - start;
  } else {
    // Played backwards: the first unit shows the latest media.
    *intervalStart = last;
    *intervalDuration = start + share - last;
  }
  return noErr;
}

// ---- Durations of frames and samples ----

OSStatus QT_MovieHasOddDurations(Movie movie, Boolean *hasOddDurations) {
  if (hasOddDurations == nullptr) return paramErr;
  *hasOddDurations = false;
  FrameWalk walk{movie};
  bool found = walk.First(kFirstSample, 0);
  OSStatus err = GetMoviesError();
  for (; found; found = walk.Next()) {
    // Any frame shown for an odd number of units settles the answer; the walk stops there.
    if (walk.duration % 2 != 0) {
      *hasOddDurations = true;
      break;
    }
  }
  return err;
}

OSStatus QT_MediaHasOddDurations(Media media, Boolean *hasOddDurations) {
  if (hasOddDurations == nullptr) return paramErr;
  *hasOddDurations = false;
  // Returning false at the first odd per-sample duration ends the reference walk early.
  return WalkSampleReferences(media, [hasOddDurations](const SampleReference64Record &r) {
    if (r.durationPerSample % 2 != 0) *hasOddDurations = true;
    return !*hasOddDurations;
  });
}

// Collects each frame's shown duration. Equal durations give that value in *duration, otherwise 0.
// *stdDev is the population standard deviation, 0 without frames.
OSStatus QT_AllFrameDurationsEqual(Movie movie, TimeValue *duration, float *stdDev) {
  if (duration == nullptr) return paramErr;
  std::vector<SInt64> durations;
  FrameWalk walk{movie};
  bool found = walk.First(kFirstSample, 0);
  OSStatus err = GetMoviesError();
  while (found) {
    SInt64 start = walk.time, d = walk.duration;
    found = walk.Next();
    // A gap of one unit before the next frame belongs to this frame.
    if (found && walk.time - (start + d) == 1) ++d;
    durations.push_back(d);
  }
  bool equal = !durations.empty() &&
               std::all_of(durations.begin(), durations.end(), [&](SInt64 d) { return d == durations.front(); });
  *duration = equal ? ClampTime(durations.front()) : 0;
  if (stdDev) {
    double mean = 0.0, sum = 0.0;
    for (SInt64 d : durations) mean += double(d);
    if (!durations.empty()) mean /= double(durations.size());
    for (SInt64 d : durations) sum += (double(d) - mean) * (double(d) - mean);
    *stdDev = durations.empty() ? 0.0f : float(std::sqrt(sum / double(durations.size())));
  }
  return err;
}

// Compares the per-sample duration of every sample reference; the walk stops at the first
// difference, and no samples or any difference gives 0.
OSStatus QT_AllMediaDurationsEqual(Media media, TimeValue *duration) {
  if (duration == nullptr) return paramErr;
  bool first = true, equal = true;
  TimeValue common = 0;
  OSStatus err = WalkSampleReferences(media, [&](const SampleReference64Record &r) {
    if (first) {
      common = r.durationPerSample;
      first = false;
    } else if (r.durationPerSample != common) {
      equal = false;
    }
    return equal;
  });
  *duration = (!first && equal) ? common : 0;
  return err;
}

// The per-sample duration of the sample reference at media time 0; *duration stays 0 when there is
// none.
OSStatus QT_GetFirstMediaDuration(Media media, Boolean, TimeValue *duration) {
  if (duration == nullptr) return paramErr;
  *duration = 0;
  return QT_GetMediaSampleReference64(media, nullptr, nullptr, 0, nullptr, duration, nullptr, nullptr, 1, nullptr,
                                      nullptr);
}

OSStatus QT_MediaPartSizeToBeginTime(Media media, SInt64 partSize, TimeValue endTime, TimeValue *beginTime,
                                     SInt64 *actualSize) {
  if (beginTime == nullptr || actualSize == nullptr) return paramErr;
  // The largest TimeValue stands for the end of the media.
  if (endTime == 0x7FFFFFFF) endTime = GetMediaDuration(media);
  SInt64 total = 0;
  OSStatus err = GetMediaDataSize64(media, 0, endTime, &total);
  if (err != noErr) return err;
  // When all data up to endTime fits, the part starts at 0 with the full size.
  if (total <= partSize) {
    *beginTime = 0;
    *actualSize = total;
    return noErr;
  }
  // Data up to endTime shrinks as the begin time grows: lo has too much, hi not more than the part size.
  TimeValue lo = 0, hi = endTime;
  SInt64 loSize = total, hiSize = 0;
  for (;;) {
    TimeValue mid = TimeValue(lo + (SInt64(hi) - lo) / 2);
    // The search ends once lo and hi are adjacent. Invariant: data from lo exceeds partSize, data
    // from hi does not.
    if (mid == lo || mid == hi) break;
    SInt64 size = 0;
    err = GetMediaDataSize64(media, mid, endTime - mid, &size);
    if (err != noErr) return err;
    if (size > partSize) {
      lo = mid;
      loSize = size;
    } else {
      hi = mid;
      hiSize = size;
    }
  }
  // lo is chosen only when it exceeds partSize by less than hi falls short of it; a tie goes to
  // hi.
  bool takeLo = loSize - partSize < partSize - hiSize;
  *beginTime = takeLo ? lo : hi;
  *actualSize = takeLo ? loSize : hiSize;
  return noErr;
}

// Looks up the description of the sample at the movie's current time. The handle becomes the
// caller's on success and is disposed on failure; finding no sample gives invalidTime.
OSStatus QT_GetCurrentMediaSampleDescription(Track track, SampleDescriptionHandle *desc, SInt32 *descIndex,
                                             TimeValue *mediaTime) {
  if (desc == nullptr) return paramErr;
  *desc = nullptr;
  TimeValue m = TrackTimeToMediaTime(GetMovieTime(GetTrackMovie(track), nullptr), track);
  if (mediaTime) *mediaTime = m;
  if (m == -1) return GetMoviesError();
  auto handle = reinterpret_cast<SampleDescriptionHandle>(NewHandle(0));
  if (handle == nullptr) return MemError();
  SInt32 index = 0, n = 0;
  OSStatus err = QT_GetMediaSampleReference64(GetTrackMedia(track), nullptr, nullptr, m, nullptr, nullptr, handle,
                                              &index, 1, &n, nullptr);
  if (err == noErr && n == 0) err = invalidTime;
  if (err != noErr) {
    DisposeHandle(reinterpret_cast<Handle>(handle));
    return err;
  }
  *desc = handle;
  if (descIndex) *descIndex = index;
  return noErr;
}

// *sampleNum is both input and output. A sample number from 1 to the sample count wins, and `time`
// is replaced by that sample's start; otherwise `time` picks the sample and its number is written
// back.
OSStatus QT_GetSampleInfo(Media media, SInt32 *sampleNum, TimeValue time, TimeValue *sampleTime, TimeValue *duration,
                          SampleDescriptionHandle desc, SInt32 *descIndex, SInt16 *dataRefIndex, SInt32 *size,
                          SInt64 *offset) {
  // Every failure path leaves -1 or 0 in each output given, and an empty description.
  auto fail = [&](OSStatus err) {
    if (sampleNum) *sampleNum = -1;
    if (sampleTime) *sampleTime = -1;
    if (desc) SetHandleSize(reinterpret_cast<Handle>(desc), 0);
    if (descIndex) *descIndex = 0;
    if (dataRefIndex) *dataRefIndex = 0;
    if (size) *size = -1;
    if (offset) *offset = -1;
    return err;
  };
  if (sampleNum == nullptr) return paramErr;
  SInt32 count = GetMediaSampleCount(media);
  OSStatus err = GetMoviesError();
  if (err != noErr) return fail(err);
  if (*sampleNum > 0 && *sampleNum <= count) {
    TimeValue d = 0;
    SampleNumToMediaTime(media, *sampleNum, &time, &d);
    if ((err = GetMoviesError()) != noErr) return fail(err);
  } else {
    // Times from 0 to the media duration inclusive are accepted.
    if (time < 0 || time > GetMediaDuration(media)) return fail(paramErr);
    SInt32 num = -1;
    MediaTimeToSampleNum(media, time, &num, nullptr, nullptr);
    if ((err = GetMoviesError()) != noErr) return fail(err);
    *sampleNum = num;
  }
  Handle own = nullptr;
  auto descH = desc;
  // Without a caller handle a temporary one receives the description, so that its data reference
  // index can still be read; it is disposed before returning.
  if (descH == nullptr) {
    own = NewHandle(0);
    if (own == nullptr) return fail(MemError());
    descH = reinterpret_cast<SampleDescriptionHandle>(own);
  }
  SInt64 dataOffset = -1;
  UInt32 bytes = 0;
  TimeValue t = -1, d = 0;
  SInt32 index = 0, n = 0;
  err = QT_GetMediaSampleReference64(media, &dataOffset, &bytes, time, &t, &d, descH, &index, 1, &n, nullptr);
  if (err == noErr && n == 0) err = invalidTime;
  SInt16 refIndex = 0;
  // The data reference index is read only when the handle holds at least a whole
  // SampleDescription.
  if (err == noErr && GetHandleSize(reinterpret_cast<Handle>(descH)) >= Size(sizeof(SampleDescription)))
    refIndex = (**descH).dataRefIndex;
  DisposeHandle(own);
  if (err != noErr) return fail(err);
  if (sampleTime) *sampleTime = t;
  if (duration) *duration = d;
  if (descIndex) *descIndex = index;
  if (dataRefIndex) *dataRefIndex = refIndex;
  // Sizes above 0x7FFFFFFF are clamped to fit the signed output.
  if (size) *size = SInt32(std::min<UInt32>(bytes, 0x7FFFFFFF));
  if (offset) *offset = dataOffset;
  return noErr;
}
