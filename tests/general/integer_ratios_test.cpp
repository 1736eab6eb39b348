/*
 * Checks the integer, ratio, fixed-point, digit-array and partition helpers from the included
 * header against hand-picked inputs, using either exact expected values or double-precision
 * references. A GL_LongRatio keeps its sign in the signed numerator n over an unsigned denominator
 * d. RatioIs compares both fields exactly, so the tests also fix the reduced, sign-normalized form
 * of each result. The Boolean returned by the create and arithmetic routines is checked as "the
 * stored result is exact", next to the stored value itself. Tests that turn on the allocation
 * fault switch turn it off again with PL_FailAllocationAfter(0), so later tests allocate normally.
 */
#include "general/integer_ratios.h"

#include "platform/core/fixed_math.h"
#include "platform/core/mac_errors.h"
#include "platform/core/memory.h"
#include "platform/core/testing/fault_switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

::testing::AssertionResult RatioIs(const GL_LongRatio &r, SInt32 n, UInt32 d) {
  // Both fields must match, so an equal but unreduced result such as 2/4 for 1/2 fails. Returning
  // an AssertionResult rather than a bool lets a failure print the fraction that was actually
  // stored.
  if (r.n == n && r.d == d) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << r.n << "/" << r.d << ", expected " << n << "/" << d;
}

// A zero operand makes the GCD and the LCM both return the other operand. So 0 from GL_GetLCM
// means only that the product overflowed, never a real LCM of 0.
TEST(GeneralIntegers, GcdAndLcm) {
  EXPECT_EQ(GL_GetGCD(12, 18), 6u);
  EXPECT_EQ(GL_GetGCD(0, 5), 5u);
  EXPECT_EQ(GL_GetGCD(5, 0), 5u);
  EXPECT_EQ(GL_GetGCD(0, 0), 0u);
  EXPECT_EQ(GL_GetLCM(4, 6), 12u);
  EXPECT_EQ(GL_GetLCM(0, 7), 7u);
  EXPECT_EQ(GL_GetLCM(7, 0), 7u);
  // (2^62 + something odd) and 3: the product passes 2^63 - 1.
  EXPECT_EQ(GL_GetLCM((1ull << 62) + 1, 3), 0u);
  // 2^62 and 2 share the factor 2, so the LCM is 2^62 and fits, although the plain product 2^63
  // would not.
  EXPECT_EQ(GL_GetLCM(1ull << 62, 2), 1ull << 62);
}

// Each case gives a 64-bit input, the ratio expected to be stored and whether creation reports it
// as exact. A negative denominator moves its sign to the numerator: 6/-4 gives -3/2 and -6/-4
// gives 3/2. A zero denominator saturates to the SInt32 limit of the numerator's sign over 1, and
// 0/0 gives 1/1; all three are inexact. 3000000000/3 is exact because it reduces to 1000000000/1,
// which fits.
TEST(GeneralRatios, Construction) {
  struct Case {
    SInt64 n, d;
    SInt32 wantN;
    UInt32 wantD;
    bool exact;
  } cases[] = {
      {6, -4, -3, 2, true},
      {-6, -4, 3, 2, true},
      {0, -9, 0, 1, true},
      {5, 0, 2147483647, 1, false},
      {-5, 0, -2147483647 - 1, 1, false},
      {0, 0, 1, 1, false},
      {3000000000LL, 3, 1000000000, 1, true},
      {-4, 2, -2, 1, true},
  };
  // Each expectation is streamed the input fraction, so a failure names the case.
  for (const Case &c : cases) {
    GL_LongRatio r{};
    EXPECT_EQ(bool(GL_CreateLongRatio(c.n, c.d, &r)), c.exact) << c.n << "/" << c.d;
    EXPECT_TRUE(RatioIs(r, c.wantN, c.wantD)) << c.n << "/" << c.d;
  }

  // Denominators between 2^31 - 1 and 2^32 - 1 are exact only for the SInt64 form.
  GL_LongRatio r{};
  EXPECT_FALSE(GL_CreateLongRatio(1, 3000000000LL, &r));
  EXPECT_TRUE(GL_SetLongRatioFromSInt64(1, 3000000000LL, &r));
  EXPECT_TRUE(RatioIs(r, 1, 3000000000u));

  // Too big for 32 bits: the best approximation, close to the value.
  EXPECT_FALSE(GL_CreateLongRatio(10000000000LL, 3, &r));
  // 10000000000/3 is about 3333333333, above 2^31 - 1, so the numerator clamps to 2147483647 over
  // 1.
  EXPECT_TRUE(RatioIs(r, 2147483647, 1));
  // The input reduces to 3221225471/2147483647, which is just above 1.5 and whose numerator
  // exceeds 2^31 - 1. Only a close approximation can be stored.
  EXPECT_FALSE(GL_CreateLongRatio(2147483647LL * 3 + 1, 2147483647LL * 2, &r));
  EXPECT_NEAR(double(r.n) / r.d, 1.5, 1e-8);

  GL_LongRatio left, right, top, bottom;
  Rect rect = {1, 2, 3, 4};
  // The expectations read the Rect initializer in top, left, bottom, right order, and each side
  // becomes an integer over 1.
  GL_RectToLongRatio(&rect, &left, &right, &top, &bottom);
  EXPECT_TRUE(RatioIs(left, 2, 1));
  EXPECT_TRUE(RatioIs(right, 4, 1));
  EXPECT_TRUE(RatioIs(top, 1, 1));
  EXPECT_TRUE(RatioIs(bottom, 3, 1));
}

// Every result must come back reduced with d > 0. For example 1/4 + 1/6 = 3/12 + 2/12 = 5/12, and
// -1/2 + -1/2 = -2/2, stored as -1/1.
TEST(GeneralRatios, ExactArithmetic) {
  const GL_LongRatio quarter = {1, 4}, sixth = {1, 6}, minusHalf = {-1, 2}, twoThirds = {2, 3};
  GL_LongRatio z{};
  EXPECT_TRUE(GL_LongRatioAdd2(&quarter, &sixth, &z));
  EXPECT_TRUE(RatioIs(z, 5, 12));
  EXPECT_TRUE(GL_LongRatioAdd2(&minusHalf, &minusHalf, &z));
  EXPECT_TRUE(RatioIs(z, -1, 1));
  EXPECT_TRUE(GL_LongRatioSubtract2(&quarter, &quarter, &z));
  EXPECT_TRUE(RatioIs(z, 0, 1));
  EXPECT_TRUE(GL_LongRatioAddLong(&quarter, 2, &z));
  EXPECT_TRUE(RatioIs(z, 9, 4));
  EXPECT_TRUE(GL_LongRatioSubtractLong(&quarter, 1, &z));
  EXPECT_TRUE(RatioIs(z, -3, 4));
  // The integer comes first here, so this is 1 - 1/4 = 3/4. The call before it computes 1/4 - 1 =
  // -3/4.
  EXPECT_TRUE(GL_LongSubtractLongRatio(1, &quarter, &z));
  EXPECT_TRUE(RatioIs(z, 3, 4));

  // -1/2 * 2/3 = -2/6, which reduces to -1/3. 1/6 * 3 likewise reduces from 3/6 to 1/2.
  EXPECT_TRUE(GL_LongRatioMul2(&minusHalf, &twoThirds, &z));
  EXPECT_TRUE(RatioIs(z, -1, 3));
  EXPECT_TRUE(GL_LongRatioMulLong(&sixth, 3, &z));
  EXPECT_TRUE(RatioIs(z, 1, 2));
  EXPECT_TRUE(GL_LongRatioInvert(&minusHalf, &z));
  EXPECT_TRUE(RatioIs(z, -2, 1));
  EXPECT_TRUE(GL_LongRatioDiv2(&quarter, &minusHalf, &z));
  EXPECT_TRUE(RatioIs(z, -1, 2));
  EXPECT_TRUE(GL_LongRatioDivByLong(&twoThirds, 4, &z));
  EXPECT_TRUE(RatioIs(z, 1, 6));
  // 3 ÷ 2/3 = 3 * 3/2 = 9/2. The call before it is 2/3 ÷ 4 = 2/12 = 1/6.
  EXPECT_TRUE(GL_LongDivByLongRatio(3, &twoThirds, &z));
  EXPECT_TRUE(RatioIs(z, 9, 2));
  // Results may alias an operand.
  GL_LongRatio acc = quarter;
  // 1/4 + 1/4 gives 2/4, reduced to 1/2, with all three arguments pointing at acc.
  EXPECT_TRUE(GL_LongRatioAdd2(&acc, &acc, &acc));
  EXPECT_TRUE(RatioIs(acc, 1, 2));

  // Dividing by zero is not exact: the inverse saturates.
  const GL_LongRatio zero = {0, 1};
  EXPECT_FALSE(GL_LongRatioDiv2(&quarter, &zero, &z));
}

// The integer part of x ÷ y is truncated toward zero. The remainder is the fraction left over from
// the quotient and keeps the quotient's sign. For example 7/3 ÷ -1/2 = -14/3 = -4 - 2/3, so whole
// is -4 and rest is -2/3.
TEST(GeneralRatios, DivisionToAnIntegerAndRemainder) {
  struct Case {
    GL_LongRatio x, y;
    SInt32 whole;
    GL_LongRatio rest;
  } cases[] = {
      {{7, 2}, {1, 1}, 3, {1, 2}},
      {{-7, 2}, {1, 1}, -3, {-1, 2}},
      {{7, 3}, {-1, 2}, -4, {-2, 3}},
      {{1, 3}, {1, 1}, 0, {1, 3}},
  };
  for (const Case &c : cases) {
    // whole starts at 99 so that a call which never writes it cannot pass a case expecting 0.
    SInt32 whole = 99;
    GL_LongRatio rest{};
    EXPECT_TRUE(GL_LongRatioDiv2ToLong(&c.x, &c.y, &whole, &rest));
    EXPECT_EQ(whole, c.whole) << c.x.n << "/" << c.x.d;
    EXPECT_TRUE(RatioIs(rest, c.rest.n, c.rest.d)) << c.x.n << "/" << c.x.d;
  }
}

// Reduction divides by the GCD: -6/9 becomes -2/3. GL_GreaterLongRatio is strict and compares
// values, so -1/3 beats -1/2 but not -2/6. GL_EqualLongRatio also compares values, not fields, so
// -1/3 equals -2/6.
TEST(GeneralRatios, ComparisonsAndReduction) {
  GL_LongRatio r = {-6, 9};
  GL_ReduceLongRatio(&r);
  EXPECT_TRUE(RatioIs(r, -2, 3));
  const GL_LongRatio a = {-1, 3}, b = {-1, 2}, c = {-2, 6};
  EXPECT_TRUE(GL_GreaterLongRatio(&a, &b));
  EXPECT_FALSE(GL_GreaterLongRatio(&b, &a));
  EXPECT_FALSE(GL_GreaterLongRatio(&a, &c));
  EXPECT_TRUE(GL_EqualLongRatio(&a, &c));
  EXPECT_FALSE(GL_EqualLongRatio(&a, &b));
  GL_LongRatio abs{};
  GL_AbsLongRatio(&b, &abs);
  EXPECT_TRUE(RatioIs(abs, 1, 2));
  EXPECT_FLOAT_EQ(GL_LongRatioToFloat(&b), -0.5f);
  const GL_LongRatio big = {1, 4000000000u};
  EXPECT_GT(GL_LongRatioToFloat(&big), 0.0f);  // the denominator is unsigned
}

TEST(GeneralRatios, OverflowingSumIsApproximatedNotReportedExact) {
  // Two prime denominators: their LCM passes 2^63 - 1, so there is no exact sum to report.
  const GL_LongRatio x = {3, 4294967291u};
  const GL_LongRatio y = {2147483647, 4294967279u};
  // Confirms the setup before the real check: GL_GetLCM reports the overflowing product of the two
  // denominators as 0.
  ASSERT_EQ(GL_GetLCM(x.d, y.d), 0u);
  GL_LongRatio z{};
  EXPECT_FALSE(GL_LongRatioAdd2(&x, &y, &z));
  // A nonzero denominator shows that an approximation was stored instead of an undefined ratio.
  ASSERT_NE(z.d, 0u);
  double expected = 3.0 / 4294967291.0 + 2147483647.0 / 4294967279.0;
  EXPECT_NEAR(double(z.n) / z.d, expected, 1e-6);

  // A sum whose parts do not fit 32 bits: approximated, close.
  const GL_LongRatio p = {2147483600, 7}, q = {2147483600, 11};
  EXPECT_FALSE(GL_LongRatioAdd2(&p, &q, &z));
  double sum = 2147483600.0 / 7 + 2147483600.0 / 11;
  EXPECT_NEAR(double(z.n) / z.d, sum, sum * 1e-5);
  // The product, about 6e16, is far above SInt32, so the result clamps to 2147483647/1.
  EXPECT_FALSE(GL_LongRatioMul2(&p, &q, &z));
  EXPECT_TRUE(RatioIs(z, 2147483647, 1));  // beyond the largest numerator
}

// Each case gives a number, the largest allowed numerator or denominator, and a step budget.
// Magnitudes below 1/max collapse to 0/1, and magnitudes above max clamp to ±max over 1; the -5e9
// case with max 1000 gives -1000/1. NaN also yields 0/1.
TEST(GeneralRatios, BestApproximation) {
  struct Case {
    double number;
    UInt32 max, steps;
    SInt32 n;
    UInt32 d;
  } cases[] = {
      {0.5, 2147483647, 1000000, 1, 2},
      {-0.75, 2147483647, 1000000, -3, 4},
      {1e-12, 2147483647, 1000000, 0, 1},  // below 1/max
      {5e9, 2147483647, 1000000, 2147483647, 1},
      {-5e9, 1000, 1000000, -1000, 1},
      {NAN, 100, 100, 0, 1},
      // Tiny step budgets and a max below the step count: the step stays at 1 and the search ends.
      {0.3, 10, 0, 0, 1},
      {0.3, 10, 1000000, 3, 10},
      {2.5, 100, 1000000, 5, 2},
      // Five numerators: 0 and 99 with step 99, then 0 and 98 with step 98; 98/39 is the closest of them.
      {2.5, 100, 5, 98, 39},
  };
  for (const Case &c : cases) {
    // The outputs start at 7/7 so that a path which returns without writing them fails every case.
    SInt32 n = 7;
    UInt32 d = 7;
    GL_GetBestN_OverD(c.number, c.max, c.steps, &n, &d);
    EXPECT_EQ(n, c.n) << c.number << " max " << c.max << " steps " << c.steps;
    EXPECT_EQ(d, c.d) << c.number << " max " << c.max << " steps " << c.steps;
  }
  GL_LongRatio r{};
  // M_PI must come back within 1e-9, which needs a denominator in the tens of thousands or more.
  GL_SetLongRatioFromDouble(M_PI, &r);
  EXPECT_NEAR(double(r.n) / r.d, M_PI, 1e-9);
}

// In each call the 1e10 in the expectations equals the product of the two inputs (100000 * 100000
// and 1000000000 * 10). The expected factors therefore scale with 2^31 - 1 over that product. When
// both inputs are equal, the expected reduction is shared between them through a square root.
TEST(GeneralIntegers, Reduce32bitFactors) {
  Boolean reduce1 = false, reduce2 = false;
  double factor1 = -1, factor2 = -1;
  GL_Reduce32bitFactors(100000, 100000, &reduce1, &reduce2, &factor1, &factor2);
  double limit = 2147483647.0 / 1e10;
  double s = std::sqrt(0.9 * limit);
  EXPECT_TRUE(reduce1);
  EXPECT_TRUE(reduce2);
  EXPECT_DOUBLE_EQ(factor2, s);
  EXPECT_DOUBLE_EQ(factor1, s * limit);

  // Very different sizes: only the larger one is reduced, the other factor is left alone.
  factor1 = factor2 = -1;
  GL_Reduce32bitFactors(1000000000, 10, &reduce1, &reduce2, &factor1, &factor2);
  EXPECT_TRUE(reduce1);
  EXPECT_FALSE(reduce2);
  EXPECT_DOUBLE_EQ(factor1, 0.9 * 2147483647.0 / 1e10);
  // A factor whose input is not reduced keeps its -1 seed, so the routine writes only the factors
  // it flags.
  EXPECT_EQ(factor2, -1);
  factor1 = factor2 = -1;
  GL_Reduce32bitFactors(10, 1000000000, &reduce1, &reduce2, &factor1, &factor2);
  EXPECT_FALSE(reduce1);
  EXPECT_TRUE(reduce2);
  EXPECT_EQ(factor1, -1);

  // A zero input makes the product 0, so neither flag is raised.
  GL_Reduce32bitFactors(0, 5, &reduce1, &reduce2, &factor1, &factor2);
  EXPECT_FALSE(reduce1);
  EXPECT_FALSE(reduce2);
}

TEST(GeneralIntegers, MultiplyDivide) {
  SInt32 rem = 0;
  // The product (3e9) passes 32 bits; the quotient does not.
  EXPECT_EQ(GL_MultiplyDivide(100000, 30000, 7, &rem), 428571428);
  EXPECT_EQ(rem, 4);
  // -42 / 4 = -10.5 is truncated toward zero to -10, and a null remainder pointer is accepted.
  EXPECT_EQ(GL_MultiplyDivide(-6, 7, 4, nullptr), -10);
}

// Each n/d is rounded to 16.16 Fixed, and then single units are moved so that the list adds
// exactly to the target.
TEST(GeneralFixedSums, RoundedQuotientsAddUpExactly) {
  // Thirds: each rounds to 21845 (0.33333), three add to 65535: one entry must be raised.
  const SInt32 n1[] = {1, 1, 1};
  const SInt32 d1[] = {3, 3, 3};
  Fixed result[3];
  ASSERT_EQ(GL_RoundFixedNumberListToExactSum(n1, d1, 3, fixed1, result), noErr);
  EXPECT_EQ(SInt64(result[0]) + result[1] + result[2], fixed1);
  // Only one entry may change, and only by one unit from the plain rounding 21845.
  for (Fixed r : result) EXPECT_LE(std::abs(r - 21845), 1);

  // 2/3 rounds up (43691, 5/16 of a unit too much), 1/2 is exact: lowering by one takes a 2/3 entry.
  const SInt32 n2[] = {2, 1, 2};
  const SInt32 d2[] = {3, 2, 3};
  ASSERT_EQ(GL_RoundFixedNumberListToExactSum(n2, d2, 3, 120149, result), noErr);
  EXPECT_EQ(result[0], 43690);
  EXPECT_EQ(result[1], 32768);
  EXPECT_EQ(result[2], 43691);

  // Already exact: untouched.
  const SInt32 n3[] = {1, 1};
  const SInt32 d3[] = {2, 4};
  // 32768 + 16384 = 49152 already equals the target, so no entry is adjusted.
  ASSERT_EQ(GL_RoundFixedNumberListToExactSum(n3, d3, 2, 49152, result), noErr);
  EXPECT_EQ(result[0], 32768);
  EXPECT_EQ(result[1], 16384);

  const SInt32 d4[] = {3, 0, 3};
  // A zero denominator anywhere in the list is rejected with code 4 instead of noErr.
  EXPECT_EQ(GL_RoundFixedNumberListToExactSum(n1, d4, 3, fixed1, result), 4);

  PL_FailAllocationAfter(1);
  // With the fault switch on, the routine's working allocation fails and it reports memFullErr.
  // The switch is cleared on the next line.
  EXPECT_EQ(GL_RoundFixedNumberListToExactSum(n1, d1, 3, fixed1, result), memFullErr);
  PL_FailAllocationAfter(0);
}

// The factor must lie within two Fixed units of num/den and the inverse within two units of
// den/num. Both take the sign of num/den. Their product must land at least as close to 1.0 as the
// product of the plain FixDiv quotients.
TEST(GeneralFixedSums, BestBinaryInverse) {
  struct Case {
    SInt32 num, den;
  } cases[] = {{1, 3}, {3, 1}, {2, 3}, {7, 11}, {-5, 9}, {720, 704}, {4, 4}, {1, 1000}};
  for (const Case &c : cases) {
    Fixed factor = 0, inverse = 0;
    ASSERT_EQ(GL_GetBestBinaryInverse(c.num, c.den, &factor, &inverse), noErr);
    double exactFactor = double(c.num) / c.den;
    EXPECT_LE(std::fabs(Fix2X(factor) - exactFactor), 2.0 / 65536) << c.num << "/" << c.den;
    EXPECT_LE(std::fabs(Fix2X(inverse) - 1.0 / exactFactor), 2.0 / 65536) << c.num << "/" << c.den;
    // Never further from 1.0 than the plain quotients.
    Fixed plainF = FixDiv(std::abs(c.num), std::abs(c.den));
    Fixed plainI = FixDiv(std::abs(c.den), std::abs(c.num));
    // Magnitudes are compared, so negative inputs are held to the same closeness rule as positive
    // ones.
    EXPECT_LE(std::abs(FixMul(std::abs(factor), std::abs(inverse)) - fixed1), std::abs(FixMul(plainF, plainI) - fixed1));
    EXPECT_EQ(factor < 0, exactFactor < 0);
    EXPECT_EQ(inverse < 0, exactFactor < 0);
  }
  Fixed f, i;
  // A zero numerator or a zero denominator has no usable inverse and returns 4.
  EXPECT_EQ(GL_GetBestBinaryInverse(0, 3, &f, &i), 4);
  EXPECT_EQ(GL_GetBestBinaryInverse(3, 0, &f, &i), 4);
  // 1/3 and 3: raising 21845 would overshoot 1.0 by more than it falls short, so nothing changes.
  ASSERT_EQ(GL_GetBestBinaryInverse(1, 3, &f, &i), noErr);
  // 21845 * 3 = 65535 is one unit short of 1.0, while 21846 * 3 = 65538 is three over, so the
  // unadjusted pair is kept.
  EXPECT_EQ(f, 21845);
  EXPECT_EQ(i, 3 * fixed1);
  // A one-unit nudge that makes the product exactly 1.0 is kept: the inverse raised, the factor lowered.
  struct Nudge {
    SInt32 num, den;
    Fixed factor, inverse;
  } nudges[] = {{7, 12, 38229, 112348}, {11, 13, 55453, 77452}, {-11, 13, -55453, -77452}};
  for (const Nudge &c : nudges) {
    ASSERT_EQ(GL_GetBestBinaryInverse(c.num, c.den, &f, &i), noErr);
    EXPECT_EQ(f, c.factor) << c.num << "/" << c.den;
    EXPECT_EQ(i, c.inverse) << c.num << "/" << c.den;
  }
}

// The result is the largest subset sum strictly below the target.
TEST(GeneralIntegers, ClosestSum) {
  const SInt32 entries[] = {5, 9, 3, 7};
  SInt32 sum = 0;
  SInt32 chosen[4] = {-1, -1, -1, -1};
  GL_GetClosestSum(entries, 4, 16, &sum, chosen);
  EXPECT_EQ(sum, 15);  // 5 + 3 + 7 (16 itself is not allowed)
  SInt32 total = 0;
  // The four slots, seeded with -1, must add up to 15, so the routine writes every slot, not only
  // the chosen ones.
  for (SInt32 v : chosen) total += v;
  EXPECT_EQ(total, 15);

  // The incoming sum of 10 acts as the best found so far. Below 12 the subsets give 3, 5, 7, 8, 9
  // and 10, so nothing beats it, and neither sum nor chosen is written.
  sum = 10;
  chosen[0] = 42;
  GL_GetClosestSum(entries, 4, 12, &sum, chosen);
  EXPECT_EQ(sum, 10);  // nothing fits below 12 besides 10 itself
  EXPECT_EQ(chosen[0], 42);
}

TEST(GeneralDigitArrays, Arithmetic) {
  // Builds one decimal digit per byte, most significant digit first, from a string of digits.
  auto digits = [](const char *s) {
    std::vector<UInt8> d;
    for (; *s; ++s) d.push_back(UInt8(*s - '0'));
    return d;
  };
  std::vector<UInt8> a = digits("0999");
  // The temporary vector made by digits() lives until the end of the full expression, so its
  // data() pointer stays valid during the call.
  GL_AddDigitArrays(a.data(), digits("0001").data(), 4);
  EXPECT_EQ(a, digits("1000"));
  GL_AddDigitArrays(a.data(), digits("9000").data(), 4);  // the final carry drops
  EXPECT_EQ(a, digits("0000"));
  a = digits("1000");
  GL_SubtractDigitArrays(a.data(), digits("0001").data(), 4);
  EXPECT_EQ(a, digits("0999"));
  a = digits("0000");
  GL_SubtractDigitArrays(a.data(), digits("0001").data(), 4);  // the final borrow drops
  EXPECT_EQ(a, digits("9999"));
  a = digits("0498");
  GL_MultiplyDigitArray(a.data(), 4, 2);
  EXPECT_EQ(a, digits("0996"));
  a = digits("0123");
  GL_MultiplyDigitArray(a.data(), 4, 25);
  // 123 * 25 = 3075, so the multiplier may exceed a single digit while the carries stay inside the
  // four digits.
  EXPECT_EQ(a, digits("3075"));
  // The comparison returns -1, 0 or 1, decided by the first digit that differs from the most
  // significant end.
  EXPECT_EQ(GL_CompareDigitArrays(digits("0123").data(), digits("0124").data(), 4), -1);
  EXPECT_EQ(GL_CompareDigitArrays(digits("1123").data(), digits("0124").data(), 4), 1);
  EXPECT_EQ(GL_CompareDigitArrays(digits("0124").data(), digits("0124").data(), 4), 0);
  a = digits("1001");
  UInt8 rest = 99;
  // 1001 / 7 = 143 with remainder 0. Then 143 / 2 = 71 with remainder 1, left in rest.
  GL_DivideDigitArray(a.data(), 4, 7, &rest);
  EXPECT_EQ(a, digits("0143"));
  EXPECT_EQ(rest, 0);
  GL_DivideDigitArray(a.data(), 4, 2, &rest);
  EXPECT_EQ(a, digits("0071"));
  EXPECT_EQ(rest, 1);
  GL_DivideDigitArray(a.data(), 4, 0, &rest);  // refused, unchanged
  EXPECT_EQ(a, digits("0071"));
}

// Each partition is a vector of width nonnegative ints adding to sum, and the cursor turns
// negative once the last one has been produced. For sum 4 and width 4 the expected count is C(7,
// 3) = 35, and for sum 2 and width 3 it is C(4, 2) = 6.
TEST(GeneralPartitions, EnumeratesEveryOrderedPartitionOnce) {
  struct Case {
    int sum, width, count;  // count = C(sum + width - 1, width - 1)
  } cases[] = {{2, 3, 6}, {3, 2, 4}, {4, 4, 35}, {1, 5, 5}};
  for (const Case &c : cases) {
    std::vector<int> p(size_t(c.width));
    int cursor = 0;
    GL_InitializePartition(p.data(), c.sum, c.width, &cursor);
    std::set<std::vector<int>> seen;
    int visits = 0;
    // The cap of 1000 visits ends the loop even if the cursor never turns negative, and the count
    // check then fails.
    while (cursor >= 0 && visits < 1000) {
      int total = 0;
      for (int v : p) {
        EXPECT_GE(v, 0);
        total += v;
      }
      EXPECT_EQ(total, c.sum);
      seen.insert(p);
      ++visits;
      GL_GetNextPartition(p.data(), c.sum, c.width, &cursor);
    }
    EXPECT_EQ(visits, c.count) << "sum " << c.sum << " width " << c.width;
    // Matching the set size to the visit count shows that no partition was produced twice.
    EXPECT_EQ(int(seen.size()), c.count);
  }
  // The last partition has everything in the first entry.
  int p[3];
  int cursor;
  GL_InitializePartition(p, 2, 3, &cursor);
  std::vector<int> last;
  // The current partition is recorded before each advance, so last holds the final one when the
  // cursor turns negative.
  while (cursor >= 0) {
    last.assign(p, p + 3);
    GL_GetNextPartition(p, 2, 3, &cursor);
  }
  EXPECT_EQ(last, (std::vector<int>{2, 0, 0}));
}

// Keeps a copy of every partition passed to the callback. A stopAfter of 0 means never stop.
struct SignedCollector {
  std::vector<std::vector<int>> seen;
  size_t stopAfter = 0;
};

void CollectSigned(int *partition, int width, void *data, Boolean *finished) {
  auto *c = static_cast<SignedCollector *>(data);
  c->seen.emplace_back(partition, partition + width);
  // Setting *finished asks the recursion to stop producing further sign combinations.
  if (c->stopAfter != 0 && c->seen.size() >= c->stopAfter) *finished = true;
}

// The partition has two nonzero entries, and signs has one slot for each. Every nonzero entry is
// tried positive and then negative, the later entry changing fastest, which gives 2^2 = 4
// combinations.
TEST(GeneralPartitions, SignedCombinations) {
  int partition[4] = {2, 0, 1, 0};
  int signs[2] = {0, 0};
  SignedCollector collector;
  Boolean finished = false;
  GL_SignedPartitionRecursion(partition, 4, 2, 0, signs, CollectSigned, &collector, &finished);
  std::vector<std::vector<int>> expected = {{2, 0, 1, 0}, {2, 0, -1, 0}, {-2, 0, 1, 0}, {-2, 0, -1, 0}};
  EXPECT_EQ(collector.seen, expected);
  EXPECT_EQ(std::vector<int>(partition, partition + 4), (std::vector<int>{2, 0, 1, 0}));  // left unsigned

  SignedCollector stopping;
  stopping.stopAfter = 1;
  finished = false;
  // With stopAfter 1 the callback sets finished on its first call, and no second combination is
  // produced.
  GL_SignedPartitionRecursion(partition, 4, 2, 0, signs, CollectSigned, &stopping, &finished);
  EXPECT_EQ(stopping.seen.size(), 1u);

  int zeros[2] = {0, 0};
  SignedCollector once;
  finished = false;
  // A partition without nonzero entries still reaches the callback exactly once.
  GL_SignedPartitionRecursion(zeros, 2, 0, 0, signs, CollectSigned, &once, &finished);
  EXPECT_EQ(once.seen.size(), 1u);

  int direct[3] = {3, 0, 4};
  const int signList[2] = {-1, 1};
  // The signs are taken in order for the nonzero entries only: 3 gets -1, 0 is skipped, and 4 gets
  // +1.
  GL_AddSignsToPartition(direct, 3, signList);
  EXPECT_EQ(std::vector<int>(direct, direct + 3), (std::vector<int>{-3, 0, 4}));
}

}  // namespace
