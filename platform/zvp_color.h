#pragma once
// Colour transforms of float pixels: a 3x4 affine colour twist over three
// separate planes, and RGB <-> HLS on interleaved three-channel pixels.
#include "platform/zvp_arith.h"

namespace zvp {

// In place on three planes of one size, each with its own row step:
// for every pixel (a, b, c) = (plane0, plane1, plane2), output r is
//   twist[r][0] * a + twist[r][1] * b + twist[r][2] * c + twist[r][3]
// summed left to right in single precision.
void colorTwist32fP3I(float* const planes[3], const int steps[3], Size size,
                      const float twist[3][4]);

// RGB (each 0..1) to hue, lightness, saturation, each in 0..1 (hue in turns:
// 0 red, 1/3 green, 2/3 blue). Grey pixels get hue and saturation 0.
// Interleaved three-channel pixels; src and dst may be the same buffer.
void rgbToHls32fC3(const float* src, int srcStep, float* dst, int dstStep, Size size);

// The inverse; expects H, L, S in 0..1.
void hlsToRgb32fC3(const float* src, int srcStep, float* dst, int dstStep, Size size);

}  // namespace zvp
