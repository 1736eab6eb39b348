// Closing, saving and export of a project (main thread).
#include "engine/closing_saving.h"

#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/runtime/working_format.h"
#include "engine/sound_copy.h"
#include "engine/stage_table.h"
#include "tasks/task_runtime.h"
#include "general/file_layer.h"
#include "general/file_system_helpers.h"
#include "general/memory_lists.h"
#include "general/unicode_strings.h"
#include "methods/varbr_measuring_stage.h"
#include "movie/codecs.h"
#include "movie/image_descriptions.h"
#include "movie/movie_files.h"
#include "movie/movie_queries.h"
#include "movie/track_copying.h"
#include "movie/track_geometry.h"
#include "outliers/outlier_stage.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/clock.h"
#include "platform/core/event_loop.h"
#include "platform/core/fixed_math.h"
#include "platform/core/formatter.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/av_import.h"
#include "platform/movie/components.h"
#include "platform/movie/dv_audio.h"
#include "platform/movie/exporters.h"
#include "platform/movie/movie_properties.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

void Log(CFStringRef text) {
  const BZ_EngineHost *host = BZ_GetEngineHost();
  host->setProjectMessageInLog(host->refCon, text);
}

void LogText(const char *text) {
  PL_CFScoped<CFStringRef> message(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
  if (message.get() != nullptr) Log(message.get());
}

// Pictures the source's decoder did not give (damaged samples, or ones leaning on a picture the file lacks)
// were left out of the result: the log says so beside the run. Those after the result's first picture have the
// picture before standing in for them; those at the start (atStart) have none, the result starts after them.
void LogPicturesNotGiven(SInt32 fileNum, SInt32 lost, bool atStart) {
  if (lost <= 0) return;
  const char *where = atStart ? " at its start that" : "";
  const char *after = atStart     ? "the result starts with the first picture given."
                      : lost == 1 ? "the picture before it is shown in its place, so the sound stays in step."
                                  : "the pictures before them are shown in their place, so the sound stays in step.";
  char text[360];
  if (lost == 1)
    std::snprintf(text, sizeof text,
                  " movie %ld lost a picture%s its decoder could not make (a damaged sample, or one leaning on a"
                  " picture the file lacks), which was left out; %s",
                  long(fileNum + 1), where, after);
  else
    std::snprintf(text, sizeof text,
                  " movie %ld lost %ld pictures%s its decoder could not make (damaged samples, or ones leaning on"
                  " pictures the file lacks), which were left out; %s",
                  long(fileNum + 1), long(lost), where, after);
  LogText(text);
}

CFStringRef CopyLocalized(CFStringRef key) { return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr); }

// The track's aperture-mode dimensions as the description implies them: encoded pixels its size, production
// aperture its size at the pixel aspect, clean aperture the clean aperture at the pixel aspect.
OSStatus SetApertureDimensionsFromDescription(Track track, Media media, ImageDescriptionHandle desc) {
  if (track == nullptr || desc == nullptr || *desc == nullptr) return paramErr;
  const Rect rect{0, 0, (**desc).height, (**desc).width};
  QT_PaspExt pasp{};
  QT_ClapExt clap{};
  Boolean hasPasp = false, hasClap = false;
  QT_GetPaspData(media, &hasPasp, &pasp);
  QT_GetClapData(media, &hasClap, &clap);
  FixedRect clean{}, prod{};
  QT_CalcFixedApertureRects(&rect, hasPasp ? &pasp : nullptr, hasClap ? &clap : nullptr, &clean, &prod, nullptr);
  OSStatus err = QT_SetTrackEncodedPixelDimensions(track, FixedPoint{Long2Fix(rect.right), Long2Fix(rect.bottom)});
  if (err == noErr) err = QT_SetTrackProductionApertureDimensions(track, FixedPoint{prod.right - prod.left, prod.bottom - prod.top});
  if (err == noErr) err = QT_SetTrackCleanApertureDimensions(track, FixedPoint{clean.right - clean.left, clean.bottom - clean.top});
  return err;
}

// The field information of an interlacing for the target's codec. Motion-JPEG states the field order by
// the fields' order in time (1, 6), every other codec by the first field's lines (9, 14): readers of 'mjpa'
// and 'mjpb' read the other values as the opposite order and put the fields on the wrong lines.
QT_FielExt FieldInfo(const BZ_InputSett &input, CodecType cType) {
  QT_FielExt fiel{};
  fiel.fields = input.interlaced ? 2 : 1;
  fiel.detail = 0;
  if (input.interlaced) QT_SetFieldDetail(cType, input.topFieldFirst, &fiel);
  return fiel;
}

// The source's field structure as the shown track states it.
struct SourceFields {
  Boolean hasFielExt = false, hasStreamFields = false, interlaced = false, topFieldFirst = false;
};

// Target 0's description gets the extensions of srcTrack's that describe the picture, and its fields: those the
// user set, else the source's.
OSStatus CopySourceDescription(BZ_ProjPtr project, Track srcTrack, ImageDescriptionHandle srcDesc, const SourceFields &src) {
  BZ_ProjInfo &info = project->info;
  BZ_DynMovieInfo &dyn = info.dynMovieInfo;
  ImageDescriptionHandle trgtDesc = dyn.targetDesc[0];
  if (trgtDesc == nullptr) return paramErr;
  GetMediaSampleDescription(GetTrackMedia(srcTrack), 1, reinterpret_cast<SampleDescriptionHandle>(srcDesc));
  OSStatus err = GetMoviesError();
  if (err != noErr) return err;

  QT_FielExt targetFiel{};
  SInt32 fielCount = 0;
  const Boolean targetHadFiel = CountImageDescriptionExtensionType(trgtDesc, kFieldInfoImageDescriptionExtension, &fielCount) == noErr &&
                                fielCount > 0 && QT_GetFieldInfo(trgtDesc, &targetFiel) == noErr;
  // Only the extensions that describe the picture are copied (pixel aspect, aperture, fields, colour), so an
  // MPEG-4 source's decoder configuration stays behind while its pixel aspect comes along.
  err = BZ_CopyAllImageDescExts(srcDesc, trgtDesc, true);
  if (err != noErr) return err;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  const BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);
  const Boolean interlaceSetByUser = dlgState != nullptr && dlgState->interlaceSetByUser;
  // A source whose codec's stream states its fields (field-coded H.264 in an MP4, which has no 'fiel') gets
  // them written too: without them players take the result for progressive.
  if (src.hasFielExt || src.hasStreamFields || interlaceSetByUser || targetHadFiel) {
    const CodecType targetType = (**trgtDesc).cType;
    QT_FielExt fiel = targetHadFiel ? targetFiel : FieldInfo(info.settings.input, targetType);
    if (!targetHadFiel && !interlaceSetByUser && src.hasFielExt) {
      BZ_InputSett fromSource{};
      fromSource.interlaced = src.interlaced;
      fromSource.topFieldFirst = src.topFieldFirst;
      fiel = FieldInfo(fromSource, targetType);
    }
    err = QT_AddFielExtension(trgtDesc, &fiel);
    if (err != noErr) return err;
  }
  return SetMediaSampleDescription(dyn.targetMedia[0], 1, reinterpret_cast<SampleDescriptionHandle>(trgtDesc));
}

// A source of several picture tracks is drawn through its first enabled one: the cleaned movie's pixel aspect,
// aperture, colour and fields are that track's. Its geometry stays the movie's, which the whole movie has, but
// for the track's size: the shown track's as the source states it (its display size, the pixel aspect applied),
// not the stored picture size, which players would show squeezed back to square pixels.
OSStatus CopyShownTrackDescription(BZ_ProjPtr project, ImageDescriptionHandle srcDesc) {
  Track srcTrack = QT_GetFirstEnabledImageTrack(project->info.dynMovieInfo.sourceMovie[0]);
  if (srcTrack == nullptr) return invalidTrack;
  // The static movie information states fields for a one-track source only; here they are the shown track's.
  SourceFields fields;
  OSStatus err = QT_GetFieldStructure(GetTrackMedia(srcTrack), &fields.hasFielExt, &fields.hasStreamFields,
                                      &fields.interlaced, &fields.topFieldFirst);
  if (err != noErr) return err;
  err = CopySourceDescription(project, srcTrack, srcDesc, fields);
  if (err != noErr) return err;
  Fixed width = 0, height = 0;
  GetTrackDimensions(srcTrack, &width, &height);
  if (width <= 0 || height <= 0) return noErr;  // a track that states no size keeps the pictures' own
  SetTrackDimensions(project->info.dynMovieInfo.targetTrack[0], width, height);
  return GetMoviesError();
}

// Description, extensions and geometry of target 0 from the source (its first enabled visual track).
OSStatus CopySourceDescriptionAndGeometry(BZ_ProjPtr project, ImageDescriptionHandle srcDesc) {
  BZ_ProjInfo &info = project->info;
  BZ_DynMovieInfo &dyn = info.dynMovieInfo;
  Movie sourceMovie = dyn.sourceMovie[0];
  Track srcTrack = QT_GetFirstEnabledVisualTrack(sourceMovie);
  if (srcTrack == nullptr) return invalidTrack;
  const BZ_StatMovInfo &src = info.statMovInfo[0];
  const SourceFields fields{src.hasFielExt, src.hasStreamFields, src.interlaced, src.topFieldFirst};
  OSStatus err = CopySourceDescription(project, srcTrack, srcDesc, fields);
  if (err != noErr) return err;

  Track trgtTrack = dyn.targetTrack[0];
  MatrixRecord matrix{};
  GetTrackMatrix(srcTrack, &matrix);
  SetTrackMatrix(trgtTrack, &matrix);
  if (RgnHandle clip = GetTrackClipRgn(srcTrack); clip != nullptr) {
    SetTrackClipRgn(trgtTrack, clip);
    DisposeRgn(clip);
  }
  Boolean hasApertureModes = false;
  QT_MovieHasApertureModes(sourceMovie, &hasApertureModes);
  if (hasApertureModes) {
    FixedPoint dims{};
    if (QT_GetTrackProductionApertureDimensions(srcTrack, &dims) == noErr) QT_SetTrackProductionApertureDimensions(trgtTrack, dims);
    if (QT_GetTrackCleanApertureDimensions(srcTrack, &dims) == noErr) QT_SetTrackCleanApertureDimensions(trgtTrack, dims);
    if (QT_GetTrackEncodedPixelDimensions(srcTrack, &dims) == noErr) QT_SetTrackEncodedPixelDimensions(trgtTrack, dims);
  } else {
    Fixed width = 0, height = 0;
    GetTrackDimensions(srcTrack, &width, &height);
    SetTrackDimensions(trgtTrack, width, height);
  }
  return GetMoviesError();
}

// Finishes one target: media into the track, header patched, movie appended, (target 0) description and
// geometry, gamma, saved again.
OSStatus SaveTarget(BZ_ProjPtr project, SInt32 i, ImageDescriptionHandle srcDesc, Boolean cropInMetadata) {
  BZ_ProjInfo &info = project->info;
  BZ_DynMovieInfo &dyn = info.dynMovieInfo;
  Movie movie = dyn.targetMovie[i];
  Media media = dyn.targetMedia[i];
  const FSRef *file = &info.targetFileData[i].fileRef;
  OSStatus err = InsertMediaIntoTrack(dyn.targetTrack[i], 0, 0, GetMediaDuration(media), fixed1);
  if (err != noErr) return err;

  FSIORefNum fork = 0;
  err = GL_OpenDataFork(file, fsRdWrPerm, &fork);
  if (err != noErr) return err;
  err = QT_SetFileSizeInMdatHeader(fork);
  if (err == noErr) err = QT_SaveMovieOverNetwork(movie, fork, file);
  const OSStatus closeErr = FSCloseFork(fork);
  if (err == noErr) err = closeErr;
  if (err != noErr) return err;
  if (i == 0) Log(CFSTR(" saved movie first time."));

  if (i == 0) {
    if (info.statMovInfo[0].numVisualTracks == 1 && dyn.sourceMovie[0] != nullptr) {
      err = CopySourceDescriptionAndGeometry(project, srcDesc);
      if (err != noErr) return err;
    } else if (info.statMovInfo[0].numVisualTracks > 1 && dyn.sourceMovie[0] != nullptr) {
      err = CopyShownTrackDescription(project, srcDesc);
      if (err != noErr) return err;
    }
    if (dyn.sourceMovie[0] != nullptr) {
      // The matrix the source was opened with: the open movie's own was since scaled to draw its pictures at
      // their stored size, and would squeeze the result of non-square pixels back to that size when shown.
      MatrixRecord matrix = info.statMovInfo[0].movieMatrix;
      if (matrix.matrix[2][2] == 0) GetMovieMatrix(dyn.sourceMovie[0], &matrix);  // none recorded
      SetMovieMatrix(movie, &matrix);
    }
    // A crop that cannot be expressed leaves the pictures as written; the movie is still saved.
    if (cropInMetadata) BZ_ImplementCroppingInMetadata(project, BZ_MasksCropMargins(&info.settings));
  }
  err = BZ_SetTargetGamma(project, media, i);
  if (err != noErr) return err;
  Boolean saved = true;
  err = QT_SaveMovie(movie, file, &saved);
  if (err == noErr && i == 0) Log(CFSTR(" saved movie again."));
  return err;
}

Boolean RectIsZero(const Rect &r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

FixedRect ToFixed(const Rect &r) { return FixedRect{Long2Fix(r.left), Long2Fix(r.top), Long2Fix(r.right), Long2Fix(r.bottom)}; }

Rect ToRect(const FixedRect &r) {
  return Rect{SInt16(Fix2Long(r.top)), SInt16(Fix2Long(r.left)), SInt16(Fix2Long(r.bottom)), SInt16(Fix2Long(r.right))};
}

// Sets the clip of the track to the rectangle, intersected with `with` when given; no clip when empty.
void SetClipRect(Track track, const Rect &rect, RgnHandle with) {
  RgnHandle clip = NewRgn();
  if (clip == nullptr) return;
  RectRgn(clip, &rect);
  if (with != nullptr) SectRgn(clip, with, clip);
  SetTrackClipRgn(track, EmptyRgn(clip) ? nullptr : clip);
  DisposeRgn(clip);
}

// Writes the clean aperture that crops the description's frame to clipF into a fresh copy of target 0's
// description, gives the media and the track's aperture modes that description and keeps it as targetDesc[0].
OSStatus WriteCleanAperture(BZ_ProjPtr project, const FixedRect &rawF, const FixedRect &clipF) {
  BZ_DynMovieInfo &dyn = project->info.dynMovieInfo;
  QT_ClapExt clap{};
  QT_FixedClipToClap(&rawF, &clipF, &clap);
  Handle copy = reinterpret_cast<Handle>(dyn.targetDesc[0]);
  OSStatus err = HandToHand(&copy);
  if (err != noErr) return err;
  auto newDesc = reinterpret_cast<ImageDescriptionHandle>(copy);
  err = QT_SetClapInImageDesc(newDesc, &clap);
  if (err == noErr) err = QT_CheckPaspAndClapForOverflow(newDesc);
  if (err == noErr) err = SetMediaSampleDescription(dyn.targetMedia[0], 1, reinterpret_cast<SampleDescriptionHandle>(newDesc));
  if (err == noErr) err = SetApertureDimensionsFromDescription(dyn.targetTrack[0], dyn.targetMedia[0], newDesc);
  if (err != noErr) {
    DisposeHandle(copy);
    return err;
  }
  DisposeHandle(reinterpret_cast<Handle>(dyn.targetDesc[0]));
  dyn.targetDesc[0] = newDesc;
  return noErr;
}

}  // namespace

// ---- Saving ----

namespace {

// The name with the suffix (ASCII, at most 128 characters) appended, the name shortened where both would not
// fit in 255 units.
HFSUniStr255 NameWithSuffix(const HFSUniStr255 &name, const std::string &suffix) {
  const UInt16 suffixLength = UInt16(std::min<size_t>(suffix.size(), 128));
  HFSUniStr255 out = name;
  UInt16 kept = std::min<UInt16>(name.length, UInt16(255 - suffixLength));
  if (kept < name.length && kept > 0 && name.unicode[kept - 1] >= 0xD800 && name.unicode[kept - 1] <= 0xDBFF)
    --kept;  // never half a character
  for (UInt16 k = 0; k < suffixLength; ++k) out.unicode[kept + k] = UniChar(suffix[k]);
  out.length = UInt16(kept + suffixLength);
  return out;
}

bool SameName(const HFSUniStr255 &a, const HFSUniStr255 &b) {
  return a.length == b.length && std::equal(a.unicode, a.unicode + a.length, b.unicode);
}

// The kinds of temporary file a run makes beside its result.
constexpr const char *kTemporaryKinds[] = {kBZ_TempAIFFFileName, kBZ_TempMovieFileName};

}  // namespace

HFSUniStr255 BZ_UnfinishedTargetName(const HFSUniStr255 &name) { return NameWithSuffix(name, ".unfinished"); }

HFSUniStr255 BZ_TemporaryFileName(const HFSUniStr255 &targetName, const char *kind, SInt32 counter) {
  std::string suffix = std::string(".unfinished ") + kind;
  if (counter > 1) {
    // Appended apart: GCC 12 at -O3 takes " " + string for overlapping copies (-Wrestrict), falsely.
    suffix += ' ';
    suffix += std::to_string(counter);
  }
  return NameWithSuffix(targetName, suffix);
}

void BZ_RemoveTemporaryFilesOfEarlierRuns(const FSRef *folder, const HFSUniStr255 &targetName) {
  FSIterator iterator = nullptr;
  if (folder == nullptr || FSOpenIterator(folder, kFSIterateFlat, &iterator) != noErr) return;
  // Collected first: the folder is not changed while it is walked.
  std::vector<FSRef> leftovers;
  for (;;) {
    ItemCount n = 0;
    FSRef ref{};
    HFSUniStr255 name{};
    FSCatalogInfo info{};
    if (FSGetCatalogInfoBulk(iterator, 1, &n, nullptr, kFSCatInfoNodeFlags, &info, &ref, nullptr, &name) != noErr ||
        n == 0)
      break;
    if ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) continue;
    // The counter a name of the series would carry: its last word when that is a number from 2.
    SInt32 counter = 1;
    UInt16 digits = 0;
    while (digits < name.length && digits < 9 && name.unicode[name.length - 1 - digits] >= '0' &&
           name.unicode[name.length - 1 - digits] <= '9')
      ++digits;
    if (digits > 0 && digits < name.length && name.unicode[name.length - 1 - digits] == ' ') {
      counter = 0;
      for (UInt16 k = UInt16(name.length - digits); k < name.length; ++k)
        counter = counter * 10 + SInt32(name.unicode[k] - '0');
      if (counter < 2) counter = 1;
    }
    for (const char *kind : kTemporaryKinds) {
      if (SameName(name, BZ_TemporaryFileName(targetName, kind, 1)) ||
          (counter > 1 && SameName(name, BZ_TemporaryFileName(targetName, kind, counter)))) {
        leftovers.push_back(ref);
        break;
      }
    }
  }
  FSCloseIterator(iterator);
  for (const FSRef &file : leftovers) {
    std::printf("KBZ: removing a temporary file of an earlier run\n");
    FSDeleteObject(&file);
  }
}

namespace {

// Closes the target's data fork when open and deletes its file; failures are ignored.
void DeleteTargetFile(BZ_ProjPtr project, SInt32 i) {
  BZ_TargetFileData &target = project->info.targetFileData[i];
  if (!GL_FSRefValid(&target.fileRef)) return;
  FSForkIOParam &io = project->dynIO_Info.outputInfo[i].ioParam;
  if (io.forkRefNum != 0) {
    FSCloseFork(io.forkRefNum);
    io.forkRefNum = 0;
  }
  FSDeleteObject(&target.fileRef);
}

// The file's bytes on the disk, before a rename tells that it is whole.
OSStatus FlushToDisk(const FSRef &file) {
  FSIORefNum fork = 0;
  OSStatus err = GL_OpenDataFork(&file, fsRdWrPerm, &fork);
  if (err != noErr) return err;
  err = FSFlushFork(fork);
  const OSStatus closeErr = FSCloseFork(fork);
  return err != noErr ? err : closeErr;
}

// A saved target, flushed to the disk, takes its own name: only a whole movie ever has it. In the target
// folder it replaces what had the name (the user chose to); written in the Movies folder on the way to an
// export, it takes the first free name there instead.
OSStatus GiveTargetItsName(BZ_ProjPtr project, SInt32 i) {
  BZ_TargetFileData &target = project->info.targetFileData[i];
  if (!GL_FSRefValid(&target.fileRef)) return noErr;
  OSStatus err = FlushToDisk(target.fileRef);
  if (err != noErr) return err;
  FSRef folder{}, named{};
  if ((err = MF_FSGetParentRef(&target.fileRef, &folder)) != noErr) return err;
  if (FSMakeFSRefUnicode(&folder, target.fileName.length, target.fileName.unicode, kTextEncodingUnknown, &named) ==
          noErr &&
      GL_EqualFileObjects(&named, &target.fileRef))
    return noErr;  // it has its name already
  if (i == 0 && target.tempFileInMoviesFolder) {
    PL_CFScoped<CFMutableStringRef> name(GL_HFSUniStr255ToCFMutStr(&target.fileName));
    return name == nullptr ? OSStatus(memFullErr) : GL_RenameIndexed(&target.fileRef, name.get());
  }
  return GL_RenameDelete(&target.fileRef, &target.fileName);
}

}  // namespace

void BZ_LogPicturesLostAtStart(SInt32 fileNum, SInt32 lost) { LogPicturesNotGiven(fileNum, lost, true); }

void BZ_LogSoundSilenced(SInt32 fileNum, Float64 seconds, const char *cause) {
  if (!(seconds > 0) || cause == nullptr) return;
  char text[320];
  std::snprintf(text, sizeof text,
                " movie %ld lost %.3f seconds of sound to %s; a silence takes its place, so the sound after it stays"
                " in step with the pictures.",
                long(fileNum + 1), seconds, cause);
  LogText(text);
}

OSStatus BZ_SaveTargetMovies(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  Handle srcDesc = NewHandle(0);
  if (srcDesc == nullptr) return memFullErr;
  const BZ_AppPrefs prefs = BZ_GetEngineAppPrefs();
  const BZ_InputSett &input = project->info.settings.input;
  const Boolean cropInMetadata = input.cropping && !RectIsZero(input.cropRect);
  // The pictures lost before the first one written are no picture's stand-ins: the result starts after them.
  const BZ_DynOutputInfo &written = project->dynIO_Info.outputInfo[0];
  BZ_LogPicturesLostAtStart(0, written.numLostBeforeFirst);
  LogPicturesNotGiven(0, written.numLost - written.numLostBeforeFirst, false);
  OSStatus err = noErr;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles && err == noErr; ++i) {
    if (project->info.dynMovieInfo.targetMovie[i] == nullptr) continue;
    err = SaveTarget(project, i, reinterpret_cast<ImageDescriptionHandle>(srcDesc), cropInMetadata);
  }
  if (err == noErr) {
    std::printf("KBZ: saved video\n");
    if (prefs.copySound) {
      std::printf("KBZ: calling BZ_CopySound\n");
      err = BZ_CopySound(project);
      // A DV frame's dropout is found only as its sound is read, here.
      if (err == noErr)
        BZ_LogSoundSilenced(0, PL_GetMovieDVDropoutSilence(project->info.dynMovieInfo.sourceMovie[0]),
                            "dropouts on the tape (frames of noise or zeros)");
    }
  }
  DisposeHandle(srcDesc);
  SInt32 named = 0;  // the targets before it have their own names
  while (err == noErr && named < kBZ_MaxNumFiles) {
    // A movie to be exported is no result yet: it keeps its unfinished name until the export has ended (a
    // kill meanwhile must not leave it under the result's name, holding the source's sound by reference).
    if (named != 0 || !project->info.settings.output.export_) err = GiveTargetItsName(project, named);
    if (err == noErr) ++named;
  }
  // A result that is not whole is no result: nothing of it stays, under any name.
  if (err != noErr)
    for (SInt32 i = named; i < kBZ_MaxNumFiles; ++i) DeleteTargetFile(project, i);
  return err;
}

OSStatus BZ_ImplementCroppingInMetadata(BZ_ProjPtr project, Boolean maskBlackBars) {
  if (project == nullptr) return paramErr;
  BZ_ProjInfo &info = project->info;
  BZ_DynMovieInfo &dyn = info.dynMovieInfo;
  const BZ_StatMovInfo &src = info.statMovInfo[0];
  Track trgtTrack = dyn.targetTrack[0];
  if (trgtTrack == nullptr || dyn.targetDesc[0] == nullptr) return paramErr;
  const Rect margins = info.settings.input.cropRect;  // top, left, bottom and right margins
  Rect crop{SInt16(margins.top), SInt16(margins.left), SInt16(src.height - margins.bottom), SInt16(src.width - margins.right)};
  if (crop.bottom <= crop.top || crop.right <= crop.left) return paramErr;
  const FixedRect cropF = ToFixed(crop);

  if (src.numVisualTracks != 1) {
    if (maskBlackBars) {
      SetClipRect(trgtTrack, crop, nullptr);
    } else {
      MatrixRecord matrix{};
      SetIdentityMatrix(&matrix);
      TranslateMatrix(&matrix, -Long2Fix(crop.left), -Long2Fix(crop.top));
      SetTrackMatrix(trgtTrack, &matrix);
    }
    return GetMoviesError();
  }

  Track srcTrack = QT_GetFirstEnabledVisualTrack(dyn.sourceMovie[0]);
  if (srcTrack == nullptr) return invalidTrack;
  Boolean hasApertureModes = false;
  OSStatus err = QT_TrackHasApertureModes(srcTrack, &hasApertureModes);
  if (err != noErr) return err;
  MatrixRecord mediaToTrack{};
  QT_GetMediaToTrackMatrix(srcTrack, hasApertureModes, src.hasClapExt, &src.clapExt, src.height, src.width, &mediaToTrack);
  RgnHandle srcClip = GetTrackClipRgn(srcTrack);
  const Boolean clapOrModes = src.hasClapExt || hasApertureModes;
  const ImageDescription &desc = **dyn.targetDesc[0];

  if (!maskBlackBars) {
    if (src.hasOneSimpleVideoTrack && clapOrModes) {
      FixedRect clipF = cropF;
      if (src.hasClapExt) {
        FixedRect scaledF{};
        QT_GetScaledClip(Long2Fix(src.width), Long2Fix(src.height), src.hasPaspExt ? &src.paspExt : nullptr, &src.clapExt,
                         nullptr, &scaledF, true);
        clipF = FixedRect{std::max(scaledF.left, cropF.left), std::max(scaledF.top, cropF.top),
                          std::min(scaledF.right, cropF.right), std::min(scaledF.bottom, cropF.bottom)};
      }
      const Fixed dh = -crop.left * fixed1, dv = -crop.top * fixed1;
      FixedRect movedF{clipF.left + dh, clipF.top + dv, clipF.right + dh, clipF.bottom + dv};
      const FixedRect rawF{0, 0, Long2Fix(desc.width), Long2Fix(desc.height)};
      err = WriteCleanAperture(project, rawF, movedF);
      if (err == noErr) {
        FixedRect transformed = movedF;
        TransformFixedRect(&mediaToTrack, &transformed, nullptr);
        err = QT_ShiftTrackMatrixAndClipF(trgtTrack, -transformed.left, -transformed.top);
      }
    } else {
      FixedRect transformedF = cropF;
      TransformFixedRect(&mediaToTrack, &transformedF, nullptr);
      const Rect transformed = ToRect(transformedF);
      if (srcClip != nullptr) SetClipRect(trgtTrack, transformed, srcClip);
      SetTrackDimensions(trgtTrack, transformedF.right - transformedF.left, transformedF.bottom - transformedF.top);
      err = QT_ShiftTrackMatrixAndClipF(trgtTrack, -transformedF.left, -transformedF.top);
    }
  } else {
    if (!src.hasOneSimpleVideoTrack) {
      FixedRect transformedF = cropF;
      TransformFixedRect(&mediaToTrack, &transformedF, nullptr);
      SetClipRect(trgtTrack, ToRect(transformedF), srcClip);
    } else if (clapOrModes) {
      const FixedRect rawF{0, 0, Long2Fix(src.width), Long2Fix(src.height)};
      err = WriteCleanAperture(project, rawF, cropF);
      if (err == noErr) {
        FixedRect transformed = cropF;
        TransformFixedRect(&mediaToTrack, &transformed, nullptr);
        MatrixRecord matrix{};
        GetTrackMatrix(trgtTrack, &matrix);
        TranslateMatrix(&matrix, -transformed.left, -transformed.top);
        SetTrackMatrix(trgtTrack, &matrix);
      }
    }
  }
  if (srcClip != nullptr) DisposeRgn(srcClip);
  if (err == noErr) err = GetMoviesError();
  return err;
}

OSStatus BZ_SetTargetGamma(BZ_ProjPtr project, Media media, SInt32 fileNum) {
  if (project == nullptr || media == nullptr || fileNum < 0 || fileNum >= kBZ_MaxNumFiles) return paramErr;
  ImageDescriptionHandle desc = project->info.dynMovieInfo.targetDesc[fileNum];
  if (desc == nullptr) return paramErr;
  const BZ_AppPrefs prefs = BZ_GetEngineAppPrefs();
  const BZ_OutputSett &output = project->info.settings.output;
  float gamma = project->info.statMovInfo[0].gamma;
  if (prefs.alwaysGamma22 || output.export_ || (fileNum == 0 && (QT_IsDV_CodecType(output.cType) || output.cType == 'icod')))
    gamma = 2.2f;
  if (std::fabs(gamma - 2.21f) <= 0.02f) {
    Boolean has22 = false;
    if (QT_HasGamm22inNclc(desc, &has22) == noErr && has22) return noErr;
  }
  OSStatus err = QT_SetImageDescGammaLevel(desc, X2Fix(gamma));
  if (err == noErr) err = SetMediaSampleDescription(media, 1, reinterpret_cast<SampleDescriptionHandle>(desc));
  return err;
}

// ---- Deleting and disposing ----

void BZ_DeleteProjectFiles(BZ_ProjPtr project) {
  if (project == nullptr) return;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) DeleteTargetFile(project, i);
}

void BZ_DisposeProject(WindowRef window) {
  (void)window;
  BZ_ProjPtr project = gBZ.project;
  if (project == nullptr) return;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_ProjInfo &info = project->info;
  if (info.settings.cleaning.removeLogo.numBackGrFrames == info.statMovInfo[0].numFrames)
    info.settings.cleaning.removeLogo.numBackGrFrames = 1000;
  host->disposePersistentPreviewData(host->refCon);
  for (SInt32 fileNum = 0; fileNum < 2; ++fileNum)
    if (info.statMovInfo[fileNum].cType != 0) host->disposeStaticMovieInfo(host->refCon, info.statMovInfo, fileNum);

  BZ_DynIO_Info &io = project->dynIO_Info;
  for (BZ_DynInputInfo &input : io.inputInfo)
    for (FSIORefNum &fork : input.fileRefNum)
      if (fork != 0) {
        FSCloseFork(fork);
        fork = 0;
      }
  for (BZ_DynOutputInfo &output : io.outputInfo) {
    if (output.ioParam.forkRefNum != 0) {
      FSCloseFork(output.ioParam.forkRefNum);
      output.ioParam.forkRefNum = 0;
    }
    MP_DeleteSemaphore(&output.sampleRefsSemaphore);
  }
  BZ_ClosePlaybackInputs(project);  // their worlds lie over the table's buffers
  BZ_DisposeBuffInfo(io.buffInfo);

  BZ_DynMovieInfo &dyn = info.dynMovieInfo;
  for (SInt32 i = 0; i < kBZ_MaxNumFiles; ++i) {
    QT_DisposeMovie(&dyn.targetMovie[i]);
    if (dyn.targetDesc[i] != nullptr) DisposeHandle(reinterpret_cast<Handle>(dyn.targetDesc[i]));
    if (dyn.targetSoundDesc[i] != nullptr) DisposeHandle(reinterpret_cast<Handle>(dyn.targetSoundDesc[i]));
    dyn.targetDesc[i] = nullptr;
    dyn.targetSoundDesc[i] = nullptr;
  }
  // The display's pictures and worlds in the progress record go before the record is cleared.
  host->disposeProgressData(host->refCon, project);

  // Everything but the settings goes; the settings record owns its export settings handle, which moves along.
  BZ_ProjSett settings = info.settings;
  project->~BZ_Project();
  new (project) BZ_Project();
  project->info.settings = settings;
  for (float &level : project->info.settings.cleaning.noiseRed.noiseLevel) level = 0.0f;
  BZ_DisposeDlgTaskData(&gBZ.dlgTaskData);
}

void BZ_DisposeDlgTaskData(BZ_DlgTaskData *dlgTaskData) {
  if (dlgTaskData == nullptr) return;
  MP_TerminateTask(&dlgTaskData->whiteLineTaskData, true, 0);
  MP_TerminateTask(&dlgTaskData->noiseLevelTaskData, true, 0);
  MP_TerminateTask(&dlgTaskData->frameDiffTaskData, true, 0);
  if (dlgTaskData->frameCache != nullptr) GL_DisposePtr(&dlgTaskData->frameCache);
  if (dlgTaskData->previewCache != nullptr) GL_DisposePtr(&dlgTaskData->previewCache);
  BZ_OuDisposeDlgTaskData(dlgTaskData->ouDlgTaskData);
  for (auto &searched : dlgTaskData->searchedWhiteLinePiece) searched = false;
  dlgTaskData->detectedBlackBars = false;
  for (BZ_FrameCacheInfo &slot : dlgTaskData->frameCacheInfo) {
    slot.frameNum = -1;
    slot.needed = 0;
  }
  if (dlgTaskData->vbDlgTaskData != nullptr) BZ_VbDisposeDlgTaskData(dlgTaskData->vbDlgTaskData);
}

// ---- Export ----

namespace {

// Whether every data reference of the track's media names the movie's own file.
bool KeepsItsDataIn(Track track, const std::string &ownPath) {
  Media media = GetTrackMedia(track);
  SInt16 count = 0;
  if (media == nullptr || GetMediaDataRefCount(media, &count) != noErr) return true;
  for (SInt16 index = 1; index <= count; ++index) {
    Handle dataRef = nullptr;
    OSType type = 0;
    std::string path;
    const bool own = GetMediaDataRef(media, index, &dataRef, &type, nullptr) == noErr &&
                     PL_DataReferenceToPath(dataRef, type, &path) == noErr && path == ownPath;
    if (dataRef != nullptr) DisposeHandle(dataRef);
    if (!own) return false;
  }
  return true;
}

// The sound copy of an exported run only refers to the source's samples (or the temporary AIFF file's),
// which is all the exporter needs. When the export does not finish the cleaned movie stays the result, so
// those tracks are copied with their samples into its own file and the references dropped: it must play
// once the source has moved and must not depend on the temporary file.
OSStatus TakeReferencedSamplesIntoMovie(BZ_ProjInfo &info, const FSRef *file) {
  std::string ownPath;
  OSStatus err = PL_FSRefMakePathString(file, &ownPath);
  Movie movie = nullptr;
  if (err == noErr) err = QT_OpenMovieFile(file, 0, &movie);
  if (err != noErr) return err;
  std::vector<Track> referring;
  for (SInt32 index = 1; index <= GetMovieTrackCount(movie); ++index) {
    Track track = GetMovieIndTrack(movie, index);
    if (track != nullptr && !KeepsItsDataIn(track, ownPath)) referring.push_back(track);
  }
  for (Track track : referring) {
    Track copy = nullptr;
    if ((err = QT_CopyTrack(track, movie, file, true, &copy)) != noErr) break;
    for (OSType type = GetNextTrackReferenceType(track, 0); type != 0; type = GetNextTrackReferenceType(track, type))
      for (SInt32 k = 1; k <= GetTrackReferenceCount(track, type); ++k)
        if (Track to = GetTrackReference(track, type, k); to != nullptr && err == noErr)
          err = AddTrackReference(copy, to, type, nullptr);
    if (err != noErr) break;
    DisposeMovieTrack(track);
  }
  if (err == noErr && !referring.empty()) {
    Boolean saved = true;
    err = QT_SaveMovie(movie, file, &saved);
  }
  QT_DisposeMovie(&movie);
  // Nothing refers to the temporary AIFF file any more.
  if (err == noErr && GL_FSRefValid(&info.auxFiles[0])) {
    GL_DeletePotentiallyBusyFileObject(&info.auxFiles[0], 10);
    info.auxFiles[0] = FSRef{};
  }
  return err;
}

}  // namespace

OSStatus BZ_MovieExportToDataRef(BZ_ProjPtr project) {
  if (project == nullptr) return paramErr;
  BZ_ProjInfo &info = project->info;
  BZ_OutputSett &output = info.settings.output;
  BZ_TargetFileData &target = info.targetFileData[0];
  BZ_DynIO_Info &io = project->dynIO_Info;
  const BZ_EngineHost *host = BZ_GetEngineHost();

  MovieExportComponent exporter = nullptr;
  OSStatus err = OpenADefaultComponent(MovieExportType, output.exportType, &exporter);
  if (err == noErr && output.videoExportSett == nullptr) BZ_GetVideoExportSettFromPrefs(&output);
  if (err == noErr && output.videoExportSett != nullptr && !QT_Is_iDeviceSubType(output.exportType)) {
    const BZ_ProjDlgState *dlgState = host->getDialogStatePtr(host->refCon);
    if (output.exportType == kQTFileTypeDVC && (dlgState == nullptr || !dlgState->dvSettingsMade))
      host->adjustDVSettingsToInputMovie(host->refCon, &info, output.videoExportSett);
    err = MovieExportSetSettingsFromAtomContainer(exporter, output.videoExportSett);
  }

  // The cleaned movie steps aside under a temporary name; the export takes the name the user chose, with
  // the export's extension (the cleaned movie's file is still named unfinished here).
  CFMutableStringRef ownName = nullptr;
  CFMutableStringRef exportName = nullptr;
  if (err == noErr && (ownName = GL_HFSUniStr255ToCFMutStr(&target.fileName)) == nullptr) err = memFullErr;
  if (err == noErr) {
    exportName = CFStringCreateMutableCopy(nullptr, 0, ownName);
    if (exportName == nullptr) err = memFullErr;
  }
  FSRef tempFile = target.fileRef;
  Boolean renamed = false;
  if (err == noErr) {
    // Named after the run's unfinished result: a run killed during the export leaves it under a name that
    // says whose it is, and the next run of that result takes it away.
    err = dupFNErr;
    for (SInt32 counter = 1; err == dupFNErr && counter <= 10000; ++counter) {
      const HFSUniStr255 name = BZ_TemporaryFileName(target.fileName, kBZ_TempMovieFileName, counter);
      err = FSRenameUnicode(&tempFile, name.length, name.unicode, kTextEncodingUnknown, &tempFile);
    }
    renamed = err == noErr;
  }
  if (err == noErr) {
    BZ_RemoveFileNameExtension(exportName);
    const CFIndex length = CFStringGetLength(exportName);
    BZ_AddFileNameExtension(output.exportType, exportName);
    // Without the dialog's list of exporters the exporter names its own extension.
    OSType code = 0;
    if (CFStringGetLength(exportName) == length && MovieExportGetFileNameExtension(exporter, &code) == noErr && code != 0) {
      char ext[6] = {'.', char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
      for (int k = 4; k > 0 && ext[k] == ' '; --k) ext[k] = 0;
      for (char *c = ext + 1; *c != 0; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
      CFStringRef suffix = CFStringCreateWithCString(nullptr, ext, kCFStringEncodingUTF8);
      if (suffix != nullptr) {
        CFStringAppend(exportName, suffix);
        CFRelease(suffix);
      }
    }
  }
  // The export is written under its unfinished name and takes its own once whole: a run killed while it
  // exports leaves nothing under the name of a result. Neither name may be a source movie's; the cleaned
  // movie then stays the result.
  HFSUniStr255 exportFileName{}, unfinishedExport{};
  if (err == noErr) err = GL_AppendCFStrToHFSUniStr255(&exportFileName, exportName);
  if (err == noErr) {
    unfinishedExport = BZ_UnfinishedTargetName(exportFileName);
    if (BZ_IsSourceMovieFile(&info, &target.parentRef, &exportFileName) ||
        BZ_IsSourceMovieFile(&info, &target.parentRef, &unfinishedExport))
      err = fBsyErr;
  }
  PL_CFScoped<CFMutableStringRef> unfinishedName(err == noErr ? GL_HFSUniStr255ToCFMutStr(&unfinishedExport) : nullptr);
  if (err == noErr && unfinishedName.get() == nullptr) err = memFullErr;
  Handle dataRef = nullptr;
  OSType dataRefType = 0;
  if (err == noErr)
    err = QTNewDataReferenceFromFSRefCFString(&target.parentRef, unfinishedName.get(), 0, &dataRef, &dataRefType);
  QT_DisposeMovie(&info.dynMovieInfo.targetMovie[0]);
  Movie movie = nullptr;
  if (err == noErr) err = QT_OpenMovieFile(&tempFile, 0, &movie);
  if (err == noErr) err = MovieExportSetProgressProc(exporter, BZ_ExportProgressProc, project);

  Boolean canceled = false;
  Boolean exportBegun = false;
  if (err == noErr) {
    io.exportingVideo = true;
    io.projSize = info.statMovInfo[0].numFrames;
    exportBegun = true;
    err = MovieExportToDataRef(exporter, dataRef, dataRefType, movie, nullptr, 0, GetMovieDuration(movie));
    io.exportingVideo = false;
    if (err == userCanceledErr) {
      Log(CFSTR("Export canceled"));
      canceled = true;
      err = noErr;
    }
  }
  if (exporter != nullptr) CloseComponent(exporter);
  QT_DisposeMovie(&movie);

  if (exportBegun) {
    FSRef written{};
    const OSStatus found = FSMakeFSRefUnicode(&target.parentRef, unfinishedExport.length, unfinishedExport.unicode,
                                              kTextEncodingUnknown, &written);
    if (err == noErr && !canceled) {
      err = found;
      if (err == noErr) err = FlushToDisk(written);
      if (err == noErr) err = GL_RenameDelete(&written, &exportFileName);
    }
    // What an export that did not end whole wrote is no result.
    if ((err != noErr || canceled) && found == noErr) FSDeleteObject(&written);
  }

  if (err == noErr && !canceled) {
    if (QT_DeletePotentiallyBusyMovieFile(&tempFile, 10) != noErr) host->showError(host->refCon, kBZ_TempFileNotDeletedErr);
    renamed = false;
    // The exported file's extension is never hidden here, so hideExtension needs no action.
    if (GL_FSRefValid(&info.auxFiles[0])) {
      GL_DeletePotentiallyBusyFileObject(&info.auxFiles[0], 10);
      info.auxFiles[0] = FSRef{};
    }
  }
  // Without an export file the cleaned movie is the result: made whole first, it then takes the result's
  // name, so that a kill on the way leaves it only under a name that says it is unfinished.
  if (err != noErr || canceled) {
    if (renamed) target.fileRef = tempFile;
    OSStatus keepErr = TakeReferencedSamplesIntoMovie(info, &target.fileRef);
    if (keepErr == noErr) keepErr = GiveTargetItsName(project, 0);
    if (err == noErr) err = keepErr;
  }
  if (dataRef != nullptr) DisposeHandle(dataRef);
  if (exportName != nullptr) CFRelease(exportName);
  if (ownName != nullptr) CFRelease(ownName);
  return err;
}

OSErr BZ_ExportProgressProc(Movie movie, SInt16 message, SInt16 whatOperation, Fixed percentDone, SRefCon refcon) {
  (void)movie;
  (void)whatOperation;
  auto *project = static_cast<BZ_ProjPtr>(refcon);
  if (project == nullptr) return paramErr;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  BZ_DynIO_Info &io = project->dynIO_Info;
  if (message == movieProgressOpen) {
    BZ_SetLocalizedProgressText(kBZ_ProgressStateTextItem, CFSTR("BZ Exporting movie from temporary file"));
    host->setProgressText(host->refCon, kBZ_ProgressRateTextItem, CFSTR(""));
    host->setProgressBarValue(host->refCon, 0);
    io.startProgrTime = io.prevProgrTime = CFAbsoluteTimeGetCurrent();
    io.savedPercentDone = 0;
  } else if (message == movieProgressUpdatePercent) {
    // The export runs on the main thread: the user's Cancel and the progress items' repaints get through.
    PL_HandlePendingEvents(0, nullptr);
    if (project->state.error == userCanceledErr) return userCanceledErr;
    SInt32 value = 0, maximum = 0;
    host->getProgressBar(host->refCon, &value, &maximum);
    const SInt32 newValue = SInt32(std::clamp<double>(std::trunc(double(maximum) * Fix2X(percentDone)), 0.0, double(maximum)));
    if (newValue != value) host->setProgressBarValue(host->refCon, newValue);
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    if (now - io.prevProgrTime > 5.0) {
      const double current = Fix2X(percentDone - io.savedPercentDone) * double(io.projSize) / (now - io.prevProgrTime);
      const double average = double(io.projSize) * Fix2X(percentDone) / std::max(1e-9, now - io.startProgrTime);
      CFStringRef currentKey = CopyLocalized(CFSTR("GL current rate"));
      CFStringRef averageKey = CopyLocalized(CFSTR("GL average rate"));
      CFStringRef frames = CopyLocalized(CFSTR("GL frames"));
      CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ = %.1f %@/sec, %@ = %.1f %@/sec"), currentKey,
                                                  current, frames, averageKey, average, frames);
      if (text != nullptr) {
        host->setProgressText(host->refCon, kBZ_ProgressRateTextItem, text);
        CFRelease(text);
      }
      for (CFStringRef s : {currentKey, averageKey, frames})
        if (s != nullptr) CFRelease(s);
      io.prevProgrTime = now;
      io.savedPercentDone = percentDone;
    }
  }
  return noErr;
}
