// Project start and run set-up on the main thread.
#include "engine/project_start.h"

#include "engine/closing_saving.h"
#include "engine/compress_stage.h"
#include "engine/main_task.h"
#include "engine/read_stage.h"
#include "engine/sound_copy.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/stage_access.h"
#include "engine/runtime/stage_descriptors.h"
#include "engine/runtime/working_format.h"
#include "engine/stage_table.h"
#include "engine/write_stage.h"
#include "general/cf_encodings.h"
#include "general/error_keys.h"
#include "general/file_layer.h"
#include "general/folders_volumes.h"
#include "general/unicode_strings.h"
#include "methods/logo_params.h"
#include "methods/logo_stage.h"
#include "movie/codecs.h"
#include "movie/image_descriptions.h"
#include "movie/movie_errors.h"
#include "movie/movie_files.h"
#include "movie/movie_queries.h"
#include "movie/movie_time.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_data.h"
#include "platform/core/cf_dictionary.h"
#include "platform/core/cf_string.h"
#include "platform/core/files.h"
#include "platform/core/fixed_math.h"
#include "platform/core/formatter.h"
#include "platform/core/hfs_names.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/av_import.h"
#include "platform/movie/codec_info.h"
#include "platform/movie/components.h"
#include "platform/movie/media_decoder.h"
#include "platform/movie/compression.h"
#include "platform/movie/movie_drawing.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kCompressedBytesPerPixel = 0.3472222222222222;
// The toolbox's caution alert kind (AlertType).
constexpr SInt16 kStopAlertType = 0;
constexpr SInt16 kCautionAlertType = 2;

OSStatus VolumeOf(const FSRef *object, FSVolumeRefNum *volume) {
  FSCatalogInfo info{};
  OSStatus err = FSGetCatalogInfo(object, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr);
  if (err == noErr) *volume = info.volume;
  return err;
}

// Free bytes and whether the volume is a network volume.
OSStatus VolumeSpace(FSVolumeRefNum volume, SInt64 *freeBytes, Boolean *isNetwork) {
  UInt64 free = 0;
  OSStatus err = GL_GetFreeSpace(volume, &free);
  if (err != noErr) return err;
  *freeBytes = SInt64(std::min<UInt64>(free, UInt64(INT64_MAX)));
  *isNetwork = false;
  return GL_IsNetworkVolume(nullptr, volume, isNetwork);
}

// The figures of the last free-space check that refused, for the alert that tells it.
BZ_FreeSpaceShortfall gShortfall{};

// Whether `needed` bytes fit into the volume's `free` ones; a refusal keeps the figures.
OSStatus Fits(FSVolumeRefNum volume, SInt64 needed, SInt64 free) {
  if (needed <= free) return noErr;
  gShortfall = BZ_FreeSpaceShortfall{volume, needed, free};
  return kBZ_NoFreeSpaceForTargetFileErr;
}

OSStatus CheckFreeSpaceOnce(BZ_ProjPtr project) {
  BZ_ProjInfo &info = project->info;
  BZ_TargetFileData *targets = info.targetFileData;
  const BZ_StatMovInfo &src = info.statMovInfo[0];
  const BZ_OutputSett &output = info.settings.output;
  FSVolumeRefNum startup = 0, targetVolume = 0;
  OSStatus err = GL_GetStartupVolumeRefNum(&startup);
  if (err != noErr) return err;
  if ((err = VolumeOf(&targets[0].parentRef, &targetVolume)) != noErr) return err;
  const FSVolumeRefNum volume = targets[0].tempFileInMoviesFolder ? startup : targetVolume;
  SInt64 freeBytes = 0;
  Boolean isNetwork = false;
  if ((err = VolumeSpace(volume, &freeBytes, &isNetwork)) != noErr) return err;

  const SInt64 frames = std::max<SInt32>(src.numFrames, 0);
  const SInt64 frameSize = output.cType != '2vuy'
                               ? SInt64(double(src.height) * kCompressedBytesPerPixel * double(src.width))
                               : SInt64(src.height) * src.width * 2;
  // The sound goes into the result's file too (a DV source's through a temporary file beside it): a result
  // that fits only without its sound would fail at its very end.
  SInt64 soundSize = 0, soundTempSize = 0;
  if (BZ_GetEngineAppPrefs().copySound && info.dynMovieInfo.sourceMovie[0] != nullptr &&
      (err = BZ_GetSoundCopySize(info.dynMovieInfo.sourceMovie[0], &soundSize, &soundTempSize)) != noErr)
    return err;
  targets[0].estimatedSize = frames * frameSize + soundSize;
  SInt64 total = targets[0].estimatedSize + soundTempSize;
  SInt64 exportSize = 0, noiseSize = 0;
  if (output.makeNoiseMovie) {
    targets[1].estimatedSize = noiseSize = SInt64(BZ_GetNoiseFrameSize(&info)) * frames;
    total += noiseSize;
  }
  if (output.export_) {
    SInt32 exportFrameSize = 0;
    if ((err = BZ_GetExportFrameDataSize(&info, &exportFrameSize)) != noErr) return err;
    exportSize = SInt64(exportFrameSize) * frames + soundSize;
    total += exportSize;
  }
  OSStatus result = Fits(volume, total, freeBytes);
  if ((result != noErr || isNetwork) && output.export_) {
    SInt64 startupFree = 0, targetFree = 0;
    Boolean net = false;
    if ((err = VolumeSpace(startup, &startupFree, &net)) != noErr) return err;
    if ((err = VolumeSpace(targetVolume, &targetFree, &net)) != noErr) return err;
    if (startup == targetVolume) {
      result = Fits(startup, total, startupFree);
    } else if (targets[0].estimatedSize + soundTempSize <= startupFree) {
      // The movie is written on the start-up volume and exported to the target's.
      targets[0].tempFileInMoviesFolder = true;
      result = Fits(targetVolume, noiseSize + exportSize, targetFree);
    } else {
      result = Fits(targetVolume, total, targetFree);
    }
  }
  return result;
}

CFStringRef NameOf(const HFSUniStr255 &name) { return FSCreateStringFromHFSUniStr(nullptr, &name); }

// Whether target 0 would replace a source movie: under its own name, or, when exporting, under the name the
// export takes (its name with the export type's extension).
bool TargetMeetsSource(const BZ_ProjInfo &info) {
  const BZ_TargetFileData &target = info.targetFileData[0];
  if (BZ_IsSourceMovieFile(&info, &target.parentRef, &target.fileName)) return true;
  if (!info.settings.output.export_) return false;
  PL_CFScoped<CFMutableStringRef> name(GL_HFSUniStr255ToCFMutStr(&target.fileName));
  if (name == nullptr) return false;
  BZ_RemoveFileNameExtension(name.get());
  BZ_AddFileNameExtension(info.settings.output.exportType, name.get());
  HFSUniStr255 exportName{};
  return GL_AppendCFStrToHFSUniStr255(&exportName, name.get()) == noErr &&
         BZ_IsSourceMovieFile(&info, &target.parentRef, &exportName);
}

// The noise movie takes the name chosen for it. Without a choice, or when the choice is a source movie or the
// result just made, it takes the first free numbered form of that name (or of the result's) in its folder.
OSStatus NameNoiseMovie(BZ_ProjInfo &info) {
  BZ_TargetFileData &noise = info.targetFileData[1];
  const BZ_TargetFileData &result = info.targetFileData[0];
  if (noise.fileName.length < 3 || noise.fileName.length > 255 || !GL_FSRefValid(&noise.parentRef)) {
    noise.parentRef = result.parentRef;
    noise.fileName = result.fileName;
  } else {
    // The result is still under its unfinished name, so only its name tells that the choice is the result's.
    const bool resultsName = GL_EqualFileObjects(&noise.parentRef, &result.parentRef) &&
                             noise.fileName.length == result.fileName.length &&
                             std::equal(noise.fileName.unicode, noise.fileName.unicode + noise.fileName.length,
                                        result.fileName.unicode);
    if (!resultsName && !BZ_IsSourceMovieFile(&info, &noise.parentRef, &noise.fileName)) return noErr;
  }
  // Numbered in the noise movie's own folder, which the indexing takes from the first record; that record's
  // name counts as taken there, so the name given is never kept.
  BZ_TargetFileData pair[2] = {noise, noise};
  OSStatus err = BZ_CreateIndexedNameInFolder(pair, 1);
  if (err == noErr) noise.fileName = pair[1].fileName;
  return err;
}

// The target is made under its unfinished name in the folder; it takes its own name once saved whole
// (BZ_SaveTargetMovies). An unfinished name that is a source's stays the source's.
OSStatus CreateTargetMovie(const BZ_ProjInfo &info, BZ_TargetFileData &target, const FSRef &folder, Movie *movie) {
  const HFSUniStr255 unfinished = BZ_UnfinishedTargetName(target.fileName);
  if (BZ_IsSourceMovieFile(&info, &folder, &unfinished)) return fBsyErr;
  CFStringRef name = NameOf(unfinished);
  if (name == nullptr) return paramErr;
  FSRef file{};
  OSStatus err = QT_CreateMovieFile(&folder, name, kBZ_TargetFileCreator, SInt32(createMovieFileDeleteCurFile), &file,
                                    movie);
  CFRelease(name);
  if (err == noErr) target.fileRef = file;
  return err;
}

// Undoes what a failed start made: the open forks, the movies and the new files.
// The target's sample-reference semaphore, its data fork opened for writing with the 16-byte header, and
// the sample-reference state: the first record begins right after the header, none is being filled.
OSStatus OpenTargetFork(BZ_ProjPtr project, SInt32 fileNum) {
  BZ_DynOutputInfo &out = project->dynIO_Info.outputInfo[fileNum];
  OSStatus err = MP_RecreateSemaphore(1, 0, &out.sampleRefsSemaphore);
  if (err != noErr) return err;
  HFSUniStr255 dataFork{};
  FSGetDataForkName(&dataFork);
  if ((err = FSOpenFork(&project->info.targetFileData[fileNum].fileRef, dataFork.length, dataFork.unicode,
                        fsRdWrPerm, &out.ioParam.forkRefNum)) != noErr)
    return err;
  if ((err = QT_WriteInitialMdatHeader(out.ioParam.forkRefNum)) != noErr) return err;
  out.sampleRefs[0].dataOffset = 16;
  out.recordNum = -1;
  out.ioParam.positionMode = fsAtMark;
  return noErr;
}

// ---- Sources that are drawn ----

// The movie draws into no world afterwards (a null world would mean the current one).
void DetachMovie(Movie movie) {
  CGrafPtr current = nullptr;
  GetGWorld(&current, nullptr);
  SetGWorld(nullptr, nullptr);
  SetMovieGWorld(movie, nullptr, nullptr);
  SetGWorld(current, nullptr);
}

// The first buffer of the file's copy stage, which a drawn source's movie draws into; NULL without one.
BZ_FrameBuffInfo *PlaybackBuffer(BZ_ProjPtr project, SInt32 fileNum, size_t *size) {
  BZ_BuffInfo *copy = BZ_GetBufferInfoByStageType(project->dynIO_Info.buffInfo, kBZ_CopyTaskType, fileNum);
  if (copy == nullptr || copy->numFrameBuffers < 1 || copy->frameBuffInfo[0].ptr == nullptr) return nullptr;
  *size = copy->size;
  return &copy->frameBuffInfo[0];
}

// A world of source 0's size in that format over the buffer, its pixel map noted in the buffer's record.
// The world must fit the buffer: the movie writes all of it.
OSStatus NewPlaybackWorld(BZ_ProjPtr project, BZ_FrameBuffInfo *buffer, size_t bufferSize, OSType format) {
  GWorldPtr world = nullptr;
  OSStatus err = BZ_NewPlaybackWorld(project, buffer->ptr, bufferSize, format, &world);
  if (err != noErr) return err;
  buffer->offscreen = world;
  buffer->pixMap = GetGWorldPixMap(world);
  return noErr;
}

void DisposePlaybackWorld(BZ_FrameBuffInfo *buffer) {
  DisposeGWorld(buffer->offscreen);
  buffer->offscreen = nullptr;
  buffer->pixMap = nullptr;
}

// Pictures are taken in the source's own gamma; the copy stage converts them to the internal one.
OSStatus RequestSourceGamma(const BZ_FrameBuffInfo *buffer) {
  return QTSetPixMapHandleRequestedGammaLevel(buffer->pixMap, -1);
}

// Crop margins that no dialog lets through (a negative one, or margins that meet) would have the stages read
// beside the picture, or make a movie of nothing.
bool CropLeavesAPicture(const BZ_ProjInfo &info) {
  const BZ_InputSett &input = info.settings.input;
  if (!input.cropping) return true;
  const Rect &c = input.cropRect;
  const BZ_StatMovInfo &source = info.statMovInfo[0];
  return c.top >= 0 && c.left >= 0 && c.bottom >= 0 && c.right >= 0 && SInt32(c.top) + c.bottom < source.height &&
         SInt32(c.left) + c.right < source.width;
}

// The picture of the source that the targets receive: the crop margins cut off, unless the run masks them.
Rect TargetPictureRect(const BZ_ProjInfo &info) {
  BZ_InputSett input = info.settings.input;
  input.maskBlackBars = BZ_MasksCropMargins(&info.settings);
  Rect r{};
  BZ_GetCroppedSourceRect(&input, info.statMovInfo[0].height, info.statMovInfo[0].width, true, &r);
  return r;
}

// The sound formats of the movie that no track keeps, joined by commas; empty when none.
std::string JoinedSoundLeftOut(Movie movie) {
  std::string joined;
  for (const std::string &f : PL_GetMovieSoundLeftOut(movie)) joined += (joined.empty() ? "" : ", ") + f;
  return joined;
}

bool IsMpegFrameTimed(const BZ_StatMovInfo &info) {
  const CodecType cType = info.cType;
  return !info.mpegPicturesMissing && (cType == 'm2v ' || cType == 'm1v ' || cType == 'm2s ' || cType == 'MPEG');
}

CFStringRef CopyLocalized(CFStringRef key) {
  return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr);
}

OSStatus LogProjectStarted() {
  CFStringRef text = CFSTR(" project started.");
  const BZ_EngineHost *host = BZ_GetEngineHost();
  return host->setProjectMessageInLog(host->refCon, text);
}

// One line of the project's log, from text the engine made.
void LogLine(const char *text) {
  PL_CFScoped<CFStringRef> message(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
  if (message.get() == nullptr) return;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  host->setProjectMessageInLog(host->refCon, message.get());
}

// A source whose file's end cut pictures short (an interrupted capture or copy), or that lost pictures inside,
// was opened without them: the log says so, since its result is shorter than the file seemed to be.
void LogPicturesLeftOut(const BZ_ProjInfo &info) {
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    const SInt32 leftOut = PL_GetMoviePicturesLeftOut(info.dynMovieInfo.sourceMovie[i]);
    if (leftOut <= 0) continue;
    char text[160];
    if (leftOut == 1)
      std::snprintf(text, sizeof text, " movie %ld ends in a picture cut short, which was left out.", long(i + 1));
    else
      std::snprintf(text, sizeof text, " movie %ld ends in %ld pictures cut short, which were left out.", long(i + 1),
                    long(leftOut));
    LogLine(text);
  }
  // Pictures at a movie's start that lean on pictures before it (a copy cut inside a group): the model of the
  // movie never held them.
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i)
    BZ_LogPicturesLostAtStart(i, PL_GetMoviePicturesNotGivenAtStart(info.dynMovieInfo.sourceMovie[i]));
  // Sound that the file states it holds past its cut end: the result's sound ends with what is there.
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    const Float64 cut = PL_GetMovieSoundCutAtEnd(info.dynMovieInfo.sourceMovie[i]);
    if (!(cut > 0)) continue;
    char text[200];
    std::snprintf(text, sizeof text, " movie %ld lost %.3f seconds of sound cut off at the file's end.", long(i + 1),
                  cut);
    LogLine(text);
  }
  // Pictures lost inside the file (a weak broadcast, a damaged copy): the result is shorter by them, not cut.
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    const SInt32 lost = PL_GetMoviePicturesLostInside(info.dynMovieInfo.sourceMovie[i]);
    if (lost <= 0) continue;
    char text[200];
    if (lost == 1)
      std::snprintf(text, sizeof text,
                    " movie %ld lost a picture to damage inside the file, which was left out; the picture before it"
                    " is shown in its place, so the sound stays in step.",
                    long(i + 1));
    else
      std::snprintf(text, sizeof text,
                    " movie %ld lost %ld pictures to damage inside the file, which were left out; the pictures before"
                    " them are shown in their place, so the sound stays in step.",
                    long(i + 1), long(lost));
    LogLine(text);
  }
  // Sound lost inside the file: the result plays a silence in its place, which a listener hears as a drop-out.
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i)
    BZ_LogSoundSilenced(i, PL_GetMovieSoundSilenced(info.dynMovieInfo.sourceMovie[i]), "damage inside the file");
}

// A source whose table of picture times disagreed with its pictures was read repaired: its pictures come in the
// order their codec gives them, not as the file said. The log says so beside the run.
void LogTimeTablesRepaired(const BZ_ProjInfo &info) {
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    if (PL_GetMovieTimeTablesRepaired(info.dynMovieInfo.sourceMovie[i]) <= 0) continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  " movie %ld has a table of picture times that disagrees with its pictures, which was repaired;"
                  " the pictures are shown in the order their decoder gives them.",
                  long(i + 1));
    LogLine(text);
  }
}

// A later recording joined behind the source's first one, of another picture size, is not in the result: the
// log says so, since the result is shorter than the file.
void LogRecordingsLeftOut(const BZ_ProjInfo &info) {
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i)
    for (const std::string &size : PL_GetMovieRecordingsLeftOut(info.dynMovieInfo.sourceMovie[i])) {
      char text[240];
      std::snprintf(text, sizeof text,
                    " movie %ld holds a second recording joined behind the first, of another picture size (%s),"
                    " which was left out with its sound.",
                    long(i + 1), size.c_str());
      LogLine(text);
    }
}

// Sound of the source that the cleaned movie will not have, which Start told the user of: the log keeps it
// beside the run, as the result ends up silent where the source was not.
void LogSoundLeftOut(const BZ_ProjInfo &info) {
  if (!BZ_GetEngineAppPrefs().copySound) return;
  const std::string formats = JoinedSoundLeftOut(info.dynMovieInfo.sourceMovie[0]);
  if (formats.empty()) return;
  LogLine((" sound of movie 1 left out: " + formats + ".").c_str());
}

// A source of an odd width would lose its last column in the working frames' pixel pairs, or fail deep in
// a stage: refused before anything is made. Opening refuses such movies; this keeps any other road shut.
OSStatus RefuseOddWidths(const BZ_ProjInfo &info) {
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i)
    if (info.statMovInfo[i].cType != 0 && (info.statMovInfo[i].width & 1) != 0) {
      std::printf("KBZ: source %ld is %ld pixels wide, an odd width\n", long(i), long(info.statMovInfo[i].width));
      return kQT_OddWidthErr;
    }
  return noErr;
}

// With logo removal through a mask applied and no mask to use: a stop alert, then userCanceledErr (the
// user has been told; nothing more is shown). The alert's failure is returned instead when it fails.
OSStatus RefuseLogoWithoutMask(const BZ_ProjInfo &info) {
  const BZ_RlSett &logo = info.settings.cleaning.removeLogo;
  if (!logo.apply || logo.mode != kBZ_LogoModeUseMask || BZ_RlHasMaskToUse(gBZ.dlgTaskData.rlDlgTaskData))
    return noErr;
  // Only a logo stage that runs: an invalid rectangle keeps the method out of the run anyway.
  const BZ_EngineHost *host = BZ_GetEngineHost();
  UInt32 types = 0;
  if (host->getValidSelectedProcessTypes(host->refCon, &info.settings.cleaning, &types) != noErr ||
      (types & kBZ_RlTypeFlag) == 0)
    return noErr;
  std::printf("KBZ: BZ_StartProject: logo removal through a mask without a mask\n");
  PL_CFScoped<CFStringRef> message(CopyLocalized(CFSTR("BZ Logo mask missing")));
  PL_CFScoped<CFStringRef> explanation(
      CopyLocalized(logo.transparent ? CFSTR("BZ Logo mask missing transparent") : CFSTR("BZ Logo mask missing opaque")));
  const OSStatus err =
      host->standardAlertOneButton(host->refCon, kStopAlertType, nullptr, message.get(), explanation.get(), 0);
  return err != noErr ? err : OSStatus(userCanceledErr);
}

// Shows a one-button caution alert with `text` (taken over; NULL when making it failed: memFullErr).
OSStatus ShowCaution(CFStringRef text) {
  if (text == nullptr) return memFullErr;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  const OSStatus err = host->standardAlertOneButton(host->refCon, kCautionAlertType, nullptr, text, nullptr, 0);
  CFRelease(text);
  return err;
}

}  // namespace

double BZ_SourceFrameRate(const BZ_StatMovInfo *source) {
  if (source == nullptr) return 0;
  double frameSeconds = source->avFrameDuration;
  if (!(frameSeconds > 0) && source->frameDuration > 0 && source->movieTimeScale > 0)
    frameSeconds = double(source->frameDuration) / source->movieTimeScale;
  return frameSeconds > 0 ? 1.0 / frameSeconds : 0;
}

Boolean BZ_IsPALSource(const BZ_StatMovInfo *source) {
  if (source == nullptr) return false;
  const double fps = BZ_SourceFrameRate(source);
  if (!(fps > 0)) return source->height == 576;
  return std::fabs(fps - 25.0) < 0.5 || std::fabs(fps - 50.0) < 1.0;
}

void BZ_GetCompressionCodec(CodecType cType, Boolean palSource, Boolean interlaced, CodecType *codecType,
                            CodecQ *spatialQuality) {
  *codecType = cType;
  *spatialQuality = codecMaxQuality;
  if (cType == 'mjpa') {
    *spatialQuality = codecHighQuality;
    if (!interlaced) *codecType = 'jpeg';
  } else if (cType == 'icod') {
    *spatialQuality = codecHighQuality;
  } else if (QT_IsDV_CodecType(cType)) {
    // DV's television system belongs to the frame rate and line count the movie keeps: the kind of DV the
    // user chose (DV25, DVCPRO, DVCPRO50) in the source's system. DVCPRO has no NTSC variant but DV25's.
    OSType dvType = 0;
    Boolean pal = false;
    QT_GetDV_Type(cType, &dvType, &pal);
    if (const OSType variant = QT_GetDV_CodecType(dvType, palSource); variant != 0) *codecType = variant;
  }
}

namespace {
// A second Start while one waits for the analysis to stop (the wait keeps the windows answering) starts
// nothing: the first goes on with the files it made.
bool gStarting = false;
}  // namespace

Boolean BZ_ProjectStarting() { return gStarting; }

OSStatus BZ_StartProject() {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  WindowRef dialog = host->getProjDlgWindow(host->refCon);
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return paramErr;
  if (gStarting) return noErr;
  gStarting = true;
  struct Started {
    ~Started() { gStarting = false; }
  } started;
  BZ_ProjInfo &info = project->info;
  BZ_OutputSett &output = info.settings.output;
  BZ_TargetFileData *targets = info.targetFileData;
  // A Start refused before anything is made leaves the project as it was, the codec shown included.
  const CodecType shownCodec = output.cType;
  bool filesMade = false;
  if (output.export_) output.cType = '2vuy';
  auto refused = [&](OSStatus err) {
    output.cType = shownCodec;
    return err;
  };
  // A logo to be removed through a mask that was never found (or is empty) would leave the movie as it was
  // while the run reports success: the user is told instead, and nothing starts.
  if (OSStatus err = RefuseLogoWithoutMask(info); err != noErr) return refused(err);
  if (OSStatus err = RefuseOddWidths(info); err != noErr) return refused(err);
  // Said before anything is made: sound of the source that the cleaned movie will not have, and a frame
  // rate that DV does not carry.
  if (OSStatus err = BZ_WarnAboutSoundLeftOut(project); err != noErr) return refused(err);
  if (OSStatus err = BZ_WarnAboutDVFrameRate(project); err != noErr) return refused(err);

  // Steps that make the files, before any run is stopped.
  auto makeFiles = [&]() -> OSStatus {
    // The files of an earlier run are the user's now: a start that fails takes away only what it made.
    for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) targets[i].fileRef = FSRef{};
    if (!CropLeavesAPicture(info)) {
      std::printf("KBZ: BZ_StartProject: crop margins outside the picture\n");
      return paramErr;
    }
    OSStatus err = BZ_CheckFreeSpace();
    if (err != noErr) return err;
    if ((err = host->projDlgSaveProjSett(host->refCon, dialog)) != noErr) return err;
    BZ_AppPrefs appPrefs{};
    host->getAppPrefs(host->refCon, &appPrefs);
    appPrefs.prevOutputFolder = targets[0].parentRef;
    host->saveAppPrefs(host->refCon, &appPrefs);
    if (appPrefs.successSound != nullptr) CFRelease(appPrefs.successSound);
    const Boolean exporting = output.export_;
    output.export_ = false;
    err = BZ_CheckTargetFileName(&info);
    output.export_ = exporting;
    if (err != noErr) return err;
    // A result never replaces a source movie. A name can meet one only now, with the extension just given
    // or the export's: it becomes the first free numbered name, as the dialog makes it for a chosen source.
    if (TargetMeetsSource(info) && (err = BZ_CreateIndexedNameInFolder(targets, 0)) != noErr) return err;
    filesMade = true;
    if ((err = CreateTargetMovie(info, targets[0], targets[0].parentRef, &info.dynMovieInfo.targetMovie[0])) != noErr)
      return err;
    BZ_RemoveTemporaryFilesOfEarlierRuns(&targets[0].parentRef, targets[0].fileName);
    if (output.makeNoiseMovie) {
      if ((err = NameNoiseMovie(info)) != noErr) return err;
      if ((err = CreateTargetMovie(info, targets[1], targets[1].parentRef, &info.dynMovieInfo.targetMovie[1])) != noErr)
        return err;
    }
    return noErr;
  };
  // Steps that open the files for the run, once no analysis runs any more.
  auto openFiles = [&]() -> OSStatus {
    OSStatus err = host->reactivateControls(host->refCon, dialog, false);
    if (err != noErr) return err;
    if (targets[0].tempFileInMoviesFolder) {
      // Written on the start-up volume first; the export puts the result where the user asked.
      FSRef movies{};
      if ((err = QT_GetMoviesFolder(true, &movies)) != noErr) return err;
      // The temporary movie would replace a source kept in that folder under the same name.
      if (BZ_IsSourceMovieFile(&info, &movies, &targets[0].fileName)) return fBsyErr;
      GL_DeletePotentiallyBusyFileObject(&targets[0].fileRef, 10);
      QT_DisposeMovie(&info.dynMovieInfo.targetMovie[0]);
      if ((err = CreateTargetMovie(info, targets[0], movies, &info.dynMovieInfo.targetMovie[0])) != noErr) return err;
      BZ_RemoveTemporaryFilesOfEarlierRuns(&movies, targets[0].fileName);
    }
    // The stage table is built again for the methods applied now and the output's compression: the one
    // standing was made by the last analysis, before any change made since (a Start pressed before the
    // analysis timer fired would otherwise run the methods applied earlier).
    BZ_DisposeBuffInfo(project->dynIO_Info.buffInfo);
    if ((err = BZ_CreateBuffers()) != noErr) return err;
    if ((err = BZ_OpenTargetFiles()) != noErr) return err;
    return BZ_ReinitProject(project);
  };
  // A start that fails after the files were made takes them away again and leaves the project ready with
  // its settings; a full disk keeps them, so that the user sees what filled it.
  auto cleanUp = [&](OSStatus err) {
    std::printf("KBZ: BZ_StartProject: error = %ld\n", long(err));
    // Refused before any file was made (no room, a name that cannot be): the source, the result and every
    // setting stay, so that the user can choose another folder and start again.
    if (!filesMade) return refused(err);
    if (err == dskFulErr) return err;
    BZ_DeleteProjectFiles(project);
    BZ_DisposeProject(dialog);
    host->reinitDialog(host->refCon, dialog);
    return err;
  };

  OSStatus err = makeFiles();
  if (err != noErr) return cleanUp(err);
  // A stop that failed may leave an analysis running over the frame buffers: nothing may be disposed then.
  Boolean actuallyStopping = false;
  if ((err = host->stopMovieAnalysis(host->refCon, &actuallyStopping, true)) != noErr) return err;
  // The run uses the settings shown when Start was pressed: what the stopped analysis measured and posted is
  // not taken in any more.
  ++gBZ.dlgTaskData.projectGeneration;
  if (WindowRef preview = host->getPreviewWindow(host->refCon); preview != nullptr) {
    // The preview only shows; a failure to close it does not stop the project.
    const OSStatus closeErr = host->closePreview(host->refCon, preview);
    if (closeErr != noErr) std::printf("KBZ: BZ_ClosePreview: error = %ld\n", long(closeErr));
  }
  project->state.exec = kBZ_ProjStateBeingOpened;
  // From here on no run is active: a failure also takes the new files away, since a project left being
  // opened (or executing without a run) would keep the dialog and the quit confirmation waiting for ever.
  if (WindowRef example = host->getExampleWindow(host->refCon); example != nullptr)
    if ((err = host->sendWindowCloseEvent(host->refCon, example)) != noErr) return cleanUp(err);
  if ((err = openFiles()) != noErr) return cleanUp(err);
  if ((err = host->saveOutlierEditListFinalDontAsk(host->refCon, gBZ.dlgTaskData.ouDlgTaskData)) != noErr)
    return cleanUp(err);
  project->state.exec = kBZ_ProjStateExecuting;
  if ((err = BZ_PostRunProjectMessage(project)) != noErr) return cleanUp(err);
  LogProjectStarted();
  host->setProjectInfoInLog(host->refCon, project);
  LogPicturesLeftOut(info);
  LogTimeTablesRepaired(info);
  LogSoundLeftOut(info);
  LogRecordingsLeftOut(info);
  return noErr;
}

BZ_FreeSpaceShortfall BZ_GetFreeSpaceShortfall() { return gShortfall; }

OSStatus BZ_CheckFreeSpace() {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return paramErr;
  BZ_OutputSett &output = project->info.settings.output;
  OSStatus err = CheckFreeSpaceOnce(project);
  if (err == kBZ_NoFreeSpaceForTargetFileErr && output.export_ && output.cType == '2vuy') {
    // An export may go through the far smaller M-JPEG movie.
    output.cType = 'mjpa';
    err = CheckFreeSpaceOnce(project);
  }
  if (err != noErr) project->info.targetFileData[0].tempFileInMoviesFolder = false;
  return err;
}

OSStatus BZ_ReinitProject(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  if (OSStatus err = RefuseOddWidths(project->info); err != noErr) return err;
  BZ_DynIO_Info &io = project->dynIO_Info;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    BZ_DynInputInfo &in = io.inputInfo[i];
    in.movieTime = 0;
    in.movieTimeF = 0;
    Movie movie = project->info.dynMovieInfo.sourceMovie[i];
    if (movie == nullptr) continue;
    const CodecType cType = project->info.statMovInfo[i].cType;
    if ((cType == 'm2v ' || cType == 'm2s ') && IsMpegFrameTimed(project->info.statMovInfo[i])) {
      in.duration = project->info.statMovInfo[i].frameDuration;
      in.frameNum = 0;
    } else {
      TimeValue start = 0;
      in.frameNum = QT_MovieTimeToFrameNumber(movie, 0, &start, &in.duration);
      // A movie may begin with an empty edit: its first frame comes later than 0.
      if (start > 0) {
        in.movieTime = start;
        in.movieTimeF = double(start);
      }
    }
  }
  for (BZ_DynOutputInfo &out : io.outputInfo) {
    out.time = 0;
    out.numFrames = 0;
    out.numLost = 0;
    out.numLostBeforeFirst = 0;
    out.lostBeforeFirst = 0;
  }
  const BZ_EngineHost *host = BZ_GetEngineHost();
  WindowRef dialog = host->getProjDlgWindow(host->refCon);
  OSStatus err = host->reinitProgress(host->refCon, project);
  if (err != noErr) return err;
  if ((err = BZ_OpenSourceFiles()) != noErr) return err;
  const HIViewID progressBar{kBZ_DialogItemSignature, kBZ_ProgressBarItem};
  if ((err = host->setProgressIndicatorStateByID(host->refCon, dialog, progressBar, true)) != noErr) return err;
  // The Preview button rests while the project runs.
  const HIViewID previewButton{kBZ_DialogItemSignature, kBZ_PreviewButtonItem};
  if ((err = host->activateDialogItemByID(host->refCon, dialog, previewButton, false)) != noErr) return err;
  BZ_DlgTaskData &dlg = gBZ.dlgTaskData;
  if (dlg.inputSettChanged) {
    for (BZ_FrameCacheInfo &slot : dlg.frameCacheInfo) slot.frameNum = -1;
    dlg.inputSettChanged = false;
  }
  return noErr;
}

OSStatus BZ_OpenSourceFiles() {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return paramErr;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    if (!GL_FSRefValid(&project->info.srcFileData[i].fileRef)) continue;
    BZ_DynInputInfo &in = project->dynIO_Info.inputInfo[i];
    OSStatus err = noErr;
    if (!in.directRead) {
      if (in.openedMovieForPlayback) {
        err = BZ_ReinitPlaybackOffscreen(project, i);
      } else {
        err = BZ_OpenMovieForPlaybackInput(project, i);
        if (err == noErr) err = BZ_WarnAboutAutoGammaConversion(project, i);
      }
      if (err != noErr) return err;
      continue;
    }
    if (in.fileRefNum[0] != 0) continue;
    Track track = QT_GetFirstEnabledVideoTrack(project->info.dynMovieInfo.sourceMovie[i]);
    Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
    if (media == nullptr) return invalidMedia;
    SInt16 count = 0;
    if ((err = GetMediaDataRefCount(media, &count)) != noErr) return err;
    for (SInt16 d = 1; d <= count && d <= kBZ_MaxNumFiles; ++d) {
      FSRef file{};
      if ((err = QT_ResolveMediaDataRef(media, d, &file)) != noErr) return err;
      if ((err = GL_OpenDataFork(&file, fsRdPerm, &in.fileRefNum[d - 1])) != noErr) return err;
    }
    if ((err = BZ_WarnAboutAutoGammaConversion(project, i)) != noErr) return err;
  }
  return noErr;
}

Boolean BZ_NeedsAutoGammaWarning(float sourceGamma, CodecType outputCodec, Boolean alwaysGamma22) {
  const double g = double(sourceGamma);
  const bool videoGamma = std::fabs(g - 2.2222222222222223) < 0.0001 || std::fabs(g - 2.2) < 0.0001;
  return !videoGamma && (QT_IsDV_CodecType(outputCodec) || outputCodec == 'icod') && !alwaysGamma22;
}

OSStatus BZ_WarnAboutAutoGammaConversion(BZ_ProjPtr project, SInt32 fileNum) {
  if (project == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return paramErr;
  const BZ_AppPrefs prefs = BZ_GetEngineAppPrefs();
  const float gamma = project->info.statMovInfo[fileNum].gamma;
  if (!BZ_NeedsAutoGammaWarning(gamma, project->info.settings.output.cType, prefs.alwaysGamma22)) return noErr;
  CFStringRef inputGamma = CopyLocalized(CFSTR("BZ Input Gamma"));
  CFStringRef dvExpects = CopyLocalized(CFSTR("BZ DV expects"));
  CFStringRef willConvert = CopyLocalized(CFSTR("BZ Will Convert"));
  CFStringRef format =
      CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@%%.2f, %@; %@"), inputGamma, dvExpects, willConvert);
  CFStringRef text = format != nullptr ? CFStringCreateWithFormat(nullptr, nullptr, format, double(gamma)) : nullptr;
  for (CFStringRef s : {inputGamma, dvExpects, willConvert, format})
    if (s != nullptr) CFRelease(s);
  return ShowCaution(text);
}

OSStatus BZ_WarnAboutSoundLeftOut(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  const std::string joined = JoinedSoundLeftOut(project->info.dynMovieInfo.sourceMovie[0]);
  if (joined.empty() || !BZ_GetEngineAppPrefs().copySound) return noErr;
  std::printf("KBZ: sound left out: %s\n", joined.c_str());
  CFMutableStringRef name = nullptr;
  if (GL_CopyFileDirNameAsCFMutStr(&project->info.srcFileData[0].fileRef, &name) != noErr || name == nullptr)
    name = CFStringCreateMutableCopy(nullptr, 0, CFSTR("?"));
  CFStringRef format = CopyLocalized(CFSTR("BZ Sound Left Out"));
  CFStringRef kinds = CFStringCreateWithCString(nullptr, joined.c_str(), kCFStringEncodingUTF8);
  CFStringRef text = format != nullptr && name != nullptr && kinds != nullptr
                         ? CFStringCreateWithFormat(nullptr, nullptr, format, name, kinds)
                         : nullptr;
  for (CFTypeRef s : {CFTypeRef(name), CFTypeRef(format), CFTypeRef(kinds)})
    if (s != nullptr) CFRelease(s);
  return ShowCaution(text);
}

OSStatus BZ_WarnAboutDVFrameRate(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  const BZ_ProjInfo &info = project->info;
  const BZ_OutputSett &output = info.settings.output;
  // An export goes through its own exporter, which makes the rate its kind of file carries.
  if (output.export_ || !QT_IsDV_CodecType(output.cType)) return noErr;
  const BZ_StatMovInfo &source = info.statMovInfo[0];
  const double fps = BZ_SourceFrameRate(&source);
  if (!(fps > 0) || std::fabs(fps - 25.0) < 0.01 || std::fabs(fps - 30000.0 / 1001.0) < 0.01) return noErr;
  CodecType written = 0;
  CodecQ quality = 0;
  const Boolean pal = BZ_IsPALSource(&source);
  BZ_GetCompressionCodec(output.cType, pal, info.settings.input.interlaced, &written, &quality);
  OSType dvType = 0;
  Boolean writtenPAL = pal;
  QT_GetDV_Type(written, &dvType, &writtenPAL);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.2f", fps);
  for (char *end = rate + std::strlen(rate) - 1; end > rate && (*end == '0' || *end == '.'); --end) {
    const bool point = *end == '.';
    *end = 0;
    if (point) break;
  }
  std::printf("KBZ: DV output at %s frames a second\n", rate);
  CFMutableStringRef name = nullptr;
  if (GL_CopyFileDirNameAsCFMutStr(&info.srcFileData[0].fileRef, &name) != noErr || name == nullptr)
    name = CFStringCreateMutableCopy(nullptr, 0, CFSTR("?"));
  CFStringRef format = CopyLocalized(CFSTR("BZ DV Frame Rate"));
  CFStringRef fpsText = CFStringCreateWithCString(nullptr, rate, kCFStringEncodingUTF8);
  CFStringRef kind = CFStringCreateWithCString(nullptr, writtenPAL ? "PAL DV (720x576)" : "NTSC DV (720x480)",
                                               kCFStringEncodingUTF8);
  CFStringRef text = format != nullptr && name != nullptr && fpsText != nullptr && kind != nullptr
                         ? CFStringCreateWithFormat(nullptr, nullptr, format, name, fpsText, kind)
                         : nullptr;
  for (CFTypeRef s : {CFTypeRef(name), CFTypeRef(format), CFTypeRef(fpsText), CFTypeRef(kind)})
    if (s != nullptr) CFRelease(s);
  return ShowCaution(text);
}

namespace {

// A source whose codec gives planar 4:2:0 is drawn as such: the copy stage's conversion to 4:2:2 is the one
// the compress stage's 4:2:0 output inverts, and the copy task does it instead of the main thread.
bool DecodesTo420(Movie movie) {
  Track track = QT_GetFirstEnabledVideoTrack(movie);
  Media media = track != nullptr ? GetTrackMedia(track) : nullptr;
  OSType format = 0;
  return media != nullptr && PL_GetMediaDecodedPixelFormat(media, &format) == noErr && format == kYUV420PixelFormat;
}

}  // namespace

OSStatus BZ_OpenMovieForPlaybackInput(BZ_ProjPtr project, SInt32 fileNum) {
  if (project == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return paramErr;
  Movie movie = project->info.dynMovieInfo.sourceMovie[fileNum];
  size_t bufferSize = 0;
  BZ_FrameBuffInfo *buffer = PlaybackBuffer(project, fileNum, &bufferSize);
  if (movie == nullptr || buffer == nullptr) return paramErr;
  BZ_DynInputInfo &in = project->dynIO_Info.inputInfo[fileNum];
  OSStatus err = noErr;
  // The movie draws its stored pictures at the size the buffers hold: a track may state another size (an MP4
  // of non-square pixels gives its display width there), which would stretch or squeeze every frame.
  const BZ_StatMovInfo &source = project->info.statMovInfo[fileNum];
  if (source.width > 0 && source.height > 0 && source.width <= 0x7FFF && source.height <= 0x7FFF) {
    Rect box{};
    GetMovieBox(movie, &box);
    const Rect stored{0, 0, SInt16(source.height), SInt16(source.width)};
    if (!EqualRect(&box, &stored)) SetMovieBox(movie, &stored);
  }
  if (buffer->offscreen == nullptr) {
    // A procedure left from an earlier project would hand the trial drawings below to the copy stage.
    SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, nullptr, 0);
    // Half opened is not opened: the next set-up starts again from no world.
    auto fail = [&](OSStatus failure) {
      SetMovieActive(movie, false);
      DetachMovie(movie);
      DisposePlaybackWorld(buffer);
      in.y420Playback = in.rgbPlayback = false;
      return failure;
    };
    in.y420Playback = false;
    in.rgbPlayback = false;
    const CodecType cType0 = project->info.statMovInfo[0].cType;
    if (cType0 == 'm2v ' || cType0 == 'm2s ' || DecodesTo420(movie)) {
      if ((err = NewPlaybackWorld(project, buffer, bufferSize, kYUV420PixelFormat)) != noErr) return fail(err);
      if (QT_TryToRenderMovieToGWorld(movie, buffer->offscreen) == noErr)
        in.y420Playback = true;
      else
        fail(noErr);
    }
    if (!in.y420Playback) {
      if ((err = NewPlaybackWorld(project, buffer, bufferSize, k2vuyPixelFormat)) != noErr) return fail(err);
      if (QT_TryToRenderMovieToGWorld(movie, buffer->offscreen) != noErr) {
        fail(noErr);
        if ((err = NewPlaybackWorld(project, buffer, bufferSize, k32ARGBPixelFormat)) != noErr) return fail(err);
        in.rgbPlayback = true;
        SetMovieGWorld(movie, buffer->offscreen, nullptr);
        SetMovieActive(movie, true);
      }
    }
    if ((err = RequestSourceGamma(buffer)) != noErr) return fail(err);
    SetMoviePlayHints(movie, hintsHighQuality | hintsAllowInterlace, SInt32(0xFFFFFFFF));
    SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, BZ_DrawingCompleteProc, long(project));
    in.openedMovieForPlayback = true;
  }
  SetMovieTimeValue(movie, 0);
  if (IsMpegFrameTimed(project->info.statMovInfo[fileNum])) {
    in.movieTime = 0;
    in.movieTimeF = 0;
    in.duration = project->info.statMovInfo[fileNum].frameDuration;
  } else {
    QT_GetMovieVideoNextTime(movie, 0, nextTimeEdgeOK, &in.movieTime, &in.duration);
  }
  return noErr;
}

OSType BZ_PlaybackPixelFormat(const BZ_DynInputInfo *input) {
  return input->y420Playback ? kYUV420PixelFormat : input->rgbPlayback ? k32ARGBPixelFormat : k2vuyPixelFormat;
}

OSStatus BZ_NewPlaybackWorld(BZ_ProjPtr project, UInt8 *buffer, size_t bufferSize, OSType format,
                             GWorldPtr *world) {
  if (project == nullptr || buffer == nullptr || world == nullptr) return paramErr;
  *world = nullptr;
  const SInt32 w = project->info.statMovInfo[0].width, h = project->info.statMovInfo[0].height;
  if (w <= 0 || h <= 0 || w > 0x7FFF || h > 0x7FFF) return paramErr;
  const SInt32 rowBytes = format == kYUV420PixelFormat ? w * 3 / 2 : format == k32ARGBPixelFormat ? w * 4 : w * 2;
  if (PL_PixelFormatBufferSize(format, rowBytes, w, h) > bufferSize) return paramErr;
  if (format == kYUV420PixelFormat) QT_SetY420_Header(buffer, h, w);
  const Rect bounds{0, 0, SInt16(h), SInt16(w)};
  return QTNewGWorldFromPtr(world, format, &bounds, nullptr, nullptr, 0, buffer, rowBytes);
}

OSStatus BZ_ReinitPlaybackOffscreen(BZ_ProjPtr project, SInt32 fileNum) {
  if (project == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return paramErr;
  Movie movie = project->info.dynMovieInfo.sourceMovie[fileNum];
  size_t bufferSize = 0;
  BZ_FrameBuffInfo *buffer = PlaybackBuffer(project, fileNum, &bufferSize);
  if (movie == nullptr || buffer == nullptr) return paramErr;
  if (buffer->offscreen != nullptr) return noErr;
  const BZ_DynInputInfo &in = project->dynIO_Info.inputInfo[fileNum];
  OSStatus err = NewPlaybackWorld(project, buffer, bufferSize, BZ_PlaybackPixelFormat(&in));
  if (err == noErr) err = RequestSourceGamma(buffer);
  if (err != noErr) return err;
  SetMovieGWorld(movie, buffer->offscreen, nullptr);
  return GetMoviesError();
}

void BZ_ClosePlaybackInputs(BZ_ProjPtr project) {
  if (project == nullptr) return;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    BZ_DynInputInfo &in = project->dynIO_Info.inputInfo[i];
    Movie movie = project->info.dynMovieInfo.sourceMovie[i];
    if (!in.openedMovieForPlayback || movie == nullptr) continue;
    SetMovieDrawingCompleteProc(movie, movieDrawingCallAlways, nullptr, 0);
    DetachMovie(movie);
    in.openedMovieForPlayback = false;
  }
}

OSStatus BZ_OpenTargetFiles() {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return paramErr;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    if (!GL_FSRefValid(&project->info.targetFileData[i].fileRef)) continue;
    if (OSStatus err = BZ_OpenTargetFile(project, i); err != noErr) return err;
  }
  return noErr;
}

OSStatus BZ_OpenTargetFile(BZ_ProjPtr project, SInt32 fileNum) {
  if (project == nullptr || fileNum < 0 || fileNum > 1) return paramErr;
  BZ_ProjInfo &info = project->info;
  BZ_DynMovieInfo &movies = info.dynMovieInfo;
  const BZ_StatMovInfo &src = info.statMovInfo[0];
  const BZ_InputSett &input = info.settings.input;
  Movie movie = movies.targetMovie[fileNum];
  if (movie == nullptr) return paramErr;
  // Both targets get the picture their write stage writes: the margins are cut unless the run masks them
  // (then the frame keeps its size), for the noise movie as for the cleaned one.
  const Rect r = TargetPictureRect(info);
  const SInt32 w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || src.movieTimeScale <= 0) return paramErr;

  Track track = NewMovieTrack(movie, Long2Fix(w), Long2Fix(h), 0);
  OSStatus err = GetMoviesError();
  if (track == nullptr) return err != noErr ? err : invalidTrack;
  movies.targetTrack[fileNum] = track;
  Media media = NewTrackMedia(track, VideoMediaType, src.movieTimeScale, nullptr, 0);
  err = GetMoviesError();
  if (media == nullptr) return err != noErr ? err : invalidMedia;
  movies.targetMedia[fileNum] = media;
  SetMovieTimeScale(movie, src.movieTimeScale);
  auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
  if (desc == nullptr) return memFullErr;
  movies.targetDesc[fileNum] = desc;
  (*desc)->idSize = sizeof(ImageDescription);
  (*desc)->width = SInt16(w);
  (*desc)->height = SInt16(h);

  const CodecType cType = info.settings.output.cType;
  BZ_DynIO_Info &io = project->dynIO_Info;
  const bool compressed = fileNum == 0 ? cType != '2vuy' && cType != 'y420' : BZ_CompressesNoiseMovie(project);
  if (compressed) {
    err = fileNum == 0 ? BZ_SetUpCompressionSequence(project, 0) : BZ_SetUpNoiseCompressionSequence(project);
    if (err != noErr) return err;
    return OpenTargetFork(project, fileNum);
  }
  SCSpatialSettings spatial{};
  spatial.codecType = fileNum == 1 ? CodecType('2vuy') : cType;
  spatial.spatialQuality = codecMaxQuality;
  SInt64 bufferSize = 0;
  if ((err = BZ_GetBufferSize(src.height, src.width, input.interlaced, nullptr, nullptr, &bufferSize)) != noErr)
    return err;
  const SInt64 frameSize = spatial.codecType == 'y420' ? SInt64(QT_GetY420_FrameSize(h, w)) : bufferSize;
  io.maxComprSize = SInt32(std::min<SInt64>(frameSize, 0x7FFFFFFF));
  const SInt32 dataSize = spatial.codecType == '2vuy' ? w * h * 2 : SInt32(frameSize);
  if ((err = QT_MakeImageDescription(SInt16(w), SInt16(h), &spatial, dataSize, desc)) != noErr) return err;
  return OpenTargetFork(project, fileNum);
}

namespace {

// The data under key in the property list of the bundle resource `name`, as a new handle.
OSStatus GetSettingsResource(CFStringRef name, CFStringRef key, Handle *settings) {
  if (settings == nullptr) return paramErr;
  *settings = nullptr;
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), name, CFSTR("plist"), nullptr);
  if (url == nullptr) return fnfErr;
  CFPropertyListRef plist = nullptr;
  OSStatus err = CF_ReadPropertyListFromXMLFile(url, &plist);
  CFRelease(url);
  if (err != noErr) return err;
  CFTypeRef value = CFGetTypeID(plist) == CFDictionaryGetTypeID()
                        ? CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), key)
                        : nullptr;
  if (value == nullptr || CFGetTypeID(value) != CFDataGetTypeID()) {
    err = kGL_PropertyListErr;
  } else {
    auto data = static_cast<CFDataRef>(value);
    *settings = NewHandle(Size(CFDataGetLength(data)));
    if (*settings == nullptr) {
      err = memFullErr;
    } else {
      CFDataGetBytes(data, CFRangeMake(0, CFDataGetLength(data)), reinterpret_cast<UInt8 *>(**settings));
    }
  }
  CFRelease(plist);
  return err;
}

// A sequence per buffer of the compress stage over its picture at `start`; maxComprSize from the first.
// Pooled sequences (their frames compressed side by side) encode on one thread each.
OSStatus BeginCompressionSequences(BZ_BuffInfo *compr, ptrdiff_t start, SInt32 rowBytes, const Rect &bounds,
                                   CodecType codecType, CompressorComponent codec, CodecQ quality,
                                   ImageDescriptionHandle desc, bool pooled, size_t writeSize, SInt32 *maxComprSize);

// The compressor a sequence of cType uses: the default one with the project's settings for interlaced
// 'mjpa' and for 'icod' (owned: CloseComponent), else none (the selector codec chooses).
OSStatus OpenConfiguredCompressor(BZ_ProjPtr project, CodecType cType, ComponentInstance *compressor) {
  *compressor = nullptr;
  const Boolean interlaced = project->info.settings.input.interlaced;
  if (QT_IsDV_CodecType(cType) || QT_IsDVCProHD_CodecType(cType)) {
    // The DV compressor learns whether the frames are interlaced: its DCT and its 4:2:0 chroma then work
    // field by field, as the copy stage's conversion from 4:2:0 did.
    if (OpenADefaultComponent(compressorComponentType, cType, compressor) != noErr) return noCodecErr;
    Handle settings = NewHandleClear(8);
    if (settings == nullptr) return memFullErr;
    const UInt8 dvco[8] = {'d', 'v', 'c', 'o', UInt8(interlaced ? 0 : 1), 0, 0, 0};
    std::memcpy(*settings, dvco, sizeof dvco);
    OSStatus err = ImageCodecSetSettings(*compressor, settings);
    DisposeHandle(settings);
    if (err != noErr) {
      CloseComponent(*compressor);
      *compressor = nullptr;
    }
    return err;
  }
  if (!(cType == 'mjpa' && interlaced) && cType != 'icod') return noErr;
  Handle settings = nullptr;
  OSStatus err = cType == 'mjpa' ? BZ_GetM_JPEG_Sett(project, &settings) : BZ_GetAicSett(project, &settings);
  if (err != noErr) return err;
  // A missing compressor is a missing codec, not a missing component type.
  err = OpenADefaultComponent(compressorComponentType, cType, compressor);
  if (err != noErr) err = noCodecErr;
  if (err == noErr) err = ImageCodecSetSettings(*compressor, settings);
  DisposeHandle(settings);
  if (err != noErr) {
    CloseComponent(*compressor);
    *compressor = nullptr;
  }
  return err;
}

}  // namespace

Boolean BZ_CompressesNoiseMovie(BZ_ProjPtr project) {
  if (project == nullptr) return false;
  UInt32 types = 0;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  if (host->getValidSelectedProcessTypes(host->refCon, &project->info.settings.cleaning, &types) != noErr)
    return false;
  return !BZ_AnyMethodChangesEveryPixel(types);
}

OSStatus BZ_SetUpNoiseCompressionSequence(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  BZ_BuffInfo *write = BZ_GetWriteBuffInfo(project->dynIO_Info.buffInfo, 1);
  ImageDescriptionHandle desc = project->info.dynMovieInfo.targetDesc[1];
  if (write == nullptr || desc == nullptr) return paramErr;
  const BZ_InputSett &input = project->info.settings.input;
  const BZ_StatMovInfo &src = project->info.statMovInfo[0];
  const Rect r = TargetPictureRect(project->info);
  const SInt32 w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return paramErr;
  SInt32 bufferWidth = 0;
  OSStatus err = BZ_GetBufferSize(src.height, src.width, input.interlaced, nullptr, &bufferWidth, nullptr);
  if (err != noErr) return err;
  const SInt32 rowBytes = bufferWidth * 2;
  const ptrdiff_t start = ptrdiff_t(r.top) * rowBytes + ptrdiff_t(r.left) * 2;
  const Rect bounds{0, 0, SInt16(h), SInt16(w)};
  SInt32 maxSize = 0;
  if ((err = GetMaxCompressionSize(nullptr, &bounds, 0, codecLosslessQuality, kBZ_NoiseMovieCodec, bestFidelityCodec,
                                   &maxSize)) != noErr)
    return err;
  // The main thread compresses into a buffer of the write stage's frame size: more would overrun it.
  if (size_t(maxSize) > BZ_GetNoiseCompressBufferSize(project, &input)) return codecErr;
  for (SInt32 i = 0; i < write->numFrameBuffers && i < kBZ_MaxFrameBuffers; ++i) {
    BZ_FrameBuffInfo &fb = write->frameBuffInfo[i];
    if (fb.comprSeqID != 0) {
      PL_EndCompressionSequence(fb.comprSeqID);
      fb.comprSeqID = 0;
    }
    // A table kept from an earlier project may hold a world over another crop: always a new one.
    if (fb.offscreen != nullptr) DisposeGWorld(fb.offscreen);
    fb.offscreen = nullptr;
    fb.pixMap = nullptr;
    if ((err = QTNewGWorldFromPtr(&fb.offscreen, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0, fb.ptr + start,
                                  rowBytes)) != noErr)
      return err;
    fb.pixMap = GetGWorldPixMap(fb.offscreen);
    if ((err = CompressSequenceBegin(&fb.comprSeqID, fb.pixMap, nullptr, &bounds, nullptr, 0, kBZ_NoiseMovieCodec,
                                     bestFidelityCodec, codecLosslessQuality, 0, 0, nullptr, 0, desc)) != noErr)
      return err;
  }
  return noErr;
}

OSStatus BZ_GetM_JPEG_Sett(BZ_ProjPtr project, Handle *settings) {
  if (project == nullptr || settings == nullptr) return paramErr;
  const Boolean topFirst = project->info.settings.input.topFieldFirst;
  return GetSettingsResource(CFSTR("M-JPEG Settings"), topFirst ? CFSTR("mjpa even") : CFSTR("mjpa odd"), settings);
}

OSStatus BZ_GetAicSett(BZ_ProjPtr project, Handle *settings) {
  if (project == nullptr || settings == nullptr) return paramErr;
  const BZ_InputSett &input = project->info.settings.input;
  CFStringRef key = !input.interlaced      ? CFSTR("AIC progressive")
                    : input.topFieldFirst ? CFSTR("AIC top")
                                          : CFSTR("AIC bottom");
  return GetSettingsResource(gBZ.procInfo.isIntel ? CFSTR("AIC Settings") : CFSTR("AIC Settings PPC"), key, settings);
}

SInt64 BZ_GetLargestComprFrameSize(BZ_ProjPtr project) {
  if (project == nullptr) return 0;
  const CodecType cType = project->info.settings.output.cType;
  if (cType == '2vuy' || cType == 'y420') return 0;
  CodecType codecType = 0;
  CodecQ quality = 0;
  BZ_GetCompressionCodec(cType, BZ_IsPALSource(&project->info.statMovInfo[0]), project->info.settings.input.interlaced,
                         &codecType, &quality);
  const Rect r = TargetPictureRect(project->info);
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  const Rect bounds{0, 0, SInt16(r.bottom - r.top), SInt16(r.right - r.left)};
  SInt32 size = 0;
  if (GetMaxCompressionSize(nullptr, &bounds, 0, quality, codecType, bestFidelityCodec, &size) != noErr) return 0;
  return size;
}

OSStatus BZ_SetUpCompressionSequence(BZ_ProjPtr project, SInt32 fileNum) {
  if (project == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return paramErr;
  BZ_BuffInfo *table = project->dynIO_Info.buffInfo;
  BZ_BuffInfo *compr = BZ_GetComprBuffInfo(table);
  BZ_BuffInfo *write = BZ_GetWriteBuffInfo(table, fileNum);
  ImageDescriptionHandle desc = project->info.dynMovieInfo.targetDesc[fileNum];
  if (compr == nullptr || write == nullptr || desc == nullptr) return paramErr;
  const BZ_InputSett &input = project->info.settings.input;
  const BZ_StatMovInfo &src = project->info.statMovInfo[0];
  const Rect r = TargetPictureRect(project->info);
  const SInt32 w = r.right - r.left, h = r.bottom - r.top;
  CodecType codecType = 0;
  CodecQ quality = 0;
  BZ_GetCompressionCodec(project->info.settings.output.cType, BZ_IsPALSource(&src), input.interlaced, &codecType,
                         &quality);
  SInt32 bufferWidth = 0;
  OSStatus err = BZ_GetBufferSize(src.height, src.width, input.interlaced, nullptr, &bufferWidth, nullptr);
  if (err != noErr) return err;
  const SInt32 rowBytes = bufferWidth * 2;
  const ptrdiff_t start = ptrdiff_t(r.top) * rowBytes + ptrdiff_t(r.left) * 2;
  const Rect bounds{0, 0, SInt16(h), SInt16(w)};
  ComponentInstance compressor = nullptr;
  if ((err = OpenConfiguredCompressor(project, codecType, &compressor)) != noErr) return err;
  const CompressorComponent codec =
      compressor != nullptr ? reinterpret_cast<CompressorComponent>(compressor) : bestFidelityCodec;
  // The compress stage's workers compress side by side, one sequence each (BZ_SetupCompressTask): then each
  // encoder keeps to its worker's thread.
  const bool pooled = BZ_CompressesInPool(project->info.settings.output.cType) && compr->numFrameBuffers > 1 &&
                      write->numFrameBuffers > 1;
  err = BeginCompressionSequences(compr, start, rowBytes, bounds, codecType, codec, quality, desc, pooled,
                                  write->size, &project->dynIO_Info.maxComprSize);
  // The sequences took the compressor's settings when they began.
  CloseComponent(compressor);
  return err;
}

namespace {

OSStatus BeginCompressionSequences(BZ_BuffInfo *compr, ptrdiff_t start, SInt32 rowBytes, const Rect &bounds,
                                   CodecType codecType, CompressorComponent codec, CodecQ quality,
                                   ImageDescriptionHandle desc, bool pooled, size_t writeSize, SInt32 *maxComprSize) {
  OSStatus err = noErr;
  CodecFlags flags = 0;
  for (SInt32 i = 0; i < compr->numFrameBuffers && i < kBZ_MaxFrameBuffers; ++i) {
    BZ_FrameBuffInfo &fb = compr->frameBuffInfo[i];
    if (fb.comprSeqID != 0) {
      PL_EndCompressionSequence(fb.comprSeqID);
      fb.comprSeqID = 0;
    }
    if (fb.offscreen == nullptr &&
        (err = QTNewGWorldFromPtr(&fb.offscreen, k2vuyPixelFormat, &bounds, nullptr, nullptr, 0, fb.ptr + start,
                                  rowBytes)) != noErr)
      return err;
    fb.pixMap = GetGWorldPixMap(fb.offscreen);
    if (i == 0) {
      SInt32 maxSize = 0;
      if ((err = GetMaxCompressionSize(fb.pixMap, nullptr, 0, quality, codecType, codec, &maxSize)) != noErr)
        return err;
      if (maxSize <= 0) return codecErr;
      *maxComprSize = maxSize;
      // Frames that need the stage's one scratch buffer are not pooled.
      if (pooled && size_t(maxSize) <= writeSize) flags = kPL_CodecFlagOneThread;
    }
    if ((err = CompressSequenceBegin(&fb.comprSeqID, fb.pixMap, nullptr, nullptr, nullptr, 0, codecType, codec,
                                     quality, 0, 0, nullptr, flags, desc)) != noErr)
      return err;
  }
  return noErr;
}

}  // namespace

SInt32 BZ_GetNumProjects() {
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return 0;
  const BZ_ExecuteState exec = project->state.exec;
  return exec == kBZ_ProjStateBeingOpened || exec == kBZ_ProjStateExecuting ? 1 : 0;
}
