// Host type codes, rounding helpers and the two block-grid rules.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>

#include "zvutils/zvblockgrid.h"
#include "zvutils/zvhostcodes.h"

namespace {

struct CodeRow {
    int code;
    int channels, bytesPerChannel, bytesPerPixel;
    int addressStep;  // bytes from pixel x to x + 1; 0 means "no address"
};

TEST(HostCodes, TableOfCodes)
{
    const CodeRow rows[] = {
        {1, 3, 1, 3, 3}, {3, 3, 2, 6, 6}, {5, 3, 1, 4, 4}, {6, 3, 2, 8, 8},
        {7, 1, 1, 0, 1}, {8, 1, 2, 0, 2},  // grey: no pixel size, yet a one-sample step
        {0, 0, 1, 0, 0}, {2, 0, 1, 0, 0}, {4, 0, 1, 0, 0}, {9, 0, 1, 0, 0}, {-1, 0, 1, 0, 0},
    };
    unsigned char buffer[4096];
    const int stride = 100;
    for (const CodeRow& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(hostChannelCount(r.code), r.channels);
        EXPECT_EQ(hostBytesPerChannel(r.code), r.bytesPerChannel);
        EXPECT_EQ(hostBytesPerPixel(r.code), r.bytesPerPixel);
        unsigned char* p = hostPixelAddress(r.code, buffer, stride, 5, 7);
        if (r.addressStep == 0) {
            EXPECT_EQ(p, nullptr);
        } else {
            EXPECT_EQ(p, buffer + 7 * stride + 5 * r.addressStep);
        }
    }
}

TEST(HostCodes, RoundUpHelpers)
{
    const int cases[][3] = {  // v, roundUp16, roundUpEven
        {0, 0, 0}, {1, 16, 2}, {15, 16, 16}, {16, 16, 16}, {17, 32, 18}, {255, 256, 256}, {-5, 16, -2}, {-16, -16, -16},
        {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX - 15, INT_MAX - 15, INT_MAX - 15},
        // Past the last multiple in the int range INT_MAX stands for the size.
        {INT_MAX - 14, INT_MAX, INT_MAX - 13}, {INT_MAX - 1, INT_MAX, INT_MAX - 1}, {INT_MAX, INT_MAX, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(roundUp16(c[0]), c[1]);
        EXPECT_EQ(roundUpEven(c[0]), c[2]);
    }
}

struct GridRow {
    int n, b;
    float overlap;
    int count, size, step;
};

// blockGrid(n, b, overlap) gives the row's count, size and step.
void expectGrid(const GridRow& r, int b)
{
    int size = -1, step = -1;
    EXPECT_EQ(blockGrid(r.n, b, &size, &step, r.overlap), r.count);
    EXPECT_EQ(size, r.size);
    EXPECT_EQ(step, r.step);
}

TEST(BlockGrid, FractionalOverlap)
{
    const GridRow rows[] = {
        {1000, 256, 0.125f, 5, 256, 187},
        {500, 256, 0.125f, 2, 288, 256},
        {300, 256, 0.125f, 1, 304, 304},
        {1000, 256, 0.5f, 7, 256, 125},
        {100, 64, 0.25f, 2, 80, 64},
        {1000, 256, 8.0f / 256.0f, 4, 256, 249},  // what the detail enhancement asks for
        {1000, 256, 0.0f, 4, 256, 249},
        {1000, INT_MAX, 0.125f, 1, 1008, 1008},  // one block, however large the wish
        {1000, INT_MAX / 2 + 7, 0.125f, 1, 1008, 1008},
    };
    for (const GridRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.b << " " << r.overlap);
        expectGrid(r, r.b);
        EXPECT_EQ(r.size % 16, 0);
        EXPECT_LE(r.step, r.size);
        // The blocks, the last placed flush with the edge, cover the extent.
        EXPECT_GE((r.count - 1) * r.step + r.size, r.n);
    }
}

// Past the last multiple of 16 in the int range no rounded size exists: one
// block of INT_MAX covers the extent (the frames refuse such a block when
// they size its buffers).
TEST(BlockGrid, ExtentsPastTheLastMultipleOf16GiveOneBlockOfIntMax)
{
    struct Row { int n, b; float overlap; };
    for (const Row r : {Row{INT_MAX, INT_MAX, 0.125f}, Row{INT_MAX - 14, INT_MAX, 0.0f},
                        Row{INT_MAX, INT_MAX / 3 * 2, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.b);
        int size = -1, step = -1;
        EXPECT_EQ(blockGrid(r.n, r.b, &size, &step, r.overlap), 1);
        EXPECT_EQ(size, INT_MAX);
        EXPECT_EQ(step, INT_MAX);
    }
    // The last multiple itself still rounds to itself.
    int size = -1, step = -1;
    EXPECT_EQ(blockGrid(INT_MAX - 15, INT_MAX, &size, &step, 0.125f), 1);
    EXPECT_EQ(size, INT_MAX - 15);
}

// A wish below one pixel has no block size to divide the extent by: it
// counts as 1, the smallest wish (blocks of 16).
TEST(BlockGrid, WishesBelowOnePixelCountAsOne)
{
    const GridRow rows[] = {
        {1000, 0, 0.125f, 72, 16, 14},
        {1000, -1, 0.125f, 72, 16, 14},
        {1000, INT_MIN, 0.125f, 72, 16, 14},
        {40, -5, 0.0f, 3, 16, 13},
        {INT_MAX, 0, 0.125f, 153391697, 16, 14},
        {INT_MAX, INT_MIN, 0.5f, 268435457, 16, 8},
        {100, 0, static_cast<float>(INT_MIN), 7, 16, 15},  // a negative overlap counts as none
        // Extents of 0 or less: one block of the extent rounded up, which no
        // frame walks.
        {0, 0, 0.125f, 1, 0, 0},
        {0, INT_MIN, 0.125f, 1, 0, 0},
        {-1, 0, 0.125f, 1, 16, 16},
        {INT_MIN, INT_MIN, 0.125f, 1, INT_MIN, INT_MIN},
    };
    for (const GridRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.b << " " << r.overlap);
        expectGrid(r, r.b);
        expectGrid(r, 1);
    }
}

// Extents near INT_MAX cut into many small blocks: the remainder of the last
// step is formed past the int range.
TEST(BlockGrid, ManySmallBlocksOverAnExtentNearIntMax)
{
    const GridRow rows[] = {
        {INT_MAX - 16, 1, 0.0f, 134217729, 16, 16},
        {INT_MAX, 1, 0.0f, 134217729, 16, 16},
        {INT_MAX, 2147484, 0.0f, 1000, 2147488, 2147484},
    };
    for (const GridRow& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.b);
        int size = -1, step = -1;
        EXPECT_EQ(blockGrid(r.n, r.b, &size, &step, r.overlap), r.count);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(step, r.step);
        EXPECT_GE(std::int64_t{r.count - 1} * step + size, r.n);
    }
}

TEST(BlockGrid, OverlapInPixels)
{
    const GridRow rows[] = {  // overlap column holds pixels here
        {1000, 64, 8, 18, 64, 56},
        {100, 64, 8, 2, 58, 50},
        {70, 64, 8, 1, 70, 70},
        {1000, INT_MAX, 8, 1, 1000, 1000},
        {1000, INT_MAX / 2 + 7, 8, 1, 1000, 1000},
    };
    for (const GridRow& r : rows) {
        SCOPED_TRACE(r.n);
        int size = -1, step = -1;
        EXPECT_EQ(blockGridEven(r.n, r.b, static_cast<int>(r.overlap), &size, &step), r.count);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(step, r.step);
    }
}

// Overlaps at the ends of the int range: the sums and the difference with the
// block are formed in 64 bits, sizes past the int range held at INT_MAX.
TEST(BlockGrid, OverlapInPixelsOfAnyInt)
{
    struct Row { int n, b, overlap, count, size, step; };
    const Row rows[] = {
        {1000, 64, INT_MAX, 1, INT_MAX, INT_MAX},
        {1000, 64, INT_MIN, 1, INT_MIN + 1000, 1000},
        {100, 64, INT_MAX, 2, INT_MAX, 50},
        {100, 64, INT_MAX - 51, 2, INT_MAX - 1, 50},
        {100, 64, INT_MIN, 2, INT_MIN + 50, 50},
        {1000, INT_MIN, 8, 1, 1016, 1008},
        {1000, 0, INT_MAX, 1, INT_MAX, INT_MAX},
        // Wishes of 0 or less: one block stepping the extent plus the overlap;
        // extents of 0 or less give one block of the extent.
        {100, -1, 0, 1, 100, 100},
        {INT_MAX, 0, 0, 1, INT_MAX, INT_MAX},
        {INT_MAX, -1, INT_MAX, 1, INT_MAX, INT_MAX},
        {INT_MAX, INT_MIN, INT_MIN, 1, 2, INT_MAX},
        {0, 0, 0, 1, 0, 0},
        {0, INT_MIN, INT_MAX, 1, INT_MAX, INT_MAX},
        {-1, 0, 8, 1, -1, -1},
        {INT_MIN, INT_MIN, INT_MIN, 1, INT_MIN, INT_MIN},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.n << " " << r.b << " " << r.overlap);
        int size = 0, step = 0;
        EXPECT_EQ(blockGridEven(r.n, r.b, r.overlap, &size, &step), r.count);
        EXPECT_EQ(size, r.size);
        EXPECT_EQ(step, r.step);
    }
}

TEST(BlockGrid, OverlapAsWideAsTheBlockStillDefined)
{
    int size = 0, step = 0;
    EXPECT_EQ(blockGridEven(1000, 64, 64, &size, &step), 1);
    EXPECT_GE(step, 1000);  // one block covers the extent
    EXPECT_GE(size, step);

    // A fraction of a whole block (or next to it, or not a number) leaves no
    // room to advance, a negative one gaps; the grid still steps forward by
    // at most a block, so a walk over it ends and covers the extent.
    for (float overlap : {1.0f, 0.99999994f, std::nanf(""), -INFINITY}) {
        SCOPED_TRACE(overlap);
        size = step = 0;
        EXPECT_GE(blockGrid(1000, 256, &size, &step, overlap), 2);
        EXPECT_EQ(size, 256);
        EXPECT_GE(step, 1);
        EXPECT_LE(step, size);
    }
}

TEST(BlockGrid, NextBlockStartStepsOnOrLiesFlushWithTheFarEdge)
{
    const struct { int start, block, step, extent, next; } rows[] = {
        {0, 64, 48, 200, 48},   {48, 64, 48, 200, 96},  {96, 64, 48, 200, 136},  // the last one flush
        {0, 64, 48, 40, 0},     // a block wider than the extent stays at 0
        {0, 16, INT_MAX, 100, 84},  {INT_MAX - 32, 16, 16, INT_MAX, INT_MAX - 16},
        {INT_MAX - 16, 16, INT_MAX, INT_MAX, INT_MAX - 16},
    };
    for (const auto& r : rows)
        EXPECT_EQ(nextBlockStart(r.start, r.block, r.step, r.extent), r.next)
            << r.start << " " << r.block << " " << r.step << " " << r.extent;
}

TEST(HostCodes, CanAllocateImages)
{
    EXPECT_EQ(canAllocateImages(64, 32, 20), 1);
    // A row that cannot exist is reported by the container's code, not by 0.
    try {
        canAllocateImages(INT_MAX / 2, 4, 1);
        FAIL() << "no failure for an impossible image";
    } catch (int code) {
        EXPECT_EQ(code, 102);
    }
}

}  // namespace
