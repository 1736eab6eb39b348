// Movie fixtures for tests: small QuickTime movies written by our own writer the way the engine writes
// its output (16-byte header, data appended, sample references, size patch, movie atom appended), and
// helpers for the ffmpeg/ffprobe tools that make and check files in formats we do not write.
#pragma once

#include "platform/movie/movie_types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace bz_test {

struct FixtureMovieSpec {
  int width = 48;
  int height = 32;
  int frames = 6;
  TimeScale movieTimeScale = 600;
  TimeScale videoTimeScale = 2500;
  TimeValue frameDuration = 100;  // 25 frames per second
  bool withSound = true;
  int soundRate = 48000;
  int channels = 2;
  // Sound chunks between the frames (one per frame) rather than all after the video.
  bool interleave = true;
};

// What was written, for comparisons.
struct FixtureMovieInfo {
  std::vector<std::vector<uint8_t>> frames;  // '2vuy' bytes of each frame
  std::vector<SInt64> frameOffsets;
  std::vector<uint8_t> sound;                // 'twos' bytes (16-bit big-endian, interleaved channels)
  std::vector<SInt64> soundChunkOffsets;
  std::vector<UInt32> soundChunkSamples;
  SInt64 mediaDataEnd = 0;                   // file size before the movie atom
};

// The '2vuy' bytes of one frame of the fixture: a pattern that differs in every frame and line.
std::vector<uint8_t> FixtureFramePattern(int frame, int width, int height);

// The image description of the fixture's video ('2vuy', 86 bytes, no extensions). Owned: DisposeHandle.
ImageDescriptionHandle NewFixtureImageDescription(int width, int height);
// The sound description of the fixture ('twos', version 0). Owned: DisposeHandle.
SoundDescriptionHandle NewFixtureSoundDescription(int channels, int rate);

// Writes the fixture movie at `path` (replacing a file there). Returns the first failing call's error.
OSStatus WriteFixtureMovie(const std::string &path, const FixtureMovieSpec &spec, FixtureMovieInfo *info);

// Opens the movie at a path for reading; noErr and *movie, or the error of NewMovieFromDataRef.
OSStatus OpenMovieAtPath(const std::string &path, Movie *movie);

std::vector<uint8_t> ReadWholeFile(const std::string &path);
bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &bytes);

// True when both ffmpeg and ffprobe can be run; otherwise the running test fails with a message naming the
// missing tool. Tests that need them start with `if (!bz_test::RequireFfmpeg()) return;`.
bool RequireFfmpeg();
// Runs a shell command; returns its exit status and, when asked, its standard output.
int RunCommand(const std::string &command, std::string *output = nullptr);
// Makes the file at `path` with ffmpeg from `arguments` (its inputs and output options), with one encoding thread
// so that the file is the same bytes on any machine; true when ffmpeg succeeded.
bool MakeWithFfmpeg(const std::string &arguments, const std::string &path);
// True when the system's ffmpeg has the encoder of that name (as `ffmpeg -encoders` lists it), e.g. "libx264";
// tests of formats that only some builds of ffmpeg can write skip themselves without it.
bool EncoderExists(const std::string &encoder);
// ffprobe's key=value entries of one stream ("v:0", "a:0"), e.g. {"codec_name", "rawvideo"}.
std::map<std::string, std::string> ProbeStream(const std::string &path, const std::string &stream);
// One packet of a stream as ffprobe lists it: its display time in seconds, its size and byte position.
struct ProbedPacket {
  double pts = 0;
  size_t size = 0, pos = 0;
};
// The picture stream's packets in decode order; empty when ffprobe fails.
std::vector<ProbedPacket> ProbeVideoPackets(const std::string &path);
// The index of the packet shown last (the latest display time); 0 for none.
size_t LastShownPacket(const std::vector<ProbedPacket> &packets);
// Writes a movie of one video track at `path` whose samples are the given compressed frames, described by
// desc (the caller's), each lasting frameDuration at timeScale. Returns the first failing call's error.
OSStatus WriteCompressedMovie(const std::string &path, ImageDescriptionHandle desc,
                              const std::vector<std::vector<uint8_t>> &samples, TimeScale timeScale = 2500,
                              TimeValue frameDuration = 100);
// The video of a file decoded by ffmpeg into '2vuy' frames (uyvy422) of its stored size; empty on failure.
std::vector<std::vector<uint8_t>> DecodeVideoWithFfmpeg(const std::string &path, int width, int height);
// The luma planes of a file's pictures as ffmpeg decodes them into '2vuy' (uyvy422, video range: a full-range
// JPEG's luma is scaled as libswscale scales it), in the decoder's output order (-fps_mode passthrough: the n-th
// picture the decoder puts out is the n-th here), one byte a pixel; empty on failure.
std::string DecodeLumaWithFfmpeg(const std::string &path);
// Checks that `result` has `frames` pictures and that each one's luma is, byte for byte, ffmpeg's picture of the
// same index in `source` (both through DecodeLumaWithFfmpeg); a failure names the picture that came instead, to
// tell a lost or misplaced picture from a wrong one.
void ExpectLumaOfEveryFrameIsFfmpegs(const std::string &source, const std::string &result, int width, int height,
                                     int frames);
// Makes an MP4 or QuickTime file keep only the decode order, as some stream recorders write it: its composition
// offsets box (the last one of the name: the movie atom follows the media data) becomes a free box of the same
// size, so every sample is shown at its decode time. False when it has none (or cannot be written).
bool StripCompositionOffsets(const std::string &path);
// The file with the `nth` (from 0) JPEG picture's headers, from its start marker to its scan's, overwritten with
// bytes that hold no marker: libavcodec finds no picture in that sample and refuses it. Empty when the file has
// no such picture.
std::vector<uint8_t> GarbleJpegHeaders(std::vector<uint8_t> bytes, int nth);
// Peak signal-to-noise ratio in dB of two equal-sized byte pictures (all samples alike); 99 when equal.
double PeakSignalToNoise(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Quotes a path for the shell.
std::string ShellQuote(const std::string &text);

}  // namespace bz_test
