/*
 * Converts an RGB image to HLS in place, edits one channel at a time through a single scratch
 * plane, and converts back. Lightness (channel 1) is optionally sharpened and then adjusted,
 * saturation (channel 2) follows, and hue (channel 0) is touched only for a nonzero shift.
 * Settings are checked before the first write.
 */
#include "zvenhlib/cenhancepipeline.h"

#include <algorithm>
#include <cmath>

#include "platform/zvp_arith.h"
#include "platform/zvp_channels.h"
#include "platform/zvp_color.h"
#include "platform/zvp_rows.h"
#include "zvenhlib/cunsharpen.h"

CEnhancePipeline::CEnhancePipeline()
{
    saturation.mode = 0;
}

int CEnhancePipeline::proc(IMG3<float>* image)
{
    // Copied before checkSettings, so the check sees the value this call will use.
    lightness.splitFirst = splitFirst != 0;
    if (lightness.checkSettings() != 0 || saturation.checkSettings() != 0)
        return CLAdjust::kRefused;
    const int w = image->roiWidth, h = image->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    const zvp::Size size{w, h};
    // A whole plane, as the members' grid steps need.
    GIMG<float> plane(w, h);
    zvp::rgbToHls32fC3(image->roi, image->step, image->roi, image->step, size);
    float* hls = image->roi;
    auto channelOut = [&](int c) { zvp::copyChannels<float>(hls + c, image->step, 3, plane.data, plane.step, 1, size, 1); };
    auto channelIn = [&](int c) { zvp::copyChannels<float>(plane.data, plane.step, 1, hls + c, image->step, 3, size, 1); };

    channelOut(1);
    if (std::fabs(static_cast<double>(sharpenAmount) - 1.0) > 0.001 && sharpenSigma > 0.5f) {
        CUnsharpen sharpen;
        sharpen.amount = sharpenAmount;
        sharpen.sigma = sharpenSigma;
        sharpen.proc(&plane);
        // Sharpening can overshoot at edges, so the plane is cut back to 0..1 before the lightness
        // adjustment reads it.
        zvp::thresholdLT_32f_IR(plane.data, plane.step, size, 0.0f);
        zvp::thresholdGT_32f_IR(plane.data, plane.step, size, 1.0f);
    }
    lightness.procNow(&plane);
    channelIn(1);
    channelOut(2);
    saturation.procNow(&plane);
    channelIn(2);

    if (std::fabs(hueShift) > 1e-7f) {
        const float shift = hueShift;
        channelOut(0);
        zvp::forEachRow(size, [&](int y) {
            float* v = plane.row(y);
            for (int x = 0; x < w; ++x) {
                // One wrap is enough for shifts of up to one turn: 0.9 + 0.3 = 1.2 becomes 0.2,
                // and 0.1 - 0.3 = -0.2 becomes 0.8.
                v[x] = v[x] + shift;
                if (shift > 0.0f && v[x] > 1.0f)
                    v[x] = v[x] - 1.0f;
                else if (shift <= 0.0f && v[x] < 0.0f)
                    v[x] = v[x] + 1.0f;
            }
        });
        channelIn(0);
    }
    zvp::forEachRow(size, [&](int y) {
        float* v = image->roiRow(y);
        // The argument order matters: std::max with 0.0f first returns 0 for a NaN, so none
        // reaches the conversion.
        for (int x = 0; x < 3 * w; ++x)
            v[x] = std::max(0.0f, std::min(1.0f, std::max(0.0f, v[x])));
    });
    zvp::hlsToRgb32fC3(image->roi, image->step, image->roi, image->step, size);
    return 0;
}
