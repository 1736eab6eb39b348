// The sound of a stretch of a movie, heard through the desktop's sound service: the mix of the movie's
// enabled sound tracks is rendered into a temporary WAVE file, which plays as a system sound and is removed
// once it has played. This is the application's segment player for StartMovie (movie_playback.h).
// Main thread.
#pragma once

#include "platform/movie/movie_types.h"

// Writes the mix of the movie's sound from startTime for duration (movie time) as 16-bit little-endian
// PCM at the tracks' rate and channels into a WAVE file at path; the segment is cut at the movie's end.
// noSoundTrackInMovieErr without an enabled sound track, noCodecErr for sound that cannot be read, paramErr
// for a missing argument or an empty segment, ioErr when the file cannot be written (nothing is left then).
OSStatus PL_WriteMovieSoundWave(Movie movie, TimeValue startTime, TimeValue duration, const char *path);

// The player: plays the stretch's sound and returns at once. A movie without sound, a failure to render it
// and a machine without sound output play nothing and tell no one (the sound service notes a missing
// output once on standard error); the temporary file never outlives the play.
void PL_PlayMovieSegmentSound(Movie movie, TimeValue startTime, TimeValue duration);
