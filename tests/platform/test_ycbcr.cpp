/*
 * Checks the conversion between interleaved 8-bit RGB and three separate Y, Cb and Cr planes, in
 * both directions. Two helpers convert a single pixel through the same image functions, which
 * gives exact values to compare with known colours. A larger image with padded rows then goes
 * there and back, and its last pixel is converted alone to show that position and row steps do not
 * change the result.
 */
#include "platform/zvp_ycbcr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace {

using Triple = std::array<int, 3>;

Triple toYCbCr(Triple rgb)
{
    const unsigned char px[3] = {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                                 static_cast<unsigned char>(rgb[2])};
    unsigned char y = 0, cb = 0, cr = 0;
    // Plane order is Y, Cb, Cr, the same as in the returned triple.
    unsigned char* const planes[3] = {&y, &cb, &cr};
    zvp::rgbToYCbCr_8u_C3P3(px, 3, planes, 1, {1, 1});
    return {y, cb, cr};
}

Triple toRgb(Triple ycc)
{
    unsigned char y = static_cast<unsigned char>(ycc[0]), cb = static_cast<unsigned char>(ycc[1]),
                  cr = static_cast<unsigned char>(ycc[2]);
    const unsigned char* const planes[3] = {&y, &cb, &cr};
    unsigned char px[3] = {0, 0, 0};
    zvp::yCbCrToRgb_8u_P3C3(planes, 1, px, 3, {1, 1});
    return {px[0], px[1], px[2]};
}

TEST(YCbCr, StudioRangeValues)
{
    // Results round to nearest: for red, 81.535 gives 82 and 90.26 gives 90.
    struct Case { Triple rgb, ycc; };
    // Red: Y 16 + 65.535, Cb 128 - 37.74, Cr 128 + 111.945.
    const Case cases[] = {{{0, 0, 0}, {16, 128, 128}},     {{255, 255, 255}, {235, 128, 128}},
                          {{255, 0, 0}, {82, 90, 240}},     {{0, 0, 255}, {41, 240, 110}}};
    for (const Case& c : cases) EXPECT_EQ(toYCbCr(c.rgb), c.ycc);

    // White comes back from luma 235, as 1.164 * 219 = 254.9 rounds to 255.
    struct Back { Triple ycc, rgb; };
    // Mid-grey luma 128: 1.164 * 112 = 130.4; chroma 255 of Cb: 2.017 * 127 saturates blue,
    // green 130.368 - 0.392 * 127 = 80.584.
    const Back backs[] = {{{16, 128, 128}, {0, 0, 0}},      {{235, 128, 128}, {255, 255, 255}},
                          {{128, 128, 128}, {130, 130, 130}}, {{128, 255, 128}, {130, 81, 255}}};
    for (const Back& b : backs) EXPECT_EQ(toRgb(b.ycc), b.rgb);
}

TEST(YCbCr, GreysHaveNeutralChromaAndColoursSurviveARoundTrip)
{
    std::vector<unsigned char> greys(3 * 256), luma(256), cb(256), cr(256);
    for (int v = 0; v < 256; ++v) greys[3 * v] = greys[3 * v + 1] = greys[3 * v + 2] = static_cast<unsigned char>(v);
    unsigned char* const greyPlanes[3] = {luma.data(), cb.data(), cr.data()};
    zvp::rgbToYCbCr_8u_C3P3(greys.data(), 3 * 256, greyPlanes, 256, {256, 1});
    EXPECT_EQ(cb, std::vector<unsigned char>(256, 128));
    EXPECT_EQ(cr, std::vector<unsigned char>(256, 128));

    // Many pixels at once (rows in parallel, padded steps), then back.
    const int w = 37, h = 23, step = 3 * w + 4, planeStep = w + 3;
    std::vector<unsigned char> rgb(std::size_t(step) * h), back(rgb.size());
    std::vector<unsigned char> planeBytes(std::size_t(planeStep) * h * 3);
    // 97 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>((i * 97 + 13) % 256);
    // The three planes share one buffer, starting at 0, 920 and 1840.
    unsigned char* const planes[3] = {&planeBytes[0], &planeBytes[std::size_t(planeStep) * h],
                                      &planeBytes[2 * std::size_t(planeStep) * h]};
    zvp::rgbToYCbCr_8u_C3P3(rgb.data(), step, planes, planeStep, {w, h});
    zvp::yCbCrToRgb_8u_P3C3(planes, planeStep, back.data(), step, {w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) {
            // x stops at 3 * w, so the padding bytes, which hold no pixel, are not compared.
            const std::size_t i = std::size_t(y) * step + x;
            // Both directions round to whole bytes, so a channel may come back slightly off.
            ASSERT_LE(std::abs(int(back[i]) - int(rgb[i])), 2) << x << "," << y;
        }
    // Rows and steps: a pixel converted alone gives what the whole run gave.
    const unsigned char* last = &rgb[std::size_t(h - 1) * step + 3 * (w - 1)];
    const Triple alone = toYCbCr({last[0], last[1], last[2]});
    for (int c = 0; c < 3; ++c) EXPECT_EQ(int(planes[c][std::size_t(h - 1) * planeStep + w - 1]), alone[c]);
}

}  // namespace
