/*
 * Applies S * (x / S)^p to a plane by sampling the curve at nine evenly spaced levels and handing
 * the points to a cubic lookup.
 */
#include "zvenhlib/powercurve.h"

#include <cmath>

#include "platform/zvp_lut.h"

void powerCurvePoints(float S, float p, float levels[9], float values[9])
{
    const float step = 0.125f * S;
    for (int i = 0; i < 9; ++i) {
        // For S = 200 and p = 2, point 4 has level 100 and value 50.
        levels[i] = static_cast<float>(i) * step;
        values[i] = static_cast<float>(static_cast<double>(S) * std::pow(i * 0.125, static_cast<double>(p)));
    }
    levels[8] = S;  // exact, whatever the product's rounding
}

void applyNinePointCurve(IMG<float, 1>* image, const float levels[9], const float values[9])
{
    zvp::lutCubic32f_IR(image->roi, image->step, zvp::Size{image->roiWidth, image->roiHeight}, levels, values, 9);
}

void applyPowerCurve(IMG<float, 1>* image, float S, float p)
{
    float levels[9], values[9];
    powerCurvePoints(S, p, levels, values);
    applyNinePointCurve(image, levels, values);
}
