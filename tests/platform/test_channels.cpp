// Channel moves between 1-, 3- and 4-channel rasters.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/zvp_channels.h"

namespace {

TEST(CopyChannels, MovesTheChosenChannelsAndNothingElse)
{
    const struct {
        int srcPitch, srcFirst, dstPitch, dstFirst, channels;
    } cases[] = {
        {3, 1, 1, 0, 1},  // one channel out of three
        {1, 0, 3, 2, 1},  // a plane into the third of three
        {4, 2, 1, 0, 1},  // one channel out of four
        {1, 0, 4, 3, 1},  // a plane into the fourth of four
        {4, 1, 3, 0, 3},  // colour out of four-channel pixels
        {3, 0, 4, 1, 3},  // colour into four-channel pixels
        {4, 1, 4, 1, 3},
        {3, 0, 3, 0, 3},
        {2, 1, 5, 4, 1},  // any other pitch
    };
    const int w = 7, h = 3;
    for (const auto& c : cases) {
        const int srcStride = w * c.srcPitch + 2, dstStride = w * c.dstPitch + 3;  // padded rows
        std::vector<std::uint16_t> src(static_cast<std::size_t>(srcStride) * h);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint16_t>(1000 + i);
        std::vector<std::uint16_t> dst(static_cast<std::size_t>(dstStride) * h, 7);
        zvp::copyChannels<std::uint16_t>(src.data() + c.srcFirst, srcStride * 2, c.srcPitch, dst.data() + c.dstFirst,
                                         dstStride * 2, c.dstPitch, zvp::Size{w, h}, c.channels);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < dstStride; ++i) {
                const int x = (i - c.dstFirst) / c.dstPitch;
                const int ch = (i - c.dstFirst) % c.dstPitch;
                const bool moved = i >= c.dstFirst && x < w && ch < c.channels;
                const std::uint16_t expected =
                    moved ? src[static_cast<std::size_t>(y) * srcStride + c.srcFirst + x * c.srcPitch + ch] : 7;
                ASSERT_EQ(dst[static_cast<std::size_t>(y) * dstStride + i], expected)
                    << "pitches " << c.srcPitch << "->" << c.dstPitch << " row " << y << " element " << i;
            }
    }
}

// Pitches outside 1..9 take the general move: a pitch near either end of the
// int range overflowed the fixed moves' key (the one pixel of these rows reads
// nothing past its first channels), and a pitch of 0 beside one of 13 spelt
// the 1 -> 3 move's key and was copied with those pitches.
TEST(CopyChannels, PitchesOutsideTheFixedMovesCopyAsStated)
{
    const struct {
        int srcPitch, dstPitch, channels, width;
    } cases[] = {
        {INT_MAX, 1, 1, 1}, {1, INT_MAX, 1, 1}, {INT_MIN, 4, 3, 1}, {4, INT_MIN, 3, 1}, {0, 13, 1, 3},
    };
    for (const auto& c : cases) {
        // Elements up to the last pixel's channels: a row of one pixel reads
        // and writes its first channels only, whatever the pitch.
        auto reach = [&](int pitch) { return static_cast<std::size_t>((c.width - 1) * pitch + c.channels); };
        const std::size_t srcLength = c.width > 1 ? reach(c.srcPitch) : c.channels;
        const std::size_t dstLength = c.width > 1 ? reach(c.dstPitch) : c.channels;
        std::vector<std::uint8_t> src(srcLength), dst(dstLength, 7);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint8_t>(11 + i);
        zvp::copyChannels<std::uint8_t>(src.data(), 0, c.srcPitch, dst.data(), 0, c.dstPitch, zvp::Size{c.width, 1},
                                        c.channels);
        std::vector<std::uint8_t> expected(dstLength, 7);
        for (int x = 0; x < c.width; ++x)
            for (int ch = 0; ch < c.channels; ++ch)
                expected[static_cast<std::size_t>(x * c.dstPitch + ch)] =
                    src[static_cast<std::size_t>(x * c.srcPitch + ch)];
        EXPECT_EQ(dst, expected) << "pitches " << c.srcPitch << "->" << c.dstPitch << ", " << c.channels
                                 << " channels";
    }
}

}  // namespace
