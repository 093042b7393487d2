/*
 * Converts the three planes to HLS in place, edits lightness and saturation there, and converts
 * back; hue is not touched between the two conversions.
 */
#include "zvenhlib/cadjusthls.h"

#include <algorithm>
#include <cmath>

#include "platform/zvp_arith.h"
#include "zvenhlib/planestats.h"
#include "zvenhlib/powercurve.h"
#include "zvutils/zvcolorfloat.h"

int CAdjustHLS::Proc(GIMG<float>* planes[3], float lightnessContrast, float lightnessOffset, float saturationGain,
                     float saturationPower)
{
    rgbToHLS_32f(planes);
    GIMG<float>* L = planes[1];
    GIMG<float>* S = planes[2];
    const zvp::Size ls{L->roiWidth, L->roiHeight}, ss{S->roiWidth, S->roiHeight};
    // Contrast pivots on 0.5: with contrast 1.2 and offset 0, 0.75 becomes 0.25 * 1.2 + 0.5 = 0.8.
    zvp::addC_32f_IR(-0.5f, L->roi, L->step, ls);
    zvp::mulC_32f_IR(lightnessContrast, L->roi, L->step, ls);
    zvp::addC_32f_IR(lightnessOffset + 0.5f, L->roi, L->step, ls);
    zvp::mulC_32f_IR(saturationGain, S->roi, S->step, ss);
    if (std::fabs(saturationPower - 1.0f) > 1e-4f)
        applyPowerCurve(S, std::min(1.0f, planeMax(S)), saturationPower);
    hlsToRGB_32f(planes);
    return 1;
}
