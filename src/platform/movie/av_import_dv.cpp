// Raw DV streams: one video sample a frame at the stream's fixed frame size, and the sound inside the frames.
#include "platform/movie/av_import_internal.h"

#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace pl_import {

namespace {

// Frames read past the first, at opening, to find the sound the frames carry (two seconds of 25-frame DV).
constexpr int kFramesToFindSound = 100;

}  // namespace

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
OSStatus DVDescription(OSType cType, const AVCodecParameters *par, std::vector<UInt8> *description) {
  *description = ImageDescriptionBytes(cType, par->width, par->height);
  OSStatus err = par->height >= 1080  ? AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineEarly)
                 : par->height >= 720 ? AddFieldInfo(description, kQTFieldsProgressiveScan, kQTFieldDetailUnknown)
                                      : AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailSpatialFirstLineLate);
  if (err == noErr) err = AddPixelAspect(description, par->sample_aspect_ratio);
  return err;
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
  // Probing reads the first frame only: a tape's dropout behind it would describe the stream, since the reader
  // and the decoder take its zeros for DV of another kind (525 lines) and keep the last kind they met.
  format->probesize = 32;
  if (avformat_find_stream_info(format, nullptr) < 0) return noMovieFound;
  const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0) return noMovieFound;
  const AVStream *vs = format->streams[v];
  // The packets read while probing come again from the start: the first frame shows where the frames begin
  // and how large all of them are.
  Packet packet{av_packet_alloc()};
  if (packet == nullptr) return memFullErr;
  int r = 0;
  while ((r = av_read_frame(format, packet.get())) >= 0 && packet->stream_index != v) av_packet_unref(packet.get());
  if (r < 0 || packet->size <= 0 || packet->pos < 0) return noMovieFound;
  const UInt64 first = UInt64(packet->pos), frameSize = UInt64(packet->size);
  // The stream as its first frame tells it: the reader takes each frame it reads for its stream's kind, and a
  // dropout among those read for the sound below (zeros, read as 525-line DV) would change its rate and size.
  const AVRational timeBase = vs->time_base;
  std::unique_ptr<AVCodecParameters, void (*)(AVCodecParameters *)> par(
      avcodec_parameters_alloc(), [](AVCodecParameters *p) { avcodec_parameters_free(&p); });
  if (par == nullptr || avcodec_parameters_copy(par.get(), vs->codecpar) < 0) return memFullErr;
  // The reader makes the sound's stream with the first frame that carries sound, which may come a little later.
  for (int k = 0; k < kFramesToFindSound && av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0; ++k) {
    av_packet_unref(packet.get());
    if (av_read_frame(format, packet.get()) < 0) break;
  }
  const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const UInt64 frames = first < fileSize ? (fileSize - first) / frameSize : 0;
  // A frame the file's end cuts short is left out; a file without a whole one is damaged.
  if (first < fileSize && (fileSize - first) % frameSize != 0) *picturesLeftOut = 1;
  if (frames == 0) return *picturesLeftOut > 0 ? OSStatus(kPL_MovieMdatHeaderErr) : OSStatus(noMovieFound);
  if (frames > INT32_MAX) return kPL_MovieSampleTableErr;
  PlannedTrack video;
  video.mediaType = VideoMediaType;
  TimeValue duration = 0;
  if (!FrameTiming(timeBase, &video.timeScale, &duration)) return kPL_MovieSampleTableErr;
  const OSType cType = DVCodecType(int(frameSize), par.get(), av_inv_q(timeBase));
  if (cType == 0) return noMovieFound;
  OSStatus err = DVDescription(cType, par.get(), &video.description);
  if (err != noErr) return err;
  video.width = Long2Fix(par->width);
  video.height = Long2Fix(par->height);
  try {
    // The frames lie end to end at one size: a few records of many frames each (as many as a 32-bit size holds)
    // describe them all, so that opening an hour of DV costs no more memory than opening a minute of it.
    const UInt64 perRecord = std::max<UInt64>(1, UINT32_MAX / frameSize);
    for (UInt64 k = 0; k < frames; k += perRecord) {
      const UInt64 n = std::min(perRecord, frames - k);
      video.samples.push_back(
          PlannedSample{SInt64(first + k * frameSize), UInt32(n * frameSize), UInt32(n), duration, 0, true});
    }
    plans->push_back(video);
    PlannedTrack sound;
    if (PlanDVSound(video, a >= 0 ? format->streams[a] : nullptr, &sound)) plans->push_back(std::move(sound));
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  *movieScale = video.timeScale;
  return noErr;
}

}  // namespace pl_import
