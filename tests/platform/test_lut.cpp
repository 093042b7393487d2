// Sampled curves against direct evaluations of the same curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/zvp_lut.h"

namespace {

// Newton's divided differences through four points, evaluated at v.
double newtonCubic(const double x[4], const double y[4], double v)
{
    double d[4] = {y[0], y[1], y[2], y[3]};
    for (int k = 1; k < 4; ++k)
        for (int i = 3; i >= k; --i)
            d[i] = (d[i] - d[i - 1]) / (x[i] - x[i - k]);
    return d[0] + (v - x[0]) * (d[1] + (v - x[1]) * (d[2] + (v - x[2]) * d[3]));
}

TEST(Lut, CubicFollowsTheFourPointPolynomialOfEachInterval)
{
    // A power curve on nine points, as the tonal adjustments tabulate it.
    float levels[9], values[9];
    for (int i = 0; i < 9; ++i) {
        levels[i] = i * (0.125f * 0.8f);
        values[i] = static_cast<float>(0.8 * std::pow(i * 0.125, 2.2));
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-0.2f, 1.0f);
    std::vector<float> img(64 * 40);
    for (float& v : img)
        v = dist(rng);
    img[0] = levels[8];  // the last level itself is outside the curve
    img[1] = levels[3];
    img[2] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = img;
    zvp::lutCubic32f_IR(img.data(), 64 * 4, zvp::Size{64, 40}, levels, values, 9);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float v = in[i];
        if (std::isnan(v)) {
            EXPECT_TRUE(std::isnan(img[i]));
            continue;
        }
        if (v < levels[0] || v >= levels[8]) {
            EXPECT_EQ(img[i], v) << "outside the curve at " << v;
            continue;
        }
        int k = 0;
        while (!(v >= levels[k] && v < levels[k + 1]))
            ++k;
        const int s = std::max(0, std::min(k - 1, 5));
        const double x[4] = {levels[s], levels[s + 1], levels[s + 2], levels[s + 3]};
        const double y[4] = {values[s], values[s + 1], values[s + 2], values[s + 3]};
        EXPECT_NEAR(img[i], newtonCubic(x, y, v), 1e-6) << "at " << v << " (interval " << k << ")";
    }
    EXPECT_EQ(img[1], values[3]);
}

TEST(Lut, LinearToleratesEmptyIntervals)
{
    // Coinciding levels, as a contrast curve with zero shadow and highlight
    // levels produces them.
    const float levels[5] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f};
    const float values[5] = {0.1f, 0.2f, 0.6f, 0.9f, 1.0f};
    const struct {
        float in, out;
    } cases[] = {{-0.1f, -0.1f}, {0.0f, 0.2f}, {0.25f, 0.4f}, {0.75f, 0.75f}, {1.0f, 1.0f}, {1.5f, 1.5f}};
    for (const auto& c : cases)
        EXPECT_NEAR(zvp::lutLinearValue(c.in, levels, values, 5), c.out, 1e-6f) << c.in;
}

TEST(Lut, SixteenBitLinearMatchesTheRoundedLineOfEverySegment)
{
    // Knots with a coinciding pair, steep and flat segments, and values that
    // leave the 16-bit range.
    const int levels[] = {-32768, -100, 0, 0, 3, 10, 2500, 32768};
    const int values[] = {-32768, -2000, -1999, -1500, 40000, 7, 2500, 32768};
    const int n = 8;
    std::vector<std::int16_t> all(65536);
    for (int v = -32768; v < 32768; ++v)
        all[v + 32768] = static_cast<std::int16_t>(v);
    zvp::lutLinear16s_IR(all.data(), 256 * 2, zvp::Size{256, 256}, levels, values, n);
    for (int v = -32768; v < 32768; ++v) {
        int k = 0;
        while (!(v >= levels[k] && v < levels[k + 1]))
            ++k;
        const double exact = values[k] + static_cast<double>(v - levels[k]) * (values[k + 1] - values[k]) /
                                             (levels[k + 1] - levels[k]);
        const double r = std::clamp(std::nearbyint(exact), -32768.0, 32767.0);
        ASSERT_EQ(all[v + 32768], static_cast<std::int16_t>(r)) << "input " << v;
    }
}

// The prepared curve is the same curve as the per-value table: equal to the
// rounding of the double evaluation, values outside the range (and NaN) kept,
// a repeated level falling back to the straight line like the table.
TEST(Lut, PreparedCubicCurveAgreesWithTheTable)
{
    std::mt19937 rng(12);
    std::vector<float> lv(31), vv(31);
    float t = -0.75f;
    for (int i = 0; i < 31; ++i, t += 1.5f / 31.0f) {
        lv[i] = t;
        vv[i] = std::sin(3.0f * t) + 0.1f * i;
    }
    std::vector<float> dup = lv;
    dup[9] = dup[10];  // an empty interval
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const auto* levels : {&lv, &dup}) {
        const zvp::CubicCurve curve(levels->data(), vv.data(), 31);
        for (int i = 0; i < 20000; ++i) {
            const float v = i < 31 ? (*levels)[i] : u(rng);
            const float want = zvp::lutCubicValue(v, levels->data(), vv.data(), 31);
            ASSERT_NEAR(curve(v), want, 4e-7f * std::max(1.0f, std::fabs(want))) << v;
        }
        EXPECT_EQ(curve(-2.0f), -2.0f);
        EXPECT_EQ(curve((*levels)[30]), (*levels)[30]);
        EXPECT_TRUE(std::isnan(curve(NAN)));
    }
}

// Levels whose even-spacing guess is not a number (an infinite first level)
// or infinite (a span whose reciprocal overflows): the search still finds the
// interval the table finds.
TEST(Lut, PreparedCubicCurveFindsTheIntervalForAnyLevels)
{
    const float inf = std::numeric_limits<float>::infinity(), tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<float> values = {1.0f, 4.0f, -2.0f, 3.0f, 0.5f};
    const std::vector<std::vector<float>> levelSets = {
        {-inf, 0.0f, 1.0f, 2.0f, 3.0f},
        {0.0f, tiny, 2 * tiny, 3 * tiny, 4 * tiny},
    };
    for (const auto& levels : levelSets) {
        const zvp::CubicCurve curve(levels.data(), values.data(), 5);
        std::vector<float> probes = {-1.0f, 0.5f, 1.5f, 2.5f, 3.5f};
        probes.insert(probes.end(), levels.begin(), levels.end());
        for (float v : probes) {
            const float want = zvp::lutCubicValue(v, levels.data(), values.data(), 5);
            const float got = curve(v);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << levels[1] << " at " << v;
            } else {
                EXPECT_NEAR(got, want, 4e-7f * std::max(1.0f, std::fabs(want))) << levels[1] << " at " << v;
            }
        }
    }
}

}  // namespace
