#pragma once
// 3x3 grey-level dilation (local maximum) and erosion (local minimum) of float
// rasters.
//
// Each writes dst only at the pixels one or more in from every edge of the
// source and reads nothing outside the source; the outermost rows and columns
// of dst are untouched. src and dst must not overlap.
#include "platform/zvp_arith.h"

namespace zvp {

void dilate3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size);
void erode3x3Inset32f(const float* src, int srcStep, float* dst, int dstStep, Size size);

}  // namespace zvp
