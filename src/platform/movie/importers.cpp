// Movie importers.
#include "platform/movie/importers.h"

#include "platform/core/files.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"
#include "platform/movie/sound_files.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// Per-instance storage for the progress procedure and refcon set by MovieImportSetProgressProc.
// Both are null until one is set, and imports skip every progress call while the procedure is
// null.
struct ImporterInstance {
  MovieProgressUPP progress;
  SRefCon progressRefCon;
};

OSErr Open(const void *, void **storage) {
  *storage = new ImporterInstance{nullptr, nullptr};
  return noErr;
}

void Close(void *storage) { delete static_cast<ImporterInstance *>(storage); }

const PL_ComponentFuncs kFuncs = {Open, Close, nullptr, 0, nullptr, nullptr, nullptr};
const int kAIFFImporter = 0;  // its address is the refCon that marks our instances

// Returns null for an instance of any other component, checked by its component's refCon being the
// address of kAIFFImporter. The storage cast is only made for instances this file registered.
ImporterInstance *InstanceOf(MovieImportComponent ci) {
  if (PL_GetComponentRefCon(PL_GetComponentOfInstance(ci)) != &kAIFFImporter) return nullptr;
  return static_cast<ImporterInstance *>(PL_GetComponentInstanceStorage(ci, MovieImportType));
}

// The header of the AIFF file at the path.
OSErr ReadHeader(const std::string &path, PL_AIFFInfo *info) {
  // Opens the file's data fork read-only and closes it after the header read, whether that read
  // succeeded or not. When the path or the open fails, there is nothing to close.
  FSRef ref{};
  OSErr err = OSErr(FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr));
  FSIORefNum fork = 0;
  if (err == noErr) err = FSOpenFork(&ref, 0, nullptr, fsRdPerm, &fork);
  if (err != noErr) return err;
  err = OSErr(PL_ReadAIFFHeader(fork, info));
  FSCloseFork(fork);
  return err;
}

}  // namespace

// Each record covers as many whole frames as fit in kPL_AIFFRecordBytes. For example, with 4-byte
// frames perRecord is 268435456 frames, so 600000000 frames give records of 268435456, 268435456
// and 63129088 frames, at dataOffset, dataOffset + 2^30 and dataOffset + 2^31.
std::vector<SampleReference64Record> PL_AIFFSampleRecords(SInt64 dataOffset, UInt64 frames, UInt64 frameBytes) {
  std::vector<SampleReference64Record> records;
  // A frame larger than a record would make perRecord 0, and the loop would then never advance.
  if (frames == 0 || frameBytes == 0 || frameBytes > kPL_AIFFRecordBytes) return records;
  const UInt64 perRecord = kPL_AIFFRecordBytes / frameBytes;
  for (UInt64 done = 0; done < frames;) {
    const UInt64 n = std::min(perRecord, frames - done);
    records.push_back({dataOffset + SInt64(done * frameBytes), UInt32(n * frameBytes), 1, UInt32(n), 0});
    done += n;
  }
  return records;
}

namespace {

// A new sound track from atTime whose media refers to the file's samples; nothing is left behind on failure.
OSErr ImportAIFF(Handle dataRef, OSType dataRefType, const PL_AIFFInfo &info, Movie movie, TimeValue atTime,
                 Track *newTrack) {
  // Plain AIFF is big-endian two's complement; AIFF-C names its format.
  OSType format = info.compression == 'NONE' ? 'twos' : info.compression;
  // Big-endian samples wider than 16 bits take 'in24' when exactly 24 bits wide, else 'in32'.
  if (info.sampleSize > 16 && format == 'twos') format = info.sampleSize == 24 ? 'in24' : 'in32';
  // Written as a negated range so that a NaN rate, which fails both comparisons, is refused too.
  if (!(info.sampleRate >= 1 && info.sampleRate <= 65535)) return kPL_AIFFFormatErr;
  // Bytes per sample are rounded up, then multiplied by the channels: 2 channels of 24 bits give
  // 6-byte frames. A partial frame at the data's end is dropped.
  const UInt64 frameBytes = UInt64(info.numChannels) * UInt64((info.sampleSize + 7) / 8);
  const UInt64 frames = frameBytes > 0 ? info.dataSize / frameBytes : 0;
  if (frames == 0) return kPL_AIFFFormatErr;
  // The rounded rate becomes the media's time scale, so one media time unit is one frame, matching
  // the duration of 1 per sample in each record.
  const TimeScale scale = TimeScale(std::lround(info.sampleRate));
  Track track = NewMovieTrack(movie, 0, 0, 0x100);
  Media media = track != nullptr ? NewTrackMedia(track, SoundMediaType, scale, dataRef, dataRefType) : nullptr;
  // One error check covers both NewMovieTrack and NewTrackMedia. A null media reported without an
  // error becomes invalidMedia.
  OSErr err = GetMoviesError();
  if (err == noErr && media == nullptr) err = invalidMedia;
  Handle desc = err == noErr ? NewHandleClear(sizeof(SoundDescription)) : nullptr;
  if (err == noErr && desc == nullptr) err = memFullErr;
  if (err == noErr) {
    SoundDescription &d = *reinterpret_cast<SoundDescription *>(*desc);
    d.descSize = sizeof(SoundDescription);
    d.dataFormat = format;
    d.dataRefIndex = 1;
    d.numChannels = info.numChannels;
    d.sampleSize = info.sampleSize;
    // The rate as 16.16 fixed: 44100 Hz gives 2890137600, which fits UInt32 because the rate is at
    // most 65535.
    d.sampleRate = UInt32(std::lround(info.sampleRate * 65536.0));
    // A record states its bytes in 32 bits: longer sound (past six hours of 48 kHz stereo) takes several.
    std::vector<SampleReference64Record> records;
    try {
      records = PL_AIFFSampleRecords(info.dataOffset, frames, frameBytes);
    } catch (const std::bad_alloc &) {
      err = memFullErr;
    }
    if (err == noErr)
      err = AddMediaSampleReferences64(media, reinterpret_cast<SampleDescriptionHandle>(desc), SInt32(records.size()),
                                       records.data(), nullptr);
  }
  // Media time in the model is 64 bits; the toolbox call's 32-bit duration would cut sound past 2^31 frames.
  if (err == noErr && atTime > 0) err = PL_TrackInsertEdit(track, 0, PL_Edit{atTime, -1, fixed1});
  // The sound's edit starts at media time 0 at rate 1, spans the whole media converted to movie
  // time, and sits at atTime behind the empty edit that fills the movie time before it.
  if (err == noErr)
    err = PL_TrackInsertEdit(track, atTime,
                             PL_Edit{PL_MediaToMovieDuration(media->duration, scale, movie->timeScale, fixed1), 0, fixed1});
  // The description handle is disposed on success and on failure alike.
  if (desc != nullptr) DisposeHandle(desc);
  if (err != noErr) {
    // On any failure the new track is disposed, so the movie keeps nothing of the import.
    if (track != nullptr) DisposeMovieTrack(track);
    return err;
  }
  *newTrack = track;
  return noErr;
}

}  // namespace

// Registers a single 'eat ' component, subtype 'AIFF', manufacturer 'soun', importing files. Its
// refCon is the address that InstanceOf checks.
void PL_RegisterMovieImporters() {
  PL_ComponentDefinition definition{
      {MovieImportType, 'AIFF', 'soun', canMovieImportFiles, 0}, "AIFF", "AIFF", &kFuncs, &kAIFFImporter};
  PL_RegisterComponent(&definition, nullptr);
}

ComponentResult MovieImportSetProgressProc(MovieImportComponent ci, MovieProgressUPP proc, SRefCon refcon) {
  ImporterInstance *importer = InstanceOf(ci);
  if (importer == nullptr) return badComponentInstance;
  importer->progress = proc;
  importer->progressRefCon = refcon;
  return noErr;
}

ComponentResult MovieImportDataRef(MovieImportComponent ci, Handle dataRef, OSType dataRefType, Movie theMovie,
                                   Track targetTrack, Track *usedTrack, TimeValue atTime, TimeValue *addedDuration,
                                   SInt32 inFlags, SInt32 *outFlags) {
  (void)targetTrack;
  // The outputs are cleared first, so every early error return leaves them null or zero.
  if (usedTrack != nullptr) *usedTrack = nullptr;
  if (addedDuration != nullptr) *addedDuration = 0;
  if (outFlags != nullptr) *outFlags = 0;
  ImporterInstance *importer = InstanceOf(ci);
  if (importer == nullptr) return badComponentInstance;
  if (theMovie == nullptr) return invalidMovie;
  // Adding to an existing track is not offered: only new tracks are made.
  if ((inFlags & movieImportCreateTrack) == 0 || atTime < 0) return paramErr;
  std::string path;
  OSErr err = PL_DataReferenceToPath(dataRef, dataRefType, &path);
  // Copied before the import, so these values serve the whole import.
  MovieProgressUPP progress = importer->progress;
  const SRefCon refCon = importer->progressRefCon;
  if (err == noErr && progress != nullptr)
    err = progress(theMovie, movieProgressOpen, progressOpImportMovie, 0, refCon);
  PL_AIFFInfo info{};
  if (err == noErr) err = ReadHeader(path, &info);
  Track track = nullptr;
  if (err == noErr) err = ImportAIFF(dataRef, dataRefType, info, theMovie, atTime, &track);
  // The final update comes after the track exists. A non-zero answer here disposes that track, so
  // nothing is added.
  if (err == noErr && progress != nullptr) {
    err = progress(theMovie, movieProgressUpdatePercent, progressOpImportMovie, fixed1, refCon);
    if (err != noErr) {
      DisposeMovieTrack(track);
      track = nullptr;
    }
  }
  // Close is sent whenever a procedure is set, even after open or the import failed; its answer is
  // ignored.
  if (progress != nullptr) progress(theMovie, movieProgressClose, progressOpImportMovie, fixed1, refCon);
  if (err != noErr) return err;
  if (usedTrack != nullptr) *usedTrack = track;
  // The track starts with the empty edit of atTime, so subtracting it leaves the sound's length.
  // For example, atTime 600 and a track duration of 1800 give 1200.
  if (addedDuration != nullptr) *addedDuration = GetTrackDuration(track) - atTime;
  return noErr;
}
