// The temporal replacement of specks along the motion vectors.
#include "outliers/speck_replacement.h"

#include "outliers/motion_chains.h"
#include "outliers/motion_search.h"
#include "outliers/motion_test_support.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "outliers/regions.h"
#include "outliers/row_splits.h"
#include "outliers/speck_replacement.h"
#include "support/padded_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using bz_test::BaseCoeffs;
using bz_test::ChainWindow;
using bz_test::FillColouredTexture;
using bz_test::FillTexture;
using bz_test::PaddedFrame;
using bz_test::PairArray;
using bz_test::ScratchArray;
using bz_test::TestParams;

// ---- Temporal replacement along the vectors ----

// A bright blob of 7 x 6 pixels at (50, 40), as dust is; gives its pixels' places in the padded plane.
std::vector<SInt32> SeedDust(PaddedFrame *frame, const TestParams &p) {
  const Rect b = p.Bounds();
  std::vector<SInt32> pixels;
  for (SInt32 y = 40; y < 46; ++y)
    for (SInt32 x = 50; x < 57; ++x) {
      frame->Luma(x, y) = 250;
      pixels.push_back((b.top + y) * p.params.width + b.left + x);
    }
  return pixels;
}

// The centre frame of a still five-frame window (frames, k = 1) once the speck of the given pixels is filled
// temporally, without the flag plane.
std::vector<UInt8> FilledInStillWindow(const TestParams &p, const std::vector<std::unique_ptr<PaddedFrame>> &frames,
                                       std::vector<SInt32> &pixels, bool grainy, const UInt16 *data = nullptr) {
  ChainWindow vectors(p, 0.0f, 0.0f, 0.0f, 0.0f);
  UInt8 *window[kBZ_OuNumWindowSlots] = {};
  for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();
  BZ_OuSpeck speck{};
  speck.rgn.pixels = pixels.data();
  speck.rgn.numPixels = SInt32(pixels.size());
  speck.underHeavyGrain = grainy;
  SInt32 av[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
  BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), data, vectors.mv, &speck);
  return out;
}

// A picture panning by 4 pixels a frame with a speck in the centre frame: with the window's vectors the speck
// is filled from where the pan carries it, whether or not its pixels are flagged as chained, and so gets the
// picture back; without vectors it takes the same place in the neighbours, which shows other detail.
TEST(MotionVectorReplacement, ChainedSpeckPixelsFollowThePan) {
  const SInt32 k = 1, w = 96, h = 64;
  const TestParams p(w, h, k);
  std::vector<std::unique_ptr<PaddedFrame>> frames;
  for (SInt32 s = 0; s < 5; ++s) {
    frames.push_back(std::make_unique<PaddedFrame>(w, h));
    FillTexture(frames.back().get(), 4.0 * s, 0);
  }
  PaddedFrame clean(w, h);
  clean.CopyFrom(*frames[2]);
  frames[2]->FillRect(40, 30, 44, 33, 128, 250);  // the speck
  ChainWindow vectors(p, 4.0f, 0.0f, -4.0f, 0.0f);
  void *const *mv = vectors.mv;
  UInt8 *window[kBZ_OuNumWindowSlots] = {};
  for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();

  const Rect b = p.Bounds();
  std::vector<SInt32> pixels;
  for (SInt32 y = 30; y < 33; ++y)
    for (SInt32 x = 40; x < 44; ++x) pixels.push_back((b.top + y) * p.params.width + b.left + x);
  BZ_OuSpeck speck{};
  speck.rgn.pixels = pixels.data();
  speck.rgn.numPixels = SInt32(pixels.size());
  SInt32 av[kBZ_OuNumWindowSlots] = {};
  std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
  BZ_SetInMvChain(&p.params, 0, 5, mv, data.data());
  for (SInt32 px : pixels) ASSERT_NE(data[size_t(px)] & kBZ_OuInMvChainFlag, 0);

  auto worstError = [&](const UInt16 *flags, void *const *vecs) {
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), flags, vecs, &speck);
    int worst = 0;
    for (SInt32 px : pixels)
      for (int byte = 0; byte < 2; ++byte)
        worst = std::max(worst, std::abs(int(out[size_t(2 * px + byte)]) - int(clean.data()[2 * px + byte])));
    return worst;
  };
  EXPECT_EQ(worstError(data.data(), mv), 0) << "along the vectors";
  EXPECT_EQ(worstError(nullptr, mv), 0) << "along the vectors, no pixel flagged";
  EXPECT_GT(worstError(nullptr, nullptr), 4) << "same place";
  // A scene change after the centre: the speck comes from the previous frame alone.
  av[2] = 31;
  EXPECT_EQ(worstError(data.data(), mv), 0) << "previous frame only";
  EXPECT_GT(worstError(nullptr, nullptr), 10) << "previous frame only, same place";
}

// Dust on coloured content panning by odd and even amounts, with the window's vectors found by the search on
// the dusty frames (the dust spoils the vectors of its own blocks, so its pixels' chains break): the dust is
// filled from where its surroundings went in each neighbour, luma and each chroma component of its own kind,
// close to the clean picture; vertical moves too. A neighbour that shows other content around the speck (a
// scene change the scene values miss) gives way to the one that matches.
TEST(MotionVectorReplacement, DustOnAPanIsFilledFromWhereItsSurroundingsWent) {
  const float (*coeffs)[6] = BaseCoeffs();
  const SInt32 k = 1, w = 112, h = 96;
  const TestParams p(w, h, k);
  struct Pan {
    SInt32 dx, dy;
    bool otherNext;  // the next frame shows another picture
  };
  for (const Pan pan : {Pan{3, 0, false}, Pan{-5, 0, false}, Pan{2, 0, false}, Pan{0, 3, false},
                        Pan{3, -1, false}, Pan{7, 0, false}, Pan{3, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "pan (" << pan.dx << ", " << pan.dy << ")"
                                      << (pan.otherNext ? ", other next frame" : ""));
    std::vector<std::unique_ptr<PaddedFrame>> frames;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillColouredTexture(frames.back().get(), pan.dx * s, pan.dy * s);
    }
    if (pan.otherNext) {
      FillTexture(frames[3].get(), 0, 0);
      FillTexture(frames[4].get(), 0, 0);
    }
    PaddedFrame clean(w, h);
    clean.CopyFrom(*frames[2]);
    std::vector<SInt32> pixels = SeedDust(frames[2].get(), p);
    UInt8 *window[kBZ_OuNumWindowSlots] = {};
    for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();
    std::vector<std::vector<BZ_OuMotionVec>> pairs;
    std::vector<BZ_OuMotionVec> scratch = ScratchArray(p);
    void *mv[kBZ_OuNumWindowSlots] = {};
    for (SInt32 s = 0; s < 4; ++s) {
      pairs.push_back(PairArray(p));
      BZ_MvFindPairVectors(&p.params, coeffs, window[s], window[s + 1], pairs.back().data(), scratch.data());
    }
    for (SInt32 s = 0; s < 4; ++s) mv[s] = pairs[size_t(s)].data();
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
    BZ_SetInMvChain(&p.params, 0, 5, mv, data.data());
    BZ_OuSpeck speck{};
    speck.rgn.pixels = pixels.data();
    speck.rgn.numPixels = SInt32(pixels.size());
    SInt32 av[kBZ_OuNumWindowSlots] = {};
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), data.data(), mv, &speck);
    int worstLuma = 0, worstChroma = 0;
    for (SInt32 px : pixels) {
      worstChroma = std::max(worstChroma, std::abs(int(out[size_t(2 * px)]) - int(clean.data()[2 * px])));
      worstLuma = std::max(worstLuma, std::abs(int(out[size_t(2 * px + 1)]) - int(clean.data()[2 * px + 1])));
    }
    EXPECT_LE(worstLuma, 8);
    EXPECT_LE(worstChroma, 6);
  }
}

// Dust on still ground 3 pixels right of a walker's grey coat that moves 8 pixels a frame to the right (the
// window's vectors follow the ground): the next frame's coat covers the dust's place, the previous frame
// shows the ground there. The coat lies in the dust's wider surroundings, which then match neither frame
// well; the picture right around the dust matches the previous frame and not the next, so the dust is filled
// from the previous frame alone. Or the coat comes no nearer in the next frame than in the centre, and both
// frames fill it. The same under heavy grain (every frame's own, up to 24 levels either way, as the stage
// marks such specks): the grain alone makes two frames' surroundings differ by about as much as the coat
// does, and still the coat's frame is left out. Filled from the coat, the dust would be 28 levels off.
TEST(MotionVectorReplacement, DustBesideAWalkerIsFilledFromTheFrameThatShowsTheGround) {
  const SInt32 k = 1, w = 112, h = 96;
  const TestParams p(w, h, k);
  const struct {
    bool covered, grainy;
    double mostMeanError;  // levels; under grain the fill keeps the frames' grain, smoothed
    int mostError;
  } cases[] = {{true, false, 1.0, 2}, {false, false, 1.0, 2}, {true, true, 11.0, 28}, {false, true, 11.0, 28}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.covered ? "the next frame's coat covers the dust" : "the coat keeps away") +
                 (c.grainy ? ", heavy grain" : ""));
    std::vector<std::unique_ptr<PaddedFrame>> frames;
    std::vector<std::unique_ptr<PaddedFrame>> plain;
    uint32_t seed = 12345;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillTexture(frames.back().get(), 0, 0);
      const SInt32 right = 47 + (c.covered || s < 2 ? 8 * (s - 2) : 0);
      frames.back()->FillRect(right - 9, 30, right, 60, 128, 100);
      plain.push_back(std::make_unique<PaddedFrame>(w, h));
      plain.back()->CopyFrom(*frames.back());
      if (!c.grainy) continue;
      for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x) {
          seed = seed * 1103515245u + 12345u;
          uint8_t &luma = frames.back()->Luma(x, y);
          luma = uint8_t(std::clamp(int(luma) + int((seed >> 16) % 49) - 24, 16, 235));
        }
    }
    std::vector<SInt32> pixels = SeedDust(frames[2].get(), p);
    const std::vector<UInt8> out = FilledInStillWindow(p, frames, pixels, c.grainy);
    // Against the ground without grain: the fill cannot know the grain the dust hid.
    int worst = 0, sum = 0;
    for (SInt32 px : pixels) {
      const int error = std::abs(int(out[size_t(2 * px + 1)]) - int(plain[2]->data()[2 * px + 1]));
      worst = std::max(worst, error);
      sum += error;
    }
    EXPECT_LE(double(sum) / double(pixels.size()), c.mostMeanError);
    EXPECT_LE(worst, c.mostError);
  }
}

// Under heavy grain the detector finds a soft speck's core and misses its rim, which stands out by half the
// dust's contrast, no more than the grain (every frame's own, up to 24 levels either way). The fill takes in
// the rim pixels that depart from it in the speck's direction beyond the grain, and nothing farther out: a
// rim of half of 90 levels is nearly all taken in, its error against the grain-free picture down to what the
// grain leaves. Left alone are the rim of a speck that departs from its fill no more than the grain does
// (a faint one, or grain itself), a rim departing the other way, and any rim where the grain is light.
TEST(MotionVectorReplacement, UnderHeavyGrainTheFillTakesInTheRimTheDetectorMissed) {
  const SInt32 k = 1, w = 96, h = 80;
  const TestParams p(w, h, k);
  const Rect b = p.Bounds();
  const struct {
    const char *what;
    int core, rim;  // levels added to the core and its rim
    bool grainy, rimTaken;
  } cases[] = {
      {"bright dust", 90, 45, true, true},
      {"dark dust", -90, -45, true, true},
      {"a faint speck, within the grain", 8, 4, true, false},
      {"a rim departing the other way", 90, -45, true, false},
      {"light grain: the speck as found", 90, 45, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<PaddedFrame>> frames, plain;
    uint32_t seed = 2468;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillTexture(frames.back().get(), 0, 0, 0.5);
      plain.push_back(std::make_unique<PaddedFrame>(w, h));
      plain.back()->CopyFrom(*frames.back());
      for (SInt32 y = 0; y < h; ++y)
        for (SInt32 x = 0; x < w; ++x) {
          seed = seed * 1103515245u + 12345u;
          uint8_t &luma = frames.back()->Luma(x, y);
          luma = uint8_t(std::clamp(int(luma) + int((seed >> 16) % 49) - 24, 0, 255));
        }
    }
    // A disc of radius 2.5 at (40, 36) and the ring of pixels beside it.
    std::vector<SInt32> core, rim, farther;
    auto at = [&](SInt32 x, SInt32 y) { return (b.top + y) * p.params.width + b.left + x; };
    auto inCore = [](SInt32 dx, SInt32 dy) { return dx * dx + dy * dy <= 6; };
    for (SInt32 dy = -6; dy <= 6; ++dy)
      for (SInt32 dx = -6; dx <= 6; ++dx) {
        const SInt32 x = 40 + dx, y = 36 + dy;
        bool besideCore = false;
        for (SInt32 ey = -1; ey <= 1; ++ey)
          for (SInt32 ex = -1; ex <= 1; ++ex) besideCore = besideCore || inCore(dx + ex, dy + ey);
        uint8_t &luma = frames[2]->Luma(x, y);
        if (inCore(dx, dy)) {
          luma = uint8_t(std::clamp(int(luma) + c.core, 0, 255));
          core.push_back(at(x, y));
        } else if (besideCore) {
          luma = uint8_t(std::clamp(int(luma) + c.rim, 0, 255));
          rim.push_back(at(x, y));
        } else {
          farther.push_back(at(x, y));
        }
      }
    const std::vector<UInt8> out = FilledInStillWindow(p, frames, core, c.grainy);
    const UInt8 *in = frames[2]->data();
    for (SInt32 q : farther) ASSERT_EQ(out[size_t(2 * q + 1)], in[2 * q + 1]) << "a pixel beyond the rim changed";
    int taken = 0;
    double errorBefore = 0, errorAfter = 0;
    for (SInt32 q : rim) {
      taken += out[size_t(2 * q + 1)] != in[2 * q + 1] || out[size_t(2 * q)] != in[2 * q];
      errorBefore += std::abs(int(in[2 * q + 1]) - int(plain[2]->data()[2 * q + 1]));
      errorAfter += std::abs(int(out[size_t(2 * q + 1)]) - int(plain[2]->data()[2 * q + 1]));
    }
    const double n = double(rim.size());
    if (c.rimTaken) {
      EXPECT_GE(taken, int(0.8 * n)) << "of " << rim.size();
      EXPECT_LE(errorAfter / n, 12.0) << "against " << errorBefore / n << " before";
    } else {
      EXPECT_EQ(taken, 0) << "of " << rim.size();
    }
  }
}

// Beside a walker the frames either side explain part of the dust (the coat stood there in one of them), so the
// detector finds a speck smaller than the dust: a dark disc of 90 levels inside a ring of 30. Where the coat moves
// through the speck's surroundings the fill takes in that ring, and nothing farther out; where it stands still
// (surroundings that match) the speck is filled as found, though the ring departs as far.
TEST(MotionVectorReplacement, BesideMovingContentTheFillTakesInTheRimTheDetectorMissed) {
  const SInt32 k = 1, w = 112, h = 96;
  const TestParams p(w, h, k);
  const Rect b = p.Bounds();
  for (const bool moving : {true, false}) {
    SCOPED_TRACE(moving ? "a coat moving beside the dust" : "a coat standing beside the dust");
    std::vector<std::unique_ptr<PaddedFrame>> frames, plain;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillTexture(frames.back().get(), 0, 0, 0.5);
      // The coat comes from the left and stops beside the dust, within its surroundings, in the centre frame.
      const SInt32 right = 50 + (moving && s < 2 ? 8 * (s - 2) : 0);
      frames.back()->FillRect(right - 9, 30, right, 60, 128, 100);
      plain.push_back(std::make_unique<PaddedFrame>(w, h));
      plain.back()->CopyFrom(*frames.back());
    }
    std::vector<SInt32> core, rim, farther;
    auto at = [&](SInt32 x, SInt32 y) { return (b.top + y) * p.params.width + b.left + x; };
    for (SInt32 dy = -6; dy <= 6; ++dy)
      for (SInt32 dx = -6; dx <= 6; ++dx) {
        const SInt32 x = 56 + dx, y = 44 + dy, d2 = dx * dx + dy * dy;
        const int add = d2 <= 6 ? -90 : d2 <= 13 ? -30 : 0;
        uint8_t &luma = frames[2]->Luma(x, y);
        luma = uint8_t(std::clamp(int(luma) + add, 0, 255));
        (d2 <= 6 ? core : add < 0 ? rim : farther).push_back(at(x, y));
      }
    const std::vector<UInt8> out = FilledInStillWindow(p, frames, core, false);
    const UInt8 *in = frames[2]->data();
    for (SInt32 q : farther) ASSERT_EQ(out[size_t(2 * q + 1)], in[2 * q + 1]) << "a pixel beyond the rim changed";
    int taken = 0, worst = 0;
    for (SInt32 q : rim) {
      taken += out[size_t(2 * q + 1)] != in[2 * q + 1];
      worst = std::max(worst, std::abs(int(out[size_t(2 * q + 1)]) - int(plain[2]->data()[2 * q + 1])));
    }
    if (moving) {
      EXPECT_EQ(taken, int(rim.size()));
      EXPECT_LE(worst, 5) << "levels off the picture";
      // Rim pixels that belong to another speck (one kept, or filled on its own) are that speck's: left.
      std::vector<UInt16> data(frames[2]->size() / 2, 0);
      std::vector<SInt32> others;
      for (size_t i = 0; i < rim.size(); i += 2) {
        data[size_t(rim[i])] = kRG_InRegion;
        others.push_back(rim[i]);
      }
      const std::vector<UInt8> withOthers = FilledInStillWindow(p, frames, core, false, data.data());
      for (SInt32 q : others) EXPECT_EQ(withOthers[size_t(2 * q + 1)], in[2 * q + 1]) << "another speck's pixel taken";
      for (SInt32 q : farther) ASSERT_EQ(withOthers[size_t(2 * q + 1)], in[2 * q + 1]) << "a pixel beyond the rim changed";
    } else {
      EXPECT_EQ(taken, 0) << "of " << rim.size();
    }
  }
}

// The detector leaves out of a blob of dust the odd pixel that a neighbouring frame explains (beside a walker,
// a chain that follows the walker's vector): the fill takes the holes the speck encloses, as its region finds
// them, so that no dot of dust stays inside it. A hole as large as the speck is picture that the speck goes
// round, and is left as it is.
TEST(MotionVectorReplacement, TheHolesADustSpeckEnclosesAreFilledWithIt) {
  const SInt32 k = 1, w = 96, h = 64;
  const TestParams p(w, h, k);
  const Rect b = p.Bounds();
  struct Case {
    const char *what;
    std::vector<std::string> art;  // '#' the speck's pixels, '.' dust the detector left out, ' ' picture
    bool holesFilled;
  } cases[] = {
      {"one pixel and two", {"#######", "##.####", "#######", "####..#", "#######"}, true},
      {"a notch is no hole", {"###.###", "#######", "#######"}, false},
      {"a ring round picture", {"#######", "#     #", "#     #", "#     #", "#     #", "#     #", "#######"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<PaddedFrame>> frames;
    for (SInt32 s = 0; s < 5; ++s) {
      frames.push_back(std::make_unique<PaddedFrame>(w, h));
      FillColouredTexture(frames.back().get(), 3 * s, 0);
    }
    PaddedFrame clean(w, h);
    clean.CopyFrom(*frames[2]);
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
    std::vector<SInt32> pixelList(data.size(), 0), holePixels, picturePixels;
    SInt32 seed = -1;
    for (size_t r = 0; r < c.art.size(); ++r)
      for (size_t col = 0; col < c.art[r].size(); ++col) {
        const SInt32 x = 40 + SInt32(col), y = 30 + SInt32(r);
        const SInt32 q = (b.top + y) * p.params.width + b.left + x;
        if (c.art[r][col] == ' ') {
          picturePixels.push_back(q);
          continue;
        }
        frames[2]->Luma(x, y) = 250;
        if (c.art[r][col] == '.') {
          holePixels.push_back(q);
          continue;
        }
        data[size_t(q)] = kRG_FirstDegree | 10;
        if (seed < 0) seed = q;
      }
    const Rect all{0, 0, SInt16(p.params.height), SInt16(p.params.width)};
    BZ_OuSpeck speck{};
    ASSERT_EQ(RG_ConstructRgn(p.params.width, &all, data.data(), seed, pixelList.data(), &speck.rgn), noErr);
    ASSERT_EQ(RG_FindHolesInRgn(p.params.width, &all, data.data(), &speck.rgn, pixelList.data()), noErr);
    UInt8 *window[kBZ_OuNumWindowSlots] = {};
    for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();
    ChainWindow vectors(p, 3.0f, 0.0f, -3.0f, 0.0f);
    SInt32 av[kBZ_OuNumWindowSlots] = {};
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuInterpolateSpeckTemporally(&p.params, av, window, out.data(), nullptr, vectors.mv, &speck);
    auto worst = [&](const std::vector<SInt32> &pixels, const UInt8 *reference) {
      int most = 0;
      for (SInt32 q : pixels) most = std::max(most, std::abs(int(out[size_t(2 * q + 1)]) - int(reference[2 * q + 1])));
      return most;
    };
    EXPECT_LE(worst(std::vector<SInt32>(speck.rgn.pixels, speck.rgn.pixels + speck.rgn.numPixels), clean.data()), 8);
    if (c.holesFilled)
      EXPECT_LE(worst(holePixels, clean.data()), 8) << "dust left in a hole";
    else
      EXPECT_EQ(worst(holePixels, frames[2]->data()), 0) << "a pixel outside the speck's holes filled";
    EXPECT_EQ(worst(picturePixels, frames[2]->data()), 0) << "the picture inside a ring filled";
    RG_DisposeRgn(&speck.rgn);
  }
}

// A window's specks filled in bands over threads give the bytes of one thread filling them in list order:
// many small specks, some filled from their own frame, some kept; a ring whose hole is dust filled from the
// frames around while the dust in it is filled from its own frame (both write the hole's pixels, and the
// one later in the list wins); two specks side by side whose boxes meet. Both orders of the ring and its
// dust are tried, and they must differ, or the table could not see an order lost.
TEST(MotionVectorReplacement, SpecksFilledInBandsGiveTheBytesOfListOrder) {
  const SInt32 k = 1, w = 112, h = 96;
  const TestParams p(w, h, k);
  const Rect b = p.Bounds();
  const Rect all{0, 0, SInt16(p.params.height), SInt16(p.params.width)};
  std::vector<std::unique_ptr<PaddedFrame>> frames;
  for (SInt32 s = 0; s < 5; ++s) {
    frames.push_back(std::make_unique<PaddedFrame>(w, h));
    FillColouredTexture(frames.back().get(), 3 * s, 0);
  }
  UInt8 *window[kBZ_OuNumWindowSlots] = {};
  for (SInt32 s = 0; s < 5; ++s) window[s] = frames[size_t(s)]->data();
  ChainWindow vectors(p, 3.0f, 0.0f, -3.0f, 0.0f);
  SInt32 av[kBZ_OuNumWindowSlots] = {};
  // A speck drawn at (x, y) from art ('#' its pixels) with its ring (the pixels beside it), which the fill
  // from its own frame reads.
  std::deque<std::vector<SInt32>> owned;
  auto draw = [&](SInt32 x0, SInt32 y0, const std::vector<std::string> &art, bool spatially, bool remove) {
    auto at = [&](SInt32 x, SInt32 y) { return (b.top + y) * p.params.width + b.left + x; };
    auto in = [&](SInt32 r, SInt32 c) {
      return r >= 0 && c >= 0 && size_t(r) < art.size() && size_t(c) < art[size_t(r)].size() &&
             art[size_t(r)][size_t(c)] == '#';
    };
    std::vector<SInt32> pixels, ring;
    for (SInt32 r = -1; r <= SInt32(art.size()); ++r)
      for (SInt32 c = -1; c <= 8; ++c) {
        if (in(r, c)) {
          frames[2]->Luma(x0 + c, y0 + r) = 240;
          pixels.push_back(at(x0 + c, y0 + r));
        } else if (in(r - 1, c - 1) || in(r - 1, c) || in(r - 1, c + 1) || in(r, c - 1) || in(r, c + 1) ||
                   in(r + 1, c - 1) || in(r + 1, c) || in(r + 1, c + 1)) {
          ring.push_back(at(x0 + c, y0 + r));
        }
      }
    BZ_OuSpeck speck{};
    speck.rgn.numPixels = SInt32(pixels.size());
    speck.rgn.edgeSize1 = SInt32(ring.size());
    pixels.insert(pixels.end(), ring.begin(), ring.end());
    owned.push_back(std::move(pixels));
    speck.rgn.pixels = owned.back().data();
    speck.interpolateSpatially = spatially;
    speck.remove = remove;
    return speck;
  };
  std::vector<BZ_OuSpeck> scattered;
  for (SInt32 i = 0; i < 24; ++i)
    scattered.push_back(draw(6 + (i % 6) * 16, 6 + (i / 6) * 12, {"##", "###"}, i % 3 == 0, i % 5 != 4));
  // The ring as the detector makes it, with its hole.
  const char *ringArt[] = {"#######", "#######", "##...##", "##...##", "##...##", "#######", "#######"};
  std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
  std::vector<SInt32> pixelList(data.size(), 0);
  SInt32 seed = -1;
  for (SInt32 r = 0; r < 7; ++r)
    for (SInt32 c = 0; c < 7; ++c) {
      const SInt32 q = (b.top + 56 + r) * p.params.width + b.left + 60 + c;
      frames[2]->Luma(60 + c, 56 + r) = 240;
      if (ringArt[r][c] != '#') continue;
      data[size_t(q)] = kRG_FirstDegree | 10;
      if (seed < 0) seed = q;
    }
  BZ_OuSpeck ring{};
  ASSERT_EQ(RG_ConstructRgn(p.params.width, &all, data.data(), seed, pixelList.data(), &ring.rgn), noErr);
  ASSERT_EQ(RG_FindHolesInRgn(p.params.width, &all, data.data(), &ring.rgn, pixelList.data()), noErr);
  ASSERT_NE(ring.rgn.holes, nullptr);
  ring.remove = true;
  const BZ_OuSpeck dust = draw(62, 58, {"###", "###", "###"}, true, true);
  const BZ_OuSpeck left = draw(20, 80, {"####", "#", "#"}, false, true);
  const BZ_OuSpeck right = draw(22, 81, {"  ##", "  ##", "####"}, true, true);
  auto fill = [&](bool dustFirst, const BZ_MvRowRunner *runner) {
    std::vector<BZ_OuSpeck> order = scattered;
    order.insert(order.begin() + 5, dustFirst ? dust : ring);
    order.insert(order.begin() + 11, left);
    order.insert(order.begin() + 17, dustFirst ? ring : dust);
    order.push_back(right);
    std::vector<BZ_OuSpeckLE> list(order.size());
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].speck = order[i];
      list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    std::vector<UInt8> out(frames[2]->data(), frames[2]->data() + frames[2]->size());
    BZ_OuReplaceSpeckPixels(&p.params, av, window, out.data(), nullptr, vectors.mv, list.data(), runner);
    return out;
  };
  const std::vector<UInt8> dustFirst = fill(true, nullptr), ringFirst = fill(false, nullptr);
  ASSERT_FALSE(dustFirst == ringFirst) << "the hole's fill does not show which came last";
  for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
    SCOPED_TRACE(split.name);
    EXPECT_TRUE(fill(true, &split.runner) == dustFirst) << "the dust first in the list";
    EXPECT_TRUE(fill(false, &split.runner) == ringFirst) << "the ring first in the list";
  }
  RG_DisposeRgn(&ring.rgn);
}

}  // namespace
