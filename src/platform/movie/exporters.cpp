// Movie exporters.
#include "platform/movie/exporters.h"
#include "platform/core/stand_ins.h"

#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atoms.h"
#include "platform/movie/movie_export_jobs.h"
#include "platform/movie/movie_model.h"
#include "platform/movie/movie_toolbox.h"

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ExporterSpec;

// An open exporter.
struct ExporterInstance {
  // Points at this exporter's entry in kExporters, whose address was the component's refCon at
  // registration, so it stays valid for the whole program.
  const ExporterSpec *spec;
  // Owned by the instance: Open fills it with the kind's defaults, SetSettingsFromAtomContainer
  // and DoUserDialog replace it, and Close disposes of it.
  QTAtomContainer settings;
  // Null when none was set or when the default procedure was asked for; PL_ExportProgress then
  // calls nothing.
  MovieProgressUPP progress;
  SRefCon progressRefCon;
  // Only stored and reported through the exporter property; nothing shown here reads it otherwise.
  Boolean highResolutionAudio;
  // Source ids are their index plus one (1, 2, 3 in the order added), and the list grows for the
  // instance's life.
  std::vector<PL_ExportDataSource> sources;  // of the export from procedures
};

// One entry per registered exporter kind: the component's refCon is the entry's address, which is
// how InstanceOf tells our instances from other 'spit' components.
struct ExporterSpec {
  OSType subType;
  const char *name;
  OSType extension;
  OSErr (*makeDefaults)(QTAtomContainer settings);
  OSErr (*exportMovie)(const PL_ExportRequest &request);
  // When null, MovieExportFromProceduresToDataRef answers badComponentSelector even though the
  // component is registered with canMovieExportFromProcedures.
  OSErr (*exportFromProcedures)(const PL_ExportRequest &request);  // null: not implemented
  OSType manufacturer = kAppleManufacturer;
  bool takesVideo = true;  // its source list names video (and sound) or sound only
};

// Read once per DoUserDialog; while it is null every dialog request answers badComponentSelector.
std::atomic<PL_MovieExportDialogProc> gDialogProc{nullptr};

// ---- Default settings ----

OSErr Leaf(QTAtomContainer c, QTAtom parent, OSType type, const void *data, SInt32 size) {
  // Each leaf gets ID 1, and the new atom is not handed back, since callers find it again by type.
  return QTInsertChild(c, parent, type, 1, 0, size, data, nullptr);
}
OSErr Leaf8(QTAtomContainer c, QTAtom parent, OSType type, UInt8 value) { return Leaf(c, parent, type, &value, 1); }
// Stored big-endian, as PL_ExportSetting16 reads it back with PL_GetBE16.
OSErr Leaf16(QTAtomContainer c, QTAtom parent, OSType type, UInt16 value) {
  UInt8 b[2];
  PL_PutBE16(b, value);
  return Leaf(c, parent, type, b, 2);
}
// Big-endian: 'ssrt' of 48000 << 16 (0xBB800000) is stored as BB 80 00 00, read back by
// PL_ExportSetting32.
OSErr Leaf32(QTAtomContainer c, QTAtom parent, OSType type, UInt32 value) {
  UInt8 b[4];
  PL_PutBE32(b, value);
  return Leaf(c, parent, type, b, 4);
}
// A container atom at the root; found again by type after each insertion, since atoms move.
QTAtom Parent(QTAtomContainer c, OSType type) { return QTFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr); }

// The first failing step's error is returned and every later step is skipped, leaving a partly
// filled 'vide' container that the caller disposes of.
OSErr VideoDefaults(QTAtomContainer c, OSType codecType, UInt32 keyFrameRate) {
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, 'vide', 1, 0, 0, nullptr, nullptr);
  UInt8 spatial[14];
  PL_PutBE32(spatial, codecType);
  PL_PutBE32(spatial + 4, 0);                // any codec of the type
  PL_PutBE16(spatial + 8, 24);               // depth
  PL_PutBE32(spatial + 10, 0x200);           // normal quality
  // Fourteen bytes: codec type, a codec of 0, depth 24, then the quality.
  if (err == noErr) err = Leaf(c, Parent(c, 'vide'), 'sptl', spatial, sizeof(spatial));
  UInt8 temporal[12];
  PL_PutBE32(temporal, 0x200);
  PL_PutBE32(temporal + 4, 0);               // frame rate 0: the movie's own
  PL_PutBE32(temporal + 8, keyFrameRate);
  if (err == noErr) err = Leaf(c, Parent(c, 'vide'), 'tprl', temporal, sizeof(temporal));
  // Sixteen zero bytes.
  UInt8 dataRate[16] = {};
  if (err == noErr) err = Leaf(c, Parent(c, 'vide'), 'drat', dataRate, sizeof(dataRate));
  if (err == noErr) err = Leaf32(c, Parent(c, 'vide'), 'tdrt', 0);  // 0: the encoder's choice
  return err;
}

OSErr SoundDefaults(QTAtomContainer c, UInt32 sampleRate, OSType compression) {
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, 'soun', 1, 0, 0, nullptr, nullptr);
  // The rate as a 16.16 fixed-point number: 48000 becomes 0xBB800000.
  if (err == noErr) err = Leaf32(c, Parent(c, 'soun'), 'ssrt', sampleRate << 16);
  if (err == noErr) err = Leaf16(c, Parent(c, 'soun'), 'ssss', 16);
  if (err == noErr) err = Leaf16(c, Parent(c, 'soun'), 'sscc', 2);
  if (err == noErr) err = Leaf32(c, Parent(c, 'soun'), 'ssct', compression);
  return err;
}

// All five leaves go under one 'isiz' container, found again by type before each insertion.
OSErr SizeDefaults(QTAtomContainer c) {
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, 'isiz', 1, 0, 0, nullptr, nullptr);
  if (err == noErr) err = Leaf32(c, Parent(c, 'isiz'), 'iwdt', 0);  // 0: the movie's own size
  if (err == noErr) err = Leaf32(c, Parent(c, 'isiz'), 'ihgt', 0);
  if (err == noErr) err = Leaf32(c, Parent(c, 'isiz'), 'scam', 0);  // pixels to pixels
  if (err == noErr) err = Leaf8(c, Parent(c, 'isiz'), 'dint', 0);
  if (err == noErr) err = Leaf8(c, Parent(c, 'isiz'), 'uenf', 0);
  return err;
}

// Only 'fast' varies: 0 from MovieDefaults, 1 from MPEG4Defaults.
OSErr SaveDefaults(QTAtomContainer c, UInt8 fastStart) {
  OSErr err = QTInsertChild(c, kParentAtomIsContainer, 'save', 1, 0, 0, nullptr, nullptr);
  if (err == noErr) err = Leaf8(c, Parent(c, 'save'), 'fast', fastStart);
  if (err == noErr) err = Leaf8(c, Parent(c, 'save'), 'cmpm', 0);
  return err;
}

// The movie is copied as it is: no recompression of video or sound.
OSErr MovieDefaults(QTAtomContainer c) {
  // These flags sit at the root, not inside 'vide' or 'soun'; MPEG4Defaults sets both to 1.
  OSErr err = Leaf8(c, kParentAtomIsContainer, 'envi', 0);
  if (err == noErr) err = Leaf8(c, kParentAtomIsContainer, 'enso', 0);
  if (err == noErr) err = VideoDefaults(c, 0, 0);
  if (err == noErr) err = SoundDefaults(c, 0, 0);
  if (err == noErr) err = SaveDefaults(c, 0);
  return err;
}

// The AIFF exporter starts with an empty container, so any setting looked up through
// PL_ExportSetting8/16/32 comes back false.
OSErr NoDefaults(QTAtomContainer) { return noErr; }

// PAL, 4:3, interlaced, locked audio at 48 kHz, plain DV.
OSErr DVDefaults(QTAtomContainer c) {
  // Every DV setting is a root leaf, so its readers pass a parentType of 0 to reach it.
  OSErr err = Leaf8(c, kParentAtomIsContainer, 'dvcv', 0);
  if (err == noErr) err = Leaf8(c, kParentAtomIsContainer, '16x9', 0);
  if (err == noErr) err = Leaf8(c, kParentAtomIsContainer, 'prog', 0);
  if (err == noErr) err = Leaf8(c, kParentAtomIsContainer, 'lock', 1);
  if (err == noErr) err = Leaf32(c, kParentAtomIsContainer, 'dvcf', 'dv  ');
  if (err == noErr) err = Leaf32(c, kParentAtomIsContainer, 'scam', 0);
  if (err == noErr) err = Leaf32(c, kParentAtomIsContainer, 'ssrt', 48000u << 16);
  return err;
}

// H.264 (when its encoder is there) at the movie's size and rate, AAC stereo at 48 kHz.
OSErr MPEG4Defaults(QTAtomContainer c) {
  OSErr err = Leaf8(c, kParentAtomIsContainer, 'envi', 1);
  if (err == noErr) err = Leaf8(c, kParentAtomIsContainer, 'enso', 1);
  // Asked each time an instance opens, so the default falls back to 'mp4v' when no H.264 encoder
  // is available; key frame rate 24.
  if (err == noErr) err = VideoDefaults(c, PL_ExportH264Available() ? 'avc1' : 'mp4v', 24);
  if (err == noErr) err = SoundDefaults(c, 48000, 'aac ');
  if (err == noErr) err = SizeDefaults(c);
  if (err == noErr) err = SaveDefaults(c, 1);
  return err;
}

// Registered in this order; only the AIFF entry takes sound alone and handles export from
// procedures.
const ExporterSpec kExporters[] = {
    {'MooV', "QuickTime Movie", 'mov ', MovieDefaults, PL_ExportQuickTimeMovie, nullptr},
    {kQTFileTypeDVC, "DV Stream", 'dv  ', DVDefaults, PL_ExportDVStream, nullptr},
    {kQTFileTypeMP4, "MPEG-4", 'mp4 ', MPEG4Defaults, PL_ExportMPEG4, nullptr},
    // Sound only: its source list names no video, so the video export menu leaves it out.
    {kQTFileTypeAIFF, "AIFF", 'AIFF', NoDefaults, PL_ExportAIFF, PL_ExportAIFFFromProcedures, kSoundManufacturer,
     false},
};

// ---- Component functions ----

OSErr Open(const void *refCon, void **storage) {
  // The refCon is the address of the ExporterSpec given in PL_RegisterMovieExporters.
  const auto *spec = static_cast<const ExporterSpec *>(refCon);
  QTAtomContainer settings = nullptr;
  OSErr err = QTNewAtomContainer(&settings);
  if (err == noErr) err = spec->makeDefaults(settings);
  // Nothing is stored in *storage on failure, so no instance exists without its settings.
  if (err != noErr) {
    QTDisposeAtomContainer(settings);
    return err;
  }
  *storage = new ExporterInstance{spec, settings, nullptr, nullptr, false, {}};
  return noErr;
}

void Close(void *storage) {
  auto *exporter = static_cast<ExporterInstance *>(storage);
  // The settings container is owned here, so it goes before the instance itself.
  QTDisposeAtomContainer(exporter->settings);
  delete exporter;
}

// The only property these exporters answer; every other one gets kQTPropertyNotSupportedErr.
bool IsHighResolutionAudio(QTPropertyClass propClass, QTPropertyID propID) {
  return propClass == kQTPropertyClass_MovieExporter &&
         propID == kQTMovieExporterPropertyID_EnableHighResolutionAudioFeatures;
}

ComponentResult GetPropertyInfo(void *, QTPropertyClass propClass, QTPropertyID propID, OSType *type, ByteCount *size,
                      ComponentPropertyFlags *flags) {
  if (!IsHighResolutionAudio(propClass, propID)) return kQTPropertyNotSupportedErr;
  if (type != nullptr) *type = 'bool';
  if (size != nullptr) *size = 1;
  if (flags != nullptr) *flags = 3;  // can get and set
  return noErr;
}

ComponentResult GetProperty(void *storage, QTPropertyClass propClass, QTPropertyID propID, ByteCount size, void *value,
                  ByteCount *sizeUsed) {
  if (!IsHighResolutionAudio(propClass, propID)) return kQTPropertyNotSupportedErr;
  // Reading accepts any buffer of at least one byte, while SetProperty insists on exactly one.
  if (size < 1 || value == nullptr) return kQTPropertyBadValueSizeErr;
  *static_cast<Boolean *>(value) = static_cast<ExporterInstance *>(storage)->highResolutionAudio;
  if (sizeUsed != nullptr) *sizeUsed = 1;
  return noErr;
}

ComponentResult SetProperty(void *storage, QTPropertyClass propClass, QTPropertyID propID, ByteCount size, const void *value) {
  if (!IsHighResolutionAudio(propClass, propID)) return kQTPropertyNotSupportedErr;
  if (size != 1 || value == nullptr) return kQTPropertyBadValueSizeErr;
  // Any nonzero byte is kept as true.
  static_cast<ExporterInstance *>(storage)->highResolutionAudio = *static_cast<const Boolean *>(value) != 0;
  return noErr;
}

const SInt16 kSelectors[] = {kMovieExportSetSettingsFromAtomContainerSelect, kMovieExportGetFileNameExtensionSelect};
// The selector count is taken from the array, so adding a selector to kSelectors needs no other
// change here.
const PL_ComponentFuncs kFuncs = {Open,        Close,      kSelectors, sizeof(kSelectors) / sizeof(kSelectors[0]),
                                  GetPropertyInfo, GetProperty, SetProperty};

// Only instances of the exporters defined here carry an ExporterInstance: another module may register
// 'spit' components of its own, whose storage must not be read as ours.
ExporterInstance *InstanceOf(MovieExportComponent ci) {
  // The refCon of the component this instance belongs to, compared below with each spec's address.
  const void *refCon = PL_GetComponentRefCon(PL_GetComponentOfInstance(ci));
  bool ours = false;
  // Once a spec matches, ours stays true for the rest of the loop.
  for (const ExporterSpec &spec : kExporters) ours = ours || refCon == &spec;
  if (!ours) return nullptr;
  return static_cast<ExporterInstance *>(PL_GetComponentInstanceStorage(ci, MovieExportType));
}

// The source list: video and sound, or sound only, each taken when present.
std::vector<UInt8> SourceList(bool video) {
  // The table's order decides which types a sound-only list keeps: it starts at index 1 to drop
  // 'vide'.
  const OSType types[] = {'vide', 'soun'};
  const size_t first = video ? 0 : 1, count = 2 - first;
  // Eight header bytes holding the big-endian count, then 12 bytes per entry: 32 bytes with video,
  // 20 for sound only.
  std::vector<UInt8> bytes(8 + 12 * count, 0);
  PL_PutBE32(bytes.data(), UInt32(count));
  for (size_t i = 0; i < count; ++i) {
    UInt8 *entry = bytes.data() + 8 + 12 * i;
    PL_PutBE32(entry, types[first + i]);
    PL_PutBE16(entry + 4, 0);
    PL_PutBE16(entry + 6, 1);
    // Each entry carries type, 0, 1 and kPL_SourceIsRequiredFlag.
    PL_PutBE32(entry + 8, kPL_SourceIsRequiredFlag);
  }
  return bytes;
}

}  // namespace

void PL_RegisterMovieExporters() {
  for (const ExporterSpec &spec : kExporters) {
    // The list is rebuilt per spec and lives only for this iteration.
    const std::vector<UInt8> sources = SourceList(spec.takesVideo);
    PL_ComponentDefinition definition{
        {MovieExportType, spec.subType, spec.manufacturer, canMovieExportFiles | canMovieExportFromProcedures, 0},
        spec.name,
        spec.name,
        &kFuncs,
        &spec};
    // A spec whose registration fails gets no 'src#' resource and is not retried.
    Component component = nullptr;
    if (PL_RegisterComponent(&definition, &component) == noErr)
      PL_AddComponentPublicResource(component, 'src#', 1, sources.data(), Size(sources.size()));
  }
}

void PL_SetMovieExportDialogProc(PL_MovieExportDialogProc proc) { gDialogProc.store(proc); }

ComponentResult MovieExportGetSettingsAsAtomContainer(MovieExportComponent ci, QTAtomContainer *settings) {
  // *settings is cleared before any other check, so every later failure hands back null.
  if (settings == nullptr) return paramErr;
  *settings = nullptr;
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  Handle copy = exporter->settings;
  // HandToHand swaps the handle for a fresh duplicate, which the caller then owns; the instance
  // keeps its own container.
  OSErr err = HandToHand(&copy);
  if (err != noErr) return err;
  *settings = copy;
  return noErr;
}

ComponentResult MovieExportSetSettingsFromAtomContainer(MovieExportComponent ci, QTAtomContainer settings) {
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  // The caller's container is checked and copied, never adopted, so the caller still owns it and
  // may dispose of it.
  OSErr err = PL_CheckAtomContainer(settings);
  if (err != noErr) return err;
  Handle copy = settings;
  err = HandToHand(&copy);
  if (err != noErr) return err;
  // A container saved while locked must not refuse the exporter's own changes.
  (*copy)[10] = 0;
  (*copy)[11] = 0;
  // The old settings go only once the copy exists, so a failure above leaves them in place.
  QTDisposeAtomContainer(exporter->settings);
  exporter->settings = copy;
  return noErr;
}

ComponentResult MovieExportGetFileNameExtension(MovieExportComponent ci, OSType *extension) {
  if (extension == nullptr) return paramErr;
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  *extension = exporter->spec->extension;
  return noErr;
}

ComponentResult MovieExportDoUserDialog(MovieExportComponent ci, Movie theMovie, Track onlyThisTrack, TimeValue startTime,
                              TimeValue duration, Boolean *canceledPtr) {
  (void)onlyThisTrack;
  (void)startTime;
  (void)duration;
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  PL_MovieExportDialogProc dialog = gDialogProc.load();
  // Without an installed dialog procedure, the exporter offers no dialog at all.
  if (dialog == nullptr) return badComponentSelector;
  // The dialog works on a copy, so a cancel leaves the settings untouched.
  Handle copy = exporter->settings;
  OSErr err = HandToHand(&copy);
  if (err != noErr) return err;
  Boolean canceled = false;
  err = dialog(exporter->spec->subType, exporter->spec->name, theMovie, copy, &canceled);
  // An edited container is checked before it may replace the settings; a failed check keeps the
  // old ones.
  if (err == noErr && !canceled) err = PL_CheckAtomContainer(copy);
  if (err == noErr && !canceled) {
    // After the swap, copy holds the old settings, so the dispose below frees them; on cancel or
    // error it frees the edited copy instead.
    std::swap(copy, exporter->settings);
  }
  QTDisposeAtomContainer(copy);
  // Reported even when an error is returned.
  if (canceledPtr != nullptr) *canceledPtr = canceled;
  return err;
}

ComponentResult MovieExportSetProgressProc(MovieExportComponent ci, MovieProgressUPP proc, SRefCon refcon) {
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  // The default-procedure sentinel is stored as null, so progress is simply not reported.
  if (reinterpret_cast<intptr_t>(proc) == kPL_DefaultMovieProgressProc) proc = nullptr;
  exporter->progress = proc;
  exporter->progressRefCon = refcon;
  return noErr;
}

ComponentResult MovieExportToDataRef(MovieExportComponent ci, Handle dataRef, OSType dataRefType, Movie theMovie,
                           Track onlyThisTrack, TimeValue startTime, TimeValue duration) {
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  if (theMovie == nullptr) return invalidMovie;
  // Zero is accepted for both; only negative values are refused.
  if (startTime < 0 || duration < 0) return paramErr;
  PL_ExportRequest request{};
  // The destination must resolve to a path before any other field is filled; an unresolvable data
  // reference ends the export here.
  OSErr err = PL_DataReferenceToPath(dataRef, dataRefType, &request.path);
  if (err != noErr) return err;
  request.dataRef = dataRef;
  request.dataRefType = dataRefType;
  request.movie = theMovie;
  request.onlyThisTrack = onlyThisTrack;
  request.startTime = startTime;
  request.duration = duration;
  // The export reads the instance's own container, not a copy, for the length of the call.
  request.settings = exporter->settings;
  request.progress = exporter->progress;
  request.progressRefCon = exporter->progressRefCon;
  return exporter->spec->exportMovie(request);
}

ComponentResult MovieExportAddDataSource(MovieExportComponent ci, OSType trackType, TimeScale scale, SInt32 *trackID,
                                         MovieExportGetPropertyProcPtr getPropertyProc,
                                         MovieExportGetDataProcPtr getDataProc, void *refCon) {
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  // A property procedure may be null; a data procedure and a positive time scale are required.
  if (getDataProc == nullptr || scale < 1) return paramErr;
  // With three sources already added, the next one gets id 4.
  const SInt32 id = SInt32(exporter->sources.size()) + 1;
  exporter->sources.push_back({trackType, scale, id, getPropertyProc, getDataProc, refCon});
  if (trackID != nullptr) *trackID = id;
  return noErr;
}

ComponentResult MovieExportFromProceduresToDataRef(MovieExportComponent ci, Handle dataRef, OSType dataRefType) {
  ExporterInstance *exporter = InstanceOf(ci);
  if (exporter == nullptr) return badComponentInstance;
  // Only the AIFF exporter has such a function; the other kinds stop here.
  if (exporter->spec->exportFromProcedures == nullptr) return badComponentSelector;
  PL_ExportRequest request{};
  OSErr err = PL_DataReferenceToPath(dataRef, dataRefType, &request.path);
  if (err != noErr) return err;
  request.dataRef = dataRef;
  request.dataRefType = dataRefType;
  request.settings = exporter->settings;
  request.progress = exporter->progress;
  request.progressRefCon = exporter->progressRefCon;
  // Points into the instance's vector for the length of this call; the request's movie stays null
  // and its times zero.
  request.sources = exporter->sources.data();
  request.sourceCount = exporter->sources.size();
  return exporter->spec->exportFromProcedures(request);
}

// ---- Shared pieces of the exports ----

namespace {

// parentType 0 reads a leaf at the root, as the DV settings are stored; otherwise the first child
// of that type is searched.
bool Setting(QTAtomContainer settings, OSType parentType, OSType type, void *value, SInt32 size) {
  QTAtom parent = kParentAtomIsContainer;
  if (parentType != 0) {
    parent = QTFindChildByIndex(settings, kParentAtomIsContainer, parentType, 1, nullptr);
    if (parent == 0) return false;
  }
  QTAtom atom = QTFindChildByIndex(settings, parent, type, 1, nullptr);
  SInt32 dataSize = 0;
  Ptr data = nullptr;
  // Fails when the atom is missing or holds fewer than size bytes; a longer atom gives only its
  // first size bytes.
  if (atom == 0 || QTGetAtomDataPtr(settings, atom, &dataSize, &data) != noErr || dataSize < size) return false;
  std::memcpy(value, data, size_t(size));
  return true;
}

}  // namespace

// On false *value is left as it was, so callers can preset a default before asking.
bool PL_ExportSetting8(QTAtomContainer settings, OSType parentType, OSType type, UInt8 *value) {
  return Setting(settings, parentType, type, value, 1);
}

bool PL_ExportSetting16(QTAtomContainer settings, OSType parentType, OSType type, UInt16 *value) {
  UInt8 bytes[2];
  if (!Setting(settings, parentType, type, bytes, 2)) return false;
  *value = PL_GetBE16(bytes);
  return true;
}

bool PL_ExportSetting32(QTAtomContainer settings, OSType parentType, OSType type, UInt32 *value) {
  UInt8 bytes[4];
  if (!Setting(settings, parentType, type, bytes, 4)) return false;
  *value = PL_GetBE32(bytes);
  return true;
}

OSErr PL_ExportProgress::Open() {
  // Without a procedure, or when already open, nothing is called and the current stop answer comes
  // back.
  if (request->progress == nullptr || opened) return stop;
  opened = true;
  OSErr answer = request->progress(request->movie, movieProgressOpen, progressOpExportMovie, 0, request->progressRefCon);
  // A stop recorded earlier is kept over the procedure's answer.
  if (stop == noErr) stop = answer;
  return stop;
}

OSErr PL_ExportProgress::Update(double fraction) {
  // Once a procedure has answered non-zero, no further updates are sent and that answer keeps
  // coming back.
  if (request->progress == nullptr || stop != noErr) return stop;
  // The fraction, clamped to 0..1, becomes 16.16 fixed point: 0.25 gives 16384.
  Fixed percent = Fixed(std::lround(std::clamp(fraction, 0.0, 1.0) * 65536.0));
  // Steps under 66/65536 (about 0.1%) are skipped unless the export has reached 100%: from 32768,
  // a fraction of 0.5005 (32801) sends nothing.
  if (last >= 0 && percent - last < 66 && percent != fixed1) return stop;
  // Stops repeated reports of the same value, such as 100% sent twice.
  if (percent == last) return stop;
  last = percent;
  stop = request->progress(request->movie, movieProgressUpdatePercent, progressOpExportMovie, percent,
                           request->progressRefCon);
  return stop;
}

void PL_ExportProgress::Close() {
  // Only an open report is closed, and clearing opened makes a second Close do nothing.
  if (request->progress == nullptr || !opened) return;
  opened = false;
  // The close always reports 100%, and the procedure's answer is ignored.
  request->progress(request->movie, movieProgressClose, progressOpExportMovie, fixed1, request->progressRefCon);
}

namespace {
// Listed so that the application can tell that it installed this module's stand-ins.
[[maybe_unused]] const bool kSetMovieExportDialogProcListed =
    PL_ListStandIn({"PL_SetMovieExportDialogProc", [] { return bool(gDialogProc.load() != nullptr); }, [] { gDialogProc.store(nullptr); }});
}  // namespace
