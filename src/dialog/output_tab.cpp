// The Output pane of the project dialog.
#include "dialog/output_tab.h"

#include "app/services/error_display.h"
#include "app/services/window_lookup.h"
#include "dialog/export_settings_dialog.h"
#include "dialog/project_dialog.h"
#include "engine/project_start.h"
#include "engine/runtime/engine_host.h"
#include "engine/sound_copy.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/project_settings.h"
#include "engine/runtime/working_format.h"
#include "general/memory_lists.h"
#include "general/unicode_strings.h"
#include "movie/codecs.h"
#include "movie/core_audio.h"
#include "movie/ui/export_components_ui.h"
#include "movie/export_settings.h"
#include "movie/movie_queries.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/memory.h"
#include "platform/core/offscreen_worlds.h"
#include "platform/movie/compression.h"
#include "platform/movie/movie_pictures.h"
#include "platform/movie/components.h"
#include "platform/movie/exporters.h"
#include "platform/movie/movie_toolbox.h"
#include "toolkit/dialog_items.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
OSStatus ShowOutputSize(WindowRef window, const BZ_OutputSett &output);
}  // namespace

namespace {

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

PL_CFScoped<CFStringRef> Localized(CFStringRef key) {
  return PL_CFScoped<CFStringRef>(CFBundleCopyLocalizedString(CFBundleGetMainBundle(), key, key, nullptr));
}

const CodecType kCodecs[] = {'dvc ', 'mjpa', '2vuy', 'icod', 'y420'};
const CFStringRef kCodecNames[] = {CFSTR("DV"), CFSTR("Motion JPEG A"), CFSTR("Uncompressed 4:2:2 (2vuy)"),
                                   CFSTR("Apple Intermediate Codec"), CFSTR("Uncompressed 4:2:0 (y420)")};

// The exporter results that mean "this exporter has no dialog" or "no such feature": not failures.
constexpr OSStatus kNoExporterDialog = OSStatus(0x80008002);
constexpr OSStatus kPropertyNotSupported = -2195;

const QT_CompInfoLE *FindExporter(OSType subType) {
  for (const QT_CompInfoLE *e = gBZ.expCompInfoList; e != nullptr; e = e->next)
    if (e->subType == subType) return e;
  return nullptr;
}

// The source's picture size after the crop margins that are cut off (masked margins keep it); 576 x 720
// without a source.
void CroppedSourceSize(SInt32 *height, SInt32 *width) {
  const BZ_ProjInfo &info = gBZ.project->info;
  const BZ_StatMovInfo &movie = info.statMovInfo[0];
  *height = movie.height != 0 ? movie.height : 576;
  *width = movie.width != 0 ? movie.width : 720;
  const BZ_InputSett &input = info.settings.input;
  if (input.cropping && !input.maskBlackBars) {
    *height -= input.cropRect.top + input.cropRect.bottom;
    *width -= input.cropRect.left + input.cropRect.right;
  }
}

OSStatus ShowResultName(WindowRef window) {
  BZ_CheckTargetFileName(&gBZ.project->info);
  return BZ_SetTargetFileName(window, 0);
}

}  // namespace

Boolean BZ_IsOutputHit(SInt32 item) { return item >= 2070 && item <= 2099; }

SInt32 BZ_ProjDialogCodecTypeToPopupMenuItem(CodecType cType) {
  if (cType == 'dvcp') return 1;
  for (SInt32 i = 0; i < 5; ++i)
    if (kCodecs[i] == cType) return i + 1;
  return 0;
}

CodecType BZ_ProjDialogPopupMenuItemToCodecType(SInt32 popupMenuItem) {
  return popupMenuItem >= 1 && popupMenuItem <= 5 ? kCodecs[popupMenuItem - 1] : 0;
}

OSStatus BZ_GetCompressor(WindowRef window) {
  if (gBZ.project == nullptr) return noErr;
  SInt32 item = 0;
  OSStatus err = GL_GetDialogItemValueByID(window, Item(2078), &item);
  if (err != noErr) return err;
  BZ_OutputSett &output = gBZ.project->info.settings.output;
  // Tasks may read the settings meanwhile: only a change is written. The item the codec already shows ('dvcp'
  // shares DV's) and a pop-up showing no codec (not made yet) leave the codec as it is.
  const bool exporting = item == kBZ_ExportMenuItem;
  const bool shown = exporting || item == BZ_ProjDialogCodecTypeToPopupMenuItem(output.cType);
  const CodecType cType = shown ? output.cType : BZ_ProjDialogPopupMenuItemToCodecType(item);
  if (bool(output.export_) != exporting) output.export_ = exporting;
  if (cType != 0 && cType != output.cType) output.cType = cType;
  return noErr;
}

OSStatus BZ_SetCompressor(WindowRef window) {
  if (gBZ.project == nullptr) return noErr;
  const BZ_OutputSett &output = gBZ.project->info.settings.output;
  OSStatus err = noErr;
  SInt32 item = 0;
  if (output.export_) {
    item = kBZ_ExportMenuItem;
    MenuRef exportMenu = nullptr;
    if ((err = BZ_GetVideoExportMenu(window, &exportMenu)) != noErr) return err;
    MenuItemIndex exportItem = 0;
    if ((err = GetIndMenuItemWithCommandID(exportMenu, output.exportType, 1, nullptr, &exportItem)) != noErr) return err;
    if ((err = BZ_SetExportTypeInSTI(window, output.exportType)) != noErr) return err;
    for (MenuItemIndex i = 1; i <= CountMenuItems(exportMenu); ++i) CheckMenuItem(exportMenu, i, i == exportItem);
  } else {
    item = BZ_ProjDialogCodecTypeToPopupMenuItem(output.cType);
    if ((err = GL_SetDialogItemTextByID(window, Item(2080), CFSTR(""))) != noErr) return err;
  }
  if ((err = GL_SetDialogItemValueByID(window, Item(2078), item)) != noErr) return err;
  MenuRef menu = nullptr;
  if ((err = GL_GetPopupMenuByID(window, Item(2078), &menu)) != noErr) return err;
  for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) CheckMenuItem(menu, i, i == item);
  return noErr;
}

OSStatus BZ_GetVideoExportMenu(WindowRef window, MenuRef *videoExportMenu) {
  if (videoExportMenu == nullptr) return paramErr;
  *videoExportMenu = nullptr;
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, Item(2078), &menu);
  if (err != noErr) return err;
  if (menu == nullptr) return paramErr;
  if ((err = GetMenuItemHierarchicalMenu(menu, kBZ_ExportMenuItem, videoExportMenu)) != noErr) return err;
  return *videoExportMenu != nullptr ? OSStatus(noErr) : OSStatus(paramErr);
}

OSStatus BZ_InitExportMenu(WindowRef window) {
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, Item(2078), &menu);
  if (err != noErr) return err;
  if (menu == nullptr || CountMenuItems(menu) == 0) {
    // The codecs, a separator and the export item with its (still empty) submenu.
    MenuRef made = nullptr, exportMenu = nullptr;
    if ((err = CreateNewMenu(0, 0, &made)) != noErr) return err;
    for (CFStringRef name : kCodecNames) AppendMenuItemTextWithCFString(made, name, 0, 0, nullptr);
    AppendMenuItemTextWithCFString(made, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
    AppendMenuItemTextWithCFString(made, Localized(CFSTR("BZ Export")).get(), 0, 0, nullptr);
    // The submenu lives as long as the dialog, which lives until the program quits.
    if ((err = CreateNewMenu(0, 0, &exportMenu)) == noErr)
      err = SetMenuItemHierarchicalMenu(made, kBZ_ExportMenuItem, exportMenu);
    if (err == noErr) err = GL_SetPopupMenuByID(window, Item(2078), made);
    if (err != noErr) {
      if (exportMenu != nullptr) DisposeMenu(exportMenu);
      DisposeMenu(made);
      return err;
    }
  }
  // The pop-up's value ranges over its items, the export item included.
  if ((err = GL_SetDialogItemMinByID(window, Item(2078), 0)) != noErr) return err;
  if ((err = GL_SetDialogItemMaxByID(window, Item(2078), kBZ_ExportMenuItem)) != noErr) return err;
  MenuRef exportMenu = nullptr;
  if ((err = BZ_GetVideoExportMenu(window, &exportMenu)) != noErr) return err;
  if (gBZ.expCompInfoList != nullptr) LL_DisposeLinkedList(&gBZ.expCompInfoList);
  err = QT_AddVideoExportCompsToMenu(QT_GetQTVersion(), nullptr, HIViewID{0, 0}, exportMenu, &gBZ.expCompInfoList,
                                     false);
  if (err != noErr) return err;
  // The exporters show their settings in our dialogs.
  PL_SetMovieExportDialogProc(BZ_ExportSettingsDialog);
  static const EventTypeSpec process{kEventClassCommand, kEventCommandProcess};
  return InstallEventHandler(GetMenuEventTarget(exportMenu), BZ_ExportMenuEventHandler, 1, &process, exportMenu,
                             nullptr);
}

OSStatus BZ_ExportMenuEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  if (GetEventClass(event) != kEventClassCommand || GetEventKind(event) != kEventCommandProcess)
    return eventNotHandledErr;
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
          noErr ||
      !(command.attributes & kHICommandFromMenu) || command.menu.menuRef != static_cast<MenuRef>(userData))
    return eventNotHandledErr;
  WindowRef window = BZ_GetProjDlgWindow();
  OSStatus err = BZ_HandleVideoExportChoice(window, command.commandID);
  if (err == noErr) {
    MenuRef exportMenu = command.menu.menuRef;
    for (MenuItemIndex i = 1; i <= CountMenuItems(exportMenu); ++i)
      CheckMenuItem(exportMenu, i, i == command.menu.menuItemIndex);
    MenuRef menu = nullptr;
    err = GL_SetDialogItemValueByID(window, Item(2078), kBZ_ExportMenuItem);
    if (err == noErr) err = GL_GetPopupMenuByID(window, Item(2078), &menu);
    if (err == noErr)
      for (MenuItemIndex i = 1; i <= CountMenuItems(menu); ++i) CheckMenuItem(menu, i, i == kBZ_ExportMenuItem);
    if (err == noErr) err = BZ_SetExportTypeInSTI(window, command.commandID);
    if (err == noErr) err = BZ_SetOutputSize(window);
  }
  // A cancelled or failed choice leaves the settings of before, and their estimate.
  if (err != noErr) BZ_SetOutputSize(window);
  if (err != noErr && err != userCanceledErr) BZ_ShowError(err);
  return noErr;
}

OSStatus BZ_HandleVideoExportChoice(WindowRef window, UInt32 commandID) {
  if (gBZ.project == nullptr) return paramErr;
  BZ_ProjInfo &info = gBZ.project->info;
  BZ_OutputSett &output = info.settings.output;
  if (QT_Is_iDeviceSubType(commandID)) {
    output.export_ = true;
    output.exportType = commandID;
    return noErr;
  }
  MovieExportComponent exporter = nullptr;
  OSStatus err = OpenADefaultComponent(MovieExportType, commandID, &exporter);
  if (err != noErr) return err;
  err = CA_EnableHighResolutionAudio(exporter);
  if (err == kPropertyNotSupported || err == kNoExporterDialog) err = noErr;

  // The settings to start from: this exporter's own from before, else the stored ones, else its defaults.
  const bool changedType = output.exportType != commandID;
  const OSType formerType = output.exportType;
  output.exportType = commandID;
  QTAtomContainer settings = nullptr;  // a copy, disposed below
  if (err == noErr) {
    if (!changedType && output.videoExportSett != nullptr) {
      settings = output.videoExportSett;
      err = HandToHand(&settings);
    } else {
      BZ_OutputSett stored = output;
      stored.videoExportSett = nullptr;
      BZ_GetVideoExportSettFromPrefs(&stored);
      if (stored.videoExportSett != nullptr)
        settings = stored.videoExportSett;
      else
        err = MovieExportGetSettingsAsAtomContainer(exporter, &settings);
    }
  }
  Movie source = info.dynMovieInfo.sourceMovie[0];
  const bool movieOpen = info.statMovInfo[0].cType != 0 && source != nullptr;
  if (err == noErr && movieOpen && commandID == kQTFileTypeDVC && gBZ.dlgData != nullptr &&
      !gBZ.dlgData->state.dvSettingsMade) {
    BZ_AdjustDVSettingsToInputMovie(&info, settings);
    gBZ.dlgData->state.dvSettingsMade = true;
  }
  if (err == noErr) err = MovieExportSetSettingsFromAtomContainer(exporter, settings);
  // While the exporter's dialog is up, the estimate is already the one of the settings it offers.
  if (err == noErr) {
    BZ_OutputSett offered = output;
    offered.export_ = true;
    offered.cType = '2vuy';
    offered.videoExportSett = settings;
    err = ShowOutputSize(window, offered);
  }
  if (settings != nullptr) QTDisposeAtomContainer(settings);
  Boolean canceled = false;
  if (err == noErr) {
    err = MovieExportDoUserDialog(exporter, movieOpen ? source : nullptr, nullptr, 0,
                                  movieOpen ? GetMovieDuration(source) : 0, &canceled);
    if (err == kNoExporterDialog || err == badComponentSelector) {
      err = noErr;
      canceled = true;
    }
  }
  if (err == noErr && !canceled) {
    QTAtomContainer chosen = nullptr;
    err = MovieExportGetSettingsAsAtomContainer(exporter, &chosen);
    if (err == noErr) {
      if (output.videoExportSett != nullptr) DisposeHandle(output.videoExportSett);
      output.videoExportSett = chosen;
      output.export_ = true;
      output.cType = '2vuy';
      err = ShowResultName(window);
    }
  } else if (err == noErr) {
    err = userCanceledErr;
  }
  // Without a choice the exporter of before stays, with the settings that are its own.
  if (err != noErr) output.exportType = formerType;
  CloseComponent(exporter);
  return err;
}

OSStatus BZ_SetExportTypeInSTI(WindowRef window, OSType exportType) {
  const QT_CompInfoLE *exporter = FindExporter(exportType);
  if (exporter == nullptr) return noErr;
  PL_CFScoped<CFStringRef> name{CFStringCreateWithCString(nullptr, exporter->name, kCFStringEncodingMacRoman)};
  return GL_SetDialogItemTextByID(window, Item(2080), name.get());
}

OSStatus BZ_AdjustDVSettingsToInputMovie(BZ_ProjInfo *projInfo, Handle videoExportSett) {
  if (projInfo == nullptr || videoExportSett == nullptr) return paramErr;
  const BZ_StatMovInfo &movie = projInfo->statMovInfo[0];
  OSStatus err = QT_CorrectPAL_SettingForDV_Stream(movie.height, videoExportSett);
  if (movie.hasSound) err = QT_SetInSampleRateForExport(projInfo->dynMovieInfo.sourceMovie[0], videoExportSett);
  // The picture as the movie shows it decides its shape.
  const SInt32 shownHeight = movie.displayHeight > 0 ? movie.displayHeight : movie.height;
  const SInt32 shownWidth = movie.displayWidth > 0 ? movie.displayWidth : movie.width;
  if (BZ_Get16x9(shownHeight, shownWidth)) err = QT_Set16x9_InExportSettContainer(videoExportSett, true, nullptr);
  if (!projInfo->settings.input.interlaced)
    err = QT_SetProgressiveInExportSettContainer(videoExportSett, true, nullptr);
  return err;
}

OSStatus BZ_ActivateDV_Compression(WindowRef window) {
  if (gBZ.project == nullptr) return noErr;
  SInt32 height = 0, width = 0;
  CroppedSourceSize(&height, &width);
  MenuRef menu = nullptr;
  OSStatus err = GL_GetPopupMenuByID(window, Item(2078), &menu);
  if (err != noErr) return err;
  const bool dvFits = width == 720 && (height == 576 || height == 480);
  if (menu != nullptr) {
    if (dvFits)
      EnableMenuItem(menu, 1);
    else
      DisableMenuItem(menu, 1);
  }
  BZ_OutputSett &output = gBZ.project->info.settings.output;
  if (!dvFits && (output.cType == 'dvc ' || output.cType == 'dvcp')) output.cType = 'mjpa';
  if (gBZ.dlgData != nullptr) gBZ.dlgData->state.neededUpdates |= kBZ_OutputSettUpdate;
  return noErr;
}

OSStatus BZ_ActivateSpecialMovieButtons(WindowRef window) {
  if (gBZ.project == nullptr) return noErr;
  const BZ_ProjInfo &info = gBZ.project->info;
  const BZ_TargetFileData &result = info.targetFileData[0];
  bool active = (GL_FSRefValid(&info.srcFileData[0].fileRef) && GL_FSRefValid(&result.fileRef)) ||
                (GL_FSRefValid(&result.parentRef) && result.fileName.length > 0);
  if (info.settings.cleaning.average.apply) active = active && GL_FSRefValid(&info.srcFileData[1].fileRef);
  OSStatus err = GL_ActivateDialogItemByID(window, Item(2073), active);
  if (err == noErr) err = GL_ActivateDialogItemByID(window, Item(2077), active);
  return err;
}

OSStatus BZ_ReactivateOutputControls(WindowRef window, int activate) {
  const struct {
    SInt32 item;
    Boolean active;
  } steps[] = {{2071, Boolean(activate != 0)}, {2072, Boolean(activate != 0)}, {2073, false},
               {2077, false}, {2078, Boolean(activate != 0)}, {2088, Boolean(activate != 0)}};
  for (const auto &step : steps)
    if (OSStatus err = GL_ActivateDialogItemByID(window, Item(step.item), step.active); err != noErr) return err;
  return noErr;
}

OSStatus BZ_ResetProgressBar(WindowRef window) {
  // Nothing runs: the box shows no count and no rate (titles without figures would read as placeholders).
  OSStatus err = GL_SetDialogItemValueByID(window, Item(kBZ_ProgressBarItem), 0);
  if (err == noErr) err = GL_SetDialogItemTextByID(window, Item(kBZ_ProgressStateTextItem), CFSTR(""));
  if (err != noErr) return err;
  return GL_SetDialogItemTextByID(window, Item(kBZ_ProgressRateTextItem), CFSTR(""));
}

namespace {

// The sample frames measured for a codec whose size follows the pictures, kept for the movie, crop and
// field setting they were measured with.
struct MeasuredCodec {
  FSRef file{};
  Movie movie = nullptr;
  CodecType codecType = 0;
  Rect picture{};
  SInt64 bytesPerFrame = 0;
};
MeasuredCodec gMeasured;
constexpr SInt32 kMeasuredFrames = 5;

// The source's picture as the run writes it: its size with the crop margins cut off (masked margins keep
// it), at the origin of the movie box.
Rect WrittenPicture(const BZ_ProjInfo &info) {
  const BZ_StatMovInfo &movie = info.statMovInfo[0];
  const BZ_InputSett &input = info.settings.input;
  Rect r{0, 0, SInt16(movie.height), SInt16(movie.width)};
  if (input.cropping && !input.maskBlackBars)
    r = Rect{input.cropRect.top, input.cropRect.left, SInt16(movie.height - input.cropRect.bottom),
             SInt16(movie.width - input.cropRect.right)};
  return r;
}

// Bytes per frame of a codec whose frames are as large as their pictures are busy (the JPEG codecs): the
// mean of a few frames spread over the source, drawn and compressed as a run compresses them. 0 when they
// cannot be measured (no movie, no encoder here, a picture that does not draw).
SInt64 MeasuredFrameBytes(CodecType cType) {
  const BZ_ProjInfo &info = gBZ.project->info;
  const BZ_StatMovInfo &movie = info.statMovInfo[0];
  Movie source = info.dynMovieInfo.sourceMovie[0];
  if (source == nullptr || movie.numFrames <= 0 || movie.timeList == nullptr) return 0;
  CodecType codecType = 0;
  CodecQ quality = 0;
  BZ_GetCompressionCodec(cType, BZ_IsPALSource(&movie), info.settings.input.interlaced, &codecType, &quality);
  const Rect picture = WrittenPicture(info);
  if (picture.bottom <= picture.top || picture.right <= picture.left || !PL_HasEncoder(codecType)) return 0;
  const FSRef &file = info.srcFileData[0].fileRef;
  if (gMeasured.movie == source && std::memcmp(&gMeasured.file, &file, sizeof file) == 0 &&
      gMeasured.codecType == codecType && EqualRect(&gMeasured.picture, &picture))
    return gMeasured.bytesPerFrame;
  const Rect box{0, 0, SInt16(movie.height), SInt16(movie.width)};
  GWorldPtr world = nullptr;
  if (QTNewGWorld(&world, k32ARGBPixelFormat, &box, nullptr, nullptr, 0) != noErr) return 0;
  SInt32 maxSize = 0;
  Handle desc = NewHandle(0);
  PixMapHandle pixels = GetGWorldPixMap(world);
  if (GetMaxCompressionSize(pixels, &picture, 0, quality, codecType, bestFidelityCodec, &maxSize) != noErr) maxSize = 0;
  std::vector<char> data(size_t(std::max<SInt32>(maxSize, 0)));
  SInt64 total = 0;
  SInt32 measured = 0;
  for (SInt32 i = 1; i <= kMeasuredFrames && maxSize > 0 && desc != nullptr; ++i) {
    // Frames from the inside of the movie: its first and last are often black.
    const SInt32 frame = SInt32(SInt64(movie.numFrames) * i / (kMeasuredFrames + 1));
    PicHandle pict = GetMoviePict(source, movie.timeList[std::clamp<SInt32>(frame, 0, movie.numFrames - 1)]);
    if (pict == nullptr) continue;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    DrawPicture(pict, &box);
    SetGWorld(savedPort, savedDevice);
    KillPicture(pict);
    auto *imageDesc = reinterpret_cast<ImageDescriptionHandle>(desc);
    if (CompressImage(pixels, &picture, quality, codecType, imageDesc, data.data()) != noErr) continue;
    total += (*imageDesc)->dataSize;
    ++measured;
  }
  if (desc != nullptr) DisposeHandle(desc);
  DisposeGWorld(world);
  gMeasured = MeasuredCodec{file, source, codecType, picture, measured > 0 ? total / measured : 0};
  return gMeasured.bytesPerFrame;
}

// What a frame of this codec takes: the fixed size of DV and the uncompressed formats, the measured one of
// the JPEG codecs; 0 where nothing honest can be said.
SInt64 CodecFrameBytes(CodecType cType, const BZ_StatMovInfo &movie) {
  switch (cType) {
    case 'mjpa': case 'jpeg': case 'icod': return MeasuredFrameBytes(cType);
    default: return BZ_GetCodecFrameSize(cType, movie.height, movie.width);
  }
}

// An export's frame: spread from its data rate, DV's when it writes a DV stream, else that of its video codec
// (the cleaned movie's own codec when it copies the video as it is); 0 for a codec without an estimate of its
// own (MPEG-4's and H.264's sizes follow their encoders' choices).
OSStatus ExportFrameBytes(const BZ_OutputSett &output, const BZ_StatMovInfo &movie, SInt64 *bytes) {
  *bytes = 0;
  SInt32 rate = 0;
  OSStatus err = BZ_GetDataRate(&output, &rate);
  if (err != noErr) return err;
  if (rate != 0 || output.exportType == kQTFileTypeDVC) {
    SInt32 size = 0;
    err = BZ_GetExportFrameDataSizeFor(&output, &movie, &size);
    *bytes = size;
    return err;
  }
  BZ_OutputSett fetched = output;
  fetched.videoExportSett = nullptr;
  Handle settings = output.videoExportSett;
  if (settings == nullptr) {
    BZ_GetVideoExportSettFromPrefs(&fetched);
    settings = fetched.videoExportSett;
  }
  SCSpatialSettings spatial{};
  Boolean videoFound = false, found = false;
  if (settings != nullptr) err = QT_GetSpatialSettingsFromExportSettContainer(settings, &spatial, &videoFound, &found);
  if (fetched.videoExportSett != nullptr) DisposeHandle(fetched.videoExportSett);
  if (err != noErr) return err;
  *bytes = CodecFrameBytes(found && spatial.codecType != 0 ? spatial.codecType : output.cType, movie);
  return noErr;
}

// The estimate of item 2079 for these output settings: "?" without a source movie or an honest estimate.
OSStatus ShowOutputSize(WindowRef window, const BZ_OutputSett &output) {
  if (window == nullptr) return noErr;
  PL_CFScoped<CFMutableStringRef> text{CFStringCreateMutableCopy(nullptr, 0, Localized(CFSTR("BZ Size")).get())};
  if (text.get() == nullptr) return memFullErr;
  SInt64 estimate = 0;
  OSStatus err = noErr;
  const BZ_ProjInfo *info = gBZ.project != nullptr ? &gBZ.project->info : nullptr;
  if (info != nullptr && GL_FSRefValid(&info->srcFileData[0].fileRef) && info->statMovInfo[0].cType != 0) {
    const BZ_StatMovInfo &movie = info->statMovInfo[0];
    SInt64 frameSize = 0;
    if (output.export_)
      err = ExportFrameBytes(output, movie, &frameSize);
    else
      frameSize = CodecFrameBytes(output.cType, movie);
    estimate = SInt64(movie.numFrames) * frameSize;
    // The sound copied into the result counts too, as the free-space check at Start counts it.
    SInt64 sound = 0, soundTemp = 0;
    if (estimate > 0 && BZ_GetEngineAppPrefs().copySound && info->dynMovieInfo.sourceMovie[0] != nullptr &&
        BZ_GetSoundCopySize(info->dynMovieInfo.sourceMovie[0], &sound, &soundTemp) == noErr)
      estimate += sound;
  }
  if (estimate > 0)
    GL_AddByteSizeString(estimate, text.get());
  else
    CFStringAppend(text.get(), CFSTR("?"));
  const OSStatus setErr = GL_SetDialogItemTextByID(window, Item(2079), text.get());
  return err != noErr ? err : setErr;
}

}  // namespace

OSStatus BZ_SetOutputSize(WindowRef window) {
  if (gBZ.project == nullptr) return ShowOutputSize(window, BZ_OutputSett{});
  return ShowOutputSize(window, gBZ.project->info.settings.output);
}

OSStatus BZ_HandleOutputHit(WindowRef window, SInt32 itemHit) {
  if (window == nullptr || gBZ.project == nullptr) return noErr;
  OSStatus err = noErr;
  switch (itemHit) {
    case 2076:
      err = BZ_SetTargetFileName(window, 1);
      break;
    case 2072:
      err = BZ_ActivateSpecialMovieButtons(window);
      if (err == noErr) err = BZ_SetTargetFileName(window, 0);
      break;
    case 2078: {
      SInt32 item = 0;
      err = BZ_GetCompressor(window);
      if (err == noErr) err = GL_GetDialogItemValueByID(window, Item(2078), &item);
      if (err == noErr && item != kBZ_ExportMenuItem) {
        gBZ.project->info.settings.output.export_ = false;
        err = BZ_SetOutputSize(window);
        if (err == noErr) err = ShowResultName(window);
      }
      break;
    }
    default:
      break;
  }
  if (err != noErr) return err;
  if (gBZ.dlgData != nullptr) gBZ.dlgData->state.neededUpdates |= kBZ_OutputSettUpdate;
  return noErr;
}
