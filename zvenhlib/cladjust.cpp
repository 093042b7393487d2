/*
 * Reshapes a lightness plane in place while treating fine detail apart from the base. procNow has
 * checkSettings judge the settings first. The split then moves the detail into a work image, the
 * equalisation rewrites the plane, the curve bends it and addDetail puts the detail back.
 * splitFirst decides whether the detail is taken from the plane as given or as equalised.
 */
#include "zvenhlib/cladjust.h"

#include <cmath>

#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/BilateralLocalHistEq.h"
#include "zvenhlib/basedetail.h"
#include "zvenhlib/powercurve.h"

bool CLAdjust::needsSplit() const
{
    // splitFirst asks for a split whatever smoothRange is, so a smoothRange of 0 is then refused
    // by checkSettings; without splitFirst such a range just means no split.
    return splitFirst || (smoothRange > 1e-4f && (std::fabs(detailGain - 1.0f) > 1e-5f ||
                                                  std::fabs(detailPower - 1.0f) > 1e-4f));
}

bool CLAdjust::runsLocalStep() const
{
    return localAmount > 0.01f && localSpatialStep > 3;
}

int CLAdjust::checkSettings() const
{
    // The grid cannot divide by a zero range step, nor index too fine a one.
    if (needsSplit() && !(smoothRange > 0.0f &&
                          zvenh::gridRangeBins(0.0f, 1.0f, smoothRange) <= CBilateralGrid::kMaxRangeBins))
        return kRefused;
    if (runsLocalStep() && !(localOutLow >= 0.0f && localOutLow < localOutHigh && localOutHigh <= 1.0f))
        return kRefused;
    return 0;
}

int CLAdjust::brightnessProc(GIMG<float>* image)
{
    const float b = brightness;
    // b = 1 gives g = 3.5 / 4.5 = 0.78, which lifts the middle point 0.5005 to about 0.584; b = -1
    // gives g = 2 and lowers it to 0.25.
    const double g = b > 0.0f ? (4.5 - b) / 4.5 : 1.0 - b;
    float levels[9], values[9];
    for (int i = 0; i < 9; ++i) {
        levels[i] = static_cast<float>(i) * 0.125125f;
        values[i] = static_cast<float>(1.001 * std::pow(i * 0.125, g));
    }
    applyNinePointCurve(image, levels, values);
    return 0;
}

int CLAdjust::procNow(GIMG<float>* image)
{
    if (checkSettings() != 0)
        return kRefused;
    const bool split = needsSplit();
    const int w = image->roiWidth, h = image->roiHeight;
    // The grids work on whole images.
    if ((split || runsLocalStep()) && (w != image->width || h != image->height))
        return kRefused;
    GIMG<float>* detail = nullptr;
    GIMG<float> detailImage(split ? w : 1, split ? h : 1);
    if (split)
        detail = &detailImage;
    if (split && splitFirst) {
        if (splitBaseDetail(image, detail, smoothRange, smoothSpatialStep, medianPrefilter) != 0)
            return kRefused;
    }
    // checkSettings has made sure that localOutLow is below 1, so the divisor is positive. The
    // defaults give 0.9 / 0.95 = 0.947, and a full share lands on 0.05 + 0.95 x 0.947 = 0.95.
    if (runsLocalStep()) {
        // Output levels: outLow + (1 - outLow) outScale x (cumulative share)
        // spans localOutLow .. localOutHigh.
        const float outScale = (localOutHigh - localOutLow) / (1.0f - localOutLow);
        CBilateralLocalHistEq eq;
        if (eq.setup(w, h, localSpatialStep, 0, 0.0f, 1.0f, 0.01f, localOutLow, outScale, localMidGain, 0.4f) != 0 ||
            eq.filter(image, localAmount, 0.0f, localClipLimit) != 0)
            return kRefused;
    }
    if (split) {
        if (!splitFirst && splitBaseDetail(image, detail, smoothRange, smoothSpatialStep, medianPrefilter) != 0)
            return kRefused;
        if (std::fabs(brightness) > 1e-4f)
            brightnessProc(image);
        addDetail(image, detail, detailPower, detailGain, false);
    } else if (std::fabs(brightness) > 1e-4f) {
        brightnessProc(image);
    }
    return 0;
}
