// Luma-guided clamps of interpolated pixels against a scalar reference.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "kplib/src/luma_clamp.h"
#include "kplib/src/plane_utils.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace {

using kptest::sameSets;

using kp::Plane;
using kp::PlaneSet3;
using U8 = std::uint8_t;

// Leaves room for the extra row or column that the clamps read: the column case starting at 1 with
// width 17 reads up to column 18.
constexpr int kW = 20, kH = 14;

// Reference of both clamps: (dx, dy) is where Q lies from P.
PlaneSet3<U8> clampReference(const PlaneSet3<U8>& src, const PlaneSet3<U8>& dst, int x0, int y0, int w, int h, int dx,
                             int dy)
{
    // Starting from a full copy means pixels outside the rectangle are expected to stay as they
    // were, and a zero or negative size expects no change at all.
    PlaneSet3<U8> out;
    kp::copyPlaneSet3_8u(dst, out);
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const int px = x, py = y, qx = x + dx, qy = y + dy;
            // On equal lumas P counts as the low pixel and Q as the high one, which decides whose
            // chroma is taken in a tie.
            const bool pLow = src.row(0, py)[px] <= src.row(0, qy)[qx];
            const int lx = pLow ? px : qx, ly = pLow ? py : qy, hx = pLow ? qx : px, hy = pLow ? qy : py;
            const int v = dst.row(0, y)[x];
            int fromX = -1, fromY = -1;
            // Both comparisons are strict, so a value equal to a bound is kept. With P = 100 and Q
            // = 140, a value of 90 takes P, 150 takes Q and 120 stays, leaving fromX at -1.
            if (v < src.row(0, ly)[lx]) fromX = lx, fromY = ly;
            else if (v > src.row(0, hy)[hx]) fromX = hx, fromY = hy;
            // All three planes come from the same neighbour, so the chroma always belongs to the
            // luma that replaced the old one.
            if (fromX >= 0)
                for (int k = 0; k < 3; ++k) out.row(k, y)[x] = src.row(k, fromY)[fromX];
        }
    return out;
}

class LumaClamp : public ::testing::Test {
protected:
    PlaneSet3<U8> src{kW, kH}, dst{kW, kH};
    void SetUp() override
    {
        kptest::fillRandom(src, 1, 0, 256);
        kptest::fillRandom(dst, 2, 0, 256);
        // Some equal neighbour lumas, to exercise the single-value range.
        for (int x = 0; x < kW; x += 3) src.row(0, 5)[x] = src.row(0, 6)[x];
        // Ties for the column clamp, between columns 7 and 8 on even rows. Column 7 is not a
        // multiple of 3, so the row ties made just before remain intact.
        for (int y = 0; y < kH; y += 2) src.row(0, y)[7] = src.row(0, y)[8];
    }
};

TEST_F(LumaClamp, RowsAndColumnsMatchTheReference)
{
    struct Case {
        bool rows;
        int x, y, w, h;
    };
    // The last two cases have zero width and negative height, and must leave the output equal to
    // dst.
    for (const Case c : {Case{true, 2, 1, 15, 11}, Case{false, 1, 3, 17, 10}, Case{true, 0, 0, 0, 5},
                         Case{false, 0, 0, 5, -1}}) {
        SCOPED_TRACE(::testing::Message() << (c.rows ? "rows" : "columns") << " " << c.w << "x" << c.h);
        PlaneSet3<U8> out;
        kp::copyPlaneSet3_8u(dst, out);
        // Q is the pixel below P when clamping between rows, and the one to its right when
        // clamping between columns.
        const PlaneSet3<U8> expected = clampReference(src, dst, c.x, c.y, c.w, c.h, c.rows ? 0 : 1, c.rows ? 1 : 0);
        if (c.rows) kp::clampLumaBetweenRows_8u_P3(src, out, c.x, c.y, c.w, c.h);
        else kp::clampLumaBetweenColumns_8u_P3(src, out, c.x, c.y, c.w, c.h);
        EXPECT_TRUE(sameSets(out, expected));
    }
}

TEST_F(LumaClamp, EqualNeighboursGivePChromaBelowAndQChromaAbove)
{
    // The source is one pixel above another, both with luma 100 but with different chroma, and the
    // destination is a single pixel between them.
    PlaneSet3<U8> s(1, 2), d(1, 1);
    const U8 p[3] = {100, 10, 20}, q[3] = {100, 30, 40};
    for (int k = 0; k < 3; ++k) s.row(k, 0)[0] = p[k], s.row(k, 1)[0] = q[k];
    for (const int v : {99, 100, 101}) {
        for (int k = 0; k < 3; ++k) d.row(k, 0)[0] = U8(k == 0 ? v : 77);
        kp::clampLumaBetweenRows_8u_P3(s, d, 0, 0, 1, 1);
        // At 99 the chroma becomes 10, 20 from P and at 101 it becomes 30, 40 from Q. At 100 the
        // pixel is already in range and keeps its 77, so this pointer is not used.
        const U8* expect = v < 100 ? p : q;
        EXPECT_EQ(d.row(0, 0)[0], 100);
        EXPECT_EQ(d.row(1, 0)[0], v == 100 ? 77 : expect[1]) << v;
        EXPECT_EQ(d.row(2, 0)[0], v == 100 ? 77 : expect[2]) << v;
    }
}

TEST_F(LumaClamp, ReplaceOutsideRowRangeUsesTheToleranceBand)
{
    PlaneSet3<U8> fallback(kW, kH);
    kptest::fillRandom(fallback, 3, 0, 256);
    // Working planes of the block's size. They are reused for each tolerance, so contents left by
    // one call must not influence the next.
    Plane<U8> lo(10, 8), hi(10, 8), mask(10, 8);
    // At 255 the band covers the full range and nothing may be replaced.
    for (const int tol : {0, 20, 255}) {
        SCOPED_TRACE(tol);
        PlaneSet3<U8> out(10, 8);
        kptest::fillRandom(out, 4, 0, 256);
        PlaneSet3<U8> expected;
        kp::copyPlaneSet3_8u(out, expected);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // The block is addressed from its own origin, but source and fallback from (4, 3),
                // so block row y is compared with source rows 3 + y and 4 + y.
                const int a = src.row(0, 3 + y)[4 + x], b = src.row(0, 4 + y)[4 + x];
                const int v = expected.row(0, y)[x];
                // The band saturates at 0 and 255: lumas 250 and 240 with tolerance 20 allow
                // 220..255. Values on its edges are kept.
                if (v > std::min(255, std::max(a, b) + tol) || v < std::max(0, std::min(a, b) - tol))
                    for (int k = 0; k < 3; ++k) expected.row(k, y)[x] = fallback.row(k, 3 + y)[4 + x];
            }
        kp::replaceOutsideRowRange_8u_P3(U8(tol), src, fallback, 4, 3, out, lo, hi, mask);
        EXPECT_TRUE(sameSets(out, expected));
    }
}

// Rectangles at the ends of the int range, or reaching one row (column)
// past the source: they would be read or written outside the sets (y +
// height wrapped at INT_MAX), so nothing changes. The row test of the
// replacement reads the line below the block, which must exist too.
TEST_F(LumaClamp, RectanglesOutsideTheSetsChangeNothing)
{
    // The last entry covers the full set, yet both clamps must refuse it: one would need row kH,
    // the other column kW.
    const struct {
        int x, y, w, h;
    } rows[] = {{INT_MAX, 0, 1, 1}, {0, INT_MAX, 1, 1}, {INT_MIN, 0, 1, 1}, {0, INT_MIN, 1, 1},
                {2, 1, INT_MAX, 3}, {2, 1, 3, INT_MAX}, {-1, 0, 3, 3},    {0, 0, kW, kH}};
    PlaneSet3<U8> fallback(kW, kH);
    kptest::fillRandom(fallback, 3, 0, 256);
    Plane<U8> lo(4, 4), hi(4, 4), mask(4, 4);
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        // Both clamps run on the same copy, so a single comparison shows that neither wrote to it.
        PlaneSet3<U8> out;
        kp::copyPlaneSet3_8u(dst, out);
        kp::clampLumaBetweenRows_8u_P3(src, out, r.x, r.y, r.w, r.h);
        kp::clampLumaBetweenColumns_8u_P3(src, out, r.x, r.y, r.w, r.h);
        EXPECT_TRUE(sameSets(out, dst));
    }
    PlaneSet3<U8> block(4, 4), before;
    kptest::fillRandom(block, 5, 0, 256);
    kp::copyPlaneSet3_8u(block, before);
    // In the last pair the four block rows fit exactly, at rows 10..13, but the comparison would
    // also need row 14, which does not exist.
    for (const auto& [x, y] : {std::pair{INT_MAX, 0}, std::pair{0, INT_MAX}, std::pair{INT_MIN, 0},
                               std::pair{0, INT_MIN}, std::pair{-1, 0}, std::pair{0, kH - 4}}) {
        SCOPED_TRACE(::testing::Message() << "lines at " << x << "," << y);
        kp::replaceOutsideRowRange_8u_P3(0, src, fallback, x, y, block, lo, hi, mask);
        EXPECT_TRUE(sameSets(block, before));
    }
}

}  // namespace
