// Tone mapping: base plus scaled detail against the grid's base layer, the
// local step's switch and output range, and a missing range step refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "tests/zvenhlib/tonaltestkit.h"
#include "zvenhlib/ctonemap.h"

namespace {

using namespace tonaltest;

TEST(ToneMap, BasePlusScaledDetail)
{
    const int w = 48, h = 32;
    for (float gain : {1.0f, 0.0f, 2.5f}) {
        Plane input = photoLike(w, h, 1);
        const Plane base = gridBase(*input, 0.08f, 16);
        CToneMap t;
        t.smoothRange = 0.08f;
        t.detailGain = gain;
        Plane img = copyOf(*input);
        ASSERT_EQ(t.proc(img.get()), 0);
        const std::vector<float> in = pixels(*input), b = pixels(*base), out = pixels(*img);
        for (std::size_t i = 0; i < in.size(); ++i)
            ASSERT_NEAR(out[i], b[i] + gain * (in[i] - b[i]), 2e-6) << "gain " << gain << " pixel " << i;
    }
}

TEST(ToneMap, LocalStepAndRefusals)
{
    const int w = 64, h = 48;
    // Both grids at their default steps, then at a step near the int range
    // (one cell for the whole image, whose next cell would start past it).
    const struct {
        int smooth, local;
    } steps[] = {{16, 50}, {INT_MAX, INT_MAX}};
    for (const auto& st : steps) {
        const int step = st.smooth;
        // localMidGain alone switches the local step on (with amount 0): the
        // equalised base spans 0.1 .. 0.9 by default, the detail rides on it.
        Plane img = photoLike(w, h, 2), plain = photoLike(w, h, 2);
        CToneMap t;
        t.smoothRange = 0.05f;
        t.localMidGain = 0.2f;
        t.detailGain = 0.0f;
        t.smoothSpatialStep = st.smooth;
        t.localSpatialStep = st.local;
        ASSERT_EQ(t.proc(img.get()), 0) << step;
        const std::vector<float> out = pixels(*img);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        EXPECT_GE(*lo, 0.1f - 1e-5f) << step;
        EXPECT_LE(*hi, 0.9f + 1e-5f) << step;
        EXPECT_GT(*hi - *lo, 0.1f) << step;
        CToneMap off = t;
        off.localMidGain = 0.0f;
        off.localAmount = 0.5f;
        off.localSpatialStep = 3;  // too small: no local step
        ASSERT_EQ(off.proc(plain.get()), 0);
        EXPECT_EQ(pixels(*plain), pixels(*gridBase(*photoLike(w, h, 2), 0.05f, step))) << step;
    }

    Plane untouched = photoLike(w, h, 3);
    const std::vector<float> before = pixels(*untouched);
    CToneMap missing;  // smoothRange 0
    EXPECT_EQ(missing.proc(untouched.get()), CToneMap::kRefused);
    CToneMap flat;
    flat.smoothRange = 0.05f;
    flat.localAmount = 1.0f;
    flat.localOutScale = flat.localOutLow = 0.5f;
    EXPECT_EQ(flat.proc(untouched.get()), CToneMap::kRefused);
    CToneMap uncountable;  // a range step too fine for the grid to count its bins
    uncountable.smoothRange = 1e-10f;
    EXPECT_EQ(uncountable.proc(untouched.get()), CToneMap::kRefused);
    EXPECT_EQ(pixels(*untouched), before);
}

}  // namespace
