/*
 * Checks int arithmetic at the edges of its range: a range test, checked add, subtract and
 * multiply, a pixel count and a rounded-up division. Expected values are 64-bit results or written
 * constants, so the reference cannot itself overflow. The checked operations are judged by the
 * range test, which has its own test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "platform/zvp_size_math.h"

using namespace zvp;

TEST(SizeMath, FitsIntAtBothEnds)
{
    EXPECT_TRUE(fitsInt(INT_MAX));
    EXPECT_TRUE(fitsInt(INT_MIN));
    EXPECT_TRUE(fitsInt(0));
    EXPECT_FALSE(fitsInt(std::int64_t{INT_MAX} + 1));
    EXPECT_FALSE(fitsInt(std::int64_t{INT_MIN} - 1));
}

TEST(SizeMath, CheckedOperationsAgreeWithWideArithmetic)
{
    // Every pair of these values, checked against the exact 64-bit result.
    const int values[] = {INT_MIN, INT_MIN + 1, -65536, -2, -1, 0, 1, 2, 3, 46340, 46341, 65536, INT_MAX - 1, INT_MAX};
    // 46340 squared is 2147395600 and fits an int; 46341 squared is 2147488281 and does not.
    for (const int a : values) {
        for (const int b : values) {
            const struct {
                const char* name;
                bool (*op)(int, int, int&);
                std::int64_t exact;
            } ops[] = {
                {"+", addInt, std::int64_t{a} + b},
                {"-", subInt, std::int64_t{a} - b},
                {"*", mulInt, std::int64_t{a} * b},
            };
            for (const auto& o : ops) {
                // A marker: an operation whose result does not fit must leave it in place.
                int out = 12345;
                const bool fits = o.op(a, b, out);
                EXPECT_EQ(fits, fitsInt(o.exact)) << a << ' ' << o.name << ' ' << b;
                EXPECT_EQ(out, fits ? o.exact : 12345) << a << ' ' << o.name << ' ' << b;
            }
        }
    }
}

TEST(SizeMath, PixelCountOfAnySides)
{
    EXPECT_EQ(pixelCount(INT_MAX, INT_MAX), std::int64_t{INT_MAX} * INT_MAX);
    EXPECT_EQ(pixelCount(3, 5), 15);
    EXPECT_EQ(pixelCount(0, INT_MAX), 0);
    // Two negative sides multiply to a positive 2^62, so testing the product's sign would not be
    // enough.
    EXPECT_EQ(pixelCount(INT_MIN, INT_MIN), 0);
    EXPECT_EQ(pixelCount(-1, 7), 0);
    EXPECT_EQ(pixelCount(7, -1), 0);
}

TEST(SizeMath, CeilDivAtTheTopOfTheRange)
{
    // INT_MAX / 2 rounds up to 1073741824; adding d - 1 to n first would overflow.
    const struct { int n, d, expected; } rows[] = {
        {0, 1, 0}, {0, 7, 0}, {1, 2, 1}, {7, 2, 4}, {8, 2, 4}, {INT_MAX, 1, INT_MAX},
        {INT_MAX, 2, 1073741824}, {INT_MAX - 1, 2, 1073741823}, {INT_MAX, INT_MAX, 1}, {1, INT_MAX, 1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ceilDiv(r.n, r.d), r.expected) << r.n << " / " << r.d;
}
