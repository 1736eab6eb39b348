/*
 * Checks the single-precision fitting helpers of minimum_smoothing against double-precision
 * references from the test support library and against hand-built cases. One test covers each of
 * these: parabola fits on 4, 5 and 7 equally spaced samples, the minimum finders built on them,
 * Savitzky-Golay weights, a general polynomial least-squares fit, peak refinement in an array, a
 * plane fit on a masked byte block, a 2x2 solver and a line through integer samples. Random inputs
 * come from a seeded generator whose seed the kernel-check trace macro records. Failure paths are
 * checked by pre-filling outputs with kUntouched, so that any write shows.
 */
#include "general/minimum_smoothing.h"

#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/testing/fault_switches.h"
#include "support/kernel_check.h"
#include "support/numeric_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using bz_test::ReferencePolyFit;
using bz_test::ReferencePolyValue;

// Sentinel written into outputs before a call. Finding it unchanged afterwards shows the routine
// wrote nothing, so it must differ from every value a routine produces in these cases.
constexpr float kUntouched = 1234.5f;

// Sample positions 0..n-1, which are the abscissas the routines under test assume for their value
// arrays; for example, n = 4 gives {0, 1, 2, 3}.
std::vector<double> Abscissas(int n) {
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) x[i] = i;
  return x;
}

// Compares the out-pointer form and the array-and-status form of each parabola fit with a double
// fit at x = 0..n-1, constant term first, so a, coef[0] and ref[0] are all the constant.
TEST(GeneralMinimumSmoothing, ParabolaFitsMatchDoubleReference) {
  BZ_KERNEL_SEED_TRACE();
  for (int n : {4, 5, 7}) {
    SCOPED_TRACE(::testing::Message() << n << " values");
    for (int trial = 0; trial < 20; ++trial) {
      // Sized for the largest n; only the first n entries are filled and read.
      float values[7];
      bz_test::FillRandomFloats(values, n, -100.0f, 100.0f, bz_test::Rng());
      // The last argument, 3, is the number of coefficients asked of the reference, matching the
      // three outputs a, b and c.
      std::vector<double> ref = ReferencePolyFit(Abscissas(n), std::vector<double>(values, values + n), 3);
      float a, b, c;
      if (n == 4) NR_FitPieceOfParabolaTo4(values, &a, &b, &c);
      if (n == 5) NR_FitPieceOfParabolaTo5(values, &a, &b, &c);
      if (n == 7) NR_FitPieceOfParabolaTo7(values, &a, &b, &c);
      EXPECT_NEAR(a, ref[0], 1e-3);
      EXPECT_NEAR(b, ref[1], 1e-3);
      EXPECT_NEAR(c, ref[2], 1e-4);
      float coef[3];
      OSStatus err = n == 4 ? NR_FitPieceOfParabolaTo4_new(values, coef)
                     : n == 5 ? NR_FitPieceOfParabolaTo5_new(values, coef)
                              : NR_FitPieceOfParabolaTo7_new(values, coef);
      ASSERT_EQ(err, noErr);
      EXPECT_NEAR(coef[0], ref[0], 1e-3);
      EXPECT_NEAR(coef[1], ref[1], 1e-3);
      EXPECT_NEAR(coef[2], ref[2], 1e-4);
      if (n == 5) {
        // The centre value of five samples is the fitted parabola evaluated at x = 2, the middle
        // abscissa.
        EXPECT_NEAR(NR_GetCenterValueOf5(values), ReferencePolyValue(ref, 2.0), 1e-3);
      }
    }
  }
}

TEST(GeneralMinimumSmoothing, MinimumFromFiveAndFour) {
  struct Case {
    const char *name;
    int n;
    float values[5];
    OSStatus result;
    float position, value;
  };
  // When the fit is a line or its vertex lies outside 0..n-1, the status is kNR_NoClearExtrErr and
  // the expected position and value are those of the lowest end sample; for example, the rising
  // line reports position 0 and value 0. "top of a hill" shows that the vertex of a downward
  // parabola is also returned with noErr. The off-centre rows are exact parabolas: (x - 1.8)^2
  // gives 3.24, 0.64, 0.04, 1.44 and 4.84.
  const Case cases[] = {
      {"valley", 5, {4, 1, 0, 1, 4}, noErr, 2.0f, 0.0f},
      {"rising line", 5, {0, 1, 2, 3, 4}, kNR_NoClearExtrErr, 0.0f, 0.0f},
      {"falling line", 5, {4, 3, 2, 1, 0}, kNR_NoClearExtrErr, 4.0f, 0.0f},
      // Vertices on the bounds: the single-precision fit lands them a hair inside, which is accepted.
      {"vertex at 0", 5, {1, 2, 5, 10, 17}, noErr, 0.0f, 1.0f},
      {"vertex at 4", 5, {16, 9, 4, 1, 0}, noErr, 4.0f, 0.0f},
      {"vertex left of range", 5, {1, 4, 9, 16, 25}, kNR_NoClearExtrErr, 0.0f, 1.0f},
      {"vertex right of range", 5, {25, 16, 9, 4, 1}, kNR_NoClearExtrErr, 4.0f, 1.0f},
      {"top of a hill", 5, {0, 3, 4, 3, 0}, noErr, 2.0f, 4.0f - 0.0f},
      {"off-centre valley", 5, {3.24f, 0.64f, 0.04f, 1.44f, 4.84f}, noErr, 1.8f, 0.0f},
      {"four, falling line", 4, {3, 2, 1, 0}, kNR_NoClearExtrErr, 3.0f, 0.0f},
      {"four, valley", 4, {1.69f, 0.09f, 0.49f, 2.89f}, noErr, 1.3f, 0.0f},
      {"four, vertex at 3", 4, {9, 4, 1, 0}, noErr, 3.0f, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start at kUntouched, so each expected position and value, including those on
    // error, must have been written by the call.
    float position = kUntouched, value = kUntouched;
    OSStatus err = c.n == 5 ? NR_GetMinimumFrom5(c.values, &position, &value)
                            : NR_GetMinimumFrom4(c.values, &position, &value);
    EXPECT_EQ(err, c.result);
    // 2e-5 covers the single-precision fit placing a boundary vertex just inside the range.
    EXPECT_NEAR(position, c.position, 2e-5);
    // The hill's least-squares top lies slightly above 4 (its points are not an exact parabola).
    EXPECT_NEAR(value, c.value, std::string(c.name) == "top of a hill" ? 0.2 : 2e-4);
  }
  // Out-parameters may be left out.
  const float valley[5] = {4, 1, 0, 1, 4};
  // Null out-pointers are skipped, and the status is still computed.
  EXPECT_EQ(NR_GetMinimumFrom5(valley, nullptr, nullptr), noErr);
  float position = kUntouched;
  // Reads only the first four entries, {4, 1, 0, 1}. Their least-squares parabola is (x - 2)^2 +
  // 0, so the vertex lies inside 0..3.
  EXPECT_EQ(NR_GetMinimumFrom4(valley, &position, nullptr), noErr);
}

// An exact parabola on seven samples with its vertex at x = 2.7 and value 1; the status is not
// checked here.
TEST(GeneralMinimumSmoothing, MinimumFromSevenTakesTheVertex) {
  float values[7];
  for (int i = 0; i < 7; ++i) values[i] = (i - 2.7f) * (i - 2.7f) * 0.5f + 1.0f;
  float position, value;
  NR_GetMinimumFrom7(values, &position, &value);
  EXPECT_NEAR(position, 2.7f, 1e-5);
  EXPECT_NEAR(value, 1.0f, 1e-4);
}

// m counts fitted coefficients. With m = 3 the result is the quadratic's weights, for example
// -3/35, 12/35 and 17/35 at the centre of five points. With m = 1 every weight is the plain mean,
// 1/5.
TEST(GeneralMinimumSmoothing, SavitzkyGolayWeights) {
  struct Case {
    int n, m;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {5, 3, {-3 / 35.0, 12 / 35.0, 17 / 35.0, 12 / 35.0, -3 / 35.0}},
      {7, 3, {-2 / 21.0, 3 / 21.0, 6 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0}},
      {9, 3, {-21 / 231.0, 14 / 231.0, 39 / 231.0, 54 / 231.0, 59 / 231.0, 54 / 231.0, 39 / 231.0, 14 / 231.0,
              -21 / 231.0}},
      // A cubic gives the quadratic's weights at the centre of a symmetric window.
      {7, 4, {-2 / 21.0, 3 / 21.0, 6 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0}},
      {5, 1, {0.2, 0.2, 0.2, 0.2, 0.2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << ", m " << c.m);
    // 16 entries is the widest window accepted; a window of 17 gets paramErr further down.
    float filter[16];
    ASSERT_EQ(NR_GetSavitzkiGolayFilter(filter, c.n, c.m), noErr);
    for (int j = 0; j < c.n; ++j) EXPECT_NEAR(filter[j], c.weights[j], 2e-6) << "weight " << j;
  }
  // The weights of any window sum to 1.
  for (int n = 1; n <= 16; ++n) {
    // m stops at 4 and never exceeds n, so each window has at least as many samples as
    // coefficients.
    for (int m = 1; m <= n && m <= 4; ++m) {
      float filter[16];
      ASSERT_EQ(NR_GetSavitzkiGolayFilter(filter, n, m), noErr);
      double sum = 0;
      for (int j = 0; j < n; ++j) sum += filter[j];
      EXPECT_NEAR(sum, 1.0, 1e-4) << "n " << n << ", m " << m;
    }
  }
}

TEST(GeneralMinimumSmoothing, PolyFitRecoversPolynomialsAndChecksItsLimits) {
  // An exact cubic on 10 samples.
  const std::vector<double> c = {3.0, -2.0, 0.5, -0.03};
  float values[16];
  for (int i = 0; i < 10; ++i) values[i] = float(bz_test::ReferencePolyValue(c, i));
  float a[16];
  ASSERT_EQ(NR_FitPolyLS(values, 10, a, 4), noErr);
  // Each higher coefficient gets a bound five times tighter, because coefficient k multiplies x^k,
  // which reaches 9^k on these samples.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], c[k], 2e-3 * std::pow(0.2, k)) << "coefficient " << k;

  // The largest problem the work arrays hold.
  BZ_KERNEL_SEED_TRACE();
  bz_test::FillRandomFloats(values, 16, -1.0f, 1.0f, bz_test::Rng());
  // Sixteen samples are the most the work arrays hold; the reference is a three-coefficient double
  // fit on x = 0..15.
  EXPECT_EQ(NR_FitPolyLS(values, 16, a, 3), noErr);
  std::vector<double> ref = ReferencePolyFit(Abscissas(16), std::vector<double>(values, values + 16), 3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], ref[k], 1e-4) << "coefficient " << k;

  // Each pair is {samples, coefficients}: counts above 16 or equal to 0 must be rejected before
  // a[0] is written.
  const int bad[][2] = {{17, 3}, {5, 17}, {0, 3}, {5, 0}};
  for (const auto &size : bad) {
    a[0] = kUntouched;
    EXPECT_EQ(NR_FitPolyLS(values, size[0], a, size[1]), paramErr) << size[0] << ", " << size[1];
    EXPECT_EQ(a[0], kUntouched);
  }
  float filter[17];
  EXPECT_EQ(NR_GetSavitzkiGolayFilter(filter, 17, 3), paramErr);
  EXPECT_EQ(NR_FitPolyLS(nullptr, 5, a, 3), paramErr);
}

// Fails first the first, then the second allocation the fit makes. Resetting with 0 straight after
// each call lets later allocations in the test run normally.
TEST(GeneralMinimumSmoothing, PolyFitReportsFailedAllocations) {
  const float values[5] = {4, 1, 0, 1, 4};
  for (SInt32 failing : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "allocation " << failing << " fails");
    float a[3] = {kUntouched, kUntouched, kUntouched};
    PL_FailAllocationAfter(failing);
    OSStatus err = NR_FitPolyLS(values, 5, a, 3);
    PL_FailAllocationAfter(0);
    EXPECT_EQ(err, memFullErr);
    EXPECT_EQ(a[0], kUntouched);
    // The filter passes the failure on after writing nothing.
    float filter[5] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    PL_FailAllocationAfter(failing);
    err = NR_GetSavitzkiGolayFilter(filter, 5, 3);
    PL_FailAllocationAfter(0);
    EXPECT_EQ(err, memFullErr);
    EXPECT_EQ(filter[0], kUntouched);
  }
}

TEST(GeneralMinimumSmoothing, ArrayMaxRefinesPeaks) {
  struct Case {
    const char *name;
    std::vector<float> values;
    OSStatus result;
    float position, value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each hill is an exact parabola with top 10 at centre, so any window the refinement fits must
  // return centre and 10.
  auto hill = [](float centre, int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = 10.0f - (i - centre) * (i - centre);
    return v;
  };
  // Centres 2.6 and 3.3 put the top between sample 3 and a neighbour on either side. On error,
  // neither output may be written.
  const Case cases[] = {
      {"three-point window", hill(3.1f, 7), noErr, 3.1f, 10.0f},
      {"four-point window to the left", hill(2.6f, 7), noErr, 2.6f, 10.0f},
      {"four-point window to the right", hill(3.3f, 7), noErr, 3.3f, 10.0f},
      {"flat-topped: left pair", {0, 1, 5, 5.2f, 1, 0}, noErr, 2.5f, 0.0f},
      {"maximum at the start", {5, 4, 3, 2}, kNR_NoClearExtrErr, 0, 0},
      {"maximum at the end", {1, 2, 3, 4}, kNR_NoClearExtrErr, 0, 0},
      {"nothing above minus infinity", {-inf, -inf, -inf}, kNR_NoClearExtrErr, 0, 0},
      {"only NaN", {nan, nan, nan}, kNR_NoClearExtrErr, 0, 0},
      {"empty", {}, kNR_NoClearExtrErr, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    float value = kUntouched, position = kUntouched;
    EXPECT_EQ(NR_GetArrayMax(c.values.data(), SInt32(c.values.size()), &value, &position), c.result);
    if (c.result != noErr) {
      EXPECT_EQ(value, kUntouched);
      EXPECT_EQ(position, kUntouched);
    } else if (c.value != 0.0f) {
      EXPECT_NEAR(position, c.position, 1e-4);
      EXPECT_NEAR(value, c.value, 1e-4);
    } else {
      // A plateau between two samples: the peak lies between them.
      EXPECT_GT(position, 2.0f);
      EXPECT_LT(position, 3.0f);
      EXPECT_GT(value, 5.2f);
    }
  }
}

TEST(GeneralMinimumSmoothing, PlaneFitOnBlockOfFive) {
  // 5 x 6 block: an exact plane 20 + 3x - 2y on the selected positions.
  UInt8 data[32];
  // The constant is 20 + 10 = 30, so a[1] should be 30. Over k = 0..31 the values run from 18 (k =
  // 30) to 42 (k = 4), so none of them wraps in a byte.
  for (int k = 0; k < 32; ++k) data[k] = UInt8(20 + 3 * (k % 5) - 2 * (k / 5) + 10);
  // Bits 1..29 are set, so 29 positions are fitted, with x = k % 5 and y = k / 5.
  const UInt32 mask = 0x3FFFFFFEu;  // all but position 0 and 30, 31
  float a[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  SInt32 diff[32];
  for (SInt32 &d : diff) d = -777;
  float chisq = kUntouched;
  // The coefficients go to a[1..3], and a[0] must stay untouched. diff is written only where the
  // mask has a bit, which is 0 everywhere on an exact plane.
  ASSERT_EQ(NR_FitGradient2D(data, mask, 2.0f, a, diff, &chisq), noErr);
  EXPECT_EQ(a[0], kUntouched);
  EXPECT_NEAR(a[1], 30.0f, 1e-4);
  EXPECT_NEAR(a[2], 3.0f, 1e-5);
  EXPECT_NEAR(a[3], -2.0f, 1e-5);
  EXPECT_NEAR(chisq, 0.0f, 1e-6);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(diff[k], (mask >> k) & 1 ? 0 : -777) << "position " << k;

  // With noise: compare with a double least-squares plane.
  BZ_KERNEL_SEED_TRACE();
  bz_test::FillRandomBytes(data, 32, bz_test::Rng());
  const UInt32 sparse = 0x0152A4C3u;
  std::vector<double> design, rhs;
  int rows = 0;
  for (int k = 0; k < 32; ++k) {
    if (!((sparse >> k) & 1)) continue;
    // Each selected position becomes a design row [1, x, y], the same basis NR_FitGradient2D uses,
    // so ref[j] pairs with a[j + 1].
    design.insert(design.end(), {1.0, double(k % 5), double(k / 5)});
    rhs.push_back(data[k]);
    ++rows;
  }
  std::vector<double> ref = bz_test::ReferenceLeastSquares(design, rows, 3, rhs);
  ASSERT_EQ(NR_FitGradient2D(data, sparse, 4.0f, a, diff, &chisq), noErr);
  double refChisq = 0;
  for (int k = 0; k < 32; ++k) {
    if (!((sparse >> k) & 1)) continue;
    double d = data[k] - (ref[0] + ref[1] * (k % 5) + ref[2] * (k / 5));
    // The noise level 4 enters squared: each squared residual is divided by 16.
    refChisq += d * d / 16.0;
    // Residuals are rounded as trunc(d + 0.5); for example, d = -1.7 gives -1.
    EXPECT_EQ(diff[k], SInt32(std::trunc(d + 0.5))) << "position " << k;
  }
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(a[j + 1], ref[j], 1e-3);
  EXPECT_NEAR(chisq, refChisq, 1e-3 * refChisq);

  // Bad input: nothing to fit, more rows than the work matrix, no noise level.
  EXPECT_EQ(NR_FitGradient2D(data, 0, 1.0f, a, diff, &chisq), paramErr);
  EXPECT_EQ(NR_FitGradient2D(data, 0xFFFFFFFFu, 1.0f, a, diff, &chisq), paramErr);
  EXPECT_EQ(NR_FitGradient2D(data, mask, 0.0f, a, diff, &chisq), paramErr);
}

// NR_SolveLinEq2 takes 1-based 3x3 and 3-element arrays whose row and column 0 are unused, and it
// writes the solution over b[1] and b[2].
TEST(GeneralMinimumSmoothing, SolveLinEq2) {
  struct Case {
    float a11, a12, a21, a22, b1, b2;
    OSStatus result;
    float x1, x2;
  };
  const Case cases[] = {
      {2, 1, 1, 3, 5, 10, noErr, 1, 3},
      {0, 1, 1, 0, 7, 4, noErr, 4, 7},          // needs a row exchange
      {1e-6f, 1, 1, 1, 1, 2, noErr, 1.000001f, 0.999999f},
      {0, 0, 1, 2, 0, 3, kNR_SingMatrixErr, 0, 0},  // zero row
      {1, 2, 2, 4, 1, 2, kNR_SingMatrixErr, 0, 0},  // dependent rows
  };
  for (const Case &c : cases) {
    // Row and column 0 stay zero; only [1..2][1..2] is the system.
    float a[3][3] = {{0, 0, 0}, {0, c.a11, c.a12}, {0, c.a21, c.a22}};
    float b[3] = {0, c.b1, c.b2};
    EXPECT_EQ(NR_SolveLinEq2(a, b), c.result) << c.a11 << " " << c.a12 << " " << c.a21 << " " << c.a22;
    if (c.result == noErr) {
      EXPECT_NEAR(b[1], c.x1, 1e-5);
      EXPECT_NEAR(b[2], c.x2, 1e-5);
    }
  }
}

// a is the intercept and b the slope, and dev is the mean absolute residual of the fitted line.
TEST(GeneralMinimumSmoothing, LineThroughIntegerSamples) {
  const SInt32 y[6] = {1, 3, 2, 5, 4, 7};
  float a, b, dev;
  NR_fitEquiDistInts(y, 6, &a, &b, &dev);
  std::vector<double> ref = ReferencePolyFit(Abscissas(6), std::vector<double>(y, y + 6), 2);
  EXPECT_NEAR(a, ref[0], 1e-5);
  EXPECT_NEAR(b, ref[1], 1e-5);
  double refDev = 0;
  for (int i = 0; i < 6; ++i) refDev += std::fabs(y[i] - ref[0] - i * ref[1]);
  EXPECT_NEAR(dev, refDev / 6, 1e-5);

  // A single sample gives the sample itself as intercept, a zero slope and zero deviation.
  NR_fitEquiDistInts(y, 1, &a, &b, &dev);
  EXPECT_EQ(a, 1.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(dev, 0.0f);
}

}  // namespace
