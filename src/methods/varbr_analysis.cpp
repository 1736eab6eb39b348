// The analysis of varying brightness: curve, extrema, regularity and correction factors.
#include "methods/varbr_analysis.h"

#include "engine/runtime/application_errors.h"
#include "engine/runtime/project_types.h"
#include "engine/runtime/shell_senders.h"
#include "general/memory_lists.h"
#include "general/minimum_smoothing.h"
#include "general/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The most extrema taken from one index list to fill a single gap that is too wide; the search
// stops once it has this many.
constexpr SInt32 kMaxExtraExtrema = 4;

// The runs of both lists during the alternating walk.
struct Walk {
  // numFactors, range and both lists must be set by the aggregate initializer before Start; the
  // lists are only read.
  SInt32 numFactors, range;
  const SInt32 *minIndex, *maxIndex;
  // findNextMax names the kind the next Step searches; each kind's start, end and length describe
  // its latest run as BZ_GetNextConstIndexInterval left it.
  Boolean findNextMax = false;
  SInt32 minStart = 0, minEnd = 0, minLen = 0;
  SInt32 maxStart = 0, maxEnd = 0, maxLen = 0;

  // True only when both first runs qualify; callers then report no extrema at all.
  bool Start() {
    BZ_VbStartMinMaxRangeSearch(numFactors, range, minIndex, maxIndex, &findNextMax, &minStart, &minEnd, &minLen,
                                &maxStart, &maxEnd, &maxLen);
    return minLen >= range && maxLen >= range;
  }
  // One step: the next run of the kind due. False when the walk ends; *foundMax tells which kind was found.
  bool Step(bool *foundMax) {
    *foundMax = findNextMax;
    // Each search begins one past the start of the latest run of the other kind, so the runs found
    // alternate in increasing position.
    if (findNextMax) {
      maxStart = minStart + 1;
      BZ_GetNextConstIndexInterval(numFactors, range, maxIndex, &maxStart, &maxEnd, &maxLen);
      findNextMax = false;
    } else {
      minStart = maxStart + 1;
      BZ_GetNextConstIndexInterval(numFactors, range, minIndex, &minStart, &minEnd, &minLen);
      findNextMax = true;
    }
    // Only the kind just searched has changed, and the step before left both qualifying, so this
    // fails exactly when that search found no qualifying run.
    return minLen >= range && maxLen >= range;
  }
  // Stops the walk once the start of the kind due next reaches n - 2 range; for example, n 100 and
  // range 10 stop it from start 80 on.
  bool PastLimit() const {
    const SInt32 limit = numFactors - 2 * range;
    return findNextMax ? maxStart >= limit : minStart >= limit;
  }
};

}  // namespace

// The spread is the mean absolute deviation of the n - 1 ratios; with no array or no ratio nothing
// changes.
void BZ_VbCorrectRelBrOutliers(float *relBr, SInt32 numFactors) {
  const SInt32 m = numFactors - 1;
  if (relBr == nullptr || m <= 0) return;
  float mean = 0.0f;
  for (SInt32 i = 0; i < m; ++i) mean += relBr[i];
  mean /= float(m);
  float dev = 0.0f;
  for (SInt32 i = 0; i < m; ++i) dev += std::fabs(relBr[i] - mean);
  dev /= float(m);
  SInt32 last = 0;  // the first index after the last good ratio
  for (SInt32 i = 0; i < m; ++i) {
    // The negated comparison makes a ratio that is not a number count as bad.
    if (!(std::fabs(relBr[i] - mean) < 3.0f * dev)) continue;
    // A bad stretch last ... i - 1 has just ended at the good ratio i. A stretch at the very start
    // takes relBr[i] on both sides, and one closed by the last ratio (i == n - 2) is filled flat
    // with its left value.
    if (last < i) {
      const float a = last > 0 ? relBr[last - 1] : relBr[i];
      const float b = i == numFactors - 2 ? a : relBr[i];
      // Samples the line at half steps: last 3, i 5, a 1.0 and b 1.2 give 1.05 and 1.15, so
      // neither neighbour is repeated.
      for (SInt32 j = last; j < i; ++j) relBr[j] = a + (b - a) * (float(j - last) + 0.5f) / float(i - last);
    }
    last = i + 1;
  }
}

void BZ_GetNextConstIndexInterval(SInt32 numFactors, SInt32 range, const SInt32 *index, SInt32 *indexStart,
                                  SInt32 *indexEnd, SInt32 *curLen) {
  if (index == nullptr || indexStart == nullptr || indexEnd == nullptr || curLen == nullptr) return;
  // Trace with range 3 and index 5 5 7 7 7 9 from 0: the 5s stop at length 2 and counting restarts
  // at 2; the 7s reach 3, and the change at 5 returns start 2, end 5, length 3.
  const SInt32 limit = numFactors - range;
  *indexEnd = *indexStart;
  // Entries from the limit on were never written.
  if (*indexStart < 0 || *indexStart >= limit) {
    *curLen = 0;
    return;
  }
  SInt32 value = index[*indexStart];
  *curLen = 1;
  for (SInt32 i = *indexStart + 1; i < limit; ++i) {
    *indexEnd = i;
    if (index[i] != value) {
      // A run that falls short is dropped and counting restarts at the entry that differs; a
      // qualifying run that reaches the limit ends the loop with *indexEnd at limit - 1.
      if (*curLen >= range) return;
      *indexStart = i;
      value = index[i];
      *curLen = 1;
    } else {
      ++*curLen;
    }
  }
}

void BZ_VbStartMinMaxRangeSearch(SInt32 numFactors, SInt32 range, const SInt32 *minIndex, const SInt32 *maxIndex,
                                 Boolean *findNextMax, SInt32 *minIndexStart, SInt32 *minIndexEnd, SInt32 *curMinLen,
                                 SInt32 *maxIndexStart, SInt32 *maxIndexEnd, SInt32 *curMaxLen) {
  *findNextMax = false;
  *minIndexStart = *maxIndexStart = 0;
  // Both lists are searched from 0; when either has no qualifying run the caller sees the short
  // length and the order flag stays false.
  BZ_GetNextConstIndexInterval(numFactors, range, minIndex, minIndexStart, minIndexEnd, curMinLen);
  BZ_GetNextConstIndexInterval(numFactors, range, maxIndex, maxIndexStart, maxIndexEnd, curMaxLen);
  if (*curMinLen < range || *curMaxLen < range) return;
  // The min counts as later only when it starts two or more places after the max; equal starts, or
  // a min one place later, fall to the tie cases below.
  if (*minIndexStart > *maxIndexStart + 1) {
    *findNextMax = true;  // the max came first
  } else if (*maxIndexStart > *minIndexStart) {
    *findNextMax = false;  // the min came first
  } else if (*maxIndexEnd > *minIndexStart) {
    // Both start together: the min that follows the max.
    *minIndexStart = *maxIndexStart + 1;
    // Re-searching the min from one past the max start puts the first pair in the order max, then
    // min.
    BZ_GetNextConstIndexInterval(numFactors, range, minIndex, minIndexStart, minIndexEnd, curMinLen);
    *findNextMax = true;
  } else {
    *maxIndexStart = *minIndexStart + 1;
    // Otherwise the max is re-searched past the min start, so the first pair is min, then max.
    BZ_GetNextConstIndexInterval(numFactors, range, maxIndex, maxIndexStart, maxIndexEnd, curMaxLen);
    *findNextMax = false;
  }
}

SInt32 BZ_VbFindNumMinMaxIndexesForRange(const double *absBr, SInt32 numFactors, SInt32 range, SInt32 *minIndex,
                                         SInt32 *maxIndex) {
  // Needs range of at least 1; windows start below n - range, so entries from n - range on keep
  // what they held.
  if (absBr == nullptr || minIndex == nullptr || maxIndex == nullptr || range < 1) return 0;
  for (SInt32 i = 0; i < numFactors - range; ++i) {
    double lo = 0, hi = 0;
    SInt32 loIndex = 0, hiIndex = 0;
    // The offsets reported within the window are clamped to at least 0 and made absolute by adding
    // the window start i.
    GL_GetArrayMinMaxF64(range, absBr + i, &lo, &hi, &loIndex, &hiIndex);
    minIndex[i] = i + std::max<SInt32>(loIndex, 0);
    maxIndex[i] = i + std::max<SInt32>(hiIndex, 0);
  }
  // The walk reads the lists just written, so the score measures how long and steady the
  // alternating runs are for this range.
  Walk walk{numFactors, range, minIndex, maxIndex};
  if (!walk.Start()) return 0;
  SInt32 score = walk.minLen + walk.maxLen;
  bool foundMax = false;
  // Each step that keeps both kinds qualifying adds a run length; a failed search or PastLimit
  // ends the scoring.
  while (walk.Step(&foundMax)) {
    score += foundMax ? walk.minLen : walk.maxLen;
    if (walk.PastLimit()) break;
  }
  return score;
}

// The lists must come from BZ_VbFindNumMinMaxIndexesForRange with the same maxRange, because run
// starts are turned into positions with it.
SInt32 BZ_VbGetMinMax(const double *absBr, SInt32 numFactors, SInt32 maxRange, const SInt32 *maxIndex,
                      const SInt32 *minIndex, float *minMax, SInt32 *minMaxIndex) {
  if (absBr == nullptr || maxIndex == nullptr || minIndex == nullptr || minMax == nullptr || minMaxIndex == nullptr)
    return 0;
  Walk walk{numFactors, maxRange, minIndex, maxIndex};
  if (!walk.Start()) return 0;
  SInt32 count = 0;
  auto add = [&](SInt32 runStart) {
    // Never writes past n entries, the size of both output arrays.
    if (count >= numFactors) return;
    // When the first window holding an extremum at p already reports it, the run begins at p -
    // range + 1, so this gives p back: range 4 and run start 7 give 10.
    const SInt32 position = runStart + maxRange - 1;
    minMaxIndex[count] = position;
    minMax[count] = float(absBr[position]);
    ++count;
  };
  // A set findNextMax means the max run lies first, so the first two extrema are added in position
  // order.
  if (walk.findNextMax) {
    add(walk.maxStart);
    add(walk.minStart);
  } else {
    add(walk.minStart);
    add(walk.maxStart);
  }
  bool foundMax = false;
  while (walk.Step(&foundMax)) {
    // foundMax names the kind just searched, and the start of its new run gives the next extremum.
    add(foundMax ? walk.maxStart : walk.minStart);
    if (walk.PastLimit()) break;
  }
  return count;
}

SInt32 BZ_VbGetNextIndexBetweenMinMax(const SInt32 *indexList, SInt32 numFactors, SInt32 range, SInt32 index1,
                                      SInt32 index2, SInt32 *startIndex) {
  if (indexList == nullptr || startIndex == nullptr) return 0;
  const SInt32 limit = numFactors - range;
  // Skips every entry at or below index1. The first entry above it must lie below index2 and
  // repeat for range entries, else the result is 0 with *startIndex left at that entry.
  SInt32 i = std::max<SInt32>(*startIndex, 0);
  while (i < limit && indexList[i] <= index1) ++i;
  *startIndex = i;
  if (i >= limit || indexList[i] >= index2) return 0;
  const SInt32 value = indexList[i];
  for (SInt32 k = 1; k < range; ++k)
    if (i + k >= limit || indexList[i + k] != value) return 0;
  *startIndex = i + range;
  return value;
}

void BZ_VbCorrectMinMaxOutliers(const double *absBr, SInt32 numFactors, SInt32 range, const SInt32 *minIndex,
                                const SInt32 *maxIndex, SInt32 *numMinMax, SInt32 *minMaxIndex) {
  if (absBr == nullptr || minIndex == nullptr || maxIndex == nullptr || numMinMax == nullptr || minMaxIndex == nullptr)
    return;
  // Works on the spacings of consecutive extrema: avDist is their mean and dev their mean absolute
  // deviation. Fewer than 2 extrema leave everything as it is.
  SInt32 count = *numMinMax;
  if (count < 2) return;
  float avDist = 0.0f;
  for (SInt32 i = 0; i + 1 < count; ++i) avDist += float(minMaxIndex[i + 1] - minMaxIndex[i]);
  avDist /= float(count - 1);
  float dev = 0.0f;
  for (SInt32 i = 0; i + 1 < count; ++i) dev += std::fabs(float(minMaxIndex[i + 1] - minMaxIndex[i]) - avDist);
  dev /= float(count - 1);

  // Moves entries i + 1 ... up by `by` places.
  auto openGap = [&](SInt32 i, SInt32 by) {
    // Copies from the top down so that no entry is overwritten before it is moved; callers keep
    // count + by within n.
    for (SInt32 j = count - 1; j > i; --j) minMaxIndex[j + by] = minMaxIndex[j];
  };
  // Only inner gaps are tested (entries 1 and 2 up to count - 3 and count - 2), and count grows as
  // pairs are inserted.
  for (SInt32 i = 1; i < count - 2; ++i) {
    const SInt32 a = minMaxIndex[i], b = minMaxIndex[i + 1];
    const float e = std::fabs(float(b - a) - avDist);
    // The negated comparison skips a spacing that is not a number.
    if (!(e > 3.0f * dev)) continue;
    SInt32 extras[kMaxExtraExtrema];
    SInt32 k = 0;
    bool maximaFound = false, minimaFound = false;
    // Maxima are searched first. The first list that yields any extremum between a and b supplies
    // all of them, each search going on from the one found before.
    for (const SInt32 *list : {maxIndex, minIndex}) {
      SInt32 position = 0, from = a;
      while (k < kMaxExtraExtrema) {
        const SInt32 extra = BZ_VbGetNextIndexBetweenMinMax(list, numFactors, range, from, b, &position);
        if (extra == 0) break;
        extras[k++] = extra;
        from = extra;
      }
      if (k > 0) {
        (list == maxIndex ? maximaFound : minimaFound) = true;
        break;
      }
    }
    // The larger value marks a as a maximum; this decides where the found extrema go.
    const bool aIsMax = absBr[a] > absBr[b];
    if (k > 0) {
      // The arrays hold n entries; what does not fit is not inserted.
      k = std::min(k, (numFactors - count) / 2);
      if (k <= 0) continue;
      openGap(i, 2 * k);
      // When the found extrema are of a's own kind, a midpoint must come first to keep the kinds
      // alternating: a max at 20, a found max at 40 and b at 60 give 20, 30, 40, 60.
      const SInt32 off = (aIsMax && maximaFound) || (!aIsMax && minimaFound) ? 1 : 0;
      for (SInt32 j = 0; j < k; ++j) minMaxIndex[i + 1 + off + 2 * j] = extras[j];
      for (SInt32 j = 0; j < k; ++j) {
        // Each filler lies halfway between its new neighbours, rounded to the nearer position.
        const SInt32 at = i + 2 - off + 2 * j;
        minMaxIndex[at] = SInt32(0.5f + float(minMaxIndex[at - 1] + minMaxIndex[at + 1]) * 0.5f);
      }
    } else {
      // With nothing found, k pairs are guessed from the excess: avDist 10 and a gap of 50 give e
      // 40 and k = int(0.5 + 30 / 20) = 2, so four positions 10 apart. A gap shorter than avDist
      // gives k 0 and is left.
      k = SInt32(0.5f + (e - avDist) / (2.0f * avDist));
      k = std::min(k, (numFactors - count) / 2);
      if (k <= 0) continue;
      openGap(i, 2 * k);
      // The step is an integer, so a remainder lengthens the spacing before b; for example, a gap
      // of 52 gives step 10 and a last spacing of 12.
      const SInt32 step = (b - a) / (2 * k + 1);
      for (SInt32 j = 1; j <= 2 * k; ++j) minMaxIndex[i + j] = SInt32(0.5f + float(j * step + a));
    }
    count += 2 * k;
    // Skips the inserted entries, so the next gap tested starts at b.
    i += 2 * k;
  }
  *numMinMax = count;
}

void BZ_VbGetAvPeriodAmpl(SInt32 numMinMax, const float *minMax, const SInt32 *minMaxIndex, float *avAmpl,
                          float *amplStddev, float *avPeriod, float *avPeriodStddev) {
  *avAmpl = *amplStddev = *avPeriod = *avPeriodStddev = 0.0f;
  if (minMax == nullptr || minMaxIndex == nullptr || numMinMax < 2) return;
  const SInt32 m = numMinMax - 1;
  std::vector<float> ampl(static_cast<size_t>(m)), period(static_cast<size_t>(m));
  for (SInt32 i = 1; i < numMinMax; ++i) {
    const float hi = std::max(minMax[i - 1], minMax[i]), lo = std::min(minMax[i - 1], minMax[i]);
    // Each pair's amplitude is half its difference over the larger value, so 1.0 and 0.8 give 0.1;
    // a larger value that is not positive gives 0 instead of a division by it.
    ampl[size_t(i - 1)] = hi > 0.0f ? (hi - lo) * 0.5f / hi : 0.0f;
    period[size_t(i - 1)] = float(minMaxIndex[i] - minMaxIndex[i - 1]);
  }
  for (SInt32 i = 0; i < m; ++i) {
    *avAmpl += ampl[size_t(i)];
    *avPeriod += period[size_t(i)];
  }
  *avAmpl /= float(m);
  *avPeriod /= float(m);
  for (SInt32 i = 0; i < m; ++i) {
    *amplStddev += std::fabs(ampl[size_t(i)] - *avAmpl);
    *avPeriodStddev += std::fabs(period[size_t(i)] - *avPeriod);
  }
  *amplStddev /= float(m);
  *avPeriodStddev /= float(m);
}

void BZ_VbRescaleAbsBr(double *absBr, SInt32 numFactors, SInt32 numMinMax, const SInt32 *minMaxIndex) {
  if (absBr == nullptr || minMaxIndex == nullptr || numMinMax < 4) return;
  // e1 and e2 are the last even and the last odd entries, which are the last extrema of the kinds
  // of entries 0 and 1: 7 extrema give 6 and 5, and 6 give 4 and 5.
  const SInt32 e1 = ((numMinMax - 1) / 2) * 2, e2 = ((numMinMax - 2) / 2) * 2 + 1;
  const SInt32 p0 = minMaxIndex[0], p1 = minMaxIndex[1], pe1 = minMaxIndex[e1], pe2 = minMaxIndex[e2];
  // Equal first and last positions would leave the exponent without a span, so the curve stays as
  // it is.
  if (pe1 == p0 || pe2 == p1) return;
  // g1 is the per-sample factor that undoes the growth from p0 to pe1: a curve rising by a factor
  // of 1.01 each sample gives 1 / 1.01.
  const double g1 = std::pow(absBr[p0] / absBr[pe1], 1.0 / double(pe1 - p0));
  const double g2 = std::pow(absBr[p1] / absBr[pe2], 1.0 / double(pe2 - p1));
  const double g = (g1 + g2) / 2.0;
  double scale = 1.0;
  // Sample i is multiplied by g to the power i, so absBr[0] is unchanged and a steady geometric
  // drift cancels.
  for (SInt32 i = 1; i < numFactors; ++i) {
    scale *= g;
    absBr[i] *= scale;
  }
}

void BZ_VbSmoothenAbsBr(double *absBr, SInt32 numFactors, SInt32 numMinMax) {
  if (absBr == nullptr || numMinMax <= 0) return;
  // With about two extrema a period, 2 n / numMinMax is the period in samples and a quarter of it
  // the width: n 400 and 20 extrema give 40, then 10, which is cut to 9.
  SInt32 w = (2 * numFactors / numMinMax) / 4;
  if (w <= 4) return;
  w = std::min<SInt32>(w, 9);
  // Even widths drop to the odd width below so the window has a centre sample.
  if (w == 6) w = 5;
  if (w == 8) w = 7;
  float c[9] = {};
  // If the coefficients cannot be made, the curve is left unsmoothed.
  if (NR_GetSavitzkiGolayFilter(c, w, 3) != noErr) return;
  // Reads from a copy so that each window sees unsmoothed samples, not outputs already written.
  const std::vector<double> t(absBr, absBr + numFactors);
  // Windows stop one sample early, so the first w / 2 and the last w / 2 + 1 samples keep their
  // values; w 5 leaves two at the start and three at the end.
  for (SInt32 i = 0; i + w <= numFactors - 1; ++i) {
    double sum = 0.0;
    for (SInt32 k = 0; k < w; ++k) sum += double(c[k]) * t[size_t(i + k)];
    absBr[i + w / 2] = sum;
  }
}

void BZ_CalcVbFactors(const double *absBr, float *vbFactors, SInt32 numFactors, SInt32 numMinMax,
                      const SInt32 *minMaxIndex) {
  if (absBr == nullptr || vbFactors == nullptr || minMaxIndex == nullptr || numMinMax < 2) return;
  // The maxima are every second extremum, from the first or from the second.
  const SInt32 first = absBr[minMaxIndex[0]] > absBr[minMaxIndex[1]] ? 0 : 1;
  SInt32 q = minMaxIndex[first];
  double v = absBr[q];
  // Before the first maximum the envelope is that maximum held flat, so the maximum itself gets
  // factor 1.
  for (SInt32 i = 0; i < q && i < numFactors; ++i) vbFactors[i] = float(v / absBr[i]);
  for (SInt32 k = first + 2; k < numMinMax; k += 2) {
    const SInt32 q2 = minMaxIndex[k];
    const double v2 = absBr[q2];
    for (SInt32 i = q; i < q2 && i < numFactors; ++i) {
      // f falls from 1 at q towards 0 at q2 and blends the two maxima: 1.0 at 10 and 1.2 at 20
      // with absBr[15] 0.9 give an envelope of 1.1 and a factor of about 1.222.
      const double f = double(q2 - i) / double(q2 - q);
      vbFactors[i] = float(((1.0 - f) * v2 + f * v) / absBr[i]);
    }
    q = q2;
    v = v2;
  }
  // After the last maximum the envelope keeps its value.
  for (SInt32 i = q; i < numFactors; ++i) vbFactors[i] = float(v / absBr[i]);
}

OSStatus BZ_VbCalcFactorTable(float *relBr, SInt32 numFactors, float *vbFactors, float *avPeriod, float *avAmpl) {
  if (relBr == nullptr || vbFactors == nullptr || avPeriod == nullptr || avAmpl == nullptr) return paramErr;
  const SInt32 n = numFactors;
  if (n <= 8) return kBZ_VbPeriodNotFndErr;
  std::vector<float> minMax(static_cast<size_t>(n));
  std::vector<SInt32> minIndex(static_cast<size_t>(n)), maxIndex(static_cast<size_t>(n)), minMaxIndex(static_cast<size_t>(n)), counts(static_cast<size_t>(n));
  std::vector<double> absBr(static_cast<size_t>(n));
  BZ_VbCorrectRelBrOutliers(relBr, n);
  // The curve starts at 1 and is the running product of the corrected ratios, so absBr[i] is the
  // brightness of sample i relative to sample 0.
  absBr[0] = 1.0;
  for (SInt32 i = 0; i < n - 1; ++i) absBr[size_t(i) + 1] = absBr[size_t(i)] * double(relBr[i]);

  SInt32 numMinMax = 0;
  // The first pass finds extrema on the raw curve, removes the drift and smooths it; the second
  // pass finds them again on that result, and the factors come from it.
  for (int pass = 0; pass < 2; ++pass) {
    // Scores every range from 2 to n / 3 - 1; n 30 scores ranges 2 to 9. hiIndex below counts from
    // counts[2], so range is 2 + hiIndex.
    for (SInt32 r = 2; r < n / 3; ++r)
      counts[size_t(r)] = BZ_VbFindNumMinMaxIndexesForRange(absBr.data(), n, r, minIndex.data(), maxIndex.data());
    SInt32 lo = 0, hi = 0, loIndex = 0, hiIndex = 0;
    GL_GetArrayMinMaxS32(n / 3 - 2, counts.data() + 2, &lo, &hi, &loIndex, &hiIndex);
    const SInt32 range = 2 + std::max<SInt32>(hiIndex, 0);
    // The scoring loop left the lists filled for its last range, so they are refilled for the
    // chosen one before extrema are read.
    BZ_VbFindNumMinMaxIndexesForRange(absBr.data(), n, range, minIndex.data(), maxIndex.data());
    numMinMax = BZ_VbGetMinMax(absBr.data(), n, range, maxIndex.data(), minIndex.data(), minMax.data(),
                               minMaxIndex.data());
    // Fewer than 4 extrema give no period and are too few for the drift removal.
    if (numMinMax < 4) return kBZ_VbPeriodNotFndErr;
    BZ_VbCorrectMinMaxOutliers(absBr.data(), n, range, minIndex.data(), maxIndex.data(), &numMinMax,
                               minMaxIndex.data());
    // Refreshes the values at every position, including those inserted for outliers, from the
    // current curve.
    for (SInt32 i = 0; i < numMinMax; ++i) minMax[size_t(i)] = float(absBr[size_t(minMaxIndex[size_t(i)])]);
    if (pass == 0) {
      BZ_VbRescaleAbsBr(absBr.data(), n, numMinMax, minMaxIndex.data());
      BZ_VbSmoothenAbsBr(absBr.data(), n, numMinMax);
    }
  }
  float amplStddev = 0.0f, periodStddev = 0.0f;
  BZ_VbGetAvPeriodAmpl(numMinMax, minMax.data(), minMaxIndex.data(), avAmpl, &amplStddev, avPeriod, &periodStddev);
  // The variation counts as regular only when both mean absolute deviations stay within half their
  // means; vbFactors has not been written before this point.
  if (amplStddev > 0.5f * *avAmpl || periodStddev > 0.5f * *avPeriod) return kBZ_VbPeriodNotFndErr;
  BZ_CalcVbFactors(absBr.data(), vbFactors, n, numMinMax, minMaxIndex.data());
  return noErr;
}

OSStatus BZ_VbEvaluateResult(BZ_VbParams *vbParams) {
  if (vbParams == nullptr || vbParams->relBr == nullptr || vbParams->numFrames <= 0) return paramErr;
  BZ_VbDlgTaskData *data = gBZ.dlgTaskData.vbDlgTaskData;
  if (data == nullptr) return paramErr;
  // n counts samples: two per frame when interlaced.
  const SInt32 n = vbParams->interlaced ? 2 * vbParams->numFrames : vbParams->numFrames;
  float *factors = nullptr;
  OSStatus err = GL_NewPtrClear(size_t(n) * sizeof(float), &factors);
  if (err != noErr) return err;
  float avPeriod = 0.0f, avAmpl = 0.0f;
  if ((err = BZ_VbCalcFactorTable(vbParams->relBr, n, factors, &avPeriod, &avAmpl)) != noErr) {
    // A failed analysis keeps the table of the last good one: a zero table would turn every picture black.
    GL_DisposePtr(&factors);
    return err;
  }
  float **table = &data->vbFactors;
  SInt32 *count = &data->numVbFactors;
  // Interlaced tables are kept per field order, so this never touches the table of the other
  // order.
  if (vbParams->interlaced) {
    table = vbParams->topFieldFirst ? &data->vbFactorsTop : &data->vbFactorsBottom;
    count = vbParams->topFieldFirst ? &data->numVbFactorsTop : &data->numVbFactorsBottom;
  }
  // The previous table of this order is freed, and the record takes ownership of the new one.
  if (*table != nullptr) GL_DisposePtr(table);
  *table = factors;
  *count = n;
  data->analyzedVarBr = true;
  // The spacing counts samples: fields take half a frame's time.
  const float sampleDuration = vbParams->interlaced ? 0.5f * vbParams->frameDuration : vbParams->frameDuration;
  // The period is samples times the sample time, so 12 fields at 0.04 s a frame give 0.24 s. The
  // amplitude is sent in per cent; both go with 3 relevant digits.
  err = BZ_SendSetValueRelevantDigitsInDialogEvent(avPeriod * sampleDuration, 3, kBZ_VbPeriodItem);
  const OSStatus err2 = BZ_SendSetValueRelevantDigitsInDialogEvent(100.0f * avAmpl, 3, kBZ_VbAmplitudeItem);
  // Both values are sent even when the first send fails, and the first error is returned.
  return err != noErr ? err : err2;
}
