// Edge-aware detail enhancement against its per-pixel formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kplib/src/enh_edge.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::EnhEdge;
using kp::Plane;

TEST(EnhEdge, ConstructionAndResizeRule)
{
    // The constructor stores an epsilon of 0 as 1e-5, so on a flat plane the ratio becomes 0 /
    // 1e-5 = 0 and not 0 / 0. A value such as 0.05 is kept.
    EXPECT_FLOAT_EQ(EnhEdge(1, 1, 0.0f, 1, 1).epsilon, 1e-5f);
    EXPECT_FLOAT_EQ(EnhEdge(1, 1, 0.05f, 1, 1).epsilon, 0.05f);
    Plane<float> src(20, 16), dst;
    kptest::fillRandom(src, 1, 0, 1);
    EnhEdge same(1, 1, 0.01f, 1.00005, 1.00005);
    same.process(src, dst);
    EXPECT_EQ(dst.width, 20);
    // Each axis has its own factor: 20 * 2.0 gives 40 columns, while 16 * 1.0 keeps the 16 rows.
    EnhEdge twice(1, 1, 0.01f, 2.0, 1.0);
    twice.process(src, dst);
    EXPECT_EQ(dst.width, 40);
    EXPECT_EQ(dst.height, 16);
}

TEST(EnhEdge, DefaultsAndFlatPlanesGiveTheInputBack)
{
    Plane<float> src(24, 20), dst;
    kptest::fillRandom(src, 2, 0, 255);
    // With the default boost the detail is added back at gain 1, so smooth + detail rebuilds the
    // source up to float rounding, border included.
    EnhEdge e(1.2f, 1.2f, 0.01f, 1, 1);
    e.process(src, dst);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_NEAR(dst.at(x, y), src.at(x, y), 1e-3f);

    Plane<float> flat(16, 16);
    kp::setPlane_32f(7.0f, flat);
    // On a flat plane the 3x3 minimum and maximum both equal the sample, so the ratio is 0 and
    // even a boost of 50 leaves the gain at 1.
    e.boost = 50;
    e.process(flat, flat);  // in place
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_NEAR(flat.at(x, y), 7.0f, 1e-5f);
}

TEST(EnhEdge, CleanStepIsNotAmplified)
{
    // Every pixel of a two-level step equals the minimum or the maximum of its 3x3 neighbourhood,
    // so the smaller of the two distances, the ratio's numerator, is 0.
    Plane<float> step = kptest::planeOf<float>(30, 20, [](int x, int) { return x < 15 ? 0.0f : 1.0f; });
    Plane<float> dst;
    EnhEdge e(1.0f, 1.0f, 0.01f, 1, 1);
    e.boost = 10;
    e.process(step, dst);
    // ratio is 0 at a step: dst = smooth + detail = the plane itself.
    for (int y = 3; y < 17; ++y)
        for (int x = 3; x < 27; ++x) {
            ASSERT_NEAR(e.ratio.at(x, y), 0.0f, 1e-6f);
            ASSERT_NEAR(dst.at(x, y), step.at(x, y), 1e-5f);
        }
}

TEST(EnhEdge, TextureGainFollowsFormulaCapAndApply)
{
    Plane<float> src(32, 28), dst, again;
    kptest::fillRandom(src, 5, 0, 100);
    // Unequal sigmas let the kernel check below notice swapped axes.
    EnhEdge e(1.0f, 1.5f, 0.5f, 1, 1);
    e.boost = 10;
    e.cap = 1;
    e.process(src, dst);
    bool sawCap = false;
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 32; ++x) {
            // The cap limits boost * ratio, not the whole gain: a ratio of 0.05 gives 1 + 0.5 =
            // 1.5, and a ratio of 0.25 gives 2.5, cut to 1, for a gain of 2.
            const float gain = 1 + std::min(10 * e.ratio.at(x, y), 1.0f);
            sawCap |= 10 * e.ratio.at(x, y) > 1.0f;
            ASSERT_NEAR(dst.at(x, y), e.smooth.at(x, y) + gain * e.detail.at(x, y), 1e-3f);
            ASSERT_TRUE(std::isfinite(dst.at(x, y)));
            // Detail is 0 in the three-pixel border, so no boost can change those pixels.
            if (x < 3 || y < 3 || x >= 29 || y >= 25) {
                ASSERT_EQ(e.detail.at(x, y), 0.0f);
            }
        }
    // Without at least one capped pixel the formula check would pass without testing the cap.
    EXPECT_TRUE(sawCap);
    // ratio = min(S - min3x3, max3x3 - S) / (smoothed range + epsilon) at interior pixels.
    auto extreme = [&](int x, int y, bool max) {
        float v = src.at(x, y);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) v = max ? std::max(v, src.at(x + i, y + j)) : std::min(v, src.at(x + i, y + j));
        return v;
    };
    // The local range is smoothed with twice the sigmas of the detail step, here 2 in x and 3 in
    // y.
    const float* ky = kp::gauss7Kernel(2 * 1.5f);
    const float* kx = kp::gauss7Kernel(2 * 1.0f);
    // The 7x7 window over 3x3 extremes reaches four pixels out, and extreme() does not check
    // bounds, so each point must lie at least four pixels from every edge.
    for (auto [x, y] : {std::pair{10, 12}, std::pair{20, 7}, std::pair{5, 20}}) {
        double range = 0;
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                range += kx[i] * ky[j] * (extreme(x + i - 3, y + j - 3, true) - extreme(x + i - 3, y + j - 3, false));
        const float num = std::min(src.at(x, y) - extreme(x, y, false), extreme(x, y, true) - src.at(x, y));
        EXPECT_NEAR(e.ratio.at(x, y), num / (range + 0.5), 1e-4) << x << "," << y;
    }

    // apply with a new boost equals a fresh process with that boost.
    e.cap = 1000;
    // apply takes no source: it mixes the smooth, detail and ratio planes kept from the last
    // process call, so process must run first. The cap is raised because f does not have the cap
    // of 1.
    e.boost = 3;
    e.apply(again);
    EnhEdge f(1.0f, 1.5f, 0.5f, 1, 1);
    f.boost = 3;
    Plane<float> fresh;
    f.process(src, fresh);
    for (int yy = 0; yy < 28; ++yy)
        for (int xx = 0; xx < 32; ++xx) ASSERT_EQ(again.at(xx, yy), fresh.at(xx, yy));
}

// Planes of fewer than seven rows or columns are not smoothed along that
// side; the three-pixel border copies stay inside the plane.
TEST(EnhEdge, PlanesOfFewRowsOrColumns)
{
    const int sizes[][2] = {{1, 1}, {7, 1}, {1, 7}, {3, 2}, {1001, 3}, {3, 1001}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // A clean step: every pixel is a local extreme, so the boost adds nothing.
        Plane<float> step = kptest::planeOf<float>(w, h, [w](int x, int) { return x < w / 2 ? 0.0f : 1.0f; });
        Plane<float> dst;
        EnhEdge e(1.0f, 1.0f, 0.01f, 1, 1);
        e.boost = 10;
        ASSERT_EQ(e.process(step, dst), 1) << w << "x" << h;
        ASSERT_EQ(dst.width, w);
        ASSERT_EQ(dst.height, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_NEAR(dst.at(x, y), step.at(x, y), 1e-5f) << w << "x" << h;
    }
    // Scale factors that shrink the working plane to one or two rows.
    Plane<float> src(40, 30), dst;
    kptest::fillRandom(src, 3, 0, 1);
    // The scaled height is truncated: 30 * 0.04 = 1.2 gives one row and 30 * 0.07 = 2.1 gives two.
    for (double scaleY : {0.04, 0.07}) {
        EnhEdge e(1.0f, 1.0f, 0.01f, 1.0, scaleY);
        EXPECT_EQ(e.process(src, dst), 1);
        EXPECT_EQ(dst.height, static_cast<int>(30 * scaleY));
        for (int y = 0; y < dst.height; ++y)
            for (int x = 0; x < dst.width; ++x) ASSERT_TRUE(std::isfinite(dst.at(x, y)));
    }
}

TEST(EnhEdge, RefusesScalesWithoutAWorkingPlane)
{
    Plane<float> src(20, 16), dst(5, 4);
    kptest::fillRandom(src, 4, 0, 1);
    kp::setPlane_32f(9.0f, dst);
    // Along either axis 0.01 truncates to no pixels (20 * 0.01 = 0.2), and 1e30 gives a size
    // beyond int. Each bad factor is tried on one axis with the other at 1.
    for (double scale : {0.0, 0.01, -1.0, std::nan(""), 1e30}) {
        EnhEdge e(1.0f, 1.0f, 0.01f, scale, 1.0);
        EXPECT_EQ(e.process(src, dst), 0) << scale;
        EnhEdge f(1.0f, 1.0f, 0.01f, 1.0, scale);
        EXPECT_EQ(f.process(src, dst), 0) << scale;
        // A refusal must leave the destination's size and samples alone; the width is asserted
        // first because the sample read relies on the old 5x4 plane.
        ASSERT_EQ(dst.width, 5);
        EXPECT_EQ(dst.at(2, 2), 9.0f);
    }
    Plane<float> empty;
    EXPECT_EQ(EnhEdge(1.0f, 1.0f, 0.01f, 1, 1).process(empty, dst), 0);
}

}  // namespace
