// Enhancement pipeline: the HLS round trip, the lightness curve on the right
// channel, hue rotation with its single wrap, the sharpening threshold, and a
// refused lightness setting that leaves the image alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "zvenhlib/cenhancepipeline.h"
#include "tests/zvenhlib/support/hls_reference.h"

namespace {

using hlsref::Hls;

Hls toHls(const float* p) { return hlsref::toHls(p[0], p[1], p[2]); }

// Works in double and narrows to float only at the end, so a reference colour is rounded to float
// just once.
void toRgb(Hls c, float* p)
{
    double rgb[3];
    hlsref::toRgb(c, rgb);
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<float>(rgb[k]);
}

// Packs the pixels row by row through row(y), so pixel (x, y) starts at (y * width + x) * 3 in the
// result whatever the row spacing of the image.
std::vector<float> values(const IMG3<float>& img)
{
    std::vector<float> v;
    for (int y = 0; y < img.height; ++y)
        v.insert(v.end(), img.row(y), img.row(y) + 3 * img.width);
    return v;
}

// The seed alone decides the pixels: two images of the same size and seed start out equal, which
// the sharpening test relies on.
void fillRandom(IMG3<float>& img, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(0.02f, 0.98f);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < 3 * img.width; ++x)
            img.row(y)[x] = d(rng);
}

TEST(EnhancePipeline, RoundTripAndTheLightnessCurve)
{
    const int w = 24, h = 16;
    IMG3<float> img(w, h);
    fillRandom(img, 1);
    const std::vector<float> in = values(img);
    CEnhancePipeline neutral;
    neutral.lightness.brightness = 0.0f;
    ASSERT_EQ(neutral.proc(&img), 0);
    const std::vector<float> back = values(img);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(back[i], in[i], 2e-6) << i;

    // Defaults: brightness 1 on L only; hue and saturation stay.
    CEnhancePipeline defaults;
    ASSERT_EQ(defaults.proc(&img), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The expected colour starts from the original input although img has already been
            // through the neutral round trip; that moved it by less than 2e-6, far inside the 5e-3
            // tolerance. A lightness of 0.5 should become 1.001 * (0.5 / 1.001)^(3.5 / 4.5), about
            // 0.583.
            Hls e = toHls(&in[(y * w + x) * 3]);
            e.l = 1.001 * std::pow(e.l / 1.001, 3.5 / 4.5);
            float want[3];
            toRgb(e, want);
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(img.row(y)[3 * x + c], want[c], 5e-3) << x << "," << y << " channel " << c;
        }
}

TEST(EnhancePipeline, HueShiftWrapsOnceInItsDirection)
{
    // 0.9 + 0.25 = 1.15 wraps to 0.15, and 0.1 - 0.25 = -0.15 wraps to 0.85. 0.9 + 1.5 = 2.4 is
    // still 1.4 after one wrap, and the expected hue is then 0, not 0.4.
    const struct {
        double hue, shift, want;
    } cases[] = {{0.9, 0.25, 0.15}, {0.1, -0.25, 0.85}, {0.9, 1.5, 0.0}, {0.5, 0.2, 0.7}};
    for (const auto& c : cases) {
        IMG3<float> img(1, 1);
        toRgb(Hls{c.hue, 0.5, 0.8}, img.row(0));
        CEnhancePipeline p;
        p.lightness.brightness = 0.0f;
        p.hueShift = static_cast<float>(c.shift);
        ASSERT_EQ(p.proc(&img), 0);
        const Hls out = toHls(img.row(0));
        // The distance is taken round the circle: a result of 0.999999 against 0.0 gives d =
        // 0.999999, but 1 - d is about 0.000001 and passes.
        const double d = std::fabs(out.h - c.want);
        EXPECT_LT(std::min(d, 1 - d), 1e-5) << "hue " << c.hue << " shift " << c.shift;  // hue 1 is hue 0
        EXPECT_NEAR(out.s, 0.8, 1e-5);
    }
}

TEST(EnhancePipeline, SharpeningThresholdAndRefusedSettings)
{
    const int w = 20, h = 12;
    IMG3<float> img(w, h), ref(w, h);
    fillRandom(img, 2);
    fillRandom(ref, 2);
    // The amount is non-zero, so only sigma can keep this pipeline from sharpening; equal output
    // from none shows that it did.
    CEnhancePipeline soft;
    soft.lightness.brightness = 0.0f;
    soft.sharpenAmount = 1.5f;
    soft.sharpenSigma = 0.45f;  // at or below the pipeline's 0.5: no sharpening
    CEnhancePipeline none;
    none.lightness.brightness = 0.0f;
    soft.proc(&img);
    none.proc(&ref);
    EXPECT_EQ(values(img), values(ref));
    CEnhancePipeline sharp = soft;
    sharp.sharpenSigma = 0.85f;
    sharp.proc(&img);
    EXPECT_NE(values(img), values(ref));

    // Taken after the sharpening run, so the refused call is compared with what img holds now, not
    // with the random fill.
    const std::vector<float> before = values(img);
    CEnhancePipeline refused;
    refused.splitFirst = 1;  // a split with smoothRange 0
    EXPECT_EQ(refused.proc(&img), CLAdjust::kRefused);
    EXPECT_EQ(values(img), before);
}

}  // namespace
