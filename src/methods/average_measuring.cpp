// Averaging of two captures: measuring the shift and the weight (see the header).
#include "methods/average_measuring.h"

#include "methods/average_lines.h"

#include "color/histogram_matching.h"
#include "engine/runtime/frame_analysis.h"
#include "general/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// With s in -8..8, the compared pixel x - s then runs from buffer pixel 16 up to at most inWidth -
// 1 (x ends at inWidth - 9).
constexpr SInt32 kPhaseFirstPixel = 24;
// One difference per shift: diff[s + 8] holds shift s, so diff[0] is -8 and diff[16] is 8.
constexpr SInt32 kNumShifts = 2 * kBZ_AvMaxShift + 1;
// Nine weights per row: the coarse row 0, 0.125, ..., 1 covers the whole range in these steps.
constexpr int kWeightRow = 9;

// (span - offset) / 20 made odd, at least 1.
SInt32 OddLineStep(SInt32 span) {
  // For example, height 480 gives a span of 408 and a step of 20, made 19, so the 20 rows run 36,
  // 55, ..., 397; a span under 40 gives step 1.
  SInt32 step = span / 20;
  if ((step & 1) == 0) step -= 1;
  return std::max<SInt32>(step, 1);
}

// Noise of the averaged frame with a caller's scratch band of kBZ_AvBandLines lines.
float NoiseLevelWithBand(SInt32 inWidth, SInt32 width, SInt32 height, float bestShift, float curWeight,
                         float *tempLine, const UInt8 *inBuffer1, const UInt8 *inBuffer2, UInt8 *band) {
  // The same three slots are passed to every band's measure and are summed only once, after all
  // bands.
  SInt32 lowest[kBZ_NumMinNoiseLevels] = {kBZ_NoNoiseLevel, kBZ_NoNoiseLevel, kBZ_NoNoiseLevel};
  const ptrdiff_t lineSize = ptrdiff_t(width) * 2;
  const SInt32 numBands = (height - 72) / kBZ_AvBandLines;
  for (SInt32 b = 0; b < numBands; ++b) {
    const ptrdiff_t offset = (ptrdiff_t(b) * kBZ_AvBandLines + 36) * lineSize;
    BZ_AverageBand(width, bestShift, curWeight, tempLine, inBuffer1 + offset, inBuffer2 + offset, band);
    // The measure starts at picture column 0, 8 pixels into the buffer line.
    BZ_GetBandNoiseLevelOptUni(band + 16, inWidth, SInt32(lineSize), lowest);
  }
  // The sum is taken in SInt64 so that three large levels cannot overflow SInt32.
  return float(SInt64(lowest[0]) + lowest[1] + lowest[2]) / 196608.0f;
}

// The fixed arguments of one weight search, passed as refCon so that only the weight changes from
// call to call; every call reuses the same band and work line.
struct NoiseTrial {
  SInt32 inWidth, width, height;
  float bestShift;
  float *tempLine;
  const UInt8 *inBuffer1, *inBuffer2;
  UInt8 *band;
};

// Matches BZ_AvNoiseAtWeightProc; each call averages and measures every band of the frame at this
// weight.
float NoiseAtWeight(void *refCon, float weight) {
  const NoiseTrial *t = static_cast<const NoiseTrial *>(refCon);
  return NoiseLevelWithBand(t->inWidth, t->width, t->height, t->bestShift, weight, t->tempLine, t->inBuffer1,
                            t->inBuffer2, t->band);
}

// Index of the smallest value (the first of equal ones).
int MinIndex(const float *values, int n) { return int(std::min_element(values, values + n) - values); }

void FineRow(BZ_AvNoiseAtWeightProc noiseAt, void *refCon, float centre, float row[kWeightRow]) {
  for (int k = 0; k < kWeightRow; ++k) row[k] = noiseAt(refCon, centre - 0.25f + 0.0625f * float(k));
}

}  // namespace

// Only the luma bytes (odd) are counted, of both frames on the same rows, so the two histograms
// hold equal totals.
void BZ_AvCreateHistogramMapping(SInt32 outWidth, SInt32 width, SInt32 outHeight, const UInt8 *inBuffer1,
                                 const UInt8 *inBuffer2, UInt8 yTable[256]) {
  UInt32 count1[256] = {};
  UInt32 count2[256] = {};
  const ptrdiff_t lineSize = ptrdiff_t(width) * 2;
  const SInt32 step = OddLineStep(outHeight - 72);
  // A wider outWidth is cut to the buffer width so no count reads past a line.
  const SInt32 pixels = std::clamp<SInt32>(outWidth, 0, width);
  for (SInt32 k = 0; k < kBZ_AvNumPhaseLines; ++k) {
    const SInt32 row = 36 + k * step;
    if (row >= outHeight) break;
    const UInt8 *line1 = inBuffer1 + row * lineSize;
    const UInt8 *line2 = inBuffer2 + row * lineSize;
    for (SInt32 x = 0; x < pixels; ++x) {
      ++count1[line1[2 * x + 1]];
      ++count2[line2[2 * x + 1]];
    }
  }
  CO_MatchHistograms(count1, count2, yTable);
}

float BZ_AvGetRelativePhase(SInt32 inWidth, const UInt8 *linePtr1, const UInt8 *linePtr2,
                            const UInt8 yTable[256]) {
  float diff[kNumShifts];
  for (SInt32 s = -kBZ_AvMaxShift; s <= kBZ_AvMaxShift; ++s) {
    SInt32 sum = 0;
    for (SInt32 x = kPhaseFirstPixel; x <= inWidth - 9; ++x)
      sum += std::abs(int(yTable[linePtr1[2 * x + 1]]) - int(linePtr2[2 * (x - s) + 1]));
    diff[s + kBZ_AvMaxShift] = float(sum);
  }
  float position, value;
  // The fitted position is in diff's index units; subtracting 8 turns it into a shift.
  // kBZ_AvNoPhase (100) lies far outside -8..8, so callers can test for it.
  if (!GL_GetArrayMinimumF_Ext(kNumShifts, diff, &position, &value)) return float(kBZ_AvNoPhase);
  return position - float(kBZ_AvMaxShift);
}

SInt32 BZ_AvGetSignedLineDiff(SInt32 width, const UInt8 *linePtr1, const UInt8 *linePtr2, const UInt8 yTable[256]) {
  SInt32 sum = 0;
  // Signed, so differences of opposite sign cancel, unlike the absolute sums of the phase search.
  for (SInt32 x = 0; x < width; ++x) sum += int(yTable[linePtr1[2 * x + 1]]) - int(linePtr2[2 * x + 1]);
  return sum;
}

float BZ_AvGetFrameNoiseLevel(SInt32 inWidth, SInt32 width, SInt32 height, float bestShift, float curWeight,
                              float *tempLine, const UInt8 *inBuffer1, const UInt8 *inBuffer2) {
  // The scratch band holds 16 lines of width x 2 bytes and lives only for this call.
  std::vector<UInt8> band(size_t(width) * 2 * kBZ_AvBandLines);
  return NoiseLevelWithBand(inWidth, width, height, bestShift, curWeight, tempLine, inBuffer1, inBuffer2,
                            band.data());
}

float BZ_AvSearchBestWeight(BZ_AvNoiseAtWeightProc noiseAt, void *refCon) {
  float coarse[kWeightRow];
  for (int k = 0; k < kWeightRow; ++k) coarse[k] = noiseAt(refCon, 0.125f * float(k));
  const int c = MinIndex(coarse, kWeightRow);
  // The centre is held to 0.25..0.75 so that the fine row stays within 0..1; a coarse minimum at k
  // = 0 gives a row over 0..0.5.
  float centre = std::clamp(0.125f * float(c), 0.25f, 0.75f);

  float fine[kWeightRow];
  FineRow(noiseAt, refCon, centre, fine);
  const int f = MinIndex(fine, kWeightRow);
  // The conditions keep the moved row inside 0..1: c = 3 clamps the centre to 0.375 and moving
  // gives 0.25, a row over 0..0.5, while c = 2 would push the row below 0. Either way the search
  // costs 18 or 27 noise measures.
  if (f < 2 && c >= 3) {
    centre -= 0.125f;
    FineRow(noiseAt, refCon, centre, fine);
  } else if (f >= 7 && c <= 5) {
    centre += 0.125f;
    FineRow(noiseAt, refCon, centre, fine);
  }
  float p, value;
  GL_GetArrayMinimumF_Ext(kWeightRow, fine, &p, &value);
  // No usable minimum (every value +infinity or NaN) leaves the centre.
  if (!(p >= 0.0f && p <= float(kWeightRow - 1))) p = 4.0f;
  // A fine minimum at p = 4.5 with centre 0.5 gives 0.5 - 0.25 + 0.28125 = 0.53125.
  return std::clamp(centre - 0.25f + 0.0625f * p, 0.0f, 1.0f);
}

float BZ_AvInterpNoiseGain(float shift) {
  SInt32 intShift;
  float fracShift, coeff[4];
  BZ_AvGetFracShift(shift, &intShift, &fracShift);
  if (std::fabs(fracShift) < kBZ_AvMinFracShift) return 1.0f;
  BZ_GetInterpCoeff(fracShift, coeff);
  // Shift 0.5 gives the coefficients -1/16, 9/16, 9/16, -1/16 and a gain of 164/256 = 0.640625.
  return coeff[0] * coeff[0] + coeff[1] * coeff[1] + coeff[2] * coeff[2] + coeff[3] * coeff[3];
}

float BZ_AvGetBestWeight(SInt32 inWidth, SInt32 width, SInt32 height, float bestShift, float *tempLine,
                         const UInt8 *inBuffer1, const UInt8 *inBuffer2) {
  std::vector<UInt8> band(size_t(width) * 2 * kBZ_AvBandLines);
  // The interpolation of a fractional shift averages movie 2's luma noise down (its power times the gain g)
  // along with its detail, and the quietest average would lean on movie 2 for that alone. Movie 1's luma is
  // measured through a symmetric [a, 1 - 2a, a] of the same gain, so that the weight follows the captures'
  // own noise.
  const float gain = BZ_AvInterpNoiseGain(bestShift);
  std::vector<UInt8> smoothed;
  if (gain < 1.0f) {
    // The smaller root of 2a² + (1 - 2a)² = gain, so the centre tap stays the largest; gain
    // 0.640625 gives a ≈ 0.107. Below a gain of 1/3 there is no real root, and the clamp gives a =
    // 1/3, the lowest gain such a filter reaches.
    const float a = (2.0f - std::sqrt(std::max(6.0f * gain - 2.0f, 0.0f))) / 6.0f;
    const size_t lineSize = size_t(width) * 2;
    // The whole frame is copied so that chroma and each line's first and last luma keep their
    // values; only inner luma is replaced, from its neighbours' luma bytes 2 apart.
    smoothed.assign(inBuffer1, inBuffer1 + lineSize * size_t(height));
    for (SInt32 y = 0; y < height; ++y) {
      const UInt8 *in = inBuffer1 + lineSize * size_t(y);
      UInt8 *out = smoothed.data() + lineSize * size_t(y);
      for (SInt32 x = 1; x + 1 < width; ++x) {
        const float v = a * float(in[2 * x - 1]) + (1.0f - 2.0f * a) * float(in[2 * x + 1]) + a * float(in[2 * x + 3]);
        out[2 * x + 1] = UInt8(std::clamp(v + 0.5f, 0.0f, 255.0f));
      }
    }
    // The smoothed copy stays in scope until the search has returned.
    inBuffer1 = smoothed.data();
  }
  NoiseTrial trial{inWidth, width, height, bestShift, tempLine, inBuffer1, inBuffer2, band.data()};
  return BZ_AvSearchBestWeight(NoiseAtWeight, &trial);
}

void BZ_GetFrameBestShiftAndWeight(const BZ_AvParams *avParams, const UInt8 *inBuffer1, const UInt8 *inBuffer2,
                                   float *bestShift, float *bestWeight, float *weight) {
  const SInt32 width = avParams->width, height = avParams->height, inWidth = avParams->inWidth;
  const ptrdiff_t lineSize = ptrdiff_t(width) * 2;
  UInt8 yTable[256];
  BZ_AvCreateHistogramMapping(inWidth, width, height, inBuffer1, inBuffer2, yTable);

  // Height 480 gives step 440 / 20 = 22, made 21, so the lines run 20, 41, ..., 419.
  const SInt32 step = OddLineStep(height - 40);
  float phases[kBZ_AvNumPhaseLines];
  SInt32 n = 0;
  for (SInt32 k = 0; k < kBZ_AvNumPhaseLines; ++k) {
    const SInt32 row = 20 + k * step;
    if (row >= height) break;
    const float phase =
        BZ_AvGetRelativePhase(inWidth, inBuffer1 + row * lineSize, inBuffer2 + row * lineSize, yTable);
    if (phase != float(kBZ_AvNoPhase)) phases[n++] = phase;
  }
  if (n == 0) {
    *bestShift = 0.0f;
    *bestWeight = 0.5f;
    *weight = 0.0f;
    return;
  }
  float stdDev;
  std::vector<Boolean> outliers(size_t(n), false);
  *bestShift = GL_GetAverageNoOutliers(phases, n, &stdDev, outliers.data());
  *weight = std::sqrt(float(n));
  *bestWeight = BZ_AvGetBestWeight(inWidth, width, height, *bestShift, avParams->analysisLine, inBuffer1, inBuffer2);
}

Boolean BZ_AvCombineSampleResults(const BZ_AvDlgTaskData *avDlgTaskData, float *shift, float *weight) {
  double sumWeight = 0.0, sumShift = 0.0, sumBestWeight = 0.0;
  for (int s = 0; s < kBZ_NumTestFrames; ++s) {
    const float w = avDlgTaskData->weight[s];
    const float bs = avDlgTaskData->bestShift[s];
    const float bw = avDlgTaskData->bestWeight[s];
    // A weight that is not above 0 (NaN included) drops the whole sample.
    if (!(w > 0.0f) || !std::isfinite(w) || !std::isfinite(bs) || !std::isfinite(bw)) continue;
    sumWeight += w;
    sumShift += double(w) * bs;
    sumBestWeight += double(w) * bw;
  }
  // When every sample was dropped, both outputs keep their values and the caller must fall back on
  // its own.
  if (!(sumWeight > 0.0)) return false;
  *shift = std::clamp(float(sumShift / sumWeight), -float(kBZ_AvMaxShift), float(kBZ_AvMaxShift));
  *weight = std::clamp(float(sumBestWeight / sumWeight), 0.0f, 1.0f);
  return true;
}
