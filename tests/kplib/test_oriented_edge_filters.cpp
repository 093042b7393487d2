// Oriented quadrature kernel tables and the oriented edge filters of 16-bit
// planes, against the stated kernel relations and scalar references.
#include <gtest/gtest.h>

#include <cmath>
#include <omp.h>
#include <vector>

#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/oriented_kernels.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::OrientedKernelTable;
using kp::Plane;
using kp::PlaneSet3;

float tap(const float* k, int n, int r, int c) { return k[r * n + c]; }

TEST(OrientedKernels, SymmetriesSumsAndCentres)
{
    struct Case {
        int orientations;
        std::vector<double> sums, centres;
    };
    const Case cases[] = {
        {4, {0.239895, 0.275614, 0.238585, 0.275267}, {0.19083, 0.19206, 0.19109, 0.19214}},
        {8,
         {0.073191, 0.115060, 0.174837, 0.115247, 0.073849, 0.115247, 0.174839, 0.115247},
         {0.09429, 0.09564, 0.09654, 0.09574, 0.09450, 0.09574, 0.09655, 0.09574}},
    };
    for (const Case& cs : cases) {
        const OrientedKernelTable* t = kp::orientedKernelTable(cs.orientations);
        ASSERT_NE(t, nullptr);
        const int n = t->size;
        EXPECT_EQ(t->anchor, n / 2);
        double total = 0;
        for (int p = 0; p < cs.orientations; ++p) {
            double evenSum = 0, oddSum = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    EXPECT_EQ(tap(t->even(p), n, r, c), tap(t->even(p), n, n - 1 - r, n - 1 - c));
                    EXPECT_EQ(tap(t->odd(p), n, r, c), -tap(t->odd(p), n, n - 1 - r, n - 1 - c));
                    evenSum += tap(t->even(p), n, r, c);
                    oddSum += tap(t->odd(p), n, r, c);
                }
            // The designed sums and centres hold for every pair, derived ones included.
            EXPECT_NEAR(evenSum, cs.sums[p], 1e-5) << "pair " << p;
            EXPECT_NEAR(oddSum, 0.0, 1e-6);
            EXPECT_NEAR(tap(t->even(p), n, n / 2, n / 2), cs.centres[p], 1e-6) << "pair " << p;
            total += evenSum;
        }
        EXPECT_NEAR(total, cs.orientations == 4 ? 1.029361 : 0.957517, 1e-5);
    }
    EXPECT_EQ(kp::orientedKernelTable(6), nullptr);
}

TEST(OrientedKernels, TransposeAndMirrorRelations)
{
    // {orientations, pair, source pair, transpose (else mirror)}
    struct Rel {
        int orientations, pair, from;
        bool transpose;
    };
    const Rel rels[] = {{4, 2, 0, true}, {4, 3, 1, false}, {8, 3, 1, true}, {8, 4, 0, true},
                        {8, 5, 3, false}, {8, 6, 2, false}, {8, 7, 1, false}};
    for (const Rel& rel : rels) {
        const OrientedKernelTable* t = kp::orientedKernelTable(rel.orientations);
        const int n = t->size;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const int sr = rel.transpose ? c : r, sc = rel.transpose ? r : n - 1 - c;
                const float sign = rel.transpose ? -1.0f : 1.0f;
                EXPECT_NEAR(tap(t->even(rel.pair), n, r, c), tap(t->even(rel.from), n, sr, sc), 3e-4);
                EXPECT_NEAR(tap(t->odd(rel.pair), n, r, c), sign * tap(t->odd(rel.from), n, sr, sc), 3e-4);
            }
    }
    // Pair 0 answers vertical lines: its even ridge is the centre column.
    const OrientedKernelTable* t = kp::orientedKernelTable(8);
    EXPECT_GT(tap(t->even(0), 9, 0, 4), tap(t->even(0), 9, 4, 0));
    EXPECT_GT(tap(t->even(4), 9, 4, 0), tap(t->even(4), 9, 0, 4));
}

const float kNoSplit[2] = {0.1f, 0.1f};
const float kSplit[2] = {2.0f, 2.0f};

Plane<short> constantPlane(int w, int h, short v)
{
    return kptest::planeOf<short>(w, h, [v](int, int) { return v; });
}

// Clip filter per pixel in double, straight from the kernel table.
Plane<short> clipReference(const Plane<short>& in, int orientations, float noise, float k, float hi, float lo)
{
    const OrientedKernelTable* t = kp::orientedKernelTable(orientations);
    const int n = t->size, a = t->anchor;
    Plane<short> out(in.width, in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            if (x < 8 || y < 8 || x >= in.width - 8 || y >= in.height - 8) {
                out.at(x, y) = in.at(x, y);
                continue;
            }
            double d = 0;
            for (int p = 0; p < orientations; ++p) {
                double e = 0, o = 0;
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) {
                        e += tap(t->even(p), n, r, c) * in.at(x + c - a, y + r - a);
                        o += tap(t->odd(p), n, r, c) * in.at(x + c - a, y + r - a);
                    }
                const double w = std::min<double>(std::max<double>((std::fabs(e) + std::fabs(o) - noise) / (k * noise), lo), hi);
                d += w * e;
            }
            out.at(x, y) = static_cast<short>(std::lrint(std::max(-32768.0, std::min(32767.0, d))));
        }
    return out;
}

::testing::AssertionResult within(const Plane<short>& a, const Plane<short>& b, int tol)
{
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::abs(a.at(x, y) - b.at(x, y)) > tol)
                return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): " << a.at(x, y) << " vs "
                                                     << b.at(x, y);
    return ::testing::AssertionSuccess();
}

TEST(OrientedEdgeFilters, ClipMatchesScalarReference)
{
    for (int orientations : {4, 8}) {
        Plane<short> img(29, 23);
        kptest::fillRandom(img, 7u + orientations, 0, 4000);
        const Plane<short> expect = clipReference(img, orientations, 150.0f, 2.0f, 1.0f, 0.1f);
        ASSERT_EQ(kp::zywledgeClip_16s_C1IR(img, kNoSplit, 0, orientations, 150.0f, 2.0f, 1.0f, 0.1f), 1);
        EXPECT_TRUE(within(img, expect, 1)) << orientations << " orientations";
    }
}

TEST(OrientedEdgeFilters, RefusalsLeaveThePlaneUntouched)
{
    Plane<short> img(16, 40), ref(16, 40);
    kptest::fillRandom(img, 3, 0, 1000);
    kp::copyPlane_16s(img, ref);
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(kp::zywledgeClip_16s_C1IR(img, kNoSplit, 2, 4, 10, 1, 1, 0), 0);
    EXPECT_EQ(kp::zywledge_16s_C1IR(img, kNoSplit, 2, gains, 4, 10, 1, 1, 0), 0);
    EXPECT_TRUE(kptest::samePlanes(img, ref));

    Plane<short> big(20, 20), bigRef(20, 20);
    kptest::fillRandom(big, 4, 0, 1000);
    kp::copyPlane_16s(big, bigRef);
    EXPECT_EQ(kp::zywledgeClip_16s_C1IR(big, kNoSplit, 2, 6, 10, 1, 1, 0), 0);           // orientations
    EXPECT_EQ(kp::zywledgeClip_16s_C1IR(big, kNoSplit, 2, 4, 1e-21f, 0.4f, 1, 0), 0);    // no gate
    EXPECT_EQ(kp::zywledgeAccent_16s_C1IR(big, kNoSplit, 2, 0, gains, 4, 10, 1), 0);     // power
    EXPECT_TRUE(kptest::samePlanes(big, bigRef));

    // 17 x 17 is accepted and filters its single interior pixel only.
    Plane<short> tiny = constantPlane(17, 17, 1000);
    ASSERT_EQ(kp::zywledgeClip_16s_C1IR(tiny, kNoSplit, 0, 4, 10, 1, 1, 1), 1);
    EXPECT_EQ(tiny.at(8, 8), 1029);
    EXPECT_EQ(tiny.at(7, 8), 1000);
}

TEST(OrientedEdgeFilters, ConstantPlaneGainsAndSplits)
{
    const short v = 1000;
    // Every weight at 1: the interior gets the table's DC gain.
    for (auto [orientations, expect] : {std::pair{4, 1029}, std::pair{8, 958}}) {
        Plane<short> img = constantPlane(24, 20, v);
        ASSERT_EQ(kp::zywledgeClip_16s_C1IR(img, kNoSplit, 0, orientations, 10, 1, 1, 1), 1);
        EXPECT_EQ(img.at(12, 10), expect);
        EXPECT_EQ(img.at(3, 3), v);
        // A zero noise level gates every positive energy fully open, never to NaN.
        Plane<short> z = constantPlane(24, 20, v);
        ASSERT_EQ(kp::zywledgeClip_16s_C1IR(z, kNoSplit, 0, orientations, 0.0f, 1.0f, 1, 0), 1);
        EXPECT_EQ(z.at(12, 10), expect);
    }
    // With a split the detail of a constant plane is zero and the interior keeps v;
    // sigmas of 0.3 split without filtering, leaving any image as it was.
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const float small[2] = {0.3f, 0.3f};
    for (const float* sigma : {kSplit, small}) {
        Plane<short> img(26, 22), ref(26, 22);
        if (sigma == kSplit)
            img = constantPlane(26, 22, v);
        else
            kptest::fillRandom(img, 11, 0, 3000);
        kp::copyPlane_16s(img, ref);
        Plane<short> a, b, c;
        kp::copyPlane_16s(img, a);
        kp::copyPlane_16s(img, b);
        kp::copyPlane_16s(img, c);
        ASSERT_EQ(kp::zywledgeClip_16s_C1IR(a, sigma, 0, 4, 10, 1, 1, 0), 1);
        ASSERT_EQ(kp::zywledge_16s_C1IR(b, sigma, 0, gains, 8, 10, 1, 0.5f, 0), 1);
        ASSERT_EQ(kp::zywledgeAccent_16s_C1IR(c, sigma, 0, 3, gains, 4, 10, 1), 1);
        EXPECT_TRUE(kptest::samePlanes(a, ref));
        EXPECT_TRUE(kptest::samePlanes(b, ref));
        EXPECT_TRUE(kptest::samePlanes(c, ref));
    }

    // A gate fed an infinite or NaN noise level makes every weight NaN, and a
    // NaN result converts to 0: the interior gets no detail, only the low band
    // (v) where one is added after the conversion, and the border keeps v. The
    // three-plane clip starts its sums from the low band, which the NaN takes
    // along. -inf opens the three-plane routines' shared gate instead, so
    // those rows skip them.
    const float inf = INFINITY, nan = std::nanf("");
    const struct {
        float noise;
        bool split, threePlanes;
    } nonFinite[] = {{inf, false, true}, {inf, true, true},   {nan, false, true},
                     {nan, true, true},  {-inf, false, false}, {-inf, true, false}};
    for (const auto& c : nonFinite) {
        SCOPED_TRACE(testing::Message() << "noise " << c.noise << (c.split ? ", split" : ""));
        const float* sigma = c.split ? kSplit : kNoSplit;
        const short lowBand = c.split ? v : 0;
        auto expectPlane = [&](auto&& at, short inside, const char* what) {
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x) {
                    const bool interior = x >= 8 && y >= 8 && x < 24 - 8 && y < 20 - 8;
                    ASSERT_EQ(at(x, y), interior ? inside : v) << what << " at " << x << "," << y;
                }
        };
        Plane<short> a = constantPlane(24, 20, v), b = constantPlane(24, 20, v);
        ASSERT_EQ(kp::zywledgeClip_16s_C1IR(a, sigma, 0, 4, c.noise, 1, 1, 0), 1);
        ASSERT_EQ(kp::zywledge_16s_C1IR(b, sigma, 0, gains, 4, c.noise, 1, 0.5f, 0), 1);
        expectPlane([&](int x, int y) { return a.at(x, y); }, lowBand, "clip");
        expectPlane([&](int x, int y) { return b.at(x, y); }, lowBand, "blend");
        if (!c.threePlanes)
            continue;
        PlaneSet3<short> sa(24, 20), sb(24, 20);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 24; ++x)
                    sa.row(p, y)[x] = sb.row(p, y)[x] = v;
        const float noise3[3] = {c.noise, c.noise, c.noise}, k3[3] = {1, 1, 1};
        ASSERT_EQ(kp::zywledgeClip_16s_P3IR(sa, sigma, 0, noise3, k3, 4, 1, 0), 1);
        ASSERT_EQ(kp::zywledge_16s_P3IR(sb, sigma, 0, noise3, k3, gains, 4, 1, 0.5f, 0), 1);
        for (int p = 0; p < 3; ++p) {
            expectPlane([&](int x, int y) { return sa.row(p, y)[x]; }, 0, "three-plane clip");
            expectPlane([&](int x, int y) { return sb.row(p, y)[x]; }, lowBand, "three-plane blend");
        }
    }
}

TEST(OrientedEdgeFilters, BlendAndAccentCombinations)
{
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    Plane<short> src(30, 26);
    kptest::fillRandom(src, 21, 0, 4000);
    // blend 0 gives gain * sum(w e); with k = 3 the clip gate is the same weight.
    Plane<short> a, b;
    kp::copyPlane_16s(src, a);
    kp::copyPlane_16s(src, b);
    ASSERT_EQ(kp::zywledge_16s_C1IR(a, kNoSplit, 0, gains, 4, 200, 1.0f, 0.0f, 0.2f), 1);
    ASSERT_EQ(kp::zywledgeClip_16s_C1IR(b, kNoSplit, 0, 4, 200, 3.0f, 1.0f, 0.2f), 1);
    EXPECT_TRUE(within(a, b, 1));

    // From blend 0.99 on E is left out: gain 1 with blend 0.99 equals gain 0.99
    // with blend 1 (with E, the first would gain a further 0.01 * E).
    Plane<short> c, d;
    kp::copyPlane_16s(src, c);
    kp::copyPlane_16s(src, d);
    ASSERT_EQ(kp::zywledge_16s_C1IR(c, kNoSplit, 0, gains, 4, 200, 1.0f, 0.99f, 0.2f), 1);
    ASSERT_EQ(kp::zywledge_16s_C1IR(d, kNoSplit, 0, gains, 4, 200, 0.99f, 1.0f, 0.2f), 1);
    EXPECT_TRUE(within(c, d, 1));

    // Accent with every energy below the noise: G is 1e-9 * g everywhere, and
    // with g = 1e9 the result is gain times the plain even sum, for every power.
    const float big[4] = {1e9f, 1e9f, 1e9f, 1e9f};
    for (int power : {1, 2, 3, 4, 5, 6}) {
        Plane<short> img = constantPlane(20, 20, 1000);
        ASSERT_EQ(kp::zywledgeAccent_16s_C1IR(img, kNoSplit, 0, power, big, 4, 1e6f, 0.5f), 1);
        EXPECT_EQ(img.at(10, 10), 515) << "power " << power;  // 0.5 * 1029.36
    }
}

TEST(OrientedEdgeFilters, ThreePlaneClipSharesOneGate)
{
    // Three equal planes: the shared gate sums three equal thirds, so each plane
    // gets the single-plane result.
    PlaneSet3<short> set(28, 24);
    Plane<short> one(28, 24);
    kptest::fillRandom(one, 5, 0, 3000);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 28; ++x)
                set.row(c, y)[x] = one.at(x, y);
    const float noise[3] = {120, 120, 120}, k[3] = {2, 2, 2};
    ASSERT_EQ(kp::zywledgeClip_16s_P3IR(set, kNoSplit, 0, noise, k, 4, 1.0f, 0.0f), 1);
    ASSERT_EQ(kp::zywledgeClip_16s_C1IR(one, kNoSplit, 0, 4, 120, 2, 1.0f, 0.0f), 1);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 28; ++x)
                ASSERT_NEAR(set.row(c, y)[x], one.at(x, y), 1) << c << " " << x << " " << y;

    // With a split the border receives the low band; without, it keeps its values.
    PlaneSet3<short> ramp(28, 24), plain(28, 24);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 28; ++x)
                ramp.row(c, y)[x] = plain.row(c, y)[x] = static_cast<short>((x * 37 + y * 91) % 500 * 4);
    const float gains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(kp::zywledgeClip_16s_P3IR(ramp, kSplit, 0, noise, k, 4, 1.0f, 0.0f), 1);
    int changed = 0;
    for (int x = 0; x < 28; ++x)
        changed += ramp.row(1, 2)[x] != plain.row(1, 2)[x];
    EXPECT_GT(changed, 0);
    PlaneSet3<short> keep(28, 24);
    kp::copyPlaneSet3_16s(plain, keep);
    ASSERT_EQ(kp::zywledge_16s_P3IR(keep, kNoSplit, 0, noise, k, gains, 4, 1.0f, 0.5f, 0.0f), 1);
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 28; ++x)
            EXPECT_EQ(keep.row(c, 2)[x], plain.row(c, 2)[x]);
}

}  // namespace

// The routines that filter orientations in parallel sum them in orientation
// order: a run on several threads gives the single-thread result to the bit.
TEST(OrientedEdgeFilters, ParallelOrientationsMatchOneThread)
{
    const float gains[8] = {1.0f, 0.7f, 1.3f, 0.9f, 1.1f, 0.6f, 1.4f, 0.8f};
    Plane<short> src(64, 64);
    kptest::fillRandom(src, 33, 0, 4000);
    auto run = [&](int threads, int routine) {
        Plane<short> img;
        kp::copyPlane_16s(src, img);
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads);
        const int done = routine == 0 ? kp::zywledge_16s_C1IR(img, kNoSplit, 0, gains, 8, 60, 1.1f, 0.5f, 0.05f)
                                      : kp::zywledgeAccent_16s_C1IR(img, kNoSplit, 0, 3, gains, 8, 60, 0.9f);
        omp_set_num_threads(before);
        EXPECT_EQ(done, 1);
        return img;
    };
    for (int routine : {0, 1}) {
        const Plane<short> one = run(1, routine);
        for (int repeat = 0; repeat < 20; ++repeat)
            ASSERT_TRUE(kptest::samePlanes(run(4, routine), one)) << "routine " << routine << ", run " << repeat;
    }
}
