// The Input pane of the project dialog.
#include "dialog/input_tab.h"

#include "app/services/error_display.h"
#include "app/services/status_window.h"
#include "app/services/window_lookup.h"
#include "dialog/method_tabs.h"
#include "dialog/output_tab.h"
#include "dialog/progress_display.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "dialog/shortcuts_window.h"
#include "dialog/static_movie_info.h"
#include "engine/closing_saving.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/stage_access.h"
#include "engine/stage_table.h"
#include "general/memory_lists.h"
#include "general/draw/quartz_pictures.h"
#include "methods/average_sources.h"
#include "methods/noise_reduction_stage.h"
#include "methods/ui/logo_mask_ui.h"
#include "methods/logo_params.h"
#include "movie/codecs.h"
#include "movie/movie_files.h"
#include "outliers/outlier_edit_lists.h"
#include "outliers/outlier_stage.h"
#include "platform/core/cf_bundle.h"
#include "platform/core/cf_string.h"
#include "platform/core/quickdraw_pictures.h"
#include "toolkit/dialog_items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

void Trace(const char *line) { std::printf("KBZ: %s\n", line); }

// The limits of the frame items and the noise range for a movie of numFrames frames.
OSStatus SetFrameLimits(WindowRef window, SInt32 numFrames) {
  BZ_CleaninSett &cleaning = gBZ.project->info.settings.cleaning;
  cleaning.noiseRed.startFrame = 1;
  cleaning.noiseRed.endFrame = numFrames;
  Trace("GL_SetDialogItemMaxByID 1");
  OSStatus err = GL_SetDialogItemMaxByID(window, Item(2327), std::min<SInt32>(numFrames, 1000));
  if (err != noErr) return err;
  Trace("GL_SetDialogItemMaxByID 2");
  if ((err = GL_SetDialogItemMaxByID(window, Item(2159), numFrames)) != noErr) return err;
  Trace("GL_SetDialogItemMaxByID 4");
  return GL_SetDialogItemMaxByID(window, Item(2162), numFrames);
}

// The dialog without a source movie: every record of source 0 emptied and its reference zeroed.
void ForgetSourceMovie(WindowRef window) {
  BZ_DisposeStaticMovieInfo(window, 0);
  BZ_StatMovInfo &info = gBZ.project->info.statMovInfo[0];
  info = BZ_StatMovInfo{};
  gBZ.project->info.srcFileData[0].fileRef = FSRef{};
}

const FSRef kNoFile{};

}  // namespace

Boolean BZ_IsInputHit(SInt32 item) { return item >= 2020 && item <= 2049; }
Boolean BZ_IsCropHit(SInt32 item) { return item >= 2033 && item <= 2041; }

UInt32 BZ_InterlaceTypeAffectsResult(UInt32 validSelectedTypes) { return validSelectedTypes & (4 + 8 + 32); }
UInt32 BZ_FieldDominanceAffectsResult(UInt32 validSelectedTypes) { return validSelectedTypes & 32; }

OSStatus BZ_EmbedCropItems(WindowRef window) {
  const HIViewID group{kBZ_DialogItemSignature, 2033};
  OSStatus err = GL_EmbedSubgroup(window, kBZ_DialogItemSignature, group, 2038, 2041, 2037);
  if (err != noErr) return err;
  return GL_EmbedSubgroup(window, kBZ_DialogItemSignature, group, 2035, 2037, 2034);
}

OSStatus BZ_HandleInputHit(WindowRef window, SInt32 itemHit) {
  if (window == nullptr || gBZ.project == nullptr) return noErr;
  BZ_InputSett &input = gBZ.project->info.settings.input;
  BZ_ProjDlgState *state = gBZ.dlgData != nullptr ? &gBZ.dlgData->state : nullptr;
  const BZ_StatMovInfo &movie = gBZ.project->info.statMovInfo[0];
  OSStatus err = noErr;
  switch (itemHit) {
    case 2022:
      Trace("BZ_HandleInputMovieChoice");
      err = BZ_HandleInputMovieChoice(window);
      break;
    case 2026:
      err = GL_ActivateDialogItemByID(window, Item(2027), input.interlaced);
      if (err != noErr) return err;
      // Progressive frames have no field order: neither true nor false.
      if (!input.interlaced) input.topFieldFirst = 2;
      gBZ.dlgTaskData.inputSettChanged = true;
      BZ_RnClearEquivalentNoiseLevels(gBZ.dlgTaskData.rnDlgTaskData);
      // The progress picture is laid out for the frame's field structure: made again, not yet shown.
      if (movie.cType != 0) {
        Trace("BZ_InitProgressDisplay");
        if ((err = BZ_InitProgressDisplay(false)) != noErr) return err;
      }
      if (state != nullptr) state->interlaceSetByUser = true;
      break;
    case 2027:
      if (state != nullptr) state->interlaceSetByUser = true;
      break;
    case 2035:
      err = GL_ActivateDialogItemByID(window, Item(2037), !input.autoDetectBlackBars);
      if (err != noErr) return err;
      if (input.autoDetectBlackBars && gBZ.dlgTaskData.detectedBlackBars && movie.cType != 0) {
        input.cropRect = movie.blackEdges;
        BZ_ValidateInputSett(&input, true);
      }
      break;
    default:
      break;
  }
  if (err != noErr) return err;
  if (BZ_IsCropHit(itemHit)) {
    if (gBZ.dlgData != nullptr) gBZ.dlgData->previewData.lastCropEdgeMove = 0;
    Trace("BZ_ActivateDV_Compression");
    if ((err = BZ_ActivateDV_Compression(window)) != noErr) return err;
  }
  if (itemHit == 2033 || itemHit == 2035) {
    Trace("BZ_EnableShortcutsButton");
    if ((err = BZ_EnableShortcutsButton(window)) != noErr) return err;
  }
  if (state != nullptr) state->neededUpdates |= kBZ_InputSettUpdate;
  Trace("BZ_HandleInputHit exiting");
  return noErr;
}

OSStatus BZ_HandleInputMovieChoice(WindowRef window) {
  if (window == nullptr || gBZ.project == nullptr || gBZ.dlgData == nullptr) return noErr;
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  BZ_ProjInfo &info = gBZ.project->info;
  // The movie chosen waits aside while the one shown is closed: its analysis, its preview and its speck edits
  // (saved beside it, also by the preview's autosave while the stop waits) still belong to the old file. A
  // choice that cannot be taken leaves the old movie shown.
  const FSRef chosen = info.srcFileData[0].fileRef;
  const bool movieOpen = info.statMovInfo[0].cType != 0;
  if (movieOpen) info.srcFileData[0].fileRef = gBZ.dlgTaskData.savedSrcFile;
  OSStatus err = BZ_ActivateSpecialMovieButtons(window);
  if (err != noErr) return err;
  // The running analysis or preview ends before anything it reads is closed; only then is the project
  // ready again. What it measured and posted belongs to the old movie.
  Boolean stopped = false;
  if ((err = BZ_StopMovieAnalysis(&dlgData->state, &stopped, true)) != noErr) return err;
  ++gBZ.dlgTaskData.projectGeneration;
  gBZ.project->state.exec = kBZ_ProjStateReady;
  if (WindowRef preview = BZ_GetPreviewWindow(); preview != nullptr && (err = BZ_ClosePreview(preview)) != noErr)
    return err;
  dlgData->autoSettCalculated = 0;
  dlgData->state.dvSettingsMade = false;
  dlgData->typedTransparency = -1;  // typed for the logo of the movie before

  if (movieOpen) {
    if (gBZ.dlgTaskData.ouDlgTaskData != nullptr &&
        (err = BZ_SaveOutlierEditListFinal(gBZ.dlgTaskData.ouDlgTaskData, &info.srcFileData[0].fileRef)) != noErr)
      return err;
    BZ_DisposeProject(window);  // also the analysis results and the logo's frame count of the old movie
    gBZ.project->info.srcFileData[0].fileRef = FSRef{};
    err = BZ_ReinitDialog(window);
    gBZ.project->info.srcFileData[0].fileRef = chosen;
    if (err != noErr) return err;
  }

  // A file chosen but gone before it could be opened is told like any file that cannot be opened.
  FSRef &source = info.srcFileData[0].fileRef;
  if (!GL_FSRefValid(&source) && std::memcmp(&source, &kNoFile, sizeof source) != 0) {
    ForgetSourceMovie(window);
    BZ_ShowError(fnfErr);
  }
  if (GL_FSRefValid(&info.srcFileData[0].fileRef)) {
    const FSRef chosen = info.srcFileData[0].fileRef;
    if ((err = BZ_HandleOpenMovie1Hit(window)) != noErr) {
      // A movie that cannot be used leaves nothing half set up behind.
      const SInt32 width = info.statMovInfo[0].width;
      const OSType cType = info.statMovInfo[0].cType;
      ForgetSourceMovie(window);
      BZ_ShowMovieFileError(err, &chosen, width, cType);
    }
  }
  if (GL_FSRefValid(&info.srcFileData[0].fileRef)) {
    const OSStatus pairErr = GL_FSRefValid(&info.srcFileData[1].fileRef)
                                 ? BZ_Av_CheckInputMovies(info.srcFileData, info.statMovInfo)
                                 : OSStatus(noErr);
    if (pairErr != noErr) {
      BZ_ShowError(pairErr);
      info.srcFileData[1] = BZ_SrcFileData{};
      BZ_DisposeStaticMovieInfo(window, 1);
      if ((err = BZ_SetSourceFileName(window, 1)) != noErr) return err;
      dlgData->state.neededUpdates |= kBZ_AverageTypeFlag;
    }
  } else {
    if ((err = GL_SetDialogItemMaxByID(window, Item(2327), 1000)) != noErr) return err;
    info.settings.cleaning.noiseRed.startFrame = 1;
    info.settings.cleaning.noiseRed.endFrame = 1000;
    if ((err = GL_SetDialogItemMaxByID(window, Item(2159), 1000)) != noErr) return err;
    if ((err = GL_SetDialogItemMaxByID(window, Item(2162), 1000)) != noErr) return err;
  }
  if ((err = BZ_ActivateDV_Compression(window)) != noErr) return err;
  if ((err = BZ_SetSourceFileName(window, 0)) != noErr) return err;
  if ((err = BZ_SetMovieInfo(window)) != noErr) return err;
  if ((err = BZ_ActivateLogoDimensions(window)) != noErr) return err;
  dlgData->state.neededUpdates |= kBZ_OutputSettUpdate | kBZ_VarBrTypeFlag | kBZ_RlTypeFlag | kBZ_NoiseRedTypeFlag;
  return noErr;
}

OSStatus BZ_HandleOpenMovie1Hit(WindowRef window) {
  if (window == nullptr || gBZ.project == nullptr || gBZ.dlgData == nullptr) return paramErr;
  BZ_ProjInfo &info = gBZ.project->info;
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  BZ_StatMovInfo &movie = info.statMovInfo[0];
  BZ_InputSett &input = info.settings.input;
  BZ_CleaninSett &cleaning = info.settings.cleaning;

  // 1. The status shows "opening" only while the file opens.
  BZ_SetOpeningMovie(true);
  BZ_UpdateStatus(false);
  OSStatus err = QT_OpenMovieFile(&info.srcFileData[0].fileRef, 0, &info.dynMovieInfo.sourceMovie[0]);
  BZ_SetOpeningMovie(false);
  BZ_UpdateStatus(false);
  if (err != noErr) {
    info.srcFileData[0].fileRef = FSRef{};
    return err;
  }
  // 2.
  if ((err = BZ_GetStaticMovieInfo(info.dynMovieInfo.sourceMovie[0], &movie)) != noErr) return err;
  // 3. Field information of the movie's own (its 'fiel' extension, else its codec's stream); without any, what
  // the defaults take for such a movie, never what the movie before was set to: one movie is always measured
  // alike.
  {
    if (movie.hasFielExt || movie.hasStreamFields) {
      input.interlaced = movie.interlaced;
      input.topFieldFirst = movie.topFieldFirst;
    } else {
      BZ_InputSett defaults{};
      BZ_MakeDefaultInputSett(info.statMovInfo, &defaults);
      input.interlaced = defaults.interlaced;
      input.topFieldFirst = defaults.interlaced ? defaults.topFieldFirst : Boolean(2);
    }
    const SInt16 saved = dlgData->itemHit;
    dlgData->itemHit = 2026;
    err = BZ_ProjDlgHandleDependentItems(window, false);
    dlgData->itemHit = saved;
    if (err != noErr) return err;
    dlgData->state.interlaceSetByUser = false;
  }
  // 4.
  cleaning.removeLogo.numBackGrFrames = std::min(cleaning.removeLogo.numBackGrFrames, movie.numFrames);
  if ((err = SetFrameLimits(window, movie.numFrames)) != noErr) return err;
  // 5. A loaded logo mask is read again for this movie's frame; without one the logo rectangle must fit it.
  if (BZ_ProjDlgHasLogoMaskPic()) {
    BZ_RlDlgTaskData *logo = gBZ.dlgTaskData.rlDlgTaskData;
    Trace("BZ_SetLogoPosition");
    if ((err = BZ_SetLogoPosition(window, cleaning.removeLogo.maskAnchor)) != noErr) return err;
    if (GL_FSRefValid(&logo->maskFile)) {
      Trace("BZ_GetMaskPicFromFile");
      if ((err = BZ_GetMaskPicFromFile(window, &logo->maskFile, cleaning.removeLogo.maskAnchor)) != noErr) return err;
      Trace("GL_SetPictureInImageWell");
      if ((err = GL_SetPictureInImageWell(window, Item(kBZ_RlMaskWellItem), logo->logoMaskPic)) != noErr) return err;
      Trace("GL_SetNeedsDisplayByID");
      if ((err = GL_SetNeedsDisplayByID(window, Item(kBZ_RlMaskWellItem), true)) != noErr) return err;
    }
  } else {
    BZ_RlValidateLogoRect(movie.height, movie.width, true, &cleaning.removeLogo.logoRect);
  }
  // 6. A measuring area not in use belongs to no movie: the greyed fields show this movie's default, not the
  // rectangle drawn on the one before. One in use is kept as far as it fits.
  if (!cleaning.noiseRed.useSelRect) {
    BZ_Rn_Sett defaults{};
    BZ_MakeDefaultNrSett(info.statMovInfo, &defaults);
    cleaning.noiseRed.selRect = defaults.selRect;
  }
  BZ_NrValidateSelRect(info.statMovInfo, &cleaning.noiseRed.selRect, true);
  Trace("BZ_HandleInputHit");
  if ((err = BZ_HandleInputHit(window, 2026)) != noErr) return err;
  // 7. The frame cache for this movie's frames.
  BZ_RnClearEquivalentNoiseLevels(gBZ.dlgTaskData.rnDlgTaskData);
  SInt64 bufferSize = 0;
  if ((err = BZ_GetBufferSize(movie.height, movie.width, input.interlaced, nullptr, nullptr, &bufferSize)) != noErr)
    return err;
  if ((err = BZ_InitFrameCache(&gBZ.dlgTaskData, bufferSize)) != noErr) return err;
  if (WindowRef preview = BZ_GetPreviewWindow(); preview != nullptr && (err = BZ_ClosePreview(preview)) != noErr)
    return err;
  if (gBZ.project->dynIO_Info.buffInfo[0].ptr != nullptr) BZ_DisposeBuffInfo(gBZ.project->dynIO_Info.buffInfo);
  // 8. The progress view shows the new movie's busy picture from the next timer tick on.
  Trace("BZ_InitProgressDisplay");
  if ((err = BZ_InitProgressDisplay(true)) != noErr) return err;
  // 9. What the progress view is built for.
  dlgData->state.savedCropRect = input.cropRect;
  dlgData->state.savedCropping = input.cropping;
  dlgData->state.savedInterlaced = input.interlaced;
  // The speck edits in memory are the movie before's: this movie's are read now, or, with outlier removal
  // not applied, by the first analysis that applies it (no settings match lists that belong to nothing).
  if (cleaning.ou.apply) {
    if ((err = BZ_OuOpenOutlierEditListFile(false)) != noErr) return err;
    // A list read takes its outlier settings and leaves outlier removal the only method: the panes show that,
    // or the next read of the dialog would tick the other methods again and put back the old settings.
    dlgData->state.neededUpdates |= kBZ_AverageTypeFlag | kBZ_NoiseRedTypeFlag | kBZ_RlTypeFlag |
                                    kBZ_CrossLumaTypeFlag | kBZ_VarBrTypeFlag | kBZ_OutlierTypeFlag;
  } else if (gBZ.dlgTaskData.ouDlgTaskData != nullptr) {
    gBZ.dlgTaskData.ouDlgTaskData->ouSett = BZ_OuSett{};
  }
  // The movie shown, whichever way the next one comes (chooser, drop): its edits are saved beside it then.
  gBZ.dlgTaskData.savedSrcFile = info.srcFileData[0].fileRef;
  Trace("BZ_HandleOpenMovie1Hit exiting");
  return noErr;
}

OSStatus BZ_SetMovieInfo(WindowRef window) {
  if (window == nullptr) return noErr;
  const BZ_ProjInfo *info = gBZ.project != nullptr ? &gBZ.project->info : nullptr;
  OSStatus err = noErr;
  if (info != nullptr && GL_FSRefValid(&info->srcFileData[0].fileRef) && info->statMovInfo[0].cType != 0) {
    CFMutableStringRef made = nullptr;
    if ((err = BZ_CreateMovieInfoText(&info->statMovInfo[0], &made)) != noErr) return err;
    PL_CFScoped<CFMutableStringRef> text{made};
    if ((err = BZ_AppendMovieSoundInfo(info->dynMovieInfo.sourceMovie[0], text.get())) != noErr) return err;
    if ((err = GL_SetDialogItemTextByID(window, Item(2024), text.get())) != noErr) return err;
    if ((err = BZ_SetScaledPosterInDialog(window)) != noErr) return err;
  } else {
    PL_CFScoped<CFStringRef> text{CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("BZ Movie info"),
                                                              CFSTR("BZ Movie info"), nullptr)};
    if ((err = GL_SetDialogItemTextByID(window, Item(2024), text.get())) != noErr) return err;
  }
  return BZ_SetOutputSize(window);
}

OSStatus BZ_SetScaledPosterInDialog(WindowRef window) {
  if (window == nullptr || gBZ.project == nullptr) return paramErr;
  BZ_StatMovInfo &movie = gBZ.project->info.statMovInfo[0];
  if (movie.posterPict == nullptr) return paramErr;
  Rect bounds{};
  OSStatus err = GL_GetDialogItemBoundsByID(window, Item(2025), &bounds);
  if (err != noErr) return err;
  PicHandle scaled = nullptr;
  const UInt32 kMidGrey = 34;
  if ((err = GL_ScalePicture(&bounds, movie.posterPict, &scaled, true, false, kMidGrey)) != noErr) return err;
  // The well shows the new picture before the old one goes.
  err = GL_SetPictureInImageWell(window, Item(2025), scaled);
  if (err != noErr) {
    KillPicture(scaled);
    return err;
  }
  KillPicture(movie.posterPict);
  movie.posterPict = scaled;
  return GL_SetNeedsDisplayByID(window, Item(2025), true);
}

OSStatus BZ_SetProjDlgImageWellBackground(WindowRef window) {
  if (window == nullptr) return paramErr;
  static const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
  BZ_ProjDlgData *dlgData = gBZ.dlgData;
  EventHandlerRef unkept = nullptr;
  for (auto [item, kept] : {std::pair{SInt32(2025), dlgData != nullptr ? &dlgData->imageWellEvHandler : &unkept},
                            std::pair{SInt32(kBZ_RlMaskWellItem), dlgData != nullptr ? &dlgData->maskWellEvHandler : &unkept}}) {
    if (*kept != nullptr) continue;
    HIViewRef well = nullptr;
    OSStatus err = HIViewFindByID(HIViewGetRoot(window), Item(item), &well);
    if (err == noErr) err = InstallEventHandler(GetControlEventTarget(well), BZ_ImageWellEventHandler, 1, &draw, nullptr, kept);
    if (err != noErr) return err;
  }
  return noErr;
}

OSStatus BZ_ImageWellEventHandler(EventHandlerCallRef nextHandler, EventRef event, void *) {
  if (GetEventClass(event) != kEventClassControl || GetEventKind(event) != kEventControlDraw) return eventNotHandledErr;
  ControlRef well = nullptr;
  CGContextRef context = nullptr;
  if (GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof well, nullptr, &well) != noErr ||
      GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof context, nullptr, &context) !=
          noErr)
    return eventNotHandledErr;
  HIRect bounds{};
  OSStatus err = HIViewGetBounds(well, &bounds);
  if (err != noErr) return err;
  ControlButtonContentInfo content{};
  const bool hasPicture = GetImageWellContentInfo(well, &content) == noErr &&
                          content.contentType == kControlContentPictHandle && content.u.picture != nullptr &&
                          *content.u.picture != nullptr;
  if (!hasPicture) {
    CallNextEventHandler(nextHandler, event);
    const HIThemeBackgroundDrawInfo metal{0, kThemeStateActive, kThemeBackgroundMetal};
    HIThemeDrawBackground(&bounds, &metal, context, kHIThemeOrientationNormal);
    return noErr;
  }
  const OSStatus result = CallNextEventHandler(nextHandler, event);
  HIViewID id{};
  GetControlID(well, &id);
  const Rect wellRect{SInt16(bounds.origin.y), SInt16(bounds.origin.x), SInt16(bounds.origin.y + bounds.size.height),
                      SInt16(bounds.origin.x + bounds.size.width)};
  Rect picture = wellRect;
  if (id.id == 2025 && gBZ.project != nullptr) {
    // The poster was letterboxed with the proportions it is shown in: the display size where the movie has one.
    const BZ_StatMovInfo &movie = gBZ.project->info.statMovInfo[0];
    const bool display = movie.displayWidth > 0 && movie.displayHeight > 0;
    const SInt32 width = display ? movie.displayWidth : movie.width;
    const SInt32 height = display ? movie.displayHeight : movie.height;
    if (width > 0 && height > 0) GL_GetScaledPictureLetterbox(width, height, &wellRect, &picture);
  }
  HIRect area = bounds;
  HIShapeRef shape = nullptr;
  if (GetEventParameter(event, kEventParamShape, typeHIShapeRef, nullptr, sizeof shape, nullptr, &shape) == noErr &&
      shape != nullptr)
    HIShapeGetBounds(shape, &area);
  // The context is the view's, y down from the top left: the top band lies at the smallest y.
  const Rect bands{SInt16(std::max<CGFloat>(0, picture.top - area.origin.y)),
                   SInt16(std::max<CGFloat>(0, picture.left - area.origin.x)),
                   SInt16(std::max<CGFloat>(0, area.origin.y + area.size.height - picture.bottom)),
                   SInt16(std::max<CGFloat>(0, area.origin.x + area.size.width - picture.right))};
  // The background is drawn over the whole window so that it lines up with the window around the well.
  HIRect windowBounds{};
  if ((err = GL_GetWindowContentBounds(GetControlOwner(well), &windowBounds)) == noErr)
    err = HIViewConvertRect(&windowBounds, nullptr, well);
  if (err == noErr) err = GL_FrameRectInMetal(context, &windowBounds, &area, &bands);
  if (err == noErr) err = GL_DarkenSubFrame(context, &area, &bands, id.id == 2025 ? 0.03f : 0.06f);
  return err != noErr ? err : result;
}

OSStatus BZ_ActivateAIC(WindowRef window) {
  Boolean present = false;
  const OSStatus err = QT_IsCodecPresent('icod', "Apple Intermediate Codec", &present);
  if (err == noErr && present) return noErr;
  MenuRef menu = nullptr;
  if (GL_GetPopupMenuByID(window, Item(2078), &menu) != noErr || menu == nullptr) return noErr;
  DisableMenuItem(menu, 4);
  return noErr;
}

OSStatus BZ_InitFrameCache(BZ_DlgTaskData *dlgTaskData, SInt64 bufferSize) {
  if (dlgTaskData == nullptr || bufferSize <= 0) return paramErr;
  if (dlgTaskData->frameCache != nullptr) GL_DisposePtr(&dlgTaskData->frameCache);
  if (dlgTaskData->previewCache != nullptr) GL_DisposePtr(&dlgTaskData->previewCache);
  OSStatus err = GL_NewPtrClear(size_t(bufferSize) * kBZ_FrameCacheSize, &dlgTaskData->frameCache);
  if (err == noErr) err = GL_NewPtrClear(size_t(bufferSize) * 3, &dlgTaskData->previewCache);
  if (err != noErr) {
    if (dlgTaskData->frameCache != nullptr) GL_DisposePtr(&dlgTaskData->frameCache);
    return err;
  }
  if (dlgTaskData->frameCacheCritRgn == nullptr &&
      (err = MPCreateCriticalRegion(&dlgTaskData->frameCacheCritRgn)) != noErr)
    return err;
  for (BZ_FrameCacheInfo &slot : dlgTaskData->frameCacheInfo) {
    slot.frameNum = -1;
    slot.needed = 0;
  }
  return noErr;
}
