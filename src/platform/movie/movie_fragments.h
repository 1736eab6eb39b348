// Movie fragments: the samples of a fragmented QuickTime or MP4 file ('mvex' in its movie atom), which lie in
// 'moof' atoms behind the movie atom, each describing the samples of the 'mdat' that follows it, as recorders,
// cameras and streaming packagers write them. They are read into the tracks' sample tables, so that the movie
// is a flat one from then on, with its durations, sound and edits.
#pragma once

#include "platform/movie/movie_model.h"

// Reads the fragments among the top-level atoms of the open file from `from` (behind the movie atom) on into the
// tracks of `movie`, just parsed from that file's movie atom; gives each track without an edit list its edits
// then, and leaves the movie without its 'mvex'. A movie without fragments is left alone.
// Damage is read as far as it can be, as other readers read it: samples that do not lie within a media data
// atom are left out, and time that a lost fragment leaves empty is filled, the picture before it shown longer
// and the sound silent, with the pictures lost counted in movie->picturesLostInside (at the end,
// picturesLeftOut) and the silence in soundSilenced. Where segment indexes ('sidx') or 'mehd' state how long the
// file was, fragments cut off whole at its end are counted too: their pictures in picturesLeftOut, their sound's
// seconds in soundCutAtEnd. A fragment atom whose header or contents cannot be read ends the walk there. The
// read's error, memFullErr, or noErr.
OSStatus PL_ReadMovieFragments(int fd, UInt64 fileSize, UInt64 from, PL_MovieRecord *movie);
