#pragma once
// Curves given by a few sample points, applied to every pixel of a raster.
//
// The points are (levels[k], values[k]), k = 0 .. n - 1, levels non-decreasing.
// A pixel v with levels[k] <= v < levels[k + 1] (the first such interval; an
// interval whose two levels coincide holds nothing) is mapped by the curve of
// that interval; a pixel below levels[0] or at or above levels[n - 1] keeps its
// value, as does a NaN.
//
//   linear: the straight line through points k and k + 1;
//   cubic:  the cubic through the four points s .. s + 3 with
//           s = max(0, min(k - 1, n - 4)), evaluated in double precision
//           (with fewer than four points, or when two of those four levels
//           coincide, the straight line of the interval instead).
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

void lutLinear32f_IR(float* srcDst, int step, Size size, const float* levels, const float* values, int n);
void lutCubic32f_IR(float* srcDst, int step, Size size, const float* levels, const float* values, int n);

// The cubic curve prepared once for many pixels: per interval the
// polynomial's Lagrange weights values[s + i] / prod (x_i - x_j), so a pixel
// costs an interval search and a few products, no division. Same curve and
// same kept values as lutCubic32f_IR; results agree with it to the rounding
// of the double evaluation (not bit for bit). At most kMaxPoints points.
class CubicCurve {
public:
    static constexpr int kMaxPoints = 64;
    CubicCurve(const float* levels, const float* values, int n);
    float operator()(float v) const;
    // In place over `count` values (vectorisable callers loop rows).
    void apply(float* values, int count) const;

private:
    int n_ = 0;
    float invSpacing_ = 0.0f;  // (n - 1) / (last level - first level)
    float levels_[kMaxPoints] = {};
    // Per interval k: the four abscissae and weights, or a linear fallback.
    double x_[kMaxPoints][4] = {};
    double w_[kMaxPoints][4] = {};
    bool cubic_[kMaxPoints] = {};
};

// One value through the same curves.
float lutLinearValue(float v, const float* levels, const float* values, int n);
float lutCubicValue(float v, const float* levels, const float* values, int n);

// Signed 16-bit pixels through a linear curve with integer points: a pixel v
// in [levels[k], levels[k + 1]) becomes
//   values[k] + (v - levels[k]) * (values[k + 1] - values[k]) / (levels[k + 1] - levels[k])
// rounded to nearest (halves to even) and saturated to 16 bits. The curve is
// tabulated once for all 65536 inputs, so the cost per pixel is one look-up.
void lutLinear16s_IR(std::int16_t* srcDst, int step, Size size, const int* levels, const int* values, int n);

}  // namespace zvp
