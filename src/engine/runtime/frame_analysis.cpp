// Frame measurements for the analysis tasks: white line, black bars, noise level and frame difference, the
// scalar kernels and the dispatchers. The SSE frame difference lives in frame_analysis_sse.cpp.
#include "engine/runtime/frame_analysis.h"

#include "engine/runtime/project_types.h"
#include "platform/core/processor_tier.h"

#include <cassert>
#include <cstdlib>

namespace {

// Pixels are two bytes, chroma then luma, so padded column x sits at bytes 2x and 2x+1; the test
// covers the 110 columns 140 to 249 inclusive.
constexpr int kWhiteFirstColumn = 140;  // padded columns tested for a white line piece
constexpr int kWhiteLastColumn = 249;
// A white pixel needs its chroma byte in 98..158 inclusive and its luma of at least 200.
constexpr UInt8 kWhiteMinChroma = 98;
constexpr UInt8 kWhiteMaxChroma = 158;
constexpr UInt8 kWhiteMinLuma = 200;

constexpr UInt8 kBlackMaxLuma = 58;  // luma below 59 is black

constexpr int kBlockSize = 16;
constexpr int kFirstBlockColumn = 16;  // picture column of the first noise block
// A block holds 256 luma samples, so a mean above 48 is a sum of at least 48*256+1 = 12289 and a
// mean below 208 is a sum below 208*256 = 53248; the integer bounds match the float kernel's test
// exactly.
constexpr SInt32 kMinBlockLumaSum = 12289;  // mean luma above 48 ...
constexpr SInt32 kMaxBlockLumaSum = 53248;  // ... and below 208
// A frame level above this is reported as 0.
constexpr float kMaxFrameNoiseLevel = 40.0f;

// Each difference group starts this many buffer rows down and this many padded pixels (48 bytes)
// into the row.
constexpr int kDiffFirstRow = 24;  // buffer row and padded column where the frame difference starts
constexpr int kDiffFirstColumn = 24;

// More than 95 % of n, truncated; computed in integers so that no rounding of 0.95 moves the threshold.
inline SInt32 BlackCountThreshold(SInt32 n) { return SInt32((SInt64(n) * 95) / 100); }

// Keeps the three lowest values in ascending order.
template <typename T>
inline void InsertLowest(T *lowest, T value) {
  // The array must start with sentinels no smaller than any value; a value equal to one already
  // kept goes after it, and one not below lowest[2] is dropped.
  if (value < lowest[0]) {
    lowest[2] = lowest[1];
    lowest[1] = lowest[0];
    lowest[0] = value;
  } else if (value < lowest[1]) {
    lowest[2] = lowest[1];
    lowest[1] = value;
  } else if (value < lowest[2]) {
    lowest[2] = value;
  }
}

inline int HistogramBin(int d) {
  // Maps a difference to 16 bins of 4: d = 0..3 gives (32..35)>>2 = 8 and d = -4..-1 gives 7,
  // while the clamps put every d <= -29 in bin 0 and every d >= 28 in bin 15.
  int x = d + 32;
  if (x < 0) x = 0;
  if (x > 63) x = 63;
  return x >> 2;
}

}  // namespace

// ---- White line --------------------------------------------------------------------------------------------

Boolean BZ_IsWhiteLinePieceRow(const UInt8 *rowPtr) {
  assert(rowPtr != nullptr);
  // Returns false at the first failing pixel, so only a row whose tested columns all pass counts
  // as a white line piece.
  for (int x = kWhiteFirstColumn; x <= kWhiteLastColumn; ++x) {
    const UInt8 chroma = rowPtr[2 * x];
    const UInt8 luma = rowPtr[2 * x + 1];
    if (chroma < kWhiteMinChroma || chroma > kWhiteMaxChroma || luma < kWhiteMinLuma) return false;
  }
  return true;
}

// ---- Black bars ---------------------------------------------------------------------------------------------

SInt32 BZ_GetBlackBarSizeHoriz(const UInt8 *buffer, SInt32 inWidth, SInt32 width, SInt32 maxHeight,
                               Boolean fromTop) {
  assert(buffer != nullptr && inWidth >= 0 && width >= inWidth);
  // With fromTop false, buffer must point at the bottom row and the scan walks upwards; rows are
  // width pixels apart, but only the first inWidth pixels are counted.
  const ptrdiff_t step = (fromTop ? 1 : -1) * ptrdiff_t(width) * 2;
  // For inWidth 720 the threshold is 684, so at least 685 luma bytes must be 58 or less; zero
  // width gives threshold 0 and count 0, so the size is 0.
  const SInt32 threshold = BlackCountThreshold(inWidth);
  SInt32 size = 0;
  // The caller must supply maxHeight rows in the scan's direction; the result counts the leading
  // black rows, from 0 to maxHeight.
  for (const UInt8 *row = buffer; size < maxHeight; row += step, ++size) {
    SInt32 black = 0;
    for (SInt32 x = 0; x < inWidth; ++x) black += row[2 * x + 1] <= kBlackMaxLuma;
    if (black <= threshold) break;
  }
  return size;
}

SInt32 BZ_GetBlackBarSizeVert(const UInt8 *buffer, SInt32 height, SInt32 inWidth, SInt32 width, SInt32 maxWidth,
                              Boolean fromLeft) {
  assert(buffer != nullptr && height >= 0 && inWidth >= 0 && width >= inWidth);
  const size_t rowBytes = size_t(width) * 2;
  const SInt32 threshold = BlackCountThreshold(height);
  SInt32 size = 0;
  // Columns go inward from the chosen edge, and the scan stops at maxWidth, at inWidth, or at the
  // first column whose black count over height rows is 95 % or less.
  for (; size < maxWidth && size < inWidth; ++size) {
    const SInt32 x = fromLeft ? size : inWidth - 1 - size;
    const UInt8 *luma = buffer + 2 * size_t(x) + 1;
    SInt32 black = 0;
    for (SInt32 y = 0; y < height; ++y) black += luma[y * rowBytes] <= kBlackMaxLuma;
    if (black <= threshold) break;
  }
  return size;
}

// ---- Noise level ----------------------------------------------------------------------------------------------

void BZ_GetBandNoiseLevelOpt(const UInt8 *linePtr, SInt32 inWidth, SInt32 lineSize, SInt32 *minFrameNoiseLevel) {
  assert(linePtr != nullptr && minFrameNoiseLevel != nullptr);
  // Bands of 720 pixels give (720-40)/16 = 42 blocks; a width under 56 gives none.
  const SInt32 numBlocks = (inWidth - 40) / kBlockSize;
  for (SInt32 b = 0; b < numBlocks; ++b) {
    const UInt8 *block = linePtr + 2 * (kFirstBlockColumn + b * kBlockSize);
    // Sums first: most blocks of a picture pass the luma test, but the dark and bright ones are skipped
    // before their deviations are computed.
    SInt32 sumCb = 0, sumCr = 0, sumY = 0;
    for (int y = 0; y < kBlockSize; ++y) {
      const UInt8 *p = block + ptrdiff_t(y) * lineSize;
      // Each 4-byte step is two pixels as Cb, Y, Cr, Y, so a block yields 128 Cb, 128 Cr and 256 Y
      // samples.
      for (int x = 0; x < 2 * kBlockSize; x += 4) {
        sumCb += p[x];
        sumY += p[x + 1] + p[x + 3];
        sumCr += p[x + 2];
      }
    }
    if (sumY < kMinBlockLumaSum || sumY >= kMaxBlockLumaSum) continue;
    SInt32 devC = 0, devY = 0;
    for (int y = 0; y < kBlockSize; ++y) {
      const UInt8 *p = block + ptrdiff_t(y) * lineSize;
      for (int x = 0; x < 2 * kBlockSize; x += 4) {
        // Scaling each sample by its count avoids division: |128*p - sumCb| is 128 times |p -
        // meanCb|, and |256*p - sumY| is 256 times |p - meanY|.
        devC += std::abs(128 * p[x] - sumCb) + std::abs(128 * p[x + 2] - sumCr);
        devY += std::abs(256 * p[x + 1] - sumY) + std::abs(256 * p[x + 3] - sumY);
      }
    }
    // 2*devC + devY is 65536 times the float kernel's 0.5*(mean Cb deviation + mean Cr deviation)
    // + mean Y deviation, so both kernels rank blocks alike.
    InsertLowest(minFrameNoiseLevel, 2 * devC + devY);
  }
}

void BZ_GetBandNoiseLevelOptUni(const UInt8 *linePtr, SInt32 inWidth, SInt32 lineSize, SInt32 *minFrameNoiseLevel) {
  BZ_GetBandNoiseLevelOpt(linePtr, inWidth, lineSize, minFrameNoiseLevel);
}

// Float form of the same measure, keeping levels unscaled; BZ_GetFrameNoiseLevel goes through the
// integer kernel instead.
void BZ_GetBandNoiseLevel(const UInt8 *linePtr, SInt32 inWidth, SInt32 lineSize, float *minFrameNoiseLevel) {
  assert(linePtr != nullptr && minFrameNoiseLevel != nullptr);
  const SInt32 numBlocks = (inWidth - 40) / kBlockSize;
  for (SInt32 b = 0; b < numBlocks; ++b) {
    const UInt8 *block = linePtr + 2 * (kFirstBlockColumn + b * kBlockSize);
    float sumCb = 0.0f, sumCr = 0.0f, sumY = 0.0f;
    for (int y = 0; y < kBlockSize; ++y) {
      const UInt8 *p = block + ptrdiff_t(y) * lineSize;
      for (int x = 0; x < 2 * kBlockSize; x += 4) {
        sumCb += p[x];
        sumY += float(p[x + 1]) + float(p[x + 3]);
        sumCr += p[x + 2];
      }
    }
    const float meanCb = sumCb / 128.0f, meanCr = sumCr / 128.0f, meanY = sumY / 256.0f;
    if (!(meanY > 48.0f && meanY < 208.0f)) continue;
    float devCb = 0.0f, devCr = 0.0f, devY = 0.0f;
    for (int y = 0; y < kBlockSize; ++y) {
      const UInt8 *p = block + ptrdiff_t(y) * lineSize;
      for (int x = 0; x < 2 * kBlockSize; x += 4) {
        devCb += std::abs(float(p[x]) - meanCb);
        devCr += std::abs(float(p[x + 2]) - meanCr);
        devY += std::abs(float(p[x + 1]) - meanY) + std::abs(float(p[x + 3]) - meanY);
      }
    }
    InsertLowest(minFrameNoiseLevel, 0.5f * (devCb / 128.0f + devCr / 128.0f) + devY / 256.0f);
  }
}

float BZ_GetFrameNoiseLevel(const UInt8 *buffer, SInt32 inWidth, SInt32 inHeight, SInt32 width, Boolean interlaced) {
  if (buffer == nullptr) return 0.0f;
  SInt32 lowest[kBZ_NumMinNoiseLevels] = {kBZ_NoNoiseLevel, kBZ_NoNoiseLevel, kBZ_NoNoiseLevel};
  const SInt32 lineSize = 2 * width;
  // The picture starts 16 buffer rows down when interlaced, 8 otherwise, and 16 bytes (8 pixels)
  // into the row; the band kernel adds its own 16-pixel offset per block.
  const UInt8 *picture = buffer + ptrdiff_t(interlaced ? 16 : 8) * lineSize + 16;
  // Bands of 16 rows: inHeight 576 gives (576-40)/16 = 33.
  const SInt32 numBands = (inHeight - 40) / kBlockSize;
  for (SInt32 band = 0; band < numBands; ++band)
    BZ_GetBandNoiseLevelOptUni(picture + ptrdiff_t(band) * kBlockSize * lineSize, inWidth, lineSize, lowest);
  // Fewer than three blocks within the luma range leave a sentinel in lowest[2], and the frame
  // reads as 0.
  if (lowest[2] == kBZ_NoNoiseLevel) return 0.0f;
  // Each kept value is 65536 times a block level, so dividing their 64-bit sum by 3*65536 = 196608
  // gives the mean level of the three quietest blocks.
  const float level = float(SInt64(lowest[0]) + lowest[1] + lowest[2]) / 196608.0f;
  return level > kMaxFrameNoiseLevel ? 0.0f : level;
}

// ---- Frame difference -------------------------------------------------------------------------------------------

SInt32 BZ_GetDiffLineWidth(SInt32 inWidth) { return inWidth < 48 ? 0 : (inWidth - 32) & ~15; }

void BZ_Calc20LineDiff(const UInt8 *inBuffer, const UInt8 *outBuffer, SInt32 inWidth, SInt32 lineSize,
                       SInt32 numLines, float *lineDiff, SInt32 *numDiff, Boolean calcOptScale, float *optScalePtrY,
                       float *optScalePtrC) {
  assert(inBuffer != nullptr && outBuffer != nullptr && lineDiff != nullptr && numDiff != nullptr);
  // BZ_GetDiffLineWidth drops 32 pixels and rounds down to a multiple of 16: 720 and 721 both give
  // 688, and any width under 48 gives 0.
  const SInt32 usedWidth = BZ_GetDiffLineWidth(inWidth);
  const SInt64 groupPixels = numLines > 0 ? SInt64(usedWidth) * numLines : 0;
  UInt32 histogramC[kBZ_NumOptScaleBins] = {};
  UInt32 histogramY[kBZ_NumOptScaleBins] = {};
  SInt64 changed = 0;
  for (int g = 0; g < kBZ_NumDiffGroups; ++g) {
    SInt64 groupSum = 0;
    for (SInt32 r = 0; r < numLines; ++r) {
      // Group g covers buffer rows 24 + g*numLines onward for numLines rows; both buffers share
      // lineSize and the offset.
      const ptrdiff_t offset = ptrdiff_t(kDiffFirstRow + g * numLines + r) * lineSize + 2 * kDiffFirstColumn;
      const UInt8 *in = inBuffer + offset;
      const UInt8 *out = outBuffer + offset;
      for (SInt32 x = 0; x < usedWidth; ++x) {
        const int dC = int(out[2 * x]) - int(in[2 * x]);
        const int dY = int(out[2 * x + 1]) - int(in[2 * x + 1]);
        groupSum += std::abs(dC) + std::abs(dY);
        // A pixel counts in numDiff when either byte differs, summed over all groups.
        changed += (dC != 0 || dY != 0);
        if (calcOptScale) {
          ++histogramC[HistogramBin(dC)];
          ++histogramY[HistogramBin(dY)];
        }
      }
    }
    // The mean summed difference per pixel; with no lines or no used width every group gets 0
    // instead of a division by zero.
    lineDiff[g] = groupPixels > 0 ? float(double(groupSum) / double(groupPixels)) : 0.0f;
  }
  *numDiff = SInt32(changed);
  // Histograms are filled only with calcOptScale, and the scales are written only when both
  // pointers are given as well.
  if (calcOptScale && optScalePtrY != nullptr && optScalePtrC != nullptr)
    BZ_CalcOptNoiseScale(histogramC, histogramY, optScalePtrC, optScalePtrY);
}

void BZ_Calc20LineDiffUni(const UInt8 *inBuffer, const UInt8 *outBuffer, SInt32 inWidth, SInt32 lineSize,
                          SInt32 numLines, float *lineDiff, SInt32 *numDiff, Boolean calcOptScale,
                          float *optScalePtrY, float *optScalePtrC) {
  // The SSE variant runs when PL_DispatchSSE allows it for the SSE3 flag; otherwise the scalar
  // version runs.
  if (PL_DispatchSSE(gBZ.procInfo.hasSSE3))
    BZ_Calc20LineDiffAcc(inBuffer, outBuffer, inWidth, lineSize, numLines, lineDiff, numDiff, calcOptScale,
                         optScalePtrY, optScalePtrC);
  else
    BZ_Calc20LineDiff(inBuffer, outBuffer, inWidth, lineSize, numLines, lineDiff, numDiff, calcOptScale,
                      optScalePtrY, optScalePtrC);
}

float BZ_CalcLevel90(const UInt32 *histogram) {
  assert(histogram != nullptr);
  double total = 0.0;
  for (int i = 0; i < kBZ_NumLevel90Bins; ++i) total += histogram[i];
  if (total == 0.0) return 7.0f;
  const double limit = 0.9 * total;
  double running = 0.0;
  for (int i = 0; i < kBZ_NumLevel90Bins; ++i) {
    const double before = running;
    running += histogram[i];
    // Interpolates inside the first bin whose running total passes 90 %: for {50, 30, 20, 0, ...}
    // the limit is 90 and bin 2 gives 2 + (90-80)/(100-80) = 2.5; a hit in bin 0 gives 0.9 flat,
    // so the result is never below 0.9.
    if (running > limit) return i == 0 ? 0.9f : float(i + (limit - before) / (running - before));
  }
  return 7.0f;  // not reached: the whole sum exceeds 90 % of itself
}

void BZ_CalcOptNoiseScale(const UInt32 *histogramC, const UInt32 *histogramY, float *optScalePtrC,
                          float *optScalePtrY) {
  assert(histogramC != nullptr && histogramY != nullptr && optScalePtrC != nullptr && optScalePtrY != nullptr);
  auto level = [](const UInt32 *histogram) {
    // Both sides counted outwards from a zero difference: bin 7 (-4..-1) is left out on the negative side.
    UInt32 negative[kBZ_NumLevel90Bins], positive[kBZ_NumLevel90Bins];
    for (int i = 0; i < kBZ_NumLevel90Bins; ++i) {
      // negative[0] is bin 6 (differences -8..-5) and positive[0] is bin 8 (0..3), both counting
      // away from zero.
      negative[i] = histogram[6 - i];
      positive[i] = histogram[8 + i];
    }
    const float n = BZ_CalcLevel90(negative), p = BZ_CalcLevel90(positive);
    return n > p ? n : p;
  };
  *optScalePtrC = 12.6f / level(histogramC);
  *optScalePtrY = 6.3f / level(histogramY);
}
