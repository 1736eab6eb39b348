// Samples to and from doubles, and libavcodec's audio decoders and encoders (see the header).
#include "platform/movie/audio_codecs.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---- Linear PCM ----

UInt64 LoadWord(const UInt8 *p, UInt32 bytes, bool bigEndian) {
  // Assembles the bytes so that the first one is most significant when big-endian and least
  // significant otherwise. For example, the little-endian bytes 0x12 0x34 give 0x3412.
  UInt64 v = 0;
  for (UInt32 i = 0; i < bytes; ++i) v |= UInt64(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
  return v;
}

void StoreWord(UInt8 *p, UInt64 v, UInt32 bytes, bool bigEndian) {
  // The inverse of LoadWord, writing the low `bytes` bytes of v in the same order.
  for (UInt32 i = 0; i < bytes; ++i) p[bigEndian ? i : bytes - 1 - i] = UInt8(v >> (8 * (bytes - 1 - i)));
}

double SampleToDouble(const UInt8 *p, const AudioStreamBasicDescription &f) {
  const UInt32 bytes = PL_PCMSampleBytes(f);
  const bool bigEndian = (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
  const UInt64 word = LoadWord(p, bytes, bigEndian);
  // Float formats reinterpret a 4-byte word as float and any other width as the 8 bytes of a
  // double.
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
    if (bytes == 4) {
      const UInt32 w = UInt32(word);
      float v;
      std::memcpy(&v, &w, 4);
      return v;
    }
    double v;
    std::memcpy(&v, &word, 8);
    return v;
  }
  const int bits = int(bytes * 8);
  SInt64 v = SInt64(word);
  if (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) {
    // Sign-extends two's complement. For example, the 24-bit word 0xFFFFFF has bit 23 set and
    // becomes -1.
    if (bits < 64 && (v & (SInt64(1) << (bits - 1)))) v -= SInt64(1) << bits;
  } else {
    // Unsigned samples are offset binary: with 8 bits, 0x80 is 0 and 0x00 is -128.
    v -= SInt64(1) << (bits - 1);  // offset binary
  }
  // Divides by 2 to the power (bits - 1), so the most negative value is -1.0 and the largest is
  // just below 1.0. For example, 16-bit 32767 gives about 0.99997.
  return double(v) / double(SInt64(1) << (bits - 1));
}

void DoubleToSample(double x, const AudioStreamBasicDescription &f, UInt8 *p) {
  const UInt32 bytes = PL_PCMSampleBytes(f);
  const bool bigEndian = (f.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) {
    UInt64 word;
    if (bytes == 4) {
      const float v = float(x);
      UInt32 w;
      std::memcpy(&w, &v, 4);
      word = w;
    } else {
      std::memcpy(&word, &x, 8);
    }
    StoreWord(p, word, bytes, bigEndian);
    return;
  }
  const int bits = int(bytes * 8);
  // The integer range is [-scale, scale - 1]. With 16 bits, an input of 1.0 gives 32768, which is
  // clamped to 32767, and -1.0 gives -32768.
  const double scale = double(SInt64(1) << (bits - 1));
  const double lo = -scale, hi = scale - 1.0;
  SInt64 v = SInt64(std::nearbyint(std::clamp(x * scale, lo, hi)));
  // Unsigned formats shift back to offset binary, so 8-bit 0 is stored as 0x80.
  if (!(f.mFormatFlags & kAudioFormatFlagIsSignedInteger)) v += SInt64(1) << (bits - 1);
  StoreWord(p, UInt64(v), bytes, bigEndian);
}

// ---- libavcodec ----

void AppendFrame(const AVFrame *frame, std::vector<double> *out) {
  // Appends frame->nb_samples × channels doubles, interleaved. A planar frame has one plane per
  // channel, indexed by sample, and a packed frame has one plane indexed by sample × channels +
  // channel.
  const int channels = frame->ch_layout.nb_channels;
  const auto format = AVSampleFormat(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t at = out->size();
  out->resize(at + size_t(frame->nb_samples) * size_t(channels));
  double *o = out->data() + at;
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const int plane = planar ? c : 0;
      const int index = planar ? i : i * channels + c;
      const UInt8 *data = frame->extended_data[plane];
      double v = 0;
      // Integer types are scaled to [-1, 1) as in SampleToDouble, floats are taken as they are,
      // and any other sample type gives 0.
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: v = (double(data[index]) - 128.0) / 128.0; break;
        case AV_SAMPLE_FMT_S16: v = double(reinterpret_cast<const int16_t *>(data)[index]) / 32768.0; break;
        case AV_SAMPLE_FMT_S32: v = double(reinterpret_cast<const int32_t *>(data)[index]) / 2147483648.0; break;
        case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(data)[index]; break;
        case AV_SAMPLE_FMT_DBL: v = reinterpret_cast<const double *>(data)[index]; break;
        default: break;
      }
      *o++ = v;
    }
  }
}

void FillFrame(AVFrame *frame, const double *in, int count, int channels) {
  const auto format = AVSampleFormat(frame->format);
  const bool planar = av_sample_fmt_is_planar(format);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Input is clamped to [-1, 1] and then scaled as DoubleToSample does; sample types not
      // listed leave the frame's bytes as they were.
      const double x = std::clamp(in[size_t(i) * channels + c], -1.0, 1.0);
      const int plane = planar ? c : 0;
      const int index = planar ? i : i * channels + c;
      UInt8 *data = frame->extended_data[plane];
      switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t *>(data)[index] = int16_t(std::nearbyint(std::clamp(x * 32768.0, -32768.0, 32767.0)));
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t *>(data)[index] =
              int32_t(std::nearbyint(std::clamp(x * 2147483648.0, -2147483648.0, 2147483647.0)));
          break;
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float *>(data)[index] = float(x); break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double *>(data)[index] = x; break;
        default: break;
      }
    }
  }
}

// The length of an MPEG-4 descriptor at p (up to four bytes of seven bits).
bool DescriptorLength(const UInt8 *&p, const UInt8 *end, UInt32 *length) {
  *length = 0;
  // Each byte gives seven bits, most significant first, and a clear high bit ends the length. For
  // example, 0x80 0x80 0x80 0x16 gives 22, the form PutDescriptor writes.
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return false;
    const UInt8 b = *p++;
    *length = (*length << 7) | (b & 0x7F);
    if (!(b & 0x80)) return true;
  }
  return true;
}

// The decoder-specific info (the AudioSpecificConfig) inside an 'esds' payload.
bool AudioSpecificConfig(const std::vector<UInt8> &esds, std::vector<UInt8> *config) {
  const UInt8 *p = esds.data() + 4, *end = esds.data() + esds.size();  // behind version and flags
  if (esds.size() < 4) return false;
  while (p < end) {
    const UInt8 tag = *p++;
    UInt32 length = 0;
    // The length is checked against the bytes left before the body is used.
    if (!DescriptorLength(p, end, &length) || length > UInt32(end - p)) return false;
    // An ES descriptor starts with a 2-byte id and a flags byte. Flag 0x80 adds a 2-byte stream
    // dependence, 0x40 a URL led by its length byte, and 0x20 a 2-byte OCR id. The walk then
    // continues into its children rather than skipping its body.
    if (tag == 0x03) {  // ES descriptor: id, flags, optional parts, then its children
      if (length < 3) return false;
      const UInt8 flags = p[2];
      p += 3;
      if (flags & 0x80) p += 2;
      if (flags & 0x40) {
        if (p >= end) return false;
        p += 1 + *p;
      }
      if (flags & 0x20) p += 2;
      continue;
    }
    // The decoder configuration's fixed fields are skipped, so that its child, the
    // decoder-specific info, is read next.
    if (tag == 0x04) {  // decoder configuration: 13 bytes, then its children
      if (length < 13) return false;
      p += 13;
      continue;
    }
    // Tag 0x05, the decoder-specific info, is the AudioSpecificConfig the AAC decoder takes as
    // extradata.
    if (tag == 0x05) {
      config->assign(p, p + length);
      return true;
    }
    // Any other descriptor is skipped whole.
    p += length;
  }
  return false;
}

// Always writes the length as four bytes, so a 2-byte body gets 0x80 0x80 0x80 0x02;
// DescriptorLength reads either form.
void PutDescriptor(std::vector<UInt8> *out, UInt8 tag, const std::vector<UInt8> &body) {
  out->push_back(tag);
  const UInt32 n = UInt32(body.size());
  out->push_back(UInt8(0x80 | ((n >> 21) & 0x7F)));
  out->push_back(UInt8(0x80 | ((n >> 14) & 0x7F)));
  out->push_back(UInt8(0x80 | ((n >> 7) & 0x7F)));
  out->push_back(UInt8(n & 0x7F));
  out->insert(out->end(), body.begin(), body.end());
}

}  // namespace

// Builds the descriptors from the inside out (the decoder-specific info inside the decoder
// configuration, that inside the ES descriptor), then puts the 'esds' header in front.
std::vector<UInt8> PL_MakeEsdsAtom(const std::vector<UInt8> &config, UInt32 bitRate) {
  std::vector<UInt8> decoderConfig = {0x40, 0x15, 0, 0x18, 0};  // AAC, audio stream, buffer 6144
  // The maximum and the average bit rate, both 32-bit big-endian and both given the same value.
  for (int i = 3; i >= 0; --i) decoderConfig.push_back(UInt8(bitRate >> (8 * i)));
  for (int i = 3; i >= 0; --i) decoderConfig.push_back(UInt8(bitRate >> (8 * i)));
  PutDescriptor(&decoderConfig, 0x05, config);
  std::vector<UInt8> es = {0, 0, 0};  // id 0, no flags
  PutDescriptor(&es, 0x04, decoderConfig);
  // A sync-layer configuration descriptor with its predefined value 2.
  PutDescriptor(&es, 0x06, {0x02});
  std::vector<UInt8> payload = {0, 0, 0, 0};  // version and flags
  PutDescriptor(&payload, 0x03, es);
  // Sized once and filled: GCC 12 at -O3 takes an insert after the 8-byte header for a write past the end
  // (-Warray-bounds), a false report.
  std::vector<UInt8> atom(8 + payload.size());
  // The atom's size counts its 8-byte header.
  PL_PutBE32(atom.data(), UInt32(atom.size()));
  PL_PutBE32(atom.data() + 4, 'esds');
  std::copy(payload.begin(), payload.end(), atom.begin() + 8);
  return atom;
}

namespace {

// A format not listed gives AV_CODEC_ID_NONE, which makes PL_NewAudioDecoder try WaveDecoderFor.
AVCodecID DecoderFor(AudioFormatID id) {
  switch (id) {
    case kAudioFormatMPEG4AAC: return AV_CODEC_ID_AAC;
    case kAudioFormatAppleLossless: return AV_CODEC_ID_ALAC;
    case kAudioFormatAppleIMA4: return AV_CODEC_ID_ADPCM_IMA_QT;
    case kAudioFormatULaw: return AV_CODEC_ID_PCM_MULAW;
    case kAudioFormatALaw: return AV_CODEC_ID_PCM_ALAW;
    case kAudioFormatMPEGLayer1: return AV_CODEC_ID_MP1;
    case kAudioFormatMPEGLayer2: return AV_CODEC_ID_MP2;
    case kAudioFormatMPEGLayer3: return AV_CODEC_ID_MP3;
    case kAudioFormatAC3: return AV_CODEC_ID_AC3;
    case kAudioFormatEnhancedAC3: return AV_CODEC_ID_EAC3;
    case 'dtsc': return AV_CODEC_ID_DTS;
    case 'Opus': return AV_CODEC_ID_OPUS;
    case 'fLaC': return AV_CODEC_ID_FLAC;
    default: return AV_CODEC_ID_NONE;
  }
}

// A WAVE format's codec ('ms' and the format tag, as QuickTime names it) by the tag.
AVCodecID WaveDecoderFor(AudioFormatID id) {
  // The upper 16 bits must spell 'ms'; the lower 16 bits are looked up as a tag in libavformat's
  // RIFF audio table.
  if ((id >> 16) != ('m' << 8 | 's')) return AV_CODEC_ID_NONE;
  const AVCodecTag *tags[] = {avformat_get_riff_audio_tags(), nullptr};
  return av_codec_get_id(tags, id & 0xFFFF);
}

UInt32 LittleEndian(const UInt8 *p, int bytes) {
  UInt32 v = 0;
  // Reads little-endian, so the bytes 0x10 0x27 give 0x2710.
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

// libavcodec's informational lines (an encoder's statistics when it closes) stay off the trace.
void QuietCodecs() {
  // Changes the level only while it is still libavcodec's default, AV_LOG_INFO, so any level the
  // program chose stays.
  if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_FATAL);
}

// Running out of memory maps to memFullErr; every other libav error maps to the caller's fallback.
OSStatus FromAV(int averr, OSStatus fallback) {
  if (averr >= 0) return noErr;
  if (averr == AVERROR(ENOMEM)) return memFullErr;
  return fallback;
}

}  // namespace

// Integer PCM of 8, 16, 24 or 32 bits, and float of 32 or 64 bits.
bool PL_IsSupportedPCM(const AudioStreamBasicDescription &f) {
  if (f.mFormatID != kAudioFormatLinearPCM) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsFloat) return f.mBitsPerChannel == 32 || f.mBitsPerChannel == 64;
  return f.mBitsPerChannel == 8 || f.mBitsPerChannel == 16 || f.mBitsPerChannel == 24 || f.mBitsPerChannel == 32;
}

// Appends frames × channels interleaved doubles after what `out` already holds.
void PL_PCMToDoubles(const AudioStreamBasicDescription &f, UInt32 channels, const void *bytes, size_t frames,
                     std::vector<double> *out) {
  const UInt32 sample = PL_PCMSampleBytes(f);
  const UInt8 *p = static_cast<const UInt8 *>(bytes);
  const size_t at = out->size();
  out->resize(at + frames * channels);
  for (size_t i = 0; i < frames * channels; ++i) (*out)[at + i] = SampleToDouble(p + i * sample, f);
}

void PL_DoublesToPCM(const AudioStreamBasicDescription &f, UInt32 channels, const double *in, size_t frames, void *bytes) {
  const UInt32 sample = PL_PCMSampleBytes(f);
  UInt8 *p = static_cast<UInt8 *>(bytes);
  for (size_t i = 0; i < frames * channels; ++i) DoubleToSample(in[i], f, p + i * sample);
}

// ---- Decoding ----

struct PL_AudioDecoder {
  AVCodecContext *context = nullptr;
  AVPacket *packet = nullptr;
  AVFrame *frame = nullptr;
  int channels = 0;
  // 34 bytes per channel, so stereo gives 68. Zero for other codecs, which take each packet whole.
  int blockAlign = 0;  // 'ima4': bytes of one packet
  // Set by the first flush call, so a later flush returns noErr without sending anything.
  bool drained = false;
};

OSStatus PL_NewAudioDecoder(const PL_SoundFormat &format, PL_AudioDecoder **decoder) {
  if (decoder == nullptr) return paramErr;
  *decoder = nullptr;
  const AudioStreamBasicDescription &a = format.asbd;
  // Needs at least one channel and a positive rate; a NaN rate also fails this test.
  if (a.mChannelsPerFrame == 0 || !(a.mSampleRate > 0)) return paramErr;
  QuietCodecs();
  AVCodecID id = DecoderFor(a.mFormatID);
  // A WAVE format's WAVEFORMATEX, in an atom of the format's type, gives the codec's parameters.
  std::vector<UInt8> wave;
  // Only a format that DecoderFor does not know and that maps to a codec through its 'ms' tag
  // needs the WAVE atom. That atom must hold the 18 fixed bytes plus the extra bytes its size
  // field at offset 16 announces, or there is noCodecErr.
  if (id == AV_CODEC_ID_NONE && (id = WaveDecoderFor(a.mFormatID)) != AV_CODEC_ID_NONE &&
      (!PL_FindAudioAtom(format.cookie, a.mFormatID, &wave) || wave.size() < 18 ||
       wave.size() < 18 + size_t(LittleEndian(wave.data() + 16, 2))))
    return noCodecErr;
  const AVCodec *codec = id != AV_CODEC_ID_NONE ? avcodec_find_decoder(id) : nullptr;
  if (codec == nullptr) return noCodecErr;
  auto *d = new (std::nothrow) PL_AudioDecoder;
  if (d == nullptr) return memFullErr;
  d->context = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  // PL_DisposeAudioDecoder frees whichever parts were made, because libav's free calls accept
  // null.
  if (d->context == nullptr || d->packet == nullptr || d->frame == nullptr) {
    PL_DisposeAudioDecoder(d);
    return memFullErr;
  }
  d->channels = int(a.mChannelsPerFrame);
  AVCodecContext *c = d->context;
  c->sample_rate = int(std::lround(a.mSampleRate));
  av_channel_layout_default(&c->ch_layout, d->channels);
  // The codec's configuration from its atoms.
  std::vector<UInt8> extradata, payload;
  if (a.mFormatID == kAudioFormatMPEG4AAC && PL_FindAudioAtom(format.cookie, 'esds', &payload)) {
    // The result is not checked: an 'esds' without a config leaves extradata empty.
    AudioSpecificConfig(payload, &extradata);
  } else if (a.mFormatID == kAudioFormatAppleLossless && PL_FindAudioAtom(format.cookie, 'alac', &payload)) {
    // The payload is wrapped back in its 8-byte atom header, size first.
    extradata.resize(8);  // the decoder takes the whole atom
    PL_PutBE32(extradata.data(), UInt32(8 + payload.size()));
    PL_PutBE32(extradata.data() + 4, 'alac');
    extradata.insert(extradata.end(), payload.begin(), payload.end());
  } else if (a.mFormatID == 'Opus' && PL_FindAudioAtom(format.cookie, 'dOps', &payload) && payload.size() >= 11) {
    // The decoder takes Ogg's head: the same fields, little-endian, behind its name.
    const UInt8 *p = payload.data();
    // An OpusHead is the 'OpusHead' name, version 1, the channel count, then pre-skip, input rate
    // and output gain turned from big- to little-endian, and then the mapping family.
    extradata = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, p[1], p[3], p[2], p[7], p[6], p[5], p[4], p[9], p[8], p[10]};
    // A channel mapping table follows only for a nonzero mapping family.
    if (p[10] != 0) extradata.insert(extradata.end(), payload.begin() + 11, payload.end());
  } else if (a.mFormatID == 'fLaC' && PL_FindAudioAtom(format.cookie, 'dfLa', &payload) && payload.size() > 4) {
    // The stream's metadata blocks behind the full box's version and flags, as a FLAC stream begins.
    extradata = {'f', 'L', 'a', 'C'};
    // The metadata blocks follow the 'fLaC' marker, skipping the box's 4 bytes of version and
    // flags.
    extradata.insert(extradata.end(), payload.begin() + 4, payload.end());
  }
  if (a.mFormatID == kAudioFormatAppleIMA4) {
    d->blockAlign = 34 * d->channels;
    c->block_align = d->blockAlign;
  }
  if (!wave.empty()) {
    // From the WAVEFORMATEX: average bytes per second × 8 gives the bit rate, then block align,
    // bits per sample, and the extra bytes after offset 18, which replace any extradata found
    // above.
    c->bit_rate = int64_t(LittleEndian(wave.data() + 8, 4)) * 8;
    c->block_align = int(LittleEndian(wave.data() + 12, 2));
    c->bits_per_coded_sample = int(LittleEndian(wave.data() + 14, 2));
    extradata.assign(wave.begin() + 18, wave.begin() + 18 + ptrdiff_t(LittleEndian(wave.data() + 16, 2)));
  }
  if (!extradata.empty()) {
    // Zero-filled padding is added after the data, as libavcodec requires of extradata.
    c->extradata = static_cast<uint8_t *>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (c->extradata == nullptr) {
      PL_DisposeAudioDecoder(d);
      return memFullErr;
    }
    std::memcpy(c->extradata, extradata.data(), extradata.size());
    c->extradata_size = int(extradata.size());
  }
  // A failed open frees the context together with the extradata it now holds.
  if (avcodec_open2(c, codec, nullptr) < 0) {
    PL_DisposeAudioDecoder(d);
    return codecOpenErr;
  }
  *decoder = d;
  return noErr;
}

void PL_DisposeAudioDecoder(PL_AudioDecoder *decoder) {
  if (decoder == nullptr) return;
  avcodec_free_context(&decoder->context);
  av_packet_free(&decoder->packet);
  av_frame_free(&decoder->frame);
  delete decoder;
}

UInt32 PL_AudioDecoderDelay(PL_AudioDecoder *decoder) {
  // The codec's delay in samples, or 0 when it reports none.
  return decoder != nullptr && decoder->context->delay > 0 ? UInt32(decoder->context->delay) : 0;
}

// A null packet flushes the decoder and collects its remaining frames.
OSStatus PL_AudioDecode(PL_AudioDecoder *decoder, const UInt8 *packet, size_t size, std::vector<double> *out) {
  if (decoder == nullptr || out == nullptr) return paramErr;
  if (packet == nullptr) {
    if (decoder->drained) return noErr;
    decoder->drained = true;
    avcodec_send_packet(decoder->context, nullptr);
  }
  // 'ima4' data comes as runs of packets: one at a time.
  const size_t step = packet != nullptr && decoder->blockAlign > 0 ? size_t(decoder->blockAlign) : size;
  // Each packet goes in steps of blockAlign, so 204 bytes of stereo 'ima4' become three sends of
  // 68; other codecs step by the whole size and send once. A flush runs the body once and stops at
  // the break below.
  for (size_t at = 0; packet == nullptr || at < size; at += step) {
    if (packet != nullptr) {
      const size_t n = std::min(step, size - at);
      if (av_new_packet(decoder->packet, int(n)) < 0) return memFullErr;
      std::memcpy(decoder->packet->data, packet + at, n);
      const int sent = avcodec_send_packet(decoder->context, decoder->packet);
      av_packet_unref(decoder->packet);
      // EAGAIN is accepted here, because the frames received below make room in the decoder.
      if (sent < 0 && sent != AVERROR(EAGAIN)) return FromAV(sent, codecBadDataErr);
    }
    for (;;) {
      const int got = avcodec_receive_frame(decoder->context, decoder->frame);
      // EAGAIN means the decoder needs more input, and EOF means the flush is complete.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
      if (got < 0) return FromAV(got, codecBadDataErr);
      // A frame whose channel count differs from the format's is rejected, because `out` is
      // interleaved by that count.
      if (decoder->frame->ch_layout.nb_channels != decoder->channels) {
        av_frame_unref(decoder->frame);
        return codecBadDataErr;
      }
      AppendFrame(decoder->frame, out);
      av_frame_unref(decoder->frame);
    }
    if (packet == nullptr) break;
  }
  return noErr;
}

// ---- Encoding ----

struct PL_AudioEncoder {
  AVCodecContext *context = nullptr;
  AVFrame *frame = nullptr;
  AVPacket *packet = nullptr;
  int channels = 0;
  UInt32 bitRate = 0;
  // Interleaved doubles left over from earlier calls, fewer than one codec frame except right
  // before the end.
  std::vector<double> waiting;  // frames not yet a whole codec frame
  // Set by the ending call; later calls return noErr without doing anything.
  bool ended = false;
};

OSStatus PL_NewAudioEncoder(const AudioStreamBasicDescription &format, UInt32 bitRate, PL_AudioEncoder **encoder) {
  if (encoder == nullptr) return paramErr;
  *encoder = nullptr;
  if (format.mChannelsPerFrame == 0 || !(format.mSampleRate > 0)) return paramErr;
  const char *name = nullptr;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
  // Only these five formats can be encoded; any other gives noCodecErr.
  switch (format.mFormatID) {
    case kAudioFormatMPEG4AAC: name = "aac", sampleFormat = AV_SAMPLE_FMT_FLTP; break;
    case kAudioFormatAppleLossless:
      // Above 16 bits, Apple Lossless takes 32-bit planar samples and is told 24 raw bits.
      name = "alac", sampleFormat = format.mBitsPerChannel > 16 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P;
      break;
    case kAudioFormatAppleIMA4: name = "adpcm_ima_qt", sampleFormat = AV_SAMPLE_FMT_S16P; break;
    case kAudioFormatULaw: name = "pcm_mulaw"; break;
    case kAudioFormatALaw: name = "pcm_alaw"; break;
    default: break;
  }
  const AVCodec *codec = name != nullptr ? avcodec_find_encoder_by_name(name) : nullptr;
  if (codec == nullptr) return noCodecErr;
  QuietCodecs();
  auto *e = new (std::nothrow) PL_AudioEncoder;
  if (e == nullptr) return memFullErr;
  e->context = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (e->context == nullptr || e->frame == nullptr || e->packet == nullptr) {
    PL_DisposeAudioEncoder(e);
    return memFullErr;
  }
  e->channels = int(format.mChannelsPerFrame);
  AVCodecContext *c = e->context;
  c->sample_rate = int(std::lround(format.mSampleRate));
  c->sample_fmt = sampleFormat;
  av_channel_layout_default(&c->ch_layout, e->channels);
  c->time_base = AVRational{1, c->sample_rate};
  if (format.mFormatID == kAudioFormatMPEG4AAC) {
    // The default AAC rate is 64000 for each of the first two channels and 32000 for each further
    // one. For example, 6 channels give 128000 + 128000 = 256000.
    e->bitRate = bitRate != 0 ? bitRate : UInt32(64000 * std::min(e->channels, 2) + 32000 * std::max(0, e->channels - 2));
    c->bit_rate = e->bitRate;
  }
  if (format.mFormatID == kAudioFormatAppleLossless) c->bits_per_raw_sample = format.mBitsPerChannel > 16 ? 24 : 16;
  const int opened = avcodec_open2(c, codec, nullptr);
  if (opened < 0) {
    PL_DisposeAudioEncoder(e);
    return opened == AVERROR(ENOMEM) ? OSStatus(memFullErr) : OSStatus(codecOpenErr);
  }
  *encoder = e;
  return noErr;
}

void PL_DisposeAudioEncoder(PL_AudioEncoder *encoder) {
  if (encoder == nullptr) return;
  avcodec_free_context(&encoder->context);
  av_frame_free(&encoder->frame);
  av_packet_free(&encoder->packet);
  delete encoder;
}

UInt32 PL_AudioEncoderFramesPerPacket(PL_AudioEncoder *encoder) {
  // μ-law and A-law packets hold one frame; other codecs report their frame size, or 0 when they
  // take any size.
  if (encoder->context->codec_id == AV_CODEC_ID_PCM_MULAW || encoder->context->codec_id == AV_CODEC_ID_PCM_ALAW) return 1;
  return UInt32(std::max(encoder->context->frame_size, 0));
}

UInt32 PL_AudioEncoderConstantPacketSize(PL_AudioEncoder *encoder) {
  switch (encoder->context->codec_id) {
    // 'ima4' packets are 34 bytes per channel, and μ-law and A-law packets one byte per channel; 0
    // means the size varies.
    case AV_CODEC_ID_ADPCM_IMA_QT: return UInt32(34 * encoder->channels);
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_ALAW: return UInt32(encoder->channels);
    default: return 0;
  }
}

UInt32 PL_AudioEncoderMaxPacketSize(PL_AudioEncoder *encoder) {
  const UInt32 constant = PL_AudioEncoderConstantPacketSize(encoder);
  if (constant != 0) return constant;
  // Apple Lossless is bounded by the raw samples plus 64, so 4096 stereo 16-bit frames give 16448.
  // AAC gets 768 bytes, that is 6144 bits, per channel.
  const UInt32 frames = std::max<UInt32>(PL_AudioEncoderFramesPerPacket(encoder), 1);
  // Apple Lossless never needs much more than the samples themselves; AAC stays below 6144 bits a channel.
  if (encoder->context->codec_id == AV_CODEC_ID_ALAC)
    return frames * UInt32(encoder->channels) * (encoder->context->bits_per_raw_sample > 16 ? 3 : 2) + 64;
  return 768 * UInt32(encoder->channels);
}

std::vector<UInt8> PL_AudioEncoderCookie(PL_AudioEncoder *encoder) {
  const AVCodecContext *c = encoder->context;
  // An encoder without extradata has no cookie.
  if (c->extradata == nullptr || c->extradata_size <= 0) return {};
  const std::vector<UInt8> extradata(c->extradata, c->extradata + c->extradata_size);
  // AAC's AudioSpecificConfig is wrapped in an 'esds' atom carrying the bit rate chosen at
  // creation.
  if (c->codec_id == AV_CODEC_ID_AAC) return PL_MakeEsdsAtom(extradata, encoder->bitRate);
  if (c->codec_id == AV_CODEC_ID_ALAC && extradata.size() >= 8 && PL_GetBE32(extradata.data() + 4) == 'alac')
    return extradata;  // already an 'alac' atom
  return {};
}

UInt32 PL_AudioEncoderPriming(PL_AudioEncoder *encoder) {
  // The priming frames the encoder puts in front, or 0.
  return encoder->context->initial_padding > 0 ? UInt32(encoder->context->initial_padding) : 0;
}

OSStatus PL_AudioEncode(PL_AudioEncoder *encoder, const double *frames, size_t count,
                        std::vector<PL_EncodedPacket> *packets) {
  if (encoder == nullptr || packets == nullptr) return paramErr;
  // After the ending call, more input is ignored.
  if (encoder->ended) return noErr;
  AVCodecContext *c = encoder->context;
  const size_t channels = size_t(encoder->channels);
  // New input joins the leftovers, so frames can arrive in any counts.
  if (count > 0) encoder->waiting.insert(encoder->waiting.end(), frames, frames + count * channels);
  const bool ending = count == 0;
  // Codecs of fixed frame sizes take whole frames; the last may be short only where the codec allows it.
  const size_t frameSize = c->frame_size > 0 ? size_t(c->frame_size) : std::max<size_t>(encoder->waiting.size() / channels, 1);
  // A codec without a fixed frame size takes everything waiting as one frame, at least 1. The last
  // frame may be short only for codecs that allow variable sizes or have no fixed size, and for
  // AAC and Apple Lossless.
  const bool shortLast = (c->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || c->frame_size <= 0 ||
                         c->codec_id == AV_CODEC_ID_AAC || c->codec_id == AV_CODEC_ID_ALAC;
  size_t at = 0;
  auto receive = [&]() -> OSStatus {
    for (;;) {
      const int got = avcodec_receive_packet(c, encoder->packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return noErr;
      if (got < 0) return FromAV(got, codecErr);
      PL_EncodedPacket p;
      p.bytes.assign(encoder->packet->data, encoder->packet->data + encoder->packet->size);
      // A packet without a duration counts as one codec frame.
      p.frames = encoder->packet->duration > 0 ? UInt32(encoder->packet->duration) : PL_AudioEncoderFramesPerPacket(encoder);
      av_packet_unref(encoder->packet);
      packets->push_back(std::move(p));
    }
  };
  for (;;) {
    // `at` counts the frames already sent in this call.
    const size_t available = encoder->waiting.size() / channels - at;
    size_t take = 0;
    // Whole frames are sent while enough are waiting, and a remainder only on the ending call. For
    // example, with frameSize 1024 and 2500 waiting, two frames go and 452 stay until the call
    // with count 0.
    if (available >= frameSize) take = frameSize;
    else if (ending && available > 0) take = available;
    if (take == 0) break;
    AVFrame *frame = encoder->frame;
    av_frame_unref(frame);
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    // Where a short last frame is not allowed, it keeps the full size and the missing samples
    // become silence.
    frame->nb_samples = int(shortLast || take == frameSize ? take : frameSize);
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0)
      return memFullErr;
    // The whole buffer is silenced first, so the samples after `take` are silent.
    if (frame->nb_samples > int(take)) av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, encoder->channels, c->sample_fmt);
    FillFrame(frame, encoder->waiting.data() + at * channels, int(take), encoder->channels);
    at += take;
    const int sent = avcodec_send_frame(c, frame);
    if (sent < 0) return FromAV(sent, codecErr);
    OSStatus err = receive();
    if (err != noErr) return err;
  }
  // Only the frames sent are removed; a remainder waits for the next call.
  encoder->waiting.erase(encoder->waiting.begin(), encoder->waiting.begin() + ptrdiff_t(at * channels));
  if (ending) {
    encoder->ended = true;
    // Sends the flush and collects the encoder's remaining packets.
    avcodec_send_frame(c, nullptr);
    return receive();
  }
  return noErr;
}
