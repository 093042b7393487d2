// The Gaussian-smoothed members of the multi-frame kernels: the 1x kernel
// denoising a still window inside its region, its copies and refusals, and
// the 2x kernel recovering a missing phase from sub-pixel motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kplib/src/multiframe_sr.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::PlaneSet3;
using u8 = std::uint8_t;

using kptest::noisyStillWindow;
constexpr auto& smooth = kptest::smoothPicture;

struct Enhance {
    int slots[2] = {3, 3};
    float costSigma[2] = {1.5f, 1.5f};
    int ranges[2] = {4, 4};
    float strength = 12.0f, sharpen = 1.0f, baseWeight = 1.0f / 255, chromaWeight = 1.0f, balance = 0.5f;
    int run(std::vector<PlaneSet3<u8>>& window, int n, PlaneSet3<u8>& out, int diagnostic = 0) const
    {
        return kp::sr_1XRankSmooth_NFrameYCbCr(window.data(), n, out, slots, costSigma, ranges, strength, sharpen,
                                               baseWeight, chromaWeight, balance, diagnostic);
    }
};

TEST(EnhanceSmoothKernel, StillNoisyWindowIsDenoisedInsideItsRegion)
{
    const int w = 72, h = 64, n = 2, m = n * 4 + 8;  // region origin n * range + 8
    Enhance e;
    auto window = noisyStillWindow(w, h, n);
    PlaneSet3<u8> centre;
    kp::copyPlaneSet3_8u(window[n], centre);
    PlaneSet3<u8> out;
    ASSERT_EQ(e.run(window, n, out), 1);
    double before = 0, after = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= m && y >= m && x < w - m && y < h - m;
            if (!inside) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(out.row(k, y)[x], centre.row(k, y)[x]) << "outside the region: the centre frame";
            } else if (x >= m + 2 && y >= m + 2 && x < w - m - 2 && y < h - m - 2) {
                before += std::abs(centre.row(0, y)[x] - smooth(x, y));
                after += std::abs(out.row(0, y)[x] - smooth(x, y));
            }
        }
    EXPECT_LT(after, 0.5 * before);

    // The diagnostic map replaces only the third plane inside the region.
    auto again = noisyStillWindow(w, h, n);
    PlaneSet3<u8> diag;
    ASSERT_EQ(e.run(again, n, diag, 1), 1);
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= m && y >= m && x < w - m && y < h - m;
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(diag.row(k, y)[x], out.row(k, y)[x]);
            if (!inside) {
                ASSERT_EQ(diag.row(2, y)[x], out.row(2, y)[x]);
            }
            changed += diag.row(2, y)[x] != out.row(2, y)[x];
        }
    EXPECT_GT(changed, 0);
}

TEST(EnhanceSmoothKernel, WeakStrengthAndRefusalsLeaveTheCentreAndTheFrames)
{
    const int w = 72, h = 64, n = 2;
    struct Case {
        const char* what;
        int n, slots0, slots1, rangeX, w;
        float strength;
        int result;
    };
    // Refusals: slots (6, 7) or (0, 3), a centre index of 5, a region below
    // 2 x 2; a strength below 0.50001 copies and reports success.
    const Case cases[] = {{"weak", n, 3, 3, 4, w, 0.5f, 1},          {"slots 6 + 7", n, 6, 7, 4, w, 12.0f, 0},
                          {"no spatial slot", n, 0, 3, 4, w, 12.0f, 0}, {"centre index 5", 5, 3, 3, 4, w, 12.0f, 0},
                          {"region 1 wide", n, 3, 3, 4, 33, 12.0f, 0},
                          // Counts whose sum leaves the int range are refused,
                          // not wrapped below the bound.
                          {"slots INT_MAX + 1", n, INT_MAX, 1, 4, w, 12.0f, 0},
                          {"slots 1 + INT_MAX", n, 1, INT_MAX, 4, w, 12.0f, 0},
                          {"slots INT_MAX + INT_MAX", n, INT_MAX, INT_MAX, 4, w, 12.0f, 0},
                          {"slots INT_MIN", n, INT_MIN, 3, 4, w, 12.0f, 0},
                          {"range INT_MAX", n, 3, 3, INT_MAX, w, 12.0f, 0},
                          {"range INT_MIN", n, 3, 3, INT_MIN, w, 12.0f, 0},
                          {"range -1", n, 3, 3, -1, w, 12.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = noisyStillWindow(c.w, h, std::max(c.n, n));
        std::vector<PlaneSet3<u8>> before(window.size());
        for (size_t i = 0; i < window.size(); ++i)
            kp::copyPlaneSet3_8u(window[i], before[i]);
        Enhance e;
        e.sharpen = 2.0f;  // a run that went on would sharpen the frames
        e.strength = c.strength;
        e.slots[0] = c.slots0;
        e.slots[1] = c.slots1;
        e.ranges[0] = c.rangeX;
        PlaneSet3<u8> out;
        EXPECT_EQ(e.run(window, c.n, out), c.result);
        // A centre index past the limit is not read from (the window may not
        // hold that many frames), so only a valid index gives out its copy.
        if (c.n <= 4) {
            EXPECT_TRUE(sameSets(out, before[size_t(c.n)])) << "out is the centre frame";
        }
        for (size_t i = 0; i < window.size(); ++i)
            EXPECT_TRUE(sameSets(window[i], before[i])) << "frame " << i << " unsharpened";
    }
}

// A balance outside 0 .. 1 is computed, not refused: the switches (temporal
// above 0.05, spatial below 0.95) and the weight byte of the one family left
// on (64 past 0.5 for the temporal, at or below it for the spatial) make it
// act as 1 above the range and as 0 below it; one that is not a number
// switches both families off, leaving the sharpened centre.
TEST(EnhanceSmoothKernel, BalanceOutsideZeroToOneActsAsItsNearestEnd)
{
    const int w = 72, h = 64, n = 2;
    const auto run = [&](float balance, PlaneSet3<u8>& out, PlaneSet3<u8>* sharpenedCentre = nullptr) {
        auto window = noisyStillWindow(w, h, n);
        Enhance e;
        e.sharpen = 2.0f;
        e.balance = balance;
        const int result = e.run(window, n, out);
        if (sharpenedCentre) kp::copyPlaneSet3_8u(window[n], *sharpenedCentre);
        return result;
    };
    PlaneSet3<u8> temporalOnly, spatialOnly;
    ASSERT_EQ(run(1.0f, temporalOnly), 1);
    ASSERT_EQ(run(0.0f, spatialOnly), 1);
    ASSERT_FALSE(sameSets(temporalOnly, spatialOnly));
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float balance;
        const PlaneSet3<u8>* expected;
    } cases[] = {{1.5f, &temporalOnly}, {1e30f, &temporalOnly}, {inf, &temporalOnly},
                 {-0.5f, &spatialOnly}, {-1e30f, &spatialOnly}, {-inf, &spatialOnly}};
    for (const auto& c : cases) {
        PlaneSet3<u8> out;
        EXPECT_EQ(run(c.balance, out), 1) << c.balance;
        EXPECT_TRUE(sameSets(out, *c.expected)) << c.balance;
    }
    PlaneSet3<u8> none, centre;
    EXPECT_EQ(run(std::numeric_limits<float>::quiet_NaN(), none, &centre), 1);
    EXPECT_TRUE(sameSets(none, centre));
}

// A detailed picture at twice the frames' resolution: frame k of a seven
// frame window samples it at (2x + k, 2y), half a frame pixel per step, so
// the neighbours hold the centre's phase 10.
double hiRes(int x, int y)
{
    constexpr int kW = 180, kH = 140, kPad = 8;
    static const std::vector<double> picture = kptest::blurredNoise(kW, kH, 7);
    return picture[std::size_t(y + kPad) * kW + x + kPad];
}

std::vector<PlaneSet3<u8>> subPixelWindow(int w, int h)
{
    std::vector<PlaneSet3<u8>> window;
    for (int k = -3; k <= 3; ++k) {
        PlaneSet3<u8> s(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double v = hiRes(2 * x + k, 2 * y);
                s.row(0, y)[x] = u8(std::lround(v));
                s.row(1, y)[x] = u8(std::lround(128 + (v - 128) / 4));
                s.row(2, y)[x] = 128;
            }
        window.push_back(std::move(s));
    }
    return window;
}

double phase10Error(const PlaneSet3<u8>& p, int m)
{
    double sum = 0;
    int n = 0;
    for (int y = m + 2; y < p.height - m - 2; ++y)
        for (int x = m + 2; x < p.width - m - 2; ++x, ++n) sum += std::abs(p.row(0, y)[x] - hiRes(2 * x + 1, 2 * y));
    return sum / n;
}

TEST(Zoom2XSmoothKernel, SubPixelMotionRecoversTheMissingPhase)
{
    const int w = 72, h = 60;
    const float strength[4] = {4, 4, 4, 4}, baseWeight[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 1.0f / 255},
                chromaWeight[4] = {1, 1, 1, 1}, balance[4] = {0.5f, 0.5f, 0.5f, 0.5f}, sigma[4] = {4.5f, 4.5f, 4.5f, 4.5f};
    const int slots[2] = {3, 3};
    auto window = subPixelWindow(w, h);
    PlaneSet3<u8> interpolated(w, h);
    kp::copyPlaneSet3_8u(window[3], interpolated);
    ASSERT_EQ(kp::interpolatePhase2X_8u_P3(window[3], interpolated, 1, 0), 1);
    PlaneSet3<u8> out[4];
    for (auto& o : out)
        o.alloc(w, h);
    ASSERT_EQ(kp::sr_2XRankSmooth_NFrameYCbCr(window.data(), 3, out[0], out[1], out[2], out[3], 1.0f, strength,
                                              baseWeight, chromaWeight, slots, balance, sigma, sigma, 0),
              1);
    const double fused = phase10Error(out[1], 22), plain = phase10Error(interpolated, 22);
    EXPECT_LT(fused, 0.5 * plain) << "fused " << fused << ", interpolated " << plain;

    // Strengths all below 0.51: phase 00 the centre, the others the plain
    // interpolation.
    const float weak[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    auto fresh = subPixelWindow(w, h);
    ASSERT_EQ(kp::sr_2XRankSmooth_NFrameYCbCr(fresh.data(), 3, out[0], out[1], out[2], out[3], 1.0f, weak, baseWeight,
                                              chromaWeight, slots, balance, sigma, sigma, 0),
              1);
    EXPECT_TRUE(sameSets(out[0], fresh[3]));
    for (int q = 1; q < 4; ++q) {
        PlaneSet3<u8> want(w, h);
        kp::copyPlaneSet3_8u(out[q], want);  // the outer ring keeps what the output held
        ASSERT_EQ(kp::interpolatePhase2X_8u_P3(fresh[3], want, q & 1, q >> 1), 1);
        EXPECT_TRUE(sameSets(out[q], want)) << "phase " << q;
    }
}

}  // namespace
