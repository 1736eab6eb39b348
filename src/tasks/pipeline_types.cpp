// Descriptor lookups of the stage table: one division from a buffer pointer to its descriptor.
#include "tasks/pipeline_types.h"

#include <algorithm>
#include <cstdint>

// Finds the buffer by its offset from descriptor 0's buffer, so it relies on the pool's buffers
// lying one after another, each `size` bytes apart.
BZ_FrameBuffInfo *BZ_GetFrameBuffInfoBasic(BZ_FrameBuffInfo *frameBuffInfo, const void *ptr, size_t size,
                                           SInt32 count) {
  if (frameBuffInfo == nullptr || ptr == nullptr || size == 0 || count <= 0 || frameBuffInfo[0].ptr == nullptr)
    return nullptr;
  auto first = reinterpret_cast<uintptr_t>(frameBuffInfo[0].ptr);
  auto at = reinterpret_cast<uintptr_t>(ptr);
  // Without this check, a pointer below the first buffer would wrap the unsigned subtraction
  // around to a huge index.
  if (at < first) return nullptr;
  // A pointer inside a buffer maps to that buffer: with size 0x1000 and ptr at first + 0x2800,
  // index is 2.
  uintptr_t index = (at - first) / size;
  // Capping count at 104 keeps the index inside the descriptor array even when the stage's count
  // is larger.
  if (index >= uintptr_t(std::min<SInt32>(count, kBZ_MaxFrameBuffers))) return nullptr;
  return &frameBuffInfo[index];
}

BZ_FrameBuffInfo *BZ_GetFrameBuffInfo(BZ_BuffInfo *stage, const void *ptr) {
  if (stage == nullptr) return nullptr;
  return BZ_GetFrameBuffInfoBasic(stage->frameBuffInfo, ptr, stage->size, stage->numFrameBuffers);
}

BZ_FrameBuffInfo *BZ_GetFrameBuffInfo2(BZ_BuffInfo *stage, const void *ptr) {
  if (stage == nullptr) return nullptr;
  return BZ_GetFrameBuffInfoBasic(stage->frameBuffInfo2, ptr, stage->size, stage->numFrameBuffers2);
}
