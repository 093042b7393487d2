/*
 * Blurs a padded copy of the region, columns first and then rows, and rewrites each pixel from its
 * distance to that blur. The two work images swap roles between the passes, so the finished blur
 * lies in the first one. The image itself is written only in the last loop, after the work images
 * exist.
 */
#include "zvenhlib/cunsharpen.h"

#include <cmath>

#include "platform/zvp_convert.h"
#include "platform/zvp_filter.h"
#include "platform/zvp_rows.h"
#include "platform/zvp_size_math.h"
#include "zvutils/zvborder.h"

void CUnsharpen::kernel(float sigma, float taps[7])
{
    // The small term keeps the divisor above zero: sigma 0 gives a centre tap of 1 and the rest 0.
    const float d = 2.0f * sigma * sigma + 1e-8f;
    float sum = 0.0f;
    for (int j = -3; j <= 3; ++j) {
        taps[j + 3] = std::exp(-static_cast<float>(j * j) / d);
        sum += taps[j + 3];
    }
    for (int i = 0; i < 7; ++i)
        taps[i] /= sum;
}

int CUnsharpen::proc(GIMG<float>* image)
{
    // The negated test also returns early for a NaN amount or sigma.
    if (!(std::fabs(static_cast<double>(amount) - 1.0) > 0.001 && sigma > 0.4f))
        return 0;
    const int w = image->roiWidth, h = image->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    // Padded copies, so that the filters read replicated edges. A region
    // within 6 of INT_MAX has no padded size: work images that cannot be had.
    int pw = 0, ph = 0;
    if (!zvp::addInt(w, 6, pw) || !zvp::addInt(h, 6, ph))
        throw zvcode::kImageAlloc;
    float taps[7];
    kernel(sigma, taps);
    GIMG<float> p1(pw, ph), p2(pw, ph);
    const zvp::Size inner{w, h}, padded{pw, ph};
    auto interior = [](GIMG<float>& g) { return zvp::rowAt(g.data, g.step, 3) + 3; };
    zvp::copy(static_cast<const float*>(image->roi), image->step, interior(p1), p1.step, inner);
    replicateBorderRaw_32f(p1.data, p1.step, padded, 3, 3, 3, 3);
    zvp::filterColumn32f(interior(p1), p1.step, interior(p2), p2.step, inner, taps, 7, 3);
    // The column pass filled only the inner rectangle, and the row pass reads three pixels beyond
    // it on either side.
    replicateBorderRaw_32f(p2.data, p2.step, padded, 3, 3, 3, 3);
    zvp::filterRow32f(interior(p2), p2.step, interior(p1), p1.step, inner, taps, 7, 3);
    // image = B + amount x (image - B)
    const float a = amount;
    float* blur0 = interior(p1);
    zvp::forEachRow(inner, [&](int y) {
        const float* b = zvp::rowAt(static_cast<const float*>(blur0), p1.step, y);
        float* v = image->roiRow(y);
        for (int x = 0; x < w; ++x) {
            // With amount 2, 0.6 over a blur of 0.5 becomes 0.7; results are not clamped.
            const float d = (v[x] - b[x]) * a;
            v[x] = b[x] + d;
        }
    });
    return 0;
}
