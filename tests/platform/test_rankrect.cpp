// Rectangular maximum and minimum filters against a direct search of each window.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/zvp_rankrect.h"

namespace {

// A region of w x h inside a buffer with a margin of m on every side, which
// covers the windows of every radius up to m.
constexpr int kW = 13, kH = 9, kMargin = 4;
// 13 + 2 * 4 = 21 samples per row, margins included.
constexpr int kStride = kW + 2 * kMargin;

std::vector<std::uint8_t> randomBuffer(unsigned seed)
{
    std::mt19937 rng(seed);
    // The standard distribution does not accept 8-bit types, so it draws int values from 0 to 255
    // inclusive, which are then narrowed.
    std::uniform_int_distribution<int> dist(0, 255);
    std::vector<std::uint8_t> b(static_cast<std::size_t>(kStride) * (kH + 2 * kMargin));
    for (std::uint8_t& v : b)
        v = static_cast<std::uint8_t>(dist(rng));
    return b;
}

TEST(RankRect, ExtremesOfEveryWindow)
{
    const std::vector<std::uint8_t> src = randomBuffer(9);
    // Region pixel (0, 0) is element 4 * 21 + 4 = 88 of the buffer. Offsets of up to 4 rows or
    // columns in any direction from a region pixel stay inside the allocation.
    const std::uint8_t* origin = src.data() + kMargin * kStride + kMargin;
    // The radii cover the one-pixel window, which must copy the source, windows along one axis
    // only, unequal radii that would expose swapped axes, and 9 x 9 windows that use the whole
    // margin.
    const struct {
        int rx, ry;
    } radii[] = {{0, 0}, {1, 2}, {4, 0}, {0, 3}, {4, 4}};
    for (const auto& r : radii)
        for (bool maximum : {true, false}) {
            std::vector<std::uint8_t> dst(kW * kH, 7);
            (maximum ? zvp::maxFilterRect8u : zvp::minFilterRect8u)(origin, kStride, dst.data(), kW, {kW, kH}, r.rx,
                                                                   r.ry);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // The search starts from the value that any sample can replace: 0 for a
                    // maximum, 255 for a minimum.
                    int e = maximum ? 0 : 255;
                    // Both ends are included, so radii 1 and 2 give a window of 3 x 5 samples.
                    for (int j = -r.ry; j <= r.ry; ++j)
                        for (int i = -r.rx; i <= r.rx; ++i) {
                            const int v = origin[(y + j) * kStride + x + i];
                            e = maximum ? std::max(e, v) : std::min(e, v);
                        }
                    ASSERT_EQ(dst[y * kW + x], e) << (maximum ? "max" : "min") << " radii " << r.rx << "," << r.ry
                                                  << " at " << x << "," << y;
                }
        }
}

// Negative radii and regions of no pixels leave the destination alone.
TEST(RankRect, NegativeRadiiAndEmptyRegionsWriteNothing)
{
    const std::vector<std::uint8_t> src = randomBuffer(10);
    const std::uint8_t* origin = src.data() + kMargin * kStride + kMargin;
    // Each row breaks one value and keeps the rest valid, so no other check can hide a missing
    // one. INT_MIN is tried beside -1 because its negation does not fit in int.
    const struct {
        zvp::Size region;
        int rx, ry;
    } rows[] = {
        {{kW, kH}, -1, 0}, {{kW, kH}, 0, -1}, {{kW, kH}, INT_MIN, 1}, {{kW, kH}, 1, INT_MIN},
        {{0, kH}, 1, 1},   {{kW, -1}, 1, 1},  {{INT_MIN, kH}, 1, 1},  {{kW, INT_MIN}, 1, 1},
    };
    for (const auto& r : rows) {
        // Both filters run on the same marked buffer, so a write of anything but 7 by either one
        // shows.
        std::vector<std::uint8_t> dst(kW * kH, 7);
        zvp::maxFilterRect8u(origin, kStride, dst.data(), kW, r.region, r.rx, r.ry);
        zvp::minFilterRect8u(origin, kStride, dst.data(), kW, r.region, r.rx, r.ry);
        EXPECT_EQ(dst, std::vector<std::uint8_t>(kW * kH, 7))
            << r.region.width << "x" << r.region.height << " radii " << r.rx << "," << r.ry;
    }
}

}  // namespace
