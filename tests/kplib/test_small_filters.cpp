// Fixed Gaussians, rectangular rank filters and set smoothing of the frame
// library against direct scalar references.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/small_filters.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using kptest::fillRandom;
using kptest::samePlanes;

// Each filter runs once on a small random raster, then every sample is compared with a double loop
// over its window. Destinations start at a constant so the ring the window cannot reach is shown
// to stay unwritten: one sample wide for the 3x3 filters, two for the 5x5 luma filter.
TEST(FixedGauss, ThreeAndFiveMatchDirectSums)
{
    // The 3x3 kernel is the outer product of this row with itself, so its weights sum to 4 * 4 =
    // 16, the divisor used below.
    const int k3[3] = {1, 2, 1};
    // The rows sum to 30, 128, 255, 128 and 30, which makes 571, the divisor of the 5x5 checks.
    // Changing a tap means changing that divisor too.
    const int k5[25] = {2, 7, 12, 7, 2, 7, 31, 52, 31, 7, 12, 52, 127, 52, 12, 7, 31, 52, 31, 7, 2, 7, 12, 7, 2};
    Plane<short> s(17, 13), d(17, 13);
    fillRandom(s, 2, -32768, 32767);
    kp::setPlane_16s(-1, d);
    kp::gauss3x3_16s(s, d);
    PlaneSet3<std::uint8_t> set(17, 13), out(17, 13);
    fillRandom(set, 6, 0, 255);
    kp::gauss5x5_8u_P3(set, out);
    Plane<std::uint8_t> luma(17, 13), luma5(17, 13);
    kp::setPlane_8u(3, luma);
    kp::setPlane_8u(3, luma5);
    kp::gaussLuma3x3_8u(set, luma);
    kp::gaussLuma5x5_8u(set, luma5);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x) {
            // On a 17 x 13 raster this is the outermost ring, where a 3x3 window would leave the
            // plane. The fill values -1 and 3 must survive there.
            if (x < 1 || y < 1 || x > 15 || y > 11) {
                ASSERT_EQ(d.at(x, y), -1);
                ASSERT_EQ(luma.at(x, y), 3);
                continue;
            }
            long long a = 0, b = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    a += k3[i + 1] * k3[j + 1] * (long long)s.at(x + i, y + j);
                    b += k3[i + 1] * k3[j + 1] * (long long)set.row(0, y + j)[x + i];
                }
            // Ties go to the even value: a sum of 24 gives 1.5 and so 2, while 40 gives 2.5 and
            // also 2. A weighted mean of shorts cannot leave the short range, so the clamp does
            // not alter a correct result.
            ASSERT_EQ(d.at(x, y), std::clamp<long long>(kptest::divideNearestEven(a, 16), -32768, 32767));
            ASSERT_EQ(luma.at(x, y), kptest::divideNearestEven(b, 16));
            // The 5x5 window needs two samples on each side, so the second ring already passed the
            // 3x3 check above but must still hold the fill in luma5.
            if (x < 2 || y < 2 || x > 14 || y > 10) {
                ASSERT_EQ(luma5.at(x, y), 3) << x << "," << y;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                long long c = 0;
                for (int j = -2; j <= 2; ++j)
                    for (int i = -2; i <= 2; ++i) c += k5[(j + 2) * 5 + i + 2] * (long long)set.row(k, y + j)[x + i];
                ASSERT_EQ(out.row(k, y)[x], kptest::divideNearestEven(c, 571));
                // The luma filter reads plane 0 of the set, so the sum just taken for that plane
                // serves as the reference for both 5x5 entries.
                if (k == 0) {
                    ASSERT_EQ(luma5.at(x, y), kptest::divideNearestEven(c, 571)) << x << "," << y;
                }
            }
        }
}

TEST(FixedGauss, ThreeByThreeOverRowsWiderThanOneColumnChunk)
{
    // Rows longer than the column-sum chunk (256): every column, including
    // those at chunk seams, gets the direct sum.
    Plane<std::uint8_t> s(300, 5), d(300, 5);
    fillRandom(s, 9, 0, 255);
    kp::setPlane_8u(7, d);
    kp::gauss3x3_8u(s, d);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 299; ++x) {
            long long a = 0;
            // The factors 2 - |i| and 2 - |j| rebuild the 1 2 1 taps: the centre weighs 4, the
            // edges 2 and the corners 1, again 16 in all.
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) a += (2 - std::abs(i)) * (2 - std::abs(j)) * (long long)s.at(x + i, y + j);
            ASSERT_EQ(d.at(x, y), kptest::divideNearestEven(a, 16)) << x << "," << y;
        }
    // The last column has no right neighbour, so it must keep the fill even though it lies in the
    // second, shorter chunk of the row.
    EXPECT_EQ(d.at(299, 2), 7);
}

// Rasters without an inset, down to sets of no rows whose width is INT_MIN,
// are left alone (their inset size w - 4 wrapped), and a side other than 3
// or 5 has no table to read.
TEST(FixedGauss, RastersWithoutAnInsetAndOtherSides)
{
    // The 4 x 9 set has rows to spare but 4 - 4 = 0 inset columns, which makes it the ordinary
    // case beside the extreme sizes.
    for (const auto& size : {std::pair{INT_MIN, 0}, std::pair{0, INT_MIN}, std::pair{INT_MAX, 0}, std::pair{4, 9},
                             std::pair{-1, 0}}) {
        SCOPED_TRACE(::testing::Message() << size.first << "x" << size.second);
        PlaneSet3<std::uint8_t> set(size.first, size.second), out(size.first, size.second);
        Plane<std::uint8_t> luma(9, 9);
        kp::setPlane_8u(3, luma);
        // Having nothing to filter counts as success, so the result is 1. The luma plane is a real
        // 9 x 9 raster, so a stray write at its centre would show.
        EXPECT_EQ(kp::gaussLuma5x5_8u(set, luma), 1);
        EXPECT_EQ(kp::gauss5x5_8u_P3(set, out), 1);
        EXPECT_EQ(luma.at(4, 4), 3);
    }
    Plane<std::uint8_t> s(10, 10), d(10, 10);
    fillRandom(s, 3, 0, 255);
    kp::setPlane_8u(3, d);
    for (int n : {7, 4, 0, -1, INT_MIN, INT_MAX}) {
        kp::fixedGaussInset<std::uint8_t>(s.data, s.step, d.data, d.step, 10, 10, n);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(d.at(x, y), 3) << "side " << n;
    }
}

// Brute-force extreme over the window.
Plane<std::uint8_t> windowExtreme(const Plane<std::uint8_t>& src, int rx, int ry, bool max)
{
    // Starting from a copy leaves the source values in the border of rx columns and ry rows, where
    // the window does not fit. The filters under test must therefore copy that border as well as
    // filter the interior.
    Plane<std::uint8_t> out = kptest::copyOf(src);
    for (int y = ry; y < src.height - ry; ++y)
        for (int x = rx; x < src.width - rx; ++x) {
            // The start value is the neutral one for 8-bit samples, 0 for a maximum and 255 for a
            // minimum, so the first sample of the window replaces it or equals it.
            int v = max ? 0 : 255;
            for (int j = -ry; j <= ry; ++j)
                for (int i = -rx; i <= rx; ++i) v = max ? std::max<int>(v, src.at(x + i, y + j)) : std::min<int>(v, src.at(x + i, y + j));
            out.at(x, y) = std::uint8_t(v);
        }
    return out;
}

TEST(RankFilters, MaxMinAndClose)
{
    Plane<std::uint8_t> src(29, 21);
    fillRandom(src, 12, 0, 255);
    // The radii give windows of 3 x 3, 7 x 3 and 1 x 5. The last has no horizontal extent, so its
    // border consists of rows alone.
    for (auto [rx, ry] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{0, 2}}) {
        Plane<std::uint8_t> mx(29, 21), mn(29, 21);
        kp::maxFilter_8u_C1(src, mx, rx, ry);
        kp::minFilter_8u_C1(src, mn, rx, ry);
        EXPECT_TRUE(samePlanes(mx, windowExtreme(src, rx, ry, true))) << rx << "," << ry;
        EXPECT_TRUE(samePlanes(mn, windowExtreme(src, rx, ry, false))) << rx << "," << ry;
    }
    // Closing at offset (rx, ry): max into temp (ring from the plane), min back in place.
    Plane<std::uint8_t> plane = kptest::copyOf(src), temp(29, 21);
    // The zero fill makes a missing ring copy visible: the minimum at column 2 reads columns 0 to
    // 4 of temp, and a leftover 0 there would pull the result down to 0.
    kp::setPlane_8u(0, temp);
    kp::closeFilter_8u_C1(plane, temp, 2, 1, 2, 1);
    const Plane<std::uint8_t> dilated = windowExtreme(src, 2, 1, true);
    const Plane<std::uint8_t> closed = windowExtreme(dilated, 2, 1, false);
    EXPECT_TRUE(samePlanes(plane, closed));
}

// Radii at the ends of the int range: the border strips are copied as for
// any radius (a radius past the plane makes it all border) and the interior
// is filtered only where a window fits; the doubled radii and the interior
// size (w - 2 rx) wrapped before.
TEST(RankFilters, RadiiAtTheEndsOfTheIntRange)
{
    const int W = 9, H = 7;
    Plane<std::uint8_t> src(W, H);
    fillRandom(src, 21, 0, 255);
    const std::pair<int, int> radii[] = {{INT_MAX, 1}, {1, INT_MAX}, {INT_MIN, 1}, {1, INT_MIN}, {-1, 1}};
    for (const auto& [rx, ry] : radii) {
        SCOPED_TRACE(::testing::Message() << rx << "," << ry);
        // The documented border strips over a destination of 5s.
        Plane<std::uint8_t> expected(W, H);
        kp::setPlane_8u(5, expected);
        // The sign tests come first for a reason: H - ry would overflow for INT_MIN, and the short
        // circuit skips it. With radii (-1, 1) rows 0 and 6 come from src and the rest stays 5;
        // with INT_MAX every sample counts as border.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if ((ry > 0 && (y < ry || y >= H - ry)) || (rx > 0 && (x < rx || x >= W - rx)))
                    expected.at(x, y) = src.at(x, y);
        Plane<std::uint8_t> mx(W, H), mn(W, H);
        kp::setPlane_8u(5, mx);
        kp::setPlane_8u(5, mn);
        kp::maxFilter_8u_C1(src, mx, rx, ry);
        kp::minFilter_8u_C1(src, mn, rx, ry);
        EXPECT_TRUE(samePlanes(mx, expected));
        EXPECT_TRUE(samePlanes(mn, expected));
        // Closing and toggling leave a plane they cannot filter as it was.
        Plane<std::uint8_t> plane = kptest::copyOf(src), temp(W, H), lo(W, H), hi(W, H), mask(W, H);
        kp::closeFilter_8u_C1(plane, temp, rx, ry, 0, 0);
        EXPECT_TRUE(samePlanes(plane, src));
        // The toggle reports 1 even when no window fits, so callers cannot use the result to tell
        // whether the plane changed.
        EXPECT_EQ(kp::toggleFilter_8u_C1(plane, rx, ry, lo, hi, mask), 1);
        EXPECT_TRUE(samePlanes(plane, src));
    }
}

TEST(RankFilters, ToggleTakesMinimumAtMidRange)
{
    // The formula gives 0, 2, 5, 7, 10, 12, 15, 17, 20, so the window spans 0 to 20 and its centre
    // 10 sits exactly at mid-range. The three assignments below spell out the values that matter.
    Plane<std::uint8_t> p = kptest::planeOf<std::uint8_t>(3, 3, [](int x, int y) { return (y * 3 + x) * 20 / 8; });
    p.at(1, 1) = 10;
    p.at(0, 0) = 0;
    p.at(2, 2) = 20;
    Plane<std::uint8_t> lo(1, 1), hi(1, 1), mask(1, 1);
    EXPECT_EQ(kp::toggleFilter_8u_C1(p, 1, 1, lo, hi, mask), 1);
    // The comparison with the middle is strict: 10 is not above (0 + 20) / 2, so the sample drops
    // to the minimum and the mask reads 255.
    EXPECT_EQ(p.at(1, 1), 0);
    EXPECT_EQ(lo.at(0, 0), 0);
    EXPECT_EQ(hi.at(0, 0), 20);
    EXPECT_EQ(mask.at(0, 0), 255);

    // The work planes hold just the interior, 20 - 2 by 16 - 2 samples, so their (0, 0) belongs to
    // (1, 1) of the filtered plane.
    Plane<std::uint8_t> q(20, 16), l(18, 14), h(18, 14), m(18, 14);
    fillRandom(q, 4, 0, 255);
    // The toggle works in place, so the reference extremes need the samples as they were before
    // the call.
    const Plane<std::uint8_t> src = kptest::copyOf(q);
    kp::toggleFilter_8u_C1(q, 1, 1, l, h, m);
    const Plane<std::uint8_t> mx = windowExtreme(src, 1, 1, true), mn = windowExtreme(src, 1, 1, false);
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 19; ++x) {
            // The middle is rounded with halves to even: extremes 1 and 20 give 10.5 and so 10,
            // which sends a sample of 10 to the minimum and one of 11 to the maximum.
            const int mid = int(kptest::divideNearestEven(mx.at(x, y) + mn.at(x, y), 2));
            ASSERT_EQ(q.at(x, y), src.at(x, y) > mid ? mx.at(x, y) : mn.at(x, y));
        }
}

TEST(GaussSmoothSet, GatesPerPlaneAndSmoothsWithNineTaps)
{
    PlaneSet3<short> set(24, 18);
    fillRandom(set, 1, -5000, 5000);
    PlaneSet3<short> before(24, 18);
    kp::copyPlaneSet3_16s(set, before);
    // A sigma of 0.39 is too small to open the gate. This call passes no work plane and returns 0;
    // the calls below that pass one return 1, even where nothing is smoothed.
    const float closed[3] = {0.39f, 0.39f, 0.39f};
    EXPECT_EQ(kp::gaussSmoothSet_16s(set, closed, closed), 0);
    // Just the horizontal sigma of plane 2 opens the gate, so planes 0 and 1 must come back
    // unchanged and plane 2 must be smoothed along its rows alone.
    const float sx[3] = {0.39f, 0.39f, 0.5f};
    Plane<short> work(24, 18);
    EXPECT_EQ(kp::gaussSmoothSet_16s(set, sx, closed, work), 1);
    int k[9];
    // computeGauss fills the nine integer taps and returns the divisor that goes with them, so the
    // reference follows the same table as the filter.
    const int sum = kp::computeGauss(k, 9, 0.5f);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 24; ++x) {
                short expected = before.row(p, y)[x];
                // Nine taps reach four samples to each side, so columns 0 to 3 and 20 to 23 of the
                // 24 keep their values.
                if (p == 2 && x >= 4 && x < 20) {
                    long long s = 0;
                    for (int i = 0; i < 9; ++i) s += k[i] * (long long)before.row(2, y)[x + i - 4];
                    expected = short(kptest::divideNearestEven(s, sum));
                }
                ASSERT_EQ(set.row(p, y)[x], expected) << p << " " << x << "," << y;
            }

    PlaneSet3<std::uint8_t> s8(10, 10), s8before(10, 10);
    fillRandom(s8, 3, 0, 255);
    kp::copyPlaneSet3_8u(s8, s8before);
    // Zero sigmas must pass as "no smoothing" in the 8-bit entry too, without a division by the
    // sigma spoiling the set.
    const float zero[3] = {0, 0, 0};
    Plane<std::uint8_t> w8(10, 10);
    EXPECT_EQ(kp::gaussSmoothSet_8u(s8, zero, zero, w8), 1);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(s8.row(p, y)[x], s8before.row(p, y)[x]);
}

}  // namespace
