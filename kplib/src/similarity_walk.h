#pragma once
// The offset walk shared by the snSmoothing routines (sn_smoothing_32f.h,
// sn_smoothing_8u.h): which (image, dx, dy) offsets take part and with what
// spatial weight, and the region check.
//
// Offsets run over the images, then dy, then dx, each over -r .. r, r the
// largest susan_mask_radius of the sigmas. The spatial weight of an offset
// for sigma s and image i is exp(-(dx^2 + dy^2) / s^2) * weights[i]; an
// offset takes part where one of its weights exceeds 0.05. In exclude-centre
// mode the centre offset of an image of weight 1.0 or more (the reference)
// is skipped, as is that of a NaN weight.
#include <vector>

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

}  // namespace kp
