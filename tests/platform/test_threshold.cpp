// Unsigned 16-bit thresholds over one, three and four-channel pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/zvp_threshold.h"

namespace {

TEST(Threshold16u, ComparesUnsignedAndTreatsOnlyTheChosenChannels)
{
    // Four-channel pixels, colour in channels 1..3: channel 0 must keep its value.
    std::vector<std::uint16_t> px = {65535, 32767, 32768, 32769, 40000, 65535, 0, 12};
    zvp::thresholdGreater16u(px.data() + 1, 16, 4, zvp::Size{2, 1}, 3, 32768);
    EXPECT_EQ(px, (std::vector<std::uint16_t>{65535, 32767, 32768, 32768, 40000, 32768, 0, 12}));

    std::vector<std::uint16_t> rgb = {65535, 1, 32768, 5, 40000, 2};
    zvp::thresholdLess16u(rgb.data(), 12, 3, zvp::Size{2, 1}, 3, 3);
    EXPECT_EQ(rgb, (std::vector<std::uint16_t>{65535, 3, 32768, 5, 40000, 3}));

    // One channel with padded rows: the padding is not part of any pixel.
    std::vector<std::uint16_t> grey = {50000, 100, 60000, 60000, 9, 60000};
    zvp::thresholdGreater16u(grey.data(), 6, 1, zvp::Size{2, 2}, 1, 32768);
    EXPECT_EQ(grey, (std::vector<std::uint16_t>{32768, 100, 60000, 32768, 9, 60000}));
}

}  // namespace
