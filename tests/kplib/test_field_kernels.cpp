// The YCbCr field deinterlacers (set fusion, nine-field and five-field
// direct) and their whole-frame front ends: refusals, the interpolation-only
// paths, weights of slots or curves that must stay 0, and moving scenes
// without combing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "kplib/src/direct_motion.h"
#include "kplib/src/field_frames_rgb.h"
#include "kplib/src/field_model.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/sr_di_v3.h"
#include "kplib/src/sr_difuse9_ycbcr.h"
#include "kplib/src/sr_direct.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::PlaneSet3;
using U8 = std::uint8_t;

constexpr int kFW = 96, kFH = 72;  // field size

template <class T>
PlaneSet3<T> copyOf(const PlaneSet3<T>& s)
{
    PlaneSet3<T> c(s.width, s.height);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) c.row(k, y)[x] = s.row(k, y)[x];
    return c;
}

template <class T>
PlaneSet3<T> filled(int w, int h, int v)
{
    PlaneSet3<T> s(w, h);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s.row(k, y)[x] = T(v);
    return s;
}

// Nine random fields: index 0 the current one, 1..4 before, 5..8 after.
std::vector<PlaneSet3<U8>> randomFields(int w, int h)
{
    std::vector<PlaneSet3<U8>> f;
    for (int i = 0; i < 9; ++i) {
        f.emplace_back(w, h);
        kptest::fillRandom(f.back(), 300 + i, 16, 236);
    }
    return f;
}

PlaneSet3<U8> interpolation(const PlaneSet3<U8>& f0, const PlaneSet3<U8>& start)
{
    PlaneSet3<U8> l = copyOf(start);
    kp::interpolatePhase2X_8u_P3(f0, l, 0, 1);
    return l;
}

int fuse9(std::vector<PlaneSet3<U8>>& f, PlaneSet3<U8>& E, PlaneSet3<U8>& L, int slots, float sigma)
{
    const float smoothing[2] = {1.0f, 1.0f};
    return kp::sr_DIFuse9FieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], E, L, slots, sigma, 0.05f,
                                    1.0f, 0.62f, smoothing, false);
}

int fuse9With(std::vector<PlaneSet3<U8>>& f, PlaneSet3<U8>& E, PlaneSet3<U8>& L, float sigma, float chromaWeight)
{
    const float smoothing[2] = {1.0f, 1.0f};
    return kp::sr_DIFuse9FieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], E, L, 2, sigma, 0.05f,
                                    chromaWeight, 0.62f, smoothing, false);
}

int di9(std::vector<PlaneSet3<U8>>& f, PlaneSet3<U8>& E, PlaneSet3<U8>& L, int slots, float fieldSigma,
        float lineSigma, int diagnostic = 0)
{
    return kp::sr_DI9YFieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], fieldSigma, lineSigma, 1.0f, 0.05f, f[6], f[7],
                                 f[8], E, L, diagnostic, slots);
}

TEST(FieldKernels, RefusalsLeaveCopiesOfTheCurrentField)
{
    auto f = randomFields(kFW, kFH);
    PlaneSet3<U8> E, L = filled<U8>(kFW, kFH, 9);
    for (const int slots : {0, 7}) {
        EXPECT_EQ(fuse9(f, E, L, slots, 6.0f), 0);
        EXPECT_TRUE(sameSets(L, f[0]));
        EXPECT_TRUE(sameSets(E, f[0]));
    }
    for (const int slots : {0, 9}) {
        L = filled<U8>(kFW, kFH, 9);
        EXPECT_EQ(di9(f, E, L, slots, 2.0f, 2.0f), 0);
        EXPECT_TRUE(sameSets(L, f[0]));
        EXPECT_TRUE(sameSets(E, f[0]));
    }
    auto small = randomFields(41, 40);  // narrower than 42: the five-field kernel refuses
    PlaneSet3<U8> e5, l5 = filled<U8>(41, 40, 9);
    EXPECT_EQ(kp::sr_DI5YFieldYCbCr(small[0], small[1], small[2], small[5], small[6], e5, l5, 2, 2, 1, 0.05f, 0), 0);
    EXPECT_TRUE(sameSets(l5, small[0]));
    EXPECT_TRUE(sameSets(e5, small[0]));
}

TEST(FieldKernels, NarrowSigmasGiveTheInterpolationAndACopy)
{
    auto f = randomFields(kFW, kFH);
    const PlaneSet3<U8> start = filled<U8>(kFW, kFH, 9);
    const PlaneSet3<U8> expected = interpolation(f[0], start);
    {
        PlaneSet3<U8> E, L = copyOf(start);
        EXPECT_EQ(fuse9(f, E, L, 2, 0.5f), 1);
        EXPECT_TRUE(sameSets(L, expected));
        EXPECT_TRUE(sameSets(E, f[0]));
    }
    {
        PlaneSet3<U8> E, L = copyOf(start);
        EXPECT_EQ(di9(f, E, L, 4, 0.5f, 0.5f), 1);
        EXPECT_TRUE(sameSets(L, expected));
        EXPECT_TRUE(sameSets(E, f[0]));
    }
    {
        PlaneSet3<U8> E, L = copyOf(start);
        EXPECT_EQ(kp::sr_DI5YFieldYCbCr(f[0], f[1], f[2], f[5], f[6], E, L, 0.59f, 0.59f, 1.0f, 0.05f, 0), 1);
        EXPECT_TRUE(sameSets(L, expected));
        EXPECT_TRUE(sameSets(E, f[0]));
    }
}

TEST(FieldKernels, NineFieldSlotsWithoutCandidatesWeighNothingAtWideSigma)
{
    // A smooth current field (no detail allowance), white fields before and
    // black after: every pair costs 255, so no candidate enters a slot. At
    // line sigma 200, trunc(255 exp(-(255 / 200)^2)) = 50, yet the empty slots
    // must leave the interpolation as it is.
    auto f = randomFields(kFW, kFH);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < kFH; ++y)
            for (int x = 0; x < kFW; ++x) f[0].row(k, y)[x] = U8(100 + (x + 2 * y) / 16);
    for (int i = 1; i <= 8; ++i) f[i] = filled<U8>(kFW, kFH, i <= 4 ? 255 : 0);
    const PlaneSet3<U8> start = filled<U8>(kFW, kFH, 9);
    PlaneSet3<U8> E = filled<U8>(kFW, kFH, 9), L = copyOf(start);
    EXPECT_EQ(di9(f, E, L, 8, 0.5f, 200.0f, 1), 1);
    const PlaneSet3<U8> expected = interpolation(f[0], start);
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < kFH; ++y)
            for (int x = 0; x < kFW; ++x) ASSERT_EQ(L.row(k, y)[x], expected.row(k, y)[x]) << k << " " << x << "," << y;
    // Diagnostic: half the weight sum, the interpolation's 12.75 alone -> 6.
    for (int y = 18; y < kFH - 18; ++y)
        for (int x = 28; x < kFW - 28; ++x) {
            ASSERT_EQ(L.row(2, y)[x], 6);
            ASSERT_EQ(E.row(2, y)[x], 6);
        }
}

// The pair weight 255 exp(-(c / sigma)^2) is even in the line sigma; a line
// sigma of 0 (or not a number) weighs by the limit of the Gaussian (only a
// cost of 0 counts), as any sigma too narrow to weigh a cost of 1 does.
TEST(FieldKernels, FiveFieldLineSigmaWeighsAsItsMagnitude)
{
    auto f = randomFields(kFW, kFH);
    // Pairs that match exactly somewhere: the fields before and after repeat the current one.
    f[2] = copyOf(f[0]);
    f[6] = copyOf(f[0]);
    const auto run = [&](float lineSigma, PlaneSet3<U8>& E, PlaneSet3<U8>& L) {
        E = filled<U8>(kFW, kFH, 9);
        L = filled<U8>(kFW, kFH, 9);
        return kp::sr_DI5YFieldYCbCr(f[0], f[1], f[2], f[5], f[6], E, L, 2.0f, lineSigma, 1.0f, 0.05f, 0);
    };
    const struct {
        float sigma, sameAs;
    } cases[] = {{0.0f, 1e-4f}, {std::nanf(""), 1e-4f}, {-1e-4f, 1e-4f}, {-3.0f, 3.0f}, {-40.0f, 40.0f}};
    for (const auto& c : cases) {
        PlaneSet3<U8> e, l, eRef, lRef;
        EXPECT_EQ(run(c.sigma, e, l), 1) << c.sigma;
        EXPECT_EQ(run(c.sameAs, eRef, lRef), 1) << c.sameAs;
        EXPECT_TRUE(sameSets(l, lRef)) << c.sigma;
        EXPECT_TRUE(sameSets(e, eRef)) << c.sigma;
    }
}

// Nine-field set fusion at settings no caller means. The chroma weight
// byte is the low byte of trunc(64 w), saturated to 64 bits first: each
// weight acts as the weight of its byte. A sigma at or below 0.50001 keeps
// the interpolation; a larger one (or one that is not a number) fuses, its
// cost bias being the low byte of its saturated truncation.
TEST(FieldKernels, NineFieldHostileSettings)
{
    auto f = randomFields(kFW, kFH);
    const PlaneSet3<U8> start = filled<U8>(kFW, kFH, 9);
    const PlaneSet3<U8> interpolated = interpolation(f[0], start);
    const float inf = std::numeric_limits<float>::infinity();
    const auto run = [&](float sigma, float chromaWeight, PlaneSet3<U8>& L) {
        PlaneSet3<U8> E;
        L = copyOf(start);
        const int r = fuse9With(f, E, L, sigma, chromaWeight);
        EXPECT_TRUE(sameSets(E, f[0]));
        return r;
    };
    // Weights beyond 2^31 / 64 are whole multiples of 256 (low byte 0) up
    // to the 64-bit limit, where FLT_MAX and infinity saturate (byte 255).
    const struct {
        float weight;
        int byte;
    } weights[] = {{1.5e9f, 0},   {-1.5e9f, 0}, {1e10f, 0},    {-1e10f, 0},  {FLT_MAX, 255}, {-FLT_MAX, 0},
                   {std::nanf(""), 0}, {inf, 255}, {-inf, 0}, {0.0f, 0}, {1e-38f, 0}};
    PlaneSet3<U8> off, full;  // the fixture's chroma does weigh
    run(6.0f, 0.0f, off);
    run(6.0f, 255 / 64.0f, full);
    EXPECT_FALSE(sameSets(off, full));
    for (const auto& c : weights) {
        PlaneSet3<U8> L, ref;
        EXPECT_EQ(run(6.0f, c.weight, L), 1) << c.weight;
        EXPECT_EQ(run(6.0f, c.byte / 64.0f, ref), 1);
        EXPECT_TRUE(sameSets(L, ref)) << c.weight;
    }
    for (const float sigma : {-1.5e9f, -1e10f, -FLT_MAX, -inf, 0.0f, 1e-38f}) {
        PlaneSet3<U8> L;
        EXPECT_EQ(run(sigma, 1.0f, L), 1) << sigma;
        EXPECT_TRUE(sameSets(L, interpolated)) << sigma;
    }
    // Fused: the rows outside the fused region keep the interpolation; the
    // two sigmas that saturate at the top fuse alike.
    PlaneSet3<U8> top[2];
    const float saturating[2] = {FLT_MAX, inf};
    for (const float sigma : {1.5e9f, 1e10f, FLT_MAX, inf, std::nanf("")}) {
        PlaneSet3<U8> L;
        EXPECT_EQ(run(sigma, 1.0f, L), 1) << sigma;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kFH; ++y)
                for (int x = 0; x < kFW; ++x)
                    if (y < 32 || y >= kFH - 32 || x < 32 || x >= kFW - 32) {
                        ASSERT_EQ(L.row(k, y)[x], interpolated.row(k, y)[x]) << sigma << " at " << x << "," << y;
                    }
        for (int i = 0; i < 2; ++i)
            if (sigma == saturating[i]) top[i] = copyOf(L);
    }
    EXPECT_TRUE(sameSets(top[0], top[1]));
}

// Five-field 16-bit curve breakpoints at line and field sigmas no caller
// means. The breakpoints b sigma / 128 are held to 32767 and saturated
// below, so a line sigma of 0 or below (or one that underflows) weighs no
// cost, as -1 does, and every large finite one weighs as 1e6 does; a field
// sigma below 0.9 (or not a number) keeps the current rows, as 0.5 does.
// An infinite or NaN sigma (whose first breakpoint 0 sigma is not a
// number) still gives a defined curve.
TEST(FieldKernels, FiveFieldSixteenBitHostileSigmas)
{
    std::vector<PlaneSet3<short>> f;
    for (int i = 0; i < 5; ++i) {
        f.emplace_back(kFW, kFH);
        kptest::fillRandom(f.back(), 400 + i, 2000, 30000);
    }
    const auto run = [&](float fieldSigma, float lineSigma, PlaneSet3<short>& E, PlaneSet3<short>& L) {
        E = filled<short>(kFW, kFH, 9);
        L = filled<short>(kFW, kFH, 9);
        return kp::sr_DI5YFieldYCbCr_16s(f[0], f[1], f[2], f[3], f[4], E, L, fieldSigma, lineSigma, 1.0f, 0.05f, 0);
    };
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const struct {
        float line, field, sameLine, sameField;
    } cases[] = {
        {-1.5e9f, 1.0f, -1.0f, 1.0f},      {-1e10f, 1.0f, -1.0f, 1.0f},        {-FLT_MAX, 1.0f, -1.0f, 1.0f},
        {-inf, 1.0f, -1.0f, 1.0f},         {0.0f, 1.0f, -1.0f, 1.0f},          {1e-38f, 1.0f, -1.0f, 1.0f},
        {1.5e9f, 1.0f, 1e6f, 1.0f},        {1e10f, 1.0f, 1e6f, 1.0f},          {FLT_MAX, 1.0f, 1e6f, 1.0f},
        {1280.0f, 1.5e9f, 1280.0f, 1e6f},  {1280.0f, 1e10f, 1280.0f, 1e6f},    {1280.0f, FLT_MAX, 1280.0f, 1e6f},
        {1280.0f, -1.5e9f, 1280.0f, 0.5f}, {1280.0f, -1e10f, 1280.0f, 0.5f},   {1280.0f, -FLT_MAX, 1280.0f, 0.5f},
        {1280.0f, -inf, 1280.0f, 0.5f},    {1280.0f, nan, 1280.0f, 0.5f},      {1280.0f, 0.0f, 1280.0f, 0.5f},
        {1280.0f, 1e-38f, 1280.0f, 0.5f},
    };
    // The four reference settings, each run once.
    struct Reference {
        float line, field;
        PlaneSet3<short> e, l;
    };
    std::vector<Reference> refs;
    for (const auto& c : cases) {
        auto ref = std::find_if(refs.begin(), refs.end(),
                                [&](const Reference& r) { return r.line == c.sameLine && r.field == c.sameField; });
        if (ref == refs.end()) {
            refs.push_back(Reference{c.sameLine, c.sameField, {}, {}});
            ref = refs.end() - 1;
            EXPECT_EQ(run(c.sameField, c.sameLine, ref->e, ref->l), 1);
        }
        PlaneSet3<short> e, l;
        EXPECT_EQ(run(c.field, c.line, e, l), 1) << c.line << " " << c.field;
        EXPECT_TRUE(sameSets(l, ref->l)) << c.line << " " << c.field;
        EXPECT_TRUE(sameSets(e, ref->e)) << c.line << " " << c.field;
    }
    for (const float sigma : {inf, nan}) {
        PlaneSet3<short> e, l;
        EXPECT_EQ(run(1.0f, sigma, e, l), 1) << sigma;
        EXPECT_EQ(run(sigma, 1280.0f, e, l), 1) << sigma;
    }
}

TEST(FieldKernels, SixteenBitCostsPastTheCurveWeighNothing)
{
    // Five-field 16-bit: white before, black after, so every pair cost sits
    // far beyond the curve's last breakpoint (32767 x sigma / 128 = 16383).
    std::vector<PlaneSet3<short>> f;
    for (int i = 0; i < 5; ++i) f.push_back(filled<short>(kFW, kFH, i == 0 ? 0 : (i <= 2 ? 32767 : 0)));
    kptest::fillRandom(f[0], 5, 2000, 30000);
    PlaneSet3<short> E, L = filled<short>(kFW, kFH, 9);
    EXPECT_EQ(kp::sr_DI5YFieldYCbCr_16s(f[0], f[1], f[2], f[3], f[4], E, L, 0.5f, 64.0f, 1.0f, 0.05f, 0), 1);
    PlaneSet3<short> expected = filled<short>(kFW, kFH, 9);
    kp::interpolatePhase2X_16s_P3(f[0], expected, 0, 1);
    EXPECT_TRUE(sameSets(L, expected));
}

// The direct deinterlacers' global motion search: eight coarse candidates
// without the zero vector, then the four diagonal neighbours of the coarse
// winner; only a strictly lower cost replaces the best.
TEST(DirectFieldMotion, CoarseGridThenDiagonalsOfItsWinner)
{
    using Cost = double (*)(int, int);
    struct Case {
        const char* what;
        Cost cost;
        int x, y;
        std::vector<std::pair<int, int>> tried;
    } cases[] = {
        // Cheapest at zero: the first of the tied (+-1, +-1) wins the grid
        // and zero is its last diagonal neighbour.
        {"still", [](int x, int y) { return double(std::abs(x) + std::abs(y)); }, 0, 0,
         {{-3, -1}, {-1, -1}, {1, -1}, {3, -1}, {-3, 1}, {-1, 1}, {1, 1}, {3, 1}, {-2, -2}, {0, -2}, {-2, 0}, {0, 0}}},
        // Zero is never tried unless it neighbours the grid's winner.
        {"zero cheapest, grid winner far from it",
         [](int x, int y) { return x == 0 && y == 0 ? 0.0 : x == 3 && y == 1 ? 1.0 : 5.0; }, 3, 1,
         {{-3, -1}, {-1, -1}, {1, -1}, {3, -1}, {-3, 1}, {-1, 1}, {1, 1}, {3, 1}, {2, 0}, {4, 0}, {2, 2}, {4, 2}}},
        // Equal costs everywhere: the first grid point stays.
        {"all equal", [](int, int) { return 7.0; }, -3, -1,
         {{-3, -1}, {-1, -1}, {1, -1}, {3, -1}, {-3, 1}, {-1, 1}, {1, 1}, {3, 1}, {-4, -2}, {-2, -2}, {-4, 0}, {-2, 0}}},
        {"refined to the far corner", [](int x, int y) { return double(std::abs(x - 4) + std::abs(y + 2)); }, 4, -2,
         {{-3, -1}, {-1, -1}, {1, -1}, {3, -1}, {-3, 1}, {-1, 1}, {1, 1}, {3, 1}, {2, -2}, {4, -2}, {2, 0}, {4, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> tried;
        const kp::FieldMotion m = kp::searchDirectFieldMotion([&](int x, int y) {
            tried.emplace_back(x, y);
            return c.cost(x, y);
        });
        EXPECT_EQ(m.x, c.x) << c.what;
        EXPECT_EQ(m.y, c.y) << c.what;
        EXPECT_EQ(tried, c.tried) << c.what;
    }
}

// --- whole-frame front ends on moving scenes -------------------------------------------

constexpr int kW = 112, kH = 2 * 80;

double scene(double x, double y)
{
    return 128 + 50 * std::sin(0.21 * x + 0.13 * y) + 35 * std::cos(0.17 * x - 0.29 * y + 0.7);
}

std::vector<U8> renderRGB(double t, double vx, double vy)
{
    std::vector<U8> f(std::size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = scene(x - vx * t, y - vy * t);
            U8* p = &f[(std::size_t(y) * kW + x) * 3];
            p[0] = U8(std::lround(std::clamp(v, 0.0, 255.0)));
            p[1] = U8(std::lround(std::clamp(0.8 * v + 20, 0.0, 255.0)));
            p[2] = U8(std::lround(std::clamp(255 - v, 0.0, 255.0)));
        }
    return f;
}

std::vector<U8> interlacedRGB(double t, double vx, double vy)
{
    std::vector<U8> a = renderRGB(t, vx, vy), b = renderRGB(t + 0.5, vx, vy);
    for (int y = 1; y < kH; y += 2)
        std::copy(b.begin() + std::size_t(y) * kW * 3, b.begin() + std::size_t(y + 1) * kW * 3,
                  a.begin() + std::size_t(y) * kW * 3);
    return a;
}

double madeRowsPsnr(const std::vector<U8>& a, const std::vector<U8>& b)
{
    double se = 0;
    long n = 0;
    for (int y = 9; y < kH - 8; y += 2)
        for (int x = 8 * 3; x < (kW - 8) * 3; ++x, ++n) {
            const double d = double(a[std::size_t(y) * kW * 3 + x]) - b[std::size_t(y) * kW * 3 + x];
            se += d * d;
        }
    return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / se);
}

TEST(DeinterlaceFrameRGB, MovingScenesLoseTheirCombing)
{
    const double vx = 2.2, vy = 1.3;
    const std::vector<U8> truth = renderRGB(2, vx, vy);
    for (const bool fuse : {true, false}) {
        std::vector<std::vector<U8>> frames;
        for (int i = 0; i < 5; ++i) frames.push_back(interlacedRGB(i, vx, vy));
        const double weave = madeRowsPsnr(frames[2], truth);
        U8* ptrs[5];
        for (int i = 0; i < 5; ++i) ptrs[i] = frames[i].data();
        const float smoothing[2] = {1.0f, 1.0f};
        const int rc = fuse ? kp::deinterlaceFrameRGB_Fuse9(ptrs, kW, kH, 1, 1, 2, smoothing, 0, 6.0f, 0.05f, 1.0f, 0.62f)
                            : kp::deinterlaceFrameRGB_DI9(ptrs, kW, kH, 1, 1, 0, 4, 8.0f, 0.5f);
        EXPECT_EQ(rc, 1);
        const double made = madeRowsPsnr(frames[2], truth);
        EXPECT_GT(made, weave + 8.0) << (fuse ? "set fusion" : "nine-field direct") << ": weave " << weave
                                     << " dB, deinterlaced " << made << " dB";
    }
}

TEST(DeinterlaceFrameRGB, MissingFramesAreRefused)
{
    std::vector<U8> a = renderRGB(0, 0, 0);
    const std::vector<U8> before = a;
    U8* ptrs[5] = {a.data(), a.data(), a.data(), nullptr, a.data()};
    EXPECT_EQ(kp::deinterlaceFrameRGB_DI9(ptrs, kW, kH, 1, 1, 0, 4, 8.0f, 0.5f), 0);
    EXPECT_EQ(a, before);
}

}  // namespace
