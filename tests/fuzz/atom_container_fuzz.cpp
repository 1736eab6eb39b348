// Fuzz target: a classic atom container as it comes back from a file or the preferences (exporter
// settings): every atom is visited through the toolbox calls, leaves' data read, the records and file
// regions our atom helpers keep in containers read back, and the container read as export settings by every
// reader the export and its dialog use; what they read is written back, which must keep the container whole.
#include "movie/atom_containers.h"
#include "movie/export_settings.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/movie/atom_container.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Walks every child type of parent and each of its children, depth first. Recursion stops past
// depth 16, each parent processes at most 63 types and each type at most 64 children, which keeps
// the time one crafted container takes bounded.
void Visit(QTAtomContainer container, QTAtom parent, int depth) {
  if (depth > 16) return;
  QTAtomType type = 0;
  int types = 0;
  // Starting from type 0 asks for the first child type; a result of 0 ends the walk.
  while ((type = QTGetNextChildType(container, parent, type)) != 0 && ++types < 64) {
    // A count of zero or less runs no iteration below.
    const SInt16 count = std::min<SInt16>(QTCountChildrenOfType(container, parent, type), 64);
    // Children of a type are numbered from 1.
    for (SInt16 i = 1; i <= count; ++i) {
      QTAtomID id = 0;
      QTAtom atom = QTFindChildByIndex(container, parent, type, i, &id);
      if (atom == 0) continue;
      // Looks the child up again by the ID just returned, exercising the search by ID; the result
      // is discarded.
      QTFindChildByID(container, parent, type, id, nullptr);
      SInt32 size = 0;
      Ptr bytes = nullptr;
      // Every byte the reported size covers is read through a volatile sink, so the reads cannot
      // be dropped.
      if (QTGetAtomDataPtr(container, atom, &size, &bytes) == noErr) {
        volatile UInt8 sink = 0;
        for (SInt32 b = 0; b < size; ++b) sink = sink ^ UInt8(bytes[b]);
        UInt32 offset = 0, numBytes = 0;
        // Reads the leaf as a stored file region; the results are not used.
        QTA_GetOffsetAndNumBytes(container, atom, &offset, &numBytes);
      }
      QTA_StructPtr record = nullptr;
      // A record is disposed of only when the conversion succeeded.
      if (QTA_AtomToStruct(container, atom, type, &record) == noErr) QTA_DisposeStruct(record);
      // Containers and leaves alike are descended into.
      Visit(container, atom, depth + 1);
    }
  }
}

// The export settings' readers, then a few writers with what was read.
void ReadExportSettings(QTAtomContainer sett) {
  // The outputs are shared by every reader. Only the four kept by the write-back below (spatial
  // settings, frame rate, DV settings, size settings) matter after their own call.
  Boolean parent = false, found = false, flag = false;
  OSType type = 0;
  SInt32 number = 0;
  UInt16 small = 0;
  Fixed rate = 0;
  UnsignedFixed soundRate = 0;
  QT_GetExportToPAL_FromExportSettContainer(sett, &flag, &found);
  QT_Get16x9_FromExportSettContainer(sett, &flag, &found);
  QT_GetProgressiveFromExportSettContainer(sett, &flag, &found);
  QT_GetLockedAudioFromExportSettContainer(sett, &flag, &found);
  QT_GetDVTypeFromExportSettContainer(sett, &type, &found);
  QT_IsVideoCompressionEnabled(sett, &flag, &found);
  QT_IsSoundCompressionEnabled(sett, &flag, &found);
  QT_GetModernWidthFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetModernHeightFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetScalingModeFromExportSettContainer(sett, &type, &parent, &found);
  QT_GetDeinterlaceFromExportSettContainer(sett, &flag, &parent, &found);
  QT_GetUseCodecEnfDimsFromExportSettContainer(sett, &flag, &parent, &found);
  QT_ClapExt clap{};
  QT_GetClapFromExportSettContainer(sett, &clap, &parent, &found);
  QT_PaspExt pasp{};
  QT_GetPaspFromExportSettContainer(sett, &pasp, &parent, &found);
  SCSpatialSettings spatial{};
  // Counts as read only when the call succeeds and reports the setting found.
  const bool spatialRead = QT_GetSpatialSettingsFromExportSettContainer(sett, &spatial, &parent, &found) == noErr && found;
  SCTemporalSettings temporal{};
  QT_GetTemporalSettingsFromExportSettContainer(sett, &temporal, &parent, &found);
  SCDataRateSettings dataRate{};
  QT_GetDataRateSettingsFromExportSettContainer(sett, &dataRate, &parent, &found);
  const bool rateRead = QT_GetFrameRateInExportSettContainer(sett, &rate, &parent, &found) == noErr && found;
  QT_GetDataRateFromExportSettContainer(sett, &number, &found);
  Handle codecSett = nullptr;
  // The codec settings handle is disposed of whenever a reader returned one.
  QT_GetCodecSettingsFromQTMovieExportSettContainer(sett, &type, &codecSett);
  if (codecSett != nullptr) DisposeHandle(codecSett);
  QT_GetClassicalWidthFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetClassicalHeightFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetWidthFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetHeightFromExportSettContainer(sett, &number, &parent, &found);
  QT_GetSampleRateFromExportSettContainer(sett, &soundRate, &parent, &found);
  QT_GetSampleSizeFromExportSettContainer(sett, &small, &parent, &found);
  QT_GetChannelCountFromExportSettContainer(sett, &small, &parent, &found);
  QT_GetSoundComprFromExportSettContainer(sett, &type, &parent, &found);
  QT_GetFastStartFromExportSettContainer(sett, &flag, &parent, &found);
  QT_GetComprMovieHeaderFromExportSettContainer(sett, &flag, &parent, &found);
  QT_GetImageSequenceExportSett(sett, &type, &rate, &flag);
  QT_DV_ExportSettings dv{};
  const bool dvRead = QT_GetDV_SettingsFromExportSettContainer(sett, &dv) == noErr;
  QT_DV_ExportSettings movieDv{};
  QT_GetDV_SettingsFromQTMovieExportSettContainer(sett, &movieDv);
  QT_ExportSizeSettings size{};
  Boolean isDV = false;
  const bool sizeRead = DE_GetExportSizeSettingsFromExportSettContainer(sett, &size, &isDV) == noErr;

  // Only what was read successfully is written back. PL_CheckAtomContainer then aborts on a
  // container the writes left broken, which the fuzzer reports as a crash.
  if (dvRead) QT_SetDV_SettingsInExportSettContainer(sett, &dv);
  if (sizeRead) DE_SetExportSizeSettingsInExportSettContainer(sett, &parent, &size);
  if (spatialRead) QT_SetSpatialSettingsInExportSettContainer(sett, &spatial, &parent, &found);
  if (rateRead) QT_SetFrameRateInExportSettContainer(sett, rate, &parent, &found);
  if (PL_CheckAtomContainer(sett) != noErr) std::abort();
}

}  // namespace

// Copies the input into a handle of the same size (empty for empty input). Only inputs that pass
// PL_CheckAtomContainer are walked and read as export settings.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Handle container = NewHandle(Size(size));
  if (container == nullptr) return 0;
  if (size > 0) std::memcpy(*container, data, size);
  if (PL_CheckAtomContainer(container) == noErr) {
    Visit(container, kParentAtomIsContainer, 0);
    ReadExportSettings(container);
    // A change must keep the container whole, whatever it held.
    QTAtom added = 0;
    // Inserts a 4-byte leaf of type 'fuzz' at the top level and removes it again, only when the
    // insertion succeeded.
    if (QTInsertChild(container, kParentAtomIsContainer, 'fuzz', 0, 1, 4, "abcd", &added) == noErr)
      QTRemoveAtom(container, added);
  }
  // The handle is freed whether or not the input was a valid container.
  DisposeHandle(container);
  return 0;
}
