// The difference-picture kernel: scalar version and dispatcher.
#include "engine/runtime/diff_lines.h"

#include "engine/runtime/project_types.h"
#include "platform/core/processor_tier.h"

#include <algorithm>
#include <cstdint>

namespace {

// Truncated, then limited to 0..255 (NaN gives 0).
inline int LimitByte(float v) {
  // Turns a computed value into a byte. The single test `!(v > 0)` covers negatives, zero and NaN
  // at once, because any comparison with NaN is false. Example: 300.7 gives 255, 12.9 gives 12, -3
  // gives 0.
  if (!(v > 0.0f)) return 0;
  return v >= 255.0f ? 255 : int(v);
}

}  // namespace

// Pixels are byte pairs, chroma first and luma second, and each difference is clean minus dirty.
// Chroma is centred on 128. Luma adds the scaled chroma difference to the scaled luma difference
// around mediumGray, then is averaged with the previous pixel's unaveraged luma. That average runs
// on across line ends.
void BZ_MakeDiffLines(SInt32 height, SInt32 width, const UInt8 *dirtyFramePtr, const UInt8 *cleanFramePtr,
                      UInt8 *outBuffer, float factorC, float factorY, float chromaInLumaFactor, SInt32 mediumGray) {
  // The product is taken in 64 bits so that large frames cannot overflow the pixel count.
  const SInt64 count = SInt64(height) * width;
  // The first pixel is averaged with the clamped gray. Example: mediumGray 128 and y 200 give (200
  // + 128) / 2 = 164.
  int previous = std::clamp<SInt32>(mediumGray, 0, 255);
  for (SInt64 i = 0; i < count; ++i) {
    const float dC = float(cleanFramePtr[2 * i]) - float(dirtyFramePtr[2 * i]);
    const float dY = float(cleanFramePtr[2 * i + 1]) - float(dirtyFramePtr[2 * i + 1]);
    const int c = LimitByte(128.0f + dC * factorC);
    const int y = LimitByte(dC * chromaInLumaFactor + dY * factorY + float(mediumGray));
    outBuffer[2 * i] = UInt8(c);
    outBuffer[2 * i + 1] = UInt8((y + previous) / 2);
    // The unaveraged y is kept, so the smoothing reaches back only one pixel.
    previous = y;
  }
}

void BZ_MakeDiffLinesUni(SInt32 height, SInt32 width, const UInt8 *dirtyFramePtr, const UInt8 *cleanFramePtr,
                         UInt8 *outBuffer, float factorC, float factorY, float chromaInLumaFactor, SInt32 mediumGray) {
  // The accelerated kernel is asked for only with SSE3 and a width that is a multiple of 8;
  // otherwise the scalar loop above runs.
  if (PL_DispatchSSE(gBZ.procInfo.hasSSE3 && (width & 7) == 0))
    BZ_MakeDiffLinesAcc(height, width, dirtyFramePtr, cleanFramePtr, outBuffer, factorC, factorY, chromaInLumaFactor,
                        mediumGray);
  else
    BZ_MakeDiffLines(height, width, dirtyFramePtr, cleanFramePtr, outBuffer, factorC, factorY, chromaInLumaFactor,
                     mediumGray);
}
