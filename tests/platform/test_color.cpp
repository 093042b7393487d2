// Colour twist over planes with their own row steps, and RGB <-> HLS.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/zvp_color.h"

namespace {

TEST(ColorTwist, EachPlaneIsAddressedWithItsOwnStep)
{
    const int w = 5, h = 4;
    // In floats the rows are 5, 8 and 16 long. Plane 0 has no padding, which is why the padding
    // check below starts at plane 1.
    const int steps[3] = {w * 4, (w + 3) * 4, (w + 11) * 4};  // three different row steps
    std::vector<float> planes[3];
    for (int c = 0; c < 3; ++c)
        planes[c].assign(static_cast<std::size_t>(steps[c] / 4) * h, -7.0f);  // padding keeps -7
    auto at = [&](int c, int x, int y) -> float& { return planes[c][static_cast<std::size_t>(y) * (steps[c] / 4) + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                at(c, x, y) = static_cast<float>(10 * c + x + 0.25f * y);
    // Row c makes output plane c: three weights for the input planes, then an offset. The factors
    // are sums of powers of two, so the results are exact and can be compared with EXPECT_EQ.
    const float twist[3][4] = {{0.5f, 0.25f, 0.125f, 1.0f}, {-1.0f, 2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 3.0f, -2.0f}};
    float* const p[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    zvp::colorTwist32fP3I(p, steps, zvp::Size{w, h}, twist);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The planes have been overwritten, so the inputs are worked out again from the fill
            // rule. At pixel (0, 0) they are 0, 10 and 20, and plane 0 becomes 2.5 + 2.5 + 1 = 6.
            const float a = static_cast<float>(x + 0.25f * y), b = 10 + a, c = 20 + a;
            EXPECT_EQ(at(0, x, y), 0.5f * a + 0.25f * b + 0.125f * c + 1.0f);
            EXPECT_EQ(at(1, x, y), -1.0f * a + 2.0f * b + 0.0f * c + 0.0f);
            EXPECT_EQ(at(2, x, y), 0.0f * a + 0.0f * b + 3.0f * c - 2.0f);
        }
        for (int c = 1; c < 3; ++c)
            for (int x = w; x < steps[c] / 4; ++x)
                EXPECT_EQ(at(c, x, y), -7.0f) << "padding of plane " << c;
    }
}

TEST(Hls, KnownColoursConvertBothWays)
{
    // Hue is a fraction of the full turn, so green lies at 1/3; greys have hue 0 and saturation 0.
    // For (0.75, 0.25, 0.25) the lightness is (0.75 + 0.25) / 2 = 0.5 and the saturation 0.5.
    const struct {
        float r, g, b, h, l, s;
    } cases[] = {
        {1, 0, 0, 0.0f, 0.5f, 1.0f},
        {0, 1, 0, 1.0f / 3, 0.5f, 1.0f},
        {0, 0, 1, 2.0f / 3, 0.5f, 1.0f},
        {1, 1, 0, 1.0f / 6, 0.5f, 1.0f},
        {1, 0, 1, 5.0f / 6, 0.5f, 1.0f},
        {0.5f, 0.5f, 0.5f, 0.0f, 0.5f, 0.0f},
        {0.75f, 0.25f, 0.25f, 0.0f, 0.5f, 0.5f},
        {1, 0.5f, 0.5f, 0.0f, 0.75f, 1.0f},
        {0, 0, 0, 0.0f, 0.0f, 0.0f},
        {1, 1, 1, 0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        const float rgb[3] = {c.r, c.g, c.b};
        float hls[3], back[3];
        // One pixel of three floats makes a row step of 12 bytes.
        zvp::rgbToHls32fC3(rgb, 12, hls, 12, zvp::Size{1, 1});
        EXPECT_NEAR(hls[0], c.h, 1e-6f) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(hls[1], c.l, 1e-6f);
        EXPECT_NEAR(hls[2], c.s, 1e-6f);
        zvp::hlsToRgb32fC3(hls, 12, back, 12, zvp::Size{1, 1});
        EXPECT_NEAR(back[0], c.r, 1e-6f);
        EXPECT_NEAR(back[1], c.g, 1e-6f);
        EXPECT_NEAR(back[2], c.b, 1e-6f);
    }
}

TEST(Hls, RandomColoursSurviveARoundTripInPlace)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    const int w = 300, h = 120;  // large enough to run rows in parallel
    std::vector<float> rgb(static_cast<std::size_t>(w) * h * 3);
    for (float& v : rgb)
        v = dist(rng);
    // The conversions overwrite their input, so the original colours stay in rgb for the
    // comparison at the end.
    std::vector<float> work = rgb;
    zvp::rgbToHls32fC3(work.data(), w * 12, work.data(), w * 12, zvp::Size{w, h});
    // A NaN fails both comparisons, so this catches it along with values out of range.
    for (std::size_t i = 0; i < work.size(); ++i)
        ASSERT_TRUE(work[i] >= 0.0f && work[i] <= 1.0f) << i;
    zvp::hlsToRgb32fC3(work.data(), w * 12, work.data(), w * 12, zvp::Size{w, h});
    // The tolerance covers the float round-off of two conversions; exact equality cannot be
    // expected here.
    for (std::size_t i = 0; i < work.size(); ++i)
        ASSERT_NEAR(work[i], rgb[i], 2e-6f) << i;
}

}  // namespace
