// Every dispatcher of the colour library follows the processor tier record: at each tier the machine has it
// runs the version of that tier (its Acc version at the SSE tier also on a processor with AVX2), and the
// scalar one wherever its own rule (the flags, the width, the buffers' alignment) rules out the Acc version.
#include "color/argb_conversions.h"
#include "color/fake_argb.h"
#include "color/frame_edits.h"
#include "color/gamma_tables.h"
#include "color/legalising.h"
#include "color/planar420.h"
#include "color/yuv422_formats.h"
#include "support/kernel_check.h"
#include "support/tier_check.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace bz_test;

constexpr SInt32 kHeight = 4;

// Buffers for one call at width w: '2vuy' frames, ARGB frames, a float line and a gamma table, filled with
// colours some of which lie outside the legal range (so that the sanity check has work).
struct Buffers {
  SInt32 width;
  GuardedBuffer yuv, yuv2, argb, argb2, floats, y420;
  std::vector<UInt16> table;
  explicit Buffers(SInt32 w)
      : width(w),
        yuv(size_t(w) * kHeight * 2 + 64),
        yuv2(size_t(w) * kHeight * 2 + 64),
        argb(size_t(w) * kHeight * 4 + 64),
        argb2(size_t(w) * kHeight * 4 + 64),
        floats((size_t(w) * 2 + 16) * sizeof(float)),
        y420(size_t(kRowBytesY) * kHeight * 3 / 2 + 64),
        table(kCO_RGBTableEntries) {
    FillRandomBytes(yuv.data(), yuv.size(), Rng());
    FillRandomBytes(argb.data(), argb.size(), Rng());
    CO_MakeRGBTable(2.2f, 1.8f, table.data());
    // A 4:2:0 buffer: its header, then Y rows of kRowBytesY bytes and Cb and Cr rows of half that.
    PlanarPixmapInfoYUV420 header;
    header.componentInfoY = {32, UInt32(kRowBytesY)};
    header.componentInfoCb = {32 + kRowBytesY * kHeight, UInt32(kRowBytesY / 2)};
    header.componentInfoCr = {header.componentInfoCb.offset + kRowBytesY * kHeight / 4, UInt32(kRowBytesY / 2)};
    CO_SetY420Header(y420.data(), &header);
  }
  static constexpr SInt32 kRowBytesY = 128;
  float *line() { return floats.as<float>(); }
};

// The colour library's dispatchers at width w with flags (hasAltivec 0, hasSSE3 sse); best: what their rule
// allows for these arguments (kPL_AVX2Tier stands for "its highest tier": the sanity check's AVX2 one, the
// others' Acc one).
std::vector<TierDispatchCase> ColourCases(Buffers &b, Boolean sse, PL_ProcessorTier best) {
  const SInt32 w = b.width, h = kHeight, rb = w * 2;
  const PL_ProcessorTier acc = best < kPL_SSETier ? best : kPL_SSETier;
  void *yuv = b.yuv.data(), *yuv2 = b.yuv2.data(), *argb = b.argb.data(), *argb2 = b.argb2.data();
  float *line = b.line();
  const UInt16 *table = b.table.data();
  return {
      {"CO_ByteSwapYuv2LineUni", acc, [=] { CO_ByteSwapYuv2LineUni(0, sse, w, yuv, yuv2); }},
      {"CO_ByteSwap2vuyLineUni", acc, [=] { CO_ByteSwap2vuyLineUni(0, sse, w, yuv, yuv2); }},
      {"CO_ByteSwapYuv2FrameUni", acc, [=] { CO_ByteSwapYuv2FrameUni(0, sse, w, h, yuv, yuv2, rb, rb); }},
      {"CO_ByteSwap2vuyFrameUni", acc, [=] { CO_ByteSwap2vuyFrameUni(0, sse, w, h, yuv, yuv2, rb, rb); }},
      {"CO_2vuyLineToFloatUni", acc, [=] { CO_2vuyLineToFloatUni(0, sse, w, yuv, line, false); }},
      {"CO_FloatLineTo2vuyUni", acc, [=] { CO_FloatLineTo2vuyUni(0, sse, w, yuv2, line, false); }},
      {"CO_ARGB_FrameTo2vuyUni", acc, [=] { CO_ARGB_FrameTo2vuyUni(0, sse, h, w, argb, yuv2, false); }},
      {"CO_ARGB_FrameTo2vuyChangeGammaUni", acc,
       [=] { CO_ARGB_FrameTo2vuyChangeGammaUni(0, sse, w, h, argb, yuv2, false, 2.2f, 1.8f, table); }},
      {"CO_2vuyFrameToARGB_Uni", acc, [=] { CO_2vuyFrameToARGB_Uni(0, sse, w, h, yuv, argb2, false, rb, 4 * w); }},
      {"CO_2vuyFrameToARGB_ChangeGammaUni", acc,
       [=] { CO_2vuyFrameToARGB_ChangeGammaUni(0, sse, w, h, yuv, argb2, false, rb, 4 * w, 2.2f, 1.8f, table); }},
      {"CO_ChangeARGB_FrameGammaUni", acc,
       [=] { CO_ChangeARGB_FrameGammaUni(0, sse, h, w, 4 * w, 4 * w, argb, argb2, 2.2f, 1.8f, table); }},
      {"CO_2vuyFrameToFakeARGB_Uni", acc, [=] { CO_2vuyFrameToFakeARGB_Uni(0, sse, h, w, yuv, argb2); }},
      {"CO_FakeARGB_FrameTo2vuyUni", acc, [=] { CO_FakeARGB_FrameTo2vuyUni(0, sse, h, w, argb, yuv2); }},
      {"CO_PaintLineBlackUni", acc, [=] { CO_PaintLineBlackUni(0, sse, w, yuv2); }},
      {"CO_Flip2vuyLineHorizontalUni", acc, [=] { CO_Flip2vuyLineHorizontalUni(0, sse, w, yuv2); }},
      {"CO_FlipFrameHorizontalUni", acc, [=] { CO_FlipFrameHorizontalUni(0, sse, h, w, yuv2); }},
      {"CO_2vuyFrameChangeGammaUni", acc,
       [=] { CO_2vuyFrameChangeGammaUni(0, sse, h, w, yuv, yuv2, line, rb, rb, 2.2f, 1.8f, table); }},
      {"CO_2vuyFrameChangeGammaSuperUni", acc,
       [=] { CO_2vuyFrameChangeGammaSuperUni(0, sse, w, h, yuv, yuv2, line, rb, rb, 2.2f, 1.8f, table); }},
      {"CO_FloatLineLimitIRE_Uni", acc, [=] { CO_FloatLineLimitIRE_Uni(0, sse, w, line, 1.2f); }},
      {"CO_FrameSanityCheckUni", best, [=] { CO_FrameSanityCheckUni(0, sse, h, w, yuv, line, false); }},
      {"CO_FrameSanityCheckTwiceUni", best, [=] { CO_FrameSanityCheckTwiceUni(0, sse, h, w, yuv, line, true); }},
      {"CO_FrameLimitIRE_Uni", acc, [=] { CO_FrameLimitIRE_Uni(0, sse, h, w, yuv, line, false, 1.2f); }},
  };
}

TEST(ColorTierDispatch, EveryDispatcherFollowsTheRecord) {
  Buffers b(64);
  for (const TierDispatchCase &c : ColourCases(b, true, kPL_AVX2Tier)) ExpectFollowsTierRecord(c);
}

TEST(ColorTierDispatch, ScalarWhereTheFlagsOrTheWidthRuleOutTheAcc) {
  Buffers flagOff(64), oddWidth(60);
  for (const TierDispatchCase &c : ColourCases(flagOff, false, kPL_ScalarTier)) ExpectFollowsTierRecord(c);
  for (TierDispatchCase &c : ColourCases(oddWidth, true, kPL_ScalarTier)) {
    // Four ARGB pixels fill a vector: 60 is still a whole number of them.
    if (c.name == "CO_ChangeARGB_FrameGammaUni") c.best = kPL_SSETier;
    ExpectFollowsTierRecord(c);
  }
}

TEST(ColorTierDispatch, PlanarConversionsFollowTheRecord) {
  Buffers b(64);
  // Rows of 128 bytes and an even padded height: the SSE conversion needs no line buffer.
  const void *in = b.yuv.data();
  void *y420 = b.y420.data(), *out = b.yuv2.data();
  ExpectFollowsTierRecord({"CO_2vuyFrameToY420_Uni", kPL_SSETier, [=] {
                             CO_2vuyFrameToY420_Uni(0, 1, kHeight, 64, kHeight, 128, in, y420, nullptr, false);
                           }});
  ExpectFollowsTierRecord({"CO_Y420FrameTo2vuyUni", kPL_SSETier,
                           [=] { CO_Y420FrameTo2vuyUni(0, 1, kHeight, 64, y420, out, nullptr, false); }});
  ExpectFollowsTierRecord({"CO_Y420FrameTo2vuyUni without SSE3", kPL_ScalarTier,
                           [=] { CO_Y420FrameTo2vuyUni(0, 0, kHeight, 64, y420, out, nullptr, false); }});
}

}  // namespace
