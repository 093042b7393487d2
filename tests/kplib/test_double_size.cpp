// Double-size phases, tile placement, the tile walk and block copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "kplib/src/block_copies.h"
#include "kplib/src/double_size.h"
#include "kplib/src/plane_color.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/tile_grid.h"
#include "platform/zvp_ycbcr.h"
#include "support/guarded_buffer.h"
#include "support/plane_fixtures.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

constexpr int kPx[4] = {0, 1, 0, 1};
constexpr int kPy[4] = {0, 0, 1, 1};

// Four phases whose values encode (phase, x, y), so any misplacement shows.
std::vector<Plane<short>> codedPhases(int w, int h)
{
    // Values within a phase are distinct as long as x stays below 30. The largest planes built
    // here are 20 x 12, where the last pixel holds 30 * 11 + 19 = 349, so the thousands digit
    // still names the phase and 3349 fits in a short.
    std::vector<Plane<short>> p;
    for (int k = 0; k < 4; ++k)
        p.push_back(kptest::planeOf<short>(w, h, [k](int x, int y) { return 1000 * k + 30 * y + x; }));
    return p;
}

// Checks interleaving against the coded values first, then uses it to undo a split. Both
// directions also get planes of the wrong size and must answer 0.
TEST(Phases, InterleaveAndSplitAreInverse)
{
    auto p = codedPhases(3, 2);
    // Phases of 3 x 2 need a plane of 6 x 4, so small is one column too narrow.
    Plane<short> out(6, 4), small(5, 4);
    kp::setPlane_16s(-1, small);
    ASSERT_EQ(kp::interleavePhases2X_16s(p[0], p[1], p[2], p[3], out), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            // An odd column adds 1 to the phase number and an odd row adds 2. Pixel (3, 2)
            // therefore comes from phase 1 at (1, 1) and holds 1000 + 30 + 1 = 1031.
            const int k = (x % 2) + 2 * (y % 2);
            ASSERT_EQ(out.at(x, y), 1000 * k + 30 * (y / 2) + x / 2);
        }
    EXPECT_EQ(kp::interleavePhases2X_16s(p[0], p[1], p[2], p[3], small), 0);
    // No phase holds a negative value, so -1 still standing here shows that the refused call did
    // not start writing at the first pixel.
    EXPECT_EQ(small.at(0, 0), -1);

    Plane<u8> big = kptest::planeOf<u8>(8, 6, [](int x, int y) { return 16 * y + x; });
    std::vector<Plane<u8>> q;
    for (int k = 0; k < 4; ++k)
        q.emplace_back(4, 3);
    ASSERT_EQ(kp::splitPhases2X_8u(big, q[0], q[1], q[2], q[3]), 1);
    Plane<u8> again(8, 6);
    ASSERT_EQ(kp::interleavePhases2X_8u(q[0], q[1], q[2], q[3], again), 1);
    EXPECT_TRUE(kptest::samePlanes(big, again));
    // The round trip would also pass if both 8-bit calls mixed up the phases in the same way, so
    // one pixel pins the order. Phase 3 at (1, 2) is pixel (2 * 1 + 1, 2 * 2 + 1) = (3, 5) of the
    // big plane.
    EXPECT_EQ(q[3].at(1, 2), 16 * 5 + 3);
    // Seven columns do not divide into two halves: phases 3 wide take up six, and the seventh
    // would have no place to go.
    Plane<u8> odd(7, 4);
    std::vector<Plane<u8>> r;
    for (int k = 0; k < 4; ++k)
        r.emplace_back(3, 2);
    EXPECT_EQ(kp::splitPhases2X_8u(odd, r[0], r[1], r[2], r[3]), 0);
}

// Phase records of no pixels whose other side lies at an end of the int
// range: twice that side is no int (it wrapped), so no 2x plane is large
// enough for a side that is not 0.
TEST(Phases, SidesAtTheEndsOfTheIntRange)
{
    // The last two fields are the expected return values of interleaving into a 6 x 4 plane and of
    // splitting one. Interleaving accepts just 0 x INT_MIN and 0 x 0, while splitting refuses
    // every row.
    const struct {
        int w, h, interleaved, split;
    } rows[] = {{INT_MAX, 0, 0, 0}, {0, INT_MAX, 0, 0}, {INT_MIN, 0, 0, 0},
                {0, INT_MIN, 1, 0}, {-1, 0, 0, 0},     {0, 0, 1, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
        std::vector<Plane<short>> p;
        std::vector<Plane<u8>> q;
        for (int k = 0; k < 4; ++k) {
            p.emplace_back(r.w, r.h);
            q.emplace_back(r.w, r.h);
        }
        Plane<short> out(6, 4);
        kp::setPlane_16s(-1, out);
        EXPECT_EQ(kp::interleavePhases2X_16s(p[0], p[1], p[2], p[3], out), r.interleaved);
        // This holds for the accepted rows as well, because phases without pixels have nothing to
        // write.
        EXPECT_EQ(out.at(5, 3), -1);
        // The flat plane has width 0, which agrees with the rows whose w is 0. There the height
        // has to decide: 4 is twice 2, and no row has h equal to 2.
        const Plane<u8> in(6, 4), flat(0, 4);
        EXPECT_EQ(kp::splitPhases2X_8u(in, q[0], q[1], q[2], q[3]), r.split);
        EXPECT_EQ(kp::splitPhases2X_8u(flat, q[0], q[1], q[2], q[3]), 0);
    }
}

// Tile positions and sizes are in phase pixels, so the 100 x 20 output spans 50 x 10 of them. A
// tile may run over the right or bottom edge and is cut there, but one that starts outside, on the
// left included, is refused with 0 and leaves the output alone.
TEST(Phases, TilesClipToTheTwoTimesImage)
{
    // Phases carrying a margin: tile pixels are read from (x0, y0).
    auto p = codedPhases(20, 12);
    // The tile at (45, 0) is 10 wide but only phase columns 45 to 49 exist, so it fills output
    // columns 90 to 99. The one at (48, 9) keeps 2 x 1 of its 5 x 5 phase pixels.
    struct Case {
        int tileX, tileY, tileW, tileH, expect;
    };
    const Case cases[] = {{3, 2, 4, 3, 1},       {45, 0, 10, 2, 1},      {50, 0, 4, 2, 0},   {-1, 0, 4, 2, 0},
                          {48, 9, 5, 5, 1},
                          // Positions whose double leaves the int range are
                          // outside, not wrapped; any size is clipped.
                          {1 << 30, 0, 4, 2, 0}, {0, 1 << 30, 4, 2, 0}, {INT_MAX, 0, 4, 2, 0}, {0, INT_MAX, 4, 2, 0},
                          {INT_MIN, 0, 4, 2, 0}, {45, 8, INT_MAX, INT_MAX, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tile " << c.tileX << "," << c.tileY);
        Plane<short> out(100, 20);
        kp::setPlane_16s(-1, out);
        ASSERT_EQ(kp::placePhasesTile2X_16s(p[0], p[1], p[2], p[3], 2, 1, out, c.tileX, c.tileY, c.tileW, c.tileH),
                  c.expect);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 100; ++x) {
                const int k = (x % 2) + 2 * (y % 2);
                // The subtraction is done in 64 bits because a tileX of INT_MIN or INT_MAX would
                // overflow an int in some of these cases.
                const std::int64_t j = x / 2 - std::int64_t{c.tileX}, i = y / 2 - std::int64_t{c.tileY};
                const bool in = c.expect && j >= 0 && j < c.tileW && i >= 0 && i < c.tileH;
                // The + 2 and + 1 are the margin passed as (x0, y0). In the first case output
                // pixel (7, 4) is phase 1 at tile position (0, 0), read from phase pixel (2, 1),
                // which gives 1000 + 30 + 2 = 1032.
                ASSERT_EQ(out.at(x, y), in ? 1000 * k + 30 * (i + 1) + (j + 2) : -1) << x << "," << y;
            }
    }
}

// Places a tile that overhangs the right edge straight into a 4-byte host image, once with the
// planes copied as they are and once converted to RGB. The tile starts at phase column 45, so host
// columns 90 to 99 are written and all others keep their fill value.
TEST(Phases, HostTileWritesEveryColumnUpToTheEdge)
{
    constexpr int W2 = 100, H2 = 6;
    std::vector<PlaneSet3<u8>> sets;
    for (int k = 0; k < 4; ++k) {
        sets.emplace_back(60, 4);
        kptest::fillRandom(sets.back(), 60 + k, 16, 236);
    }
    PlaneSet3<u8> scratch(60, 4);
    for (int convert = 0; convert < 2; ++convert) {
        kptest::GuardedHost host(W2, H2, 4, 4 * W2);
        std::fill(host.buffer.data(), host.buffer.data() + host.buffer.size(), u8{7});
        ASSERT_EQ(kp::phasesTileToRGB2X_8u(sets[0], sets[1], sets[2], sets[3], 1, 0, host.row(0), 4 * W2, W2, H2, 45,
                                           0, 10, 3, convert, scratch),
                  1);
        for (int y = 0; y < H2; ++y)
            for (int x = 0; x < W2; ++x) {
                const u8* px = host.row(y) + 4 * x;
                // Colour goes to bytes 1 to 3 here, so byte 0 of every pixel must keep the fill
                // value, inside the tile too.
                ASSERT_EQ(px[0], 7);
                if (x < 90) {
                    ASSERT_EQ(px[1], 7) << x;
                    continue;
                }
                const PlaneSet3<u8>& s = sets[(x % 2) + 2 * (y % 2)];
                // The + 1 is the margin in x; there is none in y. Host column 97 is phase column
                // 48, the fourth of the tile, and is read from plane column 4.
                const int j = x / 2 - 45 + 1, i = y / 2;
                u8 ref[3] = {s.row(0, i)[j], s.row(1, i)[j], s.row(2, i)[j]};
                if (convert)
                    zvp::yCbCrToRgbPixel_8u(ref[0], ref[1], ref[2], ref[0], ref[1], ref[2]);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(px[1 + k], ref[k]) << x << "," << y;
            }
        // Phase column 50 is host column 100, the first one past the edge, so nothing of this tile
        // is visible.
        EXPECT_EQ(kp::phasesTileToRGB2X_8u(sets[0], sets[1], sets[2], sets[3], 0, 0, host.row(0), 4 * W2, W2, H2, 50,
                                           0, 10, 3, convert, scratch),
                  0);
        // The colour bytes must lie in the pixel: other redBytes write nothing.
        const std::vector<u8> before(host.buffer.data(), host.buffer.data() + host.buffer.size());
        // Three colour bytes starting at redByte must end within a pixel of four, which leaves 0
        // and 1. A redByte of 2 would put the last colour into the next pixel.
        for (int redByte : {-1, 2, 3, 4, INT_MIN, INT_MAX}) {
            EXPECT_EQ(kp::phasesTileToRGB2X_8u(sets[0], sets[1], sets[2], sets[3], 1, 0, host.row(0), 4 * W2, W2, H2,
                                               45, 0, 10, 3, convert, scratch, redByte),
                      0)
                << redByte;
            ASSERT_TRUE(std::equal(before.begin(), before.end(), host.buffer.data())) << redByte;
        }
    }
}

TEST(Phases, WholeFramesToPackedRowsClipInX)
{
    // 2x image 9 x 5 from phases of 5 x 3: the tenth column and sixth row do
    // not exist and must not be written.
    constexpr int W2 = 9, H2 = 5, rowBytes = 3 * W2;
    std::vector<PlaneSet3<u8>> s8;
    std::vector<PlaneSet3<short>> s16;
    for (int k = 0; k < 4; ++k) {
        s8.emplace_back(5, 3);
        kptest::fillRandom(s8.back(), 70 + k, 0, 256);
        s16.emplace_back(5, 3);
        kptest::fillRandom(s16.back(), 80 + k, -3000, 30000);
    }
    PlaneSet3<u8> scratch;
    // The rows are packed without padding. A tenth column would land in the first pixel of the
    // next row or, on the last row, beyond the end of the buffer.
    kptest::GuardedBuffer rgb8(rowBytes * H2);
    kp::phasesToRGB2X_8u(s8[0], s8[1], s8[2], s8[3], rgb8.data(), rowBytes, W2, H2, 0, scratch);
    kptest::GuardedBuffer raw16(sizeof(short) * 3 * W2 * H2);
    short* rgb16 = reinterpret_cast<short*>(raw16.data());
    // The row step of the 16-bit call counts samples, not bytes, as the indexing of the results
    // below shows.
    kp::phasesToRGB2X_16s(s16[0], s16[1], s16[2], s16[3], rgb16, 3 * W2, W2, H2, 1);
    std::vector<short> plain(3 * W2 * H2);
    kp::phasesToRGB2X_16s(s16[0], s16[1], s16[2], s16[3], plain.data(), 3 * W2, W2, H2, 0);
    for (int y = 0; y < H2; ++y)
        for (int x = 0; x < W2; ++x) {
            const int k = (x % 2) + 2 * (y % 2);
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(rgb8.data()[y * rowBytes + 3 * x + c], s8[k].row(c, y / 2)[x / 2]);
                ASSERT_EQ(plain[3 * (y * W2 + x) + c], s16[k].row(c, y / 2)[x / 2]);  // signed values as they are
            }
            const kp::Rgb32f ref =
                kp::yuvToRgb32f(s16[k].row(0, y / 2)[x / 2], s16[k].row(1, y / 2)[x / 2], s16[k].row(2, y / 2)[x / 2]);
            const float v[3] = {ref.r, ref.g, ref.b};
            // The expected value is rounded first and then clamped to 0..32767. With the default
            // rounding mode ties go to the even number, so 2.5 gives 2 and 3.5 gives 4, while
            // -12.3 ends as 0 and 40000 as 32767.
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb16[3 * (y * W2 + x) + c], std::clamp(std::nearbyint(v[c]), 0.0f, 32767.0f));
        }
}

// Row counts at the ends of the int range: INT_MAX writes every row the
// phases hold (rows2x + 1 wrapped before), counts of 0 and below none.
TEST(Phases, PackedRowCountsAtTheEndsOfTheIntRange)
{
    constexpr int W2 = 9, rowBytes = 3 * W2;
    std::vector<PlaneSet3<u8>> s8;
    std::vector<PlaneSet3<short>> s16;
    for (int k = 0; k < 4; ++k) {
        s8.emplace_back(5, 3);
        kptest::fillRandom(s8.back(), 90 + k, 0, 256);
        s16.emplace_back(5, 3);
        kptest::fillRandom(s16.back(), 94 + k, 0, 30000);
    }
    PlaneSet3<u8> scratch;
    // Phases of 3 rows make 6 output rows, so these buffers hold exactly what a full write
    // produces, and a larger row count has to stop there.
    std::vector<u8> all8(rowBytes * 6, 7);
    std::vector<short> all16(3 * W2 * 6, 7);
    kp::phasesToRGB2X_8u(s8[0], s8[1], s8[2], s8[3], all8.data(), rowBytes, W2, 6, 1, scratch);
    kp::phasesToRGB2X_16s(s16[0], s16[1], s16[2], s16[3], all16.data(), 3 * W2, W2, 6, 1);
    // Without this the comparisons below would also pass if the calls wrote nothing at all, since
    // both sides would then still be filled with 7.
    ASSERT_NE(all8, std::vector<u8>(rowBytes * 6, 7));
    for (const int rows2x : {INT_MAX, 0, -1, INT_MIN}) {
        SCOPED_TRACE(rows2x);
        std::vector<u8> rgb8(rowBytes * 6, 7);
        std::vector<short> rgb16(3 * W2 * 6, 7);
        kp::phasesToRGB2X_8u(s8[0], s8[1], s8[2], s8[3], rgb8.data(), rowBytes, W2, rows2x, 1, scratch);
        kp::phasesToRGB2X_16s(s16[0], s16[1], s16[2], s16[3], rgb16.data(), 3 * W2, W2, rows2x, 1);
        EXPECT_EQ(rgb8, rows2x > 0 ? all8 : std::vector<u8>(rowBytes * 6, 7));
        EXPECT_EQ(rgb16, rows2x > 0 ? all16 : std::vector<short>(3 * W2 * 6, 7));
    }
}

// Neighbouring blocks share an overlap on each side, so the step is 100 - 2 * 10 = 80. A width of
// 200 then needs 3 columns, the last one 200 - 2 * 80 = 40 wide, and a height of 150 needs 2 rows,
// the last one 70 high.
TEST(TileWalk, VisitsTheDocumentedTiles)
{
    kp::TileGrid g;
    ASSERT_EQ(g.init(100, 100, 10, 10, 0, 0, 200, 150), 1);
    EXPECT_EQ(g.stepX, 80);
    EXPECT_EQ(g.cols, 3);
    EXPECT_EQ(g.rows, 2);
    EXPECT_EQ(g.lastWidth, 40);
    EXPECT_EQ(g.lastHeight, 70);
    EXPECT_EQ(g.tileLimit, 7);
    struct Tile {
        int x, y, w, h;
    };
    std::vector<Tile> seen;
    // init already stands on the first tile, so the body has to run before next() is called. A
    // plain while loop would skip that tile.
    do
        seen.push_back({g.x, g.y, g.width, g.height});
    while (g.next());
    // The x and y values are corners of the block with its overlap, hence -10 for the first tile,
    // whereas width and height measure the core without it. The walk goes along a row before it
    // moves down.
    const std::vector<Tile> expect = {{-10, -10, 80, 80}, {70, -10, 80, 80}, {150, -10, 40, 80},
                                      {-10, 70, 80, 70},  {70, 70, 80, 70},  {150, 70, 40, 70}};
    ASSERT_EQ(seen.size(), expect.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].x, expect[i].x) << i;
        EXPECT_EQ(seen[i].y, expect[i].y) << i;
        EXPECT_EQ(seen[i].w, expect[i].w) << i;
        EXPECT_EQ(seen[i].h, expect[i].h) << i;
    }
    EXPECT_EQ(g.tileNumber, 6);
}

TEST(TileWalk, CoresCoverTheImageOnceAndBadGridsAreRefused)
{
    struct Case {
        int tw, th, ox, oy, W, H;
    };
    // In order: several tiles with cut last ones, a single tile larger than the image, no overlap
    // with an exact fit of 1 x 3 tiles, and a step of 7 - 2 * 3 = 1 that gives 30 tiles of one
    // pixel.
    const Case cases[] = {{30, 20, 5, 3, 71, 40}, {50, 50, 10, 10, 20, 25}, {12, 9, 0, 0, 12, 27}, {7, 7, 3, 3, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " over " << c.W << "x" << c.H);
        kp::TileGrid g;
        ASSERT_EQ(g.init(c.tw, c.th, c.ox, c.oy, 0, 0, c.W, c.H), 1);
        std::vector<int> hits(static_cast<std::size_t>(c.W) * c.H, 0);
        do {
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // Adding the overlap turns the block corner into the corner of the core, and
                    // it is the cores that have to cover each pixel exactly once.
                    const int ix = g.x + g.overlapX + x, iy = g.y + g.overlapY + y;
                    ASSERT_TRUE(ix >= 0 && ix < c.W && iy >= 0 && iy < c.H) << ix << "," << iy;
                    ++hits[static_cast<std::size_t>(iy) * c.W + ix];
                }
        } while (g.next());
        for (int h : hits)
            ASSERT_EQ(h, 1);
    }
    kp::TileGrid g;
    // An overlap of 10 on both sides uses up the whole tile of 20 and leaves a step of 0, with
    // which the walk could not advance.
    EXPECT_EQ(g.init(20, 20, 10, 5, 0, 0, 100, 100), 0);
    EXPECT_EQ(g.init(20, 20, 5, 10, 0, 0, 100, 100), 0);
    EXPECT_EQ(g.init(20, 20, 5, 5, 0, 0, 0, 100), 0);
    // Overlaps whose double leaves the int range, tile counts or block
    // corners beyond it: refused, the grid left as it was.
    EXPECT_EQ(g.init(20, 20, INT_MAX, 5, 0, 0, 100, 100), 0);
    EXPECT_EQ(g.init(20, 20, 5, 1 << 30, 0, 0, 100, 100), 0);
    EXPECT_EQ(g.init(20, 20, INT_MIN, 5, 0, 0, 100, 100), 0);
    EXPECT_EQ(g.init(3, 3, 1, 1, 0, 0, INT_MAX, INT_MAX), 0);
    EXPECT_EQ(g.init(20, 20, 5, 5, INT_MIN, 0, 100, 100), 0);
    // The block corner lies 5 before the start, at INT_MIN + 4 - 5, which is one below the int
    // range.
    EXPECT_EQ(g.init(20, 20, 5, 5, 0, INT_MIN + 4, 100, 100), 0);
    // With a step of 10 there are ten columns, and the last corner would be at INT_MAX - 50 - 5 +
    // 90, past the end of the range.
    EXPECT_EQ(g.init(20, 20, 5, 5, INT_MAX - 50, 0, 100, 100), 0);
    EXPECT_EQ(g.cols, 0);
    // The last corners that fit are walked.
    ASSERT_EQ(g.init(20, 20, 5, 5, INT_MIN + 5, INT_MAX - 95, 100, 100), 1);
    // Counting starts at 1 for the tile init stands on. Ten columns by ten rows make 100, with the
    // first corner at x = INT_MIN exactly and the last at INT_MIN + 90.
    int tiles = 1;
    while (g.next())
        ++tiles;
    EXPECT_EQ(tiles, 100);
    EXPECT_EQ(g.x, INT_MIN + 90);
    EXPECT_EQ(g.y, INT_MAX - 10);
}

TEST(BlockCopies, ReadPadsWithTheNearestPixelAndWriteBack)
{
    // The 8 extra bytes per row make the step differ from the pixel width, so code that confuses
    // the two reads the wrong row.
    constexpr int W = 10, H = 6, rowBytes = 4 * W + 8;
    kptest::GuardedHost host(W, H, 4, rowBytes);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < 4 * W; ++x)
            host.row(y)[x] = static_cast<u8>(16 * y + x);
    struct Case {
        int x, y, bw, bh;
    };
    // The last two lie far outside the image: their rows must not wrap round.
    const Case cases[] = {{-4, 0, 8, 4}, {6, 3, 8, 6}, {-2, -2, 15, 11}, {2, 1, 5, 3}, {INT_MAX - 2, INT_MAX - 2, 5, 5},
                          {INT_MIN, INT_MIN, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "block at " << c.x << "," << c.y);
        std::vector<u8> ac4(3 * c.bw * c.bh), argb(3 * c.bw * c.bh);
        kp::copyBlockAC4ToC3_8u(ac4.data(), 3 * c.bw, c.bw, c.bh, host.row(0), rowBytes, W, H, c.x, c.y);
        kp::copyBlockARGBToC3_8u(argb.data(), 3 * c.bw, c.bw, c.bh, host.row(0), rowBytes, W, H, c.x, c.y);
        for (int i = 0; i < c.bh; ++i)
            for (int j = 0; j < c.bw; ++j) {
                // The sum is formed in long long, because INT_MAX - 2 plus an offset of 4 does not
                // fit in an int. For the block at x = -4, columns 0 to 3 all clamp to image column
                // 0.
                const auto nearest = [](int p, int k, int n) { return int(std::clamp<long long>((long long)p + k, 0, n - 1)); };
                const u8* px = host.row(nearest(c.y, i, H)) + 4 * nearest(c.x, j, W);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_EQ(ac4[3 * (i * c.bw + j) + k], px[k]) << j << "," << i;
                    // The colours sit in bytes 0 to 2 of an AC4 pixel and in bytes 1 to 3 of an
                    // ARGB pixel; the remaining byte is left out of the work block.
                    ASSERT_EQ(argb[3 * (i * c.bw + j) + k], px[k + 1]) << j << "," << i;
                }
            }
    }
    // Write a work block's inner part back; byte 3 (AC4) and byte 0 (ARGB) stay.
    std::vector<u8> work(3 * 5 * 4);
    // The samples run from 200 to 249 and so cannot be mistaken for the fill value 1 of the
    // output.
    for (std::size_t i = 0; i < work.size(); ++i)
        work[i] = static_cast<u8>(200 + i % 50);
    kptest::GuardedHost out(W, H, 4, rowBytes);
    std::fill(out.buffer.data(), out.buffer.data() + out.buffer.size(), u8{1});
    // The 3 x 3 pixels are taken from work pixel (1, 1) onward and end exactly in the bottom right
    // corner of the 10 x 6 image.
    kp::copyBlockC3ToAC4_8u(out.row(0), rowBytes, 7, 3, 3, 3, work.data(), 15, 1, 1);
    kp::copyBlockC3ToARGB_8u(out.row(0), rowBytes, 0, 0, 2, 1, work.data(), 15, 0, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const u8* px = out.row(y) + 4 * x;
            const bool ac4 = x >= 7 && y >= 3;
            const bool argb = x < 2 && y == 0;
            for (int k = 0; k < 4; ++k) {
                u8 expect = 1;
                // Image pixel (7, 3) comes from work pixel (1, 1), which starts at sample 3 * (1 *
                // 5 + 1) = 18 and so holds 218.
                if (ac4 && k < 3)
                    expect = work[3 * ((y - 3 + 1) * 5 + (x - 7 + 1)) + k];
                if (argb && k > 0)
                    expect = work[3 * x + k - 1];
                ASSERT_EQ(px[k], expect) << x << "," << y << " byte " << k;
            }
        }
}

TEST(BlockCopies, SixteenBitSamplesStayInRange)
{
    std::vector<unsigned short> host = {9, 32768, 65535, 100, 9, 1, 2, 3};  // two pixels
    std::vector<unsigned short> work(3 * 3);
    std::vector<short> work16(3 * 3);
    kp::copyBlockARGBToC3_16u(work.data(), 9, 3, 1, host.data(), 8, 2, 1, 0, 0);
    kp::copyBlockARGBToC3Clamp_16u(work16.data(), 9, 3, 1, host.data(), 8, 2, 1, 0, 0);
    // Samples above 32767 are cut to 32767, so that they fit in a short too. The third pixel
    // repeats the second, because the block is one pixel wider than the host row.
    const unsigned short expect[9] = {32767, 32767, 100, 1, 2, 3, 1, 2, 3};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(work[i], expect[i]) << i;
        EXPECT_EQ(work16[i], static_cast<short>(expect[i])) << i;
    }
    const short signedWork[6] = {-5, 40, 32767, 7, 8, 9};
    kp::copyBlockC3ToARGBClamp_16s(host.data(), 8, 0, 0, 2, 1, signedWork, 6, 0, 0);
    // The -5 becomes 0, and samples 0 and 4, the first of each pixel, keep their 9.
    const unsigned short after[8] = {9, 0, 40, 32767, 9, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(host[i], after[i]) << i;

    // Unsigned work samples above 32767 are clamped on the way out; the
    // two pixels come from work pixel (1, 1) and land on host pixel 1.
    const unsigned short unsignedWork[2 * 9] = {1, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                1, 1, 1, 65535, 40, 32767, 0, 32768, 7};
    std::vector<unsigned short> wide(12, 50);
    kp::copyBlockC3ToARGB_16u(wide.data(), 12, 1, 0, 2, 1, unsignedWork, 9, 1, 1);
    // Host pixel 0 lies left of the target and stays at 50 throughout, as does the first sample of
    // the two pixels that are written.
    const unsigned short written[12] = {50, 50, 50, 50, 50, 32767, 40, 32767, 50, 0, 32767, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(wide[i], written[i]) << i;
}

}  // namespace
