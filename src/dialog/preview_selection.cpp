// Selection rectangles, marching ants, crop keys, the noise frame range, the Preview menus and speck clicks
// of the preview window (see the header).
#include "dialog/preview_selection.h"

#include "app/services/window_lookup.h"
#include "dialog/edit_text_checks.h"
#include "dialog/method_types.h"
#include "dialog/preview_window.h"
#include "dialog/project_dialog.h"
#include "dialog/run_control.h"
#include "engine/runtime/dialog_items.h"
#include "engine/runtime/frame_selection.h"
#include "methods/logo_params.h"
#include "methods/logo_stage.h"
#include "methods/noise_reduction_stage.h"
#include "outliers/speck_editing.h"
#include "platform/core/classic_events.h"
#include "platform/core/clock.h"
#include "platform/core/window_refcons.h"
#include "platform/ui/images/images_quartz.h"
#include "platform/ui/menu_bar.h"
#include "platform/ui/view_track_events.h"
#include "platform/ui/window_manager.h"
#include "toolkit/dialog_items.h"
#include "toolkit/edit_text_alerts.h"
#include "toolkit/menus.h"

#include <algorithm>
#include <cmath>

namespace {

// The bound that ValidTab checks before any per-tab entry of the preview data (selection flags and
// points) is indexed, so tab numbers run from 0 to 15.
constexpr SInt32 kNumTabs = 16;
// Item IDs of the preview window. The three image views are 2011, 2012 and 2013. The install loop
// reaches them as kBeforeView plus 0, 1 or 2, and that offset is passed as the handler's userData.
// The movie control 2014 takes keyboard focus after each tracked release.
constexpr SInt32 kBeforeView = 2011, kDifferenceView = 2013, kMovieControlItem = 2014;
constexpr MenuID kPreviewMenu = 2006, kCropMenu = 2007, kSelectionMenu = 2008;
// The redraw timer's period in seconds. Each redraw also advances the dash phase by one step, so
// the ants crawl one pixel every tenth of a second.
constexpr EventTimerInterval kAntsInterval = 0.1;
// The modifier bits a click's meaning depends on.
constexpr UInt32 kClickModifiers = cmdKey | shiftKey | optionKey | controlKey;

// Builds the ID of a numbered item under the dialog signature. It is used for items of both the
// preview window and the project dialog.
constexpr HIViewID Item(SInt32 n) { return HIViewID{kBZ_DialogItemSignature, n}; }

// Null while no dialog data exists. Every public entry point here checks this result before
// touching selection state.
BZ_PreviewData *Preview() { return gBZ.dlgData != nullptr ? &gBZ.dlgData->previewData : nullptr; }

// The process tab the dialog shows; -1 without a dialog.
SInt32 ShownTab() {
  WindowRef dialog = BZ_GetProjDlgWindow();
  long tab = -1;
  // A failed tab query is treated like a missing dialog. ValidTab then rejects -1, so every
  // per-tab operation does nothing.
  if (dialog == nullptr || BZ_GetProcessTab(dialog, &tab) != noErr) return -1;
  return SInt32(tab);
}

Boolean ValidTab(SInt32 tab) { return tab >= 0 && tab < kNumTabs; }

// Bit mask of the valid selected process types, or 0 without a project.
UInt32 ValidTypes() {
  UInt32 types = 0;
  if (gBZ.project != nullptr) BZ_GetValidSelectedProcessTypes(&gBZ.project->info.settings.cleaning, &types);
  return types;
}

// True only when the mask is exactly the outlier bit. Outlier removal combined with any other
// process gives false, so outlier selections and speck clicks are off in that case.
Boolean OutliersOnly() { return ValidTypes() == (1u << kBZ_OutlierProcessTab); }

// Cropping on and the black bars not found automatically: the crop edges follow the keys.
Boolean CropKeysApply() {
  if (gBZ.project == nullptr) return false;
  const BZ_InputSett &input = gBZ.project->info.settings.input;
  return input.cropping && !input.autoDetectBlackBars;
}

// Automatic noise settings: the Preview menu's frame-range items and their keys need this.
Boolean NoiseAutomatic() {
  return gBZ.project != nullptr && gBZ.project->info.settings.cleaning.noiseRed.automatic;
}

// The noise measuring area is a selection only when the automatic settings also use the selection
// rectangle.
Boolean NoiseInSelection() {
  return NoiseAutomatic() && gBZ.project->info.settings.cleaning.noiseRed.useSelRect;
}

// The tab's selection means something: the logo rectangle, the noise measuring area, the outlier area.
Boolean HasSelectionKind(SInt32 tab) {
  return tab == kBZ_RlProcessTab || (tab == kBZ_NoiseRedProcessTab && NoiseInSelection()) ||
         (tab == kBZ_OutlierProcessTab && OutliersOnly());
}

// Like HasSelectionKind, except on the logo tab. There a logo mask picture forbids drawing a new
// rectangle, while missing logo task data still allows it.
Boolean MayDragSelection(SInt32 tab) {
  if (tab == kBZ_NoiseRedProcessTab) return NoiseInSelection();
  if (tab == kBZ_RlProcessTab) {
    const BZ_RlDlgTaskData *rl = gBZ.dlgTaskData.rlDlgTaskData;
    return rl == nullptr || rl->logoMaskPic == nullptr;
  }
  return tab == kBZ_OutlierProcessTab && OutliersOnly();
}

// A selection counts only in a valid tab that has its flag set. The points stay stored after the
// flag is cleared.
Boolean HasSelection(const BZ_PreviewData *preview, SInt32 tab) {
  return preview != nullptr && ValidTab(tab) && preview->hasSelectionRect[tab];
}

// The views that show the tab's selection are drawn again.
void RedrawSelectionViews(SInt32 tab) {
  WindowRef window = BZ_GetPreviewWindow();
  if (window == nullptr) return;
  // The before view draws the ants for every tab. The difference view also shows the outlier
  // selection, so it is redrawn only for that tab.
  GL_SetNeedsDisplayByID(window, Item(kBeforeView), true);
  if (tab == kBZ_OutlierProcessTab) GL_SetNeedsDisplayByID(window, Item(kDifferenceView), true);
}

// Shortcuts of the Preview menus act only while their items are enabled, so the items follow each change.
void UpdateCommandKeys() { PL_UpdateMenuBarEnabling(); }

// Only the flag is cleared, so the stored points can still be read afterwards, as
// BZ_AcceptSelectionRect does.
void ClearSelection(BZ_PreviewData *preview, SInt32 tab) {
  if (preview == nullptr || !ValidTab(tab)) return;
  preview->hasSelectionRect[tab] = false;
  RedrawSelectionViews(tab);
}

// As typing into the item would: edited now, its check in 5/3 s.
void MarkEdited(WindowRef dialog, SInt32 item) {
  auto *refCon = dialog != nullptr ? reinterpret_cast<DI_DlgRefCon *>(GetWRefCon(dialog)) : nullptr;
  if (refCon == nullptr || refCon->etiHit == nullptr) return;
  const SInt32 index = BZ_ProjDlgItemToEtiIndex(item);
  // Edit-text indices are 1-based here: 0, negative or above numEtiItems means the item has no
  // delayed check, and nothing is marked.
  if (index <= 0 || index > refCon->numEtiItems) return;
  DI_EtiData &eti = refCon->etiHit[index];
  eti.hit = true;
  GetUTCDateTime(&eti.time, kNilOptions);
  // Moving the check timer's next fire time forward restarts the delay, so a run of key presses is
  // checked once, after the last one.
  if (refCon->checkEtiTimer != nullptr) SetEventLoopTimerNextFireTime(refCon->checkEtiTimer, kBZ_ProjDlgTextCheckDelay);
}

}  // namespace

// ---- The rectangles ----

OSStatus BZ_PreviewGetCreatingOrEditingSelRect(Boolean *creating) {
  // A null out-pointer is the only failure.
  if (creating == nullptr) return paramErr;
  *creating = MayDragSelection(ShownTab());
  return noErr;
}

// Drives a drag in three kinds of call. A null start clears the flag without a redraw. The first
// call after that sets both points to start, which is taken in view coordinates. Later calls move
// only the end point to current, which is taken in window coordinates and shifted by the view's
// bounds. A call with a start but no current while a selection exists changes nothing.
OSStatus BZ_PreviewRegisterSelRect(WindowRef, ControlRef view, const HIPoint *start, const HIPoint *current) {
  BZ_PreviewData *preview = Preview();
  const SInt32 tab = ShownTab();
  if (preview == nullptr || !ValidTab(tab)) return noErr;
  if (start == nullptr) {
    preview->hasSelectionRect[tab] = false;
    return noErr;
  }
  if (!preview->hasSelectionRect[tab]) {
    preview->hasSelectionRect[tab] = true;
    // Start and end coincide, so a zero-size selection exists from the press on and contains no
    // point (see BZ_PreviewPtInSelRect).
    preview->selRectStartPt[tab] = preview->selRectEndPt[tab] = BZ_PreviewViewToMovie(preview, *start);
    return noErr;
  }
  if (current == nullptr) return noErr;
  Rect bounds{};
  if (view != nullptr) GetControlBounds(view, &bounds);
  preview->selRectEndPt[tab] = BZ_PreviewViewToMovie(preview, CGPointMake(current->x - bounds.left, current->y - bounds.top));
  return noErr;
}

HIPoint BZ_PreviewViewToMovie(const BZ_PreviewData *previewData, HIPoint where) {
  double sh = 1, sv = 1;
  BZ_GetPreviewViewScales(previewData, &sh, &sv);
  return CGPointMake(previewData->previewTopLeft.h + where.x / CGFloat(sh), previewData->previewTopLeft.v + where.y / CGFloat(sv));
}

// The inverse of BZ_PreviewViewToMovie, with the points normalised so the drag direction does not
// matter. Example: points (130, 40) and (110, 60), top-left (100, 0) and scale 2 give x 20, y 80,
// width 40 and height 40.
CGRect BZ_PreviewSelectionPointsToCGRect(const BZ_PreviewData *previewData, SInt32 tab) {
  if (previewData == nullptr || !ValidTab(tab)) return CGRect{};
  const HIPoint a = previewData->selRectStartPt[tab], b = previewData->selRectEndPt[tab];
  double sh = 1, sv = 1;
  BZ_GetPreviewViewScales(previewData, &sh, &sv);
  return CGRectMake((std::min(a.x, b.x) - previewData->previewTopLeft.h) * CGFloat(sh),
                    (std::min(a.y, b.y) - previewData->previewTopLeft.v) * CGFloat(sv), std::fabs(a.x - b.x) * CGFloat(sh),
                    std::fabs(a.y - b.y) * CGFloat(sv));
}

Boolean BZ_PreviewPtInSelRect(const BZ_PreviewData *previewData, SInt32 tab, HIPoint point) {
  if (previewData == nullptr || !ValidTab(tab)) return false;
  const HIPoint a = previewData->selRectStartPt[tab], b = previewData->selRectEndPt[tab];
  // Half-open test: the left and top edges are inside, the right and bottom edges outside. With x
  // running from 10 to 20, x = 20 misses.
  return std::min(a.x, b.x) <= point.x && point.x < std::max(a.x, b.x) && std::min(a.y, b.y) <= point.y &&
         point.y < std::max(a.y, b.y);
}

Rect BZ_PreviewGetSelRect(const BZ_PreviewData *previewData, SInt32 tab) {
  if (previewData == nullptr || !ValidTab(tab)) return Rect{};
  const HIPoint a = previewData->selRectStartPt[tab], b = previewData->selRectEndPt[tab];
  // Rect order is top, left, bottom, right. SInt16 conversion drops fractions of the movie points,
  // so edges are rounded toward zero.
  return Rect{SInt16(std::min(a.y, b.y)), SInt16(std::min(a.x, b.x)), SInt16(std::max(a.y, b.y)),
              SInt16(std::max(a.x, b.x))};
}

void BZ_PreviewDrawMarchingAnts(BZ_PreviewData *previewData, CGContextRef context) {
  if (previewData == nullptr || context == nullptr) return;
  const SInt32 tab = ShownTab();
  const CGFloat dashes[] = {3, 3};
  CGContextSaveGState(context);
  // Antialiasing is off, with a 1-pixel line and 50% black, so the dashes cover whole pixels
  // against any image.
  CGContextSetShouldAntialias(context, false);
  CGContextSetLineWidth(context, 1);
  CGContextSetRGBStrokeColor(context, 0, 0, 0, 0.5f);
  // A dash period of 6 (3 on, 3 off) with phase maPhase. The phase moves the dashes along the edge
  // on each redraw.
  CGContextSetLineDash(context, CGFloat(previewData->maPhase), dashes, 2);
  // Strokes run along pixel centres, so each covers one row or column of pixels.
  if (HasSelection(previewData, tab)) {
    const CGRect r = BZ_PreviewSelectionPointsToCGRect(previewData, tab);
    // Inset by half a pixel and shrunk by one, so the stroke lies inside the selection's own
    // pixels. Sizes below one pixel are clamped to zero.
    CGContextStrokeRect(context, CGRectMake(r.origin.x + 0.5f, r.origin.y + 0.5f, std::max<CGFloat>(r.size.width - 1, 0),
                                            std::max<CGFloat>(r.size.height - 1, 0)));
  } else if (tab == kBZ_InputProcessTab && gBZ.project != nullptr && gBZ.project->info.settings.input.cropping) {
    const Rect &crop = gBZ.project->info.settings.input.cropRect;
    const CGFloat mw = previewData->movieSize.h, mh = previewData->movieSize.v;
    const CGFloat h = previewData->previewTopLeft.h, v = previewData->previewTopLeft.v;
    double scaleH = 1, scaleV = 1;
    BZ_GetPreviewViewScales(previewData, &scaleH, &scaleV);
    const CGFloat sh = CGFloat(scaleH), sv = CGFloat(scaleV);
    // The line on the last row or column kept, or the first one cut, in view pixels.
    auto line = [context](CGFloat x0, CGFloat y0, CGFloat x1, CGFloat y1) {
      CGContextBeginPath(context);
      CGContextMoveToPoint(context, x0, y0);
      CGContextAddLineToPoint(context, x1, y1);
      CGContextStrokePath(context);
    };
    // Snaps a movie coordinate to the centre of the view pixel it starts in. Example: 7 movie
    // pixels at scale 1 give 7.5.
    auto at = [](CGFloat moviePixels, CGFloat s) { return std::floor(moviePixels * s) + 0.5f; };
    // Lines are drawn only for non-zero margins, and each spans the whole scaled movie. With
    // crop.top 8, v 0 and scale 1, the top line falls at 7.5. With a 720 × 576 movie and
    // crop.bottom 8, the bottom line falls at 568.5.
    if (crop.top != 0) line(0, at(crop.top - v - 1, sv), mw * sh, at(crop.top - v - 1, sv));
    if (crop.left != 0) line(at(crop.left - h, sh), 0, at(crop.left - h, sh), mh * sv);
    if (crop.bottom != 0) line(0, at(mh - crop.bottom - v, sv), mw * sh, at(mh - crop.bottom - v, sv));
    if (crop.right != 0) line(at(mw - crop.right - h - 1, sh), 0, at(mw - crop.right - h - 1, sh), mh * sv);
  }
  CGContextRestoreGState(context);
  // The phase advances on every call, even when nothing was stroked. After 6 draws the 3 + 3 dash
  // pattern repeats.
  previewData->maPhase = (previewData->maPhase + 1) % 6;
}

OSStatus BZ_CreateSelRectFromCurrentSett(BZ_PreviewData *previewData, SInt32 tab) {
  if (previewData == nullptr || gBZ.project == nullptr || !ValidTab(tab)) return noErr;
  BZ_ProjInfo &info = gBZ.project->info;
  Rect r{};
  // Only the logo and noise tabs keep a rectangle in the settings. Other tabs return noErr and
  // leave their selection unchanged.
  if (tab == kBZ_RlProcessTab) {
    r = info.settings.cleaning.removeLogo.logoRect;
    // The stored logo rectangle is first fitted to the first source's height and width. The noise
    // rectangle below is taken as stored.
    BZ_RlValidateLogoRect(info.statMovInfo[0].height, info.statMovInfo[0].width, true, &r);
  } else if (tab == kBZ_NoiseRedProcessTab) {
    r = info.settings.cleaning.noiseRed.selRect;
  } else {
    return noErr;
  }
  // Settings rectangles are already in movie coordinates, so no view scaling is applied. There is
  // no redraw here: callers force a preview update.
  previewData->selRectStartPt[tab] = CGPointMake(r.left, r.top);
  previewData->selRectEndPt[tab] = CGPointMake(r.right, r.bottom);
  previewData->hasSelectionRect[tab] = true;
  return noErr;
}

OSStatus BZ_AcceptSelectionRect(BZ_PreviewData *previewData, SInt32 tab) {
  if (previewData == nullptr || !ValidTab(tab)) return paramErr;
  // The ants stop first. The points stay, so BZ_PreviewGetSelRect on the next line still reads the
  // drawn rectangle.
  ClearSelection(previewData, tab);
  Rect r = BZ_PreviewGetSelRect(previewData, tab);
  WindowRef dialog = BZ_GetProjDlgWindow();
  // Without a project or dialog, accepting only removes the selection. For any tab other than logo
  // and noise, accepting does nothing more than that either.
  if (gBZ.project == nullptr || dialog == nullptr) return noErr;
  BZ_ProjInfo &info = gBZ.project->info;
  OSStatus err = noErr;
  if (tab == kBZ_RlProcessTab) {
    BZ_RlSett &logo = info.settings.cleaning.removeLogo;
    BZ_RlValidateLogoRect(info.statMovInfo[0].height, info.statMovInfo[0].width, true, &r);
    // The dialog items (2300 on) are written before the settings. If writing fails, the settings
    // keep the old rectangle.
    if ((err = GL_SetRectValuesInDialog(dialog, kBZ_DialogItemSignature, 2300, &r)) != noErr) return err;
    logo.logoRect = r;
    // Interpolation mode precomputes data from the logo rectangle, so it is rebuilt before the
    // preview is recalculated.
    if (logo.mode == kBZ_LogoModeInterp && (err = BZ_RlReinitInterpolation(&gBZ.dlgTaskData, &info.settings.input, &logo)) != noErr)
      return err;
    return BZ_StartPreviewCalc();
  }
  if (tab == kBZ_NoiseRedProcessTab) {
    BZ_NrValidateSelRect(&info.statMovInfo[0], &r, true);
    if ((err = GL_SetRectValuesInDialog(dialog, kBZ_DialogItemSignature, 2170, &r)) != noErr) return err;
    info.settings.cleaning.noiseRed.selRect = r;
    // Marks the noise rectangle field as if typed, so its delayed check validates the new values.
    // Equivalent noise levels measured on the old area are then dropped.
    MarkEdited(dialog, 2170);
    BZ_RnClearEquivalentNoiseLevels(gBZ.dlgTaskData.rnDlgTaskData);
  }
  return noErr;
}

OSStatus BZ_PreviewCancelSelectionRect(SInt32 tab) {
  BZ_PreviewData *preview = Preview();
  // Without a preview window or a selection, nothing happens and the result is still noErr.
  if (BZ_GetPreviewWindow() == nullptr || !HasSelection(preview, tab)) return noErr;
  ClearSelection(preview, tab);
  return noErr;
}

namespace {

// The step of an arrow glyph; false for any other glyph.
Boolean ArrowStep(SInt16 glyph, CGFloat *dx, CGFloat *dy) {
  *dx = *dy = 0;
  switch (glyph) {
    case kMenuLeftArrowGlyph: *dx = -1; return true;
    case kMenuRightArrowGlyph: *dx = 1; return true;
    case kMenuUpArrowGlyph: *dy = -1; return true;
    case kMenuDownArrowGlyph: *dy = 1; return true;
    default: return false;
  }
}

}  // namespace

// Steps are in movie pixels, and there is no redraw here: the ants timer redraws. Example: start
// (10, 10), end (20, 20), right arrow. With option the end becomes (21, 20) and the width 11.
// Without option the result is (11, 10) to (21, 20). Points are not normalised, so sizing moves
// whichever corner the drag ended on.
void BZ_MoveSizeSelectionRect(BZ_PreviewData *previewData, SInt32 tab, SInt16 glyph, UInt8 modifiers) {
  CGFloat dx = 0, dy = 0;
  if (previewData == nullptr || !ValidTab(tab) || !ArrowStep(glyph, &dx, &dy)) return;
  HIPoint &end = previewData->selRectEndPt[tab];
  end = CGPointMake(end.x + dx, end.y + dy);
  // Sizing means only the end moves.
  if (modifiers & kMenuOptionModifier) return;  // only the end moves: sizing
  HIPoint &start = previewData->selRectStartPt[tab];
  start = CGPointMake(start.x + dx, start.y + dy);
}

OSStatus BZ_PreviewAdjustBlackBars(SInt16 glyph, UInt8 modifiers) {
  if (gBZ.project == nullptr) return noErr;
  Rect &crop = gBZ.project->info.settings.input.cropRect;
  const Boolean option = (modifiers & kMenuOptionModifier) != 0;
  // edge is the crop field changed; change is its step (+1 widens that margin); item is the dialog
  // field showing it (2038 to 2041 for top, left, bottom and right); code is the value kept in
  // lastCropEdgeMove.
  struct Move {
    SInt16 *edge;
    SInt16 change;
    SInt32 item;
    MenuItemIndex code;
  } move{};
  switch (glyph) {
    // An arrow moves the top or left margin; option with an arrow moves the bottom or right one,
    // in the arrow's direction. Example: crop.left 8 and the right arrow give 9, shown in item
    // 2039, with code 4. Codes run 1 to 4 without option and 6 to 9 with it.
    case kMenuUpArrowGlyph: move = option ? Move{&crop.bottom, 1, 2040, 6} : Move{&crop.top, -1, 2038, 1}; break;
    case kMenuDownArrowGlyph: move = option ? Move{&crop.bottom, -1, 2040, 7} : Move{&crop.top, 1, 2038, 2}; break;
    case kMenuLeftArrowGlyph: move = option ? Move{&crop.right, 1, 2041, 8} : Move{&crop.left, -1, 2039, 3}; break;
    case kMenuRightArrowGlyph: move = option ? Move{&crop.right, -1, 2041, 9} : Move{&crop.left, 1, 2039, 4}; break;
    default: return noErr;
  }
  // Out of range for a moment (-1 from 0): the item's check brings it back.
  *move.edge = SInt16(*move.edge + move.change);
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (dialog != nullptr) {
    MarkEdited(dialog, move.item);
    // If writing the text fails, lastCropEdgeMove keeps its old value, although the settings and
    // the edit mark have already changed.
    if (OSStatus err = GL_SetDialogItemTextIntByID(dialog, Item(move.item), *move.edge); err != noErr) return err;
  }
  // The move is recorded even without a dialog, when only the settings change.
  if (BZ_PreviewData *preview = Preview()) preview->lastCropEdgeMove = move.code;
  return noErr;
}

// which '1' sets the start frame and '2' the end frame, both from the shown frame. Anything else
// is paramErr. The range is kept at least d frames long and within 1..n.
OSStatus BZ_PreviewSetStartOrEndFrameForNrAutosettCalc(char which) {
  BZ_PreviewData *preview = Preview();
  if (preview == nullptr || gBZ.project == nullptr || gBZ.dlgData == nullptr) return paramErr;
  if (which != '1' && which != '2') return paramErr;
  BZ_Rn_Sett &nr = gBZ.project->info.settings.cleaning.noiseRed;
  const SInt32 n = gBZ.project->info.statMovInfo[0].numFrames;
  const SInt32 d = BZ_GetMinEndstartFrameDiffForNrAutosettCalc(&gBZ.project->info.settings.cleaning);
  // The preview's frame number is 0-based; the settings' frames are 1-based.
  const SInt32 f = preview->frameNum + 1;
  const SInt32 savedStart = nr.startFrame, savedEnd = nr.endFrame;
  SInt32 itemHit = 0;
  if (which == '1') {
    nr.startFrame = f;
    // Example with n 100 and d 10: end 50 and f 45 push the end to 55. f 95 would give an end of
    // 105, so the end is set to 100 and the start pulled back to 90.
    if (nr.endFrame < nr.startFrame + d) {
      nr.endFrame = nr.startFrame + d;
      if (nr.endFrame > n) {
        nr.endFrame = n;
        nr.startFrame = std::max<SInt32>(n - d, 1);
      }
    }
    itemHit = 2159;
  } else {
    nr.endFrame = f;
    // Example with d 10: start 20 and f 25 pull the start to 15. f 5 would give a start of -5, so
    // the start is set to 1 and the end to d + 1 = 11, unless the movie has fewer frames. The end
    // then no longer equals the chosen frame.
    if (nr.startFrame > nr.endFrame - d) {
      nr.startFrame = nr.endFrame - d;
      if (nr.startFrame < 1) {
        nr.startFrame = 1;
        nr.endFrame = std::min<SInt32>(d + 1, n);
      }
    }
    itemHit = 2162;
  }
  WindowRef dialog = BZ_GetProjDlgWindow();
  if (dialog != nullptr) {
    // The item asked for always shows its frame; the other one when it moved.
    const bool startShown = which == '1' || nr.startFrame != savedStart;
    const bool endShown = which == '2' || nr.endFrame != savedEnd;
    OSStatus err = noErr;
    if (startShown && (err = GL_SetDialogItemComboValueByID(dialog, Item(2159), nr.startFrame)) != noErr) return err;
    if (endShown && (err = GL_SetDialogItemComboValueByID(dialog, Item(2162), nr.endFrame)) != noErr) return err;
  }
  // itemHit tells the scheduled analysis which field started it, as a click in item 2159 or 2162
  // would.
  gBZ.dlgData->itemHit = SInt16(itemHit);
  gBZ.dlgData->state.needMovieAnalysis = true;
  return BZ_ScheduleMovieAnalysis(kBZ_MovieAnalysisDelay);
}

// ---- The Preview menus ----

namespace {

// Whether the command of the item can act now; *listed false for items that are no command of these menus.
Boolean PreviewItemCanAct(MenuID menuID, MenuItemIndex item, Boolean *listed) {
  BZ_PreviewData *preview = Preview();
  const SInt32 tab = ShownTab();
  *listed = true;
  switch (menuID) {
    // Every crop item depends only on the tab and the crop keys. The direction comes later, from
    // the item's glyph and modifiers.
    case kCropMenu:
      return tab == kBZ_InputProcessTab && CropKeysApply();
    case kSelectionMenu:
      switch (item) {
        // Item 1 builds the rectangle from the settings, so it needs no drawn selection. Items 2,
        // 7 and 12 are unlisted and are never touched by this code.
        case 1:
          return tab == kBZ_RlProcessTab || (tab == kBZ_NoiseRedProcessTab && NoiseInSelection());
        case 3: case 4: case 5: case 6: case 8: case 9: case 10: case 11: case 13: case 14:
          return HasSelection(preview, tab) && HasSelectionKind(tab);
        // Cancelling works in any tab that has a selection, even one whose selection means
        // nothing.
        case 15: case 16:
          return HasSelection(preview, tab);
        default:
          break;
      }
      break;
    case kPreviewMenu:
      if (item == 3 || item == 4) return tab == kBZ_NoiseRedProcessTab && NoiseAutomatic();
      break;
    default:
      break;
  }
  *listed = false;
  return false;
}

// Changes an item only when its state differs (every change reaches the menu's view).
void SetItemEnabled(MenuRef menu, MenuItemIndex item, Boolean enable) {
  MenuItemAttributes attributes = 0;
  if (GetMenuItemAttributes(menu, item, &attributes) != noErr) return;
  // The disabled attribute is compared with the wanted state; only a difference calls
  // GL_EnableMenuItem.
  if (Boolean(!(attributes & kMenuItemAttrDisabled)) != Boolean(enable != 0)) GL_EnableMenuItem(menu, item, enable);
}

}  // namespace

OSStatus BZ_EnablePreviewItem(MenuRef menu, MenuItemIndex item) {
  if (menu == nullptr) return paramErr;
  Boolean listed = false;
  const Boolean enable = PreviewItemCanAct(GetMenuID(menu), item, &listed);
  // Unlisted items keep whatever state other code gave them.
  if (listed) SetItemEnabled(menu, item, enable);
  return noErr;
}

OSStatus BZ_HandlePreviewCommand(MenuRef menu, MenuItemIndex item) {
  if (menu == nullptr) return paramErr;
  const MenuID menuID = GetMenuID(menu);
  Boolean listed = false;
  // Re-checked here, so a shortcut of an item enabled before the state changed does nothing and
  // reports noErr.
  if (!PreviewItemCanAct(menuID, item, &listed)) return noErr;
  BZ_PreviewData *preview = Preview();
  const SInt32 tab = ShownTab();
  SInt16 glyph = 0;
  UInt8 modifiers = 0;
  // The item's key glyph and modifiers choose the arrow step, so the menus' key bindings define
  // each move. A failed query leaves glyph 0, which matches no arrow.
  GetMenuItemKeyGlyph(menu, item, &glyph);
  GetMenuItemModifiers(menu, item, &modifiers);
  OSStatus err = noErr;
  if (menuID == kCropMenu) return BZ_PreviewAdjustBlackBars(glyph, modifiers);
  // Preview menu item 3 sets the start frame and item 4 the end frame, since only those two pass
  // PreviewItemCanAct.
  if (menuID == kPreviewMenu) return BZ_PreviewSetStartOrEndFrameForNrAutosettCalc(item == 3 ? '1' : '2');
  switch (item) {
    case 1:
      BZ_CreateSelRectFromCurrentSett(preview, tab);
      if (BZ_PreviewGetShowLogo()) {
        BZ_HavePreviewEnvelopLogo();
        err = BZ_WarnAboutLogoFade();
      }
      // The preview is updated even when the warning fails. The warning's error is reported in
      // preference to the update's.
      if (OSStatus update = BZ_ForcePreviewUpdate(false); err == noErr) err = update;
      break;
    case 13:
    case 14:
      err = BZ_AcceptSelectionRect(preview, tab);
      break;
    case 15:
    case 16:
      ClearSelection(preview, tab);
      break;
    default:
      // Items 3 to 6 and 8 to 11 move or size the selection by their glyphs.
      BZ_MoveSizeSelectionRect(preview, tab, glyph, modifiers);
      break;
  }
  // A changed selection changes which items can act, so the enabling follows at once.
  UpdateCommandKeys();
  return err;
}

// ---- Raw keys ----

OSStatus BZ_PreviewHandleRawKeyDown(EventRef event, BZ_PreviewData *previewData) {
  if (event == nullptr || previewData == nullptr) return paramErr;
  char character = 0;
  UInt32 keyCode = 0, modifiers = 0;
  // Only the first character code byte is read. The tests below use character codes for delete,
  // backspace, escape, enter and return, and codes 28 to 31 for the arrows.
  GetEventParameter(event, kEventParamKeyMacCharCodes, 'TEXT', nullptr, sizeof character, nullptr, &character);
  GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
  const SInt32 tab = ShownTab();
  const Boolean command = (modifiers & cmdKey) != 0, option = (modifiers & optionKey) != 0;
  const auto c = UInt8(character);
  OSStatus err = eventNotHandledErr;
  // Delete, backspace, escape or command-period cancel the selection of the shown tab.
  if (c == 127 || c == 8 || c == 27 || (command && c == '.')) {
    err = BZ_PreviewCancelSelectionRect(tab);
  } else if ((c == 3 || c == 13) && option && !command) {
    // Option-enter rebuilds the rectangle from the settings. Option-return falls in this branch,
    // does nothing, and stays unhandled.
    if (c == 3 && (tab == kBZ_RlProcessTab || (tab == kBZ_NoiseRedProcessTab && NoiseInSelection()))) {
      BZ_CreateSelRectFromCurrentSett(previewData, tab);
      err = BZ_ForcePreviewUpdate(false);
    }
  } else if (c == 3 || c == 13) {
    // Return or enter accepts; without a meaningful selection the key stays unhandled.
    if (HasSelection(previewData, tab) && HasSelectionKind(tab)) err = BZ_AcceptSelectionRect(previewData, tab);
  } else if (command && c >= 28 && c <= 31) {
    // As the menus bind them: option, or on Linux shift, with an arrow sizes or moves the far edges.
    static const SInt16 kGlyphs[] = {kMenuLeftArrowGlyph, kMenuRightArrowGlyph, kMenuUpArrowGlyph,
                                     kMenuDownArrowGlyph};
    // Codes 28 to 31 give left, right, up and down in that order.
    const SInt16 glyph = kGlyphs[c - 28];
    const UInt8 menuModifiers = (option || (modifiers & shiftKey)) ? kMenuOptionModifier : kMenuNoModifiers;
    // A selection takes precedence over the crop margins for the arrow keys.
    if (HasSelection(previewData, tab)) {
      BZ_MoveSizeSelectionRect(previewData, tab, glyph, menuModifiers);
      err = noErr;
    } else if (tab == kBZ_InputProcessTab && CropKeysApply()) {
      err = BZ_PreviewAdjustBlackBars(glyph, menuModifiers);
    }
  } else if (command && option && (keyCode == 18 || keyCode == 19)) {
    if (tab == kBZ_NoiseRedProcessTab && NoiseAutomatic())
      err = BZ_PreviewSetStartOrEndFrameForNrAutosettCalc(keyCode == 18 ? '1' : '2');
  } else if (command && (c == 'a' || c == 'A') && tab == kBZ_OutlierProcessTab && OutliersOnly()) {
    // Command-A selects the whole movie on the outlier tab and accepts it at once.
    previewData->selRectStartPt[tab] = CGPointMake(0, 0);
    previewData->selRectEndPt[tab] = CGPointMake(previewData->movieSize.h, previewData->movieSize.v);
    previewData->hasSelectionRect[tab] = true;
    err = BZ_AcceptSelectionRect(previewData, tab);
  }
  // Any result other than eventNotHandledErr, errors included, counts as handled and refreshes the
  // enabling.
  if (err != eventNotHandledErr) UpdateCommandKeys();
  return err;
}

// ---- Speck clicks ----

OSStatus BZ_HandlePreviewControlClick(WindowRef, ControlRef view, UInt32 modifiers, HIPoint where) {
  HIViewID id{};
  OSStatus err = GetControlID(view, &id);
  if (err != noErr) return err;
  // Clicks on the middle image view (2012) are ignored.
  if (id.id != kBeforeView && id.id != kDifferenceView) return noErr;
  BZ_PreviewData *preview = Preview();
  // Whichever pane is shown: the difference view marks the specks whenever outlier removal runs alone.
  if (preview == nullptr || !OutliersOnly()) return noErr;
  // The movie pixel drawn at the middle of the view pixel under the pointer: where the views stretch
  // non-square pixels, a view pixel's corner may still lie in the movie pixel before it.
  const HIPoint p =
      BZ_PreviewViewToMovie(preview, CGPointMake(std::floor(where.x) + CGFloat(0.5), std::floor(where.y) + CGFloat(0.5)));
  // Masked so that bits such as caps lock do not count. The equality tests below then match exact
  // combinations: shift alone toggles interpolation, no modifier toggles removal, and option or
  // control alone do nothing.
  modifiers &= kClickModifiers;
  if (HasSelection(preview, kBZ_OutlierProcessTab) && BZ_PreviewPtInSelRect(preview, kBZ_OutlierProcessTab, p)) {
    const Rect r = BZ_PreviewGetSelRect(preview, kBZ_OutlierProcessTab);
    // The edits show their own failures.
    if (modifiers & cmdKey) BZ_OuFindSpeckInSelectionRect(&r, modifiers);
    else if (modifiers == shiftKey) BZ_OuToggleSpeckState(nullptr, &r, kBZ_OuToggleInterpolation);
    else if (modifiers == 0) BZ_OuToggleSpeckState(nullptr, &r, kBZ_OuToggleRemove);
    return noErr;
  }
  // Point order is v, h. The movie point is truncated to whole pixels. Outside the selection a
  // command-click does nothing.
  const Point pt{SInt16(p.y), SInt16(p.x)};
  if (modifiers == shiftKey) BZ_OuToggleSpeckState(&pt, nullptr, kBZ_OuToggleInterpolation);
  else if (modifiers == 0) BZ_OuToggleSpeckState(&pt, nullptr, kBZ_OuToggleRemove);
  return noErr;
}

// ---- The image views ----

namespace {

// One mouse track of an image view: from the press to the release.
struct MouseTrack {
  Boolean pressed = false;
  Boolean firstPending = false;  // nothing after the press yet: a release now is a click
  Boolean dragging = false;      // a selection is being drawn
  ControlRef view = nullptr;
  HIPoint start{};  // view coordinates
};
// One track shared by all three views, so only one press is followed at a time. Installing and
// removing the handlers reset it.
MouseTrack gTrack;

// The view's point in window coordinates.
HIPoint InWindow(ControlRef view, HIPoint where) {
  Rect bounds{};
  GetControlBounds(view, &bounds);
  return CGPointMake(where.x + bounds.left, where.y + bounds.top);
}

void DragTo(WindowRef window, ControlRef view, HIPoint where) {
  const HIPoint current = InWindow(view, where);
  // The point is handed over in window coordinates because BZ_PreviewRegisterSelRect subtracts the
  // view's bounds again.
  BZ_PreviewRegisterSelRect(window, view, &gTrack.start, &current);
  RedrawSelectionViews(ShownTab());
  // The view dragged in may be the middle one, which RedrawSelectionViews does not cover.
  HIViewSetNeedsDisplay(view, true);
}

OSStatus TrackMouse(ControlRef view, UInt32 kind, HIPoint where, UInt32 modifiers) {
  WindowRef window = GetControlOwner(view);
  switch (kind) {
    case kEventMouseDown:
      // A track that never saw its release ends here as any other end of tracking does.
      if (gTrack.dragging) BZ_PreviewRegisterSelRect(window, gTrack.view, nullptr, nullptr);
      // In member order: pressed, the first event still pending, not dragging, the view, and the
      // press point.
      gTrack = MouseTrack{true, true, false, view, where};
      return noErr;
    case kEventMouseDragged:
      // Drags after a press in another view, or without a press, are ignored.
      if (!gTrack.pressed || gTrack.view != view) return noErr;
      if (gTrack.firstPending) {
        gTrack.firstPending = false;
        Boolean creating = false;
        BZ_PreviewGetCreatingOrEditingSelRect(&creating);
        // When the tab allows no drawing, the press becomes neither a drag nor a click:
        // firstPending is already cleared.
        if (!creating) return noErr;
        gTrack.dragging = true;
        // The old selection is cleared before the new one starts at the press point. Both calls
        // are needed because the start is taken only while no selection exists.
        BZ_PreviewRegisterSelRect(window, view, nullptr, nullptr);
        BZ_PreviewRegisterSelRect(window, view, &gTrack.start, nullptr);
      }
      if (gTrack.dragging) DragTo(window, view, where);
      return noErr;
    case kEventMouseUp: {
      if (!gTrack.pressed || gTrack.view != view) return noErr;
      // The track is copied and reset before the callbacks run, so any event they cause sees no
      // press.
      const MouseTrack track = gTrack;
      gTrack = MouseTrack{};
      OSStatus err = noErr;
      if (track.firstPending) {
        err = BZ_HandlePreviewControlClick(window, view, modifiers, where);
      } else if (track.dragging) {
        DragTo(window, view, where);
        UpdateCommandKeys();
      }
      ControlRef movieControl = nullptr;
      const HIViewID movieID = Item(kMovieControlItem);
      // The movie control takes keyboard focus after every tracked release, whatever the click or
      // drag returned.
      if (GetControlByID(window, &movieID, &movieControl) == noErr)
        SetKeyboardFocus(window, movieControl, kControlFocusNextPart);
      return err;
    }
    default:
      return eventNotHandledErr;
  }
}

}  // namespace

OSStatus BZ_PreviewImageEventHandler(EventHandlerCallRef, EventRef event, void *userData) {
  // The view's offset from 2011 (0, 1 or 2), set when the handler is installed.
  const auto index = SInt32(reinterpret_cast<intptr_t>(userData));
  const UInt32 eventClass = GetEventClass(event), kind = GetEventKind(event);
  ControlRef view = nullptr;
  GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof view, nullptr, &view);
  if (eventClass == kEventClassControl && kind == kEventControlDraw) {
    BZ_PreviewData *preview = Preview();
    CGContextRef context = nullptr;
    if (preview == nullptr || GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr,
                                                sizeof context, nullptr, &context) != noErr)
      return eventNotHandledErr;
    const SInt32 tab = ShownTab();
    const Boolean cropping = gBZ.project != nullptr && gBZ.project->info.settings.input.cropping;
    // The before view (0) shows the shown tab's selection or the crop lines. The difference view
    // (2) shows ants only while outliers are edited with an outlier selection. The middle view
    // never shows them.
    if ((index == 0 && (HasSelection(preview, tab) || cropping)) ||
        (index == 2 && BZ_GetEditingOutliers() && HasSelection(preview, kBZ_OutlierProcessTab)))
      BZ_PreviewDrawMarchingAnts(preview, context);
    return noErr;
  }
  if (eventClass == kEventClassMouse && view != nullptr) {
    HIPoint where{};
    UInt32 modifiers = 0;
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Mouse kinds other than down, dragged and up return eventNotHandledErr from TrackMouse.
    return TrackMouse(view, kind, where, modifiers);
  }
  return eventNotHandledErr;
}

void BZ_PreviewDrawBeforeImageTimer(EventLoopTimerRef, void *window) {
  BZ_PreviewData *preview = Preview();
  auto w = static_cast<WindowRef>(window);
  if (preview == nullptr || w == nullptr) return;
  const SInt32 tab = ShownTab();
  const Boolean cropping = gBZ.project != nullptr && gBZ.project->info.settings.input.cropping;
  // Only views with something animated are marked. Each redraw then advances the dash phase, which
  // makes the ants move.
  if (HasSelection(preview, tab) || (cropping && tab == kBZ_InputProcessTab))
    GL_SetNeedsDisplayByID(w, Item(kBeforeView), true);
  if (BZ_GetEditingOutliers()) GL_SetNeedsDisplayByID(w, Item(kDifferenceView), true);
}

OSStatus BZ_PreviewInstallImageHandlers(WindowRef window) {
  BZ_PreviewData *preview = Preview();
  if (window == nullptr || preview == nullptr) return paramErr;
  static const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlDraw},
                                        {kEventClassMouse, kEventMouseDown},
                                        {kEventClassMouse, kEventMouseDragged},
                                        {kEventClassMouse, kEventMouseUp}};
  // A track left over from an earlier window would refer to a view that no longer exists.
  gTrack = MouseTrack{};
  OSStatus err = noErr;
  // One handler for each of views 2011 to 2013, with the offset as userData. On a failure the
  // handlers already installed stay recorded in imagelEvHandler for BZ_PreviewRemoveImageHandlers.
  for (SInt32 i = 0; i < 3; ++i) {
    const HIViewID id = Item(kBeforeView + i);
    ControlRef view = nullptr;
    if ((err = GetControlByID(window, &id, &view)) != noErr) return err;
    // Each image view is enabled for mouse tracking events, which TrackMouse needs for drags and
    // releases.
    if ((err = PL_EnableViewTrackEvents(window, id)) != noErr) return err;
    if ((err = InstallEventHandler(GetControlEventTarget(view), BZ_PreviewImageEventHandler, 4, kinds,
                                   reinterpret_cast<void *>(intptr_t(i)), &preview->imagelEvHandler[i])) != noErr)
      return err;
  }
  // The timer fires at once, then every kAntsInterval seconds, with the window as its user data.
  return InstallEventLoopTimer(GetMainEventLoop(), 0, kAntsInterval, BZ_PreviewDrawBeforeImageTimer, window,
                               &preview->drawBeforeImageTimer);
}

void BZ_PreviewRemoveImageHandlers(BZ_PreviewData *previewData) {
  // Reset even without preview data, so no track survives the window.
  gTrack = MouseTrack{};
  if (previewData == nullptr) return;
  for (EventHandlerRef &handler : previewData->imagelEvHandler) {
    if (handler != nullptr) RemoveEventHandler(handler);
    // The references are nulled, so a second call finds nothing to remove.
    handler = nullptr;
  }
  if (previewData->drawBeforeImageTimer != nullptr) RemoveEventLoopTimer(previewData->drawBeforeImageTimer);
  previewData->drawBeforeImageTimer = nullptr;
}
