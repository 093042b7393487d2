#pragma once
// Unsharp masking of a float plane with a 7-tap separable Gaussian:
// result = blur + amount x (image - blur), edges blurred against replicated
// edge values.
#include "zvutils/zvimg.h"

class CUnsharpen {
public:
    float amount = 1.0f;  // 1 leaves the image unchanged, 0 gives the blur
    float sigma = 0.5f;   // Gaussian width in pixels

    // Sharpens the image's region in place; nothing happens unless amount
    // differs from 1 by more than 0.001 and sigma is above 0.4. Returns 0;
    // throws 102 / 103 from its padded work images (102, image untouched,
    // also for a region within 6 of INT_MAX, which has no padded size).
    int proc(GIMG<float>* image);

    // The 7 taps for a sigma: exp(-j^2 / (2 sigma^2 + 1e-8)), j = -3..3, over their sum.
    static void kernel(float sigma, float taps[7]);
};
