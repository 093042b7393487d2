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
