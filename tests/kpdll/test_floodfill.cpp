/*
 * Checks the flood fill exported by the engine library: its return code, the bounding box it
 * reports and the trimap bytes it leaves. The fixture looks the function up by name, and its
 * wrapper turns the reported box into a comparable value. Small hand-written trimaps pin seeds,
 * thresholds, connectivity and refusals. Random trimaps are then filled twice, by a simple
 * breadth-first search on a copy and by the export in place, and the two results must agree
 * exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kpdll/src/floodfill_export.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;

struct Box {
    int x, y, w, h;
    bool operator==(const Box&) const = default;
};

class FloodFillExport : public ::testing::Test {
protected:
    ZvFloodFillAlphaFn fill = trimaptest::resolve<ZvFloodFillAlphaFn>("zvFloodFillAlpha");

    int run(Plane& p, int sx, int sy, unsigned char keep, unsigned char cut, unsigned char code, int conn, Box& box)
    {
        // The preset -9s make a box the export never wrote differ from the all-zero box expected
        // when nothing is filled.
        int b[4] = {-9, -9, -9, -9};
        const int r = fill(p.data(), p.step, p.width, p.height, sx, sy, keep, cut, code, conn, b);
        box = {b[0], b[1], b[2], b[3]};
        return r;
    }

    // The first row sets the width, so the list must not be empty and no row may be shorter: r[x]
    // reads without a bounds check.
    static Plane fromRows(std::initializer_list<std::vector<int>> rows)
    {
        Plane p(int(rows.begin()->size()), int(rows.size()));
        int y = 0;
        for (const auto& r : rows) {
            for (int x = 0; x < p.width; ++x) p.at(x, y) = static_cast<unsigned char>(r[x]);
            ++y;
        }
        return p;
    }
};

TEST_F(FloodFillExport, SeedAlreadyInToolClassChangesNothing)
{
    struct Case { unsigned char seed, keep, cut, code; };
    const Case cases[] = {
        {0, 255, 0, 0},    {3, 245, 5, 0},   // CUT at or below the cut threshold
        {255, 255, 0, 1},  {250, 245, 5, 1}, // KEEP at or above the keep threshold
        {127, 255, 0, 2},  {6, 245, 5, 2},   // COMPUTE strictly between
    };
    for (const Case& c : cases) {
        Plane p(6, 4, c.seed);
        p.at(5, 3) = static_cast<unsigned char>(c.seed == 0 ? 255 : 0);
        const auto before = p.bytes;
        Box box;
        EXPECT_EQ(run(p, 2, 1, c.keep, c.cut, c.code, 0, box), 1);
        EXPECT_EQ(box, (Box{0, 0, 0, 0}));
        // Compares bytes, not classes: with thresholds 245 and 5, a 3 must not become 0 and a 250
        // must not become 255, although the tool would paint those values elsewhere.
        EXPECT_EQ(p.bytes, before);
    }
}

TEST_F(FloodFillExport, SeedOutsideRegionReturnsMinusThree)
{
    // One seed lies just past each edge of the 6 x 4 plane: x = 6, y = -1, x = -1 and y = 4.
    for (auto [sx, sy] : {std::pair{6, 0}, std::pair{0, -1}, std::pair{-1, 2}, std::pair{0, 4}}) {
        Plane p(6, 4, 127);
        const auto before = p.bytes;
        Box box;
        EXPECT_EQ(run(p, sx, sy, 255, 0, 1, 0, box), -3);
        EXPECT_EQ(box, (Box{0, 0, 0, 0}));
        EXPECT_EQ(p.bytes, before);
    }
}

TEST_F(FloodFillExport, MissingRegionOrBoxIsRefused)
{
    Plane p(6, 4, 127);
    const auto before = p.bytes;
    EXPECT_EQ(fill(p.data(), p.step, 6, 4, 2, 2, 255, 0, 1, 0, nullptr), -1);
    EXPECT_EQ(p.bytes, before);
    int box[4] = {-9, -9, -9, -9};
    EXPECT_EQ(fill(nullptr, p.step, 6, 4, 2, 2, 255, 0, 1, 0, box), -1);
    EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);
}

TEST_F(FloodFillExport, ClassesNotValuesDefineTheArea)
{
    // A COMPUTE area of mixed values enclosed by CUT; a second COMPUTE pixel
    // outside the wall stays untouched.
    Plane p = fromRows({
        {0, 0, 0, 0, 0, 0, 90},
        {0, 127, 200, 0, 0, 0, 0},
        {0, 0, 50, 127, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
    });
    Box box;
    ASSERT_EQ(run(p, 1, 1, 255, 0, 1, 0, box), 1);
    // The area runs (1, 1), (2, 1), (2, 2), (3, 2), so it spans columns 1 to 3 and rows 1 to 2.
    // With thresholds 255 and 0, its bytes 127, 200 and 50 are all COMPUTE.
    EXPECT_EQ(box, (Box{1, 1, 3, 2}));
    const Plane want = fromRows({
        {0, 0, 0, 0, 0, 0, 90},
        {0, 255, 255, 0, 0, 0, 0},
        {0, 0, 255, 255, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
    });
    EXPECT_EQ(p.bytes, want.bytes);
}

TEST_F(FloodFillExport, DiagonalContactSeparatesOnlyFourConnectedFills)
{
    for (int conn : {0, 1}) {
        // Pixels (1, 1) and (2, 2) touch only at a corner, so the box grows from 2 x 2 to 3 x 3
        // when conn is 1.
        Plane p = fromRows({
            {127, 127, 0, 0},
            {127, 127, 0, 0},
            {0, 0, 127, 0},
        });
        Box box;
        ASSERT_EQ(run(p, 0, 0, 255, 0, 0, conn, box), 1);
        EXPECT_EQ(p.at(1, 1), 0);
        EXPECT_EQ(p.at(2, 2), conn ? 0 : 127);
        EXPECT_EQ(box, conn ? (Box{0, 0, 3, 3}) : (Box{0, 0, 2, 2}));
    }
}

TEST_F(FloodFillExport, ThresholdsDecideClassAndMarkedBytesKeepTheirValue)
{
    // cutThr 5, keepThr 245: 3 is CUT, 250 is KEEP, 100 and 127 are COMPUTE.
    const auto grid = [] {
        return fromRows({
            {3, 100, 250, 100},
            {0, 127, 127, 127},
        });
    };
    {   // CUT fill on the COMPUTE area: it becomes 0; the CUT byte 3 stays 3.
        Plane p = grid();
        Box box;
        // From (1, 0) the fill goes down, along the bottom row and up to (3, 0), so the box also
        // covers the 250 it went round.
        ASSERT_EQ(run(p, 1, 0, 245, 5, 0, 0, box), 1);
        EXPECT_EQ(box, (Box{1, 0, 3, 2}));
        EXPECT_EQ(p.bytes, fromRows({{3, 0, 250, 0}, {0, 0, 0, 0}}).bytes);
    }
    {   // KEEP fill on the COMPUTE area: 250 inside its box was already KEEP and stays 250.
        Plane p = grid();
        Box box;
        ASSERT_EQ(run(p, 2, 1, 245, 5, 1, 0, box), 1);
        EXPECT_EQ(box, (Box{1, 0, 3, 2}));
        EXPECT_EQ(p.bytes, fromRows({{3, 255, 250, 255}, {0, 255, 255, 255}}).bytes);
    }
    {   // COMPUTE fill on the CUT byte 3 rewrites it and its connected CUT neighbour.
        Plane p = grid();
        Box box;
        ASSERT_EQ(run(p, 0, 0, 245, 5, 2, 0, box), 1);
        EXPECT_EQ(box, (Box{0, 0, 1, 2}));
        EXPECT_EQ(p.bytes, fromRows({{127, 100, 250, 100}, {127, 127, 127, 127}}).bytes);
    }
}

TEST_F(FloodFillExport, UnknownToolCodeReportsTheAreaButPaintsNothing)
{
    Plane p = fromRows({{127, 127, 0}, {0, 0, 0}});
    const auto before = p.bytes;
    Box box;
    // The result is 1 here too, so the return value alone does not tell a caller whether anything
    // was painted.
    EXPECT_EQ(run(p, 0, 0, 255, 0, 7, 0, box), 1);
    EXPECT_EQ(box, (Box{0, 0, 2, 1}));
    EXPECT_EQ(p.bytes, before);
}

}  // namespace

namespace {

// Breadth-first fill over classes, pixel by pixel: the reference for the
// run-based fill on random trimaps with many small, twisted areas.
struct ReferenceFill {
    std::vector<unsigned char> bytes;
    Box box{0, 0, 0, 0};
};

// Takes the plane by value, so the caller's trimap is still unfilled when the export gets it. The
// seed must lie inside the plane, since it is read without a check.
ReferenceFill referenceFill(Plane p, int sx, int sy, int keep, int cut, int code, bool eight)
{
    // The cut threshold is tested first, so it wins if the two cross. With 245 and 5, byte 5 is
    // CUT, 6 and 244 are COMPUTE and 245 is KEEP.
    const auto cls = [&](int v) { return v <= cut ? 0 : (v >= keep ? 1 : 2); };
    const int seedClass = cls(p.at(sx, sy));
    ReferenceFill out;
    if (seedClass == code) {
        out.bytes = p.bytes;
        return out;
    }
    std::vector<char> seen(std::size_t(p.width) * p.height, 0);
    std::vector<std::pair<int, int>> queue{{sx, sy}};
    // Marking a pixel when it is queued, not when it is visited, keeps it from entering the queue
    // twice.
    seen[std::size_t(sy) * p.width + sx] = 1;
    int left = sx, right = sx, top = sy, bottom = sy;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        // A copy, because push_back below may move the vector's storage and leave a reference
        // dangling.
        const auto [x, y] = queue[i];
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= p.width || ny >= p.height) continue;
                char& s = seen[std::size_t(ny) * p.width + nx];
                if (s || cls(p.at(nx, ny)) != seedClass) continue;
                s = 1;
                queue.push_back({nx, ny});
            }
    }
    // Codes other than 0 and 1 paint 127 here, while the export paints nothing for code 7, so the
    // comparison must stay with codes 0 to 2.
    const int painted = code == 0 ? 0 : (code == 1 ? 255 : 127);
    // Painting waits until the search is over, because the class test reads p and painted pixels
    // would have changed class.
    for (const auto& [x, y] : queue) p.at(x, y) = static_cast<unsigned char>(painted);
    out.bytes = p.bytes;
    out.box = {left, top, right - left + 1, bottom - top + 1};
    return out;
}

TEST_F(FloodFillExport, RandomTrimapsMatchAPixelByPixelFill)
{
    const unsigned char values[] = {0, 3, 5, 6, 127, 200, 244, 245, 250, 255};
    unsigned seed = 7;
    // Takes the high bits, because the low bits of such a generator repeat after short periods.
    // The fixed starting seed makes a failing trial number reproducible.
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int trial = 0; trial < 400; ++trial) {
        const int w = 1 + int(next() % 23), h = 1 + int(next() % 17);
        Plane p(w, h);
        // Few distinct classes per map, so areas are large and winding.
        const int palette = 2 + int(next() % 3);
        std::vector<unsigned char> pick(palette);
        for (auto& v : pick) v = values[next() % 10];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.at(x, y) = pick[next() % palette];
        const auto [keep, cut] = trial % 2 ? std::pair{245, 5} : std::pair{255, 0};
        const int sx = int(next() % w), sy = int(next() % h), code = int(next() % 3), conn = int(next() % 2);

        // Must come before run, which fills p in place.
        const ReferenceFill want = referenceFill(p, sx, sy, keep, cut, code, conn != 0);
        Box box;
        ASSERT_EQ(run(p, sx, sy, static_cast<unsigned char>(keep), static_cast<unsigned char>(cut),
                      static_cast<unsigned char>(code), conn, box),
                  1);
        ASSERT_EQ(box, want.box) << "trial " << trial;
        ASSERT_EQ(p.bytes, want.bytes) << "trial " << trial;
    }
}

}  // namespace
