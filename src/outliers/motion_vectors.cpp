// The sizes of the vector grids and arrays, marking an array not found, and running rows in bands.
#include "outliers/motion_vectors.h"

#include "outliers/motion_cells.h"
#include "outliers/outlier_params.h"

#include <cstddef>
#include <limits>

using mv_detail::kCellStep;

// Blocks start every blockWidth / 2 pixels. For example, inSize 64 with blockWidth 16 gives a step
// of 8 and 64 / 8 = 8 starts, one fewer because 64 divides evenly, so 7.
SInt32 BZ_MvNumVectors(SInt32 inSize, SInt32 blockWidth) {
  if (blockWidth < 2 || inSize < blockWidth) return 0;
  const SInt32 step = blockWidth / 2;
  return inSize / step - (inSize % step == 0 ? 1 : 0);
}

// Whole kCellStep cells each way (remainders truncated), with a forward and a backward record per
// cell.
size_t BZ_MvArraySize(SInt32 inWidth, SInt32 inHeight) {
  if (inWidth < kCellStep || inHeight < kCellStep) return 0;
  return size_t(inWidth / kCellStep) * size_t(inHeight / kCellStep) * 2 * sizeof(BZ_OuMotionVec);
}

size_t BZ_MvScratchSize(SInt32 inWidth, SInt32 inHeight) {
  if (inWidth < 2 * kCellStep || inHeight < 2 * kCellStep) return 0;
  return size_t(inWidth / (2 * kCellStep)) * size_t(inHeight / (2 * kCellStep)) * sizeof(BZ_OuMotionVec);
}

// The count comes from BZ_MvArraySize, so the loop covers exactly the allocation. Only minDiff is
// set, to +infinity, which is above kBZ_MvMaxFoundDiff.
void BZ_SetMvNotFound(const BZ_OuParams *ouParams, void *mv) {
  if (ouParams == nullptr || mv == nullptr) return;
  const size_t count = BZ_MvArraySize(ouParams->inWidth, ouParams->inHeight) / sizeof(BZ_OuMotionVec);
  BZ_OuMotionVec *vectors = static_cast<BZ_OuMotionVec *>(mv);
  for (size_t e = 0; e < count; ++e) vectors[e].minDiff = std::numeric_limits<float>::infinity();
}

void BZ_MvRunRows(const BZ_MvRowRunner *runner, SInt32 numRows,
                  void (*rows)(const void *job, SInt32 firstRow, SInt32 endRow), const void *job) {
  // A runner without a run function also falls back to one call over the whole range here.
  if (runner != nullptr && runner->run != nullptr)
    runner->run(runner->refCon, numRows, rows, job);
  else
    rows(job, 0, numRows);
}
