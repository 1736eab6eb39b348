// Movie importers: 'eat ' components that turn a file of another kind into tracks of a movie.
//
//   'AIFF' "AIFF"  manufacturer 'soun'  an AIFF or AIFF-C file as a sound track whose media refers to the
//                                       file's samples (nothing is copied)
//
// Main thread (imports change the movie, which the main thread owns).
#pragma once

#include "platform/movie/components.h"
#include "platform/movie/movie_progress.h"
#include "platform/movie/movie_types.h"

#include <vector>

typedef ComponentInstance MovieImportComponent;

enum : OSType { MovieImportType = 'eat ' };

// Component flags of importers.
enum : UInt32 { canMovieImportHandles = 1u << 0, canMovieImportFiles = 1u << 1 };
// Flags of MovieImportDataRef: in, create a new track (else targetTrack is used); out, a track was used.
enum : SInt32 { movieImportCreateTrack = 1, movieImportMustUseTrack = 2, movieImportResultUsedMultipleTracks = 8 };

// The procedure told about the progress of imports (null removes it); refcon is handed to it.
ComponentResult MovieImportSetProgressProc(MovieImportComponent ci, MovieProgressUPP proc, SRefCon refcon);
// Imports the file at the data reference into theMovie at movie time atTime. Only new tracks are made:
// inFlags must hold movieImportCreateTrack (else paramErr). *usedTrack (may be null) gets the new track and
// *addedDuration (may be null) its duration in movie time (clamped to 32 bits); *outFlags (may be null) is 0. A
// file that is no AIFF, or whose sound does not fit a media (no frames, a rate above 65535 Hz) gives
// kPL_AIFFFormatErr, and nothing is added to the movie on failure. A non-zero answer of the progress
// procedure stops the import with it.
ComponentResult MovieImportDataRef(MovieImportComponent ci, Handle dataRef, OSType dataRefType, Movie theMovie,
                                   Track targetTrack, Track *usedTrack, TimeValue atTime, TimeValue *addedDuration,
                                   SInt32 inFlags, SInt32 *outFlags);

// The sample references of an AIFF file's frames from dataOffset: records of at most kPL_AIFFRecordBytes each (a
// record's size has 32 bits), every one a whole number of frames, together all the frames. Empty for no frames
// or a frame larger than a record. May throw std::bad_alloc.
enum : UInt32 { kPL_AIFFRecordBytes = 1u << 30 };
std::vector<SampleReference64Record> PL_AIFFSampleRecords(SInt64 dataOffset, UInt64 frames, UInt64 frameBytes);

// Registers the importers with the Component Manager (done once, on its first use).
void PL_RegisterMovieImporters();
