// Noise level estimation over flat pixels: exact behaviour on constant
// planes and empty selections, accuracy on synthetic noise over textures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

#include "zvenhlib/cnoiselevelestimator.h"

namespace {

std::unique_ptr<GIMG<float>> makePlane(int w, int h, float (*texture)(int, int), float sigma, unsigned seed)
{
    auto p = std::make_unique<GIMG<float>>(w, h);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, sigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(y)[x] = texture(x, y) + (sigma > 0 ? noise(rng) : 0.0f);
    return p;
}

float flat(int, int) { return 0.5f; }

// Smooth shading with soft waves.
float waves(int x, int y)
{
    return 0.5f + 0.2f * std::sin(x * 0.07f) * std::cos(y * 0.05f) + 0.1f * std::sin((x + 2 * y) * 0.03f);
}

// Flat diamond-shaped patches with hard diagonal edges between them, on a
// gentle ramp. (Edges along one axis are invisible to the mask: it is the
// product of two second differences.)
float patches(int x, int y)
{
    const int cell = ((x + y) / 20 + (x - y + 1000) / 28) % 5;
    return 0.15f + 0.15f * cell + 0.0008f * (x + y);
}

// Diagonal stripes 8 pixels wide beside a smooth half.
float stripes(int x, int y)
{
    if (x < 120)
        return (((x + y) / 11) % 2) ? 0.7f : 0.3f;
    return 0.4f + 0.001f * y;
}

TEST(NoiseLevelEstimator, ConstantPlaneAndEmptySelections)
{
    auto plane = makePlane(20, 12, flat, 0, 1);
    const int inner = (20 - 4) * (12 - 4);

    CNoiseLevelEstimator all(0.5f, 0.0f, 1.0f);
    EXPECT_EQ(all.estimate(plane.get()), 0.0f);
    EXPECT_EQ(all.edgeThreshold, 1);
    EXPECT_EQ(all.sampleCount, inner);
    EXPECT_EQ(all.edgeHistogram[0], inner);
    EXPECT_EQ(all.edgeHistogram[255], inner);
    EXPECT_NEAR(all.meanSqrtLevel, std::sqrt(0.5), 1e-5);

    CNoiseLevelEstimator outside(0.5f, 0.6f, 1.0f);  // range excludes every pixel
    auto noisy = makePlane(20, 12, flat, 0.05f, 2);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            noisy->row(y)[x] = std::fmin(noisy->row(y)[x], 0.59f);
    EXPECT_EQ(outside.estimate(noisy.get()), 0.0f);
    EXPECT_EQ(outside.sampleCount, 0);
    EXPECT_EQ(outside.meanSqrtLevel, 0.0f);

    // Too small for an inner pixel: nothing is read past the plane.
    auto tiny = makePlane(4, 30, flat, 0.05f, 3);
    EXPECT_EQ(all.estimate(tiny.get()), 0.0f);
    EXPECT_EQ(all.sampleCount, 0);
}

TEST(NoiseLevelEstimator, WhiteNoiseOnFlatPlaneMatchesTheMaskGain)
{
    // Every inner pixel used: the mean absolute mask response of white noise
    // is s * 6 * sqrt(2 / pi).
    const float s = 0.03f;
    auto plane = makePlane(256, 256, flat, s, 4);
    CNoiseLevelEstimator est(1.0f, -10.0f, 10.0f);
    const float got = est.estimate(plane.get());
    EXPECT_EQ(est.sampleCount, 252 * 252);
    EXPECT_NEAR(got, s * 6.0 * std::sqrt(2.0 / M_PI) / 4.76, 0.03 * s);
}

TEST(NoiseLevelEstimator, WithinTenPercentOnTexturedImages)
{
    struct Case {
        const char* name;
        float (*texture)(int, int);
    };
    const Case textures[] = {{"waves", waves}, {"patches", patches}, {"stripes", stripes}};
    for (const Case& t : textures)
        for (float s : {0.005f, 0.02f, 0.06f}) {
            auto plane = makePlane(240, 200, t.texture, s, 11);
            CNoiseLevelEstimator est(0.5f, 0.0f, 1.5f);
            const float got = est.estimate(plane.get());
            EXPECT_NEAR(got, s, 0.1f * s) << t.name << " sigma " << s;
            EXPECT_GT(est.sampleCount, 0.3f * 236 * 196) << t.name;
        }
}

TEST(NoiseLevelEstimator, EdgeSelectionKeepsEdgesOut)
{
    // With every pixel used the hard edges inflate the estimate; the flat
    // half of the edge histogram does not see them.
    auto plane = makePlane(240, 200, stripes, 0.01f, 5);
    CNoiseLevelEstimator everything(1.0f, 0.0f, 1.0f), flatOnly(0.5f, 0.0f, 1.0f);
    EXPECT_GT(everything.estimate(plane.get()), 3 * 0.01f);
    EXPECT_NEAR(flatOnly.estimate(plane.get()), 0.01f, 0.001f);
    EXPECT_GT(flatOnly.edgeThreshold, 1);
    EXPECT_LT(flatOnly.edgeThreshold, 256);
}

// Fractions outside 0..1 select as their nearest end: above 1 no strength
// reaches the wanted count (T = 256, every pixel), at or below 0 -- NaN and a
// denormal fraction too -- every one does (T = 1).
TEST(NoiseLevelEstimator, EdgeFractionsOutsideTheUnitRangeActAsItsEnds)
{
    auto plane = makePlane(60, 50, stripes, 0.01f, 6);
    const float inf = INFINITY;
    const struct {
        float fraction, end;
    } cases[] = {{1.5e9f, 2.0f}, {-1.5e9f, 0.0f}, {1e10f, 2.0f}, {-1e10f, 0.0f}, {FLT_MAX, 2.0f}, {-FLT_MAX, 0.0f},
                 {std::nanf(""), 0.0f}, {inf, 2.0f}, {-inf, 0.0f}, {1e-38f, 0.0f}};
    CNoiseLevelEstimator none(0.0f, 0.0f, 1.0f), all(2.0f, 0.0f, 1.0f);
    const float noneLevel = none.estimate(plane.get()), allLevel = all.estimate(plane.get());
    EXPECT_EQ(none.edgeThreshold, 1);
    EXPECT_EQ(all.edgeThreshold, 256);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fraction " << c.fraction);
        CNoiseLevelEstimator est(c.fraction, 0.0f, 1.0f);
        const float level = est.estimate(plane.get());
        const CNoiseLevelEstimator& end = c.end > 0.0f ? all : none;
        EXPECT_EQ(level, c.end > 0.0f ? allLevel : noneLevel);
        EXPECT_EQ(est.edgeThreshold, end.edgeThreshold);
        EXPECT_EQ(est.sampleCount, end.sampleCount);
    }
}

TEST(NoiseLevelEstimator, ThreePlanesShareTheFirstPlanesSelection)
{
    const float sigmas[3] = {0.01f, 0.03f, 0.02f};
    std::unique_ptr<GIMG<float>> p[3];
    const GIMG<float>* planes[3];
    for (int c = 0; c < 3; ++c) {
        p[c] = makePlane(200, 160, c == 0 ? patches : waves, sigmas[c], 20 + c);
        planes[c] = p[c].get();
    }
    CNoiseLevelEstimator est(0.5f, 0.0f, 1.5f);
    float out[3];
    EXPECT_EQ(est.estimate3(planes, out), 1);
    const float count = est.sampleCount;
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[c], sigmas[c], 0.1f * sigmas[c]) << c;
    EXPECT_EQ(out[0], est.estimate(planes[0]));
    EXPECT_EQ(est.sampleCount, count);

    GIMG<float> small(100, 160);
    const GIMG<float>* mismatched[3] = {planes[0], &small, planes[2]};
    EXPECT_THROW(est.estimate3(mismatched, out), std::invalid_argument);
}

}  // namespace
