// Matroska and WebM files, as capture programs record them: each frame is the payload of a block (of a laced
// block, one of its frames), which lies whole in the file behind the block's header. libavformat reads the
// blocks without joining or splitting anything, each frame is found in the file where its block begins, and
// becomes a sample there; pictures are shown at the blocks' times, MPEG-1/2 pictures as in a program stream.
#include "platform/movie/av_import_internal.h"

#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"

#include <algorithm>
#include <cstring>

namespace pl_import {

namespace {

// How far behind where its block begins a frame may lie: the block's own header (element, size, track, time
// code, flags) and the sizes of a laced block's frames.
constexpr size_t kBlockHeaderReach = 1024;
// Bytes compared at each end of a frame: enough to tell the file's bytes from any others (a track whose
// frames the file keeps compressed, or with their first bytes stripped, has other bytes).
constexpr size_t kEdgeBytes = 32;

// Where a frame's bytes begin in the file, searched from `from`; -1 when they are not the file's bytes.
SInt64 FindFrame(int fd, UInt64 fileSize, const UInt8 *data, size_t size, UInt64 from, std::vector<UInt8> *window) {
  const size_t edge = std::min<size_t>(kEdgeBytes, size);
  if (from >= fileSize || edge == 0) return -1;
  const size_t n = size_t(std::min<UInt64>(kBlockHeaderReach + edge, fileSize - from));
  window->resize(n);
  if (PL_ReadFully(fd, from, window->data(), n) != noErr) return -1;
  UInt8 tail[kEdgeBytes];
  for (size_t at = 0; at + edge <= n; ++at) {
    if (std::memcmp(window->data() + at, data, edge) != 0) continue;
    const UInt64 begin = from + at, end = begin + UInt64(size);
    if (end > fileSize || PL_ReadFully(fd, end - edge, tail, edge) != noErr) return -1;
    if (std::memcmp(tail, data + size - edge, edge) == 0) return SInt64(begin);
  }
  return -1;
}

// One stream's frames as found in the file.
struct FoundStream {
  std::vector<Chunk> frames;  // ts: presentation time
  std::vector<SInt64> dts, durations;
  bool lost = false;          // a frame that is not the file's bytes
  std::vector<UInt8> stripped;               // the bytes the file leaves out in front of each frame
  std::shared_ptr<PL_StreamPieces> pieces;  // set: the frames' offsets count in these pieces (stripped bytes held)
};

// A stream whose frames' first bytes the file leaves out: the frames as pieces of the file behind the bytes held
// for each, their offsets and sizes those of the whole frames.
void HoldStrippedBytes(FoundStream *found) {
  if (found->stripped.empty() || found->frames.empty()) return;
  auto pieces = std::make_shared<PL_StreamPieces>();
  pieces->held = found->stripped;
  const UInt32 n = UInt32(found->stripped.size());
  for (Chunk &c : found->frames) {
    const UInt64 start = pieces->size;
    pieces->pieces.push_back(PL_StreamPiece{start, 0, n, true});
    pieces->size += n;
    AddPiece(pieces.get(), UInt64(c.offset), c.size);
    c.offset = SInt64(start);
    c.size += n;
  }
  found->pieces = std::move(pieces);
}

// MPEG-1/2 pictures: the frames as one stream through the parser, then as a program stream's pictures.
bool PlanMpegPictures(const AVStream *st, int fd, const FoundStream &found, PlannedTrack *plan) {
  ElementaryStream es;
  if (OpenParser(&es, st->id, st->codecpar->codec_id) != noErr) return false;
  es.pieces = found.pieces != nullptr ? found.pieces : std::make_shared<PL_StreamPieces>();
  std::vector<UInt8> bytes;
  for (const Chunk &c : found.frames) {
    bytes.assign(size_t(c.size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (found.pieces != nullptr) {
      if (PL_ReadStreamPieces(fd, *found.pieces, UInt64(c.offset), bytes.data(), c.size) != noErr) return false;
    } else {
      if (PL_ReadFully(fd, UInt64(c.offset), bytes.data(), c.size) != noErr) return false;
      AddPiece(es.pieces.get(), UInt64(c.offset), c.size);
    }
    const SInt64 pts = c.ts != AV_NOPTS_VALUE ? av_rescale_q(c.ts, st->time_base, AVRational{1, kMpegClock}) : c.ts;
    Feed(&es, bytes.data(), int(c.size), pts, AV_NOPTS_VALUE);
  }
  Feed(&es, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE);
  if (es.out != es.fed || !PlanMpegVideo(es, plan)) return false;
  plan->pieces = es.pieces;
  return true;
}

bool PlanPictures(const AVStream *st, const FoundStream &found, PlannedTrack *plan) {
  std::vector<TimedPicture> pictures;
  pictures.reserve(found.frames.size());
  for (size_t k = 0; k < found.frames.size(); ++k) {
    const Chunk &c = found.frames[k];
    pictures.push_back(TimedPicture{c.offset, c.size, c.ts, found.dts[k], found.durations[k], c.key});
  }
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (!PlanTimedPictures(pictures, st->time_base, rate, plan)) return false;
  plan->pieces = found.pieces;
  plan->width = Long2Fix(st->codecpar->width);
  plan->height = Long2Fix(st->codecpar->height);
  const AVRational aspect = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : st->codecpar->sample_aspect_ratio;
  return PictureDescription(st->codecpar, aspect, true, &plan->description) == noErr && !plan->description.empty();
}

// Sound of sample frames (Matroska's PCM): runs of them, a block each.
bool PlanSampleFrames(const AVStream *st, const AudioStreamBasicDescription &a, const FoundStream &found,
                      PlannedTrack *plan) {
  plan->description = SoundDescriptionOf(a, {});
  if (plan->description.empty() || a.mBytesPerFrame == 0) return false;
  for (const Chunk &c : found.frames) {
    const UInt32 count = c.size / a.mBytesPerFrame;
    if (count > 0) plan->samples.push_back(PlannedSample{c.offset, count * a.mBytesPerFrame, count, 1, 0, true});
  }
  plan->mediaType = SoundMediaType;
  plan->timeScale = st->codecpar->sample_rate;
  plan->startTs = StreamStart(st);
  plan->startTb = st->time_base;
  return !plan->samples.empty();
}

// Samples that each lie whole in one piece of the file (a Matroska frame always does, unless its first bytes
// are stripped: then the pieces stay) refer to the file itself, so that the movie's media reads them as a
// QuickTime movie's; false when one does not.
bool ReferToTheFile(PlannedTrack *plan) {
  if (plan->pieces == nullptr || !plan->pieces->held.empty()) return true;
  const std::vector<PL_StreamPiece> &pieces = plan->pieces->pieces;
  std::vector<SInt64> offsets;
  offsets.reserve(plan->samples.size());
  for (const PlannedSample &s : plan->samples) {
    auto it = std::upper_bound(pieces.begin(), pieces.end(), UInt64(s.offset),
                               [](UInt64 at, const PL_StreamPiece &p) { return at < p.streamOffset; });
    if (it == pieces.begin()) return false;
    --it;
    const UInt64 within = UInt64(s.offset) - it->streamOffset;
    if (within + s.size > it->size) return false;
    offsets.push_back(SInt64(it->fileOffset + within));
  }
  for (size_t k = 0; k < offsets.size(); ++k) plan->samples[k].offset = offsets[k];
  plan->pieces = nullptr;
  return true;
}

// A variable-length number of the file at *at (an element's identifier with its length marker kept, a size
// without it), *at moved past it; false past the end.
bool ReadNumber(int fd, UInt64 fileSize, UInt64 *at, bool keepMarker, UInt64 *value) {
  UInt8 b[8];
  if (*at >= fileSize || PL_ReadFully(fd, *at, b, 1) != noErr || b[0] == 0) return false;
  const int length = __builtin_clz(unsigned(b[0])) - 23;
  if (*at + UInt64(length) > fileSize || (length > 1 && PL_ReadFully(fd, *at + 1, b + 1, size_t(length - 1)) != noErr))
    return false;
  UInt64 v = keepMarker ? b[0] : (b[0] & (0xFFu >> length));
  for (int k = 1; k < length; ++k) v = v << 8 | b[k];
  *value = v;
  *at += UInt64(length);
  return true;
}

// The bytes each frame of a track begins with that the file leaves out (header stripping), by track number:
// read from the tracks' descriptions, which lie before the first cluster. A track whose frames the file keeps
// otherwise compressed is not listed; its frames are not the file's bytes, and are not found.
std::vector<std::pair<UInt64, std::vector<UInt8>>> StrippedHeaders(int fd, UInt64 fileSize) {
  constexpr UInt64 kSegment = 0x18538067, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                   kEncodings = 0x6D80, kEncoding = 0x6240, kScope = 0x5032, kCompression = 0x5034,
                   kAlgorithm = 0x4254, kSettings = 0x4255, kCluster = 0x1F43B675;
  constexpr UInt64 kMostSettings = 256;
  std::vector<std::pair<UInt64, std::vector<UInt8>>> stripped;
  auto unsignedValue = [fd](UInt64 at, UInt64 size) {
    UInt8 b[8] = {};
    UInt64 v = 0;
    if (size <= 8 && PL_ReadFully(fd, at, b, size_t(size)) == noErr)
      for (UInt64 k = 0; k < size; ++k) v = v << 8 | b[k];
    return v;
  };
  // Walks the elements of [at, end), calling visit(id, payload, size, end of the element); an element whose size
  // runs past `end` (or is unknown) is entered: its payload reaches `end`.
  auto walk = [fd, fileSize](UInt64 at, UInt64 end, const auto &visit) {
    while (at < end) {
      UInt64 id = 0, size = 0;
      if (!ReadNumber(fd, fileSize, &at, true, &id) || !ReadNumber(fd, fileSize, &at, false, &size)) return;
      const UInt64 payloadEnd = size <= end - std::min(at, end) ? at + size : end;
      if (!visit(id, at, payloadEnd)) return;
      at = payloadEnd;
    }
  };
  walk(0, fileSize, [&](UInt64 id, UInt64 at, UInt64 end) {
    if (id != kSegment) return true;
    walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
      if (id == kCluster) return false;
      if (id != kTracks) return true;
      walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
        if (id != kTrackEntry) return true;
        UInt64 number = 0, algorithm = 0, scope = 1;
        bool compressed = false;
        std::vector<UInt8> settings;
        walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
          if (id == kTrackNumber) number = unsignedValue(at, end - at);
          if (id != kEncodings) return true;
          walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
            if (id != kEncoding) return true;
            walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
              if (id == kScope) scope = unsignedValue(at, end - at);
              if (id != kCompression) return true;
              compressed = true;
              walk(at, end, [&](UInt64 id, UInt64 at, UInt64 end) {
                if (id == kAlgorithm) algorithm = unsignedValue(at, end - at);
                if (id == kSettings && end - at <= kMostSettings) {
                  settings.resize(size_t(end - at));
                  if (PL_ReadFully(fd, at, settings.data(), settings.size()) != noErr) settings.clear();
                }
                return true;
              });
              return true;
            });
            return true;
          });
          return true;
        });
        if (compressed && algorithm == 3 && (scope & 1) != 0 && !settings.empty())
          stripped.emplace_back(number, std::move(settings));
        return true;
      });
      return false;
    });
    return false;
  });
  return stripped;
}

// The track number a block names at `at` (where libavformat's packets of the block say it begins), 0 for none.
UInt64 BlockTrack(int fd, UInt64 fileSize, UInt64 at) {
  UInt64 track = 0;
  return ReadNumber(fd, fileSize, &at, false, &track) ? track : 0;
}

// Whether the file's end cuts off a frame of the stream: the bytes behind the last frame found, walked as the
// elements of a cluster (an element's identifier and size, each a variable-length number), end inside a block
// of the stream's track (`track`, Matroska's number of it) or inside something else.
bool EndCutsAFrameOf(int fd, UInt64 fileSize, UInt64 from, UInt64 track) {
  auto number = [fd, fileSize](UInt64 *at, bool keepMarker, UInt64 *value) {
    return ReadNumber(fd, fileSize, at, keepMarker, value);
  };
  for (UInt64 at = from; at < fileSize;) {
    UInt64 id = 0, size = 0;
    const UInt64 element = at;
    if (!number(&at, true, &id) || !number(&at, false, &size)) return false;
    // A cluster, or a group of a block and its details: the elements inside follow.
    if (id == 0x1F43B675 || id == 0xA0) continue;
    if (at + size <= fileSize) {
      at += size;
      continue;
    }
    // Cut short: a block of the stream (its track number follows its size) is a frame lost.
    if (id != 0xA3 && id != 0xA1) return false;
    UInt64 blockTrack = 0;
    return number(&at, false, &blockTrack) && blockTrack == track && element >= from;
  }
  return false;
}

// How many pictures a damaged file lost between those found, told from the gaps in their presentation times
// (each picture its frame at the stream's rate).
SInt32 PicturesLostBetween(const FoundStream &found, const AVStream *st) {
  const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0 || st->time_base.num <= 0) return 0;
  const SInt64 step = av_rescale_q(1, av_inv_q(rate), st->time_base);
  std::vector<SInt64> shown;
  for (const Chunk &c : found.frames)
    if (c.ts != AV_NOPTS_VALUE) shown.push_back(c.ts);
  return PicturesMissingBetween(std::move(shown), step);
}

// A damaged file's pictures (of a codec other than MPEG-1/2) through the decoder as a player gives them: those it
// refuses or gives nothing for (a frame of the damage, one leaning on a picture lost) are left out, their places
// filled by the pictures before them. False when they could not be tried.
bool LeaveOutPicturesGivingNone(const AVStream *st, int fd, FoundStream *found) {
  ElementaryStream es;
  es.codec = st->codecpar->codec_id;
  es.par = avcodec_parameters_alloc();
  if (es.par == nullptr || avcodec_parameters_copy(es.par, st->codecpar) < 0) return false;
  if (found->pieces != nullptr) {
    es.pieces = found->pieces;
  } else {
    es.pieces = std::make_shared<PL_StreamPieces>();
  }
  for (const Chunk &c : found->frames) {
    ParsedFrame f{UInt64(c.offset), c.size, 0, c.ts, 0, 0, {}, AV_FIELD_UNKNOWN};
    if (found->pieces == nullptr) {
      f.offset = es.pieces->size;
      AddPiece(es.pieces.get(), UInt64(c.offset), c.size);
    }
    f.key = c.key;
    es.frames.push_back(f);
  }
  if (es.frames.empty()) return true;
  std::vector<bool> gave;
  if (!DecodePicturesListingGiven(es, fd, 0, 0, es.frames.size() - 1, &gave)) return false;
  size_t kept = 0;
  for (size_t k = 0; k < found->frames.size(); ++k) {
    if (!gave[k]) continue;
    found->frames[kept] = found->frames[k];
    found->dts[kept] = found->dts[k];
    found->durations[kept] = found->durations[k];
    ++kept;
  }
  found->frames.resize(kept);
  found->dts.resize(kept);
  found->durations.resize(kept);
  return true;
}

// The file's bytes read through a window, for walks over many small elements.
class WindowReader {
 public:
  WindowReader(int fd, UInt64 fileSize) : fd_(fd), fileSize_(fileSize), window_(size_t(1) << 16) {}
  // A variable-length number at *at, as ReadNumber reads it; *length gets its length, *unknown whether it is a
  // size that says "unknown" (all its bits set).
  bool Byte(UInt64 at, UInt8 *out) { return Bytes(at, out, 1); }
  bool Number(UInt64 *at, bool keepMarker, UInt64 *value, bool *unknown = nullptr) {
    UInt8 b[8];
    if (!Bytes(*at, b, 1) || b[0] == 0) return false;
    const int length = __builtin_clz(unsigned(b[0])) - 23;
    if (length > 1 && !Bytes(*at + 1, b + 1, size_t(length - 1))) return false;
    UInt64 v = keepMarker ? b[0] : (b[0] & (0xFFu >> length));
    bool allSet = (b[0] & (0xFFu >> length)) == (0xFFu >> length);
    for (int k = 1; k < length; ++k) {
      v = v << 8 | b[k];
      allSet = allSet && b[k] == 0xFF;
    }
    if (unknown != nullptr) *unknown = !keepMarker && allSet;
    *value = v;
    *at += UInt64(length);
    return true;
  }

 private:
  bool Bytes(UInt64 at, UInt8 *out, size_t n) {
    if (at + n > fileSize_) return false;
    if (at < start_ || at + n > start_ + filled_) {
      start_ = at;
      filled_ = size_t(std::min<UInt64>(window_.size(), fileSize_ - at));
      if (PL_ReadFully(fd_, at, window_.data(), filled_) != noErr) {
        filled_ = 0;
        return false;
      }
    }
    std::memcpy(out, window_.data() + (at - start_), n);
    return true;
  }

  int fd_;
  UInt64 fileSize_;
  std::vector<UInt8> window_;
  UInt64 start_ = 0;
  size_t filled_ = 0;
};

// Whether an element's head that cannot be read at `at` is one the file's end cuts short: the walk reaches the
// file's end, with fewer bytes left than the longest head.
bool CutAt(UInt64 at, UInt64 end, UInt64 fileSize) { return end == fileSize && fileSize - at < 12; }

// Whether the lace sizes of the block at [at, at + size) fit inside it. The reader drops a block whose laces run
// past it, and with it the rest of its cluster, pictures too: damage, as bytes lost are.
bool LacesFit(WindowReader &in, UInt64 at, UInt64 size) {
  const UInt64 end = at + size;
  UInt64 track = 0;
  UInt8 flags = 0, count = 0;
  if (!in.Number(&at, false, &track) || at + 3 > end || !in.Byte(at + 2, &flags)) return false;
  at += 3;
  const int lacing = (flags >> 1) & 3;
  if (lacing == 0) return true;
  if (at >= end || !in.Byte(at++, &count)) return false;
  const UInt64 frames = UInt64(count) + 1;
  if (lacing == 2) return (end - at) % frames == 0;
  UInt64 listed = 0;  // the sizes stated, all but the last frame's
  SInt64 previous = 0;
  for (UInt64 k = 0; k + 1 < frames; ++k) {
    SInt64 frame = 0;
    if (lacing == 1) {
      for (UInt8 b = 255; b == 255;) {
        if (at >= end || !in.Byte(at++, &b)) return false;
        frame += b;
      }
    } else {
      const UInt64 from = at;
      UInt64 v = 0;
      if (at >= end || !in.Number(&at, false, &v)) return false;
      if (k == 0) {
        frame = SInt64(v);
      } else {
        const UInt64 bits = 7 * (at - from);
        frame = previous + SInt64(v) - ((SInt64(1) << (bits - 1)) - 1);
      }
      previous = frame;
    }
    if (frame < 0 || UInt64(frame) > size) return false;
    listed += UInt64(frame);
  }
  return at <= end && listed <= end - at;
}

// Whether the file lost bytes inside (a damaged sector, a copy with holes), which the reader steps over without
// a word: walked by their sizes, the segment's elements and each cluster's must follow one another, each inside
// what holds it, with identifiers the segment knows. An element that only the file's end cuts short is a cut,
// not damage inside.
bool DamagedInside(int fd, UInt64 fileSize) {
  constexpr UInt64 kSegment = 0x18538067, kCluster = 0x1F43B675;
  static const UInt64 kSegmentChildren[] = {0x114D9B74, 0x1549A966, 0x1654AE6B, kCluster, 0x1C53BB6B,
                                            0x1941A469, 0x1043A770, 0x1254C367, 0xEC,     0xBF};
  auto segmentChild = [](UInt64 id) {
    return std::find(std::begin(kSegmentChildren), std::end(kSegmentChildren), id) != std::end(kSegmentChildren);
  };
  WindowReader in(fd, fileSize);
  UInt64 at = 0, id = 0, size = 0;
  bool unknown = false;
  // The header, then the segment.
  for (;;) {
    if (!in.Number(&at, true, &id) || !in.Number(&at, false, &size, &unknown)) return false;
    if (id == kSegment) break;
    if (unknown || size > fileSize - std::min(at, fileSize)) return false;
    at += size;
  }
  const UInt64 segmentEnd = unknown ? fileSize : std::min(fileSize, at + size);
  // A segment that states more bytes than the file holds lost some: where its elements still follow one another
  // up to the file's end, whole clusters went (the times place what is left, and tell what is missing).
  const bool segmentShort = !unknown && size > fileSize - std::min(at, fileSize);
  while (at < segmentEnd) {
    const UInt64 element = at;
    if (!in.Number(&at, true, &id) || !in.Number(&at, false, &size, &unknown)) return !CutAt(element, segmentEnd, fileSize);
    if (!segmentChild(id)) return true;
    if (id != kCluster) {
      if (unknown) return true;
      if (size > segmentEnd - at) return segmentEnd < fileSize;
      at += size;
      continue;
    }
    // A cluster of unknown size ends where the next element of the segment begins.
    const UInt64 clusterEnd = unknown ? segmentEnd : at + size;
    if (clusterEnd > segmentEnd && segmentEnd < fileSize) return true;
    const UInt64 end = std::min(clusterEnd, fileSize);
    while (at < end) {
      const UInt64 child = at;
      bool childUnknown = false;
      if (!in.Number(&at, true, &id) || !in.Number(&at, false, &size, &childUnknown)) return !CutAt(child, end, fileSize);
      if (unknown && segmentChild(id) && id != 0xEC && id != 0xBF) {
        at = child;
        break;
      }
      if (childUnknown) return true;
      if (size > end - at) return end < fileSize;
      if (id == 0xA3 && !LacesFit(in, at, size)) return true;
      at += size;
    }
  }
  return segmentShort;
}

}  // namespace

OSStatus PlanMatroska(const std::string &path, const AVInputFormat *input, int fd, UInt64 fileSize,
                      std::vector<PlannedTrack> *plans, TimeScale *movieScale, SInt32 *picturesLeftOut,
                      SInt32 *picturesLostInside, std::vector<std::string> *soundLeftOut) {
  AVFormatContext *raw = avformat_alloc_context();
  if (raw == nullptr) return memFullErr;
  raw->flags |= AVFMT_FLAG_NOPARSE;
  if (avformat_open_input(&raw, path.c_str(), input, nullptr) < 0) return noMovieFound;
  FormatContext format{raw};
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return noMovieFound;
  const size_t n = format->nb_streams;
  // The first picture stream and every sound stream.
  int video = -1;
  std::vector<bool> wanted(n, false);
  for (size_t i = 0; i < n; ++i) {
    const AVCodecParameters *par = format->streams[i]->codecpar;
    const bool cover = (format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && video < 0 && !cover) {
      video = int(i);
      wanted[i] = true;
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) wanted[i] = true;
  }
  std::vector<FoundStream> found(n);
  try {
    const std::vector<std::pair<UInt64, std::vector<UInt8>>> stripped = StrippedHeaders(fd, fileSize);
    const bool damaged = DamagedInside(fd, fileSize);
    Packet packet{av_packet_alloc()};
    if (packet == nullptr) return memFullErr;
    std::vector<UInt8> window;
    std::vector<SInt64> lastPos(n, -1), lastEnd(n, 0);
    std::vector<UInt64> trackNumber(n, 0);  // 0: not known yet
    UInt64 end = 0;  // the end of the last frame found
    for (;;) {
      const int r = av_read_frame(format.get(), packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) return kPL_MovieSampleTableErr;
      const size_t s = size_t(packet->stream_index);
      if (s < n && wanted[s] && trackNumber[s] == 0 && packet->pos >= 0) {
        // The stream's track, as its first block names it; then the bytes its frames are stripped of.
        trackNumber[s] = BlockTrack(fd, fileSize, UInt64(packet->pos));
        for (const auto &[track, bytes] : stripped) {
          if (track != trackNumber[s] || track == 0) continue;
          found[s].stripped = bytes;
          // Sound is read from the file's own bytes: a track whose frames lack theirs is left out, and named.
          if (format->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) found[s].lost = true;
        }
      }
      if (s < n && wanted[s] && !found[s].lost && packet->size > 0 && packet->pos >= 0) {
        // The frames of a laced block share its place: each follows the one before.
        const UInt64 from = packet->pos == lastPos[s] ? UInt64(lastEnd[s]) : UInt64(packet->pos);
        // A frame whose first bytes are stripped begins with them as libavformat gives it.
        const std::vector<UInt8> &stripped = found[s].stripped;
        const size_t skip = stripped.size();
        const bool begins = size_t(packet->size) > skip && std::equal(stripped.begin(), stripped.end(), packet->data);
        const SInt64 at = begins ? FindFrame(fd, fileSize, packet->data + skip, size_t(packet->size) - skip, from, &window) : -1;
        if (at < 0) {
          found[s].lost = true;
        } else {
          found[s].frames.push_back(Chunk{at, UInt32(size_t(packet->size) - skip), packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
          found[s].dts.push_back(packet->dts);
          found[s].durations.push_back(packet->duration);
          lastPos[s] = packet->pos;
          lastEnd[s] = at + SInt64(size_t(packet->size) - skip);
          end = std::max(end, UInt64(lastEnd[s]));
        }
      }
      av_packet_unref(packet.get());
    }
    if (video >= 0) {
      const AVStream *vs = format->streams[video];
      // A picture track whose frames are not the file's bytes cannot be read from the file.
      if (found[size_t(video)].lost) return kPL_MovieSampleTableErr;
      // A picture that the end cuts off is noted; a file without a whole one is damaged.
      if (end > 0 && EndCutsAFrameOf(fd, fileSize, end, trackNumber[size_t(video)])) *picturesLeftOut = 1;
      if (found[size_t(video)].frames.empty())
        return *picturesLeftOut > 0 ? OSStatus(kPL_MovieMdatHeaderErr) : OSStatus(noMovieFound);
      HoldStrippedBytes(&found[size_t(video)]);
      if (damaged && !IsVideoCodec(vs->codecpar->codec_id) && !LeaveOutPicturesGivingNone(vs, fd, &found[size_t(video)]))
        return kPL_MovieSampleTableErr;
      if (found[size_t(video)].frames.empty()) return kPL_MovieMdatHeaderErr;
      PlannedTrack plan;
      const bool planned = IsVideoCodec(vs->codecpar->codec_id) ? PlanMpegPictures(vs, fd, found[size_t(video)], &plan)
                                                                : PlanPictures(vs, found[size_t(video)], &plan);
      if (!planned || !ReferToTheFile(&plan)) return noMovieFound;
      if (damaged) {
        plan.damaged = true;
        *picturesLostInside += PicturesLostBetween(found[size_t(video)], vs);
      }
      plans->push_back(std::move(plan));
    }
    for (size_t i = 0; i < n; ++i) {
      const AVStream *as = format->streams[i];
      if (as->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      PlannedTrack plan;
      AudioStreamBasicDescription frames{};
      if (!found[i].lost && FrameFormatOf(as->codecpar, &frames)) {
        if (!PlanSampleFrames(as, frames, found[i], &plan)) plan = PlannedTrack{};
      } else if (!found[i].lost && avcodec_find_decoder(as->codecpar->codec_id) != nullptr) {
        if (OSStatus err = PlanChunkedSound(as, fd, found[i].frames, true, &plan, damaged); err != noErr) return err;
      }
      if (plan.mediaType == SoundMediaType && ReferToTheFile(&plan))
        plans->push_back(std::move(plan));
      else if (!found[i].frames.empty() || found[i].lost)
        soundLeftOut->push_back(SoundFormatName(as->codecpar));
    }
  } catch (const std::bad_alloc &) {
    return memFullErr;
  }
  if (plans->empty()) return noMovieFound;
  *movieScale = plans->front().timeScale;
  return noErr;
}

}  // namespace pl_import
