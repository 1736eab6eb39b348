// Movies imported through libavformat: the file's kind is probed, its streams are planned as tracks (sample
// positions in the file, times, descriptions), and the plan becomes a movie through the toolbox calls.
#include "platform/movie/av_import.h"

#include "platform/movie/av_import_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/codec_info.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>

namespace pl_import {

bool IsPALRate(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return false;
  const double fps = av_q2d(rate);
  return std::fabs(fps - 25.0) < 0.5 || std::fabs(fps - 50.0) < 1.0;
}

// The image description of a codec type without extensions.
std::vector<UInt8> ImageDescriptionBytes(OSType cType, int width, int height) {
  ImageDescription d{};
  d.idSize = sizeof(ImageDescription);
  d.cType = cType;
  d.dataRefIndex = 1;
  d.spatialQuality = codecNormalQuality;
  d.width = SInt16(width);
  d.height = SInt16(height);
  d.hRes = d.vRes = 72 << 16;
  d.frameCount = 1;
  CodecInfo info{};
  if (GetCodecInfo(&info, cType, nullptr) == noErr) {
    std::memcpy(d.name, info.typeName, sizeof d.name);
    d.vendor = OSType(info.vendor);
    d.version = info.version;
    d.revisionLevel = info.revisionLevel;
  }
  d.depth = 24;
  d.clutID = -1;
  const auto *p = reinterpret_cast<const UInt8 *>(&d);
  return std::vector<UInt8>(p, p + sizeof d);
}

// Adds an extension (big-endian payload bytes) to a description kept as bytes.
OSStatus AddExtension(std::vector<UInt8> *description, OSType type, const void *payload, size_t size) {
  Handle desc = NewHandle(Size(description->size()));
  Handle ext = NewHandle(Size(size));
  OSStatus err = desc != nullptr && ext != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
  if (err == noErr) {
    std::memcpy(*desc, description->data(), description->size());
    if (size > 0) std::memcpy(*ext, payload, size);
    err = AddImageDescriptionExtension(reinterpret_cast<ImageDescriptionHandle>(desc), ext, type);
  }
  if (err == noErr) description->assign(*desc, *desc + GetHandleSize(desc));
  if (desc != nullptr) DisposeHandle(desc);
  if (ext != nullptr) DisposeHandle(ext);
  return err;
}

OSStatus AddFieldInfo(std::vector<UInt8> *description, UInt8 fields, UInt8 detail) {
  const UInt8 fiel[2] = {fields, detail};
  return AddExtension(description, kFieldInfoImageDescriptionExtension, fiel, sizeof fiel);
}

OSStatus AddPixelAspect(std::vector<UInt8> *description, AVRational aspect) {
  if (aspect.num <= 0 || aspect.den <= 0) return noErr;
  av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, INT_MAX);
  UInt8 pasp[8];
  PL_PutBE32(pasp, UInt32(aspect.num));
  PL_PutBE32(pasp + 4, UInt32(aspect.den));
  return AddExtension(description, kPixelAspectRatioImageDescriptionExtension, pasp, sizeof pasp);
}

// The time scale and frame duration of a stream whose time base is one frame.
bool FrameTiming(AVRational timeBase, TimeScale *scale, TimeValue *duration) {
  if (timeBase.num <= 0 || timeBase.den <= 0) return false;
  *scale = timeBase.den;
  *duration = timeBase.num;
  return true;
}

SInt64 StreamStart(const AVStream *st) { return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0; }

// The codec type of a picture stream: the container's own code where it keeps one that names the same codec
// (an AVI's or a Matroska track's four characters: UT Video's decoder, for one, reads its format from them),
// else QuickTime's name for the codec, else AVI's; 0 for a codec that has none.
OSType PictureCodecType(const AVCodecParameters *par) {
  const AVCodecTag *quickTime[] = {avformat_get_mov_video_tags(), nullptr};
  const AVCodecTag *avi[] = {avformat_get_riff_video_tags(), nullptr};
  const UInt32 own = par->codec_tag;
  const bool printable = own != 0 && std::all_of(reinterpret_cast<const UInt8 *>(&own),
                                                 reinterpret_cast<const UInt8 *>(&own) + 4,
                                                 [](UInt8 c) { return c >= 0x20 && c < 0x7F; });
  if (printable && av_codec_get_tag(quickTime, par->codec_id) == 0 && av_codec_get_id(avi, own) == par->codec_id)
    return __builtin_bswap32(own);
  UInt32 tag = av_codec_get_tag(quickTime, par->codec_id);
  if (tag == 0) tag = av_codec_get_tag(avi, par->codec_id);
  return __builtin_bswap32(tag);
}

OSStatus PictureDescription(const AVCodecParameters *par, AVRational pixelAspect, bool fields,
                            std::vector<UInt8> *description) {
  description->clear();
  if (par->width <= 0 || par->height <= 0 || par->width > 0x7FFF || par->height > 0x7FFF) return noErr;
  OSType cType = 0;
  if (par->codec_id == AV_CODEC_ID_MJPEG) {
    cType = 'jpeg';
  } else if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
    cType = par->format == AV_PIX_FMT_UYVY422 ? '2vuy' : par->format == AV_PIX_FMT_YUYV422 ? 'yuvs' : 0;
  } else {
    cType = PictureCodecType(par);
  }
  if (cType == 0) return noErr;
  *description = ImageDescriptionBytes(cType, par->width, par->height);
  // Codecs that read the depth (HuffYUV's older streams) get the one the container states.
  if (par->bits_per_coded_sample >= 16 && par->bits_per_coded_sample <= 32 && par->bits_per_coded_sample % 8 == 0 &&
      cType != 'avc1' && cType != 'hev1' && cType != 'hvc1')
    reinterpret_cast<ImageDescription *>(description->data())->depth = SInt16(par->bits_per_coded_sample);
  OSStatus err = noErr;
  if (fields) {
    switch (par->field_order) {
      case AV_FIELD_PROGRESSIVE: err = AddFieldInfo(description, kQTFieldsProgressiveScan, kQTFieldDetailUnknown); break;
      case AV_FIELD_TT:
      case AV_FIELD_TB: err = AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineEarly); break;
      case AV_FIELD_BB:
      case AV_FIELD_BT: err = AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineLate); break;
      default: break;
    }
  }
  if (err == noErr && pixelAspect.num > 0) err = AddPixelAspect(description, pixelAspect);
  // The codec's configuration travels with the description, as QuickTime files keep it: an H.264 or HEVC
  // record of MPEG-4's kind as such, anything else (start-code parameter sets, an MPEG-4 header) as it is.
  const bool record = par->extradata_size > 0 && par->extradata[0] == 1;
  const OSType ext = record && cType == 'avc1' ? 'avcC' : record && cType == 'hev1' ? 'hvcC' : 'glbl';
  if (err == noErr && par->extradata_size > 0 && cType != 'jpeg')
    err = AddExtension(description, ext, par->extradata, size_t(par->extradata_size));
  if (err != noErr) description->clear();
  return err;
}

bool PlanTimedPictures(const std::vector<TimedPicture> &pictures, AVRational timeBase, AVRational rate,
                       PlannedTrack *plan) {
  const size_t n = pictures.size();
  if (n == 0 || timeBase.num <= 0 || timeBase.den <= 0) return false;
  // The step of one frame in the time base: from the stream's rate, else from its presentation times.
  SInt64 step = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), timeBase) : 0;
  bool timed = std::all_of(pictures.begin(), pictures.end(), [](const TimedPicture &p) { return p.pts != AV_NOPTS_VALUE; });
  std::vector<SInt64> sorted;
  if (timed) {
    for (const TimedPicture &p : pictures) sorted.push_back(p.pts);
    std::sort(sorted.begin(), sorted.end());
    // Two pictures shown at once give no order to show them in.
    timed = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (timed && step <= 0 && n > 1) step = sorted[1] - sorted[0];
  }
  if (step <= 0) step = pictures.front().duration > 0 ? pictures.front().duration : 1;
  std::vector<SInt64> decode(n), shown(n);
  SInt64 shownFirst = 0;
  if (timed) {
    // Decode times are the presentation times in order, held back by the codec's delay (the most pictures
    // any one is decoded before it is shown), so that no picture is shown before it is decoded.
    SInt64 delay = 0;
    for (size_t k = 0; k < n; ++k) {
      const SInt64 rank = std::lower_bound(sorted.begin(), sorted.end(), pictures[k].pts) - sorted.begin();
      delay = std::max(delay, SInt64(k) - rank);
    }
    for (size_t k = 0; k < n; ++k) {
      decode[k] = SInt64(k) >= delay ? sorted[k - size_t(delay)] : sorted[0] - (delay - SInt64(k)) * step;
      shown[k] = pictures[k].pts;
    }
    shownFirst = sorted[0];
  } else {
    // Evenly spaced in decode order: the codec's order of output is the order they are shown in.
    for (size_t k = 0; k < n; ++k) decode[k] = shown[k] = SInt64(k) * step;
    const SInt64 first = pictures.front().pts != AV_NOPTS_VALUE ? pictures.front().pts : pictures.front().dts;
    shownFirst = first != AV_NOPTS_VALUE ? first : 0;
  }
  const SInt64 base = decode[0];
  // The last picture lasts its own duration, else a frame. Matroska's default duration in whole units of its
  // time base is cut, not rounded (41 ms at 23.976 frames a second): a frame, rounded, is meant.
  auto lasting = [step](SInt64 duration) { return duration > 0 && std::abs(duration - step) > 1 ? duration : step; };
  SInt64 last = lasting(pictures.back().duration);
  // Showing ends with the picture shown last, as long after it begins as it lasts. The samples' decode-order
  // gaps would end it where its gap ends, at a variable rate a gap that is not its own; the last sample lasts
  // until then at least, so that the media holds it.
  SInt64 shownEnd = decode[n - 1] + last;
  if (timed) {
    const auto shownLast = std::max_element(pictures.begin(), pictures.end(),
                                            [](const TimedPicture &a, const TimedPicture &b) { return a.pts < b.pts; });
    shownEnd = shownLast->pts + lasting(shownLast->duration);
    last = std::max(last, shownEnd - decode[n - 1]);
  }
  if ((decode[n - 1] + last - base) * timeBase.num > INT32_MAX || shownFirst == AV_NOPTS_VALUE) return false;
  plan->samples.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const SInt64 duration = k + 1 < n ? decode[k + 1] - decode[k] : last;
    const SInt64 offset = timed ? shown[k] - decode[k] : 0;
    plan->samples.push_back(PlannedSample{pictures[k].offset, pictures[k].size, 1, TimeValue(duration * timeBase.num),
                                          SInt32(offset * timeBase.num), pictures[k].key});
  }
  plan->mediaType = VideoMediaType;
  plan->timeScale = timeBase.den;
  plan->displayStart = timed ? (shownFirst - base) * timeBase.num : 0;
  if (timed) plan->displayEnd = (shownEnd - base) * timeBase.num;
  plan->startTs = shownFirst;
  plan->startTb = timeBase;
  return true;
}

}  // namespace pl_import

namespace {

using namespace pl_import;

// ---- Kinds of files ----

struct FileKind {
  const char *demuxer;
  Road road;
};

constexpr FileKind kFileKinds[] = {{"dv", Road::kDV},
                                   {"avi", Road::kAVI},
                                   {"mpeg", Road::kProgramStream},
                                   {"mpegvideo", Road::kElementaryStream},
                                   {"mpegts", Road::kTransportStream},
                                   {"matroska,webm", Road::kMatroska}};

// A file's start for libavformat to tell these kinds apart; where that does not tell (an MPEG video stream whose
// first picture is larger), more of it, as far as libavformat's own probing goes.
constexpr size_t kProbeBytes = 1 << 16, kMostProbeBytes = 1 << 20;

bool ProbeFile(const std::string &path, Road *road, const AVInputFormat **format) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  FileCloser file{fd};
  // No more than the file holds: most files asked about are small, and the buffer is zeroed for the padding.
  struct stat st {};
  const size_t size = fstat(fd, &st) == 0 && st.st_size >= 0 ? size_t(st.st_size) : kMostProbeBytes;
  const AVInputFormat *found = nullptr;
  for (size_t wanted = std::min(kProbeBytes, size); found == nullptr && wanted > 0;) {
    std::vector<uint8_t> head(wanted + AVPROBE_PADDING_SIZE, 0);
    const ssize_t n = pread(fd, head.data(), wanted, 0);
    if (n <= 0) return false;
    AVProbeData probe{};
    probe.filename = path.c_str();
    probe.buf = head.data();
    probe.buf_size = int(n);
    int score = AVPROBE_SCORE_RETRY;
    found = av_probe_input_format2(&probe, 1, &score);
    wanted = wanted < std::min(kMostProbeBytes, size) ? std::min(kMostProbeBytes, size) : 0;
  }
  if (found == nullptr) return false;
  for (const FileKind &kind : kFileKinds) {
    if (std::strcmp(found->name, kind.demuxer) == 0) {
      *road = kind.road;
      *format = found;
      return true;
    }
  }
  return false;
}

// ---- Building the movie ----

// The track's start in movie time, relative to `anchor` (also movie time).
SInt64 MovieStart(const PlannedTrack &t, TimeScale movieScale) {
  return av_rescale_q(t.startTs, t.startTb, AVRational{1, movieScale});
}

// Sound whose frames were lost inside: each run of samples between two losses is placed where its time stamps
// put it, an empty stretch of the track in each loss's place (silence, as the file's players give it). *silenced
// gets the seconds of those stretches within the movie (a loss before the pictures begin is cut with the sound).
OSStatus InsertWithGaps(Track track, const PlannedTrack &plan, TimeScale movieScale, SInt64 anchor,
                        Float64 *silenced) {
  const AVRational mediaTb{1, plan.timeScale}, movieTb{1, movieScale};
  const SInt64 first = MovieStart(plan, movieScale) - anchor;
  SInt64 media0 = 0, silence = 0;  // where the run begins in media time; the silences before it, in media units
  size_t sample = 0;
  for (size_t g = 0; g <= plan.gaps.size(); ++g) {
    const size_t end = g < plan.gaps.size() ? plan.gaps[g].first : plan.samples.size();
    SInt64 media1 = media0;
    for (; sample < end; ++sample) media1 += SInt64(plan.samples[sample].duration) * plan.samples[sample].count;
    // The run's place in the track; a run that begins before the pictures is cut to them.
    SInt64 at = first + av_rescale_q(media0 + silence, mediaTb, movieTb), from = media0;
    if (at < 0) {
      from += av_rescale_q(-at, movieTb, mediaTb);
      at = 0;
    }
    if (media1 > from) {
      if (at > INT32_MAX) return kPL_MovieSampleTableErr;
      if (OSStatus err = InsertMediaIntoTrack(track, TimeValue(at), TimeValue(from), TimeValue(media1 - from), fixed1);
          err != noErr)
        return err;
    }
    if (g < plan.gaps.size()) {
      const SInt64 gapEnd = first + av_rescale_q(media1 + silence + plan.gaps[g].second, mediaTb, movieTb);
      const SInt64 gapStart = std::max<SInt64>(0, first + av_rescale_q(media1 + silence, mediaTb, movieTb));
      if (gapEnd > gapStart && plan.gaps[g].first < plan.samples.size())  // none after the last: no silence
        *silenced += double(gapEnd - gapStart) / movieScale;
      silence += plan.gaps[g].second;
    }
    media0 = media1;
  }
  if (GetTrackDuration(track) == 0) {
    DisposeMovieTrack(track);
    *silenced = 0;
  }
  return noErr;
}

OSStatus AddPlannedTrack(Movie movie, Handle dataRef, OSType dataRefType, const PlannedTrack &plan, SInt64 anchor,
                         Float64 *silenced) {
  const bool sound = plan.mediaType == SoundMediaType;
  Track track = NewMovieTrack(movie, plan.width, plan.height, sound ? 0x100 : 0);
  Media media = track != nullptr ? NewTrackMedia(track, plan.mediaType, plan.timeScale, dataRef, dataRefType) : nullptr;
  OSStatus err = GetMoviesError();
  if (err == noErr && media == nullptr) err = invalidMedia;
  if (err != noErr) return err;
  media->decodeOnOneThread = plan.damaged;
  media->statedRateNumerator = plan.statedRate.num;
  media->statedRateDenominator = plan.statedRate.den;
  if (plan.pieces != nullptr) {
    PL_DataRef &ref = media->dataRefs.front();
    ref.kind = kPL_DataRefStream;
    ref.type = kPL_StreamDataRefType;
    ref.pieces = plan.pieces;
    const std::string url = PL_PathToFileURL(ref.path);
    ref.data.assign(url.begin(), url.end());
    ref.data.push_back(0);
  }
  Handle desc = NewHandle(Size(plan.description.size()));
  if (desc == nullptr) return memFullErr;
  std::memcpy(*desc, plan.description.data(), plan.description.size());
  std::vector<SampleReference64Record> records;
  bool offsets = false;
  try {
    records.reserve(plan.samples.size());
    for (const PlannedSample &s : plan.samples) {
      records.push_back(SampleReference64Record{s.offset, s.size, s.duration, s.count,
                                                SInt16(s.sync ? 0 : mediaSampleNotSync)});
      offsets = offsets || s.displayOffset != 0;
    }
  } catch (const std::bad_alloc &) {
    DisposeHandle(desc);
    return memFullErr;
  }
  err = AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), SInt32(records.size()),
                                   records.data(), nullptr);
  DisposeHandle(desc);
  if (err != noErr) return err;
  if (offsets) {
    try {
      auto &runs = media->compositionOffsets;
      for (const PlannedSample &s : plan.samples) {
        if (!runs.empty() && runs.back().second == s.displayOffset && runs.back().first < 0xFFFFFFFFu - s.count)
          runs.back().first += s.count;
        else
          runs.emplace_back(s.count, s.displayOffset);
        if (s.displayOffset < 0) media->compositionOffsetsVersion = 1;
      }
      media->hasCompositionOffsets = true;
    } catch (const std::bad_alloc &) {
      return memFullErr;
    }
  }
  // Each track is placed where the file's time stamps put it: a later start begins with an empty edit, an
  // earlier one is cut to the anchor.
  const SInt64 duration = (plan.displayEnd >= 0 ? plan.displayEnd : GetMediaDisplayEndTime(media)) - plan.displayStart;
  SInt64 trackStart = MovieStart(plan, GetMovieTimeScale(movie)) - anchor;
  SInt64 mediaStart = plan.displayStart;
  if (trackStart < 0) {
    mediaStart += av_rescale_q(-trackStart, AVRational{1, GetMovieTimeScale(movie)}, AVRational{1, plan.timeScale});
    trackStart = 0;
  }
  if (duration <= 0 || mediaStart >= plan.displayStart + duration) {
    DisposeMovieTrack(track);  // nothing of it is shown
    return noErr;
  }
  if (trackStart > INT32_MAX) return kPL_MovieSampleTableErr;
  if (!plan.gaps.empty()) return InsertWithGaps(track, plan, GetMovieTimeScale(movie), anchor, silenced);
  return InsertMediaIntoTrack(track, TimeValue(trackStart), TimeValue(mediaStart),
                              TimeValue(plan.displayStart + duration - mediaStart), fixed1);
}

OSStatus BuildMovie(const std::string &path, const std::vector<PlannedTrack> &plans, TimeScale movieScale,
                    SInt32 picturesLeftOut, SInt32 picturesLostInside, std::vector<std::string> soundLeftOut,
                    Movie *out) {
  if (plans.empty() || movieScale <= 0) return noMovieFound;
  Movie movie = NewMovie(0);
  if (movie == nullptr) return memFullErr;
  movie->importedFrom = path;
  movie->picturesLeftOut = picturesLeftOut;
  movie->picturesLostInside = picturesLostInside;
  for (const PlannedTrack &plan : plans)
    movie->picturesNotGivenAtStart = SInt32(std::min<SInt64>(SInt64(movie->picturesNotGivenAtStart) + plan.leadingNotGiven, INT32_MAX));
  movie->soundLeftOut = std::move(soundLeftOut);
  SetMovieTimeScale(movie, movieScale);
  // An alias of the file, as every file reference of a movie: callers resolve it to read samples directly.
  std::vector<UInt8> alias;
  OSStatus err = PL_NewAliasBytes(path, &alias);
  Handle dataRef = err == noErr ? NewHandle(Size(alias.size())) : nullptr;
  const OSType dataRefType = rAliasType;
  if (err == noErr && dataRef == nullptr) err = memFullErr;
  if (err == noErr) std::memcpy(*dataRef, alias.data(), alias.size());
  // The video (the first track planned) begins at movie time 0.
  const SInt64 anchor = MovieStart(plans.front(), movieScale);
  for (size_t i = 0; err == noErr && i < plans.size(); ++i) {
    Float64 silenced = 0;
    err = AddPlannedTrack(movie, dataRef, dataRefType, plans[i], anchor, &silenced);
    movie->soundSilenced += silenced;
  }
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (err == noErr && GetMovieTrackCount(movie) == 0) err = noMovieFound;
  if (err != noErr) {
    DisposeMovie(movie);
    return err;
  }
  *out = movie;
  return noErr;
}

// The movie's time scale: the video's, made fine enough for the sound's rate where the movie's length allows
// (the sound's edit is kept in movie time, and a coarse scale would cut its end), so that the tracks' edits
// keep every sample.
TimeScale MovieScaleFor(const std::vector<PlannedTrack> &plans, TimeScale base) {
  if (plans.empty() || plans.front().mediaType != VideoMediaType) return base;
  SInt64 durationUnits = 0;
  for (const PlannedSample &s : plans.front().samples) durationUnits += SInt64(s.duration) * s.count;
  const double seconds = double(durationUnits) / plans.front().timeScale;
  SInt64 scale = base;
  for (const PlannedTrack &t : plans) {
    if (t.mediaType != SoundMediaType) continue;
    const SInt64 finer = std::lcm(scale, SInt64(t.timeScale));
    if (finer <= INT32_MAX && seconds * double(finer) < double(INT32_MAX) / 2) scale = finer;
  }
  return TimeScale(scale);
}

}  // namespace

Boolean PL_CanImportMovieFile(const std::string &path) {
  Road road;
  const AVInputFormat *format = nullptr;
  return ProbeFile(path, &road, &format);
}

OSStatus PL_ImportMovieFile(const std::string &path, Movie *movie) {
  if (movie == nullptr) return paramErr;
  *movie = nullptr;
  Road road;
  const AVInputFormat *input = nullptr;
  if (!ProbeFile(path, &road, &input)) return noMovieFound;
  // Damaged files come back as error numbers; libavformat's own complaints would only flood the output.
  if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
  FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return PL_OSStatusFromErrno(errno);
  struct stat st;
  if (fstat(file.fd, &st) != 0) return PL_OSStatusFromErrno(errno);
  const UInt64 fileSize = UInt64(st.st_size);
  std::vector<PlannedTrack> plans;
  std::vector<std::string> soundLeftOut, recordingsLeftOut;
  TimeScale movieScale = 0;
  SInt32 picturesLeftOut = 0, picturesLostInside = 0;
  OSStatus err = noErr;
  if (road == Road::kProgramStream || road == Road::kElementaryStream) {
    err = PlanMpeg(path, road, input, file.fd, fileSize, &plans, &movieScale, &picturesLeftOut, &picturesLostInside,
                   &soundLeftOut);
  } else if (road == Road::kTransportStream) {
    err = PlanTransportStream(path, input, file.fd, fileSize, &plans, &movieScale, &picturesLeftOut,
                              &picturesLostInside, &soundLeftOut, &recordingsLeftOut);
  } else if (road == Road::kMatroska) {
    err = PlanMatroska(path, input, file.fd, fileSize, &plans, &movieScale, &picturesLeftOut, &picturesLostInside,
                       &soundLeftOut);
  } else {
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0) return noMovieFound;
    FormatContext format{raw};
    err = road == Road::kDV ? PlanDV(format.get(), fileSize, &plans, &movieScale, &picturesLeftOut)
                            : PlanAVI(format.get(), file.fd, fileSize, &plans, &movieScale, &picturesLeftOut,
                                      &picturesLostInside, &soundLeftOut);
  }
  if (err != noErr) return err;
  // MPEG pictures keep their 90 kHz clock, in which the frame rates of MPEG are counted: the movie's frames are
  // told from its steps at that scale.
  const bool mpegClock = !plans.empty() && plans.front().mpegClock;
  if (!mpegClock && road != Road::kProgramStream && road != Road::kElementaryStream && road != Road::kTransportStream)
    movieScale = MovieScaleFor(plans, movieScale);
  err = BuildMovie(path, plans, movieScale, picturesLeftOut, picturesLostInside, std::move(soundLeftOut), movie);
  if (err == noErr) (*movie)->recordingsLeftOut = std::move(recordingsLeftOut);
  return err;
}

std::vector<std::string> PL_GetMovieRecordingsLeftOut(Movie movie) {
  return movie != nullptr ? movie->recordingsLeftOut : std::vector<std::string>{};
}

std::vector<std::string> PL_GetMovieSoundLeftOut(Movie movie) {
  return movie != nullptr ? movie->soundLeftOut : std::vector<std::string>{};
}

SInt32 PL_GetMoviePicturesLeftOut(Movie movie) { return movie != nullptr ? movie->picturesLeftOut : 0; }

SInt32 PL_GetMoviePicturesLostInside(Movie movie) { return movie != nullptr ? movie->picturesLostInside : 0; }

SInt32 PL_GetMoviePicturesNotGivenAtStart(Movie movie) { return movie != nullptr ? movie->picturesNotGivenAtStart : 0; }

Boolean PL_GetMediaStatedFrameRate(Media media, SInt32 *numerator, SInt32 *denominator) {
  if (media == nullptr || media->statedRateNumerator <= 0 || media->statedRateDenominator <= 0) return false;
  if (numerator != nullptr) *numerator = media->statedRateNumerator;
  if (denominator != nullptr) *denominator = media->statedRateDenominator;
  return true;
}

Float64 PL_GetMovieSoundSilenced(Movie movie) { return movie != nullptr ? movie->soundSilenced : 0; }

Float64 PL_GetMovieSoundCutAtEnd(Movie movie) { return movie != nullptr ? movie->soundCutAtEnd : 0; }

SInt32 PL_GetMovieTimeTablesRepaired(Movie movie) { return movie != nullptr ? movie->timeTablesRepaired : 0; }

std::vector<std::string> PL_DescribeFileStreams(const std::string &path, Boolean *hasPictures) {
  std::vector<std::string> streams;
  if (hasPictures != nullptr) *hasPictures = false;
  if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return streams;
  FormatContext format{raw};
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return streams;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream *st = format->streams[i];
    std::string name = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO ? SoundFormatName(st->codecpar)
                                                                       : CodecName(st->codecpar->codec_id);
    if (name.empty()) name = "unknown";
    const bool cover = (st->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    switch (st->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        name += cover ? " cover picture" : " pictures";
        if (hasPictures != nullptr && !cover) *hasPictures = true;
        break;
      case AVMEDIA_TYPE_AUDIO: name += " sound"; break;
      case AVMEDIA_TYPE_SUBTITLE: name += " subtitles"; break;
      case AVMEDIA_TYPE_ATTACHMENT: name += " attachment"; break;
      default: name += " data"; break;
    }
    streams.push_back(name);
  }
  return streams;
}
