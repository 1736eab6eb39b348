// The project's settings: defaults, validation of the input, "Project Prefs", "Video Export Settings" and log
// text.
#include "engine/runtime/project_settings.h"

#include "engine/runtime/engine_host.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/settings_fields.h"
#include "engine/runtime/stage_descriptors.h"
#include "general/cf_encodings.h"
#include "general/strings_text.h"
#include "general/unicode_strings.h"
#include "platform/core/cf_dictionary.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <mutex>

namespace {

// Top-level preference keys: "Project Prefs" holds one sub-dictionary per group under the four
// group keys below, while "Video Export Settings" is kept apart and holds one data entry per
// export type.
const CFStringRef kProjectPrefsKey = CFSTR("Project Prefs");
const CFStringRef kVideoExportSettKey = CFSTR("Video Export Settings");
const CFStringRef kInputPrefsKey = CFSTR("Input Prefs");
const CFStringRef kCleaningPrefsKey = CFSTR("Cleaning Prefs");
const CFStringRef kOutputPrefsKey = CFSTR("Output Prefs");
const CFStringRef kDiffPrefsKey = CFSTR("Diff Prefs");

// Source 0 counts as known only when the array exists and its cType is nonzero; every default and
// limit below that depends on source 0 falls back to fixed values when this is false.
bool SourceKnown(const BZ_StatMovInfo *statMovInfo) { return statMovInfo != nullptr && statMovInfo[0].cType != 0; }

// The dictionary stored under key (borrowed), or NULL when it is missing or something else.
CFDictionaryRef SubDict(CFDictionaryRef dict, CFStringRef key) {
  // A NULL outer dictionary answers like a missing key, so callers need only one path to their
  // defaults.
  if (dict == nullptr) return nullptr;
  const void *value = CFDictionaryGetValue(dict, key);
  // A damaged or foreign file may store another type, such as a string, under the key; that also
  // yields NULL and so the defaults.
  if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID()) return nullptr;
  return static_cast<CFDictionaryRef>(value);
}

// Takes an owned dictionary and stores it under key.
void SetOwnedDict(CFMutableDictionaryRef dict, CFStringRef key, CFDictionaryRef value) {
  // A failed creation leaves the key out of dict; reading it back later treats the missing group
  // as defaults.
  if (value == nullptr) return;
  CFDictionarySetValue(dict, key, value);
  // Gives up the caller's ownership once the value is stored.
  CFRelease(value);
}

// Moves an odd interlaced crop margin to an even one in the direction asked, staying within 0 .. limit.
SInt32 MakeEven(SInt32 margin, SInt32 step, SInt32 limit) {
  // Worked cases: margin 7, step +1, limit 120 gives 8; margin 119, step +1, limit 119 gives 120,
  // above the limit, so 118; margin 1, step -1 gives 0.
  SInt32 even = margin + step;
  if (even > limit) even -= 2;
  if (even < 0) even += 2;
  return even;
}

// Clamps to the nearer bound when correcting (with limit 200, -3 becomes 0 and 250 becomes 200)
// but still returns false, so the caller reports the record as invalid.
bool CheckMargin(SInt32 *margin, SInt32 limit, Boolean correcting) {
  if (*margin >= 0 && *margin <= limit) return true;
  if (correcting) *margin = *margin < 0 ? 0 : limit;
  return false;
}

// ---- Input ----

// Field order and interlacing from the analysis of source 0 (its 'fiel' extension, else what its codec's
// stream states, or a white line piece found), the black bars it detected.
void InputDefaults(const BZ_StatMovInfo *statMovInfo, void *record) {
  // Without a known source the input counts as interlaced, bottom field first, with no white line
  // piece and zero crop margins.
  auto *inputSett = static_cast<BZ_InputSett *>(record);
  const bool known = SourceKnown(statMovInfo);
  inputSett->interlaced = true;
  inputSett->topFieldFirst = false;
  inputSett->whiteLinePiece = false;
  if (known) {
    const BZ_StatMovInfo &movie = statMovInfo[0];
    const bool searched = gBZ.dlgTaskData.searchedWhiteLinePiece[0];
    // Field order is taken from source 0 only when something backs it up: a 'fiel' extension,
    // fields stated by the stream, or a white line piece the search found; otherwise the
    // interlaced, bottom-first guess above stays.
    if (movie.hasFielExt || movie.hasStreamFields || (searched && movie.whiteLinePiece)) {
      inputSett->interlaced = movie.interlaced;
      inputSett->topFieldFirst = movie.topFieldFirst;
    }
    // The movie's white line piece flag counts only once the search has run for source 0.
    inputSett->whiteLinePiece = searched ? movie.whiteLinePiece : false;
  }
  // The crop margins come from the detected black bars only after detection has run; otherwise all
  // four margins are 0.
  inputSett->cropRect = known && gBZ.dlgTaskData.detectedBlackBars ? statMovInfo[0].blackEdges : Rect{0, 0, 0, 0};
}

// The first three fields and "Crop values" carry no .def; InputDefaults, named in kInputDescr,
// sets them from source 0.
constexpr BZ_SettField kInputFields[] = {
    {.key = "Interlaced", .logTitle = "interlaced", BZ_SETT_AT(BZ_InputSett, interlaced, kBZ_SettBoolean)},
    {.key = "TopFieldFirst", .logTitle = "top field first", BZ_SETT_AT(BZ_InputSett, topFieldFirst, kBZ_SettBoolean)},
    {.key = "WhiteLinePiece", .logTitle = "white line piece in bottom line",
     BZ_SETT_AT(BZ_InputSett, whiteLinePiece, kBZ_SettBoolean)},
    {.key = "Cropping", .logTitle = "cropping", BZ_SETT_AT(BZ_InputSett, cropping, kBZ_SettBoolean), .def = false},
    {.key = "Crop automatic", .logTitle = "crop automatic",
     BZ_SETT_AT(BZ_InputSett, autoDetectBlackBars, kBZ_SettBoolean), .def = true},
    {.key = "Crop values", .logTitle = "crop rect", BZ_SETT_AT(BZ_InputSett, cropRect, kBZ_SettMargins)},
    {.key = "Mask out black bars", BZ_SETT_AT(BZ_InputSett, maskBlackBars, kBZ_SettBoolean), .def = false},
};

// The log heading and indent end lines with \r, as the rest of the log text does.
const BZ_SettRecordDescr kInputDescr{.fields = kInputFields,
                                     .numFields = std::size(kInputFields),
                                     .recordSize = sizeof(BZ_InputSett),
                                     .logHeading = "  Input settings:\r",
                                     .logIndent = "    ",
                                     .makeDefaults = InputDefaults};

// ---- Output ----

bool Exporting(const void *record) { return static_cast<const BZ_OutputSett *>(record)->export_ != 0; }
// As the complement of Exporting, it makes the log show exactly one of export type and compressor.
bool Compressing(const void *record) { return !Exporting(record); }

// In the order of the log: the export type or the compressor, whichever is used. The export settings and
// type stay as they are when the defaults are made.
constexpr BZ_SettField kOutputFields[] = {
    {.key = "Make Noise Movie", .logTitle = "make noise movie",
     BZ_SETT_AT(BZ_OutputSett, makeNoiseMovie, kBZ_SettBoolean), .def = false},
    {.key = "Export", .logTitle = "export", BZ_SETT_AT(BZ_OutputSett, export_, kBZ_SettBoolean),
     .missing = kBZ_SettMissingFalse, .compared = false},
    {.key = "Export Type", .logTitle = "export type", BZ_SETT_AT(BZ_OutputSett, exportType, kBZ_SettOSType),
     .missing = kBZ_SettMissingKeep, .compared = false, .logged = Exporting},
    {.key = "CodecType", .logTitle = "compressor", BZ_SETT_AT(BZ_OutputSett, cType, kBZ_SettCodecType),
     .def = double('dvc '), .logged = Compressing},
};

// Unlike kInputDescr it names no makeDefaults hook; the compressor's default is the four-char code
// 'dvc ' held in the field's double .def.
const BZ_SettRecordDescr kOutputDescr{.fields = kOutputFields,
                                      .numFields = std::size(kOutputFields),
                                      .recordSize = sizeof(BZ_OutputSett),
                                      .logHeading = "  Output settings:\r",
                                      .logIndent = "    "};

// ---- Difference picture ----

// The optimal scales are measured, never defaulted; a scale must be above 0.
constexpr BZ_SettField kDiffFields[] = {
    {.key = "Show Chroma", BZ_SETT_AT(BZ_DiffParams, showChroma, kBZ_SettBoolean), .def = false},
    {.key = "Show Luma", BZ_SETT_AT(BZ_DiffParams, showLuma, kBZ_SettBoolean), .def = true},
    {.key = "Scale", BZ_SETT_AT(BZ_DiffParams, scale, kBZ_SettFloat32),
     .lo = double(std::numeric_limits<float>::denorm_min()), .def = 1.0},
    {.key = "Scale Mode", BZ_SETT_AT(BZ_DiffParams, scaleMode, kBZ_SettUInt32), .lo = 0, .hi = 2, .def = 2},
    {.key = "Optimal chroma scale", BZ_SETT_AT(BZ_DiffParams, optScaleC, kBZ_SettFloat32),
     .missing = kBZ_SettMissingKeep, .compared = false},
    {.key = "Optimal luma scale", BZ_SETT_AT(BZ_DiffParams, optScaleY, kBZ_SettFloat32),
     .missing = kBZ_SettMissingKeep, .compared = false},
};

// No log heading or indent; this file writes no log text for the difference picture.
const BZ_SettRecordDescr kDiffDescr{
    .fields = kDiffFields, .numFields = std::size(kDiffFields), .recordSize = sizeof(BZ_DiffParams)};

}  // namespace

// NULL when no project is open; BZ_SetApplyProcessType checks for it before writing.
BZ_ProjSett *BZ_GetProjSettPtr() { return gBZ.project != nullptr ? &gBZ.project->info.settings : nullptr; }

BZ_RunSnapshot *BZ_GetRunSnapshot(BZ_Project *project) { return project != nullptr ? &project->run : nullptr; }

namespace {

// Keeps one measurement under the run's lock; what a run of another generation left is forgotten first.
template <typename F>
void KeepMeasured(BZ_Project *project, const BZ_RunSnapshot *run, F &&keep) {
  // The generation comes from the run, not the project, so a run started before the project
  // changed stores under its own generation.
  if (project == nullptr || run == nullptr) return;
  const UInt32 generation = run->projectGeneration;
  std::lock_guard<std::mutex> lock(project->runMutex);
  BZ_RunMeasurements &m = project->measured;
  if (m.projectGeneration != generation) {
    // Clearing the whole record drops every has-flag, so values kept for another generation cannot
    // be taken together with this run's.
    m = BZ_RunMeasurements{};
    m.projectGeneration = generation;
  }
  // keep runs while the lock is held, so BZ_TakeRunMeasurements never sees half of a measurement.
  keep(m);
}

}  // namespace

// Shift and weight wait in project->measured until BZ_TakeRunMeasurements copies them into the
// averaging settings.
void BZ_KeepMeasuredAverage(BZ_Project *project, const BZ_RunSnapshot *run, float shift, float weight) {
  KeepMeasured(project, run, [&](BZ_RunMeasurements &m) {
    m.hasAverage = true;
    m.shift = shift;
    m.weight = weight;
  });
}

void BZ_KeepMeasuredNoiseLevel(BZ_Project *project, const BZ_RunSnapshot *run, SInt32 channel, float level) {
  // Channels 0, 1, 2 are Y, Cb, Cr as in BZ_Rn_Sett::noiseLevel; any other channel is ignored
  // without an error.
  if (channel < 0 || channel > 2) return;
  KeepMeasured(project, run, [&](BZ_RunMeasurements &m) {
    m.hasNoiseLevel[channel] = true;
    m.noiseLevel[channel] = level;
  });
}

// Taken into the settings only for a transparent logo in mask mode; otherwise it is dropped.
void BZ_KeepMeasuredTransparency(BZ_Project *project, const BZ_RunSnapshot *run, double transparency) {
  KeepMeasured(project, run, [&](BZ_RunMeasurements &m) {
    m.hasTransparency = true;
    m.transparency = transparency;
  });
}

// Both scales arrive together and are always taken, since the optimal scales are measured and
// never defaulted.
void BZ_KeepMeasuredOptScales(BZ_Project *project, const BZ_RunSnapshot *run, float optScaleC, float optScaleY) {
  KeepMeasured(project, run, [&](BZ_RunMeasurements &m) {
    m.hasOptScales = true;
    m.optScaleC = optScaleC;
    m.optScaleY = optScaleY;
  });
}

// Copies and clears the measurements under the lock, then writes the settings outside it, so
// stages can keep storing while the settings change.
void BZ_TakeRunMeasurements(BZ_Project *project) {
  if (project == nullptr) return;
  BZ_RunMeasurements m{};
  {
    std::lock_guard<std::mutex> lock(project->runMutex);
    m = project->measured;
    project->measured = BZ_RunMeasurements{};
  }
  BZ_ProjSett &sett = project->info.settings;
  // Measurements of a generation other than the dialog's current one are dropped, for instance
  // those of a run that finished after the project changed.
  if (m.projectGeneration != gBZ.dlgTaskData.projectGeneration) m = BZ_RunMeasurements{};
  BZ_CleaninSett &cleaning = sett.cleaning;
  // Shift and weight are replaced only while averaging is automatic; otherwise the user's values
  // stay.
  if (m.hasAverage && cleaning.average.automatic) {
    cleaning.average.shift = m.shift;
    cleaning.average.weight = m.weight;
  }
  // Each channel is taken on its own: a run that measured only Y leaves the Cb and Cr levels as
  // they were.
  for (int c = 0; c < 3; ++c)
    if (m.hasNoiseLevel[c] && cleaning.noiseRed.automatic) cleaning.noiseRed.noiseLevel[c] = m.noiseLevel[c];
  const BZ_RlSett &logo = cleaning.removeLogo;
  if (m.hasTransparency && logo.mode == kBZ_LogoModeUseMask && logo.transparent)
    cleaning.removeLogo.transparency = m.transparency;
  // The new scales are taken even when BZ_UseUnmeasuredOptScales then replaces them because Y is
  // near zero.
  if (m.hasOptScales) {
    sett.diffParams.optScaleC = m.optScaleC;
    sett.diffParams.optScaleY = m.optScaleY;
  }
  // What a run used for scales never measured, the preview's difference controls use too.
  BZ_UseUnmeasuredOptScales(&sett.diffParams);
}

// A luma scale below 0.0001 in magnitude counts as never measured; the chroma scale is not
// examined, so Y 0 with C 2.5 also gives 3.0 for both.
void BZ_UseUnmeasuredOptScales(BZ_DiffParams *diffParams) {
  if (diffParams == nullptr || std::fabs(diffParams->optScaleY) >= 0.0001f) return;
  diffParams->optScaleY = 3.0f;
  diffParams->optScaleC = 3.0f;
}

// ---- Defaults -------------------------------------------------------------------------------------------------

void BZ_MakeDefaultProjSett(const BZ_StatMovInfo *statMovInfo, BZ_ProjSett *projSett) {
  // Only the input and cleaning groups depend on the source; output and difference picture have
  // fixed defaults.
  if (projSett == nullptr) return;
  BZ_MakeDefaultInputSett(statMovInfo, &projSett->input);
  BZ_MakeDefaultOutputSett(&projSett->output);
  BZ_MakeDefaultDiffParams(&projSett->diffParams);
  BZ_MakeDefaultCleaningSett(statMovInfo, &projSett->cleaning);
}

void BZ_MakeDefaultInputSett(const BZ_StatMovInfo *statMovInfo, BZ_InputSett *inputSett) {
  BZ_MakeDefaultSettRecord(kInputDescr, statMovInfo, inputSett);
}

Boolean BZ_InputSettEqualDefault(const BZ_StatMovInfo *statMovInfo, const BZ_InputSett *inputSett) {
  return BZ_SettRecordEqualDefault(kInputDescr, statMovInfo, inputSett);
}

void BZ_MakeDefaultOutputSett(BZ_OutputSett *outputSett) {
  BZ_MakeDefaultSettRecord(kOutputDescr, nullptr, outputSett);
}

Boolean BZ_OutputSettEqualDefault(const BZ_OutputSett *outputSett) {
  return BZ_SettRecordEqualDefault(kOutputDescr, nullptr, outputSett);
}

void BZ_MakeDefaultDiffParams(BZ_DiffParams *diffParams) {
  BZ_MakeDefaultSettRecord(kDiffDescr, nullptr, diffParams);
}

Boolean BZ_DiffParamsEqualDefault(const BZ_DiffParams *diffParams) {
  return BZ_SettRecordEqualDefault(kDiffDescr, nullptr, diffParams);
}

void BZ_MakeDefaultCleaningSett(const BZ_StatMovInfo *statMovInfo, BZ_CleaninSett *cleaning) {
  if (cleaning == nullptr) return;
  // Each method's record is found through its stage descriptor and defaulted by that descriptor's
  // field table.
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    BZ_MakeDefaultSettRecord(*m->settDescr, statMovInfo, BZ_MethodSettRecord(m, cleaning));
  // Noise reduction's default keeps its apply, so this gives a fresh record a defined value and
  // turns the method on.
  cleaning->noiseRed.apply = true;
}

// ---- Validation -----------------------------------------------------------------------------------------------

Boolean BZ_ValidateCleaningSett(const BZ_StatMovInfo *statMovInfo, BZ_CleaninSett *cleaning, Boolean correcting) {
  if (cleaning == nullptr) return false;
  bool valid = true;
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    valid &= BZ_ValidateSettRecord(*m->settDescr, statMovInfo, BZ_MethodSettRecord(m, cleaning), correcting) != 0;
  return valid;
}

Boolean BZ_ValidateInputSett(BZ_InputSett *input, Boolean correcting) {
  if (input == nullptr) return false;
  // The limits come from the global static movie info, not from a parameter: a quarter of height
  // and width, so a 720 x 480 source allows 120 at top and bottom and 180 at left and right; 200
  // each without a source.
  const BZ_StatMovInfo *statMovInfo = BZ_GetStaticMovieInfoPtr();
  const bool known = SourceKnown(statMovInfo);
  const SInt32 vLimit = known ? statMovInfo[0].height / 4 : 200;
  const SInt32 hLimit = known ? statMovInfo[0].width / 4 : 200;
  // Works on copies and writes back only when correcting, so a plain check never changes the
  // record.
  SInt32 top = input->cropRect.top, left = input->cropRect.left;
  SInt32 bottom = input->cropRect.bottom, right = input->cropRect.right;
  bool valid = CheckMargin(&top, vLimit, correcting);
  valid &= CheckMargin(&left, hLimit, correcting);
  valid &= CheckMargin(&bottom, vLimit, correcting);
  valid &= CheckMargin(&right, hLimit, correcting);
  // Whole lines per field matter only for a known interlaced source; otherwise odd margins pass.
  if (known && input->interlaced) {
    // Each field must lose whole lines; the preview's last crop-edge command says which way to go.
    const BZ_EngineHost *host = BZ_GetEngineHost();
    // A last move of 1 lowers an odd top margin by one and any other raises it (top 7 gives 6 or
    // 8); for the bottom margin 6 raises and any other lowers.
    const SInt32 lastMove = host->getLastCropEdgeMove(host->refCon);
    if ((top & 1) != 0) {
      valid = false;
      if (correcting) top = MakeEven(top, lastMove == 1 ? -1 : 1, vLimit);
    }
    if ((bottom & 1) != 0) {
      valid = false;
      if (correcting) bottom = MakeEven(bottom, lastMove == 6 ? 1 : -1, vLimit);
    }
  }
  // Rect takes top, left, bottom, right in that order; each value has passed CheckMargin, so it
  // lies within 0 .. limit.
  if (correcting) input->cropRect = Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
  return valid;
}

// ---- Dictionaries ---------------------------------------------------------------------------------------------

CFDictionaryRef BZ_CreateInputSettDict(const BZ_InputSett *inputSett) {
  return BZ_CreateSettRecordDict(kInputDescr, inputSett);
}

// Whatever cannot be read takes the defaults of a project without a source.
void BZ_GetInputPrefsFromDict(CFDictionaryRef dict, BZ_InputSett *inputSett) {
  BZ_GetSettRecordFromDict(kInputDescr, nullptr, dict, inputSett);
}

CFDictionaryRef BZ_CreateOutputSettDict(const BZ_OutputSett *outputSett) {
  return BZ_CreateSettRecordDict(kOutputDescr, outputSett);
}

void BZ_GetOutputPrefsFromDict(CFDictionaryRef dict, BZ_OutputSett *outputSett) {
  BZ_GetSettRecordFromDict(kOutputDescr, nullptr, dict, outputSett);
}

CFDictionaryRef BZ_CreateCleaningSettDict(const BZ_CleaninSett *cleaning) {
  // NULL here makes SetOwnedDict leave "Cleaning Prefs" out of the saved preferences.
  if (cleaning == nullptr) return nullptr;
  // Each method's dictionary goes under its descriptor's settKey; one whose creation fails is left
  // out, and reading then gives that method its defaults. The caller owns the returned dictionary.
  CFMutableDictionaryRef d = CF_DictCreateMut();
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    SetOwnedDict(d, PL_CFStringMakeConstant(m->settKey),
                 BZ_CreateSettRecordDict(*m->settDescr, BZ_MethodSettRecord(m, cleaning)));
  return d;
}

void BZ_GetCleaningPrefsFromDict(const BZ_StatMovInfo *statMovInfo, CFDictionaryRef dict, BZ_CleaninSett *cleaning) {
  if (cleaning == nullptr) return;
  // A missing or non-dictionary entry defaults only that method; the other methods are still read
  // from their own dictionaries.
  for (const BZ_StageDescr *m : BZ_MethodDescrs()) {
    if (CFDictionaryRef d = SubDict(dict, PL_CFStringMakeConstant(m->settKey)))
      BZ_GetSettRecordFromDict(*m->settDescr, statMovInfo, d, BZ_MethodSettRecord(m, cleaning));
    else
      BZ_MakeDefaultSettRecord(*m->settDescr, statMovInfo, BZ_MethodSettRecord(m, cleaning));
  }
}

CFDictionaryRef BZ_CreateDiffParamsDict(const BZ_DiffParams *diffParams) {
  return BZ_CreateSettRecordDict(kDiffDescr, diffParams);
}

void BZ_GetDiffParamsFromDict(CFDictionaryRef dict, BZ_DiffParams *diffParams) {
  BZ_GetSettRecordFromDict(kDiffDescr, nullptr, dict, diffParams);
}

// ---- Preferences ----------------------------------------------------------------------------------------------

void BZ_SaveProjSett(const BZ_ProjSett *projSett) {
  // The whole "Project Prefs" dictionary is built afresh and replaces the stored one; export
  // settings are saved separately afterwards.
  if (projSett == nullptr) return;
  CFMutableDictionaryRef all = CF_DictCreateMut();
  SetOwnedDict(all, kInputPrefsKey, BZ_CreateInputSettDict(&projSett->input));
  SetOwnedDict(all, kCleaningPrefsKey, BZ_CreateCleaningSettDict(&projSett->cleaning));
  SetOwnedDict(all, kOutputPrefsKey, BZ_CreateOutputSettDict(&projSett->output));
  SetOwnedDict(all, kDiffPrefsKey, BZ_CreateDiffParamsDict(&projSett->diffParams));
  CF_SaveValueInPrefs(kProjectPrefsKey, all);
  CFRelease(all);
  BZ_SaveVideoExportSett(&projSett->output);
}

void BZ_SaveVideoExportSett(const BZ_OutputSett *outputSett) {
  // Saved only when exporting with export settings present, so compressing never touches the
  // stored export entries.
  if (outputSett == nullptr || !outputSett->export_ || outputSett->videoExportSett == nullptr) return;
  // Copying the stored dictionary keeps other export types' entries; only this type's entry is
  // replaced.
  CFMutableDictionaryRef all = CF_CopyOrCreateMutDictFromPrefs(kVideoExportSettKey);
  if (all == nullptr) return;
  CFStringRef key = GL_OSTypeToCFStr(outputSett->exportType);
  if (key != nullptr) {
    CF_AddDataToDictFromHandle(all, key, outputSett->videoExportSett);
    CF_SaveValueInPrefs(kVideoExportSettKey, all);
    // The key is released only here, where it was created.
    CFRelease(key);
  }
  CFRelease(all);
}

void BZ_GetProjSett(const BZ_StatMovInfo *statMovInfo, BZ_ProjSett *projSett) {
  if (projSett == nullptr) return;
  CFPropertyListRef stored = CF_CopyValueFromPrefs(kProjectPrefsKey);
  // A missing or wrongly typed "Project Prefs" makes every group fall back to the defaults.
  if (stored == nullptr || CFGetTypeID(stored) != CFDictionaryGetTypeID()) {
    BZ_MakeDefaultProjSett(statMovInfo, projSett);
  } else {
    auto prefs = static_cast<CFDictionaryRef>(stored);
    // A group whose dictionary is missing takes its defaults, as a fresh start would.
    if (CFDictionaryRef d = SubDict(prefs, kInputPrefsKey))
      BZ_GetInputPrefsFromDict(d, &projSett->input);
    else
      BZ_MakeDefaultInputSett(statMovInfo, &projSett->input);
    if (CFDictionaryRef d = SubDict(prefs, kCleaningPrefsKey))
      BZ_GetCleaningPrefsFromDict(statMovInfo, d, &projSett->cleaning);
    else
      BZ_MakeDefaultCleaningSett(statMovInfo, &projSett->cleaning);
    if (CFDictionaryRef d = SubDict(prefs, kOutputPrefsKey))
      BZ_GetOutputPrefsFromDict(d, &projSett->output);
    else
      BZ_MakeDefaultOutputSett(&projSett->output);
    if (CFDictionaryRef d = SubDict(prefs, kDiffPrefsKey))
      BZ_GetDiffParamsFromDict(d, &projSett->diffParams);
    else
      BZ_MakeDefaultDiffParams(&projSett->diffParams);
  }
  // Released in both branches, since the copy is owned either way.
  if (stored != nullptr) CFRelease(stored);
  // Read last because its key depends on the export type just read from the output group.
  BZ_GetVideoExportSettFromPrefs(&projSett->output);
}

void BZ_GetVideoExportSettFromPrefs(BZ_OutputSett *outputSett) {
  if (outputSett == nullptr) return;
  // Without a stored dictionary the current export settings stay; with one, a type that has no
  // entry sets them to NULL.
  CFMutableDictionaryRef all = CF_CopyMutDictFromPrefs(kVideoExportSettKey);
  if (all == nullptr) return;
  Handle settings = nullptr;
  CFStringRef key = GL_OSTypeToCFStr(outputSett->exportType);
  if (key != nullptr) {
    CF_GetDataFromDictAsHandle(all, key, &settings);
    CFRelease(key);
  }
  outputSett->videoExportSett = settings;
  CFRelease(all);
}

// ---- Log text -------------------------------------------------------------------------------------------------

void BZ_AddInputSettToTextPtr(const BZ_InputSett *inputSett, Ptr textPtr, SInt32 *textSize) {
  BZ_AddSettRecordToTextPtr(kInputDescr, inputSett, textPtr, textSize);
}

void BZ_AddOutputSettToTextPtr(const BZ_OutputSett *outputSett, Ptr textPtr, SInt32 *textSize) {
  BZ_AddSettRecordToTextPtr(kOutputDescr, outputSett, textPtr, textSize);
}

OSStatus BZ_AddCleaningSettToTextPtr(BZ_ProjPtr project, Ptr textPtr, SInt32 *textSize) {
  if (project == nullptr) return paramErr;
  const BZ_CleaninSett &cleaning = project->info.settings.cleaning;
  const BZ_EngineHost *host = BZ_GetEngineHost();
  UInt32 types = 0;
  // Only methods the host reports as valid and selected are logged; a host error returns before
  // any text is written.
  OSStatus err = host->getValidSelectedProcessTypes(host->refCon, &cleaning, &types);
  if (err != noErr) return err;
  GL_AddCStringToTextPtr(textPtr, textSize, "  Cleaning settings:\r");
  // Varying brightness has no log text.
  for (const BZ_StageDescr *m : BZ_MethodDescrs())
    if (types & m->typeFlag)
      BZ_AddSettRecordToTextPtr(*m->settDescr, BZ_MethodSettRecord(m, &cleaning), textPtr, textSize);
  return noErr;
}

// ---- Applying one method --------------------------------------------------------------------------------------

void BZ_SetOnlyProcessType(BZ_TaskType taskType) {
  // Clears apply for every other method, so only taskType remains applied.
  for (const BZ_StageDescr *m : BZ_MethodDescrs()) BZ_SetApplyProcessType(m->type, m->type == taskType);
}

void BZ_SetApplyProcessType(BZ_TaskType taskType, Boolean apply) {
  BZ_ProjSett *sett = BZ_GetProjSettPtr();
  const BZ_StageDescr *m = BZ_GetStageDescr(taskType);
  // Nothing happens without an open project, for an unknown task type, or for a descriptor whose
  // typeFlag is 0.
  if (sett != nullptr && m != nullptr && m->typeFlag != 0) *BZ_MethodApplyFlag(m, &sett->cleaning) = apply;
}
