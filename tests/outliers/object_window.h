// A window of the outlier stage drawn by hand for the moving-object judgement: 9 frames of 96 x 64 showing a
// fine texture, still or panned, with the window's vectors (all found, following the picture), over which a
// test draws squares and bars frame by frame, then runs the detector and the judgement on the centre.
#pragma once

#include "engine/runtime/method_settings.h"
#include "engine/runtime/stage_access.h"
#include "outliers/motion_vectors.h"
#include "outliers/moving_objects.h"
#include "outliers/outlier_params.h"
#include "outliers/outlier_stage.h"
#include "outliers/speck_detector.h"
#include "outliers/speck_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bz_test {

class ObjectWindow : public ::testing::Test {
 public:
  static constexpr SInt32 kW = 96, kH = 64, kK = 2, kCentre = 2 * kK;
  // pan: the picture moves right by this many pixels a frame; rise: up by this many.
  void Make(SInt32 pan, SInt32 rise = 0) {
    BZ_OuDisposeSpeckList(&specks_);
    BZ_MakeDefaultOuSett(&sett_);
    sett_.numConstPix = kK;
    params_ = BZ_OuParams{};
    params_.sett = &sett_;
    params_.numInBuffers = 4 * kK + 1;
    params_.inWidth = kW;
    params_.inHeight = kH;
    SInt64 size = 0;
    ASSERT_EQ(BZ_GetBufferSize(kH, kW, false, &params_.height, &params_.width, &size), noErr);
    frames_.assign(size_t(params_.numInBuffers), std::vector<UInt8>(size_t(size), 128));
    for (SInt32 s = 0; s < params_.numInBuffers; ++s) {
      for (SInt32 r = -8; r < kH + 8; ++r)
        for (SInt32 c = -8; c < kW + 8; ++c) Luma(s, c, r) = Texture(c - pan * double(s), r + rise * double(s));
      window_[s] = frames_[size_t(s)].data();
    }
    const size_t count = BZ_MvArraySize(kW, kH) / sizeof(BZ_OuMotionVec);
    arrays_.assign(size_t(params_.numInBuffers - 1), std::vector<BZ_OuMotionVec>(count));
    for (size_t b = 0; b < arrays_.size(); ++b) {
      for (size_t e = 0; e < count; ++e) {
        arrays_[b][e].dx = e % 2 == 0 ? float(pan) : -float(pan);
        arrays_[b][e].dy = e % 2 == 0 ? -float(rise) : float(rise);
        arrays_[b][e].minDiff = 1.0f;
      }
      mv_[b] = arrays_[b].data();
    }
    for (SInt32 &v : av_) v = 0;
    const size_t plane = size_t(params_.width) * size_t(params_.height);
    data_.assign(plane, 0);
    pixelList_.assign(plane, 0);
  }
  static UInt8 Texture(double u, double t) {
    return UInt8(std::lround(110 + 40 * std::sin(u * 0.7 + t * 0.3) + 25 * std::cos(t * 0.9)));
  }
  UInt8 &Luma(SInt32 slot, SInt32 x, SInt32 y) {
    return frames_[size_t(slot)][2 * size_t((y + 8) * params_.width + x + 8) + 1];
  }
  // A w x h block of one luma at (x, y) of slot's picture (clipped to the buffer).
  void Block(SInt32 slot, SInt32 x, SInt32 y, SInt32 w, SInt32 h, UInt8 luma) {
    for (SInt32 r = std::max(y, -8); r < std::min(y + h, kH + 8); ++r)
      for (SInt32 c = std::max(x, -8); c < std::min(x + w, kW + 8); ++c) Luma(slot, c, r) = luma;
  }
  void Square(SInt32 slot, SInt32 x, SInt32 y, SInt32 side, UInt8 luma) { Block(slot, x, y, side, side, luma); }
  // Leaves slots out of the window (a movie's end), with the vectors of their pairs.
  void Drop(SInt32 first, SInt32 end) {
    for (SInt32 s = first; s < end; ++s) {
      window_[s] = nullptr;
      if (s > 0) mv_[s - 1] = nullptr;
      mv_[s] = nullptr;
    }
  }
  // The centre's specks as the detector finds them, then the judgement (in bands through runner, NULL: here).
  void DetectAndJudge(const BZ_MvRowRunner *runner = nullptr) {
    BZ_OuDisposeSpeckList(&specks_);
    ASSERT_EQ(BZ_OuCalcSpeckList(&params_, window_, av_, mv_, data_.data(), pixelList_.data(), &specks_), noErr);
    ASSERT_EQ(BZ_OuKeepMovingObjects(&params_, window_, av_, mv_, specks_, runner), noErr);
  }
  // The speck covering (x, y) of the picture, or NULL.
  const BZ_OuSpeck *SpeckAt(SInt32 x, SInt32 y) const {
    const SInt32 at = (y + 8) * params_.width + x + 8;
    for (const BZ_OuSpeckLE *e = specks_; e != nullptr; e = e->next)
      for (SInt32 i = 0; i < e->speck.rgn.numPixels; ++i)
        if (e->speck.rgn.pixels[i] == at) return &e->speck;
    return nullptr;
  }
  void TearDown() override { BZ_OuDisposeSpeckList(&specks_); }

  BZ_OuSett sett_{};
  BZ_OuParams params_{};
  std::vector<std::vector<UInt8>> frames_;
  std::vector<std::vector<BZ_OuMotionVec>> arrays_;
  UInt8 *window_[kBZ_OuNumWindowSlots] = {};
  void *mv_[kBZ_OuNumWindowSlots] = {};
  SInt32 av_[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt16> data_;
  std::vector<SInt32> pixelList_;
  BZ_OuSpeckLE *specks_ = nullptr;
};

}  // namespace bz_test
