#pragma once
// Enhancement of an interleaved RGB float image (0..1) by way of HLS: the
// lightness plane is optionally sharpened and adjusted by a CLAdjust, the
// saturation plane adjusted by a CSAdjust in its global mode, the hue
// optionally rotated, and the result converted back to RGB.
#include "zvenhlib/cladjust.h"
#include "zvenhlib/csadjust.h"
#include "zvutils/zvimg.h"

class CEnhancePipeline {
public:
    int splitFirst = 0;           // copied into lightness.splitFirst on every call
    float sharpenAmount = 1.0f;   // unsharp amount for the lightness plane
    float sharpenSigma = 0.85f;   // sharpening runs when the amount differs from 1 and sigma > 0.5
    float hueShift = 0.0f;        // added to the hue (in turns), wrapped once
    CLAdjust lightness;
    CSAdjust saturation;          // mode 0 (global gain and power)

    CEnhancePipeline();

    // Enhances the image's region in place. Returns 0, or CLAdjust::kRefused
    // with nothing changed when the lightness or saturation settings cannot
    // be used. Throws 102 / 103 from work images and the members' failures.
    int proc(IMG3<float>* image);
};
