#pragma once
// 3x3 grey-level dilation (local maximum) and erosion (local minimum) of float
// and 8-bit rasters.
//
// Each writes only the pixels one or more in from every edge of the image and
// reads nothing outside it; the outermost rows and columns are untouched.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// From src into dst; the two must not overlap.
void dilate3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size);
void erode3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size);

// In place, every output computed from the original values (as the two-image
// forms would). Needs only a few rows of scratch; throws std::bad_alloc when
// even that cannot be had.
void dilate3x3InsetInPlace32f(float* data, int step, Size size);
void erode3x3InsetInPlace32f(float* data, int step, Size size);
void dilate3x3InsetInPlace8u(std::uint8_t* data, int step, Size size);
void erode3x3InsetInPlace8u(std::uint8_t* data, int step, Size size);

}  // namespace zvp
