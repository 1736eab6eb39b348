// The picture rectangle of the outlier parameters.
#include "outliers/outlier_params.h"

#include "engine/runtime/working_format.h"

void BZ_OuParamsToRealFrameBounds(const BZ_OuParams *ouParams, Rect *frameBounds) {
  if (ouParams == nullptr || frameBounds == nullptr) return;
  BZ_GetRealFrameBounds(ouParams->interlaced, ouParams->inWidth, ouParams->inHeight, frameBounds);
}
