// Tiled refinement: tile layout from the memory budget, tiles that are left
// alone, protected pixels, and a refinement that improves a noisy alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <omp.h>
#include <thread>
#include <random>
#include <vector>

#include "platform/zvp_sysinfo.h"
#include "zvmasklib/tiledrefine.h"
#include "zvutils/zvlibutils.h"

namespace {

using Image8 = GIMG<unsigned char>;

struct Level {
    int w, h;
    std::unique_ptr<Image8> planes[3], protect, alpha;
    std::vector<int> truth;
    Image8* planePtrs[3];
    Level(int w_, int h_) : w(w_), h(h_), truth(w_ * h_)
    {
        for (int c = 0; c < 3; ++c) {
            planes[c] = std::make_unique<Image8>(w, h);
            planePtrs[c] = planes[c].get();
        }
        protect = std::make_unique<Image8>(w, h);
        alpha = std::make_unique<Image8>(w, h);
    }
    unsigned char& a(int x, int y) { return alpha->row(y)[x]; }
    unsigned char& p(int x, int y) { return protect->row(y)[x]; }
};

// Two-colour composite whose alpha ramps across a slanted band; pixels
// outside the band are protected at 0 or 255.
std::unique_ptr<Level> compositeLevel(int w, int h)
{
    auto lv = std::make_unique<Level>(w, h);
    const double F[3] = {220, 180, 40}, B[3] = {30, 60, 200};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double a = std::clamp((x - 0.4 * w + 0.2 * y) / 30.0, 0.0, 1.0);
            const int t = (int)std::lround(a * 255);
            lv->truth[y * w + x] = t;
            for (int c = 0; c < 3; ++c)
                lv->planes[c]->row(y)[x] = (unsigned char)std::lround(t / 255.0 * F[c] + (1 - t / 255.0) * B[c]);
            const bool known = t == 0 || t == 255;
            lv->p(x, y) = known ? 255 : 0;
            lv->a(x, y) = (unsigned char)t;
        }
    return lv;
}

double meanError(Level& lv)
{
    double sum = 0;
    int n = 0;
    for (int y = 0; y < lv.h; ++y)
        for (int x = 0; x < lv.w; ++x)
            if (lv.p(x, y) == 0) {
                sum += std::abs(lv.a(x, y) - lv.truth[y * lv.w + x]);
                ++n;
            }
    return sum / std::max(n, 1);
}

} // namespace

TEST(TiledRefine, TileLayoutFollowsTheBudget)
{
    struct Case {
        int size, budget, length;
        std::vector<int> positions;
    } cases[] = {
        {2000, 2320000, 800, {0, 613, 1200}},
        {1500, 2320000, 600, {0, 460, 900}},
        {800, 2320000, 480, {0, 320}},
        {600, 2320000, 600, {0}},
        {769, 2320000, 769, {0}},
        {1000, 400000, 400, {0, 307, 600}},
        {700, 400000, 420, {0, 280}},
        {454, 400000, 454, {0}},
        // No budget to speak of (a unit or less, or negative): one tile. The
        // largest budget lays tiles out as the top of the machine's range.
        {2000, 1, 2000, {0}},
        {2000, 0, 2000, {0}},
        {2000, -1, 2000, {0}},
        {2000, INT_MIN, 2000, {0}},
        {2000, INT_MAX, 800, {0, 613, 1200}},
        // Axes of no pixels: one tile at 0 as long as the axis.
        {0, 2320000, 0, {0}},
        {-1, 2320000, -1, {0}},
        {INT_MIN, 2320000, INT_MIN, {0}},
    };
    for (const Case& c : cases) {
        const TileAxis axis = tileAxis(c.size, c.budget);
        EXPECT_EQ(axis.length, c.length) << c.size << " " << c.budget;
        EXPECT_EQ(axis.positions, c.positions) << c.size << " " << c.budget;
    }

    // An axis of INT_MAX pixels under the largest budget: tiles of 768 every
    // 640 pixels (e / 1.2), the last flush with the far edge. The start
    // before the last plus the length passes INT_MAX.
    std::vector<int> starts;
    for (std::int64_t p = 0; p + 768 < INT_MAX; p += 640)
        starts.push_back(static_cast<int>(p));
    starts.push_back(INT_MAX - 768);
    const TileAxis longest = tileAxis(INT_MAX, 2320000);
    EXPECT_EQ(longest.length, 768);
    EXPECT_TRUE(longest.positions == starts) << longest.positions.size() << " starts, " << starts.size() << " wanted";
}

TEST(TiledRefine, ReducesTheErrorOfANoisyAlphaAndKeepsProtectedPixels)
{
    // 1000 x 300 at the smallest budget: three tiles across.
    auto lv = compositeLevel(1000, 300);
    std::mt19937 rng(1);
    for (int y = 0; y < lv->h; ++y)
        for (int x = 0; x < lv->w; ++x)
            if (lv->p(x, y) == 0)
                lv->a(x, y) = (unsigned char)std::clamp(lv->truth[y * lv->w + x] + (int)(rng() % 41) - 20, 0, 255);
    std::vector<unsigned char> before;
    for (int y = 0; y < lv->h; ++y)
        before.insert(before.end(), lv->alpha->row(y), lv->alpha->row(y) + lv->w);
    const double errorBefore = meanError(*lv);

    ASSERT_EQ(refineFullRes(lv->planePtrs, lv->protect.get(), lv->alpha.get(), 1, 400000), 0);

    EXPECT_LT(meanError(*lv), errorBefore / 3) << "before " << errorBefore;
    for (int y = 0; y < lv->h; ++y)
        for (int x = 0; x < lv->w; ++x) {
            if (lv->p(x, y)) {
                ASSERT_EQ(lv->a(x, y), before[y * lv->w + x]) << x << "," << y;
            }
        }
}

// A level that one tile covers at the smallest machine budget comes out the
// same for every budget that leaves one tile, the absurd ones included.
TEST(TiledRefine, BudgetsWithoutRoomForTilesRefineTheLevelAsOneTile)
{
    auto refined = [](int budget) {
        auto lv = compositeLevel(120, 80);
        std::mt19937 rng(3);
        for (int y = 0; y < lv->h; ++y)
            for (int x = 0; x < lv->w; ++x)
                if (lv->p(x, y) == 0)
                    lv->a(x, y) =
                        (unsigned char)std::clamp(lv->truth[y * lv->w + x] + (int)(rng() % 41) - 20, 0, 255);
        EXPECT_EQ(refineFullRes(lv->planePtrs, lv->protect.get(), lv->alpha.get(), 1, budget), 0) << budget;
        std::vector<unsigned char> a;
        for (int y = 0; y < lv->h; ++y)
            a.insert(a.end(), lv->alpha->row(y), lv->alpha->row(y) + lv->w);
        return a;
    };
    const std::vector<unsigned char> reference = refined(400000);
    for (int budget : {0, 1, -1, INT_MIN, INT_MAX})
        EXPECT_TRUE(refined(budget) == reference) << budget;
}

// Without a budget argument the tiles follow the machine's memory budget: the
// result is the one of that budget given explicitly, and the two ends of the
// budget's range lay the 1000-pixel axis out differently (three tiles, two).
TEST(TiledRefine, MachineBudgetSizesTheTiles)
{
    auto noisy = [] {
        auto lv = compositeLevel(1000, 300);
        std::mt19937 rng(7);
        for (int y = 0; y < lv->h; ++y)
            for (int x = 0; x < lv->w; ++x)
                if (lv->p(x, y) == 0)
                    lv->a(x, y) =
                        (unsigned char)std::clamp(lv->truth[y * lv->w + x] + (int)(rng() % 41) - 20, 0, 255);
        return lv;
    };
    auto alphaOf = [](Level& lv) {
        std::vector<unsigned char> a;
        for (int y = 0; y < lv.h; ++y)
            a.insert(a.end(), lv.alpha->row(y), lv.alpha->row(y) + lv.w);
        return a;
    };
    const std::uint64_t MiB = 1 << 20;
    const struct {
        std::uint64_t physical;
        int budget;
    } cases[] = {{512 * MiB, 400000}, {8192 * MiB, 2320000}};
    std::vector<std::vector<unsigned char>> results;
    for (const auto& c : cases) {
        auto machine = noisy();
        auto given = noisy();
        zvp::overridePhysicalMemory(c.physical);
        ASSERT_EQ(getMemoryBudget(), c.budget);
        EXPECT_EQ(refineFullRes(machine->planePtrs, machine->protect.get(), machine->alpha.get(), 1), 0);
        zvp::overridePhysicalMemory(std::nullopt);
        ASSERT_EQ(refineFullRes(given->planePtrs, given->protect.get(), given->alpha.get(), 1, c.budget), 0);
        EXPECT_EQ(alphaOf(*machine), alphaOf(*given)) << c.budget;
        results.push_back(alphaOf(*machine));
    }
    EXPECT_NE(results[0], results[1]);
}

TEST(TiledRefine, SidesFacingAnotherTileAreHeldAtTheCurrentAlpha)
{
    // One flat colour, KEEP in the first 100 columns, everything else unknown
    // at 0; two tiles across (0..479 and 320..799), no smoothing. The left
    // tile is pinned by KEEP on one side and by its right strip (alpha 0) on
    // the other, so it ramps down; the right tile has only its left strip,
    // which holds the left tile's result, so it settles on that value.
    Level lv(800, 60);
    for (int y = 0; y < lv.h; ++y)
        for (int x = 0; x < lv.w; ++x) {
            for (auto& plane : lv.planes)
                plane->row(y)[x] = 128;
            lv.p(x, y) = x < 100 ? 255 : 0;
            lv.a(x, y) = x < 100 ? 255 : 0;
        }
    ASSERT_EQ(tileAxis(lv.w, 2320000).positions, (std::vector<int>{0, 320}));
    ASSERT_EQ(refineFullRes(lv.planePtrs, lv.protect.get(), lv.alpha.get(), 0, 2320000), 0);
    for (int y = 0; y < lv.h; ++y) {
        EXPECT_GT(lv.a(200, y), 110) << y;
        EXPECT_LT(lv.a(200, y), 220) << y;
        for (int x = 101; x < 320; ++x)
            ASSERT_LE(lv.a(x, y), lv.a(x - 1, y)) << x << "," << y;
        const int held = lv.a(322, y);
        EXPECT_GT(held, 40) << y;
        EXPECT_LT(held, lv.a(300, y)) << y;
        for (int x = 330; x < lv.w; ++x)
            ASSERT_NEAR(lv.a(x, y), held, 3) << x << "," << y;
    }
}

TEST(TiledRefine, TilesWithFewUnknownPixelsAreLeftAlone)
{
    // Two tiles across; the right one holds 5 unknown pixels, the left one
    // none: nothing may change.
    auto lv = compositeLevel(800, 200);
    for (int y = 0; y < lv->h; ++y)
        for (int x = 0; x < lv->w; ++x) {
            lv->p(x, y) = 255;
            lv->a(x, y) = (unsigned char)((x * 3 + y) & 255);
        }
    for (int i = 0; i < 5; ++i)
        lv->p(600 + 10 * i, 100) = 0;
    std::vector<unsigned char> before;
    for (int y = 0; y < lv->h; ++y)
        before.insert(before.end(), lv->alpha->row(y), lv->alpha->row(y) + lv->w);
    ASSERT_EQ(refineFullRes(lv->planePtrs, lv->protect.get(), lv->alpha.get(), 1, 2320000), 0);
    for (int y = 0; y < lv->h; ++y)
        for (int x = 0; x < lv->w; ++x)
            ASSERT_EQ(lv->a(x, y), before[y * lv->w + x]);
}

namespace {

struct ProgressLog {
    std::thread::id caller = std::this_thread::get_id();
    std::vector<int> reported;
    bool offThread = false;
};

int logProgress(int done, int, void* user)
{
    auto* log = static_cast<ProgressLog*>(user);
    log->offThread |= std::this_thread::get_id() != log->caller;
    log->reported.push_back(done);
    return 1;
}

} // namespace

TEST(TiledRefine, ConcurrentTilesGiveTheSerialResultAndReportOnTheCallingThread)
{
    // 4 x 3 tiles at the smallest budget, a slanted band through all of them:
    // overlapping tiles wait for each other, the others run together. Bytes
    // and the reported progress must not depend on the thread count.
    auto run = [](int threads, ProgressLog& log) {
        auto lv = compositeLevel(1300, 1000);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        progressInit(logProgress, &log, 10000, 10);
        refineFullRes(lv->planePtrs, lv->protect.get(), lv->alpha.get(), 1, 400000);
        progressClear();
        omp_set_num_threads(saved);
        std::vector<unsigned char> bytes;
        for (int y = 0; y < lv->h; ++y)
            bytes.insert(bytes.end(), lv->alpha->row(y), lv->alpha->row(y) + lv->w);
        return bytes;
    };
    ASSERT_EQ(tileAxis(1300, 400000).positions.size(), 4u);
    ASSERT_EQ(tileAxis(1000, 400000).positions.size(), 3u);
    ProgressLog serial, parallel;
    const std::vector<unsigned char> one = run(1, serial);
    const std::vector<unsigned char> many = run(6, parallel);
    EXPECT_TRUE(one == many);
    EXPECT_FALSE(parallel.offThread);
    EXPECT_EQ(parallel.reported, serial.reported);
    EXPECT_FALSE(serial.reported.empty());
}
