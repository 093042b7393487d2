// Unsharp masking and detail shrinkage against the per-pixel rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/small_filters.h"
#include "kplib/src/unsharp.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;

// One sharpened pixel by the 8-bit rule: lift and drop rounded separately.
int sharpened8u(int p, int b, int m)
{
    // m counts 32nds, so 64 doubles the difference. For p = 100, b = 90 the lift is 10 * 64 / 32 =
    // 20 and the result 90 + 20 = 110.
    const int lift = std::min<long long>(255, kptest::divideNearestEven((long long)std::max(p - b, 0) * m, 32));
    const int drop = std::min<long long>(255, kptest::divideNearestEven((long long)std::max(b - p, 0) * m, 32));
    // At most one of lift and drop is nonzero. The sum is capped at 255 before drop comes off, and
    // the floor at 0 comes last: p = 100, b = 200, m = 64 gives a drop of 200 and a result of 0.
    return std::max(0, std::min(255, b + lift) - drop);
}

// The 16-bit rule keeps one signed difference instead of two parts. It saturates three times, at
// the difference, at the scaled lift and at the sum; p = 32767 with b = -1 already loses one at
// the first.
int sharpened16s(int p, int b, int m)
{
    const long long diff = std::clamp(p - b, -32768, 32767);
    const long long lift = std::clamp<long long>(kptest::divideNearestEven(diff * m, 32), -32768, 32767);
    return int(std::clamp<long long>(b + lift, -32768, 32767));
}

TEST(Unsharp, GainRuleAndPixelRule)
{
    // m is the multiplier expected for each gain: 32 times the gain, cut to a whole number, so
    // 1.06 gives 33.92 and then 33. Gain 1.05 expects 0, which means no sharpening, and 20 expects
    // the same 256 as 8.
    struct Case { float gain; int m; };
    for (Case c : {Case{1.05f, 0}, Case{1.06f, 33}, Case{2.0f, 64}, Case{8.0f, 256}, Case{20.0f, 256}})
        for (int use5x5 : {0, 1}) {
            Plane<std::uint8_t> p(23, 17);
            kptest::fillRandom(p, 7, 0, 255);
            const Plane<std::uint8_t> src = kptest::copyOf(p);
            // The blur starts as a copy of the source. Wherever the filter writes nothing, blur
            // equals source, the difference is 0 and the expected pixel is the source itself.
            Plane<std::uint8_t> blur(23, 17);
            kp::copyPlane_8u(src, blur);
            kp::fixedGaussInset(src.data, src.step, blur.data, blur.step, 23, 17, use5x5 ? 5 : 3);
            kp::UnsharpPlanes<std::uint8_t> work;
            kp::unsharpMask_8u_C1(work, p, use5x5, c.gain);

            // Samples within 3000 of zero can differ from their blur by thousands. At m = 256 a
            // difference of 4096 scales to 32768, so the saturation of the lift is within reach.
            Plane<short> q(23, 17);
            kptest::fillRandom(q, 8, -3000, 3000);
            const Plane<short> qsrc = kptest::copyOf(q);
            Plane<short> qblur(23, 17);
            kp::copyPlane_16s(qsrc, qblur);
            kp::fixedGaussInset(qsrc.data, qsrc.step, qblur.data, qblur.step, 23, 17, use5x5 ? 5 : 3);
            kp::UnsharpPlanes<short> qwork;
            kp::unsharpMask_16s_C1(qwork, q, use5x5, c.gain);
            for (int y = 0; y < 17; ++y)
                for (int x = 0; x < 23; ++x) {
                    // With m = 0 the reference formula would return the blur, so the source has to
                    // be chosen explicitly.
                    const int e8 = c.m ? sharpened8u(src.at(x, y), blur.at(x, y), c.m) : src.at(x, y);
                    const int e16 = c.m ? sharpened16s(qsrc.at(x, y), qblur.at(x, y), c.m) : qsrc.at(x, y);
                    ASSERT_EQ(p.at(x, y), e8) << "gain " << c.gain << " at " << x << "," << y;
                    ASSERT_EQ(q.at(x, y), e16) << "gain " << c.gain << " at " << x << "," << y;
                }
        }
    // Hand-worked values check the two reference functions themselves, since the loops above only
    // show that they agree with the library.
    EXPECT_EQ(sharpened8u(100, 90, 64), 110);
    EXPECT_EQ(sharpened8u(100, 200, 64), 0);
    EXPECT_EQ(sharpened16s(100, 90, 64), 110);
    EXPECT_EQ(sharpened16s(-100, 0, 64), -200);
}

TEST(Unsharp, SetsUseTheirOwnGainsAndReuseWork)
{
    kp::PlaneSet3<std::uint8_t> set(20, 14);
    kptest::fillRandom(set, 3, 0, 255);
    Plane<std::uint8_t> planes[3];
    // The planes are copied out before the set is sharpened, because unsharpMask_8u_P3 works in
    // place.
    for (int k = 0; k < 3; ++k) kp::copyPlaneFromSet_8u(set, unsigned(k), planes[k]);
    const float gains[3] = {1.0f, 3.0f, 1.5f};
    kp::UnsharpPlanes<std::uint8_t> work;
    kp::unsharpMask_8u_P3(work, set, gains, 1);
    // Each plane is sharpened again alone with fresh work planes. A gain applied to the wrong
    // plane, or data carried over in the shared work, would show as a difference. Plane 0 has gain
    // 1.0, which lies below the 1.05 that changes nothing.
    for (int k = 0; k < 3; ++k) {
        kp::UnsharpPlanes<std::uint8_t> one;
        kp::unsharpMask_8u_C1(one, planes[k], 1, gains[k]);
        Plane<std::uint8_t> got;
        kp::copyPlaneFromSet_8u(set, unsigned(k), got);
        EXPECT_TRUE(kptest::samePlanes(got, planes[k])) << "plane " << k;
    }
    EXPECT_EQ(work.blur.width, 20);
    Plane<std::uint8_t> bigger(30, 30);
    kptest::fillRandom(bigger, 4, 0, 255);
    // The same work object now serves a 30 x 30 plane after a 20 x 14 one, so its blur plane has
    // to follow the new size.
    kp::unsharpMask_8u_C1(work, bigger, 0, 2.0f);
    EXPECT_EQ(work.blur.width, 30);
}

TEST(ShrinkDetail, LinearPartAndSoftThreshold)
{
    // linearGain 1, t = 0: the plane comes back (away from the vertical band).
    Plane<short> p(24, 20);
    kptest::fillRandom(p, 9, -2000, 2000);
    const Plane<short> src = kptest::copyOf(p);
    const float sigmas[2] = {1.0f, 1.0f};
    EXPECT_EQ(kp::shrinkDetail_16s_C1(p, sigmas, 1.0f, 5.0f, 1.0f), 1);
    EXPECT_TRUE(kptest::samePlanes(p, src));

    // linearGain 0, gain 1, threshold 3: G plus the detail shrunk by 3.
    Plane<short> q(24, 20);
    kptest::fillRandom(q, 10, -20, 20);
    const Plane<short> qsrc = kptest::copyOf(q);
    // The smooth part G is computed separately with the same two sigmas, on a copy because
    // guass9Filter overwrites its input.
    Plane<short> g = kptest::copyOf(q);
    kp::guass9Filter(g, 1.0f, 1.0f);
    kp::shrinkDetail_16s_C1(q, sigmas, 1.0f, 3.0f, 0.0f);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            // Detail moves towards zero by 3 and vanishes within 3 of it: d = 7 leaves 4, d = -7
            // leaves -4, d = 2 leaves 0.
            const int d = qsrc.at(x, y) - g.at(x, y);
            const int shrunk = d > 3 ? d - 3 : (d < -3 ? d + 3 : 0);
            ASSERT_EQ(q.at(x, y), g.at(x, y) + shrunk) << x << "," << y;
        }
}

// Settings past the 32-bit range act as the first setting that reaches the
// limit: gains (both products saturate), thresholds of either sign (beyond
// any 16-bit detail they pass nothing) and sigmas (the flat kernel).
TEST(ShrinkDetail, SettingsPastTheIntRangeSaturate)
{
    struct Settings {
        float sigma, gain, threshold, linearGain;
    };
    const float beyondInt = 268435456.0f;  // 8 x 2^28 reaches 2^31
    const struct {
        Settings huge, limit;
    } cases[] = {
        {{1, 1e30f, 3, 1e30f}, {1, 8388608.0f, 3, 8388608.0f}},
        {{1, 1e30f, 1e30f, 0}, {1, beyondInt, 1, 0}},
        {{1, 1e30f, -1e30f, 0}, {1, beyondInt, -1, 0}},
        {{1e30f, 1e30f, 1e30f, 0}, {1e9f, beyondInt, 1, 0}},
        {{1e30f, 2, 1, 1}, {1e9f, 2, 1, 1}},
    };
    // No expected pixels are computed here. The huge settings and the limit settings run on equal
    // planes and must agree in every sample.
    for (const auto& c : cases) {
        Plane<short> huge(16, 12);
        kptest::fillRandom(huge, 12, -20, 20);
        // This copy must come before the first call, which filters huge in place.
        Plane<short> limit = kptest::copyOf(huge);
        const Settings& a = c.huge;
        const Settings& b = c.limit;
        const float sigmasA[2] = {a.sigma, a.sigma}, sigmasB[2] = {b.sigma, b.sigma};
        EXPECT_EQ(kp::shrinkDetail_16s_C1(huge, sigmasA, a.gain, a.threshold, a.linearGain), 1);
        EXPECT_EQ(kp::shrinkDetail_16s_C1(limit, sigmasB, b.gain, b.threshold, b.linearGain), 1);
        EXPECT_TRUE(kptest::samePlanes(huge, limit)) << a.sigma << " " << a.gain << " " << a.threshold;
    }
}

TEST(ShrinkDetail, PlanesOfFewRows)
{
    const float sigmas[2] = {1.0f, 1.0f};
    // Heights of 1, 2 and 3 give a vertical filter few or no neighbouring rows, and the 1 x 1
    // plane has no neighbours at all.
    const int sizes[][2] = {{1, 1}, {24, 1}, {24, 3}, {2, 2}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        Plane<short> p(w, h);
        kptest::fillRandom(p, 11, -20, 20);
        const Plane<short> src = kptest::copyOf(p);
        Plane<short> g = kptest::copyOf(p);
        // The reference uses the library's own filter at the same size, so this test pins how
        // shrinkDetail_16s_C1 combines smooth part and detail on tiny planes, not the filter's
        // values.
        kp::guass9Filter(g, 1.0f, 1.0f);
        EXPECT_EQ(kp::shrinkDetail_16s_C1(p, sigmas, 1.0f, 3.0f, 0.0f), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d = src.at(x, y) - g.at(x, y);
                const int shrunk = d > 3 ? d - 3 : (d < -3 ? d + 3 : 0);
                ASSERT_EQ(p.at(x, y), g.at(x, y) + shrunk) << w << "x" << h << " at " << x << "," << y;
            }
    }
}

}  // namespace
