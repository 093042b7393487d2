// Finishing of frame-window outputs: the YCbCr levels stretch and the
// finishing entry's settings, refusals and untouched fourth byte.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kplib/src/output_finishing.h"

namespace {

using Image = std::vector<unsigned char>;

// Halves to even, as the stretch rounds.
int mapLevel(int v, int sub, int gain)
{
    const double exact = std::max(0, v - sub) * static_cast<double>(gain) / 128.0;
    return static_cast<int>(std::min(255.0, std::nearbyint(exact)));
}

// A 40 x 40 YCbCr image whose inner area (8 pixels in) holds two levels per
// channel, half the pixels each, and whose border holds values that would
// move the percentiles if it were counted.
Image twoLevelImage(int w, int h, const int (&lo)[3], const int (&hi)[3])
{
    Image im(static_cast<std::size_t>(4 * w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inner = x >= 8 && x < w - 8 && y >= 8 && y < h - 8;
            for (int c = 0; c < 3; ++c)
                im[(y * w + x) * 4 + c] = static_cast<unsigned char>(inner ? ((x + y) % 2 ? hi[c] : lo[c]) : 3);
            im[(y * w + x) * 4 + 3] = static_cast<unsigned char>(x * 7 + y);
        }
    return im;
}

TEST(StretchLevels, ShiftsAndGainsFollowThePercentiles)
{
    const int w = 40, h = 40;
    struct Case {
        int lo[3], hi[3];
        float luma, chroma;
        int subY, gainY, subC, gainC;
    } cases[] = {
        // lowY 16, highY 235: gain trunc(32640 / 219) = 149. Chroma off.
        {{16, 128, 128}, {235, 128, 128}, 1.0f, 0.0f, 16, 149, 0, 128},
        // lowY 60 is past the 50 searched bins (low 49), highY 180 likewise
        // (high 206): 2 x 49 removed, gain 32640 / 59 = 553 limited to 255.
        {{60, 128, 128}, {180, 128, 128}, 2.0f, 0.0f, 98, 255, 0, 128},
        // Chroma: m = min(20, 30, 255 - 128, 255 - 230) = 20; sub 20, gain
        // trunc(32640 / 215) = 151; grey check (127 - 20) * 151 / 128 = 126
        // < 127 lowers sub to 19.
        {{100, 20, 30}, {100, 128, 230}, 0.0f, 1.0f, 0, 128, 19, 151},
    };
    for (const Case& c : cases) {
        Image im = twoLevelImage(w, h, c.lo, c.hi);
        const Image before = im;
        ASSERT_EQ(kp::stretchLevelsYCbCr(im.data(), 4 * w, w, h, c.luma, c.chroma), 1);
        for (std::size_t p = 0; p < before.size(); p += 4) {
            ASSERT_EQ(im[p], mapLevel(before[p], c.subY, c.gainY)) << "Y at " << p / 4;
            ASSERT_EQ(im[p + 1], mapLevel(before[p + 1], c.subC, c.gainC)) << "Cb at " << p / 4;
            ASSERT_EQ(im[p + 2], mapLevel(before[p + 2], c.subC, c.gainC)) << "Cr at " << p / 4;
            ASSERT_EQ(im[p + 3], before[p + 3]);
        }
    }
}

TEST(StretchLevels, EndsOfTheVideoRangeReachTheEndsOfTheByteRange)
{
    const int w = 40, h = 40;
    Image im = twoLevelImage(w, h, {16, 128, 128}, {235, 128, 128});
    ASSERT_EQ(kp::stretchLevelsYCbCr(im.data(), 4 * w, w, h, 1.0f, 0.0f), 1);
    EXPECT_EQ(im[(10 * w + 10) * 4], 0);    // (10 + 10) even: the low level
    EXPECT_EQ(im[(10 * w + 11) * 4], 255);  // 219 x 149 / 128 = 254.9
}

TEST(StretchLevels, StretchesAboveTwoOrNotANumberAreRefused)
{
    const int w = 40, h = 40;
    const Image before = twoLevelImage(w, h, {16, 100, 150}, {235, 160, 90});
    const float bad[][2] = {{2.5f, 0.0f}, {0.0f, 1e30f}, {std::nanf(""), 0.0f}, {1.0f, INFINITY}};
    for (const auto& s : bad) {
        Image im = before;
        EXPECT_EQ(kp::stretchLevelsYCbCr(im.data(), 4 * w, w, h, s[0], s[1]), 0) << s[0] << " " << s[1];
        EXPECT_EQ(im, before);
    }
}

Image randomRgb(int w, int h, unsigned seed)
{
    Image im(static_cast<std::size_t>(4 * w) * h);
    std::mt19937 rng(seed);
    for (auto& v : im) v = static_cast<unsigned char>(rng() % 256);
    return im;
}

TEST(FinishOutput, RefusesSmallImagesAndSettingsOutOfRangeWithoutTouchingTheImage)
{
    struct Case {
        int w, h;
        float amount, sx, sy, luma, chroma;
    } cases[] = {
        {7, 16, 1, 1, 1, 0, 0},     {16, 7, 1, 1, 1, 0, 0},   {16, 16, 10.5f, 1, 1, 0, 0},
        {16, 16, -0.5f, 1, 1, 0, 0}, {16, 16, 1, 0.005f, 1, 0, 0}, {16, 16, 1, 1, 10.5f, 0, 0},
        {16, 16, 1, 1, 1, 2.5f, 0}, {16, 16, 1, 1, 1, 0, -0.1f}, {16, 16, 1, 1, 1, 0, NAN},
    };
    for (const Case& c : cases) {
        Image im = randomRgb(c.w, c.h, 3);
        const Image before = im;
        EXPECT_EQ(kp::finishOutput(im.data(), 4 * c.w, c.w, c.h, c.amount, c.sx, c.sy, c.luma, c.chroma), 0)
            << c.w << "x" << c.h << " " << c.amount << " " << c.sx << " " << c.sy << " " << c.luma;
        EXPECT_EQ(im, before);
    }
    // Strides that do not hold a row of 4 width bytes: the work copy, laid
    // out like the image, would be shorter than its rows or have none.
    for (int stride : {4 * 16 - 1, 0, -4 * 16, INT_MIN}) {
        Image im = randomRgb(16, 16, 3);
        const Image before = im;
        EXPECT_EQ(kp::finishOutput(im.data(), stride, 16, 16, 1, 1, 1, 0, 0), 0) << "stride " << stride;
        EXPECT_EQ(im, before);
    }
}

TEST(FinishOutput, ScalesBelowPointEightSharpenLikePointEightAndByteThreeIsKept)
{
    const int w = 48, h = 40, stride = 4 * w + 12;
    const Image src = randomRgb(stride / 4, h, 9);
    Image a = src, b = src, c = src;
    ASSERT_EQ(kp::finishOutput(a.data(), stride, w, h, 2.0f, 0.5f, 2.0f, 0.5f, 0.5f), 1);
    ASSERT_EQ(kp::finishOutput(b.data(), stride, w, h, 2.0f, 0.8f, 2.0f, 0.5f, 0.5f), 1);
    ASSERT_EQ(kp::finishOutput(c.data(), stride, w, h, 2.0f, 2.0f, 2.0f, 0.5f, 0.5f), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(a, src);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) ASSERT_EQ(a[y * stride + 4 * x + 3], src[y * stride + 4 * x + 3]);
        for (int k = 4 * w; k < stride; ++k) ASSERT_EQ(a[y * stride + k], src[y * stride + k]);  // row padding
    }
}

}  // namespace
