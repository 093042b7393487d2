// The multi-plane bilateral grid: shared weights, no range cap, plane and
// guide handling.
#include "zvenhlib/BilateralFilterCn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/support/gridreference.h"

namespace {

using Plane = GIMG<float>;
using zvtest::fillPlane;
using zvtest::planePixels;

// Owns the test planes and offers them as the array of base pointers that filter() takes. Each
// plane has its own unique_ptr, so the addresses in pointers stay valid while owned grows.
struct PlaneSet {
    std::vector<std::unique_ptr<Plane>> owned;
    std::vector<IMG<float, 1>*> pointers;

    PlaneSet(const std::vector<std::vector<float>>& values, int w, int h)
    {
        for (const auto& v : values) {
            owned.push_back(std::make_unique<Plane>(w, h));
            fillPlane(*owned.back(), v);
            pointers.push_back(owned.back().get());
        }
    }
    std::vector<float> result(std::size_t k) const { return planePixels(*owned[k]); }
};

TEST(BilateralGridCnSetup, ChannelCountAndUncappedRange)
{
    CBilateralGridCn g;
    // Code 5 is a refusal. The same object takes them one after another and must still accept the
    // good setup at the end, so a refusal may not leave it half set up.
    EXPECT_EQ(g.setup(0, 40, 30, 4, 0.0f, 1.0f, 0.1f), 5);
    EXPECT_EQ(g.setup(9, 40, 30, 4, 0.0f, 1.0f, 0.1f), 5);
    EXPECT_EQ(g.setup(3, 40, 30, 1, 0.0f, 1.0f, 0.1f), 5);
    EXPECT_EQ(g.setup(3, 40, 30, 4, 1.0f, 0.0f, 0.1f), 5);
    for (const auto& [w, h] : {std::pair{0, 30}, std::pair{40, 0}, std::pair{-1, 30}, std::pair{40, INT_MIN},
                               std::pair{INT_MIN, INT_MIN}})
        EXPECT_EQ(g.setup(3, w, h, 4, 0.0f, 1.0f, 0.1f), 5) << w << "x" << h;
    // The smoothing takes a cell's bins as a row whose byte step is an int:
    // 2^29 + 4 bins have no such row (536870880 is the float just below 2^29).
    EXPECT_EQ(g.setup(3, 40, 30, 4, 0.0f, 536870912.0f, 1.0f), 5);
    // A bin is a 4-byte float: 536870884 bins make a row of 2147483536 bytes, just under INT_MAX,
    // while 2^29 + 4 bins would need 2147483664.
    EXPECT_EQ(zvenh::gridRangeBins(0.0f, 536870880.0f, 1.0f), 536870884);
    EXPECT_EQ(zvenh::gridRangeBins(0.0f, 536870912.0f, 1.0f), -1);
    EXPECT_EQ(g.channels(), 0);
    EXPECT_EQ(g.setup(8, 40, 30, 4, 0.0f, 1.0f, 0.003f), 0);
    EXPECT_EQ(g.channels(), 8);
    // 1 / 0.003 is 333.3, rounded up to 334 data bins, and four more make 338. The cells follow
    // the same pattern: 40 / 4 + 4 = 14 across, and 30 / 4 rounded up to 8, plus 4, gives 12 down.
    EXPECT_EQ(g.rangeBins(), 338);
    EXPECT_EQ(g.cellsX(), 14);
    EXPECT_EQ(g.cellsY(), 12);
}

TEST(BilateralGridCnFilter, IdenticalPlanesMatchTheSinglePlaneGrid)
{
    const int w = 53, h = 37;
    const std::vector<float> img = zvtest::patchy(w, h, 4);
    const std::vector<float> guide = zvtest::randomValues(w * h, 5, -0.1f, 1.1f);
    CBilateralGrid single;
    ASSERT_EQ(single.setup(w, h, 5, 0, 0.0f, 1.0f, 0.06f), 0);
    Plane p(w, h), g(w, h);
    fillPlane(p, img);
    fillPlane(g, guide);
    // Leaves its result in p and must not write to g, because the multi-plane run below is guided
    // by the same plane.
    ASSERT_EQ(single.filter(&p, &g, 0.0f), 0);
    const std::vector<float> expected = planePixels(p);

    CBilateralGridCn multi;
    ASSERT_EQ(multi.setup(3, w, h, 5, 0.0f, 1.0f, 0.06f), 0);
    PlaneSet set({img, img, img}, w, h);
    ASSERT_EQ(multi.filter(set.pointers.data(), &g), 0);
    // Compared without a tolerance: sharing the weights between planes may not cost even a
    // rounding difference.
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(set.result(k), expected) << "plane " << k;
}

TEST(BilateralGridCnFilter, ManyRangeBinsMatchThePlainAlgorithmForEveryPlaneAndGuide)
{
    // 338 bins: range positions past 255 keep bins of their own, and guide
    // values at the top of the range stay in the last data bin. A second
    // filter with other planes and another guide needs no new setup. A step
    // near the int range puts the whole image in one cell.
    const int w = 31, h = 22;
    for (const int step : {3, INT_MAX}) {
        CBilateralGridCn g;
        ASSERT_EQ(g.setup(2, w, h, step, 0.0f, 1.0f, 0.003f), 0);
        for (unsigned seed = 1; seed <= 2; ++seed) {
            // Planes and guide change with the seed, so sums left in the grids by the first round
            // would show up as a difference in the second.
            const std::vector<float> a = zvtest::randomValues(w * h, seed * 10, 0.0f, 1.0f);
            const std::vector<float> b = zvtest::patchy(w, h, seed * 10 + 1);
            const std::vector<float> guide = zvtest::randomValues(w * h, seed * 10 + 2, -0.2f, 1.2f);
            PlaneSet set({a, b}, w, h);
            Plane gp(w, h);
            fillPlane(gp, guide);
            ASSERT_EQ(g.filter(set.pointers.data(), &gp), 0);
            // The reference is given the cell and bin counts of the grid under test, so a wrong
            // count is not caught here but in the setup test above.
            const std::vector<float> refA = zvtest::referenceBilateralGrid(a, guide, w, h, step, 0.0f, 1.0f, 0.003f,
                                                                           g.cellsX(), g.cellsY(), g.rangeBins());
            const std::vector<float> refB = zvtest::referenceBilateralGrid(b, guide, w, h, step, 0.0f, 1.0f, 0.003f,
                                                                           g.cellsX(), g.cellsY(), g.rangeBins());
            EXPECT_LT(zvtest::maxAbsDiff(set.result(0), refA), 2e-6) << "step " << step << " seed " << seed;
            EXPECT_LT(zvtest::maxAbsDiff(set.result(1), refB), 2e-6) << "step " << step << " seed " << seed;
        }
    }
}

TEST(BilateralGridCnFilter, GuideMayBeOneOfThePlanes)
{
    const int w = 44, h = 27;
    const std::vector<float> a = zvtest::patchy(w, h, 7), b = zvtest::randomValues(w * h, 8, 0.0f, 1.0f);
    CBilateralGridCn g;
    ASSERT_EQ(g.setup(2, w, h, 4, 0.0f, 1.0f, 0.05f), 0);
    PlaneSet separate({a, b}, w, h);
    Plane copyOfA(w, h);
    fillPlane(copyOfA, a);
    ASSERT_EQ(g.filter(separate.pointers.data(), &copyOfA), 0);
    PlaneSet aliased({a, b}, w, h);
    // Plane 0 is overwritten and read as the guide in the same call. If its filtered values were
    // stored before plane 1 had used the guide, plane 1 would differ from the run with a separate
    // copy.
    ASSERT_EQ(g.filter(aliased.pointers.data(), aliased.pointers[0]), 0);
    EXPECT_EQ(aliased.result(0), separate.result(0));
    EXPECT_EQ(aliased.result(1), separate.result(1));
}

TEST(BilateralGridCnFilter, AnyPlaneOfTheWrongSizeChangesNothing)
{
    const int w = 20, h = 12;
    const std::vector<float> v = zvtest::randomValues(w * h, 3, 0.0f, 1.0f);
    CBilateralGridCn g;
    Plane guide(w, h);
    fillPlane(guide, v);
    PlaneSet set({v, v}, w, h);
    EXPECT_EQ(g.filter(set.pointers.data(), &guide), 2);  // before setup
    ASSERT_EQ(g.setup(3, w, h, 4, 0.0f, 1.0f, 0.1f), 0);
    Plane wider(w + 1, h);
    // The two good planes come first, so sizes have to be checked for the whole array before the
    // first write.
    IMG<float, 1>* planes[3] = {set.pointers[0], set.pointers[1], &wider};
    EXPECT_EQ(g.filter(planes, &guide), 2);
    // A good plane fills the third slot, which leaves the shifted region as the sole fault. It is
    // reset afterwards so that the next call fails for the guide alone.
    planes[2] = set.pointers[1];
    set.pointers[1]->shiftRoi(1, 1);
    EXPECT_EQ(g.filter(planes, &guide), 2);
    set.pointers[1]->resetRoi();
    EXPECT_EQ(g.filter(planes, &wider), 2);
    EXPECT_EQ(g.filter(nullptr, &guide), 2);
    EXPECT_EQ(set.result(0), v);
    EXPECT_EQ(set.result(1), v);
}

TEST(BilateralGridCnFailures, DamagedGuardWordThrows104AfterFreeingEverything)
{
    CBilateralGridCn g;
    ASSERT_EQ(g.setup(3, 20, 10, 4, 0.0f, 1.0f, 0.1f), 0);
    // The middle grid of three is damaged, so release() has to carry on past it and free the last
    // one before it throws.
    auto* grid = const_cast<float*>(g.channelGrid(1));
    // Floats in one channel's grid. The guard word follows the last of them, so grid + n addresses
    // the guard and no grid value.
    const std::size_t n = std::size_t(g.cellsX()) * g.cellsY() * g.rangeBins();
    std::memset(grid + n, 0, sizeof(float));
    try {
        g.release();
        ADD_FAILURE() << "no throw";
    } catch (int code) {
        EXPECT_EQ(code, 104);
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(g.channelGrid(k), nullptr);
    EXPECT_EQ(g.setup(3, 20, 10, 4, 0.0f, 1.0f, 0.1f), 0);
    EXPECT_NE(g.channelGrid(2), nullptr);
}

}  // namespace
