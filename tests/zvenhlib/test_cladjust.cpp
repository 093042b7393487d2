// Lightness adjustment: the brightness curve, the base/detail split against
// the bilateral grid itself, the detail power curve, the local step's output
// range, and refused settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/zvenhlib/tonaltestkit.h"
#include "zvenhlib/basedetail.h"
#include "zvenhlib/cladjust.h"

namespace {

using namespace tonaltest;

TEST(LAdjust, DefaultsApplyOnlyTheBrightnessCurve)
{
    const int w = 32, h = 20;
    Plane img = photoLike(w, h, 1);
    img->row(0)[0] = 0.0f;
    img->row(0)[1] = 1.0f;
    img->row(0)[2] = 1.2f;                // at or above 1.001: unchanged
    img->row(0)[3] = 3 * 0.125125f;       // a curve point
    const std::vector<float> in = pixels(*img);
    CLAdjust adjust;
    ASSERT_EQ(adjust.procNow(img.get()), 0);
    const std::vector<float> out = pixels(*img);
    const double g = 3.5 / 4.5;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] >= 1.001f) {
            EXPECT_EQ(out[i], in[i]);
            continue;
        }
        // The nine-point cubic follows the power closely (exactly at its points).
        EXPECT_NEAR(out[i], 1.001 * std::pow(in[i] / 1.001, g), 4e-3) << "input " << in[i];
    }
    EXPECT_NEAR(out[3], 1.001 * std::pow(0.375, g), 1e-6);
    EXPECT_GT(out[100], in[100]) << "brightness 1 lifts the mid-tones";

    // Brightness 0: procNow skips the curve, brightnessProc applies its identity.
    Plane same = copyOf(*img);
    adjust.brightness = 0.00005f;
    ASSERT_EQ(adjust.procNow(same.get()), 0);
    EXPECT_EQ(pixels(*same), out);
    adjust.brightness = 0.0f;
    adjust.brightnessProc(same.get());
    const std::vector<float> identity = pixels(*same);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(identity[i], out[i], 1e-6);
}

TEST(LAdjust, SplitAndRecombineAgainstTheGridsBaseLayer)
{
    const int w = 48, h = 36;
    for (float range : {0.02f, 0.05f, 0.1f}) {
        Plane input = photoLike(w, h, 2);
        const Plane base = gridBase(*input, range, 8);
        const std::vector<float> in = pixels(*input), b = pixels(*base);
        // Gain 2, power 1: base + 2 x (input - base).
        CLAdjust adjust;
        adjust.medianPrefilter = false;
        adjust.brightness = 0.0f;
        adjust.smoothRange = range;
        adjust.smoothSpatialStep = 8;
        adjust.detailGain = 2.0f;
        Plane img = copyOf(*input);
        ASSERT_EQ(adjust.procNow(img.get()), 0);
        const std::vector<float> out = pixels(*img);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], b[i] + 2.0f * (in[i] - b[i]), 2e-6) << "range step " << range << " pixel " << i;
    }
    // Gain 1 and power 1 without splitFirst: no split at all, even with a range.
    Plane img = photoLike(w, h, 3);
    const std::vector<float> in = pixels(*img);
    CLAdjust neutral;
    neutral.brightness = 0.0f;
    neutral.smoothRange = 0.05f;
    ASSERT_EQ(neutral.procNow(img.get()), 0);
    EXPECT_EQ(pixels(*img), in);
}

TEST(LAdjust, DetailPowerCurveAndMedianPrefilter)
{
    const int w = 40, h = 30;
    Plane img = photoLike(w, h, 4), detail = std::make_unique<GIMG<float>>(w, h);
    Plane input = copyOf(*img);
    img->row(15)[20] = 0.95f;  // an outlier the cross median removes from the base
    input->row(15)[20] = 0.95f;
    ASSERT_EQ(splitBaseDetail(img.get(), detail.get(), 0.03f, 8, true), 0);
    // The base comes from the prefiltered plane: the outlier stays in the detail.
    EXPECT_GT(detail->row(15)[20], 0.2f);
    const std::vector<float> b = pixels(*img), d = pixels(*detail), in = pixels(*input);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(b[i] + d[i], in[i], 1e-6);
    // Power 2 (the nine-point cubic is exact for a square), gain 0.5.
    float S = 0;
    for (float v : d)
        S = std::max(S, std::fabs(v) + 1e-12f);
    addDetail(img.get(), detail.get(), 2.0f, 0.5f, false);
    const std::vector<float> out = pixels(*img);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double m = std::fabs(d[i]) + 1e-12;
        const double curved = (d[i] < 0 ? -1 : 1) * S * (m / S) * (m / S);
        ASSERT_NEAR(out[i], b[i] + 0.5 * curved, 2e-6) << i;
    }
    // A zero detail layer stays zero.
    Plane zero = std::make_unique<GIMG<float>>(w, h), target = photoLike(w, h, 5);
    for (int y = 0; y < h; ++y)
        std::fill(zero->row(y), zero->row(y) + w, 0.0f);
    const std::vector<float> before = pixels(*target);
    addDetail(target.get(), zero.get(), 0.5f, 3.0f, false);
    EXPECT_EQ(pixels(*target), before);
}

TEST(LAdjust, LocalStepSpansItsOutputRangeAndBadSettingsAreRefused)
{
    const int w = 64, h = 48;
    Plane img = photoLike(w, h, 6);
    CLAdjust adjust;
    adjust.brightness = 0.0f;
    adjust.localAmount = 1.0f;
    adjust.localClipLimit = 1.0f;
    adjust.localSpatialStep = 16;
    adjust.localMidGain = 0.0f;
    ASSERT_EQ(adjust.procNow(img.get()), 0);
    const std::vector<float> out = pixels(*img);
    const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
    EXPECT_GE(*lo, 0.05f - 1e-5f);
    EXPECT_LE(*hi, 0.95f + 1e-5f);
    EXPECT_GT(*hi - *lo, 0.7f) << "the equalised plane spreads over the output range";

    const std::vector<float> before = pixels(*img);
    CLAdjust zeroRange;
    zeroRange.splitFirst = true;  // a split with smoothRange 0
    EXPECT_EQ(zeroRange.procNow(img.get()), CLAdjust::kRefused);
    CLAdjust emptyOutput;
    emptyOutput.localAmount = 0.5f;
    emptyOutput.localOutLow = 0.6f;
    emptyOutput.localOutHigh = 0.6f;
    EXPECT_EQ(emptyOutput.procNow(img.get()), CLAdjust::kRefused);
    CLAdjust tooFine;
    tooFine.smoothRange = 0.001f;
    tooFine.detailGain = 2.0f;
    EXPECT_EQ(tooFine.procNow(img.get()), CLAdjust::kRefused);
    EXPECT_EQ(pixels(*img), before);
}

}  // namespace
