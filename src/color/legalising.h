// Legalising of '2vuy' frames, in place, through the float line (see yuv422_formats.h):
// - the sanity check keeps luma within 1..254 and scales each pixel pair's chroma down so that the red,
//   green and blue the pixels stand for stay within 1..254 (BT.601 weights);
// - the IRE limit scales chroma down so that luma plus the composite chroma amplitude stays below
//   ireLimit x 255.
// The copy stage runs the sanity check on every frame; the compress and write stages run it and then the IRE
// limit. Stateless: each task passes its own float line.
//
// Chroma is only ever scaled toward 0 (hue kept); luma changes only by the clamp to 1..254.
// SSE versions (Acc) work on 4 pixel pairs a step without branches, width / 8 steps, leaving any remainder
// untouched; their results may differ from the scalar ones in the last bits of each factor, so packed bytes
// may differ by one near a rounding boundary (and by the packers' own rules, see yuv422_formats.h).
#pragma once

#include "color/yuv422_formats.h"
#include "platform/core/mac_types.h"

// Thresholds and targets: values beyond a threshold are brought onto the target a hundredth inside it.
inline constexpr float kCO_SanityHighThreshold = 254.01f;
inline constexpr float kCO_SanityHighTarget = 254.0f;
inline constexpr float kCO_SanityLowThreshold = 0.99f;
inline constexpr float kCO_SanityLowTarget = 1.0f;

// BT.601 luma weights and the chroma-to-R/B factors 2 (1 - Kr) and 2 (1 - Kb) the sanity check works with.
inline constexpr float kCO_SanityKr = 0.299f;
inline constexpr float kCO_SanityKg = 0.587f;
inline constexpr float kCO_SanityKb = 0.114f;
inline constexpr float kCO_SanityCrToR = 1.402f;
inline constexpr float kCO_SanityCbToB = 1.772f;

// Composite chroma amplitude factors: U = factor x Cb, V = factor x Cr (formed in double, kept in single).
inline constexpr float kCO_CompositeUFactor = float(0.984222 * (1.0 - 0.114));
inline constexpr float kCO_CompositeVFactor = float(1.754566 * (1.0 - 0.299));

// Pixel pairs the sanity check leaves alone but for the luma clamp, told from their bytes. A pixel keeps its
// chroma bit for bit when its red, blue and green stay inside the thresholds; every picture is mostly such
// pixels, so the frame walks take them from bytes to bytes in integers, without the float round trip. With
// luma code steps as the unit, in fixed point of 14 bits, R, B and G are the luma plus an offset linear in
// the pair's chroma bytes; the bounds below are the thresholds moved inward by the worst error of the rounded
// coefficients over every chroma byte and a float rounding allowance, so the test only ever errs toward the
// float path. The luma a pixel is tested with spans both passes of a double check: the clamp's target in
// the first, the clamped byte in the second. Every (Y, Cb, Cr) it accepts is checked against the float path.
struct CO_LumaClampOnlyBounds {
  SInt32 crToR, cbToB, crToG, cbToG;  // chroma byte - 128 to the R, B and G offsets
  SInt32 low, high;                   // luma + offset must stay within these (luma byte << 14 units)
  SInt32 lowTarget, highTarget;       // the clamp targets' luma, rounded outward
  UInt8 minLuma, maxLuma;             // the bytes the clamp leaves: below and above become these
};

// Evaluated only while compiling (consteval), so no kernel file that includes this header builds a copy.
namespace co_detail {
consteval SInt32 Fixed14(double x) { return SInt32(x >= 0 ? x * 16384.0 + 0.5 : x * 16384.0 - 0.5); }
consteval double Abs(double x) { return x < 0 ? -x : x; }
consteval SInt32 Floor(double x) { return SInt32(x) - (double(SInt32(x)) > x ? 1 : 0); }
consteval SInt32 Ceil(double x) { return SInt32(x) + (double(SInt32(x)) < x ? 1 : 0); }

consteval CO_LumaClampOnlyBounds LumaClampOnlyBounds(bool fullRange) {
  // Float line units per byte step.
  const double luma = fullRange ? 1.0 : double(kCO_LumaVideoToFullScale);
  const double chroma = fullRange ? 1.0 : double(kCO_ChromaVideoToFullScale);
  const double kr = kCO_SanityKr, kg = kCO_SanityKg, kb = kCO_SanityKb;
  const double r = kCO_SanityCrToR * chroma / luma, b = kCO_SanityCbToB * chroma / luma;
  const double gr = -kr * kCO_SanityCrToR / kg * chroma / luma, gb = -kb * kCO_SanityCbToB / kg * chroma / luma;
  CO_LumaClampOnlyBounds o{};
  o.crToR = Fixed14(r);
  o.cbToB = Fixed14(b);
  o.crToG = Fixed14(gr);
  o.cbToG = Fixed14(gb);
  // Chroma bytes are 128 at most away from 128; 16 units (a thousandth of a step) cover the float rounding.
  const double err = 128.0 * (Abs(o.crToR - r * 16384.0) + Abs(o.cbToB - b * 16384.0) +
                              Abs(o.crToG - gr * 16384.0) + Abs(o.cbToG - gb * 16384.0)) + 16.0;
  const double offset = fullRange ? 0.0 : 16.0 * 16384.0;  // luma is tested as its byte
  o.low = Ceil(double(kCO_SanityLowThreshold) / luma * 16384.0 + offset + err);
  o.high = Floor(double(kCO_SanityHighThreshold) / luma * 16384.0 + offset - err);
  o.lowTarget = Floor(double(kCO_SanityLowTarget) / luma * 16384.0 + offset);
  o.highTarget = Ceil(double(kCO_SanityHighTarget) / luma * 16384.0 + offset);
  // The clamp targets 1 and 254 packed back (video range: 16.86 and 234.14 rounded).
  o.minLuma = fullRange ? 1 : 17;
  o.maxLuma = fullRange ? 254 : 234;
  return o;
}
}  // namespace co_detail

inline constexpr CO_LumaClampOnlyBounds kCO_LumaClampOnlyVideo = co_detail::LumaClampOnlyBounds(false);
inline constexpr CO_LumaClampOnlyBounds kCO_LumaClampOnlyFull = co_detail::LumaClampOnlyBounds(true);

// True when the sanity check leaves the pair (Cb, Y0, Cr, Y1) alone but for the luma clamp (to minLuma ..
// maxLuma), once or twice, its chroma floats bit for bit unchanged.
Boolean CO_2vuyPairNeedsOnlyLumaClamp(const UInt8 *pair, Boolean inputIsFullRange);

// Sanity check of a float line (width x 2 floats). No dispatcher: callers pick the version.
void CO_FloatLineSanityCheck(SInt32 width, float *linePtr);
void CO_FloatLineSanityCheckAcc(SInt32 width, float *linePtr);

// IRE limit of a float line; ireLimit is a fraction of full scale (1.2 for 120 IRE).
void CO_FloatLineLimitIRE(SInt32 width, float *linePtr, float ireLimit);
void CO_FloatLineLimitIRE_Acc(SInt32 width, float *linePtr, float ireLimit);
void CO_FloatLineLimitIRE_Uni(Boolean hasAltivec, Boolean hasSSE3, SInt32 width, float *linePtr, float ireLimit);

// Sanity check of a packed '2vuy' frame in place, bytes read and written in the given range; linePtrF is the
// caller's float line of width x 2 floats. An odd width's last pixel is legalised alone (with the row's last
// Cr), so nothing outside the frame or the float line is touched. The dispatcher takes the AVX2 tier
// (CO_FrameSanityCheckAvx2) at the AVX2 processor tier, the Acc version at the SSE tier.
void CO_FrameSanityCheck(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange);
void CO_FrameSanityCheckAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange);
void CO_FrameSanityCheckUni(Boolean hasAltivec, Boolean hasSSE3, SInt32 height, SInt32 width, void *buffer,
                            float *linePtrF, Boolean inputIsFullRange);

// Two successive sanity checks of a packed '2vuy' frame in place, in one walk over the frame: the bytes are
// exactly those of CO_FrameSanityCheck(Acc/Uni) run twice (the check is not idempotent: a second pass over a
// checked frame still moves some bytes by a few steps, through the rounding to bytes between the passes).
// For a frame that would be legalised twice with nothing in between; each line takes both passes while it
// is in the cache.
void CO_FrameSanityCheckTwice(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange);
void CO_FrameSanityCheckTwiceAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange);
void CO_FrameSanityCheckTwiceUni(Boolean hasAltivec, Boolean hasSSE3, SInt32 height, SInt32 width, void *buffer,
                                 float *linePtrF, Boolean inputIsFullRange);
// The SSE walk through the float line that the two Acc frame walks above make: each run of 16 pairs
// unpacked, checked and packed `passes` times (1 or 2) in turn; a run equal to the last one takes its
// result, and one whose pairs all need only the luma clamp is clamped from its bytes.
void CO_FrameSanityCheckLinesAcc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                                 int passes);
// The AVX2 tier of the two Acc frame walks, which their dispatchers take at the AVX2 processor tier,
// `passes` (1 or 2) as above: the same bytes, each group of pairs taken from bytes to bytes in registers
// (every pass and the rounding between them) without the float line, which serves only a last odd step of 4
// pairs. As in the SSE walk, repeats of the last 8 pairs and pairs that need only the luma clamp skip the
// floats.
void CO_FrameSanityCheckAvx2(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                             int passes);

// IRE limit of a packed '2vuy' frame in place; as above.
void CO_FrameLimitIRE(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                      float ireLimit);
void CO_FrameLimitIRE_Acc(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange,
                          float ireLimit);
void CO_FrameLimitIRE_Uni(Boolean hasAltivec, Boolean hasSSE3, SInt32 height, SInt32 width, void *buffer,
                          float *linePtrF, Boolean inputIsFullRange, float ireLimit);

// Test aid: converts every line to the float line and back without the check and prints
// "CO_FrameSanityCheck_Test: numCorrected = 0".
void CO_FrameSanityCheck_Test(SInt32 height, SInt32 width, void *buffer, float *linePtrF, Boolean inputIsFullRange);

// Test aid: turns a packed '2vuy' frame into illegal colours (chroma c -> 2c - 128, luma y -> y + 40, both
// clamped to 0..255). Note the order: width before height.
void CO_WriteSanityCheckTestPattern(SInt32 width, SInt32 height, void *buffer);
