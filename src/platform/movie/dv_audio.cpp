// DV sound through libavformat's DV reader, fed with the media's frames one by one.
#include "platform/movie/dv_audio.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_toolbox.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kIOBufferSize = 1 << 16;

// The frames of the stretch, handed to the reader in order.
struct FrameFeed {
  Media media;
  TimeValue next;
  TimeValue end;
  Handle frame;
  size_t used = 0;
  size_t size = 0;
  OSStatus error = noErr;
};

int ReadFrames(void *opaque, uint8_t *buf, int bufSize) {
  auto *feed = static_cast<FrameFeed *>(opaque);
  if (feed->used == feed->size) {
    if (feed->next >= feed->end) return AVERROR_EOF;
    SInt32 size = 0;
    TimeValue sampleTime = 0, duration = 0;
    OSErr err = GetMediaSample(feed->media, feed->frame, 0, &size, feed->next, &sampleTime, &duration, nullptr, nullptr,
                               1, nullptr, nullptr);
    if (err != noErr || duration <= 0) {
      feed->error = err != noErr ? OSStatus(err) : OSStatus(kPL_DVFramesErr);
      return AVERROR(EIO);
    }
    feed->next = sampleTime + duration;
    feed->size = size_t(size);
    feed->used = 0;
  }
  size_t n = std::min(size_t(bufSize), feed->size - feed->used);
  std::memcpy(buf, *feed->frame + feed->used, n);
  feed->used += n;
  return int(n);
}

}  // namespace

OSStatus PL_ExtractDVAudioStream(Media dvMedia, TimeValue mediaStart, TimeValue mediaDuration, PL_DVAudioSinkProc sink,
                                 void *refCon) {
  if (dvMedia == nullptr || sink == nullptr || mediaStart < 0) return paramErr;
  TimeValue mediaEnd = GetMediaDuration(dvMedia);
  if (mediaDuration >= 0) mediaEnd = TimeValue(std::min<SInt64>(mediaEnd, SInt64(mediaStart) + mediaDuration));
  FrameFeed feed{dvMedia, mediaStart, mediaEnd, NewHandle(0)};
  if (feed.frame == nullptr) return MemError();
  const AVInputFormat *dv = av_find_input_format("dv");
  auto *ioBuffer = static_cast<uint8_t *>(av_malloc(kIOBufferSize));
  AVIOContext *io = ioBuffer ? avio_alloc_context(ioBuffer, kIOBufferSize, 0, &feed, ReadFrames, nullptr, nullptr) : nullptr;
  AVFormatContext *format = io ? avformat_alloc_context() : nullptr;
  OSStatus err = noErr;
  if (dv == nullptr) err = kPL_DVFramesErr;
  else if (format == nullptr) err = memFullErr;
  if (err == noErr) {
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&format, nullptr, dv, nullptr) < 0) {
      format = nullptr;  // freed by the failed open
      err = feed.error != noErr ? feed.error : OSStatus(kPL_DVFramesErr);
    }
  }
  int audioStream = -1, rate = 0, count = 0;
  bool any = false;
  std::vector<UInt8> swapped;
  const double span = double(std::max<SInt64>(1, SInt64(mediaEnd) - mediaStart));
  if (err == noErr) {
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
      if (audioStream < 0 && par->codec_type == AVMEDIA_TYPE_AUDIO) {
        audioStream = packet->stream_index;
        rate = par->sample_rate;
        count = par->ch_layout.nb_channels;
      }
      if (packet->stream_index == audioStream && par->codec_id == AV_CODEC_ID_PCM_S16LE && count > 0 && rate > 0) {
        // Little-endian from the reader, big-endian ('twos') for the movie library; whole sample frames only.
        const size_t bytes = size_t(packet->size) / (2 * size_t(count)) * (2 * size_t(count));
        swapped.resize(bytes);
        for (size_t i = 0; i + 1 < bytes; i += 2) {
          swapped[i] = packet->data[i + 1];
          swapped[i + 1] = packet->data[i];
        }
        if (bytes > 0) {
          any = true;
          err = sink(swapped.data(), bytes, UInt32(rate), UInt16(count),
                     std::clamp(double(feed.next - mediaStart) / span, 0.0, 1.0), refCon);
        }
      }
      av_packet_unref(packet);
    }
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
  if (err != noErr) return err;
  return any ? OSStatus(noErr) : OSStatus(kPL_NoDVAudioErr);
}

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
  if (frames) *frames = UInt32(g.samples.size() / (2 * size_t(g.channels)));
  return noErr;
}
