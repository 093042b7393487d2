/*
 * Checks the 8-bit linear resize against an integer reference for halving, worked values for
 * doubling, and the extent of its output for other factors. Destinations are filled with a marker
 * before each call, so the tests can tell bytes that were computed, bytes that were cleared and
 * bytes that were left alone. An accepted call must write the whole destination size but not the
 * padding between rows, and a refused call must write nothing.
 */
#include "platform/zvp_resize_linear.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// (a + b + c + d) / 4 to nearest, halves to even.
int meanOfFour(int a, int b, int c, int d)
{
    // A remainder of 2 is the exact half, where q + (q & 1) moves an odd quotient up and keeps an
    // even one. A sum of 6 gives q = 1 and so 2; a sum of 10 gives q = 2 and stays 2.
    const int s = a + b + c + d, q = s / 4, r = s % 4;
    return r < 2 ? q : (r > 2 ? q + 1 : q + (q & 1));
}

TEST(ResizeLinear, HalfIsTheRoundedMeanOfEach2x2Block)
{
    // Both steps exceed their widths, by 3 bytes each, so using a width in place of a step would
    // read or write the wrong pixels.
    const int w = 16, h = 10, step = 19, dstStep = 11;
    std::mt19937 rng(5);
    Bytes src(std::size_t(step) * h);
    for (auto& v : src) v = rng() & 255;
    // Blocks whose means are exact halves: 1.5 -> 2, 0.5 -> 0, 2.5 -> 2.
    const int ties[3][2] = {{1, 2}, {0, 1}, {2, 3}};
    // Each tie block has two equal rows, so its sum is twice the sum of its pair, as in 2 * (1 +
    // 2) = 6 and 6 / 4 = 1.5.
    for (int i = 0; i < 3; ++i)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) src[std::size_t(y) * step + 2 * i + x] = static_cast<unsigned char>(ties[i][x]);

    Bytes dst(std::size_t(dstStep) * (h / 2), 0xAA);
    ASSERT_TRUE(zvp::resizeLinear_8u(src.data(), step, {w, h}, dst.data(), dstStep, {w / 2, h / 2}, 0.5, 0.5));
    // These literal values check the ties without relying on meanOfFour.
    EXPECT_EQ(dst[0], 2);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            auto at = [&](int xx, int yy) { return int(src[std::size_t(yy) * step + xx]); };
            EXPECT_EQ(dst[std::size_t(y) * dstStep + x],
                      meanOfFour(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1)))
                << x << "," << y;
        }
    for (int y = 0; y < h / 2; ++y)
        for (int x = w / 2; x < dstStep; ++x) EXPECT_EQ(dst[std::size_t(y) * dstStep + x], 0xAA) << "row padding written";
}

TEST(ResizeLinear, CentresAlignAndEdgesClamp)
{
    // Doubling 0, 100: centres of the new pixels sit at -0.25, 0.25, 0.75 and
    // 1.25 source pixels; the outer two clamp to the edge samples.
    const Bytes src = {0, 100};
    Bytes dst(4, 7);
    ASSERT_TRUE(zvp::resizeLinear_8u(src.data(), 2, {2, 1}, dst.data(), 4, {4, 1}, 2.0, 1.0));
    // At 0.25 the weights are 0.75 and 0.25, giving 0.25 * 100 = 25; at 0.75 they swap and give
    // 75.
    EXPECT_EQ(dst, (Bytes{0, 25, 75, 100}));
}

TEST(ResizeLinear, AreaBeyondTheScaledImageIsCleared)
{
    // A 10 x 7 constant image into a 20 x 15 destination full of stale bytes:
    // the scaled image covers floor(length * factor + 0.5) pixels per axis,
    // and everything else must be 0.
    struct Case { double factor; int coveredW, coveredH; };
    // For 1.5 the height is floor(10.5 + 0.5) = 11. For 0.01 the formula gives 0 on both axes, yet
    // one pixel is expected, so the covered extent never drops below 1.
    const Case cases[] = {{0.3, 3, 2}, {1.5, 15, 11}, {2.0, 20, 14}, {0.01, 1, 1}};
    // Blending equal samples gives 200 again, so only the extent of the image decides each
    // expected byte.
    const Bytes src(10 * 7, 200);
    for (const Case& c : cases) {
        Bytes dst(20 * 15, 0xAA);
        ASSERT_TRUE(zvp::resizeLinear_8u(src.data(), 10, {10, 7}, dst.data(), 20, {20, 15}, c.factor, c.factor));
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool covered = x < c.coveredW && y < c.coveredH;
                ASSERT_EQ(dst[std::size_t(y) * 20 + x], covered ? 200 : 0)
                    << "factor " << c.factor << " at " << x << "," << y;
            }
    }
}

TEST(ResizeLinear, RejectsBadFactorsAndEmptySizesWithoutWriting)
{
    const Bytes src(4 * 4, 9);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case { zvp::Size srcSize, dstSize; double fx, fy; };
    // Each row has one bad value. NaN needs its own row because it fails every ordered comparison,
    // so a test for factor <= 0 would let it through; infinity passes that test too.
    const Case cases[] = {{{4, 4}, {4, 4}, 0.0, 1.0},  {{4, 4}, {4, 4}, 1.0, -2.0}, {{4, 4}, {4, 4}, inf, 1.0},
                          {{4, 4}, {4, 4}, 1.0, nan},  {{0, 4}, {4, 4}, 1.0, 1.0},  {{4, 4}, {4, 0}, 1.0, 1.0},
                          {{-1, 4}, {4, 4}, 1.0, 1.0}, {{4, INT_MIN}, {4, 4}, 1.0, 1.0},
                          {{4, 4}, {INT_MIN, 4}, 1.0, 1.0}, {{4, 4}, {4, -1}, 1.0, 1.0}};
    for (const Case& c : cases) {
        Bytes dst(4 * 4, 0xAA);
        EXPECT_FALSE(zvp::resizeLinear_8u(src.data(), 4, c.srcSize, dst.data(), 4, c.dstSize, c.fx, c.fy));
        EXPECT_EQ(dst, Bytes(4 * 4, 0xAA));
    }
}

}  // namespace
