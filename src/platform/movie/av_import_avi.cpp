// AVI files: each chunk a sample, in the order and with the key frames of the file's index (or, without a
// whole one, of the chunks read through), checked against the file's bytes.
#include "platform/movie/av_import_internal.h"

#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/movie/atoms.h"
#include "platform/movie/dv_audio.h"
#include "platform/movie/image_descriptions.h"
#include "platform/movie/movie_toolbox.h"

extern "C" {
#include <libavcodec/dv_profile.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unistd.h>

namespace pl_import {

namespace {

// What an AVI stream becomes: its sample description and, for PCM, the bytes of one sample frame.
struct AVIStreamKind {
  OSType mediaType = 0;
  std::vector<UInt8> description;
  UInt32 frameBytes = 0;  // PCM sound
  bool dv = false;
  bool compressedSound = false;  // compressed sound: its frames from the chunks (PlanCompressedAVISound)
  std::string leftOut;           // sound that no track keeps: its format's name
};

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
  OSStatus err = noErr;
  if (par->codec_id == AV_CODEC_ID_DVVIDEO) {
    kind->dv = true;
    const OSType cType = DVCodecType(int(firstSampleSize), par, st->avg_frame_rate);
    if (cType == 0) return noErr;
    err = DVDescription(cType, st->codecpar, &kind->description);
  } else {
    err = PictureDescription(par, st->sample_aspect_ratio, false, &kind->description);
  }
  if (err == noErr && !kind->description.empty()) kind->mediaType = VideoMediaType;
  return err;
}

// The height of the first JPEG picture in a sample's bytes (its frame header's), or 0 where none is found.
int JpegPictureHeight(const UInt8 *p, size_t size) {
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  size_t at = 2;
  while (at + 4 <= size) {
    if (p[at] != 0xFF) return 0;
    const UInt8 marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    const size_t length = size_t(p[at + 2]) << 8 | p[at + 3];
    // Baseline, extended and progressive frame headers: precision, then the number of lines.
    if (marker >= 0xC0 && marker <= 0xC2) return at + 7 <= size ? int(p[at + 5]) << 8 | p[at + 6] : 0;
    if (marker == 0xDA || length < 2) return 0;  // the scan begins before any frame header
    at += 2 + length;
  }
  return 0;
}

// Motion-JPEG as analogue capture cards write it: each chunk two JPEG pictures of half the frame's height,
// one a field. Such AVI files put the bottom field first (ffmpeg weaves them so); the fields stand one after
// the other in the sample, as QuickTime's Motion-JPEG keeps them.
OSStatus AddJpegFields(int fd, const std::vector<Chunk> &chunks, const AVCodecParameters *par,
                       std::vector<UInt8> *description) {
  const auto first = std::find_if(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.size > 0; });
  if (first == chunks.end() || par->height <= 0) return noErr;
  std::vector<UInt8> head(std::min<size_t>(first->size, 0x10000));
  const ssize_t n = pread(fd, head.data(), head.size(), off_t(first->offset));
  if (n <= 0) return noErr;
  const int lines = JpegPictureHeight(head.data(), size_t(n));
  // The decoder's own test: a picture shorter than three quarters of the frame is a field.
  if (lines <= 0 || lines >= par->height * 3 / 4) return noErr;
  return AddFieldInfo(description, kQTFieldsInterlaced, kQTFieldDetailTemporalBottomFirst);
}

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
  std::vector<size_t> empty;  // the empty chunks of each stream (sound a writer padded its time with)
  std::vector<std::pair<UInt64, UInt64>> movi;  // [begin, end) of each list's contents, within the file
  int cutShort = -1;  // the stream of a chunk that the file's end cuts short (the walk's last), -1 when none
};

AVIChunkWalk WalkDataChunks(int fd, UInt64 fileSize, size_t streams) {
  AVIChunkWalk walk;
  walk.counts.assign(streams, 0);
  walk.empty.assign(streams, 0);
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
      if (s >= 0 && size_t(s) < streams) ++(size > 0 ? walk.counts : walk.empty)[size_t(s)];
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
  // A reader of its own, from the start: seeking the probed one back leaves it inside a chunk of sound that
  // probing stopped in the middle of, and it takes the chunk after for the rest of that one.
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, format->url, format->iformat, nullptr) < 0) return kPL_MovieSampleTableErr;
  FormatContext fresh{raw};
  if (fresh->nb_streams != format->nb_streams) return kPL_MovieSampleTableErr;
  auto inMovi = [&walk](UInt64 begin, UInt64 end) {
    return std::any_of(walk.movi.begin(), walk.movi.end(),
                       [begin, end](const auto &list) { return begin >= list.first && end <= list.second; });
  };
  std::vector<UInt8> bytes;
  for (;;) {
    const int r = av_read_frame(fresh.get(), packet.get());
    if (r == AVERROR_EOF) return noErr;
    if (r < 0) return kPL_MovieSampleTableErr;
    const size_t s = size_t(packet->stream_index);
    const AVCodecParameters *par = fresh->streams[packet->stream_index]->codecpar;
    if (s < wanted->size() && (*wanted)[s] && packet->pos >= 8 &&
        inMovi(UInt64(packet->pos) - 8, UInt64(packet->pos) + UInt64(packet->size))) {
      UInt8 header[8];
      const bool read = PL_ReadFully(fd, UInt64(packet->pos) - 8, header, sizeof header) == noErr;
      const UInt64 chunkSize = read ? LittleEndian32(header + 4) : 0;
      // The reader hands large chunks of uncompressed sound on in pieces (of 1024 sample frames): the chunk
      // counts once, whole, and its later pieces are inside it.
      std::vector<Chunk> &got = (*chunks)[s];
      const bool piece = !got.empty() && packet->pos >= got.back().offset &&
                         UInt64(packet->pos) + UInt64(packet->size) <= UInt64(got.back().offset) + got.back().size;
      const bool whole = read && !piece && chunkSize >= UInt64(packet->size) && chunkSize <= UINT32_MAX &&
                         (chunkSize == UInt64(packet->size) || par->codec_type == AVMEDIA_TYPE_AUDIO) &&
                         UInt64(packet->pos) + chunkSize <= fileSize &&
                         inMovi(UInt64(packet->pos) - 8, UInt64(packet->pos) + chunkSize);
      bytes.resize(size_t(packet->size));
      if (!whole) {
        // left out
      } else if (PL_ReadFully(fd, UInt64(packet->pos), bytes.data(), bytes.size()) != noErr ||
                 (packet->size > 0 && std::memcmp(bytes.data(), packet->data, bytes.size()) != 0)) {
        (*wanted)[s] = false;
        (*chunks)[s].clear();
      } else {
        const SInt64 ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        got.push_back(Chunk{packet->pos, UInt32(chunkSize), ts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
      }
    }
    av_packet_unref(packet.get());
  }
}

// Each non-empty chunk of a picture stream through libavcodec's parser (each chunk one whole picture, its headers
// in its first bytes); `look(j, parser)` sees what the parser made of chunk j, and stops the walk by returning
// false. False where no parser could be set up, a chunk could not be read or the parser failed.
template <typename Look>
bool ParseChunkHeads(const AVStream *st, int fd, const std::vector<Chunk> &chunks, Look &&look) {
  AVCodecParserContext *parser = av_parser_init(st->codecpar->codec_id);
  AVCodecContext *context = parser != nullptr ? avcodec_alloc_context3(nullptr) : nullptr;
  bool ok = context != nullptr && avcodec_parameters_to_context(context, st->codecpar) >= 0;
  if (parser != nullptr) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  std::vector<UInt8> bytes;
  for (size_t j = 0; ok && j < chunks.size(); ++j) {
    const Chunk &c = chunks[j];
    if (c.size == 0) continue;
    const UInt32 head = std::min<UInt32>(c.size, 1 << 16);
    bytes.assign(size_t(head) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    parser->key_frame = -1;
    parser->pict_type = AV_PICTURE_TYPE_NONE;
    parser->output_picture_number = -1;
    UInt8 *frame = nullptr;
    int frameSize = 0;
    ok = PL_ReadFully(fd, UInt64(c.offset), bytes.data(), head) == noErr &&
         av_parser_parse2(parser, context, &frame, &frameSize, bytes.data(), int(head), AV_NOPTS_VALUE,
                          AV_NOPTS_VALUE, 0) >= 0;
    if (ok && !look(j, static_cast<const AVCodecParserContext *>(parser))) break;
  }
  if (parser != nullptr) av_parser_close(parser);
  avcodec_free_context(&context);
  return ok;
}

// An AVI without an index has no key-frame flags: its reader marks every chunk a key frame (as some writers
// mark every index entry), and a decoder started at a picture that leans on others gives nothing for it. Where
// every chunk of a codec that predicts pictures is so marked, the key pictures come from the stream itself,
// through libavcodec's parser (each chunk one whole picture; its headers lie in its first bytes): a picture the
// parser finds intra, or a key one (an IDR or a recovery point), is a key frame; one it finds predicted is not;
// one it says nothing of stays as it was. Streams in which no key picture is found keep their flags.
void KeyPicturesFromStream(const AVStream *st, int fd, std::vector<Chunk> *chunks) {
  const AVCodecID codec = st->codecpar->codec_id;
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC && codec != AV_CODEC_ID_MPEG4 &&
      codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO)
    return;
  if (chunks->empty() || std::any_of(chunks->begin(), chunks->end(), [](const Chunk &c) { return !c.key; })) return;
  std::vector<bool> key(chunks->size(), true);
  bool predicted = false, intra = false;
  ParseChunkHeads(st, fd, *chunks, [&](size_t j, const AVCodecParserContext *parser) {
    if (parser->key_frame == 1 || parser->pict_type == AV_PICTURE_TYPE_I) {
      intra = true;
    } else if (parser->key_frame == 0 || parser->pict_type == AV_PICTURE_TYPE_P || parser->pict_type == AV_PICTURE_TYPE_B) {
      key[j] = false;
      predicted = true;
    }
    return true;
  });
  if (!predicted || !intra) return;
  for (size_t j = 0; j < chunks->size(); ++j) (*chunks)[j].key = key[j];
}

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

// PCM chunks as runs of sample frames at the sound's rate. With `placed` (where the index puts each chunk in
// the stream's bytes, after chunks were lost), a silence goes in each lost stretch's place.
bool PlanSoundChunks(const AVStream *st, UInt32 frameBytes, const std::vector<Chunk> &chunks,
                     const std::vector<UInt64> &placed, PlannedTrack *plan) {
  plan->timeScale = st->codecpar->sample_rate;
  UInt64 reached = 0;  // the stream's bytes kept or replaced by silence so far
  for (size_t j = 0; j < chunks.size(); ++j) {
    const Chunk &c = chunks[j];
    const UInt32 count = c.size / frameBytes;
    if (count == 0) continue;
    if (j < placed.size() && placed[j] >= reached + frameBytes) {
      const UInt64 lost = (placed[j] - reached) / frameBytes;
      plan->gaps.emplace_back(plan->samples.size(), SInt64(lost));
      reached += lost * frameBytes;
    }
    plan->samples.push_back(PlannedSample{c.offset, count * frameBytes, count, 1, 0, true});
    reached += UInt64(count) * frameBytes;
  }
  plan->startTs = StreamStart(st);
  plan->startTb = st->time_base;
  return !plan->samples.empty();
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

// The chunks of an AVI's compressed sound: as the index lists them (already in `chunks`) or, without a whole
// index, as a second reader finds them.
OSStatus CompressedSoundChunks(const AVFormatContext *format, int fd, size_t index, std::vector<Chunk> *chunks) {
  const AVCodecParameters *par = format->streams[index]->codecpar;
  // A chunk cut short is whole frames and the first part of one to a parser; without one, it is no frame.
  const bool parsed = KeptSoundFormat(par) != 0 && KeptSoundFormat(par) != 'mp4a';
  return chunks->empty() ? RawStreamChunks(format, fd, index, parsed, chunks) : noErr;
}

// Compressed sound of an AVI file: its chunks (CompressedSoundChunks) planned by PlanChunkedSound. With
// `placedRate`, each chunk's time stamp places it (in sample frames at that rate), a silence where sound was
// lost. An empty plan when the sound cannot be kept.
OSStatus PlanCompressedAVISound(AVFormatContext *format, int fd, size_t index, std::vector<Chunk> *chunks,
                                int placedRate, PlannedTrack *plan) {
  if (OSStatus err = CompressedSoundChunks(format, fd, index, chunks); err != noErr) return err;
  return PlanChunkedSound(format->streams[index], fd, *chunks, false, plan, placedRate > 0,
                          AVRational{1, std::max(placedRate, 1)});
}

}  // namespace

// One entry of the legacy index ('idx1'): its stream, where it puts its chunk's header in the file, the size.
struct ListedChunk {
  int stream;
  UInt64 at;
  UInt32 size;
};

// The legacy index's entries, in order; empty without one. libavformat stops taking entries where they stop
// matching the file, which is where chunks were lost with their bytes: the entries still tell what there was.
std::vector<ListedChunk> ListedChunks(int fd, UInt64 fileSize, const AVIChunkWalk &walk) {
  std::vector<ListedChunk> listed;
  if (walk.movi.empty()) return listed;
  // Chunk by chunk from the list's start: after a loss the list's stated size reaches past the index.
  const UInt64 movi = walk.movi.front().first - 4;
  UInt64 at = walk.movi.front().first;
  while (at + 8 <= fileSize) {
    UInt8 h[8];
    if (PL_ReadFully(fd, at, h, sizeof h) != noErr) break;
    const UInt64 size = LittleEndian32(h + 4);
    if (std::memcmp(h, "idx1", 4) != 0) {
      at += std::memcmp(h, "LIST", 4) == 0 ? 12 : 8 + size + (size & 1);
      continue;
    }
    const UInt64 bytes = std::min<UInt64>(size, fileSize - at - 8) / 16 * 16;
    if (bytes == 0 || bytes > (UInt64(1) << 30)) break;
    std::vector<UInt8> entries(static_cast<size_t>(bytes));
    if (PL_ReadFully(fd, at + 8, entries.data(), entries.size()) != noErr) break;
    // Offsets count from the list's 'movi', or from the file's start; the first entry tells which.
    const UInt64 first = LittleEndian32(entries.data() + 8);
    const UInt64 base = first < movi ? movi : 0;
    for (size_t e = 0; e + 16 <= entries.size(); e += 16)
      listed.push_back(ListedChunk{ChunkStream(entries.data() + e), base + LittleEndian32(entries.data() + e + 8),
                                   LittleEndian32(entries.data() + e + 12)});
    break;
  }
  return listed;
}

// After chunks were lost with their bytes, the chunks found, matched in file order to the index's entries: each
// entry that names no found chunk where it would lie once the bytes lost before it are taken off was lost. Each
// found chunk goes to its place: pictures at their entry's number (one entry a frame), and `placed` gets each
// chunk's place in its stream's bytes. False when the chunks do not match the entries.
bool PlaceByIndex(const std::vector<ListedChunk> &listed, std::vector<std::vector<Chunk>> *chunks,
                  std::vector<std::vector<UInt64>> *placed, std::vector<size_t> *lost) {
  const size_t n = chunks->size();
  std::vector<std::pair<UInt64, std::pair<size_t, size_t>>> found;  // data offset, stream, chunk
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < (*chunks)[i].size(); ++j) found.push_back({UInt64((*chunks)[i][j].offset), {i, j}});
  std::sort(found.begin(), found.end());
  std::vector<SInt64> number(n, 0);
  std::vector<UInt64> bytes(n, 0);
  std::vector<std::vector<SInt64>> numbers(n);
  placed->assign(n, {});
  lost->assign(n, 0);
  for (size_t i = 0; i < n; ++i) {
    numbers[i].assign((*chunks)[i].size(), 0);
    (*placed)[i].assign((*chunks)[i].size(), 0);
  }
  UInt64 shift = 0;  // bytes lost before the entry
  size_t e = 0;
  auto skip = [&](const ListedChunk &l) {
    shift += 8 + UInt64(l.size) + (l.size & 1);
    if (l.stream >= 0 && size_t(l.stream) < n) {
      ++number[size_t(l.stream)];
      bytes[size_t(l.stream)] += l.size;
      // An empty chunk held nothing to lose: a picture shown longer.
      if (l.size > 0) ++(*lost)[size_t(l.stream)];
    }
  };
  for (const auto &[offset, where] : found) {
    const auto [i, j] = where;
    const Chunk &c = (*chunks)[i][j];
    for (; e < listed.size(); ++e) {
      const ListedChunk &l = listed[e];
      if (l.stream == int(i) && l.size == c.size && l.at + 8 >= shift && l.at + 8 - shift == offset) break;
      if (l.at + 8 >= shift && l.at + 8 - shift > offset) return false;  // an entry past the chunk: no match
      skip(l);
    }
    if (e == listed.size()) return false;
    numbers[i][j] = number[i]++;
    (*placed)[i][j] = bytes[i];
    bytes[i] += c.size;
    ++e;
  }
  for (; e < listed.size(); ++e) skip(listed[e]);  // lost at the end: nothing to place after them
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < (*chunks)[i].size(); ++j) (*chunks)[i][j].ts = numbers[i][j];
  return true;
}

namespace {

// The frame number a DV frame's own time code gives it (the time code pack among its first subcode blocks',
// at the profile's rate, 29.97 frames a second counted drop-frame where the pack says so); -1 where the frame
// states none (a pack of ones) or no time code can be.
SInt64 DVTimeCodeFrame(int fd, const Chunk &c) {
  UInt8 b[DV_PROFILE_BYTES];  // the header block, the subcode blocks and what the profile is read from
  if (c.size < sizeof b || PL_ReadFully(fd, UInt64(c.offset), b, sizeof b) != noErr) return -1;
  const AVDVProfile *profile = PL_DVFrameProfile(b, c.size);
  if (profile == nullptr || profile->time_base.num <= 0) return -1;
  const int rate = int(std::lround(double(profile->time_base.den) / profile->time_base.num));
  // Two digits; `tens` the bits the tens digit has.
  auto bcd = [](UInt8 v, UInt8 tens) { return (v & 0x0F) <= 9 ? int((v >> 4) & tens) * 10 + (v & 0x0F) : 99; };
  for (int block = 1; block <= 2; ++block)
    for (int k = 0; k < 6; ++k) {
      const UInt8 *p = b + block * 80 + 3 + k * 8 + 3;  // each pack after its 3 bytes of id
      if (p[0] != 0x13) continue;
      return TimeCodeFrameNumber(bcd(p[4], 0x3), bcd(p[3], 0x7), bcd(p[2], 0x7), bcd(p[1], 0x3), rate,
                                 (p[1] & 0x40) != 0);
    }
  return -1;
}

// DV pictures of an AVI without its index that lost `missing` of them, placed by their own time codes: each
// chunk's time stamp moves on by the frames lost before it. Only where every chunk states a time code, the
// codes rise, and the frames they skip are losses the stream's header counts (a recording's break, which
// makes the codes jump, is none); false, nothing moved, otherwise.
bool PlaceByDVTimeCode(int fd, size_t missing, std::vector<Chunk> *video) {
  if (video->empty() || missing == 0) return false;
  std::vector<SInt64> numbers;
  numbers.reserve(video->size());
  for (const Chunk &c : *video) {
    const SInt64 n = DVTimeCodeFrame(fd, c);
    if (n < 0 || (!numbers.empty() && n <= numbers.back())) return false;
    numbers.push_back(n);
  }
  const SInt64 skipped = numbers.back() - numbers.front() + 1 - SInt64(numbers.size());
  if (skipped <= 0 || skipped > SInt64(missing)) return false;
  const SInt64 first = video->front().ts;
  for (size_t j = 0; j < video->size(); ++j) (*video)[j].ts = first + (numbers[j] - numbers.front());
  return true;
}

// One sound stream beside the pictures of an AVI without its index: its chunks in file order, their time unit.
struct InterleavedSound {
  std::vector<Chunk> *chunks = nullptr;
  AVRational timeBase{0, 1};
  double missing = 0;  // seconds the stream's header counts beyond the chunks found
};

// A walk of the chunks in file order under one guess of how the writer interleaved them: each sound chunk
// begins no earlier than `lead` seconds after the last picture before it, and none that comes before a picture
// begins as late as that picture's time plus `lead`. A chunk that breaks this follows a loss: the pictures
// lost are the fewest that mend it, the sound lost the fewest of its chunks (sound chunks shorter than a
// picture keep either within one picture of its place). Pictures already placed stay, and `afterGap` holds
// for each sound chunk ahead of a gap among them (PlaceAfterGaps) from when it lies past the share of the
// picture before the gap, and where it then begins. What each chunk is moved by comes back in `pictures` (picture periods) and `seconds`.
struct InterleaveWalk {
  std::vector<SInt64> pictures;
  std::vector<double> seconds;
  SInt64 picturesLost = 0;
  double soundLost = 0;
};

InterleaveWalk WalkInterleave(const std::vector<std::pair<SInt64, std::pair<bool, size_t>>> &order,
                              const std::vector<double> &pictureTime, double period,
                              const std::vector<double> &soundTime, const std::vector<double> &soundLength,
                              double lead, const std::vector<std::pair<double, double>> *afterGap) {
  const bool picturesPlaced = afterGap != nullptr;
  constexpr double kSlack = 1e-4;  // seconds: times computed in two time bases
  InterleaveWalk w;
  w.pictures.assign(pictureTime.size(), 0);
  w.seconds.assign(soundTime.size(), 0);
  bool haveSound = false, havePicture = false;
  double lastSound = 0, lastPicture = 0;
  for (const auto &[offset, what] : order) {
    const auto [picture, j] = what;
    if (picture) {
      double t = pictureTime[j] + double(w.picturesLost) * period;
      if (!picturesPlaced && haveSound && lastSound - t >= lead + kSlack) {
        const SInt64 k = SInt64(std::floor((lastSound - t - lead - kSlack) / period)) + 1;
        w.picturesLost += k;
        t += double(k) * period;
      }
      w.pictures[j] = w.picturesLost;
      lastPicture = t;
      havePicture = true;
    } else {
      double a = soundTime[j] + w.soundLost;
      const double step = soundLength[j] > 0 ? soundLength[j] : period;
      if (havePicture && a - lastPicture < lead - kSlack) {
        const double n = std::ceil((lead - kSlack - (a - lastPicture)) / step);
        w.soundLost += n * step;
        a += n * step;
      }
      // Past the share of the picture before it, ahead of a gap in the placed pictures: it lies after the
      // loss, where the sound that follows it up to the next picture ends as the writer's sound ends.
      if (picturesPlaced && a >= (*afterGap)[j].first - kSlack && (*afterGap)[j].second > a + kSlack) {
        w.soundLost += (*afterGap)[j].second - a;
        a = (*afterGap)[j].second;
      }
      w.seconds[j] = w.soundLost;
      lastSound = a;
      haveSound = true;
    }
  }
  return w;
}

// For each sound chunk ahead of a gap among placed pictures (after the picture before the gap in the file,
// before the one after it): from when it lies past the sound of the picture before the gap (that picture's
// time and one picture on, at the lead the writer's sound begins with past its picture), and where it then
// begins: the sound chunks from it to the next picture end where the writer's sound before a picture ends.
// Both are infinite for the other chunks. The leads are the medians the file shows before its first gap.
void PlaceAfterGaps(const std::vector<std::pair<SInt64, std::pair<bool, size_t>>> &order,
                    const std::vector<double> &pictureTime, double period, const std::vector<double> &soundTime,
                    const std::vector<double> &soundLength, std::vector<std::pair<double, double>> *afterGap) {
  afterGap->assign(soundTime.size(), {HUGE_VAL, -HUGE_VAL});
  // Up to the first gap: the sound's times after a loss are not known yet.
  std::vector<double> startLeads, endLeads;
  double last = -HUGE_VAL;
  for (size_t i = 1; i < order.size(); ++i) {
    const auto [picture, j] = order[i].second;
    const auto [before, k] = order[i - 1].second;
    if (picture && last > -HUGE_VAL && pictureTime[j] - last > 1.5 * period) break;
    if (picture) last = pictureTime[j];
    if (picture && !before) endLeads.push_back(soundTime[k] + soundLength[k] - pictureTime[j]);
    if (!picture && before) startLeads.push_back(soundTime[j] - pictureTime[k]);
  }
  if (startLeads.empty() || endLeads.empty()) return;
  auto median = [](std::vector<double> &v) {
    std::nth_element(v.begin(), v.begin() + ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double startLead = median(startLeads), endLead = median(endLeads);
  double previous = -HUGE_VAL;  // the time of the picture before, in file order
  std::vector<size_t> run;
  for (const auto &[offset, what] : order) {
    const auto [picture, j] = what;
    if (!picture) {
      run.push_back(j);
      continue;
    }
    if (previous > -HUGE_VAL && pictureTime[j] - previous > 1.5 * period) {
      double end = pictureTime[j] + endLead;
      for (size_t r = run.size(); r-- > 0;) {
        end -= soundLength[run[r]];
        (*afterGap)[run[r]] = {previous + startLead + period, end};
      }
    }
    run.clear();
    previous = pictureTime[j];
  }
}

}  // namespace

// An AVI without its index that lost chunks: where the losses were, told from how the writer interleaved the
// pictures with a sound stream. The lead between the two that the walk assumes is the one that explains the
// most of what the headers say was lost without explaining more than that: `missingPictures` pictures, and
// the sound's own share. Each picture chunk's time stamp and each sound chunk's (in its own units) move on by
// what was lost before it; pictures whose stream placed them (`picturesPlaced`) keep theirs, and only the
// sound is placed beside them. False (nothing moved) where no lead explains a loss.
bool PlaceByInterleave(const AVStream *videoSt, std::vector<Chunk> *video, size_t missingPictures,
                       InterleavedSound sound, bool picturesPlaced) {
  std::vector<Chunk> &sc = *sound.chunks;
  if (video->empty() || sc.size() < 2 || (missingPictures == 0 && !picturesPlaced) || sound.missing < 0) return false;
  const double period = av_q2d(videoSt->time_base), unit = av_q2d(sound.timeBase);
  if (period <= 0 || unit <= 0) return false;
  std::vector<std::pair<SInt64, std::pair<bool, size_t>>> order;
  std::vector<double> pictureTime(video->size()), soundTime(sc.size()), soundLength(sc.size());
  for (size_t j = 0; j < video->size(); ++j) {
    pictureTime[j] = double((*video)[j].ts) * period;
    order.push_back({(*video)[j].offset, {true, j}});
  }
  for (size_t k = 0; k < sc.size(); ++k) {
    soundTime[k] = double(sc[k].ts) * unit;
    soundLength[k] = k + 1 < sc.size() ? double(sc[k + 1].ts - sc[k].ts) * unit : soundLength[k - 1];
    order.push_back({sc[k].offset, {false, k}});
  }
  std::sort(order.begin(), order.end());
  std::vector<std::pair<double, double>> afterGap;
  if (picturesPlaced) PlaceAfterGaps(order, pictureTime, period, soundTime, soundLength, &afterGap);
  const std::vector<std::pair<double, double>> *gaps = picturesPlaced ? &afterGap : nullptr;
  // The leads the file shows: how far each sound chunk begins past the picture before it, and each last sound
  // chunk before a picture past that picture. Undamaged stretches show the writer's, losses others.
  std::vector<double> leads;
  {
    bool haveSound = false, havePicture = false;
    double lastSound = 0, lastPicture = 0;
    for (const auto &[offset, what] : order) {
      const auto [picture, j] = what;
      if (picture) {
        lastPicture = pictureTime[j];
        havePicture = true;
        if (haveSound) leads.push_back(lastSound - lastPicture + 2e-4);
      } else {
        lastSound = soundTime[j];
        haveSound = true;
        if (havePicture) leads.push_back(lastSound - lastPicture);
      }
    }
  }
  if (leads.empty()) return false;
  std::sort(leads.begin(), leads.end());
  leads.erase(std::unique(leads.begin(), leads.end(), [](double a, double b) { return std::fabs(a - b) < 1e-5; }),
              leads.end());
  // Long files: a few hundred leads over the range are enough.
  if (leads.size() > 400) {
    std::vector<double> some;
    for (size_t k = 0; k < 400; ++k) some.push_back(leads[k * (leads.size() - 1) / 399]);
    leads = std::move(some);
  }
  const double soundTolerance = soundLength.front() / 2 + 1e-3;
  double best = -1;
  std::vector<size_t> ties;
  for (size_t c = 0; c < leads.size(); ++c) {
    const InterleaveWalk w = WalkInterleave(order, pictureTime, period, soundTime, soundLength, leads[c], gaps);
    const bool fits = size_t(w.picturesLost) <= missingPictures && w.soundLost <= sound.missing + soundTolerance;
    const double explained = double(w.picturesLost) * period + w.soundLost;
    if (!fits || explained <= 0) continue;
    if (explained > best + 1e-6) {
      best = explained;
      ties.clear();
    }
    if (std::fabs(explained - best) <= 1e-6) ties.push_back(c);
  }
  if (ties.empty()) return false;
  const InterleaveWalk w =
      WalkInterleave(order, pictureTime, period, soundTime, soundLength, leads[ties[ties.size() / 2]], gaps);
  for (size_t j = 0; j < video->size(); ++j) (*video)[j].ts += w.pictures[j];
  for (size_t k = 0; k < sc.size(); ++k) sc[k].ts += SInt64(std::llround(w.seconds[k] / unit));
  return true;
}

// Pictures of a stream that lost chunks, through the decoder as players take them: those it refuses or gives
// nothing for (leaning on a lost one) are left out, the picture before each lasting on. Returns how many.
size_t LeaveOutPicturesGivingNone(const AVStream *st, int fd, std::vector<Chunk> *chunks) {
  ElementaryStream es;
  es.codec = st->codecpar->codec_id;
  es.pieces = std::make_shared<PL_StreamPieces>();
  es.par = avcodec_parameters_alloc();
  if (es.par == nullptr || avcodec_parameters_copy(es.par, st->codecpar) < 0) return 0;
  std::vector<size_t> which;  // the chunk of each frame
  for (size_t j = 0; j < chunks->size(); ++j) {
    const Chunk &c = (*chunks)[j];
    if (c.size == 0) continue;
    ParsedFrame f{};
    f.offset = es.pieces->size;
    f.size = c.size;
    es.frames.push_back(f);
    which.push_back(j);
    AddPiece(es.pieces.get(), UInt64(c.offset), c.size);
  }
  std::vector<bool> gave;
  if (es.frames.empty() || !DecodePicturesListingGiven(es, fd, 0, 0, es.frames.size() - 1, &gave)) return 0;
  size_t left = 0;
  for (size_t k = es.frames.size(); k-- > 0;)
    if (!gave[k]) {
      chunks->erase(chunks->begin() + ptrdiff_t(which[k]));
      ++left;
    }
  return left;
}

namespace {

// MSB-first reading of a header's bits; past the end it reads zeros and says so.
struct HeaderBits {
  const UInt8 *p;
  size_t size;
  size_t at = 0;  // bits read
  bool over = false;
  UInt32 Read(int n) {
    UInt32 v = 0;
    for (int k = 0; k < n; ++k, ++at) {
      const bool bit = at / 8 < size && ((p[at / 8] >> (7 - at % 8)) & 1) != 0;
      over = over || at / 8 >= size;
      v = v << 1 | UInt32(bit);
    }
    return v;
  }
};

// Where the start code 00 00 01 `code` (any of `code`..`last`) first lies in the bytes, past its four bytes;
// `size` when there is none.
size_t AfterStartCode(const UInt8 *p, size_t size, UInt8 code, UInt8 last) {
  for (size_t k = 0; k + 4 <= size; ++k)
    if (p[k] == 0 && p[k + 1] == 0 && p[k + 2] == 1 && p[k + 3] >= code && p[k + 3] <= last) return k + 4;
  return size;
}

// An MPEG-4 Part 2 video object layer header's time resolution (ticks a second), 0 where it is not read.
UInt32 Mpeg4TimeResolution(const UInt8 *p, size_t size) {
  HeaderBits b{p, size};
  b.Read(1);  // random accessible
  b.Read(8);  // object type
  UInt32 verid = 1;
  if (b.Read(1) != 0) {
    verid = b.Read(4);
    b.Read(3);
  }
  if (b.Read(4) == 0xF) b.Read(16);  // extended pixel aspect
  if (b.Read(1) != 0) {              // control parameters
    b.Read(3);                       // chroma format, low delay
    if (b.Read(1) != 0) b.Read(79);  // buffer parameters, markers among them
  }
  const UInt32 shape = b.Read(2);
  if (shape == 3 && verid != 1) b.Read(4);
  if (b.Read(1) != 1) return 0;  // marker
  const UInt32 resolution = b.Read(16);
  return b.Read(1) == 1 && !b.over ? resolution : 0;
}

// The time each MPEG-4 Part 2 picture carries, in seconds within its second (its VOP time increment over the
// layer's resolution); false where a chunk holds no picture, more than one (packed B pictures) or one not coded.
bool Mpeg4PictureTimes(const AVStream *st, int fd, const std::vector<Chunk> &chunks, std::vector<double> *times) {
  const AVCodecParameters *par = st->codecpar;
  UInt32 resolution = 0;
  if (par->extradata_size > 0) {
    const size_t at = AfterStartCode(par->extradata, size_t(par->extradata_size), 0x20, 0x2F);
    if (at < size_t(par->extradata_size))
      resolution = Mpeg4TimeResolution(par->extradata + at, size_t(par->extradata_size) - at);
  }
  std::vector<UInt8> bytes;
  for (const Chunk &c : chunks) {
    const UInt32 head = std::min<UInt32>(c.size, 1 << 16);
    bytes.assign(head, 0);
    if (c.size == 0 || PL_ReadFully(fd, UInt64(c.offset), bytes.data(), head) != noErr) return false;
    const size_t vol = AfterStartCode(bytes.data(), head, 0x20, 0x2F);
    if (vol < head) resolution = Mpeg4TimeResolution(bytes.data() + vol, head - vol);
    if (resolution == 0) return false;
    int bits = 1;
    while (bits < 16 && (UInt32(1) << bits) < resolution) ++bits;
    const size_t vop = AfterStartCode(bytes.data(), head, 0xB6, 0xB6);
    if (vop >= head || AfterStartCode(bytes.data() + vop, head - vop, 0xB6, 0xB6) < head - vop) return false;
    HeaderBits b{bytes.data() + vop, head - vop};
    b.Read(2);  // coding type
    while (b.Read(1) != 0 && !b.over) {
    }  // whole seconds on from the picture before: not needed within a second
    if (b.Read(1) != 1) return false;
    const UInt32 increment = b.Read(bits);
    if (b.Read(1) != 1 || b.Read(1) != 1 || b.over || increment >= resolution) return false;  // marker, coded
    times->push_back(double(increment) / resolution);
  }
  return true;
}

// The order counts of H.264 pictures (the parser's picture order count), and where each run of counts begins
// afresh (an IDR picture: a key picture counted below its run's highest). False where a chunk gives none.
bool H264OrderCounts(const AVStream *st, int fd, const std::vector<Chunk> &chunks, std::vector<SInt64> *counts,
                     std::vector<bool> *runStarts) {
  if (std::any_of(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.size == 0; })) return false;
  SInt64 highest = -1;
  return ParseChunkHeads(st, fd, chunks, [&](size_t j, const AVCodecParserContext *parser) {
           const SInt64 count = parser->output_picture_number;
           if (count < 0) return false;
           const bool start = j == 0 || (parser->key_frame == 1 && count < highest);
           if (start) highest = -1;
           highest = std::max(highest, count);
           counts->push_back(count);
           runStarts->push_back(start);
           return true;
         }) &&
         counts->size() == chunks.size();
}

}  // namespace

// Pictures of an AVI that lost some inside, each at the time its own stream gives it. The chunks' time stamps
// (frames, decode order) are where the losses were placed so far: a picture right after a loss may be a frame
// or two off, and a decode-order place is not where a picture is shown once pictures shown between others (B
// pictures) were lost. MPEG-4 Part 2 pictures carry their time within the second, which the place so far
// tells to the second; H.264 pictures carry their order from the last IDR picture on, counted from that
// picture's place. The decoder gives the pictures in the order shown, each into the next sample: the chunks
// take the times sorted. Nothing moves where the numbering does not fit: times that are not whole frames,
// repeat or stray from the places so far, or gaps for more pictures than were lost (`lost`). An empty chunk may
// come last: the last picture lasting on to where the pictures ended.
void PlaceByOwnNumbering(const AVStream *st, int fd, size_t lost, std::vector<Chunk> *video) {
  const AVCodecID codec = st->codecpar->codec_id;
  const double period = av_q2d(st->time_base);
  if ((codec != AV_CODEC_ID_MPEG4 && codec != AV_CODEC_ID_H264) || video->size() < 2 || period <= 0) return;
  // Decode order and display order part by a few pictures; the place so far errs by a frame or two more.
  constexpr double kStray = 8;
  std::vector<double> shown;  // frames
  shown.reserve(video->size());
  if (codec == AV_CODEC_ID_MPEG4) {
    std::vector<double> times;
    if (!Mpeg4PictureTimes(st, fd, *video, &times)) return;
    // The first picture is shown first, at its place; each other within the second its time says, the second
    // the nearest to its place.
    const double origin = double(video->front().ts) * period - times.front();
    for (size_t j = 0; j < video->size(); ++j) {
      const double place = double((*video)[j].ts) * period;
      const double second = std::round(place - origin - times[j]);
      shown.push_back((origin + second + times[j]) / period);
    }
  } else {
    std::vector<SInt64> counts;
    std::vector<bool> runStarts;
    if (!H264OrderCounts(st, fd, *video, &counts, &runStarts)) return;
    // Counts step by two a frame, or one a field; the smallest step between counts of one run tells which.
    SInt64 step = 0;
    for (size_t j = 1; j < counts.size(); ++j)
      if (!runStarts[j] && counts[j] != counts[j - 1])
        step = step == 0 ? std::llabs(counts[j] - counts[j - 1]) : std::gcd(step, std::llabs(counts[j] - counts[j - 1]));
    if (step <= 0) return;
    size_t run = 0;
    for (size_t j = 0; j < video->size(); ++j) {
      if (runStarts[j]) run = j;
      shown.push_back(double((*video)[run].ts) + double(counts[j] - counts[run]) / double(step));
    }
  }
  std::vector<SInt64> times;
  for (size_t j = 0; j < shown.size(); ++j) {
    const SInt64 t = std::llround(shown[j]);
    if (std::fabs(shown[j] - double(t)) > 0.1 || std::fabs(shown[j] - double((*video)[j].ts)) > kStray) return;
    times.push_back(t);
  }
  std::sort(times.begin(), times.end());
  if (std::adjacent_find(times.begin(), times.end()) != times.end()) return;
  if (times.back() - times.front() + 1 - SInt64(times.size()) > SInt64(lost)) return;
  // Where the pictures end stays: pictures lost last leave the one before shown in their place.
  const SInt64 end = std::max_element(video->begin(), video->end(), [](const Chunk &a, const Chunk &b) { return a.ts < b.ts; })->ts;
  for (size_t j = 0; j < video->size(); ++j) (*video)[j].ts = times[j];
  if (end > times.back()) video->push_back(Chunk{video->back().offset, 0, end, false});
}

// The sound stream that tells where an AVI without its index lost chunks (the first one kept whose chunks can be
// timed: uncompressed sound by its bytes, compressed sound by its own frames) and what its header says it lost;
// the losses placed: picture chunks' time stamps moved on, and for uncompressed sound each chunk's place in its
// stream's bytes (`placed`), for compressed sound each chunk's time stamp in sample frames (`placedRate` the
// rate they count at).
OSStatus PlaceLossesByInterleave(AVFormatContext *format, int fd, size_t video, size_t missing, bool picturesPlaced,
                                 const std::vector<AVIStreamKind> &kinds, const std::vector<bool> &wanted,
                                 const std::vector<size_t> &emptyChunks, std::vector<std::vector<Chunk>> *chunks, std::vector<std::vector<Chunk>> *soundChunks,
                                 std::vector<std::vector<UInt64>> *placed, std::vector<int> *placedRate) {
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (kinds[i].mediaType != SoundMediaType) continue;
    const AVStream *st = format->streams[i];
    const AVCodecParameters *par = st->codecpar;
    if (par->sample_rate <= 0) continue;
    const bool compressed = kinds[i].compressedSound;
    if (!compressed && (!wanted[i] || kinds[i].frameBytes == 0)) continue;
    std::vector<Chunk> &sc = compressed ? (*soundChunks)[i] : (*chunks)[i];
    if (compressed)
      if (OSStatus err = CompressedSoundChunks(format, fd, i, &sc); err != noErr) return err;
    // Timed in sample frames: uncompressed sound by its bytes, compressed sound by its frames.
    std::vector<Chunk> timed = sc;
    SInt64 frames = 0;
    if (compressed) {
      std::vector<SInt64> starts;
      if (!TimeSoundChunks(st, fd, sc, &starts, &frames)) continue;
      for (size_t k = 0; k < sc.size(); ++k) timed[k].ts = starts[k];
    } else {
      for (Chunk &c : timed) {
        c.ts = frames;
        frames += c.size / kinds[i].frameBytes;
      }
    }
    // The header counts the stream's length: in sample frames for uncompressed sound, in its own time base for
    // compressed sound, where each chunk is a unit (a frame) or each byte is. The empty chunks a writer pads the
    // start with count a unit each there, but readers (ffmpeg's too) give them no time: neither do we.
    const double length = compressed ? double(st->nb_frames - SInt64(emptyChunks[i])) * av_q2d(st->time_base)
                                     : double(st->nb_frames) / par->sample_rate;
    if (sc.size() < 2 || st->nb_frames <= 0) return noErr;
    InterleavedSound sound;
    sound.chunks = &timed;
    sound.timeBase = AVRational{1, par->sample_rate};
    sound.missing = length - double(frames) / par->sample_rate;
    if (!PlaceByInterleave(format->streams[video], &(*chunks)[video], missing, sound, picturesPlaced)) return noErr;
    if (compressed) {
      // Where the stream begins, in sample frames, and each chunk at its place after it.
      const SInt64 first = av_rescale_q(StreamStart(st), st->time_base, AVRational{1, par->sample_rate});
      for (size_t k = 0; k < sc.size(); ++k) sc[k].ts = first + timed[k].ts;
      (*placedRate)[i] = par->sample_rate;
      return noErr;
    }
    // The place of each chunk in the stream's bytes: its sample frames, lost ones included.
    (*placed)[i].assign(sc.size(), 0);
    for (size_t k = 0; k < sc.size(); ++k) (*placed)[i][k] = UInt64(std::max<SInt64>(timed[k].ts, 0)) * kinds[i].frameBytes;
    return noErr;
  }
  return noErr;
}

OSStatus PlanAVI(AVFormatContext *format, int fd, UInt64 fileSize, std::vector<PlannedTrack> *plans,
                 TimeScale *movieScale, SInt32 *picturesLeftOut, SInt32 *picturesLostInside,
                 std::vector<std::string> *soundLeftOut) {
  if (avformat_find_stream_info(format, nullptr) < 0) return noMovieFound;
  const size_t n = format->nb_streams;
  std::vector<AVIStreamKind> kinds(n);
  std::vector<std::vector<Chunk>> chunks(n);
  std::vector<bool> wanted(n, false);
  std::vector<std::vector<Chunk>> soundChunks(n);
  std::vector<bool> planned(n, false);
  std::vector<std::vector<UInt64>> placed(n);
  std::vector<int> placedRate(n, 0);  // compressed sound whose chunks' time stamps place it: their rate
  // What the data holds at least, per stream: the chunks the walk found or the index entries that check out.
  const AVIChunkWalk walk = WalkDataChunks(fd, fileSize, n);
  const std::vector<ListedChunk> listed = ListedChunks(fd, fileSize, walk);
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
    // DV's type follows from its frames' size: without a whole index, from the first chunk read (below).
    if (kinds[i].mediaType == 0 && !(kinds[i].dv && !fromIndex)) continue;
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
  // Chunks lost inside with their bytes, which the file's index still lists: each found one goes to its place.
  // (The index libavformat keeps may look whole all the same: it adds the chunks it reads while probing.)
  std::vector<size_t> lost;
  const size_t found = std::accumulate(chunks.begin(), chunks.end(), size_t(0), [](size_t sum, const std::vector<Chunk> &c) {
    return sum + size_t(std::count_if(c.begin(), c.end(), [](const Chunk &k) { return k.size > 0; }));
  });
  const size_t listedWithData = size_t(std::count_if(listed.begin(), listed.end(), [](const ListedChunk &l) { return l.size > 0; }));
  // Only where every stream the index lists was read: the chunks of another could not be told from lost ones.
  const bool allRead = std::all_of(listed.begin(), listed.end(), [&wanted](const ListedChunk &l) {
    return l.stream >= 0 && size_t(l.stream) < wanted.size() && wanted[size_t(l.stream)];
  });
  if (video >= 0) KeyPicturesFromStream(format->streams[video], fd, &chunks[size_t(video)]);
  if (walk.cutShort < 0 && allRead && listedWithData > found && PlaceByIndex(listed, &chunks, &placed, &lost)) {
    if (video >= 0) {
      const size_t left = lost[size_t(video)] + LeaveOutPicturesGivingNone(format->streams[video], fd, &chunks[size_t(video)]);
      PlaceByOwnNumbering(format->streams[video], fd, left, &chunks[size_t(video)]);
      *picturesLostInside += SInt32(std::min<size_t>(left, INT32_MAX));
      placed[size_t(video)].clear();
    }
  } else {
    for (auto &p : placed) p.clear();
    // Without a legacy index nothing tells where chunks were lost, but the stream's header still counts the
    // pictures it had: where the file holds fewer (and its end cuts none short), pictures went missing. Those
    // the decoder then gives nothing for (leaning on a lost one) are left out too, so that a run never meets a
    // picture that does not come; all are counted.
    if (video >= 0 && listed.empty() && walk.cutShort < 0 && format->streams[video]->nb_frames > 0 &&
        size_t(format->streams[video]->nb_frames) > chunks[size_t(video)].size()) {
      const size_t missing = size_t(format->streams[video]->nb_frames) - chunks[size_t(video)].size();
      // DV frames carry their own time code, which places the pictures exactly.
      const bool byTimeCode = kinds[size_t(video)].dv && PlaceByDVTimeCode(fd, missing, &chunks[size_t(video)]);
      OSStatus err = PlaceLossesByInterleave(format, fd, size_t(video), missing, byTimeCode, kinds, wanted, walk.empty, &chunks,
                                             &soundChunks, &placed, &placedRate);
      if (err != noErr) return err;
      const size_t left = missing + LeaveOutPicturesGivingNone(format->streams[video], fd, &chunks[size_t(video)]);
      if (!byTimeCode) PlaceByOwnNumbering(format->streams[video], fd, left, &chunks[size_t(video)]);
      *picturesLostInside += SInt32(std::min<size_t>(left, INT32_MAX));
    }
  }
  // A picture that the file's end cuts short is left out; a picture stream without a whole one is damaged, not
  // absent.
  if (video >= 0 && walk.cutShort == video) {
    *picturesLeftOut = 1;
    if (std::none_of(chunks[size_t(video)].begin(), chunks[size_t(video)].end(), [](const Chunk &c) { return c.size > 0; }))
      return kPL_MovieMdatHeaderErr;
  }
  if (video >= 0 && format->streams[video]->codecpar->codec_id == AV_CODEC_ID_MJPEG &&
      !kinds[size_t(video)].description.empty()) {
    OSStatus err = AddJpegFields(fd, chunks[size_t(video)], format->streams[video]->codecpar,
                                 &kinds[size_t(video)].description);
    if (err != noErr) return err;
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
                                                      : PlanSoundChunks(st, kinds[i].frameBytes, chunks[i], placed[i], &plan);
      if (!ok) continue;
      if (plan.mediaType == VideoMediaType) {
        plan.width = Long2Fix(st->codecpar->width);
        plan.height = Long2Fix(st->codecpar->height);
        // Pictures after a loss lean on ones the file lacks: the decoder's guess for them is the same on any
        // machine only on one thread.
        plan.damaged = *picturesLostInside > 0;
      }
      sound = sound || plan.mediaType == SoundMediaType;
      planned[i] = true;
      plans->push_back(std::move(plan));
    }
    for (size_t i = 0; i < n; ++i) {
      if (!kinds[i].compressedSound) continue;
      PlannedTrack plan;
      if (OSStatus err = PlanCompressedAVISound(format, fd, i, &soundChunks[i], placedRate[i], &plan); err != noErr) return err;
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

}  // namespace pl_import
