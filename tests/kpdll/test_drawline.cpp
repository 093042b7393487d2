#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "kpdll/src/drawline_export.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;

class DrawLineExport : public ::testing::Test {
protected:
    ZvDrawLine8uFn draw = trimaptest::resolve<ZvDrawLine8uFn>("zvDrawLine8u");

    // Draws into a width x height region at (1, 1) of a mask filled with 50;
    // returns the region as text rows ('#' painted with `painted`, '.' untouched)
    // and checks the frame around the region was not written.
    std::vector<std::string> paint(int width, int height, int x0, int y0, int x1, int y1, int r,
                                   unsigned char code, int painted)
    {
        Plane mask(width + 2, height + 2, 50);
        EXPECT_EQ(draw(&mask.at(1, 1), mask.step, width, height, x0, y0, x1, y1, r, code), 1);
        std::vector<std::string> rows;
        for (int y = 0; y < height + 2; ++y) {
            std::string row;
            for (int x = 0; x < mask.step; ++x) {
                const int v = mask.at(x, y);
                const bool inside = x >= 1 && x <= width && y >= 1 && y <= height;
                if (!inside) {
                    EXPECT_EQ(v, 50) << "written outside the region at " << x << "," << y;
                    continue;
                }
                EXPECT_TRUE(v == 50 || v == painted) << "unexpected byte " << v;
                row += v == painted ? '#' : '.';
            }
            if (y >= 1 && y <= height) rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(DrawLineExport, ToolCodesPaintTheirClassByte)
{
    struct Case { unsigned char code; int byte; };
    for (const Case c : {Case{0, 0}, Case{1, 255}, Case{2, 127}, Case{7, 127}, Case{255, 127}})
        EXPECT_EQ(paint(3, 1, 0, 0, 2, 0, 0, c.code, c.byte), (std::vector<std::string>{"###"}))
            << "code " << int(c.code);
}

TEST_F(DrawLineExport, DiscRowWidthsFollowTheRadius)
{
    using Rows = std::vector<std::string>;
    EXPECT_EQ(paint(3, 3, 1, 1, 1, 1, 1, 1, 255), (Rows{".#.", "###", ".#."}));
    EXPECT_EQ(paint(5, 5, 2, 2, 2, 2, 2, 1, 255), (Rows{"..#..", "#####", "#####", "#####", "..#.."}));
    EXPECT_EQ(paint(7, 7, 3, 3, 3, 3, 3, 1, 255),
              (Rows{"...#...", ".#####.", "#######", "#######", "#######", ".#####.", "...#..."}));
}

TEST_F(DrawLineExport, HairlineAndClippedStrokes)
{
    using Rows = std::vector<std::string>;
    // Half width 0: one pixel per column, halves go to the lower coordinate.
    EXPECT_EQ(paint(5, 3, 0, 0, 4, 2, 0, 0, 0), (Rows{"##...", "..##.", "....#"}));
    // A disc centred outside the region paints the part that falls inside.
    EXPECT_EQ(paint(4, 3, -1, 1, -1, 1, 2, 1, 255), (Rows{"##..", "##..", "##.."}));
    // A negative half width paints nothing.
    EXPECT_EQ(paint(4, 3, 0, 0, 3, 2, -1, 1, 255), (Rows{"....", "....", "...."}));
}

TEST_F(DrawLineExport, FarAwayEndPointsOnlyCostTheVisiblePart)
{
    using Rows = std::vector<std::string>;
    // Lines spanning the whole int range: a per-position walk would take
    // billions of steps and the differences would overflow 32 bits.
    EXPECT_EQ(paint(6, 4, INT_MIN, 2, INT_MAX, 2, 0, 1, 255), (Rows{"......", "......", "######", "......"}));
    EXPECT_EQ(paint(6, 4, 3, INT_MAX, 3, INT_MIN, 1, 1, 255), (Rows{"..###.", "..###.", "..###.", "..###."}));
    EXPECT_EQ(paint(6, 4, INT_MIN, INT_MIN, INT_MIN + 5, INT_MIN + 1, 3, 1, 255),
              (Rows{"......", "......", "......", "......"}));
}

// A region of no pixels gets nothing, even from a brush that would cover a
// whole region; the call still reports 1.
TEST_F(DrawLineExport, EmptyRegionsAreLeftAlone)
{
    const int sizes[][2] = {{0, 4}, {6, 0}, {-1, 4}, {6, -1}, {INT_MIN, 4}, {6, INT_MIN}};
    for (const auto& sz : sizes)
        for (const int r : {0, 5, INT_MAX}) {
            Plane mask(8, 6, 50);
            const auto before = mask.bytes;
            EXPECT_EQ(draw(&mask.at(1, 1), mask.step, sz[0], sz[1], 0, 0, 3, 2, r, 1), 1);
            EXPECT_EQ(mask.bytes, before) << sz[0] << " x " << sz[1] << " r " << r;
        }
}

}  // namespace
