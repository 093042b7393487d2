// HLS adjustment against the textbook RGB <-> HLS formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cadjusthls.h"
#include "zvenhlib/powercurve.h"

namespace {

struct Hls {
    double h, l, s;
};

Hls toHls(double r, double g, double b)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hls o{0, (mx + mn) / 2, 0};
    if (mx == mn)
        return o;
    const double d = mx - mn;
    o.s = o.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h = r == mx ? (g - b) / d : (g == mx ? 2 + (b - r) / d : 4 + (r - g) / d);
    h /= 6;
    o.h = h < 0 ? h + 1 : h;
    return o;
}

double hueToChannel(double m1, double m2, double h)
{
    h = h < 0 ? h + 1 : (h > 1 ? h - 1 : h);
    if (6 * h < 1)
        return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1)
        return m2;
    if (3 * h < 2)
        return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
    return m1;
}

void toRgb(Hls c, double rgb[3])
{
    if (c.s == 0) {
        rgb[0] = rgb[1] = rgb[2] = c.l;
        return;
    }
    const double m2 = c.l <= 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2 * c.l - m2;
    rgb[0] = hueToChannel(m1, m2, c.h + 1.0 / 3);
    rgb[1] = hueToChannel(m1, m2, c.h);
    rgb[2] = hueToChannel(m1, m2, c.h - 1.0 / 3);
}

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
        std::vector<Hls> hls(w * h);
        double maxS = 0;
        for (int i = 0; i < w * h; ++i) {
            const int x = i % w, y = i / w;
            hls[i] = toHls(img.p[0]->row(y)[x], img.p[1]->row(y)[x], img.p[2]->row(y)[x]);
            hls[i].l = (hls[i].l - 0.5) * c.contrast + c.offset + 0.5;
            hls[i].s *= c.gain;
            maxS = std::max(maxS, hls[i].s);
        }
        CAdjustHLS adjust;
        ASSERT_EQ(adjust.Proc(img.ptr, c.contrast, c.offset, c.gain, c.power), 1);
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
    EXPECT_FLOAT_EQ(values[4], 0.125f);
    GIMG<float> g(4, 1);
    const float in[4] = {0.5f, 0.25f, 0.6f, -0.1f};
    std::copy(in, in + 4, g.row(0));
    applyPowerCurve(&g, 0.5f, 2.0f);
    EXPECT_EQ(g.row(0)[0], 0.5f) << "the last level is outside the curve";
    EXPECT_NEAR(g.row(0)[1], 0.125f, 1e-7);
    EXPECT_EQ(g.row(0)[2], 0.6f);
    EXPECT_EQ(g.row(0)[3], -0.1f);
}

}  // namespace
