// Medians of the frame library against brute-force medians of the same windows.
#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kplib/src/median_filters.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kp::Plane;
using kptest::fillRandom;
using kptest::samePlanes;

// 1-D median pass over the inset, other pixels from `outside`.
template <class T>
Plane<T> lineMedian(const Plane<T>& src, const Plane<T>& outside, int inset, bool vertical, int length)
{
    // Starting from a copy of the outside plane leaves a frame of `inset` pixels on every side as
    // it was. A plane no wider or no higher than twice the inset never enters the loops and comes
    // back as that plain copy.
    Plane<T> out = kptest::copyOf(outside);
    for (int y = inset; y < src.height - inset; ++y)
        for (int x = inset; x < src.width - inset; ++x) {
            std::vector<T> v;
            // The minus binds before the division and int division truncates toward zero, so
            // length 5 gives offsets -2 to 2 and length 3 gives -1 to 1. Reads stay inside the
            // plane only while inset is at least length / 2.
            for (int i = -length / 2; i <= length / 2; ++i) v.push_back(vertical ? src.at(x, y + i) : src.at(x + i, y));
            std::sort(v.begin(), v.end());
            out.at(x, y) = v[v.size() / 2];
        }
    return out;
}

// Reference for the two-dimensional filters: it sorts each whole window read from src, never from
// out, so filtered pixels don't feed later windows. Pixels closer than radius to an edge keep
// their source value.
template <class T>
Plane<T> windowMedian(const Plane<T>& src, int radius, bool cross)
{
    Plane<T> out = kptest::copyOf(src);
    for (int y = radius; y < src.height - radius; ++y)
        for (int x = radius; x < src.width - radius; ++x) {
            std::vector<T> v;
            // The square takes (2 * radius + 1) squared samples, 49 for radius 3; the cross takes
            // 4 * radius + 1, so 5 for radius 1. Both counts are odd, which makes the middle of
            // the sorted list the exact median.
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx)
                    if (!cross || dx == 0 || dy == 0) v.push_back(src.at(x + dx, y + dy));
            std::sort(v.begin(), v.end());
            out.at(x, y) = v[v.size() / 2];
        }
    return out;
}

template <class T>
using SeparableFn = int (*)(Plane<T>&, Plane<T>&);

// Runs a filter in place on noise and compares it with two reference line passes; `first` and
// `second` are the pass lengths in the order they run.
template <class T>
void checkSeparable(SeparableFn<T> fn, bool verticalFirst, int first, int second, double lo, double hi)
{
    // Both passes share the border of the longer one: lengths 3 and 5 give 2, so the three-tap
    // pass also skips two pixels at each edge.
    const int inset = std::max(first, second) / 2;
    Plane<T> p(31, 23), temp(31, 23);
    fillRandom(p, 17, lo, hi);
    // Noise from another seed fills temp, so leftover contents that reached the result would show
    // as a mismatch.
    fillRandom(temp, 99, lo, hi);
    const Plane<T> src = kptest::copyOf(p);
    EXPECT_EQ(fn(p, temp), 1);
    // First pass into temp (its border strips copied from the plane), second back.
    const Plane<T> mid = lineMedian(src, src, inset, verticalFirst, first);
    // Windows near the inset reach into the border of mid, which still holds source pixels.
    const Plane<T> ref = lineMedian(mid, src, inset, !verticalFirst, second);
    EXPECT_TRUE(samePlanes(p, ref));
}

TEST(SeparableMedian, AllVariantsMatchMedianOfMedians)
{
    checkSeparable<std::uint8_t>(kp::medianSeparable5_8u, true, 5, 5, 0, 255);
    // Values this far apart differ by up to 60000, more than 16 bits can hold, so comparing by a
    // 16-bit difference would fail here.
    checkSeparable<short>(kp::medianSeparable5_16s, true, 5, 5, -30000, 30000);
    checkSeparable<std::uint8_t>(kp::medianSeparable5x3_8u, true, 3, 5, 0, 255);
    checkSeparable<short>(kp::medianSeparable5x3_16s, true, 3, 5, -300, 300);
    checkSeparable<std::uint8_t>(kp::medianSeparable3_8u, true, 3, 3, 0, 255);
    // This one runs along the rows first. A median of medians depends on the pass order, so the
    // reference has to swap its passes too.
    checkSeparable<short>(kp::medianSeparable5HV_16s, false, 5, 5, -30000, 30000);
}

TEST(SeparableMedian, ThinLinesAndSpots)
{
    auto plane = [](int w, int h, auto f) { return kptest::planeOf<std::uint8_t>(w, h, f); };
    // A bright spot inside goes; the border keeps its odd pixel.
    Plane<std::uint8_t> spot = plane(12, 10, [](int x, int y) { return (x == 5 && y == 5) || (x == 0 && y == 4) ? 200 : 10; });
    Plane<std::uint8_t> temp(12, 10);
    kp::medianSeparable3_8u(spot, temp);
    EXPECT_EQ(spot.at(5, 5), 10);
    EXPECT_EQ(spot.at(0, 4), 200);
    // Three rows first: a one-pixel line goes, a two-pixel line stays.
    Plane<std::uint8_t> thin = plane(16, 12, [](int, int y) { return y == 6 ? 250 : 0; });
    Plane<std::uint8_t> thick = plane(16, 12, [](int, int y) { return y == 6 || y == 7 ? 250 : 0; });
    Plane<std::uint8_t> wideTemp(16, 12);
    kp::medianSeparable5x3_8u(thin, wideTemp);
    kp::medianSeparable5x3_8u(thick, wideTemp);
    // At row 6 the thin line's column holds 0, 250, 0 with median 0; the thick one holds 0, 250,
    // 250 with median 250. The pass along the rows then sees equal values.
    EXPECT_EQ(thin.at(8, 6), 0);
    EXPECT_EQ(thick.at(8, 6), 250);
    EXPECT_EQ(thick.at(8, 7), 250);
    // A temp smaller than the plane is refused with the plane untouched.
    const Plane<std::uint8_t> before = kptest::copyOf(thin);
    // temp is still the 12 x 10 plane from the spot check, against 16 x 12 here.
    EXPECT_EQ(kp::medianSeparable5x3_8u(thin, temp), 0);
    EXPECT_TRUE(samePlanes(thin, before));
    // A plane no larger than the window's border keeps every value.
    Plane<std::uint8_t> tiny = plane(4, 3, [](int x, int y) { return 40 * x + y; }), tinyTemp(4, 3);
    const Plane<std::uint8_t> tinyBefore = kptest::copyOf(tiny);
    // With an inset of 2, x would run from 2 to below 2, so nothing is filtered, yet the call
    // reports success.
    EXPECT_EQ(kp::medianSeparable5_8u(tiny, tinyTemp), 1);
    EXPECT_TRUE(samePlanes(tiny, tinyBefore));
}

TEST(MedianByType, TypesMatchWindowsAndOthersOnlyCopy)
{
    struct Case { int type, radius; bool cross; };
    // Type 1 is the five-pixel cross; types 2, 3 and 4 are full squares of 3, 5 and 7 pixels a
    // side.
    for (Case c : {Case{1, 1, true}, Case{2, 1, false}, Case{3, 2, false}, Case{4, 3, false}}) {
        Plane<short> p(21, 19), scratch;
        fillRandom(p, 30u + c.type, -1000, 1000);
        const Plane<short> src = kptest::copyOf(p);
        EXPECT_EQ(kp::medianByType_16s(p, c.type, scratch), 1);
        EXPECT_TRUE(samePlanes(p, windowMedian(src, c.radius, c.cross))) << "type " << c.type;
        // The scratch ends up holding the unfiltered source, although it was passed in without a
        // size.
        EXPECT_TRUE(samePlanes(scratch, src));

        Plane<std::uint8_t> q(21, 19);
        fillRandom(q, 60u + c.type, 0, 255);
        const Plane<std::uint8_t> qsrc = kptest::copyOf(q);
        kp::medianByType_8u(q, c.type);
        EXPECT_TRUE(samePlanes(q, windowMedian(qsrc, c.radius, c.cross))) << "type " << c.type;
    }
    Plane<short> p(9, 9), scratch;
    fillRandom(p, 5, -10, 10);
    const Plane<short> src = kptest::copyOf(p);
    // Type 7 selects no window: the plane keeps its values, but the scratch still receives the
    // copy.
    kp::medianByType_16s(p, 7, scratch);
    EXPECT_TRUE(samePlanes(p, src));
    EXPECT_TRUE(samePlanes(scratch, src));
}

TEST(MedianByType, CrossKeepsASpotWithTwoLikeNeighbours)
{
    Plane<short> lone = kptest::planeOf<short>(7, 7, [](int x, int y) { return x == 3 && y == 3 ? 9 : 1; });
    Plane<short> joined = kptest::planeOf<short>(7, 7, [](int x, int y) { return y == 3 && x >= 2 && x <= 4 ? 9 : 1; });
    kp::medianByType_16s(lone, 1);
    kp::medianByType_16s(joined, 1);
    // The cross around the lone spot sorts to 1, 1, 1, 1, 9 and gives 1; with both row neighbours
    // set it is 1, 1, 9, 9, 9 and gives 9.
    EXPECT_EQ(lone.at(3, 3), 1);
    EXPECT_EQ(joined.at(3, 3), 9);
}

TEST(MedianByType, FloatAndSetsGoThroughSixteenBits)
{
    Plane<float> f(8, 8);
    kp::setPlane_32f(2.5f, f);
    kp::medianByType_32f(f, 2);
    // The check includes the outermost pixels, which no 3 x 3 window filters, so the border must
    // lose its fraction as well.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(f.at(x, y), 2.0f);

    kp::PlaneSet3<float> set(15, 13);
    fillRandom(set, 8, -100, 100);
    // Type 9 has no window, so the third plane shows the 16-bit conversion alone.
    const int types[3] = {1, 3, 9};
    kp::PlaneSet3<short> expected(15, 13);
    // The expected planes come from the single-plane overload and must be built before the set is
    // filtered in place below.
    for (int k = 0; k < 3; ++k) {
        Plane<float> one(15, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 15; ++x) one.at(x, y) = set.row(k, y)[x];
        kp::medianByType_32f(one, types[k]);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 15; ++x) expected.row(k, y)[x] = short(one.at(x, y));
    }
    kp::medianByType_32f(set, types);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 15; ++x) ASSERT_EQ(set.row(k, y)[x], float(expected.row(k, y)[x]));

    kp::PlaneSet3<short> s16(11, 9);
    fillRandom(s16, 3, -50, 50);
    Plane<short> p1(11, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) p1.at(x, y) = s16.row(1, y)[x];
    kp::medianByType_16s(s16, 2);
    const Plane<short> r1 = windowMedian(p1, 1, false);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 11; ++x) ASSERT_EQ(s16.row(1, y)[x], r1.at(x, y));
}

// Planes of no pixels whose other side lies at an end of the int range are
// left as they are by every type, where the window medians' inset bounds
// (width - radius) of such a width wrapped. The caller's scratch still takes
// the plane's size.
TEST(MedianByType, PlanesOfNoPixelsAtTheEndsOfTheIntRange)
{
    const int sizes[][2] = {{INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}, {-1, 0}};
    for (const auto& size : sizes)
        for (int type = 1; type <= 4; ++type) {
            const int w = size[0], h = size[1];
            SCOPED_TRACE(::testing::Message() << w << "x" << h << " type " << type);
            // The scratch starts at 3 x 3 so that the size checks below can't pass without it
            // being resized.
            Plane<short> s(w, h), scratch(3, 3);
            Plane<std::uint8_t> b(w, h);
            Plane<float> f(w, h);
            kp::PlaneSet3<short> set(w, h);
            kp::PlaneSet3<float> fset(w, h);
            const int types[3] = {type, type, type};
            EXPECT_EQ(kp::medianByType_16s(s, type, scratch), 1);
            EXPECT_EQ(kp::medianByType_8u(b, type), 1);
            EXPECT_EQ(kp::medianByType_32f(f, type), 1);
            EXPECT_EQ(kp::medianByType_16s(set, type), 1);
            EXPECT_EQ(kp::medianByType_32f(fset, types), 1);
            EXPECT_EQ(scratch.width, w);
            EXPECT_EQ(scratch.height, h);
            EXPECT_EQ(f.width, w);
            EXPECT_EQ(f.height, h);
        }
}

}  // namespace
