// Float plane colour transforms: luminance, luma/colour difference and HLS.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zvutils/support/plane_triple.h"
#include "zvutils/zvcolorfloat.h"

namespace {

// Three planes of one size, each with its own row step.
struct Planes : PlaneTriple<float> {
    // The last argument makes each plane 7 pixels wider than the one before, so plane c has w + 7
    // * c columns. A transform that used one plane's step for all three would read the wrong rows.
    Planes(int w, int h) : PlaneTriple<float>(w, h, 0.0f, 7) {}
};

TEST(RgbToGray, WeightsAddedInOrderOverTheOutputRegion)
{
    const int w = 9, h = 5;
    Planes rgb(w, h);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    // The extra columns are filled too, so that reading a wrong column or row picks up random data
    // instead of zeros. The fixed generator seed keeps runs repeatable.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w + 7 * c; ++x)
                rgb.planes[c]->row(y)[x] = dist(rng);
    GIMG<float> grey(w, h), grey2(w, h);
    rgbToGray_32f(rgb.planes[0].get(), rgb.planes[1].get(), rgb.planes[2].get(), &grey);
    // The overload taking the array of three planes must give exactly the same result as the one
    // with separate arguments.
    rgbToGray_32f(rgb.get(), &grey2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Float addition depends on its order, and the comparison is exact. The sum must be
            // formed as red plus green, then blue, with the same float weights; regrouping may
            // change the last bit.
            const float expected = (rgb.at(0, x, y) * 0.299f + rgb.at(1, x, y) * 0.587f) + rgb.at(2, x, y) * 0.114f;
            EXPECT_EQ(grey.row(y)[x], expected);
            EXPECT_EQ(grey2.row(y)[x], expected);
        }
}

TEST(Ycc, KnownColoursWithAndWithoutOffsetsAndBack)
{
    // Grey has no colour difference, so the grey row with offsets shows the offsets themselves,
    // 0.61176 and 0.53725. The green row starts from these and subtracts, while the rows without
    // offsets are centred on 0 and can be negative.
    const struct {
        bool noOffsets;
        float r, g, b, y, c1, c2;
    } cases[] = {
        {true, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f},
        {true, 1.0f, 0.0f, 0.0f, 0.299f, -0.1306f, 0.3729f},
        {true, 0.0f, 0.0f, 1.0f, 0.114f, 0.3871f, -0.0606f},
        {false, 0.5f, 0.5f, 0.5f, 0.5f, 0.61176f, 0.53725f},
        {false, 0.0f, 1.0f, 0.0f, 0.587f, 0.61176f - 0.25644f, 0.53725f - 0.31224f},
    };
    const int w = 3, h = 2;
    for (const auto& c : cases) {
        Planes p(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                p.at(0, x, y) = c.r;
                p.at(1, x, y) = c.g;
                p.at(2, x, y) = c.b;
            }
        // The planes are converted in place: plane 0 now holds the luminance and planes 1 and 2
        // the colour differences.
        EXPECT_EQ(rgbToYcc_32f(p.get(), c.noOffsets), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_NEAR(p.at(0, x, y), c.y, 1e-4f);
                EXPECT_NEAR(p.at(1, x, y), c.c1, 1e-4f) << "offsets " << !c.noOffsets;
                EXPECT_NEAR(p.at(2, x, y), c.c2, 1e-4f) << "offsets " << !c.noOffsets;
            }
        // The inverse needs the same flag as the forward call, or the offsets would be removed or
        // kept wrongly. Its tolerance is wider because the rounding of both conversions adds up.
        EXPECT_EQ(yccToRGB_32f(p.get(), c.noOffsets), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_NEAR(p.at(0, x, y), c.r, 1e-3f);
                EXPECT_NEAR(p.at(1, x, y), c.g, 1e-3f);
                EXPECT_NEAR(p.at(2, x, y), c.b, 1e-3f);
            }
    }
}

TEST(Hls, PlanesConvertAndOutOfRangeValuesAreClampedBeforeTheInverse)
{
    Planes p(2, 1);
    // Pixel 0 red, pixel 1 green.
    const float rgb[3][2] = {{1, 0}, {0, 1}, {0, 0}};
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 2; ++x)
            p.at(c, x, 0) = rgb[c][x];
    // The result replaces the input in the order hue, lightness, saturation, with hue as a
    // fraction of the full circle, so green at 120 degrees is 1/3. Both colours have maximum 1 and
    // minimum 0, which gives lightness 0.5 and saturation 1.
    EXPECT_EQ(rgbToHLS_32f(p.get()), 1);
    EXPECT_NEAR(p.at(0, 0, 0), 0.0f, 1e-6f);
    EXPECT_NEAR(p.at(0, 1, 0), 1.0f / 3, 1e-6f);
    for (int x = 0; x < 2; ++x) {
        EXPECT_NEAR(p.at(1, x, 0), 0.5f, 1e-6f);
        EXPECT_NEAR(p.at(2, x, 0), 1.0f, 1e-6f);
    }

    // Lightness 1.5 acts as 1 (white), saturation -2 as 0 (grey at L).
    Planes q(2, 1);
    // Rows are hue, lightness and saturation, columns the two pixels. The hues 0.3 and 0.6 must
    // not matter, since white and grey come out the same for any hue.
    const float hls[3][2] = {{0.3f, 0.6f}, {1.5f, 0.25f}, {0.7f, -2.0f}};
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 2; ++x)
            q.at(c, x, 0) = hls[c][x];
    EXPECT_EQ(hlsToRGB_32f(q.get()), 1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(q.at(c, 0, 0), 1.0f, 1e-6f);
        EXPECT_NEAR(q.at(c, 1, 0), 0.25f, 1e-6f);
    }
}

// Every transform starts at the region's origin and walks only the region:
// pixels outside it keep their values (an inset region used to be walked at
// the whole plane's size, past the end of the buffer).
TEST(RegionTransforms, TouchOnlyTheRegion)
{
    using Transform = int (*)(GIMG<float>* const[3]);
    // The lambdas fix the offsets flag so that all four transforms share one signature and can run
    // through the same loop.
    const Transform transforms[] = {
        [](GIMG<float>* const p[3]) { return rgbToYcc_32f(p, true); },
        [](GIMG<float>* const p[3]) { return yccToRGB_32f(p, false); },
        rgbToHLS_32f,
        hlsToRGB_32f,
    };
    const int W = 10, H = 6, x0 = 2, y0 = 1, w = 5, h = 3;
    const float outside = 0.75f;
    for (Transform transform : transforms) {
        Planes p(W, H);
        for (int c = 0; c < 3; ++c) {
            GIMG<float>& plane = *p.planes[c];
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < plane.width; ++x)
                    plane.row(y)[x] = outside;
            // The shift comes before the size is set because shifting also shrinks the region to
            // what remains of the plane. The region then covers columns 2 to 6 and rows 1 to 3 of
            // every plane.
            plane.shiftRoi(x0, y0);
            plane.roiWidth = w;
            plane.roiHeight = h;
            // Region values run from 0.1 to 0.5, within the range of 0 to 1 and away from the 0.75
            // used outside.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    plane.roiRow(y)[x] = 0.1f * (c + 1) + 0.05f * x;
        }
        ASSERT_EQ(transform(p.get()), 1);
        for (int c = 0; c < 3; ++c) {
            const GIMG<float>& plane = *p.planes[c];
            int changedInside = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < plane.width; ++x) {
                    // row() counts from the whole plane even while a region is set, so the
                    // region's bounds are tested explicitly. The loop also covers the extra
                    // columns of the wider planes.
                    const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                    if (!inside)
                        ASSERT_EQ(plane.row(y)[x], outside) << "plane " << c << " at " << x << "," << y;
                    else
                        changedInside += plane.row(y)[x] != outside;
                }
            EXPECT_EQ(changedInside, w * h) << "plane " << c;
        }
    }
}

}  // namespace
