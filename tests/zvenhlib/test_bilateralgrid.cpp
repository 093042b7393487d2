// The bilateral grid filter against a plain reference of the grid algorithm,
// plus its set-up rules, temporal blending and failure handling.
#include "zvenhlib/BilateralFilter.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"
#include "zvenhlib/support/gridreference.h"

namespace {

using Plane = GIMG<float>;

using zvtest::fillPlane;
using zvtest::planePixels;

// Filters a copy of img (guided by guide, or by itself when guide is empty).
std::vector<float> runFilter(CBilateralGrid& grid, const std::vector<float>& img, const std::vector<float>& guide,
                             int w, int h, float temporalWeight = 0.0f)
{
    Plane p(w, h);
    fillPlane(p, img);
    if (guide.empty()) {
        EXPECT_EQ(grid.filter(&p, &p, temporalWeight), 0);
    } else {
        Plane g(w, h);
        fillPlane(g, guide);
        EXPECT_EQ(grid.filter(&p, &g, temporalWeight), 0);
    }
    return planePixels(p);
}

TEST(BilateralGridSetup, GridDimensions)
{
    const struct {
        int w, h, step;
        float lo, hi, rstep;
        int cellsX, cellsY, bins;
    } cases[] = {
        {100, 96, 16, 0.0f, 1.0f, 0.05f, 11, 10, 24},
        {100, 96, 16, 0.0f, 1.0f, 0.01f, 11, 10, 104},
        {100, 96, 16, 0.0f, 1.0f, 0.0041f, 11, 10, 248},
        {7, 5, 2, -0.5f, 0.5f, 0.3f, 8, 7, 8},
        // An empty range: padding and border bins only.
        {7, 5, 2, 0.25f, 0.25f, 0.1f, 8, 7, 4},
        // A step past any image size: one data cell each way.
        {100, 96, INT_MAX, 0.0f, 1.0f, 0.05f, 5, 5, 24},
    };
    for (const auto& c : cases) {
        CBilateralGrid g;
        ASSERT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 0) << c.rstep;
        EXPECT_EQ(g.cellsX(), c.cellsX);
        EXPECT_EQ(g.cellsY(), c.cellsY);
        EXPECT_EQ(g.rangeBins(), c.bins) << c.rstep;
    }
}

TEST(BilateralGridSetup, RefusedSettingsChangeNothing)
{
    const float nan = std::nanf("");
    const struct {
        int w, h, step;
        float lo, hi, rstep;
    } refused[] = {
        {100, 96, 1, 0.0f, 1.0f, 0.05f},    // spatial step below 2
        {100, 96, 16, 0.0f, 1.0f, 0.004f},  // would need 254 range bins
        {100, 96, 16, 0.0f, 1.0f, 0.0f},    // no range step
        {100, 96, 16, 0.0f, 1.0f, -0.1f},
        {100, 96, 16, 1.0f, 0.0f, 0.05f},   // reversed range
        {100, 96, 16, 0.0f, nan, 0.05f},
        {0, 96, 16, 0.0f, 1.0f, 0.05f},     // empty image
        {100, 0, 16, 0.0f, 1.0f, 0.05f},
        {-1, 96, 16, 0.0f, 1.0f, 0.05f},
        {100, INT_MIN, 16, 0.0f, 1.0f, 0.05f},
        {INT_MIN, INT_MIN, 2, 0.0f, 1.0f, 0.05f},
    };
    CBilateralGrid g;
    ASSERT_EQ(g.setup(30, 20, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    const float* grid = g.normalisedGrid();
    for (const auto& c : refused) {
        EXPECT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 5) << c.step << " " << c.rstep;
        EXPECT_EQ(g.cellsX(), 12);
        EXPECT_EQ(g.rangeBins(), 14);
        EXPECT_EQ(g.normalisedGrid(), grid);
    }
    // Still set up as before.
    const std::vector<float> img(600, 0.5f);
    EXPECT_EQ(zvtest::maxAbsDiff(runFilter(g, img, {}, 30, 20), img), 0.0);
    // spatialStep 2 is the smallest accepted.
    EXPECT_EQ(g.setup(30, 20, 2, 0, 0.0f, 1.0f, 0.1f), 0);
}

// The cell count of an axis, ceil(pixels / step) + 4, for any ints: an axis
// without pixels, a step below 1 or a count past the int range has none.
TEST(BilateralGridSetup, CellsOfAnAxis)
{
    const struct {
        int pixels, step, cells;
    } cases[] = {
        {100, 16, 11},         {96, 16, 10},       {1, 2, 5},            {7, 2, 8},
        {INT_MAX, 2, (INT_MAX / 2 + 1) + 4},       {INT_MAX, INT_MAX, 5}, {INT_MAX - 4, 1, INT_MAX},
        {INT_MAX - 3, 1, -1},  {INT_MAX, 1, -1},   {0, 2, -1},           {-1, 2, -1},
        {INT_MIN, 2, -1},      {INT_MIN, -1, -1},  {100, 0, -1},         {100, -1, -1},
        {100, INT_MIN, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zvenh::gridCells(c.pixels, c.step), c.cells) << c.pixels << " / " << c.step;
}

// The splat and slice helpers take a mapping from any caller. A spatial step
// below 1, which no grid has, maps no pixel to a cell: the splat only fills
// the grids (a negative step must not count rows from below 0), the slice
// leaves the planes alone (no division by 0, no cell left of the first).
TEST(BilateralGridCore, SpatialStepsBelowOneTouchNoPixel)
{
    const int w = 9, h = 7;
    const zvenh::GridShape shape{zvenh::gridCells(w, 2), zvenh::gridCells(h, 2), 8};
    const auto n = static_cast<std::size_t>(shape.elements());
    Plane guide(w, h), image(w, h);
    fillPlane(guide, zvtest::randomValues(w * h, 3, 0.0f, 1.0f));
    const std::vector<float> pixels = zvtest::randomValues(w * h, 4, 0.0f, 1.0f);
    std::vector<unsigned char> columns(static_cast<std::size_t>(zvenh::sliceScratchBytes(w)));
    for (const int step : {0, -1, INT_MIN}) {
        const zvenh::GridMapping map{step, 0.0f, 1.0f, 0.25f};
        fillPlane(image, pixels);
        std::vector<float> weights(n, -1.0f), values(n, -1.0f);
        const IMG<float, 1>* sources[1] = {&image};
        float* valueGrids[1] = {values.data()};
        zvenh::splatGrid(guide, sources, 1, weights.data(), valueGrids, shape, map, 0.5f);
        EXPECT_EQ(weights, std::vector<float>(n, 0.5f)) << "step " << step;
        EXPECT_EQ(values, std::vector<float>(n, 0.0f)) << "step " << step;

        const std::vector<float> grid(n, 3.0f);
        const float* grids[1] = {grid.data()};
        IMG<float, 1>* outputs[1] = {&image};
        zvenh::sliceGrid(guide, outputs, grids, 1, shape, map, columns.data());
        EXPECT_EQ(planePixels(image), pixels) << "step " << step;
    }
}

TEST(BilateralGridFilter, MatchesPlainGridAlgorithm)
{
    const struct {
        int w, h, step;
        float lo, hi, rstep;
        bool joint;
    } cases[] = {
        {37, 29, 4, 0.0f, 1.0f, 0.1f, false},   // range a whole number of steps: values at 1 hit the top
        {37, 29, 3, 0.0f, 1.0f, 0.07f, false},
        {16, 16, 8, 0.0f, 1.0f, 0.25f, false},  // image a whole number of cells
        {41, 23, 5, 0.1f, 0.8f, 0.05f, true},   // guide partly outside the range
        {9, 7, 2, -1.0f, 2.0f, 0.2f, true},
        {23, 17, 3, 0.5f, 0.5f, 0.1f, true},    // empty range: every guide value at 0.5
        {37, 29, INT_MAX, 0.0f, 1.0f, 0.1f, true},  // one cell: the next cell's first row is past the int range
    };
    unsigned seed = 11;
    for (const auto& c : cases) {
        const int n = c.w * c.h;
        const std::vector<float> img = c.joint ? zvtest::randomValues(n, seed++, -0.2f, 1.2f) : zvtest::patchy(c.w, c.h, seed++);
        const std::vector<float> guide = c.joint ? zvtest::randomValues(n, seed++, -0.3f, 1.3f) : img;
        CBilateralGrid g;
        ASSERT_EQ(g.setup(c.w, c.h, c.step, 0, c.lo, c.hi, c.rstep), 0);
        const std::vector<float> out = runFilter(g, img, c.joint ? guide : std::vector<float>{}, c.w, c.h);
        const std::vector<float> ref = zvtest::referenceBilateralGrid(img, guide, c.w, c.h, c.step, c.lo, c.hi, c.rstep,
                                                       g.cellsX(), g.cellsY(), g.rangeBins());
        EXPECT_LT(zvtest::maxAbsDiff(out, ref), 2e-6) << c.w << "x" << c.h << " step " << c.step << " r " << c.rstep;
    }
}

TEST(BilateralGridFilter, ConstantImagesComeBackUnchanged)
{
    // Including the very ends of the range, and a range of one value.
    const struct {
        float value, lo, hi, rstep;
    } cases[] = {
        {0.37f, 0.0f, 1.0f, 0.05f}, {1.0f, 0.0f, 1.0f, 0.05f}, {0.0f, 0.0f, 1.0f, 0.1f},
        {1.0f, 0.0f, 1.0f, 0.0041f}, {0.25f, 0.25f, 0.25f, 0.1f}, {-0.4f, -0.61176f, 0.46275f, 0.0045f},
    };
    for (const auto& c : cases) {
        CBilateralGrid g;
        ASSERT_EQ(g.setup(45, 31, 4, 0, c.lo, c.hi, c.rstep), 0);
        const std::vector<float> img(45 * 31, c.value);
        const std::vector<float> out = runFilter(g, img, {}, 45, 31);
        EXPECT_LT(zvtest::maxAbsDiff(out, img), 1e-6) << c.value << " in " << c.lo << ".." << c.hi;
    }
}

TEST(BilateralGridFilter, KeepsEdgesThatSpanManyRangeBins)
{
    // Two flat halves 0.2 and 0.8: a range step of 0.05 keeps them apart,
    // so each side keeps its level right up to the edge.
    const int w = 64, h = 40;
    std::vector<float> img(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img[std::size_t(y) * w + x] = x < 29 ? 0.2f : 0.8f;
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 8, 0, 0.0f, 1.0f, 0.05f), 0);
    const std::vector<float> out = runFilter(g, img, {}, w, h);
    EXPECT_LT(zvtest::maxAbsDiff(out, img), 1e-5);
}

TEST(BilateralGridFilter, GuideOutsideTheRangeActsAsItsEnds)
{
    const int w = 33, h = 21;
    const std::vector<float> img = zvtest::randomValues(w * h, 5, 0.0f, 1.0f);
    std::vector<float> wild = zvtest::randomValues(w * h, 6, -2.0f, 3.0f);
    std::vector<float> clamped = wild;
    for (float& v : clamped)
        v = std::clamp(v, 0.2f, 0.7f);
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 3, 0, 0.2f, 0.7f, 0.05f), 0);
    EXPECT_EQ(runFilter(g, img, wild, w, h), runFilter(g, img, clamped, w, h));
}

TEST(BilateralGridFilter, SizeMismatchLeavesTheImageAlone)
{
    CBilateralGrid g;
    Plane img(20, 10), guide(20, 10), other(21, 10);
    fillPlane(img, zvtest::randomValues(200, 1, 0.0f, 1.0f));
    const std::vector<float> before = planePixels(img);
    EXPECT_EQ(g.filter(&img, &guide, 0.0f), 2);  // before any setup
    ASSERT_EQ(g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(g.filter(&img, &other, 0.0f), 2);
    EXPECT_EQ(g.filter(&other, &other, 0.0f), 2);
    guide.shiftRoi(1, 0);
    EXPECT_EQ(g.filter(&img, &guide, 0.0f), 2);
    img.shiftRoi(0, 1);  // full size fits, the region does not
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 2);
    img.resetRoi();
    EXPECT_EQ(planePixels(img), before);
}

TEST(BilateralGridTemporal, BlendsWithThePreviousGridOnlyWithinASequence)
{
    const int w = 40, h = 30;
    const std::vector<float> a = zvtest::patchy(w, h, 1), b = zvtest::patchy(w, h, 2), guide = zvtest::patchy(w, h, 3);
    CBilateralGrid plain;
    ASSERT_EQ(plain.setup(w, h, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    const std::vector<float> fa = runFilter(plain, a, guide, w, h);
    const std::vector<float> fb = runFilter(plain, b, guide, w, h);
    ASSERT_NE(fa, fb);

    CBilateralGrid t;
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(runFilter(t, a, guide, w, h, 0.9f), fa);  // the first call never blends
    EXPECT_EQ(runFilter(t, b, guide, w, h, 1.0f), fa);  // all of the previous grid
    EXPECT_EQ(runFilter(t, b, guide, w, h, 7.0f), fa);  // above 1 acts as 1
    EXPECT_EQ(runFilter(t, b, guide, w, h, -3.0f), fb); // below 0 acts as 0

    // A half share lies between the two results.
    runFilter(t, a, guide, w, h, 0.0f);
    const std::vector<float> half = runFilter(t, b, guide, w, h, 0.5f);
    for (std::size_t i = 0; i < half.size(); ++i)
        ASSERT_NEAR(half[i], 0.5f * (fa[i] + fb[i]), 1e-5f) << i;

    // Setup again with the same values: same arrays, but a new sequence.
    const float* grid = t.normalisedGrid();
    ASSERT_EQ(t.setup(w, h, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(t.normalisedGrid(), grid);
    EXPECT_EQ(runFilter(t, b, guide, w, h, 1.0f), fb);
}

TEST(BilateralGridFilter, SameResultForAnyThreadCount)
{
    const int w = 301, h = 203;
    const std::vector<float> img = zvtest::patchy(w, h, 9), guide = zvtest::randomValues(w * h, 10, 0.0f, 1.0f);
    CBilateralGrid g;
    ASSERT_EQ(g.setup(w, h, 6, 0, 0.0f, 1.0f, 0.04f), 0);
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::vector<float> one = runFilter(g, img, guide, w, h);
    omp_set_num_threads(std::max(threads, 4));
    const std::vector<float> many = runFilter(g, img, guide, w, h);
    omp_set_num_threads(threads);
    EXPECT_EQ(one, many);
}

// Overwrites the guard word that follows the normalised grid.
void damageGuard(CBilateralGrid& g)
{
    auto* grid = const_cast<float*>(g.normalisedGrid());
    const std::size_t n = std::size_t(g.cellsX()) * g.cellsY() * g.rangeBins();
    const float junk = 1.0f;
    std::memcpy(grid + n, &junk, sizeof junk);
}

TEST(BilateralGridFailures, DamagedGuardWordThrowsAfterFreeingEverything)
{
    CBilateralGrid g;
    ASSERT_EQ(g.setup(20, 10, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    damageGuard(g);
    EXPECT_THROW(
        {
            try {
                g.release();
            } catch (int code) {
                EXPECT_EQ(code, 104);
                throw;
            }
        },
        int);
    EXPECT_EQ(g.normalisedGrid(), nullptr);
    // Usable again after a new setup.
    ASSERT_EQ(g.setup(20, 10, 4, 1, 0.0f, 1.0f, 0.1f), 0);
    const std::vector<float> img(200, 0.5f);
    EXPECT_LT(zvtest::maxAbsDiff(runFilter(g, img, {}, 20, 10), img), 1e-6);

    // The destructor throws too, but not while another exception unwinds.
    EXPECT_THROW(
        {
            CBilateralGrid d;
            d.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
            damageGuard(d);
        },
        int);
    try {
        CBilateralGrid d;
        d.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
        damageGuard(d);
        throw 7;
    } catch (int code) {
        EXPECT_EQ(code, 7);
    }
}

TEST(BilateralGridFailures, AllocationFailureThrowsAndALaterSetupRecovers)
{
    CBilateralGrid g;
    {
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Signal);
        EXPECT_THROW(
            {
                try {
                    g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f);
                } catch (int code) {
                    EXPECT_EQ(code, 1);
                    throw;
                }
            },
            int);
    }
    Plane img(20, 10);
    fillPlane(img, std::vector<float>(200, 0.5f));
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 2);  // nothing to filter with
    ASSERT_EQ(g.setup(20, 10, 4, 0, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_EQ(g.filter(&img, &img, 0.0f), 0);
}

}  // namespace
