// Guided single-plane and joint luma/chroma wavelet shrinkage against a
// per-coefficient reference of their gain rules; neutral settings, the chroma
// clean-up and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/zvenhlib/support/dtcwt_shrink_reference.h"
#include "zvenhlib/cdtdwt2ddncr.h"
#include "zvenhlib/cdtdwt2ddnycbcr.h"
#include "zvutils/zvmorph.h"

namespace {

using namespace dtref;
using zvenh::dtcwt::levelFactor;

constexpr int kW = 44, kH = 36, kLevels = 3;

TEST(DTCWTGuidedPlane, MatchesReference)
{
    const float guideThreshold = 0.4f, threshold = 0.3f, sigma = 0.7f;
    PlanePtr plane = randomImage(kW, kH, 1), guide = randomImage(kW, kH, 2);
    const PlanePtr original = copyImage(*plane);
    CDTDWT2dDnCR dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    ASSERT_EQ(dn.denoise(plane.get(), guide.get(), guideThreshold, threshold, sigma), 0);

    // The reference starts from the saved copy, as denoise has replaced the contents of plane.
    TransformPtr tp = forwardOf(*original, kLevels), tg = forwardOf(*guide, kLevels);
    float t[6];
    CDTCWT2d::levelThresholds(sigma, t);
    forEachCoefficient(*tp, [&](int l, int o, int x, int y) {
        // Here the magnitudes are multiplied by the level factor and the thresholds stay as they
        // are, the reverse of dividing the thresholds.
        const float a = magnitudeAt(*tp, l, o, x, y) * levelFactor(l);
        const float b = magnitudeAt(*tg, l, o, x, y) * levelFactor(l);
        const float k2 = threshold * t[l];
        // The plane's own excess over its threshold, measured against a multiple of that
        // threshold. The small constants keep a zero threshold or a zero magnitude from dividing
        // by zero.
        const float own = (a + 1e-10f - k2) * (1.0f / (dn.chromaFactor * k2 + 1e-8f));
        // With a = 0.4, b = 0.5 and a scaled guide threshold of 0.3 this gives 0.2 / 0.4 = 0.5.
        // The larger of the two gains wins, so a strong guide can keep a coefficient that is weak
        // in the plane itself.
        const float fromGuide = (b - guideThreshold * t[l]) / (a + 1e-10f);
        scaleAt(*tp, l, o, x, y, clampf(std::max(own, fromGuide), 0.0f, dn.maxGain[l]));
    });
    EXPECT_LT(maxDiff(*plane, *inverseOf(*tp, kW, kH)), 1e-5);
    EXPECT_GT(maxDiff(*plane, *original), 1e-2);
}

TEST(DTCWTGuidedPlane, SelfGuideWithoutThresholdKeepsThePlane)
{
    PlanePtr plane = randomImage(kW, kH, 3);
    const PlanePtr original = copyImage(*plane);
    CDTDWT2dDnCR dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    // The plane guides itself with threshold 0, so the guide's gain is a / (a + 1e-10), close to
    // 1. The plane's own threshold of 0.5 cannot pull it down, because the larger gain is taken.
    ASSERT_EQ(dn.denoise(plane.get(), original.get(), 0.0f, 0.5f, 0.5f), 0);
    EXPECT_LT(maxDiff(*plane, *original), 2e-6);
    // Two rows taller than the set-up, so the guide's size has to be checked as well as the
    // plane's.
    PlanePtr other = randomImage(kW, kH + 2, 4);
    EXPECT_EQ(dn.denoise(plane.get(), other.get(), 0.0f, 0.5f, 0.5f), 4);
}

// The fields follow the order of denoise's arguments after its integer one.
struct YccArgs {
    float luma, lumaSigma, lumaChroma, cb, cr, chromaSigma;
};

TEST(DTCWTLumaChroma, MatchesReference)
{
    // The cb and cr thresholds differ in both cases, so exchanged chroma planes would show.
    for (const YccArgs g : {YccArgs{0.5f, 0.6f, 0.8f, 0.4f, 0.7f, 0.5f}, YccArgs{1.2f, 1.5f, 0.3f, 1.0f, 0.2f, 1.9f}}) {
        PlanePtr y = randomImage(kW, kH, 5), cb = randomImage(kW, kH, 6, -0.3f, 0.3f),
                 cr = randomImage(kW, kH, 7, -0.3f, 0.3f);
        const PlanePtr y0 = copyImage(*y), cb0 = copyImage(*cb), cr0 = copyImage(*cr);
        CDTDWT2dDnYCbCr dn;
        ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
        // The 0 after the planes switches off the chroma clean-up, which the reference does not
        // model.
        ASSERT_EQ(dn.denoise(y.get(), cb.get(), cr.get(), 0, g.luma, g.lumaSigma, g.lumaChroma, g.cb, g.cr,
                             g.chromaSigma),
                  0);
        TransformPtr ty = forwardOf(*y0, kLevels), tcb = forwardOf(*cb0, kLevels), tcr = forwardOf(*cr0, kLevels);
        float t1[6], t2[6];
        // The luma sigma sets the level thresholds for both uses of luma: its own shrinkage and
        // its guidance of chroma.
        CDTCWT2d::levelThresholds(g.lumaSigma, t1);
        CDTCWT2d::levelThresholds(g.chromaSigma, t2);
        forEachCoefficient(*ty, [&](int l, int o, int x, int yy) {
            const float fac = levelFactor(l);
            // Read before luma is scaled below, so chroma is guided by the original luma
            // magnitude, not the shrunk one.
            const float m = magnitudeAt(*ty, l, o, x, yy);
            const float ky = g.luma / fac * t1[l];
            const float kl = g.lumaChroma / fac * t1[l];
            // The gain is 0 at m = kl and reaches chromaGain at m = (1 + chromaFactor) * kl. With
            // a factor of 2 and kl = 0.1 that is m = 0.3.
            const float fromLuma = (m - kl) * (dn.chromaGain[l] / (dn.chromaFactor * kl + 1e-15f));
            // Unlike a clamp at 0, the floor lets weak coefficients keep a set share of their
            // value.
            scaleAt(*ty, l, o, x, yy,
                    clampf((m - ky) * (dn.lumaGain[l] / (dn.lumaFactor * ky + 1e-15f)), dn.lumaFloor, dn.lumaGain[l]));
            CDTCWT2d* chroma[2] = {tcb.get(), tcr.get()};
            const float th[2] = {g.cb, g.cr};
            for (int c = 0; c < 2; ++c) {
                const float k = th[c] / fac * t2[l];
                const float own = (magnitudeAt(*chroma[c], l, o, x, yy) - k) *
                                  (dn.chromaGain[l] / (dn.chromaFactor * k + 1e-15f));
                // Cb and Cr each use their own threshold but share the gain from luma, and the
                // larger gain is kept.
                scaleAt(*chroma[c], l, o, x, yy, clampf(std::max(own, fromLuma), dn.chromaFloor, dn.chromaGain[l]));
            }
        });
        EXPECT_LT(maxDiff(*y, *inverseOf(*ty, kW, kH)), 1e-5);
        EXPECT_LT(maxDiff(*cb, *inverseOf(*tcb, kW, kH)), 1e-5);
        EXPECT_LT(maxDiff(*cr, *inverseOf(*tcr, kW, kH)), 1e-5);
    }
}

TEST(DTCWTLumaChroma, ZeroThresholdsKeepLumaAndMorphCleansChroma)
{
    PlanePtr y = randomImage(kW, kH, 8), cb = randomImage(kW, kH, 9, -0.3f, 0.3f),
             cr = randomImage(kW, kH, 10, -0.3f, 0.3f);
    PlanePtr y2 = copyImage(*y), cb2 = copyImage(*cb), cr2 = copyImage(*cr);
    const PlanePtr y0 = copyImage(*y);
    CDTDWT2dDnYCbCr dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    // With zero thresholds nearly any luma magnitude exceeds the clamp, so the gain sits at
    // lumaGain and luma is expected back unchanged apart from rounding.
    ASSERT_EQ(dn.denoise(y.get(), cb.get(), cr.get(), 0, 0, 0.5f, 0, 0, 0, 0.5f), 0);
    EXPECT_LT(maxDiff(*y, *y0), 2e-6);
    ASSERT_EQ(dn.denoise(y2.get(), cb2.get(), cr2.get(), 2, 0, 0.5f, 0, 0, 0, 0.5f), 0);
    // Applying the clean-up by hand to the first run's output must match the second run exactly,
    // so the filter has to do it last, on the finished chroma planes.
    morphClamp_32f(cb.get(), 2);
    morphClamp_32f(cr.get(), 2);
    EXPECT_EQ(maxDiff(*cb2, *cb), 0.0);
    EXPECT_EQ(maxDiff(*cr2, *cr), 0.0);

    PlanePtr narrowCb = randomImage(kW - 2, kH, 11);
    const PlanePtr narrow0 = copyImage(*narrowCb), yBefore = copyImage(*y);
    // Only Cb is too narrow, yet luma must stay intact too, so all sizes have to be checked before
    // any plane is written.
    EXPECT_EQ(dn.denoise(y.get(), narrowCb.get(), cr.get(), 0, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f), 4);
    EXPECT_EQ(maxDiff(*y, *yBefore), 0.0);
    EXPECT_EQ(maxDiff(*narrowCb, *narrow0), 0.0);
    EXPECT_EQ(dn.setup(kW, kH, 7), 4);
}

}  // namespace
