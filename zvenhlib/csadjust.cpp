/*
 * Adjusts one plane in place, in stages that each read what the previous one left there. Settings
 * are tested first, then the optional local equalisation runs, and then either gain and power or
 * the five-point curve. The predicates that decide whether the curve and the split run are shared
 * by the settings check and the processing, so both judge a split alike. The curve is rebuilt on
 * every run that uses it, replacing whatever the public tables held.
 */
#include "zvenhlib/csadjust.h"

#include <algorithm>
#include <cmath>

#include "platform/zvp_lut.h"
#include "platform/zvp_rows.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/BilateralLocalHistEq.h"
#include "zvenhlib/basedetail.h"
#include "zvenhlib/planestats.h"
#include "zvenhlib/powercurve.h"

// Both branches use the line of slope k through (0.5, 0.5 + m). From slope 1 up, L and 1 - H are
// outputs and the line is solved for their inputs: k = 2, m = 0, L = H = 0.1 gives inputs 0.3 and
// 0.7. Below 1 they are inputs: k = 0.5 maps 0.1 to 0.3 and 0.9 to 0.7, with the ends pinned at 0
// and 1.
int CSAdjust::buildCurve(float highFactor, float lowFactor)
{
    const float k = slope, m = midShift, H = highlightLevel, L = shadowLevel;
    if (k >= 1.0f) {
        const float lv[5] = {0.0f, (L - 0.5f - m) / k + 0.5f, 0.5f, (0.5f - H - m) / k + 0.5f, 1.0f};
        const float vv[5] = {lowFactor * L, L, 0.5f + m, 1.0f - H, 1.0f - highFactor * H};
        std::copy(lv, lv + 5, levels.begin());
        std::copy(vv, vv + 5, values.begin());
    } else {
        const float lv[5] = {0.0f, L, 0.5f, 1.0f - H, 1.0f};
        const float vv[5] = {0.0f, (L - 0.5f) * k + 0.5f + m, 0.5f + m, (0.5f - H) * k + 0.5f + m, 1.0f};
        std::copy(lv, lv + 5, levels.begin());
        std::copy(vv, vv + 5, values.begin());
    }
    nPoints = 5;
    return 0;
}

namespace {

bool adjustsCurve(const CSAdjust& a)
{
    return std::fabs(a.slope - 1.0f) > 1e-5f || std::fabs(a.midShift) > 1e-5f ||
           std::fabs(a.detailGain - 1.0f) > 1e-5f || std::fabs(a.detailPower - 1.0f) > 1e-4f;
}

bool splits(const CSAdjust& a)
{
    return a.mode != 0 && adjustsCurve(a) && a.smoothRange > 1e-4f;
}

}  // namespace

int CSAdjust::checkSettings() const
{
    if (splits(*this) && zvenh::gridRangeBins(0.0f, 1.0f, smoothRange) > CBilateralGrid::kMaxRangeBins)
        return kRefused;
    return 0;
}

int CSAdjust::procNow(GIMG<float>* image)
{
    const int w = image->roiWidth, h = image->roiHeight;
    const zvp::Size size{w, h};
    const bool local = localAmount > 0.01f && localSpatialStep > 3;
    const bool curveMode = mode != 0;
    const bool adjusts = adjustsCurve(*this);
    const bool split = splits(*this);
    // Refusals come before any change.
    if ((local || split) && (w != image->width || h != image->height))
        return kRefused;
    if (checkSettings() != 0)
        return kRefused;

    // Runs ahead of the mode and neutral-curve exits, so it takes effect even when nothing else
    // does.
    if (local) {
        CBilateralLocalHistEq eq;
        if (eq.setup(w, h, localSpatialStep, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f) != 0 ||
            eq.filter(image, localAmount, localTemporalWeight, 1.0f) != 0)
            return kRefused;
    }
    if (!curveMode) {
        if (std::fabs(slope - 1.0f) > 1e-4f)
            zvp::mulC_32f_IR(slope, image->roi, image->step, size);
        // The peak is measured after the gain, and capped at 1.
        if (std::fabs(detailPower - 1.0f) > 1e-4f)
            applyPowerCurve(image, std::min(1.0f, planeMax(image)), detailPower);
        return 0;
    }
    if (!adjusts)
        return 0;  // shadow and highlight levels alone change nothing
    const bool logDomain = mode == 2;
    // log2(1 + x) keeps 0 and 1 fixed, so the curve's 0..1 axis still fits; 0.5 becomes about
    // 0.585.
    if (logDomain)
        zvp::forEachRow(size, [&](int y) {
            float* v = image->roiRow(y);
            for (int x = 0; x < w; ++x)
                v[x] = std::log(v[x] + 1.0f) * 1.4426950216293335f;
        });
    GIMG<float> detail(w, h);
    if (split && splitBaseDetail(image, &detail, smoothRange, smoothSpatialStep, false) != 0)
        return kRefused;  // not reached: the settings were checked above
    buildCurve(0.25f, 0.25f);
    zvp::lutLinear32f_IR(image->roi, image->step, size, levels.data(), values.data(), nPoints);
    // Without a split the curve has acted on the whole image, and detailPower and detailGain are
    // not applied.
    if (split)
        addDetail(image, &detail, detailPower, detailGain, true);
    if (logDomain)
        zvp::forEachRow(size, [&](int y) {
            float* v = image->roiRow(y);
            for (int x = 0; x < w; ++x)
                v[x] = std::exp(v[x] * 0.6931471824645996f) - 1.0f;
        });
    return 0;
}
