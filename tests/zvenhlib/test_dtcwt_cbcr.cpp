// Guided chroma shrinkage: both forms against a per-coefficient reference of
// their gain rules, set-up reuse and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/zvp_alloc.h"
#include "tests/zvenhlib/support/dtcwt_shrink_reference.h"
#include "zvenhlib/cdtdwt2ddncbcr.h"

namespace {

using namespace dtref;
using zvenh::dtcwt::levelFactor;

// The two sides differ, so swapping width and height in a call would not go unnoticed.
constexpr int kW = 44, kH = 40, kLevels = 3;
// Keeps the divisors above zero. With a threshold of 0 the factor becomes 1 / 1e-15, so a nonzero
// magnitude gives a huge gain that the final clamp cuts to the level's maximum, while a magnitude
// of 0 still gives 0 rather than NaN.
constexpr float kEps = 1e-15f;

struct Args {
    float thresholdA, thresholdB, chromaSigma, guideThreshold, guideSigma;
};

// One seed fixes all four planes, which take seed to seed + 3. The tests rely on this: denoiseC
// overwrites a and b, and a second Planes with the same seed supplies the untouched input for the
// reference.
struct Planes {
    PlanePtr ref, guide, a, b;
    explicit Planes(unsigned seed)
        : ref(randomImage(kW, kH, seed)), guide(randomImage(kW, kH, seed + 1)),
          a(randomImage(kW, kH, seed + 2, -0.2f, 0.2f)), b(randomImage(kW, kH, seed + 3, -0.2f, 0.2f))
    {
    }
};

// The chroma planes' expected results; withRef selects the two-guide form.
std::pair<PlanePtr, PlanePtr> reference(const Planes& p, const Args& g, bool withRef, const CDTDWT2dDnCbCr& s)
{
    // All four transforms share size and level count, so an index visited in ta is valid in the
    // other three.
    TransformPtr tr = forwardOf(*p.ref, kLevels), tg = forwardOf(*p.guide, kLevels);
    TransformPtr ta = forwardOf(*p.a, kLevels), tb = forwardOf(*p.b, kLevels);
    float t1[6], t2[6];
    CDTCWT2d::levelThresholds(g.guideSigma, t1);
    CDTCWT2d::levelThresholds(g.chromaSigma, t2);
    // The chroma transforms are changed in place, so each gain has to be computed from a
    // coefficient before that coefficient is scaled. The guide transforms are only read.
    forEachCoefficient(*ta, [&](int l, int o, int x, int y) {
        const float fac = levelFactor(l);
        // Thresholds are divided by the level factor, which lets them be compared with unscaled
        // magnitudes.
        const float kg = g.guideThreshold / fac * t1[l];
        const float guide = magnitudeAt(*tg, l, o, x, y);
        // Both forms start from the guide's excess over its threshold. Two guides: guide 0.3, kg
        // 0.1 and reference 0.4 give 0.2 / 0.4 = 0.5. With one guide the divisor is a multiple of
        // kg instead. A guide below kg gives a negative value, which the clamp turns into 0 if it
        // is the one chosen.
        float gainOfGuide;
        if (withRef)
            gainOfGuide = (guide - kg) / (magnitudeAt(*tr, l, o, x, y) + kEps);
        else
            gainOfGuide = (guide - kg) * (1.0f / (s.guideFactor * kg + kEps));
        CDTCWT2d* chroma[2] = {ta.get(), tb.get()};
        const float thresholds[2] = {g.thresholdA, g.thresholdB};
        for (int c = 0; c < 2; ++c) {
            const float k = thresholds[c] / fac * t2[l];
            const float own = (magnitudeAt(*chroma[c], l, o, x, y) - k) * (1.0f / (s.chromaFactor * k + kEps));
            // The two-guide form trusts the guide alone at level 0 and takes the larger gain
            // elsewhere. In the one-guide form a single set flag picks its own source; both set or
            // both clear take the larger.
            float gain;
            if (withRef)
                gain = l == 0 ? gainOfGuide : std::max(own, gainOfGuide);
            else if (s.useGuide[l] && !s.useChroma[l])
                gain = gainOfGuide;
            else if (!s.useGuide[l] && s.useChroma[l])
                gain = own;
            else
                gain = std::max(own, gainOfGuide);
            // The limits come from the object under test, so the reference follows whatever tables
            // that object holds.
            scaleAt(*chroma[c], l, o, x, y, clampf(gain, 0.0f, s.maxGain[l]));
        }
    });
    return {inverseOf(*ta, kW, kH), inverseOf(*tb, kW, kH)};
}

// Thresholds A and B differ in the first and last rows, so mixing up the two chroma planes would
// show.
const Args kCases[] = {
    {0.5f, 0.8f, 0.6f, 0.7f, 0.4f},
    {0.0f, 0.0f, 0.3f, 0.0f, 0.3f},   // zero thresholds: gains clamp to the per-level maximum
    {1.5f, 0.2f, 1.95f, 2.0f, 1.2f},
};

TEST(DTCWTChroma, OneGuideFormMatchesReference)
{
    for (const Args& g : kCases) {
        Planes p(10);
        const PlanePtr a0 = copyImage(*p.a), b0 = copyImage(*p.b), guide0 = copyImage(*p.guide);
        CDTDWT2dDnCbCr dn;
        // The last argument, false, prepares the one-guide form.
        ASSERT_EQ(dn.setup(kW, kH, kLevels, false), 0);
        ASSERT_EQ(dn.denoiseC(p.guide.get(), p.a.get(), p.b.get(), g.thresholdA, g.thresholdB, g.chromaSigma,
                              g.guideThreshold, g.guideSigma),
                  0);
        Planes q(10);
        const auto [ea, eb] = reference(q, g, false, dn);
        EXPECT_LT(maxDiff(*p.a, *ea), 1e-5);
        EXPECT_LT(maxDiff(*p.b, *eb), 1e-5);
        // Guards against a filter that does nothing and a reference that agrees with it.
        EXPECT_GT(maxDiff(*p.a, *a0), 1e-3);
        EXPECT_EQ(maxDiff(*p.guide, *guide0), 0.0);
    }
}

TEST(DTCWTChroma, TwoGuideFormMatchesReference)
{
    for (const Args& g : kCases) {
        Planes p(20);
        CDTDWT2dDnCbCr dn;
        ASSERT_EQ(dn.setup(kW, kH, kLevels, true), 0);
        ASSERT_EQ(dn.denoiseC(p.ref.get(), p.guide.get(), p.a.get(), p.b.get(), g.thresholdA, g.thresholdB,
                              g.chromaSigma, g.guideThreshold, g.guideSigma),
                  0);
        // The same seed as p rebuilds the input that denoiseC has just overwritten.
        Planes q(20);
        const auto [ea, eb] = reference(q, g, true, dn);
        EXPECT_LT(maxDiff(*p.a, *ea), 1e-5);
        EXPECT_LT(maxDiff(*p.b, *eb), 1e-5);
    }
}

TEST(DTCWTChroma, SetupKeepsTransformsItHas)
{
    CDTDWT2dDnCbCr dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels, false), 0);
    Planes p(40);
    {
        // Nothing can be allocated: a repeated set-up must not need to.
        zvp::ScopedAllocFailure image(zvp::AllocKind::Image), system(zvp::AllocKind::System);
        EXPECT_EQ(dn.setup(kW, kH, kLevels, false), 0);
        // The two-guide form needs the reference guide's transform, which is missing.
        EXPECT_EQ(dn.setup(kW, kH, kLevels, true), 9);
    }
    // The failed extension drops the whole set-up, including the one-guide part that worked
    // before, so it has to be made again.
    EXPECT_EQ(dn.width(), 0);
    ASSERT_EQ(dn.setup(kW, kH, kLevels, false), 0);
    const PlanePtr a0 = copyImage(*p.a);
    // The size fits, but the object was set up with false, so the two-guide call is refused and
    // the planes stay as they were.
    EXPECT_EQ(dn.denoiseC(p.ref.get(), p.guide.get(), p.a.get(), p.b.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_EQ(maxDiff(*p.a, *a0), 0.0);
    // With memory available, the same object can be extended from one guide to two.
    ASSERT_EQ(dn.setup(kW, kH, kLevels, true), 0);
    {
        zvp::ScopedAllocFailure image(zvp::AllocKind::Image), system(zvp::AllocKind::System);
        EXPECT_EQ(dn.setup(kW, kH, kLevels, true), 0);
    }
    EXPECT_EQ(dn.denoiseC(p.ref.get(), p.guide.get(), p.a.get(), p.b.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 0);
}

TEST(DTCWTChroma, RefusesMismatchedPlanesUntouched)
{
    CDTDWT2dDnCbCr dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels, true), 0);
    Planes p(50);
    PlanePtr smallB = randomImage(kW - 4, kH, 55);
    const PlanePtr a0 = copyImage(*p.a), small0 = copyImage(*smallB);
    // Each call has one plane 40 wide instead of 44: first as the second chroma plane in both
    // forms, then as the guide.
    EXPECT_EQ(dn.denoiseC(p.guide.get(), p.a.get(), smallB.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_EQ(dn.denoiseC(p.ref.get(), p.guide.get(), p.a.get(), smallB.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_EQ(dn.denoiseC(smallB.get(), p.a.get(), p.b.get(), 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_EQ(maxDiff(*p.a, *a0), 0.0);
    EXPECT_EQ(maxDiff(*smallB, *small0), 0.0);
    // Too many levels are refused in two ways: 7 returns a code, while 8 throws an int.
    EXPECT_EQ(dn.setup(kW, kH, 7, true), 4);
    EXPECT_THROW(dn.setup(kW, kH, 8, true), int);
}

}  // namespace
