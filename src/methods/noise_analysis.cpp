// The automatic noise settings: frame measurements and the result.
#include "methods/noise_analysis.h"

#include "engine/runtime/frame_selection.h"
#include "engine/runtime/shell_senders.h"
#include "engine/runtime/working_format.h"
#include "general/statistics.h"
#include "methods/noise_tables.h"
#include "methods/spectral_windows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kMinUsableMean = 48.0f, kMaxUsableMean = 208.0f;
constexpr float kMaxSettingsLevel = 40.0f;
const char *const kChannelNames[3] = {"Y", "Cb", "Cr"};

// The geometry of the measuring grid of one frame.
struct Grid {
  Rect rect;
  SInt32 across, down, strideX, strideY, rowBytes;
  SInt32 count() const { return across * down; }
  // The block's top-left pixel pair (its first byte, a Cb).
  const UInt8 *Block(const UInt8 *buffer, SInt32 index) const {
    const SInt32 row = index / across, col = index % across;
    const SInt32 line = rect.top + row * strideY, pixel = rect.left + col * strideX;
    return buffer + ptrdiff_t(line) * rowBytes + 4 * (pixel / 2);
  }
};

Grid GridOf(const BZ_RnParams *p) {
  Grid g{};
  BZ_RnGetSelRect(p, &g.rect);
  BZ_GetNum16x16Blocks(p->interlaced ? 2 : 1, &g.rect, &g.across, &g.down, &g.strideX, &g.strideY);
  g.across = std::max<SInt32>(g.across, 0);
  g.down = std::max<SInt32>(g.down, 0);
  if (SInt64(g.across) * g.down > kBZ_RnMaxMeasuredBlocks) g.down = kBZ_RnMaxMeasuredBlocks / std::max<SInt32>(g.across, 1);
  g.rowBytes = 2 * p->width;
  return g;
}

// The samples each kind takes from a block, as consecutive bytes.
void Gather2DY(const UInt8 *block, SInt32 rowBytes, UInt8 *bytes) {
  for (int l = 0; l < 16; ++l)
    for (int s = 0; s < 16; ++s) bytes[16 * l + s] = block[ptrdiff_t(l) * rowBytes + 2 * s + 1];
}
void Gather2DC(const UInt8 *block, SInt32 rowBytes, SInt32 channelOffset, UInt8 *bytes) {
  for (int l = 0; l < 8; ++l)
    for (int s = 0; s < 8; ++s) bytes[8 * l + s] = block[ptrdiff_t(l) * rowBytes + 4 * s + channelOffset];
}
void GatherHorizY(const UInt8 *block, UInt8 *bytes) {
  for (int s = 0; s < 16; ++s) bytes[s] = block[2 * s + 1];
}
void GatherHorizC(const UInt8 *block, SInt32 channelOffset, UInt8 *bytes) {
  for (int s = 0; s < 8; ++s) bytes[s] = block[4 * s + channelOffset];
}
void GatherVert(const UInt8 *block, SInt32 rowBytes, SInt32 byte, UInt8 *bytes) {
  for (int l = 0; l < 16; ++l) bytes[l] = block[ptrdiff_t(l) * rowBytes + byte];
}

void Screen(const float *bins, int numBins, float mean, BZ_IndexedNoiseLevel *entry, SInt32 blockIndex,
            SInt32 *numUsable) {
  entry->index = blockIndex;
  entry->noiseLevel = 0;
  if (mean > kMinUsableMean && mean < kMaxUsableMean) {
    float sum = 0.0f;
    for (int i = 0; i < numBins; ++i) sum += bins[i];
    entry->noiseLevelF = sum;
    ++*numUsable;
  } else {
    entry->noiseLevelF = kInfinity;
  }
}

// The random table of the same number of bins (4, 8, 16 or 64).
const float *TableOf(const BZ_RnParams *p, SInt32 numBins) {
  return numBins == 4    ? p->randomPowerTable8
         : numBins == 8  ? p->randomPowerTable16
         : numBins == 16 ? p->randomPowerTable64
                         : p->randomPowerTable256;
}

// The power of a block of white noise over its mean, P / E[P]: a quadratic form of the samples, taken as a
// gamma distribution of shape dof / 2 (mean 1, variance 2 / dof).
class PowerDistribution {
 public:
  explicit PowerDistribution(double dof) : dof_(dof) {
    const double a = std::max(dof, 1.0) / 2, top = 1 + 12 / std::sqrt(a);
    const double logNorm = a * std::log(a) - std::lgamma(a);
    const double dx = top / kSteps;
    double cdf = 0, moment = 0;
    median_ = cut_ = top;
    for (int i = 0; i < kSteps && cdf < kKept; ++i) {
      const double x = (i + 0.5) * dx, pdf = std::exp(logNorm + (a - 1) * std::log(x) - a * x);
      if (cdf < 0.5 && cdf + pdf * dx >= 0.5) median_ = i * dx + (0.5 - cdf) / pdf;
      if (cdf + pdf * dx >= kKept) {
        cut_ = i * dx + (kKept - cdf) / pdf;
        moment += x * (kKept - cdf);
        cdf = kKept;
        break;
      }
      cdf += pdf * dx;
      moment += x * pdf * dx;
    }
    keptMean_ = moment / cdf;
  }
  // The share of noise blocks kept below the cut.
  static constexpr double kKept = 0.999;
  double dof() const { return dof_; }
  // The median of P / E[P], its kKept point and its mean below that point.
  double median() const { return median_; }
  double cut() const { return cut_; }
  double keptMean() const { return keptMean_; }

 private:
  static constexpr int kSteps = 4000;
  double dof_ = 0, median_ = 1, cut_ = 1, keptMean_ = 1;
};

// The distribution of a basis's block power, made once per number of degrees of freedom (one per kind of
// block) and kept: the analysis asks for it for every channel of every sample frame.
const PowerDistribution &DistributionOf(double dof) {
  static std::mutex mutex;
  static std::vector<std::unique_ptr<PowerDistribution>> made;
  const std::lock_guard<std::mutex> lock(mutex);
  for (const auto &d : made)
    if (d->dof() == dof) return *d;
  made.push_back(std::make_unique<PowerDistribution>(dof));
  return *made.back();
}

// The random table of the first row and column of a two-dimensional block (16 bins: 8 x 8, else 16 x 16).
const float *AddTableOf(const BZ_RnParams *p, SInt32 numBins) {
  return numBins == 16 ? p->randomPowerTable64add : p->randomPowerTable256add;
}

// The blocks a channel's noise is measured on: the usable ones whose neighbours are quietest. A block picked
// for its own low power reads low by how much a block's noise power spreads, and that spread hangs on the
// noise's fourth moment (uniform noise spreads less than Gaussian noise: read as Gaussian it came out 10 to
// 40 % high), which the picked blocks cannot tell. Picked by the power of the four blocks beside it, far
// enough that no sample is shared, a block's own white noise is independent of why it was picked, so its
// power measures the noise whatever its distribution; quiet neighbours still keep out detail, which rarely
// stops at a block's edge.
// The order is that of the neighbours' highest power (a neighbour outside the grid does not count, an
// unusable one makes the block last), then the block's own; entries are sorted into it.
void SortByQuietNeighbours(BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, const Grid &g) {
  if (numBlocks <= 0) return;
  const SInt32 stepX = (16 + std::max<SInt32>(g.strideX, 1) - 1) / std::max<SInt32>(g.strideX, 1);
  const SInt32 stepY = (16 + std::max<SInt32>(g.strideY, 1) - 1) / std::max<SInt32>(g.strideY, 1);
  std::vector<float> power(size_t(numBlocks), kInfinity), score(size_t(numBlocks), 0.0f);
  for (SInt32 k = 0; k < numBlocks; ++k)
    if (entries[k].index >= 0 && entries[k].index < numBlocks) power[size_t(entries[k].index)] = entries[k].noiseLevelF;
  for (SInt32 b = 0; b < numBlocks; ++b) {
    const SInt32 row = b / std::max<SInt32>(g.across, 1), col = b % std::max<SInt32>(g.across, 1);
    const SInt32 beside[4][2] = {{row, col - stepX}, {row, col + stepX}, {row - stepY, col}, {row + stepY, col}};
    for (const auto &rc : beside) {
      const SInt32 nb = rc[0] * g.across + rc[1];
      if (rc[0] < 0 || rc[1] < 0 || rc[1] >= g.across || nb >= numBlocks) continue;
      score[size_t(b)] = std::max(score[size_t(b)], power[size_t(nb)]);
    }
  }
  std::stable_sort(entries, entries + numBlocks, [&](const BZ_IndexedNoiseLevel &a, const BZ_IndexedNoiseLevel &b) {
    const bool ua = a.noiseLevelF < kInfinity, ub = b.noiseLevelF < kInfinity;
    if (ua != ub) return ua;
    const float sa = score[size_t(std::clamp<SInt32>(a.index, 0, numBlocks - 1))];
    const float sb = score[size_t(std::clamp<SInt32>(b.index, 0, numBlocks - 1))];
    if (sa != sb) return sa < sb;
    return a.noiseLevelF < b.noiseLevelF;
  });
}

// A sixteenth of the usable blocks, at least kBZ_RnQuietBlocks: some sixty on a 720 x 576 picture, which
// brings the frame's level to within 2 % (16 x 16 blocks) or 4 % (8 x 8 blocks) of the noise's, while the
// quietest surroundings still keep out detail.
SInt32 MeasuredBlocks(SInt32 numUsable) { return std::max<SInt32>(kBZ_RnQuietBlocks, numUsable / 16); }

// Steps 1 to 6 of a channel's level, the block's power bins coming from measure.
//
// The level is that of the mean power of the blocks measured (see SortByQuietNeighbours), which is the
// noise's power for white noise of any distribution. A block with a small detail of its own would raise it,
// so blocks above the point that a block of noise alone passes once in a thousand times are left out: the
// noise's power is first taken from the blocks' median (over the median of P / E[P] of the gamma law of the
// form's degrees of freedom: 0.95 for an 8 x 8 block, 0.99 for 16 x 16), and the mean of the blocks kept is
// divided by the mean of P / E[P] below that point (0.995 to 0.999). Uniform noise, spreading less, has its
// median nearer its mean, which only moves the point a little.
// The spectrum row is the blocks' mean bins brought to that level.
//
// The additional row (first row and column of a two-dimensional block, numAdd bins) is that of white noise
// at the measured level: the screening leaves those bins out, so content that is constant along one
// direction passes as quiet with its power there; ten blocks of two coefficients also scatter. Both ways the
// filter would take detail for noise along the block's first row and column or leave noise there.
template <typename Measure>
float LevelFromQuietest(const BZ_RnParams *p, const Grid &g, BZ_IndexedNoiseLevel *entries, SInt32 numBlocks,
                        SInt32 numUsable, int numBins, float *spectr, int numAdd, float *addSpectr, float dof,
                        Measure measure) {
  SortByQuietNeighbours(entries, numBlocks, g);
  std::fill_n(spectr, numBins, 0.0f);
  if (addSpectr != nullptr) std::fill_n(addSpectr, numAdd, 0.0f);
  const SInt32 n = std::min(std::max<SInt32>(numUsable, 0), MeasuredBlocks(numUsable));
  // No usable block: nothing to measure (a plain mean would be 0 / 0).
  if (n == 0) return kInfinity;
  // The screening's sum of bins is the block's power.
  std::vector<float> power(static_cast<size_t>(n), 0.0f);
  for (SInt32 k = 0; k < n; ++k) power[size_t(k)] = entries[k].noiseLevelF;
  const auto middle = power.begin() + n / 2;
  std::nth_element(power.begin(), middle, power.end());
  double median = *middle;
  if (n % 2 == 0) median = (median + *std::max_element(power.begin(), middle)) / 2;
  const PowerDistribution &dist = DistributionOf(dof);
  const float cut = float(median / dist.median() * dist.cut());
  double kept = 0;
  SInt32 numKept = 0;
  for (SInt32 k = 0; k < n; ++k) {
    if (!(entries[k].noiseLevelF <= cut)) continue;
    float bins[64];
    measure(entries[k].index, bins);
    for (int i = 0; i < numBins; ++i) {
      spectr[i] += bins[i];
      kept += bins[i];
    }
    ++numKept;
  }
  // The row is the blocks' mean: a sum would make the model scale with how many blocks were measured.
  for (int i = 0; i < numBins; ++i) spectr[i] /= float(std::max<SInt32>(numKept, 1));
  if (0.1f * float(numBlocks) > float(numUsable)) return kInfinity;
  const float *table = TableOf(p, numBins);
  float tablePower = 0.0f;
  for (int i = 0; i < numBins; ++i) tablePower += table[i];
  if (!(tablePower > 0.0f) || numKept == 0) return kInfinity;
  const float level =
      float(kBZ_RnRandomAmplitude * std::sqrt(kept / numKept / dist.keptMean() / double(tablePower)));
  // Brought to the frame's level, the row models the measured noise at the measured level.
  float nonRandomNess = 0.0f;
  const float rowLevel = BZ_RnGetMatchingRandomNoiseLevel(p, spectr, numBins, &nonRandomNess);
  if (rowLevel > 0.0f && std::isfinite(rowLevel)) {
    const float f = (level / rowLevel) * (level / rowLevel);
    for (int i = 0; i < numBins; ++i) spectr[i] *= f;
  }
  if (addSpectr != nullptr && AddTableOf(p, numBins) != nullptr) {
    const float r = level / float(kBZ_RnRandomAmplitude);
    for (int i = 0; i < numAdd; ++i) addSpectr[i] = AddTableOf(p, numBins)[i] * r * r;
  }
  return level;
}

// Row `sample` of a spectrum array of rows of `size` floats.
float *Row(float *spectr, SInt32 sample, SInt32 size) { return spectr + ptrdiff_t(sample) * size; }

bool ValidSample(SInt32 sample) { return sample >= 0 && sample < kBZ_NumTestFrames; }

bool HasEntries(const BZ_RnParams *p) {
  return p->indNoiseLevels[0] != nullptr && p->indNoiseLevels[1] != nullptr && p->indNoiseLevels[2] != nullptr;
}

// Sizes of one spectrum row (and additional row) per kind and channel.
SInt32 SpectrumSize(BZ_RnFilterKind kind, int c) {
  switch (kind) {
    case kBZ_Rn2DKind: return c == 0 ? 64 : 16;
    case kBZ_RnHorizKind: return c == 0 ? 8 : 4;
    case kBZ_RnVertKind: return 8;
    default: return 0;
  }
}
SInt32 AddSpectrumSize(BZ_RnFilterKind kind, int c) { return kind == kBZ_Rn2DKind ? (c == 0 ? 16 : 8) : 0; }

float *const *SpectraOf(const BZ_RnParams *p, BZ_RnFilterKind kind) {
  switch (kind) {
    case kBZ_Rn2DKind: return p->noiseSpectr2D;
    case kBZ_RnHorizKind: return p->noiseSpectr16H;
    case kBZ_RnVertKind: return p->noiseSpectr16V;
    default: return nullptr;
  }
}

float *EqLevelsOf(BZ_RnDlgTaskData *d, BZ_RnFilterKind kind) {
  switch (kind) {
    case kBZ_Rn2DKind: return d->eqNoiseLevel2D;
    case kBZ_RnHorizKind: return d->eqNoiseLevel16H;
    case kBZ_RnVertKind: return d->eqNoiseLevel16V;
    default: return nullptr;
  }
}

// savedSpectra: per channel the spectrum row, then the additional row, of the measured kind.
float *SavedRow(const BZ_RnParams *p, BZ_RnFilterKind kind, int c, bool additional) {
  float *at = p->savedSpectra;
  for (int k = 0; k < c; ++k) at += SpectrumSize(kind, k) + AddSpectrumSize(kind, k);
  return additional ? at + SpectrumSize(kind, c) : at;
}

}  // namespace

BZ_RnFilterKind BZ_RnGetFilterKind(const BZ_Rn_Sett *sett) {
  if (sett == nullptr) return kBZ_RnKindNone;
  if (sett->horizontal && sett->vertical) return kBZ_Rn2DKind;
  if (sett->horizontal) return kBZ_RnHorizKind;
  if (sett->vertical) return kBZ_RnVertKind;
  return kBZ_RnKindNone;
}

OSStatus BZ_RnAllocMeasuring(BZ_RnParams *rnParams, const BZ_RnDlgTaskData *rnDlgTaskData) {
  for (auto &levels : rnParams->indNoiseLevels) {
    if (levels == nullptr)
      levels = static_cast<BZ_IndexedNoiseLevel *>(std::calloc(kBZ_RnMaxMeasuredBlocks, sizeof(BZ_IndexedNoiseLevel)));
    if (levels == nullptr) return memFullErr;
  }
  const BZ_RnFilterKind kind = BZ_RnGetFilterKind(rnParams->sett);
  SInt32 total = 0;
  for (int c = 0; c < 3; ++c) total += SpectrumSize(kind, c) + AddSpectrumSize(kind, c);
  if (total == 0 || rnDlgTaskData == nullptr) return noErr;
  if (rnParams->savedSpectra == nullptr)
    rnParams->savedSpectra = static_cast<float *>(std::calloc(size_t(total), sizeof(float)));
  if (rnParams->savedSpectra == nullptr) return memFullErr;
  float *const *spectra = SpectraOf(rnParams, kind);
  for (int c = 0; c < 3; ++c) {
    if (spectra[c] != nullptr) std::memcpy(SavedRow(rnParams, kind, c, false), spectra[c], sizeof(float) * size_t(SpectrumSize(kind, c)));
    if (kind == kBZ_Rn2DKind && rnParams->noiseSpectr2Dadd[c] != nullptr)
      std::memcpy(SavedRow(rnParams, kind, c, true), rnParams->noiseSpectr2Dadd[c],
                  sizeof(float) * size_t(AddSpectrumSize(kind, c)));
  }
  return noErr;
}

// ---- Screening -----------------------------------------------------------------------------------------------

void BZ_RnCalcBlockNoisePower256Y(const BZ_RnParams *rnParams, const UInt8 *blockPtr, BZ_IndexedNoiseLevel *entry,
                                  SInt32 blockIndex, SInt32 *numUsable) {
  UInt8 bytes[256];
  float bins[64], mean = 0.0f;
  Gather2DY(blockPtr, 2 * rnParams->width, bytes);
  BZ_RnCalcNoisePower256(rnParams->M16, bytes, bins, &mean, nullptr);
  Screen(bins, 64, mean, entry, blockIndex, numUsable);
}

void BZ_RnCalcBlockNoisePower64C(const BZ_RnParams *rnParams, const UInt8 *blockPtr, SInt32 channelOffset,
                                 BZ_IndexedNoiseLevel *entry, SInt32 blockIndex, SInt32 *numUsable) {
  UInt8 bytes[64];
  float bins[16], mean = 0.0f;
  Gather2DC(blockPtr, 2 * rnParams->width, channelOffset, bytes);
  BZ_RnCalcNoisePower64(rnParams->M8, bytes, bins, &mean, nullptr);
  Screen(bins, 16, mean, entry, blockIndex, numUsable);
}

void BZ_RnCalcBlockNoisePower16H(const BZ_RnParams *rnParams, const UInt8 *blockPtr, BZ_IndexedNoiseLevel *entry,
                                 SInt32 blockIndex, SInt32 *numUsable) {
  UInt8 bytes[16];
  float bins[8], mean = 0.0f;
  GatherHorizY(blockPtr, bytes);
  BZ_RnCalcNoisePower16(rnParams->M16, bytes, bins, &mean);
  Screen(bins, 8, mean, entry, blockIndex, numUsable);
}

void BZ_RnCalcBlockNoisePower8C(const BZ_RnParams *rnParams, const UInt8 *blockPtr, SInt32 channelOffset,
                                BZ_IndexedNoiseLevel *entry, SInt32 blockIndex, SInt32 *numUsable) {
  UInt8 bytes[8];
  float bins[4], mean = 0.0f;
  GatherHorizC(blockPtr, channelOffset, bytes);
  BZ_RnCalcNoisePower8(rnParams->M8, bytes, bins, &mean);
  Screen(bins, 4, mean, entry, blockIndex, numUsable);
}

void BZ_RnCalcBlockNoisePower16V(const BZ_RnParams *rnParams, const UInt8 *blockPtr, SInt32 channelOffset,
                                 BZ_IndexedNoiseLevel *entry, SInt32 blockIndex, SInt32 *numUsable) {
  UInt8 bytes[16];
  float bins[8], mean = 0.0f;
  GatherVert(blockPtr, 2 * rnParams->width, channelOffset, bytes);
  BZ_RnCalcNoisePower16(rnParams->M16, bytes, bins, &mean);
  Screen(bins, 8, mean, entry, blockIndex, numUsable);
}

// ---- The quietest blocks' bias -----------------------------------------------------------------------------------

float BZ_RnBlockPowerDof(const float *M, SInt32 N, Boolean twoD) {
  // Inner products of the basis rows (p) and their sums (q): the coefficient of row a, with the samples' mean
  // removed, is the row minus its mean, so two coefficients' covariance is p[a][c] - q[a] q[c] / N (one
  // dimension) or p[a][c] p[b][d] - q[a] q[b] q[c] q[d] / N^2 (an N x N block, rows a, c and columns b, d).
  if (M == nullptr || N < 2 || N > 16) return 1.0f;
  double p[16][16] = {}, q[16] = {};
  for (SInt32 a = 0; a < N; ++a) {
    for (SInt32 s = 0; s < N; ++s) q[a] += M[a * N + s];
    for (SInt32 c = 0; c < N; ++c)
      for (SInt32 s = 0; s < N; ++s) p[a][c] += double(M[a * N + s]) * M[c * N + s];
  }
  double trace = 0, square = 0;
  if (!twoD) {
    for (SInt32 a = 1; a < N; ++a) {
      trace += p[a][a] - q[a] * q[a] / N;
      for (SInt32 c = 1; c < N; ++c) square += std::pow(p[a][c] - q[a] * q[c] / N, 2);
    }
  } else {
    const double n2 = double(N) * N;
    for (SInt32 a = 1; a < N; ++a)
      for (SInt32 b = 1; b < N; ++b) {
        trace += p[a][a] * p[b][b] - q[a] * q[a] * q[b] * q[b] / n2;
        for (SInt32 c = 1; c < N; ++c)
          for (SInt32 d = 1; d < N; ++d) square += std::pow(p[a][c] * p[b][d] - q[a] * q[b] * q[c] * q[d] / n2, 2);
      }
  }
  return square > 0 ? float(trace * trace / square) : 1.0f;
}


float BZ_RnBlockPowerMedian(float dof) { return float(DistributionOf(dof).median()); }

float BZ_RnBlockPowerKeptMean(float dof) { return float(DistributionOf(dof).keptMean()); }

// ---- Levels from the quietest blocks ---------------------------------------------------------------------------

void BZ_RnGetFrame2DNoiseLevelY_FromLowest10(const BZ_RnParams *rnParams, const UInt8 *buffer,
                                             BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, SInt32 numUsable,
                                             float *spectr, float *addSpectr, float *level) {
  const Grid g = GridOf(rnParams);
  *level = LevelFromQuietest(rnParams, g, entries, numBlocks, numUsable, 64, spectr, 16, addSpectr,
                             BZ_RnBlockPowerDof(rnParams->M16, 16, true),
                             [&](SInt32 index, float *bins) {
                               UInt8 bytes[256];
                               float mean;
                               Gather2DY(g.Block(buffer, index), g.rowBytes, bytes);
                               BZ_RnCalcNoisePower256(rnParams->M16, bytes, bins, &mean, nullptr);
                             });
}

void BZ_RnGetFrame2DNoiseLevelC_FromLowest10(const BZ_RnParams *rnParams, const UInt8 *buffer, SInt32 channelOffset,
                                             BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, SInt32 numUsable,
                                             float *spectr, float *addSpectr, float *level) {
  const Grid g = GridOf(rnParams);
  *level = LevelFromQuietest(rnParams, g, entries, numBlocks, numUsable, 16, spectr, 8, addSpectr,
                             BZ_RnBlockPowerDof(rnParams->M8, 8, true),
                             [&](SInt32 index, float *bins) {
                               UInt8 bytes[64];
                               float mean;
                               Gather2DC(g.Block(buffer, index), g.rowBytes, channelOffset, bytes);
                               BZ_RnCalcNoisePower64(rnParams->M8, bytes, bins, &mean, nullptr);
                             });
}

void BZ_RnGetFrameNoiseLevel16H_Y_FromLowest10(const BZ_RnParams *rnParams, const UInt8 *buffer,
                                               BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, SInt32 numUsable,
                                               float *spectr, float *level) {
  const Grid g = GridOf(rnParams);
  *level = LevelFromQuietest(rnParams, g, entries, numBlocks, numUsable, 8, spectr, 0, nullptr,
                             BZ_RnBlockPowerDof(rnParams->M16, 16, false),
                             [&](SInt32 index, float *bins) {
                               UInt8 bytes[16];
                               float mean;
                               GatherHorizY(g.Block(buffer, index), bytes);
                               BZ_RnCalcNoisePower16(rnParams->M16, bytes, bins, &mean);
                             });
}

void BZ_RnGetFrameNoiseLevel8C_FromLowest10(const BZ_RnParams *rnParams, const UInt8 *buffer, SInt32 channelOffset,
                                            BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, SInt32 numUsable,
                                            float *spectr, float *level) {
  const Grid g = GridOf(rnParams);
  *level = LevelFromQuietest(rnParams, g, entries, numBlocks, numUsable, 4, spectr, 0, nullptr,
                             BZ_RnBlockPowerDof(rnParams->M8, 8, false),
                             [&](SInt32 index, float *bins) {
                               UInt8 bytes[8];
                               float mean;
                               GatherHorizC(g.Block(buffer, index), channelOffset, bytes);
                               BZ_RnCalcNoisePower8(rnParams->M8, bytes, bins, &mean);
                             });
}

void BZ_RnGetFrameNoiseLevel16V_FromLowest10(const BZ_RnParams *rnParams, const UInt8 *buffer, SInt32 channelOffset,
                                             BZ_IndexedNoiseLevel *entries, SInt32 numBlocks, SInt32 numUsable,
                                             float *spectr, float *level) {
  const Grid g = GridOf(rnParams);
  *level = LevelFromQuietest(rnParams, g, entries, numBlocks, numUsable, 8, spectr, 0, nullptr,
                             BZ_RnBlockPowerDof(rnParams->M16, 16, false),
                             [&](SInt32 index, float *bins) {
                               UInt8 bytes[16];
                               float mean;
                               GatherVert(g.Block(buffer, index), g.rowBytes, channelOffset, bytes);
                               BZ_RnCalcNoisePower16(rnParams->M16, bytes, bins, &mean);
                             });
}

// ---- One frame --------------------------------------------------------------------------------------------------

void BZ_RnGetFrame2DNoiseLevel(const BZ_RnParams *rnParams, const UInt8 *inBuffer, SInt32 realArrayNum,
                               float *const *noiseLevel) {
  const Grid g = GridOf(rnParams);
  const SInt32 n = g.count();
  SInt32 usable[3] = {0, 0, 0};
  for (SInt32 b = 0; b < n; ++b) {
    const UInt8 *block = g.Block(inBuffer, b);
    BZ_RnCalcBlockNoisePower256Y(rnParams, block, &rnParams->indNoiseLevels[0][b], b, &usable[0]);
    BZ_RnCalcBlockNoisePower64C(rnParams, block, 0, &rnParams->indNoiseLevels[1][b], b, &usable[1]);
    BZ_RnCalcBlockNoisePower64C(rnParams, block, 2, &rnParams->indNoiseLevels[2][b], b, &usable[2]);
  }
  BZ_RnGetFrame2DNoiseLevelY_FromLowest10(rnParams, inBuffer, rnParams->indNoiseLevels[0], n, usable[0],
                                          Row(rnParams->noiseSpectr2D[0], realArrayNum, 64),
                                          Row(rnParams->noiseSpectr2Dadd[0], realArrayNum, 16), noiseLevel[0]);
  for (int c = 1; c < 3; ++c)
    BZ_RnGetFrame2DNoiseLevelC_FromLowest10(rnParams, inBuffer, 2 * (c - 1), rnParams->indNoiseLevels[c], n, usable[c],
                                            Row(rnParams->noiseSpectr2D[c], realArrayNum, 16),
                                            Row(rnParams->noiseSpectr2Dadd[c], realArrayNum, 8), noiseLevel[c]);
}

void BZ_RnGetFrameHorizNoiseLevel(const BZ_RnParams *rnParams, const UInt8 *inBuffer, SInt32 realArrayNum,
                                  float *const *noiseLevel) {
  const Grid g = GridOf(rnParams);
  const SInt32 n = g.count();
  SInt32 usable[3] = {0, 0, 0};
  for (SInt32 b = 0; b < n; ++b) {
    const UInt8 *block = g.Block(inBuffer, b);
    BZ_RnCalcBlockNoisePower16H(rnParams, block, &rnParams->indNoiseLevels[0][b], b, &usable[0]);
    BZ_RnCalcBlockNoisePower8C(rnParams, block, 0, &rnParams->indNoiseLevels[1][b], b, &usable[1]);
    BZ_RnCalcBlockNoisePower8C(rnParams, block, 2, &rnParams->indNoiseLevels[2][b], b, &usable[2]);
  }
  BZ_RnGetFrameNoiseLevel16H_Y_FromLowest10(rnParams, inBuffer, rnParams->indNoiseLevels[0], n, usable[0],
                                            Row(rnParams->noiseSpectr16H[0], realArrayNum, 8), noiseLevel[0]);
  for (int c = 1; c < 3; ++c)
    BZ_RnGetFrameNoiseLevel8C_FromLowest10(rnParams, inBuffer, 2 * (c - 1), rnParams->indNoiseLevels[c], n, usable[c],
                                           Row(rnParams->noiseSpectr16H[c], realArrayNum, 4), noiseLevel[c]);
}

void BZ_RnGetFrameVertNoiseLevel(const BZ_RnParams *rnParams, const UInt8 *inBuffer, SInt32 realArrayNum,
                                 float *const *noiseLevel) {
  static const SInt32 kByte[3] = {1, 0, 2};
  const Grid g = GridOf(rnParams);
  const SInt32 n = g.count();
  SInt32 usable[3] = {0, 0, 0};
  for (SInt32 b = 0; b < n; ++b)
    for (int c = 0; c < 3; ++c)
      BZ_RnCalcBlockNoisePower16V(rnParams, g.Block(inBuffer, b), kByte[c], &rnParams->indNoiseLevels[c][b], b,
                                  &usable[c]);
  for (int c = 0; c < 3; ++c)
    BZ_RnGetFrameNoiseLevel16V_FromLowest10(rnParams, inBuffer, kByte[c], rnParams->indNoiseLevels[c], n, usable[c],
                                            Row(rnParams->noiseSpectr16V[c], realArrayNum, 8), noiseLevel[c]);
}

OSStatus BZ_RnFindFrameBestSett(const BZ_RnParams *rnParams, const BZ_DlgTaskInput *dlgTaskInput) {
  if (rnParams == nullptr || dlgTaskInput == nullptr || dlgTaskInput->inBuffer == nullptr) return paramErr;
  if (rnParams->calcAutoSett != kBZ_RnAutoSettStage) return noErr;
  const SInt32 s = dlgTaskInput->realArrayNum;
  if (!ValidSample(s) || !HasEntries(rnParams)) return paramErr;
  float *levels[3] = {&gBZ.dlgTaskData.noiseLevel[0][s], &gBZ.dlgTaskData.noiseLevel[1][s],
                      &gBZ.dlgTaskData.noiseLevel[2][s]};
  switch (BZ_RnGetFilterKind(rnParams->sett)) {
    case kBZ_Rn2DKind: BZ_RnGetFrame2DNoiseLevel(rnParams, dlgTaskInput->inBuffer, s, levels); break;
    case kBZ_RnHorizKind: BZ_RnGetFrameHorizNoiseLevel(rnParams, dlgTaskInput->inBuffer, s, levels); break;
    case kBZ_RnVertKind: BZ_RnGetFrameVertNoiseLevel(rnParams, dlgTaskInput->inBuffer, s, levels); break;
    case kBZ_RnKindNone: break;
  }
  return noErr;
}

// ---- Levels and the result -------------------------------------------------------------------------------------

float BZ_RnGetMatchingRandomNoiseLevel(const BZ_RnParams *rnParams, const float *mm, SInt32 numNoiseValues,
                                       float *nonRandomNess) {
  const float *table = TableOf(rnParams, numNoiseValues);
  float T = 0.0f, P = 0.0f;
  for (SInt32 i = 0; i < numNoiseValues; ++i) {
    T += table[i];
    P += mm[i];
  }
  *nonRandomNess = 0.0f;
  if (!(T > 0.0f)) return kInfinity;
  const float r = P / T;
  if (P > 0.0f) {
    float spread = 0.0f;
    for (SInt32 i = 0; i < numNoiseValues; ++i) spread += std::fabs(table[i] * r - mm[i]);
    *nonRandomNess = spread / P;
  }
  return float(kBZ_RnRandomAmplitude) * std::sqrt(r);
}

Boolean BZ_CalcAverageNoiseSpectrum(SInt32 numRealSamples, const Boolean *outliers, float *noiseSpectr,
                                    SInt32 spectrumSize) {
  float sum[64] = {};
  SInt32 count = 0;
  for (SInt32 s = 0; s < numRealSamples; ++s) {
    if (outliers[s]) continue;
    const float *row = Row(noiseSpectr, s, spectrumSize);
    for (SInt32 i = 0; i < spectrumSize; ++i) sum[i] += row[i];
    ++count;
  }
  if (count == 0) return false;
  for (SInt32 i = 0; i < spectrumSize; ++i) noiseSpectr[i] = sum[i] / float(count);
  return true;
}

OSStatus BZ_RnBestSettingsCalcResult(const BZ_RunSnapshot *run, const BZ_RnParams *rnParams) {
  if (run == nullptr || rnParams == nullptr || rnParams->sett == nullptr) return paramErr;
  if (rnParams->calcAutoSett == kBZ_RnAutoSettStage2) return noErr;
  BZ_RnDlgTaskData *dlg = gBZ.dlgTaskData.rnDlgTaskData;
  if (dlg == nullptr) return paramErr;
  const BZ_RnFilterKind kind = BZ_RnGetFilterKind(rnParams->sett);
  const SInt32 n = std::clamp<SInt32>(BZ_GetNumSelectedMovieSamples(&run->settings.cleaning), 0, kBZ_NumTestFrames);
  float *const *spectra = SpectraOf(rnParams, kind);
  float *eqLevels = EqLevelsOf(dlg, kind);
  OSStatus result = noErr;
  for (int c = 0; c < 3; ++c) {
    const float *samples = gBZ.dlgTaskData.noiseLevel[c];
    Boolean outliers[kBZ_NumTestFrames] = {};
    SInt32 finite = 0;
    for (SInt32 s = 0; s < n; ++s) finite += std::isfinite(samples[s]) ? 1 : 0;
    float level = 0.0f, spread = 0.0f;
    if (finite > 0) level = GL_GetAverageNoOutliers(samples, n, &spread, outliers);
    // Averaging the spectra needs a kept sample; without one (or without a finite level) the channel keeps
    // what it had, and the spectrum rows the measurement wrote over are put back.
    bool measured = finite > 0 && std::isfinite(level);
    if (measured && spectra != nullptr) {
      measured = BZ_CalcAverageNoiseSpectrum(n, outliers, spectra[c], SpectrumSize(kind, c));
      if (measured && kind == kBZ_Rn2DKind)
        BZ_CalcAverageNoiseSpectrum(n, outliers, rnParams->noiseSpectr2Dadd[c], AddSpectrumSize(kind, c));
    }
    const float measuredLevel = level;
    if (!measured) {
      std::printf("KBZ: reduce noise: the noise of channel %s could not be measured; settings kept\n", kChannelNames[c]);
      if (spectra != nullptr && rnParams->savedSpectra != nullptr) {
        std::memcpy(spectra[c], SavedRow(rnParams, kind, c, false), sizeof(float) * size_t(SpectrumSize(kind, c)));
        if (kind == kBZ_Rn2DKind)
          std::memcpy(rnParams->noiseSpectr2Dadd[c], SavedRow(rnParams, kind, c, true),
                      sizeof(float) * size_t(AddSpectrumSize(kind, c)));
      }
      continue;
    }
    // The filter keeps what rises above the model, and noise alone rises above its own mean power in a
    // third of the bins: the level set is that of a model kBZ_RnAutoLevelMargin times the measured noise in
    // amplitude, the level a user finds best by hand on natural and synthetic footage alike. The settings
    // take levels up to 40; a noisier source is filtered at that level (its spectrum keeps the measured one
    // as equalisation level) instead of failing the next run's validation.
    level = std::min(level * kBZ_RnAutoLevelMargin, kMaxSettingsLevel);
    rnParams->sett->noiseLevel[c] = level;
    BZ_KeepMeasuredNoiseLevel(gBZ.project, run, c, level);  // for the settings shown, taken by the main thread
    if (eqLevels != nullptr) eqLevels[c] = measuredLevel;
    const OSStatus err = BZ_SendSetValueInDialogEvent(level, SInt16(kBZ_RnNoiseLevelItemY + c));
    if (result == noErr) result = err;
  }
  const OSStatus err = BZ_SendDrawNoiseSpectrEvent(rnParams);
  return result != noErr ? result : err;
}
