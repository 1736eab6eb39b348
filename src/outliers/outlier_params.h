// The per-run parameters of outlier removal (BZ_OuParams), the size of the window arrays they describe, and
// the picture rectangle they give. Apart from the stage (outlier_stage.h) so that the kernels and the motion
// modules, which read only the parameters, do not include the stage that runs them.
#pragma once

#include "engine/runtime/method_settings.h"
#include "platform/core/mac_types.h"
#include "platform/core/multiprocessing.h"

enum : SInt32 {
  kBZ_OuNumWindowSlots = 13,  // window arrays: 4 x numConstPix + 1 with numConstPix at most 3
};

struct BZ_OuParams {
  BZ_OuSett *sett;
  UInt32 calcAutoSett;
  Boolean calcStats;
  UInt32 padding;
  Boolean executing;
  Boolean previewing;  // a preview calculation: the user looks at the frame the detector works on
  Boolean freeInputBuffer;
  MPEventID event;
  SInt32 numInBuffers;
  SInt32 *inSampleArray;
  SInt32 numInSamples;
  SInt32 *outSampleArray;
  SInt32 numOutSamples;
  SInt32 *testNumArray;
  SInt32 numTestFrames;
  SInt32 inWidth, inHeight;
  SInt32 width, height;  // padded buffer size in pixels
  Boolean interlaced, topFieldFirst;
};

// The picture rectangle inside the padded buffer (BZ_GetRealFrameBounds of the parameters' size and
// interlacing).
void BZ_OuParamsToRealFrameBounds(const BZ_OuParams *ouParams, Rect *frameBounds);
// The same rectangle kept within the buffer whatever the sizes say, for walks that must not leave it.
void BZ_OuParamsToPictureInBuffer(const BZ_OuParams *ouParams, Rect *picture);
