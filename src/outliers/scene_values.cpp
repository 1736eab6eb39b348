// Scene values of the outlier window.
#include "outliers/scene_values.h"

#include "engine/runtime/project_types.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "platform/core/processor_tier.h"

#include <atomic>
#include <cstdlib>

UInt64 BZ_OuSumLumaAbsDiff(SInt64 numPixels, const UInt8 *buffer1, const UInt8 *buffer2) {
  UInt64 sum = 0;
  for (SInt64 p = 0; p < numPixels; ++p) sum += UInt64(std::abs(int(buffer1[2 * p + 1]) - int(buffer2[2 * p + 1])));
  return sum;
}

UInt64 BZ_OuSumLumaAbsDiffUni(Boolean hasSSE3, SInt64 numPixels, const UInt8 *buffer1, const UInt8 *buffer2) {
  if (PL_DispatchSSE(hasSSE3)) return BZ_OuSumLumaAbsDiffAcc(numPixels, buffer1, buffer2);
  return BZ_OuSumLumaAbsDiff(numPixels, buffer1, buffer2);
}

SInt32 BZ_OuGetAvPixelDiff(const BZ_OuParams *ouParams, const UInt8 *buffer1, const UInt8 *buffer2) {
  return BZ_OuGetAvPixelDiffInRows(ouParams, buffer1, buffer2, nullptr);
}

SInt32 BZ_OuGetAvPixelDiffInRows(const BZ_OuParams *ouParams, const UInt8 *buffer1, const UInt8 *buffer2,
                                 const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || buffer1 == nullptr || buffer2 == nullptr) return 0;
  const SInt64 n = SInt64(ouParams->width) * ouParams->height;
  if (ouParams->width <= 0 || ouParams->height <= 0) return 0;
  // Every frame job starts with this pass over both frames before its search is spread over the workers: on
  // one worker it held the others up at every frame. Integer sums add up alike in any order.
  struct Job {
    const UInt8 *a, *b;
    SInt64 width;
    mutable std::atomic<UInt64> sum{0};
  } job{buffer1, buffer2, ouParams->width};
  BZ_MvRunRows(runner, ouParams->height, [](const void *j, SInt32 firstRow, SInt32 endRow) {
    const Job &job = *static_cast<const Job *>(j);
    const size_t at = 2 * size_t(firstRow) * size_t(job.width);
    job.sum += BZ_OuSumLumaAbsDiffUni(gBZ.procInfo.hasSSE3, SInt64(endRow - firstRow) * job.width, job.a + at,
                                      job.b + at);
  }, &job);
  return SInt32((job.sum.load() + UInt64(n) / 2) / UInt64(n));
}
