// RGB <-> YUV on 16-bit planes: fixed-point values, the unsigned reading of
// 16-bit host samples, saturation, placement and margin replication.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zvutils/support/plane_triple.h"
#include "zvutils/zvyuv.h"

namespace {

struct Planes : PlaneTriple<short> {
    // Every sample starts at -999, a value no conversion in these tests should produce, so a plane
    // position still holding it was never written.
    Planes(int w, int h) : PlaneTriple<short>(w, h, -999) {}
    void set(int x, int y, short a, short b, short c)
    {
        at(0, x, y) = a;
        at(1, x, y) = b;
        at(2, x, y) = c;
    }
};

TEST(Yuv8, PixelValuesBothWays)
{
    // 8-bit samples are scaled by 128, so white gives Y = 255 * 128 = 32640. For red, Y is 0.299 *
    // 32640 = 9759 and V is 0.877 * (32640 - 9759) = 20066, fractions dropped. Those losses make
    // the way back land just under 32640, which is why red returns as 254 and not 255.
    const struct {
        unsigned char r, g, b;
        short y, u, v;
        unsigned char backR, backG, backB;
    } cases[] = {
        {255, 255, 255, 32640, 0, 0, 255, 255, 255},
        {255, 0, 0, 9759, -4801, 20066, 254, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 255, 3720, 14228, -3263, 0, 0, 254},
    };
    for (const auto& c : cases) {
        const unsigned char rgb[3] = {c.r, c.g, c.b};
        Planes p(1, 1);
        EXPECT_EQ(zvRGBToYUV(rgb, 3, 1, 1, p.get()), 1);
        EXPECT_EQ(p.at(0, 0, 0), c.y);
        EXPECT_EQ(p.at(1, 0, 0), c.u);
        EXPECT_EQ(p.at(2, 0, 0), c.v);
        unsigned char back[3] = {9, 9, 9};
        EXPECT_EQ(zvYUVToRGB(p.get(), back, 3, 1, 1), 1);
        EXPECT_EQ(back[0], c.backR);
        EXPECT_EQ(back[1], c.backG);
        EXPECT_EQ(back[2], c.backB);
    }
    // Out-of-range results clamp: a very negative V makes R negative, a large Y overflows.
    Planes p(2, 1);
    // R is about 1000 - 20000 / 0.877, far below 0, and is checked in out[0].
    p.set(0, 0, 1000, 0, -20000);
    // B is about 32767 + 16000 / 0.492 = 65287, or 510 on the 8-bit scale, twice what a byte
    // holds. It is checked in out[5], the third sample of the second pixel.
    p.set(1, 0, 32767, 16000, 0);
    unsigned char out[6];
    zvYUVToRGB(p.get(), out, 6, 2, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[5], 255);
}

TEST(Yuv16, HostSamplesAreUnsignedAndResultsSaturate)
{
    // 32768 is the host's white; read as signed it would be -32768.
    const std::uint16_t white[3] = {32768, 32768, 32768};
    const std::uint16_t red[3] = {32768, 0, 0};
    const std::uint16_t hot[3] = {65535, 0, 0};
    Planes p(3, 1);
    std::vector<std::uint16_t> host;
    for (const auto* px : {white, red, hot})
        host.insert(host.end(), px, px + 3);
    // Strides count bytes, not samples: 3 pixels * 3 samples * 2 bytes = 18.
    EXPECT_EQ(zvRGBToYUV(reinterpret_cast<const short*>(host.data()), 18, 3, 1, p.get()), 1);
    EXPECT_EQ(p.at(0, 0, 0), 32767);  // 32768 saturates
    EXPECT_EQ(p.at(1, 0, 0), 0);
    EXPECT_EQ(p.at(2, 0, 0), 0);
    // Full scale is 32768 here, not 32640 as in the 8-bit form: 0.299 * 32768 = 9797.6, truncated.
    EXPECT_EQ(p.at(0, 1, 0), 9797);
    EXPECT_EQ(p.at(1, 1, 0), -4820);
    EXPECT_EQ(p.at(2, 1, 0), 20145);
    EXPECT_EQ(p.at(2, 2, 0), 32767);  // 0.877 * 0.701 * 65535 saturates

    std::uint16_t back[9];
    zvYUVToRGB(p.get(), reinterpret_cast<short*>(back), 18, 3, 1);
    EXPECT_EQ(back[0], 32767);  // clamped to 0..32767
    EXPECT_GE(back[3], 32760);  // red comes back red, not wrapped
    EXPECT_EQ(back[4], 0);
}

TEST(Yuv, PlacementIsCentredAndThe8BitFormReplicatesMargins)
{
    // A 10 x 10 host image into 16 x 12 planes starts at column 3, row 1.
    const int w = 10, h = 10, pw = 16, ph = 12;
    // The largest sample is 9 * 20 + 9 + 2 = 191, so nothing wraps in a byte and neighbouring
    // pixels always differ, which exposes a shift by one row or column.
    std::vector<unsigned char> host(w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                host[(y * w + x) * 3 + c] = static_cast<unsigned char>(x * 20 + y + c);
    Planes p(pw, ph);
    zvRGBToYUV(host.data(), w * 3, w, h, p.get());
    // A 1 x 1 plane has no margins, so converting one host pixel into it gives the reference value
    // for every plane position that should show that pixel.
    Planes single(1, 1);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            // Margin positions clamp to the nearest host pixel: plane (0, 0) expects host (0, 0),
            // and plane (15, 11) expects host (9, 9).
            const int hx = std::clamp(x - 3, 0, w - 1), hy = std::clamp(y - 1, 0, h - 1);
            zvRGBToYUV(&host[(hy * w + hx) * 3], 3, 1, 1, single.get());
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(p.at(c, x, y), single.at(c, 0, 0)) << "plane " << c << " at " << x << "," << y;
        }

    // The 16-bit form leaves the margins alone; the inverse reads the same region.
    std::vector<short> host16(w * h * 3, 1000);
    Planes q(pw, ph);
    zvRGBToYUV(host16.data(), w * 6, w, h, q.get());
    // The image covers columns 3 to 12 and rows 1 to 10. The samples probed lie just outside and
    // just inside its left and right edges, and just below its last row.
    EXPECT_EQ(q.at(0, 2, 5), -999);
    EXPECT_EQ(q.at(0, 3, 5), 1000);
    EXPECT_EQ(q.at(0, 12, 10), 1000);
    EXPECT_EQ(q.at(0, 13, 10), -999);
    EXPECT_EQ(q.at(0, 5, 11), -999);
    // Equal R, G and B give U = V = 0, so 1000 survives both conversions exactly. Reading even one
    // margin sample would bring -999 into the result and break the equality.
    std::vector<short> back(w * h * 3, 0);
    zvYUVToRGB(q.get(), back.data(), w * 6, w, h);
    EXPECT_EQ(back, host16);
}

TEST(YuvPlanes, InPlaceRoundTripAndClamping)
{
    Planes p(3, 1);
    p.set(0, 0, 32767, 32767, 32767);
    p.set(1, 0, 20000, 100, 7000);
    p.set(2, 0, 0, 0, 0);
    // The planes are both input and output, so each pixel's three samples must be read before any
    // of them is overwritten.
    EXPECT_EQ(zvP3RGB2YUV(p.get()), 1);
    EXPECT_EQ(p.at(0, 0, 0), 32767);
    EXPECT_EQ(p.at(1, 0, 0), 0);
    EXPECT_EQ(zvP3YUV2RGB(p.get()), 1);
    const short expected[3][3] = {{32767, 32767, 32767}, {20000, 100, 7000}, {0, 0, 0}};
    // Both conversions round, so the colours return only approximately; 8 is the error allowed on
    // the 16-bit scale.
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p.at(c, x, 0), expected[x][c], 8) << x << "," << c;

    Planes q(1, 1);
    // With U = 0, G is Y plus about 0.581 * 20000, so a negative V pushes G up while it pulls R
    // down.
    q.set(0, 0, 100, 0, -20000);  // R far below 0
    zvP3YUV2RGB(q.get());
    EXPECT_EQ(q.at(0, 0, 0), 0);
    EXPECT_EQ(q.at(1, 0, 0), 11719);  // 11719.999 truncated
}

TEST(SigmaYuv, TheTwoDirectionsUndoEachOther)
{
    // These are noise levels, not colours. Zero entries matter because the inverse recovers them
    // as small differences of larger terms, hence a tolerance of 2 percent of the summed levels.
    const float cases[][3] = {{1, 1, 1}, {3, 0.5f, 2}, {0, 0, 5}, {10, 0, 0}};
    for (const auto& c : cases) {
        float yuv[3], back[3];
        sigmaRGBToYUV(c, yuv);
        sigmaYUVToRGB(yuv, back);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(back[i], c[i], 0.02f * (c[0] + c[1] + c[2])) << i;
    }
    float yuv[3];
    const float one[3] = {1, 1, 1};
    sigmaRGBToYUV(one, yuv);
    // Independent noise adds as squares, so equal levels of 1 give about 0.669 in Y, not the 1
    // that a plain weighted sum would give.
    EXPECT_NEAR(yuv[0], std::sqrt(0.299f * 0.299f + 0.587f * 0.587f + 0.114f * 0.114f), 1e-6f);
    // A negative variance estimate is taken as 0.
    const float skewed[3] = {10, 0, 0};
    float rgb[3];
    sigmaYUVToRGB(skewed, rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_GT(rgb[1], 0.0f);
}

}  // namespace
