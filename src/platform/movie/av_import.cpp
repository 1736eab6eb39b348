// Movies imported through libavformat: the file's kind is probed, its streams are planned as tracks (sample
// positions in the file, times, descriptions), and the plan becomes a movie through the toolbox calls.
#include "platform/movie/av_import.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/audio_codecs.h"
#include "platform/movie/codec_info.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/sound_description_properties.h"
#include "platform/movie/toolbox_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- Kinds of files ----

enum class Road { kDV, kAVI, kProgramStream, kElementaryStream };

struct FileKind {
  const char *demuxer;
  Road road;
};

constexpr FileKind kFileKinds[] = {{"dv", Road::kDV},
                                   {"avi", Road::kAVI},
                                   {"mpeg", Road::kProgramStream},
                                   {"mpegvideo", Road::kElementaryStream}};

// Enough of a file's start for libavformat to tell these kinds apart.
constexpr size_t kProbeBytes = 1 << 16;

bool ProbeFile(const std::string &path, Road *road, const AVInputFormat **format) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // No more than the file holds: most files asked about are small, and the buffer is zeroed for the padding.
  struct stat st {};
  const size_t wanted =
      fstat(fd, &st) == 0 && st.st_size >= 0 ? std::min(kProbeBytes, size_t(st.st_size)) : kProbeBytes;
  std::vector<uint8_t> head(wanted + AVPROBE_PADDING_SIZE, 0);
  ssize_t n = wanted > 0 ? pread(fd, head.data(), wanted, 0) : 0;
  close(fd);
  if (n <= 0) return false;
  AVProbeData probe{};
  probe.filename = path.c_str();
  probe.buf = head.data();
  probe.buf_size = int(n);
  int score = AVPROBE_SCORE_RETRY;
  const AVInputFormat *found = av_probe_input_format2(&probe, 1, &score);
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

// ---- Plans ----

// One sample record: `count` samples of `duration` each in `size` bytes at `offset` (in the file, or in the
// stream for a stream of pieces).
struct PlannedSample {
  SInt64 offset;
  UInt32 size;
  UInt32 count;
  TimeValue duration;
  SInt32 displayOffset;
  bool sync;
};

struct PlannedTrack {
  OSType mediaType = 0;
  TimeScale timeScale = 0;
  Fixed width = 0, height = 0;
  std::vector<UInt8> description;  // native fixed fields, then the extensions
  std::vector<PlannedSample> samples;
  std::shared_ptr<PL_StreamPieces> pieces;  // set: the samples lie in these pieces of the file
  SInt64 displayStart = 0;                  // media time at which showing begins
  SInt64 startTs = 0;                       // the file's time stamp of that moment, in startTb
  AVRational startTb{1, 1};
};

struct FormatContextCloser {
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
using FormatContext = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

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

// A sound description: version 0 for formats whose samples are sample frames, version 1 (variable packets of
// samplesPerPacket frames) for compressed ones. Empty when the rate does not fit the description.
std::vector<UInt8> SoundDescriptionBytes(OSType format, int channels, int sampleSize, int rate,
                                         UInt32 samplesPerPacket) {
  if (rate <= 0 || rate > 65535 || channels <= 0 || channels > 0x7FFF) return {};
  SoundDescriptionV1 d{};
  d.desc.descSize = samplesPerPacket > 0 ? sizeof(SoundDescriptionV1) : sizeof(SoundDescription);
  d.desc.dataFormat = format;
  d.desc.dataRefIndex = 1;
  d.desc.version = samplesPerPacket > 0 ? 1 : 0;
  d.desc.numChannels = SInt16(channels);
  d.desc.sampleSize = SInt16(sampleSize);
  d.desc.sampleRate = UInt32(rate) << 16;
  if (samplesPerPacket > 0) {
    d.desc.compressionID = -2;
    d.samplesPerPacket = samplesPerPacket;
    d.bytesPerSample = 2;
  }
  const auto *p = reinterpret_cast<const UInt8 *>(&d);
  return std::vector<UInt8>(p, p + d.desc.descSize);
}

// A sound description of the format in the lowest version that holds it (more than two channels, or a rate
// above 65535 Hz, take version 2), with the codec's atoms (may be empty). Empty when no description holds it.
std::vector<UInt8> SoundDescriptionOf(const AudioStreamBasicDescription &format, const std::vector<UInt8> &cookie) {
  SoundDescriptionHandle h = nullptr;
  if (QTSoundDescriptionCreate(&format, nullptr, 0, cookie.empty() ? nullptr : cookie.data(), cookie.size(),
                               kQTSoundDescriptionKind_Movie_LowestPossibleVersion, &h) != noErr)
    return {};
  std::vector<UInt8> bytes(reinterpret_cast<const UInt8 *>(*h),
                           reinterpret_cast<const UInt8 *>(*h) + GetHandleSize(reinterpret_cast<Handle>(h)));
  DisposeHandle(reinterpret_cast<Handle>(h));
  SoundDescription d;
  std::memcpy(&d, bytes.data(), sizeof d);
  d.dataRefIndex = 1;
  std::memcpy(bytes.data(), &d, sizeof d);
  return bytes;
}

// A compressed format: packets of framesPerPacket frames (0: they vary).
AudioStreamBasicDescription CompressedSoundFormat(OSType format, int channels, int rate, UInt32 framesPerPacket) {
  AudioStreamBasicDescription a{};
  a.mFormatID = format == 'mp4a' ? OSType(kAudioFormatMPEG4AAC) : format;
  a.mSampleRate = rate;
  a.mChannelsPerFrame = UInt32(std::max(channels, 0));
  a.mFramesPerPacket = framesPerPacket;
  return a;
}

// ---- Building the movie ----

// The track's start in movie time, relative to `anchor` (also movie time).
SInt64 MovieStart(const PlannedTrack &t, TimeScale movieScale) {
  return av_rescale_q(t.startTs, t.startTb, AVRational{1, movieScale});
}

OSStatus AddPlannedTrack(Movie movie, Handle dataRef, OSType dataRefType, const PlannedTrack &plan, SInt64 anchor) {
  const bool sound = plan.mediaType == SoundMediaType;
  Track track = NewMovieTrack(movie, plan.width, plan.height, sound ? 0x100 : 0);
  Media media = track != nullptr ? NewTrackMedia(track, plan.mediaType, plan.timeScale, dataRef, dataRefType) : nullptr;
  OSStatus err = GetMoviesError();
  if (err == noErr && media == nullptr) err = invalidMedia;
  if (err != noErr) return err;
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
  const SInt64 duration = GetMediaDisplayEndTime(media) - plan.displayStart;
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
  return InsertMediaIntoTrack(track, TimeValue(trackStart), TimeValue(mediaStart),
                              TimeValue(plan.displayStart + duration - mediaStart), fixed1);
}

OSStatus BuildMovie(const std::string &path, const std::vector<PlannedTrack> &plans, TimeScale movieScale,
                    SInt32 picturesLeftOut, std::vector<std::string> soundLeftOut, Movie *out) {
  if (plans.empty() || movieScale <= 0) return noMovieFound;
  Movie movie = NewMovie(0);
  if (movie == nullptr) return memFullErr;
  movie->importedFrom = path;
  movie->picturesLeftOut = picturesLeftOut;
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
  for (size_t i = 0; err == noErr && i < plans.size(); ++i)
    err = AddPlannedTrack(movie, dataRef, dataRefType, plans[i], anchor);
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (err == noErr && GetMovieTrackCount(movie) == 0) err = noMovieFound;
  if (err != noErr) {
    DisposeMovie(movie);
    return err;
  }
  *out = movie;
  return noErr;
}

// ---- DV ----

OSType DVCodecType(int frameSize, const AVCodecParameters *par, AVRational rate) {
  const bool pal = IsPALRate(rate);
  if (par->height >= 1080) return pal ? 'dvh5' : 'dvh6';
  if (par->height >= 720) return pal ? 'dvhq' : 'dvhp';
  switch (frameSize) {
    case 120000: return 'dvc ';
    case 144000: return par->format == AV_PIX_FMT_YUV420P ? 'dvcp' : 'dvpp';
    case 240000: return 'dv5n';
    case 288000: return 'dv5p';
    default: return 0;
  }
}

// The DV frames' description: fields bottom first for standard definition, 1080 lines top first, 720 lines
// progressive; the pixel aspect when libavcodec states one.
OSStatus DVDescription(OSType cType, const AVStream *stream, std::vector<UInt8> *description) {
  const AVCodecParameters *par = stream->codecpar;
  *description = ImageDescriptionBytes(cType, par->width, par->height);
  OSStatus err = par->height >= 1080  ? AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineEarly)
                 : par->height >= 720 ? AddFieldInfo(description, kQTFieldsProgressiveScan, kQTFieldDetailUnknown)
                                      : AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineLate);
  if (err == noErr) err = AddPixelAspect(description, par->sample_aspect_ratio);
  return err;
}

// The time scale and frame duration of a stream whose time base is one frame.
bool FrameTiming(AVRational timeBase, TimeScale *scale, TimeValue *duration) {
  if (timeBase.num <= 0 || timeBase.den <= 0) return false;
  *scale = timeBase.den;
  *duration = timeBase.num;
  return true;
}

// A 'vdva' track over the DV frames of `video`: the sound inside them.
bool PlanDVSound(const PlannedTrack &video, const AVStream *audio, PlannedTrack *sound) {
  if (audio == nullptr) return false;
  const AVCodecParameters *par = audio->codecpar;
  sound->description = SoundDescriptionBytes('vdva', par->ch_layout.nb_channels, 16, par->sample_rate, 0);
  if (sound->description.empty()) return false;
  sound->mediaType = SoundMediaType;
  sound->timeScale = video.timeScale;
  sound->samples = video.samples;
  sound->startTs = video.startTs;
  sound->startTb = video.startTb;
  return true;
}

OSStatus PlanDV(AVFormatContext *format, UInt64 fileSize, std::vector<PlannedTrack> *plans, TimeScale *movieScale,
              SInt32 *picturesLeftOut) {
  if (avformat_find_stream_info(format, nullptr) < 0) return noMovieFound;
  const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return noMovieFound;
  const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVStream *vs = format->streams[v];
  // The packets read while probing come again from the start: the first frame shows where the frames begin
  // and how large all of them are.
  Packet packet{av_packet_alloc()};
  if (packet == nullptr) return memFullErr;
  int r = 0;
  while ((r = av_read_frame(format, packet.get())) >= 0 && packet->stream_index != v) av_packet_unref(packet.get());
  if (r < 0 || packet->size <= 0 || packet->pos < 0) return noMovieFound;
  const UInt64 first = UInt64(packet->pos), frameSize = UInt64(packet->size);
  const UInt64 frames = first < fileSize ? (fileSize - first) / frameSize : 0;
  // A frame the file's end cuts short is left out; a file without a whole one is damaged.
  if (first < fileSize && (fileSize - first) % frameSize != 0) *picturesLeftOut = 1;
  if (frames == 0) return *picturesLeftOut > 0 ? OSStatus(kPL_MovieMdatHeaderErr) : OSStatus(noMovieFound);
  if (frames > INT32_MAX) return kPL_MovieSampleTableErr;
  PlannedTrack video;
  video.mediaType = VideoMediaType;
  TimeValue duration = 0;
  if (!FrameTiming(vs->time_base, &video.timeScale, &duration)) return kPL_MovieSampleTableErr;
  const OSType cType = DVCodecType(int(frameSize), vs->codecpar, av_inv_q(vs->time_base));
  if (cType == 0) return noMovieFound;
  OSStatus err = DVDescription(cType, vs, &video.description);
  if (err != noErr) return err;
  video.width = Long2Fix(vs->codecpar->width);
  video.height = Long2Fix(vs->codecpar->height);
  try {
    video.samples.reserve(size_t(frames));
    for (UInt64 k = 0; k < frames; ++k)
      video.samples.push_back(PlannedSample{SInt64(first + k * frameSize), UInt32(frameSize), 1, duration, 0, true});
    plans->push_back(video);
    PlannedTrack sound;
    if (PlanDVSound(video, a >= 0 ? format->streams[a] : nullptr, &sound)) plans->push_back(std::move(sound));
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  *movieScale = video.timeScale;
  return noErr;
}

// ---- AVI ----

// What an AVI stream becomes: its sample description and, for PCM, the bytes of one sample frame.
struct AVIStreamKind {
  OSType mediaType = 0;
  std::vector<UInt8> description;
  UInt32 frameBytes = 0;  // PCM sound
  bool dv = false;
  bool compressedSound = false;  // compressed sound: its frames from the chunks (PlanCompressedAVISound)
  std::string leftOut;           // sound that no track keeps: its format's name
};

OSType KeptSoundFormat(const AVCodecParameters *par);
OSType WaveSoundFormat(const AVCodecParameters *par);
std::string SoundFormatName(const AVCodecParameters *par);

// Uncompressed sound, and G.711's, as sample frames of one format.
bool FrameFormatOf(const AVCodecParameters *par, AudioStreamBasicDescription *a) {
  constexpr AudioFormatFlags kSigned = kAudioFormatFlagIsSignedInteger, kBig = kAudioFormatFlagIsBigEndian,
                             kFloat = kAudioFormatFlagIsFloat;
  struct Known {
    AVCodecID codec;
    OSType format;
    UInt32 bits;
    AudioFormatFlags flags;
  };
  static const Known kKnown[] = {
      {AV_CODEC_ID_PCM_U8, kAudioFormatLinearPCM, 8, 0},
      {AV_CODEC_ID_PCM_S16LE, kAudioFormatLinearPCM, 16, kSigned},
      {AV_CODEC_ID_PCM_S16BE, kAudioFormatLinearPCM, 16, kSigned | kBig},
      {AV_CODEC_ID_PCM_S24LE, kAudioFormatLinearPCM, 24, kSigned},
      {AV_CODEC_ID_PCM_S24BE, kAudioFormatLinearPCM, 24, kSigned | kBig},
      {AV_CODEC_ID_PCM_S32LE, kAudioFormatLinearPCM, 32, kSigned},
      {AV_CODEC_ID_PCM_S32BE, kAudioFormatLinearPCM, 32, kSigned | kBig},
      {AV_CODEC_ID_PCM_F32LE, kAudioFormatLinearPCM, 32, kFloat},
      {AV_CODEC_ID_PCM_F32BE, kAudioFormatLinearPCM, 32, kFloat | kBig},
      {AV_CODEC_ID_PCM_F64LE, kAudioFormatLinearPCM, 64, kFloat},
      {AV_CODEC_ID_PCM_F64BE, kAudioFormatLinearPCM, 64, kFloat | kBig},
      {AV_CODEC_ID_PCM_MULAW, kAudioFormatULaw, 8, 0},
      {AV_CODEC_ID_PCM_ALAW, kAudioFormatALaw, 8, 0},
  };
  const int channels = par->ch_layout.nb_channels;
  for (const Known &k : kKnown) {
    if (k.codec != par->codec_id) continue;
    if (channels <= 0 || par->sample_rate <= 0) return false;
    *a = AudioStreamBasicDescription{};
    a->mFormatID = k.format;
    a->mSampleRate = par->sample_rate;
    a->mFormatFlags = k.format == kAudioFormatLinearPCM ? (k.flags | kAudioFormatFlagIsPacked) : 0;
    a->mBitsPerChannel = k.bits;
    a->mChannelsPerFrame = UInt32(channels);
    a->mFramesPerPacket = 1;
    a->mBytesPerFrame = a->mBytesPerPacket = UInt32(channels) * (k.bits / 8);
    return true;
  }
  return false;
}

// Sound: sample frames for uncompressed formats, the codec's frames for compressed formats that a QuickTime
// movie keeps as they are and for any other that libavcodec decodes (named by its WAVE format tag); any other
// sound is left out, by name.
void KindOfAVISound(const AVCodecParameters *par, AVIStreamKind *kind) {
  AudioStreamBasicDescription frames{};
  if (FrameFormatOf(par, &frames)) {
    kind->description = SoundDescriptionOf(frames, {});
    if (!kind->description.empty()) {
      kind->mediaType = SoundMediaType;
      kind->frameBytes = frames.mBytesPerFrame;
      return;
    }
  } else if ((KeptSoundFormat(par) != 0 || WaveSoundFormat(par) != 0) &&
             avcodec_find_decoder(par->codec_id) != nullptr) {
    kind->mediaType = SoundMediaType;  // the description follows from the frames
    kind->compressedSound = true;
    return;
  }
  kind->leftOut = SoundFormatName(par);
}

OSStatus KindOfAVIStream(const AVStream *st, UInt32 firstSampleSize, AVIStreamKind *kind) {
  const AVCodecParameters *par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
    KindOfAVISound(par, kind);
    return noErr;
  }
  if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->width <= 0 || par->height <= 0 || par->width > 0x7FFF ||
      par->height > 0x7FFF)
    return noErr;
  OSType cType = 0;
  if (par->codec_id == AV_CODEC_ID_DVVIDEO) {
    cType = DVCodecType(int(firstSampleSize), par, st->avg_frame_rate);
    kind->dv = true;
  } else if (par->codec_id == AV_CODEC_ID_MJPEG) {
    cType = 'jpeg';
  } else if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
    cType = par->format == AV_PIX_FMT_UYVY422 ? '2vuy' : par->format == AV_PIX_FMT_YUYV422 ? 'yuvs' : 0;
  } else {
    const AVCodecTag *tables[] = {avformat_get_mov_video_tags(), nullptr};
    cType = __builtin_bswap32(av_codec_get_tag(tables, par->codec_id));
  }
  if (cType == 0) return noErr;
  OSStatus err = noErr;
  if (kind->dv) {
    err = DVDescription(cType, st, &kind->description);
  } else {
    kind->description = ImageDescriptionBytes(cType, par->width, par->height);
    if (st->sample_aspect_ratio.num > 0) err = AddPixelAspect(&kind->description, st->sample_aspect_ratio);
    // The codec's configuration travels with the description, as QuickTime files keep it.
    if (err == noErr && par->extradata_size > 0 && !kind->dv && cType != 'jpeg')
      err = AddExtension(&kind->description, 'glbl', par->extradata, size_t(par->extradata_size));
  }
  if (err == noErr) kind->mediaType = VideoMediaType;
  return err;
}

// One chunk of a stream: its data and time stamp.
struct Chunk {
  SInt64 offset;
  UInt32 size;
  SInt64 ts;
  bool key;
};

UInt32 LittleEndian32(const UInt8 *p) { return UInt32(p[0]) | UInt32(p[1]) << 8 | UInt32(p[2]) << 16 | UInt32(p[3]) << 24; }

// The stream number of a chunk holding a stream's data ('00dc', '01wb'), or -1.
int ChunkStream(const UInt8 *tag) {
  if (tag[0] < '0' || tag[0] > '9' || tag[1] < '0' || tag[1] > '9') return -1;
  const bool data = (tag[2] == 'd' && (tag[3] == 'c' || tag[3] == 'b')) || (tag[2] == 'w' && tag[3] == 'b');
  return data ? (tag[0] - '0') * 10 + (tag[1] - '0') : -1;
}

// What a walk of the chunk headers in the file's 'movi' lists (those of the extension RIFFs too) finds: the
// non-empty whole chunks of each stream, and where the lists' contents lie. The walk stops at the first header
// that makes no sense, so after damage it counts fewer than there are: what any reading of the file must find
// at least. An index that lists fewer was cut or built from only the chunks libavformat read while probing.
struct AVIChunkWalk {
  std::vector<size_t> counts;
  std::vector<std::pair<UInt64, UInt64>> movi;  // [begin, end) of each list's contents, within the file
  int cutShort = -1;  // the stream of a chunk that the file's end cuts short (the walk's last), -1 when none
};

AVIChunkWalk WalkDataChunks(int fd, UInt64 fileSize, size_t streams) {
  AVIChunkWalk walk;
  walk.counts.assign(streams, 0);
  UInt8 h[12];
  auto walkMovi = [&](UInt64 at, UInt64 end) {
    walk.movi.emplace_back(at, end);
    while (at + 8 <= end && PL_ReadFully(fd, at, h, 8) == noErr) {
      const UInt64 size = LittleEndian32(h + 4);
      if (std::memcmp(h, "LIST", 4) == 0) {
        at += 12;  // a 'rec ' list: its chunks follow
        continue;
      }
      if (at + 8 + size > end) {
        // Cut (by the file's end, when the list reaches it), or a size from damaged bytes.
        if (end == fileSize && at + 8 + size > fileSize) walk.cutShort = ChunkStream(h);
        return;
      }
      const int s = ChunkStream(h);
      if (s >= 0 && size_t(s) < streams && size > 0) ++walk.counts[size_t(s)];
      at += 8 + size + (size & 1);
    }
  };
  UInt64 riff = 0;
  while (riff + 12 <= fileSize && PL_ReadFully(fd, riff, h, 12) == noErr && std::memcmp(h, "RIFF", 4) == 0) {
    const UInt64 riffEnd = std::min(fileSize, riff + 8 + LittleEndian32(h + 4));
    for (UInt64 at = riff + 12; at + 12 <= riffEnd && PL_ReadFully(fd, at, h, 12) == noErr;) {
      const UInt64 size = LittleEndian32(h + 4);
      if (std::memcmp(h, "LIST", 4) == 0 && std::memcmp(h + 8, "movi", 4) == 0)
        walkMovi(at + 12, std::min(riffEnd, at + 8 + size));
      at += 8 + size + (size & 1);
    }
    riff = riffEnd + (riffEnd & 1);
  }
  return walk;
}

// The chunks of a stream from the file's index, when the index covers at least the `inData` chunks the data
// holds and every entry's ends check out against its chunk header ('##xx' and the size, just before the data)
// and the file's end. `valid` is the number of entries that check out.
bool ChunksFromIndex(int fd, UInt64 fileSize, AVStream *st, size_t inData, std::vector<Chunk> *chunks,
                     size_t *valid) {
  *valid = 0;
  const int n = avformat_index_get_entries_count(st);
  auto headerMatches = [fd, fileSize](const AVIndexEntry *e) {
    UInt8 h[8];
    if (e->pos < 0 || UInt64(e->pos) + 8 + UInt64(std::max(e->size, 0)) > fileSize ||
        PL_ReadFully(fd, UInt64(e->pos), h, sizeof h) != noErr)
      return false;
    return LittleEndian32(h + 4) == UInt32(e->size) && h[0] >= '0' && h[0] <= '9' && h[1] >= '0' && h[1] <= '9';
  };
  chunks->reserve(size_t(std::max(n, 0)));
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry *e = avformat_index_get_entry(st, i);
    if (!headerMatches(e)) continue;
    ++*valid;
    chunks->push_back(Chunk{e->pos + 8, UInt32(e->size), e->timestamp, (e->flags & AVINDEX_KEYFRAME) != 0});
  }
  const bool whole = n > 0 && *valid == size_t(n) && *valid >= inData;
  if (!whole) chunks->clear();
  return whole;
}

// The chunks of the wanted streams read packet by packet, each checked against the file's bytes. A stream
// whose packets are not the file's bytes (sound that the reader takes out of DV frames) is no longer wanted.
// Only whole chunks of the 'movi' lists count: a chunk that the file's end cuts short is left out, and bytes
// outside the lists that the reader takes for chunks (what lies behind an index whose size was damaged) are
// none.
OSStatus ChunksFromPackets(AVFormatContext *format, int fd, UInt64 fileSize, const AVIChunkWalk &walk,
                           std::vector<bool> *wanted, std::vector<std::vector<Chunk>> *chunks) {
  Packet packet{av_packet_alloc()};
  if (packet == nullptr) return memFullErr;
  if (av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) < 0) return kPL_MovieSampleTableErr;
  auto inMovi = [&walk](UInt64 begin, UInt64 end) {
    return std::any_of(walk.movi.begin(), walk.movi.end(),
                       [begin, end](const auto &list) { return begin >= list.first && end <= list.second; });
  };
  std::vector<UInt8> bytes;
  for (;;) {
    const int r = av_read_frame(format, packet.get());
    if (r == AVERROR_EOF) return noErr;
    if (r < 0) return kPL_MovieSampleTableErr;
    const size_t s = size_t(packet->stream_index);
    if (s < wanted->size() && (*wanted)[s] && packet->pos >= 8 &&
        inMovi(UInt64(packet->pos) - 8, UInt64(packet->pos) + UInt64(packet->size))) {
      UInt8 header[8];
      const bool whole = PL_ReadFully(fd, UInt64(packet->pos) - 8, header, sizeof header) == noErr &&
                         LittleEndian32(header + 4) == UInt32(packet->size) &&
                         UInt64(packet->pos) + UInt64(packet->size) <= fileSize;
      bytes.resize(size_t(packet->size));
      if (!whole) {
        // left out
      } else if (PL_ReadFully(fd, UInt64(packet->pos), bytes.data(), bytes.size()) != noErr ||
                 (packet->size > 0 && std::memcmp(bytes.data(), packet->data, bytes.size()) != 0)) {
        (*wanted)[s] = false;
        (*chunks)[s].clear();
      } else {
        const SInt64 ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        (*chunks)[s].push_back(Chunk{packet->pos, UInt32(packet->size), ts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      }
    }
    av_packet_unref(packet.get());
  }
}

SInt64 StreamStart(const AVStream *st) { return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0; }

// Video chunks as samples: durations from the time stamps, empty chunks (a frame shown longer) added to the
// sample before them.
bool PlanVideoChunks(const AVStream *st, const std::vector<Chunk> &chunks, PlannedTrack *plan) {
  TimeValue unit = 0;
  if (!FrameTiming(st->time_base, &plan->timeScale, &unit)) return false;
  SInt64 leading = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    SInt64 step = i + 1 < chunks.size() ? chunks[i + 1].ts - chunks[i].ts : 1;
    if (step <= 0 || step > INT32_MAX / unit) step = 1;
    const TimeValue duration = TimeValue(step * unit);
    if (chunks[i].size == 0) {
      if (plan->samples.empty())
        leading += step;
      else
        plan->samples.back().duration += duration;
      continue;
    }
    plan->samples.push_back(PlannedSample{chunks[i].offset, chunks[i].size, 1, duration, 0, chunks[i].key});
  }
  plan->startTs = StreamStart(st) + leading;
  plan->startTb = st->time_base;
  return !plan->samples.empty();
}

// PCM chunks as runs of sample frames at the sound's rate.
bool PlanSoundChunks(const AVStream *st, UInt32 frameBytes, const std::vector<Chunk> &chunks, PlannedTrack *plan) {
  plan->timeScale = st->codecpar->sample_rate;
  for (const Chunk &c : chunks) {
    const UInt32 count = c.size / frameBytes;
    if (count > 0) plan->samples.push_back(PlannedSample{c.offset, count * frameBytes, count, 1, 0, true});
  }
  plan->startTs = StreamStart(st);
  plan->startTb = st->time_base;
  return !plan->samples.empty();
}

OSStatus PlanCompressedAVISound(AVFormatContext *format, int fd, size_t index, std::vector<Chunk> *chunks,
                                PlannedTrack *plan);

OSStatus PlanAVI(AVFormatContext *format, int fd, UInt64 fileSize, std::vector<PlannedTrack> *plans,
                 TimeScale *movieScale, SInt32 *picturesLeftOut, std::vector<std::string> *soundLeftOut) {
  if (avformat_find_stream_info(format, nullptr) < 0) return noMovieFound;
  const size_t n = format->nb_streams;
  std::vector<AVIStreamKind> kinds(n);
  std::vector<std::vector<Chunk>> chunks(n);
  std::vector<bool> wanted(n, false);
  std::vector<std::vector<Chunk>> soundChunks(n);
  std::vector<bool> planned(n, false);
  // What the data holds at least, per stream: the chunks the walk found or the index entries that check out.
  const AVIChunkWalk walk = WalkDataChunks(fd, fileSize, n);
  std::vector<size_t> expected = walk.counts;
  bool indexed = true;
  int video = -1;
  for (size_t i = 0; i < n; ++i) {
    AVStream *st = format->streams[i];
    const bool isVideo = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (isVideo && video >= 0) continue;  // the first picture stream only
    size_t valid = 0;
    const bool fromIndex = ChunksFromIndex(fd, fileSize, st, expected[i], &chunks[i], &valid);
    expected[i] = std::max(expected[i], valid);
    const AVIndexEntry *first = fromIndex ? avformat_index_get_entry(st, 0) : nullptr;
    OSStatus err = KindOfAVIStream(st, first != nullptr ? UInt32(first->size) : 0, &kinds[i]);
    if (err != noErr) return err;
    if (kinds[i].mediaType == 0) continue;
    if (kinds[i].compressedSound) {
      soundChunks[i] = std::move(chunks[i]);  // the chunks the index lists, when it lists them all
      continue;
    }
    wanted[i] = true;
    indexed = indexed && fromIndex;
    if (isVideo) video = int(i);
  }
  if (!indexed) {
    // Without a whole index the packets are read through, as the demultiplexer does; a stream of which they
    // find fewer chunks than the data holds would come out shorter than it is: an error, not a short movie.
    for (auto &c : chunks) c.clear();
    OSStatus err = ChunksFromPackets(format, fd, fileSize, walk, &wanted, &chunks);
    if (err != noErr) return err;
    if (video >= 0 && !wanted[size_t(video)]) return kPL_MovieSampleTableErr;
    for (size_t i = 0; i < n; ++i)
      if (wanted[i] && chunks[i].size() < expected[i]) return kPL_MovieSampleTableErr;
    // DV in a file without an index: its type follows from the frame size.
    if (video >= 0 && kinds[size_t(video)].dv && !chunks[size_t(video)].empty()) {
      AVIStreamKind dv;
      if ((err = KindOfAVIStream(format->streams[video], chunks[size_t(video)].front().size, &dv)) != noErr) return err;
      kinds[size_t(video)] = std::move(dv);
    }
  }
  // A picture that the file's end cuts short is left out; a picture stream without a whole one is damaged, not
  // absent.
  if (video >= 0 && walk.cutShort == video) {
    *picturesLeftOut = 1;
    if (std::none_of(chunks[size_t(video)].begin(), chunks[size_t(video)].end(), [](const Chunk &c) { return c.size > 0; }))
      return kPL_MovieMdatHeaderErr;
  }
  // The picture track first: the movie's time begins with it.
  std::vector<size_t> order;
  if (video >= 0 && kinds[size_t(video)].mediaType == VideoMediaType) order.push_back(size_t(video));
  for (size_t i = 0; i < n; ++i)
    if (wanted[i] && kinds[i].mediaType == SoundMediaType) order.push_back(i);
  try {
    bool sound = false;
    for (size_t i : order) {
      const AVStream *st = format->streams[i];
      PlannedTrack plan;
      plan.mediaType = kinds[i].mediaType;
      plan.description = std::move(kinds[i].description);
      const bool ok = plan.mediaType == VideoMediaType ? PlanVideoChunks(st, chunks[i], &plan)
                                                      : PlanSoundChunks(st, kinds[i].frameBytes, chunks[i], &plan);
      if (!ok) continue;
      if (plan.mediaType == VideoMediaType) {
        plan.width = Long2Fix(st->codecpar->width);
        plan.height = Long2Fix(st->codecpar->height);
      }
      sound = sound || plan.mediaType == SoundMediaType;
      planned[i] = true;
      plans->push_back(std::move(plan));
    }
    for (size_t i = 0; i < n; ++i) {
      if (!kinds[i].compressedSound) continue;
      PlannedTrack plan;
      if (OSStatus err = PlanCompressedAVISound(format, fd, i, &soundChunks[i], &plan); err != noErr) return err;
      if (plan.mediaType != SoundMediaType) continue;
      sound = planned[i] = true;
      plans->push_back(std::move(plan));
    }
    // DV whose sound the file keeps only inside the frames (one interleaved DV stream).
    if (!sound && !plans->empty() && plans->front().mediaType == VideoMediaType && kinds[size_t(video)].dv) {
      PlannedTrack dvSound;
      const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
      if (PlanDVSound(plans->front(), a >= 0 ? format->streams[a] : nullptr, &dvSound)) {
        sound = true;
        plans->push_back(std::move(dvSound));
      }
    }
    // Sound that no track keeps is named, so that nobody takes the movie's silence for the file's. A stream
    // whose samples the frames of a DV track carry is kept by that track; a stream without data loses nothing.
    for (size_t i = 0; i < n; ++i) {
      const AVStream *st = format->streams[i];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || planned[i] || expected[i] == 0) continue;
      const bool inDVFrames = video >= 0 && kinds[size_t(video)].dv && sound;
      if (!kinds[i].leftOut.empty()) soundLeftOut->push_back(kinds[i].leftOut);
      else if (!inDVFrames) soundLeftOut->push_back(SoundFormatName(st->codecpar));
    }
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  if (plans->empty()) return noMovieFound;
  *movieScale = plans->front().timeScale;
  return noErr;
}

// ---- MPEG program and elementary streams ----

constexpr int kMpegClock = 90000;

// What the headers in front of a picture say (scanned up to its first slice).
struct PictureHeaders {
  bool picture = false;
  int temporalReference = 0;
  bool gop = false;            // a group of pictures begins: temporal references count from it
  bool mpeg2 = false;          // a sequence extension was seen
  int aspectCode = 0;          // of a sequence header, 0 when none
};

PictureHeaders ScanPictureHeaders(const UInt8 *p, size_t size) {
  PictureHeaders h;
  for (size_t i = 0; i + 6 <= size; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const UInt8 code = p[i + 3];
    if (code == 0xB3 && i + 8 <= size) {
      h.aspectCode = p[i + 7] >> 4;
    } else if (code == 0xB5) {
      h.mpeg2 = h.mpeg2 || (p[i + 4] >> 4) == 1;
    } else if (code == 0xB8) {
      h.gop = true;
    } else if (code == 0x00) {
      h.picture = true;
      h.temporalReference = (p[i + 4] << 2) | (p[i + 5] >> 6);
    } else if (code >= 0x01 && code <= 0xAF) {
      break;  // the first slice: the headers are behind
    }
    i += 3;
  }
  return h;
}

// The vertical position of a picture's last slice (its start code), found from the picture's end.
int LastSliceRow(const UInt8 *p, size_t size) {
  for (size_t i = size >= 4 ? size - 4 : 0; size >= 4; --i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] >= 0x01 && p[i + 3] <= 0xAF) return p[i + 3];
    if (i == 0) break;
  }
  return 0;
}

struct ParsedFrame {
  UInt64 offset;  // in the stream
  UInt32 size;
  int lastSliceRow;  // pictures: the vertical position of the last slice, 0 when there is none
  SInt64 pts;
  int pictureType;
  int duration;   // sound: sample frames
  PictureHeaders headers;
  AVFieldOrder fieldOrder;
};

// One elementary stream split into frames by libavcodec's parser; for a program stream, the pieces of the
// file that its packets' payloads occupy.
struct ElementaryStream {
  int id = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  AVCodecParserContext *parser = nullptr;
  AVCodecContext *context = nullptr;
  std::shared_ptr<PL_StreamPieces> pieces;
  UInt64 fed = 0;  // stream bytes handed to the parser
  UInt64 out = 0;  // stream bytes that came back as frames
  std::vector<ParsedFrame> frames;

  ElementaryStream() = default;
  ElementaryStream(const ElementaryStream &) = delete;
  ElementaryStream &operator=(const ElementaryStream &) = delete;
  ~ElementaryStream() {
    if (parser != nullptr) av_parser_close(parser);
    avcodec_free_context(&context);
  }
};

bool IsVideoCodec(AVCodecID c) { return c == AV_CODEC_ID_MPEG1VIDEO || c == AV_CODEC_ID_MPEG2VIDEO; }

// Compressed sound whose frames a QuickTime movie keeps as they are, split by libavcodec's parser.
OSType SoundFormatOf(AVCodecID c) {
  switch (c) {
    case AV_CODEC_ID_MP1: return '.mp1';
    case AV_CODEC_ID_MP2: return '.mp2';
    case AV_CODEC_ID_MP3: return '.mp3';
    case AV_CODEC_ID_AC3: return 'ac-3';
    case AV_CODEC_ID_EAC3: return 'ec-3';
    case AV_CODEC_ID_DTS: return 'dtsc';
    default: return 0;
  }
}

// The same for a stream of a file: also AAC as MPEG-4 keeps it (each packet one raw frame, the codec's
// configuration beside them), which a parser cannot split.
OSType KeptSoundFormat(const AVCodecParameters *par) {
  if (par->codec_id == AV_CODEC_ID_AAC) return par->extradata_size > 0 ? 'mp4a' : 0;
  return SoundFormatOf(par->codec_id);
}

// Any other sound libavcodec decodes: QuickTime's name for a WAVE format, 'ms' and the format's tag. Other
// programs do not read it from a QuickTime movie: a copy decodes it.
OSType WaveSoundFormat(const AVCodecParameters *par) {
  return par->codec_tag > 0 && par->codec_tag <= 0xFFFF ? OSType('ms' << 16 | par->codec_tag) : 0;
}

// The WAVE format's WAVEFORMATEX (little-endian, the codec's configuration behind it) as an atom of the
// format's type, as QuickTime keeps it in a description's 'wave' atom.
std::vector<UInt8> WaveFormatAtom(OSType format, const AVCodecParameters *par) {
  const size_t extra = size_t(std::clamp(par->extradata_size, 0, 0xFFFF));
  std::vector<UInt8> atom(8 + 18 + extra, 0);
  auto le = [&atom](size_t at, UInt64 value, int bytes) {
    for (int k = 0; k < bytes; ++k) atom[8 + at + size_t(k)] = UInt8(value >> (8 * k));
  };
  PL_PutBE32(atom.data(), UInt32(atom.size()));
  PL_PutBE32(atom.data() + 4, format);
  le(0, par->codec_tag, 2);
  le(2, UInt64(std::max(par->ch_layout.nb_channels, 0)), 2);
  le(4, UInt64(std::max(par->sample_rate, 0)), 4);
  le(8, UInt64(std::max<int64_t>(par->bit_rate, 0) / 8), 4);
  le(12, UInt64(std::max(par->block_align, 0)), 2);
  le(14, UInt64(std::max(par->bits_per_coded_sample, 0)), 2);
  le(16, extra, 2);
  if (extra > 0) std::memcpy(atom.data() + 26, par->extradata, extra);
  return atom;
}

// What a person recognises a sound format by: PCM by its sample size ("24-bit PCM"; libavcodec's long
// names of PCM list byte orders and the sizes a codec may carry), any other by libavcodec's long name, else
// the format tag a file gave. `bits`: the stream's sample size, 0 when not known.
std::string CodecName(AVCodecID codec, int bits = 0) {
  if (codec >= AV_CODEC_ID_FIRST_AUDIO && codec < AV_CODEC_ID_ADPCM_IMA_QT)
    return bits > 0 ? std::to_string(bits) + "-bit PCM" : "PCM";
  const AVCodecDescriptor *d = avcodec_descriptor_get(codec);
  return d == nullptr ? "" : d->long_name != nullptr ? d->long_name : d->name;
}

std::string SoundFormatName(const AVCodecParameters *par) {
  std::string name =
      CodecName(par->codec_id, par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : par->bits_per_coded_sample);
  if (name.empty()) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "format tag 0x%04X", unsigned(par->codec_tag));
    name = tag;
  }
  return name;
}

OSStatus OpenParser(ElementaryStream *es, int id, AVCodecID codec) {
  es->id = id;
  es->codec = codec;
  es->parser = av_parser_init(codec);
  es->context = avcodec_alloc_context3(nullptr);
  if (es->parser == nullptr || es->context == nullptr) return memFullErr;
  es->context->codec_id = codec;
  es->context->codec_type = IsVideoCodec(codec) ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  return noErr;
}

void TakeFrame(ElementaryStream *es, const UInt8 *data, int size) {
  ParsedFrame f{};
  f.offset = es->out;
  f.size = UInt32(size);
  f.pts = es->parser->pts;
  f.pictureType = es->parser->pict_type;
  f.duration = es->parser->duration;
  f.fieldOrder = es->parser->field_order;
  if (IsVideoCodec(es->codec)) {
    f.headers = ScanPictureHeaders(data, size_t(size));
    f.lastSliceRow = LastSliceRow(data, size_t(size));
  }
  es->frames.push_back(f);
  es->out += UInt64(size);
}

// Hands bytes of the stream to the parser (null data: the end), taking the frames that come back.
void Feed(ElementaryStream *es, const UInt8 *data, int size, SInt64 pts, SInt64 dts) {
  es->fed += UInt64(size);
  const bool flush = data == nullptr;
  do {
    UInt8 *frame = nullptr;
    int frameSize = 0;
    const int used = av_parser_parse2(es->parser, es->context, &frame, &frameSize, data, size, pts, dts, 0);
    if (used < 0) return;
    if (!flush) {
      data += used;
      size -= used;
      pts = dts = AV_NOPTS_VALUE;
    }
    if (frameSize > 0) TakeFrame(es, frame, frameSize);
    else if (flush || used == 0) return;
  } while (flush || size > 0);
}

// The elementary stream is the file: it is fed in blocks.
OSStatus ParseElementaryFile(int fd, UInt64 fileSize, ElementaryStream *es) {
  std::vector<UInt8> block(size_t(std::min<UInt64>(UInt64(1) << 20, fileSize)));
  for (UInt64 at = 0; at < fileSize;) {
    const size_t n = size_t(std::min<UInt64>(block.size(), fileSize - at));
    OSStatus err = PL_ReadFully(fd, at, block.data(), n);
    if (err != noErr) return err;
    Feed(es, block.data(), int(n), AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    at += n;
  }
  Feed(es, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
  return noErr;
}

// Appends a piece of the file to a stream, joined to the last piece where it continues it.
void AddPiece(PL_StreamPieces *stream, UInt64 fileOffset, UInt32 size) {
  if (!stream->pieces.empty() && stream->pieces.back().fileOffset + stream->pieces.back().size == fileOffset &&
      stream->pieces.back().size <= UINT32_MAX - size)
    stream->pieces.back().size += size;
  else
    stream->pieces.push_back(PL_StreamPiece{stream->size, fileOffset, size});
  stream->size += size;
}

// DVD LPCM, as a DVD recorder writes it at its best quality: each packet's payload begins with three bytes
// of its own (the second tells the sample size, rate and channels) before big-endian samples, which the
// stream data reference leaves out. 16-bit samples are 'twos' sample frames as they lie; larger ones are
// packed in groups that no sound description names, and a stream that changes its format midway is no
// track: their bytes count as not taken.
OSStatus OpenDvdPcm(ElementaryStream *es, int id) {
  es->id = id;
  es->codec = AV_CODEC_ID_PCM_DVD;
  es->context = avcodec_alloc_context3(nullptr);
  return es->context != nullptr ? OSStatus(noErr) : OSStatus(memFullErr);
}

void TakeDvdPcm(ElementaryStream *es, const UInt8 *data, int size, UInt64 fileOffset, SInt64 pts) {
  static const int kRates[] = {48000, 96000, 44100, 32000};
  if (size <= 3) return;
  const int bits = 16 + ((data[1] >> 6) & 3) * 4, rate = kRates[(data[1] >> 4) & 3], channels = (data[1] & 7) + 1;
  if (es->frames.empty() && es->fed == 0) {
    es->context->sample_rate = rate;
    av_channel_layout_default(&es->context->ch_layout, channels);
  }
  const UInt32 n = UInt32(size - 3);
  es->fed += n;
  // The largest sample size seen names a stream that is left out.
  es->context->bits_per_raw_sample = std::max(es->context->bits_per_raw_sample, bits);
  if (bits != 16 || rate != es->context->sample_rate || channels != es->context->ch_layout.nb_channels) return;
  AddPiece(es->pieces.get(), fileOffset + 3, n);
  es->frames.push_back(ParsedFrame{es->out, n, 0, pts, 0, int(n / UInt32(2 * channels)), {}, AV_FIELD_UNKNOWN});
  es->out += n;
}

// The packets of a program stream, read without libavformat's parsers: each payload lies at the end of its
// packet (the packet length follows the start code), which the file's bytes must confirm.
// Whether a packet's payload begins with a picture (a picture, group or sequence header) or a sound frame: the
// stream's frame before it is whole.
bool BeginsAFrame(AVCodecID codec, const UInt8 *p, int size) {
  if (size < 4) return false;
  if (IsVideoCodec(codec)) return p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] == 0x00 || p[3] == 0xB3 || p[3] == 0xB8);
  if (codec == AV_CODEC_ID_AC3) return p[0] == 0x0B && p[1] == 0x77;
  return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0;
}

// The streams of a program stream that the file's end cuts off inside a packet. Each stream's last frame (which
// the parser gives when it is flushed) may go on in what is missing. Where what the file keeps of the cut packet
// was fed to its stream (`cutFed`), that stream's last frame runs to the file's end: it is cut. Else the frame is
// whole where the cut packet is the stream's own and begins a new frame; a sound stream's frame is whole where
// the cut packet is another's, and a picture is whole where its slices reach as far down as those of the
// pictures before. Otherwise it is left out, and so are bytes the parser held back.
void LeaveOutCutFrames(std::vector<std::unique_ptr<ElementaryStream>> *streams, int cutStream, bool cutAtFrame,
                       bool cutFed, SInt32 *picturesLeftOut) {
  for (auto &es : *streams) {
    if (es->parser == nullptr) continue;  // DVD LPCM: only whole packets were taken, no bytes are held back
    const bool video = IsVideoCodec(es->codec);
    const bool fedCut = es->id == cutStream && cutFed;
    bool whole = (es->id == cutStream && cutAtFrame && !cutFed) || (!video && es->id != cutStream);
    const size_t n = es->frames.size();
    if (video && !whole && !fedCut && n >= 2) {
      int lowest = 0;
      for (size_t k = n - 1 - std::min<size_t>(n - 1, 8); k + 1 < n; ++k)
        lowest = std::max(lowest, es->frames[k].lastSliceRow);
      whole = es->frames.back().lastSliceRow >= lowest;
    }
    if (!whole && !es->frames.empty()) {
      es->out -= es->frames.back().size;
      es->frames.pop_back();
      if (video) ++*picturesLeftOut;
    }
    es->fed = es->out;
  }
}

// Whether what follows the last packet read, from `at` on, is cut short by the file's end: the pack headers,
// padding and other packets there (walked by their lengths) reach past it, or bytes that are none of them end the
// file. *stream gets the stream of an MPEG audio or video packet that the end cuts short.
bool EndsInsideAPacket(int fd, UInt64 at, UInt64 fileSize, int *stream) {
  UInt8 h[14];
  for (int steps = 0; at < fileSize && steps < 4096; ++steps) {
    const size_t n = size_t(std::min<UInt64>(sizeof h, fileSize - at));
    if (PL_ReadFully(fd, at, h, n) != noErr) return true;
    if (n < 4 || h[0] != 0 || h[1] != 0 || h[2] != 1) return true;
    const UInt8 code = h[3];
    if (code == 0xB9) return false;  // the program's end
    UInt64 size = 0;
    if (code == 0xBA) {
      if (n < 14) return true;
      size = (h[4] >> 6) == 1 ? 14 + (h[13] & 7) : 12;  // MPEG-2 or MPEG-1 pack header
    } else if (code >= 0xBB) {
      if (n < 6) return true;
      size = 6 + PL_GetBE16(h + 4);
    } else {
      return true;
    }
    if (at + size > fileSize) {
      if (code >= 0xC0 && code <= 0xEF) *stream = 0x100 | code;  // as the reader numbers MPEG streams
      return true;
    }
    at += size;
  }
  return false;
}

OSStatus ParseProgramStream(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                            std::vector<std::unique_ptr<ElementaryStream>> *streams, SInt32 *picturesLeftOut,
                            std::vector<std::string> *soundLeftOut) {
  std::vector<int> unread;  // sound streams of formats not read here
  AVFormatContext *raw = avformat_alloc_context();
  if (raw == nullptr) return memFullErr;
  raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0) return noMovieFound;
  FormatContext format{raw};
  Packet packet{av_packet_alloc()};
  if (packet == nullptr) return memFullErr;
  std::vector<UInt8> bytes;
  int cutStream = -1;  // the stream of the packet that the file's end cuts short
  bool cut = false, cutAtFrame = false, cutFed = false;
  UInt64 read = 0;  // the end of the last packet read
  for (;;) {
    const int r = av_read_frame(format.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r < 0) return kPL_MovieSampleTableErr;
    AVStream *st = format->streams[packet->stream_index];
    const AVCodecID codec = st->codecpar->codec_id;
    const bool dvdPcm = codec == AV_CODEC_ID_PCM_DVD;
    if (!IsVideoCodec(codec) && SoundFormatOf(codec) == 0 && !dvdPcm) {
      if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
          std::find(unread.begin(), unread.end(), st->id) == unread.end()) {
        unread.push_back(st->id);
        soundLeftOut->push_back(SoundFormatName(st->codecpar));
      }
      av_packet_unref(packet.get());
      continue;
    }
    auto es = std::find_if(streams->begin(), streams->end(), [st](const auto &e) { return e->id == st->id; });
    if (es == streams->end()) {
      streams->push_back(std::make_unique<ElementaryStream>());
      es = streams->end() - 1;
      if (OSStatus err = dvdPcm ? OpenDvdPcm(es->get(), st->id) : OpenParser(es->get(), st->id, codec); err != noErr)
        return err;
      (*es)->pieces = std::make_shared<PL_StreamPieces>();
    }
    UInt8 head[6];
    if (packet->pos < 0) return kPL_MovieSampleTableErr;
    const bool headInFile = UInt64(packet->pos) + sizeof head <= fileSize;
    if (headInFile && PL_ReadFully(fd, UInt64(packet->pos), head, sizeof head) != noErr) return kPL_MovieSampleTableErr;
    const UInt64 end = headInFile ? UInt64(packet->pos) + 6 + PL_GetBE16(head + 4) : fileSize + 1;
    if (end > fileSize) {
      // The file ends inside this packet (a copy or recording cut short): the streams end before it.
      cut = true;
      cutStream = st->id;
      cutAtFrame = BeginsAFrame(codec, packet->data, packet->size);
      // What the file keeps of the payload (from its start to the file's end) ends the frame before it, which
      // may be whole: it goes to the stream, and the frame it begins is left out as cut.
      const UInt64 kept = UInt64(packet->size);
      if (!dvdPcm && kept > 0 && UInt64(packet->pos) + 6 + kept <= fileSize) {
        const UInt64 start = fileSize - kept;
        bytes.resize(size_t(kept));
        if (PL_ReadFully(fd, start, bytes.data(), bytes.size()) == noErr &&
            std::memcmp(bytes.data(), packet->data, bytes.size()) == 0) {
          AddPiece((*es)->pieces.get(), start, UInt32(kept));
          Feed(es->get(), packet->data, packet->size, packet->pts, packet->dts);
          cutFed = true;
        }
      }
      break;
    }
    read = std::max(read, end);
    if (UInt64(packet->size) > end - UInt64(packet->pos) - 6) return kPL_MovieSampleTableErr;
    const UInt64 start = end - UInt64(packet->size);
    bytes.resize(size_t(packet->size));
    if (PL_ReadFully(fd, start, bytes.data(), bytes.size()) != noErr ||
        std::memcmp(bytes.data(), packet->data, bytes.size()) != 0)
      return kPL_MovieSampleTableErr;
    if (packet->size > 0 && dvdPcm) {
      TakeDvdPcm(es->get(), packet->data, packet->size, start, packet->pts);
    } else if (packet->size > 0) {
      AddPiece((*es)->pieces.get(), start, UInt32(packet->size));
      Feed(es->get(), packet->data, packet->size, packet->pts, packet->dts);
    }
    av_packet_unref(packet.get());
  }
  for (auto &es : *streams)
    if (es->parser != nullptr) Feed(es.get(), nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
  // A file may also end inside a packet that the reader does not hand out (its header, or a stream not read).
  if (!cut && read > 0) cut = EndsInsideAPacket(fd, read, fileSize, &cutStream);
  if (cut) LeaveOutCutFrames(streams, cutStream, cutAtFrame, cutFed, picturesLeftOut);
  return noErr;
}

// The pixel aspect of an MPEG-2 sequence from its display aspect code.
AVRational Mpeg2PixelAspect(int aspectCode, int width, int height) {
  static const AVRational kDisplay[] = {{0, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
  if (aspectCode < 1 || aspectCode > 4 || width <= 0 || height <= 0) return AVRational{0, 1};
  if (aspectCode == 1) return AVRational{1, 1};
  return av_mul_q(kDisplay[aspectCode], AVRational{height, width});
}

// Pictures evenly spaced at the frame rate in decode order, shown in the order of their temporal references
// (counted from each group of pictures); the decoder's delay is skipped by the track's edit.
bool PlanMpegVideo(const ElementaryStream &es, PlannedTrack *plan) {
  const std::vector<ParsedFrame> &frames = es.frames;
  const AVRational rate = es.context->framerate;
  if (frames.empty() || rate.num <= 0 || rate.den <= 0 || es.context->width <= 0 || es.context->height <= 0 ||
      es.context->width > 0x7FFF || es.context->height > 0x7FFF)
    return false;
  const double frameDuration = double(kMpegClock) * rate.den / rate.num;
  const size_t n = frames.size();
  // Display ranks: temporal reference within its group of pictures, groups in decode order.
  std::vector<SInt64> key(n);
  SInt64 groupStart = 0;
  for (size_t k = 0; k < n; ++k) {
    if (frames[k].headers.gop) groupStart = SInt64(k);
    key[k] = groupStart + frames[k].headers.temporalReference;
  }
  std::vector<size_t> byDisplay(n);
  std::iota(byDisplay.begin(), byDisplay.end(), size_t(0));
  std::stable_sort(byDisplay.begin(), byDisplay.end(), [&key](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<SInt64> rank(n);
  for (size_t r = 0; r < n; ++r) rank[byDisplay[r]] = SInt64(r);
  SInt64 delay = 0;
  for (size_t k = 0; k < n; ++k) delay = std::max(delay, SInt64(k) - rank[k]);
  auto at = [frameDuration](SInt64 frame) { return SInt64(std::llround(double(frame) * frameDuration)); };
  if (at(SInt64(n) + delay) > INT32_MAX) return false;
  bool mpeg2 = false;
  int aspectCode = 0;
  SInt64 start = AV_NOPTS_VALUE;
  for (size_t k = 0; k < n; ++k) {
    const ParsedFrame &f = frames[k];
    mpeg2 = mpeg2 || f.headers.mpeg2;
    if (aspectCode == 0) aspectCode = f.headers.aspectCode;
    if (start == AV_NOPTS_VALUE && f.pts != AV_NOPTS_VALUE) start = f.pts - at(rank[k]);
    const TimeValue duration = TimeValue(at(SInt64(k) + 1) - at(SInt64(k)));
    const SInt32 offset = SInt32(at(rank[k] + delay) - at(SInt64(k)));
    plan->samples.push_back(
        PlannedSample{SInt64(f.offset), f.size, 1, duration, offset, f.pictureType == AV_PICTURE_TYPE_I});
  }
  plan->mediaType = VideoMediaType;
  plan->timeScale = kMpegClock;
  plan->displayStart = at(delay);
  plan->startTs = start != AV_NOPTS_VALUE ? start : 0;
  plan->startTb = AVRational{1, kMpegClock};
  const int width = es.context->width, height = es.context->height;
  plan->width = Long2Fix(width);
  plan->height = Long2Fix(height);
  plan->description = ImageDescriptionBytes(mpeg2 ? 'm2v ' : 'm1v ', width, height);
  OSStatus err = noErr;
  switch (mpeg2 ? frames.front().fieldOrder : AV_FIELD_PROGRESSIVE) {
    case AV_FIELD_PROGRESSIVE: err = AddFieldInfo(&plan->description, kQTFieldsProgressiveScan, kQTFieldDetailUnknown); break;
    case AV_FIELD_TT:
    case AV_FIELD_TB: err = AddFieldInfo(&plan->description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineEarly); break;
    case AV_FIELD_BB:
    case AV_FIELD_BT: err = AddFieldInfo(&plan->description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineLate); break;
    default: break;
  }
  if (err == noErr && mpeg2) err = AddPixelAspect(&plan->description, Mpeg2PixelAspect(aspectCode, width, height));
  return err == noErr;
}

// Frames [first, last] of a stream through a fresh decoder, set up from the file's parameters of the stream
// when there are any (par may be null): false when none could be tried (no decoder, the bytes not read); else
// whether the last one decodes and the channels of what came out (0: nothing did).
bool DecodeFrames(const ElementaryStream &es, int fd, const AVCodecParameters *par, size_t first, size_t last,
                  bool *lastDecodes, int *channels) {
  if (es.pieces == nullptr || last >= es.frames.size()) return false;
  const AVCodec *codec = avcodec_find_decoder(es.codec);
  AVCodecContext *c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  Packet packet{av_packet_alloc()};
  AVFrame *frame = av_frame_alloc();
  bool tried = c != nullptr && packet != nullptr && frame != nullptr;
  if (tried && par != nullptr) {
    tried = avcodec_parameters_to_context(c, par) >= 0;
  } else if (tried) {
    c->sample_rate = es.context->sample_rate;
    av_channel_layout_copy(&c->ch_layout, &es.context->ch_layout);
  }
  tried = tried && avcodec_open2(c, codec, nullptr) >= 0;
  *channels = 0;
  for (size_t k = first; tried && k <= last; ++k) {
    const ParsedFrame &f = es.frames[k];
    if (av_new_packet(packet.get(), int(f.size)) < 0 ||
        PL_ReadStreamPieces(fd, *es.pieces, f.offset, packet->data, f.size) != noErr) {
      tried = false;
      break;
    }
    int r = avcodec_send_packet(c, packet.get());
    av_packet_unref(packet.get());
    if (k == last && r >= 0) r = avcodec_send_packet(c, nullptr);
    while (r >= 0) {
      r = avcodec_receive_frame(c, frame);
      if (r >= 0) *channels = frame->ch_layout.nb_channels;
      av_frame_unref(frame);
    }
    if (k == last) *lastDecodes = r == AVERROR(EAGAIN) || r == AVERROR_EOF;
  }
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return tried;
}

// Whether the stream's last frame is whole. The parser hands out what is left at the stream's end as a frame,
// also the first part of one that a cut file lost the rest of. Followed by the stream's first frame, a whole
// frame comes out of a fresh parser as it is; a part does not: the parser takes the next frame's bytes for
// the rest of it (it knows a frame's size from its header), or finds no frame.
bool LastFrameIsWhole(const ElementaryStream &es, int fd) {
  if (es.parser == nullptr || es.pieces == nullptr || es.frames.size() < 2) return true;
  const ParsedFrame &last = es.frames.back(), &first = es.frames.front();
  std::vector<UInt8> bytes(size_t(last.size) + first.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (PL_ReadStreamPieces(fd, *es.pieces, last.offset, bytes.data(), last.size) != noErr ||
      PL_ReadStreamPieces(fd, *es.pieces, first.offset, bytes.data() + last.size, first.size) != noErr)
    return true;  // nothing to tell
  ElementaryStream probe;
  if (OpenParser(&probe, es.id, es.codec) != noErr) return true;
  const UInt8 *data = bytes.data();
  int size = int(last.size + first.size);
  while (size > 0) {
    UInt8 *frame = nullptr;
    int frameSize = 0;
    const int used = av_parser_parse2(probe.parser, probe.context, &frame, &frameSize, data, size, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) return true;
    if (frameSize > 0) return UInt32(frameSize) == last.size;
    if (used == 0) break;
    data += used;
    size -= used;
  }
  return false;
}

// Compressed sound: its frames one sample each, at the sound's rate, described as `format` with the codec's
// atoms (may be empty).
bool PlanParsedSound(ElementaryStream *es, int fd, OSType format, const std::vector<UInt8> &cookie,
                     const AVCodecParameters *par, PlannedTrack *plan) {
  const int rate = es->context->sample_rate;
  if (format == 0 || rate <= 0 || es->frames.empty()) return false;
  bool decodes = true;
  int channels = es->context->ch_layout.nb_channels;
  // Parsers that do not tell the channels (DTS's): what the decoder makes of the first frames.
  if (channels <= 0 && DecodeFrames(*es, fd, par, 0, std::min<size_t>(2, es->frames.size() - 1), &decodes,
                                    &channels))
    av_channel_layout_default(&es->context->ch_layout, channels);
  // A frame cut short at the end of the stream (a recording stopped in the middle of one) is left out: it does
  // not decode, and readers of the movie would stumble on it.
  if (!LastFrameIsWhole(*es, fd)) es->frames.pop_back();
  if (es->frames.empty()) return false;
  SInt64 elapsed = 0;
  SInt64 start = AV_NOPTS_VALUE;
  for (const ParsedFrame &f : es->frames) {
    if (f.duration <= 0) return false;
    if (start == AV_NOPTS_VALUE && f.pts != AV_NOPTS_VALUE)
      start = f.pts - av_rescale(elapsed, kMpegClock, rate);
    plan->samples.push_back(PlannedSample{SInt64(f.offset), f.size, 1, f.duration, 0, true});
    elapsed += f.duration;
  }
  if (elapsed > INT32_MAX) return false;
  plan->description = SoundDescriptionOf(
      CompressedSoundFormat(format, es->context->ch_layout.nb_channels, rate, UInt32(es->frames.front().duration)),
      cookie);
  if (plan->description.empty()) return false;
  plan->mediaType = SoundMediaType;
  plan->timeScale = rate;
  plan->startTs = start != AV_NOPTS_VALUE ? start : 0;
  plan->startTb = AVRational{1, kMpegClock};
  return true;
}

// The chunks of one AVI stream as the file holds them, read through a second demultiplexer that joins and
// splits nothing (the first one's parser makes frames of compressed sound, and a frame that spans two chunks
// does not lie in the file as one); each is checked against the file's bytes. After damage, the chunks
// before it; a chunk that the file's end cuts short only when `cutToo`.
OSStatus RawStreamChunks(const AVFormatContext *format, int fd, size_t index, bool cutToo, std::vector<Chunk> *chunks) {
  AVFormatContext *raw = avformat_alloc_context();
  if (raw == nullptr) return memFullErr;
  raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  if (avformat_open_input(&raw, format->url, format->iformat, nullptr) < 0) return noErr;
  FormatContext owner{raw};
  if (index >= raw->nb_streams) return noErr;
  for (unsigned s = 0; s < raw->nb_streams; ++s)
    raw->streams[s]->discard = s == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  Packet packet{av_packet_alloc()};
  if (packet == nullptr) return memFullErr;
  std::vector<UInt8> bytes;
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (size_t(packet->stream_index) == index && packet->size > 0) {
      bytes.resize(size_t(packet->size));
      if (packet->pos < 0 || PL_ReadFully(fd, UInt64(packet->pos), bytes.data(), bytes.size()) != noErr ||
          std::memcmp(bytes.data(), packet->data, bytes.size()) != 0)
        break;
      if (!cutToo && (packet->flags & AV_PKT_FLAG_CORRUPT) != 0) break;
      chunks->push_back(Chunk{packet->pos, UInt32(packet->size), packet->pts, true});
    }
    av_packet_unref(packet.get());
  }
  return noErr;
}

// Compressed sound of an AVI file. Its chunks, one after another, are the stream of bytes its samples lie in
// (a stream data reference over pieces of the file); the codec's parser splits it into frames as ffmpeg's
// reader does, whatever the chunks' sizes: a chunk may hold several frames, a frame may span two chunks.
// Without a parser (AAC as MPEG-4 keeps it, ADPCM, GSM...) each chunk is a sample, as ffmpeg reads it, its
// duration the codec's for its size. An empty plan when the sound cannot be kept.
OSStatus PlanCompressedAVISound(AVFormatContext *format, int fd, size_t index, std::vector<Chunk> *chunks,
                                PlannedTrack *plan) {
  const AVStream *st = format->streams[index];
  AVCodecParameters *par = st->codecpar;
  const OSType kept = KeptSoundFormat(par);
  const OSType described = kept != 0 ? kept : WaveSoundFormat(par);
  ElementaryStream es;
  es.id = st->id;
  es.codec = par->codec_id;
  es.pieces = std::make_shared<PL_StreamPieces>();
  es.context = avcodec_alloc_context3(nullptr);
  if (es.context == nullptr) return memFullErr;
  es.context->codec_id = par->codec_id;
  es.context->codec_type = AVMEDIA_TYPE_AUDIO;
  es.context->sample_rate = par->sample_rate;
  if (av_channel_layout_copy(&es.context->ch_layout, &par->ch_layout) < 0) return memFullErr;
  const std::vector<UInt8> extradata(par->extradata, par->extradata + std::max(par->extradata_size, 0));
  if (!extradata.empty()) {  // some parsers read the configuration (Vorbis's)
    es.context->extradata = static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (es.context->extradata == nullptr) return memFullErr;
    std::memcpy(es.context->extradata, extradata.data(), extradata.size());
    es.context->extradata_size = int(extradata.size());
  }
  // The formats kept as they are split by their parser, AAC with its configuration a frame a chunk. Of the
  // others only those whose frames are the chunks (the codec has no parser: ADPCM, GSM...) are read here.
  es.parser = av_parser_init(par->codec_id);
  if (kept == 'mp4a') {
    av_parser_close(es.parser);
    es.parser = nullptr;
  }
  if ((kept == 0) != (es.parser == nullptr) && kept != 'mp4a') return noErr;
  // A chunk cut short is whole frames and the first part of one to a parser; without one, it is no frame.
  if (chunks->empty())
    if (OSStatus err = RawStreamChunks(format, fd, index, es.parser != nullptr, chunks); err != noErr) return err;
  std::vector<UInt8> bytes;
  for (const Chunk &c : *chunks) {
    if (c.size == 0) continue;
    bytes.resize(c.size);
    if (PL_ReadFully(fd, UInt64(c.offset), bytes.data(), bytes.size()) != noErr) break;  // cut: what came before
    AddPiece(es.pieces.get(), UInt64(c.offset), c.size);
    if (es.parser != nullptr) {
      Feed(&es, bytes.data(), int(c.size), AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    } else {
      // The frames a chunk holds, by its size for codecs of fixed blocks; else the codec's frame.
      int duration = av_get_audio_frame_duration2(par, int(c.size));
      if (duration <= 0) duration = par->frame_size;
      es.frames.push_back(ParsedFrame{es.out, c.size, 0, AV_NOPTS_VALUE, 0, duration, {}, AV_FIELD_UNKNOWN});
      es.fed += c.size;
      es.out += c.size;
    }
  }
  if (es.parser != nullptr) Feed(&es, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
  if (es.out != es.fed) return noErr;  // bytes that are no frame: not a stream of this codec
  const std::vector<UInt8> cookie =
      kept == 'mp4a' ? PL_MakeEsdsAtom(extradata, UInt32(std::max<int64_t>(par->bit_rate, 0)))
      : kept == 0    ? WaveFormatAtom(described, par)
                     : std::vector<UInt8>{};
  if (!PlanParsedSound(&es, fd, described, cookie, par, plan)) {
    *plan = PlannedTrack{};
    return noErr;
  }
  plan->pieces = es.pieces;
  plan->startTs = StreamStart(st);
  plan->startTb = st->time_base;
  return noErr;
}

// DVD LPCM as runs of sample frames over the stream, a second at most each (a frame may span two packets).
bool PlanDvdPcm(const ElementaryStream &es, PlannedTrack *plan) {
  const int rate = es.context->sample_rate, channels = es.context->ch_layout.nb_channels;
  if (es.frames.empty() || rate <= 0 || channels <= 0) return false;
  AudioStreamBasicDescription a{};
  a.mFormatID = kAudioFormatLinearPCM;
  a.mFormatFlags = kAudioFormatFlagIsBigEndian | kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  a.mSampleRate = rate;
  a.mBitsPerChannel = 16;
  a.mChannelsPerFrame = UInt32(channels);
  a.mFramesPerPacket = 1;
  a.mBytesPerFrame = a.mBytesPerPacket = UInt32(2 * channels);
  plan->description = SoundDescriptionOf(a, {});
  const UInt64 total = es.out / a.mBytesPerFrame;
  if (plan->description.empty() || total == 0 || total > UInt64(INT32_MAX)) return false;
  for (UInt64 frame = 0; frame < total; frame += UInt64(rate)) {
    const UInt32 count = UInt32(std::min<UInt64>(UInt64(rate), total - frame));
    plan->samples.push_back(
        PlannedSample{SInt64(frame * a.mBytesPerFrame), count * a.mBytesPerFrame, count, 1, 0, true});
  }
  plan->mediaType = SoundMediaType;
  plan->timeScale = rate;
  const SInt64 pts = es.frames.front().pts;
  plan->startTs = pts != AV_NOPTS_VALUE ? pts : 0;
  plan->startTb = AVRational{1, kMpegClock};
  return true;
}

OSStatus PlanMpeg(const std::string &path, Road road, const AVInputFormat *input, int fd, UInt64 fileSize,
                  std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                  std::vector<std::string> *soundLeftOut) {
  std::vector<std::unique_ptr<ElementaryStream>> streams;
  OSStatus err = noErr;
  bool videoStream = false, haveVideo = false;
  try {
    if (road == Road::kElementaryStream) {
      streams.push_back(std::make_unique<ElementaryStream>());
      if ((err = OpenParser(streams.front().get(), 0, AV_CODEC_ID_MPEG2VIDEO)) == noErr)
        err = ParseElementaryFile(fd, fileSize, streams.front().get());
    } else {
      err = ParseProgramStream(path, input, fd, fileSize, &streams, picturesLeftOut, soundLeftOut);
    }
    if (err != noErr) return err;
    // The first picture stream and every sound stream, each only when all its bytes came back as frames.
    std::stable_sort(streams.begin(), streams.end(), [](const auto &a, const auto &b) {
      return IsVideoCodec(a->codec) && !IsVideoCodec(b->codec);
    });
    videoStream =
        std::any_of(streams.begin(), streams.end(), [](const auto &es) { return IsVideoCodec(es->codec); });
    for (const auto &es : streams) {
      const bool video = IsVideoCodec(es->codec);
      if ((video && haveVideo) || es->out != es->fed) {
        if (video && !haveVideo) return kPL_MovieSampleTableErr;
        if (!video) soundLeftOut->push_back(CodecName(es->codec, es->context->bits_per_raw_sample));
        continue;
      }
      PlannedTrack plan;
      plan.pieces = es->pieces;
      const bool planned = video ? PlanMpegVideo(*es, &plan)
                           : es->codec == AV_CODEC_ID_PCM_DVD
                               ? PlanDvdPcm(*es, &plan)
                               : PlanParsedSound(es.get(), fd, SoundFormatOf(es->codec), {}, nullptr, &plan);
      if (planned) {
        haveVideo = haveVideo || video;
        plans->push_back(std::move(plan));
      } else if (!video) {
        soundLeftOut->push_back(CodecName(es->codec, es->context->bits_per_raw_sample));
      }
    }
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  // A picture stream whose only picture the end cuts short: a damaged file, not one of sound alone.
  if (videoStream && !haveVideo && *picturesLeftOut > 0) return kPL_MovieMdatHeaderErr;
  if (plans->empty()) return noMovieFound;
  *movieScale = kMpegClock;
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
  std::vector<std::string> soundLeftOut;
  TimeScale movieScale = 0;
  SInt32 picturesLeftOut = 0;
  OSStatus err = noErr;
  if (road == Road::kProgramStream || road == Road::kElementaryStream) {
    err = PlanMpeg(path, road, input, file.fd, fileSize, &plans, &movieScale, &picturesLeftOut, &soundLeftOut);
  } else {
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0) return noMovieFound;
    FormatContext format{raw};
    err = road == Road::kDV ? PlanDV(format.get(), fileSize, &plans, &movieScale, &picturesLeftOut)
                            : PlanAVI(format.get(), file.fd, fileSize, &plans, &movieScale, &picturesLeftOut,
                                      &soundLeftOut);
  }
  if (err != noErr) return err;
  if (road != Road::kProgramStream && road != Road::kElementaryStream) movieScale = MovieScaleFor(plans, movieScale);
  return BuildMovie(path, plans, movieScale, picturesLeftOut, std::move(soundLeftOut), movie);
}

std::vector<std::string> PL_GetMovieSoundLeftOut(Movie movie) {
  return movie != nullptr ? movie->soundLeftOut : std::vector<std::string>{};
}

SInt32 PL_GetMoviePicturesLeftOut(Movie movie) { return movie != nullptr ? movie->picturesLeftOut : 0; }
