// Mask pyramid: level sizes and sampling, the colour planes' Gaussian with its
// rounding, and up-sampling that leaves no unknown pixel unwritten.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "zvmasklib/maskpyr.h"

namespace {

using Image8 = GIMG<unsigned char>;

struct Level0 {
    std::unique_ptr<Image8> planes[3], protect, alpha;
    Level0(int w, int h)
    {
        for (auto& p : planes)
            p = std::make_unique<Image8>(w, h);
        protect = std::make_unique<Image8>(w, h);
        alpha = std::make_unique<Image8>(w, h);
    }
    Image8* planePtrs[3];
    int build(MaskPyr& pyr, int n)
    {
        for (int c = 0; c < 3; ++c)
            planePtrs[c] = planes[c].get();
        return pyr.build(planePtrs, protect.get(), alpha.get(), n);
    }
};

void fill(Image8& img, int (*f)(int x, int y))
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.row(y)[x] = (unsigned char)f(x, y);
}

unsigned char at(const Image8* img, int x, int y) { return img->row(y)[x]; }

} // namespace

TEST(MaskPyr, OddSizesSampleTopLeftAndRepeatTheLastColumnAndRow)
{
    Level0 l0(5, 3);
    fill(*l0.alpha, [](int x, int y) { return 10 * y + x; });
    fill(*l0.protect, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    for (auto& p : l0.planes)
        fill(*p, [](int, int) { return 50; });
    MaskPyr pyr;
    ASSERT_EQ(l0.build(pyr, 2), 0);
    EXPECT_EQ(pyr.nLevels, 2);
    ASSERT_EQ(pyr.alpha[1]->width, 3);
    ASSERT_EQ(pyr.alpha[1]->height, 2);
    ASSERT_EQ(pyr.alpha[2]->width, 2);
    ASSERT_EQ(pyr.alpha[2]->height, 1);
    // Level 1: (0,0) and (0,1) from columns 0 and 2; column 2 repeats column
    // 1; row 1 repeats row 0.
    const int level1[2][3] = {{0, 2, 2}, {0, 2, 2}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(pyr.alpha[1], x, y), level1[y][x]) << x << "," << y;
    EXPECT_EQ(at(pyr.alpha[2], 0, 0), 0);
    EXPECT_EQ(at(pyr.alpha[2], 1, 0), 0);
    for (int k = 1; k <= 2; ++k)
        for (int y = 0; y < pyr.protect[k]->height; ++y)
            for (int x = 0; x < pyr.protect[k]->width; ++x) {
                const int v = at(pyr.protect[k], x, y);
                EXPECT_TRUE(v == 0 || v == 255);
            }
    // A flat plane stays flat through the Gaussian.
    EXPECT_EQ(at(pyr.red[2], 1, 0), 50);
}

TEST(MaskPyr, SingleColumnOrRowLevelsSampleTheirOnlyColumnOrRow)
{
    // Levels one pixel wide or high have no column or row before the last to
    // repeat: the new level samples the only one there is. In these sizes
    // every colour pixel lies on the unfiltered frame, so all five groups
    // follow the same sampling rule.
    const int sizes[][2] = {{1, 6}, {6, 1}, {1, 1}, {2, 5}, {5, 2}, {1, 7}};
    // Source coordinate of new-level index i along an axis of n pixels.
    auto source = [](int i, int n) { return i < n / 2 ? 2 * i : (n == 1 ? 0 : 2 * (i - 1)); };
    for (const auto& s : sizes) {
        Level0 l0(s[0], s[1]);
        fill(*l0.alpha, [](int x, int y) { return 1 + 10 * y + x; });
        fill(*l0.protect, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
        fill(*l0.planes[0], [](int x, int y) { return 100 + 10 * y + x; });
        fill(*l0.planes[1], [](int x, int y) { return 30 + 7 * y + 3 * x; });
        fill(*l0.planes[2], [](int x, int y) { return 200 - 9 * y - x; });
        MaskPyr pyr;
        ASSERT_EQ(l0.build(pyr, 2), 0);
        for (int k = 1; k <= 2; ++k) {
            Image8* const* groups[5] = {pyr.red, pyr.green, pyr.blue, pyr.protect, pyr.alpha};
            for (Image8* const* group : groups) {
                const Image8* fine = group[k - 1];
                const Image8* coarse = group[k];
                ASSERT_EQ(coarse->width, (fine->width + 1) / 2);
                ASSERT_EQ(coarse->height, (fine->height + 1) / 2);
                for (int y = 0; y < coarse->height; ++y)
                    for (int x = 0; x < coarse->width; ++x)
                        ASSERT_EQ(at(coarse, x, y),
                                  at(fine, source(x, fine->width), source(y, fine->height)))
                            << s[0] << "x" << s[1] << " level " << k << " at " << x << "," << y;
            }
        }
    }
}

TEST(MaskPyr, ColourGaussianRoundsHalvesToEven)
{
    // Level-1 pixel (1, 1) is the Gaussian at (2, 2): only the centre is set,
    // so the result is 4 * v / 16 = v / 4.
    struct Case {
        int centre, expected;
    } cases[] = {{2, 0}, {6, 2}, {10, 2}, {14, 4}, {8, 2}, {255, 64}};
    for (const Case& c : cases) {
        Level0 l0(6, 6);
        for (auto& p : l0.planes)
            fill(*p, [](int, int) { return 0; });
        fill(*l0.protect, [](int, int) { return 255; });
        fill(*l0.alpha, [](int, int) { return 0; });
        l0.planes[1]->row(2)[2] = (unsigned char)c.centre;
        MaskPyr pyr;
        ASSERT_EQ(l0.build(pyr, 1), 0);
        EXPECT_EQ(at(pyr.green[1], 1, 1), c.expected) << "centre " << c.centre;
        EXPECT_EQ(at(pyr.red[1], 1, 1), 0);
    }
}

TEST(MaskPyr, FrameOfTheColourPlanesIsSampledUnfiltered)
{
    Level0 l0(6, 6);
    for (auto& p : l0.planes)
        fill(*p, [](int x, int y) { return (x * 7 + y * 31) % 256; });
    fill(*l0.protect, [](int, int) { return 255; });
    fill(*l0.alpha, [](int, int) { return 0; });
    MaskPyr pyr;
    ASSERT_EQ(l0.build(pyr, 1), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(at(pyr.blue[1], i, 0), at(l0.planes[2].get(), 2 * i, 0));
        EXPECT_EQ(at(pyr.blue[1], 0, i), at(l0.planes[2].get(), 0, 2 * i));
    }
}

TEST(MaskPyr, BuildRejectsLevelsOutsideTheRange)
{
    Level0 l0(8, 8);
    MaskPyr pyr;
    EXPECT_EQ(l0.build(pyr, 6), 1);
    EXPECT_EQ(l0.build(pyr, -1), 1);
    EXPECT_EQ(pyr.nLevels, -1);
    EXPECT_EQ(pyr.alpha[0], nullptr);
    ASSERT_EQ(l0.build(pyr, 0), 0);
    EXPECT_EQ(pyr.alpha[0], l0.alpha.get());
    EXPECT_EQ(pyr.alpha[1], nullptr);
}

TEST(MaskPyr, UpLevelWritesEveryUnknownPixelAndKeepsProtectedOnes)
{
    // The up-sampler leaves parts of the frame unwritten; those unknown
    // pixels must not keep their painted 127. Run once without and once with
    // protected pixels in the frame (which keep their values and may be
    // repeated into their unknown neighbours).
    const int sizes[][2] = {{37, 29}, {40, 40}, {5, 4}, {4, 4}, {2, 3}, {9, 17}};
    for (bool withProtected : {false, true})
        for (const auto& s : sizes) {
            const int w = s[0], h = s[1];
            Level0 l0(w, h);
            for (auto& p : l0.planes)
                fill(*p, [](int, int) { return 90; });
            fill(*l0.alpha, [](int, int) { return 127; });
            fill(*l0.protect, [](int, int) { return 0; });
            if (withProtected) {
                l0.protect->row(h - 1)[w - 1] = 255;
                l0.alpha->row(h - 1)[w - 1] = 200;
                l0.protect->row(0)[1] = 255;
                l0.alpha->row(0)[1] = 201;
            }
            MaskPyr pyr;
            ASSERT_EQ(l0.build(pyr, 1), 0);
            fill(*pyr.alpha[1], [](int, int) { return 40; });
            pyr.upLevel(3);  // above nLevels: acts on level 1
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = at(l0.alpha.get(), x, y);
                    if (withProtected && y == h - 1 && x == w - 1)
                        ASSERT_EQ(v, 200);
                    else if (withProtected && y == 0 && x == 1)
                        ASSERT_EQ(v, 201);
                    else if (withProtected)
                        ASSERT_TRUE(v == 40 || v == 200 || v == 201) << w << "x" << h << " at " << x << "," << y;
                    else
                        ASSERT_EQ(v, 40) << w << "x" << h << " at " << x << "," << y;
                }
            pyr.upLevel(0);  // no effect
            pyr.upLevel(-2);
            EXPECT_EQ(at(l0.alpha.get(), 0, 0), 40);
        }
}

// nLevels and the level of planesAt are plain ints a caller can set to
// anything: past the levels built they name arrays' ends or levels never made.
// upLevel then works on the coarsest level built, the same as asking for it.
TEST(MaskPyr, LevelsBeyondThoseBuiltAreHeldToTheBuiltOnes)
{
    const int w = 13, h = 10;
    auto run = [&](int nLevels, int n) {
        Level0 l0(w, h);
        for (auto& p : l0.planes)
            fill(*p, [](int x, int y) { return 30 + 5 * x + 3 * y; });
        fill(*l0.alpha, [](int, int) { return 127; });
        fill(*l0.protect, [](int, int) { return 0; });
        MaskPyr pyr;
        EXPECT_EQ(l0.build(pyr, 2), 0);
        fill(*pyr.alpha[2], [](int x, int y) { return 7 * x + 11 * y; });
        pyr.nLevels = nLevels;
        pyr.upLevel(n);
        std::vector<int> out;
        for (int y = 0; y < pyr.alpha[1]->roiHeight; ++y)
            for (int x = 0; x < pyr.alpha[1]->roiWidth; ++x)
                out.push_back(at(pyr.alpha[1], x, y));
        return out;
    };
    const std::vector<int> built = run(2, 2);
    for (const int nLevels : {3, 5, 6, 1000, INT_MAX})
        for (const int n : {3, 6, INT_MAX})
            EXPECT_EQ(run(nLevels, n), built) << nLevels << " " << n;

    Level0 l0(w, h);
    MaskPyr pyr;
    ASSERT_EQ(l0.build(pyr, 1), 0);
    for (const int level : {-1, INT_MIN, MaskPyr::kMaxLevels, INT_MAX}) {
        GIMG<unsigned char>* p[3] = {l0.alpha.get(), l0.alpha.get(), l0.alpha.get()};
        pyr.planesAt(level, p);
        EXPECT_EQ(p[0], nullptr) << level;
        EXPECT_EQ(p[1], nullptr) << level;
        EXPECT_EQ(p[2], nullptr) << level;
    }
    GIMG<unsigned char>* p[3];
    pyr.planesAt(1, p);
    EXPECT_EQ(p[0], pyr.red[1]);
    EXPECT_EQ(p[2], pyr.blue[1]);
}

// A source of no columns or rows (0, negative, INT_MIN) was up-sampled into
// nothing, and a map of no columns or rows has nothing to fill: there is no
// written edge to repeat and the buffer stays as it was. (The maps of no
// columns or rows are views of the 7 x 6 buffer.)
TEST(MaskPyr, EdgeFillOfAnEmptySourceChangesNothing)
{
    const struct {
        int w, h;      // source
        int mapW, mapH;
    } cases[] = {{0, 3, 7, 6},        {3, 0, 7, 6},        {-1, 3, 7, 6},    {3, -1, 7, 6},
                 {INT_MIN, 3, 7, 6},  {3, INT_MIN, 7, 6},  {INT_MIN, INT_MIN, 7, 6},
                 {3, 3, 0, 6},        {3, 3, 7, -1},       {3, 3, INT_MIN, 6}, {3, 3, 7, INT_MIN}};
    for (const auto& c : cases) {
        Image8 map(7, 6), protect(7, 6);
        fill(map, [](int x, int y) { return 127 + x - y; });
        fill(protect, [](int, int) { return 0; });
        std::vector<int> before;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                before.push_back(at(&map, x, y));
        Image8 mapView(c.mapW, c.mapH, map.data, map.step), protectView(c.mapW, c.mapH, protect.data, protect.step);
        fillUnsampledEdges(&mapView, &protectView, c.w, c.h);
        std::vector<int> after;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x)
                after.push_back(at(&map, x, y));
        EXPECT_EQ(after, before) << c.w << " x " << c.h << " into " << c.mapW << " x " << c.mapH;
    }
}
