// Streams split into frames by libavcodec's parsers, each frame where it lies in the stream (for a stream of
// pieces, the pieces of the file its bytes occupy); MPEG pictures with what their headers say.
#include "platform/movie/av_import_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <cstdint>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace pl_import {

namespace {

PictureHeaders ScanPictureHeaders(const UInt8 *p, size_t size) {
  PictureHeaders h;
  for (size_t i = 0; i + 6 <= size; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const UInt8 code = p[i + 3];
    if (code == 0xB3 && i + 8 <= size) {
      static const AVRational kRates[] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                          {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
      h.sequence = true;
      h.width = p[i + 4] << 4 | p[i + 5] >> 4;
      h.height = (p[i + 5] & 0x0F) << 8 | p[i + 6];
      h.aspectCode = p[i + 7] >> 4;
      const int rateCode = p[i + 7] & 0x0F;
      h.frameRate = rateCode < 9 ? kRates[rateCode] : AVRational{0, 1};
    } else if (code == 0xB5) {
      const bool sequenceExtension = (p[i + 4] >> 4) == 1;
      h.mpeg2 = h.mpeg2 || sequenceExtension;
      // MPEG-2's sequence extension scales the header's rate by (n + 1) / (d + 1).
      if (sequenceExtension && h.frameRate.num > 0 && i + 10 <= size)
        h.frameRate = av_mul_q(h.frameRate, AVRational{((p[i + 9] >> 5) & 3) + 1, (p[i + 9] & 31) + 1});
    } else if (code == 0xB8) {
      h.gop = true;
      h.closedGroup = i + 8 <= size && (p[i + 7] & 0x40) != 0;
      if (i + 8 <= size) h.timeCode = UInt32(p[i + 4]) << 17 | UInt32(p[i + 5]) << 9 | UInt32(p[i + 6]) << 1 | p[i + 7] >> 7;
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

void TakeFrame(ElementaryStream *es, const UInt8 *data, int size) {
  ParsedFrame f{};
  f.offset = es->out;
  f.size = UInt32(size);
  f.pts = es->parser->pts;
  f.pictureType = es->parser->pict_type;
  f.duration = es->parser->duration;
  f.fieldOrder = es->parser->field_order;
  f.dts = es->parser->dts;
  f.key = es->parser->key_frame == 1;
  if (IsVideoCodec(es->codec)) {
    f.headers = ScanPictureHeaders(data, size_t(size));
    f.lastSliceRow = LastSliceRow(data, size_t(size));
    size_t end = size_t(size);
    while (end > 0 && data[end - 1] == 0) --end;  // stuffing
    f.sequenceEnd = end >= 4 && data[end - 4] == 0 && data[end - 3] == 0 && data[end - 2] == 1 && data[end - 1] == 0xB7;
  }
  es->frames.push_back(f);
  es->out += UInt64(size);
}

// Frame k of a stream into a packet, from the pieces its bytes lie in.
bool ReadFramePacket(const ElementaryStream &es, int fd, size_t k, AVPacket *packet) {
  const ParsedFrame &f = es.frames[k];
  return av_new_packet(packet, int(f.size)) >= 0 &&
         PL_ReadStreamPieces(fd, *es.pieces, f.offset, packet->data, f.size) == noErr;
}

}  // namespace

bool IsVideoCodec(AVCodecID c) { return c == AV_CODEC_ID_MPEG1VIDEO || c == AV_CODEC_ID_MPEG2VIDEO; }

bool IsPictureCodec(AVCodecID c) {
  return IsVideoCodec(c) || c == AV_CODEC_ID_MPEG4 || c == AV_CODEC_ID_H264 || c == AV_CODEC_ID_HEVC;
}

OSStatus OpenParser(ElementaryStream *es, int id, AVCodecID codec) {
  es->id = id;
  es->codec = codec;
  es->parser = av_parser_init(codec);
  es->context = avcodec_alloc_context3(nullptr);
  if (es->parser == nullptr || es->context == nullptr) return memFullErr;
  es->context->codec_id = codec;
  es->context->codec_type = IsPictureCodec(codec) ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  return noErr;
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

bool DecodeFrames(const ElementaryStream &es, int fd, const AVCodecParameters *par, size_t first, size_t last,
                  bool *lastDecodes, int *channels) {
  std::vector<size_t> failed;
  return DecodeFramesListingFailures(es, fd, par, first, last, lastDecodes, channels, &failed);
}

bool DecodeFramesListingFailures(const ElementaryStream &es, int fd, const AVCodecParameters *par, size_t first,
                            size_t last, bool *lastDecodes, int *channels, std::vector<size_t> *failed) {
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
  // Pictures: damage is an error, not a picture mended from the ones before.
  if (tried && c->codec_type == AVMEDIA_TYPE_VIDEO) {
    c->err_recognition |= AV_EF_EXPLODE;
    c->thread_count = 1;
  }
  tried = tried && avcodec_open2(c, codec, nullptr) >= 0;
  *channels = 0;
  for (size_t k = first; tried && k <= last; ++k) {
    if (!ReadFramePacket(es, fd, k, packet.get())) {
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
    const bool decodes = r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    if (!decodes) failed->push_back(k);
    if (k == last) *lastDecodes = decodes;
  }
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return tried;
}

// A hash of a decoded picture's size and samples, plane by plane (padding left out).
static UInt64 PictureHash(const AVFrame *frame) {
  const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  UInt64 h = 1469598103934665603ull;
  auto mix = [&h](const UInt8 *p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const int size[2] = {frame->width, frame->height};
  mix(reinterpret_cast<const UInt8 *>(size), sizeof size);
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_HWACCEL) != 0) return h | 1;
  const int bytes = (d->comp[0].depth + 7) / 8;
  for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
    const bool chroma = plane == 1 || plane == 2;
    const int w = chroma ? AV_CEIL_RSHIFT(frame->width, d->log2_chroma_w) : frame->width;
    const int rows = chroma ? AV_CEIL_RSHIFT(frame->height, d->log2_chroma_h) : frame->height;
    for (int y = 0; y < rows; ++y) mix(frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane], size_t(w) * bytes);
  }
  return h | 1;  // never 0, which stands for none
}

bool DecodePicturesListingGiven(const ElementaryStream &es, int fd, size_t first, size_t judged, size_t last,
                                std::vector<bool> *gave, std::vector<size_t> *given, std::vector<UInt64> *hashes) {
  if (es.pieces == nullptr || last >= es.frames.size() || first > judged || judged > last) return false;
  const AVCodec *codec = avcodec_find_decoder(es.codec);
  AVCodecContext *c = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  Packet packet{av_packet_alloc()};
  AVFrame *frame = av_frame_alloc();
  bool tried = c != nullptr && packet != nullptr && frame != nullptr;
  if (tried && es.par != nullptr) tried = avcodec_parameters_to_context(c, es.par) >= 0;
  if (tried) c->thread_count = 1;  // errors come back with the picture that has them
  tried = tried && avcodec_open2(c, codec, nullptr) >= 0;
  gave->assign(last - judged + 1, false);
  if (given != nullptr) given->clear();
  if (hashes != nullptr) hashes->assign(last - judged + 1, 0);
  std::vector<bool> refused(last - judged + 1, false);
  auto take = [&]() {
    int r = 0;
    while ((r = avcodec_receive_frame(c, frame)) >= 0) {
      // Each picture carries the index of its frame through the codec's reordering.
      const SInt64 k = frame->pts;
      if (k >= SInt64(judged) && k <= SInt64(last)) {
        (*gave)[size_t(k) - judged] = true;
        if (hashes != nullptr) (*hashes)[size_t(k) - judged] = PictureHash(frame);
      }
      if (given != nullptr && k >= SInt64(first) && k <= SInt64(last)) given->push_back(size_t(k));
      av_frame_unref(frame);
    }
  };
  for (size_t k = first; tried && k <= last; ++k) {
    if (es.frames[k].leftOut) continue;
    if (!ReadFramePacket(es, fd, k, packet.get())) {
      tried = false;
      break;
    }
    packet->pts = packet->dts = SInt64(k);
    int r = avcodec_send_packet(c, packet.get());
    if (r == AVERROR(EAGAIN)) {
      take();
      r = avcodec_send_packet(c, packet.get());
    }
    av_packet_unref(packet.get());
    if (r < 0 && r != AVERROR(EAGAIN) && k >= judged) refused[k - judged] = true;
    take();
  }
  if (tried && avcodec_send_packet(c, nullptr) >= 0) take();
  for (size_t k = 0; k < refused.size(); ++k)
    if (refused[k]) {
      (*gave)[k] = false;
      if (hashes != nullptr) (*hashes)[k] = 0;
    }
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return tried;
}

bool LastPictureLooksWhole(const ElementaryStream &es) {
  const size_t n = es.frames.size();
  if (n == 0) return false;
  const ParsedFrame &last = es.frames.back();
  if (last.sequenceEnd) return true;
  if (es.context != nullptr && es.context->height > 0 && last.lastSliceRow >= (es.context->height + 15) / 16)
    return true;
  if (n < 2) return false;
  int lowest = 0;
  for (size_t k = n - 1 - std::min<size_t>(n - 1, 8); k + 1 < n; ++k) lowest = std::max(lowest, es.frames[k].lastSliceRow);
  return last.lastSliceRow >= lowest;
}

// Appends a piece of the file to a stream, joined to the last piece where it continues it.
void AddPiece(PL_StreamPieces *stream, UInt64 fileOffset, UInt32 size) {
  if (!stream->pieces.empty() && !stream->pieces.back().held &&
      stream->pieces.back().fileOffset + stream->pieces.back().size == fileOffset &&
      stream->pieces.back().size <= UINT32_MAX - size)
    stream->pieces.back().size += size;
  else
    stream->pieces.push_back(PL_StreamPiece{stream->size, fileOffset, size});
  stream->size += size;
}

// Whether a picture decodes on its own.
static bool IsKey(const ElementaryStream &es, const ParsedFrame &f) {
  return IsVideoCodec(es.codec) ? f.pictureType == AV_PICTURE_TYPE_I : f.key;
}

namespace {

// Whether a frame's bytes meet a stretch of the stream that may miss some (or touch a place bytes were lost).
bool MeetsLoss(const ParsedFrame &f, const std::vector<std::pair<UInt64, UInt64>> &doubtful) {
  for (const auto &[from, to] : doubtful)
    if (from < f.offset + f.size && (to > f.offset || (from == to && from >= f.offset))) return true;
  return false;
}

// Whether bytes may have been lost between the end of frame r and the start of frame k.
bool LossBetween(const ParsedFrame &r, const ParsedFrame &k, const std::vector<std::pair<UInt64, UInt64>> &doubtful) {
  for (const auto &[from, to] : doubtful)
    if (std::max(from + 1, to) > r.offset + r.size && from < k.offset) return true;
  return false;
}

// MPEG-1/2 pictures [first, last] around a loss, judged against the decoder's pictures of every one of them
// [from, last] as they were sent, damage and all (what players, ffmpeg among them, show). A picture kept
// must come out of the reader's decoder, which is never sent those left out, as it came out then; a picture
// that gave nothing then (the decoder started over after it on a damaged header) is kept where its bytes are
// whole and the pictures it leans on are kept with no loss between them and it. Damaged pictures that fail
// go first, and the rest are judged again without them: a picture they kept from coming out may come out
// then. A damaged sequence header unlike the stream's goes before all: given one, the decoder starts over
// and drops the pictures it holds. *given gets the pictures in the order the reader's decoder gives them.
bool JudgeMpegPictures(ElementaryStream *stream, const std::vector<std::pair<UInt64, UInt64>> &doubtful, int fd,
                       size_t from, size_t first, size_t last, std::vector<size_t> *given) {
  std::vector<ParsedFrame> &frames = stream->frames;
  std::vector<bool> gave;
  std::vector<UInt64> sent, now;  // the pictures as decoded with every one sent, and now
  if (!DecodePicturesListingGiven(*stream, fd, from, first, last, &gave, nullptr, &sent)) return false;
  const auto stated = std::find_if(frames.begin(), frames.end(), [](const ParsedFrame &f) { return f.headers.sequence; });
  for (size_t k = first; k <= last && stated != frames.end(); ++k) {
    const PictureHeaders &h = frames[k].headers, &s = stated->headers;
    if (h.sequence && MeetsLoss(frames[k], doubtful) &&
        (h.width != s.width || h.height != s.height || av_cmp_q(h.frameRate, s.frameRate) != 0 || h.aspectCode != s.aspectCode))
      frames[k].leftOut = true;
  }
  for (;;) {
    // What each picture leans on: a P picture on the reference before it, a B picture on the two before it
    // (on the last alone where it opens a closed group, before its I picture is shown).
    std::vector<bool> leansOnLoss(last - first + 1, false);
    size_t r1 = frames.size(), r2 = frames.size();
    bool closed = false;
    for (size_t k = from; k <= last; ++k) {
      const ParsedFrame &f = frames[k];
      if (k >= first) {
        auto bad = [&](size_t r) { return r >= frames.size() || frames[r].leftOut || LossBetween(frames[r], f, doubtful); };
        if (f.pictureType == AV_PICTURE_TYPE_P) leansOnLoss[k - first] = bad(r1);
        else if (f.pictureType == AV_PICTURE_TYPE_B) leansOnLoss[k - first] = bad(r1) || (!closed && bad(r2));
        else if (f.pictureType != AV_PICTURE_TYPE_I) leansOnLoss[k - first] = true;
      }
      if (f.pictureType == AV_PICTURE_TYPE_I || f.pictureType == AV_PICTURE_TYPE_P) {
        closed = f.pictureType == AV_PICTURE_TYPE_I && f.headers.gop && f.headers.closedGroup;
        r2 = r1;
        r1 = k;
      }
    }
    if (!DecodePicturesListingGiven(*stream, fd, from, first, last, &gave, given, &now)) return false;
    std::vector<size_t> damaged, whole;
    for (size_t k = first; k <= last; ++k) {
      if (frames[k].leftOut) continue;
      const size_t j = k - first;
      const bool loss = MeetsLoss(frames[k], doubtful);
      const bool kept = now[j] != 0 && (sent[j] != 0 ? now[j] == sent[j] : !loss && !leansOnLoss[j]);
      if (!kept) (loss ? damaged : whole).push_back(k);
    }
    if (damaged.empty() && whole.empty()) return true;
    for (size_t k : damaged.empty() ? whole : damaged) frames[k].leftOut = true;
  }
}

}  // namespace

// Where packets of a stream went missing, its pictures from the one before the loss that decodes on its own to
// the next are given to the decoder as a player gives them, damage and all: the decoder hides what it can, and
// the pictures it gives are kept, as players show them. Only those it refuses or gives nothing for are left
// out. Decoding starts a group earlier, so that pictures leaning across the group's start are judged as a
// player decoding on through the stream judges them.
void LeaveOutPicturesGivingNone(ElementaryStream *stream, const std::vector<std::pair<UInt64, UInt64>> &doubtful,
                                int fd) {
  ElementaryStream &es = *stream;
  std::vector<ParsedFrame> &frames = es.frames;
  const size_t n = frames.size();
  if (n == 0 || doubtful.empty()) return;
  // The first picture that ends after a place in the stream.
  auto after = [&frames](UInt64 at) {
    return size_t(std::upper_bound(frames.begin(), frames.end(), at,
                                   [](UInt64 a, const ParsedFrame &f) { return a < f.offset + f.size; }) -
                  frames.begin());
  };
  auto keyBefore = [&](size_t k) {
    while (k > 0 && !IsKey(es, frames[k])) --k;
    return k;
  };
  std::vector<std::pair<size_t, size_t>> ranges;  // pictures judged, [first, last]
  for (const auto &[from, to] : doubtful) {
    const size_t k = after(from);
    if (k >= n) continue;
    size_t last = std::max(k, after(to > from ? to - 1 : from));
    for (++last; last < n && !IsKey(es, frames[last]); ++last) {}
    // An MPEG picture group that follows may open with B pictures shown before its I picture: they lean on the
    // last reference before it, which the loss may have taken or spoilt. They are judged with the loss.
    if (IsVideoCodec(es.codec) && last < n)
      for (++last; last < n && frames[last].pictureType == AV_PICTURE_TYPE_B; ++last) {}
    const size_t first = keyBefore(k);
    // A loss near the stream's end may reach past its last picture (what it broke off of the next one was left
    // out as cut short): the judging stops at the last, and what the decoder gives of the pictures before is kept.
    last = std::min(last, n);
    if (!ranges.empty() && first <= ranges.back().second + 1)
      ranges.back().second = std::max(ranges.back().second, last - 1);
    else
      ranges.emplace_back(first, last - 1);
  }
  SInt64 place = 0;
  for (const auto &[first, last] : ranges) {
    const size_t from = first > 0 ? keyBefore(first - 1) : 0;
    std::vector<bool> gave;
    std::vector<size_t> given;
    // MPEG-1/2 pictures are judged by what they lean on; others: the reader never sends a picture left out, and
    // without it others may give nothing, or come out in another order: judged again without those left out,
    // until none more is.
    bool judged = true;
    if (IsVideoCodec(es.codec)) judged = JudgeMpegPictures(&es, doubtful, fd, from, first, last, &given);
    for (bool more = !IsVideoCodec(es.codec); more;) {
      if (!DecodePicturesListingGiven(es, fd, from, first, last, &gave, &given)) {
        judged = false;
        break;
      }
      more = false;
      for (size_t k = first; k <= last; ++k)
        if (!gave[k - first] && !frames[k].leftOut) frames[k].leftOut = more = true;
    }
    if (!judged) {
      for (size_t k = first; k <= last; ++k) frames[k].leftOut = true;
      continue;
    }
    // The decoder's order is what a reader sees: where a group lost its I picture, the reference before the loss
    // comes out behind the B pictures that follow it, and a reader going on to its time would have gone by it and
    // taken a later picture for it. The judged pictures take their places, and their times, in the order they
    // come out.
    std::vector<size_t> out;
    std::vector<SInt64> times;
    for (size_t k : given)
      if (k >= first && !frames[k].leftOut && frames[k].outputPlace < 0) {
        frames[k].outputPlace = place++;
        if (frames[k].pts == AV_NOPTS_VALUE) continue;
        out.push_back(k);
        times.push_back(frames[k].pts);
      }
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < out.size(); ++i) frames[out[i]].pts = times[i];
  }
}

SInt32 PicturesMissingBetween(std::vector<SInt64> shown, SInt64 step) {
  if (shown.size() < 2 || step <= 0) return 0;
  std::sort(shown.begin(), shown.end());
  SInt64 lost = 0;
  for (size_t k = 1; k < shown.size(); ++k) {
    const SInt64 frames = (shown[k] - shown[k - 1] + step / 2) / step;
    if (frames > 1) lost += frames - 1;
  }
  return SInt32(std::min<SInt64>(lost, INT32_MAX));
}

// How many pictures of a stream the file lost inside, told from the gaps in the presentation times of those
// kept (each picture its frame). Pictures without a time of their own (two began in one packet, or the packet
// that timed one was lost) fill some of those gaps: each kept after the first timed one counts as one gap
// filled. Pictures cut short at the end are counted as such: the gap one leaves among those kept (a B picture
// shown before the reference sent ahead of it) is no loss inside. Never fewer than those left out.
SInt32 PicturesLostInside(const ElementaryStream &es) {
  std::vector<SInt64> shown;
  SInt32 leftOut = 0, untimed = 0;
  for (const ParsedFrame &f : es.frames) {
    if (f.leftOut) ++leftOut;
    else if (f.pts != AV_NOPTS_VALUE) shown.push_back(f.pts);
    else if (!shown.empty()) ++untimed;
  }
  SInt64 step = es.rate.num > 0 && es.rate.den > 0 ? av_rescale(kMpegClock, es.rate.den, es.rate.num) : 0;
  if (shown.size() < 2 || step <= 0) return leftOut;
  const auto [low, high] = std::minmax_element(shown.begin(), shown.end());
  const SInt32 cutAmong = SInt32(std::count_if(es.cutShortShown.begin(), es.cutShortShown.end(),
                                               [&](SInt64 t) { return t > *low && t < *high; }));
  return std::max(leftOut, PicturesMissingBetween(std::move(shown), step) - untimed - cutAmong);
}

// Sound frames of a stream that lost bytes and that the decoder refuses (cut, run into the next one, or found by
// the parser in the bytes around a loss) are left out; the time stamps of those after them keep their place.
// The whole stream is tried: a refused frame anywhere would stop the sound's decoding later.
void LeaveOutSoundGivingNone(ElementaryStream *stream, const std::vector<std::pair<UInt64, UInt64>> &doubtful,
                             int fd) {
  ElementaryStream &es = *stream;
  if (es.frames.empty() || doubtful.empty()) return;
  bool decodes = false;
  int channels = 0;
  std::vector<size_t> failed;
  if (DecodeFramesListingFailures(es, fd, es.par, 0, es.frames.size() - 1, &decodes, &channels, &failed))
    for (size_t f : failed) es.frames[f].leftOut = true;
}

}  // namespace pl_import
