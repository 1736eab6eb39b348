// DV sound through libavformat's DV reader, fed with the media's frames one by one.
#include "platform/movie/dv_audio.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"

extern "C" {
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

const AVDVProfile *PL_DVFrameProfile(const UInt8 *frame, size_t size) {
  if (frame == nullptr || size < DV_PROFILE_BYTES || (frame[0] >> 5) != 0 || (frame[80] >> 5) != 1) return nullptr;
  const AVDVProfile *profile = av_dv_frame_profile(nullptr, frame, unsigned(std::min<size_t>(size, 0x7FFFFFFF)));
  return profile != nullptr && size_t(profile->frame_size) <= size ? profile : nullptr;
}

bool PL_IsDVDropout(const UInt8 *frame, size_t size, size_t streamFrameSize) {
  const AVDVProfile *profile = PL_DVFrameProfile(frame, size);
  return profile == nullptr || size_t(profile->frame_size) != streamFrameSize;
}

namespace {

constexpr int kIOBufferSize = 1 << 16;

// What became of a frame handed on: a dropout's stand-in (its sound silenced), and how many frame times past
// its own it is shown for (pictures lost after it), each a frame of silence after its sound.
struct FedFrame {
  bool standIn = false;
  UInt32 longer = 0;
};

// The frames of the stretch that begin in it, handed to the reader in order (one that began before belongs
// to the stretch before). A frame that is no frame of the stream's size goes to the reader as the last one
// that is, so that the reader keeps its place.
struct FrameFeed {
  Media media = nullptr;
  TimeValue start = 0;
  TimeValue next = 0;
  TimeValue end = 0;
  Handle frame = nullptr;  // the last frame of the stream's size
  Handle read = nullptr;   // the frame read last
  const AVDVProfile *profile = nullptr;  // the first frame's
  double period = 0;                     // a frame's time in the media's time scale
  size_t used = 0;
  size_t size = 0;
  std::vector<FedFrame> fed;
  OSStatus error = noErr;
};

// Reads the sample at `time` into `into`: its size, profile (null where none is named), time and duration.
OSStatus ReadFrame(Media media, TimeValue time, Handle into, size_t *size, const AVDVProfile **profile,
                   TimeValue *sampleTime, TimeValue *duration) {
  SInt32 read = 0;
  const OSErr err =
      GetMediaSample(media, into, 0, &read, time, sampleTime, duration, nullptr, nullptr, 1, nullptr, nullptr);
  if (err != noErr) return err;
  if (*duration <= 0) return kPL_DVFramesErr;
  *size = size_t(std::max<SInt32>(read, 0));
  *profile = PL_DVFrameProfile(reinterpret_cast<const UInt8 *>(*into), *size);
  return noErr;
}

// The first DV frame of the stretch from `from` to the feed's end, else from the media's start: the one that
// stands in for dropouts before any other. The stretch alone is looked through first: a tape that ends in
// blank frames would otherwise have its whole blank tail read again for every stretch of it.
// kPL_DVFramesErr when the media holds none.
OSStatus FindFirstFrame(FrameFeed *feed, TimeValue from) {
  const TimeValue mediaEnd = GetMediaDuration(feed->media);
  for (const auto &[start, end] : {std::pair{from, std::min(feed->end, mediaEnd)}, std::pair{TimeValue(0), mediaEnd}}) {
    for (TimeValue t = start; t < end;) {
      TimeValue sampleTime = 0, duration = 0;
      size_t size = 0;
      const AVDVProfile *profile = nullptr;
      if (OSStatus err = ReadFrame(feed->media, t, feed->frame, &size, &profile, &sampleTime, &duration); err != noErr)
        return err;
      if (profile != nullptr) {
        feed->profile = profile;
        return noErr;
      }
      t = sampleTime + duration;
    }
  }
  return kPL_DVFramesErr;
}

int ReadFrames(void *opaque, uint8_t *buf, int bufSize) {
  auto *feed = static_cast<FrameFeed *>(opaque);
  while (feed->used == feed->size) {
    if (feed->next >= feed->end) return AVERROR_EOF;
    const AVDVProfile *profile = nullptr;
    size_t size = 0;
    TimeValue sampleTime = 0, duration = 0;
    OSStatus err = ReadFrame(feed->media, feed->next, feed->read, &size, &profile, &sampleTime, &duration);
    if (err != noErr) {
      feed->error = err;
      return AVERROR(EIO);
    }
    feed->next = sampleTime + duration;
    if (sampleTime < feed->start) continue;
    // A frame of another size would move the reader's place as well.
    const bool dropout =
        PL_IsDVDropout(reinterpret_cast<const UInt8 *>(*feed->read), size, size_t(feed->profile->frame_size));
    if (!dropout) std::swap(feed->read, feed->frame);
    FedFrame f;
    f.standIn = dropout;
    if (feed->period > 0)
      f.longer = UInt32(std::clamp<double>(std::llround(double(duration) / feed->period) - 1, 0, 1 << 20));
    try {
      feed->fed.push_back(f);
    } catch (const std::bad_alloc &) {
      feed->error = memFullErr;
      return AVERROR(ENOMEM);
    }
    // Only the profile's frame: bytes behind it would move the reader's place.
    feed->size = size_t(feed->profile->frame_size);
    feed->used = 0;
  }
  size_t n = std::min(size_t(bufSize), feed->size - feed->used);
  std::memcpy(buf, *feed->frame + feed->used, n);
  feed->used += n;
  return int(n);
}

}  // namespace

OSStatus PL_ExtractDVAudioStream(Media dvMedia, TimeValue mediaStart, TimeValue mediaDuration, PL_DVAudioSinkProc sink,
                                 void *refCon, Float64 *dropoutSeconds) {
  if (dropoutSeconds != nullptr) *dropoutSeconds = 0;
  if (dvMedia == nullptr || sink == nullptr || mediaStart < 0) return paramErr;
  TimeValue mediaEnd = GetMediaDuration(dvMedia);
  if (mediaDuration >= 0) mediaEnd = TimeValue(std::min<SInt64>(mediaEnd, SInt64(mediaStart) + mediaDuration));
  FrameFeed feed;
  feed.media = dvMedia;
  feed.start = mediaStart;
  feed.next = mediaStart;
  feed.end = mediaEnd;
  feed.frame = NewHandle(0);
  feed.read = NewHandle(0);
  if (feed.frame == nullptr || feed.read == nullptr) {
    DisposeHandle(feed.frame);
    DisposeHandle(feed.read);
    return memFullErr;
  }
  OSStatus err = mediaStart < mediaEnd ? FindFirstFrame(&feed, mediaStart) : OSStatus(kPL_NoDVAudioErr);
  if (err == noErr && feed.profile->time_base.den > 0)
    feed.period = double(GetMediaTimeScale(dvMedia)) * feed.profile->time_base.num / feed.profile->time_base.den;
  const AVInputFormat *dv = av_find_input_format("dv");
  auto *ioBuffer = err == noErr ? static_cast<uint8_t *>(av_malloc(kIOBufferSize)) : nullptr;
  AVIOContext *io = ioBuffer ? avio_alloc_context(ioBuffer, kIOBufferSize, 0, &feed, ReadFrames, nullptr, nullptr) : nullptr;
  AVFormatContext *format = io ? avformat_alloc_context() : nullptr;
  if (err == noErr && dv == nullptr) err = kPL_DVFramesErr;
  else if (err == noErr && format == nullptr) err = memFullErr;
  bool nothingBegins = false;
  if (err == noErr) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, nullptr, dv, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      // No frame begins in the stretch (one shown longer covers it): its sound came with that frame's.
      if (feed.error == noErr && feed.fed.empty()) nothingBegins = true;
      else err = feed.error != noErr ? feed.error : OSStatus(kPL_DVFramesErr);
    }
  }
  int audioStream = -1, rate = 0, count = 0;
  bool any = false;
  std::vector<UInt8> swapped, zeros;
  const double span = double(std::max<SInt64>(1, SInt64(mediaEnd) - mediaStart));
  // Each frame's sound follows its picture (720-line DV: each pair of frames' sound, after one of them). A
  // frame that brought none (a dropout, or a frame without sound) gets a silence as long as the sound before,
  // and a frame shown longer one for each frame time more, so that the sound after it keeps its time; one
  // before any sound came gets it once the first sound tells how long.
  const SInt64 perSound = feed.profile != nullptr && feed.profile->height == 720 ? 2 : 1;
  SInt64 frame = -1;       // the frame of the last picture read
  SInt64 unsounded = 0;    // frames read since the last sound
  size_t owed = 0;         // silences due before any sound came
  size_t lastBytes = 0;    // the last sound's length
  auto give = [&](const std::vector<UInt8> &samples, size_t bytes) {
    return sink(samples.data(), bytes, UInt32(rate), UInt16(count),
                std::clamp(double(feed.next - mediaStart) / span, 0.0, 1.0), refCon);
  };
  auto silence = [&](size_t frames) -> OSStatus {
    if (lastBytes == 0) {
      owed += frames;
      return noErr;
    }
    zeros.assign(lastBytes, 0);
    OSStatus e = noErr;
    for (size_t k = 0; k < frames && e == noErr; ++k) e = give(zeros, lastBytes);
    return e;
  };
  // The silences due after a frame's sound for the frame times it is shown longer.
  auto longer = [&feed, perSound](SInt64 k) {
    return k >= 0 && size_t(k) < feed.fed.size() ? size_t(feed.fed[size_t(k)].longer / UInt32(perSound)) : size_t(0);
  };
  if (err == noErr && format != nullptr) {
    AVPacket *packet = av_packet_alloc();
    if (packet == nullptr) err = memFullErr;
    while (err == noErr) {
      int r = av_read_frame(format, packet);
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        err = feed.error != noErr ? feed.error : OSStatus(kPL_DVFramesErr);
        break;
      }
      const AVCodecParameters *par = format->streams[packet->stream_index]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (++unsounded > perSound) {
          err = silence(1);
          unsounded -= perSound;
        }
        if (err == noErr) err = silence(longer(frame));
        ++frame;
        av_packet_unref(packet);
        continue;
      }
      if (audioStream < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioStream = packet->stream_index;
        rate = par->sample_rate;
        count = par->ch_layout.nb_channels;
      }
      if (packet->stream_index == audioStream && par->codec_id == AV_CODEC_ID_PCM_S16LE && count > 0 && rate > 0) {
        // Little-endian from the reader, big-endian ('twos') for the movie library; whole sample frames only.
        const size_t bytes = size_t(packet->size) / (2 * size_t(count)) * (2 * size_t(count));
        const bool standIn = frame >= 0 && size_t(frame) < feed.fed.size() && feed.fed[size_t(frame)].standIn;
        swapped.resize(bytes);
        for (size_t i = 0; i + 1 < bytes; i += 2) {
          swapped[i] = standIn ? 0 : packet->data[i + 1];
          swapped[i + 1] = standIn ? 0 : packet->data[i];
        }
        if (bytes > 0 && standIn && dropoutSeconds != nullptr)
          *dropoutSeconds += double(bytes / (2 * size_t(count))) / rate;
        if (bytes > 0) {
          unsounded = 0;
          any = true;
          lastBytes = bytes;
          err = silence(std::exchange(owed, 0));
          if (err == noErr) err = give(swapped, bytes);
        }
      }
      av_packet_unref(packet);
    }
    if (err == noErr && unsounded >= perSound) err = silence(size_t(unsounded / perSound));
    if (err == noErr) err = silence(longer(frame));
    av_packet_free(&packet);
    if (err == noErr && feed.error != noErr) err = feed.error;
  }
  if (format != nullptr) avformat_close_input(&format);
  if (io != nullptr) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  } else if (ioBuffer != nullptr) {
    av_free(ioBuffer);
  }
  DisposeHandle(feed.frame);
  DisposeHandle(feed.read);
  if (err != noErr) return err;
  return any || nothingBegins ? OSStatus(noErr) : OSStatus(kPL_NoDVAudioErr);
}

Float64 PL_GetMovieDVDropoutSilence(Movie movie) { return movie != nullptr ? movie->dvDropoutSilence : 0; }

namespace {

struct Gathered {
  std::vector<UInt8> samples;
  UInt32 rate = 0;
  UInt16 channels = 0;
};

OSStatus Gather(const UInt8 *samples, size_t bytes, UInt32 sampleRate, UInt16 channels, double, void *refCon) {
  auto *g = static_cast<Gathered *>(refCon);
  try {
    g->samples.insert(g->samples.end(), samples, samples + bytes);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  g->rate = sampleRate;
  g->channels = channels;
  return noErr;
}

}  // namespace

OSStatus PL_ExtractDVAudio(Media dvMedia, TimeValue mediaStart, TimeValue mediaDuration, Handle pcm,
                           UInt32 *sampleRate, UInt16 *channels, UInt32 *frames) {
  if (dvMedia == nullptr || pcm == nullptr || mediaStart < 0) return paramErr;
  Gathered g;
  OSStatus err = PL_ExtractDVAudioStream(dvMedia, mediaStart, mediaDuration, Gather, &g);
  if (err != noErr) return err;
  if (g.samples.size() > size_t(0x7FFFFFFF)) return memFullErr;  // more than a handle holds
  SetHandleSize(pcm, Size(g.samples.size()));
  if (MemError() != noErr) return MemError();
  std::memcpy(*pcm, g.samples.data(), g.samples.size());
  if (sampleRate) *sampleRate = g.rate;
  if (channels) *channels = g.channels;
  if (frames) *frames = g.channels > 0 ? UInt32(g.samples.size() / (2 * size_t(g.channels))) : 0;
  return noErr;
}
