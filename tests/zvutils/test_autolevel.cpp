#include "zvutils/zvautolevel.h"

#include "platform/zvp_ycbcr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;
using Pixels = std::vector<Rgb>;

// Runs `fn` on a one-row interleaved image of the pixels; returns them after.
template <class Fn>
Pixels onRow(const Pixels& px, Fn fn, int expectResult)
{
    std::vector<unsigned char> row(3 * px.size() + 4, 0xC3);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int c = 0; c < 3; ++c) row[3 * i + c] = static_cast<unsigned char>(px[i][c]);
    EXPECT_EQ(fn(row.data(), int(row.size()), int(px.size())), expectResult);
    for (std::size_t i = 3 * px.size(); i < row.size(); ++i) EXPECT_EQ(row[i], 0xC3) << "padding";
    Pixels out;
    for (std::size_t i = 0; i < px.size(); ++i) out.push_back({row[3 * i], row[3 * i + 1], row[3 * i + 2]});
    return out;
}

Pixels rgbLevel(const Pixels& px, int mode, int target, int expectResult = 1)
{
    return onRow(px, [&](unsigned char* p, int step, int w) { return zvRGBAutoLevel(p, step, w, 1, mode, target); },
                 expectResult);
}

Pixels gdbdr(const Pixels& px, int mode, int target, int expectResult = 1)
{
    return onRow(
        px, [&](unsigned char* p, int step, int w) { return zvRGB2GDbDrAutoLevel(p, step, w, 1, mode, target); },
        expectResult);
}

Pixels grey(std::initializer_list<int> values)
{
    Pixels out;
    for (int v : values) out.push_back({v, v, v});
    return out;
}

TEST(RGBAutoLevel, ShowsOneChannelAsGreyThenLevels)
{
    const Pixels px = {{10, 20, 30}, {40, 50, 60}};
    EXPECT_EQ(rgbLevel(px, 0, 1), px);
    EXPECT_EQ(rgbLevel(px, 1, 1), grey({10, 40}));
    EXPECT_EQ(rgbLevel(px, 2, 0), grey({20, 50}));
    EXPECT_EQ(rgbLevel(px, 3, 1), grey({30, 60}));
    // Blue as grey, mean 45, target 90: g = 90 / 45.0001 is just below 2, so
    // k = 15: 30 -> 56.25 -> 56 and 60 -> 112.5 -> 112 (halves to even).
    EXPECT_EQ(rgbLevel(px, 3, 90), grey({56, 112}));
    for (int mode : {-1, 4}) EXPECT_EQ(rgbLevel(px, mode, 90, 0), px) << mode;
}

TEST(GDbDrAutoLevel, HalvedDifferencesTruncateTowardZero)
{
    // Dr of the first two pixels: (10 - 200) / 2 = -95, (11 - 200) / 2 = -94
    // (toward zero, not -95); the extremes give 1 and 255.
    const Pixels px = {{10, 200, 255}, {11, 200, 255}, {255, 0, 0}, {0, 255, 0}};
    EXPECT_EQ(gdbdr(px, 1, 1), grey({200, 200, 0, 255}));
    EXPECT_EQ(gdbdr(px, 3, 1), grey({155, 155, 128, 1}));
    EXPECT_EQ(gdbdr(px, 4, 1), grey({33, 34, 255, 1}));
    for (int mode : {-1, 5}) EXPECT_EQ(gdbdr(px, mode, 9, 0), px) << mode;
    // Mode 2 rebuilds from luma 128 and the two difference planes: a grey
    // image has neutral differences and comes back as 1.164 * 112 = 130.
    EXPECT_EQ(gdbdr(grey({5, 250}), 2, 1), grey({130, 130}));
}

TEST(ChromaAutoLevel, SingleAndPairedDeviation)
{
    // A plane well below neutral: its deviation (100) is large for one plane,
    // but the pair only weighs excursions above 128, so paired with a neutral
    // plane it counts as flat and gets the full stretch (k 16, s 64).
    std::vector<unsigned char> low(6, 28), neutral(6, 128);
    EXPECT_EQ(autoLevelChroma(low.data(), 6, 6, 1, 0), 0);
    EXPECT_EQ(low, std::vector<unsigned char>(6, 28));
    EXPECT_EQ(autoLevelChroma(low.data(), 6, 6, 1, 2), 1);
    EXPECT_EQ(low, std::vector<unsigned char>(6, 28)) << "2 / 101 is below the threshold";

    EXPECT_EQ(autoLevelChromaPair(low.data(), neutral.data(), 6, 6, 1, 0), 0);
    EXPECT_EQ(autoLevelChromaPair(low.data(), neutral.data(), 6, 6, 1, 2), 1);
    EXPECT_EQ(low, std::vector<unsigned char>(6, 0));
    EXPECT_EQ(neutral, std::vector<unsigned char>(6, 128));

    // Values around 128 stretch by k/8 about 128: dev = 8 / 2 = 4,
    // l = min(4, 40 / 5) = 4, k = 32, s = 96; 120 -> 96, 136 -> 160.
    std::vector<unsigned char> spread = {120, 136};
    EXPECT_EQ(autoLevelChroma(spread.data(), 2, 2, 1, 40), 1);
    EXPECT_EQ(spread, (std::vector<unsigned char>{96, 160}));
}

TEST(ChannelView, RowWiseViewsMatchWholePlaneProcessing)
{
    // The views are built row by row on many threads; they must equal the
    // straightforward form: whole Y, Cb, Cr planes, a chroma auto level of
    // the planes, then the grey copy or the rebuild from luma 128.
    const int w = 57, h = 41, step = 3 * w + 7;
    std::mt19937 rng(3);
    std::vector<unsigned char> image(std::size_t(step) * h);
    for (auto& v : image) v = static_cast<unsigned char>(64 + rng() % 96);  // weak chroma, room to stretch
    for (int mode = 2; mode <= 4; ++mode) {
        std::vector<unsigned char> unlevelled;
        for (int target : {1, 30, 90}) {
            std::vector<unsigned char> planeBytes(std::size_t(w) * h * 3);
            unsigned char* planes[3] = {planeBytes.data(), planeBytes.data() + w * h, planeBytes.data() + 2 * w * h};
            zvp::rgbToYCbCr_8u_C3P3(image.data(), step, planes, w, {w, h});
            std::vector<unsigned char> want = image;
            if (mode == 2) {
                std::fill(planes[0], planes[0] + w * h, 128);
                if (target > 1) autoLevelChromaPair(planes[1], planes[2], w, w, h, target);
                zvp::yCbCrToRgb_8u_P3C3(planes, w, want.data(), step, {w, h});
            } else {
                unsigned char* shown = planes[mode - 2];
                if (target > 1) autoLevelChroma(shown, w, w, h, target);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c) want[std::size_t(y) * step + 3 * x + c] = shown[y * w + x];
            }
            std::vector<unsigned char> got = image;
            ASSERT_EQ(zvChannelViewAutoLevel(ViewPlanes::YCbCr, got.data(), step, w, h, mode, target), 1);
            EXPECT_EQ(got, want) << "mode " << mode << " target " << target;
            if (target == 1) unlevelled = got;
            if (target == 90) {
                EXPECT_NE(got, unlevelled) << "mode " << mode << ": the chroma was not stretched";
            }
        }
    }
}

}  // namespace
