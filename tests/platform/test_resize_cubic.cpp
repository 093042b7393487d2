#include "platform/zvp_resize_cubic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(ResizeCubic, UnitFactorCopiesAndLinearRampsStayLinear)
{
    std::mt19937 rng(11);
    Bytes src(9 * 7), dst(9 * 7, 0);
    for (auto& v : src) v = rng() & 255;
    ASSERT_TRUE(zvp::resizeCubic_8u(src.data(), 9, {9, 7}, dst.data(), 9, {9, 7}, 1.0, 1.0));
    EXPECT_EQ(dst, src);

    // Doubling a ramp 0, 10, 20, ...: pixel 0 stays on pixel 0 and the cubic
    // reproduces the straight line away from the right edge.
    Bytes ramp(12), wide(24, 0);
    for (int x = 0; x < 12; ++x) ramp[x] = static_cast<unsigned char>(10 * x);
    ASSERT_TRUE(zvp::resizeCubic_8u(ramp.data(), 12, {12, 1}, wide.data(), 24, {24, 1}, 2.0, 1.0));
    for (int x = 2; x < 20; ++x) EXPECT_EQ(wide[x], 5 * x) << "column " << x;
}

TEST(ResizeCubic, OvershootSaturatesAndHalvesRoundToEven)
{
    // A step 0 -> 255 makes the cubic ring below 0 and above 255.
    Bytes step = {0, 0, 0, 255, 255, 255}, out(12, 7);
    ASSERT_TRUE(zvp::resizeCubic_8u(step.data(), 6, {6, 1}, out.data(), 12, {12, 1}, 2.0, 1.0));
    EXPECT_EQ(out[3], 0);     // -0.0625 * 255 clamps to 0
    EXPECT_EQ(out[7], 255);   // 1.0625 * 255 clamps to 255
    EXPECT_EQ(out[5], 128);   // 127.5 goes to the even 128

    Bytes pair = {1, 2, 2, 2}, mid(8, 7);
    ASSERT_TRUE(zvp::resizeCubic_8u(pair.data(), 4, {4, 1}, mid.data(), 8, {8, 1}, 2.0, 1.0));
    EXPECT_EQ(mid[1], 2);  // 1 * (0.5625 - 0.0625) + 2 * (0.5625 - 0.0625) = 1.5 -> 2
}

TEST(ResizeCubic, RejectsEmptySizesAndBadFactors)
{
    Bytes src(4, 9), dst(4, 7);
    EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {0, 1}, dst.data(), 4, {4, 1}, 1.0, 1.0));
    EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {4, 1}, dst.data(), 4, {4, 0}, 1.0, 1.0));
    EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {4, 1}, dst.data(), 4, {4, 1}, 0.0, 1.0));
    EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {4, 1}, dst.data(), 4, {4, 1}, 1.0, -2.0));
    EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {4, 1}, dst.data(), 4, {4, 1}, NAN, 1.0));
    EXPECT_EQ(dst, Bytes(4, 7));
}

}  // namespace
