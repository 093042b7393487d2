// Base/detail split of float images: steps from the strength, the robust
// pre-smoothing feeding the grid, outliers, and the three-plane round trip.
#include "zvenhlib/cblf32f.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/support/gridreference.h"
#include "zvutils/zvgaussblur.h"

namespace {

using Plane = GIMG<float>;
using zvtest::fillPlane;
using zvtest::planePixels;

TEST(BLF32fSteps, StrengthSetsRangeAndSpatialStep)
{
    const struct {
        float strength;
        float rangeStep;
        int spatialStep;
    } cases[] = {{0.0f, 0.005f, 20}, {-1.0f, 0.005f, 20}, {0.1f, 0.0714286f, 73},
                 {1.0f, 0.2f, 176},  {5.0f, 0.2f, 176},   {0.28f, 0.19999999f, 175}};
    for (const auto& c : cases) {
        EXPECT_NEAR(CBLF32f::rangeStepFor(c.strength), c.rangeStep, 1e-6f) << c.strength;
        EXPECT_EQ(CBLF32f::spatialStepFor(c.strength), c.spatialStep) << c.strength;
    }
    // Just below 0.2 in single precision, so not clamped, yet one spatial step less.
    EXPECT_LT(CBLF32f::rangeStepFor(0.28f), 0.2f);
}

// The base the split should produce, built from its definition: quantise to
// 16 bits, 5x5 cross median inside a two-pixel frame, back to float, blur
// with sigma 2, then the bilateral grid guided by that copy.
std::vector<float> expectedBase(const std::vector<float>& in, int w, int h, float strength)
{
    std::vector<int> q(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        q[i] = int(std::nearbyint(std::clamp(in[i] * 65535.0f, 0.0f, 65535.0f)));
    std::vector<int> m = q;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            std::vector<int> v;
            for (int d = -2; d <= 2; ++d) {
                v.push_back(q[std::size_t(y + d) * w + x]);
                if (d != 0)
                    v.push_back(q[std::size_t(y) * w + x + d]);
            }
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            m[std::size_t(y) * w + x] = v[4];
        }
    Plane smooth(w, h);
    std::vector<float> s(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        s[i] = float(m[i]) * (1.0f / 65535.0f);
    fillPlane(smooth, s);
    guassFilter(&smooth, 2.0f, 2.0f);
    Plane base(w, h);
    fillPlane(base, planePixels(smooth));
    CBilateralGrid grid;
    EXPECT_EQ(grid.setup(w, h, CBLF32f::spatialStepFor(strength), 0, 0.0f, 1.0f, CBLF32f::rangeStepFor(strength)),
              0);
    EXPECT_EQ(grid.filter(&base, &smooth, 0.0f), 0);
    return planePixels(base);
}

TEST(BLF32fSplit, BaseIsTheGridOfThePreSmoothedCopyAndDetailTheRest)
{
    // One object for all: its work images follow the size and are reused
    // for a size seen before.
    const struct {
        int w, h;
        float strength;
    } cases[] = {{61, 43, 0.0f}, {40, 35, 0.1f}, {23, 9, 1.0f}, {4, 3, 0.3f}, {23, 9, 0.05f}, {23, 9, 0.6f}};
    CBLF32f split;
    unsigned seed = 2;
    for (const auto& c : cases) {
        std::vector<float> in = zvtest::patchy(c.w, c.h, seed++);
        in[std::size_t(c.h / 2) * c.w + c.w / 2] = 1.0f;  // an outlier inside
        Plane image(c.w, c.h), detail(c.w, c.h);
        fillPlane(image, in);
        ASSERT_EQ(split.proc(&image, &detail, c.strength), 0);
        const std::vector<float> base = planePixels(image), rest = planePixels(detail);
        EXPECT_EQ(base, expectedBase(in, c.w, c.h, c.strength)) << c.w << "x" << c.h;
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(rest[i], in[i] - base[i]) << i;
    }
}

TEST(BLF32fSplit, OutliersLeaveTheBaseInsideButNotInTheFrame)
{
    const int w = 48, h = 40;
    std::vector<float> in(std::size_t(w) * h, 0.5f);
    in[std::size_t(20) * w + 24] = 1.0f;  // inside: the cross median removes it
    in[std::size_t(1) * w + 1] = 1.0f;    // in the two-pixel frame: kept
    Plane image(w, h), detail(w, h);
    fillPlane(image, in);
    CBLF32f split;
    ASSERT_EQ(split.proc(&image, &detail, 0.0f), 0);
    EXPECT_NEAR(image.row(20)[24], 0.5f, 2e-5f);
    EXPECT_NEAR(detail.row(20)[24], 0.5f, 2e-5f);
    EXPECT_GT(image.row(1)[1], 0.75f);
    // Elsewhere a flat image is its own base, up to the 16-bit quantisation.
    EXPECT_NEAR(image.row(35)[8], 0.5f, 2e-5f);
    EXPECT_NEAR(detail.row(35)[8], 0.0f, 2e-5f);
}

TEST(BLF32fSplit, RegionsOfDifferentSizesChangeNothing)
{
    Plane image(20, 10), detail(20, 11);
    const std::vector<float> a = zvtest::randomValues(200, 1, 0.0f, 1.0f);
    fillPlane(image, a);
    std::vector<float> d(220, -3.0f);
    fillPlane(detail, d);
    CBLF32f split;
    EXPECT_EQ(split.proc(&image, &detail, 0.5f), 2);
    EXPECT_EQ(planePixels(image), a);
    EXPECT_EQ(planePixels(detail), d);

    Plane p0(20, 10), p1(20, 10), p2(19, 10);
    fillPlane(p0, a);
    fillPlane(p1, a);
    CBLF32fP3 three;
    EXPECT_EQ(three.proc(&p0, &p1, &p2), 2);
    EXPECT_EQ(planePixels(p0), a);
    EXPECT_EQ(planePixels(p1), a);
}

TEST(BLF32fP3, DetailLayersGoBackOntoTheirBases)
{
    const int w = 50, h = 37;
    const std::vector<float> a = zvtest::patchy(w, h, 1), b = zvtest::patchy(w, h, 2),
                             c = zvtest::randomValues(w * h, 3, 0.0f, 1.0f);
    Plane p0(w, h), p1(w, h), p2(w, h);
    fillPlane(p0, a);
    fillPlane(p1, b);
    fillPlane(p2, c);
    CBLF32fP3 three;
    three.strengths[0] = 0.0f;
    three.strengths[1] = 0.2f;
    three.strengths[2] = 1.0f;
    ASSERT_EQ(three.proc(&p0, &p1, &p2), 0);
    EXPECT_LT(zvtest::maxAbsDiff(planePixels(p0), a), 1e-6);
    EXPECT_LT(zvtest::maxAbsDiff(planePixels(p1), b), 1e-6);
    EXPECT_LT(zvtest::maxAbsDiff(planePixels(p2), c), 1e-6);
}

}  // namespace
