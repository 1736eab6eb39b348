// What the motion modules share inside (for them only): the finest level's block width and cell step, a
// level's vector grid, the picture and finest grid of a geometry, a vector's state and whole offset, and the
// typical difference of a pair's vectors.
#pragma once

#include "outliers/motion_rematch.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "platform/core/mac_types.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace mv_detail {

constexpr SInt32 kFinestBlockWidth = 8;
constexpr SInt32 kCellStep = 4;  // the finest grid's step: kFinestBlockWidth / 2

struct Grid {
  SInt32 numH = 0, numV = 0;
  bool Contains(SInt32 col, SInt32 row) const { return col >= 0 && row >= 0 && col < numH && row < numV; }
};

// A level's grid; empty when the picture is narrower or lower than the block, since the block's origin would
// then lie outside the picture.
inline Grid LevelGrid(const BZ_OuParams *ouParams, SInt32 blockWidth) {
  Grid g{BZ_MvNumVectors(ouParams->inWidth, blockWidth), BZ_MvNumVectors(ouParams->inHeight, blockWidth)};
  if (g.numH == 0 || g.numV == 0) g = Grid{};
  return g;
}

// The picture in the padded frame and the finest grid of a geometry. The search and the chain walks ask for
// them block after block and pixel after pixel: the last geometry's are kept per thread.
struct PictureGeometry {
  Boolean interlaced = false;
  SInt32 inWidth = -1, inHeight = -1;
  Grid grid;
  Rect bounds{};
};

inline const PictureGeometry &GeometryOf(const BZ_OuParams *ouParams) {
  thread_local PictureGeometry last;
  if (last.interlaced != ouParams->interlaced || last.inWidth != ouParams->inWidth ||
      last.inHeight != ouParams->inHeight) {
    last.grid = LevelGrid(ouParams, kFinestBlockWidth);
    BZ_OuParamsToRealFrameBounds(ouParams, &last.bounds);
    last.interlaced = ouParams->interlaced;
    last.inWidth = ouParams->inWidth;
    last.inHeight = ouParams->inHeight;
  }
  return last;
}

inline bool IsFound(const BZ_OuMotionVec &vec) { return vec.minDiff < kBZ_MvMaxFoundDiff; }

// Round half away from zero; anything not a usable offset (stale or damaged vectors) counts as 0.
inline SInt32 RoundOffset(float d) {
  if (!(std::fabs(d) <= float(2 * kBZ_MvMaxOffset))) return 0;
  // lround's result without its call: in double, d +- 0.5 cannot round across a whole number, and the
  // conversion truncates.
  const double x = double(d);
  return SInt32(x < 0.0 ? x - 0.5 : x + 0.5);
}

inline SInt32 NumConstPix(const BZ_OuParams *ouParams) {
  if (ouParams == nullptr || ouParams->sett == nullptr) return 0;
  const SInt32 k = ouParams->sett->numConstPix;
  return k >= 1 && k <= (kBZ_OuNumWindowSlots - 1) / 4 ? k : 0;
}

// The median of the mean differences of count vectors (vectors[0], vectors[stride] ...), those marked not found
// left out; 0 without any. Over a frame pair it is what clean footage leaves (small) plus what grain adds to
// every block alike; runner, when not NULL, spreads the pass over every vector. (motion_rematch.cpp)
float TypicalDiff(const BZ_OuMotionVec *vectors, size_t count, size_t stride,
                  const BZ_MvRowRunner *runner = nullptr);

// What grain adds to every block's mean difference of a pair whose typical difference is typical: the excess
// over clean footage's, at most kBZ_MvMaxGrainDiff.
inline float GrainOf(float typical) {
  return std::clamp(typical - kBZ_MvCleanTypicalDiff, 0.0f, kBZ_MvMaxGrainDiff);
}

}  // namespace mv_detail
