// The sound formats of imported files: how QuickTime names and describes each, what a person calls it, and
// compressed sound planned as one sample a frame.
#include "platform/movie/av_import_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/audio_codecs.h"
#include "platform/movie/sound_description_properties.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pl_import {

namespace {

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

}  // namespace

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
  UInt32 tag = par->codec_tag;
  if (tag == 0) {  // a file that names its codecs otherwise (Matroska): the codec's tag in WAVE files
    const AVCodecTag *tables[] = {avformat_get_riff_audio_tags(), nullptr};
    tag = av_codec_get_tag(tables, par->codec_id);
  }
  return tag > 0 && tag <= 0xFFFF ? OSType('ms' << 16 | tag) : 0;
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
  le(0, format & 0xFFFF, 2);
  le(2, UInt64(std::max(par->ch_layout.nb_channels, 0)), 2);
  le(4, UInt64(std::max(par->sample_rate, 0)), 4);
  le(8, UInt64(std::max<int64_t>(par->bit_rate, 0) / 8), 4);
  le(12, UInt64(std::max(par->block_align, 0)), 2);
  le(14, UInt64(std::max(par->bits_per_coded_sample, 0)), 2);
  le(16, extra, 2);
  if (extra > 0) std::memcpy(atom.data() + 26, par->extradata, extra);
  return atom;
}

namespace {

// Formats whose frames carry no header to split them by, kept as MPEG-4 keeps them when each frame comes on
// its own (a Matroska block): Opus and FLAC with their configuration.
OSType FramedSoundFormat(const AVCodecParameters *par) {
  if (par->codec_id == AV_CODEC_ID_OPUS && par->extradata_size >= 19) return 'Opus';
  if (par->codec_id == AV_CODEC_ID_FLAC && par->extradata_size >= 34) return 'fLaC';
  return 0;
}

std::vector<UInt8> Atom(OSType type, const std::vector<UInt8> &payload) {
  std::vector<UInt8> atom(8 + payload.size());
  PL_PutBE32(atom.data(), UInt32(atom.size()));
  PL_PutBE32(atom.data() + 4, type);
  std::copy(payload.begin(), payload.end(), atom.begin() + 8);
  return atom;
}

// 'dOps' from Ogg's OpusHead (little-endian, behind its magic): the same fields big-endian.
std::vector<UInt8> OpusAtom(const UInt8 *head, size_t size) {
  if (size < 19 || std::memcmp(head, "OpusHead", 8) != 0) return {};
  std::vector<UInt8> d = {0, head[9], head[11], head[10], head[15], head[14], head[13], head[12], head[17], head[16],
                          head[18]};
  if (head[18] != 0) d.insert(d.end(), head + 19, head + size);  // stream counts and the channel mapping
  return Atom('dOps', d);
}

// 'dfLa': the stream's metadata blocks (STREAMINFO at least) behind a full box's version and flags.
std::vector<UInt8> FlacAtom(const UInt8 *extra, size_t size) {
  std::vector<UInt8> d = {0, 0, 0, 0};
  if (size >= 4 && std::memcmp(extra, "fLaC", 4) == 0) {
    d.insert(d.end(), extra + 4, extra + size);
  } else if (size == 34) {
    d.insert(d.end(), {0x80, 0, 0, 34});  // the last block, STREAMINFO, 34 bytes
    d.insert(d.end(), extra, extra + size);
  } else {
    return {};
  }
  return Atom('dfLa', d);
}

}  // namespace

// What a person recognises a sound format by: PCM by its sample size (libavcodec's long names of PCM list
// byte orders and the sizes a codec may carry), any other by libavcodec's long name, else the format tag a
// file gave.
std::string CodecName(AVCodecID codec, int bits) {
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
  SInt64 elapsed = 0, silence = 0;
  SInt64 start = AV_NOPTS_VALUE;
  SInt64 clock = AV_NOPTS_VALUE;  // where the stamps place the next frame (90 kHz)
  for (const ParsedFrame &f : es->frames) {
    if (f.duration <= 0) return false;
    // A frame's time: its packet's stamp, else where the frame before it ends.
    const SInt64 t = f.pts != AV_NOPTS_VALUE ? f.pts : clock;
    if (t != AV_NOPTS_VALUE) clock = t + av_rescale(f.duration, kMpegClock, rate);
    if (f.leftOut) continue;
    if (start == AV_NOPTS_VALUE && t != AV_NOPTS_VALUE)
      start = t - av_rescale(elapsed, kMpegClock, rate);
    if (es->lossy && t != AV_NOPTS_VALUE && start != AV_NOPTS_VALUE) {
      // After frames lost, the stamps place the next one later than the frames kept end: a silence goes in
      // their place. One the stamps place over frames kept already came of the damage: it is left out.
      const SInt64 late = av_rescale(t - start, rate, kMpegClock) - (elapsed + silence);
      if (late > f.duration / 2) {
        plan->gaps.emplace_back(plan->samples.size(), late);
        silence += late;
      } else if (late < -f.duration / 2) {
        continue;
      }
    }
    plan->samples.push_back(PlannedSample{SInt64(f.offset), f.size, 1, f.duration, 0, true});
    elapsed += f.duration;
  }
  if (plan->samples.empty()) return false;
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

namespace {

// How a stream of compressed sound in chunks is split and described (PlanChunkedSound).
struct ChunkedSoundFormat {
  OSType kept = 0;       // a format a QuickTime movie keeps as it is
  OSType own = 0;        // a format described by its own atom (framed chunks only)
  OSType described = 0;  // the format the description names
  bool split = false;    // the chunks are a stream of bytes that the codec's parser splits into frames
  std::vector<UInt8> extradata;
};

// The frames of compressed sound in chunks, with each frame's duration in sample frames; `firstFrame` gets for
// each chunk the first frame that came of it (the number of frames when none did). False, with nothing planned,
// where the format is not kept or the bytes are not frames of the codec. With `lossy`, each chunk's time stamp
// (in `stampBase`) goes on its first frame, at 90 kHz.
OSStatus SplitChunkedSound(const AVStream *st, int fd, const std::vector<Chunk> &chunks, bool framed, bool lossy,
                           AVRational stampBase, ElementaryStream *es, ChunkedSoundFormat *format,
                           std::vector<size_t> *firstFrame, bool *ok) {
  *ok = false;
  AVCodecParameters *par = st->codecpar;
  const OSType kept = format->kept = KeptSoundFormat(par);
  const OSType own = format->own = framed && kept == 0 ? FramedSoundFormat(par) : 0;
  format->described = kept != 0 ? kept : own != 0 ? own : WaveSoundFormat(par);
  if (format->described == 0) return noErr;
  es->id = st->id;
  es->codec = par->codec_id;
  es->pieces = std::make_shared<PL_StreamPieces>();
  es->context = avcodec_alloc_context3(nullptr);
  if (es->context == nullptr) return memFullErr;
  es->context->codec_id = par->codec_id;
  es->context->codec_type = AVMEDIA_TYPE_AUDIO;
  es->context->sample_rate = par->sample_rate;
  if (av_channel_layout_copy(&es->context->ch_layout, &par->ch_layout) < 0) return memFullErr;
  format->extradata.assign(par->extradata, par->extradata + std::max(par->extradata_size, 0));
  if (!format->extradata.empty()) {  // some parsers read the configuration (Vorbis's)
    es->context->extradata = static_cast<uint8_t *>(av_mallocz(format->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (es->context->extradata == nullptr) return memFullErr;
    std::memcpy(es->context->extradata, format->extradata.data(), format->extradata.size());
    es->context->extradata_size = int(format->extradata.size());
  }
  // The formats kept as they are split by their parser, AAC with its configuration a frame a chunk. Of the
  // others, in chunks of a stream only those whose frames are the chunks (the codec has no parser: ADPCM,
  // GSM...) are read here; a frame a chunk, a parser of whole frames tells each one's duration.
  es->parser = av_parser_init(par->codec_id);
  const bool split = format->split = kept != 0 && kept != 'mp4a';
  if (!split && es->parser != nullptr) {
    if (framed && kept == 0) {
      es->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    } else {
      av_parser_close(es->parser);
      es->parser = nullptr;
    }
  }
  if ((!framed && kept == 0 && es->parser != nullptr) || (split && es->parser == nullptr)) return noErr;
  if (stampBase.num <= 0 || stampBase.den <= 0) stampBase = st->time_base;
  firstFrame->clear();
  std::vector<UInt8> bytes;
  for (const Chunk &c : chunks) {
    firstFrame->push_back(es->frames.size());
    if (c.size == 0) continue;
    bytes.resize(size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (PL_ReadFully(fd, UInt64(c.offset), bytes.data(), c.size) != noErr) break;  // cut: what came before
    std::fill(bytes.begin() + c.size, bytes.end(), 0);
    AddPiece(es->pieces.get(), UInt64(c.offset), c.size);
    const size_t before = es->frames.size();
    if (es->parser != nullptr) {
      Feed(es, bytes.data(), int(c.size), AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    } else {
      es->frames.push_back(ParsedFrame{es->out, c.size, 0, AV_NOPTS_VALUE, 0, 0, {}, AV_FIELD_UNKNOWN});
      es->fed += c.size;
      es->out += c.size;
    }
    // The frames a chunk holds, by its size for codecs of fixed blocks; else the codec's frame.
    for (size_t k = before; !split && k < es->frames.size(); ++k) {
      ParsedFrame &f = es->frames[k];
      if (f.duration <= 0) f.duration = av_get_audio_frame_duration2(par, int(f.size));
      if (f.duration <= 0) f.duration = par->frame_size;
    }
    // The chunk's time stamp (at 90 kHz) on its first frame; the frames after it follow on.
    if (lossy && es->frames.size() > before && c.ts != AV_NOPTS_VALUE)
      es->frames[before].pts = av_rescale_q(c.ts, stampBase, AVRational{1, kMpegClock});
  }
  firstFrame->resize(chunks.size(), es->frames.size());
  if (split) Feed(es, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
  if (es->out != es->fed) return noErr;  // bytes that are no frame: not a stream of this codec
  // Whole frames each (a parser would take the last of them for the first part of one).
  if (!split && es->parser != nullptr) {
    av_parser_close(es->parser);
    es->parser = nullptr;
  }
  *ok = true;
  return noErr;
}

}  // namespace

OSStatus PlanChunkedSound(const AVStream *st, int fd, const std::vector<Chunk> &chunks, bool framed,
                          PlannedTrack *plan, bool lossy, AVRational stampBase) {
  AVCodecParameters *par = st->codecpar;
  ElementaryStream es;
  ChunkedSoundFormat format;
  std::vector<size_t> firstFrame;
  bool ok = false;
  if (OSStatus err = SplitChunkedSound(st, fd, chunks, framed, lossy, stampBase, &es, &format, &firstFrame, &ok);
      err != noErr || !ok)
    return err;
  const OSType kept = format.kept, own = format.own;
  const std::vector<UInt8> &extradata = format.extradata;
  const std::vector<UInt8> cookie =
      kept == 'mp4a'    ? PL_MakeEsdsAtom(extradata, UInt32(std::max<int64_t>(par->bit_rate, 0)))
      : own == 'Opus'   ? OpusAtom(extradata.data(), extradata.size())
      : own == 'fLaC'   ? FlacAtom(extradata.data(), extradata.size())
      : kept == 0       ? WaveFormatAtom(format.described, par)
                        : std::vector<UInt8>{};
  if (lossy && !es.frames.empty()) {
    // Frames of the damage (bytes of something else) would stop the sound's decoding where they lie.
    bool decodes = false;
    int channels = 0;
    std::vector<size_t> failed;
    if (DecodeFramesListingFailures(es, fd, par, 0, es.frames.size() - 1, &decodes, &channels, &failed))
      for (size_t f : failed) es.frames[f].leftOut = true;
    es.lossy = true;
  }
  if ((own != 0 && cookie.empty()) || !PlanParsedSound(&es, fd, format.described, cookie, par, plan)) {
    *plan = PlannedTrack{};
    return noErr;
  }
  plan->pieces = es.pieces;
  // With time stamps that place the frames, where the first one kept begins; else where the stream does.
  if (!lossy) {
    plan->startTs = StreamStart(st);
    plan->startTb = st->time_base;
  }
  return noErr;
}

bool TimeSoundChunks(const AVStream *st, int fd, const std::vector<Chunk> &chunks, std::vector<SInt64> *starts,
                     SInt64 *end) {
  ElementaryStream es;
  ChunkedSoundFormat format;
  std::vector<size_t> firstFrame;
  bool ok = false;
  if (SplitChunkedSound(st, fd, chunks, false, false, AVRational{0, 1}, &es, &format, &firstFrame, &ok) != noErr || !ok)
    return false;
  // The sample frames before each frame.
  std::vector<SInt64> before(es.frames.size() + 1, 0);
  for (size_t k = 0; k < es.frames.size(); ++k) {
    if (es.frames[k].duration <= 0) return false;
    before[k + 1] = before[k] + es.frames[k].duration;
  }
  starts->assign(chunks.size(), 0);
  for (size_t j = 0; j < chunks.size(); ++j) (*starts)[j] = before[std::min(firstFrame[j], es.frames.size())];
  *end = before.back();
  return true;
}

}  // namespace pl_import
