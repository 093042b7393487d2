// Median-then-grid smoothing of a float plane: each stage against its
// definition, the stage selection, and work image reuse.
#include "zvenhlib/cgimgshortpair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "zvenhlib/support/gridreference.h"

namespace {

using Plane = GIMG<float>;
using zvtest::fillPlane;
using zvtest::planePixels;

// The median stage by its definition: 16-bit round trip everywhere, the
// cross median of the given radius at least two pixels in from the edges.
std::vector<float> expectedMedian(const std::vector<float>& in, int w, int h, int radius)
{
    std::vector<int> q(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        q[i] = int(std::nearbyint(std::clamp(in[i] * 32767.0f, -32768.0f, 32767.0f)));
    std::vector<int> m = q;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            std::vector<int> v;
            for (int d = -radius; d <= radius; ++d) {
                v.push_back(q[std::size_t(y + d) * w + x]);
                if (d != 0)
                    v.push_back(q[std::size_t(y) * w + x + d]);
            }
            std::sort(v.begin(), v.end());
            m[std::size_t(y) * w + x] = v[v.size() / 2];
        }
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = float(m[i]) * 3.0518509e-05f;
    return out;
}

std::vector<float> gridFiltered(std::vector<float> v, int w, int h, int spatialStep, float rangeStep)
{
    Plane p(w, h);
    fillPlane(p, v);
    CBilateralGrid grid;
    EXPECT_EQ(grid.setup(w, h, spatialStep, 0, 0.0f, 1.0f, rangeStep), 0);
    EXPECT_EQ(grid.filter(&p, &p, 0.0f), 0);
    return planePixels(p);
}

TEST(ShortPairSmooth, StagesFollowTheModeAndTheGridSettings)
{
    const int w = 37, h = 26;
    const std::vector<float> in = zvtest::randomValues(w * h, 4, 0.0f, 1.0f);
    const struct {
        int mode;
        float rangeStep;
        int spatialStep;
        int result;
        int radius;     // median stage: 0 none
        bool gridRuns;
    } cases[] = {
        {3, 0.0f, 8, 4, 1, false},      // the defaults: median only
        {5, 0.0f, 8, 4, 2, false},
        {0, 0.01f, 8, 0, 0, true},      // grid only
        {5, 0.05f, 4, 0, 2, true},      // both
        {3, 0.004f, 8, 4, 1, false},    // range step not above 0.004
        {3, 0.00401f, 8, 4, 1, false},  // above it, but more range bins than the grid has
        {3, 0.05f, 3, 4, 1, false},     // spatial step not above 3
    };
    for (const auto& c : cases) {
        CGIMGShortPair pair;
        pair.medianMode = c.mode;
        pair.rangeStep = c.rangeStep;
        pair.spatialStep = c.spatialStep;
        Plane p(w, h);
        fillPlane(p, in);
        EXPECT_EQ(pair.smooth(&p), c.result) << "mode " << c.mode << " r " << c.rangeStep;
        std::vector<float> expected = c.radius ? expectedMedian(in, w, h, c.radius) : in;
        if (c.gridRuns)
            expected = gridFiltered(expected, w, h, c.spatialStep, c.rangeStep);
        EXPECT_EQ(planePixels(p), expected) << "mode " << c.mode << " r " << c.rangeStep;
    }
}

TEST(ShortPairSmooth, UnknownMedianModeLeavesThePlaneAlone)
{
    const std::vector<float> in = zvtest::randomValues(20 * 12, 2, 0.0f, 1.0f);
    for (int mode : {4, 1, -3}) {
        CGIMGShortPair pair;
        pair.medianMode = mode;
        pair.rangeStep = 0.05f;
        Plane p(20, 12);
        fillPlane(p, in);
        EXPECT_EQ(pair.smooth(&p), 4);
        EXPECT_EQ(planePixels(p), in);
    }
}

TEST(ShortPairSmooth, WorkImagesFollowThePlaneSize)
{
    CGIMGShortPair pair;
    Plane a(30, 20), b(30, 20), c(25, 20);
    fillPlane(a, zvtest::randomValues(600, 1, 0.0f, 1.0f));
    fillPlane(b, zvtest::randomValues(600, 2, 0.0f, 1.0f));
    fillPlane(c, zvtest::randomValues(500, 3, 0.0f, 1.0f));
    pair.smooth(&a);
    const GIMG<short>* first = pair.shortIn();
    ASSERT_NE(first, nullptr);
    pair.smooth(&b);
    EXPECT_EQ(pair.shortIn(), first);
    pair.smooth(&c);
    ASSERT_NE(pair.shortIn(), nullptr);
    EXPECT_EQ(pair.shortIn()->width, 25);
    EXPECT_EQ(pair.shortOut()->width, 25);
    // A reused pair gives what a fresh one gives.
    const std::vector<float> in = zvtest::randomValues(500, 4, 0.0f, 1.0f);
    Plane d(25, 20);
    fillPlane(d, in);
    pair.smooth(&d);
    EXPECT_EQ(planePixels(d), expectedMedian(in, 25, 20, 1));
}

TEST(ShortPairFailures, DamagedGuardRowThrows103FromTheDestructor)
{
    auto damage = [](const GIMG<short>* image) {
        auto* guard = const_cast<short*>(image->row(image->height));
        guard[0] = 0;
    };
    Plane p(16, 16);
    fillPlane(p, std::vector<float>(256, 0.5f));
    int thrown = 0;
    try {
        CGIMGShortPair pair;
        pair.smooth(&p);
        damage(pair.shortIn());
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 103);
    // Not while another exception unwinds.
    try {
        CGIMGShortPair pair;
        pair.smooth(&p);
        damage(pair.shortOut());
        throw 9;
    } catch (int code) {
        EXPECT_EQ(code, 9);
    }
    // Dropping a damaged pair for a new size throws too, and the next call recovers.
    CGIMGShortPair pair;
    pair.smooth(&p);
    damage(pair.shortIn());
    Plane q(12, 12);
    fillPlane(q, std::vector<float>(144, 0.25f));
    EXPECT_THROW(pair.smooth(&q), int);
    EXPECT_EQ(pair.smooth(&q), 4);
    EXPECT_EQ(pair.shortIn()->width, 12);
}

}  // namespace
