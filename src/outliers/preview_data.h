// The preview window's state (kept by the project dialog inside its data for the life of the program) and
// the two questions the engine and the outlier code ask the dialog about it. The dialog answers through the
// engine host (getPreviewDataPtr, getEditingOutliers), so code below the dialog reaches it without linking up.
#pragma once

#include "general/progress_types.h"
#include "movie/movie_files.h"
#include "platform/core/event_loop.h"
#include "platform/core/mac_types.h"
#include "platform/core/menus.h"
#include "platform/core/multiprocessing.h"
#include "platform/core/quartz_geometry.h"

#include <atomic>
#include <mutex>

struct BZ_OuPreviewData;

struct BZ_PreviewData {
  Point movieSize;  // v height, h width
  Rect currentBounds;
  Rect savedBounds;
  Point previewTopLeft;
  Rect movieBounds;
  EventTime savedEventTime;
  EventHandlerRef movieControlEvHandler, rootControlEvHandler, gotoEvHandler;
  TimeValue movieTime;
  SInt32 frameNum;  // 0-based frame number of the preview frame
  // The preview frame as the last preview calculation started: the frame its stages select, each at its own
  // set-up, whatever frame the user goes to meanwhile.
  std::atomic<SInt32> calcFrameNum;
  Boolean receivedGotoEvent;
  Fixed savedRate;
  MovieController mc;
  EventLoopTimerRef drawBeforeImageTimer;
  UInt64 savedUpdateTime;
  Boolean dragging;
  MPCriticalRegionID critRgn;
  std::atomic<Boolean> previewCalcDeferred;  // read by the main task
  // The window is open: what the engine's tasks ask instead of looking for the window, which only the main
  // thread may do.
  std::atomic<Boolean> windowOpen;
  MenuItemIndex lastCropEdgeMove;
  // One block of 6 x the padded '2vuy' frame size: the ARGB pictures before, after and difference start at
  // 0, 2 x and 4 x that size, rows of padded width x 4 bytes.
  UInt8 *buffersRGB;
  SInt64 buffersRGBSize;  // bytes allocated at buffersRGB
  // Guards the block itself: the main thread makes and frees it while a run that was not stopped may still
  // write its pictures. Held for nothing but that, so that neither side ever waits on the other with it.
  std::mutex picturesMutex;
  CGImageRef cgImageRef[3];
  GL_ProviderInfo providerInfo[3];
  EventHandlerRef imagelEvHandler[3];
  BZ_OuPreviewData *ouPreviewData;
  Boolean hasSelectionRect[16];
  HIPoint selRectStartPt[16], selRectEndPt[16];
  SInt32 maPhase;
  void *cb;  // the time-base callback used while the movie plays
  // The views show the movie scaled by this (0 < viewScale < 1: a screen too small for the whole frames at
  // their own size; any other value: 1), chosen when the window opens.
  float viewScale;
  // A movie pixel's display shape in the views: each pixel shows aspectH wide and aspectV high (one of them
  // 1, the other at least 1, so no pixel is lost; 0 counts as 1), so that a movie of non-square pixels shows
  // in the shape it plays in. Set when the window opens.
  float aspectH, aspectV;
};

// The preview's data (borrowed), NULL when the dialog has none. Any thread.
BZ_PreviewData *BZ_GetPreviewDataPtr();
// True while the user edits outliers in the preview. Main thread (it reads the dialog's controls).
Boolean BZ_GetEditingOutliers();
