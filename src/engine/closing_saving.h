// Closing, saving and export of a project: the target movies finished and saved once the last write stage has
// closed its files (media inserted into the track, the 'mdat' size patched, the movie atom appended, the
// source's image-description extensions, field information, geometry and gamma given to the target, saved
// again, then the sound copied), the optional export of the saved movie through a movie exporter, the
// deletion of the files of a cancelled or failed project, and the clearing of the project record, which keeps
// only its settings.
//
// The application shell calls these on the main thread when the main task posts an ended execution: a
// finished project is saved, exported when asked and disposed; a cancelled, quitting or failed one has its
// files deleted and is disposed. Progress texts, the log and error alerts go through the engine's host.
#pragma once

#include "engine/runtime/application_errors.h"
#include "engine/runtime/project_types.h"
#include "platform/core/mac_types.h"
#include "platform/movie/movie_progress.h"
#include "platform/movie/movie_types.h"

// Finishes and saves every target movie in file order, then copies the sound when the "Copy sound"
// preference is on. The targets are written under their unfinished names (BZ_UnfinishedTargetName); once all
// is saved, each is flushed to the disk and takes its own name, replacing what had it. The first failure
// (a sound copy's too) ends the walk and is returned; every target not yet given its name is then deleted.
OSStatus BZ_SaveTargetMovies(BZ_ProjPtr project);
// Logs that movie fileNum (from 0) lost `lost` pictures at its start, which no decoder gives: the result
// starts with its first picture given. Nothing for 0.
void BZ_LogPicturesLostAtStart(SInt32 fileNum, SInt32 lost);
// Logs that movie fileNum (from 0) lost `seconds` of sound to `cause` ("damage inside the file"), a silence in
// its place. Nothing for 0.
void BZ_LogSoundSilenced(SInt32 fileNum, Float64 seconds, const char *cause);
// The name a target is written under until it has been saved whole: its own with ".unfinished" appended,
// its own shortened where both would not fit in 255 units.
HFSUniStr255 BZ_UnfinishedTargetName(const HFSUniStr255 &name);
// The temporary files of a run beside its result: the sound exported from DV frames and the saved movie
// while an export is made from it.
inline constexpr const char kBZ_TempAIFFFileName[] = "Temp AIFF file";
inline constexpr const char kBZ_TempMovieFileName[] = "Temp Movie File";
// The name of a run's temporary file of that kind: the target's unfinished name, a space and the kind, then
// " 2", " 3"... from counter 2 (when the name is taken); the target's name shortened to fit in 255 units. A
// run killed before it removed one leaves it named after the run.
HFSUniStr255 BZ_TemporaryFileName(const HFSUniStr255 &targetName, const char *kind, SInt32 counter);
// Deletes in the folder the files that a run for a target of this name left (BZ_TemporaryFileName of every
// kind and counter); nothing else, folders never. Failures are ignored: the new run names its own files
// past what remains.
void BZ_RemoveTemporaryFilesOfEarlierRuns(const FSRef *folder, const HFSUniStr255 &targetName);
// Expresses the input crop in the geometry of target 0's track: a clean aperture where the source has one
// (or aperture modes), else track dimensions, matrix offset and clip.
OSStatus BZ_ImplementCroppingInMetadata(BZ_ProjPtr project, Boolean maskBlackBars);
// Records the target's gamma in its image description (and the media), unless its 'nclc' states 2.2 already.
OSStatus BZ_SetTargetGamma(BZ_ProjPtr project, Media media, SInt32 fileNum);
// Closes the open data fork of every target and deletes its file; failures are ignored.
void BZ_DeleteProjectFiles(BZ_ProjPtr project);
// Clears the current project (gBZ.project) except its settings (noise levels zeroed) and resets the analysis
// data. The window is the project dialog's (may be NULL).
void BZ_DisposeProject(WindowRef window);
// Ends the white-line, noise-level and frame-difference analysis tasks (the black-bars task stays), frees the
// frame and preview caches and clears the analysis results that depend on the movie.
void BZ_DisposeDlgTaskData(BZ_DlgTaskData *dlgTaskData);
// Exports the saved target movie through the exporter of the output settings into a file of the target's
// name with the exporter's extension, written under that name's unfinished one (BZ_UnfinishedTargetName)
// and renamed once whole, replacing what had the name; the saved movie is renamed to the run's "Temp Movie
// File" (BZ_TemporaryFileName) for the export and deleted afterwards. A user cancel logs "Export canceled" and is
// no failure. Whenever no export file results (cancel or failure) the cleaned movie gets its own name back.
// The exporter is closed and the movie disposed on every path.
OSStatus BZ_MovieExportToDataRef(BZ_ProjPtr project);
// The exporter's progress procedure (refcon: the project): texts and bar of the progress items, rates every
// 5 seconds; -128 once the project's error is the user's cancel.
OSErr BZ_ExportProgressProc(Movie movie, SInt16 message, SInt16 whatOperation, Fixed percentDone, SRefCon refcon);
