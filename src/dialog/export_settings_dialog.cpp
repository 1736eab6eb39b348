// The exporters' settings dialogs.
#include "dialog/export_settings_dialog.h"

#include "movie/export_settings.h"
#include "platform/core/mac_errors.h"
#include "platform/movie/components.h"
#include "platform/movie/exporters.h"
#include "platform/ui/settings_form.h"

#include <string>
#include <vector>

namespace {

// Pairs a four-character code with the label the form shows for it; the order of each table fixes
// the 1-based choice numbers that ChoiceField writes and ChosenCode reads.
struct Choice {
  OSType code;
  const char *name;
};
const Choice kMovieCodecs[] = {{'2vuy', "Uncompressed 4:2:2"}, {'mjpa', "Motion JPEG A"}, {'jpeg', "Photo JPEG"},
                               {'dvc ', "DV"}};
const Choice kMpeg4Codecs[] = {{'avc1', "H.264"}, {'mp4v', "MPEG-4 Part 2"}};
// The DV exporter's own types; the television system is its own field, so no codec code belongs here.
const Choice kDvTypes[] = {{'dv  ', "DV"}, {'dvp ', "DVCPRO"}, {'dvp5', "DVCPRO50"}};

// Builds a choice field listing every label of the table, selecting the entry whose code equals
// `current`; when no code matches, the value stays 1, so the first entry is shown.
template <size_t N>
PL_FormField ChoiceField(const char *label, const Choice (&choices)[N], OSType current) {
  PL_FormField field{label, kPL_FormChoice, {}, 1, 0, 0};
  for (size_t i = 0; i < N; ++i) {
    field.choices.push_back(choices[i].name);
    // For example, `current` 'jpeg' in kMovieCodecs matches index 2, which gives the value 3.
    if (choices[i].code == current) field.value = SInt32(i + 1);
  }
  return field;
}

template <size_t N>
OSType ChosenCode(const PL_FormField &field, const Choice (&choices)[N]) {
  // Turns the 1-based choice back into its code: with kMpeg4Codecs, value 2 gives 'mp4v'. A value
  // of 0 or above N falls back to the first entry's code.
  return field.value >= 1 && size_t(field.value) <= N ? choices[field.value - 1].code : choices[0].code;
}

// A check field holds 1 when ticked and 0 when not, with limits 0 and 1; the DV dialog reads such
// a field back as nonzero or zero.
PL_FormField CheckField(const char *label, Boolean on) { return PL_FormField{label, kPL_FormCheck, {}, on ? 1 : 0, 0, 1}; }

// The video codec of the settings' 'vide' atom.
OSErr SetVideoCodec(QTAtomContainer settings, CodecType codec) {
  // The whole spatial record is read and written back with only codecType replaced, so the
  // settings' other spatial values keep what the container held.
  SCSpatialSettings spatial{};
  Boolean video = false, found = false;
  OSErr err = OSErr(QT_GetSpatialSettingsFromExportSettContainer(settings, &spatial, &video, &found));
  if (err != noErr) return err;
  spatial.codecType = codec;
  return OSErr(QT_SetSpatialSettingsInExportSettContainer(settings, &spatial, &video, &found));
}

// The first word of the atom of that type in 'vide' becomes `word`; a missing atom is made when `make`.
OSErr SetFirstWord(QTAtomContainer settings, QTAtom video, QTAtomType type, SInt32 word, bool make) {
  // Only the first four of the sixteen bytes carry the word, most significant byte first: 250000
  // (0x0003D090) becomes 00 03 D0 90, followed by twelve zeros.
  const UInt8 first[16] = {UInt8(word >> 24), UInt8(word >> 16), UInt8(word >> 8), UInt8(word)};
  const QTAtom atom = QTFindChildByID(settings, video, type, 1, nullptr);
  // A made atom gets all sixteen bytes. A missing atom that is not to be made is no error.
  if (atom == 0) return make ? QTInsertChild(settings, video, type, 1, 0, sizeof first, first, nullptr) : OSErr(noErr);
  SInt32 size = 0;
  Ptr data = nullptr;
  OSErr err = QTGetAtomDataPtr(settings, atom, &size, &data);
  if (err != noErr) return err;
  std::vector<UInt8> bytes(data, data + size);
  // Data shorter than a word is grown to sixteen zero-filled bytes before the word is copied in.
  // Longer data keeps everything after its first four bytes.
  if (bytes.size() < 4) bytes.resize(16);
  std::copy(first, first + 4, bytes.begin());
  return QTSetAtomData(settings, atom, SInt32(bytes.size()), bytes.data());
}

// The data rate in bytes per second: the encoder reads 'tdrt' (made when missing); the data-rate settings
// 'drat', which the size estimate reads first, carry the same rate so that the two never disagree.
OSErr SetDataRate(QTAtomContainer settings, SInt32 bytesPerSecond) {
  const QTAtom video = QTFindChildByID(settings, kParentAtomIsContainer, 'vide', 1, nullptr);
  // Settings without a 'vide' atom are left as they are, and the call still succeeds.
  if (video == 0) return noErr;
  OSErr err = SetFirstWord(settings, video, 'tdrt', bytesPerSecond, true);
  // 'drat' is only rewritten where it already exists, and only once 'tdrt' has been written.
  if (err == noErr) err = SetFirstWord(settings, video, 'drat', bytesPerSecond, false);
  return err;
}

OSErr MovieDialog(const char *name, QTAtomContainer settings, Boolean *canceled) {
  SCSpatialSettings spatial{};
  Boolean video = false, found = false;
  QT_GetSpatialSettingsFromExportSettContainer(settings, &spatial, &video, &found);
  std::vector<PL_FormField> fields{ChoiceField("Video codec:", kMovieCodecs, spatial.codecType)};
  OSErr err = OSErr(PL_RunSettingsForm(name, &fields, canceled));
  // After an error or a cancel, the settings container is returned unchanged.
  if (err != noErr || *canceled) return err;
  return SetVideoCodec(settings, ChosenCode(fields[0], kMovieCodecs));
}

OSErr DvDialog(const char *name, QTAtomContainer settings, Boolean *canceled) {
  Boolean pal = false, wide = false, progressive = false, locked = false, found = false, typeFound = false;
  QT_GetExportToPAL_FromExportSettContainer(settings, &pal, &found);
  QT_Get16x9_FromExportSettContainer(settings, &wide, &found);
  QT_GetProgressiveFromExportSettContainer(settings, &progressive, &found);
  QT_GetLockedAudioFromExportSettContainer(settings, &locked, &found);
  OSType dvType = 0;
  QT_GetDVTypeFromExportSettContainer(settings, &dvType, &typeFound);
  // The write-back below reads the fields by position: 0 is the television system (1 is PAL), 1 is
  // the picture shape (2 is 16:9), and 2 and 3 are the check boxes.
  std::vector<PL_FormField> fields{
      PL_FormField{"Television system:", kPL_FormChoice, {"PAL", "NTSC"}, pal ? 1 : 2, 0, 0},
      PL_FormField{"Picture shape:", kPL_FormChoice, {"4:3", "16:9"}, wide ? 2 : 1, 0, 0},
      CheckField("Progressive frames", progressive), CheckField("Sound locked to the frames", locked)};
  // The DV type field, index 4, exists only when the settings held a DV type; only then is one
  // written back.
  if (typeFound) fields.push_back(ChoiceField("DV type:", kDvTypes, dvType));
  OSErr err = OSErr(PL_RunSettingsForm(name, &fields, canceled));
  if (err != noErr || *canceled) return err;
  // Each setter runs only after the one before it succeeded, so a failure leaves the values
  // already set in place.
  if (err == noErr) err = OSErr(QT_SetExportToPAL_InExportSettContainer(settings, fields[0].value == 1, &found));
  if (err == noErr) err = OSErr(QT_Set16x9_InExportSettContainer(settings, fields[1].value == 2, &found));
  if (err == noErr) err = OSErr(QT_SetProgressiveInExportSettContainer(settings, fields[2].value != 0, &found));
  if (err == noErr) err = OSErr(QT_SetLockedAudioInExportSettContainer(settings, fields[3].value != 0, &found));
  if (err == noErr && typeFound)
    err = OSErr(QT_SetDVTypeInExportSettContainer(settings, ChosenCode(fields[4], kDvTypes), &found));
  return err;
}

OSErr Mpeg4Dialog(const char *name, QTAtomContainer settings, Boolean *canceled) {
  SCSpatialSettings spatial{};
  Boolean video = false, found = false;
  QT_GetSpatialSettingsFromExportSettContainer(settings, &spatial, &video, &found);
  SInt32 dataRate = 0;
  QT_GetDataRateFromExportSettContainer(settings, &dataRate, &found);
  // The form shows kilobits per second from the stored bytes per second: 250000 B/s × 8 / 1000
  // gives 2000.
  std::vector<PL_FormField> fields{ChoiceField("Video codec:", kMpeg4Codecs, spatial.codecType),
                                   PL_FormField{"Bit rate (kbit/s, 0: by quality):", kPL_FormNumber, {},
                                                dataRate * 8 / 1000, 0, 100000}};
  OSErr err = OSErr(PL_RunSettingsForm(name, &fields, canceled));
  if (err != noErr || *canceled) return err;
  err = SetVideoCodec(settings, ChosenCode(fields[0], kMpeg4Codecs));
  // The conversion back multiplies by 1000 and divides by 8: 2000 gives 250000 again. Rates that
  // do not divide evenly lose their remainder in the round trip, and 0 stores 0.
  if (err == noErr) err = SetDataRate(settings, fields[1].value * 1000 / 8);
  return err;
}

}  // namespace

OSErr BZ_ExportSettingsDialog(OSType subType, const char *name, Movie, QTAtomContainer settings, Boolean *canceled) {
  // Both outputs are needed: the dialogs write into `settings` and report a cancel through
  // `canceled`.
  if (settings == nullptr || canceled == nullptr) return paramErr;
  *canceled = false;
  // A null name gives the form an empty title.
  const char *title = name != nullptr ? name : "";
  switch (subType) {
    case 'MooV': return MovieDialog(title, settings, canceled);
    case kQTFileTypeDVC: return DvDialog(title, settings, canceled);
    case kQTFileTypeMP4: return Mpeg4Dialog(title, settings, canceled);
    default:
      // No dialog for this exporter: as when the user cancels.
      *canceled = true;
      return noErr;
  }
}
