#pragma once
// Joint smoothing of three float planes of one image (three colour channels).
//
// Three joint bilateral filterings of all three planes run, each guided by a
// different plane; they are blended per pixel with weights that grow with the
// detail energy the guiding plane keeps in its own result. Where one channel
// carries the stronger local structure, the filtering it guided dominates:
//   plane c = sum_k D_k * S_k[c] / sum_k D_k,
//   S_k  = the three planes filtered by a bilateral grid guided by plane k,
//   D_k  = Gauss(7 taps, sigma 4) of (gains[k] * (Gauss_k(S_k[k]) - S_k[k]))^2 + 1e-9,
// Gauss_k a Gaussian of sigma clamp(0.55 * spatial[k], 1, 64).
#include "zvutils/zvimg.h"

class CChannelSmoother {
public:
    // A channel's weight grows with the square of its gain.
    float gains[3] = {1.0f, 1.0f, 1.0f};

    // Replaces the three planes by the blended result and returns 0.
    // spatial[k] sets the grid's spatial step (spatial[k] + 0.25, truncated)
    // and the Gaussian scale of pass k; range[k] is its range step on the
    // range 0..1 of guide values.
    // Throws std::invalid_argument, with the planes unchanged, when the planes
    // differ in size, their regions do not cover them, or a pass's grid
    // refuses its set-up (spatial[k] below 1.75, a range step that is not
    // positive or so fine that the range 0..1 needs more than
    // zvenh::kMaxGridBins bins), and for a NaN or huge (2^31 or more)
    // spatial[k] or a gain that is not finite. Throws 102 when a work image
    // cannot be allocated; failures of the grid and the Gaussian kernel pass
    // through.
    int proc(GIMG<float>* const planes[3], const float spatial[3], const float range[3]);
};
