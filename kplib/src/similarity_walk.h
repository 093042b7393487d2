#pragma once
// The offset walk shared by the snSmoothing routines (sn_smoothing_32f.h,
// sn_smoothing_8u.h): which (image, dx, dy) offsets take part and with what
// spatial weight, the region check, and the 3x3 median fallback of the
// exclude-centre mode.
//
// Offsets run over the images, then dy, then dx, each over -r .. r, r the
// largest susan_mask_radius of the sigmas. The spatial weight of an offset
// for sigma s and image i is exp(-(dx^2 + dy^2) / s^2) * weights[i]; an
// offset takes part where one of its weights exceeds 0.05. In exclude-centre
// mode the centre offset of an image of weight 1.0 or more (the reference)
// is skipped, as is that of a NaN weight.
#include <cstdint>
#include <vector>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

inline constexpr int kSimilarityMaxImages = 7;
inline constexpr double kSimilarityGate = 0.05;

struct SimilarityOffset {
    int image;
    int dx, dy;
    float weight[3];  // spatial weight per sigma
    bool passes(int k) const { return weight[k] > kSimilarityGate; }
};

enum class SpatialPrecision {
    Single,  // float quotient, float exponential, float product
    Double   // float quotient, double exponential and product, rounded to float
};

// Offsets in walk order with at least one weight above the gate.
std::vector<SimilarityOffset> similarityOffsets(int n, const float* weights, int includeCentre, const float* sigmas,
                                                int nSigmas, SpatialPrecision precision);

// 1 <= n <= 7 and a margin of at least r around roi inside width x height
// (and a non-negative roi size).
bool similarityRegionFits(int n, const Rect& roi, int width, int height, int r);

// 3x3 square medians of the region of `plane` (rows `step` bytes apart,
// reading the one-pixel ring around it) into `out` (roi-sized). The float
// form works on the values rounded to 16 bits (nearest, halves to even,
// saturated) and gives those back as floats.
void regionMedian3x3_8u(const std::uint8_t* plane, int step, const Rect& roi, Plane<std::uint8_t>& out);
void regionMedian3x3_32f(const float* plane, int step, const Rect& roi, Plane<float>& out);

}  // namespace kp
