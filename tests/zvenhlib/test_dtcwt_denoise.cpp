// Single-plane wavelet shrinkage: the two gain rules against a per-coefficient
// reference, the neutral settings, refusals and failures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>

#include "platform/zvp_alloc.h"
#include "tests/zvenhlib/support/dtcwt_shrink_reference.h"
#include "zvenhlib/cdtdwt2ddenoise.h"

namespace {

using namespace dtref;

constexpr int kW = 40, kH = 36, kLevels = 3;  // held in a 48 x 48 transform

// Expected result of scaling every detail coefficient by gainOfPower(|c|^2).
template <class Gain>
PlanePtr referenceShrink(const GIMG<float>& plane, Gain&& gainOfPower)
{
    // Works on a transform of its own, so the input plane stays usable for later comparisons.
    TransformPtr t = forwardOf(plane, kLevels);
    forEachCoefficient(*t, [&](int l, int o, int x, int y) {
        // The gain depends on power, so callers square their thresholds and no root is needed.
        // Both parts are read before the coefficient is scaled.
        const float re = t->band(l, o, true)->roiRow(y)[x];
        const float im = t->band(l, o, false)->roiRow(y)[x];
        scaleAt(*t, l, o, x, y, gainOfPower(re * re + im * im));
    });
    return inverseOf(*t, plane.roiWidth, plane.roiHeight);
}

TEST(DTCWTDenoise, RampGainMatchesReference)
{
    struct Case { float lo, hi; };
    // ordinary ramp, thresholds swapped (hard threshold at lo), equal thresholds
    for (const Case c : {Case{0.05f, 0.2f}, Case{0.15f, 0.05f}, Case{0.1f, 0.1f}}) {
        PlanePtr plane = randomImage(kW, kH, 1);
        const PlanePtr original = copyImage(*plane);
        CDTDWT2dDenoise dn;
        ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
        ASSERT_EQ(dn.denoise(plane.get(), c.lo, c.hi), 0);
        // Lifts hi just above lo when they are swapped. For lo 0.15 and hi 0.05 the divisor would
        // otherwise be 0.0025 - 0.0225 = -0.02 and the ramp would run backwards; now it is about
        // 3e-8, which makes a near step at lo.
        const float hi = c.lo > c.hi ? c.lo + 1e-7f : c.hi;
        const float inv = 1.0f / (hi * hi + 1e-10f - c.lo * c.lo);
        // For lo 0.05 and hi 0.2 the divisor is 0.04 - 0.0025 = 0.0375, so a power of 0.02 gives
        // 0.0175 / 0.0375, a gain of about 0.47.
        const PlanePtr expected = referenceShrink(*original, [&](float p) {
            return clampf((p - c.lo * c.lo) * inv, 0.0f, 1.0f);
        });
        EXPECT_LT(maxDiff(*plane, *expected), 1e-5) << c.lo << " " << c.hi;
        EXPECT_GT(maxDiff(*plane, *original), 1e-2);  // the shrinkage did something
    }
}

TEST(DTCWTDenoise, PowerSubtractionMatchesReference)
{
    PlanePtr plane = randomImage(kW, kH, 2);
    const PlanePtr original = copyImage(*plane);
    CDTDWT2dDenoise dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    ASSERT_EQ(dn.Smooth(plane.get(), 0.12f), 0);
    // With s2 = 0.0144, a magnitude of 0.24 has power 0.0576 and keeps 0.0432 / 0.0576 = 0.75.
    // Powers up to s2 drop to 0, and the tiny term in the divisor keeps a zero coefficient from
    // giving 0 / 0.
    const float s2 = 0.12f * 0.12f;
    const PlanePtr expected =
        referenceShrink(*original, [&](float p) { return std::max(p - s2, 0.0f) / (p + 1e-14f); });
    EXPECT_LT(maxDiff(*plane, *expected), 1e-5);
}

TEST(DTCWTDenoise, NeutralSettingsKeepThePlane)
{
    PlanePtr plane = randomImage(kW, kH, 3);
    const PlanePtr original = copyImage(*plane);
    CDTDWT2dDenoise dn;
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    ASSERT_EQ(dn.Smooth(plane.get(), 0.0f), 0);
    // A tolerance rather than equality, because the plane still goes through the forward and
    // inverse transforms and picks up rounding.
    EXPECT_LT(maxDiff(*plane, *original), 2e-6);
    // Runs on the output of Smooth, so the second bound covers the rounding of both passes.
    ASSERT_EQ(dn.denoise(plane.get(), 0.0f, 0.0f), 0);
    EXPECT_LT(maxDiff(*plane, *original), 2e-6);
}

TEST(DTCWTDenoise, RemovesMostNoiseOfASmoothImage)
{
    const int w = 128, h = 96;
    auto clean = std::make_unique<GIMG<float>>(w, h);
    // Slow waves plus a step of 0.1 after x = 64, so the test image also holds an edge that
    // shrinkage could damage.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            clean->roiRow(y)[x] = 0.5f + 0.3f * std::sin(x * 0.07f) * std::cos(y * 0.05f) + (x > 64 ? 0.1f : 0.0f);
    PlanePtr noisy = copyImage(*clean);
    // A fixed seed makes the noise repeat from run to run.
    std::mt19937 rng(4);
    std::normal_distribution<float> noise(0.0f, 0.06f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            noisy->roiRow(y)[x] += noise(rng);
    const double before = maxDiff(*noisy, *clean);
    auto rms = [&](const GIMG<float>& a) {
        double s = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s += std::pow(a.roiRow(y)[x] - clean->roiRow(y)[x], 2);
        return std::sqrt(s / (w * h));
    };
    // Must be taken before denoise, which overwrites the noisy plane.
    const double rmsBefore = rms(*noisy);
    CDTDWT2dDenoise dn;
    ASSERT_EQ(dn.setup(w, h, 4), 0);
    // The ramp starts at the noise's standard deviation, 0.06, and ends at three times that.
    ASSERT_EQ(dn.denoise(noisy.get(), 0.06f, 0.18f), 0);
    EXPECT_LT(rms(*noisy), 0.5 * rmsBefore);
    EXPECT_LT(maxDiff(*noisy, *clean), before);
}

TEST(DTCWTDenoise, RefusesWithoutTouchingThePlane)
{
    CDTDWT2dDenoise dn;
    PlanePtr plane = randomImage(kW, kH, 5);
    const PlanePtr original = copyImage(*plane);
    EXPECT_EQ(dn.denoise(plane.get(), 0.1f, 0.2f), 4);  // no set-up yet
    ASSERT_EQ(dn.setup(kW + 2, kH, kLevels), 0);
    EXPECT_EQ(dn.denoise(plane.get(), 0.1f, 0.2f), 4);  // another size
    EXPECT_EQ(dn.Smooth(plane.get(), 0.1f), 4);
    // One exact comparison covers all three refused calls, since nothing restores the plane
    // between them.
    EXPECT_EQ(maxDiff(*plane, *original), 0.0);

    // 7 x 7 needs a 16 x 16 transform for 3 levels: under half of it.
    PlanePtr tiny = randomImage(7, 7, 6);
    const PlanePtr tinyOriginal = copyImage(*tiny);
    // Set-up accepts this size; the refusal comes from denoise.
    ASSERT_EQ(dn.setup(7, 7, 3), 0);
    EXPECT_EQ(dn.denoise(tiny.get(), 0.1f, 0.2f), 4);
    EXPECT_EQ(maxDiff(*tiny, *tinyOriginal), 0.0);

    // Settings that would fill the plane with NaN.
    PlanePtr fits = randomImage(kW, kH, 7);
    const PlanePtr fitsOriginal = copyImage(*fits);
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    EXPECT_EQ(dn.Smooth(fits.get(), std::nanf("")), 4);
    EXPECT_EQ(dn.denoise(fits.get(), std::nanf(""), 0.2f), 4);
    EXPECT_EQ(dn.denoise(fits.get(), 0.1f, INFINITY), 4);
    EXPECT_EQ(maxDiff(*fits, *fitsOriginal), 0.0);

    EXPECT_EQ(dn.setup(kW, kH, 7), 4);  // threshold rows end at level 5
    EXPECT_EQ(dn.levels(), 3);          // the earlier set-up stays
    // Level counts of 8 and -1 throw, unlike 7, which returns a code and leaves the object usable.
    EXPECT_THROW(dn.setup(kW, kH, 8), int);
    EXPECT_THROW(dn.setup(kW, kH, -1), int);
}

TEST(DTCWTDenoise, FailuresReachTheCallerAndLeaveThePlane)
{
    CDTDWT2dDenoise dn;
    {
        // Both kinds of allocation fail until the block ends, so the later set-up can succeed.
        zvp::ScopedAllocFailure image(zvp::AllocKind::Image), system(zvp::AllocKind::System);
        EXPECT_EQ(dn.setup(kW, kH, kLevels), 9);
    }
    EXPECT_EQ(dn.width(), 0);
    // Sizes no band can hold once rounded up and padded fail like memory,
    // before anything is allocated.
    for (const auto& [w, h] : {std::pair{INT_MAX, kH}, std::pair{kW, INT_MAX}, std::pair{INT_MAX - 8, kH}}) {
        EXPECT_EQ(dn.setup(w, h, kLevels), 9) << w << " x " << h;
        EXPECT_EQ(dn.width(), 0);
    }
    // The same object recovers after the failed set-ups.
    ASSERT_EQ(dn.setup(kW, kH, kLevels), 0);
    PlanePtr plane = randomImage(kW, kH, 7);
    const PlanePtr original = copyImage(*plane);
    // The warm-up uses a copy because it would otherwise alter the plane under test.
    PlanePtr warmUp = copyImage(*plane);
    ASSERT_EQ(dn.denoise(warmUp.get(), 0.1f, 0.2f), 0);  // the transform's own scratch now exists
    // The per-orientation work images fail inside the parallel region.
    zvp::ScopedAllocFailure image(zvp::AllocKind::Image), system(zvp::AllocKind::System);
    // This failure arrives as a thrown int, not a return value, so a normal return counts as a
    // test failure.
    try {
        dn.denoise(plane.get(), 0.1f, 0.2f);
        ADD_FAILURE() << "no exception";
    } catch (int code) {
        EXPECT_EQ(code, 102);
    }
    // The plane must not be written before the work images exist, or a failure would leave it half
    // changed. The copy was made earlier because allocations still fail here.
    EXPECT_EQ(maxDiff(*plane, *original), 0.0);
}

}  // namespace
