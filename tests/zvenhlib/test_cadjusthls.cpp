// HLS adjustment against the textbook RGB <-> HLS formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cadjusthls.h"
#include "zvenhlib/powercurve.h"
#include "tests/zvenhlib/support/hls_reference.h"

namespace {

using hlsref::Hls;
using hlsref::toHls;
using hlsref::toRgb;

// Three random planes with values from 0 to 1, owned by p; ptr holds the same planes as the raw
// array that Proc() takes and overwrites.
struct Rgb {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* ptr[3];
    Rgb(int w, int h, unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> dist(0, 1);
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(w, h);
            ptr[c] = p[c].get();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[c]->row(y)[x] = dist(rng);
        }
        // Equal channels have no saturation and no defined hue, so this pixel covers the branch
        // where a hue formula would divide by zero.
        p[0]->row(0)[0] = p[1]->row(0)[0] = p[2]->row(0)[0] = 0.3f;  // a grey pixel
    }
};

TEST(AdjustHLS, MatchesTheTextbookConversionAroundTheAdjustment)
{
    const int w = 17, h = 11;
    const struct {
        float contrast, offset, gain, power;
    } cases[] = {{1, 0, 1, 1}, {0, 0.1f, 1, 1}, {1.4f, -0.05f, 0.5f, 2}, {0.7f, 0.2f, 2, 1}, {1, 0, 1.3f, 2}};
    for (const auto& c : cases) {
        Rgb img(w, h, 12);
        // The expected values are taken before Proc() overwrites the planes. This needs a pass of
        // its own, since the power curve depends on the largest saturation in the whole image.
        std::vector<Hls> hls(w * h);
        double maxS = 0;
        for (int i = 0; i < w * h; ++i) {
            const int x = i % w, y = i / w;
            hls[i] = toHls(img.p[0]->row(y)[x], img.p[1]->row(y)[x], img.p[2]->row(y)[x]);
            // Contrast turns about the middle lightness: with contrast 1.4 and offset -0.05, a
            // lightness of 0.8 becomes 0.3 * 1.4 - 0.05 + 0.5 = 0.87.
            hls[i].l = (hls[i].l - 0.5) * c.contrast + c.offset + 0.5;
            hls[i].s *= c.gain;
            maxS = std::max(maxS, hls[i].s);
        }
        CAdjustHLS adjust;
        // Proc() reports success with 1, unlike the filters that return 0.
        ASSERT_EQ(adjust.Proc(img.ptr, c.contrast, c.offset, c.gain, c.power), 1);
        // The maximum is taken after the gain and capped at 1. Saturations at or above M skip the
        // curve, and the clamp comes last.
        const double M = std::min(1.0, maxS);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Hls e = hls[y * w + x];
                if (c.power != 1 && e.s < M)
                    e.s = M * std::pow(e.s / M, c.power);  // a square: the nine-point cubic is exact
                e.l = std::clamp(e.l, 0.0, 1.0);
                e.s = std::clamp(e.s, 0.0, 1.0);
                double rgb[3];
                toRgb(e, rgb);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR(img.p[k]->row(y)[x], rgb[k], 2e-5)
                        << "contrast " << c.contrast << " gain " << c.gain << " power " << c.power << " at " << x
                        << "," << y << " channel " << k;
            }
    }
}

TEST(PowerCurve, NinePointsOfAPower)
{
    float levels[9], values[9];
    powerCurvePoints(0.5f, 2.0f, levels, values);
    EXPECT_EQ(levels[8], 0.5f);
    // Point 4 lies halfway, at level 0.25, and gives 0.5 * (0.25 / 0.5)^2 = 0.125.
    EXPECT_FLOAT_EQ(values[4], 0.125f);
    GIMG<float> g(4, 1);
    // One value at the last level, one inside the curve, one above it and one below zero; only the
    // second may change.
    const float in[4] = {0.5f, 0.25f, 0.6f, -0.1f};
    std::copy(in, in + 4, g.row(0));
    applyPowerCurve(&g, 0.5f, 2.0f);
    EXPECT_EQ(g.row(0)[0], 0.5f) << "the last level is outside the curve";
    EXPECT_NEAR(g.row(0)[1], 0.125f, 1e-7);
    EXPECT_EQ(g.row(0)[2], 0.6f);
    EXPECT_EQ(g.row(0)[3], -0.1f);
}

}  // namespace
