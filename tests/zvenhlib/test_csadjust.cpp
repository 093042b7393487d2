// Saturation adjustment: the global mode, the five-point contrast curve
// against its points, the log2 domain, and the base/detail mode against the
// grid's own base layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/zvenhlib/tonaltestkit.h"
#include "zvenhlib/csadjust.h"

namespace {

using namespace tonaltest;

// Piecewise-linear through the curve's points; outside [first, last) unchanged.
double throughPoints(double v, const std::vector<double>& lv, const std::vector<double>& vv)
{
    // Segments are half-open, so two points at the same level form a segment that no input
    // matches, and the division by its zero length is not reached.
    for (std::size_t k = 0; k + 1 < lv.size(); ++k)
        if (v >= lv[k] && v < lv[k + 1])
            return vv[k] + (v - lv[k]) / (lv[k + 1] - lv[k]) * (vv[k + 1] - vv[k]);
    return v;
}

TEST(SAdjust, GlobalModeScalesAndNormalisesThePower)
{
    Plane img = std::make_unique<GIMG<float>>(4, 1);
    const float in[4] = {0.5f, 0.25f, 0.0f, 0.125f};
    std::copy(in, in + 4, img->row(0));
    CSAdjust s;
    s.mode = 0;
    // With the maximum M = 0.5 each value becomes M * (v / M)^2: 0.25 gives 0.5 * 0.25 = 0.125,
    // and 0.125 gives 0.5 * 0.0625 = 0.03125.
    s.detailPower = 2.0f;
    ASSERT_EQ(s.procNow(img.get()), 0);
    EXPECT_EQ(img->row(0)[0], 0.5f) << "the maximum is the curve's end";
    EXPECT_NEAR(img->row(0)[1], 0.125f, 1e-7);
    EXPECT_NEAR(img->row(0)[3], 0.03125f, 1e-7);
    s.detailPower = 1.0f;
    // The plane was changed in place, so this run starts from the previous result, whose maximum
    // is still 0.5.
    s.slope = 1.5f;
    s.procNow(img.get());
    EXPECT_FLOAT_EQ(img->row(0)[0], 0.75f);
}

TEST(SAdjust, ContrastCurveFollowsItsFivePoints)
{
    const int w = 64, h = 4;
    const struct {
        float slope, mid, high, low;
    } cases[] = {{1.5f, 0.0f, 0.2f, 0.1f}, {2.0f, 0.05f, 0.0f, 0.0f}, {0.5f, -0.1f, 0.1f, 0.2f}};
    for (const auto& c : cases) {
        Plane img = std::make_unique<GIMG<float>>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img->row(y)[x] = static_cast<float>(y * w + x) / (w * h - 1);  // 0 .. 1 inclusive
        const std::vector<float> in = pixels(*img);
        CSAdjust s;
        s.slope = c.slope;
        s.midShift = c.mid;
        s.highlightLevel = c.high;
        s.shadowLevel = c.low;
        ASSERT_EQ(s.procNow(img.get()), 0);
        const double k = c.slope, m = c.mid, H = c.high, L = c.low;
        std::vector<double> lv, vv;
        // From slope 1 up the outputs L and 1 - H are fixed and their inputs solved from the line
        // of slope k through (0.5, 0.5 + m); below 1 the inputs are fixed and the outputs
        // computed. In the first case L = 0.1 is reached at -0.4 / 1.5 + 0.5 = 0.2333; in the
        // third, input 0.2 gives -0.3 * 0.5 + 0.4 = 0.25.
        if (k >= 1) {
            lv = {0, (L - 0.5 - m) / k + 0.5, 0.5, (0.5 - H - m) / k + 0.5, 1};
            vv = {0.25 * L, L, 0.5 + m, 1 - H, 1 - 0.25 * H};
        } else {
            lv = {0, L, 0.5, 1 - H, 1};
            vv = {0, (L - 0.5) * k + 0.5 + m, 0.5 + m, (0.5 - H) * k + 0.5 + m, 1};
        }
        const std::vector<float> out = pixels(*img);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], throughPoints(in[i], lv, vv), 1e-6) << "slope " << c.slope << " input " << in[i];
        // In the first case the curve heads for 1 - 0.25 * 0.2 = 0.95, yet input 1 lies outside
        // the last half-open segment and stays 1.
        EXPECT_EQ(out.back(), 1.0f) << "the last level itself is unchanged";
    }
    // Shadow and highlight levels alone: nothing happens.
    Plane img = photoLike(16, 8, 1);
    const std::vector<float> before = pixels(*img);
    CSAdjust s;
    s.highlightLevel = 0.3f;
    s.shadowLevel = 0.2f;
    ASSERT_EQ(s.procNow(img.get()), 0);
    EXPECT_EQ(pixels(*img), before);
}

TEST(SAdjust, LogDomainAndBaseDetailMode)
{
    const int w = 48, h = 32;
    // Mode 2 with an identity curve: log2(1 + x) and back.
    Plane img = photoLike(w, h, 2);
    const std::vector<float> in = pixels(*img);
    CSAdjust s;
    s.mode = 2;
    s.detailGain = 2.0f;  // passes the neutrality test, but no split runs
    ASSERT_EQ(s.procNow(img.get()), 0);
    const std::vector<float> back = pixels(*img);
    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(back[i], in[i], 1e-6);

    // Mode 1 with a split: curve(base) + gain x (input - base).
    Plane input = photoLike(w, h, 3);
    // Range and step must equal those set on split below, or this base differs from the one
    // procNow subtracts.
    const Plane base = gridBase(*input, 0.04f, 8);
    CSAdjust split;
    split.slope = 1.2f;
    split.smoothRange = 0.04f;
    split.smoothSpatialStep = 8;
    split.detailGain = 1.5f;
    Plane work = copyOf(*input);
    ASSERT_EQ(split.procNow(work.get()), 0);
    const double k = 1.2;
    // The five points for slope 1.2 with no shift and both levels 0. A base of 0.3 under an input
    // of 0.32 gives 0.5 - 0.2 * 1.2 = 0.26, plus 1.5 * 0.02 = 0.03, so 0.29.
    const std::vector<double> lv = {0, (-0.5) / k + 0.5, 0.5, 0.5 / k + 0.5, 1}, vv = {0, 0, 0.5, 1, 1};
    const std::vector<float> b = pixels(*base), i0 = pixels(*input), out = pixels(*work);
    for (std::size_t i = 0; i < i0.size(); ++i)
        ASSERT_NEAR(out[i], throughPoints(b[i], lv, vv) + 1.5 * (i0[i] - b[i]), 2e-6) << i;
}

}  // namespace
