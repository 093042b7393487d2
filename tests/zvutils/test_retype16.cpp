// Signed/unsigned 16-bit re-typing by flipping the top bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zvutils/zvretype16.h"

namespace {

TEST(Retype16, FlipsTheTopBitOfTheRegionOnly)
{
    // Two rows of four samples in rows of six: the last two of each row are padding.
    std::vector<std::int16_t> s = {-32768, -1, 0, 32767, 11, 12, -2, 1, 100, -100, 13, 14};
    const zvp::Size size{4, 2};
    EXPECT_EQ(zvIppi16sTo16u(s.data(), 12, &size), 1);
    std::vector<std::uint16_t> u(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        u[i] = static_cast<std::uint16_t>(s[i]);
    EXPECT_EQ(u, (std::vector<std::uint16_t>{0, 32767, 32768, 65535, 11, 12, 32766, 32769, 32868, 32668, 13, 14}));
    EXPECT_EQ(zvIppi16uTo16s(s.data(), 12, &size), 1);
    EXPECT_EQ(s, (std::vector<std::int16_t>{-32768, -1, 0, 32767, 11, 12, -2, 1, 100, -100, 13, 14}));
}

}  // namespace
