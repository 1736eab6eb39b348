// MPEG transport streams, as broadcast recorders and camcorders write them (.ts; .m2ts and .mts with a time
// code in front of each packet): the packets of each stream are walked here, their payloads joined into the
// stream's packetised elementary stream, whose headers are read for the time stamps and left out of the
// stream data reference. What remains goes through libavcodec's parser of the stream's codec, as a program
// stream's does. libavformat only names the streams and their codecs.
#include "platform/movie/av_import_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pl_import {

namespace {

constexpr UInt32 kPacketBytes = 188;
constexpr UInt8 kSync = 0x47;

// Where the packets lie: the first sync byte and the distance from one packet to the next (188; 192 with a
// time code in front; 204 with check bytes behind). Every packet that the first bytes hold (eight at most)
// must begin with the sync byte.
bool FindLayout(const UInt8 *head, size_t n, UInt64 *first, UInt32 *stride) {
  for (UInt32 s : {188u, 192u, 204u}) {
    for (size_t at = 0; at < s && at + kPacketBytes <= n; ++at) {
      size_t k = 0, fit = 0;
      for (; at + fit * s + kPacketBytes <= n && fit < 8; ++fit)
        if (head[at + fit * s] == kSync) ++k;
      if (k == fit && k > 0) {
        *first = at;
        *stride = s;
        return true;
      }
    }
  }
  return false;
}

// A 33-bit time stamp of a PES header.
SInt64 PesTime(const UInt8 *p) {
  return (SInt64(p[0] & 0x0E) << 29) | (SInt64(p[1]) << 22) | (SInt64(p[2] & 0xFE) << 14) | (SInt64(p[3]) << 7) |
         (SInt64(p[4]) >> 1);
}

// One stream being read: the PES packet that is being gathered, its payload's places in the file.
struct PesReader {
  std::unique_ptr<ElementaryStream> es;
  bool open = false;            // inside a PES packet
  bool broken = false;          // a packet of it went missing: it is not fed
  std::vector<UInt8> header;    // its header while it is gathered
  size_t headerSize = 0;        // the header's whole size once known
  UInt32 declared = 0;          // the PES packet's length (0: until the next one begins)
  UInt64 counted = 0;           // bytes of it behind the length field, so far
  std::vector<UInt8> payload;
  std::vector<std::pair<UInt64, UInt32>> places;  // where the payload lies in the file
  SInt64 pts = AV_NOPTS_VALUE, dts = AV_NOPTS_VALUE;
  int continuity = -1;
  UInt8 last[kPacketBytes] = {};  // the last packet taken, to tell a packet sent twice from a new one
  bool suspect = false;         // a counter jumped inside it: a packet of it may be missing
  bool overrun = false;         // payload came after it was whole: the start of the next one went missing
  bool jumped = false;          // a counter jumped at its start: packets before it may be missing
  SInt64 lastTime = AV_NOPTS_VALUE, wraps = 0;  // time stamps counted on past their 33 bits
  SInt64 lastDts = AV_NOPTS_VALUE, step = 0, shift = 0;  // and on across a recording joined behind another
  bool lastWhole = true;        // the last PES packet fed was whole
  bool lastDeclared = true;     // and stated its length
  std::vector<std::pair<UInt64, UInt64>> doubtful;  // stream bytes [from, to) of PES packets that may miss some
  UInt64 firstAt = 0, lastAt = 0;  // where the stream's first and last packets lie in the file
  UInt64 startAt = 0;           // where the PES packet being gathered begins in the file
  UInt64 wholeAt = 0;           // and where the last one fed whole, with its length stated, began (0: none)
  bool seen = false;
};

// Time stamps of a long recording go on past 2^33 ticks (26.5 hours) and start again from 0.
SInt64 Unwrapped(PesReader *r, SInt64 t) {
  if (t == AV_NOPTS_VALUE) return t;
  constexpr SInt64 kWrap = SInt64(1) << 33;
  SInt64 v = t + r->wraps * kWrap;
  if (r->lastTime != AV_NOPTS_VALUE && v < r->lastTime - kWrap / 2) {
    ++r->wraps;
    v += kWrap;
  }
  r->lastTime = std::max(r->lastTime == AV_NOPTS_VALUE ? v : r->lastTime, v);
  return v;
}

// A PES packet's times, counted on across a wrap of the clock and across a recording joined behind another (its
// clock starts anew): where the decode time goes back by more than half a second, or on by more than ten, the
// stream goes on one step after its last packet.
// Returns whether the clock started anew here.
bool StreamTimes(PesReader *r, SInt64 *pts, SInt64 *dts, SInt64 *gap) {
  *pts = Unwrapped(r, *pts);
  *dts = Unwrapped(r, *dts);
  *gap = AV_NOPTS_VALUE;
  if (*dts == AV_NOPTS_VALUE) return false;
  SInt64 d = *dts + r->shift;
  bool anew = false;
  if (r->lastDts != AV_NOPTS_VALUE && (d < r->lastDts - kMpegClock / 2 || d > r->lastDts + 10 * kMpegClock)) {
    r->shift += r->lastDts + std::max<SInt64>(r->step, 1) - d;
    d = *dts + r->shift;
    anew = true;
  } else if (r->lastDts != AV_NOPTS_VALUE) {
    *gap = d - r->lastDts;
    if (d > r->lastDts && r->step == 0) r->step = d - r->lastDts;
  }
  r->lastDts = d;
  *dts = d;
  if (*pts != AV_NOPTS_VALUE) *pts += r->shift;
  return anew;
}

// Hands the gathered PES packet to the stream's parser, with its payload's places as pieces of the stream.
void FeedPes(PesReader *r, bool whole) {
  if (r->open && !r->broken && r->headerSize > 0 && !r->payload.empty()) {
    for (const auto &[at, size] : r->places) AddPiece(r->es->pieces.get(), at, size);
    SInt64 pts = r->pts, dts = r->dts, gap = 0;
    const bool anew = StreamTimes(r, &pts, &dts, &gap);
    // A counter that jumped inside a packet of known length is no loss when the length comes out right. One that
    // jumped at this packet's start lost whole packets before it where the decode times leave pictures out; where
    // they cannot tell, its pictures are tried.
    const UInt64 at = r->es->fed;
    if (r->jumped && !anew && gap != AV_NOPTS_VALUE && r->step > 0 && gap > r->step * 3 / 2)
      r->doubtful.emplace_back(at, at);
    const bool doubt = (r->suspect && (r->declared == 0 || !whole)) || (r->jumped && !anew && gap == AV_NOPTS_VALUE);
    if (doubt) r->doubtful.emplace_back(at, at + r->payload.size());
    if (r->overrun) r->doubtful.emplace_back(at + r->payload.size(), at + r->payload.size());
    Feed(r->es.get(), r->payload.data(), int(r->payload.size()), pts, dts);
    r->lastWhole = whole;
    r->lastDeclared = r->declared > 0;
    if (whole && r->declared > 0) r->wholeAt = r->startAt;
  } else if (r->open && r->broken) {
    r->doubtful.emplace_back(r->es->fed, r->es->fed);  // bytes lost here for certain
  }
  r->open = r->broken = r->suspect = r->jumped = r->overrun = false;
  r->header.clear();
  r->headerSize = 0;
  r->payload.clear();
  r->places.clear();
  r->pts = r->dts = AV_NOPTS_VALUE;
  r->declared = 0;
  r->counted = 0;
}

// Takes a packet's payload (at `at` in the file) into the PES packet being gathered.
void TakePayload(PesReader *r, const UInt8 *p, UInt32 size, UInt64 at) {
  if (!r->open || r->broken) return;
  // A PES packet of known length that is whole takes no more: what comes before the next one's start is the
  // rest of one whose start (header, time stamps) went missing, which cannot be placed. Players skip it too.
  if (r->headerSize > 0 && r->declared > 0 && r->counted >= UInt64(r->declared) + 6) {
    r->overrun = true;
    return;
  }
  r->counted += size;
  if (r->headerSize == 0) {
    // The header may reach into the next packet: it is gathered until its size is known and it is whole.
    const size_t had = r->header.size();
    r->header.insert(r->header.end(), p, p + size);
    const std::vector<UInt8> &h = r->header;
    if (h.size() < 9) return;
    if (h[0] != 0 || h[1] != 0 || h[2] != 1 || (h[6] & 0xC0) != 0x80) {
      r->broken = true;  // no PES header of MPEG-2's kind
      return;
    }
    if (h.size() < size_t(9) + h[8]) return;
    r->headerSize = size_t(9) + h[8];
    r->declared = PL_GetBE16(h.data() + 4);
    const UInt8 flags = h[7] >> 6;
    if (flags >= 2 && r->headerSize >= 14) r->pts = PesTime(h.data() + 9);
    if (flags == 3 && r->headerSize >= 19) r->dts = PesTime(h.data() + 14);
    if (r->dts == AV_NOPTS_VALUE) r->dts = r->pts;
    // What of this packet follows the header is payload.
    const size_t skip = r->headerSize - had;
    p += skip;
    size -= UInt32(skip);
    at += skip;
    r->header.clear();
    if (size == 0) return;
  }
  r->payload.insert(r->payload.end(), p, p + size);
  if (!r->places.empty() && r->places.back().first + r->places.back().second == at)
    r->places.back().second += size;
  else
    r->places.emplace_back(at, size);
}

// Whether the PES packet being gathered is whole: its declared length reached (one without a length ends
// where the next begins, which the file's end may cut off).
bool PesWhole(const PesReader &r, bool fileCut) {
  if (r.declared > 0) return r.counted >= UInt64(r.declared) + 6;
  return !fileCut;
}

// After damage, the next packet that keeps the rhythm: a sync byte with two more a stride and two strides
// on (as far as the file goes). The file's size when none does.
UInt64 Resync(int fd, UInt64 from, UInt64 fileSize, UInt32 stride) {
  std::vector<UInt8> window(size_t(1) << 16);
  while (from + kPacketBytes <= fileSize) {
    const size_t n = size_t(std::min<UInt64>(window.size(), fileSize - from));
    if (PL_ReadFully(fd, from, window.data(), n) != noErr) break;
    // Candidates whose followers lie in the window; the rest are looked at with the next one.
    const size_t last = n < window.size() ? n : n - 2 * stride;
    for (size_t q = 0; q < last; ++q) {
      if (window[q] != kSync) continue;
      if ((q + stride >= n || window[q + stride] == kSync) && (q + 2 * stride >= n || window[q + 2 * stride] == kSync))
        return from + q;
    }
    from += last;
  }
  return fileSize;
}

// A stream on other packet identifiers that begins after the last packet of one before it, of the same codec and
// picture size: a recording joined behind another. Its frames go on after the first's, in time too.
bool MpegAudio(AVCodecID c) { return c == AV_CODEC_ID_MP1 || c == AV_CODEC_ID_MP2 || c == AV_CODEC_ID_MP3; }

// A stream's picture size: as its parser found it, else as the file's reader did (a stream that begins late in
// the file may be past what the reader looked at).
std::pair<int, int> PictureSize(const ElementaryStream &es) {
  if (es.context != nullptr && es.context->width > 0) return {es.context->width, es.context->height};
  // H.264's and HEVC's parsers tell what they read in the parameter sets only here: a stream the file's probe
  // never reached (a recording joined behind another, on new identifiers) has no other.
  if (es.parser != nullptr && es.parser->width > 0) return {es.parser->width, es.parser->height};
  return es.par != nullptr ? std::pair<int, int>{es.par->width, es.par->height} : std::pair<int, int>{0, 0};
}

bool JoinBehind(PesReader *a, PesReader *b) {
  ElementaryStream &x = *a->es, &y = *b->es;
  // MPEG audio's stream types do not tell its layers apart; the reader may not have looked as far as the second.
  const bool sameCodec = x.codec == y.codec || (MpegAudio(x.codec) && MpegAudio(y.codec));
  if (!a->seen || !b->seen || b->firstAt <= a->lastAt || !sameCodec ||
      (IsPictureCodec(x.codec) && PictureSize(x) != PictureSize(y)))
    return false;
  const UInt64 base = x.pieces->size;
  for (const PL_StreamPiece &piece : y.pieces->pieces) AddPiece(x.pieces.get(), piece.fileOffset, UInt32(piece.size));
  // The second's clock starts anew: its first frame follows the first's last by one step.
  SInt64 end = AV_NOPTS_VALUE, begin = AV_NOPTS_VALUE, step = 0;
  for (const ParsedFrame &f : x.frames)
    if (f.pts != AV_NOPTS_VALUE) end = end == AV_NOPTS_VALUE ? f.pts : std::max(end, f.pts);
  // The first shown, not the first sent: a picture sent ahead of the B pictures shown before it would leave a
  // step empty between the recordings, taken for a picture lost.
  for (const ParsedFrame &f : y.frames)
    if (f.dts != AV_NOPTS_VALUE || f.pts != AV_NOPTS_VALUE) {
      const SInt64 t = f.pts != AV_NOPTS_VALUE ? f.pts : f.dts;
      begin = begin == AV_NOPTS_VALUE ? t : std::min(begin, t);
    }
  if (x.rate.num > 0 && x.rate.den > 0) step = av_rescale(kMpegClock, x.rate.den, x.rate.num);
  else if (!x.frames.empty() && x.context->sample_rate > 0) step = av_rescale(x.frames.back().duration, kMpegClock, x.context->sample_rate);
  const SInt64 shift = end != AV_NOPTS_VALUE && begin != AV_NOPTS_VALUE ? end + step - begin : 0;
  for (ParsedFrame f : y.frames) {
    // A sound parser opened for another layer may not time its first frame: it lasts as those before it.
    if (!IsPictureCodec(x.codec) && f.duration <= 0 && !x.frames.empty()) f.duration = x.frames.back().duration;
    f.offset += base;
    if (f.pts != AV_NOPTS_VALUE) f.pts += shift;
    if (f.dts != AV_NOPTS_VALUE) f.dts += shift;
    x.frames.push_back(f);
  }
  x.fed += y.fed;
  x.out += y.out;
  for (const auto &[from, to] : b->doubtful) a->doubtful.emplace_back(from + base, to + base);
  a->lastAt = b->lastAt;
  a->lastWhole = b->lastWhole;
  a->lastDeclared = b->lastDeclared;
  b->seen = false;
  return true;
}

}  // namespace

OSStatus PlanTransportStream(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                             std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                             SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut,
                             std::vector<std::string> *recordingsLeftOut) {
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0) return noMovieFound;
  FormatContext format{raw};
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return noMovieFound;
  // The streams read, by their packet identifiers: every picture stream and every sound stream.
  std::map<int, PesReader> readers;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream *st = format->streams[i];
    const AVCodecParameters *par = st->codecpar;
    const bool picture = par->codec_type == AVMEDIA_TYPE_VIDEO && IsPictureCodec(par->codec_id);
    const bool sound = par->codec_type == AVMEDIA_TYPE_AUDIO &&
                       (SoundFormatOf(par->codec_id) != 0 || par->codec_id == AV_CODEC_ID_AAC);
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && !sound) soundLeftOut->push_back(SoundFormatName(par));
    // Every picture stream is read: one that begins where another ends carries on its recording.
    if (!picture && !sound) continue;
    if (readers.count(st->id) != 0) continue;
    PesReader &r = readers[st->id];
    r.es = std::make_unique<ElementaryStream>();
    if (OSStatus err = OpenParser(r.es.get(), st->id, par->codec_id); err != noErr) return err;
    r.es->pieces = std::make_shared<PL_StreamPieces>();
    r.es->par = avcodec_parameters_alloc();
    if (r.es->par == nullptr || avcodec_parameters_copy(r.es->par, par) < 0) return memFullErr;
    r.es->rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    r.es->pixelAspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  }
  format.reset();

  // The packets, read in blocks of whole packets.
  std::vector<UInt8> block(size_t(std::min<UInt64>(fileSize, UInt64(1) << 20)));
  UInt64 first = 0;
  UInt32 stride = 0;
  const size_t head = size_t(std::min<UInt64>(fileSize, 8 * 204 + 204));
  if (head == 0 || PL_ReadFully(fd, 0, block.data(), head) != noErr || !FindLayout(block.data(), head, &first, &stride))
    return noMovieFound;
  bool fileCut = false;
  UInt64 at = first;
  while (at + kPacketBytes <= fileSize) {
    const UInt64 packets = std::min<UInt64>((fileSize - at - kPacketBytes) / stride + 1,
                                            std::max<UInt64>(block.size() / stride, 1));
    const size_t bytes = size_t((packets - 1) * stride + kPacketBytes);
    if (OSStatus err = PL_ReadFully(fd, at, block.data(), bytes); err != noErr) return err;
    size_t k = 0;
    for (; k < packets; ++k) {
      const UInt8 *p = block.data() + k * stride;
      const UInt64 where = at + k * stride;
      if (p[0] != kSync) break;
      const int pid = ((p[1] & 0x1F) << 8) | p[2];
      auto it = readers.find(pid);
      if (it == readers.end()) continue;
      PesReader &r = it->second;
      const bool start = (p[1] & 0x40) != 0, damaged = (p[1] & 0x80) != 0, scrambled = (p[3] & 0xC0) != 0;
      const UInt8 control = (p[3] >> 4) & 3;
      const int continuity = p[3] & 0x0F;
      size_t payload = 4;
      if (control & 2) payload += size_t(1) + p[4];
      if ((control & 1) == 0 || payload >= kPacketBytes) continue;  // no payload
      // A packet sent twice (the same counter, the same bytes) carries nothing new. A counter that jumps, or
      // meets the last one with other bytes, may mean a packet went missing, or a recording joined behind
      // another, or only a wrong counter: the PES packet that a new one's start closes is judged on its own,
      // and one that goes on past the jump is fed but doubted (its pictures are tried).
      const bool discontinuity = (control & 2) && p[4] > 0 && (p[5] & 0x80) != 0;
      const bool again = r.continuity >= 0 && continuity == r.continuity && !discontinuity;
      if (again && std::memcmp(r.last + payload, p + payload, kPacketBytes - payload) == 0) continue;
      const bool jump = r.continuity >= 0 && continuity != ((r.continuity + 1) & 0x0F) && !discontinuity;
      r.continuity = continuity;
      std::memcpy(r.last, p, kPacketBytes);
      if (!r.seen) r.firstAt = where;
      r.seen = true;
      r.lastAt = where;
      if (start) {
        // Before a jump whole PES packets may have gone missing, and the tail of the one being gathered.
        r.suspect = r.suspect || jump || again;
        FeedPes(&r, PesWhole(r, false));
        r.jumped = jump || again;
        r.open = true;
        r.startAt = where;
      } else if (jump || again) {
        r.suspect = true;
      }
      if (damaged || scrambled) r.broken = true;
      TakePayload(&r, p + payload, UInt32(kPacketBytes - payload), where + payload);
    }
    if (k < packets) {
      // The packets lose their rhythm (damage): the PES packets being gathered are broken, and reading goes on
      // at the next packet that keeps it.
      for (auto &[pid, r] : readers) r.broken = r.broken || r.open;
      at = Resync(fd, at + k * stride + 1, fileSize, stride);
      fileCut = fileCut || at == fileSize;
      continue;
    }
    at += packets * stride;
  }
  // A file whose end cuts a packet short was cut (a recording or copy that stopped).
  fileCut = fileCut || (at < fileSize && fileSize - at > (stride == 192 ? 4u : 0u));
  try {
    for (auto &[pid, r] : readers) {
      FeedPes(&r, PesWhole(r, fileCut));
      Feed(r.es.get(), nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
    }
    // Streams in the order they begin in the file; each joined behind the first it follows. Of the picture
    // streams the first is kept, with those joined behind it.
    std::vector<PesReader *> order;
    for (auto &[pid, r] : readers)
      if (r.seen) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const PesReader *a, const PesReader *b) { return a->firstAt < b->firstAt; });
    // Pictures first: a recording whose pictures cannot join the first's takes its sound with it.
    auto joinAll = [&order](bool picture) {
      for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = i + 1; order[i]->seen && j < order.size(); ++j)
          if (order[j]->seen && IsPictureCodec(order[i]->es->codec) == picture) JoinBehind(order[i], order[j]);
    };
    joinAll(true);
    PesReader *pictures = nullptr;
    for (PesReader *r : order)
      if (r->seen && IsPictureCodec(r->es->codec) && pictures == nullptr) pictures = r;
    // A recording joined behind the kept pictures on new identifiers that could not be joined to them (another
    // picture size or codec) is left out, named, rather than drawn into the first's pictures; the sound that
    // begins after the kept pictures end is its own and goes with it, so that the sound kept stays beside them.
    bool laterLeftOut = false;
    for (PesReader *r : order) {
      if (!IsPictureCodec(r->es->codec) || r == pictures || !r->seen) continue;
      if (pictures != nullptr && r->firstAt > pictures->lastAt) {
        const auto [w, h] = PictureSize(*r->es);
        recordingsLeftOut->push_back(std::to_string(w) + "x" + std::to_string(h));
        laterLeftOut = true;
      }
      r->seen = false;
    }
    if (laterLeftOut)
      for (PesReader *r : order)
        if (!IsPictureCodec(r->es->codec) && r->seen && r->firstAt > pictures->lastAt) r->seen = false;
    joinAll(false);
    for (PesReader *r : order)
      if (IsPictureCodec(r->es->codec) && r != pictures) r->seen = false;
    for (auto &[pid, r] : readers) {
      ElementaryStream &es = *r.es;
      if (!r.seen || !IsPictureCodec(es.codec) || es.frames.empty()) continue;
      // The last picture of a stream whose last packet may go on past the file's end (a picture's packet states
      // no length: it ends where the next begins) is left out, unless it shows itself whole: an MPEG picture
      // whose slices reach down far enough, or a picture of another codec that decodes without damage from the
      // last one that decodes on its own.
      // Nor where another stream's packet began after it and came whole: the file went on past the picture, and
      // what it lacks of it was lost inside, as packets are; the decoder's picture of it is kept, as players show it.
      bool whole = (r.lastWhole && r.lastDeclared) ||
                   std::any_of(readers.begin(), readers.end(), [&r](const auto &other) {
                     return &other.second != &r && other.second.wholeAt > r.lastAt;
                   });
      if (!whole && IsVideoCodec(es.codec)) {
        whole = LastPictureLooksWhole(es);
      } else if (!whole) {
        size_t from = es.frames.size() - 1;
        while (from > 0 && !es.frames[from].key) --from;
        bool decodes = false;
        int channels = 0;
        whole = DecodeFrames(es, fd, es.par, from, es.frames.size() - 1, &decodes, &channels) && decodes;
      }
      if (!whole) {
        if (es.frames.back().pts != AV_NOPTS_VALUE) es.cutShortShown.push_back(es.frames.back().pts);
        es.out -= es.frames.back().size;
        es.fed = es.out;
        es.frames.pop_back();
        ++*picturesLeftOut;
      }
      // Pictures before the first that decodes on its own (a recording begun inside a group) lean on pictures
      // the file does not hold.
      const auto firstKey = std::find_if(es.frames.begin(), es.frames.end(), [&es](const ParsedFrame &f) {
        return IsVideoCodec(es.codec) ? f.pictureType == AV_PICTURE_TYPE_I : f.key;
      });
      if (firstKey != es.frames.end()) {
        es.leadingNotGiven += SInt32(firstKey - es.frames.begin());
        es.frames.erase(es.frames.begin(), firstKey);
      }
      LeaveOutPicturesGivingNone(&es, r.doubtful, fd);
      *picturesLostInside += PicturesLostInside(es);
      es.lossy = !r.doubtful.empty();
    }
    for (auto &[pid, r] : readers)
      if (r.seen && !IsPictureCodec(r.es->codec)) {
        // Sixteen packets lost bring the counter round to where it was: only the stamps tell such a loss.
        if (r.doubtful.empty() && SoundStampsJumpOn(*r.es)) r.doubtful.emplace_back(0, r.es->fed);
        LeaveOutSoundGivingNone(r.es.get(), r.doubtful, fd);
        r.es->lossy = !r.doubtful.empty();
      }
    std::vector<std::unique_ptr<ElementaryStream>> streams;
    for (PesReader *r : order)
      if (r->seen) streams.push_back(std::move(r->es));
    return PlanParsedStreams(&streams, fd, plans, movieScale, *picturesLeftOut, soundLeftOut);
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
}

}  // namespace pl_import
