// The block-processing frame: ramps, the block walk, the two cross-fades,
// argument checks and the guarded strips. Shown on the plane frames, whose
// write-back is shared by all four.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "zvutils/BlockProcC3Pn.h"
#include "zvutils/BlockProcPmPn.h"
#include "zvutils/BlockProcPnC3.h"
#include "zvutils/zvblockramp.h"

namespace {

// A 16-bit signed plane with a padded row.
struct Plane {
    int width, height, stride;
    std::vector<short> samples;
    Plane(int w, int h, short fill = 0) : width(w), height(h), stride(2 * w + 8), samples((w + 4) * h, fill) {}
    short* data() { return samples.data(); }
    short& at(int x, int y) { return samples[static_cast<size_t>(y) * (width + 4) + x]; }
};

void fillBlock(GIMG<float>* block, float value)
{
    for (int y = 0; y < block->height; ++y)
        for (int x = 0; x < block->width; ++x)
            block->row(y)[x] = value;
}

TEST(BlockRamp, Weights)
{
    struct Row {
        int length;
        float shape;
        std::vector<float> weights;
    };
    const Row rows[] = {
        {1, -0.05f, {0.5f}},
        {2, -0.05f, {0.33333f, 0.66667f}},
        {3, 0.02f, {0.25f, 0.5f, 0.75f}},
        {4, 0.01f, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {4, -0.05f, {0.0f, 0.5f, 1.0f, 1.0f}},
        {8, -0.05f, {0.0f, 0.0474f, 0.217f, 0.5f, 0.783f, 0.9526f, 1.0f, 1.0f}},
        {8, 0.0f, {0, 1 / 7.f, 2 / 7.f, 3 / 7.f, 4 / 7.f, 5 / 7.f, 6 / 7.f, 1}},
        // Shapes without a positive window weight fall back to the linear ramp.
        {4, -2.0f, {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
        {4, std::numeric_limits<float>::quiet_NaN(), {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.length << " " << r.shape);
        const std::vector<float> w = overlapRamp(r.length, r.shape);
        ASSERT_EQ(w.size(), r.weights.size());
        for (size_t j = 0; j < w.size(); ++j)
            EXPECT_NEAR(w[j], r.weights[j], 5e-5) << j;
    }
    EXPECT_TRUE(overlapRamp(0, 0.0f).empty());
}

// Runs a one-input, one-output plane frame to the end, filling each output
// block with fn(block index); returns the block origins in walk order.
template <class Fn>
std::vector<std::pair<int, int>> runPlanes(BlockProcPmPn& frame, Fn fn)
{
    std::vector<std::pair<int, int>> origins;
    while (GIMG<float>** blocks = frame.getBlock()) {
        origins.push_back({frame.blockX, frame.blockY});
        fn(blocks, static_cast<int>(origins.size()) - 1);
        EXPECT_EQ(frame.setBlock(), 1);
    }
    return origins;
}

TEST(BlockFrame, WalkEndsFlushWithTheEdges)
{
    Plane in(1000, 40), out(1000, 40);
    short* ip[1] = {in.data()};
    short* op[1] = {out.data()};
    BlockProcPmPn frame;
    ASSERT_EQ(frame.init(1, ip, in.stride, 1, op, 8.0f / 256.0f, out.stride, 1000, 40, 256, 256, nullptr, nullptr,
                         nullptr),
              1);
    EXPECT_EQ(frame.blockWidth, 256);
    EXPECT_EQ(frame.stepX, 249);
    EXPECT_EQ(frame.blocksX, 4);
    EXPECT_EQ(frame.blockHeight, 48);  // one block row, reaching past the image
    const auto origins = runPlanes(frame, [](GIMG<float>**, int) {});
    const std::vector<std::pair<int, int>> want = {{0, 0}, {249, 0}, {498, 0}, {744, 0}};
    EXPECT_EQ(origins, want);
    EXPECT_EQ(frame.getBlock(), nullptr);  // exhausted for good
    EXPECT_EQ(frame.getBlock(), nullptr);
    EXPECT_EQ(frame.nextBlock(), 0);

    // A narrow image: one block across, so every step starts a new row.
    Plane tall(100, 700), tallOut(100, 700);
    short* tp[1] = {tall.data()};
    short* to[1] = {tallOut.data()};
    ASSERT_EQ(frame.init(1, tp, tall.stride, 1, to, 0.125f, tallOut.stride, 100, 700, 256, 256, nullptr, nullptr,
                         nullptr),
              1);
    EXPECT_EQ(frame.blockWidth, 112);
    const auto rows = runPlanes(frame, [](GIMG<float>**, int) {});
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& o : rows)
        EXPECT_EQ(o.first, 0);
    EXPECT_EQ(rows.back().second, 700 - frame.blockHeight);

    // An image of INT_MAX rows, walked by the cursor alone (no block is read
    // or written): rows a step apart, the last flush with the bottom edge,
    // though the block after the last but one would end past INT_MAX.
    ASSERT_EQ(frame.init(1, tp, tall.stride, 1, to, 0.125f, tallOut.stride, 16, INT_MAX, 16, 65536, nullptr, nullptr,
                         nullptr),
              1);
    std::vector<int> starts{frame.blockY};
    while (frame.nextBlock())
        starts.push_back(frame.blockY);
    ASSERT_GE(starts.size(), 2u);
    for (size_t i = 1; i + 1 < starts.size(); ++i)
        ASSERT_EQ(starts[i] - starts[i - 1], frame.stepY) << i;
    EXPECT_EQ(starts.back(), INT_MAX - frame.blockHeight);
    EXPECT_GT(static_cast<std::int64_t>(starts[starts.size() - 2]) + frame.stepY + frame.blockHeight,
              std::int64_t{INT_MAX});
}

TEST(BlockFrame, FreshFrameHandsOutTheFirstBlockUntilItIsWritten)
{
    Plane in(300, 300), out(300, 300);
    short* ip[1] = {in.data()};
    short* op[1] = {out.data()};
    BlockProcPmPn frame;
    EXPECT_EQ(frame.getBlock(), nullptr);  // before init
    EXPECT_EQ(frame.setBlock(), 0);
    EXPECT_EQ(frame.nextBlock(), 0);
    frame.init(1, ip, in.stride, 1, op, 0.125f, out.stride, 300, 300, 128, 128, nullptr, nullptr, nullptr);
    ASSERT_NE(frame.getBlock(), nullptr);
    ASSERT_NE(frame.getBlock(), nullptr);
    EXPECT_EQ(frame.blockX, 0);
    EXPECT_EQ(frame.blockY, 0);
}

// A setBlock that writes nothing (here: a host type the frame cannot write)
// still hands the block back, so the walk moves on and ends; the target is
// untouched.
TEST(BlockFrame, WalkEndsWhenSetBlockWritesNothing)
{
    Plane in(300, 200);
    short* ip[3] = {in.data(), in.data(), in.data()};
    std::vector<unsigned char> host(300 * 4 * 200, 0x5A);
    BlockProcPnC3 frame;
    ASSERT_EQ(frame.init(3, ip, in.stride, 5, host.data(), 0.125f, 300 * 4, 300, 200, 128, 128, nullptr, nullptr,
                         nullptr),
              1);
    std::vector<std::pair<int, int>> origins;
    while (frame.getBlock() && origins.size() < 1000) {
        origins.push_back({frame.blockX, frame.blockY});
        EXPECT_EQ(frame.setBlock(), 0);
    }
    ASSERT_EQ(origins.size(), static_cast<std::size_t>(frame.blocksX * frame.blocksY));
    EXPECT_EQ(origins.back(), std::make_pair(300 - frame.blockWidth, 200 - frame.blockHeight));
    EXPECT_EQ(frame.getBlock(), nullptr);
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](unsigned char b) { return b == 0x5A; }));
}

// Model of the write-back, from its definition: blocks of one row meet in
// the strip with a rounded cross-fade, block rows meet in the output with a
// truncated one.
TEST(BlockFrame, CrossFadesFollowTheRampsInBothDirections)
{
    const int W = 300, H = 200;
    Plane in(W, H), out(W, H, 77);
    short* ip[1] = {in.data()};
    short* op[1] = {out.data()};
    BlockProcPmPn frame;  // default S-shaped ramps
    ASSERT_EQ(frame.init(1, ip, in.stride, 1, op, 0.125f, out.stride, W, H, 128, 128, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(frame.blockWidth, 176);
    ASSERT_EQ(frame.blockHeight, 128);
    const float level[4] = {1000, 3000, -5000, 9000};
    const auto origins = runPlanes(frame, [&](GIMG<float>** b, int k) { fillBlock(b[1], level[k] / 32768.0f); });
    const std::vector<std::pair<int, int>> want = {{0, 0}, {124, 0}, {0, 72}, {124, 72}};
    ASSERT_EQ(origins, want);

    const std::vector<float> wx = overlapRamp(176 - 124, -0.05f);
    const std::vector<float> wy = overlapRamp(128 - 72, -0.05f);
    auto stripValue = [&](float a, float b, int x) {
        if (x < 124)
            return a;
        if (x >= 176)
            return b;
        const float w = wx[x - 124];
        return std::nearbyint((1.0f - w) * a + w * b);
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float upper = stripValue(level[0], level[1], x);
            const float lower = stripValue(level[2], level[3], x);
            float want;
            if (y < 72) {
                want = upper;
            } else if (y < 128) {
                const float w = wy[y - 72];
                want = std::trunc(lower * w + upper * (1.0f - w));
            } else {
                want = lower;
            }
            ASSERT_EQ(out.at(x, y), static_cast<short>(want)) << x << "," << y;
        }
}

TEST(BlockFrame, SaturationAndTruncationOfEqualSamples)
{
    // Two block rows sharing two rows: the first shared row mixes at 1/3.
    const int W = 16, H = 30;
    for (short s : {59, -59}) {
        SCOPED_TRACE(s);
        Plane in(W, H, s), out(W, H);
        short* ip[1] = {in.data()};
        short* op[1] = {out.data()};
        BlockProcPmPn frame;
        ASSERT_EQ(frame.init(1, ip, in.stride, 1, op, 0.0f, out.stride, W, H, 16, 16, nullptr, nullptr, nullptr), 1);
        runPlanes(frame, [](GIMG<float>** b, int) {
            for (int y = 0; y < 16; ++y)
                std::memcpy(b[1]->row(y), b[0]->row(y), 16 * sizeof(float));
        });
        EXPECT_EQ(frame.prevRowEnd, 16);
        EXPECT_EQ(frame.blockY, 14);
        EXPECT_EQ(out.at(3, 13), s);
        EXPECT_EQ(out.at(3, 14), s > 0 ? 58 : -58);
        EXPECT_EQ(out.at(3, 16), s);
    }

    // 1.0 saturates, 0.5 is exact; input 32767 reads as 32767 / 32768.
    Plane in(20, 20, 32767), out(20, 20);
    short* ip[1] = {in.data()};
    short* op[1] = {out.data()};
    BlockProcPmPn frame;
    frame.init(1, ip, in.stride, 1, op, 0.1f, out.stride, 20, 20, 32, 32, nullptr, nullptr, nullptr);
    GIMG<float>** b = frame.getBlock();
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[0]->row(19)[19], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(b[0]->row(25)[31], 32767.0f / 32768.0f);  // replicated past the image
    fillBlock(b[1], 1.0f);
    b[1]->row(0)[0] = 0.5f;
    ASSERT_EQ(frame.setBlock(), 1);
    EXPECT_EQ(out.at(0, 0), 16384);
    EXPECT_EQ(out.at(19, 19), 32767);
}

TEST(BlockFrame, SkippedBlockIsRefused)
{
    Plane in(1000, 40), out(1000, 40, 5);
    short* ip[1] = {in.data()};
    short* op[1] = {out.data()};
    BlockProcPmPn frame;
    frame.init(1, ip, in.stride, 1, op, 8.0f / 256.0f, out.stride, 1000, 40, 256, 256, nullptr, nullptr, nullptr);
    GIMG<float>** b = frame.getBlock();
    fillBlock(b[1], 0.25f);
    ASSERT_EQ(frame.setBlock(), 1);
    frame.getBlock();  // 249: not written back
    b = frame.getBlock();
    EXPECT_EQ(frame.blockX, 498);
    fillBlock(b[1], 0.25f);
    EXPECT_EQ(frame.setBlock(), 0);
    EXPECT_EQ(frame.stripEnd, 256);
    // Nothing reached the output: the row was never completed.
    EXPECT_EQ(out.at(0, 0), 5);
}

TEST(BlockFrame, InitRefusesArgumentsThatWouldOverrunOrNeverEnd)
{
    Plane p(64, 64);
    short* planes[7] = {p.data(), p.data(), p.data(), p.data(), p.data(), p.data(), p.data()};
    short* withGap[3] = {p.data(), nullptr, p.data()};
    unsigned char host[64 * 64 * 3] = {};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int n;
        short** planes;
        float overlap;
        int width, block;
        float shape;
    };
    const Case cases[] = {
        {"two planes", 2, planes, 0.1f, 64, 32, -0.05f},
        {"seven planes", 7, planes, 0.1f, 64, 32, -0.05f},
        {"missing plane", 3, withGap, 0.1f, 64, 32, -0.05f},
        {"no plane array", 3, nullptr, 0.1f, 64, 32, -0.05f},
        {"whole-block overlap", 3, planes, 1.0f, 64, 32, -0.05f},
        {"negative overlap", 3, planes, -0.1f, 64, 32, -0.05f},
        {"overlap not a number", 3, planes, nan, 64, 32, -0.05f},
        {"empty image", 3, planes, 0.1f, 0, 32, -0.05f},
        {"empty block", 3, planes, 0.1f, 64, 0, -0.05f},
        {"negative image", 3, planes, 0.1f, -1, 32, -0.05f},
        {"image of INT_MIN", 3, planes, 0.1f, INT_MIN, 32, -0.05f},
        {"negative block", 3, planes, 0.1f, 64, -1, -0.05f},
        {"block of INT_MIN", 3, planes, 0.1f, 64, INT_MIN, -0.05f},
        {"grid without a forward step", 3, planes, 0.1f, 3, 1, -0.05f},
        {"flat ramp", 3, planes, 0.1f, 64, 32, -1.0f},
        {"ramp not a number", 3, planes, 0.1f, 64, 32, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockProcC3Pn frame;
        frame.rampShape = c.shape;
        EXPECT_EQ(frame.init(1, host, 192, c.n, c.planes, c.overlap, p.stride, c.width, 64, c.block, c.block,
                             nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(frame.getBlock(), nullptr);
        EXPECT_EQ(frame.setBlock(), 0);
    }
    // An image extent past the last multiple of 16 in the int range, one
    // block across: no buffer for such a block can be counted, refused as
    // the strips that cannot be had (100), not a wrapped block size.
    for (const int extent : {INT_MAX, INT_MAX - 14}) {
        SCOPED_TRACE(extent);
        BlockProcC3Pn frame;
        int code = 0;
        try {
            frame.init(1, host, 192, 3, planes, 0.1f, p.stride, 64, extent, 32, INT_MAX, nullptr, nullptr, nullptr);
        } catch (int c) {
            code = c;
        }
        EXPECT_EQ(code, zvcode::kBlockBufferAlloc);
        EXPECT_EQ(frame.getBlock(), nullptr);
    }
    // A refused init also drops an earlier set-up.
    BlockProcC3Pn frame;
    ASSERT_EQ(frame.init(1, host, 192, 3, planes, 0.1f, p.stride, 64, 64, 32, 32, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(frame.init(1, host, 192, 9, planes, 0.1f, p.stride, 64, 64, 32, 32, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(frame.getBlock(), nullptr);
}

TEST(BlockFrame, HostTypeAndPlaneSlots)
{
    Plane p(40, 40);
    short* planes[6] = {p.data(), p.data(), p.data(), p.data(), p.data(), p.data()};
    std::vector<unsigned char> host(40 * 40 * 8, 0);
    for (int code : {5, 6, 7, 8}) {
        BlockProcC3Pn frame;
        ASSERT_EQ(frame.init(code, host.data(), 320, 3, planes, 0.1f, p.stride, 40, 40, 32, 32, nullptr, nullptr,
                             nullptr),
                  1);
        EXPECT_EQ(frame.getBlock(), nullptr) << code;
    }
    BlockProcC3Pn frame;
    frame.init(1, host.data(), 120, 6, planes, 0.1f, p.stride, 40, 40, 32, 32, nullptr, nullptr, nullptr);
    GIMG<float>** six = frame.getBlock();
    ASSERT_NE(six, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_NE(six[i], nullptr);
    frame.init(1, host.data(), 120, 3, planes, 0.1f, p.stride, 40, 40, 32, 32, nullptr, nullptr, nullptr);
    GIMG<float>** three = frame.getBlock();
    ASSERT_NE(three, nullptr);
    for (int i = 3; i < 12; ++i)
        EXPECT_EQ(three[i], nullptr) << i;
    EXPECT_EQ(three[0]->width, frame.blockWidth);
}

struct Ledger {
    int allocations = 0, releases = 0;
    bool decline = false;
    unsigned char* last = nullptr;
    std::size_t lastBytes = 0;
    static void* allocate(std::size_t bytes, void* user)
    {
        auto* l = static_cast<Ledger*>(user);
        if (l->decline)
            return nullptr;
        ++l->allocations;
        l->lastBytes = bytes;
        return l->last = static_cast<unsigned char*>(std::malloc(bytes));
    }
    static void release(void* block, void* user)
    {
        ++static_cast<Ledger*>(user)->releases;
        std::free(block);
    }
};

TEST(BlockFrame, StripsComeFromTheCallerAndAreGuarded)
{
    Plane in(100, 50), out(100, 50);
    short* ip[1] = {in.data()};
    short* op[2] = {out.data(), out.data()};
    Ledger ledger;
    {
        BlockProcPmPn frame;
        frame.init(1, ip, in.stride, 2, op, 0.1f, out.stride, 100, 50, 64, 64, Ledger::allocate, Ledger::release,
                   &ledger);
        EXPECT_EQ(ledger.allocations, 2);
        EXPECT_EQ(frame.stripRowBytes, 208);  // 2 * 100 rounded up to 16
        EXPECT_EQ(ledger.lastBytes, static_cast<std::size_t>(208 * (frame.blockHeight + 1) + 1));
        runPlanes(frame, [](GIMG<float>**, int) {});
    }
    EXPECT_EQ(ledger.releases, 2);

    // A declining allocator: the frame uses its own memory and still works.
    Ledger declining;
    declining.decline = true;
    {
        BlockProcPmPn frame;
        ASSERT_EQ(frame.init(1, ip, in.stride, 1, op, 0.1f, out.stride, 100, 50, 64, 64, Ledger::allocate,
                             Ledger::release, &declining),
                  1);
        EXPECT_EQ(runPlanes(frame, [](GIMG<float>**, int) {}).size(), 2u);
    }
    EXPECT_EQ(declining.releases, 0);

    // A write past the strip is reported when the frame lets go of it.
    Ledger damaged;
    try {
        {
            BlockProcPmPn frame;
            frame.init(1, ip, in.stride, 1, op, 0.1f, out.stride, 100, 50, 64, 64, Ledger::allocate,
                       Ledger::release, &damaged);
            damaged.last[damaged.lastBytes - 1] = 0;
        }
        FAIL() << "no failure for a damaged guard";
    } catch (int code) {
        EXPECT_EQ(code, 104);
    }
    EXPECT_EQ(damaged.releases, 1);  // released all the same
}

}  // namespace
