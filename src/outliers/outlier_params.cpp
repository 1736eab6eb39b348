// The picture rectangle of the outlier parameters.
#include "outliers/outlier_params.h"

#include <algorithm>

#include "engine/runtime/working_format.h"

void BZ_OuParamsToRealFrameBounds(const BZ_OuParams *ouParams, Rect *frameBounds) {
  if (ouParams == nullptr || frameBounds == nullptr) return;
  BZ_GetRealFrameBounds(ouParams->interlaced, ouParams->inWidth, ouParams->inHeight, frameBounds);
}

// When either pointer is null nothing is written, so the caller's rectangle keeps whatever it
// held.
void BZ_OuParamsToPictureInBuffer(const BZ_OuParams *ouParams, Rect *picture) {
  if (ouParams == nullptr || picture == nullptr) return;
  *picture = Rect{};
  BZ_OuParamsToRealFrameBounds(ouParams, picture);
  // Only bottom and right are clamped, to the padded height and width; top and left stay as
  // BZ_GetRealFrameBounds gave them, narrowed to SInt16.
  picture->bottom = SInt16(std::min<SInt32>(picture->bottom, ouParams->height));
  picture->right = SInt16(std::min<SInt32>(picture->right, ouParams->width));
}
