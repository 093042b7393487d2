/*
 * Builds the weights by summing a window of per-pixel weights and rescaling the sum to run from 0
 * to 1; overlaps of up to three pixels take fixed values instead.
 */
#include "zvutils/zvblockramp.h"

#include <cmath>

#include "platform/zvp_arith.h"
#include "platform/zvp_window.h"

bool rampShapeUsable(float shape)
{
    return std::isfinite(shape) && shape > -1.0f;
}

std::vector<float> overlapRamp(int length, float shape)
{
    switch (length) {
    case 1: return {0.5f};
    case 2: return {0.33333f, 0.66667f};
    case 3: return {0.25f, 0.5f, 0.75f};
    default: break;
    }
    if (length <= 0)
        return {};
    std::vector<float> w(static_cast<std::size_t>(length), 1.0f);
    if (shape < 0.0f) {
        zvp::windowBlackman32fI(w.data(), length, shape);
        zvp::subC_32f_I(w[0], w.data(), length);
    }
    for (float& v : w)
        v = v < 0.0f ? 0.0f : v;
    // For shape >= 0 the weights are still all 1: length 5 sums to 1, 2, 3, 4, 5, which becomes 0,
    // 0.25, 0.5, 0.75, 1 below.
    for (int j = 1; j < length; ++j)
        w[j] += w[j - 1];
    const float first = w[0];
    const float span = w[length - 1] - first;
    // Written as a negation so that a NaN span lands here too.
    if (!(span > 0.0f)) {
        // No positive window weight (a shape outside rampShapeUsable): fall
        // back to the linear ramp rather than divide by zero.
        for (int j = 0; j < length; ++j)
            w[j] = static_cast<float>(j) / static_cast<float>(length - 1);
        return w;
    }
    for (float& v : w)
        v = (v - first) / span;
    return w;
}
