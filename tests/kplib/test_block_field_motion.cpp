// Block-matching motion of 16 x 16 blocks: exhaustive and diamond integer
// searches, half-sample refinement and decision, the block-grid driver.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "kplib/src/block_field_motion.h"

namespace {

using u8 = std::uint8_t;

constexpr int kW = 96, kH = 96;

// A smooth picture whose SAD falls steadily towards the true displacement.
std::vector<u8> picture(double sx, double sy)
{
    std::vector<u8> p(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double u = x - sx, v = y - sy;
            p[y * kW + x] = u8(std::lround(128 + 60 * std::sin(0.13 * u + 0.04 * v) + 50 * std::cos(0.11 * v - 0.03 * u)));
        }
    return p;
}

TEST(BlockFieldMotion, IntegerSearchesFindTheShift)
{
    // The reference holds the current picture moved by (3, -2): the block at
    // (40, 40) of cur matches ref at (43, 38).
    const auto cur = picture(0, 0), ref = picture(3, -2);
    const u8* c = &cur[40 * kW + 40];
    const u8* r = &ref[40 * kW + 40];
    for (int mode = 0; mode < 2; ++mode) {
        int x = 0, y = 0, sad = -1;
        std::vector<int> map(17 * 17, 5);
        if (mode == 0)
            kp::searchFullBlock_8u(c, r, kW, -8, 8, -8, 8, &x, &y, &sad, 0);
        else
            kp::searchDiamondBlock_8u(c, r, kW, -8, 8, -8, 8, &x, &y, &sad, map.data(), 0);
        EXPECT_EQ(x, 3) << mode;
        EXPECT_EQ(y, -2) << mode;
        EXPECT_EQ(sad, 0) << mode;
        if (mode == 1) {
            int known = 0;
            for (int v : map)
                known += v != -1;
            EXPECT_LT(known, 17 * 17 / 2) << "the diamond visits a few displacements, each once";
        }
    }
    // A start at or below the threshold returns at once, map untouched.
    int x = 3, y = -2, sad = -1;
    std::vector<int> map(17 * 17, 5);
    kp::searchDiamondBlock_8u(c, r, kW, -8, 8, -8, 8, &x, &y, &sad, map.data(), 0);
    EXPECT_EQ(sad, 0);
    EXPECT_EQ(map[0], 5);
    // Equal SADs: a flat pair makes every displacement cost 0 beyond the
    // start; the exhaustive search keeps the first in row-major order.
    std::vector<u8> flat(kW * kH, 9), other(kW * kH, 10);
    x = 0, y = 0;
    kp::searchFullBlock_8u(&flat[40 * kW + 40], &other[40 * kW + 40], kW, -2, 2, -2, 2, &x, &y, &sad, 0);
    EXPECT_EQ(x, 0) << "no displacement is strictly better than the start";
    EXPECT_EQ(sad, 256);
}

// Ranges at the ends of the int range: rows 0 bytes apart make every row
// alike, so the SAD follows the horizontal shift alone (-2) and the first
// row of the range keeps it; a block's rows and the diamond's steps reach
// past the range's end. A range that leaves out (0, 0), where searchBlock_8u
// starts when the prediction lies outside, has no map entry for the start.
TEST(BlockFieldMotion, SearchRangesAtTheIntEndsAndAwayFromTheOrigin)
{
    const auto rows = picture(0, 0), shifted = picture(-2, 0);
    const u8* c = &rows[40];
    const u8* r = &shifted[40];
    {
        int x = 0, y = INT_MAX - 4, sad = -1;
        kp::searchFullBlock_8u(c, r, 0, -3, 3, INT_MAX - 4, INT_MAX, &x, &y, &sad, -1);
        EXPECT_EQ(x, -2);
        EXPECT_EQ(y, INT_MAX - 4);
        EXPECT_EQ(sad, 0);
    }
    {
        int x = 0, y = INT_MIN + 1, sad = -1;
        std::vector<int> map(7 * 5, 5);
        kp::searchDiamondBlock_8u(c, r, 0, -3, 3, INT_MIN, INT_MIN + 4, &x, &y, &sad, map.data(), -1);
        EXPECT_EQ(x, -2);
        EXPECT_EQ(y, INT_MIN + 1);
        EXPECT_EQ(sad, 0);
    }
    {
        // The picture moved by (3, 2), inside the range 1..5 of both axes.
        const auto cur = picture(0, 0), ref = picture(3, 2);
        short vec[2] = {0, 0};
        int sad = -1;
        std::vector<int> map(5 * 5, 5);
        kp::searchBlock_8u(&cur[24 * kW + 24], &ref[24 * kW + 24], kW, 1, 5, 1, 5, &sad, vec, 1, 0, map.data(), -1);
        EXPECT_EQ(vec[0], 6);
        EXPECT_EQ(vec[1], 4);
        EXPECT_EQ(sad, 0);
    }
}

TEST(BlockFieldMotion, HalfSampleRefinementAndDecision)
{
    // cur is the horizontal half-sample mean of ref at (x, x + 1): the
    // vector (2 * 2 + 1, 0) in half samples, SAD 0.
    const auto ref = picture(0, 0);
    std::vector<u8> cur(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x + 3 < kW; ++x)
            cur[y * kW + x] = u8((ref[y * kW + x + 2] + ref[y * kW + x + 3] + 1) / 2);
    const u8* c = &cur[40 * kW + 40];
    const u8* r = &ref[40 * kW + 40];
    for (int searchMode = 0; searchMode < 2; ++searchMode) {
        short vec[2] = {0, 0};
        int sad = -1;
        std::vector<int> map(17 * 17);
        kp::searchBlock_8u(c, r, kW, -8, 8, -8, 8, &sad, vec, searchMode, 0, map.data(), 0);
        EXPECT_EQ(vec[0], 5) << searchMode;
        EXPECT_EQ(vec[1], 0) << searchMode;
        EXPECT_EQ(sad, 0) << searchMode;
        // Integer precision only.
        vec[0] = vec[1] = 0;
        kp::searchBlock_8u(c, r, kW, -8, 8, -8, 8, &sad, vec, searchMode, 1, map.data(), 0);
        EXPECT_TRUE(vec[0] == 4 || vec[0] == 6) << vec[0];
        EXPECT_EQ(vec[1] % 2, 0);
    }
}

TEST(BlockFieldMotion, EightPointRefinementFindsEachHalfSampleNeighbour)
{
    // cur is ref's half-sample picture at (2 x + hx, 2 y + hy) from the
    // header's rounding rules; the refinement starts at the integer (x, y).
    const auto ref = picture(0, 0);
    const int x = 2, y = -1;
    const u8* r = &ref[40 * kW + 40];
    const struct {
        int hx, hy, xmax, expectHx;
    } cases[] = {{-1, -1, 8, -1}, {0, -1, 8, 0}, {1, -1, 8, 1}, {-1, 0, 8, -1}, {1, 0, 8, 1},
                 {-1, 1, 8, -1},  {0, 1, 8, 0},  {1, 1, 8, 1},
                 // x at the range's right end: the half sample beyond it is not tried.
                 {1, 0, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "half sample " << c.hx << "," << c.hy << " xmax " << c.xmax);
        std::vector<u8> cur(kW * kH);
        const int bx = c.hx < 0 ? x - 1 : x, by = c.hy < 0 ? y - 1 : y;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i) {
                const auto s = [&](int di, int dj) { return int(r[(by + j + dj) * kW + bx + i + di]); };
                int v = s(0, 0);
                if (c.hx != 0 && c.hy != 0)
                    v = (s(0, 0) + s(1, 0) + s(0, 1) + s(1, 1) + 2) / 4;
                else if (c.hx != 0)
                    v = (s(0, 0) + s(1, 0) + 1) / 2;
                else
                    v = (s(0, 0) + s(0, 1) + 1) / 2;
                cur[(40 + j) * kW + 40 + i] = u8(v);
            }
        const u8* cp = &cur[40 * kW + 40];
        const int start = kp::blockSad16_8u(cp, r, kW, x, y);
        ASSERT_GT(start, 0);
        int sad = start;
        short vec[2] = {-99, -99};
        kp::refineHalfPelBlock_8u(cp, r, kW, -8, c.xmax, -8, 8, x, y, &sad, vec, -1);
        EXPECT_EQ(vec[0], 2 * x + c.expectHx);
        if (c.expectHx == c.hx) {
            EXPECT_EQ(vec[1], 2 * y + c.hy);
            EXPECT_EQ(sad, 0);
        } else {
            EXPECT_LE(sad, start);
        }
    }
    // A SAD no half sample beats leaves the integer vector and its SAD.
    const u8* same = &ref[(40 + y) * kW + 40 + x];
    int sad = 0;
    short vec[2] = {-99, -99};
    kp::refineHalfPelBlock_8u(same, r, kW, -8, 8, -8, 8, x, y, &sad, vec, -1);
    EXPECT_EQ(vec[0], 2 * x);
    EXPECT_EQ(vec[1], 2 * y);
    EXPECT_EQ(sad, 0);
}

TEST(BlockFieldMotion, DriverReturnsCorrectionsToThePrediction)
{
    const auto cur = picture(0, 0), ref = picture(-2, 1);  // true vector (-2, 1): half samples (-4, 2)
    for (int mode = 0; mode < 2; ++mode) {
        // Two blocks: one predicted with an odd vector (its start, rounded
        // down, matches exactly: SAD 0 keeps it), one predicted far outside
        // the range (searched from (0, 0)).
        std::vector<int> vx = {-3, 100}, vy = {2, 0};
        ASSERT_EQ(kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), kW, 24, 24, 2, 1, 6, 6,
                                             mode),
                  1);
        EXPECT_EQ(vx[0], -4 - (-3)) << mode;
        EXPECT_EQ(vy[0], 0) << mode;
        EXPECT_EQ(vx[1], -4 - 100) << mode;
        EXPECT_EQ(vy[1], 2) << mode;
    }
}

// Rows 0 bytes apart stand for an image whose block rows lie past INT_MAX:
// the second block row starts at INT_MAX + 8. Every row is alike, so each
// block finds the horizontal shift at the first row of the exhaustive
// search (-2, -6), whole samples (-4, -12) in half-sample units.
TEST(BlockFieldMotion, DriverReachesBlockRowsPastTheIntRange)
{
    const auto cur = picture(0, 0), ref = picture(-2, 0);
    std::vector<int> vx(4, 0), vy(4, 0);
    ASSERT_EQ(kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), 0, 24, INT_MAX - 8, 2, 2, 6, 6,
                                         0),
              1);
    EXPECT_EQ(vx, (std::vector<int>{-4, -4, -4, -4}));
    EXPECT_EQ(vy, (std::vector<int>{-12, -12, -12, -12}));
}

// Ranges whose span 2 r + 1 is no int are refused like an unallocatable
// map (the int 406), before a vector is written; a negative range still
// searches nothing but the origin, as before.
TEST(BlockFieldMotion, DriverRefusesRangesWhoseSpanIsNoInt)
{
    const auto cur = picture(0, 0), ref = picture(-2, 1);
    const int refused[] = {INT_MAX, INT_MIN, INT_MIN + 1, 1 << 30, -(1 << 30)};
    for (int mode = 0; mode < 2; ++mode)
        for (int r : refused) {
            std::vector<int> vx = {-3, 100}, vy = {2, 0};
            EXPECT_THROW(kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), kW, 24, 24, 2, 1, r,
                                                    6, mode),
                         int)
                << r;
            EXPECT_THROW(kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), kW, 24, 24, 2, 1, 6,
                                                    r, mode),
                         int)
                << r;
            try {
                kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), kW, 24, 24, 2, 1, r, r, mode);
            } catch (int code) {
                EXPECT_EQ(code, 406);
            }
            EXPECT_EQ(vx, (std::vector<int>{-3, 100})) << r;
            EXPECT_EQ(vy, (std::vector<int>{2, 0})) << r;
        }
    for (int mode = 0; mode < 2; ++mode) {
        std::vector<int> vx = {-3, 100}, vy = {2, 0};
        ASSERT_EQ(kp::estimateBlockMotion_8u(vx.data(), vy.data(), ref.data(), cur.data(), kW, 24, 24, 2, 1, -1, -2,
                                             mode),
                  1);
        EXPECT_EQ(vx, (std::vector<int>{0 - (-3), 0 - 100})) << mode;
        EXPECT_EQ(vy, (std::vector<int>{0 - 2, 0})) << mode;
    }
}

TEST(BlockFieldMotion, MatrixOwnsItsArray)
{
    kp::imatrix empty(0, 5);
    EXPECT_EQ(empty.rows, 0);
    kp::imatrix m(2, 3);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m.data[i], 0);
    m.data[5] = 7;
    kp::imatrix moved(std::move(m));
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(moved.data[5], 7);
    EXPECT_EQ(moved.cols, 3);
}

}  // namespace
