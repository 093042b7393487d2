#include <gtest/gtest.h>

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
        int b[4] = {-9, -9, -9, -9};
        const int r = fill(p.data(), p.step, p.width, p.height, sx, sy, keep, cut, code, conn, b);
        box = {b[0], b[1], b[2], b[3]};
        return r;
    }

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
        EXPECT_EQ(p.bytes, before);
    }
}

TEST_F(FloodFillExport, SeedOutsideRegionReturnsMinusThree)
{
    for (auto [sx, sy] : {std::pair{6, 0}, std::pair{0, -1}, std::pair{-1, 2}, std::pair{0, 4}}) {
        Plane p(6, 4, 127);
        const auto before = p.bytes;
        Box box;
        EXPECT_EQ(run(p, sx, sy, 255, 0, 1, 0, box), -3);
        EXPECT_EQ(box, (Box{0, 0, 0, 0}));
        EXPECT_EQ(p.bytes, before);
    }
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
    EXPECT_EQ(run(p, 0, 0, 255, 0, 7, 0, box), 1);
    EXPECT_EQ(box, (Box{0, 0, 2, 1}));
    EXPECT_EQ(p.bytes, before);
}

}  // namespace
