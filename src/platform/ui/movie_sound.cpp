// Movie sound segments rendered to WAVE files and played as system sounds.
#include "platform/ui/movie_sound.h"

#include "platform/core/files.h"
#include "platform/core/mac_errors.h"
#include "platform/movie/core_audio_types.h"
#include "platform/movie/movie_audio_extraction.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/toolbox_time.h"
#include "platform/ui/system_sounds.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Appends the low bytes of value, least significant first. For example, 0x12345678 with 4 bytes
// gives 78 56 34 12; with 2 bytes only 78 56 are written.
void PutLE(std::vector<UInt8> &out, UInt32 value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(UInt8(value >> (8 * i)));
}

// The 44-byte header of a plain PCM WAVE file.
std::vector<UInt8> WaveHeader(UInt32 sampleRate, UInt16 channels, UInt32 dataBytes) {
  std::vector<UInt8> h;
  // Samples are 16-bit, so a frame takes 2 bytes per channel. Stereo at 44100 Hz gives 4 bytes per
  // frame and a byte rate of 176400.
  const UInt32 bytesPerFrame = UInt32(channels) * 2;
  for (char c : std::string("RIFF")) h.push_back(UInt8(c));
  // The RIFF size counts everything after this field: the remaining 36 header bytes plus the data.
  // So 1000 data bytes give 1036.
  PutLE(h, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) h.push_back(UInt8(c));
  PutLE(h, 16, 4);
  PutLE(h, 1, 2);  // PCM
  PutLE(h, channels, 2);
  PutLE(h, sampleRate, 4);
  PutLE(h, sampleRate * bytesPerFrame, 4);
  PutLE(h, bytesPerFrame, 2);
  PutLE(h, 16, 2);
  for (char c : std::string("data")) h.push_back(UInt8(c));
  PutLE(h, dataBytes, 4);
  return h;
}

// Renders the stretch as interleaved 16-bit samples.
OSStatus RenderSegment(Movie movie, TimeValue startTime, TimeValue duration, AudioStreamBasicDescription *format,
                       std::vector<SInt16> *samples) {
  MovieAudioExtractionRef session = nullptr;
  OSStatus err = MovieAudioExtractionBegin(movie, 0, &session);
  if (err != noErr) return err;
  AudioStreamBasicDescription asbd{};
  err = MovieAudioExtractionGetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                        kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                        sizeof asbd, &asbd, nullptr);
  if (err == noErr) {
    // Asks for packed, signed, native-endian 16-bit samples, keeping the movie's own sample rate
    // and channel count.
    asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked | kAudioFormatFlagsNativeEndian;
    asbd.mBitsPerChannel = 16;
    asbd.mBytesPerFrame = asbd.mBytesPerPacket = asbd.mChannelsPerFrame * 2;
    asbd.mFramesPerPacket = 1;
    err = MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Audio,
                                          kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription,
                                          sizeof asbd, &asbd);
  }
  const TimeScale scale = GetMovieTimeScale(movie);
  if (err == noErr) {
    TimeRecord time{};
    time.scale = scale;
    time.value.hi = 0;
    // Only the low 32 bits carry the start time; the caller has already rejected negative times.
    time.value.lo = UInt32(startTime);
    err = MovieAudioExtractionSetProperty(session, kQTPropertyClass_MovieAudioExtraction_Movie,
                                          kQTMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof time, &time);
  }
  // Zero channels, a rate of zero or less, or a scale of zero or less would make the frame count
  // below meaningless, so they are rejected.
  if (err == noErr && (asbd.mChannelsPerFrame == 0 || asbd.mSampleRate <= 0 || scale <= 0)) err = paramErr;
  if (err == noErr) {
    const UInt32 channels = asbd.mChannelsPerFrame;
    // The duration in movie units becomes a rounded count of frames. For example, 600 units at
    // scale 600 and 44100 Hz give 44100 frames.
    UInt64 wanted = UInt64(double(duration) * asbd.mSampleRate / double(scale) + 0.5);
    samples->clear();
    std::vector<SInt16> chunk(size_t(4096) * channels);
    while (wanted > 0) {
      // Up to 4096 frames per fill, the size that chunk holds.
      UInt32 frames = UInt32(std::min<UInt64>(wanted, 4096));
      AudioBufferList list{};
      list.mNumberBuffers = 1;
      list.mBuffers[0] = {channels, frames * channels * 2, chunk.data()};
      UInt32 flags = 0;
      if ((err = MovieAudioExtractionFillBuffer(session, &frames, &list, &flags)) != noErr) break;
      samples->insert(samples->end(), chunk.begin(), chunk.begin() + size_t(frames) * channels);
      wanted -= std::min<UInt64>(wanted, frames);
      // Stops early when extraction yields no frames or reports completion, so there can be fewer
      // samples than wanted.
      if (frames == 0 || (flags & kQTMovieAudioExtractionComplete) != 0) break;
    }
    *format = asbd;
  }
  // The session is always ended, failures included. The first error wins over the error from
  // ending.
  const OSStatus endErr = MovieAudioExtractionEnd(session);
  return err != noErr ? err : endErr;
}

// A play's file goes once the sound service is done with it.
OSStatus RemoveAfterPlay(SystemSoundActionID action, void *userData) {
  auto *path = static_cast<std::string *>(userData);
  std::remove(path->c_str());
  delete path;
  SystemSoundRemoveActionID(action);
  return noErr;
}

}  // namespace

OSStatus PL_WriteMovieSoundWave(Movie movie, TimeValue startTime, TimeValue duration, const char *path) {
  if (movie == nullptr || path == nullptr || startTime < 0 || duration <= 0) return paramErr;
  // The stretch is clipped to the movie's end. A start at or past the end leaves no duration and
  // gives paramErr.
  duration = std::min<TimeValue>(duration, GetMovieDuration(movie) - startTime);
  if (duration <= 0) return paramErr;
  AudioStreamBasicDescription format{};
  std::vector<SInt16> samples;
  OSStatus err = RenderSegment(movie, startTime, duration, &format, &samples);
  if (err != noErr) return err;
  const UInt32 dataBytes = UInt32(samples.size() * 2);
  const std::vector<UInt8> header =
      WaveHeader(UInt32(format.mSampleRate + 0.5), UInt16(format.mChannelsPerFrame), dataBytes);
  std::FILE *file = std::fopen(path, "wb");
  if (file == nullptr) return ioErr;
  bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  // The samples are little-endian already (the native order here).
  if (written && dataBytes != 0) written = std::fwrite(samples.data(), 1, dataBytes, file) == dataBytes;
  // A failing fclose counts as a failed write too, since buffered bytes may be lost.
  if (std::fclose(file) != 0) written = false;
  if (!written) {
    // A partial file is removed, so a failed call leaves nothing at path.
    std::remove(path);
    return ioErr;
  }
  return noErr;
}

void PL_PlayMovieSegmentSound(Movie movie, TimeValue startTime, TimeValue duration) {
  const char *dir = std::getenv("TMPDIR");
  // mkstemps replaces the XXXXXX and keeps the 4-character ".wav" suffix.
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/brizel-sound-XXXXXX.wav";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return;
  // The descriptor only reserves a unique name; the WAVE writer reopens the file by its path.
  close(fd);
  FSRef ref{};
  SystemSoundActionID action = 0;
  if (PL_WriteMovieSoundWave(movie, startTime, duration, path.c_str()) != noErr ||
      FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr) != noErr ||
      SystemSoundGetActionID(&ref, &action) != noErr) {
    std::remove(path.c_str());
    return;
  }
  // The completion routine takes ownership of this heap copy of the path and frees it after the
  // play.
  auto *held = new std::string(path);
  if (SystemSoundSetCompletionRoutine(action, nullptr, nullptr, RemoveAfterPlay, held) != noErr) {
    SystemSoundRemoveActionID(action);
    std::remove(path.c_str());
    delete held;
    return;
  }
  // The file is removed later, by RemoveAfterPlay, once the sound has played.
  SystemSoundPlay(action);
}
