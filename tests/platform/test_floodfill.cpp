/*
 * Checks zvp::floodFill8u, which repaints the connected area around a seed and reports its
 * bounding box, on small 8-bit rasters built in memory. Random rasters are filled twice, once by
 * the function and once by a plain breadth-first search, and the bytes and boxes must agree. The
 * other tests use hand-made shapes or seeds whose outcome is known beforehand: corner contact,
 * rejected seeds, a very long corridor and a failed allocation. Tests that expect no writing copy
 * the bytes first and compare them afterwards.
 */
#include "platform/zvp_floodfill.h"

#include "platform/zvp_alloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace {

using zvp::Connectivity;
using zvp::FillBox;
using zvp::FillStatus;

// Rows are `step` bytes apart, `pad` more than the width, and start at zero. Comparing `bytes` as
// a whole therefore also covers the padding. at() checks no bounds, so callers test coordinates
// first.
struct Raster {
    int width, height, step;
    std::vector<unsigned char> bytes;
    Raster(int w, int h, int pad = 3) : width(w), height(h), step(w + pad), bytes(size_t(step) * h, 0) {}
    unsigned char& at(int x, int y) { return bytes[size_t(y) * step + x]; }
};

// Breadth-first reference: the component of the seed's value, its box.
FillBox referenceFill(Raster& r, int sx, int sy, unsigned char value, bool eight)
{
    // Read before the loop, which overwrites the seed with the new value.
    const unsigned char target = r.at(sx, sy);
    std::vector<char> seen(size_t(r.width) * r.height, 0);
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    seen[size_t(sy) * r.width + sx] = 1;
    int l = sx, t = sy, rt = sx, b = sy;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        r.at(x, y) = value;
        l = std::min(l, x), rt = std::max(rt, x), t = std::min(t, y), b = std::max(b, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Skips the pixel itself and, with four neighbours, the steps where both offsets
                // are nonzero.
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= r.width || ny >= r.height) continue;
                char& s = seen[size_t(ny) * r.width + nx];
                if (s || r.at(nx, ny) != target) continue;
                // Marked when queued, not when taken out, so a pixel with several filled
                // neighbours enters the queue once.
                s = 1;
                queue.push_back({nx, ny});
            }
    }
    // The extents are inclusive, hence the + 1: columns 2 to 4 give a width of 3.
    return {l, t, rt - l + 1, b - t + 1};
}

TEST(FloodFill, MatchesBreadthFirstComponentOnRandomRasters)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 40);
        // The padding gets random values too, so a fill running past the row's width would meet
        // matching bytes and show up in the comparison.
        Raster mine(w, h);
        // Few values so components are large and ragged.
        for (auto& v : mine.bytes) v = static_cast<unsigned char>(rng() % 3);
        Raster ref = mine;
        const int sx = int(rng() % w), sy = int(rng() % h);
        const bool eight = trial % 2;

        FillBox box;
        // The new value 9 lies outside the 0 to 2 in the raster, so each trial has at least the
        // seed to repaint.
        ASSERT_EQ(zvp::floodFill8u(mine.bytes.data(), mine.step, w, h, sx, sy, 9,
                                   eight ? Connectivity::Eight : Connectivity::Four, box),
                  FillStatus::Done);
        const FillBox want = referenceFill(ref, sx, sy, 9, eight);
        ASSERT_EQ(mine.bytes, ref.bytes) << "trial " << trial;
        EXPECT_EQ(box.x, want.x);
        EXPECT_EQ(box.y, want.y);
        EXPECT_EQ(box.width, want.width);
        EXPECT_EQ(box.height, want.height);
    }
}

TEST(FloodFill, DiagonalContactJoinsOnlyWithEightConnectivity)
{
    // Two single pixels of value 1 touching at a corner.
    for (bool eight : {false, true}) {
        Raster r(4, 4);
        r.at(1, 1) = 1;
        r.at(2, 2) = 1;
        FillBox box;
        ASSERT_EQ(zvp::floodFill8u(r.bytes.data(), r.step, 4, 4, 1, 1, 5,
                                   eight ? Connectivity::Eight : Connectivity::Four, box),
                  FillStatus::Done);
        EXPECT_EQ(r.at(1, 1), 5);
        EXPECT_EQ(r.at(2, 2), eight ? 5 : 1);
        EXPECT_EQ(box.width, eight ? 2 : 1);
        EXPECT_EQ(box.height, eight ? 2 : 1);
    }
}

TEST(FloodFill, SeedOutsideOrSameValueWritesNothing)
{
    struct Case { int x, y; unsigned char value; FillStatus status; };
    // In the 5 x 3 raster, x = 5 lands in the row padding: a write there stays inside the buffer
    // and only the byte comparison reveals it.
    const Case cases[] = {
        {-1, 0, 7, FillStatus::SeedOutside}, {0, -1, 7, FillStatus::SeedOutside},
        {5, 0, 7, FillStatus::SeedOutside},  {0, 3, 7, FillStatus::SeedOutside},
        {2, 1, 0, FillStatus::Done},  // seed already holds the new value
    };
    for (const Case& c : cases) {
        Raster r(5, 3);
        const auto before = r.bytes;
        // Starts nonzero, so the zeros expected below must come from the call.
        FillBox box{1, 2, 3, 4};
        EXPECT_EQ(zvp::floodFill8u(r.bytes.data(), r.step, 5, 3, c.x, c.y, c.value, Connectivity::Four, box),
                  c.status);
        EXPECT_EQ(r.bytes, before);
        // The OR is zero only when all four fields are.
        EXPECT_EQ(box.x | box.y | box.width | box.height, 0);
    }
}

TEST(FloodFill, SerpentineLargerThanAnyCallStackCompletes)
{
    // A one-pixel corridor snaking up and down the columns of a 2001 x 2001
    // raster: two million pixels in one chain of one-pixel runs, far deeper
    // than a recursive fill could go.
    const int n = 2001;
    Raster r(n, n, 0);
    for (int x = 0; x < n; x += 2) {
        for (int y = 0; y < n; ++y) r.at(x, y) = 1;
        // Links alternate between bottom and top: x = 0 joins at row n - 1, x = 2 at row 0. The
        // last column, x = 2000, has none.
        if (x + 1 < n) r.at(x + 1, (x / 2) % 2 ? 0 : n - 1) = 1;
    }
    FillBox box;
    ASSERT_EQ(zvp::floodFill8u(r.bytes.data(), r.step, n, n, 0, 0, 2, Connectivity::Four, box), FillStatus::Done);
    EXPECT_EQ(std::count(r.bytes.begin(), r.bytes.end(), 1), 0);
    EXPECT_EQ(box.x, 0);
    EXPECT_EQ(box.y, 0);
    EXPECT_EQ(box.width, n);
    EXPECT_EQ(box.height, n);
}

TEST(FloodFill, WithoutWorkMemoryReportsNoMemoryAndAnEmptyBox)
{
    Raster r(6, 4);
    const auto before = r.bytes;
    FillBox box{1, 1, 1, 1};
    {
        // The failure lasts until the inner block closes, after the copy in `before` was made.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::System);
        EXPECT_EQ(zvp::floodFill8u(r.bytes.data(), r.step, 6, 4, 2, 2, 9, Connectivity::Four, box),
                  FillStatus::NoMemory);
    }
    // Running out of memory must leave no partly painted area.
    EXPECT_EQ(r.bytes, before);
    EXPECT_EQ(box.x | box.y | box.width | box.height, 0);
}

}  // namespace
