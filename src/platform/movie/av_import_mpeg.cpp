// MPEG-1 and MPEG-2 program streams and video elementary streams: the streams' bytes through libavcodec's
// parsers, pictures timed at the stream's frame rate and shown in the order of their temporal references,
// DVD LPCM as sample frames, and the end of a file cut short.
#include "platform/movie/av_import_internal.h"

#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"
#include "platform/movie/audio_codecs.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace pl_import {

namespace {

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
// the cut packet is another's, and a picture is whole where it shows itself whole (LastPictureLooksWhole).
// Otherwise it is left out, and so are bytes the parser held back.
void LeaveOutCutFrames(std::vector<std::unique_ptr<ElementaryStream>> *streams, int cutStream, bool cutAtFrame,
                       bool cutFed, SInt32 *picturesLeftOut) {
  for (auto &es : *streams) {
    if (es->parser == nullptr) continue;  // DVD LPCM: only whole packets were taken, no bytes are held back
    const bool video = IsVideoCodec(es->codec);
    const bool fedCut = es->id == cutStream && cutFed;
    bool whole = (es->id == cutStream && cutAtFrame && !cutFed) || (!video && es->id != cutStream);
    // A last picture that bytes may have gone missing from inside the file, after it began (a packet of another
    // stream ran on into its packet), is no picture the end cut short: the decoder's picture of it is kept, as for
    // any picture a loss inside damaged, and as players show it.
    const auto lostInside = [&es] {
      return !es->frames.empty() && std::any_of(es->doubtful.begin(), es->doubtful.end(), [&es](const auto &d) {
               return d.first >= es->frames.back().offset;
             });
    };
    if (video && !whole && !fedCut) whole = LastPictureLooksWhole(*es) || lostInside();
    if (!whole && !es->frames.empty()) {
      es->out -= es->frames.back().size;
      // Bytes with no picture header (what a loss near the end left of a packet) are no picture cut short.
      if (video && es->frames.back().headers.picture) {
        ++*picturesLeftOut;
        if (es->frames.back().pts != AV_NOPTS_VALUE) es->cutShortShown.push_back(es->frames.back().pts);
      }
      es->frames.pop_back();
    }
    es->fed = es->out;
  }
}

// Whether what follows the last packet read, from `at` on, is cut short by the file's end: the pack headers,
// padding and other packets there (walked by their lengths) reach past it, bytes that are none of them end the
// file, or the file ends without the program's end code (a copy that stopped at a whole block of 2048 bytes
// ends with a whole pack, and the picture it was carrying may go on past it). *stream gets the stream of an
// MPEG audio or video packet that the end cuts short.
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
  return at >= fileSize;
}

// Whether the bytes at `at` begin a pack, a system header, a packet or the program's end, or the file ends there
// or before a start code would: then what follows was cut off, no loss inside (EndsInsideAPacket tells it).
bool FollowedByAStart(int fd, UInt64 at, UInt64 fileSize) {
  UInt8 h[4];
  if (at >= fileSize || fileSize - at < sizeof h) return true;
  return PL_ReadFully(fd, at, h, sizeof h) == noErr && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] >= 0xB9;
}

OSStatus ParseProgramStream(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                            std::vector<std::unique_ptr<ElementaryStream>> *streams, SInt32 *picturesLeftOut,
                            std::vector<std::string> *soundLeftOut) {
  std::vector<int> unread;  // sound streams of formats not read here
  AVFormatContext *raw = avformat_alloc_context();
  if (raw == nullptr) return memFullErr;
  raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  // The stamps as the packets carry them: libavformat would take a damaged first stamp for a clock about to wrap
  // and move every later stamp of the program on by the clock's whole range.
  raw->correct_ts_overflow = 0;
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
    const UInt64 fedBefore = (*es)->fed;
    if (packet->size > 0 && dvdPcm) {
      TakeDvdPcm(es->get(), packet->data, packet->size, start, packet->pts);
    } else if (packet->size > 0) {
      AddPiece((*es)->pieces.get(), start, UInt32(packet->size));
      Feed(es->get(), packet->data, packet->size, packet->pts, packet->dts);
    }
    // A packet that the file's bytes do not follow with a start code ran into a loss (or garbage): its payload
    // may hold bytes of what came after the loss, and every stream may have lost packets there.
    if (!FollowedByAStart(fd, end, fileSize)) {
      (*es)->doubtful.emplace_back(fedBefore, (*es)->fed);
      for (auto &other : *streams)
        if (other.get() != es->get()) other->doubtful.emplace_back(other->fed, other->fed);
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

// The pixel aspect of an MPEG-1 sequence: its code names the pixels' height over their width.
AVRational Mpeg1PixelAspect(int aspectCode) {
  static const double kHeightOverWidth[] = {0,      1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935,
                                            0.9157, 0.9815, 1.0255, 1.0695, 1.0950, 1.1575, 1.2015};
  if (aspectCode < 1 || aspectCode > 14) return AVRational{0, 1};
  return av_d2q(1.0 / kHeightOverWidth[aspectCode], 255);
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

// Pictures of a codec other than MPEG-1/2 (H.264, HEVC, MPEG-4 in a transport stream): in decode order, shown
// at the time stamps the parser carried over from the packets, at 90 kHz.
bool PlanParsedPictures(const ElementaryStream &es, PlannedTrack *plan) {
  if (es.par == nullptr || es.frames.empty()) return false;
  std::vector<TimedPicture> pictures;
  pictures.reserve(es.frames.size());
  for (const ParsedFrame &f : es.frames)
    if (!f.leftOut) pictures.push_back(TimedPicture{SInt64(f.offset), f.size, f.pts, f.dts, 0, f.key});
  if (pictures.empty()) return false;
  if (!PlanTimedPictures(pictures, AVRational{1, kMpegClock}, es.rate, plan)) return false;
  plan->width = Long2Fix(es.par->width);
  plan->height = Long2Fix(es.par->height);
  return PictureDescription(es.par, es.pixelAspect, true, &plan->description) == noErr && !plan->description.empty();
}

// AAC with ADTS headers (as transport streams carry it): each frame's raw data, behind its 7-byte header (9 with a
// check sum), is a sample of MPEG-4's kind, and the first header tells the configuration. Frames that hold more
// than one block of raw data, and headers that change midway, are no such samples.
bool PlanAdtsSound(ElementaryStream *es, int fd, PlannedTrack *plan) {
  if (es->frames.empty() || es->pieces == nullptr) return false;
  UInt8 first[7];
  if (PL_ReadStreamPieces(fd, *es->pieces, es->frames.front().offset, first, sizeof first) != noErr) return false;
  if (first[0] != 0xFF || (first[1] & 0xF6) != 0xF0) return false;
  // AudioSpecificConfig: object type (profile + 1), sampling frequency index, channel configuration.
  const UInt8 profile = first[2] >> 6, rateIndex = (first[2] >> 2) & 0x0F;
  const UInt8 channels = UInt8(((first[2] & 1) << 2) | (first[3] >> 6));
  const std::vector<UInt8> config = {UInt8(((profile + 1) << 3) | (rateIndex >> 1)),
                                     UInt8(((rateIndex & 1) << 7) | (channels << 3))};
  const std::vector<UInt8> esds =
      PL_MakeEsdsAtom(config, es->par != nullptr ? UInt32(std::max<int64_t>(es->par->bit_rate, 0)) : 0);
  // The parser leaves the rate and channels to the decoder: the header's, which the frames' durations count in.
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  if (rateIndex >= sizeof kRates / sizeof kRates[0]) return false;
  es->context->sample_rate = kRates[rateIndex];
  if (channels > 0 && channels < 7)
    av_channel_layout_default(&es->context->ch_layout, channels);
  else if (channels == 7)
    av_channel_layout_default(&es->context->ch_layout, 8);
  else if (es->par != nullptr)
    av_channel_layout_copy(&es->context->ch_layout, &es->par->ch_layout);
  // A frame of one block of raw data holds 1024 sample frames (of the core rate, which the header states).
  for (ParsedFrame &f : es->frames) f.duration = 1024;
  // Whole packets lost with nothing broken left behind show only now that the frames' durations are known.
  if (!es->lossy && SoundStampsJumpOn(*es)) es->lossy = true;
  // After a loss, frames whose header is not the stream's (the parser's find in the bytes around the loss) are
  // left out with the loss; in a whole stream such a frame means a stream no such sample holds.
  if (es->lossy)
    for (ParsedFrame &f : es->frames) {
      UInt8 h[7];
      if (f.size < sizeof h || PL_ReadStreamPieces(fd, *es->pieces, f.offset, h, sizeof h) != noErr || h[0] != 0xFF ||
          (h[1] & 0xF6) != 0xF0 || (h[2] & 0xFD) != (first[2] & 0xFD) || (h[6] & 3) != 0)
        f.leftOut = true;
    }
  if (!PlanParsedSound(es, fd, 'mp4a', esds, es->par, plan)) return false;
  for (PlannedSample &s : plan->samples) {
    UInt8 h[7];
    if (s.size < sizeof h || PL_ReadStreamPieces(fd, *es->pieces, UInt64(s.offset), h, sizeof h) != noErr ||
        h[0] != 0xFF || (h[1] & 0xF6) != 0xF0 || (h[2] & 0xFD) != (first[2] & 0xFD) || (h[6] & 3) != 0)
      return false;
    const UInt32 header = (h[1] & 1) != 0 ? 7 : 9;
    if (s.size <= header) return false;
    s.offset += header;
    s.size -= header;
  }
  return true;
}

// The pictures of a stream that lost bytes, in the order they are shown: those judged around a loss in the order
// the decoder gave them, the others (whole groups between the losses) in the order of their display keys. A cut
// between the two falls before a reference picture, where every picture before it in decode order is shown
// before every one after it.
std::vector<size_t> ShownOrder(const std::vector<ParsedFrame> &frames, const std::vector<SInt64> &key) {
  std::vector<size_t> order;
  const size_t n = frames.size();
  for (size_t k = 0; k < n;) {
    const bool judged = frames[k].leftOut || frames[k].outputPlace >= 0;
    size_t end = k;
    while (end < n && (frames[end].leftOut || frames[end].outputPlace >= 0) == judged) ++end;
    const size_t begin = order.size();
    for (size_t j = k; j < end; ++j)
      if (!frames[j].leftOut) order.push_back(j);
    if (judged)
      std::sort(order.begin() + ptrdiff_t(begin), order.end(),
                [&frames](size_t a, size_t b) { return frames[a].outputPlace < frames[b].outputPlace; });
    else
      std::stable_sort(order.begin() + ptrdiff_t(begin), order.end(), [&key](size_t a, size_t b) { return key[a] < key[b]; });
    k = end;
  }
  return order;
}

// The pictures of a stream that lost bytes as samples shown in the order ShownOrder gives, each at its time
// stamp. Stamps that do not rise in that order by at least half a frame a picture (the parser may give a
// picture the stamp of the packet it found it in, with the loss between) are not taken; pictures without one are
// a frame after the picture before them, or evenly spaced where the next stamp comes sooner. What the stamps
// skip is the time of pictures lost, the picture before shown on over it.
bool PlanPicturesAsGiven(const std::vector<ParsedFrame> &frames, const std::vector<SInt64> &key,
                         double frameDuration, AVRational rate, PlannedTrack *plan) {
  const std::vector<size_t> order = ShownOrder(frames, key);
  const size_t m = order.size();
  if (m == 0) return false;
  const SInt64 step = std::max<SInt64>(1, SInt64(std::floor(frameDuration)));
  std::vector<SInt64> shown(m, AV_NOPTS_VALUE);
  std::vector<size_t> anchors;
  for (size_t i = 0; i < m; ++i) {
    const SInt64 pts = frames[order[i]].pts;
    if (pts == AV_NOPTS_VALUE) continue;
    if (!anchors.empty()) {
      const size_t a = anchors.back();
      if (pts - shown[a] < SInt64(i - a) * (step / 2 + 1)) continue;
    }
    shown[i] = pts;
    anchors.push_back(i);
  }
  if (anchors.empty()) {
    shown[0] = 0;
    anchors.push_back(0);
  }
  for (size_t i = 0; i < anchors.front(); ++i) shown[i] = shown[anchors.front()] - SInt64(anchors.front() - i) * step;
  for (size_t j = 0; j < anchors.size(); ++j) {
    const size_t a = anchors[j], b = j + 1 < anchors.size() ? anchors[j + 1] : m;
    const SInt64 spacing = b < m ? std::min(step, (shown[b] - shown[a]) / SInt64(b - a)) : step;
    for (size_t i = a + 1; i < b; ++i) shown[i] = shown[a] + SInt64(i - a) * spacing;
  }
  // Back in decode order, with their times.
  std::vector<SInt64> at(frames.size(), AV_NOPTS_VALUE);
  for (size_t i = 0; i < m; ++i) at[order[i]] = shown[i];
  std::vector<TimedPicture> pictures;
  pictures.reserve(m);
  for (size_t k = 0; k < frames.size(); ++k)
    if (!frames[k].leftOut)
      pictures.push_back(TimedPicture{SInt64(frames[k].offset), frames[k].size, at[k], frames[k].dts, 0,
                                      frames[k].pictureType == AV_PICTURE_TYPE_I});
  return PlanTimedPictures(pictures, AVRational{1, kMpegClock}, rate, plan);
}

// The display ranks of MPEG pictures: temporal reference within its group of pictures, groups in decode order.
std::vector<SInt64> DisplayKeys(const std::vector<ParsedFrame> &frames) {
  std::vector<SInt64> key(frames.size());
  SInt64 groupStart = 0;
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].headers.gop) groupStart = SInt64(k);
    key[k] = groupStart + frames[k].headers.temporalReference;
  }
  return key;
}

// Takes away the stamps of MPEG pictures that disagree with those around them. A picture's stamp less its place in
// the order they are shown (at a frame a picture) is the time the pictures began: it stays put between losses and
// moves on over each one. A stamp whose beginning lies more than a frame from the median of its own and its four
// nearest timed neighbours' is a damaged packet header's, not a loss (which moves a whole run of them); taken at
// its word, it would place a picture, or all of them, hours away.
void DropStrayStamps(ElementaryStream *es) {
  const AVRational rate = es->context != nullptr ? es->context->framerate : AVRational{0, 1};
  if (rate.num <= 0 || rate.den <= 0) return;
  const SInt64 step = std::max<SInt64>(1, av_rescale(kMpegClock, rate.den, rate.num));
  std::vector<ParsedFrame> &frames = es->frames;
  const std::vector<SInt64> key = DisplayKeys(frames);
  std::vector<size_t> shown(frames.size());
  std::iota(shown.begin(), shown.end(), size_t(0));
  std::stable_sort(shown.begin(), shown.end(), [&key](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<size_t> timed;
  std::vector<SInt64> began;
  for (size_t i = 0; i < shown.size(); ++i)
    if (frames[shown[i]].pts != AV_NOPTS_VALUE) {
      timed.push_back(shown[i]);
      began.push_back(frames[shown[i]].pts - SInt64(i) * step);
    }
  if (timed.size() < 3) return;
  const size_t window = std::min<size_t>(5, timed.size());
  std::vector<bool> stray(timed.size(), false);
  for (size_t t = 0; t < timed.size(); ++t) {
    const size_t from = std::min(t >= window / 2 ? t - window / 2 : 0, timed.size() - window);
    std::vector<SInt64> near(began.begin() + ptrdiff_t(from), began.begin() + ptrdiff_t(from + window));
    std::nth_element(near.begin(), near.begin() + ptrdiff_t(window / 2), near.end());
    stray[t] = began[t] > near[window / 2] + step || began[t] < near[window / 2] - step;
  }
  for (size_t t = 0; t < timed.size(); ++t)
    if (stray[t]) frames[timed[t]].pts = AV_NOPTS_VALUE;
}

// A group header's time code as a count of pictures at the stream's rate, -1 where it is none (its marker bit
// clear, a field out of range).
SInt64 TimeCodePictures(UInt32 code, AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0 || ((code >> 12) & 1) == 0) return -1;
  const int fps = int((SInt64(rate.num) + rate.den / 2) / rate.den);
  return TimeCodeFrameNumber(int((code >> 19) & 31), int((code >> 13) & 63), int((code >> 6) & 63), int(code & 63),
                             fps, ((code >> 24) & 1) != 0);
}

// The place of each picture of a plain picture stream in the order they are shown, counted over the stream, and
// how many places no picture of the stream holds: the pictures it lost inside.
//
// Each group numbers its pictures in the order they are shown (temporal references), so a number missing below
// the group's highest is a picture gone with the bytes that held it; what a loss left of a picture without its
// header (a sample the decoder gives nothing for) takes one of those numbers. Groups whose numbers repeat or run
// far past their count had their headers damaged and tell nothing: their pictures are numbered in their order.
// Each group begins where the one before ends, or where the groups' time codes put it, which also tells of a
// group's last shown pictures lost, or of whole groups: the codes are taken where most groups follow one another
// as their codes say (an encoder that writes none, or counts otherwise, as film's pulldown does, gives them no
// say), only forward, and no further than four of the widest groups (beyond that a new recording or a code that
// jumps is more likely than a loss, and the stream is read as going on). The pictures before the first group header
// count from a group the file lacks: they are numbered in their order, and nothing they lost is seen.
SInt64 NumberPictures(const std::vector<ParsedFrame> &frames, AVRational rate, std::vector<SInt64> *numbers) {
  struct Group {
    size_t begin, end;
    SInt64 span = 0;       // the places its pictures take
    SInt64 code = -1;      // its time code in pictures
    SInt64 base = 0;       // its first place
  };
  std::vector<Group> groups;
  for (size_t k = 0; k < frames.size(); ++k)
    if (k == 0 || frames[k].headers.gop) {
      if (!groups.empty()) groups.back().end = k;
      groups.push_back(Group{k, frames.size()});
      if (frames[k].headers.gop) groups.back().code = TimeCodePictures(frames[k].headers.timeCode, rate);
    }
  numbers->assign(frames.size(), 0);
  SInt64 missing = 0, widest = 0;
  for (Group &g : groups) {
    std::vector<int> sorted;  // the group's temporal references
    for (size_t k = g.begin; k < g.end; ++k)
      if (frames[k].headers.picture) sorted.push_back(frames[k].headers.temporalReference);
    std::sort(sorted.begin(), sorted.end());
    const SInt64 count = SInt64(sorted.size()), highest = sorted.empty() ? -1 : sorted.back();
    const bool told = frames[g.begin].headers.gop && !sorted.empty() &&
                      std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() && highest + 1 <= 2 * count;
    if (told) {
      // The numbers no picture took, for the remnants in turn; more remnants than those go on past the highest.
      std::vector<SInt64> free;
      for (SInt64 r = 0, i = 0; r <= highest; ++r) {
        if (i < count && sorted[size_t(i)] == r) ++i;
        else free.push_back(r);
      }
      size_t nextFree = 0;
      SInt64 past = highest + 1;
      for (size_t k = g.begin; k < g.end; ++k)
        (*numbers)[k] = frames[k].headers.picture ? frames[k].headers.temporalReference
                        : nextFree < free.size()  ? free[nextFree++]
                                                  : past++;
      g.span = past;
      missing += SInt64(free.size() - nextFree);
    } else {
      std::vector<size_t> order(g.end - g.begin);
      std::iota(order.begin(), order.end(), g.begin);
      std::stable_sort(order.begin(), order.end(), [&frames](size_t a, size_t b) {
        return frames[a].headers.temporalReference < frames[b].headers.temporalReference;
      });
      for (size_t r = 0; r < order.size(); ++r) (*numbers)[order[r]] = SInt64(r);
      g.span = SInt64(order.size());
    }
    widest = std::max(widest, g.span);
  }
  // A group's code less the places counted before it stays put between losses and moves on over each one by
  // the places lost. One that differs from both its neighbours' is a damaged code; one that moves back, or
  // further than four of the widest groups, starts the count again.
  std::vector<SInt64> counted(groups.size()), offset(groups.size(), 0);
  std::vector<size_t> coded;
  for (size_t g = 0; g < groups.size(); ++g) {
    counted[g] = g == 0 ? 0 : counted[g - 1] + groups[g - 1].span;
    if (groups[g].code >= 0) {
      offset[g] = groups[g].code - counted[g];
      coded.push_back(g);
    }
  }
  // The codes count the pictures where most neighbours agree.
  int agree = 0, disagree = 0;
  for (size_t i = 1; i < coded.size(); ++i) ++(offset[coded[i]] == offset[coded[i - 1]] ? agree : disagree);
  std::vector<bool> stray(groups.size(), true);
  if (agree > 0 && agree >= disagree)
    for (size_t i = 0; i < coded.size(); ++i) {
      if (i == 0 || i + 1 == coded.size()) {
        stray[coded[i]] = false;
        continue;
      }
      const SInt64 before = offset[coded[i - 1]], mine = offset[coded[i]], after = offset[coded[i + 1]];
      stray[coded[i]] = mine != before && mine != after && !(before < mine && mine < after);
    }
  SInt64 current = 0, lost = 0;
  bool started = false;
  for (size_t g = 0; g < groups.size(); ++g) {
    if (!stray[g]) {
      const SInt64 moved = started ? offset[g] - current : 0;
      if (moved > 0 && moved <= 4 * widest) lost += moved;
      current = offset[g];
      started = true;
    }
    groups[g].base = counted[g] + lost;
  }
  for (const Group &group : groups)
    for (size_t k = group.begin; k < group.end; ++k) (*numbers)[k] += group.base;
  return missing + lost;
}

// A stream cut at any picture (a copy that starts where an editor or recorder cut it) may begin with pictures
// that lean on references before its start, and without the sequence header that gives the pictures' size: the
// decoder gives nothing for them, and a player begins with the first one it gives. Its first pictures, up to the
// first I picture and the B pictures that follow it, are tried as the reader gives them; those it gives nothing
// for are no pictures of the stream's and go (nothing is lost that was there to be seen). Pictures that carry a
// sequence header stay: the decoder needs it for the ones after them.
OSStatus DropPicturesBeforeTheStart(ElementaryStream *es, int fd) {
  std::vector<ParsedFrame> &frames = es->frames;
  const size_t n = frames.size();
  size_t last = 0;
  while (last < n && frames[last].pictureType != AV_PICTURE_TYPE_I) ++last;
  if (last >= n) return noErr;
  while (last + 1 < n && frames[last + 1].pictureType == AV_PICTURE_TYPE_B) ++last;
  std::vector<bool> gave;
  if (!DecodePicturesListingGiven(*es, fd, 0, 0, last, &gave)) return noErr;
  if (std::none_of(gave.begin(), gave.end(), [](bool g) { return g; })) return noErr;  // damage: judged elsewhere
  size_t kept = 0;
  for (size_t k = 0; k < n; ++k)
    if (k > last || gave[k] || frames[k].headers.frameRate.num > 0) frames[kept++] = frames[k];
  es->leadingNotGiven += SInt32(n - kept);
  frames.resize(kept);
  return noErr;
}

// Where picture `number` of a stream at `rate` begins on the 90 kHz clock: at the whole tick at or before its exact
// time (3753.75 ticks at 23.976 frames a second, 1501.5 at 59.94), so that a reader that asks for picture k at its
// exact time, rounded either way or converted from a coarser time scale, lands on it. Rounded to nearest, every
// second or fourth picture would begin a tick after the time it is asked for, and the one before it would be read
// twice.
SInt64 MpegClockAt(SInt64 number, AVRational rate) {
  return SInt64(std::floor(double(number) * (double(kMpegClock) * rate.den / rate.num)));
}

// The pictures of a plain picture stream that lost some inside, each at the place its numbering gave it (its
// stamp), in decode order.
bool PlanNumberedPictures(const std::vector<ParsedFrame> &frames, AVRational rate, PlannedTrack *plan) {
  std::vector<TimedPicture> pictures;
  for (const ParsedFrame &f : frames)
    if (!f.leftOut)
      pictures.push_back(
          TimedPicture{SInt64(f.offset), f.size, f.pts, AV_NOPTS_VALUE, 0, f.pictureType == AV_PICTURE_TYPE_I});
  return !pictures.empty() && PlanTimedPictures(pictures, AVRational{1, kMpegClock}, rate, plan);
}

}  // namespace

SInt64 TimeCodeFrameNumber(int hours, int minutes, int seconds, int frames, int fps, bool dropFrame) {
  if (fps <= 0 || hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      frames < 0 || frames >= fps)
    return -1;
  const SInt64 allMinutes = SInt64(hours) * 60 + minutes;
  SInt64 n = (allMinutes * 60 + seconds) * fps + frames;
  if (dropFrame && fps % 30 == 0) n -= fps / 15 * (allMinutes - allMinutes / 10);
  return n;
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
  const std::vector<SInt64> key = DisplayKeys(frames);
  std::vector<size_t> byDisplay(n);
  std::iota(byDisplay.begin(), byDisplay.end(), size_t(0));
  std::stable_sort(byDisplay.begin(), byDisplay.end(), [&key](size_t a, size_t b) { return key[a] < key[b]; });
  std::vector<SInt64> rank(n);
  for (size_t r = 0; r < n; ++r) rank[byDisplay[r]] = SInt64(r);
  SInt64 delay = 0;
  for (size_t k = 0; k < n; ++k) delay = std::max(delay, SInt64(k) - rank[k]);
  auto at = [rate](SInt64 frame) { return MpegClockAt(frame, rate); };
  // Showing begins after the decoder's delay; rounded up, no picture is shown before it is decoded.
  SInt64 lead = SInt64(std::ceil(double(delay) * frameDuration));
  if (lead + at(SInt64(n) + delay) > INT32_MAX) return false;
  bool mpeg2 = false;
  int aspectCode = 0;
  AVRational statedRate{0, 1};
  SInt64 start = AV_NOPTS_VALUE;
  // Pictures left out as damaged keep their places in both orders: the pictures around them keep their times, and
  // the picture before each such run lasts on over its place in decode order.
  size_t previous = n;  // the last picture kept
  SInt64 kept = 0;
  for (size_t k = 0; k < n; ++k) {
    const ParsedFrame &f = frames[k];
    mpeg2 = mpeg2 || f.headers.mpeg2;
    if (aspectCode == 0) aspectCode = f.headers.aspectCode;
    if (statedRate.num == 0) statedRate = f.headers.frameRate;
    if (start == AV_NOPTS_VALUE && f.pts != AV_NOPTS_VALUE) start = f.pts - at(rank[k]);
    if (f.leftOut) continue;
    if (previous < n) plan->samples.back().duration = TimeValue(at(SInt64(k)) - at(SInt64(previous)));
    const TimeValue duration = TimeValue(at(SInt64(k) + 1) - at(SInt64(k)));
    const SInt32 offset = SInt32(lead + at(rank[k]) - at(SInt64(k)));
    plan->samples.push_back(
        PlannedSample{SInt64(f.offset), f.size, 1, duration, offset, f.pictureType == AV_PICTURE_TYPE_I});
    previous = k;
    ++kept;
  }
  if (kept == 0) return false;
  // Around a loss, temporal references no longer place the pictures (a group's header, or the pictures that
  // counted from it, may be gone), and the decoder may give its pictures in another order than they were sent:
  // the pictures are shown in the order a reader's decoder gives them, at their time stamps.
  // A plain picture stream that lost pictures inside: each picture at the place its stream's numbering gives it,
  // the picture before a loss shown on over the places lost. It has no stamps: it starts at 0.
  if (es.lossy || es.numbered) {
    PlannedTrack timed;
    const bool planned = es.lossy ? PlanPicturesAsGiven(frames, key, frameDuration, rate, &timed)
                                   : PlanNumberedPictures(frames, rate, &timed);
    if (!planned) return false;
    plan->samples = std::move(timed.samples);
    plan->displayEnd = timed.displayEnd;
    lead = timed.displayStart;
    start = es.lossy ? timed.startTs : AV_NOPTS_VALUE;
  }
  plan->mediaType = VideoMediaType;
  plan->timeScale = kMpegClock;
  plan->mpegClock = true;
  plan->statedRate = statedRate;
  plan->displayStart = lead;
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
  if (err == noErr)
    err = AddPixelAspect(&plan->description,
                         mpeg2 ? Mpeg2PixelAspect(aspectCode, width, height) : Mpeg1PixelAspect(aspectCode));
  return err == noErr;
}

OSStatus PlanParsedStreams(std::vector<std::unique_ptr<ElementaryStream>> *streams, int fd,
                           std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 picturesLeftOut,
                           std::vector<std::string> *soundLeftOut) {
  bool haveVideo = false;
  std::stable_sort(streams->begin(), streams->end(), [](const auto &a, const auto &b) {
    return IsPictureCodec(a->codec) && !IsPictureCodec(b->codec);
  });
  const bool videoStream =
      std::any_of(streams->begin(), streams->end(), [](const auto &es) { return IsPictureCodec(es->codec); });
  for (const auto &es : *streams) {
    const bool video = IsPictureCodec(es->codec);
    if ((video && haveVideo) || es->out != es->fed) {
      if (video && !haveVideo) return kPL_MovieSampleTableErr;
      if (!video) soundLeftOut->push_back(CodecName(es->codec, es->context->bits_per_raw_sample));
      continue;
    }
    PlannedTrack plan;
    plan.pieces = es->pieces;
    bool planned = false;
    if (IsVideoCodec(es->codec))
      planned = PlanMpegVideo(*es, &plan);
    else if (video)
      planned = PlanParsedPictures(*es, &plan);
    else if (es->codec == AV_CODEC_ID_PCM_DVD)
      planned = PlanDvdPcm(*es, &plan);
    else if (es->codec == AV_CODEC_ID_AAC)
      planned = PlanAdtsSound(es.get(), fd, &plan);
    else
      planned = PlanParsedSound(es.get(), fd, SoundFormatOf(es->codec), {}, nullptr, &plan);
    if (planned) {
      plan.damaged = video && es->lossy;
      if (video) plan.leadingNotGiven = es->leadingNotGiven;
      haveVideo = haveVideo || video;
      plans->push_back(std::move(plan));
    } else if (!video) {
      soundLeftOut->push_back(CodecName(es->codec, es->context->bits_per_raw_sample));
    }
  }
  // A picture stream whose only picture the end cuts short: a damaged file, not one of sound alone.
  if (videoStream && !haveVideo && picturesLeftOut > 0) return kPL_MovieMdatHeaderErr;
  if (plans->empty()) return noMovieFound;
  *movieScale = kMpegClock;
  return noErr;
}

// Whole packets of sound can go missing with nothing broken left behind (a disc's sectors that held only
// sound): the stamps of the frames after them jump on past what the frames before cover. Such a stream is
// read as one that lost bytes, its stamps placing a silence in the gap. A jump of up to a frame is the stamps'
// rounding; one of more than a second is no loss of a few packets but a clock that starts again elsewhere.
bool SoundStampsJumpOn(const ElementaryStream &es) {
  const int rate = es.context != nullptr ? es.context->sample_rate : 0;
  if (rate <= 0) return false;
  SInt64 start = AV_NOPTS_VALUE, elapsed = 0;
  for (const ParsedFrame &f : es.frames) {
    if (f.duration <= 0) return false;
    if (f.pts != AV_NOPTS_VALUE) {
      if (start == AV_NOPTS_VALUE) start = f.pts - av_rescale(elapsed, kMpegClock, rate);
      const SInt64 late = av_rescale(f.pts - start, rate, kMpegClock) - elapsed;
      if (late > f.duration && late <= rate) return true;
    }
    elapsed += f.duration;
  }
  return false;
}

OSStatus PlanMpeg(const std::string &path, Road road, const AVInputFormat *input, int fd, UInt64 fileSize,
                  std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                  SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut) {
  std::vector<std::unique_ptr<ElementaryStream>> streams;
  try {
    OSStatus err = noErr;
    if (road == Road::kElementaryStream) {
      streams.push_back(std::make_unique<ElementaryStream>());
      if ((err = OpenParser(streams.front().get(), 0, AV_CODEC_ID_MPEG2VIDEO)) == noErr)
        err = ParseElementaryFile(fd, fileSize, streams.front().get());
    } else {
      err = ParseProgramStream(path, input, fd, fileSize, &streams, picturesLeftOut, soundLeftOut);
    }
    if (err != noErr) return err;
    // A plain picture stream has no packets whose loss shows: its own numbering tells the pictures it lost, and
    // places them. Told before the first pictures are judged, whose leaving out is counted apart; the places
    // ride along as the frames' stamps.
    if (road == Road::kElementaryStream) {
      ElementaryStream &es = *streams.front();
      std::vector<SInt64> numbers;
      const AVRational rate = es.context->framerate;
      const SInt64 lost = NumberPictures(es.frames, rate, &numbers);
      *picturesLostInside += SInt32(std::min<SInt64>(lost, INT32_MAX));
      if (lost > 0 && rate.num > 0 && rate.den > 0) {
        es.numbered = true;
        for (size_t k = 0; k < es.frames.size(); ++k) es.frames[k].pts = MpegClockAt(numbers[k], rate);
      }
    }
    for (auto &es : streams)
      if (IsVideoCodec(es->codec)) {
        DropPicturesBeforeTheStart(es.get(), fd);
        if (!es->numbered) DropStrayStamps(es.get());
      }
    // Streams that lost bytes inside: what the decoder still gives is kept, their time stamps place it (a silence
    // in the sound's gaps), and the pictures lost are counted.
    for (auto &es : streams) {
      if (es->doubtful.empty() && !IsPictureCodec(es->codec) && es->codec != AV_CODEC_ID_PCM_DVD &&
          SoundStampsJumpOn(*es))
        es->doubtful.emplace_back(0, es->fed);
      if (es->doubtful.empty() || es->codec == AV_CODEC_ID_PCM_DVD) continue;
      es->lossy = true;
      if (!IsPictureCodec(es->codec)) {
        LeaveOutSoundGivingNone(es.get(), es->doubtful, fd);
        continue;
      }
      if (es->rate.num <= 0 && es->context != nullptr) es->rate = es->context->framerate;
      LeaveOutPicturesGivingNone(es.get(), es->doubtful, fd);
      *picturesLostInside += PicturesLostInside(*es);
    }
    return PlanParsedStreams(&streams, fd, plans, movieScale, *picturesLeftOut, soundLeftOut);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
}

}  // namespace pl_import
