// Moves between RGB host buffers and 16-bit planes: scales, the unsigned
// reading of 16-bit samples, clamping, channel choice and placement.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "zvutils/support/plane_triple.h"
#include "zvutils/zvchannelmoves.h"

namespace {

// The -999 is what a plane pixel holds until a move writes it; the placement test below relies on
// that to recognise untouched pixels.
struct Planes : PlaneTriple<short> {
    Planes(int w, int h) : PlaneTriple<short>(w, h, -999) {}
};

TEST(ChannelMoves, EveryByteSurvivesBothPairsOfMoves)
{
    std::vector<unsigned char> host(256 * 3);
    // Shifting each channel by 85 sends every byte value through every channel while keeping the
    // three samples of a pixel different. Pixel 255 holds 255, 84 and 169, so swapped channels
    // would show.
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c)
            host[v * 3 + c] = static_cast<unsigned char>((v + 85 * c) % 256);
    Planes p(256, 1);
    // The first argument selects the host sample type, 0 for bytes and 1 for 16-bit samples. The
    // 768 is the row step in bytes, 256 * 3.
    zvRGBPSToP3(0, host.data(), 768, 256, 1, p.get());
    EXPECT_EQ(p.at(0, 255, 0), 255 * 128);
    std::vector<unsigned char> back(host.size(), 0);
    zvRGBP3ToPS(p.get(), 0, back.data(), 768, 256, 1);
    EXPECT_EQ(back, host);

    GIMG<short> plane(256, 1);
    std::vector<unsigned char> back1(host.size(), 0);
    for (int c = 0; c < 3; ++c) {
        zvPSGet1Ch(0, host.data(), 768, 256, 1, &plane, c);
        // The single-channel moves scale by 127, not by the 128 of the three-plane moves, so a
        // plane filled by one pair must not be read back by the other. For channel 1 this is 84 *
        // 127 = 10668.
        EXPECT_EQ(plane.row(0)[255], ((255 + 85 * c) % 256) * 127);
        // Each pass writes one channel of back1, which is complete only after the third.
        zvPSSet1Ch(0, back1.data(), 768, 256, 1, &plane, c);
    }
    EXPECT_EQ(back1, host);
}

TEST(ChannelMoves, SixteenBitSamplesAreUnsignedAndLimitedTo32767)
{
    // Two pixels of three samples, 12 bytes a row. Sample x * 3 + c lands in plane c at column x,
    // so 32768 is found at p.at(0, 1, 0).
    const std::vector<std::uint16_t> host = {0, 1, 32767, 32768, 40000, 65535};
    Planes p(2, 1);
    zvRGBPSToP3(1, host.data(), 12, 2, 1, p.get());
    EXPECT_EQ(p.at(0, 0, 0), 0);
    EXPECT_EQ(p.at(1, 0, 0), 1);
    EXPECT_EQ(p.at(2, 0, 0), 32767);
    EXPECT_EQ(p.at(0, 1, 0), 32767);  // 32768, not -32768
    EXPECT_EQ(p.at(1, 1, 0), 32767);
    EXPECT_EQ(p.at(2, 1, 0), 32767);

    GIMG<short> plane(2, 1);
    zvPSGet1Ch(1, host.data(), 12, 2, 1, &plane, 0);
    EXPECT_EQ(plane.row(0)[1], 32767);

    // Back: negative plane values give 0.
    p.at(0, 0, 0) = -5;
    // The initial 7 is not among the expected results, so a sample that is never written shows up.
    std::vector<std::uint16_t> out(6, 7);
    zvRGBP3ToPS(p.get(), 1, out.data(), 12, 2, 1);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0, 1, 32767, 32767, 32767, 32767}));
    plane.row(0)[0] = -1;
    zvPSSet1Ch(1, out.data(), 12, 2, 1, &plane, 2);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[5], 32767);
}

TEST(ChannelMoves, SingleChannelByteClampingAndChannelIndex)
{
    // The byte is the plane value divided by 127, rounded down and limited to 0 to 255. 32384 /
    // 127 is just under 255 and gives 254, while 32767 / 127 is about 258 and is cut to 255.
    const struct {
        short plane;
        unsigned char byte;
    } cases[] = {{32767, 255}, {32385, 255}, {32384, 254}, {127, 1}, {126, 0}, {-5, 0}};
    GIMG<short> plane(1, 1);
    for (const auto& c : cases) {
        unsigned char px[3] = {9, 9, 9};
        plane.row(0)[0] = c.plane;
        zvPSSet1Ch(0, px, 3, 1, 1, &plane, 1);
        EXPECT_EQ(px[1], c.byte) << c.plane;
        EXPECT_EQ(px[0], 9);
        EXPECT_EQ(px[2], 9);
    }
    const unsigned char px[3] = {1, 2, 3};
    // A channel index outside 0 to 2 is taken as the nearest valid one: 7 reads the third sample
    // and -2 the first.
    for (const auto& [channel, value] : std::vector<std::pair<int, int>>{{7, 3}, {-2, 1}, {1, 2}}) {
        zvPSGet1Ch(0, px, 3, 1, 1, &plane, channel);
        EXPECT_EQ(plane.row(0)[0], value * 127) << "channel " << channel;
    }
}

TEST(ChannelMoves, ThreePlaneMovesCentreAndSingleChannelMovesStartTopLeft)
{
    const int w = 2, h = 2, pw = 5, ph = 4;
    const std::vector<unsigned char> host = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    Planes p(pw, ph);
    zvRGBPSToP3(0, host.data(), w * 3, w, h, p.get());
    GIMG<short> single(pw, ph);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            single.row(y)[x] = -999;
    zvPSGet1Ch(0, host.data(), w * 3, w, h, &single, 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            // Centred at column (5 - 2) / 2 = 1, row (4 - 2) / 2 = 1.
            const bool centred = x >= 1 && x < 3 && y >= 1 && y < 3;
            // The first host pixel's 10 is expected at (1, 1) as 1280, whereas the single-channel
            // move puts it at (0, 0) as 1270.
            const short expected = centred ? host[((y - 1) * w + x - 1) * 3] * 128 : -999;
            EXPECT_EQ(p.at(0, x, y), expected) << x << "," << y;
            const bool topLeft = x < 2 && y < 2;
            EXPECT_EQ(single.row(y)[x], topLeft ? host[(y * w + x) * 3] * 127 : -999) << x << "," << y;
        }
}

}  // namespace
