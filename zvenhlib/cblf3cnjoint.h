#pragma once
// Direct joint bilateral filter of three float planes with one weight per
// neighbour shared by all three: the product over the channels of a spatial
// Gaussian (each channel's own sigma) and a range weight of the neighbour's
// difference from the centre in that channel's guide. An edge in any guide
// stops the smoothing of all three planes. The centre enters only with a tiny
// weight, so a pixel without similar neighbours keeps its value; a frame as
// wide as the window radius keeps its values.
#include "zvutils/zvimg.h"

class CBLF3CnJoint {
public:
    int maxRadius = 6;        // largest window radius
    float epsilon = 1e-11f;   // centre weight and start of the weight sum

    // max over c of clamp(trunc(sigmas[c] x 1.25 + 0.49), 1, maxRadius).
    int windowRadius(const float sigmas[3]) const;

    // Filters planes[0..2] in place, guided by guides[0..2] (which may be the
    // planes themselves); all six have planes[0]'s full size. The range weight
    // of a difference d is exp(-(d / rangeScale)^2) sampled at 13 points and
    // interpolated linearly. Returns 1, or 0 with nothing changed when the
    // inner region (size minus the frame of width R) is below 2 x 2. Throws
    // 102 / 103 from its work images.
    int Proc(IMG<float, 1>* planes[3], const IMG<float, 1>* guides[3], const float* rangeScale,
             const float sigmas[3]);

    // The range weight table for a range scale (levels and values, 13 each).
    static void rangeTable(float scale, float levels[13], float values[13]);
};
