// The sound inside DV frames ('vdva': audio blocks within each DV video frame), extracted through
// libavformat's DV reader into PCM.
//
// Main thread or any thread that may read the movie.
#pragma once

#include "platform/movie/movie_types.h"

#include <cstddef>

struct AVDVProfile;

// The sound of the DV frames of the media (a DV video media, or a 'vdva' sound media whose samples are DV
// frames) that begin at media time mediaStart or after it, within mediaDuration (-1: to the end), a frame
// shown for more than one frame time followed by a silence for the rest (none when no frame begins in the
// stretch; a dropout's frame is a silence): interleaved 16-bit big-endian
// ('twos') samples of the first pair of channels in pcm (resized), with their rate, channel count and frame
// count. kPL_NoDVAudioErr when the frames hold no sound; kPL_DVFramesErr when they are no DV frames; the
// movie's errors for frames that cannot be read.
enum : OSStatus {
  kPL_NoDVAudioErr = -2049,  // the DV frames carry no sound
  kPL_DVFramesErr = -2050,   // the samples are no DV frames
};
OSStatus PL_ExtractDVAudio(Media dvMedia, TimeValue mediaStart, TimeValue mediaDuration, Handle pcm,
                           UInt32 *sampleRate, UInt16 *channels, UInt32 *frames);

// The same sound handed on as it is read, one DV reader packet at a time (a few thousand samples), so that
// no more than a packet is held whatever the stretch's length: sink gets interleaved 16-bit big-endian
// samples (bytes a multiple of 2 x channels), their rate and channels, and the share of the stretch read so far
// (0 to 1). A sink's error ends the extraction and is returned. kPL_NoDVAudioErr when no sound came.
typedef OSStatus (*PL_DVAudioSinkProc)(const UInt8 *samples, size_t bytes, UInt32 sampleRate, UInt16 channels,
                                       double fractionRead, void *refCon);
// *dropoutSeconds (may be NULL) gets the seconds of silence handed on in the place of dropouts' sound.
OSStatus PL_ExtractDVAudioStream(Media dvMedia, TimeValue mediaStart, TimeValue mediaDuration, PL_DVAudioSinkProc sink,
                                 void *refCon, Float64 *dropoutSeconds = nullptr);
// The seconds of silence that the last export of the movie's DV sound to a file (the sound copy's) put in the
// place of dropouts' sound; 0 before any.
Float64 PL_GetMovieDVDropoutSilence(Movie movie);

// The profile of a DV frame of `size` bytes from its first blocks (only the first DV_PROFILE_BYTES are read):
// NULL where they are no DV frame's (a header block, then a subcode block) or where the profile's frame is
// longer than the bytes. A tape's dropout (zeros, or noise where a frame should be) has none; libavcodec would
// take its zeros for a frame of another kind, whose picture and sound are none of the stream's.
const AVDVProfile *PL_DVFrameProfile(const UInt8 *frame, size_t size);
// Whether a DV frame of `size` bytes is a tape's dropout rather than a frame of a stream whose frames are
// `streamFrameSize` bytes: its first blocks name no profile, or the profile of frames of another size (noise
// that reads as DV of another kind). Its picture and its sound are none of the stream's: the decoder gives no
// picture for it and the sound reader a silence.
bool PL_IsDVDropout(const UInt8 *frame, size_t size, size_t streamFrameSize);
