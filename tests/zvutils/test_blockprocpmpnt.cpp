// Tile iterator over 16-bit planes: grid and walk, cross-fade write-back,
// the untouched frame, refused set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zvutils/BlockProcPmPnT.h"

namespace {

std::unique_ptr<GIMG<short>> plane(int w, int h, short value)
{
    auto p = std::make_unique<GIMG<short>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->row(y)[x] = value;
    return p;
}

// Reads every tile of input 0 and saves it unchanged into output 0, through
// float blocks (scaled) or 16-bit blocks (as they are).
template <class Sample = float>
void identityWalk(BlockProcPmPnT& it)
{
    GIMG<Sample> block(it.tileWidth, it.tileHeight);
    int x, y;
    while (it.getABlockLoc(&x, &y)) {
        ASSERT_EQ(it.getBlock(x, y, 0, &block), 1);
        ASSERT_EQ(it.saveOutBlock(x, y, 0, &block), 1);
    }
}

TEST(BlockProcPmPnT, GridAndWalkOrder)
{
    auto in = plane(1000, 1000, 0), out = plane(1000, 1000, 0);
    GIMG<short>* ins[] = {in.get()};
    GIMG<short>* outs[] = {out.get()};
    BlockProcPmPnT it;
    ASSERT_EQ(it.setup(1, ins, 1, outs, 128, 128, 8, 2), 1);
    EXPECT_EQ(it.tileWidth, 134);
    EXPECT_EQ(it.tileCountX, 8);
    EXPECT_EQ(it.tileCountY, 8);
    const std::vector<int> origins = {0, 126, 252, 378, 504, 630, 756, 866};
    std::vector<std::pair<int, int>> seen;
    int x, y;
    while (it.getABlockLoc(&x, &y))
        seen.emplace_back(x, y);
    ASSERT_EQ(seen.size(), 64u);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(seen[i].first, origins[i % 8]);
        EXPECT_EQ(seen[i].second, origins[i / 8]);
    }
    EXPECT_FALSE(it.getABlockLoc(&x, &y));
    EXPECT_EQ(it.nextBlock(), 0);

    // A plane narrower than 1.25 tiles is one tile column of its own width.
    auto narrow = plane(159, 300, 0);
    GIMG<short>* n[] = {narrow.get()};
    ASSERT_EQ(it.setup(0, nullptr, 1, n, 128, 128, 8, 2), 1);
    EXPECT_EQ(it.tileCountX, 1);
    EXPECT_EQ(it.tileWidth, 159);
    int tiles = 1;
    while (it.nextBlock())
        ++tiles;
    EXPECT_EQ(tiles, it.tileCountY);
}

TEST(BlockProcPmPnT, IdentityTilesRebuildThePlane)
{
    // Constant plane: every written pixel is exactly the constant; a random
    // plane: exact in the inner parts, within the truncation of the blend in
    // the bands. Either block type; -32768 comes back as -32767.
    for (int variant = 0; variant < 4; ++variant) {
        const bool shortBlocks = variant >= 2, random = (variant & 1) != 0;
        SCOPED_TRACE(std::string(random ? "random" : "constant") +
                     (shortBlocks ? ", 16-bit blocks" : ", float blocks"));
        const int W = 301, H = 277, M = 2;
        auto in = plane(W, H, 1234);
        std::mt19937 rng(5);
        if (random) {
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    in->row(y)[x] = static_cast<short>(static_cast<int>(rng() % 60001) - 30000);
            in->row(100)[150] = -32768;
            in->row(100)[151] = 32767;
        }
        auto out = plane(W, H, 0);
        GIMG<short>* ins[] = {in.get()};
        GIMG<short>* outs[] = {out.get()};
        BlockProcPmPnT it;
        ASSERT_EQ(it.setup(1, ins, 1, outs, 128, 128, 8, M), 1);
        if (shortBlocks)
            identityWalk<short>(it);
        else
            identityWalk(it);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool frame = x < M || y < M || x >= W - M || y >= H - M;
                const short v = out->row(y)[x];
                if (frame) {
                    ASSERT_EQ(v, BlockProcPmPnT::kUnwritten) << x << "," << y;
                } else {
                    const int want = std::max<int>(in->row(y)[x], -32767);
                    ASSERT_LE(std::abs(v - want), random ? 1 : 0) << x << "," << y;
                }
            }
        EXPECT_EQ(out->row(100)[150], random ? -32767 : 1234);
        EXPECT_EQ(out->row(100)[151], random ? 32767 : 1234);
        ASSERT_EQ(it.fillUnwritten(0, 0), 1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (x < M || y < M || x >= W - M || y >= H - M) {
                    ASSERT_EQ(out->row(y)[x], in->row(y)[x]);
                }
    }
}

TEST(BlockProcPmPnT, BandsCrossFadeLinearlyAndTakeUnwrittenPixelsWhole)
{
    // Two tiles side by side (plane 200 wide: two tiles of 108, the second
    // flush with the right edge at 92). Tile A saves 0.25, tile B 0.5 of
    // full scale.
    const int W = 200, H = 64, O = 8, M = 2;
    auto out = plane(W, H, 0);
    GIMG<short>* outs[] = {out.get()};
    BlockProcPmPnT it;
    ASSERT_EQ(it.setup(0, nullptr, 1, outs, 128, 128, O, M), 1);
    ASSERT_EQ(it.tileCountX, 2);
    GIMG<float> block(it.tileWidth, it.tileHeight);
    auto fillBlock = [&](float v) {
        for (int y = 0; y < block.height; ++y)
            for (int x = 0; x < block.width; ++x)
                block.row(y)[x] = v;
    };
    int xa, ya, xb, yb;
    ASSERT_TRUE(it.getABlockLoc(&xa, &ya));
    ASSERT_TRUE(it.getABlockLoc(&xb, &yb));
    fillBlock(0.25f);
    it.saveOutBlock(xa, ya, 0, &block);
    fillBlock(0.5f);
    it.saveOutBlock(xb, yb, 0, &block);

    ASSERT_EQ(xb, W - it.tileWidth);
    const int row = H / 2, T = O - 2 * M;
    // A's top band met unwritten pixels and took its value unblended, even
    // at weight 0; B's left band blends over A with weight u / T.
    EXPECT_EQ(out->row(M)[50], 8192);
    for (int u = 0; u < T; ++u) {
        const int x = xb + M + u;
        const float w = static_cast<float>(u) / T;
        const short expected = static_cast<short>(static_cast<int>(16384.0f * w + 8192.0f * (1.0f - w)));
        EXPECT_EQ(out->row(row)[x], expected) << "u " << u;
    }
    EXPECT_EQ(out->row(row)[xb - 1], 8192);
    EXPECT_EQ(out->row(row)[xb + O - M], 16384);
}

TEST(BlockProcPmPnT, RefusedSetupChangesNothing)
{
    auto p = plane(64, 64, 77);
    GIMG<short>* planes[7] = {p.get(), p.get(), p.get(), p.get(), p.get(), p.get(), p.get()};
    BlockProcPmPnT it;
    EXPECT_EQ(it.setup(7, planes, 1, planes, 128, 128, 8, 2), 0);
    EXPECT_EQ(it.setup(1, planes, 0, planes, 128, 128, 8, 2), 0);
    EXPECT_EQ(it.setup(1, planes, 7, planes, 128, 128, 8, 2), 0);
    // The write-back would start outside the tile (a negative margin, or an
    // overlap below the margin), or the tile would be larger than the plane.
    const struct {
        int wanted, overlap, margin;
    } settings[] = {{32, 8, -1},       {32, 8, INT_MIN}, {32, 1, 2},        {32, INT_MIN, 0},
                    {32, INT_MAX, 0},  {32, INT_MAX, INT_MAX / 2 + 1},    {32, 40, 0},
                    {0, 8, 2},         {-1, 8, 2},       {INT_MIN, 8, 2}, {INT_MIN, INT_MAX, 0}};
    for (const auto& c : settings) {
        SCOPED_TRACE(testing::Message() << c.wanted << " " << c.overlap << " " << c.margin);
        EXPECT_EQ(it.setup(1, planes, 1, planes, c.wanted, c.wanted, c.overlap, c.margin), 0);
    }
    EXPECT_EQ(p->row(10)[10], 77);
    int x, y;
    EXPECT_FALSE(it.getABlockLoc(&x, &y));
}

// A float block holding a NaN has no 16-bit value: it is refused whole and its
// pixels stay marked until fillUnwritten takes the input there.
TEST(BlockProcPmPnT, BlockWithNaNIsRefusedWhole)
{
    auto in = plane(300, 300, 500), out = plane(300, 300, 0);
    GIMG<short>* ins[] = {in.get()};
    GIMG<short>* outs[] = {out.get()};
    BlockProcPmPnT it;
    ASSERT_EQ(it.setup(1, ins, 1, outs, 128, 128, 8, 2), 1);
    GIMG<float> block(it.tileWidth, it.tileHeight);
    int x, y;
    ASSERT_TRUE(it.getABlockLoc(&x, &y));
    it.getBlock(x, y, 0, &block);
    block.row(20)[20] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(it.saveOutBlock(x, y, 0, &block), 0);
    EXPECT_EQ(out->row(20)[20], BlockProcPmPnT::kUnwritten);
    EXPECT_EQ(out->row(40)[40], BlockProcPmPnT::kUnwritten);
    it.getBlock(x, y, 0, &block);
    block.row(20)[20] = std::numeric_limits<float>::infinity();  // clamps like any large value
    EXPECT_EQ(it.saveOutBlock(x, y, 0, &block), 1);
    EXPECT_EQ(out->row(20)[20], 32767);
    EXPECT_EQ(out->row(40)[40], 500);
}

// Settings at the ends of the int range that still give a grid inside the
// plane: no margin, a margin as wide as an INT_MAX overlap (whose band width
// overlap - 2 * margin lies far below INT_MIN), and a wanted size of 0 with
// no overlap on an even plane.
TEST(BlockProcPmPnT, ExtremeSettingsThatFitThePlaneStillWalk)
{
    const struct {
        int wanted, overlap, margin;
    } settings[] = {{INT_MAX, INT_MAX, 0}, {INT_MAX, 8, 8}, {INT_MAX, INT_MAX, INT_MAX}, {0, 0, 0}, {48, 0, 0}};
    for (const auto& c : settings) {
        SCOPED_TRACE(testing::Message() << c.wanted << " " << c.overlap << " " << c.margin);
        auto in = plane(64, 40, 321), out = plane(64, 40, 0);
        GIMG<short>* ins[] = {in.get()};
        GIMG<short>* outs[] = {out.get()};
        BlockProcPmPnT it;
        ASSERT_EQ(it.setup(1, ins, 1, outs, c.wanted, c.wanted, c.overlap, c.margin), 1);
        EXPECT_LE(it.tileWidth, 64);
        EXPECT_LE(it.tileHeight, 40);
        identityWalk<short>(it);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(out->row(y)[x], 321) << x << "," << y;
    }
}

// A wanted tile size far past the plane gives one tile of the plane.
TEST(BlockProcPmPnT, HugeTileSizeGivesOneTile)
{
    auto in = plane(200, 150, 9), out = plane(200, 150, 0);
    GIMG<short>* ins[] = {in.get()};
    GIMG<short>* outs[] = {out.get()};
    BlockProcPmPnT it;
    ASSERT_EQ(it.setup(1, ins, 1, outs, INT_MAX, INT_MAX, 8, 2), 1);
    EXPECT_EQ(it.tileCountX, 1);
    EXPECT_EQ(it.tileCountY, 1);
    EXPECT_EQ(it.tileWidth, 200);
    EXPECT_EQ(it.tileHeight, 150);
}

}  // namespace
