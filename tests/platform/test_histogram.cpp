// Histograms over ascending edges, against a direct count.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/zvp_histogram.h"

namespace {

TEST(HistogramRange16s, CountsEachSampleInItsHalfOpenBin)
{
    const short src[2][4] = {{-32768, -5, 0, 3}, {3, 9, 10, 32767}};
    const int edges[] = {-40000, -5, 3, 10};
    std::vector<std::int64_t> bins(3, -1);
    zvp::histogramRange16s(&src[0][0], 8, {4, 2}, edges, 4, bins.data());
    EXPECT_EQ(bins, (std::vector<std::int64_t>{1, 2, 3}));  // 10 and 32767 lie past the last edge
}

// Fewer than two edges have no bin to write (INT_MIN edges overflowed the
// bin count); an image of no samples clears the bins it has.
TEST(HistogramRange16s, EdgeCountsAndSizesWithoutSamples)
{
    const short src[1] = {1};
    const int edges[] = {0, 5, 9};
    const struct {
        zvp::Size size;
        int nEdges;
        std::vector<std::int64_t> bins;
    } rows[] = {
        {{1, 1}, 1, {-1, -1}},     {{1, 1}, 0, {-1, -1}},       {{1, 1}, -1, {-1, -1}},
        {{1, 1}, INT_MIN, {-1, -1}}, {{0, 1}, 3, {0, 0}},        {{1, -1}, 3, {0, 0}},
        {{INT_MIN, 1}, 3, {0, 0}},   {{1, 1}, 3, {1, 0}},
    };
    for (const auto& r : rows) {
        std::vector<std::int64_t> bins(2, -1);
        zvp::histogramRange16s(src, 2, r.size, edges, r.nEdges, bins.data());
        EXPECT_EQ(bins, r.bins) << r.size.width << "x" << r.size.height << ", " << r.nEdges << " edges";
    }
}

}  // namespace
