// Following pixels through the window: aligned indexes, the chains around a pixel and the whole-frame marking.
#include "outliers/motion_chains.h"

#include "engine/runtime/project_types.h"
#include "outliers/motion_test_support.h"
#include "outliers/motion_vectors.h"
#include "outliers/outlier_params.h"
#include "outliers/row_splits.h"
#include "support/padded_frames.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using bz_test::ChainWindow;
using bz_test::PaddedFrame;
using bz_test::TestParams;

// ---- Following pixels ----

TEST(MotionVectorChains, AlignedIndexesTable) {
  struct Case {
    const char *name;
    SInt32 k;
    float fdx, fdy, bdx, bdy;
    std::vector<std::pair<SInt32, SInt32>> lost;  // (slot, entry) arrays whose vectors are not found
    SInt32 minIn, maxIn;
    SInt32 x, y;  // picture position of the pixel
    SInt32 expMin, expMax;
    std::vector<std::pair<SInt32, SInt32>> expOffsets;  // per slot from expMin: (dx, dy) from the pixel
    bool chained;
  };
  const std::vector<Case> cases = {
      {"both ways", 1, 2, 0, -2, 1, {}, 0, 5, 20, 10, 1, 4, {{-2, 1}, {0, 0}, {2, 0}}, true},
      {"k 2 both ways", 2, 1, 1, -1, -1, {}, 0, 9, 20, 10, 2, 7, {{-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}}, true},
      {"backward lost, forward goes on", 1, 2, 0, -2, 0, {{1, 1}}, 0, 5, 20, 10, 2, 5, {{0, 0}, {2, 0}, {4, 0}}, true},
      {"forward lost at its second step", 2, 1, 0, -1, 0, {{5, 0}}, 0, 9, 20, 10, 1, 6,
       {{-3, 0}, {-2, 0}, {-1, 0}, {0, 0}, {1, 0}}, true},
      {"both lost", 1, 2, 0, -2, 0, {{1, 1}, {2, 0}}, 0, 5, 20, 10, 2, 3, {{0, 0}}, false},
      // The next slot is unusable (a scene change after the centre): no forward step reaches it.
      {"usable slots end after the centre", 1, 2, 0, -2, 0, {}, 0, 3, 20, 10, 0, 3, {{-4, 0}, {-2, 0}, {0, 0}}, true},
      {"usable slots on neither side", 1, 2, 0, -2, 0, {}, 2, 3, 20, 10, 2, 3, {{0, 0}}, false},
      // Steps that would leave the picture end their direction.
      {"left edge", 1, -1, 0, -1, 0, {}, 0, 5, 0, 10, 2, 3, {{0, 0}}, false},
      {"right edge forward", 1, 3, 0, -3, 0, {}, 0, 5, 38, 10, 0, 3, {{-6, 0}, {-3, 0}, {0, 0}}, true},
      // Two steps of -10.6 (-10 10/16 each) from row 22 reach row 0.75: the places add up, then round.
      {"bottom edge", 1, 0, 10.6f, 0, -10.6f, {}, 0, 5, 20, 22, 0, 3, {{0, -21}, {0, -11}, {0, 0}}, true},
      {"top edge both ways", 1, 0, -10.6f, 0, -10.6f, {}, 0, 5, 20, 1, 2, 3, {{0, 0}}, false},
      // Places go in sixteenths of a pixel and round halves up; 0.49 is half a pixel to a sixteenth.
      {"half pixel", 1, 0.5f, -0.5f, -0.5f, 0.49f, {}, 0, 5, 20, 10, 1, 4, {{0, 1}, {0, 0}, {1, 0}}, true},
      // A pan of 2.5 pixels a frame: two steps go 5 pixels, not twice 3.
      {"half pixels add up", 2, 2.5f, 0, -2.5f, 0, {}, 0, 9, 20, 10, 2, 7, {{-5, 0}, {-2, 0}, {0, 0}, {3, 0}, {5, 0}},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TestParams p(40, 24, c.k);
    ChainWindow w(p, c.fdx, c.fdy, c.bdx, c.bdy);
    for (const auto &l : c.lost) w.Lose(l.first, l.second);
    const Rect b = p.Bounds();
    const SInt32 index = (b.top + c.y) * p.params.width + b.left + c.x;
    SInt32 indexes[kBZ_OuNumWindowSlots], minIndex = -1, maxIndex = -1;
    BZ_GetAlignedPixelIndexes(&p.params, w.mv, c.minIn, c.maxIn, &minIndex, &maxIndex, index, indexes);
    EXPECT_EQ(minIndex, c.expMin);
    EXPECT_EQ(maxIndex, c.expMax);
    if (minIndex == c.expMin && maxIndex == c.expMax)
      for (SInt32 s = minIndex; s < maxIndex; ++s) {
        const auto &o = c.expOffsets[size_t(s - minIndex)];
        EXPECT_EQ(indexes[s], index + o.second * p.params.width + o.first) << "slot " << s;
      }
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 7);
    BZ_SetPixelInMvChain(&p.params, c.minIn, c.maxIn, w.mv, data.data(), index);
    EXPECT_EQ(data[size_t(index)], c.chained ? (7 | kBZ_OuInMvChainFlag) : 7);
  }
}

// The chains a pixel could follow with its own or a neighbouring cell's motion: which cells count, what the
// chains reach, and that cells of the same vectors give one chain. k = 1: mv[2] holds the forward vectors of
// the centre's pair, mv[1] the backward ones, mv[3] and mv[0] the pairs one frame further on.
TEST(MotionVectorChains, ChainsAroundAPixel) {
  const TestParams p(40, 24, 1);
  const SInt32 numH = BZ_MvNumVectors(40, 8);
  const Rect b = p.Bounds();
  const SInt32 x = 20, y = 10, index = (b.top + y) * p.params.width + b.left + x;
  const SInt32 col = (x - 2) / 4, row = (y - 2) / 4;
  auto set = [&](ChainWindow *w, SInt32 slot, SInt32 entry, SInt32 c, SInt32 r, float dx, float dy) {
    w->arrays[size_t(slot)][size_t(2 * (r * numH + c) + entry)] = BZ_OuMotionVec{{}, dx, dy, 3.0f, false, false, false};
  };
  struct Case {
    const char *name;
    std::function<void(ChainWindow *)> vectors;
    SInt32 minIn;
    // Per chain: the slots it reaches and the pixel's offset in the first and last of them.
    std::vector<std::array<SInt32, 6>> expected;  // minIndex, maxIndex, dx first, dy first, dx last, dy last
  };
  const std::vector<Case> cases = {
      {"one motion everywhere: one chain both ways", [](ChainWindow *) {}, 0, {{1, 4, -2, -1, 2, 1}}},
      {"an object's edge: the right-hand neighbours move the other way",
       [&](ChainWindow *w) {
         for (SInt32 s = 0; s < 4; ++s)
           for (SInt32 r = 0; r < 5; ++r) {
             set(w, s, 0, col + 1, r, -1, 0);
             set(w, s, 1, col + 1, r, 1, 0);
           }
       },
       0, {{1, 4, -2, -1, 2, 1}, {1, 4, 1, 0, -1, 0}}},
      {"jerky motion within 3 pixels still counts",
       [&](ChainWindow *w) {
         for (SInt32 s = 0; s < 4; ++s)
           for (SInt32 r = 0; r < 5; ++r)
             for (SInt32 c = 0; c < numH; ++c) set(w, s, 1, c, r, -4.5f, -2.5f);
       },
       0, {{1, 4, -4, -2, 2, 1}}},
      {"chance matches pointing the same way both ways count not",
       [&](ChainWindow *w) {
         for (SInt32 r = row - 1; r <= row + 1; ++r)
           for (SInt32 c = col - 1; c <= col + 1; ++c) {
             set(w, 2, 0, c, r, 6, 5);
             set(w, 1, 1, c, r, 6, 5);
           }
       },
       0, {}},
      {"a cut before the centre: forward alone, going on one frame further",
       [&](ChainWindow *w) { w->Lose(1, 1); w->Lose(0, 1); }, 2, {{2, 5, 2, 1, 4, 2}}},
      {"forward alone that does not go on counts not",
       [&](ChainWindow *w) {
         w->Lose(1, 1);
         for (SInt32 r = 0; r < 5; ++r)
           for (SInt32 c = 0; c < numH; ++c) set(w, 3, 0, c, r, -6, 0);
       },
       2, {}},
      {"nothing found", [](ChainWindow *w) { w->Lose(2, 0); w->Lose(1, 1); }, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChainWindow w(p, 2, 1, -2, -1);
    c.vectors(&w);
    BZ_MvChain chains[9];
    const SInt32 count = BZ_MvGetChainsAround(&p.params, w.mv, c.minIn, 5, index, chains, 9);
    ASSERT_EQ(count, SInt32(c.expected.size()));
    for (SInt32 i = 0; i < count; ++i) {
      const auto &e = c.expected[size_t(i)];
      const BZ_MvChain &chain = chains[i];
      EXPECT_EQ(chain.minIndex, e[0]) << "chain " << i;
      EXPECT_EQ(chain.maxIndex, e[1]) << "chain " << i;
      if (chain.minIndex != e[0] || chain.maxIndex != e[1]) continue;
      EXPECT_EQ(chain.indexes[2], index) << "chain " << i;
      const SInt32 first = e[0] == 2 ? 3 : e[0], last = e[1] - 1;
      EXPECT_EQ(chain.indexes[first], index + e[3] * p.params.width + e[2]) << "chain " << i;
      EXPECT_EQ(chain.indexes[last], index + e[5] * p.params.width + e[4]) << "chain " << i;
    }
  }
  // No room, or no vectors: no chain and nothing written.
  ChainWindow w(p, 2, 1, -2, -1);
  BZ_MvChain chain{};
  EXPECT_EQ(BZ_MvGetChainsAround(&p.params, w.mv, 0, 5, index, &chain, 0), 0);
  EXPECT_EQ(BZ_MvGetChainsAround(&p.params, nullptr, 0, 5, index, &chain, 1), 0);
}

// Every picture pixel of a frame whose width and height are multiples of 4 (so its last pixels lie past the
// vector grid) gets a chain, no padding pixel does, and the arrays are read only within their allocation.
TEST(MotionVectorChains, WholeFrameStaysInsideTheArrays) {
  for (const auto &size : {std::pair<SInt32, SInt32>{40, 24}, {37, 29}}) {
    const TestParams p(size.first, size.second, 2);
    ChainWindow w(p, 0.0f, 0.0f, 0.0f, 0.0f);
    std::vector<UInt16> data(size_t(p.params.width * p.params.height), 0);
    BZ_SetInMvChain(&p.params, 0, 9, w.mv, data.data());
    const Rect b = p.Bounds();
    for (SInt32 y = 0; y < p.params.height; ++y)
      for (SInt32 x = 0; x < p.params.width; ++x) {
        const bool inPicture = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        ASSERT_EQ(data[size_t(y * p.params.width + x)], inPicture ? kBZ_OuInMvChainFlag : 0)
            << "pixel (" << x << ", " << y << ")";
      }
  }
}

// A vector not found is no step, however large the picture: from beyond 2048 pixels on both axes the steps made
// once per cell must not read it as a move back by 2048 (a 4K picture has such pixels).
TEST(MotionVectorChains, LostVectorEndsTheChainInLargePictures) {
  const TestParams p(2064, 2064, 1);
  std::vector<BZ_OuMotionVec> forward = bz_test::PairArray(p);
  for (size_t c = 0; c < forward.size(); c += 2) forward[c] = BZ_OuMotionVec{{}, 1.0f, 0.0f, 3.0f, false, false, false};
  void *mv[kBZ_OuNumWindowSlots] = {};
  mv[2] = forward.data();  // only the centre's forward pair: one step at most
  const Rect b = p.Bounds();
  BZ_MvChainSteps steps{};
  ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, mv, &steps), noErr);
  for (const SInt32 at : {10, 2060}) {
    SCOPED_TRACE(at);
    const SInt32 pixel = (b.top + at) * p.params.width + b.left + at;
    // Lose the vector of the pixel's cell, and only it.
    const SInt32 numH = BZ_MvNumVectors(p.params.inWidth, 8), numV = BZ_MvNumVectors(p.params.inHeight, 8);
    const SInt32 cell = std::min((at - 2) / 4, numV - 1) * numH + std::min((at - 2) / 4, numH - 1);
    forward[2 * size_t(cell)].minDiff = std::numeric_limits<float>::infinity();
    BZ_MvDisposeChainSteps(&steps);
    ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, mv, &steps), noErr);
    for (const bool useSteps : {false, true}) {
      BZ_MvUseChainSteps(useSteps ? &steps : nullptr);
      SInt32 indexes[kBZ_OuNumWindowSlots] = {}, lo = -1, hi = -1;
      BZ_GetAlignedPixelIndexes(&p.params, mv, 0, 5, &lo, &hi, pixel, indexes);
      EXPECT_EQ(lo, 2) << (useSteps ? "with steps" : "by vectors");
      EXPECT_EQ(hi, 3) << (useSteps ? "with steps" : "by vectors");
    }
    BZ_MvUseChainSteps(nullptr);
  }
  BZ_MvDisposeChainSteps(&steps);
}

// The whole-frame marking walks every pixel with steps made once per cell; it must mark exactly
// the pixels that the pixel-by-pixel walk marks, whatever the vectors: half-pixel values and their float
// neighbours (where rounding decides), negative ones, vectors not found, steps far out of the picture, missing
// arrays, usable ranges cut on either side, interlaced pictures and every k.
TEST(MotionVectorChains, WholeFrameMarksWhatEachPixelWalkMarks) {
  struct Case {
    const char *name;
    SInt32 w, h, k;
    Boolean interlaced;
    SInt32 minIn, maxIn;  // in slots of the window, clamped to it
    SInt32 noArraySlot;   // a slot without a pair array, or -1
  };
  const std::vector<Case> cases = {
      {"k 1", 40, 24, 1, false, 0, 5, -1},          {"k 2", 67, 45, 2, false, 0, 9, -1},
      {"k 3", 52, 36, 3, false, 0, 13, -1},         {"interlaced", 48, 40, 2, true, 0, 9, -1},
      {"cut before", 48, 32, 2, false, 3, 9, -1},   {"cut after", 48, 32, 2, false, 0, 6, -1},
      {"one array missing", 48, 32, 2, false, 0, 9, 5},
      {"range past the window", 33, 21, 1, false, -3, 20, -1},
  };
  std::mt19937 random(11);
  const float picks[] = {0.5f, -0.5f, 1.5f, -1.5f, 2.5f, 0.0f, 3.0f, -7.0f, 15.5f,
                         std::nextafter(0.5f, 0.0f), std::nextafter(-0.5f, 0.0f), std::nextafter(1.5f, 2.0f),
                         std::nextafter(-2.5f, -3.0f), 40000.0f, -1e9f};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestParams p(c.w, c.h, c.k);
    p.params.interlaced = c.interlaced;
    if (c.interlaced) p.params.height += 16;
    ChainWindow win(p, 0, 0, 0, 0);
    // Rounds 3 and 4 are mostly still pictures, where neighbouring pixels take the same steps.
    const float still[] = {0.0f, 0.0f, 0.0f, 0.3f, -0.4f, 1.0f, 4.0f};
    for (SInt32 round = 0; round < 5; ++round) {
      for (auto &array : win.arrays)
        for (BZ_OuMotionVec &vec : array) {
          const UInt32 r = random() % 100;
          if (round >= 3) {
            vec.dx = still[random() % std::size(still)];
            vec.dy = r < 80 ? 0.0f : still[random() % std::size(still)];
          } else if (r < 40) {
            vec.dx = picks[random() % std::size(picks)];
            vec.dy = picks[random() % std::size(picks)];
          } else {
            vec.dx = float(SInt32(random() % 2001) - 1000) / 160.0f;
            vec.dy = float(SInt32(random() % 2001) - 1000) / 160.0f;
          }
          vec.minDiff = r % 9 == 0 ? std::numeric_limits<float>::infinity() : float(random() % 100);
        }
      void *mv[kBZ_OuNumWindowSlots] = {};
      std::copy(std::begin(win.mv), std::end(win.mv), mv);
      if (c.noArraySlot >= 0) mv[c.noArraySlot] = nullptr;
      const size_t pixels = size_t(p.params.width) * size_t(p.params.height);
      std::vector<UInt16> whole(pixels, 5), each(pixels, 5);
      BZ_SetInMvChain(&p.params, c.minIn, c.maxIn, mv, whole.data());
      for (size_t i = 0; i < pixels; ++i)
        BZ_SetPixelInMvChain(&p.params, c.minIn, c.maxIn, mv, each.data(), SInt32(i));
      const Rect b = p.Bounds();
      size_t marked = 0;
      for (size_t i = 0; i < pixels; ++i) {
        const SInt32 x = SInt32(i) % p.params.width, y = SInt32(i) / p.params.width;
        const bool inPicture = x >= b.left && x < b.right && y >= b.top && y < b.bottom;
        const UInt16 expected = inPicture ? each[i] : UInt16(5);
        ASSERT_EQ(whole[i], expected) << "round " << round << ", pixel (" << x << ", " << y << ")";
        marked += (whole[i] & kBZ_OuInMvChainFlag) != 0;
      }
      // The same with the window's steps made once and in use, for the marking and for single pixels; steps
      // of another window in use change nothing.
      BZ_MvChainSteps steps{};
      ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, mv, &steps), noErr);
      ChainWindow other(p, 1.0f, 0.0f, -1.0f, 0.0f);
      BZ_MvChainSteps otherSteps{};
      ASSERT_EQ(BZ_MvMakeChainSteps(&p.params, other.mv, &otherSteps), noErr);
      // The same window's steps taken from each pair's own, as the stage makes them once per pair; some pairs
      // left for the set to make.
      std::vector<std::vector<SInt16>> pairTables(kBZ_OuNumWindowSlots);
      const SInt16 *pairSteps[kBZ_OuNumWindowSlots] = {};
      for (SInt32 b = 0; b < 4 * c.k; ++b) {
        if (mv[b] == nullptr || b % 3 == 1) continue;
        pairTables[size_t(b)].assign(BZ_MvPairStepsSize(p.params.inWidth, p.params.inHeight) / sizeof(SInt16), 0);
        BZ_MvMakePairSteps(&p.params, mv[b], pairTables[size_t(b)].data());
        pairSteps[b] = pairTables[size_t(b)].data();
        // Made in bands over threads, any split: the same table.
        for (const bz_test::RowSplit &split : bz_test::RowSplits()) {
          std::vector<SInt16> banded(pairTables[size_t(b)].size(), 7);
          BZ_MvMakePairSteps(&p.params, mv[b], banded.data(), &split.runner);
          ASSERT_TRUE(banded == pairTables[size_t(b)]) << split.name << ", slot " << b << ", round " << round;
        }
      }
      BZ_MvChainSteps fromPairs{};
      ASSERT_EQ(BZ_MvMakeChainStepsFromPairs(&p.params, mv, pairSteps, &fromPairs), noErr);
      for (const BZ_MvChainSteps *use : {&steps, &otherSteps, &fromPairs}) {
        EXPECT_EQ(BZ_MvChainStepsInUse(&p.params, mv), false);
        EXPECT_EQ(BZ_MvUseChainSteps(use), nullptr);
        EXPECT_EQ(BZ_MvChainStepsInUse(&p.params, mv), use != &otherSteps);
        std::vector<UInt16> withSteps(pixels, 5);
        BZ_SetInMvChain(&p.params, c.minIn, c.maxIn, mv, withSteps.data());
        EXPECT_EQ(withSteps, whole) << "round " << round;
        for (size_t i = 0; i < pixels; i += 7) {
          SInt32 fast[kBZ_OuNumWindowSlots] = {}, plain[kBZ_OuNumWindowSlots] = {};
          SInt32 fastMin = -1, fastMax = -1, plainMin = -1, plainMax = -1;
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &fastMin, &fastMax, SInt32(i), fast);
          const BZ_MvChainSteps *was = BZ_MvUseChainSteps(nullptr);
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &plainMin, &plainMax, SInt32(i), plain);
          BZ_MvUseChainSteps(was);
          ASSERT_EQ(fastMin, plainMin) << "pixel " << i;
          ASSERT_EQ(fastMax, plainMax) << "pixel " << i;
          for (SInt32 slot = plainMin; slot < plainMax; ++slot) ASSERT_EQ(fast[slot], plain[slot]) << "pixel " << i;
        }
        // Pixels asked for one after another, some skipped, as the replacement asks for a speck's: each walk
        // stands alone.
        BZ_MvUseChainSteps(nullptr);
        struct Walk {
          SInt32 min = -1, max = -1, indexes[kBZ_OuNumWindowSlots] = {};
        };
        std::vector<Walk> plainWalks(pixels);
        for (size_t i = 0; i < pixels; ++i)
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &plainWalks[i].min, &plainWalks[i].max,
                                    SInt32(i), plainWalks[i].indexes);
        BZ_MvUseChainSteps(use);
        for (size_t i = 0; i < pixels; i += 1 + (i % 5 == 0)) {
          Walk fast;
          BZ_GetAlignedPixelIndexes(&p.params, mv, c.minIn, c.maxIn, &fast.min, &fast.max, SInt32(i), fast.indexes);
          ASSERT_EQ(fast.min, plainWalks[i].min) << "pixel " << i << " in order";
          ASSERT_EQ(fast.max, plainWalks[i].max) << "pixel " << i << " in order";
          for (SInt32 slot = fast.min; slot < fast.max; ++slot)
            ASSERT_EQ(fast.indexes[slot], plainWalks[i].indexes[slot]) << "pixel " << i << " in order";
        }
        // Whole rows at once, from any column, as the detector follows them (with the steps given, not in use
        // on the thread): each pixel's slots as its own walk's, and the luminance range of the frames there
        // (one slot without a frame).
        std::vector<std::vector<UInt8>> frames(kBZ_OuNumWindowSlots, std::vector<UInt8>(2 * pixels));
        UInt8 *frameOf[kBZ_OuNumWindowSlots] = {};
        for (SInt32 slot = 0; slot <= 4 * c.k; ++slot) {
          for (UInt8 &byte : frames[size_t(slot)]) byte = UInt8(random());
          if (slot != 1) frameOf[slot] = frames[size_t(slot)].data();
        }
        BZ_MvUseChainSteps(nullptr);
        const SInt32 width = p.params.width;
        const size_t rowSize = static_cast<size_t>(width);
        std::vector<UInt8> lo(rowSize), hi(rowSize), lowest(rowSize), highest(rowSize);
        std::vector<UInt8> nearLo(rowSize), nearHi(rowSize), nearLowest(rowSize), nearHighest(rowSize);
        std::vector<UInt8> bothLo(rowSize), bothHi(rowSize), bothLowest(rowSize), bothHighest(rowSize),
            bothNearLowest(rowSize), bothNearHighest(rowSize);
        // At every tier: the AVX2 rows walk eight pixels at once and must give the same bytes.
        const Boolean savedSSE3 = gBZ.procInfo.hasSSE3;
        gBZ.procInfo.hasSSE3 = true;
        for (const PL_ProcessorTier tier : bz_test::MachineTiers())
        for (SInt32 y = 0; use != &otherSteps && y < p.params.height; ++y) {
          SCOPED_TRACE(PL_ProcessorTierName(tier));
          const bz_test::ScopedProcessorTier scopedTier(tier);
          const SInt32 first = y % 3, end = width - (y % 4 == 1);
          BZ_MvGetRowRangesAndNearby(use, width, c.minIn, c.maxIn, frameOf, y, first, end, lo.data(), hi.data(),
                                     lowest.data(), highest.data(), nullptr, nullptr);
          BZ_MvGetRowRangesAndNearby(use, width, c.minIn, c.maxIn, frameOf, y, first, end, nearLo.data(),
                                     nearHi.data(), nullptr, nullptr, nearLowest.data(), nearHighest.data());
          // One walk for both ranges gives what the two walks give.
          BZ_MvGetRowRangesAndNearby(use, width, c.minIn, c.maxIn, frameOf, y, first, end, bothLo.data(),
                                     bothHi.data(), bothLowest.data(), bothHighest.data(), bothNearLowest.data(),
                                     bothNearHighest.data());
          EXPECT_EQ(nearLo, lo);
          EXPECT_EQ(nearHi, hi);
          EXPECT_EQ(bothLo, lo);
          EXPECT_EQ(bothHi, hi);
          EXPECT_EQ(bothLowest, lowest);
          EXPECT_EQ(bothHighest, highest);
          EXPECT_EQ(bothNearLowest, nearLowest);
          EXPECT_EQ(bothNearHighest, nearHighest);
          for (SInt32 x = first; x < end; ++x) {
            const size_t i = size_t(y * width + x), at = size_t(x - first);
            const Walk &plain = plainWalks[i];
            ASSERT_EQ(lo[at], plain.min) << "pixel " << i << " in its row";
            ASSERT_EQ(hi[at], plain.max) << "pixel " << i << " in its row";
            // The pixel each place lies on, and where it lies half way between two, both.
            SInt32 placeMin = -1, placeMax = -1, placesH[kBZ_OuNumWindowSlots], placesV[kBZ_OuNumWindowSlots];
            BZ_MvGetAlignedPlaces(&p.params, mv, c.minIn, c.maxIn, &placeMin, &placeMax, SInt32(i), placesH, placesV);
            ASSERT_EQ(placeMin, plain.min);
            ASSERT_EQ(placeMax, plain.max);
            UInt8 small = 255, large = 0;
            for (SInt32 slot = plain.min; slot < plain.max; ++slot) {
              if (slot == 2 * c.k || frameOf[slot] == nullptr) continue;
              auto pixels = [&](SInt32 place, SInt32 first, SInt32 end) {
                if (!BZ_MvPlaceIsHalfWay(place)) return std::pair{BZ_MvPixelOfPlace(place), BZ_MvPixelOfPlace(place)};
                return std::pair{std::max(place >> 4, first), std::min((place >> 4) + 1, end - 1)};
              };
              const auto [x0, x1] = pixels(placesH[slot], b.left, b.right);
              const auto [y0, y1] = pixels(placesV[slot], b.top, b.bottom);
              ASSERT_EQ(plain.indexes[slot], BZ_MvPixelOfPlace(placesV[slot]) * width + BZ_MvPixelOfPlace(placesH[slot]));
              for (SInt32 py = y0; py <= y1; ++py)
                for (SInt32 px = x0; px <= x1; ++px) {
                  small = std::min(small, frameOf[slot][2 * size_t(py * width + px) + 1]);
                  large = std::max(large, frameOf[slot][2 * size_t(py * width + px) + 1]);
                }
            }
            ASSERT_EQ(lowest[at], small) << "pixel " << i << " in its row";
            ASSERT_EQ(highest[at], large) << "pixel " << i << " in its row";
            // Nearby: the 3x3 pixels around each place's pixel where the chain moved off the pixel's own place.
            UInt8 nearSmall = 255, nearLarge = 0;
            for (SInt32 slot = plain.min; slot < plain.max; ++slot) {
              if (slot == 2 * c.k || frameOf[slot] == nullptr) continue;
              const SInt32 cx = BZ_MvPixelOfPlace(placesH[slot]), cy = BZ_MvPixelOfPlace(placesV[slot]);
              const bool moved = placesH[slot] != 16 * x || placesV[slot] != 16 * y;
              SInt32 x0 = cx, x1 = cx, y0 = cy, y1 = cy;
              if (moved) {
                x0 = std::max(cx - 1, SInt32(b.left));
                x1 = std::min(cx + 1, SInt32(b.right) - 1);
                y0 = std::max(cy - 1, SInt32(b.top));
                y1 = std::min(cy + 1, SInt32(b.bottom) - 1);
              }
              for (SInt32 py = y0; py <= y1; ++py)
                for (SInt32 px = x0; px <= x1; ++px) {
                  nearSmall = std::min(nearSmall, frameOf[slot][2 * size_t(py * width + px) + 1]);
                  nearLarge = std::max(nearLarge, frameOf[slot][2 * size_t(py * width + px) + 1]);
                }
            }
            ASSERT_EQ(nearLowest[at], nearSmall) << "pixel " << i << " in its row, nearby";
            ASSERT_EQ(nearHighest[at], nearLarge) << "pixel " << i << " in its row, nearby";
          }
        }
        gBZ.procInfo.hasSSE3 = savedSSE3;
        BZ_MvUseChainSteps(nullptr);
      }
      BZ_MvDisposeChainSteps(&steps);
      BZ_MvDisposeChainSteps(&otherSteps);
      BZ_MvDisposeChainSteps(&fromPairs);
      // Some pixels chained and some not, or the case shows nothing.
      if (c.minIn <= 0 && c.maxIn >= 4 * c.k + 1 && c.noArraySlot < 0) {
        EXPECT_GT(marked, 0u) << "round " << round;
        EXPECT_LT(marked, size_t(c.w) * size_t(c.h)) << "round " << round;
      }
    }
  }
}

}  // namespace
