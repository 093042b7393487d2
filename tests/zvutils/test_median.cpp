// Median filtering of float planes through 16-bit quantisation, and the
// 16-bit cross median with its margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/zvp_alloc.h"
#include "platform/zvp_round.h"
#include "zvutils/zvmedian.h"

namespace {

// Flattens a plane row by row, taking p.width samples from each row, so any padding that step adds
// is left out. Sample (x, y) lands at index y * width + x, which the brute-force test relies on.
std::vector<float> values(const GIMG<float>& p)
{
    std::vector<float> v;
    for (int y = 0; y < p.height; ++y)
        v.insert(v.end(), p.row(y), p.row(y) + p.width);
    return v;
}

// Seeds a new generator on each call, so a plane's content depends only on its size, the seed and
// the range, not on the order of the tests.
void fillRandom(GIMG<float>& p, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.row(y)[x] = dist(rng);
}

TEST(MedianFilter, QuantisesOverTheRangeAndRestores)
{
    // hi 1, lo 0: scale 65435, mid 0.5.
    const struct {
        // A median leaves a constant plane as it is, so only the quantisation shows. The code is
        // (in - mid) * scale, rounded and saturated to a short: 0.25 gives -0.25 * 65435 =
        // -16358.75, hence -16359, while 3.0 gives about 163588 and stops at 32767.
        float in;
        short code;
    } cases[] = {{0.5f, 0}, {0.25f, -16359}, {1.0f, 32718}, {0.0f, -32718}, {3.0f, 32767}, {-2.0f, -32768}};
    for (const auto& c : cases) {
        GIMG<float> p(3, 3);
        for (int y = 0; y < 3; ++y)
            std::fill(p.row(y), p.row(y) + 3, c.in);
        GIMG<float>* planes[1] = {&p};
        const int sizes[1] = {1};
        EXPECT_EQ(medianFilter(planes, 1, sizes, 1.0f, 0.0f), 1);
        // The comparison below is exact, so this repeats the restoring arithmetic in float:
        // multiply by the reciprocal of the scale, then add mid. The saturated 3.0 comes back as
        // about 1.0008.
        const float expected = static_cast<float>(c.code) * (1.0f / 65435.0f) + 0.5f;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(p.row(y)[x], expected) << c.in;
        if (c.in >= 0.0f && c.in <= 1.0f) {
            EXPECT_NEAR(p.row(1)[1], c.in, 1.0f / 65435.0f);
        }
    }
}

TEST(MedianFilter, EachSizeMatchesAQuantisedBruteForceMedian)
{
    const int w = 31, h = 23;
    const float hi = 4.0f, lo = -2.0f;
    const float scale = 65435.0f / (hi - lo), mid = (hi + lo) * 0.5f;
    // size entry -> (cross?, radius)
    const struct {
        int size;
        bool cross;
        int radius;
    } kinds[] = {{1, true, 1}, {2, true, 2}, {3, false, 3}, {4, false, 4}, {5, false, 5}, {9, false, 5}};
    for (const auto& k : kinds) {
        GIMG<float> p(w, h), untouched(w, h);
        // Samples reach half a unit past both limits so that saturation is covered too: with scale
        // 65435 / 6 and mid 1, a sample of 4.5 would need code 38170 and is held at 32767.
        fillRandom(p, 40 + k.size, lo - 0.5f, hi + 0.5f);
        fillRandom(untouched, 99, lo, hi);
        const std::vector<float> before = values(p), otherBefore = values(untouched);

        GIMG<float>* planes[2] = {&p, &untouched};
        const int sizes[2] = {k.size, 0};
        EXPECT_EQ(medianFilter(planes, 2, sizes, hi, lo), 1);
        EXPECT_EQ(values(untouched), otherBefore) << "a plane with size 0 stays bit-identical";

        std::vector<short> q(before.size());
        for (std::size_t i = 0; i < q.size(); ++i)
            q[i] = zvp::cvt32f16s((before[i] - mid) * scale);
        const std::vector<float> after = values(p);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                short code = q[static_cast<std::size_t>(y) * w + x];
                const int r = k.radius;
                // Only pixels whose whole window fits are filtered: for radius 5 these are columns
                // 5 to 25 and rows 5 to 17. The rest keep their own code, so they still go through
                // quantisation and are not bit-identical to the input.
                if (x >= r && x < w - r && y >= r && y < h - r) {
                    std::vector<short> win;
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            if (!k.cross || dx == 0 || dy == 0)
                                win.push_back(q[static_cast<std::size_t>(y + dy) * w + x + dx]);
                    // The window has an odd count, 4r + 1 for a cross and (2r + 1) squared for a
                    // square, so the element at size / 2 is the true median.
                    std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
                    code = win[win.size() / 2];
                }
                ASSERT_EQ(after[static_cast<std::size_t>(y) * w + x], static_cast<float>(code) * (1.0f / scale) + mid)
                    << "size " << k.size << " at " << x << "," << y;
            }
    }
}

TEST(MedianFilter, EmptyRangeChangesNothing)
{
    GIMG<float> p(8, 8);
    fillRandom(p, 3, 0.0f, 1.0f);
    const std::vector<float> before = values(p);
    GIMG<float>* planes[1] = {&p};
    const int sizes[1] = {3};
    // With hi equal to lo the scale would be 65435 / 0, so the call has to succeed without
    // quantising anything.
    EXPECT_EQ(medianFilter(planes, 1, sizes, 0.5f, 0.5f), 1);
    EXPECT_EQ(values(p), before);
}

TEST(MedianFilter, WorkImageAllocationFailureThrows102AndKeepsThePlane)
{
    GIMG<float> p(8, 8);
    fillRandom(p, 5, 0.0f, 1.0f);
    const std::vector<float> before = values(p);
    GIMG<float>* planes[1] = {&p};
    const int sizes[1] = {2};
    // Both allocators must fail, because an image falls back to the system one when the first
    // gives nothing. The plane is created before this point so that it gets its buffer.
    zvp::ScopedAllocFailure image(zvp::AllocKind::Image);
    zvp::ScopedAllocFailure system(zvp::AllocKind::System);
    int code = 0;
    try {
        medianFilter(planes, 1, sizes, 1.0f, 0.0f);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, zvcode::kImageAlloc);
    EXPECT_EQ(values(p), before);
}

TEST(MedianCross16s, MarginsFollowN)
{
    // An impulse on a flat plane at each distance from the edge.
    const int w = 9, h = 9;
    const struct {
        // The impulse sits in column 4 at row distance, so only the vertical margin decides. The
        // margin is 1 for n = 1 and 2 for n = 2; n = 5 still filters at distance 2, so its margin
        // is no wider. With n = 0 nothing is filtered.
        int n, distance;
        bool removed;
    } cases[] = {{0, 3, false}, {1, 1, true}, {1, 0, false}, {2, 2, true}, {2, 1, false}, {5, 2, true}};
    for (const auto& c : cases) {
        GIMG<short> p(w, h);
        for (int y = 0; y < h; ++y)
            std::fill(p.row(y), p.row(y) + w, 100);
        p.row(c.distance)[4] = 5000;
        EXPECT_EQ(medianCross_16s(&p, c.n), 1);
        EXPECT_EQ(p.row(c.distance)[4], c.removed ? 100 : 5000) << "n " << c.n << " distance " << c.distance;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y != c.distance || x != 4) {
                    // A single impulse is outvoted in the window of each neighbour, so it must not
                    // spread.
                    ASSERT_EQ(p.row(y)[x], 100);
                }
    }
}

}  // namespace
