// Selection rectangles of the preview window and its keyboard and menu commands: one rectangle per process
// tab (noise measuring area, logo rectangle, outlier area) dragged in the image views, moved, sized,
// accepted into the project dialog or cancelled; the marching ants that show it (and the crop edges on the
// input tab); crop edges moved by key; the noise measurement's frame range set from the preview frame; the
// Preview menu (2006) with its crop (2007) and selection (2008) submenus; and clicks that edit specks.
//
// Points are in movie pixels (0,0 the movie's top left) unless said otherwise. Main thread only.
#pragma once

#include "outliers/preview_data.h"
#include "platform/core/controls.h"
#include "platform/core/event_loop.h"
#include "platform/core/menus.h"
#include "platform/core/quartz_contexts.h"
#include "platform/core/quartz_geometry.h"

// *creating: a drag in the preview may make a selection now (the noise tab with automatic measuring in a
// selection, the logo tab without a mask picture, the outlier tab with outlier removal the only method).
OSStatus BZ_PreviewGetCreatingOrEditingSelRect(Boolean *creating);
// A point of an image view in movie pixels: previewTopLeft + the point over the views' scales across and down.
HIPoint BZ_PreviewViewToMovie(const BZ_PreviewData *previewData, HIPoint where);
// The shown tab's selection: with no start it is cleared; without one yet both points become the movie's
// point of start (view coordinates); otherwise its end becomes that of current (window coordinates) less
// the view's origin in the window.
OSStatus BZ_PreviewRegisterSelRect(WindowRef window, ControlRef view, const HIPoint *start, const HIPoint *current);
// The tab's selection in view coordinates (the region shown begins at previewTopLeft; the views' scales applied).
CGRect BZ_PreviewSelectionPointsToCGRect(const BZ_PreviewData *previewData, SInt32 tab);
// Whether the point lies in the tab's selection (half-open on both axes).
Boolean BZ_PreviewPtInSelRect(const BZ_PreviewData *previewData, SInt32 tab, HIPoint point);
// The tab's selection ordered and truncated to whole pixels.
Rect BZ_PreviewGetSelRect(const BZ_PreviewData *previewData, SInt32 tab);
// Dashed, half-transparent: the shown tab's selection, or without one on the input tab with cropping on the
// crop edges; then the ants' phase moves on by one (of 6).
void BZ_PreviewDrawMarchingAnts(BZ_PreviewData *previewData, CGContextRef context);
// The selection from the settings: the logo rectangle (corrected to the movie) on tab 3, the noise
// measuring rectangle on tab 2; other tabs nothing. Always noErr.
OSStatus BZ_CreateSelRectFromCurrentSett(BZ_PreviewData *previewData, SInt32 tab);
// Takes the tab's selection away and into the settings and the dialog: the logo rectangle (2300-2303,
// corrected to the movie, the interpolation rebuilt in interpolation mode, a preview calculation started) or
// the noise measuring rectangle (2170-2173, corrected; 2170 marked edited, its check armed, the equivalent
// noise levels cleared). The first failing dialog call's error.
OSStatus BZ_AcceptSelectionRect(BZ_PreviewData *previewData, SInt32 tab);
// While the preview is open and the tab has a selection: clears it and redraws the views that show it.
OSStatus BZ_PreviewCancelSelectionRect(SInt32 tab);
// One pixel by menu arrow glyph: with the option modifier the end point moves (sizing), else both.
void BZ_MoveSizeSelectionRect(BZ_PreviewData *previewData, SInt32 tab, SInt16 glyph, UInt8 modifiers);
// One crop edge one pixel by menu arrow glyph (option: the bottom or right edge): the amount goes into the
// settings and its item (2038-2041), which is marked edited so that its check clamps it; lastCropEdgeMove
// takes the move's code. The first failing dialog call's error.
OSStatus BZ_PreviewAdjustBlackBars(SInt16 glyph, UInt8 modifiers);
// '1': the preview frame becomes the first frame of the noise measurement, '2' the last, the other end
// moved to keep the least distance the measurement needs within the movie; items 2159 and 2162 follow and an
// analysis is scheduled in 3 s.
OSStatus BZ_PreviewSetStartOrEndFrameForNrAutosettCalc(char which);

// Menus 2006-2008: enables the items whose commands can act now (others are left as they are).
OSStatus BZ_EnablePreviewItem(MenuRef menu, MenuItemIndex item);
// A command chosen from menu 2006, 2007 or 2008, by item; a command that cannot act now does nothing.
OSStatus BZ_HandlePreviewCommand(MenuRef menu, MenuItemIndex item);

// Raw key events (kEventParamKeyMacCharCodes, kEventParamKeyCode, kEventParamKeyModifiers) offering the same
// commands as the menus; no window installs it. eventNotHandledErr for a key it does not take.
enum : EventParamName { kEventParamKeyMacCharCodes = 'kchr', kEventParamKeyCode = 'kcod' };
OSStatus BZ_PreviewHandleRawKeyDown(EventRef event, BZ_PreviewData *previewData);

// A click (no drag) in an image view with the event's modifier bits and the view's mouse location: on the
// before (2011) or difference (2013) view, while outlier removal is the only method and the outlier tab is
// shown, toggles removal (plain) or interpolation (shift) of the speck at the point or in the outlier
// selection under it, or (command, inside the selection) asks for a new speck or scratch there.
OSStatus BZ_HandlePreviewControlClick(WindowRef window, ControlRef view, UInt32 modifiers, HIPoint where);

// The image views' handler (userData: index 0 before, 1 after, 2 difference): drawing the ants over the
// picture, and the mouse: a press, then a release at once is a click; a press and moves drag a selection.
OSStatus BZ_PreviewImageEventHandler(EventHandlerCallRef callRef, EventRef event, void *userData);
// Every 0.1 s: redraws the before view while it shows ants and the difference view while outliers are
// edited, so the ants move.
void BZ_PreviewDrawBeforeImageTimer(EventLoopTimerRef timer, void *window);
// Installs the image views' handlers and the 0.1 s timer on the preview window; removes them again.
OSStatus BZ_PreviewInstallImageHandlers(WindowRef window);
void BZ_PreviewRemoveImageHandlers(BZ_PreviewData *previewData);
