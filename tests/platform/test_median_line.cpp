// Running median of a 16-bit line against sorting every window.
#include <gtest/gtest.h>

#include <algorithm>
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
    } cases[] = {{1, 3, 100}, {7, 0, 100}, {9, 4, 5}, {50, 7, 30000}, {300, 25, 3}, {1000, 60, 32767}};
    for (const auto& c : cases) {
        std::uniform_int_distribution<int> dist(-c.spread, c.spread);
        std::vector<std::int16_t> src(c.length), dst(c.length, 12345), scratch(zvp::medianLineScratch(c.radius));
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

}  // namespace
