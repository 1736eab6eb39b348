// Damaged and joined files as people bring them, through whole runs into '2vuy' with no method: files cut short,
// counters wrong, sample tables whose counts disagree, garbage in a program stream, two
// recordings joined, a clock that wraps. Each row holds one property: the run's every picture is ffmpeg's decode
// of a picture of the damaged file or of the undamaged one(s), in their order and none twice; the pictures left out
// are named in the log; the sound starts where it did beside its pictures, within a frame. Or the file is refused
// as damaged, where the row allows it. Fixtures are made by ffmpeg at test time with one thread.
#include "movie/movie_time.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/movie_types.h"
#include "support/method_harness.h"
#include "support/movie_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bz_test;
using Bytes = std::vector<uint8_t>;

constexpr double kFrame = 1.0 / 25;
constexpr size_t kPacket = 188;

// The test card and a tone, 25 pictures a second unless `rate` says otherwise; `flip` gives a second recording
// other pictures.
std::string Sources(bool flip, double seconds, int width, int height, const std::string &rate = "25") {
  const std::string d = std::to_string(seconds);
  return "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + rate + ":d=" + d + (flip ? ",hflip" : "") + " -f lavfi -i sine=f=440:r=48000:d=" + d +
         " -threads 1 ";
}

// The seconds a picture lasts at a rate as ffmpeg writes it ("25", "30000/1001").
double FrameSeconds(const std::string &rate) {
  const size_t slash = rate.find('/');
  const double num = std::atof(rate.c_str()), den = slash == std::string::npos ? 1 : std::atof(rate.c_str() + slash + 1);
  return den / num;
}

const char *const kH264 = "-c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-adapt=0 ";
const char *const kMpeg2 = "-c:v mpeg2video -bf 2 -g 12 -q:v 3 ";
const char *const kMpeg1 = "-c:v mpeg1video -bf 2 -g 12 -q:v 3 ";
// Drop-frame time codes from a second before a minute's start (ffmpeg counts them from the first picture shown).
const char *const kMpeg2DropFrame = "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -timecode '00:00:59;20' ";
const char *const kMpeg2DropFrame5994 = "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -timecode '00:00:59;40' ";
// Every tenth minute skips no number.
const char *const kMpeg2DropFrameTenth = "-c:v mpeg2video -bf 2 -g 12 -q:v 3 -timecode '00:09:59;20' ";
// Short groups, so that ten pictures hold two.
const char *const kMpeg2Short = "-c:v mpeg2video -bf 2 -g 5 -q:v 3 ";
const char *const kMpeg1Short = "-c:v mpeg1video -bf 2 -g 5 -q:v 3 ";

// ---- What damage does to a file's bytes ----

uint32_t Random(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

int Pid(const uint8_t *p) { return ((p[1] & 0x1F) << 8) | p[2]; }
bool HasPayload(const uint8_t *p) { return (p[3] & 0x10) != 0; }

// Every seventh packet of the first picture stream with a counter that jumps, no byte missing.
Bytes WrongCounters(Bytes b) {
  int seen = 0;
  for (size_t at = 0; at + kPacket <= b.size(); at += kPacket) {
    uint8_t *p = b.data() + at;
    if (p[0] == 0x47 && Pid(p) == 0x100 && HasPayload(p) && ++seen % 7 == 0) p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + 5) & 0x0F));
  }
  return b;
}

// The second recording's counters moved so that each stream's first packet has the counter of the first
// recording's last packet of that stream: it looks like a packet sent twice.
Bytes JoinWithCountersMeeting(Bytes a, Bytes b) {
  int last[0x2000], shift[0x2000];
  std::fill(std::begin(last), std::end(last), -1);
  std::fill(std::begin(shift), std::end(shift), -1);
  for (size_t at = 0; at + kPacket <= a.size(); at += kPacket)
    if (HasPayload(a.data() + at)) last[Pid(a.data() + at)] = a[at + 3] & 0x0F;
  for (size_t at = 0; at + kPacket <= b.size(); at += kPacket) {
    uint8_t *p = b.data() + at;
    const int pid = Pid(p);
    if (!HasPayload(p) || last[pid] < 0) continue;
    if (shift[pid] < 0) shift[pid] = (last[pid] - (p[3] & 0x0F) + 16) & 0x0F;
    p[3] = uint8_t((p[3] & 0xF0) | ((p[3] + shift[pid]) & 0x0F));
  }
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// About one packet in twenty lost at random, of every stream, tables too (a weak broadcast signal).
Bytes DropPackets(const Bytes &in) {
  Bytes out;
  uint32_t seed = 7;
  for (size_t at = 0; at + kPacket <= in.size(); at += kPacket)
    if (Random(&seed) % 20 != 0) out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + kPacket));
  return out;
}

// Every fifth chunk of the AVI's 'movi' list, pictures and sound alike, gone with its bytes (sectors lost in a
// copy); the index still names them and places those behind them where they were.
Bytes DropChunks(const Bytes &in) {
  const std::string movi = "movi";
  const auto m = std::search(in.begin(), in.end(), movi.begin(), movi.end());
  if (m == in.end()) return {};
  size_t at = size_t(m - in.begin()) + 4;
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  for (int k = 0; at + 8 <= in.size(); ++k) {
    const uint32_t size = uint32_t(in[at + 4]) | uint32_t(in[at + 5]) << 8 | uint32_t(in[at + 6]) << 16 | uint32_t(in[at + 7]) << 24;
    const bool chunk = std::memcmp(&in[at], "idx1", 4) != 0;
    const size_t next = std::min(in.size(), at + 8 + size + (size & 1));
    if (!chunk || k % 5 != 4) out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(next));
    if (!chunk) break;
    at = next;
  }
  return out;
}

// Runs of `count` chunks of the AVI's 'movi' list gone with their bytes, each run beginning at one of `percents`
// of its chunks: pictures and sound alike, where a copy lost a stretch.
Bytes CutChunks(const Bytes &in, std::vector<int> percents, int count) {
  const std::string movi = "movi";
  const auto m = std::search(in.begin(), in.end(), movi.begin(), movi.end());
  if (m == in.end()) return {};
  const size_t begin = size_t(m - in.begin()) + 4;
  auto sizeAt = [&in](size_t at) {
    return uint32_t(in[at + 4]) | uint32_t(in[at + 5]) << 8 | uint32_t(in[at + 6]) << 16 | uint32_t(in[at + 7]) << 24;
  };
  std::vector<std::pair<size_t, size_t>> chunks;  // [from, to) of each chunk
  for (size_t at = begin; at + 8 <= in.size() && std::memcmp(&in[at], "idx1", 4) != 0;) {
    const uint32_t size = sizeAt(at);
    const size_t next = std::min(in.size(), at + 8 + size + (size & 1));
    chunks.emplace_back(at, next);
    at = next;
  }
  std::vector<bool> gone(chunks.size(), false);
  for (int p : percents)
    for (int k = 0; k < count; ++k) {
      const size_t c = chunks.size() * size_t(p) / 100 + size_t(k);
      if (c < chunks.size()) gone[c] = true;
    }
  Bytes out(in.begin(), in.begin() + ptrdiff_t(begin));
  for (size_t c = 0; c < chunks.size(); ++c)
    if (!gone[c]) out.insert(out.end(), in.begin() + ptrdiff_t(chunks[c].first), in.begin() + ptrdiff_t(chunks[c].second));
  if (!chunks.empty()) out.insert(out.end(), in.begin() + ptrdiff_t(chunks.back().second), in.end());
  return out;
}

// `count` bytes gone at `percent` of the file, wherever that falls (a damaged sector of a disc or card).
Bytes DropBytes(const Bytes &in, int percent, size_t count) {
  const size_t at = in.size() * size_t(percent) / 100;
  if (at + count > in.size()) return {};
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  out.insert(out.end(), in.begin() + ptrdiff_t(at + count), in.end());
  return out;
}

Bytes Cut(const Bytes &in, int percent) { return Bytes(in.begin(), in.begin() + ptrdiff_t(in.size() * size_t(percent) / 100)); }

// `count` random bytes put in at `at` percent of the file, at a multiple of `align` bytes.
Bytes Garbage(const Bytes &in, int percent, size_t align, size_t count) {
  const size_t at = in.size() * size_t(percent) / 100 / align * align;
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  uint32_t seed = 11;
  for (size_t k = 0; k < count; ++k) out.push_back(uint8_t(Random(&seed)));
  out.insert(out.end(), in.begin() + ptrdiff_t(at), in.end());
  return out;
}

// ---- Program streams ----

// Where the `nth` (from 0) start code 00 00 01 `code` lies, or 0 when there is none (a file never begins with
// the ones looked for here).
size_t StartCode(const Bytes &b, uint8_t code, int nth) {
  for (size_t at = 0; at + 4 <= b.size(); ++at)
    if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == code && nth-- == 0) return at;
  return 0;
}

// Where the `nth` picture header of an I picture lies (picture coding type 1), or 0.
size_t IPicture(const Bytes &b, int nth) {
  for (size_t at = 0; at + 6 <= b.size(); ++at)
    if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0 && ((b[at + 5] >> 3) & 7) == 1 && nth-- == 0)
      return at;
  return 0;
}

// The middle of the `nth` packet of a stream (0xE0 the first picture stream, 0xC0 the first MPEG sound stream):
// well inside its payload.
size_t PacketMiddle(const Bytes &b, uint8_t stream, int nth) {
  const size_t at = StartCode(b, stream, nth);
  return at == 0 || at + 6 > b.size() ? 0 : at + 6 + (size_t(b[at + 4]) << 8 | b[at + 5]) / 2;
}

// The `nth` group header's time code set to `seconds` (marker bit set, no drop flag), its other bits kept.
Bytes GroupTimeCode(Bytes b, int nth, uint32_t seconds) {
  const size_t at = StartCode(b, 0xB8, nth);
  if (at == 0 || at + 8 > b.size()) return {};
  const uint32_t code = (seconds / 3600) << 19 | (seconds / 60 % 60) << 13 | 1u << 12 | (seconds % 60) << 6;
  b[at + 4] = uint8_t(code >> 17);
  b[at + 5] = uint8_t(code >> 9);
  b[at + 6] = uint8_t(code >> 1);
  b[at + 7] = uint8_t((b[at + 7] & 0x7F) | (code & 1) << 7);
  return b;
}

Bytes DropAt(const Bytes &in, size_t at, size_t count) {
  if (at == 0 || at + count > in.size()) return {};
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  out.insert(out.end(), in.begin() + ptrdiff_t(at + count), in.end());
  return out;
}

// The bytes from one start code to another gone: from the `nth` start code 00 00 01 `code` (from 0) to the
// `group`th group header, as a plain picture stream loses a group's last pictures or, from a group header, a
// whole group.
Bytes LostUpToGroup(const Bytes &b, uint8_t code, int nth, int group) {
  const size_t from = StartCode(b, code, nth), to = StartCode(b, 0xB8, group);
  return to > from ? DropAt(b, from, to - from) : Bytes{};
}

// 200 random bytes put in at `at` (0: nothing found to put them at).
Bytes GarbageAt(const Bytes &in, size_t at) {
  if (at == 0 || at > in.size()) return {};
  Bytes out(in.begin(), in.begin() + ptrdiff_t(at));
  uint32_t seed = 13;
  for (int k = 0; k < 200; ++k) out.push_back(uint8_t(Random(&seed)));
  out.insert(out.end(), in.begin() + ptrdiff_t(at), in.end());
  return out;
}

// Whole packs that carry sound and nothing else gone (a disc's sectors that held only sound): the first run of
// `count` such packs from `percent` of the file on, with pictures in the packs on both sides of it. The packs
// are walked by their headers' and packets' lengths, so that a start code inside a payload counts for nothing.
// Empty when no such run is found.
Bytes DropSoundPacks(const Bytes &in, int percent, int count) {
  struct Pack {
    size_t at, end;
    bool picture, sound;
  };
  std::vector<Pack> packs;
  for (size_t at = 0; at + 14 <= in.size();) {
    if (in[at] != 0 || in[at + 1] != 0 || in[at + 2] != 1 || in[at + 3] != 0xBA) return {};
    Pack pack{at, 0, false, false};
    size_t next = at + ((in[at + 4] >> 6) == 1 ? 14 + (in[at + 13] & 7) : 12);
    while (next + 6 <= in.size() && in[next] == 0 && in[next + 1] == 0 && in[next + 2] == 1 && in[next + 3] != 0xBA &&
           in[next + 3] != 0xB9) {
      const uint8_t code = in[next + 3];
      pack.picture = pack.picture || (code >= 0xE0 && code <= 0xEF);
      pack.sound = pack.sound || (code >= 0xC0 && code <= 0xDF);
      if (code != 0xBB && code != 0xBE && (code < 0xC0 || code > 0xDF)) pack.sound = pack.picture = true;  // other
      next += 6 + (size_t(in[next + 4]) << 8 | in[next + 5]);
    }
    pack.end = std::min(next, in.size());
    packs.push_back(pack);
    if (next >= in.size() || in[next + 3] == 0xB9) break;
    at = next;
  }
  auto soundOnly = [&](size_t k) { return packs[k].sound && !packs[k].picture; };
  for (size_t k = 1; k + size_t(count) < packs.size(); ++k) {
    if (packs[k].at < in.size() * size_t(percent) / 100 || !packs[k - 1].picture || !packs[k + size_t(count)].picture)
      continue;
    bool run = true;
    for (int j = 0; j < count; ++j) run = run && soundOnly(k + size_t(j));
    if (!run) continue;
    Bytes out(in.begin(), in.begin() + ptrdiff_t(packs[k].at));
    out.insert(out.end(), in.begin() + ptrdiff_t(packs[k + size_t(count) - 1].end), in.end());
    return out;
  }
  return {};
}

uint32_t GetBE32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBE32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (24 - 8 * k));
}

// The first box of a type in the movie atom (the first track's: the picture track, as ffmpeg writes it); its
// offset, or 0.
size_t FirstBox(const Bytes &b, const char *type) {
  const std::string moov = "moov", tag(type);
  const auto m = std::search(b.begin(), b.end(), moov.begin(), moov.end());
  const auto at = std::search(m, b.end(), tag.begin(), tag.end());
  return at == b.end() ? 0 : size_t(at - b.begin()) - 4;
}

// Sample-table damage: a full box of entries behind its version, flags and (stsz: size and) count.
enum class Table { kCttsShort, kCttsHuge, kSttsLong, kSttsShort, kStszShort, kStscMore };

Bytes DamageSampleTable(Bytes b, Table t) {
  const char *type = t == Table::kCttsShort || t == Table::kCttsHuge ? "ctts"
                     : t == Table::kStszShort                        ? "stsz"
                     : t == Table::kStscMore                         ? "stsc"
                                                                     : "stts";
  const size_t box = FirstBox(b, type);
  if (box == 0) return {};
  uint8_t *count = b.data() + box + 12;
  const uint32_t entries = GetBE32(count);
  switch (t) {
    case Table::kCttsShort: PutBE32(count, entries - 4); break;  // the last four entries' samples uncovered
    case Table::kCttsHuge:
      for (uint32_t e = 0; e < entries; ++e) PutBE32(count + 4 + 8 * e, 1000);
      break;
    case Table::kSttsLong: PutBE32(count + 4 + 8 * (entries - 1), GetBE32(count + 4 + 8 * (entries - 1)) + 5); break;
    case Table::kSttsShort: PutBE32(count + 4 + 8 * (entries - 1), GetBE32(count + 4 + 8 * (entries - 1)) - 3); break;
    case Table::kStszShort: PutBE32(count + 4, GetBE32(count + 4) - 2); break;  // sample count
    case Table::kStscMore: PutBE32(count + 8, GetBE32(count + 8) + 1); break;  // the first run's samples per chunk
  }
  return b;
}

// ---- Matroska laces ----

// An element: its identifier (with its length marker) and where its payload lies.
struct Element {
  uint32_t id;
  size_t at, size;
};

size_t NumberLength(uint8_t first) { return first == 0 ? 9 : size_t(__builtin_clz(unsigned(first)) - 23); }

// The elements from `at` to `end` (an unknown size reaches `end`); empty when they do not fit.
std::vector<Element> ElementsIn(const Bytes &b, size_t at, size_t end) {
  std::vector<Element> out;
  while (at < end) {
    const size_t idLength = NumberLength(b[at]);
    if (idLength > 4 || at + idLength >= end) return {};
    uint32_t id = 0;
    for (size_t k = 0; k < idLength; ++k) id = id << 8 | b[at + k];
    at += idLength;
    const size_t sizeLength = NumberLength(b[at]);
    if (sizeLength > 8 || at + sizeLength > end) return {};
    uint64_t size = b[at] & (0xFFu >> sizeLength);
    bool unknown = size == (0xFFu >> sizeLength);
    for (size_t k = 1; k < sizeLength; ++k) {
      size = size << 8 | b[at + k];
      unknown = unknown && b[at + k] == 0xFF;
    }
    at += sizeLength;
    if (unknown) size = end - at;
    if (size > end - at) return {};
    out.push_back(Element{id, at, size_t(size)});
    at += size_t(size);
  }
  return out;
}

// A size of `length` bytes (the least that holds it when 0).
void PutSize(Bytes *out, uint64_t size, size_t length = 0) {
  if (length == 0)
    for (length = 1; size >= (uint64_t(1) << (7 * length)) - 1; ++length) {}
  const uint64_t coded = uint64_t(1) << (7 * length) | size;
  for (size_t k = length; k-- > 0;) out->push_back(uint8_t(coded >> (8 * k)));
}

void PutElement(Bytes *out, uint32_t id, const uint8_t *payload, size_t size) {
  for (int k = 3; k >= 0; --k)
    if ((id >> (8 * k)) != 0) out->push_back(uint8_t(id >> (8 * k)));
  PutSize(out, size, 8);
  out->insert(out->end(), payload, payload + size);
}

constexpr uint32_t kSegment = 0x18538067, kCluster = 0x1F43B675, kTracks = 0x1654AE6B, kSimpleBlock = 0xA3,
                   kBlockGroup = 0xA0, kBlock = 0xA1;

// Rewrites a Matroska file: each cluster's children through `child`, which appends what replaces the k-th (and
// the ones after it that it takes too) and says how many it took; the tracks' descriptions through `tracks`.
// The index and the seek head, whose positions would be wrong, are left out: readers find the clusters without
// them. Empty when the file is not one.
using ClusterChild = std::function<size_t(const Bytes &, const std::vector<Element> &, size_t, Bytes *)>;
using TracksRewrite = std::function<void(const Bytes &, const Element &, Bytes *)>;

Bytes RewriteMatroska(const Bytes &in, const ClusterChild &child, const TracksRewrite &tracks = nullptr) {
  constexpr uint32_t kSeekHead = 0x114D9B74, kCues = 0x1C53BB6B;
  Bytes out;
  for (const Element &top : ElementsIn(in, 0, in.size())) {
    if (top.id != kSegment) {
      PutElement(&out, top.id, in.data() + top.at, top.size);
      continue;
    }
    Bytes segment;
    for (const Element &e : ElementsIn(in, top.at, top.at + top.size)) {
      if (e.id == kSeekHead || e.id == kCues) continue;
      if (e.id == kTracks && tracks != nullptr) {
        tracks(in, e, &segment);
      } else if (e.id != kCluster) {
        PutElement(&segment, e.id, in.data() + e.at, e.size);
      } else {
        const std::vector<Element> kids = ElementsIn(in, e.at, e.at + e.size);
        Bytes cluster;
        for (size_t k = 0; k < kids.size();) k += std::max<size_t>(1, child(in, kids, k, &cluster));
        PutElement(&segment, kCluster, cluster.data(), cluster.size());
      }
    }
    PutElement(&out, kSegment, segment.data(), segment.size());
  }
  return out;
}

size_t CopyChild(const Bytes &in, const std::vector<Element> &kids, size_t k, Bytes *out) {
  PutElement(out, kids[k].id, in.data() + kids[k].at, kids[k].size);
  return 1;
}

enum class Lacing { kXiph = 1, kEbml = 3 };

// Every two neighbouring blocks of the sound (track 2, as ffmpeg numbers it) in one laced block, as muxers that
// lace write them; `tooLarge` added to each first lace's size.
Bytes LacedInPairs(const Bytes &in, Lacing lacing, uint32_t tooLarge) {
  int laced = 0;
  const Bytes out = RewriteMatroska(in, [&](const Bytes &b, const std::vector<Element> &kids, size_t k, Bytes *cluster) -> size_t {
    auto sound = [&](size_t j) { return j < kids.size() && kids[j].id == kSimpleBlock && kids[j].size > 4 && b[kids[j].at] == 0x82; };
    if (!sound(k) || !sound(k + 1)) return CopyChild(b, kids, k, cluster);
    // Track, time and flags of the first block, then the lace count, the first lace's size, both frames.
    const uint8_t *x = b.data() + kids[k].at, *y = b.data() + kids[k + 1].at;
    const size_t first = kids[k].size - 4, second = kids[k + 1].size - 4, size = first + tooLarge;
    Bytes block(x, x + 4);
    block[3] = uint8_t(block[3] | int(lacing) << 1);
    block.push_back(1);
    if (lacing == Lacing::kXiph) {
      block.insert(block.end(), size / 255, 0xFF);
      block.push_back(uint8_t(size % 255));
    } else {
      PutSize(&block, size);
    }
    block.insert(block.end(), x + 4, x + 4 + first);
    block.insert(block.end(), y + 4, y + 4 + second);
    PutElement(cluster, kSimpleBlock, block.data(), block.size());
    ++laced;
    return 2;
  });
  return laced > 0 ? out : Bytes{};
}

// The picture track (track 1) with header stripping: the first `count` bytes, the same in each of its frames,
// left out of every block and stated once in the track's description, as muxers that save those bytes write it.
Bytes HeadersStripped(const Bytes &in, size_t count) {
  // The blocks of track 1, in block groups too: where each one's frame begins and ends.
  std::vector<std::pair<size_t, size_t>> frames;
  std::function<void(size_t, size_t)> find = [&](size_t at, size_t end) {
    for (const Element &e : ElementsIn(in, at, end)) {
      if (e.id == kSegment || e.id == kCluster || e.id == kBlockGroup) find(e.at, e.at + e.size);
      if ((e.id == kSimpleBlock || e.id == kBlock) && e.size > 4 && in[e.at] == 0x81) frames.emplace_back(e.at + 4, e.at + e.size);
    }
  };
  find(0, in.size());
  if (frames.empty()) return {};
  const Bytes stripped(in.begin() + ptrdiff_t(frames[0].first), in.begin() + ptrdiff_t(frames[0].first + count));
  for (const auto &[begin, end] : frames)
    if (end - begin <= count || !std::equal(stripped.begin(), stripped.end(), in.begin() + ptrdiff_t(begin))) return {};
  auto strip = [&](const Bytes &b, const Element &e, Bytes *out) {
    if (e.size > 4 && b[e.at] == 0x81) {
      Bytes block(b.begin() + ptrdiff_t(e.at), b.begin() + ptrdiff_t(e.at + 4));
      block.insert(block.end(), b.begin() + ptrdiff_t(e.at + 4 + count), b.begin() + ptrdiff_t(e.at + e.size));
      PutElement(out, e.id, block.data(), block.size());
    } else {
      PutElement(out, e.id, b.data() + e.at, e.size);
    }
  };
  auto child = [&](const Bytes &b, const std::vector<Element> &kids, size_t k, Bytes *out) -> size_t {
    if (kids[k].id == kSimpleBlock) {
      strip(b, kids[k], out);
    } else if (kids[k].id == kBlockGroup) {
      Bytes group;
      for (const Element &g : ElementsIn(b, kids[k].at, kids[k].at + kids[k].size)) {
        if (g.id == kBlock) strip(b, g, &group);
        else PutElement(&group, g.id, b.data() + g.at, g.size);
      }
      PutElement(out, kBlockGroup, group.data(), group.size());
    } else {
      CopyChild(b, kids, k, out);
    }
    return 1;
  };
  auto tracks = [&](const Bytes &b, const Element &t, Bytes *out) {
    constexpr uint32_t kTrackEntry = 0xAE, kTrackNumber = 0xD7;
    Bytes entries;
    for (const Element &entry : ElementsIn(b, t.at, t.at + t.size)) {
      Bytes body(b.begin() + ptrdiff_t(entry.at), b.begin() + ptrdiff_t(entry.at + entry.size));
      const std::vector<Element> fields = ElementsIn(b, entry.at, entry.at + entry.size);
      const bool first = std::any_of(fields.begin(), fields.end(), [&](const Element &f) {
        return f.id == kTrackNumber && f.size == 1 && b[f.at] == 1;
      });
      if (entry.id == kTrackEntry && first) {
        // Order 0, scope frames, type compression; algorithm 3 (header stripping) and the stripped bytes.
        const uint8_t order[] = {0}, scope[] = {1}, type[] = {0}, algorithm[] = {3};
        Bytes compression, encoding, encodings;
        PutElement(&compression, 0x4254, algorithm, 1);
        PutElement(&compression, 0x4255, stripped.data(), stripped.size());
        PutElement(&encoding, 0x5031, order, 1);
        PutElement(&encoding, 0x5032, scope, 1);
        PutElement(&encoding, 0x5033, type, 1);
        PutElement(&encoding, 0x5034, compression.data(), compression.size());
        PutElement(&encodings, 0x6240, encoding.data(), encoding.size());
        PutElement(&body, 0x6D80, encodings.data(), encodings.size());
      }
      PutElement(&entries, entry.id, body.data(), body.size());
    }
    PutElement(out, kTracks, entries.data(), entries.size());
  };
  return RewriteMatroska(in, child, tracks);
}

// ---- QuickTime boxes, AVI chunks, Matroska clusters and transport packets for the rows below ----

// Every box from `at` to `end` whose parent chain leads to `at`: the boxes that enclose offset `inside`, from the
// top level down (moov, trak, mdia, minf, stbl ...).
std::vector<size_t> BoxesEnclosing(const Bytes &b, size_t inside) {
  std::vector<size_t> chain;
  size_t at = 0, end = b.size();
  while (at + 8 <= end) {
    const size_t size = GetBE32(&b[at]);
    if (size < 8 || at + size > end) break;
    if (inside >= at && inside < at + size) {
      chain.push_back(at);
      const std::string type(reinterpret_cast<const char *>(&b[at + 4]), 4);
      if (at == inside || (type != "moov" && type != "trak" && type != "mdia" && type != "minf" && type != "stbl")) break;
      end = at + size;
      at += 8;
      continue;
    }
    at += size;
  }
  return chain;
}

// The picture track's chunk offsets as 64-bit ones (valid: the movie atom at the end, so no offset moves), and
// `pastFile` chunks from the middle on pointing past the file's end.
Bytes ChunkOffsets64(const Bytes &in, int pastFile) {
  const size_t box = FirstBox(in, "stco");
  if (box == 0) return {};
  const uint32_t entries = GetBE32(&in[box + 12]);
  Bytes co64(16);
  PutBE32(&co64[0], 16 + 8 * entries);
  std::memcpy(&co64[4], "co64", 4);
  PutBE32(&co64[12], entries);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint64_t offset = e >= entries / 2 && e < entries / 2 + uint32_t(pastFile) ? (uint64_t(1) << 32) + in.size() : GetBE32(&in[box + 16 + 4 * e]);
    for (int k = 7; k >= 0; --k) co64.push_back(uint8_t(offset >> (8 * k)));
  }
  Bytes out = in;
  const uint32_t grow = 4 * entries;
  for (size_t parent : BoxesEnclosing(in, box))
    if (parent != box) PutBE32(&out[parent], GetBE32(&out[parent]) + grow);
  out.erase(out.begin() + ptrdiff_t(box), out.begin() + ptrdiff_t(box + 16 + 4 * entries));
  out.insert(out.begin() + ptrdiff_t(box), co64.begin(), co64.end());
  return out;
}

enum class Offsets { kPastFile, kShifted, kSyncShifted, kStscOutOfOrder };

// Chunk offsets and key frames stated wrongly in the picture track.
Bytes DamageOffsets(Bytes b, Offsets what) {
  const size_t box = FirstBox(b, what == Offsets::kSyncShifted ? "stss" : what == Offsets::kStscOutOfOrder ? "stsc" : "stco");
  if (box == 0) return {};
  const uint32_t entries = GetBE32(&b[box + 12]);
  uint8_t *first = &b[box + 16];
  switch (what) {
    case Offsets::kPastFile: PutBE32(first + 4 * (entries / 2), uint32_t(b.size() + 100000)); break;
    case Offsets::kShifted: PutBE32(first + 4 * (entries / 2), GetBE32(first + 4 * (entries / 2)) + 7); break;
    case Offsets::kSyncShifted:  // the key frame stated is the picture after the real one
      for (uint32_t e = 0; e < entries; ++e) PutBE32(first + 4 * e, GetBE32(first + 4 * e) + 1);
      break;
    case Offsets::kStscOutOfOrder:  // the first two runs' first chunks swapped: the table no longer starts at 1
      if (entries < 2) return {};
      for (int k = 0; k < 4; ++k) std::swap(first[k], first[12 + k]);
      break;
  }
  return b;
}

// `count` of a track's chunk offsets from the `first` (from the end where negative) pointing past the file's
// end: a copy whose end was cut off while its movie atom, written first, still names the chunks that were there,
// or offsets damaged. The picture track's, or the sound track's (the second, as ffmpeg writes them).
Bytes OffsetsPastFile(Bytes b, int first, uint32_t count, bool sound = false) {
  size_t box = FirstBox(b, "stco");
  if (box != 0 && sound) {
    const std::string tag = "stco";
    const auto next = std::search(b.begin() + ptrdiff_t(box + 8), b.end(), tag.begin(), tag.end());
    box = next == b.end() ? 0 : size_t(next - b.begin()) - 4;
  }
  if (box == 0) return {};
  const uint32_t entries = GetBE32(&b[box + 12]), from = first < 0 ? entries - uint32_t(-first) : uint32_t(first);
  if (from >= entries || count > entries - from) return {};
  for (uint32_t e = from; e < from + count; ++e) PutBE32(&b[box + 16 + 4 * e], uint32_t(b.size() + 5000 * (e + 1)));
  return b;
}

// The movie atom cut in its middle, wherever it lies.
Bytes CutInsideMovieAtom(const Bytes &in) {
  const size_t moov = FirstBox(in, "mvhd");
  if (moov < 8) return {};
  const size_t at = moov - 8;
  return Bytes(in.begin(), in.begin() + ptrdiff_t(at + GetBE32(&in[at]) / 2));
}

uint32_t GetLE32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLE32(uint8_t *p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

size_t FindTag(const Bytes &b, const char *tag) {
  const auto at = std::search(b.begin(), b.end(), tag, tag + 4);
  return at == b.end() ? 0 : size_t(at - b.begin());
}

enum class AviIndex { kMissing, kPointsWrong, kSizesWrong, kMoreEntries };

// An AVI's 'idx1': gone (the header's has-index flag cleared, as a writer that never wrote one leaves it), every
// fifth entry's offset pointing elsewhere, every fifth entry's size wrong, or entries for chunks that are not in
// 'movi'.
Bytes DamageAviIndex(Bytes b, AviIndex what) {
  const size_t idx = FindTag(b, "idx1"), avih = FindTag(b, "avih");
  if (idx == 0 || avih == 0) return {};
  const uint32_t size = GetLE32(&b[idx + 4]);
  if (idx + 8 + size > b.size()) return {};
  switch (what) {
    case AviIndex::kMissing:
      b.erase(b.begin() + ptrdiff_t(idx), b.begin() + ptrdiff_t(idx + 8 + size));
      PutLE32(&b[4], GetLE32(&b[4]) - 8 - size);
      PutLE32(&b[avih + 20], GetLE32(&b[avih + 20]) & ~0x10u);
      break;
    case AviIndex::kPointsWrong:
      for (uint32_t e = 4; e * 16 + 16 <= size; e += 5) PutLE32(&b[idx + 8 + 16 * e + 8], GetLE32(&b[idx + 8 + 16 * e + 8]) + 1000);
      break;
    case AviIndex::kSizesWrong:
      for (uint32_t e = 4; e * 16 + 16 <= size; e += 5) PutLE32(&b[idx + 8 + 16 * e + 12], GetLE32(&b[idx + 8 + 16 * e + 12]) + 100);
      break;
    case AviIndex::kMoreEntries: {
      // The last eight entries again, with offsets past 'movi'.
      Bytes more(b.begin() + ptrdiff_t(idx + 8 + size - 128), b.begin() + ptrdiff_t(idx + 8 + size));
      for (size_t e = 0; e < 8; ++e) PutLE32(&more[16 * e + 8], GetLE32(&more[16 * e + 8]) + uint32_t(b.size()));
      b.insert(b.begin() + ptrdiff_t(idx + 8 + size), more.begin(), more.end());
      PutLE32(&b[idx + 4], size + 128);
      PutLE32(&b[4], GetLE32(&b[4]) + 128);
      break;
    }
  }
  return b;
}

// Where the segment's clusters lie (their elements' payloads).
std::vector<Element> Clusters(const Bytes &in) {
  std::vector<Element> out;
  for (const Element &top : ElementsIn(in, 0, in.size()))
    if (top.id == kSegment)
      for (const Element &e : ElementsIn(in, top.at, top.at + top.size))
        if (e.id == kCluster) out.push_back(e);
  return out;
}

// Where an element's header begins, from its payload and the payload's size field length.
size_t HeaderOf(const Bytes &in, const Element &e) {
  for (size_t back = 2; back <= 12; ++back) {
    const size_t at = e.at - back;
    const std::vector<Element> one = ElementsIn(in, at, e.at + e.size);
    if (one.size() == 1 && one[0].at == e.at && one[0].id == kCluster) return at;
  }
  return 0;
}

enum class ClusterDamage { kLost, kTooLarge, kTooSmall, kTimeBack };

// The `nth` cluster: gone with its bytes; its size 3000 too large or 50 too small; or its time that of two
// clusters before (times going back).
Bytes DamageCluster(Bytes b, int nth, ClusterDamage what) {
  const std::vector<Element> clusters = Clusters(b);
  if (clusters.size() <= size_t(nth) + 1 || nth < 2) return {};
  const Element &c = clusters[size_t(nth)];
  const size_t header = HeaderOf(b, c);
  if (header == 0) return {};
  const size_t idLength = 4, sizeAt = header + idLength, sizeLength = c.at - sizeAt;
  auto putSize = [&](uint64_t size) {
    for (size_t k = 0; k < sizeLength; ++k) b[sizeAt + k] = 0;
    Bytes coded;
    PutSize(&coded, size, sizeLength);
    std::copy(coded.begin(), coded.end(), b.begin() + ptrdiff_t(sizeAt));
  };
  switch (what) {
    case ClusterDamage::kLost:
      b.erase(b.begin() + ptrdiff_t(header), b.begin() + ptrdiff_t(c.at + c.size));
      break;
    case ClusterDamage::kTooLarge: putSize(c.size + 3000); break;
    case ClusterDamage::kTooSmall: putSize(c.size - 50); break;
    case ClusterDamage::kTimeBack: {
      const std::vector<Element> kids = ElementsIn(b, c.at, c.at + c.size),
                                 earlier = ElementsIn(b, clusters[size_t(nth) - 2].at, clusters[size_t(nth) - 2].at + clusters[size_t(nth) - 2].size);
      constexpr uint32_t kTimestamp = 0xE7;
      const auto time = std::find_if(kids.begin(), kids.end(), [](const Element &e) { return e.id == kTimestamp; });
      const auto before = std::find_if(earlier.begin(), earlier.end(), [](const Element &e) { return e.id == kTimestamp; });
      if (time == kids.end() || before == earlier.end() || time->size != before->size) return {};
      std::copy(b.begin() + ptrdiff_t(before->at), b.begin() + ptrdiff_t(before->at + before->size), b.begin() + ptrdiff_t(time->at));
      break;
    }
  }
  return b;
}

// Every cue's cluster position moved 1000 bytes on: an index that points wrong (readers that read on do not
// need it).
Bytes CuesPointWrong(Bytes b) {
  constexpr uint32_t kCues = 0x1C53BB6B, kCuePoint = 0xBB, kTrackPositions = 0xB7, kClusterPosition = 0xF1;
  int moved = 0;
  for (const Element &top : ElementsIn(b, 0, b.size())) {
    if (top.id != kSegment) continue;
    for (const Element &cues : ElementsIn(b, top.at, top.at + top.size)) {
      if (cues.id != kCues) continue;
      for (const Element &point : ElementsIn(b, cues.at, cues.at + cues.size)) {
        if (point.id != kCuePoint) continue;
        for (const Element &track : ElementsIn(b, point.at, point.at + point.size)) {
          if (track.id != kTrackPositions) continue;
          for (const Element &pos : ElementsIn(b, track.at, track.at + track.size)) {
            if (pos.id != kClusterPosition || pos.size < 2) continue;
            uint64_t v = 0;
            for (size_t k = 0; k < pos.size; ++k) v = v << 8 | b[pos.at + k];
            v += 1000;
            for (size_t k = pos.size; k-- > 0; v >>= 8) b[pos.at + k] = uint8_t(v);
            ++moved;
          }
        }
      }
    }
  }
  return moved > 0 ? b : Bytes{};
}

// Transport packets of the `pids` gone from `from` to `to` percent of the file (tables lost for a while, or one
// stream's packets only).
Bytes DropPids(const Bytes &in, std::vector<int> pids, int from, int to) {
  Bytes out;
  int dropped = 0;
  for (size_t at = 0; at + kPacket <= in.size(); at += kPacket) {
    const bool inside = at >= in.size() * size_t(from) / 100 && at < in.size() * size_t(to) / 100;
    if (inside && std::find(pids.begin(), pids.end(), Pid(in.data() + at)) != pids.end()) {
      ++dropped;
      continue;
    }
    out.insert(out.end(), in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + kPacket));
  }
  return dropped > 0 ? out : Bytes{};
}

// Every program clock reference from the middle of the file on moved `seconds` on (a clock that jumps, as a
// recorder switching sources leaves it); the streams' own times stay.
Bytes PcrJumps(Bytes b, double seconds) {
  int moved = 0;
  for (size_t at = b.size() / 2 / kPacket * kPacket; at + kPacket <= b.size(); at += kPacket) {
    uint8_t *p = b.data() + at;
    if (p[0] != 0x47 || (p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) continue;
    uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 | p[10] >> 7;
    base = (base + uint64_t(seconds * 90000)) & ((uint64_t(1) << 33) - 1);
    p[6] = uint8_t(base >> 25);
    p[7] = uint8_t(base >> 17);
    p[8] = uint8_t(base >> 9);
    p[9] = uint8_t(base >> 1);
    p[10] = uint8_t((p[10] & 0x7F) | (base & 1) << 7);
    ++moved;
  }
  return moved > 0 ? b : Bytes{};
}

// ---- Fragmented movies ----

struct Box {
  size_t at, size;
  std::string type;
};

// The boxes from `at` to `end` (an empty list where one does not fit).
std::vector<Box> BoxesIn(const Bytes &b, size_t at, size_t end) {
  std::vector<Box> out;
  while (at + 8 <= end) {
    const size_t size = GetBE32(&b[at]);
    if (size < 8 || size > end - at) return {};
    out.push_back(Box{at, size, std::string(reinterpret_cast<const char *>(&b[at + 4]), 4)});
    at += size;
  }
  return out;
}

std::vector<Box> Fragments(const Bytes &b) {
  std::vector<Box> out;
  for (const Box &box : BoxesIn(b, 0, b.size()))
    if (box.type == "moof") out.push_back(box);
  return out;
}

// The `nth` fragment (from 0) gone with the media data behind it, as a copy that lost a stretch leaves it.
Bytes FragmentLost(const Bytes &in, int nth) {
  const std::vector<Box> top = BoxesIn(in, 0, in.size());
  int seen = 0;
  for (size_t k = 0; k + 1 < top.size(); ++k) {
    if (top[k].type != "moof" || seen++ != nth) continue;
    if (top[k + 1].type != "mdat") return {};
    Bytes out(in.begin(), in.begin() + ptrdiff_t(top[k].at));
    out.insert(out.end(), in.begin() + ptrdiff_t(top[k + 1].at + top[k + 1].size), in.end());
    return out;
  }
  return {};
}

// The fragment index ('mfra') that writers add last taken off the file's end, as a recorder that stopped
// leaves it.
Bytes WithoutFragmentIndex(const Bytes &in) {
  const std::vector<Box> top = BoxesIn(in, 0, in.size());
  if (top.empty() || top.back().type != "mfra") return {};
  return Bytes(in.begin(), in.begin() + ptrdiff_t(top.back().at));
}

// The picture track's run table in the `nth` fragment counting `more` samples than its media data holds, each
// a copy of its last entry: they reach past that data into the next fragment. The data offsets and later
// fragments' base offsets move with the grown table, as the writer that miscounted would have written them.
Bytes TrunPastItsMdat(const Bytes &in, int nth, uint32_t more) {
  Bytes b = in;
  const std::vector<Box> moofs = Fragments(b);
  if (moofs.size() <= size_t(nth) + 1) return {};
  const Box moof = moofs[size_t(nth)];
  const std::vector<Box> trafs = BoxesIn(b, moof.at + 8, moof.at + moof.size);
  const auto traf = std::find_if(trafs.begin(), trafs.end(), [](const Box &x) { return x.type == "traf"; });
  if (traf == trafs.end()) return {};
  const std::vector<Box> kids = BoxesIn(b, traf->at + 8, traf->at + traf->size);
  const auto trun = std::find_if(kids.begin(), kids.end(), [](const Box &x) { return x.type == "trun"; });
  if (trun == kids.end()) return {};
  const uint32_t flags = GetBE32(&b[trun->at + 8]) & 0xFFFFFF, count = GetBE32(&b[trun->at + 12]);
  const size_t head = 16 + ((flags & 1) ? 4 : 0) + ((flags & 4) ? 4 : 0),
               entry = 4 * size_t(__builtin_popcount(flags & 0xF00));
  if (entry == 0 || count == 0 || head + count * entry != trun->size) return {};
  const Bytes last(b.begin() + ptrdiff_t(trun->at + head + (count - 1) * entry), b.begin() + ptrdiff_t(trun->at + trun->size));
  const uint32_t growth = uint32_t(entry) * more;
  for (uint32_t k = 0; k < more; ++k) b.insert(b.begin() + ptrdiff_t(trun->at + trun->size), last.begin(), last.end());
  PutBE32(&b[trun->at + 12], count + more);
  for (size_t at : {trun->at, traf->at, moof.at}) PutBE32(&b[at], GetBE32(&b[at]) + growth);
  // This fragment's data offsets (from its own start) and later fragments' stated bases (from the file's) move.
  const std::vector<Box> after = Fragments(b);
  for (size_t m = size_t(nth); m < after.size(); ++m) {
    for (const Box &t : BoxesIn(b, after[m].at + 8, after[m].at + after[m].size)) {
      if (t.type != "traf") continue;
      for (const Box &x : BoxesIn(b, t.at + 8, t.at + t.size)) {
        const uint32_t f = GetBE32(&b[x.at + 8]) & 0xFFFFFF;
        if (m == size_t(nth) && x.type == "trun" && (f & 1)) PutBE32(&b[x.at + 16], GetBE32(&b[x.at + 16]) + growth);
        if (m > size_t(nth) && x.type == "tfhd" && (f & 1)) {
          const uint64_t base = uint64_t(GetBE32(&b[x.at + 16])) << 32 | GetBE32(&b[x.at + 20]);
          PutBE32(&b[x.at + 16], uint32_t((base + growth) >> 32));
          PutBE32(&b[x.at + 20], uint32_t(base + growth));
        }
      }
    }
  }
  return b;
}

// A cut inside the last fragment's media data (the fragments' index behind it gone too).
Bytes CutInLastFragment(const Bytes &in) {
  const std::vector<Box> top = BoxesIn(in, 0, in.size());
  for (size_t k = top.size(); k-- > 1;)
    if (top[k].type == "mdat" && top[k - 1].type == "moof")
      return Bytes(in.begin(), in.begin() + ptrdiff_t(top[k].at + top[k].size / 2));
  return {};
}

// The file up to the `nth` fragment (from 0): cut where that fragment begins, or halfway into its fragment atom
// or into the media data behind it.
enum class CutIn { kBoundary, kFragmentAtom, kMediaData };

Bytes CutAtFragment(const Bytes &in, int nth, CutIn where) {
  const std::vector<Box> top = BoxesIn(in, 0, in.size());
  int seen = 0;
  for (size_t k = 0; k + 1 < top.size(); ++k) {
    if (top[k].type != "moof" || seen++ != nth) continue;
    const size_t end = where == CutIn::kBoundary      ? top[k].at
                       : where == CutIn::kFragmentAtom ? top[k].at + top[k].size / 2
                                                       : top[k + 1].at + top[k + 1].size / 2;
    return Bytes(in.begin(), in.begin() + ptrdiff_t(end));
  }
  return {};
}

// The movie's whole length stated in its 'mvex' (a 'mehd' atom, as packagers that know it write it) in place of
// the segment indexes it was made with, which give that length (the end of the longest track) and become 'free'
// atoms. The fragments' data offsets count from their own atoms (made with default_base_moof), so nothing moves.
Bytes LengthInsteadOfIndexes(const Bytes &in) {
  Bytes b = in;
  double seconds = 0;
  for (const Box &box : BoxesIn(b, 0, b.size())) {
    if (box.type != "sidx") continue;
    const uint8_t *p = &b[box.at + 8];
    const bool v1 = p[0] == 1;
    const uint32_t scale = GetBE32(p + 8);
    const uint64_t earliest = v1 ? uint64_t(GetBE32(p + 12)) << 32 | GetBE32(p + 16) : GetBE32(p + 12);
    const uint8_t *refs = p + (v1 ? 28 : 20);
    const uint32_t count = uint32_t(refs[2]) << 8 | refs[3];
    uint64_t duration = 0;
    for (uint32_t k = 0; k < count; ++k) duration += GetBE32(refs + 4 + 12 * k + 4);
    if (scale > 0) seconds = std::max(seconds, double(earliest + duration) / scale);
    std::memcpy(&b[box.at + 4], "free", 4);
  }
  const size_t moov = FindTag(b, "moov") - 4, mvhd = FindTag(b, "mvhd") - 4, mvex = FindTag(b, "mvex") - 4;
  if (seconds <= 0 || FindTag(b, "moov") < 4 || FindTag(b, "mvex") < 4 || b[mvhd + 8] != 0) return {};
  const uint32_t scale = GetBE32(&b[mvhd + 20]);
  Bytes mehd(16);
  PutBE32(&mehd[0], 16);
  std::memcpy(&mehd[4], "mehd", 4);
  PutBE32(&mehd[12], uint32_t(std::lround(seconds * scale)));
  Bytes out = b;
  out.insert(out.begin() + ptrdiff_t(mvex + 8), mehd.begin(), mehd.end());
  PutBE32(&out[mvex], GetBE32(&out[mvex]) + 16);
  PutBE32(&out[moov], GetBE32(&out[moov]) + 16);
  return out;
}

// ---- The rows ----

// What the pictures a run lacks are counted against in its log.
enum class Counted {
  kRecording,  // the undamaged recording(s): every picture the run lacks
  // the recording's pictures whose bytes begin before the file's cut end: those behind it are nowhere in the
  // file, and only a length the file states could tell of them
  kBegunBeforeTheEnd,
  kDamagedFile,  // ffmpeg's decode of the damaged file: what lies beyond it is not known to be pictures
};

struct Row {
  const char *name;
  const char *container;  // ffmpeg's muxer options
  const char *extension;
  const char *video;      // ffmpeg's picture codec options
  const char *sound;
  // The damaged file from the undamaged recording(s): the first, and for a join the second (on its own PIDs
  // where the row's second recording is made so).
  std::function<Bytes(const Bytes &, const Bytes &)> damage;
  bool join = false;
  const char *secondOptions = "";  // more options for the second recording
  bool mustRead = false;           // a valid file: read whole, never refused
  bool lostInside = false;         // what the damage takes lies inside: the sound still ends beside the pictures
  double seconds = 1;              // of each recording
  int width = 192, height = 144;
  bool countsLost = false;         // read, never refused, and the pictures it lacks are counted in the log
  // ffmpeg's options for a copy of the recording (its streams copied as they are, `-c copy`) that is damaged in
  // its place: a copy that starts where a recorder or editor cut it.
  const char *copy = nullptr;
  // A copy is counted against its own pictures: it never held those before where it was cut.
  Counted counted = Counted::kRecording;
  bool timed = false;  // every picture kept keeps its time, within a frame, after losses in the middle
  bool exact = false;  // and within half a frame: none comes a picture early or late
  // Damaged pictures that ffmpeg shows around a loss inside may be left out (and counted): pictures the reader's
  // decoder, never given those left out before them, does not make as ffmpeg does.
  bool leavesOutDamaged = false;
  const char *rate = "25";  // pictures a second, as ffmpeg takes it
};

std::ostream &operator<<(std::ostream &os, const Row &row) { return os << row.name; }

const char *const kTs = "-f mpegts";
// Plain picture streams: the sound of the sources is left out.
const char *const kEs2 = "-an -f mpeg2video";
const char *const kEs1 = "-an -f mpeg1video";
const char *const kAac = "-c:a aac -ac 2 ";
const char *const kMp2 = "-c:a mp2 -ac 2 ";
const char *const kOpus = "-c:a libopus -ac 2 ";
const char *const kFlac = "-c:a flac -ac 2 ";
const char *const kMkvClusters = "-cluster_time_limit 40 -f matroska";
const char *const kAc3 = "-c:a ac3 -ac 2 ";
const char *const kPcm = "-c:a pcm_s16le ";
const char *const kPcmBig = "-c:a pcm_s16be ";
const char *const kMp3 = "-c:a libmp3lame -ac 2 ";
const char *const kMpeg4 = "-c:v mpeg4 -bf 2 -q:v 3 ";
// A key picture every fifth, so that a fragmented file has five fragments.
// A key picture every twelfth, so that a copy cut inside the first group holds a second.
const char *const kH264Groups = "-c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=12:min-keyint=12:scenecut=0 ";
const char *const kH264Short = "-c:v libx264 -preset veryfast -x264-params log-level=none:bframes=2:b-adapt=0:keyint=5:min-keyint=5:scenecut=0 ";
const char *const kHevc = "-c:v libx265 -preset veryfast -x265-params log-level=none:bframes=2:b-adapt=0 ";
const char *const kVp9 = "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 12 -b:v 300k ";
const char *const kFragments = "-movflags frag_keyframe+empty_moov -f mp4";
// With an index of every track's fragments ahead of them; data offsets counted from each fragment atom.
const char *const kIndexedFragments = "-movflags frag_keyframe+empty_moov+default_base_moof+global_sidx -f mp4";
const char *const kMjpeg = "-c:v mjpeg -q:v 3 ";

Bytes First(const Bytes &a, const Bytes &) { return a; }

const Row kRows[] = {
    // Transport streams: joined recordings keep every picture of both.
    {"TsMpeg2JoinedSamePids", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true, "", true},
    {"TsH264JoinedSamePids", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true, "", true},
    {"TsMpeg2JoinedCountersMeeting", kTs, "ts", kMpeg2, kMp2, JoinWithCountersMeeting, true, "", true},
    {"TsMpeg2JoinedNewPids", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true,
     "-mpegts_start_pid 0x200 -streamid 0:0x300 -streamid 1:0x301 ", true},
    // Valid streams that look damaged.
    {"TsMpeg2WrongCounters", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return WrongCounters(a); }, false, "", true},
    {"TsH264WrongCounters", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &) { return WrongCounters(a); }, false, "", true},
    {"TsH264ClockWraps", "-output_ts_offset 95443.2 -f mpegts", "ts", kH264, kAac, First, false, "", true},
    {"TsMpeg2ClockWraps", "-output_ts_offset 95443.2 -f mpegts", "ts", kMpeg2, kMp2, First, false, "", true},
    // Damage.
    // A transport stream states no length: the pictures behind a cut are not known to be missing. The picture
    // the cut breaks off, which ffmpeg shows with its lower part guessed, is left out and counted.
    {.name = "TsH264CutAt50", .container = kTs, .extension = "ts", .video = kH264, .sound = kAac,
     .damage = [](const Bytes &a, const Bytes &) { return Cut(a, 50); }, .counted = Counted::kBegunBeforeTheEnd},
    {.name = "TsMpeg2CutAt83", .container = kTs, .extension = "ts", .video = kMpeg2, .sound = kMp2,
     .damage = [](const Bytes &a, const Bytes &) { return Cut(a, 83); }, .counted = Counted::kBegunBeforeTheEnd},
    {"PsMpeg2Garbage", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return Garbage(a, 40, 2048, 200); }},
    {"PsMpeg2LeadingGarbage", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return Garbage(a, 0, 1, 200); }, false, "", false, true},
    {"TsH264PacketsDropped", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &) { return DropPackets(a); }, false, "", false, true},
    {"TsMpeg2PacketsDropped", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropPackets(a); }, false, "", false, true},
    {"PsMpeg2BytesDropped", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropBytes(a, 50, 3000); }, false, "", false, true},
    // Nor does a program stream.
    {.name = "PsMpeg2CutAt37", .container = "-f vob", .extension = "mpg", .video = kMpeg2, .sound = kMp2,
     .damage = [](const Bytes &a, const Bytes &) { return Cut(a, 37); }, .counted = Counted::kBegunBeforeTheEnd},
    // Program streams that lost bytes in sound packets only, or near both ends.
    // A whole pack lost with the start of the next: the picture after the loss has no time stamp of its own,
    // and the one lost is still counted.
    {"PsMpeg2PackAndMoreLost", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropAt(a, a.size() / 2 / 2048 * 2048, 3000); }, false, "", false, true, 2, 160, 120},
    // The second group's I picture lost: the decoder lets the reference before it out behind the B pictures after
    // it, and that order is the one shown.
    {"PsMpeg2IPictureLost", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropAt(a, IPicture(a, 1), 3000); }, false, "", false, true},
    // Losses where the pictures after them carry no time stamp of their own, or where the decoder gives its
    // pictures in another order than they were sent: every picture is timed by the order the decoder gives it.
    {"PsMpeg1IPictureLost", "-f mpeg", "mpg", kMpeg1, kMp2, [](const Bytes &a, const Bytes &) { return DropAt(a, IPicture(a, 1), 3000); }, false, "", false, true},
    {"PsMpeg2TwoLosses", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropBytes(DropBytes(a, 70, 3000), 30, 3000); }, false, "", false, true},
    {"PsMpeg2GarbageAfterSequenceHeader", "-f vob", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xB5, 0)); }, false, "", false, true, 0.4},
    {"PsMpeg1GarbageAfterSequenceHeader", "-f mpeg", "mpg", kMpeg1Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xB8, 0)); }, false, "", false, true, 0.4},
    {"PsMpeg2GarbageInPicture", "-f vob", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, PacketMiddle(a, 0xE0, 2)); }, false, "", false, true, 0.4},
    // The same pack-aligned loss at another size, where the pictures fall otherwise into packs.
    {"PsMpeg2PackAndMoreLostShort", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropAt(a, a.size() / 2 / 2048 * 2048, 3000); }, false, "", false, true},
    {"PsMpeg2SoundBytesLost", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropAt(a, PacketMiddle(a, 0xC0, 6), 500); }, false, "", false, true},
    {"PsMpeg1LostNearBothEnds", "-f mpeg", "mpg", kMpeg1, kMp2, [](const Bytes &a, const Bytes &) { return DropBytes(DropBytes(a, 92, 3000), 8, 3000); }, false, "", false, true, 3},
    // Losses near both ends of three seconds: the sound ends beside the pictures, as the file's does.
    {"PsMpeg2LostNearBothEnds", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropBytes(DropBytes(a, 92, 3000), 8, 3000); }, false, "", false, true, 3},
    // Packs that held only sound lost between pictures: every picture kept, a silence in the sound's place.
    {"PsMpeg2SoundPacksLost", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropSoundPacks(a, 30, 2); }, false, "", false, true},
    {"PsMpeg2SoundPacksLostLater", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return DropSoundPacks(a, 60, 2); }, false, "", false, true, 3},
    // 200 garbage bytes in ten pictures: behind the first pack header, where the second group begins, inside a
    // picture.
    {"PsMpeg2GarbageAfterPackHeader", "-f vob", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xBB, 0)); }, false, "", false, true, 0.4},
    {"PsMpeg2GarbageAtGroup", "-f vob", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xB8, 1)); }, false, "", false, true, 0.4},
    {"PsMpeg2MpegGarbageAfterPackHeader", "-f mpeg", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xBB, 0)); }, false, "", false, true, 0.4},
    {"PsMpeg1GarbageAfterPackHeader", "-f mpeg", "mpg", kMpeg1Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xBB, 0)); }, false, "", false, true, 0.4},
    {"PsMpeg1GarbageAtGroup", "-f mpeg", "mpg", kMpeg1Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xB8, 1)); }, false, "", false, true, 0.4},
    {"PsMpeg1GarbageInPicture", "-f mpeg", "mpg", kMpeg1Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, PacketMiddle(a, 0xE0, 2)); }, false, "", false, true, 0.4},
    {"PsMpeg1VobGarbageInPicture", "-f vob", "mpg", kMpeg1Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, PacketMiddle(a, 0xE0, 1)); }, false, "", false, true, 0.4},
    // Damage in the first pictures: garbage inside the second sequence header, bytes lost from it on, garbage
    // inside the first pack's system header.
    {"PsMpeg2GarbageInSecondSequenceHeader", "-f vob", "mpg", kMpeg2Short, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, StartCode(a, 0xB3, 1) + 5); }, false, "", false, true, 0.4},
    // Bytes lost from the second sequence header on leave a header whose picture height comes from the bytes
    // after the loss: ffmpeg's decoder takes it and starts over, dropping the P picture it held (ffmpeg never
    // shows it) and making the next two B pictures without the references they lean on; it refuses the header's
    // sample, which the reader's decoder may not pass over in a stream whose pictures lean on each other. The
    // reader leaves that sample out and keeps the P picture; the two B pictures, which only a decoder that
    // started over gives, are left out and counted.
    {.name = "PsMpeg1LostFromSecondSequenceHeader", .container = "-f mpeg", .extension = "mpg", .video = kMpeg1Short,
     .sound = kMp2, .damage = [](const Bytes &a, const Bytes &) { return DropAt(a, StartCode(a, 0xB3, 1) + 5, 2000); },
     .lostInside = true, .seconds = 0.4, .leavesOutDamaged = true},
    {"PsMpeg2GarbageInSystemHeader", "-f vob", "mpg", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return GarbageAt(a, 40); }, false, "", false, true},
    // A copy cut where a B picture begins: it starts with pictures that lean on a reference it does not hold, and
    // without a sequence header.
    {"PsMpeg2CopyStartsWithB", "-f vob", "mpg", kMpeg2, kMp2, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f vob"},
    // Copies cut inside a group of H.264 pictures, as editors and recorders cut: the first pictures lean on ones
    // the copy lacks (in a transport stream, on headers it lacks too).
    {"MovH264CopyStartsInsideGroup", "-f mov", "mov", kH264Groups, kAac, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mov"},
    {"Mp4H264CopyStartsInsideGroup", "-f mp4", "mp4", kH264Groups, kAac, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mp4"},
    {"TsH264CopyStartsInsideGroup", kTs, "ts", kH264Groups, kAac, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mpegts"},
    {"MkvH264CopyStartsInsideGroup", "-f matroska", "mkv", kH264Groups, kOpus, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f matroska"},
    {"TsMpeg2CopyStartsWithB", kTs, "ts", kMpeg2, kMp2, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mpegts"},
    {"MovMpeg2CopyStartsWithB", "-f mov", "mov", kMpeg2, kAac, First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mov"},
    // Plain MPEG-1 and MPEG-2 picture streams, without sound: a picture damaged or bytes lost in the middle, and a
    // copy that starts with B pictures leaning on a reference it lacks, without a sequence header.
    // Their groups' numbering (temporal references, time codes) places each picture after a loss at its own
    // time: a group's last shown pictures lost, or a whole group, as well as pictures inside one.
    {.name = "EsMpeg2GarbageInPicture", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return Garbage(a, 50, 1, 200); }, .lostInside = true, .exact = true},
    {.name = "EsMpeg1GarbageInPicture", .container = kEs1, .extension = "m1v", .video = kMpeg1, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return Garbage(a, 50, 1, 200); }, .lostInside = true, .exact = true},
    {.name = "EsMpeg2BytesDropped", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return DropBytes(a, 50, 3000); }, .lostInside = true, .exact = true},
    {.name = "EsMpeg1BytesDropped", .container = kEs1, .extension = "m1v", .video = kMpeg1, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return DropBytes(a, 50, 3000); }, .lostInside = true, .exact = true},
    {.name = "EsMpeg2IPictureLost", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return DropAt(a, IPicture(a, 1), 3000); }, .lostInside = true, .exact = true},
    {.name = "EsMpeg2GroupLost", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0xB8, 1, 2); },
     .lostInside = true, .seconds = 2, .exact = true},
    // A group's time code far off, nothing lost: the codes around it outvote it, and no picture moves.
    {.name = "EsMpeg2TimeCodeDamaged", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return GroupTimeCode(a, 1, 30); }, .mustRead = true, .seconds = 2,
     .exact = true},
    // Time codes a second apart for groups of 10 and 12 pictures (an encoder counting in its own way): they
    // count no pictures, and none is taken for lost.
    {.name = "EsMpeg2TimeCodesCountOtherwise", .container = kEs2, .extension = "m2v", .video = kMpeg2, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) {
       Bytes b = a;
       for (int group = 0; group < 5 && !b.empty(); ++group) b = GroupTimeCode(b, group, uint32_t(group));
       return b;
     },
     .mustRead = true, .seconds = 2, .exact = true},
    // The second group's last P picture (its 10th in decode order, shown last) and the B pictures after it.
    {.name = "EsMpeg1GroupEndLost", .container = kEs1, .extension = "m1v", .video = kMpeg1, .sound = "",
     .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0x00, 19, 2); },
     .lostInside = true, .exact = true},
    // NTSC's drop-frame time codes (29.97 and 59.94 pictures a second: each minute but every tenth skips the
    // first two or four numbers), across a minute's start: the group before it ends on 59;29 (59;59) and the next
    // begins on 1:00;02 (1:00;04), no picture between; the tenth minute begins on 10:00;00. Losses before it (a group's last shown pictures) and after
    // it (a whole group) are counted by the codes as drop-frame counting makes them, and the pictures after each
    // keep their times.
    {.name = "EsMpeg2DropFrameGroupEndLostBeforeMinute", .container = kEs2, .extension = "m2v", .video = kMpeg2DropFrame,
     .sound = "", .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0x00, 7, 1); },
     .lostInside = true, .seconds = 2, .exact = true, .rate = "30000/1001"},
    {.name = "EsMpeg2DropFrameGroupLostAfterMinute", .container = kEs2, .extension = "m2v", .video = kMpeg2DropFrame,
     .sound = "", .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0xB8, 1, 2); },
     .lostInside = true, .seconds = 2, .exact = true, .rate = "30000/1001"},
    {.name = "EsMpeg2DropFrameLostBothSidesOfMinute", .container = kEs2, .extension = "m2v", .video = kMpeg2DropFrame,
     .sound = "", .damage = [](const Bytes &a, const Bytes &) {
       return LostUpToGroup(LostUpToGroup(a, 0xB8, 2, 3), 0x00, 7, 1);
     },
     .lostInside = true, .seconds = 2, .exact = true, .rate = "30000/1001"},
    {.name = "EsMpeg2DropFrameGroupLostAfterTenthMinute", .container = kEs2, .extension = "m2v", .video = kMpeg2DropFrameTenth,
     .sound = "", .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0xB8, 1, 2); },
     .lostInside = true, .seconds = 2, .exact = true, .rate = "30000/1001"},
    {.name = "EsMpeg2DropFrame5994GroupLostAfterMinute", .container = kEs2, .extension = "m2v", .video = kMpeg2DropFrame5994,
     .sound = "", .damage = [](const Bytes &a, const Bytes &) { return LostUpToGroup(a, 0xB8, 2, 3); },
     .lostInside = true, .seconds = 2, .exact = true, .rate = "60000/1001"},
    {"EsMpeg2CopyStartsWithB", kEs2, "m2v", kMpeg2, "", First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mpeg2video"},
    {"EsMpeg1CopyStartsWithB", kEs1, "m1v", kMpeg1, "", First, false, "", false, false, 1, 192, 144, false, "-ss 0.3 -copyinkf -f mpeg1video"},
    // MP4 and QuickTime sample tables whose counts disagree with the samples.
    // Offsets or times for more or fewer samples than there are: every picture is still there, and read.
    {"Mp4CttsShort", "-f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kCttsShort); }, false, "", true},
    {"Mp4CttsHuge", "-f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kCttsHuge); }, false, "", true},
    {"Mp4SttsLong", "-f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kSttsLong); }, false, "", true},
    {"Mp4SttsShort", "-f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kSttsShort); }, false, "", true},
    // Sizes for fewer samples than the chunks and times hold: the pictures described are read, the rest counted.
    {"MovStszShort", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kStszShort); }, false, "", false, false, 1, 192, 144, true},
    {"MovStscMore", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageSampleTable(a, Table::kStscMore); }},
    {"MovCutAt70", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return Cut(a, 70); }},
    // AVI and Matroska cut short.
    // The AVI's header states a number of frames, but writers that stopped early leave it as planned or at 0:
    // it is not taken for pictures lost.
    {.name = "AviMpeg4CutAt60", .container = "-f avi", .extension = "avi", .video = "-c:v mpeg4 -bf 2 -q:v 3 ",
     .sound = "-c:a pcm_s16le ", .damage = [](const Bytes &a, const Bytes &) { return Cut(a, 60); },
     .counted = Counted::kBegunBeforeTheEnd},
    {"AviMpeg4ChunksDropped", "-f avi", "avi", "-c:v mpeg4 -bf 2 -q:v 3 ", "-c:a pcm_s16le ", [](const Bytes &a, const Bytes &) { return DropChunks(a); }, false, "", false, true, 1, 192, 144, false, nullptr, Counted::kRecording, true, true},
    // Matroska that lost bytes inside (a cluster a picture, as above): the damaged cluster's pictures and sound
    // are lost, the rest keep their times.
    {"MkvH264OpusBytesDropped", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return DropBytes(a, 50, 3000); }, false, "", false, true},
    {"MkvH264AacBytesDropped", kMkvClusters, "mkv", kH264, kAac, [](const Bytes &a, const Bytes &) { return DropBytes(a, 40, 2000); }, false, "", false, true},
    {"MkvH264FlacBytesDropped", kMkvClusters, "mkv", kH264, kFlac, [](const Bytes &a, const Bytes &) { return DropBytes(a, 50, 3000); }, false, "", false, true},
    // Matroska's stated duration is written last by a recorder, and is absent from one that stopped: it is not
    // taken for pictures lost.
    {.name = "MkvH264CutAt45", .container = "-f matroska", .extension = "mkv", .video = kH264,
     .sound = "-c:a libopus -ac 2 ", .damage = [](const Bytes &a, const Bytes &) { return Cut(a, 45); },
     .counted = Counted::kBegunBeforeTheEnd},
    // Matroska sound laced in pairs (a cluster a picture, so that a damaged block costs no more than its own
    // cluster): valid laces read whole; a first lace's size past its block, the block's laces are lost, nothing else.
    {"MkvOpusLacedXiph", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return LacedInPairs(a, Lacing::kXiph, 0); }, false, "", true},
    {"MkvOpusLacedEbml", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return LacedInPairs(a, Lacing::kEbml, 0); }, false, "", true},
    {"MkvOpusXiphLacesPastTheirBlock", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return LacedInPairs(a, Lacing::kXiph, 16384); }},
    {"MkvOpusEbmlLacesPastTheirBlock", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return LacedInPairs(a, Lacing::kEbml, 16384); }},
    // Matroska whose picture track's frames have their common first bytes stripped: valid, read whole.
    {"MkvMpeg2HeadersStripped", "-f matroska", "mkv", kMpeg2, kOpus, [](const Bytes &a, const Bytes &) { return HeadersStripped(a, 3); }, false, "", true},
    {"MkvH264HeadersStripped", "-f matroska", "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return HeadersStripped(a, 2); }, false, "", true},
    // Containers read by our own hand, checked from outside: MOV and MP4 offsets, key frames and chunk runs stated
    // wrongly, 64-bit offsets, movie atoms cut, fragments; AVI indexes; Matroska clusters and cues; transport
    // streams whose tables or clock go astray, HEVC, AC-3.
    {"Mp4KeyFramesShifted", "-f mp4", "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return DamageOffsets(a, Offsets::kSyncShifted); }, false, "", true},
    {"MovChunkRunsOutOfOrder", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageOffsets(a, Offsets::kStscOutOfOrder); }},
    {"MovOffsets64", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return ChunkOffsets64(a, 0); }, false, "", true},
    {"MovCutInsideMovieAtom", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return CutInsideMovieAtom(a); }},
    {"Mp4FastStartCutInsideMovieAtom", "-movflags +faststart -f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return CutInsideMovieAtom(a); }},
    // The second recording lies behind the first one's end as bytes that no movie atom of the first describes:
    // a whole movie, to be read on its own; they are not pictures of this one.
    {.name = "Mp4JoinedByCat", .container = "-f mp4", .extension = "mp4", .video = kH264, .sound = kAac,
     .damage = [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; },
     .join = true, .counted = Counted::kDamagedFile},
    {"AviIndexMissing", "-f avi", "avi", kMpeg4, kPcm, [](const Bytes &a, const Bytes &) { return DamageAviIndex(a, AviIndex::kMissing); }, false, "", true},
    {"AviIndexPointsWrong", "-f avi", "avi", kMpeg4, kPcm, [](const Bytes &a, const Bytes &) { return DamageAviIndex(a, AviIndex::kPointsWrong); }, false, "", false, true},
    {"AviIndexSizesWrong", "-f avi", "avi", kMpeg4, kPcm, [](const Bytes &a, const Bytes &) { return DamageAviIndex(a, AviIndex::kSizesWrong); }, false, "", false, true},
    {"AviIndexMoreEntries", "-f avi", "avi", kMpeg4, kMp2, [](const Bytes &a, const Bytes &) { return DamageAviIndex(a, AviIndex::kMoreEntries); }, false, "", false, true},
    {"MkvClusterLost", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return DamageCluster(a, 10, ClusterDamage::kLost); }, false, "", false, true},
    {"WebmVp9ClusterLost", "-cluster_time_limit 40 -f webm", "webm", kVp9, kOpus, [](const Bytes &a, const Bytes &) { return DamageCluster(a, 10, ClusterDamage::kLost); }, false, "", false, true},
    {"MkvClusterTooLarge", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return DamageCluster(a, 10, ClusterDamage::kTooLarge); }, false, "", false, true},
    {"MkvClusterTooSmall", kMkvClusters, "mkv", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageCluster(a, 10, ClusterDamage::kTooSmall); }, false, "", false, true},
    {"MkvClusterTimeGoesBack", kMkvClusters, "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return DamageCluster(a, 12, ClusterDamage::kTimeBack); }, false, "", false, true},
    {"MkvCuesPointWrong", "-f matroska", "mkv", kH264, kOpus, [](const Bytes &a, const Bytes &) { return CuesPointWrong(a); }, false, "", true},
    {"TsH264TablesLostAWhile", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &) { return DropPids(a, {0, 0x1000}, 20, 70); }, false, "", true},
    {"TsMpeg2PcrJumps", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &) { return PcrJumps(a, 10); }, false, "", true},
    {"TsH264SoundPacketsLost", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &) { return DropPids(a, {0x101}, 30, 45); }, false, "", true, true},
    {"TsMpeg2Ac3SoundPacketsLost", kTs, "ts", kMpeg2, kAc3, [](const Bytes &a, const Bytes &) { return DropPids(a, {0x101}, 40, 50); }, false, "", true, true},
    {.name = "TsHevcPacketsDropped", .container = kTs, .extension = "ts", .video = kHevc, .sound = kAac,
     .damage = [](const Bytes &a, const Bytes &) { return DropPackets(a); }, .lostInside = true},
    {"TsHevcJoinedSamePids", kTs, "ts", kHevc, kAac, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true, "", true},
    {"TsH264JoinedNewPids", kTs, "ts", kH264, kAc3, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true,
     "-mpegts_start_pid 0x200 -streamid 0:0x300 -streamid 1:0x301 ", true},
    // A second recording on new identifiers whose pictures are of another size: the first is kept whole, the
    // second left out with its sound, and the log names it.
    {"TsH264JoinedNewPidsOtherSize", kTs, "ts", kH264, kAac, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true,
     "-s 320x240 -mpegts_start_pid 0x200 -streamid 0:0x300 -streamid 1:0x301 ", true, false, 1, 640, 360},
    {"TsMpeg2JoinedNewPidsOtherSize", kTs, "ts", kMpeg2, kMp2, [](const Bytes &a, const Bytes &b) { Bytes j = a; j.insert(j.end(), b.begin(), b.end()); return j; }, true,
     "-s 352x288 -mpegts_start_pid 0x200 -streamid 0:0x300 -streamid 1:0x301 ", true, false, 1, 720, 576},
    {"TsMpeg2Ac3PacketsDropped", kTs, "ts", kMpeg2, kAc3, [](const Bytes &a, const Bytes &) { return DropPackets(a); }, false, "", false, true},
    // Fragmented MP4 and QuickTime movies (a fragment every fifth picture): whole, a fragment lost, a cut inside
    // the last one, a run table that counts more samples than its media data holds.
    {"Mp4FragmentsWhole", kFragments, "mp4", kH264Short, kAac, First, false, "", true},
    {"Mp4FragmentLost", kFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return FragmentLost(a, 2); }, false, "", false, true, 1, 192, 144, true},
    {"MovFragmentLost", "-movflags frag_keyframe+empty_moov -f mov", "mov", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return FragmentLost(a, 1); }, false, "", false, true, 1, 192, 144, true},
    {"Mp4SamplesInMoovFragmentLost", "-movflags frag_keyframe -f mp4", "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return FragmentLost(a, 0); }, false, "", false, true, 1, 192, 144, true},
    {"Mp4CutInLastFragment", kFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return CutInLastFragment(a); }, false, "", false, false, 1, 192, 144, true},
    // Fragments cut off whole at the file's end, or inside the last one left: where segment indexes or the
    // movie's stated length tell how long the file was, the pictures cut off are counted; where nothing tells,
    // those behind the cut are not known to be there.
    {"Mp4IndexedFragmentsWhole", kIndexedFragments, "mp4", kH264Short, kAac, First, false, "", true},
    {"Mp4IndexedCutAtFragment3", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return CutAtFragment(a, 3, CutIn::kBoundary); }, false, "", false, false, 1, 192, 144, true},
    {"Mp4IndexedCutAtFragment1", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return CutAtFragment(a, 1, CutIn::kBoundary); }, false, "", false, false, 1, 192, 144, true},
    // The first fragment lost: its pictures are counted where they were, at the start, and what follows keeps
    // its time, the sound beside it.
    {"Mp4IndexedFirstFragmentLost", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return FragmentLost(a, 0); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"Mp4IndexedWithoutFragmentIndexWhole", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return WithoutFragmentIndex(a); }, false, "", true},
    {"Mp4IndexedFirstFragmentLostNoFragmentIndex", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return WithoutFragmentIndex(FragmentLost(a, 0)); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"Mp4FirstFragmentLost", kFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return FragmentLost(a, 0); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"Mp4IndexedCutInMediaData2", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return CutAtFragment(a, 2, CutIn::kMediaData); }, false, "", false, false, 1, 192, 144, true},
    {"Mp4StatedLengthWhole", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return LengthInsteadOfIndexes(a); }, false, "", true},
    {"Mp4StatedLengthCutAtFragment3", kIndexedFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return CutAtFragment(LengthInsteadOfIndexes(a), 3, CutIn::kBoundary); }, false, "", false, false, 1, 192, 144, true},
    {.name = "Mp4UnstatedCutAtFragment3", .container = kFragments, .extension = "mp4", .video = kH264Short, .sound = kAac,
     .damage = [](const Bytes &a, const Bytes &) { return CutAtFragment(a, 3, CutIn::kBoundary); }, .counted = Counted::kBegunBeforeTheEnd},
    {"Mp4TrunPastItsMdat", kFragments, "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return TrunPastItsMdat(a, 1, 3); }, false, "", false, false, 1, 192, 144, true},
    // Chunk offsets that point past the file's end: the pictures there, and those leaning on them up to the next
    // key picture, are left out and counted, the rest kept at their times, the sound in step.
    {"MovOffsetPastFile", "-f mov", "mov", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return DamageOffsets(a, Offsets::kPastFile); }, false, "", false, true, 1, 192, 144, true},
    {"Mp4Offsets64PastFile", "-f mp4", "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return ChunkOffsets64(a, 3); }, false, "", false, true, 1, 192, 144, true},
    {"Mp4LastOffsetsPastFile", "-f mp4", "mp4", kH264, kAac, [](const Bytes &a, const Bytes &) { return OffsetsPastFile(a, -2, 2); }, false, "", false, false, 1, 192, 144, true},
    // Chunk offsets shifted into the wrong bytes: what the decoder cannot make of them is left out and counted.
    {"MovOffsetShifted", "-f mov", "mov", kH264, kAac, [](const Bytes &a, const Bytes &) { return DamageOffsets(a, Offsets::kShifted); }, false, "", false, true, 1, 192, 144, true},
    {"Mp4Mpeg4OffsetShifted", "-f mp4", "mp4", kMpeg4, kAac, [](const Bytes &a, const Bytes &) { return DamageOffsets(a, Offsets::kShifted); }, false, "", false, true, 1, 192, 144, true},
    // Sound past the end: the sound ends before it, every picture kept.
    {"MovSoundOffsetPastFile", "-f mov", "mov", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return OffsetsPastFile(a, 3, 1, true); }, false, "", true},
    // The first pictures past the end: the first picture kept is shown from the track's start, beside the sound
    // from its start.
    {"Mp4FirstOffsetPastFile", "-f mp4", "mp4", kH264Short, kAac, [](const Bytes &a, const Bytes &) { return OffsetsPastFile(a, 0, 1); }, false, "", false, false, 1, 192, 144, true},
    // H.264 AVI files without their index: the key pictures are found in the stream, every picture read. With
    // chunks lost, the pictures lost are counted and each picture kept is shown at its own time (B pictures
    // among them, by the stream's own numbering), whether the index tells where the chunks were or not.
    {"AviH264IndexMissing", "-f avi", "avi", kH264, kPcm, [](const Bytes &a, const Bytes &) { return DamageAviIndex(a, AviIndex::kMissing); }, false, "", true},
    {"AviH264ChunksDropped", "-f avi", "avi", kH264, kPcm, [](const Bytes &a, const Bytes &) { return DropChunks(a); }, false, "", false, true, 1, 192, 144, false, nullptr, Counted::kRecording, true, true},
    {"AviH264IndexMissingChunksDropped", "-f avi", "avi", kH264, kPcm, [](const Bytes &a, const Bytes &) { return DropChunks(DamageAviIndex(a, AviIndex::kMissing)); }, false, "", false, false, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"AviMpeg4IndexMissingChunksDropped", "-f avi", "avi", kMpeg4, kPcm, [](const Bytes &a, const Bytes &) { return DropChunks(DamageAviIndex(a, AviIndex::kMissing)); }, false, "", false, false, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    // Without the index, stretches of chunks lost at two or three places: the way the pictures and the sound
    // chunks interleave tells where, so that the sound after each loss keeps its time; the pictures' own
    // numbering places each of them exactly. Compressed sound (a frame a chunk) is timed by its frames.
    {"AviH264PcmNoIndexCutTwice", "-f avi", "avi", kH264, kPcm, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {30, 70}, 4); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"AviH264Mp3NoIndexCutTwice", "-f avi", "avi", kH264, kMp3, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {30, 70}, 4); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"AviMpeg4Mp3NoIndexCutThrice", "-f avi", "avi", kMpeg4, kMp3, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {20, 50, 80}, 3); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"AviH264Ac3NoIndexCutThrice", "-f avi", "avi", kH264, kAc3, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {20, 50, 80}, 3); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    {"AviMpeg4Ac3NoIndexCutTwice", "-f avi", "avi", kMpeg4, kAc3, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {30, 70}, 4); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true, true},
    // H.264 order counts begin afresh at each IDR picture (here every fifth): an IDR picture right after a loss,
    // and those after it up to the next one, are placed by the interleave alone, within a picture.
    {"AviH264ShortMp3NoIndexCutThrice", "-f avi", "avi", kH264Short, kMp3, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {20, 50, 80}, 3); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true},
    {"AviH264ShortPcmNoIndexCutTwice", "-f avi", "avi", kH264Short, kPcm, [](const Bytes &a, const Bytes &) { return CutChunks(DamageAviIndex(a, AviIndex::kMissing), {30, 70}, 4); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true},
    // Motion JPEG whose twelfth picture the decoder refuses outright: that picture alone is left out and counted,
    // the one before shown in its place, the sound in step.
    {"AviMjpegPictureRefused", "-f avi", "avi", kMjpeg, kPcm, [](const Bytes &a, const Bytes &) { return GarbleJpegHeaders(a, 12); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true},
    {"MovMjpegPictureRefused", "-f mov", "mov", kMjpeg, kPcm, [](const Bytes &a, const Bytes &) { return GarbleJpegHeaders(a, 12); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true},
    {"MkvMjpegPictureRefused", "-f matroska", "mkv", kMjpeg, kOpus, [](const Bytes &a, const Bytes &) { return GarbleJpegHeaders(a, 12); }, false, "", false, true, 1, 192, 144, true, nullptr, Counted::kRecording, true},
};

// ---- The property ----

std::vector<std::string> Pictures(const std::string &path, const Row &row) {
  const std::string luma = DecodeLumaWithFfmpeg(path);
  const size_t size = size_t(row.width) * size_t(row.height);
  std::vector<std::string> pictures;
  for (size_t at = 0; at + size <= luma.size(); at += size) pictures.push_back(luma.substr(at, size));
  return pictures;
}

double StartOf(const std::string &path, const std::string &stream) {
  return std::atof(ProbeStream(path, stream)["start_time"].c_str());
}

// When ffmpeg shows the first picture it decodes.
double FirstShown(const std::string &path) {
  std::string out;
  RunCommand("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " +
                 ShellQuote(path) + " | head -n 1",
             &out);
  return std::atof(out.c_str());
}

// When ffmpeg shows each picture it decodes, in order.
std::vector<double> PictureTimes(const std::string &path) {
  std::string out;
  RunCommand("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 " +
                 ShellQuote(path),
             &out);
  std::vector<double> times;
  for (size_t at = 0; at < out.size();) {
    const size_t line = out.find('\n', at);
    if (line > at) times.push_back(std::atof(out.c_str() + at));
    at = line == std::string::npos ? out.size() : line + 1;
  }
  return times;
}

// The seconds of the first sound stream as ffmpeg decodes it.
double SoundSeconds(const std::string &path) {
  std::string bytes;
  RunCommand("ffmpeg -v quiet -i " + ShellQuote(path) + " -map 0:a:0 -ac 1 -ar 48000 -f s16le - | wc -c", &bytes);
  return std::atof(bytes.c_str()) / 2 / 48000;
}

// Where a stream's last packet ends, by its packets' own times (a transport stream's stated duration is only
// guessed from its bit rate).
double StreamEnd(const std::string &path, const std::string &stream) {
  std::string out;
  RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                 ShellQuote(path),
             &out);
  double end = 0;
  for (size_t at = 0; at < out.size();) {
    const size_t line = out.find('\n', at);
    const std::string row = out.substr(at, line == std::string::npos ? std::string::npos : line - at);
    const size_t comma = row.find(',');
    if (comma != std::string::npos) end = std::max(end, std::atof(row.c_str()) + std::atof(row.c_str() + comma + 1));
    at = line == std::string::npos ? out.size() : line + 1;
  }
  return end;
}

bool LogSaysPicturesLeftOut(const MethodRunResult &r) {
  return std::any_of(r.logLines.begin(), r.logLines.end(),
                     [](const std::string &line) { return line.find("left out") != std::string::npos; });
}

// The pictures the log says were left out, summed over its lines: cut short at the end, lost inside, or not
// made by the decoder. A line naming no number names one picture.
long PicturesCountedInLog(const MethodRunResult &r) {
  long counted = 0;
  for (const std::string &line : r.logLines) {
    if (line.find("left out") == std::string::npos || line.find("picture") == std::string::npos) continue;
    if (line.find("averaging") != std::string::npos) continue;
    const size_t pictures = line.find(" pictures");
    if (line.find(" a picture") != std::string::npos && (pictures == std::string::npos || line.find(" a picture") < pictures)) {
      ++counted;
      continue;
    }
    size_t digits = pictures;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(line[digits - 1]))) --digits;
    counted += std::atol(line.c_str() + digits);
  }
  return counted;
}

// How many pictures a file shows: its picture stream's packets, less those its edits leave out (flagged to be
// discarded).
size_t PicturesShown(const std::string &path) {
  std::string out;
  RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " + ShellQuote(path), &out);
  size_t shown = 0;
  for (size_t at = 0; at < out.size();) {
    const size_t line = out.find('\n', at);
    const std::string flags = out.substr(at, line == std::string::npos ? std::string::npos : line - at);
    if (!flags.empty() && flags.find('D') == std::string::npos) ++shown;
    at = line == std::string::npos ? out.size() : line + 1;
  }
  return shown;
}

// How many of the video packets of `path` begin within its first `size` bytes.
size_t PicturesBegunWithin(const std::string &path, size_t size) {
  std::string out;
  RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + ShellQuote(path), &out);
  size_t begun = 0;
  for (size_t at = 0; at < out.size();) {
    const size_t line = out.find('\n', at);
    const std::string pos = out.substr(at, line == std::string::npos ? std::string::npos : line - at);
    if (!pos.empty() && std::isdigit(static_cast<unsigned char>(pos[0])) && std::strtoull(pos.c_str(), nullptr, 10) < size)
      ++begun;
    at = line == std::string::npos ? out.size() : line + 1;
  }
  return begun;
}

bool IsDamageError(OSStatus err) { return err >= kPL_MovieMdatHeaderErr && err <= kPL_MovieSampleTableErr; }

class DamageTable : public ::testing::TestWithParam<Row> {};

TEST_P(DamageTable, EveryPictureIsFfmpegsOrTheFileIsRefused) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  const Row &row = GetParam();
  if (!EncoderExists("libx264") || !EncoderExists("libopus")) GTEST_SKIP() << "ffmpeg lacks libx264 or libopus";
  if (std::strstr(row.sound, "libmp3lame") != nullptr && !EncoderExists("libmp3lame")) GTEST_SKIP() << "ffmpeg lacks libmp3lame";
  TempDir dir;
  const std::string first = dir.File(std::string("first.") + row.extension),
                    second = dir.File(std::string("second.") + row.extension),
                    name = std::string("damaged.") + row.extension, damaged = dir.File(name);
  const double frame = FrameSeconds(row.rate);  // the recording's
  ASSERT_TRUE(MakeWithFfmpeg(Sources(false, row.seconds, row.width, row.height, row.rate) + row.video + row.sound + row.container, first));
  std::string copied = first;
  if (row.copy != nullptr) {
    copied = dir.File(std::string("copy.") + row.extension);
    ASSERT_TRUE(MakeWithFfmpeg("-i " + ShellQuote(first) + " -c copy " + row.copy, copied));
  }
  Bytes b;
  if (row.join) {
    ASSERT_TRUE(MakeWithFfmpeg(Sources(true, row.seconds, row.width, row.height, row.rate) + row.video + row.sound + row.secondOptions + row.container, second));
    b = ReadWholeFile(second);
  }
  const Bytes bytes = row.damage(ReadWholeFile(copied), b);
  ASSERT_FALSE(bytes.empty()) << "the damage found nothing to damage";
  ASSERT_TRUE(WriteWholeFile(damaged, bytes));

  // The pictures the result may hold, in order: the undamaged recordings', or ffmpeg's of the damaged file. A
  // second recording of another picture size cannot go on in the first's pictures: it is left out, and named.
  std::vector<std::string> whole = Pictures(first, row);
  const std::string secondSize =
      row.join ? ProbeStream(second, "v:0")["width"] + "x" + ProbeStream(second, "v:0")["height"] : "";
  const bool otherSize = row.join && secondSize != std::to_string(row.width) + "x" + std::to_string(row.height);
  if (row.join && !otherSize) {
    const std::vector<std::string> more = Pictures(second, row);
    whole.insert(whole.end(), more.begin(), more.end());
  }
  const std::vector<std::string> decoded = Pictures(damaged, row);
  ASSERT_EQ(size_t(std::lround(row.seconds / frame)) * (row.join && !otherSize ? 2 : 1), whole.size());

  Movie movie = nullptr;
  const OSStatus opened = OpenMovieAtPath(damaged, &movie);
  if (movie != nullptr) DisposeMovie(movie);
  if (opened != noErr) {
    std::printf("%s: refused with %ld\n", row.name, long(opened));
    EXPECT_FALSE(row.mustRead) << "a valid file was refused: " << opened;
    EXPECT_FALSE(row.countsLost) << "a file whose described pictures can be read was refused: " << opened;
    // Damage inside a file that ffmpeg reads on through leaves the rest to be read.
    EXPECT_FALSE(row.lostInside && !decoded.empty()) << "refused where ffmpeg decodes " << decoded.size() << " pictures";
    EXPECT_TRUE(IsDamageError(opened)) << "refused without saying it is damaged: " << opened;
    return;
  }
  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  const MethodRunResult r = RunMethodProject(dir, run);
  EXPECT_EQ(r.sourceHashBefore, r.sourceHashAfter) << "the source was written";
  ASSERT_EQ(kBZ_ProjStateFinished, r.exec) << "error " << r.error;
  ASSERT_EQ(noErr, r.error);
  ASSERT_EQ(noErr, r.save);

  const std::string out = dir.File("out.mov");
  const std::vector<std::string> result = Pictures(out, row);
  std::printf("%s: %zu pictures of %zu, ffmpeg decodes %zu of the damaged file, the log counts %ld\n", row.name,
              result.size(), whole.size(), decoded.size(), PicturesCountedInLog(r));
  for (const std::string &line : r.logLines) std::printf("  log:%s\n", line.c_str());
  size_t nextWhole = 0, nextDecoded = 0, lastWhole = 0;
  std::vector<std::pair<size_t, size_t>> matched;  // a result picture, the recording's picture it is
  for (size_t k = 0; k < result.size(); ++k) {
    const auto w = std::find(whole.begin() + ptrdiff_t(nextWhole), whole.end(), result[k]);
    if (w != whole.end()) {
      nextWhole = size_t(w - whole.begin()) + 1;
      lastWhole = nextWhole;
      matched.emplace_back(k, nextWhole - 1);
      continue;
    }
    const auto d = std::find(decoded.begin() + ptrdiff_t(nextDecoded), decoded.end(), result[k]);
    if (d != decoded.end()) {
      nextDecoded = size_t(d - decoded.begin()) + 1;
      continue;
    }
    const bool earlier = std::find(whole.begin(), whole.end(), result[k]) != whole.end() ||
                         std::find(decoded.begin(), decoded.end(), result[k]) != decoded.end();
    ADD_FAILURE() << "picture " << k << " of " << result.size() << (earlier ? " repeats or reorders a picture" : " is foreign")
                  << " (last whole picture matched: " << lastWhole << ")";
  }
  if (row.mustRead) {
    EXPECT_EQ(whole.size(), result.size()) << "a valid file's pictures were lost";
  }
  // What ffmpeg shows of the damaged file and the run lacks: never a picture of the recording. A damaged one
  // only where the file's end cut it short (its lower part is the decoder's guess) or where the row allows it;
  // damage in another stream, or a loss inside, leaves the decoder's picture of it as players show it.
  size_t ownLacked = 0, damagedLacked = 0;
  for (const std::string &p : decoded)
    if (std::find(result.begin(), result.end(), p) == result.end())
      ++(std::find(whole.begin(), whole.end(), p) != whole.end() ? ownLacked : damagedLacked);
  EXPECT_EQ(0u, ownLacked) << "pictures of the recording that ffmpeg decodes of the damaged file were left out";
  if (row.counted != Counted::kBegunBeforeTheEnd && !row.leavesOutDamaged) {
    EXPECT_EQ(0u, damagedLacked) << "damaged pictures that ffmpeg shows were left out";
  }
  if ((row.timed || row.exact) && !matched.empty()) {
    // Each picture shown within a frame (half a frame) of when the recording showed it, counted from the first
    // one kept.
    const std::vector<double> times = PictureTimes(out);
    ASSERT_EQ(result.size(), times.size());
    const auto [k0, w0] = matched.front();
    for (const auto &[k, w] : matched) {
      const double expected = double(w - w0) * frame, shown = times[k] - times[k0];
      EXPECT_LE(std::fabs(shown - expected), row.exact ? frame / 2 : frame + 1e-3) << "picture " << w << " of the recording shown at " << shown
                                                         << " s, not " << expected << " s";
    }
  }
  if (otherSize) {
    EXPECT_TRUE(std::any_of(r.logLines.begin(), r.logLines.end(), [&secondSize](const std::string &line) {
      return line.find(secondSize) != std::string::npos && line.find("left out") != std::string::npos;
    })) << "the log does not say that the second recording (" << secondSize << ") was left out";
  }
  // Pictures ffmpeg decodes of the file (the first recording's where a second comes on new packet identifiers) and
  // the run does not have are named in the log; those the file does not hold at all are not.
  // Where the damage lies inside, every picture of the recording the run lacks was lost to it: counted too.
  if (result.size() < decoded.size() || ((row.lostInside || row.countsLost) && result.size() < whole.size())) {
    EXPECT_TRUE(LogSaysPicturesLeftOut(r)) << result.size() << " of " << decoded.size() << " pictures, and the log says nothing";
  }
  // A copy that starts inside a group shows pictures that lean on ones it lacks, which no decoder gives: the log
  // counts those it shows and the run left out (those the reader drops at opening and those the decoder does
  // not give in the run each on a line of their own).
  if (row.copy != nullptr) {
    const size_t shown = PicturesShown(damaged);
    ASSERT_GE(shown, result.size());
    std::string said;
    for (const std::string &line : r.logLines) said += "\n" + line;
    EXPECT_EQ(long(shown - result.size()), PicturesCountedInLog(r)) << "pictures counted in the log:" << said;
  }
  // And counted exactly: the log's number is what the run lacks of all the pictures known to be there (a copy
  // is counted above against the pictures it shows, a plain picture stream below).
  size_t known = whole.size();
  if (row.counted == Counted::kBegunBeforeTheEnd) known = PicturesBegunWithin(copied, bytes.size());
  if (row.counted == Counted::kDamagedFile) known = decoded.size();
  if (row.copy == nullptr && *row.sound != '\0') {
    EXPECT_EQ(long(known) - long(result.size()), PicturesCountedInLog(r)) << "pictures counted in the log, of " << known;
  }
  // The frame rate the result states is the recording's, whatever was lost.
  EXPECT_EQ(ProbeStream(first, "v:0")["r_frame_rate"], ProbeStream(out, "v:0")["r_frame_rate"]);
  // A plain picture stream has no sound, and the result gets none. Nothing but its own numbering tells its
  // losses: the log counts every picture the result lacks.
  if (*row.sound == '\0') {
    EXPECT_EQ(long(PicturesShown(copied)) - long(result.size()), PicturesCountedInLog(r)) << "pictures the log counts";
    EXPECT_EQ(0u, ProbeStream(out, "a:0").count("codec_type")) << "a result with sound from a file without";
    return;
  }
  // The sound: kept, and starting beside its pictures as in the recording.
  const auto sound = ProbeStream(out, "a:0");
  ASSERT_FALSE(sound.empty() || sound.count("codec_type") == 0) << "the sound was lost";
  // The cleaned movie starts with its first picture: sound before it is cut there, as for every source. A copy
  // may begin with pictures that no decoder gives: its pictures begin with the first one shown.
  const double shownFirst = row.copy != nullptr ? FirstShown(copied) : StartOf(first, "v:0"),
               soundFirst = StartOf(copied, "a:0"), before = std::max(soundFirst - shownFirst, 0.0),
               after = StartOf(out, "a:0") - StartOf(out, "v:0");
  EXPECT_LE(std::fabs(after - before), frame + 1e-3) << "sound moved by " << (after - before) << " s";
  // And as long as ffmpeg decodes it from the damaged file, or as the pictures it goes with.
  // (Less what came before the first picture, which the cleaned movie does not keep.)
  const double kept = SoundSeconds(out), held = SoundSeconds(damaged),
               shown = std::atof(ProbeStream(out, "v:0")["duration"].c_str()),
               beforePictures = std::max(shownFirst - soundFirst, 0.0);
  EXPECT_TRUE(std::fabs(kept - held) <= frame + 0.021 || std::fabs(kept - (held - beforePictures)) <= frame + 0.021 ||
              std::fabs(kept - shown) <= frame + 0.021)
      << kept << " s of sound kept, " << held << " s in the file, " << shown << " s of pictures";
  if (row.lostInside) {
    // Sound lost inside leaves a silence in its place: what follows it keeps its time beside the pictures. Where
    // the first pictures were lost, the result begins with the first one kept, at the time it had in the
    // recording.
    auto end = [](const std::string &path) { return StreamEnd(path, "a:0"); };
    const auto kept = result.empty() ? whole.end() : std::find(whole.begin(), whole.end(), result.front());
    const double firstShown = kept == whole.end() ? 0 : double(kept - whole.begin()) * frame;
    const double endBefore = end(first) - StartOf(first, "v:0") - firstShown, endAfter = end(out) - StartOf(out, "v:0");
    EXPECT_LE(std::fabs(endAfter - endBefore), frame + 1e-3) << "the sound's end moved by " << (endAfter - endBefore) << " s";
  }
}

// Damages a second of recording ffmpeg makes at 192x144 with `options` and cleans it on two workers, as
// `damaged.<extension>` beside `whole.<extension>` in `dir`; the cases below read what the run's log says.
void RunDamagedRecording(const TempDir &dir, const std::string &options, const std::string &extension,
                         const std::function<Bytes(const Bytes &)> &damage, MethodRunResult *r) {
  const std::string whole = dir.File("whole." + extension), name = "damaged." + extension;
  ASSERT_TRUE(MakeWithFfmpeg(Sources(false, 1, 192, 144) + options, whole));
  const Bytes bytes = damage(ReadWholeFile(whole));
  ASSERT_FALSE(bytes.empty()) << "the damage found nothing to damage";
  ASSERT_TRUE(WriteWholeFile(dir.File(name), bytes));
  MethodRunOptions run;
  run.source = name;
  run.workers = 2;
  *r = RunMethodProject(dir, run);
  ASSERT_EQ(kBZ_ProjStateFinished, r->exec) << "error " << r->error;
}

// A table of picture times that disagrees with the pictures is read repaired (the rows above hold what comes of
// it): the run's log says so, once, and a whole file's says nothing of it.
TEST(DamagedTimeTable, ItsRepairIsToldInTheLog) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg lacks libx264";
  struct Case {
    const char *name;
    std::function<Bytes(const Bytes &)> damage;
    bool told;
  };
  const Case cases[] = {
      {"offsets that leave the last samples without one", [](const Bytes &b) { return DamageSampleTable(b, Table::kCttsShort); }, true},
      {"every offset run for 1000 samples", [](const Bytes &b) { return DamageSampleTable(b, Table::kCttsHuge); }, true},
      {"a whole file", [](const Bytes &b) { return b; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MethodRunResult r;
    ASSERT_NO_FATAL_FAILURE(RunDamagedRecording(dir, std::string(kH264) + "-c:a aac -ac 2 -f mp4", "mp4", c.damage, &r));
    const auto told = std::count_if(r.logLines.begin(), r.logLines.end(), [](const std::string &line) {
      return line.find("table of picture times") != std::string::npos && line.find("repaired") != std::string::npos;
    });
    EXPECT_EQ(told, c.told ? 1 : 0);
  }
}

// Sound lost inside a file is played as a silence in its place (the rows above hold that what follows stays in
// step): the run's log says so, once, with about as many seconds as the file lost, and a whole file's says
// nothing of it.
TEST(LostSound, ItsSilenceIsToldInTheLog) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  struct Case {
    const char *name;
    const char *options;  // ffmpeg's, for the recording
    const char *extension;
    std::function<Bytes(const Bytes &)> damage;
    bool told;
  };
  const std::string ps = std::string(kMpeg2) + kMp2 + "-f vob";
  const Case cases[] = {
      {"whole packs of sound lost between pictures", ps.c_str(), "mpg", [](const Bytes &b) { return DropSoundPacks(b, 30, 2); }, true},
      {"bytes lost inside a packet of sound", ps.c_str(), "mpg", [](const Bytes &b) { return DropAt(b, PacketMiddle(b, 0xC0, 6), 500); }, true},
      {"chunks of an AVI lost", "-c:v mpeg4 -bf 2 -q:v 3 -c:a pcm_s16le -f avi", "avi", [](const Bytes &b) { return DropChunks(b); }, true},
      {"a whole program stream", ps.c_str(), "mpg", [](const Bytes &b) { return b; }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MethodRunResult r;
    ASSERT_NO_FATAL_FAILURE(RunDamagedRecording(dir, c.options, c.extension, c.damage, &r));
    const std::string whole = dir.File(std::string("whole.") + c.extension), name = std::string("damaged.") + c.extension;
    std::vector<std::string> told;
    std::copy_if(r.logLines.begin(), r.logLines.end(), std::back_inserter(told),
                 [](const std::string &line) { return line.find("seconds of sound") != std::string::npos; });
    ASSERT_EQ(told.size(), c.told ? 1u : 0u);
    if (!c.told) continue;
    // The seconds told are those ffmpeg's decode of the damaged file lacks, within a frame either way.
    const size_t at = told.front().find(" lost ");
    ASSERT_NE(std::string::npos, at) << told.front();
    const double said = std::atof(told.front().c_str() + at + 6), lacking = SoundSeconds(whole) - SoundSeconds(dir.File(name));
    std::printf("%s: %.3f s of silence told, ffmpeg's decode lacks %.3f s\n", c.name, said, lacking);
    EXPECT_GT(said, 0);
    EXPECT_NEAR(said, lacking, kFrame) << told.front();
  }
}

// Fragments cut off whole at the file's end, where the file states how long it was: the run's log counts the
// pictures the result lacks and tells the seconds of sound cut off, about those ffmpeg's decode lacks (of the file
// cut where the fragment begins, for one cut inside its fragment atom: ffmpeg reads no picture of that). A whole
// file's log, or one of a file that states nothing, tells no sound cut off.
TEST(FragmentsCutOff, ThePicturesAndSoundCutOffAreToldInTheLog) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  if (!EncoderExists("libx264")) GTEST_SKIP() << "ffmpeg lacks libx264";
  struct Case {
    const char *name;
    const char *options;  // ffmpeg's, for the recording
    std::function<Bytes(const Bytes &)> damage;
    std::function<Bytes(const Bytes &)> holdsTheSame;  // a file ffmpeg reads that holds what the damaged one does
    bool told;
  };
  const std::string indexed = std::string(kH264Short) + kAac + kIndexedFragments,
                    unindexed = std::string(kH264Short) + kAac + kFragments;
  auto atFragment = [](int nth) { return [nth](const Bytes &b) { return CutAtFragment(b, nth, CutIn::kBoundary); }; };
  auto statedAtFragment = [](int nth) {
    return [nth](const Bytes &b) { return CutAtFragment(LengthInsteadOfIndexes(b), nth, CutIn::kBoundary); };
  };
  const Case cases[] = {
      {"indexed, cut where the fourth fragment begins", indexed.c_str(), atFragment(3), atFragment(3), true},
      {"indexed, cut inside the third fragment atom", indexed.c_str(), [](const Bytes &b) { return CutAtFragment(b, 2, CutIn::kFragmentAtom); }, atFragment(2), true},
      {"a stated length, cut where the second fragment begins", indexed.c_str(), statedAtFragment(1), statedAtFragment(1), true},
      {"a stated length, cut inside the fourth fragment atom", indexed.c_str(), [](const Bytes &b) { return CutAtFragment(LengthInsteadOfIndexes(b), 3, CutIn::kFragmentAtom); }, statedAtFragment(3), true},
      {"indexed and whole", indexed.c_str(), [](const Bytes &b) { return b; }, nullptr, false},
      {"a stated length, whole", indexed.c_str(), [](const Bytes &b) { return LengthInsteadOfIndexes(b); }, nullptr, false},
      {"nothing stated, cut where the fourth fragment begins", unindexed.c_str(), atFragment(3), nullptr, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MethodRunResult r;
    ASSERT_NO_FATAL_FAILURE(RunDamagedRecording(dir, c.options, "mp4", c.damage, &r));
    std::vector<std::string> told;
    std::copy_if(r.logLines.begin(), r.logLines.end(), std::back_inserter(told),
                 [](const std::string &line) { return line.find("seconds of sound cut off") != std::string::npos; });
    ASSERT_EQ(told.size(), c.told ? 1u : 0u);
    if (!c.told) continue;
    const std::string whole = dir.File("whole.mp4"), same = dir.File("same.mp4");
    ASSERT_TRUE(WriteWholeFile(same, c.holdsTheSame(ReadWholeFile(whole))));
    const long pictures = long(DecodeLumaWithFfmpeg(dir.File("out.mov")).size() / (192 * 144));
    EXPECT_EQ(25 - pictures, PicturesCountedInLog(r)) << "pictures counted in the log";
    const size_t at = told.front().find(" lost ");
    ASSERT_NE(std::string::npos, at) << told.front();
    const double said = std::atof(told.front().c_str() + at + 6), lacking = SoundSeconds(whole) - SoundSeconds(same);
    std::printf("%s: %ld pictures, %.3f s of sound cut off told, ffmpeg's decode lacks %.3f s\n", c.name, pictures,
                said, lacking);
    EXPECT_NEAR(said, lacking, kFrame) << told.front();
  }
}

// Garbage or a loss inside a program stream's second sequence header upsets the times of the pictures around
// it, the first step among them; the frame rate the stream's headers state is still the movie's.
TEST(DamagedStreamRate, IsTheRateItsHeadersState) {
  if (!RequireFfmpeg()) GTEST_SKIP();
  struct Case {
    const char *name;
    const char *options;  // ffmpeg's, for the recording
    std::function<Bytes(const Bytes &)> damage;
    TimeValue frameDuration;  // at 90 kHz
  };
  const std::string mpeg1 = std::string(kMpeg1Short) + kMp2 + "-f mpeg", mpeg2 = std::string(kMpeg2Short) + kMp2 + "-f vob";
  const Case cases[] = {
      {"garbage in an MPEG-1 sequence header", mpeg1.c_str(), [](const Bytes &b) { return GarbageAt(b, StartCode(b, 0xB3, 1) + 5); }, 3600},
      {"bytes lost from an MPEG-1 sequence header on", mpeg1.c_str(), [](const Bytes &b) { return DropAt(b, StartCode(b, 0xB3, 1) + 5, 2000); }, 3600},
      {"garbage in an MPEG-2 sequence header", mpeg2.c_str(), [](const Bytes &b) { return GarbageAt(b, StartCode(b, 0xB3, 1) + 5); }, 3600},
      {"a whole MPEG-2 stream", mpeg2.c_str(), [](const Bytes &b) { return b; }, 3600},
      {"a whole MPEG-2 stream at 24000/1001", "-r 24000/1001 -c:v mpeg2video -bf 2 -g 5 -q:v 3 -c:a mp2 -ac 2 -f vob", [](const Bytes &b) { return b; }, 3753},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string whole = dir.File("whole.mpg"), damaged = dir.File("damaged.mpg");
    ASSERT_TRUE(MakeWithFfmpeg(Sources(false, 0.4, 192, 144) + c.options, whole));
    const Bytes bytes = c.damage(ReadWholeFile(whole));
    ASSERT_FALSE(bytes.empty()) << "the damage found nothing to damage";
    ASSERT_TRUE(WriteWholeFile(damaged, bytes));
    Movie movie = nullptr;
    ASSERT_EQ(noErr, OpenMovieAtPath(damaged, &movie));
    Boolean pal = false;
    SInt32 frames = 0;
    TimeValue duration = 0;
    double exact = 0;
    EXPECT_EQ(noErr, QT_GetMpegInfo(movie, &pal, &frames, &duration, &exact));
    DisposeMovie(movie);
    std::printf("%s: %d frames of %d\n", c.name, int(frames), int(duration));
    EXPECT_EQ(c.frameDuration, duration);
    EXPECT_EQ(c.frameDuration == 3600, bool(pal));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DamageTable, ::testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

}  // namespace
