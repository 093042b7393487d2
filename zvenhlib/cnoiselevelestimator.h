#pragma once
// Noise standard deviation of float planes, measured in their flat parts.
//
// Every pixel's response to the 3x3 mask 1 -2 1 / -2 4 -2 / 1 -2 1 (blind to
// planes and ramps, so it sees mostly noise) is averaged over the selected
// pixels and divided by 4.76: white Gaussian noise of deviation s gives a mean
// absolute response of s * 6 * sqrt(2 / pi) = 4.787 s.
//
// A pixel is selected when it lies at least two pixels inside the plane, its
// value lies in [minLevel, maxLevel], and its edge strength is among the
// lowest edgeFraction of all edge strengths. The edge strength is the 8-bit
// value 76.5 * (|Sobel_x| + |Sobel_y|) of the 3x3 median of the plane
// (truncated, saturated at 255); the cut-off T is the smallest k in 1..255
// with at least edgeFraction of the inner pixels at or below k (256 when
// none; a NaN fraction acts as 0), so edge strengths 0 and 1 always count as
// flat.
//
// Planes smaller than 5 x 5 have no inner pixel: the estimate is then 0 with
// sampleCount 0, as for any plane whose selection is empty. The planes are
// read over their full size and left unchanged (regions included).
#include <array>

#include "zvutils/zvimg.h"

class CNoiseLevelEstimator {
public:
    static constexpr float kResponseToSigma = 4.76f;

    CNoiseLevelEstimator(float edgeFraction, float minLevel, float maxLevel);

    // Noise deviation of one plane.
    float estimate(const GIMG<float>* plane);

    // out[c] is the noise deviation of plane c, every plane measured over the
    // pixels selected on plane 0; the planes must be at least plane 0's size.
    // Returns 1.
    int estimate3(const GIMG<float>* const planes[3], float out[3]);

    float edgeFraction;
    float minLevel;
    float maxLevel;

    // Results of the last estimate: mean square root of the selected values,
    // the number of selected pixels, and the edge cut-off T.
    float meanSqrtLevel;
    float sampleCount = 0;
    int edgeThreshold = 0;

    // Cumulative edge histogram of the last estimate: entry k counts the inner
    // pixels of edge strength <= k (held at INT_MAX past it).
    std::array<int, 256> edgeHistogram{};

private:
    void run(const GIMG<float>* const* planes, int count, float* out);
};
