#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/address_space.h"
#include "kpdll/src/prevAutoLevel.h"
#include "trimap_engine.h"

namespace {

using Rgb = std::array<int, 3>;

// An interleaved RGB image with padded rows (the padding must never change).
struct Image {
    int width, height, step;
    std::vector<unsigned char> bytes;
    Image(const std::vector<Rgb>& px, int w) : width(w), height(int(px.size()) / w), step(3 * w + 5)
    {
        bytes.assign(std::size_t(step) * height, 0xC3);
        for (std::size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 3; ++c) at(int(i) % w, int(i) / w)[c] = static_cast<unsigned char>(px[i][c]);
    }
    unsigned char* at(int x, int y) { return &bytes[std::size_t(y) * step + 3 * std::size_t(x)]; }
    std::vector<Rgb> pixels()
    {
        std::vector<Rgb> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back({at(x, y)[0], at(x, y)[1], at(x, y)[2]});
        return out;
    }
    bool paddingIntact() const
    {
        for (int y = 0; y < height; ++y)
            for (int x = 3 * width; x < step; ++x)
                if (bytes[std::size_t(y) * step + x] != 0xC3) return false;
        return true;
    }
};

std::vector<Rgb> uniform(int n, Rgb v) { return std::vector<Rgb>(std::size_t(n), v); }

class AutoLevel : public ::testing::Test {
protected:
    ZvPreviewAutoLevelFn level = trimaptest::resolve<ZvPreviewAutoLevelFn>("zvPreviewAutoLevel");
    ZvRGB2YCbCrAutoLevelFn view = trimaptest::resolve<ZvRGB2YCbCrAutoLevelFn>("zvRGB2YCbCrAutoLevel");

    std::vector<Rgb> levelled(const std::vector<Rgb>& px, int w, float target)
    {
        Image img(px, w);
        EXPECT_EQ(level(img.at(0, 0), img.step, img.width, img.height, target), 1);
        EXPECT_TRUE(img.paddingIntact());
        return img.pixels();
    }
    std::vector<Rgb> viewed(const std::vector<Rgb>& px, int w, int mode, int target, int expectResult = 1)
    {
        Image img(px, w);
        EXPECT_EQ(view(img.at(0, 0), img.step, img.width, img.height, mode, target), expectResult);
        EXPECT_TRUE(img.paddingIntact());
        return img.pixels();
    }
};

TEST_F(AutoLevel, BrightnessStretchFollowsTheGainRule)
{
    struct Case {
        const char* what;
        std::vector<Rgb> in;
        float target;
        std::vector<Rgb> want;
    };
    const std::vector<Rgb> bright = {{200, 10, 90}, {255, 0, 30}, {100, 250, 7}, {180, 90, 255}};
    const Case cases[] = {
        // m = 0.0001: the gain is capped at 4 and the lift at 42.
        {"black", uniform(6, {0, 0, 0}), 1.0f, uniform(6, {42, 42, 42})},
        {"black, large target", uniform(6, {0, 0, 0}), 250.0f, uniform(6, {42, 42, 42})},
        {"black, target 1e10", uniform(6, {0, 0, 0}), 1e10f, uniform(6, {42, 42, 42})},
        {"black, largest target", uniform(6, {0, 0, 0}), FLT_MAX, uniform(6, {42, 42, 42})},
        {"black, infinite target", uniform(6, {0, 0, 0}), INFINITY, uniform(6, {42, 42, 42})},
        // Targets that ask for no gain above 1 leave the image alone.
        {"target not a number", bright, NAN, bright},
        {"target -1.5e9", bright, -1.5e9f, bright},
        {"target -inf", bright, -INFINITY, bright},
        {"target 0", bright, 0.0f, bright},
        {"target 1e-38", bright, 1e-38f, bright},
        // The brightest mean (R, 183.75) already reaches the target: unchanged.
        {"full range", bright, 180.0f, bright},
        // R mean 60, g = 1.2: k = 9, not 10; 4.5 -> 4, 13.5 -> 14, 112.5 -> 112,
        // 139.5 -> 140; blue 240 * 9/8 saturates.
        {"g 1.2", {{4, 0, 240}, {12, 0, 0}, {100, 8, 0}, {124, 0, 0}}, 72.0012f,
         {{4, 0, 255}, {14, 0, 0}, {112, 9, 0}, {140, 0, 0}}},
        // Low contrast, mean 30, g just above 4: times 4 with no lift
        // (trunc((g - 4) * 10.5) = 0).
        {"low contrast", {{20, 20, 20}, {40, 40, 40}, {25, 35, 30}, {35, 25, 30}}, 121.0f,
         {{80, 80, 80}, {160, 160, 160}, {100, 140, 120}, {140, 100, 120}}},
        // Brightest mean 20 (R and B), g = 4.99998: times 4, then a lift of trunc(0.99998 * 10.5) = 10.
        {"lift", {{10, 10, 10}, {30, 30, 30}, {20, 0, 5}, {20, 0, 35}}, 100.0f,
         {{50, 50, 50}, {130, 130, 130}, {90, 10, 30}, {90, 10, 150}}},
    };
    for (const Case& c : cases) EXPECT_EQ(levelled(c.in, 2, c.target), c.want) << c.what;
}

TEST_F(AutoLevel, ViewModesOutsideTheRangeTouchNothing)
{
    const std::vector<Rgb> px = {{1, 2, 3}, {200, 100, 50}};
    for (int mode : {-1, 5, 100}) EXPECT_EQ(viewed(px, 2, mode, 200, 0), px) << mode;
}

TEST_F(AutoLevel, ViewsShowLumaChromaAndTheirAutoLevels)
{
    const std::vector<Rgb> mixed = {{255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 0, 255}};
    // Mode 0: the image itself, levelled only for a target above 1.
    EXPECT_EQ(viewed(mixed, 2, 0, 1), mixed);
    EXPECT_EQ(viewed(mixed, 2, 0, 200), levelled(mixed, 2, 200.0f));
    // Mode 1: studio-range luma as grey (red 81.5 -> 82, blue 41).
    EXPECT_EQ(viewed(mixed, 2, 1, 0), (std::vector<Rgb>{{82, 82, 82}, {235, 235, 235}, {16, 16, 16}, {41, 41, 41}}));
    // Modes 3 and 4: Cb and Cr as grey.
    EXPECT_EQ(viewed(mixed, 2, 3, 1),
              (std::vector<Rgb>{{90, 90, 90}, {128, 128, 128}, {128, 128, 128}, {240, 240, 240}}));
    EXPECT_EQ(viewed(mixed, 2, 4, 1),
              (std::vector<Rgb>{{240, 240, 240}, {128, 128, 128}, {128, 128, 128}, {110, 110, 110}}));

    // Neutral grey has no chroma to stretch: with target 2 (k 16, s 64) it
    // stays at 128, with target 3 (k 24, s 86) the clamp-then-scale gives 126.
    const std::vector<Rgb> grey = uniform(4, {77, 77, 77});
    for (int mode : {3, 4}) {
        EXPECT_EQ(viewed(grey, 2, mode, 2), uniform(4, {128, 128, 128})) << mode;
        EXPECT_EQ(viewed(grey, 2, mode, 3), uniform(4, {126, 126, 126})) << mode;
    }

    // Mode 2: chroma about luma 128. Blue has Cb 240, Cr 110; grey 128, 128.
    const std::vector<Rgb> blueAndGrey = {{0, 0, 255}, {128, 128, 128}};
    EXPECT_EQ(viewed(blueAndGrey, 2, 2, 1), (std::vector<Rgb>{{102, 101, 255}, {130, 130, 130}}));
    // Target 100: dev = max(mean Cb excursion 56, mean Cr excursion 0) = 56,
    // l = 100 / 57, k = 14, s = 55: Cb 240 -> 255, Cr 110 -> 96, grey stays.
    EXPECT_EQ(viewed(blueAndGrey, 2, 2, 100), (std::vector<Rgb>{{79, 107, 255}, {130, 130, 130}}));
}

TEST_F(AutoLevel, ViewWorkPlanesThatCannotBeAllocatedAreReported)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(256) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A 100-million-pixel row mapped but never touched, then a limit
            // that leaves no room for the view's planes of the same size.
            const int width = 100000000;
            const std::size_t bytes = 3 * std::size_t(width);
            omp_set_num_threads(1);  // no team stacks or arenas inside the cap
            void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (map == MAP_FAILED || !zvtest::limitAddressSpace(std::size_t(128) << 20)) std::_Exit(2);
            unsigned char* rgb = static_cast<unsigned char*>(map);
            const int r = view(rgb, int(bytes), width, 1, 3, 200);
            const bool untouched = rgb[0] == 0 && rgb[bytes / 2] == 0 && rgb[bytes - 1] == 0;
            std::fprintf(stderr, "result %d %s\n", r, untouched ? "untouched" : "written");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "result -1001 untouched");
}

}  // namespace
