// Dynamic-range recovery: the knots for a known strength, and every 16-bit
// input against the rounded line of its segment.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zvenhlib/cdrrecover.h"

namespace {

std::vector<short> allInputs()
{
    std::vector<short> v(65536);
    for (int i = 0; i < 65536; ++i)
        v[i] = static_cast<short>(i - 32768);
    return v;
}

std::vector<short> recover(int amount, int rows = 256)
{
    std::vector<short> px = allInputs();
    IMG<short, 1> img(65536 / rows, rows, px.data(), 65536 / rows * 2);
    CDRRecover r;
    EXPECT_EQ(r.proc(&img, amount), 0);
    return px;
}

TEST(DRRecover, KnotsOfStrength1000)
{
    int levels[48], values[48];
    CDRRecover::knots(1000, levels, values);
    const int wantLevels[] = {-32768, 0, 11, 14, 18, 23};
    const int wantValues[] = {-32768, -1999, -1899, -1799, -1699, -1599};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(levels[k], wantLevels[k]) << k;
        EXPECT_EQ(values[k], wantValues[k]) << k;
    }
    EXPECT_EQ(levels[21], 399);
    EXPECT_EQ(values[21], 0);
    EXPECT_EQ(levels[46], 2500);
    EXPECT_EQ(values[46], 2500);
    EXPECT_EQ(levels[47], 32768);
}

TEST(DRRecover, EveryInputFollowsItsSegment)
{
    for (int amount : {1000, 50, 10922}) {
        int levels[48], values[48];
        CDRRecover::knots(amount, levels, values);
        const std::vector<short> out = recover(amount);
        for (int v = -32768; v < 32768; ++v) {
            int k = 0;
            while (!(v >= levels[k] && v < levels[k + 1]))
                ++k;  // coinciding levels (small amounts) hold nothing
            const double exact = values[k] + double(v - levels[k]) * (values[k + 1] - values[k]) /
                                                 (levels[k + 1] - levels[k]);
            ASSERT_EQ(out[v + 32768], static_cast<short>(std::nearbyint(exact))) << "amount " << amount << " input " << v;
        }
        // From 2.5 x strength up the curve is the identity.
        for (int v = levels[46]; v < 32768; v += 97)
            ASSERT_EQ(out[v + 32768], v);
    }
    // A negative input in the first segment.
    const std::vector<short> out = recover(1000);
    EXPECT_EQ(out[-16384 + 32768], static_cast<short>(std::nearbyint(-32768 + 16384.0 * (-1999 + 32768) / 32768)));
}

TEST(DRRecover, AmountsOutsideTheRange)
{
    EXPECT_EQ(recover(0), allInputs());
    EXPECT_EQ(recover(-5), allInputs());
    EXPECT_EQ(recover(20000), recover(10922));
    // Few rows or many: the same curve.
    EXPECT_EQ(recover(700, 16), recover(700, 1024));
    EXPECT_EQ(recover(INT_MIN), allInputs());
    EXPECT_EQ(recover(INT_MAX), recover(10922));

    // The knots themselves for amounts proc never passes: the same formulas,
    // each knot held to the int range (2.5 x INT_MIN has no int).
    const struct {
        int amount;
        int level1, value1, level46, value46;
    } cases[] = {{INT_MIN, 0, INT_MAX, INT_MIN, INT_MIN},
                 {-1, 0, 2, -2, -2},
                 {0, 0, 0, 0, 0},
                 {1, 0, -1, 3, 3},
                 {INT_MAX, 0, -21843, 27305, 27305}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        int levels[48], values[48];
        CDRRecover::knots(c.amount, levels, values);
        EXPECT_EQ(levels[0], -32768);
        EXPECT_EQ(values[0], -32768);
        EXPECT_EQ(levels[1], c.level1);
        EXPECT_EQ(values[1], c.value1);
        EXPECT_EQ(levels[46], c.level46);
        EXPECT_EQ(values[46], c.value46);
        EXPECT_EQ(levels[47], 32768);
        EXPECT_EQ(values[47], 32768);
    }
    int clamped[2][48], top[2][48];
    CDRRecover::knots(10922, clamped[0], clamped[1]);
    CDRRecover::knots(INT_MAX, top[0], top[1]);
    EXPECT_EQ(std::vector<int>(&top[0][0], &top[0][0] + 96), std::vector<int>(&clamped[0][0], &clamped[0][0] + 96));
}

}  // namespace
