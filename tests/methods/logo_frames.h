// A logo run's parameters over padded working frames of w x h pixels, for the logo kernels' tests.
#pragma once

#include "engine/runtime/method_settings.h"
#include "methods/logo_params.h"

#include <cstddef>
#include <vector>

namespace bz_test {

struct LogoFrames {
  BZ_RlSett sett{};
  BZ_RlParams p{};
  LogoFrames(SInt32 w, SInt32 h, Rect rect, bool interlaced = false) {
    BZ_MakeDefaultRlSett(&sett);
    sett.logoRect = rect;
    p.inWidth = w;
    p.inHeight = h;
    p.width = (w + 16 + 7) / 8 * 8;
    p.height = (h + 32 + 15) / 16 * 16;
    p.interlaced = interlaced;
    p.sett = &sett;
    p.logoRect = rect;
    p.numWorkers = 1;
  }
  std::vector<UInt8> Frame(UInt8 chroma, UInt8 luma) const {
    std::vector<UInt8> f(size_t(p.width) * p.height * 2);
    for (size_t i = 0; i < f.size(); i += 2) f[i] = chroma, f[i + 1] = luma;
    return f;
  }
  UInt8 *At(std::vector<UInt8> &f, SInt32 row, SInt32 col) { return BZ_RlPixel(&p, f.data(), row, col); }
};

}  // namespace bz_test
