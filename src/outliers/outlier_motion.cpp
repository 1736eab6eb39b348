// The outlier stage's motion-vector arrays, their per-frame job and the preview's copies.
#include "outliers/outlier_motion.h"

#include "general/memory_lists.h"
#include "outliers/motion_rematch.h"
#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"

#include <cstring>

namespace {

// mv[0] owns the single block that every mv[i] points into, so only it is disposed. Zeroing the
// sizes and counts makes the next BZ_OuMakeMvCaches reuse test fail.
void FreeMvCaches(BZ_OuDlgTaskData *ou) {
  if (ou->mv[0] != nullptr) GL_DisposePtr(&ou->mv[0]);
  for (void *&slot : ou->mv) slot = nullptr;
  if (ou->scratchMv != nullptr) GL_DisposePtr(&ou->scratchMv);
  ou->mvArraySize = ou->mvScratchSize = 0;
  ou->mvNumArrays = ou->mvNumWorkers = 0;
}

}  // namespace

// bcCalculated is set only after a successful BZ_MvGetCoeffs, so after a failure the next call
// tries again.
OSStatus BZ_OuEnsureBaseCoeffs(BZ_OuDlgTaskData *ou) {
  if (ou == nullptr) return paramErr;
  if (ou->bcCalculated) return noErr;
  if (OSStatus err = BZ_MvGetCoeffs(ou->baseCoeffs); err != noErr) return err;
  ou->bcCalculated = true;
  return noErr;
}

OSStatus BZ_OuMakeMvCaches(BZ_OuDlgTaskData *ou, SInt32 inWidth, SInt32 inHeight, SInt32 numArrays,
                           SInt32 numWorkers) {
  if (ou == nullptr || numArrays < 1 || numArrays > kBZ_OuMaxNumCached || numWorkers < 1) return paramErr;
  const size_t arraySize = BZ_MvArraySize(inWidth, inHeight);
  const size_t scratchSize = BZ_MvScratchSize(inWidth, inHeight);
  // When every size and count matches, the existing arrays are kept as they are, without being
  // cleared.
  if (ou->mv[0] != nullptr && ou->mvArraySize == arraySize && ou->mvScratchSize == scratchSize &&
      ou->mvNumArrays == numArrays && ou->mvNumWorkers == numWorkers)
    return noErr;
  FreeMvCaches(ou);
  // A picture too small for a vector cell has no vectors: no array, and the stage reads plain places.
  if (arraySize == 0) return noErr;
  UInt8 *block = nullptr;
  // One cleared block holds all numArrays arrays back to back.
  if (OSStatus err = GL_NewPtrClear(arraySize * size_t(numArrays), &block); err != noErr) return err;
  for (SInt32 i = 0; i < numArrays; ++i) ou->mv[i] = block + size_t(i) * arraySize;
  if (scratchSize != 0) {
    // Each worker gets its own slice of scratchSize bytes. If this allocation fails, the arrays
    // are freed too, so no half-made set remains.
    if (OSStatus err = GL_NewPtrClear(scratchSize * size_t(numWorkers), &ou->scratchMv); err != noErr) {
      FreeMvCaches(ou);
      return err;
    }
  }
  // The sizes are recorded only once every allocation has succeeded.
  ou->mvArraySize = arraySize;
  ou->mvScratchSize = scratchSize;
  ou->mvNumArrays = numArrays;
  ou->mvNumWorkers = numWorkers;
  return noErr;
}

// This returns null for a worker index out of range, or when no scratch exists, as with a scratch
// size of 0.
void *BZ_OuWorkerScratchMv(BZ_OuDlgTaskData *ou, SInt32 i) {
  if (ou == nullptr || ou->scratchMv == nullptr || i < 0 || i >= ou->mvNumWorkers) return nullptr;
  return static_cast<UInt8 *>(ou->scratchMv) + size_t(i) * ou->mvScratchSize;
}

void BZ_OuFindFramePairVectors(const BZ_OuParams *ouParams, const float (*baseCoeffs)[6], SInt32 sceneValue,
                               UInt8 *prevFrame, UInt8 *frame, void *pairMv, void *scratchMv,
                               const BZ_MvRowRunner *runner) {
  if (ouParams == nullptr || ouParams->sett == nullptr || pairMv == nullptr) return;
  // The array may hold an earlier frame's vectors: every entry is written either way.
  if (sceneValue >= ouParams->sett->maxAvPixelDiff || prevFrame == nullptr || frame == nullptr ||
      scratchMv == nullptr) {
    // A sceneValue at or above sett->maxAvPixelDiff, or a missing frame or scratch, gets no
    // search.
    BZ_SetMvNotFound(ouParams, pairMv);
    return;
  }
  // The search, the rematch and the review run in this order on the same pairMv.
  BZ_MvFindPairVectorsInRows(ouParams, baseCoeffs, prevFrame, frame, pairMv, scratchMv, runner);
  BZ_MvRematchLostVectors(ouParams, prevFrame, frame, pairMv, runner);
  BZ_MvReviewPairVectors(ouParams, pairMv, runner);
}

// The pair between slots b and b + 1 is stored on the later slot. Five slots give mv[0] to mv[3],
// and an entry is null where either slot is missing.
void BZ_OuGetWindowMv(const BZ_OuFrameRec *const *slots, SInt32 numInBuffers, void **mv) {
  if (slots == nullptr || mv == nullptr) return;
  for (SInt32 b = 0; b + 1 < numInBuffers; ++b)
    mv[b] = slots[b] != nullptr && slots[b + 1] != nullptr ? slots[b + 1]->pairMv : nullptr;
}

// Unlike the vectors, the steps also need the later slot's prevBuffer.
void BZ_OuGetWindowPairSteps(const BZ_OuFrameRec *const *slots, SInt32 numInBuffers, const SInt16 **pairSteps) {
  if (slots == nullptr || pairSteps == nullptr) return;
  for (SInt32 b = 0; b + 1 < numInBuffers; ++b)
    pairSteps[b] = slots[b] != nullptr && slots[b + 1] != nullptr && slots[b + 1]->prevBuffer != nullptr
                       ? slots[b + 1]->pairSteps
                       : nullptr;
}

OSStatus BZ_OuEnsurePreviewMvCopies(BZ_OuPreviewData *p, SInt32 numConstPix, size_t arraySize) {
  if (p == nullptr || numConstPix < kBZ_OuMinNumConstPix || numConstPix > kBZ_OuMaxNumConstPix) return paramErr;
  // The 2k copies match the pairs k to 3k - 1 that BZ_OuCopyPreviewMv copies.
  const SInt32 count = 2 * numConstPix;
  if (p->mvCopies != nullptr && p->mvCopySize == arraySize && p->mvNumCopies == count) return noErr;
  BZ_OuDisposePreviewMv(p);
  // With arraySize 0, mvCopies stays null, so BZ_OuCopyPreviewMv leaves every p->mv entry null.
  if (arraySize == 0) return noErr;
  if (OSStatus err = GL_NewPtrClear(arraySize * size_t(count), &p->mvCopies); err != noErr) return err;
  p->mvCopySize = arraySize;
  p->mvNumCopies = count;
  return noErr;
}

void BZ_OuCopyPreviewMv(BZ_OuPreviewData *p, const BZ_OuParams *ouParams, void *const *mv) {
  if (p == nullptr) return;
  // Every slot is cleared first, so on any early return below no pointer from an earlier preview
  // remains.
  for (void *&slot : p->mv) slot = nullptr;
  if (ouParams == nullptr || ouParams->sett == nullptr || mv == nullptr || p->mvCopies == nullptr) return;
  const SInt32 k = ouParams->sett->numConstPix;
  // Copies made for a different numConstPix are not used, and nothing is copied.
  if (2 * k != p->mvNumCopies) return;
  // The edits see window slots k to 3k only, so a chain there reads the pairs k to 3k - 1.
  for (SInt32 i = 0; i < 2 * k; ++i) {
    const void *from = mv[k + i];
    if (from == nullptr) continue;
    UInt8 *copy = p->mvCopies + size_t(i) * p->mvCopySize;
    std::memcpy(copy, from, p->mvCopySize);
    // p->mv keeps the window's pair indexes: for k 2, pairs 2 to 5 land in copies 0 to 3 and are
    // reached as p->mv[2] to p->mv[5].
    p->mv[k + i] = copy;
  }
}

void BZ_OuDisposePreviewMv(BZ_OuPreviewData *p) {
  if (p == nullptr) return;
  // All copies share one block, so a single dispose frees them.
  if (p->mvCopies != nullptr) GL_DisposePtr(&p->mvCopies);
  for (void *&slot : p->mv) slot = nullptr;
  p->mvCopySize = 0;
  p->mvNumCopies = 0;
}
