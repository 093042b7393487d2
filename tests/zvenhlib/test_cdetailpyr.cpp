#include "zvenhlib/cdetailpyr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cupsample2x.h"

namespace {

using Img16 = GIMG<unsigned short>;

std::unique_ptr<Img16> randomImage(int w, int h, unsigned seed, int hi = 32767)
{
    auto img = std::make_unique<Img16>(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(0, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->row(y)[x] = static_cast<unsigned short>(v(rng));
    return img;
}

using Grid = std::vector<std::vector<int>>;

Grid gridOf(const Img16& img)
{
    Grid g(img.roiHeight, std::vector<int>(img.roiWidth));
    for (int y = 0; y < img.roiHeight; ++y)
        for (int x = 0; x < img.roiWidth; ++x)
            g[y][x] = img.roiRow(y)[x];
    return g;
}

// One guide reduction from its definition: interior 3x3 Gaussian (sum / 16,
// halves to even), frame kept, every second sample, and for an odd extent
// the last column / row repeating the one before.
Grid reduceReference(const Grid& f)
{
    const int h = int(f.size()), w = int(f[0].size());
    Grid s = f;
    for (int y = 1; y + 1 < h; ++y)
        for (int x = 1; x + 1 < w; ++x) {
            int sum = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    sum += (2 - std::abs(i)) * (2 - std::abs(j)) * f[y + j][x + i];
            int q = sum / 16;
            const int r = sum % 16;
            if (r > 8 || (r == 8 && q % 2))
                ++q;
            s[y][x] = q;
        }
    const int nw = (w + 1) / 2, nh = (h + 1) / 2;
    Grid c(nh, std::vector<int>(nw));
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            c[y][x] = s[std::max(std::min(2 * y, 2 * (h / 2) - 2), 0)][std::max(std::min(2 * x, 2 * (w / 2) - 2), 0)];
    return c;
}

TEST(DetailPyr, BuildReducesTheGuideTrack)
{
    // Extents of 1 keep their one sample at every level.
    struct Case { int w, h, n; } cases[] = {{101, 100, 2}, {64, 48, 3}, {13, 9, 3}, {1, 7, 3}, {9, 1, 2}, {1, 1, 3}};
    for (const auto& c : cases) {
        auto guide = randomImage(c.w, c.h, 3);
        auto layer = randomImage(c.w, c.h, 4);
        CDetailPyr pyr;
        ASSERT_EQ(pyr.build(guide.get(), layer.get(), c.n), 0);
        EXPECT_EQ(pyr.nLevels, c.n);
        Grid want = gridOf(*guide);
        for (int i = 1; i <= c.n; ++i) {
            want = reduceReference(want);
            ASSERT_EQ(pyr.guides[i]->roiWidth, int(want[0].size()));
            ASSERT_EQ(pyr.guides[i]->roiHeight, int(want.size()));
            EXPECT_EQ(gridOf(*pyr.guides[i]), want) << c.w << "x" << c.h << " level " << i;
            EXPECT_EQ(pyr.layers[i]->roiWidth, pyr.guides[i]->roiWidth);
            EXPECT_EQ(gridOf(*pyr.layers[i]), Grid(want.size(), std::vector<int>(want[0].size(), 0)));
        }
        for (int i = c.n + 1; i <= 3; ++i)
            EXPECT_EQ(pyr.guides[i], nullptr);
    }
    // 101 x 100: level 1 is 51 x 50.
    auto g = randomImage(101, 100, 5), l = randomImage(101, 100, 6);
    CDetailPyr pyr;
    ASSERT_EQ(pyr.build(g.get(), l.get(), 1), 0);
    EXPECT_EQ(pyr.guides[1]->roiWidth, 51);
    EXPECT_EQ(pyr.guides[1]->roiHeight, 50);
}

TEST(DetailPyr, LevelCountsAndRebuilds)
{
    auto g = randomImage(40, 30, 1), l = randomImage(40, 30, 2);
    CDetailPyr pyr;
    ASSERT_EQ(pyr.build(g.get(), l.get(), 2), 0);
    Img16* level1 = pyr.guides[1];
    EXPECT_EQ(pyr.build(g.get(), l.get(), 4), 1);
    EXPECT_EQ(pyr.build(g.get(), l.get(), -1), 1);
    EXPECT_EQ(pyr.nLevels, 2);
    EXPECT_EQ(pyr.guides[1], level1);
    ASSERT_EQ(pyr.build(g.get(), l.get(), 1), 0);  // fewer levels: level 2 is gone
    EXPECT_EQ(pyr.guides[2], nullptr);
    EXPECT_EQ(pyr.layers[2], nullptr);
    ASSERT_EQ(pyr.build(g.get(), l.get(), 0), 0);
    EXPECT_EQ(pyr.nLevels, 0);
    EXPECT_EQ(pyr.guides[0], g.get());
    EXPECT_EQ(pyr.layers[0], l.get());
    EXPECT_EQ(pyr.guides[1], nullptr);
    pyr.release();
    EXPECT_EQ(pyr.nLevels, -1);
    EXPECT_EQ(pyr.guides[0], nullptr);
}

// upLevel writes every pixel of the finer layer: the up-sampler's pixels,
// and where it leaves gaps, their replicated neighbours. Whatever the layer
// held before does not matter.
TEST(DetailPyr, UpLevelFillsTheWholeFinerLevel)
{
    struct Case { int w, h; } cases[] = {{40, 30}, {41, 33}, {9, 8}};
    for (const auto& c : cases) {
        auto g = randomImage(c.w, c.h, 7);
        std::vector<Grid> results;
        for (unsigned short garbage : {0, 65535}) {
            auto l = std::make_unique<Img16>(c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                std::fill(l->row(y), l->row(y) + c.w, garbage);
            CDetailPyr pyr;
            ASSERT_EQ(pyr.build(g.get(), l.get(), 1), 0);
            Img16* coarse = pyr.layers[1];
            for (int y = 0; y < coarse->roiHeight; ++y)
                for (int x = 0; x < coarse->roiWidth; ++x)
                    coarse->roiRow(y)[x] = static_cast<unsigned short>(1000 + 37 * x + 53 * y);
            pyr.upLevel(5);  // beyond nLevels: level 1 into level 0
            results.push_back(gridOf(*l));

            // The up-sampler's own pixels are kept.
            Img16 plain(c.w, c.h);
            for (int y = 0; y < c.h; ++y)
                std::fill(plain.row(y), plain.row(y) + c.w, garbage);
            Img16* s[1] = {coarse};
            Img16* d[1] = {&plain};
            Img16* gd[1] = {g.get()};
            ASSERT_EQ(CUpSampleZV2X(s, d, 1, gd, 1, 1024.0f), 1);
            const int W = c.w / 2, H = c.h / 2;
            if (W >= 3 && H >= 3) {
                for (int y = 1; y <= 2 * H - 4; ++y)
                    for (int x = 1; x <= 2 * W - 4; ++x)
                        ASSERT_EQ(l->row(y)[x], plain.row(y)[x]) << x << "," << y;
                // Gaps: row 0 odd columns from the left, the last rows from above.
                EXPECT_EQ(l->row(0)[1], l->row(0)[0]);
                EXPECT_EQ(l->row(c.h - 1)[5], l->row(2 * H - 4)[5]);
                EXPECT_EQ(l->row(7)[c.w - 1], l->row(7)[2 * W - 4]);
            }
        }
        EXPECT_EQ(results[0], results[1]) << c.w << "x" << c.h << ": the result depends on old memory";
    }
}

// nLevels is a public field: a count above the levels built (or no count at
// all) must not reach past them. Above, upLevel works on the coarsest level
// built, as for a k above nLevels; at 0 and below it does nothing.
TEST(DetailPyr, UpLevelStaysWithinTheLevelsBuilt)
{
    auto g = randomImage(24, 20, 3);
    auto start = randomImage(24, 20, 4);
    // Moves the coarsest level of a one-level pyramid of start (in l) up
    // with the given count and level, and leaves the result in l.
    auto upLevelWith = [&](Img16& l, int nLevels, int k) {
        for (int y = 0; y < 20; ++y)
            std::copy(start->row(y), start->row(y) + 24, l.row(y));
        CDetailPyr pyr;
        ASSERT_EQ(pyr.build(g.get(), &l, 1), 0);
        Img16* coarse = pyr.layers[1];
        for (int y = 0; y < coarse->roiHeight; ++y)
            for (int x = 0; x < coarse->roiWidth; ++x)
                coarse->roiRow(y)[x] = static_cast<unsigned short>(500 + 41 * x + 29 * y);
        pyr.nLevels = nLevels;
        pyr.upLevel(k);
        pyr.nLevels = 1;
    };
    Img16 expected(24, 20);
    upLevelWith(expected, 1, 1);
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    struct Case { int nLevels, k; bool changes; } cases[] = {
        {2, 2, true},   {3, 3, true},     {4, 4, true},    {big, big, true}, {big, 1, true}, {2, 1, true},
        {1, big, true}, {0, 1, false},    {-1, 1, false},  {small, 2, false}, {big, 0, false}, {big, -1, false},
        {big, small, false},
    };
    for (const auto& c : cases) {
        Img16 l(24, 20);
        upLevelWith(l, c.nLevels, c.k);
        const Img16& want = c.changes ? expected : *start;
        EXPECT_TRUE(gridOf(l) == gridOf(want)) << "nLevels " << c.nLevels << ", k " << c.k;
    }
}

} // namespace
