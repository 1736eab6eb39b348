// Fuzz target: an outlier edit list file (".kbzoel"). Its settings record goes through the settings
// validator and its frame records through the checker and the reader of the flat form; then the bytes are
// opened as a file the way the application reads one beside the source, and the edits of the frames read are
// replayed into a frame with the settings the file carried, as the outlier stage replays them.
#include "engine/runtime/engine_host.h"
#include "engine/runtime/method_settings.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/stage_access.h"
#include "fuzz_support.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_editing.h"
#include "outliers/speck_properties.h"
#include "platform/core/files.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// The flat form alone: checker and reader agree, and what was read flattens back to its size.
void CheckFlatForm(const uint8_t *data, size_t size) {
  if (size >= size_t(kBZ_OuOelSettSize)) {
    BZ_OuSett sett{};
    BZ_OuSettFromFileBytes(data, &sett);
    BZ_OuSett corrected = sett;
    BZ_OuValidateSett(&corrected, true);
    // Corrected settings are always valid: that is what the dialog and the file reader rely on.
    if (!BZ_OuValidateSett(&corrected, false)) std::abort();
  }
  const uint8_t *flat = size >= size_t(kBZ_OuOelSettSize) ? data + kBZ_OuOelSettSize : data;
  const SInt64 flatSize = SInt64(size >= size_t(kBZ_OuOelSettSize) ? size - kBZ_OuOelSettSize : size);
  BZ_OuOelList list{};
  const OSStatus checked = BZ_OuCheckFlatOutlierEditList(flat, flatSize);
  const OSStatus read = BZ_OuUnflattenOutlierEditList(flat, flatSize, &list);
  if ((checked == noErr) != (read == noErr) && read != memFullErr) std::abort();
  if (read == noErr) {
    const SInt32 total = BZ_OuGetOelFlatDataSize(&list);
    if (SInt64(total) - kBZ_OuOelSettSize != flatSize) std::abort();
  } else if (list.firstFrameOel != nullptr) {
    std::abort();  // a refused block leaves the list as it was
  }
  BZ_OuDisposeOutlierEditlist(&list.firstFrameOel);
}

// The project, the outlier analysis data and the host the file reader works with; made once.
struct Road {
  BZ_Project project{};
  BZ_OuDlgTaskData ou{};
  BZ_EngineHost host{};
  Road() {
    host.previewWindowExists = [](void *) -> Boolean { return false; };
    host.askSaveOutlierEdits = [](void *, Boolean *discard) {
      *discard = true;
      return OSStatus(noErr);
    };
    BZ_SetEngineHost(&host);
    gBZ.project = &project;
    gBZ.dlgTaskData.ouDlgTaskData = &ou;
    BZ_StatMovInfo &movie = project.info.statMovInfo[0];
    movie.width = 96;
    movie.height = 64;
  }
};

// Replays the first frames' edits into a frame (a luma ramp with a dark and a bright blot, so that specks
// and scratches are found) with the file's settings, on both field layouts.
void ReplayEdits(const uint8_t *data, size_t size, Road &road) {
  if (size < size_t(kBZ_OuOelSettSize)) return;
  BZ_OuSett &sett = road.project.info.settings.cleaning.ou;
  BZ_OuSettFromFileBytes(data, &sett);
  if (!BZ_OuSettFromFileIsValid(&sett)) return;
  road.project.info.settings.input.interlaced = (data[size - 1] & 1) != 0;
  BZ_OuParams params{};
  if (BZ_OuMakeParamsFromProject(&road.project, &road.project.info.settings, &params) != noErr) return;
  const size_t pixels = size_t(params.width) * size_t(params.height);
  std::vector<UInt8> frame(pixels * 2);
  for (size_t p = 0; p < pixels; ++p) {
    const size_t x = p % size_t(params.width), y = p / size_t(params.width);
    frame[2 * p] = 128;
    frame[2 * p + 1] = UInt8(40 + (x + y) % 160);
    if (x > 32 && x < 37 && y > 24 && y < 29) frame[2 * p + 1] = 5;
    if (x > 12 && x < 15 && y > 10 && y < 16) frame[2 * p + 1] = 250;
  }
  std::vector<UInt16> flags(pixels);
  std::vector<SInt32> pixelList(pixels);
  int frames = 0;
  for (const BZ_OuFrameOelLE *f = road.ou.outlierEditList.firstFrameOel; f != nullptr && frames < 4;
       f = f->next, ++frames) {
    std::fill(flags.begin(), flags.end(), 0);
    BZ_OuSpeckLE *specks = nullptr;
    BZ_OuImplementOutlierEditList(&params, frame.data(), flags.data(), pixelList.data(), f->frameOel.firstOe, &specks);
    BZ_OuDisposeSpeckList(&specks);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  CheckFlatForm(data, size);

  static Road *road = new Road();  // lives for the process, as the application's records do
  static const std::string path = bz_fuzz::ScratchFile("input oel.kbzoel");
  bz_fuzz::WriteFile(path, data, size);
  FSRef file{};
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &file, nullptr) != noErr) return 0;
  if (BZ_OuReadOelListIntoMemory(&file) == noErr) ReplayEdits(data, size, *road);
  BZ_OuDisposeOutlierEditlist(&road->ou.outlierEditList.firstFrameOel);
  BZ_OuDisposeOutlierEditlist(&road->ou.savedOutlierEditList.firstFrameOel);
  road->ou.outlierEditList.changed = false;
  return 0;
}
