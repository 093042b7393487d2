// Luma envelopes over the lower and 2 x 2 neighbours against a per-pixel
// scalar walk, and the replacement of values that leave an envelope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kplib/src/luma_envelope.h"
#include "kplib/src/plane_utils.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;
using Offsets = std::vector<std::pair<int, int>>;
using EnvelopeFn = void (*)(const PlaneSet3<u8>&, int, int, u8, PlaneSet3<u8>&, PlaneSet3<u8>&, Plane<u8>&);

// Per pixel: start from the anchor, let each brighter (darker) neighbour in
// order replace the upper (lower) pixel, then widen by the margin.
void expectEnvelope(EnvelopeFn fn, const Offsets& neighbours, const PlaneSet3<u8>& src, int x0, int y0, int margin,
                    int w, int h)
{
    PlaneSet3<u8> lower(w, h), upper(w, h);
    Plane<u8> mask(w, h);
    fn(src, x0, y0, u8(margin), lower, upper, mask);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int ax = x0 + x, ay = y0 + y;
            std::pair<int, int> hi{ax, ay}, lo{ax, ay};
            for (const auto& [dx, dy] : neighbours) {
                if (src.row(0, ay + dy)[ax + dx] > src.row(0, ay)[ax])
                    hi = {ax + dx, ay + dy};
                if (src.row(0, ay + dy)[ax + dx] < src.row(0, ay)[ax])
                    lo = {ax + dx, ay + dy};
            }
            for (int k = 0; k < 3; ++k) {
                const int up = std::min(src.row(k, hi.second)[hi.first] + margin, 255);
                const int down = std::max(src.row(k, lo.second)[lo.first] - margin, 0);
                ASSERT_EQ(upper.row(k, y)[x], up) << "plane " << k << " at " << x << "," << y << " margin " << margin;
                ASSERT_EQ(lower.row(k, y)[x], down) << "plane " << k << " at " << x << "," << y << " margin " << margin;
            }
        }
}

// Lumas drawn from a few levels so that equal neighbours (which keep the
// anchor) and several brighter neighbours at once are common.
PlaneSet3<u8> levelledSource(int w, int h, std::uint32_t seed)
{
    PlaneSet3<u8> src(w, h);
    kptest::fillRandom(src, seed, 0, 256);
    Plane<u8> levels(w, h);
    kptest::fillRandom(levels, seed + 1, 0, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src.row(0, y)[x] = u8(60 * levels.at(x, y) + 10);
    return src;
}

TEST(LumaEnvelope, VerticalAndSquareNeighboursMatchScalarWalk)
{
    const PlaneSet3<u8> src = levelledSource(9, 8, 3);
    for (int margin : {0, 7, 240}) {
        expectEnvelope(kp::lumaEnvelopeV_8u_P3, {{0, 1}}, src, 1, 2, margin, 7, 5);
        expectEnvelope(kp::lumaEnvelope2x2_8u_P3, {{1, 0}, {0, 1}, {1, 1}}, src, 1, 2, margin, 7, 5);
    }
    // The block may reach the source's last row and column.
    expectEnvelope(kp::lumaEnvelope2x2_8u_P3, {{1, 0}, {0, 1}, {1, 1}}, src, 0, 0, 3, 8, 7);
    expectEnvelope(kp::lumaEnvelopeV_8u_P3, {{0, 1}}, src, 0, 0, 3, 9, 7);
}

TEST(LumaEnvelope, SquareKeepsTheLaterOfTwoBrighterNeighbours)
{
    // Anchor 100 with right 150, below 50, below-right 120: the upper pixel is
    // the below-right one (compared with the anchor, not with 150), the lower
    // one the pixel below.
    PlaneSet3<u8> src(2, 2);
    const u8 luma[2][2] = {{100, 150}, {50, 120}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            src.row(0, y)[x] = luma[y][x];
            src.row(1, y)[x] = u8(10 * (2 * y + x) + 1);
            src.row(2, y)[x] = u8(10 * (2 * y + x) + 2);
        }
    PlaneSet3<u8> lower(1, 1), upper(1, 1);
    Plane<u8> mask(1, 1);
    kp::lumaEnvelope2x2_8u_P3(src, 0, 0, 0, lower, upper, mask);
    EXPECT_EQ(upper.row(0, 0)[0], 120);
    EXPECT_EQ(upper.row(1, 0)[0], 31);
    EXPECT_EQ(lower.row(0, 0)[0], 50);
    EXPECT_EQ(lower.row(2, 0)[0], 22);
}

TEST(LumaEnvelope, RefusesSourcesWithoutTheNeighbourRowOrColumn)
{
    PlaneSet3<u8> src(4, 4), lower(4, 3), upper(4, 3);
    Plane<u8> mask(4, 3);
    const u8 marker[3] = {9, 9, 9};
    kp::setPlaneSet3_8u(marker, lower);
    kp::setPlaneSet3_8u(marker, upper);
    EXPECT_NO_THROW(kp::lumaEnvelopeV_8u_P3(src, 0, 0, 0, lower, upper, mask)) << "rows 0..2 and the row below";
    kp::setPlaneSet3_8u(marker, lower);
    EXPECT_THROW(kp::lumaEnvelopeV_8u_P3(src, 0, 1, 0, lower, upper, mask), std::invalid_argument);
    EXPECT_THROW(kp::lumaEnvelope2x2_8u_P3(src, 0, 0, 0, lower, upper, mask), std::invalid_argument)
        << "the right neighbour of the last column lies outside";
    EXPECT_EQ(lower.row(0, 0)[0], 9) << "a refused call writes nothing";
}

TEST(LumaEnvelope, ReplaceOutsideTakesFallbackAboveThenBelow)
{
    const int w = 6, h = 4, x0 = 2, y0 = 1;
    PlaneSet3<u8> fallback(w + x0, h + y0), values(w + x0, h + y0), lower(w, h), upper(w, h);
    Plane<u8> mask(w, h);
    kptest::fillRandom(fallback, 5, 0, 256);
    kptest::fillRandom(values, 6, 0, 256);
    kptest::fillRandom(lower, 7, 0, 256);
    kptest::fillRandom(upper, 8, 0, 256);
    // Fallback lumas below the lower bound where the value is above the
    // upper one: the second test sees the replaced value and replaces again
    // (with the same fallback).
    values.row(0, y0)[x0] = 200;
    upper.row(0, 0)[0] = 100;
    lower.row(0, 0)[0] = 150;
    fallback.row(0, y0)[x0] = 20;
    PlaneSet3<u8> before(w + x0, h + y0);
    kp::copyPlaneSet3_8u(values, before);
    kp::replaceOutsideEnvelope_8u_P3(fallback, values, x0, y0, lower, upper, mask);
    int replaced = 0;
    for (int y = 0; y < h + y0; ++y)
        for (int x = 0; x < w + x0; ++x) {
            const bool inBlock = x >= x0 && y >= y0;
            bool take = false;
            if (inBlock) {
                const int v = before.row(0, y)[x], f = fallback.row(0, y)[x];
                const int up = upper.row(0, y - y0)[x - x0], lo = lower.row(0, y - y0)[x - x0];
                const int afterAbove = v > up ? f : v;
                take = v > up || afterAbove < lo;
            }
            replaced += take;
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(values.row(k, y)[x], take ? fallback.row(k, y)[x] : before.row(k, y)[x])
                    << "plane " << k << " at " << x << "," << y;
        }
    EXPECT_GT(replaced, 5);
    EXPECT_LT(replaced, w * h) << "the fixture also keeps some values";
}

}  // namespace
