// Movie fixtures written by our own writer, and the ffmpeg/ffprobe helpers.
#include "support/movie_fixtures.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/movie_toolbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace bz_test {

// Each pair of pixels takes four bytes, Cb Y0 Cr Y1. Chroma is 16 + n % 224 (16..239) and luma is
// 16 + n % 220 (16..235), so every value stays in video range. The frame term moves every byte
// from one frame to the next: at x = y = 0, Cb is 16 in frame 0 and 53 in frame 1.
std::vector<uint8_t> FixtureFramePattern(int frame, int width, int height) {
  std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      uint8_t *p = bytes.data() + (size_t(y) * size_t(width) + size_t(x)) * 2;
      p[0] = uint8_t(16 + (x * 3 + frame * 37) % 224);          // Cb
      p[1] = uint8_t(16 + (x * 5 + y * 7 + frame * 29) % 220);  // Y0
      p[2] = uint8_t(16 + (y * 5 + frame * 53) % 224);          // Cr
      p[3] = uint8_t(16 + (x * 5 + y * 3 + frame * 41) % 220);  // Y1
    }
  }
  return bytes;
}

ImageDescriptionHandle NewFixtureImageDescription(int width, int height) {
  // The handle starts zeroed, so every field not set below stays 0. Null when the allocation
  // fails.
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (desc == nullptr) return nullptr;
  ImageDescription &d = **desc;
  d.idSize = sizeof(ImageDescription);
  d.cType = '2vuy';
  d.dataRefIndex = 1;
  d.version = 1;
  d.revisionLevel = 1;
  d.vendor = 'appl';
  d.spatialQuality = 1023;
  d.width = SInt16(width);
  d.height = SInt16(height);
  // Resolution is 16.16 fixed point: 72 dpi. dataSize matches FixtureFramePattern's width * height
  // * 2 bytes.
  d.hRes = d.vRes = 72 << 16;
  d.dataSize = width * height * 2;
  d.frameCount = 1;
  const char name[] = "8-bit 4:2:2 Component Y'CbCr";
  // The name is a Pascal string: a length byte, then the characters without the terminating NUL.
  d.name[0] = sizeof(name) - 1;
  std::memcpy(d.name + 1, name, sizeof(name) - 1);
  d.depth = 24;
  d.clutID = -1;
  return desc;
}

SoundDescriptionHandle NewFixtureSoundDescription(int channels, int rate) {
  auto desc = reinterpret_cast<SoundDescriptionHandle>(NewHandleClear(sizeof(SoundDescription)));
  if (desc == nullptr) return nullptr;
  SoundDescription &d = **desc;
  d.descSize = sizeof(SoundDescription);
  d.dataFormat = 'twos';
  d.dataRefIndex = 1;
  d.numChannels = SInt16(channels);
  d.sampleSize = 16;
  // The rate is 16.16 fixed point (48000 becomes 48000 << 16). Fields left unset stay zero from
  // NewHandleClear.
  d.sampleRate = UInt32(rate) << 16;
  return desc;
}

// The movie is built in memory, but its bytes go straight to the file through fd. First a header,
// then the frames (with sound chunks), then sample references to the recorded offsets, the mdat
// size patch, and last the movie atom. Once err is set, every later step is skipped.
OSStatus WriteFixtureMovie(const std::string &path, const FixtureMovieSpec &spec, FixtureMovieInfo *info) {
  *info = FixtureMovieInfo{};
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  OSStatus err = PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &dataRefType);
  if (err != noErr) return err;
  Movie movie = nullptr;
  // createMovieFileDeleteCurFile replaces any file at the path. The later open() writes into the
  // file this creates.
  err = CreateMovieStorage(dataRef, dataRefType, 'TVOD', -1, SInt32(createMovieFileDeleteCurFile), nullptr, &movie);
  if (err != noErr) {
    DisposeHandle(dataRef);
    return err;
  }
  SetMovieTimeScale(movie, spec.movieTimeScale);
  Track video = NewMovieTrack(movie, spec.width << 16, spec.height << 16, 0);
  Media videoMedia = NewTrackMedia(video, VideoMediaType, spec.videoTimeScale, nullptr, 0);
  Media soundMedia = nullptr;
  if (spec.withSound) {
    // Track sizes are 16.16 fixed; 0x100 is the sound track's volume in 8.8 fixed (1.0).
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    soundMedia = NewTrackMedia(sound, SoundMediaType, spec.soundRate, nullptr, 0);
  }
  ImageDescriptionHandle imageDesc = NewFixtureImageDescription(spec.width, spec.height);
  SoundDescriptionHandle soundDesc = NewFixtureSoundDescription(spec.channels, spec.soundRate);
  // Picks up the Movie Toolbox's error state after the track and media calls, before anything is
  // written.
  err = GetMoviesError();

  int fd = err == noErr ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (err == noErr && fd < 0) err = ioErr;
  SInt64 at = 0;
  // Writes at the explicit offset `at` while no error is set. `at` advances even after a failure,
  // so offsets recorded then are not valid, but err carries the failure out.
  auto append = [&](const void *bytes, size_t n) {
    if (err == noErr) err = PL_WriteFully(fd, UInt64(at), bytes, n);
    at += SInt64(n);
  };
  if (err == noErr) {
    // An 8-byte 'wide' atom, then the mdat header with a placeholder size of 8, patched at offset
    // 8 once the data is written; media data begins at offset 16.
    UInt8 header[16];
    PL_PutBE32(header, 8);
    PL_PutBE32(header + 4, 'wide');
    PL_PutBE32(header + 8, 8);
    PL_PutBE32(header + 12, 'mdat');
    append(header, 16);
  }
  // Sound samples per frame: the frame's share of the sound, spread so that the totals stay exact.
  auto soundSamplesBefore = [&spec](int frame) {
    // The samples before a frame, in 64-bit with the division floored. A chunk's count is the
    // difference of two such totals, so rounding never accumulates: with the defaults each frame
    // gets 100 * 48000 / 2500 = 1920 samples, and 6 frames get 11520.
    return SInt64(frame) * spec.frameDuration * spec.soundRate / spec.videoTimeScale;
  };
  auto writeSoundChunk = [&](int first, int last) {
    SInt64 begin = soundSamplesBefore(first), end = soundSamplesBefore(last);
    // Empty range (e.g. first == last): no chunk is recorded or written.
    if (end <= begin) return;
    std::vector<uint8_t> chunk;
    for (SInt64 s = begin; s < end; ++s) {
      for (int c = 0; c < spec.channels; ++c) {
        // A deterministic sawtooth in -15000..14999 per sample and channel (s = 0, c = 1 gives
        // -10000), stored big-endian as 'twos' needs.
        auto v = UInt16(SInt16((s * 97 + c * 5000) % 30000 - 15000));
        chunk.push_back(uint8_t(v >> 8));
        chunk.push_back(uint8_t(v));
      }
    }
    info->soundChunkOffsets.push_back(at);
    info->soundChunkSamples.push_back(UInt32(end - begin));
    info->sound.insert(info->sound.end(), chunk.begin(), chunk.end());
    append(chunk.data(), chunk.size());
  };
  // With interleaving, each frame is followed by its own sound chunk; the loop stops at the first
  // write error.
  for (int f = 0; f < spec.frames && err == noErr; ++f) {
    info->frames.push_back(FixtureFramePattern(f, spec.width, spec.height));
    info->frameOffsets.push_back(at);
    append(info->frames.back().data(), info->frames.back().size());
    if (spec.withSound && spec.interleave) writeSoundChunk(f, f + 1);
  }
  if (spec.withSound && !spec.interleave) writeSoundChunk(0, spec.frames);
  // The end of the media data, before the movie atom is appended.
  info->mediaDataEnd = at;

  // Sample references, as the write stage groups them: contiguous frames share a record.
  std::vector<SampleReference64Record> refs;
  // Records are (offset, size, duration per sample, sample count, flags). A frame that starts
  // where the previous record ends extends it. Without sound, the six default frames of 3072 bytes
  // become one record of 18432 bytes and 6 samples; interleaved sound keeps each frame separate.
  for (int f = 0; f < spec.frames; ++f) {
    SampleReference64Record r{info->frameOffsets[size_t(f)], UInt32(info->frames[size_t(f)].size()),
                              spec.frameDuration, 1, 0};
    if (!refs.empty() && refs.back().dataOffset + refs.back().dataSize == r.dataOffset) {
      refs.back().dataSize += r.dataSize;
      refs.back().numberOfSamples += 1;
    } else {
      refs.push_back(r);
    }
  }
  // With zero frames no video reference is added.
  if (err == noErr && !refs.empty())
    err = AddMediaSampleReferences64(videoMedia, reinterpret_cast<SampleDescriptionHandle>(imageDesc),
                                     SInt32(refs.size()), refs.data(), nullptr);
  if (err == noErr && soundMedia) {
    std::vector<SampleReference64Record> soundRefs;
    for (size_t i = 0; i < info->soundChunkOffsets.size(); ++i) {
      UInt32 n = info->soundChunkSamples[i];
      // One record per chunk: n samples of duration 1, n * channels * 2 bytes (1920 * 2 * 2 = 7680
      // with the defaults).
      soundRefs.push_back(SampleReference64Record{info->soundChunkOffsets[i], n * UInt32(spec.channels) * 2, 1, n, 0});
    }
    err = AddMediaSampleReferences64(soundMedia, reinterpret_cast<SampleDescriptionHandle>(soundDesc),
                                     SInt32(soundRefs.size()), soundRefs.data(), nullptr);
  }
  // The whole media goes into its track at time 0, at rate 1.0 (fixed1).
  if (err == noErr) err = InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(videoMedia), fixed1);
  if (err == noErr && soundMedia)
    err = InsertMediaIntoTrack(GetMediaTrack(soundMedia), 0, 0, GetMediaDuration(soundMedia), fixed1);
  // The size patch (32-bit form; fixtures stay small) and the movie atom behind the data.
  if (err == noErr) {
    UInt8 size[4];
    // The mdat atom spans offset 8 to the end of the media data, so its size is at - 8. Six
    // 3072-byte frames without sound: at = 18448, size 18440. This runs before the movie atom
    // moves `at` further.
    PL_PutBE32(size, UInt32(at - 8));
    err = PL_WriteFully(fd, 8, size, 4);
  }
  // The movie atom is serialised for the same data reference and appended after the media data.
  Handle atom = err == noErr ? NewHandle(0) : nullptr;
  if (err == noErr) err = PutMovieForDataRefIntoHandle(movie, dataRef, dataRefType, atom);
  if (err == noErr) append(*atom, size_t(GetHandleSize(atom)));
  if (atom) DisposeHandle(atom);
  // Cleanup runs on every path that got past CreateMovieStorage.
  if (fd >= 0) close(fd);
  DisposeHandle(reinterpret_cast<Handle>(imageDesc));
  DisposeHandle(reinterpret_cast<Handle>(soundDesc));
  DisposeMovie(movie);
  DisposeHandle(dataRef);
  return err;
}

// The same layout as WriteFixtureMovie, with one video track and one reference record per sample
// (no merging). desc stays the caller's and is not disposed here.
OSStatus WriteCompressedMovie(const std::string &path, ImageDescriptionHandle desc,
                              const std::vector<std::vector<uint8_t>> &samples, TimeScale timeScale,
                              TimeValue frameDuration) {
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  OSStatus err = PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &dataRefType);
  if (err != noErr) return err;
  Movie movie = nullptr;
  err = CreateMovieStorage(dataRef, dataRefType, 'TVOD', -1, SInt32(createMovieFileDeleteCurFile), nullptr, &movie);
  if (err != noErr) {
    DisposeHandle(dataRef);
    return err;
  }
  SetMovieTimeScale(movie, timeScale);
  // The cast to Fixed comes before the shift so the 16-bit width and height widen first.
  Track video = NewMovieTrack(movie, Fixed((*desc)->width) << 16, Fixed((*desc)->height) << 16, 0);
  Media media = NewTrackMedia(video, VideoMediaType, timeScale, nullptr, 0);
  err = GetMoviesError();
  int fd = err == noErr ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (err == noErr && fd < 0) err = ioErr;
  SInt64 at = 0;
  auto append = [&](const void *bytes, size_t n) {
    if (err == noErr) err = PL_WriteFully(fd, UInt64(at), bytes, n);
    at += SInt64(n);
  };
  UInt8 header[16];
  PL_PutBE32(header, 8);
  PL_PutBE32(header + 4, 'wide');
  PL_PutBE32(header + 8, 8);
  PL_PutBE32(header + 12, 'mdat');
  append(header, 16);
  for (const std::vector<uint8_t> &sample : samples) {
    // Built before append, so the record holds the sample's start offset.
    SampleReference64Record r{at, UInt32(sample.size()), frameDuration, 1, 0};
    append(sample.data(), sample.size());
    if (err == noErr)
      err = AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), 1, &r, nullptr);
  }
  if (err == noErr) err = InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(media), fixed1);
  if (err == noErr) {
    UInt8 size[4];
    PL_PutBE32(size, UInt32(at - 8));
    err = PL_WriteFully(fd, 8, size, 4);
  }
  Handle atom = err == noErr ? NewHandle(0) : nullptr;
  if (err == noErr) err = PutMovieForDataRefIntoHandle(movie, dataRef, dataRefType, atom);
  if (err == noErr) append(*atom, size_t(GetHandleSize(atom)));
  if (atom) DisposeHandle(atom);
  if (fd >= 0) close(fd);
  DisposeMovie(movie);
  DisposeHandle(dataRef);
  return err;
}

std::vector<std::vector<uint8_t>> DecodeVideoWithFfmpeg(const std::string &path, int width, int height) {
  std::string raw;
  // ffmpeg's exit status is ignored: whatever complete frames reached stdout are returned.
  RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -map 0:v:0 -f rawvideo -pix_fmt uyvy422 -", &raw);
  size_t frameSize = size_t(width) * size_t(height) * 2;
  std::vector<std::vector<uint8_t>> frames;
  // A zero frame size would never advance the loop below, so it returns empty.
  if (frameSize == 0) return frames;
  for (size_t at = 0; at + frameSize <= raw.size(); at += frameSize)
    frames.emplace_back(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + frameSize));
  return frames;
}

// 10 * log10(255² / mean squared error) over every byte. If every byte differs by 1, the MSE is 1
// and the result is about 48.1 dB. Returns 0 for unequal sizes or empty input.
double PeakSignalToNoise(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical pictures would divide by zero, so 99 is returned instead.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

OSStatus OpenMovieAtPath(const std::string &path, Movie *movie) {
  Handle dataRef = nullptr;
  OSType type = 0;
  OSStatus err = PL_NewDataReferenceFromPath(path.c_str(), &dataRef, &type);
  if (err != noErr) return err;
  err = NewMovieFromDataRef(movie, 0, nullptr, dataRef, type);
  // The data reference is disposed whether or not the movie opened.
  DisposeHandle(dataRef);
  return err;
}

std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  // True only when the stream is still good after the truncating write.
  return bool(out);
}

// Only stdout is captured; the pipe is drained to EOF before pclose waits for the child. Returns
// -1 when popen fails or the child does not exit normally (e.g. killed by a signal).
int RunCommand(const std::string &command, std::string *output) {
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
    if (output) output->append(buf, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool MakeWithFfmpeg(const std::string &arguments, const std::string &path) {
  // Only the path is quoted here; the arguments go to the shell as given. -threads 1 comes after
  // the arguments, so it applies to the output's encoding.
  return RunCommand("ffmpeg -v error -y " + arguments + " -threads 1 " + ShellQuote(path)) == 0;
}

bool EncoderExists(const std::string &encoder) {
  // The list is asked for once per process: a test program may ask for many encoders.
  static const std::string encoders = [] {
    std::string out;
    RunCommand("ffmpeg -hide_banner -encoders 2>/dev/null", &out);
    return out;
  }();
  // The spaces around the name keep "libx264" from matching "libx264rgb". When ffmpeg cannot run,
  // the list is empty and every encoder reads as missing.
  return encoders.find(" " + encoder + " ") != std::string::npos;
}

bool RequireFfmpeg() {
  // Asked once per process; a missing tool fails every test that needs it rather than skipping it, since a
  // skipped test on a machine without the tools would look green.
  static const char *const missing = RunCommand("ffmpeg -version >/dev/null 2>&1") != 0    ? "ffmpeg"
                                     : RunCommand("ffprobe -version >/dev/null 2>&1") != 0 ? "ffprobe"
                                                                                           : nullptr;
  if (missing != nullptr)
    ADD_FAILURE() << missing << " is not on PATH: this test makes or checks movies with it (install the Debian "
                  << "package ffmpeg)";
  return missing == nullptr;
}

std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    // Each quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string DecodeLumaWithFfmpeg(const std::string &path) {
  std::string packed;
  // One thread: the pictures a decoder makes of damage differ with its number of threads.
  if (RunCommand("ffmpeg -v error -threads 1 -i " + ShellQuote(path) +
                     " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt uyvy422 -",
                 &packed) != 0)
    return std::string();
  // In uyvy422 the luma bytes are the odd ones (Cb Y0 Cr Y1: indices 1 and 3), so the result is
  // half the size. A failing ffmpeg returns empty, dropping any partial output.
  std::string luma(packed.size() / 2, '\0');
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = packed[2 * i + 1];
  return luma;
}

void ExpectLumaOfEveryFrameIsFfmpegs(const std::string &source, const std::string &result, int width, int height,
                                     int frames) {
  const std::string before = DecodeLumaWithFfmpeg(source), after = DecodeLumaWithFfmpeg(result);
  const size_t frameBytes = size_t(width) * size_t(height);
  // ASSERT_EQ returns from this function on failure, so the frame loop runs only with equal-sized
  // decodes of the expected length.
  ASSERT_EQ(size_t(frames) * frameBytes, before.size()) << "ffmpeg's decode of the source";
  ASSERT_EQ(before.size(), after.size()) << "ffmpeg's decode of the result";
  for (size_t k = 0; k * frameBytes < before.size(); ++k) {
    if (before.compare(k * frameBytes, frameBytes, after, k * frameBytes, frameBytes) == 0) continue;
    // For a mismatched frame, every source picture is searched for one that matches exactly; -1
    // means none does.
    long found = -1;
    for (size_t j = 0; j * frameBytes < before.size() && found < 0; ++j)
      if (before.compare(j * frameBytes, frameBytes, after, k * frameBytes, frameBytes) == 0) found = long(j);
    ADD_FAILURE() << "output frame " << k << " is not ffmpeg's picture " << k << " (it is " << found << ")";
  }
}

std::vector<uint8_t> GarbleJpegHeaders(std::vector<uint8_t> bytes, int nth) {
  const uint8_t start[] = {0xFF, 0xD8, 0xFF}, scan[] = {0xFF, 0xDA};
  // Finds the nth FF D8 FF (a start marker followed by another marker); ++at steps past each match
  // so the next search finds the next one.
  auto at = bytes.begin();
  for (int k = 0;; ++k, ++at) {
    at = std::search(at, bytes.end(), std::begin(start), std::end(start));
    if (at == bytes.end()) return {};
    if (k == nth) break;
  }
  const auto sos = std::search(at, bytes.end(), std::begin(scan), std::end(scan));
  if (sos == bytes.end()) return {};
  // Any byte below 0x80 starts no marker.
  uint32_t seed = 11;
  // Overwrites from that start marker through the two bytes of FF DA. The fixed-seed linear
  // congruential sequence gives the same bytes on every run, and masking to 0x7F keeps any 0xFF
  // out.
  for (auto p = at; p != sos + 2; ++p) {
    seed = seed * 1664525u + 1013904223u;
    *p = uint8_t((seed >> 8) & 0x7F);
  }
  return bytes;
}

bool StripCompositionOffsets(const std::string &path) {
  std::vector<uint8_t> bytes = ReadWholeFile(path);
  const std::string tag = "ctts";
  // The search is over raw bytes, and the last occurrence is taken; only the 4-byte type changes,
  // so the box keeps its size.
  auto at = std::find_end(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  if (at == bytes.end()) return false;
  std::copy_n("free", 4, at);
  return WriteWholeFile(path, bytes);
}

std::vector<ProbedPacket> ProbeVideoPackets(const std::string &path) {
  std::vector<ProbedPacket> packets;
  std::string out;
  // A failing ffprobe leaves the list empty.
  if (RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,size,pos -of csv=p=0 " +
                     ShellQuote(path),
                 &out) != 0)
    return packets;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    ProbedPacket p;
    char comma = 0;
    std::istringstream fields(line);
    // Each line reads as pts, comma, size, comma, pos; a line whose fields don't all parse as
    // numbers is dropped.
    if (fields >> p.pts >> comma >> p.size >> comma >> p.pos) packets.push_back(p);
  }
  return packets;
}

size_t LastShownPacket(const std::vector<ProbedPacket> &packets) {
  if (packets.empty()) return 0;
  // max_element returns the first of equal maxima. pts 0, 0.12, 0.04 gives index 1.
  return size_t(std::max_element(packets.begin(), packets.end(),
                                 [](const ProbedPacket &a, const ProbedPacket &b) { return a.pts < b.pts; }) -
                packets.begin());
}

std::map<std::string, std::string> ProbeStream(const std::string &path, const std::string &stream) {
  std::string out;
  // -count_frames makes ffprobe decode the stream to count its frames. The exit status is ignored,
  // so a failure gives an empty map.
  RunCommand("ffprobe -v error -count_frames -select_streams " + stream + " -show_streams -of default=nw=1 " +
                 ShellQuote(path),
             &out);
  std::map<std::string, std::string> entries;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t eq = line.find('=');
    // Each line splits at its first '=', so a value may hold '='; a repeated key keeps the last
    // line's value.
    if (eq != std::string::npos) entries[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return entries;
}

}  // namespace bz_test
