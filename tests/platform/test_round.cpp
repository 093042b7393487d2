/*
 * Pins the rounding helpers to tables of worked values, covering scaling by a power of two,
 * conversion from float types to integers, and division through a reciprocal. A table row carries
 * one input with the results wanted for it, and a loop puts that input through several variants,
 * which must agree. Conversions first round to nearest with halves to even, or truncate toward
 * zero, and then saturate to the target type; NaN gives 0. That order matters, because rounding
 * can itself carry a value past a limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/zvp_round.h"

using namespace zvp;

TEST(ScaledRounding, HalvesGoToTheEvenNeighbour)
{
    struct Case { std::int64_t exact; int scale; std::int64_t expected; };
    // The value under test is exact / 2^scale. Adding half and shifting right would turn 5 / 2
    // into 3 and -7 / 2 into -3, where these rows want the even 2 and -4. In the last row, scale
    // -2 multiplies 3 by 4.
    const Case cases[] = {
        {5, 1, 2},   {7, 1, 4},   {3, 1, 2},    {1, 1, 0},   // x.5 -> even
        {-5, 1, -2}, {-7, 1, -4}, {-1, 1, 0},   {-3, 1, -2},
        {6, 2, 2},   {10, 2, 2},  {14, 2, 4},   {9, 2, 2},   {11, 2, 3},  // 1.5->2, 2.5->2, 3.5->4
        {255 * 34, 5, 271},   // 270.9375 -> 271
        {127 * 255, 8, 127},  // 126.50390625 -> 127 (above half)
        {255 * 255, 8, 254},  // 254.00390625
        {8 * 16 + 8, 4, 8},   // 8.5 -> 8
        {9 * 16 + 8, 4, 10},  // 9.5 -> 10
        {42, 0, 42},  {3, -2, 12},  // no scale, and a negative scale multiplies
    };
    for (const Case c : cases) {
        EXPECT_EQ(scaleRound(c.exact, c.scale), c.expected) << c.exact << " / 2^" << c.scale;
        // The 32-bit form is compared only for scales of at least 0 and magnitudes below 2^30, so
        // the row with scale -2 goes through scaleRound alone.
        if (c.scale >= 0 && std::abs(c.exact) < (1 << 30)) {
            EXPECT_EQ(scaleRound32(static_cast<std::int32_t>(c.exact), c.scale), c.expected)
                << c.exact << " / 2^" << c.scale << " (32-bit)";
        }
    }
}

TEST(ScaledRounding, ResultsSaturateToThePixelType)
{
    // 8670 / 32 = 270.9375 rounds to 271 and is then cut to 255.
    EXPECT_EQ(scaledResult<std::uint8_t>(255 * 34, 5), 255);
    EXPECT_EQ(scaledResult<std::uint8_t>(-40, 0), 0);
    EXPECT_EQ(scaledResult<std::int16_t>(70000, 0), 32767);
    // -70000 / 2 = -35000 still lies below the int16 minimum, so saturation must follow the
    // scaling.
    EXPECT_EQ(scaledResult<std::int16_t>(-70000, 1), -32768);
    EXPECT_EQ(scaledResult<std::uint16_t>(131071, 1), 65535);  // 65535.5 -> 65536 -> saturates
    EXPECT_EQ(scaledResult32<std::uint8_t>(255 * 34, 5), 255);
    EXPECT_EQ(scaledResult32<std::uint8_t>(-1, 0), 0);
    EXPECT_EQ(scaledResult32<std::uint8_t>(200 * 34, 5), 212);  // 212.5 -> 212
}

TEST(FloatConversion, NearestTiesToEvenAndSaturated)
{
    struct Case { float x; int to8u; int to16s; int to16u; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One input is wanted in three widths, and saturation acts on the rounded value: 255.5 becomes
    // 256, which fits 16 bits but is cut to 255 in 8. Likewise 32767.5 becomes 32768, which fits
    // only the unsigned 16-bit type. 0.49999997f is the largest float below one half; adding 0.5
    // to it in single precision gives 1, so rounding by floor(x + 0.5) would fail that row.
    const Case cases[] = {
        {0.5f, 0, 0, 0},        {1.5f, 2, 2, 2},        {2.5f, 2, 2, 2},
        {8.5f, 8, 8, 8},        {254.5f, 254, 254, 254}, {-0.5f, 0, 0, 0},
        {-1.5f, 0, -2, 0},      {-2.5f, 0, -2, 0},       {0.49999997f, 0, 0, 0},
        {255.49f, 255, 255, 255}, {255.5f, 255, 256, 256}, {300.0f, 255, 300, 300},
        {-300.0f, 0, -300, 0},  {40000.0f, 255, 32767, 40000}, {-40000.0f, 0, -32768, 0},
        {1e30f, 255, 32767, 65535}, {-1e30f, 0, -32768, 0},
        {inf, 255, 32767, 65535}, {-inf, 0, -32768, 0}, {nan, 0, 0, 0},
        {32767.5f, 255, 32767, 32768}, {65534.5f, 255, 32767, 65534},
    };
    for (const Case c : cases) {
        EXPECT_EQ(cvt32f8u(c.x), c.to8u) << c.x;
        EXPECT_EQ(cvt32f16s(c.x), c.to16s) << c.x;
        EXPECT_EQ(cvt32f16u(c.x), c.to16u) << c.x;
    }
}

TEST(FloatConversion, NearestEvenKeepsLargeAndIntegralValues)
{
    // From 2^23 upward a float has no fraction bits, so 8388609 must come back unchanged. Rounding
    // by adding and subtracting 2^23 would lose its last unit, since 16777217 does not fit a
    // float's 24-bit significand.
    struct Case { double x; double expected; };
    // Odd integers and halves just below 2^23 are kept or rounded to even there too.
    for (const Case c : {Case{8388607.5, 8388608.0}, Case{8388609.0, 8388609.0}, Case{-3.5, -4.0},
                         Case{1e20, 1e20}, Case{0.5, 0.0}, Case{4194305.0, 4194305.0},
                         Case{-4194307.0, -4194307.0}, Case{6291457.5, 6291458.0}, Case{8388605.0, 8388605.0}}) {
        // 1e20 is not exact in float; casting the expected value as well gives both sides the same
        // rounded number.
        EXPECT_EQ(nearestEven(static_cast<float>(c.x)), static_cast<float>(c.expected)) << c.x;
        EXPECT_EQ(nearestEven(c.x), c.expected) << c.x;
    }
    // The same limits for double: 2^52 - 0.5 is a tie that goes to the even 2^52, and the odd
    // integers 2^51 + 1 and -(3 * 2^50 + 1) must be kept.
    EXPECT_EQ(nearestEven(4503599627370495.5), 4503599627370496.0);
    EXPECT_EQ(nearestEven(2251799813685249.0), 2251799813685249.0);
    EXPECT_EQ(nearestEven(-3377699720527873.0), -3377699720527873.0);
    // Rounding gives 2147483648, one more than int32 can hold, so the result saturates.
    EXPECT_EQ(roundSaturate<std::int32_t>(2147483647.6), 2147483647);
    EXPECT_EQ(roundSaturate<std::int32_t>(-2.5), -2);
}

// Every width from both float types: the limits of int32 and int64 are not
// exact in float (double), so the sides past them are checked right at 2^31
// (2^63) and at the last value below.
TEST(FloatConversion, WideIntegersSaturateFromEitherFloatType)
{
    using L32 = std::numeric_limits<std::int32_t>;
    using L64 = std::numeric_limits<std::int64_t>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { double x; std::int32_t trunc32; std::int32_t round32; std::int64_t trunc64; std::uint32_t truncU32; };
    // Truncation and rounding part at fractions: -0.75 truncates to 0 but rounds to -1. The widths
    // part at the limits: 2^31 saturates int32 yet fits uint32 and int64, and 2^32 saturates
    // uint32 as well. Negative inputs give 0 in the unsigned column.
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {-0.0, 0, 0, 0, 0},
        {2.5, 2, 2, 2, 2},
        {-2.5, -2, -2, -2, 0},
        {-0.75, 0, -1, 0, 0},
        {3.5, 3, 4, 3, 3},
        {0x1p-126, 0, 0, 0, 0},  // FLT_MIN
        {-1.5e9, -1500000000, -1500000000, -1500000000, 0},
        {1.5e9, 1500000000, 1500000000, 1500000000, 1500000000},
        {2147483520.0, 2147483520, 2147483520, 2147483520, 2147483520u},  // largest float below 2^31
        {2147483648.0, L32::max(), L32::max(), 2147483648LL, 2147483648u},
        {-2147483648.0, L32::min(), L32::min(), -2147483648LL, 0},
        {-2147483904.0, L32::min(), L32::min(), -2147483904LL, 0},         // next float below -2^31
        {4294967296.0, L32::max(), L32::max(), 4294967296LL, 4294967295u},
        {1e10, L32::max(), L32::max(), 10000000000LL, 4294967295u},
        {-1e10, L32::min(), L32::min(), -10000000000LL, 0},
        {9223372036854775808.0, L32::max(), L32::max(), L64::max(), 4294967295u},
        {-9223372036854775808.0, L32::min(), L32::min(), L64::min(), 0},
        {3.4028234663852886e38, L32::max(), L32::max(), L64::max(), 4294967295u},  // FLT_MAX
        {-3.4028234663852886e38, L32::min(), L32::min(), L64::min(), 0},
        {inf, L32::max(), L32::max(), L64::max(), 4294967295u},
        {-inf, L32::min(), L32::min(), L64::min(), 0},
        {nan, 0, 0, 0, 0},
    };
    for (const Case c : cases) {
        const float f = static_cast<float>(c.x);
        // Both overloads must receive the same number, so a row that changes when narrowed to
        // float ends the test. NaN is let through by c.x != c.x, which is true for NaN alone.
        ASSERT_TRUE(c.x != c.x || static_cast<double>(f) == c.x) << "row not exact in float: " << c.x;
        EXPECT_EQ(truncSaturate<std::int32_t>(f), c.trunc32) << c.x;
        EXPECT_EQ(truncSaturate<std::int32_t>(c.x), c.trunc32) << c.x;
        EXPECT_EQ(roundSaturate<std::int32_t>(f), c.round32) << c.x;
        EXPECT_EQ(roundSaturate<std::int32_t>(c.x), c.round32) << c.x;
        EXPECT_EQ(truncSaturate<std::int64_t>(f), c.trunc64) << c.x;
        EXPECT_EQ(truncSaturate<std::int64_t>(c.x), c.trunc64) << c.x;
        EXPECT_EQ(truncSaturate<std::uint32_t>(f), c.truncU32) << c.x;
        EXPECT_EQ(truncSaturate<std::uint32_t>(c.x), c.truncU32) << c.x;
    }
    // Double keeps int32's limits exact; just past them it saturates.
    EXPECT_EQ(truncSaturate<std::int32_t>(2147483647.9), L32::max());
    // Truncation toward zero lands on the minimum itself, so the fraction must not push the result
    // past it.
    EXPECT_EQ(truncSaturate<std::int32_t>(-2147483648.9), L32::min());
    EXPECT_EQ(roundSaturate<std::int64_t>(-2.5), -2);
    EXPECT_EQ(roundSaturate<std::int64_t>(4503599627370495.5), 4503599627370496LL);
    // 1e300 is far beyond int64, so the rounded result must be the maximum.
    EXPECT_EQ(roundSaturate<std::int64_t>(1e300), L64::max());
}

TEST(FloatConversion, ReciprocalThenMultiplyDiffersFromDivision)
{
    // 5/3 rounds to 1.66666663 in single precision; 5 * (1/3) to 1.66666675.
    EXPECT_EQ(mulByReciprocal(5.0f, 3.0f), 1.66666675f);
    // Volatile operands are read at run time, so the compiler cannot work out the quotient in
    // advance. The two results must differ because 1/3 is rounded before it is multiplied by 5,
    // while the division rounds once.
    volatile float five = 5.0f, three = 3.0f;
    EXPECT_NE(mulByReciprocal(five, three), five / three);
}
