// What the motion modules' tests share: the surface coefficients, the parameters of a test picture, textures
// moved by a given offset, vector arrays of a picture's size and a window of uniform vectors.
#pragma once

#include "outliers/motion_search.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace bz_test {

inline const float (*BaseCoeffs())[6] {
  static float coeffs[25][6];
  static const OSStatus err = BZ_MvGetCoeffs(coeffs);
  EXPECT_EQ(err, noErr);
  return coeffs;
}

// Parameters of a non-interlaced picture of inWidth x inHeight in a PaddedFrame's buffer.
struct TestParams {
  BZ_OuSett sett{};
  BZ_OuParams params{};
  TestParams(SInt32 inWidth, SInt32 inHeight, SInt32 k) {
    sett.numConstPix = k;
    sett.maxAvPixelDiff = 30;
    params.sett = &sett;
    params.inWidth = inWidth;
    params.inHeight = inHeight;
    params.width = (inWidth + 16 + 7) / 8 * 8;
    params.height = (inHeight + 32 + 15) / 16 * 16;
  }
  TestParams(const TestParams &) = delete;
  Rect Bounds() const {
    Rect r;
    BZ_OuParamsToRealFrameBounds(&params, &r);
    return r;
  }
};

// A smooth texture (periods of 13 to 31 pixels) sampled with its content moved by (sx, sy).
// detail scales the frequencies (0.5: periods of 26 to 62 pixels).
inline void FillTexture(PaddedFrame *f, double sx, double sy, double contrast = 1.0, double detail = 1.0) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      const double u = (x - sx) * detail, v = (y - sy) * detail;
      const double luma = 128 + contrast * (45 * std::sin(u * 0.27 + 0.4 * v * 0.3) + 30 * std::cos(v * 0.33) +
                                            20 * std::sin((u + v) * 0.2 + 1.0));
      const double chroma = 128 + contrast * (25 * std::cos(u * 0.21) + 15 * std::sin(v * 0.48 - u * 0.1));
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, luma))));
      f->Chroma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, chroma))));
    }
}

// Coloured content in '2vuy' as a camera gives it: Cb at even and Cr at odd columns, each sampled from its own
// picture, the content moved by (sx, sy). Cb and Cr lie far apart, so comparing one with the other shows.
inline void FillColouredTexture(PaddedFrame *f, SInt32 sx, SInt32 sy) {
  for (int32_t y = -8; y < f->inHeight() + 8; ++y)
    for (int32_t x = -8; x < f->inWidth() + 8; ++x) {
      const double u = x - sx, v = y - sy;
      const double luma = 128 + 45 * std::sin(u * 0.37 + v * 0.11) + 30 * std::cos(v * 0.33 - u * 0.05) +
                          20 * std::sin((u + v) * 0.2 + 1.0);
      const double cb = 70 + 25 * std::cos(u * 0.21) + 10 * std::sin(v * 0.3);
      const double cr = 190 - 25 * std::sin(u * 0.17 + v * 0.1);
      f->Luma(x, y) = uint8_t(std::lround(std::min(255.0, std::max(0.0, luma))));
      f->Chroma(x, y) = uint8_t(std::lround((x & 1) == 0 ? cb : cr));
    }
}

inline std::vector<BZ_OuMotionVec> PairArray(const TestParams &p) {
  return std::vector<BZ_OuMotionVec>(BZ_MvArraySize(p.params.inWidth, p.params.inHeight) / sizeof(BZ_OuMotionVec));
}

inline std::vector<BZ_OuMotionVec> ScratchArray(const TestParams &p) {
  return std::vector<BZ_OuMotionVec>(BZ_MvScratchSize(p.params.inWidth, p.params.inHeight) /
                                     sizeof(BZ_OuMotionVec));
}

// A window of 4k + 1 slots whose pair arrays hold one forward and one backward vector everywhere.
struct ChainWindow {
  std::vector<std::vector<BZ_OuMotionVec>> arrays;
  void *mv[kBZ_OuNumWindowSlots] = {};
  ChainWindow(const TestParams &p, float fdx, float fdy, float bdx, float bdy) {
    const SInt32 slots = 4 * p.sett.numConstPix + 1;
    for (SInt32 s = 0; s < slots; ++s) {
      arrays.push_back(PairArray(p));
      for (size_t c = 0; c < arrays.back().size(); c += 2) {
        arrays.back()[c] = BZ_OuMotionVec{{}, fdx, fdy, 3.0f, false, false, false};
        arrays.back()[c + 1] = BZ_OuMotionVec{{}, bdx, bdy, 3.0f, false, false, false};
      }
    }
    for (SInt32 s = 0; s < slots; ++s) mv[s] = arrays[size_t(s)].data();
  }
  void Lose(SInt32 slot, SInt32 entry) {
    for (size_t c = size_t(entry); c < arrays[size_t(slot)].size(); c += 2)
      arrays[size_t(slot)][c].minDiff = std::numeric_limits<float>::infinity();
  }
};

}  // namespace bz_test
