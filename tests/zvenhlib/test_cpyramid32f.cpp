/*
 * Checks the float image pyramid at two depths: the reduce and expand steps against plain
 * double-precision references, and CPyramid32f through build, collapse, getDetail and allocate.
 * The round-trip tests split a random source into levels, rebuild it and compare pixel by pixel.
 * Success is 0 for build, collapse and getDetail but 1 for allocate; 2 marks a band of the wrong
 * size and 4 a refused request. A refused build keeps the levels, their count and the Laplacian
 * flag.
 */
#include "zvenhlib/cpyramid32f.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "nltestkit.h"
#include "platform/zvp_pyramid.h"

namespace {

using nltest::Img;

// Plain definitions of the two steps on a row-major w x h vector.
std::vector<float> reduceRef(const std::vector<float>& a, int w, int h)
{
    // Reflects an index about the edge pixel without repeating it: with n = 7, -1 becomes 1 and 7
    // becomes 5. The kernel reaches 2 pixels out, so one reflection is enough only for n of at
    // least 3.
    auto m = [](int i, int n) { return i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i; };
    const float k[5] = {1, 4, 6, 4, 1};
    std::vector<float> out;
    for (int y = 0; y < (h + 1) / 2; ++y)
        for (int x = 0; x < (w + 1) / 2; ++x) {
            double s = 0;
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i) s += k[j] * k[i] * a[m(2 * y + j - 2, h) * w + m(2 * x + i - 2, w)];
            // The weights of one axis add up to 16, hence 256 for both.
            out.push_back(static_cast<float>(s / 256));
        }
    return out;
}

std::vector<float> expandRef(const std::vector<float>& a, int w, int h)
{
    // The two ends differ: before the start the index reflects to 1, past the end it stays on the
    // last sample. The reflection needs at least two samples.
    auto at = [](int i, int n) { return i < 0 ? 1 : i >= n ? n - 1 : i; };
    // An even output o sits on sample o / 2 and weights it 6/8 against 1/8 for each neighbour; an
    // odd one averages the two samples around it. With n = 5, o = 9 gives i = 4 and at(5) = 4, so
    // the last output copies the last sample.
    auto axis = [&](int o, int n, int* idx, double* wt) {
        const int i = o / 2;
        if (o % 2 == 0) {
            idx[0] = at(i - 1, n), idx[1] = i, idx[2] = at(i + 1, n);
            wt[0] = 1 / 8.0, wt[1] = 6 / 8.0, wt[2] = 1 / 8.0;
        } else {
            // The third weight is 0, but its index is still read in the sum and must be valid.
            idx[0] = i, idx[1] = at(i + 1, n), idx[2] = i;
            wt[0] = 0.5, wt[1] = 0.5, wt[2] = 0;
        }
    };
    std::vector<float> out;
    for (int y = 0; y < 2 * h; ++y)
        for (int x = 0; x < 2 * w; ++x) {
            int iy[3], ix[3];
            double wy[3], wx[3];
            axis(y, h, iy, wy);
            axis(x, w, ix, wx);
            double s = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) s += wy[j] * wx[i] * a[iy[j] * w + ix[i]];
            out.push_back(static_cast<float>(s));
        }
    return out;
}

TEST(Pyramid32f, ReduceAndExpandMatchTheirDefinitions)
{
    // Even sides, odd sides, and a height of 3, the smallest reduceRef can reflect. Halving rounds
    // up: 7 x 5 reduces to 4 x 3.
    for (const auto& [w, h] : {std::pair{12, 10}, std::pair{7, 5}, std::pair{16, 3}}) {
        Img src(w, h);
        nltest::fillRandom(src, w * h);
        const std::vector<float> a = nltest::pixels(src);
        Img half((w + 1) / 2, (h + 1) / 2), twice(2 * w, 2 * h);
        zvp::pyrReduce5x5_32f(src.row(0), src.step, {w, h}, half.row(0), half.step);
        zvp::pyrExpand5x5_32f(src.row(0), src.step, {w, h}, twice.row(0), twice.step);
        const std::vector<float> r = reduceRef(a, w, h), e = expandRef(a, w, h), gotR = nltest::pixels(half),
                                 gotE = nltest::pixels(twice);
        for (std::size_t i = 0; i < r.size(); ++i) ASSERT_NEAR(gotR[i], r[i], 1e-6) << w << "x" << h << " at " << i;
        for (std::size_t i = 0; i < e.size(); ++i) ASSERT_NEAR(gotE[i], e[i], 1e-6) << w << "x" << h << " at " << i;
    }
}

TEST(Pyramid32f, LaplacianCollapseReproducesTheSource)
{
    // Two levels need sides that are multiples of 4: 75 rows are padded to 76 and halve to 38 and
    // 19, while 100 columns need no padding.
    Img src(100, 75), back(100, 75);
    nltest::fillRandom(src, 9);
    CPyramid32f p;
    ASSERT_EQ(p.build(&src, 2, true), 0);
    EXPECT_EQ(p.level(0)->width, 100);
    EXPECT_EQ(p.level(0)->height, 76);
    EXPECT_EQ(p.level(1)->width, 50);
    EXPECT_EQ(p.level(2)->height, 19);
    const GIMG<float>* reused = p.level(1);
    ASSERT_EQ(p.build(&src, 2, true), 0);
    EXPECT_EQ(p.level(1), reused);
    ASSERT_EQ(p.collapse(&back), 0);
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_NEAR(back.row(y)[x], src.row(y)[x], 1e-5) << x << "," << y;
    EXPECT_EQ(p.build(&src, 0, true), 4);
    EXPECT_EQ(p.build(&src, 8, false), 4);
    EXPECT_EQ(p.levels, 2);
}

TEST(Pyramid32f, DetailBandsOfAGaussianPyramid)
{
    Img flat(40, 30), band(40, 30), wrong(40, 29);
    for (int y = 0; y < 30; ++y) std::fill_n(flat.row(y), 40, 0.6f);
    CPyramid32f p;
    ASSERT_EQ(p.build(&flat, 1, false), 0);
    EXPECT_EQ(p.level(0)->row(29)[39], 0.6f);  // padded base repeats the source
    EXPECT_EQ(p.getDetail(0, &wrong), 2);
    // On a constant image the band is zero only if the weights of both steps add up to 1 at the
    // borders too.
    ASSERT_EQ(p.getDetail(0, &band), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_NEAR(band.row(y)[x], 0.0f, 1e-6);
    EXPECT_EQ(p.getDetail(1, &band), 4);  // no coarser level to expand
    // Band plus the expanded coarse level is the Gaussian level again.
    Img src(40, 30), base(40, 30);
    nltest::fillRandom(src, 2);
    ASSERT_EQ(p.build(&src, 1, false), 0);
    // The copy must come before getDetail, which leaves the expanded coarse level in level(0); the
    // sum below relies on that.
    nltest::copy(*p.level(0), base);
    ASSERT_EQ(p.getDetail(0, &band), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_NEAR(band.row(y)[x] + p.level(0)->row(y)[x], base.row(y)[x], 1e-6);
    CPyramid32f lap;
    ASSERT_EQ(lap.build(&src, 1, true), 0);
    EXPECT_EQ(lap.getDetail(0, &band), 4);
}

}  // namespace

namespace {

TEST(Pyramid32f, AllocateMakesUnpaddedClearedLevels)
{
    CPyramid32f pyr;
    // The stored count after construction is 0: level 0 alone.
    ASSERT_EQ(pyr.allocate(100, 75), 1);
    ASSERT_NE(pyr.level(0), nullptr);
    EXPECT_EQ(pyr.level(0)->width, 100);
    EXPECT_EQ(pyr.level(0)->height, 75);
    EXPECT_EQ(pyr.level(1), nullptr);

    // allocate takes its level count from this field and halves by rounding down: 75 gives 37 and
    // 18, where a padded build gives 38 and 19.
    pyr.levels = 2;
    ASSERT_EQ(pyr.allocate(101, 75), 1);
    const int sizes[3][2] = {{101, 75}, {50, 37}, {25, 18}};
    for (int k = 0; k <= 2; ++k) {
        const Img* l = pyr.level(k);
        ASSERT_NE(l, nullptr) << k;
        EXPECT_EQ(l->width, sizes[k][0]) << k;
        EXPECT_EQ(l->height, sizes[k][1]) << k;
        for (int y = 0; y < l->height; ++y)
            for (int x = 0; x < l->width; ++x) ASSERT_EQ(l->row(y)[x], 0.0f) << k;
    }
    EXPECT_EQ(pyr.level(3), nullptr);
    // Nothing built yet: collapse hands out the cleared base.
    Img out(101, 75);
    // Fills the row checked below, so a zero there proves that collapse wrote it.
    std::fill_n(out.row(0), 101, 1.0f);
    EXPECT_EQ(pyr.collapse(&out), 0);
    EXPECT_EQ(out.row(0)[100], 0.0f);

    // A build replaces the unpadded levels by padded ones.
    Img src(101, 75);
    nltest::fillRandom(src, 2);
    ASSERT_EQ(pyr.build(&src, 2, false), 0);
    EXPECT_EQ(pyr.level(0)->width, 104);
    EXPECT_EQ(pyr.level(2)->height, 19);

    // A smallest level without pixels is refused, the levels kept.
    pyr.levels = 3;
    // After three halvings 7 columns leave 0, 0 rows stay 0 and -8 columns leave -1.
    for (const auto& [w, h] : {std::pair{7, 40}, std::pair{40, 0}, std::pair{-8, 16}})
        EXPECT_EQ(pyr.allocate(w, h), 4) << w << "x" << h;
    EXPECT_EQ(pyr.level(0)->width, 104);
}

// A region within 2^levels of INT_MAX pads past the int range: refused with
// the levels kept, before a pixel of the (borrowed, far smaller) view is read.
TEST(Pyramid32f, PaddedSizesPastTheIntRangeAreRefused)
{
    const int big = std::numeric_limits<int>::max();
    Img src(40, 30);
    nltest::fillRandom(src, 7);
    CPyramid32f pyr;
    ASSERT_EQ(pyr.build(&src, 2, true), 0);
    const std::vector<float> band = nltest::pixels(*pyr.level(0));
    float pixel = 0.5f;
    // Seven levels pad to multiples of 128, and the largest that fits a 32-bit int is INT_MAX -
    // 127. A width of INT_MAX - 126 is therefore the first to be refused, as it would pad to 2^31.
    struct Case { int w, h, levels; } refused[] = {
        {big, 30, 1}, {40, big, 1}, {big, big, 3}, {big - 126, 30, 7}, {40, big - 1, 2},
    };
    for (const auto& c : refused) {
        Img view(c.w, c.h, &pixel, 64);
        EXPECT_EQ(pyr.build(&view, c.levels, false), 4) << c.w << "x" << c.h << " at " << c.levels;
        // The refused call asked for a Gaussian pyramid, so a flag that is still true shows the
        // request was not stored.
        EXPECT_TRUE(pyr.laplacian);
        EXPECT_EQ(pyr.levels, 2);
        EXPECT_EQ(nltest::pixels(*pyr.level(0)), band);
    }
}

// Regions with a side of 0 or less give levels without pixels along it, and
// collapsing into a destination region of a side of 0 or less copies nothing.
TEST(Pyramid32f, RegionsWithoutPixels)
{
    const int small = std::numeric_limits<int>::min();
    float pixel = 0.5f;
    for (const auto& [w, h] : {std::pair{0, 30}, std::pair{-1, 30}, std::pair{small, 30}, std::pair{40, -1},
                               std::pair{40, small}}) {
        Img view(w, h, &pixel, 64);
        CPyramid32f lap;
        ASSERT_EQ(lap.build(&view, 2, true), 0) << w << "x" << h;
        // The side with pixels is padded as usual (30 rows become 32 and end at 8), while a zero
        // or negative side becomes 0.
        EXPECT_EQ(lap.level(0)->width, w > 0 ? 40 : 0);
        EXPECT_EQ(lap.level(2)->height, h > 0 ? 8 : 0);
        Img back(40, 30);
        nltest::fillRandom(back, 3);
        const std::vector<float> kept = nltest::pixels(back);
        ASSERT_EQ(lap.collapse(&back), 0);
        EXPECT_EQ(nltest::pixels(back), kept) << w << "x" << h;
    }
    Img src(40, 30), back(40, 30);
    nltest::fillRandom(src, 8);
    nltest::fillRandom(back, 9);
    const std::vector<float> kept = nltest::pixels(back);
    CPyramid32f lap;
    ASSERT_EQ(lap.build(&src, 2, true), 0);
    for (const int w : {0, -1, small}) {
        // The view borrows the pixels of back, so a stray write by collapse would show up there.
        Img view(w, 30, back.data, back.step);
        ASSERT_EQ(lap.collapse(&view), 0) << w;
        EXPECT_EQ(nltest::pixels(back), kept) << w;
    }
    EXPECT_EQ(pixel, 0.5f);
}

// levels is a public field: a count above the levels a build made must not
// reach past them. collapse works on the levels held, getDetail refuses an
// index without a held coarser level, and level() has nothing beyond them.
TEST(Pyramid32f, LevelCountsBeyondTheBuildStayWithinIt)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    Img src(40, 30);
    nltest::fillRandom(src, 5);
    for (const int count : {3, 7, 8, 100, big}) {
        CPyramid32f lap;
        ASSERT_EQ(lap.build(&src, 2, true), 0);
        lap.levels = count;
        Img back(40, 30);
        ASSERT_EQ(lap.collapse(&back), 0);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_NEAR(back.row(y)[x], src.row(y)[x], 1e-5) << count;
    }
    // Counts at or below the build collapse as many levels as they say: none
    // leaves the finest band.
    for (const int count : {0, -1, small}) {
        CPyramid32f lap;
        ASSERT_EQ(lap.build(&src, 2, true), 0);
        const std::vector<float> band = nltest::pixels(*lap.level(0));
        lap.levels = count;
        Img back(40, 30);
        ASSERT_EQ(lap.collapse(&back), 0);
        // Padding added only rows (30 to 32), so 40 is also the row length of the band.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(back.row(y)[x], band[y * 40 + x]) << count;
    }

    CPyramid32f g;
    ASSERT_EQ(g.build(&src, 1, false), 0);
    // 20 x 15 is the size of level 1, so a refusal at index 1 comes from the lack of a level 2 and
    // not from the band size, which would return 2.
    Img band(20, 15), untouched(20, 15);
    nltest::fillRandom(band, 6);
    nltest::copy(band, untouched);
    // In {2, 1} the count allows the index but no coarser level is held; in {0, 0} level 1 is held
    // but the count rules it out.
    struct Case { int levels, index; } refused[] = {{2, 1}, {7, 1}, {8, 7}, {big, 1}, {big, 8}, {big, 100},
                                                    {big, big}, {big, -1}, {big, small}, {1, 1}, {0, 0}};
    for (const auto& c : refused) {
        g.levels = c.levels;
        EXPECT_EQ(g.getDetail(c.index, &band), 4) << c.levels << ", " << c.index;
        EXPECT_EQ(nltest::pixels(band), nltest::pixels(untouched));
    }
    g.levels = big;
    Img full(40, 30);
    EXPECT_EQ(g.getDetail(0, &full), 0);
    for (const int k : {2, 7, 8, -1, big, small}) EXPECT_EQ(g.level(k), nullptr) << k;
}

}  // namespace
