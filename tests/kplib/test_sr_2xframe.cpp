// Four-phase 2x super-resolution: refusal, gates, empty slots and the gain
// over interpolation on a window with known whole-pixel motion.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_blend.h"
#include "kplib/src/sr_2xframe.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::Plane;
using kp::PlaneSet3;
using U8 = std::uint8_t;

constexpr int kW = 96, kH = 80;

// A detailed texture on the integer grid (a smooth wave plus fine noise, so
// that the interpolation filters visibly).
double texture(int x, int y)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    h ^= h >> 15;
    return 128 + 50 * std::sin(0.31 * x + 0.17 * y) + double(h % 61) - 30;
}

std::vector<PlaneSet3<U8>> movingWindow(int vx, int vy)
{
    std::vector<PlaneSet3<U8>> frames;
    for (int f = 0; f < 7; ++f) {
        frames.emplace_back(kW, kH);
        const int t = f - 3;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double v = texture(x - t * vx, y - t * vy);
                frames[f].row(0, y)[x] = U8(std::lround(v));
                frames[f].row(1, y)[x] = U8(std::lround(255 - v / 2));
                frames[f].row(2, y)[x] = U8(std::lround(v / 3 + 50));
            }
    }
    return frames;
}

struct Outputs {
    std::array<PlaneSet3<U8>, 4> p;
    Outputs()
    {
        for (auto& s : p) {
            s.alloc(kW, kH);
            const U8 v[3] = {7, 7, 7};
            kp::setPlaneSet3_8u(v, s);
        }
    }
    int run(const std::vector<PlaneSet3<U8>>& frames, std::array<float, 4> strength, float base, int slots,
            int diagnostic = 0, int centre = 3)
    {
        const float bw[4] = {base, base, base, base};
        return kp::sr_2X_7YFrameYCbCr(frames.data(), centre, p[0], p[1], p[2], p[3], strength.data(), bw, slots,
                                      diagnostic);
    }
};

// The caller's outputs (all 7) with the phase interpolation written over them.
PlaneSet3<U8> interpolation(const PlaneSet3<U8>& centre, int phase)
{
    PlaneSet3<U8> s(kW, kH);
    const U8 v[3] = {7, 7, 7};
    kp::setPlaneSet3_8u(v, s);
    kp::interpolatePhase2X_8u_P3(centre, s, phase & 1, phase >> 1);
    return s;
}

TEST(Sr2X7Frame, RefusesSmallFramesAndBadSlotCountsWithCopies)
{
    auto frames = movingWindow(1, 0);
    // Centres below 3 would have the refinement read frames before the
    // first; a negative one has no frame to copy and leaves the outputs.
    const struct {
        int centre, slots;
        bool copies;
    } cases[] = {{3, 0, true}, {3, 9, true}, {2, 4, true}, {0, 4, true}, {-1, 4, false}};
    for (const auto& c : cases) {
        Outputs o;
        EXPECT_EQ(o.run(frames, {2, 2, 2, 2}, 0.1f, c.slots, 0, c.centre), 0) << c.centre << " " << c.slots;
        for (auto& s : o.p)
            EXPECT_TRUE(c.copies ? sameSets(s, frames[std::size_t(c.centre)]) : sameSets(s, Outputs().p[0]))
                << c.centre << " " << c.slots;
    }
    std::vector<PlaneSet3<U8>> small;
    for (int f = 0; f < 7; ++f) {
        small.emplace_back(45, 100);
        kptest::fillRandom(small.back(), 9 + f, 0, 256);
    }
    Outputs o;
    const float st[4] = {2, 2, 2, 2}, bw[4] = {0, 0, 0, 0};
    for (auto& s : o.p) s.alloc(45, 100);
    EXPECT_EQ(kp::sr_2X_7YFrameYCbCr(small.data(), 3, o.p[0], o.p[1], o.p[2], o.p[3], st, bw, 4, 0), 0);
    for (auto& s : o.p) EXPECT_TRUE(sameSets(s, small[3]));
}

TEST(Sr2X7Frame, StrengthsAtOrBelowTheGateLeaveThePlainInterpolations)
{
    // 0.51f widened to double lies below 0.51: not refined, by either gate.
    auto frames = movingWindow(2, 1);
    for (const float s0 : {0.5f, 0.51f}) {
        Outputs o;
        EXPECT_EQ(o.run(frames, {s0, 0.5f, 0.5f, 0.5f}, 0.1f, 4), 1);
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(sameSets(o.p[k], interpolation(frames[3], k))) << "phase " << k;
    }
}

TEST(Sr2X7Frame, OnlyTheStrongPhaseChanges)
{
    auto frames = movingWindow(2, 1);
    Outputs o;
    EXPECT_EQ(o.run(frames, {3.0f, 0.5f, 0.5f, 0.5f}, 0.1f, 4), 1);
    EXPECT_FALSE(sameSets(o.p[0], interpolation(frames[3], 0)));
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(sameSets(o.p[k], interpolation(frames[3], k))) << "phase " << k;
}

// A strength past the int range sets the half-pixel phases' error allowance
// as the first strength that reaches it does.
TEST(Sr2X7Frame, StrengthsPastTheIntRangeSaturate)
{
    auto frames = movingWindow(2, 1);
    Outputs huge, limit;
    EXPECT_EQ(huge.run(frames, {0.5f, 1e30f, 1e30f, INFINITY}, 0.1f, 4), 1);
    EXPECT_EQ(limit.run(frames, {0.5f, 2147483648.0f, 2147483648.0f, 2147483648.0f}, 0.1f, 4), 1);
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(sameSets(huge.p[k], limit.p[k])) << "phase " << k;
}

double psnrInner(const PlaneSet3<U8>& a, const PlaneSet3<U8>& b)
{
    double se = 0;
    int n = 0;
    for (int y = 18; y < kH - 18; ++y)
        for (int x = 22; x < kW - 22; ++x, ++n) {
            const double d = double(a.row(0, y)[x]) - b.row(0, y)[x];
            se += d * d;
        }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

TEST(Sr2X7Frame, KnownMotionBringsPhaseZeroBackToTheSamples)
{
    // Frames move by (2, 1) a step: the zero-offset pairs along the motion
    // hold the centre's own samples, which phase 00 estimates (the costs are
    // taken against the interpolation, so the gain is partial: about 4 dB).
    auto frames = movingWindow(2, 1);
    Outputs o;
    o.run(frames, {10.0f, 0.5f, 0.5f, 0.5f}, 0.02f, 2);
    const double before = psnrInner(interpolation(frames[3], 0), frames[3]);
    const double after = psnrInner(o.p[0], frames[3]);
    EXPECT_GT(after, before + 3.0) << "interpolation " << before << " dB, refined " << after << " dB";
}

TEST(Sr2X7Frame, HalfPixelVerticalMotionRecoversTheHalfRowSamples)
{
    // A smooth scene moving down by half a pixel a frame: the frames one step
    // before and after hold the centre's half-row samples of phase 01 exactly.
    auto scene = [](double x, double y) {
        return 128 + 45 * std::sin(0.35 * x + 0.2 * y) + 35 * std::cos(0.3 * x - 0.45 * y + 0.5);
    };
    std::vector<PlaneSet3<U8>> frames;
    for (int f = 0; f < 7; ++f) {
        frames.emplace_back(kW, kH);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) frames[f].row(k, y)[x] = U8(std::lround(scene(x, y - 0.5 * (f - 3))));
    }
    Outputs o;
    o.run(frames, {0.5f, 0.5f, 2.0f, 0.5f}, 0.05f, 1);
    PlaneSet3<U8> truth(kW, kH);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) truth.row(k, y)[x] = U8(std::lround(scene(x, y + 0.5)));
    const double before = psnrInner(interpolation(frames[3], 2), truth);
    const double after = psnrInner(o.p[2], truth);
    EXPECT_GT(after, before + 1.5) << "interpolation " << before << " dB, refined " << after << " dB";
}

TEST(Sr2X7Frame, SlotsThatNeverReceivedACandidateWeighNothing)
{
    // White frames before the centre and black ones after: every pair costs
    // 255 (|0 - R| + |255 - R|), so no candidate enters, and at a strength
    // where trunc(255 exp(-(255 / s)^2)) > 0 the empty slots must still leave
    // the interpolation as it is.
    auto frames = movingWindow(0, 0);
    for (int f = 0; f < 7; ++f)
        if (f != 3)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) frames[f].row(0, y)[x] = U8(f < 3 ? 255 : 0);
    Outputs o;
    o.run(frames, {300.0f, 300.0f, 300.0f, 300.0f}, 1.0f, 8, 1);
    for (int k = 0; k < 4; ++k) {
        const PlaneSet3<U8> ref = interpolation(frames[3], k);
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(o.p[k].row(c, y)[x], ref.row(c, y)[x]) << "phase " << k << " plane " << c;
        // Diagnostic: half the weight sum of phase 11, w0 = 255 alone.
        for (int y = 18; y < kH - 18; ++y)
            for (int x = 22; x < kW - 22; ++x) ASSERT_EQ(o.p[k].row(2, y)[x], 128);
    }
}

TEST(RankedBlend, RoundsTheWeightedMeanHalvesToEven)
{
    // w0 = 255 at value 0, one slot of cost 0 (weight 255) at value 1 or 3:
    // means 0.5 and 1.5 round to 0 and 2; half the weight sum 510 is 255.
    PlaneSet3<U8> out(2, 1), value(2, 1);
    Plane<U8> key(2, 1), diag(2, 1);
    for (int k = 0; k < 3; ++k) {
        out.row(k, 0)[0] = out.row(k, 0)[1] = 0;
        value.row(k, 0)[0] = 1;
        value.row(k, 0)[1] = 3;
    }
    key.at(0, 0) = key.at(1, 0) = 0;
    kp::blendRankedSlots_8u_P3(out, 0, 0, &key, &value, 1, kp::gaussianCostTable(1.0f), 255.0f, &diag);
    EXPECT_EQ(out.row(0, 0)[0], 0);
    EXPECT_EQ(out.row(0, 0)[1], 2);
    EXPECT_EQ(diag.at(0, 0), 255);
}

TEST(RankedBlend, CostTableFollowsTheGaussianAndIgnoresEmptySlots)
{
    const auto t1 = kp::gaussianCostTable(1.0f);
    EXPECT_EQ(t1[0], 255);
    EXPECT_EQ(t1[1], 93);
    EXPECT_EQ(t1[2], 4);
    EXPECT_EQ(t1[3], 0);
    const auto t10 = kp::gaussianCostTable(10.0f);
    EXPECT_EQ(t10[1], 252);
    EXPECT_EQ(t10[10], 93);
    EXPECT_EQ(t10[20], 4);
    EXPECT_EQ(t10[24], 0);
    const auto wide = kp::gaussianCostTable(1000.0f);
    EXPECT_EQ(wide[254], 239);
    EXPECT_EQ(wide[255], 0);
    // No sigma: the limit, only a cost of 0 weighs.
    for (float sigma : {0.0f, -0.0f, std::nanf("")}) {
        const auto t0 = kp::gaussianCostTable(sigma);
        EXPECT_EQ(t0[0], 255) << sigma;
        for (int i = 1; i < 256; ++i) ASSERT_EQ(t0[i], 0) << sigma << " at " << i;
    }
    // The Gaussian is even in sigma.
    for (float sigma : {1.0f, 2.0f, 10.0f, 1000.0f})
        EXPECT_EQ(kp::gaussianCostTable(-sigma), kp::gaussianCostTable(sigma)) << sigma;
}

}  // namespace
