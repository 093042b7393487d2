// Running median of a 16-bit line against sorting every window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_median_line.h"

namespace {

TEST(MedianLine, MatchesSortedWindowsWithReplicatedEnds)
{
    std::mt19937 rng(5);
    const struct {
        int length, radius, spread;
    } cases[] = {{1, 3, 100}, {7, 0, 100}, {9, 4, 5}, {50, 7, 30000}, {300, 25, 3}, {1000, 60, 32767},
                   {9, 30, 100}, {6, 6, 100}, {12, 13, 3}};  // windows past both ends
    for (const auto& c : cases) {
        std::uniform_int_distribution<int> dist(-c.spread, c.spread);
        std::vector<std::int16_t> src(c.length), dst(c.length, 12345), scratch(zvp::medianLineScratch(c.radius, c.length));
        for (auto& v : src)
            v = static_cast<std::int16_t>(dist(rng));
        zvp::medianLine16s(src.data(), dst.data(), c.length, c.radius, scratch.data());
        for (int i = 0; i < c.length; ++i) {
            std::vector<std::int16_t> w;
            for (int j = i - c.radius; j <= i + c.radius; ++j)
                w.push_back(src[std::clamp(j, 0, c.length - 1)]);
            std::sort(w.begin(), w.end());
            ASSERT_EQ(dst[i], w[c.radius]) << "length " << c.length << " radius " << c.radius << " at " << i;
        }
    }
}

// Any radius past the line's length gives the result of radius = length and
// needs no more scratch than that; radii of 0 and below copy.
TEST(MedianLine, RadiusIsBoundedByTheLine)
{
    const int length = 40;
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> dist(-500, 500);
    std::vector<std::int16_t> src(length);
    for (auto& v : src)
        v = static_cast<std::int16_t>(dist(rng));
    EXPECT_EQ(zvp::medianLineScratch(INT_MAX, length), 2 * length + 1);
    EXPECT_EQ(zvp::medianLineScratch(-1, length), 1);
    EXPECT_EQ(zvp::medianLineScratch(INT_MIN, length), 1);
    // Lines of no samples need only the centre; the longest line with the
    // largest radius needs 2^32 - 1, counted in 64 bits.
    const struct {
        int radius, length;
        std::int64_t scratch;
    } rows[] = {{5, 0, 1}, {5, -1, 1}, {INT_MAX, INT_MIN, 1}, {INT_MAX, INT_MAX, (std::int64_t{1} << 32) - 1},
                {INT_MAX / 2 + 1, INT_MAX, std::int64_t{INT_MAX} + 2}};
    for (const auto& r : rows)
        EXPECT_EQ(zvp::medianLineScratch(r.radius, r.length), r.scratch) << r.radius << " over " << r.length;
    for (int empty : {0, -1, INT_MIN}) {
        std::vector<std::int16_t> untouched(4, 9);
        zvp::medianLine16s(src.data(), untouched.data(), empty, 3, nullptr);
        EXPECT_EQ(untouched, std::vector<std::int16_t>(4, 9)) << empty;
    }
    std::vector<std::int16_t> scratch(2 * length + 1), atLength(length), huge(length);
    zvp::medianLine16s(src.data(), atLength.data(), length, length, scratch.data());
    zvp::medianLine16s(src.data(), huge.data(), length, INT_MAX, scratch.data());
    EXPECT_EQ(huge, atLength);
    std::vector<std::int16_t> copied(length);
    zvp::medianLine16s(src.data(), copied.data(), length, -1, scratch.data());
    EXPECT_EQ(copied, src);
}

}  // namespace
