// The project dialog's items that the engine reaches by number: view identifiers of signature
// kBZ_DialogItemSignature, and the automatic-settings stages an analysis run measures. The stage descriptors
// (stage_descriptors.cpp) name each stage's items here; the items that show the stages' measured values are
// looked up through them (BZ_GetDialogItemForCalcValue, analysis_tasks.h).
#pragma once

#include "platform/core/mac_types.h"

// The signature of the view identifiers of the application's dialog items.
constexpr OSType kBZ_DialogItemSignature = 'Orl1';

enum : SInt16 {
  kBZ_PreviewButtonItem = 2002,
  kBZ_BlackBarsItem = 2038,  // the first of the crop rectangle's four items (top, left, bottom, right)
  kBZ_ProgressImageItem = 2081,
  kBZ_ProgressBarItem = 2082,
  kBZ_ProgressStateTextItem = 2083,
  kBZ_ProgressRateTextItem = 2084,
};

// The automatic-settings stages of an analysis run, one bit each (BZ_GetAutoSettStage answers the one being
// calculated).
enum : UInt32 {
  kBZ_AvAutoSettStage = 1,   // averaging's best shift and weight
  kBZ_VbAutoSettStage = 2,   // the period and amplitude of varying brightness
  kBZ_RnAutoSettStage = 4,   // the noise of noise reduction
  kBZ_RnAutoSettStage2 = 8,  // passed through; nothing asks for it
  kBZ_RlAutoSettStage = 16,  // the logo's place and transparency
};

// The items of the stages' panes: each busy indicator (chasing arrows), the items showing measured values
// (noise level, pixel difference and share of changed pixels), each method pane's range and apply box.
enum : SInt16 {
  kBZ_InputNoiseLevelItem = 2029,
  kBZ_InputBusyItem = 2031,
  kBZ_OutputNoiseLevelItem = 2085,
  kBZ_OutputPercChangedItem = 2086,
  kBZ_OutputPixelDiffItem = 2087,
  kBZ_OutputBusyItem = 2089,  // compression and writing

  kBZ_AvPaneFirstItem = 2100,
  kBZ_AvSecondNoiseLevelItem = 2103,  // the second movie's noise level
  kBZ_AvNoiseLevelItem = 2107,
  kBZ_AvPercChangedItem = 2108,
  kBZ_AvPixelDiffItem = 2109,
  kBZ_AvApplyItem = 2110,
  kBZ_AvBusyItem = 2112,  // also the second movie's copy stage
  kBZ_AvPaneLastItem = 2149,

  kBZ_RnPaneFirstItem = 2150,
  kBZ_RnApplyItem = 2174,
  kBZ_RnBusyItem = 2176,
  kBZ_RnPercChangedItem = 2178,
  kBZ_RnPixelDiffItem = 2179,
  kBZ_RnNoiseLevelItem = 2180,
  kBZ_RnPaneLastItem = 2199,

  kBZ_RlPaneFirstItem = 2300,
  kBZ_RlApplyItem = 2334,
  kBZ_RlBusyItem = 2336,
  kBZ_RlPercChangedItem = 2338,
  kBZ_RlPixelDiffItem = 2339,
  kBZ_RlPaneLastItem = 2349,

  kBZ_ClPaneFirstItem = 2350,
  kBZ_ClPercChangedItem = 2357,
  kBZ_ClPixelDiffItem = 2358,
  kBZ_ClApplyItem = 2359,
  kBZ_ClBusyItem = 2361,
  kBZ_ClPaneLastItem = 2399,

  kBZ_VbPaneFirstItem = 2400,
  kBZ_VbPeriodItem = 2402,     // seconds
  kBZ_VbAmplitudeItem = 2405,  // per cent
  kBZ_VbApplyItem = 2407,
  kBZ_VbBusyItem = 2409,
  kBZ_VbPaneLastItem = 2409,

  kBZ_OuPaneFirstItem = 2500,
  kBZ_OuPercChangedItem = 2512,
  kBZ_OuPixelDiffItem = 2513,
  kBZ_OuApplyItem = 2514,
  kBZ_OuBusyItem = 2517,
  kBZ_OuPaneLastItem = 2517,
};
