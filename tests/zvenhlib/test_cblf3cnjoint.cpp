// Joint three-channel bilateral filter against a per-pixel evaluation of its
// weights in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cblf3cnjoint.h"

namespace {

// Three planes of random noise with a step of 0.5 right of the middle, so that an edge is present
// besides the noise. The same size, seed and spread give the same content again, which is how the
// tests get an untouched copy of what they hand to the in-place filter.
struct Planes {
    std::unique_ptr<GIMG<float>> p[3];
    // Non-owning views of p in the form Proc takes; they hold as long as this object lives.
    IMG<float, 1>* ptr[3];
    Planes(int w, int h, unsigned seed, float spread)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(0, spread);
        // One generator runs on through the three planes, so the channels differ from each other.
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(w, h);
            ptr[c] = p[c].get();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    p[c]->row(y)[x] = (x > w / 2 ? 0.5f : 0.0f) + d(rng);
        }
    }
    float at(int c, int x, int y) const { return p[c]->row(y)[x]; }
};

// Range weight of a guide difference d at scale s: linear interpolation between samples of
// exp(-t*t) at t = d / s. For d = 0.075 and s = 0.1, t = 0.75 lies midway between 0.5 and 1, which
// gives (0.7788 + 0.36788) / 2 = 0.57334, where the exact exponential is 0.5698. The caller passes
// an absolute difference, as a negative one matches no interval.
double rangeWeight(double d, double s)
{
    const double a[13] = {0, 0.15, 0.25, 0.5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5, 0};
    const double v[13] = {1.0,      0.97775,  0.93941,   0.7788,     0.36788,   0.20961, 0.1054,
                          0.046771, 0.018316, 0.0063297, 0.00012341, 1.3888e-11, 1e-20};
    double lv[13];
    for (int i = 0; i < 12; ++i)
        lv[i] = s * a[i];
    // The last knot is set apart from a[12]: beyond 5 * s the weight falls over a huge interval
    // and so stays practically at 1.3888e-11 instead of dropping to 0.
    lv[12] = 1e20;
    for (int k = 0; k < 12; ++k)
        if (d >= lv[k] && d < lv[k + 1])
            return v[k] + (d - lv[k]) / (lv[k + 1] - lv[k]) * (v[k + 1] - v[k]);
    return d;
}

TEST(BLF3CnJoint, WindowRadius)
{
    // The expected radii fit 1.25 times the largest sigma, cut to an integer and held between 1
    // and the cap: 2 gives 2.5 and so 2, 10 gives 12.5 and is capped at 6, and 3.2 gives 4
    // whatever the smaller two are.
    CBLF3CnJoint f;
    const struct {
        float s[3];
        int r;
    } cases[] = {{{1, 1, 1}, 1}, {{2, 2, 2}, 2}, {{10, 1, 1}, 6}, {{0.1f, 0.2f, 3.2f}, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(f.windowRadius(c.s), c.r);

    // Sigmas beyond any window: the largest radius above, the smallest at or
    // below 0 and for NaN; without a cap the int range is the limit.
    const float inf = INFINITY, nan = NAN;
    const struct {
        float sigma;
        int capped, uncapped;
    } far[] = {{1.5e9f, 6, 1875000000}, {-1.5e9f, 1, 1}, {1e10f, 6, INT_MAX}, {-1e10f, 1, 1},
               {FLT_MAX, 6, INT_MAX},   {-FLT_MAX, 1, 1}, {nan, 1, 1},        {inf, 6, INT_MAX},
               {-inf, 1, 1},            {0.0f, 1, 1},     {1e-38f, 1, 1}};
    for (const auto& c : far) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma);
        // The outer sigmas of 1 give radius 1 by themselves, so a negative or NaN value between
        // them must not pull the result away from 1.
        const float s[3] = {1.0f, c.sigma, 1.0f};
        CBLF3CnJoint capped, uncapped;
        uncapped.maxRadius = INT_MAX;
        EXPECT_EQ(capped.windowRadius(s), c.capped);
        EXPECT_EQ(uncapped.windowRadius(s), c.uncapped);
    }
}

// Sigmas no window can use filter as the nearest ones that make the same
// window and weights: very large ones as 1e6 (every spatial weight 1 within
// the radius cap), very negative ones as -1e6 (radius 1, weights 1), and NaN
// or denormal ones as 0 (no neighbour weighed). A frame wider than the planes,
// from a radius cap of INT_MAX, is refused with the planes as they were.
TEST(BLF3CnJoint, SigmasBeyondAnyWindowFilterLikeTheirNearestUsableOnes)
{
    // At the capped radius of 6 this size still leaves 5 x 4 inner pixels to filter.
    const int w = 17, h = 16;
    const float scale = 0.1f, inf = INFINITY, nan = NAN;
    const struct {
        float sigma, same;
    } cases[] = {{1.5e9f, 1e6f}, {-1.5e9f, -1e6f}, {1e10f, 1e6f}, {-1e10f, -1e6f}, {FLT_MAX, 1e6f},
                 {-FLT_MAX, -1e6f}, {nan, 0.0f}, {inf, 1e6f}, {-inf, -1e6f}, {1e-38f, 0.0f}};
    auto values = [&](const Planes& p) {
        std::vector<float> v;
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                v.insert(v.end(), p.p[c]->row(y), p.p[c]->row(y) + w);
        return v;
    };
    // Builds the planes anew from seed 4 on each call, since Proc overwrites them, and lets them
    // guide themselves. The return code goes out through result, so that a refusal can be told
    // from a filtered image.
    auto filtered = [&](float sigma, int maxRadius, int* result) {
        Planes p(w, h, 4, 0.3f);
        const IMG<float, 1>* g[3] = {p.ptr[0], p.ptr[1], p.ptr[2]};
        const float sigmas[3] = {sigma, sigma, sigma};
        CBLF3CnJoint f;
        f.maxRadius = maxRadius;
        *result = f.Proc(p.ptr, g, &scale, sigmas);
        return values(p);
    };
    const std::vector<float> input = values(Planes(w, h, 4, 0.3f));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma);
        int result = 0, sameResult = 0;
        const std::vector<float> got = filtered(c.sigma, 6, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(got, filtered(c.same, 6, &sameResult));
        EXPECT_EQ(sameResult, 1);
        // Equality alone would also hold if both runs gave the same infinity.
        for (float v : got)
            ASSERT_TRUE(std::isfinite(v));
        // Picks 1.5e9, 1e10, FLT_MAX and infinity; NaN compares false. Without the cap their
        // radius is at least 1875000000, far beyond a 17 x 16 plane.
        if (c.sigma > 1e6f) {
            EXPECT_EQ(filtered(c.sigma, INT_MAX, &result), input);
            EXPECT_EQ(result, 0);
        }
    }
}

TEST(BLF3CnJoint, MatchesTheWeightedMeanOfItsDefinition)
{
    const int w = 21, h = 15;
    const struct {
        float sigmas[3];
        float scale;
        bool selfGuided;
    } cases[] = {{{1.5f, 1.5f, 1.5f}, 0.1f, true}, {{2.5f, 1.0f, 3.0f}, 0.05f, false}, {{0.8f, 0.8f, 0.8f}, 1.0f, false}};
    for (const auto& c : cases) {
        Planes in(w, h, 1, 0.2f), guide(w, h, 2, 0.1f);
        Planes out(w, h, 1, 0.2f);
        const IMG<float, 1>* guides[3];
        // When self-guided, the guides are the very planes Proc writes, so weights taken from
        // pixels already filtered would show up against the reference, which reads the untouched
        // copy.
        for (int k = 0; k < 3; ++k)
            guides[k] = c.selfGuided ? out.ptr[k] : guide.ptr[k];
        const Planes& g = c.selfGuided ? in : guide;
        CBLF3CnJoint f;
        // The radius comes from the filter itself, so this test judges the weights and the frame,
        // not the choice of radius.
        const int R = f.windowRadius(c.sigmas);
        ASSERT_EQ(f.Proc(out.ptr, guides, &c.scale, c.sigmas), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool frame = x < R || y < R || x >= w - R || y >= h - R;
                // The centre enters with a weight of 1e-11 only: it hardly counts beside similar
                // neighbours, but keeps the division defined and returns the pixel's own value
                // when no neighbour is weighed.
                double sum = 1e-11, acc[3] = {1e-11 * in.at(0, x, y), 1e-11 * in.at(1, x, y), 1e-11 * in.at(2, x, y)};
                for (int j = -R; j <= R && !frame; ++j)
                    for (int i = -R; i <= R; ++i) {
                        if (i == 0 && j == 0)
                            continue;
                        double wt = 1;
                        bool far = false;
                        for (int k = 0; k < 3; ++k) {
                            const double sp = std::exp(-double(i * i + j * j) / (c.sigmas[k] * c.sigmas[k]));
                            // One channel whose spatial weight is 0.01 or less drops the offset
                            // for all three. In the second case sigma 1 does this: offset (2, 0)
                            // has exp(-4) = 0.018 and stays, (2, 1) has exp(-5) = 0.0067 and goes,
                            // though the radius is 3.
                            far |= !(sp > 0.01);
                            wt *= sp * rangeWeight(std::fabs(g.at(k, x + i, y + j) - g.at(k, x, y)), c.scale);
                        }
                        if (far)
                            continue;
                        // The product over the three guides is one joint weight, shared by the
                        // three output channels.
                        sum += wt;
                        for (int k = 0; k < 3; ++k)
                            acc[k] += wt * in.at(k, x + i, y + j);
                    }
                for (int k = 0; k < 3; ++k) {
                    const double want = frame ? in.at(k, x, y) : acc[k] / sum;
                    ASSERT_NEAR(out.at(k, x, y), want, 1e-5) << "case scale " << c.scale << " channel " << k << " at "
                                                             << x << "," << y;
                }
            }
    }
}

TEST(BLF3CnJoint, TooSmallImagesAreLeftAlone)
{
    const float sigmas[3] = {2, 2, 2};  // R = 2
    const float scale = 0.1f;
    CBLF3CnJoint f;
    // With R = 2 a 5 x 5 plane has a single inner pixel and is refused, while 6 x 6 has 2 x 2 of
    // them and is the smallest square served.
    Planes five(5, 5, 3, 1.0f), six(6, 6, 3, 1.0f), sixIn(6, 6, 3, 1.0f);
    const float before = five.at(1, 2, 2);
    const IMG<float, 1>* g5[3] = {five.ptr[0], five.ptr[1], five.ptr[2]};
    EXPECT_EQ(f.Proc(five.ptr, g5, &scale, sigmas), 0);
    EXPECT_EQ(five.at(1, 2, 2), before);
    // The guides are a separate copy with the same content, so sixIn still holds the input when
    // the frame pixel (1, 1) is compared.
    const IMG<float, 1>* g6[3] = {sixIn.ptr[0], sixIn.ptr[1], sixIn.ptr[2]};
    EXPECT_EQ(f.Proc(six.ptr, g6, &scale, sigmas), 1);
    EXPECT_EQ(six.at(0, 1, 1), sixIn.at(0, 1, 1)) << "frame kept";
}

}  // namespace
