#include "platform/zvp_resize_cubic.h"

#include <gtest/gtest.h>

#include <climits>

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
    for (int empty : {-1, INT_MIN}) {
        EXPECT_FALSE(zvp::resizeCubic_8u(src.data(), 4, {empty, 1}, dst.data(), 4, {4, 1}, 1.0, 1.0));
        EXPECT_FALSE(zvp::resizeCubic_8u_C3(src.data(), 4, {1, 1}, dst.data(), 4, {1, empty}, 1.0, 1.0));
        EXPECT_FALSE(zvp::resizeCubicCentred_32f(reinterpret_cast<const float*>(src.data()), 4, {1, empty},
                                                 reinterpret_cast<float*>(dst.data()), 4, {1, 1}, 1.0, 1.0));
    }
    EXPECT_EQ(dst, Bytes(4, 7));
}

// Three interleaved channels are each resampled exactly as a single-channel
// image of that channel, with the 720 x 480 -> 720 x 533 factors of a pixel
// aspect stretch (shrunk to keep the test small) and a widening one.
TEST(ResizeCubic, ThreeChannelsMatchEachChannelAlone)
{
    const int w = 23, h = 17;
    std::mt19937 rng(5);
    Bytes rgb(3 * w * h);
    for (auto& v : rgb) v = rng() & 255;
    struct Case {
        int dw, dh;
        double fx, fy;
    };
    for (const Case& c : {Case{w, 18, 1.0, 1.0 / 0.9f}, Case{27, h, 1.2, 1.0}}) {
        Bytes out(3 * c.dw * c.dh, 7);
        ASSERT_TRUE(zvp::resizeCubic_8u_C3(rgb.data(), 3 * w, {w, h}, out.data(), 3 * c.dw, {c.dw, c.dh}, c.fx, c.fy));
        for (int ch = 0; ch < 3; ++ch) {
            Bytes plane(w * h), ref(c.dw * c.dh, 0);
            for (int i = 0; i < w * h; ++i) plane[i] = rgb[3 * i + ch];
            ASSERT_TRUE(zvp::resizeCubic_8u(plane.data(), w, {w, h}, ref.data(), c.dw, {c.dw, c.dh}, c.fx, c.fy));
            for (int i = 0; i < c.dw * c.dh; ++i)
                ASSERT_EQ(out[3 * i + ch], ref[i]) << "channel " << ch << " pixel " << i << " of " << c.dw << "x" << c.dh;
        }
    }
}

}  // namespace

namespace {

// The float resize aligns pixel centres: halving a linear ramp gives the ramp
// at the centres of the pixel pairs, doubling gives it back at quarter
// offsets (exact for a ramp away from the edges, where cubic convolution
// reproduces linear functions).
TEST(ResizeCubicCentred32f, HalvesAndDoublesAboutPixelCentres)
{
    const int w = 16, h = 12;
    std::vector<float> src(static_cast<std::size_t>(w) * h), half(8 * 6), back(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[static_cast<std::size_t>(y) * w + x] = 0.5f * x + 0.25f * y;
    ASSERT_TRUE(zvp::resizeCubicCentred_32f(src.data(), w * 4, {w, h}, half.data(), 8 * 4, {8, 6}, 0.5, 0.5));
    for (int y = 1; y < 5; ++y)
        for (int x = 1; x < 7; ++x) EXPECT_NEAR(half[y * 8 + x], 0.5f * (2 * x + 0.5f) + 0.25f * (2 * y + 0.5f), 1e-5);
    ASSERT_TRUE(zvp::resizeCubicCentred_32f(half.data(), 8 * 4, {8, 6}, back.data(), w * 4, {w, h}, 2.0, 2.0));
    for (int y = 5; y < h - 5; ++y)
        for (int x = 5; x < w - 5; ++x) EXPECT_NEAR(back[static_cast<std::size_t>(y) * w + x], src[static_cast<std::size_t>(y) * w + x], 1e-5);
    EXPECT_FALSE(zvp::resizeCubicCentred_32f(src.data(), w * 4, {w, h}, half.data(), 8 * 4, {8, 6}, 0.0, 0.5));
}

}  // namespace
