// Gaussian kernels and separable filters of the frame library against plain
// scalar references of the same definitions.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kptest::fillRandom;
using kptest::samePlanes;

// Saturates to the sample range before narrowing, so a value outside it ends at the nearest limit
// instead of wrapping. Only short has limits of its own; every other T gets 0..255, so a further
// sample type needs its range added here.
template <class T>
T clampTo(long long v)
{
    const long long lo = std::is_same_v<T, short> ? -32768 : 0, hi = std::is_same_v<T, short> ? 32767 : 255;
    return static_cast<T>(v < lo ? lo : (v > hi ? hi : v));
}

// Reference of the integer pass pair: vertical over rows half .. h-half-1
// (other rows copied), then horizontal over columns half .. w-half-1 (outer
// columns kept from the source, the in-place rule).
template <class T>
Plane<T> referenceIntPasses(const Plane<T>& src, const std::vector<int>& ky, const std::vector<int>& kx)
{
    const int w = src.width, h = src.height;
    Plane<T> mid(w, h), out(w, h);
    const int hy = int(ky.size()) / 2, hx = int(kx.size()) / 2;
    // The tap sums are the divisors, taken from the taps themselves so that no fixed scale is
    // assumed: a constant 200 under taps summing to 1280 gives 256000 / 1280 = 200 again. An empty
    // kernel leaves its sum at 0, and the empty() tests below keep that from being divided by.
    long long dy = 0, dx = 0;
    for (int v : ky) dy += v;
    for (int v : kx) dx += v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // When h is at most 2 hy, the two row tests cover every row and the pass turns into a
            // copy: with 8 rows and hy = 4, each row is either below 4 or at least 4.
            if (ky.empty() || y < hy || y >= h - hy) {
                mid.at(x, y) = src.at(x, y);
                continue;
            }
            long long s = 0;
            for (int i = 0; i < int(ky.size()); ++i) s += ky[i] * (long long)src.at(x, y + i - hy);
            mid.at(x, y) = clampTo<T>(kptest::divideNearestEven(s, dy));
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // This test has to come before the column test. With no taps hx is 0, no column counts
            // as outer, and the code would go on to divide by dx = 0.
            if (kx.empty()) {
                out.at(x, y) = mid.at(x, y);
                continue;
            }
            // Outer columns come from src and not from mid, so vertical smoothing is lost there. A
            // plane no wider than 2 hx therefore comes out as the source throughout, even if the
            // vertical pass changed mid.
            if (x < hx || x >= w - hx) {
                out.at(x, y) = src.at(x, y);
                continue;
            }
            long long s = 0;
            // Sums the samples of mid, which are already divided and clamped to T. The reference
            // thus rounds once per pass, and a single two-dimensional sum would not match it
            // sample for sample.
            for (int i = 0; i < int(kx.size()); ++i) s += kx[i] * (long long)mid.at(x + i - hx, y);
            out.at(x, y) = clampTo<T>(kptest::divideNearestEven(s, dx));
        }
    return out;
}

// Builds the integer taps for the reference. The sum that computeGauss returns is dropped, because
// referenceIntPasses adds up the taps again.
std::vector<int> gaussTaps(int n, float sigma)
{
    std::vector<int> k(n);
    kp::computeGauss(k.data(), n, sigma);
    return k;
}

TEST(GaussKernels, IntegerAndFloatBuilders)
{
    int k[7];
    // The integer builder returns the sum of its taps, here 5 + 69 + 310 + 512 + 310 + 69 + 5 =
    // 1280. Each expected tap is 512 exp(-d^2 / (2 sigma^2)) cut to a whole number: three taps
    // from the centre 5.69 becomes 5.
    EXPECT_EQ(kp::computeGauss(k, 7, 1.0f), 1280);
    const int expected[7] = {5, 69, 310, 512, 310, 69, 5};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(k[i], expected[i]);
    EXPECT_EQ(gaussTaps(9, 1.2f), (std::vector<int>{1, 22, 127, 361, 512, 361, 127, 22, 1}));
    // A length of 0 is accepted and gives the empty sum.
    EXPECT_EQ(kp::computeGauss(k, 0, 1.0f), 0);

    float f[9];
    kp::computeGauss(f, 9, 2.0f);
    float sum = 0;
    for (float v : f) sum += v;
    // Unlike the integer taps, the float taps are normalised, so callers need no divisor.
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f[0], f[8]);
    // The ratio of two taps cancels the normalisation and leaves the exponent alone: tap 2 lies 2
    // from the centre and sigma^2 is 4, so the ratio is exp(4 / 8) = exp(0.5).
    EXPECT_NEAR(f[4] / f[2], std::exp(0.5 * 4.0 / 4.0), 1e-5);
}

// Sigmas no filter gate lets through still build a kernel of defined taps:
// the 0 / 0 of a zero (or underflowing) variance at the centre tap is 0,
// and a variance beyond double takes every tap to 512.
TEST(GaussKernels, IntegerTapsAtExtremeSigmas)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The taps depend on the square of sigma, so a negative sigma expects the same taps as its
    // positive twin. A sigma that is not a number spoils every tap, and each is expected as 0.
    const struct {
        float sigma;
        int tap;
    } cases[] = {{0.0f, 0},      {1e-38f, 0},      {std::nanf(""), 0}, {1.5e9f, 512}, {-1.5e9f, 512},
                 {1e10f, 512},   {-1e10f, 512},    {FLT_MAX, 512},     {-FLT_MAX, 512}, {inf, 512},
                 {-inf, 512}};
    for (const auto& c : cases) {
        int k[9];
        // With all nine taps equal, the returned sum is 9 * 512 = 4608 or 0. A sum of 0 is no
        // usable divisor, so a filter has to turn such a sigma away before it builds a kernel.
        EXPECT_EQ(kp::computeGauss(k, 9, c.sigma), 9 * c.tap) << c.sigma;
        for (int i = 0; i < 9; ++i) EXPECT_EQ(k[i], c.tap) << c.sigma << " tap " << i;
    }
}

TEST(GaussKernels, SevenTapTableRows)
{
    const float row0[7] = {0, 0.0003f, 0.1065f, 0.7866f, 0.1065f, 0.0003f, 0};
    const float row5[7] = {0.0044f, 0.054f, 0.242f, 0.3991f, 0.242f, 0.054f, 0.0044f};
    const float row19[7] = {0.0887f, 0.1369f, 0.1776f, 0.1937f, 0.1776f, 0.1369f, 0.0887f};
    // Sigmas 0.3 and 0.6 share the first row and 10 takes the last, so the lookup clamps at both
    // ends of the table.
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(kp::gauss7Kernel(0.3f)[i], row0[i]);
        EXPECT_FLOAT_EQ(kp::gauss7Kernel(0.6f)[i], row0[i]);
        EXPECT_FLOAT_EQ(kp::gauss7Kernel(1.05f)[i], row5[i]);
        EXPECT_FLOAT_EQ(kp::gauss7Kernel(10.0f)[i], row19[i]);
    }
    // sigma 1.0 lands on row 4 (sigma 0.9), 2.5 on the last row.
    EXPECT_EQ(kp::gauss7Kernel(1.0f), kp::gauss7Kernel(0.95f));
    // gauss7Kernel returns a pointer, so these comparisons are about addresses: equal means the
    // same table row, not merely equal taps. Together they put a row boundary above sigma 1.0 and
    // no higher than 1.05.
    EXPECT_EQ(kp::gauss7Kernel(2.5f), kp::gauss7Kernel(10.0f));
    const float* r4 = kp::gauss7Kernel(1.0f);
    EXPECT_NE(r4, kp::gauss7Kernel(1.05f));
}

TEST(GaussKernels, SeventeenTapTable)
{
    const float* r1 = kp::gauss17Row(1);
    // Must be an ASSERT, since the lines below read through the pointer.
    ASSERT_NE(r1, nullptr);
    EXPECT_FLOAT_EQ(r1[8], 0.398942292f);
    // Tap 8 is the centre, so tap 1 lies 7 away: 0.398942 * exp(-49 / 2) is about 9.13e-12.
    EXPECT_FLOAT_EQ(r1[1], 9.13e-12f);
    EXPECT_FLOAT_EQ(r1[16], 1e-14f);
    // Types run from 1 to 5, and a type on either side has no row.
    EXPECT_EQ(kp::gauss17Row(0), nullptr);
    EXPECT_EQ(kp::gauss17Row(6), nullptr);
    for (int type = 2; type <= 5; ++type) {
        double sum = 0;
        for (int i = 0; i < 17; ++i) sum += kp::gauss17Row(type)[i];
        EXPECT_NEAR(sum, 1.0, 1e-6) << "type " << type;
    }
    // type 4 is sigma 2: neighbouring taps in the ratio exp(1/8) at the centre.
    EXPECT_NEAR(kp::gauss17Row(4)[8] / kp::gauss17Row(4)[9], std::exp(0.125), 1e-5);
}

TEST(Gauss17Filter, InteriorMatchesDirectSumAndOtherTypesDoNothing)
{
    Plane<float> src(40, 30), dst(40, 30), work(40, 30);
    fillRandom(src, 3, 0, 100);
    kp::setPlane_32f(-7.0f, dst);
    kp::setPlane_32f(1e30f, work);  // must not reach the result
    // Type 6 has no table row, so the filter must leave dst at its fill value of -7.
    kp::gauss17Filter_32f(src, dst, 6, work);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(dst.at(x, y), -7.0f);

    kp::gauss17Filter_32f(src, dst, 3, work);
    const float* k = kp::gauss17Row(3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // Only samples with 8 neighbours on every side are written: columns 8..31 and rows
            // 8..21 of the 40 x 30 plane. The rest keeps the -7 from the fill.
            if (x < 8 || x >= 32 || y < 8 || y >= 22) {
                ASSERT_EQ(dst.at(x, y), -7.0f) << x << "," << y;
                continue;
            }
            double ref = 0;
            for (int i = 0; i < 17; ++i) {
                double col = 0;
                const int xx = x + i - 8;
                // The vertical pass covers only the columns of the written region. At x = 8 the
                // taps 0..7 therefore weigh raw source samples of columns 0..7, and only from tap
                // 8 on do they weigh vertical sums.
                if (xx >= 8 && xx < 32)
                    for (int j = 0; j < 17; ++j) col += k[j] * src.at(xx, y + j - 8);
                else
                    col = src.at(xx, y);  // the columns beside the region come from the source
                ref += k[i] * col;
            }
            ASSERT_NEAR(dst.at(x, y), ref, 1e-3) << x << "," << y;
        }
}

TEST(Gauss7Filter, ConstantScaledByTapSumAndGateCopies)
{
    Plane<float> p(20, 16);
    kp::setPlane_32f(100.0f, p);
    // The first sigma is the horizontal one and the second the vertical one; 0.2 is below the
    // gate, so no vertical pass runs.
    kp::gauss7Filter_32f(p, 0.55f, 0.2f);  // horizontal row 0 only
    // The rounded table taps do not add up to exactly 1. Row 0 sums to 1.0002, so a constant 100
    // becomes about 100.02, and a check against 100 would fail at this tolerance.
    double rowSum = 0;
    for (int i = 0; i < 7; ++i) rowSum += kp::gauss7Kernel(0.55f)[i];
    EXPECT_NEAR(p.at(10, 8), 100.0 * rowSum, 1e-3);
    EXPECT_EQ(p.at(0, 8), 100.0f);  // outer columns keep their values
    EXPECT_NEAR(p.at(10, 0), 100.0 * rowSum, 1e-3);  // vertical gate closed: whole plane defined

    Plane<float> q(20, 16);
    fillRandom(q, 5, 0, 10);
    Plane<float> before = kptest::copyOf(q);
    // With both sigmas just under the gate the plane stays as it was, yet the result is still 1.
    // Here the return value does not tell whether anything was filtered.
    EXPECT_EQ(kp::gauss7Filter_32f(q, 0.4f - 1e-6f, 0.3f), 1);
    EXPECT_TRUE(samePlanes(q, before));
}

TEST(GuassFilterSet, GateKernelLengthAndReference)
{
    PlaneSet3<float> src(24, 20), dst(24, 20);
    fillRandom(src, 9, -50, 50);
    kp::setPlaneSet3_32f(3.0f, dst);
    EXPECT_EQ(kp::guassFilter(src, dst, 0.39f), 0);
    EXPECT_EQ(dst.row(1, 5)[5], 3.0f);

    struct Case { float sigma; int taps; };
    // The kernel length grows with sigma, from 5 taps up to 17. The gate lets 0.4f itself through,
    // while 0.39f above is refused.
    for (Case c : {Case{0.4f, 5}, Case{0.41f, 5}, Case{1.0f, 5}, Case{1.5f, 7}, Case{2.0f, 9}, Case{6.0f, 17}}) {
        Plane<float> work(24, 20);
        ASSERT_EQ(kp::guassFilter(src, dst, work, c.sigma), 1);
        PlaneSet3<float> dst2(24, 20);
        // The overload without a work plane has to agree exactly with the one that is given one,
        // hence the ASSERT_EQ below next to the tolerance against the double reference.
        ASSERT_EQ(kp::guassFilter(src, dst2, c.sigma), 1);
        std::vector<float> k(c.taps);
        kp::computeGauss(k.data(), c.taps, c.sigma);
        // Only samples whose whole window lies in the plane are compared. For 17 taps m is 8,
        // which leaves columns 8..15 and rows 8..11 of the 24 x 20 planes.
        const int m = c.taps / 2;
        for (int p = 0; p < 3; ++p)
            for (int y = m; y < 20 - m; ++y)
                for (int x = m; x < 24 - m; ++x) {
                    double ref = 0;
                    for (int i = 0; i < c.taps; ++i) {
                        double col = 0;
                        for (int j = 0; j < c.taps; ++j) col += k[j] * src.row(p, y + j - m)[x + i - m];
                        ref += k[i] * col;
                    }
                    ASSERT_NEAR(dst.row(p, y)[x], ref, 1e-3) << "sigma " << c.sigma;
                    ASSERT_EQ(dst.row(p, y)[x], dst2.row(p, y)[x]);
                }
    }
}

// Sigmas beyond any kernel: the gate refuses what is not above 0.4 (dst
// untouched), and every larger sigma takes the longest kernel, 17 taps of
// that sigma, in both set overloads.
TEST(GuassFilterSet, ExtremeSigmasTakeSeventeenTapsOrAreRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    PlaneSet3<float> src(22, 20);
    fillRandom(src, 13, -50, 50);
    const struct {
        float sigma;
        bool passes;
    } cases[] = {{1.5e9f, true},  {-1.5e9f, false}, {1e10f, true},          {-1e10f, false},
                 {FLT_MAX, true}, {-FLT_MAX, false}, {std::nanf(""), false}, {inf, true},
                 {-inf, false},   {0.0f, false},     {1e-38f, false}};
    for (const auto& c : cases) {
        PlaneSet3<float> dst(22, 20), dst2(22, 20);
        kp::setPlaneSet3_32f(3.0f, dst);
        kp::setPlaneSet3_32f(3.0f, dst2);
        Plane<float> work(22, 20);
        ASSERT_EQ(kp::guassFilter(src, dst, work, c.sigma), c.passes ? 1 : 0) << c.sigma;
        ASSERT_EQ(kp::guassFilter(src, dst2, c.sigma), c.passes ? 1 : 0) << c.sigma;
        // The kernel is built for refused sigmas too, but then it is not used: the reference stays
        // at the 3.0 that dst was filled with.
        std::vector<float> k(17);
        kp::computeGauss(k.data(), 17, c.sigma);
        for (int p = 0; p < 3; ++p)
            for (int y = 8; y < 20 - 8; ++y)
                for (int x = 8; x < 22 - 8; ++x) {
                    double ref = 3.0;
                    if (c.passes) {
                        ref = 0;
                        for (int i = 0; i < 17; ++i) {
                            double col = 0;
                            for (int j = 0; j < 17; ++j) col += k[j] * src.row(p, y + j - 8)[x + i - 8];
                            ref += k[i] * col;
                        }
                    }
                    ASSERT_NEAR(dst.row(p, y)[x], ref, 1e-3) << "sigma " << c.sigma;
                    ASSERT_EQ(dst.row(p, y)[x], dst2.row(p, y)[x]) << "sigma " << c.sigma;
                }
    }
}

TEST(GuassFilterPlane, SixteenBitRouteMatchesIntegerReference)
{
    Plane<float> p(30, 26);
    fillRandom(p, 11, -2000, 2000);
    Plane<short> asShort;
    kp::convertPlane_32f16s(p, asShort);
    // The arguments are horizontal sigma, then vertical sigma. The result is the larger half
    // length of the passes that ran: 7 / 2 = 3 against 5 / 2 = 2.
    EXPECT_EQ(kp::guassFilter(p, 1.0f, 1.0f), 3);  // vertical 7 taps, horizontal 5
    const Plane<short> ref = referenceIntPasses(asShort, gaussTaps(7, 1.0f), gaussTaps(5, 1.0f));
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 30; ++x) {
            // Rows the vertical pass leaves open are smoothed horizontally only.
            if (y < 3 || y >= 23) continue;
            // All columns are compared, so the outer ones must hold the source after its
            // conversion to 16 bits, not the original float.
            ASSERT_EQ(p.at(x, y), float(ref.at(x, y))) << x << "," << y;
        }
    Plane<float> q(10, 10);
    kp::setPlane_32f(1.25f, q);
    // With both passes gated off the result is 0 and the plane skips the 16-bit round trip, which
    // could not have returned 1.25.
    EXPECT_EQ(kp::guassFilter(q, 0.3f, 0.4f - 1e-6f), 0);
    EXPECT_EQ(q.at(5, 5), 1.25f);
}

// Each sigma of the 16-bit route at values beyond any kernel, the other at
// 1: a gated-off pass is a copy, any larger sigma takes 17 taps of itself.
TEST(GuassFilterPlane, ExtremeSigmasTakeSeventeenTapsOrCopy)
{
    const float inf = std::numeric_limits<float>::infinity();
    Plane<float> orig(30, 26);
    fillRandom(orig, 17, -2000, 2000);
    Plane<short> asShort;
    kp::convertPlane_32f16s(orig, asShort);
    const float sigmas[] = {1.5e9f, -1.5e9f, 1e10f, -1e10f, FLT_MAX, -FLT_MAX, std::nanf(""), inf, -inf, 0.0f, 1e-38f};
    for (const float s : sigmas) {
        // False for a sigma that is not a number as well. The empty kernel then tells the
        // reference to skip that pass.
        const bool passes = s > 0.4f;
        const std::vector<int> wide = passes ? gaussTaps(17, s) : std::vector<int>{};
        // Vertical at s, horizontal at 1 (5 taps); then horizontal at s, vertical at 1 (7 taps).
        Plane<float> p = kptest::copyOf(orig);
        // The result is again the larger half length: 8 once a 17-tap pass runs, otherwise that of
        // the pass at sigma 1, which is 2 for the horizontal 5 taps and 3 for the vertical 7.
        EXPECT_EQ(kp::guassFilter(p, 1.0f, s), passes ? 8 : 2) << s;
        const Plane<short> refY = referenceIntPasses(asShort, wide, gaussTaps(5, 1.0f));
        Plane<float> q = kptest::copyOf(orig);
        EXPECT_EQ(kp::guassFilter(q, s, 1.0f), passes ? 8 : 3) << s;
        const Plane<short> refX = referenceIntPasses(asShort, gaussTaps(7, 1.0f), wide);
        // Seventeen vertical taps need 8 rows above and below, so rows 8..17 of the 26 are
        // compared. Both calls use the same range, though the pass at sigma 1 needs less.
        for (int y = 8; y < 26 - 8; ++y)
            for (int x = 0; x < 30; ++x) {
                ASSERT_EQ(p.at(x, y), float(refY.at(x, y))) << "sigma " << s << " at " << x << "," << y;
                ASSERT_EQ(q.at(x, y), float(refX.at(x, y))) << "sigma " << s << " at " << x << "," << y;
            }
    }
}

// Runs the 9-tap filter for one sample type over random samples in lo..hi: vertical only, both
// passes, both gated off, and a constant plane.
template <class T>
void checkGuass9(double lo, double hi)
{
    Plane<T> p(33, 29), work(33, 29);
    fillRandom(p, 21, lo, hi);
    Plane<T> src = kptest::copyOf(p);
    fillRandom(work, 77, lo, hi);  // stale work content must not matter
    EXPECT_EQ(kp::guass9Filter(p, work, 0.3f, 1.2f), 1);
    // With the horizontal pass off the whole plane is compared, so the 4 rows at the top and
    // bottom must be unchanged copies.
    EXPECT_TRUE(samePlanes(p, referenceIntPasses(src, gaussTaps(9, 1.2f), {})));

    Plane<T> q = kptest::copyOf(src);
    EXPECT_EQ(kp::guass9Filter(q, 1.7f, 0.9f), 1);
    const Plane<T> both = referenceIntPasses(src, gaussTaps(9, 0.9f), gaussTaps(9, 1.7f));
    // With both passes on, the first and last 4 rows are left out of the comparison.
    for (int y = 4; y < 29 - 4; ++y)
        for (int x = 0; x < 33; ++x) ASSERT_EQ(q.at(x, y), both.at(x, y)) << x << "," << y;

    Plane<T> r = kptest::copyOf(src);
    EXPECT_EQ(kp::guass9Filter(r, 0.4f - 1e-6f, 0.2f), 0);
    EXPECT_TRUE(samePlanes(r, src));

    Plane<T> flat(20, 20);
    // A constant plane must survive both passes, which holds only if each pass divides by the true
    // sum of its taps. The value follows the type's range: 1234 would not fit 8 bits.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) flat.at(x, y) = T(hi > 255 ? 1234 : 200);
    Plane<T> flatRef = kptest::copyOf(flat);
    kp::guass9Filter(flat, 2.0f, 2.0f);
    EXPECT_TRUE(samePlanes(flat, flatRef));
}

TEST(Guass9Filter, EightBit) { checkGuass9<std::uint8_t>(0, 255); }
TEST(Guass9Filter, SixteenBit) { checkGuass9<short>(-32768, 32767); }

TEST(Guass9Filter, SetPlaneZeroIntoDestination)
{
    PlaneSet3<std::uint8_t> set(25, 21);
    fillRandom(set, 4, 0, 255);
    Plane<std::uint8_t> plane0;
    kp::copyPlaneFromSet_8u(set, 0, plane0);
    Plane<std::uint8_t> dst(25, 21), work(25, 21);
    // The result is 0 because no pass ran, but dst still receives plane 0. This differs from
    // guassFilter on a set, which leaves dst untouched when it refuses a sigma.
    EXPECT_EQ(kp::guass9Filter(set, dst, work, 0.2f, 0.2f), 0);
    EXPECT_TRUE(samePlanes(dst, plane0));

    EXPECT_EQ(kp::guass9Filter(set, dst, work, 0.2f, 2.0f), 1);
    const Plane<std::uint8_t> ref = referenceIntPasses(plane0, gaussTaps(9, 2.0f), {});
    EXPECT_TRUE(samePlanes(dst, ref));
}

// Planes no taller or wider than the kernel: the pass that does not fit is a
// copy and the border copies stay inside the plane.
TEST(Guass9Filter, PlanesSmallerThanTheKernel)
{
    // 20 x 3 is too low for the vertical pass and 3 x 20 too narrow for the horizontal one. 12 x 8
    // is the limit case: 8 rows leave none to filter, while columns 4..7 still are.
    const int sizes[][2] = {{1, 1}, {20, 1}, {20, 3}, {3, 20}, {5, 5}, {12, 8}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        Plane<short> p(w, h);
        fillRandom(p, 5, -3000, 3000);
        const Plane<short> src = kptest::copyOf(p);
        // The result follows the sigmas and not the size, so it is 1 even for a single pixel that
        // no pass can change.
        EXPECT_EQ(kp::guass9Filter(p, 1.3f, 1.1f), 1);
        EXPECT_TRUE(samePlanes(p, referenceIntPasses(src, gaussTaps(9, 1.1f), gaussTaps(9, 1.3f)))) << w << "x" << h;

        Plane<std::uint8_t> q(w, h), work(w, h);
        fillRandom(q, 6, 0, 255);
        const Plane<std::uint8_t> q0 = kptest::copyOf(q);
        EXPECT_EQ(kp::guass9Filter(q, work, 1.3f, 1.1f), 1);
        EXPECT_TRUE(samePlanes(q, referenceIntPasses(q0, gaussTaps(9, 1.1f), gaussTaps(9, 1.3f)))) << w << "x" << h;

        PlaneSet3<std::uint8_t> set(w, h);
        fillRandom(set, 7, 0, 255);
        Plane<std::uint8_t> plane0, dst(w, h);
        kp::copyPlaneFromSet_8u(set, 0, plane0);
        // work still holds what the in-place call above left in it, which must not show in dst.
        EXPECT_EQ(kp::guass9Filter(set, dst, work, 0.2f, 2.0f), 1);
        EXPECT_TRUE(samePlanes(dst, referenceIntPasses(plane0, gaussTaps(9, 2.0f), {}))) << w << "x" << h;
    }
}

// Records of no pixels whose other side lies at an end of the int range
// (as a record without rows or columns may): every filter leaves them as
// they are, where the inset sizes (h - 2 half) of such a side wrapped.
TEST(GaussFilters, RecordsOfNoPixelsAtTheEndsOfTheIntRange)
{
    // Each record has one side of 0, so it owns no pixels whatever the other says. For a height of
    // INT_MIN, h - 6 would wrap to 2147483642 and look like a huge plane.
    const int sizes[][2] = {{0, INT_MIN}, {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, 0}, {-1, 0}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        SCOPED_TRACE(::testing::Message() << w << "x" << h);
        Plane<float> f(w, h), work(w, h);
        PlaneSet3<float> set(w, h), out(w, h);
        Plane<short> s(w, h);
        Plane<std::uint8_t> b(w, h), bWork(w, h);
        PlaneSet3<std::uint8_t> b3(w, h);
        // The results are the ones a plane with pixels gives at sigma 1, so a caller cannot
        // recognise an empty record by them.
        EXPECT_EQ(kp::gauss7Filter_32f(f, 1.0f, 1.0f), 1);
        EXPECT_EQ(kp::guassFilter(set, out, 1.0f), 1);
        EXPECT_EQ(kp::guassFilter(set, out, work, 1.0f), 1);
        EXPECT_GT(kp::guassFilter(f, 1.0f, 1.0f), 0);
        EXPECT_EQ(kp::guass9Filter(s, 1.0f, 1.0f), 1);
        EXPECT_EQ(kp::guass9Filter(b, bWork, 1.0f, 1.0f), 1);
        EXPECT_EQ(kp::guass9Filter(b3, b, bWork, 1.0f, 1.0f), 1);
        // The filters must neither allocate pixels for the record nor correct its odd sizes.
        EXPECT_EQ(f.data, nullptr);
        EXPECT_EQ(f.width, w);
        EXPECT_EQ(f.height, h);
        EXPECT_EQ(s.width, w);
    }
}

}  // namespace
