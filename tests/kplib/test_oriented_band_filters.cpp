// Gaussian band splits and the multi-scale oriented band filters.
#include <gtest/gtest.h>

#include <cmath>

#include "kplib/src/gauss_filters.h"
#include "kplib/src/oriented_band_filters.h"
#include "kplib/src/oriented_kernels.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;

// Four groups of three equal values, falling from 40 to 10. The one-plane and three-plane filters
// below are all handed these same arrays.
const float kNoise[12] = {40, 40, 40, 30, 30, 30, 20, 20, 20, 10, 10, 10};
const float kK[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};

TEST(GaussBandSplits, LowPlusHighRebuildsTheSource)
{
    // Both splits overwrite their source with the remainder, so orig has to be saved before the
    // first call for the later comparisons.
    PlaneSet3<float> src(30, 27), orig, low, ref;
    kptest::fillRandom(src, 9, -500, 500);
    kp::copyPlaneSet3_32f(src, orig);
    ASSERT_EQ(kp::guassLPFHPF(src, low, 2.5f), 1);
    kp::copyPlaneSet3_32f(orig, ref);  // the columns the filter leaves open
    ASSERT_EQ(kp::guassFilter(orig, ref, 2.5f), 1);
    // Repeats the split through the routine that takes a work plane. The comparison is bit-exact,
    // so both routines must keep the same order of float arithmetic.
    PlaneSet3<float> serialSrc, serialLow;
    kp::copyPlaneSet3_32f(orig, serialSrc);
    Plane<float> work;
    ASSERT_EQ(kp::gaussSplitPlaneSet3_32f(serialSrc, serialLow, work, 2.5f), 1);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 27; ++y)
            for (int x = 0; x < 30; ++x) {
                ASSERT_EQ(low.row(c, y)[x], ref.row(c, y)[x]);
                ASSERT_EQ(src.row(c, y)[x], orig.row(c, y)[x] - ref.row(c, y)[x]);
                ASSERT_EQ(serialLow.row(c, y)[x], ref.row(c, y)[x]);
                ASSERT_EQ(serialSrc.row(c, y)[x], src.row(c, y)[x]);
            }

    // One plane: the low-pass is the 16-bit rounding guassFilter, src the remainder.
    Plane<float> one(26, 25), oneOrig, oneLow, oneRef;
    kptest::fillRandom(one, 10, 0, 3000);
    kp::copyPlane_32f(one, oneOrig);
    kp::copyPlane_32f(one, oneRef);
    // Filters in place, so oneRef has to start as a copy of the unsplit plane.
    kp::guassFilter(oneRef, 1.5f, 1.5f);
    ASSERT_EQ(kp::gaussSplitPlane_32f(one, oneLow, 1.5f), 1);
    EXPECT_TRUE(kptest::samePlanes(oneLow, oneRef));
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 26; ++x)
            ASSERT_EQ(one.at(x, y), oneOrig.at(x, y) - oneLow.at(x, y));

    // Without filtering (sigma <= 0.4) low is src and src becomes zero.
    PlaneSet3<float> flat, flatLow;
    kp::copyPlaneSet3_32f(orig, flat);
    ASSERT_EQ(kp::guassLPFHPF(flat, flatLow, 0.3f), 1);
    EXPECT_EQ(flatLow.row(2, 5)[7], orig.row(2, 5)[7]);
    EXPECT_EQ(flat.row(2, 5)[7], 0.0f);
}

TEST(OrientedBandFilters, RefusesSmallImagesAndBadOrientations)
{
    const float hi[4] = {1, 1, 1, 1};
    Plane<short> img(24, 40), ref;
    kptest::fillRandom(img, 1, 0, 1000);
    kp::copyPlane_16s(img, ref);
    // A width of 24 is refused even though the height of 40 is ample. The calls below put the 24
    // in the height instead, so each dimension is tested on its own.
    EXPECT_EQ(kp::zywledgeBands_16s_C1IR(img, 2, kNoise, kK, hi, 4, 4, 0), 0);
    EXPECT_TRUE(kptest::samePlanes(img, ref));
    Plane<float> f(40, 24);
    EXPECT_EQ(kp::zywledgeBands_32f_C1IR(f, kNoise, kK, hi, 4, 4, 0), 0);
    PlaneSet3<short> set(30, 30);
    kptest::fillRandom(set, 2, 0, 1000);
    const short before = set.row(1, 3)[4];
    // At 30 x 30 the size is acceptable, which leaves the orientation count of 6 as the reason for
    // the refusal.
    EXPECT_EQ(kp::zywledgeBands_16s_P3IR(set, 2, kNoise, kK, hi, 6, 4, 0), 0);
    EXPECT_EQ(set.row(1, 3)[4], before);
    PlaneSet3<float> rgb(30, 24);
    EXPECT_EQ(kp::zywldn4scale_32fRGB_P3IR(rgb, kNoise, kK, hi, 4, 4, 0), 0);

    // 25 x 25 is one pixel past the refused 24, which pins the size limit from both sides.
    Plane<short> ok(25, 25);
    kptest::fillRandom(ok, 3, 0, 1000);
    EXPECT_EQ(kp::zywledgeBands_16s_C1IR(ok, 0, kNoise, kK, hi, 8, 2, 0), 1);
}

TEST(OrientedBandFilters, ClosedGatesLeaveTheCoarseLowPass)
{
    // With the upper limit and the lower limit (last argument) both 0, every weight is clamped to
    // 0 whatever the noise values, so no detail is added back.
    const float zero[4] = {0, 0, 0, 0};
    Plane<short> img(34, 30);
    kptest::fillRandom(img, 4, 0, 4000);
    Plane<float> expect;
    kp::convertPlane_16s32f(img, expect);
    kp::guassFilter(expect, 6.0f, 6.0f);  // s[0] of four bands
    Plane<short> expect16;
    // Filtering is done in float and converted to 16 bits once at the end. Rounding earlier could
    // break the exact match.
    kp::convertPlane_32f16s(expect, expect16);
    ASSERT_EQ(kp::zywledgeBands_16s_C1IR(img, 0, kNoise, kK, zero, 4, 4, 0.0f), 1);
    EXPECT_TRUE(kptest::samePlanes(img, expect16));  // border included
}

// With every gate open (W = 1) the bands add back up to the full even response,
// so the interior becomes low + sum over orientations of even * detail.
TEST(OrientedBandFilters, OpenGatesRebuildTheEvenResponses)
{
    // Upper and lower limits of 1 clamp every weight to exactly 1, so kNoise and kK have no
    // influence on the result.
    const float one[4] = {1, 1, 1, 1};
    for (int orientations : {4, 8}) {
        Plane<float> img(36, 32);
        kptest::fillRandom(img, 5u + orientations, 0, 4000);
        Plane<float> detail, low;
        // The split turns detail into the high band, and the filter under test later overwrites
        // img, so this copy must come first.
        kp::copyPlane_32f(img, detail);
        kp::gaussSplitPlane_32f(detail, low, 5.0f);  // s[0] of three bands
        const kp::OrientedKernelTable* t = kp::orientedKernelTable(orientations);
        const int n = t->size, a = t->anchor;
        ASSERT_EQ(kp::zywledgeBands_32f_C1IR(img, kNoise, kK, one, orientations, 3, 1.0f), 1);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 36; ++x) {
                // Pixels within 8 of an edge are expected to hold the low band alone. In this 36 x
                // 32 plane the interior is x 8 to 27 and y 8 to 23. The kernel is applied
                // unflipped around its anchor, and since the sum is in double while the filter
                // works in float, the match is only to 0.05.
                double expect = low.at(x, y);
                if (x >= 8 && y >= 8 && x < 28 && y < 24)
                    for (int p = 0; p < orientations; ++p)
                        for (int r = 0; r < n; ++r)
                            for (int c = 0; c < n; ++c)
                                expect += t->even(p)[r * n + c] * detail.at(x + c - a, y + r - a);
                ASSERT_NEAR(img.at(x, y), expect, 0.05) << x << " " << y << " orientations " << orientations;
            }
    }
}

TEST(OrientedBandFilters, BandCountsAndPathsAgree)
{
    // Limits that differ per band, with a lower limit of 0.1, let the weights vary, so a wrong
    // band count or limit order would show in the output.
    const float hi[4] = {1.0f, 0.8f, 0.9f, 1.0f};
    Plane<short> src(40, 36);
    kptest::fillRandom(src, 6, 0, 4000);
    Plane<short> four, other;
    kp::copyPlane_16s(src, four);
    ASSERT_EQ(kp::zywledgeBands_16s_C1IR(four, 0, kNoise, kK, hi, 4, 4, 0.1f), 1);
    // Band counts of 0, 1 and 5 are accepted, not refused, and must give exactly the four-band
    // result. The filter works in place, so each pass starts from a fresh copy of src.
    for (int bands : {0, 1, 5}) {
        kp::copyPlane_16s(src, other);
        ASSERT_EQ(kp::zywledgeBands_16s_C1IR(other, 0, kNoise, kK, hi, 4, bands, 0.1f), 1);
        EXPECT_TRUE(kptest::samePlanes(other, four)) << bands << " bands";
    }

    // The parallel float set filter and the serial 16-bit one share the arithmetic.
    PlaneSet3<short> set(40, 36);
    kptest::fillRandom(set, 8, 0, 4000);
    PlaneSet3<float> rgb;
    // The float copy has to be taken before set is filtered in place.
    kp::convertPlaneSet3_16s32f(set, rgb);
    ASSERT_EQ(kp::zywledgeBands_16s_P3IR(set, 0, kNoise, kK, hi, 8, 3, 0.1f), 1);
    ASSERT_EQ(kp::zywldn4scale_32fRGB_P3IR(rgb, kNoise, kK, hi, 8, 3, 0.1f), 1);
    // The 16-bit result is rounded and the float one is not, so they may differ by up to half a
    // unit: 812.4 against 812 passes. The extra 0.001 absorbs float error at exact halves.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_NEAR(rgb.row(c, y)[x], set.row(c, y)[x], 0.5f + 1e-3f) << c << " " << x << " " << y;
}

}  // namespace
